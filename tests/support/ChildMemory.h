#pragma once
// Memory of one job measured in a forked child process, so that what the test process
// already holds (and what other tests left behind) does not count.
#include <chrono>
#include <functional>
#include <string>

struct TChildRun {
  std::string sAnswer;
  long nGrowthKb = -1;  // of the peak resident memory while f ran
};

// The guard against a hang that the children of one test share: a child still running when
// it runs out is killed, and no child starts after. It only catches a hang, never slowness:
// eight minutes from its making, for the whole table however many children it has, so that
// the test still reports itself within the 600 s CTest gives one case (test.sh).
class TChildGuard {
 public:
  explicit TChildGuard(std::chrono::seconds Total = std::chrono::seconds(480));
  unsigned SecondsLeft() const;  // 0 once it ran out

 private:
  std::chrono::steady_clock::time_point m_End;
};

// Runs f in a child process, killed when the guard runs out, and measures how far the child's
// peak resident memory rose over what it held when f started (the heap's free memory is given
// back and the peak reset to that first), so whatever earlier tests left in this process counts
// for nothing. An exception f raises gives the answer "an exception"; a child the guard killed,
// or one not started because the guard ran out, fails the test.
TChildRun RunInChild(const TChildGuard& Guard, const std::function<std::string()>& f);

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
