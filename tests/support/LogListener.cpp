/*
 * Runs a line-based TCP server on its own thread. The constructor binds and listens before it
 * starts Run, which accepts a client and hands it to Serve until that connection ends. Serve cuts
 * the stream into lines, stores them under m_Mutex and wakes WaitForLines, while the test's thread
 * reads copies through Lines.
 */
#include "support/LogListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "support/TestSupport.h"

TLogListener::TLogListener(TReplyFn Reply, bool bIPv6) : m_Reply(std::move(Reply)) {
  m_nListen = ::socket(bIPv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int nOne = 1;
  setsockopt(m_nListen, SOL_SOCKET, SO_REUSEADDR, &nOne, sizeof(nOne));
  int rc;
  if (bIPv6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    rc = ::bind(m_nListen, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t n = sizeof(a);
    getsockname(m_nListen, reinterpret_cast<sockaddr*>(&a), &n);
    // The port was left 0 in the bind, so the kernel picked a free one, which is read back here
    // for Port().
    m_nPort = ntohs(a.sin6_port);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rc = ::bind(m_nListen, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t n = sizeof(a);
    getsockname(m_nListen, reinterpret_cast<sockaddr*>(&a), &n);
    m_nPort = ntohs(a.sin_port);
  }
  if (rc != 0 || ::listen(m_nListen, 8) != 0) throw std::runtime_error("listen failed");
  m_Thread = std::thread([this] { Run(); });
}

TLogListener::~TLogListener() {
  // The order matters: the thread must have ended before its listening socket is closed.
  m_bStop = true;
  if (m_Thread.joinable()) m_Thread.join();
  ::close(m_nListen);
}

std::vector<std::string> TLogListener::Lines() {
  std::lock_guard<std::mutex> Lock(m_Mutex);
  return m_Lines;
}

bool TLogListener::WaitForLines(size_t n) {
  std::unique_lock<std::mutex> Lock(m_Mutex);
  return m_Cond.wait_for(Lock, kHangGuard, [&] { return m_Lines.size() >= n; });
}

void TLogListener::Run() {
  while (!m_bStop) {
    pollfd p{m_nListen, POLLIN, 0};
    // The 100 ms limit lets the loop see m_bStop even when no client comes.
    if (::poll(&p, 1, 100) != 1) continue;
    int s = ::accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (s < 0) continue;
    ++m_nConnections;
    Serve(s);  // one client at a time is all the appender needs
    ::close(s);
  }
}

void TLogListener::Serve(int s) {
  std::string sBuf;
  while (!m_bStop) {
    pollfd p{s, POLLIN, 0};
    if (::poll(&p, 1, 100) != 1) continue;
    char Buf[4096];
    ssize_t n = ::recv(s, Buf, sizeof(Buf), 0);
    // Zero is an orderly close and a negative value an error; both count as ended by the client,
    // unlike a "<drop>" or a stop.
    if (n <= 0) {
      ++m_nClosedByClient;
      return;
    }
    sBuf.append(Buf, static_cast<size_t>(n));
    size_t nPos;
    // One recv may hold several lines or part of one: "log:a\r\nlog:b" yields "log:a" and keeps
    // "log:b" until its own line end arrives.
    while ((nPos = sBuf.find("\r\n")) != std::string::npos) {
      std::string sLine = sBuf.substr(0, nPos);
      sBuf.erase(0, nPos + 2);
      std::string sReply;
      bool bLog = sLine.rfind("log:", 0) == 0;
      {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        m_Lines.push_back(sLine);
        // The reply function runs with m_Mutex held, so it must not call Lines or WaitForLines.
        // Its number starts at 0, skips logins and runs on across connections.
        if (bLog) sReply = m_Reply(sLine, m_nLogLines++);
      }
      m_Cond.notify_all();
      if (!bLog) continue;
      if (sReply == "<drop>") return;
      sReply += "\r\n";
      ::send(s, sReply.data(), sReply.size(), MSG_NOSIGNAL);
    }
  }
}
