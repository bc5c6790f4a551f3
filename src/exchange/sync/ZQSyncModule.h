#pragma once
// The shared-database sync: a queue of sync tasks driven once a second by the GUI
// timer on the main thread, a worker thread that does only the slow HTTP transfers
// against the sync endpoint, and the write guard every database write passes.
//
// The two threads hand work over without locks: a trigger fills the command's
// fields and then sets m_bIsBusy (release); the worker writes its results and
// clears m_bIsBusy last; the main thread reads results only in a tick that finds
// it clear (acquire).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "components/ZQUtils.h"
#include "database/DataModule.h"
#include "database/DbWriteGuard.h"
#include "platform/crypto/ZqAesCodec.h"
#include "platform/crypto/ZqSign.h"
#include "platform/net/ZqHttp.h"
#include "platform/sqlite/ZqSqlite.h"

enum TSyncTask : uint8_t {
  stCheckOutForReading = 0,
  stCheckoutForReadingOrWriting = 1,
  stCheckInAndContinue = 2,
  stCheckInAndLogOut = 3,
  stPollSvr = 4,
};
enum TWritePref : uint8_t { writeNever = 0, writeWhenNeeded = 1, writeAlways = 2 };
enum TTasksStartEventType : uint8_t { tstAddAsPendingTask = 0, tstAddAsFirstTask = 1, tstTriggered = 2 };
// TTriStateAge (ageOld, ageSame, ageNew) comes from ZQUtils.h.

using TGuiNotifyTaskStartedEvent = std::function<void(TSyncTask Task, TTasksStartEventType StartType)>;
using TGuiNotifyTaskFinishedEvent =
    std::function<void(TSyncTask Task, bool bDBIsNew, bool bWeHaveWriteAccess, TTriStateAge LocalAge,
                       int32_t nResultCode, const std::string& sResultMsg)>;
using TGuiNotifyFirstWriteEvent = std::function<void()>;

// The main window's 1000 ms timer as the sync thread sees it.
class ISyncGuiTimer {
 public:
  virtual ~ISyncGuiTimer() = default;
  virtual int Interval() const = 0;
  virtual bool HasHandler() const = 0;
  virtual void SetHandler(std::function<void()> OnTick) = 0;
  virtual bool Enabled() const = 0;
  virtual void SetEnabled(bool bEnabled) = 0;
};

// The data module's connection as the sync thread needs it on the main thread:
// closed around the encryption of an upload and the swap of a new copy.
class ISyncDatabase {
 public:
  virtual ~ISyncDatabase() = default;
  virtual TSqlConnection& Connection() = 0;
  // File and key of the connection (the worker opens downloads with the same key).
  virtual TSqlOpenParams OpenParams() const = 0;
  virtual void CloseConnection() = 0;
  virtual void ReopenConnection() = 0;
};

// ISyncDatabase over the data module.
class TDMSyncDatabase final : public ISyncDatabase {
 public:
  TDMSyncDatabase(TDM& Dm, TDbSecrets Secrets, TSqlLockingMode LockingMode = TSqlLockingMode::slmExclusive);
  TSqlConnection& Connection() override { return m_Dm.dbLocal; }
  TSqlOpenParams OpenParams() const override;
  void CloseConnection() override;
  void ReopenConnection() override;

 private:
  TDM& m_Dm;
  TDbSecrets m_Secrets;
  TSqlLockingMode m_LockingMode;
  std::string m_sFile;
};

// The worker's requests go through one HTTP session of the net layer (platform/net), so
// the endpoint's session cookie and the connection are kept between requests. The
// response time-out counts from the last byte moved and is also the whole limit of a
// text answer; a transfer that may carry a database file gets that time plus the time
// its size needs at a minimum rate (see the source). A transfer ends as soon as the
// program ends the thread or logs out during a check-out.
struct TSyncHttpOptions {
  long nConnectTimeout_ms = 30000;
  long nResponseTimeout_ms = 30000;
  bool bAllowPlainHttp = false;  // the endpoint is HTTPS; plain HTTP only for a local test peer
  std::string sCaFile;           // extra trusted roots (PEM file), optional
};

inline constexpr const char* SYNC_MSG_TRANSFER_STOPPED = "Synchronisatie afgebroken: Tovenlark wordt afgesloten";
// An administration is known at the endpoint by its AGB code (and number).
inline constexpr const char* SYNC_MSG_NO_AGB =
    "Deze administratie heeft nog geen AGB-code. Vul de AGB-code van de zorgaanbieder in bij Instellingen; pas "
    "daarna kan de administratie met andere werkplekken gedeeld worden.";

// The key a workstation of this administration proves itself with at the endpoint: every
// workstation of it has the database key and FAES, the endpoint neither, and the key is
// one way from both.
TZqSignKey SyncProofKey(const std::string& sPageKey, const std::string& sAES, int32_t nID, int32_t nAGB,
                        const std::string& sUUID);

// True when a content type names the character set UTF-8 (a text answer).
bool SyncIsTextAnswer(const std::string& sContentType);

class TSyncThread final : public IDbWriteGuard {
 public:
  // Created without starting the worker and with sync off. The references are not owned.
  TSyncThread(ISyncDatabase* pDBReadFromMainThreadOnlyRef, TZqAesCodec* pCodecRef, const std::string& sPhpSvr,
              const std::string& sDBLocationCode, const std::string& sLogRelativeDir,
              const std::string& sLogFilenameBasePart, TSyncHttpOptions HttpOptions = {});
  ~TSyncThread() override;
  TSyncThread(const TSyncThread&) = delete;
  TSyncThread& operator=(const TSyncThread&) = delete;

  // ---- Thread operations (data module) ----
  void Start();
  void Terminate() noexcept { m_bTerminated.store(true, std::memory_order_release); }
  void WaitFor();

  // ---- The write guard (DbExecSQL, before every statement) ----
  void CheckAndStampBeforeWrite_Exp(const std::string& sExceptionMsgWhenWritingWhileReadOnly) override;

  // ---- Main window ----
  void InitBackground(bool bHaveReceivedEnabledOnWebServerSignal, int32_t nLocStamp);
  void InitGUI(ISyncGuiTimer* pTimer, TGuiNotifyTaskStartedEvent OnTaskStarted,
               TGuiNotifyTaskFinishedEvent OnTaskFinished, TGuiNotifyFirstWriteEvent OnFirstWriteEvent);
  void WaitLogOut();
  void AddTask(TSyncTask Task);
  void AddDefaultSyncTask();
  void ClearUnstartedTasks();
  int TaskCount() const { return static_cast<int>(m_slGuiTasks.size()); }
  bool IsTaskPresent(TSyncTask Task) const;
  bool Enabled() const { return m_bIsConfiguredForThisAGB; }
  TTriStateAge LocalAge(TTriStateAge DefaultWhenUninitialized) const;
  bool WeHaveWriteAccess() const;
  bool IsReadOnly() const { return !WeHaveWriteAccess(); }
  bool OthersRequestWriteAccess() const;
  bool IsBusy() const;
  bool IsCheckInNeeded() const;
  bool WeRequestWriteAccess() const { return m_bWeRequestWriteAccess; }
  int32_t LocStamp() const { return m_nLocStamp; }
  int32_t WebStamp() const { return m_nWebStamp; }

  // The handler of the GUI timer.
  void OnGuiTimerTick();

  // Read and written by the main window directly.
  TWritePref m_WritePref = writeAlways;
  int32_t m_nSyncDelay_s = 60;
  int32_t m_nIdleTimeSince_LastTaskFinished = 0;
  int32_t m_nIdleTimeSince_LastDBWrite = 0;

  // Runs the command handed to the worker on the calling thread, when one is
  // waiting. The worker's loop does the same; tests without a started worker
  // drive the transfers with it.
  void RunPendingCommand();

  static std::string TaskToStr(TSyncTask Task);
  static std::string TaskLogName(TSyncTask Task);
  // Reads a queue line back; bIsStarted tells whether "<IsStarted>" is on it.
  static TSyncTask StrToTask(const std::string& sTaskAndStartedCode, bool& bIsStarted);

 private:
  friend class TSyncThreadTestAccess;

  void Execute();
  bool ExecuteCommand();  // false when the command failed
  void CheckOutInWorker();
  void CheckInInWorker();
  void PollInWorker();

  void CommonTriggerStart();
  void Trigger_CheckOutDB(bool bRequestWrite);
  void Trigger_CheckInDB(bool bLogOut);
  void Trigger_PollSvr(bool bRequestWrite);
  bool Finalize_CheckOutDB(bool& bDBIsNew, bool& bWeHaveWriteAccess, int32_t& nLocStamp, int32_t& nResultCode,
                           std::string& sResultMsg);
  bool Finalize_CheckInDB(bool& bWeHaveWriteAccess, int32_t& nWebStamp, int32_t& nResultCode,
                          std::string& sResultMsg);
  bool Finalize_PollSvr(bool& bWeHaveWriteAccess, bool& bOthersRequestWriteAccess, int32_t& nResultCode,
                        std::string& sResultMsg);
  void StampNewWriteBlock();
  // The query of a request with its proof (see syncendpoint/SyncProtocol.h).
  std::string SignedUrl(std::vector<std::pair<std::string, std::string>> Params) const;
  // The copy of the endpoint this copy was taken from or stored as, when it still is.
  std::string BaseForRequest(int32_t nStamp) const;
  void ReadBase();
  void KeepBase(const std::string& sMd5, int32_t nStamp);
  // The endpoint's session outlives the program: a holder that starts again holds on.
  void RestoreSession();
  void KeepSession();
  bool SwapInNewDatabase(std::string& sError);
  std::string FileIn(const std::string& sName) const;

  // Not owned.
  ISyncGuiTimer* m_TTimerRef = nullptr;
  ISyncDatabase* m_DBReadFromMainThreadOnlyRef = nullptr;
  TZqAesCodec* m_CodecRef = nullptr;

  std::vector<std::string> m_slGuiTasks;
  TGuiNotifyTaskStartedEvent m_OnGuiNotifyTaskStarted;
  TGuiNotifyTaskFinishedEvent m_OnGuiNotifyTaskFinished;
  TGuiNotifyFirstWriteEvent m_OnGuiNotifyFirstWriteEvent;

  // The request options of a text answer, or of a transfer that may carry the database.
  TZqHttpOptions NetOptions(bool bMayCarryFile) const;
  // Runs one request; a transfer stopped by the program's end raises SYNC_MSG_TRANSFER_STOPPED.
  TZqHttpResponse Request(const std::function<TZqHttpResponse()>& Send) const;

  TSyncHttpOptions m_HttpOptions;
  std::unique_ptr<TZqHttpSession> m_NetHttpClient;
  TSqlOpenParams m_WorkerDbParams;  // copied from the data module's connection on the main thread
  TSqlConnection m_WorkerDb;

  bool m_bLoggingOutBeforeDestroy = false;
  bool m_bIsConfiguredForThisAGB = false;
  int32_t m_Cmd = 0;
  std::atomic<int32_t> m_nLocStamp{0};  // also read by GUI queries while a command runs
  bool m_bHasLocStampIncreased = false;
  int32_t m_nID = 0;
  int32_t m_nAGB = 0;
  std::string m_sDBDir;
  std::string m_sUUID;
  std::string m_sDBLocationCode;
  bool m_bWeRequestWriteAccess = false;
  std::string m_sPhpSvr;
  std::atomic<bool> m_bIsBusy{false};
  int32_t m_nRet = 0;
  std::string m_sRem;
  std::atomic<int32_t> m_nWebStamp{0};
  bool m_bUseNewDB = false;
  std::atomic<bool> m_bWeHaveWriteAccess{false};
  std::atomic<bool> m_bOthersRequestWriteAccess{false};
  std::string m_sLogRelativeDir;
  std::string m_sLogFilenameBasePart;

  // A check-in uploads the copy as it was at its trigger, under the stamp it had then; the
  // first write after the trigger starts a new block with a stamp of its own at once, so a
  // stop before the check-in ends leaves a copy that is newer than the uploaded one.
  int32_t m_nCheckInStamp = 0;
  bool m_bStampNextWrite = false;
  bool m_bCheckInReleasesRight = false;
  int32_t m_nLocStampBeforeCheckOut = 0;
  int32_t m_nWebStampBeforeCmd = 0;

  // The proof's key, derived from the administration's key on the main thread before
  // each command; the endpoint only ever sees its public half.
  TZqSignKey m_SignKey;
  // The endpoint's copy (MD5 of the encrypted file, and its stamp) that the working copy
  // was last taken from or stored as; kept beside the database, so a start knows it.
  std::string m_sBaseMd5;
  int32_t m_nBaseStamp = 0;
  std::string m_sGotMd5;     // a check-out's download that is to be swapped in
  std::string m_sUploadMd5;  // a check-in's upload
  bool m_bSessionRestored = false;  // worker only
  std::string m_sSessionKept;       // worker only

  std::atomic<bool> m_bTerminated{false};
  std::atomic<bool> m_bAbortTransfer{false};  // set at log-out to stop a running check-out
  std::thread m_Thread;
};
