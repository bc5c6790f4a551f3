// A claim's file between two programs on one administration (normal locking), or after a
// kill: withdrawing and answering by hand never let a claim that may have left be taken
// back silently, and never let a withdrawn or answered claim leave afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "claims/ClaimDetails.h"
#include "claims/ClaimRowsFixture.h"
#include "claims/ManualAnswers.h"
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
  // and then the answers given.
  bool Withdraw(TScriptedDeclareHost& Host, int32_t nMsg, std::initializer_list<bool> Then) {
    TDcGridModel Grid;
    TDdModel Dd;
    Dd.Open(*m_Dm, RowOf(Grid, nMsg));
    Host.Answers = {true};
    Host.Answers.insert(Host.Answers.end(), Then);
    return Dd.BtDdDeleteClick(*m_Dm, Host, [](const std::string&) { return true; });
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
  EXPECT_NE(Host.Asked[1].second.find("antwoorden"), std::string::npos) << Host.Asked[1].second;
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
  // Neither [Versturen] nor a new start sends it.
  CompleteClaimFiles(*m_Dm);
  Host = {};
  DeclareAll(Host);
  EXPECT_EQ(Delivered().size(), 3u);  // the first and the two other claims
  EXPECT_EQ(Delivered().count(
                m_Dm->DbGetStrFmtDef("SELECT FUUID FROM MSG_HDR WHERE FID = :P1", {std::to_string(nWaiting)}, "")),
            0u);
}

}  // namespace
