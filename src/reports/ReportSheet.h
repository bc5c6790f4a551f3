#pragma once
// The one-sheet workbook of the plain xlsx reports: a header row in bold, column widths and
// column formats as the report's column table gives them, and cells that carry the format of
// their column. Saved through a temporary file beside the target, so a failed save leaves
// no half-written report behind.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/workbook/ZqWorkbook.h"
#include "platform/workbook/ZqXlsWriter.h"
#include "reports/ReportCommon.h"

class TSqlConnection;
class TSqlStatement;
struct TReportInputs;

// The column formats of the reports, each made from the default format with one change.
enum class TReportColFmt : uint8_t { None, Text, Date, Time, Percent, Money, Right };

struct TReportColumn {
  const char* sHeader;
  int nWidth;  // 1/256 of a character, the spreadsheet's own unit
  TReportColFmt Fmt;
};

// The euro accounting format of the money columns.
extern const char* const REPORT_MONEY_FORMAT;

class TReportSheet {
 public:
  // Row 1 gets the headers; bWrapHeader also wraps their text.
  TReportSheet(const std::vector<TReportColumn>& Columns, bool bWrapHeader);

  // Empty text leaves the cell empty.
  void Text(int nRow, int nCol, const std::string& s);
  void Number(int nRow, int nCol, double d);
  // "dd-mm-yyyy"; 0, negative and the open end leave the cell empty.
  void DateText(int nRow, int nCol, int32_t nDate);

  TZqWorkbook& Book() { return m_Book; }
  TZqSheet& Sheet() { return m_Book.Sheet(1); }
  // Raises EZqError naming the file when it cannot be written; the target is then untouched.
  void Save(const std::string& sPath) const;

 private:
  TZqWorkbook m_Book;
  std::vector<int> m_ColFormat;  // by column (index 0 unused)
};

// "dd-mm-yyyy" with empty texts for 0, negative and the open end.
std::string ReportDateText(int32_t nDate);

// Saves a workbook under sPath (mode 0600) through a temporary file in the same folder;
// a failure raises the Dutch text of its cause naming sPath, and an old file stays.
void SaveReportWorkbook(const TZqWorkbook& Book, const std::string& sPath);

// How many rows a streamed sheet holds before they go to the file.
inline constexpr int kReportFlushRows = 2000;

// The same for a sheet too large to hold (TZqXlsxStream): Flush writes the rows the sheet holds
// so far and takes them out of it; the file is begun at the first Flush, and only Finish puts it
// in place.
class TReportStream {
 public:
  TReportStream(TZqWorkbook& Book, std::string sPath) : m_Book(Book), m_sPath(std::move(sPath)) {}
  void Flush();
  // OnWait: as TZqXlsxStream::Finish.
  void Finish(const TZqXlsxStream::TPackingStep& OnWait = {});

 private:
  TZqWorkbook& m_Book;
  std::string m_sPath;
  std::optional<TZqXlsxStream> m_Out;
};

// The statements of a plain report, each with the period's bounds as ?1 and ?2 and ExtraBinds
// from ?3 on. The status line shows steps while the rows are read: sCountSql counts them first,
// and sSql gives them. A sorted statement whose columns cost most would give its first row only
// after all of them: sKeysSql gives the rows' keys in report order instead, and sSql (without
// a WHERE) then reads them a batch of keys of sKeyColumn at a time.
struct TReportQuery {
  std::string_view sSql = {};
  std::vector<int64_t> ExtraBinds = {};
  std::string_view sCountSql = {};
  std::string_view sKeysSql = {};
  std::string_view sKeyColumn = {};
};

// The frame of the plain reports: WriteRow once per record for rows 2, 3, ..., the sheet streamed
// to "<sTitle> <stamp>.xlsx" in the reports folder (a failure to write it raises, naming the file,
// and leaves no file), then the closing feedback and message; a sheet without rows is saved as
// well, and its message tells why with sNoRows.
void RunPeriodSheetReport(TSqlConnection& Db, IReportHost& Host, const TReportInputs& In, TReportSheet& Xls,
                          const TReportQuery& Query, const std::string& sTitle, const std::string& sNoRows,
                          const std::function<void(TSqlStatement& Q, int nRow)>& WriteRow);
