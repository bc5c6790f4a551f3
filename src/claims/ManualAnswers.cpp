#include "claims/ManualAnswers.h"

#include <string>

#include "claims/ClaimFile.h"
#include "claims/ClaimsDeclare.h"
#include "claims/ClaimsGrid.h"
#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "platform/base/ZqError.h"

namespace {

std::string IntStr(int64_t n) { return std::to_string(n); }

[[noreturn]] void Fail(const char* sMsg) {
  Log(llException, sMsg);
  RaiseZq(sMsg);
}

}  // namespace

bool BtDcManualReplyClick(TDM& Dm, IDeclareHost& Host, const TDcGridRow* pRow, bool bApprove, bool* pbAnswered) {
  if (Host.ShowWarningWhenNotAllowed(ManualAnswerTexts::kPhrase, RIGHTS_WRITE)) return false;
  if (pRow == nullptr) RaiseZq(DeclareTexts::kSelectFirst, HC_WARNING);
  const std::string sRet = bApprove ? "8001" : "0001";
  const std::string sRemark = bApprove ? ManualAnswerTexts::kRemarkOK : ManualAnswerTexts::kRemarkBad;
  const char* sVerb = bApprove ? "GOED te keuren" : "AF te keuren";
  if (pRow->nDcID <= 0) Fail("ManReply DcID 0!");
  if (pRow->nMsgID <= 0) Fail("ManReply MsgID 0!");
  if (pRow->State != dsDeclared) Fail("ManReply DcState <> dcDeclared!");
  // The claim's files are held up to the end: it is not sent while it is answered, and one
  // another program is sending now is answered by VECOZO's way.
  TClaimFileHold Files = TClaimFileHold::Take(Dm, pRow->nMsgID);
  if (Files.Stage() == TClaimFileStage::csInUse) {
    LogFmt(llWarning, "Claim M%d not answered by hand: its file is held by another program", pRow->nMsgID);
    Host.Roles().ShowMessage(dkInformation, DeclareTexts::kInUseElsewhere);
    return false;
  }
  const TClaimFileStage Shown = ShownClaimFileStage(pRow->bUndelivered, pRow->bMaybeSent);
  auto Changed = [&](TClaimChange Change) {
    LogFmt(llWarning, "Claim M%d not answered by hand: another program changed it meanwhile (%d)", pRow->nMsgID,
           static_cast<int>(Change));
    Host.Roles().ShowMessage(dkInformation, ClaimChangeText(Change));
    return true;
  };
  // Judged before each question too, so that none is asked about what no longer stands
  // (another program may answer the claim while a question is open).
  auto Since = [&] { return ClaimChangeSince(Dm, pRow->nMsgID, Shown); };
  if (const TClaimChange Change = Since(); Change != TClaimChange::ccNone) return Changed(Change);
  if (!Host.Roles().AskOkCancel(dkConfirmation,
                        Format("U staat op het punt deze declaratie geheel %s.\rNormaal gesproken wordt dit automatisch "
                               "door de gemeente gedaan via het berichten verkeer.\r\rWeet u zeker dat u hiermee door "
                               "wilt gaan?",
                               sVerb),
                        false))
    return false;
  const bool bNotSent = Files.Stage() == TClaimFileStage::csNotSent;
  const bool bMaybeSent = Files.Stage() == TClaimFileStage::csMaybeSent;
  if (bNotSent || bMaybeSent) {
    if (const TClaimChange Change = Since(); Change != TClaimChange::ccNone) return Changed(Change);
    const char* sNotSent = Dm.ChkStUseSoap() ? ManualAnswerTexts::kNotSent : ManualAnswerTexts::kNotSentSoapOff;
    // One that may be at the municipality says so: rejected, its hours could be claimed twice.
    const std::string sAsk = bNotSent   ? Format(sNotSent, Files.Number(), sVerb)
                             : bApprove ? Format(ManualAnswerTexts::kMaybeSentOK, Files.Number())
                                        : Format(ManualAnswerTexts::kMaybeSentBad, Files.Number());
    if (!Host.Roles().AskOkCancel(dkWarning, sAsk, false)) return false;
    if (bMaybeSent) LogFmt(llWarning, "Claim M%d may have reached VECOZO: answered by hand on request", pRow->nMsgID);
  }

  const std::string sMsg = IntStr(pRow->nMsgID);
  // Half an answer must never stay behind for a later commit: the guard rolls back on any failure.
  TSqlTransaction Tx = Dm.StartWriteTransaction();
  if (const TClaimChange Change = Since(); Change != TClaimChange::ccNone) {
    Tx.Rollback();
    return Changed(Change);
  }
  Dm.DbExecSQL("UPDATE MSG_CLIENT SET FREMARKS_REPLY = :P1, FRET = :P2 WHERE FMSG = :P3", {sRemark, sRet, sMsg});
  Dm.DbExecSQL("UPDATE MSG_PROD_303_LINE SET FREMARKS_REPLY = :P1, FRET = :P2, FDC_IS_OK = :P3 WHERE FMSG = :P4",
               {sRemark, sRet, bApprove ? "1" : "0", sMsg});
  Dm.DbExecSQL("UPDATE MSG_HDR SET FDATUM_REPLY = :P1, FRET = :P2 WHERE FID = :P3", {IntStr(ZqToday()), sRet, sMsg});
  Dm.DbExecSQL(bApprove ? "UPDATE MSG_HDR_303 SET FDC_TOEGEKEND = FDC_INGEDIEND, FDC_STATE = :P1 WHERE FMSG = :P2"
                        : "UPDATE MSG_HDR_303 SET FDC_TOEGEKEND = 0, FDC_STATE = :P1 WHERE FMSG = :P2",
               {IntStr(bApprove ? dsToPay : dsAllBad), sMsg});
  Dm.DbExecSQL("UPDATE MSG_PROD SET FVW_STATE = :P1 WHERE FMSG = :P2", {IntStr(mvsReplyRcv), sMsg});
  // An answered claim that has not gone (or may not have) never goes after its answer.
  const bool bClose = bNotSent || bMaybeSent;
  if (bClose && !CloseClaimFile(Dm, pRow->nMsgID, Files.State())) {
    Tx.Rollback();
    return Changed(TClaimChange::ccMovedOn);
  }
  Tx.Commit();
  if (bClose) Files.ArchiveFiles(Dm);
  LogFmt(llInfo, "Bericht %d is %s", pRow->nMsgID, sRemark);
  if (pbAnswered != nullptr) *pbAnswered = true;
  return true;
}
