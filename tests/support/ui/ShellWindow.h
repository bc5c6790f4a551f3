#pragma once
// The main window with the program's own screens over a test's data module, started as the
// program starts it, except that nothing ends the program and no step sleeps.
#include <memory>

#include "database/DataModule.h"
#include "platform/ui/ZqQtServices.h"
#include "shell/MainFrm.h"
#include "shell/ShellDataAdapter.h"
#include "shell/ShellScreens.h"

inline void StartShellWindow(TDM& Dm, IZqDialogs& Dialogs, std::unique_ptr<TShellDataAdapter>& pData,
                             std::unique_ptr<TShellScreens>& pScreens, std::unique_ptr<TFrmMain>& pMain) {
  pData = std::make_unique<TShellDataAdapter>(Dm);
  pScreens = std::make_unique<TShellScreens>(Dm);
  pMain = std::make_unique<TFrmMain>(*pData, Dialogs, pScreens.get(), false);
  pMain->m_Terminate = [] {};
  pMain->m_Sleep = [](int) {};
  TFrmMain* p = pMain.get();
  ZqGuarded([p] { p->FormCreate(); });
}
