/*
 * Holds the rows of the link editor and writes the user's choices to MEXTRA_LINKS. LoadLinks fills
 * the grid with stored links, FillUnlinkedGrid with import lines that found no trajectory, and
 * m_bIsImportMode remembers which. Choosing, adding and marking change rows in memory only, with
 * the old client and trajectory kept beside the new ones. Ok compares the two, stores the
 * differences in one transaction and rejects overlapping periods. Cells are text; as client, -1
 * means unknown, 0 internal and 1 marked for deletion.
 */
#include "claims/MextraLinks.h"

#include <algorithm>

#include "claims/MextraImport.h"
#include "components/ZQUtils.h"
#include "components/ZqGridCore.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DataModule_Units.h"

namespace {

std::string IntStr(int64_t n) { return FormatUS("%d", n); }

// Text that is no number counts as 0, and so does an empty cell. Rows from LoadLinks have no date,
// and reading 0 there is how the product methods tell them from import lines.
int32_t Num(const std::string& s) { return StrToIntDef(s, 0); }

struct TClientNames {
  std::string sDisplay, sSort;
};

TClientNames ClientNames(TDM& Dm, int32_t nBsn) {
  TClientNames N;
  TSqlStatement q(Dm.dbLocal, "SELECT FDISPLAYNAAM, FSORTNAAM FROM CLIENTEN WHERE FBSN = :P1");
  q.BindInt(1, nBsn);
  if (q.Step()) {
    N.sDisplay = q.ColumnText(0);
    N.sSort = q.ColumnText(1);
  }
  return N;
}

// Allocation number, product code, start and end of a trajectory; False when there is none.
bool TrajectFields(TDM& Dm, int32_t nProd, std::string& sTwsNr, std::string& sCode, int32_t& nStart,
                   int32_t& nStop) {
  TSqlStatement q(Dm.dbLocal,
                  "SELECT FTWS_NR, FCODE, FTWS_INGANGSDATUM, FTWS_EINDDATUM FROM PRODUCTEN WHERE FID = :P1");
  q.BindInt(1, nProd);
  if (!q.Step()) return false;
  sTwsNr = q.IsNull(0) ? "" : q.ColumnText(0);
  sCode = q.ColumnText(1);
  nStart = q.ColumnInt(2);
  nStop = q.ColumnInt(3);
  return true;
}

// Trajectory -1 with period 0 to 0 is the open state that ProductAdd searches for through
// FindLinkRow.
void ResetTrajectory(TMextraRow& R) {
  R[ColProduct_TXT] = Mextra::kUnknown;
  R[ColProdID_VAL] = "-1";
  R[ColStart_VAL] = "0";
  R[ColStop_VAL] = "0";
}

// Built from the old client and trajectory, since these still identify the stored row after an
// edit. The angle brackets mark where a key begins and ends in the joined text that Ok searches.
std::string LinkKey(const TMextraRow& R) {
  return Format("<%s|%s|%s|%d|%d>", UpperAscii(R[ColDeelnemer_TXT]), UpperAscii(R[ColDoor_TXT]),
                UpperAscii(R[ColActie_TXT]), Num(R[ColBSN_Old_VAL]), Num(R[ColProdID_OLD_VAL]));
}

[[noreturn]] void Warn(const std::string& s) { RaiseZq(s, 100); }

// The suffixes choose how the grid sort compares; Cliënt and Datum sort by their _SORT columns.
const char* const kColNames[kMextraColCount] = {
    "ColDeelnemer_TXT", "ColDoor_TXT",       "ColActie_TXT",  "ColClient_LKPTXT", "ColProduct_TXT",
    "ColDatum_LKPVAL",  "ColClient_SORT",    "ColBSN_VAL",    "ColProdID_VAL",    "ColBSN_Old_VAL",
    "ColProdID_OLD_VAL", "ColStart_VAL",     "ColStop_VAL",   "ColDatum_SORT",    "ColMxListRef_VAL"};

}  // namespace

std::string MextraTrajectText(const std::string& sTwsNr, const std::string& sCode, int32_t nStart, int32_t nStop) {
  return Format("Toewijzing %s, Code %s, Periode %s", sTwsNr.empty() ? std::string("?") : sTwsNr,
                sCode.empty() ? std::string("?") : sCode,
                PeriodToStr(nStart, nStop, dfDMY, "Vanaf", "t/m", "Voor iedere datum", "Obekende periode"));
}

bool TMextraLinkGrid::IsChanged(const TMextraRow& Row) {
  return Num(Row[ColBSN_VAL]) != Num(Row[ColBSN_Old_VAL]) || Num(Row[ColProdID_VAL]) != Num(Row[ColProdID_OLD_VAL]);
}

size_t TMextraLinkGrid::LoadLinks(TDM& Dm) {
  m_bIsImportMode = false;
  Rows.clear();
  m_nSortTag = 0;
  // Both joins are inner, so a link without a trajectory, such as an open row or an internal mark,
  // does not appear here.
  TSqlStatement q(Dm.dbLocal,
                  "SELECT DISTINCT L.FDEELNEMER, L.FDOOR, L.FACTIE, L.FBSN, L.FPROD, L.FSTART, L.FSTOP, L.FID, "
                  "C.FDISPLAYNAAM, C.FSORTNAAM, P.FTWS_NR, P.FCODE FROM MEXTRA_LINKS L JOIN CLIENTEN C ON C.FBSN = "
                  "L.FBSN JOIN PRODUCTEN P ON P.FID = L.FPROD ORDER BY C.FSORTNAAM, L.FDOOR, L.FACTIE, L.FSTART");
  while (q.Step()) {
    TMextraRow R;
    R[ColDeelnemer_TXT] = q.ColumnText(0);
    R[ColDoor_TXT] = q.ColumnText(1);
    R[ColActie_TXT] = q.ColumnText(2);
    const int32_t nBsn = q.IsNull(3) ? -1 : q.ColumnInt(3);
    const int32_t nProd = q.IsNull(4) ? -1 : q.ColumnInt(4);
    R[ColBSN_VAL] = R[ColBSN_Old_VAL] = IntStr(nBsn);
    R[ColProdID_VAL] = R[ColProdID_OLD_VAL] = IntStr(nProd);
    R[ColStart_VAL] = IntStr(q.ColumnInt(5));
    R[ColStop_VAL] = IntStr(q.ColumnInt(6));
    // The stored FID here, but an index into the import list in FillUnlinkedGrid; Ok uses it as a
    // key only outside import mode.
    R[ColMxListRef_VAL] = IntStr(q.ColumnInt(7));
    if (IsValidBSN(nBsn)) {
      R[ColClient_LKPTXT] = q.ColumnText(8);
      R[ColClient_SORT] = q.ColumnText(9);
    } else {
      R[ColClient_LKPTXT] = nBsn == -1 ? Mextra::kUnknown : Mextra::kInternal;
      R[ColClient_SORT] = R[ColClient_LKPTXT];
    }
    R[ColProduct_TXT] =
        MextraTrajectText(q.IsNull(10) ? "" : q.ColumnText(10), q.ColumnText(11), q.ColumnInt(5), q.ColumnInt(6));
    Rows.push_back(std::move(R));
  }
  return Rows.size();
}

void TMextraLinkGrid::FillUnlinkedGrid(TDM& Dm, const TMxDataList& List) {
  m_bIsImportMode = true;
  Rows.clear();
  m_nSortTag = 0;
  for (size_t i = 0; i < List.size(); ++i) {
    const TMxData& L = List[i];
    if (L.m_nProdID > 0) continue;
    TMextraRow R;
    R[ColDeelnemer_TXT] = L.m_sDeelnemer;
    R[ColDoor_TXT] = L.m_sDoor;
    R[ColActie_TXT] = L.m_sActie;
    // Old and new start equal, so an untouched row is not saved. The old client has to match the
    // one stored with the open row, because Ok finds that row by it.
    R[ColBSN_VAL] = R[ColBSN_Old_VAL] = IntStr(L.m_nBSN);
    R[ColProdID_VAL] = R[ColProdID_OLD_VAL] = "-1";
    R[ColStart_VAL] = IntStr(L.m_nStart);
    R[ColStop_VAL] = IntStr(L.m_nStop);
    R[ColDatum_SORT] = IntStr(L.m_nDatum);
    R[ColMxListRef_VAL] = IntStr(static_cast<int64_t>(i));
    const TClientNames N = L.m_nBSN > 0 ? ClientNames(Dm, L.m_nBSN) : TClientNames{};
    R[ColClient_LKPTXT] = N.sDisplay;
    R[ColClient_SORT] = N.sSort;
    R[ColProduct_TXT] = Mextra::kUnknown;
    R[ColDatum_LKPVAL] = ZqDateToStr(L.m_nDatum, dfDMY);
    Rows.push_back(std::move(R));
  }
}

std::vector<TMextraChoice> TMextraLinkGrid::ClientChoices(TDM& Dm) const {
  std::vector<TMextraChoice> Choices = {{Mextra::kUnknown, -1}, {Mextra::kInternal, 0}};
  TSqlStatement q(Dm.dbLocal,
                  "SELECT FDISPLAYNAAM, FBSN FROM CLIENTEN WHERE FBSN <> 0 AND FAAN > 0 ORDER BY FSORTNAAM");
  while (q.Step()) Choices.emplace_back(q.ColumnText(0), q.ColumnInt(1));
  return Choices;
}

void TMextraLinkGrid::ApplyClient(TDM& Dm, size_t nRow, int32_t nBsn, const std::string& sText) {
  const std::string sSort = IsValidBSN(nBsn) ? ClientNames(Dm, nBsn).sSort : sText;
  const std::string sDeelnemer = Rows.at(nRow)[ColDeelnemer_TXT];
  for (TMextraRow& R : Rows) {
    // The client goes to the other rows of the participant too, except those already marked
    // internal.
    if (R[ColDeelnemer_TXT] != sDeelnemer || R[ColBSN_VAL] == "0") continue;
    // Taken before ColBSN_VAL is overwritten. A trajectory belongs to one client, so it is reset
    // when the client changes and kept when the same one is picked again.
    const bool bDiffered = Num(R[ColBSN_VAL]) != nBsn;
    R[ColClient_LKPTXT] = sText;
    R[ColClient_SORT] = sSort;
    R[ColBSN_VAL] = IntStr(nBsn);
    if (bDiffered) ResetTrajectory(R);
  }
}

std::vector<TMextraChoice> TMextraLinkGrid::ProductChoices(TDM& Dm, size_t nRow, std::string& sPrompt) const {
  const TMextraRow& Sel = Rows.at(nRow);
  const int32_t nDay = Num(Sel[ColDatum_SORT]);
  const int32_t nBsn = Num(Sel[ColBSN_VAL]);
  if (!IsValidBSN(nBsn)) Warn("Specificeer eerst welke Cliënt bij deze Deelnemer hoort");
  std::string sSql =
      "SELECT FTWS_NR, FCODE, FTWS_INGANGSDATUM, FTWS_EINDDATUM, FID, COALESCE(FTWS_NR, '') || '|' || FCODE || "
      "'|' || FTWS_INGANGSDATUM || '|' || FTWS_EINDDATUM AS FKEY FROM PRODUCTEN WHERE FBSN = :P1 AND FTWS_NR > 0 "
      "AND FCODE <> ''";
  // A row with a date is an import line and gets only trajectories valid on that day; a stored
  // link has no day and gets them for all periods. :P2 exists in the first case only and is bound
  // under the same test.
  if (nDay != 0) {
    sPrompt = Format("Selecteer traject voor deze Deelnemer/Behandelaar/Categorie. Alleen trajecten geldig op %s "
                     "worden getoond.",
                     ZqDateToStr(nDay, dfDMY));
    sSql += " AND FTWS_INGANGSDATUM <= :P2 AND FTWS_EINDDATUM >= :P2";
  } else {
    sPrompt = "Selecteer traject voor deze Deelnemer/Behandelaar/Categorie voor een nog ongekoppelde periode";
  }
  // The key is text, so allocation number 1000 sorts before 999; within one number the code and
  // then the period decide.
  sSql += " ORDER BY FKEY";
  std::vector<TMextraChoice> Choices = {{Mextra::kUnknown, -1}, {Mextra::kInternal, 0}};
  TSqlStatement q(Dm.dbLocal, sSql);
  q.BindInt(1, nBsn);
  if (nDay != 0) q.BindInt(2, nDay);
  while (q.Step())
    Choices.emplace_back(MextraTrajectText(q.IsNull(0) ? "" : q.ColumnText(0), q.ColumnText(1), q.ColumnInt(2),
                                           q.ColumnInt(3)),
                         q.ColumnInt(4));
  return Choices;
}

void TMextraLinkGrid::ApplyProduct(TDM& Dm, size_t nRow, int32_t nProd, const std::string& sText) {
  TMextraRow& Sel = Rows.at(nRow);
  const int32_t nDay = Num(Sel[ColDatum_SORT]);
  std::string sTwsNr, sCode;
  int32_t nStart = 0, nStop = 0;
  if (!TrajectFields(Dm, nProd, sTwsNr, sCode, nStart, nStop)) nStart = nStop = 0;
  if (nDay != 0) {
    if (nDay < nStart || nDay > nStop)
      Warn("De toewijzingsperiode van het geselecteerde traject voldoet niet voor de datum van de geselecteerde "
           "regel");
    const TMextraRow Key = Sel;
    // One choice fills the rows of this combination and client whose own day fits. With a
    // trajectory over days 100 to 200, rows on days 120 and 180 take it and a row on day 230 is
    // left as it was.
    for (TMextraRow& R : Rows) {
      if (R[ColDeelnemer_TXT] != Key[ColDeelnemer_TXT] || R[ColDoor_TXT] != Key[ColDoor_TXT] ||
          R[ColActie_TXT] != Key[ColActie_TXT] || R[ColBSN_VAL] != Key[ColBSN_VAL])
        continue;
      const int32_t nRowDay = Num(R[ColDatum_SORT]);
      if (nRowDay < nStart || nRowDay > nStop) continue;
      R[ColProduct_TXT] = sText;
      R[ColProdID_VAL] = IntStr(nProd);
      R[ColStart_VAL] = IntStr(nStart);
      R[ColStop_VAL] = IntStr(nStop);
    }
    return;
  }
  // Without this return, picking the same trajectory again would meet the row's own period in the
  // search below and be refused as an overlap.
  if (nProd == Num(Sel[ColProdID_VAL])) return;
  if (FindLinkRow(Sel[ColDeelnemer_TXT], Sel[ColDoor_TXT], Sel[ColActie_TXT], nStart, nStop) >= 0)
    Warn("Het geselecteerde traject overlapt met een ander traject voor dezelfde Deelnemer/Behandelaar/Categorie. "
         "Dit is niet toegestaan!");
  Sel[ColProduct_TXT] = sText;
  Sel[ColProdID_VAL] = IntStr(nProd);
  Sel[ColStart_VAL] = IntStr(nStart);
  Sel[ColStop_VAL] = IntStr(nStop);
}

size_t TMextraLinkGrid::ProductAdd(size_t& nRow) {
  const TMextraRow Sel = Rows.at(nRow);
  if (!IsValidBSN(Num(Sel[ColBSN_VAL]))) Warn("Specificeer eerst welke Cliënt bij deze Deelnemer hoort");
  const int nOpen = FindLinkRow(Sel[ColDeelnemer_TXT], Sel[ColDoor_TXT], Sel[ColActie_TXT], 0, 0);
  if (nOpen >= 0) {
    // Moved before Warn raises, so the caller learns which row is the open one.
    nRow = static_cast<size_t>(nOpen);
    Warn("Er bestaat al een ongedefinieerde regel voor deze Deelnemer/Behandelaar/Categorie. Gebruik deze eerst om "
         "toe te wijzen aan een nieuw traject.");
  }
  TMextraRow R = Sel;
  ResetTrajectory(R);
  // The -1 values mark a row that is not stored yet. Ok sees it as changed through its client, but
  // inserts it only once it has a trajectory or is internal.
  R[ColBSN_Old_VAL] = "-1";
  R[ColProdID_OLD_VAL] = "-1";
  R[ColMxListRef_VAL] = "-1";
  Rows.insert(Rows.begin() + static_cast<std::ptrdiff_t>(nRow) + 1, std::move(R));
  return nRow + 1;
}

namespace {
void MarkCombination(std::vector<TMextraRow>& Rows, size_t nRow, const char* sMarker, const char* sBsn) {
  const TMextraRow Key = Rows.at(nRow);
  for (TMextraRow& R : Rows) {
    if (R[ColDeelnemer_TXT] != Key[ColDeelnemer_TXT] || R[ColDoor_TXT] != Key[ColDoor_TXT] ||
        R[ColActie_TXT] != Key[ColActie_TXT])
      continue;
    R[ColClient_LKPTXT] = R[ColProduct_TXT] = R[ColClient_SORT] = sMarker;
    R[ColProdID_VAL] = "-1";
    R[ColBSN_VAL] = sBsn;
    R[ColStart_VAL] = R[ColStop_VAL] = "0";
  }
}
}  // namespace

void TMextraLinkGrid::Ignore(size_t nRow) { MarkCombination(Rows, nRow, Mextra::kInternal, "0"); }

// Nothing is deleted yet: client 1 is the mark by which Ok, outside import mode, deletes the
// stored row and drops it from the grid.
void TMextraLinkGrid::MarkDelete(size_t nRow) { MarkCombination(Rows, nRow, Mextra::kDelete, "1"); }

int TMextraLinkGrid::SortByCol(int nCol, int nSelected) {
  // The shared sorter works on a grid, so the rows are copied in and back out. Cells go by index,
  // so kColNames has to follow the order of the column constants.
  TZqGridData Grd("Grd");
  for (const char* sName : kColNames) Grd.AddColumn(sName);
  Grd.SetRowCount(static_cast<int>(Rows.size()));
  for (size_t r = 0; r < Rows.size(); ++r)
    for (int c = 0; c < kMextraColCount; ++c) Grd.SetCell(c, static_cast<int>(r), Rows[r][c]);
  // The tag carries the sort state from one call to the next; both fill methods reset it to 0.
  Grd.SetTag(m_nSortTag);
  Grd.SetSelected(nSelected);
  StringGridSortByCol(&Grd, nCol);
  m_nSortTag = Grd.Tag();
  for (size_t r = 0; r < Rows.size(); ++r)
    for (int c = 0; c < kMextraColCount; ++c) Rows[r][c] = Grd.Cell(c, static_cast<int>(r));
  return Grd.Selected();
}

int TMextraLinkGrid::FindLinkRow(const std::string& sDeelnemer, const std::string& sDoor, const std::string& sActie,
                                 int32_t nFrom, int32_t nTo) const {
  for (size_t i = 0; i < Rows.size(); ++i) {
    const TMextraRow& R = Rows[i];
    if (!IsSameText(R[ColDeelnemer_TXT], sDeelnemer) || !IsSameText(R[ColDoor_TXT], sDoor) ||
        !IsSameText(R[ColActie_TXT], sActie))
      continue;
    // Both ends count as inside. A row over days 100 to 200 overlaps 200 to 300, since 200 >= 200
    // and 300 >= 100, but not 201 to 300.
    if (Num(R[ColStop_VAL]) >= nFrom && nTo >= Num(R[ColStart_VAL])) return static_cast<int>(i);
  }
  return -1;
}

void TMextraLinkGrid::Ok(TDM& Dm) {
  // All of it or nothing: an overlap found afterwards takes the writes back.
  TSqlTransaction Tr = Dm.StartNestedTransaction("mextra_links");
  std::string sKeys;
  std::vector<size_t> Removed;
  std::vector<std::pair<size_t, int32_t>> NewIDs;  // a new row's FID, kept only once committed
  // Backwards, so Removed holds the highest index first and the erasing at the end does not shift
  // the ones still to go. In import mode the lowest of several equal rows in the grid is therefore
  // the one written.
  for (size_t i = Rows.size(); i-- > 0;) {
    TMextraRow& R = Rows[i];
    if (!IsChanged(R)) continue;
    const std::string sKey = LinkKey(R);
    // Several import lines can stand for one stored link. The first update takes away the old
    // values by which the link is found, so the others are skipped.
    if (m_bIsImportMode && sKeys.find(sKey) != std::string::npos) continue;
    const int32_t nBsn = Num(R[ColBSN_VAL]), nProd = Num(R[ColProdID_VAL]);
    const int32_t nOldBsn = Num(R[ColBSN_Old_VAL]), nOldProd = Num(R[ColProdID_OLD_VAL]);
    const int32_t nStart = Num(R[ColStart_VAL]), nStop = Num(R[ColStop_VAL]);
    const int32_t nID = Num(R[ColMxListRef_VAL]);
    // Values in order of appearance; a negative choice is written as NULL.
    TSqlParams P;
    // Adds the value and returns its placeholder, or returns the word NULL and adds nothing:
    // client -1 followed by trajectory 7 gives NULL and then :P1.
    auto V = [&P](int64_t n, bool bNullWhenNegative = true) -> std::string {
      if (bNullWhenNegative && n < 0) return "NULL";
      P.push_back(IntStr(n));
      return ":P" + std::to_string(P.size());
    };
    auto T = [&P](const std::string& s) {
      P.push_back(s);
      return ":P" + std::to_string(P.size());
    };
    // Appended piece by piece: the parameters are numbered in the order they are added.
    std::string sSql;
    if (m_bIsImportMode) {
      sSql = "UPDATE MEXTRA_LINKS SET FBSN = " + V(nBsn);
      sSql += ", FPROD = " + V(nProd);
      sSql += ", FSTART = " + V(nStart, false);
      sSql += ", FSTOP = " + V(nStop, false);
      // In SQL a comparison with NULL is not true, so an old value of -1 needs IS NULL here
      // instead of the text V would return.
      sSql += nOldBsn < 0 ? std::string(" WHERE FBSN IS NULL") : " WHERE FBSN = " + V(nOldBsn);
      sSql += nOldProd < 0 ? std::string(" AND FPROD IS NULL") : " AND FPROD = " + V(nOldProd);
      sSql += " AND UPPER(FDEELNEMER) = UPPER(" + T(R[ColDeelnemer_TXT]);
      sSql += ") AND UPPER(FDOOR) = UPPER(" + T(R[ColDoor_TXT]);
      sSql += ") AND UPPER(FACTIE) = UPPER(" + T(R[ColActie_TXT]) + ")";
      Dm.DbExecSQL(sSql, P);
      sKeys += sKey;
    } else if (nBsn == 1) {
      // A row added in the grid and not stored has reference -1, so it only leaves the grid.
      if (nID > 0) Dm.DbExecSQL("DELETE FROM MEXTRA_LINKS WHERE FID = :P1", {IntStr(nID)});
      Removed.push_back(i);
    } else if (nID == -1) {
      if (nBsn == 0 || (IsValidBSN(nBsn) && nProd != -1)) {
        sSql = "INSERT INTO MEXTRA_LINKS (FDEELNEMER, FDOOR, FACTIE, FBSN, FPROD, FSTART, FSTOP) VALUES (";
        sSql += T(UpperAscii(R[ColDeelnemer_TXT]));
        sSql += ", " + T(UpperAscii(R[ColDoor_TXT]));
        sSql += ", " + T(UpperAscii(R[ColActie_TXT]));
        sSql += ", " + V(nBsn);
        sSql += ", " + V(nProd);
        sSql += ", " + V(nStart, false);
        sSql += ", " + V(nStop, false) + ")";
        Dm.DbExecSQL(sSql, P);
        NewIDs.emplace_back(i, Dm.DbGetIntDef("SELECT MAX(FID) FROM MEXTRA_LINKS", 0));
      }
    } else if (nBsn == 0 || IsValidBSN(nBsn)) {
      // A stored link given another client, trajectory or the internal marker.
      sSql = "UPDATE MEXTRA_LINKS SET FBSN = " + V(nBsn);
      sSql += ", FPROD = " + V(nProd);
      sSql += ", FSTART = " + V(nStart, false);
      sSql += ", FSTOP = " + V(nStop, false);
      sSql += " WHERE FID = " + V(nID, false);
      Dm.DbExecSQL(sSql, P);
    }
  }

  // Rows without a trajectory (open rows, internal markers) hold no period to overlap.
  TSqlStatement q(Dm.dbLocal,
                  "SELECT FDEELNEMER || '|' || FDOOR || '|' || FACTIE AS FKEY, FDEELNEMER, FDOOR, FACTIE, FSTART, "
                  "FSTOP FROM MEXTRA_LINKS WHERE FPROD IS NOT NULL ORDER BY UPPER(FKEY), FSTART");
  // The whole table is checked, including links this grid did not touch. Sorted by key and start,
  // a conflict shows between neighbours: earlier pairs have passed, so the previous stop is the
  // latest so far.
  std::string sPrevKey;
  int32_t nPrevStop = -1;
  bool bFirst = true;
  while (q.Step()) {
    const std::string sKey = q.ColumnText(0);
    const int32_t nStart = q.ColumnInt(4);
    // A shared day is an overlap: after a stop on day 200 a start on day 200 is refused and one on
    // day 201 is accepted. Raising here leaves before the commit.
    if (!bFirst && IsSameText(sKey, sPrevKey) && nPrevStop >= nStart)
      Warn(Format("De combinatie '%s, %s, %s' is gekoppeld aan 2 overlappende trajecten rond datum %s.\r\rU moet "
                  "eerst één van deze overlappende trajecten veranderen of verwijder om met [OK] te kunnen "
                  "afsluiten.",
                  q.ColumnText(1), q.ColumnText(2), q.ColumnText(3), ZqDateToStr(nStart, dfDMY)));
    bFirst = false;
    sPrevKey = sKey;
    nPrevStop = q.ColumnInt(5);
  }
  Tr.Commit();
  // Only now: a rolled-back OK keeps the rows as the user left them.
  for (const auto& [i, nID] : NewIDs) Rows[i][ColMxListRef_VAL] = IntStr(nID);
  // Comes after the new keys are set, since those use indexes from before the erasing.
  for (size_t i : Removed) Rows.erase(Rows.begin() + static_cast<std::ptrdiff_t>(i));
  // The current values become the old ones, so the next Ok does not write the same changes again.
  for (TMextraRow& R : Rows) {
    R[ColBSN_Old_VAL] = R[ColBSN_VAL];
    R[ColProdID_OLD_VAL] = R[ColProdID_VAL];
  }
}
