// Number parsing, number formatting and rounding.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/printf.h>

#include "components/ZQUtils.h"
#include "components/ZqCents.h"

namespace {

// Turns text into numbers and numbers into text, and rounds, compares and limits doubles. The
// strict TryStrToInt reports bad input through its result, while StrToFloatEx and StrToIntEx first
// skip leading text, cut out a run of digits and raise when that run is absent or out of range.
// The Def variants turn such a failure into a default. Formatting works with "." as the mark, and
// WithProgramMark swaps in the program's own mark as the last step.
[[noreturn]] void NotAnInteger(std::string_view sText) {
  RaiseZq(FormatUS("'%s' is not a valid integer value", std::string(sText)));
}

// sNumber uses "." as decimal mark and holds digits only besides it.
double ParseDecimal(const std::string& sNumber) {
  double d = 0;
  auto [p, ec] = std::from_chars(sNumber.data(), sNumber.data() + sNumber.size(), d);
  // from_chars stops at the first character it cannot use, so the end pointer is compared too;
  // otherwise a partly read text would pass as a number.
  if (ec != std::errc() || p != sNumber.data() + sNumber.size())
    RaiseZq(FormatUS("'%s' is not a valid floating point value", sNumber));
  return d;
}

std::string FixedUS(double dValue, int nDecimals) { return FormatFixedUS(dValue, nDecimals > 30 ? 30 : nDecimals); }

std::string WithProgramMark(std::string s) {
  const char cMark = GetProgramFormatSettings().DecimalSeparator;
  if (cMark != '.')
    for (char& c : s)
      if (c == '.') c = cMark;
  return s;
}

}  // namespace

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

// Accepts leading spaces and one sign, then digits to the very end, so "12 " fails. nValue is
// written only on success.
bool TryStrToInt(std::string_view sText, int32_t& nValue) {
  size_t i = 0;
  while (i < sText.size() && sText[i] == ' ') ++i;
  bool bNeg = false;
  if (i < sText.size() && (sText[i] == '-' || sText[i] == '+')) bNeg = sText[i++] == '-';
  if (i >= sText.size()) return false;
  int64_t n = 0;
  for (; i < sText.size(); ++i) {
    if (!IsDigitChar(sText[i])) return false;
    n = n * 10 + (sText[i] - '0');
    // Stops long digit strings before the 64-bit n can overflow. 2147483648 itself must pass, as
    // it is valid after a minus; the range check below rejects it when positive.
    if (n > 2147483648LL) return false;
  }
  if (bNeg) n = -n;
  if (n > INT32_MAX || n < INT32_MIN) return false;
  nValue = static_cast<int32_t>(n);
  return true;
}

int32_t StrToInt(std::string_view sText) {
  int32_t n = 0;
  if (!TryStrToInt(sText, n)) NotAnInteger(sText);
  return n;
}

int32_t StrToIntDef(std::string_view sText, int32_t nDefault) {
  int32_t n = 0;
  return TryStrToInt(sText, n) ? n : nDefault;
}

// Finds the first number in free text: "EUR -1.234,56" skips to the minus, takes the run
// "1.234,56" and gives -1234.56.
double StrToFloatEx(std::string_view sText) {
  const size_t nLen = sText.size();
  auto IsMark = [](char c) { return c == '.' || c == ','; };
  int nSign = 1;
  char cPending = 0;
  size_t i = 0;
  // Before the run: the sign and a mark directly in front of the digits.
  for (; i < nLen && !IsDigitChar(sText[i]); ++i) {
    const char c = sText[i];
    if (c == '-')
      nSign = -1;
    else if (IsMark(c))
      cPending = c;
    else {
      // Any other character cancels a sign or mark seen earlier, so "- 5" is 5 but "-5" is -5.
      nSign = 1;
      cPending = 0;
    }
  }
  if (i >= nLen) RaiseZq("StrToFloatEx called without digits in the input string.");

  // The candidate number: digits with single marks between them. A mark not
  // followed by a digit ends it and adds nothing ("12." is 12).
  const size_t nStart = i;
  size_t nEnd = i;
  bool bDot = false, bComma = false;
  while (nEnd < nLen) {
    if (IsDigitChar(sText[nEnd])) {
      ++nEnd;
    } else if (IsMark(sText[nEnd]) && nEnd + 1 < nLen && IsDigitChar(sText[nEnd + 1])) {
      (sText[nEnd] == '.' ? bDot : bComma) = true;
      ++nEnd;
    } else {
      break;
    }
  }
  std::string_view sRun = sText.substr(nStart, nEnd - nStart);

  double dValue;
  if (cPending) {
    // ".5", ",75", "-.5": the pending mark is the decimal mark; a later mark ends the number.
    const size_t nStop = sRun.find_first_of(".,");
    dValue = ParseDecimal("0." + std::string(sRun.substr(0, nStop)));
  } else if (bDot && bComma) {
    // "1.234,56" and "1,234.56": the last mark is the decimal mark, earlier ones group.
    const size_t nLast = sRun.find_last_of(".,");
    std::string s;
    for (size_t k = 0; k < sRun.size(); ++k)
      if (IsDigitChar(sRun[k]))
        s += sRun[k];
      else if (k == nLast)
        s += '.';
    dValue = ParseDecimal(s);
  } else if (bDot || bComma) {
    // One kind of mark: the first is the decimal mark and a second one ends the number.
    const size_t nMark = sRun.find_first_of(".,");
    // "1.234" is therefore 1.234 and not a thousand, and "1.234.567" also gives 1.234. Without a
    // second mark nStop is npos and the whole run is kept.
    const size_t nStop = sRun.find_first_of(".,", nMark + 1);
    std::string s(sRun.substr(0, nStop));
    s[nMark] = '.';
    dValue = ParseDecimal(s);
  } else {
    int32_t n = 0;
    // A run without marks must fit 32 bits, so "3000000000" raises.
    if (!TryStrToInt(sRun, n)) NotAnInteger(sRun);
    dValue = n;
  }
  dValue *= nSign;
  // Replaces the negative zero that "-0" produces by a plain zero.
  return dValue == 0 ? 0.0 : dValue;
}

double StrToFloatExDef(std::string_view sText, double dDefault) {
  if (sText.empty()) return dDefault;
  try {
    return StrToFloatEx(sText);
  } catch (...) {
    return dDefault;
  }
}

// Only the character directly before the digits can set the sign: "A-12" is -12, "- 12" is 12.
// Reading ends at the first non-digit, so "12,5" is 12.
int32_t StrToIntEx(std::string_view sText) {
  int nSign = 1;
  size_t i = 0;
  for (; i < sText.size() && !IsDigitChar(sText[i]); ++i) nSign = sText[i] == '-' ? -1 : 1;
  if (i >= sText.size()) RaiseZq("StrToIntEx called without digits in the input string.");
  size_t nEnd = i;
  while (nEnd < sText.size() && IsDigitChar(sText[nEnd])) ++nEnd;
  const std::string_view sRun = sText.substr(i, nEnd - i);
  int32_t n = 0;
  if (!TryStrToInt(sRun, n)) NotAnInteger(sRun);
  // sRun holds no sign, so n is at most 2147483647 and negating it cannot overflow.
  return n * nSign;
}

int32_t StrToIntExDef(std::string_view sText, int32_t nDefault) {
  try {
    return StrToIntEx(sText);
  } catch (...) {
    return nDefault;
  }
}

// "007" becomes "7"; zero, empty text and text without digits all become empty.
std::string NormalizeIntStr(std::string_view sText) { return IntToStrNoZero(StrToIntExDef(sText, 0)); }

std::string IntToStrNoZero(int64_t n) { return n == 0 ? std::string() : std::to_string(n); }

std::string IntToStrOrNull(int64_t n) { return n < 0 ? std::string("NULL") : std::to_string(n); }

int BoolToInt(bool b) { return b ? 1 : 0; }

std::string BoolToStr01(bool b) { return b ? "1" : "0"; }

std::string FloatToStrUS(double dValue) {
  if (std::isnan(dValue)) return "NAN";
  if (std::isinf(dValue)) return dValue > 0 ? "INF" : "-INF";
  if (dValue == 0) return "0";
  const std::string sSign = dValue < 0 ? "-" : "";
  const double dAbs = std::fabs(dValue);
  // Twelve significant digits as d.ddddddddddde[+-]x, then laid out by hand.
  const std::string s = fmt::sprintf("%.11e", dAbs);
  const size_t nE = s.find('e');
  // The exponent comes from the rounded text, so a carry to the next power of ten is already
  // included. 1234.5 gives exponent 3 and, once trimmed, the digits "12345".
  const int nExp = std::atoi(s.c_str() + nE + 1);
  std::string sDigits = s.substr(0, 1) + s.substr(2, nE - 2);
  while (sDigits.size() > 1 && sDigits.back() == '0') sDigits.pop_back();
  // 1e12 becomes "1E12" and 0.000009 becomes "9E-6", while 0.00001 is still written out.
  if (nExp >= 12 || dAbs < 0.00001) {
    std::string sMant = sDigits.substr(0, 1);
    if (sDigits.size() > 1) sMant += "." + sDigits.substr(1);
    return sSign + sMant + "E" + (nExp < 0 ? "-" : "") + std::to_string(std::abs(nExp));
  }
  if (nExp < 0) return sSign + "0." + std::string(static_cast<size_t>(-nExp - 1), '0') + sDigits;
  const size_t nInt = static_cast<size_t>(nExp) + 1;
  // Puts back trimmed zeros that belong to the whole part: 1200 has digits "12" and nInt 4.
  if (sDigits.size() <= nInt) return sSign + sDigits + std::string(nInt - sDigits.size(), '0');
  return sSign + sDigits.substr(0, nInt) + "." + sDigits.substr(nInt);
}

std::string FloatToStrDec(double dValue, int nDecimals) { return WithProgramMark(FixedUS(dValue, nDecimals)); }

std::string FloatToStrTrimZeros(double dValue, int nMaxDecimals, bool bPointAsDecimal) {
  std::string s = FixedUS(dValue, nMaxDecimals);
  // Without this test, zeros of a whole number such as "100" would be stripped.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return bPointAsDecimal ? s : WithProgramMark(s);
}

// Larger numbers get fewer decimals. With nIntDigits 3 and nMaxDecimals 2, 123.456 keeps two,
// 1234.56 becomes 1234.6 and 12345.678 becomes 12346.
std::string FloatToStrSignificant(double dValue, int nIntDigits, int nMaxDecimals) {
  int nDecimals = 0;
  if (dValue > 0) {
    // Truncating first keeps 9.99 at one digit, where rounding would count "10".
    const int nDigits = dValue < 1 ? 1 : static_cast<int>(FixedUS(std::trunc(dValue), 0).size());
    nDecimals = std::min(nMaxDecimals, std::max(0, nIntDigits + nMaxDecimals - nDigits));
  }
  if (nDecimals > 0) {
    const std::string s = FixedUS(dValue, nDecimals);
    // Decimals that all round to zero make a whole number (12.001 and 12.999 alike).
    if (s.find_first_not_of('0', s.find('.') + 1) != std::string::npos) return WithProgramMark(s);
  }
  return std::to_string(RoundHalfAwayFromZero(dValue));
}

int64_t RoundHalfAwayFromZero(double dValue) {
  // Written as a negated comparison so that NaN lands here too and gives 0. Values too large for
  // llround are clamped to the 64-bit limits.
  if (!(std::fabs(dValue) < 9.2e18)) return dValue > 0 ? INT64_MAX : (dValue < 0 ? INT64_MIN : 0);
  return std::llround(dValue);
}

int32_t CheckedCents32(int64_t n) {
  // The negative bound is kept symmetric so that the amount's absolute value fits the document too.
  if (n < -std::numeric_limits<int32_t>::max() || n > std::numeric_limits<int32_t>::max())
    RaiseZq(Format("Bedrag of aantal buiten bereik: %d", n));
  return static_cast<int32_t>(n);
}

bool SameFloat(double a, double b, double dEpsilon) { return std::fabs(a - b) < dEpsilon; }

// Measures the distance to the truncated value, not to the nearest whole number, so 2.999 has a
// fraction of 0.999.
bool HasFraction(double dValue, double dMinimum) { return std::fabs(dValue - std::trunc(dValue)) >= dMinimum; }

double RoundingDeviationPct(double dValue) {
  if (dValue == 0) return 0;
  // 2.5 rounds to 3, a deviation of 0.5 or 20 percent.
  return std::fabs((dValue - static_cast<double>(RoundHalfAwayFromZero(dValue))) / dValue) * 100.0;
}

double LimitValue(double dValue, double dLow, double dHigh, TLimitDefaultType DefaultType) {
  // Both bounds are inclusive, and NaN is returned unchanged because neither comparison holds.
  if (!(dValue < dLow) && !(dValue > dHigh)) return dValue;
  switch (DefaultType) {
    case lrClosest: {
      // Caps at dHigh first and then lifts to dLow, so dLow wins if the bounds are crossed.
      const double dMin = dValue < dHigh ? dValue : dHigh;
      return dLow > dMin ? dLow : dMin;
    }
    case lrLow:
      return dLow;
    case lrHigh:
      return dHigh;
  }
  RaiseZq(FormatUS("Bad Limit DefaultType %d", static_cast<int>(DefaultType)));
}

double FloatDiv(double a, double b) { return a / b; }
