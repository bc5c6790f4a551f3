// The allocation request (315) of a care trajectory.
//
// The rows are stored and committed before the file is written and handed
// over: a failing insert leaves no file in the Outbox, and a failed delivery
// keeps both the rows and the file, so the request can be sent again.
#include "database/ZorgClasses_Request315.h"

#include <filesystem>
#include <string>

#include "components/VecozoLists.h"
#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DbSchema.h"
#include "database/DataModule_Texts.h"
#include "database/DataModule_Units.h"
#include "database/ZorgClasses.h"
#include "database/ZorgClasses_Product.h"
#include "messages/JW315_v32.h"
#include "messages/WMO315_v32.h"
#include "platform/os/ZqOsFiles.h"
#include "platform/sqlite/ZqSqlite.h"

namespace {

constexpr int32_t MSG_TYPE_315 = 315;
constexpr int32_t MVS_NEW_SENT = 1;

// Message 12 under nFin 0 gets a name of the form "<date> WMO315 M12 CID-{<guid>}.xml". FinToStr
// is called with -1, so no ZIN or PGB part enters the name. The -RESENT ending keeps a repeat from
// taking the name of the first file.
std::string OutboxFile(int32_t nDate, int32_t nFin, int32_t nMsgID, const std::string& sGuid, bool bResent) {
  const std::string sName = Format(bResent ? "%s %s315 M%d %s%s%s-RESENT.xml" : "%s %s315 M%d %s%s%s.xml",
                                   ZqDateToStr(nDate, dfYMD), FinToStr(nFin, -1), nMsgID, "CID-{", sGuid, "}");
  return (std::filesystem::path(DM->OutboxDir()) / sName).string();
}

// Being noreturn, it closes the if chains below: after such a chain Doc has come from one of the
// two writers.
[[noreturn]] void RaiseFinNotWmoJw(int32_t nFin) {
  RaiseZq(Format("Bug: TProduct.WriteToXML315 called while Fin not WMO/JW (%d)", nFin));
}

// The client's fields as the message needs them, read once per document so that Fill315 itself
// does no database work.
struct TClient315 {
  std::string sAchternaam, sVoorvoegsel, sVoorletters;
  int32_t nGeboortedatum = 0, nGeslacht = 0;
};

// A missing row or empty fields give empty names and zeros.
TClient315 ReadClient315(int32_t nBsn) {
  TClient315 C;
  TSqlStatement Q(DM->dbLocal,
                  "SELECT FACHTERNAAM, FVOORVOEGSEL, FVOORLETTERS, FGEBOORTEDATUM, FGESLACHT FROM CLIENTEN "
                  "WHERE FBSN = :P1");
  // Parameters count from 1 here, while the columns read below count from 0.
  Q.BindInt(1, nBsn);
  if (!Q.Step()) return C;
  // Each NULL column is skipped on its own, so one missing field leaves the others filled.
  if (!Q.IsNull(0)) C.sAchternaam = Q.ColumnText(0);
  if (!Q.IsNull(1)) C.sVoorvoegsel = Q.ColumnText(1);
  if (!Q.IsNull(2)) C.sVoorletters = Q.ColumnText(2);
  if (!Q.IsNull(3)) C.nGeboortedatum = Q.ColumnInt(3);
  if (!Q.IsNull(4)) C.nGeslacht = Q.ColumnInt(4);
  return C;
}

// One writer for both standards: they differ in unit, BerichtCode and category list.
template <class TRoot>
void Fill315(const TRoot& Root, const TProduct& P, const TClient315& C, const char* sBerichtCode,
             TVecozoLists vlCategorie, int32_t nMsgID, int32_t nDate) {
  // The message number serves twice: as identification in the header and as ReferentieAanbieder of
  // the requested product.
  const std::string sMsgID = std::to_string(nMsgID);
  auto H = Root.GetHeader();
  H.SetBerichtCode(sBerichtCode);
  // Version 3.2, in step with the v32 message units that supply TRoot. A new version of the
  // standard means changing both.
  H.SetBerichtVersie(3);
  H.SetBerichtSubversie(2);
  H.SetAfzender(std::to_string(DM->AanbiederID()));
  H.SetOntvanger(VecozoIntToCode(P.nGemeente, vlGemeenten));
  H.GetBerichtIdentificatie().SetIdentificatie(sMsgID);
  H.GetBerichtIdentificatie().SetDagtekening(nDate);
  H.GetXsdVersie().SetBasisschemaXsdVersie("1.0.0");
  H.GetXsdVersie().SetBerichtXsdVersie("1.0.0");

  auto Cl = Root.GetClient();
  Cl.SetBsn(BsnToStr(P.nClientBSN));
  Cl.GetGeboortedatum().SetDatum(C.nGeboortedatum);
  Cl.SetGeslacht(std::to_string(C.nGeslacht));
  Cl.GetNaam().GetGeslachtsnaam().SetAchternaam(C.sAchternaam);
  // Optional parts are set only when they hold something, here and for the product below.
  if (!C.sVoorvoegsel.empty()) Cl.GetNaam().GetGeslachtsnaam().SetVoorvoegsel(C.sVoorvoegsel);
  const std::string sVoorletters = VoorlettersForMsg(C.sVoorletters);
  if (!sVoorletters.empty()) Cl.GetNaam().SetVoorletters(sVoorletters);

  // One message carries one product, because one TProduct is one trajectory.
  auto A = Cl.GetAangevraagdeProducten().Add();
  A.SetReferentieAanbieder(sMsgID);
  if (P.nBeschikNr > 0) A.SetBeschikkingNummer(P.nBeschikNr);
  // The caller passes the category list because WMO and JW each have their own; the wrong list
  // would translate the number by the other standard's table.
  if (P.nProduct_Categorie > 0) A.GetProduct().SetCategorie(VecozoIntToCode(P.nProduct_Categorie, vlCategorie));
  if (!P.sProduct_Code.empty()) A.GetProduct().SetCode(P.sProduct_Code);
  if (P.nBeschikIngangsdatum > 0) A.SetBeschikkingIngangsdatum(P.nBeschikIngangsdatum);
  if (P.nTwsIngangsdatum > 0) A.SetToewijzingIngangsdatum(P.nTwsIngangsdatum);
  // PRODUCT_OPEN_END marks a trajectory without an end, for which no end date is written.
  if (P.nTwsEinddatum != PRODUCT_OPEN_END) A.SetToewijzingEinddatum(P.nTwsEinddatum);
  // Volume, unit and frequency go in together or not at all, so a volume of 0 also leaves out the
  // other two.
  if (P.nOmvangVolume > 0) {
    A.GetOmvang().SetVolume(P.nOmvangVolume);
    A.GetOmvang().SetEenheid(VecozoIntToCode(P.nOmvangEenheid, vlWJ756_Eh_Full));
    A.GetOmvang().SetFrequentie(VecozoIntToCode(P.nFrequentie, vlJWMO757_Freq));
  }
  if (P.nOrgBudget > 0) A.SetBudget(P.nOrgBudget);
  // The type is written in every case, even when the referrer's name is empty.
  A.GetVerwijzer().SetType(VecozoIntToCode(P.nVerwijzerType, vlCOD327_VwTp));
  if (!P.sVerwijzerNaam.empty()) {
    // An AGB code and a name have separate fields. "01234567" passes the check and becomes
    // ZorgverlenerCode; "1234567" has only seven characters and goes in as Naam.
    if (IsValidAgbCode(P.sVerwijzerNaam))
      A.GetVerwijzer().SetZorgverlenerCode(P.sVerwijzerNaam);
    else
      A.GetVerwijzer().SetNaam(P.sVerwijzerNaam);
  }
  A.SetRaamcontract(P.bRaamcontract ? "1" : "2");
  // A remark of blanks is no remark: an empty comment would refuse the whole message.
  if (!TrimLowChars(P.sRemarks).empty()) A.SetCommentaar(P.sRemarks);
}

}  // namespace

// Builds the WMO document from this trajectory and the client's row. Both callers here pass bSave
// as false and handle the text themselves, in which case sFile is not used.
std::shared_ptr<TZqXmlOutDocument> TProduct::WriteToXML315_WMO(const std::string& sFile, int32_t nMsgID,
                                                               int32_t nDate, bool bSave) {
  ZqAssert(nFin == 0, "WriteToXML315_WMO called while Fin not WMO");
  const TClient315 C = ReadClient315(nClientBSN);
  auto Root = WMO315_v32::NewXMLRoot({dboAutoCreateNodes});
  Fill315(Root, *this, C, "444", vlWMO020_ProdCat, nMsgID, nDate);
  if (bSave) Root.GetXMLDoc()->SaveToFile(sFile);
  // The document is shared, so it outlives the local Root.
  return Root.GetXMLDoc();
}

// The JW counterpart: same filling, with the JW root, BerichtCode 446 and the JW category list.
std::shared_ptr<TZqXmlOutDocument> TProduct::WriteToXML315_JW(const std::string& sFile, int32_t nMsgID,
                                                              int32_t nDate, bool bSave) {
  ZqAssert(nFin == 1, "WriteToXML315_JW called while Fin not JW");
  const TClient315 C = ReadClient315(nClientBSN);
  auto Root = JW315_v32::NewXMLRoot({dboAutoCreateNodes});
  Fill315(Root, *this, C, "446", vlJW020_ProdCat, nMsgID, nDate);
  if (bSave) Root.GetXMLDoc()->SaveToFile(sFile);
  return Root.GetXMLDoc();
}

// Runs in a fixed order: checks, number and GUID, document, rows, file, delivery. The out flag
// turns true only when SoapPush says so, and an exception on the way leaves it false.
void TProduct::WriteToXML315_AndSoap(bool& bOut_IsSoapSent) {
  bOut_IsSoapSent = false;
  const int32_t nDate = ZqToday();
  // The trajectory needs its own row first, since its ID goes into MSG_PROD below.
  LogAssert(m_nID > 0, "TProduct.WriteToXML315 is called before WriteToDB!");
  // When this is false the request is still registered in the database, but no file is made and
  // nothing is sent.
  const bool bUse = UsesMsgExchange(nFin, nIsPgb != 0, nGemeente);
  // The answer is dropped. Called at this point, an exception from it comes before a message
  // number is asked for.
  if (bUse) MsgRecipientCode(*DM, nGemeente, MSG_TYPE_315);
  const int32_t nMsgID = GetNewMsgID();
  const std::string sGuid = CreateGuidStr();
  const std::string sFile = OutboxFile(nDate, nFin, nMsgID, sGuid, false);

  // Built in memory first, so that a document the standard would refuse stops
  // the request before anything is stored.
  std::shared_ptr<TZqXmlOutDocument> Doc;
  if (nFin == 0)
    Doc = WriteToXML315_WMO(sFile, nMsgID, nDate, false);
  else if (nFin == 1)
    Doc = WriteToXML315_JW(sFile, nMsgID, nDate, false);
  else
    RaiseFinNotWmoJw(nFin);
  std::string sText;
  // The text is made once, so the stored copy and the file on disk have the same content.
  if (bUse) sText = Doc->SaveToString();

  const std::string sMsgID = std::to_string(nMsgID);
  {
    // The rows belong together. An exception inside this block skips both the commit and the file
    // writing after it.
    TSqlTransaction Tx = DM->StartTransaction();
    // FID and FIDENT both receive the message number. The date and GUID stored here are what a
    // resend reads back.
    DM->DbExecSQL("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FDATUM, FSTAD, FUUID) VALUES "
                  "(:P1, :P2, :P3, :P4, :P5, :P6)",
                  {sMsgID, std::to_string(MSG_TYPE_315), sMsgID, std::to_string(nDate), std::to_string(nGemeente),
                   sGuid});
    DM->DbExecSQL("INSERT INTO MSG_CLIENT (FMSG, FBSN, FREMARKS) VALUES (:P1, :P2, :P3)",
                  {sMsgID, std::to_string(nClientBSN), Format("Verzoek-ref: %d", nMsgID)});
    // Ties the message to the trajectory; ResendXML315_AndSoap finds the trajectory through this
    // row.
    DM->DbExecSQL("INSERT INTO MSG_PROD (FMSG, FPROD, FVW_STATE) VALUES (:P1, :P2, :P3)",
                  {sMsgID, std::to_string(m_nID), std::to_string(MVS_NEW_SENT)});
    // Belongs inside the transaction, so that the Outbox text is recorded along with the message
    // rows.
    if (bUse) DM->StoreOutboxFile(sFile, sText, TOutboxMsg{MSG_TYPE_315, nMsgID, sMsgID, nGemeente, nFin, sGuid});
    Tx.Commit();
  }

  if (!bUse) return;
  // The file has to be on disk before SoapPush, which is given only its path and not the text.
  ZqWriteFileOwnerOnly(sFile, sText);
  if (DM->ChkStUseSoap())
    bOut_IsSoapSent = DM->SoapPush(sFile, nGemeente, nFin, MSG_TYPE_315, sMsgID, sGuid, sGuid, sGuid);
}

// The document is built anew from the trajectory and client as they are stored now, so later
// changes to them go out under the old number and date.
std::string ResendXML315_AndSoap(int32_t nMsgID, bool& bOut_IsSoapSent) {
  bOut_IsSoapSent = false;
  const std::string sMsgID = std::to_string(nMsgID);
  // The type is part of the condition: the number of another kind of message yields 0 and ends in
  // the error below.
  const int32_t nProd = DM->DbGetIntFmtDef(
      "SELECT MP.FPROD FROM MSG_PROD MP, MSG_HDR MH WHERE MH.FID = :P1 AND MH.FMSG_TYPE = 315 AND MH.FID = MP.FMSG",
      {sMsgID}, 0);
  if (nProd <= 0)
    RaiseZq("Het traject uit dit bericht kon niet gevonden worden in de database.\r"
            "Het bericht kan niet opnieuw verstuurd worden.");

  TProduct P;
  P.ReadFromDB(nProd);

  std::string sUUID;
  int32_t nDate = 0;
  {
    // The block closes the statement before the document is built and the file is placed.
    TSqlStatement Q(DM->dbLocal, "SELECT MH.FUUID, MH.FDATUM FROM MSG_HDR MH WHERE MH.FID = :P1");
    Q.BindInt(1, nMsgID);
    if (Q.Step()) {
      if (!Q.IsNull(0)) sUUID = Q.ColumnText(0);
      if (!Q.IsNull(1)) nDate = Q.ColumnInt(1);
    }
  }

  const bool bUse = UsesMsgExchange(P.nFin, P.nIsPgb != 0, P.nGemeente);
  if (bUse) MsgRecipientCode(*DM, P.nGemeente, MSG_TYPE_315);
  const std::string sFile = OutboxFile(nDate, P.nFin, nMsgID, sUUID, true);
  std::shared_ptr<TZqXmlOutDocument> Doc;
  // The original number and date are passed on, so the repeat carries the same identification as
  // the first message.
  if (P.nFin == 0)
    Doc = P.WriteToXML315_WMO(sFile, nMsgID, nDate, false);
  else if (P.nFin == 1)
    Doc = P.WriteToXML315_JW(sFile, nMsgID, nDate, false);
  else
    RaiseFinNotWmoJw(P.nFin);
  // A single call takes path, text and message data here, where the first sending splits the work
  // between the transaction and the file writing after it.
  if (bUse)
    DM->PlaceOutboxFile(sFile, Doc->SaveToString(),
                        TOutboxMsg{MSG_TYPE_315, nMsgID, sMsgID, P.nGemeente, P.nFin, sUUID});

  if (bUse && DM->ChkStUseSoap())
    bOut_IsSoapSent = DM->SoapPush(sFile, P.nGemeente, P.nFin, MSG_TYPE_315, sMsgID, sUUID, sUUID, sUUID);
  return sFile;
}
