/*
 * Shows the product-code list with its filter and actions, plus a dialog that creates or changes
 * one code. The list keeps its rows in m_Grid: actions change that model first, and FillGrid then
 * rebuilds the table from it. Row selection and check boxes travel the other way, through two
 * signal handlers that m_bFilling silences during a rebuild. The dialog leaves its outcome in
 * m_New and m_NewResult; EditProdCode copies the values to its caller's references, and the list
 * hands them to ApplyEditResult.
 */
#include "platform/ui/ZqQtServices.h"
#include "shell/ProdCodesFrm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "components/VecozoLists.h"
#include "components/ZQUtils.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TProdCodeQuestions TProdCodeQuestions::MessageBoxes(QWidget* pParent) {
  TProdCodeQuestions Qs;
  // Both lambdas keep the bare pParent pointer, so that widget has to outlive every copy of the
  // returned struct.
  Qs.ConfirmOkCancel = [pParent](const std::string& s) { return ZqAskOkCancel(pParent, dkConfirmation, s, false); };
  Qs.Warn = [pParent](const std::string& s) {
    ZqMessageBox(pParent, dkWarning, s, QMessageBox::Ok, QMessageBox::NoButton);
  };
  return Qs;
}

// ---- TFrmNewProdCode -------------------------------------------------------

TFrmNewProdCode::TFrmNewProdCode(TDM& Dm, TProdCodeQuestions Questions, QWidget* pParent)
    : QDialog(pParent), m_Dm(Dm), m_Questions(std::move(Questions)) {
  setWindowTitle("Productcode aanmaken of wijzigen");
  resize(638, 156);
  auto* pForm = new QFormLayout(this);
  CbFin = new QComboBox(this);
  // The position in this list is the stored value: 0 WMO, 1 JW, 2 WLZ. BtOKClick reads the index
  // as nFin and ProdCategoriesOfFin receives it, so the order must not change.
  CbFin->addItems({"WMO - Maatschappeljke ondersteuning", "JW - Jeugd", "WLZ - Langdurige zorg"});
  CbCat = new QComboBox(this);
  EdCode = new QLineEdit(this);
  // The limit also applies to setText, so EditProdCode cannot show more than 5 characters either.
  EdCode->setMaxLength(5);
  EdName = new QLineEdit(this);
  pForm->addRow("Financiering", CbFin);
  pForm->addRow("Categorie", CbCat);
  pForm->addRow("Productcode", EdCode);
  pForm->addRow("Beschrijving", EdName);
  auto* pButtons = new QHBoxLayout();
  BtOK = new QPushButton("OK", this);
  BtOK->setDefault(true);
  BtCancel = new QPushButton("Annuleren", this);
  pButtons->addStretch();
  pButtons->addWidget(BtOK);
  pButtons->addWidget(BtCancel);
  pForm->addRow(pButtons);
  // addItems has already made index 0 current before this connection exists, so a new dialog has
  // no categories until CbFinChange is called.
  connect(CbFin, &QComboBox::currentIndexChanged, this, [this] { CbFinChange(); });
  connect(BtOK, &QPushButton::clicked, this, [this] { BtOKClick(); });
  connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Puts the cursor in the code with its text selected, so that typing replaces it at once.
void TFrmNewProdCode::showEvent(QShowEvent* pEvent) {
  QDialog::showEvent(pEvent);
  EdCode->setFocus();
  EdCode->selectAll();
}

// Rebuilds the categories for the chosen financing, with each category code as item data for
// BtOKClick and findData. Filling an empty combo box selects its first item, hence the reset to
// -1: the user has to pick a category.
void TFrmNewProdCode::CbFinChange() {
  CbCat->clear();
  for (const TProdCatItem& It : ProdCategoriesOfFin(CbFin->currentIndex())) CbCat->addItem(Q(It.sName), Q(It.sCode));
  CbCat->setCurrentIndex(-1);
}

// Gathers the input in m_New and lets NewProdCodeCheckAndStore decide. When that returns false or
// throws an EZqError the dialog stays open with the input intact; m_NewResult leaves erCancel only
// just before accept.
void TFrmNewProdCode::BtOKClick() {
  m_New.nFin = CbFin->currentIndex();
  m_New.nCat = CbCat->currentIndex() < 0 ? 0 : StrToIntExDef(CbCat->currentData().toString().toStdString(), 0);
  m_New.sCode = EdCode->text().toStdString();
  m_New.sName = EdName->text().toStdString();
  try {
    TEditResult Res = erCancel;
    if (!NewProdCodeCheckAndStore(m_Dm, m_Org, m_New, m_Questions.ConfirmOkCancel, Res)) return;
    m_NewResult = Res;
    accept();
  } catch (const EZqError& e) {
    if (m_Questions.Warn) m_Questions.Warn(e.what());
  }
}

// The four references are input and output: they are overwritten only when m_NewResult is no
// longer erCancel, so a cancelled dialog leaves the caller's values alone. What Exec returns is
// ignored.
TEditResult EditProdCode(TDM& Dm, int32_t& nFin, int32_t& nCat, std::string& sCode, std::string& sName,
                         const TProdCodeQuestions& Questions, const TDialogExec& Exec, QWidget* pParent) {
  TFrmNewProdCode Frm(Dm, Questions, pParent);
  Frm.m_Org = {nFin, nCat, sCode, sName};
  // Keeps the index within the three items: -1 becomes 0 and 7 becomes 2.
  Frm.CbFin->setCurrentIndex(std::clamp(nFin, 0, 2));
  // Needed even after setCurrentIndex: with nFin 0 the index does not change, no signal comes, and
  // the category list would still be empty for the lookup below.
  Frm.CbFinChange();
  // findData gives -1 when the category does not belong to this financing, which leaves none
  // selected.
  Frm.CbCat->setCurrentIndex(nCat > 0 ? Frm.CbCat->findData(Q(VecozoIntToCode(nCat, vlALL_ProdCat))) : -1);
  Frm.EdCode->setText(Q(sCode));
  Frm.EdName->setText(Q(sName));
  if (Exec)
    Exec(Frm);
  else
    ZqExecModal(Frm);
  if (Frm.m_NewResult != erCancel) {
    nFin = Frm.m_New.nFin;
    nCat = Frm.m_New.nCat;
    sCode = Frm.m_New.sCode;
    sName = Frm.m_New.sName;
  }
  return Frm.m_NewResult;
}

// ---- TProdCodesFrm ---------------------------------------------------------

TProdCodesFrm::TProdCodesFrm(TDM& Dm, THooks Hooks, QWidget* pParent)
    : QWidget(pParent), m_Dm(Dm), m_Hooks(std::move(Hooks)) {
  // The two questions go as a pair: without ConfirmOkCancel, Warn is replaced as well.
  if (!m_Hooks.Questions.ConfirmOkCancel) m_Hooks.Questions = TProdCodeQuestions::MessageBoxes(this);
  if (!m_Hooks.EditProdCode)
    m_Hooks.EditProdCode = [this](int32_t& nFin, int32_t& nCat, std::string& sCode, std::string& sName) {
      // The leading :: selects the free function; the empty Exec makes it run modally.
      return ::EditProdCode(m_Dm, nFin, nCat, sCode, sName, m_Hooks.Questions, {}, this);
    };
  auto* pLay = new QVBoxLayout(this);
  auto* pTop = new QHBoxLayout();
  LbStProdCodesCategorie = new QLabel("Categorie: ", this);
  BtStFilter = new QPushButton("Filter...", this);
  pTop->addWidget(LbStProdCodesCategorie, 1);
  pTop->addWidget(BtStFilter);
  pLay->addLayout(pTop);
  GrdStCodes = new QTableWidget(0, 9, this);
  GrdStCodes->setObjectName("GrdStCodes");
  GrdStCodes->setHorizontalHeaderLabels({"Actief", "Fin.", "Categorie", "Code", "Beschrijving", "", "", "", ""});
  // These columns carry the Org values of each row next to the visible ones and are not meant for
  // the user.
  for (int c = ColStCodesOrgAan; c <= ColStCodesOrgName; ++c) GrdStCodes->setColumnHidden(c, true);
  GrdStCodes->setEditTriggers(QAbstractItemView::NoEditTriggers);  // only the check box changes in place
  GrdStCodes->setSelectionBehavior(QAbstractItemView::SelectRows);
  GrdStCodes->setSelectionMode(QAbstractItemView::SingleSelection);
  GrdStCodes->horizontalHeader()->setStretchLastSection(false);
  GrdStCodes->horizontalHeader()->setSectionResizeMode(ColStCodesName_TXT, QHeaderView::Stretch);
  pLay->addWidget(GrdStCodes, 1);
  auto* pBottom = new QHBoxLayout();
  CbStProdCodesAction = new QComboBox(this);
  // The item index is the action number in the switch of BtStProdCodeActionClick, so the texts
  // have to keep the order of its cases.
  for (const char* s : ProdCodeActionText) CbStProdCodesAction->addItem(s);
  BtStProdCodeAction = new QPushButton("Uitvoeren", this);
  pBottom->addWidget(CbStProdCodesAction, 1);
  pBottom->addWidget(BtStProdCodeAction);
  pLay->addLayout(pBottom);

  connect(BtStFilter, &QPushButton::clicked, this, [this] { Guarded([this] { BtStFilterClick(); }); });
  connect(BtStProdCodeAction, &QPushButton::clicked, this, [this] { Guarded([this] { BtStProdCodeActionClick(); }); });
  connect(GrdStCodes, &QTableWidget::currentCellChanged, this, [this](int nRow, int, int, int) {
    // While FillGrid changes the row count the table may move its current cell; without this test
    // that would overwrite the remembered selection.
    if (m_bFilling) return;
    m_Grid.nSelected = nRow;
    GrdStCodesSelChanged();
  });
  connect(GrdStCodes, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* pItem) {
    // Only a click on a check box may reach the model. Table row r is Rows[r], because FillGrid
    // fills them in the same order.
    if (m_bFilling || pItem->column() != ColStCodesAan_TXT) return;
    const size_t r = static_cast<size_t>(pItem->row());
    if (r < m_Grid.Rows.size()) m_Grid.Rows[r].sAan = pItem->checkState() == Qt::Checked ? "True" : "False";
  });
  // A header click sorts the rows (the model, then the view).
  connect(GrdStCodes->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int nCol) {
    auto Key = [nCol](const TProdCodeGridRow& R) -> const std::string& {
      switch (nCol) {
        case ColStCodesAan_TXT: return R.sAan;
        case ColStCodesFin_TXT: return R.sFin;
        case ColStCodesCat_TXT: return R.sCat;
        case ColStCodesName_TXT: return R.sName;
        default: return R.sCode;
      }
    };
    // Values compare as text, so "10" comes before "9". The sort is stable: a click on Code and
    // then on Categorie leaves the codes in order within each category.
    std::stable_sort(m_Grid.Rows.begin(), m_Grid.Rows.end(),
                     [&](const TProdCodeGridRow& a, const TProdCodeGridRow& b) { return Key(a) < Key(b); });
    FillGrid();
  });
}

// Keeps exceptions of the click handlers out of Qt's event loop and passes them to OnError.
void TProdCodesFrm::Guarded(const std::function<void()>& Fn) {
  try {
    Fn();
  } catch (const std::exception& e) {
    if (m_Hooks.OnError) m_Hooks.OnError(e);
  }
}

// Rebuilds the whole table from m_Grid.Rows. m_bFilling must be up while items are set, or each
// new check box would be written back to the model as if the user had clicked it.
void TProdCodesFrm::FillGrid() {
  m_bFilling = true;
  GrdStCodes->setUpdatesEnabled(false);
  GrdStCodes->setRowCount(static_cast<int>(m_Grid.Rows.size()));
  for (int r = 0; r < GrdStCodes->rowCount(); ++r) {
    const TProdCodeGridRow& R = m_Grid.Rows[static_cast<size_t>(r)];
    // The pointers follow the column numbers, and their count matches the 9 columns made in the
    // constructor.
    const std::string* Cells[9] = {&R.sAan,    &R.sFin,    &R.sCat,     &R.sCode,    &R.sName,
                                   &R.sOrgAan, &R.sOrgCat, &R.sOrgCode, &R.sOrgName};
    for (int c = 0; c < 9; ++c) {
      auto* pItem = new QTableWidgetItem(c == ColStCodesAan_TXT ? QString() : Q(*Cells[c]));
      if (c == ColStCodesAan_TXT) {
        pItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        pItem->setCheckState(IsSameText(R.sAan, "True") ? Qt::Checked : Qt::Unchecked);
      }
      // The table owns the new item and deletes the one it replaces.
      GrdStCodes->setItem(r, c, pItem);
    }
  }
  GrdStCodes->setUpdatesEnabled(true);
  m_bFilling = false;
  // The selection may be -1 or lie past the last row when rows have gone; then no cell is made
  // current.
  if (m_Grid.nSelected >= 0 && m_Grid.nSelected < GrdStCodes->rowCount()) {
    GrdStCodes->setCurrentCell(m_Grid.nSelected, ColStCodesCode_TXT);
    GrdStCodes->scrollToItem(GrdStCodes->item(m_Grid.nSelected, 0));
  }
  // Called directly because setCurrentCell sends no signal when the cell was already current.
  GrdStCodesSelChanged();
}

void TProdCodesFrm::LoadCodesGridFromDB() {
  m_Grid.LoadFromDB(m_Dm, m_Filter);
  FillGrid();
}

// Shows the category of the selected row, and skips the lookup while it stays the same.
// m_nShownCat starts at -1, so a first category of 0 is still shown.
void TProdCodesFrm::GrdStCodesSelChanged() {
  const int r = m_Grid.nSelected;
  if (r < 0 || r >= static_cast<int>(m_Grid.Rows.size())) return;
  const int nCat = StrToIntExDef(m_Grid.Rows[static_cast<size_t>(r)].sCat, 0);
  if (nCat == m_nShownCat) return;
  m_nShownCat = nCat;
  LbStProdCodesCategorie->setText(
      Q(Format("Categorie: %s", VecozoIntToTextDef(vlALL_ProdCat, nCat, false, ""))));
}

void TProdCodesFrm::BtStFilterClick() {
  // The hook edits a copy, so a cancelled question leaves the active filter as it was.
  TProdCodesFilter F = m_Filter;
  if (!m_Hooks.QueryFilter || !m_Hooks.QueryFilter(F)) return;
  m_Filter = F;
  LoadCodesGridFromDB();
}

// On failure the model's nSelected and nCol point at the cell to correct, which is made current,
// scrolled into view and given the focus.
bool TProdCodesFrm::ValidateProdCodes(std::string& sError, bool& bChanged) {
  int nCol = ColStCodesCode_TXT;
  const bool bOk = m_Grid.Validate(sError, bChanged, nCol);
  if (!bOk && m_Grid.nSelected >= 0 && m_Grid.nSelected < GrdStCodes->rowCount()) {
    GrdStCodes->setCurrentCell(m_Grid.nSelected, nCol);
    GrdStCodes->scrollToItem(GrdStCodes->item(m_Grid.nSelected, nCol));
    GrdStCodes->setFocus();
  }
  return bOk;
}

std::string TProdCodesFrm::ValidateProdCodes(bool& bChanged) {
  std::string sError;
  ValidateProdCodes(sError, bChanged);
  return sError;
}

void TProdCodesFrm::SaveProdCodes() {
  m_Grid.Save(m_Dm, m_Filter);
  // Shows the rows as Save left them.
  FillGrid();
}

// Runs the chosen action on the model and then redraws. Index 0, or no choice, throws the request
// to select an action first, so FillGrid is not reached.
void TProdCodesFrm::BtStProdCodeActionClick() {
  if (m_Hooks.ShowWarningWhenNotAllowed && m_Hooks.ShowWarningWhenNotAllowed("het bewerken van productcodes")) return;
  switch (CbStProdCodesAction->currentIndex()) {
    case 1: {
      int32_t nFin, nCat;
      std::string sCode, sName;
      m_Grid.SelectedForEdit(nFin, nCat, sCode, sName);
      const TEditResult Res = m_Hooks.EditProdCode(nFin, nCat, sCode, sName);
      // A cancelled dialog passes through here too, with Res telling ApplyEditResult so.
      m_Grid.ApplyEditResult(Res, nFin, nCat, sCode, sName);
      break;
    }
    case 2: m_Grid.DeleteSelected(m_Hooks.Questions.ConfirmOkCancel); break;
    case 3: m_Grid.SetAllActive(true); break;
    case 4: m_Grid.SetAllActive(false); break;
    case 5: m_Grid.SetSelectedCategoryActive(true); break;
    case 6: m_Grid.SetSelectedCategoryActive(false); break;
    default: throw EZqError("Selecteer eerst de actie die uitgevoerd moet worden", HC_INFORMATION);
  }
  FillGrid();
}
