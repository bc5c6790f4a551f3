// The data module's side of delivering a message: the sender plugged in, and what a
// delivery whose answer was lost leaves behind, so that the user is never told that such a
// message was not sent and a later resend asks first.
#include <filesystem>
#include <string>

#include "components/VecozoLists.h"
#include "components/ZQLogUtils.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DataModule_Texts.h"
#include "database/DbSchema.h"
#include "messages/ZqMessageSender.h"
#include "platform/base/ZqError.h"
#include "platform/net/ZqHttp.h"
#include "platform/sqlite/ZqSqlite.h"

namespace {

// A claim keeps its own state (CLAIM_FILE) and an owed reply stays owed (REPLY_OWED);
// the other messages are marked here.
bool MarkedHere(int32_t nMsgType) { return nMsgType == 305 || nMsgType == 307 || nMsgType == 315 || nMsgType == 317; }

}  // namespace

// Gives back the code only for a number from 1 to 9999 whose code has a non-empty text in the
// vlGemeenten list. Anything else is logged and thrown as an HC_WARNING error, so a caller that
// gets a value back can address the message with it. The debtor name in that error falls back to
// the code itself when GEMEENTEN has no row for the number.
std::string MsgRecipientCode(TDM& Dm, int32_t nStad, int32_t nMsgType) {
  const std::string sCode = VecozoIntToCode(nStad, vlGemeenten);
  if (nStad > 0 && nStad <= 9999 && !VecozoCodeToTextDef(vlGemeenten, sCode, true, "").empty()) return sCode;
  const std::string sName =
      Dm.DbGetStrFmtDef("SELECT FNAAM FROM GEMEENTEN WHERE FCODE = :P1", {std::to_string(nStad)}, sCode);
  LogFmt(llWarning, "Bericht %d niet gemaakt: gemeentecode %s staat niet in de codelijst", nMsgType, sCode);
  throw EZqError(Format("Er is geen %d-bericht gemaakt: debiteur '%s' heeft gemeentecode %s, en die staat niet "
                        "(meer) in de lijst van gemeentecodes. VECOZO kan het bericht niet afleveren.\r\r"
                        "Vraag de gemeente welke gemeentecode nu geldt (bijvoorbeeld na een herindeling), maak die "
                        "gemeente aan bij Debiteuren en leg het zorgtraject bij die gemeente vast.",
                        nMsgType, sName, sCode),
                 HC_WARNING);
}

// Without a settings object the answer is false, so callers need no null check of their own.
bool TDM::ChkStUseSoap() const { return m_pMsgSendSetting && m_pMsgSendSetting->ChkStUseSoap(); }

// Ends in one of three ways: false when no sender is plugged in, the sender's own verdict, or the
// sender's exception passed on. The bookkeeping around the send logs its own failures, so it does
// not change which of the three the caller sees.
bool TDM::SoapPush(const std::string& sFile, int32_t nStad, int32_t nFin, int32_t nMsgType,
                   const std::string& sMsgRefOwnIdent, const std::string& sMsgRefGlobalUUID_VanHeenBericht,
                   const std::string& sOrgTraceerID, const std::string& sMsgRefGlobalUUID_VanOns) {
  if (!m_pMessageSender) {
    LogFmt(llWarning, "Msg not sent: no message sender (MsgID=%s File=%s)", sMsgRefOwnIdent, sFile);
    return false;
  }
  bool bAccepted = false;
  try {
    bAccepted = m_pMessageSender->SoapPush(sFile, nStad, nFin, nMsgType, sMsgRefOwnIdent,
                                           sMsgRefGlobalUUID_VanHeenBericht, sOrgTraceerID, sMsgRefGlobalUUID_VanOns);
  } catch (const std::exception& E) {
    // Both conditions are needed: any other error leaves no doubt to record, and a type outside
    // 305, 307, 315 and 317 (a 323 claim, for example) keeps its state elsewhere.
    if (ZqAnswerLost(E) && MarkedHere(nMsgType)) {
      LogFmt(llWarning, "Msg %d MsgID=%s may have reached VECOZO, its answer was lost: %s", nMsgType, sMsgRefOwnIdent,
             std::string(E.what()));
      // The caller tells the user either way; a mark that cannot be stored only costs the
      // question at a later resend.
      try {
        // The bare file name is stored, without its folder, because TMaybeSentFiles::Holds looks
        // names up exactly as they stand in this column.
        DbExecSQL("INSERT OR REPLACE INTO MSG_MAYBE_SENT (FFILE, FMSG, FMSG_TYPE) VALUES (:P1, CAST(:P2 AS INTEGER), "
                  ":P3)",
                  {std::filesystem::path(sFile).filename().string(), sMsgRefOwnIdent, std::to_string(nMsgType)});
      } catch (const std::exception& EMark) {
        LogFmt(llError, "Maybe-sent mark of MsgID=%s not stored: %s", sMsgRefOwnIdent, std::string(EMark.what()));
      }
    }
    // The inner handler has ended by now, so this passes on the sender's exception and not that of
    // a mark that failed to store.
    throw;
  }
  // Acceptance settles an earlier doubt about the same message. A failed delete is logged and not
  // thrown, because an exception here would present an accepted message as a failed one.
  if (bAccepted && MarkedHere(nMsgType)) {
    try {
      DbExecSQL("DELETE FROM MSG_MAYBE_SENT WHERE FMSG = CAST(:P1 AS INTEGER)", {sMsgRefOwnIdent});
    } catch (const std::exception& E) {
      LogFmt(llError, "Maybe-sent mark of MsgID=%s not removed: %s", sMsgRefOwnIdent, std::string(E.what()));
    }
  }
  if (bAccepted) {
    // The sender stores the acceptance before it archives the file; this covers one that did not.
    try {
      OutboxFilesAccepted(nMsgType, sMsgRefOwnIdent, sFile);
    } catch (const std::exception& E) {
      LogFmt(llError, "Waiting file of MsgID=%s not cleared: %s", sMsgRefOwnIdent, std::string(E.what()));
    }
  }
  return bAccepted;
}

// For a message type other than 323 the waiting outbox files are settled; a 323 instead moves its
// CLAIM_FILE row to the accepted state.
void TDM::MessageAccepted(int32_t nMsgType, const std::string& sMsgRefOwnIdent) {
  if (nMsgType != 323) {
    OutboxFilesAccepted(nMsgType, sMsgRefOwnIdent, "");
    return;
  }
  DbExecSQL("UPDATE CLAIM_FILE SET FSTATE = :P1 WHERE FKIND = :P2 AND FMSG = CAST(:P3 AS INTEGER)",
            {std::to_string(CLAIM_FILE_ACCEPTED), std::to_string(CLAIM_FILE_323), sMsgRefOwnIdent});
}

bool TDM::MessageMaybeSent(int32_t nMsgID) {
  return DbGetIntFmtDef("SELECT COUNT(*) FROM MSG_MAYBE_SENT WHERE FMSG = :P1", {std::to_string(nMsgID)}, 0) > 0;
}

// Collects doubtful files from two sources: marked messages by file name, and 323 claims still in
// the sending state by message GUID, since those have no row in MSG_MAYBE_SENT.
TMaybeSentFiles TDM::MaybeSentOutboxFiles() {
  TMaybeSentFiles F;
  {
    // The inner block gives this statement back before the second one is prepared.
    TSqlStatement Q(dbLocal, "SELECT FFILE FROM MSG_MAYBE_SENT");
    while (Q.Step()) F.Names.insert(Q.ColumnText(0));
  }
  TSqlStatement Q(dbLocal, "SELECT M.FUUID FROM MSG_HDR M, CLAIM_FILE C WHERE C.FMSG = M.FID AND C.FKIND = ?1 AND "
                           "C.FSTATE = ?2 AND M.FUUID IS NOT NULL AND M.FUUID <> ''");
  Q.BindInt(1, CLAIM_FILE_323);
  Q.BindInt(2, CLAIM_FILE_SENDING);
  while (Q.Step()) F.ClaimGuids.push_back(Q.ColumnText(0));
  return F;
}

// Marks match on the whole name, claims on a part of it. The closing brace keeps GUIDs apart:
// "AB-1" is found in "CID-{AB-1}" but not in "CID-{AB-12}". The comparison is case-sensitive.
bool TMaybeSentFiles::Holds(const std::string& sName) const {
  if (Names.count(sName)) return true;
  for (const std::string& sGuid : ClaimGuids)
    if (sName.find("CID-{" + sGuid + "}") != std::string::npos) return true;
  return false;
}

std::string MaybeReceivedText(const std::string& sReason) {
  return Format("Het bericht is verstuurd, maar het antwoord van Vecozo ging verloren:\r%s\r\rHet bericht is daardoor "
                "mogelijk al ontvangen. Controleer bij Vecozo of het is aangekomen, voordat u het opnieuw verstuurt.",
                sReason);
}
