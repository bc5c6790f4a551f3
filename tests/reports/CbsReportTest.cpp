/*
 * Runs the CBS youth care report on a test database and reads the saved workbook back, so the
 * checks see what the user gets. The tests put in clients, trajectories and notices through
 * fixture helpers or direct SQL, call Run, and then compare cells by row and column, both counted
 * from 1, with the headers in row 1. The data must be complete before Run, which writes and loads
 * in one go. Checked are the statistics codes, the choice of rows, the column layout and the order
 * of rows over several file parts.
 */
#include "reports/CbsReport.h"

#include <gtest/gtest.h>

#include "reports/ReportSheet.h"
#include "support/ReportTestSupport.h"

namespace {

// The name holds a time stamp down to the second, so Load can find the file only because the run's
// clock is fixed.
const char* const kFile = "CBS Jeugdhulp Rapportage 2026-03-05 14_07_09.xlsx";

class CbsReportTest : public TReportFixture {
 protected:
  // Without a period both bounds are open, so no allocation drops out by its dates.
  const TZqSheet& Run(TReportPeriod Period = {}) {
    RunCbsReport(*m_Dm, m_Host, Inputs(Period));
    return Load(kFile);
  }
  TRecordingReportHost m_Host;
};

TEST_F(CbsReportTest, CategoriesAndEndReasonsMapToTheStatisticsCodes) {
  struct TCase {
    int32_t nCat;
    const char* sReason;  // nullptr: no notice
    const char* sHulpvorm;
    const char* sReden;
  };
  // A category or reason without a statistics code shows as '?: ' plus a description, so the user
  // can spot it. Reason 20, a reason that is no number and a missing notice leave the cell empty.
  const std::vector<TCase> Cases = {
      {31, "31", "01", "01"},
      {34, "34", "04", "02"},
      {32, "2", "02", "05"},
      {33, "20", "03", ""},
      {38, "38", "14", "?: Overstap naar andere aanbieder"},
      {45, nullptr, "?: 45 Jeugdhulp ambulant", ""},
      {35, "geen getal", "11", ""},
  };
  for (size_t i = 0; i < Cases.size(); ++i) {
    const int32_t nBsn = AddClient(100000010 + static_cast<int32_t>(i), "Kind", "Kind");
    // The row order follows the allocation start.
    const int32_t nProd = AddTrajectory({.nBsn = nBsn, .nFin = 1, .nCat = Cases[i].nCat,
                                         .nTwsStart = EncodeDate(2024, 1, 1) + static_cast<int32_t>(i)});
    if (Cases[i].sReason) AddNotice(nProd, Cases[i].sReason);
  }
  const TZqSheet& s = Run();
  ASSERT_EQ(s.RowCount(), static_cast<int>(Cases.size()) + 1);
  for (size_t i = 0; i < Cases.size(); ++i) {
    // Row 1 holds the headers, so case 0, which starts on 1 January 2024, is in row 2.
    const int r = static_cast<int>(i) + 2;
    SCOPED_TRACE(r);
    EXPECT_DOUBLE_EQ(Num(s, r, 1), 100000010 + static_cast<double>(i));
    EXPECT_EQ(Text(s, r, 9), Cases[i].sHulpvorm);
    EXPECT_EQ(Text(s, r, 12), Cases[i].sReden);
    EXPECT_TRUE(IsEmpty(s, r, 7));
    EXPECT_TRUE(IsEmpty(s, r, 10));
  }
}

TEST_F(CbsReportTest, ListsAllocatedYouthCareOnlyWithItsClientAndDates) {
  const int32_t nEnd = EncodeDate(2025, 12, 31);
  m_Dm->DbExecSQL(FormatUS("UPDATE CLIENTEN SET FGESLACHT = 0, FPOSTCODE = '1234 AB', FGEBOORTEDATUM = %d "
                           "WHERE FBSN = %d",
                           EncodeDate(2012, 4, 3), m_nBsn));
  AddTrajectory({.nFin = 0, .sCode = "WMO"});
  AddTrajectory({.nFin = 2, .sCode = "WLZ"});
  // Youth care, but with allocation number 0 it counts as not allocated and gets no row.
  AddTrajectory({.nFin = 1, .nTwsNr = 0});
  const int32_t nOpen = AddTrajectory({.nFin = 1, .nCat = 31});
  // Only this trajectory gets a referrer type, so column 8 shows 01 here and 00 for the other one.
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FVERWIJZERTYPE = 1 WHERE FID = %d", nOpen));
  const int32_t nArch = AddTrajectory({.nFin = 1, .nCat = 32, .nTwsStart = EncodeDate(2024, 2, 1),
                                       .nTwsEnd = EncodeDate(2024, 6, 30)});
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FAAN = 0 WHERE FID = %d", nArch));
  AddTrajectory({.nFin = 1, .nTwsStart = nEnd + 1});  // after the period

  {
    const TZqSheet& s = Run({EncodeDate(2024, 1, 1), nEnd});
    ASSERT_EQ(s.RowCount(), 3);  // two of one client, the archived one included
    EXPECT_EQ(Text(s, 2, 2), "O");
    EXPECT_EQ(Text(s, 2, 3), "03-04-2012");
    EXPECT_EQ(Text(s, 2, 4), "1234 AB");
    EXPECT_EQ(Text(s, 2, 5), "0363");
    EXPECT_EQ(Text(s, 2, 6), "01-01-2024");
    EXPECT_EQ(Text(s, 2, 8), "01");
    EXPECT_EQ(Text(s, 2, 9), "01");
    EXPECT_EQ(Text(s, 2, 11), "31-12-2025");  // an open end shows the report's end
    EXPECT_EQ(Text(s, 3, 6), "01-02-2024");
    EXPECT_EQ(Text(s, 3, 8), "00");
    EXPECT_EQ(Text(s, 3, 11), "30-06-2024");

    const std::vector<std::pair<const char*, int>> Head = {
        {"BSN", 3000},      {"Geslacht", 2700},           {"Geboortedatum", 4000},
        {"Postcode", 2700}, {"Gemeente", 3000},           {"Datum aanvang jeugdhulp", 3000},
        {"Gestart met crisis", 2500}, {"Verwijzer", 3000}, {"Hulpvorm", 6000},
        {"Vervallen", 2700}, {"Datum einde jeugdhulp", 3000}, {"Reden be\xC3\xABindiging jeugdhulp", 3500}};
    ASSERT_EQ(s.ColCount(), 12);
    for (int c = 1; c <= 12; ++c) {
      SCOPED_TRACE(c);
      EXPECT_EQ(Text(s, 1, c), Head[c - 1].first);
      // Widths are expected in 1/256 of a character: 3000 is about 11.7 characters. The margin of
      // about 37.6 units allows for rounding to whole pixels at 7 pixels a character.
      EXPECT_NEAR(s.ColWidth(c) * 256, Head[c - 1].second, 256 / 7.0 + 1);
      EXPECT_TRUE(CellFormat(s, 1, c).Font.bBold);
      EXPECT_TRUE(CellFormat(s, 1, c).bWrap);
      const bool bText = c == 1 || c == 5 || c == 7 || c == 8 || c == 9 || c == 12;
      const bool bDate = c == 3 || c == 6 || c == 11;
      EXPECT_EQ(ColFormat(s, c).sNumFormat, bText ? "@" : bDate ? "dd-mm-yyyy;@" : "General");
    }
    EXPECT_EQ(CellFormat(s, 2, 1).sNumFormat, "@");
  }
  // Both runs write to the same name; with the first file gone, Load can only read the second
  // run's result.
  std::filesystem::remove(std::filesystem::path(m_sReports) / kFile);
  const TZqSheet& s = Run();
  // Header plus three rows: with no end date, the allocation that starts on 1 January 2026 counts
  // too.
  ASSERT_EQ(s.RowCount(), 4);
  EXPECT_TRUE(IsEmpty(s, 2, 11));  // open allocation, open period
}

// The rows go to the file in parts of a few thousand while they are read: none is lost or
// repeated where one part ends, and they keep the report's order.
TEST_F(CbsReportTest, ThousandsOfRowsKeepTheirOrderAcrossTheFileParts) {
  const int32_t nFirst = EncodeDate(2020, 1, 1);
  // Two full parts and one row more, so the rows cross a part boundary twice.
  constexpr int kRows = 2 * kReportFlushRows + 1;
  // Multiplying by 7919 modulo kRows shuffles the start dates against the insert order, so the
  // report has to sort. 7919 is prime, so each day offset from 0 to kRows - 1 occurs once as long
  // as kRows is no multiple of it.
  m_Dm->DbExecSQL(FormatUS(
      "WITH RECURSIVE N(I) AS (SELECT 0 UNION ALL SELECT I + 1 FROM N WHERE I < %d) "
      "INSERT INTO PRODUCTEN (FID, FBSN, FSTAD, FFIN, FCATEGORIE, FCODE, FEENHEID, FVOLUME, FFREQUENTIE, FTWS_NR, "
      "FTWS_INGANGSDATUM, FTWS_EINDDATUM, FORG_ID) "
      "SELECT 100000 + I, %d, %d, 1, 45, '45A01', 4, 10, 2, 5001, %d + (I * 7919) %% %d, 2147483647, 100000 + I "
      "FROM N",
      kRows - 1, m_nBsn, m_nDebtor, nFirst, kRows));
  const TZqSheet& s = Run();
  ASSERT_EQ(s.RowCount(), kRows + 1);
  // Each row must be one day later than the row above, so a lost, repeated or misplaced row shows
  // as a wrong date. ASSERT stops at the first one instead of reporting thousands.
  for (int r = 2; r <= kRows + 1; ++r) ASSERT_EQ(Text(s, r, 6), ZqDateToStr(nFirst + r - 2, dfDMY)) << r;
}

}  // namespace
