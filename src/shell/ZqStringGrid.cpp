#include "shell/ZqStringGrid.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QResizeEvent>

#include "platform/ui/ZqQtServices.h"

int TZqGridModel::rowCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : m_Data.RowCount(); }
int TZqGridModel::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : m_Data.ColumnCount();
}
QVariant TZqGridModel::data(const QModelIndex& Index, int nRole) const {
  if (!Index.isValid() || (nRole != Qt::DisplayRole && nRole != Qt::EditRole)) return {};
  return ToQ(m_Data.Cell(Index.column(), Index.row()));
}
QVariant TZqGridModel::headerData(int nSection, Qt::Orientation Orientation, int nRole) const {
  if (nRole != Qt::DisplayRole || Orientation != Qt::Horizontal) return {};
  if (nSection >= 0 && static_cast<size_t>(nSection) < m_Headers.size()) return m_Headers[static_cast<size_t>(nSection)];
  return {};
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
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& Cur, const QModelIndex&) {
            if (m_nSilent > 0) return;
            m_Data.SetSelected(Cur.isValid() ? Cur.row() : -1);
            if (OnSelChanged) ZqGuarded([&] { OnSelChanged(m_Data.Selected()); });
          });
}

int TZqStringGrid::AddColumn(const std::string& sName, const std::string& sHeader, double dWidth, int32_t nTag) {
  const int n = m_Data.AddColumn(sName, dWidth, nTag);
  m_Model.m_Headers.push_back(ToQ(sHeader));
  Refresh();
  return n;
}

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

void TZqStringGrid::SetCell(int nCol, int nRow, const std::string& s) {
  m_Data.SetCell(nCol, nRow, s);
  m_Model.CellChanged(nCol, nRow);
}

void TZqStringGrid::SetSelectedSilent(int nRow) {
  m_Data.SetSelected(nRow);
  ShowSelection();
}

void TZqStringGrid::Refresh() {
  ++m_nSilent;
  m_Model.Reset();
  ApplyColumns();
  --m_nSilent;
  ShowSelection();
}

void TZqStringGrid::ApplyColumns() {
  for (int c = 0; c < m_Data.ColumnCount(); ++c) {
    setColumnHidden(c, !m_Data.Column(c).bVisible);
    setColumnWidth(c, static_cast<int>(m_Data.Column(c).dWidth));
  }
}

void TZqStringGrid::ShowSelection() {
  ++m_nSilent;
  const int nSel = m_Data.Selected();
  if (nSel < 0) {
    selectionModel()->clearSelection();
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  } else {
    const QModelIndex Idx = m_Model.index(nSel, 0);
    selectionModel()->setCurrentIndex(Idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(Idx);
  }
  --m_nSilent;
}

void TZqStringGrid::SortByCol(int nCol) {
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
  ApplyColumns();
}

void TZqStringGrid::resizeEvent(QResizeEvent* pEvent) {
  QTableView::resizeEvent(pEvent);
  ZqGuarded([this] { AutoResize(); });
}
