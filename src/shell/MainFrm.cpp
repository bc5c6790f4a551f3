/*
 * Builds the main window in code and runs it from start to close. The constructor makes the
 * controls and may run FormCreate, which fills the lists and asks for the login; the first show
 * runs FormShow, which ends the program if the start did not succeed; closing runs FormCloseQuery
 * and FormDestroy. A menu click goes to MenuButtonClick, which saves the screen being left and
 * calls SetActiveTab; the change signal then reaches TCChange, which loads the new screen. The
 * screens' contents come from m_pScreens, data from m_Data, and notices go through m_Dialogs.
 */
#include "shell/MainFrm.h"

#include "shell/SyncControlsFrm.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCloseEvent>
#include <QLineEdit>
#include <QCoreApplication>
#include <QGraphicsBlurEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QThread>
#include <QVBoxLayout>
#include <climits>

#include "components/ZQUtils.h"
#include "platform/base/ZqError.h"
#include "components/ZQUtils_Files.h"
#include "components/ZqFormat.h"
#include "components/ZqWriteFailure.h"
#include "components/ZqGridCore.h"
#include "shell/ZQFmxUtils.h"
#include "platform/ui/ZqImgLists.h"
#include "platform/ui/ZqKeyboardNav.h"
#include "platform/ui/ZqQtServices.h"

// The window's destructor sets this back to null when it still points to that window, so users of
// it must allow for null.
TFrmMain* FrmMain = nullptr;

namespace {

// A button of the main window pressed starts another action: the outcome of the last one
// leaves the status line. Watches the whole application, so it lets every event pass.
class TStatusClearFilter : public QObject {
 public:
  TStatusClearFilter(QWidget* pMain, QLabel* pStatus) : QObject(pMain), m_pMain(pMain), m_pStatus(pStatus) {}

  bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
    const QEvent::Type Type = pEvent->type();
    // This runs for every event of the application, so the cheap test on the type comes before any
    // cast.
    if (Type != QEvent::MouseButtonPress && Type != QEvent::KeyPress) return false;
    auto* pBt = qobject_cast<QAbstractButton*>(pWatched);
    // A mouse press leaves the key at 0; for a key press, just the keys that work a button count
    // below.
    const int nKey = Type == QEvent::KeyPress ? static_cast<QKeyEvent*>(pEvent)->key() : 0;
    // The window test keeps a button in a dialog from wiping the status text behind it.
    if (pBt != nullptr && pBt->isEnabled() && pBt->window() == m_pMain &&
        (Type == QEvent::MouseButtonPress || nKey == Qt::Key_Space || nKey == Qt::Key_Return || nKey == Qt::Key_Enter))
      m_pStatus->clear();
    return false;
  }

 private:
  QWidget* m_pMain;
  QLabel* m_pStatus;
};

// The window acts on a key's release; the release counts only when this window had its press.
// Escape that closed a message box on its press is released over this window. Tab in the week
// grid acts on its press, before the grid or its cell editor sees it.
class TKeyDownFilter : public QObject {
 public:
  TKeyDownFilter(TFrmMain* pMain, int& nKeyDown) : QObject(pMain), m_pMain(pMain), m_nKeyDown(nKeyDown) {}

  // Returns true only for what it has dealt with itself, a Tab in the week grid or an Escape
  // released in a line edit; Qt then delivers that event no further.
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
    if (pEvent->type() == QEvent::KeyRelease && pWatched->isWidgetType()) return EscapeReleasedInAField(pWatched, pEvent);
    if (pEvent->type() != QEvent::KeyPress || !pWatched->isWidgetType()) return false;
    auto* pTarget = static_cast<QWidget*>(pWatched);
    const auto* pKey = static_cast<QKeyEvent*>(pEvent);
    // A press in another window stores 0, which equals no Qt key, so keyReleaseEvent finds no
    // match for the release that follows.
    m_nKeyDown = pTarget->window() == m_pMain ? pKey->key() : 0;
    const Qt::KeyboardModifiers Mods = pKey->modifiers();
    const bool bTab = pKey->key() == Qt::Key_Tab || pKey->key() == Qt::Key_Backtab;
    TZqStringGrid* pWeek = m_pMain->GrdUrMain;
    // Tab with Ctrl or Alt keeps its usual meaning. The ancestor test takes in an open cell
    // editor, which lies inside the grid.
    if (!bTab || (Mods & (Qt::ControlModifier | Qt::AltModifier)) != 0 ||
        (pTarget != pWeek && !pWeek->isAncestorOf(pTarget)))
      return false;
    int nKey = 48;
    // Qt reports Shift+Tab as Key_Backtab, so either sign means a step to the left. FormKeyDown
    // reacts to the code 48 alone.
    const bool bShift = Mods.testFlag(Qt::ShiftModifier) || pKey->key() == Qt::Key_Backtab;
    ZqGuarded([&] { m_pMain->FormKeyDown(nKey, bShift); });
    // Also true when FormKeyDown finds no further column: a plain Tab at the end of a row does not
    // take the focus out of the grid.
    return true;
  }

 private:
  // A line edit keeps the release of Escape to itself: the window would never see it. A cell
  // editor's Escape only ends the edit.
  bool EscapeReleasedInAField(QObject* pWatched, QEvent* pEvent) {
    const auto* pKey = static_cast<QKeyEvent*>(pEvent);
    auto* pEdit = qobject_cast<QLineEdit*>(pWatched);
    // The press must have been in this window too, and a held key can send releases marked as
    // auto-repeat, which do not count.
    if (pKey->key() != Qt::Key_Escape || m_nKeyDown != Qt::Key_Escape || pEdit == nullptr ||
        pEdit->window() != m_pMain || pKey->isAutoRepeat())
      return false;
    // Walks up the parents as far as the window; an item view on the way means that this line edit
    // is a cell editor.
    for (QWidget* a = pEdit->parentWidget(); a != nullptr && !a->isWindow(); a = a->parentWidget())
      if (qobject_cast<QAbstractItemView*>(a) != nullptr) return false;
    // The release ends here and does not reach keyReleaseEvent, so the stored press has to be
    // cleared on this path as well.
    m_nKeyDown = 0;
    int nKey = 27;
    const bool bShift = pKey->modifiers().testFlag(Qt::ShiftModifier);
    ZqGuarded([&] { m_pMain->FormKeyUp(nKey, bShift); });
    return true;
  }

  TFrmMain* m_pMain;
  // Refers to the window's own m_nKeyDown: this filter writes it on a press, and keyReleaseEvent
  // reads and clears it.
  int& m_nKeyDown;
};

// The side menu: icons only while collapsed, icons with their labels while expanded.
constexpr int MENU_COLLAPSED_W = 44, MENU_BUTTON_H = 36, MENU_ICON = 24;
// Compared with the width of the work area: 1440 still starts maximised, 1441 does not. It counts
// only until a window place has been saved.
constexpr int FIRST_START_MAXIMIZE_UP_TO_W = 1440;

// The first column is the text shown, the second the number kept with it as its tag; the list
// fills rely on that order.
const char* const DEBTOR_SQL = "SELECT FNAAM, FCODE FROM GEMEENTEN WHERE FCODE > 0 ORDER BY FNAAM";
// Whether there are fewer than 10 messages, without counting all of them.
const char* const MSG_HDR_UP_TO_10_SQL = "SELECT COUNT(*) FROM (SELECT 1 FROM MSG_HDR LIMIT 10)";
// Ordered by another column than the one shown, so the visible names need not look alphabetical.
const char* const CLIENT_SQL = "SELECT FDISPLAYNAAM, FBSN FROM CLIENTEN WHERE FAAN > 0 ORDER BY FSORTNAAM";
const char* const CLIENT_FILTER_ALL = "<Alle cliënten bij ons in zorg>";
const std::string AUTOCLEAR(VECOZO_COMBO_AUTOCLEAR_ONLY);

// The tab widget takes ownership of the page, so it needs no parent here. The rest of the code
// compares page pointers and not tab indexes, so the order of the pages can change freely.
QWidget* NewTab(QTabWidget* pTc, const char* sName, const char* sTitle) {
  auto* p = new QWidget;
  p->setObjectName(QString::fromLatin1(sName));
  pTc->addTab(p, QString::fromUtf8(sTitle));
  return p;
}

// Returns the pointer with its own type, so that a control is made, named and stored in one
// expression.
template <typename T>
T* Named(T* p, const char* sName) {
  p->setObjectName(QString::fromLatin1(sName));
  return p;
}

QComboBox* NewCombo(QWidget* pParent, const char* sName) { return Named(new QComboBox(pParent), sName); }

// The first grid on a page without a layout makes a vertical one. A second grid, as on
// TabMessages, goes below the first in the same layout.
TZqStringGrid* NewGrid(QWidget* pTab, const char* sName) {
  auto* p = new TZqStringGrid(sName, pTab);
  if (pTab->layout() == nullptr) new QVBoxLayout(pTab);
  pTab->layout()->addWidget(p);
  return p;
}

}  // namespace

TFrmMain::TFrmMain(IZqShellData& Data, IZqDialogs& Dialogs, TZqScreenHooks* pScreens, bool bRunFormCreate,
                   QWidget* pParent)
    : QMainWindow(pParent), m_Data(Data), m_Dialogs(Dialogs), m_pScreens(pScreens ? pScreens : &m_NoScreens) {
  m_WorkArea = [this] { return CurrentWorkArea(); };
  // The quit is queued because FormCreate can ask for it from the constructor: a direct quit()
  // before the event loop runs has no effect.
  m_Terminate = [] {
    if (QCoreApplication* pApp = QCoreApplication::instance())
      QMetaObject::invokeMethod(pApp, &QCoreApplication::quit, Qt::QueuedConnection);
  };
  m_CtrlAndAltDown = [] { return IsCtrlKeyDown() && IsAltKeyDown(); };
  // A negative time turned into unsigned long would be an enormous sleep, so zero and less return
  // at once.
  m_Sleep = [](int nMs) {
    if (nMs > 0) QThread::msleep(static_cast<unsigned long>(nMs));
  };
  // Comes before the registration below, since the data module may call the window from then on
  // and those calls use the status controls.
  BuildUi();
  // The data module reaches the window through these from now on.
  if (DM != nullptr) {
    DM->SetProductShell(this);
    DM->SetShell(this);
  }
  // FormShow ends the program unless FormCreate has set m_bInitialized, so a caller passing false
  // must run FormCreate itself before showing the window.
  if (bRunFormCreate) ZqGuarded([this] { FormCreate(); });
}

TFrmMain::~TFrmMain() {
  // Does nothing after a normal close, which has run it already; it matters for a window destroyed
  // without being closed.
  ZqGuarded([this] { FormDestroy(); });
  if (DM != nullptr) {
    // Another window may have registered since, so only a registration of this window is
    // withdrawn.
    if (DM->ProductShell() == this) DM->SetProductShell(nullptr);
    if (DM->Shell() == this) DM->SetShell(nullptr);
  }
  if (FrmMain == this) FrmMain = nullptr;
}

void TFrmMain::SetStatusProgress(int32_t nValue) {
  // Values outside the bar are brought to its ends: -5 becomes 0 and 130 becomes 100.
  SetProgress(std::clamp<int32_t>(nValue, 0, 100));
  ProcessEvents();
}

void TQtScreenBusy::BeginBusy() {
  // A job inside a job whose screen holds this one (a reload during "Berichten ophalen"):
  // the outer job gives the input back, not the inner.
  m_bWithinBusy = !m_Screen.isEnabled();
  // Text and bar are kept for the inner job too, as EndBusy may have to put them back whether or
  // not this job holds the screen.
  m_sStatus = m_Main.LbStatus->text();
  m_nBar = static_cast<int>(m_Main.Progress());
  if (!m_bWithinBusy) {
    // Read before the screen is disabled, because a disabled widget loses the focus. A control
    // named beforehand goes before the one that has the focus now.
    m_pFocus = m_bFocusGiven ? m_pFocusGiven.data() : m_Screen.focusWidget();
    m_Screen.setEnabled(false);
  }
  m_Main.RestartSteps();
}

void TQtScreenBusy::EndBusy(TZqStatusAfter After) {
  // Must come before the screen is enabled: input held during the job would otherwise arrive at
  // controls that accept it again.
  ZqDiscardHeldInput();
  if (!m_bWithinBusy) {
    m_Screen.setEnabled(true);
    // No focus is set when there was none to return to or when the job has disabled that control.
    if (m_pFocus && m_pFocus->isEnabled()) m_pFocus->setFocus();
  }
  m_Main.RestartSteps();
  // With saRestoreUnlessDone the old text comes back only while a step still stands. ShowStep sets
  // that mark, ShowFeedback and ClearStatus take it away, so a job that ended with its outcome
  // keeps it on the line.
  if (After == TZqStatusAfter::saAsLeft || (After == TZqStatusAfter::saRestoreUnlessDone && !m_Main.StepStanding()))
    return;
  m_Main.SetProgress(m_nBar);
  m_Main.LbStatus->setText(m_sStatus);
}

void TFrmMain::ShowStep(const std::string& sText, int nDone, int nTotal) {
  m_bStepStanding = true;
  const int nPct = StepPercent(nDone, nTotal);
  // A job may step every row: the same step again costs no conversion and no repaint of its
  // own, but the window still paints on its pace, as a long stretch at one percent would
  // otherwise stand still.
  if (nPct == StatusProgress->value() && sText == m_sStepText && LbStatus->text() == m_qStepText) {
    if (m_Repaints.Due()) ProcessEvents();
    return;
  }
  // Kept in both forms: the next call compares sText without converting it, and compares the label
  // with the converted text to notice that something else, such as SetStatusText, has written
  // there since.
  m_sStepText = sText;
  m_qStepText = ToQ(sText);
  LbStatus->setText(m_qStepText);
  SetProgress(nPct);
  if (m_Repaints.Due()) ProcessEvents();
}

void TFrmMain::ClearStatus() {
  m_bStepStanding = false;
  LbStatus->clear();
  SetProgress(0);
}

// A runner set in m_pRunner opens the file in place of the default one.
void TFrmMain::OpenFile(const std::string& sPath) { ::ShellOpen(sPath, m_pRunner ? *m_pRunner : DefaultCommandRunner()); }

// ---------------------------------------------------------------------------
// Building the window

QToolButton* TFrmMain::AddMenuButton(const char* sName, const char* sText, QLabel*& pLabel, TZqMenuGlyph Glyph) {
  // The button holds an icon label and a text label of its own, so that collapsing the menu can
  // hide the text alone. pLabel hands the text label back for MenuEntries.
  auto* pBt = Named(new QToolButton(Menu), sName);
  pBt->setCheckable(true);
  // Auto-exclusive buttons with the same parent form one group: checking one unchecks the others,
  // so the menu marks a single screen.
  pBt->setAutoExclusive(true);
  pBt->setFocusPolicy(Qt::StrongFocus);
  pBt->setFixedSize(MENU_COLLAPSED_W, MENU_BUTTON_H);
  // The text label is hidden while the menu is collapsed, so a screen reader needs the name on the
  // button itself.
  pBt->setAccessibleName(QString::fromUtf8(sText));
  auto* pLayout = new QHBoxLayout(pBt);
  // (44 - 24) / 2 gives a left margin of 10, which puts the icon in the middle of a collapsed
  // button. The same margin when expanded keeps the icon from moving.
  pLayout->setContentsMargins((MENU_COLLAPSED_W - MENU_ICON) / 2, 0, 8, 0);
  pLayout->setSpacing(10);
  auto* pIcon = Named(new QLabel(pBt), "");
  pIcon->setPixmap(MenuGlyphIcon(Glyph).pixmap(MENU_ICON, MENU_ICON));
  pIcon->setFixedSize(MENU_ICON, MENU_ICON);
  // A click on the icon falls through to the button and arrives as its clicked signal.
  pIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
  pLayout->addWidget(pIcon);
  pLabel = Named(new QLabel(QString::fromUtf8(sText), pBt), "");
  pLayout->addWidget(pLabel, 1);
  // The text label takes the other way: eventFilter sees the mouse release on it and calls
  // MenuButtonClick with the label as the sender.
  pLabel->installEventFilter(this);
  connect(pBt, &QToolButton::clicked, this, [this, pBt] { ZqGuarded([&] { MenuButtonClick(pBt); }); });
  return pBt;
}

// Qt parents own everything made here, so the pointer members need no delete. The order counts:
// NewGrid makes the layout that later controls of a page are added to, the signal of TC is
// connected after its pages exist, and the key filter uses the week grid.
void TFrmMain::BuildUi() {
  setObjectName(QStringLiteral("FrmMain"));
  resize(1024, 700);
  auto* pCentral = new QWidget(this);
  auto* pRow = new QHBoxLayout(pCentral);
  pRow->setContentsMargins(0, 0, 0, 0);

  Menu = Named(new QWidget(pCentral), "Menu");
  auto* pMenuCol = new QVBoxLayout(Menu);
  pMenuCol->setContentsMargins(4, 4, 4, 4);
  pMenuCol->setSpacing(6);
  SbMenu = Named(new QToolButton(Menu), "SbMenu");
  SbMenu->setIcon(MenuGlyphIcon(TZqMenuGlyph::mgMenu));
  SbMenu->setIconSize(QSize(MENU_ICON, MENU_ICON));
  SbMenu->setFixedSize(MENU_COLLAPSED_W, MENU_BUTTON_H);
  SbMenu->setFocusPolicy(Qt::StrongFocus);
  SbMenu->setAccessibleName(QStringLiteral("Menu"));
  // SetMenuExpanded stores the new state, and SaveWindowGeometry writes it at the close for the
  // next run.
  connect(SbMenu, &QToolButton::clicked, this, [this] { ZqGuarded([&] { SetMenuExpanded(!m_bMenuExpanded); }); });
  pMenuCol->addWidget(SbMenu);
  SbProjects = AddMenuButton("SbProjects", "Zorgtrajecten", LbMnProjects, TZqMenuGlyph::mgTrajectories);
  SbHours = AddMenuButton("SbHours", "Tijdregistratie", LbMnHours, TZqMenuGlyph::mgHours);
  SbDeclare = AddMenuButton("SbDeclare", "Declaratie", LbMnDeclare, TZqMenuGlyph::mgClaims);
  SbTowns = AddMenuButton("SbTowns", "Debiteuren", LbMnTowns, TZqMenuGlyph::mgDebtors);
  SbClients = AddMenuButton("SbClients", "Cliënten", LbMnClients, TZqMenuGlyph::mgClients);
  for (QToolButton* p : {SbProjects, SbHours, SbDeclare, SbTowns, SbClients}) pMenuCol->addWidget(p);
  // The stretch takes the spare height, so the entries after it stay at the bottom of the menu.
  pMenuCol->addStretch();
  SbReceiveMsgs = AddMenuButton("SbReceiveMsgs", "Berichten ophalen", LbMnReceiveMsgs, TZqMenuGlyph::mgReceive);
  // Fetching messages is an action and not a screen: a button that cannot be checked leaves the
  // mark on the screen shown. The same holds for SbShutdown below.
  SbReceiveMsgs->setCheckable(false);
  SbReport = AddMenuButton("SbReport", "Rapportage", LbMnReport, TZqMenuGlyph::mgReport);
  SbSettings = AddMenuButton("SbSettings", "Instellingen", LbMnSettings, TZqMenuGlyph::mgSettings);
  SbShutdown = AddMenuButton("SbShutdown", "Afsluiten", LbMnShutdown, TZqMenuGlyph::mgShutdown);
  SbShutdown->setCheckable(false);
  for (QToolButton* p : {SbReceiveMsgs, SbReport, SbSettings, SbShutdown}) pMenuCol->addWidget(p);
  pRow->addWidget(Menu);

  TC = Named(new QTabWidget(pCentral), "TC");
  // Without headers the tab widget is a plain stack of pages that the code switches through
  // SetActiveTab.
  TC->tabBar()->hide();
  // Its hidden headers would hold the focus Tab gives them: Tab goes on to the screen's fields.
  TC->setFocusPolicy(Qt::NoFocus);
  // The first page added becomes the current one at once. The change signal is not connected yet,
  // so TCChange does not run for it; FormCreate makes up for that.
  TabProducten = NewTab(TC, "TabProducten", "Zorgtrajecten");
  TabUren = NewTab(TC, "TabUren", "Tijdregistratie");
  TabDeclare = NewTab(TC, "TabDeclare", "Declaratie");
  TabTowns = NewTab(TC, "TabTowns", "Debiteuren");
  TabClients = NewTab(TC, "TabClients", "Cliënten");
  TabReport = NewTab(TC, "TabReport", "Rapportage");
  TabSettings = NewTab(TC, "TabSettings", "Instellingen");
  TabProductDetails = NewTab(TC, "TabProductDetails", "Zorgtraject definitie");
  TabMessages = NewTab(TC, "TabMessages", "Berichten");
  TabDeclareDetails = NewTab(TC, "TabDeclareDetails", "Declaratie details");
  TabVerzoekWijziging = NewTab(TC, "TabVerzoekWijziging", "Verzoek om wijziging");
  pRow->addWidget(TC, 1);
  setCentralWidget(pCentral);

  // Trajectory list
  CbPrClientFilter = NewCombo(TabProducten, "CbPrClientFilter");
  CbPrGemeenteFilter = NewCombo(TabProducten, "CbPrGemeenteFilter");
  CbPrEenheid = NewCombo(TabProducten, "CbPrEenheid");
  CbPrFrequentie = NewCombo(TabProducten, "CbPrFrequentie");
  LbPrTargetResults = Named(new QLabel(QStringLiteral("Doelrealisatie"), TabProducten), "LbPrTargetResults");
  EdPrTargetResults = Named(new QLineEdit(TabProducten), "EdPrTargetResults");
  BtPrTargetResults = Named(new QPushButton(QStringLiteral("..."), TabProducten), "BtPrTargetResults");
  GrdPrMain = NewGrid(TabProducten, "GrdPrMain");
  // Trajectory detail
  CbPrDtCategorie = NewCombo(TabProductDetails, "CbPrDtCategorie");
  CbPrDtCode = NewCombo(TabProductDetails, "CbPrDtCode");
  CbPrDtEenheid = NewCombo(TabProductDetails, "CbPrDtEenheid");
  CbPrDtFrequentie = NewCombo(TabProductDetails, "CbPrDtFrequentie");
  CbPrDtVerwijzerType = NewCombo(TabProductDetails, "CbPrDtVerwijzerType");
  CbPrDtEditEuroAsPct = NewCombo(TabProductDetails, "CbPrDtEditEuroAsPct");
  ChkPrDtRaamcontract = Named(new QCheckBox(QStringLiteral("Raamcontract"), TabProductDetails), "ChkPrDtRaamcontract");
  LbPrDtCodeUnknown = Named(new QLabel(TabProductDetails), "LbPrDtCodeUnknown");
  LbPrDtVerwijzernaamHint = Named(new QLabel(TabProductDetails), "LbPrDtVerwijzernaamHint");
  GrdPdContracts = NewGrid(TabProductDetails, "GrdPdContracts");
  // Change request
  CbVwRedenVerzoek = NewCombo(TabVerzoekWijziging, "CbVwRedenVerzoek");
  CbVwEenheid = NewCombo(TabVerzoekWijziging, "CbVwEenheid");
  CbVwFrequentie = NewCombo(TabVerzoekWijziging, "CbVwFrequentie");
  GrdVwProds = NewGrid(TabVerzoekWijziging, "GrdVwProds");
  // Debtors
  ListGemeenten = Named(new QListWidget(TabTowns), "ListGemeenten");
  CbGmVecozoGemeentes = NewCombo(TabTowns, "CbGmVecozoGemeentes");
  GrdGmContracten = NewGrid(TabTowns, "GrdGmContracten");
  // The layout is there because NewGrid has made it for GrdGmContracten just above. Moved before
  // that call, layout() would be null.
  TabTowns->layout()->addWidget(ListGemeenten);
  // Hours and claims
  CbUrGemeenteFilter = NewCombo(TabUren, "CbUrGemeenteFilter");
  CbUrCategorieFilter = NewCombo(TabUren, "CbUrCategorieFilter");
  Calendar = Named(new QWidget(TabUren), "Calendar");
  GrdUrMain = NewGrid(TabUren, "GrdUrMain");
  CbDcFilter = NewCombo(TabDeclare, "CbDcFilter");
  GrdDcMain = NewGrid(TabDeclare, "GrdDcMain");
  GrdDdMain = NewGrid(TabDeclareDetails, "GrdDdMain");
  // Messages
  GrdMsMain = NewGrid(TabMessages, "GrdMsMain");
  GrdMsDetails = NewGrid(TabMessages, "GrdMsDetails");
  // Report
  EdRpStartDate = Named(new QLineEdit(TabReport), "EdRpStartDate");
  // Settings
  auto* pSt = new QVBoxLayout(TabSettings);
  EdStAanbieder = Named(new QLineEdit(TabSettings), "EdStAanbieder");
  LbStError = Named(new QLabel(TabSettings), "LbStError");
  EdStCertIssuer = Named(new QLineEdit(TabSettings), "EdStCertIssuer");
  EdStCertName = Named(new QLineEdit(TabSettings), "EdStCertName");
  EdStCertSerialNum = Named(new QLineEdit(TabSettings), "EdStCertSerialNum");
  EdStInfCareKey = Named(new QLineEdit(TabSettings), "EdStInfCareKey");
  ChkStSoapIsTest = Named(new QCheckBox(QStringLiteral("Internetverbinding communiceert met de testomgeving"), TabSettings),
                          "ChkStSoapIsTest");
  ChkStUseVAT = Named(new QCheckBox(QStringLiteral("21% BTW factureren"), TabSettings), "ChkStUseVAT");
  ChkStUseSoap = Named(new QCheckBox(QStringLiteral("VECOZO gebruiken"), TabSettings), "ChkStUseSoap");
  ChkStNoPasswordWarn = Named(new QCheckBox(QStringLiteral("Geen herinnering voor een wachtwoord"), TabSettings),
                              "ChkStNoPasswordWarn");
  CbStEditEuroAsPct = NewCombo(TabSettings, "CbStEditEuroAsPct");
  CbStEditEuroAsPct->addItem(QStringLiteral("Invoer in Euro met 2 decimalen"));
  CbStEditEuroAsPct->addItem(QStringLiteral("Invoer in % van totale trajectprijs"));
  // NewGrid puts the grid into the existing layout straight away. The loop below adds it again,
  // which moves it behind the other fields instead of showing it twice.
  GrdStCodes = NewGrid(TabSettings, "GrdStCodes");
  for (QWidget* p : std::initializer_list<QWidget*>{EdStAanbieder, LbStError, EdStCertIssuer, EdStCertName,
                                                    EdStCertSerialNum, EdStInfCareKey, ChkStSoapIsTest, ChkStUseVAT,
                                                    ChkStUseSoap, ChkStNoPasswordWarn, CbStEditEuroAsPct, GrdStCodes})
    pSt->addWidget(p);

  // Status line
  LbStatus = Named(new QLabel(this), "LbStatus");
  LbStatus->setToolTip(QStringLiteral("Dubbelklik om de datamap te openen"));
  LbStatus->installEventFilter(this);
  StatusProgress = Named(new QProgressBar(this), "StatusProgress");
  StatusProgress->setRange(0, 100);
  StatusProgress->setMaximumWidth(200);
  BtSyncStatus = Named(new QPushButton(QStringLiteral("Sync"), this), "BtSyncStatus");
  BtSyncAllowWrite = Named(new QPushButton(QStringLiteral("alleen lezen"), this), "BtSyncAllowWrite");
  statusBar()->addWidget(LbStatus, 1);
  statusBar()->addPermanentWidget(StatusProgress);
  statusBar()->addPermanentWidget(BtSyncStatus);
  statusBar()->addPermanentWidget(BtSyncAllowWrite);
  TmrDBSyncGUI = Named(new QTimer(this), "TmrDBSyncGUI");
  // The timer ticks once a second when it runs. FormShow hands it to the synchronisation through
  // m_SyncTimer, and FormCloseQuery stops it.
  TmrDBSyncGUI->setInterval(1000);
  m_SyncTimer = std::make_unique<TQtSyncGuiTimer>(TmrDBSyncGUI);
  MnuDBSync = new QMenu(this);
  MnSyncAutoSyncOff = MnuDBSync->addAction(QStringLiteral("Automatisch synchroniseren uit"));
  MnSyncAutoSync_30s = MnuDBSync->addAction(QStringLiteral("Automatisch synchroniseren na 30 seconden"));
  MnSyncAutoSync_60s = MnuDBSync->addAction(QStringLiteral("Automatisch synchroniseren na 60 seconden"));
  MnSyncAutoSync_300s = MnuDBSync->addAction(QStringLiteral("Automatisch synchroniseren na 5 minuten"));
  for (QAction* a : {MnSyncAutoSyncOff, MnSyncAutoSync_30s, MnSyncAutoSync_60s, MnSyncAutoSync_300s})
    a->setCheckable(true);

  // The index is ignored, as TCChange asks for the current page itself. Passing TC matters: a null
  // sender means a refresh after new data and not a change of page.
  connect(TC, &QTabWidget::currentChanged, this, [this](int) { ZqGuarded([&] { TCChange(TC); }); });
  // Both filters are children of the window and go with it. Qt calls the filter installed last
  // first, so TKeyDownFilter sees a key before TStatusClearFilter, and a Tab or Escape it uses up
  // does not get there.
  if (QCoreApplication* pApp = QCoreApplication::instance()) pApp->installEventFilter(new TStatusClearFilter(this, LbStatus));
  if (QCoreApplication* pApp = QCoreApplication::instance()) pApp->installEventFilter(new TKeyDownFilter(this, m_nKeyDown));
}

// The given control takes the place of the two plain buttons, and the status bar becomes its
// parent. Null only forgets the control: buttons hidden by an earlier call stay hidden.
void TFrmMain::AttachSyncControls(TSyncControlsFrm* pFrm) {
  m_pSyncControlsFrm = pFrm;
  if (pFrm == nullptr) return;
  BtSyncStatus->hide();
  BtSyncAllowWrite->hide();
  statusBar()->addPermanentWidget(pFrm);
}

// The same grids that FormCreate prepares in its loop; GrdMsDetails is treated apart there and is
// not in this list.
std::vector<TZqStringGrid*> TFrmMain::ListGrids() const {
  return {GrdPrMain, GrdUrMain, GrdGmContracten, GrdStCodes, GrdMsMain, GrdPdContracts, GrdDcMain, GrdDdMain, GrdVwProds};
}

TZqRect TFrmMain::CurrentWorkArea() const {
  const QScreen* pScreen = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  // With no screen at all the window's own size stands in, so the caller still gets a rectangle to
  // clamp to.
  if (pScreen == nullptr) return {0, 0, width(), height()};
  const QRect r = pScreen->availableGeometry();
  return {r.left(), r.top(), r.width(), r.height()};
}

// ---------------------------------------------------------------------------
// Life cycle

void TFrmMain::FormCreate() {
  Log("FrmMain.Create");
  m_bInFormCreate = true;
  // The destructor clears the flag on every way out: the early return for a failed database, a
  // throw from the combo fills and the normal end. TCChange would otherwise go on treating page
  // changes as part of the start.
  struct TEnd {
    bool& b;
    ~TEnd() { b = false; }
  } End{m_bInFormCreate};
  ZqSetAppExceptionHandler([this](const std::exception& E) { AppExceptionHandler(E); });
  // m_bInitialized stays false on this return, so FormShow ends the program once the window is
  // shown.
  if (m_Data.InitFailed()) {
    Log("DM.InitFailed: " + m_Data.InitError());
    return;
  }
  StatusProgress->setValue(0);
  ShowMenuLabels(false);
  m_slDeletedCodes = std::make_unique<std::vector<std::string>>();
  ChkPrDtRaamcontract->hide();
  BtSyncStatus->hide();
  BtSyncAllowWrite->hide();

  m_pScreens->PrepareGrids(*this);
  const std::pair<TZqStringGrid*, int> Prep[] = {{GrdGmContracten, 4}, {GrdPrMain, 8}, {GrdVwProds, 8},
                                                 {GrdMsMain, 4},       {GrdUrMain, 13}, {GrdDcMain, 10},
                                                 {GrdDdMain, 8},       {GrdPdContracts, 2}, {GrdStCodes, 4}};
  for (const auto& [pGrd, nLast] : Prep) {
    pGrd->ShowColsUpTo(nLast);
    // Index 2 needs at least three columns, hence the count. The width is set before the resize,
    // so that AutoResize works with it.
    if (pGrd == GrdStCodes && pGrd->Data().ColumnCount() > 2) pGrd->Data().Column(2).dWidth = 70;
    GrdAutoResize(pGrd);
  }
  m_pScreens->InitClientDetails(*this, 0);
  m_pScreens->InitGemeenteDetails(*this, 0);
  LbStatus->clear();
  GrdAutoResize(GrdMsDetails);
  if (GrdMsDetails->Data().ColumnCount() > 1) {
    GrdMsDetails->Data().Column(1).dWidth += 14;
    GrdMsDetails->Refresh();
  }
  GrdUrMain->SetCellReturnAction(TZqCellReturnAction::GotoNextColumn);
  GrdDcMain->SetCellReturnAction(TZqCellReturnAction::None);
  // The settings come before the first page change, as TCChange reads EdStInfCareKey, and before
  // the welcome notice, which looks at ChkStNoPasswordWarn.
  m_pScreens->LoadSettings(*this, false);

  // Without this code the start ends on the settings page. The later SetActiveTab(TabProducten) is
  // turned back by TCChange, which holds on to the settings while m_bInFormCreate is set and
  // AanbiederID() is 0 or less.
  if (m_Data.AanbiederID() <= 0) {
    SetActiveTab(TabClients);
    SetActiveTab(TabSettings);
    // Shown once the window is on the screen, so the user sees where to fill it in.
    m_sStartNotice = "Definieer eerst onze 'AGB Zorgaanbieder' code in de instellingen!";
  }
  m_Data.ProductReInit();

  // Read once for the three debtor combos filled below; TCChange reads the list again for
  // ListGemeenten each time that page opens.
  const TZqTextTagList Debtors = m_Data.DbGetTextTagList(DEBTOR_SQL);
  FillComboFromRows(CbDcFilter, Debtors, "Openstaande declaraties van alle actieve debiteuren", 0,
                    "Declaratie-archief van ");
  if (CbDcFilter->count() > 0) ComboSetIndexSilent(CbDcFilter, 0);

  GrdUrMain->SetRowCount(0, -1);
  m_nDateOfMonday = -1;
  Calendar->hide();
  m_pScreens->SetUrenWeek(*this, ZqToday(), false);

  FillComboFromRows(CbUrGemeenteFilter, Debtors, "<Alle debiteuren>", 0, "");
  FillComboWithVecozoList(CbUrCategorieFilter, vlALL_ProdCat, false, "", "<Alle categorieën>", "");
  // Every client is listed once the trajectory list is complete (below), or at once when the
  // user reaches for the filter: the start does not wait for thousands of names.
  FillComboFromRows(CbPrClientFilter, {}, CLIENT_FILTER_ALL, 0, "");
  // From here on the combo holds just its first entry, and eventFilter watches for the user
  // reaching for it.
  m_bClientFilterPending = true;
  CbPrClientFilter->installEventFilter(this);
  FillComboFromRows(CbPrGemeenteFilter, Debtors, "<Alle debiteuren>", 0, "");
  for (QComboBox* p : {CbUrGemeenteFilter, CbUrCategorieFilter, CbPrClientFilter, CbPrGemeenteFilter})
    ComboSetIndexSilent(p, 0);

  // Set while the detail combos are filled, after which the contracts grid is loaded once for all
  // of them. The catch does the same two steps before it passes the error on, so a failed fill
  // does not leave the flag set.
  m_bSkipUpdatePrDtContractForActiveContracts = true;
  try {
    const std::tuple<QComboBox*, TVecozoLists, bool> Fills[] = {
        {CbPrEenheid, vlWJ756_Eh_TwsDc, false},     {CbPrFrequentie, vlJWMO757_Freq, true},
        {CbPrDtCategorie, vlNone, true},            {CbPrDtCode, vlNone, true},
        {CbPrDtEenheid, vlWJ756_Eh_TwsDc, false},   {CbPrDtFrequentie, vlJWMO757_Freq, true},
        {CbPrDtVerwijzerType, vlCOD327_VwTp, true}};
    for (const auto& [pCb, vl, bLong] : Fills) FillComboWithVecozoList(pCb, vl, bLong, "", AUTOCLEAR, "");
    CbPrDtEditEuroAsPct->hide();
  } catch (...) {
    m_bSkipUpdatePrDtContractForActiveContracts = false;
    m_pScreens->LoadPdContractsGridFromDB(*this);
    throw;
  }
  m_bSkipUpdatePrDtContractForActiveContracts = false;
  m_pScreens->LoadPdContractsGridFromDB(*this);

  FillComboWithVecozoList(CbVwRedenVerzoek, vlWJ758_RedenVzk, true, "", AUTOCLEAR, "");
  FillComboWithVecozoList(CbVwEenheid, vlWJ756_Eh_TwsDc, false, "", AUTOCLEAR, "");
  FillComboWithVecozoList(CbVwFrequentie, vlJWMO757_Freq, true, "", AUTOCLEAR, "");
  FillComboWithVecozoList(CbGmVecozoGemeentes, vlGemeenten, false, "", AUTOCLEAR, "");
  LbPrDtCodeUnknown->clear();
  LbPrDtVerwijzernaamHint->clear();

  // TabProducten has been current since it was added, and choosing the current page again sends no
  // change signal. TCChange is then called by hand, or the list would stay empty.
  if (TC->currentWidget() == TabProducten) TCChange(TC);
  else SetActiveTab(TabProducten);

  // A row that the load has already selected is kept, and an empty list keeps no selection.
  if (GrdPrMain->Selected() < 0 && GrdPrMain->RowCount() > 0) GrdPrMain->SetSelectedSilent(0);
  // This may run after FormCreate has returned, outside its error handling, so it catches what the
  // fill throws and leaves the window usable with an unfilled filter.
  m_pScreens->WhenTrajectoryListComplete(*this, [this] {
    // The window closing ended the list: the database is going.
    if (m_nOnDestroyCalled) return;
    try {
      FillClientFilter();
    } catch (const std::exception& E) {
      // Tried again, with its notice, when the user opens the filter.
      Log(std::string("Client filter not filled: ") + E.what());
    }
  });

  const int32_t nUsers = m_Data.DbGetIntDef("SELECT COUNT(*) FROM USERS", 0);
  // With no users left a stored name would belong to nobody.
  if (nUsers == 0) m_Data.SetAndStoreUsername("");
  // Either reason is enough for a login: at least one user, or a password in the settings. With 0
  // users and a filled FLOGIN_PWD the question still comes.
  if (nUsers > 0 || !m_Data.DbGetStrDef("SELECT FLOGIN_PWD FROM SETTINGS", "").empty()) {
    if (m_pScreens->AskLogin(*this, LOGIN_PROMPT_START, true)) {
      m_bInitialized = true;
    } else {
      Log("Enter password cancelled by user");
      // The quit is only queued, so the window may still be shown before it takes effect. FormShow
      // then finds m_bInitialized false and stops too.
      m_Terminate();
    }
  } else {
    // The query stops counting at 10, so the reminder shows for 0 to 9 messages and stays away
    // from the tenth on, even when the user never turned it off.
    if (!ChkStNoPasswordWarn->isChecked() && m_Data.DbGetIntDef(MSG_HDR_UP_TO_10_SQL, 0) < 10) {
      const std::string sKey = m_Data.KeyWhereaboutsText();
      m_Dialogs.ShowMessage(dkInformation,
                            "Welkom bij Tovenlark.\r\rTips: Voor extra veiligheid kunt u bij de instellingen een "
                            "inlog-wachtwoord aanmaken of deze herinnering uitschakelen." +
                                (sKey.empty() ? std::string() : "\r\r" + sKey));
    }
    m_bInitialized = true;
    // With no users and no password there is no login that could give the right to write, so it is
    // given here.
    m_Data.SetAllowWrite(true);
  }
}

QString TFrmMain::Caption() { return ToQ(Format("Tovenlark v%s%s", GetAppVersionStr(), std::string())); }

// Runs once, from the first showEvent. The window is placed first, so that the notices and the
// connection check further down appear over a window that is where it belongs.
void TFrmMain::FormShow() {
  // Still false after a failed database or a cancelled login; nothing below may run then, as it
  // reads and uses the data.
  if (!m_bInitialized) {
    m_Terminate();
    return;
  }
  // The name the window manager writes after a title is the caption itself: it ends the
  // main window's title already, so it is not written twice there.
  QGuiApplication::setApplicationDisplayName(Caption());
  setWindowTitle(Caption());
  m_Data.AutoUpdateExeIfNeeded();
  CbDcFilter->setEnabled(true);

  // The first start fills the work area, maximised on a laptop-sized screen; later starts
  // come back where the window was left.
  const TZqRect Work = m_WorkArea();
  // Starts as the whole work area. The saved place overwrites it when there is one, and tags on
  // the command line can change it after that.
  TZqRect Win = Work;
  bool bMaximize = false;
  // A first guess for a run without a saved place: a work area 1366 wide gives true, one of 1920
  // false. ReadWindowGeometry replaces it by the saved state.
  bool bWasMaximized = Work.nWidth <= FIRST_START_MAXIMIZE_UP_TO_W;
  ReadWindowGeometry(Win, bWasMaximized);
  ApplyGeometryTags(m_sCommandLine, Win, bMaximize);
  // A '<' marks a command line with geometry tags, and these then decide about maximising too.
  // Without one the saved state or the first guess counts.
  if (m_sCommandLine.find('<') == std::string::npos) bMaximize = bWasMaximized;
  // The saved place may be on a screen that is no longer connected or has become smaller; without
  // this the window could open out of sight.
  const TZqRect Clamped = ClampToWorkArea(Win, Work);
  setGeometry(Clamped.nLeft, Clamped.nTop, Clamped.nWidth, Clamped.nHeight);
  // Set after the geometry, so that the clamped rectangle is what the window returns to when the
  // user restores it.
  if (bMaximize) setWindowState(windowState() | Qt::WindowMaximized);
  ReadMenuExpanded();

  const TZqCertDetails Cert = m_Data.GetCertificateDetailsFromDB();
  LogFmt(llInfo, "Vecozo Certificate details %s",
         std::string(Cert.bDefined ? "ARE defined (may still be invalid)" : "are NOT defined"));
  EdStCertIssuer->setText(ToQ(Cert.sIssuer));
  EdStCertName->setText(ToQ(Cert.sName));
  EdStCertSerialNum->setText(ToQ(Cert.sSerialNum));
  ChkStSoapIsTest->setChecked(Cert.bIsTest);
  // The box shows only when it is on, so the normal connection offers no test option.
  ChkStSoapIsTest->setVisible(Cert.bIsTest);
  // All three must hold: a certificate in the database, the switch in the settings, and Ctrl with
  // Alt not held down. Holding both keys at the start skips the check and its possible wait.
  const bool bCheckSoap = Cert.bDefined && ChkStUseSoap->isChecked() && !m_CtrlAndAltDown();

  m_Data.InitID();
  IZqShellSync& Sync = m_Data.Sync();
  Sync.InitBackground(m_Data.IsSharedThroughSyncEndpoint(), m_Data.DbGetIntDef("SELECT FSTAMP FROM SETTINGS", 0));
  if (Sync.Enabled()) {
    Sync.InitGUI(*m_SyncTimer);
    const std::string sLocal = m_Data.LocalSettingsFile();
    const int32_t nDelay = IniReadIntOrInit(sLocal, "Local", "SyncDelay_s", 60, INT32_MIN);
    Sync.SetSyncDelay_s(nDelay);
    // The file may hold any number of seconds, so it is sorted under one of the four entries: 0 or
    // less is off, 1 to 40 marks 30 seconds, 41 to 120 marks 60 seconds, more marks 5 minutes. A
    // stored 45 marks the 60 second entry, while the synchronisation has been given the 45 itself.
    QAction* pChecked = nDelay <= 0    ? MnSyncAutoSyncOff
                        : nDelay <= 40  ? MnSyncAutoSync_30s
                        : nDelay <= 120 ? MnSyncAutoSync_60s
                                        : MnSyncAutoSync_300s;
    for (QAction* a : {MnSyncAutoSyncOff, MnSyncAutoSync_30s, MnSyncAutoSync_60s, MnSyncAutoSync_300s})
      a->setChecked(a == pChecked);
    int32_t nPref = IniReadIntOrInit(sLocal, "Local", "WritePref", 2, INT32_MIN);
    // Without the right to write the preference is 0 for this run; this does not write the 0 to
    // the file, so the user's choice is there again once the right is back.
    if (!m_Data.AllowWrite()) nPref = 0;
    Sync.SetWritePref(nPref);
    Sync.AddCheckoutTask();
    if (m_pSyncControlsFrm != nullptr) {
      m_pSyncControlsFrm->ShowForSync(nDelay);
    } else {
      BtSyncStatus->show();
      BtSyncAllowWrite->show();
    }
  }

  bool bAlive = false;
  if (bCheckSoap) {
    // The text goes up before the call, so the user can read what the window is waiting for while
    // the service is asked.
    ShowFeedback("Controleren gemeente portaal...", "", 90, 110);
    Log("Before SoapIsAlive");
    bAlive = m_Data.SoapIsAlive();
    Log("After SoapIsAlive");
    ShowFeedback("Controleren gemeente portaal...", "", 100, 110);
  } else {
    ShowFeedback("", "", 100, 1);
  }
  // There are three outcomes: connected, tried without success, and not tried. Only the second
  // brings a warning box, as a skipped check says nothing about the connection.
  if (bCheckSoap && bAlive) {
    SetAndLogStatusText("Verbonden met VECOZO", llInfo);
  } else if (bCheckSoap) {
    SetAndLogStatusText("Geen verbinding met VECOZO", llWarning);
    m_Dialogs.ShowMessage(dkWarning,
                          "Er is geen verbinding met VECOZO.\r\rMogelijke oorzaken:\r - WAARSCHIJNLIJK GEEN geldig "
                          "certificaat geinstalleerd\r - VECOZO service werkt momenteel niet vanwege onderhoud\r - "
                          "VECOZO wordt geblokkeerd door uw firewall");
  } else {
    SetAndLogStatusText("Verbinding met VECOZO niet gecontroleerd", llInfo);
  }
  if (!m_sStartNotice.empty()) {
    // The member is emptied before the box opens, because a modal box handles events while it
    // waits.
    const std::string s = std::move(m_sStartNotice);
    m_sStartNotice.clear();
    m_Dialogs.ShowMessage(dkInformation, s);
  }
  // Once the window is painted: the backup's check runs on a thread of its own, so the window
  // keeps painting and taking input; its result (kept as backup 01, or set aside with a
  // warning) is applied here on the main thread. A close before it is done waits for it.
  QTimer::singleShot(0, this, [this] {
    ZqGuarded([this] {
      QPointer<TFrmMain> Self(this);
      m_Data.BeginStartBackupCheck([Self] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [Self] {
              // Both tests run on the main thread, just before the work. Self turns null when the
              // window has been destroyed, and the flag covers the time between the close and the
              // destruction, when the data module is already gone.
              if (Self && !Self->m_nOnDestroyCalled) ZqGuarded([&Self] { Self->m_Data.CheckStartBackup(); });
            },
            Qt::QueuedConnection);
      });
    });
  });
}

// The checks of leaving the current screen, so that closing the window loses no unsaved input.
void TFrmMain::FormCloseQuery(bool& CanClose) {
  Log("FrmCloseQry");
  // The window's own close is never refused: a screen that would not let go (a record the
  // lists no longer know) would otherwise leave only killing the program. "Afsluiten" in the
  // side menu keeps the checks of leaving a screen.
  (void)CanClose;
  // Must come before FormDestroy, since the name of the settings file comes from the data module.
  // A start that did not succeed leaves the saved place alone.
  if (m_bInitialized && !m_nOnDestroyCalled) ZqGuarded([this] { SaveWindowGeometry(); });
  // The timer stops first so that no further tick comes in, and the synchronisation is then waited
  // for, because FormDestroy takes away the data it works on.
  TmrDBSyncGUI->stop();
  m_Data.Sync().WaitLogOut();
  Log("After DBSync.WaitLogOut");
  FormDestroy();
}

// The window's place of the previous run, from the local settings file; none before the first close.
void TFrmMain::ReadWindowGeometry(TZqRect& Win, bool& bMaximize) {
  const std::string sLocal = m_Data.LocalSettingsFile();
  if (sLocal.empty()) return;
  const int32_t nWidth = IniReadInt(sLocal, "Window", "Width", 0);
  const int32_t nHeight = IniReadInt(sLocal, "Window", "Height", 0);
  // A missing width or height reads as 0 and means that no place was saved. Win and bMaximize then
  // keep the values the caller put in.
  if (nWidth <= 0 || nHeight <= 0) return;
  // Left and Top may be negative, as on a screen to the left of the main one, so they are taken as
  // they are; the caller clamps the result.
  Win = {IniReadInt(sLocal, "Window", "Left", Win.nLeft), IniReadInt(sLocal, "Window", "Top", Win.nTop), nWidth,
         nHeight};
  bMaximize = IniReadInt(sLocal, "Window", "Maximize", 0) != 0;
}

void TFrmMain::ReadMenuExpanded() {
  const std::string sLocal = m_Data.LocalSettingsFile();
  // Without an entry in the file the menu starts collapsed, the state FormCreate has given it.
  if (!sLocal.empty()) SetMenuExpanded(IniReadInt(sLocal, "Window", "MenuExpanded", 0) != 0);
}

void TFrmMain::SaveWindowGeometry() {
  const std::string sLocal = m_Data.LocalSettingsFile();
  // Before the first show the geometry is just the 1024 by 700 of BuildUi, which must not
  // overwrite a saved place.
  if (sLocal.empty() || !m_bShown) return;
  // A maximized window keeps the place it returns to.
  const QRect r = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
  if (r.width() <= 0 || r.height() <= 0) return;
  IniWriteInt(sLocal, "Window", "Left", r.left());
  IniWriteInt(sLocal, "Window", "Top", r.top());
  IniWriteInt(sLocal, "Window", "Width", r.width());
  IniWriteInt(sLocal, "Window", "Height", r.height());
  IniWriteInt(sLocal, "Window", "Maximize", isMaximized() ? 1 : 0);
  IniWriteInt(sLocal, "Window", "MenuExpanded", m_bMenuExpanded ? 1 : 0);
}

// Reached from FormCloseQuery and again from the destructor. The flag is set before the work, so
// the data module is taken down once, and callbacks that still arrive see it and do nothing.
void TFrmMain::FormDestroy() {
  if (m_nOnDestroyCalled) return;
  m_nOnDestroyCalled = true;
  m_slDeletedCodes.reset();
  Log("FrmMain.Destroy");
  m_Data.DataModuleDestroy();
}

void TFrmMain::ActCloseExecute() { close(); }

void TFrmMain::showEvent(QShowEvent* pEvent) {
  QMainWindow::showEvent(pEvent);
  // Qt sends a show event again when a hidden window returns, and the start belongs to the first
  // one. The flag is set before FormShow, because its message boxes handle events in which another
  // show could arrive.
  if (m_bShown) return;
  m_bShown = true;
  ZqGuarded([this] { FormShow(); });
}

void TFrmMain::closeEvent(QCloseEvent* pEvent) {
  bool CanClose = true;
  ZqGuarded([&] { FormCloseQuery(CanClose); });
  if (CanClose) pEvent->accept();
  else pEvent->ignore();
}

void TFrmMain::resizeEvent(QResizeEvent* pEvent) {
  QMainWindow::resizeEvent(pEvent);
  ZqGuarded([this] { MenuResize(); });
}

// ---------------------------------------------------------------------------
// Notices, status line and the action gate

void TFrmMain::AppExceptionHandler(const std::exception& E) {
  // A full or refusing disk reads the same wherever the write was.
  if (const auto sText = ZqWriteFailureTextOf(E, m_Data.DbFile())) {
    m_Dialogs.ShowMessage(dkError, *sText);
    return;
  }
  // Reached for errors other than a failed write, which have had their own text above.
  ZqShowException(m_Dialogs, E);
}

void TFrmMain::SetStatusText(const std::string& s) { LbStatus->setText(ToQ(s)); }
// User input is left out, so a job that calls this between its steps is not started a second time
// by a click.
void TFrmMain::ProcessEvents() { ZqProcessEventsNoInput(); }
void TFrmMain::SleepMs(int nMs) { m_Sleep(nMs); }

void TFrmMain::ShowFeedback(const std::string& sProgressMsg, const std::string& sEndMsg, int nUpto,
                            int nShowTime_ms) {
  // What follows is feedback and no longer a step, so a busy scope that ends after it may leave
  // the text standing.
  m_bStepStanding = false;
  ::ShowFeedback(*this, sProgressMsg, sEndMsg, nUpto, nShowTime_ms);
}

// The same text serves during and after the step, so it stays readable until the next message.
void TFrmMain::ShowFeedbackStep(const std::string& sProgressStepMsg, int nUpto) {
  ShowFeedback(sProgressStepMsg, sProgressStepMsg, nUpto);
}

void TFrmMain::SetAndLogStatusText(const std::string& sStatusText, TLogLevel LogLevel) {
  LbStatus->setText(ToQ(sStatusText));
  Log(LogLevel, sStatusText);
}

void TFrmMain::ZqShowMsgAsync(const std::string& sMsg) {
  (void)sMsg;  // this platform offers no asynchronous dialog service
}

// True means refused: the caller has to stop, as MenuButtonClick does before it fetches messages.
bool TFrmMain::ShowWarningWhenNotAllowed(const std::string& sBlockedFunctionalitySubstring, TRights NeededRights) {
  return ::ShowWarningWhenNotAllowed(sBlockedFunctionalitySubstring, NeededRights, m_Data.AllowWrite(), &m_Data.Sync(),
                                     m_Dialogs);
}

bool TFrmMain::IsActionAllowed(const std::string& sBlockedFunctionalitySubstring, TRights NeededRights,
                               std::string& sMsg) {
  return ::IsActionAllowed(sBlockedFunctionalitySubstring, NeededRights, m_Data.AllowWrite(), sMsg);
}

bool TFrmMain::AskOkCancel(TZqDlgKind Kind, const std::string& sText, bool bOkIsDefault) {
  return ZqAskOkCancel(this, Kind, sText, bOkIsDefault);
}

TTriStateChange TFrmMain::SetUrenChk(int32_t nDate, int32_t nThisProdID, int32_t nStad, int32_t nClientBSN,
                                     int32_t nFin, int32_t nEenheid, double rNewVal, bool bIsPgb, double& rOldVal,
                                     std::string& sError) {
  // DM may be null in this window, as the constructor allows, but the call below needs it by
  // reference.
  ZqAssert(DM != nullptr, "SetUrenChk without data module");
  return ::SetUrenChk(*DM, *this, nDate, nThisProdID, nStad, nClientBSN, nFin, nEenheid, rNewVal, bIsPgb, rOldVal,
                      sError);
}

// ---------------------------------------------------------------------------
// Navigation

void TFrmMain::LbStatusDblClick() {
  // The hook may be unset, and calling an empty function object would throw; the double click then
  // does nothing.
  if (m_OpenDataFolder) m_OpenDataFolder();
}

// Called from two sides, the finished trajectory list and the user's first touch of the combo.
// Whichever comes first fills it, and the other finds nothing pending.
void TFrmMain::FillClientFilter() {
  if (!m_bClientFilterPending) return;
  const TZqBusyCursor Busy;
  // Nothing else can be chosen yet: the first item stays the chosen one.
  FillComboFromRows(CbPrClientFilter, m_Data.DbGetTextTagList(CLIENT_SQL), CLIENT_FILTER_ALL, 0, "");
  ComboSetIndexSilent(CbPrClientFilter, 0);
  // Cleared only after the fill. If reading the clients throws, the combo stays pending and
  // watched, so the next touch tries again.
  m_bClientFilterPending = false;
  CbPrClientFilter->removeEventFilter(this);
}

bool TFrmMain::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (pWatched == CbPrClientFilter && m_bClientFilterPending) {
    // The fill happens before the combo sees the event, and the event then goes on to it, so the
    // very click that opens the list shows every client.
    switch (pEvent->type()) {
      case QEvent::FocusIn:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::Wheel:
        ZqGuarded([this] { FillClientFilter(); });
        break;
      default:
        break;
    }
  }
  if (pWatched == LbStatus && pEvent->type() == QEvent::MouseButtonDblClick) {
    ZqGuarded([this] { LbStatusDblClick(); });
    return true;
  }
  if (pEvent->type() == QEvent::MouseButtonRelease || pEvent->type() == QEvent::MouseButtonDblClick) {
    // A menu label is known by its parent, which is a tool button; the status label has another
    // parent and does not match.
    if (auto* pLabel = qobject_cast<QLabel*>(pWatched); pLabel && qobject_cast<QToolButton*>(pLabel->parent())) {
      ZqGuarded([&] { MenuButtonClick(pLabel); });
      return true;
    }
  }
  return QMainWindow::eventFilter(pWatched, pEvent);
}

void TFrmMain::SetMenuExpanded(bool b) {
  m_bMenuExpanded = b;
  ShowMenuLabels(b);
}

// Shows or hides the texts and gives all entries one width, so that the buttons line up; the
// widest label decides.
void TFrmMain::ShowMenuLabels(bool bShow) {
  const std::vector<std::pair<QToolButton*, QLabel*>> Entries = MenuEntries();
  int nWidth = MENU_COLLAPSED_W;
  // The width is the left margin, icon, spacing, label and right margin. A label of 110 gives 10 +
  // 24 + 10 + 110 + 8 = 162, and when no label is wider each button becomes 162. Collapsed it
  // stays at 44.
  if (bShow)
    for (const auto& [pBt, pLb] : Entries)
      nWidth = std::max(nWidth, pBt->layout()->contentsMargins().left() + MENU_ICON + pBt->layout()->spacing() +
                                    pLb->sizeHint().width() + pBt->layout()->contentsMargins().right());
  for (const auto& [pBt, pLb] : Entries) {
    pLb->setVisible(bShow);
    pBt->setFixedWidth(nWidth);
    // Collapsed, only the tool tip names the entry.
    pBt->setToolTip(bShow ? QString() : pLb->text());
  }
  SbMenu->setToolTip(bShow ? QStringLiteral("Menu inklappen") : QStringLiteral("Menu uitklappen"));
}

// A new menu entry has to be added here as well, or its label and width do not follow when the
// menu is expanded or collapsed.
std::vector<std::pair<QToolButton*, QLabel*>> TFrmMain::MenuEntries() const {
  return {{SbProjects, LbMnProjects}, {SbHours, LbMnHours},     {SbDeclare, LbMnDeclare},
          {SbTowns, LbMnTowns},       {SbClients, LbMnClients}, {SbReceiveMsgs, LbMnReceiveMsgs},
          {SbReport, LbMnReport},     {SbSettings, LbMnSettings}, {SbShutdown, LbMnShutdown}};
}

void TFrmMain::MenuResize() {
  // The layout stacks the bottom buttons from the bottom up with their spacing.
}

// Null for a page without a button of its own, such as TabProductDetails or TabMessages. Callers
// then leave the marked button as it is, so the menu still shows where the user came from.
QToolButton* TFrmMain::MenuButtonOfTab(QWidget* pTab) const {
  if (pTab == TabProducten) return SbProjects;
  if (pTab == TabUren) return SbHours;
  if (pTab == TabDeclare) return SbDeclare;
  if (pTab == TabClients) return SbClients;
  if (pTab == TabTowns) return SbTowns;
  if (pTab == TabReport) return SbReport;
  if (pTab == TabSettings) return SbSettings;
  return nullptr;
}

void TFrmMain::SetActiveTab(QWidget* pTab) { TC->setCurrentWidget(pTab); }

// Works in a fixed order: find the button, choose the target page, save the page being left, and
// only then switch. A null t after the saving means that the user has to stay.
void TFrmMain::MenuButtonClick(QObject* pSender) {
  auto* b = qobject_cast<QToolButton*>(pSender);
  const bool bFromLabel = b == nullptr;
  // The sender is the button itself or the text label inside it, whose parent is the button.
  if (bFromLabel && pSender != nullptr) b = qobject_cast<QToolButton*>(pSender->parent());
  // A disabled menu (a sub-screen is open) takes no click, not even on a label: the sub-screen
  // is left only through its own way back.
  if (b == nullptr || !b->isEnabled()) return;
  // The click checked its button; until the screen changes (a refusal may be shown first) the
  // menu marks the screen that is shown.
  if (QToolButton* pShown = MenuButtonOfTab(TC->currentWidget())) pShown->setChecked(true);
  QWidget* t = nullptr;
  if (b == SbProjects) t = TabProducten;
  else if (b == SbHours) t = TabUren;
  else if (b == SbDeclare) t = TabDeclare;
  else if (b == SbClients) t = TabClients;
  else if (b == SbTowns) t = TabTowns;
  else if (b == SbReport) {
    // The page is still hidden here; Qt gives the focus once the field is shown.
    EdRpStartDate->setFocus();
    t = TabReport;
  } else if (b == SbSettings) {
    m_pScreens->LoadSettings(*this, true);
    t = TabSettings;
  } else if (b == SbShutdown) {
    // This page is not opened. The target only has to be something other than null, so that a
    // refused save below can clear it and keep the window from closing.
    t = TabSettings;
  } else if (b == SbReceiveMsgs) {
    if (ShowWarningWhenNotAllowed("het ophalen van nieuwe berichten", RIGHTS_WRITE)) return;
    // SaveSettings returns true when it does not accept the settings, and the fetch is then not
    // started.
    if (TC->currentWidget() == TabSettings && m_pScreens->SaveSettings(*this, false)) return;
    bool bImported = false;
    {
      // Clicks and keys held while the messages are fetched and read would act on screens
      // the user has not seen yet: they are dropped.
      TQtScreenBusy Busy(*this, TC->currentWidget() != nullptr ? *TC->currentWidget() : *TC);
      // saAsLeft keeps the outcome of the fetch on the status line. The block around it ends the
      // scope, so the screen takes input again before the lists below are refreshed.
      const TZqBusyScope Fetching(Busy, TZqStatusAfter::saAsLeft);
      bImported = m_pScreens->ImportAllFiles(*this);
    }
    // The import may have filled a list that was empty and so had nothing selected; its first row
    // is then chosen.
    if (bImported && TC->currentWidget() == TabProducten && GrdPrMain->RowCount() > 0 && GrdPrMain->Selected() < 0)
      GrdPrMain->SetSelectedSilent(0);
    if (TC->currentWidget() == TabDeclare) m_pScreens->LoadDcGrid(*this);
    return;
  }

  QWidget* pCur = TC->currentWidget();
  // The two detail saves below return 0 when the page may be left, unlike SaveSettings, where true
  // is the refusal.
  if (pCur == TabClients) {
    if (m_pScreens->SaveClientDetails(*this, false) != 0) t = nullptr;
  } else if (pCur == TabTowns) {
    // On success the current row is kept in the Tag property, from which TCChange selects the same
    // debtor when the page is opened again.
    if (m_pScreens->SaveGemeenteDetails(*this, false) != 0) t = nullptr;
    else ListGemeenten->setProperty("Tag", ListGemeenten->currentRow());
  } else if (pCur == TabSettings && t != TabSettings && m_pScreens->SaveSettings(*this, false)) {
    // Checked before the switch: the error shows over the settings it is about, not over
    // the screen the user asked for.
    t = nullptr;
  }

  if (b == SbShutdown && t != nullptr) {
    close();
  } else if (t != nullptr) {
    SetActiveTab(t);
    // The switch has already run TCChange, which may have gone back to the settings, so the button
    // is marked only if the page asked for is really there.
    if (TC->currentWidget() == t) b->setChecked(true);
  } else if (QToolButton* pBt = MenuButtonOfTab(TC->currentWidget())) {
    pBt->setChecked(true);
  }
  // The labels stay as the user set them with the menu button.
}

// Loads what the newly shown page needs, after checking that the settings may be left. It can call
// itself through SetActiveTab when it goes back to them.
void TFrmMain::TCChange(QObject* pSender) {
  if (pSender == nullptr) {
    if (!m_Data.Sync().IsReadOnly()) Log(llWarning, "TCChange(nil) ONLY allowed while ReadOnly");
    Log("NewDB GUI AutoRefresh. Invalidating controls in ALL tabs");
    m_pScreens->LoadSettings(*this, false);
    // Having no selection is the sign for the branches of these two grids below to read them in
    // full, so each is loaded when its page is next opened and not now.
    for (TZqStringGrid* g : {GrdPrMain, GrdUrMain})
      if (g->Selected() >= 0) g->SetSelectedSilent(-1);
    return;
  }
  QWidget* pActive = TC->currentWidget();
  // Screens may have grown since: the Tab chain goes from the side menu through each screen
  // in the order its layout shows it.
  ZqTabOrderByLayout(this);
  // While the window starts, a code the user had no chance to fill in yet keeps the settings
  // without an error notice.
  if (m_ActiveTab == TabSettings && pActive != TabSettings &&
      (m_bInFormCreate ? m_Data.AanbiederID() <= 0 : m_pScreens->SaveSettings(*this, false))) {
    // This runs TCChange again from within. The page shown then equals m_ActiveTab, so the check
    // above does not apply a second time.
    SetActiveTab(m_ActiveTab);
    SbSettings->setChecked(true);
    return;
  }
  // From here the change is accepted, and the next call sees this page as the one being left.
  m_ActiveTab = pActive;
  // The menu marks the screen shown, however it was reached (the start, a label, a back button).
  if (QToolButton* pBt = MenuButtonOfTab(pActive)) pBt->setChecked(true);
  LbStatus->clear();
  if (pActive == TabSettings) {
    LbStError->clear();
    EdStAanbieder->setFocus();
  } else if (pActive == TabClients) {
    m_pScreens->LoadClientList(*this);
  } else if (pActive == TabTowns) {
    // Filling the combo again loses its choice, so the chosen code is kept and selected once more
    // after the fill.
    const std::string sCode = ComboSelectedTagString(CbGmVecozoGemeentes);
    FillListBoxFromRows(ListGemeenten, m_Data.DbGetTextTagList(DEBTOR_SQL), AUTOCLEAR, 0, "");
    FillComboWithVecozoList(CbGmVecozoGemeentes, vlGemeenten, false, "", AUTOCLEAR, "");
    ComboSelectByTagString(CbGmVecozoGemeentes, sCode);
    {
      // The fill selects a single entry silently; the selection below must reach the debtor screen.
      const QSignalBlocker Block(ListGemeenten);
      ListGemeenten->setCurrentRow(-1);
    }
    if (ListGemeenten->count() > 0) {
      // The list may have become shorter since the row was stored. With 5 debtors a stored 4 is
      // kept and a stored 5 falls back to row 0; a property that was never set reads as 0.
      const int nTag = ListGemeenten->property("Tag").toInt();
      ListGemeenten->setCurrentRow(nTag >= 0 && nTag < ListGemeenten->count() ? nTag : 0);
    }
    ListGemeenten->setFocus();
  } else if (pActive == TabUren) {
    // With a row selected only the headers are refreshed, which keeps the user's place in the
    // week; without one the grid is read from the database.
    if (GrdUrMain->Selected() < 0) m_pScreens->LoadUrenGridFromDB(*this);
    else m_pScreens->UpdateUrGridHeaders(*this, true);
  } else if (pActive == TabDeclare) {
    m_pScreens->LoadDcGrid(*this);
  } else if (pActive == TabProducten) {
    // The three target controls show only when the settings hold a key in EdStInfCareKey.
    const bool bTarget = !EdStInfCareKey->text().isEmpty();
    LbPrTargetResults->setVisible(bTarget);
    EdPrTargetResults->setVisible(bTarget);
    BtPrTargetResults->setVisible(bTarget);
    // A selected row may have been changed on its detail page, so that row alone is brought up to
    // date; without a selection the whole list is read.
    if (GrdPrMain->Selected() < 0) m_pScreens->LoadProductenGridFromDB(*this);
    else m_pScreens->UpdateProductenGridRow(*this, GrdPrMain->Selected());
  } else if (pActive == TabProductDetails) {
    m_pScreens->FillProductDetails(*this);
  } else if (pActive == TabVerzoekWijziging) {
    GrdVwProds->setFocus();
    if (GrdVwProds->RowCount() > 0) GrdVwProds->SetSelectedSilent(0);
  } else if (pActive == TabMessages) {
    m_pScreens->LoadMsgGridFromDB(*this);
    GrdMsMain->setFocus();
  }
}

// Trajectories: after other parts changed trajectories.
void TFrmMain::DoGrdPrMainFullReload() {
  // On another page the reading is put off: clearing the selection makes TCChange load the list
  // when the user comes back to it.
  if (TC->currentWidget() == TabProducten) m_pScreens->LoadProductenGridFromDB(*this);
  else GrdPrMain->SetSelectedSilent(-1);
}

// The blur flag does more than record the look: FormKeyUp reads it to know that Escape means going
// back. The menu owns its effect, and setting null deletes it.
void TFrmMain::SetSubScreenMenu(bool bSubScreen) {
  Menu->setEnabled(!bSubScreen);
  m_bBlurEffectMenu = bSubScreen;
  Menu->setGraphicsEffect(bSubScreen ? new QGraphicsBlurEffect(Menu) : nullptr);
}

// Takes 27, 8 and 46, the codes keyReleaseEvent gives for Escape, Backspace and Delete, and sets
// Key to 0 when it has used one up in a sub-screen or the week grid. Outside a sub-screen Escape
// alone does nothing; Shift+Escape closes the window.
void TFrmMain::FormKeyUp(int& Key, bool bShift) {
  if (Key == 27) {
    if (m_bBlurEffectMenu) {
      Key = 0;
      QWidget* pCur = TC->currentWidget();
      if (pCur == TabMessages) m_pScreens->BtMsBackClick(*this);
      else if (pCur == TabDeclareDetails) m_pScreens->BtDdBackClick(*this);
      else if (pCur == TabProductDetails) m_pScreens->BtPrDtCloseClick(*this);
    } else if (bShift) {
      close();
    }
  } else if ((Key == 8 || Key == 46) && GrdUrMain->hasFocus()) {
    // An open cell editor has the focus in place of the grid, so Backspace there edits the text
    // and does not get this far.
    const int nCol = GrdUrMain->currentIndex().column();
    const int nRow = GrdUrMain->currentIndex().row();
    // Columns 3 to 9 are the seven day cells and the only ones emptied this way; a row of -1 means
    // that there is no current cell.
    if (nCol >= 3 && nCol <= 9 && nRow >= 0) {
      Key = 0;
      // Emptying the cell is followed by the same step as after typing, so the change is handled
      // as an edit and not just shown.
      GrdUrMain->SetCell(nCol, nRow, "");
      m_pScreens->GrdUrMainEditingDone(*this, nCol, nRow);
    }
  }
}

// Moves the current cell one column to the right, or to the left with bShift, within the same row.
// Codes other than 48 are left untouched for the caller.
void TFrmMain::FormKeyDown(int& Key, bool bShift) {
  if (Key != 48) return;
  Key = 0;
  // The day typed so far is stored before the next one is chosen.
  if (GrdUrMain->EditorOpen()) GrdUrMain->CommitEditor();
  // Read after the commit, as handling the stored value may have changed the current cell.
  const QModelIndex Cur = GrdUrMain->currentIndex();
  // Shift in column 0 gives -1, and a step from the last column gives the column count; both fail
  // the range test below and the current cell stays where it is.
  const int nCol = Cur.column() + (bShift ? -1 : 1);
  if (Cur.isValid() && nCol >= 0 && nCol < GrdUrMain->Data().ColumnCount())
    GrdUrMain->setCurrentIndex(GrdUrMain->model()->index(Cur.row(), nCol));
}

void TFrmMain::keyReleaseEvent(QKeyEvent* pEvent) {
  // Compared before the reset below, because a press counts for one release.
  const bool bPressedHere = pEvent->key() == m_nKeyDown;
  m_nKeyDown = 0;
  // Keys other than the three below stay at 0 and go to the base class only.
  int nKey = 0;
  switch (pEvent->key()) {
    case Qt::Key_Escape: nKey = 27; break;
    case Qt::Key_Backspace: nKey = 8; break;
    case Qt::Key_Delete: nKey = 46; break;
    default: break;
  }
  const bool bShift = pEvent->modifiers().testFlag(Qt::ShiftModifier) || pEvent->key() == Qt::Key_Backtab;
  if (nKey != 0 && bPressedHere) ZqGuarded([&] { FormKeyUp(nKey, bShift); });
  QMainWindow::keyReleaseEvent(pEvent);
}

// ---------------------------------------------------------------------------
// Grid and input helpers

void TFrmMain::GrdHeaderClickAutoSort(TZqStringGrid* pGrd, int nCol) {
  if (pGrd != nullptr) pGrd->SortByCol(nCol);
}

void TFrmMain::GrdAutoResize(QObject* pSender) {
  // A sender that is null or no grid gives a null cast and is ignored.
  if (auto* pGrd = qobject_cast<TZqStringGrid*>(pSender)) pGrd->AutoResize();
}

bool TFrmMain::FindRowByCode(const TZqStringGrid* pGrd, int nCol, const std::string& sCode, int& nFoundIdx,
                             int nFirstRow) {
  // A null grid is passed on as null data, so it is not dereferenced here.
  return ::FindRowByCode(pGrd ? &pGrd->Data() : nullptr, nCol, sCode, nFoundIdx, nFirstRow);
}

// Like the three helpers after it, this can be given whatever control lost the focus and acts only
// on a line edit. Dates are taken in the order day, month, year.
void TFrmMain::FormatDateAfterInput(QObject* pSender) {
  if (auto* p = qobject_cast<QLineEdit*>(pSender)) EditNormalizeDate(p, dfDMY, 30);
}

void TFrmMain::FormatZipcodeAfterInput(QObject* pSender) {
  if (auto* p = qobject_cast<QLineEdit*>(pSender)) EditNormalizePostcode(p, false);
}

void TFrmMain::FormatTimeEntry_HH_MM(QObject* pSender) {
  if (auto* p = qobject_cast<QLineEdit*>(pSender)) EditNormalizeTime(p, tfHH_MM);
}

void TFrmMain::FormatFloatOnExit(QObject* pSender) {
  // The edit's own Tag property goes along as a number, so one handler serves fields with
  // different settings; a field without the property passes 0.
  if (auto* p = qobject_cast<QLineEdit*>(pSender)) EditNormalizeFloat(p, p->property("Tag").toInt());
}
