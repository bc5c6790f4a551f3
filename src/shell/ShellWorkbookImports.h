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
#include "exchange/InboxServices.h"

class TDM;

class TShellWorkbookImports : public IInboxWorkbookImports,
                              public ICentralStationHost,
                              public IZorrooHost,
                              public IMextraHost,
                              public IHoursHost,
                              public IZqQuestions {
 public:
  struct THooks {
    std::function<void(const std::string&, int)> FeedbackStep;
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
  std::string InboxDir() override;
  std::string ReportsDir() override;
  void ShowFeedbackStep(const std::string& sText, int nPct) override;
  bool AskOkCancel(TZqDlgKind Kind, const std::string& sText, bool bOkIsDefault) override;
  bool AskOkCancel(TZqDlgKind Kind, const std::string& sText) override { return AskOkCancel(Kind, sText, false); }
  bool AskOkCancel(const std::string& sText) override { return AskOkCancel(dkWarning, sText, false); }
  bool AskYesNo(const std::string& sText) override;
  void ShowMessage(TZqDlgKind Kind, const std::string& sText) override { m_Dialogs.ShowMessage(Kind, sText); }
  void ShowOk(TZqDlgKind Kind, const std::string& sText) override { m_Dialogs.ShowMessage(Kind, sText); }
  void ShowCancel(TZqDlgKind Kind, const std::string& sText) override;
  bool MoveToTrash(const std::string& sFile) override;
  bool MoveToTrashDir(const std::string& sFile) override { return MoveToTrash(sFile); }
  void ArchiveFile(const std::string& sFile) override;
  void OpenReport(const std::string& sFile) override;
  void ShowUnlinkedLines(const TMxDataList& List) override;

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
