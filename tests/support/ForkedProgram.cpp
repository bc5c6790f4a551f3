/*
 * Runs a function in a forked child and lets both processes meet at a chosen point through two
 * pipes, one for each direction. The constructor forks, and the child never returns from it. Hold
 * sends a byte and blocks until Release answers it, while WaitUntilHeld and Wait serve the parent.
 */
#include "support/ForkedProgram.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>

namespace {

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool ReadByte(int fd) {
  char c = 0;
  for (;;) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n >= 0) return n == 1;
    if (errno != EINTR) return false;
  }
}

void WriteByte(int fd) {
  const char c = 1;
  while (::write(fd, &c, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace

TForkedProgram::TForkedProgram(const std::function<void(TForkedProgram&)>& Body) {
  if (::pipe(m_ToParent) != 0 || ::pipe(m_ToChild) != 0) return;
  // Output still buffered at the fork would otherwise be written by both processes.
  std::fflush(nullptr);
  m_nPid = ::fork();
  if (m_nPid != 0) {
    // With this write end open in the parent, WaitUntilHeld would never see end of file when the
    // child dies before Hold.
    CloseFd(m_ToParent[1]);
    CloseFd(m_ToChild[0]);
    return;
  }
  CloseFd(m_ToParent[0]);
  CloseFd(m_ToChild[1]);
  int nCode = 0;
  try {
    Body(*this);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "second program: %s\n", E.what());
    nCode = 2;
  } catch (...) {
    nCode = 2;
  }
  std::fflush(nullptr);
  ::_exit(nCode);
}

TForkedProgram::~TForkedProgram() {
  if (m_nPid > 0) {
    ::kill(m_nPid, SIGKILL);
    Wait();
  }
  for (int* p : {m_ToParent, m_ToChild}) {
    CloseFd(p[0]);
    CloseFd(p[1]);
  }
}

void TForkedProgram::Hold() {
  WriteByte(m_ToParent[1]);
  ReadByte(m_ToChild[0]);
}

bool TForkedProgram::WaitUntilHeld() { return m_nPid > 0 && ReadByte(m_ToParent[0]); }

void TForkedProgram::Release() { WriteByte(m_ToChild[1]); }

int TForkedProgram::Wait() {
  if (m_nPid <= 0) return -1;
  int nStatus = 0;
  pid_t r = 0;
  while ((r = ::waitpid(m_nPid, &nStatus, 0)) < 0 && errno == EINTR) {
  }
  // Forgetting the pid keeps the destructor from signalling a process already reaped; a second
  // Wait answers -1.
  m_nPid = -1;
  if (r < 0 || !WIFEXITED(nStatus)) return -1;
  return WEXITSTATUS(nStatus);
}
