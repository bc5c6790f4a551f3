#pragma once
// The dialogs and the terminate request the data module's start asks of the shell.
#include <memory>

#include "components/ZqShellCore.h"
#include "database/DmShellServices.h"
#include "shell/ListSelectFrm.h"

class TQtDmShellServices : public IDmShellServices {
 public:
  explicit TQtDmShellServices(IZqDialogs& Dialogs) : m_Dialogs(Dialogs) {}
  // The start runs before the program's list dialog exists: it gets one of its own,
  // freed after use.
  void ListSelectInit(const std::string& sCaption, const std::string& sPrompt, bool bMultiSelect,
                      bool bClear) override;
  void ListSelectAddItem(const std::string& sText, int nTag) override;
  bool ListSelectExecute(int& nFirstSelectedIdx) override;
  bool ConfirmOkCancel(const std::string& sText) override;
  void ShowWarning(const std::string& sText) override { m_Dialogs.ShowMessage(dkWarning, sText); }
  void ShowInformation(const std::string& sText) override { m_Dialogs.ShowMessage(dkInformation, sText); }
  void RequestTerminate() override;
  bool AskNewPassword(const std::string& sCaption, const std::string& sPrompt, std::string& sPassword,
                      std::string& sRepeat) override;
  bool AskPassword(const std::string& sCaption, const std::string& sPrompt, std::string& sPassword) override;
  bool ChooseFolder(const std::string& sTitle, const std::string& sStartDir, std::string& sChosen) override;
  bool TerminateRequested() const { return m_bTerminate; }

 private:
  TFrmListSelect& List();
  IZqDialogs& m_Dialogs;
  std::unique_ptr<TFrmListSelect> m_pList;
  bool m_bTerminate = false;
};
