/*
 * Builds text from Delphi-style format strings and typed arguments. FormatArgs walks the string,
 * copies plain text and turns each specifier, with the argument at a running index, into a padded
 * part. Floating types go through FormatFloat, which uses FormatFixedUS for fixed notation and
 * puts in the decimal mark of the given settings. A mismatch ends in BadFormat, which throws;
 * SafeFormatArgs turns that into a plain text. The only state shared between calls is the
 * program's decimal mark.
 */
#include "components/ZqFormat.h"

#include <fmt/printf.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "platform/base/ZqError.h"

namespace {

// Atomic so that one thread may set it while others format. Relaxed order is enough, as no other
// data depends on it.
std::atomic<char> g_cDecimalSeparator{','};

[[noreturn]] void BadFormat(std::string_view sFmt) {
  throw EZqError("Format '" + std::string(sFmt) + "' invalid or incompatible with argument");
}

// Works from the right, so "1234567" becomes "1.234.567" with '.' as separator. Pass digits
// without a sign, which would be counted as a digit; a zero cSep turns grouping off.
std::string GroupThousands(const std::string& sDigits, char cSep) {
  std::string sOut;
  int nCount = 0;
  for (auto it = sDigits.rbegin(); it != sDigits.rend(); ++it) {
    if (nCount > 0 && nCount % 3 == 0 && cSep) sOut.insert(sOut.begin(), cSep);
    sOut.insert(sOut.begin(), *it);
    ++nCount;
  }
  return sOut;
}

std::string FormatFloat(double dValue, char cType, int nPrec, const TZqFormatSettings& S) {
  std::string sOut;
  switch (cType) {
    case 'f':
      sOut = FormatFixedUS(dValue, nPrec < 0 ? 2 : nPrec);
      break;
    case 'e':
      // Delphi: precision is the number of significant digits, exponent with sign and 3 digits.
      {
        // One significant digit stands before the point, hence nDigits - 1 decimals: 1234.5 with
        // precision 3 gives "1.23E+03", which becomes "1.23E+003" below. Infinity and NaN have no
        // exponent and stay as printed.
        int nDigits = nPrec < 0 ? 15 : (nPrec < 1 ? 1 : nPrec);
        std::string s = fmt::sprintf("%.*E", nDigits - 1, dValue);
        auto nPos = s.find('E');
        if (nPos != std::string::npos) {
          std::string sMant = s.substr(0, nPos);
          int nExp = std::stoi(s.substr(nPos + 1));
          s = sMant + "E" + (nExp < 0 ? "-" : "+") + fmt::sprintf("%03d", std::abs(nExp));
        }
        sOut = s;
      }
      break;
    case 'g': {
      int nDigits = nPrec < 0 ? 15 : (nPrec < 1 ? 1 : nPrec);
      sOut = fmt::sprintf("%.*G", nDigits, dValue);
      break;
    }
    case 'n':
    case 'm': {
      // The absolute value keeps the sign out of the grouping; it is put back below.
      std::string s = FormatFixedUS(std::fabs(dValue), nPrec < 0 ? 2 : nPrec);
      auto nDot = s.find('.');
      std::string sInt = s.substr(0, nDot);
      std::string sFrac = nDot == std::string::npos ? "" : S.DecimalSeparator + s.substr(nDot + 1);
      // Tests the rounded text, so -0.001 with two decimals gives no minus sign.
      bool bNeg = dValue < 0 && s.find_first_not_of("0.") != std::string::npos;
      std::string sNum = (bNeg ? "-" : "") + GroupThousands(sInt, S.ThousandSeparator) + sFrac;
      // Returns here because the decimal mark is already in place. The replacement after the
      // switch would also turn '.' thousand separators into decimal marks.
      return cType == 'm' ? "\xE2\x82\xAC " + sNum : sNum;
    }
    default:
      break;
  }
  if (S.DecimalSeparator != '.')
    for (char& c : sOut)
      if (c == '.') c = S.DecimalSeparator;
  return sOut;
}

}  // namespace

std::string FormatFixedUS(double dValue, int nDecimals) {
  if (nDecimals < 0) nDecimals = 0;
  if (nDecimals > 100) nDecimals = 100;
  if (std::isfinite(dValue) && std::fabs(dValue) < 1e22) {
    // printf rounds an exact tie to even (12.5 gives 12); users expect 13, as a
    // calculator does. The exact expansion shows whether the value is a tie.
    const std::string sLong = fmt::sprintf("%.*f", nDecimals + 41, dValue);
    // Looks at the first dropped digit: a 5 followed only by zeros is a tie, and the value is
    // moved one step away from zero before printing. 12.5 without decimals gives 13, while 1.005
    // with two gives 1.00, since its stored value lies just below the tie.
    const size_t nDot = sLong.find('.');
    if (nDot != std::string::npos && sLong[nDot + 1 + nDecimals] == '5' &&
        sLong.find_first_not_of('0', nDot + 2 + nDecimals) == std::string::npos)
      dValue = std::nextafter(dValue, dValue < 0 ? -HUGE_VAL : HUGE_VAL);
  }
  std::string s = fmt::sprintf("%.*f", nDecimals, dValue);
  // No "-0.00" for a value that rounds to zero.
  if (s[0] == '-' && s.find_first_not_of("0.", 1) == std::string::npos) s.erase(0, 1);
  return s;
}

TZqFormatSettings GetProgramFormatSettings() {
  TZqFormatSettings S;
  S.DecimalSeparator = g_cDecimalSeparator.load(std::memory_order_relaxed);
  // Derived from the decimal mark so that the two always differ.
  S.ThousandSeparator = S.DecimalSeparator == ',' ? '.' : ',';
  return S;
}

void SetProgramDecimalSeparator(char cDecimalSeparator) {
  g_cDecimalSeparator.store(cDecimalSeparator, std::memory_order_relaxed);
}

TZqFormatSettings UsFormatSettings() { return TZqFormatSettings{'.', ','}; }

// Raises when an argument is missing or has the wrong type; surplus arguments are ignored.
std::string FormatArgs(const TZqFormatSettings& S, std::string_view sFmt,
                       std::initializer_list<TZqFmtArg> Args) {
  std::vector<const TZqFmtArg*> vArgs;
  for (const auto& a : Args) vArgs.push_back(&a);
  std::string sOut;
  size_t nArg = 0;
  size_t i = 0;
  auto nextInt = [&](size_t& p) -> int {
    if (p < sFmt.size() && sFmt[p] == '*') {
      ++p;
      if (nArg >= vArgs.size()) BadFormat(sFmt);
      const auto* pv = std::get_if<int64_t>(&vArgs[nArg]->Value());
      if (!pv) BadFormat(sFmt);
      ++nArg;
      return static_cast<int>(*pv);
    }
    // Stays -1 when no digits follow, so an absent number differs from 0. The limit also keeps n
    // from overflowing.
    int n = -1;
    while (p < sFmt.size() && sFmt[p] >= '0' && sFmt[p] <= '9') {
      n = (n < 0 ? 0 : n) * 10 + (sFmt[p] - '0');
      if (n > 100000) BadFormat(sFmt);
      ++p;
    }
    return n;
  };
  while (i < sFmt.size()) {
    char c = sFmt[i];
    if (c != '%') {
      sOut += c;
      ++i;
      continue;
    }
    ++i;
    if (i >= sFmt.size()) BadFormat(sFmt);
    if (sFmt[i] == '%') {
      sOut += '%';
      ++i;
      continue;
    }
    // [index ":"] ["-"] [width] ["." prec] type
    size_t p = i;
    int nFirst = nextInt(p);
    if (p < sFmt.size() && sFmt[p] == ':') {
      if (nFirst < 0) nFirst = 0;
      // An index moves the running position, so specifiers after it go on from there: "%1:s %s"
      // uses arguments 1 and 2, counted from 0.
      nArg = static_cast<size_t>(nFirst);
      ++p;
      nFirst = -1;
    } else {
      // Digits without a colon were a width, as in "%5d", and are read again as such.
      p = i;  // reparse without index
    }
    bool bLeft = false;
    if (p < sFmt.size() && sFmt[p] == '-') {
      bLeft = true;
      ++p;
    }
    int nWidth = nextInt(p);
    int nPrec = -1;
    if (p < sFmt.size() && sFmt[p] == '.') {
      ++p;
      nPrec = nextInt(p);
      if (nPrec < 0) nPrec = 0;
    }
    if (p >= sFmt.size()) BadFormat(sFmt);
    char cType = static_cast<char>(std::tolower(static_cast<unsigned char>(sFmt[p])));
    bool bUpperHex = sFmt[p] == 'X';
    i = p + 1;
    if (nArg >= vArgs.size()) BadFormat(sFmt);
    const auto& v = vArgs[nArg++]->Value();
    std::string sPart;
    switch (cType) {
      case 'd':
      case 'u': {
        if (const auto* pi = std::get_if<int64_t>(&v)) {
          int64_t n = *pi;
          // Going through 32 bits shows -1 as 4294967295.
          if (cType == 'u' && n < 0) n = static_cast<int64_t>(static_cast<uint32_t>(n));
          sPart = nPrec >= 0 ? fmt::sprintf("%.*lld", nPrec, static_cast<long long>(n))
                             : fmt::sprintf("%lld", static_cast<long long>(n));
        } else if (const auto* pu = std::get_if<uint64_t>(&v)) {
          sPart = nPrec >= 0 ? fmt::sprintf("%.*llu", nPrec, static_cast<unsigned long long>(*pu))
                             : fmt::sprintf("%llu", static_cast<unsigned long long>(*pu));
        } else {
          BadFormat(sFmt);
        }
        break;
      }
      case 'x': {
        // Negative values that fit 32 bits are shown in 32 bits: -1 gives FFFFFFFF, not sixteen
        // digits.
        uint64_t n;
        if (const auto* pi = std::get_if<int64_t>(&v))
          n = *pi < 0 && *pi >= INT32_MIN ? static_cast<uint32_t>(*pi) : static_cast<uint64_t>(*pi);
        else if (const auto* pu = std::get_if<uint64_t>(&v))
          n = *pu;
        else
          BadFormat(sFmt);
        sPart = fmt::sprintf(bUpperHex ? "%.*llX" : "%.*llX", nPrec < 0 ? 1 : nPrec,
                             static_cast<unsigned long long>(n));
        break;
      }
      case 'f':
      case 'e':
      case 'g':
      case 'n':
      case 'm': {
        double d;
        if (const auto* pd = std::get_if<double>(&v))
          d = *pd;
        else if (const auto* pi = std::get_if<int64_t>(&v))
          d = static_cast<double>(*pi);
        else if (const auto* pu = std::get_if<uint64_t>(&v))
          d = static_cast<double>(*pu);
        else
          BadFormat(sFmt);
        sPart = FormatFloat(d, cType, nPrec, S);
        break;
      }
      case 's': {
        if (const auto* ps = std::get_if<std::string>(&v))
          sPart = *ps;
        else if (const auto* pi = std::get_if<int64_t>(&v))
          sPart = std::to_string(*pi);
        else if (const auto* pu = std::get_if<uint64_t>(&v))
          sPart = std::to_string(*pu);
        else
          BadFormat(sFmt);
        // For strings the precision is a maximum length in bytes: "%.3s" cuts "abcdef" to "abc".
        if (nPrec >= 0 && static_cast<size_t>(nPrec) < sPart.size()) sPart.resize(nPrec);
        break;
      }
      case 'p': {
        uint64_t n = 0;
        if (const auto* pu = std::get_if<uint64_t>(&v)) n = *pu;
        else if (const auto* pi = std::get_if<int64_t>(&v)) n = static_cast<uint64_t>(*pi);
        else BadFormat(sFmt);
        sPart = fmt::sprintf("%016llX", static_cast<unsigned long long>(n));
        break;
      }
      default:
        BadFormat(sFmt);
    }
    // The width only pads and never cuts; it counts bytes too.
    if (nWidth > 0 && sPart.size() < static_cast<size_t>(nWidth)) {
      std::string sPad(static_cast<size_t>(nWidth) - sPart.size(), ' ');
      sPart = bLeft ? sPart + sPad : sPad + sPart;
    }
    sOut += sPart;
  }
  return sOut;
}

std::string SafeFormatArgs(const TZqFormatSettings& S, std::string_view sFmt,
                           std::initializer_list<TZqFmtArg> Args) noexcept {
  try {
    return FormatArgs(S, sFmt, Args);
  } catch (...) {
    // Building the fallback text can itself throw, and an exception leaving a noexcept function
    // would end the program, so the last resort is an empty string.
    try {
      return "FMT-EXCEPTION in: " + std::string(sFmt);
    } catch (...) {
      return {};
    }
  }
}
