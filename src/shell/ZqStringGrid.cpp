/*
 * Shows a text grid in a Qt table view: m_Data holds cells, columns and the selected row, and the
 * model reads from it on demand. Changes go to m_Data first, or between BeginAppend and EndAppend,
 * and are then announced through the model; ShowSelection copies the stored selection back to the
 * view. While m_nSilent is above zero, row changes in the view are neither stored nor reported, so
 * code can move the selection quietly. An edit passes through setData, which records the cell, and
 * closeEditor, which reports it. The progress delegate at the end paints a cell's number as a
 * percentage bar.
 */
#include "shell/ZqStringGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QStyleOptionProgressBar>
#include <QItemSelectionModel>
#include <QResizeEvent>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "platform/ui/ZqQtServices.h"

namespace {
// The column widths fit the texts of this many first rows.
constexpr int MEASURED_ROWS = 500;
}  // namespace

// Cells have no children, so a valid parent has no rows or columns; only the invalid root index
// gives the table's size.
int TZqGridModel::rowCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : m_Data.RowCount(); }
int TZqGridModel::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : m_Data.ColumnCount();
}
// The edit role gives the same text as the display role, so an editor opens on the full cell text.
QVariant TZqGridModel::data(const QModelIndex& Index, int nRole) const {
  if (!Index.isValid() || (nRole != Qt::DisplayRole && nRole != Qt::EditRole)) return {};
  return ToQ(m_Data.Cell(Index.column(), Index.row()));
}
QVariant TZqGridModel::headerData(int nSection, Qt::Orientation Orientation, int nRole) const {
  if (nRole != Qt::DisplayRole || Orientation != Qt::Horizontal) return {};
  if (nSection >= 0 && static_cast<size_t>(nSection) < m_Headers.size()) return m_Headers[static_cast<size_t>(nSection)];
  return {};
}

// Without a CanEdit function no cell is editable; with one, it is asked again for each cell on
// every call.
Qt::ItemFlags TZqGridModel::flags(const QModelIndex& Index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(Index);
  if (Index.isValid() && CanEdit && CanEdit(Index.column(), Index.row())) f |= Qt::ItemIsEditable;
  return f;
}

// Asks CanEdit again before writing. OnCellSet fires for every accepted write, even when the text
// is the same as before, and it comes after dataChanged.
bool TZqGridModel::setData(const QModelIndex& Index, const QVariant& Value, int nRole) {
  if (!Index.isValid() || nRole != Qt::EditRole || !CanEdit || !CanEdit(Index.column(), Index.row())) return false;
  m_Data.SetCell(Index.column(), Index.row(), FromQ(Value.toString()));
  emit dataChanged(Index, Index);
  if (OnCellSet) OnCellSet(Index.column(), Index.row());
  return true;
}

TZqStringGrid::TZqStringGrid(const std::string& sName, QWidget* pParent)
    : QTableView(pParent), m_Data(sName), m_Model(m_Data, this) {
  setObjectName(ToQ(sName));
  setModel(&m_Model);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAlternatingRowColors(true);
  verticalHeader()->hide();
  horizontalHeader()->setSectionsClickable(true);
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int nCol) { ZqGuarded([&] { SortByCol(nCol); }); });
  // Has to come after setModel, which gives the view a new selection model; a connection made
  // earlier would not hear it.
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& Cur, const QModelIndex&) {
            if (m_nSilent > 0) return;
            m_Data.SetSelected(Cur.isValid() ? Cur.row() : -1);
            if (OnSelChanged) ZqGuarded([&] { OnSelChanged(m_Data.Selected()); });
          });
  // Not held back by m_nSilent, so m_nCurCol also follows moves made by code. An invalid index
  // leaves the last column remembered.
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& Cur) {
    if (Cur.isValid()) m_nCurCol = Cur.column();
  });
  // Only remembers the cell; closeEditor reports it once the editor is gone. A column of -1 means
  // that nothing was written.
  m_Model.OnCellSet = [this](int nCol, int nRow) {
    m_nSetCol = nCol;
    m_nSetRow = nRow;
  };
}

void TZqStringGrid::SetCellSelect(bool bOn) {
  m_bCellSelect = bOn;
  setSelectionBehavior(bOn ? QAbstractItemView::SelectItems : QAbstractItemView::SelectRows);
}

// Gives -1 without a selected row. When whole rows are selected the column is 0, whatever cell was
// clicked.
int TZqStringGrid::SelectedCol() const {
  if (m_Data.Selected() < 0) return -1;
  return m_bCellSelect ? m_nCurCol : 0;
}

void TZqStringGrid::SetCanEditCell(std::function<bool(int nCol, int nRow)> fCanEdit) {
  m_Model.CanEdit = std::move(fCanEdit);
  setEditTriggers(m_Model.CanEdit ? QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                                        QAbstractItemView::DoubleClicked
                                  : QAbstractItemView::NoEditTriggers);
}

// Ends an open edit from code as if the user had finished it: commitData writes through setData,
// then closeEditor reports the cell. NoHint keeps the current cell where it is.
void TZqStringGrid::CommitEditor() {
  if (!EditorOpen()) return;
  QWidget* pEditor = indexWidget(currentIndex());
  if (pEditor == nullptr) return;
  commitData(pEditor);
  closeEditor(pEditor, QAbstractItemDelegate::NoHint);
}

void TZqStringGrid::closeEditor(QWidget* pEditor, QAbstractItemDelegate::EndEditHint Hint) {
  // Copied and cleared before anything else runs, so that an edit started by the handler below
  // records its own cell. After a cancelled edit the column is still -1 and OnEditingDone is not
  // called.
  const int nCol = m_nSetCol, nRow = m_nSetRow;
  m_nSetCol = m_nSetRow = -1;
  // The editor does not move on by itself (Tab in an editor): where the current
  // cell goes next is the screen's to decide, after the text was handled.
  QTableView::closeEditor(pEditor, QAbstractItemDelegate::NoHint);
  if (nCol >= 0 && OnEditingDone) ZqGuarded([&] { OnEditingDone(nCol, nRow); });
  // Enter submits; the next value then goes to the next cell instead of over this one.
  if (Hint == QAbstractItemDelegate::SubmitModelCache && m_ReturnAction == TZqCellReturnAction::GotoNextColumn &&
      nCol >= 0 && nCol + 1 < m_Data.ColumnCount() && nRow < m_Data.RowCount())
    selectionModel()->setCurrentIndex(m_Model.index(nRow, nCol + 1), QItemSelectionModel::ClearAndSelect);
}

int TZqStringGrid::AddColumn(const std::string& sName, const std::string& sHeader, double dWidth, int32_t nTag) {
  const int n = m_Data.AddColumn(sName, dWidth, nTag);
  // The headers are kept beside the core's columns and found by the same index, so each new column
  // must add exactly one here.
  m_Model.m_Headers.push_back(ToQ(sHeader));
  Refresh();
  return n;
}

// The row count goes first, so that nSelectedRow refers to the new rows. An exception from any of
// the three steps leaves the grid without a selection and gives false instead of reaching the
// caller.
bool TZqStringGrid::SetRowCount(int nRows, int nSelectedRow) {
  try {
    m_Data.SetRowCount(nRows);
    m_Data.SetSelected(nSelectedRow);
    Refresh();
    return true;
  } catch (const std::exception&) {
    m_Data.SetSelected(-1);
    Refresh();
    return false;
  }
}

void TZqStringGrid::SetRows(std::vector<std::vector<std::string>>&& Rows) {
  m_Data.SetRows(std::move(Rows));
  ++m_nSilent;
  m_Model.Reset();
  --m_nSilent;
  ShowSelection();
}

void TZqStringGrid::AppendRows(std::vector<std::vector<std::string>>&& Rows) {
  // Without rows, the last index announced below would lie before the first.
  if (Rows.empty()) return;
  const int nFirst = m_Data.RowCount();
  ++m_nSilent;
  // Qt must be told of an insertion before the data grows. With 200 rows present and 50 added,
  // rows 200 to 249 are announced.
  m_Model.BeginAppend(nFirst, nFirst + static_cast<int>(Rows.size()) - 1);
  m_Data.AppendRows(std::move(Rows));
  m_Model.EndAppend();
  --m_nSilent;
  // The widths measure the first rows only: later rows leave them as they are.
  if (nFirst < MEASURED_ROWS) ApplyColumnsLater();
}

void TZqStringGrid::SetCell(int nCol, int nRow, const std::string& s) {
  m_Data.SetCell(nCol, nRow, s);
  m_Model.CellChanged(nCol, nRow);
  // Put off, so that a loop filling many cells measures the columns once instead of after every
  // cell.
  ApplyColumnsLater();
}

void TZqStringGrid::SetHeader(int nCol, const std::string& sHeader) {
  if (nCol < 0 || static_cast<size_t>(nCol) >= m_Model.m_Headers.size()) return;
  m_Model.m_Headers[static_cast<size_t>(nCol)] = ToQ(sHeader);
  // An empty list no longer matches the column count, so even ApplyColumns(true) measures again
  // with the new header.
  m_NeededWidths.clear();
  emit m_Model.headerDataChanged(Qt::Horizontal, nCol, nCol);
}

void TZqStringGrid::SetSelectedSilent(int nRow) {
  m_Data.SetSelected(nRow);
  ShowSelection();
}

// The full update after a change of structure or order: model, widths, then selection. The
// selection comes last because it needs the rows the model now shows.
void TZqStringGrid::Refresh() {
  ++m_nSilent;
  m_Model.Reset();
  ApplyColumns();
  --m_nSilent;
  ShowSelection();
}

// The widest of the header and the first 500 cells, padding included, at most 360. A header of 60
// pixels and a longest cell of 90 give max(74, 100) = 100. The loop stops once the maximum is
// reached, as further rows cannot change the result.
int TZqStringGrid::NeededColumnWidth(int nCol) const {
  constexpr int HEADER_PAD = 14, CELL_PAD = 10, MAX_WIDTH = 360;
  QString sHdr = m_Model.headerData(nCol, Qt::Horizontal, Qt::DisplayRole).toString();
  int n = sHdr.isEmpty() ? 0 : horizontalHeader()->fontMetrics().horizontalAdvance(sHdr) + HEADER_PAD;
  const QFontMetrics Fm = fontMetrics();
  const int nRows = std::min(m_Data.RowCount(), MEASURED_ROWS);
  for (int r = 0; r < nRows && n < MAX_WIDTH; ++r) {
    const std::string& s = m_Data.Cell(nCol, r);
    if (!s.empty()) n = std::max(n, Fm.horizontalAdvance(ToQ(s)) + CELL_PAD);
  }
  return std::min(n, MAX_WIDTH);
}

// The core's widths, widened where a header, date or name would be cut off; the column
// that takes the rest gives up what the others gained.
void TZqStringGrid::ApplyColumns(bool bSameData) {
  // Also cancels a waiting ApplyColumnsLater, whose timer does nothing once this flag is down.
  m_bColumnsPending = false;
  if (!bSameData || m_NeededWidths.size() != static_cast<size_t>(m_Data.ColumnCount()))
    m_NeededWidths.assign(static_cast<size_t>(m_Data.ColumnCount()), -1);
  // Measures a column on first use only; -1 marks one not measured yet. Hidden columns are
  // therefore never measured.
  auto Needed = [this](int c) {
    int& n = m_NeededWidths[static_cast<size_t>(c)];
    if (n < 0) n = NeededColumnWidth(c);
    return n;
  };
  int nFill = -1, nGained = 0;
  std::vector<int> Widths(static_cast<size_t>(m_Data.ColumnCount()));
  for (int c = 0; c < m_Data.ColumnCount(); ++c) {
    const TZqGridColumn& Col = m_Data.Column(c);
    int n = static_cast<int>(Col.dWidth);
    // The first visible column with tag 1 takes the rest; a further one is treated like the
    // others. A width of 1 or less is left alone, so such a column is not widened to fit its text.
    if (Col.bVisible && Col.nTag == 1 && nFill < 0) {
      nFill = c;
    } else if (Col.bVisible && n > 1) {
      const int nNeed = Needed(c);
      if (nNeed > n) {
        nGained += nNeed - n;
        n = nNeed;
      }
    }
    Widths[static_cast<size_t>(c)] = n;
  }
  if (nFill >= 0) {
    int& n = Widths[static_cast<size_t>(nFill)];
    // Gives up what the others gained, but not below its own need, or its core width if that is
    // smaller. With width 300, need 200 and 30 gained it becomes max(200, 270) = 270; with 150
    // gained, max(200, 150) = 200.
    n = std::max(std::min(n, Needed(nFill)), n - nGained);
    // In a narrow window the rest may be nothing: the column still shows (the grid scrolls).
    constexpr int MIN_FILL_W = 80;
    n = std::max(n, std::min(Needed(nFill), MIN_FILL_W));
  }
  for (int c = 0; c < m_Data.ColumnCount(); ++c) {
    setColumnHidden(c, !m_Data.Column(c).bVisible);
    setColumnWidth(c, Widths[static_cast<size_t>(c)]);
  }
}

void TZqStringGrid::ApplyColumnsLater() {
  if (m_bColumnsPending) return;
  m_bColumnsPending = true;
  // Runs when control is back in the event loop, and not at all if the grid is destroyed before
  // that.
  QTimer::singleShot(0, this, [this] {
    if (m_bColumnsPending) ZqGuarded([this] { ApplyColumns(); });
  });
}

void TZqStringGrid::ShowSelection() {
  ++m_nSilent;
  const int nSel = m_Data.Selected();
  if (nSel < 0) {
    selectionModel()->clearSelection();
    // clearSelection leaves the current cell in place, so that is reset separately.
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  } else if (m_bCellSelect) {
    // The remembered column may still be negative when no cell has been current; column 0 is used
    // then.
    const QModelIndex Idx = m_Model.index(nSel, std::max(0, m_nCurCol));
    selectionModel()->setCurrentIndex(Idx, QItemSelectionModel::ClearAndSelect);
    scrollTo(Idx);
  } else {
    const QModelIndex Idx = m_Model.index(nSel, 0);
    selectionModel()->setCurrentIndex(Idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(Idx);
  }
  --m_nSilent;
}

void TZqStringGrid::SortByCol(int nCol) {
  // Runs before the sort, so that rows it adds are sorted along with the rest.
  if (CompleteRows) CompleteRows();
  StringGridSortByCol(&m_Data, nCol);
  Refresh();
}

void TZqStringGrid::DeleteGridRow(int nRow) {
  StringGridDeleteRow(m_Data, nRow);
  Refresh();
}

void TZqStringGrid::ShowColsUpTo(int nLast) {
  StringGridShowColsUpTo(m_Data, nLast);
  ApplyColumns();
}

void TZqStringGrid::AutoResize() {
  m_Data.SetWidth(width());
  StringGridFitColumns(&m_Data, -1);
  // Only the available width changed, so the measured text widths are reused; otherwise every step
  // of dragging the window would measure up to 500 rows per column.
  ApplyColumns(true);
}

void TZqStringGrid::keyboardSearch(const QString& sSearch) {
  if (CompleteRows) ZqGuarded([this] { CompleteRows(); });
  if (m_nSearchCol < 0 || m_nSearchCol >= m_Data.ColumnCount()) {
    QTableView::keyboardSearch(sSearch);
    return;
  }
  // The view's own search looks in the current cell's column, which a row selection keeps at 0.
  // An empty text ends the search: the next key starts a new one.
  if (sSearch.isEmpty()) {
    m_sSearch.clear();
    m_SearchTime.invalidate();
    return;
  }
  const int nInterval = m_nSearchIntervalMs >= 0 ? m_nSearchIntervalMs : QApplication::keyboardInputInterval();
  const bool bGoOn = m_SearchTime.isValid() && m_SearchTime.elapsed() <= nInterval;
  // Restarted at every key, so the interval counts from the previous key and not from the start of
  // the search.
  m_SearchTime.start();
  m_sSearch = bGoOn ? m_sSearch + sSearch : sSearch;
  const int nRows = m_Data.RowCount();
  if (nRows == 0) return;
  // A new search starts below the selected row; the next key first tries the row found.
  const int nSel = m_Data.Selected();
  const int nFirst = nSel < 0 ? 0 : bGoOn ? nSel : nSel + 1;
  for (int i = 0; i < nRows; ++i) {
    // Wraps past the end and tries each row once. With 5 rows and row 4 selected, a new search
    // starts at 5 % 5 = 0 and comes to row 4 last.
    const int r = (nFirst + i) % nRows;
    if (!ToQ(m_Data.Cell(m_nSearchCol, r)).startsWith(m_sSearch, Qt::CaseInsensitive)) continue;
    const QModelIndex Idx = m_Model.index(r, m_bCellSelect ? std::max(0, m_nCurCol) : 0);
    const QItemSelectionModel::SelectionFlags Flags =
        m_bCellSelect ? QItemSelectionModel::ClearAndSelect
                      : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    // Not silenced, unlike ShowSelection: a row found by typing is stored and reported through
    // OnSelChanged like a clicked one.
    selectionModel()->setCurrentIndex(Idx, Flags);
    scrollTo(Idx);
    return;
  }
}

void TZqStringGrid::resizeEvent(QResizeEvent* pEvent) {
  QTableView::resizeEvent(pEvent);
  ZqGuarded([this] { AutoResize(); });
}

// Reads both decimal marks, so "12,5" gives 12.5. Text that is not a number, or an empty cell,
// counts as 0.
double TZqProgressColumnDelegate::PercentOf(const QModelIndex& Index) {
  QString s = Index.data(Qt::DisplayRole).toString().trimmed();
  s.replace(QLatin1Char(','), QLatin1Char('.'));
  bool bOk = false;
  const double r = s.toDouble(&bOk);
  return bOk ? r : 0;
}

void TZqProgressColumnDelegate::paint(QPainter* pPainter, const QStyleOptionViewItem& Option,
                                      const QModelIndex& Index) const {
  const QStyleOptionViewItem Opt = DrawEmptyCell(pPainter, Option, Index);
  const QWidget* pW = Opt.widget;
  QStyle* pStyle = pW ? pW->style() : QApplication::style();
  const double rPct = PercentOf(Index);
  QStyleOptionProgressBar Bar;
  Bar.rect = Opt.rect.adjusted(2, 2, -2, -2);
  Bar.state = Opt.state | QStyle::State_Horizontal;
  Bar.direction = Opt.direction;
  Bar.fontMetrics = Opt.fontMetrics;
  Bar.palette = Opt.palette;
  Bar.minimum = 0;
  Bar.maximum = 100;
  // Over 100% the bar is full; the text tells how far over.
  Bar.progress = static_cast<int>(std::clamp(rPct, 0.0, 100.0) + 0.5);
  // The cast cuts toward zero, so half is added away from zero to round: 112.4 shows "112%" over a
  // full bar, and -3.6 shows "-4%" over an empty one.
  Bar.text = QStringLiteral("%1%").arg(static_cast<long long>(rPct < 0 ? rPct - 0.5 : rPct + 0.5));
  Bar.textVisible = true;
  Bar.textAlignment = Qt::AlignCenter;
  pStyle->drawControl(QStyle::CE_ProgressBar, &Bar, pPainter, pW);
}
