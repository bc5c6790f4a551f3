/*
 * Answers GET and POST on /sync from a background thread: Handle makes the complete answer, after
 * which Stream may take it apart again and send it byte by byte. Stored files, faults and the
 * request log sit in TImpl behind one mutex, because the test's calls and the server's handlers
 * come from different threads. The rules work on a copy of the stored state, which Handle writes
 * back after a decision. The destructor first raises bStopping, which the waiting loops poll, and
 * then stops the server and joins its thread.
 */
#include "support/FakeSyncEndpoint.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "platform/crypto/ZqHash.h"
#include "support/TestSupport.h"
#include "syncendpoint/SyncEndpointRules.h"

namespace {

struct TAdmin {
  TSyncAdmin State;  // sUUID '' until the first request (a copy put there by a test)
  std::string sFile;
};

// nDelayMs counts for Trickle and Stall alone; Stream raises 0 to 1 ms.
struct TFault {
  TSyncFault Fault = TSyncFault::None;
  int nDelayMs = 0;
};

constexpr const char* kText = SYNC_TEXT_TYPE;

std::string Answer(int nRet, const std::string& sRem) { return "<Ret=" + std::to_string(nRet) + "><Rem=" + sRem + ">\r\n"; }

// The workstations sign with the wall clock.
int64_t NowS() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Sends a cookie only when the rules hand out a session; otherwise the client goes on with the one
// it has.
void SetAnswer(httplib::Response& Res, const TSyncAnswer& A) {
  Res.status = A.nHttpStatus;
  if (!A.sSetSession.empty())
    Res.set_header("Set-Cookie", std::string(SYNC_SESSION_COOKIE) + "=" + A.sSetSession + "; Path=/");
  Res.set_content(A.Text(), kText);
}

}  // namespace

struct TFakeSyncEndpoint::TImpl {
  httplib::Server Srv;
  std::thread Thread;
  int nPort = 0;
  mutable std::mutex Mx;
  // Keyed by {nID, nAGB}. An entry appears with PutFile, SetHolder or the first state the rules
  // leave behind.
  std::map<std::pair<int32_t, int32_t>, TAdmin> Admins;
  // The endpoint's own rules; a holder never times out here.
  TSyncEndpointRules Rules{int64_t{1} << 40};
  // Keyed by the Fn parameter. An entry set to None stays in the map and works like no entry.
  std::map<std::string, TFault> Faults;
  std::vector<std::string> Requests;
  std::atomic<bool> bStopping{false};
  // Runs on over the requests and is not reset by ClearRequests. Atomic, as the content providers
  // count without the mutex.
  std::atomic<size_t> nStreamed{0};

  // Sends the answer Handle made slowly, as the fault asks.
  void Stream(const httplib::Request& Req, httplib::Response& Res) {
    TFault F;
    {
      // Handle has returned and released the mutex by now, so it can be locked again here.
      std::lock_guard<std::mutex> L(Mx);
      if (auto it = Faults.find(Req.get_param_value("Fn")); it != Faults.end()) F = it->second;
    }
    if ((F.Fault != TSyncFault::Trickle && F.Fault != TSyncFault::Stall) || Res.body.empty()) return;
    const std::string sBody = std::move(Res.body);
    const std::string sType = Res.get_header_value("Content-Type");
    Res.body.clear();
    // The headers are a multimap: the type given to the content provider would otherwise come on
    // top of this one.
    Res.headers.erase("Content-Type");
    // A mebibyte of blanks past the answer: more than the guard against a hang at a byte a millisecond.
    const size_t nLength = F.Fault == TSyncFault::Trickle ? sBody.size() + (size_t{1} << 20) : sBody.size();
    // For an answer of 40 bytes Trickle announces 1,048,616 bytes and keeps sending, while Stall
    // announces 40 and stops after 20.
    const size_t nSend = F.Fault == TSyncFault::Stall ? sBody.size() / 2 : nLength;
    const int nStepMs = std::max(F.nDelayMs, 1);
    // The provider runs after this method has returned, so it holds its own copy of the body. The
    // pointer to TImpl stays valid because the destructor joins the server thread first.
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
      // The parameters come sorted by key, not in the order sent, and Fn is among them:
      // "Fn=FileGet|Fn=FileGet&x=1". Logged before any fault, so a refused request shows up too.
      for (const auto& [k, v] : Req.params) sQuery += (sQuery.empty() ? "" : "&") + k + "=" + v;
      Requests.push_back("Fn=" + sFn + "|" + sQuery);
      if (auto it = Faults.find(sFn); it != Faults.end()) F = it->second;
    }
    if (F.Fault == TSyncFault::NoAnswer) {
      // The mutex is free during the wait, so other requests go on. Afterwards the request is
      // still handled as usual and can change the stored state.
      const auto tEnd = std::chrono::steady_clock::now() + kHangGuard;
      while (!bStopping && std::chrono::steady_clock::now() < tEnd)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // NoRetTag, ServerError and Refuse answer before the request is parsed, so the stored state
    // stays as it was.
    if (F.Fault == TSyncFault::NoRetTag) return Res.set_content("<Rem=Geen Ret>\r\n", kText);
    if (F.Fault == TSyncFault::ServerError) {
      Res.status = 500;
      return Res.set_content("Interne fout", "text/plain");
    }
    if (F.Fault == TSyncFault::Refuse) return Res.set_content(Answer(7, "Geweigerd door de server"), kText);

    std::string sError;
    const auto R = SyncParseRequest({Req.params.begin(), Req.params.end()}, Req.get_header_value("Cookie"), sError);
    if (!R) return SetAnswer(Res, SyncMalformed(sError));
    // Held to the end of the request, so that reading the state, deciding and writing back are one
    // step for other requests.
    std::lock_guard<std::mutex> L(Mx);
    const std::pair<int32_t, int32_t> Key{R->nID, R->nAGB};
    std::optional<TSyncAdmin> State;
    if (auto it = Admins.find(Key); it != Admins.end()) {
      State = it->second.State;
      if (State->sUUID.empty()) State->sUUID = R->sUUID;  // a copy a test put there
    }
    // Replaces the state alone; the stored file of the entry survives.
    const auto Keep = [&](const TSyncAdmin& A) { Admins[Key].State = A; };

    if (R->Fn == TSyncFn::FilePost) {
      bool bChanged = false;
      // An upload is decided twice: before the content is looked at, and again with its size and
      // MD5. An nRet of 0 here must mean that State has a value, since it is dereferenced below.
      TSyncAnswer A = Rules.BeforeUpload(State, *R, NowS(), bChanged);
      if (State) Keep(*State);
      if (A.nRet != 0) return SetAnswer(Res, A);
      const bool bGot = Req.has_file("file");
      const std::string sContent = bGot ? Req.get_file_value("file").content : "";
      TSyncAdmin Next = *State;
      A = Rules.AfterUpload(Next, *R, bGot, sContent.size(), ZqMd5Hex(sContent), NowS());
      Keep(Next);
      // A refused upload leaves the old file in place, although the state from AfterUpload has
      // been kept.
      if (A.nRet == 0) Admins[Key].sFile = sContent;
      return SetAnswer(Res, A);
    }
    bool bChanged = false;
    TSyncAnswer A = Rules.Decide(State, *R, NowS(), bChanged);
    if (State) Keep(*State);
    // Sends the stored file even where the rules would not, provided it is not empty and belongs
    // to the UUID that asks.
    const bool bOlder = F.Fault == TSyncFault::OlderFile && R->Fn == TSyncFn::FileGet && State &&
                        State->sUUID == R->sUUID && !Admins[Key].sFile.empty();
    if (!A.bSendFile && !bOlder) return SetAnswer(Res, A);
    const std::string& sFile = Admins[Key].sFile;
    // A file of 10 bytes goes out as 13: the file, CR LF and a zero byte. TruncatedBody drops that
    // tail and the last seven bytes of the file, which leaves 3.
    std::string sBody = sFile + "\r\n";
    sBody.push_back('\0');
    if (F.Fault == TSyncFault::TruncatedBody) sBody = sFile.substr(0, sFile.size() - 7);
    if (F.Fault == TSyncFault::DropConnection) {
      const size_t nHalf = sBody.size() / 2;
      // Announces the full length but writes one half; the next call finds the offset at nHalf and
      // ends the connection.
      Res.set_content_provider(sBody.size(), SYNC_FILE_TYPE,
                               [sBody, nHalf](size_t nOffset, size_t, httplib::DataSink& Sink) {
                                 if (nOffset >= nHalf) return false;
                                 Sink.write(sBody.data(), nHalf);
                                 return true;
                               });
      return;
    }
    Res.set_content(sBody, SYNC_FILE_TYPE);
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
  // Binding before the thread starts makes the port known to Url(); the wait below makes sure that
  // the server runs before a test sends anything.
  m->nPort = m->Srv.bind_to_any_port("127.0.0.1");
  m->Thread = std::thread([p] { p->Srv.listen_after_bind(); });
  while (!m->Srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TFakeSyncEndpoint::~TFakeSyncEndpoint() {
  // Has to come before stop(): a handler still waiting in a loop would hold up the join.
  m->bStopping = true;
  m->Srv.stop();
  if (m->Thread.joinable()) m->Thread.join();
}

std::string TFakeSyncEndpoint::Url() const { return "http://127.0.0.1:" + std::to_string(m->nPort) + "/sync"; }

void TFakeSyncEndpoint::SetFault(const std::string& sFn, TSyncFault Fault, int nDelayMs) {
  std::lock_guard<std::mutex> L(m->Mx);
  m->Faults[sFn] = TFault{Fault, nDelayMs};
}

// Leaves the UUID and the holder of an existing entry alone. Empty sBytes means that there is no
// file, and clears the MD5.
void TFakeSyncEndpoint::PutFile(int32_t nID, int32_t nAGB, const std::string& sBytes, int32_t nStamp) {
  std::lock_guard<std::mutex> L(m->Mx);
  TAdmin& A = m->Admins[{nID, nAGB}];
  A.sFile = sBytes;
  A.State.nStamp = nStamp;
  A.State.bHasFile = !sBytes.empty();
  A.State.sCopyMd5 = A.State.bHasFile ? ZqMd5Hex(sBytes) : "";
  A.State.sCopyBy.clear();
}

std::string TFakeSyncEndpoint::StoredFile(int32_t nID, int32_t nAGB) const {
  std::lock_guard<std::mutex> L(m->Mx);
  auto it = m->Admins.find({nID, nAGB});
  return it == m->Admins.end() ? "" : it->second.sFile;
}

int32_t TFakeSyncEndpoint::StoredStamp(int32_t nID, int32_t nAGB) const {
  std::lock_guard<std::mutex> L(m->Mx);
  auto it = m->Admins.find({nID, nAGB});
  return it == m->Admins.end() ? 0 : it->second.State.nStamp;
}

std::string TFakeSyncEndpoint::Holder(int32_t nID, int32_t nAGB) const {
  std::lock_guard<std::mutex> L(m->Mx);
  auto it = m->Admins.find({nID, nAGB});
  return it == m->Admins.end() ? "" : it->second.State.HolderLoc();
}

// The session is derived from sLocCode, so the same code gives the same holder each time. An empty
// code releases the right; sessions made earlier stay in the list.
void TFakeSyncEndpoint::SetHolder(int32_t nID, int32_t nAGB, const std::string& sLocCode) {
  std::lock_guard<std::mutex> L(m->Mx);
  TSyncAdmin& A = m->Admins[{nID, nAGB}].State;
  // A workstation of the test's own, with a session nobody else has.
  A.sHolder = sLocCode.empty() ? "" : TSyncEndpointRules::SessionHash("test holder " + sLocCode);
  if (!A.sHolder.empty()) A.Sessions[A.sHolder] = TSyncSession{sLocCode, NowS()};
  A.tHolderSeen = NowS();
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
