#include "claims/ClaimDetails.h"

#include <filesystem>
#include <optional>

#include "claims/ClaimFile.h"
#include "claims/ClaimsDeclare.h"
#include "claims/ClaimsGrid.h"
#include "components/VecozoLists.h"
#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DataModule_Units.h"
#include "database/ZorgClasses_Prestatie.h"
#include "platform/base/ZqError.h"
#include "platform/os/ZqOsFiles.h"

namespace {

constexpr int32_t kFirstDayOf2021 = 44197;
constexpr int32_t kUnitEuro = 83;

std::string IntStr(int64_t n) { return std::to_string(n); }

// The formatter gives decimals to positive values only: a credit reads as the debit it takes
// back, with its sign (-18,33, not -18).
std::string VolumeText(double V) {
  if (V >= 0) return FloatToStrSignificant(V, 6, 2);
  const std::string s = FloatToStrSignificant(-V, 6, 2);
  return s == "0" ? s : "-" + s;
}

// The long text of a return code, sDefault when the list lacks it.
std::string RetCodeText(const std::string& sCode, const std::string& sDefault) {
  return VecozoCodeToTextDef(vlWJ001_Retourcode, sCode, true, sDefault);
}

TZqColor Opaque(TZqColor c) { return c | 0xFF000000u; }

}  // namespace

const TDdColumnDef DD_COLUMNS[DD_COL_COUNT] = {
    {"ColDdStatus_LKPVAL", "St.", 32},      {"ColDdClient_LKPTXT", "Cliënt", 200},
    {"ColDdCatOrCode_TXT", "Categorie", 160}, {"ColDdStart_LKPVAL", "Start", 90},
    {"ColDdStop_LKPVAL", "Stop", 90},       {"ColDdUrenVol_VAL", "Omvang", 80},
    {"ColDdEenheid_TXT", "Eenheid", 90},    {"ColDdNewEuro_VAL", "Nieuw", 90},
    {"ColDdDeclared_VAL", "Ingediend", 90}, {"ColDdRemarks", "", 0},
    {"ColDdRemarksReply", "", 0},           {"ColDdRetCode", "", 0},
    {"ColDdStatus_SORT", "", 0},            {"ColDdProdID", "", 0},
    {"ColDdActProdPeriod", "", 0},          {"ColDdAlwaysAllowChg", "", 0},
    {"ColDdClient_SORT", "", 0},            {"ColDdStart_SORT", "", 0},
    {"ColDdStop_SORT", "", 0},              {"ColDdRef", "", 0},
    {"ColDdPrevRef", "", 0},
};

TDdModel::TDdModel() {
  for (int c = 0; c < DD_COL_COUNT; ++c) {
    m_Grid.AddColumn(DD_COLUMNS[c].sName, DD_COLUMNS[c].nWidth, c == ColDdClient_LKPTXT ? 1 : 0);
    m_Grid.Column(c).bVisible = c < DD_VISIBLE_COLS;
  }
}

void TDdModel::Open(TDM& Dm, const TDcGridRow* pRow) {
  if (pRow == nullptr) RaiseZq(DeclareTexts::kSelectFirst, HC_WARNING);
  const int32_t nDcID = pRow->nDcID, nMsgID = pRow->nMsgID;
  std::string sRet, sRefNbr;
  int32_t nSent = 0, nAnswered = 0;
  {
    TSqlStatement Q(Dm.dbLocal, "SELECT FRET, FSTAD_REF_NBR, FDATUM, FDATUM_REPLY FROM MSG_HDR WHERE FID = ?1");
    Q.BindInt(1, nMsgID);
    if (Q.Step()) {
      sRet = Q.IsNull(0) ? "" : Q.ColumnText(0);
      sRefNbr = Q.IsNull(1) ? "" : Q.ColumnText(1);
      nSent = Q.IsNull(2) ? 0 : Q.ColumnInt(2);
      nAnswered = Q.IsNull(3) ? 0 : Q.ColumnInt(3);
    }
  }
  m_sHeader1 = Format("%s Declaratie %s, %s %s", pRow->Cell(ColDcFinTxt_TXT), pRow->Cell(ColDcPeriod_LKPVAL),
                      pRow->Cell(ColDcDebiteur_TXT), pRow->Cell(ColDcInvNbr_TXT));
  m_sFooter2.clear();
  if (nMsgID == 0) {
    m_sFooter1 = DetailTexts::kNotClaimed;
  } else if (pRow->bUndelivered) {
    m_sFooter1 =
        Format(pRow->bMaybeSent ? DetailTexts::kMaybeSent : DetailTexts::kNotSent, ZqDateToStr(nSent, dfDMY));
  } else if (sRet.empty()) {
    m_sFooter1 = Format("Ingediend: %s        Nog geen antwoord ontvangen...", ZqDateToStr(nSent, dfDMY));
  } else {
    m_sFooter1 = Format("Ingediend: %s        Retour: %s", ZqDateToStr(nSent, dfDMY), ZqDateToStr(nAnswered, dfDMY));
    m_sFooter2 = Format("Bericht retourcode: %s        Referentienummer gemeente: %s", RetCodeText(sRet, ""), sRefNbr);
  }
  LoadDeclareDetailsGridFromDB(Dm, nDcID, nMsgID, pRow->bPgb,
                               !pRow->bUndelivered ? -1 : pRow->bMaybeSent ? IMG_IDX_MAYBE_SENT : IMG_IDX_NOT_SENT);
  m_ShownStage = ShownClaimFileStage(pRow->bUndelivered, pRow->bMaybeSent);
}

void TDdModel::LoadDeclareDetailsGridFromDB(TDM& Dm, int32_t nDcID, int32_t nMsgID, bool bPgb,
                                            int32_t nUndeliveredImg) {
  int32_t nStad = 0, nFin = 0, nPerID = 0, nIsMonth = 0;
  {
    TSqlStatement Q(Dm.dbLocal, "SELECT FSTAD, FFIN, FPER_ID, FPER_ISMONTH FROM DC WHERE FID = ?1");
    Q.BindInt(1, nDcID);
    if (!Q.Step()) RaiseZq(FormatUS("LoadDeclareDetailsGridFromDB failed to find DC with ID=%d", nDcID));
    nStad = Q.ColumnInt(0);
    nFin = Q.ColumnInt(1);
    nPerID = Q.ColumnInt(2);
    nIsMonth = Q.ColumnInt(3);
  }
  m_bDdGrid_IsInvoice = Dm.UseDeclareType(nStad, nFin, bPgb, nPerID, nIsMonth != 0) != dctDeclareMsg;
  m_nDdGrid_DcID = nDcID;
  m_nDdGrid_MsgID = nMsgID;
  m_nDdGrid_MsgDate = 0;

  const bool bMinutes =
      Dm.DbGetIntFmtDef("SELECT COALESCE(FFORCE_MN_DECL, 0) FROM GEMEENTEN WHERE FCODE = :P1", {IntStr(nStad)}, 0) != 0;
  TPrestatieList pl(bMinutes);
  pl.LoadFromDB(nDcID, true, bMinutes);

  m_Grid.SetRowCount(0);
  m_Grid.SetTag(0);
  int nWithRet = 0, nNoRet = 0;
  // One grid row; pCredited: the row is the credit of that earlier line, which the claim sends
  // in front of the line claiming the hours again.
  auto AddRow = [&](const TPrestatie& P, double V, int64_t N, int64_t nDeclared, const TPrestatie* pCredited) {
    if (P.RVolEenheid == kUnitEuro) V *= 0.01;
    const int r = m_Grid.RowCount();
    if (r == 0) m_nDdGrid_MsgDate = P.MsgDate;
    m_Grid.SetRowCount(r + 1);
    auto Set = [&](int nCol, const std::string& s) { m_Grid.SetCell(nCol, r, s); };
    const TPrestatieStatus St = P.Status();
    const TPrestatie& Period = pCredited ? *pCredited : P;
    Set(ColDdStatus_LKPVAL,
        IntStr(nUndeliveredImg >= 0 && St == psJustDeclared ? nUndeliveredImg : PrestatieStatusToImgIdx(St)));
    Set(ColDdClient_LKPTXT, P.ClientNameDisplay);
    Set(ColDdCatOrCode_TXT, P.CatAndCode);
    Set(ColDdStart_LKPVAL, ZqDateToStr(Period.StartDate, dfDMY));
    Set(ColDdStop_LKPVAL, ZqDateToStr(Period.StopDate, dfDMY));
    Set(ColDdUrenVol_VAL, VolumeText(V));
    Set(ColDdEenheid_TXT, EenheidToStr(P.RVolEenheid, false, false));
    Set(ColDdNewEuro_VAL, FormatEuro_ct(N, false));
    Set(ColDdDeclared_VAL, FormatEuro_ct(nDeclared, false));
    Set(ColDdRemarks, P.Remarks);
    Set(ColDdRemarksReply, P.RemarksReply);
    Set(ColDdRetCode, P.RetCode);
    Set(ColDdStatus_SORT, IntStr(static_cast<int>(St)));
    Set(ColDdProdID, IntStr(P.Prod));
    Set(ColDdActProdPeriod, IntStr(P.ActProdPeriod));
    Set(ColDdAlwaysAllowChg, P.AlwaysAllowChg ? "-1" : "0");
    Set(ColDdClient_SORT, P.ClientNameSort);
    Set(ColDdStart_SORT, IntStr(Period.StartDate));
    Set(ColDdStop_SORT, IntStr(Period.StopDate));
    Set(ColDdRef, IntStr(P.Ref));
    Set(ColDdPrevRef, IntStr(pCredited ? pCredited->Ref : P.PrevRef));
  };
  for (int32_t i = 0; i < pl.Count(); ++i) {
    const TPrestatie& P = pl.Item(i);
    const bool bCredit = P.NeedsCredit();
    if (!(P.Msg == nMsgID || (nMsgID == 0 && bCredit))) continue;
    (P.RetCode.empty() ? nNoRet : nWithRet)++;
    if (nMsgID != 0) {
      AddRow(P, P.RVolDecl, 0, bCredit ? -int64_t{P.DcTotalDecl_ct} : P.DcTotalDecl_ct, nullptr);
      continue;
    }
    if (P.Msg != 0) {
      // An earlier line that needs a credit: its own row.
      const double V = P.RVolActual >= 0 ? -P.RVolDecl : P.RVolActual;
      if (P.DcTarief_ct <= 0)
        RaiseZq(FormatUS("Gekoppeld tarief heeft geen tarief-waarde! (GetNew_ct Prd=%d Start=%d Stop=%d)!", P.Prod,
                         P.StartDate, P.StopDate));
      int32_t nEh = 0, nTar = 0, nVol = 0, nTot = 0;
      CalcDcEenheidVolTarief(P.StopDate < kFirstDayOf2021, bMinutes, P.RVolEenheid, P.DcEenheid, P.DcTarief_ct, nEh,
                             P.RVolActual, nTar, nVol, nTot, ZorgtrajectOfLine(P));
      AddRow(P, V, nTot, -int64_t{P.DcTotalDecl_ct}, nullptr);
      continue;
    }
    // As the claim will be made: the earlier debits it corrects are credited in full and all
    // hours claimed again at the line's tariff.
    const TNewClaim Claim = pl.NewClaimOf(P);
    for (const TPrestatie* pPrev : Claim.Credits)
      if (!pPrev->NeedsCredit()) AddRow(P, -pPrev->RVolDecl, -int64_t{pPrev->DcTotalDecl_ct}, 0, pPrev);
    if (Claim.Credits.empty() || Claim.HasDebit())
      AddRow(P, Claim.Credits.empty() ? P.RVolActual : Claim.rVolume, Claim.HasDebit() ? Claim.nTotal : 0,
             bCredit ? -int64_t{P.DcTotalDecl_ct} : P.DcTotalDecl_ct, nullptr);
  }
  LogFmt(llDebug, "LoadDcDetails: DcID=%d MsgID=%d IsInv=%d Prest(%d=Ret %d=NoRet)", nDcID, nMsgID,
         m_bDdGrid_IsInvoice ? 1 : 0, nWithRet, nNoRet);
  m_Grid.SetSelected(m_Grid.RowCount() > 0 ? 0 : -1);
}

void TDdModel::SortByCol(int nCol) {
  const std::string sRef = m_Grid.Selected() >= 0 ? m_Grid.Cell(ColDdRef, m_Grid.Selected()) : "";
  const std::string sProd = m_Grid.Selected() >= 0 ? m_Grid.Cell(ColDdActProdPeriod, m_Grid.Selected()) : "";
  const bool bHadSelection = m_Grid.Selected() >= 0;
  StringGridSortByCol(&m_Grid, nCol);
  if (!bHadSelection) return;
  // The selection follows its line (new lines have no reference of their own).
  for (int r = 0; r < m_Grid.RowCount(); ++r)
    if (m_Grid.Cell(ColDdRef, r) == sRef && m_Grid.Cell(ColDdActProdPeriod, r) == sProd) {
      m_Grid.SetSelected(r);
      break;
    }
}

TDdSelection TDdModel::Selection() const {
  TDdSelection S;
  const int nRow = m_Grid.Selected();
  if (nRow < 0) return S;
  const bool bNotSent = m_nDdGrid_MsgID == 0;
  TTriState A = tsUnknown;
  S.bChkVisible = true;
  const bool bAllow = m_Grid.Cell(ColDdAlwaysAllowChg, nRow) == "-1";
  if (m_nDdGrid_MsgDate > 0) {
    S.Memo.push_back(Format("Ons referentienummer van deze declaratieregel: %s", m_Grid.Cell(ColDdRef, nRow)));
    if (m_Grid.Cell(ColDdPrevRef, nRow) != "0")
      S.Memo.push_back(Format(
          "Ons referentienummer van de eerder ingediende declaratieregel die hierdoor vervangen wordt: %s",
          m_Grid.Cell(ColDdPrevRef, nRow)));
    if (!m_Grid.Cell(ColDdRemarks, nRow).empty())
      S.Memo.push_back(Format("Onze opmerkingen: %s", m_Grid.Cell(ColDdRemarks, nRow)));
    const std::string& sRet = m_Grid.Cell(ColDdRetCode, nRow);
    A = RetCodeToIsOK(sRet);
    if (A == tsUnknown) {
      S.Memo.push_back("Nog geen retourcode ontvangen");
    } else {
      if (!m_Grid.Cell(ColDdRemarksReply, nRow).empty())
        S.Memo.push_back(Format("Retour-opmerkingen: %s", m_Grid.Cell(ColDdRemarksReply, nRow)));
      S.Memo.push_back(Format("Retourcode: %s", RetCodeText(sRet, DetailTexts::kUnknownCode)));
    }
  }
  const bool bLocked = bNotSent || A == tsNo || (!m_bDdGrid_IsInvoice && A == tsUnknown);
  S.bChecked = bNotSent || A == tsNo || bAllow;
  S.bChkEnabled = S.bChecked ? !bLocked : true;
  S.ChkColor = !S.bChecked && bLocked ? kDdTextDimGrey : kDdTextBlack;
  S.bDeleteVisible = m_nDdGrid_MsgDate >= 1 && !m_bDdGrid_IsInvoice && A == tsUnknown;
  return S;
}

TZqColor TDdModel::CellColor(int nCol, int nRow) const {
  const bool bSelected = nRow == m_Grid.Selected();
  const TZqColor RowColor = nRow % 2 ? 0xFFEEEEEEu : 0xFFFFFFFFu;
  if (nCol == ColDdDeclared_VAL)
    return Opaque(PrestatieStatusColor(StrToPrestatieStatus(m_Grid.Cell(ColDdStatus_SORT, nRow)), bSelected));
  if (nCol == ColDdNewEuro_VAL) {
    const int64_t n = RoundHalfAwayFromZero(StrToFloatExDef(m_Grid.Cell(ColDdNewEuro_VAL, nRow), 0) * 100);
    return Opaque(SignColor(bSelected ? 0xFFCEE1F7u : RowColor, bSelected, n));
  }
  return bSelected ? 0xFFCEE1F7u : RowColor;
}

bool TDdModel::ChkDdAlwaysAllowChgChange(TDM& Dm, IDeclareHost& Host, bool bChecked, TZqColor TextColor) {
  const int nRow = m_Grid.Selected();
  if (nRow < 0) return bChecked;
  const bool bStored = m_Grid.Cell(ColDdAlwaysAllowChg, nRow) == "-1";
  if (TextColor == kDdTextDimGrey) {
    if (bChecked) Host.Roles().ShowMessage(dkWarning, DetailTexts::kChangeNotAllowed);
    return false;
  }
  // What may be claimed is the administration's: a reader may not change it.
  if (Host.ShowWarningWhenNotAllowed(DetailTexts::kAllowPhrase, RIGHTS_WRITE)) return bStored;
  if (bChecked == bStored) return bStored;
  Dm.DbExecSQL("UPDATE MSG_PROD_303_LINE SET FALWAYS_ALLOW_CHG = :P1 WHERE FMSG = :P2 AND FPROD = :P3 AND "
               "FACT_PROD_PERIOD = :P4",
               {bChecked ? "1" : "0", IntStr(m_nDdGrid_MsgID), m_Grid.Cell(ColDdProdID, nRow),
                m_Grid.Cell(ColDdActProdPeriod, nRow)});
  m_Grid.SetCell(ColDdAlwaysAllowChg, nRow, bChecked ? "-1" : "0");
  return bChecked;
}

TDdModel::TDeleteResult TDdModel::BtDdDeleteClick(TDM& Dm, IDeclareHost& Host,
                                                 const std::function<bool(const std::string&)>& AskLogin) {
  using enum TDeleteResult;
  if (m_nDdGrid_MsgID <= 0) return drKept;
  if (Host.ShowWarningWhenNotAllowed(DetailTexts::kDeletePhrase, RIGHTS_WRITE)) return drKept;
  auto Changed = [&](TClaimChange Change) {
    LogFmt(llWarning, "Claim M%d not withdrawn: another program changed it meanwhile (%d)", m_nDdGrid_MsgID,
           static_cast<int>(Change));
    Host.Roles().ShowMessage(dkInformation, ClaimChangeText(Change));
    return drChanged;
  };
  // The claim's files are held from here to the end: no program writes or sends the claim
  // meanwhile, and one that does now keeps it.
  TClaimFileHold Files = TClaimFileHold::Take(Dm, m_nDdGrid_MsgID);
  if (Files.Stage() == TClaimFileStage::csInUse) {
    LogFmt(llWarning, "Claim M%d not withdrawn: its file is held by another program", m_nDdGrid_MsgID);
    Host.Roles().ShowMessage(dkInformation, DeclareTexts::kInUseElsewhere);
    return drKept;
  }
  // Judged before each question and the password too, so that none is asked about what no
  // longer stands (another program may answer the claim while one is open).
  auto Since = [&] { return ClaimChangeSince(Dm, m_nDdGrid_MsgID, m_ShownStage); };
  if (const TClaimChange Change = Since(); Change != TClaimChange::ccNone) return Changed(Change);
  if (!Host.Roles().AskOkCancel(dkWarning, DetailTexts::kDeleteQuestion, false)) return drKept;
  if (const TClaimChange Change = Since(); Change != TClaimChange::ccNone) return Changed(Change);
  if (!AskLogin || !AskLogin(LOGIN_PROMPT_DELETE_CLAIM)) return drKept;
  if (const TClaimChange Change = Since(); Change != TClaimChange::ccNone) return Changed(Change);
  if (Files.Stage() == TClaimFileStage::csMaybeSent) {
    if (!Host.Roles().AskOkCancel(dkWarning, Format(DetailTexts::kWithdrawMaybeSent, Files.Number()), false))
      return drKept;
    LogFmt(llWarning, "Claim M%d may have reached VECOZO: withdrawn on request", m_nDdGrid_MsgID);
  }
  LogFmt(llInfo, "Gebruiker VERWIJDERT Declaratiebericht MSG=%d van DC=%d!!!", m_nDdGrid_MsgID, m_nDdGrid_DcID);
  if (const TClaimChange Change =
          WithdrawClaimMsg(Dm, m_nDdGrid_DcID, m_nDdGrid_MsgID, TClaimSeen{m_ShownStage, Files.State()});
      Change != TClaimChange::ccNone)
    return Changed(Change);
  // A file that never reached VECOZO would otherwise still be offered for delivery.
  Files.RemoveFiles();
  Log(llInfo, "Declaratiebericht succesvol VERWIJDERD!");
  Host.Roles().ShowMessage(dkInformation, DetailTexts::kDeleted);
  return drWithdrawn;
}

TClaimChange WithdrawClaimMsg(TDM& Dm, int32_t nDcID, int32_t nMsgID, std::optional<TClaimSeen> Seen) {
  const TSqlParams Msg{IntStr(nMsgID)};
  TSqlTransaction Tx = Dm.StartWriteTransaction();
  if (Seen) {
    if (const TClaimChange Change = ClaimChangeSince(Dm, nMsgID, Seen->Shown); Change != TClaimChange::ccNone)
      return Change;
    // Its file moved on between the look under its locks and this write lock.
    if (!DropClaimFile(Dm, nMsgID, Seen->nFileState)) return TClaimChange::ccMovedOn;
  } else {
    Dm.DbExecSQL("DELETE FROM CLAIM_FILE WHERE FMSG = :P1", Msg);
  }
  Dm.DbExecSQL("DELETE FROM MSG_HDR_303 WHERE FMSG = :P1", Msg);
  Dm.DbExecSQL("DELETE FROM MSG_PROD_303_LINE WHERE FMSG = :P1", Msg);
  Dm.DbExecSQL("DELETE FROM MSG_CLIENT WHERE FMSG = :P1", Msg);
  Dm.DbExecSQL("DELETE FROM MSG_PROD WHERE FMSG = :P1", Msg);
  Dm.DbExecSQL("UPDATE DC SET FLAST_MSG = (SELECT MAX(FMSG) FROM MSG_HDR_303 WHERE FDC = :P1) WHERE FID = :P1",
               {IntStr(nDcID)});
  Dm.DbExecSQL("DELETE FROM MSG_HDR WHERE FID = :P1", Msg);
  Tx.Commit();
  return TClaimChange::ccNone;
}
