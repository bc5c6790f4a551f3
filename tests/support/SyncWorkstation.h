#pragma once
// A workstation of the sync road for tests against an endpoint: its own data directory,
// data module, codec, sync thread and a timer the test ticks. The worker's part runs on
// the test thread (RunPendingCommand), so every step is in the test's hands.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "database/DataModule.h"
#include "exchange/sync/ZQSyncModule.h"
#include "support/TestSupport.h"

inline constexpr int32_t kSyncTestID = 77, kSyncTestAGB = 12345678;

// A new administration database with the test identity and a NOTES table to change.
inline void MakeSyncTestAdministration(const std::string& sFile) {
  TDM Dm;
  Dm.CreateNewDatabaseFile(sFile, DefaultDbSecrets());
  Dm.OpenDatabase(sFile, DefaultDbSecrets());
  Dm.DbExecSQL(FormatUS("UPDATE SETTINGS SET FDB_ID = %d, FAANBIEDER = %d", kSyncTestID, kSyncTestAGB));
  Dm.DbExecSQL("CREATE TABLE NOTES (FTEXT TEXT)");
}

class TSyncTestTimer final : public ISyncGuiTimer {
 public:
  int Interval() const override { return 1000; }
  bool HasHandler() const override { return static_cast<bool>(OnTick); }
  void SetHandler(std::function<void()> f) override { OnTick = std::move(f); }
  bool Enabled() const override { return bEnabled; }
  void SetEnabled(bool b) override { bEnabled = b; }
  std::function<void()> OnTick;
  bool bEnabled = false;
};

struct TSyncTestWorkstation {
  // On a directory that holds its database already it is that workstation started again;
  // otherwise it starts from a copy of sSeed.
  TSyncTestWorkstation(const std::filesystem::path& Dir, const std::string& sUrl, const std::string& sLoc,
                       const std::string& sSeed, TSyncHttpOptions Http = LocalHttp())
      : m_Dir(Dir), Codec(QuickCodec()) {
    std::filesystem::create_directories(Dir / "log");
    sDbFile = (Dir / DB_FILE_NAME).string();
    if (!std::filesystem::exists(sDbFile)) std::filesystem::copy_file(sSeed, sDbFile);
    Dm.OpenDatabase(sDbFile, DefaultDbSecrets());
    Db = std::make_unique<TDMSyncDatabase>(Dm, DefaultDbSecrets());
    Sync = std::make_unique<TSyncThread>(Db.get(), &Codec, sUrl, sLoc, (Dir / "log").string(), "DBSync", Http);
    Dm.SetWriteGuard(Sync.get());
    Sync->InitBackground(true, Stamp());
    Sync->InitGUI(&Timer, nullptr,
                  [this](TSyncTask, bool, bool, TTriStateAge, int32_t nRet, const std::string& s) {
                    nLastRet = nRet;
                    sLastMsg = s;
                  },
                  nullptr);
  }
  ~TSyncTestWorkstation() {
    Dm.SetWriteGuard(nullptr);
    Sync.reset();
  }
  static TZqAesCodecSettings QuickCodec() {
    TZqAesCodecSettings S;
    S.nKdfIterations = 1000;
    return S;
  }
  static TSyncHttpOptions LocalHttp() {
    TSyncHttpOptions O;
    O.bAllowPlainHttp = true;
    O.nConnectTimeout_ms = O.nResponseTimeout_ms = std::chrono::milliseconds(kHangGuard).count();
    return O;
  }
  // A tick triggers, the worker's part runs here, the next tick takes the results back.
  void RunQueue() {
    for (int n = 0; n < 40 && Sync->TaskCount() > 0; ++n) {
      Timer.OnTick();
      Sync->RunPendingCommand();
    }
  }
  void Run(TSyncTask Task) {
    Sync->AddTask(Task);
    RunQueue();
  }
  // Asks for the right as the sync menu does.
  void RequestWrite() {
    Sync->m_WritePref = writeAlways;
    Run(stCheckoutForReadingOrWriting);
  }
  // Gives the right up as the sync menu does, once the holder heard another asks.
  void Release() {
    Sync->m_WritePref = writeWhenNeeded;
    Run(Sync->IsCheckInNeeded() ? stCheckInAndContinue : stPollSvr);
    if (Sync->WeHaveWriteAccess()) Run(stPollSvr);
  }
  int32_t Stamp() { return Dm.DbGetInt("SELECT FSTAMP FROM SETTINGS"); }
  std::string Notes() {
    std::string s;
    TSqlStatement Q(Dm.dbLocal, "SELECT FTEXT FROM NOTES ORDER BY ROWID");
    while (Q.Step()) s += (s.empty() ? "" : ",") + Q.ColumnText(0);
    return s;
  }
  void Write(const std::string& sText) { Dm.DbExecSQL("INSERT INTO NOTES (FTEXT) VALUES (:P1)", {sText}); }

  std::filesystem::path m_Dir;
  std::string sDbFile;
  TDM Dm;
  std::unique_ptr<TDMSyncDatabase> Db;
  TZqAesCodec Codec;
  std::unique_ptr<TSyncThread> Sync;
  TSyncTestTimer Timer;
  int32_t nLastRet = -1;
  std::string sLastMsg;
};
