#include "claims/ClaimFile.h"

#include <filesystem>
#include <system_error>

#include "claims/ClaimsDeclare.h"
#include "claims/ClaimsGrid.h"
#include "components/ZQLogUtils.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DbSchema.h"
#include "platform/base/ZqError.h"
#include "platform/sqlite/ZqSqlite.h"

namespace fs = std::filesystem;

namespace {

std::string IntStr(int64_t n) { return std::to_string(n); }

// Moves the 323's state from nFrom to nTo; true when it was in nFrom.
bool MoveState(TDM& Dm, int32_t nMsgID, int nFrom, int nTo) {
  return Dm.DbExecSQL("UPDATE CLAIM_FILE SET FSTATE = :P1 WHERE FMSG = :P2 AND FKIND = :P3 AND FSTATE = :P4",
                      {IntStr(nTo), IntStr(nMsgID), IntStr(CLAIM_FILE_323), IntStr(nFrom)}) == 1;
}

}  // namespace

std::string ClaimFileOf(TDM& Dm, int32_t nMsgID) {
  TSqlStatement Q(Dm.dbLocal, "SELECT M.FDATUM, D.FFIN, M3.FDC_INV_NBR, M.FUUID FROM MSG_HDR M, MSG_HDR_303 M3, DC D "
                              "WHERE M.FID = ?1 AND M3.FMSG = M.FID AND D.FID = M3.FDC");
  Q.BindInt(1, nMsgID);
  if (!Q.Step()) RaiseZq(Format("Declaratiebericht %d niet gevonden", nMsgID));
  const std::string sName = ClaimOutboxFileName(Q.ColumnInt(0), Q.ColumnInt(1), Q.IsNull(2) ? "" : Q.ColumnText(2),
                                                Q.IsNull(3) ? "" : Q.ColumnText(3));
  return (fs::path(Dm.OutboxDir()) / sName).string();
}

std::string ClaimPartNameOf(const std::string& sFile) {
  const fs::path P(sFile);
  return (P.parent_path() / ("~" + P.filename().string() + ".part")).string();
}

int ClaimFileStateOf(TDM& Dm, int32_t nMsgID) {
  return Dm.DbGetIntFmtDef("SELECT FSTATE FROM CLAIM_FILE WHERE FMSG = :P1 AND FKIND = :P2",
                           {IntStr(nMsgID), IntStr(CLAIM_FILE_323)}, -1);
}

TClaimFileHold TClaimFileHold::Take(TDM& Dm, int32_t nMsgID) {
  TClaimFileHold H;
  H.m_nMsgID = nMsgID;
  H.m_sNumber = Dm.DbGetStrFmtDef("SELECT FDC_INV_NBR FROM MSG_HDR_303 WHERE FMSG = :P1", {IntStr(nMsgID)}, "");
  if (Dm.DbGetIntFmtDef("SELECT COUNT(*) FROM MSG_HDR_303 WHERE FMSG = :P1", {IntStr(nMsgID)}, 0) == 0) return H;
  // The files first: a state read after them cannot be older than the files it is judged with.
  const std::string sNamed = ClaimFileOf(Dm, nMsgID);
  const std::string sFound = ClaimOutboxFile(Dm, nMsgID);
  H.m_sFile = sFound.empty() ? sNamed : sFound;
  H.m_sPart = ClaimPartNameOf(sNamed);
  std::error_code ec;
  for (auto [pPath, pLock] : {std::pair{&H.m_sFile, &H.m_FileLock}, std::pair{&H.m_sPart, &H.m_PartLock}}) {
    *pLock = TZqFileLock::TryLock(*pPath);
    if (!pLock->Held() && fs::exists(fs::symlink_status(*pPath, ec))) H.m_bInUse = true;
  }
  H.m_nState = ClaimFileStateOf(Dm, nMsgID);
  return H;
}

TClaimFileStage TClaimFileHold::Stage() const {
  if (m_bInUse) return TClaimFileStage::csInUse;
  switch (m_nState) {
    case CLAIM_FILE_OWED:
    case CLAIM_FILE_WRITTEN: return TClaimFileStage::csNotSent;
    case CLAIM_FILE_SENDING: return TClaimFileStage::csMaybeSent;
    case CLAIM_FILE_ACCEPTED: return TClaimFileStage::csAccepted;
    case CLAIM_FILE_CLOSED: return TClaimFileStage::csClosed;
    default: return TClaimFileStage::csNone;
  }
}

void TClaimFileHold::RemoveFiles() {
  for (auto [pPath, pLock] : {std::pair{&m_sFile, &m_FileLock}, std::pair{&m_sPart, &m_PartLock}}) {
    if (!pLock->Held()) continue;
    std::error_code ec;
    fs::remove(*pPath, ec);
    LogFmt(ec ? llWarning : llInfo, "Claim file of M%d %s: %s", m_nMsgID, ec ? "NOT removed" : "removed", *pPath);
    pLock->Release();
  }
}

void TClaimFileHold::ArchiveFiles(TDM& Dm) {
  if (m_FileLock.Held()) {
    Dm.DeleteOrArchiveFile(m_sFile, "", false);
    m_FileLock.Release();
  }
  // A temporary file is only ever a copy of what the stored rows give.
  if (m_PartLock.Held()) {
    std::error_code ec;
    fs::remove(m_sPart, ec);
    m_PartLock.Release();
  }
}

bool MarkClaimFileWritten(TDM& Dm, int32_t nMsgID) { return MoveState(Dm, nMsgID, CLAIM_FILE_OWED, CLAIM_FILE_WRITTEN); }

bool MarkClaimFileSending(TDM& Dm, int32_t nMsgID) {
  return Dm.DbExecSQL("UPDATE CLAIM_FILE SET FSTATE = :P1 WHERE FMSG = :P2 AND FKIND = :P3 AND FSTATE IN (:P4, :P5, "
                      ":P1)",
                      {IntStr(CLAIM_FILE_SENDING), IntStr(nMsgID), IntStr(CLAIM_FILE_323), IntStr(CLAIM_FILE_WRITTEN),
                       IntStr(CLAIM_FILE_OWED)}) == 1;
}

bool MarkClaimFileSent(TDM& Dm, int32_t nMsgID, bool bAccepted) {
  return MoveState(Dm, nMsgID, CLAIM_FILE_SENDING, bAccepted ? CLAIM_FILE_ACCEPTED : CLAIM_FILE_WRITTEN);
}

bool DropClaimFile(TDM& Dm, int32_t nMsgID, int nState) {
  if (ClaimFileStateOf(Dm, nMsgID) != nState) return false;
  Dm.DbExecSQL("DELETE FROM CLAIM_FILE WHERE FMSG = :P1", {IntStr(nMsgID)});
  return true;
}

bool CloseClaimFile(TDM& Dm, int32_t nMsgID, int nState) {
  return MoveState(Dm, nMsgID, nState, CLAIM_FILE_CLOSED);
}
