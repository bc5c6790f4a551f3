#pragma once
// Fakes for the operating-system seams: a command runner that records instead of
// starting, and a main-thread queue that the test runs by hand.
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/ZqOsProcess.h"

class TRecordingCommandRunner : public IZqCommandRunner {
 public:
  bool Start(const std::vector<std::string>& Argv) override {
    m_Calls.push_back(Argv);
    return m_bResult;
  }
  std::vector<std::vector<std::string>> m_Calls;
  bool m_bResult = true;
};

class TFakeMainThreadQueue : public IZqMainThreadQueue {
 public:
  void Post(std::function<void()> Fn) override {
    std::lock_guard<std::mutex> Lock(m_Mutex);
    m_Pending.push_back(std::move(Fn));
  }
  // Runs what is queued now, on the calling ("main") thread; returns how many ran.
  int RunPending() {
    std::deque<std::function<void()>> Batch;
    {
      std::lock_guard<std::mutex> Lock(m_Mutex);
      Batch.swap(m_Pending);
    }
    for (auto& Fn : Batch) Fn();
    return static_cast<int>(Batch.size());
  }
  size_t PendingCount() {
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return m_Pending.size();
  }

 private:
  std::mutex m_Mutex;
  std::deque<std::function<void()>> m_Pending;
};
