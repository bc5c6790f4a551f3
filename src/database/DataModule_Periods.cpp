// Claim periods: the period of a day, its days and name, the debtor's claim form
// and the part of a period an active care stretch covers.
#include <algorithm>

#include "components/ZQUtils.h"
#include "database/DataModule.h"

namespace {

// Four-week period 78 may still be stored as ending on 3 January 2021; it closes the year 2020.
constexpr int32_t kOldEndOf2020 = 44199;
// 31 December 2020 as a day number. The readers below return it in place of a stored 44199, so
// period 78 stops the day before period 79 begins.
constexpr int32_t kEndOf2020 = 44196;
constexpr int32_t kFirstDayOf2021 = 44197;

[[noreturn]] void RaiseBadPeriodID(int32_t nID) {
  RaiseZq(Format("Ongeldige PeriodeID: %d ligt buiten toelaatbare bereik!", nID));
}

// ISO 8601 week of a day: weeks start on Monday, week 1 holds the year's first Thursday.
void IsoWeekOf(int32_t nDate, int& nIsoYear, int& nWeek) {
  // The Thursday of a week lies in the ISO year that owns the week. For 31 December 2020, itself a
  // Thursday, 365 days have passed since 1 January: 365 / 7 + 1 gives week 53 of 2020.
  const int32_t nThursday = nDate - DayOfTheWeek(nDate) + 4;
  int nYear, nMonth, nDay;
  DecodeDate(nThursday, nYear, nMonth, nDay);
  nIsoYear = nYear;
  nWeek = (nThursday - EncodeDate(nYear, 1, 1)) / 7 + 1;
}

}  // namespace

// The open end date stands for today. IDs are seeded from 1, so 0 can mark a day that no period
// holds, which raises an error.
int32_t TDM::PeriodID_ofDate(bool bIsMonthPeriod, int32_t nDate) {
  if (nDate == ZQ_OPEN_END_DATE) nDate = ZqToday();
  const int32_t nID = DbGetIntDef(FormatUS("SELECT FID FROM PERIODS WHERE FISMONTH = %d AND FFIRSTDATE <= %d AND "
                                           "FLASTDATE >= %d",
                                           BoolToInt(bIsMonthPeriod), nDate, nDate),
                                  0);
  if (nID == 0)
    RaiseZq(Format("Ongeldige dag: %s ligt buiten toelaatbare bereik!", ZqDateToStr(nDate, dfDMY, "0", "<0")));
  return nID;
}

int32_t TDM::PeriodFirstDate_ofID(bool bIsMonthPeriod, int32_t nID) {
  const int32_t nDate = DbGetIntDef(
      FormatUS("SELECT FFIRSTDATE FROM PERIODS WHERE FISMONTH = %d AND FID = %d", BoolToInt(bIsMonthPeriod), nID), 0);
  // No period starts on day 0, so the default doubles as the sign of an unknown ID.
  if (nDate == 0) RaiseBadPeriodID(nID);
  return nDate;
}

int32_t TDM::PeriodLastDate_ofID(bool bIsMonthPeriod, int32_t nID) {
  const int32_t nDate = DbGetIntDef(
      FormatUS("SELECT FLASTDATE FROM PERIODS WHERE FISMONTH = %d AND FID = %d", BoolToInt(bIsMonthPeriod), nID), 0);
  if (nDate == 0) RaiseBadPeriodID(nID);
  return !bIsMonthPeriod && nDate == kOldEndOf2020 ? kEndOf2020 : nDate;
}

void TDM::PeriodFirstLastDate_ofID(bool bIsMonthPeriod, int32_t nID, int32_t& nFirstDate, int32_t& nLastDate) {
  if (!DbGet2IntDef(FormatUS("SELECT FFIRSTDATE, FLASTDATE FROM PERIODS WHERE FISMONTH = %d AND FID = %d",
                             BoolToInt(bIsMonthPeriod), nID),
                    nFirstDate, nLastDate, assAllowNullFields, 0, 0))
    RaiseBadPeriodID(nID);
  if (!bIsMonthPeriod && nLastDate == kOldEndOf2020) nLastDate = kEndOf2020;
}

void TDM::PeriodFirstLastDate_ofLastFinishedPeriod(bool bIsMonthPeriod, int32_t& nFirstDate, int32_t& nLastDate) {
  // Relies on IDs running without gaps within a kind: the period before today's is the last
  // finished one.
  PeriodFirstLastDate_ofID(bIsMonthPeriod, PeriodID_ofDate(bIsMonthPeriod, ZQ_OPEN_END_DATE) - 1, nFirstDate,
                           nLastDate);
}

std::string TDM::PeriodDisplayname_ofID(bool bIsMonthPeriod, int32_t nID) {
  int32_t nFirst = 0, nLast = 0;
  PeriodFirstLastDate_ofID(bIsMonthPeriod, nID, nFirst, nLast);
  return PeriodDisplayname_ofDates(bIsMonthPeriod, nFirst, nLast);
}

std::string TDM::PeriodDisplayname_ofDates(bool bIsMonthPeriod, int32_t nFirst, int32_t nLast) {
  // Repeated here because a caller may pass dates that did not come through the readers above.
  if (!bIsMonthPeriod && nLast == kOldEndOf2020) nLast = kEndOf2020;
  if (bIsMonthPeriod || nFirst >= kFirstDayOf2021) {
    int nYear, nMonth, nDay;
    DecodeDate(nLast, nYear, nMonth, nDay);
    return Format("%d %s.", nYear, MonthShortNameNL(nMonth));
  }
  int nIsoYear = 0, nWeek = 0;
  IsoWeekOf(nLast, nIsoYear, nWeek);
  // Here nWeek - 3 would give week 0 or lower, so the first week comes from nFirst and the last
  // from a week before nLast.
  if (nWeek <= 3) {
    // A period whose last day already lies in week 1 of the next ISO year: name it by its own weeks.
    int nFirstYear = 0, nFirstWeek = 0;
    IsoWeekOf(nFirst, nFirstYear, nFirstWeek);
    IsoWeekOf(nLast - 7, nIsoYear, nWeek);
    return Format("%d W.%.2d-%.2d", nFirstYear, nFirstWeek, nWeek);
  }
  // A period ending in week 8 is named W.05-08. One ending in week 53 has five weeks, so it starts
  // at 49 rather than 50.
  return Format("%d W.%.2d-%.2d", nIsoYear, nWeek == 53 ? 49 : nWeek - 3, nWeek);
}

// The debtor's own setting counts only for codes 1 to 9999 with nFin below 2 and no PGB; the rest
// get a PDF invoice. The period can change an invoice message only, other types stay as they are.
TDeclareType TDM::UseDeclareType(int32_t nDebiteur, int32_t nFin, bool bIsPgb, int32_t nPeriodID, bool bIsMonth) {
  int32_t nType = dctPdfInvoice;
  if (!bIsPgb && nFin < 2 && nDebiteur >= 1 && nDebiteur <= 9999)
    nType = DbGetIntDef(FormatUS("SELECT FDECLARE_TYPE FROM GEMEENTEN WHERE FCODE = %d", nDebiteur), 0);
  if (nType == dctInvoiceMsg && ((bIsMonth && nPeriodID > 73) || (!bIsMonth && nPeriodID > 78)))
    nType = dctDeclareMsg;
  return static_cast<TDeclareType>(nType);
}

bool TDM::GetActivePeriodSlice(int32_t nActivePeriodID, int32_t nPeriodID, bool bPeriodIsMonth, int32_t& nStartOut,
                               int32_t& nStopOut, bool bIsCreditSoMayIgnoreStartStopBerichtDates) {
  int32_t nFirst = 0, nLast = 0, nStart = 0, nStop = 0;
  {
    // The tables need no join condition: each is pinned by its full key, so at most one row comes
    // back.
    TSqlStatement Q(dbLocal, "SELECT DISTINCT P.FFIRSTDATE, P.FLASTDATE, AP.FSTART, AP.FSTOP FROM PERIODS P, "
                             "ACTIVE_PROD_PERIODS AP WHERE AP.FID = ?1 AND P.FID = ?2 AND P.FISMONTH = ?3");
    Q.BindInt(1, nActivePeriodID);
    Q.BindInt(2, nPeriodID);
    Q.BindInt(3, BoolToInt(bPeriodIsMonth));
    if (!Q.Step()) return false;
    int32_t* Out[] = {&nFirst, &nLast, &nStart, &nStop};
    for (int i = 0; i < 4; ++i) *Out[i] = Q.IsNull(i) ? 0 : Q.ColumnInt(i);
  }
  // The slice is the overlap, both ends included. Period 44197 to 44227 with a stretch from 44206
  // to the open end gives 44206 to 44227.
  nStartOut = std::max(nFirst, nStart);
  nStopOut = std::min(nLast, nStop);
  if (nStopOut >= nStartOut) return true;
  // Without overlap a credit still gets the whole period; for other callers the outputs then hold
  // crossed dates and must not be used.
  if (!bIsCreditSoMayIgnoreStartStopBerichtDates) return false;
  nStartOut = nFirst;
  nStopOut = nLast;
  return nStopOut >= nStartOut;
}

// The day must lie in an active stretch and also within the allocation dates of the product.
bool TDM::IsOrgProductActive(int32_t nOrgProdID, int32_t nDate) {
  if (DbGetInt(FormatUS("SELECT COUNT(*) FROM ACTIVE_PROD_PERIODS WHERE FPROD = %d AND FSTART <= %d AND FSTOP >= %d",
                        nOrgProdID, nDate, nDate)) == 0)
    return false;
  int32_t nBegin = 0, nEnd = 0;
  DbGet2IntDef(FormatUS("SELECT FTWS_INGANGSDATUM, FTWS_EINDDATUM FROM PRODUCTEN WHERE FID = %d", nOrgProdID), nBegin,
               nEnd, assAllowNullFields, 0, 0);
  // Equal dates, such as both 0, count as no allocation.
  if (nBegin == nEnd) return false;
  return nDate >= nBegin && nDate <= nEnd;
}
