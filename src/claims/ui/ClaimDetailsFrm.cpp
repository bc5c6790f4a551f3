/*
 * Builds the claim details screen and keeps its widgets in step with one TDdModel, which holds the
 * rows, the selection and the decisions about what may be shown or changed. The Qt table model
 * reads its cells straight from that grid, so a change to the grid only appears after Reset or
 * RowChanged. Clicks go to the model first, and the widgets are then refilled from its answer. The
 * selection lives in both the grid and the view: a row change by the user is copied to the grid,
 * while ShowSelection copies the other way with that handler silenced. The owner supplies OnBack
 * and AskLogin.
 */
#include "claims/ui/ClaimDetailsFrm.h"

#include <algorithm>

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>

#include "claims/ClaimsDeclare.h"
#include "claims/InvoicePrint.h"
#include "database/DataModule.h"
#include "platform/base/ZqError.h"
#include "platform/ui/ZqImgLists.h"
#include "platform/ui/ZqQtServices.h"
#include "shell/MainFrm.h"

// ---- Model ---------------------------------------------------------------------

QVariant TDdQtModel::data(const QModelIndex& Index, int nRole) const {
  // The row is tested against the grid itself, because the view can hold an index from before the
  // grid got shorter.
  if (!Index.isValid() || Index.row() >= m_Dd.Grid().RowCount()) return {};
  const int nCol = Index.column(), nRow = Index.row();
  if (nRole == Qt::DisplayRole) return ToQ(m_Dd.Grid().Cell(nCol, nRow));
  if (nRole == Qt::TextAlignmentRole && (nCol == ColDdUrenVol_VAL || nCol == ColDdNewEuro_VAL || nCol == ColDdDeclared_VAL))
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  if (nRole == Qt::BackgroundRole) return QColor::fromRgba(m_Dd.CellColor(nCol, nRow));
  return {};
}

QVariant TDdQtModel::headerData(int nSection, Qt::Orientation Orientation, int nRole) const {
  // The section test also keeps the DD_COLUMNS lookup below within its bounds.
  if (Orientation != Qt::Horizontal || nRole != Qt::DisplayRole || nSection < 0 || nSection >= DD_VISIBLE_COLS)
    return {};
  return ToQ(DD_COLUMNS[nSection].sHeader);
}

// ---- Screen --------------------------------------------------------------------

TClaimDetailsFrm::TClaimDetailsFrm(TDM& Dm, TFrmMain& Main, IDeclareHost& Host, QWidget* pParent)
    : QWidget(pParent), m_Dm(Dm), m_Main(Main), m_Host(Host) {
  setObjectName(QStringLiteral("FrmClaimDetails"));
  auto* pCol = new QVBoxLayout(this);
  LbDdHeader1 = new QLabel(this);
  LbDdHeader1->setObjectName(QStringLiteral("LbDdHeader1"));
  QFont F = LbDdHeader1->font();
  F.setPointSizeF(F.pointSizeF() * 1.5);
  LbDdHeader1->setFont(F);
  pCol->addWidget(LbDdHeader1);

  GrdDdMain = new QTableView(this);
  GrdDdMain->setObjectName(QStringLiteral("GrdDdMainView"));
  m_pModel = new TDdQtModel(m_Dd, GrdDdMain);
  GrdDdMain->setModel(m_pModel);
  GrdDdMain->setSelectionBehavior(QAbstractItemView::SelectRows);
  GrdDdMain->setSelectionMode(QAbstractItemView::SingleSelection);
  GrdDdMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
  GrdDdMain->verticalHeader()->hide();
  // The state column holds the index of its picture.
  GrdDdMain->setItemDelegateForColumn(
      ColDdStatus_LKPVAL,
      new TZqImageColumnDelegate(ImgList_Flat32(), [](int, const QModelIndex&) { return QString(); }, GrdDdMain));
  // One line a row: a text that does not fit is cut at its end, never wrapped out of sight.
  GrdDdMain->setWordWrap(false);
  GrdDdMain->setTextElideMode(Qt::ElideRight);
  for (int c = 0; c < DD_VISIBLE_COLS; ++c) GrdDdMain->setColumnWidth(c, DD_COLUMNS[c].nWidth);
  // The stretch mode overrides the width just set for the client column, which now takes whatever
  // the others leave.
  GrdDdMain->horizontalHeader()->setSectionResizeMode(ColDdClient_LKPTXT, QHeaderView::Stretch);
  pCol->addWidget(GrdDdMain, 1);

  LbDdFooter1 = new QLabel(this);
  LbDdFooter1->setObjectName(QStringLiteral("LbDdFooter1"));
  LbDdFooter2 = new QLabel(this);
  LbDdFooter2->setObjectName(QStringLiteral("LbDdFooter2"));
  pCol->addWidget(LbDdFooter1);
  pCol->addWidget(LbDdFooter2);

  PnDdDetails = new QGroupBox(QStringLiteral("Prestatie details"), this);
  PnDdDetails->setObjectName(QStringLiteral("PnDdDetails"));
  auto* pDet = new QVBoxLayout(PnDdDetails);
  MemoDdDetails = new QPlainTextEdit(PnDdDetails);
  MemoDdDetails->setObjectName(QStringLiteral("MemoDdDetails"));
  MemoDdDetails->setReadOnly(true);
  MemoDdDetails->setMaximumHeight(110);
  ChkDdAlwaysAllowChg = new QCheckBox(QStringLiteral("Tijdregistratie-wijzigingen toestaan"), PnDdDetails);
  ChkDdAlwaysAllowChg->setObjectName(QStringLiteral("ChkDdAlwaysAllowChg"));
  pDet->addWidget(MemoDdDetails);
  pDet->addWidget(ChkDdAlwaysAllowChg);
  pCol->addWidget(PnDdDetails);

  auto* pButtons = new QHBoxLayout;
  BtDdDelete = new QPushButton(QStringLiteral("Verwijderen..."), this);
  BtDdDelete->setObjectName(QStringLiteral("BtDdDelete"));
  BtDdPrintInvoice = new QPushButton(QStringLiteral("Print factuur"), this);
  BtDdPrintInvoice->setObjectName(QStringLiteral("BtDdPrintInvoice"));
  BtDdBack = new QPushButton(QStringLiteral("Terug"), this);
  BtDdBack->setObjectName(QStringLiteral("BtDdBack"));
  pButtons->addWidget(BtDdDelete);
  pButtons->addStretch();
  pButtons->addWidget(BtDdPrintInvoice);
  pButtons->addWidget(BtDdBack);
  pCol->addLayout(pButtons);

  connect(GrdDdMain->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int nCol) {
    ZqGuarded([&] {
      // The reset makes the view forget its current row, so ShowSelection has to follow it to put
      // the grid's selected row back, wherever the sort moved it.
      m_Dd.SortByCol(nCol);
      m_pModel->Reset();
      ShowSelection();
    });
  });
  connect(GrdDdMain->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& Cur, const QModelIndex& Prev) {
            // Nonzero while ShowSelection moves the current row; the grid already has that
            // selection and must not be written back to.
            if (m_nSilent != 0) return;
            ZqGuarded([&] {
              // The grid has to know the new selection before the two rows are redrawn and the
              // details are read, since both steps take their data from it.
              m_Dd.Grid().SetSelected(Cur.isValid() ? Cur.row() : -1);
              if (Prev.isValid()) m_pModel->RowChanged(Prev.row());
              if (Cur.isValid()) m_pModel->RowChanged(Cur.row());
              GrdDdMainSelChanged();
            });
          });
  // Only the user's clicks: setting the box from code runs no handler.
  connect(ChkDdAlwaysAllowChg, &QCheckBox::clicked, this,
          [this](bool bChecked) { ZqGuarded([&] { ChkDdAlwaysAllowChgChange(bChecked); }); });
  connect(BtDdDelete, &QPushButton::clicked, this, [this] { ZqGuarded([&] { BtDdDeleteClick(); }); });
  connect(BtDdPrintInvoice, &QPushButton::clicked, this, [this] { ZqGuarded([&] { BtDdPrintInvoiceClick(); }); });
  connect(BtDdBack, &QPushButton::clicked, this, [this] { ZqGuarded([&] { BtDdBackClick(); }); });
  // Puts the details panel and buttons in the state that belongs to a model without an opened
  // claim.
  GrdDdMainSelChanged();
}

void TClaimDetailsFrm::Open(const TDcGridRow* pRow) {
  // Comes first because everything below reads the loaded model; when it raises, the labels and
  // the view have not been touched.
  m_Dd.Open(m_Dm, pRow);
  LbDdHeader1->setText(ToQ(m_Dd.m_sHeader1));
  LbDdFooter1->setText(ToQ(m_Dd.m_sFooter1));
  LbDdFooter2->setText(ToQ(m_Dd.m_sFooter2));
  m_pModel->Reset();
  FitCategoryColumn();
  ShowSelection();
  // ShowSelection runs silenced, so the row change handler does not fill the details and it is
  // done here.
  GrdDdMainSelChanged();
  GrdDdMain->setFocus();
}

// The category with its name and code ("45 Jeugdhulp ambulant [45A01]") shows whole; the
// client column, which takes the rest, gives up the width.
void TClaimDetailsFrm::FitCategoryColumn() {
  constexpr int CELL_PAD = 12, MAX_WIDTH = 360;
  int n = DD_COLUMNS[ColDdCatOrCode_TXT].nWidth;
  const QFontMetrics Fm = GrdDdMain->fontMetrics();
  // Measuring stops once the maximum is reached. A text of 300 pixels asks for 312; one of 355
  // gives 367, which ends the loop and is cut back to 360 below.
  for (int r = 0; r < m_Dd.Grid().RowCount() && n < MAX_WIDTH; ++r)
    n = std::max(n, Fm.horizontalAdvance(ToQ(m_Dd.Grid().Cell(ColDdCatOrCode_TXT, r))) + CELL_PAD);
  GrdDdMain->setColumnWidth(ColDdCatOrCode_TXT, std::min(n, MAX_WIDTH));
}

void TClaimDetailsFrm::ShowSelection() {
  // A counter instead of a flag, so that nested silent stretches would not end each other early.
  ++m_nSilent;
  const int n = m_Dd.Grid().Selected();
  if (n < 0) {
    GrdDdMain->selectionModel()->clearSelection();
  } else {
    const QModelIndex Idx = m_pModel->index(n, 0);
    GrdDdMain->selectionModel()->setCurrentIndex(Idx,
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    GrdDdMain->scrollTo(Idx);
  }
  --m_nSilent;
}

void TClaimDetailsFrm::SetChkTextColor(TZqColor c) {
  // Remembered because the click handler passes the colour on to the model, next to the new check
  // state.
  m_ChkColor = c;
  QPalette P = ChkDdAlwaysAllowChg->palette();
  // Both roles are set, as widget styles differ in which one they draw a check box's text with.
  P.setColor(QPalette::WindowText, QColor::fromRgba(c));
  P.setColor(QPalette::ButtonText, QColor::fromRgba(c));
  ChkDdAlwaysAllowChg->setPalette(P);
}

void TClaimDetailsFrm::GrdDdMainSelChanged() {
  const TDdSelection S = m_Dd.Selection();
  QStringList Lines;
  for (const std::string& s : S.Memo) Lines << ToQ(s);
  MemoDdDetails->setPlainText(Lines.join(QLatin1Char('\n')));
  ChkDdAlwaysAllowChg->setVisible(S.bChkVisible);
  PnDdDetails->setEnabled(S.bChkVisible);
  {
    const QSignalBlocker Block(ChkDdAlwaysAllowChg);
    ChkDdAlwaysAllowChg->setChecked(S.bChecked);
  }
  // Within a disabled group the box stays disabled whatever is set here, so it takes clicks only
  // when both the group and the box are enabled.
  ChkDdAlwaysAllowChg->setEnabled(S.bChkEnabled);
  SetChkTextColor(S.ChkColor);
  BtDdDelete->setVisible(S.bDeleteVisible);
}

void TClaimDetailsFrm::ChkDdAlwaysAllowChgChange(bool bChecked) {
  // Qt has already flipped the box when this runs. On a tick bChecked is true and bShow starts
  // false, so an exception unticks it again.
  bool bShow = !bChecked;  // a failure puts the box back
  // The destructor sets the box on a normal return as well as on an exception. It refers to bShow
  // and therefore sees the model's answer assigned below; bShow must be declared before it to
  // outlive it.
  struct TRestore {
    QCheckBox* p;
    bool& b;
    ~TRestore() {
      const QSignalBlocker Block(p);
      p->setChecked(b);
    }
  } Restore{ChkDdAlwaysAllowChg, bShow};
  bShow = m_Dd.ChkDdAlwaysAllowChgChange(m_Dm, m_Host, bChecked, m_ChkColor);
}

void TClaimDetailsFrm::BtDdDeleteClick() {
  // The model asks for the password through AskLogin, so the owner has to set that before the
  // button can be used.
  const TDdModel::TDeleteResult R = m_Dd.BtDdDeleteClick(m_Dm, m_Host, AskLogin);
  // With the claim kept the screen stays open; every other result goes back to the claims screen,
  // and only a withdrawal also reloads the main window's grid.
  if (R == TDdModel::TDeleteResult::drKept) return;
  if (R == TDdModel::TDeleteResult::drWithdrawn) m_Main.DoGrdPrMainFullReload();
  // The way back reloads the claims grid: it shows the claim as it stands now.
  BtDdBackClick();
}

void TClaimDetailsFrm::BtDdPrintInvoiceClick() {
  // A message ID of 0 means there is no claim to print yet; the raise keeps the host from being
  // called with it.
  if (m_Dd.m_nDdGrid_MsgID == 0) RaiseZq(InvoiceTexts::kNotClaimedYet, HC_WARNING);
  m_Host.PrintInvoice(m_Dd.m_nDdGrid_MsgID);
}

void TClaimDetailsFrm::BtDdBackClick() {
  // Calling an empty std::function would throw, so without an owner's handler the button does
  // nothing. TClaimsFrm uses it to switch tabs and reread the claim row that was shown.
  if (OnBack) OnBack();
}
