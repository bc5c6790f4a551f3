// The automatic retour replies 302 (to an allocation) and 320 (to a request answer).
// An import owes its reply in a REPLY_OWED row of its own savepoint; the reply is
// built only after that commit, and the row goes (in the transaction that marks the
// message as answered) only when the reply was written and, with SOAP on, accepted
// by VECOZO. A crash anywhere in between leaves the reply owed to the next run.
#include <filesystem>

#include "components/VecozoLists.h"
#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DataModule_Texts.h"
#include "exchange/DataModule_ImportUtils.h"
#include "exchange/InboxServices.h"
#include "messages/JW302_v32.h"
#include "messages/JW320_v32.h"
#include "messages/WMO302_v32.h"
#include "messages/WMO320_v32.h"
#include "messages/ZqMessageSender.h"
#include "platform/os/ZqOsFiles.h"

using namespace ImportUtils;

namespace {

template <class TRoot>
void FillRetourHeader(const TRoot& Root, const std::string& sCode, int nStad, const std::string& sOntvanger,
                      const std::string& sIdent, int32_t nOrgDate, int32_t nIdentRetour) {
  auto H = Root.GetHeader();
  H.SetBerichtCode(sCode);
  H.SetBerichtVersie(3);
  H.SetBerichtSubversie(2);
  H.SetAfzender(VecozoIntToCode(nStad, vlGemeenten));
  H.SetOntvanger(sOntvanger);
  H.GetBerichtIdentificatie().SetIdentificatie(sIdent);
  H.GetBerichtIdentificatie().SetDagtekening(nOrgDate);
  H.GetXsdVersie().SetBasisschemaXsdVersie("1.0.0");
  H.GetXsdVersie().SetBerichtXsdVersie("1.0.0");
  H.SetIdentificatieRetour(IntStr(nIdentRetour));
  H.SetDagtekeningRetour(ZqToday());
  H.GetXsdVersieRetour().SetBasisschemaXsdVersie("1.0.0");
  H.GetXsdVersieRetour().SetBerichtXsdVersie("1.0.0");
}

template <class TRoot>
void Fill320(const TRoot& Root, int32_t nRef, int nVzAntw) {
  auto A = Root.GetAntwoord();
  A.SetReferentieAanbieder(IntStr(nRef));
  A.SetVerzoekAntwoord(IntStr(nVzAntw));
  A.GetRetourCodes().Add().SetValue("0200");
}

std::string ReplyFileText(const TDM::TOwedReply& R) {
  const char* pCode = nullptr;
  if (R.nReplyType == 302) pCode = R.nFin == 0 ? "415" : "437";
  if (R.nReplyType == 320) pCode = R.nFin == 0 ? "483" : "489";
  if (!pCode || (R.nFin != 0 && R.nFin != 1))
    RaiseZq(Format("%d Export: financiering %d is geen WMO of JW", R.nReplyType, R.nFin));
  auto Save = [&](const auto& Root) {
    FillRetourHeader(Root, pCode, R.nStad, R.sOntvanger, R.sIdent, R.nOrgDate, R.nMsgID);
    if constexpr (requires { Root.GetAntwoord(); }) Fill320(Root, R.nRef, R.nVzAntw);
    return Root.GetXMLDoc()->SaveToString();
  };
  if (R.nReplyType == 302 && R.nFin == 0) return Save(WMO302_v32::NewXMLRoot({dboAutoCreateNodes}));
  if (R.nReplyType == 302 && R.nFin == 1) return Save(JW302_v32::NewXMLRoot({dboAutoCreateNodes}));
  if (R.nReplyType == 320 && R.nFin == 0) return Save(WMO320_v32::NewXMLRoot({dboAutoCreateNodes}));
  return Save(JW320_v32::NewXMLRoot({dboAutoCreateNodes}));
}

}  // namespace

void TDM::OweReply(TOwedReply R) {
  ZqAssert(R.nReplyType == 302 || R.nReplyType == 320, "OweReply: onbekend antwoordtype");
  const std::string sDate = ZqDateToStr(ZqToday(), dfYMD);
  // The name and the identity of the reply are fixed now, so that a reply written
  // again after a crash replaces the first copy instead of adding a second.
  R.sUuid = CreateGuidStr();
  const std::string sIds = Format("%s%s%s %s%s%s", "CID-{", SanitizeFileNamePart(R.sConvID), "}", "TID-{",
                                  SanitizeFileNamePart(R.sTraceID), "}");
  R.sFileName = R.nReplyType == 302 ? Format("%s %s302 P%d %s.xml", sDate, FinText(R.nFin), Product.ID(), sIds)
                                    : Format("%s %s320 Ref%d %s.xml", sDate, FinText(R.nFin), R.nRef, sIds);
  DbExecSQL("INSERT INTO REPLY_OWED (FMSG, FREPLY_TYPE, FFIN, FORG_DATE, FSTAD, FONTVANGER, FIDENT, FCONV_ID, "
            "FTRACE_ID, FREF, FVZ_ANTW, FFILE, FUUID, FSTATE) VALUES "
            "(:P1, :P2, :P3, :P4, :P5, :P6, :P7, :P8, :P9, :P10, :P11, :P12, :P13, 0)",
            {IntStr(R.nMsgID), IntStr(R.nReplyType), IntStr(R.nFin), IntStr(R.nOrgDate), IntStr(R.nStad),
             R.sOntvanger, R.sIdent, R.sConvID, R.sTraceID, IntStr(R.nRef), IntStr(R.nVzAntw), R.sFileName,
             R.sUuid});
}

int TDM::DeliverOwedReplies() {
  std::vector<TOwedReply> Owed;
  {
    TSqlStatement Q(dbLocal, "SELECT FMSG, FREPLY_TYPE, FFIN, FORG_DATE, FSTAD, FONTVANGER, FIDENT, FCONV_ID, "
                             "FTRACE_ID, FREF, FVZ_ANTW, FFILE, FUUID, FSTATE FROM REPLY_OWED ORDER BY FMSG");
    while (Q.Step()) {
      TOwedReply R;
      R.nMsgID = Q.ColumnInt(0);
      R.nReplyType = Q.ColumnInt(1);
      R.nFin = Q.ColumnInt(2);
      R.nOrgDate = Q.ColumnInt(3);
      R.nStad = Q.ColumnInt(4);
      R.sOntvanger = Q.ColumnText(5);
      R.sIdent = Q.ColumnText(6);
      R.sConvID = Q.ColumnText(7);
      R.sTraceID = Q.ColumnText(8);
      R.nRef = Q.ColumnInt(9);
      R.nVzAntw = Q.ColumnInt(10);
      R.sFileName = Q.ColumnText(11);
      R.sUuid = Q.ColumnText(12);
      R.nState = Q.ColumnInt(13);
      Owed.push_back(std::move(R));
    }
  }
  int nDone = 0;
  for (const TOwedReply& R : Owed) nDone += DeliverOwedReply(R) ? 1 : 0;
  return nDone;
}

bool TDM::ExportBericht302(const TOwedReply& R) { return DeliverOwedReply(R); }
bool TDM::ExportBericht320(const TOwedReply& R) { return DeliverOwedReply(R); }

bool TDM::DeliverOwedReply(const TOwedReply& R) {
  LogFmt(llInfo, "%d Export start", R.nReplyType);
  try {
    ZqAssert(m_pInboxHost != nullptr, "Export of a reply without Inbox host");
    IInboxHost& H = *m_pInboxHost;
    const std::string sID = IntStr(R.nMsgID);
    const std::string sFile = (std::filesystem::path(H.OutboxDir()) / R.sFileName).string();
    std::error_code ec;
    const bool bInOutbox = std::filesystem::exists(sFile, ec);
    // Its text is kept until VECOZO accepts it: a reply written before goes again as it was
    // (its date too), also when the Outbox lost it.
    const bool bWaits = OutboxFileWaits(sFile);
    // Written before (state 1) and no longer waiting: VECOZO accepted it, only the mark
    // below was lost.
    const bool bHandedOver = R.nState == 1 && !bWaits && !bInOutbox;
    if (bWaits)
      WriteOutboxFileAgain(sFile);
    else if (R.nState == 0) {
      ::MsgRecipientCode(*this, R.nStad, R.nReplyType);
      PlaceOutboxFile(sFile, ReplyFileText(R), TOutboxMsg{R.nReplyType, R.nMsgID, R.sIdent, R.nStad, R.nFin, R.sUuid});
    }
    if (H.UseSoap() && !bHandedOver) {
      if (R.nState == 0)
        DbExecSQL("UPDATE REPLY_OWED SET FSTATE = 1 WHERE FMSG = :P1", {sID});
      if (!H.Sender().SoapPush(sFile, R.nStad, R.nFin, R.nReplyType, R.sIdent, R.sConvID, R.sTraceID, R.sUuid)) {
        // The file stays in the Outbox and the reply stays owed.
        LogFmt(llWarning, "%d Export: levering geweigerd, bericht blijft in de Outbox: %s", R.nReplyType, sFile);
        return false;
      }
    }
    TSqlTransaction Tx = StartTransaction();
    DbExecSQL("UPDATE MSG_HDR SET FDATUM_REPLY = :P1, FRET = :P2, FUUID = :P3 WHERE FID = :P4",
              {IntStr(ZqToday()), "0200", R.sUuid, sID});
    DbExecSQL("UPDATE MSG_CLIENT SET FRET = :P1 WHERE FMSG = :P2", {"0200", sID});
    if (R.nReplyType == 302) {
      DbExecSQL("UPDATE MSG_PROD SET FVW_STATE = :P1 WHERE FMSG = :P2", {"5", sID});
      DbExecSQL("UPDATE MSG_PROD_301 SET FRET = :P1 WHERE FMSG = :P2", {"0200", sID});
    }
    DbExecSQL("DELETE FROM REPLY_OWED WHERE FMSG = :P1", {sID});
    // Accepted: nothing of it waits any more. With sending off it waits for the office.
    if (H.UseSoap()) DropOutboxFile(sFile);
    Tx.Commit();
    LogFmt(llInfo, "%d Export end OK", R.nReplyType);
    return true;
  } catch (const std::exception& e) {
    LogFmt(llError, "%d Export BAD E:%s", R.nReplyType, std::string(e.what()));
    return false;
  }
}
