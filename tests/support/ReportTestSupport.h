#pragma once
// What the report tests share: the recording host, the inputs of
// a press on a fixed moment, and the written workbook read back through the workbook layer.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "components/ZqFormat.h"
#include "platform/workbook/ZqXlsLoader.h"
#include "platform/workbook/ZqXlsReader.h"
#include "reports/ReportCommon.h"
#include "support/CareFixture.h"
#include "support/RecordingReportHost.h"

// The cells of one row over Cols as "a|b|..."; numbers marked with '#'.
inline std::string SheetRowText(const TZqSheet& S, int nRow, const std::vector<int>& Cols) {
  std::string s;
  for (size_t i = 0; i < Cols.size(); ++i) {
    if (i > 0) s += "|";
    const TZqCell* p = S.Cell(nRow, Cols[i]);
    if (!p) continue;
    if (p->Kind == TZqCellKind::Number) s += "#" + TZqXlsFile::NumberText(p->dNumber, '.');
    else if (p->Kind == TZqCellKind::Text) s += p->sText;
  }
  return s;
}

// SheetRowText of every row from nFirstRow on.
inline std::vector<std::string> SheetRows(const TZqSheet& S, int nFirstRow, const std::vector<int>& Cols) {
  std::vector<std::string> Rows;
  for (int r = nFirstRow; r <= S.RowCount(); ++r) Rows.push_back(SheetRowText(S, r, Cols));
  return Rows;
}

class TReportFixture : public TCareFixture {
 protected:
  void SetUp() override {
    TCareFixture::SetUp();
    m_sReports = (m_TempDir.Path() / "Reports").string();
    std::filesystem::create_directories(m_sReports);
  }
  // Today is the test date (as the clock seam gives it); the stamp reads 5 March 2026, 14:07:09.
  TReportInputs Inputs(TReportPeriod Period = {}) const {
    TReportInputs In;
    In.Period = Period;
    In.sReportsDir = m_sReports;
    In.nToday = TEST_DATE;
    In.dtNow = EncodeDate(2026, 3, 5) + (14 * 3600 + 7 * 60 + 9) / 86400.0;
    return In;
  }
  std::vector<std::string> ReportFiles() const {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(m_sReports)) v.push_back(e.path().filename().string());
    return v;
  }
  // The one file of the folder, by its expected name.
  const TZqSheet& Load(const std::string& sName) {
    EXPECT_EQ(ReportFiles(), std::vector<std::string>{sName});
    ZqLoadXlsx((std::filesystem::path(m_sReports) / sName).string(), m_Book);
    return m_Book.Sheet(1);
  }
  static std::string Text(const TZqSheet& s, int nRow, int nCol) {
    const TZqCell* c = s.Cell(nRow, nCol);
    return c && c->Kind == TZqCellKind::Text ? c->sText : std::string();
  }
  static bool IsEmpty(const TZqSheet& s, int nRow, int nCol) {
    const TZqCell* c = s.Cell(nRow, nCol);
    return !c || c->Kind == TZqCellKind::Empty;
  }
  // A number cell's value; NaN-free sentinel -1e99 when the cell holds no number.
  static double Num(const TZqSheet& s, int nRow, int nCol) {
    const TZqCell* c = s.Cell(nRow, nCol);
    return c && c->Kind == TZqCellKind::Number ? c->dNumber : -1e99;
  }
  const TZqCellFormat& CellFormat(const TZqSheet& s, int nRow, int nCol) const {
    return m_Book.Format(s.EffectiveFormat(nRow, nCol));
  }
  const TZqCellFormat& ColFormat(const TZqSheet& s, int nCol) const {
    return m_Book.Format(std::max(0, s.ColInfo(nCol).nFormat));
  }
  // Row numbers by the text in one column (data rows only).
  static std::map<std::string, int> RowsBy(const TZqSheet& s, int nCol) {
    std::map<std::string, int> m;
    for (int r = 2; r <= s.RowCount(); ++r) m[Text(s, r, nCol)] = r;
    return m;
  }
  // A start or stop notice of a trajectory with its reason code and action.
  void AddNotice(int32_t nProd, const std::string& sReason, int32_t nAction = 1) {
    const int32_t nMsg = m_Dm->KeyGen(2);
    m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FDATUM, FSTAD) VALUES (%d, 305, '%d', "
                             "%d, %d)",
                             nMsg, nMsg, EncodeDate(2024, 2, 1), m_nDebtor));
    m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_HDR_3057 (FMSG, FORG_START, FSET_DATE, FACTIE, FREASON_CODE) VALUES "
                             "(%d, 0, 0, %d, :P1)",
                             nMsg, nAction),
                    {sReason});
    m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_PROD (FMSG, FPROD) VALUES (%d, %d)", nMsg, nProd));
  }

  std::string m_sReports;
  TZqWorkbook m_Book;
};
