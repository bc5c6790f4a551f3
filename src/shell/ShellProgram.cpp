#include "shell/ShellProgram.h"

#include <QGuiApplication>

#include <QApplication>
#include <exception>
#include <memory>

#include "components/ZQLogUtils.h"
#include "exchange/sync/ZqDmSyncThread.h"
#include "database/DataModule.h"
#include "platform/ui/ZqQtServices.h"
#include "shell/ListSelectFrm.h"
#include "shell/MainFrm.h"
#include "shell/SyncControlsFrm.h"
#include "exchange/sync/SyncControlsCore.h"
#include "shell/ShellDataAdapter.h"
#include "shell/ShellDmStartServices.h"
#include "shell/ShellScreens.h"
#include "shell/ShellInboxHost.h"
#include "shell/ShellWorkbookImports.h"
#include "shell/ZQFmxUtils.h"
#include "claims/ui/MextraKoppelingFrm.h"
#include "components/ZQUtils_Files.h"
#include "shell/ShellVecozoHost.h"
#include "database/ZorgClasses_Request315.h"
#include "exchange/VecozoMessageSender.h"

#include <QCheckBox>

namespace {

// The settings check box "deliver at once", read before every delivery.
class TMainWindowUseSoap : public IMsgSendSetting {
 public:
  bool ChkStUseSoap() const override { return FrmMain && FrmMain->ChkStUseSoap && FrmMain->ChkStUseSoap->isChecked(); }
};

}  // namespace

int RunShellProgram(IZqDialogs& Dialogs, const TShellProgramOptions& Options) {
  RegisterDmSyncThreadFactory();

  // The dialogs of the start (a restore's among them) have no main window above them: the
  // window manager's title names the program from here on, as the main window later does,
  // with the same name.
  QGuiApplication::setApplicationDisplayName(TFrmMain::Caption());
  auto pDm = std::make_unique<TDM>();
  DM = pDm.get();
  TQtDmShellServices StartServices(Dialogs);
  pDm->SetShellServices(&StartServices);
  // A failed start has asked to end: the window skips its set-up, shows the reason and closes.
  std::exception_ptr pStartError;
  try {
    pDm->DataModuleCreate(Options.Args, Options.sHomeDir);
  } catch (const std::exception&) {
    pStartError = std::current_exception();
  }
  StartServices.EndStartSteps();
  for (const std::string& s : Options.StartWarnings) Log(llWarning, s);

  // Every write passes the login's write right first, then the sync thread's guard.
  TWriteRightGuard WriteGuard(pDm->Login.m_bAllowWrite, pDm->m_DBSync ? pDm->m_DBSync->WriteGuard() : nullptr);
  pDm->SetWriteGuard(&WriteGuard);

  TShellDataAdapter Data(*pDm, DmSyncThreadOf(*pDm));

  // With sync on, the status bar's sync buttons drive the thread; its events come back to them, and
  // writes pass their guard (which refuses all once a received copy could not be upgraded).
  std::unique_ptr<TSyncThreadControls> pSyncThreadControls;
  std::unique_ptr<TSyncControls> pSyncControls;
  TSyncControlsFrm* pSyncControlsFrm = nullptr;
  if (TSyncThread* pThread = DmSyncThreadOf(*pDm); pThread != nullptr && !pDm->InitFailed()) {
    pSyncThreadControls = std::make_unique<TSyncThreadControls>(*pThread);
    TSyncControls::THooks Hooks;
    TDM* pD = pDm.get();
    Hooks.UserMayWrite = [pD] { return pD->Login.m_bAllowWrite.load(); };
    Hooks.UpgradeDatabase = [pD] { pD->UpdateDbToLatestVersion(); };
    Hooks.ReloadAllScreens = [] {
      if (FrmMain) FrmMain->TCChange(nullptr);
    };
    Hooks.ShowError = [&Dialogs](const std::string& s) { Dialogs.ShowMessage(dkError, s); };
    Hooks.StateChanged = [&pSyncControlsFrm] {
      if (pSyncControlsFrm) pSyncControlsFrm->UpdateFromState();
    };
    Hooks.ShowStatusLine = [](const std::string& s) {
      if (FrmMain) FrmMain->SetAndLogStatusText(s, llWarning);
    };
    Hooks.sLocalSettingsFile = pDm->LocalSettingsFile();
    pSyncControls = std::make_unique<TSyncControls>(*pSyncThreadControls, std::move(Hooks));
    WriteGuard.SetInner(pSyncControls.get());
    Data.SyncAdapter().OnDBSyncTaskStarted = pSyncControls->TaskStartedEvent();
    Data.SyncAdapter().OnDBSyncTaskFinished = pSyncControls->TaskFinishedEvent();
    Data.SyncAdapter().OnDBSyncFirstWrite = pSyncControls->FirstWriteEvent();
  }
  // VECOZO: the certificate files lie in the data directory's "Certificates" folder. With no
  // certificate details stored the program starts without checking.
  TShellVecozoHost VecozoHost(*pDm, Dialogs, pDm->InboxDir());
  TShellPassphraseDialog Passphrase;
  TVecozoServiceConfig VecozoCfg;
  VecozoCfg.sCertDir = Data.DataDir() + "/Certificates";
  TVecozoClient Vecozo(VecozoHost, &Passphrase, VecozoCfg);
  TVecozoMessageSender MessageSender(Vecozo);
  TMainWindowUseSoap UseSoap;
  pDm->SetMessageSender(&MessageSender);
  pDm->SetMsgSendSetting(&UseSoap);
  // The settings screen exists once the window has prepared its tabs.
  TShellScreens* pScreensRef = nullptr;
  auto fSettings = [&pScreensRef]() -> TFrmSettings* { return pScreensRef ? pScreensRef->Settings() : nullptr; };
  VecozoHost.SetSettingsSource(fSettings);
  TShellInboxHost InboxHost(*pDm, Vecozo, MessageSender, Dialogs, fSettings);
  pDm->SetInboxHost(&InboxHost);
  if (!pDm->InitFailed()) {
    Data.m_SoapIsAlive = [&Vecozo] { return Vecozo.SoapIsAlive(); };
    Data.m_CertDetails = [&Vecozo] {
      TZqCertDetails d;
      d.bDefined = Vecozo.GetCertificateDetailsFromDB(d.sIssuer, d.sName, d.sSerialNum, d.bIsTest, false);
      return d;
    };
  }

  int nRet = 0;
  auto* pQtDialogs = dynamic_cast<TQtDialogs*>(&Dialogs);
  {
    TShellScreens Screens(*pDm);
    // A failed resend in the message history shows the VECOZO client's notice.
    Screens.SetDisplaySoapException(
        [&Vecozo](const std::string& s, bool bIsSend) { Vecozo.DisplaySoapException(s, bIsSend); });
    pScreensRef = &Screens;
    TFrmMain Main(Data, Dialogs, &Screens, false);
    FrmMain = &Main;
    // A file that could not be opened (no viewer) is reported with where it went.
    SetShellOpenFailedHandler([&Main](const std::string& s) { ShowShellOpenFailedOutsideJob(s, &Main); });
    if (pSyncControls) {
      pSyncControlsFrm = new TSyncControlsFrm(*pSyncControls, [&Main](const std::exception& E) {
        Main.AppExceptionHandler(E);
      });
      Main.AttachSyncControls(pSyncControlsFrm);
    }
    if (pQtDialogs) pQtDialogs->SetOwner(&Main);
    std::string sCommandLine;
    for (const std::string& s : Options.Args) sCommandLine += (sCommandLine.empty() ? "" : " ") + s;
    Main.m_sCommandLine = sCommandLine;
    ZqGuarded([&Main] { Main.FormCreate(); });
    if (pStartError) ZqGuarded([&pStartError] { std::rethrow_exception(pStartError); });
    TFrmListSelect ListSelect(&Main);
    FrmListSelect = &ListSelect;
    // The hour imports run inside "Berichten ophalen"; the link editor serves them and the settings.
    TFrmMextraMatch::THooks MxHooks;
    MxHooks.Refused = [&Main](const std::string& sPhrase) {
      return Main.ShowWarningWhenNotAllowed(sPhrase, RIGHTS_WRITE);
    };
    MxHooks.Choose = [](const std::string& sCaption, const std::string& sPrompt,
                        const std::vector<TMextraChoice>& Choices, int& nIdx) {
      if (!FrmListSelect) return false;
      FrmListSelect->Init(sCaption, sPrompt, false, true);
      for (size_t i = 0; i < Choices.size(); ++i)
        FrmListSelect->InsertItem(static_cast<int>(i), Choices[i].first, Choices[i].second);
      return FrmListSelect->Execute(nIdx);
    };
    MxHooks.ShowInfo = [&Dialogs](const std::string& s) { Dialogs.ShowMessage(dkInformation, s); };
    TFrmMextraMatch MextraMatch(*pDm, std::move(MxHooks), &Main);
    Screens.SetMextraLinkEditor(&MextraMatch);
    TShellWorkbookImports::THooks WbHooks;
    WbHooks.pSteps = &Main;
    WbHooks.StepShown = [&Main](const std::string& s, int n) {
      return static_cast<int>(Main.Progress()) == n && FromQ(Main.LbStatus->text()) == s;
    };
    WbHooks.ShowUnlinked = [&MextraMatch](const TMxDataList& List) { MextraMatch.ShowUnlinked(List); };
    WbHooks.Open = [](const std::string& sFile) { ShellOpen(sFile); };
    // The window answers the hours rule's write right and questions for the imports too.
    WbHooks.pHours = &Main;
    TShellWorkbookImports WorkbookImports(*pDm, Dialogs, std::move(WbHooks));
    pDm->SetInboxHost(&InboxHost, &WorkbookImports);
    if (Options.RunLoop) {
      nRet = Options.RunLoop(Main);
    } else {
      Main.show();
      nRet = QApplication::exec();
    }
    pDm->SetInboxHost(&InboxHost);
    SetShellOpenFailedHandler({});
    Screens.SetMextraLinkEditor(nullptr);
    FrmListSelect = nullptr;
    ZqSetAppExceptionHandler({});
    pScreensRef = nullptr;
    // The buttons die with the window; late thread events must not reach them.
    pSyncControlsFrm = nullptr;
  }
  // The window is gone: the dialogs have no owner from here on.
  if (pQtDialogs) pQtDialogs->SetOwner(nullptr);
  FrmMain = nullptr;
  // Runs once: the window's close has normally done it after the sync log-out.
  pDm->DataModuleDestroy();
  WriteGuard.SetInner(nullptr);
  pDm->SetWriteGuard(nullptr);
  pDm->SetInboxHost(nullptr);
  pDm->SetMessageSender(nullptr);
  pDm->SetMsgSendSetting(nullptr);
  pDm->SetShellServices(nullptr);
  DM = nullptr;
  pDm.reset();
  SetDmSyncThreadFactory({});
  return nRet;
}
