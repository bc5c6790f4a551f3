/*
 * Pins down how numbers are read from loose text and how they are written and rounded. Reading
 * accepts comma and point alike, while most fixed-decimal output follows a decimal mark that is
 * set for the whole program. That mark is shared state, so the fixture sets it around each test.
 * Integers go through a strict 32-bit conversion whose error text shows up in the tolerant readers
 * as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "components/ZQUtils.h"
#include "support/TestSupport.h"

namespace {

// Number output with the Dutch decimal mark, restored after each test.
class ZqNumbers : public ::testing::Test {
 protected:
  void SetUp() override { SetProgramDecimalSeparator(','); }
  // The mark is global, and FixedFormatsUseTheProgramDecimalMark ends with a point set; without
  // this the change would leak into later tests.
  void TearDown() override { SetProgramDecimalSeparator(','); }
};

}  // namespace

// Reading starts at the first number and stops at the first character that no longer fits: "5-3"
// gives 5 and "1.2.3" gives 1.2. A minus counts only directly before the digits or the mark.
TEST_F(ZqNumbers, StrToFloatExReadsTolerantly) {
  const struct {
    const char* sText;
    double dExpected;
  } cases[] = {
      {"12,50", 12.5},
      {"12.50", 12.5},
      {"-.5", -0.5},
      {",75", 0.75},
      {"- 5", 5},        // a blank between minus and digits drops the sign
      {"-€ 5", 5},
      {"-12,5 kg", -12.5},
      {"5-3", 5},
      {"1.2.3", 1.2},
      {"1.234", 1.234},  // a single mark stays the decimal mark
      {"1,234", 1.234},
      {"12.", 12},
      {"12,50.", 12.5},  // a closing full stop is no part of the number
      {"totaal: 7 stuks", 7},
      {"007", 7},
      {"0,0", 0},
      // Both marks: the last is the decimal mark and the others group thousands.
      {"€ 1.234,56", 1234.56},
      {"1,234.56", 1234.56},
      {"€ -1.234.567,89", -1234567.89},
      {"1,234,567.8", 1234567.8},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(c.dExpected, StrToFloatEx(c.sText)) << c.sText;
  // Zero must not keep the sign, which a plain comparison would miss because -0.0 equals 0.0.
  EXPECT_FALSE(std::signbit(StrToFloatEx("-0")));
}

TEST_F(ZqNumbers, StrToFloatExErrorsAndDefault) {
  EXPECT_EQ("StrToFloatEx called without digits in the input string.", ErrorOf([] { StrToFloatEx("abc"); }));
  EXPECT_EQ("StrToFloatEx called without digits in the input string.", ErrorOf([] { StrToFloatEx(""); }));
  // Text without a decimal mark is read as a 32-bit integer and overflows; the next check has a
  // mark, is read as a floating-point number and fits.
  EXPECT_EQ("'3000000000' is not a valid integer value", ErrorOf([] { StrToFloatEx("3000000000"); }));
  EXPECT_DOUBLE_EQ(3000000000.5, StrToFloatEx("3000000000,5"));
  EXPECT_DOUBLE_EQ(-1, StrToFloatExDef("", -1));
  EXPECT_DOUBLE_EQ(-1, StrToFloatExDef("abc", -1));
  EXPECT_DOUBLE_EQ(-1, StrToFloatExDef("3000000000", -1));
  EXPECT_DOUBLE_EQ(2.5, StrToFloatExDef("2,5", -1));
}

TEST_F(ZqNumbers, IntegerReaders) {
  const struct {
    const char* sText;
    int32_t nExpected;
  } cases[] = {
      {"007", 7}, {"x-12y", -12}, {"12.9", 12}, {"a-5", -5}, {"- 5", 5}, {"-5", -5}, {"317 Wijziging", 317},
      {"2147483647", 2147483647},
  };
  for (const auto& c : cases) EXPECT_EQ(c.nExpected, StrToIntEx(c.sText)) << c.sText;
  EXPECT_EQ("StrToIntEx called without digits in the input string.", ErrorOf([] { StrToIntEx(""); }));
  EXPECT_EQ("'99999999999' is not a valid integer value", ErrorOf([] { StrToIntEx("99999999999"); }));
  EXPECT_EQ(-1, StrToIntExDef("geen", -1));
  EXPECT_EQ(-1, StrToIntExDef("99999999999", -1));

  EXPECT_EQ("42", NormalizeIntStr("0042"));
  EXPECT_EQ("", NormalizeIntStr("nul"));
  // Zero and text without digits both give an empty result, so a caller cannot tell them apart.
  EXPECT_EQ("", NormalizeIntStr("000"));

  // The platform conversion that named tags and separated integers use.
  EXPECT_EQ(12, StrToInt(" 12"));
  EXPECT_EQ(12, StrToInt("+12"));
  EXPECT_EQ(INT32_MIN, StrToInt("-2147483648"));
  // The strict conversion accepts leading blanks and a plus sign but no trailing blank. 2147483648
  // is one above the maximum, while its negative is the minimum and is accepted above.
  for (const char* s : {"", "12 ", "1x", "2147483648", "-", "0x10"})
    EXPECT_EQ(std::string("'") + s + "' is not a valid integer value", ErrorOf([&] { StrToInt(s); }));
  EXPECT_EQ(7, StrToIntDef("x", 7));
  EXPECT_TRUE(IsDigitChar('0'));
  EXPECT_FALSE(IsDigitChar('a'));
}

TEST_F(ZqNumbers, SmallConversions) {
  EXPECT_EQ("", IntToStrNoZero(0));
  EXPECT_EQ("-3", IntToStrNoZero(-3));
  // -1 stands for no value here; 0 is a real value and is written.
  EXPECT_EQ("NULL", IntToStrOrNull(-1));
  EXPECT_EQ("0", IntToStrOrNull(0));
  EXPECT_EQ("12", IntToStrOrNull(12));
  EXPECT_EQ(1, BoolToInt(true));
  EXPECT_EQ("0", BoolToStr01(false));
}

// At most 12 significant digits are written, which turns 0.1 + 0.2 into "0.3". 123456789012 just
// fits; with one digit more the exponent form takes over and the last digit is lost. The exponent
// has no plus sign or padding.
TEST_F(ZqNumbers, FloatToStrUSAlwaysWritesAPoint) {
  const struct {
    double d;
    const char* sExpected;
  } cases[] = {
      {0, "0"},
      {0.5, "0.5"},
      {-2.25, "-2.25"},
      {100, "100"},
      {1234.5, "1234.5"},
      {1.0 / 3, "0.333333333333"},
      {0.00001, "0.00001"},
      {0.000001, "1E-6"},
      {123456789012.0, "123456789012"},
      {1234567890123.0, "1.23456789012E12"},
      {1e20, "1E20"},
      {0.1 + 0.2, "0.3"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.sExpected, FloatToStrUS(c.d)) << c.d;
}

TEST_F(ZqNumbers, FixedFormatsUseTheProgramDecimalMark) {
  EXPECT_EQ("12,50", FloatToStrDec(12.5, 2));
  // A half rounds away from zero, not to the even neighbour 12.
  EXPECT_EQ("13", FloatToStrDec(12.5, 0));
  EXPECT_EQ("-0,125", FloatToStrDec(-0.125, 3));

  const struct {
    double d;
    int n;
    bool bPoint;
    const char* sExpected;
  } trims[] = {
      {2.5, 2, false, "2,5"}, {3, 2, false, "3"},    {100, 2, false, "100"}, {10, 2, false, "10"},
      {2.5, 2, true, "2.5"},  {2.004, 2, false, "2"}, {0.25, 3, true, "0.25"},
  };
  // Zeros are dropped only behind the mark, so 100 stays "100". 2.004 first rounds to 2.00 and
  // then loses mark and zeros.
  for (const auto& c : trims) EXPECT_EQ(c.sExpected, FloatToStrTrimZeros(c.d, c.n, c.bPoint)) << c.d;

  const struct {
    double d;
    int nInt, nDec;
    const char* sExpected;
  } sig[] = {
      {123.456, 6, 2, "123,46"},
      {1234567.891, 6, 2, "1234567,9"},
      {12345678.9, 6, 2, "12345679"},
      {12.001, 6, 2, "12"},
      {12.5, 6, 2, "12,50"},
      {12.999, 6, 2, "13"},
      {0.25, 6, 2, "0,25"},
      {0, 6, 2, "0"},
      {-2.5, 6, 2, "-3"},
      {30, 2, 1, "30"},
      {33.33, 2, 1, "33,3"},
      {333.33, 2, 1, "333"},
      {3.33, 2, 1, "3,3"},
  };
  for (const auto& c : sig) EXPECT_EQ(c.sExpected, FloatToStrSignificant(c.d, c.nInt, c.nDec)) << c.d;

  SetProgramDecimalSeparator('.');
  EXPECT_EQ("12.50", FloatToStrDec(12.5, 2));
  EXPECT_EQ("2.5", FloatToStrTrimZeros(2.5, 2, false));
}

TEST_F(ZqNumbers, RoundingAndFloatTests) {
  EXPECT_EQ(3, RoundHalfAwayFromZero(2.5));
  EXPECT_EQ(-3, RoundHalfAwayFromZero(-2.5));
  EXPECT_EQ(2, RoundHalfAwayFromZero(2.4999));
  // Adding 0.5 and rounding down would give 1 here, because the sum rounds up to 1.0 in a double.
  EXPECT_EQ(0, RoundHalfAwayFromZero(0.49999999999999994));
  // Values beyond the 64-bit range stop at its end.
  EXPECT_EQ(INT64_MAX, RoundHalfAwayFromZero(1e300));
  EXPECT_TRUE(SameFloat(1.0, 1.0005, 0.001));
  EXPECT_FALSE(SameFloat(1.0, 1.002, 0.001));
  EXPECT_TRUE(HasFraction(2.25, 0.1));
  // A fraction equal to the tolerance counts as a fraction.
  EXPECT_TRUE(HasFraction(-2.5, 0.5));
  EXPECT_FALSE(HasFraction(2.0001, 0.001));
  EXPECT_DOUBLE_EQ(0, RoundingDeviationPct(0));
  // 2.5 rounds to 3, and the difference of 0.5 is 20 percent of 2.5. Zero is answered with 0,
  // where the division would have no result.
  EXPECT_DOUBLE_EQ(20, RoundingDeviationPct(2.5));
  EXPECT_DOUBLE_EQ(2.5, FloatDiv(5, 2));
}

TEST_F(ZqNumbers, LimitValue) {
  EXPECT_DOUBLE_EQ(10, LimitValue(15, 0, 10, lrClosest));
  EXPECT_DOUBLE_EQ(10, LimitValue(15, 0, 10, lrHigh));
  // The last argument matters only outside the range: lrLow sends 15 to the low bound although it
  // lies above the high one, and leaves 5 alone.
  EXPECT_DOUBLE_EQ(0, LimitValue(15, 0, 10, lrLow));
  EXPECT_DOUBLE_EQ(0, LimitValue(-3, 0, 10, lrClosest));
  EXPECT_DOUBLE_EQ(5, LimitValue(5, 0, 10, lrLow));
  EXPECT_DOUBLE_EQ(10, LimitValue(15, 10, 0, lrClosest));  // inverted range: low
  EXPECT_DOUBLE_EQ(10, LimitValue(-5, 10, 0, lrClosest));
  // NaN is passed on, not replaced by a bound.
  EXPECT_TRUE(std::isnan(LimitValue(std::nan(""), 0, 10, lrLow)));
  EXPECT_EQ("Bad Limit DefaultType 3", ErrorOf([] { LimitValue(15, 0, 10, static_cast<TLimitDefaultType>(3)); }));
}
