/*
 * Holds the tariffs of one trajectory in a grid whose cells are the working state between loading
 * and saving. Loading puts the stored links in first and adds the fitting tariffs that are not
 * linked yet. Each use date lives twice, as text for the user and as a day number in a hidden
 * column; the checks and the save read only the numbers, so code that changes a date has to keep
 * both in step. The save does not repeat the period checks, so these must run before it. It then
 * writes the differences in one transaction and counts the claimed periods that the change opened
 * again.
 */
#include "care/TariffsLinks.h"

#include <algorithm>
#include <map>

#include "components/VecozoLists.h"
#include "components/ZQUtils.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/ZorgClasses.h"
#include "database/ZorgClasses_Prestatie.h"
#include "database/ZorgClasses_Product.h"

namespace {

// A use date as the grid shows it: empty for none and for the open end.
std::string UseDateText(int32_t nDay) {
  // Both cases print as empty, so the text alone cannot tell an unlinked tariff from an open end;
  // the day number in the hidden column keeps them apart.
  return nDay == 0 || nDay == TARIFF_OPEN_END ? std::string() : ZqDateToStr(nDay, dfDMY);
}

// A cell that holds no number reads as 0, which the callers take as no date.
int32_t CellInt(const TZqGridData& Grd, int nCol, int nRow) { return StrToIntExDef(Grd.Cell(nCol, nRow), 0); }

}  // namespace

const std::vector<TTariffsColumnDef>& PdContractColumns() {
  // The order must follow TPdContractCol, because cells are addressed by those numbers and not by
  // the column names.
  static const std::vector<TTariffsColumnDef> Cols = {
      {"ColPdContractValidBeginDetails_LKPVAL", "Beschikbare tarieven", 1},
      {"ColPdUseStart_LKPVAL", "Gebruik vanaf", 0},
      {"ColPdUseStop_LKPVAL", "Gebruik tot", 0},
      {"ColPdContractID", "", 0},
      {"ColPdContractValidBeginDetails_SORT", "", 0},
      {"ColPdValidEnd", "", 0},
      {"ColPdUseStart_SORT", "", 0},
      {"ColPdUseStop_SORT", "", 0},
  };
  return Cols;
}

TPdContractsQuery PdContractsQueryOfProduct(const TProduct& P) {
  TPdContractsQuery Q;
  Q.nGemeente = P.nGemeente;
  Q.nFin = P.nFin;
  Q.nRefDate = P.IsToewijzingNodig() ? P.nTwsIngangsdatum : P.nBeschikIngangsdatum;
  // Without a required allocation the search runs to the open end, even if an allocation end is
  // stored; nTwsEinddatum below still passes that end on.
  Q.nEndDate = P.IsToewijzingNodig() && P.nTwsEinddatum > 0 ? P.nTwsEinddatum : TARIFF_OPEN_END;
  Q.nCategorie = P.nProduct_Categorie;
  Q.nEenheid = P.nOmvangEenheid;
  Q.sCode = P.sProduct_Code;
  Q.nTwsIngangsdatum = P.nTwsIngangsdatum;
  Q.nTwsEinddatum = P.nTwsEinddatum > 0 ? P.nTwsEinddatum : TARIFF_OPEN_END;
  return Q;
}

std::string PdContractDescription(int32_t nBegin, int32_t nEinde, int32_t nPrijs_ct, int32_t nEenheid) {
  return Format("tarief geldig van %s t/m %s: %s %s", ZqDateToStr(nBegin, dfDMY),
                ZqDateToStr(nEinde, dfDMY, "", "", TARIFF_OPEN_END_TEXT), FormatEuro_ct(nPrijs_ct, false),
                VecozoIntToTextDef(vlWJ756_Eh_Full, nEenheid, true, ""));
}

// Scans from the top and stops at the first match. On a miss nRow becomes -1, so it must not be
// used as a row without looking at the answer.
bool FindPdContractRow(const TZqGridData& Grd, int32_t nContractID, int& nRow) {
  for (int r = 0; r < Grd.RowCount(); ++r)
    if (CellInt(Grd, ColPdContractID, r) == nContractID) {
      nRow = r;
      return true;
    }
  nRow = -1;
  return false;
}

void AddPdContractRow(TZqGridData& Grd, int32_t nContractID, int32_t nPrijs_ct, int32_t nEenheid, int32_t nBegin,
                      int32_t nEinde, int32_t nUseFrom, int32_t nUseTo) {
  int nExisting = -1;
  // The first row of a tariff wins. As stored links are loaded before fitting tariffs, a linked
  // tariff that also fits keeps its use dates instead of getting a second, empty row.
  if (FindPdContractRow(Grd, nContractID, nExisting)) return;
  const int r = Grd.RowCount();
  Grd.SetRowCount(r + 1);
  Grd.SetCell(ColPdContractValidBeginDetails_LKPVAL, r, PdContractDescription(nBegin, nEinde, nPrijs_ct, nEenheid));
  Grd.SetCell(ColPdUseStart_LKPVAL, r, UseDateText(nUseFrom));
  Grd.SetCell(ColPdUseStop_LKPVAL, r, UseDateText(nUseTo));
  Grd.SetCell(ColPdContractID, r, std::to_string(nContractID));
  Grd.SetCell(ColPdContractValidBeginDetails_SORT, r, std::to_string(nBegin));
  Grd.SetCell(ColPdValidEnd, r, std::to_string(nEinde));
  Grd.SetCell(ColPdUseStart_SORT, r, std::to_string(nUseFrom));
  Grd.SetCell(ColPdUseStop_SORT, r, std::to_string(nUseTo));
}

std::string LoadPdContractsGridFromDB(TDM& Dm, TZqGridData& Grd, int32_t nProdID, const TPdContractsQuery& Query) {
  // Rows are only ever appended below, and known tariff ids are skipped, so old rows would
  // otherwise survive a reload with their old values.
  Grd.SetRowCount(0);
  if (nProdID > 0) {
    TSqlStatement Q(Dm.dbLocal, FormatUS("SELECT C.FID, C.FBEGINDATUM, C.FEINDDATUM, C.FEENHEID, C.FPRIJS, PC.FSTART, "
                                         "PC.FSTOP FROM PROD_CONTRACT PC, CONTRACTEN C WHERE PC.FPROD = %d AND "
                                         "PC.FCONTRACT = C.FID ORDER BY PC.FSTART",
                                         nProdID));
    while (Q.Step())
      AddPdContractRow(Grd, Q.ColumnInt(0), Q.ColumnInt(4), Q.ColumnInt(3), Q.ColumnInt(1), Q.ColumnInt(2),
                       Q.ColumnInt(5), Q.ColumnInt(6));
  }
  std::string sIDs, sTip;
  if (FindContractsForProduct(Query.nGemeente, Query.nFin, Query.nRefDate, Query.nEndDate, Query.nCategorie,
                              Query.nEenheid, Query.sCode, sIDs, sTip)) {
    // The id list is made of numbers read from the database.
    TSqlStatement Q(Dm.dbLocal, "SELECT * FROM CONTRACTEN WHERE FID in " + sIDs + " ORDER BY FBEGINDATUM");
    // Columns are looked up by name because SELECT * promises no fixed order.
    auto I = [&Q](const char* s) { return Q.ColumnInt(Q.ColumnIndex(s)); };
    while (Q.Step())
      AddPdContractRow(Grd, I("FID"), I("FPRIJS"), I("FEENHEID"), I("FBEGINDATUM"), I("FEINDDATUM"), 0, 0);
  }
  // The tip is returned even when no fitting tariff was found.
  return sTip;
}

void PdContractsEditingDone(TZqGridData& Grd, int nCol, int nRow) {
  if (nRow < 0 || nRow >= Grd.RowCount()) return;
  if (nCol == ColPdUseStart_LKPVAL || nCol == ColPdUseStop_LKPVAL)
    Grd.SetCell(nCol, nRow, ZqReformatDateStr(Grd.Cell(nCol, nRow), dfDMY, idsUnchanged));
  // An empty text becomes day 0. A stored open end therefore turns from 2147483647 into 0 after an
  // edit of the row, and GetPdContractRowPeriod makes it an open end again.
  const auto DayOf = [&](int c) {
    return std::to_string(ZqStrToDateDef(Grd.Cell(c, nRow), dfDMY, ZQ_TWO_DIGIT_YEAR_PIVOT, 0));
  };
  Grd.SetCell(ColPdUseStart_SORT, nRow, DayOf(ColPdUseStart_LKPVAL));
  Grd.SetCell(ColPdUseStop_SORT, nRow, DayOf(ColPdUseStop_LKPVAL));
}

void GetPdContractRowPeriod(const TZqGridData& Grd, int nRow, int32_t& nUseFrom, int32_t& nUseTo) {
  nUseFrom = CellInt(Grd, ColPdUseStart_SORT, nRow);
  nUseTo = CellInt(Grd, ColPdUseStop_SORT, nRow);
  // From 45000 with to 0 becomes 45000 to 2147483647. With both 0 the row stays 0 to 0, which
  // means the tariff is not linked.
  if (nUseFrom > 0 && nUseTo == 0) nUseTo = TARIFF_OPEN_END;
}

void CheckPdContractPeriods(const TZqGridData& Grd) {
  const int n = Grd.RowCount();
  std::vector<int32_t> F(static_cast<size_t>(n)), T(static_cast<size_t>(n));
  for (int r = 0; r < n; ++r) {
    int32_t f = 0, t = 0;
    GetPdContractRowPeriod(Grd, r, f, t);
    F[static_cast<size_t>(r)] = f;
    T[static_cast<size_t>(r)] = t;
    if (f < 0 || t < 0) throw EZqError("Een tarief-periode datum ligt véél te ver terug in de tijd!");
    // Unlinked rows have no period to check; their zeros would otherwise fail the comparison with
    // the first valid day.
    if (f == 0 && t == 0) continue;
    // An empty end after a filled start is already the open end here, so this catches only an end
    // that was really given.
    if (t < f) throw EZqError("Een tarief-periode met 'Gebruik tot' vóór 'Gebruik vanaf' datum is niet toegestaan!");
    if (f == 0 && t > 0 && t != TARIFF_OPEN_END)
      throw EZqError("Een tarief-periode met 'Gebruik tot' datum zonder 'Gebruik vanaf' is niet toegestaan!");
    if (f < CellInt(Grd, ColPdContractValidBeginDetails_SORT, r))
      throw EZqError("Een tarief mag niet gebruikt worden vóór de geldigheidsperiode!");
    // The open end is exempt: a link without an end may run past the tariff's last valid day.
    if (t != TARIFF_OPEN_END && t > CellInt(Grd, ColPdValidEnd, r))
      throw EZqError(
          "Een tarief mag niet gebruikt worden na de geldigheidsperiode (voor sommige outputgerichte zorgtrajecten "
          "mag dit wel, maar dan alleen met open einde door 'Gebruikt tot' leeg te laten)!");
  }
  // Compares each pair of linked rows once, with both end days included. Periods 100 to 200 and
  // 200 to 300 clash on day 200, while 100 to 200 and 201 to 300 pass. Rows without a start are
  // left out.
  for (size_t i = 0; i < F.size(); ++i)
    for (size_t j = i + 1; j < F.size(); ++j)
      if (F[i] > 0 && F[j] > 0 && T[j] >= F[i] && T[i] >= F[j])
        throw EZqError("De periodes waarin de tarieven gebruikt worden mogen niet overlappen!");
}

namespace {

// The claim rows of the open claims view with claimed lines of the trajectory, and whether each
// needs a claim or a credit.
std::map<int32_t, bool> ClaimedRowsNeedingAClaim(TDM& Dm, int32_t nProdID) {
  std::vector<int32_t> DcIDs;
  {
    // The inner select limits the result to claim rows that have a message header with a state
    // below dsOld.
    TSqlStatement Q(Dm.dbLocal, "SELECT DISTINCT H3.FDC FROM MSG_PROD_303_LINE L, MSG_HDR_303 H3 WHERE L.FPROD = ?1 "
                                "AND H3.FMSG = L.FMSG AND H3.FDC IN (SELECT FDC FROM MSG_HDR_303 WHERE FDC_STATE < ?2)");
    Q.BindInt(1, nProdID);
    Q.BindInt(2, dsOld);
    while (Q.Step()) DcIDs.push_back(Q.ColumnInt(0));
  }
  std::map<int32_t, bool> Needs;
  TPrestatieLookups Lookups(Dm);
  const std::vector<TPrestatieSource> Sources = ReadPrestatieSources(Dm, DcIDs, Lookups);
  for (const TPrestatieSource& Src : Sources) {
    TPrestatieList pl(false);
    pl.LoadFrom(Src, Lookups, false, false);
    Needs[Src.nDcID] = pl.AtLeastOnePrestatieNeedsDeclareOrCredit();
  }
  return Needs;
}

}  // namespace

std::string ReopenedClaimRowsText(int32_t nReopened) {
  // One period gives "staat", "periode" and "moet die"; three give "staan", "periodes" and "moeten
  // die".
  if (nReopened <= 0) return "";
  return FormatUS("Met de gewijzigde tarieven %s %d al gedeclareerde %s van dit zorgtraject weer open: in het scherm "
                  "\"Declareren en factureren\" %s gecorrigeerd worden naar het tarief dat nu geldt.",
                  nReopened == 1 ? "staat" : "staan", nReopened, nReopened == 1 ? "periode" : "periodes",
                  nReopened == 1 ? "moet die" : "moeten die");
}

int32_t SavePdContractsToDB(TDM& Dm, const TZqGridData& Grd, int32_t nProdID) {
  TSqlTransaction Tr = Dm.StartNestedTransaction("PdContracts");
  // Must be taken before the first write, as it is the state that the count at the end compares
  // with.
  const std::map<int32_t, bool> Before = ClaimedRowsNeedingAClaim(Dm, nProdID);
  for (int r = 0; r < Grd.RowCount(); ++r) {
    int32_t f = 0, t = 0;
    GetPdContractRowPeriod(Grd, r, f, t);
    const int32_t nContract = CellInt(Grd, ColPdContractID, r);
    if (f > 0) {
      int32_t nStart = 0, nStop = 0;
      // A link that is stored with the same dates is not written again; only a missing or changed
      // one is.
      if (!Dm.DbGet2IntDef(FormatUS("SELECT FSTART, FSTOP FROM PROD_CONTRACT WHERE FPROD = %d AND FCONTRACT = %d",
                                    nProdID, nContract),
                           nStart, nStop, assCompleteOnly, 0, 0))
        Dm.DbExecSQL(FormatUS("INSERT INTO PROD_CONTRACT (FPROD, FCONTRACT, FSTART, FSTOP) VALUES (%d, %d, %d, %d)",
                              nProdID, nContract, f, t));
      else if (nStart != f || nStop != t)
        Dm.DbExecSQL(FormatUS("UPDATE PROD_CONTRACT SET FSTART = %d, FSTOP = %d WHERE FPROD = %d AND FCONTRACT = %d",
                              f, t, nProdID, nContract));
    } else if (f == 0) {
      // Also runs for fitting tariffs that were never linked, where it finds nothing to delete.
      Dm.DbExecSQL(FormatUS("DELETE FROM PROD_CONTRACT WHERE FPROD = %d AND FCONTRACT = %d", nProdID, nContract));
    }
  }
  int32_t nReopened = 0;
  // Evaluated after the writes but before the commit, so it sees the new links. Only a change from
  // no need to need counts: with row 7 going from false to true and row 8 true both times, the
  // answer is 1. A row absent from the first map is not counted.
  for (const auto& [nDc, bNeeds] : ClaimedRowsNeedingAClaim(Dm, nProdID))
    if (bNeeds && Before.contains(nDc) && !Before.at(nDc)) ++nReopened;
  Tr.Commit();
  return nReopened;
}

bool PdContractsTakeNewTariff(TZqGridData& Grd, int32_t nContractID, int& nRow, int& nCol) {
  nCol = ColPdUseStart_LKPVAL;
  if (!FindPdContractRow(Grd, nContractID, nRow)) return false;
  // With other rows present the user still has to choose the periods, so the new tariff is only
  // selected, with the cursor on its start date.
  if (Grd.RowCount() == 1) {
    PdContractsLinkRowFrom(Grd, nRow, 0);  // from the tariff's first valid day
    nCol = ColPdUseStop_LKPVAL;
  }
  Grd.SetSelected(nRow);
  return true;
}

int PdContractsUnlinkedFittingRow(const TZqGridData& Grd, int32_t nStart) {
  int nFit = -1;
  for (int r = 0; r < Grd.RowCount(); ++r) {
    // A single linked row ends the search, whatever was found before it.
    if (CellInt(Grd, ColPdUseStart_SORT, r) > 0) return -1;
    const int32_t nBegin = CellInt(Grd, ColPdContractValidBeginDetails_SORT, r);
    const int32_t nEnd = CellInt(Grd, ColPdValidEnd, r);
    // The first row is taken as a fallback and replaced by a row valid on nStart. With rows valid
    // 100 to 199 and 200 to 299, start 250 gives row 1 and start 0 gives row 0. If several are
    // valid that day, the last one is answered.
    if (nFit < 0 || (nStart > 0 && nBegin <= nStart && nStart <= nEnd)) nFit = r;
  }
  return nFit;
}

int32_t PdContractsLinkFrom(const TZqGridData& Grd, int nRow, int32_t nStart) {
  // Start 150 for a tariff valid from 200 gives 200; start 250 stays 250.
  return std::max(nStart, CellInt(Grd, ColPdContractValidBeginDetails_SORT, nRow));
}

void PdContractsLinkRowFrom(TZqGridData& Grd, int nRow, int32_t nStart) {
  // Text and day number are both set here because this path does not go through
  // PdContractsEditingDone.
  const int32_t nFrom = PdContractsLinkFrom(Grd, nRow, nStart);
  Grd.SetCell(ColPdUseStart_LKPVAL, nRow, UseDateText(nFrom));
  Grd.SetCell(ColPdUseStart_SORT, nRow, std::to_string(nFrom));
  Grd.SetCell(ColPdUseStop_LKPVAL, nRow, "");
  Grd.SetCell(ColPdUseStop_SORT, nRow, std::to_string(TARIFF_OPEN_END));
}
