/*
 * Answers requests on the single path /sync through libmicrohttpd: a request is parsed, judged by
 * the rules under a lock, and answered with text or with a stored copy. GET and HEAD are settled
 * once the headers are in; a POST is judged first, its file part is streamed into a pending
 * upload, and that is committed only after the body has ended and the rules have judged again.
 * Static callbacks in TImpl tie a TConn to each connection and a TReq to each request. A separate
 * thread shuts down connections that outlive the deadline of their phase. Mx and WMx are held one
 * at a time, never nested.
 */
#include "syncendpoint/SyncEndpointServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <thread>

#include "platform/base/ZqError.h"
#include "syncendpoint/SyncEndpointRules.h"
#include "syncendpoint/SyncEndpointStore.h"

namespace {

using TSteady = std::chrono::steady_clock;

// Fields that may be logged; the UUID, the hash and the session stay out of the log.
constexpr const char* kLoggedFields[] = {"Fn", "ID", "AGB", "Stamp", "WrReq", "LogOut", "LocCode"};
// nMaxUpload bounds the file part alone, so the whole body may be 65536 bytes longer to leave room
// for boundaries and part headers.
constexpr size_t kFormMargin = 64 << 10;  // the form around the file part
constexpr int kWorkers = 4;

// Makes one log field of a value: spaces, pipes and bytes outside ASCII become '?', so a value
// can't start a field or a line of its own. "a b|c" becomes "a?b?c"; anything past 40 characters
// is dropped.
std::string Printable(const std::string& s) {
  std::string o;
  for (char c : s.substr(0, 40)) o += (c > 32 && c < 127 && c != '|') ? c : '?';
  return o;
}

// A text of the endpoint's own for the log: spaces kept, quoted.
std::string Quoted(const std::string& s) {
  std::string o = "\"";
  for (char c : s.substr(0, 120)) o += (c >= 32 && c < 127 && c != '"' && c != '|') ? c : '?';
  return o + "\"";
}

// What the watchdog knows of one connection. Its descriptor is the library's; it is
// closed only after the closed-notice, which takes the watchdog's lock.
struct TConn {
  // A connection starts in Headers, goes through Body for a POST, then Answer, then Idle until the
  // next request line puts it back in Headers. A GET goes from Headers straight to Answer. Once
  // the connection is in Conns, changes to the phase, its start and its byte count are made under
  // WMx, because the watchdog reads them from another thread.
  enum TPhase { Headers, Idle, Body, Answer };
  int fd = -1;
  std::string sAddr;
  TPhase Phase = Headers;
  TSteady::time_point tStart = TSteady::now();  // of the phase
  uint64_t nBytes = 0;  // Body: received so far; Answer: the answer's size
  // Set between the first OnRequest call and OnCompleted. It tells OnConnection whether a cut
  // connection still had a request whose end gets logged elsewhere.
  bool bInRequest = false;
  bool bCut = false;
};

// The answer a handler made.
struct TOut {
  int status = 200;
  std::string sCookie;
  std::string sType = SYNC_TEXT_TYPE;
  std::string body;
  // Set only for a file answer; Queue then ignores body and streams from this descriptor.
  std::shared_ptr<int> Fd;  // FileGet: the copy, then three bytes
  size_t nFileSize = 0;
  std::optional<TSyncAnswer> A;  // for the log
};

// One request, from its headers to its end.
struct TReq {
  TConn* pConn = nullptr;
  // The form parser hands its callback one pointer, the TReq, so OnFormPart finds the server
  // through this.
  void* pImpl = nullptr;
  std::string sMethod, sPath, sCookie, sContentType;
  std::vector<std::pair<std::string, std::string>> params;  // the query, decoded, in order
  std::optional<uint64_t> nDeclared;                        // Content-Length
  uint64_t nReceived = 0;
  // A check-in in progress.
  std::optional<TSyncRequest> R;
  std::optional<TSyncAnswer> Refused;  // decided before the body, which is read and dropped
  std::unique_ptr<TSyncEndpointStore::TUpload> Upload;
  MHD_PostProcessor* pForm = nullptr;
  bool bFormOk = true;
  // Each flag records why the rest of the body is no longer stored. HandlePostEnd turns them into
  // the answer, since nothing can be answered while the body is still coming in.
  bool bInFile = false, bGotFile = false, bTwice = false, bTooLarge = false, bWriteFailed = false;
  // What was answered, for the log.
  int nStatus = 0;
  std::optional<TSyncAnswer> A;
  bool bFile = false;
  // Frees the form parser of a request that ended in the middle of its body.
  ~TReq() {
    if (pForm) MHD_destroy_post_processor(pForm);
  }
  bool is_multipart_form_data() const { return sContentType.rfind("multipart/form-data", 0) == 0; }
};

void SetAnswer(TOut& Res, const TSyncAnswer& A, bool bTls) {
  Res.status = A.nHttpStatus;
  // The cookie goes out only when the rules hand out a session. Secure is added under TLS only, as
  // a client would not send such a cookie back over plain HTTP.
  if (!A.sSetSession.empty())
    Res.sCookie = std::string(SYNC_SESSION_COOKIE) + "=" + A.sSetSession + "; Path=/; HttpOnly" + (bTls ? "; Secure" : "");
  Res.body = A.Text();
  Res.A = A;
}

// A refusal of the endpoint itself; nWR < 0 leaves the WR tag out.
TSyncAnswer Fail(int nHttp, int nRet, const std::string& sRem, int nWR = -1) {
  TSyncAnswer A;
  A.nHttpStatus = nHttp;
  A.nRet = nRet;
  A.sRem = sRem;
  if (nWR >= 0) A.Tags = {{"WR", nWR}};
  return A;
}

// A descriptor shared by the answer's reader, closed when the answer is done.
std::shared_ptr<int> OpenForReading(const std::string& sFile) {
  // The pointer itself is never null; a failed open leaves -1 in it, so callers test *Fd. The
  // deleter closes the descriptor when the last holder lets go, which may be long after the
  // handler returned.
  return std::shared_ptr<int>(new int(open(sFile.c_str(), O_RDONLY | O_CLOEXEC)), [](int* p) {
    if (*p >= 0) close(*p);
    delete p;
  });
}

struct TFileAnswer {
  std::shared_ptr<int> Fd;
  size_t nSize;
};

// The copy, then three bytes that are not part of it.
ssize_t ReadFileAnswer(void* pCls, uint64_t nPos, char* pBuf, size_t nMax) {
  const auto* F = static_cast<TFileAnswer*>(pCls);
  if (nPos >= F->nSize) {
    static const char aTail[3] = {'\r', '\n', '\0'};
    const size_t nFrom = static_cast<size_t>(nPos - F->nSize);
    if (nFrom >= 3) return MHD_CONTENT_READER_END_OF_STREAM;
    const size_t n = std::min(nMax, 3 - nFrom);
    std::copy(aTail + nFrom, aTail + nFrom + n, pBuf);
    return static_cast<ssize_t>(n);
  }
  const size_t nWant = std::min<uint64_t>(nMax, F->nSize - nPos);
  // pread takes its position from the argument and leaves the descriptor's offset alone. Reading 0
  // bytes here means the file is shorter than the size already promised in Content-Length, so the
  // answer is broken off with an error.
  const ssize_t nGot = pread(*F->Fd, pBuf, nWant, static_cast<off_t>(nPos));
  return nGot > 0 ? nGot : MHD_CONTENT_READER_END_WITH_ERROR;
}

std::string ReadWhole(const std::string& sFile, bool& bOk) {
  std::ifstream In(sFile, std::ios::binary);
  std::string s(std::istreambuf_iterator<char>(In), {});
  bOk = In.good() || In.eof();
  // An empty file counts as unreadable, which also covers a file that could not be opened.
  bOk = bOk && !s.empty();
  return s;
}

// A listening socket on the address; -1 and errno when it cannot be had.
int Listen(const std::string& sHost, int nPort, int& nBound) {
  sockaddr_storage A{};
  socklen_t nLen = 0;
  auto* A4 = reinterpret_cast<sockaddr_in*>(&A);
  auto* A6 = reinterpret_cast<sockaddr_in6*>(&A);
  // Only numeric addresses are taken, IPv4 first and then IPv6; a host name fails both. Both
  // pointers view the same zeroed storage, so setting the family through either one also sets
  // A.ss_family, used below.
  if (inet_pton(AF_INET, sHost.c_str(), &A4->sin_addr) == 1) {
    A4->sin_family = AF_INET;
    A4->sin_port = htons(static_cast<uint16_t>(nPort));
    nLen = sizeof *A4;
  } else if (inet_pton(AF_INET6, sHost.c_str(), &A6->sin6_addr) == 1) {
    A6->sin6_family = AF_INET6;
    A6->sin6_port = htons(static_cast<uint16_t>(nPort));
    nLen = sizeof *A6;
  } else {
    return -1;
  }
  const int fd = socket(A.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int nOne = 1;
  // Lets a restarted server bind again while old connections on the port are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &nOne, sizeof nOne);
  // Keeps an IPv6 socket to IPv6, so that listening on "::" does not take IPv4 connections as
  // well.
  if (A.ss_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &nOne, sizeof nOne);
  // getsockname reads back the address really bound: with nPort 0 the kernel picks a free port,
  // and nBound is the only place where it shows.
  if (bind(fd, reinterpret_cast<sockaddr*>(&A), nLen) != 0 || listen(fd, 128) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&A), &nLen) != 0) {
    close(fd);
    return -1;
  }
  nBound = ntohs(A.ss_family == AF_INET ? A4->sin_port : A6->sin6_port);
  return fd;
}

std::string AddressOf(MHD_Connection* c) {
  const MHD_ConnectionInfo* I = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  // The "?" stays when the library gives no address or one of another family.
  char aBuf[INET6_ADDRSTRLEN] = "?";
  if (I && I->client_addr) {
    const sockaddr* S = I->client_addr;
    if (S->sa_family == AF_INET)
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(S)->sin_addr, aBuf, sizeof aBuf);
    else if (S->sa_family == AF_INET6)
      inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(S)->sin6_addr, aBuf, sizeof aBuf);
  }
  return aBuf;
}

}  // namespace

bool SyncParseListen(const std::string& sListen, std::string& sHost, int& nPort) {
  std::string sPort;
  if (!sListen.empty() && sListen[0] == '[') {
    // "[::1]:8443" has "]:" at position 4, which gives the host "::1" and the port "8443".
    const auto n = sListen.find("]:");
    if (n == std::string::npos) return false;
    sHost = sListen.substr(1, n - 1);
    sPort = sListen.substr(n + 2);
  } else {
    const auto n = sListen.rfind(':');
    // Without brackets exactly one colon is allowed, so "::1:80" is refused instead of being split
    // at a guess.
    if (n == std::string::npos || sListen.find(':') != n) return false;
    sHost = sListen.substr(0, n);
    sPort = sListen.substr(n + 1);
  }
  // At most five digits keep std::stoi from overflowing; "99999" still gets through here and is
  // refused by the 65535 check. Port 0 is accepted. sHost and nPort may have been written even
  // when the result is false.
  if (sHost.empty() || sPort.empty() || sPort.size() > 5 || sPort.find_first_not_of("0123456789") != std::string::npos)
    return false;
  nPort = std::stoi(sPort);
  unsigned char aBuf[16];
  return nPort <= 65535 &&
         (inet_pton(AF_INET, sHost.c_str(), aBuf) == 1 || inet_pton(AF_INET6, sHost.c_str(), aBuf) == 1);
}

bool SyncIsLoopback(const std::string& sHost) {
  in_addr A4{};
  if (inet_pton(AF_INET, sHost.c_str(), &A4) == 1) return (ntohl(A4.s_addr) >> 24) == 127;
  in6_addr A6{};
  return inet_pton(AF_INET6, sHost.c_str(), &A6) == 1 && IN6_IS_ADDR_LOOPBACK(&A6);
}

struct TSyncEndpointServer::TImpl {
  TSyncEndpointOptions O;
  TSyncEndpointRules Rules{900};
  std::mutex Mx;  // the store and the rules' state
  // Workers log at the same time; this keeps their lines whole and calls O.Log from one thread at
  // a time.
  std::mutex LogMx;
  std::unique_ptr<TSyncEndpointStore> Store;
  MHD_Daemon* pDaemon = nullptr;
  int nListenFd = -1;
  std::string sCert, sKey;  // PEM, kept while the daemon runs
  bool bTls = false;
  int nPort = 0;
  // The watchdog: it cuts a connection past its phase's deadline.
  std::mutex WMx;
  std::condition_variable WCv;
  // Holds a TConn from its started-notice to its closed-notice. The watchdog may touch an entry
  // only under WMx, because the entry is deleted right after its removal.
  std::set<TConn*> Conns;
  // bStopping ends the watchdog and makes later Stop calls wait; bStopped is set last and releases
  // them and Run.
  bool bStopping = false;
  bool bStopped = false;
  std::thread Watchdog;

  // Seconds for the rules and the store, replaceable through the options. Deadlines use the steady
  // clock instead, so a change of the system time cuts no connection.
  int64_t Now() const {
    return O.Now ? O.Now()
                 : std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  }

  void Write(const std::string& s) {
    std::lock_guard<std::mutex> L(LogMx);
    if (O.Log)
      O.Log(s);
    else
      std::cout << s << std::endl;
  }

  static std::string Time() {
    const std::time_t t = std::time(nullptr);
    std::tm Tm{};
    gmtime_r(&t, &Tm);
    char aBuf[32];
    std::strftime(aBuf, sizeof aBuf, "%Y-%m-%dT%H:%M:%SZ", &Tm);
    return aBuf;
  }

  // One line per request: printable fields only, never a body, a secret or a hash.
  void Log(const TReq& Req, bool bCut) {
    std::string s = Time() + " " + Printable(Req.pConn ? Req.pConn->sAddr : "?") + " " + Printable(Req.sMethod) +
                    " " + Printable(Req.sPath);
    // Fields appear in the order of kLoggedFields, not of the query, and of a repeated field only
    // the first value is logged.
    for (const char* pField : kLoggedFields)
      for (const auto& [sName, sValue] : Req.params)
        if (sName == pField) {
          s += std::string(" ") + pField + "=" + Printable(sValue);
          break;
        }
    s += " bytes=" + std::to_string(Req.nReceived);
    // A status of 0 means that no answer was queued, and is shown as "-".
    s += " -> " + (Req.nStatus ? std::to_string(Req.nStatus) : std::string("-"));
    if (Req.A) s += " Ret=" + std::to_string(Req.A->nRet) + " Rem=" + Quoted(Req.A->sRem);
    if (Req.bFile) s += " file";
    if (bCut) s += " (afgebroken)";
    Write(s);
  }

  TSteady::time_point Deadline(const TConn& C) const {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    switch (C.Phase) {
      case TConn::Idle: return C.tStart + seconds(O.nIdle_s);
      case TConn::Headers: return C.tStart + seconds(O.nHeaderDeadline_s);
      // Body and Answer get the grace time plus the time their bytes take at the minimum rate.
      // With 10 s and 32768 bytes a second, 1 MiB gives 10 + 32 = 42 s from the start of the
      // phase. For a body nBytes grows as data arrives, so the deadline moves along with it; for
      // an answer it is fixed at the full size. The max avoids a division by zero.
      default: return C.tStart + seconds(O.nGrace_s) + milliseconds(C.nBytes * 1000 / std::max<uint64_t>(O.nMinRate, 1));
    }
  }

  void Enter(TConn* pConn, TConn::TPhase Phase, uint64_t nBytes = 0) {
    std::lock_guard<std::mutex> L(WMx);
    pConn->Phase = Phase;
    pConn->tStart = TSteady::now();
    pConn->nBytes = nBytes;
  }

  void WatchdogLoop() {
    std::unique_lock<std::mutex> L(WMx);
    while (!bStopping) {
      // The wait gives up WMx, so the callbacks can get in. It ends after 200 ms or when Stop
      // notifies, so a cut may come up to about that much later than the deadline.
      WCv.wait_for(L, std::chrono::milliseconds(200));
      const auto tNow = TSteady::now();
      for (TConn* C : Conns)
        if (!C->bCut && tNow > Deadline(*C)) {
          // The library sees the end of the stream and closes the connection itself.
          shutdown(C->fd, SHUT_RDWR);
          C->bCut = true;
        }
    }
  }

  void HandleGet(const TReq& Req, TOut& Res) {
    std::string sError;
    auto R = SyncParseRequest(Req.params, Req.sCookie, sError);
    if (!R) return SetAnswer(Res, SyncMalformed(sError), bTls);
    if (R->Fn == TSyncFn::FilePost) return SetAnswer(Res, SyncMalformed("FilePost hoort een POST te zijn"), bTls);
    const TSyncEndpointStore::TKey Key{R->nID, R->nAGB};
    std::lock_guard<std::mutex> L(Mx);
    std::optional<TSyncAdmin> Admin = Store->Get(Key);
    bool bChanged = false;
    // The last argument says whether there is room for another administration: with nMaxAdmins 16
    // it is false from the sixteenth on.
    TSyncAnswer A = Rules.Decide(Admin, *R, Now(), bChanged, Store->Count() < O.nMaxAdmins);
    // Decide may fill in or change Admin; if it is still empty there is nothing to keep. When
    // storing fails, the decided answer is thrown away for a 500, so that the workstation is not
    // told of a state the store did not take.
    if (Admin) {
      try {
        if (bChanged)
          Store->Save(Key, *Admin);
        else
          Store->Remember(Key, *Admin);
      } catch (const EZqError& E) {
        return SetAnswer(Res, Fail(500, 10, "Opslaan mislukt op de server"), bTls);
      }
    }
    if (!A.bSendFile) return SetAnswer(Res, A, bTls);
    // Opened under the lock: a copy that a later check-in prunes stays readable.
    const std::string sFile = Store->CurrentFile(Key);
    auto Fd = OpenForReading(sFile);
    struct stat St {};
    if (*Fd < 0 || fstat(*Fd, &St) != 0)
      return SetAnswer(Res, Fail(500, 10, "Opgeslagen kopie onleesbaar op de server"), bTls);
    Res.status = 200;
    Res.sType = SYNC_FILE_TYPE;
    Res.Fd = Fd;
    // The size comes from the open descriptor, so it belongs to the very file that will be read
    // after the lock is released.
    Res.nFileSize = static_cast<size_t>(St.st_size);
    Res.A = A;
  }

  // FilePost, its headers read: false when it is answered at once (the body is then not read).
  bool HandlePostStart(MHD_Connection* c, TReq& Req, TOut& Res) {
    // A body that may not fit is refused before it is read.
    if (Req.nDeclared && *Req.nDeclared > O.nMaxUpload + kFormMargin) {
      SetAnswer(Res, TooLarge(), bTls);
      return false;
    }
    // A refused upload is read to its end (within the bound), so the connection stays usable.
    std::string sError;
    auto R = SyncParseRequest(Req.params, Req.sCookie, sError);
    if (R && R->Fn != TSyncFn::FilePost) {
      R.reset();
      sError = "Alleen FilePost mag een bestand sturen";
    }
    // Returning true with Refused set lets the body come in: OnBody drops it and HandlePostEnd
    // sends the refusal.
    if (!R) {
      Req.Refused = SyncMalformed(sError);
      return true;
    }
    const TSyncEndpointStore::TKey Key{R->nID, R->nAGB};
    {
      // The lock covers the decision and the start of the upload, not the transfer, so a slow
      // upload does not hold up other requests.
      std::lock_guard<std::mutex> L(Mx);
      std::optional<TSyncAdmin> Admin = Store->Get(Key);
      bool bChanged = false;
      TSyncAnswer A = Rules.BeforeUpload(Admin, *R, Now(), bChanged);
      try {
        if (Admin && bChanged)
          Store->Save(Key, *Admin);
        else if (Admin)
          Store->Remember(Key, *Admin);
      } catch (const EZqError&) {
        A = Fail(500, SYNC_RET_STORE_FAILED, "Opslaan mislukt op de server", 1);
      }
      // Room for the copy, judged by what the request says it brings.
      const uint64_t nDeclared = Req.nDeclared.value_or(0);
      // What the next commit frees counts as room: with 15 GiB stored, 1 GiB of it to be freed and
      // 3 GiB declared, 17 GiB is over a limit of 16 and gives a 507. The min keeps the unsigned
      // subtraction from wrapping below zero.
      if (A.nRet == 0 && Store->StoredBytes() - std::min(Store->StoredBytes(), Store->BytesFreedByNextCommit(Key)) +
                                 nDeclared > O.nMaxStoreBytes)
        A = Fail(507, SYNC_RET_TOO_LARGE, "Geen ruimte meer voor kopieen op het synchronisatiepunt", 1);
      if (A.nRet == 0) {
        try {
          Req.Upload = Store->BeginUpload(Key);
        } catch (const EZqError&) {
          A = Fail(500, 10, "Opslaan mislukt op de server", 1);
        }
      }
      // No upload means that the rules refused, that there was no room, or that BeginUpload
      // failed; A holds the reason in each case.
      if (!Req.Upload) {
        Req.Refused = A;
        return true;
      }
    }
    // R is set only once an upload exists, so a POST that gets through has either Refused or R.
    // HandlePostEnd relies on this when it dereferences R.
    Req.R = R;
    // A body of another type gets no parser and is dropped; bFormOk stays true and the rules then
    // hear that no file came.
    if (Req.is_multipart_form_data()) {
      Req.pForm = MHD_create_post_processor(c, 64 << 10, &TImpl::OnFormPart, &Req);
      Req.bFormOk = Req.pForm != nullptr;
    }
    return true;
  }

  // A part of the form: the file part goes into the upload.
  bool HandlePostPart(TReq& Req, const char* pKey, const char* p, uint64_t nOff, size_t n) {
    // The parser delivers a part in pieces, and offset 0 marks the start of one. The later pieces
    // rely on the bInFile set here.
    if (nOff == 0) {
      Req.bInFile = std::string_view(pKey) == "file";
      if (Req.bInFile && Req.bGotFile) Req.bTwice = true;
      if (Req.bInFile) Req.bGotFile = true;
      if (Req.bTwice) return false;
    }
    if (!Req.bInFile || n == 0) return true;
    // Tested before writing, so the upload never grows beyond nMaxUpload.
    if (Req.Upload->Size() + n > O.nMaxUpload) {
      Req.bTooLarge = true;
      return false;
    }
    try {
      Req.Upload->Write(std::string_view(p, n));
    } catch (const EZqError&) {
      // The rest of the body is still read, so that the workstation hears why.
      Req.bWriteFailed = true;
      return false;
    }
    return true;
  }

  TSyncAnswer TooLarge() const {
    // The shift turns bytes into whole MB: 1 << 30 is shown as 1024.
    return Fail(413, 8, "Bestand is groter dan toegestaan (" + std::to_string(O.nMaxUpload >> 20) + " MB)", 1);
  }

  // FilePost, its body read to the end.
  void HandlePostEnd(TReq& Req, TOut& Res) {
    if (Req.Refused) return SetAnswer(Res, *Req.Refused, bTls);
    const TSyncRequest& R = *Req.R;
    const TSyncEndpointStore::TKey Key{R.nID, R.nAGB};
    const bool bRead = Req.bFormOk;
    TSyncAnswer A;
    // The specific causes come before bRead, because stopping the parser early can also leave the
    // form incomplete and would hide the real reason. The first two also keep the last branch away
    // from an Upload that OnBody has already released.
    if (Req.bTooLarge) {
      A = TooLarge();
    } else if (Req.bWriteFailed) {
      A = Fail(500, 10, "Opslaan mislukt op de server", 1);
    } else if (Req.bTwice) {
      A = SyncMalformed("het veld file komt meer dan eens voor");
    } else if (!bRead) {
      A = Fail(400, 5, "Bestand onvolledig ontvangen", 1);
    } else {
      std::lock_guard<std::mutex> L(Mx);
      // Read again, because the lock was free during the transfer and another request may have
      // changed or removed the administration since HandlePostStart.
      std::optional<TSyncAdmin> Admin = Store->Get(Key);
      if (!Admin) {
        A = Fail(200, 2, "Onbekende administratie", 0);
      } else {
        TSyncAdmin Next = *Admin;
        A = Rules.AfterUpload(Next, R, Req.bGotFile, Req.Upload->Size(), Req.Upload->Md5(), Now());
        try {
          // Only an accepted check-in replaces the copy, together with its new state; a refusal
          // passes on just the state the rules left in Next.
          if (A.nRet == 0)
            Store->CommitUpload(Key, *Req.Upload, Next);
          else
            Store->Remember(Key, Next);
        } catch (const EZqError&) {
          A = Fail(500, 10, "Opslaan mislukt op de server", 1);
        }
      }
    }
    Req.Upload.reset();  // an upload not committed leaves nothing behind
    SetAnswer(Res, A, bTls);
  }

  static MHD_Result OnFormPart(void* pCls, MHD_ValueKind, const char* pKey, const char*, const char*, const char*,
                               const char* p, uint64_t nOff, size_t n) {
    auto* Req = static_cast<TReq*>(pCls);
    // MHD_NO stops the parser, so MHD_post_process in OnBody fails too; the flags on Req tell why.
    return static_cast<TImpl*>(Req->pImpl)->HandlePostPart(*Req, pKey ? pKey : "", p, nOff, n) ? MHD_YES : MHD_NO;
  }

  // The body as it comes: into the form, or dropped when the check-in was refused.
  void OnBody(TReq& Req, const char* p, size_t n) {
    // Counts the whole body, dropped parts included, so a refused upload still gets its deadline
    // extended as it comes in.
    Req.nReceived += n;
    {
      std::lock_guard<std::mutex> L(WMx);
      Req.pConn->nBytes = Req.nReceived;
    }
    if (Req.nReceived > O.nMaxUpload + kFormMargin) Req.bTooLarge = true;
    if (Req.Refused || Req.bTooLarge || Req.bTwice || Req.bWriteFailed || !Req.pForm || !Req.bFormOk) {
      if (Req.bWriteFailed || Req.bTooLarge) Req.Upload.reset();  // its room back at once
      return;
    }
    if (MHD_post_process(Req.pForm, p, n) != MHD_YES) {
      // A failure without one of these flags came from the parser itself: the form is malformed.
      if (!Req.bTwice && !Req.bTooLarge && !Req.bWriteFailed) Req.bFormOk = false;
      if (Req.bWriteFailed || Req.bTooLarge) Req.Upload.reset();
    }
  }

  MHD_Result Queue(MHD_Connection* c, TReq& Req, TOut& Res) {
    MHD_Response* pRes = nullptr;
    uint64_t nSize = 0;
    if (Res.Fd) {
      nSize = Res.nFileSize + 3;
      // The TFileAnswer holds its own share of the descriptor, since Res is gone by the time the
      // library reads. The library calls the lambda when it is done with the answer.
      pRes = MHD_create_response_from_callback(
          nSize, 64 << 10, &ReadFileAnswer, new TFileAnswer{Res.Fd, Res.nFileSize},
          [](void* pCls) { delete static_cast<TFileAnswer*>(pCls); });
    } else {
      nSize = Res.body.size();
      // The text lives in the caller's local Res, so the library must take a copy.
      pRes = MHD_create_response_from_buffer(Res.body.size(), Res.body.data(), MHD_RESPMEM_MUST_COPY);
    }
    if (!pRes) return MHD_NO;
    MHD_add_response_header(pRes, MHD_HTTP_HEADER_CONTENT_TYPE, Res.sType.c_str());
    if (!Res.sCookie.empty()) MHD_add_response_header(pRes, MHD_HTTP_HEADER_SET_COOKIE, Res.sCookie.c_str());
    const MHD_Result Ok = MHD_queue_response(c, static_cast<unsigned>(Res.status), pRes);
    // Gives up only this reference; a queued response is kept by the library until it has been
    // sent.
    MHD_destroy_response(pRes);
    // nStatus also marks the request as answered: OnRequest then ignores body data, and
    // OnCompleted does not make up a reason.
    if (Ok == MHD_YES) {
      Req.nStatus = Res.status;
      Req.A = Res.A;
      Req.bFile = Res.Fd != nullptr;
      Enter(Req.pConn, TConn::Answer, nSize);
    }
    return Ok;
  }

  // The library calls this several times per request: first with only the headers, then once for
  // each piece of the body, and finally with *pSize at 0. The TReq kept in *ppReq tells the first
  // call from the rest, and OnCompleted deletes it.
  static MHD_Result OnRequest(void* pCls, MHD_Connection* c, const char* pUrl, const char* pMethod, const char*,
                              const char* pData, size_t* pSize, void** ppReq) {
    auto* p = static_cast<TImpl*>(pCls);
    auto* Req = static_cast<TReq*>(*ppReq);
    if (!Req) {
      Req = new TReq;
      *ppReq = Req;
      Req->pImpl = p;
      const MHD_ConnectionInfo* I = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
      Req->pConn = static_cast<TConn*>(I ? I->socket_context : nullptr);
      if (!Req->pConn) return MHD_NO;
      {
        std::lock_guard<std::mutex> L(p->WMx);
        Req->pConn->bInRequest = true;
      }
      Req->sMethod = pMethod;
      Req->sPath = pUrl;
      MHD_get_connection_values(
          c, MHD_GET_ARGUMENT_KIND,
          [](void* pList, MHD_ValueKind, const char* pKey, const char* pValue) {
            static_cast<TReq*>(pList)->params.emplace_back(pKey ? pKey : "", pValue ? pValue : "");
            return MHD_YES;
          },
          Req);
      if (const char* s = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_COOKIE)) Req->sCookie = s;
      if (const char* s = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE))
        Req->sContentType = s;
      if (const char* s = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
        char* pEnd = nullptr;
        errno = 0;
        const unsigned long long n = std::strtoull(s, &pEnd, 10);
        // Accepted only when the whole text is a number that fits; "12x" or an overflowing value
        // leaves nDeclared empty, as if no length was given.
        if (errno == 0 && pEnd != s && *pEnd == '\0') Req->nDeclared = n;
      }
      TOut Res;
      // HEAD takes the same path as GET, rules included; the library leaves out the body.
      const bool bGet = Req->sMethod == "GET" || Req->sMethod == "HEAD";
      if (Req->sPath != "/sync" || (!bGet && Req->sMethod != "POST")) {
        Res.status = 404;
        return p->Queue(c, *Req, Res);
      }
      if (bGet) {
        p->HandleGet(*Req, Res);
        return p->Queue(c, *Req, Res);
      }
      // Begins with 0 bytes, so the first data has just the grace time to arrive.
      p->Enter(Req->pConn, TConn::Body);
      if (!p->HandlePostStart(c, *Req, Res)) return p->Queue(c, *Req, Res);
      return MHD_YES;
    }
    if (Req->nStatus) {  // answered before the body: the rest is not read
      *pSize = 0;
      return MHD_YES;
    }
    if (*pSize > 0) {
      p->OnBody(*Req, pData, *pSize);
      *pSize = 0;
      // No length given and past the bound: the library takes no answer in the middle of a
      // body, so the connection is cut (a workstation always gives the length).
      if (Req->bTooLarge && !Req->nDeclared) return MHD_NO;
      return MHD_YES;
    }
    // Destroying the parser is also the last check: it reports failure when the form broke off
    // before its end, and HandlePostEnd then answers 400.
    if (Req->pForm && Req->bFormOk && MHD_destroy_post_processor(Req->pForm) != MHD_YES) Req->bFormOk = false;
    Req->pForm = nullptr;
    TOut Res;
    p->HandlePostEnd(*Req, Res);
    return p->Queue(c, *Req, Res);
  }

  static void OnCompleted(void* pCls, MHD_Connection*, void** ppReq, MHD_RequestTerminationCode Toe) {
    auto* p = static_cast<TImpl*>(pCls);
    std::unique_ptr<TReq> Req(static_cast<TReq*>(*ppReq));
    *ppReq = nullptr;
    if (!Req || !Req->pConn) return;
    Req->Upload.reset();  // gone before anyone hears of the end
    bool bCut = Toe != MHD_REQUEST_TERMINATED_COMPLETED_OK;
    // A POST cut before its answer still gets a reason in the log. nStatus stays 0, so the line
    // reads "-> - Ret=5" with the text and "(afgebroken)".
    if (bCut && !Req->nStatus && Req->sMethod == "POST" && (Req->R || Req->Refused))
      Req->A = Req->bTooLarge ? p->TooLarge()
               : Req->Refused ? *Req->Refused
                              : Fail(400, 5, "Bestand onvolledig ontvangen", 1);
    p->Log(*Req, bCut);
    std::lock_guard<std::mutex> L(p->WMx);
    Req->pConn->bInRequest = false;
    // Idle from here on, so a later cut of the waiting connection writes no second line in
    // OnConnection.
    Req->pConn->Phase = TConn::Idle;
    Req->pConn->tStart = TSteady::now();
  }

  // The request line of the next request on a connection: its headers' deadline begins.
  static void* OnRequestLine(void* pCls, const char*, MHD_Connection* c) {
    auto* p = static_cast<TImpl*>(pCls);
    const MHD_ConnectionInfo* I = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (auto* C = static_cast<TConn*>(I ? I->socket_context : nullptr)) {
      std::lock_guard<std::mutex> L(p->WMx);
      // The first request of a connection is already in Headers and keeps its clock from the
      // connection's start; only a later one starts afresh.
      if (C->Phase == TConn::Idle) {
        C->Phase = TConn::Headers;
        C->tStart = TSteady::now();
      }
    }
    // The library uses this result as the first value of *ppReq, so it must be null for OnRequest
    // to recognise its first call.
    return nullptr;
  }

  static void OnConnection(void* pCls, MHD_Connection* c, void** ppConn, MHD_ConnectionNotificationCode Code) {
    auto* p = static_cast<TImpl*>(pCls);
    if (Code == MHD_CONNECTION_NOTIFY_STARTED) {
      auto* C = new TConn;
      const MHD_ConnectionInfo* I = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
      C->fd = I ? I->connect_fd : -1;
      C->sAddr = AddressOf(c);
      *ppConn = C;
      // Added only once it is filled in, as the watchdog may look at it from this moment.
      std::lock_guard<std::mutex> L(p->WMx);
      p->Conns.insert(C);
      return;
    }
    std::unique_ptr<TConn> C(static_cast<TConn*>(*ppConn));
    *ppConn = nullptr;
    if (!C) return;
    bool bLog = false;
    {
      std::lock_guard<std::mutex> L(p->WMx);
      // After this the watchdog can't reach the TConn, so it may be deleted when C goes out of
      // scope.
      p->Conns.erase(C.get());
      bLog = C->bCut && C->Phase == TConn::Headers && !C->bInRequest;
    }
    // Cut before its headers were complete: the request never reached a handler.
    if (bLog) p->Write(Time() + " " + Printable(C->sAddr) + " - - bytes=0 -> - (afgebroken)");
  }
};

TSyncEndpointServer::TSyncEndpointServer(TSyncEndpointOptions Options) : m(std::make_unique<TImpl>()) {
  m->O = std::move(Options);
  m->Rules = TSyncEndpointRules(std::max<int64_t>(m->O.nHolderTimeout_s, 1), m->Now());
  // True when exactly one of the two is given.
  if (m->O.sCertFile.empty() != m->O.sKeyFile.empty())
    throw EZqError("Geef --cert en --key samen, of geen van beide");
  m->bTls = !m->O.sCertFile.empty();
  if (!m->bTls && !SyncIsLoopback(m->O.sHost))
    throw EZqError("Zonder --cert en --key luistert het synchronisatiepunt alleen op het loopback-adres (127.0.0.1 "
                   "of ::1): de administratie gaat anders onbeveiligd over het netwerk");
  if (m->O.sStoreDir.empty()) throw EZqError("Geef de opslagmap met --store");
  const std::string sBadCert =
      "Certificaat " + m->O.sCertFile + " of sleutel " + m->O.sKeyFile + " kan niet gelezen worden";
  if (m->bTls) {
    bool bCertOk = false, bKeyOk = false;
    m->sCert = ReadWhole(m->O.sCertFile, bCertOk);
    m->sKey = ReadWhole(m->O.sKeyFile, bKeyOk);
    if (!bCertOk || !bKeyOk) throw EZqError(sBadCert);
  }
  // Opened before the socket, so a store that can't be used leaves no port taken and no request
  // can arrive before it exists.
  m->Store = std::make_unique<TSyncEndpointStore>(m->O.sStoreDir, m->O.nKeep, m->Now());
  m->nListenFd = Listen(m->O.sHost, m->O.nPort, m->nPort);
  if (m->nListenFd < 0)
    throw EZqError(m->O.nPort == 0 ? "Kan niet luisteren op " + m->O.sHost
                                   : "Kan niet luisteren op " + m->O.sHost + ":" + std::to_string(m->O.nPort));
  // The callbacks get the TImpl, whose address stays fixed for the server's life.
  TImpl* p = m.get();
  const unsigned nFlags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | (m->bTls ? MHD_USE_TLS : 0) |
                          (m->O.sHost.find(':') != std::string::npos ? MHD_USE_IPv6 : 0);
  // Workers serve many connections each; a connection waiting for its peer holds none.
  MHD_OptionItem aTls[] = {
      {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(m->sCert.c_str())},
      {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(m->sKey.c_str())},
      {MHD_OPTION_END, 0, nullptr},
  };
  MHD_OptionItem aNone[] = {{MHD_OPTION_END, 0, nullptr}};
  // Requests may come in before this call returns, so everything the callbacks use has to be ready
  // by now. The port is 0 because the socket is already bound and passed in.
  m->pDaemon = MHD_start_daemon(
      nFlags, 0, nullptr, nullptr, &TImpl::OnRequest, p,
      MHD_OPTION_LISTEN_SOCKET, m->nListenFd,
      MHD_OPTION_THREAD_POOL_SIZE, static_cast<unsigned>(kWorkers),
      MHD_OPTION_CONNECTION_LIMIT, std::max(m->O.nConnections, 1u),
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, std::max(m->O.nConnectionsPerAddress, 1u),
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(std::max(m->O.nIdle_s, 1)),
      MHD_OPTION_NOTIFY_COMPLETED, &TImpl::OnCompleted, p,
      MHD_OPTION_NOTIFY_CONNECTION, &TImpl::OnConnection, p,
      MHD_OPTION_URI_LOG_CALLBACK, &TImpl::OnRequestLine, p,
      MHD_OPTION_ARRAY, m->bTls ? aTls : aNone,
      MHD_OPTION_END);
  if (!m->pDaemon) {
    close(m->nListenFd);
    m->nListenFd = -1;
    throw EZqError(m->bTls ? sBadCert : "Kan niet luisteren op " + m->O.sHost);
  }
  // Started last: a constructor that throws earlier has no running thread left to join.
  m->Watchdog = std::thread([p] { p->WatchdogLoop(); });
}

TSyncEndpointServer::~TSyncEndpointServer() { Stop(); }

std::string TSyncEndpointServer::Url() const {
  // An IPv6 address needs brackets in a URL: "::1" becomes "[::1]". The port is the bound one, so
  // it is right for port 0 as well.
  const std::string sHost = m->O.sHost.find(':') != std::string::npos ? "[" + m->O.sHost + "]" : m->O.sHost;
  return std::string(m->bTls ? "https" : "http") + "://" + sHost + ":" + std::to_string(m->nPort) + "/sync";
}

// Nothing is left to do, as the constructor already started serving.
void TSyncEndpointServer::Start() {}

void TSyncEndpointServer::Run() {
  std::unique_lock<std::mutex> L(m->WMx);
  // The condition also covers a Stop that finished before Run was called.
  m->WCv.wait(L, [this] { return m->bStopped; });
}

void TSyncEndpointServer::Stop() {
  {
    std::unique_lock<std::mutex> L(m->WMx);
    if (m->bStopping) {  // by another thread: done once that one is
      m->WCv.wait(L, [this] { return m->bStopped; });
      return;
    }
    m->bStopping = true;
    m->WCv.notify_all();
  }
  // Done without WMx: the watchdog needs it to leave its wait, and the notices that
  // MHD_stop_daemon sets off take it too. Holding it here would deadlock.
  if (m->Watchdog.joinable()) m->Watchdog.join();
  // Ends every connection and closes the listening socket.
  if (m->pDaemon) MHD_stop_daemon(m->pDaemon);
  m->pDaemon = nullptr;
  std::lock_guard<std::mutex> L(m->WMx);
  // Set only after the daemon is gone, so whoever was waiting may destroy what the callbacks used.
  m->bStopped = true;
  m->WCv.notify_all();
}
