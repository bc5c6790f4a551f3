#pragma once
// Small utility classes: the calendar CSV writer, an id object, the GUI timer thread
// and the masked text store.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "components/ZQUtils.h"
#include "platform/os/ZqOsProcess.h"

// Appointments as a CSV file that desktop calendars import (UTF-8, CR LF).
class TCalCsvGenerator {
 public:
  void Clear() { m_sl.clear(); }
  int Count() const { return static_cast<int>(m_sl.size()); }
  // Dates are day numbers, times minutes after midnight; 0 and 0 make an all-day event.
  void AddEvent(const std::string& sSubject, const std::string& sDescription, const std::string& sLocation,
                int32_t nDateStart, int32_t nDateEnd, int nStartMn, int nEndMn);
  void Save(const std::string& sFile) const;
  const std::vector<std::string>& Lines() const { return m_sl; }

 private:
  std::vector<std::string> m_sl;
};

// An integer id as an object, to hang on list items.
class TId {
 public:
  explicit TId(int32_t nId) : m_nId(nId) {}
  int32_t Id() const { return m_nId; }
  int32_t m_nId;
};

// Calls a handler every nInterval ms of sleeping time, on the main thread (through the
// installed main-thread queue) while the timer thread waits for it.
class TZqGuiTimer {
 public:
  using TOnTimer = std::function<void()>;
  // pQueue nullptr: the program's main-thread queue (SetMainThreadQueue).
  TZqGuiTimer(TOnTimer OnTimer, int32_t nInterval, bool bEnabled, int32_t nMaxSleepPeriod,
              IZqMainThreadQueue* pQueue = nullptr);
  // Stops the thread and waits for it; a call still queued for the main thread is dropped.
  virtual ~TZqGuiTimer();
  TZqGuiTimer(const TZqGuiTimer&) = delete;
  TZqGuiTimer& operator=(const TZqGuiTimer&) = delete;

  bool Enabled() const { return m_bEnabled.load(); }
  void SetEnabled(bool bEnabled);
  int32_t Interval() const { return m_nInterval.load(); }
  int32_t MaxSleepPeriod() const { return m_nMaxSleepPeriod.load(); }
  bool UseSynchronise() const { return m_bUseSynchronise.load(); }
  void SetUseSynchronise(bool b) { m_bUseSynchronise.store(b); }
  int32_t OnTimerExceptionsCnt() const { return m_nOnTimerExceptionsCnt->load(); }
  void SetOnTimerExceptionsCnt(int32_t nCount) { m_nOnTimerExceptionsCnt->exchange(nCount); }

 protected:
  virtual void Execute();

 private:
  struct TShared;
  // Sleeps up to nMs; false when the thread is to end.
  bool SleepMs(int32_t nMs);
  void CallHandler();

  std::atomic<bool> m_bEnabled{false};
  TOnTimer m_OnTimer;
  std::atomic<int32_t> m_nInterval{0};
  int32_t m_nWaitProgress = 0;
  std::atomic<int32_t> m_nMaxSleepPeriod{10};
  std::atomic<bool> m_bUseSynchronise{true};
  std::shared_ptr<std::atomic<int32_t>> m_nOnTimerExceptionsCnt;
  IZqMainThreadQueue* m_pQueue = nullptr;
  std::shared_ptr<TShared> m_pShared;
  std::thread m_Thread;
};

// Holds a few short texts masked in memory; they are built at run time by Setc calls and
// read back with Getit. Never log what Getit returns.
class TTH {
 public:
  static constexpr int SLOTS = 5;
  static constexpr int SLOT_LEN = 50;
  TTH();
  ~TTH();
  TTH(const TTH&) = delete;
  TTH& operator=(const TTH&) = delete;
  // Stores (nVal + nAdd) mod 256 at position nPos (0..49) of slot nStr (0..4).
  void Setc(uint8_t nStr, uint8_t nPos, uint8_t nVal, int nAdd);
  std::string Getit(uint8_t nStr) const;

 private:
  std::array<uint8_t, SLOTS * SLOT_LEN> m_Buf{};
  std::array<uint8_t, SLOTS> m_Pre{};
  std::array<uint8_t, SLOTS> m_Post{};
  std::array<uint8_t, SLOTS> m_X{};
  std::array<uint8_t, SLOTS> m_Len{};
};
