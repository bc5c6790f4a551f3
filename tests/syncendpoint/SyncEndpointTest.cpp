/*
 * Drives the sync endpoint through real HTTP on the loopback interface, with the rules, the parser
 * and the store also called directly where a test needs exact seconds. The fixture plays several
 * workstations: it signs each request, keeps a session per LocCode and remembers the MD5 of the
 * last copy that was accepted. Most tests begin with Share, which leaves workstation 111 holding
 * the write right on a copy at stamp 1, and then compare literal answers and snapshots of the
 * store folder. Time is the fixture's tNow, so time-outs are passed by adding seconds and not by
 * waiting. Raw sockets stand in where an HTTP client could not send the broken, slow or oversized
 * request.
 */
#include "syncendpoint/SyncEndpointServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <regex>
#include <thread>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>

#include "platform/base/ZqError.h"
#include "platform/crypto/ZqHash.h"
#include "platform/net/ZqHttp.h"
#include "exchange/sync/ZQSyncModule.h"
#include "support/FakeVecozoPki.h"
#include "support/SyncProof.h"
#include "support/TestSupport.h"
#include "syncendpoint/SyncEndpointRules.h"
#include "syncendpoint/SyncEndpointStore.h"

namespace fs = std::filesystem;

namespace {

// The first accepted FileAck ties the administration to this UUID and to the key of TestKey; the
// same ID and AGB with another of either is answered with Ret=2.
const std::string kUUID = "0123abcd-0000-4000-8000-00000000abcd";
const std::string kOtherUUID = "0123abcd-0000-4000-8000-00000000ffff";
// The store names the folder of this administration the other way round, AGB first: 12345678-77.
const std::string kAdmin = "ID=77&AGB=12345678";
// Passed by address as pBase to send this as Base; a null pBase sends sCopy instead.
const std::string kNoBase;

// Derived once and then shared by all tests. A stranger's key in the tests uses the same context,
// so only the secret text makes it differ.
const TZqSignKey& TestKey() {
  static const TZqSignKey K = TZqSignKey::Derive("sleutel van de administratie", SYNC_KEY_CONTEXT);
  return K;
}
// A request without a proof.
std::string Bare(const std::string& sRest) { return "/sync?" + sRest; }

// Every file of the store with its content.
std::map<std::string, std::string> Snapshot(const fs::path& Dir) {
  std::map<std::string, std::string> M;
  for (const auto& E : fs::recursive_directory_iterator(Dir)) {
    std::ifstream In(E.path(), std::ios::binary);
    M[fs::relative(E.path(), Dir).string()] =
        E.is_regular_file() ? std::string(std::istreambuf_iterator<char>(In), {}) : "<map>";
  }
  return M;
}

// One endpoint, one HTTP client and the memory of several workstations. The client is shared: what
// makes a request come from 111 or 222 is the cookie looked up under its LocCode.
class SyncEndpointTest : public TTvlTest {
 protected:
  // Only the path is set. The folder is not made here, which lets a test check that a refused
  // configuration leaves nothing on disk.
  void SetUp() override {
    TTvlTest::SetUp();
    Store = m_TempDir.Path() / "store";
  }
  // The server goes before the base class tears down, because its callbacks capture this fixture.
  void TearDown() override {
    Server.reset();
    TTvlTest::TearDown();
  }
  // Port 0 lets the system choose a free port, which is then read back from the URL. The small
  // limits (2 copies kept, 64 KiB per upload, 600 s of silence) are what the numbers in the tests
  // count on.
  void Start(int nPort = 0) {
    TSyncEndpointOptions O;
    O.sStoreDir = Store.string();
    O.nPort = nPort;
    O.nKeep = 2;
    O.nMaxUpload = 64 << 10;
    O.nHolderTimeout_s = 600;
    // Reads tNow at each call, so adding to tNow in a test moves the endpoint's clock as well as
    // the time of later proofs.
    O.Now = [this] { return tNow; };
    // Tune comes after the defaults, so it can change them, and before Log is set, so it cannot
    // take the log away from WaitForLog.
    if (Tune) Tune(O);
    // Called from the server's threads, hence the lock; the notify wakes a WaitForLog that is
    // already waiting.
    O.Log = [this](const std::string& s) {
      std::lock_guard<std::mutex> L(LogMx);
      Log.push_back(s);
      LogCv.notify_all();
    };
    Server = std::make_unique<TSyncEndpointServer>(O);
    Server->Start();
    const std::string sUrl = Server->Url();
    // The digits after the last colon are the port; stoi stops at the first character that is not
    // a digit, so a path behind the port does no harm.
    nPort = std::stoi(sUrl.substr(sUrl.rfind(':') + 1));
    Http = std::make_unique<httplib::Client>("127.0.0.1", nPort);
    Http->set_read_timeout(kHangGuard.count(), 0);
    m_nPort = nPort;
  }
  // The old server must be gone before the new one can take the same port and store. Sessions,
  // sCopy and tNow stay as they were, so the workstations go on as if they had noticed nothing.
  void Restart() {
    Server.reset();
    Start(m_nPort);
  }
  // A request with the proof of the office's key, made now.
  std::string Q(const std::string& sRest) { return "/sync?" + SyncSignedQuery(sRest, TestKey(), tNow); }
  // FileAck of a workstation; answers the text and keeps its session. Its copy is the
  // stored one unless sBase says otherwise.
  std::string Ack(const std::string& sLoc, int nStamp, bool bWrReq, const std::string& sUUID = kUUID,
                  const std::string* pBase = nullptr) {
    auto R = Http->Get(Q("Fn=FileAck&" + kAdmin + "&UUID=" + sUUID + "&Stamp=" + std::to_string(nStamp) +
                         "&WrReq=" + (bWrReq ? "1" : "0") + "&LocCode=" + sLoc + "&Base=" + (pBase ? *pBase : sCopy)),
                       Cookie(sLoc));
    if (!R) return "no answer";
    const std::string sSet = R->get_header_value("Set-Cookie");
    // Keeps the name and value only: "TVLSESS=abc; Path=/" becomes "TVLSESS=abc". An answer
    // without Set-Cookie leaves the earlier session in place.
    if (!sSet.empty()) Sessions[sLoc] = sSet.substr(0, sSet.find(';'));
    return R->body;
  }
  // A workstation without a session sends no Cookie header at all. The count comes first because
  // operator[] would add an empty entry.
  httplib::Headers Cookie(const std::string& sLoc) {
    return Sessions.count(sLoc) ? httplib::Headers{{"Cookie", Sessions[sLoc]}} : httplib::Headers{};
  }
  // The poll of a workstation. For the holder, bWrReq false means letting go of the right; WrReq
  // in the answer tells whether another workstation waits for it.
  std::string Chk(const std::string& sLoc, bool bWrReq) {
    auto R = Http->Get(Q("Fn=FileChk&" + kAdmin + "&UUID=" + kUUID + "&Stamp=1&WrReq=" + (bWrReq ? "1" : "0")),
                       Cookie(sLoc));
    return R ? R->body : "no answer";
  }
  // An empty sHash means the true MD5 of sFile; tests pass another one to have the copy refused.
  // bLogOut gives up the right together with the check-in.
  httplib::Result Post(const std::string& sLoc, const std::string& sFile, int nStamp, const std::string& sHash = "",
                       const std::string& sField = "file", bool bLogOut = false) {
    httplib::MultipartFormDataItems Items = {{sField, sFile, "Tovenlark_12345678.snd", "application/octet-stream"}};
    auto R = Http->Post(Q("Fn=FilePost&" + kAdmin + "&UUID=" + kUUID + "&Hash=" +
                          (sHash.empty() ? ZqMd5Hex(sFile) : sHash) + "&Stamp=" + std::to_string(nStamp) +
                          "&LogOut=" + (bLogOut ? "1" : "0") + "&Base=" + sCopy),
                        Cookie(sLoc), Items);
    // Runs after the request was built, so Base named the copy before this one. A refused check-in
    // leaves sCopy alone, as the endpoint still stores the old copy.
    if (R && R->body.rfind("<Ret=0>", 0) == 0) sCopy = ZqMd5Hex(sFile);
    return R;
  }
  // Sends no session: a download needs the proof but not the write right. A copy comes back
  // followed by CR, LF and a NUL byte, which is why the tests add those to the expected content.
  std::string Get(int nStamp, const std::string* pBase = nullptr) {
    auto R = Http->Get(Q("Fn=FileGet&" + kAdmin + "&UUID=" + kUUID + "&Stamp=" + std::to_string(nStamp) +
                         "&Base=" + (pBase ? *pBase : sCopy)));
    return R ? R->body : "no answer";
  }
  // A shared administration at stamp 1, held by 111.
  void Share() {
    Start();
    ASSERT_EQ("<Ret=0><Rem=OK><WR=1><Stamp=0>\r\n", Ack("111", 0, true));
    auto R = Post("111", "eerste kopie", 1);
    ASSERT_TRUE(R);
    ASSERT_EQ("<Ret=0><Rem=Opgeslagen><WR=1><Stamp=1>\r\n", R->body);
  }

  // The first log line with sPart; the server writes it once the request has ended.
  std::string WaitForLog(const std::string& sPart) {
    std::unique_lock<std::mutex> L(LogMx);
    std::string sFound;
    LogCv.wait_for(L, kHangGuard, [&] {
      // The comma expression stores the line found and makes the condition true in one return.
      for (const std::string& s : Log)
        if (s.find(sPart) != std::string::npos) return sFound = s, true;
      return false;
    });
    return sFound;
  }
  // Hands out a copy, so the caller can walk through it without the lock while the server goes on
  // writing.
  std::vector<std::string> LogLines() {
    std::lock_guard<std::mutex> L(LogMx);
    return Log;
  }

  fs::path Store;
  std::function<void(TSyncEndpointOptions&)> Tune;  // before Start
  int64_t tNow = 1000000;
  int m_nPort = 0;
  std::mutex LogMx;
  std::condition_variable LogCv;
  std::vector<std::string> Log;
  // By LocCode, in the form "name=value" that goes straight into a Cookie header.
  std::map<std::string, std::string> Sessions;
  // One value for all workstations: whoever checks in, the others are taken to have that copy too,
  // unless a test passes its own pBase.
  std::string sCopy;  // MD5 of the copy the endpoint stores
  // Declared after the clock, the lock and the log that its callbacks use, so it is destroyed
  // before them.
  std::unique_ptr<TSyncEndpointServer> Server;
  std::unique_ptr<httplib::Client> Http;
};

// A request whose body is cut off: the headers promise more than comes before the end.
std::string SendTruncatedPost(int nPort, const std::string& sTarget, const std::string& sCookie) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_port = htons(static_cast<uint16_t>(nPort));
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0) return "no connection";
  const std::string sBody = "--xx\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a\"\r\n\r\nhalf";
  const std::string sReq = "POST " + sTarget + " HTTP/1.1\r\nHost: x\r\nCookie: " + sCookie +
                           "\r\nContent-Type: multipart/form-data; boundary=xx\r\nContent-Length: 5000\r\n\r\n" + sBody;
  (void)!write(fd, sReq.data(), sReq.size());
  // Closes only the sending side: the endpoint sees the end of the body, while its answer can
  // still be read here.
  shutdown(fd, SHUT_WR);
  std::string sAnswer;
  char aBuf[4096];
  for (ssize_t n; (n = read(fd, aBuf, sizeof aBuf)) > 0;) sAnswer.append(aBuf, static_cast<size_t>(n));
  close(fd);
  return sAnswer;
}

// A connection to the endpoint from the loopback address sFrom; -1 when it cannot be made.
int ConnectFrom(const std::string& sFrom, int nPort) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  inet_pton(AF_INET, sFrom.c_str(), &A.sin_addr);
  // The port is still 0 here, so the system picks the source port. The same structure is filled
  // again below with the endpoint's address.
  if (bind(fd, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0) return close(fd), -1;
  A.sin_port = htons(static_cast<uint16_t>(nPort));
  inet_pton(AF_INET, "127.0.0.1", &A.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0) return close(fd), -1;
  return fd;
}

// What the endpoint sends until it closes the connection ("" when it does not within the guard).
std::string ReadToEnd(int fd) {
  std::string s;
  const auto tEnd = std::chrono::steady_clock::now() + kHangGuard;
  while (std::chrono::steady_clock::now() < tEnd) {
    pollfd P{fd, POLLIN, 0};
    // Waits at most a second at a time, so the guard time is looked at again even when the peer
    // stays silent.
    if (poll(&P, 1, 1000) <= 0) continue;
    char aBuf[4096];
    const ssize_t n = recv(fd, aBuf, sizeof aBuf, 0);
    // A reset connection gives -1 and counts as closed, just like an orderly end.
    if (n <= 0) return s.empty() ? "closed" : s;
    s.append(aBuf, static_cast<size_t>(n));
  }
  return "";
}

// Peers that send their requests a byte at a time, a few bytes a second.
class TTricklers {
 public:
  void Add(int fd, std::string sText) { m_Peers.push_back({fd, std::move(sText), 0}); }
  void Start() {
    m_Thread = std::thread([this] {
      while (!m_bStop) {
        // A peer moves on only when its byte was taken. MSG_DONTWAIT keeps one full socket from
        // holding up the others, and MSG_NOSIGNAL keeps a connection closed by the endpoint from
        // ending the test program with SIGPIPE.
        for (TPeer& P : m_Peers)
          if (P.nSent < P.sText.size() && send(P.fd, &P.sText[P.nSent], 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) ++P.nSent;
        // Four rounds a second, so each peer sends at most 4 bytes a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      }
    });
  }
  // For looking on only; the descriptors stay the property of this object.
  std::vector<int> Fds() const {
    std::vector<int> v;
    for (const TPeer& P : m_Peers) v.push_back(P.fd);
    return v;
  }
  // The thread is joined before the descriptors are closed, otherwise it could send on a number
  // that has already been given to another connection. Without a Start there is no thread to join.
  ~TTricklers() {
    m_bStop = true;
    if (m_Thread.joinable()) m_Thread.join();
    for (const TPeer& P : m_Peers) close(P.fd);
  }

 private:
  struct TPeer {
    int fd;
    std::string sText;
    size_t nSent;
  };
  std::vector<TPeer> m_Peers;
  // Written by the destructor while the thread reads it, hence atomic.
  std::atomic<bool> m_bStop{false};
  std::thread m_Thread;
};

}  // namespace

TEST(SyncEndpointRulesTest, RequestsAreParsedStrictly) {
  // The accepted form. Most cases below depart from it in a single field, so a refusal can be put
  // down to that field.
  const std::string sOk = "Fn=FileChk&ID=77&AGB=12345678&UUID=" + kUUID + "&Stamp=3&WrReq=1";
  struct TCase {
    std::string sQuery;
    bool bOk;
  };
  // The braces around a UUID are the one variation that is taken. ID=2147483648 is one more than a
  // signed 32-bit number can hold, and the UUID with a path keeps its normal length, so length
  // alone would not stop it.
  const TCase aCases[] = {
      {sOk, true},
      {"Fn=FileChk&ID=77&AGB=12345678&UUID={" + kUUID + "}&Stamp=3&WrReq=1", true},
      {"ID=77&AGB=12345678&UUID=" + kUUID + "&Stamp=3&WrReq=1", false},  // no Fn
      {"Fn=FileDel&ID=77&AGB=12345678&UUID=" + kUUID + "&Stamp=3&WrReq=1", false},
      {"Fn=FileChk&ID=-7&AGB=12345678&UUID=" + kUUID + "&Stamp=3&WrReq=1", false},
      {"Fn=FileChk&ID=+7&AGB=12345678&UUID=" + kUUID + "&Stamp=3&WrReq=1", false},
      {"Fn=FileChk&ID=7 &AGB=12345678&UUID=" + kUUID + "&Stamp=3&WrReq=1", false},
      {"Fn=FileChk&ID=0x7&AGB=12345678&UUID=" + kUUID + "&Stamp=3&WrReq=1", false},
      {"Fn=FileChk&ID=2147483648&AGB=12345678&UUID=" + kUUID + "&Stamp=3&WrReq=1", false},
      {"Fn=FileChk&ID=77&AGB=../../etc&UUID=" + kUUID + "&Stamp=3&WrReq=1", false},
      {"Fn=FileChk&ID=77&AGB=12345678&UUID=../" + kUUID.substr(3) + "&Stamp=3&WrReq=1", false},
      {"Fn=FileChk&ID=77&AGB=12345678&UUID=" + kUUID + "&Stamp=3&WrReq=2", false},
      {"Fn=FileChk&ID=77&AGB=12345678&UUID=" + kUUID + "&Stamp=3", false},  // no WrReq
      {"Fn=FileChk&ID=77&ID=78&AGB=12345678&UUID=" + kUUID + "&Stamp=3&WrReq=1", false},
      {"Fn=FileAck&ID=77&AGB=12345678&UUID=" + kUUID + "&Stamp=3&WrReq=1&LocCode=12a", false},
      {"Fn=FilePost&ID=77&AGB=12345678&UUID=" + kUUID + "&Stamp=3&Hash=abc&LogOut=0", false},
  };
  for (const TCase& C : aCases) {
    std::vector<std::pair<std::string, std::string>> Params;
    std::string sQ = C.sQuery;
    // Splits at '&' without decoding, so "7 " and "../" reach the parser exactly as written. For
    // the last pair e becomes the size and n one more than that, which ends the loop.
    for (size_t n = 0; n <= sQ.size();) {
      size_t e = sQ.find('&', n);
      if (e == std::string::npos) e = sQ.size();
      const std::string sPair = sQ.substr(n, e - n);
      Params.emplace_back(sPair.substr(0, sPair.find('=')), sPair.substr(sPair.find('=') + 1));
      n = e + 1;
    }
    std::string sError;
    const auto R = SyncParseRequest(Params, "", sError);
    EXPECT_EQ(C.bOk, R.has_value()) << C.sQuery << ": " << sError;
    // A refusal must also carry a text, since the endpoint puts the reason in its Rem field.
    if (!C.bOk) {
      EXPECT_FALSE(sError.empty()) << C.sQuery;
    }
  }
}

// Each case is one request that must be refused or answered without a trace in the store. A
// malformed request gets status 400, while a well-formed one that is not granted gets 200 with the
// reason in Ret.
TEST_F(SyncEndpointTest, HostileRequestsGetAClearAnswerAndChangeNothing) {
  Share();
  ASSERT_EQ("<Ret=0><Rem=OK><WR=0><Stamp=1>\r\n", Ack("222", 1, false));
  // Taken after 222 has checked out, so what that does to the store is not mistaken for the effect
  // of a case.
  const auto Before = Snapshot(Store);
  // A copy, sent by the cases that pose as the holder: their refusal must come from the request
  // itself and not from a missing session.
  const std::string sHolder = Sessions["111"];
  struct TCase {
    std::string sName;
    std::function<httplib::Result()> Send;
    int nStatus;
    std::string sAnswerStart;
  };
  const std::string sGood = "&" + kAdmin + "&UUID=" + kUUID + "&Stamp=1";
  // The requests are lambdas so that each proof is made at the moment of sending. "too large" is
  // 65537 bytes against a limit of 65536, and the last case expects no particular text, only the
  // status.
  const std::vector<TCase> aCases = {
      {"no function", [&] { return Http->Get(Q(kAdmin + "&UUID=" + kUUID + "&Stamp=1")); }, 400, "<Ret=7><Rem=Ongeldig verzoek: Veld Fn ontbreekt>"},
      {"no stamp", [&] { return Http->Get(Q("Fn=FileGet&" + kAdmin + "&UUID=" + kUUID)); }, 400, "<Ret=7>"},
      {"letters in a number", [&] { return Http->Get(Q("Fn=FileChk&ID=7a&AGB=12345678&UUID=" + kUUID + "&Stamp=1&WrReq=1")); }, 400, "<Ret=7><Rem=Ongeldig verzoek: Veld ID"},
      {"path in AGB", [&] { return Http->Get(Q("Fn=FileAck&ID=77&AGB=..%2F..%2Ftmp&UUID=" + kUUID + "&Stamp=1&WrReq=1&LocCode=9")); }, 400, "<Ret=7>"},
      {"path in UUID", [&] { return Http->Get(Q("Fn=FileAck&" + kAdmin + "&UUID=..%2F" + kUUID.substr(3) + "&Stamp=1&WrReq=1&LocCode=9")); }, 400, "<Ret=7>"},
      {"field twice", [&] { return Http->Get(Q("Fn=FileChk" + sGood + "&WrReq=1&WrReq=0")); }, 400, "<Ret=7>"},
      {"wrong UUID, check-out", [&] { return Http->Get(Q("Fn=FileAck&" + kAdmin + "&UUID=" + kOtherUUID + "&Stamp=5&WrReq=1&LocCode=9")); }, 200, "<Ret=2><Rem=Onbekende administratie of geen toegang>\r\n"},
      {"wrong UUID, poll of the holder", [&] { return Http->Get(Q("Fn=FileChk&" + kAdmin + "&UUID=" + kOtherUUID + "&Stamp=1&WrReq=0"), {{"Cookie", sHolder}}); }, 200, "<Ret=2><Rem=Onbekende administratie of geen toegang><WR=0>\r\n"},
      {"unknown administration, poll", [&] { return Http->Get(Q("Fn=FileChk&ID=78&AGB=12345678&UUID=" + kUUID + "&Stamp=1&WrReq=1")); }, 200, "<Ret=2>"},
      {"unknown administration, download", [&] { return Http->Get(Q("Fn=FileGet&ID=78&AGB=12345678&UUID=" + kUUID + "&Stamp=0")); }, 200, "<Ret=0><Rem=Nog geen gedeelde DB>"},
      {"check-in by a reader", [&] { return Post("222", "van een lezer", 2); }, 200, "<Ret=4><Rem=Geen schrijfrecht><WR=0>"},
      {"check-in with a forged session", [&] { Sessions["333"] = "TVLSESS=00000000000000000000000000000000"; return Post("333", "vals", 2); }, 200, "<Ret=4>"},
      {"bad hash", [&] { return Post("111", "tweede kopie", 2, ZqMd5Hex("iets anders")); }, 200, "<Ret=5><Rem=Hash klopt niet><WR=1>"},
      {"hash of half the file", [&] { return Post("111", "tweede kopie", 2, ZqMd5Hex("tweede")); }, 200, "<Ret=5>"},
      {"empty file", [&] { return Post("111", "", 2); }, 200, "<Ret=5><Rem=Leeg bestand ontvangen>"},
      {"file in another field", [&] { return Post("111", "tweede kopie", 2, "", "upload"); }, 200, "<Ret=5><Rem=Geen bestand ontvangen>"},
      {"older stamp", [&] { return Post("111", "oude kopie", 0); }, 200, "<Ret=6>"},
      {"too large", [&] { return Post("111", std::string((64 << 10) + 1, 'x'), 2); }, 413, "<Ret=8>"},
      {"check-in as a GET", [&] { return Http->Get(Q("Fn=FilePost" + sGood + "&Hash=" + ZqMd5Hex("x") + "&LogOut=0"), {{"Cookie", sHolder}}); }, 400, "<Ret=7>"},
      {"another path", [&] { return Http->Get("/../state?Fn=FileGet" + sGood); }, 404, ""},
  };
  // The snapshot is compared after every case, so a change is reported under the name of the
  // request that caused it.
  for (const TCase& C : aCases) {
    auto R = C.Send();
    ASSERT_TRUE(R) << C.sName;
    EXPECT_EQ(C.nStatus, R->status) << C.sName;
    // rfind with position 0 looks only at the start, so this asks whether the answer begins with
    // the expected text.
    EXPECT_EQ(0u, R->body.rfind(C.sAnswerStart, 0)) << C.sName << ": " << R->body;
    EXPECT_EQ(Before, Snapshot(Store)) << C.sName;
  }
  // An upload cut off halfway.
  const std::string sCut = SendTruncatedPost(m_nPort, Q("Fn=FilePost" + sGood + "&Hash=" + ZqMd5Hex("half") + "&LogOut=0"), sHolder);
  // The endpoint may also close without an answer; the log line awaited next shows in both cases
  // why the upload was refused.
  EXPECT_TRUE(sCut.empty() || sCut.find("<Ret=5><Rem=Bestand onvolledig ontvangen>") != std::string::npos) << sCut;
  EXPECT_NE("", WaitForLog("Ret=5 Rem=\"Bestand onvolledig ontvangen\""));
  EXPECT_EQ(Before, Snapshot(Store));
  // The holder still holds, nobody else was let in, and the stored copy is the first one.
  EXPECT_EQ("<Ret=0><Rem=OK><WR=1><WrReq=0>\r\n", Chk("111", true));
  // Stamp 0 is older than the stored 1, so the copy itself is sent and can be compared byte for
  // byte.
  EXPECT_EQ(std::string("eerste kopie\r\n") + '\0', Get(0));
  // No secret reaches the log.
  for (const std::string& s : LogLines()) {
    // The first eight characters are enough to catch a shortened UUID as well.
    EXPECT_EQ(std::string::npos, s.find(kUUID.substr(0, 8))) << s;
    // Skips the eight characters of "TVLSESS=", so the session value is found even without its
    // name.
    EXPECT_EQ(std::string::npos, s.find(sHolder.substr(8))) << s;
  }
  EXPECT_GE(LogLines().size(), aCases.size());
}

TEST_F(SyncEndpointTest, HolderRequestsAndStampsSurviveARestartAndOnlyTheLastCopiesAreKept) {
  Share();
  Ack("222", 1, true);  // waits for the right
  // Each check-in names the one before it as its Base, since Post moves sCopy along.
  for (int n = 2; n <= 4; ++n) ASSERT_EQ(0u, Post("111", "kopie " + std::to_string(n), n)->body.rfind("<Ret=0>", 0));
  Restart();
  // The holder's session, its right and the waiting request are still there.
  EXPECT_EQ("<Ret=0><Rem=OK><WR=1><WrReq=1>\r\n", Chk("111", true));
  EXPECT_EQ(std::string("kopie 4\r\n") + '\0', Get(3));
  EXPECT_EQ("<Ret=0><Rem=Geen nieuwere DB>\r\n", Get(4));
  const fs::path Folder = Store / "12345678-77";
  int nCopies = 0;
  for (const auto& E : fs::directory_iterator(Folder)) nCopies += E.path().extension() == ".bin";
  // Stamps 1 to 4 were checked in and nKeep is 2, so two files are left, before and after the
  // restart alike.
  EXPECT_EQ(2, nCopies);
  // The holder lets go with its poll; the waiting workstation takes the right.
  EXPECT_EQ("<Ret=0><Rem=OK><WR=0><WrReq=1>\r\n", Chk("111", false));
  // The right is free by now and Base is the stored copy, so the refusal rests on stamp 1 against
  // 4 alone. With stamp 4 the next call gets the right.
  EXPECT_EQ("<Ret=0><Rem=OK><WR=0><Stamp=4>\r\n", Ack("222", 1, true));  // its copy is older
  EXPECT_EQ("<Ret=0><Rem=OK><WR=1><Stamp=4>\r\n", Ack("222", 4, true));
  Restart();
  EXPECT_EQ("<Ret=0><Rem=OK><WR=1><WrReq=0>\r\n", Chk("222", true));
  // The session of 111 outlived both restarts, but it no longer belongs to the holder, so the
  // check-in gets Ret=4.
  EXPECT_EQ(0u, Post("111", "kopie van 111", 5)->body.rfind("<Ret=4>", 0));
}

TEST_F(SyncEndpointTest, AHolderNotHeardFromLosesTheRightToTheNextThatAsks) {
  Share();
  EXPECT_EQ("<Ret=0><Rem=OK><WR=0><Stamp=1>\r\n", Ack("222", 1, true));
  // Exactly 600 s of silence is still allowed; the right passes on only after more than that. 111
  // was last heard from in Share, so after the next step it has been silent for 1201 s.
  tNow += 600;  // just within the time-out
  EXPECT_EQ("<Ret=0><Rem=OK><WR=0><Stamp=1>\r\n", Ack("222", 1, true));
  tNow += 601;
  EXPECT_EQ("<Ret=0><Rem=OK><WR=1><Stamp=1>\r\n", Ack("222", 1, true));
  EXPECT_EQ("<Ret=0><Rem=OK><WR=0><WrReq=0>\r\n", Chk("111", true));
  // The late holder learns from its poll that it lost the right, and a check-in with its old
  // session is refused too.
  EXPECT_EQ(0u, Post("111", "te laat", 2)->body.rfind("<Ret=4>", 0));
  // Without another asking, a silent holder keeps the right.
  tNow += 5000;
  EXPECT_EQ("<Ret=0><Rem=OK><WR=1><WrReq=0>\r\n", Chk("222", true));
  // A request lapses when its workstation stops asking.
  Ack("333", 1, true);
  EXPECT_EQ("<Ret=0><Rem=OK><WR=1><WrReq=1>\r\n", Chk("222", true));
  // 333 has not asked for 601 s, so its request no longer counts and the holder is not told to
  // make room.
  tNow += 601;
  EXPECT_EQ("<Ret=0><Rem=OK><WR=1><WrReq=0>\r\n", Chk("222", true));
}

// A proof counts from SYNC_PROOF_WINDOW_S before the endpoint's clock to as long after it,
// and never when signed more than 30 s before the endpoint started.
TEST_F(SyncEndpointTest, AProofCountsInsideItsWindowToTheSecond) {
  const int64_t tStart = tNow - 1000;
  // The start lies 1000 s back for the cases around tNow. The last two cases take the start itself
  // as the time of the request: signed 30 s before it counts, 31 s does not.
  const TSyncEndpointRules Rules(600, tStart);
  const struct {
    int64_t nTs;
    int64_t tRequest;
    bool bTaken;
  } aCases[] = {
      {tNow - SYNC_PROOF_WINDOW_S, tNow, true},      {tNow - SYNC_PROOF_WINDOW_S - 1, tNow, false},
      {tNow + SYNC_PROOF_WINDOW_S, tNow, true},      {tNow + SYNC_PROOF_WINDOW_S + 1, tNow, false},
      {tNow, tNow, true},                            {tStart - 30, tStart, true},
      {tStart - 31, tStart, false},
  };
  for (const auto& C : aCases) {
    std::string sError;
    const auto R = SyncParseRequest(
        SyncQueryPairs(SyncSignedQuery("Fn=FileGet&" + kAdmin + "&UUID=" + kUUID + "&Stamp=0", TestKey(), C.nTs)), "",
        sError);
    ASSERT_TRUE(R) << sError;
    // No administration exists. A FileGet with a good proof then still answers Ret=0, so the
    // return code shows the verdict on the proof and nothing else.
    std::optional<TSyncAdmin> A;
    bool bChanged = false;
    EXPECT_EQ(C.bTaken ? 0 : SYNC_RET_NO_ACCESS, Rules.Decide(A, *R, C.tRequest, bChanged).nRet)
        << "signed at " << C.nTs - C.tRequest << " s";
  }
}

// The endpoint was down for longer than the time-out: nobody could reach it, so the holder
// has the whole time-out again from the restart before another may take the right.
TEST_F(SyncEndpointTest, ARestartGivesTheHolderTheWholeTimeOutAgain) {
  const TSyncEndpointStore::TKey Key{77, 12345678};
  // The same 600 s as the fixture's endpoint, but no server runs here: the test opens the store
  // itself and can say at which moment that happens.
  const TSyncEndpointRules Rules(600);
  // The WR tag of a FileAck asking the right.
  auto AskRight = [&](TSyncEndpointStore& S, const std::string& sLoc) {
    std::optional<TSyncAdmin> A = S.Get(Key);
    std::string sError;
    const auto R = SyncParseRequest(
        SyncQueryPairs(SyncSignedQuery("Fn=FileAck&" + kAdmin + "&UUID=" + kUUID + "&Stamp=0&WrReq=1&LocCode=" + sLoc,
                                       TestKey(), tNow)),
        "", sError);
    EXPECT_TRUE(R) << sError;
    bool bChanged = false;
    const TSyncAnswer Ans = Rules.Decide(A, *R, tNow, bChanged);
    EXPECT_EQ(Ans.nRet, 0) << Ans.Text();
    // The state goes back to the store either way, so that the next call starts from what this one
    // decided.
    if (bChanged) S.Save(Key, *A);
    else S.Remember(Key, *A);
    for (const auto& [sName, n] : Ans.Tags)
      if (sName == "WR") return n;
    return int64_t{-1};
  };
  {
    // The block ends this store, as a shut-down would, before a second one opens the same folder.
    TSyncEndpointStore S(Store.string(), 2, tNow);
    ASSERT_EQ(AskRight(S, "111"), 1);
  }
  tNow += 5000;
  // Opened 5000 s after 111 was last heard from, far beyond the 600 s. The holder's time
  // nevertheless counts from this opening: 222 is refused at 0 s and at 600 s, and gets the right
  // at 601 s.
  TSyncEndpointStore S(Store.string(), 2, tNow);
  EXPECT_EQ(AskRight(S, "222"), 0);
  tNow += 600;
  EXPECT_EQ(AskRight(S, "222"), 0);
  tNow += 1;
  EXPECT_EQ(AskRight(S, "222"), 1);
}

// Goes from the address checks to a real HTTPS request, because whether plain HTTP is allowed
// depends on the listening address.
TEST_F(SyncEndpointTest, PlainHttpOnlyOnLoopbackAndHttpsWithCertificate) {
  EXPECT_TRUE(SyncIsLoopback("127.0.0.1"));
  EXPECT_TRUE(SyncIsLoopback("::1"));
  EXPECT_FALSE(SyncIsLoopback("0.0.0.0"));
  EXPECT_FALSE(SyncIsLoopback("192.168.1.5"));
  std::string sHost;
  int nPort = -1;
  // The brackets separate an IPv6 address from its port and are not part of the host returned.
  // Host names are refused: the address must be numeric.
  EXPECT_TRUE(SyncParseListen("[::1]:0", sHost, nPort));
  EXPECT_EQ("::1", sHost);
  EXPECT_FALSE(SyncParseListen("localhost:80", sHost, nPort));
  EXPECT_FALSE(SyncParseListen("127.0.0.1:99999", sHost, nPort));

  TSyncEndpointOptions O;
  O.sStoreDir = Store.string();
  O.sHost = "0.0.0.0";
  O.Log = [](const std::string&) {};
  // No certificate is set yet, so listening beyond loopback must fail in the constructor already.
  EXPECT_THROW(TSyncEndpointServer{O}, EZqError);
  EXPECT_FALSE(fs::exists(Store));  // refused before anything was made

  const TTestCert Ca = MakeTestCa("Test CA");
  TTestCertSpec Spec;
  Spec.sCN = "127.0.0.1";
  Spec.bServer = true;
  // The client connects to a bare IP address, so the certificate has to name that address for the
  // check to succeed.
  Spec.IpAddresses = {"127.0.0.1"};
  const TTestCert Cert = IssueTestCert(Ca, Spec);
  WriteTestPem(m_TempDir.Path() / "server.pem", Cert, "");
  WriteTestCertOnlyPem(m_TempDir.Path() / "ca.pem", Ca);
  O.sHost = "127.0.0.1";
  // The one PEM file serves as both certificate and key.
  O.sCertFile = O.sKeyFile = (m_TempDir.Path() / "server.pem").string();
  TSyncEndpointServer Tls(O);
  Tls.Start();
  ASSERT_EQ(0u, Tls.Url().rfind("https://127.0.0.1:", 0));
  TZqHttpOptions H;  // the program's own client: HTTPS only, the certificate checked
  H.sCaFile = (m_TempDir.Path() / "ca.pem").string();
  // Now was not set in these options, so the endpoint does not follow tNow and the proof below is
  // signed with the real time.
  TZqHttpSession Client;
  const auto A = Client.Get(Tls.Url() + "?" +
                                SyncSignedQuery("Fn=FileAck&" + kAdmin + "&UUID=" + kUUID + "&Stamp=0&WrReq=1&LocCode=1",
                                                TestKey(), static_cast<int64_t>(std::time(nullptr))),
                            H);
  EXPECT_EQ("<Ret=0><Rem=OK><WR=1><Stamp=0>\r\n", A.sBody);
}

// Sends every function with every kind of unusable proof, 4 times 8 requests, each with the
// holder's valid session. The session alone must not be enough for any of them.
TEST_F(SyncEndpointTest, ARequestWithoutTheOfficesProofChangesNothingAndLearnsNothing) {
  Share();
  ASSERT_EQ("<Ret=0><Rem=OK><WR=0><Stamp=1>\r\n", Ack("222", 1, false));
  const auto Before = Snapshot(Store);
  const std::string sHolder = Sessions["111"];
  const TZqSignKey Stranger = TZqSignKey::Derive("een andere sleutel", SYNC_KEY_CONTEXT);
  const std::string sRefused = "<Ret=2><Rem=Onbekende administratie of geen toegang>";
  // Every function, each as the holder would send it (its session included).
  const std::string sAdm = "&" + kAdmin + "&UUID=" + kUUID;
  // Let through, the FileChk with WrReq=0 or the FilePost with LogOut=1 would cost 111 its right,
  // which the poll at the end would show.
  const std::vector<std::pair<std::string, std::string>> aFns = {
      {"FileGet", "Fn=FileGet" + sAdm + "&Stamp=0"},
      {"FileAck", "Fn=FileAck" + sAdm + "&Stamp=1&WrReq=0&LocCode=111&Base=" + sCopy},
      {"FileChk", "Fn=FileChk" + sAdm + "&Stamp=1&WrReq=0"},
      {"FilePost", "Fn=FilePost" + sAdm + "&Hash=" + ZqMd5Hex("vals") + "&Stamp=9&LogOut=1&Base=" + sCopy},
  };
  // Used up by the download that follows. The "replayed" proofs sign each function's query
  // correctly with this same nonce, so only its second use can be the reason for the refusal.
  const std::string sReplayNonce = ZqRandomHex(16);
  // A proof the holder really made, sent once: its copy may not be sent again.
  ASSERT_EQ(std::string("eerste kopie\r\n") + '\0',
            Http->Get("/sync?" + SyncSignedQuery(aFns[0].second, TestKey(), tNow, sReplayNonce))->body);
  struct TProof {
    std::string sName;
    std::function<std::string(const std::string&)> Make;
  };
  // Each entry turns a query into a target that fails for one reason. Where the key or the time is
  // not the point, both are right.
  const std::vector<TProof> aProofs = {
      {"none", [](const std::string& q) { return q; }},
      {"another key", [&](const std::string& q) { return SyncSignedQuery(q, Stranger, tNow); }},
      {"the office's key, another UUID", [&](const std::string& q) {
         std::string o = q;
         o.replace(o.find(kUUID), kUUID.size(), kOtherUUID);
         return SyncSignedQuery(o, TestKey(), tNow);
       }},
      {"replayed", [&](const std::string& q) { return SyncSignedQuery(q, TestKey(), tNow, sReplayNonce); }},
      {"too old", [&](const std::string& q) { return SyncSignedQuery(q, TestKey(), tNow - SYNC_PROOF_WINDOW_S - 1); }},
      {"from the future", [&](const std::string& q) { return SyncSignedQuery(q, TestKey(), tNow + SYNC_PROOF_WINDOW_S + 1); }},
      {"changed after signing", [&](const std::string& q) {
         std::string o = SyncSignedQuery(q, TestKey(), tNow);
         // Eight characters are "&Stamp=" and one digit. The queries carry stamps 0, 1, 1 and 9,
         // so a 4 is a real change in each of them.
         o.replace(o.find("&Stamp="), 8, "&Stamp=4");
         return o;
       }},
      {"signature of another request", [&](const std::string& q) {
         const std::string o = SyncSignedQuery("Fn=FileChk" + sAdm + "&Stamp=7&WrReq=0", TestKey(), tNow);
         // From "&Ts=" on comes the proof. Here a genuine one, made for a FileChk with stamp 7, is
         // hung on another query.
         return q + o.substr(o.find("&Ts="));
       }},
  };
  for (const auto& [sFn, sQuery] : aFns) {
    for (const TProof& P : aProofs) {
      const std::string sTarget = "/sync?" + P.Make(sQuery);
      auto R = sFn == "FilePost" ? Http->Post(sTarget, {{"Cookie", sHolder}},
                                              httplib::MultipartFormDataItems{{"file", "vals", "a", "application/octet-stream"}})
                                 : Http->Get(sTarget, {{"Cookie", sHolder}});
      ASSERT_TRUE(R) << sFn << ", " << P.sName;
      EXPECT_EQ(200, R->status) << sFn << ", " << P.sName;
      // Only the start is compared, because some functions add tags such as WR after this text.
      EXPECT_EQ(0u, R->body.rfind(sRefused, 0)) << sFn << ", " << P.sName << ": " << R->body;
      EXPECT_EQ(Before, Snapshot(Store)) << sFn << ", " << P.sName;
    }
  }
  // An administration that does not exist answers the same, whoever asks.
  const std::string sUnknown = "Fn=FileChk&ID=78&AGB=12345678&UUID=" + kUUID + "&Stamp=1&WrReq=1";
  // Without and with a valid proof the answer is the same to the byte, so it does not tell whether
  // an administration exists.
  EXPECT_EQ(sRefused + "<WR=0>\r\n", Http->Get(Bare(sUnknown))->body);
  EXPECT_EQ(sRefused + "<WR=0>\r\n", Http->Get(Q(sUnknown))->body);
  // The holder still holds; the stored copy is the first.
  EXPECT_EQ("<Ret=0><Rem=OK><WR=1><WrReq=0>\r\n", Chk("111", true));
  EXPECT_EQ(std::string("eerste kopie\r\n") + '\0', Get(0, &kNoBase));
}

// The LocCode is only a claim in the query; the right hangs on the session handed out at
// check-out.
TEST_F(SyncEndpointTest, TheRightIsReleasedOrTakenOnlyByTheHoldersOwnSession) {
  Share();
  // The holder's LocCode without its session: neither releases nor takes over.
  const std::string sHolder = Sessions["111"];
  Sessions.erase("111");
  EXPECT_EQ("<Ret=0><Rem=OK><WR=0><Stamp=1>\r\n", Ack("111", 1, false));
  // The Ack before this may have stored a new session under 111, so it is removed again to make
  // the next call start without one as well.
  Sessions.erase("111");
  EXPECT_EQ("<Ret=0><Rem=OK><WR=0><Stamp=1>\r\n", Ack("111", 1, true));
  Sessions["111"] = sHolder;
  // WrReq=1 because the request for the right just made without the session counts as that of
  // another workstation, despite the same LocCode.
  EXPECT_EQ("<Ret=0><Rem=OK><WR=1><WrReq=1>\r\n", Chk("111", true));
  EXPECT_EQ(0u, Post("111", "tweede kopie", 2)->body.rfind("<Ret=0><Rem=Opgeslagen><WR=1>", 0));
  // Its own session lets go.
  EXPECT_EQ("<Ret=0><Rem=OK><WR=0><WrReq=1>\r\n", Chk("111", false));
}

// Two workstations can reach the same stamp with different content, so the stamp cannot settle who
// is up to date; Base, the MD5 of the copy the workstation started from, does.
TEST_F(SyncEndpointTest, AWorkstationWhoseCopyIsNotTheStoredOneGetsItAndNotTheRight) {
  Share();
  const std::string sA = sCopy;  // what 111 checked in at stamp 1
  // 111 stops without letting go; after the time-out 222 takes over and checks in stamp 2.
  tNow += 601;
  ASSERT_EQ("<Ret=0><Rem=OK><WR=1><Stamp=1>\r\n", Ack("222", 1, true));
  ASSERT_EQ(0u, Post("222", "kopie van 222", 2)->body.rfind("<Ret=0>", 0));
  // 222 lets go, so from here on no holder stands in the way and only the copy decides whether 111
  // gets the right.
  ASSERT_EQ("<Ret=0><Rem=OK><WR=0><WrReq=0>\r\n", Chk("222", false));
  // 111 starts again with a change of its own that reached stamp 2 too.
  Sessions.erase("111");
  // Stamp 2 equals the stored one, yet the copy is sent because Base differs. Further on, the same
  // stamp with the right Base gets "Geen nieuwere DB".
  EXPECT_EQ(std::string("kopie van 222\r\n") + '\0', Get(2, &sA));
  EXPECT_EQ("<Ret=0><Rem=OK><WR=0><Stamp=2>\r\n", Ack("111", 2, true, kUUID, &sA));
  // Even a higher stamp than the stored one does not help without the right Base.
  EXPECT_EQ("<Ret=0><Rem=OK><WR=0><Stamp=2>\r\n", Ack("111", 3, true, kUUID, &kNoBase));
  // Once it has taken the stored copy, it gets the right.
  EXPECT_EQ("<Ret=0><Rem=Geen nieuwere DB>\r\n", Get(2));
  EXPECT_EQ("<Ret=0><Rem=OK><WR=1><Stamp=2>\r\n", Ack("111", 2, true));
}

// The copy is refused for its hash, yet WR=0 in the same answer shows that the right is gone. The
// clock stands still, so 222 gets it through the log-out and not through a time-out.
TEST_F(SyncEndpointTest, ALogOutGivesTheRightUpAlsoWhenItsCopyIsRefused) {
  Share();
  Ack("222", 1, true);
  auto R = Post("111", "laatste kopie", 2, ZqMd5Hex("iets anders"), "file", true);
  ASSERT_TRUE(R);
  EXPECT_EQ("<Ret=5><Rem=Hash klopt niet><WR=0>\r\n", R->body);
  EXPECT_EQ("<Ret=0><Rem=OK><WR=1><Stamp=1>\r\n", Ack("222", 1, true));
}

TEST_F(SyncEndpointTest, AdministrationsWithoutAnAgbCodeOrBeyondTheLimitAreNotMadeAndTheHostCanResetOne) {
  Start();
  // An AGB of 0 is a number in form, so this is refused by a rule of its own, before a folder 0-77
  // is made.
  const auto R = Http->Get(Q("Fn=FileAck&ID=77&AGB=0&UUID=" + kUUID + "&Stamp=0&WrReq=1&LocCode=1"));
  ASSERT_TRUE(R);
  EXPECT_EQ(400, R->status);
  EXPECT_EQ(0u, R->body.rfind("<Ret=7><Rem=Ongeldig verzoek: Zonder AGB-code", 0)) << R->body;
  EXPECT_FALSE(fs::exists(Store / "0-77"));

  // Beyond the endpoint's limit no administration is made.
  Server.reset();
  // The store may have one endpoint at a time, so the fixture's server is stopped first. These
  // options are kept in a variable because a second server is started with them after the reset.
  TSyncEndpointOptions O;
  O.sStoreDir = Store.string();
  O.nMaxAdmins = 2;
  O.Now = [this] { return tNow; };
  O.Log = [](const std::string&) {};
  Server = std::make_unique<TSyncEndpointServer>(O);
  Server->Start();
  Http = std::make_unique<httplib::Client>("127.0.0.1", std::stoi(Server->Url().substr(Server->Url().rfind(':') + 1)));
  // IDs 1 and 2 fill the limit of two. ID 3 gets Ret=8 and leaves no folder behind.
  for (int nID = 1; nID <= 3; ++nID) {
    const auto A = Http->Get(Q("Fn=FileAck&ID=" + std::to_string(nID) + "&AGB=12345678&UUID=" + kUUID +
                               "&Stamp=0&WrReq=1&LocCode=1"));
    ASSERT_TRUE(A);
    EXPECT_EQ(nID <= 2 ? "<Ret=0>" : "<Ret=8>", A->body.substr(0, 7)) << A->body;
  }
  EXPECT_FALSE(fs::exists(Store / "12345678-3"));
  // The host resets one only while no endpoint uses the store; it is put aside, not deleted.
  EXPECT_THROW(TSyncEndpointStore::Reset(Store.string(), "12345678-1", tNow), EZqError);
  Server.reset();
  // With the server gone, the name itself is judged: one that is a path is refused, and so is one
  // that has no folder.
  EXPECT_THROW(TSyncEndpointStore::Reset(Store.string(), "../etc", tNow), EZqError);
  EXPECT_THROW(TSyncEndpointStore::Reset(Store.string(), "12345678-9", tNow), EZqError);
  // Returns the path the folder was moved to, with its state file still inside.
  const std::string sAside = TSyncEndpointStore::Reset(Store.string(), "12345678-1", tNow);
  EXPECT_TRUE(fs::exists(fs::path(sAside) / "state"));
  EXPECT_FALSE(fs::exists(Store / "12345678-1"));
  // The next check-out of another key makes it anew.
  Server = std::make_unique<TSyncEndpointServer>(O);
  Server->Start();
  Http = std::make_unique<httplib::Client>("127.0.0.1", std::stoi(Server->Url().substr(Server->Url().rfind(':') + 1)));
  // With another key and another UUID this request would get Ret=2 if the old administration were
  // still known. Only ID 2 is left in the store, so there is room for it under the limit.
  const TZqSignKey Other = TZqSignKey::Derive("nieuwe sleutel", SYNC_KEY_CONTEXT);
  const auto A = Http->Get("/sync?" + SyncSignedQuery("Fn=FileAck&ID=1&AGB=12345678&UUID=" + kOtherUUID +
                                                          "&Stamp=0&WrReq=1&LocCode=1",
                                                      Other, tNow));
  ASSERT_TRUE(A);
  EXPECT_EQ("<Ret=0><Rem=OK><WR=1><Stamp=0>\r\n", A->body);
}

TEST_F(SyncEndpointTest, SlowPeersFromOneOrManyAddressesLeaveEveryPollAnswered) {
  // Must be set before Share, which starts the server. Short deadlines let the slow peers be cut
  // off within the test's time.
  Tune = [](TSyncEndpointOptions& O) {
    O.nHeaderDeadline_s = 2;
    O.nGrace_s = 2;
  };
  Share();
  // More slow peers than the endpoint has workers: more than its limit from one address,
  // a few from others, trickling headers or a body.
  TTricklers Slow;
  // The padding makes this more than 500 bytes; at 4 a second it would take over two minutes, far
  // past the 2 s deadline for headers.
  const std::string sHeaders = "GET " + Q("Fn=FileGet&" + kAdmin + "&UUID=" + kUUID + "&Stamp=0") +
                               " HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(500, 'p') + "\r\n\r\n";
  // 60000 bytes stays under the limit of 65536, so this upload is not turned away for its size and
  // really occupies the endpoint while its body trickles in.
  const std::string sUpload = "POST " + Q("Fn=FilePost&" + kAdmin + "&UUID=" + kUUID + "&Stamp=2&LogOut=0&Hash=" +
                                          ZqMd5Hex("x")) +
                              " HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=xx\r\n"
                              "Content-Length: 60000\r\n\r\n";
  for (const auto& [sFrom, nPeers] : std::vector<std::pair<std::string, int>>{{"127.0.0.2", 20}, {"127.0.0.3", 6},
                                                                               {"127.0.0.4", 6}}) {
    for (int i = 0; i < nPeers; ++i) {
      const int fd = ConnectFrom(sFrom, m_nPort);
      ASSERT_GE(fd, 0) << sFrom;
      // Even numbers trickle their headers, odd ones their body, so each address brings both
      // kinds.
      if (i % 2 == 0) {
        Slow.Add(fd, sHeaders);
      } else {  // the headers at once, the body a byte at a time
        ASSERT_EQ(static_cast<ssize_t>(sUpload.size()), send(fd, sUpload.data(), sUpload.size(), MSG_NOSIGNAL));
        Slow.Add(fd, std::string(60000, 'b'));
      }
    }
  }
  Slow.Start();
  // The workstations go on polling, each poll answered well within its time.
  for (int i = 0; i < 5; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ("<Ret=0><Rem=OK><WR=1><WrReq=0>\r\n", Chk("111", true));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  }
  // Past their deadlines the slow peers are cut off; the refused ones at once.
  for (int fd : Slow.Fds()) EXPECT_NE("", ReadToEnd(fd));
  EXPECT_NE("", WaitForLog("(afgebroken)"));
  EXPECT_EQ("<Ret=0><Rem=OK><WR=1><WrReq=0>\r\n", Chk("111", true));
}

// Uses a raw socket because the test must stop after a few bytes of the body, which an HTTP client
// would send in full.
TEST_F(SyncEndpointTest, ACheckInDeclaredTooLargeIsRefusedBeforeItsBodyIsRead) {
  Share();
  const auto Before = Snapshot(Store);
  const int fd = ConnectFrom("127.0.0.1", m_nPort);
  ASSERT_GE(fd, 0);
  // Proof and session are those of the holder, so only the size is left to refuse. The declared
  // length is 2 to the 40th, against six bytes of body really sent.
  const std::string sReq = "POST " + Q("Fn=FilePost&" + kAdmin + "&UUID=" + kUUID + "&Stamp=2&LogOut=0&Hash=" +
                                       ZqMd5Hex("x")) +
                           " HTTP/1.1\r\nHost: x\r\nCookie: " + Sessions["111"] +
                           "\r\nContent-Type: multipart/form-data; boundary=xx\r\n"
                           "Content-Length: 1099511627776\r\n\r\n--xx\r\n";
  ASSERT_EQ(static_cast<ssize_t>(sReq.size()), send(fd, sReq.data(), sReq.size(), MSG_NOSIGNAL));
  // Answered and closed while the body has hardly begun.
  const auto t0 = std::chrono::steady_clock::now();
  // Returns only once the endpoint has closed the connection, so the time measured covers both the
  // answer and the close.
  const std::string sAnswer = ReadToEnd(fd);
  close(fd);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_EQ(0u, sAnswer.rfind("HTTP/1.1 413", 0)) << sAnswer;
  // The blank line ends the headers, so the match shows that the Ret text is the very start of the
  // body.
  EXPECT_NE(std::string::npos, sAnswer.find("\r\n\r\n<Ret=8><Rem=Bestand is groter dan toegestaan")) << sAnswer;
  EXPECT_EQ(Before, Snapshot(Store));
}

TEST_F(SyncEndpointTest, ACheckInThatDoesNotFitOnTheDiskIsReadToItsEndAndAnsweredWithRet10) {
  // Larger than the socket's buffers: a connection closed halfway would break the workstation's send.
  Tune = [](TSyncEndpointOptions& O) { O.nMaxUpload = 16 << 20; };
  Share();
  // Comes after Share, since Start makes a new client and would lose the setting.
  Http->set_keep_alive(true);
  const auto Before = Snapshot(Store);
  {
    // Makes writes below the store fail with ENOSPC until the block ends. The check-in after the
    // block then finds room again.
    TZqWriteFaultScope Full({Store.string() + "/", ENOSPC, 4096});
    auto R = Post("111", std::string(8 << 20, 'v'), 2);
    // Having an answer at all is the point: the client got its 8 MiB sent and did not meet a
    // connection closed halfway. The file is under the raised limit of 16 MiB, so size is not what
    // refuses it.
    ASSERT_TRUE(R) << httplib::to_string(R.error());
    EXPECT_EQ(500, R->status);
    EXPECT_EQ("<Ret=10><Rem=Opslaan mislukt op de server><WR=1>\r\n", R->body);
  }
  EXPECT_EQ(Before, Snapshot(Store));
  // The holder keeps the right and checks in once there is room again.
  auto R = Post("111", "tweede kopie", 2);
  ASSERT_TRUE(R);
  EXPECT_EQ("<Ret=0><Rem=Opgeslagen><WR=1><Stamp=2>\r\n", R->body);
}

// Four requests, four lines. They are matched as a whole, so a field too many fails the test just
// as a missing one does.
TEST_F(SyncEndpointTest, EachRequestLogsOneLineOfPrintableFieldsWithoutSecrets) {
  Share();
  ASSERT_EQ(std::string("eerste kopie\r\n") + '\0', Get(0));
  // Decoded, the LocCode is 1, CR, LF, ESC, 2. Written as it is, it would break the line in two;
  // each of the three control characters becomes a question mark instead.
  auto R = Http->Get(Q("Fn=FileAck&" + kAdmin + "&UUID=" + kUUID + "&Stamp=1&WrReq=1&LocCode=1%0D%0A%1B2"),
                     {{"Accept-Encoding", "br, gzip"}});
  ASSERT_TRUE(R);
  ASSERT_EQ(400, R->status);
  // The last two requests may have been answered before their lines were written, so both are
  // awaited before the lines are counted.
  ASSERT_NE("", WaitForLog("LocCode=1???2"));
  ASSERT_NE("", WaitForLog("Fn=FileGet"));
  // The time in UTC and the peer's address, which start every line; the dots are escaped so that
  // they match only dots.
  const std::string sTime = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ 127\.0\.0\.1 )";
  // These are regular expressions. The size of the upload is left open, as it includes the
  // multipart framing around the file, but it may not be 0.
  const std::string aExpected[] = {
      "GET /sync Fn=FileAck ID=77 AGB=12345678 Stamp=0 WrReq=1 LocCode=111 bytes=0 -> 200 Ret=0 Rem=\"OK\"",
      R"(POST /sync Fn=FilePost ID=77 AGB=12345678 Stamp=1 LogOut=0 bytes=[1-9]\d* -> 200 Ret=0 Rem="Opgeslagen")",
      R"(GET /sync Fn=FileGet ID=77 AGB=12345678 Stamp=0 bytes=0 -> 200 Ret=0 Rem="[^"]*" file)",
      R"(GET /sync Fn=FileAck ID=77 AGB=12345678 Stamp=1 WrReq=1 LocCode=1\?\?\?2 bytes=0 -> 400 Ret=7 Rem="Ongeldig verzoek: [^"]*")",
  };
  const std::vector<std::string> Lines = LogLines();
  EXPECT_EQ(std::size(aExpected), Lines.size());
  for (const std::string& sExpected : aExpected) {
    const std::regex Re(sTime + sExpected);
    // regex_match wants the whole line to fit, and the count must be 1, so a request logged twice
    // is noticed.
    EXPECT_EQ(1, std::count_if(Lines.begin(), Lines.end(), [&](const std::string& s) { return std::regex_match(s, Re); }))
        << sExpected;
  }
  for (const std::string& s : Lines) {
    // Accepts 32 to 126, the printable ASCII characters. A byte above that fails whether char is
    // signed or not.
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](char c) { return c >= 32 && c < 127; })) << s;
    EXPECT_EQ(std::string::npos, s.find(kUUID.substr(0, 8))) << s;
    EXPECT_EQ(std::string::npos, s.find(Sessions["111"].substr(8))) << s;
    // The upload carried this MD5 as its Hash and the server stores it, but the log may not repeat
    // it.
    EXPECT_EQ(std::string::npos, s.find(ZqMd5Hex("eerste kopie"))) << s;
  }
}
