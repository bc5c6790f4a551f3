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

  TOfficeCell At(int nRow, int nCol) const { return {nRow, nCol, bText, sText, dNumber, sFormat}; }
};

inline void PrintTo(const TQuantityCell& C, std::ostream* os) { *os << C.sName; }

inline std::vector<TQuantityCell> QuantityCells() {
  constexpr double kDay = 1, kHour = 1.0 / 24, kSecond = 1.0 / 86400;
  const std::nullopt_t kRefused = std::nullopt;
  struct TCase {
    const char* pName;
    bool bText;
    const char* pText;
    double dNumber;
    const char* pFormat;
    std::optional<double> InHours, InMinutes;
  } const Cases[] = {
      {"ClockTime", false, "", 1.5 * kHour, "h:mm", 1.5, 1.5},
      {"ClockQuarters", false, "", 0.75 * kHour, "h:mm", 0.75, 0.75},
      // A clock format shows what is left of whole days: 1.0 shows 0:00, 25:30 shows 1:30.
      // 23:59, the last clock time below a day: 1439 minutes, stored to ten decimals.
      {"ClockLastMinuteOfADay", false, "", kDay - 60 * kSecond, "h:mm", 23.9833333333, 23.9833333333},
      {"ClockOfADay", false, "", kDay, "h:mm", kRefused, kRefused},
      {"ClockOverADay", false, "", kDay + 1.5 * kHour, "h:mm", kRefused, kRefused},
      {"DurationOfADay", false, "", kDay, "[h]:mm", 24, 24},
      {"DurationOverADay", false, "", kDay + 1.5 * kHour, "[h]:mm", 25.5, 25.5},
      {"DurationInSeconds", false, "", 0.5 * kHour, "[h]:mm:ss", 0.5, 0.5},
      // 0:30:36 is 30,6 minutes, which whole minutes cannot hold.
      {"ClockWithSeconds", false, "", 0.5 * kHour + 36 * kSecond, "hh:mm:ss", 0.51, kRefused},
      {"TextTime", true, "1:30", 0, "", 1.5, 1.5},
      {"TextDecimalComma", true, "1,5", 0, "", kRefused, kRefused},
      {"TextWholeNumber", true, " 90 ", 0, "", 90, 1.5},
      {"TextOther", true, "abc", 0, "", kRefused, kRefused},
      {"WholeNumber", false, "", 90, "", 90, 1.5},
      {"Fraction", false, "", 1.5, "", 1.5, kRefused},
      {"Date", false, "", 45000, "d-m-yyyy", kRefused, kRefused},
      {"DateTime", false, "", 45000 + 1.5 * kHour, "dd-mm-yyyy hh:mm", kRefused, kRefused},
  };
  std::vector<TQuantityCell> Out;
  for (const bool bXls : {false, true})
    for (const TCase& C : Cases)
      Out.push_back({std::string(C.pName) + (bXls ? "_xls" : "_xlsx"), bXls, C.bText, C.pText, C.dNumber, C.pFormat,
                     C.InHours, C.InMinutes});
  return Out;
}

inline std::string QuantityCellName(const testing::TestParamInfo<TQuantityCell>& Info) { return Info.param.sName; }
