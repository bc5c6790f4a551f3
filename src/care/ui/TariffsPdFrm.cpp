/*
 * Links tariffs to one care trajectory through a grid whose two use-date columns are edited in
 * place. Loading fills the grid from the stored trajectory and the query values; edits stay in the
 * grid until SavePdContractsToDB writes them. One line edit at a time lies over a cell, and
 * m_pEditor, m_nEdCol and m_nEdRow say where. Checks and saves commit that editor first, while a
 * reload drops it. A new tariff goes through the dialog, a reload and a search for its row.
 */
#include "care/ui/TariffsPdFrm.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QMessageBox>
#include <QVBoxLayout>

#include "care/ui/TariffsContractFrm.h"
#include "care/ui/TariffsUi.h"
#include "components/ZQLogUtils.h"
#include "database/DataModule.h"
#include "platform/ui/ZqQtServices.h"

TPdContractsFrm* PdContractsFrm = nullptr;

TPdContractsFrm::TPdContractsFrm(TDM& Dm, THooks Hooks, TZqStringGrid* pGrid, QWidget* pParent)
    : QWidget(pParent), m_Dm(Dm), m_Hooks(std::move(Hooks)) {
  setObjectName(QStringLiteral("TPdContractsFrm"));
  auto* pCol = new QVBoxLayout(this);
  pCol->setContentsMargins(0, 0, 0, 0);
  auto* pHead = new QHBoxLayout;
  pHead->addWidget(new QLabel(QStringLiteral("Declareer volgens tarief"), this));
  pHead->addStretch();
  BtPdNewContract = new QPushButton(QStringLiteral("Nieuw tarief"), this);
  BtPdNewContract->setObjectName(QStringLiteral("BtPdNewContract"));
  pHead->addWidget(BtPdNewContract);
  pCol->addLayout(pHead);

  GrdPdContracts = TariffsPanelGrid(this, pCol, pGrid, "GrdPdContracts", PdContractColumns(), ColPdUseStop_LKPVAL);
  // A trajectory has a few tariffs; the detail form above gets the height.
  GrdPdContracts->setMaximumHeight(150);

  pCol->addWidget(
      new QLabel(QStringLiteral("Laat 'Gebruik tot' leeg om een tarief tot einde zorgtraject te blijven gebruiken"), this));
  pCol->addWidget(new QLabel(
      QStringLiteral("Laat 'Gebruik vanaf' en 'Gebruik tot' beide leeg om een tarief niet meer te gebruiken"), this));
  auto* pTip = new QHBoxLayout;
  pTip->addWidget(new QLabel(QStringLiteral("Opm:"), this));
  LbPrDtContractTip = new QLabel(this);
  LbPrDtContractTip->setObjectName(QStringLiteral("LbPrDtContractTip"));
  LbPrDtContractTip->setWordWrap(true);
  pTip->addWidget(LbPrDtContractTip, 1);
  pCol->addLayout(pTip);

  connect(BtPdNewContract, &QPushButton::clicked, this, [this] { Guarded([this] { BtPdNewContractClick(); }); });
  // Column and row are copied into the inner call; BeginEditCell itself turns down columns that
  // can't be edited.
  connect(GrdPdContracts, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& Idx) {
    Guarded([this, Idx] { BeginEditCell(Idx.column(), Idx.row()); });
  });
  // Needed for starting the editor from the keyboard; the editor gets the same filter when it
  // opens.
  GrdPdContracts->installEventFilter(this);
}

void TPdContractsFrm::Guarded(const std::function<void()>& Fn) { TariffsGuarded(m_Hooks.OnError, Fn); }

TPdContractsQuery TPdContractsFrm::Query() const {
  // Without the hook the stored product is used, so changes typed on the detail screen but not yet
  // saved do not count.
  return m_Hooks.Query ? m_Hooks.Query() : PdContractsQueryOfProduct(m_Dm.Product);
}

void TPdContractsFrm::LoadPdContractsGridFromDB() {
  if (m_Hooks.SkipUpdate && m_Hooks.SkipUpdate()) return;
  // The rows are about to be replaced, so an editor left open would write its text into a row that
  // may now hold another tariff.
  CancelCellEdit();
  std::string sTip;
  try {
    sTip = ::LoadPdContractsGridFromDB(m_Dm, GrdPdContracts->Data(), m_Dm.Product.ID(), Query());
  } catch (...) {
    // Redraws whatever the failed load left behind; the tip keeps its old text, as it is set only
    // after a load that succeeds.
    GrdPdContracts->Refresh();
    throw;
  }
  GrdPdContracts->Refresh();
  LbPrDtContractTip->setText(ToQ(sTip));
}

void TPdContractsFrm::AddPdContractRow(int32_t nContractID, int32_t nPrijs_ct, int32_t nEenheid, int32_t nBegin,
                                       int32_t nEinde, int32_t nUseFrom, int32_t nUseTo) {
  ::AddPdContractRow(GrdPdContracts->Data(), nContractID, nPrijs_ct, nEenheid, nBegin, nEinde, nUseFrom, nUseTo);
  GrdPdContracts->Refresh();
}

void TPdContractsFrm::GrdPdContractsEditingDone(int nCol, int nRow) {
  PdContractsEditingDone(GrdPdContracts->Data(), nCol, nRow);
  GrdPdContracts->Refresh();
}

bool TPdContractsFrm::FindPdContractRow(int32_t nContractID, int& nRow) const {
  return ::FindPdContractRow(GrdPdContracts->Data(), nContractID, nRow);
}

void TPdContractsFrm::GetPdContractRowPeriod(int nRow, int32_t& nUseFrom, int32_t& nUseTo) const {
  ::GetPdContractRowPeriod(GrdPdContracts->Data(), nRow, nUseFrom, nUseTo);
}

void TPdContractsFrm::CheckPdContractPeriods() {
  // The text still in the editor must reach the cell first, or the checks would judge the previous
  // date.
  CommitCellEdit();
  GrdPdContracts->setFocus();
  ::CheckPdContractPeriods(GrdPdContracts->Data());
}

int32_t TPdContractsFrm::SavePdContractsToDB(int32_t nProdID) {
  // Same order as in the checks: a date still being typed is part of what gets saved.
  CommitCellEdit();
  return ::SavePdContractsToDB(m_Dm, GrdPdContracts->Data(), nProdID);
}

void TPdContractsFrm::BtPdNewContractClick() {
  if (m_Hooks.ShowWarningWhenNotAllowed &&
      m_Hooks.ShowWarningWhenNotAllowed("het toekennen van tarieven aan een zorgtraject"))
    return;
  CommitCellEdit();
  const TPdContractsQuery Q = Query();
  // A tariff belongs to a debtor, so without one there is nothing to create it for.
  LogAssert(Q.nGemeente > 0, "Gemeente onbekend!");
  TContractValues Def;
  Def.nFin = Q.nFin;
  Def.nCategorie = Q.nCategorie;
  Def.sCode = Q.sCode;
  Def.nEenheid = Q.nEenheid;
  Def.nPrijsCt = 0;
  // The new tariff's period is proposed equal to the allocation's period, and the price starts at
  // 0 for the user to fill in.
  Def.nBegin = Q.nTwsIngangsdatum;
  Def.nEind = Q.nTwsEinddatum;
  // Declared outside the loop: the id the dialog leaves here is used to find the row, and is
  // handed to the dialog again in a second round.
  int32_t nID = 0;
  // Ends in one of three ways: the dialog is not saved, the tariff is found in the reloaded grid,
  // or the user answers No. Yes opens the dialog again, so that the tariff can be made to fit the
  // trajectory.
  for (;;) {
    bool bSaved = false;
    if (m_Hooks.EditContract) {
      bSaved = m_Hooks.EditContract(nID, Q.nGemeente, Def);
    } else {
      ZqAssert(FrmContract != nullptr, "FrmContract ontbreekt");
      bSaved = FrmContract->EditContract(nID, Q.nGemeente, Def.nFin, Def.nCategorie, Def.sCode, Def.nEenheid,
                                         Def.nPrijsCt, Def.nBegin, Def.nEind);
    }
    if (!bSaved) return;
    LoadPdContractsGridFromDB();
    int nRow = -1, nCol = -1;
    if (PdContractsTakeNewTariff(GrdPdContracts->Data(), nID, nRow, nCol)) {
      if (m_Hooks.HideNoContractHints) m_Hooks.HideNoContractHints();
      GrdPdContracts->Refresh();
      // Puts the cursor on the cell that PdContractsTakeNewTariff picked, where a key can start
      // the editor at once.
      GrdPdContracts->setCurrentIndex(GrdPdContracts->model()->index(nRow, nCol));
      return;
    }
    bool bAgain = false;
    if (m_Hooks.AskYesNo) {
      bAgain = m_Hooks.AskYesNo(PD_NEW_TARIFF_NOT_LISTED_QUESTION);
    } else {
      bAgain = ZqMessageBox(this, dkWarning, PD_NEW_TARIFF_NOT_LISTED_QUESTION, QMessageBox::Yes | QMessageBox::No,
                            QMessageBox::Yes) == QMessageBox::Yes;
    }
    if (!bAgain) return;
  }
}

// ---- The in-place editor ----

void TPdContractsFrm::BeginEditCell(int nCol, int nRow) {
  if (nCol != ColPdUseStart_LKPVAL && nCol != ColPdUseStop_LKPVAL) return;
  if (nRow < 0 || nRow >= GrdPdContracts->RowCount()) return;
  // Closes an editor on another cell with its text kept; m_nEdCol and m_nEdRow may be overwritten
  // only after that, because the commit still needs them.
  CommitCellEdit();
  m_nEdCol = nCol;
  m_nEdRow = nRow;
  // A child of the viewport, because visualRect gives the cell's place in viewport coordinates.
  m_pEditor = new QLineEdit(GrdPdContracts->viewport());
  m_pEditor->setObjectName(QStringLiteral("EdPdContractCell"));
  m_pEditor->setGeometry(GrdPdContracts->visualRect(GrdPdContracts->model()->index(nRow, nCol)));
  m_pEditor->setText(ToQ(GrdPdContracts->Cell(nCol, nRow)));
  m_pEditor->installEventFilter(this);
  GrdPdContracts->Data().m_bEditorOpen = true;
  connect(m_pEditor, &QLineEdit::editingFinished, this, [this] { Guarded([this] { CommitCellEdit(); }); });
  m_pEditor->show();
  m_pEditor->setFocus();
  m_pEditor->selectAll();
}

bool TPdContractsFrm::CommitCellEdit() {
  if (m_pEditor == nullptr) return false;
  QLineEdit* pEd = m_pEditor;
  // Cleared before hide: hiding takes the focus away, which can fire editingFinished and call this
  // method again. That inner call then finds no editor and returns false instead of writing the
  // cell twice.
  m_pEditor = nullptr;
  GrdPdContracts->Data().m_bEditorOpen = false;
  const std::string sText = FromQ(pEd->text());
  pEd->hide();
  // Deletion is put off because this can run inside a signal of the editor itself.
  pEd->deleteLater();
  // The grid may have fewer rows than when the editor opened; the text is then dropped.
  if (m_nEdRow < GrdPdContracts->RowCount()) {
    GrdPdContracts->Data().SetCell(m_nEdCol, m_nEdRow, sText);
    // Runs after the raw text is in the cell, as the handler works on the grid's data and not on
    // the editor.
    GrdPdContractsEditingDone(m_nEdCol, m_nEdRow);
  }
  return true;
}

void TPdContractsFrm::CancelCellEdit() {
  if (m_pEditor == nullptr) return;
  QLineEdit* pEd = m_pEditor;
  // Same order as in CommitCellEdit, here so that the editingFinished caused by hiding can't
  // commit the text being thrown away.
  m_pEditor = nullptr;
  GrdPdContracts->Data().m_bEditorOpen = false;
  pEd->hide();
  pEd->deleteLater();
}

bool TPdContractsFrm::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (pEvent->type() == QEvent::KeyPress) {
    const int nKey = static_cast<QKeyEvent*>(pEvent)->key();
    if (pWatched == m_pEditor && nKey == Qt::Key_Escape) {
      CancelCellEdit();
      GrdPdContracts->setFocus();
      // The key is used up here, so Escape ends the edit and does not also reach the window around
      // it.
      return true;
    }
    // A key typed on a use date starts its editor with that key, as a spreadsheet does: it
    // would otherwise be lost without a word.
    const auto* pKey = static_cast<QKeyEvent*>(pEvent);
    // Key combinations with Ctrl, Alt or Meta count as no text, so a shortcut such as Ctrl+C does
    // not open an editor.
    const QString sTyped = pKey->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)
                               ? QString()
                               : pKey->text();
    // Enter does carry a text, a control character; isPrint keeps it from being inserted as one.
    const bool bTyped = !sTyped.isEmpty() && sTyped.at(0).isPrint();
    if (pWatched == GrdPdContracts && m_pEditor == nullptr &&
        (bTyped || nKey == Qt::Key_F2 || nKey == Qt::Key_Return || nKey == Qt::Key_Enter)) {
      const QModelIndex Idx = GrdPdContracts->currentIndex();
      if (Idx.isValid() && (Idx.column() == ColPdUseStart_LKPVAL || Idx.column() == ColPdUseStop_LKPVAL)) {
        Guarded([this, Idx] { BeginEditCell(Idx.column(), Idx.row()); });
        // BeginEditCell selected the whole text, so the insert replaces it: typing 5 on 01-02-2024
        // leaves "5", while F2 keeps the date. The pointer is tested because opening may have
        // failed inside Guarded.
        if (bTyped && m_pEditor != nullptr) m_pEditor->insert(sTyped);
        return true;
      }
    }
  }
  return QWidget::eventFilter(pWatched, pEvent);
}
