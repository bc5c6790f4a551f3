#include "claims/ClaimsGrid.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <unordered_map>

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
#include "platform/sqlite/ZqSqlite.h"

namespace fs = std::filesystem;

namespace {

std::string IntStr(int64_t n) { return std::to_string(n); }

// A read transaction of its own unless one is open already.
class TReadBatch {
 public:
  explicit TReadBatch(TSqlConnection& C) : m_C(C), m_bOwn(!C.InTransaction()) {
    if (m_bOwn) m_C.ExecRaw("BEGIN");
  }
  ~TReadBatch() {
    if (!m_bOwn) return;
    try {
      m_C.ExecRaw("COMMIT");
    } catch (const std::exception& E) {
      Log(llWarning, std::string("Claims grid: ") + E.what());
      try {
        m_C.ExecRaw("ROLLBACK");
      } catch (const std::exception&) {
      }
    }
  }
  TReadBatch(const TReadBatch&) = delete;
  TReadBatch& operator=(const TReadBatch&) = delete;

 private:
  TSqlConnection& m_C;
  bool m_bOwn;
};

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

void TDcGridModel::Load(TDM& Dm, int32_t nFilterTag, const TDcGridHost& Host) {
  CompleteClaimFiles(Dm);
  const int32_t nCur4Week = Dm.PeriodID_ofDate(false, 2147483647);
  const int32_t nCurMonth = Dm.PeriodID_ofDate(true, 2147483647);
  std::string sKey;
  int32_t nSelMsg = -1;
  if (const TDcGridRow* p = SelectedRow()) {
    sKey = p->Key();
    nSelMsg = p->nMsgID;
  }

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
  {
    TSqlStatement Q(Dm.dbLocal, "SELECT DISTINCT DC.FID FROM DC, PERIODS PE WHERE (" + sCond +
                                    ") AND DC.FPER_ISMONTH = PE.FISMONTH AND DC.FPER_ID = PE.FID AND ((DC.FPER_ISMONTH "
                                    "= 0 AND DC.FPER_ID < ?2) OR (DC.FPER_ISMONTH = 1 AND DC.FPER_ID < ?3)) ORDER BY "
                                    "PE.FFIRSTDATE");
    for (size_t i = 0; i < Params.size(); ++i) Q.BindText(static_cast<int>(i) + 1, Params[i]);
    while (Q.Step()) DcIDs.push_back(Q.ColumnInt(0));
  }

  if (Host.OnRowsListed) Host.OnRowsListed();
  m_Rows.clear();
  m_nSelected = -1;
  // With sending off too: a claim file in the Outbox has not reached VECOZO.
  const TUndelivered Undelivered = UndeliveredClaims(Dm);
  std::string sLastWarning;
  // The rows are read in batches, a few statements each: the cost follows the hours of
  // the listed rows, and each batch is a progress step. A batch takes as many rows as fit
  // in about a tenth of a second, so that the window paints between them however the
  // hours are spread over the rows.
  constexpr size_t kMaxBatch = 64, kMinBatch = 4;
  constexpr auto kBatchTime = std::chrono::milliseconds(100);
  size_t nBatch = kMaxBatch / 4;
  const int nTotal = static_cast<int>(DcIDs.size());
  auto Progress = [&Host, nTotal](int nDone) {
    if (Host.OnProgress) Host.OnProgress(nDone, nTotal);
  };
  Progress(0);
  TPrestatieLookups Lookups(Dm);
  if (nFilterTag == 0) Lookups.Preload([&Progress] { Progress(0); });
  // Read in key order, as the engine itself visits a set of rows: the hours of rows made
  // together lie together in the file, where the listed order (by period) would read the
  // same pages again for every period. The rows are shown in the listed order.
  std::vector<int32_t> ReadOrder = DcIDs;
  std::sort(ReadOrder.begin(), ReadOrder.end());
  std::unordered_map<int32_t, std::pair<size_t, size_t>> RowsOf;  // a claim row's grid rows in m_Rows
  for (size_t nFirst = 0; nFirst < ReadOrder.size();) {
    const auto tStart = std::chrono::steady_clock::now();
    const std::vector<int32_t> Batch(
        ReadOrder.begin() + static_cast<std::ptrdiff_t>(nFirst),
        ReadOrder.begin() + static_cast<std::ptrdiff_t>(std::min(nFirst + nBatch, ReadOrder.size())));
    std::vector<std::string> Warnings;
    {
      // One read transaction per batch: its statements share one lock and one look at the
      // file, and other programs may write between batches.
      const TReadBatch Read(Dm.dbLocal);
      std::vector<TDcLastClaim> Listed(Batch.size());
      std::vector<TPrestatieSource> Sources;
      if (nFilterTag == 0) {
        // Read before the lines: a claim stored in between makes the row stale, never newer than shown.
        for (size_t i = 0; i < Batch.size(); ++i) Listed[i] = LastClaimOf(Dm, Batch[i]);
        Sources = ReadPrestatieSources(Dm, Batch, Lookups);
      }
      for (size_t i = 0; i < Batch.size(); ++i) {
        const size_t nBegin = m_Rows.size();
        AddLinesForDC(Dm, Batch[i], nFilterTag, Undelivered, sLastWarning, Warnings,
                      Sources.empty() ? nullptr : &Sources[i], Listed[i], Lookups);
        RowsOf[Batch[i]] = {nBegin, m_Rows.size()};
      }
    }
    const auto tTaken = std::chrono::steady_clock::now() - tStart;
    if (tTaken > kBatchTime && nBatch > kMinBatch) nBatch /= 2;
    else if (tTaken < kBatchTime / 3 && nBatch < kMaxBatch) nBatch *= 2;
    // Shown once the batch's lock is given back.
    for (const std::string& s : Warnings) {
      if (Host.ShowTariffWarning) Host.ShowTariffWarning(s);
      else Log(llWarning, s);
    }
    nFirst += Batch.size();
    Progress(static_cast<int>(nFirst));
  }

  std::vector<TDcGridRow> Listed;
  Listed.reserve(m_Rows.size());
  for (const int32_t nDc : DcIDs)
    if (const auto it = RowsOf.find(nDc); it != RowsOf.end())
      for (size_t r = it->second.first; r < it->second.second; ++r) Listed.push_back(std::move(m_Rows[r]));
  m_Rows = std::move(Listed);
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

void TDcGridModel::AddLinesForDC(TDM& Dm, int32_t nDcID, int32_t nFilterTag, const TUndelivered& Undelivered,
                                 std::string& sLastWarning, std::vector<std::string>& Warnings,
                                 const TPrestatieSource* pSrc, const TDcLastClaim& Listed,
                                 TPrestatieLookups& Lookups) {
  int32_t nStad = 0, nBsn = 0, nFin = 0, nIsMonth = 0, nPerID = 0;
  // The rows are listed first and read one by one: an hour edit of another program may
  // have removed the row in between, and with it all it had to show.
  {
    TSqlStatement Q(Dm.dbLocal, "SELECT FSTAD, FBSN, FFIN, FPER_ISMONTH, FPER_ID FROM DC WHERE FID = ?1");
    Q.BindInt(1, nDcID);
    if (!Q.Step()) {
      LogFmt(llWarning, "AddLinesForDC: DC %d removed meanwhile, skipped", nDcID);
      return;
    }
    int32_t* Out[] = {&nStad, &nBsn, &nFin, &nIsMonth, &nPerID};
    for (int i = 0; i < 5; ++i) *Out[i] = Q.IsNull(i) ? 0 : Q.ColumnInt(i);
  }
  // ZIN or PGB: that of the claimed trajectories, else that of the hours.
  int32_t nPgb = 0;
  if (pSrc) {
    nPgb = pSrc->nClaimedPgb >= 0 ? pSrc->nClaimedPgb : pSrc->nHoursPgb;
  } else {
    const std::string sDc = IntStr(nDcID);
    nPgb = Dm.DbGetIntFmtDef("SELECT COALESCE(MAX(P.FISPGB), -1) FROM MSG_HDR_303 M3, MSG_PROD_303_LINE L, "
                             "PRODUCTEN P WHERE M3.FDC = :P1 AND L.FMSG = M3.FMSG AND P.FID = L.FPROD",
                             {sDc}, -1);
    if (nPgb < 0)
      nPgb = Dm.DbGetIntFmtDef("SELECT COALESCE(MAX(P.FISPGB), 0) FROM UREN U, PRODUCTEN P WHERE U.FDC = :P1 AND "
                               "P.FID = U.FPROD",
                               {sDc}, 0);
  }
  const bool bIsMonth = nIsMonth != 0, bPgb = nPgb != 0;
  std::string sNaam;
  int32_t nMinutes = 0;
  {
    TSqlStatement Q(Dm.dbLocal, "SELECT FNAAM, FFORCE_MN_DECL FROM GEMEENTEN WHERE FCODE = ?1");
    Q.BindInt(1, nStad);
    if (Q.Step()) {
      sNaam = Q.IsNull(0) ? "" : Q.ColumnText(0);
      nMinutes = Q.IsNull(1) ? 0 : Q.ColumnInt(1);
    }
  }

  TDcGridRow Base;
  Base.Cells[ColDcDebiteur_TXT] = sNaam;
  Base.Cells[ColDcFinTxt_TXT] = FinToStr(nFin, -1);
  Base.Cells[ColDcIsPgb_TXT] = PgbToStr(nPgb);
  Base.Cells[ColDcPeriod_LKPVAL] = Dm.PeriodDisplayname_ofID(bIsMonth, nPerID);
  Base.nStad = nStad;
  Base.nBsn = nBsn;
  Base.bIsMonth = bIsMonth;
  Base.nPeriodID = nPerID;
  Base.nFin = nFin;
  Base.nDcID = nDcID;
  Base.bPgb = bPgb;

  if (pSrc) {
    TPrestatieList pl(nMinutes != 0);
    pl.LoadFrom(*pSrc, Lookups, false, nMinutes != 0);
    if (pl.AtLeastOnePrestatieNeedsDeclareOrCredit()) {
      TDcGridRow R = Base;
      int64_t nNew = 0;
      if (pl.IsContractMissing()) {
        R.Contract = csMissing;
      } else {
        std::string sErr;
        nNew = pl.GetNew_ct_Def(sErr, 0);
        R.Cells[ColDcNew_VAL] = FormatEuro_ct(nNew, false);
        if (!sErr.empty()) {
          R.Contract = csBad;
          if (sErr != sLastWarning) {
            sLastWarning = sErr;
            Warnings.push_back(sErr);
          }
        }
      }
      R.State = dsToDeclare;
      R.Listed = Listed;
      R.Cells[ColDcState_LKPVAL] =
          DeclareStateText(dsToDeclare, nStad, nFin, bPgb, nPerID, bIsMonth, R.Contract, nNew, 0, 0);
      m_Rows.push_back(std::move(R));
    }
  }

  TSqlStatement Q(Dm.dbLocal,
                  std::string("SELECT M3.FMSG, M.FDATUM, M3.FDC_INV_NBR, M3.FDC_INGEDIEND, M3.FDC_TOEGEKEND, "
                              "M3.FDC_BETAALD, M3.FDC_STATE, M.FUUID FROM MSG_HDR M, MSG_HDR_303 M3 WHERE M3.FDC = ? "
                              "AND M.FID = M3.FMSG AND FDC_STATE ") +
                      (nFilterTag == 0 ? "<" : "=") + " ? ORDER BY M3.FMSG DESC");
  Q.BindInt(1, nDcID);
  Q.BindInt(2, dsOld);
  while (Q.Step()) {
    TDcGridRow R = Base;
    R.nMsgID = Q.ColumnInt(0);
    R.nDateSent = Q.ColumnInt(1);
    const int64_t nIngediend = Q.ColumnInt64(3);
    const bool bAnswered = !Q.IsNull(4);
    const int64_t nToegekend = bAnswered ? Q.ColumnInt64(4) : 0;
    R.State = IntToDeclareState(Q.ColumnInt(6));
    R.Cells[ColDcIngediend_VAL] = FormatEuro_ct(nIngediend, false);
    if (bAnswered) {
      R.Cells[ColDcAfgewezen_VAL] = FormatEuro_ct(nIngediend - nToegekend, true);
      R.Cells[ColDcToegekend_VAL] = FormatEuro_ct(nToegekend, true);
    }
    R.Cells[ColDcDateSent_LKPVAL] = ZqDateToStr(R.nDateSent, dfDMY);
    R.Cells[ColDcInvNbr_TXT] = Q.IsNull(2) ? "" : Q.ColumnText(2);
    R.Cells[ColDcState_LKPVAL] =
        DeclareStateText(R.State, nStad, nFin, bPgb, nPerID, bIsMonth, csValid, 0, nIngediend, nToegekend);
    const std::string sGuid = Q.IsNull(7) ? "" : Q.ColumnText(7);
    if (R.State == dsDeclared && Undelivered.Is(R.nMsgID, sGuid)) {
      R.bUndelivered = true;
      R.bMaybeSent = std::binary_search(Undelivered.MaybeSent.begin(), Undelivered.MaybeSent.end(), R.nMsgID);
      R.Cells[ColDcState_LKPVAL] = R.bMaybeSent ? DeclareTexts::kMaybeSentState : DeclareTexts::kUndeliveredState;
    }
    m_Rows.push_back(std::move(R));
  }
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
