/*
 * Ties a stored claim message to its file in the Outbox and to the state row that says how far
 * that file got. Names are built from the stored rows and read back through the GUID in them, so
 * either side can be found from the other. Taking a hold locks the files first and reads the state
 * afterwards; the caller judges that state and passes it to a transition. A transition applies
 * when the row still has the state passed in, and its false answer means that nothing was changed.
 */
#include "claims/ClaimFile.h"

#include <filesystem>
#include <system_error>

#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "components/ZQUtils_Files.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DbSchema.h"
#include "database/ZorgClasses.h"
#include "platform/base/ZqError.h"
#include "platform/sqlite/ZqSqlite.h"

namespace fs = std::filesystem;

namespace {

// GuidOfClaimFile looks for these digits followed by a space, so the number and the name format
// must change together.
constexpr int32_t kMsgType323 = 323;

std::string IntStr(int64_t n) { return std::to_string(n); }

// Moves the 323's state from nFrom to nTo; true when it was in nFrom and its message is
// still stored: the row of a claim withdrawn by an older program is owed to no one.
bool MoveState(TDM& Dm, int32_t nMsgID, int nFrom, int nTo) {
  // Test and change are one statement, so of two programs starting from the same state one gets
  // the row and the other counts 0 rows.
  return Dm.DbExecSQL("UPDATE CLAIM_FILE SET FSTATE = :P1 WHERE FMSG = :P2 AND FKIND = :P3 AND FSTATE = :P4 AND "
                      "EXISTS (SELECT 1 FROM MSG_HDR_303 M3, MSG_HDR M WHERE M3.FMSG = :P2 AND M.FID = M3.FMSG)",
                      {IntStr(nTo), IntStr(nMsgID), IntStr(CLAIM_FILE_323), IntStr(nFrom)}) == 1;
}

}  // namespace

std::string ClaimOutboxFileName(int32_t nDate, int32_t nFin, const std::string& sNumber, const std::string& sGuid) {
  const std::string sSafe = RemoveFileNameUnsafeChars(sNumber);
  return Format("%s %s%d %s %s%s%s.xml", ZqDateToStr(nDate, dfYMD), FinToStr(nFin, -1), kMsgType323, sSafe, "CID-{",
                sGuid, "}");
}

std::string GuidOfClaimFile(const std::string& sName, bool* pbTemporary) {
  std::string s = sName;
  // The mark "~" and ".part" take 6 characters, so at least one must remain between them:
  // "~X.part" has 7, and substr(1, 1) leaves "X".
  const bool bTemp = s.size() > 6 && s.front() == '~' && s.compare(s.size() - 5, 5, ".part") == 0;
  if (bTemp) s = s.substr(1, s.size() - 6);
  if (pbTemporary) *pbTemporary = bTemp;
  if (s.find("323 ") == std::string::npos) return {};
  const size_t nOpen = s.rfind("CID-{");
  const size_t nClose = s.rfind("}.xml");
  // The closing "}.xml" must end the name and may not overlap "CID-{". With nOpen 20 and nClose 61
  // the GUID is the 61 - 20 - 5 = 36 characters from position 25.
  if (nOpen == std::string::npos || nClose == std::string::npos || nClose < nOpen + 5 || nClose + 5 != s.size())
    return {};
  return s.substr(nOpen + 5, nClose - nOpen - 5);
}

std::string ClaimOutboxFile(TDM& Dm, int32_t nMsgID) {
  const std::string sGuid = Dm.DbGetStrFmtDef("SELECT FUUID FROM MSG_HDR WHERE FID = :P1", {IntStr(nMsgID)}, "");
  // Without this return an empty GUID would equal the empty answer GuidOfClaimFile gives for
  // foreign names, and an unrelated file would be taken for the claim's.
  if (sGuid.empty()) return {};
  std::error_code ec;
  bool bTemp = false;
  // An Outbox that can't be listed ends the loop without raising and reads as no file found. bTemp
  // must be tested last, because the GuidOfClaimFile call before it sets it.
  for (fs::directory_iterator it(Dm.OutboxDir(), ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && GuidOfClaimFile(it->path().filename().string(), &bTemp) == sGuid && !bTemp)
      return it->path().string();
  return {};
}

// Builds the path from the stored rows alone; the file itself need not exist.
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
  return Dm.DbGetIntFmtDef("SELECT C.FSTATE FROM CLAIM_FILE C, MSG_HDR_303 M3, MSG_HDR M WHERE C.FMSG = :P1 AND "
                           "C.FKIND = :P2 AND M3.FMSG = C.FMSG AND M.FID = C.FMSG",
                           {IntStr(nMsgID), IntStr(CLAIM_FILE_323)}, -1);
}

TClaimFileStage ShownClaimFileStage(bool bUndelivered, bool bMaybeSent) {
  if (!bUndelivered) return TClaimFileStage::csAccepted;
  return bMaybeSent ? TClaimFileStage::csMaybeSent : TClaimFileStage::csNotSent;
}

// The order decides the answer: a missing message comes first, then an answer or booking, and the
// file's state last. A claim that was both sent and answered is therefore reported as answered.
TClaimChange ClaimChangeSince(TDM& Dm, int32_t nMsgID, TClaimFileStage Shown) {
  {
    TSqlStatement Q(Dm.dbLocal, "SELECT M3.FDC_STATE, M3.FBH_BOEKING_CODE, (SELECT COUNT(*) FROM MSG_PROD_303_LINE L "
                                "WHERE L.FMSG = M3.FMSG AND COALESCE(L.FRET, '') <> '') FROM MSG_HDR_303 M3, MSG_HDR M "
                                "WHERE M3.FMSG = ?1 AND M.FID = M3.FMSG");
    Q.BindInt(1, nMsgID);
    if (!Q.Step()) return TClaimChange::ccWithdrawn;
    if (Q.ColumnInt(0) != dsDeclared || Q.ColumnInt(1) > 0 || Q.ColumnInt(2) > 0) return TClaimChange::ccAnswered;
  }
  const int nState = ClaimFileStateOf(Dm, nMsgID);
  if (nState == CLAIM_FILE_CLOSED) return TClaimChange::ccAnswered;
  const bool bLeft = nState == CLAIM_FILE_SENDING || nState == CLAIM_FILE_ACCEPTED;
  switch (Shown) {
    // Owed and written both count as not sent, so a file placed since the screen was drawn is no
    // change.
    case TClaimFileStage::csNotSent: return bLeft ? TClaimChange::ccSent : TClaimChange::ccNone;
    case TClaimFileStage::csMaybeSent:
      if (nState == CLAIM_FILE_SENDING) return TClaimChange::ccNone;
      // Back to written, or without a row, is neither sent nor still uncertain, hence moved on.
      return nState == CLAIM_FILE_ACCEPTED ? TClaimChange::ccSent : TClaimChange::ccMovedOn;
    default:
      // Shown as sent: a claim being sent whose file is gone is shown so too.
      return bLeft || nState == -1 ? TClaimChange::ccNone : TClaimChange::ccMovedOn;
  }
}

const char* ClaimChangeText(TClaimChange Change) {
  switch (Change) {
    case TClaimChange::ccWithdrawn: return ClaimChangeTexts::kWithdrawn;
    case TClaimChange::ccAnswered: return ClaimChangeTexts::kAnswered;
    case TClaimChange::ccSent: return ClaimChangeTexts::kSent;
    case TClaimChange::ccMovedOn: return ClaimChangeTexts::kMovedOn;
    case TClaimChange::ccNone: break;
  }
  return "";
}

TClaimFileHold TClaimFileHold::Take(TDM& Dm, int32_t nMsgID) {
  TClaimFileHold H;
  H.m_nMsgID = nMsgID;
  H.m_sNumber = Dm.DbGetStrFmtDef("SELECT FDC_INV_NBR FROM MSG_HDR_303 WHERE FMSG = :P1", {IntStr(nMsgID)}, "");
  // Leaves before ClaimFileOf, which raises for a missing message. The hold then has no locks and
  // state -1, so Stage gives csNone.
  if (Dm.DbGetIntFmtDef("SELECT COUNT(*) FROM MSG_HDR_303 WHERE FMSG = :P1", {IntStr(nMsgID)}, 0) == 0) return H;
  // The files first: a state read after them cannot be older than the files it is judged with.
  const std::string sNamed = ClaimFileOf(Dm, nMsgID);
  const std::string sFound = ClaimOutboxFile(Dm, nMsgID);
  // The file found by GUID wins, as its name may differ from the one the rows give now.
  H.m_sFile = sFound.empty() ? sNamed : sFound;
  H.m_sPart = ClaimPartNameOf(sNamed);
  std::error_code ec;
  for (auto [pPath, pLock] : {std::pair{&H.m_sFile, &H.m_FileLock}, std::pair{&H.m_sPart, &H.m_PartLock}}) {
    *pLock = TZqFileLock::TryLock(*pPath);
    // A lock that fails on an absent path is normal; if the path exists, another holder is
    // assumed.
    if (!pLock->Held() && fs::exists(fs::symlink_status(*pPath, ec))) H.m_bInUse = true;
  }
  H.m_nState = ClaimFileStateOf(Dm, nMsgID);
  return H;
}

TClaimFileStage TClaimFileHold::Stage() const {
  // Comes before the state, which the program holding the file may be about to change.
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

// Each lock is released after its file is removed, so nobody else can take the file in between. A
// failed removal is logged and not raised.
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
    Dm.ArchiveOutboxFile(m_sFile);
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

bool MarkClaimFileSending(TDM& Dm, int32_t nMsgID, int nFrom) {
  // Accepted, closed and -1 are refused here, so such a claim can't be marked for sending again.
  if (nFrom != CLAIM_FILE_OWED && nFrom != CLAIM_FILE_WRITTEN && nFrom != CLAIM_FILE_SENDING) return false;
  return MoveState(Dm, nMsgID, nFrom, CLAIM_FILE_SENDING);
}

bool MarkClaimFileSent(TDM& Dm, int32_t nMsgID, bool bAccepted, int nFrom) {
  // Nothing is written in this case; the answer just tells whether the row is still being sent. By
  // contrast, a refused first delivery that started from owed ends as written, since its file is
  // already placed.
  if (!bAccepted && nFrom == CLAIM_FILE_SENDING) return ClaimFileStateOf(Dm, nMsgID) == CLAIM_FILE_SENDING;
  return MoveState(Dm, nMsgID, CLAIM_FILE_SENDING, bAccepted ? CLAIM_FILE_ACCEPTED : CLAIM_FILE_WRITTEN);
}

bool DropClaimFile(TDM& Dm, int32_t nMsgID, int nState) {
  // Check and delete are two statements, so the caller's write transaction must keep others out
  // between them. With nState -1 a claim without a row passes and gives true, whereas
  // CloseClaimFile finds no row to move and gives false.
  if (ClaimFileStateOf(Dm, nMsgID) != nState) return false;
  Dm.DbExecSQL("DELETE FROM CLAIM_FILE WHERE FMSG = :P1", {IntStr(nMsgID)});
  return true;
}

bool CloseClaimFile(TDM& Dm, int32_t nMsgID, int nState) {
  return MoveState(Dm, nMsgID, nState, CLAIM_FILE_CLOSED);
}
