#include "platform/workbook/ZqFormula.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <set>
#include <utility>

#include "platform/workbook/ZqWorkbook.h"

namespace {

constexpr int kMaxRow = 1048576;
constexpr int kMaxCol = 16384;
constexpr int kMaxDepth = 64;

bool IsAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool IsNameChar(char c) { return IsAlpha(c) || IsDigit(c) || c == '_' || c == '.'; }

// One A1 reference at s[i]: "$L$15", "l15". On success n is the index after it.
struct TRef {
  int nCol = 0, nRow = 0;
  bool bAbsCol = false, bAbsRow = false;
  size_t nRowStart = 0, nEnd = 0;  // where the row part starts, the index after the reference
};

bool ParseRef(const std::string& s, size_t i, TRef& R) {
  size_t p = i;
  R.bAbsCol = p < s.size() && s[p] == '$';
  if (R.bAbsCol) ++p;
  size_t nLetters = 0;
  int nCol = 0;
  while (p < s.size() && IsAlpha(s[p]) && nLetters < 4) {
    nCol = nCol * 26 + (std::toupper(static_cast<unsigned char>(s[p])) - 'A' + 1);
    ++p;
    ++nLetters;
  }
  if (nLetters == 0 || nLetters > 3) return false;
  R.nRowStart = p;
  R.bAbsRow = p < s.size() && s[p] == '$';
  if (R.bAbsRow) ++p;
  size_t nDigits = 0;
  long nRow = 0;
  while (p < s.size() && IsDigit(s[p]) && nDigits < 8) {
    nRow = nRow * 10 + (s[p] - '0');
    ++p;
    ++nDigits;
  }
  if (nDigits == 0 || nRow < 1 || nRow > kMaxRow || nCol > kMaxCol) return false;
  // A name or a function ("LOG10(") is no reference.
  if (p < s.size() && (IsNameChar(s[p]) || s[p] == '(')) return false;
  R.nCol = nCol;
  R.nRow = static_cast<int>(nRow);
  R.nEnd = p;
  return true;
}

// The formula with each row reference that is not on another sheet replaced by Fn's row.
std::string MapRowRefs(const std::string& s, const std::function<int(int nRow, bool bAbsRow)>& Fn) {
  std::string sOut;
  sOut.reserve(s.size() + 8);
  bool bQualified = false;  // the next reference follows a sheet name
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"' || c == '\'') {
      // A text, or a quoted sheet name: copied as it is.
      size_t j = i + 1;
      while (j < s.size() && !(s[j] == c && (j + 1 >= s.size() || s[j + 1] != c))) j += s[j] == c ? 2 : 1;
      j = std::min(j + 1, s.size());
      sOut.append(s, i, j - i);
      if (c == '\'' && j < s.size() && s[j] == '!') bQualified = true;
      i = j;
      continue;
    }
    if (c == '!') {
      sOut += c;
      bQualified = true;
      ++i;
      continue;
    }
    const bool bStart = i == 0 || !(IsNameChar(s[i - 1]) || s[i - 1] == '$');
    TRef R;
    if (bStart && (IsAlpha(c) || c == '$') && ParseRef(s, i, R) && !(R.nEnd < s.size() && s[R.nEnd] == '!')) {
      if (bQualified) {
        sOut.append(s, i, R.nEnd - i);
      } else {
        // A range moves as one: when either end leaves the sheet, the whole range is
        // "#REF!", as a spreadsheet writes it, and the formula is no longer computed.
        TRef R2;
        const bool bRange = R.nEnd + 1 < s.size() && s[R.nEnd] == ':' && ParseRef(s, R.nEnd + 1, R2) &&
                            !(R2.nEnd < s.size() && s[R2.nEnd] == '!');
        const int nRow = Fn(R.nRow, R.bAbsRow);
        const int nRow2 = bRange ? Fn(R2.nRow, R2.bAbsRow) : nRow;
        if (nRow < 1 || nRow > kMaxRow || nRow2 < 1 || nRow2 > kMaxRow) {
          sOut += "#REF!";
        } else {
          sOut.append(s, i, R.nRowStart - i);
          sOut += (R.bAbsRow ? "$" : "") + std::to_string(nRow);
          if (bRange) {
            sOut.append(s, R.nEnd, R2.nRowStart - R.nEnd);
            sOut += (R2.bAbsRow ? "$" : "") + std::to_string(nRow2);
          }
        }
        if (bRange) R = R2;
      }
      // The second end of a range shares the first one's sheet.
      if (!(R.nEnd < s.size() && s[R.nEnd] == ':')) bQualified = false;
      i = R.nEnd;
      continue;
    }
    if (bStart && (IsNameChar(c) || c == '$')) {
      // A name, function or number: copied whole, so no reference is read inside it.
      size_t j = i;
      while (j < s.size() && (IsNameChar(s[j]) || s[j] == '$')) ++j;
      sOut.append(s, i, j - i);
      i = j;
      continue;
    }
    if (c != ':' && c != ' ') bQualified = false;
    sOut += c;
    ++i;
  }
  return sOut;
}

// Recursive descent over the few forms a template uses; any other form fails.
class TEval {
 public:
  TEval(const TZqSheet& Sheet, const std::string& s, std::set<std::pair<int, int>>& Busy, int nDepth)
      : m_Sheet(Sheet), m_s(s), m_Busy(Busy), m_nDepth(nDepth) {}

  bool Run(double& d) {
    if (!Expr(d)) return false;
    Blanks();
    return m_i == m_s.size() && std::isfinite(d);
  }

 private:
  void Blanks() {
    while (m_i < m_s.size() && m_s[m_i] == ' ') ++m_i;
  }
  bool Take(char c) {
    Blanks();
    if (m_i < m_s.size() && m_s[m_i] == c) {
      ++m_i;
      return true;
    }
    return false;
  }
  bool Expr(double& d) {
    if (!Term(d)) return false;
    for (;;) {
      double r = 0;
      if (Take('+')) {
        if (!Term(r)) return false;
        d += r;
      } else if (Take('-')) {
        if (!Term(r)) return false;
        d -= r;
      } else {
        return true;
      }
    }
  }
  bool Term(double& d) {
    if (!Factor(d)) return false;
    for (;;) {
      double r = 0;
      if (Take('*')) {
        if (!Factor(r)) return false;
        d *= r;
      } else if (Take('/')) {
        if (!Factor(r) || r == 0) return false;
        d /= r;
      } else {
        return true;
      }
    }
  }
  bool Factor(double& d) {
    if (Take('-')) {
      if (!Factor(d)) return false;
      d = -d;
      return true;
    }
    if (Take('+')) return Factor(d);
    if (Take('(')) return Expr(d) && Take(')');
    Blanks();
    if (m_i >= m_s.size()) return false;
    if (IsDigit(m_s[m_i]) || m_s[m_i] == '.') return Number(d);
    TRef R;
    if (ParseRef(m_s, m_i, R)) {
      m_i = R.nEnd;
      Blanks();
      if (m_i < m_s.size() && (m_s[m_i] == ':' || m_s[m_i] == '!')) return false;  // a range outside SUM
      return CellValue(R.nRow, R.nCol, false, d);
    }
    size_t j = m_i;
    while (j < m_s.size() && IsNameChar(m_s[j])) ++j;
    std::string sName = m_s.substr(m_i, j - m_i);
    for (char& c : sName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (sName != "SUM") return false;
    m_i = j;
    if (!Take('(')) return false;
    d = 0;
    if (Take(')')) return true;
    do {
      double a = 0;
      if (!SumArgument(a)) return false;
      d += a;
    } while (Take(','));
    return Take(')');
  }
  bool Number(double& d) {
    size_t j = m_i;
    while (j < m_s.size() && (IsDigit(m_s[j]) || m_s[j] == '.')) ++j;
    if (j < m_s.size() && (m_s[j] == 'E' || m_s[j] == 'e')) {
      size_t k = j + 1;
      if (k < m_s.size() && (m_s[k] == '+' || m_s[k] == '-')) ++k;
      if (k < m_s.size() && IsDigit(m_s[k])) {
        j = k;
        while (j < m_s.size() && IsDigit(m_s[j])) ++j;
      }
    }
    try {
      size_t n = 0;
      d = std::stod(m_s.substr(m_i, j - m_i), &n);
      if (n != j - m_i) return false;
    } catch (const std::exception&) {
      return false;
    }
    m_i = j;
    return true;
  }
  // A reference or range inside SUM adds its numbers and passes over texts; any other
  // argument is an expression.
  bool SumArgument(double& d) {
    Blanks();
    TRef A;
    if (ParseRef(m_s, m_i, A)) {
      size_t nAfter = A.nEnd;
      while (nAfter < m_s.size() && m_s[nAfter] == ' ') ++nAfter;
      TRef B = A;
      bool bRange = nAfter < m_s.size() && m_s[nAfter] == ':';
      if (bRange) {
        size_t p = nAfter + 1;
        while (p < m_s.size() && m_s[p] == ' ') ++p;
        if (!ParseRef(m_s, p, B)) return false;
      }
      const size_t nEnd = bRange ? B.nEnd : A.nEnd;
      size_t q = nEnd;
      while (q < m_s.size() && m_s[q] == ' ') ++q;
      if (q >= m_s.size() || m_s[q] == ',' || m_s[q] == ')') {
        m_i = nEnd;
        d = 0;
        for (int r = std::min(A.nRow, B.nRow); r <= std::max(A.nRow, B.nRow); ++r)
          for (int c = std::min(A.nCol, B.nCol); c <= std::max(A.nCol, B.nCol); ++c) {
            double v = 0;
            if (!CellValue(r, c, true, v)) return false;
            d += v;
          }
        return true;
      }
      if (bRange) return false;
    }
    return Expr(d);
  }
  // bInSum: texts and logical values count as nothing, as SUM takes them from a range.
  bool CellValue(int nRow, int nCol, bool bInSum, double& d) {
    d = 0;
    const TZqCell* p = m_Sheet.Cell(nRow, nCol);
    if (!p) return true;
    switch (p->Kind) {
      case TZqCellKind::Empty:
        return true;
      case TZqCellKind::Number:
        d = p->dNumber;
        return true;
      case TZqCellKind::Boolean:
        if (!bInSum) d = p->dNumber;
        return true;
      case TZqCellKind::Text:
        return bInSum;
      case TZqCellKind::Formula: {
        if (m_nDepth >= kMaxDepth || !m_Busy.insert({nRow, nCol}).second) return false;  // a loop
        TEval Inner(m_Sheet, p->sFormula, m_Busy, m_nDepth + 1);
        const bool bOk = Inner.Run(d);
        m_Busy.erase({nRow, nCol});
        // The result stored with a formula we cannot compute is the template's, not
        // this sheet's: what reads it is not computed either.
        return bOk;
      }
      default:
        return false;
    }
  }

  const TZqSheet& m_Sheet;
  const std::string& m_s;
  std::set<std::pair<int, int>>& m_Busy;
  int m_nDepth;
  size_t m_i = 0;
};

}  // namespace

std::string ZqFormulaRowsInserted(const std::string& sFormula, int nAt, int nCount) {
  if (nCount <= 0) return sFormula;
  return MapRowRefs(sFormula, [&](int nRow, bool) { return nRow >= nAt ? nRow + nCount : nRow; });
}

std::string ZqFormulaRowsCopied(const std::string& sFormula, int nOffset) {
  if (nOffset == 0) return sFormula;
  return MapRowRefs(sFormula, [&](int nRow, bool bAbsRow) { return bAbsRow ? nRow : nRow + nOffset; });
}

bool ZqEvalFormula(const TZqSheet& Sheet, const std::string& sFormula, double& dValue, int nRow, int nCol) {
  std::set<std::pair<int, int>> Busy;
  if (nRow > 0 && nCol > 0) Busy.insert({nRow, nCol});
  std::string s = sFormula;
  if (!s.empty() && s.front() == '=') s.erase(0, 1);
  TEval E(Sheet, s, Busy, 0);
  double d = 0;
  if (!E.Run(d)) return false;
  dValue = d;
  return true;
}
