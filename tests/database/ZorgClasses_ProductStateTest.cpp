/*
 * Tests the state shown for a care trajectory and how tariffs are found for it and linked to it.
 * The first part calls CalcProductState and feeds the result to ProductStateText, with dates
 * relative to today. The later tests work on database rows: a search returns the IDs of matching
 * tariffs, automatic linking writes PROD_CONTRACT rows, and a loaded TProduct reads such links
 * back to give price, unit and state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/ZqFormat.h"
#include "database/ZorgClasses_Product.h"
#include "support/CareFixture.h"

namespace {

constexpr int32_t kOpen = PRODUCT_OPEN_END;

class ProductStateTest : public TTvlTest {};

// One trajectory and the state expected for it. Dates are day numbers; nLastStart and nLastStop
// describe the last care period and are 0 when care has not begun.
struct TStateCase {
  const char* sName;
  bool bAan, bIsPgb;
  int32_t nFin, nTwsNr, nBeschik, nTwsStart, nTwsEnd, nLastStart, nLastStop, nContracts;
  TProductState State;
  const char* sText;  // "%s" stands for the date shown
  // 0 means that sText is complete and takes no date.
  int32_t nTextDate;
};

TEST_F(ProductStateTest, ProductStateTable) {
  // Read once, so that all cases hang on the same day and the borders one day either side of it
  // stay exact.
  const int32_t T = static_cast<int32_t>(ZqToday());
  // The cases fix which rule wins. Archived goes before running care, nTwsNr 0 means requested,
  // and a future start goes before a missing tariff: T + 1 gives psAssignFuture, T gives
  // psNoContract. Last days are included, so care stopping on T is still psBusy and on T - 1
  // psPauzed. With PGB or nFin 2 the start comes from nBeschik, while nTwsStart is 0.
  const std::vector<TStateCase> Cases = {
      {"archived with running care", false, false, 0, 7, 0, T - 10, kOpen, T - 5, kOpen, 1, psOff, "Gearchiveerd", 0},
      {"requested", true, false, 0, 0, 0, T - 10, kOpen, 0, 0, 0, psRequested, "Wachten op toewijzing", 0},
      {"starts tomorrow, no tariff", true, false, 0, 7, 0, T + 1, kOpen, 0, 0, 0, psAssignFuture,
       "Toegewezen vanaf %s", T + 1},
      {"starts today, no tariff", true, false, 0, 7, 0, T, kOpen, 0, 0, 0, psNoContract, "Geen tarief beschikbaar", 0},
      {"ended yesterday", true, false, 0, 7, 0, T - 30, T - 1, T - 20, kOpen, 1, psEnded, "Beëindigd sinds %s", T - 1},
      {"priced, not started", true, false, 0, 7, 0, T - 30, kOpen, 0, 0, 1, psAssignNow, "Toegewezen per %s", T - 30},
      {"start in the future", true, false, 0, 7, 0, T - 30, kOpen, T + 3, kOpen, 1, psAssignNow, "Toegewezen per %s",
       T - 30},
      {"running since today", true, false, 0, 7, 0, T - 30, kOpen, T, kOpen, 1, psBusy, "Bezig sinds %s", T},
      {"stops today", true, false, 0, 7, 0, T - 30, kOpen, T - 9, T, 1, psBusy, "Bezig sinds %s", T - 9},
      {"stopped yesterday", true, false, 0, 7, 0, T - 30, kOpen, T - 9, T - 1, 1, psPauzed, "Gepauzeerd sinds %s",
       T - 1},
      {"pgb uses the decision start", true, true, 0, 7, T + 2, 0, 0, 0, 0, 1, psAssignFuture, "Toegewezen vanaf %s",
       T + 2},
      {"wlz uses the decision start", true, false, 2, 7, T - 2, 0, 0, 0, 0, 1, psAssignNow, "Toegewezen per %s",
       T - 2},
  };
  for (const TStateCase& C : Cases) {
    SCOPED_TRACE(C.sName);
    const TProductState S = CalcProductState(C.bAan, C.bIsPgb, C.nFin, C.nTwsNr, C.nBeschik, C.nTwsStart, C.nTwsEnd,
                                             C.nLastStart, C.nLastStop, C.nContracts);
    EXPECT_EQ(S, C.State);
    const std::string sText = C.nTextDate ? Format(C.sText, ZqDateToStr(C.nTextDate, dfDMY)) : C.sText;
    EXPECT_EQ(ProductStateText(S, C.bIsPgb, C.nFin, C.nBeschik, C.nTwsStart, C.nTwsEnd, C.nLastStart, C.nLastStop),
              sText);
  }
  EXPECT_EQ(ProductStateText(psUnknown, false, 0, 0, 0, 0, 0, 0), "???");
  EXPECT_EQ(ProductStateText(static_cast<TProductState>(9), false, 0, 0, 0, 0, 0, 0), "???");
  // An open end leaves no date to show, so the text ends in its blank.
  EXPECT_EQ(ProductStateText(psEnded, false, 0, 0, T, kOpen, 0, 0), "Beëindigd sinds ");
}

TEST(ProductUnitFilters, BothDirections) {
  // EenheidSqlFilter takes the unit of a trajectory and selects tariffs, ContractEenheidSqlFilter
  // goes the other way: trajectory unit 83 looks for tariff unit 81, and tariff unit 81 for
  // trajectory unit 83. Units 4 and 1 find each other in both directions.
  EXPECT_EQ(EenheidSqlFilter(1), "(FEENHEID = 4 OR FEENHEID = 1)");
  EXPECT_EQ(EenheidSqlFilter(4), "(FEENHEID = 4 OR FEENHEID = 1)");
  EXPECT_EQ(EenheidSqlFilter(83), "FEENHEID = 81");
  EXPECT_EQ(EenheidSqlFilter(16), "FEENHEID = 16");
  EXPECT_EQ(ContractEenheidSqlFilter(1), "(FEENHEID = 4 OR FEENHEID = 1)");
  EXPECT_EQ(ContractEenheidSqlFilter(14), "(FEENHEID = 14 OR FEENHEID = 16)");
  EXPECT_EQ(ContractEenheidSqlFilter(21), "(FEENHEID = 82)");
  EXPECT_EQ(ContractEenheidSqlFilter(81), "FEENHEID = 83");
  EXPECT_EQ(ContractEenheidSqlFilter(16), "FEENHEID = 16");
}

class ProductTariffTest : public TCareFixture {};

TEST_F(ProductTariffTest, FindContractsByUnitAndPeriod) {
  const int32_t nJan = EncodeDate(2024, 1, 1);
  // Created before the minute tariff but starting two months later, so the order in sIDs shows
  // sorting by begin date and not by creation.
  const int32_t nHours = AddTariff(4, 6000, EncodeDate(2024, 3, 1));
  const int32_t nMinutes = AddTariff(1, 100, nJan);
  AddTariff(16, 9000, nJan);                        // another unit
  AddTariff(4, 6000, nJan, kOpen, 2, "02A02");      // another code
  AddTariff(4, 6000, nJan, EncodeDate(2023, 12, 31) /* ends before */);
  const int32_t nWholePeriod = AddTariff(81, 50000, nJan);
  std::string sIDs, sMsg;

  // Minutes find hour and minute tariffs, in order of their begin dates.
  EXPECT_TRUE(FindContractsForProduct(m_nDebtor, 0, nJan, kOpen, 2, 1, "02A01", sIDs, sMsg));
  EXPECT_EQ(sIDs, FormatUS("(%d, %d)", nMinutes, nHours));
  EXPECT_EQ(sMsg, "");
  // An allocation ending before the hour tariff begins finds only the minute tariff.
  EXPECT_TRUE(FindContractsForProduct(m_nDebtor, 0, nJan, EncodeDate(2024, 2, 1), 2, 4, "02A01", sIDs, sMsg));
  EXPECT_EQ(sIDs, FormatUS("(%d)", nMinutes));
  // Euro trajectories find only whole-period tariffs.
  EXPECT_TRUE(FindContractsForProduct(m_nDebtor, 0, nJan, kOpen, 2, 83, "02A01", sIDs, sMsg));
  EXPECT_EQ(sIDs, FormatUS("(%d)", nWholePeriod));
  // A code that reads like SQL is only a value.
  EXPECT_FALSE(FindContractsForProduct(m_nDebtor, 0, nJan, kOpen, 2, 4, "' OR 1=1 --", sIDs, sMsg));
  // sIDs still held the result of the search before, so a failed search has to clear it.
  EXPECT_EQ(sIDs, "");
  EXPECT_EQ(sMsg, "Geen tarief gevonden. Maak eventueel een nieuw tarief aan voor dit type zorgtraject bij deze "
                  "gemeente.");

  // Without a code the search fails silently. With a second argument of -1 or a start date of 0 it
  // tells the user what to fill in first.
  EXPECT_FALSE(FindContractsForProduct(m_nDebtor, 0, nJan, kOpen, 2, 4, "", sIDs, sMsg));
  EXPECT_EQ(sMsg, "");
  EXPECT_FALSE(FindContractsForProduct(m_nDebtor, -1, nJan, kOpen, 2, 4, "02A01", sIDs, sMsg));
  EXPECT_EQ(sMsg, "Vul eerst alle zorgtrajectdetails in...");
  EXPECT_FALSE(FindContractsForProduct(m_nDebtor, 0, 0, kOpen, 2, 4, "02A01", sIDs, sMsg));
  EXPECT_EQ(sMsg, "Vul eerst nog de ingangsdatum van de toewijzing in...");
}

TEST_F(ProductTariffTest, AutoLinkSkipsLinkedAndEarlierTrajectories) {
  const int32_t nJan = EncodeDate(2024, 1, 1);
  const int32_t nFree = AddTrajectory();
  const int32_t nMinutes = AddTrajectory({.nEenheid = 1});
  const int32_t nLinked = AddTrajectory();
  const int32_t nEarlier = AddTrajectory({.nTwsStart = EncodeDate(2023, 12, 1)});
  // Ends half a year after the new tariff does, so the strict first call skips it and the looser
  // second one links it.
  const int32_t nEndsLate = AddTrajectory({.nTwsEnd = EncodeDate(2025, 6, 30)});
  AddTrajectory({.nEenheid = 16});
  const int32_t nOld = AddTariff(4, 5000, EncodeDate(2020, 1, 1), EncodeDate(2020, 12, 31));
  // The old tariff ended in 2020 but still counts as a link, so both calls leave this trajectory
  // alone.
  LinkTariff(nLinked, nOld);

  // The first call links nFree and nMinutes, which makes 2. nEarlier starts a month before this
  // tariff, and the trajectory with unit 16 does not fit a tariff per hour.
  const int32_t nNew = AddTariff(4, 6000, nJan, EncodeDate(2024, 12, 31));
  // Within the tariff: only open or ending allocations inside it.
  EXPECT_EQ(AutoLinkProductsToContract(nNew, m_nDebtor, 0, 2, 4, nJan, EncodeDate(2024, 12, 31), "02A01", true), 2);
  // Gives 0 for a trajectory without a link.
  auto LinkOf = [&](int32_t nProd) {
    return m_Dm->DbGetIntDef(FormatUS("SELECT FCONTRACT FROM PROD_CONTRACT WHERE FPROD = %d", nProd), 0);
  };
  EXPECT_EQ(LinkOf(nFree), nNew);
  EXPECT_EQ(LinkOf(nMinutes), nNew);
  EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT FSTART FROM PROD_CONTRACT WHERE FPROD = %d", nFree)), nJan);
  // The link has the open end of the allocation, not the tariff's last day of 31 December 2024.
  EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT FSTOP FROM PROD_CONTRACT WHERE FPROD = %d", nFree)), kOpen);
  EXPECT_EQ(LinkOf(nEndsLate), 0);
  // Any start inside the tariff.
  EXPECT_EQ(AutoLinkProductsToContract(nNew, m_nDebtor, 0, 2, 4, nJan, EncodeDate(2024, 12, 31), "02A01", false), 1);
  EXPECT_EQ(LinkOf(nEndsLate), nNew);
  EXPECT_EQ(LinkOf(nLinked), nOld);
  EXPECT_EQ(LinkOf(nEarlier), 0);
  // The old link plus the three new ones: the second call did not link nFree and nMinutes again.
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM PROD_CONTRACT"), 4);
}

TEST_F(ProductTariffTest, AutoLinkAllPrefersNewestTariff) {
  // Its allocation has no end date, which does not rule out a tariff that stops in 2025. nB, with
  // a fixed end in 2030, does need a tariff that reaches that far.
  const int32_t nA = AddTrajectory();
  const int32_t nB = AddTrajectory({.nTwsEnd = EncodeDate(2030, 1, 1)});
  AddTariff(4, 5000);
  const int32_t nNewer = AddTariff(4, 6000);
  const int32_t nEnding = AddTariff(4, 7000, 0, EncodeDate(2025, 1, 1));
  EXPECT_EQ(AutoLinkAllContracts(), 2);
  // nA fits every tariff; the newest wins in the first pass.
  EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT FCONTRACT FROM PROD_CONTRACT WHERE FPROD = %d", nA)), nEnding);
  // nB's allocation runs past the newest tariff's end: the next newest whose end covers it.
  EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT FCONTRACT FROM PROD_CONTRACT WHERE FPROD = %d", nB)), nNewer);
  // Both trajectories are linked by now, so a second run finds nothing to do.
  EXPECT_EQ(AutoLinkAllContracts(), 0);
}

TEST_F(ProductTariffTest, LinkedTariffOfPeriodAndRecordState) {
  BuildHoursScenario();
  const int32_t nLater = AddTariff(4, 6500, EncodeDate(2024, 3, 1));
  LinkTariff(m_nProd, nLater, EncodeDate(2024, 3, 1));
  TProduct P;
  P.ReadFromDB(m_nProd);
  int32_t nID = 0, nPrice = 0, nUnit = 0;
  // The added 0.7 is a time of day. It must not matter, as the link starts on 1 March as a whole
  // day.
  EXPECT_TRUE(P.GetLinkedContractDetailsAndID(EncodeDate(2024, 3, 1) + 0.7, EncodeDate(2024, 3, 31), nID, nPrice,
                                              nUnit));
  EXPECT_EQ(nID, nLater);
  EXPECT_EQ(nPrice, 6500);
  EXPECT_EQ(nUnit, 4);
  EXPECT_TRUE(P.GetLinkedContractDetails(EncodeDate(2024, 1, 1), EncodeDate(2024, 1, 31), nPrice, nUnit));
  EXPECT_EQ(nPrice, 6000);
  // The period starts in December, before the linked tariffs cover it. Partial cover is refused,
  // and nPrice is set to 0 instead of keeping the 6000 read just before.
  EXPECT_FALSE(P.GetLinkedContractDetails(EncodeDate(2023, 12, 1), EncodeDate(2024, 1, 31), nPrice, nUnit));
  EXPECT_EQ(nPrice, 0);

  // Running since 1 January with two tariffs; the test date is in March.
  EXPECT_EQ(P.LastKnownLinkedContractCnt(), 2);
  EXPECT_EQ(P.State(), psBusy);
  EXPECT_EQ(P.StateText(), "Bezig sinds 01-01-2024");
  EXPECT_TRUE(P.IsToegewezenOfNietNodig());

  // A request sent without an allocation received.
  m_Dm->DbExecSQL("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT) VALUES (1, 315, 'x')");
  // With this row the trajectory that passed the check above counts as waiting for its allocation.
  // P is not loaded again, so IsToegewezenOfNietNodig has to look in the database at each call.
  m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_PROD (FMSG, FPROD) VALUES (1, %d)", m_nProd));
  EXPECT_FALSE(P.IsToegewezenOfNietNodig());
  // Set on the loaded record alone, not in the database: with PGB the open request no longer holds
  // the trajectory back.
  P.nIsPgb = 1;
  EXPECT_TRUE(P.IsToegewezenOfNietNodig());
  EXPECT_EQ(P.BesteEindDatum(), kOpen);
}

}  // namespace
