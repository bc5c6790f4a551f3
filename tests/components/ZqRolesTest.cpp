/*
 * Checks the progress percentage, the pacing of repaints and the scope that brackets a busy job.
 * Time comes from a local counter and busy calls go to a recorder, so nothing waits or draws.
 */
#include "components/ZqRoles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(ZqRoles, StepPercentIsTheFractionWithinTheBar) {
  struct TCase {
    int64_t nDone, nTotal;
    int nPct;
  } const Cases[] = {
      {0, 3, 0}, {1, 3, 33}, {3, 3, 100}, {5, 3, 100}, {-1, 3, 0},
      {7, 0, 100},  // no total: full
      {3000000000LL, 6000000000LL, 50},
  };
  for (const TCase& C : Cases) EXPECT_EQ(StepPercent(C.nDone, C.nTotal), C.nPct) << C.nDone << "/" << C.nTotal;
}

TEST(ZqRoles, RepaintsArePacedByTheClockAndARestartRepaintsAtOnce) {
  int64_t nNow = 1000;
  TZqRepaintPacer Pacer([&nNow] { return nNow; }, 40);
  EXPECT_TRUE(Pacer.Due());  // the first step
  EXPECT_FALSE(Pacer.Due());
  // One millisecond short of the interval of 40. The interval runs from the last step that was
  // granted; refused ones do not restart it.
  nNow += 39;
  EXPECT_FALSE(Pacer.Due());
  nNow += 1;
  EXPECT_TRUE(Pacer.Due());
  nNow += 10;
  EXPECT_FALSE(Pacer.Due());
  Pacer.Restart();
  EXPECT_TRUE(Pacer.Due());
  EXPECT_FALSE(Pacer.Due());
}

struct TRecBusy : IZqBusy {
  std::vector<std::string> Calls;
  void BeginBusy() override { Calls.push_back("begin"); }
  void EndBusy(TZqStatusAfter After) override {
    Calls.push_back(After == TZqStatusAfter::saRestore ? "end restore" : "end");
  }
};

TEST(ZqRoles, ABusyScopeEndsAlsoWhenItsJobRaises) {
  TRecBusy Busy;
  try {
    // Unwinding destroys Scope before the handler runs, so "end restore" is recorded although the
    // job threw.
    const TZqBusyScope Scope(Busy, TZqStatusAfter::saRestore);
    throw std::runtime_error("job failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(Busy.Calls, (std::vector<std::string>{"begin", "end restore"}));
}

}  // namespace
