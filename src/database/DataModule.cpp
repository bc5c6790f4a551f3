#include "database/DataModule.h"

TDM* DM = nullptr;

TDM::TDM() = default;

TDM::~TDM() { CloseDatabase(); }

void TDM::OpenDatabase(const std::string& sDbFile, const TDbSecrets& Secrets, TSqlLockingMode LockingMode) {
  TSqlOpenParams P;
  P.sDatabase = sDbFile;
  P.sPageKey = Secrets.sPageKey;
  P.LockingMode = LockingMode;
  P.bCreate = false;
  dbLocal.Open(P);
}

void TDM::CloseDatabase() noexcept { dbLocal.Close(); }

void TDM::SetWriteGuard(IDbWriteGuard* pGuard) noexcept { m_pWriteGuard = pGuard ? pGuard : &m_AllowAllGuard; }
