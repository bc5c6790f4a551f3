// The program: the data module starts first (it may ask to create or choose the
// administration), then the login guard, the main window and its event loop. Closing
// the window checks in with the sync endpoint and ends the data module before the
// window goes.
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "components/ZQLogUtils.h"
#include "components/ZQUtils_Files.h"
#include "components/ZqDmSyncThread.h"
#include "database/DataModule.h"
#include "platform/os/ZqOsProcess.h"
#include "platform/ui/ZqQtServices.h"
#include "shell/ListSelectFrm.h"
#include "shell/MainFrm.h"
#include "shell/ShellDataAdapter.h"
#include "shell/ShellDmStartServices.h"
#include "shell/ShellScreens.h"
#include "shell/ShellVecozoHost.h"

int main(int argc, char* argv[]) {
  TZqApplication App(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tovenlark"));

  // What the core reaches of the desktop.
  TQtModifierKeys Keys;
  SetModifierKeys(&Keys);
  TQtMainThreadQueue Queue;
  SetMainThreadQueue(&Queue);
  TQtDialogs Dialogs;
  RegisterDmSyncThreadFactory();

  auto pDm = std::make_unique<TDM>();
  DM = pDm.get();
  TQtDmShellServices StartServices(Dialogs);
  pDm->SetShellServices(&StartServices);
  const std::vector<std::string> Args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // A failed start has asked to end: the window skips its set-up, shows the reason and closes.
  std::exception_ptr pStartError;
  try {
    pDm->DataModuleCreate(Args);
  } catch (const std::exception&) {
    pStartError = std::current_exception();
  }

  // Every write passes the login's write right first, then the sync thread's guard.
  TWriteRightGuard WriteGuard(pDm->Login.m_bAllowWrite, pDm->m_DBSync ? pDm->m_DBSync->WriteGuard() : nullptr);
  pDm->SetWriteGuard(&WriteGuard);

  TShellDataAdapter Data(*pDm, DmSyncThreadOf(*pDm));
  // VECOZO: the certificate files lie in the data directory's "Certificates" folder. With no
  // certificate details stored the program starts without checking.
  TShellVecozoHost VecozoHost(*pDm, Dialogs, pDm->InboxDir());
  TShellPassphraseDialog Passphrase;
  TVecozoServiceConfig VecozoCfg;
  VecozoCfg.sCertDir = Data.DataDir() + "/Certificates";
  TVecozoClient Vecozo(VecozoHost, &Passphrase, VecozoCfg);
  if (!pDm->InitFailed()) {
    Data.m_SoapIsAlive = [&Vecozo] { return Vecozo.SoapIsAlive(); };
    Data.m_CertDetails = [&Vecozo] {
      TZqCertDetails d;
      d.bDefined = Vecozo.GetCertificateDetailsFromDB(d.sIssuer, d.sName, d.sSerialNum, d.bIsTest, false);
      return d;
    };
  }

  int nRet = 0;
  {
    TShellScreens Screens(*pDm);
    TFrmMain Main(Data, Dialogs, &Screens, false);
    FrmMain = &Main;
    Dialogs.SetOwner(&Main);
    Main.m_sCommandLine = GetCommandLineStr(false, " ");
    ZqGuarded([&Main] { Main.FormCreate(); });
    if (pStartError) ZqGuarded([&pStartError] { std::rethrow_exception(pStartError); });
    TFrmListSelect ListSelect(&Main);
    FrmListSelect = &ListSelect;
    Main.show();
    nRet = QApplication::exec();
    FrmListSelect = nullptr;
    ZqSetAppExceptionHandler({});
  }
  FrmMain = nullptr;
  // Runs once: the window's close has normally done it after the sync log-out.
  pDm->DataModuleDestroy();
  pDm->SetWriteGuard(nullptr);
  pDm->SetShellServices(nullptr);
  DM = nullptr;
  pDm.reset();
  SetMainThreadQueue(nullptr);
  SetModifierKeys(nullptr);
  return nRet;
}
