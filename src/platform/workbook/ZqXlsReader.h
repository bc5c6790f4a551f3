#pragma once
// Reading existing xlsx workbooks (the hour import exports): sheets, cell values and
// the used range. Only reading; the file is never changed. A legacy .xls (told by its
// content, not its name) is read through ZqLoadXlsValues into the same values.
//
// The file comes from outside, so it is opened defensively: zip entries with absolute
// or ".." paths are refused, every part is limited in its inflated size (the declared
// sizes are not trusted), and XML with a DOCTYPE is refused. Sheets and shared strings are
// parsed by expat as they are inflated, so a large sheet is never held whole; the small parts
// are checked by expat too and then read whole with pugixml. Markup the format does not allow
// where it stands (a row inside a row, a second sheetData) is refused with its place.
//
// Dates: a number whose cell format is a date or time format is a date-time. A date is
// given as the program's day count (days since 1899-12-30 plus the fraction of the day)
// whatever date system the workbook uses, so a 1904 workbook gives the same day numbers
// as a 1900 one; a time without a date is the fraction of a day, or days and a fraction
// for a duration. Such a cell keeps the kind Number (DateTime tells it apart).
//
// A workbook that cannot be read raises EZqWorkbookError.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/ZqError.h"
#include "platform/workbook/ZqWorkbook.h"

struct TZqCellValue {
  TZqCellKind Kind = TZqCellKind::Empty;
  // For Formula: the kind of the stored result (Empty when the file holds none).
  TZqCellKind ResultKind = TZqCellKind::Empty;
  // Number (also a formula's numeric result); 1 or 0 for Boolean.
  double dNumber = 0;
  // Text, or the code of an Error such as "#N/A".
  std::string sText;
  // What the number's format shows of it: a date, a duration, a clock time, or neither.
  TZqDateTimeFormat DateTime = TZqDateTimeFormat::None;
  // The number carries a date or time format.
  bool bDateFormat = false;
};

// A workbook that could not be read: what() names the file by its name (no folders) and
// the reason; Reason() is the reason alone, for a text that names the file already.
class EZqWorkbookError : public EZqError {
 public:
  EZqWorkbookError(const std::string& sFile, const std::string& sReason);
  const std::string& Reason() const noexcept { return m_sReason; }

 private:
  std::string m_sReason;
};

// The largest sheet a workbook can have.
constexpr int ZQ_XLS_MAX_ROW = 1048576;
constexpr int ZQ_XLS_MAX_COL = 16384;

// A legacy .xls holds its file size against nMaxPartSize, its cells and texts against
// nMaxTotalSize and each sheet's rows that hold a cell against nMaxRows (see ZqLoadXls).
// An xlsx holds each part's inflated bytes against nMaxPartSize and all of them against
// nMaxTotalSize; what its open keeps (parts, parsed documents, the streaming parser's own
// memory at its peak, cells and texts) is charged against nMaxTotalSize before it is taken
// ("de werkbladen zijn te groot", as for an .xls).
// A sheet that holds a cell in a row beyond nMaxRows is read no further as soon as that shows
// (what a dimension element declares counts for nothing): TZqXlsFile then gives as RowCount
// and ColCount the first row beyond the limit, so that the caller refuses it for its rows
// with its own text, and holds only the cells read before; ZqLoadXlsx refuses it ("werkblad
// '...' heeft meer rijen dan verwacht (n>max)").
struct TZqXlsLimits {
  size_t nMaxEntries = 10000;
  size_t nMaxPartSize = 128u * 1024 * 1024;
  size_t nMaxTotalSize = 512u * 1024 * 1024;
  int nMaxRows = ZQ_XLS_MAX_ROW;
};

// An ISO 8601 date-time ("2024-12-31", "2024-12-31T08:30:00", "T08:30", "08:30:00") as the program's
// day count with the fraction of the day; False when it is none.
bool ZqParseIsoDateTime(std::string_view sText, double& dValue);

namespace ZqXlsParts {
class TPackage;
}

class TZqXlsFile {
 public:
  TZqXlsFile();
  ~TZqXlsFile();
  TZqXlsFile(const TZqXlsFile&) = delete;
  TZqXlsFile& operator=(const TZqXlsFile&) = delete;

  // Opens the workbook and reads its active sheet. Raises EZqError (Dutch text naming the
  // file) when it cannot be read, is no xlsx or xls workbook or breaks the limits; the object is
  // then closed.
  void Open(const std::string& sFile, const TZqXlsLimits& Limits = {});
  void Close();
  bool IsOpen() const;

  // Sheets are numbered from 1, in workbook order.
  int SheetCount() const;
  std::string SheetName(int nSheet) const;
  int ActiveSheet() const;
  // Reads that sheet and makes it active; raises for a number outside 1..SheetCount.
  void SetActiveSheet(int nSheet);
  // False (nothing changed) when no sheet has that name (compared ignoring A-Z case).
  bool SetActiveSheetByName(const std::string& sName);
  // True when the workbook counts its dates from 1904-01-01.
  bool Date1904() const;

  // The last row and column of the active sheet that hold a cell; 0 for an empty sheet. For
  // a sheet beyond the row limit, where it showed that (see TZqXlsLimits).
  int RowCount() const;
  int ColCount() const;

  // The cell at row and column (from 1) of the active sheet; Empty outside the used range.
  // Raises EZqError for a row or column outside the sheet limits or when nothing is open.
  TZqCellValue GetCellValue(int nRow, int nCol) const;
  // The cell's text: empty for Empty, the text of Text and Error, a number in its general
  // form (up to 15 significant digits, no thousands separators, cDecimalSep as decimal
  // mark), "TRUE" or "FALSE" for a Boolean; a formula gives the text of its result.
  std::string GetCellText(int nRow, int nCol, char cDecimalSep = '.') const;

  // The general text of a number as GetCellText gives it.
  static std::string NumberText(double dValue, char cDecimalSep);

  // The open workbook's package and what was read of it, for the loader of whole workbooks
  // beside this reader (ZqXlsReaderParts.h). Raises when nothing is open.
  ZqXlsParts::TPackage& Package();

 private:
  // Raises as GetCellValue does for a place outside the sheet limits or when nothing is open.
  void CheckCellPlace(int nRow, int nCol) const;
  struct TImpl;
  std::unique_ptr<TImpl> m;
};
