// The automatic retour replies 302 (to an allocation) and 320 (to a request answer).
// They are built only after the answered message is committed; the rows are marked as
// answered only when the reply was written and, with SOAP on, accepted by VECOZO.
#include <filesystem>

#include "components/VecozoLists.h"
#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "exchange/DataModule_ImportUtils.h"
#include "exchange/InboxServices.h"
#include "messages/JW302_v32.h"
#include "messages/JW320_v32.h"
#include "messages/WMO302_v32.h"
#include "messages/WMO320_v32.h"
#include "messages/ZqMessageSender.h"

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

// Hands the saved reply over when SOAP is on. False when VECOZO refused it.
bool DeliverReply(IInboxHost& H, const std::string& sFile, int nStad, int nFin, int nMsgType,
                  const std::string& sIdent, const std::string& sConvID, const std::string& sTraceID,
                  const std::string& sNewUuid) {
  if (!H.UseSoap()) return true;
  return H.Sender().SoapPush(sFile, nStad, nFin, nMsgType, sIdent, sConvID, sTraceID, sNewUuid);
}

}  // namespace

bool TDM::ExportBericht302(int nFin, int32_t nMsgID301, int32_t nOrgDate, int nStadAfzender,
                           const std::string& sOrgOntvanger, const std::string& sOrgShortIdent,
                           const std::string& sOrgRefGlobalUUID, const std::string& sOrgTraceerID) {
  Log(llInfo, "302 Export start");
  try {
    ZqAssert(m_pInboxHost != nullptr, "302 Export without Inbox host");
    const int32_t nToday = ZqToday();
    const std::string sNewUuid = CreateGuidStr();
    const std::string sFile =
        (std::filesystem::path(m_pInboxHost->OutboxDir()) /
         Format("%s %s302 P%d %s%s%s %s%s%s.xml", ZqDateToStr(nToday, dfYMD), FinText(nFin), Product.ID(),
                "CID-{", SanitizeFileNamePart(sOrgRefGlobalUUID), "}", "TID-{", SanitizeFileNamePart(sOrgTraceerID),
                "}"))
            .string();
    if (nFin == 0) {
      auto Root = WMO302_v32::NewXMLRoot({dboAutoCreateNodes});
      FillRetourHeader(Root, "415", nStadAfzender, sOrgOntvanger, sOrgShortIdent, nOrgDate, nMsgID301);
      Root.GetXMLDoc()->SaveToFile(sFile);
    } else if (nFin == 1) {
      auto Root = JW302_v32::NewXMLRoot({dboAutoCreateNodes});
      FillRetourHeader(Root, "437", nStadAfzender, sOrgOntvanger, sOrgShortIdent, nOrgDate, nMsgID301);
      Root.GetXMLDoc()->SaveToFile(sFile);
    } else {
      RaiseZq(Format("302 Export: financiering %d is geen WMO of JW", nFin));
    }
    if (!DeliverReply(*m_pInboxHost, sFile, nStadAfzender, nFin, 302, sOrgShortIdent, sOrgRefGlobalUUID,
                      sOrgTraceerID, sNewUuid)) {
      // The file stays in the Outbox; the allocation is not marked as answered.
      LogFmt(llWarning, "302 Export: levering geweigerd, bericht blijft in de Outbox: %s", sFile);
      return false;
    }
    const std::string sID = IntStr(nMsgID301);
    TSqlTransaction Tx = StartTransaction();
    DbExecSQL("UPDATE MSG_HDR SET FDATUM_REPLY = :P1, FRET = :P2, FUUID = :P3 WHERE FID = :P4",
              {IntStr(nToday), "0200", sNewUuid, sID});
    DbExecSQL("UPDATE MSG_CLIENT SET FRET = :P1 WHERE FMSG = :P2", {"0200", sID});
    DbExecSQL("UPDATE MSG_PROD SET FVW_STATE = :P1 WHERE FMSG = :P2", {"5", sID});
    DbExecSQL("UPDATE MSG_PROD_301 SET FRET = :P1 WHERE FMSG = :P2", {"0200", sID});
    Tx.Commit();
    Log(llInfo, "302 Export end OK");
    return true;
  } catch (const std::exception& e) {
    Log(llError, std::string("302 Export BAD E:") + e.what());
    return false;
  }
}

bool TDM::ExportBericht320(int nFin, int32_t nMsgID319, int32_t nOrgDate, int nStadAfzender,
                           const std::string& sOrgOntvanger, const std::string& sOrgShortIdent,
                           const std::string& sOrgRefGlobalUUID, const std::string& sOrgTraceerID,
                           int32_t nRef317or315, int nVzAntw) {
  Log(llInfo, "320 Export start");
  try {
    ZqAssert(m_pInboxHost != nullptr, "320 Export without Inbox host");
    const int32_t nToday = ZqToday();
    const std::string sNewUuid = CreateGuidStr();
    const std::string sFile =
        (std::filesystem::path(m_pInboxHost->OutboxDir()) /
         Format("%s %s320 Ref%d %s%s%s %s%s%s.xml", ZqDateToStr(nToday, dfYMD), FinText(nFin), nRef317or315,
                "CID-{", SanitizeFileNamePart(sOrgRefGlobalUUID), "}", "TID-{", SanitizeFileNamePart(sOrgTraceerID),
                "}"))
            .string();
    if (nFin == 0) {
      auto Root = WMO320_v32::NewXMLRoot({dboAutoCreateNodes});
      FillRetourHeader(Root, "483", nStadAfzender, sOrgOntvanger, sOrgShortIdent, nOrgDate, nMsgID319);
      Fill320(Root, nRef317or315, nVzAntw);
      Root.GetXMLDoc()->SaveToFile(sFile);
    } else if (nFin == 1) {
      auto Root = JW320_v32::NewXMLRoot({dboAutoCreateNodes});
      FillRetourHeader(Root, "489", nStadAfzender, sOrgOntvanger, sOrgShortIdent, nOrgDate, nMsgID319);
      Fill320(Root, nRef317or315, nVzAntw);
      Root.GetXMLDoc()->SaveToFile(sFile);
    } else {
      RaiseZq(Format("320 Export: financiering %d is geen WMO of JW", nFin));
    }
    if (!DeliverReply(*m_pInboxHost, sFile, nStadAfzender, nFin, 320, sOrgShortIdent, sOrgRefGlobalUUID,
                      sOrgTraceerID, sNewUuid)) {
      LogFmt(llWarning, "320 Export: levering geweigerd, bericht blijft in de Outbox: %s", sFile);
      return false;
    }
    const std::string sID = IntStr(nMsgID319);
    TSqlTransaction Tx = StartTransaction();
    DbExecSQL("UPDATE MSG_HDR SET FDATUM_REPLY = :P1, FRET = :P2, FUUID = :P3 WHERE FID = :P4",
              {IntStr(nToday), "0200", sNewUuid, sID});
    DbExecSQL("UPDATE MSG_CLIENT SET FRET = :P1 WHERE FMSG = :P2", {"0200", sID});
    Tx.Commit();
    Log(llInfo, "320 Export end OK");
    return true;
  } catch (const std::exception& e) {
    Log(llError, std::string("320 Export BAD E:") + e.what());
    return false;
  }
}
