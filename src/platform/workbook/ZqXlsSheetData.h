#pragma once
// A sheet's values as TZqXlsFile holds them for the imports: rows by row number, each with
// its cells by column, small and without formats, so a large sheet costs little more than
// its values. Filled by the xlsx reader and by the legacy .xls reader (ZqLoadXlsValues).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/workbook/ZqWorkbook.h"

struct TZqXlsCellRec {
  int32_t nCol = 0;
  TZqCellKind Kind = TZqCellKind::Empty;
  TZqCellKind ResultKind = TZqCellKind::Empty;
  TZqDateTimeFormat DateTime = TZqDateTimeFormat::None;
  uint8_t bText : 1 = 0;  // nStr holds the cell's text
  // Into the shared strings, not the sheet's texts: a shared text is not copied per cell, so a
  // small file cannot blow up into copies of a long text.
  uint8_t bShared : 1 = 0;
  // A cell holds a number (a truth value too) or a text, never both: the two share their place,
  // so a cell takes 16 bytes. A large sheet's cells are most of what a read keeps, and every
  // page of them is touched for the first time as it fills.
  union {
    double dNumber = 0;
    int32_t nStr;  // an index into the sheet's texts or the shared strings; only with bText
  };
  double Number() const { return bText ? 0 : dNumber; }
  void SetText(int32_t n, bool bSharedText) {
    nStr = n;
    bText = 1;
    bShared = bSharedText ? 1 : 0;
  }
};
static_assert(sizeof(TZqXlsCellRec) == 16);

struct TZqXlsRowRec {
  int32_t nRow = 0;
  std::vector<TZqXlsCellRec> Cells;  // by column
};

struct TZqXlsSheetData {
  std::vector<TZqXlsRowRec> Rows;  // by row
  std::vector<std::string> Texts;
  int nRowCount = 0;
  int nColCount = 0;
};

// Sorts by key; of equal keys the last one holds (a cell or row written twice).
template <class T, class TKey>
void ZqSortKeepingLast(std::vector<T>& v, TKey Key) {
  std::stable_sort(v.begin(), v.end(), [&](const T& a, const T& b) { return Key(a) < Key(b); });
  size_t nOut = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    if (nOut > 0 && Key(v[nOut - 1]) == Key(v[i])) v[nOut - 1] = std::move(v[i]);
    else if (nOut++ != i) v[nOut - 1] = std::move(v[i]);
  }
  v.erase(v.begin() + static_cast<std::ptrdiff_t>(nOut), v.end());
}

// Sorts the rows by number; a row given more than once (in several tags or records) becomes
// one row with the cells of all, the last of a column holding.
inline void ZqSortRowsMerging(std::vector<TZqXlsRowRec>& Rows) {
  std::stable_sort(Rows.begin(), Rows.end(), [](const TZqXlsRowRec& a, const TZqXlsRowRec& b) { return a.nRow < b.nRow; });
  size_t nOut = 0;
  for (size_t i = 0; i < Rows.size(); ++i) {
    if (nOut > 0 && Rows[nOut - 1].nRow == Rows[i].nRow) {
      std::vector<TZqXlsCellRec>& Cells = Rows[nOut - 1].Cells;
      Cells.insert(Cells.end(), Rows[i].Cells.begin(), Rows[i].Cells.end());
      ZqSortKeepingLast(Cells, [](const TZqXlsCellRec& c) { return c.nCol; });
      Cells.shrink_to_fit();
    } else if (nOut++ != i) {
      Rows[nOut - 1] = std::move(Rows[i]);
    }
  }
  Rows.erase(Rows.begin() + static_cast<std::ptrdiff_t>(nOut), Rows.end());
}
