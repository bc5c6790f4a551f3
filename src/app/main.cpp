// The program: the data module first, then the main window and the list dialog, then
// the event loop. Closing the window ends the data module before the window goes.
#include <memory>

#include "components/ZQUtils_Files.h"
#include "database/DataModule.h"
#include "platform/os/ZqOsProcess.h"
#include "platform/ui/ZqQtServices.h"
#include "shell/ListSelectFrm.h"
#include "shell/MainFrm.h"
#include "shell/ShellDataAdapter.h"
#include "shell/ShellDmServices.h"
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

  auto pDm = std::make_unique<TDM>();
  DM = pDm.get();
  TShellDataAdapter Data(*pDm);
  Data.Start({});
  if (Data.InitFailed())
    Dialogs.ShowMessage(dkError, "De administratie kon niet worden geopend:\r\r" + Data.InitError());

  // VECOZO: the certificate files lie in the data directory's "Certificates" folder. With no
  // certificate details stored the program starts without checking.
  TShellVecozoHost VecozoHost(*pDm, Dialogs, Data.DataDir() + "/Inbox");
  TShellPassphraseDialog Passphrase;
  TVecozoServiceConfig VecozoCfg;
  VecozoCfg.sCertDir = Data.DataDir() + "/Certificates";
  TVecozoClient Vecozo(VecozoHost, &Passphrase, VecozoCfg);
  if (!Data.InitFailed()) {
    Data.m_SoapIsAlive = [&Vecozo] { return Vecozo.SoapIsAlive(); };
    Data.m_CertDetails = [&Vecozo] {
      TZqCertDetails d;
      d.bDefined = Vecozo.GetCertificateDetailsFromDB(d.sIssuer, d.sName, d.sSerialNum, d.bIsTest, false);
      return d;
    };
  }

  int nRet = 0;
  {
    TFrmMain Main(Data, Dialogs);
    FrmMain = &Main;
    Dialogs.SetOwner(&Main);
    Main.m_sCommandLine = GetCommandLineStr(false, " ");
    TShellDmServices DmServices(Main, Dialogs);
    pDm->SetShell(&DmServices);
    TFrmListSelect ListSelect(&Main);
    FrmListSelect = &ListSelect;
    Main.show();
    nRet = QApplication::exec();
    FrmListSelect = nullptr;
    pDm->SetShell(nullptr);
    ZqSetAppExceptionHandler({});
  }
  FrmMain = nullptr;
  Data.DataModuleDestroy();
  DM = nullptr;
  pDm.reset();
  SetMainThreadQueue(nullptr);
  SetModifierKeys(nullptr);
  return nRet;
}
