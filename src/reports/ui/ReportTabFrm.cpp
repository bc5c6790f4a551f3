/*
 * Builds the report tab's controls in code and turns each button press into one report run. A
 * press lands in a Click method, which hands Run a lambda; Run marks the tab busy, reads the
 * period and settings through ReadInputs and passes them to the report function together with the
 * data module and the main window as host. The quick-choice buttons only fill the two date fields,
 * so the dates take effect when a report button is pressed. The tab keeps no copy of the inputs
 * between runs: the widgets and the hooks are the state.
 */
#include "reports/ui/ReportTabFrm.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include "components/ZQUtils.h"
#include "components/ZQUtils_Files.h"
#include "database/DataModule.h"
#include "platform/ui/ZqQtServices.h"
#include "reports/AccountingExport.h"
#include "reports/CbsReport.h"
#include "reports/ClaimsOverviewReport.h"
#include "reports/HoursCheckReport.h"
#include "reports/ProdVerantwReport.h"
#include "reports/TargetResultsReport.h"
#include "reports/TrajectoryOverviewReport.h"
#include "shell/MainFrm.h"
#include "shell/ZQFmxUtils.h"

namespace {

// The text is decoded as UTF-8 so that literals may hold accented characters. The parent owns the
// label, so callers need not keep the pointer.
QLabel* Heading(const char* s, QWidget* pParent) {
  auto* p = new QLabel(QString::fromUtf8(s), pParent);
  QFont f = p->font();
  f.setBold(true);
  p->setFont(f);
  return p;
}

QLabel* Note(const char* s, QWidget* pParent) {
  auto* p = new QLabel(QString::fromUtf8(s), pParent);
  p->setWordWrap(true);
  return p;
}

// Returns the pointer with its concrete type, so a widget can be created, named and assigned to a
// typed member in one expression. Names are read as Latin-1, which plain ASCII names fit.
template <class T>
T* Named(T* p, const char* sName) {
  p->setObjectName(QString::fromLatin1(sName));
  return p;
}

}  // namespace

// ---- Screen --------------------------------------------------------------------

TReportTabFrm::TReportTabFrm(TDM& Dm, TFrmMain& Main, THooks Hooks, QWidget* pParent)
    : QWidget(pParent), m_Dm(Dm), m_Main(Main), m_Hooks(std::move(Hooks)), m_Busy(Main, *this) {
  setObjectName(QStringLiteral("FrmReport"));
  auto* pMain = new QVBoxLayout(this);
  auto* pTitle = Named(new QLabel(QStringLiteral("Rapportage"), this), "LbRpTitle");
  QFont f = pTitle->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.6);
  pTitle->setFont(f);
  pTitle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  pMain->addWidget(pTitle);

  pMain->addWidget(Heading("Algemene filters", this));
  // The start date field is the window's own widget, not a new one, so it must exist before this
  // constructor runs. Reparenting moves it here and makes this tab responsible for destroying it,
  // while the window's pointer keeps referring to the same field.
  EdRpStartDate = Main.EdRpStartDate;
  EdRpStartDate->setParent(this);
  EdRpEndDate = Named(new QLineEdit(this), "EdRpEndDate");
  for (QLineEdit* p : {EdRpStartDate, EdRpEndDate}) SetFieldForm(p, TZqFieldForm::ffDate);
  auto* pDates = new QGridLayout;
  pDates->addWidget(new QLabel(QStringLiteral("Startdatum"), this), 0, 0);
  pDates->addWidget(EdRpStartDate, 0, 1);
  pDates->addWidget(new QLabel(QStringLiteral("Einddatum"), this), 1, 0);
  pDates->addWidget(EdRpEndDate, 1, 1);
  pDates->addWidget(Note("Vul een start en/of einddatum in om het rapport te begrenzen. Laat de datum leeg om alle "
                         "eerdere/latere gebeurtenissen op te nemen.",
                         this),
                    0, 2, 2, 1);
  pDates->setColumnStretch(2, 1);
  pMain->addLayout(pDates);
  // Formatting runs when the user presses Enter or leaves the field. A setText from code does not
  // emit editingFinished, so dates filled in by the quick choice do not pass through here. The
  // field pointer is captured by value because the loop variable is gone by the time the signal
  // fires.
  for (QLineEdit* p : {EdRpStartDate, EdRpEndDate})
    connect(p, &QLineEdit::editingFinished, this, [this, p] { ZqGuarded([this, p] { m_Main.FormatDateAfterInput(p); }); });

  pMain->addWidget(Note("Periode snelkeuze. Als vandaag de laatste dag in de periode is of later, dan wordt dit jaar "
                        "gekozen, anders vorig jaar.",
                        this));
  // One quick-choice button: its caption and the number that tells QuickChoicePeriod which period
  // is meant.
  struct TQuick {
    const char* sText;
    int nTag;
  };
  // Each inner list becomes one row of buttons. The tags share one number range without overlap: 1
  // to 12 for the months, 100 to 400 in hundreds for the quarters, and 0, -1 and -2 for the year
  // counted from the current one. A new choice needs a tag outside those already taken.
  const std::vector<std::vector<TQuick>> Rows = {
      {{"Jan.", 1}, {"Feb.", 2}, {"Mrt.", 3}, {"Apr.", 4}, {"Mei", 5}, {"Jun.", 6},
       {"Jul.", 7}, {"Aug.", 8}, {"Sep.", 9}, {"Okt.", 10}, {"Nov.", 11}, {"Dec.", 12}},
      {{"Kwartaal 1", 100}, {"Kwartaal 2", 200}, {"Kwartaal 3", 300}, {"Kwartaal 4", 400}},
      {{"Dit jaar", 0}, {"Vorig jaar", -1}, {"2 Jaar geleden", -2}},
  };
  for (const auto& Row : Rows) {
    auto* pRow = new QHBoxLayout;
    for (const TQuick& q : Row) {
      auto* b = new QPushButton(QString::fromUtf8(q.sText), this);
      // The tag travels as a dynamic property and is read back under the same name in
      // BtRpPeriodeSnelkeuzeClick, so both spellings must stay equal.
      b->setProperty("Tag", q.nTag);
      connect(b, &QPushButton::clicked, this, [this, b] { ZqGuarded([this, b] { BtRpPeriodeSnelkeuzeClick(b); }); });
      QuickChoiceButtons.push_back(b);
      pRow->addWidget(b);
    }
    pRow->addStretch(1);
    pMain->addLayout(pRow);
  }

  pMain->addWidget(Heading("Genereer een rapport", this));
  // Creates a report button on a row of its own; the stretch keeps it at its natural width on the
  // left. The method pointer is copied into the connection because this helper's arguments do not
  // outlive the constructor. No guard is needed around the call, since the Click methods do their
  // work inside Run, which has one.
  auto Button = [this, pMain](const char* sName, const char* sText, void (TReportTabFrm::*Fn)()) {
    auto* b = Named(new QPushButton(QString::fromUtf8(sText), this), sName);
    connect(b, &QPushButton::clicked, this, [this, Fn] { (this->*Fn)(); });
    auto* pRow = new QHBoxLayout;
    pRow->addWidget(b);
    pRow->addStretch(1);
    pMain->addLayout(pRow);
    return b;
  };
  BtRpDeclarations = Button("BtRpDeclarations", "Overzicht declaraties", &TReportTabFrm::BtRpDeclarationsClick);
  BtRpProducts = Button("BtRpProducts", "Overzicht zorgtrajecten", &TReportTabFrm::BtRpProductsClick);
  ChkRpInclArchive =
      Named(new QCheckBox(QStringLiteral("Inclusief gearchiveerde zorgtrajecten"), this), "ChkRpInclArchive");
  pMain->addWidget(ChkRpInclArchive);
  BtRpTargetResults =
      Button("BtRpTargetResults", "Doelrealisatie rapportage", &TReportTabFrm::BtRpTargetResultsClick);
  BtRpProdVerantw =
      Button("BtRpProdVerantw", "Productieverantwoording rapportage", &TReportTabFrm::BtRpProdVerantwClick);
  BtRpUrenControle =
      Button("BtRpUrenControle", "Tijdregistratiecontrole rapportage", &TReportTabFrm::BtRpUrenControleClick);
  BtRpCBS = Button("BtRpCBS", "CBS Jeugdhulp rapportage", &TReportTabFrm::BtRpCBSClick);

  pMain->addWidget(Heading("Boekhoud export", this));
  auto* pExport = new QGridLayout;
  CbRpBoekhoudPakket = Named(new QComboBox(this), "CbRpBoekhoudPakket");
  // The position in this list is what BtRpBoekhoudExportClick passes on as the package number: 0
  // for the prompt, 1 for AFAS, 2 for SnelStart, 3 for Twinfield. Reordering or inserting entries
  // therefore changes what the export receives.
  CbRpBoekhoudPakket->addItems({QStringLiteral("<Kies een boekhoudpakket>"), QStringLiteral("AFAS"),
                                QStringLiteral("SnelStart"), QStringLiteral("Twinfield")});
  CbRpBoekhoudPakket->setCurrentIndex(0);
  ChkRpInclPrevExportedInvoices =
      Named(new QCheckBox(QString::fromUtf8("Eerder geëxporteerde facturen nogmaals exporteren"), this),
            "ChkRpInclPrevExportedInvoices");
  ChkRpSkipZeroAmountInvoices =
      Named(new QCheckBox(QString::fromUtf8("Facturen met €0,00 aan goedgekeurde prestaties overslaan"), this),
            "ChkRpSkipZeroAmountInvoices");
  BtRpBoekhoudExport = Named(new QPushButton(QStringLiteral("Exporteer periode naar de boekhouding"), this),
                             "BtRpBoekhoudExport");
  connect(BtRpBoekhoudExport, &QPushButton::clicked, this, [this] { BtRpBoekhoudExportClick(); });
  pExport->addWidget(new QLabel(QStringLiteral("Voor pakket"), this), 0, 0);
  pExport->addWidget(CbRpBoekhoudPakket, 0, 1);
  pExport->addWidget(ChkRpInclPrevExportedInvoices, 1, 1);
  pExport->addWidget(ChkRpSkipZeroAmountInvoices, 2, 1);
  pExport->addWidget(BtRpBoekhoudExport, 3, 1);
  pExport->addWidget(
      Note("Exporteer facturen uit bovenstaande periode. Afgewezen prestaties worden NIET meegeteld in de "
           "factuurbedragen. Als alle prestaties zijn afgewezen kan het bedrag dus €0,00 zijn. Deze facturen kunt u "
           "optioneel overslaan. In dat geval kunnen er wel factuurnummers ontbreken in uw boekhoudpakket.",
           this),
      0, 2, 4, 1);
  pExport->setColumnStretch(2, 1);
  pMain->addLayout(pExport);
  pMain->addStretch(1);

  // Opening the tab puts the focus in the start date.
  if (Main.TC) {
    // The signal fires for every tab switch, hence the comparison with the report tab. Using this
    // object as context ends the connection when the tab is destroyed.
    connect(Main.TC, &QTabWidget::currentChanged, this, [this] {
      if (m_Main.TC->currentWidget() == m_Main.TabReport) EdRpStartDate->setFocus();
    });
  }
}

// Overwrites both date fields, including dates typed by hand. A sender without a Tag property
// would read as 0, the same as the button for the current year.
void TReportTabFrm::BtRpPeriodeSnelkeuzeClick(QObject* pSender) {
  if (pSender == nullptr) return;
  const TReportPeriod P = QuickChoicePeriod(pSender->property("Tag").toInt(), ZqToday());
  EdRpStartDate->setText(ToQ(ZqDateToStr(P.nBegin, dfDMY)));
  EdRpEndDate->setText(ToQ(ZqDateToStr(P.nEnd, dfDMY)));
}

// Takes a fresh snapshot on each call, so a changed date or setting counts from the next press on.
// Both hooks are optional and each has its own fallback. Called through Run, an exception raised
// while reading the period is handled like one from the report itself.
TReportInputs TReportTabFrm::ReadInputs() const {
  TReportInputs In;
  In.Period = ReadReportPeriod(FromQ(EdRpStartDate->text()), FromQ(EdRpEndDate->text()));
  In.sCompany = m_Hooks.CompanyName ? m_Hooks.CompanyName() : std::string();
  In.sAgb = m_Hooks.Agb ? m_Hooks.Agb() : FromQ(m_Main.EdStAanbieder->text());
  In.sReportsDir = m_Dm.ReportsDir();
  In.nToday = ZqToday();
  In.dtNow = ZqNow();
  return In;
}

// The busy scope is created outside the guard, so it ends only after the guard has dealt with an
// error. The inputs are read inside the guard and before the report starts. Fn is captured by
// reference, which relies on the guard calling the lambda before it returns.
void TReportTabFrm::Run(const std::function<void(const TReportInputs&)>& Fn) {
  const TZqBusyScope Busy(m_Busy, TZqStatusAfter::saRestoreUnlessDone);
  ZqGuarded([this, &Fn] { Fn(ReadInputs()); });
}

void TReportTabFrm::BtRpDeclarationsClick() {
  Run([this](const TReportInputs& In) { RunClaimsOverviewReport(m_Dm, m_Main, In); });
}
// The archive choice is no part of TReportInputs, so it is read from its check box here and passed
// separately.
void TReportTabFrm::BtRpProductsClick() {
  Run([this](const TReportInputs& In) {
    RunTrajectoryOverviewReport(m_Dm, m_Main, In, ChkRpInclArchive->isChecked());
  });
}
void TReportTabFrm::BtRpCBSClick() {
  Run([this](const TReportInputs& In) { RunCbsReport(m_Dm, m_Main, In); });
}
void TReportTabFrm::BtRpTargetResultsClick() {
  Run([this](const TReportInputs& In) { RunTargetResultsReport(m_Dm, m_Main, In); });
}
void TReportTabFrm::BtRpProdVerantwClick() {
  Run([this](const TReportInputs& In) { RunProdVerantwReport(m_Dm, m_Main, In); });
}
void TReportTabFrm::BtRpUrenControleClick() {
  Run([this](const TReportInputs& In) { RunHoursCheckReport(m_Dm, m_Main, In); });
}
// The rights check sits inside Run, so it comes after the inputs are read and while the tab is
// busy. A true result means the user has been refused, and the run ends before the export is
// called.
void TReportTabFrm::BtRpBoekhoudExportClick() {
  Run([this](const TReportInputs& In) {
    // The export stamps booking numbers: a workstation without the write lock asks for it here.
    if (m_Main.ShowWarningWhenNotAllowed(kAccountingExportAction, RIGHTS_WRITE)) return;
    // These options belong to the export alone. The package index goes along unchecked, so 0 is
    // passed on when no package was chosen.
    TAccountingExportOptions Opt;
    Opt.nPackage = CbRpBoekhoudPakket->currentIndex();
    Opt.bInclPrevExported = ChkRpInclPrevExportedInvoices->isChecked();
    Opt.bSkipZeroAmount = ChkRpSkipZeroAmountInvoices->isChecked();
    RunAccountingExport(m_Dm, m_Main, In, Opt);
  });
}
