#pragma once
// What the program needs of the operating system about its own process and the desktop:
// its path and arguments, the home directory, its version, the desktop opener, the
// modifier keys and the main thread. No Qt here; the shell plugs in what needs Qt.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The running program file, absolute (from /proc/self/exe); empty when unknown.
std::string ZqExePath();
// argv[0] .. argv[n] of this process (from /proc/self/cmdline).
std::vector<std::string> ZqProcessArgs();
// Splits the NUL-separated argument block of /proc/<pid>/cmdline.
std::vector<std::string> ZqSplitCmdline(std::string_view sBlock);
// $HOME, else the account's home directory from the password database.
std::string ZqHomeDir();
// Name and release of the operating system, e.g. "Linux 6.1.0-18-amd64".
std::string ZqOsDescription();
// The program version as set in the build ("a.b.c").
std::string ZqBuildVersion();
// The calling thread's id in the system (gettid).
int64_t ZqCurrentThreadId();
// The bytes thread nThreadId of this process has read through the system so far, from files
// and the page cache alike (rchar of /proc/self/task/<id>/io); -1 when not known.
int64_t ZqThreadBytesRead(int64_t nThreadId);
// Runs Work on a thread of its own and calls Wait(nWorkThreadId, rSeconds) on this thread about
// every nEveryMs milliseconds until it is done; what Work raises comes out here. For one long call
// (a library's, the database engine's) while a window paints: Wait must not touch what Work uses.
void ZqRunAside(const std::function<void()>& Work, const std::function<void(int64_t nThreadId, double rSeconds)>& Wait,
                int nEveryMs);
// Hands the heap's free pages back to the system, after a job that held much for a while.
void ZqReleaseFreeMemory();

// Starts a command from an argument vector, never through a shell; does not wait.
class IZqCommandRunner {
 public:
  virtual ~IZqCommandRunner() = default;
  // Argv[0] is looked up in PATH. Returns false when the command could not be started.
  virtual bool Start(const std::vector<std::string>& Argv) = 0;
  // The same, and once the command ended OnExit gets its exit code (-1 when a signal ended it)
  // on the main thread, through the program's main-thread queue; without a queue it is not
  // called.
  virtual bool StartWatched(const std::vector<std::string>& Argv, std::function<void(int nExitCode)> OnExit) {
    (void)OnExit;
    return Start(Argv);
  }
  // Runs the command to its end, waiting at most nMaxWaitMs, with its standard output in sOut
  // and its exit code in nExitCode. False when it could not be started, a signal ended it or
  // it took longer (it is then stopped). Meant for short queries; this default runs nothing.
  virtual bool RunForOutput(const std::vector<std::string>& Argv, int nMaxWaitMs, std::string& sOut,
                            int& nExitCode) {
    (void)Argv;
    (void)nMaxWaitMs;
    sOut.clear();
    nExitCode = -1;
    return false;
  }
};
// posix_spawnp; the child is reaped in the background so no zombie remains.
IZqCommandRunner& DefaultCommandRunner();

// The desktop's current modifier keys. The Qt shell installs its own at start;
// until then nothing counts as held.
class IZqModifierKeys {
 public:
  virtual ~IZqModifierKeys() = default;
  virtual bool IsCtrlDown() const = 0;
  virtual bool IsAltDown() const = 0;
};
// A fixed state: the core's stand-in and the tests' fake.
class TZqFixedModifierKeys : public IZqModifierKeys {
 public:
  bool IsCtrlDown() const override { return m_bCtrl; }
  bool IsAltDown() const override { return m_bAlt; }
  bool m_bCtrl = false;
  bool m_bAlt = false;
};
// Installs the source of the modifier state (nullptr: the built-in "nothing held");
// returns the previous one. The caller keeps the object alive while installed.
IZqModifierKeys* SetModifierKeys(IZqModifierKeys* pKeys);
IZqModifierKeys& CurrentModifierKeys();

// Runs calls on the main thread. The Qt shell implements it with a queued call; tests
// use a queue they run by hand. Post may be called from any thread and must not block.
class IZqMainThreadQueue {
 public:
  virtual ~IZqMainThreadQueue() = default;
  virtual void Post(std::function<void()> Fn) = 0;
};
// Installs the program's main-thread queue (nullptr: none); returns the previous one.
IZqMainThreadQueue* SetMainThreadQueue(IZqMainThreadQueue* pQueue);
IZqMainThreadQueue* CurrentMainThreadQueue();
