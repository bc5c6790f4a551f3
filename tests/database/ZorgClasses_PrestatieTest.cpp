/*
 * Tests how the lines of a claim row are built from registered hours, tariffs, active periods and
 * earlier claims. Each scenario fills the database through a setup method of ClaimLinesTest, loads
 * a TPrestatieList for the claim row m_nDc and compares its lines, in order, and the new amount
 * with the table. Claimed lines are expected before new ones, and a new line holds the difference
 * between registered and claimed hours, negative when something has to be credited. The detail
 * tests at the end share that fixture and look at single fields, refusals and totals.
 */
#include "database/ZorgClasses_Prestatie.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "components/ZqFormat.h"
#include "database/DataModule_Units.h"
#include "support/CareFixture.h"

namespace {

// Passed to GetNew_ct_Def as its fallback: getting it back means that no amount could be
// calculated.
constexpr int32_t kDefault = -99;

// The claimed total for rHours at the fixture's tariff of 60 euro per hour.
int32_t TotalFor(double rHours) {
  int32_t nEh = 0, nTar = 0, nVol = 0, nTot = 0;
  // The helper writes through its reference arguments and just the total is used. Expected amounts
  // come from the library's own calculation, so the scenarios test which hours are priced
  // together, not the price calculation itself.
  CalcDcEenheidVolTarief(false, false, 4, 4, 6000, nEh, rHours, nTar, nVol, nTot);
  return nTot;
}

struct TExpLine {
  bool bClaimed;
  double rVolActual;
  TPrestatieStatus Status;
  bool bNeedsDeclareOrCredit;
};

// Declared ahead because TScenario points at member functions of the class, while the class takes
// TScenario as its parameter type.
class ClaimLinesTest;
struct TScenario {
  const char* sName;
  void (ClaimLinesTest::*Setup)();
  std::vector<TExpLine> Lines;
  int64_t nNew_ct;
  bool bInclTechnischeFouten = false;
  int nCredited = -1;  // the earlier debits the claim credits; -1: not checked
};

// GoogleTest finds this by argument-dependent lookup and prints the scenario's name instead of the
// raw bytes of the struct.
void PrintTo(const TScenario& S, std::ostream* pOut) { *pOut << S.sName; }

class ClaimLinesTest : public TCareFixture, public testing::WithParamInterface<TScenario> {
 public:
  void SetUp() override {
    TCareFixture::SetUp();
    BuildHoursScenario();
  }
  // The cast drops fractions, so pass whole hours. For a negative volume the caller has to set
  // nDcVol and nTotal itself, as GrantedCreditPair does.
  TLineSpec Granted(double rHours) {
    TLineSpec L;
    L.rVol = rHours;
    L.nDcVol = static_cast<int32_t>(rHours);
    L.nTotal = TotalFor(rHours);
    L.sRet = "0000";
    L.bIsOK = true;
    return L;
  }
  // The default code gives an ordinary rejection; 0001 is passed for the technical one, which
  // loading can leave out.
  TLineSpec Rejected(double rHours, const char* sRet = "8001") {
    TLineSpec L = Granted(rHours);
    L.sRet = sRet;
    L.bIsOK = false;
    return L;
  }

  void HoursOnly() {
    // AddHours takes hours per day and a number of days, counted from the first day of the claim
    // period unless a start is given: 1 x 10 and 0.5 x 10 become the lines of 10 and 5 hours.
    AddHours(m_nProd, m_nDc, 1, 10);
    // A second trajectory of the same client on the same claim row.
    const int32_t nProd2 = AddTrajectory({.sCode = "02A02"});
    LinkTariff(nProd2, AddTariff(4, 6000, 0, 2147483647, 2, "02A02"));
    AddActivePeriod(nProd2);
    AddHours(nProd2, m_nDc, 0.5, 10);
  }
  // More hours than granted: the debit stands and just the extra 2 are claimed, so the new amount
  // is TotalFor(2).
  void Granted10Now12() {
    AddClaimLine(AddClaimMsg(m_nDc, false), Granted(10));
    AddHours(m_nProd, m_nDc, 1, 12);
  }
  // Fewer hours than granted: the line shows -2, but the amount credits the whole debit and claims
  // 8 hours anew, -TotalFor(10) + TotalFor(8).
  void Granted10Now8() {
    AddClaimLine(AddClaimMsg(m_nDc, false), Granted(10));
    AddHours(m_nProd, m_nDc, 1, 8);
  }
  void Granted10Now0() { AddClaimLine(AddClaimMsg(m_nDc, false), Granted(10)); }
  // Only a credit is left to send: it takes the claimed line's own price, no linked tariff.
  void Granted10Now0TariffUnlinked() {
    Granted10Now0();
    m_Dm->DbExecSQL("DELETE FROM PROD_CONTRACT");
  }
  // The same with a day still registered at nothing: the credit then comes from the hours.
  void Granted10NowNothingRegisteredTariffUnlinked() {
    Granted10Now0TariffUnlinked();
    AddHours(m_nProd, m_nDc, 0, 1);
  }
  // A rejected claim no longer counts: its line drops to 0 hours and needs no credit, and the 10
  // hours are offered again.
  void RejectedClaimSameHours() {
    AddClaimLine(AddClaimMsg(m_nDc, false), Rejected(10));
    AddHours(m_nProd, m_nDc, 1, 10);
  }
  // Unlike a rejected claim, a rejected invoice keeps its 10 hours and needs a credit, hence the
  // new line of -10.
  void RejectedInvoiceNoHours() { AddClaimLine(AddClaimMsg(m_nDc, true), Rejected(10)); }
  void GrantedCreditPair() {
    const int32_t nDebit = AddClaimLine(AddClaimMsg(m_nDc, false), Granted(10));
    TLineSpec Credit = Granted(-10);
    // A credit has a negative rVol but a positive volume and total, so what Granted(-10) filled in
    // is replaced. nPrevRef ties it to the debit; together they cancel out and all 10 hours are
    // due again.
    Credit.nDcVol = 10;
    Credit.nTotal = TotalFor(10);
    Credit.nPrevRef = nDebit;
    AddClaimLine(AddClaimMsg(m_nDc, false), Credit);
    AddHours(m_nProd, m_nDc, 1, 10);
  }
  void TwoActivePeriodsSameStart() {
    // Both periods cover the first ten days. The expected single line of 15 hours shows that those
    // days are not counted twice.
    AddActivePeriod(m_nProd, m_nDcFirst, m_nDcFirst + 9);
    AddHours(m_nProd, m_nDc, 1, 15);
  }
  // The claimed line names a shorter period with the same start; the hours now fall in the
  // longer one, unchanged: nothing is offered again.
  void ClaimedOnAShorterPeriodSameStart() {
    TLineSpec L = Granted(10);
    L.nActPeriod = AddActivePeriod(m_nProd, m_nDcFirst, m_nDcFirst + 9);
    AddClaimLine(AddClaimMsg(m_nDc, false), L);
    AddHours(m_nProd, m_nDc, 1, 10);
  }
  void RemainderAtMostOneHundredth() {
    AddClaimLine(AddClaimMsg(m_nDc, false), Granted(10));
    AddHours(m_nProd, m_nDc, 1, 10);
    // 10.01 hours registered against 10 granted leaves 0.01, too little for a new line.
    AddHours(m_nProd, m_nDc, 0.01, 1, m_nDcFirst + 20);
  }
  void MissingTariff() {
    // The line of 10 hours still appears without a tariff link; its amount falls back to kDefault.
    m_Dm->DbExecSQL("DELETE FROM PROD_CONTRACT");
    AddHours(m_nProd, m_nDc, 1, 10);
  }
  void TechnicalRejection() {
    // Two scenarios use this setup. With bInclTechnischeFouten off the rejected line is hidden,
    // with it on it appears with 0 hours; the 10 hours are due either way.
    AddClaimLine(AddClaimMsg(m_nDc, false), Rejected(10, "0001"));
    AddHours(m_nProd, m_nDc, 1, 10);
  }
  // Each line fits 32 bits, the row's sum of 24 million euro does not.
  void RowAboveTwoBillionCents() {
    // At 1200000 cents an hour, 100 hours on each of 10 days cost 1200000000 cents per line. Two
    // such lines make 2400000000, above the 2147483647 that a signed 32-bit integer can hold.
    m_Dm->DbExecSQL(FormatUS("UPDATE CONTRACTEN SET FPRIJS = 1200000 WHERE FID = %d", m_nContract));
    AddHours(m_nProd, m_nDc, 100, 10);
    const int32_t nProd2 = AddTrajectory({.sCode = "02A02"});
    LinkTariff(nProd2, AddTariff(4, 1200000, 0, 2147483647, 2, "02A02"));
    AddActivePeriod(nProd2);
    AddHours(nProd2, m_nDc, 100, 10);
  }
  // The claim row's month in two active periods, the second from the 15th.
  int32_t SplitOnThe15th() {
    // FSTOP is the last day included: the first period ends on the 14th and the second begins the
    // day after, leaving no gap. The ID of the new period is returned for claim lines that have to
    // name it.
    m_Dm->DbExecSQL(FormatUS("UPDATE ACTIVE_PROD_PERIODS SET FSTOP = %d WHERE FID = %d", m_nDcFirst + 13, m_nActPeriod));
    return AddActivePeriod(m_nProd, m_nDcFirst + 14);
  }
  void TwoPeriodsOneTariff() {
    SplitOnThe15th();
    // Fourteen days give 17.5 hours and the other six 7.5. The expectation is one line priced on
    // the 25 together, not two amounts.
    AddHours(m_nProd, m_nDc, 1.25, 20);
  }
  void TwoPeriodsTwoTariffs() {
    SplitOnThe15th();
    // The tariff changes on the 15th, so the one line of 20 hours has no single price and the
    // amount is kDefault.
    LinkTariff(m_nProd, AddTariff(4, 7000), m_nDcFirst + 14);
    AddHours(m_nProd, m_nDc, 1, 20);
  }
  void OneDaySliceOnTheFirst() {
    m_Dm->DbExecSQL(FormatUS("UPDATE ACTIVE_PROD_PERIODS SET FSTART = %d, FSTOP = %d WHERE FID = %d",
                             EncodeDate(2023, 12, 1), m_nDcFirst, m_nActPeriod));
    // The first period touches the claim period on its first day alone. That day's hour and the
    // nine from this second period still form one line of 10.
    AddActivePeriod(m_nProd, m_nDcFirst + 1);
    AddHours(m_nProd, m_nDc, 1, 10);
  }
  void OneDaySliceOnTheLast() {
    m_Dm->DbExecSQL(FormatUS("UPDATE ACTIVE_PROD_PERIODS SET FSTOP = %d WHERE FID = %d", m_nDcLast - 1, m_nActPeriod));
    AddActivePeriod(m_nProd, m_nDcLast, m_nDcLast);
    // Ten days up to the last day: nine fall in the first period and one in the single-day period.
    AddHours(m_nProd, m_nDc, 1, 10, m_nDcLast - 9);
  }
  // Claimed as one line, the hours unchanged: nothing is offered again.
  void TwoPeriodsClaimedAsOneDebit() {
    SplitOnThe15th();
    AddClaimLine(AddClaimMsg(m_nDc, false), Granted(20));
    AddHours(m_nProd, m_nDc, 1, 20);
  }
  // Claimed as two debits (one per period) and granted; an hour more: both are credited.
  void TwoPeriodsClaimedAsTwoDebitsNowMore() {
    const int32_t nSecond = SplitOnThe15th();
    const int32_t nMsg = AddClaimMsg(m_nDc, false);
    // Days 1 to 14 and 15 to 20 were claimed as 14 and 6 hours. With 21 registered one hour is
    // left, yet the amount takes back both debits and claims all 21 in one, which is why nCredited
    // is 2.
    AddClaimLine(nMsg, Granted(14));
    TLineSpec L = Granted(6);
    L.nActPeriod = nSecond;
    AddClaimLine(nMsg, L);
    AddHours(m_nProd, m_nDc, 1, 21);
  }
  void HoursOutsideActivePeriod() {
    m_Dm->DbExecSQL(FormatUS("UPDATE ACTIVE_PROD_PERIODS SET FSTART = %d WHERE FID = %d", m_nDcFirst + 5, m_nActPeriod));
    // The hours start on day 1 and the period on day 6, so 5 of the 10 fall inside.
    AddHours(m_nProd, m_nDc, 1, 10);
  }
};

TEST_P(ClaimLinesTest, Scenario) {
  const TScenario& S = GetParam();
  (this->*S.Setup)();
  TPrestatieList List(false);
  List.LoadFromDB(m_nDc, S.bInclTechnischeFouten, false);
  EXPECT_EQ(List.DcID(), m_nDc);
  // A wrong count ends the test here, because the loop uses the same index for both lists.
  ASSERT_EQ(List.Count(), static_cast<int32_t>(S.Lines.size()));
  bool bAnyNeed = false;
  for (int32_t i = 0; i < List.Count(); ++i) {
    SCOPED_TRACE(testing::Message() << "line " << i);
    const TPrestatie& P = List.Item(i);
    const TExpLine& E = S.Lines[static_cast<size_t>(i)];
    EXPECT_EQ(P.Msg > 0, E.bClaimed);
    EXPECT_NEAR(P.RVolActual, E.rVolActual, 1e-9);
    EXPECT_EQ(P.Status(), E.Status);
    EXPECT_EQ(P.NeedsDeclareOrCredit(), E.bNeedsDeclareOrCredit);
    EXPECT_EQ(P.ClientNameDisplay, "Jan de Vries");
    EXPECT_EQ(P.RVolEenheid, 4);
    bAnyNeed = bAnyNeed || E.bNeedsDeclareOrCredit;
  }
  EXPECT_EQ(List.AtLeastOnePrestatieNeedsDeclareOrCredit(), bAnyNeed);
  // Starts filled to show that GetNew_ct_Def clears it. It is empty even where kDefault is
  // expected, as in MissingTariff, so an empty reason does not prove that there is an amount.
  std::string sBad = "x";
  EXPECT_EQ(List.GetNew_ct_Def(sBad, kDefault), S.nNew_ct);
  EXPECT_EQ(sBad, "");
  if (S.nCredited >= 0) {
    size_t nCredited = 0;
    for (int32_t i = 0; i < List.Count(); ++i) nCredited += List.FindPrevDebetsForNewHours(List.Item(i)).size();
    EXPECT_EQ(nCredited, static_cast<size_t>(S.nCredited));
  }
  List.LogContent("after " + std::string(S.sName));
}

const TExpLine kNew10{false, 10, psNewUndeclared, true};
const TExpLine kGranted10{true, 10, psToegekend, false};

// The function at the end turns sName into the test name, so each name has to be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ClaimLinesTest,
    testing::Values(
        TScenario{"HoursOnly", &ClaimLinesTest::HoursOnly,
                  {kNew10, {false, 5, psNewUndeclared, true}}, TotalFor(10) + TotalFor(5)},
        TScenario{"Granted10Now12", &ClaimLinesTest::Granted10Now12,
                  {kGranted10, {false, 2, psNewUndeclared, true}}, TotalFor(2)},
        TScenario{"Granted10Now8", &ClaimLinesTest::Granted10Now8,
                  {kGranted10, {false, -2, psNewUndeclared, true}}, -TotalFor(10) + TotalFor(8)},
        TScenario{"Granted10Now0", &ClaimLinesTest::Granted10Now0,
                  {kGranted10, {false, -10, psNewUndeclared, true}}, -TotalFor(10)},
        TScenario{"Granted10Now0TariffUnlinked", &ClaimLinesTest::Granted10Now0TariffUnlinked,
                  {kGranted10, {false, -10, psNewUndeclared, true}}, -TotalFor(10)},
        TScenario{"Granted10NowNothingRegisteredTariffUnlinked",
                  &ClaimLinesTest::Granted10NowNothingRegisteredTariffUnlinked,
                  {kGranted10, {false, -10, psNewUndeclared, true}}, -TotalFor(10)},
        TScenario{"RejectedClaimSameHours", &ClaimLinesTest::RejectedClaimSameHours,
                  {{true, 0, psAfgewezen, false}, kNew10}, TotalFor(10)},
        TScenario{"RejectedInvoiceNoHours", &ClaimLinesTest::RejectedInvoiceNoHours,
                  {{true, 10, psAfgewezen, true}, {false, -10, psNewUndeclared, true}}, -TotalFor(10)},
        TScenario{"GrantedCreditPair", &ClaimLinesTest::GrantedCreditPair,
                  {{true, 0, psToegekend, false}, {true, 0, psCredit, false}, kNew10}, TotalFor(10)},
        TScenario{"TwoActivePeriodsSameStart", &ClaimLinesTest::TwoActivePeriodsSameStart,
                  {{false, 15, psNewUndeclared, true}}, TotalFor(15)},
        TScenario{"ClaimedOnAShorterPeriodSameStart", &ClaimLinesTest::ClaimedOnAShorterPeriodSameStart,
                  {kGranted10}, 0},
        TScenario{"RemainderAtMostOneHundredth", &ClaimLinesTest::RemainderAtMostOneHundredth, {kGranted10}, 0},
        TScenario{"MissingTariff", &ClaimLinesTest::MissingTariff, {kNew10}, kDefault},
        TScenario{"TechnicalRejectionHidden", &ClaimLinesTest::TechnicalRejection, {kNew10}, TotalFor(10)},
        TScenario{"TechnicalRejectionShown", &ClaimLinesTest::TechnicalRejection,
                  {{true, 0, psAfgewezen, false}, kNew10}, TotalFor(10), true},
        TScenario{"HoursOutsideActivePeriod", &ClaimLinesTest::HoursOutsideActivePeriod,
                  {{false, 5, psNewUndeclared, true}}, TotalFor(5)},
        // One month in two active periods is one line per allocation, product and period.
        TScenario{"TwoPeriodsOneTariff", &ClaimLinesTest::TwoPeriodsOneTariff,
                  {{false, 25, psNewUndeclared, true}}, TotalFor(25)},
        TScenario{"TwoPeriodsTwoTariffs", &ClaimLinesTest::TwoPeriodsTwoTariffs,
                  {{false, 20, psNewUndeclared, true}}, kDefault},
        TScenario{"OneDaySliceOnTheFirst", &ClaimLinesTest::OneDaySliceOnTheFirst, {kNew10}, TotalFor(10)},
        TScenario{"OneDaySliceOnTheLast", &ClaimLinesTest::OneDaySliceOnTheLast, {kNew10}, TotalFor(10)},
        TScenario{"TwoPeriodsClaimedAsOneDebit", &ClaimLinesTest::TwoPeriodsClaimedAsOneDebit,
                  {{true, 20, psToegekend, false}}, 0},
        TScenario{"TwoPeriodsClaimedAsTwoDebitsNowMore", &ClaimLinesTest::TwoPeriodsClaimedAsTwoDebitsNowMore,
                  {{true, 14, psToegekend, false}, {true, 6, psToegekend, false}, {false, 1, psNewUndeclared, true}},
                  -TotalFor(14) - TotalFor(6) + TotalFor(21), false, 2},
        TScenario{"RowAboveTwoBillionCents", &ClaimLinesTest::RowAboveTwoBillionCents,
                  {{false, 1000, psNewUndeclared, true}, {false, 1000, psNewUndeclared, true}}, 2400000000LL}),
    [](const testing::TestParamInfo<TScenario>& I) { return std::string(I.param.sName); });

// These tests do not call GetParam, which needs a scenario, so they can run as plain TEST_F cases
// on the same setup and line helpers.
class ClaimLinesDetailTest : public ClaimLinesTest {};

TEST_F(ClaimLinesDetailTest, NewLineFields) {
  // Four days of 1.5 hours from the third day on. The line is still expected to start on the first
  // day of the claim period: its dates do not follow the registered days.
  AddHours(m_nProd, m_nDc, 1.5, 4, m_nDcFirst + 2);
  // The allocation ends inside the claim period: the line stops there.
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FTWS_EINDDATUM = %d WHERE FID = %d", m_nDcFirst + 20, m_nProd));
  TPrestatieList List(false);
  List.LoadFromDB(m_nDc, false, false);
  ASSERT_EQ(List.Count(), 1);
  const TPrestatie& P = List.Item(0);
  EXPECT_EQ(P.Ref, 0);
  EXPECT_EQ(P.Prod, m_nProd);
  EXPECT_EQ(P.ActProdPeriod, m_nActPeriod);
  EXPECT_EQ(P.ActProdStartDate, EncodeDate(2024, 1, 1));
  EXPECT_EQ(P.DcEenheid, 4);
  EXPECT_EQ(P.DcTarief_ct, 6000);
  EXPECT_EQ(P.StartDate, m_nDcFirst);
  EXPECT_EQ(P.StopDate, m_nDcFirst + 20);
  EXPECT_EQ(P.CatAndCode, FormatCategorieAndCode(0, 2, "02A01", false, false));
  EXPECT_EQ(P.ClientNameSort, "Vries, Jan de");
  EXPECT_TRUE(P.AlwaysAllowChg);
  EXPECT_EQ(P.IsOK, tsUnknown);
  EXPECT_EQ(P.Tag, 0);
  EXPECT_THROW(List.Item(1), EZqError);
  EXPECT_THROW(List.Item(-1), EZqError);
  EXPECT_EQ(List.GetByRef(0), &List.Item(0));
  // 6 hours with a fraction: claimed in minutes.
  std::string sBad;
  int32_t nEh = 0, nTar = 0, nVol = 0, nTot = 0;
  CalcDcEenheidVolTarief(false, false, 4, 4, 6000, nEh, 6.0, nTar, nVol, nTot);
  EXPECT_EQ(List.GetNew_ct_Def(sBad, kDefault), nTot);
  // The debtor may want every hour claimed in minutes; the list is reloaded with that wish.
  List.LoadFromDB(m_nDc, false, true);
  // The second argument is the same wish as the third of LoadFromDB, so both have to be set alike
  // for the totals to match.
  CalcDcEenheidVolTarief(false, true, 4, 4, 6000, nEh, 6.0, nTar, nVol, nTot);
  EXPECT_EQ(List.GetNew_ct_Def(sBad, kDefault), nTot);
}

TEST_F(ClaimLinesDetailTest, UnusableTariffGivesDefaultAndReason) {
  AddHours(m_nProd, m_nDc, 1, 10);
  // A linked tariff with price 0 gives the default plus a reason, unlike MissingTariff, where no
  // tariff is linked and the reason stays empty.
  m_Dm->DbExecSQL(FormatUS("UPDATE CONTRACTEN SET FPRIJS = 0 WHERE FID = %d", m_nContract));
  TPrestatieList List(false);
  List.LoadFromDB(m_nDc, false, false);
  std::string sBad;
  EXPECT_EQ(List.GetNew_ct_Def(sBad, kDefault), kDefault);
  EXPECT_EQ(sBad, FormatUS("Gekoppeld tarief heeft geen tarief-waarde! (GetNew_ct Prd=%d Start=%d Stop=%d)!", m_nProd,
                           m_nDcFirst, m_nDcLast));
  // Comparing lines needs their tariff, so here the unusable price surfaces as an exception and
  // not as a fallback.
  EXPECT_THROW(List.HasPrestatieWithExactSameDebetCreditVolAndTarif(), EZqError);

  m_Dm->DbExecSQL(FormatUS("UPDATE CONTRACTEN SET FPRIJS = 6000, FEENHEID = 14 WHERE FID = %d", m_nContract));
  List.LoadFromDB(m_nDc, false, false);
  EXPECT_EQ(List.GetNew_ct_Def(sBad, kDefault), kDefault);
  EXPECT_FALSE(sBad.empty());
}

TEST_F(ClaimLinesDetailTest, RejectedInvoiceRepeatedByNewDebit) {
  // The rejected invoice has to be credited for 10 hours while the registered hours are claimed
  // for the same 10 at the same tariff. That is the pair the last check expects to be reported.
  AddClaimLine(AddClaimMsg(m_nDc, true), Rejected(10));
  AddHours(m_nProd, m_nDc, 1, 10);
  TPrestatieList List(false);
  List.LoadFromDB(m_nDc, false, false);
  ASSERT_EQ(List.Count(), 2);
  EXPECT_TRUE(List.Item(0).NeedsCredit());
  EXPECT_TRUE(List.Item(1).NeedsDeclare());
  EXPECT_TRUE(List.HasPrestatieWithExactSameDebetCreditVolAndTarif());
}

TEST_F(ClaimLinesDetailTest, TotalsPerMessage) {
  // In the totals below a filter of -1 sums over all messages and a message ID over that one; 0 is
  // refused with an exception.
  const int32_t nMsg1 = AddClaimMsg(m_nDc, false);
  AddClaimLine(nMsg1, Granted(10));
  const int32_t nProd2 = AddTrajectory({.sCode = "02A02"});
  const int32_t nAP2 = AddActivePeriod(nProd2);
  TLineSpec Bad = Rejected(4);
  Bad.nProd = nProd2;
  Bad.nActPeriod = nAP2;
  AddClaimLine(nMsg1, Bad);
  const int32_t nMsg2 = AddClaimMsg(m_nDc, false);
  TLineSpec Open = Granted(3);
  // No return code means not answered yet. Although bIsOK is false, the amount counts neither as
  // rejected nor as granted.
  Open.sRet.reset();
  Open.bIsOK = false;
  Open.nActPeriod = AddActivePeriod(m_nProd, m_nDcFirst + 3);
  AddClaimLine(nMsg2, Open);
  TPrestatieList List(false);
  List.LoadFromDB(m_nDc, false, false);
  EXPECT_EQ(List.GetIngediend_ct(-1), TotalFor(10) + TotalFor(4) + TotalFor(3));
  EXPECT_EQ(List.GetIngediend_ct(nMsg1), TotalFor(10) + TotalFor(4));
  EXPECT_EQ(List.GetAfgewezen_ct(-1), TotalFor(4));
  EXPECT_EQ(List.GetToegekend_ct(nMsg2), 0);
  EXPECT_EQ(List.GetToegekend_ct(-1), TotalFor(10));
  // Written as try and catch because the message text is checked too; ADD_FAILURE covers the case
  // that nothing is thrown.
  try {
    List.GetAfgewezen_ct(0);
    ADD_FAILURE() << "no assertion";
  } catch (const EZqError& E) {
    EXPECT_STREQ(E.what(), "GetAfgewezen_ct MsgFilter=0 NOT allowed!");
  }
  EXPECT_THROW(List.GetIngediend_ct(0), EZqError);
  EXPECT_THROW(List.GetToegekend_ct(0), EZqError);
  // The unanswered line stays as claimed; no line needs a credit for it.
  const TPrestatie* pOpen = nullptr;
  for (int32_t i = 0; i < List.Count(); ++i)
    if (List.Item(i).Msg == nMsg2) pOpen = &List.Item(i);
  ASSERT_NE(pOpen, nullptr);
  EXPECT_EQ(pOpen->Status(), psJustDeclared);
  EXPECT_EQ(pOpen->IsInvoice, tsUnknown);
}

}  // namespace
