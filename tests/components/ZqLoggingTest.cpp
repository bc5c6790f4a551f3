/*
 * Runs the logger, its appenders, the line formatters and the message filters against exact
 * expected text. The fixture replaces the log clock with m_Now, so stamps and dated file names are
 * fixed and a test moves time by calling SetClock. Delivery tests hang a TRecordingAppender on a
 * logger and look at its Seen list; file tests read back what was written under the fixture's
 * temporary directory. Appenders and filters that live on the stack must be taken out with the
 * clear calls before the test body ends, since they die before the logger that lists them.
 */
#include "components/ZqLogging.h"

#include <sys/stat.h>

#include <cmath>
#include <sstream>

#include "support/TestSupport.h"

namespace {

// A TDateTime counts days, so the time of day is added as a fraction: 14:05:09.007 is 50709007 ms,
// and divided by 86400000 that is about 0.58691.
TDateTime At(int y, int mo, int d, int h, int mi, int s, int ms) {
  return EncodeDate(y, mo, d) + ((h * 3600.0 + mi * 60.0 + s) * 1000.0 + ms) / 86400000.0;
}

class TLoggingTest : public TTvlTest {
 protected:
  void SetUp() override {
    TTvlTest::SetUp();
    SetClock(At(2024, 3, 1, 14, 5, 9, 7));
  }
  void TearDown() override {
    // The installed lambda holds this. It has to go before the fixture dies, or a later log call
    // would read m_Now of a destroyed object.
    zqSetClockForTest(nullptr);
    TTvlTest::TearDown();
  }
  // The lambda reads m_Now at each call, so loggers already set up see the new time with their
  // next message.
  void SetClock(TDateTime dt) {
    m_Now = dt;
    zqSetClockForTest([this] { return m_Now; });
  }
  std::string Dir() const { return m_TempDir.Str() + "/Logs/"; }
  std::string Read(const std::string& sName) const { return ReadTextFile(Dir() + sName); }
  TDateTime m_Now = 0;
};

TZqLoggerMessage Msg(TZqLoggerLevel L, const std::string& sText, const std::string& sModule = "") {
  return TZqLoggerMessage("App", "1", "", L, sModule, sText, "", "", nullptr);
}

// Records what the logger delivers.
class TRecordingAppender : public TZqLogAppender {
 public:
  using TZqLogAppender::TZqLogAppender;
  // Stores a copy, so a test can still look at the event after the log call has returned.
  void append(TZqLoggerMessage& aEvent) override { Seen.push_back(aEvent); }
  std::vector<TZqLoggerMessage> Seen;
};

}  // namespace

// With the level at debug, the trace call reaches OnLog but neither OnAppend nor the appender.
// Debug and fatal reach all three, which gives the counts 3 and 2.
TEST_F(TLoggingTest, LoggerDropsBelowLevelButStillRaisesOnLog) {
  TZqLogger Logger;
  TRecordingAppender App(&Logger);
  Logger.addAppender(&App);
  Logger.setCurrentLevel(ZQLL_DEBUG);
  int nOnLog = 0, nOnAppend = 0;
  Logger.setOnLog([&](TZqLogger*, TZqLoggerMessage*) { ++nOnLog; });
  Logger.setOnAppend([&](TZqLogger*, TZqLoggerMessage*) { ++nOnAppend; });
  Logger.trace("t");
  Logger.debug("d");
  Logger.fatal("f");
  EXPECT_EQ(nOnLog, 3);
  EXPECT_EQ(nOnAppend, 2);
  ASSERT_EQ(App.Seen.size(), 2u);
  EXPECT_EQ(App.Seen[0].getMessage(), "d");
  EXPECT_TRUE(Logger.isDebug());
  EXPECT_FALSE(Logger.isTrace());
  EXPECT_TRUE(Logger.isFatal());
  // App is a stack object, so the test relies on clearAppenders unhooking it without deleting it.
  Logger.clearAppenders();
}

TEST_F(TLoggingTest, MessageFieldsFromTheLogOverloads) {
  TZqLogger Logger;
  auto* pApp = new TRecordingAppender(&Logger);  // owned by the logger
  Logger.addAppender(pApp);
  Logger.setCurrentLevel(ZQLL_TRACE);
  // This overload leaves the category empty, while the next one, with a module, fills in the text
  // "none".
  Logger.log(ZQLL_INFO, "plain");
  Logger.log(ZQLL_INFO, "Mod", "three");
  Logger.warn("Mod", "startup", ZQLCAT_STARTUP, nullptr);
  std::runtime_error E("boom");
  Logger.log(ZQLL_ERROR, "Mod", "own", "MyCat", "nl", &E);
  ASSERT_EQ(pApp->Seen.size(), 4u);
  // M refers into Seen, so nothing more may be logged while it is in use: a push_back can move the
  // elements.
  const auto& M = pApp->Seen[0];
  EXPECT_EQ(M.getApplicationId(), zqProgramName());
  EXPECT_EQ(M.getInstanceId(), "1");
  EXPECT_EQ(M.getLogUser(), "");
  EXPECT_EQ(M.getThreadId(), "1");
  EXPECT_EQ(M.getModule(), "");
  EXPECT_EQ(M.getCategory(), "");
  EXPECT_EQ(M.getLanguage(), "");
  EXPECT_DOUBLE_EQ(M.getTimestamp(), m_Now);
  EXPECT_EQ(pApp->Seen[1].getCategory(), "none");
  EXPECT_EQ(pApp->Seen[2].getCategory(), "startup");
  EXPECT_EQ(pApp->Seen[3].getLanguage(), "nl");
  EXPECT_EQ(pApp->Seen[3].getExceptionClassName(), "std::runtime_error");
}

TEST_F(TLoggingTest, AppenderListOperations) {
  TZqLogger Logger;
  auto* pA = new TRecordingAppender(&Logger);
  Logger.addAppender(pA);
  // Both ends of the range are tried: -1 and the count itself give null and leave the list as it
  // was.
  EXPECT_EQ(Logger.deleteAppender(-1), nullptr);
  EXPECT_EQ(Logger.deleteAppender(Logger.AppenderCount()), nullptr);
  EXPECT_EQ(Logger.AppenderCount(), 1);
  EXPECT_EQ(Logger.getAppender(0), pA);
  Logger.initializeFileLogging("X", Dir(), "A", 10, ZQLFS_NEWFILES);
  Logger.initializeFileLogging("Y", Dir(), "B", 3, ZQLFS_SINGLEFILE);
  ASSERT_EQ(Logger.AppenderCount(), 2);  // the second call reconfigures the same file appender
  auto* pFile = dynamic_cast<TZqLogAppenderFile*>(Logger.getAppender(1));
  ASSERT_NE(pFile, nullptr);
  EXPECT_EQ(pFile->FilenameBase(), "B");
  EXPECT_EQ(pFile->Strategy(), ZQLFS_SINGLEFILE);
  EXPECT_EQ(Logger.ApplicationID(), "Y");
  // deleteAppender takes the appender off the list and hands it back undeleted, so the caller must
  // delete it. The file appender stays behind as the single entry.
  EXPECT_EQ(Logger.deleteAppender(0), pA);
  EXPECT_EQ(Logger.AppenderCount(), 1);
  delete pA;
}

TEST_F(TLoggingTest, DefaultLoggerIsRemadeAfterDoneLogging) {
  // Drops a default logger that earlier code may have set up, so that p1 is a fresh one. After the
  // second doneLogging, p1 and its pFile must not be used again. The two pointers are not
  // compared, because a new logger may get the old address.
  TZqLogger::doneLogging();
  TZqLogger* p1 = zqDefaultLogger();
  ASSERT_EQ(p1->AppenderCount(), 1);
  auto* pFile = dynamic_cast<TZqLogAppenderFile*>(p1->getAppender(0));
  ASSERT_NE(pFile, nullptr);
  EXPECT_EQ(pFile->Directory(), zqProgramDirectory());
  EXPECT_EQ(pFile->FilenameBase(), zqProgramName());
  EXPECT_TRUE(pFile->WritesToStdErr());
  TZqLogger::doneLogging();
  TZqLogger* p2 = zqDefaultLogger();
  ASSERT_EQ(p2->AppenderCount(), 1);
  EXPECT_TRUE(dynamic_cast<TZqLogAppenderFile*>(p2->getAppender(0)));
}

TEST_F(TLoggingTest, ClassesCanBeMadeByName) {
  for (const char* p : {"TZqLoggerMessageFilterLevelSet", "TZqLoggerMessageFilterModuleContains",
                        "TZqLoggerMessageFilterMachineEquals", "TZqLogFormaterTCP", "TZqLogAppenderFile",
                        "TZqLogAppenderTCP"})
    EXPECT_NE(ZqCreateLogClass(p), nullptr) << p;
  // An unknown name gives null, not an exception.
  EXPECT_EQ(ZqCreateLogClass("TNothing"), nullptr);
}

// ---------------------------------------------------------------------------

TEST_F(TLoggingTest, FileLineFormIsExact) {
  // A line is the stamp, a three-character level mark and the text, parted by bars and ended by CR
  // LF. A bar inside the text becomes a dash, so "a|b" is written as "a-b", but a line feed in the
  // text is kept and makes one event span two lines.
  TZqLogger Logger;
  Logger.initializeFileLogging("", Dir(), "Tovenlark", 10, ZQLFS_NEWFILES);
  Logger.setCurrentLevel(ZQLL_TRACE);
  Logger.warn("UPDATE MSG_HDR did nothing! LogIf(0<1)");
  Logger.log(ZQLL_INFO, "a|b");
  Logger.trace("é\nnext");
  // At exactly midnight the stamp is the date alone, with no time or milliseconds. The loop then
  // writes one line for each level from debug to fatal, to show all the marks.
  SetClock(At(2024, 3, 1, 0, 0, 0, 0));
  for (int L = ZQLL_DEBUG; L <= ZQLL_FATAL; ++L) Logger.log(static_cast<TZqLoggerLevel>(L), "m");
  EXPECT_EQ(Read("Tovenlark_2024.03.01.log"),
            "2024.03.01 14:05:09.007| w |UPDATE MSG_HDR did nothing! LogIf(0<1)\r\n"
            "2024.03.01 14:05:09.007| i |a-b\r\n"
            "2024.03.01 14:05:09.007| . |\xC3\xA9\nnext\r\n"
            "2024.03.01|   |m\r\n2024.03.01| i |m\r\n2024.03.01| w |m\r\n2024.03.01| E |m\r\n2024.03.01|!E!|m\r\n");
}

TEST_F(TLoggingTest, NewFileAtDayChangeAndPrivatePermissions) {
  TZqLogger Logger;
  // The test makes none of these three directory levels; they have to come from the logger.
  std::string sDeep = m_TempDir.Str() + "/a/b/Logs/";
  Logger.initializeFileLogging("", sDeep, "DBSync", 10, ZQLFS_NEWFILES);
  // Two messages 2 ms apart on either side of midnight must land in two files, each named after
  // the date of its own message.
  SetClock(At(2024, 3, 1, 23, 59, 59, 999));
  Logger.info("late");
  SetClock(At(2024, 3, 2, 0, 0, 0, 1));
  Logger.info("early");
  EXPECT_EQ(ReadTextFile(sDeep + "DBSync_2024.03.01.log"), "2024.03.01 23:59:59.999| i |late\r\n");
  EXPECT_EQ(ReadTextFile(sDeep + "DBSync_2024.03.02.log"), "2024.03.02 00:00:00.001| i |early\r\n");
  struct stat st{};
  ASSERT_EQ(stat(sDeep.c_str(), &st), 0);
  // st_mode also holds the file type, so the mask keeps the permission bits alone. Directory and
  // file are open to the owner only.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((sDeep + "DBSync_2024.03.02.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TLoggingTest, SingleFileAndRenameStrategies) {
  TZqLogger Single, Renamed;
  Single.initializeFileLogging("", Dir(), "S", 10, ZQLFS_SINGLEFILE);
  Renamed.initializeFileLogging("", Dir(), "R", 10, ZQLFS_RENAME);
  // Single keeps adding to one file whatever the date. Renamed writes to R_current.log until the
  // day changes, so "one" ends in the renamed file, and "three", on the same day as "two", joins
  // it without another rename.
  Single.info("one");
  Renamed.info("one");
  SetClock(At(2024, 3, 2, 8, 0, 0, 0));
  Single.info("two");
  Renamed.info("two");
  Renamed.info("three");
  EXPECT_EQ(Read("S_all.log"), "2024.03.01 14:05:09.007| i |one\r\n2024.03.02 08:00:00.000| i |two\r\n");
  // At the day change the current file moves to "from_" and the new day's date.
  EXPECT_EQ(Read("R_from_2024.03.02.log"), "2024.03.01 14:05:09.007| i |one\r\n");
  EXPECT_EQ(Read("R_current.log"), "2024.03.02 08:00:00.000| i |two\r\n2024.03.02 08:00:00.000| i |three\r\n");
}

TEST_F(TLoggingTest, UnwritableFileIsRetriedThenDropped) {
  // Opening a directory for writing fails for root too, which taking away write permission would
  // not ensure.
  std::filesystem::create_directories(Dir() + "X_2024.03.01.log");  // a directory where the file should be
  TZqLogAppenderFile App;
  App.configure(Dir(), "X", 10, ZQLFS_NEWFILES);
  App.setRetryPauseMs(1);
  int nAttempts = 0;
  // Count the attempts through the clock: each attempt asks for the time once.
  zqSetClockForTest([&] {
    ++nAttempts;
    return m_Now;
  });
  auto M = Msg(ZQLL_INFO, "lost");
  // Set back to zero after Msg, so that a clock read made while building the message is not
  // counted as an attempt.
  nAttempts = 0;
  App.append(M);  // returns normally
  // One first attempt plus the 10 passed to configure.
  EXPECT_EQ(nAttempts, 11);
  EXPECT_TRUE(std::filesystem::is_directory(Dir() + "X_2024.03.01.log"));
}

TEST_F(TLoggingTest, ChainAppenderPassesThroughTheOtherLoggersLevel) {
  TZqLogger Front, Back;
  TRecordingAppender Rec(&Back);
  Back.addAppender(&Rec);
  Back.setCurrentLevel(ZQLL_WARN);
  TZqLogAppenderChain Chain;
  Front.addAppender(&Chain);
  Front.setCurrentLevel(ZQLL_TRACE);
  // No logger is chained yet, so this message ends in Chain without an error. Once Back is set,
  // its own level of warn still applies: "info" stops there and "error" reaches Rec.
  Front.info("dropped by back");
  Chain.setChainedLogger(&Back);
  Front.info("info");
  Front.error("error");
  ASSERT_EQ(Rec.Seen.size(), 1u);
  EXPECT_EQ(Rec.Seen[0].getMessage(), "error");
  Front.clearAppenders();
  Back.clearAppenders();
}

// ---------------------------------------------------------------------------

TEST_F(TLoggingTest, LevelMarksAndCategories) {
  // A mark counts only as its full three characters, so "i" without its blanks falls back to
  // fatal, while three blanks mean debug. Marks are case-sensitive, but category names are not,
  // and an unknown category falls back to none.
  EXPECT_EQ(TZqLogFormater::convertToLevel("i"), ZQLL_FATAL);
  EXPECT_EQ(TZqLogFormater::convertToLevel(" i "), ZQLL_INFO);
  EXPECT_EQ(TZqLogFormater::convertToLevel("   "), ZQLL_DEBUG);
  EXPECT_EQ(TZqLogFormater::convertLevelToString(ZQLL_ERROR, true), " E ");
  EXPECT_EQ(TZqLogFormater::convertLevelToString(static_cast<TZqLoggerLevel>(6)), "");
  EXPECT_TRUE(TZqLogFormater::isLevelString("!E!"));
  EXPECT_FALSE(TZqLogFormater::isLevelString("!e!"));
  EXPECT_EQ(TZqLogFormater::convertToCategory("StartUp"), ZQLCAT_STARTUP);
  EXPECT_EQ(TZqLogFormater::convertToCategory("none"), ZQLCAT_NONE);
  EXPECT_EQ(TZqLogFormater::convertToCategory("x"), ZQLCAT_NONE);
  EXPECT_EQ(TZqLogFormater::convertCategoryToString(ZQLCAT_PLUGIN), "plugin");
  EXPECT_EQ(TZqLogFormater::convertCategoryToString(static_cast<TZqLoggerCategory>(11)), "");
}

TEST_F(TLoggingTest, DefaultFormatterReadsItsLinesBack) {
  TZqLogFormaterDefault F;
  auto M = Msg(ZQLL_WARN, "text", "Mod");
  M.setCategory("startup");
  M.setThreadId("7");
  auto P = F.parseMessage(F.formatMessage(M));
  ASSERT_TRUE(P);
  EXPECT_EQ(P->getLevel(), ZQLL_WARN);
  EXPECT_EQ(P->getMessage(), "text");
  // The stamp went through text with whole milliseconds. EXPECT_DOUBLE_EQ allows the few
  // last-place units that this may cost.
  EXPECT_DOUBLE_EQ(P->getTimestamp(), m_Now);
  // A line that does not start with a date gives null, as does an empty one.
  EXPECT_EQ(F.parseMessage("not a date| i |x"), nullptr);
  EXPECT_EQ(F.parseMessage(""), nullptr);

  for (TZqLoggerLevel L : {ZQLL_TRACE, ZQLL_ERROR}) {
    M.setLevel(L);
    auto B = F.parseMessageBase64(F.formatMessageBase64(M));
    ASSERT_TRUE(B);
    EXPECT_EQ(B->getLevel(), L);
    EXPECT_EQ(B->getModule(), "Mod");
    EXPECT_EQ(B->getMessage(), "text");
    EXPECT_EQ(B->getApplicationId(), "App");
    EXPECT_EQ(B->getCategory(), "startup");
    EXPECT_EQ(B->getThreadId(), "7");
  }
}

TEST_F(TLoggingTest, TcpFormatterEscapesLineBreaksAndReadsBack) {
  TZqLogFormaterTCP F;
  F.setMachineIdent("WS1");
  auto M = Msg(ZQLL_ERROR, "a|b\r\nc", "Mo\ndule");
  M.setCategory("running");
  M.setExceptionClassName("EZqError");
  M.setStackTrace("s1\ns2");
  std::string sLine = F.formatMessage(M);
  // CR and LF are written as ~#13~ and ~#10~, so one event stays one line. The bar becomes a dash
  // because bars part the fields.
  EXPECT_EQ(sLine, "App|2024.03.01 14:05:09.007| E |Mo~#10~dule|a-b~#13~~#10~c|running||EZqError|s1~#10~s2|1||1|WS1");
  std::string sMachine;
  auto P = F.parseMessageMachine(sLine, sMachine);
  ASSERT_TRUE(P);
  EXPECT_EQ(P->getModule(), "Mo\ndule");
  // Reading turns the line-break escapes back, but the dash stays: the original bar is lost in
  // this form. The Base64 form below keeps it.
  EXPECT_EQ(P->getMessage(), "a-b\r\nc");
  EXPECT_EQ(P->getStackTrace(), "s1\ns2");
  EXPECT_EQ(P->getExceptionClassName(), "EZqError");
  EXPECT_EQ(sMachine, "WS1");

  // The assignment inside the call empties sMachine first, so WS1 must come from this parse and
  // not from the one before.
  auto B = F.parseMessageMachineBase64(F.formatMessageBase64(M), sMachine = "");
  ASSERT_TRUE(B);
  EXPECT_EQ(B->getModule(), "Mo\ndule");
  EXPECT_EQ(B->getMessage(), "a|b\r\nc");
  EXPECT_EQ(sMachine, "WS1");

  int64_t nId = -1;
  std::vector<uint8_t> Extra;
  auto X = F.parseMessageMachineExtra(F.formatMessageExtra(M, 42, zqStringToBytes("xtra")), sMachine, nId, Extra);
  ASSERT_TRUE(X);
  EXPECT_EQ(nId, 42);
  EXPECT_EQ(zqBytesToString(Extra), "xtra");
  EXPECT_EQ(F.parseMessage("a|b|c"), nullptr);
}

TEST_F(TLoggingTest, PlainFormatterLayoutAndFreeTextParse) {
  TZqLogFormaterPlain F;
  auto M = Msg(ZQLL_INFO, "m|x");
  // An empty module is left out altogether instead of giving an empty field, so the fields after
  // it move up by one place compared with the line below.
  EXPECT_EQ(F.formatMessage(M), "2024-03-01 14:05:09,007| i |App|m-x|1||||1");
  M.setModule("Mod");
  EXPECT_EQ(F.formatMessage(M), "2024-03-01 14:05:09,007| i |App|Mod|m-x|1||||1");

  auto P = F.parseMessage("2024-03-01 14:05:09,007 w  something");
  ASSERT_TRUE(P);
  // From free text only the date is kept; the time 14:05:09,007 is not in the result.
  EXPECT_DOUBLE_EQ(P->getTimestamp(), EncodeDate(2024, 3, 1) + 0.0);
  EXPECT_EQ(P->getLevel(), ZQLL_FATAL);  // no word equals a whole mark
  auto One = F.parseMessage("x w y");
  ASSERT_TRUE(One);
  // Text without a date still gives a message, with NaN as its stamp. NaN is unequal even to
  // itself, hence isnan.
  EXPECT_TRUE(std::isnan(One->getTimestamp()));
  auto Single = F.parseMessage("abc!E!def");  // one word: a mark anywhere in the text
  ASSERT_TRUE(Single);
  EXPECT_EQ(Single->getLevel(), ZQLL_FATAL);
  // Fatal is also the fallback for text without a mark, so it is this category that shows the mark
  // was found.
  EXPECT_EQ(Single->getCategory(), "!E!");
}

TEST(ZqLogDateTime, ReadsTheFixedForm) {
  auto FS = zqGetFormatSettings();
  TDateTime dt = 0;
  ASSERT_TRUE(zqTryStrToDateTime("2024.03.01 14:05:09.007", dt, FS));
  EXPECT_EQ(zqFormatDateTime(dt, FS), "2024.03.01 14:05:09.007");
  ASSERT_TRUE(zqTryStrToDateTime("2024.03.01", dt, FS));
  EXPECT_EQ(zqFormatDateTime(dt, FS), "2024.03.01");
  for (const char* p : {"", "2024.13.01", "01.03.2024 x", "2024.03.01 25:00:00"})
    EXPECT_FALSE(zqTryStrToDateTime(p, dt, FS)) << p;
}

// ---------------------------------------------------------------------------

TEST_F(TLoggingTest, LevelSetFilter) {
  TZqLoggerMessageFilterLevelSet F;
  auto Info = Msg(ZQLL_INFO, "x"), Warn = Msg(ZQLL_WARN, "x"), Fatal = Msg(ZQLL_FATAL, "x");
  EXPECT_TRUE(F.match(&Info));
  EXPECT_FALSE(F.match(nullptr));
  // Leaves warn, error and fatal in the set. unsetLevel then takes out fatal alone, and reset
  // brings all levels back.
  F.setLevelAndAbove(ZQLL_WARN);
  EXPECT_FALSE(F.match(&Info));
  EXPECT_TRUE(F.match(&Warn));
  EXPECT_TRUE(F.match(&Fatal));
  F.unsetLevel(ZQLL_FATAL);
  EXPECT_FALSE(F.match(&Fatal));
  F.reset();
  EXPECT_EQ(F.LevelSet(), ZQLL_ALL);
}

TEST_F(TLoggingTest, TextFiltersFoldAsciiCase) {
  struct TCase {
    std::unique_ptr<TZqLoggerMessageFilterByText> pFilter;
    std::string sText;
    bool bSync, bDbSync, bEmpty;
  };
  // TCase holds a unique_ptr and can only be moved. An initializer list would copy its elements,
  // so the cases are pushed one by one.
  std::vector<TCase> Cases;
  Cases.push_back({std::make_unique<TZqLoggerMessageFilterModuleStarting>(), "Sync", true, false, false});
  Cases.push_back({std::make_unique<TZqLoggerMessageFilterModuleContains>(), "Sync", true, true, false});
  Cases.push_back({std::make_unique<TZqLoggerMessageFilterModuleEquals>(), "syncthread", true, false, false});
  Cases.push_back({std::make_unique<TZqLoggerMessageFilterModuleEquals>(), "", false, false, true});
  // An empty text matches nothing with Contains, not even the empty module, whereas with Equals it
  // matches exactly the empty module.
  Cases.push_back({std::make_unique<TZqLoggerMessageFilterModuleContains>(), "", false, false, false});
  auto A = Msg(ZQLL_INFO, "m", "SYNCTHREAD"), B = Msg(ZQLL_INFO, "m", "DBSync"), C = Msg(ZQLL_INFO, "m", "");
  for (auto& c : Cases) {
    c.pFilter->setText(c.sText);
    EXPECT_EQ(c.pFilter->match(&A), c.bSync) << c.sText;
    EXPECT_EQ(c.pFilter->match(&B), c.bDbSync) << c.sText;
    EXPECT_EQ(c.pFilter->match(&C), c.bEmpty) << c.sText;
  }
  TZqLoggerMessageFilterMessageStarting Ms;
  Ms.setText("upd");
  auto U = Msg(ZQLL_INFO, "UPDATE x");
  EXPECT_TRUE(Ms.match(&U));
  TZqLoggerMessageFilterApplicationEquals Ap;
  Ap.setText("app");
  EXPECT_TRUE(Ap.match(&U));
}

TEST_F(TLoggingTest, MachineFilterNeedsItsEvent) {
  TZqLoggerMessageFilterMachineEquals F;
  F.setText("WS1");
  auto M = Msg(ZQLL_INFO, "x");
  // The machine is not taken from the message. Without an event to ask, match fails;
  // matchMachineIdent gets the name from its caller instead.
  EXPECT_FALSE(F.match(&M));
  EXPECT_TRUE(F.matchMachineIdent(&M, "ws1"));
  EXPECT_FALSE(F.matchMachineIdent(&M, ""));
  F.setOnMachineIdentRequired([](TZqLoggerMessageFilterMachine*, const TZqLoggerMessage*, std::string& s) { s = "WS1"; });
  EXPECT_TRUE(F.match(&M));
  TZqLoggerMessageFilterMachineContains G;
  G.setText("zz");
  G.assign(F);  // copies only the event
  EXPECT_EQ(G.getText(), "zz");
  EXPECT_FALSE(G.match(&M));
  G.setText("S");
  EXPECT_TRUE(G.match(&M));
}

TEST_F(TLoggingTest, FiltersSurviveTheirStreamForm) {
  TZqLoggerMessageFilterLevelSet L1, L2;
  L1.setLevelSet(ZqLevelBit(ZQLL_DEBUG) | ZqLevelBit(ZQLL_FATAL));
  std::stringstream S;
  L1.saveToStream(S);
  const std::string sBytes = S.str();
  // One opening byte, six levels and one closing byte. Each level takes its name plus three bytes:
  // a tag, the name's length and a flag. The flag is \x08 for trace, which is not in the set, and
  // \x09 for debug, which is.
  ASSERT_EQ(sBytes.size(), 1u + 6 * 3 + 10 + 10 + 9 + 9 + 10 + 10 + 1);
  EXPECT_EQ(sBytes.substr(0, 14), std::string("\x01\x07\x0a", 3) + "ZQLL_TRACE" + "\x08");
  EXPECT_EQ(sBytes.substr(14, 13), std::string("\x07\x0a", 2) + "ZQLL_DEBUG" + "\x09");
  EXPECT_EQ(sBytes.back(), '\0');
  L2.loadFromStream(S);
  EXPECT_EQ(L2.LevelSet(), L1.LevelSet());

  TZqLoggerMessageFilterModuleEquals T1, T2;
  T1.setText("Zoë");
  std::stringstream S2;
  T1.saveToStream(S2);
  T2.loadFromStream(S2);
  EXPECT_EQ(T2.getText(), "Zoë");

  // Any case of "FilterText" is accepted; another first text is refused.
  std::string sOk = std::string("\x06\x0A") + "FILTERTEXT" + "\x06\x03" + "abc";
  // sOk is joined from pieces because a hex escape swallows every hex digit after it: "\x03"
  // directly followed by "abc" would be read as a single escape.
  std::stringstream S3(sOk);
  T2.loadFromStream(S3);
  EXPECT_EQ(T2.getText(), "abc");
  std::string sBad = std::string("\x06\x04") + "Text" + "\x06\x03" + "xyz";
  std::stringstream S4(sBad);
  try {
    T2.loadFromStream(S4);
    FAIL();
  } catch (const EZqError& E) {
    EXPECT_STREQ(E.what(), "parse error: \"FilterText\" expected!");
  }
  // The refused load leaves the earlier text in place.
  EXPECT_EQ(T2.getText(), "abc");
  std::stringstream S5(std::string("\x01\x07", 2));
  EXPECT_THROW(L2.loadFromStream(S5), EZqError);
}

TEST_F(TLoggingTest, LoggerFiltersAreAnded) {
  TZqLogger Logger;
  TRecordingAppender Rec(&Logger);
  Logger.addAppender(&Rec);
  TZqLoggerMessageFilterModuleContains F1;
  F1.setText("sync");
  TZqLoggerMessageFilterMessageStarting F2;
  F2.setText("DB");
  Logger.addFilter(&F1);
  Logger.addFilter(&F2);
  // Only this message passes both filters: the next one fails on its text and the last one on its
  // module.
  Logger.info("DBSync", "DB up");
  Logger.info("DBSync", "other");
  Logger.info("Main", "DB up");
  ASSERT_EQ(Rec.Seen.size(), 1u);
  EXPECT_EQ(Rec.Seen[0].getMessage(), "DB up");
  Logger.clearFilters();
  Logger.clearAppenders();
}
