/*
 * Shares a local database file through an HTTP endpoint, as whole encrypted copies ordered by a
 * stamp, with a write right that the endpoint's answers grant or withdraw. Tasks wait in a queue
 * driven by a one-second GUI timer: one tick marks the front task as started and triggers it, the
 * worker does the transfer, and a later tick takes the task off and finalizes it. m_bIsBusy is the
 * hand-over between the threads: a trigger sets it after filling the command's fields, and the
 * worker clears it after storing the outcome. The write guard raises the stamp at the start of a
 * write block, which makes a check-in needed.
 */
#include "exchange/sync/ZQSyncModule.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <optional>
#include <filesystem>
#include <fstream>

#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "platform/crypto/ZqHash.h"
#include "platform/crypto/ZqRandom.h"
#include "platform/os/ZqOsFiles.h"
#include "syncendpoint/SyncProtocol.h"

namespace fs = std::filesystem;

namespace {

// Appended to the queue entry of a triggered task: "<PollSvr>" becomes "<PollSvr><IsStarted>",
// which StrToTask takes apart again.
constexpr const char* kStarted = "<IsStarted>";
constexpr const char* kSyncOffMsg = "Locale DB zonder Cloud-Synchronisatie";

std::string TrimText(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Binary mode matters: the MD5 sent with an upload is taken over this text and has to match the
// bytes of the file.
std::string ReadWholeFile(const std::string& sFile) {
  std::ifstream In(sFile, std::ios::binary);
  if (!In) throw EZqError(Format("Kan bestand niet openen: %s", sFile));
  return std::string(std::istreambuf_iterator<char>(In), {});
}

bool CanOpen(const std::string& sFile) {
  std::ifstream In(sFile, std::ios::binary);
  return static_cast<bool>(In);
}

// Tries every 50 ms until the file can be opened or the time is up.
bool WaitUntilOpenable(const std::string& sFile, int nMaxMs) {
  for (int n = 0;; n += 50) {
    if (CanOpen(sFile)) return true;
    // The file is tried before the time is checked, so 0 still gives one try and 5000 gives 101
    // tries with 100 pauses between them.
    if (n >= nMaxMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The identity of the administration (FDB_ID, FAANBIEDER, FUUID), the stamp that orders its
// copies, and the secret FAES from which the codec password and the signing key are made.
struct TSettingsRow {
  int32_t nID = 0, nAGB = 0, nStamp = 0;
  std::string sUUID, sAES;
};

// Takes the first row and finds the columns by name, so their order in the table does not matter.
// An empty table is an error, not a row of zeros.
TSettingsRow ReadSettings(TSqlConnection& Conn) {
  TSqlStatement Q(Conn, "SELECT * FROM SETTINGS");
  if (!Q.Step()) throw EZqError("SETTINGS is leeg");
  TSettingsRow R;
  R.nID = Q.ColumnInt(Q.ColumnIndex("FDB_ID"));
  R.nAGB = Q.ColumnInt(Q.ColumnIndex("FAANBIEDER"));
  R.nStamp = Q.ColumnInt(Q.ColumnIndex("FSTAMP"));
  R.sUUID = Q.ColumnText(Q.ColumnIndex("FUUID"));
  R.sAES = Q.ColumnText(Q.ColumnIndex("FAES"));
  return R;
}

// There is no WHERE because SETTINGS is treated as a table with one row, just as ReadSettings
// does.
void WriteStamp(TSqlConnection& Conn, int32_t nStamp) {
  TSqlStatement Q(Conn, FormatUS("UPDATE SETTINGS SET FSTAMP = %d", nStamp));
  Q.Execute();
}

// Query values are percent-encoded, so a value can never add or change a parameter;
// the endpoint reads the same text back.
std::string Q(const std::string& s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string o;
  // Read as unsigned, so that bytes above 127 give an index within kHex: 0xE9 has 14 as its high
  // half and 9 as its low half and becomes "%E9".
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      o += static_cast<char>(c);
    } else {
      o += '%';
      o += kHex[c >> 4];
      o += kHex[c & 15];
    }
  }
  return o;
}

// A transfer of a database file may take longer than a text answer, but not
// without end: it gets the answer time-out plus the time its size needs at this
// rate (256 kbit/s, a slow office line), so a trickling peer cannot hold it open.
constexpr int64_t kMinFileRate_BytesPerS = 32 * 1024;
// A download is a database: far beyond a text answer's limit, but not without end.
constexpr size_t kMaxDownloadBytes = size_t{64} << 30;

}  // namespace

// ---------------------------------------------------------------------------
// TDMSyncDatabase

TDMSyncDatabase::TDMSyncDatabase(TDM& Dm, TDbSecrets Secrets, TSqlLockingMode LockingMode)
    : m_Dm(Dm), m_Secrets(std::move(Secrets)), m_LockingMode(LockingMode),
      // The data module makes the thread before it opens the file.
      m_sFile(Dm.dbLocal.IsOpen() ? Dm.dbLocal.Database() : Dm.DbFile()) {}

// m_sFile is fixed at construction, so these parameters name the working file even while the
// connection is closed, which the swap of a new copy relies on.
TSqlOpenParams TDMSyncDatabase::OpenParams() const {
  TSqlOpenParams P;
  P.sDatabase = m_sFile;
  P.sPageKey = m_Secrets.sPageKey;
  P.LockingMode = m_LockingMode;
  return P;
}

void TDMSyncDatabase::CloseConnection() { m_Dm.CloseDatabase(); }

// Does nothing when the connection is open, so recovery paths may call it without knowing how far
// things went.
void TDMSyncDatabase::ReopenConnection() {
  if (!m_Dm.dbLocal.IsOpen()) m_Dm.OpenDatabase(m_sFile, m_Secrets, m_LockingMode);
}

// ---------------------------------------------------------------------------
// TSyncHttpClient

TZqSignKey SyncProofKey(const std::string& sPageKey, const std::string& sAES, int32_t nID, int32_t nAGB,
                        const std::string& sUUID) {
  // The two secrets form the key material, while ID, AGB code and UUID go into the context. A
  // workstation with another page key, or a database with another identity, therefore signs with a
  // different key.
  std::string sSecret = sPageKey + '\n' + sAES;
  TZqSignKey K = TZqSignKey::Derive(sSecret, FormatUS("%s|%d|%d|%s", std::string(SYNC_KEY_CONTEXT), nID, nAGB, sUUID));
  std::fill(sSecret.begin(), sSecret.end(), '\0');
  return K;
}

// The charset alone tells a text answer from a database file. Case and blanks are levelled first:
// "Text/Plain; Charset = UTF-8" becomes "text/plain;charset=utf-8" and matches, while a plain
// "application/octet-stream" counts as a file.
bool SyncIsTextAnswer(const std::string& sContentType) {
  std::string s = sContentType;
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s.find("charset=utf-8") != std::string::npos || s.find("charset=\"utf-8\"") != std::string::npos;
}

// Options for one request; bMayCarryFile is set for the download and the upload of a database,
// while acknowledgements and polls keep to the plain time-out. ShouldStop captures this, so the
// options may not outlive the thread object.
TZqHttpOptions TSyncThread::NetOptions(bool bMayCarryFile) const {
  TZqHttpOptions O;
  O.nConnectTimeout_ms = m_HttpOptions.nConnectTimeout_ms;
  O.nTimeout_ms = m_HttpOptions.nResponseTimeout_ms;
  O.nStallTimeout_ms = m_HttpOptions.nResponseTimeout_ms;
  O.bAllowPlainHttp = m_HttpOptions.bAllowPlainHttp;
  O.sCaFile = m_HttpOptions.sCaFile;
  if (bMayCarryFile) {
    // At 32 KiB per second a file of 32 MiB gets 1024 seconds on top of the answer time-out.
    O.nMinRate_BytesPerS = kMinFileRate_BytesPerS;
    O.nMaxResponseSize = kMaxDownloadBytes;
  }
  // Two ways to stop: m_bTerminated ends the worker as a whole, m_bAbortTransfer only the running
  // transfer, since CommonTriggerStart clears it for the next command.
  O.ShouldStop = [this] {
    return m_bTerminated.load(std::memory_order_acquire) || m_bAbortTransfer.load(std::memory_order_acquire);
  };
  return O;
}

// Only a deliberate stop gets its own message. Other HTTP errors go on unchanged, because
// ExecuteCommand still has to ask ZqAnswerLost about the original exception.
TZqHttpResponse TSyncThread::Request(const std::function<TZqHttpResponse()>& Send) const {
  try {
    return Send();
  } catch (const EZqHttpError& E) {
    if (E.Stopped()) throw EZqError(SYNC_MSG_TRANSFER_STOPPED);
    throw;
  }
}

// ---------------------------------------------------------------------------
// TSyncThread: construction and the worker

TSyncThread::TSyncThread(ISyncDatabase* pDBReadFromMainThreadOnlyRef, TZqAesCodec* pCodecRef,
                         const std::string& sPhpSvr, const std::string& sDBLocationCode,
                         const std::string& sLogRelativeDir, const std::string& sLogFilenameBasePart,
                         TSyncHttpOptions HttpOptions)
    : m_DBReadFromMainThreadOnlyRef(pDBReadFromMainThreadOnlyRef),
      m_CodecRef(pCodecRef),
      m_HttpOptions(std::move(HttpOptions)),
      m_NetHttpClient(std::make_unique<TZqHttpSession>()),
      m_sDBLocationCode(sDBLocationCode),
      m_sPhpSvr(sPhpSvr),
      m_sLogRelativeDir(sLogRelativeDir),
      m_sLogFilenameBasePart(sLogFilenameBasePart) {
  // The worker opens downloads with the same key; copied here, on the main thread.
  if (m_DBReadFromMainThreadOnlyRef) m_WorkerDbParams = m_DBReadFromMainThreadOnlyRef->OpenParams();
}

// The worker must have ended before its connection is closed here, hence the join first. An error
// from the join is swallowed, since a destructor may not let it out.
TSyncThread::~TSyncThread() {
  Terminate();
  try {
    WaitFor();
  } catch (...) {
  }
  m_WorkerDb.Close();
}

// A second call while a worker exists does nothing. The flag is cleared before the thread is made,
// or a restarted worker would leave its loop at once.
void TSyncThread::Start() {
  if (m_Thread.joinable()) return;
  m_bTerminated.store(false, std::memory_order_release);
  m_Thread = std::thread([this] { Execute(); });
}

void TSyncThread::WaitFor() {
  if (m_Thread.joinable()) m_Thread.join();
}

// The worker's loop: it looks every 50 ms for a command and runs it. A log that cannot be opened
// does not keep synchronisation from running.
void TSyncThread::Execute() {
  try {
    InitLog(m_sLogRelativeDir, m_sLogFilenameBasePart, llDebug);
  } catch (const std::exception& E) {
    Log(llError, std::string("DBSync log start failed: ") + E.what());
  }
  while (!m_bTerminated.load(std::memory_order_acquire)) {
    // This acquire load pairs with the release store that ends each Trigger_ method: once the flag
    // is seen, the fields filled before it are visible here too.
    if (m_bIsBusy.load(std::memory_order_acquire) && m_NetHttpClient) {
      if (!ExecuteCommand())  // a short pause after a failure, ended early by a stop
        for (int n = 0; n < 20 && !m_bTerminated.load(std::memory_order_acquire); ++n)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  m_WorkerDb.Close();
}

// Runs the command on the calling thread, for WaitLogOut when no worker was started. With a worker
// running both could take up the same command.
void TSyncThread::RunPendingCommand() {
  if (m_bIsBusy.load(std::memory_order_acquire)) ExecuteCommand();
}

// Runs m_Cmd (1 check-out, 2 check-in, 3 poll) and leaves the outcome in m_nRet, m_sRem,
// m_bUseNewDB and the write flag for the Finalize_ methods. False means that the command threw,
// which makes the worker pause; a refusal that the endpoint answered still returns true. m_bIsBusy
// is cleared as the very last step, because from then on the main thread may finalize and trigger
// the next command.
bool TSyncThread::ExecuteCommand() {
  bool bOk = true;
  if (m_nAGB == 0) {
    // Two administrations without a code could not be told apart at the endpoint.
    Log(llWarning, "DBSync: no AGB code, nothing sent");
    m_nRet = SYNC_RET_NOT_SHAREABLE;
    m_sRem = SYNC_MSG_NO_AGB;
    m_bUseNewDB = false;
    // A check-out ends without the right; a check-in or poll keeps what it had, as nothing was
    // sent.
    m_bWeHaveWriteAccess.store(m_Cmd != 1 && m_bWeHaveWriteAccess.load(std::memory_order_acquire),
                               std::memory_order_release);
    m_bIsBusy.store(false, std::memory_order_release);
    return true;
  }
  try {
    // Before the first request, so that it already carries the cookie of an earlier run.
    RestoreSession();
    switch (m_Cmd) {
      case 1: CheckOutInWorker(); break;
      case 2: CheckInInWorker(); break;
      case 3: PollInWorker(); break;
      default: throw EZqError(Format("TSyncThread bad command %d", m_Cmd));
    }
  } catch (const std::exception& E) {
    Log(llError, Format("TSyncThread.Execute Exp: %s", std::string(E.what())));
    // Any value other than 0 is a failure to the Finalize_ methods; a copy that could not be
    // swapped in gets the same 9.
    m_nRet = 9;
    m_sRem = E.what();
    m_bUseNewDB = false;
    // A check-in or poll that gives the right up may have reached the endpoint although its
    // answer was lost: another workstation may hold the right now, so it is not counted on.
    const bool bReleaseMayHaveArrived = m_Cmd != 1 && !m_bWeRequestWriteAccess && ZqAnswerLost(E);
    // After an error a check-out has no right in any case. A poll that was asking to keep the
    // right keeps it, and one that was giving it up keeps it only when the answer cannot have been
    // lost.
    m_bWeHaveWriteAccess.store(m_Cmd != 1 && !bReleaseMayHaveArrived, std::memory_order_release);
    bOk = false;
  }
  // Only a check-out leaves the codec password set for the worker; Trigger_CheckInDB clears it
  // itself after encrypting. Doing it here also covers a check-out that failed before the
  // decryption.
  if (m_CodecRef && m_Cmd == 1) m_CodecRef->ClearPassword();
  m_WorkerDb.Close();
  m_bIsBusy.store(false, std::memory_order_release);
  return bOk;
}

// m_sDBDir is filled by CommonTriggerStart, so these paths mean something only after a first
// trigger.
std::string TSyncThread::FileIn(const std::string& sName) const { return (fs::path(m_sDBDir) / sName).string(); }

// Works in two requests: FileGet brings either a newer database or a text, and FileAck then
// reports the stamp and base held here and asks for the right if wanted. A usable copy is left as
// "Tovenlark.new" with m_bUseNewDB set; the working database is not touched, as only
// Finalize_CheckOutDB on the main thread may replace it.
void TSyncThread::CheckOutInWorker() {
  const std::string sRcv = FileIn(Format("Tovenlark_%d.rcv", m_nAGB));
  const std::string sNew = FileIn("Tovenlark.new");
  m_WorkerDb.Close();
  std::error_code ec;
  // Leftovers of an earlier run go first. The error code overload is used because a file that is
  // not there is no failure.
  fs::remove(sRcv, ec);
  fs::remove(sNew, ec);

  Log(Format("-> CheckOUT 1.Get LocStamp=%d", m_nLocStamp.load()));
  // The download is written beside its name and takes it only once it is whole and on
  // disk. The endpoint adds three bytes after a file; an encrypted file is a whole number
  // of blocks, so its length at the end tells whether they are there: the last three
  // bytes wait until then.
  std::optional<TZqTempBeside> Rcv(std::in_place, sRcv);
  TZqMd5 GotMd5;
  // File and digest are fed by the same pieces, so the MD5 covers exactly the bytes that are
  // stored. It becomes the base once the copy is in use.
  const auto Keep = [&](std::string_view sPiece) {
    Rcv->Write(sPiece);
    GotMd5.Update(sPiece);
  };
  m_sGotMd5.clear();
  // Empty when the working copy is not known to stem from a copy of the endpoint.
  const std::string sBase = BaseForRequest(m_nLocStamp.load());
  std::string sHeld;
  uint64_t nSize = 0;
  TZqHttpOptions GetOptions = NetOptions(true);
  // Holds back the last three bytes received so far. Pieces of 10 and then 2 bytes write 7 and
  // then 2, and 3 stay in sHeld. A body of three bytes or fewer is not written at all, only held.
  GetOptions.OnBody = [&](std::string_view sPiece) {
    nSize += sPiece.size();
    sHeld.append(sPiece);
    if (sHeld.size() > 3) {
      Keep(std::string_view(sHeld).substr(0, sHeld.size() - 3));
      sHeld.erase(0, sHeld.size() - 3);
    }
  };
  const std::string sGetUrl = SignedUrl({{"Fn", "FileGet"},
                                         {"ID", std::to_string(m_nID)},
                                         {"AGB", std::to_string(m_nAGB)},
                                         {"UUID", m_sUUID},
                                         {"Stamp", std::to_string(m_nLocStamp.load())},
                                         {"Base", sBase}});
  const TZqHttpResponse Got = Request([&] { return m_NetHttpClient->Get(sGetUrl, GetOptions); });
  if (!SyncIsTextAnswer(Got.sContentType)) {
    Log("<- Received File");
    // With 4099 bytes the remainder by 16 is 3, so the three held bytes are the addition and are
    // dropped, leaving 4096. With 4096 bytes the held ones belong to the file and are written
    // after all. Any other length means a broken transfer.
    if (nSize % 16 == 3 && TZqAesCodec::IsPlausibleEncryptedSize(nSize - 3)) {
      Log("Stripped for Mac");
    } else if (!TZqAesCodec::IsPlausibleEncryptedSize(nSize)) {
      throw EZqError(Format("Opgehaalde DB is onvolledig ontvangen (%d bytes)", static_cast<int>(nSize)));
    } else {
      Keep(sHeld);
    }
    // Taken after the last Keep, so that the digest includes the held bytes when they belong to
    // the file.
    const std::string sGot = GotMd5.HexDigest();
    Rcv->Place(0600);
    Rcv.reset();
    Log("   FileStream closed");
    if (!WaitUntilOpenable(sRcv, 60000)) throw EZqError("Ophalen DB afgebroken (duurt langer dan 60s)");
    if (!m_CodecRef) throw EZqError("TSyncThread CodecRef nil");
    m_CodecRef->DecryptFile(sRcv, sNew);
    m_CodecRef->ClearPassword();
    Log("   Decrypted");
    // The new copy is opened with the parameters of the working one, but under its own name, and
    // is not created when it is missing.
    TSqlOpenParams P = m_WorkerDbParams;
    P.sDatabase = sNew;
    P.LockingMode = TSqlLockingMode::slmNormal;
    P.bCreate = false;
    m_WorkerDb.Open(P);
    {
      // SQLite answers a single row "ok" for a sound file and otherwise describes the damage, of
      // which the first row is reported. The block ends the statement before the connection is
      // closed below.
      TSqlStatement Q(m_WorkerDb, "PRAGMA integrity_check");
      const std::string sCheck = Q.Step() ? Q.ColumnText(0) : std::string("geen antwoord");
      if (sCheck != "ok") throw EZqError(Format("Opgehaalde DB is beschadigd (%s)", sCheck));
    }
    const TSettingsRow Web = ReadSettings(m_WorkerDb);
    m_nWebStamp = Web.nStamp;
    m_WorkerDb.Close();
    // The identity is read from the received file itself: a database of another administration
    // must not replace this one, whatever the endpoint was asked for.
    if (Web.nID != m_nID || Web.nAGB != m_nAGB || Web.sUUID != m_sUUID)
      throw EZqError("Opgehaald DB heeft ongeldige inhoud");
    // The endpoint sends its copy when it is newer, or when the working copy was not taken
    // from it: another workstation checked in since this one last had the right, and that
    // copy holds what the endpoint acknowledged. Only a copy older than the working one is
    // never taken (changes could be lost either way: a person must look).
    const bool bOurBase = !sBase.empty() && sGot == sBase;
    // Local 7 against received 5 is refused when the received file is not our base. When it is our
    // base, the local copy merely holds newer changes on top of it and there is no conflict.
    if (m_nWebStamp < m_nLocStamp.load() && !bOurBase)
      throw EZqError(Format("Opgehaalde DB is TOCH ouder dan huidige! Sluit Tovenlark af en vraag om hulp om dit "
                            "synchronisatieprobleem op te lossen! (LocStamp=%d, WebStamp=%d)",
                            m_nLocStamp.load(), m_nWebStamp.load()));
    // Local 5 and received 7: taken. Local 5 and received 5 with another digest: taken, with a
    // warning. Local 7 and received 5 that is our base: not taken, the working copy stays.
    if (m_nLocStamp < m_nWebStamp.load() || (m_nLocStamp == m_nWebStamp.load() && !bOurBase)) {
      if (m_nLocStamp == m_nWebStamp.load())
        Log(llWarning, Format("Opgehaalde DB heeft dezelfde stamp maar is een andere kopie (Stamp=%d): de gedeelde "
                              "kopie wordt gebruikt, niet ingecheckte wijzigingen van deze werkplek vervallen",
                              m_nWebStamp.load()));
      // From here the local stamp describes the new copy, although that is not in place yet.
      // Finalize_CheckOutDB puts m_nLocStampBeforeCheckOut back when the swap fails.
      m_nLocStamp = m_nWebStamp.load();
      m_bUseNewDB = true;
      m_sGotMd5 = sGot;
      Log(Format("   === UseNewDB Stamp=%d ===", m_nWebStamp.load()));
    } else {
      Log(llWarning, Format("Opgehaalde DB is GELIJK aan huidige (Stamp=%d). WebSvr moet file niet sturen. Is WebDB "
                            "stamp anders dan stamp in DB?",
                            m_nWebStamp.load()));
    }
    m_nRet = 0;
    m_sRem = "Nieuwste DB opgehaald met in ieder geval leesrechten";
  } else {
    // A text answer passed through OnBody as well: all but its last three bytes are in the
    // temporary file and the rest is in sHeld. That file does not get its final name, as Place is
    // skipped.
    const std::string sText = TrimText(ReadWholeFile(Rcv->Path()) + sHeld);
    Log("<- " + sText);
    GetRetAndRem(sText, m_nRet, m_sRem, 3, "");
  }
  // Only the acknowledgement can grant the right, so a second request that fails leaves it off.
  m_bWeHaveWriteAccess.store(false, std::memory_order_release);

  // Sent after a text answer too, and read into the same m_nRet and m_sRem, so the result of the
  // check-out is that of this second request.
  Log(Format("-> CheckOUT 2.Ack LocStamp=%d WrRq=%d Loc=%s", m_nLocStamp.load(), m_bWeRequestWriteAccess ? 1 : 0,
             m_sDBLocationCode));
  // Names the stamp and digest of the new copy before the main thread has put it in use. Should
  // the swap fail afterwards, Finalize_CheckOutDB drops a right granted here.
  const std::string sAckUrl = SignedUrl({{"Fn", "FileAck"},
                                         {"ID", std::to_string(m_nID)},
                                         {"AGB", std::to_string(m_nAGB)},
                                         {"UUID", m_sUUID},
                                         {"Stamp", std::to_string(m_nLocStamp.load())},
                                         {"WrReq", m_bWeRequestWriteAccess ? "1" : "0"},
                                         {"LocCode", m_sDBLocationCode},
                                         {"Base", m_bUseNewDB ? m_sGotMd5 : sBase}});
  const std::string sAck = TrimText(Request([&] { return m_NetHttpClient->Get(sAckUrl, NetOptions(false)); }).sBody);
  Log("<- " + sAck);
  KeepSession();
  if (GetRetAndRem(sAck, m_nRet, m_sRem, 3, "")) {
    // A missing WR counts as no right here, since a check-out starts without it. The check-in and
    // the poll start with the right and take a missing WR as kept.
    m_bWeHaveWriteAccess.store(GetNamedIntValDef(sAck, "WR", 0) != 0, std::memory_order_release);
    m_nWebStamp = GetNamedIntValDef(sAck, "Stamp", 0);
  }
}

// Uploads the file that Trigger_CheckInDB encrypted on the main thread, so the worker need not
// open the working database. The answer brings the endpoint's stamp and tells whether the right is
// kept.
void TSyncThread::CheckInInWorker() {
  const std::string sSnd = FileIn(Format("Tovenlark_%d.snd", m_nAGB));
  // The digest goes along with the upload and is remembered, because the uploaded file becomes the
  // new base when the endpoint accepts it.
  const std::string sHash = ZqMd5Hex(ReadWholeFile(sSnd));
  m_sUploadMd5 = sHash;
  const bool bLogOut = !m_bWeRequestWriteAccess;
  // The stamp of the uploaded copy: a write meanwhile has already raised the local one.
  Log(Format("-> CheckIN Post LocStamp=%d LogOut=%d", m_nCheckInStamp, bLogOut ? 1 : 0));
  const std::string sUrl = SignedUrl({{"Fn", "FilePost"},
                                      {"ID", std::to_string(m_nID)},
                                      {"AGB", std::to_string(m_nAGB)},
                                      {"UUID", m_sUUID},
                                      {"Hash", sHash},
                                      {"Stamp", std::to_string(m_nCheckInStamp)},
                                      {"LogOut", bLogOut ? "1" : "0"},
                                      {"Base", BaseForRequest(m_nCheckInStamp)}});
  TZqMultipartField File;
  File.sName = "file";
  File.sFilePath = sSnd;
  File.sFileName = Format("Tovenlark_%d.snd", m_nAGB);
  File.sContentType = "application/octet-stream";
  const std::string sText =
      TrimText(Request([&] { return m_NetHttpClient->PostMultipart(sUrl, {File}, NetOptions(true)); }).sBody);
  Log("<- " + sText);
  // On a refusal the write flag stays true, as the trigger set it, and the changes can be offered
  // again. A lost answer arrives as an exception and is judged in ExecuteCommand.
  if (GetRetAndRem(sText, m_nRet, m_sRem, 3, "")) {
    m_bWeHaveWriteAccess.store(GetNamedIntValDef(sText, "WR", 1) != 0, std::memory_order_release);
    m_nWebStamp = GetNamedIntValDef(sText, "Stamp", 0);
  }
}

// Moves no file: it tells the endpoint whether the right is still wanted, and learns whether it is
// kept and whether another workstation asks for it.
void TSyncThread::PollInWorker() {
  m_bWeHaveWriteAccess.store(true, std::memory_order_release);
  if (!m_bWeRequestWriteAccess) Log(Format("-> Poll LocStamp=%d", m_nLocStamp.load()));
  const std::string sUrl = SignedUrl({{"Fn", "FileChk"},
                                      {"ID", std::to_string(m_nID)},
                                      {"AGB", std::to_string(m_nAGB)},
                                      {"UUID", m_sUUID},
                                      {"Stamp", std::to_string(m_nLocStamp.load())},
                                      {"WrReq", m_bWeRequestWriteAccess ? "1" : "0"}});
  const std::string sText = TrimText(Request([&] { return m_NetHttpClient->Get(sUrl, NetOptions(false)); }).sBody);
  if (GetRetAndRem(sText, m_nRet, m_sRem, 3, "")) {
    m_bWeHaveWriteAccess.store(GetNamedIntValDef(sText, "WR", 1) != 0, std::memory_order_release);
    m_bOthersRequestWriteAccess = GetNamedIntValDef(sText, "WrReq", 0) != 0;
  }
  // Polls that keep the right recur often and are logged only when they fail; one that gives the
  // right up is logged with its answer.
  if (!m_bWeRequestWriteAccess)
    Log("<- " + sText);
  else if (m_nRet != 0)
    Log(Format("<> -> Poll LocStamp=%d <- %s", m_nLocStamp.load(), sText));
}

// ---------------------------------------------------------------------------
// Triggers and finalize steps (main thread)

void TSyncThread::CommonTriggerStart() {
  // First step of every trigger, on the main thread: takes a snapshot of identity, folder and
  // signing key, so that the worker need not read the main connection. It overwrites fields the
  // worker uses, hence the demand that no command is running.
  LogAssert(!m_bIsBusy.load(std::memory_order_acquire), "TSyncThread still busy. Triggering new command not allowed");
  LogAssert(m_NetHttpClient != nullptr, "TSyncThread must be created by Create WITHOUT Parameters");
  LogAssert(m_DBReadFromMainThreadOnlyRef != nullptr, "TSyncThread DBReadFromMainThreadOnlyRef nil");
  // An abort left over from a stopped check-out would otherwise end the next transfer at once.
  m_bAbortTransfer.store(false, std::memory_order_release);
  // The check-out and check-in triggers set m_nWebStamp to 0 after this; a failed command gets the
  // old value back from here when it is finalized.
  m_nWebStampBeforeCmd = m_nWebStamp.load();
  const TSettingsRow R = ReadSettings(m_DBReadFromMainThreadOnlyRef->Connection());
  m_nID = R.nID;
  m_nAGB = R.nAGB;
  m_sUUID = R.sUUID;
  m_sDBDir = fs::path(m_DBReadFromMainThreadOnlyRef->Connection().Database()).parent_path().string();
  m_SignKey = SyncProofKey(m_WorkerDbParams.sPageKey, R.sAES, m_nID, m_nAGB, m_sUUID);
}

std::string TSyncThread::SignedUrl(std::vector<std::pair<std::string, std::string>> Params) const {
  // Time, nonce and public key are added before signing, so the signature covers them too, and
  // equal requests still get different URLs. The proof is made from the plain values;
  // percent-encoding happens only for the URL.
  Params.emplace_back("Ts", std::to_string(static_cast<int64_t>(std::time(nullptr))));
  Params.emplace_back("Nonce", ZqRandomHex(16));
  Params.emplace_back("Key", m_SignKey.PublicHex());
  const std::string sSig = m_SignKey.SignHex(ZqQueryProofText(SYNC_PROOF_DOMAIN, Params, "Sig"));
  std::string sUrl = m_sPhpSvr;
  char cSep = '?';
  // The first separator is a question mark, so the server address must not bring a query of its
  // own.
  for (const auto& [sName, sValue] : Params) {
    sUrl += cSep + sName + "=" + Q(sValue);
    cSep = '&';
  }
  return sUrl + "&Sig=" + sSig;
}

// With a base at stamp 12, a working copy at 12 or 15 may build on it and sends its MD5; one at 9
// sends an empty base.
std::string TSyncThread::BaseForRequest(int32_t nStamp) const {
  // A working copy below the base's stamp was put in place some other way (a restore).
  return nStamp >= m_nBaseStamp ? m_sBaseMd5 : "";
}

// Reads "md5 stamp" as KeepBase wrote it. A file that is missing, or not 32 lower-case hex digits
// followed by a stamp in range, leaves an empty base with stamp 0. The stamp is read as 64 bits,
// so that 3000000000 is seen as out of range and is not cut down to 32 bits.
void TSyncThread::ReadBase() {
  m_sBaseMd5.clear();
  m_nBaseStamp = 0;
  std::ifstream In(FileIn(Format("Tovenlark_%d.base", m_nAGB)));
  std::string sMd5;
  int64_t nStamp = -1;
  if (In >> sMd5 >> nStamp && sMd5.size() == 32 && nStamp >= 0 && nStamp <= INT32_MAX &&
      sMd5.find_first_not_of("0123456789abcdef") == std::string::npos) {
    m_sBaseMd5 = sMd5;
    m_nBaseStamp = static_cast<int32_t>(nStamp);
  }
}

// Runs once per thread object. The flag goes up before the file is read, so a missing or malformed
// token is not tried again with every command.
void TSyncThread::RestoreSession() {
  if (m_bSessionRestored) return;
  m_bSessionRestored = true;
  std::ifstream In(FileIn(Format("Tovenlark_%d.session", m_nAGB)));
  std::string sToken;
  if (In >> sToken && sToken.size() == 32 && sToken.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
    m_NetHttpClient->SetCookie(m_sPhpSvr, SYNC_SESSION_COOKIE, sToken);
    // Spares KeepSession from writing the same token back to the file.
    m_sSessionKept = sToken;
  }
}

// Called after an acknowledgement; it writes only when the endpoint handed out a token other than
// the one already kept.
void TSyncThread::KeepSession() {
  const std::string sToken = m_NetHttpClient->Cookie(SYNC_SESSION_COOKIE);
  if (sToken.empty() || sToken == m_sSessionKept) return;
  m_sSessionKept = sToken;
  try {
    ZqWriteFileOwnerOnly(FileIn(Format("Tovenlark_%d.session", m_nAGB)), sToken + "\n");
  } catch (const std::exception& E) {
    // Without it a holder that starts again waits for its own time-out: nothing is lost.
    Log(llWarning, Format("DBSync session not kept: %s", std::string(E.what())));
  }
}

// Records which copy at the endpoint the working database stems from. The file matters as much as
// the fields, because the check-out and check-in triggers read it again through ReadBase.
void TSyncThread::KeepBase(const std::string& sMd5, int32_t nStamp) {
  m_sBaseMd5 = sMd5;
  m_nBaseStamp = nStamp;
  try {
    ZqWriteFileOwnerOnly(FileIn(Format("Tovenlark_%d.base", m_nAGB)), Format("%s %d\n", sMd5, nStamp));
  } catch (const std::exception& E) {
    // Without it the next start takes the endpoint's copy again: nothing is lost.
    Log(llWarning, Format("DBSync base not kept: %s", std::string(E.what())));
  }
}

namespace {
// The password is made from FAES in the working database, so that connection must still be open
// here. Whoever calls this has to see to it that the password is cleared again.
void SetCodecPassword(TZqAesCodec* pCodec, TSqlConnection& Conn) {
  if (!pCodec) throw EZqError("TSyncThread CodecRef nil");
  const TSettingsRow R = ReadSettings(Conn);
  pCodec->SetPassword(ZqMakeCodecPassword(R.sAES, pCodec->Settings()));
}
}  // namespace

// Prepares a download and returns at once; the transfer itself is the worker's. The stamp is read
// from the database anew, and its value is kept apart so that Finalize_CheckOutDB can return to it
// when the working copy stays.
void TSyncThread::Trigger_CheckOutDB(bool bRequestWrite) {
  if (!Enabled()) return;
  LogAssert(!m_bWeHaveWriteAccess.load(std::memory_order_acquire),
            "Trigger_CheckOutDB NOT allowed when we ALREADY have write access");
  CommonTriggerStart();
  TSqlConnection& Conn = m_DBReadFromMainThreadOnlyRef->Connection();
  m_nLocStamp = ReadSettings(Conn).nStamp;
  m_nLocStampBeforeCheckOut = m_nLocStamp;
  SetCodecPassword(m_CodecRef, Conn);
  m_bWeRequestWriteAccess = bRequestWrite;
  ReadBase();
  // Not 0, so that a command that never got an answer does not pass for a success.
  m_nRet = 1;
  m_sRem.clear();
  m_nWebStamp = 0;
  m_bUseNewDB = false;
  m_Cmd = 1;
  m_bOthersRequestWriteAccess = false;
  m_bWeHaveWriteAccess.store(false, std::memory_order_release);
  // Must stay last: the worker may start as soon as it sees this flag, and everything set above
  // has to be in place by then.
  m_bIsBusy.store(true, std::memory_order_release);
}

// Encrypts the working file on the main thread before the worker gets its turn, so the caller
// waits for the encryption but not for the upload.
void TSyncThread::Trigger_CheckInDB(bool bLogOut) {
  if (!Enabled()) return;
  LogAssert(m_bWeHaveWriteAccess.load(std::memory_order_acquire), "Trigger_CheckInDB NOT allowed WITHOUT write access");
  CommonTriggerStart();
  TSqlConnection& Conn = m_DBReadFromMainThreadOnlyRef->Connection();
  m_nLocStamp = ReadSettings(Conn).nStamp;
  SetCodecPassword(m_CodecRef, Conn);
  ReadBase();
  // Under writeNever the check-in gives the right up, even without a log-out.
  m_bWeRequestWriteAccess = !bLogOut && m_WritePref != writeNever;
  m_nRet = 1;
  m_sRem.clear();
  m_nWebStamp = 0;
  m_bUseNewDB = false;
  m_Cmd = 2;
  m_bOthersRequestWriteAccess = false;
  m_bWeHaveWriteAccess.store(true, std::memory_order_release);

  const std::string sDb = Conn.Database();
  const std::string sSnd = FileIn(Format("Tovenlark_%d.snd", m_nAGB));
  // Closed, so that nothing is written through this connection while the file is being read for
  // the encryption.
  m_DBReadFromMainThreadOnlyRef->CloseConnection();
  // When this fails, the password is cleared and the database is open again before the error goes
  // on. m_bIsBusy was not set, so the worker does nothing, and m_nRet is still 1 when the next
  // tick finalizes the task.
  try {
    m_CodecRef->EncryptFile(sDb, sSnd);
    if (!WaitUntilOpenable(sSnd, 5000))
      throw EZqError("DB Encryptie duurt te lang. DB synchronisatie-checkin afgebroken");
  } catch (...) {
    m_CodecRef->ClearPassword();
    m_DBReadFromMainThreadOnlyRef->ReopenConnection();
    throw;
  }
  m_DBReadFromMainThreadOnlyRef->ReopenConnection();
  m_CodecRef->ClearPassword();
  Log("Encrypted file");
  // What the upload holds; a write after this point is a new block (see the write guard).
  m_nCheckInStamp = m_nLocStamp;
  // Suppose the upload holds stamp 8. A write during the transfer then has to open a new block and
  // raise the local stamp to 9, otherwise the finished check-in would count that change as
  // uploaded.
  m_bStampNextWrite = true;
  m_bCheckInReleasesRight = !m_bWeRequestWriteAccess;
  m_bIsBusy.store(true, std::memory_order_release);
}

// Needs no codec password and no base, since no file is sent. m_nWebStamp keeps its value because
// a poll does not bring a stamp.
void TSyncThread::Trigger_PollSvr(bool bRequestWrite) {
  if (!Enabled()) return;
  LogAssert(m_bWeHaveWriteAccess.load(std::memory_order_acquire), "Trigger_PollSvr ONLY allowed when we have write access");
  CommonTriggerStart();
  // Changes that are not checked in keep the right: asking for it keeps it.
  m_bWeRequestWriteAccess = bRequestWrite || m_bHasLocStampIncreased;
  m_nRet = 1;
  m_sRem.clear();
  m_bUseNewDB = false;
  m_Cmd = 3;
  m_bOthersRequestWriteAccess = false;
  m_bWeHaveWriteAccess.store(true, std::memory_order_release);
  m_bIsBusy.store(true, std::memory_order_release);
}

// At every moment the folder holds a whole administration under a name the start knows:
// the new copy was flushed before it got its name (the decryption); the working file is
// first copied to "Tovenlark.old", flushed, named and its folder synced; only then does the
// new copy replace the working file in one rename, and the folder is synced. The start
// takes "Tovenlark.old" back when the working file is gone or damaged.
bool TSyncThread::SwapInNewDatabase(std::string& sError) {
  ISyncDatabase& Db = *m_DBReadFromMainThreadOnlyRef;
  const std::string sSdb = Db.OpenParams().sDatabase;
  const std::string sNew = FileIn("Tovenlark.new"), sOld = FileIn("Tovenlark.old");
  // The connection has to be closed before the file under it is copied and replaced; each way out
  // below opens it again.
  Db.CloseConnection();
  try {
    ZqCopyFile(sSdb, sOld, true);
  } catch (const std::exception& E) {
    sError = Format("Nieuwe DB kon niet in gebruik worden genomen: %s", std::string(E.what()));
    Db.ReopenConnection();
    return false;
  }
  if (const int nErr = ZqMoveDurable(sNew, sSdb)) {
    std::error_code ec;
    if (fs::exists(sNew, ec)) {  // the rename itself failed: the working file is untouched
      sError = Format("Nieuwe DB kon niet in gebruik worden genomen: %s", std::string(std::strerror(nErr)));
      Db.ReopenConnection();
      return false;
    }
    // Renamed, but the folder could not be synced: the next sync of the folder keeps it.
    Log(llWarning, Format("NewDB renamed, folder not synced: %s", std::string(std::strerror(nErr))));
  }
  // Opening the new copy under its real name is the last test; only when that succeeds does the
  // swap count.
  try {
    Db.ReopenConnection();
    return true;
  } catch (const std::exception& E) {
    // A copy made with another key is the usual cause: every workstation needs the same key file.
    sError = Format("Nieuwe DB kon niet worden geopend: %s\r\rEen tweede werkplek van een gedeelde administratie "
                    "heeft een kopie van hetzelfde sleutelbestand (Tovenlark.dbkey) nodig.",
                    std::string(E.what()));
  }
  // Put the previous database back, through a flushed copy that replaces the new one at once.
  try {
    ZqCopyFile(sOld, sSdb, true);
  } catch (const std::exception& E) {
    Log(llError, Format("Previous DB not put back: %s", std::string(E.what())));
  }
  Db.ReopenConnection();
  return false;
}

// Returns false while the worker is still busy, and true once the outputs hold the result. With
// synchronisation off it reports the write right and code 0 and leaves nLocStamp alone. The swap
// happens here and not in the worker, because it closes and reopens the main connection.
bool TSyncThread::Finalize_CheckOutDB(bool& bDBIsNew, bool& bWeHaveWriteAccess, int32_t& nLocStamp,
                                      int32_t& nResultCode, std::string& sResultMsg) {
  sResultMsg.clear();
  bDBIsNew = false;
  if (!Enabled()) {
    bWeHaveWriteAccess = true;
    nResultCode = 0;
    sResultMsg = kSyncOffMsg;
    return true;
  }
  bWeHaveWriteAccess = false;
  nResultCode = 1;
  LogAssert(m_Cmd == 1, "Finalize_CheckOutDB called without first calling Trigger_CheckOutDB");
  if (m_bIsBusy.load(std::memory_order_acquire)) return false;
  m_Cmd = 0;
  if (m_bUseNewDB) {
    std::string sError;
    if (SwapInNewDatabase(sError)) {
      bDBIsNew = true;
      // Only after the swap, as the base must describe the file that is really in use.
      KeepBase(m_sGotMd5, m_nLocStamp.load());
      Log(llInfo, Format("NewDB in use! L/WStamp=%d/%d", m_nLocStamp.load(), m_nWebStamp.load()));
    } else {
      Log(llError, sError);
      m_bUseNewDB = false;
      m_nLocStamp = m_nLocStampBeforeCheckOut;
      // The old copy is not the newest: writing on it could overwrite newer work.
      m_bWeHaveWriteAccess.store(false, std::memory_order_release);
      m_nRet = 9;
      m_sRem = sError;
    }
  }
  if (!m_bUseNewDB) m_nLocStamp = m_nLocStampBeforeCheckOut;  // the working copy stayed
  if (m_nRet == 0) {
    // A local stamp above the endpoint's means that changes still wait for upload: local 7 and web
    // 5 sets the flag, 7 and 7 clears it.
    m_bHasLocStampIncreased = m_nWebStamp < m_nLocStamp;
  } else {
    // A failed check-out learned nothing about the endpoint's copy: what was known stays.
    m_nWebStamp = m_nWebStampBeforeCmd;
  }
  // Both stamps 0 with the right granted is the first run: there is no shared copy yet. The guard
  // raises the local stamp to 1, so that the check-in queued here has something to deliver.
  if (m_nRet == 0 && m_bWeHaveWriteAccess.load(std::memory_order_acquire) && m_nLocStamp == 0 && m_nWebStamp == 0) {
    Log(m_sRem);
    Log(llInfo, "====== DBSync EERSTE KEER Gestart. Locale DB wordt gebruikt als basis voor DBSync ======");
    CheckAndStampBeforeWrite_Exp(DB_READ_ONLY_MSG);
    AddTask(stCheckInAndContinue);
  }
  bWeHaveWriteAccess = m_bWeHaveWriteAccess.load(std::memory_order_acquire);
  nLocStamp = m_nLocStamp;
  nResultCode = m_nRet;
  sResultMsg = m_sRem;
  // Starts the wait anew, so that the next automatic round counts its delay from the end of this
  // task.
  m_nIdleTimeSince_LastTaskFinished = 0;
  return true;
}

// Returns false while the upload still runs. Otherwise it settles the stamps, and nWebStamp tells
// which state the endpoint is known to hold.
bool TSyncThread::Finalize_CheckInDB(bool& bWeHaveWriteAccess, int32_t& nWebStamp, int32_t& nResultCode,
                                     std::string& sResultMsg) {
  if (!Enabled()) {
    bWeHaveWriteAccess = true;
    nResultCode = 0;
    sResultMsg = kSyncOffMsg;
    return true;
  }
  LogAssert(m_Cmd == 2, "Finalize_CheckInDB called without first calling Trigger_CheckInDB");
  if (m_bIsBusy.load(std::memory_order_acquire)) return false;
  m_Cmd = 0;
  m_bCheckInReleasesRight = false;
  if (m_nRet != 0) m_nWebStamp = m_nWebStampBeforeCmd;  // nothing was stored
  // The base gets the stamp of the uploaded copy, not the present local one, which a write during
  // the transfer may have raised.
  if (m_nRet == 0) KeepBase(m_sUploadMd5, m_nCheckInStamp);
  bWeHaveWriteAccess = m_bWeHaveWriteAccess.load(std::memory_order_acquire);
  nWebStamp = m_nWebStamp;
  nResultCode = m_nRet;
  sResultMsg = m_sRem;
  // A write while the upload ran raised the local stamp past the uploaded one: those
  // changes stay pending.
  m_bStampNextWrite = false;
  // Local 8 and web 8 leaves nothing to upload; local 9 and web 8 keeps the flag. After a failure
  // the web stamp is back at its old value, so changes above it stay pending as well.
  if (m_nWebStamp >= m_nLocStamp.load()) m_bHasLocStampIncreased = false;
  m_nIdleTimeSince_LastTaskFinished = 0;
  return true;
}

// Also decides on handing over. With a delay of 60, a request from elsewhere is honoured once
// there were more than 60 ticks without a write and nothing is pending: the preference becomes
// writeWhenNeeded, and the next poll sends WrReq=0.
bool TSyncThread::Finalize_PollSvr(bool& bWeHaveWriteAccess, bool& bOthersRequestWriteAccess, int32_t& nResultCode,
                                   std::string& sResultMsg) {
  if (!Enabled()) {
    bWeHaveWriteAccess = true;
    bOthersRequestWriteAccess = false;
    nResultCode = 0;
    sResultMsg = kSyncOffMsg;
    return true;
  }
  LogAssert(m_Cmd == 3, "Finalize_PollSvr called without first calling Trigger_PollSvr");
  if (m_bIsBusy.load(std::memory_order_acquire)) return false;
  m_Cmd = 0;
  bWeHaveWriteAccess = m_bWeHaveWriteAccess.load(std::memory_order_acquire);
  bOthersRequestWriteAccess = m_bOthersRequestWriteAccess;
  nResultCode = m_nRet;
  sResultMsg = m_sRem;
  // Hand the right over only without changes that still need a check-in.
  if (m_bOthersRequestWriteAccess && m_nIdleTimeSince_LastDBWrite > m_nSyncDelay_s && !m_bHasLocStampIncreased)
    m_WritePref = writeWhenNeeded;
  m_nIdleTimeSince_LastTaskFinished = 0;
  return true;
}

// ---------------------------------------------------------------------------
// The write guard

void TSyncThread::StampNewWriteBlock() {
  // Raises the stamp in memory and in the database before the write it announces, so that the file
  // itself shows it is newer than the endpoint's copy. The pending flag follows only after the
  // database took the stamp.
  ++m_nLocStamp;
  Log(llInfo, Format("DB New WriteBlock Stamp->%d", m_nLocStamp.load()));
  WriteStamp(m_DBReadFromMainThreadOnlyRef->Connection(), m_nLocStamp.load());
  m_bHasLocStampIncreased = true;
  if (m_OnGuiNotifyFirstWriteEvent) m_OnGuiNotifyFirstWriteEvent();
}

// To be called before every write to the database. The stamp counts blocks of writes, not single
// ones: three writes after a check-in at stamp 5 leave it at 6, since the pending flag lets the
// second and third pass.
void TSyncThread::CheckAndStampBeforeWrite_Exp(const std::string& sExceptionMsgWhenWritingWhileReadOnly) {
  if (!Enabled()) return;
  if (!WeHaveWriteAccess()) throw EZqError(sExceptionMsgWhenWritingWhileReadOnly, HC_INFORMATION);
  // A check-in that gives the right up carries the last copy: nothing may be
  // written after it, or the change could never be checked in.
  // Nor after the log-out, which forgot the connection.
  if ((m_Cmd == 2 && m_bCheckInReleasesRight) || !m_DBReadFromMainThreadOnlyRef)
    throw EZqError(sExceptionMsgWhenWritingWhileReadOnly, HC_INFORMATION);
  // Restarts the quiet period that has to pass before an automatic check-in or a hand-over of the
  // right.
  m_nIdleTimeSince_LastDBWrite = 0;
  if (!m_bHasLocStampIncreased || m_bStampNextWrite) {
    if (m_bStampNextWrite) Log(llInfo, "DB written during checkin; changes stay pending");
    m_bStampNextWrite = false;
    StampNewWriteBlock();
  }
}

// ---------------------------------------------------------------------------
// Queue and state

std::string TSyncThread::TaskToStr(TSyncTask Task) {
  // Each code ends in ">", so none is the beginning of another; StrToTask relies on that.
  switch (Task) {
    case stCheckOutForReading: return "<CheckOutReadOnly>";
    case stCheckoutForReadingOrWriting: return "<CheckoutReadOrWrite>";
    case stCheckInAndContinue: return "<CheckInAndContinue>";
    case stCheckInAndLogOut: return "<CheckInAndLogOut>";
    case stPollSvr: return "<PollSvr>";
  }
  throw EZqAssertionFailed("TSyncThread.TaskToStr called with unknown Task");
}

std::string TSyncThread::TaskLogName(TSyncTask Task) {
  switch (Task) {
    case stCheckOutForReading: return "ChkOutRead";
    case stCheckoutForReadingOrWriting: return "ChkOutRdOrWr";
    case stCheckInAndContinue: return "ChkInAndCont";
    case stCheckInAndLogOut: return "ChkInAndLogOut";
    case stPollSvr: return "PollSvr";
  }
  throw EZqAssertionFailed("TSyncThread.TaskToStr called with unknown Task");
}

// Compares only the start of the entry, so the mark behind the code does no harm:
// "<PollSvr><IsStarted>" gives stPollSvr with bIsStarted true.
TSyncTask TSyncThread::StrToTask(const std::string& sLine, bool& bIsStarted) {
  bIsStarted = sLine.find(kStarted) != std::string::npos;
  for (TSyncTask T : {stCheckOutForReading, stCheckoutForReadingOrWriting, stCheckInAndContinue, stCheckInAndLogOut,
                      stPollSvr})
    if (sLine.rfind(TaskToStr(T), 0) == 0) return T;
  throw EZqAssertionFailed("TSyncThread.StrToTask called with unknown sTaskAndStartedCode");
}

// A started task counts as present, so the same task cannot be queued again until the tick that
// finalizes it has taken it off.
bool TSyncThread::IsTaskPresent(TSyncTask Task) const {
  bool bStarted = false;
  for (const std::string& s : m_slGuiTasks)
    if (StrToTask(s, bStarted) == Task) return true;
  return false;
}

// A task that is already in the queue is not added twice. Adding one also restarts the idle count,
// which keeps the timer from piling up automatic tasks.
void TSyncThread::AddTask(TSyncTask Task) {
  if (!Enabled()) return;
  if (IsTaskPresent(Task)) {
    Log(llWarning, Format("DBSync AddTask[%d]=%s ALREADY PRESENT, SO IGNORED", TaskCount() - 1, TaskLogName(Task)));
    return;
  }
  Log(Format("DBSync AddTask[%d]=%s", TaskCount(), TaskLogName(Task)));
  m_slGuiTasks.push_back(TaskToStr(Task));
  m_nIdleTimeSince_LastTaskFinished = 0;
  if (m_OnGuiNotifyTaskStarted)
    m_OnGuiNotifyTaskStarted(Task, TaskCount() == 1 ? tstAddAsFirstTask : tstAddAsPendingTask);
}

// Picks by state: a reader looks for a newer copy, a holder with changes uploads them, and a
// holder without changes polls.
void TSyncThread::AddDefaultSyncTask() {
  if (IsReadOnly())
    AddTask(stCheckoutForReadingOrWriting);
  else if (IsCheckInNeeded())
    AddTask(stCheckInAndContinue);
  else
    AddTask(stPollSvr);
}

void TSyncThread::ClearUnstartedTasks() {
  if (!Enabled()) return;
  Log("DBSync ClearTasks");
  // Only the front entry can be started, and it must stay: its command may still be running and
  // needs its finalize step.
  const bool bKeepFirst = !m_slGuiTasks.empty() && m_slGuiTasks.front().find(kStarted) != std::string::npos;
  if (bKeepFirst)
    m_slGuiTasks.resize(1);
  else
    m_slGuiTasks.clear();
}

// A stamp of 0 means unknown, so both must be filled before they are compared. Local 4 against web
// 6 is ageOld, 6 against 4 is ageNew.
TTriStateAge TSyncThread::LocalAge(TTriStateAge DefaultWhenUninitialized) const {
  if (!Enabled()) return ageSame;
  if (m_nLocStamp != 0 && m_nWebStamp != 0) {
    if (m_nLocStamp < m_nWebStamp.load()) return ageOld;
    if (m_nLocStamp > m_nWebStamp.load()) return ageNew;
    return ageSame;
  }
  return DefaultWhenUninitialized;
}

// With synchronisation off there is nobody to share with, and writing is always allowed.
bool TSyncThread::WeHaveWriteAccess() const {
  return !Enabled() || m_bWeHaveWriteAccess.load(std::memory_order_acquire);
}
bool TSyncThread::OthersRequestWriteAccess() const { return Enabled() && m_bOthersRequestWriteAccess; }
bool TSyncThread::IsBusy() const { return Enabled() && m_bIsBusy.load(std::memory_order_acquire); }
bool TSyncThread::IsCheckInNeeded() const { return Enabled() && m_bHasLocStampIncreased; }

// A local stamp above 0 is enough to switch synchronisation on, even without the signal from the
// web server.
void TSyncThread::InitBackground(bool bHaveReceivedEnabledOnWebServerSignal, int32_t nLocStamp) {
  m_bIsConfiguredForThisAGB = bHaveReceivedEnabledOnWebServerSignal || nLocStamp > 0;
  m_nLocStamp = nLocStamp;
  // No endpoint will grant the right in this case, so it is simply given.
  if (!m_bIsConfiguredForThisAGB) m_bWeHaveWriteAccess.store(true, std::memory_order_release);
  m_bOthersRequestWriteAccess = false;
  Log(Format("DBSync.InitBackgnd Enabled=%d LocStamp=%d Write=%d", m_bIsConfiguredForThisAGB ? 1 : 0, nLocStamp,
             m_bWeHaveWriteAccess.load() ? 1 : 0));
}

// Has to come after InitBackground: while synchronisation is not enabled the call is ignored, and
// neither timer nor events are connected.
void TSyncThread::InitGUI(ISyncGuiTimer* pTimer, TGuiNotifyTaskStartedEvent OnTaskStarted,
                          TGuiNotifyTaskFinishedEvent OnTaskFinished, TGuiNotifyFirstWriteEvent OnFirstWriteEvent) {
  if (!Enabled()) {
    Log("DBSync InitGUI IGNORED because NOT Enabled");
    return;
  }
  m_TTimerRef = pTimer;
  m_OnGuiNotifyTaskStarted = std::move(OnTaskStarted);
  m_OnGuiNotifyTaskFinished = std::move(OnTaskFinished);
  m_OnGuiNotifyFirstWriteEvent = std::move(OnFirstWriteEvent);
  if (m_TTimerRef) {
    LogAssert(!m_TTimerRef->HasHandler(), "OnTimer event voor TSyncThread GuiTimer moet designtime nil zijn");
    // The idle counters count ticks and are compared with a delay in seconds, so a tick has to be
    // one second.
    LogAssert(m_TTimerRef->Interval() == 1000, "Interval voor TSyncThread GuiTimer moet 1000 zijn");
    m_TTimerRef->SetHandler([this] { OnGuiTimerTick(); });
    m_TTimerRef->SetEnabled(true);
  }
  Log("DBSync.InitGUI end");
}

// Does one step per tick: nothing while the worker is busy, otherwise it triggers the front task,
// finalizes it when it was started, or decides with an empty queue whether an automatic task is
// due. A task thus takes at least two ticks.
void TSyncThread::OnGuiTimerTick() {
  if (!Enabled() || m_bIsBusy.load(std::memory_order_acquire)) return;
  // Keeps the timer off for the length of this tick and switches it on again on every way out,
  // exceptions included. A handler may show a dialog, and a tick arriving during it would
  // otherwise work on the queue a second time.
  struct TTimerPause {
    ISyncGuiTimer* p;
    explicit TTimerPause(ISyncGuiTimer* pT) : p(pT) {
      if (p) p->SetEnabled(false);
    }
    ~TTimerPause() {
      if (p) p->SetEnabled(true);
    }
  } Pause(m_TTimerRef);

  // Ticks during a transfer returned above and are not counted, so the idle times leave out the
  // time that a command was running.
  ++m_nIdleTimeSince_LastTaskFinished;
  ++m_nIdleTimeSince_LastDBWrite;
  bool bDBIsNew = false, bWeHaveWriteAccess = false, bOthers = false;
  int32_t nResultCode = 3, nDummy = 0;
  std::string sResultMsg = "Never changed below";

  if (m_slGuiTasks.empty()) {
    // A delay of 0 switches the automatic tasks off; tasks that were added by hand still run.
    if (m_nSyncDelay_s > 0 && !m_bLoggingOutBeforeDestroy) {
      const bool bWrite = m_bWeHaveWriteAccess.load(std::memory_order_acquire);
      // With a delay of 60, tick 61 without a task makes a reader check out. A holder checks in
      // when it has changes and has not written for more than 60 ticks either, and polls
      // otherwise.
      if (m_nIdleTimeSince_LastTaskFinished > m_nSyncDelay_s) {
        if (bWrite)
          AddTask(m_nIdleTimeSince_LastDBWrite > m_nSyncDelay_s && IsCheckInNeeded() ? stCheckInAndContinue
                                                                                     : stPollSvr);
        else
          AddTask(stCheckoutForReadingOrWriting);
      } else if (bWrite) {
        // Within the delay a holder without changes polls as soon as the queue is empty, and so
        // hears soon that another workstation wants the right. One with changes waits for the
        // delay.
        if (!IsCheckInNeeded()) AddTask(stPollSvr);
      } else if (m_bWeRequestWriteAccess) {
        // The last command asked for the right and did not get it, so it asks again without
        // waiting for the delay.
        AddTask(stCheckoutForReadingOrWriting);
      }
    }
    return;
  }

  bool bStarted = false;
  const TSyncTask Task = StrToTask(m_slGuiTasks.front(), bStarted);
  const bool bNeedsRight = Task == stCheckInAndContinue || Task == stCheckInAndLogOut || Task == stPollSvr;
  // The right may have gone since the task was queued, and these triggers demand it, so the task
  // is dropped. A started task is let through, because its own transfer may be what gave the right
  // up.
  if (!bStarted && bNeedsRight && !m_bWeHaveWriteAccess.load(std::memory_order_acquire)) {
    m_slGuiTasks.erase(m_slGuiTasks.begin());
    return;
  }
  // A started task leaves the queue before it is finalized, so a task that the finalize step or a
  // handler adds is not taken for a duplicate of it.
  if (bStarted)
    m_slGuiTasks.erase(m_slGuiTasks.begin());
  else
    m_slGuiTasks.front() += kStarted;

  switch (Task) {
    case stCheckOutForReading:
    case stCheckoutForReadingOrWriting:
      // The worker was found idle at the top of this tick, so the Finalize_ calls do not meet a
      // running command and their return value is not tested.
      if (bStarted)
        Finalize_CheckOutDB(bDBIsNew, bWeHaveWriteAccess, nDummy, nResultCode, sResultMsg);
      else
        Trigger_CheckOutDB(Task == stCheckoutForReadingOrWriting && m_WritePref == writeAlways);
      break;
    case stCheckInAndContinue:
    case stCheckInAndLogOut:
      if (bStarted)
        Finalize_CheckInDB(bWeHaveWriteAccess, nDummy, nResultCode, sResultMsg);
      else
        Trigger_CheckInDB(Task == stCheckInAndLogOut);
      break;
    case stPollSvr:
      if (bStarted)
        Finalize_PollSvr(bWeHaveWriteAccess, bOthers, nResultCode, sResultMsg);
      else
        Trigger_PollSvr(m_WritePref == writeAlways);
      break;
    default: throw EZqAssertionFailed("OnGuiTimerTick found bad TaskCode");
  }
  // The started event comes twice for a task, from AddTask when it is queued and from here with
  // tstTriggered. Finished events are held back during the log-out.
  if (!bStarted) {
    if (m_OnGuiNotifyTaskStarted) m_OnGuiNotifyTaskStarted(Task, tstTriggered);
  } else if (!m_bLoggingOutBeforeDestroy && m_OnGuiNotifyTaskFinished) {
    m_OnGuiNotifyTaskFinished(Task, bDBIsNew, bWeHaveWriteAccess, LocalAge(ageSame), nResultCode, sResultMsg);
  }
}

// Blocks the calling thread until the queue is empty, doing the timer's work itself every 100 ms.
// Pending changes are uploaded with a log-out, and a right without changes is given up by a poll.
void TSyncThread::WaitLogOut() {
  if (!Enabled()) return;
  Log("DBSync.WaitLogOut start");
  // Stops the automatic tasks, which would otherwise keep refilling the queue this method waits
  // for.
  m_bLoggingOutBeforeDestroy = true;
  ClearUnstartedTasks();
  // Makes the coming poll send WrReq=0, so that the right is released and not renewed.
  m_WritePref = writeNever;
  // A check-out still running is of no use now: no change waits on a reader, and its
  // copy would only be swapped in to be closed. Its transfer stops at once.
  const bool bCheckOutRunning = m_bIsBusy.load(std::memory_order_acquire) && m_Cmd == 1;
  if (bCheckOutRunning) {
    Log("DBSync.WaitLogOut stops the running check-out");
    m_bAbortTransfer.store(true, std::memory_order_release);
  }
  // A reader without changes has nothing to hand in or give up and queues nothing.
  const auto QueueLogOut = [this] {
    if (IsCheckInNeeded())
      AddTask(stCheckInAndLogOut);
    else if (WeHaveWriteAccess())
      AddTask(stPollSvr);
  };
  QueueLogOut();
  // Every command ends within its transfer limits, so both rounds are bounded.
  for (int nRound = 1, nPass = 1; !m_slGuiTasks.empty(); ++nRound) {
    // Returns at once while the worker is busy, so this loop simply waits until a running transfer
    // has ended.
    OnGuiTimerTick();
    if (!m_Thread.joinable()) RunPendingCommand();  // no worker running: transfer here
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (nRound % 20 == 0) Log("DBSync.WaitLogOut...");
    // A check-out that ended with the right before it could be stopped gives it up again.
    if (bCheckOutRunning && m_slGuiTasks.empty() && nPass++ == 1) QueueLogOut();
  }
  // Without this reference the write guard refuses every later write. The handlers are dropped as
  // well, since the objects they are bound to may go before this thread object does.
  m_DBReadFromMainThreadOnlyRef = nullptr;
  m_OnGuiNotifyTaskStarted = nullptr;
  m_OnGuiNotifyTaskFinished = nullptr;
  m_OnGuiNotifyFirstWriteEvent = nullptr;
}
