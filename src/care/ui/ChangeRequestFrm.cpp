/*
 * Lets the user edit a client's allocation lines and submit them as one change request. The grid
 * data is the working copy: InitVerzoekWijziging loads it, the editors below show one row of it,
 * and StoreVwEditorsInRow writes them back when the selection moves, on the update button and
 * before sending. m_nEditRow names the row the editors belong to and must be right before any
 * store, or values land in another line. Client, municipality and financing travel as Tag
 * properties of the disabled edits and are read back from there for the request. Handlers run
 * through Guarded, so an exception ends the action and reaches the host's handler.
 */
#include "care/ui/ChangeRequestFrm.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "care/ChangeRequest.h"
#include "care/MsgHistory.h"
#include "components/VecozoLists.h"
#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DataModule_Units.h"
#include "database/ZorgClasses.h"
#include "shell/ZQFmxUtils.h"
#include "platform/ui/ZqQtServices.h"
#include "shell/MainFrm.h"

namespace {

const std::string AUTOCLEAR(VECOZO_COMBO_AUTOCLEAR_ONLY);

// The state column holds an image index; this grid has no images, so it shows the word.
class TVwStateDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Text that is not a number is compared as 0, and a value matching none of the three images
  // shows as an empty cell.
  QString displayText(const QVariant& Value, const QLocale&) const override {
    const int n = Value.toString().toInt();
    if (n == VW_IMG_UNCHANGED) return ToQ(VwChangeStateText(ctOngewijzigd));
    if (n == VW_IMG_CHANGED) return ToQ(VwChangeStateText(ctTeWijzigen));
    if (n == VW_IMG_NEW) return ToQ(VwChangeStateText(ctNieuw));
    return {};
  }
};

// Hands back the pointer with its own type, so that creating, naming and assigning a widget fit in
// one expression.
template <class T>
T* Named(T* p, const char* sName) {
  p->setObjectName(QString::fromLatin1(sName));
  return p;
}

// Disabled rather than read-only, so the field cannot take the focus either.
QLineEdit* ReadOnlyEdit(QWidget* pParent, const char* sName) {
  auto* p = Named(new QLineEdit(pParent), sName);
  p->setEnabled(false);
  return p;
}

// A property that was never set reads as 0, not as an error.
int32_t Tag(const QWidget* p) { return p->property("Tag").toInt(); }

// Euro amounts are stored in cents: 12550 shows as 125.5 with two decimals. Other units are whole
// numbers, so 12 stays 12 without decimals.
std::string QuantityText(int32_t nQuantity, int32_t nEenheid) {
  return nEenheid == VW_EENHEID_EURO ? FloatToStrDec(nQuantity / 100.0, 2) : FloatToStrDec(static_cast<double>(nQuantity), 0);
}

}  // namespace

// Widgets passed in are used in place of own ones, and putting them into this form's layout makes
// them its children, so they move here from wherever they were.
TChangeRequestFrm::TChangeRequestFrm(TDM& Dm, TChangeRequestHost Host, TZqStringGrid* pGrid,
                                     QComboBox* pCbRedenVerzoek, QComboBox* pCbEenheid, QComboBox* pCbFrequentie,
                                     QWidget* pParent)
    : QWidget(pParent), m_Dm(Dm), m_Host(std::move(Host)) {
  setObjectName(QStringLiteral("FrmVerzoekWijziging"));
  LbVwMainCaption = Named(new QLabel(QStringLiteral("Vezoek wijziging m.b.t. alle zorgtrajecten van"), this),
                          "LbVwMainCaption");
  Label146 = Named(new QLabel(QStringLiteral("Verzoek om Wijziging"), this), "Label146");
  EdVwClient = ReadOnlyEdit(this, "EdVwClient");
  EdVwStad = ReadOnlyEdit(this, "EdVwStad");
  EdVwFin = ReadOnlyEdit(this, "EdVwFin");
  EdVwChgState = ReadOnlyEdit(this, "EdVwChgState");
  CbVwRedenVerzoek = pCbRedenVerzoek ? pCbRedenVerzoek : Named(new QComboBox(this), "CbVwRedenVerzoek");
  CbVwEenheid = pCbEenheid ? pCbEenheid : Named(new QComboBox(this), "CbVwEenheid");
  CbVwFrequentie = pCbFrequentie ? pCbFrequentie : Named(new QComboBox(this), "CbVwFrequentie");
  // Combos passed in are taken as already filled; the lists are loaded just for those made here.
  if (!pCbRedenVerzoek) FillComboWithVecozoList(CbVwRedenVerzoek, vlWJ758_RedenVzk, true, "", AUTOCLEAR, "");
  if (!pCbEenheid) FillComboWithVecozoList(CbVwEenheid, vlWJ756_Eh_TwsDc, false, "", AUTOCLEAR, "");
  if (!pCbFrequentie) FillComboWithVecozoList(CbVwFrequentie, vlJWMO757_Freq, true, "", AUTOCLEAR, "");
  CbVwCategorie = Named(new QComboBox(this), "CbVwCategorie");
  // Filled for each request's financing after the screen first showed: its size follows the list.
  CbVwCategorie->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  CbVwCode = Named(new QComboBox(this), "CbVwCode");
  LbVwVolumeBudgetLabel = Named(new QLabel(QStringLiteral("Omvang"), this), "LbVwVolumeBudgetLabel");
  EdnVwVolumeBudget = Named(new QLineEdit(this), "EdnVwVolumeBudget");
  EdVwBegin = Named(new QLineEdit(this), "EdVwBegin");
  EdVwEinde = Named(new QLineEdit(this), "EdVwEinde");
  EdVwEinde->setPlaceholderText(QStringLiteral("Open einde"));
  SetFieldForm(EdVwBegin, TZqFieldForm::ffDate);
  SetFieldForm(EdnVwVolumeBudget, TZqFieldForm::ffNumber);
  EdVwEinde->setToolTip(QStringLiteral("Invoer: dd-mm-jjjj, leeg voor een open einde"));
  BtVwUpdateRow = Named(new QPushButton(QStringLiteral("Bijwerken"), this), "BtVwUpdateRow");
  BtVwAdd = Named(new QPushButton(QStringLiteral("Toevoegen"), this), "BtVwAdd");
  BtVwRemove = Named(new QPushButton(QStringLiteral("Verwijderen"), this), "BtVwRemove");
  BtVwSend = Named(new QPushButton(QStringLiteral("Indienen..."), this), "BtVwSend");
  BtVwCancel = Named(new QPushButton(QStringLiteral("Annuleren"), this), "BtVwCancel");
  GrdVwProds = pGrid ? pGrid : new TZqStringGrid("GrdVwProds", this);
  // A grid passed in may already have its columns; adding them again would double them and shift
  // the ColVw indexes.
  if (GrdVwProds->Data().ColumnCount() == 0) {
    for (const TVwColumnDef& C : VW_COLUMNS) GrdVwProds->AddColumn(C.sName, C.sHeader, C.dWidth, C.nTag);
    GrdVwProds->ShowColsUpTo(VW_LAST_VISIBLE_COL);
  }
  // The view does not take ownership of a delegate, so the grid is made its parent to have it
  // deleted along with the grid.
  GrdVwProds->setItemDelegateForColumn(ColVwState_VAL, new TVwStateDelegate(GrdVwProds));
  // Without this start value the missing property would read as 0, which is the first row.
  EdVwChgState->setProperty("Tag", -1);

  auto* pMain = new QVBoxLayout(this);
  auto* pTitle = new QHBoxLayout;
  pTitle->addWidget(Label146);
  pTitle->addStretch(1);
  pMain->addLayout(pTitle);
  pMain->addWidget(LbVwMainCaption);
  auto* pHead = new QFormLayout;
  pHead->addRow(QStringLiteral("Cliënt"), EdVwClient);
  pHead->addRow(QStringLiteral("Gemeente"), EdVwStad);
  pHead->addRow(QStringLiteral("Financiering"), EdVwFin);
  pHead->addRow(QStringLiteral("Reden verzoek"), CbVwRedenVerzoek);
  pMain->addLayout(pHead);
  // A widget belongs in one layout at a time, so a grid that still sits in another is taken out
  // there first.
  if (GrdVwProds->parentWidget() && GrdVwProds->parentWidget()->layout())
    GrdVwProds->parentWidget()->layout()->removeWidget(GrdVwProds);
  pMain->addWidget(GrdVwProds, 1);
  // Two rows of editors below the grid, each under its label: the category and the code with
  // their names ("45A01 Jeugdhulp ambulant") get a row's width to themselves.
  auto AddEditorRow = [&](std::initializer_list<std::pair<QWidget*, QWidget*>> Editors) {
    auto* pEdit = new QGridLayout;
    int nCol = 0;
    for (const auto& [pLabel, pEditor] : Editors) {
      // An editor without a label still goes into the lower grid row, which lines the update
      // button up with the edits beside it.
      if (pLabel) pEdit->addWidget(pLabel, 0, nCol);
      pEdit->addWidget(pEditor, 1, nCol++);
    }
    pMain->addLayout(pEdit);
    return pEdit;
  };
  QGridLayout* pCodes = AddEditorRow({{new QLabel(QStringLiteral("Categorie"), this), CbVwCategorie},
                                      {new QLabel(QStringLiteral("Code"), this), CbVwCode},
                                      {new QLabel(QStringLiteral("Status"), this), EdVwChgState}});
  // Category and code share the spare width 2 to 3; the status column has no stretch and gets none
  // of it.
  pCodes->setColumnStretch(0, 2);
  pCodes->setColumnStretch(1, 3);
  AddEditorRow({{LbVwVolumeBudgetLabel, EdnVwVolumeBudget},
                {new QLabel(QStringLiteral("Eenheid"), this), CbVwEenheid},
                {new QLabel(QStringLiteral("Frequentie"), this), CbVwFrequentie},
                {new QLabel(QStringLiteral("Ingangsdatum"), this), EdVwBegin},
                {new QLabel(QStringLiteral("Einddatum"), this), EdVwEinde},
                {nullptr, BtVwUpdateRow}});
  for (QWidget* p : std::initializer_list<QWidget*>{EdnVwVolumeBudget, EdVwBegin, EdVwEinde, EdVwChgState})
    p->setMinimumWidth(95);
  auto* pButtons = new QHBoxLayout;
  pButtons->addWidget(BtVwAdd);
  pButtons->addWidget(BtVwRemove);
  pButtons->addStretch(1);
  pButtons->addWidget(BtVwCancel);
  pButtons->addWidget(BtVwSend);
  pMain->addLayout(pButtons);

  // Qt does not support exceptions that leave a handler and pass through its event loop, hence the
  // Guarded wrapper here and around the combos and buttons.
  GrdVwProds->OnSelChanged = [this](int) { Guarded([this] { GrdVwProdsSelChanged(); }); };
  // A header click sorts the rows; the edited row moves with the selection.
  connect(GrdVwProds->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int) {
    if (m_nEditRow >= 0) SetEditRow(GrdVwProds->Selected());
  });
  // The activated signal comes from a choice by the user, not from code that sets the index.
  // Loading a row therefore does not start these handlers, and code that changes a combo has to
  // call them itself.
  connect(CbVwCategorie, &QComboBox::activated, this, [this](int) { Guarded([this] { CbVwCategorieChange(); }); });
  connect(CbVwCode, &QComboBox::activated, this, [this](int) { Guarded([this] { CbVwCodeChange(); }); });
  connect(CbVwEenheid, &QComboBox::activated, this, [this](int) { Guarded([this] { CbVwEenheidChange(); }); });
  connect(EdnVwVolumeBudget, &QLineEdit::editingFinished, this, [this] {
    EditNormalizeFloat(EdnVwVolumeBudget, SelectedEenheid() == VW_EENHEID_EURO ? 2 : 0);
  });
  // As every date edit of the program: the text is rewritten once the user is done with it.
  for (QLineEdit* pEd : {EdVwBegin, EdVwEinde})
    connect(pEd, &QLineEdit::editingFinished, this,
            [pEd] { EditNormalizeDate(pEd, dfDMY, ZQ_TWO_DIGIT_YEAR_PIVOT); });
  const std::pair<QPushButton*, void (TChangeRequestFrm::*)()> Buttons[] = {
      {BtVwUpdateRow, &TChangeRequestFrm::BtVwUpdateRowClick}, {BtVwAdd, &TChangeRequestFrm::BtVwAddClick},
      {BtVwRemove, &TChangeRequestFrm::BtVwRemoveClick},       {BtVwSend, &TChangeRequestFrm::BtVwSendClick},
      {BtVwCancel, &TChangeRequestFrm::BtVwCancelClick}};
  // Fn = Fn makes a real variable of the structured binding, which a lambda cannot capture by name
  // before C++20.
  for (const auto& [pBt, Fn] : Buttons)
    connect(pBt, &QPushButton::clicked, this, [this, Fn = Fn] { Guarded([this, Fn] { (this->*Fn)(); }); });
}

// Catches what derives from std::exception; anything else passes on. Without a host handler the
// exception is rethrown inside ZqGuarded from current_exception, which keeps its real type where a
// copy of E would cut it down to the base class.
void TChangeRequestFrm::Guarded(const std::function<void()>& Fn) {
  try {
    Fn();
  } catch (const std::exception& E) {
    if (m_Host.HandleException)
      m_Host.HandleException(E);
    else
      ZqGuarded([p = std::current_exception()] { std::rethrow_exception(p); });
  }
}

int32_t TChangeRequestFrm::Fin() const { return Tag(EdVwFin); }

int32_t TChangeRequestFrm::SelectedEenheid() const { return StrToIntDef(ComboSelectedTagString(CbVwEenheid), 0); }

// Keeps the field and the Tag equal; changing m_nEditRow directly would break that.
void TChangeRequestFrm::SetEditRow(int nRow) {
  m_nEditRow = nRow;
  EdVwChgState->setProperty("Tag", nRow);
}

// ---------------------------------------------------------------------------
// Opening

void TChangeRequestFrm::BtPrVerzoekWijzigingClick() {
  // The gate comes first, so a refusal there leaves the hours selection and this form untouched.
  if (m_Host.ShowWarningWhenNotAllowed &&
      m_Host.ShowWarningWhenNotAllowed("het indienen van een Verzoek om Wijziging bij de gemeente"))
    return;
  if (m_Host.ClearHoursSelection) m_Host.ClearHoursSelection();
  // A missing TrajectorySelected callback counts as no selection. An exception here or while
  // loading skips EnterScreen, so the user stays on the trajectory list.
  const TVwHeader H =
      VwCheckMayOpen(m_Dm, m_Dm.Product, m_Host.TrajectorySelected ? m_Host.TrajectorySelected() : false);
  InitVerzoekWijziging(H.nStad, H.nFin, H.nBsn, H.sClientName);
  if (m_Host.EnterScreen) m_Host.EnterScreen();
}

void TChangeRequestFrm::InitVerzoekWijziging(int32_t nStad, int32_t nFin, int32_t nBSN,
                                             const std::string& sClientName) {
  EdVwClient->setText(ToQ(sClientName));
  EdVwClient->setProperty("Tag", nBSN);
  EdVwStad->setText(ToQ(VwGemeenteNaam(m_Dm, nStad)));
  EdVwStad->setProperty("Tag", nStad);
  EdVwFin->setText(ToQ(FinToStr(nFin, -1)));
  EdVwFin->setProperty("Tag", nFin);
  // Must precede the emptying and refilling of the grid: with the old row number still set,
  // GrdVwProdsSelChanged would store the previous request's editors into a line of the new one.
  SetEditRow(-1);
  GrdVwProds->SetRowCount(0, -1);

  const std::vector<TVwLine> Lines = VwLoadLines(m_Dm, nStad, nFin, nBSN, ZqToday());
  LogAssert(!Lines.empty(), "VerzoekWijziging-scherm tonen zonder trajecten niet toegestaan (bug)!");
  TZqGridData& Grd = GrdVwProds->Data();
  Grd.SetRowCount(static_cast<int>(Lines.size()));
  for (size_t i = 0; i < Lines.size(); ++i) VwWriteLine(Grd, static_cast<int>(i), Lines[i], nFin);
  // Every request starts without a reason, so that the one chosen for the previous request is not
  // carried over.
  ComboSetIndexSilent(CbVwRedenVerzoek, -1);
  // The categories depend on the financing and must be in the combo before GrdVwProdsSelChanged
  // below selects the first row's category.
  FillComboWithVecozoList(CbVwCategorie, vlALL_ProdCat, true, std::to_string(nFin), AUTOCLEAR, "");
  // The code beside it may be cut after its code; a category is its name.
  CbVwCategorie->setMinimumWidth(CbVwCategorie->sizeHint().width());
  // The data was filled without a selection; this selects row 0, which the handler called next
  // requires.
  GrdVwProds->SetRowCount(Grd.RowCount(), 0);
  GrdVwProdsSelChanged();
}

// ---------------------------------------------------------------------------
// Rows and editors

void TChangeRequestFrm::GrdVwProdsSelChanged() {
  // Saves the row being left before the editors are reused. The upper bound covers a row number
  // that no longer exists after the grid became shorter.
  if (m_nEditRow >= 0 && m_nEditRow < GrdVwProds->RowCount()) StoreVwEditorsInRow(m_nEditRow, true);
  const int nRow = GrdVwProds->Selected();
  LogAssert(nRow >= 0, "VerzoekWijziging-scherm zonder geselecteerde regel niet toegestaan (bug)!");
  SetEditRow(nRow);
  // Read after the store above, so the editors also show the current values when the same row is
  // loaded again.
  const TVwLine L = VwReadLine(GrdVwProds->Data(), nRow);
  const TVwValues& V = L.New;
  // A line with an allocation number already exists at the municipality and cannot be taken off
  // the list; BtVwRemoveClick tests this again.
  BtVwRemove->setEnabled(L.nTwsNr <= 0);
  EdVwChgState->setText(ToQ(VwChangeStateText(L.ChgType)));

  ComboSetIndexSilent(CbVwCategorie, -1);
  {
    const QSignalBlocker Block(CbVwCategorie);
    ComboSelectByTagString(CbVwCategorie, VecozoIntToCode(V.nCat, vlALL_ProdCat));
  }
  FillCodes(V.nCat, V.sCode);
  // A line with both a category and a code carries a volume; any other is a budget line. This
  // decides which of the two quantities is shown below.
  const bool bHasCode = V.nCat > 0 && !V.sCode.empty();
  // Has to come before the selection of unit and frequency, because it overwrites both combos; the
  // row's own values then replace what it set.
  ApplyCodeMode(!bHasCode);
  {
    const QSignalBlocker B1(CbVwEenheid), B2(CbVwFrequentie);
    // The code is looked up in the full unit list, while the combo filled by this form holds
    // another list, so a stored unit may have no item. The result is kept for StoreVwEditorsInRow.
    m_bEenheidShown = ComboSelectByTagString(CbVwEenheid, VecozoIntToCode(V.nEenheid, vlWJ756_Eh_Full));
    m_bFreqShown = ComboSelectByTagString(CbVwFrequentie, VecozoIntToCode(V.nFreq, vlJWMO757_Freq));
  }
  // Taken after the selection, as the mark by which a later choice of the user is recognised.
  m_nEenheidIdxLoaded = CbVwEenheid->currentIndex();
  m_nFreqIdxLoaded = CbVwFrequentie->currentIndex();
  EdnVwVolumeBudget->setText(ToQ(QuantityText(bHasCode ? V.nVolume : V.nBudget, V.nEenheid)));
  EdVwBegin->setText(ToQ(ZqDateToStr(V.nBegin, dfDMY)));
  EdVwEinde->setText(ToQ(ZqDateToStr(V.nEinde, dfDMY, "", "", "")));
  // Category and code can be chosen for a new line; on an existing allocation they are fixed.
  const bool bNew = L.ChgType == ctNieuw;
  CbVwCategorie->setEnabled(bNew);
  CbVwCode->setEnabled(bNew);
}

// Uses the financing in EdVwFin's Tag, which must be set by then. The items and the selection are
// prepared apart and handed to the combo together.
void TChangeRequestFrm::FillCodes(int32_t nCat, const std::string& sSelect) {
  TZqListItems Items;
  FillProdCodeItems(m_Dm, Items, Fin(), nCat, true);
  ListSelectByTagString(Items, sSelect, Items.nItemIndex);
  ComboFromItems(CbVwCode, Items);
}

// Replaces unit and frequency in both modes, so a caller that wants to show stored values must
// select them afterwards.
void TChangeRequestFrm::ApplyCodeMode(bool bBudget) {
  LbVwVolumeBudgetLabel->setText(bBudget ? QStringLiteral("Budget") : QStringLiteral("Omvang"));
  {
    const QSignalBlocker B1(CbVwEenheid), B2(CbVwFrequentie);
    if (bBudget) {
      ComboSelectByTagString(CbVwEenheid, VecozoIntToCode(VW_EENHEID_EURO, vlWJ756_Eh_Full));
      ComboSelectByTagString(CbVwFrequentie, VecozoIntToCode(VW_FREQ_WHOLE_PERIOD, vlJWMO757_Freq));
    } else {
      CbVwEenheid->setCurrentIndex(-1);
      CbVwFrequentie->setCurrentIndex(-1);
    }
  }
  CbVwEenheid->setEnabled(!bBudget);
  CbVwFrequentie->setEnabled(!bBudget);
}

void TChangeRequestFrm::CbVwCategorieChange() {
  const int32_t nCat = StrToIntDef(ComboSelectedTagString(CbVwCategorie), 0);
  // Offers the code stored in the row as the selection, so returning to the row's own category can
  // bring its code back.
  const std::string sRowCode =
      m_nEditRow >= 0 ? GrdVwProds->Data().Cell(ColVwCode_STR, m_nEditRow) : std::string();
  FillCodes(nCat, sRowCode);
  // Filling the combo is no user choice and does not start this handler, yet the new code may
  // switch between budget and volume.
  CbVwCodeChange();
}

void TChangeRequestFrm::CbVwCodeChange() {
  // No code chosen means a budget for the whole category.
  ApplyCodeMode(ComboSelectedTagString(CbVwCode).empty());
  CbVwEenheidChange();
}

void TChangeRequestFrm::CbVwEenheidChange() {
  // Brings the number to the decimals of the new unit: two for euro, none otherwise. An empty
  // field stays empty.
  if (!EdnVwVolumeBudget->text().trimmed().isEmpty())
    EditNormalizeFloat(EdnVwVolumeBudget, SelectedEenheid() == VW_EENHEID_EURO ? 2 : 0);
}

// nRow must be the row loaded in the editors, because the remembered combo state below belongs to
// that row. A negative row answers false and stores nothing.
bool TChangeRequestFrm::StoreVwEditorsInRow(int nRow, bool bStore) {
  if (nRow < 0) return false;
  TVwEditorInput In;
  In.nCat = StrToIntDef(ComboSelectedTagString(CbVwCategorie), 0);
  In.sCode = ComboSelectedTagString(CbVwCode);
  In.nEenheid = SelectedEenheid();
  In.nFreq = StrToIntDef(ComboSelectedTagString(CbVwFrequentie), 0);
  In.sBegin = FromQ(EdVwBegin->text());
  In.sEinde = FromQ(EdVwEinde->text());
  In.sQuantity = FromQ(EdnVwVolumeBudget->text());
  // An allocated line keeps its category and code, and a unit or frequency that the
  // combos cannot show (an inactive code, a unit outside the list, 0 on a budget line)
  // until the user chooses another: merely visiting the line must not change it.
  const TVwLine L = VwReadLine(GrdVwProds->Data(), nRow);
  if (L.ChgType != ctNieuw) {
    In.nCat = L.New.nCat;
    In.sCode = L.New.sCode;
    // Both tests are needed: the flag says the combo could not show the stored unit, the unchanged
    // index says the user has not chosen since. Once another item is picked the index differs and
    // the combo's value counts.
    if (!m_bEenheidShown && CbVwEenheid->currentIndex() == m_nEenheidIdxLoaded) In.nEenheid = L.New.nEenheid;
    if (!m_bFreqShown && CbVwFrequentie->currentIndex() == m_nFreqIdxLoaded) In.nFreq = L.New.nFreq;
  }
  const bool bDiffers = VwStoreValuesInRow(GrdVwProds->Data(), nRow, VwValuesFromEditors(In), bStore, Fin());
  if (bDiffers && bStore) {
    GrdVwProds->Refresh();
    // The row is read again because storing can change its state, for example from unchanged to
    // changed.
    EdVwChgState->setText(ToQ(VwChangeStateText(VwReadLine(GrdVwProds->Data(), nRow).ChgType)));
  }
  return bDiffers;
}

void TChangeRequestFrm::BtVwUpdateRowClick() {
  // Stores at once what a change of selection would store later, without leaving the row.
  if (GrdVwProds->Selected() >= 0) StoreVwEditorsInRow(GrdVwProds->Selected(), true);
}

void TChangeRequestFrm::BtVwAddClick() {
  VwAddNewRow(GrdVwProds->Data(), Fin(), ZqToday());
  GrdVwProds->Refresh();
  // m_nEditRow still names the row edited before, so its editors are stored before those of the
  // selected row are loaded.
  GrdVwProdsSelChanged();
}

void TChangeRequestFrm::BtVwRemoveClick() {
  const int nRow = GrdVwProds->Selected();
  if (nRow < 0) return;
  if (StrToIntDef(GrdVwProds->Cell(ColVwToewijzing_VAL, nRow), 0) > 0) {
    if (m_Host.ShowInformation) m_Host.ShowInformation(VW_REMOVE_REFUSED);
    return;
  }
  // Without this, the next GrdVwProdsSelChanged would write the removed line's editors into the
  // row that moved up into its place.
  SetEditRow(-1);
  VwRemoveRow(GrdVwProds->Data(), nRow);
  // The editors follow the row now in that place, so they never hold a removed line.
  const int nCount = GrdVwProds->RowCount();
  // Of five rows, removing row 1 selects row 1 again, now the next line; removing row 4 selects
  // row 3. An emptied grid gets -1.
  GrdVwProds->SetRowCount(nCount, std::min(nRow, nCount - 1));
  // GrdVwProdsSelChanged asserts that a row is selected, so it is skipped for an empty grid.
  if (GrdVwProds->Selected() >= 0) GrdVwProdsSelChanged();
}

// ---------------------------------------------------------------------------
// Checking and sending

void TChangeRequestFrm::CheckVerzoekWijziging() {
  // Stores first, so that an edit the user has not yet confirmed is checked too. The leading ::
  // below is needed because this method hides the free function of the same name.
  if (GrdVwProds->Selected() >= 0) StoreVwEditorsInRow(GrdVwProds->Selected(), true);
  // Moves the focus before the check, since nothing after a check that raises would run.
  CbVwRedenVerzoek->setFocus();
  ::CheckVerzoekWijziging(VwReadLines(GrdVwProds->Data()),
                          StrToIntDef(ComboSelectedTagString(CbVwRedenVerzoek), 0), ZqToday());
}

void TChangeRequestFrm::BtVwSendClick() {
  // Returns no result, so a refusal can stop the sending solely by an exception.
  CheckVerzoekWijziging();
  TVwRequest R;
  R.nBsn = Tag(EdVwClient);
  R.nStad = Tag(EdVwStad);
  R.nFin = Fin();
  R.nReden = StrToIntDef(ComboSelectedTagString(CbVwRedenVerzoek), 0);
  // Read after the check has stored the editors, so the lines sent are the lines checked.
  R.Lines = VwReadLines(GrdVwProds->Data());
  bool bSoapOK = false, bMaybeSent = false;
  int32_t nMsgID = 0;
  // Just a failed delivery is handled here, and the method then continues to the feedback and
  // closes the screen. Any other exception leaves the method, and the screen stays open with its
  // lines.
  try {
    nMsgID = WriteToXML317(m_Dm, R, bSoapOK);
  } catch (const EVwDeliveryFailed& E) {
    // Stored and in the Outbox: the screen closes so that it is not sent twice.
    if (m_Host.HandleException) m_Host.HandleException(E);
    bSoapOK = false;
    bMaybeSent = E.MaybeSent();
  }
  if (m_Host.ShowFeedback)
    m_Host.ShowFeedback("Verzoek wijziging versturen...",
                        bSoapOK      ? "Verzoek wijziging is verzonden naar de gemeente"
                        : bMaybeSent ? "Verzoek wijziging is verstuurd, mogelijk al ontvangen"
                                     : "Verzoek wijziging staat klaar in de Outbox");
  // An exception above leaves nMsgID at 0, so this notice is for a call that returned an id
  // without reporting success.
  if (!bSoapOK && nMsgID > 0 && m_Host.ShowInformation)
    if (const std::string sNotice = MsgOutboxNotice(m_Dm, 317, nMsgID); !sNotice.empty())
      m_Host.ShowInformation(sNotice);
  if (m_Host.LeaveScreen) m_Host.LeaveScreen();
}

void TChangeRequestFrm::BtVwCancelClick() {
  // An added or changed line is work of the user's: it goes only when the user says so.
  const std::vector<TVwLine> Lines = VwReadLines(GrdVwProds->Data());
  const bool bChanged =
      std::any_of(Lines.begin(), Lines.end(), [](const TVwLine& L) { return L.ChgType != ctOngewijzigd; });
  // Without a ConfirmDiscard callback the changes are dropped unasked.
  if (bChanged && m_Host.ConfirmDiscard &&
      !m_Host.ConfirmDiscard("Het verzoek wijziging bevat toegevoegde of gewijzigde regels die nog niet zijn "
                             "ingediend. Wilt u deze wijzigingen verwerpen?"))
    return;
  // The grid needs no clearing: the next InitVerzoekWijziging loads it anew from the database.
  if (m_Host.LeaveScreen) m_Host.LeaveScreen();
}

// ---------------------------------------------------------------------------

bool BtPrVerzoekWijzigingClick(TFrmMain& Main) {
  // Finds the form by its type among the tab's children; a tab that does not hold one yet answers
  // false.
  auto* pFrm = Main.TabVerzoekWijziging->findChild<TChangeRequestFrm*>();
  if (pFrm == nullptr) return false;
  // This call does not pass through Guarded, so refusals raised while opening are caught here.
  try {
    pFrm->BtPrVerzoekWijzigingClick();
  } catch (const std::exception& E) {
    Main.AppExceptionHandler(E);
    return false;
  }
  // A refusal by the permission gate returns without an exception, so success is read from the tab
  // that is now in front.
  return Main.TC->currentWidget() == Main.TabVerzoekWijziging;
}
