// Declaring a claim row. The order keeps a claim from being lost or sent twice:
// every row, the numbers and the document are made in one transaction and the
// document is written under a temporary name; only after the commit is the file
// renamed into the Outbox and delivered. A rollback removes the temporary file,
// a file that cannot be put into the Outbox takes its rows back, and a delivery
// that fails leaves a stored claim that can be delivered again.
#include "claims/ClaimsDeclare.h"

#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "claims/ClaimLineWriter.h"
#include "claims/ClaimsGrid.h"
#include "claims/Hours.h"
#include "claims/InvoicePrint.h"
#include "components/VecozoLists.h"
#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "components/ZQUtils_Files.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DataModule_Units.h"
#include "database/ZorgClasses.h"
#include "database/ZorgClasses_Prestatie.h"
#include "messages/JW323_v32.h"
#include "messages/WMO323_v32.h"
#include "platform/sqlite/ZqSqlite.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kMsgType323 = 323;
constexpr int32_t kFirstDayOf2021 = 44197;

std::string IntStr(int64_t n) { return std::to_string(n); }

bool ContainsTariefWord(const std::string& s) { return LowerAscii(s).find("tarief") != std::string::npos; }

// The claim's document in the standard of its financing.
struct TClaimDoc {
  std::optional<WMO323_v32::IXMLRoot> Wmo;
  std::optional<JW323_v32::IXMLRoot> Jw;
  std::shared_ptr<TZqXmlOutDocument> Doc() const { return Wmo ? Wmo->GetXMLDoc() : Jw->GetXMLDoc(); }
};

template <class TRoot>
void FillHeaderAndDeclaratie(const TRoot& Root, const char* sCode, int32_t nAgb, int32_t nStad, int32_t nMsgID,
                             int32_t nDate, const std::string& sNumber, int32_t nPerFirst, int32_t nPerLast) {
  auto H = Root.GetHeader();
  H.SetBerichtCode(sCode);
  H.SetBerichtVersie(3);
  H.SetBerichtSubversie(2);
  H.SetAfzender(IntStr(nAgb));
  H.SetOntvanger(VecozoIntToCode(nStad, vlGemeenten));
  H.GetBerichtIdentificatie().SetIdentificatie(IntStr(nMsgID));
  H.GetBerichtIdentificatie().SetDagtekening(nDate);
  H.GetXsdVersie().SetBasisschemaXsdVersie("1.0.0");
  H.GetXsdVersie().SetBerichtXsdVersie("1.0.0");
  auto D = Root.GetDeclaratie();
  D.SetDeclaratieNummer(sNumber);
  D.GetDeclaratiePeriode().SetBegindatum(nPerFirst);
  D.GetDeclaratiePeriode().SetEinddatum(nPerLast);
  D.SetDeclaratieDagtekening(nDate);
  // Touched now so that it stands before Clienten; the real total follows.
  D.GetTotaalIngediendBedrag().SetTotaalBedrag(12345);
  D.GetTotaalIngediendBedrag().SetDebetCredit("D");
}

template <class TRoot>
void SetTotal(const TRoot& Root, int64_t nSum) {
  const int32_t n = CheckedCents32(nSum);
  Root.GetDeclaratie().GetTotaalIngediendBedrag().SetTotaalBedrag(n < 0 ? -n : n);
  Root.GetDeclaratie().GetTotaalIngediendBedrag().SetDebetCredit(DebetCreditStr(n));
}

// Asks the invoice date until one is accepted; raises on Cancel.
int32_t AskInvoiceDate(IDeclareHost& Host, int32_t nToday) {
  for (;;) {
    std::string s = ZqDateToStr(nToday, dfDMY);
    if (!Host.InputQueryValue("Huidige factuurdatum accepteren of aanpassen", "Specificeer de factuurdatum", s))
      RaiseZq("Facturatie geannuleerd.", HC_INFORMATION);
    s = TrimLowChars(s);
    int32_t nDate = 0;
    if (!ZqStrToDate(s, dfDMY, nDate, 70)) {
      Host.ShowMessage(dkWarning, "Voer een geldige datum in (dd-mm-yyyy)");
      continue;
    }
    if (nDate != nToday &&
        !Host.AskOkCancel(dkConfirmation,
                          Format("De aangepaste datum '%s' zal worden gebruikt als factuurdatum.\r\rWilt u deze "
                                 "factuur nu aanmaken?",
                                 ZqDateToStr(nDate, dfDMY)),
                          true))
      continue;
    return nDate;
  }
}

// Takes back a committed claim whose file could not be put into the Outbox.
void RemoveStoredClaim(TDM& Dm, int32_t nMsgID, int32_t nDcID, int32_t nPrevLastMsg) {
  const TSqlParams P{IntStr(nMsgID)};
  TSqlTransaction Tx = Dm.StartTransaction();
  Dm.DbExecSQL("UPDATE DC SET FLAST_MSG = CASE WHEN :P1 = '0' THEN NULL ELSE CAST(:P1 AS INTEGER) END WHERE FID = :P2",
               {IntStr(nPrevLastMsg), IntStr(nDcID)});
  for (const char* sSql : {"DELETE FROM MSG_PROD WHERE FMSG = :P1", "DELETE FROM MSG_PROD_303_LINE WHERE FMSG = :P1",
                           "DELETE FROM MSG_CLIENT WHERE FMSG = :P1", "DELETE FROM MSG_HDR_303 WHERE FMSG = :P1",
                           "DELETE FROM MSG_HDR WHERE FID = :P1"})
    Dm.DbExecSQL(sSql, P);
  Tx.Commit();
}

void RemoveFileQuietly(const std::string& sFile) {
  if (sFile.empty()) return;
  std::error_code ec;
  fs::remove(sFile, ec);
}

// Hands the file to VECOZO; the reason of a failure, empty when confirmed.
std::string Deliver(TDM& Dm, const std::string& sFile, int32_t nStad, int32_t nFin, int32_t nMsgID,
                    const std::string& sGuid) {
  try {
    if (Dm.SoapPush(sFile, nStad, nFin, kMsgType323, IntStr(nMsgID), sGuid, sGuid, sGuid)) return {};
    return "Vecozo heeft de ontvangst van het bericht niet bevestigd.";
  } catch (const std::exception& E) {
    LogFmt(llError, "323 M%d stored, delivery failed: %s", nMsgID, std::string(E.what()));
    return E.what();
  }
}

void ArchiveOrReactivate(TDM& Dm, IDeclareHost& Host, TDcGridRow& Row) {
  TDeclareState NewState = dsOld;
  if (Row.State == dsOld) {
    NewState = RecalcDcMsgState(Dm, Row.nMsgID);
  } else {
    const int32_t nToegekend = Dm.DbGetIntFmtDef(
        "SELECT COALESCE(FDC_TOEGEKEND, 0) FROM MSG_HDR_303 WHERE FMSG = :P1", {IntStr(Row.nMsgID)}, 0);
    Dm.DbExecSQL("UPDATE MSG_HDR_303 SET FDC_STATE = :P1, FDC_BETAALD = :P2 WHERE FMSG = :P3",
                 {IntStr(dsOld), IntStr(nToegekend), IntStr(Row.nMsgID)});
  }
  // The amounts come back from the row's own texts, as shown.
  auto Cents = [&](int nCol) { return RoundHalfAwayFromZero(StrToFloatExDef(Row.Cell(nCol), 0) * 100); };
  const int64_t nNew = Cents(ColDcNew_VAL), nIngediend = Cents(ColDcIngediend_VAL),
                nToegekend = Cents(ColDcToegekend_VAL);
  Row.State = NewState;
  Row.Cells[ColDcState_LKPVAL] = DeclareStateText(NewState, Row.nStad, Row.nFin, Row.bPgb, Row.nPeriodID,
                                                  Row.bIsMonth, csValid, nNew, nIngediend, nToegekend);
  if (NewState == dsOld)
    Host.ShowFeedback("Betaling verwerken...", "Factuur gemarkeerd als betaald", 100);
  else
    Host.ShowFeedback("Betaling terugdraaien...", "Declaratie weer getoond als nog niet betaald", 100);
}

}  // namespace

void IDeclareHost::PrintInvoice(int32_t nMsgID) {
  if (DM == nullptr) RaiseZq("PrintInvoice: geen administratie geopend");
  const std::string sFile = PrintInvoicePdf(*DM, nMsgID, InvoiceSenderFromSettings(*DM));
  ShowFeedback("Factuur genereren...", "Factuur is aangemaakt", 100);
  OpenFile(sFile);
}

void IDeclareHost::OpenFile(const std::string& sFile) { ShellOpen(sFile); }

std::string ClaimOutboxFileName(int32_t nDate, int32_t nFin, const std::string& sNumber, const std::string& sGuid) {
  const std::string sSafe = RemoveFileNameUnsafeChars(sNumber);
  return Format("%s %s%d %s %s%s%s.xml", ZqDateToStr(nDate, dfYMD), FinToStr(nFin, -1), kMsgType323, sSafe, "CID-{",
                sGuid, "}");
}

TDcActionResult BtDcDeclareRowClick(TDM& Dm, IDeclareHost& Host, TDcGridRow* pRow) {
  if (Host.ShowWarningWhenNotAllowed(DeclareTexts::kActionPhrase, RIGHTS_WRITE)) return TDcActionResult::arNothing;
  Host.ClearStatus();
  if (!pRow) RaiseZq(DeclareTexts::kSelectFirst, HC_WARNING);
  if (ContainsTariefWord(pRow->Cell(ColDcState_LKPVAL)))
    RaiseZq("Er is niet voor alle zorgtrajecten in deze declaratie een tarief beschikbaar. Deze regel kan niet "
            "gedeclareerd, gefactureerd of gearchiveerd worden!\r\rBekijk de details van de zorgtrajecten en kies "
            "daar welk tarief gebruikt moet worden per periode. Alternatief kunt u evt. alle tijdregistratie ongedaan "
            "maken om deze declaratieregel regel te verwijderen.",
            HC_WARNING);
  switch (pRow->State) {
    case dsToDeclare:
      LogAssert(pRow->nMsgID == 0, "nMsgID MOET 0 zijn bij dsToDeclare");
      DeclareClaimRow(Dm, Host, *pRow);
      return TDcActionResult::arDeclared;
    case dsDeclared:
      if (pRow->bUndelivered) {
        if (DeliverClaimAgain(Dm, Host, pRow->nMsgID)) {
          pRow->bUndelivered = false;
          pRow->Cells[ColDcState_LKPVAL] = DeclareStateText(dsDeclared, pRow->nStad, pRow->nFin, pRow->bPgb,
                                                            pRow->nPeriodID, pRow->bIsMonth, csValid, 0, 1, 0);
        }
        return TDcActionResult::arRowChanged;
      }
      RaiseZq(DeclareTexts::kWaitsForAnswer, HC_INFORMATION);
    case dsAllBad:
    case dsSomeOK:
    case dsToPay:
    case dsOld:
      ArchiveOrReactivate(Dm, Host, *pRow);
      return TDcActionResult::arRowChanged;
    default:
      LogFmt(llException, "dsUnknown in BtDcDeclareRowClick");
      return TDcActionResult::arNothing;
  }
}

int32_t DeclareClaimRow(TDM& Dm, IDeclareHost& Host, const TDcGridRow& Row) {
  const int32_t nDcID = Row.nDcID;
  const TSqlParams DcParam{IntStr(nDcID)};
  // ---- Checks; nothing is written before they pass.
  if (Dm.DbGetIntFmt("SELECT COUNT(*) FROM MSG_HDR M, MSG_HDR_303 M3 WHERE M3.FDC = :P1 AND M.FID = M3.FMSG AND "
                     "M.FDATUM_REPLY = 0",
                     DcParam) > 0)
    RaiseZq(DeclareTexts::kUnanswered, HC_INFORMATION);
  const bool bMinutes =
      Dm.DbGetIntFmtDef("SELECT FFORCE_MN_DECL FROM GEMEENTEN WHERE FCODE = :P1", {IntStr(Row.nStad)}, 0) != 0;
  TPrestatieList pl(bMinutes);
  pl.LoadFromDB(nDcID, false, bMinutes);
  pl.LogContent(Format("DeclareRow DC=%d plCnt=%d:", nDcID, pl.Count()));
  if (pl.HasPrestatieWithExactSameDebetCreditVolAndTarif()) {
    Log(llInfo, "pl.HasPrestatieWithExactSameDebetCreditVolAndTarif True");
    if (!Host.AskOkCancel(dkConfirmation,
                          "Deze declaratie bevat een prestatie waarvoor exact evenveel gecrediteerd als opnieuw "
                          "gedeclareerd wordt. Dit is meestal niet gewenst en duidt op het opnieuw indienen van een "
                          "afgewezen prestatie zonder de benodigde aanpassingen.\r\rWeet u zeker dat u deze "
                          "declaratie wilt indienen?",
                          false)) {
      Log(llInfo, "User-Skip Dc Row");
      RaiseZq("Verwerking declaratie geannuleerd", HC_INFORMATION);
    }
  }

  TDeclareRowContext Ctx;
  Ctx.bUseVAT = Host.UseVAT();
  Ctx.AllSum = 0;
  Ctx.PeriodID = Row.nPeriodID;
  Ctx.Fin = Row.nFin;
  int32_t nPerFirst = 0, nPerLast = 0;
  if (Dm.PeriodFirstDate_ofID(Row.bIsMonth, Row.nPeriodID) < kFirstDayOf2021)
    Dm.PeriodFirstLastDate_ofID(Row.bIsMonth, Row.nPeriodID, nPerFirst, nPerLast);
  else
    Dm.PeriodFirstLastDate_ofLastFinishedPeriod(Row.bIsMonth, nPerFirst, nPerLast);

  const TDeclareType Type = Dm.UseDeclareType(Row.nStad, Row.nFin, Row.bPgb, Row.nPeriodID, Row.bIsMonth);
  const bool bIsInvoice = Type != dctDeclareMsg;
  const bool bSendMsg = Type != dctPdfInvoice;
  Ctx.SendMsg = bSendMsg;
  const int32_t nToday = ZqToday();
  const int32_t nDate = bSendMsg ? nToday : AskInvoiceDate(Host, nToday);
  if (bIsInvoice && !Dm.IsNextInvoiceNumberFree(0))
    RaiseZq("Het eerstvolgend factuurnummer gedefinieerd in de instellingen is al eerder gebruik!\r\rPas dit eerst "
            "aan en factureer daarna de ongefactureerde regels opnieuw.");
  if (!bIsInvoice && !Dm.IsNextDeclarationNumberFree(0))
    RaiseZq("Het eerstvolgend declaratienummer is al eerder gebruik!\r\rDit is zeer onverwacht. Neem contact op met "
            "Tovenlark om dit te verhelpen.");
  if (bSendMsg && Row.nFin != 0 && Row.nFin != 1)
    LogFmt(llException, "Declaratie met onbekende financiering (%d)", Row.nFin);

  const int32_t nPrevLastMsg = Dm.DbGetIntFmtDef("SELECT COALESCE(FLAST_MSG, 0) FROM DC WHERE FID = :P1", DcParam, 0);
  int32_t nMsgID = 0;
  std::string sGuid, sNumber, sTmpFile, sFile;

  // ---- One transaction: rows, numbers, document.
  try {
    TSqlTransaction Tx = Dm.StartTransaction();
    nMsgID = GetNewMsgID();
    sGuid = CreateGuidStr();
    sNumber = bIsInvoice ? Dm.GetNextInvoiceNumberStr() : Dm.GetNextDeclarationNumberStr();
    const std::string sMsgID = IntStr(nMsgID);
    Ctx.MsgID = nMsgID;
    TLineRefPool LineRefs(Dm);
    Ctx.LineRefs = &LineRefs;
    Dm.DbExecSQL("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FDATUM, FSTAD, FIDENT, FUUID) VALUES (:P1, :P2, :P3, :P4, :P5, "
                 ":P6)",
                 {sMsgID, IntStr(kMsgType323), IntStr(nDate), IntStr(Row.nStad), sMsgID, sGuid});
    Dm.DbExecSQL("INSERT INTO MSG_HDR_303 (FMSG, FDC, FIS_INVOICE, FDC_INGEDIEND, FDC_STATE, FDC_INV_NBR) VALUES "
                 "(:P1, :P2, :P3, 0, :P4, :P5)",
                 {sMsgID, IntStr(nDcID), bIsInvoice ? "1" : "0", IntStr(bSendMsg ? dsDeclared : dsToPay), sNumber});
    Dm.DbExecSQL("UPDATE DC SET FLAST_MSG = :P1 WHERE FID = :P2", {sMsgID, IntStr(nDcID)});

    TClaimDoc Doc;
    if (bSendMsg) {
      if (Row.nFin == 0) {
        Doc.Wmo = WMO323_v32::NewXMLRoot({dboAutoCreateNodes});
        FillHeaderAndDeclaratie(*Doc.Wmo, "484", Dm.AanbiederID(), Row.nStad, nMsgID, nDate, sNumber, nPerFirst,
                                nPerLast);
      } else {
        Doc.Jw = JW323_v32::NewXMLRoot({dboAutoCreateNodes});
        FillHeaderAndDeclaratie(*Doc.Jw, "490", Dm.AanbiederID(), Row.nStad, nMsgID, nDate, sNumber, nPerFirst,
                                nPerLast);
      }
    }

    // Each line's client (its Tag) and its trajectory's data, read once per line.
    struct TProdData {
      bool bFound = false;
      std::string sCode;
      int32_t nEenheid = 0, nCat = 0, nTwsNr = 0, nTwsStart = 0, nTwsEnd = 0;
    };
    std::vector<TProdData> ProdData(static_cast<size_t>(pl.Count()));
    {
      TSqlStatement Q(Dm.dbLocal, "SELECT FBSN, FCODE, FEENHEID, FCATEGORIE, FTWS_NR, FTWS_INGANGSDATUM, "
                                  "FTWS_EINDDATUM FROM PRODUCTEN WHERE FID = ?1");
      for (int32_t i = 0; i < pl.Count(); ++i) {
        TPrestatie& L = pl.Item(i);
        Q.Reset();
        Q.BindInt(1, L.Prod);
        L.Tag = 0;
        if (!Q.Step()) continue;
        TProdData& D = ProdData[static_cast<size_t>(i)];
        D.bFound = true;
        L.Tag = Q.ColumnInt(0);
        D.sCode = Q.IsNull(1) ? "" : Q.ColumnText(1);
        D.nEenheid = Q.ColumnInt(2);
        D.nCat = Q.ColumnInt(3);
        D.nTwsNr = Q.ColumnInt(4);
        D.nTwsStart = Q.IsNull(5) ? 0 : Q.ColumnInt(5);
        D.nTwsEnd = Q.IsNull(6) ? 0 : Q.ColumnInt(6);
      }
    }
    std::vector<int32_t> Prods;
    std::set<int32_t> DoneClients;
    for (int32_t i = 0; i < pl.Count(); ++i) {
      const TPrestatie& First = pl.Item(i);
      if (First.Msg != 0 || !DoneClients.insert(First.Tag).second) continue;
      const int32_t nBsn = First.Tag;
      bool bClientStarted = false;
      for (int32_t j = i; j < pl.Count(); ++j) {
        TPrestatie& L = pl.Item(j);
        if (L.Msg != 0 || L.Tag != nBsn) continue;
        const std::string sProd = IntStr(L.Prod);
        if (std::find(Prods.begin(), Prods.end(), L.Prod) == Prods.end()) Prods.push_back(L.Prod);
        const TProdData& D = ProdData[static_cast<size_t>(j)];
        if (!D.bFound) LogFmt(llException, "Bug: DeclareRow product int details not found");
        const std::string& sCode = D.sCode;
        const int32_t nProdEenheid = D.nEenheid, nCat = D.nCat, nTwsNr = D.nTwsNr;
        if (Dm.DbGetIntFmtDef("SELECT COUNT(*) FROM CLIENTEN WHERE FBSN = :P1", {IntStr(nBsn)}, 0) == 0)
          LogFmt(llException, "Bug: DeclareRow DC=%d, ProdID=%d BSN=%d zonder client", nDcID, L.Prod, nBsn);
        if (!bClientStarted) {
          bClientStarted = true;
          Dm.DbExecSQL("INSERT INTO MSG_CLIENT (FMSG, FBSN) VALUES (:P1, :P2)", {sMsgID, IntStr(nBsn)});
          Ctx.WmoClient = {};
          Ctx.JwClient = {};
          if (Doc.Wmo) {
            Ctx.WmoClient = Doc.Wmo->GetDeclaratie().GetClienten().Add();
            Ctx.WmoClient.SetBsn(BsnToStr(nBsn));
          } else if (Doc.Jw) {
            Ctx.JwClient = Doc.Jw->GetDeclaratie().GetClienten().Add();
            Ctx.JwClient.SetBsn(BsnToStr(nBsn));
          }
        }
        Ctx.ProdID = L.Prod;
        Ctx.Line = &L;
        Ctx.TwsNr = nTwsNr;
        Ctx.Categorie = nCat;
        Ctx.Code = sCode;
        Ctx.TwsStart = D.nTwsStart;
        Ctx.TwsEnd = D.nTwsEnd;
        if (!Dm.GetActivePeriodSlice(L.ActProdPeriod, Row.nPeriodID, Row.bIsMonth, Ctx.SliceStart, Ctx.SliceStop,
                                     L.RVolActual < 0))
          LogFmt(llException, "GetActivePeriodSlice false");
        Dm.DbGet2IntFmtDef("SELECT MIN(FDATUM), MAX(FDATUM) FROM UREN WHERE FDC = :P1 AND FPROD = :P2 AND FDATUM >= "
                           ":P3 AND FDATUM <= :P4",
                           {IntStr(nDcID), sProd, IntStr(Ctx.SliceStart), IntStr(Ctx.SliceStop)}, Ctx.HoursFirst,
                           Ctx.HoursLast, assAllowNullFieldsAndNoRecords, 0, 0);
        if (Ctx.HoursFirst == 0 && Ctx.HoursLast == 0) {
          Ctx.HoursFirst = L.StartDate;
          Ctx.HoursLast = L.StopDate;
        }
        int32_t nTarEenheid = 0, nTarief = 0;
        if (!Dm.GetContractForProductAtPeriod_Eenheid_Prijs(L.Prod, Ctx.HoursFirst, Ctx.HoursLast, nTarEenheid,
                                                            nTarief))
          RaiseZq(Format("Er is nog geen tarief beschikbaar gedurende de gehele declaratieperiode voor\r          "
                         "Zorgtraject\t: %s\r          Cliënt         \t: %s\r\rKies eerst [Bewerken] in het "
                         "zorgtrajecten-scherm en specificeer daar welk tarief gebruikt moet worden.",
                         L.CatAndCode, L.ClientNameDisplay),
                  HC_WARNING);
        double rVol = L.RVolActual;
        TPrestatie* pPrev = nullptr;
        if (pl.FindPrevDebetForNewHours(L, pPrev)) {
          LogFmt(llInfo, "Prestatie_PrevDebet found (Ref=%d Msg=%d) credit RVol %f", pPrev->Ref, pPrev->Msg,
                 pPrev->RVolDecl);
          WriteDcLine(Dm, Ctx, pPrev->DcEenheid, -static_cast<int64_t>(pPrev->DcVolDecl), pPrev->DcTarief_ct,
                      -static_cast<int64_t>(pPrev->DcTotalDecl_ct), pPrev->Ref, -pPrev->RVolDecl);
          // The new debit claims the whole volume again.
          rVol = pPrev->RVolActual + rVol;
        }
        if (rVol > 0) {
          int32_t nDcEenheid = 0, nDcTarief = 0, nDcVol = 0, nDcTotal = 0;
          CalcDcEenheidVolTarief(Ctx.SliceStop < kFirstDayOf2021, bMinutes, nProdEenheid, nTarEenheid, nTarief,
                                 nDcEenheid, rVol, nDcTarief, nDcVol, nDcTotal);
          WriteDcLine(Dm, Ctx, nDcEenheid, nDcVol, nDcTarief, nDcTotal, 0, rVol);
        } else if (rVol == 0) {
          Log(llInfo, "prestatie heeft 0 uren over => geen (debet)declaratie nodig");
        } else {
          LogFmt(llWarning, "BUG?: prestatie heeft negatieve uren over! (%f)", rVol);
        }
      }
    }

    LineRefs.ReturnUnused();
    if (Doc.Wmo) SetTotal(*Doc.Wmo, Ctx.AllSum);
    if (Doc.Jw) SetTotal(*Doc.Jw, Ctx.AllSum);

    // The debits plus the credits whose debit was granted, checked against the stored width first.
    int64_t nIngediend = 0;
    {
      TSqlStatement Q(Dm.dbLocal,
                      "SELECT IFNULL(SUM(FDC_TOTAL), 0) FROM MSG_PROD_303_LINE L WHERE L.FMSG = ? AND ((FPREV_REF IS "
                      "NULL OR FPREV_REF = 0) OR ((FPREV_REF > 0) AND (SELECT FDC_IS_OK FROM MSG_PROD_303_LINE L2 "
                      "WHERE L2.FLINE_REF = L.FPREV_REF) = 1))");
      Q.BindInt(1, nMsgID);
      if (Q.Step()) nIngediend = Q.ColumnInt64(0);
    }
    Dm.DbExecSQL("UPDATE MSG_HDR_303 SET FDC_INGEDIEND = :P1 WHERE FMSG = :P2",
                 {IntStr(CheckedCents32(nIngediend)), sMsgID});
    for (int32_t nProd : Prods)
      Dm.DbExecSQL("INSERT INTO MSG_PROD (FMSG, FPROD, FVW_STATE) VALUES (:P1, :P2, :P3)",
                   {sMsgID, IntStr(nProd), IntStr(mvsNewSent)});
    if (!bSendMsg) Dm.UpdateDbForNewPgbMsg(nMsgID);

    if (bSendMsg) {
      // Checked and written before the commit, under a name nothing else reads.
      const std::string sName = ClaimOutboxFileName(nToday, Row.nFin, sNumber, sGuid);
      sFile = (fs::path(Dm.OutboxDir()) / sName).string();
      sTmpFile = (fs::path(Dm.OutboxDir()) / ("~" + sName + ".part")).string();
      Doc.Doc()->SaveToFile(sTmpFile);
    }
    Tx.Commit();
  } catch (...) {
    RemoveFileQuietly(sTmpFile);
    throw;
  }

  if (bSendMsg) {
    std::error_code ec;
    fs::rename(sTmpFile, sFile, ec);
    if (ec) {
      LogFmt(llError, "323 M%d: Outbox file not placed, claim taken back: %s", nMsgID, ec.message());
      RemoveFileQuietly(sTmpFile);
      RemoveStoredClaim(Dm, nMsgID, nDcID, nPrevLastMsg);
      RaiseZq(Format("Het declaratiebestand kon niet in de Outbox geplaatst worden (%s).\r\rDe declaratie is niet "
                     "opgeslagen.",
                     ec.message()));
    }
    LogFmt(llInfo, "323 M%d stored and written: %s", nMsgID, sFile);
  }
  Host.ShowFeedback("Declaratie verwerken...", "Declaratie succesvol aangemaakt", 100);

  if (bSendMsg && Dm.ChkStUseSoap()) {
    const std::string sFailure = Deliver(Dm, sFile, Row.nStad, Row.nFin, nMsgID, sGuid);
    if (!sFailure.empty()) Host.ShowMessage(dkWarning, Format(DeclareTexts::kNotDelivered, sFailure));
  }
  if (!bSendMsg) {
    try {
      Host.PrintInvoice(nMsgID);
    } catch (const std::exception& E) {
      Host.ShowMessage(dkError, E.what());
    }
  }
  return nMsgID;
}

bool DeliverClaimAgain(TDM& Dm, IDeclareHost& Host, int32_t nMsgID) {
  const std::string sFile = ClaimOutboxFile(Dm, nMsgID);
  if (sFile.empty()) {
    Host.ShowMessage(dkInformation, "Het bestand van deze declaratie staat niet meer in de Outbox.");
    return false;
  }
  if (!Dm.ChkStUseSoap()) {
    Host.ShowMessage(dkInformation,
                     "Versturen via Vecozo staat uit in de instellingen. Het bestand staat klaar in de Outbox.");
    return false;
  }
  int32_t nStad = 0, nFin = 0;
  Dm.DbGet2IntFmtDef("SELECT M.FSTAD, D.FFIN FROM MSG_HDR M, MSG_HDR_303 M3, DC D WHERE M.FID = :P1 AND M3.FMSG = "
                     "M.FID AND D.FID = M3.FDC",
                     {IntStr(nMsgID)}, nStad, nFin, assAllowNullFieldsAndNoRecords, 0, 0);
  const std::string sGuid = Dm.DbGetStrFmtDef("SELECT FUUID FROM MSG_HDR WHERE FID = :P1", {IntStr(nMsgID)}, "");
  const std::string sFailure = Deliver(Dm, sFile, nStad, nFin, nMsgID, sGuid);
  if (!sFailure.empty()) {
    Host.ShowMessage(dkWarning, Format(DeclareTexts::kNotDelivered, sFailure));
    return false;
  }
  Host.ShowFeedback("Declaratie versturen...", "Declaratie verstuurd", 100);
  return true;
}
