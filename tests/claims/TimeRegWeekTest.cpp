/*
 * Exercises the weekly time registration in two stages: first the free functions that read typed
 * text and format cells, labels and totals, without a database, then TUrWeekModel and the edit
 * functions against a test database. In the second stage Load fills W.Rows for a filter and a
 * Monday, SetMonday moves the same rows to another week, UrEditDay stores one day and RefreshRow
 * reads one row again. Row arguments are positions in W.Rows, so a Load has to come first and
 * RowOfProd translates a trajectory into its position. Results are checked on both sides: in the
 * rows and their cell texts, and in the UREN table.
 */
#include "claims/TimeRegWeek.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <deque>
#include <functional>

#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "support/TestRoles.h"
#include "database/DataModule_Units.h"
#include "support/CareFixture.h"
#include "support/WorkBetweenSteps.h"

namespace {

// Builds a row by hand with the indication worked out by the same CalcIndicatie the data module
// offers, so expected totals follow from volume and frequency: 10 at frequency 3 gives 2.5, shown
// as 2:30. Days and rAllDays are left to the test that needs them.
TUrRow RowOfUnit(int32_t nEenheid, int32_t nFreq = 2, int32_t nVolume = 10, bool bPct = false) {
  TUrRow R;
  R.nEenheid = nEenheid;
  R.nFreq = nFreq;
  R.nVolume = nVolume;
  R.bEuroAsPct = bPct;
  R.nCat = 2;
  R.rIndication = TDM::CalcIndicatie(nVolume, nFreq, R.bPerWeek);
  return R;
}

// A typed text: whether it reads, what the cell then shows and what is stored
// (the value of the text the cell shows).
struct TReadCase {
  TUrRow Row;
  const char* sTyped;
  // When this is false the loop stops after checking the refusal, so the empty text and the 0 in
  // such a case are never compared.
  bool bValid;
  const char* sShown;
  // In the scale of the unit: hours as a decimal number, euro in cents. A percentage is stored as
  // its part of the allocated amount, so 25% of 100000 cents is 25000.
  double rStored;
};

TEST(TimeRegReading, TypedTextsAreReadByUnit) {
  const TUrRow Hours = RowOfUnit(4), Dagdeel = RowOfUnit(16), Stuks = RowOfUnit(82), Euro = RowOfUnit(83),
               EuroPct = RowOfUnit(83, 6, 100000, true);
  // For hours the separator decides the meaning: a point makes a decimal fraction, so 2.5 is 2:30,
  // while a comma, semicolon or colon splits hours from minutes, so 2,25 is 2:25. Minutes need two
  // digits and stay below 60. Other units round to what they can show: 2.4 becomes 2 for unit 16
  // and 2,5 for unit 82.
  const TReadCase Cases[] = {
      {Hours, "2.5", true, "2:30", 2.5},
      {Hours, "2,25", true, "2:25", 2 + 25 / 60.0},
      {Hours, "2;45", true, "2:45", 2.75},
      {Hours, "3", true, "3:00", 3},
      {Hours, " -1:15 ", true, "-1:15", -1.25},
      {Hours, "", true, "", 0},
      {Hours, "1:5", false, "", 0},
      {Hours, "0:75", false, "", 0},
      {Hours, "1:2:3", false, "", 0},
      {Hours, "abc", false, "", 0},
      {Hours, "2u", false, "", 0},
      // One day of one trajectory holds at most 24 hours.
      {Hours, "24:00", true, "24:00", 24},
      {Hours, "24", true, "24:00", 24},
      {Hours, "24:01", false, "", 0},
      {Hours, "25", false, "", 0},
      {Stuks, "abc", false, "", 0},
      {Euro, "€", false, "", 0},
      {Dagdeel, "2.4", true, "2", 2},
      {Stuks, "2.5", true, "2,5", 2.5},
      {Stuks, "2.4", true, "2,5", 2.5},
      {Euro, "12,5", true, "€ 12,50", 1250},
      {Euro, "€ 7.25", true, "€ 7,25", 725},
      {EuroPct, "25", true, "25%", 25000},
  };
  for (const TReadCase& C : Cases) {
    SCOPED_TRACE(std::string("unit ") + std::to_string(C.Row.nEenheid) + " typed '" + C.sTyped + "'");
    const TUrReading Rd = ReadUrDayText(C.Row, C.sTyped);
    EXPECT_EQ(Rd.bValid, C.bValid);
    if (!C.bValid) continue;
    const std::string sShown = UrDayText(C.Row, Rd.rValue);
    EXPECT_EQ(sShown, C.sShown);
    // The shown text is read back because that is the value to store. For unit 82 a typed 2.4
    // shows as 2,5 and must therefore count as 2.5. Comparing the first reading with rStored
    // instead would miss a difference between cell and database.
    const TUrReading Again = ReadUrDayText(C.Row, sShown);
    EXPECT_TRUE(Again.bValid);
    EXPECT_NEAR(Again.rValue, C.rStored, 1e-9);
  }
}

TEST(TimeRegWeeks, LabelsHeadersAndIsoWeeks) {
  // Monday 29 January 2024: the headers restart at 1 after the month's last day.
  const int32_t nMon = UrMondayOfDate(EncodeDate(2024, 2, 1));
  EXPECT_EQ(nMon, EncodeDate(2024, 1, 29));
  const char* Headers[] = {"ma 29", "di 30", "wo 31", "do 1", "vr 2", "za 3", "zo 4"};
  for (int d = 0; d < 7; ++d) EXPECT_EQ(UrDayHeader(nMon, d), Headers[d]);
  EXPECT_EQ(UrWeekLabel(nMon), "2024 W.05   29 januari - 4 februari");
  EXPECT_EQ(UrWeekLabel(UrMondayOfDate(EncodeDate(2017, 2, 5))), "2017 W.05   30 januari - 5 februari");
  // Friday 1 January 2021 lies in week 53 of 2020.
  EXPECT_EQ(UrWeekLabel(UrMondayOfDate(EncodeDate(2021, 1, 1))), "2020 W.53   28 december - 3 januari");
  // A week belongs to the ISO year of its Thursday. Here that is 31 December 2020, which is why a
  // date in January 2021 gets a label of 2020.
  EXPECT_EQ(UrMondayOfDate(EncodeDate(2021, 1, 1)), EncodeDate(2020, 12, 28));
}

TEST(TimeRegWeeks, IsoYearsOutside2015To2060AreRefused) {
  // 31 December 2014 is in week 1 of 2015; 28 December 2014 still in 2014.
  EXPECT_EQ(UrMondayOfDate(EncodeDate(2014, 12, 31)), EncodeDate(2014, 12, 29));
  // 1 January 2061 is a Saturday and the Thursday of its week is 30 December 2060, so the limit
  // looks at the ISO year and not at the calendar year of the date.
  EXPECT_EQ(UrMondayOfDate(EncodeDate(2061, 1, 1)), EncodeDate(2060, 12, 27));
  try {
    // This Sunday closes the last ISO week of 2014, one day before the earliest Monday that is
    // accepted.
    UrMondayOfDate(EncodeDate(2014, 12, 28));
    // Reached only when the call returns normally; without it a missing exception would let the
    // test pass unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const std::exception& E) {
    EXPECT_STREQ(E.what(), "Data voor 2015 zijn niet toegestaan.");
  }
  try {
    UrMondayOfDate(EncodeDate(2061, 1, 5));
    ADD_FAILURE() << "no error";
  } catch (const std::exception& E) {
    EXPECT_STREQ(E.what(), "Data na 2060 zijn niet toegestaan.");
  }
}

TEST(TimeRegWeeks, RelativeWeekTextsAndColours) {
  const int32_t nToday = EncodeDate(2024, 3, 15);  // a Friday
  const int32_t nThisMonday = EncodeDate(2024, 3, 11);
  const struct {
    int nWeeks;
    const char* sText;
    bool bRed;
  } Cases[] = {{0, "Deze week", false},       {1, "Volgende week", true},   {2, "Over 2 weken", true},
               {-1, "Vorige week", false},    {-3, "3 weken geleden", false}};
  for (const auto& C : Cases) {
    // Weeks are counted from Monday to Monday, not as days divided by seven. Seen from Friday 15
    // March, the Monday of the 18th is three days ahead and must still read as next week.
    const TUrWeeksAgo W = UrWeeksAgo(nThisMonday + 7 * C.nWeeks, nToday);
    EXPECT_EQ(W.sText, C.sText);
    EXPECT_EQ(W.bFuture, C.bRed) << C.sText;
  }
}

TEST(TimeRegTotals, IndicationSpentAndRemainingPerUnit) {
  // 10 hours per four weeks: 2:30 a week.
  TUrRow Hours = RowOfUnit(4, 3, 10);
  // Spent is 1 + 0.5 = 1.5 hours, shown as 1:30; remaining is 2.5 - 1.5 = 1 hour.
  Hours.Days = {1, 0.5, 0, 0, 0, 0, 0};
  std::array<std::string, 3> T = UrTotalTexts(Hours, "");
  EXPECT_EQ(T[0], "2:30");
  EXPECT_EQ(T[1], "1:30");
  EXPECT_EQ(T[2], "1:00");
  EXPECT_EQ(UrPanelTotalTexts(Hours)[0], "2:30 per week");
  EXPECT_EQ(UrPanelTotalTexts(Hours)[1], "1:30 deze week");

  // The total period counts all days, whatever the week.
  TUrRow Total = RowOfUnit(4, 6, 40);
  Total.Days = {2, 0, 0, 0, 0, 0, 0};
  // Differs on purpose from the 2 hours in Days: only rAllDays gives 12:00 spent and 40 - 12 =
  // 28:00 remaining.
  Total.rAllDays = 12;
  T = UrTotalTexts(Total, "");
  EXPECT_EQ(T[1], "12:00");
  EXPECT_EQ(T[2], "28:00");
  EXPECT_EQ(UrPanelTotalTexts(Total)[2], "28:00 tijdens hele periode");

  // Euro for the total period as a percentage of 1000.00.
  TUrRow Pct = RowOfUnit(83, 6, 100000, true);
  // 25000 of 100000 is 25%, which leaves 75%. The planned cell stays an amount in euro, because a
  // percentage of itself would tell nothing.
  Pct.Days = {25000, 0, 0, 0, 0, 0, 0};
  Pct.rAllDays = 25000;
  const std::vector<std::string> Cells = UrRowCells(Pct);
  EXPECT_EQ(Cells[ColUrMa], "25%");
  EXPECT_EQ(Cells[ColUrPlan], "€ 1000,00");
  EXPECT_EQ(Cells[ColUrDone], "25%");
  EXPECT_EQ(Cells[ColUrTodo], "75%");

  // Nothing spent shows empty in the grid and "niets" in the panel.
  const TUrRow Empty = RowOfUnit(16, 2, 3);
  EXPECT_EQ(UrTotalTexts(Empty, "")[1], "");
  EXPECT_EQ(UrPanelTotalTexts(Empty)[1], "niets deze week");
}

// ---- With the database ---------------------------------------------------------

// The window as editing a day sees it: a refusal and the answers in order.
class TFakeUrEditHost : public IUrEditHost, public TTestRoles {
 public:
  TFakeUrEditHost() { bOnlyScripted = true; }
  // Each call is recorded, also when the edit is let through, so Refusals shows how often the
  // right was checked. Returning true means that the user has been told and the edit must stop.
  bool ShowWarningWhenNotAllowed(const std::string& sPhrase) override {
    Refusals.push_back(sPhrase);
    return bRefuse;
  }
  // Questions come to this same object, so a test sets m_Host.Answers beforehand and reads
  // m_Host.Asked afterwards.
  IZqQuestions& Questions() override { return *this; }
  using TTestRoles::AskOkCancel;
  bool bRefuse = false;
  std::vector<std::string> Refusals;
};

class TimeRegWeekTest : public TCareFixture {
 protected:
  void SetUp() override {
    TCareFixture::SetUp();
    BuildHoursScenario();
  }
  // Reads the table directly, past the model, so that a test can tell a stored value from one that
  // only changed on screen. A day without a row gives -1, which keeps a removed day apart from a
  // stored 0. Without nProd it looks at m_nProd.
  double Stored(int32_t nDate, int32_t nProd = 0) {
    return m_Dm->DbGetFloatDef(
        FormatUS("SELECT FRVOL FROM UREN WHERE FPROD = %d AND FDATUM = %d", nProd ? nProd : m_nProd, nDate), -1);
  }
  // A Monday, so kMon + d is the day at index d of a row's Days, and the week runs to 14 January.
  const int32_t kMon = EncodeDate(2024, 1, 8);
  TFakeUrEditHost m_Host;
};

TEST_F(TimeRegWeekTest, ListsActiveTrajectoriesWithAStartPeriodByFilter) {
  AddDebtor(400, "Gemeente Ander");
  AddClient(111222333, "Anna Bakker", "Bakker, Anna");
  TTrajSpec Other;
  Other.nBsn = 111222333;
  Other.nStad = 400;
  Other.nCat = 3;
  Other.sCode = "03A01";
  const int32_t nOther = AddTrajectory(Other);
  AddActivePeriod(nOther);
  // Gets no active period and so must stay out of the list, while the next one has a period but is
  // switched off through FAAN.
  const int32_t nNoStart = AddTrajectory();
  const int32_t nArchived = AddTrajectory();
  AddActivePeriod(nArchived);
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FAAN = 0 WHERE FID = %d", nArchived));

  TUrWeekModel W(*m_Dm);
  W.Load({}, kMon);
  ASSERT_EQ(W.Rows.size(), 2u);
  // By sort name: Bakker before Vries.
  EXPECT_EQ(W.Rows[0].nProdID, nOther);
  EXPECT_EQ(W.Rows[1].nProdID, m_nProd);
  EXPECT_EQ(W.Rows[1].sDebtorName, "Gemeente Testdorp");
  EXPECT_EQ(W.Rows[1].nContracts, 1);
  EXPECT_EQ(W.RowOfProd(nNoStart), -1);
  EXPECT_EQ(W.RowOfProd(nArchived), -1);

  // The filter holds debtor and category, in that order; a 0 leaves that part unfiltered.
  W.Load({400, 0}, kMon);
  ASSERT_EQ(W.Rows.size(), 1u);
  EXPECT_EQ(W.Rows[0].nProdID, nOther);
  W.Load({0, 2}, kMon);
  ASSERT_EQ(W.Rows.size(), 1u);
  EXPECT_EQ(W.Rows[0].nProdID, m_nProd);
}

// By the client's sort name, then category, then trajectory; each row with its group's latest
// active period (of two with that start, the one that runs longer).
TEST_F(TimeRegWeekTest, ListOrderAndTheLatestActivePeriod) {
  const int32_t nSameCat = AddTrajectory();
  AddActivePeriod(nSameCat, kMon - 100, kMon - 50);
  // Two periods share the latest start. The longer one is added first, so simply taking the last
  // row added would give the wrong stop date.
  AddActivePeriod(nSameCat, kMon - 10, kMon + 20);
  AddActivePeriod(nSameCat, kMon - 10, kMon + 5);
  TTrajSpec Cat1;
  Cat1.nCat = 1;
  Cat1.sCode = "01A01";
  // Added after m_nProd but listed before it, because category goes before trajectory within one
  // client. The Bakker row has the highest category and still comes first, since the name goes
  // before both.
  const int32_t nCat1 = AddTrajectory(Cat1);
  AddActivePeriod(nCat1);
  AddClient(111222333, "Anna Bakker", "Bakker, Anna");
  TTrajSpec Bakker;
  Bakker.nBsn = 111222333;
  Bakker.nCat = 3;
  const int32_t nBakker = AddTrajectory(Bakker);
  AddActivePeriod(nBakker);

  TUrWeekModel W(*m_Dm);
  W.Load({}, kMon);
  std::vector<int32_t> Order;
  for (const TUrRow& R : W.Rows) Order.push_back(R.nProdID);
  EXPECT_EQ(Order, (std::vector<int32_t>{nBakker, nCat1, m_nProd, nSameCat}));
  for (size_t i = 0; i < Order.size(); ++i) EXPECT_EQ(W.RowOfProd(Order[i]), static_cast<int>(i));
  const TUrRow& R = W.Rows[3];
  EXPECT_EQ(R.nLastStart, kMon - 10);
  EXPECT_EQ(R.nLastStop, kMon + 20);
}

// A long list and a week whose hours all fall on one day, read for the first time: no stretch of
// the engine's work goes without a step.
TEST_F(TimeRegWeekTest, ALongListAndADayFullOfHoursStepOnTheirFirstRead) {
  std::string sCols, sValues;
  // The column list is taken from the table itself, so the copy keeps working when PRODUCTEN gets
  // another column. FID and FORG_ID receive the new number; every other column is copied from
  // m_nProd, which makes the copies pass the same list conditions.
  for (TSqlStatement Q(m_Dm->dbLocal, "PRAGMA table_info(PRODUCTEN)"); Q.Step();) {
    const std::string sCol = Q.ColumnText(1);
    sCols += (sCols.empty() ? "" : ", ") + sCol;
    sValues += (sValues.empty() ? "" : ", ") + (sCol == "FID" || sCol == "FORG_ID" ? "N.I" : "P." + sCol);
  }
  constexpr int kMany = 5000;
  const std::string sNumbers = FormatUS(
      "WITH RECURSIVE N(I) AS (SELECT 100000 UNION ALL SELECT I + 1 FROM N WHERE I < %d) ", 100000 + kMany - 1);
  m_Dm->DbExecSQL(sNumbers + "INSERT INTO PRODUCTEN (" + sCols + ") SELECT " + sValues +
                  FormatUS(" FROM N, PRODUCTEN P WHERE P.FID = %d", m_nProd));
  m_Dm->DbExecSQL(sNumbers + "INSERT INTO ACTIVE_PROD_PERIODS (FID, FPROD, FSTART) SELECT N.I, N.I, 0 FROM N");
  m_Dm->DbExecSQL(sNumbers + FormatUS("INSERT INTO UREN (FPROD, FDATUM, FDC, FRVOL) SELECT N.I, %d, %d, 1 FROM N",
                                      kMon + 2, m_nDc));
  TUrWeekModel W(*m_Dm);
  TWorkBetweenSteps Work(m_Dm->dbLocal);
  // Has to be set before Load, since the measurement depends on the steps that Load reports.
  W.OnProgress = [&Work](int, int) { Work.Step(); };
  W.Load({}, kMon);
  EXPECT_EQ(W.Rows.size(), static_cast<size_t>(kMany + 1));
  EXPECT_EQ(W.Rows[static_cast<size_t>(W.RowOfProd(100000))].Days[2], 1);
  // No gap between two steps may hold more than 30 percent of the measured work. A load that
  // reported only at its start and end would fail here.
  EXPECT_LE(Work.LongestShare(), 0.3);
}

TEST_F(TimeRegWeekTest, WeekValuesAndTotalPeriodSums) {
  // Ten days from 5 January cover all seven days of the week of kMon, giving 7 x 1.5 = 10.5 hours
  // or 10:30. The days before the week must not be counted for this weekly row.
  AddHours(m_nProd, m_nDc, 1.5, 10, EncodeDate(2024, 1, 5));  // 5 to 14 January
  const int32_t nTotal = AddTrajectory();
  AddActivePeriod(nTotal);
  // Frequency 6 makes this a row for the total period; its three days of 2 hours, 2 to 4 January,
  // give 6:00 in whatever week is shown.
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FFREQUENTIE = 6, FVOLUME = 40 WHERE FID = %d", nTotal));
  AddHours(nTotal, m_nDc, 2, 3, EncodeDate(2024, 1, 2));

  TUrWeekModel W(*m_Dm);
  W.Load({}, kMon);
  const TUrRow& R = W.Rows.at(static_cast<size_t>(W.RowOfProd(m_nProd)));
  for (double r : R.Days) EXPECT_EQ(r, 1.5);
  EXPECT_EQ(UrRowCells(R)[ColUrDone], "10:30");
  // Its days lie in the week before, yet all of them count as spent.
  const TUrRow& T = W.Rows.at(static_cast<size_t>(W.RowOfProd(nTotal)));
  EXPECT_EQ(UrRowCells(T)[ColUrMa], "");
  EXPECT_EQ(UrRowCells(T)[ColUrDone], "6:00");

  W.SetMonday(kMon + 7);
  // The hours end on 14 January, so the Sunday of the next week must be 0 and not a value left
  // from the week before.
  EXPECT_EQ(W.Rows[static_cast<size_t>(W.RowOfProd(m_nProd))].Days[6], 0);
  EXPECT_EQ(UrRowCells(W.Rows[static_cast<size_t>(W.RowOfProd(nTotal))])[ColUrDone], "6:00");

  // A day typed in one week still counts after stepping to another, and so does an hour
  // changed elsewhere once the row is refreshed.
  const int nTotalRow = W.RowOfProd(nTotal);
  LinkTariff(nTotal, m_nContract);
  // Typed in the week of 15 January, this brings the total to 6 + 1.5 = 7:30. The model has to add
  // it to its sum over all days, because the next SetMonday leaves this week.
  const TUrEditResult Res = UrEditDay(*m_Dm, m_Host, W, nTotalRow, 2, "1:30");
  EXPECT_EQ(Res.Res, chgAllowed) << Res.sWarning;
  W.SetMonday(kMon);
  // UrWeekCells starts at the Monday column, so the column number is reduced by ColUrMa.
  EXPECT_EQ(UrWeekCells(W.Rows[static_cast<size_t>(nTotalRow)])[ColUrDone - ColUrMa], "7:30");
  EXPECT_EQ(W.Rows[static_cast<size_t>(W.RowOfProd(m_nProd))].Days[0], 1.5);
  // Written outside the model and outside the shown week. Only RefreshRow can pick it up, giving
  // 7.5 + 1 = 8:30.
  AddHours(nTotal, m_nDc, 1, 1, kMon + 30);
  W.RefreshRow(nTotalRow);
  EXPECT_EQ(UrRowCells(W.Rows[static_cast<size_t>(nTotalRow)])[ColUrDone], "8:30");
}

TEST_F(TimeRegWeekTest, TheIndicationFollowsTheStoredAllocation) {
  // 10 hours a week; a refreshed row reads the trajectory's volume and frequency again.
  TUrWeekModel W(*m_Dm);
  W.Load({}, kMon);
  EXPECT_EQ(UrRowCells(W.Rows[0])[ColUrPlan], "10:00");
  // 12 hours per four weeks is 3 a week.
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FVOLUME = 12, FFREQUENTIE = 3 WHERE FID = %d", m_nProd));
  W.RefreshRow(0);
  EXPECT_EQ(UrRowCells(W.Rows[0])[ColUrPlan], "3:00");
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FFREQUENTIE = 7 WHERE FID = %d", m_nProd));
  // Both ways of reading a row must refuse the unknown frequency code 7 with the same text, so
  // that neither one shows an indication for it.
  for (const std::function<void()>& Read : std::vector<std::function<void()>>{[&] { W.RefreshRow(0); },
                                                                                 [&] { W.Load({}, kMon); }}) {
    try {
      Read();
      ADD_FAILURE() << "no exception";
    } catch (const EZqError& E) {
      EXPECT_STREQ(E.what(), "DbCalcIndicatie: ongeldige FrequentieCode in product");
    }
  }
}

// Statements run on the connection while Fn runs.
template <typename F>
int StatementsDuring(TDM& Dm, F Fn) {
  int n = 0;
  sqlite3_trace_v2(
      Dm.dbLocal.Handle(), SQLITE_TRACE_STMT,
      [](unsigned, void* pCount, void*, void*) {
        ++*static_cast<int*>(pCount);
        return 0;
      },
      &n);
  Fn();
  sqlite3_trace_v2(Dm.dbLocal.Handle(), 0, nullptr, nullptr);
  return n;
}

TEST_F(TimeRegWeekTest, LoadAndWeekStepsRunAFixedNumberOfStatements) {
  TUrWeekModel W(*m_Dm);
  const int nLoadOne = StatementsDuring(*m_Dm, [&] { W.Load({}, kMon); });
  const int nStepOne = StatementsDuring(*m_Dm, [&] { W.SetMonday(kMon + 7); });
  for (int i = 0; i < 6; ++i) {
    const int32_t nProd = AddTrajectory();
    AddActivePeriod(nProd);
    LinkTariff(nProd, m_nContract);
    AddHours(nProd, m_nDc, 1, 10, kMon);
  }
  // Seven rows must cost as many statements as one, which rules out a query per row. The Load also
  // brings the model back to kMon, so the SetMonday below makes the same step as the first
  // measurement.
  const int nLoadMany = StatementsDuring(*m_Dm, [&] { W.Load({}, kMon); });
  EXPECT_EQ(W.Rows.size(), 7u);
  EXPECT_EQ(nLoadMany, nLoadOne);
  EXPECT_EQ(StatementsDuring(*m_Dm, [&] { W.SetMonday(kMon + 7); }), nStepOne);
  // Equal counts alone would also accept a load that always runs many statements, hence these
  // upper limits.
  EXPECT_LE(nLoadOne, 4);
  EXPECT_LE(nStepOne, 1);
}

// The steps of a load and of a week step rise from 0 to their end; a week whose hours all fall on
// one day still steps within that day once a week with hours has been read.
TEST_F(TimeRegWeekTest, LoadAndWeekStepsStepFromTheirStartToTheirEnd) {
  for (int i = 0; i < 30; ++i) {
    const int32_t nProd = AddTrajectory();
    AddActivePeriod(nProd);
    AddHours(nProd, m_nDc, 1, 1, kMon + 2);
    AddHours(nProd, m_nDc, 1, 1, kMon + 13);  // the next Sunday
  }
  TUrWeekModel W(*m_Dm);
  std::vector<std::pair<int, int>> Steps;
  W.OnProgress = [&](int nDone, int nTotal) { Steps.emplace_back(nDone, nTotal); };
  // Steps may repeat a value but never fall back, and the last one must reach its own total. The
  // check expects a single run in Steps, which is why the list is cleared before the next step is
  // measured.
  auto Rising = [&] {
    ASSERT_GE(Steps.size(), 2u);
    EXPECT_EQ(Steps.front().first, 0);
    EXPECT_EQ(Steps.back().first, Steps.back().second);
    for (size_t i = 1; i < Steps.size(); ++i) EXPECT_LE(Steps[i - 1].first, Steps[i].first) << i;
  };
  W.Load({}, kMon);
  Rising();
  // Moves away first, so that going to kMon + 7 afterwards is a real change of week. The load has
  // already read a week with hours, as the finer steps require.
  W.SetMonday(kMon + 21);  // a week without hours between
  Steps.clear();
  W.SetMonday(kMon + 7);
  Rising();
  // All hours of that week fall on its Sunday. Eight is more than one step for each of the seven
  // days, so there must be steps within a day too.
  EXPECT_GE(Steps.size(), 8u);
}

TEST_F(TimeRegWeekTest, EditStoresTheValueTheCellShows) {
  TUrWeekModel W(*m_Dm);
  W.Load({}, kMon);
  TUrEditResult Res = UrEditDay(*m_Dm, m_Host, W, 0, 1, "2.5");
  EXPECT_EQ(Res.Res, chgAllowed);
  EXPECT_EQ(Res.sCellText, "2:30");
  EXPECT_EQ(Stored(kMon + 1), 2.5);
  EXPECT_EQ(W.Rows[0].Days[1], 2.5);
  // 10 hours a week less the 2.5 just stored leaves 7:30, worked out in the row without a new
  // Load.
  EXPECT_EQ(UrRowCells(W.Rows[0])[ColUrTodo], "7:30");
  // One entry for an edit that was allowed: the right was checked once, with this phrase.
  EXPECT_EQ(m_Host.Refusals, std::vector<std::string>{HoursTexts::kActionPhrase});

  // The same value again changes nothing; an empty cell removes it.
  EXPECT_EQ(UrEditDay(*m_Dm, m_Host, W, 0, 1, "2:30").Res, chgNone);
  Res = UrEditDay(*m_Dm, m_Host, W, 0, 1, "");
  EXPECT_EQ(Res.Res, chgAllowed);
  // -1 shows that the row is gone from UREN, where a stored 0 would have given 0.
  EXPECT_EQ(Stored(kMon + 1), -1);
  EXPECT_EQ(W.Rows[0].Days[1], 0);
}

TEST_F(TimeRegWeekTest, AnInvalidTimeWarnsAndKeepsTheStoredValue) {
  AddHours(m_nProd, m_nDc, 1.25, 1, kMon);
  TUrWeekModel W(*m_Dm);
  W.Load({}, kMon);
  for (const char* sTyped : {"1:5", "0:75", "1:2:3", "abc", "24:01", "25:00"}) {
    SCOPED_TRACE(sTyped);
    const TUrEditResult Res = UrEditDay(*m_Dm, m_Host, W, 0, 0, sTyped);
    EXPECT_TRUE(Res.bInvalidTime);
    // The two texts that start with a 2 are well-formed times above 24 hours and get their own
    // warning; the others cannot be read as a time.
    EXPECT_EQ(Res.sWarning, sTyped[0] == '2' ? UR_DAY_OVER_24_WARNING : TIME_INPUT_WARNING);
    EXPECT_EQ(Res.sCellText, "1:15");
    EXPECT_EQ(Stored(kMon), 1.25);
  }
  // Reading comes before the check of the right, so a typing error never leads to a message about
  // rights.
  EXPECT_TRUE(m_Host.Refusals.empty());  // nothing was even tried
}

TEST_F(TimeRegWeekTest, RefusalsPutTheStoredValueBack) {
  AddHours(m_nProd, m_nDc, 1, 1, kMon);
  TUrWeekModel W(*m_Dm);
  W.Load({}, kMon);
  // No write right: the window told the user; no further warning.
  m_Host.bRefuse = true;
  TUrEditResult Res = UrEditDay(*m_Dm, m_Host, W, 0, 0, "4");
  EXPECT_EQ(Res.Res, chgNotAllowed);
  EXPECT_EQ(Res.sCellText, "1:00");
  EXPECT_EQ(Res.sWarning, "");
  m_Host.bRefuse = false;
  // A negative value fails its check: the text comes back for the warning.
  Res = UrEditDay(*m_Dm, m_Host, W, 0, 0, "-2");
  EXPECT_EQ(Res.sCellText, "1:00");
  EXPECT_EQ(Res.sWarning, HoursTexts::kNegative);
  EXPECT_EQ(Stored(kMon), 1);
  EXPECT_EQ(W.Rows[0].Days[0], 1);
}

TEST_F(TimeRegWeekTest, ClaimedPeriodQuestionAnsweredBothWays) {
  TUrWeekModel W(*m_Dm);
  W.Load({}, kMon);
  ASSERT_EQ(UrEditDay(*m_Dm, m_Host, W, 0, 0, "1").Res, chgAllowed);
  // Its claim row is claimed and waits for an answer.
  const int32_t nDc = m_Dm->DbGetInt(FormatUS("SELECT FDC FROM UREN WHERE FPROD = %d AND FDATUM = %d", m_nProd, kMon));
  m_Dm->PeriodFirstLastDate_ofID(true, m_Dm->PeriodID_ofDate(true, kMon), m_nDcFirst, m_nDcLast);
  const int32_t nMsg = AddClaimMsg(nDc, false);
  m_Dm->DbExecSQL(FormatUS("UPDATE DC SET FLAST_MSG = %d WHERE FID = %d", nMsg, nDc));
  m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR_303 SET FDC_STATE = 2 WHERE FMSG = %d", nMsg));
  AddClaimLine(nMsg, {});
  // The refusal is tried first and must leave 1 stored, so the second attempt starts from the same
  // state.
  m_Host.Answers = {false};
  TUrEditResult Res = UrEditDay(*m_Dm, m_Host, W, 0, 0, "3");
  EXPECT_EQ(Res.Res, chgNotAllowed);
  EXPECT_EQ(Res.sCellText, "1:00");
  EXPECT_EQ(Stored(kMon), 1);
  m_Host.Answers = {true};
  Res = UrEditDay(*m_Dm, m_Host, W, 0, 0, "3");
  EXPECT_EQ(Res.Res, chgAllowed);
  EXPECT_EQ(Stored(kMon), 3);
  // One question for each of the two later edits. The first edit, made before anything was
  // claimed, asked nothing.
  ASSERT_EQ(m_Host.Asked.size(), 2u);
  EXPECT_EQ(m_Host.Asked[0].second, HoursTexts::AlreadyClaimedQuestion("declaratie"));
}

TEST_F(TimeRegWeekTest, EuroValuesAreReadAsTheTrajectoryTypesThemNow) {
  // Euro for the whole period, allocated 1000.00, with a tariff in euro.
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FEENHEID = 83, FFREQUENTIE = 6, FVOLUME = 100000, "
                           "FEDIT_EURO_AS_PCT = 0 WHERE FID = %d",
                           m_nProd));
  // The tariff gets the same unit as the trajectory before the first edit.
  m_Dm->DbExecSQL(FormatUS("UPDATE CONTRACTEN SET FEENHEID = 83 WHERE FID = %d", m_nContract));
  TUrWeekModel W(*m_Dm);
  W.Load({}, kMon);
  TUrEditResult Res = UrEditDay(*m_Dm, m_Host, W, 0, 0, "12,5");
  EXPECT_EQ(Res.Res, chgAllowed);
  EXPECT_EQ(Res.sCellText, "€ 12,50");
  EXPECT_EQ(Stored(kMon), 1250);
  // Switched to percentages on the trajectory screen while the week stays loaded.
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FEDIT_EURO_AS_PCT = 1 WHERE FID = %d", m_nProd));
  // The loaded row still says amounts, so the edit has to read the setting again: as an amount 25
  // would be stored as 2500, as a percentage of 100000 it is 25000.
  Res = UrEditDay(*m_Dm, m_Host, W, 0, 1, "25");
  EXPECT_EQ(Res.sCellText, "25%");
  EXPECT_EQ(Stored(kMon + 1), 25000);
  // Spent is 1250 + 25000 = 26250, which leaves 73.75 percent, shown rounded as 74%.
  EXPECT_EQ(UrRowCells(W.Rows[0])[ColUrTodo], "74%");
}

TEST_F(TimeRegWeekTest, RemarksAreSavedOnlyWhenChanged) {
  const int32_t nPer = m_Dm->PeriodID_ofDate(true, kMon);
  // The digest stands for the text as last loaded or saved. Each save that writes also brings it
  // up to date, so the same variable serves the whole series of calls.
  std::string sDigest = UrRemarksDigest(LoadUrRemarks(*m_Dm, m_nProd, nPer));
  EXPECT_EQ(sDigest, "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_FALSE(SaveUrRemarksIfChanged(*m_Dm, m_nProd, nPer, "", sDigest));
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM PROD_PERIOD_REMARKS"), 0);
  // The quotes in the text check that it reaches the database as data and does not break the
  // statement.
  EXPECT_TRUE(SaveUrRemarksIfChanged(*m_Dm, m_nProd, nPer, "Eerste 'week'", sDigest));
  EXPECT_TRUE(SaveUrRemarksIfChanged(*m_Dm, m_nProd, nPer, "Tweede", sDigest));
  EXPECT_EQ(LoadUrRemarks(*m_Dm, m_nProd, nPer), "Tweede");
  // The second save replaced the text of the same trajectory and period and did not add a row.
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM PROD_PERIOD_REMARKS"), 1);
  // Unchanged text writes nothing, even when the stored row changed meanwhile.
  m_Dm->DbExecSQL("UPDATE PROD_PERIOD_REMARKS SET FREMARKS = 'elders'");
  EXPECT_FALSE(SaveUrRemarksIfChanged(*m_Dm, m_nProd, nPer, "Tweede", sDigest));
  EXPECT_EQ(LoadUrRemarks(*m_Dm, m_nProd, nPer), "elders");
}

}  // namespace
