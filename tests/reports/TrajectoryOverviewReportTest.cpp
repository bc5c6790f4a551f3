/*
 * Runs the overview of care trajectories on a test database and checks the Excel sheet it writes,
 * cell by cell. A test makes trajectories with telling codes and calls Run, which writes the file
 * and loads it again. It then finds its rows through RowsBy on column 15, where the code stands,
 * so the order of the rows does not matter. The tests cover the allocation columns, the choice of
 * rows, and the volumes, progress and formats.
 */
#include "reports/TrajectoryOverviewReport.h"

#include <gtest/gtest.h>

#include "database/ZorgClasses.h"
#include "support/ReportTestSupport.h"

namespace {

const char* const kFile = "Zorgtrajecten 2026-03-05 14_07_09.xlsx";

class TrajectoryOverviewReportTest : public TReportFixture {
 protected:
  int32_t Traj(const std::string& sCode, TTrajSpec Spec = {}) {
    Spec.sCode = sCode;
    return AddTrajectory(Spec);
  }
  // The file is loaded under one fixed name, so a test that runs the report twice removes the file
  // in between.
  const TZqSheet& Run(bool bInclArchive = false, TReportPeriod Period = {}) {
    RunTrajectoryOverviewReport(*m_Dm, m_Host, Inputs(Period), bInclArchive);
    return Load(kFile);
  }
  TRecordingReportHost m_Host;
};

TEST_F(TrajectoryOverviewReportTest, AllocationColumnsShowOnlyWhatTheTrajectoryHas) {
  const int32_t n2023 = EncodeDate(2023, 1, 1), nEnd2023 = EncodeDate(2023, 12, 31);
  Traj("A-GEEN", {.nTwsNr = 0});
  const int32_t nOpen = Traj("B-OPEN");
  AddActivePeriod(nOpen, EncodeDate(2024, 2, 1));
  AddNotice(nOpen, "77");  // a reason code the list does not know
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FTWS_DATUM = %d WHERE FID = %d", EncodeDate(2023, 12, 20), nOpen));
  const int32_t nEnded = Traj("C-EIND", {.nTwsStart = n2023, .nTwsEnd = nEnd2023});
  AddActivePeriod(nEnded, n2023, EncodeDate(2023, 6, 30));
  AddNotice(nEnded, "01");
  AddNotice(nEnded, "02");  // the newest notice counts
  // The time is kept in seconds since midnight: 49500 reads 13:45, and B-OPEN, where it is not
  // set, reads 00:00.
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FTWS_TIJD = %d WHERE FID = %d", 13 * 3600 + 45 * 60, nEnded));
  const int32_t nNoBegin = Traj("D-NOBEGIN");
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FTWS_INGANGSDATUM = 0 WHERE FID = %d", nNoBegin));
  // A derived trajectory shows the notice of the one it was derived from.
  const int32_t nOrg = Traj("E-ORG", {.nFin = 1});
  Traj("F-AFGELEID", {.nFin = 1, .nOrgID = nOrg});
  AddNotice(nOrg, "02", 3);
  Traj("G-TOEKOMST", {.nTwsStart = EncodeDate(2025, 1, 1)});

  const TZqSheet& s = Run();
  const auto Rows = RowsBy(s, 15);
  // Seven trajectories under one heading row.
  ASSERT_EQ(s.RowCount(), 8);
  EXPECT_DOUBLE_EQ(Num(s, Rows.at("G-TOEKOMST"), 23), 0);  // not started yet

  const int a = Rows.at("A-GEEN");
  // Columns 29 to 36 describe the allocation and all stay empty when there is no allocation
  // number.
  for (int c = 29; c <= 36; ++c) EXPECT_TRUE(IsEmpty(s, a, c)) << c;
  EXPECT_EQ(Text(s, a, 24), "Wachten op toewijzing");

  const int b = Rows.at("B-OPEN");
  EXPECT_DOUBLE_EQ(Num(s, b, 29), 5001);
  EXPECT_DOUBLE_EQ(Num(s, b, 30), EncodeDate(2023, 12, 20));
  EXPECT_EQ(Text(s, b, 31), "00:00");
  EXPECT_DOUBLE_EQ(Num(s, b, 32), EncodeDate(2024, 1, 1));
  EXPECT_DOUBLE_EQ(Num(s, b, 33), EncodeDate(2024, 2, 1));
  EXPECT_TRUE(IsEmpty(s, b, 34));
  EXPECT_EQ(Text(s, b, 35), "Open einde");
  EXPECT_TRUE(IsEmpty(s, b, 36));  // unknown reason: an empty cell, the report goes on
  EXPECT_NEAR(Num(s, b, 23), 0, 1e-6);
  EXPECT_EQ(Text(s, b, 24), "Geen tarief beschikbaar");

  const int c = Rows.at("C-EIND");
  EXPECT_EQ(Text(s, c, 31), "13:45");
  EXPECT_DOUBLE_EQ(Num(s, c, 33), n2023);
  EXPECT_DOUBLE_EQ(Num(s, c, 34), EncodeDate(2023, 6, 30));
  EXPECT_DOUBLE_EQ(Num(s, c, 35), nEnd2023);
  EXPECT_EQ(Text(s, c, 36), "Overlijden");
  // Column 23 is the part of the allocated time that has gone by: 1 for an allocation that has
  // ended, 0 for one still to start and for an open end.
  EXPECT_DOUBLE_EQ(Num(s, c, 23), 1.0);

  const int d = Rows.at("D-NOBEGIN");
  EXPECT_DOUBLE_EQ(Num(s, d, 29), 5001);
  // A missing begin date empties the dates and the reason, while the allocation number is still
  // shown.
  for (int col = 32; col <= 36; ++col) EXPECT_TRUE(IsEmpty(s, d, col)) << col;

  // The notice was added to E-ORG only. Code 02 reads "Overlijden" in C-EIND and differently here,
  // so the text is not chosen by the code alone.
  EXPECT_EQ(Text(s, Rows.at("F-AFGELEID"), 36), "Client overleden");  // youth care, changed start
  EXPECT_TRUE(IsEmpty(s, Rows.at("E-ORG"), 33));
}

TEST_F(TrajectoryOverviewReportTest, SelectionByArchiveFlagAndAllocationOverlap) {
  const int32_t nBegin = EncodeDate(2024, 3, 1), nEnd = EncodeDate(2024, 3, 31);
  // The period is March 2024 and both its ends count. An allocation that ends on 29 February or
  // starts on 1 April is left out; one that ends on 1 March or starts on 31 March shares a single
  // day with the period and is in.
  Traj("ENDS-BEFORE", {.nTwsStart = EncodeDate(2024, 1, 1), .nTwsEnd = nBegin - 1});
  Traj("ENDS-ON-BEGIN", {.nTwsStart = EncodeDate(2024, 1, 1), .nTwsEnd = nBegin});
  Traj("STARTS-ON-END", {.nTwsStart = nEnd});
  Traj("STARTS-AFTER", {.nTwsStart = nEnd + 1});
  const int32_t nArch = Traj("ARCHIVED");
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FAAN = 0 WHERE FID = %d", nArch));
  // Two tariff links: still one row.
  const int32_t nLinked = Traj("LINKED");
  LinkTariff(nLinked, AddTariff());
  LinkTariff(nLinked, AddTariff(4, 7000));

  {
    // The heading and three trajectories: a second row for LINKED, one per tariff link, would make
    // it 5.
    const TZqSheet& s = Run(false, {nBegin, nEnd});
    const auto Rows = RowsBy(s, 15);
    EXPECT_EQ(s.RowCount(), 4);
    for (const char* sIn : {"ENDS-ON-BEGIN", "STARTS-ON-END", "LINKED"}) EXPECT_TRUE(Rows.count(sIn)) << sIn;
    EXPECT_NE(Text(s, Rows.at("LINKED"), 24), "Geen tarief beschikbaar");
  }
  // Without this, Load could read the file of the first run again and hide that the second wrote
  // nothing.
  std::filesystem::remove(std::filesystem::path(m_sReports) / kFile);
  const TZqSheet& s = Run(true, {nBegin, nEnd});
  const auto Rows = RowsBy(s, 15);
  // The archive flag adds one row to the three above; the period still keeps the other two out.
  EXPECT_EQ(s.RowCount(), 5);
  ASSERT_TRUE(Rows.count("ARCHIVED"));
  EXPECT_EQ(Text(s, Rows.at("ARCHIVED"), 24), "Gearchiveerd");
}

TEST_F(TrajectoryOverviewReportTest, VolumesProgressAndColumnFormats) {
  BuildHoursScenario();  // m_nProd: 10 hours a week, open end, tariff linked
  AddHours(m_nProd, m_nDc, 2.5, 4);
  // 1 to 28 January is exactly four weeks. At 10 hours a week that allocates 40 hours; the 10
  // hours added below make the progress 10/40, or 0.25.
  const int32_t n4Weeks = Traj("VIER-WEKEN", {.nTwsStart = EncodeDate(2024, 1, 1), .nTwsEnd = EncodeDate(2024, 1, 28)});
  AddHours(n4Weeks, m_nDc, 2.5, 4);
  const int32_t nNoTotal = Traj("GEEN-TOTAAL");
  // A frequency of 0 makes the allocated total 0, and progress cannot be divided by that, so its
  // cell stays empty. GEEN-UREN does have a total but no hours, and shows 0 instead.
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FFREQUENTIE = 0 WHERE FID = %d", nNoTotal));
  Traj("GEEN-UREN", {.nTwsStart = EncodeDate(2024, 1, 1), .nTwsEnd = EncodeDate(2024, 1, 28)});
  m_Dm->DbExecSQL(FormatUS("UPDATE CLIENTEN SET FSTRAAT = 'Dorpsstraat', FHUISNR = 12, FHUISLETTER = 'a', "
                           "FPOSTCODE = '1234 AB', FGESLACHT = 2, FGEBOORTEDATUM = %d WHERE FBSN = %d",
                           EncodeDate(1990, 5, 17), m_nBsn));

  const TZqSheet& s = Run();
  const auto Rows = RowsBy(s, 15);
  const int r = Rows.at("VIER-WEKEN");
  EXPECT_DOUBLE_EQ(Num(s, r, 20), 10);
  EXPECT_DOUBLE_EQ(Num(s, r, 21), 40);
  EXPECT_DOUBLE_EQ(Num(s, r, 22), 0.25);
  EXPECT_TRUE(IsEmpty(s, Rows.at("GEEN-TOTAAL"), 22));  // no allocated total: no progress
  EXPECT_DOUBLE_EQ(Num(s, Rows.at("GEEN-TOTAAL"), 21), 0);
  EXPECT_DOUBLE_EQ(Num(s, Rows.at("GEEN-UREN"), 20), 0);
  EXPECT_DOUBLE_EQ(Num(s, Rows.at("GEEN-UREN"), 22), 0);
  EXPECT_EQ(Text(s, Rows.at("02A01"), 24), "Bezig sinds 01-01-2024");

  EXPECT_EQ(Text(s, r, 1), "Gemeente Testdorp");
  EXPECT_DOUBLE_EQ(Num(s, r, 2), m_nBsn);
  EXPECT_EQ(Text(s, r, 3), "Jan de Vries");
  EXPECT_EQ(Text(s, r, 7), FormatStraatHuisnr("Dorpsstraat", 12, "a", ""));
  EXPECT_EQ(Text(s, r, 8), "1234 AB");
  EXPECT_EQ(Text(s, r, 9), "Testdorp");
  EXPECT_EQ(Text(s, r, 10), "Vrouw");
  EXPECT_EQ(Text(s, r, 11), "17-05-1990");
  EXPECT_EQ(Text(s, r, 12), "WMO");
  EXPECT_EQ(Text(s, r, 13), "ZIN");
  EXPECT_DOUBLE_EQ(Num(s, r, 14), 2);
  EXPECT_DOUBLE_EQ(Num(s, r, 16), 10);
  EXPECT_EQ(Text(s, r, 17), "Uur");
  EXPECT_EQ(Text(s, r, 18), "Week");
  EXPECT_EQ(Text(s, r, 19), "Maand");

  EXPECT_EQ(Text(s, 1, 1), "Gemeente");
  EXPECT_EQ(Text(s, 1, 36), "Reden beeindiging");
  EXPECT_EQ(s.ColCount(), 36);
  EXPECT_TRUE(CellFormat(s, 1, 36).Font.bBold);
  // Compared in units of 1/256 character. The tolerance is one pixel at 7 pixels to a character,
  // about 37 units, plus 1.
  EXPECT_NEAR(s.ColWidth(7) * 256, 8000, 256 / 7.0 + 1);
  EXPECT_NEAR(s.ColWidth(24) * 256, 7000, 256 / 7.0 + 1);
  EXPECT_EQ(ColFormat(s, 2).sNumFormat, "@");
  for (int c : {11, 28, 30, 32, 33, 34, 35}) {
    EXPECT_EQ(ColFormat(s, c).sNumFormat, "dd-mm-yyyy;@") << c;
    EXPECT_EQ(ColFormat(s, c).HAlign, TZqHAlign::Center) << c;
  }
  EXPECT_EQ(ColFormat(s, 31).sNumFormat, "h:mm;@");
  for (int c : {14, 15, 16, 20, 21, 27, 29}) EXPECT_EQ(ColFormat(s, c).HAlign, TZqHAlign::Right) << c;
  for (int c : {22, 23}) {
    EXPECT_EQ(CellFormat(s, r, c).sNumFormat, "0%") << c;
    EXPECT_EQ(CellFormat(s, r, c).sStyle, "Percent") << c;
    EXPECT_EQ(CellFormat(s, r, c).HAlign, TZqHAlign::Center) << c;
  }
  EXPECT_EQ(CellFormat(s, r, 11).sNumFormat, "dd-mm-yyyy;@");
}

}  // namespace
