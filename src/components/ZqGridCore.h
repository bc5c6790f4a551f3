#pragma once
// The string grid without a display: named columns (hidden id and "_SORT" columns
// among them), cells as texts, the selected row (-1 = none) and the sort state in the
// grid's tag. The Qt grid draws one of these; screens and tests work on it directly.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "components/ZQUtils.h"

enum TZqSortType : int { stNone = 0, stText = 1, stValue = 2, stDateDMY = 3, stLookupText = 4, stLookupVal = 5 };

// Column index that repeats the last sort.
constexpr int ZQ_SORT_REPEAT = 2147483647;

struct TZqGridColumn {
  std::string sName;
  int32_t nTag = 0;
  bool bVisible = true;
  double dWidth = 64;
};

class TZqGridData {
 public:
  explicit TZqGridData(std::string sName = "Grid") : m_sName(std::move(sName)) {}

  const std::string& Name() const { return m_sName; }
  // Adds a column and answers its index.
  int AddColumn(const std::string& sName, double dWidth = 64, int32_t nTag = 0);
  int ColumnCount() const { return static_cast<int>(m_Cols.size()); }
  TZqGridColumn& Column(int nCol) { return m_Cols.at(static_cast<size_t>(nCol)); }
  const TZqGridColumn& Column(int nCol) const { return m_Cols.at(static_cast<size_t>(nCol)); }
  // Highest index of a column with that name, -1 when none.
  int ColumnByName(std::string_view sName) const;

  int RowCount() const { return static_cast<int>(m_Rows.size()); }
  // New rows are empty; the selection is dropped when its row goes.
  void SetRowCount(int nRows);
  // Replaces all rows by these, each padded or cut to the columns; the selection is dropped.
  void SetRows(std::vector<std::vector<std::string>>&& Rows);
  // Adds these rows after the last, padded or cut the same way; the selection stays.
  void AppendRows(std::vector<std::vector<std::string>>&& Rows);
  const std::string& Cell(int nCol, int nRow) const;
  void SetCell(int nCol, int nRow, const std::string& sText);
  // Takes the text over: a list filled row by row copies no text twice.
  void SetCell(int nCol, int nRow, std::string&& sText);
  // Access by column name; an unknown name raises.
  const std::string& CellByName(std::string_view sCol, int nRow) const;
  void SetCellByName(std::string_view sCol, int nRow, const std::string& sText);

  // -1 means no row is selected.
  int Selected() const { return m_nSelected; }
  void SetSelected(int nRow) { m_nSelected = (nRow >= 0 && nRow < RowCount()) ? nRow : -1; }

  int32_t Tag() const { return m_nTag; }
  void SetTag(int32_t nTag) { m_nTag = nTag; }
  double Width() const { return m_dWidth; }
  void SetWidth(double d) { m_dWidth = d; }
  // While an editor is open the rows are not reordered.
  bool m_bEditorOpen = false;

  // Puts the rows in this order (Order[i]: the row that becomes row i), each row moved once; the
  // selection follows its row. Order must hold every row once.
  void ReorderRows(const std::vector<int>& Order);

 private:
  std::string m_sName;
  std::vector<TZqGridColumn> m_Cols;
  std::vector<std::vector<std::string>> m_Rows;
  int m_nSelected = -1;
  int32_t m_nTag = 0;
  double m_dWidth = 400;
};

TZqSortType GetColSortType(std::string_view sColName);
// Sign of (value of row j) - (value of row i).
int CompareSortCells(const std::string& sCellI, const std::string& sCellJ, TZqSortType SortType);

void StringGridInsertRow(TZqGridData& Grd, int nRow, bool bRowAlreadyAdded);
void StringGridDeleteRow(TZqGridData& Grd, int nRow);
void StringGridCopyRowData(TZqGridData& Grd, int nFromRow, int nToRow);
// The order of nRows rows by their keys (Order[i]: the row that comes i-th), as CompareSortCells
// ranks them: each key is read once for its value (a text also once before, for its length), and
// rows with equal keys keep their order.
std::vector<int> SortOrder(int nRows, const std::function<const std::string&(int nRow)>& Key, bool bDescending,
                           TZqSortType SortType);
// Sorts the rows on one column by SortOrder; the selection follows its row.
void StringGridSortRows(TZqGridData& Grd, int nSortCol, bool bDescending, TZqSortType SortType);
void StringGridSortByCol(TZqGridData* pGrd, int nCol);
void StringGridShowColsUpTo(TZqGridData& Grd, int nLastVisibleCol);
void StringGridFitColumns(TZqGridData* pGrd, int nColOrMinusTag);
bool FindRowByCode(const TZqGridData* pGrd, int nCol, const std::string& sCode, int& nFoundIdx, int nFirstRow);

// The texts the input normalisers write; each answers whether the input could be read.
bool NormalizeDateText(std::string& sText, TDateFmt DateFmt, uint16_t nPivot);
// A time of day as a user types it into a clock-time field: "9:30", "09.30", "0930", "930"
// or whole hours "9"; hours 0..23, minutes 0..59 of exactly two digits. Anything else
// (25:00, 24:00, 23:60, 12:3, an empty text) is no time of day and answers False.
bool ZqStrToClockTime(std::string_view sText, int32_t& nSecs);
// The refusal of a typed text that is no time of day.
std::string ClockTimeRefusal(std::string_view sTyped);
// A time of day (ZqStrToClockTime); other text stays as typed.
bool NormalizeTimeText(std::string& sText, TTimeFmt TimeFmt);
bool NormalizePostcodeText(std::string& sText, bool bWithBlank);
// A postcode as every address stores it: trimmed, in capitals ("1234ab " is stored "1234AB").
std::string TidyPostcode(std::string_view s);
// Always rewrites: the number read (0 when unreadable) with nDigits decimals.
void NormalizeFloatText(std::string& sText, int nDigits);
