// A claim's file between two programs on one administration (normal locking), or after a
// kill: withdrawing and answering by hand never let a claim that may have left be taken
// back silently, and never let a withdrawn or answered claim leave afterwards. An action
// taken on a screen loaded before the other program acted changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "claims/ClaimDetails.h"
#include "claims/ClaimFile.h"
#include "support/ClaimRowsFixture.h"
#include "claims/ManualAnswers.h"
#include "database/DbSchema.h"
#include "platform/os/ZqOsFiles.h"
#include "support/ForkedProgram.h"

namespace fs = std::filesystem;

namespace {

class ClaimFileLifeTest : public TClaimRowsFixture {
 protected:
  int WaitingFiles() {
    int n = 0;
    for (const fs::path& P : OutboxFiles()) n += fs::is_regular_file(P) ? 1 : 0;
    return n;
  }
  std::string NumberOf(int32_t nMsg) {
    return m_Dm->DbGetStrFmtDef("SELECT FDC_INV_NBR FROM MSG_HDR_303 WHERE FMSG = :P1", {std::to_string(nMsg)}, "");
  }
  // Withdraws message nMsg from its details as the user does, OK to the usual question
  // and then the answers given; true when withdrawn.
  bool Withdraw(TScriptedDeclareHost& Host, int32_t nMsg, std::initializer_list<bool> Then) {
    TDcGridModel Grid;
    TDdModel Dd;
    Dd.Open(*m_Dm, RowOf(Grid, nMsg));
    return WithdrawShown(Host, Dd, Then) == TDdModel::TDeleteResult::drWithdrawn;
  }
  TDdModel::TDeleteResult WithdrawShown(TScriptedDeclareHost& Host, TDdModel& Dd, std::initializer_list<bool> Then) {
    Host.Answers = {true};
    Host.Answers.insert(Host.Answers.end(), Then);
    return Dd.BtDdDeleteClick(*m_Dm, Host, [](const std::string&) { return true; });
  }
  // The stored claim: its header and answer, its lines' answers and its file's state.
  std::string ClaimRows(int32_t nMsg) {
    return m_Dm->DbGetStrFmtDef(
        "SELECT (SELECT COUNT(*) || ':' || IFNULL(MAX(FRET), '-') FROM MSG_HDR WHERE FID = :P1) || ' ' || (SELECT "
        "COUNT(*) || ':' || IFNULL(MAX(FDC_STATE), '-') || ':' || IFNULL(MAX(FDC_TOEGEKEND), '-') FROM MSG_HDR_303 "
        "WHERE FMSG = :P1) || ' ' || (SELECT COUNT(*) || ':' || IFNULL(GROUP_CONCAT(IFNULL(FRET, '-')), '') FROM "
        "MSG_PROD_303_LINE WHERE FMSG = :P1) || ' file:' || (SELECT IFNULL(MAX(FSTATE), '-') FROM CLAIM_FILE WHERE "
        "FMSG = :P1)",
        {std::to_string(nMsg)}, "");
  }
  // A withdrawal as a program built before the record of the claim's file makes it: the
  // record stays.
  void WithdrawAsAnOlderProgram(int32_t nMsg) {
    for (const char* sSql :
         {"DELETE FROM MSG_HDR_303 WHERE FMSG = :P1", "DELETE FROM MSG_PROD_303_LINE WHERE FMSG = :P1",
          "DELETE FROM MSG_CLIENT WHERE FMSG = :P1", "DELETE FROM MSG_PROD WHERE FMSG = :P1",
          "UPDATE DC SET FLAST_MSG = NULL WHERE FLAST_MSG = :P1", "DELETE FROM MSG_HDR WHERE FID = :P1"})
      m_Dm->DbExecSQL(sSql, {std::to_string(nMsg)});
  }
  // A second program that presses the action on the row of message nMsg (0: the first claim
  // to declare), held at Step. It ends with 0 when it was told nothing, with 6 when it was
  // told something and nothing was delivered, with 3 otherwise.
  std::unique_ptr<TForkedProgram> PressHeldAt(int32_t nMsg, TDeclareStep Step) {
    DM = nullptr;
    m_Dm.reset();
    return std::make_unique<TForkedProgram>([this, nMsg, Step](TForkedProgram& Self) {
      Reopen(TSqlLockingMode::slmNormal);
      JournalDeliveries(nullptr);
      TScriptedDeclareHost Host;
      Host.OnStep = [&](TDeclareStep S) {
        if (S == Step) Self.Hold();
      };
      TDcGridModel Grid;
      TDcGridRow* pRow = nMsg == 0 ? FirstClaimToDeclare(Grid) : RowOf(Grid, nMsg);
      if (!pRow) ::_exit(4);
      BtDcDeclareRowClick(*m_Dm, Host, pRow);
      if (!Host.Shown.empty()) {
        std::fprintf(stderr, "the other program was told: %s\n", Host.Shown[0].second.c_str());
        ::_exit(Delivered().empty() ? 6 : 3);
      }
    });
  }
};

// The sender was killed after VECOZO had the claim, before its answer was stored.
TEST_F(ClaimFileLifeTest, AClaimAKilledSenderLeftBeingSentIsOnlyWithdrawnAfterItsOwnQuestion) {
  DeclareFirstKilledAt(std::nullopt);
  ASSERT_EQ(Delivered().size(), 1u);
  const int32_t nMsg = FirstClaim();
  const std::string sNumber = NumberOf(nMsg);

  // Cancel, the default, keeps the claim and its file.
  TScriptedDeclareHost Host;
  EXPECT_FALSE(Withdraw(Host, nMsg, {false}));
  ASSERT_EQ(Host.Asked.size(), 2u);
  EXPECT_NE(Host.Asked[1].second.find("Declaratie " + sNumber + " is mogelijk al door Vecozo ontvangen"),
            std::string::npos)
      << Host.Asked[1].second;
  // Fetching the answers proves nothing about arrival.
  EXPECT_NE(Host.Asked[1].second.find("Controleer eerst bij Vecozo"), std::string::npos) << Host.Asked[1].second;
  EXPECT_EQ(Host.Asked[1].second.find("antwoorden"), std::string::npos) << Host.Asked[1].second;
  EXPECT_FALSE(Host.OkIsDefault[1]);
  EXPECT_TRUE(Stored(nMsg));
  EXPECT_EQ(WaitingFiles(), 1);

  // OK withdraws it, file and all.
  Host.Asked.clear();
  EXPECT_TRUE(Withdraw(Host, nMsg, {true}));
  EXPECT_FALSE(Stored(nMsg));
  EXPECT_EQ(Count("CLAIM_FILE WHERE FMSG = " + std::to_string(nMsg)), 0);
  ExpectOutboxEmpty();
}

struct TWithdrawCase {
  const char* pName;
  TDeclareStep SenderHeldAt;
  bool bWithdrawn;
};

class ClaimFileWithdrawWhileWrittenTest : public ClaimFileLifeTest,
                                          public ::testing::WithParamInterface<TWithdrawCase> {};

// A claim whose file is still owed (its temporary file was lost after a stop): one program
// writes it for [Versturen] while the other withdraws it. Either the claim goes and is never
// delivered, or it stays and is delivered once.
TEST_P(ClaimFileWithdrawWhileWrittenTest, EndsWithdrawnAndNeverSentOrKeptAndSentOnce) {
  DeclareFirstKilledAt(TDeclareStep::dpCommitted);
  for (const fs::path& P : OutboxFiles())
    if (fs::is_regular_file(P)) fs::remove(P);
  const int32_t nMsg = FirstClaim();
  ASSERT_GT(nMsg, 0);
  const std::string sGuid =
      m_Dm->DbGetStrFmtDef("SELECT FUUID FROM MSG_HDR WHERE FID = :P1", {std::to_string(nMsg)}, "");

  auto Sender = PressHeldAt(nMsg, GetParam().SenderHeldAt);
  ASSERT_TRUE(Sender->WaitUntilHeld());
  Reopen(TSqlLockingMode::slmNormal);
  JournalDeliveries(nullptr);
  TScriptedDeclareHost Host;
  const bool bWithdrawn = Withdraw(Host, nMsg, {});
  EXPECT_EQ(bWithdrawn, GetParam().bWithdrawn);
  if (!bWithdrawn) {
    ASSERT_FALSE(Host.Shown.empty());
    EXPECT_EQ(Host.Shown.back().second, DeclareTexts::kInUseElsewhere);
  }
  Sender->Release();
  EXPECT_EQ(Sender->Wait(), bWithdrawn ? 6 : 0);

  EXPECT_EQ(Stored(nMsg), !bWithdrawn);
  const auto Sent = Delivered();
  EXPECT_EQ(Sent.contains(sGuid) ? Sent.at(sGuid) : 0, bWithdrawn ? 0 : 1);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM CLAIM_FILE C WHERE NOT EXISTS (SELECT 1 FROM MSG_HDR M WHERE "
                           "M.FID = C.FMSG)"),
            0);
  ExpectOutboxEmpty();
}

INSTANTIATE_TEST_SUITE_P(
    WriterPoints, ClaimFileWithdrawWhileWrittenTest,
    ::testing::Values(TWithdrawCase{"ClaimReadFileNotYetBegun", TDeclareStep::dpChecked, true},
                      TWithdrawCase{"TemporaryFileWritten", TDeclareStep::dpFileWritten, false},
                      TWithdrawCase{"FilePlaced", TDeclareStep::dpPlaced, false}),
    [](const ::testing::TestParamInfo<TWithdrawCase>& I) { return std::string(I.param.pName); });

// The declaring program holds its placed file up to its delivery: a grid load of the other
// program in between cannot take it, so the declaration is delivered and not "in use".
TEST_F(ClaimFileLifeTest, APlacedClaimStaysLockedUntilItsDeliveryWhileTheOtherLoadsTheGrid) {
  auto First = PressHeldAt(0, TDeclareStep::dpPlaced);
  ASSERT_TRUE(First->WaitUntilHeld());
  Reopen(TSqlLockingMode::slmNormal);
  TDcGridModel Grid;
  Grid.Load(*m_Dm, 0, {});
  CompleteClaimFiles(*m_Dm);
  std::string sFile;
  for (const fs::path& P : OutboxFiles())
    if (fs::is_regular_file(P)) sFile = P.string();
  ASSERT_FALSE(sFile.empty());
  EXPECT_FALSE(TZqFileLock::TryLock(sFile).Held());
  First->Release();
  EXPECT_EQ(First->Wait(), 0);
  EXPECT_EQ(Delivered(), CommittedClaims());
  ExpectOutboxEmpty();
}

// Answering by hand a claim that never left: refused while another program sends it, asked
// about (Cancel the default) while it waits in the Outbox, and, approved, never sent.
TEST_F(ClaimFileLifeTest, AClaimStillInTheOutboxIsApprovedByHandOnlyAfterItsQuestionAndThenNeverSent) {
  auto First = PressHeldAt(0, TDeclareStep::dpPlaced);
  ASSERT_TRUE(First->WaitUntilHeld());
  Reopen(TSqlLockingMode::slmNormal);
  JournalDeliveries(nullptr);
  const int32_t nSent = FirstClaim();
  TScriptedDeclareHost Host;
  TDcGridModel Grid;
  Host.Answers = {true, true};
  EXPECT_FALSE(BtDcManualReplyClick(*m_Dm, Host, RowOf(Grid, nSent), true));
  ASSERT_FALSE(Host.Shown.empty());
  EXPECT_EQ(Host.Shown.back().second, DeclareTexts::kInUseElsewhere);
  First->Release();
  EXPECT_EQ(First->Wait(), 0);
  EXPECT_EQ(Delivered().size(), 1u);

  // The next claim waits in the Outbox, delivery being off.
  m_Setting.bOn = false;
  Host = {};
  ASSERT_NE(FirstClaimToDeclare(Grid), nullptr);
  BtDcDeclareRowClick(*m_Dm, Host, FirstClaimToDeclare(Grid));
  const int32_t nWaiting = m_Dm->DbGetInt("SELECT MAX(FMSG) FROM MSG_HDR_303 WHERE FIS_INVOICE = 0");
  ASSERT_TRUE(RowOf(Grid, nWaiting)->bUndelivered);
  // The user was told to deliver the file by hand: the municipality may have it.
  Host = {};
  Host.Answers = {true, false};
  EXPECT_FALSE(BtDcManualReplyClick(*m_Dm, Host, RowOf(Grid, nWaiting), true));
  ASSERT_EQ(Host.Asked.size(), 2u);
  EXPECT_EQ(Host.Asked[1].second, Format(ManualAnswerTexts::kNotSentSoapOff, NumberOf(nWaiting), "GOED te keuren"));
  EXPECT_EQ(Host.Asked[1].second.find("niet via Vecozo ontvangen"), std::string::npos);
  m_Setting.bOn = true;

  Host = {};
  Host.Answers = {true, false};
  EXPECT_FALSE(BtDcManualReplyClick(*m_Dm, Host, RowOf(Grid, nWaiting), true));
  ASSERT_EQ(Host.Asked.size(), 2u);
  EXPECT_NE(Host.Asked[1].second.find("Declaratie " + NumberOf(nWaiting) + " is nog NIET verzonden"),
            std::string::npos)
      << Host.Asked[1].second;
  EXPECT_FALSE(Host.OkIsDefault[1]);
  EXPECT_EQ(RowOf(Grid, nWaiting)->State, dsDeclared);

  Host.Answers = {true, true};
  EXPECT_TRUE(BtDcManualReplyClick(*m_Dm, Host, RowOf(Grid, nWaiting), true));
  EXPECT_EQ(RowOf(Grid, nWaiting)->State, dsToPay);
  ExpectOutboxEmpty();
  // Kept in the program's Outbox archive, as it was when it was answered.
  const std::string sArchived = fs::path(ClaimFileOf(*m_Dm, nWaiting)).filename().string() + ".";
  int nArchived = 0;
  for (const auto& E : fs::directory_iterator(m_Dm->OutboxArchiveDir()))
    nArchived += E.path().filename().string().starts_with(sArchived) ? 1 : 0;
  EXPECT_EQ(nArchived, 1);
  // Neither [Versturen] nor a new start sends it.
  CompleteClaimFiles(*m_Dm);
  Host = {};
  DeclareAll(Host);
  EXPECT_EQ(Delivered().size(), 3u);  // the first and the two other claims
  EXPECT_EQ(Delivered().count(
                m_Dm->DbGetStrFmtDef("SELECT FUUID FROM MSG_HDR WHERE FID = :P1", {std::to_string(nWaiting)}, "")),
            0u);
}

// The other program acts on a claim after this one loaded its screen; the action then
// taken on that screen changes nothing and tells what changed.
enum class TOtherAct { oaApproveByHand, oaMunicipalityAnswer, oaDeliver, oaDeliveryStopped, oaWithdraw };
enum class TOwnAct { owWithdraw, owRejectByHand, owApproveByHand, owSend };
struct TOldViewCase {
  const char* pName;
  bool bSentBefore;  // the claim reached VECOZO before the screen was loaded
  TOtherAct Other;
  TOwnAct Own;
  const char* pTold;
};
void PrintTo(const TOldViewCase& C, std::ostream* pOut) { *pOut << C.pName; }

class ClaimOldViewTest : public ClaimFileLifeTest, public ::testing::WithParamInterface<TOldViewCase> {};

TEST_P(ClaimOldViewTest, AnActionOnAScreenLoadedBeforeTheOtherProgramActedChangesNothing) {
  const TOldViewCase& C = GetParam();
  Reopen(TSqlLockingMode::slmNormal);
  JournalDeliveries(nullptr);
  m_Setting.bOn = C.bSentBefore;
  TScriptedDeclareHost Host;
  TDcGridModel Grid;
  BtDcDeclareRowClick(*m_Dm, Host, FirstClaimToDeclare(Grid));
  m_Setting.bOn = true;
  const int32_t nMsg = FirstClaim();
  ASSERT_EQ(Delivered().size(), C.bSentBefore ? 1u : 0u);

  // This program's screens, as loaded now.
  TDcGridModel OldGrid;
  const TDcGridRow OldRow = *RowOf(OldGrid, nMsg);
  ASSERT_EQ(OldRow.bUndelivered, !C.bSentBefore);
  TDdModel OldDetails;
  OldDetails.Open(*m_Dm, &OldRow);
  ASSERT_TRUE(OldDetails.Selection().bDeleteVisible);

  EXPECT_EQ(OtherProgram([&] {
              TScriptedDeclareHost H;
              TDcGridModel G;
              switch (C.Other) {
                case TOtherAct::oaApproveByHand:
                  H.Answers = {true, true};
                  if (!BtDcManualReplyClick(*m_Dm, H, RowOf(G, nMsg), true)) ::_exit(3);
                  break;
                case TOtherAct::oaMunicipalityAnswer: AnswerAsTheMunicipality(nMsg); break;
                case TOtherAct::oaDeliver:
                  BtDcDeclareRowClick(*m_Dm, H, RowOf(G, nMsg));
                  if (Delivered().size() != 1) ::_exit(3);
                  break;
                case TOtherAct::oaDeliveryStopped:
                  // Handed to VECOZO, stopped before its answer was stored.
                  if (!MarkClaimFileSending(*m_Dm, nMsg, CLAIM_FILE_WRITTEN)) ::_exit(3);
                  break;
                case TOtherAct::oaWithdraw:
                  if (!Withdraw(H, nMsg, {})) ::_exit(3);
                  break;
              }
            }),
            0);
  const std::string sStored = ClaimRows(nMsg);
  const int nWaiting = WaitingFiles();

  Host = {};
  if (C.Own == TOwnAct::owWithdraw) {
    EXPECT_EQ(WithdrawShown(Host, OldDetails, {}), TDdModel::TDeleteResult::drChanged);
  } else if (C.Own == TOwnAct::owSend) {
    TDcGridRow Shown = OldRow;
    Host.Answers = {true};
    EXPECT_EQ(BtDcDeclareRowClick(*m_Dm, Host, &Shown), TDcActionResult::arReload);
    EXPECT_TRUE(Host.Asked.empty()) << Host.Asked.front().second;
  } else {
    // Nothing is asked about a claim that no longer stands as shown; the grid reloads.
    EXPECT_TRUE(BtDcManualReplyClick(*m_Dm, Host, &OldRow, C.Own == TOwnAct::owApproveByHand));
    EXPECT_TRUE(Host.Asked.empty()) << Host.Asked.front().second;
  }
  ASSERT_FALSE(Host.Shown.empty());
  EXPECT_EQ(Host.Shown.back().second, C.pTold);
  EXPECT_EQ(ClaimRows(nMsg), sStored);
  EXPECT_EQ(WaitingFiles(), nWaiting);
  EXPECT_EQ(Delivered().size(), C.bSentBefore || C.Other == TOtherAct::oaDeliver ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, ClaimOldViewTest,
    ::testing::Values(
        TOldViewCase{"WithdrawnAfterAnApprovalByHand", true, TOtherAct::oaApproveByHand, TOwnAct::owWithdraw,
                     ClaimChangeTexts::kAnswered},
        TOldViewCase{"WithdrawnAfterTheMunicipalitysAnswer", true, TOtherAct::oaMunicipalityAnswer,
                     TOwnAct::owWithdraw, ClaimChangeTexts::kAnswered},
        TOldViewCase{"UnsentClaimWithdrawnAfterItsDelivery", false, TOtherAct::oaDeliver, TOwnAct::owWithdraw,
                     ClaimChangeTexts::kSent},
        TOldViewCase{"UnsentClaimWithdrawnAfterAnApprovalByHand", false, TOtherAct::oaApproveByHand,
                     TOwnAct::owWithdraw, ClaimChangeTexts::kAnswered},
        TOldViewCase{"RejectedByHandAfterAnApprovalByHand", true, TOtherAct::oaApproveByHand,
                     TOwnAct::owRejectByHand, ClaimChangeTexts::kAnswered},
        TOldViewCase{"RejectedByHandAfterTheMunicipalitysAnswer", true, TOtherAct::oaMunicipalityAnswer,
                     TOwnAct::owRejectByHand, ClaimChangeTexts::kAnswered},
        TOldViewCase{"ApprovedByHandAfterItsWithdrawal", true, TOtherAct::oaWithdraw, TOwnAct::owApproveByHand,
                     ClaimChangeTexts::kWithdrawn},
        TOldViewCase{"UnsentClaimApprovedByHandAfterItsDelivery", false, TOtherAct::oaDeliver,
                     TOwnAct::owApproveByHand, ClaimChangeTexts::kSent},
        TOldViewCase{"UnsentClaimSentAfterAStoppedDelivery", false, TOtherAct::oaDeliveryStopped, TOwnAct::owSend,
                     ClaimChangeTexts::kSent}),
    [](const ::testing::TestParamInfo<TOldViewCase>& I) { return std::string(I.param.pName); });

// The other program stores VECOZO's acceptance (its delivery check needs no file) while this
// one asks whether a maybe-sent claim is to be withdrawn: nobody holds the file, the claim
// moved on, and the user reads that it was sent, not that it is in use.
TEST_F(ClaimFileLifeTest, AClaimAcceptedWhileItsWithdrawalIsAskedAboutStaysAndIsToldAsSent) {
  DeclareFirstKilledAt(std::nullopt);
  const int32_t nMsg = FirstClaim();
  TDcGridModel Grid;
  TDdModel Dd;
  Dd.Open(*m_Dm, RowOf(Grid, nMsg));
  struct TActingHost : TScriptedDeclareHost {
    std::function<void()> OnSecondQuestion;
    bool AskOkCancel(TZqDlgKind Kind, const std::string& sText, bool bOkIsDefault) override {
      if (Asked.size() == 1 && OnSecondQuestion) OnSecondQuestion();
      return TScriptedDeclareHost::AskOkCancel(Kind, sText, bOkIsDefault);
    }
  } Host;
  int nOther = -1;
  Host.OnSecondQuestion = [&] {
    // This program keeps its connection; the other opens its own.
    nOther = TForkedProgram([&](TForkedProgram&) {
               (void)m_Dm.release();
               Reopen(TSqlLockingMode::slmNormal);
               m_Dm->MessageAccepted(323, std::to_string(nMsg));
             }).Wait();
  };
  EXPECT_EQ(WithdrawShown(Host, Dd, {true}), TDdModel::TDeleteResult::drChanged);
  EXPECT_EQ(nOther, 0);
  ASSERT_EQ(Host.Asked.size(), 2u);
  EXPECT_EQ(Host.Shown.back().second, ClaimChangeTexts::kSent);
  EXPECT_TRUE(Stored(nMsg));
  EXPECT_EQ(ClaimFileStateOf(*m_Dm, nMsg), CLAIM_FILE_ACCEPTED);
}

// With sending off the file waits for the user to deliver it by hand, and it may be at VECOZO already.
TEST_F(ClaimFileLifeTest, SendingAMaybeSentClaimWithSendingOffAdvisesCheckingAtVecozoFirst) {
  DeclareFirstKilledAt(std::nullopt);
  const int32_t nMsg = FirstClaim();
  m_Setting.bOn = false;
  TScriptedDeclareHost Host;
  TDcGridModel Grid;
  TDcGridRow* pRow = RowOf(Grid, nMsg);
  ASSERT_TRUE(pRow->bMaybeSent);
  BtDcDeclareRowClick(*m_Dm, Host, pRow);
  ASSERT_EQ(Host.Shown.size(), 1u);
  EXPECT_EQ(Host.Shown[0].second, Format(DeclareTexts::kMaybeSentSoapOff, NumberOf(nMsg)));
  EXPECT_NE(Host.Shown[0].second.find("Controleer eerst bij Vecozo"), std::string::npos);
  EXPECT_EQ(Delivered().size(), 1u);
}

struct TOlderWithdrawalCase {
  const char* pName;
  bool bResend;  // [Versturen] of a claim whose file is still owed, else its declaration
  TDeclareStep HeldAt;
};
void PrintTo(const TOlderWithdrawalCase& C, std::ostream* pOut) { *pOut << C.pName; }

class ClaimOlderWithdrawalTest : public ClaimFileLifeTest,
                                 public ::testing::WithParamInterface<TOlderWithdrawalCase> {};

// A program older than the record of the claim's file withdraws a claim while this one
// writes its file: the record it leaves behind sends nothing, and no file stays behind.
TEST_P(ClaimOlderWithdrawalTest, AClaimWhoseRowsGoWhileItsFileIsWrittenIsNotDelivered) {
  int32_t nMsg = 0;
  if (GetParam().bResend) {
    DeclareFirstKilledAt(TDeclareStep::dpCommitted);
    for (const fs::path& P : OutboxFiles())
      if (fs::is_regular_file(P)) fs::remove(P);
    nMsg = FirstClaim();
  }
  auto Writer = PressHeldAt(nMsg, GetParam().HeldAt);
  ASSERT_TRUE(Writer->WaitUntilHeld());
  Reopen(TSqlLockingMode::slmNormal);
  JournalDeliveries(nullptr);
  nMsg = FirstClaim();
  ASSERT_GT(nMsg, 0);
  WithdrawAsAnOlderProgram(nMsg);
  Writer->Release();
  EXPECT_EQ(Writer->Wait(), 6);  // told, nothing delivered
  EXPECT_TRUE(Delivered().empty());
  ExpectOutboxEmpty();
}

INSTANTIATE_TEST_SUITE_P(
    WriterPoints, ClaimOlderWithdrawalTest,
    ::testing::Values(TOlderWithdrawalCase{"DeclaredAndCommitted", false, TDeclareStep::dpCommitted},
                      TOlderWithdrawalCase{"DeclaredAndRenamed", false, TDeclareStep::dpRenamed},
                      TOlderWithdrawalCase{"ResentAndWritten", true, TDeclareStep::dpFileWritten}),
    [](const ::testing::TestParamInfo<TOlderWithdrawalCase>& I) { return std::string(I.param.pName); });

}  // namespace
