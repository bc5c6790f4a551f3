#pragma once
// A blocking TCP line client over IPv4 or IPv6 (POSIX sockets).
#include <string>

enum class TZqIPVersion { IPv4, IPv6 };

class TZqTcpClient {
 public:
  explicit TZqTcpClient(TZqIPVersion Version = TZqIPVersion::IPv4) : m_Version(Version) {}
  ~TZqTcpClient();
  TZqTcpClient(const TZqTcpClient&) = delete;
  TZqTcpClient& operator=(const TZqTcpClient&) = delete;

  // Raises EZqError when the host cannot be resolved for this IP version or refuses.
  void Connect(const std::string& sHost, int nPort, int nTimeoutMs = 10000);
  bool Connected() const { return m_nSocket >= 0; }
  void Disconnect() noexcept;
  // Writes the text and CR LF.
  void WriteLn(const std::string& sText);
  // The first line that is not empty after trimming blanks; raises after two empty lines,
  // when the peer closes, or after the read time-out.
  std::string ReadLn();
  void SetReadTimeoutMs(int nMs) { m_nReadTimeoutMs = nMs; }

 private:
  std::string ReadRawLine();
  TZqIPVersion m_Version;
  int m_nSocket = -1;
  int m_nReadTimeoutMs = 30000;
  std::string m_Pending;
};
