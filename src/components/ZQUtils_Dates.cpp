// Reading and writing dates and times.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "components/ZQUtils.h"

namespace {

// A digit group larger than any date part; saturating keeps it out of range
// instead of wrapping it onto a valid day.
constexpr uint32_t kGroupCap = 1000000;

// Up to three groups of decimal digits; anything after the third group is ignored.
template <typename TAdd>
int CollectDigitGroups(std::string_view sText, TAdd Add) {
  // Add gets the zero-based group number and the digit's value, one digit at a time, so the caller
  // decides how to accumulate and limit the number. The return value is the number of groups
  // found, and 0 means the text held no digits.
  int nGroups = 0;
  bool bInGroup = false;
  for (char c : sText) {
    if (c >= '0' && c <= '9') {
      if (!bInGroup) {
        if (nGroups == 3) break;
        ++nGroups;
        bInGroup = true;
      }
      Add(nGroups - 1, c - '0');
    } else if (bInGroup) {
      // A run of non-digits of whatever length ends a group, so "1-2-2024", "1 / 2 / 2024" and
      // "1.2.2024" give the same three groups.
      bInGroup = false;
      if (nGroups == 3) break;
    }
  }
  return nGroups;
}

bool IsValidDateFmt(TDateFmt f) { return f == dfDMY || f == dfYMD || f == dfMDY; }

// A date typed without separators, "15031980" or "150380", gets them: "15-03-1980". The year
// comes first for dfYMD (yyyymmdd, yymmdd), last otherwise.
std::string WithDateSeparators(std::string_view sText, TDateFmt DateFmt) {
  while (!sText.empty() && static_cast<unsigned char>(sText.front()) <= 32) sText.remove_prefix(1);
  while (!sText.empty() && static_cast<unsigned char>(sText.back()) <= 32) sText.remove_suffix(1);
  // Texts of another length, or with a separator in them, come back only trimmed. A run of 7
  // digits therefore stays one group and is later taken as a day number within the month.
  if ((sText.size() != 6 && sText.size() != 8) ||
      !std::all_of(sText.begin(), sText.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::string(sText);
  // Day and month take two digits each, so what remains is the year: 4 of 8 digits or 2 of 6.
  const size_t nYearLen = sText.size() - 4;
  // With dfYMD "19800315" is cut at 4 and 6 into "1980-03-15"; with dfDMY "150380" is cut at 2 and
  // 4 into "15-03-80".
  const size_t nCut1 = DateFmt == dfYMD ? nYearLen : 2, nCut2 = nCut1 + 2;
  return std::string(sText.substr(0, nCut1)) + "-" + std::string(sText.substr(nCut1, 2)) + "-" +
         std::string(sText.substr(nCut2));
}

// The fixed year-month-day form, used by the date-time overload of ZqDateToStr, which has no date
// order to choose.
std::string Ymd(int32_t nDay) {
  int y, m, d;
  DecodeDate(nDay, y, m, d);
  return FormatUS("%.4d-%.2d-%.2d", y, m, d);
}

// Day number and milliseconds of the day of a date-time (fraction taken as positive).
void SplitDateTime(TDateTime dt, int32_t& nDay, int64_t& nMs) {
  // NaN and infinity become day 0, because converting them to an integer is undefined.
  if (!std::isfinite(dt)) dt = 0;
  double dDay = std::trunc(dt);
  // The clamp comes before the cast, since casting a double outside the int32_t range is undefined
  // behaviour.
  if (dDay > 2147483647.0) dDay = 2147483647.0;
  if (dDay < -2147483648.0) dDay = -2147483648.0;
  nDay = static_cast<int32_t>(dDay);
  // The whole part keeps its sign and the fraction counts forward: -1.25 gives day -1 and 21600000
  // ms, which is 06:00.
  nMs = std::llround(std::fabs(dt - std::trunc(dt)) * 86400000.0);
  // Rounding to whole milliseconds can reach a full day, for instance at a fraction of
  // 0.9999999999. It is carried into the next day so that the time never reads 24:00; the carry
  // stops at ZQ_OPEN_END_DATE.
  if (nMs >= 86400000) {
    nMs -= 86400000;
    if (nDay < ZQ_OPEN_END_DATE) ++nDay;
  }
}

// The text starts with its own space, so callers can append it straight to the date, and dtaDays
// adds nothing at all. The separator also stands before the milliseconds: 3723004 ms with ":"
// gives " 01:02:03:004". Smaller units are cut off, not rounded.
std::string TimePart(int64_t nMs, TDateTimeAccuracy Accuracy, std::string_view sSep) {
  const std::string sS(sSep);
  const int64_t h = nMs / 3600000, n = nMs / 60000 % 60, s = nMs / 1000 % 60, z = nMs % 1000;
  switch (Accuracy) {
    case dtaDays:
      return {};
    case dtaMinutes:
      return FormatUS(" %.2d%s%.2d", h, sS, n);
    case dtaSeconds:
      return FormatUS(" %.2d%s%.2d%s%.2d", h, sS, n, sS, s);
    case dtaMilliseconds:
      return FormatUS(" %.2d%s%.2d%s%.2d%s%.3d", h, sS, n, sS, s, sS, z);
  }
  ZqAssert(false, FormatUS("ZqDateToStr called with illegal DateTimeAccuracy [%d]",
                           static_cast<int>(Accuracy)));
  return {};
}

}  // namespace

// A text of only 8 or 6 digits is a date typed without separators (see WithDateSeparators).
int32_t ZqStrToDateExp(std::string_view sText, TDateFmt DateFmt, uint16_t nPivot) {
  // The groups are capped at kGroupCap after each digit, so the multiplication by 10 cannot
  // overflow however long the digit run is.
  uint32_t aGroup[3] = {0, 0, 0};
  int nGroups = CollectDigitGroups(WithDateSeparators(sText, DateFmt), [&](int i, int nDigit) {
    aGroup[i] = std::min<uint32_t>(aGroup[i] * 10 + static_cast<uint32_t>(nDigit), kGroupCap);
  });
  // No digits is an error here and not an empty date; callers that want a fallback use ZqStrToDate
  // or ZqStrToDateDef.
  if (nGroups == 0) RaiseZq("ZqStrToDate found no digits");
  int nYear, nMonth, nDay;
  // Today supplies the parts the text leaves out: "5" is the 5th of the current month, and "5-3"
  // with dfDMY is 5 March of the current year.
  DecodeDate(ZqToday(), nYear, nMonth, nDay);
  if (!IsValidDateFmt(DateFmt)) {
    if (nGroups == 3) RaiseZq("ZqStrToDateExp invalid datetype");
    RaiseZq(FormatUS("ZqStrToDate bad DateType: %d", static_cast<int>(DateFmt)));
  }
  const auto g0 = static_cast<int>(aGroup[0]), g1 = static_cast<int>(aGroup[1]),
             g2 = static_cast<int>(aGroup[2]);
  if (nGroups == 1) {
    nDay = g0;
  } else if (nGroups == 2) {
    // Two groups are day and month without a year. Only dfDMY puts the day first; dfYMD and dfMDY
    // both have the month before the day.
    if (DateFmt == dfDMY) {
      nDay = g0;
      nMonth = g1;
    } else {
      nMonth = g0;
      nDay = g1;
    }
  } else {
    switch (DateFmt) {
      case dfDMY:
        nDay = g0, nMonth = g1, nYear = g2;
        break;
      case dfYMD:
        nYear = g0, nMonth = g1, nDay = g2;
        break;
      case dfMDY:
        nMonth = g0, nDay = g1, nYear = g2;
        break;
    }
    // Years below 100 are placed in a century by nPivot: with a pivot of 30, 29 becomes 2029 and
    // 30 becomes 1930. This is done only for a typed year, as the year taken from today is already
    // complete.
    if (nYear < 100) nYear += nYear < nPivot ? 2000 : 1900;
  }
  return EncodeDate(nYear, nMonth, nDay);
}

// The non-throwing form of ZqStrToDateExp. On failure nDate keeps the value it had, because the
// exception leaves before the assignment.
bool ZqStrToDate(std::string_view sText, TDateFmt DateFmt, int32_t& nDate, uint16_t nPivot) {
  try {
    nDate = ZqStrToDateExp(sText, DateFmt, nPivot);
    return true;
  } catch (...) {
    return false;
  }
}

int32_t ZqStrToDateDef(std::string_view sText, TDateFmt DateFmt, uint16_t nPivot, TDateTime dDefault) {
  int32_t nDate = 0;
  if (ZqStrToDate(sText, DateFmt, nDate, nPivot)) return nDate;
  // The comparison is negated so that NaN, for which each comparison is false, also ends up here
  // and gives 0. A default too large for int32_t becomes ZQ_OPEN_END_DATE and one too far below
  // zero becomes 0, which keeps the cast below defined.
  if (!(std::fabs(dDefault) < 2147483648.0)) return dDefault > 0 ? ZQ_OPEN_END_DATE : 0;
  return static_cast<int32_t>(std::trunc(dDefault));
}

// Reads a fixed year-month-day layout without looking at a date order, a pivot or today's date.
// Leading blanks are skipped, and whatever follows the day is ignored, so "2024-03-15 10:30" gives
// 15 March 2024.
int32_t ZqStrToDateFast(std::string_view sText) {
  size_t nStart = 0;
  while (nStart < sText.size() && static_cast<unsigned char>(sText[nStart]) <= 32) ++nStart;
  const std::string_view s = sText.substr(nStart);
  auto Fail = [&]() { RaiseZq(FormatUS("ZqStrToDateFast(%s) failed", std::string(s))); };
  // Digits at character positions 1-4, 6-7 and 9-10; any single non-digit character
  // (a multi-byte one included) at 5 and 8.
  size_t nPos = 0;
  // Takes exactly nLen digits and moves nPos past them; Separator shares that position, so the
  // calls below must stay in the order of the text.
  auto Digits = [&](size_t nLen) {
    int n = 0;
    for (size_t k = 0; k < nLen; ++k, ++nPos) {
      if (nPos >= s.size() || !IsDigitChar(s[nPos])) Fail();
      n = n * 10 + (s[nPos] - '0');
    }
    return n;
  };
  auto Separator = [&]() {
    if (nPos >= s.size() || IsDigitChar(s[nPos])) Fail();
    const auto c = static_cast<unsigned char>(s[nPos]);
    // The lead byte tells how many bytes a UTF-8 character has. The loop below skips only real
    // continuation bytes, so a stray lead byte cannot swallow the digits after it.
    size_t nLen = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++nPos;
    while (--nLen > 0 && nPos < s.size() && (static_cast<unsigned char>(s[nPos]) & 0xC0) == 0x80) ++nPos;
  };
  const int nYear = Digits(4);
  Separator();
  const int nMonth = Digits(2);
  Separator();
  const int nDay = Digits(2);
  int32_t nDate = 0;
  // The digits can still form an impossible date such as 2023-02-30, which is reported with the
  // same error as a bad layout.
  if (!TryEncodeDate(nYear, nMonth, nDay, nDate)) Fail();
  return nDate;
}

std::string ZqReformatDateStr(std::string_view sText, TDateFmt DateFmt, TInvalidDateStr InvalidHandling,
                              uint16_t nPivot) {
  int32_t nDate = 0;
  // Input and output use the same order, so this completes and pads a typed date: "1-2-24" with
  // dfDMY and a pivot above 24 becomes "01-02-2024".
  if (ZqStrToDate(sText, DateFmt, nDate, nPivot)) return ZqDateToStr(nDate, DateFmt);
  // Unreadable text is either blanked or handed back unchanged, so that the user can correct what
  // was typed.
  return InvalidHandling == idsBlank ? std::string() : std::string(sText);
}

// The groups are hours, minutes and seconds, and the result is in seconds. Missing groups count as
// 0, so "2" is 7200. Minutes and seconds are not held below 60: "1:90" gives 3600 + 5400 = 9000.
int32_t ZqStrToTimeExp(std::string_view sText, bool bInclSeconds) {
  int64_t aGroup[3] = {0, 0, 0};
  bool bTooBig = false;
  int nGroups = CollectDigitGroups(sText, [&](int i, int nDigit) {
    aGroup[i] = aGroup[i] * 10 + nDigit;
    // Saturating here keeps the 64-bit sums below from overflowing, and the flag remembers that
    // the value is no longer the typed one. An oversized third group also fails when seconds are
    // not counted.
    if (aGroup[i] > INT32_MAX) {
      bTooBig = true;
      aGroup[i] = INT32_MAX;
    }
  });
  if (nGroups == 0) RaiseZq("ZqStrToTime found no digits");
  int64_t n = aGroup[0] * 3600 + aGroup[1] * 60 + (bInclSeconds ? aGroup[2] : 0);
  // No wrap-around into a plausible but wrong time.
  if (bTooBig || n > INT32_MAX) RaiseZq(FormatUS("ZqStrToTime value out of range: %s", std::string(sText)));
  return static_cast<int32_t>(n);
}

bool ZqStrToTime(std::string_view sText, bool bInclSeconds, int32_t& nSecs) {
  try {
    nSecs = ZqStrToTimeExp(sText, bInclSeconds);
    return true;
  } catch (...) {
    return false;
  }
}

// Gives nDefault for text without digits and for a time that does not fit.
int32_t ZqStrToTimeDef(std::string_view sText, bool bInclSeconds, int32_t nDefault) {
  int32_t nSecs = nDefault;
  return ZqStrToTime(sText, bInclSeconds, nSecs) ? nSecs : nDefault;
}

std::string ZqDateToStr(TDateTime dDate, TDateFmt DateFmt, std::string_view sZeroText,
                        std::string_view sNegativeText, std::string_view sOpenText) {
  // The special texts are chosen before any formatting: negative, exactly zero, and the open end
  // date. A value such as 0.5 is not zero and is formatted as day 0.
  if (dDate < 0) return std::string(sNegativeText);
  if (dDate == 0) return std::string(sZeroText);
  if (dDate != ZQ_OPEN_END_DATE) {
    int32_t nDay;
    int64_t nMs;
    SplitDateTime(dDate, nDay, nMs);
    int y, m, d;
    DecodeDate(nDay, y, m, d);
    switch (DateFmt) {
      case dfDMY:
        return FormatUS("%.2d-%.2d-%.4d", d, m, y);
      case dfYMD:
        return FormatUS("%.4d-%.2d-%.2d", y, m, d);
      case dfMDY:
        // The month-first form is written with slashes, the other two with dashes.
        return FormatUS("%.2d/%.2d/%.4d", m, d, y);
    }
    RaiseZq(FormatUS("ZqDateToStr bad DateType %d", static_cast<int>(DateFmt)));
  }
  return std::string(sOpenText);
}

std::string ZqDateToStr(TDateTime dDateTime, TDateTimeAccuracy Accuracy, std::string_view sTimeSep) {
  int32_t nDay;
  int64_t nMs;
  SplitDateTime(dDateTime, nDay, nMs);
  // The rounding in SplitDateTime may already have moved the day, so date and time must both come
  // from the same split.
  std::string sTime = TimePart(nMs, Accuracy, sTimeSep);
  return Ymd(nDay) + sTime;
}

std::string ZqDateToStrFmt(TDateTime dDateTime, TZqDateFormat DateFmt, TDateTimeAccuracy Accuracy) {
  int32_t nDay;
  int64_t nMs;
  SplitDateTime(dDateTime, nDay, nMs);
  int y, m, d;
  DecodeDate(nDay, y, m, d);
  std::string sDate;
  switch (DateFmt) {
    case dfYYYYMMDD:
      sDate = FormatUS("%.4d-%.2d-%.2d", y, m, d);
      break;
    case dfDDMMYYYY:
      sDate = FormatUS("%.2d-%.2d-%.4d", d, m, y);
      break;
    default:
      RaiseZq(FormatUS("ZqDateToStrFmt called with invalid dFmt [%d]", static_cast<int>(DateFmt)));
  }
  return sDate + TimePart(nMs, Accuracy, ":");
}

std::string ZqTimeToStr(int32_t nSeconds, TTimeFmt TimeFmt, std::string_view sZeroText,
                        std::string_view sNegativeText) {
  // ZQ_TIME_FMT_AS_STD as the text means that the value gets no special text and goes through the
  // normal format.
  if (nSeconds < 0 && sNegativeText != ZQ_TIME_FMT_AS_STD) return std::string(sNegativeText);
  if (nSeconds != 0 || sZeroText == ZQ_TIME_FMT_AS_STD) {
    // 3725 seconds split into 1, 2 and 5, giving "01:02:05" or "1:2:5". The forms without seconds
    // drop them without rounding.
    const int32_t h = nSeconds / 3600, n = nSeconds % 3600 / 60, s = nSeconds % 60;
    switch (TimeFmt) {
      case tfHH_MM_SS:
        return FormatUS("%.2d:%.2d:%.2d", h, n, s);
      case tfH_M_S:
        return FormatUS("%d:%d:%d", h, n, s);
      case tfHH_MM:
        return FormatUS("%.2d:%.2d", h, n);
      case tfH_M:
        return FormatUS("%d:%d", h, n);
    }
    ZqAssert(false, FormatUS("ZqTimeToStr bad TimeFmt %d", static_cast<int>(TimeFmt)));
  }
  return std::string(sZeroText);
}

std::string PeriodToStr(int32_t nStart, int32_t nEnd, TDateFmt DateFmt, std::string_view sFromText,
                        std::string_view sUntilText, std::string_view sAlwaysText,
                        std::string_view sNoneText) {
  const std::string sUntil(sUntilText);
  // An end of 0 or less, or one before the start, is an empty period. This is tested first, so the
  // cases below can rely on a valid end.
  if (nEnd <= 0 || nEnd < nStart) return std::string(sNoneText);
  if (nEnd != ZQ_OPEN_END_DATE) {
    // A start of 0 or less means no start date, so only the end is named.
    if (nStart <= 0) return sUntil + " " + ZqDateToStr(nEnd, DateFmt);
    return ZqDateToStr(nStart, DateFmt) + " " + sUntil + " " + ZqDateToStr(nEnd, DateFmt);
  }
  // Here the end is open: without a start the period is unlimited, otherwise only its start is
  // named.
  if (nStart <= 0) return std::string(sAlwaysText);
  return std::string(sFromText) + " " + ZqDateToStr(nStart, DateFmt);
}

std::string MonthShortNameNL(int nMonth) {
  static const char* const kNames[12] = {"jan", "feb", "mrt", "apr", "mei", "jun",
                                         "jul", "aug", "sep", "okt", "nov", "dec"};
  return nMonth >= 1 && nMonth <= 12 ? kNames[nMonth - 1] : "???";
}

std::string MonthNameNL(int nMonth) {
  static const char* const kNames[12] = {"januari", "februari", "maart",     "april",   "mei",      "juni",
                                         "juli",    "augustus", "september", "oktober", "november", "december"};
  return nMonth >= 1 && nMonth <= 12 ? kNames[nMonth - 1] : "???";
}

// Days count from 1 for Monday ("ma") to 7 for Sunday ("zo").
std::string DayShortNameNL(int nDay) {
  static const char* const kNames[7] = {"ma", "di", "wo", "do", "vr", "za", "zo"};
  return nDay >= 1 && nDay <= 7 ? kNames[nDay - 1] : "??";
}
