#include "platform/os/ZqOsProcess.h"

#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "TvlVersion.h"

extern char** environ;

namespace {

std::string ReadWholeFile(const char* pPath) {
  std::ifstream f(pPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class TZqSpawnRunner : public IZqCommandRunner {
 public:
  bool Start(const std::vector<std::string>& Argv) override { return StartWatched(Argv, {}); }

  bool StartWatched(const std::vector<std::string>& Argv, std::function<void(int nExitCode)> OnExit) override {
    if (Argv.empty()) return false;
    std::vector<char*> Ptrs;
    Ptrs.reserve(Argv.size() + 1);
    for (const std::string& s : Argv) Ptrs.push_back(const_cast<char*>(s.c_str()));
    Ptrs.push_back(nullptr);

    // The child gets default signal handling and an unblocked mask whatever the
    // program itself has set up.
    posix_spawnattr_t Attr;
    posix_spawnattr_init(&Attr);
    sigset_t Empty, All;
    sigemptyset(&Empty);
    sigfillset(&All);
    posix_spawnattr_setsigmask(&Attr, &Empty);
    posix_spawnattr_setsigdefault(&Attr, &All);
    posix_spawnattr_setflags(&Attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t Pid = 0;
    int nErr = posix_spawnp(&Pid, Ptrs[0], nullptr, &Attr, Ptrs.data(), environ);
    posix_spawnattr_destroy(&Attr);
    if (nErr != 0) return false;
    // The child is always reaped; its outcome goes to the main thread when it is wanted.
    std::thread([Pid, OnExit = std::move(OnExit)]() mutable {
      int nStatus = 0;
      pid_t nDone = 0;
      while ((nDone = waitpid(Pid, &nStatus, 0)) < 0 && errno == EINTR) {
      }
      if (!OnExit) return;
      const int nCode = nDone == Pid && WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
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
    nStart = nEnd + 1;
  }
  return Args;
}

std::vector<std::string> ZqProcessArgs() { return ZqSplitCmdline(ReadWholeFile("/proc/self/cmdline")); }

std::string ZqHomeDir() {
  const char* pHome = std::getenv("HOME");
  if (pHome && *pHome) return pHome;
  long nSize = sysconf(_SC_GETPW_R_SIZE_MAX);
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

IZqCommandRunner& DefaultCommandRunner() {
  static TZqSpawnRunner Runner;
  return Runner;
}

IZqModifierKeys* SetModifierKeys(IZqModifierKeys* pKeys) { return g_pModifierKeys.exchange(pKeys); }

IZqModifierKeys& CurrentModifierKeys() {
  IZqModifierKeys* p = g_pModifierKeys.load();
  return p ? *p : g_NoKeys;
}

IZqMainThreadQueue* SetMainThreadQueue(IZqMainThreadQueue* pQueue) { return g_pMainQueue.exchange(pQueue); }
IZqMainThreadQueue* CurrentMainThreadQueue() { return g_pMainQueue.load(); }
