/*
 * Turns a column table into a one-sheet workbook and streams query results into it. TReportSheet
 * lays out row 1 and remembers one format per column, which its cell writers then apply.
 * RunPeriodSheetReport drives a report: it binds the period, steps through the query, hands each
 * record to the report's WriteRow with its row number, and flushes the sheet through TReportStream
 * along the way. Finishing the stream puts the file in place before the user is told.
 */
#include "reports/ReportSheet.h"

#include <algorithm>
#include <filesystem>

#include "components/ZQUtils.h"
#include "components/ZqFormat.h"
#include "components/ZqWriteFailure.h"
#include "platform/base/ZqError.h"
#include "platform/sqlite/ZqSqlite.h"
#include "platform/workbook/ZqXlsWriter.h"
#include "reports/ReportCommon.h"

// The sections between semicolons serve positive, negative, zero and text values in that order.
// The euro sign is spelled as its UTF-8 bytes.
const char* const REPORT_MONEY_FORMAT =
    "_ [$\xE2\x82\xAC-413]\\ * #,##0.00_ ;_ [$\xE2\x82\xAC-413]\\ * \\-#,##0.00_ ;_ [$\xE2\x82\xAC-413]\\ * "
    "\"-\"??_ ;_ @_ ";

namespace {

TZqCellFormat ColumnFormat(TZqCellFormat f, TReportColFmt Fmt) {
  switch (Fmt) {
    case TReportColFmt::None: break;
    case TReportColFmt::Text: f.sNumFormat = "@"; break;
    case TReportColFmt::Date:
      f.sNumFormat = "dd-mm-yyyy;@";
      f.HAlign = TZqHAlign::Center;
      break;
    case TReportColFmt::Time:
      f.sNumFormat = "h:mm;@";
      f.HAlign = TZqHAlign::Center;
      break;
    case TReportColFmt::Percent:
      f.sStyle = "Percent";
      f.sNumFormat = "0%";
      f.HAlign = TZqHAlign::Center;
      break;
    case TReportColFmt::Money:
      f.sStyle = "Currency";
      f.sNumFormat = REPORT_MONEY_FORMAT;
      break;
    case TReportColFmt::Right: f.HAlign = TZqHAlign::Right; break;
  }
  return f;
}

}  // namespace

std::string ReportDateText(int32_t nDate) { return ZqDateToStr(nDate, dfDMY); }

// m_ColFormat has one entry more than there are columns, so that the 1-based column number indexes
// it directly. A column with Fmt None keeps 0, the workbook's default format. Widths are divided
// by 256: 4000 becomes 15.625 characters.
TReportSheet::TReportSheet(const std::vector<TReportColumn>& Columns, bool bWrapHeader) {
  TZqSheet& s = m_Book.AddSheet("Blad1");
  const TZqCellFormat Base = m_Book.Format(0);
  TZqCellFormat Head = Base;
  Head.Font.bBold = true;
  Head.bWrap = bWrapHeader;
  const int nHead = m_Book.AddFormat(Head);
  s.RowInfoRef(1).nFormat = nHead;
  m_ColFormat.assign(Columns.size() + 1, 0);
  for (size_t i = 0; i < Columns.size(); ++i) {
    const int nCol = static_cast<int>(i) + 1;
    const TReportColumn& c = Columns[i];
    s.SetText(1, nCol, c.sHeader, nHead);
    s.SetColWidth(nCol, c.nWidth / 256.0);
    if (c.Fmt != TReportColFmt::None) {
      m_ColFormat[i + 1] = m_Book.AddFormat(ColumnFormat(Base, c.Fmt));
      s.ColInfoRef(nCol).nFormat = m_ColFormat[i + 1];
    }
  }
}

// The at() raises std::out_of_range for a column past the table, but an empty text returns before
// that check.
void TReportSheet::Text(int nRow, int nCol, const std::string& sText) {
  if (!sText.empty()) Sheet().SetText(nRow, nCol, sText, m_ColFormat.at(static_cast<size_t>(nCol)));
}

void TReportSheet::Number(int nRow, int nCol, double d) {
  Sheet().SetNumber(nRow, nCol, d, m_ColFormat.at(static_cast<size_t>(nCol)));
}

void TReportSheet::DateText(int nRow, int nCol, int32_t nDate) { Text(nRow, nCol, ReportDateText(nDate)); }

void TReportSheet::Save(const std::string& sPath) const { SaveReportWorkbook(m_Book, sPath); }

namespace {

// With the error code a path that does not exist or cannot be examined counts as no folder, and
// the write itself then meets the problem.
void CheckNoFolderAt(const std::string& sPath) {
  std::error_code ec;
  if (std::filesystem::is_directory(sPath, ec))
    throw EZqError(Format("Het rapport '%s' kan niet opgeslagen worden: op die plaats staat een map", sPath));
}

}  // namespace

void SaveReportWorkbook(const TZqWorkbook& Book, const std::string& sPath) {
  CheckNoFolderAt(sPath);
  ZqWriteAs(sPath, [&] { ZqSaveXlsx(Book, sPath); });
}

void TReportStream::Flush() {
  ZqWriteAs(m_sPath, [&] {
    if (!m_Out) {
      CheckNoFolderAt(m_sPath);
      m_Out.emplace(m_Book, m_sPath);
    }
    m_Out->Flush();
  });
}

// The Flush here writes the remaining rows and, for a sheet never flushed before, begins the file,
// so m_Out is set when its Finish runs.
void TReportStream::Finish(const TZqXlsxStream::TPackingStep& OnWait) {
  Flush();
  ZqWriteAs(m_sPath, [&] { m_Out->Finish(OnWait); });
  m_Out.reset();
}

void RunPeriodSheetReport(TSqlConnection& Db, IReportHost& Host, const TReportInputs& In, TReportSheet& Xls,
                          const TReportQuery& Query, const std::string& sTitle, const std::string& sNoRows,
                          const std::function<void(TSqlStatement& Q, int nRow)>& WriteRow) {
  // ExtraBinds[0] lands on ?3, after the two bounds.
  auto BindPeriod = [&](TSqlStatement& Q) {
    Q.BindInt(1, In.Period.nBegin);
    Q.BindInt(2, In.Period.nEnd);
    for (size_t i = 0; i < Query.ExtraBinds.size(); ++i) Q.BindInt(static_cast<int>(i) + 3, Query.ExtraBinds[i]);
  };
  const std::string sPath = ReportFilePath(In.sReportsDir, sTitle + " " + ReportStamp(In.dtNow) + ".xlsx");
  // The rows go to the file as they are read, so that the save at the end is only its packing.
  TReportStream Out(Xls.Book(), sPath);
  // Starts at the header row: the first record gets row 2, nRow - 1 is the number of records, and
  // 1 at the end means there were none.
  int nRow = 1;
  auto Write = [&](TSqlStatement& Q) {
    WriteRow(Q, ++nRow);
    if (nRow % kReportFlushRows == 0) Out.Flush();
  };
  if (!Query.sKeysSql.empty()) {
    std::vector<int64_t> Keys;
    {
      TSqlStatement K(Db, Query.sKeysSql);
      BindPeriod(K);
      while (K.Step()) Keys.push_back(K.ColumnInt64(0));
    }
    TReportSteps Steps(Host, static_cast<int64_t>(Keys.size()));
    // A batch of keys per statement, in the keys' order (a short batch repeats its first key).
    constexpr int kBatch = 64;
    const std::string sKey(Query.sKeyColumn);
    std::string sIn, sOrder;
    // Builds "?1,?2,...,?64" and " WHEN ?1 THEN 1 WHEN ?2 THEN 2...". The numbered parameters let
    // one bind serve both the IN list and the CASE, which restores the key order that IN does not
    // keep.
    for (int i = 1; i <= kBatch; ++i) {
      sIn += (i > 1 ? ",?" : "?") + std::to_string(i);
      sOrder += " WHEN ?" + std::to_string(i) + " THEN " + std::to_string(i);
    }
    TSqlStatement Q(Db, std::string(Query.sSql) + " WHERE " + sKey + " IN (" + sIn + ") ORDER BY CASE " + sKey +
                            sOrder + " END");
    Steps.Done(0);
    // With 70 keys the second run binds keys 64 to 69 to ?1..?6 and key 64 again to ?7..?64. The
    // repeats add no rows, as IN selects a record once and CASE takes its first match.
    for (size_t nFirst = 0; nFirst < Keys.size(); nFirst += kBatch) {
      Q.Reset();
      for (size_t i = 0; i < static_cast<size_t>(kBatch); ++i)
        Q.BindInt(static_cast<int>(i) + 1, Keys[nFirst + i < Keys.size() ? nFirst + i : nFirst]);
      while (Q.Step()) Write(Q);
      Steps.Done(static_cast<int64_t>(std::min(Keys.size(), nFirst + kBatch)));
    }
  } else {
    // Without a count the total stays 0 and TReportSteps shows nothing.
    int64_t nTotal = 0;
    if (!Query.sCountSql.empty()) {
      TSqlStatement C(Db, Query.sCountSql);
      BindPeriod(C);
      if (C.Step()) nTotal = C.ColumnInt64(0);
    }
    TReportSteps Steps(Host, nTotal);
    TSqlStatement Q(Db, Query.sSql);
    BindPeriod(Q);
    Steps.Done(0);
    while (Q.Step()) {
      Write(Q);
      Steps.Done(nRow - 1);
    }
  }
  Out.Finish([&Host](int64_t, int64_t) { Host.KeepPainting(); });
  ReportCreated(Host, sPath, nRow == 1, sNoRows);
}
