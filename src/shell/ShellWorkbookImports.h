#pragma once
// The hour imports as "Berichten ophalen" runs them: Central Station workbooks, the Mextra
// export and the Zorroo export, with their questions as modal dialogs, progress in the
// status line, file moves through the data module and reports opened on the desktop.
#include <functional>
#include <string>

#include "claims/CentralStationImport.h"
#include "claims/Hours.h"
#include "claims/MextraImport.h"
#include "claims/ZorrooImport.h"
#include "components/ZqRoles.h"
#include "exchange/InboxServices.h"

class TDM;

class TShellWorkbookImports : public IInboxWorkbookImports,
                              public ICentralStationHost,
                              public IZorrooHost,
                              public IMextraHost,
                              public IHoursHost,
                              public IZqJobHost {
 public:
  struct THooks {
    // The window's status line, where the steps show.
    IZqJobSteps* pSteps = nullptr;
    // True when the status line shows sText at nPct already.
    std::function<bool(const std::string& sText, int nPct)> StepShown;
    // The link editor in import mode with the unlinked lines, shown without waiting.
    std::function<void(const TMxDataList&)> ShowUnlinked;
    // The desktop's opener (ShellOpen).
    std::function<void(const std::string&)> Open;
    // The hours rule's host when the main window offers one; else this object answers.
    IHoursHost* pHours = nullptr;
  };
  TShellWorkbookImports(TDM& Dm, IZqDialogs& Dialogs, THooks Hooks);

  // IInboxWorkbookImports
  void ImportCentralStationFiles(bool& bWorkbookImported, bool& bHoursChanged) override;
  void MextraImport(bool& bHoursChanged) override;
  void ZorroImport(bool& bHoursChanged) override;

  // The hosts of the three imports.
  IZqJobHost& Roles() override { return *this; }
  std::string InboxDir() override;
  std::string ReportsDir() override;
  bool AskYesNo(const std::string& sText) override;
  void ShowCancel(TZqDlgKind Kind, const std::string& sText) override;
  bool MoveToTrash(const std::string& sFile) override;
  bool MoveToTrashDir(const std::string& sFile) override { return MoveToTrash(sFile); }
  void ArchiveFile(const std::string& sFile) override;
  void ShowUnlinkedLines(const TMxDataList& List) override;

  // Their roles: boxes without a parent, the window's status line and the desktop's opener.
  bool AskOkCancel(TZqDlgKind Kind, const std::string& sText, bool bOkIsDefault) override;
  void ShowMessage(TZqDlgKind Kind, const std::string& sText) override { m_Dialogs.ShowMessage(Kind, sText); }
  void ShowStep(const std::string& sText, int nDone, int nTotal) override;
  void ShowFeedback(const std::string& sProgress, const std::string& sEnd, int nUpto) override;
  void ClearStatus() override;
  void KeepPainting() override;
  void OpenFile(const std::string& sPath) override;

  // IHoursHost: the login's write right, without a dialog; the questions of this object.
  IZqQuestions& Questions() override { return *this; }
  bool IsActionAllowed(const std::string& sBlockedFunctionalitySubstring, TRights NeededRights,
                       std::string& sMsg) override;

 private:
  IHoursHost& Hours() { return m_Hooks.pHours ? *m_Hooks.pHours : *this; }

  TDM& m_Dm;
  IZqDialogs& m_Dialogs;
  THooks m_Hooks;
};
