#pragma once
// A small TCP log server on the loopback address for the network appender's tests.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TLogListener {
 public:
  // Answers each "log:" line; the reply "<drop>" closes the connection instead.
  using TReplyFn = std::function<std::string(const std::string& sLine, int nLogLineNo)>;
  explicit TLogListener(TReplyFn Reply, bool bIPv6 = false);
  ~TLogListener();
  int Port() const { return m_nPort; }
  std::vector<std::string> Lines();  // every line received, logins included
  int Connections() const { return m_nConnections.load(); }
  int ClosedByClient() const { return m_nClosedByClient.load(); }  // connections the client ended
  // Waits until at least n lines have arrived (false only when they never come: a hang).
  bool WaitForLines(size_t n);

 private:
  void Run();
  void Serve(int nSocket);
  TReplyFn m_Reply;
  int m_nListen = -1;
  int m_nPort = 0;
  std::atomic<bool> m_bStop{false};
  std::atomic<int> m_nConnections{0};
  std::atomic<int> m_nClosedByClient{0};
  int m_nLogLines = 0;
  std::mutex m_Mutex;
  std::condition_variable m_Cond;
  std::vector<std::string> m_Lines;
  std::thread m_Thread;
};
