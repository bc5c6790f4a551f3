#include "claims/TimeRegWeek.h"

#include <algorithm>
#include <cmath>

#include "components/ZQUtils.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DataModule_Units.h"
#include "database/ZorgClasses.h"
#include "database/ZorgClasses_Product.h"
#include "platform/crypto/ZqHash.h"

namespace {

constexpr int kFirstYear = 2015;
constexpr int kLastYear = 2060;

}  // namespace

// ---- Weeks -------------------------------------------------------------------

TIsoWeek IsoWeekOf(int32_t nDate) {
  // The ISO week belongs to the year of its Thursday.
  const int32_t nThursday = nDate - DayOfTheWeek(nDate) + 4;
  int y, m, d;
  DecodeDate(nThursday, y, m, d);
  return {y, (nThursday - EncodeDate(y, 1, 1)) / 7 + 1};
}

int32_t UrMondayOfDate(int32_t nDate) {
  const TIsoWeek W = IsoWeekOf(nDate);
  if (W.nYear < kFirstYear) RaiseZq(Format("Data voor %d zijn niet toegestaan.", kFirstYear));
  if (W.nYear > kLastYear) RaiseZq(Format("Data na %d zijn niet toegestaan.", kLastYear));
  return nDate - DayOfTheWeek(nDate) + 1;
}

std::string UrWeekLabel(int32_t nMonday) {
  const TIsoWeek W = IsoWeekOf(nMonday);
  int y1, m1, d1, y2, m2, d2;
  DecodeDate(nMonday, y1, m1, d1);
  DecodeDate(nMonday + 6, y2, m2, d2);
  return Format("%d W.%.2d   %d %s - %d %s", W.nYear, W.nWeek, d1, MonthNameNL(m1), d2, MonthNameNL(m2));
}

std::string UrDayHeader(int32_t nMonday, int nDay) {
  int y, m, d;
  DecodeDate(nMonday + nDay, y, m, d);
  return Format("%s %d", DayShortNameNL(nDay + 1), d);
}

TUrWeeksAgo UrWeeksAgo(int32_t nMonday, int32_t nToday) {
  const int32_t nThisMonday = nToday - DayOfTheWeek(nToday) + 1;
  const int32_t n = (nThisMonday - nMonday) / 7;
  TUrWeeksAgo R;
  R.bFuture = n < 0;
  if (n == -1) R.sText = "Volgende week";
  else if (n == 0) R.sText = "Deze week";
  else if (n == 1) R.sText = "Vorige week";
  else if (n > 1) R.sText = Format("%d weken geleden", n);
  else R.sText = Format("Over %d weken", -n);
  return R;
}

// ---- Rows --------------------------------------------------------------------

TUrTotals UrRowTotals(const TUrRow& R) {
  TUrTotals T;
  T.rPlan = R.rIndication;
  T.bPerWeek = R.bPerWeek;
  if (T.bPerWeek) {
    for (double r : R.Days) T.rDone += r;
  } else {
    T.rDone = R.rAllDays;
  }
  return T;
}

std::string UrDayText(const TUrRow& R, double rValue) {
  return FormatVolumeForEenheid(R.nEenheid, R.nFreq, R.nVolume, R.bEuroAsPct, false, rValue, "");
}

std::array<std::string, 3> UrTotalTexts(const TUrRow& R, const std::string& sZeroText) {
  const TUrTotals T = UrRowTotals(R);
  return {FormatVolumeForEenheid(R.nEenheid, R.nFreq, R.nVolume, false, true, T.rPlan, sZeroText),
          FormatVolumeForEenheid(R.nEenheid, R.nFreq, R.nVolume, R.bEuroAsPct, true, T.rDone, sZeroText),
          FormatVolumeForEenheid(R.nEenheid, R.nFreq, R.nVolume, R.bEuroAsPct, true, T.Todo(), sZeroText)};
}

std::array<std::string, 3> UrPanelTotalTexts(const TUrRow& R) {
  std::array<std::string, 3> S = UrTotalTexts(R, "niets");
  const bool bPerWeek = UrRowTotals(R).bPerWeek;
  S[0] += bPerWeek ? " per week" : " over hele periode";
  S[1] += bPerWeek ? " deze week" : " tijdens hele periode";
  S[2] += bPerWeek ? " deze week" : " tijdens hele periode";
  return S;
}

std::vector<std::string> UrRowCells(const TUrRow& R) {
  std::vector<std::string> C(UR_COL_COUNT);
  const TProductState State =
      CalcProductState(true, R.bIsPgb, R.nFin, R.nTwsNr, R.nBesStart, R.nTwsStart, R.nTwsEnd, R.nLastStart,
                       R.nLastStop, R.nContracts);
  C[ColUrState] = std::to_string(static_cast<int>(State));
  C[ColUrClient] = R.sClient;
  C[ColUrCatOrCode] = FormatCategorieAndCode(R.nFin, R.nCat, R.sCode, false, false);
  for (int d = 0; d < 7; ++d) C[static_cast<size_t>(ColUrMa + d)] = UrDayText(R, R.Days[static_cast<size_t>(d)]);
  C[ColUrEenheidNaam] = EenheidToStr(R.nEenheid, false, false);
  const std::array<std::string, 3> T = UrTotalTexts(R, "");
  C[ColUrPlan] = T[0];
  C[ColUrDone] = T[1];
  C[ColUrTodo] = T[2];
  C[ColUrProdID] = std::to_string(R.nProdID);
  C[ColUrBSN] = BsnToStr(R.nBsn);
  C[ColUrStad] = std::to_string(R.nStad);
  C[ColUrFin] = std::to_string(R.nFin);
  C[ColUrIsPgb] = R.bIsPgb ? "1" : "0";
  C[ColUrEenheidID] = std::to_string(R.nEenheid);
  C[ColUrFreqID] = std::to_string(R.nFreq);
  C[ColUrClientSort] = R.sSortName;
  return C;
}

std::array<std::string, ColUrTodo - ColUrMa + 1> UrWeekCells(const TUrRow& R) {
  std::array<std::string, ColUrTodo - ColUrMa + 1> C;
  for (size_t d = 0; d < 7; ++d) C[d] = UrDayText(R, R.Days[d]);
  C[ColUrEenheidNaam - ColUrMa] = EenheidToStr(R.nEenheid, false, false);
  const std::array<std::string, 3> T = UrTotalTexts(R, "");
  for (size_t i = 0; i < 3; ++i) C[static_cast<size_t>(ColUrPlan - ColUrMa) + i] = T[i];
  return C;
}

namespace {

std::string Trimmed(const std::string& s) {
  const size_t nB = s.find_first_not_of(" \t\r\n");
  if (nB == std::string::npos) return {};
  return s.substr(nB, s.find_last_not_of(" \t\r\n") - nB + 1);
}

// Only digits and at most one separator (".", ",", ";" or ":") after an optional "-": what
// the hours reading understands. Anything else is a typing slip, never a 0.
bool IsHoursText(const std::string& s) {
  size_t i = !s.empty() && s[0] == '-' ? 1 : 0;
  int nSeps = 0, nDigits = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') ++nDigits;
    else if (c == '.' || c == ',' || c == ';' || c == ':') ++nSeps;
    else return false;
  }
  return nDigits > 0 && nSeps <= 1;
}

}  // namespace

TUrReading ReadUrDayText(const TUrRow& R, const std::string& sText) {
  TUrReading Rd;
  const std::string s = Trimmed(sText);
  if (R.nEenheid == 4) {
    Rd.bValid = (s.empty() || IsHoursText(s)) && TryStrToHours(s, Rd.rValue);
    // No care is given for more hours than a day has on one trajectory.
    if (Rd.bValid && Rd.rValue > 24) Rd.bValid = false, Rd.bOverDay = true;
    if (!Rd.bValid) Rd.rValue = 0;
    return Rd;
  }
  // The tolerant number reading gives 0 for a text without digits.
  if (!s.empty() && s.find_first_of("0123456789") == std::string::npos) {
    Rd.bValid = false;
    return Rd;
  }
  Rd.rValue = StrToVolumeForEenheid(sText, R.nEenheid, R.nFreq, R.nVolume, R.bEuroAsPct, false);
  return Rd;
}

// ---- The week ----------------------------------------------------------------

namespace {

// Only numbers from the program's own filters go into the text.
std::string ProdFilterSql(const TUrFilter& F) {
  std::string s = "P.FAAN > 0";
  if (F.nStad > 0) s += FormatUS(" AND P.FSTAD = %d", F.nStad);
  if (F.nCat > 0) s += FormatUS(" AND P.FCATEGORIE = %d", F.nCat);
  return s;
}

// The steps of a load: the list first, then the week's days and the total-period sums.
constexpr int kStepsTotal = 100, kStepListed = 20;
// Rows read between two steps of a long read, whatever the estimate of its length says.
constexpr int kRowsPerStep = 1024;

}  // namespace

void TUrWeekModel::Step(int nDone) const {
  if (OnProgress) OnProgress(nDone, kStepsTotal);
}

void TUrWeekModel::Load(const TUrFilter& Filter, int32_t nMonday) {
  m_Filter = Filter;
  m_nMonday = nMonday;
  Rows.clear();
  m_RowOfProd.clear();
  Step(0);
  // The latest active period and the tariff count are looked up per row, and the rows are
  // sorted here rather than by an ORDER BY: grouped subqueries and the engine's sort would
  // do all the work before the first row, with no step meanwhile.
  const std::string sSql =
      "SELECT P.FID, P.FORG_ID, P.FBSN, P.FEENHEID, P.FFREQUENTIE, P.FVOLUME, P.FSTAD, P.FFIN, C.FDISPLAYNAAM, "
      "C.FSORTNAAM, P.FCATEGORIE, P.FCODE, P.FISPGB, P.FTWS_NR, P.FBES_INGANGSDATUM, P.FTWS_INGANGSDATUM, "
      "P.FTWS_EINDDATUM, P.FEDIT_EURO_AS_PCT, P.FDC_PERIODE, P.FBES_NR, "
      "COALESCE((SELECT G.FNAAM FROM GEMEENTEN G WHERE G.FCODE = P.FSTAD), ''), AP.FSTART, AP.FSTOP, "
      "(SELECT COUNT(*) FROM PROD_CONTRACT PC WHERE PC.FPROD = P.FID), C.FSORTNAAM IS NULL "
      "FROM PRODUCTEN P JOIN CLIENTEN C ON C.FBSN = P.FBSN "
      "JOIN ACTIVE_PROD_PERIODS AP ON AP.FPROD = P.FORG_ID "
      "AND AP.FSTART = (SELECT MAX(A.FSTART) FROM ACTIVE_PROD_PERIODS A WHERE A.FPROD = P.FORG_ID) "
      "AND AP.FSTOP = (SELECT MAX(A.FSTOP) FROM ACTIVE_PROD_PERIODS A WHERE A.FPROD = P.FORG_ID AND A.FSTART = "
      "AP.FSTART) WHERE " +
      ProdFilterSql(Filter);
  std::vector<bool> NullSortName;
  int nShownListed = 0;
  {
    TSqlStatement Q(m_Dm.dbLocal, sSql);
    // The bar moves against the trajectories the filter takes: no more rows can come, and a first
    // load has no earlier one to go by.
    const int64_t nBound = m_Dm.DbGetIntDef("SELECT COUNT(*) FROM PRODUCTEN P WHERE " + ProdFilterSql(Filter), 0);
    int nShown = 0;
    while (Q.Step()) {
      TUrRow R;
      R.nProdID = Q.ColumnInt(0);
      R.nOrgID = Q.ColumnInt(1);
      R.nBsn = Q.ColumnInt(2);
      R.nEenheid = Q.ColumnInt(3);
      R.nFreq = Q.ColumnInt(4);
      R.nVolume = Q.ColumnInt(5);
      R.nStad = Q.ColumnInt(6);
      R.nFin = Q.ColumnInt(7);
      R.sClient = Q.ColumnText(8);
      R.sSortName = Q.ColumnText(9);
      R.nCat = Q.ColumnInt(10);
      R.sCode = Q.ColumnText(11);
      R.bIsPgb = Q.ColumnInt(12) > 0;
      R.nTwsNr = Q.ColumnInt(13);
      R.nBesStart = Q.ColumnInt(14);
      R.nTwsStart = Q.ColumnInt(15);
      R.nTwsEnd = Q.ColumnInt(16);
      R.bEuroAsPct = Q.ColumnInt(17) != 0;
      R.bMonthPeriod = Q.ColumnInt(18) != 0;
      R.nBesNr = Q.ColumnInt(19);
      R.sDebtorName = Q.ColumnText(20);
      R.nLastStart = Q.ColumnInt(21);
      R.nLastStop = Q.ColumnInt(22);
      R.nContracts = Q.ColumnInt(23);
      NullSortName.push_back(Q.ColumnInt(24) != 0);
      R.rIndication = TDM::CalcIndicatie(R.nVolume, R.nFreq, R.bPerWeek);
      Rows.push_back(std::move(R));
      if (Rows.size() % kRowsPerStep == 0) {
        if (nBound > 0)
          nShown = std::max(nShown, static_cast<int>(int64_t{kStepListed - 1} *
                                                     std::min<int64_t>(static_cast<int64_t>(Rows.size()), nBound) /
                                                     nBound));
        Step(nShown);
      }
    }
    nShownListed = nShown;
  }
  // By client (a missing sort name first, as the engine sorts), category and trajectory.
  std::vector<size_t> Order(Rows.size());
  for (size_t i = 0; i < Order.size(); ++i) Order[i] = i;
  // Sorting a large list takes a while of its own: the window keeps painting.
  int64_t nCompares = 0;
  std::sort(Order.begin(), Order.end(), [&](size_t a, size_t b) {
    if (++nCompares % (int64_t{64} * kRowsPerStep) == 0) Step(nShownListed);
    const TUrRow &A = Rows[a], &B = Rows[b];
    if (NullSortName[a] != NullSortName[b]) return static_cast<bool>(NullSortName[a]);
    if (const int n = A.sSortName.compare(B.sSortName); n != 0) return n < 0;
    if (A.nCat != B.nCat) return A.nCat < B.nCat;
    return A.nProdID < B.nProdID;
  });
  std::vector<TUrRow> Sorted;
  Sorted.reserve(Rows.size());
  for (const size_t i : Order) {
    m_RowOfProd.emplace(Rows[i].nProdID, static_cast<int>(Sorted.size()));
    Sorted.push_back(std::move(Rows[i]));
  }
  Rows = std::move(Sorted);
  Step(kStepListed);
  if (m_nMonday > 0) LoadValues(ProdFilterSql(m_Filter), -1, true, kStepListed);
  Step(kStepsTotal);
}

void TUrWeekModel::SetMonday(int32_t nMonday) {
  const bool bSums = m_nMonday <= 0;
  m_nMonday = nMonday;
  // The total-period sums do not depend on the week: Load, RefreshRow and the edits keep them.
  Step(0);
  LoadValues(ProdFilterSql(m_Filter), -1, bSums, 0);
  Step(kStepsTotal);
}

void TUrWeekModel::RefreshRow(int nRow) {
  if (nRow < 0 || nRow >= static_cast<int>(Rows.size()) || m_nMonday <= 0) return;
  TUrRow& R = Rows[static_cast<size_t>(nRow)];
  R.bEuroAsPct = m_Dm.DbGetIntDef(FormatUS("SELECT FEDIT_EURO_AS_PCT FROM PRODUCTEN WHERE FID = %d", R.nProdID),
                                  R.bEuroAsPct ? 1 : 0) != 0;
  m_Dm.DbCalcIndicatie(R.nProdID, R.rIndication, R.bPerWeek);
  LoadValues(FormatUS("P.FID = %d", Rows[static_cast<size_t>(nRow)].nProdID), nRow, true, -1);
}

int TUrWeekModel::RowOfProd(int32_t nProdID) const {
  const auto It = m_RowOfProd.find(nProdID);
  return It == m_RowOfProd.end() ? -1 : It->second;
}

// nFromStep: where the steps of this read begin; -1 shows none.
void TUrWeekModel::LoadValues(const std::string& sProdFilter, int nOnlyRow, bool bPeriodSums, int nFromStep) {
  const bool bSteps = nFromStep >= 0;
  // The week takes three quarters of the steps left when total-period sums follow.
  int nSumRows = 0;
  if (bPeriodSums)
    for (const TUrRow& R : Rows) nSumRows += R.nFreq == 6 ? 1 : 0;
  const int nWeekEnd = nSumRows > 0 ? nFromStep + (kStepsTotal - nFromStep) * 3 / 4 : kStepsTotal;
  for (size_t i = 0; i < Rows.size(); ++i) {
    if (nOnlyRow >= 0 && static_cast<int>(i) != nOnlyRow) continue;
    Rows[i].Days.fill(0);
    if (bPeriodSums) Rows[i].rAllDays = 0;
  }
  {
    // All rows: the week's hours by date, each checked against its trajectory, so the
    // cost follows the week's hours and not the number of rows. One row: a seek into
    // its own hours.
    const std::string sFrom = nOnlyRow >= 0 ? "PRODUCTEN P CROSS JOIN UREN U ON U.FPROD = P.FID AND "
                                            : "UREN U CROSS JOIN PRODUCTEN P ON P.FID = U.FPROD AND ";
    TSqlStatement Q(m_Dm.dbLocal, "SELECT U.FPROD, U.FDATUM, U.FRVOL FROM " + sFrom +
                                      FormatUS("U.FDATUM BETWEEN %d AND %d WHERE ", m_nMonday, m_nMonday + 6) +
                                      sProdFilter);
    // A step every tenth of as many hours as the last week read with hours had; before any was
    // read, a step when a later day begins (the date index gives the hours day by day).
    int nRead = 0, nShown = nFromStep;
    const int nEvery = std::max(1, m_nWeekHours / 10);
    auto ShowPart = [&](int64_t nPart, int64_t nOf) {
      const int nAt = nFromStep + static_cast<int>((nWeekEnd - nFromStep) * nPart / nOf);
      if (nAt <= nShown) return;
      nShown = nAt;
      Step(nAt);
    };
    while (Q.Step()) {
      const int n = RowOfProd(Q.ColumnInt(0));
      const int d = Q.ColumnInt(1) - m_nMonday;
      if (n >= 0 && d >= 0 && d < 7) Rows[static_cast<size_t>(n)].Days[static_cast<size_t>(d)] = Q.ColumnDouble(2);
      ++nRead;
      if (!bSteps) continue;
      if (m_nWeekHours > 0) {
        if (nRead % nEvery == 0) ShowPart(std::min(nRead, m_nWeekHours * 9 / 10), m_nWeekHours);
      } else if (d > 0 && d < 7) {
        ShowPart(d, 7);
      }
      // A day can hold many hours: a step every so many rows, whether the bar moves or not.
      if (nRead % kRowsPerStep == 0) Step(nShown);
    }
    // A week without hours says nothing of the next one.
    if (nOnlyRow < 0 && nRead > 0) m_nWeekHours = nRead;
    if (bSteps) Step(nWeekEnd);
  }
  // Without a row that shows them the sums are not read: the query would go through every
  // trajectory of the list to find none.
  if (!bPeriodSums || nSumRows == 0) return;
  {
    TSqlStatement Q(m_Dm.dbLocal, "SELECT U.FPROD, SUM(U.FRVOL) FROM PRODUCTEN P CROSS JOIN UREN U ON U.FPROD = P.FID "
                                  "WHERE P.FFREQUENTIE = 6 AND " +
                                      sProdFilter + " GROUP BY U.FPROD");
    int nSummed = 0;
    const int nEvery = std::max(1, nSumRows / 10);
    while (Q.Step()) {
      const int n = RowOfProd(Q.ColumnInt(0));
      if (n >= 0) Rows[static_cast<size_t>(n)].rAllDays = Q.IsNull(1) ? 0 : Q.ColumnDouble(1);
      if (bSteps && ++nSummed % nEvery == 0 && nSummed < nSumRows)
        Step(nWeekEnd + (kStepsTotal - nWeekEnd) * nSummed / nSumRows);
    }
  }
}

// ---- Editing a day -----------------------------------------------------------

namespace {

// The hours rule as the week grid applies it: the write right through the
// window's own warning, which tells the user itself.
class TUrEditHoursHost : public IHoursHost {
 public:
  explicit TUrEditHoursHost(IUrEditHost& Host) : m_Host(Host) {}
  bool IsActionAllowed(const std::string& sPhrase, TRights, std::string& sMsg) override {
    sMsg.clear();
    return !m_Host.ShowWarningWhenNotAllowed(sPhrase);
  }
  IZqQuestions& Questions() override { return m_Host.Questions(); }

 private:
  IUrEditHost& m_Host;
};

}  // namespace

TUrEditResult UrEditDay(TDM& Dm, IUrEditHost& Host, TUrWeekModel& Week, int nRow, int nDay,
                        const std::string& sTyped) {
  TUrRow& R = Week.Rows.at(static_cast<size_t>(nRow));
  const int32_t nDate = Week.Monday() + nDay;
  TUrEditResult Res;
  // How a euro value is typed may have changed on the trajectory screen since the load.
  R.bEuroAsPct = Dm.DbGetIntDef(FormatUS("SELECT FEDIT_EURO_AS_PCT FROM PRODUCTEN WHERE FID = %d", R.nProdID),
                                R.bEuroAsPct ? 1 : 0) != 0;
  const TUrReading Typed = ReadUrDayText(R, sTyped);
  if (!Typed.bValid) {
    // A typo must not remove the stored value.
    const double rStored =
        Dm.DbGetFloatDef(FormatUS("SELECT FRVOL FROM UREN WHERE FPROD = %d AND FDATUM = %d", R.nProdID, nDate), 0);
    Res.Res = chgNotAllowed;
    Res.bInvalidTime = true;
    Res.sWarning = Typed.bOverDay ? UR_DAY_OVER_24_WARNING : R.nEenheid == 4 ? TIME_INPUT_WARNING : UR_NUMBER_INPUT_WARNING;
    Res.sCellText = UrDayText(R, rStored);
    return Res;
  }
  // The stored value is always the one the cell shows.
  Res.sCellText = UrDayText(R, Typed.rValue);
  const double rNew = ReadUrDayText(R, Res.sCellText).rValue;

  TUrEditHoursHost HoursHost(Host);
  double rOld = 0;
  std::string sError;
  Res.Res = SetUrenChk(Dm, HoursHost, nDate, R.nProdID, R.nStad, R.nBsn, R.nFin, R.nEenheid, rNew, R.bIsPgb, rOld,
                       sError);
  if (Res.Res == chgNotAllowed) {
    Res.sCellText = UrDayText(R, rOld);
    Res.sWarning = sError;
    return Res;
  }
  if (Res.Res == chgAllowed) {
    R.Days.at(static_cast<size_t>(nDay)) = rNew;
    R.rAllDays += rNew - rOld;
  }
  return Res;
}

// ---- Claim remarks -----------------------------------------------------------

std::string UrRemarksDigest(const std::string& sText) { return ZqMd5Hex(sText); }

std::string LoadUrRemarks(TDM& Dm, int32_t nProdID, int32_t nPeriodID) {
  return Dm.DbGetStrDef(
      FormatUS("SELECT FREMARKS FROM PROD_PERIOD_REMARKS WHERE FPROD = %d AND FPERIOD_ID = %d", nProdID, nPeriodID),
      "");
}

bool SaveUrRemarksIfChanged(TDM& Dm, int32_t nProdID, int32_t nPeriodID, const std::string& sText,
                            std::string& sDigest) {
  const std::string sNew = UrRemarksDigest(sText);
  if (sNew == sDigest) return false;
  const bool bExists =
      Dm.DbGetIntDef(FormatUS("SELECT COUNT(*) FROM PROD_PERIOD_REMARKS WHERE FPROD = %d AND FPERIOD_ID = %d", nProdID,
                              nPeriodID),
                     0) > 0;
  if (bExists)
    Dm.DbExecSQL(FormatUS("UPDATE PROD_PERIOD_REMARKS SET FREMARKS = :P1 WHERE FPROD = %d AND FPERIOD_ID = %d",
                          nProdID, nPeriodID),
                 {sText});
  else
    Dm.DbExecSQL(FormatUS("INSERT INTO PROD_PERIOD_REMARKS (FREMARKS, FPROD, FPERIOD_ID) VALUES (:P1, %d, %d)",
                          nProdID, nPeriodID),
                 {sText});
  sDigest = sNew;
  return true;
}
