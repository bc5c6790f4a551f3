/*
 * Builds calendar CSV files, runs a periodic timer and keeps short strings masked in memory; the
 * three parts share no state. The timer's own thread waits out the interval and then either calls
 * the handler itself or posts it to the main-thread queue and waits for it to finish. Timer and
 * posted calls jointly own TShared, so a call left in the queue still finds valid state after the
 * timer is destroyed. TTH masks single bytes in Setc and reverses the steps in Getit.
 */
#include "components/ZQUtils_Classes.h"

#include <string.h>

#include <algorithm>
#include <chrono>

#include "platform/crypto/ZqRandom.h"
#include "platform/os/ZqOsFiles.h"

namespace {

std::string CsvDate(int32_t nDate) {
  int y = 0, m = 0, d = 0;
  DecodeDate(nDate, y, m, d);
  return FormatUS("%d/%d/%.4d", m, d, y);
}

std::string CsvTime(int nMinutes) {
  // The second modulo brings negative minutes into the day: -30 becomes 1410, written as "11:30
  // PM".
  int n = ((nMinutes % 1440) + 1440) % 1440;
  int h = n / 60;
  // Hours 0 and 12 are both written as 12; AM or PM tells them apart.
  int h12 = h % 12 == 0 ? 12 : h % 12;
  return FormatUS("%d:%.2d %s", h12, n % 60, h < 12 ? "AM" : "PM");
}

// A field holding the separator, a quote or a line break is quoted, quotes doubled.
std::string CsvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string sOut = "\"";
  for (char c : s) {
    if (c == '"') sOut += '"';
    sOut += c;
  }
  sOut += '"';
  return sOut;
}

// Setc and Getit must apply the same threshold, or text will not come back as it was stored.
constexpr uint8_t TTH_XOR_THRESHOLD = 192;  // masks from here up are not XOR-ed
constexpr uint8_t TTH_LEN_OFFSET = 64;      // length markers below this mean "empty"

}  // namespace

// ---------------------------------------------------------------- TCalCsvGenerator

void TCalCsvGenerator::AddEvent(const std::string& sSubject, const std::string& sDescription,
                                const std::string& sLocation, int32_t nDateStart, int32_t nDateEnd, int nStartMn,
                                int nEndMn) {
  // Two zero times mean all day, also when the start and end dates differ.
  const bool bAllDay = nStartMn == 0 && nEndMn == 0;
  // The order of the fields must match the header line in Save; the closing FALSE fills the
  // Private column.
  m_sl.push_back(CsvField(sSubject) + "," + CsvDate(nDateStart) + "," + CsvTime(nStartMn) + "," +
                 CsvDate(nDateEnd) + "," + CsvTime(nEndMn) + "," + (bAllDay ? "TRUE" : "FALSE") + "," +
                 CsvField(sDescription) + "," + CsvField(sLocation) + ",FALSE");
}

void TCalCsvGenerator::Save(const std::string& sFile) const {
  std::string sAll = "Subject,Start Date,Start Time,End Date,End Time,All day event,Description,Location,Private\r\n";
  // The whole list is written on each call and kept, so a later Save repeats the earlier events.
  // Without events the file holds just the header.
  for (const std::string& sLine : m_sl) sAll += sLine + "\r\n";
  ZqWriteFileAtomic(sFile, sAll);
}

// ---------------------------------------------------------------- TZqGuiTimer

struct TZqGuiTimer::TShared {
  // Guards bTerminated, nPosted and nDone; cv announces changes to bTerminated and nDone.
  std::mutex m;
  std::condition_variable cv;
  bool bTerminated = false;
  uint64_t nPosted = 0;
  uint64_t nDone = 0;
  TOnTimer OnTimer;
  // Shared with the timer, so a posted call can count a failure without touching the timer object.
  std::shared_ptr<std::atomic<int32_t>> pExceptions;
};

TZqGuiTimer::TZqGuiTimer(TOnTimer OnTimer, int32_t nInterval, bool bEnabled, int32_t nMaxSleepPeriod,
                         IZqMainThreadQueue* pQueue)
    : m_nOnTimerExceptionsCnt(std::make_shared<std::atomic<int32_t>>(0)) {
  if (!OnTimer) throw EZqError("TZqGuiTimer.Create called with OnTimer nil");
  m_pQueue = pQueue ? pQueue : CurrentMainThreadQueue();
  if (!m_pQueue) throw EZqError("TZqGuiTimer.Create called without main-thread queue");
  m_bUseSynchronise = true;
  m_bEnabled = bEnabled;
  m_nInterval = nInterval < 0 ? 0 : nInterval;
  m_nWaitProgress = 0;
  int32_t nMax = std::clamp(nMaxSleepPeriod, 10, 1000);
  // A sleep slice never exceeds the interval set here: interval 50 with a maximum of 200 gives
  // slices of 50, and interval 0 gives 0.
  m_nMaxSleepPeriod = std::min(nMax, m_nInterval.load());
  m_OnTimer = std::move(OnTimer);
  m_pShared = std::make_shared<TShared>();
  m_pShared->OnTimer = m_OnTimer;
  m_pShared->pExceptions = m_nOnTimerExceptionsCnt;
  // Started last, because Execute reads the fields set above at once.
  m_Thread = std::thread([this] { Execute(); });
}

TZqGuiTimer::~TZqGuiTimer() {
  {
    std::lock_guard<std::mutex> Lock(m_pShared->m);
    // Set under the lock so that a waiting thread cannot miss it between its test and its sleep.
    // It also ends the wait in CallHandler, so the join does not depend on the queue still being
    // served.
    m_pShared->bTerminated = true;
  }
  m_pShared->cv.notify_all();
  if (m_Thread.joinable()) m_Thread.join();
}

void TZqGuiTimer::SetEnabled(bool bEnabled) { m_bEnabled = bEnabled; }

bool TZqGuiTimer::SleepMs(int32_t nMs) {
  std::unique_lock<std::mutex> Lock(m_pShared->m);
  if (nMs > 0)
    m_pShared->cv.wait_for(Lock, std::chrono::milliseconds(nMs), [this] { return m_pShared->bTerminated; });
  // False once the destructor has begun; a sleep in progress is then cut short.
  return !m_pShared->bTerminated;
}

void TZqGuiTimer::CallHandler() {
  if (!m_bUseSynchronise) {
    try {
      m_OnTimer();
    } catch (...) {
      m_nOnTimerExceptionsCnt->fetch_add(1);
    }
    return;
  }
  // The posted call captures this pointer instead of the timer, which may be gone by the time it
  // runs.
  std::shared_ptr<TShared> pShared = m_pShared;
  uint64_t nSeq = 0;
  {
    std::lock_guard<std::mutex> Lock(pShared->m);
    nSeq = ++pShared->nPosted;
  }
  try {
    // The call may still sit in the queue after this timer is gone: it then does nothing.
    m_pQueue->Post([pShared, nSeq] {
      {
        std::lock_guard<std::mutex> Lock(pShared->m);
        if (pShared->bTerminated) return;
      }
      try {
        // Runs without the lock, which the destructor also needs, so a handler that takes long
        // does not block it there.
        pShared->OnTimer();
      } catch (...) {
        pShared->pExceptions->fetch_add(1);
      }
      {
        std::lock_guard<std::mutex> Lock(pShared->m);
        pShared->nDone = std::max(pShared->nDone, nSeq);
      }
      pShared->cv.notify_all();
    });
  } catch (...) {
    // A failed post counts as a handler exception. Waiting would be pointless, as nothing would
    // ever report nSeq as done.
    m_nOnTimerExceptionsCnt->fetch_add(1);
    return;
  }
  std::unique_lock<std::mutex> Lock(pShared->m);
  // Waiting here keeps a slow main thread from collecting a backlog of timer calls.
  pShared->cv.wait(Lock, [&] { return pShared->bTerminated || pShared->nDone >= nSeq; });
}

void TZqGuiTimer::Execute() {
  for (;;) {
    {
      std::lock_guard<std::mutex> Lock(m_pShared->m);
      if (m_pShared->bTerminated) return;
    }
    const int32_t nInterval = m_nInterval;
    const int32_t nMaxSleep = m_nMaxSleepPeriod;
    if (!m_bEnabled) {
      m_nWaitProgress = 0;
      // At least 10 ms, so that a disabled timer with interval 0 does not spin.
      SleepMs(std::max(nMaxSleep, int32_t{10}));
    } else if (m_nWaitProgress < nInterval) {
      int32_t d = nInterval - m_nWaitProgress;
      // Sleeping in slices lets a change of m_bEnabled be noticed early. Interval 250 with slice
      // 100 sleeps 100, 100 and 50, then calls the handler.
      if (nMaxSleep < d) {
        SleepMs(nMaxSleep);
        m_nWaitProgress += nMaxSleep;
      } else {
        SleepMs(d);
        m_nWaitProgress = nInterval;
      }
    } else {
      CallHandler();
      // Counting restarts after the handler returns, so its running time comes on top of the
      // interval.
      m_nWaitProgress = 0;
    }
  }
}

// ---------------------------------------------------------------- TTH

TTH::TTH() {
  ZqRandomBytes(m_Buf.data(), m_Buf.size());
  ZqRandomBytes(m_Pre.data(), m_Pre.size());
  ZqRandomBytes(m_Post.data(), m_Post.size());
  ZqRandomBytes(m_X.data(), m_X.size());
  // Starts each slot as empty with a random marker below the offset; used slots hold the offset
  // plus their length.
  for (uint8_t& n : m_Len) n = static_cast<uint8_t>(ZqRandomBelow(TTH_LEN_OFFSET));
}

TTH::~TTH() {
  // Unlike a plain memset, explicit_bzero is not optimized away when the memory is about to be
  // released.
  explicit_bzero(m_Buf.data(), m_Buf.size());
  explicit_bzero(m_Pre.data(), m_Pre.size());
  explicit_bzero(m_Post.data(), m_Post.size());
  explicit_bzero(m_X.data(), m_X.size());
  explicit_bzero(m_Len.data(), m_Len.size());
}

void TTH::Setc(uint8_t nStr, uint8_t nPos, uint8_t nVal, int nAdd) {
  ZqAssert(nStr < SLOTS && nPos < SLOT_LEN, "TTH.Setc outside its slots");
  // With nVal 65, nAdd 0, pre 200, mask 15 and post 100: 265 wraps to 9, XOR gives 6, and 106 is
  // stored. Getit does not take nAdd off again, so it returns nVal + nAdd modulo 256.
  unsigned c = (static_cast<unsigned>(nVal) + m_Pre[nStr] + static_cast<unsigned>(nAdd)) & 0xFFu;
  if (m_X[nStr] < TTH_XOR_THRESHOLD) c ^= m_X[nStr];
  m_Buf[nStr * SLOT_LEN + nPos] = static_cast<uint8_t>((c + m_Post[nStr]) & 0xFFu);
  int nUsed = m_Len[nStr] < TTH_LEN_OFFSET ? 0 : m_Len[nStr] - TTH_LEN_OFFSET;
  // The length only grows: writing position 4 sets the marker to 69, and a later write at position
  // 1 leaves it. Fill every position below the highest one, since Getit returns them all.
  if (nPos + 1 > nUsed) m_Len[nStr] = static_cast<uint8_t>(TTH_LEN_OFFSET + nPos + 1);
}

std::string TTH::Getit(uint8_t nStr) const {
  ZqAssert(nStr < SLOTS, "TTH.Getit outside its slots");
  if (m_Len[nStr] < TTH_LEN_OFFSET) return {};
  const int nLen = m_Len[nStr] - TTH_LEN_OFFSET;
  std::string s;
  s.reserve(static_cast<size_t>(nLen));
  for (int i = 0; i < nLen; ++i) {
    // Undoes Setc in reverse order: 106 - 100 = 6, XOR 15 gives 9, and 9 - 200 wraps to 65. The
    // mask with 0xFF makes the unsigned subtractions wrap within one byte.
    unsigned c = (m_Buf[nStr * SLOT_LEN + i] - static_cast<unsigned>(m_Post[nStr])) & 0xFFu;
    if (m_X[nStr] < TTH_XOR_THRESHOLD) c ^= m_X[nStr];
    c = (c - m_Pre[nStr]) & 0xFFu;
    s += static_cast<char>(c);
  }
  return s;
}
