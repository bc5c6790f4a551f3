#pragma once
// Memory of one job measured in a forked child process, so that what the test process
// already holds (and what other tests left behind) does not count.
#include <functional>
#include <string>

struct TChildRun {
  std::string sAnswer;
  long nGrowthKb = -1;  // of the peak resident memory while f ran
};

// The guard against a hang that the children of one test (a table of cases) share: a child
// whose job still runs after kHangGuard is killed, and once one hung no later child starts,
// so that the table ends within one guard's time beyond its work, well within the 600 s CTest
// gives one case (test.sh). The guard times the job alone, never the forking around it, and
// only catches a hang: slowness never ends a child.
class TChildGuard {
  friend TChildRun RunInChild(TChildGuard& Guard, const std::function<std::string()>& f);
  bool m_bHung = false;
};

// Runs f in a child process and measures how far the child's peak resident memory rose over
// what it held when f started (the heap's free memory is given back and the peak reset to that
// first), so whatever earlier tests left in this process counts for nothing. An exception f
// raises gives the answer "an exception"; a child the guard killed, or one not started after
// another hung, fails the test.
TChildRun RunInChild(TChildGuard& Guard, const std::function<std::string()>& f);

#if defined(__SANITIZE_ADDRESS__)
#define TVL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TVL_ASAN 1
#endif
#endif
// How far above a budget the measured growth may go: the allocator's size classes, and
// with the sanitizer its shadow memory and redzones, come on top of what is held (a third
// more, as measured for long texts).
#ifdef TVL_ASAN
inline constexpr long kOverheadPercent = 150;
#else
inline constexpr long kOverheadPercent = 105;
#endif
