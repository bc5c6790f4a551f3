/*
 * Starts child processes, collects their end and answers questions about the running process,
 * mostly from /proc and libc. The runner's three entry points all go through Spawn; they differ in
 * who reaps the child, a detached thread for the starts that don't wait and ReapBy for the one
 * that collects output. Exit codes of watched children go to whichever main-thread queue is
 * installed when the child ends. The modifier-key source and that queue are shared process-wide as
 * atomic pointers that are not owned here, so an installed object must outlive its use.
 */
#include "platform/os/ZqOsProcess.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "TvlVersion.h"

extern char** environ;

namespace {

std::string ReadWholeFile(const char* pPath) {
  std::ifstream f(pPath, std::ios::binary);
  // Reads to the end of the stream without asking for a size, since /proc files report a length of
  // 0. A file that cannot be opened gives an empty string.
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// posix_spawnp of Argv (looked up in PATH), never through a shell. The child gets default
// signal handling and an unblocked mask whatever the program itself has set up.
bool Spawn(const std::vector<std::string>& Argv, const posix_spawn_file_actions_t* pActions, pid_t& Pid) {
  if (Argv.empty()) return false;
  std::vector<char*> Ptrs;
  Ptrs.reserve(Argv.size() + 1);
  // The pointers borrow the strings in Argv, which stay alive through the call. Two arguments give
  // three entries, the last being the null that ends the vector.
  for (const std::string& s : Argv) Ptrs.push_back(const_cast<char*>(s.c_str()));
  Ptrs.push_back(nullptr);
  posix_spawnattr_t Attr;
  posix_spawnattr_init(&Attr);
  sigset_t Empty, All;
  sigemptyset(&Empty);
  sigfillset(&All);
  posix_spawnattr_setsigmask(&Attr, &Empty);
  posix_spawnattr_setsigdefault(&Attr, &All);
  // Without these flags the mask and the default set stored above would be ignored.
  posix_spawnattr_setflags(&Attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const int nErr = posix_spawnp(&Pid, Ptrs[0], pActions, &Attr, Ptrs.data(), environ);
  posix_spawnattr_destroy(&Attr);
  return nErr == 0;
}

using TClock = std::chrono::steady_clock;

int MsLeft(TClock::time_point Deadline) {
  const auto n = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
  // Never negative, because poll takes a negative timeout as waiting forever. Part milliseconds
  // are cut off, so 0.9 ms left already counts as expired.
  return n > 0 ? static_cast<int>(n) : 0;
}

// Reaps Pid by the deadline; after it the child is killed. True when it exited by itself.
bool ReapBy(pid_t Pid, TClock::time_point Deadline, int& nExitCode) {
  for (;;) {
    int nStatus = 0;
    const pid_t nDone = waitpid(Pid, &nStatus, WNOHANG);
    if (nDone < 0 && errno == EINTR) continue;
    if (nDone < 0) return false;
    if (nDone == Pid) {
      if (!WIFEXITED(nStatus)) return false;
      nExitCode = WEXITSTATUS(nStatus);
      return true;
    }
    // Tested only after waitpid, so a child that has already ended still reports its code when the
    // deadline has passed.
    if (MsLeft(Deadline) == 0) {
      kill(Pid, SIGKILL);
      // The killed child must still be waited for, or it would remain a zombie.
      while (waitpid(Pid, &nStatus, 0) < 0 && errno == EINTR) {
      }
      return false;
    }
    // Its output is closed; the end is a matter of moments.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

class TZqSpawnRunner : public IZqCommandRunner {
 public:
  bool Start(const std::vector<std::string>& Argv) override { return StartWatched(Argv, {}); }

  bool RunForOutput(const std::vector<std::string>& Argv, int nMaxWaitMs, std::string& sOut,
                    int& nExitCode) override {
    sOut.clear();
    nExitCode = -1;
    int Fds[2];
    if (pipe2(Fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&Actions, Fds[1], 1);
    posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t Pid = 0;
    const bool bStarted = Spawn(Argv, &Actions, Pid);
    posix_spawn_file_actions_destroy(&Actions);
    // While the parent held this write end, the read below would never see the end of the output.
    close(Fds[1]);
    if (!bStarted) {
      close(Fds[0]);
      return false;
    }
    // One deadline covers both reading and reaping, so the two together share nMaxWaitMs.
    const TClock::time_point Deadline = TClock::now() + std::chrono::milliseconds(std::max(0, nMaxWaitMs));
    // A query answers in a line or two; more is not kept.
    constexpr std::size_t MAX_OUT = 64 * 1024;
    char Buf[4096];
    for (;;) {
      pollfd P{Fds[0], POLLIN, 0};
      const int nReady = poll(&P, 1, MsLeft(Deadline));
      if (nReady < 0 && errno == EINTR) continue;
      if (nReady <= 0) break;  // the time is up: ReapBy stops it
      const ssize_t n = read(Fds[0], Buf, sizeof Buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // Reading goes on past the cap with the surplus dropped, since a child facing a full pipe
      // would block and never exit. With 65000 bytes kept and 4096 read, 536 are added and sOut
      // stays at 65536.
      if (sOut.size() < MAX_OUT) sOut.append(Buf, std::min(static_cast<std::size_t>(n), MAX_OUT - sOut.size()));
    }
    close(Fds[0]);
    return ReapBy(Pid, Deadline, nExitCode);
  }

  bool StartWatched(const std::vector<std::string>& Argv, std::function<void(int nExitCode)> OnExit) override {
    pid_t Pid = 0;
    if (!Spawn(Argv, nullptr, Pid)) return false;
    // The child is always reaped; its outcome goes to the main thread when it is wanted.
    std::thread([Pid, OnExit = std::move(OnExit)]() mutable {
      int nStatus = 0;
      pid_t nDone = 0;
      while ((nDone = waitpid(Pid, &nStatus, 0)) < 0 && errno == EINTR) {
      }
      if (!OnExit) return;
      const int nCode = nDone == Pid && WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
      // The queue is looked up when the child ends, not when it starts; with none installed at
      // that moment the code is dropped.
      if (IZqMainThreadQueue* pQueue = CurrentMainThreadQueue())
        pQueue->Post([OnExit = std::move(OnExit), nCode] { OnExit(nCode); });
    }).detach();
    return true;
  }
};

TZqFixedModifierKeys g_NoKeys;
std::atomic<IZqModifierKeys*> g_pModifierKeys{nullptr};
std::atomic<IZqMainThreadQueue*> g_pMainQueue{nullptr};

}  // namespace

std::string ZqExePath() {
  std::string sBuf(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", sBuf.data(), sBuf.size());
  // readlink neither adds a terminator nor reports truncation, so a completely filled buffer is
  // taken as cut off: 4095 bytes pass, 4096 give an empty path.
  if (n <= 0 || static_cast<size_t>(n) >= sBuf.size()) return {};
  sBuf.resize(static_cast<size_t>(n));
  return sBuf;
}

std::vector<std::string> ZqSplitCmdline(std::string_view sBlock) {
  std::vector<std::string> Args;
  size_t nStart = 0;
  while (nStart < sBlock.size()) {
    size_t nEnd = sBlock.find('\0', nStart);
    if (nEnd == std::string_view::npos) nEnd = sBlock.size();
    Args.emplace_back(sBlock.substr(nStart, nEnd - nStart));
    // Steps over the NUL, so a closing one adds no empty argument: "a\0b\0" gives two entries,
    // while "a\0\0b" keeps the empty one in the middle.
    nStart = nEnd + 1;
  }
  return Args;
}

std::vector<std::string> ZqProcessArgs() { return ZqSplitCmdline(ReadWholeFile("/proc/self/cmdline")); }

std::string ZqHomeDir() {
  const char* pHome = std::getenv("HOME");
  // An empty HOME counts as unset.
  if (pHome && *pHome) return pHome;
  long nSize = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may answer -1 for no fixed limit, hence the fallback size. Pw.pw_dir points into this
  // buffer and is copied into the result before the buffer goes.
  std::string sBuf(nSize > 0 ? static_cast<size_t>(nSize) : 16384, '\0');
  passwd Pw{};
  passwd* pResult = nullptr;
  if (getpwuid_r(getuid(), &Pw, sBuf.data(), sBuf.size(), &pResult) == 0 && pResult && Pw.pw_dir)
    return Pw.pw_dir;
  return {};
}

std::string ZqOsDescription() {
  utsname u{};
  if (uname(&u) != 0) return "Linux";
  return std::string(u.sysname) + " " + u.release;
}

std::string ZqBuildVersion() { return TVL_VERSION_STR; }

int64_t ZqCurrentThreadId() { return static_cast<int64_t>(::gettid()); }

int64_t ZqThreadBytesRead(int64_t nThreadId) {
  std::ifstream In("/proc/self/task/" + std::to_string(nThreadId) + "/io");
  std::string sKey;
  int64_t n = 0;
  // Takes the file as pairs of label and number; when the thread has no such file the loop never
  // runs and -1 is returned.
  while (In >> sKey >> n)
    if (sKey == "rchar:") return n;
  return -1;
}

void ZqRunAside(const std::function<void()>& Work, const std::function<void(int64_t nThreadId, double rSeconds)>& Wait,
                int nEveryMs) {
  std::atomic<int64_t> nThread{0};
  const auto Start = std::chrono::steady_clock::now();
  // Done is declared after nThread and its destructor waits for the thread, so if Wait raises,
  // Work still ends before the variables it refers to are gone.
  std::future<void> Done = std::async(std::launch::async, [&] {
    nThread = ZqCurrentThreadId();
    Work();
  });
  for (bool bDone = false; !bDone;) {
    // Called at least once, even for instant work, and the thread id may still be 0 if the new
    // thread has not stored it yet.
    Wait(nThread.load(), std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count());
    bDone = Done.wait_for(std::chrono::milliseconds(nEveryMs)) == std::future_status::ready;
  }
  Done.get();
}

void ZqReleaseFreeMemory() { malloc_trim(0); }

IZqCommandRunner& DefaultCommandRunner() {
  static TZqSpawnRunner Runner;
  return Runner;
}

// Handing back the previous source lets a caller restore it later.
IZqModifierKeys* SetModifierKeys(IZqModifierKeys* pKeys) { return g_pModifierKeys.exchange(pKeys); }

IZqModifierKeys& CurrentModifierKeys() {
  IZqModifierKeys* p = g_pModifierKeys.load();
  return p ? *p : g_NoKeys;
}

IZqMainThreadQueue* SetMainThreadQueue(IZqMainThreadQueue* pQueue) { return g_pMainQueue.exchange(pQueue); }
IZqMainThreadQueue* CurrentMainThreadQueue() { return g_pMainQueue.load(); }
