// The stages of a claim's file at the edges the other claim tests do not reach: a claim that
// may have reached VECOZO answered by hand, a placed file whose state update failed, and a
// withdrawal while a second program writes the same administration.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "claims/ClaimDetails.h"
#include "support/ClaimRowsFixture.h"
#include "claims/ManualAnswers.h"
#include "database/DbSchema.h"
#include "database/DbWriteGuard.h"
#include "support/ForkedProgram.h"
#include "support/LockWait.h"

namespace fs = std::filesystem;

namespace {

class ClaimFileStagesTest : public TClaimRowsFixture {
 protected:
  std::string GuidOf(int32_t nMsg) {
    return m_Dm->DbGetStrFmtDef("SELECT FUUID FROM MSG_HDR WHERE FID = :P1", {std::to_string(nMsg)}, "");
  }
};

// VECOZO had the claim when its sender stopped, and the municipality answered outside the
// exchange. Once answered by hand it leaves the Outbox, and [Versturen] on a row loaded
// before the answer sends nothing, whatever the user answers.
TEST_F(ClaimFileStagesTest, AClaimMaybeSentAndThenAnsweredByHandIsClosedAndNeverSentAgain) {
  DeclareFirstKilledAt(std::nullopt);
  ASSERT_EQ(Delivered().size(), 1u);
  const int32_t nMsg = FirstClaim();
  const std::string sGuid = GuidOf(nMsg);
  TDcGridModel Grid;
  ASSERT_NE(RowOf(Grid, nMsg), nullptr);
  ASSERT_TRUE(RowOf(Grid, nMsg)->bMaybeSent);
  TDcGridRow Old = *RowOf(Grid, nMsg);

  TScriptedDeclareHost Host;
  Host.Answers = {true, true};  // and OK to its maybe-sent question
  ASSERT_TRUE(BtDcManualReplyClick(*m_Dm, Host, RowOf(Grid, nMsg), true));
  EXPECT_EQ(RowOf(Grid, nMsg)->State, dsToPay);
  EXPECT_FALSE(RowOf(Grid, nMsg)->bUndelivered);
  ExpectOutboxEmpty();

  Host = {};
  Host.Answers = {true, true};
  BtDcDeclareRowClick(*m_Dm, Host, &Old);
  EXPECT_EQ(Delivered().at(sGuid), 1);
  ExpectOutboxEmpty();
}

// The file is placed, and storing its state fails: it is delivered at once, as written,
// not refused as if another program were busy with it.
TEST_F(ClaimFileStagesTest, AClaimWhoseFileIsPlacedButStillOwedIsSentAtOnce) {
  JournalDeliveries(nullptr);
  m_Dm->dbLocal.ExecRaw(FormatUS("CREATE TEMP TRIGGER StateNotStored BEFORE UPDATE OF FSTATE ON main.CLAIM_FILE WHEN "
                                 "OLD.FSTATE = %d AND NEW.FSTATE = %d BEGIN SELECT RAISE(ABORT, 'schijf vol'); END",
                                 CLAIM_FILE_OWED, CLAIM_FILE_WRITTEN));
  TScriptedDeclareHost Host;
  TDcGridModel Grid;
  ASSERT_NE(FirstClaimToDeclare(Grid), nullptr);
  BtDcDeclareRowClick(*m_Dm, Host, FirstClaimToDeclare(Grid));
  EXPECT_TRUE(Host.Shown.empty()) << Host.Shown.front().second;
  EXPECT_EQ(Delivered(), CommittedClaims());
  EXPECT_EQ(Delivered().size(), 1u);
  ExpectOutboxEmpty();
}

// The second program stops at its first statement inside a write transaction: it holds
// the write lock, its change not committed.
class THoldInItsTransaction final : public IDbWriteGuard {
 public:
  THoldInItsTransaction(TDM& Dm, TForkedProgram& Self) : m_Dm(Dm), m_Self(Self) {}
  void CheckAndStampBeforeWrite_Exp(const std::string&) override {
    if (m_bHeld || !m_Dm.dbLocal.InTransaction()) return;
    m_bHeld = true;
    m_Self.Hold();
  }

 private:
  TDM& m_Dm;
  TForkedProgram& m_Self;
  bool m_bHeld = false;
};

// What a second program does while the withdrawal waits for the write lock.
enum class TMeanwhile { mwOtherClaimAnswered, mwAnsweredByHand, mwAcceptedByVecozo };

struct TWithdrawRaceCase {
  const char* pName;
  TMeanwhile What;
  bool bFileLost;  // the claim's file is gone from the Outbox: no lock on it holds the other back
  TDdModel::TDeleteResult Result;
};

void PrintTo(const TWithdrawRaceCase& C, std::ostream* pOut) { *pOut << C.pName; }

class ClaimFileWithdrawRaceTest : public ClaimFileStagesTest,
                                  public ::testing::WithParamInterface<TWithdrawRaceCase> {};

// A claim that may have reached VECOZO is withdrawn after its question. The second program
// holds the write lock, its change begun; once the withdrawal waits for the lock the second
// completes its change and ends. The withdrawal then judges the claim as stored: it goes when
// only another claim changed, it stays when this one moved on, and never a database error.
TEST_P(ClaimFileWithdrawRaceTest, WithdrawsOnlyTheClaimItJudgedAndAnswersCleanly) {
  const TWithdrawRaceCase C = GetParam();
  DeclareFirstKilledAt(std::nullopt);
  const int32_t nMsg = FirstClaim();
  int32_t nOther = 0;
  if (C.What == TMeanwhile::mwOtherClaimAnswered) {
    TScriptedDeclareHost Host;
    TDcGridModel Grid;
    BtDcDeclareRowClick(*m_Dm, Host, FirstClaimToDeclare(Grid));
    nOther = m_Dm->DbGetInt("SELECT MAX(FMSG) FROM MSG_HDR_303 WHERE FIS_INVOICE = 0");
    ASSERT_NE(nOther, nMsg);
  }
  if (C.bFileLost)
    for (const fs::path& P : OutboxFiles()) fs::remove(P);

  DM = nullptr;
  m_Dm.reset();
  TForkedProgram Second([&](TForkedProgram& Self) {
    Reopen(TSqlLockingMode::slmNormal);
    TScriptedDeclareHost Host;
    TDcGridModel Grid;
    TDcGridRow* pRow = RowOf(Grid, nOther != 0 ? nOther : nMsg);
    if (!pRow) ::_exit(4);
    THoldInItsTransaction Guard(*m_Dm, Self);
    m_Dm->SetWriteGuard(&Guard);
    if (C.What == TMeanwhile::mwAcceptedByVecozo) {
      TSqlTransaction Tx = m_Dm->StartWriteTransaction();
      m_Dm->MessageAccepted(323, std::to_string(nMsg));
      Tx.Commit();
    } else {
      Host.Answers = {true, true};  // this claim may have arrived: its own question too
      if (!BtDcManualReplyClick(*m_Dm, Host, pRow, true) || !Host.Shown.empty()) ::_exit(3);
    }
    m_Dm->SetWriteGuard(nullptr);
  });
  ASSERT_TRUE(Second.WaitUntilHeld());

  Reopen(TSqlLockingMode::slmNormal);
  TDcGridModel Grid;
  TDdModel Dd;
  Dd.Open(*m_Dm, RowOf(Grid, nMsg));
  std::optional<TLetGoWhenLocked> LetGo(std::in_place, m_Dm->dbLocal, Second);
  TScriptedDeclareHost Host;
  Host.Answers = {true, true};  // the usual question, then the one for a claim that may have arrived
  std::optional<TDdModel::TDeleteResult> Result;
  try {
    Result = Dd.BtDdDeleteClick(*m_Dm, Host, [](const std::string&) { return true; });
  } catch (const std::exception& E) {
    ADD_FAILURE() << "the user was shown: " << E.what();
  }
  EXPECT_TRUE(LetGo->Waited());
  EXPECT_EQ(LetGo->OtherCode(), 0);
  LetGo.reset();

  const bool bWithdrawn = C.Result == TDdModel::TDeleteResult::drWithdrawn;
  EXPECT_EQ(Result, C.Result);
  EXPECT_EQ(Stored(nMsg), !bWithdrawn);
  ASSERT_FALSE(Host.Shown.empty());
  EXPECT_EQ(Host.Shown.back().second == DetailTexts::kDeleted, bWithdrawn) << Host.Shown.back().second;
  if (nOther != 0) {
    EXPECT_EQ(RowOf(Grid, nOther)->State, dsToPay);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Meanwhile, ClaimFileWithdrawRaceTest,
    ::testing::Values(TWithdrawRaceCase{"AnotherClaimAnsweredByHand", TMeanwhile::mwOtherClaimAnswered, false,
                                        TDdModel::TDeleteResult::drWithdrawn},
                      TWithdrawRaceCase{"ThisClaimAnsweredByHand", TMeanwhile::mwAnsweredByHand, true,
                                        TDdModel::TDeleteResult::drChanged},
                      TWithdrawRaceCase{"ThisClaimAcceptedByVecozo", TMeanwhile::mwAcceptedByVecozo, false,
                                        TDdModel::TDeleteResult::drChanged}),
    [](const ::testing::TestParamInfo<TWithdrawRaceCase>& I) { return std::string(I.param.pName); });

}  // namespace
