// Import of an allocation (301): municipality, client and one trajectory per allocated
// product, the message rows, the answer of an open change request, and the 302 reply
// (owed in the database, delivered by the Inbox processing after the commit).
#include <memory>

#include "components/VecozoLists.h"
#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "components/ZqXmlUtils.h"
#include "database/DataModule.h"
#include "database/DataModule_Texts.h"
#include "database/DataModule_Units.h"
#include "exchange/DataModule_ImportUtils.h"
#include "exchange/InboxServices.h"
#include "components/ZqVecozoXmlParser.h"

using namespace ImportUtils;

namespace {

// Books a received allocation as database rows: the municipality if missing, the client, a
// trajectory per product and the message rows that tie them together. Header and client are
// checked first, and a message that was imported before returns at once, so up to that point no
// row is written here. Later checks run after writes and rely on the caller's rollback. Products
// pass one by one through the shared Product object: found or reset, filled, written, then tied to
// a tariff, to the message and to an open change request. The 302 reply is queued last.
std::string EenheidText(int nEenheid) { return VecozoIntToTextDef(vlWJ756_Eh_Full, nEenheid, true, "?"); }

}  // namespace

// For a message imported before, bIsNewMsg is false and nOutMsgID holds the existing id. Otherwise
// the id is a newly drawn one. Both can already be set when an error is raised further on, so a
// caller should not use them after an exception.
void TDM::ImportBericht301AndReply302(TZqVecozoReader& rd, int nFin, bool& bIsNewMsg, int32_t& nOutMsgID) {
  bIsNewMsg = false;
  nOutMsgID = 0;
  const std::string sFin = FinText(nFin);
  LogFmt(llInfo, "%s301 Import start", sFin);
  const TJWMOBerichtVersie Versie = rd.WMOJW_BerichtVersie();
  // These three versions put a Beschikking element between Client and the products. In the others
  // the products hang directly under Client, and only there is a Budget read. The flag also
  // decides below which numbers identify a trajectory.
  const bool bV2 = Versie == vxv22 || Versie == vxv23 || Versie == vxv24;
  const TZqXmlNode Header = NeedChild(rd.Root(), "Header");
  const TZqXmlNode Client = NeedChild(rd.Root(), "Client");
  // Stays an empty node for the other versions. Each later read of it is guarded by bV2, and a new
  // one must be too.
  const TZqXmlNode Beschikking = bV2 ? NeedChild(Client, "Beschikking") : TZqXmlNode();
  const TZqXmlNode ToegewezenProducten = NeedChild(bV2 ? Beschikking : Client, "ToegewezenProducten");

  const int32_t nMsgDate = GetXPathDateValDef(Header, {"BerichtIdentificatie", "Dagtekening"}, 0);
  const std::string sIdent = GetXPathValueDef(Header, {"BerichtIdentificatie", "Identificatie"}, "");
  const std::string sOntvanger = GetXPathValueDef(Header, {"Ontvanger"}, "");
  const int nStad = GetXPathIntValDef(Header, {"Afzender"}, 0);
  // The message's own identification is handed over as the fallback for the conversation id.
  const std::string sConvID = rd.ConversationIDDef(sIdent);
  const std::string sTraceID = rd.TraceerIDDef("");
  // Refused before anything is written: client 0 and municipality 0 are placeholders.
  if (nStad <= 0) RaiseZq(Format("301 bericht heeft geen geldige gemeentecode (Afzender '%s')!",
                                 GetXPathValueDef(Header, {"Afzender"}, "")));
  const std::string sGemeente = "Gemeente " + VecozoIntToText(vlGemeenten, nStad, true);
  const int32_t nBsn = GetXPathIntValDef(Client, {"Bsn"}, 0);
  // Runs before the duplicate search and the first write, because the BSN is the key of the client
  // row. The error text carries the masked number, not the full one.
  if (!IsValidBSN(nBsn)) RaiseZq(Format("301 bericht bevat een ongeldig BSN (%s)!", MaskedBsn(nBsn)));
  const TZqXmlNode Naam = NeedChild(Client, "Naam");
  // Only the first contact element is read; the address columns below all come from it.
  const TZqXmlNode Contact = FirstElement(NeedChild(Client, "Contactgegevens"));
  if (Contact.IsNil()) RaiseZq("301 bericht bevat geen primair Contact!");

  // An id other than 0 means that this message is already stored. The method then returns without
  // touching the client and without queueing a second reply.
  nOutMsgID = FindImportedMsg(*this, sIdent, nStad, 301, nFin);
  bIsNewMsg = nOutMsgID == 0;
  if (!bIsNewMsg) return;

  // An existing municipality row is left alone, so names stored there are not overwritten by the
  // generated one.
  if (DbGetIntFmtDef("SELECT COUNT(*) FROM GEMEENTEN WHERE FCODE = :P1", {IntStr(nStad)}, 0) == 0)
    DbExecSQL("INSERT INTO GEMEENTEN (FCODE, FNAAM, FINSTANTIE) VALUES (:P1, :P2, :P3)",
              {IntStr(nStad), sGemeente, sGemeente});
  // The id is drawn here, but the MSG_HDR row that uses it follows after the first trajectory has
  // been written.
  nOutMsgID = GetNewMsgID();
  const std::string sBsn = IntStr(nBsn);
  // A new client starts with just its key and debtor number. The updates below then fill the other
  // columns for new and existing clients alike.
  if (!ClientExistsByBsn(nBsn))
    DbExecSQL("INSERT INTO CLIENTEN (FBSN, FDEBITEURNR) VALUES (:P1, :P2)", {sBsn, IntStr(GetNextDebiteurNr())});
  // Column names come from this fixed list only.
  auto SetInt = [&](const char* sFld, int32_t n) {
    // Writes zero as well: a number or date missing from the message sets the column to 0, unlike
    // the text columns.
    DbExecSQL(std::string("UPDATE CLIENTEN SET ") + sFld + " = :P1 WHERE FBSN = :P2", {IntStr(n), sBsn});
  };
  auto SetStr = [&](const char* sFld, const std::string& s) {
    // An empty text leaves the column as it is. If an existing client has a stored first name and
    // the message has none, the stored name stays.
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
  // Both names are composed from the parts in this message rather than from the columns just
  // updated. The last argument is the one difference between the display and the sort form.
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

  // 0 when the message has no Beschikking level; the number stored on a trajectory is then left
  // unchanged further down.
  const int32_t nBesNr = bV2 ? GetXPathIntValDef(Beschikking, {"BeschikkingNummer"}, 0) : 0;
  const int32_t nBesIngang = bV2 ? GetXPathDateValDef(Beschikking, {"Ingangsdatum"}, 0) : 0;
  const std::string sMsgID = IntStr(nOutMsgID);
  // Guards two things: the header and client rows are inserted once however many products follow,
  // and a message without products is refused after the loop.
  bool bMsgRowsWritten = false;
  // The shared trajectory holds each allocated product in turn and, once the
  // file is committed, the last one (the reply's file name takes its id).
  TProduct& P = Product;
  // Collected locally and handed to m_FetchNotices after the last product, so a message that fails
  // halfway leaves no notices behind.
  std::vector<std::string> Notices;
  const int32_t nOwnAgb = DbGetIntDef("SELECT FAANBIEDER FROM SETTINGS", 0);
  // Informs without refusing. The comparison is skipped when no own code is set or when the
  // recipient is not a number.
  if (int32_t nTo = 0; nOwnAgb > 0 && TryStrToInt(sOntvanger, nTo) && nTo != nOwnAgb)
    Notices.push_back(Format("Let op: de toewijzing van %s voor cliënt %s is gericht aan AGB code %s, niet aan uw AGB "
                             "code %d. Het bericht is ingelezen; controleer of het voor uw organisatie bestemd is.",
                             sGemeente, MaskedBsn(nBsn), sOntvanger, nOwnAgb));
  for (TZqXmlNode Prod = FirstElement(ToegewezenProducten); Prod; Prod = NextElement(Prod)) {
    const int32_t nCat = GetXPathIntValDef(Prod, {"Product", "Categorie"}, 0);
    std::string sCode = UpperAscii(GetXPathValueDef(Prod, {"Product", "Code"}, ""));
    std::string sUnlisted;
    // A code that is not in the product list moves to sUnlisted and sCode becomes empty. From here
    // on the product is searched and stored as one without a code, and the original text is kept
    // for the user.
    if (!sCode.empty() && !ProdCodeExists(sCode)) {
      sUnlisted = sCode;
      sCode.clear();
    }
    const int32_t nTwsNr = GetXPathIntValDef(Prod, {"ToewijzingNummer"}, 0);
    const int32_t nStart = GetXPathDateValDef(Prod, {"Ingangsdatum"}, 0);
    // A missing end date becomes the open-end value, so the end date column still holds a date
    // that can be compared.
    const int32_t nEnd = GetXPathDateValDef(Prod, {"Einddatum"}, PRODUCT_OPEN_END);

    // Find the trajectory: exact by allocation number, else a requested one.
    const std::string sBase = "SELECT FORG_ID FROM PRODUCTEN WHERE FBSN = :P1 AND FSTAD = :P2 AND ";
    // The number of values must match the placeholders of the query below: four with a decision
    // number, three without.
    const TSqlParams Exact = bV2 ? TSqlParams{sBsn, IntStr(nStad), IntStr(nBesNr), IntStr(nTwsNr)}
                                 : TSqlParams{sBsn, IntStr(nStad), IntStr(nTwsNr)};
    int32_t nFound = DbGetIntFmtDef(sBase + (bV2 ? "FBES_NR = :P3 AND FTWS_NR = :P4" : "FTWS_NR = :P3"), Exact, 0);
    const bool bExact = nFound > 0;
    // Falls back to a trajectory whose number is not filled in yet. With bV2, the decision and
    // allocation numbers must each be equal or 0. The same code is tried first, then a stored
    // empty code: a row with numbers 0 and 0 and code '' is found by the second query when the
    // message brings code X.
    if (!bExact) {
      if (bV2) {
        const std::string sCond =
            "(FBES_NR = :P3 OR FBES_NR = 0) AND (FTWS_NR = :P4 OR FTWS_NR = 0) AND FFIN = :P5 AND FORG_CAT = :P6 AND ";
        const TSqlParams Pm{sBsn, IntStr(nStad), IntStr(nBesNr), IntStr(nTwsNr), IntStr(nFin), IntStr(nCat), sCode};
        nFound = DbGetIntFmtDef(sBase + sCond + "FORG_CODE = :P7", Pm, 0);
        if (nFound <= 0) nFound = DbGetIntFmtDef(sBase + sCond + "(FORG_CODE = :P7 OR FORG_CODE = '')", Pm, 0);
      } else {
        // Without a decision number, only trajectories with allocation number 0 qualify. The
        // second query has one placeholder fewer, so its list leaves out sCode.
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
    // A budget takes the place of volume, unit and frequency. These are then not read and stay 0.
    if (nBudget == 0) {
      nVol = GetXPathIntValDef(Prod, {"Omvang", "Volume"}, 0);
      nEh = GetXPathIntValDef(Prod, {"Omvang", "Eenheid"}, 0);
      nFreq = GetXPathIntValDef(Prod, {"Omvang", "Frequentie"}, 0);
    }
    int32_t nOldEenheid = 0;
    std::string sOldOrgCode;
    if (bNew) {
      // Product still holds the previous trajectory, so it is reset before a new one is filled in.
      P.ReInit();
      P.nClientBSN = nBsn;
      P.nGemeente = nStad;
      // A new trajectory takes the input mode the settings give new ones.
      if (ProductShell()) P.bEditEuroAsPct = ProductShell()->DefaultEditHoursInEuroAsPct();
    } else {
      // The searches return FORG_ID, which is used here as the FID of a row. That row has to exist
      // before it is read.
      if (DbGetIntFmtDef("SELECT COUNT(*) FROM PRODUCTEN WHERE FID = :P1", {IntStr(nFound)}, 0) == 0)
        RaiseZq(Format("Traject %d niet gevonden", nFound));
      P.ReadFromDB(nFound);
      // Kept before the fields are overwritten, for the comparison after the write.
      nOldEenheid = P.nOmvangEenheid;
      sOldOrgCode = P.sOrgCode;
      // Must come before nTwsIngangsdatum is overwritten below. With a stored start of 1 January
      // and a new start of 1 March, hours on 10 February refuse the whole message; without such
      // hours the shift is accepted. The hours of all rows with this FORG_ID count.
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
    if (nBesNr > 0) P.nBeschikNr = nBesNr;
    P.nTwsNr = nTwsNr;
    P.nTwsDatum = GetXPathDateValDef(Prod, {"Toewijzingsdatum"}, 0);
    P.nTwsTijd = GetXPathTimeValDef(Prod, {"Toewijzingstijd"}, 0);
    P.nTwsIngangsdatum = nStart;
    P.nTwsEinddatum = nEnd;
    P.nBeschikIngangsdatum = nBesIngang;
    // The rule for the fields below: on an exact match a zero or empty value in the message does
    // not wipe what is stored, while a new or requested trajectory takes the message as it is.
    if (!bExact || nCat != 0) P.nOrgCat = nCat;
    if (bNew) {
      P.nProduct_Categorie = nCat;
      P.sOrgCode = sCode;
      P.sProduct_Code = sCode;
      P.sProduct_CodeUnknownImport = sUnlisted;
    } else {
      // A budget also leaves a category that is already filled in alone. With a stored category of
      // 45 and a budget allocation for 46, nOrgCat becomes 46 and nProduct_Categorie stays 45.
      if ((nBudget == 0 || P.nProduct_Categorie == 0) && (!bExact || nCat != 0)) P.nProduct_Categorie = nCat;
      if (!bExact || !sCode.empty()) P.sOrgCode = sCode;
      if ((nBudget == 0 || P.sProduct_Code.empty()) && (!bExact || !sCode.empty())) P.sProduct_Code = sCode;
      if (!bExact || !sUnlisted.empty()) P.sProduct_CodeUnknownImport = sUnlisted;
    }
    P.nFin = nFin;
    P.nIsPgb = 0;
    if (bNew || P.nVerwijzerType == 0) {
      P.nVerwijzerType = 1;
      P.sVerwijzerNaam.clear();
    }
    P.nAan = 1;
    if (!bExact || nBudget != 0) P.nOrgBudget = nBudget;
    // Only a new trajectory gets these starting values from a budget; an existing one keeps its
    // own volume, unit and frequency. Unit 83 is also what the tariff step below tests for.
    if (nBudget != 0) {
      if (bNew) {
        P.nOmvangVolume = 0;
        P.nOmvangEenheid = 83;
        P.nFrequentie = 6;
      }
    } else if (bExact) {
      if (nVol != 0) P.nOmvangVolume = nVol;
      if (nEh != 0) P.nOmvangEenheid = nEh;
      if (nFreq != 0) P.nFrequentie = nFreq;
    } else {
      P.nOmvangVolume = nVol;
      P.nOmvangEenheid = nEh;
      P.nFrequentie = nFreq;
    }
    if (!sUnlisted.empty()) {
      LogFmt(llWarning, "%s301 ID=%d has BAD ProductCode '%s'. Handled as no Code specified yet (set manually!)", sFin,
             nOutMsgID, sUnlisted);
      Notices.push_back(Format("Let op: toewijzing %d van %s bevat de onbekende productcode '%s'. Het zorgtraject is "
                               "zonder productcode ingelezen; vul de productcode zelf in bij het zorgtraject.",
                               nTwsNr, sGemeente, sUnlisted));
    }
    // Has to precede the tariff link and the MSG_PROD rows, which refer to the stored trajectory.
    // The change warnings also follow it, so a failed write shows none.
    const int32_t nTraject = P.WriteToDB();
    // The warning is logged in either case, but shown on screen only when an inbox host is
    // present.
    if (!bNew && nOldEenheid != P.nOmvangEenheid) {
      const std::string sMsg = Format(
          "Voor traject met toewijzingnummer %d is de eenheid gewijzigd van %s naar %s!\r\rControleer of u al tijd "
          "geregistreerd heeft op dit traject en pas dit zonodig aan naar de nieuwe eenheid.\rBij twijfel, neem "
          "direct contact op met Tovenlark!",
          nTwsNr, EenheidText(nOldEenheid), EenheidText(P.nOmvangEenheid));
      Log(llWarning, sMsg);
      if (m_pInboxHost) m_pInboxHost->Notices().ShowMessage(dkWarning, sMsg);
    }
    // Also fires when a requested trajectory without a code receives its first one.
    if (!bNew && sOldOrgCode != P.sOrgCode) {
      const std::string sMsg = Format(
          "LET OP: Voor traject met toewijzingnummer %d is de productcode gewijzigd van %s naar %s!\r\rEventueel al "
          "gekoppelde tarieven zijn niet meer van toepassing en automatisch losgekoppeld. Bekijk de details van dit "
          "traject en koppel het opnieuw aan een geldig tarief.",
          nTwsNr, sOldOrgCode, P.sOrgCode);
      Log(llWarning, sMsg);
      if (m_pInboxHost) m_pInboxHost->Notices().ShowMessage(dkWarning, sMsg);
    }
    if (P.nOmvangEenheid == 83) {
      // A budget allocation: one tariff of unit "Totale periode" at the allocated amount.
      int32_t nLinked = 0, nPrijs = 0, nTariefEh = 0;
      // A tariff already linked on the start date is adjusted in place, so no second link is
      // added.
      if (P.GetLinkedContractDetailsAndID(nStart, nStart, nLinked, nPrijs, nTariefEh) && nLinked > 0) {
        DbExecSQL("UPDATE CONTRACTEN SET FPRIJS = :P1, FEENHEID = :P2 WHERE FID = :P3",
                  {IntStr(P.nOmvangVolume), "81", IntStr(nLinked)});
      } else if (!P.sProduct_Code.empty() && ProdCodeExists(P.sProduct_Code)) {
        // Reuses a tariff with the same product, municipality, unit and price that is valid on the
        // start date, taking the latest begin date when several match.
        int32_t nContract = DbGetIntFmtDef(
            "SELECT FID FROM CONTRACTEN WHERE FCATEGORIE = :P1 AND FCODE = :P2 AND FFIN = :P3 AND FSTAD = :P4 AND "
            "FBEGINDATUM <= :P5 AND FEINDDATUM >= :P5 AND FEENHEID = :P6 AND FPRIJS = :P7 ORDER BY FBEGINDATUM DESC",
            {IntStr(P.nProduct_Categorie), P.sProduct_Code, IntStr(nFin), IntStr(nStad), IntStr(nStart), "81",
             IntStr(P.nOmvangVolume)},
            0);
        if (nContract < 1) {
          nContract = GetNewContractID();
          // FEINDDATUM is not in the column list and gets the column's default.
          DbExecSQL("INSERT INTO CONTRACTEN (FID, FSTAD, FFIN, FCATEGORIE, FCODE, FBEGINDATUM, FEENHEID, FPRIJS) "
                    "VALUES (:P1, :P2, :P3, :P4, :P5, :P6, :P7, :P8)",
                    {IntStr(nContract), IntStr(nStad), IntStr(nFin), IntStr(P.nProduct_Categorie), P.sProduct_Code,
                     IntStr(nStart), "81", IntStr(P.nOmvangVolume)});
        }
        DbExecSQL("INSERT INTO PROD_CONTRACT (FPROD, FCONTRACT, FSTART) VALUES (:P1, :P2, :P3)",
                  {IntStr(nTraject), IntStr(nContract), IntStr(nStart)});
      }
    }
    if (!bMsgRowsWritten) {
      // Our own id serves as both FID and FIDENT; the sender's identification goes into
      // FSTAD_REF_NBR.
      DbExecSQL("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FDATUM, FSTAD, FSTAD_REF_NBR) "
                "VALUES (:P1, 301, :P2, :P3, :P4, :P5)",
                {sMsgID, sMsgID, IntStr(nMsgDate), IntStr(nStad), sIdent});
      DbExecSQL("INSERT INTO MSG_CLIENT (FMSG, FBSN, FREMARKS) VALUES (:P1, :P2, :P3)", {sMsgID, sBsn, sClientRemarks});
      bMsgRowsWritten = true;
    }
    const int nReason = GetXPathIntValDef(Prod, {"RedenWijziging"}, 0);
    const std::string sProdRemarks = GetXPathValueDef(Prod, {"Commentaar"}, "");
    TDbList Group;
    // A trajectory can consist of several PRODUCTEN rows sharing one FORG_ID. Each gets its own
    // message rows with the same allocation values.
    DbGetList("SELECT FID FROM PRODUCTEN WHERE FORG_ID = " + IntStr(P.nOrgID), Group, true);
    for (const auto& g : Group) {
      DbExecSQL("INSERT INTO MSG_PROD (FMSG, FPROD, FVW_STATE) VALUES (:P1, :P2, 0)", {sMsgID, g.sText});
      DbExecSQL("INSERT INTO MSG_PROD_301 (FMSG, FPROD, FCHG_REASON, FTWS_INGANGSDATUM, FTWS_EINDDATUM, FVOLUME, "
                "FFREQUENTIE, FREMARKS) VALUES (:P1, :P2, :P3, :P4, :P5, :P6, :P7, :P8)",
                {sMsgID, g.sText, IntStr(nReason), IntStr(P.nTwsIngangsdatum), IntStr(P.nTwsEinddatum),
                 IntStr(P.nOmvangVolume), IntStr(P.nFrequentie), sProdRemarks});
    }
    // The answer of an open change request of this client.
    const int32_t n317 =
        DbGetIntFmtDef("SELECT FMSG FROM MSG_HDR_317 WHERE FBSN = :P1 AND FSTATUS <= 2", {sBsn}, 0);
    // The request is looked up again for each product, because an earlier product may have closed
    // it. Status 3, 4 or 5 falls outside the search.
    if (n317 > 0) {
      const std::string s317 = IntStr(n317);
      // A newly made trajectory matches request lines with allocation number 0, an existing one
      // those with its own number. Lines that already have an answer date keep their answer.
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
        // The request closes once no line is open: 3 accepted and 0 rejected gives 4, 2 accepted
        // and 1 rejected gives 3, and 0 accepted gives 5. While a line is open the status stays as
        // it was.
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
  // The client has already been updated here, so this refusal counts on the rollback as well.
  if (!bMsgRowsWritten) RaiseZq("301 bericht bevat geen ToegewezenProducten!");
  m_FetchNotices.insert(m_FetchNotices.end(), Notices.begin(), Notices.end());
  // Owed in this file's savepoint: a rollback drops it, a commit keeps it until delivered.
  TOwedReply R;
  R.nMsgID = nOutMsgID;
  R.nReplyType = 302;
  R.nFin = nFin;
  R.nOrgDate = nMsgDate;
  R.nStad = nStad;
  R.sOntvanger = sOntvanger;
  R.sIdent = sIdent;
  R.sConvID = sConvID;
  R.sTraceID = sTraceID;
  // R is moved from and must not be used afterwards.
  OweReply(std::move(R));
}
