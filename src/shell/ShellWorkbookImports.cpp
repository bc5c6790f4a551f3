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

void TShellWorkbookImports::ZorroImport(bool& bHoursChanged) { ::ZorroImport(m_Dm, Hours(), *this, bHoursChanged); }

std::string TShellWorkbookImports::InboxDir() { return m_Dm.InboxDir(); }

std::string TShellWorkbookImports::ReportsDir() { return m_Dm.ReportsDir(); }

void TShellWorkbookImports::ShowFeedbackStep(const std::string& sText, int nPct) {
  if (m_Hooks.FeedbackStep) m_Hooks.FeedbackStep(sText, nPct);
}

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

bool TShellWorkbookImports::MoveToTrash(const std::string& sFile) { return m_Dm.MoveToTrashDir(sFile); }

void TShellWorkbookImports::ArchiveFile(const std::string& sFile) { m_Dm.DeleteOrArchiveFile(sFile, "", false); }

void TShellWorkbookImports::OpenReport(const std::string& sFile) {
  if (m_Hooks.Open) m_Hooks.Open(sFile);
}

void TShellWorkbookImports::ShowUnlinkedLines(const TMxDataList& List) {
  if (m_Hooks.ShowUnlinked) m_Hooks.ShowUnlinked(List);
}

bool TShellWorkbookImports::IsActionAllowed(const std::string& sBlockedFunctionalitySubstring, TRights NeededRights,
                                            std::string& sMsg) {
  return ::IsActionAllowed(sBlockedFunctionalitySubstring, NeededRights, m_Dm.Login.m_bAllowWrite, sMsg);
}
