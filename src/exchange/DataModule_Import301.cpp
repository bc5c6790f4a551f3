// Import of an allocation (301): municipality, client and one trajectory per allocated
// product, the message rows, the answer of an open change request, and the 302 reply
// (queued, delivered by the Inbox processing after the commit).
#include <climits>

#include "components/VecozoLists.h"
#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "components/ZqError.h"
#include "components/ZqFormat.h"
#include "components/ZqXmlUtils.h"
#include "database/DataModule.h"
#include "database/DataModule_Texts.h"
#include "exchange/DataModule_ImportUtils.h"
#include "exchange/InboxServices.h"
#include "exchange/ZqVecozoXmlParser.h"

using namespace ImportUtils;

namespace {

constexpr int32_t OPEN_END = INT32_MAX;

// The PRODUCTEN columns an allocation touches.
struct TAllocTraject {
  int32_t nID = 0, nBsn = 0, nStad = 0, nBesNr = 0, nBesIngangsdatum = 0, nTwsNr = 0, nTwsDatum = 0, nTwsTijd = 0;
  int32_t nTwsIngangsdatum = 0, nTwsEinddatum = OPEN_END, nCategorie = 0, nFin = 0, nIsPgb = 0;
  int32_t nVolume = 0, nEenheid = 0, nFrequentie = 0, nVerwijzerType = 0, nAan = 1;
  int32_t nOrgID = 0, nOrgCat = 0, nOrgBudget = 0;
  std::string sCode, sVerwijzerNaam, sRemarks, sCodeUnkImport, sOrgCode;

  void ReadFromDB(TDM& Dm, int32_t nNewID) {
    TSqlStatement Q(Dm.dbLocal,
                    "SELECT FID, FBSN, FSTAD, FBES_NR, FBES_INGANGSDATUM, FTWS_NR, FTWS_DATUM, FTWS_TIJD, "
                    "FTWS_INGANGSDATUM, FTWS_EINDDATUM, FCATEGORIE, FFIN, FISPGB, FVOLUME, FEENHEID, FFREQUENTIE, "
                    "FVERWIJZERTYPE, FAAN, FORG_ID, FORG_CAT, FORG_BUDGET, FCODE, FVERWIJZERNAAM, FREMARKS, "
                    "FCODE_UNK_IMPORT, FORG_CODE FROM PRODUCTEN WHERE FID = ?");
    Q.BindInt(1, nNewID);
    if (!Q.Step()) RaiseZq(Format("Traject %d niet gevonden", nNewID));
    int32_t* Ints[] = {&nID,     &nBsn,        &nStad,         &nBesNr,    &nBesIngangsdatum, &nTwsNr,   &nTwsDatum,
                       &nTwsTijd, &nTwsIngangsdatum, &nTwsEinddatum, &nCategorie, &nFin,         &nIsPgb,   &nVolume,
                       &nEenheid, &nFrequentie, &nVerwijzerType, &nAan,     &nOrgID,           &nOrgCat, &nOrgBudget};
    int c = 0;
    for (int32_t* p : Ints) *p = Q.ColumnInt(c++);
    std::string* Strs[] = {&sCode, &sVerwijzerNaam, &sRemarks, &sCodeUnkImport, &sOrgCode};
    for (std::string* p : Strs) *p = Q.ColumnText(c++);
  }

  int32_t WriteToDB(TDM& Dm) {
    if (nID <= 0) {
      nID = Dm.KeyGen(1);
      if (nOrgID <= 0) nOrgID = nID;
      Dm.DbExecSQL("INSERT INTO PRODUCTEN (FID, FORG_ID) VALUES (:P1, :P2)", {IntStr(nID), IntStr(nOrgID)});
    }
    Dm.DbExecSQL(
        "UPDATE PRODUCTEN SET FBSN = :P1, FSTAD = :P2, FBES_NR = :P3, FBES_INGANGSDATUM = :P4, FTWS_NR = :P5, "
        "FTWS_DATUM = :P6, FTWS_TIJD = :P7, FTWS_INGANGSDATUM = :P8, FTWS_EINDDATUM = :P9, FCATEGORIE = :P10, "
        "FFIN = :P11, FISPGB = :P12, FVOLUME = :P13, FEENHEID = :P14, FFREQUENTIE = :P15, FVERWIJZERTYPE = :P16, "
        "FAAN = :P17, FORG_ID = :P18, FORG_CAT = :P19, FORG_BUDGET = :P20, FCODE = :P21, FVERWIJZERNAAM = :P22, "
        "FREMARKS = :P23, FCODE_UNK_IMPORT = :P24, FORG_CODE = :P25 WHERE FID = :P26",
        {IntStr(nBsn), IntStr(nStad), IntStr(nBesNr), IntStr(nBesIngangsdatum), IntStr(nTwsNr), IntStr(nTwsDatum),
         IntStr(nTwsTijd), IntStr(nTwsIngangsdatum), IntStr(nTwsEinddatum), IntStr(nCategorie), IntStr(nFin),
         IntStr(nIsPgb), IntStr(nVolume), IntStr(nEenheid), IntStr(nFrequentie), IntStr(nVerwijzerType),
         IntStr(nAan), IntStr(nOrgID), IntStr(nOrgCat), IntStr(nOrgBudget), sCode, sVerwijzerNaam, sRemarks,
         sCodeUnkImport, sOrgCode, IntStr(nID)});
    if (nOrgBudget > 0)
      Dm.DbExecSQL("UPDATE PRODUCTEN SET FORG_CAT = :P1, FORG_CODE = :P2, FORG_BUDGET = :P3 WHERE FORG_ID = :P4",
                   {IntStr(nOrgCat), sOrgCode, IntStr(nOrgBudget), IntStr(nOrgID)});
    return nID;
  }
};

std::string EenheidText(int nEenheid) { return VecozoIntToTextDef(vlWJ756_Eh_Full, nEenheid, true, "?"); }

}  // namespace

void TDM::ImportBericht301AndReply302(TZqVecozoReader& rd, int nFin, bool& bIsNewMsg, int32_t& nOutMsgID) {
  bIsNewMsg = false;
  nOutMsgID = 0;
  const std::string sFin = FinText(nFin);
  LogFmt(llInfo, "%s301 Import start", sFin);
  const TJWMOBerichtVersie Versie = rd.WMOJW_BerichtVersie();
  const bool bV2 = Versie == vxv22 || Versie == vxv23 || Versie == vxv24;
  const TZqXmlNode Header = NeedChild(rd.Root(), "Header");
  const TZqXmlNode Client = NeedChild(rd.Root(), "Client");
  const TZqXmlNode Beschikking = bV2 ? NeedChild(Client, "Beschikking") : TZqXmlNode();
  const TZqXmlNode ToegewezenProducten = NeedChild(bV2 ? Beschikking : Client, "ToegewezenProducten");

  const int32_t nMsgDate = GetXPathDateValDef(Header, {"BerichtIdentificatie", "Dagtekening"}, 0);
  const std::string sIdent = GetXPathValueDef(Header, {"BerichtIdentificatie", "Identificatie"}, "");
  const std::string sOntvanger = GetXPathValueDef(Header, {"Ontvanger"}, "");
  const int nStad = GetXPathIntValDef(Header, {"Afzender"}, 0);
  const std::string sConvID = rd.ConversationIDDef(sIdent);
  const std::string sTraceID = rd.TraceerIDDef("");
  // Refused before anything is written: client 0 and municipality 0 are placeholders.
  if (nStad <= 0) RaiseZq(Format("301 bericht heeft geen geldige gemeentecode (Afzender '%s')!",
                                 GetXPathValueDef(Header, {"Afzender"}, "")));
  const std::string sGemeente = "Gemeente " + VecozoIntToText(vlGemeenten, nStad, true);
  const int32_t nBsn = GetXPathIntValDef(Client, {"Bsn"}, 0);
  if (!IsValidBsn(nBsn)) RaiseZq(Format("301 bericht bevat een ongeldig BSN (%s)!", MaskedBsn(nBsn)));
  const TZqXmlNode Naam = NeedChild(Client, "Naam");
  const TZqXmlNode Contact = FirstElement(NeedChild(Client, "Contactgegevens"));
  if (Contact.IsNil()) RaiseZq("301 bericht bevat geen primair Contact!");

  nOutMsgID = FindImportedMsg(*this, sIdent, nStad, 301, nFin);
  bIsNewMsg = nOutMsgID == 0;
  if (!bIsNewMsg) return;

  if (DbGetIntFmtDef("SELECT COUNT(*) FROM GEMEENTEN WHERE FCODE = :P1", {IntStr(nStad)}, 0) == 0)
    DbExecSQL("INSERT INTO GEMEENTEN (FCODE, FNAAM, FINSTANTIE) VALUES (:P1, :P2, :P3)",
              {IntStr(nStad), sGemeente, sGemeente});
  nOutMsgID = GetNewMsgID();
  const std::string sBsn = IntStr(nBsn);
  if (!ClientExistsByBsn(nBsn))
    DbExecSQL("INSERT INTO CLIENTEN (FBSN, FDEBITEURNR) VALUES (:P1, :P2)", {sBsn, IntStr(GetNextDebiteurNr())});
  // Column names come from this fixed list only.
  auto SetInt = [&](const char* sFld, int32_t n) {
    DbExecSQL(std::string("UPDATE CLIENTEN SET ") + sFld + " = :P1 WHERE FBSN = :P2", {IntStr(n), sBsn});
  };
  auto SetStr = [&](const char* sFld, const std::string& s) {
    if (!s.empty()) DbExecSQL(std::string("UPDATE CLIENTEN SET ") + sFld + " = :P1 WHERE FBSN = :P2", {s, sBsn});
  };
  const int nNaamGebruik = GetXPathIntValDef(Naam, {"NaamGebruik"}, 0);
  SetInt("FGESLACHT", GetXPathIntValDef(Client, {"Geslacht"}, 0));
  SetInt("FGEBOORTEDATUM", GetXPathDateValDef(Client, {"Geboortedatum", "Datum"}, 0));
  SetInt("FNAAMGEBRUIK", nNaamGebruik);
  const std::string sAch = GetXPathValueDef(Naam, {"Geslachtsnaam", "Achternaam"}, "");
  const std::string sVv = GetXPathValueDef(Naam, {"Geslachtsnaam", "Voorvoegsel"}, "");
  const std::string sAch2 = GetXPathValueDef(Naam, {"Partnernaam", "Achternaam"}, "");
  const std::string sVv2 = GetXPathValueDef(Naam, {"Partnernaam", "Voorvoegsel"}, "");
  const std::string sVl = GetXPathValueDef(Naam, {"Voorletters"}, "");
  const std::string sVn = GetXPathValueDef(Naam, {"Voornamen"}, "");
  SetStr("FACHTERNAAM", sAch);
  SetStr("FVOORVOEGSEL", sVv);
  SetStr("FACHTERNAAM2", sAch2);
  SetStr("FVOORVOEGSEL2", sVv2);
  SetStr("FVOORLETTERS", sVl);
  SetStr("FVOORNAAM", sVn);
  DbExecSQL("UPDATE CLIENTEN SET FDISPLAYNAAM = :P1, FSORTNAAM = :P2 WHERE FBSN = :P3",
            {FormatClientnaam(sVn, sVl, sVv, sAch, sVv2, sAch2, nNaamGebruik, false),
             FormatClientnaam(sVn, sVl, sVv, sAch, sVv2, sAch2, nNaamGebruik, true), sBsn});
  const std::string sClientRemarks = GetXPathValueDef(Client, {"Commentaar"}, "");
  SetStr("FEXT_REMARKS", sClientRemarks);
  SetStr("FSTADNAAM", GetXPathValueDef(Contact, {"Adres", "Plaatsnaam"}, ""));
  SetStr("FSTRAAT", GetXPathValueDef(Contact, {"Adres", "Straatnaam"}, ""));
  SetStr("FPOSTCODE", GetXPathValueDef(Contact, {"Adres", "Postcode"}, ""));
  SetInt("FHUISNR", GetXPathIntValDef(Contact, {"Adres", "Huis", "Huisnummer"}, 0));
  SetStr("FHUISLETTER", GetXPathValueDef(Contact, {"Adres", "Huis", "Huisletter"}, ""));
  SetInt("FAAN", 1);

  const int32_t nBesNr = bV2 ? GetXPathIntValDef(Beschikking, {"BeschikkingNummer"}, 0) : 0;
  const int32_t nBesIngang = bV2 ? GetXPathDateValDef(Beschikking, {"Ingangsdatum"}, 0) : 0;
  const std::string sMsgID = IntStr(nOutMsgID);
  bool bMsgRowsWritten = false;
  TAllocTraject P;
  for (TZqXmlNode Prod = FirstElement(ToegewezenProducten); Prod; Prod = NextElement(Prod)) {
    const int32_t nCat = GetXPathIntValDef(Prod, {"Product", "Categorie"}, 0);
    std::string sCode = UpperAscii(GetXPathValueDef(Prod, {"Product", "Code"}, ""));
    std::string sUnlisted;
    if (!sCode.empty() && !ProdCodeExists(sCode)) {
      sUnlisted = sCode;
      sCode.clear();
    }
    const int32_t nTwsNr = GetXPathIntValDef(Prod, {"ToewijzingNummer"}, 0);
    const int32_t nStart = GetXPathDateValDef(Prod, {"Ingangsdatum"}, 0);
    const int32_t nEnd = GetXPathDateValDef(Prod, {"Einddatum"}, OPEN_END);

    // Find the trajectory: exact by allocation number, else a requested one.
    const std::string sBase = "SELECT FORG_ID FROM PRODUCTEN WHERE FBSN = :P1 AND FSTAD = :P2 AND ";
    const TSqlParams Exact = bV2 ? TSqlParams{sBsn, IntStr(nStad), IntStr(nBesNr), IntStr(nTwsNr)}
                                 : TSqlParams{sBsn, IntStr(nStad), IntStr(nTwsNr)};
    int32_t nFound = DbGetIntFmtDef(sBase + (bV2 ? "FBES_NR = :P3 AND FTWS_NR = :P4" : "FTWS_NR = :P3"), Exact, 0);
    const bool bExact = nFound > 0;
    if (!bExact) {
      if (bV2) {
        const std::string sCond =
            "(FBES_NR = :P3 OR FBES_NR = 0) AND (FTWS_NR = :P4 OR FTWS_NR = 0) AND FFIN = :P5 AND FORG_CAT = :P6 AND ";
        const TSqlParams Pm{sBsn, IntStr(nStad), IntStr(nBesNr), IntStr(nTwsNr), IntStr(nFin), IntStr(nCat), sCode};
        nFound = DbGetIntFmtDef(sBase + sCond + "FORG_CODE = :P7", Pm, 0);
        if (nFound <= 0) nFound = DbGetIntFmtDef(sBase + sCond + "(FORG_CODE = :P7 OR FORG_CODE = '')", Pm, 0);
      } else {
        const std::string sCond = "FTWS_NR = 0 AND FFIN = :P3 AND FORG_CAT = :P4 AND ";
        nFound = DbGetIntFmtDef(sBase + sCond + "FORG_CODE = :P5",
                                {sBsn, IntStr(nStad), IntStr(nFin), IntStr(nCat), sCode}, 0);
        if (nFound <= 0)
          nFound = DbGetIntFmtDef(sBase + sCond + "FORG_CODE = ''", {sBsn, IntStr(nStad), IntStr(nFin), IntStr(nCat)},
                                  0);
      }
    }
    const bool bNew = nFound <= 0;
    const int32_t nBudget = bV2 ? 0 : GetXPathIntValDef(Prod, {"Budget"}, 0);
    int32_t nVol = 0, nEh = 0, nFreq = 0;
    if (nBudget == 0) {
      nVol = GetXPathIntValDef(Prod, {"Omvang", "Volume"}, 0);
      nEh = GetXPathIntValDef(Prod, {"Omvang", "Eenheid"}, 0);
      nFreq = GetXPathIntValDef(Prod, {"Omvang", "Frequentie"}, 0);
    }
    int32_t nOldEenheid = 0;
    std::string sOldOrgCode;
    if (bNew) {
      P = TAllocTraject();
      P.nBsn = nBsn;
      P.nStad = nStad;
    } else {
      P = TAllocTraject();
      P.ReadFromDB(*this, nFound);
      nOldEenheid = P.nEenheid;
      sOldOrgCode = P.sOrgCode;
      if (nStart > P.nTwsIngangsdatum &&
          DbGetIntFmtDef("SELECT COUNT(*) FROM UREN WHERE FDATUM < :P1 AND FPROD IN "
                         "(SELECT FID FROM PRODUCTEN WHERE FORG_ID = :P2)",
                         {IntStr(nStart), IntStr(nFound)}, 0) > 0) {
        const std::string sMsg = Format(
            "Er is een ONGELDIG 301 bericht ontvangen met ToewijzingNummer %d van %s!\r\rDit bericht wil de "
            "ingangsdatum verleggen naar een latere datum, maar vóór deze nieuwe datum is al tijd geregistreerd, "
            "zodat wij dit niet kunnen accepteren.\r\rNeem contact op met de gemeente en stel voor om de bestaande "
            "toewijzing te stoppen en daarna een nieuwe toewijzing te starten.",
            nTwsNr, sGemeente);
        Log(llError, sMsg);
        RaiseZq(sMsg, 101);
      }
    }
    if (nBesNr > 0) P.nBesNr = nBesNr;
    P.nTwsNr = nTwsNr;
    P.nTwsDatum = GetXPathDateValDef(Prod, {"Toewijzingsdatum"}, 0);
    P.nTwsTijd = GetXPathTimeValDef(Prod, {"Toewijzingstijd"}, 0);
    P.nTwsIngangsdatum = nStart;
    P.nTwsEinddatum = nEnd;
    P.nBesIngangsdatum = nBesIngang;
    if (!bExact || nCat != 0) P.nOrgCat = nCat;
    if (bNew) {
      P.nCategorie = nCat;
      P.sOrgCode = sCode;
      P.sCode = sCode;
      P.sCodeUnkImport = sUnlisted;
    } else {
      if ((nBudget == 0 || P.nCategorie == 0) && (!bExact || nCat != 0)) P.nCategorie = nCat;
      if (!bExact || !sCode.empty()) P.sOrgCode = sCode;
      if ((nBudget == 0 || P.sCode.empty()) && (!bExact || !sCode.empty())) P.sCode = sCode;
      if (!bExact || !sUnlisted.empty()) P.sCodeUnkImport = sUnlisted;
    }
    P.nFin = nFin;
    P.nIsPgb = 0;
    if (bNew || P.nVerwijzerType == 0) {
      P.nVerwijzerType = 1;
      P.sVerwijzerNaam.clear();
    }
    P.nAan = 1;
    if (!bExact || nBudget != 0) P.nOrgBudget = nBudget;
    if (nBudget != 0) {
      if (bNew) {
        P.nVolume = 0;
        P.nEenheid = 83;
        P.nFrequentie = 6;
      }
    } else if (bExact) {
      if (nVol != 0) P.nVolume = nVol;
      if (nEh != 0) P.nEenheid = nEh;
      if (nFreq != 0) P.nFrequentie = nFreq;
    } else {
      P.nVolume = nVol;
      P.nEenheid = nEh;
      P.nFrequentie = nFreq;
    }
    if (!sUnlisted.empty())
      LogFmt(llWarning, "%s301 ID=%d has BAD ProductCode '%s'. Handled as no Code specified yet (set manually!)", sFin,
             nOutMsgID, sUnlisted);
    const int32_t nTraject = P.WriteToDB(*this);
    m_nLastImportProdID = nTraject;
    if (!bNew && nOldEenheid != P.nEenheid) {
      const std::string sMsg = Format(
          "Voor traject met toewijzingnummer %d is de eenheid gewijzigd van %s naar %s!\r\rControleer of u al tijd "
          "geregistreerd heeft op dit traject en pas dit zonodig aan naar de nieuwe eenheid.\rBij twijfel, neem "
          "direct contact op met Tovenlark!",
          nTwsNr, EenheidText(nOldEenheid), EenheidText(P.nEenheid));
      Log(llWarning, sMsg);
      if (m_pInboxHost) m_pInboxHost->ShowWarning(sMsg);
    }
    if (!bNew && sOldOrgCode != P.sOrgCode) {
      const std::string sMsg = Format(
          "LET OP: Voor traject met toewijzingnummer %d is de productcode gewijzigd van %s naar %s!\r\rEventueel al "
          "gekoppelde tarieven zijn niet meer van toepassing en automatisch losgekoppeld. Bekijk de details van dit "
          "traject en koppel het opnieuw aan een geldig tarief.",
          nTwsNr, sOldOrgCode, P.sOrgCode);
      Log(llWarning, sMsg);
      if (m_pInboxHost) m_pInboxHost->ShowWarning(sMsg);
    }
    if (P.nEenheid == 83) {
      // A budget allocation: one tariff of unit "Totale periode" at the allocated amount.
      const int32_t nLinked = DbGetIntFmtDef(
          "SELECT C.FID FROM PROD_CONTRACT PC, CONTRACTEN C WHERE PC.FPROD = :P1 AND PC.FCONTRACT = C.FID AND "
          "PC.FSTART <= :P2 AND PC.FSTOP >= :P2 ORDER BY PC.FSTART DESC",
          {IntStr(nTraject), IntStr(nStart)}, 0);
      if (nLinked > 0) {
        DbExecSQL("UPDATE CONTRACTEN SET FPRIJS = :P1, FEENHEID = :P2 WHERE FID = :P3",
                  {IntStr(P.nVolume), "81", IntStr(nLinked)});
      } else if (!P.sCode.empty() && ProdCodeExists(P.sCode)) {
        int32_t nContract = DbGetIntFmtDef(
            "SELECT FID FROM CONTRACTEN WHERE FCATEGORIE = :P1 AND FCODE = :P2 AND FFIN = :P3 AND FSTAD = :P4 AND "
            "FBEGINDATUM <= :P5 AND FEINDDATUM >= :P5 AND FEENHEID = :P6 AND FPRIJS = :P7 ORDER BY FBEGINDATUM DESC",
            {IntStr(P.nCategorie), P.sCode, IntStr(nFin), IntStr(nStad), IntStr(nStart), "81", IntStr(P.nVolume)}, 0);
        if (nContract < 1) {
          nContract = GetNewContractID();
          DbExecSQL("INSERT INTO CONTRACTEN (FID, FSTAD, FFIN, FCATEGORIE, FCODE, FBEGINDATUM, FEENHEID, FPRIJS) "
                    "VALUES (:P1, :P2, :P3, :P4, :P5, :P6, :P7, :P8)",
                    {IntStr(nContract), IntStr(nStad), IntStr(nFin), IntStr(P.nCategorie), P.sCode, IntStr(nStart),
                     "81", IntStr(P.nVolume)});
        }
        DbExecSQL("INSERT INTO PROD_CONTRACT (FPROD, FCONTRACT, FSTART) VALUES (:P1, :P2, :P3)",
                  {IntStr(nTraject), IntStr(nContract), IntStr(nStart)});
      }
    }
    if (!bMsgRowsWritten) {
      DbExecSQL("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FDATUM, FSTAD, FSTAD_REF_NBR) "
                "VALUES (:P1, 301, :P2, :P3, :P4, :P5)",
                {sMsgID, sMsgID, IntStr(nMsgDate), IntStr(nStad), sIdent});
      DbExecSQL("INSERT INTO MSG_CLIENT (FMSG, FBSN, FREMARKS) VALUES (:P1, :P2, :P3)", {sMsgID, sBsn, sClientRemarks});
      bMsgRowsWritten = true;
    }
    const int nReason = GetXPathIntValDef(Prod, {"RedenWijziging"}, 0);
    const std::string sProdRemarks = GetXPathValueDef(Prod, {"Commentaar"}, "");
    TDbList Group;
    DbGetList("SELECT FID FROM PRODUCTEN WHERE FORG_ID = " + IntStr(P.nOrgID), Group, true);
    for (const auto& g : Group) {
      DbExecSQL("INSERT INTO MSG_PROD (FMSG, FPROD, FVW_STATE) VALUES (:P1, :P2, 0)", {sMsgID, g.sText});
      DbExecSQL("INSERT INTO MSG_PROD_301 (FMSG, FPROD, FCHG_REASON, FTWS_INGANGSDATUM, FTWS_EINDDATUM, FVOLUME, "
                "FFREQUENTIE, FREMARKS) VALUES (:P1, :P2, :P3, :P4, :P5, :P6, :P7, :P8)",
                {sMsgID, g.sText, IntStr(nReason), IntStr(P.nTwsIngangsdatum), IntStr(P.nTwsEinddatum),
                 IntStr(P.nVolume), IntStr(P.nFrequentie), sProdRemarks});
    }
    // The answer of an open change request of this client.
    const int32_t n317 =
        DbGetIntFmtDef("SELECT FMSG FROM MSG_HDR_317 WHERE FBSN = :P1 AND FSTATUS <= 2", {sBsn}, 0);
    if (n317 > 0) {
      const std::string s317 = IntStr(n317);
      DbExecSQL("UPDATE MSG_PROD_317_LINE SET FANTWOORD = 2, FDATUM_ANTW = :P1 WHERE FMSG = :P2 AND FTWS_NR = :P3 "
                "AND FDATUM_ANTW = 0",
                {IntStr(nMsgDate), s317, IntStr(bNew ? 0 : nTwsNr)});
      const int nOpen =
          DbGetIntFmtDef("SELECT COUNT(*) FROM MSG_PROD_317_LINE WHERE FMSG = :P1 AND FDATUM_ANTW = 0", {s317}, 0);
      const int nOK =
          DbGetIntFmtDef("SELECT COUNT(*) FROM MSG_PROD_317_LINE WHERE FMSG = :P1 AND FANTWOORD = 2", {s317}, 0);
      const int nBad =
          DbGetIntFmtDef("SELECT COUNT(*) FROM MSG_PROD_317_LINE WHERE FMSG = :P1 AND FANTWOORD = 3", {s317}, 0);
      int nStatus = DbGetIntFmtDef("SELECT FSTATUS FROM MSG_HDR_317 WHERE FMSG = :P1", {s317}, 0);
      if (nOpen == 0) {
        nStatus = nOK > 0 ? (nBad == 0 ? 4 : 3) : 5;
        DbExecSQL("UPDATE MSG_HDR_317 SET FSTATUS = :P1 WHERE FMSG = :P2", {IntStr(nStatus), s317});
      }
      LogFmt(llInfo,
             "317 MsgId %d UPDATED after 301 MsgID %d import: Now 317_Lines %dx OK, %dx BAD, %dx NoReply, "
             "MsgHdr317.Status=%d",
             n317, nOutMsgID, nOK, nBad, nOpen, nStatus);
    }
  }
  LogFmt(llInfo, "%s301 Import end", sFin);
  if (!bMsgRowsWritten) RaiseZq("301 bericht bevat geen ToegewezenProducten!");
  const int32_t nMsgID = nOutMsgID;
  m_PendingReply = [this, nFin, nMsgID, nMsgDate, nStad, sOntvanger, sIdent, sConvID, sTraceID] {
    ExportBericht302(nFin, nMsgID, nMsgDate, nStad, sOntvanger, sIdent, sConvID, sTraceID);
  };
}
