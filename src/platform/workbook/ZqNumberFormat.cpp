/*
 * Turns a cell's value and its number format code into the text to show, plus the alignment to use
 * under General. ZqShowCell branches on the kind of cell and passes numbers on to ZqShowNumber;
 * both split the format into sections and choose one. The chosen code goes into a TSection, whose
 * Render walks it from left to right and writes literals, digits and date parts to the result. For
 * numbers, a format with a fraction or exponent mark skips that walk and takes the General form. A
 * TSection remembers between date tokens whether an hour came last, so a fresh one is made for
 * each value.
 */
#include "platform/workbook/ZqNumberFormat.h"

#include <fmt/format.h>

#include <cmath>
#include <vector>

namespace {

// Quotes and backslashes stay in the pieces, because Render and HasTextMark read them again; a ";"
// inside them does not split. There is at least one entry, even for an empty format, so callers
// may read Sec[0] unchecked.
std::vector<std::string> Sections(const std::string& s) {
  std::vector<std::string> Out(1);
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      size_t n = s.find('"', i + 1);
      // A quote that is not closed takes the rest of the format as its literal.
      if (n == std::string::npos) n = s.size() - 1;
      Out.back() += s.substr(i, n - i + 1);
      i = n;
    } else if (c == '\\' && i + 1 < s.size()) {
      Out.back() += s.substr(i, 2);
      ++i;
    } else if (c == ';') {
      Out.emplace_back();
    } else {
      Out.back() += c;
    }
  }
  return Out;
}

bool IsGeneral(const std::string& s) {
  std::string l;
  for (char c : s) l += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return l.empty() || l == "general" || l == "standaard";
}

std::string GeneralNumber(double d, char cDec) {
  // Catches negative zero too, which would otherwise print as "-0".
  if (d == 0) return "0";
  // Fifteen significant digits already turn 0.1 + 0.2 into 0.3. A plain result longer than 12
  // characters is formatted again with eleven digits: 1/3 goes from 0.333333333333333 to
  // 0.33333333333, and 1234567890123 becomes 1.2345678901E+12.
  std::string s = fmt::format("{:.15G}", d);
  // Values of a decimal sum such as 0.1 + 0.2 show as the number that was meant.
  if (s.find('E') == std::string::npos && s.size() > 12) s = fmt::format("{:.11G}", d);
  for (char& c : s)
    if (c == '.') c = cDec;
  return s;
}

// Length in bytes of the UTF-8 character that starts at s[i].
size_t CharLen(const std::string& s, size_t i) {
  // The lead byte gives the length. The limit on the last line keeps a character cut off at the
  // end from reaching past the string; i must be below s.size().
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  return std::min(n, s.size() - i);
}

// Counts in eras of 400 years (146097 days) with years that start on 1 March, so the leap day
// falls at the end of a year. Day 43831: z becomes 737730, era 5, doe 7245, yoe 19, doy 306, mp
// 10, which gives day 1, month 1 and, with the one added for January and February, year 2020.
void CivilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468 - 25569;  // from 1899-12-30
  // Division drops the fraction towards zero; the subtraction makes it round down for negative day
  // counts.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (m <= 2));
}

class TSection {
 public:
  TSection(const std::string& sCode, char cDec) : m_s(sCode), m_cDec(cDec), m_cThousands(cDec == '.' ? ',' : '.') {}

  bool IsDate() const { return ZqIsDateFormatCode(m_s); }

  // Looks for a placeholder outside quotes and brackets, and skips the character after a
  // backslash, "_" or "*", so a 0 that is only literal text does not count.
  bool HasDigits() const {
    bool bIn = false;
    for (size_t i = 0; i < m_s.size(); ++i) {
      char c = m_s[i];
      if (c == '"') {
        size_t n = m_s.find('"', i + 1);
        i = n == std::string::npos ? m_s.size() : n;
      } else if (c == '\\' || c == '_' || c == '*') {
        ++i;
      } else if (c == '[') {
        bIn = true;
      } else if (c == ']') {
        bIn = false;
      } else if (!bIn && (c == '0' || c == '#' || c == '?')) {
        return true;
      }
    }
    return false;
  }

  // Walks the code; each digit group, "@" or date code is handed to the callbacks.
  TZqShownText Render(double dValue, const std::string* pText) {
    TZqShownText r;
    std::string& sOut = r.sText;
    bool bNumberDone = false;
    bool bPercent = m_s.find('%') != std::string::npos;
    // With a text to show, date codes are off and letters such as d or m come out as they stand.
    bool bDate = !pText && IsDate();
    for (size_t i = 0; i < m_s.size();) {
      char c = m_s[i];
      if (c == '"') {
        size_t n = m_s.find('"', i + 1);
        if (n == std::string::npos) n = m_s.size();
        sOut += m_s.substr(i + 1, n - i - 1);
        i = n + 1;
      } else if (c == '\\' && i + 1 < m_s.size()) {
        size_t n = CharLen(m_s, i + 1);
        sOut += m_s.substr(i + 1, n);
        i += 1 + n;
      } else if (c == '_' && i + 1 < m_s.size()) {
        sOut += ' ';
        i += 1 + CharLen(m_s, i + 1);
      } else if (c == '*' && i + 1 < m_s.size()) {
        // What was written so far moves to sBefore and sOut starts again for the right-hand part.
        // A second "*" is skipped together with its character.
        if (!r.bFill) {
          r.bFill = true;
          r.sBefore = sOut;
          sOut.clear();
        }
        i += 1 + CharLen(m_s, i + 1);
      } else if (c == '[') {
        size_t n = m_s.find(']', i);
        if (n == std::string::npos) n = m_s.size();
        std::string sIn = m_s.substr(i + 1, n - i - 1);
        // Only elapsed-time brackets write something; the content of others is dropped. After
        // "[h]" the hour flag is set, so in "[h]:mm" the mm means minutes: 1.5 shows as 36:00.
        if (bDate && !sIn.empty() && sIn.find_first_not_of("hHmMsS") == std::string::npos) {
          sOut += Elapsed(dValue, sIn);
          m_bAfterHour = (sIn[0] | 0x20) == 'h';
        }
        i = n + 1;
      } else if (c == '@') {
        if (pText) sOut += *pText;
        ++i;
      } else if (bDate && std::string_view("yYmMdDhHsSaA").find(c) != std::string_view::npos) {
        i = DateToken(i, dValue, sOut);
      } else if (!pText && !bDate && (c == '0' || c == '#' || c == '?' || (c == '.' && NextIsDigit(i)))) {
        size_t nEnd = i;
        while (nEnd < m_s.size() && std::string_view("0#?,.").find(m_s[nEnd]) != std::string_view::npos) ++nEnd;
        // The number goes into the first digit group; later groups are skipped, so it is not
        // written twice. With a percent sign 0.125 is passed as 12.5, and the sign itself is
        // copied later as a literal.
        if (!bNumberDone) sOut += Digits(m_s.substr(i, nEnd - i), bPercent ? dValue * 100 : dValue);
        bNumberDone = true;
        i = nEnd;
      } else {
        size_t n = CharLen(m_s, i);
        sOut += m_s.substr(i, n);
        i += n;
      }
    }
    return r;
  }

 private:
  bool NextIsDigit(size_t i) const {
    return i + 1 < m_s.size() && (m_s[i + 1] == '0' || m_s[i + 1] == '#' || m_s[i + 1] == '?');
  }

  // Works on the absolute value, so a sign is the caller's task. "#,##0.00" with 1234.5 and a
  // decimal comma: the placeholders are "###0" and "00", the rounded whole is 123450, split into
  // 1234 and 50, and the result is 1.234,50.
  std::string Digits(const std::string& sPattern, double dValue) const {
    size_t nDot = sPattern.find('.');
    std::string sInt = sPattern.substr(0, nDot);
    std::string sDec = nDot == std::string::npos ? "" : sPattern.substr(nDot + 1);
    bool bThousands = false;
    std::string sIntPh;
    for (size_t i = 0; i < sInt.size(); ++i) {
      if (sInt[i] == ',') {
        if (i + 1 < sInt.size()) bThousands = true;
      } else {
        sIntPh += sInt[i];
      }
    }
    std::string sDecPh;
    for (char c : sDec)
      if (c != ',') sDecPh += c;
    double dRound = std::round(std::fabs(dValue) * std::pow(10.0, static_cast<double>(sDecPh.size())));
    std::string sAll = fmt::format("{:.0f}", dRound);
    // Pads until one digit is left before the decimals: 0.05 under "0.00" gives "5", then "005",
    // split into "0" and "05".
    if (sAll.size() <= sDecPh.size()) sAll.insert(0, sDecPh.size() - sAll.size() + 1, '0');
    std::string sIntDigits = sAll.substr(0, sAll.size() - sDecPh.size());
    std::string sDecDigits = sAll.substr(sAll.size() - sDecPh.size());
    // A lone zero is removed so that the placeholders decide: "0.00" puts it back, while "#.00"
    // shows .05.
    if (sIntDigits == "0") sIntDigits.clear();
    // Leading places: "0" shows a zero, "?" a blank, "#" nothing.
    size_t nMin = sIntPh.size();
    std::string sIntOut;
    // Only the leftmost places that lack a digit are padded, so 7 under "000" gives 007. A number
    // with more digits than places is kept whole.
    if (sIntDigits.size() < nMin) {
      for (size_t k = 0; k < nMin - sIntDigits.size(); ++k) {
        char p = sIntPh[k];
        if (p == '0') sIntOut += '0';
        else if (p == '?') sIntOut += ' ';
      }
    }
    sIntOut += sIntDigits;
    if (bThousands) {
      std::string sGrouped;
      size_t nDigitsSeen = 0;
      // Goes from the right and sets a separator before a digit that follows three, six or more
      // counted ones. Blanks from "?" are not counted and get no separator.
      for (size_t k = sIntOut.size(); k-- > 0;) {
        bool bDigit = sIntOut[k] >= '0' && sIntOut[k] <= '9';
        if (bDigit && nDigitsSeen > 0 && nDigitsSeen % 3 == 0) sGrouped.insert(sGrouped.begin(), m_cThousands);
        sGrouped.insert(sGrouped.begin(), sIntOut[k]);
        if (bDigit) ++nDigitsSeen;
      }
      sIntOut = sGrouped;
    }
    // Trailing places: "0" shows a zero, "?" a blank, "#" nothing.
    std::string sDecOut = sDecDigits;
    // Runs from the right and stops at the first digit that must stay. 1.5 under "0.##" loses its
    // last zero and shows 1.5; 2 loses both but keeps the decimal mark, which depends on the
    // pattern alone.
    for (size_t k = sDecPh.size(); k-- > 0;) {
      if (sDecOut[k] != '0' || sDecPh[k] == '0') break;
      if (sDecPh[k] == '?') sDecOut[k] = ' ';
      else sDecOut.erase(k, 1);
    }
    std::string s = sIntOut;
    if (nDot != std::string::npos) s += m_cDec + sDecOut;
    return s;
  }

  // The total is not wrapped at a day or an hour: 0.0625 under "[mm]" is 5400 seconds and shows
  // 90. The number of letters sets the least width.
  static std::string Elapsed(double dValue, const std::string& sIn) {
    long long nSec = std::llround(dValue * 86400);
    char c = static_cast<char>(sIn[0] | 0x20);
    long long n = c == 'h' ? nSec / 3600 : c == 'm' ? nSec / 60 : nSec;
    return fmt::format("{:0{}}", n, static_cast<int>(sIn.size()));
  }

  size_t DateToken(size_t i, double dValue, std::string& sOut) {
    static const char* Months[] = {"januari", "februari", "maart", "april", "mei", "juni", "juli",
                                   "augustus", "september", "oktober", "november", "december"};
    static const char* MonthsShort[] = {"jan", "feb", "mrt", "apr", "mei", "jun", "jul", "aug", "sep", "okt", "nov", "dec"};
    static const char* Days[] = {"zaterdag", "zondag", "maandag", "dinsdag", "woensdag", "donderdag", "vrijdag"};
    static const char* DaysShort[] = {"za", "zo", "ma", "di", "wo", "do", "vr"};
    // Rounding to whole seconds comes before the split into day and time, so a time just short of
    // midnight moves the date along with it.
    long long nSecAll = std::llround(dValue * 86400);
    // Rounds down for negative values too, which keeps nSec between 0 and 86399: -1 second is day
    // -1 with 86399 seconds.
    long long nDay = nSecAll >= 0 ? nSecAll / 86400 : -((-nSecAll + 86399) / 86400);
    long long nSec = nSecAll - nDay * 86400;
    int y = 0, mo = 1, d = 1;
    CivilFromDays(nDay, y, mo, d);
    int h = static_cast<int>(nSec / 3600), mi = static_cast<int>(nSec / 60 % 60), s = static_cast<int>(nSec % 60);
    char c = static_cast<char>(m_s[i] | 0x20);
    if (c == 'a' && (m_s.compare(i, 5, "AM/PM") == 0 || m_s.compare(i, 5, "am/pm") == 0)) {
      sOut += h < 12 ? "AM" : "PM";
      return i + 5;
    }
    if (c == 'a') {
      sOut += m_s[i];
      return i + 1;
    }
    size_t n = i;
    while (n < m_s.size() && static_cast<char>(m_s[n] | 0x20) == c) ++n;
    size_t nLen = n - i;
    bool bAmPm = m_s.find("AM/PM") != std::string::npos || m_s.find("am/pm") != std::string::npos;
    switch (c) {
      case 'y': sOut += nLen <= 2 ? fmt::format("{:02}", y % 100) : fmt::format("{:04}", y); break;
      case 'd':
        if (nLen <= 2) {
          sOut += nLen == 2 && d < 10 ? "0" : "";
          sOut += std::to_string(d);
        } else {
          // Day 0, 1899-12-30, is a Saturday, which is why the name tables start there. The second
          // "+ 7" keeps the index positive for negative days. 43831 gives 4, woensdag.
          size_t nDow = static_cast<size_t>((nDay % 7 + 7) % 7);
          sOut += nLen == 3 ? DaysShort[nDow] : Days[nDow];
        }
        break;
      case 'h': {
        // With an AM/PM mark in the section, hours 0 and 12 both show as 12 and 13 shows as 1.
        int hh = bAmPm ? (h % 12 == 0 ? 12 : h % 12) : h;
        sOut += fmt::format("{:0{}}", hh, static_cast<int>(std::min<size_t>(nLen, 2)));
        m_bAfterHour = true;
        break;
      }
      case 's': sOut += fmt::format("{:0{}}", s, static_cast<int>(std::min<size_t>(nLen, 2))); break;
      case 'm': {
        // Minutes right after an hour or right before seconds.
        size_t k = n;
        while (k < m_s.size() && std::string_view(":. ").find(m_s[k]) != std::string_view::npos) ++k;
        // In "h:mm" the hour flag decides, in "mm:ss" the look ahead to s; in "dd-mm" neither
        // holds and the month is written. Three letters or more are a month name in either case.
        bool bMinutes = nLen <= 2 && (m_bAfterHour || (k < m_s.size() && (m_s[k] | 0x20) == 's'));
        if (bMinutes) sOut += fmt::format("{:0{}}", mi, static_cast<int>(nLen));
        else if (nLen <= 2) sOut += fmt::format("{:0{}}", mo, static_cast<int>(nLen));
        else sOut += (nLen == 3 ? MonthsShort : Months)[mo - 1];
        // An hour reaches one m group only; a later one is a month again unless seconds follow it.
        m_bAfterHour = false;
        break;
      }
    }
    // A day, year or second ends the reach of an earlier hour. Literals in between leave the flag
    // alone.
    if (c != 'h' && c != 'm') m_bAfterHour = c == 'h';
    return n;
  }

  std::string m_s;
  char m_cDec;
  char m_cThousands;
  bool m_bAfterHour = false;
};

bool HasTextMark(const std::string& s) {
  bool bQuote = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '"') bQuote = !bQuote;
    else if (!bQuote && s[i] == '\\') ++i;
    else if (!bQuote && s[i] == '@') return true;
  }
  return false;
}

// Tests the whole format, not one section. Date formats may contain these marks, as in
// "dd/mm/yyyy".
bool Supported(const std::string& s) {
  // Fractions and exponents show as General.
  bool bQuote = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '"') bQuote = !bQuote;
    else if (!bQuote && s[i] == '\\') ++i;
    else if (!bQuote && (s[i] == '/' || s[i] == 'E' || s[i] == 'e') && !ZqIsDateFormatCode(s)) return false;
  }
  return true;
}

}  // namespace

TZqShownText ZqShowNumber(double dValue, const std::string& sFormat, char cDecimalSep) {
  TZqShownText r;
  r.GeneralAlign = TZqHAlign::Right;
  std::vector<std::string> Sec = Sections(sFormat);
  if (IsGeneral(Sec[0]) || !Supported(sFormat)) {
    r.sText = GeneralNumber(dValue, cDecimalSep);
    return r;
  }
  std::string sCode = Sec[0];
  bool bMinus = false;
  double dShown = dValue;
  if (Sec.size() >= 3 && dValue == 0) {
    sCode = Sec[2];
  } else if (Sec.size() >= 2 && dValue < 0) {
    sCode = Sec[1];
    // A section for negative values brings its own sign or parentheses, so it gets the absolute
    // value and no minus is added.
    dShown = -dValue;
  } else if (dValue < 0 && !ZqIsDateFormatCode(Sec[0])) {
    bMinus = true;
    dShown = -dValue;
  }
  TSection Section(sCode, cDecimalSep);
  // A text section ("@") shows a number as General.
  if (IsGeneral(sCode) || (HasTextMark(sCode) && !Section.HasDigits() && !Section.IsDate())) {
    // Takes dValue, not dShown, so that -5 under "0;@" keeps its minus.
    r.sText = GeneralNumber(dValue, cDecimalSep);
    return r;
  }
  TZqShownText t = Section.Render(dShown, nullptr);
  // A value that rounds to nothing shows no minus.
  if (bMinus && Section.HasDigits()) {
    bool bNonZero = false;
    for (char c : t.sText) bNonZero = bNonZero || (c >= '1' && c <= '9');
    // With a fill character the minus stands in front of the right-hand part, beside the digits
    // and not at the cell's left edge.
    if (bNonZero) t.sText.insert(0, "-");
  }
  t.GeneralAlign = TZqHAlign::Right;
  return t;
}

TZqShownText ZqShowCell(const TZqCell& Cell, const std::string& sFormat, char cDecimalSep) {
  // A formula is shown by the kind of its stored result, read from the same fields as a plain
  // cell.
  TZqCellKind Kind = Cell.Kind == TZqCellKind::Formula ? Cell.ResultKind : Cell.Kind;
  TZqShownText r;
  switch (Kind) {
    case TZqCellKind::Number: return ZqShowNumber(Cell.dNumber, sFormat, cDecimalSep);
    case TZqCellKind::Boolean:
      r.sText = Cell.dNumber != 0 ? "TRUE" : "FALSE";
      r.GeneralAlign = TZqHAlign::Center;
      return r;
    case TZqCellKind::Error:
      r.sText = Cell.sText;
      r.GeneralAlign = TZqHAlign::Center;
      return r;
    case TZqCellKind::Text: {
      // The section that holds "@" shows texts (the fourth, or the only one that has it).
      std::vector<std::string> Sec = Sections(sFormat);
      if (Sec.size() >= 4) return TSection(Sec[3], cDecimalSep).Render(0, &Cell.sText);
      for (const std::string& s : Sec)
        if (HasTextMark(s)) return TSection(s, cDecimalSep).Render(0, &Cell.sText);
      // Without a section for texts the text is shown unchanged, whatever the number sections say.
      r.sText = Cell.sText;
      return r;
    }
    default: return r;
  }
}
