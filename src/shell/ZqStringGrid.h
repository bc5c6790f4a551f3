#pragma once
// The program's string grid: a table view over a TZqGridData, so the rows, hidden id
// and "_SORT" columns, the sort and the selection live in the core. Hidden columns are
// not drawn but travel with their row.
#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>
#include <string>
#include <vector>

#include "components/ZqGridCore.h"
#include "platform/ui/ZqImgLists.h"

class TZqGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TZqGridModel(TZqGridData& Data, QObject* pParent = nullptr) : QAbstractTableModel(pParent), m_Data(Data) {}
  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int nRole) const override;
  QVariant headerData(int nSection, Qt::Orientation Orientation, int nRole) const override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;
  bool setData(const QModelIndex& Index, const QVariant& Value, int nRole) override;
  void Reset() {
    beginResetModel();
    endResetModel();
  }
  void CellChanged(int nCol, int nRow) { emit dataChanged(index(nRow, nCol), index(nRow, nCol)); }
  void BeginAppend(int nFirst, int nLast) { beginInsertRows(QModelIndex(), nFirst, nLast); }
  void EndAppend() { endInsertRows(); }
  std::vector<QString> m_Headers;
  // Cell editing, off unless set: which cells take an editor, and where its text went.
  std::function<bool(int nCol, int nRow)> CanEdit;
  std::function<void(int nCol, int nRow)> OnCellSet;

 private:
  TZqGridData& m_Data;
};

// Where the current cell goes after Enter closed its editor.
enum class TZqCellReturnAction { None, GotoNextColumn };

class TZqStringGrid : public QTableView {
  Q_OBJECT
 public:
  explicit TZqStringGrid(const std::string& sName, QWidget* pParent = nullptr);

  TZqGridData& Data() { return m_Data; }
  const TZqGridData& Data() const { return m_Data; }
  // Adds a named column with its header text.
  int AddColumn(const std::string& sName, const std::string& sHeader, double dWidth = 64, int32_t nTag = 0);

  int RowCount() const { return m_Data.RowCount(); }
  // Sets the row count and the selected row without firing OnSelChanged; false after a failure
  // (then no row is selected).
  bool SetRowCount(int nRows, int nSelectedRow);
  // Takes these rows over, no row selected; the columns are fitted by the next Refresh.
  void SetRows(std::vector<std::vector<std::string>>&& Rows);
  // Adds rows after the last, keeping the selection and the place the view shows.
  void AppendRows(std::vector<std::vector<std::string>>&& Rows);
  // While rows are still to come, a sort or a search first asks for the rest through this.
  std::function<void()> CompleteRows;
  // Typed text selects the next row whose cell in this column starts with it (case aside);
  // -1: the view's own search in the current cell's column.
  void SetSearchCol(int nCol) { m_nSearchCol = nCol; }
  // The longest pause in ms between keys that still add to one search; -1: the application's.
  int m_nSearchIntervalMs = -1;
  void keyboardSearch(const QString& sSearch) override;
  std::string Cell(int nCol, int nRow) const { return m_Data.Cell(nCol, nRow); }
  void SetCell(int nCol, int nRow, const std::string& s);
  // -1: no row selected.
  int Selected() const { return m_Data.Selected(); }
  // Silent: OnSelChanged does not fire.
  void SetSelectedSilent(int nRow);
  void SetHeader(int nCol, const std::string& sHeader);
  // Any change of rows or columns made on Data() directly is shown after this.
  void Refresh();

  void SortByCol(int nCol);
  void DeleteGridRow(int nRow);
  void ShowColsUpTo(int nLast);
  // Fits the column whose tag is 1 to the width left over.
  void AutoResize();

  // The user changed the selection (not fired by the silent setters or a sort).
  std::function<void(int nRow)> OnSelChanged;

  // ---- Cells (off unless switched on) ----
  // Single cells are selected; the silent setters and a refresh keep the current column.
  void SetCellSelect(bool bOn);
  // The column of the current cell, -1 when none.
  int SelectedCol() const;
  // Cells for which CanEditCell holds take an editor (a key typed, F2 or a double click);
  // OnEditingDone fires once the editor closed with its text in the cell.
  void SetCanEditCell(std::function<bool(int nCol, int nRow)> fCanEdit);
  std::function<void(int nCol, int nRow)> OnEditingDone;
  bool EditorOpen() const { return state() == QAbstractItemView::EditingState; }
  // Closes an open editor, keeping its text (OnEditingDone fires).
  void CommitEditor();
  void SetCellReturnAction(TZqCellReturnAction Action) { m_ReturnAction = Action; }
  TZqCellReturnAction CellReturnAction() const { return m_ReturnAction; }

 protected slots:
  void closeEditor(QWidget* pEditor, QAbstractItemDelegate::EndEditHint Hint) override;

 protected:
  void resizeEvent(QResizeEvent* pEvent) override;

 private:
  // bSameData: only the grid's size changed, so the widths the cells need are those of last time.
  void ApplyColumns(bool bSameData = false);
  // After cell changes: once, when the event loop runs again.
  void ApplyColumnsLater();
  int NeededColumnWidth(int nCol) const;
  std::vector<int> m_NeededWidths;  // per column; -1 not measured since the data last changed
  void ShowSelection();
  bool m_bColumnsPending = false;
  int m_nSearchCol = -1;
  QString m_sSearch;
  QElapsedTimer m_SearchTime;
  TZqGridData m_Data;
  TZqGridModel m_Model;
  int m_nSilent = 0;
  bool m_bCellSelect = false;
  int m_nCurCol = -1;
  int m_nSetCol = -1, m_nSetRow = -1;  // the cell an editor wrote, until it closed
  TZqCellReturnAction m_ReturnAction = TZqCellReturnAction::None;
};

// A column whose cells hold a percentage as a number, drawn as a progress bar with the
// rounded percentage written on it.
class TZqProgressColumnDelegate : public TZqCellDelegate {
 public:
  using TZqCellDelegate::TZqCellDelegate;
  void paint(QPainter* pPainter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
  // The cell's percentage (tolerant of either decimal mark), 0 when it holds none.
  static double PercentOf(const QModelIndex& Index);
};
