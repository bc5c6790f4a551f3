/*
 * Checks how the data module turns days into numbered periods and back, and what it looks up for a
 * product or client within a period. Two kinds of period share one numbering scheme but not their
 * numbers: calendar months, and four-week periods that become calendar months from 2021. The first
 * group of tests covers numbers, bounds, names and the declaration type that follows from a
 * period. The second inserts its own products, active periods and tariffs, then asks for slices,
 * prices and volumes. Dates are plain day numbers, and both ends of a span count.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/base/ZqError.h"
#include "support/DbFixture.h"

namespace {

// Shared by the tests that compare error texts. The period tables come with the fixture's
// database, so these tests insert no periods.
class TPeriodsTest : public TDbFixture {
 protected:
  // Turns an expected error into a value, so a whole table of cases can be compared with
  // EXPECT_EQ. Another kind of exception is not caught here and fails the test by itself.
  std::string RaisedText(const std::function<void()>& Fn) {
    try {
      Fn();
    } catch (const EZqError& E) {
      return E.what();
    }
    // Matches none of the expected texts, so a call that should have raised but returned shows up
    // as an ordinary mismatch.
    return "(nothing raised)";
  }
};

TEST_F(TPeriodsTest, PeriodOfADay) {
  struct TCase {
    bool bMonth;
    int32_t nDate;
    int32_t nID;
  };
  // Months count from January 2015: March 2024 is 9 * 12 + 3 = 111. Four-week periods count 13 a
  // year from Monday 29-12-2014, so 2020 ends with 6 * 13 = 78. From 2021 that kind also steps by
  // month, which keeps its number 6 above the month's: 73 against 79, 552 against 558. The days
  // around New Year show that a four-week period may start or end in a neighbouring year.
  const std::vector<TCase> Cases = {
      {true, EncodeDate(2015, 1, 1), 1},
      {false, EncodeDate(2015, 1, 1), 1},
      {false, EncodeDate(2014, 12, 29), 1},
      {false, EncodeDate(2015, 1, 25), 1},
      {false, EncodeDate(2015, 1, 26), 2},
      {false, EncodeDate(2015, 12, 31), 13},
      {false, EncodeDate(2016, 1, 3), 13},
      {false, EncodeDate(2016, 1, 4), 14},
      {false, EncodeDate(2020, 12, 31), 78},
      {false, EncodeDate(2021, 1, 1), 79},
      {true, EncodeDate(2021, 1, 31), 73},
      {true, EncodeDate(2060, 12, 31), 552},
      {false, EncodeDate(2060, 12, 31), 558},
      {true, ZQ_OPEN_END_DATE, 111},  // today, 15 March 2024
      {false, ZQ_OPEN_END_DATE, 117},
  };
  for (const TCase& C : Cases) EXPECT_EQ(m_Dm->PeriodID_ofDate(C.bMonth, C.nDate), C.nID) << C.nDate;
}

TEST_F(TPeriodsTest, DaysOutsideEveryPeriod) {
  struct TCase {
    bool bMonth;
    int32_t nDate;
    const char* sText;
  };
  // The month kind starts on 01-01-2015 and the other three days earlier, so the first refused day
  // differs per kind. Zero is printed as it is, while a negative day is printed as "<0" instead of
  // its value.
  const std::vector<TCase> Cases = {
      {true, EncodeDate(2014, 12, 31), "Ongeldige dag: 31-12-2014 ligt buiten toelaatbare bereik!"},
      {false, EncodeDate(2014, 12, 28), "Ongeldige dag: 28-12-2014 ligt buiten toelaatbare bereik!"},
      {true, EncodeDate(2061, 1, 1), "Ongeldige dag: 01-01-2061 ligt buiten toelaatbare bereik!"},
      {false, 0, "Ongeldige dag: 0 ligt buiten toelaatbare bereik!"},
      {true, -7, "Ongeldige dag: <0 ligt buiten toelaatbare bereik!"},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(RaisedText([&] { m_Dm->PeriodID_ofDate(C.bMonth, C.nDate); }), C.sText);
}

TEST_F(TPeriodsTest, FirstAndLastDays) {
  int32_t nFirst = 0, nLast = 0;
  m_Dm->PeriodFirstLastDate_ofID(false, 1, nFirst, nLast);
  // Period 1 runs from 29-12-2014 to 25-01-2015: 42029 - 42002 + 1 = 28 days.
  EXPECT_EQ(nFirst, 42002);
  EXPECT_EQ(nLast, 42029);
  m_Dm->PeriodFirstLastDate_ofID(false, 79, nFirst, nLast);
  EXPECT_EQ(nFirst, 44197);
  EXPECT_EQ(nLast, 44227);
  // The last period of 2015 has five weeks, 35 days, because that year has a week 53.
  EXPECT_EQ(m_Dm->PeriodFirstDate_ofID(false, 13), EncodeDate(2015, 11, 30));
  EXPECT_EQ(m_Dm->PeriodLastDate_ofID(false, 13), EncodeDate(2016, 1, 3));
  // The same number means something else per kind: month 78 is June 2021, four-week period 78 is
  // the end of 2020.
  EXPECT_EQ(m_Dm->PeriodLastDate_ofID(true, 78), EncodeDate(2021, 6, 30));
  // 44196 is 31-12-2020. Period 78 stops there, in the middle of week 53, because period 79 begins
  // on 1 January 2021.
  EXPECT_EQ(m_Dm->PeriodLastDate_ofID(false, 78), 44196);
  // An administration that still has the old end of period 78 reads it as 31-12-2020.
  m_Dm->DbExecSQL("UPDATE PERIODS SET FLASTDATE = 44199 WHERE FISMONTH = 0 AND FID = 78");
  EXPECT_EQ(m_Dm->PeriodLastDate_ofID(false, 78), 44196);
  m_Dm->PeriodFirstLastDate_ofID(false, 78, nFirst, nLast);
  EXPECT_EQ(nFirst, 44165);
  EXPECT_EQ(nLast, 44196);
  EXPECT_EQ(m_Dm->PeriodID_ofDate(false, 44199), 78);  // the lookup by day keeps the stored days
  const char* kBad0 = "Ongeldige PeriodeID: 0 ligt buiten toelaatbare bereik!";
  EXPECT_EQ(RaisedText([&] { m_Dm->PeriodFirstDate_ofID(true, 0); }), kBad0);
  // One past the last number of each kind: 552 for months, 558 for the other.
  EXPECT_EQ(RaisedText([&] { m_Dm->PeriodLastDate_ofID(true, 553); }),
            "Ongeldige PeriodeID: 553 ligt buiten toelaatbare bereik!");
  EXPECT_EQ(RaisedText([&] { m_Dm->PeriodFirstLastDate_ofID(false, 559, nFirst, nLast); }),
            "Ongeldige PeriodeID: 559 ligt buiten toelaatbare bereik!");
}

TEST_F(TPeriodsTest, LastFinishedPeriod) {
  int32_t nFirst = 0, nLast = 0;
  // With today at 15 March 2024 the running month does not count as finished, so the answer is
  // February, with its leap day.
  m_Dm->PeriodFirstLastDate_ofLastFinishedPeriod(true, nFirst, nLast);
  EXPECT_EQ(nFirst, EncodeDate(2024, 2, 1));
  EXPECT_EQ(nLast, EncodeDate(2024, 2, 29));
  SetTestDate(EncodeDate(2015, 1, 10));
  // 10 January 2015 lies in four-week period 1. The period before it would be 0, and the error
  // names that number.
  EXPECT_EQ(RaisedText([&] { m_Dm->PeriodFirstLastDate_ofLastFinishedPeriod(false, nFirst, nLast); }),
            "Ongeldige PeriodeID: 0 ligt buiten toelaatbare bereik!");
}

TEST_F(TPeriodsTest, DisplayNames) {
  struct TCase {
    bool bMonth;
    int32_t nID;
    const char* sName;
  };
  // The year in a name is that of the weeks, not of the first day: period 1 starts in December
  // 2014 but is called 2015. Week ranges end at 53 for 2015 and 2020, and at 52 for 2018 and 2019.
  // From 79 on, the four-week kind carries month names.
  const std::vector<TCase> Cases = {
      {true, 1, "2015 jan."},       {true, 111, "2024 mrt."},      {true, 552, "2060 dec."},
      {false, 1, "2015 W.01-04"},   {false, 2, "2015 W.05-08"},    {false, 13, "2015 W.49-53"},
      {false, 14, "2016 W.01-04"},  {false, 52, "2018 W.49-52"},   {false, 65, "2019 W.49-52"},
      {false, 78, "2020 W.49-53"},  {false, 79, "2021 jan."},      {false, 117, "2024 mrt."},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(m_Dm->PeriodDisplayname_ofID(C.bMonth, C.nID), C.sName) << C.nID;
    // The same name from the dates as the table holds them (the reports read them in their own query).
    int32_t nFirst = 0, nLast = 0;
    // ASSERT stops the test when the row is absent; otherwise the name would be built from the
    // default dates 0 and 0.
    ASSERT_TRUE(m_Dm->DbGet2IntDef(FormatUS("SELECT FFIRSTDATE, FLASTDATE FROM PERIODS WHERE FISMONTH = %d AND "
                                            "FID = %d",
                                            C.bMonth ? 1 : 0, C.nID),
                                   nFirst, nLast, assAllowNullFields, 0, 0));
    EXPECT_EQ(TDM::PeriodDisplayname_ofDates(C.bMonth, nFirst, nLast), C.sName) << C.nID;
  }
}

// The municipality's FDECLARE_TYPE decides, but only after the other arguments allow a message at
// all; what remains becomes a PDF invoice.
TEST_F(TPeriodsTest, UseDeclareTypeBoundaries) {
  m_Dm->DbExecSQL("INSERT INTO GEMEENTEN (FCODE, FNAAM, FDECLARE_TYPE) VALUES (363, 'A', 2)");
  m_Dm->DbExecSQL("INSERT INTO GEMEENTEN (FCODE, FNAAM, FDECLARE_TYPE) VALUES (364, 'B', 0)");
  m_Dm->DbExecSQL("INSERT INTO GEMEENTEN (FCODE, FNAAM, FDECLARE_TYPE) VALUES (365, 'C', 1)");
  m_Dm->DbExecSQL("INSERT INTO GEMEENTEN (FCODE, FNAAM, FDECLARE_TYPE) VALUES (10000, 'D', 2)");
  struct TCase {
    int32_t nDeb, nFin;
    bool bPgb;
    int32_t nPeriod;
    bool bMonth;
    TDeclareType Expected;
  };
  // Type 2 changes over from invoice to declaration message, after 73 for months and after 78 for
  // the four-week kind. A set bPgb or nFin 2 gives a PDF even for 363. So do code 10000, although
  // it has a row with type 2, and 999, which has no row. Type 1 already declares in period 10,
  // where type 2 would not yet.
  const std::vector<TCase> Cases = {
      {363, 0, false, 73, true, dctInvoiceMsg},   {363, 1, false, 74, true, dctDeclareMsg},
      {363, 0, false, 78, false, dctInvoiceMsg},  {363, 0, false, 79, false, dctDeclareMsg},
      {363, 0, true, 10, true, dctPdfInvoice},    {363, 2, false, 10, true, dctPdfInvoice},
      {10000, 0, false, 10, true, dctPdfInvoice}, {999, 0, false, 10, true, dctPdfInvoice},
      {0, 0, false, 10, true, dctPdfInvoice},     {364, 0, false, 10, true, dctPdfInvoice},
      {365, 1, false, 10, false, dctDeclareMsg},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(m_Dm->UseDeclareType(C.nDeb, C.nFin, C.bPgb, C.nPeriod, C.bMonth), C.Expected)
        << C.nDeb << " fin " << C.nFin << " period " << C.nPeriod;
}

// The helpers insert bare rows with just the columns these lookups need, so each test can set its
// dates exactly.
class TTrajectoryLookupTest : public TDbFixture {
 protected:
  void AddProduct(int32_t nID, int32_t nBegin, int32_t nEnd, int32_t nVolume = 0, int32_t nFreq = 0) {
    m_Dm->DbExecSQL(FormatUS("INSERT INTO PRODUCTEN (FID, FTWS_INGANGSDATUM, FTWS_EINDDATUM, FVOLUME, FFREQUENTIE) "
                             "VALUES (%d, %d, %d, %d, %d)",
                             nID, nBegin, nEnd, nVolume, nFreq));
  }
  // FPROD ties the active period to a product. The slice test looks rows up by nID, the activity
  // test by product.
  void AddActive(int32_t nID, int32_t nProd, int32_t nStart, int32_t nStop) {
    m_Dm->DbExecSQL(FormatUS("INSERT INTO ACTIVE_PROD_PERIODS (FID, FPROD, FSTART, FSTOP) VALUES (%d, %d, %d, %d)",
                             nID, nProd, nStart, nStop));
  }
  // Adds the contract and its link to the product together, so callers pass a new contract number
  // each time. The validity dates sit on the link, the unit and price on the contract.
  void AddTariff(int32_t nContract, int32_t nProd, int32_t nEenheid, int32_t nPrijs, int32_t nStart, int32_t nStop) {
    m_Dm->DbExecSQL(FormatUS("INSERT INTO CONTRACTEN (FID, FEENHEID, FPRIJS) VALUES (%d, %d, %d)", nContract,
                             nEenheid, nPrijs));
    m_Dm->DbExecSQL(FormatUS("INSERT INTO PROD_CONTRACT (FPROD, FCONTRACT, FSTART, FSTOP) VALUES (%d, %d, %d, %d)",
                             nProd, nContract, nStart, nStop));
  }
  const int32_t kMar1 = EncodeDate(2024, 3, 1), kMar31 = EncodeDate(2024, 3, 31);
};

TEST_F(TTrajectoryLookupTest, ActivePeriodSlice) {
  AddProduct(1000, kMar1 - 100, kMar31 + 100);
  AddActive(2001, 1000, EncodeDate(2024, 3, 10), EncodeDate(2024, 3, 20));
  AddActive(2002, 1000, EncodeDate(2024, 1, 5), EncodeDate(2024, 2, 10));
  AddActive(2003, 1000, EncodeDate(2024, 2, 20), ZQ_OPEN_END_DATE);
  AddActive(2004, 1000, kMar31, kMar31);  // a single day
  struct TCase {
    int32_t nActive;
    bool bCredit;
    bool bResult;
    int32_t nStart, nStop;
  };
  // Period 111 is March 2024, and the active period is cut to it. For 2002, which stopped on 10
  // February, the start moves up to 1 March and passes the stop, so the result is false although
  // both outputs are filled. With bCredit that empty slice becomes the whole month, while 2001,
  // which does overlap, keeps its own days.
  const std::vector<TCase> Cases = {
      {2001, false, true, EncodeDate(2024, 3, 10), EncodeDate(2024, 3, 20)},
      {2001, true, true, EncodeDate(2024, 3, 10), EncodeDate(2024, 3, 20)},
      {2002, false, false, kMar1, EncodeDate(2024, 2, 10)},
      {2002, true, true, kMar1, kMar31},
      {2003, false, true, kMar1, kMar31},
      {2004, false, true, kMar31, kMar31},
      {9999, true, false, -1, -1},  // no row: outputs untouched
  };
  for (const TCase& C : Cases) {
    // Starting from -1 makes it visible whether the call wrote the outputs.
    int32_t nStart = -1, nStop = -1;
    EXPECT_EQ(m_Dm->GetActivePeriodSlice(C.nActive, 111, true, nStart, nStop, C.bCredit), C.bResult) << C.nActive;
    EXPECT_EQ(nStart, C.nStart) << C.nActive;
    EXPECT_EQ(nStop, C.nStop) << C.nActive;
  }
  // The four-week kind takes the period of its own number.
  int32_t nStart = 0, nStop = 0;
  // 117 is March 2024 in the four-week numbering, so the same slice comes out as for month 111.
  EXPECT_TRUE(m_Dm->GetActivePeriodSlice(2001, 117, false, nStart, nStop, false));
  EXPECT_EQ(nStart, EncodeDate(2024, 3, 10));
}

TEST_F(TTrajectoryLookupTest, OrgProductActive) {
  AddProduct(1000, EncodeDate(2024, 1, 1), EncodeDate(2024, 12, 31));
  AddActive(2001, 1000, kMar1, kMar31);
  const int32_t kDay = EncodeDate(2024, 5, 1);
  AddProduct(1001, kDay, kDay);
  AddActive(2002, 1001, kDay, kDay);
  AddProduct(1002, EncodeDate(2024, 4, 1), EncodeDate(2024, 12, 31));
  AddActive(2003, 1002, kMar1, kMar31);
  EXPECT_TRUE(m_Dm->IsOrgProductActive(1000, kMar1));
  EXPECT_TRUE(m_Dm->IsOrgProductActive(1000, kMar31));
  // The stop day itself still counts as active; the day after does not, even though the allocation
  // runs to the end of the year.
  EXPECT_FALSE(m_Dm->IsOrgProductActive(1000, kMar31 + 1));
  EXPECT_FALSE(m_Dm->IsOrgProductActive(1001, kDay));  // allocation of one day
  EXPECT_FALSE(m_Dm->IsOrgProductActive(1002, kMar1));  // active, but before the allocation
  EXPECT_FALSE(m_Dm->IsOrgProductActive(4242, kMar1));
}

TEST_F(TTrajectoryLookupTest, TariffAtPeriod) {
  AddProduct(1000, kMar1, kMar31);
  AddProduct(1001, kMar1, kMar31);
  AddProduct(1002, 44165, 44196);
  AddTariff(3001, 1000, 4, 6000, EncodeDate(2023, 1, 1), ZQ_OPEN_END_DATE);
  AddTariff(3002, 1000, 1, 110, EncodeDate(2024, 2, 1), EncodeDate(2024, 12, 31));
  AddTariff(3003, 1001, 4, 7000, kMar1, EncodeDate(2024, 3, 15));
  AddTariff(3004, 1002, 14, 20000, 44165, 44196);
  int32_t nE = -1, nP = -1, nStart = -1, nStop = -1;
  // Both links of product 1000 cover March 2024, so this case needs the tie-break on start date.
  EXPECT_TRUE(m_Dm->GetContractForProductAtPeriod_AllDetails(1000, kMar1, kMar31, nE, nP, nStart, nStop));
  EXPECT_EQ(nE, 1);  // the link that starts latest wins
  EXPECT_EQ(nP, 110);
  EXPECT_EQ(nStart, EncodeDate(2024, 2, 1));
  EXPECT_EQ(nStop, EncodeDate(2024, 12, 31));
  // By January 2025 the link of contract 3002 has ended, which leaves the older, open one.
  EXPECT_TRUE(m_Dm->GetContractForProductAtPeriod_Eenheid_Prijs(1000, EncodeDate(2025, 1, 1),
                                                                EncodeDate(2025, 1, 31), nE, nP));
  EXPECT_EQ(nE, 4);
  EXPECT_EQ(nP, 6000);
  EXPECT_EQ(m_Dm->GetContractForProductAtPeriod_Eenheid(1001, kMar1, kMar31), 0);  // covers half the month
  EXPECT_FALSE(m_Dm->GetContractForProductAtPeriod_AllDetails(1001, kMar1, kMar31, nE, nP, nStart, nStop));
  // When nothing is found the outputs are cleared, so the values of the previous hit do not
  // linger. GetActivePeriodSlice differs: it leaves them untouched when there is no row.
  EXPECT_EQ(nE, 0);
  EXPECT_EQ(nStop, 0);
  // Period 78 as still stored up to 03-01-2021 finds the tariff that ends on 31-12-2020.
  EXPECT_EQ(m_Dm->GetContractForProductAtPeriod_Eenheid(1002, 44165, 44199), 14);
  // One day further the allowance no longer applies, and the tariff does not cover the span.
  EXPECT_EQ(m_Dm->GetContractForProductAtPeriod_Eenheid(1002, 44165, 44200), 0);
}

TEST_F(TTrajectoryLookupTest, AllocatedVolumePerWeek) {
  struct TCase {
    int32_t nFreq;
    double r;
    bool bPerWeek;
  };
  // Volume 10 converted per frequency code: code 1 times 7, code 2 as it is, code 3 divided by 4,
  // code 4 as twelve times a year (10 * 84 / 365.25, about 2.3), code 5 divided by 52. Code 6
  // returns the volume unconverted and clears bPerWeek.
  const std::vector<TCase> Cases = {
      {0, 0, true},       {1, 70, true},        {2, 10, true},
      {3, 2.5, true},     {4, 10 * 84 / 365.25, true}, {5, 10.0 / 52, true},
      {6, 10, false},
  };
  int32_t nID = 1000;
  for (const TCase& C : Cases) {
    AddProduct(++nID, kMar1, kMar31, 10, C.nFreq);
    double r = -1;
    bool bPerWeek = false;
    m_Dm->DbCalcIndicatie(nID, r, bPerWeek);
    EXPECT_DOUBLE_EQ(r, C.r) << C.nFreq;
    EXPECT_EQ(bPerWeek, C.bPerWeek) << C.nFreq;
  }
  double r = -1;
  bool bPerWeek = false;
  m_Dm->DbCalcIndicatie(4242, r, bPerWeek);
  // An unknown product is no error: it yields 0 per week, whereas an unknown code in an existing
  // product raises.
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(bPerWeek);
  AddProduct(2000, kMar1, kMar31, 10, 7);
  try {
    m_Dm->DbCalcIndicatie(2000, r, bPerWeek);
    FAIL();
  } catch (const EZqError& E) {
    EXPECT_STREQ(E.what(), "DbCalcIndicatie: ongeldige FrequentieCode in product");
  }
}

TEST_F(TTrajectoryLookupTest, TotalAllocatedVolume) {
  const int32_t d = kMar1;
  // Ten days at 3 a week is 30 / 7 = 4.29, which gives the whole number 4.
  EXPECT_EQ(m_Dm->CalcTotalTwsVolumeDef(3, d, d + 9, 2), 4);
  EXPECT_EQ(m_Dm->CalcTotalTwsVolumeDef(7, d, d, 2), 1);
  EXPECT_EQ(m_Dm->CalcTotalTwsVolumeDef(5, d, d, 6), 5);
  EXPECT_EQ(m_Dm->CalcTotalTwsVolumeDef(2, d, d + 9, 1), 20);
  // Fourteen days is half of a four-week span, so half of 10.
  EXPECT_EQ(m_Dm->CalcTotalTwsVolumeDef(10, d, d + 13, 3), 5);
  EXPECT_EQ(m_Dm->CalcTotalTwsVolumeDef(10, d, d + 30, 4), 10);
  EXPECT_EQ(m_Dm->CalcTotalTwsVolumeDef(52, d, d + 364, 5), 52);
  // Codes 0 and 9 count nothing here and do not raise.
  EXPECT_EQ(m_Dm->CalcTotalTwsVolumeDef(5, d, d + 9, 0), 0);
  EXPECT_EQ(m_Dm->CalcTotalTwsVolumeDef(5, d, d + 9, 9), 0);
  // Only the whole-period volume needs no span: an open end or a missing start counts nothing.
  EXPECT_EQ(m_Dm->CalcTotalTwsVolumeDef(4, d, 2147483647, 2), 0);
  EXPECT_EQ(m_Dm->CalcTotalTwsVolumeDef(4, 0, d + 9, 1), 0);
  // A stop before the start also gives 0 rather than a negative volume.
  EXPECT_EQ(m_Dm->CalcTotalTwsVolumeDef(4, d, d - 1, 1), 0);
  EXPECT_EQ(m_Dm->CalcTotalTwsVolumeDef(40, d, 2147483647, 6), 40);
}

TEST_F(TTrajectoryLookupTest, UpdateClientFields) {
  m_Dm->DbExecSQL("INSERT INTO CLIENTEN (FBSN, FDEBITEURNR, FACHTERNAAM, FNAAMGEBRUIK) VALUES (123456782, 10000, "
                  "'Vries', 1)");
  bool bChanged = false;
  EXPECT_EQ(m_Dm->UpdateClientFieldStr(123456782, "FACHTERNAAM", "Vries", "Vries", true, bChanged), "Vries");
  EXPECT_FALSE(bChanged);
  // A difference in case alone counts as a change. With the fifth argument false the change is
  // reported, but the old value is returned and the row stays as it was.
  EXPECT_EQ(m_Dm->UpdateClientFieldStr(123456782, "FACHTERNAAM", "Vries", "vries", false, bChanged), "Vries");
  EXPECT_TRUE(bChanged);
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FACHTERNAAM FROM CLIENTEN WHERE FBSN = 123456782"), "Vries");
  // The apostrophe has to reach the column unchanged, as the next read confirms.
  EXPECT_EQ(m_Dm->UpdateClientFieldStr(123456782, "FACHTERNAAM", "Vries", "O'Neil", true, bChanged), "O'Neil");
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FACHTERNAAM FROM CLIENTEN WHERE FBSN = 123456782"), "O'Neil");
  // Cleared so that a true left by the name updates cannot be taken for this call's answer.
  bChanged = false;
  EXPECT_EQ(m_Dm->UpdateClientFieldInt(123456782, "FNAAMGEBRUIK", 1, 1, true, bChanged), 1);
  EXPECT_FALSE(bChanged);
  EXPECT_EQ(m_Dm->UpdateClientFieldInt(123456782, "FNAAMGEBRUIK", 1, 3, true, bChanged), 3);
  EXPECT_TRUE(bChanged);
  bChanged = false;
  EXPECT_EQ(m_Dm->UpdateClientFieldInt(123456782, "FNAAMGEBRUIK", 3, 4, false, bChanged), 3);
  EXPECT_TRUE(bChanged);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FNAAMGEBRUIK FROM CLIENTEN WHERE FBSN = 123456782"), 3);
  // Only the fixed client columns: any other name is refused before SQL is built.
  EXPECT_THROW(m_Dm->UpdateClientFieldInt(123456782, "FAAN = 0, FNAAMGEBRUIK", 3, 0, true, bChanged),
               EZqAssertionFailed);
  // The text and number variants accept different columns: FNAAMGEBRUIK works in the one for
  // numbers and is refused here. FBSN, which identifies the row, is refused too.
  EXPECT_THROW(m_Dm->UpdateClientFieldStr(123456782, "FNAAMGEBRUIK", "", "x", true, bChanged), EZqAssertionFailed);
  EXPECT_THROW(m_Dm->UpdateClientFieldStr(123456782, "FBSN", "", "1", true, bChanged), EZqAssertionFailed);
  // Had the column text above been pasted into the statement, FAAN would now be 0.
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FAAN FROM CLIENTEN WHERE FBSN = 123456782"), 1);
}

}  // namespace
