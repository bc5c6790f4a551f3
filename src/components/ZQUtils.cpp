/*
 * Converts between calendar dates and day numbers, reads the local clock and calculates with
 * ranges of days. The calendar core counts from 1970-01-01, so encoding adds ZQ_UNIX_EPOCH_DAY and
 * decoding subtracts it. Clock readers take day and seconds from LocalDayAndSecs; a positive test
 * date then replaces the day, while the time of day stays real.
 */
#include "components/ZQUtils.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>

namespace {

// Relaxed order is enough, since no other data is published through this value.
std::atomic<int32_t> g_nTestDate{0};

// Days since 1970-01-01 for a civil date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years run from March here, which puts the leap day last; January and February belong to the
  // year before. For 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080
  // - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  // The shift by 146096 makes the division round down for negative days too.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing. On the last day of an era, doe 146096, this gives
  // 145999 / 365 = 399; a plain division would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

}  // namespace

bool IsLeapYear(int nYear) { return (nYear % 4 == 0 && nYear % 100 != 0) || nYear % 400 == 0; }

int DaysInMonth(int nYear, int nMonth) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (nMonth < 1 || nMonth > 12) return 0;
  return nMonth == 2 && IsLeapYear(nYear) ? 29 : kDays[nMonth - 1];
}

bool TryEncodeDate(int nYear, int nMonth, int nDay, int32_t& nDate) {
  if (nYear < 1 || nYear > 9999 || nMonth < 1 || nMonth > 12 || nDay < 1 ||
      nDay > DaysInMonth(nYear, nMonth))
    return false;
  // Written only after the checks, so a refused date leaves nDate as it was.
  nDate = static_cast<int32_t>(DaysFromCivil(nYear, static_cast<unsigned>(nMonth),
                                             static_cast<unsigned>(nDay)) +
                               ZQ_UNIX_EPOCH_DAY);
  return true;
}

int32_t EncodeDate(int nYear, int nMonth, int nDay) {
  int32_t nDate = 0;
  if (!TryEncodeDate(nYear, nMonth, nDay, nDate)) throw EZqError("Invalid argument to date encode");
  return nDate;
}

void DecodeDate(int32_t nDate, int& nYear, int& nMonth, int& nDay) {
  CivilFromDays(static_cast<int64_t>(nDate) - ZQ_UNIX_EPOCH_DAY, nYear, nMonth, nDay);
}

int DayOfTheWeek(int32_t nDate) {
  // Day 0 (1899-12-30) was a Saturday.
  int64_t n = (static_cast<int64_t>(nDate) + 5) % 7;
  // In C++ the remainder of a negative number is negative or zero: day -6 gives -1, corrected to
  // 6, so the answer is 7, Sunday.
  if (n < 0) n += 7;
  return static_cast<int>(n) + 1;
}

void SetTestDate(int32_t nDate) { g_nTestDate.store(nDate, std::memory_order_relaxed); }
int32_t GetTestDate() { return g_nTestDate.load(std::memory_order_relaxed); }

namespace {

// Local date and seconds of the day for one moment, so both come from the same tick.
void LocalDayAndSecs(std::time_t t, int32_t& nDay, int32_t& nSecs) {
  std::tm tmLocal{};
  localtime_r(&t, &tmLocal);
  nDay = EncodeDate(tmLocal.tm_year + 1900, tmLocal.tm_mon + 1, tmLocal.tm_mday);
  // A leap second counts as second 59, which keeps the result at 86399 or less.
  nSecs = tmLocal.tm_hour * 3600 + tmLocal.tm_min * 60 + (tmLocal.tm_sec > 59 ? 59 : tmLocal.tm_sec);
}

}  // namespace

TDateTime ZqNow() {
  using namespace std::chrono;
  auto tp = system_clock::now();
  int32_t nDay = 0, nSecs = 0;
  LocalDayAndSecs(system_clock::to_time_t(tp), nDay, nSecs);
  // Milliseconds come from the same tp as the seconds, so the two cannot straddle a tick.
  auto nMs = duration_cast<milliseconds>(tp.time_since_epoch()).count() % 1000;
  double dFrac = (nSecs + nMs / 1000.0) / 86400.0;
  int32_t nTest = GetTestDate();
  return (nTest > 0 ? nTest : nDay) + dFrac;
}

int32_t ZqToday() {
  int32_t nTest = GetTestDate();
  if (nTest > 0) return nTest;
  int32_t nDay = 0, nSecs = 0;
  LocalDayAndSecs(std::time(nullptr), nDay, nSecs);
  return nDay;
}

void GetTodayAndSecsAt(std::time_t tNow, int32_t& nDay, int32_t& nSecs, bool bAllowZero) {
  int32_t nRealDay = 0;
  LocalDayAndSecs(tNow, nRealDay, nSecs);
  int32_t nTest = GetTestDate();
  nDay = nTest > 0 ? nTest : nRealDay;
  if (nSecs == 0 && !bAllowZero) nSecs = 1;
}

void GetTodayAndSecs(int32_t& nDay, int32_t& nSecs, bool bAllowZero) {
  GetTodayAndSecsAt(std::time(nullptr), nDay, nSecs, bAllowZero);
}

int32_t MondayOfWeek(TDateTime dDate) {
  int32_t nDay = static_cast<int32_t>(dDate);
  // Day 25569 is a Thursday (4), so the answer is 25569 - 3 = 25566.
  return nDay - (DayOfTheWeek(nDay) - 1);
}

int32_t WholeMonthsRange(int32_t nStart, int32_t nEnd, int32_t& nFirst, int32_t& nLast) {
  if (nEnd < nStart) return 0;
  int y, m, d;
  DecodeDate(nStart, y, m, d);
  int32_t nF = EncodeDate(y, m, 1);
  DecodeDate(nEnd, y, m, d);
  int32_t nL = EncodeDate(y, m, DaysInMonth(y, m));
  // Assigned after both EncodeDate calls, which raise for years outside 1 to 9999, as with
  // ZQ_OPEN_END_DATE as nEnd. 2023-01-15 to 2023-02-10 becomes January 1 to February 28, 59 days.
  nFirst = nF;
  nLast = nL;
  return nL - nF + 1;
}

int64_t DaysOverlap(int32_t nStart1, int32_t nEnd1, int32_t nStart2, int32_t nEnd2, int64_t nDefault) {
  if (nEnd2 < nStart2) return nDefault;
  // Widened to 64 bits so open-end dates cannot overflow. Ranges 1-10 and 8-20 share 10 - 8 + 1 =
  // 3 days; a reversed first range ends up as 0.
  int64_t n = static_cast<int64_t>(std::min(nEnd1, nEnd2)) - std::max(nStart1, nStart2) + 1;
  return n < 1 ? 0 : n;
}

double DaysOverlapPct(int32_t nStart1, int32_t nEnd1, int32_t nStart2, int32_t nEnd2, double dDefault) {
  if (nEnd2 < nStart2) return dDefault;
  int64_t n = DaysOverlap(nStart1, nEnd1, nStart2, nEnd2, 0);
  // The check above keeps the divisor at 1 or more. For 1-10 against 8-20 this is 3 * 100 / 13,
  // about 23.08.
  return static_cast<double>(n) * 100.0 / (static_cast<double>(nEnd2) - nStart2 + 1);
}
