// The network appender: a bounded buffer filled by append, emptied by a worker that sends
// each line to a log server and waits for its result code.
#include <chrono>
#include <cstdlib>

#include "platform/base/ZqError.h"
#include "components/ZqLogging.h"
#include "platform/tcp/ZqTcpClient.h"

namespace {

// Covers host and port together, so that a probe reads a matching pair even when another thread is
// setting them.
std::mutex gProbeMutex;
std::string gProbeHost;  // empty: no probe, IPv4
int gProbePort = 80;

bool ProbeConnects(TZqIPVersion V, const std::string& sHost, int nPort) {
  // Whatever is thrown while connecting or disconnecting counts as no connection, so the caller
  // gets a plain yes or no.
  try {
    TZqTcpClient Client(V);
    Client.Connect(sHost, nPort, 5000);
    Client.Disconnect();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

void zqSetPreferIPv4Probe(const std::string& sHost, int nPort) {
  std::lock_guard<std::mutex> Lock(gProbeMutex);
  gProbeHost = sHost;
  gProbePort = nPort;
}

bool zqPreferIPv4() {
  std::string sHost;
  int nPort = 0;
  {
    // The pair is copied out and the lock released before probing, because a connect can block and
    // would otherwise hold up zqSetPreferIPv4Probe.
    std::lock_guard<std::mutex> Lock(gProbeMutex);
    sHost = gProbeHost;
    nPort = gProbePort;
  }
  if (sHost.empty()) return true;
  if (ProbeConnects(TZqIPVersion::IPv4, sHost, nPort)) return true;
  // IPv6 is chosen only when the IPv4 probe fails and the IPv6 probe succeeds; when both fail the
  // answer stays IPv4.
  return !ProbeConnects(TZqIPVersion::IPv6, sHost, nPort);
}

std::string zqInterpretServerResult(const std::string& sLine) {
  // An empty return means success, so an empty line has to become an error text of its own.
  // "404:no such log" gives "ZQLOGPTCP_NOTFOUND:no such log", "200:ok" gives an empty string.
  if (sLine.empty()) return "server result was empty";
  size_t nColon = sLine.find(':');
  std::string sCode = sLine, sDetail;
  bool bDetail = false;
  // A colon in first place is not split off: ":x" stays whole and is turned down below as holding
  // no number.
  if (nColon != std::string::npos && nColon > 0) {
    sCode = sLine.substr(0, nColon);
    sDetail = sLine.substr(nColon + 1);
    bDetail = true;
  }
  if (sCode.empty()) return "server result code was empty";
  char* pEnd = nullptr;
  // strtol sets errno on overflow but does not clear it, so an old value would look like a
  // failure. The pEnd tests demand that the whole code is a number: "200 OK" is refused because
  // parsing stops at the space.
  errno = 0;
  long nCode = std::strtol(sCode.c_str(), &pEnd, 10);
  if (errno != 0 || *pEnd != '\0' || pEnd == sCode.c_str()) return "server result contained no result code";
  const char* pName = nullptr;
  switch (nCode) {
    case 200:
      return {};
    case 400: pName = "ZQLOGPTCP_BADREQUEST"; break;
    case 401: pName = "ZQLOGPTCP_UNAUTHORIZED"; break;
    case 402: pName = "ZQLOGPTCP_PAYMENTREQUIRED"; break;
    case 403: pName = "ZQLOGPTCP_FORBIDDEN"; break;
    case 404: pName = "ZQLOGPTCP_NOTFOUND"; break;
    case 405: pName = "ZQLOGPTCP_METHODNOTALLOWED"; break;
    case 500: pName = "ZQLOGPTCP_INTERNALSERVERERROR"; break;
    case 501: pName = "ZQLOGPTCP_NOTIMPLEMENTED"; break;
    case 503: pName = "ZQLOGPTCP_SERVICETEMPORARYUNAVAILABLE"; break;
    default:
      return "unknown result code in server result";
  }
  return bDetail ? std::string(pName) + ":" + sDetail : std::string(pName);
}

// ---------------------------------------------------------------------------

TZqLogAppenderTCPThread::~TZqLogAppenderTCPThread() {
  // The thread must be joined before m_Thread is destroyed; destroying a joinable std::thread ends
  // the program.
  Terminate();
  WaitFor();
}

void TZqLogAppenderTCPThread::Start() { m_Thread = std::thread([this] { Execute(); }); }

void TZqLogAppenderTCPThread::Terminate() {
  // The flag changes under the mutex that Sleep waits with, so the wake-up cannot fall between
  // Sleep's test of the flag and its wait.
  std::lock_guard<std::mutex> Lock(m_Mutex);
  m_bTerminated = true;
  m_Cond.notify_all();
}

void TZqLogAppenderTCPThread::WaitFor() {
  if (m_Thread.joinable()) m_Thread.join();
}

void TZqLogAppenderTCPThread::setMachineIdent(const std::string& v) {
  std::lock_guard<std::mutex> Lock(m_Mutex);
  fMachineIdent = v;
}

std::string TZqLogAppenderTCPThread::MachineIdent() {
  std::lock_guard<std::mutex> Lock(m_Mutex);
  return fMachineIdent;
}

bool TZqLogAppenderTCPThread::Sleep(int nMs) {
  std::unique_lock<std::mutex> Lock(m_Mutex);
  // The predicate ignores spurious wake-ups and returns at once when Terminate came first. The
  // result is False once the worker has to end, which callers use to leave their loops.
  m_Cond.wait_for(Lock, std::chrono::milliseconds(nMs), [this] { return m_bTerminated; });
  return !m_bTerminated;
}

void TZqLogAppenderTCPThread::dropClient() {
  if (fTCP) fTCP->Disconnect();
  fTCP.reset();
}

void TZqLogAppenderTCPThread::connect(bool bIPv4) {
  // fTCP is set before Connect, so when Connect throws, the dropClient at the end of Execute still
  // clears it. The login is two lines, user name and MD5 hex of the password (an empty line
  // without one); no reply is read here.
  fTCP = std::make_unique<TZqTcpClient>(bIPv4 ? TZqIPVersion::IPv4 : TZqIPVersion::IPv6);
  fTCP->Connect(HostOrIP, Port);
  if (!Username.empty()) {
    fTCP->WriteLn(Username);
    fTCP->WriteLn(Password.empty() ? std::string() : zqMD5Hex(Password));
  }
}

void TZqLogAppenderTCPThread::Execute() {
  using Clock = std::chrono::steady_clock;
  auto tLastActivity = Clock::now();
  try {
    for (;;) {
      {
        // Locked in a block of its own: Sleep takes the same non-recursive mutex further down and
        // would deadlock if it were still held.
        std::lock_guard<std::mutex> Lock(m_Mutex);
        if (m_bTerminated) break;
      }
      std::string sEntry = Adapter ? Adapter->getNextEntry() : std::string();
      if (sEntry.empty()) {
        auto nIdle = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - tLastActivity).count();
        // Whole seconds are compared with "greater than": at 60 the connection is dropped once 61
        // seconds have passed. Zero or less keeps an idle connection open.
        if (fTCP && DisconnectSeconds > 0 && nIdle > DisconnectSeconds) {
          tLastActivity = Clock::now();
          dropClient();
        }
        if (!Sleep(1000)) break;
        continue;
      }
      tLastActivity = Clock::now();
      if (!fTCP) connect(zqPreferIPv4());  // an error here ends the worker
      int nTries = 0;
      bool bGone = false;
      for (;;) {
        // connect runs only while fTCP is empty, so a closed connection is flagged here and
        // dropped after the loop; the next entry then connects anew.
        if (!fTCP || !fTCP->Connected()) {
          bGone = true;
          break;
        }
        std::string sError;
        try {
          fTCP->WriteLn("log:" + sEntry);
          sError = zqInterpretServerResult(fTCP->ReadLn());
        } catch (const std::exception& E) {
          // A failed write or read counts as a failed try, like an error code from the server;
          // caught here, it does not reach the outer handler that ends the worker.
          sError = E.what();
        }
        if (sError.empty()) {
          nTries = 0;
          break;
        }
        ++nTries;
        if (!Sleep(500)) break;
        // RetryCount counts the tries after the first: at 3 the fourth failure makes nTries 4 and
        // ends the loop.
        if (nTries > RetryCount) break;
      }
      if (bGone) dropClient();
      if (nTries > RetryCount) {
        dropClient();  // the entry is lost
        if (!Sleep(1500)) break;
      }
    }
  } catch (...) {
    // A failed connect or login ends the worker; the buffer then fills up.
  }
  dropClient();
}

// ---------------------------------------------------------------------------

TZqLogAppenderTCP::TZqLogAppenderTCP(TZqComponent* AOwner)
    : TZqLogAppender(AOwner),
      fFormatSettings(zqGetFormatSettings()),
      fLevelFilter(std::make_unique<TZqLoggerMessageFilterLevelSet>()),
      fFormater(std::make_unique<TZqLogFormaterTCP>()) {
  fLevelFilter->setLevelSet(ZqLevelBit(ZQLL_WARN) | ZqLevelBit(ZQLL_ERROR) | ZqLevelBit(ZQLL_FATAL));
}

TZqLogAppenderTCP::~TZqLogAppenderTCP() {
  // The worker must be joined first, since it calls getNextEntry on this object and its buffer.
  stop();
  clearBuffer();
}

void TZqLogAppenderTCP::setMachineIdent(const std::string& v) {
  if (v == fMachineIdent) return;
  fMachineIdent = v;
  fFormater->setMachineIdent(v);
  if (fWorker) fWorker->setMachineIdent(v);
}

void TZqLogAppenderTCP::append(TZqLoggerMessage& aEvent) {
  // The worker starts with the first event, even one that the filters then hold back.
  if (!isStarted()) start();
  if (fLevelFilter->match(&aEvent) && (!fUserFilter || fUserFilter->match(&aEvent))) bufferEntry(aEvent);
}

void TZqLogAppenderTCP::bufferEntry(const TZqLoggerMessage& aEvent) {
  int nMax = MaxEntries();
  bool bFull = false;
  {
    std::lock_guard<std::mutex> Lock(fBufferLock);
    if (static_cast<int>(fBuffer.size()) < nMax)
      fBuffer.push_back(fFormater->formatMessage(aEvent));
    else
      bFull = true;
  }
  // Called after the lock is released, so a handler may call CurrentEntries or log again without
  // deadlock. When full, the new event is dropped and the older ones stay.
  if (bFull && fOnOverflow) fOnOverflow(nMax);
}

std::string TZqLogAppenderTCP::getNextEntry() {
  std::lock_guard<std::mutex> Lock(fBufferLock);
  // Execute takes an empty string as "nothing waiting" and sleeps before asking again.
  if (fBuffer.empty()) return {};
  std::string s = std::move(fBuffer.front());
  fBuffer.pop_front();
  return s;
}

int TZqLogAppenderTCP::CurrentEntries() {
  std::lock_guard<std::mutex> Lock(fBufferLock);
  return static_cast<int>(fBuffer.size());
}

void TZqLogAppenderTCP::start() {
  if (fWorker) return;
  fWorker = std::make_unique<TZqLogAppenderTCPThread>();
  // The worker reads these fields without a lock, so they must all be set before Start launches
  // the thread.
  fWorker->FormatSettings = fFormatSettings;
  fWorker->setMachineIdent(fMachineIdent);
  fWorker->HostOrIP = fHostOrIP;
  fWorker->Port = fPort;
  fWorker->RetryCount = fRetryCount;
  fWorker->Username = fUsername;
  fWorker->Password = fPassword;
  fWorker->DisconnectSeconds = fDisconnectSeconds;
  fWorker->Adapter = this;
  fWorker->Start();
}

void TZqLogAppenderTCP::stop() {
  if (!fWorker) return;
  fWorker->Terminate();
  fWorker->WaitFor();
  // Cleared only after the join, because the running worker reads Adapter without a lock.
  fWorker->Adapter = nullptr;
  fWorker.reset();
}

void TZqLogAppenderTCP::clearBuffer() {
  std::lock_guard<std::mutex> Lock(fBufferLock);
  fBuffer.clear();
}
