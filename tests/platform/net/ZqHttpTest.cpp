#include "platform/net/ZqHttp.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/net/ZqSoap.h"
#include "support/FakeVecozoPki.h"
#include "support/TestSupport.h"

namespace {

// A bare HTTPS server on 127.0.0.1 with a certificate for "net.test".
class TLocalHttps {
 public:
  explicit TLocalHttps(const std::vector<std::string>& DnsNames = {"net.test"}) {
    Ca = MakeTestCa("Net Test Root");
    TTestCertSpec S;
    S.sCN = "net.test";
    S.bServer = true;
    S.DnsNames = DnsNames;
    Cert = IssueTestCert(Ca, S);
    Srv = std::make_unique<httplib::SSLServer>(Cert.Cert.get(), Cert.Key.get());
    // A slow client is never cut off by this server.
    Srv->set_read_timeout(kHangGuard.count(), 0);
    Srv->set_write_timeout(kHangGuard.count(), 0);
  }
  void Start() {
    nPort = Srv->bind_to_any_port("127.0.0.1");
    T = std::thread([this] { Srv->listen_after_bind(); });
    while (!Srv->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TLocalHttps() {
    Srv->stop();
    if (T.joinable()) T.join();
  }
  TZqHttpOptions Options() const {
    TZqHttpOptions O;
    O.sCaPem = Ca.CertPem();
    O.ConnectTo = {"net.test:443:127.0.0.1:" + std::to_string(nPort)};
    O.nConnectTimeout_ms = O.nTimeout_ms = std::chrono::milliseconds(kHangGuard).count();
    return O;
  }
  TTestCert Ca, Cert;
  std::unique_ptr<httplib::SSLServer> Srv;
  std::thread T;
  int nPort = 0;
};

}  // namespace

TEST(ZqHttp, PostMultipartAndGetOverVerifiedTls) {
  TLocalHttps S;
  std::string sSeenFile, sSeenField;
  S.Srv->Post("/up", [&](const httplib::Request& Req, httplib::Response& Res) {
    sSeenField = Req.get_file_value("Fn").content;
    sSeenFile = Req.get_file_value("file").filename + "=" + Req.get_file_value("file").content;
    Res.set_content("<Ret=0>", "text/plain");
  });
  S.Srv->Get("/get", [](const httplib::Request&, httplib::Response& Res) { Res.set_content("hallo", "text/plain"); });
  S.Start();
  auto R = ZqHttpPostMultipart("https://net.test/up", {{"Fn", "FilePost", "", ""}, {"file", std::string("a\0b", 3), "db.bin", "application/octet-stream"}},
                               S.Options());
  EXPECT_EQ(R.sBody, "<Ret=0>");
  EXPECT_EQ(sSeenField, "FilePost");
  EXPECT_EQ(sSeenFile, std::string("db.bin=a\0b", 10));
  EXPECT_EQ(ZqHttpGet("https://net.test/get", S.Options()).sBody, "hallo");
}

TEST(ZqHttp, FailuresCarryStatusAndRefuseUnsafeTargets) {
  TLocalHttps S;
  S.Srv->Get("/forbidden", [](const httplib::Request&, httplib::Response& Res) { Res.status = 403; });
  // Answers only after the client gave up, however slow the machine is (or after the guard
  // against a hang, so that a client that never gives up fails the test).
  std::atomic<bool> bGaveUp{false};
  S.Srv->Get("/slow", [&](const httplib::Request&, httplib::Response& Res) {
    const auto tEnd = std::chrono::steady_clock::now() + kHangGuard;
    while (!bGaveUp && std::chrono::steady_clock::now() < tEnd) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Res.set_content("late", "text/plain");
  });
  struct TLetGo {
    std::atomic<bool>& b;
    ~TLetGo() { b = true; }  // however the test ends, before the server stops
  } LetGo{bGaveUp};
  S.Srv->Post("/soap", [](const httplib::Request&, httplib::Response& Res) { Res.status = 500; });
  S.Start();
  // A fault names the address, never its query (a request's parameters and proof).
  try {
    ZqHttpGet("https://net.test/forbidden?Nonce=n1&Sig=s1", S.Options());
    FAIL();
  } catch (const EZqHttpError& E) {
    EXPECT_EQ(E.Status(), 403);
    EXPECT_EQ(std::string(E.what()), "HTTP-fout (403) van https://net.test/forbidden");
  }
  try {
    ZqSoap12Call("https://net.test/soap", "urn:x", "<x/>", S.Options());
    FAIL();
  } catch (const EZqHttpError& E) {
    EXPECT_NE(std::string(E.what()).find("(500)"), std::string::npos);
  }
  auto O = S.Options();
  O.nTimeout_ms = 300;
  try {
    ZqHttpGet("https://net.test/slow", O);
    FAIL();
  } catch (const EZqHttpError& E) {
    EXPECT_TRUE(E.TimedOut());
  }
  bGaveUp = true;
  // Plain http is never used unless allowed, and nothing is contacted for it.
  EXPECT_THROW(ZqHttpGet("http://net.test/get", S.Options()), EZqHttpError);
  EXPECT_THROW(ZqHttpGet("ftp://net.test/get", S.Options()), EZqHttpError);
  // Without the test root the server is not trusted.
  auto NoCa = S.Options();
  NoCa.sCaPem.clear();
  try {
    ZqHttpGet("https://net.test/forbidden?Nonce=n1&Sig=s1", NoCa);
    FAIL();
  } catch (const EZqHttpError& E) {
    EXPECT_EQ(std::string(E.what()).rfind("Het certificaat van de server is niet vertrouwd (https://net.test/forbidden): ", 0),
              0u)
        << E.what();
  }
}

TEST(ZqHttp, HostNameMismatchIsRefused) {
  TLocalHttps S({"other.test"});
  S.Srv->Get("/get", [](const httplib::Request&, httplib::Response& Res) { Res.set_content("x", "text/plain"); });
  S.Start();
  try {
    ZqHttpGet("https://net.test/get", S.Options());
    FAIL();
  } catch (const EZqHttpError& E) {
    EXPECT_EQ(E.Status(), 0);
  }
}

TEST(ZqSoap, FaultReasonAndDetailFormTheMessage) {
  std::string sR, sD, sC;
  ASSERT_TRUE(ZqSoapParseFault(
      "<e:Envelope xmlns:e='http://www.w3.org/2003/05/soap-envelope'><e:Body><e:Fault><e:Code><e:Value>e:Sender</e:Value>"
      "</e:Code><e:Reason><e:Text>Ongeldig</e:Text></e:Reason><e:Detail><d>Veld X</d></e:Detail></e:Fault></e:Body></e:Envelope>",
      sR, sD, sC));
  EXPECT_EQ(sR, "Ongeldig");
  EXPECT_EQ(sD, "Veld X");
  EXPECT_EQ(sC, "e:Sender");
  EXPECT_FALSE(ZqSoapParseFault("<Envelope><Body><Ok/></Body></Envelope>", sR, sD, sC));
  EXPECT_FALSE(ZqSoapParseFault("", sR, sD, sC));
}

// A session keeps the server's cookie between its requests, streams an answer to OnBody and
// a file part from its file; a stall past nStallTimeout_ms is a time-out whose answer is lost,
// and ShouldStop ends a transfer at once.
TEST(ZqHttp, ASessionKeepsItsCookieStreamsBodiesAndEndsStallsAndStops) {
  TLocalHttps S;
  std::atomic<bool> bHang{false};
  S.Srv->Get("/login", [](const httplib::Request&, httplib::Response& Res) {
    Res.set_header("Set-Cookie", "SESS=abc; Path=/");
    Res.set_content("ok", "text/plain");
  });
  S.Srv->Post("/up", [](const httplib::Request& Req, httplib::Response& Res) {
    Res.set_content(Req.get_header_value("Cookie") + "|" + Req.get_file_value("file").content, "text/plain");
  });
  S.Srv->Get("/big", [](const httplib::Request&, httplib::Response& Res) {
    Res.set_content(std::string(300000, 'z'), "application/octet-stream");
  });
  S.Srv->Get("/hang", [&](const httplib::Request&, httplib::Response& Res) {
    Res.set_chunked_content_provider("text/plain", [&](size_t nOffset, httplib::DataSink& Sink) {
      if (nOffset == 0) Sink.write("x", 1);
      const auto tEnd = std::chrono::steady_clock::now() + kHangGuard;
      while (bHang && std::chrono::steady_clock::now() < tEnd) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return false;
    });
  });
  S.Start();
  TTempDir Dir;
  const std::string sFile = (Dir.Path() / "db.bin").string();
  WriteTextFile(sFile, std::string("a\0b", 3));

  TZqHttpSession Session;
  EXPECT_EQ("ok", Session.Get("https://net.test/login", S.Options()).sBody);
  TZqMultipartField F;
  F.sName = "file";
  F.sFilePath = sFile;
  F.sFileName = "db.bin";
  EXPECT_EQ(std::string("SESS=abc|a\0b", 12), Session.PostMultipart("https://net.test/up", {F}, S.Options()).sBody);

  TZqHttpOptions O = S.Options();
  size_t nStreamed = 0;
  O.OnBody = [&](std::string_view s) { nStreamed += s.size(); };
  O.nMinRate_BytesPerS = 1;
  EXPECT_EQ("", Session.Get("https://net.test/big", O).sBody);
  EXPECT_EQ(300000u, nStreamed);

  bHang = true;
  for (const bool bStop : {false, true}) {
    SCOPED_TRACE(bStop);
    TZqHttpOptions H = S.Options();
    if (bStop)
      H.ShouldStop = [] { return true; };
    else
      H.nStallTimeout_ms = 300;  // the limit under test; the whole one lies far beyond it
    try {
      Session.Get("https://net.test/hang", H);
      ADD_FAILURE() << "no failure";
    } catch (const EZqHttpError& E) {
      EXPECT_EQ(bStop, E.Stopped()) << E.what();
      EXPECT_EQ(!bStop, E.TimedOut()) << E.what();
      if (!bStop) EXPECT_TRUE(ZqAnswerLost(E)) << E.what();  // the whole request went out
    }
  }
  bHang = false;
}
