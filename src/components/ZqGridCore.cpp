/*
 * Holds a grid's cells as texts, sorts, searches and edits its rows, and normalises typed dates,
 * times, postcodes and numbers. A sort by column enters at StringGridSortByCol, which reads the
 * last sort from the grid's tag and the kind of sort from the column name's suffix.
 * StringGridSortRows then has SortOrder turn the cells into keys and a permutation, and
 * ReorderRows applies that to the rows and the selection together. Rows are kept exactly as wide
 * as the column list, so cell access needs no more than a bounds check.
 */
#include "components/ZqGridCore.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>

#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"

namespace {

// Changes the bytes a to z and no others, whatever the locale. The length stays the same, which
// SortOrder relies on when it sizes its buffer before folding.
char UpAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Ranks two texts without regard to ASCII case and answers -1, 0 or 1. On an equal start the
// shorter one comes first: "ab" against "ABC" gives -1.
int CompareFoldedAscii(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Compared as unsigned bytes: where char is signed, bytes from 0x80 up would otherwise rank
    // before the letters, and the result would differ from the string_view comparison in
    // SortOrder.
    const unsigned char ca = static_cast<unsigned char>(UpAscii(a[i]));
    const unsigned char cb = static_cast<unsigned char>(UpAscii(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

template <typename T>
int Sign(T v) {
  return (v > 0) - (v < 0);
}

// Cell answers a reference, so an out-of-range read needs a text that outlives the call.
const std::string g_sEmpty;

// Each row's key beside its index: the sort moves them together, without looking elsewhere.
template <typename TKey>
struct TKeyed {
  TKey Key;
  int nRow;
};

// Cmp(a, b) ranks two keys as <=> does.
template <typename TKey, typename TCmp>
std::vector<int> OrderOfKeys(std::vector<TKeyed<TKey>>& Keyed, bool bDescending, TCmp Cmp) {
  using T = TKeyed<TKey>;
  // Equal keys are ordered by their row: the order is total, so a sort in place gives what a
  // stable sort gives, without the stable sort's buffer of half the keys.
  if (bDescending)
    std::sort(Keyed.begin(), Keyed.end(), [&Cmp](const T& a, const T& b) {
      const auto c = Cmp(a.Key, b.Key);
      // Descending reverses the keys but not the ties. Keys 5, 7, 5 in rows 0, 1, 2 give 1, 0, 2;
      // reading the ascending order 0, 2, 1 backwards would give 1, 2, 0.
      return c != 0 ? c > 0 : a.nRow < b.nRow;
    });
  else
    std::sort(Keyed.begin(), Keyed.end(), [&Cmp](const T& a, const T& b) {
      const auto c = Cmp(a.Key, b.Key);
      return c != 0 ? c < 0 : a.nRow < b.nRow;
    });
  std::vector<int> Order;
  Order.reserve(Keyed.size());
  for (const TKeyed<TKey>& K : Keyed) Order.push_back(K.nRow);
  return Order;
}

template <typename TKey>
std::vector<int> OrderOfKeys(std::vector<TKeyed<TKey>>& Keyed, bool bDescending) {
  return OrderOfKeys(Keyed, bDescending, [](TKey a, TKey b) { return a <=> b; });
}

// A folded text as its place in the buffer of all of them: half the size of a view, so the
// sort moves less.
struct TTextSpan {
  // Offsets of 32 bits, which is why SortOrder refuses more than UINT32_MAX characters in total.
  uint32_t nStart, nLen;
};

}  // namespace

// Existing rows get an empty cell at their end. A name already in use is accepted, and
// ColumnByName then finds the newer column.
int TZqGridData::AddColumn(const std::string& sName, double dWidth, int32_t nTag) {
  m_Cols.push_back(TZqGridColumn{sName, nTag, true, dWidth});
  for (auto& r : m_Rows) r.resize(m_Cols.size());
  return ColumnCount() - 1;
}

int TZqGridData::ColumnByName(std::string_view sName) const {
  for (int i = ColumnCount() - 1; i >= 0; --i)
    if (m_Cols[static_cast<size_t>(i)].sName == sName) return i;
  return -1;
}

void TZqGridData::SetRowCount(int nRows) {
  if (nRows < 0) nRows = 0;
  // New rows are built at full column width, since Cell and SetCell index them without looking at
  // the row's own size.
  m_Rows.resize(static_cast<size_t>(nRows), std::vector<std::string>(m_Cols.size()));
  if (m_nSelected >= nRows) m_nSelected = -1;
}

void TZqGridData::SetRows(std::vector<std::vector<std::string>>&& Rows) {
  m_Rows = std::move(Rows);
  for (std::vector<std::string>& Row : m_Rows) Row.resize(m_Cols.size());
  m_nSelected = -1;
}

// Checks the whole order before the first row moves, so a refused order leaves rows and selection
// as they were. Order {2, 0, 1} turns rows A, B, C into C, A, B.
void TZqGridData::ReorderRows(const std::vector<int>& Order) {
  const size_t n = m_Rows.size();
  if (Order.size() != n)
    RaiseZq(Format("%s: %d rows reordered as %d", m_sName, RowCount(), static_cast<int>(Order.size())));
  std::vector<bool> Done(n);
  int nSelected = -1;
  for (size_t i = 0; i < n; ++i) {
    const int r = Order[i];
    // With exactly n entries, all in range and none repeated, no row can be missing, so that needs
    // no check of its own.
    if (r < 0 || static_cast<size_t>(r) >= n || Done[static_cast<size_t>(r)])
      RaiseZq(Format("%s: row %d reordered twice or not at all", m_sName, r));
    Done[static_cast<size_t>(r)] = true;
    // Row r becomes row i, so a selection on r has to become i. It is stored after the moves.
    if (r == m_nSelected) nSelected = static_cast<int>(i);
  }
  // Moved in place along the cycles of the order: no second list of rows (at a large list a
  // fresh one costs more in first touches of its memory than the moves).
  Done.assign(n, false);
  for (size_t i = 0; i < n; ++i) {
    if (Done[i]) continue;
    // Lifting out the first row of a cycle leaves a gap that the next row fills. For {2, 0, 1} on
    // A, B, C: A is set aside, row 0 takes C, row 2 takes B, and row 1, whose source is the start
    // of the cycle, gets A back.
    std::vector<std::string> First = std::move(m_Rows[i]);
    size_t j = i;
    // A row that stays in place ends this loop at once and is put back where it was.
    for (size_t k; (k = static_cast<size_t>(Order[j])) != i; j = k) {
      m_Rows[j] = std::move(m_Rows[k]);
      Done[j] = true;
    }
    m_Rows[j] = std::move(First);
    Done[j] = true;
  }
  m_nSelected = nSelected;
}

void TZqGridData::AppendRows(std::vector<std::vector<std::string>>&& Rows) {
  // No reserve to the exact size: appended slice by slice, the rows would move every time.
  for (std::vector<std::string>& Row : Rows) {
    Row.resize(m_Cols.size());
    m_Rows.push_back(std::move(Row));
  }
}

// Reading outside the grid gives an empty text, whereas SetCell raises there. The reference points
// into the row itself, so it must not be kept across changes to the rows.
const std::string& TZqGridData::Cell(int nCol, int nRow) const {
  if (nRow < 0 || nRow >= RowCount() || nCol < 0 || nCol >= ColumnCount()) return g_sEmpty;
  return m_Rows[static_cast<size_t>(nRow)][static_cast<size_t>(nCol)];
}

// The temporary selects the overload below, so this does not call itself. The copy is made before
// the write, so sText may be a cell of this same grid, as in StringGridCopyRowData.
void TZqGridData::SetCell(int nCol, int nRow, const std::string& sText) { SetCell(nCol, nRow, std::string(sText)); }

void TZqGridData::SetCell(int nCol, int nRow, std::string&& sText) {
  if (nRow < 0 || nRow >= RowCount() || nCol < 0 || nCol >= ColumnCount())
    RaiseZq(Format("%s: cell %d,%d is out of range", m_sName, nCol, nRow));
  m_Rows[static_cast<size_t>(nRow)][static_cast<size_t>(nCol)] = std::move(sText);
}

// An unknown column raises, but a row out of range still reads as an empty text.
const std::string& TZqGridData::CellByName(std::string_view sCol, int nRow) const {
  const int n = ColumnByName(sCol);
  if (n < 0) RaiseZq(Format("%s: no column %s", m_sName, std::string(sCol)));
  return Cell(n, nRow);
}

void TZqGridData::SetCellByName(std::string_view sCol, int nRow, const std::string& sText) {
  const int n = ColumnByName(sCol);
  if (n < 0) RaiseZq(Format("%s: no column %s", m_sName, std::string(sCol)));
  SetCell(n, nRow, sText);
}

// Looks at what follows the last underscore, case-sensitively: "PRICE_VAL" sorts by value. A name
// without an underscore or with another suffix sorts as text.
TZqSortType GetColSortType(std::string_view sColName) {
  const size_t p = sColName.rfind('_');
  if (p == std::string_view::npos) return stText;
  const std::string_view sSuffix = sColName.substr(p + 1);
  if (sSuffix == "NOSORT") return stNone;
  if (sSuffix == "TXT") return stText;
  if (sSuffix == "VAL") return stValue;
  if (sSuffix == "DMY") return stDateDMY;
  if (sSuffix == "LKPTXT") return stLookupText;
  if (sSuffix == "LKPVAL") return stLookupVal;
  return stText;
}

// Mind the direction: the result is positive when cell j is the larger. With "3" in i and "10" in
// j a value sort gives 1, but a text sort gives -1, because '1' comes before '3'.
int CompareSortCells(const std::string& sCellI, const std::string& sCellJ, TZqSortType SortType) {
  switch (SortType) {
    case stValue:
    case stLookupVal:
      return Sign(StrToFloatExDef(sCellJ, 0) - StrToFloatExDef(sCellI, 0));
    case stDateDMY:
      return Sign(ZqStrToDateDef(sCellJ, dfDMY, 70, 0) - ZqStrToDateDef(sCellI, dfDMY, 70, 0));
    default:
      return CompareFoldedAscii(sCellJ, sCellI);
  }
}

// Shifts the rows from nRow on down by one and empties nRow. With bRowAlreadyAdded the caller has
// already added the spare last row, and its contents are overwritten.
void StringGridInsertRow(TZqGridData& Grd, int nRow, bool bRowAlreadyAdded) {
  if (!bRowAlreadyAdded) Grd.SetRowCount(Grd.RowCount() + 1);
  const int nLast = Grd.RowCount() - 1;
  // The inner max keeps the upper bound from going below the lower one on a grid without rows,
  // which std::clamp does not allow. A position past the end becomes the last row.
  nRow = std::clamp(nRow, 0, std::max(nLast, 0));
  // Goes from the bottom up, so each row is copied before it is overwritten. From the top down,
  // row nRow would be repeated all the way to the end.
  for (int r = nLast; r > nRow; --r) StringGridCopyRowData(Grd, r - 1, r);
  for (int c = 0; c < Grd.ColumnCount(); ++c) Grd.SetCell(c, nRow, "");
}

void StringGridDeleteRow(TZqGridData& Grd, int nRow) {
  if (nRow < 0 || nRow >= Grd.RowCount()) RaiseZq(Format("StringGridDeleteRow: Row %d is out of range", nRow));
  // Read before the rows shrink: SetRowCount drops a selection on the last row. Deleting row 0 of
  // 3 with row 2 selected must end with row 1 selected.
  const int nSel = Grd.Selected();
  for (int r = nRow; r < Grd.RowCount() - 1; ++r) StringGridCopyRowData(Grd, r + 1, r);
  Grd.SetRowCount(Grd.RowCount() - 1);
  // The selection stays on its data row; the deleted row leaves none.
  if (nSel == nRow) Grd.SetSelected(-1);
  else if (nSel > nRow) Grd.SetSelected(nSel - 1);
}

void StringGridCopyRowData(TZqGridData& Grd, int nFromRow, int nToRow) {
  // Both rows are checked here because Cell would answer empty texts for a wrong source row and
  // the target would be silently blanked.
  if (nFromRow < 0 || nFromRow >= Grd.RowCount())
    RaiseZq(Format("StringGridCopyRowData: FromRow %d is out of range", nFromRow));
  if (nToRow < 0 || nToRow >= Grd.RowCount())
    RaiseZq(Format("StringGridCopyRowData: ToRow %d is out of range", nToRow));
  for (int c = 0; c < Grd.ColumnCount(); ++c) Grd.SetCell(c, nToRow, Grd.Cell(c, nFromRow));
}

std::vector<int> SortOrder(int nRows, const std::function<const std::string&(int nRow)>& Key, bool bDescending,
                           TZqSortType SortType) {
  const int n = std::max(nRows, 0);
  switch (SortType) {
    case stValue:
    case stLookupVal: {
      std::vector<TKeyed<double>> Keyed;
      Keyed.reserve(static_cast<size_t>(n));
      // Each text is converted once per row instead of at each comparison. An unreadable number
      // counts as 0 and sorts among the zeros.
      for (int r = 0; r < n; ++r) Keyed.push_back({StrToFloatExDef(Key(r), 0), r});
      return OrderOfKeys(Keyed, bDescending);
    }
    case stDateDMY: {
      std::vector<TKeyed<int32_t>> Keyed;
      Keyed.reserve(static_cast<size_t>(n));
      // Uses the same date format, pivot and default as CompareSortCells, so that both rank dates
      // alike.
      for (int r = 0; r < n; ++r) Keyed.push_back({ZqStrToDateDef(Key(r), dfDMY, 70, 0), r});
      return OrderOfKeys(Keyed, bDescending);
    }
    default: {
      // The folded texts side by side in one buffer, made to measure before it is filled. Compared
      // as string_views do, bytes unsigned and shorter first on an equal start, as
      // CompareFoldedAscii does.
      size_t nChars = 0;
      // The first pass adds up the lengths so the buffer is allocated once. Key must answer the
      // same texts in both passes.
      for (int r = 0; r < n; ++r) nChars += Key(r).size();
      if (nChars > UINT32_MAX) RaiseZq("too much text to sort");
      std::string sChars;
      sChars.reserve(nChars);
      std::vector<TKeyed<TTextSpan>> Keyed;
      Keyed.reserve(static_cast<size_t>(n));
      for (int r = 0; r < n; ++r) {
        const size_t nStart = sChars.size();
        for (const char c : Key(r)) sChars += UpAscii(c);
        Keyed.push_back({{static_cast<uint32_t>(nStart), static_cast<uint32_t>(sChars.size() - nStart)}, r});
      }
      // Taken after the last append, since a growing string may move its buffer. The spans hold
      // offsets for the same reason.
      const char* pChars = sChars.data();
      return OrderOfKeys(Keyed, bDescending, [pChars](TTextSpan a, TTextSpan b) {
        return std::string_view(pChars + a.nStart, a.nLen) <=> std::string_view(pChars + b.nStart, b.nLen);
      });
    }
  }
}

void StringGridSortRows(TZqGridData& Grd, int nSortCol, bool bDescending, TZqSortType SortType) {
  if (Grd.m_bEditorOpen) return;
  // The order is complete before ReorderRows moves anything, so the cells the callback refers to
  // stay put while they are read.
  Grd.ReorderRows(SortOrder(
      Grd.RowCount(), [&Grd, nSortCol](int r) -> const std::string& { return Grd.Cell(nSortCol, r); }, bDescending,
      SortType));
}

// The tag holds the last sort: 0 for none, 100 + column for ascending, -(100 + column) for
// descending. Sorting column 3 sets 103, sorting it again -103, and a third time 103.
// ZQ_SORT_REPEAT keeps both column and direction.
void StringGridSortByCol(TZqGridData* pGrd, int nCol) {
  if (pGrd == nullptr) throw EZqAssertionFailed("StrGrid nil");
  TZqGridData& Grd = *pGrd;
  const int32_t T = Grd.Tag();
  // Values between -100 and 100 other than 0 cannot come from a sort, so the tag is serving
  // another purpose and must not be overwritten.
  if (T != 0 && T > -100 && T < 100)
    throw EZqAssertionFailed(Format("StrGrid %s Tag used NOT ONLY for sorting", Grd.Name()));
  const int nLastCol = std::abs(T) - 100;
  bool bDescending = false;
  if (nCol == ZQ_SORT_REPEAT) {
    if (T == 0) return;
    nCol = nLastCol;
    bDescending = T < 0;
  } else {
    bDescending = T != 0 && nCol == nLastCol && T >= 0;
  }
  try {
    // Checked inside the try, so the error also passes through the handler below and gains the
    // grid's name.
    if (nCol < 0 || nCol >= Grd.ColumnCount()) RaiseZq(Format("column %d does not exist", nCol));
    TZqSortType SortType = GetColSortType(Grd.Column(nCol).sName);
    if (SortType == stNone) return;
    int nSortCol = nCol;
    if (SortType == stLookupText || SortType == stLookupVal) {
      const std::string& sName = Grd.Column(nCol).sName;
      // A lookup column is sorted through its companion if there is one: "CITY_LKPVAL" takes its
      // keys from "CITY_SORT", compared as values. Without a companion its own cells serve.
      const int nComp = Grd.ColumnByName(sName.substr(0, sName.rfind('_')) + "_SORT");
      if (nComp >= 0) nSortCol = nComp;
      SortType = SortType == stLookupText ? stText : stValue;
    }
    // Records the column asked for and not the companion, otherwise the next sort on it would not
    // be recognised as a repeat and would not reverse.
    Grd.SetTag(bDescending ? -(100 + nCol) : 100 + nCol);
    StringGridSortRows(Grd, nSortCol, bDescending, SortType);
  } catch (const std::exception& e) {
    RaiseZq(Format("%s Sort on ColIdx=%d failed: %s", Grd.Name(), nCol, std::string(e.what())));
  }
}

void StringGridShowColsUpTo(TZqGridData& Grd, int nLastVisibleCol) {
  for (int c = 0; c < Grd.ColumnCount(); ++c) Grd.Column(c).bVisible = c <= nLastVisibleCol;
}

// Gives one column the width the other visible ones leave over. With a grid width of 400 and three
// visible columns of 64, dSum is 3 * 63.6 = 190.8 and the column becomes 64 + 400 - 190.8 - 36 =
// 237.2.
void StringGridFitColumns(TZqGridData* pGrd, int nColOrMinusTag) {
  if (pGrd == nullptr) throw EZqAssertionFailed("Resize Grid nil");
  TZqGridData& Grd = *pGrd;
  double dSum = 0;
  for (int c = 0; c < Grd.ColumnCount(); ++c)
    if (Grd.Column(c).bVisible) dSum += Grd.Column(c).dWidth - 0.4;
  int nFit = nColOrMinusTag;
  // A negative argument names the column by its tag: -7 looks for nTag 7, and the last match
  // counts. Without a match nFit stays -1 and no width changes.
  if (nColOrMinusTag < 0) {
    nFit = -1;
    for (int c = 0; c < Grd.ColumnCount(); ++c)
      if (Grd.Column(c).nTag == -nColOrMinusTag) nFit = c;
  }
  if (nFit < 0 || nFit >= Grd.ColumnCount()) return;
  TZqGridColumn& Col = Grd.Column(nFit);
  // A column never gets a negative width, however narrow the grid.
  Col.dWidth = std::max(0.0, Col.dWidth + Grd.Width() - dSum - 36);
}

// Matches the whole cell exactly, case included. nFoundIdx is -1 whenever the answer is false;
// passing the found row plus one as nFirstRow continues the search.
bool FindRowByCode(const TZqGridData* pGrd, int nCol, const std::string& sCode, int& nFoundIdx, int nFirstRow) {
  nFoundIdx = -1;
  if (pGrd != nullptr && nFirstRow >= 0 && nCol >= 0 && nCol < pGrd->ColumnCount()) {
    for (int r = nFirstRow; r < pGrd->RowCount(); ++r) {
      if (pGrd->Cell(nCol, r) == sCode) {
        nFoundIdx = r;
        break;
      }
    }
  }
  return nFoundIdx >= 0;
}

bool NormalizeDateText(std::string& sText, TDateFmt DateFmt, uint16_t nPivot) {
  int32_t nDate = 0;
  if (!ZqStrToDate(sText, DateFmt, nDate, nPivot)) return false;
  sText = ZqDateToStr(nDate, DateFmt, "", "", "");
  return true;
}

// Splits the text into hours and minutes, then checks both. nSecs is written only on success:
// "930" splits into 9 and 30 and gives 34200.
bool ZqStrToClockTime(std::string_view sText, int32_t& nSecs) {
  // The views below point into this string, so it has to live until the end of the function.
  const std::string s = TrimLowChars(sText);
  auto Digits = [](std::string_view v) {
    return !v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  auto Num = [](std::string_view v) {
    int n = 0;
    for (char c : v) n = n * 10 + (c - '0');
    return n;
  };
  std::string_view sHours, sMinutes;
  const size_t nSep = s.find_first_of(":.");
  if (nSep != std::string::npos) {
    sHours = std::string_view(s).substr(0, nSep);
    sMinutes = std::string_view(s).substr(nSep + 1);
    if (sMinutes.size() != 2) return false;
  } else if (s.size() <= 2) {
    sHours = s;
  } else if (s.size() <= 4) {
    // Typed without a separator: the last two digits are the minutes.
    sHours = std::string_view(s).substr(0, s.size() - 2);
    sMinutes = std::string_view(s).substr(s.size() - 2);
  } else {
    return false;
  }
  // Must come before Num, which does not check its input; two digits at most also keep it from
  // overflowing. Missing minutes are allowed and count as 0, missing hours are refused, which
  // covers the empty text.
  if (sHours.size() > 2 || !Digits(sHours) || (!sMinutes.empty() && !Digits(sMinutes))) return false;
  const int nHours = Num(sHours), nMinutes = Num(sMinutes);
  if (nHours > 23 || nMinutes > 59) return false;
  nSecs = nHours * 3600 + nMinutes * 60;
  return true;
}

std::string ClockTimeRefusal(std::string_view sTyped) {
  return "'" + TrimLowChars(sTyped) +
         "' is geen geldige tijd. Voer de tijd in als uu:mm, van 00:00 tot en met 23:59 (bijvoorbeeld 09:30).";
}

bool NormalizeTimeText(std::string& sText, TTimeFmt TimeFmt) {
  int32_t nSecs = 0;
  // A time of day or nothing: "25:00" read as a duration would be rewritten into another time.
  if (!ZqStrToClockTime(sText, nSecs)) return false;
  sText = ZqTimeToStr(nSecs, TimeFmt, ZQ_TIME_FMT_AS_STD, "");
  return true;
}

// Accepts four digits and two letters with up to two blanks between them, and leaves sText alone
// when it answers false.
bool NormalizePostcodeText(std::string& sText, bool bWithBlank) {
  std::string s = TrimLowChars(sText);
  for (char& c : s) c = UpAscii(c);
  if (s.size() < 6 || s.size() > 8) return false;
  for (int i = 0; i < 4; ++i)
    if (s[static_cast<size_t>(i)] < '0' || s[static_cast<size_t>(i)] > '9') return false;
  const int nNum = std::stoi(s.substr(0, 4));
  // Refuses a leading zero such as "0123AB", so %d below always writes four digits.
  if (nNum < 1000 || nNum > 9999) return false;
  // The length tells how many blanks there must be: at 7 characters position 4 is one, at 8
  // characters positions 4 and 5 are.
  if (s.size() > 6 && s[4] != ' ') return false;
  if (s.size() == 8 && s[5] != ' ') return false;
  const char a = s[s.size() - 2], b = s[s.size() - 1];
  if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z') return false;
  sText = Format("%d%s%s", nNum, std::string(bWithBlank ? " " : ""), s.substr(s.size() - 2));
  return true;
}

std::string TidyPostcode(std::string_view s) { return UpperAscii(TrimLowChars(s)); }

void NormalizeFloatText(std::string& sText, int nDigits) {
  const double d = StrToFloatExDef(sText, 0);
  // The number of decimals is kept within 0 to 18 before it goes into the format: the value 3.5
  // with nDigits 2 becomes "3.50".
  sText = Format("%." + std::to_string(std::clamp(nDigits, 0, 18)) + "f", d);
}

