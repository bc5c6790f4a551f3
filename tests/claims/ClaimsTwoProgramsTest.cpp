// Two programs on one administration in the normal locking mode, each a process of its
// own: one declares a claim and is held at a point of it, the other loads the claims grid
// and presses the action while it waits. Every claim reaches VECOZO exactly once, none is
// taken back and no file is left without its claim.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/ClaimRowsFixture.h"
#include "support/ForkedProgram.h"
#include "support/LockWait.h"
#include "support/RecordingSheetRenderer.h"

namespace fs = std::filesystem;

namespace {

class ClaimsTwoProgramsTest : public TClaimRowsFixture {
 protected:
  // The first program: declares the first claim row, held at Step until released. It
  // ends with 3 when it was told anything but success, with 5 when it found the row
  // declared by another program.
  std::unique_ptr<TForkedProgram> DeclareHeldAt(TDeclareStep Step) {
    DM = nullptr;
    m_Dm.reset();
    return std::make_unique<TForkedProgram>([this, Step](TForkedProgram& Self) {
      Reopen(TSqlLockingMode::slmNormal);
      JournalDeliveries(nullptr);
      TScriptedDeclareHost Host;
      Host.OnStep = [&](TDeclareStep S) {
        if (S == Step) Self.Hold();
      };
      TDcGridModel Grid;
      TDcGridRow* pRow = FirstClaimToDeclare(Grid);
      if (!pRow) ::_exit(4);
      const TDcActionResult Result = BtDcDeclareRowClick(*m_Dm, Host, pRow);
      if (Result == TDcActionResult::arReload && Host.Shown.size() == 1 &&
          Host.Shown[0].second == DeclareTexts::kDeclaredElsewhere)
        ::_exit(5);
      if (!Host.Shown.empty()) {
        std::fprintf(stderr, "first program was told: %s\n", Host.Shown[0].second.c_str());
        ::_exit(3);
      }
    });
  }

  // The grid's row of the claim the first program stored, or nullptr.
  TDcGridRow* StoredClaimRow(TDcGridModel& Grid) {
    Grid.Load(*m_Dm, 0, {});
    for (int r = 0; r < Grid.RowCount(); ++r)
      if (Grid.Row(r).nMsgID != 0 && Grid.Row(r).nStad == m_nDebtor) return &Grid.Row(r);
    return nullptr;
  }

  TRecordingSheetRenderer m_Pdf;
};

TEST_F(ClaimsTwoProgramsTest, AClaimHeldBetweenCommitAndOutboxIsNeitherSentByTheOtherNorTakenBack) {
  auto First = DeclareHeldAt(TDeclareStep::dpCommitted);
  ASSERT_TRUE(First->WaitUntilHeld());

  // The second program sees the stored claim still owed; its [Versturen] leaves it to its writer.
  Reopen(TSqlLockingMode::slmNormal);
  JournalDeliveries(nullptr);
  TScriptedDeclareHost Host;
  TDcGridModel Grid;
  TDcGridRow* pRow = StoredClaimRow(Grid);
  ASSERT_NE(pRow, nullptr);
  ASSERT_TRUE(pRow->bUndelivered);
  BtDcDeclareRowClick(*m_Dm, Host, pRow);
  EXPECT_TRUE(Delivered().empty());
  ASSERT_EQ(Host.Shown.size(), 1u);
  EXPECT_EQ(Host.Shown[0].second, DeclareTexts::kInUseElsewhere);

  First->Release();
  EXPECT_EQ(First->Wait(), 0);
  // The user of the second program declares and sends the rest.
  Host.Shown.clear();
  DeclareAll(Host);
  EXPECT_TRUE(Host.Shown.empty()) << Host.Shown.front().second;

  EXPECT_EQ(Count("MSG_HDR_303"), m_nRows);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(DISTINCT FDC) FROM MSG_HDR_303"), m_nRows);
  EXPECT_EQ(Delivered(), CommittedClaims());
  ExpectOutboxEmpty();
}

TEST_F(ClaimsTwoProgramsTest, AClaimHeldBeforeItsCommitKeepsItsFileWhileTheOtherLoadsTheGrid) {
  auto First = DeclareHeldAt(TDeclareStep::dpFileWritten);
  ASSERT_TRUE(First->WaitUntilHeld());

  Reopen(TSqlLockingMode::slmNormal);
  TDcGridModel Grid;
  Grid.Load(*m_Dm, 0, {});
  CompleteClaimFiles(*m_Dm);
  EXPECT_EQ(OutboxFiles().size(), 1u);  // the first program's claim file in progress

  First->Release();
  EXPECT_EQ(First->Wait(), 0);
  // Placed and delivered, not taken back.
  EXPECT_EQ(Count("MSG_HDR_303"), 1);
  EXPECT_EQ(Delivered(), CommittedClaims());
  EXPECT_EQ(Delivered().size(), 1u);
  ExpectOutboxEmpty();
}

// Both programs check the same row; the second declares it while the first waits between its
// check and its store. The first then sees the stored claim and stores nothing.
TEST_F(ClaimsTwoProgramsTest, TheSameRowDeclaredByBothAtOnceIsStoredOnce) {
  auto First = DeclareHeldAt(TDeclareStep::dpChecked);
  ASSERT_TRUE(First->WaitUntilHeld());

  Reopen(TSqlLockingMode::slmNormal);
  JournalDeliveries(nullptr);
  TScriptedDeclareHost Host;
  TDcGridModel Grid;
  TDcGridRow* pRow = FirstClaimToDeclare(Grid);
  ASSERT_NE(pRow, nullptr);
  BtDcDeclareRowClick(*m_Dm, Host, pRow);
  EXPECT_TRUE(Host.Shown.empty()) << Host.Shown.front().second;

  First->Release();
  EXPECT_EQ(First->Wait(), 5);
  EXPECT_EQ(Count("MSG_HDR_303"), 1);
  EXPECT_EQ(Delivered(), CommittedClaims());
  EXPECT_EQ(Delivered().size(), 1u);
  ExpectOutboxEmpty();
}

// The first program holds the write lock, its claim stored and its file written but not yet
// committed, when the second passes its check of the same row. The second waits for the
// lock; once it has it, it sees the row declared and stores nothing.
TEST_F(ClaimsTwoProgramsTest, TheSameRowDeclaredWhileTheOtherHoldsItsTransactionIsDeclaredElsewhere) {
  auto First = DeclareHeldAt(TDeclareStep::dpFileWritten);
  ASSERT_TRUE(First->WaitUntilHeld());

  Reopen(TSqlLockingMode::slmNormal);
  JournalDeliveries(nullptr);
  // Once the second waits for the lock, the first is let go and runs to its end; the
  // second then tries once more.
  std::optional<TLetGoWhenLocked> LetGo;
  TScriptedDeclareHost Host;
  Host.OnStep = [&](TDeclareStep S) {
    if (S == TDeclareStep::dpChecked) LetGo.emplace(m_Dm->dbLocal, *First);
  };
  TDcGridModel Grid;
  TDcGridRow* pRow = FirstClaimToDeclare(Grid);
  ASSERT_NE(pRow, nullptr);
  EXPECT_EQ(BtDcDeclareRowClick(*m_Dm, Host, pRow), TDcActionResult::arReload);
  ASSERT_TRUE(LetGo);
  EXPECT_TRUE(LetGo->Waited());
  EXPECT_EQ(LetGo->OtherCode(), 0);
  LetGo.reset();
  ASSERT_EQ(Host.Shown.size(), 1u);
  EXPECT_EQ(Host.Shown[0].second, DeclareTexts::kDeclaredElsewhere);
  EXPECT_EQ(Count("MSG_HDR_303"), 1);
  EXPECT_EQ(Delivered(), CommittedClaims());
  EXPECT_EQ(Delivered().size(), 1u);
  ExpectOutboxEmpty();
}

}  // namespace
