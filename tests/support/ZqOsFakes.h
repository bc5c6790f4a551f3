#pragma once
// Fakes for the operating-system seams: a command runner that records instead of
// starting, a main-thread queue that the test runs by hand, and a log of the disk steps
// of the file writers, and the flushes they really ask of the system.
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/ZqOsFiles.h"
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

// The disk steps of the writers and moves of platform/os while it lives, in order. Each
// step also keeps what Probe answered at that moment (for instance how many requests a
// peer has seen), so a test can tell what happened before a step and what after.
class TDiskStepLog {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);
  struct TStep {
    TZqDiskEvent Event;
    int nProbe = 0;
  };

  explicit TDiskStepLog(std::function<int()> Probe = {})
      : m_Probe(std::move(Probe)), m_Scope([this](const TZqDiskEvent& E) { Add(E); }) {}

  std::vector<TStep> Steps() const {
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return m_Steps;
  }
  // The last step that gave sPath its name, or npos.
  size_t RenameTo(const std::string& sPath) const {
    const auto S = Steps();
    for (size_t i = S.size(); i-- > 0;)
      if (S[i].Event.Step == TZqDiskStep::dsRenamed && Same(S[i].Event.sPath, sPath)) return i;
    return npos;
  }
  // The first step of kind Step on sPath after nAfter (npos: from the start), or npos.
  size_t After(size_t nAfter, TZqDiskStep Step, const std::string& sPath) const {
    const auto S = Steps();
    for (size_t i = nAfter == npos ? 0 : nAfter + 1; i < S.size(); ++i)
      if (S[i].Event.Step == Step && Same(S[i].Event.sPath, sPath)) return i;
    return npos;
  }
  // The step at which sPath, renamed into its place, had its folder synced, or npos.
  size_t FolderSyncedAfterRename(const std::string& sPath) const {
    const size_t nRename = RenameTo(sPath);
    if (nRename == npos) return npos;
    return After(nRename, TZqDiskStep::dsFolderSynced, std::filesystem::path(sPath).parent_path().string());
  }
  // Whether the file that took sPath's name was flushed before it took it, under any of
  // the names it had before.
  bool FlushedBeforeRename(const std::string& sPath) const {
    const auto S = Steps();
    std::string sName = sPath;
    for (size_t n = S.size(); n-- > 0;) {
      const TZqDiskEvent& E = S[n].Event;
      if (E.Step == TZqDiskStep::dsRenamed && Same(E.sPath, sName))
        sName = E.sFrom;
      else if (E.Step == TZqDiskStep::dsFileSynced && sName != sPath && Same(E.sPath, sName))
        return true;
    }
    return false;
  }

 private:
  static bool Same(const std::string& a, const std::string& b) {
    return std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal();
  }
  void Add(const TZqDiskEvent& E) {
    const int nProbe = m_Probe ? m_Probe() : 0;
    std::lock_guard<std::mutex> Lock(m_Mutex);
    m_Steps.push_back({E, nProbe});
  }
  std::function<int()> m_Probe;
  mutable std::mutex m_Mutex;
  std::vector<TStep> m_Steps;
  TZqDiskTraceScope m_Scope;  // last: it stops before the rest goes
};

// The fsync calls of platform/os while it lives, by the file each descriptor names as the
// system tells it; a file whose name starts with sFailPrefix fails its flush with nFailErrno,
// as a failing disk does. Every other call is made.
class TFsyncLog {
 public:
  explicit TFsyncLog(std::string sFailPrefix = {}, int nFailErrno = EIO)
      : m_sFailPrefix(std::move(sFailPrefix)), m_nFailErrno(nFailErrno), m_Scope([this](int fd) { return Sync(fd); }) {}

  std::vector<std::string> Paths() const {
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return m_Paths;
  }

 private:
  int Sync(int fd) {
    std::error_code ec;
    const std::string sPath = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
    {
      std::lock_guard<std::mutex> Lock(m_Mutex);
      m_Paths.push_back(sPath);
    }
    if (!m_sFailPrefix.empty() && sPath.compare(0, m_sFailPrefix.size(), m_sFailPrefix) == 0) return m_nFailErrno;
    return ::fsync(fd) == 0 ? 0 : errno;
  }
  std::string m_sFailPrefix;
  int m_nFailErrno;
  mutable std::mutex m_Mutex;
  std::vector<std::string> m_Paths;
  TZqFsyncScope m_Scope;  // last: it stops before the rest goes
};
