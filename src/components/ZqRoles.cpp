/*
 * Turns step counts into a bar percentage and decides from a monotonic clock when a stepped job
 * may repaint.
 */
#include "components/ZqRoles.h"

#include <algorithm>
#include <chrono>

int StepPercent(int64_t nDone, int64_t nTotal) {
  if (nTotal <= 0) return 100;
  // Multiplied before dividing, so the fraction is not lost: 2 of 3 gives 66, and 5 of 3 is held
  // at 100.
  return static_cast<int>(std::clamp<int64_t>(nDone * 100 / nTotal, 0, 100));
}

namespace {

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

TZqRepaintPacer::TZqRepaintPacer(TClock Clock, int nIntervalMs)
    : m_Clock(Clock ? std::move(Clock) : TClock(SteadyMs)), m_nIntervalMs(nIntervalMs) {}

bool TZqRepaintPacer::Due() {
  const int64_t nNow = m_Clock();
  if (!m_bFirst && nNow - m_nLastMs < m_nIntervalMs) return false;
  m_bFirst = false;
  m_nLastMs = nNow;
  return true;
}
