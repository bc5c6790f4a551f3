#include "database/DataModule.h"

TDM* DM = nullptr;

TDM::TDM() = default;

TDM::~TDM() {
  // A check of the start's copy not applied leaves the copy unchecked, as a crash would.
  if (m_StartBackupChecker.joinable()) m_StartBackupChecker.join();
  CloseDatabase();
}

void TDM::OpenDatabase(const std::string& sDbFile, const TDbSecrets& Secrets, TSqlLockingMode LockingMode) {
  TSqlOpenParams P;
  P.sDatabase = sDbFile;
  P.sPageKey = Secrets.sPageKey;
  P.LockingMode = LockingMode;
  P.bCreate = false;
  dbLocal.Open(P);
  // 32 MB of page cache instead of the engine's 2 MB: the trajectory list's lookups read
  // the same pages again, and every page read from the file is decrypted anew.
  dbLocal.ExecRaw("PRAGMA cache_size = -32768");
}

void TDM::CloseDatabase() noexcept { dbLocal.Close(); }

void TDM::SetWriteGuard(IDbWriteGuard* pGuard) noexcept { m_pWriteGuard = pGuard ? pGuard : &m_AllowAllGuard; }
