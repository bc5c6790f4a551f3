/*
 * Starts the three hour imports and is also the host they call back. Each import gets this object
 * for its questions, progress and file moves, and Hours() for the hours rule: the main window's
 * host when one is plugged in, else this object again. Files go through the data module, while
 * progress, opened reports and unlinked lines go to the hooks. An empty hook is skipped, so an
 * import also runs without a status line or an opener.
 */
#include "shell/ShellWorkbookImports.h"

#include <QMessageBox>

#include "components/ZqShellCore.h"
#include "database/DataModule.h"
#include "platform/ui/ZqQtServices.h"

TShellWorkbookImports::TShellWorkbookImports(TDM& Dm, IZqDialogs& Dialogs, THooks Hooks)
    : m_Dm(Dm), m_Dialogs(Dialogs), m_Hooks(std::move(Hooks)) {}

void TShellWorkbookImports::ImportCentralStationFiles(bool& bWorkbookImported, bool& bHoursChanged) {
  TCentralStationImport Import(m_Dm, Hours(), *this);
  Import.ImportCentralStationFiles(bWorkbookImported, bHoursChanged);
}

void TShellWorkbookImports::MextraImport(bool& bHoursChanged) {
  Mextra_Import(m_Dm, Hours(), *this, m_Dm.MextraExportFile(), m_Dm.ReportsDir(), bHoursChanged);
}

// Without the leading :: the name would find this one-argument method instead of the free
// function, and the call would not compile.
void TShellWorkbookImports::ZorroImport(bool& bHoursChanged) { ::ZorroImport(m_Dm, Hours(), *this, bHoursChanged); }

std::string TShellWorkbookImports::InboxDir() { return m_Dm.InboxDir(); }

std::string TShellWorkbookImports::ReportsDir() { return m_Dm.ReportsDir(); }

bool TShellWorkbookImports::AskOkCancel(TZqDlgKind Kind, const std::string& sText, bool bOkIsDefault) {
  // An information keeps its own icon here, not the question mark.
  TZqBoxLook Look;
  if (Kind == dkInformation) Look.Icon = QMessageBox::Information;
  return ZqAskOkCancel(nullptr, Kind, sText, bOkIsDefault, Look);
}

bool TShellWorkbookImports::AskYesNo(const std::string& sText) {
  return ZqMessageBox(nullptr, dkConfirmation, sText, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
         QMessageBox::Yes;
}

void TShellWorkbookImports::ShowCancel(TZqDlgKind Kind, const std::string& sText) {
  ZqMessageBox(nullptr, Kind, sText, QMessageBox::Cancel, QMessageBox::Cancel);
}

void TShellWorkbookImports::ShowStep(const std::string& sText, int nDone, int nTotal) {
  if (m_Hooks.pSteps) m_Hooks.pSteps->ShowStep(sText, nDone, nTotal);
}

// Only steps from 1 to 99 can take the short way. A step at 40 whose text and value already show
// just repaints; 0, 100, or a missing StepShown hook always gives the full feedback.
void TShellWorkbookImports::ShowFeedback(const std::string& sProgress, const std::string& sEnd, int nUpto) {
  if (!m_Hooks.pSteps) return;
  // A step at the bar's value and text has nothing to animate: it lets the window paint without
  // ShowFeedback's pause, which a large import's many steps would add up.
  if (nUpto > 0 && nUpto < 100 && m_Hooks.StepShown && m_Hooks.StepShown(sProgress, nUpto))
    m_Hooks.pSteps->KeepPainting();
  else
    m_Hooks.pSteps->ShowFeedback(sProgress, sEnd, nUpto);
}

void TShellWorkbookImports::ClearStatus() {
  if (m_Hooks.pSteps) m_Hooks.pSteps->ClearStatus();
}

void TShellWorkbookImports::KeepPainting() {
  if (m_Hooks.pSteps) m_Hooks.pSteps->KeepPainting();
}

bool TShellWorkbookImports::MoveToTrash(const std::string& sFile) { return m_Dm.MoveToTrashDir(sFile); }

void TShellWorkbookImports::ArchiveFile(const std::string& sFile) { m_Dm.DeleteOrArchiveFile(sFile, "", false); }

void TShellWorkbookImports::OpenFile(const std::string& sPath) {
  if (m_Hooks.Open) m_Hooks.Open(sPath);
}

void TShellWorkbookImports::ShowUnlinkedLines(const TMxDataList& List) {
  if (m_Hooks.ShowUnlinked) m_Hooks.ShowUnlinked(List);
}

bool TShellWorkbookImports::IsActionAllowed(const std::string& sBlockedFunctionalitySubstring, TRights NeededRights,
                                            std::string& sMsg) {
  // The write right is read from the login at each call, so a change of it counts from the next
  // check on.
  return ::IsActionAllowed(sBlockedFunctionalitySubstring, NeededRights, m_Dm.Login.m_bAllowWrite, sMsg);
}
