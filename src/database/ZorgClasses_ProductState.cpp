// The derived state of a trajectory and the links between trajectories and tariffs.
#include <cmath>
#include <vector>

#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/ZorgClasses_Product.h"

namespace {

// PGB and WLZ trajectories without allocation dates run from the decision's start.
void UseDecisionStartWhenNoAllocation(bool bIsPgb, int32_t nFin, int32_t nBeschikIngangsdatum,
                                      int32_t& nTwsIngangsdatum, int32_t& nTwsEinddatum) {
  // Both dates must be 0; a single filled date keeps the pair as it is. The callers pass their own
  // by-value parameters, so the stored record does not change.
  if ((bIsPgb || nFin == 2) && nTwsIngangsdatum == 0 && nTwsEinddatum == 0) {
    nTwsIngangsdatum = nBeschikIngangsdatum;
    // The open end keeps the psEnded test in CalcProductState from ever being met for these
    // records.
    nTwsEinddatum = PRODUCT_OPEN_END;
  }
}

std::string DateText(int32_t nDate) { return ZqDateToStr(nDate, dfDMY); }

}  // namespace

// The first matching test decides, so the order is part of the result. A trajectory past its end
// date that has no tariff is psNoContract, not psEnded, and one that is switched off is psOff
// whatever its dates say.
TProductState CalcProductState(bool bAan, bool bIsPgb, int32_t nFin, int32_t nTwsNr, int32_t nBeschikIngangsdatum,
                               int32_t nTwsIngangsdatum, int32_t nTwsEinddatum, int32_t nLastStart,
                               int32_t nLastStop, int32_t nContractCnt) {
  const int32_t nToday = static_cast<int32_t>(ZqToday());
  UseDecisionStartWhenNoAllocation(bIsPgb, nFin, nBeschikIngangsdatum, nTwsIngangsdatum, nTwsEinddatum);
  if (!bAan) return psOff;
  if (nTwsNr <= 0) return psRequested;
  if (nTwsIngangsdatum > nToday) return psAssignFuture;
  if (nContractCnt <= 0) return psNoContract;
  // The end date itself still counts: with end 45000 the state can be psEnded from day 45001 on.
  if (nTwsEinddatum < nToday) return psEnded;
  // A period that begins after today is treated like no period at all: care has yet to start.
  if (nLastStart <= 0 || nLastStart > nToday) return psAssignNow;
  // Stop 0 means no stop date, and the stop day still counts as busy. With today at 45000, stop
  // 45000 gives psBusy and stop 44999 gives psPauzed.
  if (nLastStop == 0 || nLastStop >= nToday) return psBusy;
  // Care stopped before today while the allocation still runs.
  return psPauzed;
}

std::string ProductStateText(TProductState State, bool bIsPgb, int32_t nFin, int32_t nBeschikIngangsdatum,
                             int32_t nTwsIngangsdatum, int32_t nTwsEinddatum, int32_t nLastStart, int32_t nLastStop) {
  // Repeats the substitution of CalcProductState, so the text shows the date on which the state
  // was judged. Without it a decision start of 44000 would be lost and the date shown would be 0.
  UseDecisionStartWhenNoAllocation(bIsPgb, nFin, nBeschikIngangsdatum, nTwsIngangsdatum, nTwsEinddatum);
  switch (State) {
    case psOff: return "Gearchiveerd";
    case psRequested: return "Wachten op toewijzing";
    case psAssignFuture: return Format("Toegewezen vanaf %s", DateText(nTwsIngangsdatum));
    case psNoContract: return "Geen tarief beschikbaar";
    case psAssignNow: return Format("Toegewezen per %s", DateText(nTwsIngangsdatum));
    case psBusy: return Format("Bezig sinds %s", DateText(nLastStart));
    case psPauzed: return Format("Gepauzeerd sinds %s", DateText(nLastStop));
    case psEnded: return Format("Beëindigd sinds %s", DateText(nTwsEinddatum));
    default: return "???";
  }
}

// Runs no query: the period dates and the tariff count are the cached ones, so they have to be
// filled by ReadFromDB or AssignFromRow first. After a change in the links, GetLinkedContractCnt
// refreshes the count.
TProductState TProduct::State() const {
  return CalcProductState(nAan != 0, nIsPgb != 0, nFin, nTwsNr, nBeschikIngangsdatum, nTwsIngangsdatum,
                          nTwsEinddatum, m_nLastStartdatum_ReadOnly, m_nLastStopdatum_ReadOnly,
                          m_nLastKnownLinkedContractCnt);
}

std::string TProduct::StateText() const {
  return ProductStateText(State(), nIsPgb != 0, nFin, nBeschikIngangsdatum, nTwsIngangsdatum, nTwsEinddatum,
                          m_nLastStartdatum_ReadOnly, m_nLastStopdatum_ReadOnly);
}

bool TProduct::IsToegewezenOfNietNodig() const {
  if (!IsToewijzingNodig()) return true;
  // A record without a key cannot have messages linked to it, so the query is skipped.
  if (IsNew()) return false;
  int32_t nMin = 0, nMax = 0;
  // Only the lowest and highest message type matter. Just a 315 gives 315 and 315, so the answer
  // is false; a 301 besides it makes the minimum 301 and the answer true. With no messages the
  // defaults of 0 also give true.
  DM->DbGet2IntDef(FormatUS("SELECT MIN(MH.FMSG_TYPE) AS MINTYPE, MAX(MH.FMSG_TYPE) AS MAXTYPE FROM MSG_HDR MH, "
                            "MSG_PROD MP WHERE MP.FPROD = %d AND MP.FMSG = MH.FID AND MH.FMSG_TYPE >= 301 AND "
                            "MH.FMSG_TYPE <= 315",
                            m_nID),
                   nMin, nMax, assAllowNullFields, 0, 0);
  // A 315 request went out and no 301 allocation came in.
  return !(nMin > 301 && nMax == 315);
}

// If an allocation is needed its own start is answered, even when that is still 0. The decision's
// start stands in only for records that need none.
int32_t TProduct::BesteIngangsDatum() const {
  return IsToewijzingNodig() || nTwsIngangsdatum > 0 ? nTwsIngangsdatum : nBeschikIngangsdatum;
}

// The counterpart of BesteIngangsDatum: an end of 0 becomes open only where no allocation is
// needed.
int32_t TProduct::BesteEindDatum() const {
  return IsToewijzingNodig() || nTwsEinddatum > 0 ? nTwsEinddatum : PRODUCT_OPEN_END;
}

bool TProduct::GetLinkedContractDetailsAndID(TDateTime dtStartPeriod, TDateTime dtEndPeriod, int32_t& nContractID,
                                             int32_t& nTarief_ct, int32_t& nEenheid) const {
  // The whole part of a TDateTime is the day and the fraction the time, so 44200.75 becomes 44200
  // and compares with the stored day numbers.
  const int32_t nStart = static_cast<int32_t>(std::trunc(dtStartPeriod));
  const int32_t nEnd = static_cast<int32_t>(std::trunc(dtEndPeriod));
  // The link must cover the whole period, not just touch it: for days 100 to 130 a link from 90 to
  // 120 does not count. If several cover it, the one with the latest start is used.
  return DM->DbGet3IntDef(FormatUS("SELECT C.FID, C.FPRIJS, C.FEENHEID FROM PROD_CONTRACT PC, CONTRACTEN C WHERE "
                                   "PC.FPROD = %d AND C.FID = PC.FCONTRACT AND PC.FSTART <= %d AND PC.FSTOP >= %d "
                                   "ORDER BY PC.FSTART DESC",
                                   m_nID, nStart, nEnd),
                          nContractID, nTarief_ct, nEenheid, assAllowNullFields, 0, 0, 0);
}

bool TProduct::GetLinkedContractDetails(TDateTime dtStartPeriod, TDateTime dtEndPeriod, int32_t& nTarief_ct,
                                        int32_t& nEenheid) const {
  int32_t nContractID = 0;
  return GetLinkedContractDetailsAndID(dtStartPeriod, dtEndPeriod, nContractID, nTarief_ct, nEenheid);
}

std::string EenheidSqlFilter(int32_t nEenheid) {
  // Units 1 and 4 are interchangeable, in this direction and in ContractEenheidSqlFilter.
  if (nEenheid == 1 || nEenheid == 4) return FormatUS("(FEENHEID = %d OR FEENHEID = %d)", 4, 1);
  if (nEenheid == 83) return FormatUS("FEENHEID = %d", 81);
  return FormatUS("FEENHEID = %d", nEenheid);
}

std::string ContractEenheidSqlFilter(int32_t nEenheid) {
  // FEENHEID is the column of PRODUCTEN here, but that of CONTRACTEN in EenheidSqlFilter. The two
  // filters cannot be swapped: trajectory unit 83 looks for tariff unit 81, and tariff unit 81
  // looks for trajectory unit 83.
  switch (nEenheid) {
    case 1:
    case 4: return FormatUS("(FEENHEID = %d OR FEENHEID = %d)", 4, 1);
    case 14: return FormatUS("(FEENHEID = %d OR FEENHEID = %d)", 14, 16);
    case 21: return FormatUS("(FEENHEID = %d)", 82);
    case 81: return FormatUS("FEENHEID = %d", 83);
    default: return FormatUS("FEENHEID = %d", nEenheid);
  }
}

bool FindContractsForProduct(int32_t nStad, int32_t nFin, int32_t nStartDatum, int32_t nEindDatum,
                             int32_t nCategorie, int32_t nEenheid, const std::string& sCode,
                             std::string& sContractIDs, std::string& sMsg) {
  sContractIDs.clear();
  sMsg.clear();
  // Answers false with an empty sMsg, unlike the refusals below, which each tell the user what is
  // lacking.
  if (nStad == 0 || nCategorie == 0 || nEenheid == 0 || sCode.empty()) return false;
  if (nFin < 0) {
    sMsg = "Vul eerst alle zorgtrajectdetails in...";
    return false;
  }
  if (nStartDatum == 0) {
    sMsg = "Vul eerst nog de ingangsdatum van de toewijzing in...";
    return false;
  }
  // Tariff and trajectory need only overlap, both ends included: a trajectory from 100 to 200
  // matches a tariff from 200 to 300. The numbers are formatted into the text, but the code is
  // free text and is bound.
  TSqlStatement Q(DM->dbLocal,
                  FormatUS("SELECT FID FROM CONTRACTEN WHERE FCATEGORIE = %d AND FCODE = :P1 AND FFIN = %d AND "
                           "FSTAD = %d AND FBEGINDATUM <= %d AND FEINDDATUM >= %d AND %s ORDER BY FBEGINDATUM",
                           nCategorie, nFin, nStad, nEindDatum, nStartDatum, EenheidSqlFilter(nEenheid)));
  Q.BindText(1, sCode);
  std::string sIDs;
  while (Q.Step()) {
    if (!sIDs.empty()) sIDs += ", ";
    sIDs += std::to_string(Q.ColumnInt(0));
  }
  // Stops before an empty list could become "()"; sContractIDs stays empty whenever the answer is
  // false.
  if (sIDs.empty()) {
    sMsg = "Geen tarief gevonden. Maak eventueel een nieuw tarief aan voor dit type zorgtraject bij deze gemeente.";
    return false;
  }
  sContractIDs = "(" + sIDs + ")";
  return true;
}

int32_t AutoLinkProductsToContract(int32_t nContractID, int32_t nStad, int32_t nFin, int32_t nCategorie,
                                   int32_t nEenheid, int32_t nBeginDatum, int32_t nEindDatum,
                                   const std::string& sCode, bool bEindBinnenTarief) {
  // The strict form wants the trajectory to end within the tariff or to have an open end; the
  // loose form wants only its start to lie within it. For a tariff from 100 to 200, a trajectory
  // from 150 to 250 passes only the loose form.
  const std::string sEnd =
      bEindBinnenTarief ? FormatUS("(FTWS_EINDDATUM <= %d OR FTWS_EINDDATUM = %d)", nEindDatum, PRODUCT_OPEN_END)
                        : FormatUS("FTWS_INGANGSDATUM <= %d", nEindDatum);
  struct TRow {
    int32_t nID, nStart;
  };
  std::vector<TRow> Rows;
  {
    // Any trajectory that already has a link is left out, so repeated calls add no second one.
    TSqlStatement Q(DM->dbLocal,
                    FormatUS("SELECT DISTINCT FID, FTWS_INGANGSDATUM, FTWS_EINDDATUM FROM PRODUCTEN WHERE FID NOT IN "
                             "(SELECT DISTINCT FPROD FROM PROD_CONTRACT) AND  FSTAD = %d AND FFIN = %d AND "
                             "FCATEGORIE = %d AND %s AND FTWS_INGANGSDATUM >= %d AND %s AND FCODE = :P1",
                             nStad, nFin, nCategorie, ContractEenheidSqlFilter(nEenheid), nBeginDatum, sEnd));
    Q.BindText(1, sCode);
    while (Q.Step()) Rows.push_back({Q.ColumnInt(0), Q.ColumnInt(1)});
  }
  // The rows are read before inserting, so the insert cannot change what the query walks.
  int32_t nCount = 0;
  for (const TRow& R : Rows) {
    // The link begins on the trajectory's own start date, which the query has kept at or after the
    // tariff's begin. FSTOP is not named, so it gets the column's default.
    DM->DbExecSQL(FormatUS("INSERT INTO PROD_CONTRACT (FPROD, FCONTRACT, FSTART) VALUES (%d, %d, %d)", R.nID,
                           nContractID, R.nStart));
    ++nCount;
  }
  return nCount;
}

int32_t AutoLinkAllContracts() {
  struct TContract {
    int32_t nID, nStad, nFin, nCat, nEenheid, nBegin, nEind;
    std::string sCode;
  };
  std::vector<TContract> List;
  {
    // The highest FID comes first and so has first claim on a trajectory that fits several
    // tariffs. The list is read completely before any linking starts.
    TSqlStatement Q(DM->dbLocal, "SELECT * FROM CONTRACTEN ORDER BY FID DESC");
    auto I = [&](const char* s) { return Q.ColumnInt(Q.ColumnIndex(s)); };
    while (Q.Step())
      List.push_back({I("FID"), I("FSTAD"), I("FFIN"), I("FCATEGORIE"), I("FEENHEID"), I("FBEGINDATUM"),
                      I("FEINDDATUM"), Q.ColumnText(Q.ColumnIndex("FCODE"))});
  }
  int32_t nCount = 0;
  // The strict pass runs over all tariffs before the loose one begins. With the loops swapped, a
  // loose match on one tariff could take a trajectory that fits entirely within another.
  for (bool bEindBinnenTarief : {true, false})
    for (const TContract& C : List)
      nCount += AutoLinkProductsToContract(C.nID, C.nStad, C.nFin, C.nCat, C.nEenheid, C.nBegin, C.nEind, C.sCode,
                                           bEindBinnenTarief);
  return nCount;
}
