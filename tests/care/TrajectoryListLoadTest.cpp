#include "care/TrajectoryListLoad.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/CareFixture.h"

namespace {

// A list longer than a few slices, read on a clock the test moves: each look at it moves it on
// by m_nStepUs, so a slice of n rows "takes" as many looks as the load makes, not the machine's time.
class TrajectoryListLoadTest : public TCareFixture {
 protected:
  static constexpr int kRows = 2600;
  void SetUp() override {
    TCareFixture::SetUp();
    AddClient(111222333, "Anna Bakker", "Bakker, Anna");
    TSqlTransaction Tx = m_Dm->StartTransaction();
    for (int i = 0; i < kRows; ++i) AddTrajectory({.nBsn = i % 2 ? 111222333 : 0, .nTwsNr = 100 + i});
    Tx.Commit();
  }
  TPrListLoad Load() {
    return TPrListLoad([this] { return m_nNowUs += m_nStepUs; });
  }
  std::vector<int32_t> IdsOf(const TPrListLoad::TCells& Cells) {
    std::vector<int32_t> v;
    for (const auto& Row : Cells) v.push_back(std::stoi(Row[ColPrID]));
    return v;
  }
  std::vector<int32_t> Whole() { return LoadPrListIds(*m_Dm, m_sAll); }
  const std::string m_sAll = PrListFilterSql(false, 0, 0);
  int64_t m_nNowUs = 0, m_nStepUs = 1;
};

TEST_F(TrajectoryListLoadTest, TurnsBringEveryRowOnceInOrder) {
  const std::vector<int32_t> Ids = Whole();
  ASSERT_EQ(Ids.size(), static_cast<size_t>(kRows));
  // (turn ms, show ms, bNow): one slice a turn shown at once; the program's own turns; the user waiting.
  const struct {
    int nTurnMs, nShowMs;
    bool bNow;
  } Cases[] = {{0, 0, false}, {15, 250, false}, {15, 250, true}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::to_string(C.nTurnMs) + "/" + std::to_string(C.nShowMs) + (C.bNow ? " now" : ""));
    TPrListLoad L = Load();
    TPrListLoad::TFirst First = L.Start(*m_Dm, m_sAll, {}, 0);
    ASSERT_EQ(First.Cells.size(), static_cast<size_t>(TPrListLoad::FIRST_SLICE_ROWS));
    EXPECT_EQ(First.nSelect, -1);
    TPrListLoad::TCells Shown = std::move(First.Cells);
    int nTurns = 0;
    for (TPrListLoad::TTurn T = TPrListLoad::TTurn::trMore; T == TPrListLoad::TTurn::trMore && nTurns < 100; ++nTurns) {
      ASSERT_TRUE(L.Loading());
      T = L.Turn(C.bNow, C.nTurnMs, C.nShowMs);
      ASSERT_NE(T, TPrListLoad::TTurn::trRestart);
      for (auto& Row : L.TakeShown()) Shown.push_back(std::move(Row));
    }
    EXPECT_EQ(IdsOf(Shown), Ids);
    L.End();
    EXPECT_FALSE(L.Loading());
  }
}

// A turn reads slices until its time is up; the slices grow to about a turn's worth of rows, up
// to the largest, and shrink again when slow; the rows read join the grid only once the show
// interval has passed, or when the user waits.
TEST_F(TrajectoryListLoadTest, ATurnLastsItsTimeAndItsRowsWaitForTheShowInterval) {
  TPrListLoad L = Load();
  L.Start(*m_Dm, m_sAll, {}, 0);
  auto Turn = [&](int64_t nStepUs) {
    m_nStepUs = nStepUs;
    EXPECT_EQ(L.Turn(false, 3, 250), TPrListLoad::TTurn::trMore);
    return L.TakeShown().size();
  };
  // A millisecond a look: the first slice of 250 rows takes 1 ms, 4 µs a row; a 3 ms turn holds 750.
  EXPECT_EQ(Turn(1000), 0u);
  EXPECT_EQ(L.SliceRows(), 750);
  // Slow: the smallest slice, and past the show interval: the rows of both turns join.
  EXPECT_EQ(Turn(300 * 1000), 250u + 750u);
  EXPECT_EQ(L.SliceRows(), TPrListLoad::SLICE_ROWS);
  // Fast again: 750, then 3 ms at 1.3 µs a row, past the largest.
  EXPECT_EQ(Turn(1000), 0u);
  EXPECT_EQ(Turn(1000), 0u);
  EXPECT_EQ(L.SliceRows(), TPrListLoad::MAX_SLICE_ROWS);
  // The user waits: the rest in one go, shown at once.
  EXPECT_EQ(L.Turn(true, 3, 250), TPrListLoad::TTurn::trComplete);
  EXPECT_EQ(L.TakeShown().size(), static_cast<size_t>(kRows - TPrListLoad::FIRST_SLICE_ROWS - 1000));
}

TEST_F(TrajectoryListLoadTest, TheTrajectoryToSelectIsReadInTheFirstGo) {
  const std::vector<int32_t> Ids = Whole();
  TPrListLoad L = Load();
  const TPrListLoad::TFirst First = L.Start(*m_Dm, m_sAll, {}, Ids[1000]);
  ASSERT_EQ(First.nSelect, 1000);
  EXPECT_EQ(IdsOf(First.Cells), std::vector<int32_t>(Ids.begin(), Ids.begin() + static_cast<long>(First.Cells.size())));
  EXPECT_TRUE(L.Loading());
  // The whole list at once selects the same.
  const TPrListLoad::TFirst All = TPrListLoad::Whole(*m_Dm, m_sAll, {}, Ids[1000]);
  EXPECT_EQ(All.nSelect, 1000);
  EXPECT_EQ(IdsOf(All.Cells), Ids);
}

TEST_F(TrajectoryListLoadTest, AClientRenamedMeanwhileAsksForANewRead) {
  TPrListLoad L = Load();
  L.Start(*m_Dm, m_sAll, {}, 0);
  ASSERT_EQ(L.Turn(false, 0, 0), TPrListLoad::TTurn::trMore);
  m_Dm->DbExecSQL("UPDATE CLIENTEN SET FDISPLAYNAAM = 'Anna Zon', FSORTNAAM = 'Zon, Anna' WHERE FBSN = 111222333");
  EXPECT_EQ(L.Turn(false, 0, 0), TPrListLoad::TTurn::trRestart);
}

}  // namespace
