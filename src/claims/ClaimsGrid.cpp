#include "claims/ClaimsGrid.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "claims/ClaimFile.h"
#include "claims/ClaimsDeclare.h"
#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "components/ZqFormat.h"
#include "components/ZqGridCore.h"
#include "database/DataModule.h"
#include "database/DbSchema.h"
#include "database/DataModule_Units.h"
#include "database/ZorgClasses_Prestatie.h"
#include "platform/base/ZqError.h"
#include "platform/sqlite/ZqSqlite.h"

namespace fs = std::filesystem;

namespace {

std::string IntStr(int64_t n) { return std::to_string(n); }

}  // namespace

const TDcColumnDef DC_COLUMNS[DC_COL_COUNT] = {
    {"ColDcDebiteur_TXT", "Debiteur", 254},      {"ColDcFinTxt_TXT", "Fin.", 47},
    {"ColDcIsPgb_TXT", "Decl.", 47},             {"ColDcPeriod_LKPVAL", "Periode", 97},
    {"ColDcNew_VAL", "Nieuw", 90},               {"ColDcIngediend_VAL", "Ingediend", 90},
    {"ColDcAfgewezen_VAL", "Afgewezen", 90},     {"ColDcToegekend_VAL", "Toegekend", 90},
    {"ColDcDateSent_LKPVAL", "Datum", 90},       {"ColDcInvNbr_TXT", "Referentie", 120},
    {"ColDcState_LKPVAL", "Status", 128},
};

std::string TDcGridRow::Key() const {
  return Cells[ColDcDebiteur_TXT] + "|" + Cells[ColDcFinTxt_TXT] + "|" + Cells[ColDcIsPgb_TXT] + "|" +
         Cells[ColDcPeriod_LKPVAL];
}

std::string TDcGridRow::SortText(int nCol) const {
  switch (nCol) {
    case ColDcPeriod_LKPVAL: return FormatUS("%d%.4d", bIsMonth ? 1 : 0, nPeriodID);
    case ColDcDateSent_LKPVAL: return IntStr(nDateSent);
    case ColDcState_LKPVAL: return IntStr(static_cast<int>(State));
    default: return Cells[nCol];
  }
}

TDcLastClaim LastClaimOf(TDM& Dm, int32_t nDcID) {
  TDcLastClaim L;
  TSqlStatement Q(Dm.dbLocal, "SELECT COALESCE(DC.FLAST_MSG, 0), COALESCE(M.FDATUM_REPLY, 0), COALESCE(M.FRET, '') "
                              "FROM DC LEFT JOIN MSG_HDR M ON M.FID = DC.FLAST_MSG WHERE DC.FID = ?1");
  Q.BindInt(1, nDcID);
  if (Q.Step()) {
    L.bRow = true;
    L.nMsgID = Q.ColumnInt(0);
    L.nReplyDate = Q.ColumnInt(1);
    L.sRet = Q.ColumnText(2);
  }
  return L;
}

std::vector<std::string> UndeliveredClaimGuids(TDM& Dm) {
  // The stored state, not the Outbox, says what went: a restored administration has no
  // Outbox files, and an accepted claim whose file could not be archived is not offered again.
  std::vector<std::string> v;
  TSqlStatement Q(Dm.dbLocal, "SELECT M.FUUID FROM CLAIM_FILE C, MSG_HDR M WHERE C.FKIND = ?1 AND C.FSTATE IN (?2, "
                              "?3) AND M.FID = C.FMSG AND M.FUUID IS NOT NULL AND M.FUUID <> ''");
  Q.BindInt(1, CLAIM_FILE_323);
  Q.BindInt(2, CLAIM_FILE_WRITTEN);
  Q.BindInt(3, CLAIM_FILE_SENDING);
  while (Q.Step()) v.push_back(Q.ColumnText(0));
  std::sort(v.begin(), v.end());
  return v;
}

TUndelivered UndeliveredClaims(TDM& Dm) {
  TUndelivered U;
  U.Guids = UndeliveredClaimGuids(Dm);
  for (const auto& [nState, pList] : {std::pair{CLAIM_FILE_OWED, &U.Owed}, std::pair{CLAIM_FILE_SENDING, &U.MaybeSent}}) {
    TSqlStatement Q(Dm.dbLocal, "SELECT FMSG FROM CLAIM_FILE WHERE FKIND = ?1 AND FSTATE = ?2 ORDER BY FMSG");
    Q.BindInt(1, CLAIM_FILE_323);
    Q.BindInt(2, nState);
    while (Q.Step()) pList->push_back(Q.ColumnInt(0));
  }
  return U;
}

TZqColor DcStateColor(const TDcGridRow& R, bool bStrong) {
  if (R.bUndelivered) return bStrong ? DC_WARNING_STRONG : DC_WARNING_LIGHT;
  return DeclareStateColor(R.State, bStrong, R.Cell(ColDcState_LKPVAL));
}

namespace {

std::string IdList(const std::vector<int32_t>& Ids) {
  std::string s;
  for (const int32_t n : Ids) {
    if (!s.empty()) s += ',';
    s += IntStr(n);
  }
  return s;
}

struct TDebtor {
  std::string sNaam;
  int32_t nMinutes = 0;
};
// What a claim row's grid rows show of the row itself, read with its latest claim.
struct TDcFacts {
  int32_t nStad = 0, nBsn = 0, nFin = 0, nIsMonth = 0, nPerID = 0;
  TDcLastClaim Last;
  int32_t nPgb = -1;  // the archive's ZIN/PGB flag (the open view takes it from the lines' source)
};
struct TDcMsg {
  int32_t nMsgID = 0, nDate = 0, nState = 0;
  int64_t nIngediend = 0;
  std::optional<int64_t> nToegekend;
  std::string sInvNbr, sGuid;
};
struct TDcBatch {
  std::unordered_map<int32_t, TDcFacts> Rows;
  std::unordered_map<int32_t, std::vector<TDcMsg>> Msgs;  // newest first
};

// A batch of claim rows in a few statements: the rows with their latest claim, read before
// their lines (a claim stored in between makes a row stale, never newer than shown), their
// claim messages and, in an archive, their ZIN/PGB flag.
TDcBatch ReadDcBatch(TDM& Dm, const std::vector<int32_t>& Batch, int32_t nFilterTag) {
  TDcBatch B;
  const std::string sIDs = IdList(Batch);
  if (sIDs.empty()) return B;
  for (TSqlStatement Q(Dm.dbLocal, "SELECT DC.FID, DC.FSTAD, DC.FBSN, DC.FFIN, DC.FPER_ISMONTH, DC.FPER_ID, "
                                   "COALESCE(DC.FLAST_MSG, 0), COALESCE(M.FDATUM_REPLY, 0), COALESCE(M.FRET, '') FROM "
                                   "DC LEFT JOIN MSG_HDR M ON M.FID = DC.FLAST_MSG WHERE DC.FID IN (" +
                                       sIDs + ")");
       Q.Step();) {
    TDcFacts& F = B.Rows[Q.ColumnInt(0)];
    int32_t* Out[] = {&F.nStad, &F.nBsn, &F.nFin, &F.nIsMonth, &F.nPerID};
    for (int i = 0; i < 5; ++i) *Out[i] = Q.IsNull(i + 1) ? 0 : Q.ColumnInt(i + 1);
    F.Last.bRow = true;
    F.Last.nMsgID = Q.ColumnInt(6);
    F.Last.nReplyDate = Q.ColumnInt(7);
    F.Last.sRet = Q.ColumnText(8);
  }
  {
    TSqlStatement Q(Dm.dbLocal,
                    std::string("SELECT M3.FDC, M3.FMSG, M.FDATUM, M3.FDC_INV_NBR, M3.FDC_INGEDIEND, M3.FDC_TOEGEKEND, "
                                "M3.FDC_STATE, M.FUUID FROM MSG_HDR M, MSG_HDR_303 M3 WHERE M3.FDC IN (") +
                        sIDs + ") AND M.FID = M3.FMSG AND FDC_STATE " + (nFilterTag == 0 ? "<" : "=") +
                        " ?1 ORDER BY M3.FDC, M3.FMSG DESC");
    Q.BindInt(1, dsOld);
    while (Q.Step()) {
      TDcMsg M;
      M.nMsgID = Q.ColumnInt(1);
      M.nDate = Q.ColumnInt(2);
      M.sInvNbr = Q.IsNull(3) ? "" : Q.ColumnText(3);
      M.nIngediend = Q.ColumnInt64(4);
      if (!Q.IsNull(5)) M.nToegekend = Q.ColumnInt64(5);
      M.nState = Q.ColumnInt(6);
      M.sGuid = Q.IsNull(7) ? "" : Q.ColumnText(7);
      B.Msgs[Q.ColumnInt(0)].push_back(std::move(M));
    }
  }
  if (nFilterTag != 0) {
    // ZIN or PGB: that of the claimed trajectories, else that of the hours.
    for (TSqlStatement Q(Dm.dbLocal, "SELECT M3.FDC, MAX(P.FISPGB) FROM MSG_HDR_303 M3, MSG_PROD_303_LINE L, PRODUCTEN "
                                     "P WHERE M3.FDC IN (" +
                                         sIDs + ") AND L.FMSG = M3.FMSG AND P.FID = L.FPROD GROUP BY M3.FDC");
         Q.Step();)
      if (!Q.IsNull(1))
        if (const auto it = B.Rows.find(Q.ColumnInt(0)); it != B.Rows.end()) it->second.nPgb = Q.ColumnInt(1);
    std::vector<int32_t> WithoutLines;
    for (auto& [nDc, F] : B.Rows)
      if (F.nPgb < 0) {
        F.nPgb = 0;
        WithoutLines.push_back(nDc);
      }
    if (!WithoutLines.empty())
      for (TSqlStatement Q(Dm.dbLocal, "SELECT U.FDC, MAX(P.FISPGB) FROM UREN U, PRODUCTEN P WHERE U.FDC IN (" +
                                           IdList(WithoutLines) + ") AND P.FID = U.FPROD GROUP BY U.FDC");
           Q.Step();)
        if (!Q.IsNull(1)) B.Rows[Q.ColumnInt(0)].nPgb = Q.ColumnInt(1);
  }
  return B;
}

// What the grid shows of a claim row's part still to claim: computed from its source, or
// as kept in DC_KEPT since it was last computed.
struct TDcFigures {
  bool bTodo = false;  // a line needs a claim or a credit
  TContractState Contract = csValid;
  int64_t nNew = 0;
  std::string sErr;  // the tariff problem of a bad contract
  int32_t nPgb = 0;
};

TDcFigures FiguresOf(const TPrestatieSource& Src, TPrestatieLookups& Lookups, bool bMinutes) {
  TDcFigures Fig;
  Fig.nPgb = Src.nClaimedPgb >= 0 ? Src.nClaimedPgb : Src.nHoursPgb;
  TPrestatieList pl(bMinutes);
  pl.LoadFrom(Src, Lookups, false, bMinutes);
  Fig.bTodo = pl.AtLeastOnePrestatieNeedsDeclareOrCredit();
  if (!Fig.bTodo) return Fig;
  if (pl.IsContractMissing()) {
    Fig.Contract = csMissing;
    return Fig;
  }
  Fig.nNew = pl.GetNew_ct_Def(Fig.sErr, 0);
  if (!Fig.sErr.empty()) Fig.Contract = csBad;
  return Fig;
}

// A claim row's kept figures as read with its sources: FSTALE says which state of the
// database they belong to.
struct TKeptFigures {
  int64_t nStale = 0;
  bool bValid = false;
  int32_t nMinutes = 0;
  TDcFigures Fig;
};
// Figures computed for a kept row, to be stored while its FSTALE is still nStale.
struct TKeptStore {
  int32_t nDc = 0;
  int64_t nStale = 0;
  int32_t nMinutes = 0;
  TDcFigures Fig;
};

std::unordered_map<int32_t, TKeptFigures> ReadKeptFigures(TDM& Dm, const std::vector<int32_t>& Batch) {
  std::unordered_map<int32_t, TKeptFigures> Kept;
  if (Batch.empty()) return Kept;
  for (TSqlStatement Q(Dm.dbLocal, "SELECT FDC, FSTALE, FVALID, FMINUTES, FPGB, FTODO, FCONTRACT, FNEW, FERR FROM "
                                   "DC_KEPT WHERE FDC IN (" +
                                       IdList(Batch) + ")");
       Q.Step();) {
    TKeptFigures& K = Kept[Q.ColumnInt(0)];
    K.nStale = Q.ColumnInt64(1);
    K.bValid = Q.ColumnInt64(2) == K.nStale;
    K.nMinutes = Q.ColumnInt(3);
    K.Fig.nPgb = Q.ColumnInt(4);
    K.Fig.bTodo = Q.ColumnInt(5) != 0;
    K.Fig.Contract = static_cast<TContractState>(Q.ColumnInt(6));
    K.Fig.nNew = Q.ColumnInt64(7);
    K.Fig.sErr = Q.ColumnText(8);
  }
  return Kept;
}

bool IsSkippableStoreFault(const EZqError& E) {
  if (const auto* p = dynamic_cast<const ESqliteError*>(&E))
    return p->StoreFault() == TSqlStoreFault::sfkBusy || p->StoreFault() == TSqlStoreFault::sfkReadOnly;
  return IsDbReadOnlyRefusal(E);
}

// Stores the figures the load computed. They are only worth keeping: on a workstation
// without the write right, or while another program writes, the next load computes them again.
void StoreKeptFigures(TDM& Dm, const std::vector<TKeptStore>& Rows) {
  if (Rows.empty()) return;
  try {
    TSqlTransaction Tx = Dm.StartNestedTransaction("DC_KEPT_STORE");
    TSqlStatement Q(Dm.dbLocal, "UPDATE DC_KEPT SET FVALID = FSTALE, FMINUTES = ?3, FPGB = ?4, FTODO = ?5, FCONTRACT = "
                                "?6, FNEW = ?7, FERR = ?8 WHERE FDC = ?1 AND FSTALE = ?2");
    for (const TKeptStore& R : Rows) {
      Q.BindInt(1, R.nDc);
      Q.BindInt(2, R.nStale);
      Q.BindInt(3, R.nMinutes);
      Q.BindInt(4, R.Fig.nPgb);
      Q.BindInt(5, R.Fig.bTodo ? 1 : 0);
      Q.BindInt(6, static_cast<int>(R.Fig.Contract));
      Q.BindInt(7, R.Fig.nNew);
      Q.BindText(8, R.Fig.sErr);
      Q.Execute();
      Q.Reset();
    }
    Tx.Commit();
  } catch (const EZqError& E) {
    if (!IsSkippableStoreFault(E)) throw;
    LogFmt(llWarning, "Claim row figures not kept: %s", std::string(E.what()));
  }
}

// The grid rows of one claim row, in their order: the part still to claim (the open view,
// from its figures) and its claim messages. A tariff problem other than the last one goes
// to Warnings.
std::vector<TDcGridRow> AddLinesForDC(int32_t nDcID, const TDcFacts& F, const TDebtor& Debtor,
                                      const std::string& sPeriod, const std::vector<TDcMsg>& Msgs,
                                      const TDcFigures* pFig, std::string& sLastWarning,
                                      std::vector<std::string>& Warnings) {
  std::vector<TDcGridRow> Rows;
  const int32_t nPgb = pFig ? pFig->nPgb : F.nPgb;
  const bool bIsMonth = F.nIsMonth != 0, bPgb = nPgb != 0;
  TDcGridRow Base;
  Base.Cells[ColDcDebiteur_TXT] = Debtor.sNaam;
  Base.Cells[ColDcFinTxt_TXT] = FinToStr(F.nFin, -1);
  Base.Cells[ColDcIsPgb_TXT] = PgbToStr(nPgb);
  Base.Cells[ColDcPeriod_LKPVAL] = sPeriod;
  Base.nStad = F.nStad;
  Base.nBsn = F.nBsn;
  Base.bIsMonth = bIsMonth;
  Base.nPeriodID = F.nPerID;
  Base.nFin = F.nFin;
  Base.nDcID = nDcID;
  Base.bPgb = bPgb;

  if (pFig && pFig->bTodo) {
    TDcGridRow R = Base;
    R.Contract = pFig->Contract;
    const int64_t nNew = pFig->nNew;
    if (R.Contract != csMissing) {
      R.Cells[ColDcNew_VAL] = FormatEuro_ct(nNew, false);
      if (!pFig->sErr.empty() && pFig->sErr != sLastWarning) {
        sLastWarning = pFig->sErr;
        Warnings.push_back(pFig->sErr);
      }
    }
    R.State = dsToDeclare;
    R.Listed = F.Last;
    R.Cells[ColDcState_LKPVAL] =
        DeclareStateText(dsToDeclare, F.nStad, F.nFin, bPgb, F.nPerID, bIsMonth, R.Contract, nNew, 0, 0);
    Rows.push_back(std::move(R));
  }

  for (const TDcMsg& M : Msgs) {
    TDcGridRow R = Base;
    R.nMsgID = M.nMsgID;
    R.nDateSent = M.nDate;
    const int64_t nToegekend = M.nToegekend.value_or(0);
    R.State = IntToDeclareState(M.nState);
    R.Cells[ColDcIngediend_VAL] = FormatEuro_ct(M.nIngediend, false);
    if (M.nToegekend) {
      R.Cells[ColDcAfgewezen_VAL] = FormatEuro_ct(M.nIngediend - nToegekend, true);
      R.Cells[ColDcToegekend_VAL] = FormatEuro_ct(nToegekend, true);
    }
    R.Cells[ColDcDateSent_LKPVAL] = ZqDateToStr(R.nDateSent, dfDMY);
    R.Cells[ColDcInvNbr_TXT] = M.sInvNbr;
    R.sStateRead =
        DeclareStateText(R.State, F.nStad, F.nFin, bPgb, F.nPerID, bIsMonth, csValid, 0, M.nIngediend, nToegekend);
    R.Cells[ColDcState_LKPVAL] = R.sStateRead;
    R.sGuid = M.sGuid;
    Rows.push_back(std::move(R));
  }
  return Rows;
}

}  // namespace

std::vector<int32_t> TDcGridModel::ListClaimRows(TDM& Dm, int32_t nFilterTag) {
  const int32_t nCur4Week = Dm.PeriodID_ofDate(false, 2147483647);
  const int32_t nCurMonth = Dm.PeriodID_ofDate(true, 2147483647);
  std::string sCond;
  TSqlParams Params;
  if (nFilterTag == 0) {
    sCond = "DC.FID IN (SELECT DISTINCT FDC FROM MSG_HDR_303 WHERE FDC_STATE < ?1) OR DC.FLAST_MSG IS NULL";
    Params = {IntStr(dsOld), IntStr(nCur4Week), IntStr(nCurMonth)};
  } else {
    sCond = "DC.FID IN (SELECT DISTINCT FDC FROM MSG_HDR_303 WHERE FDC_STATE = ?1) AND DC.FSTAD = ?4";
    Params = {IntStr(dsOld), IntStr(nCur4Week), IntStr(nCurMonth), IntStr(nFilterTag)};
  }
  std::vector<int32_t> DcIDs;
  TSqlStatement Q(Dm.dbLocal, "SELECT DISTINCT DC.FID FROM DC, PERIODS PE WHERE (" + sCond +
                                  ") AND DC.FPER_ISMONTH = PE.FISMONTH AND DC.FPER_ID = PE.FID AND ((DC.FPER_ISMONTH "
                                  "= 0 AND DC.FPER_ID < ?2) OR (DC.FPER_ISMONTH = 1 AND DC.FPER_ID < ?3)) ORDER BY "
                                  "PE.FFIRSTDATE");
  for (size_t i = 0; i < Params.size(); ++i) Q.BindText(static_cast<int>(i) + 1, Params[i]);
  while (Q.Step()) DcIDs.push_back(Q.ColumnInt(0));
  return DcIDs;
}

void TDcGridModel::Load(TDM& Dm, int32_t nFilterTag, const TDcGridHost& Host) { Read(Dm, nFilterTag, Host, nullptr); }

void TDcGridModel::Refresh(TDM& Dm, int32_t nFilterTag, const TDcGridHost& Host, const std::vector<int32_t>& Changed) {
  Read(Dm, nFilterTag, Host, m_bRead && m_nReadFilter == nFilterTag ? &Changed : nullptr);
}

void TDcGridModel::ChangedInPlace(int nRow) {
  if (nRow >= 0 && nRow < RowCount()) m_ChangedInPlace.push_back(Row(nRow).nDcID);
}

void TDcGridModel::Read(TDM& Dm, int32_t nFilterTag, const TDcGridHost& Host, const std::vector<int32_t>* pChanged) {
  std::string sKey;
  int32_t nSelMsg = -1;
  if (const TDcGridRow* p = SelectedRow()) {
    sKey = p->Key();
    nSelMsg = p->nMsgID;
  }
  const std::vector<int32_t> DcIDs = ListClaimRows(Dm, nFilterTag);
  if (Host.OnRowsListed) Host.OnRowsListed();

  // What is read again: all on a load; on a refresh the changed claim rows, those changed in
  // place since, and those listed now that were not before. The rest stays as read.
  std::vector<int32_t> ToRead;
  if (pChanged == nullptr) {
    m_Read.clear();
    ToRead = DcIDs;
  } else {
    for (const int32_t nDc : *pChanged) m_Read.erase(nDc);
    for (const int32_t nDc : m_ChangedInPlace) m_Read.erase(nDc);
    std::unordered_set<int32_t> Listed(DcIDs.begin(), DcIDs.end());
    std::erase_if(m_Read, [&Listed](const auto& It) { return !Listed.contains(It.first); });
    for (const int32_t nDc : DcIDs)
      if (!m_Read.contains(nDc)) ToRead.push_back(nDc);
  }
  m_ChangedInPlace.clear();
  m_bRead = false;
  m_Rows.clear();
  m_nSelected = -1;
  ReadClaimRows(Dm, nFilterTag, Host, ToRead);
  m_bRead = true;
  m_nReadFilter = nFilterTag;

  // With sending off too: a claim file in the Outbox has not reached VECOZO. Applied to every
  // row, also to those kept: a file placed or accepted meanwhile shows.
  const TUndelivered Undelivered = UndeliveredClaims(Dm);
  m_Rows.reserve(DcIDs.size() * 2);
  for (const int32_t nDc : DcIDs) {
    const auto it = m_Read.find(nDc);
    if (it == m_Read.end()) continue;
    for (const TDcGridRow& R : it->second) {
      m_Rows.push_back(R);
      if (R.nMsgID != 0) ApplyUndelivered(m_Rows.back(), Undelivered);
    }
  }
  ApplySort();
  if (m_Rows.empty()) return;
  int nChosen = -1;
  int32_t nHighest = -1;
  for (int r = 0; r < RowCount(); ++r) {
    const TDcGridRow& R = m_Rows[static_cast<size_t>(r)];
    if (R.Key() != sKey) continue;
    if (R.nMsgID == nSelMsg) {
      nChosen = r;
      break;
    }
    // After declaring a to-declare row the newest message of the same key takes its place.
    if (nSelMsg == 0 && R.nMsgID > nHighest) {
      nHighest = R.nMsgID;
      nChosen = r;
    }
  }
  m_nSelected = nChosen < 0 ? 0 : nChosen;
}

void TDcGridModel::ApplyUndelivered(TDcGridRow& R, const TUndelivered& Undelivered) {
  R.bUndelivered = R.State == dsDeclared && Undelivered.Is(R.nMsgID, R.sGuid);
  R.bMaybeSent =
      R.bUndelivered && std::binary_search(Undelivered.MaybeSent.begin(), Undelivered.MaybeSent.end(), R.nMsgID);
  R.Cells[ColDcState_LKPVAL] = !R.bUndelivered ? R.sStateRead
                               : R.bMaybeSent  ? DeclareTexts::kMaybeSentState
                                               : DeclareTexts::kUndeliveredState;
}

void TDcGridModel::ReadClaimRows(TDM& Dm, int32_t nFilterTag, const TDcGridHost& Host,
                                 const std::vector<int32_t>& DcIDs) {
  std::string sLastWarning;
  // The rows are read in batches, a few statements each: the cost follows the rows whose
  // figures are computed, and each batch is a progress step. A batch is bounded by the work it
  // holds, not by its number of rows: the hours and claimed lines of each row it computes and a
  // little for every row, so that the window paints between batches however the hours lie over
  // the rows (a debtor's months without hours, then all its months with them). A row of more
  // work than a batch holds goes alone.
  constexpr size_t kMaxBatch = 64;
  const int nTotal = static_cast<int>(DcIDs.size());
  auto Progress = [&Host, nTotal](int nDone) {
    if (Host.OnProgress) Host.OnProgress(nDone, nTotal);
  };
  Progress(0);
  // The open view computes what is still to claim from the hours, but only for the rows
  // whose kept figures are stale; the others are shown as kept.
  const bool bOpen = nFilterTag == 0;
  const bool bKept = bOpen && !DcIDs.empty() && ClaimRowFiguresAreKept(Dm);
  size_t nToCompute = bOpen ? DcIDs.size() : 0;
  // FSTALE of every row as it stands before anything the figures are computed from is read:
  // the lookups are read once for all batches, so figures are only stored where FSTALE still
  // says this. A write at any later moment then leaves its rows stale, never wrong.
  std::unordered_map<int32_t, int64_t> StaleAtStart;
  std::unordered_set<int32_t> Valid;
  if (bKept) {
    for (TSqlStatement Q(Dm.dbLocal, "SELECT FDC, FSTALE, FVALID FROM DC_KEPT"); Q.Step();) {
      StaleAtStart.emplace(Q.ColumnInt(0), Q.ColumnInt64(1));
      if (Q.ColumnInt64(2) == Q.ColumnInt64(1)) Valid.insert(Q.ColumnInt(0));
    }
    nToCompute = static_cast<size_t>(
        std::count_if(DcIDs.begin(), DcIDs.end(), [&Valid](int32_t n) { return !Valid.contains(n); }));
  }
  // A few rows read their trajectories one by one; many rows are read in one pass over all
  // trajectories.
  TPrestatieLookups Lookups(Dm);
  if (nToCompute > kMaxBatch) {
    Lookups.Preload([&Host, &Progress](int64_t nRead, int64_t nAll) {
      if (Host.OnLookups) Host.OnLookups(nRead, nAll);
      else Progress(0);
    });
    Progress(0);
  }
  // The end of the batch that starts at nFirst. The counts only size the batch: read from the
  // indexes outside its snapshot, a write in between moves a boundary, never a figure.
  auto BatchEnd = [&](const std::vector<int32_t>& Order, size_t nFirst) {
    const size_t nLast = std::min(nFirst + kMaxBatch, Order.size());
    if (!bOpen) return nLast;
    TSqlStatement Hours(Dm.dbLocal, "SELECT COUNT(*) FROM UREN WHERE FDC = ?1");
    TSqlStatement Lines(Dm.dbLocal, "SELECT COUNT(*) FROM MSG_HDR_303 H3 CROSS JOIN MSG_PROD_303_LINE L ON L.FMSG = "
                                    "H3.FMSG WHERE H3.FDC = ?1");
    auto Count = [](TSqlStatement& Q, int32_t nDc) {
      Q.Reset();
      Q.BindInt(1, nDc);
      return Q.Step() ? Q.ColumnInt64(0) : 0;
    };
    int64_t nWork = 0;
    for (size_t i = nFirst; i < nLast; ++i) {
      const int32_t nDc = Order[i];
      int64_t nRow = DC_ROW_WORK;
      if (!Valid.contains(nDc)) nRow += Count(Hours, nDc) + Count(Lines, nDc);
      if (i > nFirst && nWork + nRow > DC_BATCH_WORK) return i;
      nWork += nRow;
    }
    return nLast;
  };
  std::vector<TKeptStore> ToKeep;
  // Read in key order, as the engine itself visits a set of rows: the hours of rows made
  // together lie together in the file, where the listed order (by period) would read the
  // same pages again for every period. The rows are shown in the listed order.
  std::vector<int32_t> ReadOrder = DcIDs;
  std::sort(ReadOrder.begin(), ReadOrder.end());
  // The few debtors once; each period's name once.
  std::unordered_map<int32_t, TDebtor> Debtors;
  if (!ReadOrder.empty())
    for (TSqlStatement Q(Dm.dbLocal, "SELECT FCODE, FNAAM, FFORCE_MN_DECL FROM GEMEENTEN"); Q.Step();)
      Debtors[Q.ColumnInt(0)] = TDebtor{Q.IsNull(1) ? "" : Q.ColumnText(1), Q.IsNull(2) ? 0 : Q.ColumnInt(2)};
  std::map<std::pair<bool, int32_t>, std::string> PeriodNames;
  for (size_t nFirst = 0; nFirst < ReadOrder.size();) {
    const std::vector<int32_t> Batch(ReadOrder.begin() + static_cast<std::ptrdiff_t>(nFirst),
                                     ReadOrder.begin() + static_cast<std::ptrdiff_t>(BatchEnd(ReadOrder, nFirst)));
    std::vector<std::string> Warnings;
    {
      // One read transaction per batch: its statements share one lock and one look at the
      // file, and other programs may write between batches.
      Dm.dbLocal.InReadSnapshot([&] {
        const TDcBatch Facts = ReadDcBatch(Dm, Batch, nFilterTag);
        std::unordered_map<int32_t, TKeptFigures> Kept;
        if (bKept) Kept = ReadKeptFigures(Dm, Batch);
        auto DebtorOf = [&Debtors](const TDcFacts& F) {
          const auto it = Debtors.find(F.nStad);
          return it == Debtors.end() ? TDebtor{} : it->second;
        };
        std::unordered_map<int32_t, TDcFigures> Figures;
        if (bOpen) {
          std::vector<int32_t> Compute;
          for (const int32_t nDc : Batch) {
            const auto itDc = Facts.Rows.find(nDc);
            if (itDc == Facts.Rows.end()) continue;
            const auto itKept = Kept.find(nDc);
            if (itKept != Kept.end() && itKept->second.bValid &&
                itKept->second.nMinutes == DebtorOf(itDc->second).nMinutes)
              Figures[nDc] = itKept->second.Fig;
            else
              Compute.push_back(nDc);
          }
          const std::vector<TPrestatieSource> Sources = ReadPrestatieSources(Dm, Compute, Lookups);
          for (size_t i = 0; i < Compute.size(); ++i) {
            const int32_t nDc = Compute[i], nMinutes = DebtorOf(Facts.Rows.at(nDc)).nMinutes;
            const TDcFigures& Fig = Figures[nDc] = FiguresOf(Sources[i], Lookups, nMinutes != 0);
            const auto itKept = Kept.find(nDc);
            const auto itStart = StaleAtStart.find(nDc);
            if (itKept != Kept.end() && itStart != StaleAtStart.end() && itStart->second == itKept->second.nStale)
              ToKeep.push_back({nDc, itStart->second, nMinutes, Fig});
          }
        }
        for (const int32_t nDc : Batch) {
          const auto itDc = Facts.Rows.find(nDc);
          // The rows are listed first and read in batches: an hour edit of another program may
          // have removed the row in between, and with it all it had to show.
          if (itDc == Facts.Rows.end()) {
            LogFmt(llWarning, "AddLinesForDC: DC %d removed meanwhile, skipped", nDc);
            continue;
          }
          const TDcFacts& F = itDc->second;
          const auto itName = PeriodNames.try_emplace({F.nIsMonth != 0, F.nPerID}).first;
          if (itName->second.empty()) itName->second = Dm.PeriodDisplayname_ofID(F.nIsMonth != 0, F.nPerID);
          static const std::vector<TDcMsg> kNoMsgs;
          const auto itMsgs = Facts.Msgs.find(nDc);
          const auto itFig = Figures.find(nDc);
          m_Read[nDc] = AddLinesForDC(nDc, F, DebtorOf(F), itName->second,
                                      itMsgs == Facts.Msgs.end() ? kNoMsgs : itMsgs->second,
                                      itFig == Figures.end() ? nullptr : &itFig->second, sLastWarning, Warnings);
        }
      });
    }
    // Shown once the batch's lock is given back.
    for (const std::string& s : Warnings) {
      if (Host.ShowTariffWarning) Host.ShowTariffWarning(s);
      else Log(llWarning, s);
    }
    nFirst += Batch.size();
    Progress(static_cast<int>(nFirst));
  }
  StoreKeptFigures(Dm, ToKeep);
}

void TDcGridModel::SortByCol(int nCol) {
  if (nCol < 0 || nCol >= DC_COL_COUNT) return;
  m_bSortDesc = nCol == m_nSortCol ? !m_bSortDesc : false;
  m_nSortCol = nCol;
  const int32_t nSelMsg = SelectedRow() ? SelectedRow()->nMsgID : -1;
  const std::string sSelKey = SelectedRow() ? SelectedRow()->Key() : "";
  ApplySort();
  for (int r = 0; r < RowCount(); ++r)
    if (nSelMsg >= 0 && Row(r).nMsgID == nSelMsg && Row(r).Key() == sSelKey) m_nSelected = r;
}

void TDcGridModel::ApplySort() {
  if (m_nSortCol < 0) return;
  TZqSortType Type = GetColSortType(DC_COLUMNS[m_nSortCol].sName);
  if (Type == stLookupVal) Type = stValue;
  std::vector<std::string> Keys;
  Keys.reserve(m_Rows.size());
  for (const TDcGridRow& R : m_Rows) Keys.push_back(R.SortText(m_nSortCol));
  std::vector<TDcGridRow> Rows;
  Rows.reserve(m_Rows.size());
  auto Key = [&Keys](int r) -> const std::string& { return Keys[static_cast<size_t>(r)]; };
  for (const int r : SortOrder(RowCount(), Key, m_bSortDesc, Type))
    Rows.push_back(std::move(m_Rows[static_cast<size_t>(r)]));
  m_Rows = std::move(Rows);
}

TDcActionButtons DcActionButtonsFor(TDM& Dm, const TDcGridRow* pRow) {
  TDcActionButtons B;
  if (!pRow) return B;
  B.bActionEnabled = true;
  B.bDetailsEnabled = true;
  switch (pRow->State) {
    case dsAllBad:
    case dsSomeOK:
    case dsToPay: B.sCaption = "Archiveren"; break;
    case dsOld: B.sCaption = "Activeren"; break;
    default: {
      const TDeclareType Type = Dm.UseDeclareType(pRow->nStad, pRow->nFin, pRow->bPgb, pRow->nPeriodID, pRow->bIsMonth);
      B.sCaption = Type == dctDeclareMsg ? "Declareren" : "Factureren";
      B.bActionEnabled = pRow->State == dsToDeclare;
      if (pRow->State == dsDeclared && pRow->bUndelivered) {
        B.sCaption = "Versturen";
        B.bActionEnabled = true;
      }
    }
  }
  B.bManualReplyEnabled = pRow->State == dsDeclared;
  return B;
}
