/*
 * Checks Delphi-style text formatting, the rounding of fixed notation, the errors for faulty
 * format strings, day-number dates and the lookup of embedded data. Most cases sit in tables of
 * expected and actual text that one loop compares.
 */
#include <gtest/gtest.h>

#include "components/ZQUtils.h"

TEST(ZqFormat, DelphiSpecifiers) {
  struct Case {
    std::string sExpected;
    std::string sActual;
  };
  // The decimal separator comes first, then the thousands one: 1234567.891 becomes 1.234.567,89
  // with %.2n.
  const TZqFormatSettings nl{',', '.'};
  const Case cases[] = {
      {"7", FormatUS("%d", 7)},
      {"07", FormatUS("%.2d", 7)},
      {"-05", FormatUS("%.2d", -5)},
      {"ab", FormatUS("%s", "ab")},
      {"12.50", FormatUS("%.2f", 12.5)},
      {"12,50", FormatWith(nl, "%.2f", 12.5)},
      {"1.234.567,89", FormatWith(nl, "%.2n", 1234567.891)},
      {"FF", FormatUS("%x", 255)},
      {"00FF", FormatUS("%.4x", 255)},
      {"b a", FormatUS("%1:s %0:s", "a", "b")},
      {"  x|y  ", FormatUS("%3s|%-3s", "x", "y")},
      {"100%", FormatUS("%d%%", 100)},
      {"3.14", FormatUS("%.*f", 2, 3.14159)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.sExpected, c.sActual);
}

TEST(ZqFormat, FixedNotationRoundsExactHalvesAwayFromZero) {
  // 12.5, 0.125 and 0.375 are exact in binary, so they are true ties: 12.5 must give 13, where
  // rounding half to even would give 12. A value that rounds to zero loses its minus sign.
  const struct {
    double d;
    int nDecimals;
    const char* sExpected;
  } cases[] = {
      {12.5, 0, "13"},   {-12.5, 0, "-13"}, {13.5, 0, "14"},      {0.125, 2, "0.13"},
      {0.375, 2, "0.38"}, {2.675, 2, "2.67"}, // 2.675 is stored just below the half
      {12.4999, 0, "12"}, {-0.001, 2, "0.00"}, {1234.5, 0, "1235"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.sExpected, FormatFixedUS(c.d, c.nDecimals)) << c.d;
  EXPECT_EQ("13", FormatUS("%.0f", 12.5));
  EXPECT_EQ("1.235", FormatWith(TZqFormatSettings{',', '.'}, "%.0n", 1234.5));
}

TEST(ZqFormat, MismatchRaisesButSafeFormatNever) {
  EXPECT_THROW(FormatUS("%d", "text"), EZqError);
  EXPECT_THROW(FormatUS("%d %d", 1), EZqError);
  EXPECT_THROW(FormatUS("%q", 1), EZqError);
  // The missing argument that throws above is reported here inside the returned text.
  EXPECT_EQ("FMT-EXCEPTION in: %d %d", SafeFormatUS("%d %d", 1));
}

TEST(ZqDates, DayNumbersFromDelphiEpoch) {
  // Day 0 is therefore 30 December 1899.
  EXPECT_EQ(1, EncodeDate(1899, 12, 31));
  EXPECT_EQ(36526, EncodeDate(2000, 1, 1));
  int y, m, d;
  DecodeDate(36526, y, m, d);
  EXPECT_EQ(2000, y);
  EXPECT_EQ(1, m);
  EXPECT_EQ(1, d);
  EXPECT_EQ(1, DayOfTheWeek(EncodeDate(2024, 3, 11)));  // Monday
  EXPECT_THROW(EncodeDate(2023, 2, 29), EZqError);
}

#include "TvlEmbeddedData.h"

TEST(EmbeddedData, FilesFromDataFolderAreCompiledIn) {
  EXPECT_EQ("hello\n", TvlEmbeddedData("selftest.txt"));
  // An unknown name yields empty data, not an exception.
  EXPECT_TRUE(TvlEmbeddedData("no-such-file").empty());
}
