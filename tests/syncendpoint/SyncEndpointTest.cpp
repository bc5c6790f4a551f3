#include "syncendpoint/SyncEndpointServer.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "platform/base/ZqError.h"
#include "platform/crypto/ZqHash.h"
#include "platform/net/ZqHttp.h"
#include "exchange/sync/ZQSyncModule.h"
#include "support/FakeVecozoPki.h"
#include "support/TestSupport.h"
#include "syncendpoint/SyncEndpointRules.h"
#include "syncendpoint/SyncEndpointStore.h"

namespace fs = std::filesystem;

namespace {

const std::string kUUID = "0123abcd-0000-4000-8000-00000000abcd";
const std::string kOtherUUID = "0123abcd-0000-4000-8000-00000000ffff";
const std::string kAdmin = "ID=77&AGB=12345678";

std::string Q(const std::string& sRest) { return "/sync?" + sRest; }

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

class SyncEndpointTest : public TTvlTest {
 protected:
  void SetUp() override {
    TTvlTest::SetUp();
    Store = m_TempDir.Path() / "store";
  }
  void TearDown() override {
    Server.reset();
    TTvlTest::TearDown();
  }
  void Start(int nPort = 0) {
    TSyncEndpointOptions O;
    O.sStoreDir = Store.string();
    O.nPort = nPort;
    O.nKeep = 2;
    O.nMaxUpload = 64 << 10;
    O.nHolderTimeout_s = 600;
    O.Now = [this] { return tNow; };
    O.Log = [this](const std::string& s) { Log.push_back(s); };
    Server = std::make_unique<TSyncEndpointServer>(O);
    Server->Start();
    const std::string sUrl = Server->Url();
    nPort = std::stoi(sUrl.substr(sUrl.rfind(':') + 1));
    Http = std::make_unique<httplib::Client>("127.0.0.1", nPort);
    Http->set_read_timeout(kHangGuard.count(), 0);
    m_nPort = nPort;
  }
  void Restart() {
    Server.reset();
    Start(m_nPort);
  }
  // FileAck of a workstation; answers the text and keeps its session.
  std::string Ack(const std::string& sLoc, int nStamp, bool bWrReq, const std::string& sUUID = kUUID) {
    auto R = Http->Get(Q("Fn=FileAck&" + kAdmin + "&UUID=" + sUUID + "&Stamp=" + std::to_string(nStamp) +
                         "&WrReq=" + (bWrReq ? "1" : "0") + "&LocCode=" + sLoc),
                       Cookie(sLoc));
    if (!R) return "no answer";
    const std::string sSet = R->get_header_value("Set-Cookie");
    if (!sSet.empty()) Sessions[sLoc] = sSet.substr(0, sSet.find(';'));
    return R->body;
  }
  httplib::Headers Cookie(const std::string& sLoc) {
    return Sessions.count(sLoc) ? httplib::Headers{{"Cookie", Sessions[sLoc]}} : httplib::Headers{};
  }
  std::string Chk(const std::string& sLoc, bool bWrReq) {
    auto R = Http->Get(Q("Fn=FileChk&" + kAdmin + "&UUID=" + kUUID + "&Stamp=1&WrReq=" + (bWrReq ? "1" : "0")),
                       Cookie(sLoc));
    return R ? R->body : "no answer";
  }
  httplib::Result Post(const std::string& sLoc, const std::string& sFile, int nStamp, const std::string& sHash = "",
                       const std::string& sField = "file") {
    httplib::MultipartFormDataItems Items = {{sField, sFile, "Tovenlark_12345678.snd", "application/octet-stream"}};
    return Http->Post(Q("Fn=FilePost&" + kAdmin + "&UUID=" + kUUID + "&Hash=" +
                        (sHash.empty() ? ZqMd5Hex(sFile) : sHash) + "&Stamp=" + std::to_string(nStamp) + "&LogOut=0"),
                      Cookie(sLoc), Items);
  }
  std::string Get(int nStamp) {
    auto R = Http->Get(Q("Fn=FileGet&" + kAdmin + "&UUID=" + kUUID + "&Stamp=" + std::to_string(nStamp)));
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

  fs::path Store;
  int64_t tNow = 1000000;
  int m_nPort = 0;
  std::vector<std::string> Log;
  std::map<std::string, std::string> Sessions;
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
  shutdown(fd, SHUT_WR);
  std::string sAnswer;
  char aBuf[4096];
  for (ssize_t n; (n = read(fd, aBuf, sizeof aBuf)) > 0;) sAnswer.append(aBuf, static_cast<size_t>(n));
  close(fd);
  return sAnswer;
}

}  // namespace

TEST(SyncEndpointRulesTest, RequestsAreParsedStrictly) {
  const std::string sOk = "Fn=FileChk&ID=77&AGB=12345678&UUID=" + kUUID + "&Stamp=3&WrReq=1";
  struct TCase {
    std::string sQuery;
    bool bOk;
  };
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
    if (!C.bOk) {
      EXPECT_FALSE(sError.empty()) << C.sQuery;
    }
  }
}

TEST_F(SyncEndpointTest, HostileRequestsGetAClearAnswerAndChangeNothing) {
  Share();
  ASSERT_EQ("<Ret=0><Rem=OK><WR=0><Stamp=1>\r\n", Ack("222", 1, false));
  const auto Before = Snapshot(Store);
  const std::string sHolder = Sessions["111"];
  struct TCase {
    std::string sName;
    std::function<httplib::Result()> Send;
    int nStatus;
    std::string sAnswerStart;
  };
  const std::string sGood = "&" + kAdmin + "&UUID=" + kUUID + "&Stamp=1";
  const std::vector<TCase> aCases = {
      {"no function", [&] { return Http->Get(Q(kAdmin + "&UUID=" + kUUID + "&Stamp=1")); }, 400, "<Ret=1><Rem=Ongeldig verzoek: Veld Fn ontbreekt>"},
      {"no stamp", [&] { return Http->Get(Q("Fn=FileGet&" + kAdmin + "&UUID=" + kUUID)); }, 400, "<Ret=1>"},
      {"letters in a number", [&] { return Http->Get(Q("Fn=FileChk&ID=7a&AGB=12345678&UUID=" + kUUID + "&Stamp=1&WrReq=1")); }, 400, "<Ret=1><Rem=Ongeldig verzoek: Veld ID"},
      {"path in AGB", [&] { return Http->Get(Q("Fn=FileAck&ID=77&AGB=..%2F..%2Ftmp&UUID=" + kUUID + "&Stamp=1&WrReq=1&LocCode=9")); }, 400, "<Ret=1>"},
      {"path in UUID", [&] { return Http->Get(Q("Fn=FileAck&" + kAdmin + "&UUID=..%2F" + kUUID.substr(3) + "&Stamp=1&WrReq=1&LocCode=9")); }, 400, "<Ret=1>"},
      {"field twice", [&] { return Http->Get(Q("Fn=FileChk" + sGood + "&WrReq=1&WrReq=0")); }, 400, "<Ret=1>"},
      {"wrong UUID, check-out", [&] { return Http->Get(Q("Fn=FileAck&" + kAdmin + "&UUID=" + kOtherUUID + "&Stamp=5&WrReq=1&LocCode=9")); }, 200, "<Ret=2><Rem=Onbekende administratie>"},
      {"wrong UUID, poll of the holder", [&] { return Http->Get(Q("Fn=FileChk&" + kAdmin + "&UUID=" + kOtherUUID + "&Stamp=1&WrReq=0"), {{"Cookie", sHolder}}); }, 200, "<Ret=2><Rem=Onbekende administratie><WR=0>"},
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
      {"check-in as a GET", [&] { return Http->Get(Q("Fn=FilePost" + sGood + "&Hash=" + ZqMd5Hex("x") + "&LogOut=0"), {{"Cookie", sHolder}}); }, 400, "<Ret=1>"},
      {"another path", [&] { return Http->Get("/../state?Fn=FileGet" + sGood); }, 404, ""},
  };
  for (const TCase& C : aCases) {
    auto R = C.Send();
    ASSERT_TRUE(R) << C.sName;
    EXPECT_EQ(C.nStatus, R->status) << C.sName;
    EXPECT_EQ(0u, R->body.rfind(C.sAnswerStart, 0)) << C.sName << ": " << R->body;
    EXPECT_EQ(Before, Snapshot(Store)) << C.sName;
  }
  // An upload cut off halfway.
  const std::string sCut = SendTruncatedPost(m_nPort, Q("Fn=FilePost" + sGood + "&Hash=" + ZqMd5Hex("half") + "&LogOut=0"), sHolder);
  EXPECT_TRUE(sCut.empty() || sCut.find("<Ret=5><Rem=Bestand onvolledig ontvangen>") != std::string::npos) << sCut;
  ASSERT_FALSE(Log.empty());
  EXPECT_NE(std::string::npos, Log.back().find("<Ret=5><Rem=Bestand onvolledig ontvangen>")) << Log.back();
  EXPECT_EQ(Before, Snapshot(Store));
  // The holder still holds, nobody else was let in, and the stored copy is the first one.
  EXPECT_EQ("<Ret=0><Rem=OK><WR=1><WrReq=0>\r\n", Chk("111", true));
  EXPECT_EQ(std::string("eerste kopie\r\n") + '\0', Get(0));
  // No secret reaches the log.
  for (const std::string& s : Log) {
    EXPECT_EQ(std::string::npos, s.find(kUUID.substr(0, 8))) << s;
    EXPECT_EQ(std::string::npos, s.find(sHolder.substr(8))) << s;
  }
  EXPECT_GE(Log.size(), aCases.size());
}

TEST_F(SyncEndpointTest, HolderRequestsAndStampsSurviveARestartAndOnlyTheLastCopiesAreKept) {
  Share();
  Ack("222", 1, true);  // waits for the right
  for (int n = 2; n <= 4; ++n) ASSERT_EQ(0u, Post("111", "kopie " + std::to_string(n), n)->body.rfind("<Ret=0>", 0));
  Restart();
  // The holder's session, its right and the waiting request are still there.
  EXPECT_EQ("<Ret=0><Rem=OK><WR=1><WrReq=1>\r\n", Chk("111", true));
  EXPECT_EQ(std::string("kopie 4\r\n") + '\0', Get(3));
  EXPECT_EQ("<Ret=0><Rem=Geen nieuwere DB>\r\n", Get(4));
  const fs::path Folder = Store / "12345678-77";
  int nCopies = 0;
  for (const auto& E : fs::directory_iterator(Folder)) nCopies += E.path().extension() == ".bin";
  EXPECT_EQ(2, nCopies);
  // The holder lets go with its poll; the waiting workstation takes the right.
  EXPECT_EQ("<Ret=0><Rem=OK><WR=0><WrReq=1>\r\n", Chk("111", false));
  EXPECT_EQ("<Ret=0><Rem=OK><WR=0><Stamp=4>\r\n", Ack("222", 1, true));  // its copy is older
  EXPECT_EQ("<Ret=0><Rem=OK><WR=1><Stamp=4>\r\n", Ack("222", 4, true));
  Restart();
  EXPECT_EQ("<Ret=0><Rem=OK><WR=1><WrReq=0>\r\n", Chk("222", true));
  EXPECT_EQ(0u, Post("111", "kopie van 111", 5)->body.rfind("<Ret=4>", 0));
}

TEST_F(SyncEndpointTest, AHolderNotHeardFromLosesTheRightToTheNextThatAsks) {
  Share();
  EXPECT_EQ("<Ret=0><Rem=OK><WR=0><Stamp=1>\r\n", Ack("222", 1, true));
  tNow += 600;  // just within the time-out
  EXPECT_EQ("<Ret=0><Rem=OK><WR=0><Stamp=1>\r\n", Ack("222", 1, true));
  tNow += 601;
  EXPECT_EQ("<Ret=0><Rem=OK><WR=1><Stamp=1>\r\n", Ack("222", 1, true));
  EXPECT_EQ("<Ret=0><Rem=OK><WR=0><WrReq=0>\r\n", Chk("111", true));
  EXPECT_EQ(0u, Post("111", "te laat", 2)->body.rfind("<Ret=4>", 0));
  // Without another asking, a silent holder keeps the right.
  tNow += 5000;
  EXPECT_EQ("<Ret=0><Rem=OK><WR=1><WrReq=0>\r\n", Chk("222", true));
  // A request lapses when its workstation stops asking.
  Ack("333", 1, true);
  EXPECT_EQ("<Ret=0><Rem=OK><WR=1><WrReq=1>\r\n", Chk("222", true));
  tNow += 601;
  EXPECT_EQ("<Ret=0><Rem=OK><WR=1><WrReq=0>\r\n", Chk("222", true));
}

// The endpoint was down for longer than the time-out: nobody could reach it, so the holder
// has the whole time-out again from the restart before another may take the right.
TEST_F(SyncEndpointTest, ARestartGivesTheHolderTheWholeTimeOutAgain) {
  const TSyncEndpointStore::TKey Key{77, 12345678};
  const TSyncEndpointRules Rules(600);
  // The WR tag of a FileAck asking the right.
  auto AskRight = [&](TSyncEndpointStore& S, const std::string& sLoc) {
    std::optional<TSyncAdmin> A = S.Get(Key);
    TSyncRequest R;
    R.Fn = TSyncFn::FileAck;
    R.nID = Key.first;
    R.nAGB = Key.second;
    R.sUUID = kUUID;
    R.bWrReq = true;
    R.sLocCode = sLoc;
    bool bChanged = false;
    const TSyncAnswer Ans = Rules.Decide(A, R, tNow, bChanged);
    EXPECT_EQ(Ans.nRet, 0) << Ans.Text();
    if (bChanged) S.Save(Key, *A);
    else S.Remember(Key, *A);
    for (const auto& [sName, n] : Ans.Tags)
      if (sName == "WR") return n;
    return int64_t{-1};
  };
  {
    TSyncEndpointStore S(Store.string(), 2, tNow);
    ASSERT_EQ(AskRight(S, "111"), 1);
  }
  tNow += 5000;
  TSyncEndpointStore S(Store.string(), 2, tNow);
  EXPECT_EQ(AskRight(S, "222"), 0);
  tNow += 600;
  EXPECT_EQ(AskRight(S, "222"), 0);
  tNow += 1;
  EXPECT_EQ(AskRight(S, "222"), 1);
}

TEST_F(SyncEndpointTest, PlainHttpOnlyOnLoopbackAndHttpsWithCertificate) {
  EXPECT_TRUE(SyncIsLoopback("127.0.0.1"));
  EXPECT_TRUE(SyncIsLoopback("::1"));
  EXPECT_FALSE(SyncIsLoopback("0.0.0.0"));
  EXPECT_FALSE(SyncIsLoopback("192.168.1.5"));
  std::string sHost;
  int nPort = -1;
  EXPECT_TRUE(SyncParseListen("[::1]:0", sHost, nPort));
  EXPECT_EQ("::1", sHost);
  EXPECT_FALSE(SyncParseListen("localhost:80", sHost, nPort));
  EXPECT_FALSE(SyncParseListen("127.0.0.1:99999", sHost, nPort));

  TSyncEndpointOptions O;
  O.sStoreDir = Store.string();
  O.sHost = "0.0.0.0";
  O.Log = [](const std::string&) {};
  EXPECT_THROW(TSyncEndpointServer{O}, EZqError);
  EXPECT_FALSE(fs::exists(Store));  // refused before anything was made

  const TTestCert Ca = MakeTestCa("Test CA");
  TTestCertSpec Spec;
  Spec.sCN = "127.0.0.1";
  Spec.bServer = true;
  Spec.IpAddresses = {"127.0.0.1"};
  const TTestCert Cert = IssueTestCert(Ca, Spec);
  WriteTestPem(m_TempDir.Path() / "server.pem", Cert, "");
  WriteTestCertOnlyPem(m_TempDir.Path() / "ca.pem", Ca);
  O.sHost = "127.0.0.1";
  O.sCertFile = O.sKeyFile = (m_TempDir.Path() / "server.pem").string();
  TSyncEndpointServer Tls(O);
  Tls.Start();
  ASSERT_EQ(0u, Tls.Url().rfind("https://127.0.0.1:", 0));
  TZqHttpOptions H;  // the program's own client: HTTPS only, the certificate checked
  H.sCaFile = (m_TempDir.Path() / "ca.pem").string();
  TZqHttpSession Client;
  const auto A = Client.Get(Tls.Url() + "?Fn=FileAck&" + kAdmin + "&UUID=" + kUUID + "&Stamp=0&WrReq=1&LocCode=1", H);
  EXPECT_EQ("<Ret=0><Rem=OK><WR=1><Stamp=0>\r\n", A.sBody);
}
