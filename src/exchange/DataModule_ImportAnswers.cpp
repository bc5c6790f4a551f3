// Imports of the municipality's answers to our own messages: the request answer 319
// (with its 320 reply), the retours 306, 308, 316 and 318, and the claim answers 304
// and 325. An answer is linked only to a message it can answer: of the expected type,
// of the same municipality, and claim lines only within their claim.
#include "components/VecozoLists.h"
#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "components/ZqXmlUtils.h"
#include "components/ZqCents.h"
#include "database/DataModule.h"
#include "database/DbSchema.h"
#include "database/ZorgClasses.h"
#include "exchange/DataModule_ImportUtils.h"
#include "exchange/InboxServices.h"
#include "components/ZqVecozoXmlParser.h"

using namespace ImportUtils;

namespace {

// Books the municipality's answers on messages sent earlier. A 319 becomes a message row of its
// own and owes a 320 reply. Retours and claim answers add no message: they update the rows of the
// message they answer and return its id. The public retour and claim methods merely pass their
// type to ImportRetour and ImportClaimAnswer. Every import first asks FindImportedMsg and stops on
// a hit, then finds the original message, and raises an error if there is none. A missing return
// code reads as "0200" throughout, which lets the search for a code move on to a deeper level.
std::string RetCode(TZqXmlNode Node) { return GetXPathValueDef(Node, {"RetourCodes", "RetourCode"}, "0200"); }

// The municipality code of a header field ("0363"); 0 when absent or not a number.
int StadOf(TZqXmlNode Header, std::string_view sField) { return GetXPathIntValDef(Header, {sField}, 0); }

}  // namespace

// ---- 319 request answer ------------------------------------------------------------

void TDM::ImportBericht319AndReply320(TZqVecozoReader& rd, int nFin, bool& bIsNewMsg, int32_t& nOutMsgID) {
  // Both results get a value before the first call that can raise an error. For an answer imported
  // before, nOutMsgID becomes the existing id and bIsNewMsg stays false.
  bIsNewMsg = false;
  nOutMsgID = 0;
  const std::string sFin = FinText(nFin);
  LogFmt(llInfo, "%s319 Import start", sFin);
  const TZqXmlNode Header = NeedChild(rd.Root(), "Header");
  const TZqXmlNode Antwoord = NeedChild(rd.Root(), "Antwoord");
  const int32_t nDate = GetXPathDateValDef(Header, {"BerichtIdentificatie", "Dagtekening"}, 0);
  const std::string sIdent = GetXPathValueDef(Header, {"BerichtIdentificatie", "Identificatie"}, "");
  const std::string sOntvanger = GetXPathValueDef(Header, {"Ontvanger"}, "");
  const int nStad = StadOf(Header, "Afzender");
  const std::string sConvID = rd.ConversationIDDef(sIdent);
  const std::string sTraceID = rd.TraceerIDDef("");

  nOutMsgID = FindImportedMsg(*this, sIdent, nStad, 319, nFin);
  bIsNewMsg = nOutMsgID == 0;
  if (!bIsNewMsg) return;

  // This reference is the FID of our own 315 or 317 message. Missing or non-numeric text gives 0
  // and is refused.
  const int32_t nRef = GetXPathIntValDef(Antwoord, {"ReferentieAanbieder"}, 0);
  if (nRef <= 0) RaiseZq(Format("ReferentieAanbieder uit 319 met Identificatie %s heeft geen geldige waarde", sIdent));
  const std::string sRef = IntStr(nRef);
  // Only a request of ours sent to this municipality.
  const int nRefType = DbGetIntFmtDef("SELECT FMSG_TYPE FROM MSG_HDR WHERE FID = :P1 AND FSTAD = :P2 AND "
                                      "FMSG_TYPE IN (315, 317)",
                                      {sRef, IntStr(nStad)}, 0);
  // Stays 0 when the reference belongs to another municipality or another message type, which
  // leads to the refusal below.
  int32_t nBsn = 0;
  bool bIs317 = false;
  if (nRefType == 317) {
    nBsn = DbGetIntFmtDef("SELECT FBSN FROM MSG_HDR_317 WHERE FMSG = :P1", {sRef}, 0);
    // A 317 counts as found only when its request row names a client. The flag later decides
    // whether the request tables are updated.
    bIs317 = nBsn > 0;
  }
  if (nRefType == 315)
    nBsn = DbGetIntFmtDef("SELECT DISTINCT P.FBSN FROM PRODUCTEN P, MSG_HDR H, MSG_PROD MP WHERE H.FMSG_TYPE = 315 "
                          "AND H.FID = :P1 AND MP.FMSG = H.FID AND MP.FPROD = P.FID",
                          {sRef}, 0);
  // A single check covers an unknown reference, a wrong municipality and a request without a
  // client. Nothing has been written yet.
  if (nBsn <= 0) RaiseZq(Format("Bericht 319 kon niet met 315 of 317 bericht gekoppeld worden met Verzoek-ref %d", nRef));

  const int nVzAntw = GetXPathIntValDef(Antwoord, {"VerzoekAntwoord"}, 0);
  const int nReden = GetXPathIntValDef(Antwoord, {"RedenAfwijzingVerzoek"}, 0);
  const std::string sOtherTown = GetXPathValueDef(Antwoord, {"Woonplaatsbeginsel", "Gemeente"}, "");
  int nOtherTown = 0;
  // The name is looked up only if the text is a number. If it is not, or the code is not listed,
  // the name stays empty and the remark leaves it out.
  const std::string sOtherTownName =
      TryStrToInt(sOtherTown, nOtherTown) ? VecozoIntToTextDef(vlGemeenten, nOtherTown, false, "") : std::string();
  std::string sRemark;
  // Answer 2 means under investigation and 1 means rejected. Another value leaves the remark empty
  // and changes nothing in the request tables below.
  if (nVzAntw == 2) {
    sRemark = "in onderzoek";
  } else if (nVzAntw == 1) {
    sRemark = Format("afgewezen (%s)", VecozoIntToText(vlWJ759_RedenAfwVzk, nReden, false));
    if (!sOtherTownName.empty()) sRemark = Format("%s. Juiste gemeente is %s", sRemark, sOtherTownName);
  }
  // From here on the answer is stored as a new message of our own, with the sender's
  // identification in FSTAD_REF_NBR.
  nOutMsgID = GetNewMsgID();
  const std::string sID = IntStr(nOutMsgID);
  DbExecSQL("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FDATUM, FSTAD, FSTAD_REF_NBR) "
            "VALUES (:P1, 319, :P2, :P3, :P4, :P5)",
            {sID, sID, IntStr(nDate), IntStr(nStad), sIdent});
  DbExecSQL("INSERT INTO MSG_CLIENT (FMSG, FBSN, FREMARKS) VALUES (:P1, :P2, :P3)",
            {sID, IntStr(nBsn), Format("%d Bericht met Verzoek-ref %d is %s", bIs317 ? 317 : 315, nRef, sRemark)});
  TDbList Prods;
  // The answer is tied to the same trajectories as the request, by copying its MSG_PROD rows under
  // the new id.
  DbGetList("SELECT FPROD FROM MSG_PROD WHERE FMSG = " + sRef, Prods, true);
  for (const auto& p : Prods)
    DbExecSQL("INSERT INTO MSG_PROD (FMSG, FPROD, FVW_STATE) VALUES (:P1, :P2, 2)", {sID, p.sText});
  if (bIs317) {
    if (nVzAntw == 2) {
      // Status 2 keeps the request open: the 301 import searches for requests up to and including
      // 2, so a later allocation can still answer it.
      DbExecSQL("UPDATE MSG_HDR_317 SET FDATUM_319_IO = :P1, FSTATUS = 2 WHERE FMSG = :P2", {IntStr(nDate), sRef});
    } else if (nVzAntw == 1) {
      // The code is stored as received, even when no name was found for it.
      if (!sOtherTown.empty())
        DbExecSQL("UPDATE MSG_HDR_317 SET FUSE_OTHER_TOWN = :P1 WHERE FMSG = :P2", {sOtherTown, sRef});
      // A rejection closes the request with status 5, after which the 301 import no longer finds
      // it.
      DbExecSQL("UPDATE MSG_HDR_317 SET FREDEN_AFW = :P1, FSTATUS = 5 WHERE FMSG = :P2", {IntStr(nReden), sRef});
      // There is no filter on the answer date, so lines answered earlier become rejected too.
      DbExecSQL("UPDATE MSG_PROD_317_LINE SET FANTWOORD = 3, FDATUM_ANTW = :P1 WHERE FMSG = :P2",
                {IntStr(nDate), sRef});
    }
  }
  LogFmt(llInfo, "%s319 Import end", sFin);
  TOwedReply R;
  R.nMsgID = nOutMsgID;
  R.nReplyType = 320;
  R.nFin = nFin;
  R.nOrgDate = nDate;
  R.nStad = nStad;
  R.sOntvanger = sOntvanger;
  R.sIdent = sIdent;
  R.sConvID = sConvID;
  R.sTraceID = sTraceID;
  // The reply needs the request reference and the answer itself, which the 302 reply does not
  // carry.
  R.nRef = nRef;
  R.nVzAntw = nVzAntw;
  OweReply(std::move(R));
}

// ---- retours 306, 308, 316, 318 --------------------------------------------------------

void TDM::ImportBericht306(TZqVecozoReader& rd, int nFin, bool& bIsNewMsg, int32_t& nOutMsgID) {
  // The fixed number is what separates the four retours; ImportRetour derives from it which
  // message of ours is being answered.
  ImportRetour(rd, nFin, 306, bIsNewMsg, nOutMsgID);
}
void TDM::ImportBericht308(TZqVecozoReader& rd, int nFin, bool& bIsNewMsg, int32_t& nOutMsgID) {
  ImportRetour(rd, nFin, 308, bIsNewMsg, nOutMsgID);
}
void TDM::ImportBericht316(TZqVecozoReader& rd, int nFin, bool& bIsNewMsg, int32_t& nOutMsgID) {
  ImportRetour(rd, nFin, 316, bIsNewMsg, nOutMsgID);
}
void TDM::ImportBericht318(TZqVecozoReader& rd, int nFin, bool& bIsNewMsg, int32_t& nOutMsgID) {
  // The one retour that judges the products separately and writes a summary for the user.
  ImportRetour(rd, nFin, 318, bIsNewMsg, nOutMsgID);
}

// Stores the retour on our own message. nOutMsgID is therefore the id of that message, also when
// bIsNewMsg is true and the retour itself is new.
void TDM::ImportRetour(TZqVecozoReader& rd, int nFin, int nRetourType, bool& bIsNewMsg, int32_t& nOutMsgID) {
  bIsNewMsg = false;
  nOutMsgID = 0;
  // A retour is numbered one above the message it answers: 306 belongs to 305 and 318 to 317.
  const int nOurType = nRetourType - 1;
  const std::string sFin = FinText(nFin);
  LogFmt(llInfo, "%s%d Import start", sFin, nRetourType);
  const TZqXmlNode Header = NeedChild(rd.Root(), "Header");
  const TZqXmlNode Client = GetChild(rd.Root(), "Client");
  const std::string sIdentRetour = GetXPathValueDef(Header, {"IdentificatieRetour"}, "");
  const int32_t nDateRetour = GetXPathDateValDef(Header, {"DagtekeningRetour"}, 0);
  const std::string sIdent = GetXPathValueDef(Header, {"BerichtIdentificatie", "Identificatie"}, "");
  // A retour repeats the header of our message: the municipality is its addressee.
  const int nStad = StadOf(Header, "Ontvanger");

  // Searches with the retour's own identification but with our message type, because the retour is
  // kept on the row of our message.
  nOutMsgID = FindImportedMsg(*this, sIdentRetour, -1, nOurType, nFin);
  bIsNewMsg = nOutMsgID == 0;
  if (!bIsNewMsg) return;

  // Here sIdent is the identification we sent ourselves. Type and municipality must agree too,
  // otherwise the retour is refused before anything is written.
  nOutMsgID = DbGetIntFmtDef("SELECT FID FROM MSG_HDR WHERE FIDENT = :P1 AND FMSG_TYPE = :P2 AND FSTAD = :P3",
                             {sIdent, IntStr(nOurType), IntStr(nStad)}, 0);
  if (nOutMsgID <= 0)
    RaiseZq(Format("%s%d Bericht behorend bij %s%d bericht met Identificatie %s NIET gevonden!", sFin, nOurType, sFin,
                   nRetourType, sIdent));
  const std::string sID = IntStr(nOutMsgID);

  // Looks for the first code other than "0200", from the outside in: header, client, then the
  // product level. A header code such as "0001" therefore wins over whatever the client or a
  // product says.
  std::string sRet = RetCode(Header);
  if (sRet == "0200") sRet = RetCode(Client);
  std::string sSummary;
  bool bWithSummary = false;
  if (nRetourType != 318) {
    if (sRet == "0200") {
      // The product list has a different name for each type; 316 takes the last one. Only the
      // first product in it is consulted for the code.
      const char* sList = nRetourType == 306 ? "StartProducten" : nRetourType == 308 ? "StopProducten"
                                                                                       : "AangevraagdeProducten";
      sRet = RetCode(FirstElement(GetChild(Client, sList)));
    }
    if (sRet == "0200") LogFmt(llWarning, "%s%d Bericht met FIDENT %s is OK, zonder RetourCode", sFin, nRetourType, sIdent);
  } else {
    const TZqXmlNode Verzoek = GetChild(Client, "Verzoek");
    if (sRet == "0200") sRet = RetCode(Verzoek);
    // Counts the lines of our own request, not the products in the retour, which may name fewer.
    const int nTotal = DbGetIntFmtDef("SELECT COUNT(*) FROM MSG_PROD_317_LINE WHERE FMSG = :P1", {sID}, 0);
    int nOK = 0, nBad = 0;
    // Counts a product as accepted or rejected and tells the caller which. The first rejection
    // also becomes the code of the whole retour, unless the header, client or request already
    // supplied one.
    auto Judge = [&](TZqXmlNode Prod) {
      const std::string sCode = RetCode(Prod);
      if (sCode == "0200") {
        ++nOK;
        return true;
      }
      ++nBad;
      if (sRet == "0200") sRet = sCode;
      return false;
    };
    // For unchanged products both outcomes are final: 1 when accepted, 3 when rejected, each with
    // an answer date.
    for (TZqXmlNode p = FirstElement(GetChild(Verzoek, "OngewijzigdeProducten")); p; p = NextElement(p)) {
      const bool bOK = Judge(p);
      DbExecSQL("UPDATE MSG_PROD_317_LINE SET FANTWOORD = :P1, FDATUM_ANTW = :P2 WHERE FMSG = :P3 AND FTWS_NR = :P4",
                {bOK ? "1" : "3", IntStr(nDateRetour), sID, IntStr(GetXPathIntValDef(p, {"ToewijzingNummer"}, 0))});
    }
    // Only a rejection is recorded. An accepted line keeps its answer date of 0, so the 301 import
    // can still answer it when the allocation arrives.
    for (TZqXmlNode p = FirstElement(GetChild(Verzoek, "TeWijzigenProducten")); p; p = NextElement(p)) {
      if (!Judge(p))
        DbExecSQL("UPDATE MSG_PROD_317_LINE SET FANTWOORD = 3, FDATUM_ANTW = :P1 WHERE FMSG = :P2 AND FTWS_NR = :P3",
                  {IntStr(nDateRetour), sID, IntStr(GetXPathIntValDef(p, {"ToewijzingNummer"}, 0))});
    }
    // A new product has no allocation number yet. It is recognised by wanted start date, category
    // and code, with the code put in upper case before the comparison.
    for (TZqXmlNode p = FirstElement(GetChild(Verzoek, "NieuweProducten")); p; p = NextElement(p)) {
      if (!Judge(p))
        DbExecSQL("UPDATE MSG_PROD_317_LINE SET FANTWOORD = 3, FDATUM_ANTW = :P1 WHERE FMSG = :P2 AND "
                  "FNEW_BEGIN = :P3 AND FNEW_PRODCAT = :P4 AND FNEW_PRODCODE = :P5",
                  {IntStr(nDateRetour), sID, IntStr(GetXPathDateValDef(p, {"GewensteIngangsdatum"}, 0)),
                   IntStr(GetXPathIntValDef(p, {"Product", "Categorie"}, 0)),
                   UpperAscii(GetXPathValueDef(p, {"Product", "Code"}, ""))});
    }
    if (sRet == "0200") LogFmt(llWarning, "%s318 Bericht met FIDENT %s is OK, met geen enkele RetourCode", sFin, sIdent);
    // With 4 lines in the request and 1 rejected product the text says 1 of 4, even if the retour
    // lists fewer than 4 products.
    sSummary = Format("Gemeente heeft verzoek ontvangen en %d van %d trajecten direct afgewezen (wordt nog nader "
                      "onderzocht door gemeente).",
                      nBad, nTotal);
    bWithSummary = true;
    LogFmt(llInfo, "%s318 Import end (nOK=%d nBad=%d nTotal=%d)", sFin, nOK, nBad, nTotal);
  }
  // The retour's identification goes into FSTAD_REF_NBR next to its date and code; our own FIDENT
  // stays unchanged.
  DbExecSQL("UPDATE MSG_HDR SET FSTAD_REF_NBR = :P1, FDATUM_REPLY = :P2, FRET = :P3 WHERE FID = :P4",
            {sIdentRetour, IntStr(nDateRetour), sRet, sID});
  // The other retours have no summary, and their update leaves FREMARKS_REPLY as it is.
  if (bWithSummary)
    DbExecSQL("UPDATE MSG_CLIENT SET FRET = :P1, FREMARKS_REPLY = :P2 WHERE FMSG = :P3", {sRet, sSummary, sID});
  else
    DbExecSQL("UPDATE MSG_CLIENT SET FRET = :P1 WHERE FMSG = :P2", {sRet, sID});
  DbExecSQL("UPDATE MSG_PROD SET FVW_STATE = 2 WHERE FMSG = :P1", {sID});
  if (nRetourType != 318) LogFmt(llInfo, "%s%d Import end", sFin, nRetourType);
}

// ---- claim answers 304 and 325 ---------------------------------------------------------

void TDM::ImportBericht325(TZqVecozoReader& rd, int nFin, bool& bIsNewMsg, int32_t& nOutMsgID) {
  ImportClaimAnswer(rd, nFin, false, bIsNewMsg, nOutMsgID);
}

void TDM::ImportBericht304(TZqVecozoReader& rd, int nFin, bool /*bIsInvoice*/, bool& bIsNewMsg,
                           int32_t& nOutMsgID) {
  // Claim and invoice answers are imported alike.
  ImportClaimAnswer(rd, nFin, true, bIsNewMsg, nOutMsgID);
}

// Reads the two message layouts into the same variables, finds the claim and then handles clients
// and lines in one shared path. b304 also marks the few differences there, such as comparing
// amounts. nOutMsgID becomes the id of our claim.
void TDM::ImportClaimAnswer(TZqVecozoReader& rd, int nFin, bool b304, bool& bIsNewMsg, int32_t& nOutMsgID) {
  bIsNewMsg = false;
  nOutMsgID = 0;
  const char* sNr = b304 ? "304" : "325";
  const std::string sFin = FinText(nFin);
  LogFmt(llInfo, "%s%s Import start", sFin, sNr);
  const TZqXmlNode Header = NeedChild(rd.Root(), "Header");
  // Antwoord stays empty for a 304, which has its client list directly under the root.
  TZqXmlNode Antwoord, Clienten;
  int nStad = 0;
  std::string sRef, sClaimIdent, sIdent;
  int32_t nDate = 0;
  int64_t nHdrTotal = 0;
  std::string sMsgRet = RetCode(Header);
  if (b304) {
    Clienten = GetChild(rd.Root(), "Clienten");
    nStad = StadOf(Header, "Gemeente");
    sRef = GetXPathValueDef(Header, {"RetourHeader", "GemeenteReferentieNummer"}, "");
    nDate = GetXPathDateValDef(Header, {"RetourHeader", "RetourDagtekening"}, 0);
    // A 304 points to the claim by our invoice number, a 325 by the identification of our message.
    // That is why the searches below use different columns.
    sClaimIdent = GetXPathValueDef(Header, {"DeclaratieFactuurIdentificatie", "DeclarantFactuurNummer"}, "");
    nHdrTotal = SignedAmount(GetChild(GetChild(Header, "RetourBedragen"), "ToegekendTotaalBedrag"), "TotaalBedrag",
                             "DebetCredit");
  } else {
    Antwoord = GetChild(rd.Root(), "DeclaratieAntwoord");
    Clienten = GetChild(Antwoord, "Clienten");
    nStad = StadOf(Header, "Afzender");
    sIdent = GetXPathValueDef(Header, {"BerichtIdentificatie", "Identificatie"}, "");
    // For a 325 the answer's own identification doubles as the municipality's reference; a 304 has
    // a separate field for it.
    sRef = sIdent;
    nDate = GetXPathDateValDef(Header, {"BerichtIdentificatie", "Dagtekening"}, 0);
    sClaimIdent = GetXPathValueDef(Header, {"DeclaratieIdentificatie", "Identificatie"}, "");
    nHdrTotal = SignedAmount(GetChild(Antwoord, "TotaalToegekendBedrag"), "TotaalBedrag", "DebetCredit");
  }
  // A 325 answers a 323, so the rule of one number lower that the retours use does not hold here.
  const int nClaimType = b304 ? 303 : 323;
  nOutMsgID = FindImportedMsg(*this, sRef, nStad, nClaimType, nFin);
  bIsNewMsg = nOutMsgID == 0;
  if (!bIsNewMsg) return;

  const std::string sStad = IntStr(nStad);
  int32_t nMsg = 0;
  if (b304) {
    // FRET IS NULL restricts the search to claims without an answer.
    nMsg = DbGetIntFmtDef("SELECT H3.FMSG FROM MSG_HDR_303 H3, MSG_HDR MH WHERE H3.FDC_INV_NBR = :P1 AND "
                          "MH.FID = H3.FMSG AND MH.FRET IS NULL AND MH.FMSG_TYPE = 303 AND MH.FSTAD = :P2",
                          {sClaimIdent, sStad}, 0);
    if (nMsg <= 0)
      RaiseZq(Format("303 Bericht behorend bij 304 bericht met DeclarantFactuurNummer %s NIET gevonden!", sClaimIdent));
  } else {
    // Used twice: first with the claim identification from the answer, then with the answer's own
    // message identification in case the sender put our number there.
    const std::string sOpen =
        "SELECT FID FROM MSG_HDR WHERE FRET IS NULL AND FMSG_TYPE = 323 AND FIDENT = :P1 AND FSTAD = :P2";
    nMsg = DbGetIntFmtDef(sOpen, {sClaimIdent, sStad}, 0);
    if (nMsg <= 0) {
      LogFmt(llWarning,
             "323 van 325 NIET GEVONDEN op DECLARATIEIdentificatie %s! Nu proberen match op BERICHTIdentificatie...",
             sClaimIdent);
      nMsg = DbGetIntFmtDef(sOpen, {sIdent, sStad}, 0);
    }
    if (nMsg <= 0) {
      // The last attempt drops the condition that the claim is unanswered. It accepts an answered
      // claim only if that answer was entered by hand.
      nMsg = DbGetIntFmtDef("SELECT FID FROM MSG_HDR WHERE FMSG_TYPE = 323 AND FIDENT = :P1 AND FSTAD = :P2",
                            {sClaimIdent, sStad}, 0);
      if (nMsg <= 0)
        RaiseZq(Format("323 Bericht behorend bij 325 bericht met Declaratie/Bericht-Identificatie %s/%s NIET gevonden!",
                       sClaimIdent, sIdent));
      const std::string sM = IntStr(nMsg);
      const std::string sRemarks =
          DbGetStrFmtDef("SELECT MAX(FREMARKS_REPLY) FROM MSG_PROD_303_LINE WHERE FMSG = :P1", {sM}, "");
      // The word HANDMATIG in the reply remark is the mark of a manual decision, and the
      // comparison is case-sensitive. Code that writes these remarks has to keep that spelling.
      if (sRemarks.find("HANDMATIG") == std::string::npos)
        RaiseZq(Format("323 Bericht behorend bij 325 bericht met Declaratie/Bericht-Identificatie %s/%s NIET gevonden "
                       "als ONBEANTWOORD bericht!",
                       sClaimIdent, sIdent));
      LogFmt(llWarning, "Declaratie msg %d was HANDMATIG goed-/afgekeurd, maar krijgt nu toch antwoord!!! Wordt alsnog "
                        "verwerkt!",
             nMsg);
      if (m_pInboxHost)
        m_pInboxHost->Notices().ShowMessage(
            dkWarning,
            "U heeft een antwoord gekregen op een declaratiebericht dat u zelf al HANDMATIG had goed-/afgekeurd!\r\r"
            "Dit antwoord zal nu alsnog verwerkt worden.\r\rHet handmatig goed-/afkeuren van declaraties mag u ALLEEN "
            "doen als u zeker bent dat de gemeente de declaratie niet ontvangen heeft of er niet op wil reageren. Neem "
            "dus voortaan eerst contact op met de gemeente voordat u handmatig goed-/afkeurt!");
      // Part of the file's transaction: a later failure reopens nothing.
      DbExecSQL("UPDATE MSG_HDR SET FRET = NULL, FDATUM_REPLY = 0 WHERE FID = :P1", {sM});
      // Together with the neighbouring updates this takes back the manual decision on header,
      // client, trajectories and lines, so the answer is handled like one for an open claim.
      DbExecSQL("UPDATE MSG_HDR_303 SET FDC_TOEGEKEND = NULL, FDC_BETAALD = 0, FDC_STATE = 2 WHERE FMSG = :P1", {sM});
      DbExecSQL("UPDATE MSG_CLIENT SET FRET = NULL, FREMARKS_REPLY = '' WHERE FMSG = :P1", {sM});
      DbExecSQL("UPDATE MSG_PROD SET FVW_STATE = 1 WHERE FMSG = :P1", {sM});
      // Setting FRET to NULL is essential for the lines: the message-wide step at the end fills
      // only lines without a code, and would otherwise pass over those the answer does not name.
      DbExecSQL("UPDATE MSG_PROD_303_LINE SET FRET = NULL, FDC_IS_OK = 0, FREMARKS_REPLY = '' WHERE FMSG = :P1", {sM});
    }
    if (!Antwoord.IsNil()) {
      const std::string sNew = RetCode(Antwoord);
      if (sMsgRet != "0200")
        LogFmt(llWarning, "In 325 bericht %d wordt Hdr-RetCode %s overschreven door DeclAntw.RetCode %s (ONVERWACHT!)",
               nMsg, sMsgRet, sNew);
      // For a 325 the code at DeclaratieAntwoord replaces the header's, even when the header held
      // an error code. It becomes the fallback for lines without a code of their own.
      sMsgRet = sNew;
    }
  }
  nOutMsgID = nMsg;
  const std::string sM = IntStr(nMsg);
  // Adds the message number and type to an error from any step below. It does not undo anything
  // itself; the error is raised again so that the caller's transaction can.
  try {
    // Codes are applied from fine to coarse: a line's own code first, then the client's for a
    // client without lines, and at the end the message's for what is still open.
    for (TZqXmlNode Cl = FirstElement(Clienten); Cl; Cl = NextElement(Cl)) {
      const int32_t nBsn = GetXPathIntValDef(Cl, {"Bsn"}, 0);
      const std::string sBsn = IntStr(nBsn);
      const std::string sClRet = RetCode(Cl);
      // Exactly one row is required. A client that is not in this claim makes the whole answer
      // fail, rather than being skipped.
      if (DbGetIntFmtDef("SELECT COUNT(*) FROM MSG_CLIENT WHERE FMSG = :P1 AND FBSN = :P2", {sM, sBsn}, 0) != 1)
        RaiseZq(Format("MSG_CLIENT record voor MSG=%d BSN=%s bestaat niet!", nMsg, MaskedBsn(nBsn)));
      DbExecSQL("UPDATE MSG_CLIENT SET FRET = :P1 WHERE FMSG = :P2 AND FBSN = :P3", {sClRet, sM, sBsn});
      if (b304) {
        const std::string sCmt = GetXPathValueDef(Cl, {"Commentaar"}, "");
        if (!sCmt.empty())
          DbExecSQL("UPDATE MSG_CLIENT SET FREMARKS_REPLY = :P1 WHERE FMSG = :P2 AND FBSN = :P3", {sCmt, sM, sBsn});
      }
      const TZqXmlNode Prestaties = GetChild(Cl, "Prestaties");
      bool bAnyLine = false;
      for (TZqXmlNode L = FirstElement(Prestaties); L; L = NextElement(L)) {
        bAnyLine = true;
        // The text form is there for the error message; the number is the key. Missing or
        // non-numeric text gives 0 and is refused.
        const std::string sLineRef = GetXPathValueDef(L, {"ProductReferentie", "ReferentieNummer"}, "");
        const int32_t nLineRef = GetXPathIntValDef(L, {"ProductReferentie", "ReferentieNummer"}, 0);
        if (nLineRef <= 0) RaiseZq(Format("Prestatie met LINE_REF %s niet gevonden!", sLineRef));
        const std::string sLine = IntStr(nLineRef);
        const std::string sLineRet = RetCode(L);
        // Only a line of this claim.
        const int64_t nStored = DbGetIntFmtDef(
            "SELECT FDC_TOTAL FROM MSG_PROD_303_LINE WHERE FLINE_REF = :P1 AND FMSG = :P2", {sLine, sM}, 0);
        // The return code gives a first verdict; for a 304 the granted amount can still turn it
        // into a rejection.
        bool bOK = RetCodeApproves(sLineRet);
        std::string sRemark;
        if (b304) {
          const TZqXmlNode Tk = GetChild(L, "ToegekendeBedragPrestatie");
          const int64_t nGranted = SignedAmount(GetChild(Tk, "ToegekendBedrag"), "Bedrag", "DebetCredit");
          const int64_t nComputed = SignedAmount(GetChild(Tk, "GemeenteBerekendBedrag"), "Bedrag", "DebetCredit");
          const std::string sCmt = GetXPathValueDef(L, {"Commentaar"}, "");
          // An approving code is not enough: the granted amount must reach the submitted one. With
          // 10000 stored, 9500 granted is rejected with both amounts in the remark, 10500 is
          // approved with a note, and 10000 keeps just the municipality's comment.
          bOK = bOK && nGranted >= nStored;
          if (bOK && nGranted > nStored)
            sRemark = Format("%s [Gemeente heeft meer toegekend dan wij berekend hebben: Ingediend %s, "
                             "Gemeenteberekend %s Toegekend %s]",
                             sCmt, EuroText(nStored), EuroText(nComputed), EuroText(nGranted));
          else if (!bOK)
            sRemark = Format("%s [Ingediend %s, maar gemeente heeft %s berekend en %s toegekend]", sCmt,
                             EuroText(nStored), EuroText(nComputed), EuroText(nGranted));
          else
            sRemark = sCmt;
        } else {
          const int64_t nSubmitted = SignedAmount(GetChild(L, "IngediendBedrag"), "Bedrag", "DebetCredit");
          // In a 325 a differing submitted amount is only logged and does not change the verdict.
          if (bOK && nSubmitted != nStored)
            LogFmt(llWarning, "nLineIngediendVolgensGemeente %s <> nLineIngediendVolgensDB %s in 325 met ID=%d",
                   EuroText(nSubmitted), EuroText(nStored), nMsg);
        }
        // Matching on both line reference and message keeps a line of another claim untouched. For
        // a 325 the remark is empty, which clears an earlier one.
        DbExecSQL("UPDATE MSG_PROD_303_LINE SET FREMARKS_REPLY = :P1, FRET = :P2, FDC_IS_OK = :P3 "
                  "WHERE FLINE_REF = :P4 AND FMSG = :P5",
                  {sRemark, sLineRet, bOK ? "1" : "0", sLine, sM});
      }
      // Without lines of its own, the client's code counts for all lines of this claim whose
      // trajectory belongs to that BSN.
      if (!bAnyLine) {
        const bool bOK = RetCodeApproves(sClRet);
        DbExecSQL("UPDATE MSG_PROD_303_LINE SET FRET = :P1, FDC_IS_OK = :P2 WHERE FMSG = :P3 AND FPROD IN "
                  "(SELECT FID FROM PRODUCTEN WHERE FBSN = :P4)",
                  {sClRet, bOK ? "1" : "0", sM, sBsn});
      }
    }
    // What still has no code was named neither by line nor by client. In an answer without client
    // elements that is every line of a claim still unanswered.
    const int nOpen =
        DbGetIntFmtDef("SELECT COUNT(*) FROM MSG_PROD_303_LINE WHERE FMSG = :P1 AND FRET IS NULL", {sM}, 0);
    if (nOpen > 0) {
      const bool bOK = RetCodeApproves(sMsgRet);
      LogFmt(llInfo, "In %s bericht %d worden %d prestaties globaal OK=%d gezet door MsgResultCode %s", sNr, nMsg,
             nOpen, bOK ? 1 : 0, sMsgRet);
      DbExecSQL("UPDATE MSG_PROD_303_LINE SET FRET = :P1, FDC_IS_OK = :P2 WHERE FMSG = :P3 AND FRET IS NULL",
                {sMsgRet, bOK ? "1" : "0", sM});
    }
    // The state follows the stored line answers, by the rule a re-activation uses too.
    int32_t nAnswered = 0;
    // Has to follow the line updates above, because the state and the granted sum are both taken
    // from what they stored.
    const int nState = AnsweredDcMsgState(*this, nMsg, nAnswered);
    // The stored total comes from the lines, not from the header, and is checked before it is
    // narrowed to 32 bits. The header total serves just the comparison in the log.
    const int32_t nGranted = CheckedCents32(DbGrantedSum(dbLocal, nMsg));
    if (nGranted == nHdrTotal)
      LogFmt(llDebug, "Bericht %s MsgID=%d Toegekend=%d", sNr, nMsg, nGranted);
    else
      LogFmt(llInfo, "Bericht %s MsgID=%d Toegekend=%d (volgens Reply.Hdr=%d, verschil is credit)", sNr, nMsg,
             nGranted, nHdrTotal);
    // An update that hits no row gives a warning in the log and does not stop the import; the same
    // goes for the next two.
    if (DbExecSQL("UPDATE MSG_HDR SET FSTAD_REF_NBR = :P1, FDATUM_REPLY = :P2, FRET = :P3 WHERE FID = :P4",
                  {sRef, IntStr(nDate), sMsgRet, sM}) == 0)
      Log(llWarning, "UPDATE MSG_HDR did nothing!");
    if (DbExecSQL("UPDATE MSG_HDR_303 SET FDC_TOEGEKEND = :P1, FDC_STATE = :P2 WHERE FMSG = :P3",
                  {IntStr(nGranted), IntStr(nState), sM}) == 0)
      Log(llWarning, "UPDATE MSG_HDR_303 did nothing!");
    if (DbExecSQL("UPDATE MSG_PROD SET FVW_STATE = 2 WHERE FMSG = :P1", {sM}) == 0)
      Log(llWarning, "UPDATE MSG_HDR_303 did nothing!");
    LogFmt(llInfo, "%s bericht MsgID=%d is verwerkt (ResultCode=%s, DcState=%d)", sNr, nMsg, sMsgRet, nState);
  } catch (const std::exception& e) {
    // The file's transaction rolls everything back, the reopening included.
    Log(llWarning, "ROLLBACK");
    // The original error text is appended, so the cause stays visible next to the message number.
    RaiseZq(Format("%s bericht MsgID=%d verwerken MISLUKT!", sNr, nMsg) + " [E:" + e.what() + "]");
  }
}
