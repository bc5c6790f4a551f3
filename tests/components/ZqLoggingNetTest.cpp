/*
 * Runs the network logger against a local listener that records each line and answers with a
 * scripted reply. Entries leave through a worker thread, so the tests wait for lines, a closed
 * connection or an empty buffer before they check counts. TNetLogTest fixes the clock so that
 * whole log lines can be compared. Reply parsing and the IPv4 preference are tested here as well.
 */
#include <chrono>
#include <thread>

#include "components/ZqLogging.h"
#include "support/LogListener.h"
#include "support/TestSupport.h"

namespace {

// False only when the condition never came: a hang, not slowness.
bool WaitUntil(const std::function<bool()>& Cond) {
  const auto tEnd = std::chrono::steady_clock::now() + kHangGuard;
  while (!Cond()) {
    if (std::chrono::steady_clock::now() > tEnd) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

size_t CountContaining(const std::vector<std::string>& Lines, const std::string& s) {
  size_t n = 0;
  // A line counts once, however often it contains s.
  for (const auto& l : Lines) n += l.find(s) != std::string::npos;
  return n;
}

class TNetLogTest : public TTvlTest {
 protected:
  void SetUp() override {
    TTvlTest::SetUp();
    // Half a day past the day number is noon, which gives the 2024.03.01 12:00:00.000 in the
    // expected lines.
    zqSetClockForTest([] { return EncodeDate(2024, 3, 1) + 0.5; });
  }
  // Clock and probe host are set through free functions and outlive the test, so they are put back
  // here for the tests that follow.
  void TearDown() override {
    zqSetClockForTest(nullptr);
    zqSetPreferIPv4Probe("", 80);
    TTvlTest::TearDown();
  }
  // Not the gtest hook SetUp, which differs only in case; a test calls this itself. The logger
  // level is opened to trace, so the mask of warn, error and fatal decides what reaches the
  // server.
  void Setup(TZqLogger& Logger, int nPort, int nRetries, const std::string& sUser = "",
             const std::string& sPassword = "") {
    Logger.setCurrentLevel(ZQLL_TRACE);
    Logger.initializeServerTCPLogging("Tovenlark", "127.0.0.1", nPort, "WS1", nRetries, sUser, sPassword,
                                      ZqLevelBit(ZQLL_WARN) | ZqLevelBit(ZQLL_ERROR) | ZqLevelBit(ZQLL_FATAL), 0);
  }
};

}  // namespace

TEST_F(TNetLogTest, DeliversLinesAfterLoginOverOneConnection) {
  TLogListener Server([](const std::string&, int n) { return n == 0 ? "200" : "200:stored"; });
  {
    TZqLogger Logger;
    Setup(Logger, Server.Port(), 1, "zorg", "geheim");
    Logger.info("not sent");
    Logger.warn("Sync", "first|one");
    Logger.error("second");
    // User name, password hash and two entries make four lines; the info message falls outside the
    // level mask.
    ASSERT_TRUE(Server.WaitForLines(4));
  }  // the logger stops its worker
  auto Lines = Server.Lines();
  ASSERT_EQ(Lines.size(), 4u);
  EXPECT_EQ(Lines[0], "zorg");
  EXPECT_EQ(Lines[1], zqMD5Hex("geheim"));
  EXPECT_EQ(Lines[1].size(), 32u);
  EXPECT_EQ(Lines[1], "E8636EA013E682FAF61F56CE1CB1AB5C");
  // The | in the message is replaced by -, because | separates the fields of a line.
  EXPECT_EQ(Lines[2], "log:Tovenlark|2024.03.01 12:00:00.000| w |Sync|first-one|none||||1||1|WS1");
  EXPECT_EQ(Lines[3], "log:Tovenlark|2024.03.01 12:00:00.000| E ||second|||||1||1|WS1");
  EXPECT_EQ(Server.Connections(), 1);
}

TEST_F(TNetLogTest, ErrorRepliesAreResentAndThenTheEntryIsLost) {
  // Declared before Server, so it outlives the reply function that holds a reference to it.
  bool bLettersSeen = false;
  TLogListener Server([&](const std::string& sLine, int) -> std::string {
    if (sLine.find("bad") != std::string::npos) return "404:gone";
    if (sLine.find("letters") != std::string::npos && !bLettersSeen) {
      bLettersSeen = true;
      return "abc";  // no result code: sent again
    }
    return "200";
  });
  TZqLogger Logger;
  // One retry allows two attempts per entry: letters succeeds on its second, while bad uses up
  // both and is given up.
  Setup(Logger, Server.Port(), 1);
  Logger.warn("letters");
  Logger.warn("bad");
  Logger.warn("ok");
  // Entries go out in order, so once ok has arrived the attempts for the two before it are over
  // and the counts are final.
  ASSERT_TRUE(WaitUntil([&] { return CountContaining(Server.Lines(), "|ok|") == 1; }));
  auto Lines = Server.Lines();
  EXPECT_EQ(CountContaining(Lines, "letters"), 2u);
  EXPECT_EQ(CountContaining(Lines, "bad"), 2u);  // RetryCount + 1 attempts
  EXPECT_EQ(Server.Connections(), 2);            // a new connection after the lost entry
}

TEST_F(TNetLogTest, DroppedConnectionIsMadeAnewForTheNextEntry) {
  TLogListener Server([](const std::string&, int n) -> std::string { return n == 0 ? "<drop>" : "200"; });
  TZqLogger Logger;
  Setup(Logger, Server.Port(), 3);
  Logger.warn("lost");
  ASSERT_TRUE(Server.WaitForLines(1));
  Logger.warn("after");
  ASSERT_TRUE(WaitUntil([&] { return CountContaining(Server.Lines(), "after") == 1; }));
  // Three retries are allowed, yet an entry whose connection is dropped after it was received is
  // not sent again.
  EXPECT_EQ(CountContaining(Server.Lines(), "lost"), 1u);
  EXPECT_EQ(Server.Connections(), 2);
}

TEST_F(TNetLogTest, FullBufferDropsNewMessagesAndReportsOverflow) {
  // The listener below lives for one statement only. It supplies a port number on which nothing is
  // expected to listen afterwards.
  int nClosedPort = 0;
  { nClosedPort = TLogListener([](const std::string&, int) { return "200"; }).Port(); }
  TZqLogAppenderTCP App;
  App.setHostOrIP("127.0.0.1");
  App.setPort(nClosedPort);
  App.setMaxEntries(3);
  std::vector<int> Overflows;
  App.setOnOverflow([&](int n) { Overflows.push_back(n); });
  TZqLoggerMessage Warn("A", "1", "", ZQLL_WARN, "w"), Info("A", "1", "", ZQLL_INFO, "i");
  App.append(Warn);
  EXPECT_TRUE(App.isStarted());
  // The worker takes the entry, cannot connect and ends; it stays "started".
  ASSERT_TRUE(WaitUntil([&] { return App.CurrentEntries() == 0; }));
  App.append(Info);  // below the level filter
  EXPECT_EQ(App.CurrentEntries(), 0);
  // The worker has ended, so nothing empties the buffer: three warnings fill it, and the fourth
  // and fifth are dropped, each reporting the limit of 3.
  for (int i = 0; i < 5; ++i) App.append(Warn);
  EXPECT_TRUE(App.isStarted());
  EXPECT_EQ(App.CurrentEntries(), 3);
  EXPECT_EQ(Overflows, (std::vector<int>{3, 3}));
  // With a limit of 0 even the first message overflows, so it is dropped and the callback receives
  // 0.
  App.setMaxEntries(0);
  App.clearBuffer();
  App.append(Warn);
  EXPECT_EQ(App.CurrentEntries(), 0);
  EXPECT_EQ(Overflows.back(), 0);
  // A user filter must match too.
  App.setMaxEntries(10);
  // The warning passes the level filter, but its text is w and not x, so it must not be stored.
  TZqLoggerMessageFilterMessageEquals Only;
  Only.setText("x");
  App.setUserFilter(&Only);
  App.append(Warn);
  EXPECT_EQ(App.CurrentEntries(), 0);
}

TEST_F(TNetLogTest, IdleConnectionIsClosedAfterDisconnectSeconds) {
  TLogListener Server([](const std::string&, int) { return "200"; });
  TZqLogger Logger;
  // The last argument is the idle time in seconds before the connection is closed.
  Logger.initializeServerTCPLogging("T", "127.0.0.1", Server.Port(), "", 1, "", "", ZqLevelBit(ZQLL_WARN), 1);
  Logger.warn("one");
  ASSERT_TRUE(Server.WaitForLines(1));
  // After more than one whole idle second the worker lets the connection go.
  ASSERT_TRUE(WaitUntil([&] { return Server.ClosedByClient() == 1; }));
  Logger.warn("two");
  ASSERT_TRUE(Server.WaitForLines(2));
  // The entry after the idle close is delivered over a second connection.
  EXPECT_EQ(Server.Connections(), 2);
}

TEST(ZqNetLog, ServerReplies) {
  // An empty result means success. Otherwise the code before the colon is translated and the
  // detail kept: 404:detail becomes ZQLOGPTCP_NOTFOUND:detail. 299 is refused as unknown although
  // it starts with 2, so success is not judged by the first digit.
  struct {
    const char* pReply;
    const char* pResult;
  } const kCases[] = {
      {"200", ""},
      {"200:whatever", ""},
      {"", "server result was empty"},
      {":x", "server result contained no result code"},
      {"abc", "server result contained no result code"},
      {"404", "ZQLOGPTCP_NOTFOUND"},
      {"404:detail", "ZQLOGPTCP_NOTFOUND:detail"},
      {"401", "ZQLOGPTCP_UNAUTHORIZED"},
      {"503:busy", "ZQLOGPTCP_SERVICETEMPORARYUNAVAILABLE:busy"},
      {"299", "unknown result code in server result"},
  };
  for (const auto& c : kCases) EXPECT_EQ(zqInterpretServerResult(c.pReply), c.pResult) << c.pReply;
}

TEST_F(TNetLogTest, PreferIPv4ProbesTheConfiguredHost) {
  EXPECT_TRUE(zqPreferIPv4());  // no probe host: no connection at all
  TLogListener V4([](const std::string&, int) { return "200"; });
  zqSetPreferIPv4Probe("127.0.0.1", V4.Port());
  EXPECT_TRUE(zqPreferIPv4());
  // Declared outside the try block so that the listener stays open for the probe below. When it
  // cannot be opened on the IPv6 loopback, the rest of the test is skipped.
  std::unique_ptr<TLogListener> pV6;
  try {
    pV6 = std::make_unique<TLogListener>([](const std::string&, int) { return "200"; }, true);
  } catch (...) {
    GTEST_SKIP() << "no IPv6 loopback";
  }
  zqSetPreferIPv4Probe("::1", pV6->Port());
  // The probe host is now reached over IPv6, so IPv4 is no longer preferred.
  EXPECT_FALSE(zqPreferIPv4());
}
