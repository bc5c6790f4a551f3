#pragma once
// A second program on the same administration: its body runs in a forked child process,
// which can stop at a seam (Hold) until the parent releases it. Pipes carry both signals,
// so neither side waits on time. Neither side may use a database connection opened
// before the fork.
#include <sys/types.h>

#include <functional>

class TForkedProgram {
 public:
  // The child ends with 0 when Body returns, with 2 when it raises (its text on stderr);
  // Body may end it with a code of its own by _exit.
  explicit TForkedProgram(const std::function<void(TForkedProgram&)>& Body);
  ~TForkedProgram();  // kills a child still running
  TForkedProgram(const TForkedProgram&) = delete;
  TForkedProgram& operator=(const TForkedProgram&) = delete;

  // In the child: tells the parent the seam is reached and waits for Release.
  void Hold();
  // In the parent: true once the child holds at its seam, false when it ended first.
  bool WaitUntilHeld();
  void Release();
  // The child's exit code once it ended; -1 when it was killed or never started.
  int Wait();

 private:
  pid_t m_nPid = -1;
  int m_ToParent[2] = {-1, -1}, m_ToChild[2] = {-1, -1};
};
