#include "claims/ui/ClaimsFrm.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "claims/ManualAnswers.h"
#include "claims/ui/ClaimDetailsFrm.h"
#include "components/ZQLogUtils.h"
#include "components/ZqFormat.h"
#include "components/ZqShellCore.h"
#include "database/DataModule.h"
#include "platform/base/ZqError.h"
#include "platform/ui/ZqQtServices.h"
#include "shell/InputQueryFrm.h"
#include "shell/MainFrm.h"

namespace {

QColor ArgbColor(uint32_t c) { return QColor::fromRgba(c); }

}  // namespace

// ---- Model ---------------------------------------------------------------------

QVariant TDcQtModel::data(const QModelIndex& Index, int nRole) const {
  if (!Index.isValid() || Index.row() >= m_Grid.RowCount()) return {};
  const TDcGridRow& R = m_Grid.Row(Index.row());
  const int nCol = Index.column();
  if (nRole == Qt::DisplayRole) return ToQ(R.Cell(nCol));
  if (nRole == Qt::TextAlignmentRole && nCol >= ColDcNew_VAL && nCol <= ColDcToegekend_VAL)
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  if (nRole == Qt::BackgroundRole) {
    const bool bSelected = Index.row() == m_Grid.Selected();
    if (nCol == ColDcState_LKPVAL) return ArgbColor(DcStateColor(R, bSelected));
    if (bSelected) return ArgbColor(0xFFCEE1F7);
    return ArgbColor(Index.row() % 2 ? 0xFFEEEEEE : 0xFFFFFFFF);
  }
  return {};
}

QVariant TDcQtModel::headerData(int nSection, Qt::Orientation Orientation, int nRole) const {
  if (Orientation != Qt::Horizontal || nRole != Qt::DisplayRole || nSection < 0 || nSection >= DC_COL_COUNT)
    return {};
  return ToQ(DC_COLUMNS[nSection].sHeader);
}

// ---- Host ----------------------------------------------------------------------

bool TQtDeclareHost::ShowWarningWhenNotAllowed(const std::string& sPhrase, TRights NeededRights) {
  return m_Main.ShowWarningWhenNotAllowed(sPhrase, NeededRights);
}

IZqJobHost& TQtDeclareHost::Roles() { return m_Main; }

bool TQtDeclareHost::InputQueryValue(const std::string& sCaption, const std::string& sPrompt, std::string& sValue) {
  return ::InputQueryValue(sCaption, sPrompt, sValue, false, true);
}

bool TQtDeclareHost::UseVAT() { return m_Main.UseVAT(); }

// ---- Screen --------------------------------------------------------------------

TClaimsFrm::TClaimsFrm(TDM& Dm, TFrmMain& Main, IDeclareHost& Host, QWidget* pParent)
    : QWidget(pParent), m_Dm(Dm), m_Main(Main), m_Host(Host), m_Busy(Main, *this) {
  setObjectName(QStringLiteral("FrmClaims"));
  auto* pCol = new QVBoxLayout(this);
  auto* pTop = new QHBoxLayout;
  LbDcTitle = new QLabel(QStringLiteral("Declaratie"), this);
  LbDcTitle->setObjectName(QStringLiteral("LbDcTitle"));
  QFont F = LbDcTitle->font();
  F.setPointSizeF(F.pointSizeF() * 1.8);
  LbDcTitle->setFont(F);
  pTop->addWidget(LbDcTitle);
  pTop->addStretch();
  pTop->addWidget(new QLabel(QStringLiteral("Toon"), this));
  CbDcFilter = Main.CbDcFilter;
  CbDcFilter->setParent(this);
  CbDcFilter->setMaxVisibleItems(24);
  CbDcFilter->setMinimumWidth(320);
  pTop->addWidget(CbDcFilter);
  pCol->addLayout(pTop);

  // The window's own string grid stays unused: this one draws the rows with their records.
  if (Main.GrdDcMain) Main.GrdDcMain->hide();
  GrdDcMain = new QTableView(this);
  GrdDcMain->setObjectName(QStringLiteral("GrdDcMainView"));
  m_pModel = new TDcQtModel(m_Grid, GrdDcMain);
  GrdDcMain->setModel(m_pModel);
  GrdDcMain->setSelectionBehavior(QAbstractItemView::SelectRows);
  GrdDcMain->setSelectionMode(QAbstractItemView::SingleSelection);
  GrdDcMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
  GrdDcMain->verticalHeader()->hide();
  GrdDcMain->horizontalHeader()->setStretchLastSection(false);
  for (int c = 0; c < DC_COL_COUNT; ++c) GrdDcMain->setColumnWidth(c, DC_COLUMNS[c].nWidth);
  // The longest states of an undelivered claim stay on one line in the grid's font.
  int nState = DC_COLUMNS[ColDcState_LKPVAL].nWidth;
  for (const char* s : {DeclareTexts::kMaybeSentState, DeclareTexts::kUndeliveredState})
    nState = std::max(nState, GrdDcMain->fontMetrics().horizontalAdvance(QString::fromUtf8(s)) + 12);
  GrdDcMain->setColumnWidth(ColDcState_LKPVAL, nState);
  GrdDcMain->horizontalHeader()->setSectionResizeMode(ColDcDebiteur_TXT, QHeaderView::Stretch);
  pCol->addWidget(GrdDcMain, 1);

  auto* pButtons = new QHBoxLayout;
  BtDcDetails = new QPushButton(QStringLiteral("Details"), this);
  BtDcDetails->setObjectName(QStringLiteral("BtDcDetails"));
  BtDcManualReplyOK = new QPushButton(QStringLiteral("Goedkeuren..."), this);
  BtDcManualReplyOK->setObjectName(QStringLiteral("BtDcManualReplyOK"));
  BtDcManualReplyBad = new QPushButton(QStringLiteral("Afkeuren..."), this);
  BtDcManualReplyBad->setObjectName(QStringLiteral("BtDcManualReplyBad"));
  BtDcDeclareRow = new QPushButton(QStringLiteral("Verwerken"), this);
  BtDcDeclareRow->setObjectName(QStringLiteral("BtDcDeclareRow"));
  pButtons->addWidget(BtDcDetails);
  pButtons->addStretch();
  pButtons->addWidget(BtDcManualReplyOK);
  pButtons->addWidget(BtDcManualReplyBad);
  pButtons->addWidget(BtDcDeclareRow);
  pCol->addLayout(pButtons);

  connect(CbDcFilter, &QComboBox::currentIndexChanged, this, [this](int) {
    if (m_nSilent == 0) ZqGuarded([&] { CbDcFilterChange(); });
  });
  connect(GrdDcMain->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int nCol) {
    ZqGuarded([&] {
      m_Grid.SortByCol(nCol);
      m_pModel->Reset();
      ShowSelection();
    });
  });
  connect(GrdDcMain->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& Cur, const QModelIndex& Prev) {
            if (m_nSilent != 0) return;
            ZqGuarded([&] {
              m_Grid.SetSelected(Cur.isValid() ? Cur.row() : -1);
              if (Prev.isValid()) m_pModel->RowChanged(Prev.row());
              if (Cur.isValid()) m_pModel->RowChanged(Cur.row());
              GrdDcMainSelChanged();
            });
          });
  connect(BtDcDeclareRow, &QPushButton::clicked, this, [this] { ZqGuarded([&] { BtDcDeclareRowClick(); }); });
  connect(BtDcDetails, &QPushButton::clicked, this, [this] { ZqGuarded([&] { BtDcDetailsClick(); }); });
  connect(GrdDcMain, &QTableView::doubleClicked, this, [this](const QModelIndex&) {
    ZqGuarded([&] { BtDcDetailsClick(); });
  });
  for (QPushButton* p : {BtDcManualReplyOK, BtDcManualReplyBad})
    connect(p, &QPushButton::clicked, this, [this, p] { ZqGuarded([&] { BtDcManualReplyClick(p); }); });
  FillDcFilter();
  GrdDcMainSelChanged();
  // Made at the start: what a stopped run left in the Outbox is finished first.
  try {
    CompleteClaimFiles(m_Dm);
  } catch (const std::exception& E) {
    Log(llError, std::string("CompleteClaimFiles: ") + E.what());
  }
}

TClaimsFrm::~TClaimsFrm() { delete m_pDetails.data(); }

void TClaimsFrm::FillDcFilter() {
  ++m_nSilent;
  CbDcFilter->clear();
  CbDcFilter->addItem(QStringLiteral("Openstaande declaraties van alle actieve debiteuren"), 0);
  TSqlStatement Q(m_Dm.dbLocal, "SELECT FNAAM, FCODE FROM GEMEENTEN WHERE FCODE > 0 ORDER BY FNAAM");
  while (Q.Step())
    CbDcFilter->addItem(QStringLiteral("Declaratie-archief van ") + ToQ(Q.ColumnText(0)), Q.ColumnInt(1));
  CbDcFilter->setCurrentIndex(0);
  --m_nSilent;
}

void TClaimsFrm::EnterScreen() {
  // What a stopped run left in the Outbox is finished before the grid shows the claims'
  // files, and invoices committed but never printed are printed once.
  try {
    CompleteClaimFiles(m_Dm);
  } catch (const std::exception& E) {
    Log(llError, std::string("CompleteClaimFiles: ") + E.what());
  }
  if (!m_bOwedInvoicesDone) {
    m_bOwedInvoicesDone = true;
    PrintOwedInvoices(m_Dm, m_Host);
  }
  if (m_BackFrom) {
    // Back from the details: only the claim row they showed can have changed.
    const std::vector<int32_t> Changed = *m_BackFrom;
    m_BackFrom.reset();
    ReadDcGrid(&Changed);
  } else {
    LoadDcGrid();
  }
}

void TClaimsFrm::LoadDcGrid() { ReadDcGrid(nullptr); }

void TClaimsFrm::RefreshDcGrid(const std::vector<int32_t>& Changed) { ReadDcGrid(&Changed); }

void TClaimsFrm::ReadDcGrid(const std::vector<int32_t>* pChanged) {
  if (CbDcFilter->currentIndex() < 0) return;
  const int32_t nTag = CbDcFilter->currentData().toInt();
  TDcGridHost GridHost;
  // A tariff that does not serve leaves nothing to confirm.
  GridHost.ShowTariffWarning = [this](const std::string& s) { ZqShowCancelWarning(this, s); };
  // Stepped progress while the rows are read; the screen takes no input until it shows them,
  // and what was clicked meanwhile is dropped.
  std::string sStep;
  GridHost.OnProgress = [this, &sStep](int nDone, int nTotal) {
    sStep = Format("Declaraties laden... (%d van %d)", nDone, nTotal);
    m_Main.ShowStep(sStep, nDone, nTotal);
  };
  // The lookups a first load reads before its rows fill the bar once, under the rows' text.
  GridHost.OnLookups = [this, &sStep](int64_t nRead, int64_t nAll) {
    m_Main.ShowStep(sStep, static_cast<int>(nRead), static_cast<int>(nAll));
  };
  // The status line shows again what it showed before (a declaration's closing text).
  {
    const TZqBusyScope Loading(m_Busy, TZqStatusAfter::saRestore);
    if (pChanged) m_Grid.Refresh(m_Dm, nTag, GridHost, *pChanged);
    else m_Grid.Load(m_Dm, nTag, GridHost);
    m_pModel->Reset();
    ShowSelection();
  }
  GrdDcMainSelChanged();
  GrdDcMain->setFocus();
}

void TClaimsFrm::CbDcFilterChange() { LoadDcGrid(); }

void TClaimsFrm::ShowSelection() {
  ++m_nSilent;
  const int n = m_Grid.Selected();
  if (n < 0) {
    GrdDcMain->selectionModel()->clearSelection();
  } else {
    const QModelIndex Idx = m_pModel->index(n, 0);
    GrdDcMain->selectionModel()->setCurrentIndex(Idx, QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows);
    GrdDcMain->scrollTo(Idx);
  }
  --m_nSilent;
}

void TClaimsFrm::GrdDcMainSelChanged() {
  const TDcActionButtons B = DcActionButtonsFor(m_Dm, m_Grid.SelectedRow());
  BtDcDeclareRow->setText(ToQ(B.sCaption));
  BtDcDeclareRow->setEnabled(B.bActionEnabled);
  BtDcDetails->setEnabled(B.bDetailsEnabled);
  BtDcManualReplyOK->setEnabled(B.bManualReplyEnabled);
  BtDcManualReplyBad->setEnabled(B.bManualReplyEnabled);
}

void TClaimsFrm::BtDcDeclareRowClick() {
  // The action's steps let the window paint; the screen takes no input meanwhile, and what was
  // clicked meanwhile was aimed at the screen as it was and is dropped. A failure leaves no
  // step in the status line.
  TDcActionResult R = TDcActionResult::arNothing;
  const int32_t nDc = m_Grid.SelectedRow() ? m_Grid.SelectedRow()->nDcID : 0;
  {
    const TZqBusyScope Busy(m_Busy, TZqStatusAfter::saAsLeft);
    try {
      R = ::BtDcDeclareRowClick(m_Dm, m_Host, m_Grid.SelectedRow());
    } catch (...) {
      m_Host.Roles().ClearStatus();
      throw;
    }
  }
  if (R == TDcActionResult::arDeclared) {
    // A declaration changes its own claim row only.
    RefreshDcGrid({nDc});
  } else if (R == TDcActionResult::arReload) {
    // Another program changed the claim meanwhile: everything is read afresh.
    LoadDcGrid();
  } else if (R == TDcActionResult::arRowChanged) {
    m_Grid.ChangedInPlace(m_Grid.Selected());
    m_pModel->RowChanged(m_Grid.Selected());
    GrdDcMainSelChanged();
  }
}

TClaimDetailsFrm& TClaimsFrm::Details() {
  if (m_pDetails.isNull()) {
    QWidget* pTab = m_Main.TabDeclareDetails;
    // The window's own string grid stays unused, as on the claims tab.
    if (m_Main.GrdDdMain) m_Main.GrdDdMain->hide();
    m_pDetails = new TClaimDetailsFrm(m_Dm, m_Main, m_Host, pTab);
    if (pTab->layout() == nullptr) new QVBoxLayout(pTab);
    pTab->layout()->addWidget(m_pDetails);
    m_pDetails->OnBack = [this] { BtDdBackClick(); };
    TFrmMain* pMain = &m_Main;
    m_pDetails->AskLogin = [pMain](const std::string& sPrompt) {
      return pMain->Screens().AskLogin(*pMain, sPrompt, false);
    };
  }
  return *m_pDetails;
}

void TClaimsFrm::BtDcDetailsClick() {
  const TDcGridRow* pRow = m_Grid.SelectedRow();
  if (pRow == nullptr) RaiseZq(DeclareTexts::kSelectFirst, HC_WARNING);
  // A failure to load leaves the claims screen showing.
  const int32_t nDc = pRow->nDcID;
  Details().Open(pRow);
  m_nDetailsDc = nDc;
  m_Main.SetSubScreenMenu(true);
  m_Main.TC->setCurrentWidget(m_Main.TabDeclareDetails);
}

void TClaimsFrm::BtDdBackClick() {
  m_Main.SetSubScreenMenu(false);
  // The tab change shows the claims grid again, with the claim row of the details read anew.
  m_BackFrom = std::vector<int32_t>{m_nDetailsDc};
  m_Main.TC->setCurrentWidget(m_Main.TabDeclare);
  m_BackFrom.reset();
}

namespace {

// "Declaratie DC202400001 van Gemeente Amsterdam over januari 2024 is handmatig goedgekeurd"
std::string ManualAnswerDoneText(const TDcGridRow& Row, bool bApprove) {
  const std::string& sNr = Row.Cell(ColDcInvNbr_TXT);
  return Format("%s van %s over %s is handmatig %s", sNr.empty() ? std::string("De declaratie") : "Declaratie " + sNr,
                Row.Cell(ColDcDebiteur_TXT), Row.Cell(ColDcPeriod_LKPVAL), bApprove ? "goedgekeurd" : "afgekeurd");
}

}  // namespace

void TClaimsFrm::BtDcManualReplyClick(QObject* pSender) {
  const bool bApprove = pSender == BtDcManualReplyOK;
  const TDcGridRow* pRow = m_Grid.SelectedRow();
  // Named before the reload, which may take the row out of the filter.
  const std::string sDone = pRow == nullptr ? std::string() : ManualAnswerDoneText(*pRow, bApprove);
  const int32_t nDc = pRow == nullptr ? 0 : pRow->nDcID;
  bool bAnswered = false;
  if (!::BtDcManualReplyClick(m_Dm, m_Host, pRow, bApprove, &bAnswered)) return;
  // The answer changes its own claim row only; a claim that another program changed meanwhile
  // has everything read afresh.
  if (bAnswered) RefreshDcGrid({nDc});
  else LoadDcGrid();
  if (bAnswered)
    m_Host.Roles().ShowFeedback(bApprove ? "Declaratie goedkeuren..." : "Declaratie afkeuren...", sDone, 100);
}
