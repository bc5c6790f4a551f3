/*
 * Lets the user enter one measurement, a satisfaction or goal score, for a trajectory.
 * BtPrTargetResultsClick checks the write right and the selection, then runs a single dialog that
 * is created once and reused through FrmTargetResults. EditTargetResult resets the fields for each
 * run, and BtOKClick hands them to SaveTargetResult. The date lives as a day number in the "Tag"
 * property of EdDate; the text and the days-ago field are derived from it, and saving reads the
 * number, not the text.
 */
#include "care/ui/ScoresFrm.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "care/Scores.h"
#include "care/StartStop.h"
#include "components/ZQUtils.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "shell/ZQFmxUtils.h"
#include "platform/ui/ZqQtServices.h"
#include "shell/LoginFrm.h"
#include "shell/MainFrm.h"

// Null until the first use and again after the dialog is destroyed. The main window owns the
// dialog as its Qt parent.
TFrmTargetResults* FrmTargetResults = nullptr;

namespace {
// Holds the day number on the date field, but the step of -1 or 1 on the arrow buttons.
constexpr const char* TAG_PROPERTY = "Tag";
}

TFrmTargetResults::TFrmTargetResults(TDM& Dm, QWidget* pParent, TConfirm Confirm)
    : QDialog(pParent), m_Dm(Dm), m_Confirm(std::move(Confirm)) {
  // Tests the member, since the parameter has been moved from by now.
  if (!m_Confirm)
    m_Confirm = [this](const std::string& s) { return TFrmLoginDialogs(this).ConfirmCancelDefault(s); };
  BuildUi();
}

// Without this reset the next click would use a deleted dialog. The comparison keeps the pointer
// intact when some other instance is destroyed.
TFrmTargetResults::~TFrmTargetResults() {
  if (FrmTargetResults == this) FrmTargetResults = nullptr;
}

void TFrmTargetResults::BuildUi() {
  setObjectName(QStringLiteral("tfrmtargetresults"));
  setWindowTitle(QStringLiteral("Doelrealisatie"));
  EdClient = new QLineEdit(this);
  EdClient->setReadOnly(true);
  EdProduct = new QLineEdit(this);
  EdProduct->setReadOnly(true);
  CbPersonType = new QComboBox(this);
  CbScoreType = new QComboBox(this);
  // The order matters: index + 1 is used as the score type, so CT is 1 and GAS is 2, both for
  // filling the score list and for saving.
  CbScoreType->addItems({QStringLiteral("Cliënttevredenheid (CT)"), QStringLiteral("Doelrealisatie (GAS)")});
  CbScore = new QComboBox(this);
  EdDate = new QLineEdit(this);
  SetFieldForm(EdDate, TZqFieldForm::ffDate);
  BtDec = new QToolButton(this);
  BtDec->setArrowType(Qt::LeftArrow);
  BtDec->setProperty(TAG_PROPERTY, -1);
  BtInc = new QToolButton(this);
  BtInc->setArrowType(Qt::RightArrow);
  BtInc->setProperty(TAG_PROPERTY, 1);
  EdDaysAgo = new QLineEdit(this);
  EdDaysAgo->setReadOnly(true);
  ChkIsComplete = new QCheckBox(QStringLiteral("Meting is volledig afgesloten"), this);
  BtOK = new QPushButton(QStringLiteral("OK"), this);
  BtOK->setDefault(true);
  BtCancel = new QPushButton(QStringLiteral("Annuleren"), this);

  auto* pGrid = new QGridLayout;
  int nRow = 0;
  // nRow goes up only with the edit, so the label and its field share a row. The date row is built
  // by hand below because it holds a layout instead of one widget.
  const auto Row = [&](const char* sLabel, QWidget* pEdit) {
    pGrid->addWidget(new QLabel(QString::fromUtf8(sLabel), this), nRow, 0);
    pGrid->addWidget(pEdit, nRow++, 1);
  };
  Row("Cliënt", EdClient);
  Row("Zorgtraject", EdProduct);
  Row("Respondent", CbPersonType);
  Row("Meetinstrument", CbScoreType);
  Row("Score", CbScore);
  auto* pDate = new QHBoxLayout;
  pDate->addWidget(BtDec);
  pDate->addWidget(EdDate, 1);
  pDate->addWidget(BtInc);
  pDate->addWidget(EdDaysAgo, 1);
  pGrid->addWidget(new QLabel(QStringLiteral("Datum meting"), this), nRow, 0);
  pGrid->addLayout(pDate, nRow++, 1);
  pGrid->addWidget(ChkIsComplete, nRow++, 1);
  pGrid->setColumnStretch(1, 1);
  auto* pButtons = new QHBoxLayout;
  pButtons->addStretch();
  pButtons->addWidget(BtOK);
  pButtons->addWidget(BtCancel);
  auto* pLayout = new QVBoxLayout(this);
  pLayout->addLayout(pGrid);
  pLayout->addStretch();
  pLayout->addLayout(pButtons);
  resize(560, sizeHint().height());

  // Connected after the items were added: filling an empty combo selects its first item and would
  // already have called the handler.
  connect(CbScoreType, &QComboBox::currentIndexChanged, this,
          [this](int) { ZqGuarded([this] { CbScoreTypeChange(); }); });
  connect(EdDate, &QLineEdit::editingFinished, this, [this] { ZqGuarded([this] { FormatDateAfterInput(); }); });
  connect(BtDec, &QToolButton::clicked, this, [this] { ZqGuarded([this] { BtIncDecClick(BtDec); }); });
  connect(BtInc, &QToolButton::clicked, this, [this] { ZqGuarded([this] { BtIncDecClick(BtInc); }); });
  connect(BtOK, &QPushButton::clicked, this, [this] { ZqGuarded([this] { BtOKClick(); }); });
  connect(BtCancel, &QPushButton::clicked, this, [this] { BtCancelClick(); });
}

// A field whose property was never set gives 0, the same as no date.
int32_t TFrmTargetResults::EditTag(const QLineEdit* pEd) { return pEd->property(TAG_PROPERTY).toInt(); }

// ZQ_OPEN_END_DATE means "keep the stored date" and only shows it again; any other value is stored
// first. With 0 the field shows sZeroText, and for EdDate the days-ago text is emptied.
void TFrmTargetResults::SetEditDate(QLineEdit* pEd, const std::string& sZeroText, int32_t nDate) {
  if (nDate != ZQ_OPEN_END_DATE) pEd->setProperty(TAG_PROPERTY, nDate);
  const int32_t nTag = EditTag(pEd);
  pEd->setText(ToQ(nTag == 0 ? sZeroText : ZqDateToStr(nTag, dfDMY)));
  if (pEd == EdDate) EdDaysAgo->setText(nTag == 0 ? QString() : ToQ(DaysAgoText(nTag, ZqToday())));
}

// The dialog is reused, so every input is reset here. m_nProdID must be set first, as
// SetPersonTypesCombo reads it. Signals are blocked around the index change and the handler is
// called directly, so the scores are filled exactly once, also when the index was 0 already.
bool TFrmTargetResults::EditTargetResult(int32_t nProdID) {
  m_nProdID = nProdID;
  EdClient->setText(ToQ(TargetResultClientName(m_Dm, nProdID)));
  EdProduct->setText(ToQ(TargetResultProductName(m_Dm, nProdID)));
  SetPersonTypesCombo();
  CbScoreType->blockSignals(true);
  CbScoreType->setCurrentIndex(0);
  CbScoreType->blockSignals(false);
  CbScoreTypeChange();
  SetEditDate(EdDate, "", ZqToday());
  ChkIsComplete->setChecked(true);
  FormShow();
  return ZqExecModal(*this) == QDialog::Accepted;
}

// Called before the dialog is visible; Qt then gives the field the focus once the window becomes
// active.
void TFrmTargetResults::FormShow() { CbPersonType->setFocus(); }

void TFrmTargetResults::SetPersonTypesCombo() {
  CbPersonType->clear();
  for (const std::string& s : PersonTypeItems(m_Dm, m_nProdID)) CbPersonType->addItem(ToQ(s));
  // Nothing is preselected, so an untouched combo reaches BtOKClick as index -1 and is passed on
  // as person type 0.
  CbPersonType->setCurrentIndex(-1);
}

void TFrmTargetResults::CbScoreTypeChange() {
  CbScore->clear();
  for (const std::string& s : ScoreItems(CbScoreType->currentIndex() + 1)) CbScore->addItem(ToQ(s));
  // The old choice is dropped with the old list, as the items depend on the chosen instrument.
  CbScore->setCurrentIndex(-1);
}

// The flag stops a nested call while the text is being rewritten. The catch lets the flag be
// cleared after a failed conversion too; otherwise later input would be ignored. Text that gives
// no date falls back to 0, which SetEditDate stores as no date.
void TFrmTargetResults::FormatDateAfterInput() {
  if (m_bInDateFormat) return;
  m_bInDateFormat = true;
  try {
    EditNormalizeDate(EdDate, dfDMY, ZQ_TWO_DIGIT_YEAR_PIVOT);
    const int32_t nDate = ZqStrToDateDef(FromQ(EdDate->text()), dfDMY, ZQ_TWO_DIGIT_YEAR_PIVOT, 0);
    SetEditDate(EdDate, "", nDate);
  } catch (const std::exception&) {
    // Half-typed input: the Tag keeps the last readable date.
  }
  m_bInDateFormat = false;
}

// Steps from the stored day number, not from the text. For example, BtDec carries -1, which
// StepWantedDate receives together with today's date.
void TFrmTargetResults::BtIncDecClick(QToolButton* pSender) {
  const int nStep = pSender->property(TAG_PROPERTY).toInt();
  SetEditDate(EdDate, "", StepWantedDate(EditTag(EdDate), nStep, ZqToday()));
}

// Combo indexes become 1-based here, with 0 for no choice; the score has a flag of its own. When
// saving is cancelled or raises, done is not reached, so the dialog stays open with the input
// intact.
void TFrmTargetResults::BtOKClick() {
  TTargetResultInput In;
  In.nProdID = m_nProdID;
  In.nScoreType = CbScoreType->currentIndex() + 1;
  In.nPersonType = CbPersonType->currentIndex() + 1;
  In.bScoreSelected = CbScore->currentIndex() >= 0;
  In.sScoreItem = FromQ(CbScore->currentText());
  In.nDate = EditTag(EdDate);
  In.bComplete = ChkIsComplete->isChecked();
  if (SaveTargetResult(m_Dm, In, ZqToday(), m_Confirm) == troCancelled) return;
  done(QDialog::Accepted);
}

void TFrmTargetResults::BtCancelClick() { done(QDialog::Rejected); }

// ---- The trajectory list's button ---------------------------------------------------

bool BtPrTargetResultsClick(TFrmMain& Main, TDM& Dm) {
  if (Main.ShowWarningWhenNotAllowed("het invoeren van Doelrealisatie scores", RIGHTS_WRITE)) return false;
  // Raises and so ends the click before a dialog is created; below this line the trajectory ID is
  // positive.
  if (Dm.Product.ID() <= 0) RaiseZq("Selecteer zorgtraject in de bovenstaande lijst!", HC_WARNING);
  // Later calls reuse this instance, which stays bound to the Dm of the first call.
  if (FrmTargetResults == nullptr) FrmTargetResults = new TFrmTargetResults(Dm, &Main);
  // Only an accepted dialog leads to an update, and then just the selected row of the list is
  // refreshed, not the whole list.
  if (!FrmTargetResults->EditTargetResult(Dm.Product.ID())) return false;
  Main.Screens().UpdateProductenGridRow(Main, Main.GrdPrMain->Selected());
  return true;
}
