/*
 * Holds the cells, row and column properties, merges and formats of a workbook in memory, with the
 * helpers that read and write cell references and classify date formats. Rows and cells are stored
 * sparsely under 1-based numbers: setters create what they need, while lookups fall back to
 * defaults. Inserting or deleting rows renumbers the stored rows and then moves merges, print area
 * and pictures along, so anything new that holds a row number has to be moved there too. Cells
 * refer to formats by number, and the workbook gives equal formats the same number. Sheets are
 * found by name through an index that is rebuilt after a rename.
 */
#include "platform/workbook/ZqWorkbook.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/base/ZqError.h"
#include "platform/workbook/ZqFormula.h"

// The sections are for positive, negative, zero and text values, in that order. The escaped bytes
// are the euro sign in UTF-8.
const char* const ZQ_EURO_ACCOUNTING_FORMAT =
    "_ \"\xE2\x82\xAC\"\\ * #,##0.00_ ;_ \"\xE2\x82\xAC\"\\ * \\-#,##0.00_ ;_ \"\xE2\x82\xAC\"\\ * \"-\"??_ ;_ @_ ";

namespace {

// The size limits of an xlsx sheet; the last column is XFD.
constexpr int MAX_ROW = 1048576;
constexpr int MAX_COL = 16384;

void CheckCell(int nRow, int nCol) {
  if (nRow < 1 || nRow > MAX_ROW || nCol < 1 || nCol > MAX_COL)
    throw EZqError(fmt::format("Ongeldige cel (rij {}, kolom {})", nRow, nCol));
}

// Moves keys from nFrom on by nBy (negative: up; keys that land before nFrom are dropped).
template <class T>
void ShiftKeys(std::map<int, T>& Map, int nFrom, int nBy) {
  // Builds a new map because shifted keys could collide with ones not yet moved. With nFrom 5 and
  // nBy -2, key 7 becomes 5, while 5 and 6 would land on 3 and 4 and are dropped.
  std::map<int, T> Out;
  for (auto& [n, v] : Map) {
    if (n < nFrom) Out.emplace(n, std::move(v));
    else if (n + nBy >= nFrom || nBy > 0) Out.emplace(n + nBy, std::move(v));
  }
  Map = std::move(Out);
}

}  // namespace

// Works in two passes: the first reduces the code to a string of part letters, the second decides
// what those parts mean. The split is needed because an 'm' can be a month or minutes, depending
// on its neighbours.
TZqDateTimeFormat ZqDateTimeFormatOf(const std::string& sCode) {
  // The date and time letters in order ('d', 'm', 'y', 'h', 's'; elapsed parts as 'h', 'm', 's').
  std::string sTokens;
  bool bElapsed = false;
  for (size_t i = 0; i < sCode.size(); ++i) {
    const char c = sCode[i];
    const char l = static_cast<char>(c | 0x20);
    // The first section alone decides; later ones are for negative, zero and text values.
    if (c == ';') break;
    if (c == '"') {
      const size_t n = sCode.find('"', i + 1);
      if (n == std::string::npos) break;
      i = n;
    } else if (c == '\\' || c == '_' || c == '*') {
      // The next character is a literal, a width or a fill character, so a 'd' or 'm' there is no
      // date part.
      ++i;
    } else if (c == '[') {
      const size_t n = sCode.find(']', i + 1);
      if (n == std::string::npos) break;
      const std::string sIn = sCode.substr(i + 1, n - i - 1);
      // [h] or [mm] is an elapsed time; other brackets, such as [Red], add nothing.
      if (!sIn.empty() && sIn.find_first_not_of("hHmMsS") == std::string::npos) {
        sTokens += static_cast<char>(sIn[0] | 0x20);
        bElapsed = true;
      }
      i = n;
    } else if (l == 'a' && (sCode.compare(i, 5, "AM/PM") == 0 || sCode.compare(i, 5, "am/pm") == 0)) {
      // Passes over the marker so that its M is not taken for a month. The loop's own step covers
      // the fifth character.
      i += 4;
    } else if (l == 'a' && i + 2 < sCode.size() && sCode[i + 1] == '/' && (sCode[i + 2] | 0x20) == 'p') {
      i += 2;
    } else if (l == 'd' || l == 'm' || l == 'y' || l == 'h' || l == 's') {
      if (i == 0 || (sCode[i - 1] | 0x20) != l) sTokens += l;  // "yyyy" is one part
    }
  }
  bool bDate = false, bHours = false, bMinutes = false, bSeconds = false;
  for (size_t i = 0; i < sTokens.size(); ++i) {
    const char t = sTokens[i];
    if (t == 'm') {
      // Minutes follow hours or precede seconds: "h:mm" gives "hm" and "mm:ss" gives "ms", both
      // minutes, but "dd-mm-yyyy" gives "dmy", a month.
      const bool bMin = (i > 0 && sTokens[i - 1] == 'h') || (i + 1 < sTokens.size() && sTokens[i + 1] == 's');
      (bMin ? bMinutes : bDate) = true;
    } else {
      (t == 'h' ? bHours : t == 's' ? bSeconds : bDate) = true;
    }
  }
  // A date part outweighs time parts, so "dd-mm-yyyy hh:mm" is a Date.
  if (bDate) return TZqDateTimeFormat::Date;
  if (!bHours && !bMinutes && !bSeconds) return TZqDateTimeFormat::None;
  // Elapsed time does not start again at 0, so it is kept apart from the clock kinds.
  if (bElapsed) return TZqDateTimeFormat::Time;
  // The largest part shown tells where a clock time starts again at 0.
  if (bHours) return TZqDateTimeFormat::Clock;
  return bMinutes ? TZqDateTimeFormat::ClockMinutes : TZqDateTimeFormat::ClockSeconds;
}

std::string ZqCellRef(int nRow, int nCol, bool bAbsolute) {
  std::string sCol;
  // Column letters count from 1 without a zero digit, hence the n - 1. Column 28 gives 'B' (27 %
  // 26 = 1), then n = 1 gives 'A', so "AB".
  for (int n = nCol; n > 0; n = (n - 1) / 26) sCol.insert(sCol.begin(), static_cast<char>('A' + (n - 1) % 26));
  return bAbsolute ? "$" + sCol + "$" + std::to_string(nRow) : sCol + std::to_string(nRow);
}

namespace {
// Reads one reference such as B4 or $B$4 and requires the whole text to be used up. The outputs
// are written on success alone.
bool ParseRef(std::string_view s, int& nRow, int& nCol) {
  size_t i = 0;
  if (i < s.size() && s[i] == '$') ++i;
  long long nC = 0;
  size_t nStart = i;
  while (i < s.size() && ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z'))) {
    // The reverse of ZqCellRef: "AB" is 1 * 26 + 2 = 28. Testing the limit inside the loop keeps a
    // long run of letters from overflowing.
    nC = nC * 26 + ((s[i] & ~0x20) - 'A' + 1);
    if (nC > MAX_COL) return false;
    ++i;
  }
  if (i == nStart) return false;
  if (i < s.size() && s[i] == '$') ++i;
  long long nR = 0;
  size_t nDigits = 0;
  // Eight digits are enough to exceed MAX_ROW; a ninth stays unread and makes the reference fail
  // below.
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && nDigits < 8) {
    nR = nR * 10 + (s[i] - '0');
    ++i;
    ++nDigits;
  }
  if (i != s.size() || nR < 1 || nR > MAX_ROW) return false;
  nRow = static_cast<int>(nR);
  nCol = static_cast<int>(nC);
  return true;
}
}  // namespace

bool ZqParseRange(const std::string& sText, TZqRange& Range, std::string* pSheet) {
  std::string_view s = sText;
  if (!s.empty() && s.front() == '=') s.remove_prefix(1);
  // Searches from the end because a quoted sheet name may itself contain a '!'.
  size_t nBang = s.rfind('!');
  if (nBang != std::string_view::npos) {
    std::string sSheet(s.substr(0, nBang));
    if (sSheet.size() >= 2 && sSheet.front() == '\'' && sSheet.back() == '\'') {
      sSheet = sSheet.substr(1, sSheet.size() - 2);
      std::string sOut;
      // A quote inside a quoted name is written twice: 'It''s' becomes It's.
      for (size_t i = 0; i < sSheet.size(); ++i) {
        sOut += sSheet[i];
        if (sSheet[i] == '\'' && i + 1 < sSheet.size() && sSheet[i + 1] == '\'') ++i;
      }
      sSheet = sOut;
    }
    // The sheet name is handed out before the cells are read, so it can be set even when the
    // result is false.
    if (pSheet) *pSheet = sSheet;
    s = s.substr(nBang + 1);
  } else if (pSheet) {
    pSheet->clear();
  }
  size_t nColon = s.find(':');
  TZqRange r;
  if (!ParseRef(s.substr(0, nColon), r.nRow1, r.nCol1)) return false;
  if (nColon == std::string_view::npos) {
    r.nRow2 = r.nRow1;
    r.nCol2 = r.nCol1;
  } else if (!ParseRef(s.substr(nColon + 1), r.nRow2, r.nCol2)) {
    return false;
  }
  // Corners may come in any order: B4:A2 is stored as rows 2 to 4 and columns 1 to 2.
  if (r.nRow2 < r.nRow1) std::swap(r.nRow1, r.nRow2);
  if (r.nCol2 < r.nCol1) std::swap(r.nCol1, r.nCol2);
  Range = r;
  return true;
}

// ---- TZqSheet

TZqCell* TZqSheet::Cell(int nRow, int nCol) {
  // A lookup with find, so asking for a missing cell does not create it.
  auto itRow = m_Rows.find(nRow);
  if (itRow == m_Rows.end()) return nullptr;
  auto it = itRow->second.Cells.find(nCol);
  return it == itRow->second.Cells.end() ? nullptr : &it->second;
}

const TZqCell* TZqSheet::Cell(int nRow, int nCol) const { return const_cast<TZqSheet*>(this)->Cell(nRow, nCol); }

namespace {
TZqCell& MakeCell(std::map<int, TZqSheet::TRow>& Rows, int nRow, int nCol) {
  // The check comes first, so an invalid position adds no row or cell to the map.
  CheckCell(nRow, nCol);
  return Rows[nRow].Cells[nCol];
}
}  // namespace

TZqCell& TZqSheet::CellAt(int nRow, int nCol) { return MakeCell(m_Rows, nRow, nCol); }

// Replaces the whole value, including an earlier formula. A negative nFormat keeps the cell's own
// format; a cell created here does not take over the format of its row or column.
void TZqSheet::SetText(int nRow, int nCol, const std::string& sText, int nFormat) {
  TZqCell& c = MakeCell(m_Rows, nRow, nCol);
  c.Kind = TZqCellKind::Text;
  c.sText = sText;
  c.sFormula.clear();
  c.dNumber = 0;
  if (nFormat >= 0) c.nFormat = nFormat;
}

void TZqSheet::SetNumber(int nRow, int nCol, double dValue, int nFormat) {
  TZqCell& c = MakeCell(m_Rows, nRow, nCol);
  c.Kind = TZqCellKind::Number;
  c.dNumber = dValue;
  c.sText.clear();
  c.sFormula.clear();
  if (nFormat >= 0) c.nFormat = nFormat;
}

void TZqSheet::SetBoolean(int nRow, int nCol, bool bValue, int nFormat) {
  TZqCell& c = MakeCell(m_Rows, nRow, nCol);
  c.Kind = TZqCellKind::Boolean;
  // A boolean shares the number field, as 1 or 0.
  c.dNumber = bValue ? 1 : 0;
  c.sText.clear();
  c.sFormula.clear();
  if (nFormat >= 0) c.nFormat = nFormat;
}

void TZqSheet::SetFormula(int nRow, int nCol, const std::string& sFormula, int nFormat) {
  TZqCell& c = MakeCell(m_Rows, nRow, nCol);
  c.Kind = TZqCellKind::Formula;
  // Empty marks that there is no result yet; Recalculate fills it in. The number and text of the
  // earlier value stay behind, so ResultKind has to be looked at first.
  c.ResultKind = TZqCellKind::Empty;
  c.sFormula = !sFormula.empty() && sFormula.front() == '=' ? sFormula.substr(1) : sFormula;
  if (nFormat >= 0) c.nFormat = nFormat;
}

void TZqSheet::ClearValue(int nRow, int nCol) {
  if (TZqCell* c = Cell(nRow, nCol)) {
    // The cell stays in the map with its format, so it still counts in RowCount and ColCount.
    int nFormat = c->nFormat;
    *c = TZqCell();
    c->nFormat = nFormat;
  }
}

void TZqSheet::SetCellFormat(int nRow, int nCol, int nFormat) {
  // Creates the cell when it is missing, so formatting an empty position can enlarge the used
  // area.
  TZqCell& c = MakeCell(m_Rows, nRow, nCol);
  c.nFormat = std::max(0, nFormat);
}

// The cell goes before the row and the row before the column. An existing cell decides even when
// its format is 0; for rows and columns a negative number means no format of their own.
int TZqSheet::EffectiveFormat(int nRow, int nCol) const {
  auto itRow = m_Rows.find(nRow);
  if (itRow != m_Rows.end()) {
    auto it = itRow->second.Cells.find(nCol);
    if (it != itRow->second.Cells.end()) return it->second.nFormat;
    if (itRow->second.Info.nFormat >= 0) return itRow->second.Info.nFormat;
  }
  auto itCol = m_Cols.find(nCol);
  if (itCol != m_Cols.end() && itCol->second.nFormat >= 0) return itCol->second.nFormat;
  return 0;
}

// Gives the number of the last row with cells. Rows stored just for their height or format are
// passed over.
int TZqSheet::RowCount() const {
  for (auto it = m_Rows.rbegin(); it != m_Rows.rend(); ++it)
    if (!it->second.Cells.empty()) return it->first;
  return 0;
}

int TZqSheet::ColCount() const {
  int n = 0;
  for (const auto& [nRow, Row] : m_Rows)
    if (!Row.Cells.empty()) n = std::max(n, Row.Cells.rbegin()->first);
  return n;
}

TZqRowInfo TZqSheet::RowInfo(int nRow) const {
  auto it = m_Rows.find(nRow);
  return it == m_Rows.end() ? TZqRowInfo() : it->second.Info;
}

// Creates the row entry, unlike RowInfo, which returns a copy or defaults. The reference gives
// access to the stored properties.
TZqRowInfo& TZqSheet::RowInfoRef(int nRow) {
  CheckCell(nRow, 1);
  return m_Rows[nRow].Info;
}

void TZqSheet::SetRowHeight(int nRow, double dPoints) {
  TZqRowInfo& r = RowInfoRef(nRow);
  r.dHeight = dPoints;
  r.bCustomHeight = true;
}

double TZqSheet::RowHeight(int nRow) const {
  TZqRowInfo r = RowInfo(nRow);
  // A hidden row has no height, so it takes no space in the print layout. A negative height stands
  // for the sheet's default.
  if (r.bHidden) return 0;
  return r.dHeight >= 0 ? r.dHeight : m_dDefaultRowHeight;
}

TZqColInfo TZqSheet::ColInfo(int nCol) const {
  auto it = m_Cols.find(nCol);
  return it == m_Cols.end() ? TZqColInfo() : it->second;
}

TZqColInfo& TZqSheet::ColInfoRef(int nCol) {
  CheckCell(1, nCol);
  return m_Cols[nCol];
}

void TZqSheet::SetColWidth(int nCol, double dChars) { ColInfoRef(nCol).dWidth = dChars; }

double TZqSheet::ColWidth(int nCol) const {
  TZqColInfo c = ColInfo(nCol);
  // Same rules as for RowHeight: hidden is 0, negative is the default width.
  if (c.bHidden) return 0;
  return c.dWidth >= 0 ? c.dWidth : m_dDefaultColWidth;
}

void TZqSheet::AddMerge(const TZqRange& Range) {
  CheckCell(Range.nRow1, Range.nCol1);
  CheckCell(Range.nRow2, Range.nCol2);
  // A single cell is no merge and is ignored without an error.
  if (Range.nRow1 == Range.nRow2 && Range.nCol1 == Range.nCol2) return;
  // Two ranges overlap when they share both a row and a column: A1:B2 and B2:C3 share B2, A1:B1
  // and A2:B2 share nothing. The test expects the corners of Range in ascending order.
  for (const TZqRange& r : m_Merges)
    if (r.nRow1 <= Range.nRow2 && Range.nRow1 <= r.nRow2 && r.nCol1 <= Range.nCol2 && Range.nCol1 <= r.nCol2)
      throw EZqError(fmt::format("Samengevoegde cellen {}:{} overlappen met {}:{}", ZqCellRef(Range.nRow1, Range.nCol1),
                                 ZqCellRef(Range.nRow2, Range.nCol2), ZqCellRef(r.nRow1, r.nCol1),
                                 ZqCellRef(r.nRow2, r.nCol2)));
  m_Merges.push_back(Range);
}

const TZqRange* TZqSheet::MergeAt(int nRow, int nCol) const {
  // The pointer refers into m_Merges, so it must not be kept across a change of the merges.
  for (const TZqRange& r : m_Merges)
    if (r.Contains(nRow, nCol)) return &r;
  return nullptr;
}

// Makes room at nAt and fills it with nCount copies of row nSource, numbered as before the
// insertion. With source 3, nAt 4 and count 2, old row 4 moves to 6 and the copies become rows 4
// and 5.
void TZqSheet::InsertRowCopies(int nSource, int nAt, int nCount) {
  if (nCount <= 0) return;
  CheckCell(nSource, 1);
  CheckCell(nAt, 1);
  if (RowCount() + nCount > MAX_ROW) throw EZqError("Er passen niet meer rijen op het werkblad");
  // The row and its merges are copied before the shift, which may move the source itself. Merges
  // spanning several rows are not repeated.
  TRow Source;
  if (auto it = m_Rows.find(nSource); it != m_Rows.end()) Source = it->second;
  std::vector<TZqRange> SourceMerges;
  for (const TZqRange& r : m_Merges)
    if (r.nRow1 == nSource && r.nRow2 == nSource) SourceMerges.push_back(r);

  ShiftKeys(m_Rows, nAt, nCount);
  // Formulas read the same cells as before, wherever those went.
  for (auto& [nRow, Row] : m_Rows)
    for (auto& [nCol, c] : Row.Cells)
      if (c.Kind == TZqCellKind::Formula) c.sFormula = ZqFormulaRowsInserted(c.sFormula, nAt, nCount);
  // Where the source is after the shift: source 5 with two rows inserted at 3 is now 7, so the
  // copy in row 3 has its formulas moved by -4.
  const int nSourceNow = nSource >= nAt ? nSource + nCount : nSource;
  for (auto& [nCol, c] : Source.Cells)
    if (c.Kind == TZqCellKind::Formula) c.sFormula = ZqFormulaRowsInserted(c.sFormula, nAt, nCount);
  // Top and bottom move separately, so a merge across nAt stretches: rows 2-4 with two rows
  // inserted at 3 become 2-6.
  for (TZqRange& r : m_Merges) {
    if (r.nRow1 >= nAt) r.nRow1 += nCount;
    if (r.nRow2 >= nAt) r.nRow2 += nCount;
  }
  if (m_PrintArea) {
    if (m_PrintArea->nRow1 >= nAt) m_PrintArea->nRow1 += nCount;
    if (m_PrintArea->nRow2 >= nAt) m_PrintArea->nRow2 += nCount;
  }
  for (TZqPicture& p : m_Pictures)
    if (p.nRow >= nAt) p.nRow += nCount;
  if (m_Selection.first >= nAt) m_Selection.first += nCount;

  for (int i = 0; i < nCount; ++i) {
    int nRow = nAt + i;
    m_Rows[nRow] = Source;
    // A copy's formulas read the cells of its own row, as a copied row does.
    for (auto& [nCol, c] : m_Rows[nRow].Cells)
      if (c.Kind == TZqCellKind::Formula) c.sFormula = ZqFormulaRowsCopied(c.sFormula, nRow - nSourceNow);
    for (TZqRange r : SourceMerges) {
      r.nRow1 = r.nRow2 = nRow;
      m_Merges.push_back(r);
    }
  }
  // When the source had no cells, height or format, the copies are taken out again and leave just
  // the shift. The copies are alike, so the first one stands for them.
  if (m_Rows[nAt].Cells.empty() && m_Rows[nAt].Info.dHeight < 0 && m_Rows[nAt].Info.nFormat < 0)
    for (int i = 0; i < nCount; ++i) m_Rows.erase(nAt + i);
}

std::vector<std::pair<int, int>> TZqSheet::Recalculate() {
  std::vector<std::pair<int, int>> NotComputed;
  for (auto& [nRow, Row] : m_Rows)
    for (auto& [nCol, c] : Row.Cells) {
      if (c.Kind != TZqCellKind::Formula) continue;
      double d = 0;
      // A formula that cannot be computed keeps its previous result, and its position is reported
      // to the caller.
      if (!ZqEvalFormula(*this, c.sFormula, d, nRow, nCol)) {
        NotComputed.emplace_back(nRow, nCol);
        continue;
      }
      c.ResultKind = TZqCellKind::Number;
      c.dNumber = d;
      c.sText.clear();
    }
  return NotComputed;
}

void TZqSheet::DeleteRows(int nRow, int nCount) {
  if (nCount <= 0) return;
  CheckCell(nRow, 1);
  int nEnd = nRow + nCount;  // first row that stays
  // The rows are erased first; the shift then closes the gap. Deleting rows 3 and 4 makes nEnd 5,
  // and row 5 becomes 3.
  for (int n = nRow; n < nEnd; ++n) m_Rows.erase(n);
  ShiftKeys(m_Rows, nRow, -nCount);
  std::vector<TZqRange> Kept;
  for (TZqRange r : m_Merges) {
    if (r.nRow1 >= nRow && r.nRow2 < nEnd) continue;
    // An edge inside the deleted rows goes to the nearest row that stays: a top edge to the first
    // row after the gap, a bottom edge to the row before it. Deleting rows 3-4 turns a merge of
    // rows 4-8 into 3-6 and one of rows 2-3 into row 2.
    auto Move = [&](int& n, bool bTop) {
      if (n >= nEnd) n -= nCount;
      else if (n >= nRow) n = bTop ? nRow : nRow - 1;
    };
    Move(r.nRow1, true);
    Move(r.nRow2, false);
    // A merge that has shrunk to one cell is dropped, as AddMerge would not store it either.
    if (r.nRow2 >= r.nRow1 && !(r.nRow1 == r.nRow2 && r.nCol1 == r.nCol2)) Kept.push_back(r);
  }
  m_Merges = std::move(Kept);
  if (m_PrintArea) {
    TZqRange& a = *m_PrintArea;
    if (a.nRow1 >= nRow && a.nRow2 < nEnd) {
      // With the whole print area gone, the layout goes back to the used cells.
      m_PrintArea.reset();
    } else {
      if (a.nRow1 >= nEnd) a.nRow1 -= nCount;
      else if (a.nRow1 >= nRow) a.nRow1 = nRow;
      if (a.nRow2 >= nEnd) a.nRow2 -= nCount;
      else if (a.nRow2 >= nRow) a.nRow2 = nRow - 1;
    }
  }
  std::vector<TZqPicture> Pics;
  for (TZqPicture& p : m_Pictures) {
    // A picture goes with the row it is placed at; pictures further down move up.
    if (p.nRow >= nRow && p.nRow < nEnd) continue;
    if (p.nRow >= nEnd) p.nRow -= nCount;
    Pics.push_back(std::move(p));
  }
  m_Pictures = std::move(Pics);
}

// ---- TZqWorkbook

TZqWorkbook::TZqWorkbook()
    : m_Formats(1),
      m_Theme{0xFFFFFF, 0x000000, 0xEEECE1, 0x1F497D, 0x4F81BD, 0xC0504D,
              0x9BBB59, 0x8064A2, 0x4BACC6, 0xF79646, 0x0000FF, 0x800080} {}

namespace {

// Renames of any sheet: a workbook's index of names is made again after one.
std::atomic<uint64_t> g_nSheetRenames{0};

}  // namespace

// Folds ASCII letters alone, so names differing in the case of an accented letter remain
// different.
std::string ZqSheetNameKey(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

void TZqSheet::SetName(std::string s) {
  m_sName = std::move(s);
  // The counter is shared by all workbooks, so a rename anywhere makes each of them rebuild its
  // index at its next lookup.
  ++g_nSheetRenames;
}

TZqSheet& TZqWorkbook::AddSheet(const std::string& sName) {
  // The duplicate check also brings the index up to date, so adding the one new name below is
  // enough.
  if (sName.empty() || SheetIndex(sName) > 0)
    throw EZqError(fmt::format("Ongeldige of dubbele naam van een werkblad: '{}'", sName));
  m_Sheets.emplace_back(sName);
  m_SheetIndex.emplace(ZqSheetNameKey(sName), SheetCount());
  return m_Sheets.back();
}

TZqSheet& TZqWorkbook::Sheet(int nSheet) {
  if (nSheet < 1 || nSheet > SheetCount()) throw EZqError(fmt::format("Werkblad {} bestaat niet", nSheet));
  return m_Sheets[static_cast<size_t>(nSheet - 1)];
}

const TZqSheet& TZqWorkbook::Sheet(int nSheet) const { return const_cast<TZqWorkbook*>(this)->Sheet(nSheet); }

int TZqWorkbook::SheetIndex(const std::string& sName) const {
  // The counter is read before the names, so a rename during the rebuild is noticed at the next
  // lookup. Though const, this call may rewrite the index.
  const uint64_t nRenames = g_nSheetRenames.load();
  if (nRenames != m_nIndexedRenames) {
    m_SheetIndex.clear();
    for (size_t i = 0; i < m_Sheets.size(); ++i) m_SheetIndex.emplace(ZqSheetNameKey(m_Sheets[i].Name()), static_cast<int>(i) + 1);
    m_nIndexedRenames = nRenames;
  }
  auto it = m_SheetIndex.find(ZqSheetNameKey(sName));
  return it == m_SheetIndex.end() ? 0 : it->second;
}

void TZqWorkbook::SetActiveSheet(int n) {
  // Called for its range check: an invalid number throws before the active sheet changes.
  Sheet(n);
  m_nActive = n;
}

namespace {
std::string ColorKey(const TZqXlsColor& c) { return fmt::format("{}/{}/{}/{}", static_cast<int>(c.Kind), c.nRgb, c.nTheme, c.dTint); }
std::string BorderKey(const TZqBorder& b) { return fmt::format("{}/{}", static_cast<int>(b.Style), ColorKey(b.Color)); }
// Formats with the same key share one number, so a field missing here would make different formats
// merge. The length before the number format keeps its free text apart from the style name that
// follows.
std::string FormatKey(const TZqCellFormat& f) {
  const TZqFont& n = f.Font;
  return fmt::format("{}\x1f{}|{}{}{}{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}\x1f{}\x1f{}", n.sName, n.dSize, n.bBold, n.bItalic,
                     n.bUnderline, n.bStrike, ColorKey(n.Color), n.nFamily, static_cast<int>(f.Fill),
                     ColorKey(f.FillColor), BorderKey(f.Left), BorderKey(f.Right), BorderKey(f.Top),
                     BorderKey(f.Bottom), static_cast<int>(f.HAlign), static_cast<int>(f.VAlign), f.bWrap, f.nIndent,
                     f.sNumFormat.size(), f.sNumFormat, f.sStyle);
}
}  // namespace

int TZqWorkbook::AddFormat(const TZqCellFormat& Format) {
  // Format 0 is the default and is not in the index, so it is compared directly.
  if (Format == m_Formats.front()) return 0;
  std::string sKey = FormatKey(Format);
  auto it = m_FormatIndex.find(sKey);
  if (it != m_FormatIndex.end()) return it->second;
  m_Formats.push_back(Format);
  int n = static_cast<int>(m_Formats.size()) - 1;
  m_FormatIndex.emplace(std::move(sKey), n);
  return n;
}

const TZqCellFormat& TZqWorkbook::Format(int nFormat) const {
  // An unknown number gives the default format instead of an error.
  if (nFormat < 0 || nFormat >= FormatCount()) return m_Formats.front();
  return m_Formats[static_cast<size_t>(nFormat)];
}

bool TZqWorkbook::IsDateFormat(int nFormat) const { return ZqIsDateFormatCode(Format(nFormat).sNumFormat); }

uint32_t TZqWorkbook::ResolveColor(const TZqXlsColor& Color, uint32_t nAuto) const {
  // The automatic colour is returned untinted when no RGB or valid theme colour is set. As an
  // example, black with tint 0.5 gets lightness 0.5 and becomes 0x808080.
  uint32_t n = nAuto;
  if (Color.Kind == TZqXlsColorKind::Rgb) n = Color.nRgb;
  else if (Color.Kind == TZqXlsColorKind::Theme && Color.nTheme >= 0 && Color.nTheme < 12)
    n = m_Theme[static_cast<size_t>(Color.nTheme)];
  else return nAuto;
  if (Color.dTint == 0) return n;
  // The tint works on the lightness of the colour (HLS), as spreadsheet programs do.
  double r = ((n >> 16) & 0xFF) / 255.0, g = ((n >> 8) & 0xFF) / 255.0, b = (n & 0xFF) / 255.0;
  double dMax = std::max({r, g, b}), dMin = std::min({r, g, b});
  double l = (dMax + dMin) / 2, h = 0, s = 0;
  // Greys skip this, as their hue is undefined and the divisions would be by zero.
  if (dMax != dMin) {
    double d = dMax - dMin;
    s = l > 0.5 ? d / (2 - dMax - dMin) : d / (dMax + dMin);
    if (dMax == r) h = (g - b) / d + (g < b ? 6 : 0);
    else if (dMax == g) h = (b - r) / d + 2;
    else h = (r - g) / d + 4;
    h /= 6;
  }
  // A negative tint moves lightness towards 0, a positive one towards 1: 0.4 becomes 0.2 at -0.5
  // and 0.7 at 0.5.
  l = Color.dTint < 0 ? l * (1 + Color.dTint) : l * (1 - Color.dTint) + Color.dTint;
  // Gives one channel for a hue position. The callers pass h shifted by a third, so t is first
  // brought back into 0 to 1.
  auto Hue = [](double p, double q, double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
  };
  if (s == 0) {
    r = g = b = l;
  } else {
    // Pure red at tint -0.5 has l = 0.25 and s = 1, so q = 0.5 and p = 0, which gives 0x800000.
    double q = l < 0.5 ? l * (1 + s) : l + s - l * s, p = 2 * l - q;
    r = Hue(p, q, h + 1.0 / 3);
    g = Hue(p, q, h);
    b = Hue(p, q, h - 1.0 / 3);
  }
  auto Byte = [](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return (Byte(r) << 16) | (Byte(g) << 8) | Byte(b);
}
