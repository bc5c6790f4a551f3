// The road of a claim against the local VECOZO stand-in: hours stored by the hours
// rule, the claims grid offers the row, declaring writes and delivers the 323, a
// 325 answer granting part of it comes in with "Berichten ophalen", the grid shows
// the answer and archiving books it as paid.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "claims/ClaimsDeclare.h"
#include "claims/ClaimsGrid.h"
#include "claims/Hours.h"
#include "components/ZQUtils.h"
#include "database/DataModule.h"
#include "claims/ClaimDetails.h"
#include "claims/ClaimFile.h"
#include "database/DbSchema.h"
#include "support/ClaimsRoadFixture.h"
#include "support/DeclareHostFake.h"
#include "support/HoursHostFake.h"

namespace fs = std::filesystem;

namespace {

class ClaimsEndToEndTest : public TClaimsRoadFixture {
 protected:
  // A trajectory in hours claimed per month, with a tariff of 50 euro and an active period from 2024.
  int32_t Trajectory(int32_t nTwsNr, const std::string& sCode, int32_t nFrom = EncodeDate(2024, 1, 1)) {
    const int32_t nProd = AddClientAndTrajectory(999990019, 0, nTwsNr, 2, sCode);
    const std::string sProd = std::to_string(nProd);
    m_Dm->DbExecSQL("UPDATE PRODUCTEN SET FTWS_INGANGSDATUM = :P1, FTWS_EINDDATUM = 2147483647, FDC_PERIODE = 1 "
                    "WHERE FID = :P2",
                    {std::to_string(nFrom), sProd});
    const int32_t nContract = m_Dm->KeyGen(4);
    m_Dm->DbExecSQL("INSERT INTO CONTRACTEN (FID, FSTAD, FFIN, FCATEGORIE, FCODE, FBEGINDATUM, FEINDDATUM, FEENHEID, "
                    "FPRIJS) VALUES (:P1, 363, 0, 2, :P2, :P3, 2147483647, 4, 5000)",
                    {std::to_string(nContract), sCode, std::to_string(nFrom)});
    m_Dm->DbExecSQL("INSERT INTO PROD_CONTRACT (FPROD, FCONTRACT, FSTART, FSTOP) VALUES (:P1, :P2, :P3, 2147483647)",
                    {sProd, std::to_string(nContract), std::to_string(nFrom)});
    m_Dm->DbExecSQL("INSERT INTO ACTIVE_PROD_PERIODS (FID, FPROD, FSTART, FSTOP) VALUES (:P1, :P2, :P3, 2147483647)",
                    {std::to_string(m_Dm->KeyGen(6)), sProd, std::to_string(nFrom)});
    return nProd;
  }
  void StoreHours(int32_t nProd, int32_t nDay, double rHours) { StoreHoursOn(nProd, EncodeDate(2024, 1, nDay), rHours); }
  void StoreHoursOn(int32_t nProd, int32_t nDate, double rHours) {
    double rOld = 0;
    std::string sError;
    EXPECT_EQ(SetUrenChk(*m_Dm, m_HoursHost, nDate, nProd, 363, 999990019, 0, 4, rHours, false, rOld, sError),
              chgAllowed)
        << sError;
  }
  TDcGridRow* RowOf(TDcGridModel& Grid, TDeclareState State) {
    for (int r = 0; r < Grid.RowCount(); ++r)
      if (Grid.Row(r).State == State) return &Grid.Row(r);
    return nullptr;
  }

  TScriptedHoursHost m_HoursHost;
  TScriptedDeclareHost m_DeclareHost;
};

TEST_F(ClaimsEndToEndTest, HoursAreClaimedDeliveredAnsweredAndArchivedAsPaid) {
  const int32_t nProd1 = Trajectory(5001, "02A01");
  const int32_t nProd2 = Trajectory(5002, "02A03");
  StoreHours(nProd1, 8, 1.5);
  StoreHours(nProd1, 9, 0.5);  // 2 hours: 10000
  StoreHours(nProd2, 10, 1);   // 1 hour: 5000

  TDcGridModel Grid;
  Grid.Load(*m_Dm, 0, {});
  ASSERT_EQ(Grid.RowCount(), 1);
  EXPECT_EQ(Grid.Row(0).State, dsToDeclare);
  EXPECT_EQ(Grid.Row(0).Cell(ColDcNew_VAL), "€ 150,00");
  ASSERT_EQ(BtDcDeclareRowClick(*m_Dm, m_DeclareHost, &Grid.Row(0)), TDcActionResult::arDeclared);
  EXPECT_TRUE(m_DeclareHost.Shown.empty());

  // Delivered with the claim action, confirmed and moved out of the Outbox.
  const auto Deliveries = m_Link->Fake.Deliveries();
  ASSERT_EQ(Deliveries.size(), 1u);
  EXPECT_EQ(Deliveries[0].sBerichtsubtype, "WMO323");
  EXPECT_EQ(Deliveries[0].sActie, "Declareren");
  EXPECT_NE(Deliveries[0].sZipEntryData.find("<wmo323:DeclaratieNummer>DC202400001</wmo323:DeclaratieNummer>"),
            std::string::npos);
  EXPECT_TRUE(FilesIn(m_Host.m_sOutbox).empty());
  EXPECT_EQ(FilesIn(m_Host.m_sOutbox + "Archive").size(), 1u);
  const std::string sMsg = Str("SELECT MAX(FMSG) FROM MSG_HDR_303");
  Grid.Load(*m_Dm, 0, {});
  ASSERT_EQ(Grid.RowCount(), 1);
  EXPECT_EQ(Grid.Row(0).Cell(ColDcState_LKPVAL), "Gedeclareerd");
  EXPECT_FALSE(Grid.Row(0).bUndelivered);

  // The municipality grants the first line and rejects the second.
  const std::string sRef1 = Str("SELECT FLINE_REF FROM MSG_PROD_303_LINE WHERE FMSG = :P1 AND FPROD = :P2",
                                {sMsg, std::to_string(nProd1)});
  const std::string sRef2 = Str("SELECT FLINE_REF FROM MSG_PROD_303_LINE WHERE FMSG = :P1 AND FPROD = :P2",
                                {sMsg, std::to_string(nProd2)});
  std::string s325 = ReadTextFile(TestDataDir() / "exchange" / "import" / "wmo325_granted_and_rejected.xml");
  for (const auto& [k, v] : std::map<std::string, std::string>{{"{IDENT}", sMsg}, {"{REF1}", sRef1}, {"{REF2}", sRef2}})
    s325.replace(s325.find(k), k.size(), v);
  TFakeMailMessage A;
  A.sConversatieId = "aaaaaaaa-bbbb-4ccc-8ddd-000000000325";
  A.sTraceerId = "99999999-8888-4777-8666-000000000325";
  A.sBerichtsubtype = "WMO325";
  A.Entries = {{"wmo325.xml", s325}};
  m_Link->Fake.AddMessage(A);
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  EXPECT_TRUE(m_Host.m_Warnings.empty());

  Grid.Load(*m_Dm, 0, {});
  TDcGridRow* pAnswered = RowOf(Grid, dsSomeOK);
  ASSERT_NE(pAnswered, nullptr);
  EXPECT_EQ(pAnswered->Cell(ColDcState_LKPVAL), "Deels OK");
  EXPECT_EQ(pAnswered->Cell(ColDcIngediend_VAL), "€ 150,00");
  EXPECT_EQ(pAnswered->Cell(ColDcToegekend_VAL), "€ 100,00");
  EXPECT_EQ(pAnswered->Cell(ColDcAfgewezen_VAL), "€ 50,00");
  // The rejected hour is offered for claiming again.
  ASSERT_NE(RowOf(Grid, dsToDeclare), nullptr);
  EXPECT_EQ(RowOf(Grid, dsToDeclare)->Cell(ColDcNew_VAL), "€ 50,00");

  EXPECT_EQ(DcActionButtonsFor(*m_Dm, pAnswered).sCaption, "Archiveren");
  ASSERT_EQ(BtDcDeclareRowClick(*m_Dm, m_DeclareHost, pAnswered), TDcActionResult::arRowChanged);
  EXPECT_EQ(Str("SELECT FDC_STATE || '|' || FDC_BETAALD FROM MSG_HDR_303 WHERE FMSG = :P1", {sMsg}), "6|10000");
  EXPECT_EQ(pAnswered->Cell(ColDcState_LKPVAL), "Afgerond");
}

// A first delivery whose answer was lost stays "may have left": never told or stored as
// not sent, and sending it again or withdrawing it asks first. One refused before it went
// out, or by VECOZO, did not arrive and may simply go again.
TEST_F(ClaimsEndToEndTest, AFirstDeliveryWhoseAnswerIsLostStaysMaybeSent) {
  const int32_t nFrom = EncodeDate(2023, 1, 1);
  int nMonth = 0;
  for (const TDeliveryEndCase& C : kDeliveryEnds) {
    SCOPED_TRACE(C.sName);
    // A trajectory and a month, so a claim row, of its own for each case.
    const int32_t nProd = Trajectory(6000 + ++nMonth, "02A01", nFrom);
    StoreHoursOn(nProd, EncodeDate(2023, nMonth, 10), 1);
    TDcGridModel Grid;
    Grid.Load(*m_Dm, 0, {});
    TDcGridRow* pRow = RowOf(Grid, dsToDeclare);
    ASSERT_NE(pRow, nullptr);
    PrepareDeliveryEnd(*m_Link, C.End);
    TScriptedDeclareHost Host;
    ASSERT_EQ(BtDcDeclareRowClick(*m_Dm, Host, pRow), TDcActionResult::arDeclared);
    const bool bMaybe = C.End == TDeliveryEnd::TimedOut ? DeliveryWasRead(*m_Link) : C.bMayHaveArrived;
    ResetDeliveryEnd(*m_Link);
    const int32_t nMsg = m_Dm->DbGetInt("SELECT MAX(FMSG) FROM MSG_HDR_303");
    const std::string sNumber = Str("SELECT FDC_INV_NBR FROM MSG_HDR_303 WHERE FMSG = :P1", {std::to_string(nMsg)});
    ASSERT_EQ(Host.Shown.size(), 1u);
    const std::string& sTold = Host.Shown[0].second;
    EXPECT_EQ(sTold.find("NIET door Vecozo ontvangen") == std::string::npos, bMaybe) << sTold;
    EXPECT_EQ(sTold.find("mogelijk al door Vecozo ontvangen") != std::string::npos, bMaybe) << sTold;
    ASSERT_FALSE(Host.Feedback.empty());
    EXPECT_EQ(Host.Feedback.back(), bMaybe ? DeclareTexts::kCreatedMaybeSent : DeclareTexts::kCreatedNotSent);
    EXPECT_EQ(ClaimFileStateOf(*m_Dm, nMsg), bMaybe ? CLAIM_FILE_SENDING : CLAIM_FILE_WRITTEN);
    Grid.Load(*m_Dm, 0, {});
    pRow = nullptr;
    for (int r = 0; r < Grid.RowCount(); ++r)
      if (Grid.Row(r).nMsgID == nMsg) pRow = &Grid.Row(r);
    ASSERT_NE(pRow, nullptr);
    EXPECT_TRUE(pRow->bUndelivered);
    EXPECT_EQ(pRow->bMaybeSent, bMaybe);
    EXPECT_EQ(pRow->Cell(ColDcState_LKPVAL),
              bMaybe ? DeclareTexts::kMaybeSentState : DeclareTexts::kUndeliveredState);

    // [Versturen]: a claim that may be at VECOZO goes again only after its question.
    // Requests are counted as they arrive: a held one of the time-out may still be answered late.
    auto Sent = [this] {
      const auto R = m_Link->Fake.Requests();
      return std::count_if(R.begin(), R.end(), [](const TFakeRequest& Q) { return Q.sOperation == "IndienenBericht"; });
    };
    const auto nDelivered = Sent();
    Host = {};
    if (bMaybe) Host.Answers = {false};
    const TDcGridRow Row = *pRow;
    BtDcDeclareRowClick(*m_Dm, Host, pRow);
    if (bMaybe) {
      ASSERT_EQ(Host.Asked.size(), 1u);
      EXPECT_EQ(Host.Asked[0].second, Format(DeclareTexts::kMaybeSentAsk, sNumber));
      EXPECT_FALSE(Host.OkIsDefault[0]);
      EXPECT_EQ(Sent(), nDelivered);
      EXPECT_EQ(ClaimFileStateOf(*m_Dm, nMsg), CLAIM_FILE_SENDING);
      // And its withdrawal asks the same, before the password.
      TDdModel Dd;
      Dd.Open(*m_Dm, &Row);
      Host = {};
      Host.Answers = {true, false};
      EXPECT_EQ(Dd.BtDdDeleteClick(*m_Dm, Host, [](const std::string&) { return true; }),
                TDdModel::TDeleteResult::drKept);
      ASSERT_EQ(Host.Asked.size(), 2u);
      EXPECT_EQ(Host.Asked[1].second, Format(DetailTexts::kWithdrawMaybeSent, sNumber));
    } else {
      // Not arrived: it simply goes again.
      EXPECT_TRUE(Host.Asked.empty());
      EXPECT_EQ(Sent(), nDelivered + 1);
      EXPECT_EQ(ClaimFileStateOf(*m_Dm, nMsg), CLAIM_FILE_ACCEPTED);
    }
  }
}

}  // namespace
