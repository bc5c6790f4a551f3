#pragma once
// The main window: its start and end, the side menu and the tabs, the status line with
// its stepped progress, the notices and the action gate.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPointer>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "claims/Hours.h"
#include "components/ZQLogUtils.h"
#include "components/ZqRoles.h"
#include "components/ZqShellCore.h"
#include "database/DataModule.h"
#include "platform/ui/ZqImgLists.h"
#include "shell/ZqQtSyncTimer.h"
#include "shell/ZqStringGrid.h"
#include "shell/ShellSeams.h"

class IZqCommandRunner;
class TSyncControlsFrm;

// The window implements the roles of the jobs once (ZqRoles.h): its dialogs, its status line
// and the desktop opener.
class TFrmMain : public QMainWindow, private IZqProgressSink, public IProductShell, public IDmShell,
                 public IHoursHost, public IZqJobHost {
  Q_OBJECT
 public:
  // pScreens nullptr: the empty screens. FormCreate runs at the end of construction unless
  // bRunFormCreate is false (then the caller runs it, after replacing the hooks below).
  TFrmMain(IZqShellData& Data, IZqDialogs& Dialogs, TZqScreenHooks* pScreens = nullptr, bool bRunFormCreate = true,
           QWidget* pParent = nullptr);
  ~TFrmMain() override;

  // ---- Life cycle ----
  void FormCreate();
  void FormShow();
  // "Tovenlark v<version>": the window's title and the name every dialog's title ends in.
  static QString Caption();
  void FormCloseQuery(bool& CanClose);
  void FormDestroy();
  void ActCloseExecute();
  bool Initialized() const { return m_bInitialized; }

  // The program's arguments joined by " " (read by FormShow) and the screen's work area.
  std::string m_sCommandLine;
  std::function<TZqRect()> m_WorkArea;
  // Asks the application to end (a queued quit unless replaced).
  std::function<void()> m_Terminate;
  // Whether Ctrl and Alt are both held (skips the VECOZO check at start).
  std::function<bool()> m_CtrlAndAltDown;

  // ---- Notices, status line and the action gate ----
  void AppExceptionHandler(const std::exception& E);
  void ShowFeedback(const std::string& sProgressMsg, const std::string& sEndMsg, int nUpto, int nShowTime_ms);
  void ShowFeedbackStep(const std::string& sProgressStepMsg, int nUpto);
  void SetAndLogStatusText(const std::string& sStatusText, TLogLevel LogLevel);
  void ZqShowMsgAsync(const std::string& sMsg);
  // A double click on the status line opens the data folder (the status texts point there).
  void LbStatusDblClick();
  std::function<void()> m_OpenDataFolder;
  bool SoapIsTest() const { return ChkStSoapIsTest->isChecked(); }
  bool UseVAT() const { return ChkStUseVAT->isChecked(); }
  // IProductShell
  bool DefaultEditHoursInEuroAsPct() const override { return CbStEditEuroAsPct->currentIndex() != 0; }
  // IDmShell: the value shows at once; clicks wait until the job is done. The notices are the window's.
  void SetStatusProgress(int32_t nValue) override;
  IZqDialogs& Notices() override { return *this; }
  bool ShowWarningWhenNotAllowed(const std::string& sBlockedFunctionalitySubstring, TRights NeededRights);
  // IHoursHost: the write right without a dialog, and the questions of storing hours (Cancel
  // the default).
  bool IsActionAllowed(const std::string& sBlockedFunctionalitySubstring, TRights NeededRights,
                       std::string& sMsg) override;
  IZqQuestions& Questions() override { return *this; }
  bool AskOkCancel(TZqDlgKind Kind, const std::string& sText) { return AskOkCancel(Kind, sText, false); }

  // ---- The roles of the jobs ----
  bool AskOkCancel(TZqDlgKind Kind, const std::string& sText, bool bOkIsDefault) override;
  void ShowMessage(TZqDlgKind Kind, const std::string& sText) override { m_Dialogs.ShowMessage(Kind, sText); }
  void ShowStep(const std::string& sText, int nDone, int nTotal) override;
  void ShowFeedback(const std::string& sProgress, const std::string& sEnd, int nUpto) override {
    ShowFeedback(sProgress, sEnd, nUpto, 0);
  }
  void ClearStatus() override;
  void KeepPainting() override { ProcessEvents(); }
  void OpenFile(const std::string& sPath) override;
  // The opener's command runner (nullptr: the program's own).
  void SetCommandRunner(IZqCommandRunner* pRunner) { m_pRunner = pRunner; }
  // A step shows in the status line and no closing feedback or clearing came after it.
  bool StepStanding() const { return m_bStepStanding; }
  // The next step repaints at once (a busy screen begins or ends).
  void RestartSteps() { m_Repaints.Restart(); }
  // The clock that paces the steps' repaints (replaced by tests).
  void SetStepClock(TZqRepaintPacer::TClock Clock) { m_Repaints = TZqRepaintPacer(std::move(Clock)); }
  // Stores one day's hours of a trajectory under the hours rule (the imports call it).
  TTriStateChange SetUrenChk(int32_t nDate, int32_t nThisProdID, int32_t nStad, int32_t nClientBSN, int32_t nFin,
                             int32_t nEenheid, double rNewVal, bool bIsPgb, double& rOldVal, std::string& sError);
  // Reloads the week grid (its filters changed, or hours came in).
  void UrFilterChange() { m_pScreens->LoadUrenGridFromDB(*this); }
  // Sleep between progress steps (replaced by tests).
  std::function<void(int)> m_Sleep;

  // IZqProgressSink: what ShowFeedback runs the bar on; no job reaches it but through ShowFeedback.
  void SetStatusText(const std::string& s) override;
  double Progress() const override { return StatusProgress->value(); }
  void SetProgress(int n) override { StatusProgress->setValue(n); }
  void ProcessEvents() override;
  void SleepMs(int nMs) override;

  // ---- Navigation ----
  void MenuButtonClick(QObject* pSender);
  void ShowMenuLabels(bool bShow);
  // The nine entries in menu order, each with its label.
  std::vector<std::pair<QToolButton*, QLabel*>> MenuEntries() const;
  void MenuResize();
  void TCChange(QObject* pSender);
  // Lists every client in the trajectory list's client filter, once.
  void FillClientFilter();
  // Key as the key code (27 Escape, 8 Backspace, 46 Delete); 0 when handled.
  void FormKeyUp(int& Key, bool bShift);
  // On the press, so that a key typed before Tab is let go lands in the next day: Tab (48) while
  // the week grid or its cell editor has the focus commits the cell and selects the next day,
  // with Shift the previous one. Key 0 when handled.
  void FormKeyDown(int& Key, bool bShift);
  // Trajectories: the trajectory list reloads now when it shows, else in full when next shown.
  void DoGrdPrMainFullReload();
  // A sub-screen of the trajectory list (details, history, change request) shows: the side
  // menu is disabled and blurred, and Escape leaves the sub-screen.
  void SetSubScreenMenu(bool bSubScreen);
  bool MenuExpanded() const { return m_bMenuExpanded; }
  void SetMenuExpanded(bool b);
  // A detail screen is open: the menu is disabled and blurred.
  bool m_bBlurEffectMenu = false;

  // ---- Grid and input helpers ----
  void GrdHeaderClickAutoSort(TZqStringGrid* pGrd, int nCol);
  void GrdAutoResize(QObject* pSender);
  bool FindRowByCode(const TZqStringGrid* pGrd, int nCol, const std::string& sCode, int& nFoundIdx, int nFirstRow);
  void FormatDateAfterInput(QObject* pSender);
  void FormatZipcodeAfterInput(QObject* pSender);
  void FormatTimeEntry_HH_MM(QObject* pSender);
  void FormatFloatOnExit(QObject* pSender);

  IZqShellData& Data() { return m_Data; }
  IZqDialogs& Dialogs() { return m_Dialogs; }
  TZqScreenHooks& Screens() { return *m_pScreens; }

  // ---- Controls ----
  QTabWidget* TC;
  QWidget *TabProducten, *TabUren, *TabDeclare, *TabTowns, *TabClients, *TabReport, *TabSettings;
  QWidget *TabProductDetails, *TabMessages, *TabDeclareDetails, *TabVerzoekWijziging;
  QWidget* Menu;
  QToolButton* SbMenu;
  QToolButton *SbProjects, *SbHours, *SbDeclare, *SbTowns, *SbClients, *SbReceiveMsgs, *SbReport, *SbSettings,
      *SbShutdown;
  QLabel *LbMnProjects, *LbMnHours, *LbMnDeclare, *LbMnClients, *LbMnTowns, *LbMnReceiveMsgs, *LbMnReport,
      *LbMnSettings, *LbMnShutdown;
  QLabel* LbStatus;
  QProgressBar* StatusProgress;
  QPushButton *BtSyncStatus, *BtSyncAllowWrite;
  QTimer* TmrDBSyncGUI;
  std::unique_ptr<TQtSyncGuiTimer> m_SyncTimer;
  // With sync on, the real sync buttons take the place of the two above (the window does not own the controls).
  void AttachSyncControls(TSyncControlsFrm* pFrm);
  TSyncControlsFrm* m_pSyncControlsFrm = nullptr;
  QMenu* MnuDBSync;
  QAction *MnSyncAutoSyncOff, *MnSyncAutoSync_30s, *MnSyncAutoSync_60s, *MnSyncAutoSync_300s;
  // Settings
  QLineEdit *EdStAanbieder, *EdStCertIssuer, *EdStCertName, *EdStCertSerialNum, *EdStInfCareKey;
  QLabel* LbStError;
  QCheckBox *ChkStSoapIsTest, *ChkStUseVAT, *ChkStUseSoap, *ChkStNoPasswordWarn;
  QComboBox* CbStEditEuroAsPct;
  // Lists and filters
  QListWidget* ListGemeenten;
  QComboBox *CbDcFilter, *CbUrGemeenteFilter, *CbUrCategorieFilter, *CbPrClientFilter, *CbPrGemeenteFilter;
  QComboBox *CbPrEenheid, *CbPrFrequentie, *CbPrDtCategorie, *CbPrDtCode, *CbPrDtEenheid, *CbPrDtFrequentie,
      *CbPrDtVerwijzerType, *CbPrDtEditEuroAsPct, *CbVwRedenVerzoek, *CbVwEenheid, *CbVwFrequentie,
      *CbGmVecozoGemeentes;
  QLabel *LbPrDtCodeUnknown, *LbPrDtVerwijzernaamHint, *LbPrTargetResults;
  QLineEdit *EdPrTargetResults, *EdRpStartDate;
  QPushButton* BtPrTargetResults;
  QCheckBox* ChkPrDtRaamcontract;
  QWidget* Calendar;
  // Grids
  TZqStringGrid *GrdGmContracten, *GrdPrMain, *GrdVwProds, *GrdMsMain, *GrdUrMain, *GrdDcMain, *GrdDdMain,
      *GrdPdContracts, *GrdStCodes, *GrdMsDetails;
  std::vector<TZqStringGrid*> ListGrids() const;

  // ---- Fields ----
  QWidget* m_ActiveTab = nullptr;
  int32_t m_nDateOfMonday = -1;
  std::unique_ptr<std::vector<std::string>> m_slDeletedCodes;
  bool m_bSkipUpdatePrDtContractForActiveContracts = false;
  bool m_nOnDestroyCalled = false;
  // Selected index of the client list, kept while another tab shows.
  int m_nClientListTag = 0;

 protected:
  void showEvent(QShowEvent* pEvent) override;
  void closeEvent(QCloseEvent* pEvent) override;
  void keyReleaseEvent(QKeyEvent* pEvent) override;
  void resizeEvent(QResizeEvent* pEvent) override;
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

 private:
  void BuildUi();
  void ReadWindowGeometry(TZqRect& Win, bool& bMaximize);
  void SaveWindowGeometry();
  // The side menu's labels as the user left them ([Window] MenuExpanded).
  void ReadMenuExpanded();
  QToolButton* AddMenuButton(const char* sName, const char* sText, QLabel*& pLabel, TZqMenuGlyph Glyph);
  QToolButton* MenuButtonOfTab(QWidget* pTab) const;
  void SetActiveTab(QWidget* pTab);
  TZqRect CurrentWorkArea() const;

  IZqShellData& m_Data;
  IZqDialogs& m_Dialogs;
  TZqScreenHooks m_NoScreens;
  TZqScreenHooks* m_pScreens;
  bool m_bInitialized = false;
  bool m_bShown = false;
  bool m_bMenuExpanded = false;
  bool m_bInTabChange = false;
  int m_nKeyDown = 0;  // the key last pressed in this window, until its release
  bool m_bInFormCreate = false;
  // The client filter holds only its first item so far.
  bool m_bClientFilterPending = false;
  // A notice of the start, shown when the window shows.
  std::string m_sStartNotice;
  TZqRepaintPacer m_Repaints;
  bool m_bStepStanding = false;
  std::string m_sStepText;  // the text of the last step shown, and as the status line holds it
  QString m_qStepText;
  IZqCommandRunner* m_pRunner = nullptr;
};

extern TFrmMain* FrmMain;

// A screen of the window as the busy role (TZqBusyScope): while busy it takes no input; once
// done, the clicks and keys given meanwhile are dropped (they were aimed at the screen as it
// was), it takes input again and the widget that had its focus gets it back. A screen that is
// busy already (within a larger job) is left to that job.
class TQtScreenBusy final : public IZqBusy {
 public:
  TQtScreenBusy(TFrmMain& Main, QWidget& Screen) : m_Main(Main), m_Screen(Screen) {}
  void BeginBusy() override;
  void EndBusy(TZqStatusAfter After) override;
  // The focus after the job goes to pFocus (nullptr: nowhere in particular), not to the screen's own.
  void SetFocusAfter(QWidget* pFocus) {
    m_bFocusGiven = true;
    m_pFocusGiven = pFocus;
  }

 private:
  TFrmMain& m_Main;
  QWidget& m_Screen;
  bool m_bFocusGiven = false;
  bool m_bWithinBusy = false;
  QPointer<QWidget> m_pFocusGiven;
  QPointer<QWidget> m_pFocus;
  QString m_sStatus;
  int m_nBar = 0;
};

// One screen busy for the lifetime of the object; with bKeepStatus the status line and its bar
// are then as before.
class TScreenBusy {
 public:
  TScreenBusy(TFrmMain& Main, QWidget& Screen, QWidget* pFocus, bool bKeepStatus)
      : m_Busy(Main, Screen), m_Scope((m_Busy.SetFocusAfter(pFocus), m_Busy),
                                      bKeepStatus ? TZqStatusAfter::saRestore : TZqStatusAfter::saAsLeft) {}

 private:
  TQtScreenBusy m_Busy;
  TZqBusyScope m_Scope;
};
