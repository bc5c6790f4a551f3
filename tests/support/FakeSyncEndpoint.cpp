#include "support/FakeSyncEndpoint.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "platform/crypto/ZqHash.h"
#include "support/TestSupport.h"

namespace {

struct TAdmin {
  std::string sUUID;
  std::string sFile;
  int32_t nStamp = 0;
  std::string sHolder;
  std::vector<std::string> Requesters;
};

struct TFault {
  TSyncFault Fault = TSyncFault::None;
  int nDelayMs = 0;
};

constexpr const char* kText = "text/plain; charset=UTF-8";

int32_t IntParam(const httplib::Request& Req, const char* pName) {
  return Req.has_param(pName) ? std::stoi(Req.get_param_value(pName)) : 0;
}

std::string SessionOf(const httplib::Request& Req) {
  const std::string sCookie = Req.get_header_value("Cookie");
  const auto n = sCookie.find("TVLSESS=");
  if (n == std::string::npos) return "";
  const auto e = sCookie.find(';', n);
  return sCookie.substr(n + 8, e == std::string::npos ? std::string::npos : e - n - 8);
}

std::string Answer(int nRet, const std::string& sRem, const std::string& sMore = "") {
  return "<Ret=" + std::to_string(nRet) + "><Rem=" + sRem + ">" + sMore + "\r\n";
}

}  // namespace

struct TFakeSyncEndpoint::TImpl {
  httplib::Server Srv;
  std::thread Thread;
  int nPort = 0;
  mutable std::mutex Mx;
  std::map<std::pair<int32_t, int32_t>, TAdmin> Admins;
  std::map<std::string, TFault> Faults;
  std::vector<std::string> Requests;
  std::atomic<bool> bStopping{false};
  std::atomic<size_t> nStreamed{0};

  // Sends the answer Handle made slowly, as the fault asks.
  void Stream(const httplib::Request& Req, httplib::Response& Res) {
    TFault F;
    {
      std::lock_guard<std::mutex> L(Mx);
      if (auto it = Faults.find(Req.get_param_value("Fn")); it != Faults.end()) F = it->second;
    }
    if ((F.Fault != TSyncFault::Trickle && F.Fault != TSyncFault::Stall) || Res.body.empty()) return;
    const std::string sBody = std::move(Res.body);
    const std::string sType = Res.get_header_value("Content-Type");
    Res.body.clear();
    Res.headers.erase("Content-Type");
    // A mebibyte of blanks past the answer: more than the guard against a hang at a byte a millisecond.
    const size_t nLength = F.Fault == TSyncFault::Trickle ? sBody.size() + (size_t{1} << 20) : sBody.size();
    const size_t nSend = F.Fault == TSyncFault::Stall ? sBody.size() / 2 : nLength;
    const int nStepMs = std::max(F.nDelayMs, 1);
    Res.set_content_provider(nLength, sType, [this, sBody, nSend, nStepMs](size_t nOffset, size_t,
                                                                            httplib::DataSink& Sink) {
      if (nOffset < nSend) {
        std::this_thread::sleep_for(std::chrono::milliseconds(nStepMs));
        const char c = nOffset < sBody.size() ? sBody[nOffset] : ' ';
        if (bStopping || !Sink.write(&c, 1)) return false;
        ++nStreamed;
        return true;
      }
      // Stalled: hold the connection until the client or the endpoint ends it.
      while (!bStopping && Sink.is_writable()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return false;
    });
  }

  void Handle(const httplib::Request& Req, httplib::Response& Res) {
    const std::string sFn = Req.get_param_value("Fn");
    TFault F;
    {
      std::lock_guard<std::mutex> L(Mx);
      std::string sQuery;
      for (const auto& [k, v] : Req.params) sQuery += (sQuery.empty() ? "" : "&") + k + "=" + v;
      Requests.push_back("Fn=" + sFn + "|" + sQuery);
      if (auto it = Faults.find(sFn); it != Faults.end()) F = it->second;
    }
    if (F.Fault == TSyncFault::NoAnswer) {
      const auto tEnd = std::chrono::steady_clock::now() + kHangGuard;
      while (!bStopping && std::chrono::steady_clock::now() < tEnd)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (F.Fault == TSyncFault::NoRetTag) return Res.set_content("<Rem=Geen Ret>\r\n", kText);
    if (F.Fault == TSyncFault::ServerError) {
      Res.status = 500;
      return Res.set_content("Interne fout", "text/plain");
    }
    if (F.Fault == TSyncFault::Refuse) return Res.set_content(Answer(7, "Geweigerd door de server"), kText);

    std::lock_guard<std::mutex> L(Mx);
    TAdmin& A = Admins[{IntParam(Req, "ID"), IntParam(Req, "AGB")}];
    const std::string sUUID = Req.get_param_value("UUID");
    if (A.sUUID.empty()) A.sUUID = sUUID;
    if (A.sUUID != sUUID) return Res.set_content(Answer(2, "Onbekende administratie"), kText);
    const int32_t nStamp = IntParam(Req, "Stamp");
    const int32_t nWrReq = IntParam(Req, "WrReq");

    if (sFn == "FileGet") {
      const bool bSend = !A.sFile.empty() && (A.nStamp > nStamp || F.Fault == TSyncFault::OlderFile);
      if (!bSend) return Res.set_content(Answer(0, "Geen nieuwere DB"), kText);
      std::string sBody = A.sFile + "\r\n\0";
      sBody.resize(A.sFile.size() + 3);
      if (F.Fault == TSyncFault::TruncatedBody) sBody = A.sFile.substr(0, A.sFile.size() - 7);
      if (F.Fault == TSyncFault::DropConnection) {
        const size_t nHalf = sBody.size() / 2;
        Res.set_content_provider(sBody.size(), "application/octet-stream",
                                 [sBody, nHalf](size_t nOffset, size_t, httplib::DataSink& Sink) {
                                   if (nOffset >= nHalf) return false;
                                   Sink.write(sBody.data(), nHalf);
                                   return true;
                                 });
        return;
      }
      return Res.set_content(sBody, "application/octet-stream");
    }
    if (sFn == "FileAck") {
      const std::string sLoc = Req.get_param_value("LocCode");
      Res.set_header("Set-Cookie", "TVLSESS=" + sLoc + "; Path=/");
      std::erase(A.Requesters, sLoc);
      if (nWrReq) {
        if ((A.sHolder.empty() || A.sHolder == sLoc) && nStamp >= A.nStamp)
          A.sHolder = sLoc;
        else
          A.Requesters.push_back(sLoc);
      }
      return Res.set_content(
          Answer(0, "OK", "<WR=" + std::to_string(A.sHolder == sLoc) + "><Stamp=" + std::to_string(A.nStamp) + ">"),
          kText);
    }
    const std::string sSess = SessionOf(Req);
    if (sFn == "FilePost") {
      if (sSess.empty() || A.sHolder != sSess) return Res.set_content(Answer(4, "Geen schrijfrecht", "<WR=0>"), kText);
      if (!Req.has_file("file")) return Res.set_content(Answer(5, "Geen bestand ontvangen"), kText);
      const auto File = Req.get_file_value("file");
      if (ZqMd5Hex(File.content) != Req.get_param_value("Hash"))
        return Res.set_content(Answer(5, "Hash klopt niet"), kText);
      if (nStamp < A.nStamp) return Res.set_content(Answer(6, "Stamp is ouder dan op de server"), kText);
      A.sFile = File.content;
      A.nStamp = nStamp;
      if (IntParam(Req, "LogOut")) A.sHolder.clear();
      return Res.set_content(
          Answer(0, "Opgeslagen",
                 "<WR=" + std::to_string(A.sHolder == sSess) + "><Stamp=" + std::to_string(A.nStamp) + ">"),
          kText);
    }
    if (sFn == "FileChk") {
      if (!sSess.empty() && A.sHolder == sSess && !nWrReq) A.sHolder.clear();
      const bool bOthers = !A.Requesters.empty() && !(A.Requesters.size() == 1 && A.Requesters[0] == sSess);
      return Res.set_content(Answer(0, "OK",
                                    "<WR=" + std::to_string(!sSess.empty() && A.sHolder == sSess) +
                                        "><WrReq=" + std::to_string(bOthers) + ">"),
                             kText);
    }
    Res.status = 400;
    Res.set_content(Answer(1, "Onbekende functie"), kText);
  }
};

TFakeSyncEndpoint::TFakeSyncEndpoint() : m(std::make_unique<TImpl>()) {
  TImpl* p = m.get();
  const auto Serve = [p](const httplib::Request& Req, httplib::Response& Res) {
    p->Handle(Req, Res);
    p->Stream(Req, Res);
  };
  // A slow client is never cut off.
  m->Srv.set_read_timeout(kHangGuard.count(), 0);
  m->Srv.set_write_timeout(kHangGuard.count(), 0);
  m->Srv.Get("/sync", Serve);
  m->Srv.Post("/sync", Serve);
  m->nPort = m->Srv.bind_to_any_port("127.0.0.1");
  m->Thread = std::thread([p] { p->Srv.listen_after_bind(); });
  while (!m->Srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TFakeSyncEndpoint::~TFakeSyncEndpoint() {
  m->bStopping = true;
  m->Srv.stop();
  if (m->Thread.joinable()) m->Thread.join();
}

std::string TFakeSyncEndpoint::Url() const { return "http://127.0.0.1:" + std::to_string(m->nPort) + "/sync"; }

void TFakeSyncEndpoint::SetFault(const std::string& sFn, TSyncFault Fault, int nDelayMs) {
  std::lock_guard<std::mutex> L(m->Mx);
  m->Faults[sFn] = TFault{Fault, nDelayMs};
}

void TFakeSyncEndpoint::PutFile(int32_t nID, int32_t nAGB, const std::string& sBytes, int32_t nStamp) {
  std::lock_guard<std::mutex> L(m->Mx);
  TAdmin& A = m->Admins[{nID, nAGB}];
  A.sFile = sBytes;
  A.nStamp = nStamp;
}

std::string TFakeSyncEndpoint::StoredFile(int32_t nID, int32_t nAGB) const {
  std::lock_guard<std::mutex> L(m->Mx);
  auto it = m->Admins.find({nID, nAGB});
  return it == m->Admins.end() ? "" : it->second.sFile;
}

int32_t TFakeSyncEndpoint::StoredStamp(int32_t nID, int32_t nAGB) const {
  std::lock_guard<std::mutex> L(m->Mx);
  auto it = m->Admins.find({nID, nAGB});
  return it == m->Admins.end() ? 0 : it->second.nStamp;
}

std::string TFakeSyncEndpoint::Holder(int32_t nID, int32_t nAGB) const {
  std::lock_guard<std::mutex> L(m->Mx);
  auto it = m->Admins.find({nID, nAGB});
  return it == m->Admins.end() ? "" : it->second.sHolder;
}

void TFakeSyncEndpoint::SetHolder(int32_t nID, int32_t nAGB, const std::string& sLocCode) {
  std::lock_guard<std::mutex> L(m->Mx);
  m->Admins[{nID, nAGB}].sHolder = sLocCode;
}

size_t TFakeSyncEndpoint::StreamedBytes() const { return m->nStreamed.load(); }

std::vector<std::string> TFakeSyncEndpoint::Requests() const {
  std::lock_guard<std::mutex> L(m->Mx);
  return m->Requests;
}

void TFakeSyncEndpoint::ClearRequests() {
  std::lock_guard<std::mutex> L(m->Mx);
  m->Requests.clear();
}
