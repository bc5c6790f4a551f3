/*
 * Pins down how date and time texts are read and written and how the calendar helpers count,
 * mostly with tables of input and expected result. Dates are whole day numbers with the time of
 * day as the fraction, and times are seconds since midnight. The readers come in three forms that
 * share one set of rules: one throws, one returns false, one returns a default. The fixture sets a
 * test date that stands in for today, and incomplete dates are filled in from it, so the results
 * do not depend on the day of the run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <functional>

#include "components/ZQUtils.h"
#include "support/TestSupport.h"

namespace {

class ZqDateTime : public TTvlTest {};  // test date 2024-03-15

}  // namespace

TEST_F(ZqDateTime, ReadsDateTextsInTheThreeOrders) {
  struct Case {
    const char* sText;
    TDateFmt Fmt;
    int y, m, d;
  };
  const Case cases[] = {
      {"5", dfDMY, 2024, 3, 5},           // day only: month and year of the test date
      {"5-3", dfDMY, 2024, 3, 5},         // day and month
      {"05-03-24", dfDMY, 2024, 3, 5},    // two-digit year below the pivot
      {"05-03-69", dfDMY, 2069, 3, 5},
      {"05-03-70", dfDMY, 1970, 3, 5},    // at the pivot
      {"05-03-99", dfDMY, 1999, 3, 5},
      {"5-3-0124", dfDMY, 124, 3, 5},     // four digits written: no pivot
      {"Datum: 01.02.2023 13:45", dfDMY, 2023, 2, 1},  // leading text and time ignored
      {"2024-03-05", dfYMD, 2024, 3, 5},
      {"3-5", dfYMD, 2024, 3, 5},         // two groups: month, day
      {"03/05/2024", dfMDY, 2024, 3, 5},
      {"3/5", dfMDY, 2024, 3, 5},
      {"29-2-2024", dfDMY, 2024, 2, 29},
      // Typed without separators: eight digits with the year written out, six with two.
      {"15031980", dfDMY, 1980, 3, 15},
      {" 150380 ", dfDMY, 1980, 3, 15},
      {"050324", dfDMY, 2024, 3, 5},
      {"20240305", dfYMD, 2024, 3, 5},
      {"03052024", dfMDY, 2024, 3, 5},
  };
  for (const auto& c : cases) {
    // The last argument is the pivot: two-digit years below 70 fall in 20xx, the others in 19xx.
    // So "050324" gives 2024 and "150380" gives 1980. The text is printed on failure to identify
    // the row.
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), ZqStrToDateExp(c.sText, c.Fmt, 70)) << c.sText;
  }
}

TEST_F(ZqDateTime, RefusesUnreadableDateTexts) {
  struct Case {
    const char* sText;
    TDateFmt Fmt;
    const char* sError;
  };
  // An unknown order gives a different message for three groups than for one or two, so the
  // wording depends on how many groups were found.
  const Case cases[] = {
      {"", dfDMY, "ZqStrToDate found no digits"},
      {"geen datum", dfDMY, "ZqStrToDate found no digits"},
      {"2024-03-05", dfDMY, "Invalid argument to date encode"},  // day 2024
      {"31-04-2024", dfDMY, "Invalid argument to date encode"},
      {"1-13-2024", dfDMY, "Invalid argument to date encode"},
      {"0-3-2024", dfDMY, "Invalid argument to date encode"},
      // A group above 65535 must not wrap round onto a valid day (65537 would be day 1).
      {"65537", dfDMY, "Invalid argument to date encode"},
      {"1-65539-2024", dfDMY, "Invalid argument to date encode"},
      {"1-1-65536", dfDMY, "Invalid argument to date encode"},
      {"31021980", dfDMY, "Invalid argument to date encode"},
      {"1503198", dfDMY, "Invalid argument to date encode"},  // seven digits: a day
      {"1-2-3", static_cast<TDateFmt>(5), "ZqStrToDateExp invalid datetype"},
      {"1-2", static_cast<TDateFmt>(5), "ZqStrToDate bad DateType: 5"},
      {"1", static_cast<TDateFmt>(-1), "ZqStrToDate bad DateType: -1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.sError, ErrorOf([&] { ZqStrToDateExp(c.sText, c.Fmt, 70); })) << c.sText;
    // An arbitrary start value, there to show that a failed read does not touch the caller's
    // variable.
    int32_t nDate = 4711;
    EXPECT_FALSE(ZqStrToDate(c.sText, c.Fmt, nDate, 70)) << c.sText;
    EXPECT_EQ(4711, nDate) << "the caller's value stays";
    EXPECT_EQ(ZQ_OPEN_END_DATE, ZqStrToDateDef(c.sText, c.Fmt, 70, ZQ_OPEN_END_DATE)) << c.sText;
  }
  // A default with a fraction is cut towards zero: 45000.75 gives 45000 and -3.5 gives -3, not -4.
  EXPECT_EQ(45000, ZqStrToDateDef("x", dfDMY, 70, 45000.75));
  EXPECT_EQ(-3, ZqStrToDateDef("x", dfDMY, 70, -3.5));
}

TEST_F(ZqDateTime, OneGroupTakesMonthAndYearFromTheTestDate) {
  SetTestDate(EncodeDate(2019, 11, 20));
  EXPECT_EQ(EncodeDate(2019, 11, 7), ZqStrToDateExp("7", dfDMY));
  // With two groups only the year is borrowed, so December 2019 results although the test date is
  // in November.
  EXPECT_EQ(EncodeDate(2019, 12, 7), ZqStrToDateExp("7-12", dfDMY));
}

// This reader wants a four-digit year and two-digit month and day with a separator between them.
// It skips leading blanks and ignores what follows the day, but it refuses "20240305", which the
// tolerant reader accepts.
TEST_F(ZqDateTime, FastReaderWantsExactlyYearMonthDay) {
  EXPECT_EQ(EncodeDate(2024, 3, 5), ZqStrToDateFast("2024-03-05"));
  EXPECT_EQ(EncodeDate(2024, 2, 3), ZqStrToDateFast(" \t2024/02/03"));
  EXPECT_EQ(EncodeDate(2024, 2, 3), ZqStrToDateFast("2024-02-03T10:11:12"));
  EXPECT_EQ(EncodeDate(2024, 2, 3), ZqStrToDateFast("2024·02·03"));
  const struct {
    const char* sText;
    const char* sError;
  } cases[] = {
      {"2024-02-30", "ZqStrToDateFast(2024-02-30) failed"},
      {"2024-1-5", "ZqStrToDateFast(2024-1-5) failed"},
      {"  2024-1-5", "ZqStrToDateFast(2024-1-5) failed"},
      {"20240305", "ZqStrToDateFast(20240305) failed"},
      {"2024-03-0", "ZqStrToDateFast(2024-03-0) failed"},
      {"", "ZqStrToDateFast() failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.sError, ErrorOf([&] { ZqStrToDateFast(c.sText); }));
}

TEST_F(ZqDateTime, ReformatsReadableDatesOnly) {
  EXPECT_EQ("05-03-2024", ZqReformatDateStr("5-3-24", dfDMY, idsBlank));
  EXPECT_EQ("2024-03-05", ZqReformatDateStr("2024.3.5", dfYMD, idsBlank));
  // The last argument decides what an unreadable date becomes: the original text or an empty one.
  // For a readable date it plays no part.
  EXPECT_EQ("31-02", ZqReformatDateStr("31-02", dfDMY, idsUnchanged));
  EXPECT_EQ("", ZqReformatDateStr("31-02", dfDMY, idsBlank));
}

// Groups are hours, minutes and, only if asked for, seconds. They are not limited to clock values:
// "25:99" is 25 * 3600 + 99 * 60 = 95940. A fourth group is ignored.
TEST_F(ZqDateTime, ReadsTimeTexts) {
  const struct {
    const char* sText;
    bool bSecs;
    int32_t nExpected;
  } cases[] = {
      {"8:30", false, 30600},   {"8:30:15", false, 30600}, {"8:30:15", true, 30615},
      {"8", false, 28800},      {"25:99", false, 95940},   {"08.30 uur", false, 30600},
      {"1:2:3:4", true, 3723},  {"0:00", false, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.nExpected, ZqStrToTimeExp(c.sText, c.bSecs)) << c.sText;

  EXPECT_EQ("ZqStrToTime found no digits", ErrorOf([] { ZqStrToTimeExp("", true); }));
  EXPECT_EQ("ZqStrToTime found no digits", ErrorOf([] { ZqStrToTimeExp("uur", true); }));
  // Too large for 32 bits: refused instead of wrapped round.
  EXPECT_NE("", ErrorOf([] { ZqStrToTimeExp("99999999999", false); }));
  // Here the group itself fits, but 600000 * 3600 = 2160000000 exceeds the 32-bit maximum of
  // 2147483647.
  EXPECT_NE("", ErrorOf([] { ZqStrToTimeExp("600000:00", false); }));
  int32_t nSecs = 77;
  EXPECT_FALSE(ZqStrToTime("--", true, nSecs));
  EXPECT_EQ(77, nSecs);
  EXPECT_TRUE(ZqStrToTime("1:01", true, nSecs));
  // Without a seconds group the seconds count as 0, even when they are asked for: 3600 + 60 =
  // 3660.
  EXPECT_EQ(3660, nSecs);
  EXPECT_EQ(-1, ZqStrToTimeDef("", true, -1));
  EXPECT_EQ(60, ZqStrToTimeDef("0:1", true, -1));
}

TEST_F(ZqDateTime, WritesDatesIndependentOfTheLocale) {
  const int32_t n = 45356;  // 2024-03-05
  EXPECT_EQ("05-03-2024", ZqDateToStr(n, dfDMY));
  EXPECT_EQ("2024-03-05", ZqDateToStr(n, dfYMD));
  EXPECT_EQ("03/05/2024", ZqDateToStr(n, dfMDY));
  // The time of day is cut off, not rounded up to the next day.
  EXPECT_EQ("05-03-2024", ZqDateToStr(n + 0.99, dfDMY));
  // Zero is handled before the order is looked at, so the invalid order 9 does no harm here; with
  // a real date it throws, as the last check shows.
  EXPECT_EQ("nul", ZqDateToStr(0, static_cast<TDateFmt>(9), "nul", "neg", "open"));
  EXPECT_EQ("neg", ZqDateToStr(-1, dfDMY, "nul", "neg", "open"));
  EXPECT_EQ("Open einde", ZqDateToStr(ZQ_OPEN_END_DATE, dfDMY, "", "", "Open einde"));
  EXPECT_EQ("", ZqDateToStr(ZQ_OPEN_END_DATE, dfDMY));
  EXPECT_EQ("ZqDateToStr bad DateType 9", ErrorOf([] { ZqDateToStr(45356, static_cast<TDateFmt>(9)); }));
}

TEST_F(ZqDateTime, WritesDateTimesAtEachAccuracy) {
  // 14:07:09.123 is 50829.123 seconds, divided by 86400 to get the fraction of a day.
  const TDateTime dt = 45356 + (14 * 3600 + 7 * 60 + 9.123) / 86400.0;
  const struct {
    TDateTimeAccuracy Acc;
    const char* sSep;
    const char* sExpected;
  } cases[] = {
      {dtaDays, ":", "2024-03-05"},
      {dtaMinutes, ":", "2024-03-05 14:07"},
      {dtaSeconds, "_", "2024-03-05 14_07_09"},
      {dtaMilliseconds, ".", "2024-03-05 14.07.09.123"},
  };
  // The separator goes between the time parts only, including the one before the milliseconds; the
  // date keeps its dashes and is followed by a blank.
  for (const auto& c : cases) EXPECT_EQ(c.sExpected, ZqDateToStr(dt, c.Acc, c.sSep));

  EXPECT_EQ("2024-03-05 14:07:09", ZqDateToStrFmt(dt, dfYYYYMMDD, dtaSeconds));
  EXPECT_EQ("05-03-2024 14:07:09:123", ZqDateToStrFmt(dt, dfDDMMYYYY, dtaMilliseconds));
  EXPECT_EQ("05-03-2024", ZqDateToStrFmt(dt, dfDDMMYYYY, dtaDays));
  // Just before midnight rounds to the next day, never to 24:00.
  EXPECT_EQ("2024-03-06 00:00:00", ZqDateToStr(45357 - 0.0000001 / 86400, dtaSeconds, ":"));

  EXPECT_THROW(ZqDateToStr(dt, static_cast<TDateTimeAccuracy>(4), ":"), EZqAssertionFailed);
  EXPECT_EQ("ZqDateToStr called with illegal DateTimeAccuracy [4]",
            ErrorOf([&] { ZqDateToStrFmt(dt, dfYYYYMMDD, static_cast<TDateTimeAccuracy>(4)); }));
  EXPECT_EQ("ZqDateToStrFmt called with invalid dFmt [2]",
            ErrorOf([&] { ZqDateToStrFmt(dt, static_cast<TZqDateFormat>(2), dtaDays); }));
}

TEST_F(ZqDateTime, WritesTimesInTheFourLayouts) {
  // Passed as the text for zero or negative times, this marker asks for normal formatting instead
  // of a replacement text. An empty text, by contrast, is written as it is, so zero then gives "".
  const std::string kStd = ZQ_TIME_FMT_AS_STD;
  const struct {
    int32_t nSecs;
    TTimeFmt Fmt;
    std::string sZero, sNeg, sExpected;
  } cases[] = {
      {30615, tfHH_MM_SS, "", "", "08:30:15"},
      {30615, tfH_M_S, "", "", "8:30:15"},
      {30615, tfHH_MM, "", "", "08:30"},
      {30615, tfH_M, "", "", "8:30"},
      {90000, tfHH_MM, "", "", "25:00"},  // hours do not wrap at 24
      {0, tfHH_MM_SS, kStd, "", "00:00:00"},
      {0, tfHH_MM_SS, "", "", ""},
      {0, tfHH_MM, "-", "", "-"},
      {-3661, tfHH_MM_SS, "", kStd, "-01:-01:-01"},
      {-3661, tfHH_MM_SS, "", "neg", "neg"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.sExpected, ZqTimeToStr(c.nSecs, c.Fmt, c.sZero, c.sNeg)) << c.nSecs;
}

TEST_F(ZqDateTime, WritesPeriods) {
  const int32_t a = 45356, b = 45360;  // 05-03-2024, 09-03-2024
  // A start of 0 means no lower bound and ZQ_OPEN_END_DATE no upper bound; both together give
  // "altijd". An end before the start is an empty period, and so is one that ends at a negative
  // day, even though -5 to -1 runs forward.
  const struct {
    int32_t nStart, nEnd;
    const char* sExpected;
  } cases[] = {
      {a, b, "05-03-2024 t/m 09-03-2024"},
      {0, b, "t/m 09-03-2024"},
      {a, ZQ_OPEN_END_DATE, "vanaf 05-03-2024"},
      {0, ZQ_OPEN_END_DATE, "altijd"},
      {a, 0, "geen"},
      {b, a, "geen"},
      {-5, -1, "geen"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.sExpected, PeriodToStr(c.nStart, c.nEnd, dfDMY, "vanaf", "t/m", "altijd", "geen"));
}

TEST_F(ZqDateTime, CalendarCalculations) {
  int32_t nFirst = -1, nLast = -1;
  // The range is widened to full months: 29 days of February 2024 plus 31 of March make 60.
  EXPECT_EQ(60, WholeMonthsRange(EncodeDate(2024, 2, 15), EncodeDate(2024, 3, 3), nFirst, nLast));
  EXPECT_EQ(EncodeDate(2024, 2, 1), nFirst);
  EXPECT_EQ(EncodeDate(2024, 3, 31), nLast);
  EXPECT_EQ(28, WholeMonthsRange(EncodeDate(2023, 2, 10), EncodeDate(2023, 2, 10), nFirst, nLast));
  nFirst = nLast = -1;
  // An inverted range counts 0 days and leaves both output values alone, so the -1 set above must
  // survive.
  EXPECT_EQ(0, WholeMonthsRange(10, 9, nFirst, nLast));
  EXPECT_EQ(-1, nFirst);
  EXPECT_EQ(-1, nLast);

  // Both ends count: days 6 to 10 are shared, which makes 5.
  EXPECT_EQ(5, DaysOverlap(1, 10, 6, 15, -1));
  EXPECT_EQ(0, DaysOverlap(1, 10, 20, 30, -1));
  EXPECT_EQ(0, DaysOverlap(10, 1, 1, 10, -1));  // empty first range
  // Only an empty second range gives the default; an empty first range gives 0.
  EXPECT_EQ(-1, DaysOverlap(1, 10, 5, 4, -1));
  EXPECT_EQ(2147483647LL, DaysOverlap(1, ZQ_OPEN_END_DATE, 1, ZQ_OPEN_END_DATE, -1));
  // 5 shared days out of 10.
  EXPECT_DOUBLE_EQ(50.0, DaysOverlapPct(1, 10, 6, 15, -1));
  EXPECT_DOUBLE_EQ(0.0, DaysOverlapPct(1, 10, 20, 30, -1));
  EXPECT_DOUBLE_EQ(-1.0, DaysOverlapPct(1, 10, 5, 4, -1));

  const int32_t nMonday = EncodeDate(2024, 3, 11);
  EXPECT_EQ(nMonday, MondayOfWeek(nMonday));
  // A time of day does not push Sunday into the next week.
  EXPECT_EQ(nMonday, MondayOfWeek(nMonday + 6 + 0.75));  // Sunday evening
  EXPECT_EQ(nMonday + 7, MondayOfWeek(nMonday + 7));
}

TEST_F(ZqDateTime, DutchNames) {
  EXPECT_EQ("mrt", MonthShortNameNL(3));
  EXPECT_EQ("okt", MonthShortNameNL(10));
  EXPECT_EQ("maart", MonthNameNL(3));
  EXPECT_EQ("december", MonthNameNL(12));
  EXPECT_EQ("???", MonthNameNL(0));
  EXPECT_EQ("???", MonthShortNameNL(13));
  EXPECT_EQ("ma", DayShortNameNL(1));
  EXPECT_EQ("zo", DayShortNameNL(7));
  EXPECT_EQ("??", DayShortNameNL(8));
  // The test date 2024-03-15 is a Friday; days are numbered from Monday as 1.
  EXPECT_EQ("vr", DayShortNameNL(DayOfTheWeek(TEST_DATE)));
}

TEST_F(ZqDateTime, TestDateReplacesTodayButNotTheClock) {
  EXPECT_EQ(TEST_DATE, ZqToday());
  EXPECT_EQ(TEST_DATE, static_cast<int32_t>(std::trunc(ZqNow())));

  std::tm tmMidnight{};
  tmMidnight.tm_year = 2023 - 1900;
  // Months count from 0 in std::tm, so 5 is June. The -1 below lets mktime work out daylight
  // saving, so that the moment is local midnight.
  tmMidnight.tm_mon = 5;
  tmMidnight.tm_mday = 1;
  tmMidnight.tm_isdst = -1;
  const std::time_t tMidnight = std::mktime(&tmMidnight);
  int32_t nDay = 0, nSecs = -1;
  GetTodayAndSecsAt(tMidnight, nDay, nSecs, false);
  EXPECT_EQ(TEST_DATE, nDay);
  // Exactly midnight is reported as second 1 unless the last argument allows 0. The day comes from
  // the test date while the seconds come from the moment passed in.
  EXPECT_EQ(1, nSecs);
  GetTodayAndSecsAt(tMidnight, nDay, nSecs, true);
  EXPECT_EQ(0, nSecs);
  GetTodayAndSecsAt(tMidnight + 3725, nDay, nSecs, false);
  EXPECT_EQ(3725, nSecs);

  // Zero switches the test date off, after which the day follows from the moment passed in.
  SetTestDate(0);
  GetTodayAndSecsAt(tMidnight, nDay, nSecs, false);
  EXPECT_EQ(EncodeDate(2023, 6, 1), nDay);
  EXPECT_NE(TEST_DATE, ZqToday());
}
