#include "syncendpoint/SyncEndpointServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <iostream>
#include <mutex>
#include <thread>

#include "platform/base/ZqError.h"
#include "syncendpoint/SyncEndpointRules.h"
#include "syncendpoint/SyncEndpointStore.h"

namespace {

// Fields that may be logged; the UUID, the hash and the session stay out of the log.
constexpr const char* kLoggedFields[] = {"Fn", "ID", "AGB", "Stamp", "WrReq", "LogOut", "LocCode"};

std::string Printable(const std::string& s) {
  std::string o;
  for (char c : s.substr(0, 40)) o += (c > 32 && c < 127 && c != '|') ? c : '?';
  return o;
}

std::vector<std::pair<std::string, std::string>> ParamsOf(const httplib::Request& Req) {
  return {Req.params.begin(), Req.params.end()};
}

void SetAnswer(httplib::Response& Res, const TSyncAnswer& A, bool bTls) {
  Res.status = A.nHttpStatus;
  if (!A.sSetSession.empty())
    Res.set_header("Set-Cookie", std::string(SYNC_SESSION_COOKIE) + "=" + A.sSetSession + "; Path=/; HttpOnly" +
                                     (bTls ? "; Secure" : ""));
  Res.set_content(A.Text(), SYNC_TEXT_TYPE);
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
  return std::shared_ptr<int>(new int(open(sFile.c_str(), O_RDONLY | O_CLOEXEC)), [](int* p) {
    if (*p >= 0) close(*p);
    delete p;
  });
}

}  // namespace

bool SyncParseListen(const std::string& sListen, std::string& sHost, int& nPort) {
  std::string sPort;
  if (!sListen.empty() && sListen[0] == '[') {
    const auto n = sListen.find("]:");
    if (n == std::string::npos) return false;
    sHost = sListen.substr(1, n - 1);
    sPort = sListen.substr(n + 2);
  } else {
    const auto n = sListen.rfind(':');
    if (n == std::string::npos || sListen.find(':') != n) return false;
    sHost = sListen.substr(0, n);
    sPort = sListen.substr(n + 1);
  }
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
  std::mutex LogMx;
  std::unique_ptr<TSyncEndpointStore> Store;
  std::unique_ptr<httplib::Server> Srv;
  bool bTls = false;
  int nPort = 0;
  std::thread Thread;

  int64_t Now() const {
    return O.Now ? O.Now()
                 : std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  }

  void Log(const httplib::Request& Req, const httplib::Response& Res) {
    std::string s;
    {
      const std::time_t t = std::time(nullptr);
      std::tm Tm{};
      gmtime_r(&t, &Tm);
      char aBuf[32];
      std::strftime(aBuf, sizeof aBuf, "%Y-%m-%dT%H:%M:%SZ", &Tm);
      s = aBuf;
    }
    s += " " + Printable(Req.remote_addr) + " " + Req.method + " " + Printable(Req.path);
    for (const char* pField : kLoggedFields)
      if (Req.has_param(pField)) s += std::string(" ") + pField + "=" + Printable(Req.get_param_value(pField));
    if (Req.method == "POST") s += " bytes=" + Printable(Req.get_header_value("Content-Length"));
    s += " -> " + std::to_string(Res.status);
    if (Res.get_header_value("Content-Type") == SYNC_TEXT_TYPE) {
      std::string sBody = Res.body;
      while (!sBody.empty() && (sBody.back() == '\r' || sBody.back() == '\n')) sBody.pop_back();
      s += " " + sBody;
    } else if (Res.status == 200) {
      s += " file";
    }
    std::lock_guard<std::mutex> L(LogMx);
    if (O.Log)
      O.Log(s);
    else
      std::cout << s << std::endl;
  }

  void HandleGet(const httplib::Request& Req, httplib::Response& Res) {
    std::string sError;
    auto R = SyncParseRequest(ParamsOf(Req), Req.get_header_value("Cookie"), sError);
    if (!R) return SetAnswer(Res, SyncMalformed(sError), bTls);
    if (R->Fn == TSyncFn::FilePost) return SetAnswer(Res, SyncMalformed("FilePost hoort een POST te zijn"), bTls);
    const TSyncEndpointStore::TKey Key{R->nID, R->nAGB};
    std::lock_guard<std::mutex> L(Mx);
    std::optional<TSyncAdmin> Admin = Store->Get(Key);
    bool bChanged = false;
    TSyncAnswer A = Rules.Decide(Admin, *R, Now(), bChanged, Store->Count() < O.nMaxAdmins);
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
    const size_t nSize = static_cast<size_t>(St.st_size);
    // The copy, then three bytes that are not part of it.
    Res.set_content_provider(
        nSize + 3, SYNC_FILE_TYPE, [Fd, nSize](size_t nOffset, size_t nLength, httplib::DataSink& Sink) {
          if (nOffset >= nSize) {
            static const char aTail[3] = {'\r', '\n', '\0'};
            return Sink.write(aTail + (nOffset - nSize), 3 - (nOffset - nSize));
          }
          char aBuf[64 * 1024];
          const size_t nWant = std::min({nLength, sizeof aBuf, nSize - nOffset});
          const ssize_t nGot = pread(*Fd, aBuf, nWant, static_cast<off_t>(nOffset));
          return nGot > 0 && Sink.write(aBuf, static_cast<size_t>(nGot));
        });
  }

  void HandlePost(const httplib::Request& Req, httplib::Response& Res, const httplib::ContentReader& Reader) {
    // A refused upload is read to its end (within the bound), so the connection stays usable.
    const auto Drain = [&] {
      const bool bAll =
          Req.is_multipart_form_data()
              ? Reader([](const httplib::MultipartFormData&) { return true; }, [](const char*, size_t) { return true; })
              : Reader([](const char*, size_t) { return true; });
      if (!bAll) Res.set_header("Connection", "close");
    };
    std::string sError;
    auto R = SyncParseRequest(ParamsOf(Req), Req.get_header_value("Cookie"), sError);
    if (R && R->Fn != TSyncFn::FilePost) {
      R.reset();
      sError = "Alleen FilePost mag een bestand sturen";
    }
    if (!R) {
      Drain();
      return SetAnswer(Res, SyncMalformed(sError), bTls);
    }
    const TSyncEndpointStore::TKey Key{R->nID, R->nAGB};
    std::unique_ptr<TSyncEndpointStore::TUpload> Upload;
    {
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
      const uint64_t nDeclared = Req.get_header_value<uint64_t>("Content-Length");
      if (A.nRet == 0 && Store->StoredBytes() - std::min(Store->StoredBytes(), Store->BytesFreedByNextCommit(Key)) +
                                 nDeclared > O.nMaxStoreBytes)
        A = Fail(507, SYNC_RET_TOO_LARGE, "Geen ruimte meer voor kopieen op het synchronisatiepunt", 1);
      if (A.nRet == 0) {
        try {
          Upload = Store->BeginUpload(Key);
        } catch (const EZqError&) {
          A = Fail(500, 10, "Opslaan mislukt op de server", 1);
        }
      }
      if (!Upload) {
        Drain();
        return SetAnswer(Res, A, bTls);
      }
    }
    bool bInFile = false, bGotFile = false, bTwice = false, bTooLarge = false, bWriteFailed = false;
    bool bRead = false;
    if (Req.is_multipart_form_data()) {
      bRead = Reader(
          [&](const httplib::MultipartFormData& Part) {
            bInFile = Part.name == "file";
            if (bInFile && bGotFile) bTwice = true;
            if (bInFile) bGotFile = true;
            return !bTwice;
          },
          [&](const char* p, size_t n) {
            if (!bInFile) return true;
            if (Upload->Size() + n > O.nMaxUpload) {
              bTooLarge = true;
              return false;
            }
            try {
              Upload->Write(std::string_view(p, n));
            } catch (const EZqError&) {
              bWriteFailed = true;
              return false;
            }
            return true;
          });
    } else {
      bRead = Reader([](const char*, size_t) { return true; });
    }
    TSyncAnswer A;
    if (bTooLarge || (!bRead && Res.status == 413)) {
      A = Fail(413, 8, "Bestand is groter dan toegestaan (" + std::to_string(O.nMaxUpload >> 20) + " MB)", 1);
    } else if (bWriteFailed) {
      A = Fail(500, 10, "Opslaan mislukt op de server", 1);
    } else if (bTwice) {
      A = SyncMalformed("het veld file komt meer dan eens voor");
    } else if (!bRead) {
      A = Fail(400, 5, "Bestand onvolledig ontvangen", 1);
    } else {
      std::lock_guard<std::mutex> L(Mx);
      std::optional<TSyncAdmin> Admin = Store->Get(Key);
      if (!Admin) {
        A = Fail(200, 2, "Onbekende administratie", 0);
      } else {
        TSyncAdmin Next = *Admin;
        A = Rules.AfterUpload(Next, *R, bGotFile, Upload->Size(), Upload->Md5(), Now());
        try {
          if (A.nRet == 0)
            Store->CommitUpload(Key, *Upload, Next);
          else
            Store->Remember(Key, Next);
        } catch (const EZqError&) {
          A = Fail(500, 10, "Opslaan mislukt op de server", 1);
        }
      }
    }
    Upload.reset();  // an upload not committed leaves nothing behind
    // The rest of a body not read would be taken for the next request.
    if (bTooLarge || !bRead) Res.set_header("Connection", "close");
    SetAnswer(Res, A, bTls);
  }
};

TSyncEndpointServer::TSyncEndpointServer(TSyncEndpointOptions Options) : m(std::make_unique<TImpl>()) {
  m->O = std::move(Options);
  m->Rules = TSyncEndpointRules(std::max<int64_t>(m->O.nHolderTimeout_s, 1), m->Now());
  if (m->O.sCertFile.empty() != m->O.sKeyFile.empty())
    throw EZqError("Geef --cert en --key samen, of geen van beide");
  m->bTls = !m->O.sCertFile.empty();
  if (!m->bTls && !SyncIsLoopback(m->O.sHost))
    throw EZqError("Zonder --cert en --key luistert het synchronisatiepunt alleen op het loopback-adres (127.0.0.1 "
                   "of ::1): de administratie gaat anders onbeveiligd over het netwerk");
  if (m->O.sStoreDir.empty()) throw EZqError("Geef de opslagmap met --store");
  m->Store = std::make_unique<TSyncEndpointStore>(m->O.sStoreDir, m->O.nKeep, m->Now());
  if (m->bTls) {
    auto p = std::make_unique<httplib::SSLServer>(m->O.sCertFile.c_str(), m->O.sKeyFile.c_str());
    if (!p->is_valid()) throw EZqError("Certificaat " + m->O.sCertFile + " of sleutel " + m->O.sKeyFile +
                                       " kan niet gelezen worden");
    m->Srv = std::move(p);
  } else {
    m->Srv = std::make_unique<httplib::Server>();
  }
  TImpl* p = m.get();
  m->Srv->set_payload_max_length(m->O.nMaxUpload + (64 << 10));  // the file part and the form around it
  m->Srv->set_read_timeout(60, 0);
  m->Srv->set_write_timeout(60, 0);
  m->Srv->set_logger([p](const httplib::Request& Req, const httplib::Response& Res) { p->Log(Req, Res); });
  m->Srv->Get("/sync", [p](const httplib::Request& Req, httplib::Response& Res) { p->HandleGet(Req, Res); });
  m->Srv->Post("/sync", [p](const httplib::Request& Req, httplib::Response& Res,
                            const httplib::ContentReader& Reader) { p->HandlePost(Req, Res, Reader); });
  if (m->O.nPort == 0) {
    m->nPort = m->Srv->bind_to_any_port(m->O.sHost.c_str());
    if (m->nPort <= 0) throw EZqError("Kan niet luisteren op " + m->O.sHost);
  } else {
    if (!m->Srv->bind_to_port(m->O.sHost.c_str(), m->O.nPort))
      throw EZqError("Kan niet luisteren op " + m->O.sHost + ":" + std::to_string(m->O.nPort));
    m->nPort = m->O.nPort;
  }
}

TSyncEndpointServer::~TSyncEndpointServer() { Stop(); }

std::string TSyncEndpointServer::Url() const {
  const std::string sHost = m->O.sHost.find(':') != std::string::npos ? "[" + m->O.sHost + "]" : m->O.sHost;
  return std::string(m->bTls ? "https" : "http") + "://" + sHost + ":" + std::to_string(m->nPort) + "/sync";
}

void TSyncEndpointServer::Start() {
  TImpl* p = m.get();
  m->Thread = std::thread([p] { p->Srv->listen_after_bind(); });
  while (!m->Srv->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TSyncEndpointServer::Run() { m->Srv->listen_after_bind(); }

void TSyncEndpointServer::Stop() {
  if (m->Srv) m->Srv->stop();
  if (m->Thread.joinable()) m->Thread.join();
}
