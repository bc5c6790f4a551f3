/*
 * Checks the logging facade through the files it writes: each fixture test logs into a temporary
 * folder under a frozen clock, then compares a whole log file byte for byte. InitLog on the main
 * thread opens the main file, and on a worker it links that thread to a file of its own; a worker
 * that skips it writes to the main file. Workers are joined before their output is read. The last
 * test leaves the fixture out because it needs the running clock.
 */
#include "components/ZQLogUtils.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "platform/base/ZqError.h"
#include "components/ZqLogging.h"
#include "support/TestSupport.h"

namespace {

class TLogFacadeTest : public TTvlTest {
 protected:
  void SetUp() override {
    TTvlTest::SetUp();
    // The added 0.5 is half a day, so stamps read 12:00:00.000. The date part also ends up in the
    // log file name, which Read rebuilds.
    zqSetClockForTest([] { return EncodeDate(2024, 3, 1) + 0.5; });
    m_sDir = m_TempDir.Str() + "/Logs";
  }
  void TearDown() override {
    // The clock override outlives a test, so it is taken off here; LogClock below needs real time.
    zqSetClockForTest(nullptr);
    TTvlTest::TearDown();
  }
  std::string Read(const std::string& sBase) { return ReadTextFile(m_sDir + "/" + sBase + "_2024.03.01.log"); }
  std::string m_sDir;
};

const std::string kStamp = "2024.03.01 12:00:00.000";

}  // namespace

TEST_F(TLogFacadeTest, BeforeInitLogLinesGoToStandardError) {
  testing::internal::CaptureStderr();
  Log(llInfo, "early");
  std::string sErr = testing::internal::GetCapturedStderr();
  EXPECT_EQ(sErr, kStamp + "| i |early\r\n");
  EXPECT_FALSE(gZqUseLocalTime.load());
  InitLog(m_sDir, "Tovenlark", llDebug);
  EXPECT_TRUE(gZqUseLocalTime.load());
  Log("after");
  EXPECT_EQ(Read("Tovenlark"), kStamp + "|   |after\r\n");
}

TEST_F(TLogFacadeTest, FacadeTexts) {
  InitLog(m_sDir, "Tovenlark", llDebug);
  Log(llTrace, "never");  // below llDebug: nothing, no error
  // A count below the required minimum is logged as a warning with " LogIf(0<1)" appended; the
  // next call meets its minimum and writes nothing.
  LogIf(1, 0, "UPDATE MSG_HDR did nothing!");
  LogIf(1, 1, "not written");
  LogFmt(llError, "n=%d s=%s", 5, "x|y");
  // A format that does not fit its arguments does not throw: the raw format is logged behind
  // FMT-EXCEPTION.
  LogFmt("bad %d", "text");
  LogAssert(true, "fine");
  LogAssertFmt(true, "%d %d", "does not fit");  // not formatted when the condition holds
  const std::runtime_error DiskFull("disk full");
  try {
    LogException("Opslaan mislukt", &DiskFull);
  } catch (const EZqError& E) {
    EXPECT_STREQ(E.what(), "Opslaan mislukt [E:disk full]");
    EXPECT_EQ(E.HelpContext(), 0);
  }
  EXPECT_THROW(LogAssert(false, "broken"), EZqError);
  EXPECT_THROW(LogAssertFmt(false, "nr %d", 7), EZqError);
  EXPECT_THROW(LogExceptionFmt("id %d", {12}), EZqError);
  try {
    Log(llException, "plain");
    FAIL();
  } catch (const EZqError& E) {
    EXPECT_STREQ(E.what(), "plain");
  }
  // Exception lines are in the file although the calls threw, so the text is written before the
  // throw. The pipe in "x|y" became a dash, which keeps the columns of a line apart.
  EXPECT_EQ(Read("Tovenlark"), kStamp + "| w |UPDATE MSG_HDR did nothing! LogIf(0<1)\r\n" +  //
                                   kStamp + "| E |n=5 s=x-y\r\n" +                          //
                                   kStamp + "|   |FMT-EXCEPTION in: bad %d\r\n" +            //
                                   kStamp + "|!E!|Opslaan mislukt [E:disk full]\r\n" +       //
                                   kStamp + "|!E!|broken\r\n" +                              //
                                   kStamp + "|!E!|nr 7\r\n" +                                //
                                   kStamp + "|!E!|id 12\r\n" +                               //
                                   kStamp + "|!E!|plain\r\n");
}

TEST_F(TLogFacadeTest, UnknownLevelIsRefused) {
  try {
    // No InitLog has run here, so the level is checked even while there is no log file.
    Log(static_cast<TLogLevel>(9), "x");
    FAIL();
  } catch (const EZqError& E) {
    EXPECT_STREQ(E.what(), "TLogLevel unknown (9)");
  }
}

TEST_F(TLogFacadeTest, WorkerWithOwnFileAndWorkerWithout) {
  InitLog(m_sDir, "Tovenlark", llDebug);
  InitLog(m_sDir, "Tovenlark", llDebug);  // again on the main thread: allowed
  std::string sAgain;
  std::thread Sync([&] {
    InitLog(m_sDir, "DBSync", llDebug);
    Log(llInfo, "sync line");
    Log(llTrace, "dropped");
    // The exception has to be caught inside the thread, as one that leaves a thread function ends
    // the program. The text is read only after the join.
    try {
      InitLog(m_sDir, "DBSync", llDebug);
    } catch (const EZqError& E) {
      sAgain = E.what();
    }
  });
  Sync.join();
  std::thread Other([] { Log(llWarning, "from other worker"); });
  Other.join();
  Log(llInfo, "main line");
  EXPECT_EQ(sAgain, "TThreadLogLinkList.AddLoggerForCurrentThread called AGAIN for same thread (not allowed)");
  EXPECT_EQ(Read("DBSync"), kStamp + "| i |sync line\r\n");
  EXPECT_EQ(Read("Tovenlark"), kStamp + "| w |from other worker\r\n" + kStamp + "| i |main line\r\n");
}

TEST_F(TLogFacadeTest, MainThreadCannotRegisterALink) {
  EXPECT_TRUE(IsMainThread());
  try {
    ThreadLogLinks().AddLoggerForCurrentThread(m_sDir, "X", llDebug);
    FAIL();
  } catch (const EZqError& E) {
    EXPECT_STREQ(E.what(), "TThreadLogLinkList.AddLoggerForCurrentThread called for MainThread (not allowed)");
  }
  // The link's constructor refuses the main thread too, not just the list.
  EXPECT_THROW(TThreadLogLink(), EZqError);
}

TEST_F(TLogFacadeTest, ManyWorkersStartLogAndEndAtOnce) {
  InitLog(m_sDir, "Tovenlark", llDebug);
  // The list may hold links from earlier tests, so only the growth counts: 12 threads, of which
  // the 6 even ones register. The links are still counted after their threads have ended.
  const size_t nLinksBefore = ThreadLogLinks().Count();
  constexpr int kThreads = 12, kLines = 50;
  std::vector<std::thread> Threads;
  for (int t = 0; t < kThreads; ++t)
    Threads.emplace_back([&, t] {
      if (t % 2 == 0) InitLog(m_sDir, "W" + std::to_string(t), llDebug);
      for (int i = 0; i < kLines; ++i) LogFmt(llInfo, "t%d l%d", t, i);
    });
  for (auto& T : Threads) T.join();
  EXPECT_EQ(ThreadLogLinks().Count() - nLinksBefore, static_cast<size_t>(kThreads / 2));
  std::string sW4;
  for (int i = 0; i < kLines; ++i) sW4 += kStamp + "| i |t4 l" + std::to_string(i) + "\r\n";
  EXPECT_EQ(Read("W4"), sW4);
  // The workers without a logger share the main file; every line arrives whole.
  std::string sMain = Read("Tovenlark");
  size_t nLines = 0;
  for (size_t nPos = 0; (nPos = sMain.find("\r\n", nPos)) != std::string::npos; nPos += 2) ++nLines;
  // Six odd workers of 50 lines each give 300 line ends.
  EXPECT_EQ(nLines, static_cast<size_t>(kThreads / 2 * kLines));
  EXPECT_NE(sMain.find(kStamp + "| i |t1 l49\r\n"), std::string::npos);
}

TEST(LogClock, UtcBeforeInitLogAndLocalTimeAfter) {
  gZqUseLocalTime = false;  // as at program start, also when earlier tests ran in this process
  setenv("TZ", "UTC-3", 1);  // three hours ahead of UTC, no daylight saving
  tzset();
  auto UtcNow = [] {
    using namespace std::chrono;
    auto nMs = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // Days since 1970 plus 25569, the day number of 1970-01-01 in this date count; 19787 days
    // later gives 45356, which is 2024-03-05.
    return 25569.0 + static_cast<double>(nMs) / 86400000.0;
  };
  // The stamp lies between two readings of the clock taken around it (a millisecond's
  // rounding aside), however long the machine takes in between.
  const auto ExpectNow = [&](double dAhead) {
    const double dMs = 1.0 / 86400000.0;
    const double dBefore = UtcNow() + dAhead;
    const double dStamp = zqGetTimestamp();
    const double dAfter = UtcNow() + dAhead;
    EXPECT_GE(dStamp, dBefore - dMs);
    EXPECT_LE(dStamp, dAfter + dMs);
  };
  ExpectNow(0);
  TTempDir Dir;
  InitLog(Dir.Str(), "Tovenlark", llDebug);
  ExpectNow(3.0 / 24.0);
}
