// A claim that may have reached VECOZO stays so until VECOZO's answer says otherwise, and
// every question about it says so; a question is asked only about a claim that still
// stands as shown, also when the other program acts while a question is open.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "claims/ClaimDetails.h"
#include "claims/ClaimFile.h"
#include "support/ClaimRowsFixture.h"
#include "claims/ManualAnswers.h"
#include "database/DbSchema.h"
#include "support/ForkedProgram.h"

namespace {

// The dialogs as scripted; OnAsk runs when question n (from 0) is asked, before its answer.
struct TActingHost : TScriptedDeclareHost {
  std::function<void(size_t)> OnAsk;
  bool AskOkCancel(TZqDlgKind Kind, const std::string& sText, bool bOkIsDefault) override {
    if (OnAsk) OnAsk(Asked.size());
    return TScriptedDeclareHost::AskOkCancel(Kind, sText, bOkIsDefault);
  }
};

class ClaimMaybeSentTest : public TClaimRowsFixture {
 protected:
  std::string NumberOf(int32_t nMsg) {
    return m_Dm->DbGetStrFmtDef("SELECT FDC_INV_NBR FROM MSG_HDR_303 WHERE FMSG = :P1", {std::to_string(nMsg)}, "");
  }
  // The stored answer of the claim and its lines, and its file's state.
  std::string ClaimRows(int32_t nMsg) {
    return m_Dm->DbGetStrFmtDef(
        "SELECT (SELECT COUNT(*) || ':' || IFNULL(MAX(FRET), '-') FROM MSG_HDR WHERE FID = :P1) || ' ' || (SELECT "
        "IFNULL(MAX(FDC_STATE), '-') || ':' || IFNULL(MAX(FDC_TOEGEKEND), '-') FROM MSG_HDR_303 WHERE FMSG = :P1) || "
        "' ' || (SELECT IFNULL(GROUP_CONCAT(IFNULL(FRET, '-')), '') FROM MSG_PROD_303_LINE WHERE FMSG = :P1) || "
        "' file:' || (SELECT IFNULL(MAX(FSTATE), '-') FROM CLAIM_FILE WHERE FMSG = :P1)",
        {std::to_string(nMsg)}, "");
  }
  // The other program while this one is inside an action: this one keeps its connection.
  int OtherProgramNow(const std::function<void()>& Body) {
    return TForkedProgram([&](TForkedProgram&) {
             (void)m_Dm.release();
             Reopen(TSqlLockingMode::slmNormal);
             Body();
           }).Wait();
  }
};

enum class TFailure { fRefused, fUnreachable };
struct TSecondDeliveryCase {
  const char* pName;
  bool bByTheOther;  // the other program sends it again; this one acts on its screen loaded before
  TFailure Failure;
};
void PrintTo(const TSecondDeliveryCase& C, std::ostream* pOut) { *pOut << C.pName; }

class ClaimSecondDeliveryTest : public ClaimMaybeSentTest,
                                public ::testing::WithParamInterface<TSecondDeliveryCase> {};

// The sender was killed after VECOZO had the claim; sent again, VECOZO refuses it or cannot
// be reached. VECOZO still has the first delivery: the claim stays "may have left" in the
// grid and the details, and its withdrawal and answer by hand ask their own questions.
TEST_P(ClaimSecondDeliveryTest, AMaybeSentClaimStaysMaybeSentWhenItsSecondDeliveryFails) {
  const TSecondDeliveryCase& C = GetParam();
  DeclareFirstKilledAt(std::nullopt);
  ASSERT_EQ(Delivered().size(), 1u);
  const int32_t nMsg = FirstClaim();
  const std::string sNumber = NumberOf(nMsg);
  TDcGridModel Grid;
  ASSERT_NE(RowOf(Grid, nMsg), nullptr);
  ASSERT_TRUE(RowOf(Grid, nMsg)->bMaybeSent);
  const TDcGridRow OldRow = *RowOf(Grid, nMsg);

  auto SendAgain = [&](TScriptedDeclareHost& H) {
    m_Sender.m_bAnswer = C.Failure != TFailure::fRefused;
    m_Sender.m_bThrow = C.Failure == TFailure::fUnreachable;
    H.Answers = {true};  // send it again, although it may be at VECOZO
    TDcGridModel G;
    const TDcActionResult R = BtDcDeclareRowClick(*m_Dm, H, RowOf(G, nMsg));
    m_Sender.m_bAnswer = true;
    m_Sender.m_bThrow = false;
    return R;
  };
  TScriptedDeclareHost Host;
  if (C.bByTheOther) {
    EXPECT_EQ(OtherProgram([&] {
                TScriptedDeclareHost H;
                SendAgain(H);
                if (H.Asked.size() != 1 || m_Sender.m_Pushes.size() != 1) ::_exit(3);
              }),
              0);
  } else {
    EXPECT_EQ(SendAgain(Host), TDcActionResult::arRowChanged);
    ASSERT_EQ(m_Sender.m_Pushes.size(), 1u);
    // Not "not received": the first delivery may be there.
    ASSERT_EQ(Host.Shown.size(), 1u);
    const std::string& sTold = Host.Shown[0].second;
    EXPECT_EQ(sTold.find("NIET door Vecozo ontvangen"), std::string::npos) << sTold;
    EXPECT_NE(sTold.find("declaratie " + sNumber + " is mislukt"), std::string::npos) << sTold;
    EXPECT_NE(sTold.find("mogelijk"), std::string::npos) << sTold;
    EXPECT_NE(sTold.find("Controleer eerst bij Vecozo"), std::string::npos) << sTold;
  }
  EXPECT_EQ(Delivered().size(), 1u);
  EXPECT_EQ(ClaimFileStateOf(*m_Dm, nMsg), CLAIM_FILE_SENDING);

  const TDcGridRow* pNow = RowOf(Grid, nMsg);
  ASSERT_NE(pNow, nullptr);
  EXPECT_TRUE(pNow->bUndelivered);
  EXPECT_TRUE(pNow->bMaybeSent);
  EXPECT_EQ(pNow->Cell(ColDcState_LKPVAL), DeclareTexts::kMaybeSentState);
  // This program's row: loaded before the other's delivery, or now.
  const TDcGridRow Row = C.bByTheOther ? OldRow : *pNow;
  TDdModel Dd;
  Dd.Open(*m_Dm, &Row);
  EXPECT_NE(Dd.m_sFooter1.find("mogelijk al verzonden"), std::string::npos) << Dd.m_sFooter1;
  ASSERT_GT(Dd.Grid().RowCount(), 0);
  EXPECT_EQ(Dd.Grid().Cell(ColDdStatus_LKPVAL, 0), std::to_string(IMG_IDX_MAYBE_SENT));

  const std::string sStored = ClaimRows(nMsg);
  Host = {};
  Host.Answers = {true, false};
  EXPECT_FALSE(BtDcManualReplyClick(*m_Dm, Host, &Row, false));
  ASSERT_EQ(Host.Asked.size(), 2u) << (Host.Shown.empty() ? "" : Host.Shown.back().second);
  EXPECT_EQ(Host.Asked[1].second, Format(ManualAnswerTexts::kMaybeSentBad, sNumber));

  Host = {};
  Host.Answers = {true, false};
  EXPECT_EQ(Dd.BtDdDeleteClick(*m_Dm, Host, [](const std::string&) { return true; }),
            TDdModel::TDeleteResult::drKept);
  ASSERT_EQ(Host.Asked.size(), 2u) << (Host.Shown.empty() ? "" : Host.Shown.back().second);
  EXPECT_EQ(Host.Asked[1].second, Format(DetailTexts::kWithdrawMaybeSent, sNumber));
  EXPECT_EQ(ClaimRows(nMsg), sStored);
  EXPECT_EQ(Delivered().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Deliveries, ClaimSecondDeliveryTest,
    ::testing::Values(TSecondDeliveryCase{"RefusedHere", false, TFailure::fRefused},
                      TSecondDeliveryCase{"UnreachableHere", false, TFailure::fUnreachable},
                      TSecondDeliveryCase{"RefusedInTheOtherProgram", true, TFailure::fRefused}),
    [](const ::testing::TestParamInfo<TSecondDeliveryCase>& I) { return std::string(I.param.pName); });

// Sent again, VECOZO confirms it, and the sender cannot store the confirmation itself (the
// client only logs that): the confirmation stands. The claim is sent, in the grid and the
// details, and its answer by hand asks no more whether VECOZO may have it.
TEST_F(ClaimMaybeSentTest, AMaybeSentClaimConfirmedOnItsSecondDeliveryIsSentThoughTheSenderStoredNothing) {
  DeclareFirstKilledAt(std::nullopt);
  const int32_t nMsg = FirstClaim();
  TDcGridModel Grid;
  ASSERT_NE(RowOf(Grid, nMsg), nullptr);
  ASSERT_TRUE(RowOf(Grid, nMsg)->bMaybeSent);
  m_Sender.m_OnAccepted = [this](const TRecordedPush& P) {
    std::ofstream(m_Journal, std::ios::app) << P.sMsgRefGlobalUUID_VanOns << "\n";
  };

  TScriptedDeclareHost Host;
  Host.Answers = {true};  // send it again, although it may be at VECOZO
  BtDcDeclareRowClick(*m_Dm, Host, RowOf(Grid, nMsg));
  ASSERT_EQ(m_Sender.m_Pushes.size(), 1u);
  EXPECT_EQ(Delivered().size(), 1u);  // the same claim twice
  EXPECT_EQ(ClaimFileStateOf(*m_Dm, nMsg), CLAIM_FILE_ACCEPTED);
  ExpectOutboxEmpty();
  const TDcGridRow* pRow = RowOf(Grid, nMsg);
  ASSERT_NE(pRow, nullptr);
  EXPECT_FALSE(pRow->bUndelivered);
  EXPECT_FALSE(pRow->bMaybeSent);
  EXPECT_NE(pRow->Cell(ColDcState_LKPVAL), DeclareTexts::kMaybeSentState);
  const TDcGridRow Row = *pRow;
  TDdModel Dd;
  Dd.Open(*m_Dm, &Row);
  EXPECT_EQ(Dd.m_sFooter1.find("mogelijk"), std::string::npos) << Dd.m_sFooter1;

  Host = {};
  Host.Answers = {true, false};
  EXPECT_TRUE(BtDcManualReplyClick(*m_Dm, Host, &Row, false));
  ASSERT_EQ(Host.Asked.size(), 1u) << (Host.Asked.empty() ? "" : Host.Asked.back().second);
  EXPECT_EQ(Host.Asked[0].second.find("mogelijk"), std::string::npos) << Host.Asked[0].second;
  ASSERT_NE(RowOf(Grid, nMsg), nullptr);
  EXPECT_EQ(RowOf(Grid, nMsg)->State, dsAllBad);
}

class ClaimMaybeSentAnswerTest : public ClaimMaybeSentTest, public ::testing::WithParamInterface<bool> {};

// An answer by hand on a claim that may be at the municipality asks about that, Cancel the
// default: rejected, its hours could be claimed twice; approved, it may never have arrived.
TEST_P(ClaimMaybeSentAnswerTest, AnAnswerByHandOnAMaybeSentClaimAsksItsOwnQuestion) {
  const bool bApprove = GetParam();
  DeclareFirstKilledAt(std::nullopt);
  const int32_t nMsg = FirstClaim();
  TDcGridModel Grid;
  ASSERT_TRUE(RowOf(Grid, nMsg)->bMaybeSent);
  const std::string sStored = ClaimRows(nMsg);

  TScriptedDeclareHost Host;
  Host.Answers = {true, false};
  EXPECT_FALSE(BtDcManualReplyClick(*m_Dm, Host, RowOf(Grid, nMsg), bApprove));
  ASSERT_EQ(Host.Asked.size(), 2u);
  const std::string& sAsked = Host.Asked[1].second;
  EXPECT_EQ(sAsked, Format(bApprove ? ManualAnswerTexts::kMaybeSentOK : ManualAnswerTexts::kMaybeSentBad,
                           NumberOf(nMsg)));
  EXPECT_NE(sAsked.find("mogelijk al door Vecozo ontvangen"), std::string::npos) << sAsked;
  EXPECT_NE(sAsked.find("Controleer eerst bij Vecozo"), std::string::npos) << sAsked;
  EXPECT_EQ(Host.Asked[1].first, dkWarning);
  EXPECT_FALSE(Host.OkIsDefault[1]);
  EXPECT_EQ(ClaimRows(nMsg), sStored);

  Host = {};
  Host.Answers = {true, true};
  EXPECT_TRUE(BtDcManualReplyClick(*m_Dm, Host, RowOf(Grid, nMsg), bApprove));
  EXPECT_EQ(RowOf(Grid, nMsg)->State, bApprove ? dsToPay : dsAllBad);
  EXPECT_EQ(ClaimFileStateOf(*m_Dm, nMsg), CLAIM_FILE_CLOSED);
  ExpectOutboxEmpty();
}

INSTANTIATE_TEST_SUITE_P(Answers, ClaimMaybeSentAnswerTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& I) { return I.param ? "Approve" : "Reject"; });

// When the municipality's answer comes in by the other program, during a withdrawal: before
// the click on a screen loaded earlier, or while a question or the password is open.
enum class TMoment { mBeforeTheClick, mDuringTheFirstQuestion, mDuringThePassword };
struct TWithdrawMomentCase {
  const char* pName;
  TMoment Moment;
  size_t nAsked;  // questions asked, the password not counted
  bool bPassword;
};
void PrintTo(const TWithdrawMomentCase& C, std::ostream* pOut) { *pOut << C.pName; }

class ClaimWithdrawMomentTest : public ClaimMaybeSentTest,
                                public ::testing::WithParamInterface<TWithdrawMomentCase> {};

// No question and no password is asked about a claim that no longer stands as shown.
TEST_P(ClaimWithdrawMomentTest, AWithdrawalAsksNothingAfterTheClaimWasAnswered) {
  const TWithdrawMomentCase& C = GetParam();
  DeclareFirstKilledAt(std::nullopt);
  const int32_t nMsg = FirstClaim();
  TDcGridModel Grid;
  TDdModel Dd;
  Dd.Open(*m_Dm, RowOf(Grid, nMsg));
  ASSERT_TRUE(Dd.Selection().bDeleteVisible);

  int nOther = -1;
  auto Answer = [&] {
    nOther = OtherProgramNow([&] { AnswerAsTheMunicipality(nMsg); });
  };
  if (C.Moment == TMoment::mBeforeTheClick)
    nOther = OtherProgram([&] { AnswerAsTheMunicipality(nMsg); });
  TActingHost Host;
  Host.Answers = {true, true};
  if (C.Moment == TMoment::mDuringTheFirstQuestion)
    Host.OnAsk = [&](size_t n) {
      if (n == 0) Answer();
    };
  bool bPassword = false;
  const auto Result = Dd.BtDdDeleteClick(*m_Dm, Host, [&](const std::string&) {
    bPassword = true;
    if (C.Moment == TMoment::mDuringThePassword) Answer();
    return true;
  });
  EXPECT_EQ(nOther, 0);
  EXPECT_EQ(Result, TDdModel::TDeleteResult::drChanged);
  EXPECT_EQ(Host.Asked.size(), C.nAsked) << Host.Asked.back().second;
  EXPECT_EQ(bPassword, C.bPassword);
  ASSERT_FALSE(Host.Shown.empty());
  EXPECT_EQ(Host.Shown.back().second, ClaimChangeTexts::kAnswered);
  EXPECT_TRUE(Stored(nMsg));
  EXPECT_EQ(RowOf(Grid, nMsg)->State, dsToPay);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ClaimWithdrawMomentTest,
    ::testing::Values(TWithdrawMomentCase{"BeforeTheClick", TMoment::mBeforeTheClick, 0, false},
                      TWithdrawMomentCase{"DuringTheFirstQuestion", TMoment::mDuringTheFirstQuestion, 1, false},
                      TWithdrawMomentCase{"DuringThePassword", TMoment::mDuringThePassword, 1, true}),
    [](const ::testing::TestParamInfo<TWithdrawMomentCase>& I) { return std::string(I.param.pName); });

struct TAnswerMomentCase {
  const char* pName;
  bool bMaybeSent;  // else VECOZO accepted it
  size_t nAnswerAt;  // the question during which the municipality's answer comes in
  size_t nAsked;
};
void PrintTo(const TAnswerMomentCase& C, std::ostream* pOut) { *pOut << C.pName; }

class ClaimAnswerMomentTest : public ClaimMaybeSentTest, public ::testing::WithParamInterface<TAnswerMomentCase> {};

// The municipality's answer, imported by the other program while this program's answer by
// hand asks its question, is kept: after OK nothing is written and the user is told.
TEST_P(ClaimAnswerMomentTest, TheMunicipalitysAnswerDuringTheQuestionIsNotOverwritten) {
  const TAnswerMomentCase& C = GetParam();
  if (C.bMaybeSent) {
    DeclareFirstKilledAt(std::nullopt);
  } else {
    Reopen(TSqlLockingMode::slmNormal);
    JournalDeliveries(nullptr);
    TScriptedDeclareHost H;
    TDcGridModel G;
    BtDcDeclareRowClick(*m_Dm, H, FirstClaimToDeclare(G));
    ASSERT_EQ(Delivered().size(), 1u);
  }
  const int32_t nMsg = FirstClaim();
  TDcGridModel Grid;
  const TDcGridRow Row = *RowOf(Grid, nMsg);
  ASSERT_EQ(Row.bMaybeSent, C.bMaybeSent);

  int nOther = -1;
  TActingHost Host;
  Host.Answers = {true, true};
  Host.OnAsk = [&](size_t n) {
    if (n == C.nAnswerAt) nOther = OtherProgramNow([&] { AnswerAsTheMunicipality(nMsg); });
  };
  const int nFileState = ClaimFileStateOf(*m_Dm, nMsg);
  EXPECT_TRUE(BtDcManualReplyClick(*m_Dm, Host, &Row, false));
  EXPECT_EQ(nOther, 0);
  EXPECT_EQ(Host.Asked.size(), C.nAsked);
  ASSERT_FALSE(Host.Shown.empty());
  EXPECT_EQ(Host.Shown.back().second, ClaimChangeTexts::kAnswered);
  // The municipality's grant, not a rejection by hand.
  EXPECT_EQ(m_Dm->DbGetStrFmtDef("SELECT GROUP_CONCAT(FRET) FROM MSG_PROD_303_LINE WHERE FMSG = :P1",
                                 {std::to_string(nMsg)}, ""),
            "0200");
  EXPECT_EQ(RowOf(Grid, nMsg)->State, dsToPay);
  EXPECT_EQ(ClaimFileStateOf(*m_Dm, nMsg), nFileState);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ClaimAnswerMomentTest,
    ::testing::Values(TAnswerMomentCase{"SentClaimDuringItsQuestion", false, 0, 1},
                      TAnswerMomentCase{"MaybeSentClaimDuringItsOwnQuestion", true, 1, 2},
                      TAnswerMomentCase{"MaybeSentClaimDuringTheFirstQuestion", true, 0, 1}),
    [](const ::testing::TestParamInfo<TAnswerMomentCase>& I) { return std::string(I.param.pName); });

enum class TAct { aWithdraw, aApprove, aReject };
const char* ActName(TAct A) { return A == TAct::aWithdraw ? "Withdraw" : A == TAct::aApprove ? "Approve" : "Reject"; }
void PrintTo(TAct A, std::ostream* pOut) { *pOut << ActName(A); }
class ClaimWithoutFileRowTest : public ClaimMaybeSentTest, public ::testing::WithParamInterface<TAct> {};

// A claim declared and sent by a program older than the record of a claim's file has no
// such record: shown as sent it stands, and it can be withdrawn and answered by hand.
TEST_P(ClaimWithoutFileRowTest, AClaimSentByAnOlderProgramCanBeWithdrawnAndAnsweredByHand) {
  JournalDeliveries(nullptr);
  TScriptedDeclareHost Host;
  TDcGridModel Grid;
  BtDcDeclareRowClick(*m_Dm, Host, FirstClaimToDeclare(Grid));
  const int32_t nMsg = FirstClaim();
  ASSERT_EQ(Delivered().size(), 1u);
  m_Dm->DbExecSQL("DELETE FROM CLAIM_FILE WHERE FMSG = :P1", {std::to_string(nMsg)});
  const TDcGridRow Row = *RowOf(Grid, nMsg);
  ASSERT_FALSE(Row.bUndelivered);
  EXPECT_EQ(ClaimChangeSince(*m_Dm, nMsg, ShownClaimFileStage(false, false)), TClaimChange::ccNone);

  Host = {};
  if (GetParam() == TAct::aWithdraw) {
    TDdModel Dd;
    Dd.Open(*m_Dm, &Row);
    Host.Answers = {true};
    EXPECT_EQ(Dd.BtDdDeleteClick(*m_Dm, Host, [](const std::string&) { return true; }),
              TDdModel::TDeleteResult::drWithdrawn);
    EXPECT_FALSE(Stored(nMsg));
  } else {
    const bool bApprove = GetParam() == TAct::aApprove;
    Host.Answers = {true};
    EXPECT_TRUE(BtDcManualReplyClick(*m_Dm, Host, &Row, bApprove));
    EXPECT_EQ(RowOf(Grid, nMsg)->State, bApprove ? dsToPay : dsAllBad);
  }
  for (const auto& [Kind, sText] : Host.Shown) EXPECT_NE(sText, ClaimChangeTexts::kMovedOn);
  EXPECT_EQ(Delivered().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Acts, ClaimWithoutFileRowTest,
                         ::testing::Values(TAct::aWithdraw, TAct::aApprove, TAct::aReject),
                         [](const ::testing::TestParamInfo<TAct>& I) { return std::string(ActName(I.param)); });

}  // namespace
