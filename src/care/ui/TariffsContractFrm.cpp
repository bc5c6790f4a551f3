/*
 * Creates or edits one tariff in a modal dialog. EditContract hands the starting values to the
 * editor m_Ed, fills the fields from it and waits; BtSaveClick gathers the fields into a
 * TContractInput and leaves checking and storing to m_Ed. The lists depend on each other: the
 * financing decides the categories, and both together decide the codes, so they must be set in
 * that order. The edits hold their dates as text only, which is parsed again whenever a step, the
 * calendar or the save needs a day number.
 */
#include "care/ui/TariffsContractFrm.h"

#include <QApplication>
#include <QSignalBlocker>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QVBoxLayout>

#include "components/VecozoLists.h"
#include "components/ZQUtils.h"
#include "database/DataModule.h"
#include "database/DataModule_Units.h"
#include "shell/ZQFmxUtils.h"
#include "platform/ui/ZqQtServices.h"

TFrmContract* FrmContract = nullptr;

namespace {

// Converts through year, month and day, so the day number's starting point concerns only
// DecodeDate and EncodeDate. QDateToDay is the way back.
QDate DayToQDate(int32_t nDay) {
  int y = 0, m = 0, d = 0;
  DecodeDate(nDay, y, m, d);
  return QDate(y, m, d);
}

int32_t QDateToDay(const QDate& Dt) { return EncodeDate(Dt.year(), Dt.month(), Dt.day()); }

QPushButton* SmallButton(const char* sName, const char* sText, QWidget* pParent) {
  auto* p = new QPushButton(QString::fromUtf8(sText), pParent);
  p->setObjectName(QString::fromLatin1(sName));
  // Push buttons in a QDialog are auto-default, so Enter on a focused one would press it. Switched
  // off here to keep Enter for saving.
  p->setAutoDefault(false);
  return p;
}

}  // namespace

TFrmContract::TFrmContract(TDM& Dm, QWidget* pParent) : QDialog(pParent), m_Dm(Dm), m_Ed(Dm) {
  setObjectName(QStringLiteral("tfrmcontract"));
  setWindowTitle(QStringLiteral("Tariefdetails"));
  setModal(true);
  auto* pMain = new QVBoxLayout(this);
  auto* pGrid = new QGridLayout;
  pMain->addLayout(pGrid);
  auto Label = [this](const char* s) { return new QLabel(QString::fromUtf8(s), this); };

  CbFin = new QComboBox(this);
  CbFin->setObjectName(QStringLiteral("CbFin"));
  // The order of these entries matters: the index is the financing number in EditContract and
  // BtSaveClick and selects the case in CbFinChange. Inserting one in the middle would renumber
  // those after it.
  CbFin->addItem(QStringLiteral("WMO - Maatschappelijke ondersteuning"));
  CbFin->addItem(QStringLiteral("JW - Jeugd"));
  CbFin->addItem(QStringLiteral("WLZ - Langdurige zorg"));
  CbCategorie = new QComboBox(this);
  CbCategorie->setObjectName(QStringLiteral("CbCategorie"));
  CbCode = new QComboBox(this);
  CbCode->setObjectName(QStringLiteral("CbCode"));
  EdnTarief = new TZqDecimalSpinBox(this);
  EdnTarief->setObjectName(QStringLiteral("EdnTarief"));
  // The upper limit is 99,999,900 in cents, which still fits a 32-bit integer.
  EdnTarief->setRange(0, 999999);
  EdnTarief->setDecimals(2);
  CbEenheid = new QComboBox(this);
  CbEenheid->setObjectName(QStringLiteral("CbEenheid"));
  // Product and category names run to 150 characters: sized by them the dialog outgrows a
  // laptop's screen and the window manager squeezes its labels and amount.
  for (QComboBox* p : {CbCategorie, CbCode}) {
    p->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    p->setMinimumContentsLength(48);
  }
  EdBegindatum = new QLineEdit(this);
  EdBegindatum->setObjectName(QStringLiteral("EdBegindatum"));
  EdEinddatum = new QLineEdit(this);
  EdEinddatum->setObjectName(QStringLiteral("EdEinddatum"));
  for (QLineEdit* p : {EdBegindatum, EdEinddatum}) SetFieldForm(p, TZqFieldForm::ffDate);
  BtBeginBack = SmallButton("BtBeginBack", "<", this);
  BtBeginSelect = SmallButton("BtBeginSelect", "...", this);
  BtBeginForward = SmallButton("BtBeginForward", ">", this);
  BtEindBack = SmallButton("BtEindBack", "<", this);
  BtEindSelect = SmallButton("BtEindSelect", "...", this);
  BtEindForward = SmallButton("BtEindForward", ">", this);
  BtEindOpenEnd = SmallButton("BtEindOpenEnd", "Open einde", this);

  // The row number goes up only with the last widget of a row; a widget added to a row's end has
  // to take over the r++.
  int r = 0;
  pGrid->addWidget(Label("Financiering"), r, 0);
  pGrid->addWidget(CbFin, r++, 1, 1, 5);
  pGrid->addWidget(Label("Categorie"), r, 0);
  pGrid->addWidget(CbCategorie, r++, 1, 1, 5);
  pGrid->addWidget(Label("Code"), r, 0);
  pGrid->addWidget(CbCode, r++, 1, 1, 5);
  pGrid->addWidget(Label("Tarief [€]"), r, 0);
  pGrid->addWidget(EdnTarief, r, 1);
  pGrid->addWidget(CbEenheid, r++, 2, 1, 4);
  pGrid->addWidget(Label("Begindatum"), r, 0);
  pGrid->addWidget(EdBegindatum, r, 1);
  pGrid->addWidget(BtBeginBack, r, 2);
  pGrid->addWidget(BtBeginSelect, r, 3);
  pGrid->addWidget(BtBeginForward, r++, 4);
  pGrid->addWidget(Label("Einddatum"), r, 0);
  pGrid->addWidget(EdEinddatum, r, 1);
  pGrid->addWidget(BtEindBack, r, 2);
  pGrid->addWidget(BtEindSelect, r, 3);
  pGrid->addWidget(BtEindForward, r, 4);
  pGrid->addWidget(BtEindOpenEnd, r++, 5);

  Calendar = new QCalendarWidget(this);
  Calendar->setObjectName(QStringLiteral("Calendar"));
  Calendar->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
  Calendar->setFirstDayOfWeek(Qt::Monday);
  // Leaving the calendar closes it.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* pNow) {
    if (Calendar->isVisible() && pNow != nullptr && pNow != Calendar && !Calendar->isAncestorOf(pNow))
      CalendarExit();
  });
  pMain->addWidget(Calendar);

  LbError = new QLabel(this);
  LbError->setObjectName(QStringLiteral("LbError"));
  LbError->setStyleSheet(QStringLiteral("color: red;"));
  LbError->setWordWrap(true);
  pMain->addWidget(LbError);

  auto* pButtons = new QHBoxLayout;
  pButtons->addStretch();
  BtSave = new QPushButton(QStringLiteral("Opslaan"), this);
  BtSave->setObjectName(QStringLiteral("BtSave"));
  BtClose = new QPushButton(QStringLiteral("Annuleren"), this);
  BtClose->setObjectName(QStringLiteral("BtClose"));
  // Enter saves from any field; Escape cancels (the dialog's own reject).
  BtSave->setDefault(true);
  BtClose->setAutoDefault(false);
  pButtons->addWidget(BtSave);
  pButtons->addWidget(BtClose);
  pMain->addLayout(pButtons);

  connect(CbFin, &QComboBox::currentIndexChanged, this, [this](int) { ZqGuarded([this] { CbFinChange(); }); });
  connect(CbCategorie, &QComboBox::currentIndexChanged, this,
          [this](int) { ZqGuarded([this] { CbCategorieChange(); }); });
  connect(BtSave, &QPushButton::clicked, this, [this] { ZqGuarded([this] { BtSaveClick(); }); });
  connect(BtClose, &QPushButton::clicked, this, [this] { ZqGuarded([this] { BtCloseClick(); }); });
  for (QLineEdit* p : {EdBegindatum, EdEinddatum})
    connect(p, &QLineEdit::editingFinished, this, [this, p] { ZqGuarded([this, p] { FormatDateAfterInput(p); }); });
  for (QPushButton* p : {BtBeginBack, BtBeginForward, BtEindBack, BtEindForward})
    connect(p, &QPushButton::clicked, this, [this, p] { ZqGuarded([this, p] { DateStepClick(p); }); });
  for (QPushButton* p : {BtBeginSelect, BtEindSelect})
    connect(p, &QPushButton::clicked, this, [this, p] { ZqGuarded([this, p] { ShowCalendarClick(p); }); });
  // A mouse click arrives as clicked, Enter on the keyboard as activated; both take over the
  // selected day.
  connect(Calendar, &QCalendarWidget::clicked, this, [this](QDate) { ZqGuarded([this] { CalendarDayClick(); }); });
  connect(Calendar, &QCalendarWidget::activated, this, [this](QDate) { ZqGuarded([this] { CalendarDayClick(); }); });
  connect(BtEindOpenEnd, &QPushButton::clicked, this, [this] { ZqGuarded([this] { BtEindOpenEndClick(); }); });
  connect(EdnTarief, &QDoubleSpinBox::editingFinished, this, [this] { ZqGuarded([this] { EdnTariefExit(); }); });

  // Both lambdas use this dialog as the parent of the message box, so a copy of Questions must not
  // outlive it.
  Questions.WarnOkCancel = [this](const std::string& s) { return ZqAskOkCancel(this, dkWarning, s, false); };
  Questions.Inform = [this](const std::string& s) {
    ZqMessageBox(this, dkInformation, s, QMessageBox::Ok, QMessageBox::NoButton);
  };
  FormCreate();
}

// Puts the fields in their empty state once. The unit list does not depend on the financing and is
// therefore filled only here, while categories and codes wait for CbFinChange and
// CbCategorieChange.
void TFrmContract::FormCreate() {
  ComboSetIndexSilent(CbFin, -1);
  CbCategorie->clear();
  CbCode->clear();
  FillComboWithVecozoList(CbEenheid, vlWJ756_Eh_Afspr, true, "", FILL_AUTOCLEAR_ONLY, "");
  ComboSetIndexSilent(CbEenheid, -1);
  Calendar->hide();
}

// nID is written only when the dialog closes as accepted. A save that finds nothing changed also
// returns false, because BtSaveClick closes with Rejected then.
bool TFrmContract::EditContract(int32_t& nID, int32_t nGemeente, int32_t nFinDef, int32_t nCatDef,
                                const std::string& sCodeDef, int32_t nEenheidDef, int32_t nPrijs_ctDef,
                                int32_t nBeginDef, int32_t nEindDef) {
  TContractValues Def;
  Def.nFin = nFinDef;
  Def.nCategorie = nCatDef;
  Def.sCode = sCodeDef;
  Def.nEenheid = nEenheidDef;
  Def.nPrijsCt = nPrijs_ctDef;
  Def.nBegin = nBeginDef;
  Def.nEind = nEindDef;
  // Comes before the fields are filled: everything below reads m_Ed and not the parameters, so the
  // dialog shows the values the editor will work with.
  m_Ed.Init(nID, nGemeente, Def);

  // A number outside the list becomes no selection: 1 selects JW, while -1 or 3 gives -1.
  // CbFinChange can therefore not reach its default case from here.
  ComboSetIndexSilent(CbFin, m_Ed.m_nFin >= 0 && m_Ed.m_nFin < CbFin->count() ? m_Ed.m_nFin : -1);
  // Called directly because the silent selection does not trigger it. The category list must be
  // there before a category can be selected.
  CbFinChange();
  if (CbFin->currentIndex() >= 0) {
    ComboSetIndexSilent(CbCategorie, -1);
    {
      // Blocks the signal so that this selection does not run CbCategorieChange; the direct call
      // below does, also when the index stayed the same. That call replaces the code list and so
      // has to come before the code is selected.
      const QSignalBlocker Block(CbCategorie);
      ComboSelectByTagString(CbCategorie, VecozoIntToCode(m_Ed.m_nCategorie, vlALL_ProdCat));
    }
    CbCategorieChange();
  }
  ComboSetIndexSilent(CbCode, -1);
  ComboSelectByTagString(CbCode, m_Ed.m_sCode);
  // The unit list is not refilled between openings and would keep the previous tariff's choice, so
  // the selection is cleared first.
  ComboSetIndexSilent(CbEenheid, -1);
  ComboSelectByTagString(CbEenheid, VecozoIntToCode(m_Ed.m_nEenheidCode, vlWJ756_Eh_Afspr));

  // Dividing by 100.0 keeps the cents: 1250 becomes 12.50, where an integer division would give
  // 12.
  EdnTarief->setValue(m_Ed.m_nPrijsCt / 100.0);
  EdBegindatum->setText(ToQ(ZqDateToStr(m_Ed.m_nBeginDt, dfDMY)));
  EdEinddatum->setText(ToQ(ZqDateToStr(m_Ed.m_nEindDt, dfDMY, "", "", TARIFF_OPEN_END_TEXT)));
  LbError->clear();
  m_Ed.SetExpectUseMonthPeriod();
  Calendar->hide();

  // The dialog is reused, so the result of an earlier opening is reset before it is shown again.
  setResult(QDialog::Rejected);
  if (ZqExecModal(*this) != QDialog::Accepted) return false;
  nID = m_Ed.m_nID;
  return true;
}

void TFrmContract::showEvent(QShowEvent* pEvent) {
  QDialog::showEvent(pEvent);
  // A new tariff starts in its first open field: the financing from the debtor screen, the
  // price when a trajectory brought financing, category and code along.
  QWidget* pFirst = CbFin;
  // Only a new tariff moves the focus on; an existing one starts at the financing. With a
  // financing but no category the focus goes to CbCategorie, with both but no code to CbCode. The
  // empty tag covers no selection as well as the entry without a code.
  if (m_Ed.m_nID == 0 && CbFin->currentIndex() >= 0) {
    if (CbCategorie->currentIndex() < 0) pFirst = CbCategorie;
    else if (ComboSelectedTagString(CbCode).empty()) pFirst = CbCode;
    else pFirst = EdnTarief;
  }
  pFirst->setFocus();
  // Selected so that the first digit typed replaces the price instead of being added to it.
  if (pFirst == EdnTarief) EdnTarief->selectAll();
}

void TFrmContract::CbFinChange() {
  // The cases follow the order in which the constructor adds the entries. An entry added there
  // without a case here ends in the exception.
  switch (CbFin->currentIndex()) {
    case -1: CbCategorie->clear(); break;
    case 0: FillComboWithVecozoList(CbCategorie, vlWMO020_ProdCat, true, "", FILL_AUTOCLEAR_ONLY, ""); break;
    case 1: FillComboWithVecozoList(CbCategorie, vlJW020_ProdCat, true, "", FILL_AUTOCLEAR_ONLY, ""); break;
    case 2: FillComboWithVecozoList(CbCategorie, vlWLZ_ProdCat, true, "", FILL_AUTOCLEAR_ONLY, ""); break;
    default: throw EZqAssertionFailed("implement...");
  }
  // The codes listed so far belong to the previous financing and must not remain on offer.
  CbCode->clear();
  m_Ed.SetExpectUseMonthPeriod();
}

void TFrmContract::CbCategorieChange() {
  if (CbFin->currentIndex() < 0) {
    CbCode->clear();
  } else {
    // The codes of the chosen category; all of the financing while none is chosen.
    const int32_t nCat = StrToIntExDef(ComboSelectedTagString(CbCategorie), -1);
    // A tag that is not a number gives -1, and 0 is turned into -1 too. FillProdCodeItems thus
    // gets a positive category, such as 12, or -1 for all.
    TZqListItems Items;
    FillProdCodeItems(m_Dm, Items, CbFin->currentIndex(), nCat > 0 ? nCat : -1, true);
    ComboFromItems(CbCode, Items);
    // A first entry with an empty tag stands for no code. It is preselected so that the combo
    // shows this instead of a blank field.
    if (CbCode->count() > 0 && CbCode->itemData(0, ZQ_ROLE_TAGSTR).toString().isEmpty())
      ComboSetIndexSilent(CbCode, 0);
  }
  m_Ed.SetExpectUseMonthPeriod();
}

QWidget* TFrmContract::FieldControl(TContractField Field) const {
  // Without a default branch the compiler can warn when a new field has no control here. cfNone
  // falls through to nullptr, which BtSaveClick tests before it moves the focus.
  switch (Field) {
    case cfFin: return CbFin;
    case cfTarief: return EdnTarief;
    case cfBegindatum: return EdBegindatum;
    case cfEinddatum: return EdEinddatum;
    case cfCategorie: return CbCategorie;
    case cfCode: return CbCode;
    case cfEenheid: return CbEenheid;
    case cfNone: break;
  }
  return nullptr;
}

void TFrmContract::BtSaveClick() {
  std::string sBegin = FromQ(EdBegindatum->text()), sEind = FromQ(EdEinddatum->text());
  TContractInput In;
  ReadContractDateTexts(sBegin, sEind, In.nBegin, In.nEind);
  // The texts are put back after the reading, before any check, so the edits show them as read
  // even when the save is refused.
  EdBegindatum->setText(ToQ(sBegin));
  EdEinddatum->setText(ToQ(sEind));
  const bool bFirstCodeEmpty = CbCode->count() > 0 && CbCode->itemData(0, ZQ_ROLE_TAGSTR).toString().isEmpty();
  // Shows the entry without a code when nothing was selected. Its tag is empty, so bCodeChosen
  // below still becomes false.
  if (bFirstCodeEmpty && CbCode->currentIndex() < 0) ComboSetIndexSilent(CbCode, 0);

  In.nFin = CbFin->currentIndex();
  In.nCategorie = StrToIntExDef(ComboSelectedTagString(CbCategorie), 0);
  In.sCode = ComboSelectedTagString(CbCode);
  In.bCodeChosen = CbCode->currentIndex() >= 0 && !In.sCode.empty();
  In.nEenheid = StrToIntExDef(ComboSelectedTagString(CbEenheid), 0);
  // Takes in text that is still being typed, because a save can start while the focus is in the
  // price field; value() then matches what the user sees.
  EdnTarief->interpretText();
  In.nPrijsCt = ContractPriceToCents(EdnTarief->value());

  TContractSaveResult Res = csrUnchanged;
  try {
    Res = m_Ed.Save(In, Questions);
  } catch (const EContractRefusal& E) {
    // A refusal carries its field, so the user is taken to the input to correct. Returning without
    // done keeps the dialog open with everything entered.
    LbError->setText(ToQ(E.what()));
    if (QWidget* p = FieldControl(E.Field())) p->setFocus();
    return;
  } catch (const std::exception& E) {
    // Other failures name no field; the message appears in the same label and the dialog stays
    // open for another attempt.
    LbError->setText(ToQ(E.what()));
    return;
  }
  LbError->clear();
  // Accepted is kept for a tariff that was really stored. With csrUnchanged the dialog closes too,
  // but EditContract returns false and leaves nID alone.
  done(Res == csrSaved ? QDialog::Accepted : QDialog::Rejected);
}

void TFrmContract::BtCloseClick() { done(QDialog::Rejected); }

// Tidies the text only. No day number is stored beside it, so the methods that need one parse the
// edit again.
void TFrmContract::FormatDateAfterInput(QLineEdit* pEdit) { EditNormalizeDate(pEdit, dfDMY, ZQ_TWO_DIGIT_YEAR_PIVOT); }

void TFrmContract::DateStepClick(QPushButton* pButton) {
  // The starting values are those for BtBeginBack, which therefore has no branch of its own.
  // Another button connected to this handler without a branch would step the begin date back.
  TContractDateStep Step = cdsBeginBack;
  QLineEdit* pEdit = EdBegindatum;
  if (pButton == BtBeginForward) {
    Step = cdsBeginForward;
  } else if (pButton == BtEindBack) {
    Step = cdsEndBack;
    pEdit = EdEinddatum;
  } else if (pButton == BtEindForward) {
    Step = cdsEndForward;
    pEdit = EdEinddatum;
  }
  // Steps from the text now in the edit, so a typed date counts even before it is saved.
  const int32_t nDay = ContractDateStep(m_Dm, Step, FromQ(pEdit->text()), m_Ed.m_bExpectUseMonthPeriod);
  pEdit->setText(ToQ(ZqDateToStr(nDay, dfDMY)));
}

void TFrmContract::ShowCalendarClick(QPushButton* pButton) {
  // Remembered in m_Ed because the day is picked later: CalendarDayClick uses it to find the edit
  // that asked for the calendar.
  m_Ed.m_bCalenderStartedFromBegindate = pButton == BtBeginSelect;
  QLineEdit* pEdit = m_Ed.m_bCalenderStartedFromBegindate ? EdBegindatum : EdEinddatum;
  // Text that cannot be read as a date opens the calendar on today.
  const int32_t nDay = ZqStrToDateDef(FromQ(pEdit->text()), dfDMY, ZQ_TWO_DIGIT_YEAR_PIVOT, ZqToday());
  Calendar->setSelectedDate(DayToQDate(nDay));
  // Shown before it gets the focus, since a hidden widget cannot take it. With the focus inside
  // the calendar, moving elsewhere closes it through the focusChanged connection.
  Calendar->show();
  Calendar->setFocus();
}

void TFrmContract::CalendarDayClick() {
  // Hidden before the edit gets the focus back, so the focusChanged connection finds nothing left
  // to close. The selected date stays available while the calendar is hidden.
  Calendar->hide();
  QLineEdit* pEdit = m_Ed.m_bCalenderStartedFromBegindate ? EdBegindatum : EdEinddatum;
  pEdit->setText(ToQ(ZqDateToStr(QDateToDay(Calendar->selectedDate()), dfDMY)));
  pEdit->setFocus();
}

// Closes without touching either edit, so leaving the calendar keeps the date that was there.
void TFrmContract::CalendarExit() { Calendar->hide(); }

// Uses the same text that EditContract passes for showing an open end date, so that both look
// alike; BtSaveClick has it read with the other date.
void TFrmContract::BtEindOpenEndClick() { EdEinddatum->setText(QString::fromUtf8(TARIFF_OPEN_END_TEXT)); }

void TFrmContract::EdnTariefExit() { EdnTarief->interpretText(); }
