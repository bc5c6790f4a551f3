#pragma once
// What the data module asks of the main window: the status bar's progress and warnings.
#include "database/DataModule_Texts.h"
#include "shell/MainFrm.h"

class TShellDmServices : public IDmShell {
 public:
  TShellDmServices(TFrmMain& Main, IZqDialogs& Dialogs) : m_Main(Main), m_Dialogs(Dialogs) {}
  // Shows the value at once; clicks wait until the job is done.
  void SetStatusProgress(int32_t nValue) override;
  void ShowWarning(const std::string& sText) override { m_Dialogs.ShowMessage(dkWarning, sText); }

 private:
  TFrmMain& m_Main;
  IZqDialogs& m_Dialogs;
};
