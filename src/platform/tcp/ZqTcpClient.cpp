/*
 * Resolves a host, connects a socket within a time limit and then exchanges text lines with the
 * peer. Received bytes gather in m_Pending, from which ReadRawLine cuts one line per call and
 * ReadLn trims it. A socket of -1 means not connected; a failed send or receive goes back to that
 * state through Disconnect before it raises EZqError. Connect has to come before the first write
 * or read.
 */
#include "platform/tcp/ZqTcpClient.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/ZqError.h"

namespace {

// Connects one address with a time-out; answers the socket or -1.
int ConnectOne(const addrinfo* pAddr, int nTimeoutMs) {
  int s = ::socket(pAddr->ai_family, pAddr->ai_socktype | SOCK_CLOEXEC, pAddr->ai_protocol);
  if (s < 0) return -1;
  int nFlags = fcntl(s, F_GETFL, 0);
  // Non-blocking mode lets connect return at once, so that poll can apply the time-out. The saved
  // flags are put back on success because the later sends expect a blocking socket.
  fcntl(s, F_SETFL, nFlags | O_NONBLOCK);
  int rc = ::connect(s, pAddr->ai_addr, pAddr->ai_addrlen);
  if (rc != 0 && errno == EINPROGRESS) {
    pollfd p{s, POLLOUT, 0};
    rc = ::poll(&p, 1, nTimeoutMs);
    if (rc == 1) {
      int nErr = 0;
      socklen_t nLen = sizeof(nErr);
      // A failed attempt also makes the socket ready, so SO_ERROR decides whether the connection
      // stands.
      getsockopt(s, SOL_SOCKET, SO_ERROR, &nErr, &nLen);
      rc = nErr == 0 ? 0 : -1;
    } else {
      rc = -1;
    }
  }
  if (rc != 0) {
    ::close(s);
    return -1;
  }
  fcntl(s, F_SETFL, nFlags);
  int nOne = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof(nOne));
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

}  // namespace

TZqTcpClient::~TZqTcpClient() { Disconnect(); }

void TZqTcpClient::Connect(const std::string& sHost, int nPort, int nTimeoutMs) {
  Disconnect();
  addrinfo Hints{};
  Hints.ai_family = m_Version == TZqIPVersion::IPv4 ? AF_INET : AF_INET6;
  Hints.ai_socktype = SOCK_STREAM;
  addrinfo* pList = nullptr;
  std::string sPort = std::to_string(nPort);
  int rc = getaddrinfo(sHost.c_str(), sPort.c_str(), &Hints, &pList);
  if (rc != 0 || !pList) throw EZqError("Could not resolve host " + sHost);
  // Addresses are tried in the resolver's order and the time-out applies per address: three silent
  // ones at 10000 ms take about 30 seconds.
  for (addrinfo* p = pList; p && m_nSocket < 0; p = p->ai_next) m_nSocket = ConnectOne(p, nTimeoutMs);
  freeaddrinfo(pList);
  if (m_nSocket < 0) throw EZqError("Could not connect to " + sHost + ":" + sPort);
  m_Pending.clear();
}

void TZqTcpClient::Disconnect() noexcept {
  if (m_nSocket >= 0) {
    ::shutdown(m_nSocket, SHUT_RDWR);
    ::close(m_nSocket);
    m_nSocket = -1;
  }
  m_Pending.clear();
}

void TZqTcpClient::WriteLn(const std::string& sText) {
  if (m_nSocket < 0) throw EZqError("Not connected");
  std::string sLine = sText + "\r\n";
  size_t nDone = 0;
  while (nDone < sLine.size()) {
    // One send may take part of the line, so nDone marks where the next one starts. MSG_NOSIGNAL
    // turns a closed peer into an error instead of a SIGPIPE.
    ssize_t n = ::send(m_nSocket, sLine.data() + nDone, sLine.size() - nDone, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Disconnect();
      throw EZqError("Connection closed while writing");
    }
    nDone += static_cast<size_t>(n);
  }
}

std::string TZqTcpClient::ReadRawLine() {
  for (;;) {
    size_t nPos = m_Pending.find('\n');
    if (nPos != std::string::npos) {
      // With "OK\r\nNE" pending this answers "OK" and keeps "NE" for the next call.
      std::string sLine = m_Pending.substr(0, nPos);
      m_Pending.erase(0, nPos + 1);
      if (!sLine.empty() && sLine.back() == '\r') sLine.pop_back();
      return sLine;
    }
    if (m_nSocket < 0) throw EZqError("Not connected");
    pollfd p{m_nSocket, POLLIN, 0};
    int rc = ::poll(&p, 1, m_nReadTimeoutMs);
    if (rc < 0 && errno == EINTR) continue;
    // The connection and a half-received line survive a time-out, so a later call can complete the
    // line.
    if (rc == 0) throw EZqError("Read timed out");
    char Buf[4096];
    ssize_t n = rc > 0 ? ::recv(m_nSocket, Buf, sizeof(Buf), 0) : -1;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Disconnect();
      throw EZqError("Connection closed gracefully");
    }
    m_Pending.append(Buf, static_cast<size_t>(n));
  }
}

std::string TZqTcpClient::ReadLn() {
  int nEmpty = 0;
  for (;;) {
    std::string sLine = Trim(ReadRawLine());
    if (!sLine.empty()) return sLine;
    // The count starts anew with each call: one blank line is skipped, the second raises.
    if (++nEmpty >= 2) throw EZqError("Too many empty lines");
  }
}
