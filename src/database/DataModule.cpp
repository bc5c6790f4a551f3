#include "database/DataModule.h"

TDM* DM = nullptr;

TDM::TDM() = default;

TDM::~TDM() {
  // A reply left pending holds the allocation import's restore of Product,
  // which must run while Product still exists.
  m_PendingReply = nullptr;
  CloseDatabase();
}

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
