#include "care/MsgHistory.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "components/VecozoLists.h"
#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "components/ZQUtils_Files.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/ZorgClasses.h"
#include "database/ZorgClasses_Product.h"
#include "database/ZorgClasses_Request315.h"
#include "platform/sqlite/ZqSqlite.h"

const TMsGridColumnDef MsMainColumns[10] = {
    {"ColMsState_LKPVAL", "", 36, 0},
    {"ColMsDate_LKPVAL", "Datum", 90, 0},
    {"ColMsDateReply_LKPVAL", "Beantwoord", 90, 0},
    {"ColMsType_TXT", "Type", 220, 0},
    {"ColMsDetails_TXT", "Details", 300, 1},
    {"ColMsMsgID", "", 1, 0},
    {"ColMsProdID", "", 1, 0},
    {"ColMsState_SORT", "", 1, 0},
    {"ColMsDate_SORT", "", 1, 0},
    {"ColMsDateReply_SORT", "", 1, 0},
};

const TMsGridColumnDef MsDetailsColumns[2] = {
    {"ColMsMsgCode", "Code", 260, 0},
    {"ColMsMsgValue", "Waarde", 300, 1},
};

namespace {

constexpr int32_t OPEN_END = 2147483647;

std::string DateDMY(int32_t nDay) { return ZqDateToStr(nDay, dfDMY, "", "", ""); }

// An old or new value of a request line; NULL stands for "unchanged" (new) or "new product" (old).
std::optional<int32_t> IntOrNull(const TSqlStatement& Q, int nCol) {
  if (nCol < 0 || Q.IsNull(nCol)) return std::nullopt;
  return Q.ColumnInt(nCol);
}

std::string Line317DateText(std::optional<int32_t> n) { return n && *n != OPEN_END ? DateDMY(*n) : std::string(); }

std::string Line317Text(const TSqlStatement& Q) {
  auto Col = [&Q](const char* s) { return Q.ColumnIndex(s); };
  auto Int = [&](const char* s) { return IntOrNull(Q, Col(s)).value_or(0); };
  const int32_t nChgType = Int("FCHG_TYPE");
  const int32_t nAntw = Int("FANTWOORD");
  const char* sState = "";
  switch (nAntw) {
    case antwNone:
      sState = "Nog in onderzoek";
      break;
    case antwNoChange:
      sState = "goedgekeurd";
      break;
    case antwOK:
      sState = "Goedgekeurd";
      break;
    case antwNotOK:
      sState = "Afgewezen";
      break;
    default:
      break;
  }
  const std::string sPrefix = Format("Aanvraag %s:", nChgType == ctTeWijzigen ? "WIJZIGING" : "NIEUW");
  const int nCodeCol = Col("FNEW_PRODCODE");
  const std::string sCode = nCodeCol >= 0 && !Q.IsNull(nCodeCol) ? Q.ColumnText(nCodeCol) : std::string();
  const int32_t nCat = Int("FNEW_PRODCAT");
  std::string s;
  if (!sCode.empty())
    s = Format("%s %s traject (%s)", sPrefix, sCode, sState);
  else if (nCat > 0)
    s = Format("%s Aspecifiek categorie %d traject (%s)", sPrefix, nCat, sState);
  else
    s = Format("%s Generiek traject (%s)", sPrefix, sState);

  auto Unit = [](std::optional<int32_t> n) { return VecozoIntToTextDef(vlWJ756_Eh_Full, n.value_or(0), false, ""); };
  auto Freq = [](std::optional<int32_t> n) { return VecozoIntToTextDef(vlJWMO757_Freq, n.value_or(0), false, ""); };
  const auto NewBegin = IntOrNull(Q, Col("FNEW_BEGIN")), NewEinde = IntOrNull(Q, Col("FNEW_EINDE"));
  const auto NewVol = IntOrNull(Q, Col("FNEW_VOLUME")), NewEh = IntOrNull(Q, Col("FNEW_EENHEID"));
  const auto NewFreq = IntOrNull(Q, Col("FNEW_FREQ")), NewBudget = IntOrNull(Q, Col("FNEW_BUDGET"));
  if (nChgType == ctTeWijzigen) {
    const auto OldBegin = IntOrNull(Q, Col("FOLD_BEGIN")), OldEinde = IntOrNull(Q, Col("FOLD_EINDE"));
    const auto OldVol = IntOrNull(Q, Col("FOLD_VOLUME")), OldEh = IntOrNull(Q, Col("FOLD_EENHEID"));
    const auto OldFreq = IntOrNull(Q, Col("FOLD_FREQ")), OldBudget = IntOrNull(Q, Col("FOLD_BUDGET"));
    // A new value that is NULL was not asked to change.
    auto Differs = [](std::optional<int32_t> o, std::optional<int32_t> n) { return n && o.value_or(0) != *n; };
    if (Differs(OldBegin, NewBegin))
      s = Format("%s, Begindatum %s-->%s", s, Line317DateText(OldBegin), Line317DateText(NewBegin));
    if (Differs(OldEinde, NewEinde))
      s = Format("%s, Einddatum %s-->%s", s, Line317DateText(OldEinde), Line317DateText(NewEinde));
    if (Differs(OldVol, NewVol)) s = Format("%s, Volume %d-->%d", s, OldVol.value_or(0), *NewVol);
    if (Differs(OldEh, NewEh)) s = Format("%s, Eenheid %s-->%s", s, Unit(OldEh), Unit(NewEh));
    if (Differs(OldFreq, NewFreq)) s = Format("%s, Frequentie %s-->%s", s, Freq(OldFreq), Freq(NewFreq));
    if (Differs(OldBudget, NewBudget)) s = Format("%s, Budget %d-->%d", s, OldBudget.value_or(0), *NewBudget);
  } else {
    s = Format("%s, Begindatum %s", s, Line317DateText(NewBegin));
    s = Format("%s, Einddatum %s", s, Line317DateText(NewEinde));
    s = Format("%s, Volume %d", s, NewVol.value_or(0));
    s = Format("%s, Eenheid %s", s, Unit(NewEh));
    s = Format("%s, Frequentie %s", s, Freq(NewFreq));
    s = Format("%s, Budget %d", s, NewBudget.value_or(0));
  }
  return s;
}

std::string ReplaceBlankPairs(const std::string& s) {
  std::string sOut;
  sOut.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == ' ' && i + 1 < s.size() && s[i + 1] == ' ') {
      sOut += "\r\n";
      ++i;
    } else {
      sOut += s[i];
    }
  }
  return sOut;
}

// The Outbox files a failed resend wrote: the one whose path came back and any that carry
// the new conversation id, which no other file can have.
void DeleteResentFiles(TDM& Dm, const std::string& sPath, const std::string& sNewUuid) {
  if (!sPath.empty()) ForceDeleteFile(sPath);
  if (sNewUuid.empty()) return;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(Dm.OutboxDir(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string sName = it->path().filename().string();
    if (sName.find(sNewUuid) != std::string::npos) ForceDeleteFile(it->path().string());
  }
}

}  // namespace

std::string MsgHistoryHeaderText(const TProduct& P) {
  return Format("%s     %s      %s     beschikking %d", P.ClientnaamDisplay(), P.GemeenteNaamInProduct(),
                P.CategorieAndCodeNaam(false), P.nBeschikNr);
}

std::string MsgResendPartText(int32_t nDate) { return Format("Bericht op %s opnieuw verstuurd!", DateDMY(nDate)); }

std::string MsgTypeSpecificText(TDM& Dm, int32_t nMsgID, int32_t nProdID, int32_t nMsgType, int32_t nTwsNr) {
  switch (nMsgType) {
    case 301:
      return Dm.DbGetStrDef(
          FormatUS("SELECT FREMARKS FROM MSG_PROD_301 WHERE FMSG = %d AND FPROD = %d", nMsgID, nProdID), "");
    case 303:
    case 323: {
      const std::string sNr =
          Dm.DbGetStrDef(FormatUS("SELECT FDC_INV_NBR FROM MSG_HDR_303 WHERE FMSG = %d", nMsgID), "");
      const std::string sSum =
          FormatUS("SELECT SUM(FDC_TOTAL) AS BEDRAG FROM MSG_PROD_303_LINE WHERE FMSG = %d AND FPROD = %d AND ", nMsgID,
                   nProdID);
      // Read as a real: a sum of many lines may pass the 32-bit range.
      auto Sum = [&](const char* sCond) { return static_cast<int64_t>(Dm.DbGetFloatDef(sSum + sCond, 0)); };
      const int64_t nOpen = Sum("FRET IS NULL");
      const int64_t nBad = Sum("FRET IS NOT NULL AND FDC_IS_OK = 0");
      const int64_t nOK = Sum("FDC_IS_OK = 1");
      return Format("Ref. %s. %s", sNr, DeclAnswerSummaryText(nOpen, nBad, nOK));
    }
    case 317: {
      const int32_t nStatus = Dm.DbGetIntDef(FormatUS("SELECT FSTATUS FROM MSG_HDR_317 WHERE FMSG = %d", nMsgID), 0);
      std::string sText = State317ToText(static_cast<TState317>(nStatus));
      if (nStatus == st317SomeOK) {
        int32_t nAntw = 0, nDatum = 0;
        Dm.DbGet2IntDef(
            FormatUS("SELECT FANTWOORD, FDATUM_ANTW FROM MSG_PROD_317_LINE WHERE FMSG = %d AND FTWS_NR = %d", nMsgID,
                     nTwsNr),
            nAntw, nDatum, assAllowNullFieldsAndNoRecords, 0, 0);
        switch (nAntw) {
          case antwNone:
            break;
          case antwNoChange:
            sText = "Voor dit traject waren in het verzoek geen wijzigingen aangevraagd";
            break;
          case antwOK:
            sText = "Het verzoek voor dit traject is toegekend op " + DateDMY(nDatum);
            break;
          case antwNotOK:
            sText = "Het verzoek voor dit traject is AFGEKEURD op " + DateDMY(nDatum);
            break;
          default:
            sText = "MSG_PROD_317_LINE.FANTWOORD heeft onverwachte waarde! (bug)";
            break;
        }
      }
      return sText;
    }
    default:
      return {};
  }
}

std::vector<TMsgHistRow> LoadMsgHistoryRows(TDM& Dm, int32_t nProdID) {
  const std::string sFromWhere = FormatUS(
      " FROM MSG_PROD MP, MSG_CLIENT MC, MSG_HDR B, PRODUCTEN P, CLIENTEN C"
      " WHERE P.FID = %d AND MP.FMSG = B.FID AND MP.FPROD = P.FID AND P.FBSN = C.FBSN AND P.FBSN = MC.FBSN AND "
      "MC.FMSG = B.FID ORDER BY MP.FMSG DESC",
      nProdID);
  const int32_t nCount = Dm.DbGetIntDef("SELECT COUNT(*)" + sFromWhere, 0);
  std::vector<TMsgHistRow> Rows;
  Rows.reserve(static_cast<size_t>(std::max(nCount, 0)));
  {
    TSqlStatement Q(Dm.dbLocal,
                    "SELECT MP.FMSG, FVW_STATE, FDATUM, FDATUM_REPLY, FMSG_TYPE, FDISPLAYNAAM, MC.FREMARKS, "
                    "MC.FREMARKS_REPLY, FFIN, FCATEGORIE, FCODE, FIDENT, P.FSTAD, P.FTWS_NR, FTWS_INGANGSDATUM, "
                    "FTWS_EINDDATUM" +
                        sFromWhere);
    auto Text = [&Q](int n) { return Q.IsNull(n) ? std::string() : Q.ColumnText(n); };
    while (Q.Step()) {
      LogAssert(static_cast<int32_t>(Rows.size()) < nCount, "LoadMsgGridFromDB too few rows");
      TMsgHistRow R;
      R.nMsgID = Q.ColumnInt(0);
      R.nProdID = nProdID;
      R.nState = Q.ColumnInt(1);
      R.nDatum = Q.ColumnInt(2);
      R.nDatumReply = Q.ColumnInt(3);
      R.nMsgType = Q.ColumnInt(4);
      R.nFin = Q.ColumnInt(8);
      R.sDetails = Text(6);  // the client remarks, after the type's own text below
      const std::string sReply = Text(7);
      const int32_t nTwsNr = Q.ColumnInt(13);
      std::string sDetails;
      AddToRemarks(sDetails, MsgTypeSpecificText(Dm, R.nMsgID, nProdID, R.nMsgType, nTwsNr), "");
      AddToRemarks(sDetails, R.sDetails, "");
      AddToRemarks(sDetails, sReply, R.nMsgType == 317 ? "Eerste antwoord" : "Antw.");
      TDbList Resends;
      Dm.DbGetList(FormatUS("SELECT FRESEND_DATE FROM MSG_RESEND WHERE FMSG = %d ORDER BY FRESEND_DATE", R.nMsgID),
                   Resends, true);
      for (const TDbListItem& It : Resends) AddToRemarks(sDetails, MsgResendPartText(StrToIntDef(It.sText, 0)), "");
      R.sDetails = std::move(sDetails);
      R.sType = MsgTypeText(R.nFin, R.nMsgType, R.nDatumReply != 0);
      Rows.push_back(std::move(R));
    }
  }
  LogAssert(static_cast<int32_t>(Rows.size()) == nCount, "LoadMsgGridFromDB too many rows");
  return Rows;
}

void FillMsgHistoryGrid(TZqGridData& Grd, const std::vector<TMsgHistRow>& Rows) {
  ZqAssert(Grd.ColumnCount() > ColMsDateReplySort, "GrdMsMain has too few columns");
  const int nSel = Grd.Selected();
  Grd.SetRowCount(static_cast<int>(Rows.size()));
  for (int r = 0; r < Grd.RowCount(); ++r) {
    const TMsgHistRow& R = Rows[static_cast<size_t>(r)];
    Grd.SetCell(ColMsState, r, MsgViewStateToImgIdx(R.nState));
    Grd.SetCell(ColMsDate, r, DateDMY(R.nDatum));
    Grd.SetCell(ColMsDateReply, r, DateDMY(R.nDatumReply));
    Grd.SetCell(ColMsType, r, R.sType);
    Grd.SetCell(ColMsDetails, r, R.sDetails);
    Grd.SetCell(ColMsMsgID, r, std::to_string(R.nMsgID));
    Grd.SetCell(ColMsProdID, r, std::to_string(R.nProdID));
    Grd.SetCell(ColMsStateSort, r, std::to_string(R.nState));
    Grd.SetCell(ColMsDateSort, r, std::to_string(R.nDatum));
    Grd.SetCell(ColMsDateReplySort, r, std::to_string(R.nDatumReply));
  }
  Grd.SetSelected(nSel);
}

std::string Request317LinesText(TDM& Dm, int32_t nMsgID) {
  TSqlStatement Q(Dm.dbLocal, FormatUS("SELECT * FROM MSG_PROD_317_LINE WHERE FMSG = %d", nMsgID));
  std::string s;
  bool bAny = false;
  const int nChg = Q.ColumnIndex("FCHG_TYPE");
  while (Q.Step()) {
    if (!bAny) s = "Huidige status:";
    bAny = true;
    // Lines that were not changed are not part of the request's state.
    if (nChg >= 0 && !Q.IsNull(nChg) && Q.ColumnInt(nChg) == ctOngewijzigd) continue;
    s += "\r\n" + Line317Text(Q);
  }
  return s;
}

std::string MsgDetailsMemoText(TDM& Dm, const std::string& sDetails, const std::string& sTypeText, int32_t nMsgID) {
  std::string s = ReplaceBlankPairs(sDetails);
  if (StrToIntExDef(sTypeText, 0) == 317) {
    const std::string sLines = Request317LinesText(Dm, nMsgID);
    if (!sLines.empty()) s += (s.empty() ? "" : "\r\n") + sLines;
  }
  return s;
}

TMsgViewState NaturalViewState(TDM& Dm, int32_t nMsgID) {
  int32_t nType = 0, nReply = 0;
  Dm.DbGet2IntDef(FormatUS("SELECT FMSG_TYPE, FDATUM_REPLY FROM MSG_HDR WHERE FID = %d", nMsgID), nType, nReply,
                  assAllowNullFieldsAndNoRecords, 0, 0);
  if (nType == 301) return mvsReply302Sent;
  if (nReply != 0) return mvsRead;
  return mvsNewSent;
}

int ChangeMsgViewStates(TDM& Dm, TZqGridData& Grd, bool bGezien) {
  struct TChange {
    int nRow;
    int32_t nMsg, nProd, nState;
  };
  std::vector<TChange> Changes;
  const int nSel = Grd.Selected();
  for (int r = 0; r < Grd.RowCount(); ++r) {
    const int32_t nMsg = StrToIntDef(Grd.Cell(ColMsMsgID, r), 0);
    const int32_t nProd = StrToIntDef(Grd.Cell(ColMsProdID, r), 0);
    const int32_t nOld = StrToIntDef(Grd.Cell(ColMsStateSort, r), 0);
    int32_t nNew = nOld;
    if (bGezien) {
      if (nOld == mvsNewReceived || nOld == mvsReplyRcv)
        nNew = mvsRead;
      else if (r == nSel && nOld == mvsFollowUp)
        nNew = NaturalViewState(Dm, nMsg);
    } else if (r == nSel) {
      nNew = mvsFollowUp;
    }
    if (nNew != nOld) Changes.push_back({r, nMsg, nProd, nNew});
  }
  if (Changes.empty()) return 0;
  {
    TSqlTransaction Tx = Dm.StartTransaction();
    for (const TChange& C : Changes)
      Dm.DbExecSQL(
          FormatUS("UPDATE MSG_PROD SET FVW_STATE = %d WHERE FMSG = %d AND FPROD = %d", C.nState, C.nMsg, C.nProd));
    Tx.Commit();
  }
  for (const TChange& C : Changes) {
    Grd.SetCell(ColMsStateSort, C.nRow, std::to_string(C.nState));
    Grd.SetCell(ColMsState, C.nRow, MsgViewStateToImgIdx(C.nState));
  }
  return static_cast<int>(Changes.size());
}

TMsgResendInfo ReadMsgResendInfo(TDM& Dm, int32_t nMsgID) {
  TMsgResendInfo I;
  TSqlStatement Q(Dm.dbLocal,
                  FormatUS("SELECT MH.FRET, MH.FMSG_TYPE, MH.FDATUM_REPLY, P.FFIN FROM MSG_HDR MH, MSG_PROD MP, "
                           "PRODUCTEN P WHERE MH.FID = %d AND MH.FID = MP.FMSG AND MP.FPROD = P.FID",
                           nMsgID));
  if (Q.Step()) {
    if (!Q.IsNull(0)) I.sRet = Q.ColumnText(0);
    I.nMsgType = Q.ColumnInt(1);
    I.nDatumReply = Q.ColumnInt(2);
    I.nFin = Q.ColumnInt(3);
  }
  return I;
}

void CheckMsgResendAllowed(TDM& Dm, int32_t nMsgID, const TMsgResendInfo& I) {
  const bool b3057 = I.nMsgType == 305 || I.nMsgType == 307;
  if (b3057 && I.nFin == 2)
    RaiseZq(
        "WLZ Start/Stop berichten worden alleen intern gebruikt om trajecten voor uw eigen overzicht te "
        "begrenzen. Deze hoeven nooit opnieuw verstuurd te worden. Zo nodig kunt u eenvoudig de Start/Stop datum "
        "wijzigen.",
        HC_INFORMATION);
  if ((b3057 || I.nMsgType == 315) && I.nDatumReply != 0 && I.sRet != "0001")
    RaiseZq(
        "Dit bericht is al 'door de gemeente' beantwoord en kan niet opnieuw verstuurd worden.\r\rAlleen "
        "berichten die door een Technische-Fout de gemeente nooit bereikt hebben kunnen opnieuw verstuurd worden.",
        HC_INFORMATION);
  if (b3057 && Dm.DbGetIntDef(FormatUS("SELECT COUNT(*) FROM MSG_HDR_3057 WHERE FMSG = %d", nMsgID), 0) == 0)
    RaiseZq(
        "Start- en Stopberichten aangemaakt met een Tovenlark versie voor v1.4.0.5, kunnen helaas niet opnieuw "
        "verstuurd worden. Sorry voor het ongemak.",
        HC_INFORMATION);
  if (!b3057 && I.nMsgType != 315)
    RaiseZq("Momenteel kunnen alleen Start-, Stop- en 315-berichten opnieuw verstuurd worden.", HC_INFORMATION);
}

std::string MsgResendConfirmText(const TMsgResendInfo& I) {
  std::string s;
  if (I.sRet != "0001")
    s = "Verstuur een bericht alleen opnieuw als de gemeente aangeeft dat deze niet ontvangen is. Het kan enkele "
        "dagen duren voordat de gemeente automatisch een antwoord stuurt.\r\r";
  return s + "Weet u zeker dat u dit bericht ongewijzigd opnieuw wilt versturen?";
}

bool ResendStoredMessage(TDM& Dm, int32_t nMsgID, int32_t nMsgType, const TMsgResendHooks& Hooks) {
  std::string sPath, sNewUuid;
  try {
    TSqlTransaction Tx = Dm.StartTransaction();
    try {
      const std::string sOldUuid = Dm.DbGetStr(FormatUS("SELECT FUUID FROM MSG_HDR WHERE FID = %d", nMsgID));
      sNewUuid = CreateGuidStr();
      Dm.DbExecSQL(FormatUS("UPDATE MSG_HDR SET FUUID = :P1 WHERE FID = %d", nMsgID), {sNewUuid});
      Dm.DbExecSQL(
          FormatUS("INSERT INTO MSG_RESEND (FMSG, FRESEND_DATE, FOLD_UUID) VALUES (%d, %d, :P1)", nMsgID, ZqToday()),
          {sOldUuid});
      if (nMsgType == 305 || nMsgType == 307) {
        if (!Hooks.WriteToXML3057_AndSoap)
          RaiseZq("Het opnieuw versturen van start- en stopberichten is in deze versie niet beschikbaar.");
        sPath = Hooks.WriteToXML3057_AndSoap(nMsgID, true);
      } else if (nMsgType == 315) {
        bool bPushed = false;
        sPath = Hooks.ResendXML315_AndSoap ? Hooks.ResendXML315_AndSoap(nMsgID, bPushed)
                                           : ResendXML315_AndSoap(nMsgID, bPushed);
        // A delivery that was due but not confirmed is no resend.
        int32_t nFin = 0, nPgb = 0, nStad = 0;
        Dm.DbGet3IntDef(FormatUS("SELECT P.FFIN, P.FISPGB, P.FSTAD FROM PRODUCTEN P, MSG_PROD MP WHERE MP.FMSG = %d "
                                 "AND MP.FPROD = P.FID",
                                 nMsgID),
                        nFin, nPgb, nStad, assAllowNullFieldsAndNoRecords, 0, 0, 0);
        if (!bPushed && Dm.ChkStUseSoap() && UsesMsgExchange(nFin, nPgb != 0, nStad))
          RaiseZq("Het bericht is niet door Vecozo bevestigd en is niet opnieuw verstuurd.");
      } else {
        RaiseZq(Format("Bericht %d kan niet opnieuw verstuurd worden.", nMsgType));
      }
      Tx.Commit();
    } catch (const std::exception& E) {
      LogFmt(llWarning, "Bericht %d MsgID %d RESEND-FAILED (%s)", nMsgType, nMsgID, std::string(E.what()));
      throw;
    }
  } catch (const std::exception& E) {
    // The transaction has rolled back on leaving its scope.
    DeleteResentFiles(Dm, sPath, sNewUuid);
    if (Hooks.DisplaySoapException) Hooks.DisplaySoapException(E.what(), true);
    LogFmt(llWarning, "Bericht %d MsgID %d ROLLED-BACK in DB and XML deleted", nMsgType, nMsgID);
    return false;
  }
  LogFmt(llInfo, "Bericht %d MsgID %d RESEND stored OK in DB", nMsgType, nMsgID);
  return true;
}
