/*
 * Lets the user choose a start, stop or withdrawal for a trajectory group, with a date and
 * sometimes a reason, and passes the choice to ConfirmStartStop. BtPrStartStopClick checks rights
 * and preconditions; EditStartStop then loads the group into m_D, builds the action list from it
 * and runs the dialog modally. CbActionChange decides which fields the chosen action shows. Dates
 * are kept as day numbers in a property of the edits, not read from their text at OK, so code that
 * changes a date must update that property too.
 */
#include "care/ui/StartStopFrm.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "components/ZQUtils.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "shell/ZQFmxUtils.h"
#include "platform/ui/ZqQtServices.h"
#include "shell/LoginFrm.h"
#include "shell/MainFrm.h"

TFrmStartStop* FrmStartStop = nullptr;

namespace {
// One property serves two uses: the day number on the date edits and the step of -1 or 1 on the
// arrow buttons.
constexpr const char* TAG_PROPERTY = "Tag";
}

// ---- Message dialogs ----------------------------------------------------------

bool TQtStartStopDialogs::ConfirmCancelDefault(const std::string& sMsg) {
  return TFrmLoginDialogs(m_pOwner).ConfirmCancelDefault(sMsg);
}

// A detail containing "(403)" gets the certificate explanation, every other one the general text.
// Both end with the detail itself, so the technical cause stays readable.
void TQtStartStopDialogs::DisplaySoapException(const std::string& sDetail) {
  const std::string sText =
      sDetail.find("(403)") != std::string::npos
          ? Format("Bericht kon niet verstuurd worden doordat er geen geldig certificaat geïnstalleerd is.\r\r"
                   "Detail foutmelding:\r%s",
                   sDetail)
          : Format("Bericht kon niet verstuurd worden.\r\rDetail foutmelding:\r%s", sDetail);
  TQtDialogs(m_pOwner).ShowMessage(dkError, sText);
}

void TQtStartStopDialogs::ShowWarning(const std::string& sMsg) { TQtDialogs(m_pOwner).ShowMessage(dkWarning, sMsg); }
void TQtStartStopDialogs::ShowInformation(const std::string& sMsg) {
  TQtDialogs(m_pOwner).ShowMessage(dkInformation, sMsg);
}

// ---- The dialog -----------------------------------------------------------------

TFrmStartStop::TFrmStartStop(TDM& Dm, IStartStopDialogs& Dialogs, QWidget* pParent)
    : QDialog(pParent), m_Dm(Dm), m_pDialogs(&Dialogs) {
  BuildUi();
}

// m_pDialogs takes the address of the form's own dialogs, so these must be built first. That works
// because the class declares m_pOwnDialogs before m_pDialogs, and members are initialised in
// declaration order.
TFrmStartStop::TFrmStartStop(TDM& Dm, QWidget* pParent)
    : QDialog(pParent), m_Dm(Dm), m_pOwnDialogs(std::make_unique<TQtStartStopDialogs>(this)),
      m_pDialogs(m_pOwnDialogs.get()) {
  BuildUi();
}

TFrmStartStop::~TFrmStartStop() {
  // Only the instance behind the global clears it, so destroying another form leaves the shared
  // one reachable. A null here makes BtPrStartStopClick build a new form instead of using a
  // deleted one.
  if (FrmStartStop == this) FrmStartStop = nullptr;
}

void TFrmStartStop::BuildUi() {
  setObjectName(QStringLiteral("tfrmstartstop"));
  setWindowTitle(QStringLiteral("Zorg starten of stoppen"));
  // At least the designed size; longer texts (a stop's reasons, both notes) make it grow
  // instead of cutting the labels.
  resize(478, 258);
  Label29 = new QLabel(QStringLiteral("Zorg starten of stoppen"), this);
  QFont Title = Label29->font();
  Title.setBold(true);
  Title.setPointSize(Title.pointSize() + 3);
  Label29->setFont(Title);
  EdOrgStart = new QLineEdit(this);
  EdOrgStart->setEnabled(false);
  EdOrgStop = new QLineEdit(this);
  EdOrgStop->setEnabled(false);
  CbAction = new QComboBox(this);
  LbReason = new QLabel(QStringLiteral("Reden"), this);
  CbReason = new QComboBox(this);
  // The long reason texts open in the list; the closed combo does not push the labels aside.
  CbReason->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  CbReason->setMinimumContentsLength(24);
  EdStartStop = new QLineEdit(this);
  SetFieldForm(EdStartStop, TZqFieldForm::ffDate);
  BtDec = new QToolButton(this);
  BtDec->setArrowType(Qt::LeftArrow);
  // BtIncDecClick reads this step, so one handler can serve both arrows.
  BtDec->setProperty(TAG_PROPERTY, -1);
  BtInc = new QToolButton(this);
  BtInc->setArrowType(Qt::RightArrow);
  BtInc->setProperty(TAG_PROPERTY, 1);
  EdDaysAgo = new QLineEdit(this);
  EdDaysAgo->setEnabled(false);
  Lb5DayNote = new QLabel(QStringLiteral("Geef wijzigingen altijd binnen 5 dagen door!"), this);
  Lb5DayNote->setStyleSheet(QStringLiteral("color: #c00000;"));
  LbHasHoursNote = new QLabel(
      QStringLiteral("Opm: Startdatum verwijderen nu niet mogelijk, omdat er al tijd geregistreerd is."), this);
  LbHasHoursNote->setWordWrap(true);
  BtOK = new QPushButton(QStringLiteral("OK"), this);
  BtOK->setDefault(true);
  BtCancel = new QPushButton(QStringLiteral("Annuleren"), this);

  auto* pGrid = new QGridLayout;
  pGrid->addWidget(new QLabel(QStringLiteral("Aktuele startdatum"), this), 0, 0);
  pGrid->addWidget(EdOrgStart, 0, 1, 1, 3);
  pGrid->addWidget(new QLabel(QStringLiteral("Aktuele stopdatum"), this), 1, 0);
  pGrid->addWidget(EdOrgStop, 1, 1, 1, 3);
  pGrid->addWidget(new QLabel(QStringLiteral("Melding"), this), 2, 0);
  pGrid->addWidget(CbAction, 2, 1, 1, 3);
  pGrid->addWidget(LbReason, 3, 0);
  pGrid->addWidget(CbReason, 3, 1, 1, 3);
  pGrid->addWidget(new QLabel(QStringLiteral("Gewenste start-/stop"), this), 4, 0);
  auto* pDate = new QHBoxLayout;
  pDate->addWidget(BtDec);
  pDate->addWidget(EdStartStop, 1);
  pDate->addWidget(BtInc);
  pDate->addWidget(EdDaysAgo, 1);
  pGrid->addLayout(pDate, 4, 1, 1, 3);
  auto* pButtons = new QHBoxLayout;
  pButtons->addStretch();
  pButtons->addWidget(BtOK);
  pButtons->addWidget(BtCancel);
  pGrid->setColumnStretch(1, 1);
  auto* pLayout = new QVBoxLayout(this);
  pLayout->setSizeConstraint(QLayout::SetMinimumSize);
  pLayout->addWidget(Label29);
  pLayout->addLayout(pGrid);
  pLayout->addWidget(Lb5DayNote);
  pLayout->addWidget(LbHasHoursNote);
  pLayout->addStretch();
  pLayout->addLayout(pButtons);

  // Connected last, so that setting up the widgets above runs no handler.
  connect(CbAction, &QComboBox::currentIndexChanged, this, [this](int) { ZqGuarded([this] { CbActionChange(); }); });
  connect(EdStartStop, &QLineEdit::editingFinished, this,
          [this] { ZqGuarded([this] { FormatDateAfterInput(); }); });
  connect(BtDec, &QToolButton::clicked, this, [this] { ZqGuarded([this] { BtIncDecClick(BtDec); }); });
  connect(BtInc, &QToolButton::clicked, this, [this] { ZqGuarded([this] { BtIncDecClick(BtInc); }); });
  connect(BtOK, &QPushButton::clicked, this, [this] { ZqGuarded([this] { BtOKClick(); }); });
  connect(BtCancel, &QPushButton::clicked, this, [this] { BtCancelClick(); });
}

// An edit that never received a day has no such property; the invalid variant converts to 0, which
// SetEditDate shows as its zero text.
int32_t TFrmStartStop::EditTag(const QLineEdit* pEd) { return pEd->property(TAG_PROPERTY).toInt(); }

// Stores the day first and builds the text from what is stored, so the two agree. ZQ_OPEN_END_DATE
// is not stored: the edit then shows the day it already held. Day 0 gives sZeroText, so an nStart
// of 0 reads "Nog niet gestart".
void TFrmStartStop::SetEditDate(QLineEdit* pEd, const std::string& sZeroText, int32_t nDate) {
  if (nDate != ZQ_OPEN_END_DATE) pEd->setProperty(TAG_PROPERTY, nDate);
  const int32_t nTag = EditTag(pEd);
  pEd->setText(ToQ(nTag == 0 ? sZeroText : ZqDateToStr(nTag, dfDMY)));
  // The five-day note and the days-ago text describe the wanted date only, so the two read-only
  // dates stop here.
  if (pEd != EdStartStop) return;
  const int32_t nToday = ZqToday();
  Lb5DayNote->setVisible(FiveDayNoteVisible(nTag, nToday));
  EdDaysAgo->setText(ToQ(DaysAgoText(nTag, nToday)));
}

bool TFrmStartStop::EditStartStop(int32_t nOrgProdID) {
  // Loaded first, because the dates, the choices and the reason list in CbActionChange all read
  // m_D.
  m_D = LoadStartStop(m_Dm, nOrgProdID);
  SetEditDate(EdOrgStart, "Nog niet gestart", m_D.nStart);
  SetEditDate(EdOrgStop, "Nog niet gestopt", m_D.nStop);
  SetEditDate(EdStartStop, "", ZqToday());

  const TStartStopChoices Choices = StartStopChoices(m_D);
  // Clearing the list and adding its first item both change the current index, which would run
  // CbActionChange on a half-built list. FormShow runs it once the list is complete.
  CbAction->blockSignals(true);
  CbAction->clear();
  for (TStartStopAction A : Choices.Actions) CbAction->addItem(ToQ(StartStopActionText[A]));
  CbAction->blockSignals(false);
  LbHasHoursNote->setVisible(Choices.bShowHasHoursNote);

  FormShow();
  return ZqExecModal(*this) == QDialog::Accepted;
}

void TFrmStartStop::FormShow() {
  // Adding the first item already made index 0 current while signals were blocked, so this line
  // usually signals nothing. Hence the direct call of CbActionChange at the end; without it the
  // date fields could stay hidden after an earlier withdrawal.
  CbAction->setCurrentIndex(CbAction->count() > 0 ? 0 : -1);
  CbAction->setFocus();
  CbReason->clear();
  CbReason->setVisible(false);
  LbReason->setVisible(false);
  Lb5DayNote->setVisible(false);
  CbActionChange();
}

TStartStopAction TFrmStartStop::SelectedAction() const {
  // The first entry counts as no choice, whatever its text, and so does an empty combo at -1. From
  // index 1 on the shown text is translated back, so each text must be one that
  // StrToStartStopAction recognises.
  return CbAction->currentIndex() <= 0 ? ssaNone : StrToStartStopAction(FromQ(CbAction->currentText()));
}

void TFrmStartStop::CbActionChange() {
  const TStartStopAction A = SelectedAction();
  const TVecozoLists vl = StartStopReasonList(A, m_D.nFin);
  CbReason->blockSignals(true);
  if (vl == vlNone)
    CbReason->clear();
  else
    FillComboWithVecozoList(CbReason, vl, false, "", std::string(VECOZO_COMBO_AUTOCLEAR_ONLY), "");
  // A single reason is selected for the user; with two or more the combo starts at -1, so that no
  // reason is suggested.
  CbReason->setCurrentIndex(CbReason->count() == 1 ? 0 : -1);
  CbReason->blockSignals(false);
  CbReason->setVisible(CbReason->count() > 0);
  LbReason->setVisible(CbReason->count() > 0);
  // A withdrawal needs no date; the edit keeps its value for the other actions.
  const bool bDate = !IsDeleteAction(A);
  EdStartStop->setVisible(bDate);
  BtDec->setVisible(bDate);
  BtInc->setVisible(bDate);
  EdDaysAgo->setVisible(bDate);
  // Worked out again from the Tag, because FormShow and a withdrawal hide the note without
  // changing the date.
  Lb5DayNote->setVisible(bDate && FiveDayNoteVisible(EditTag(EdStartStop), ZqToday()));
}

void TFrmStartStop::FormatDateAfterInput() {
  // Keeps a nested call from formatting the date while the outer call is still rewriting it.
  if (m_bInDateFormat) return;
  m_bInDateFormat = true;
  try {
    EditNormalizeDate(EdStartStop, dfDMY, ZQ_TWO_DIGIT_YEAR_PIVOT);
    const int32_t nDate = ZqStrToDateDef(FromQ(EdStartStop->text()), dfDMY, ZQ_TWO_DIGIT_YEAR_PIVOT, 0);
    // Set directly because SetEditDate skips ZQ_OPEN_END_DATE. Text that passes the normalising
    // but cannot be read as a date gives 0, which empties the edit.
    EdStartStop->setProperty(TAG_PROPERTY, nDate);
    SetEditDate(EdStartStop, "", nDate);
  } catch (const std::exception&) {
    // Half-typed input: the Tag keeps the last readable date.
  }
  // Also reached after a caught exception. A flag left at true would make every later date input
  // return at the top.
  m_bInDateFormat = false;
}

void TFrmStartStop::BtIncDecClick(QToolButton* pSender) {
  const int nStep = pSender->property(TAG_PROPERTY).toInt();
  SetEditDate(EdStartStop, "", StepWantedDate(EditTag(EdStartStop), nStep, ZqToday()));
}

void TFrmStartStop::BtOKClick() {
  TStartStopInput In;
  In.Action = SelectedAction();
  // The Tag counts, not the text. Typed input reaches it through editingFinished, which Qt sends
  // on Enter and when the edit loses the focus.
  In.nSetDate = EditTag(EdStartStop);
  In.sReason = ComboSelectedTagString(CbReason);
  // isHidden tells whether the combo itself was hidden by CbActionChange; isVisible would also be
  // false whenever the dialog is not on screen.
  In.bReasonVisible = !CbReason->isHidden();
  // A cancelled question leaves the dialog open with its input intact, and an exception skips done
  // as well. Every other outcome closes it as accepted.
  if (ConfirmStartStop(m_Dm, m_D, In, *m_pDialogs) == ssoCancelled) return;
  done(QDialog::Accepted);
}

void TFrmStartStop::BtCancelClick() { done(QDialog::Rejected); }

// ---- The trajectory list's button ---------------------------------------------------

bool BtPrStartStopClick(TFrmMain& Main, TDM& Dm) {
  // Rights are checked before the product's own preconditions, and both before the form is
  // created, so a refusal opens no dialog.
  if (Main.ShowWarningWhenNotAllowed("het starten en stoppen van zorgtrajecten", RIGHTS_WRITE)) return false;
  const std::string sNotYet = StartStopNotAllowedText(Dm.Product);
  if (!sNotYet.empty()) {
    Main.Dialogs().ShowMessage(dkWarning, sNotYet);
    return false;
  }
  if (FrmStartStop == nullptr) FrmStartStop = new TFrmStartStop(Dm, &Main);
  // A positive nOrgID is the trajectory to load, otherwise the product's own ID: nOrgID 40 with ID
  // 57 loads 40, nOrgID 0 with ID 57 loads 57.
  const int32_t nOrgID = Dm.Product.nOrgID > 0 ? Dm.Product.nOrgID : Dm.Product.ID();
  if (!FrmStartStop->EditStartStop(nOrgID)) return false;
  Main.Screens().UpdateProductenGridRow(Main, Main.GrdPrMain->Selected());
  // The hours of the changed periods are read again.
  Main.GrdUrMain->SetSelectedSilent(-1);
  return true;
}
