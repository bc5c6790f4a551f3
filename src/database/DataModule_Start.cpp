// The data module's start and end: paths, directory tree, the lock, the
// rotating backups, opening or creating the database, the sync thread and the
// extra backups at the end.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <sqlite3.h>

#include "TvlVersion.h"
#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "components/ZQUtils_Files.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "platform/os/ZqOsFiles.h"
#include "platform/os/ZqOsProcess.h"

namespace fs = std::filesystem;

namespace {

TDmSyncThreadFactory& FactorySlot() {
  static TDmSyncThreadFactory Factory;
  return Factory;
}

std::string Join(const std::string& sDir, const std::string& sName) { return (fs::path(sDir) / sName).string(); }

std::string TrimStr(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

bool SameTextPath(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool DirExists(const std::string& s) {
  std::error_code ec;
  return fs::is_directory(s, ec);
}
bool FileExists(const std::string& s) {
  std::error_code ec;
  return fs::is_regular_file(s, ec);
}
void ForceDir(const std::string& s) {
  ZqCreateOwnerDirs(s);  // the data tree is the owner's only, whatever the umask
  if (!DirExists(s)) RaiseZq("De map kon niet worden aangemaakt:\r\r" + s);
}

std::string BackupName(const std::string& sDir, int n) { return TDM::StartBackupName(sDir, n); }

bool TimeBefore(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}
bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// A new copy waits under this name until it passed its check; only then it becomes 01.
std::string UncheckedName(const std::string& sDir) { return BackupName(sDir, 1) + ".new"; }
// A copy that failed its check is kept here, apart from the backups it must not push out.
std::string DamagedName(const std::string& sDir) { return Join(sDir, "Tovenlark backup beschadigd.bak"); }

// Copies the open database towards sDest: its bytes copied by the kernel from the descriptor
// kept beside the connection (never closed while the engine holds locks), in one read
// snapshot, so the copy needs no write lock. The copy keeps the file's modification time. The bytes go to a temporary file beside
// sDest, not yet flushed: PlaceCopy flushes it and gives it its name, so the copy appears
// under its name only when complete and on disk. OnStep, when given, hears the bytes done of
// the whole as the copy goes on. nullptr when the copy failed (logged).
using TCopyStep = std::function<void(int64_t nDone, int64_t nSize)>;
std::unique_ptr<TZqTempBeside> SnapshotToTemp(TSqlConnection& Conn, const std::string& sDbFile,
                                              const std::string& sDest, const TCopyStep& OnStep = {}) {
  // A step every few megabytes: often enough for the bar, rare enough to cost nothing.
  constexpr int64_t kStepBytes = int64_t{4} << 20;
  // Another workstation committing holds off the snapshot only for its commit: tried again.
  for (int nTry = 1;; ++nTry) {
    try {
      auto pTmp = std::make_unique<TZqTempBeside>(sDest);
      TZqTempBeside& Tmp = *pTmp;
      Conn.InReadSnapshot([&] {
        struct stat Src {};
        const bool bStat = ::stat(sDbFile.c_str(), &Src) == 0;
        const int64_t nSize = Conn.FileSize();
        if (OnStep) OnStep(0, nSize);
        const int nSrcFd = Conn.KeptFileDescriptor();
        for (int64_t nDone = 0; nDone < nSize;) {
          const int64_t n = std::min(kStepBytes, nSize - nDone);
          Tmp.CopyFrom(nSrcFd, nDone, n);
          nDone += n;
          if (OnStep) OnStep(nDone, nSize);
        }
        // Nothing commits while the snapshot is held, so the time is the time of these bytes.
        if (bStat && Src.st_size == nSize) {
          const timespec Times[2] = {Src.st_atim, Src.st_mtim};
          ::utimensat(AT_FDCWD, Tmp.Path().c_str(), Times, 0);
        }
      });
      return pTmp;
    } catch (const ESqliteError& E) {
      LogFmt(llWarning, "Copy to %s failed (try %d): %s", sDest, nTry, E.Detail());
      if (E.StoreFault() != TSqlStoreFault::sfkBusy || nTry == TDM::START_BUSY_TRIES) return nullptr;
    } catch (const std::exception& E) {
      LogFmt(llWarning, "Copy to %s failed: %s", sDest, std::string(E.what()));
      return nullptr;
    }
  }
}

// Flushes a copy of SnapshotToTemp to disk and gives it the name sDest; false (logged) when
// that failed.
bool PlaceCopy(TZqTempBeside& Tmp, const std::string& sDest) {
  try {
    // A copy of the administration is as private as the file.
    return Tmp.Place(0600);
  } catch (const std::exception& E) {
    LogFmt(llWarning, "Copy to %s failed: %s", sDest, std::string(E.what()));
    return false;
  }
}

bool SnapshotCopy(TSqlConnection& Conn, const std::string& sDbFile, const std::string& sDest) {
  const std::unique_ptr<TZqTempBeside> pTmp = SnapshotToTemp(Conn, sDbFile, sDest);
  return pTmp && PlaceCopy(*pTmp, sDest);
}

// The first 64 KiB (the first page at any page size) of the backup equal those of the open
// database, read through its connection: every commit rewrites the first page, so a change
// that kept the size and the time shows there.
bool SameFirstPage(const std::string& sBackup, TSqlConnection& Conn) {
  std::string sB(65536, '\0');
  const int fd = ::open(sBackup.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t n = 0;
  while (n < sB.size()) {
    const ssize_t r = ::read(fd, sB.data() + n, sB.size() - n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    n += static_cast<size_t>(r);
  }
  ::close(fd);
  sB.resize(n);
  try {
    const int64_t nSize = Conn.FileSize();
    std::string sF(static_cast<size_t>(std::min<int64_t>(nSize, 65536)), '\0');
    Conn.ReadFileBytes(0, sF.data(), static_cast<int>(sF.size()));
    return sF == sB;
  } catch (const std::exception&) {
    return false;
  }
}

// Answers whether sBackup still is exactly the open database sFile: same size, modification
// time and first page, and the file not written since the copy. The copy keeps the time of
// the bytes it holds and got its name after it was taken, so a later write gives the file
// another time or, within the same clock tick, a time no later than the copy's change time;
// the first page, which every commit rewrites, tells that case and a time put back.
bool BackupIsTheFile(const std::string& sBackup, const std::string& sFile, TSqlConnection& Conn) {
  struct stat B {}, F {};
  if (::stat(sBackup.c_str(), &B) != 0 || ::stat(sFile.c_str(), &F) != 0) return false;
  return S_ISREG(B.st_mode) && S_ISREG(F.st_mode) && B.st_size == F.st_size && SameTime(B.st_mtim, F.st_mtim) &&
         TimeBefore(F.st_mtim, B.st_ctim) && SameFirstPage(sBackup, Conn);
}

// Gives the checked copy the name 01 after moving the older backups one number up (the
// oldest of nCount goes).
void RotateIn(const std::string& sDir, const std::string& sChecked, int nCount) {
  const TFileCopyOptions Opt{coAllowOverwrite, coAllowCreateDir};
  if (FileExists(BackupName(sDir, 1))) {
    ForceDeleteFile(BackupName(sDir, nCount));
    for (int i = nCount - 1; i >= 1; --i)
      if (FileExists(BackupName(sDir, i))) TryCopyOrMoveFile(BackupName(sDir, i), BackupName(sDir, i + 1), Opt, cmMove);
  }
  // Its folder is synced at once: a backup counts only once its name survives a power cut.
  if (const int nErr = ZqMoveDurable(sChecked, BackupName(sDir, 1)); nErr != 0)
    LogFmt(llError, "Backup %s could not be named 01 (errno %d)", sChecked, nErr);
}

const char* kAlreadyOpen = "Tovenlark is al eerder geopend.\r\rDeze nieuwe instantie zal nu automatisch worden afgesloten.";

// A copy that may be kept as a backup: not empty, opened by this key, the engine's
// quick_check finds nothing wrong and its settings row with the schema version reads back.
// Reads only; writes nothing.
bool IsNonEmptyFile(const std::string& sFile) {
  std::error_code ec;
  return fs::is_regular_file(sFile, ec) && fs::file_size(sFile, ec) > 0 && !ec;
}

// Opened with this key, never waiting for a lock.
void OpenWithKey(TSqlConnection& C, const std::string& sFile, const TDbSecrets& Secrets) {
  TSqlOpenParams P;
  P.sDatabase = sFile;
  P.sPageKey = Secrets.sPageKey;
  P.LockingMode = TSqlLockingMode::slmNormal;
  P.nBusyTimeoutMs = 0;
  C.Open(P);
}

bool ReadsSchemaVersion(TSqlConnection& C) {
  TSqlStatement Q(C, "SELECT FDB_VERSIE FROM SETTINGS");
  return Q.Step() && Q.ColumnInt(0) > 0;
}

bool IsUsableBackup(const std::string& sFile, const TDbSecrets& Secrets) {
  if (!IsNonEmptyFile(sFile)) return false;
  try {
    TSqlConnection C;
    OpenWithKey(C, sFile, Secrets);
    {
      TSqlStatement Q(C, "PRAGMA quick_check");
      if (!Q.Step() || Q.ColumnText(0) != "ok" || Q.Step()) return false;
    }
    return ReadsSchemaVersion(C);
  } catch (const std::exception&) {
    return false;
  }
}

// Opens as an administration with this key: its settings row with the schema version
// reads back. Cheaper than IsUsableBackup: no check of every page.
bool OpensAsAdministration(const std::string& sFile, const TDbSecrets& Secrets) {
  if (!IsNonEmptyFile(sFile)) return false;
  try {
    TSqlConnection C;
    OpenWithKey(C, sFile, Secrets);
    return ReadsSchemaVersion(C);
  } catch (const ESqliteError& E) {
    // Only a file that is no database, or a damaged one, counts as lost; a busy or locked
    // one is another program's.
    const int nRc = E.ResultCode() & 0xff;
    return !(nRc == SQLITE_NOTADB || nRc == SQLITE_CORRUPT || nRc == SQLITE_ERROR || nRc == SQLITE_CANTOPEN);
  } catch (const std::exception&) {
    return false;
  }
}

// A check-out of the shared database copies the working file to "Tovenlark.old" before the
// new copy replaces it. When the working file is gone or no longer opens as an
// administration after that, while the kept copy opens with the same key and passes its
// check, the kept copy is put back; a damaged working file is set aside, never deleted.
void TakeBackCopyBeforeSwap(const std::string& sDbDir, const std::string& sDbFile, const TDbSecrets& Secrets) {
  const std::string sOld = Join(sDbDir, "Tovenlark.old");
  if (!FileExists(sOld)) return;
  const bool bThere = FileExists(sDbFile);
  if (bThere && OpensAsAdministration(sDbFile, Secrets)) return;
  if (!IsUsableBackup(sOld, Secrets)) {
    LogFmt(llWarning, "%s not usable either: nothing taken back", sOld);
    return;
  }
  if (bThere) {
    const std::string sAside = Join(sDbDir, "Tovenlark beschadigd.sdb");
    if (const int nErr = ZqMoveDurable(sDbFile, sAside)) {
      LogFmt(llError, "Damaged %s not set aside (errno %d): %s not taken back", sDbFile, nErr, sOld);
      return;
    }
    LogFmt(llWarning, "Damaged %s set aside as %s", sDbFile, sAside);
  }
  ZqCopyFile(sOld, sDbFile, false);
  LogFmt(llWarning, "%s taken back as %s after an interrupted swap", sOld, sDbFile);
}

std::string ModTimeText(const std::string& sFile) {
  struct stat St {};
  if (::stat(sFile.c_str(), &St) != 0) return "?";
  struct tm Tm {};
  localtime_r(&St.st_mtim.tv_sec, &Tm);
  char s[32];
  std::strftime(s, sizeof s, "%d-%m-%Y %H:%M", &Tm);
  return s;
}

// The words for a database that cannot be opened or written, by the engine's answer. sHint
// names the newest usable backup; bUsableBackup says there is one.
std::string OpenFailureText(const ESqliteError& E, const std::string& sDbFile, bool bExclusive,
                            const std::string& sHint, bool bUsableBackup, const std::string& sDamageAdvice) {
  std::error_code ec;
  const int nRc = E.ResultCode();
  // Another instance holds the lock file in the exclusive mode; in the normal mode another
  // workstation is writing, which is no refusal.
  if (nRc == SQLITE_BUSY || nRc == SQLITE_LOCKED)
    return bExclusive ? kAlreadyOpen : SqlStoreFaultText(TSqlStoreFault::sfkBusy, sDbFile);
  if (nRc == SQLITE_READONLY || nRc == SQLITE_CANTOPEN || nRc == SQLITE_PERM || nRc == SQLITE_IOERR ||
      ::access(sDbFile.c_str(), W_OK) != 0)
    return "De Tovenlark database kan niet beschreven worden: de schijf of de map is alleen-lezen of vol.\r\r" +
           sDbFile + "\r\rControleer de rechten en de vrije ruimte van de schijf. Er is niets gewijzigd." + sHint;
  const uintmax_t nSize = fs::file_size(sDbFile, ec);
  // A first page that does not decode while a backup beside it opens with this key is
  // damage: the key is the administration's.
  if (nRc == SQLITE_NOTADB && !ec && nSize >= 1024 && nSize % 1024 == 0 && !bUsableBackup)
    return "De Tovenlark database kan niet geopend worden: de sleutel past niet bij dit bestand.\r\r" + sDbFile +
           "\r\rControleer het sleutelbestand of de sleutel-instelling van deze computer. Een tweede werkplek van "
           "een gedeelde administratie heeft een kopie van hetzelfde sleutelbestand (Tovenlark.dbkey) nodig." +
           sHint;
  return SqlStoreFaultText(TSqlStoreFault::sfkCorrupt, sDbFile, kSqlNothingChanged, sDamageAdvice);
}

}  // namespace

const TDM::TUsableBackup& TDM::NewestUsableBackup() {
  if (m_NewestUsable) return *m_NewestUsable;
  // The newest of each folder that passes the check; of the two, the later one.
  TUsableBackup Best;
  struct stat BestSt {};
  auto Scan = [&](const std::string& sDir, int nCount) {
    if (sDir.empty()) return;
    for (int i = 1; i <= nCount; ++i) {
      const std::string sBak = BackupName(sDir, i);
      if (!IsUsableBackup(sBak, m_Secrets)) continue;
      struct stat St {};
      ::stat(sBak.c_str(), &St);
      if (Best.sFile.empty() || TimeBefore(BestSt.st_mtim, St.st_mtim)) {
        Best.sFile = sBak;
        BestSt = St;
      }
      return;
    }
  };
  Scan(DbDir(), START_BACKUP_COUNT);
  if (!m_sAutoBakDir.empty() && !SameTextPath(m_sAutoBakDir, DbDir())) Scan(m_sAutoBakDir, AUTOBAK_COUNT);
  m_NewestUsable = Best;
  return *m_NewestUsable;
}

std::string TDM::BackupHint() {
  const TUsableBackup& B = NewestUsableBackup();
  if (B.sFile.empty())
    return "\r\rEr is geen reservekopie (\"Tovenlark backup NN.bak\") gevonden die met de sleutel van deze computer "
           "als Tovenlark administratie geopend kan worden in de map:\r\r" +
           DbDir();
  return "\r\rDe nieuwste bruikbare reservekopie is \"" + fs::path(B.sFile).filename().string() + "\" van " +
         ModTimeText(B.sFile) + " in de map:\r\r" + fs::path(B.sFile).parent_path().string();
}

std::string TDM::DamageAdvice() {
  const std::string sHint = BackupHint().substr(2);
  if (NewestUsableBackup().sFile.empty()) return sHint + "\r\rNeem contact op met de ondersteuning.";
  return sHint + "\r\rSluit Tovenlark af en zet deze reservekopie terug als \"" + std::string(DB_FILE_NAME) +
         "\" in de map:\r\r" + DbDir() + "\r\rof neem contact op met de ondersteuning.";
}

bool TDM::KeepCheckedCopy(const std::string& sDir, const std::string& sCopy, int nCount) {
  return KeepOrSetAside(sDir, sCopy, nCount, IsUsableBackup(sCopy, m_Secrets));
}

bool TDM::KeepOrSetAside(const std::string& sDir, const std::string& sCopy, int nCount, bool bUsable) {
  if (bUsable) {
    RotateIn(sDir, sCopy, nCount);
    m_NewestUsable = TUsableBackup{BackupName(sDir, 1)};
    return true;
  }
  // Pushes nothing out: the good backups stay, and the user learns which one to use.
  const std::string sDamaged = DamagedName(sDir);
  const int nErr = ZqMoveDurable(sCopy, sDamaged);
  LogFmt(llError, "The copy %s failed its check: kept aside as %s (errno %d), no backup rotated", sCopy, sDamaged,
         nErr);
  ShellServices().ShowWarning(SqlStoreFaultText(
      TSqlStoreFault::sfkCorrupt, DbFile(),
      "De kopie die Tovenlark er zojuist van maakte is apart gezet als \"" + fs::path(sDamaged).filename().string() +
          "\" en heeft geen reservekopie verdrongen.",
      DamageAdvice()));
  return false;
}

namespace {
// The start's copy flushed and named sCopy, then checked; touches nothing but the copy, so
// it may run on a thread of its own.
TDM::TStartCopyCheck PlaceAndCheck(std::unique_ptr<TZqTempBeside> pTmp, const std::string& sCopy,
                                   const TDbSecrets& Secrets) {
  if (pTmp && !PlaceCopy(*pTmp, sCopy)) return TDM::TStartCopyCheck::scNotPlaced;
  return IsUsableBackup(sCopy, Secrets) ? TDM::TStartCopyCheck::scUsable : TDM::TStartCopyCheck::scDamaged;
}
}  // namespace

void TDM::CheckStartBackup() {
  if (m_sStartBackupCopy.empty()) return;
  const std::string sCopy = std::exchange(m_sStartBackupCopy, {});
  TStartCopyCheck Check = TStartCopyCheck::scNotPlaced;
  if (m_StartBackupCheck.valid()) {
    Check = m_StartBackupCheck.get();
    m_StartBackupChecker.join();
  } else {
    Check = PlaceAndCheck(std::move(m_pStartBackupTmp), sCopy, m_Secrets);
  }
  // A copy that could not be written is silent, as rotation failures are.
  if (Check == TStartCopyCheck::scNotPlaced) return;
  if (KeepOrSetAside(DbDir(), sCopy, START_BACKUP_COUNT, Check == TStartCopyCheck::scUsable))
    Log("Start backup checked and kept as backup 01");
}

bool TDM::BeginStartBackupCheck(std::function<void()> OnChecked) {
  if (m_sStartBackupCopy.empty() || m_StartBackupCheck.valid()) return false;
  std::promise<TStartCopyCheck> Check;
  m_StartBackupCheck = Check.get_future();
  // Flushes and reads only the copy, which nothing else touches until its result is applied.
  m_StartBackupChecker =
      std::thread([pTmp = std::move(m_pStartBackupTmp), sCopy = m_sStartBackupCopy, Secrets = m_Secrets,
                   Check = std::move(Check), OnChecked = std::move(OnChecked)]() mutable {
        Check.set_value(PlaceAndCheck(std::move(pTmp), sCopy, Secrets));
        try {
          if (OnChecked) OnChecked();
        } catch (...) {
          // The result waits for CheckStartBackup all the same.
        }
      });
  Log("Start backup check begun beside the window");
  return true;
}

std::string DbNewerVersionText(int32_t nVersion, const std::string& sDbFile) {
  return Format("De Tovenlark database is bijgewerkt door een nieuwere versie van Tovenlark (databaseversie %d; deze "
                "versie kent databaseversies tot en met %d) en kan met deze versie niet geopend worden.\r\r%s\r\r"
                "Installeer de nieuwste versie van Tovenlark op deze computer. Er is niets gewijzigd.",
                nVersion, DB_VERSION_NEW, sDbFile);
}

void SetDmSyncThreadFactory(TDmSyncThreadFactory Factory) { FactorySlot() = std::move(Factory); }
const TDmSyncThreadFactory& DmSyncThreadFactory() { return FactorySlot(); }

TDM::TLockFd::~TLockFd() {
  if (nFd >= 0) ::close(nFd);
}

void TDM::SetShellServices(IDmShellServices* pShell) noexcept { m_pShellServices = pShell ? pShell : &m_NoShell; }

std::string TDM::IniFilename() const { return Join(m_sIniDir, "Tovenlark.ini"); }
std::string TDM::DbDir() const { return Join(m_sDataDir, "DB"); }
std::string TDM::DbFile() const { return Join(DbDir(), DB_FILE_NAME); }
std::string TDM::LocalSettingsFile() const { return Join(DbDir(), "Tovenlark_Local.Settings"); }
std::string TDM::LogDir() const { return Join(m_sDataDir, "Logs"); }
std::string TDM::InboxDir() const { return Join(m_sDataDir, "Inbox"); }
std::string TDM::OutboxDir() const { return Join(m_sDataDir, "Outbox"); }
// The archives are siblings: the parent's path followed directly by "Archive".
std::string TDM::InboxArchiveDir() const { return InboxDir() + "Archive"; }
std::string TDM::OutboxArchiveDir() const { return OutboxDir() + "Archive"; }
std::string TDM::TrashDir() const { return Join(m_sDataDir, "Trash"); }
std::string TDM::ReportsDir() const { return Join(m_sDataDir, "Reports"); }
std::string TDM::TemplatesDir() const { return Join(ReportsDir(), "Templates"); }
std::string TDM::MextraExportFile() const { return Join(InboxDir(), "MextraExport.xlsx"); }
std::string TDM::ZorrooExportFile() const { return Join(InboxDir(), "ZorrooExport.xlsx"); }

void TDM::SetAndStoreUsername(const std::string& sUsername) {
  Login.m_sUsername = sUsername;
  IniWriteStr(IniFilename(), "General", "DefaultUser", sUsername);
}

int32_t TDM::AanbiederID() { return DbGetInt("SELECT FAANBIEDER FROM SETTINGS"); }
bool TDM::IsSamen1PlanActive() { return DbGetIntDef("SELECT FS1PLAN FROM SETTINGS", 0) != 0; }
// The program is updated with its installation, never by itself.
void TDM::AutoUpdateExeIfNeeded() { Log("AutoUpdateExeIfNeeded not used: the program does not update itself"); }

void TDM::DataModuleCreate(const std::vector<std::string>& Args, const std::string& sHomeDir) {
  m_sInitError = "DB initialisatie niet volledig doorlopen!";
  try {
    StartUp(Args, sHomeDir);
  } catch (const std::exception& E) {
    Log(llWarning, E.what());
    ShellServices().RequestTerminate();
    throw;
  }
}

namespace {
// True while sPath still names the file nFd has open: a clean close removes the lock file,
// and a lock taken on a file removed between its open and its lock guards nothing.
bool IsFileAtPath(int nFd, const std::string& sPath) {
  struct stat Open {}, AtPath {};
  return ::fstat(nFd, &Open) == 0 && ::stat(sPath.c_str(), &AtPath) == 0 && Open.st_dev == AtPath.st_dev &&
         Open.st_ino == AtPath.st_ino;
}
}  // namespace

void TDM::AcquireDbLock(bool bExclusive) {
  const std::string sLock = DbFile() + ".lock";
  // Another instance closing meanwhile removes the file: the lock is then taken again on
  // the one at the path. Only a run of such closes repeats this, never a held lock.
  for (int nTry = 1;; ++nTry) {
    int nFd = ::open(sLock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (nFd < 0) {
      m_bForcedAbortFromCreate = true;
      RaiseZq("De Tovenlark database kan niet beschreven worden: de schijf of de map is alleen-lezen of vol.\r\r" +
              DbDir() + "\r\rControleer de rechten en de vrije ruimte van de schijf. Er is niets gewijzigd." +
              BackupHint());
    }
    if (OnDbLockFileOpened) OnDbLockFileOpened();
    // Exclusive use takes the lock alone; instances in the normal mode share it.
    const bool bLocked = ::flock(nFd, (bExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
    if (bLocked && IsFileAtPath(nFd, sLock)) {
      m_DbLock.nFd = nFd;
      return;
    }
    // A lock refused on a file that is no longer at the path was the last close's: it
    // held the file alone just to remove it.
    const bool bRemovedMeanwhile = !IsFileAtPath(nFd, sLock);
    ::close(nFd);
    if ((!bLocked && !bRemovedMeanwhile) || nTry == 10) {
      Log("DB already LOCKED!");
      m_bForcedAbortFromCreate = true;
      RaiseZq(kAlreadyOpen);
    }
  }
}

void TDM::ReleaseDbLock() noexcept {
  if (m_DbLock.nFd >= 0) {
    ::close(m_DbLock.nFd);
    m_DbLock.nFd = -1;
  }
}

void TDM::RemoveDbLockFile() noexcept {
  // Only when no other instance shares the lock: its lock must stay where it is. The file
  // goes while this one still holds it, so that a start opening it meanwhile sees it gone
  // (AcquireDbLock) and takes its lock on a new one.
  const std::string sLock = DbFile() + ".lock";
  if (m_DbLock.nFd >= 0 && ::flock(m_DbLock.nFd, LOCK_EX | LOCK_NB) == 0 && IsFileAtPath(m_DbLock.nFd, sLock))
    ::unlink(sLock.c_str());
  ReleaseDbLock();
}

void TDM::RotateStartBackups(const std::string& sDbFile) {
  // Backup 01 must be the database as it was before this start; when it already is,
  // rotating would only push an older backup out for a second copy of the same file.
  if (BackupIsTheFile(BackupName(DbDir(), 1), sDbFile, dbLocal)) {
    Log("Backup 01 still holds the database: no new backup needed");
    return;
  }
  // The copy becomes backup 01 only once it passed its check (CheckStartBackup, after the
  // main window is shown); a failed copy is silent, as rotation failures are.
  const std::string sCopy = UncheckedName(DbDir());
  // The longest part of the start on a large administration: the start's window tells it.
  // Its flush to disk waits for the check, which runs once the main window is up.
  auto Step = [this](int64_t nDone, int64_t nSize) {
    const int nMb = static_cast<int>((nSize + (1 << 20) - 1) >> 20);
    const int nDoneMb = static_cast<int>((nDone + (1 << 20) - 1) >> 20);
    ShellServices().ShowStartStep(Format("Reservekopie maken... (%d van %d MB)", nDoneMb, nMb), nDoneMb, nMb);
  };
  m_pStartBackupTmp = SnapshotToTemp(dbLocal, sDbFile, sCopy, Step);
  if (m_pStartBackupTmp) m_sStartBackupCopy = sCopy;
}

void TDM::OpenExistingForStart(const std::string& sDbFile, bool bExclusive) {
  // Nothing is written or copied before the file has shown it is an administration:
  // a refused file must never push a good backup out.
  auto Refuse = [&](const std::string& sWhy, const std::string& sText) {
    LogFmt(llWarning, "DB refused before any backup: %s", sWhy);
    CloseDatabase();
    m_bForcedAbortFromCreate = true;
    RaiseZq(sText);
  };
  std::error_code ec;
  if (fs::file_size(sDbFile, ec) == 0 && !ec)
    Refuse("empty file", "De Tovenlark database is leeg (0 bytes) en is dus geen Tovenlark administratie.\r\r" +
                             sDbFile + "\r\rZet een reservekopie terug. Er is niets gewijzigd." + BackupHint());
  try {
    OpenDatabase(sDbFile, m_Secrets, bExclusive ? TSqlLockingMode::slmExclusive : TSqlLockingMode::slmNormal);
    int32_t nVersion = 0;
    try {
      TSqlStatement Q(dbLocal, "SELECT FDB_VERSIE FROM SETTINGS");
      if (Q.Step()) nVersion = Q.ColumnInt(0);
    } catch (const ESqliteError& E) {
      if ((E.ResultCode() & 0xff) != SQLITE_ERROR) throw;  // no such table: not ours
    }
    if (nVersion <= 0)
      Refuse("no settings row", "Het bestand is geen Tovenlark administratie en kan niet geopend worden.\r\r" +
                                    sDbFile + "\r\rZet een reservekopie terug. Er is niets gewijzigd." +
                                    BackupHint());
    // A newer program may have changed what stored values mean: neither upgraded nor copied.
    if (nVersion > DB_VERSION_NEW)
      Refuse(FormatUS("schema v%d newer than v%d", nVersion, DB_VERSION_NEW), DbNewerVersionText(nVersion, sDbFile));
    if (UsesDefaultDbKey(m_Secrets))
      Log(llWarning, "The database is encrypted with the installation default key; give it its own key");
    // Where the extra backups are, so that the advice after damage can name one of them.
    try {
      TSqlStatement Q(dbLocal, "SELECT FAUTOBAK_DIR FROM SETTINGS");
      if (Q.Step()) m_sAutoBakDir = Q.ColumnText(0);
    } catch (const ESqliteError& E) {
      if (E.StoreFault() != TSqlStoreFault::sfkNone) throw;
    }
    // In the exclusive mode the lock is taken now and kept until the end, so the file stays
    // locked against other instances. The copy reads a snapshot and needs no write lock.
    std::optional<TSqlTransaction> Held;
    if (bExclusive) Held.emplace(TSqlTransaction::On(dbLocal, TSqlBegin::sbExclusive));
    RotateStartBackups(sDbFile);
    // The write test: fails at once when the file or its folder cannot be written. It is
    // undone, so a start that changes nothing leaves the file as backup 01 holds it. In the
    // normal mode another workstation may be writing: a busy file is tried again.
    for (int nTry = 1;; ++nTry) {
      try {
        std::optional<TSqlTransaction> Test;
        if (!bExclusive) Test.emplace(TSqlTransaction::On(dbLocal));
        TSqlStatement(dbLocal, "UPDATE CLIENTEN SET FHUISNR = FHUISNR + 1 WHERE FBSN = 0").Execute();
        (bExclusive ? Held : Test)->Rollback();
        break;
      } catch (const ESqliteError& E) {
        if (bExclusive || E.StoreFault() != TSqlStoreFault::sfkBusy || nTry == START_BUSY_TRIES) throw;
        LogFmt(llWarning, "DB busy at the write test (try %d): %s", nTry, E.Detail());
      }
    }
  } catch (const ESqliteError& E) {
    Log(llWarning, "DB open/test failed: " + E.Detail());
    CloseDatabase();
    m_bForcedAbortFromCreate = true;
    // The copy was never named: its temporary file goes with it.
    m_pStartBackupTmp.reset();
    m_sStartBackupCopy.clear();
    // A file of another computer opens with the key its recovery copy gives.
    if (RecoverKeyForStart(E.ResultCode(), sDbFile)) {
      m_bForcedAbortFromCreate = false;
      OpenExistingForStart(sDbFile, bExclusive);
      return;
    }
    const std::string sText = OpenFailureText(E, sDbFile, bExclusive, BackupHint(),
                                              !NewestUsableBackup().sFile.empty(), DamageAdvice());
    if (sText == kAlreadyOpen) Log("DB already LOCKED!");
    RaiseZq(sText);
  }
}

std::string OwnKeyDirOf(const std::string& sIniDir, const std::string& sAdministration) {
  if (sAdministration.empty()) return sIniDir;
  // The administration's folder name, made safe as one path component.
  std::string sName;
  for (unsigned char c : sAdministration) sName += (c == '/' || c < 32) ? '_' : static_cast<char>(c);
  if (sName == "." || sName == "..") sName = "_";
  return Join(Join(sIniDir, "Sleutels"), sName);
}

void TDM::StartUp(const std::vector<std::string>& Args, const std::string& sHomeDir) {
  // Everything the program writes holds client data: owner only, whatever the umask.
  ZqUseOwnerOnlyUmask();
  const std::string sHome = sHomeDir.empty() ? ZqHomeDir() : sHomeDir;
  // 2-3: ini directory and locking mode from the command line.
  m_sIniDir = Join(sHome, "Tovenlark");
  bool bExclusive = true;
  std::string sCmd;
  for (size_t i = 0; i < Args.size(); ++i) sCmd += (i ? " " : "") + Args[i];
  if (!Args.empty() && sCmd.find('<') != std::string::npos) {
    std::string sVal;
    if (TryGetNamedStrVal(sCmd, "IniDir", sVal))
      m_sIniDir = TrimStr(sVal);
    else if (TryGetNamedStrVal(sCmd, "DataSubDir", sVal))
      m_sIniDir = Join(m_sIniDir, TrimStr(sVal));
    bExclusive = !SameTextPath(TrimStr(GetNamedStrValDef(sCmd, "DB.LockingMode", "")), "NORMAL");
  }
  // 4-5: a configured data directory is shared: normal locking mode.
  const std::string sIniDataDir = IniReadStr(IniFilename(), "General", "DataDir", "");
  const bool bOverride = !sIniDataDir.empty();
  if (bOverride) bExclusive = false;
  m_LockingMode = bExclusive ? TSqlLockingMode::slmExclusive : TSqlLockingMode::slmNormal;
  const std::string sMode = bExclusive ? "EXCLUSIVE" : "NORMAL";
  m_sDataDir = bOverride ? sIniDataDir : m_sIniDir;
  // 6: administration.
  const std::string sMulti = Join(m_sDataDir, "MultiSetup");
  std::string sAdministration;
  if (DirExists(sMulti)) {
    TFileList List(sMulti, sMulti);
    List.ReadFromDisk(TFileListOptions{loInclDirNames}, "*", '\0');
    List.Sort();
    if (List.Count() > 0) {
      ShellServices().ListSelectInit("Administraties", "Selecteer een Tovenlark administratie", false, true);
      for (int i = 0; i < List.Count(); ++i) ShellServices().ListSelectAddItem(List.Entry(i, ptRelative), i);
      int nIdx = -1;
      if (ShellServices().ListSelectExecute(nIdx) && nIdx >= 0 && nIdx < List.Count()) {
        m_sDataDir = List.Entry(nIdx, ptFullSource);
        sAdministration = List.Entry(nIdx, ptRelative);
        m_sMultiSetupDir = sMulti;
      }
    }
  }
  // 7-8
  Login.m_sUsername = IniReadStr(IniFilename(), "General", "DefaultUser", "");
  if (!DirExists(m_sDataDir)) {
    if (SameTextPath(m_sDataDir, m_sIniDir)) {
      ForceDir(m_sDataDir);
    } else {
      m_bForcedAbortFromCreate = true;
      RaiseZq("De onderstaande map waarin de Tovenlark administratie is opgeslagen is niet bereikbaar.\r\r" +
              m_sDataDir +
              "\r\rControleer uw netwerk verbinding of vraag uw netwerk administrator of de administratie "
              "verplaatst is.");
    }
  }
  // 9: an older layout kept the program's files in the data directory itself.
  // Only those move; the user's other files and the ini file stay.
  if (!DirExists(DbDir())) {
    ForceDir(DbDir());
    TFileList List(m_sDataDir, DbDir());
    List.ReadFromDisk(TFileListOptions{loInclFiles}, "*", '\0');
    for (int i = 0; i < List.Count(); ++i) {
      const std::string sName = List.Entry(i, ptRelative);
      const bool bOwn = sName == DB_FILE_NAME || sName == std::string(DB_FILE_NAME) + "-journal" ||
                        sName == "Tovenlark_Local.Settings" || MatchesFileMask(sName, "Tovenlark backup ??.bak");
      if (bOwn)
        CopyOrMoveFile(List.Entry(i, ptFullSource), List.Entry(i, ptFullDestination),
                       TFileCopyOptions{coDenyOverwrite, coDenyCreateDir}, cmMove);
    }
  }
  // 10-14
  ForceDir(InboxDir());
  ForceDir(OutboxDir());
  ForceDir(LogDir());
  InitLog(LogDir(), "Tovenlark", llDebug);
  Log("======================== Tovenlark Startup =================================================");
  LogFmt("Tovenlark Startup v%s%s", GetAppVersionStr(), std::string());
  LogFmt("OS: %s", ZqOsDescription());
  LogFmt("ParamCount = %d", static_cast<int>(Args.size()));
  LogFmt("ParamStr(%d) = %s", 0, GetExeName(true));
  for (size_t i = 0; i < Args.size(); ++i) LogFmt("ParamStr(%d) = %s", static_cast<int>(i + 1), Args[i]);
  LogFmt("Ini file: %s", IniFilename());
  LogFmt("DataDir: %s", m_sDataDir);
  LogFmt("HomePath: %s", sHome);
  LogFmt("DB LockMode used: %s (DataDir override: %s)", sMode, std::string(bOverride ? "True" : "False"));
  ForceDir(InboxArchiveDir());
  ForceDir(TrashDir());
  ForceDir(ReportsDir());
  Log("Inlezen XML v2.2 is UITGESCHAKELD");
  Log("Inlezen XML v2.3 is UITGESCHAKELD");
  Log("Inlezen XML v2.4 is UITGESCHAKELD");
  Log("Inlezen XML v3.0 is ACTIEF");
  Log("Inlezen XML v3.1 is ACTIEF");
  Log("Inlezen XML v3.2 is ACTIEF!");
  LogFmt("XML Berichten worden gegenereerd in v%d.%d", 3, 2);
  Log("Test UUID-v4: " + CreateGuidStr());
  // 15-16: the lock comes first; the backups are made once the file is open
  // and no other connection can write it.
  const std::string sDbFile = DbFile();
  ForceDir(OutboxArchiveDir());
  // A tree made by an older version, or copied in, is tightened once.
  {
    int nTightened = 0;
    for (const std::string& sDir : {DbDir(), InboxDir(), InboxArchiveDir(), OutboxDir(), OutboxArchiveDir(),
                                    TrashDir(), ReportsDir(), sMulti})
      if (DirExists(sDir)) nTightened += ZqTightenTree(sDir);
    if (nTightened > 0) LogFmt(llWarning, "Rights of %d files and folders set to owner only", nTightened);
  }
  CloseDatabase();
  // A damaged page met anywhere is told with the backup to put back.
  dbLocal.SetDamageAdvice([this] { return DamageAdvice(); });
  AcquireDbLock(bExclusive);
  // 17-19
  // Each administration of a MultiSetup keeps its key apart, so that restoring one never
  // changes another's; one that shared the installation's key keeps it until it is restored.
  // A copy kept aside by an interrupted swap counts as the file.
  m_sAdministration = sAdministration;
  m_sOwnKeyDir = OwnKeyDirOf(m_sIniDir, sAdministration);
  m_sKeyDir = m_sOwnKeyDir;
  if (m_sOwnKeyDir != m_sIniDir && !DbKeyIsConfigured(m_sOwnKeyDir) &&
      (FileExists(sDbFile) || FileExists(Join(DbDir(), "Tovenlark.old"))))
    m_sKeyDir = m_sIniDir;
  m_Secrets = ReadDbSecrets(m_sKeyDir);
  // Before a missing file could count as a new administration.
  TakeBackCopyBeforeSwap(DbDir(), sDbFile, m_Secrets);
  // A new administration gets its own key; the shared default only still opens
  // files made with it. Written before the sync thread reads the secrets.
  if (!FileExists(sDbFile) && !DbKeyIsConfigured(m_sKeyDir)) {
    if (const int nErr = ZqCreateOwnerDirs(m_sKeyDir))
      RaiseZq(Format("Kan map niet aanmaken: %s (%s)", m_sKeyDir, std::generic_category().message(nErr)));
    m_Secrets = CreateDbKeyFile(m_sKeyDir);
    Log("New database key written to the key file");
  }
  const std::string sLocationCode =
      IniReadStrOrInit(LocalSettingsFile(), "Local", "LocationCode",
                       std::to_string(RandomBetween(100000000, 999999999)), INI_STR_NOT_PRESENT);
  StartSyncThread(sLocationCode);
  // 20-22
  LogFmt("Looking for DB: %s", sDbFile);
  if (FileExists(sDbFile)) {
    Log("DB exists, checking lock");
    OpenExistingForStart(sDbFile, bExclusive);
  } else {
    Log("DB does NOT exist");
    Log("DB File does NOT exist");
    if (!ShellServices().ConfirmOkCancel("De Tovenlark database bestaat nog niet.\rTovenlark kan nu automatisch een nieuwe "
                                 "database aanmaken.\r\rWilt u hiermee doorgaan?")) {
      m_bForcedAbortFromCreate = true;
      // Nothing of a database that was never made stays behind.
      RemoveDbLockFile();
      LogException("Tovenlark wordt op uw verzoek afgesloten");
    }
    CreateNewDatabaseFile(sDbFile, m_Secrets);
    OpenDatabase(sDbFile, m_Secrets, m_LockingMode);
  }
  // 23-24
  UpdateDbToLatestVersion();
  Log("DM.Create end OK");
}

void TDM::StartSyncThread(const std::string& sLocationCode) {
  if (const TDmSyncThreadFactory& Factory = DmSyncThreadFactory()) {
    TDmSyncThreadParams P;
    P.pDm = this;
    P.pConnection = &dbLocal;
    P.sPhpSvr = IniReadStr(IniFilename(), "General", "SyncEndpoint", "");
    P.sDBLocationCode = sLocationCode;
    P.sLogRelativeDir = LogDir();
    P.sLogFilenameBasePart = "DBSync";
    m_DBSync = Factory(P);
    if (m_DBSync) {
      m_DBSync->Start();
      SetWriteGuard(m_DBSync->WriteGuard());
    }
  }
}

void TDM::WriteExtraBackups(const std::string& sBakDir, const std::string& sDbFile, bool bSyncEnabled) {
  try {
    ZqCreateOwnerDirs(sBakDir);
    if (DirExists(sBakDir)) {
      const std::string sCopy = UncheckedName(sBakDir);
      // An unchanged file would only push an older backup out for a second copy of itself.
      if (BackupIsTheFile(BackupName(sBakDir, 1), sDbFile, dbLocal))
        Log("Extra backup 01 still holds the database: no new backup needed");
      else if (!SnapshotCopy(dbLocal, sDbFile, sCopy))
        LogFmt(llError, "Extra AutoBackup FileCopy FAILED (%s)->(%s)", sDbFile, BackupName(sBakDir, 1));
      else if (KeepCheckedCopy(sBakDir, sCopy, AUTOBAK_COUNT))
        LogFmt("Extra AutoBackup made (%s)->(%s)", sDbFile, BackupName(sBakDir, 1));
    } else if (!bSyncEnabled) {
      LogFmt(llWarning, "De Extra backup locatie %s is niet toegankelijk!", sBakDir);
      ShellServices().ShowWarning(Format("De Extra backup locatie %s is niet toegankelijk!\r\rU kunt deze locatie aanpassen "
                                 "in het instellingen scherm.",
                                 sBakDir));
    }
  } catch (const std::exception& E) {
    LogFmt(llError, "AutoBackup mislukt naar %s (E=%s)", sBakDir, std::string(E.what()));
  }
}

void TDM::DataModuleDestroy() {
  if (m_nOnDestroyCalled) return;
  m_nOnDestroyCalled = true;
  Log("DM Destroy start");
  const bool bSyncEnabled = m_DBSync && m_DBSync->Enabled();
  if (m_DBSync) {
    try {
      Log("DBSync Terminate");
      m_DBSync->Terminate();
      Log("DBSync WaitFor");
      m_DBSync->WaitFor();
      Log("DBSync Free");
      SetWriteGuard(nullptr);
      m_DBSync.reset();
      Log("DBSync Destroy done");
    } catch (const std::exception& E) {
      SetWriteGuard(nullptr);
      m_DBSync.reset();
      Log(llError, std::string("DBSync.CheckIn failed: ") + E.what());
      ShellServices().ShowWarning(
          "Het bijwerken van de laatste wijzigingen op de Cloud-Synchronisatie Server tijdens afsluiten is niet "
          "gelukt.\rDit is geen groot probleem, want alle gegevens zijn op deze computer voorhanden.\r\rStart "
          "Tovenlark nogmaals, wacht even totdat u rechts onderin ziet dat u 'Beheerder' bent en sluit dan nogmaals "
          "af. Tot dan kunnen op andere computers de Tovenlark gegevens alleen gelezen worden.");
    }
  }
  // The start's copy, when its check did not run yet: it is kept only once it passed.
  try {
    CheckStartBackup();
  } catch (const std::exception& E) {
    Log(llError, std::string("Start backup check failed: ") + E.what());
  }
  if (m_bForcedAbortFromCreate) {
    Log(llWarning, "ForcedAbortFromCreate (DMDestroy skipped)");
    CloseDatabase();
    RemoveDbLockFile();
    return;
  }
  // After a failed start the database is not to be trusted: nothing is read from it.
  if (InitFailed() || !dbLocal.IsOpen()) {
    Log(llWarning, "DB not usable (InitFailed or closed): extra backup skipped");
    CloseDatabase();
    RemoveDbLockFile();
    Log("DM Destroy end");
    return;
  }
  std::string sBakDir;
  try {
    sBakDir = DbGetStr("SELECT FAUTOBAK_DIR FROM SETTINGS");
  } catch (const std::exception& E) {
    Log(llError, std::string("AutoBakDir not readable: ") + E.what());
  }
  const std::string sDbFile = dbLocal.Database();
  Log("AutoBakDir=" + sBakDir);
  m_sAutoBakDir = sBakDir;
  // The copy reads a snapshot through the connection: no write lock, so another workstation
  // writing meanwhile neither waits long nor makes it skip.
  if (!sBakDir.empty()) WriteExtraBackups(sBakDir, sDbFile, bSyncEnabled);
  // After the copy: this may ask the office for a recovery password.
  if (!sBakDir.empty()) PlaceKeyRecoveryCopy(sBakDir);
  CloseDatabase();
  // The lock file is only there while an instance runs; a crash leaves it, unlocked and harmless.
  RemoveDbLockFile();
  Log("DM Destroy end");
}

std::string TDM::StartBackupName(const std::string& sDir, int n) {
  return Join(sDir, Format("Tovenlark backup %.2d.bak", n));
}
