/*
 * Forks a child that sends its starting peak memory, a space and the job's answer through a pipe;
 * the parent subtracts that start from the final peak wait4 reports.
 */
#include "support/ChildMemory.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "support/TestSupport.h"

#ifdef TVL_ASAN
extern "C" void __sanitizer_purge_allocator();
#endif

TChildRun RunInChild(TChildGuard& Guard, const std::function<std::string()>& f) {
  if (Guard.m_bHung) {
    ADD_FAILURE() << "not run: an earlier child hung";
    return {"not run", -1};
  }
  const unsigned nMaxSeconds = static_cast<unsigned>(kHangGuard.count());
  int Pipe[2];
  EXPECT_EQ(pipe(Pipe), 0);
  const pid_t nPid = fork();
  if (nPid == 0) {
    close(Pipe[0]);
    // What earlier tests freed stays resident in the heap and would be taken again unseen.
#ifdef TVL_ASAN
    __sanitizer_purge_allocator();
#else
    malloc_trim(0);
#endif
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    rusage Before{};
    getrusage(RUSAGE_SELF, &Before);
    std::string s = std::to_string(Before.ru_maxrss) + " ";
    // Left unhandled, SIGALRM ends the child, and the parent tells a hang by that signal.
    alarm(nMaxSeconds);
    try {
      s += f();
    } catch (...) {
      s += "an exception";
    }
    if (write(Pipe[1], s.data(), s.size()) != static_cast<ssize_t>(s.size())) _exit(2);
    // Skips the exit handlers and static destructors inherited from the test process.
    _exit(0);
  }
  // While the parent held this end open, its read would never see end of file.
  close(Pipe[1]);
  std::string s;
  char Buf[4096];
  // Drained before waiting, since a child with an answer larger than the pipe's buffer blocks in
  // write.
  for (ssize_t n; (n = read(Pipe[0], Buf, sizeof Buf)) > 0;) s.append(Buf, static_cast<size_t>(n));
  close(Pipe[0]);
  int nStatus = 0;
  rusage Usage{};
  EXPECT_EQ(wait4(nPid, &nStatus, 0, &Usage), nPid);
  if (WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGALRM) {
    Guard.m_bHung = true;
    ADD_FAILURE() << "hung: killed by the guard after " << nMaxSeconds << " s";
  } else {
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
  }
  TChildRun Run;
  const size_t nSpace = s.find(' ');
  if (nSpace == std::string::npos) return Run;
  Run.sAnswer = s.substr(nSpace + 1);
  // A start of 20480 and a final peak of 25600 give 5120.
  Run.nGrowthKb = Usage.ru_maxrss - std::stol(s.substr(0, nSpace));
  return Run;
}
