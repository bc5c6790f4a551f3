#include "exchange/sync/ZQSyncModule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include <sys/stat.h>

#include "exchange/sync/SyncControlsCore.h"
#include "syncendpoint/SyncProtocol.h"
#include "platform/base/ZqError.h"
#include "platform/os/ZqOsFiles.h"
#include "support/FakeDmShell.h"
#include "support/FakeSyncEndpoint.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

class TSyncThreadTestAccess {
 public:
  static void SetWrite(TSyncThread& T, bool b) { T.m_bWeHaveWriteAccess.store(b); }
  static void SetCheckInNeeded(TSyncThread& T, bool b) { T.m_bHasLocStampIncreased = b; }
  static void SetWeRequest(TSyncThread& T, bool b) { T.m_bWeRequestWriteAccess = b; }
  static void SetLoggingOut(TSyncThread& T, bool b) { T.m_bLoggingOutBeforeDestroy = b; }
  // For the one request that must time out; the others keep a generous limit.
  static void SetResponseTimeout(TSyncThread& T, long nMs) { T.m_HttpOptions.nResponseTimeout_ms = nMs; }
};
using TA = TSyncThreadTestAccess;

namespace {

constexpr int32_t kID = 77, kAGB = 12345678;

class TFakeTimer final : public ISyncGuiTimer {
 public:
  int Interval() const override { return nInterval; }
  bool HasHandler() const override { return static_cast<bool>(OnTick); }
  void SetHandler(std::function<void()> f) override { OnTick = std::move(f); }
  bool Enabled() const override { return bEnabled; }
  void SetEnabled(bool b) override { bEnabled = b; }
  void Tick() { OnTick(); }
  int nInterval = 1000;
  bool bEnabled = false;
  std::function<void()> OnTick;
};

struct TFinished {
  TSyncTask Task;
  bool bDBIsNew, bWrite;
  TTriStateAge Age;
  int32_t nRet;
  std::string sMsg;
};

TZqAesCodecSettings QuickCodec() {
  TZqAesCodecSettings S;
  S.nKdfIterations = 1000;
  return S;
}

// Writes a new administration database with the test identity.
void MakeAdministration(const std::string& sFile) {
  TDM Dm;
  Dm.CreateNewDatabaseFile(sFile, DefaultDbSecrets());
  Dm.OpenDatabase(sFile, DefaultDbSecrets());
  Dm.DbExecSQL(FormatUS("UPDATE SETTINGS SET FDB_ID = %d, FAANBIEDER = %d", kID, kAGB));
  Dm.DbExecSQL("CREATE TABLE NOTES (FTEXT TEXT)");
}

// One workstation: its own data directory, data module, codec, sync thread and timer. On a
// directory that holds its database already it is that workstation started again.
struct TWorkstation {
  TWorkstation(const fs::path& Dir, const std::string& sUrl, const std::string& sLoc,
               const std::optional<std::string>& CopyFrom = std::nullopt, TSyncHttpOptions Http = LocalHttp())
      : m_Dir(Dir), Codec(QuickCodec()) {
    fs::create_directories(Dir / "log");
    sDbFile = (Dir / DB_FILE_NAME).string();
    if (fs::exists(sDbFile))
      ;  // a start again, after the program stopped
    else if (CopyFrom)
      fs::copy_file(*CopyFrom, sDbFile);
    else
      MakeAdministration(sDbFile);
    Dm.OpenDatabase(sDbFile, DefaultDbSecrets());
    Db = std::make_unique<TDMSyncDatabase>(Dm, DefaultDbSecrets());
    Sync = std::make_unique<TSyncThread>(Db.get(), &Codec, sUrl, sLoc, (Dir / "log").string(), "DBSync", Http);
    Dm.SetWriteGuard(Sync.get());
  }
  ~TWorkstation() {
    Dm.SetWriteGuard(nullptr);
    Sync.reset();
  }
  static TSyncHttpOptions LocalHttp() {
    TSyncHttpOptions O;
    O.bAllowPlainHttp = true;
    O.nConnectTimeout_ms = O.nResponseTimeout_ms = std::chrono::milliseconds(kHangGuard).count();
    return O;
  }
  void Enable(int32_t nLocStamp) {
    Sync->InitBackground(true, nLocStamp);
    Sync->InitGUI(
        &Timer,
        [this](TSyncTask T, TTasksStartEventType S) {
          Started.push_back({T, S});
          if (pControls) pControls->OnDBSyncTaskStarted(T, S);
        },
        [this](TSyncTask T, bool bNew, bool bWr, TTriStateAge Age, int32_t nRet, const std::string& s) {
          Finished.push_back({T, bNew, bWr, Age, nRet, s});
          if (pControls) pControls->OnDBSyncTaskFinished(T, bNew, bWr, Age, nRet, s);
        },
        [this] {
          ++nFirstWrites;
          if (pControls) pControls->OnDBSyncFirstWrite();
        });
  }
  // Runs the queue until it is empty: a tick triggers, the worker's part runs
  // here on the test thread, the next tick takes the results back.
  void RunQueue() {
    for (int n = 0; n < 40 && Sync->TaskCount() > 0; ++n) {
      Timer.Tick();
      Sync->RunPendingCommand();
    }
    ASSERT_EQ(0, Sync->TaskCount());
  }
  void Run(TSyncTask Task) {
    Sync->AddTask(Task);
    RunQueue();
  }
  int32_t Stamp() { return Dm.DbGetInt("SELECT FSTAMP FROM SETTINGS"); }
  std::string Notes() {
    std::string s;
    TSqlStatement Q(Dm.dbLocal, "SELECT FTEXT FROM NOTES ORDER BY ROWID");
    while (Q.Step()) s += (s.empty() ? "" : ",") + Q.ColumnText(0);
    return s;
  }
  void Write(const std::string& sText) { Dm.DbExecSQL("INSERT INTO NOTES (FTEXT) VALUES (:P1)", {sText}); }
  const TFinished& Last() const { return Finished.back(); }

  fs::path m_Dir;
  std::string sDbFile;
  TDM Dm;
  std::unique_ptr<TDMSyncDatabase> Db;
  TZqAesCodec Codec;
  std::unique_ptr<TSyncThread> Sync;
  TFakeTimer Timer;
  std::vector<std::pair<TSyncTask, TTasksStartEventType>> Started;
  std::vector<TFinished> Finished;
  int nFirstWrites = 0;
  TSyncControls* pControls = nullptr;  // the window's buttons, when a test looks at them
};

bool SentWith(const TFakeSyncEndpoint& Ep, const std::string& sFn, const std::string& sPart) {
  for (const std::string& s : Ep.Requests())
    if (s.rfind("Fn=" + sFn + "|", 0) == 0 && s.find(sPart) != std::string::npos) return true;
  return false;
}

class SyncTest : public TTvlTest {
 protected:
  TFakeSyncEndpoint Ep;
  fs::path Dir(const std::string& s) { return m_TempDir.Path() / s; }
  // A's database checked in once: the endpoint then holds it at stamp 1 and A the right.
  std::unique_ptr<TWorkstation> FirstWriter() {
    auto A = std::make_unique<TWorkstation>(Dir("A"), Ep.Url(), "111111111");
    A->Enable(0);
    A->Run(stCheckoutForReadingOrWriting);
    return A;
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// The tick's decision table with an empty queue

TEST_F(SyncTest, TickDecisionTableWithInjectedCounters) {
  struct TCase {
    int nIdleTask, nIdleWrite;
    bool bWrite, bCheckInNeeded, bWeRequest;
    std::optional<TSyncTask> Expected;
  };
  // The tick adds one to both counters before it decides; delay is 60.
  const TCase aCases[] = {
      {60, 60, true, true, false, stCheckInAndContinue},   // both idle past the delay, changes pending
      {60, 59, true, true, false, stPollSvr},              // written recently: poll, keep the right
      {60, 60, true, false, false, stPollSvr},             // nothing pending
      {60, 0, false, false, false, stCheckoutForReadingOrWriting},  // reader, once per delay
      {10, 0, true, false, false, stPollSvr},              // writer without changes polls every tick
      {10, 0, true, true, false, std::nullopt},            // writer with changes waits
      {10, 0, false, false, true, stCheckoutForReadingOrWriting},  // reader asking for the right
      {10, 0, false, false, false, std::nullopt},
  };
  TWorkstation W(Dir("W"), Ep.Url(), "1");
  W.Enable(5);
  for (const TCase& C : aCases) {
    W.Sync->ClearUnstartedTasks();
    W.Sync->m_nSyncDelay_s = 60;
    W.Sync->m_nIdleTimeSince_LastTaskFinished = C.nIdleTask;
    W.Sync->m_nIdleTimeSince_LastDBWrite = C.nIdleWrite;
    TA::SetWrite(*W.Sync, C.bWrite);
    TA::SetCheckInNeeded(*W.Sync, C.bCheckInNeeded);
    TA::SetWeRequest(*W.Sync, C.bWeRequest);
    W.Timer.Tick();
    const std::string sCase = "idle " + std::to_string(C.nIdleTask) + "/" + std::to_string(C.nIdleWrite);
    if (C.Expected) {
      EXPECT_EQ(1, W.Sync->TaskCount()) << sCase;
      EXPECT_TRUE(W.Sync->IsTaskPresent(*C.Expected)) << sCase;
    } else {
      EXPECT_EQ(0, W.Sync->TaskCount()) << sCase;
    }
    EXPECT_TRUE(W.Timer.Enabled());
    EXPECT_TRUE(Ep.Requests().empty());  // queuing sends nothing
  }
  // Delay 0 and the program's end queue nothing by themselves.
  W.Sync->ClearUnstartedTasks();
  W.Sync->m_nSyncDelay_s = 0;
  W.Sync->m_nIdleTimeSince_LastTaskFinished = 1000;
  W.Timer.Tick();
  EXPECT_EQ(0, W.Sync->TaskCount());
  W.Sync->m_nSyncDelay_s = 60;
  TA::SetLoggingOut(*W.Sync, true);
  W.Timer.Tick();
  EXPECT_EQ(0, W.Sync->TaskCount());
}

TEST_F(SyncTest, QueueLinesDuplicatesDropsAndClearing) {
  TWorkstation W(Dir("W"), Ep.Url(), "1");
  W.Enable(5);
  TA::SetWrite(*W.Sync, true);
  W.Sync->AddTask(stPollSvr);
  W.Sync->AddTask(stPollSvr);
  EXPECT_EQ(1, W.Sync->TaskCount());
  ASSERT_EQ(1u, W.Started.size());
  EXPECT_EQ(tstAddAsFirstTask, W.Started[0].second);
  W.Sync->AddTask(stCheckInAndContinue);
  EXPECT_EQ(tstAddAsPendingTask, W.Started.back().second);

  W.Timer.Tick();  // the poll is handed to the worker
  EXPECT_TRUE(W.Sync->IsBusy());
  W.Timer.Tick();  // busy: nothing happens
  W.Sync->ClearUnstartedTasks();
  EXPECT_EQ(1, W.Sync->TaskCount());
  EXPECT_TRUE(W.Sync->IsTaskPresent(stPollSvr));
  W.Sync->RunPendingCommand();
  W.Timer.Tick();
  EXPECT_EQ(0, W.Sync->TaskCount());
  EXPECT_EQ(stPollSvr, W.Last().Task);

  // A check-in queued on a workstation that lost the right goes without events.
  TA::SetWrite(*W.Sync, false);
  W.Sync->AddTask(stCheckInAndContinue);
  const size_t nStarted = W.Started.size(), nFinished = W.Finished.size();
  W.Timer.Tick();
  EXPECT_EQ(0, W.Sync->TaskCount());
  EXPECT_EQ(nStarted, W.Started.size());
  EXPECT_EQ(nFinished, W.Finished.size());

  bool bStarted = false;
  EXPECT_EQ(stCheckInAndLogOut, TSyncThread::StrToTask("<CheckInAndLogOut><IsStarted>", bStarted));
  EXPECT_TRUE(bStarted);
  EXPECT_THROW(TSyncThread::StrToTask("<Unknown>", bStarted), EZqError);
}

TEST_F(SyncTest, SyncOffAnswersAsLocalDatabase) {
  TWorkstation W(Dir("W"), Ep.Url(), "1");
  W.Sync->InitBackground(false, 0);
  W.Sync->InitGUI(&W.Timer, nullptr, nullptr, nullptr);
  EXPECT_FALSE(W.Timer.HasHandler());
  EXPECT_TRUE(W.Sync->WeHaveWriteAccess());
  EXPECT_FALSE(W.Sync->IsReadOnly());
  EXPECT_EQ(ageSame, W.Sync->LocalAge(ageOld));
  W.Sync->AddTask(stPollSvr);
  EXPECT_EQ(0, W.Sync->TaskCount());
  W.Write("vrij");  // the guard lets it pass and stamps nothing
  EXPECT_EQ(0, W.Stamp());
  W.Sync->WaitLogOut();
  EXPECT_TRUE(Ep.Requests().empty());
}

// ---------------------------------------------------------------------------
// The write guard

TEST_F(SyncTest, WriteGuardRefusesReadOnlyAndStampsOncePerBlock) {
  auto A = FirstWriter();  // stamp 1 checked in, A holds the right
  ASSERT_EQ(1, A->Stamp());
  ASSERT_FALSE(A->Sync->IsCheckInNeeded());
  const int nFirst = A->nFirstWrites;

  A->Write("een");
  A->Write("twee");
  EXPECT_EQ(2, A->Stamp());
  EXPECT_EQ(nFirst + 1, A->nFirstWrites);
  EXPECT_TRUE(A->Sync->IsCheckInNeeded());
  EXPECT_EQ(ageNew, A->Sync->LocalAge(ageSame));

  A->Run(stCheckInAndContinue);
  EXPECT_EQ(0, A->Last().nRet);
  EXPECT_FALSE(A->Sync->IsCheckInNeeded());
  EXPECT_EQ(2, Ep.StoredStamp(kID, kAGB));
  A->Write("drie");
  EXPECT_EQ(3, A->Stamp());

  TA::SetWrite(*A->Sync, false);
  try {
    A->Write("geweigerd");
    FAIL() << "write passed without the right";
  } catch (const EZqError& E) {
    EXPECT_EQ(HC_INFORMATION, E.HelpContext());
    EXPECT_STREQ(DB_READ_ONLY_MSG, E.what());
  }
  EXPECT_EQ("een,twee,drie", A->Notes());
  EXPECT_EQ(3, A->Stamp());
}

// ---------------------------------------------------------------------------
// Check-out, check-in and poll against the endpoint

TEST_F(SyncTest, FirstCheckOutMakesTheLocalDatabaseTheSharedOne) {
  TWorkstation A(Dir("A"), Ep.Url(), "111111111");
  A.Enable(0);
  A.Sync->AddTask(stCheckoutForReadingOrWriting);
  A.Timer.Tick();
  A.Sync->RunPendingCommand();
  A.Timer.Tick();  // finalize: stamp 1 and the check-in queued
  EXPECT_EQ(1, A.Stamp());
  EXPECT_TRUE(A.Sync->IsTaskPresent(stCheckInAndContinue));
  EXPECT_TRUE(SentWith(Ep, "FileAck", "WrReq=1"));
  EXPECT_TRUE(SentWith(Ep, "FileAck", "LocCode=111111111"));
  A.RunQueue();
  EXPECT_EQ(1, Ep.StoredStamp(kID, kAGB));
  EXPECT_EQ("111111111", Ep.Holder(kID, kAGB));
  EXPECT_TRUE(A.Sync->WeHaveWriteAccess());
  EXPECT_FALSE(Ep.StoredFile(kID, kAGB).empty());
  EXPECT_EQ(ageSame, A.Sync->LocalAge(ageOld));
}

TEST_F(SyncTest, TextAnswerToFileGetStillAcknowledgesAndReportsTheAck) {
  TWorkstation A(Dir("A"), Ep.Url(), "1");
  A.Enable(0);
  A.Sync->m_WritePref = writeNever;
  Ep.SetFault("FileGet", TSyncFault::Refuse);
  A.Run(stCheckoutForReadingOrWriting);
  EXPECT_TRUE(SentWith(Ep, "FileAck", "WrReq=0"));
  EXPECT_EQ(0, A.Last().nRet);
  EXPECT_EQ("OK", A.Last().sMsg);
  EXPECT_FALSE(A.Last().bDBIsNew);
}

TEST_F(SyncTest, AnswersWithoutRetKeepWhatTheTriggerSet) {
  auto A = FirstWriter();
  A->Write("x");
  Ep.SetFault("FilePost", TSyncFault::NoRetTag);
  A->Run(stCheckInAndContinue);
  EXPECT_EQ(3, A->Last().nRet);
  EXPECT_TRUE(A->Sync->WeHaveWriteAccess());
  EXPECT_TRUE(A->Sync->IsCheckInNeeded());

  Ep.SetFault("FilePost", TSyncFault::None);
  TA::SetWrite(*A->Sync, false);
  Ep.SetFault("FileAck", TSyncFault::NoRetTag);
  A->Sync->ClearUnstartedTasks();
  TA::SetCheckInNeeded(*A->Sync, false);
  A->Run(stCheckOutForReading);
  EXPECT_EQ(3, A->Last().nRet);
  EXPECT_FALSE(A->Sync->WeHaveWriteAccess());
}

// The working copy names the copy it was taken from only from that copy's stamp on: one
// below it was put in place some other way (a restore) and is not the endpoint's copy.
TEST_F(SyncTest, TheCopyNamesItsBaseOnlyFromTheBasesStampOn) {
  auto A = FirstWriter();
  A->Run(stCheckInAndLogOut);
  std::string sBase;
  int nBaseStamp = -1;
  for (const auto& E : fs::directory_iterator(A->m_Dir))
    if (E.path().extension() == ".base") std::ifstream(E.path()) >> sBase >> nBaseStamp;
  ASSERT_EQ(32u, sBase.size());
  ASSERT_EQ(nBaseStamp, A->Stamp());
  Ep.ClearRequests();
  A->Run(stCheckoutForReadingOrWriting);
  EXPECT_TRUE(SentWith(Ep, "FileGet", "Base=" + sBase + "&"));
  if (A->Sync->WeHaveWriteAccess()) A->Run(stCheckInAndLogOut);
  // A restore by hand, beside the program's own writes.
  A->Dm.SetWriteGuard(nullptr);
  A->Dm.DbExecSQL("UPDATE SETTINGS SET FSTAMP = :P1", {std::to_string(nBaseStamp - 1)});
  A->Dm.SetWriteGuard(A->Sync.get());
  Ep.ClearRequests();
  A->Run(stCheckoutForReadingOrWriting);
  EXPECT_TRUE(SentWith(Ep, "FileGet", "Base=&"));
}

TEST_F(SyncTest, RefusedAndFailedDownloadsLeaveTheWorkingDatabase) {
  auto A = FirstWriter();
  const std::string sGood = Ep.StoredFile(kID, kAGB);
  A->Write("lokaal");
  A->Run(stCheckInAndContinue);  // A and the endpoint at stamp 2
  TA::SetWrite(*A->Sync, false);

  // Another administration's copy, encrypted with the same password.
  const std::string sOther = (Dir("other") / DB_FILE_NAME).string();
  fs::create_directories(Dir("other"));
  MakeAdministration(sOther);
  A->Codec.SetPassword(ZqMakeCodecPassword(A->Dm.DbGetStr("SELECT FAES FROM SETTINGS"), A->Codec.Settings()));
  A->Codec.EncryptFile(sOther, sOther + ".enc");
  A->Codec.ClearPassword();
  struct TCase {
    std::string sName, sFile;
    int32_t nStamp;
    TSyncFault Fault;
    std::string sMsgStart;
  };
  const TCase aCases[] = {
      {"other administration", ReadTextFile(sOther + ".enc"), 9, TSyncFault::None,
       "Opgehaald DB heeft ongeldige inhoud"},
      {"older copy", sGood, 1, TSyncFault::OlderFile, "Opgehaalde DB is TOCH ouder dan huidige!"},
      {"truncated", sGood, 9, TSyncFault::TruncatedBody, "Opgehaalde DB is onvolledig ontvangen"},
      {"dropped", sGood, 9, TSyncFault::DropConnection, "Verbinding met "},
      {"not a database", std::string(4096 + 16, 'x'), 9, TSyncFault::None, "AES: "},
  };
  for (const TCase& C : aCases) {
    Ep.PutFile(kID, kAGB, C.sFile, C.nStamp);
    Ep.SetFault("FileGet", C.Fault);
    A->Run(stCheckOutForReading);
    EXPECT_EQ(9, A->Last().nRet) << C.sName;
    EXPECT_EQ(0u, A->Last().sMsg.rfind(C.sMsgStart, 0)) << C.sName << ": " << A->Last().sMsg;
    EXPECT_FALSE(A->Last().bDBIsNew) << C.sName;
    EXPECT_FALSE(A->Sync->WeHaveWriteAccess()) << C.sName;
    EXPECT_EQ("lokaal", A->Notes()) << C.sName;
    EXPECT_EQ(2, A->Stamp()) << C.sName;
  }
  EXPECT_NE(std::string::npos, A->Finished[A->Finished.size() - 4].sMsg.find("(LocStamp=2, WebStamp=1)"));
}

TEST_F(SyncTest, SameStampCopyIsNotSwappedIn) {
  auto A = FirstWriter();
  TA::SetWrite(*A->Sync, false);
  Ep.SetFault("FileGet", TSyncFault::OlderFile);  // sends the stored copy although it is not newer
  const auto OldTime = fs::last_write_time(A->sDbFile);
  A->Run(stCheckOutForReading);
  EXPECT_EQ(0, A->Last().nRet);
  EXPECT_FALSE(A->Last().bDBIsNew);
  EXPECT_EQ(OldTime, fs::last_write_time(A->sDbFile));
  EXPECT_FALSE(fs::exists(A->m_Dir / "Tovenlark.old"));
}

TEST_F(SyncTest, NoAnswerWithinTheResponseTimeoutFailsTheCommandAndKeepsTheRight) {
  TWorkstation A(Dir("A"), Ep.Url(), "1");
  A.Enable(0);
  A.Run(stCheckoutForReadingOrWriting);
  A.RunQueue();
  ASSERT_TRUE(A.Sync->WeHaveWriteAccess());
  TA::SetResponseTimeout(*A.Sync, 200);
  Ep.SetFault("FileChk", TSyncFault::NoAnswer);
  A.Run(stPollSvr);
  EXPECT_EQ(9, A.Last().nRet);
  EXPECT_EQ(0u, A.Last().sMsg.rfind("Time-out: geen (volledig) antwoord van ", 0)) << A.Last().sMsg;
  EXPECT_TRUE(A.Sync->WeHaveWriteAccess());
}

// ---------------------------------------------------------------------------
// Mended faults

TEST_F(SyncTest, WriteDuringCheckInUploadStaysPending) {
  auto A = FirstWriter();
  A->Write("voor");
  ASSERT_EQ(2, A->Stamp());
  A->Sync->AddTask(stCheckInAndContinue);
  A->Timer.Tick();  // encrypted and handed to the worker
  ASSERT_TRUE(A->Sync->IsBusy());
  A->Write("tijdens");  // not in the uploaded copy
  A->Sync->RunPendingCommand();
  A->Timer.Tick();
  EXPECT_EQ(0, A->Last().nRet);
  EXPECT_EQ(2, Ep.StoredStamp(kID, kAGB));
  EXPECT_TRUE(A->Sync->IsCheckInNeeded());
  EXPECT_EQ(3, A->Stamp());  // a new block: the next copy is newer than the endpoint's
  A->Run(stCheckInAndContinue);
  EXPECT_EQ(3, Ep.StoredStamp(kID, kAGB));
  EXPECT_FALSE(A->Sync->IsCheckInNeeded());
}

// A's program dies at some moment of a check-in during which it wrote; started again it uploads
// that write, and B, taking over, has every change once. Killed between the stored upload and
// the tick that would take its result in, A's copy had the stamp of the upload, read as in
// step with the endpoint and was never uploaded again.
TEST_F(SyncTest, AWriteDuringACheckInSurvivesAKillAtAnyMoment) {
  enum TKillAt { kaBeforeTheUpload, kaAfterTheStoredUpload, kaAfterTheTick };
  fs::create_directories(Dir("seed"));
  const std::string sSeed = (Dir("seed") / DB_FILE_NAME).string();
  MakeAdministration(sSeed);
  for (const TKillAt At : {kaBeforeTheUpload, kaAfterTheStoredUpload, kaAfterTheTick}) {
    SCOPED_TRACE(At);
    TFakeSyncEndpoint E;
    const fs::path DirA = Dir("A" + std::to_string(At)), DirB = Dir("B" + std::to_string(At));
    ASSERT_TRUE(RunInChildUntilKilled([&] {
      TWorkstation A(DirA, E.Url(), "111111111", sSeed);
      A.Enable(0);
      A.Run(stCheckoutForReadingOrWriting);  // the endpoint holds stamp 1, A the right
      A.Write("voor");
      A.Sync->AddTask(stCheckInAndContinue);
      A.Timer.Tick();  // the copy with "voor" is encrypted for the upload
      A.Write("tijdens");
      if (At == kaBeforeTheUpload) KillThisProcess();
      A.Sync->RunPendingCommand();
      if (At == kaAfterTheStoredUpload) KillThisProcess();
      A.Timer.Tick();
      KillThisProcess();
    }));
    EXPECT_EQ(E.StoredStamp(kID, kAGB), At == kaBeforeTheUpload ? 1 : 2);

    // A starts again: its copy is newer than the endpoint's, and it checks in.
    TWorkstation A(DirA, E.Url(), "111111111");
    A.Enable(A.Stamp());
    A.Run(stCheckoutForReadingOrWriting);
    ASSERT_TRUE(A.Sync->WeHaveWriteAccess());
    EXPECT_TRUE(A.Sync->IsCheckInNeeded());
    EXPECT_EQ(ageNew, A.Sync->LocalAge(ageSame));
    // The right given up as the window does: checked in when changes wait, else a poll.
    A.Sync->m_WritePref = writeNever;
    A.Run(A.Sync->IsCheckInNeeded() ? stCheckInAndContinue : stPollSvr);
    EXPECT_EQ("", E.Holder(kID, kAGB));

    TWorkstation B(DirB, E.Url(), "222222222", sSeed);
    B.Enable(0);
    B.Run(stCheckoutForReadingOrWriting);
    ASSERT_TRUE(B.Sync->WeHaveWriteAccess());
    EXPECT_EQ("voor,tijdens", B.Notes());
    B.Write("van B");
    B.Run(stCheckInAndContinue);
    A.Run(stCheckOutForReading);
    EXPECT_EQ("voor,tijdens,van B", A.Notes());
    EXPECT_EQ("voor,tijdens,van B", B.Notes());
  }
}

TEST_F(SyncTest, RightIsKeptWhileACheckInIsNeeded) {
  auto A = FirstWriter();
  A->Sync->m_WritePref = writeWhenNeeded;
  A->Write("open");
  A->Run(stPollSvr);  // pending changes: the poll asks to keep the right
  EXPECT_TRUE(SentWith(Ep, "FileChk", "WrReq=1"));
  EXPECT_TRUE(A->Sync->WeHaveWriteAccess());
  EXPECT_EQ("111111111", Ep.Holder(kID, kAGB));

  // A check-in that gives the right up refuses writes while it is in flight.
  A->Sync->m_WritePref = writeNever;
  A->Sync->AddTask(stCheckInAndContinue);
  A->Timer.Tick();
  ASSERT_TRUE(A->Sync->IsBusy());
  try {
    A->Write("te laat");
    FAIL() << "write passed during a releasing check-in";
  } catch (const EZqError& E) {
    EXPECT_EQ(HC_INFORMATION, E.HelpContext());
  }
  A->Sync->RunPendingCommand();
  A->Timer.Tick();
  EXPECT_TRUE(SentWith(Ep, "FilePost", "LogOut=1"));
  EXPECT_FALSE(A->Sync->IsCheckInNeeded());
  EXPECT_EQ("", Ep.Holder(kID, kAGB));
  EXPECT_EQ("open", A->Notes());
}

TEST_F(SyncTest, FailedSwapKeepsTheOldDatabaseWorking) {
  fs::create_directories(Dir("seed"));
  const std::string sSeed = (Dir("seed") / DB_FILE_NAME).string();
  MakeAdministration(sSeed);
  TWorkstation A(Dir("A"), Ep.Url(), "1", sSeed);
  A.Enable(0);
  A.Run(stCheckoutForReadingOrWriting);
  A.Write("nieuw");
  A.Sync->m_WritePref = writeNever;  // the check-in gives the right up
  A.Run(stCheckInAndContinue);
  ASSERT_EQ(2, Ep.StoredStamp(kID, kAGB));
  ASSERT_EQ("", Ep.Holder(kID, kAGB));

  TWorkstation B(Dir("B"), Ep.Url(), "2", sSeed);
  B.Enable(0);
  fs::create_directories(B.m_Dir / "Tovenlark.old" / "in de weg");  // the copy of the old database cannot be made
  B.Run(stCheckoutForReadingOrWriting);
  EXPECT_EQ(9, B.Last().nRet);
  EXPECT_FALSE(B.Last().bDBIsNew);
  EXPECT_EQ("2", Ep.Holder(kID, kAGB));
  EXPECT_FALSE(B.Sync->WeHaveWriteAccess());  // granted by the endpoint, but not on the old copy
  EXPECT_THROW(B.Write("op de oude kopie"), EZqError);
  EXPECT_EQ(0, B.Sync->LocStamp());
  EXPECT_EQ(0, B.Stamp());  // the old database is open and works
  EXPECT_EQ("", B.Notes());

  fs::remove_all(B.m_Dir / "Tovenlark.old");
  B.Run(stCheckOutForReading);
  EXPECT_EQ(0, B.Last().nRet);
  EXPECT_TRUE(B.Last().bDBIsNew);
  EXPECT_EQ("nieuw", B.Notes());
}

// ---------------------------------------------------------------------------
// Two workstations against one endpoint

TEST_F(SyncTest, TwoWorkstationsShareOneAdministration) {
  fs::create_directories(Dir("seed"));
  const std::string sSeed = (Dir("seed") / DB_FILE_NAME).string();
  MakeAdministration(sSeed);
  TWorkstation A(Dir("A"), Ep.Url(), "111111111", sSeed);
  TWorkstation B(Dir("B"), Ep.Url(), "222222222", sSeed);

  // A checks out with the write right, writes and checks in.
  A.Enable(0);
  A.Run(stCheckoutForReadingOrWriting);
  ASSERT_TRUE(A.Sync->WeHaveWriteAccess());
  A.Write("van A");
  A.Run(stCheckInAndContinue);
  EXPECT_EQ(0, A.Last().nRet);
  EXPECT_EQ(2, Ep.StoredStamp(kID, kAGB));

  // B receives the newer copy, reads A's change, and asks for the right.
  B.Enable(0);
  B.Sync->m_WritePref = writeAlways;
  B.Run(stCheckoutForReadingOrWriting);
  EXPECT_TRUE(B.Last().bDBIsNew);
  EXPECT_FALSE(B.Last().bWrite);
  EXPECT_EQ("van A", B.Notes());
  EXPECT_EQ(2, B.Stamp());
  EXPECT_TRUE(fs::exists(B.m_Dir / "Tovenlark.old"));

  // A write on B without the right is refused.
  EXPECT_THROW(B.Write("van B zonder recht"), EZqError);
  EXPECT_EQ("van A", B.Notes());

  // A, idle, hears of the request and gives the right up; B takes it.
  A.Sync->m_nSyncDelay_s = 5;
  A.Sync->m_nIdleTimeSince_LastDBWrite = 10;
  A.Run(stPollSvr);
  EXPECT_TRUE(A.Sync->OthersRequestWriteAccess());
  EXPECT_EQ(writeWhenNeeded, A.Sync->m_WritePref);
  Ep.ClearRequests();
  A.Run(stPollSvr);
  EXPECT_TRUE(SentWith(Ep, "FileChk", "WrReq=0"));
  EXPECT_FALSE(A.Sync->WeHaveWriteAccess());
  EXPECT_EQ("", Ep.Holder(kID, kAGB));
  EXPECT_THROW(A.Write("van A zonder recht"), EZqError);

  B.Timer.Tick();  // B's last command asked for the right: it checks out again at once
  B.RunQueue();
  EXPECT_TRUE(B.Sync->WeHaveWriteAccess());
  EXPECT_EQ("222222222", Ep.Holder(kID, kAGB));
  B.Write("van B");
  B.Run(stCheckInAndContinue);
  EXPECT_EQ(3, Ep.StoredStamp(kID, kAGB));

  // A reads B's change.
  A.Run(stCheckOutForReading);
  EXPECT_TRUE(A.Last().bDBIsNew);
  EXPECT_EQ("van A,van B", A.Notes());
}

// ---------------------------------------------------------------------------
// The worker thread and the log-out at the end

TEST_F(SyncTest, WaitLogOutChecksInWithLogOutOnTheWorker) {
  auto A = FirstWriter();
  A->Write("laatste");
  A->Sync->Start();
  A->Sync->WaitLogOut();  // runs the tick itself until the queue is empty
  EXPECT_TRUE(SentWith(Ep, "FilePost", "LogOut=1"));
  EXPECT_EQ(2, Ep.StoredStamp(kID, kAGB));
  EXPECT_EQ("", Ep.Holder(kID, kAGB));
  A->Sync->Terminate();
  A->Sync->WaitFor();
  EXPECT_FALSE(fs::is_empty(A->m_Dir / "log"));
}

TEST_F(SyncTest, WaitLogOutOfAReaderWithoutChangesReturnsAtOnce) {
  TWorkstation W(Dir("W"), Ep.Url(), "1");
  W.Enable(3);
  W.Sync->WaitLogOut();
  EXPECT_TRUE(Ep.Requests().empty());
}

TEST_F(SyncTest, FailingCheckInTriggerReopensTheDatabaseAndTheQueueGoesOn) {
  auto A = FirstWriter();
  A->Write("blijft");
  fs::remove(A->m_Dir / ("Tovenlark_" + std::to_string(kAGB) + ".snd"));
  fs::create_directories(A->m_Dir / ("Tovenlark_" + std::to_string(kAGB) + ".snd") / "in de weg");
  A->Sync->AddTask(stCheckInAndContinue);
  EXPECT_THROW(A->Timer.Tick(), EZqError);
  EXPECT_TRUE(A->Timer.Enabled());
  EXPECT_FALSE(A->Sync->IsBusy());
  A->Write("daarna");  // the connection is open again
  A->Timer.Tick();      // the started line is taken back
  EXPECT_EQ(0, A->Sync->TaskCount());
  EXPECT_EQ(1, A->Last().nRet);
  EXPECT_EQ("", A->Last().sMsg);
  EXPECT_TRUE(A->Sync->IsCheckInNeeded());
  EXPECT_EQ("blijft,daarna", A->Notes());
}

TEST_F(SyncTest, EndpointMustBeHttpsUnlessAllowedForALocalPeer) {
  TWorkstation A(Dir("A"), Ep.Url(), "1", std::nullopt, TSyncHttpOptions{});
  A.Enable(0);
  A.Run(stCheckoutForReadingOrWriting);
  EXPECT_EQ(9, A.Last().nRet);
  EXPECT_FALSE(A.Sync->WeHaveWriteAccess());
  EXPECT_TRUE(Ep.Requests().empty());
}

TEST_F(SyncTest, GuiTimerMustBeFreeAndRunAtOneSecond) {
  TWorkstation W(Dir("W"), Ep.Url(), "1");
  W.Sync->InitBackground(true, 1);
  TFakeTimer Slow;
  Slow.nInterval = 500;
  EXPECT_THROW(W.Sync->InitGUI(&Slow, nullptr, nullptr, nullptr), EZqError);
  TFakeTimer Taken;
  Taken.OnTick = [] {};
  EXPECT_THROW(W.Sync->InitGUI(&Taken, nullptr, nullptr, nullptr), EZqError);
  TFakeTimer Good;
  W.Sync->InitGUI(&Good, nullptr, nullptr, nullptr);
  EXPECT_TRUE(Good.Enabled());
  EXPECT_TRUE(Good.HasHandler());
}

// ---------------------------------------------------------------------------
// Bounded transfers

TEST_F(SyncTest, TricklingTextAnswerEndsAtTheAnswerTimeout) {
  TWorkstation A(Dir("A"), Ep.Url(), "1");
  A.Enable(0);
  A.Run(stCheckoutForReadingOrWriting);
  A.RunQueue();
  ASSERT_TRUE(A.Sync->WeHaveWriteAccess());
  TA::SetResponseTimeout(*A.Sync, 1000);  // the limit under test; every byte comes well within it
  Ep.SetFault("FileChk", TSyncFault::Trickle, 100);  // never the whole answer
  A.Run(stPollSvr);
  EXPECT_EQ(9, A.Last().nRet) << A.Last().sMsg;
  EXPECT_EQ(0u, A.Last().sMsg.rfind("Time-out: geen (volledig) antwoord van ", 0)) << A.Last().sMsg;
  EXPECT_TRUE(A.Sync->WeHaveWriteAccess());
}

// A slow endpoint never holds the program's end: a running check-out stops at
// log-out, and any transfer stops when the thread is ended.
TEST_F(SyncTest, CloseDuringASlowDownloadEndsAtOnce) {
  struct TCase {
    const char* pName;
    TSyncFault Fault;
    bool bDestroy;
  };
  const TCase aCases[] = {{"trickle, log-out", TSyncFault::Trickle, false},
                          {"stall, log-out", TSyncFault::Stall, false},
                          {"trickle, thread ended", TSyncFault::Trickle, true}};
  TSyncHttpOptions O = TWorkstation::LocalHttp();
  O.nResponseTimeout_ms = 2 * std::chrono::milliseconds(kHangGuard).count();  // neither limit of the transfer may end it
  int n = 0;
  for (const TCase& C : aCases) {
    SCOPED_TRACE(C.pName);
    TFakeSyncEndpoint E;
    TWorkstation A(Dir("A" + std::to_string(++n)), E.Url(), "1", std::nullopt, O);
    A.Enable(0);
    A.Run(stCheckoutForReadingOrWriting);
    A.RunQueue();
    ASSERT_EQ(1, E.StoredStamp(kID, kAGB));
    TA::SetWrite(*A.Sync, false);
    E.PutFile(kID, kAGB, E.StoredFile(kID, kAGB), 5);
    E.SetFault("FileGet", C.Fault, 50);
    E.ClearRequests();
    A.Sync->Start();
    A.Sync->AddTask(stCheckOutForReading);
    A.Timer.Tick();  // handed to the worker
    const auto tWait = std::chrono::steady_clock::now() + kHangGuard;
    while (E.StreamedBytes() < 2 && std::chrono::steady_clock::now() < tWait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(E.StreamedBytes(), 2u);
    ASSERT_TRUE(A.Sync->IsBusy());
    const auto t0 = std::chrono::steady_clock::now();
    if (C.bDestroy) {
      A.Dm.SetWriteGuard(nullptr);
      A.Sync.reset();
    } else {
      A.Sync->WaitLogOut();
      EXPECT_FALSE(A.Sync->IsBusy());
    }
    // Only a guard against a hang: the transfer never ends by itself, and its own limits
    // lie beyond the guard.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, kHangGuard);
    EXPECT_FALSE(SentWith(E, "FileAck", ""));
    EXPECT_EQ(1, A.Stamp());
  }
}

// ---------------------------------------------------------------------------
// What the status button shows after a task

TEST_F(SyncTest, StatusAfterATaskFollowsWhatHappened) {
  auto A = FirstWriter();
  TSyncThreadControls Bridge(*A->Sync);
  TSyncControls Controls(Bridge, {});
  A->pControls = &Controls;
  const auto Status = [&] { return std::make_pair(Controls.State().sStatusText, Controls.State().StatusColor); };
  const auto Changed = std::make_pair(std::string("Gewijzigd"), SYNC_CLR_SKYBLUE);
  const auto Failed = std::make_pair(std::string("Niet synchroon"), SYNC_CLR_ORANGE);
  const auto InSync = std::make_pair(std::string("Synchroon"), SYNC_CLR_PALEGREEN);

  // A holder with a change: a failed and a refused upload both leave it waiting.
  A->Write("wacht");
  Ep.SetFault("FilePost", TSyncFault::ServerError);
  A->Run(stCheckInAndContinue);
  EXPECT_EQ(9, A->Last().nRet);
  EXPECT_EQ(Changed, Status());
  A->Run(stPollSvr);
  EXPECT_EQ(0, A->Last().nRet);
  EXPECT_EQ(Changed, Status());
  Ep.SetFault("FilePost", TSyncFault::Refuse);
  A->Run(stCheckInAndContinue);
  EXPECT_EQ(7, A->Last().nRet);
  EXPECT_EQ(Changed, Status());
  EXPECT_TRUE(A->Sync->IsCheckInNeeded());
  Ep.SetFault("FilePost", TSyncFault::None);
  A->Run(stCheckInAndContinue);
  EXPECT_EQ(0, A->Last().nRet);
  EXPECT_EQ(InSync, Status());
  EXPECT_EQ(2, Ep.StoredStamp(kID, kAGB));

  // Without a change a failed poll is a failure.
  Ep.SetFault("FileChk", TSyncFault::ServerError);
  A->Run(stPollSvr);
  EXPECT_EQ(Failed, Status());
  Ep.SetFault("FileChk", TSyncFault::None);

  // A reader whose check-out fails: a failure, and nothing to check in.
  TA::SetWrite(*A->Sync, false);
  Ep.PutFile(kID, kAGB, Ep.StoredFile(kID, kAGB), 5);
  Ep.SetFault("FileGet", TSyncFault::TruncatedBody);
  A->Run(stCheckOutForReading);
  EXPECT_EQ(9, A->Last().nRet);
  EXPECT_EQ(Failed, Status());
  EXPECT_FALSE(A->Sync->IsCheckInNeeded());
  EXPECT_EQ(2, A->Sync->LocStamp());
  EXPECT_EQ(2, A->Sync->WebStamp());  // the last one known
  A->Sync->AddDefaultSyncTask();
  EXPECT_TRUE(A->Sync->IsTaskPresent(stCheckoutForReadingOrWriting));
}

TEST_F(SyncTest, ReceivingACopyWithTheRightLeavesStampAndStatus) {
  fs::create_directories(Dir("seed"));
  const std::string sSeed = (Dir("seed") / DB_FILE_NAME).string();
  MakeAdministration(sSeed);
  {
    TDM Dm;  // a database that has seen a start before: its upkeep is done
    Dm.OpenDatabase(sSeed, DefaultDbSecrets());
    Dm.UpdateDbToLatestVersion();
  }
  TWorkstation A(Dir("A"), Ep.Url(), "111111111", sSeed);
  TWorkstation B(Dir("B"), Ep.Url(), "222222222", sSeed);
  A.Enable(0);
  A.Run(stCheckoutForReadingOrWriting);
  A.Write("van A");
  A.Run(stCheckInAndLogOut);  // stamp 2 stored, the right given up
  ASSERT_EQ(2, Ep.StoredStamp(kID, kAGB));
  ASSERT_EQ("", Ep.Holder(kID, kAGB));

  // B gets the copy and the right; the window has the copy brought up to date.
  TSyncThreadControls Bridge(*B.Sync);
  TSyncControls::THooks H;
  H.UpgradeDatabase = [&] { B.Dm.UpdateDbToLatestVersion(); };
  TSyncControls Controls(Bridge, H);
  B.pControls = &Controls;
  B.Enable(0);
  B.Sync->m_WritePref = writeAlways;
  B.Run(stCheckoutForReadingOrWriting);
  ASSERT_TRUE(B.Last().bDBIsNew);
  ASSERT_TRUE(B.Last().bWrite);
  EXPECT_EQ(2, B.Stamp());
  EXPECT_EQ(0, B.nFirstWrites);
  EXPECT_FALSE(B.Sync->IsCheckInNeeded());
  EXPECT_EQ(0, B.Sync->TaskCount());
  EXPECT_EQ("Synchroon", Controls.State().sStatusText);
  EXPECT_EQ("van A", B.Notes());
}

// ---------------------------------------------------------------------------
// A power cut during a check-out

namespace {

// What a power cut would leave of a data folder, from the writer's steps: a name counts
// only when the data under it was flushed, both as the folder is now and as its last sync
// left it (a cut keeps either). Files there before the first step count as flushed.
class TCutModel {
 public:
  explicit TCutModel(const fs::path& Dir) : m_Dir(Dir) {
    m_Durable = Listing();
    for (const auto& [sName, nIno] : m_Durable) m_Synced.insert(nIno);
  }
  void On(const TZqDiskEvent& E) {
    if (E.Step == TZqDiskStep::dsFileSynced) {
      struct stat St {};
      if (::stat(E.sPath.c_str(), &St) == 0) m_Synced.insert(St.st_ino);
    }
    if (E.Step == TZqDiskStep::dsFolderSynced && fs::equivalent(E.sPath, m_Dir)) m_Durable = Listing();
  }
  // The names the start opens that would hold a whole file after a cut now.
  std::set<std::string> Whole() const {
    const auto Now = Listing();
    std::set<std::string> Out;
    for (const std::string& sName : {std::string(DB_FILE_NAME), std::string("Tovenlark.old")}) {
      const auto d = m_Durable.find(sName), n = Now.find(sName);
      if (d != m_Durable.end() && n != Now.end() && m_Synced.count(d->second) && m_Synced.count(n->second))
        Out.insert(sName);
    }
    return Out;
  }
  // Cuts the power as a file system that allocates late does: data never flushed is gone.
  void Cut() const {
    for (const auto& [sName, nIno] : Listing())
      if (!m_Synced.count(nIno)) fs::resize_file(m_Dir / sName, 0);
  }

 private:
  std::map<std::string, ino_t> Listing() const {
    std::map<std::string, ino_t> M;
    for (const auto& E : fs::directory_iterator(m_Dir)) {
      struct stat St {};
      if (E.is_regular_file() && ::stat(E.path().c_str(), &St) == 0) M[E.path().filename().string()] = St.st_ino;
    }
    return M;
  }
  fs::path m_Dir;
  std::map<std::string, ino_t> m_Durable;
  std::set<ino_t> m_Synced;
};

}  // namespace

// At every step of a check-out that swaps a newer copy in, a cut leaves the working file or
// the copy kept before the swap whole; at its end the new copy is the working file.
TEST_F(SyncTest, ACheckOutAlwaysLeavesAWholeAdministration) {
  fs::create_directories(Dir("seed"));
  const std::string sSeed = (Dir("seed") / DB_FILE_NAME).string();
  MakeAdministration(sSeed);
  {
    TWorkstation A(Dir("A"), Ep.Url(), "1", sSeed);
    A.Enable(0);
    A.Run(stCheckoutForReadingOrWriting);
    A.Write("lokaal");
    A.Sync->m_WritePref = writeNever;
    A.Run(stCheckInAndContinue);  // the endpoint at stamp 2
  }
  ASSERT_EQ(2, Ep.StoredStamp(kID, kAGB));
  TWorkstation B(Dir("B"), Ep.Url(), "2", sSeed);
  B.Enable(0);
  TCutModel Model(B.m_Dir);
  int nSteps = 0;
  std::vector<std::string> Empty;
  {
    TZqDiskTraceScope Trace([&](const TZqDiskEvent& E) {
      Model.On(E);
      ++nSteps;
      if (Model.Whole().empty()) Empty.push_back(E.sPath);
    });
    B.Run(stCheckOutForReading);
  }
  EXPECT_EQ(0, B.Last().nRet) << B.Last().sMsg;
  EXPECT_TRUE(B.Last().bDBIsNew);
  EXPECT_GT(nSteps, 0);
  EXPECT_TRUE(Empty.empty()) << "no whole copy after " << Empty.front();
  EXPECT_EQ(std::set<std::string>({DB_FILE_NAME, "Tovenlark.old"}), Model.Whole());
  EXPECT_EQ(2, B.Stamp());
  EXPECT_EQ("lokaal", B.Notes());
}

// A reader's program stopped by a power cut at each step of the check-out that swaps the newer
// copy in: the next start opens a whole administration, the older copy until the swap's rename
// survives the cut, the new one after it.
// The cuts are shared out over a few tests that run side by side: each takes every
// kCutShards-th step, so none takes long on a loaded machine.
constexpr int kCutShards = 4;
class SyncCutTest : public SyncTest, public ::testing::WithParamInterface<int> {};

TEST_P(SyncCutTest, AStartAfterACutDuringTheSwapOpensAWholeAdministration) {
  fs::create_directories(Dir("seed"));
  const std::string sSeed = (Dir("seed") / DB_FILE_NAME).string();
  MakeAdministration(sSeed);
  {
    TWorkstation A(Dir("A"), Ep.Url(), "1", sSeed);
    A.Enable(0);
    A.Run(stCheckoutForReadingOrWriting);
    A.Write("nieuw");
    A.Sync->m_WritePref = writeNever;
    A.Run(stCheckInAndContinue);
  }
  ASSERT_EQ(2, Ep.StoredStamp(kID, kAGB));
  const std::string sHome = Dir("home").string();
  int nCut = GetParam();
  for (;; nCut += kCutShards) {
    SCOPED_TRACE(nCut);
    fs::remove_all(sHome);
    const fs::path DbDir = fs::path(sHome) / "Tovenlark" / "DB";
    fs::create_directories(DbDir);
    fs::copy_file(sSeed, DbDir / DB_FILE_NAME);
    const bool bCut = RunInChildUntilKilled([&] {
      TWorkstation R(DbDir, Ep.Url(), "2");
      R.Enable(0);
      TCutModel Model(DbDir);
      int nStep = 0;
      TZqDiskTraceScope Trace([&](const TZqDiskEvent& E) {
        Model.On(E);
        // A cut between two pieces of one file is a cut before its flush.
        if (E.Step != TZqDiskStep::dsWritten && nStep++ == nCut) {
          Model.Cut();
          KillThisProcess();
        }
      });
      R.Run(stCheckOutForReading);
    });
    TFakeDmShell Shell;
    TDM Dm;
    Dm.SetShellServices(&Shell);
    ASSERT_NO_THROW(Dm.DataModuleCreate({}, sHome));
    const int32_t nStamp = Dm.DbGetInt("SELECT FSTAMP FROM SETTINGS");
    EXPECT_TRUE(nStamp == 0 || nStamp == 2) << nStamp;
    if (!bCut) EXPECT_EQ(2, nStamp);
    EXPECT_EQ(nStamp == 2 ? 1 : 0, Dm.DbGetInt("SELECT COUNT(*) FROM NOTES WHERE FTEXT = 'nieuw'"));
    Dm.DataModuleDestroy();
    if (!bCut) break;
  }
  EXPECT_GT(nCut, 3);
}

INSTANTIATE_TEST_SUITE_P(Shards, SyncCutTest, ::testing::Range(0, kCutShards));

// The damage of a cut on a file system without its rename heuristic: the working file at 0
// bytes beside the copy kept before the swap. The start takes the kept copy back and sets the
// damaged file aside; a kept copy that does not open is never taken.
TEST_F(SyncTest, TheStartTakesTheKeptCopyBackWhenTheWorkingFileIsDamaged) {
  fs::create_directories(Dir("seed"));
  const std::string sSeed = (Dir("seed") / DB_FILE_NAME).string();
  MakeAdministration(sSeed);
  struct TCase {
    const char* pName;
    std::optional<std::string> Working;  // nullopt: missing
    bool bOldOpens;
    bool bStarts;
  };
  const TCase aCases[] = {{"working file empty", std::string(), true, true},
                          {"working file zeros", std::string(8192, '\0'), true, true},
                          {"working file missing", std::nullopt, true, true},
                          {"kept copy damaged too", std::string(), false, false}};
  for (const TCase& C : aCases) {
    SCOPED_TRACE(C.pName);
    const std::string sHome = Dir(std::string("home ") + C.pName).string();
    const fs::path DbDir = fs::path(sHome) / "Tovenlark" / "DB";
    fs::create_directories(DbDir);
    if (C.bOldOpens)
      fs::copy_file(sSeed, DbDir / "Tovenlark.old");
    else
      WriteTextFile((DbDir / "Tovenlark.old").string(), std::string(4096, 'x'));
    if (C.Working) WriteTextFile((DbDir / DB_FILE_NAME).string(), *C.Working);
    TFakeDmShell Shell;
    Shell.bConfirmDefault = false;  // never a new database in place of the kept one
    TDM Dm;
    Dm.SetShellServices(&Shell);
    bool bStarted = true;
    try {
      Dm.DataModuleCreate({}, sHome);
    } catch (const std::exception&) {
      bStarted = false;
    }
    EXPECT_EQ(C.bStarts, bStarted);
    if (bStarted) {
      EXPECT_EQ(kAGB, Dm.DbGetInt("SELECT FAANBIEDER FROM SETTINGS"));
      EXPECT_EQ(C.Working.has_value(), fs::exists(DbDir / "Tovenlark beschadigd.sdb"));
    }
    Dm.DataModuleDestroy();
    EXPECT_TRUE(fs::exists(DbDir / "Tovenlark.old"));
  }
}

// A request that gives the write right up and loses its answer may have reached the endpoint,
// which may then have handed the right on: the workstation no longer writes on it. A request
// that keeps the right, or one the endpoint refused, leaves the right as it was.
TEST_F(SyncTest, ALostAnswerToARequestThatGivesTheRightUpEndsTheRight) {
  struct TCase {
    const char* pName;
    TSyncTask Task;
    const char* pFn;
    TSyncFault Fault;
    TWritePref Pref;
    bool bRightAfter;
  };
  const TCase aCases[] = {
      {"poll giving up, no answer", stPollSvr, "FileChk", TSyncFault::NoAnswer, writeWhenNeeded, false},
      {"poll keeping, no answer", stPollSvr, "FileChk", TSyncFault::NoAnswer, writeAlways, true},
      {"poll giving up, refused", stPollSvr, "FileChk", TSyncFault::ServerError, writeWhenNeeded, true},
      {"last check-in, no answer", stCheckInAndContinue, "FilePost", TSyncFault::NoAnswer, writeNever, false},
      {"check-in keeping, no answer", stCheckInAndContinue, "FilePost", TSyncFault::NoAnswer, writeAlways, true},
  };
  int n = 0;
  for (const TCase& C : aCases) {
    SCOPED_TRACE(C.pName);
    TFakeSyncEndpoint E;
    TWorkstation A(Dir("lost" + std::to_string(++n)), E.Url(), "1");
    A.Enable(0);
    A.Run(stCheckoutForReadingOrWriting);
    ASSERT_TRUE(A.Sync->WeHaveWriteAccess());
    if (C.Task == stCheckInAndContinue) A.Write("wijziging");
    A.Sync->m_WritePref = C.Pref;
    TA::SetResponseTimeout(*A.Sync, 300);  // the time-out under test
    E.SetFault(C.pFn, C.Fault);
    A.Run(C.Task);
    EXPECT_EQ(9, A.Last().nRet);
    EXPECT_EQ(C.bRightAfter, A.Sync->WeHaveWriteAccess());
    if (C.Task == stCheckInAndContinue) EXPECT_TRUE(A.Sync->IsCheckInNeeded());
    if (!C.bRightAfter) EXPECT_THROW(A.Write("na het verloren antwoord"), EZqError);
  }
}

TEST_F(SyncTest, AnAdministrationWithoutAnAgbCodeIsNotSharedAndTheWorkstationSaysSoOnce) {
  TWorkstation A(Dir("A"), Ep.Url(), "111111111");
  A.Dm.DbExecSQL("UPDATE SETTINGS SET FAANBIEDER = 0");
  A.Enable(0);
  TSyncThreadControls Bridge(*A.Sync);
  std::vector<std::string> Errors;
  TSyncControls::THooks H;
  H.ShowError = [&](const std::string& s) { Errors.push_back(s); };
  TSyncControls Controls(Bridge, H);
  A.pControls = &Controls;
  A.Run(stCheckoutForReadingOrWriting);
  A.Run(stCheckoutForReadingOrWriting);
  EXPECT_TRUE(Ep.Requests().empty());
  EXPECT_EQ(SYNC_RET_NOT_SHAREABLE, A.Last().nRet);
  EXPECT_FALSE(A.Sync->WeHaveWriteAccess());
  ASSERT_EQ(1u, Errors.size());
  EXPECT_EQ(SYNC_MSG_NO_AGB, Errors[0]);
  EXPECT_EQ(SYNC_STATUS_FAILED, Controls.State().sStatusText);
}
