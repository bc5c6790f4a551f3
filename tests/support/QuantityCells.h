#pragma once
// One table of quantity cells for the three hour imports: each cell as an office suite
// stores it (typed times, durations, texts, numbers, dates), with what a column counted in
// hours and one counted in whole minutes store of it. Every case comes as .xlsx and as .xls.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/OfficeWorkbook.h"

struct TQuantityCell {
  std::string sName;  // the test's name: what the cell holds, and the file type
  bool bXls;
  bool bText;
  std::string sText;
  double dNumber;
  std::string sFormat;
  // The hours a column in hours stores (fractions allowed); none: the cell is refused.
  std::optional<double> InHours;
  // The hours a column in whole minutes stores; none: the cell is refused.
  std::optional<double> InMinutes;
  // Why a column in hours and one in whole minutes refuse the cell (empty: stored), as the
  // refusal ends after the column's title.
  std::string sWhyInHours, sWhyInMinutes;

  TOfficeCell At(int nRow, int nCol) const { return {nRow, nCol, bText, sText, dNumber, sFormat}; }
};

inline void PrintTo(const TQuantityCell& C, std::ostream* os) { *os << C.sName; }

inline std::vector<TQuantityCell> QuantityCells() {
  constexpr double kDay = 1, kHour = 1.0 / 24, kSecond = 1.0 / 86400;
  const std::nullopt_t kRefused = std::nullopt;
  const char* const kClockOfADay = "een kloktijd van een dag of meer; gebruik de notatie [u]:mm";
  const char* const kMinutesOfAnHour = "een tijd zonder uren (mm:ss) van een uur of meer; gebruik de notatie [u]:mm";
  const char* const kSecondsOfAMinute = "een tijd in seconden (ss) van een minuut of meer; gebruik de notatie [u]:mm:ss";
  const char* const kWhole = "geen geheel aantal minuten";
  const char* const kNoText = "een tekst die geen geheel getal en geen tijd (zoals 1:30) is";
  const char* const kMoment = "een datum of tijdstip, geen duur";
  struct TCase {
    const char* pName;
    bool bText;
    const char* pText;
    double dNumber;
    const char* pFormat;
    std::optional<double> InHours, InMinutes;
    const char* pWhy;  // why a column refuses it; a fraction of a minute only whole minutes refuse
  } const Cases[] = {
      {"ClockTime", false, "", 1.5 * kHour, "h:mm", 1.5, 1.5, ""},
      {"ClockQuarters", false, "", 0.75 * kHour, "h:mm", 0.75, 0.75, ""},
      // A clock format shows what is left of whole days: 1.0 shows 0:00, 25:30 shows 1:30.
      // 23:59, the last clock time below a day: 1439 minutes, stored to ten decimals.
      {"ClockLastMinuteOfADay", false, "", kDay - 60 * kSecond, "h:mm", 23.9833333333, 23.9833333333, ""},
      {"ClockOfADay", false, "", kDay, "h:mm", kRefused, kRefused, kClockOfADay},
      {"ClockOverADay", false, "", kDay + 1.5 * kHour, "h:mm", kRefused, kRefused, kClockOfADay},
      // Without hours a clock shows what is left of whole hours: 1:30 as mm:ss shows 30:00.
      {"MinutesClock", false, "", 0.75 * kHour, "mm:ss", 0.75, 0.75, ""},
      // 59:59, 3599 seconds, as stored.
      {"MinutesClockLastSecondOfAnHour", false, "", kHour - kSecond, "mm:ss", 0.999722222222, kRefused, kWhole},
      {"MinutesClockOfAnHour", false, "", kHour, "mm:ss", kRefused, kRefused, kMinutesOfAnHour},
      {"MinutesClockOverAnHour", false, "", 1.5 * kHour, "mm:ss", kRefused, kRefused, kMinutesOfAnHour},
      // Seconds alone show what is left of whole minutes: 0:59 (as stored) and a minute.
      {"SecondsClockLastSecondOfAMinute", false, "", 59 * kSecond, "ss", 0.0163888888889, kRefused, kWhole},
      {"SecondsClockOfAMinute", false, "", 60 * kSecond, "ss", kRefused, kRefused, kSecondsOfAMinute},
      {"DurationOfADay", false, "", kDay, "[h]:mm", 24, 24, ""},
      {"DurationOverADay", false, "", kDay + 1.5 * kHour, "[h]:mm", 25.5, 25.5, ""},
      {"DurationInSeconds", false, "", 0.5 * kHour, "[h]:mm:ss", 0.5, 0.5, ""},
      {"DurationInMinutes", false, "", 1.5 * kHour, "[mm]:ss", 1.5, 1.5, ""},
      // 0:30:36 is 30,6 minutes, which whole minutes cannot hold.
      {"ClockWithSeconds", false, "", 0.5 * kHour + 36 * kSecond, "hh:mm:ss", 0.51, kRefused, kWhole},
      {"TextTime", true, "1:30", 0, "", 1.5, 1.5, ""},
      {"TextDecimalComma", true, "1,5", 0, "", kRefused, kRefused, kNoText},
      {"TextWholeNumber", true, " 90 ", 0, "", 90, 1.5, ""},
      {"TextOther", true, "abc", 0, "", kRefused, kRefused, kNoText},
      {"WholeNumber", false, "", 90, "", 90, 1.5, ""},
      {"Fraction", false, "", 1.5, "", 1.5, kRefused, kWhole},
      {"Date", false, "", 45000, "d-m-yyyy", kRefused, kRefused, kMoment},
      {"DateTime", false, "", 45000 + 1.5 * kHour, "dd-mm-yyyy hh:mm", kRefused, kRefused, kMoment},
  };
  std::vector<TQuantityCell> Out;
  for (const bool bXls : {false, true})
    for (const TCase& C : Cases)
      Out.push_back({std::string(C.pName) + (bXls ? "_xls" : "_xlsx"), bXls, C.bText, C.pText, C.dNumber, C.pFormat,
                     C.InHours, C.InMinutes, C.InHours ? "" : C.pWhy, C.InMinutes ? "" : C.pWhy});
  return Out;
}

inline std::string QuantityCellName(const testing::TestParamInfo<TQuantityCell>& Info) { return Info.param.sName; }
