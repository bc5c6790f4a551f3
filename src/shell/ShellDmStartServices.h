#pragma once
// The dialogs and the terminate request the data module's start asks of the shell.
#include <memory>

#include <QLabel>
#include <QProgressBar>
#include <QWidget>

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
  // Before the main window exists, a small window of its own carries the status text and
  // the bar; it is painted at every step while input waits, and goes at EndStartSteps.
  void ShowStartStep(const std::string& sText, int nDone, int nTotal) override;
  // The start is over: the window goes, and clicks and keys given to it are dropped.
  void EndStartSteps();
  QWidget* StartWindow() const { return m_pStartWindow.get(); }
  bool TerminateRequested() const { return m_bTerminate; }

 private:
  TFrmListSelect& List();
  IZqDialogs& m_Dialogs;
  std::unique_ptr<TFrmListSelect> m_pList;
  std::unique_ptr<QWidget> m_pStartWindow;
  QLabel* m_pStartText = nullptr;
  QProgressBar* m_pStartBar = nullptr;
  bool m_bTerminate = false;
};
