#include "shell/ShellDmStartServices.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "platform/ui/ZqQtServices.h"
#include "shell/DataFolderFrm.h"
#include "shell/InputQueryFrm.h"

TFrmListSelect& TQtDmShellServices::List() {
  if (!m_pList) m_pList = std::make_unique<TFrmListSelect>();
  return *m_pList;
}

void TQtDmShellServices::ListSelectInit(const std::string& sCaption, const std::string& sPrompt, bool bMultiSelect,
                                        bool bClear) {
  List().Init(sCaption, sPrompt, bMultiSelect, bClear);
}

void TQtDmShellServices::ListSelectAddItem(const std::string& sText, int nTag) { List().AddItem(sText, nTag); }

bool TQtDmShellServices::ListSelectExecute(int& nFirstSelectedIdx) {
  nFirstSelectedIdx = -1;
  const bool bOk = List().Execute(nFirstSelectedIdx);
  m_pList.reset();
  return bOk;
}

bool TQtDmShellServices::ConfirmOkCancel(const std::string& sText) {
  QString s = ToQ(sText);
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QMessageBox Box(QMessageBox::Question, QStringLiteral("Bevestiging"), s, QMessageBox::Ok | QMessageBox::Cancel);
  Box.setDefaultButton(QMessageBox::Cancel);
  return ZqExecModal(Box) == QMessageBox::Ok;
}

void TQtDmShellServices::RequestTerminate() {
  m_bTerminate = true;
  if (QCoreApplication* pApp = QCoreApplication::instance())
    QMetaObject::invokeMethod(pApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

bool TQtDmShellServices::AskNewPassword(const std::string& sCaption, const std::string& sPrompt,
                                        std::string& sPassword, std::string& sRepeat) {
  return InputQueryValues(sCaption, sPrompt, "Wachtwoord", "Nogmaals", sPassword, sRepeat, 3, 0, 0);
}

bool TQtDmShellServices::AskPassword(const std::string& sCaption, const std::string& sPrompt, std::string& sPassword) {
  return InputQueryValue(sCaption, sPrompt, sPassword, true, false);
}

bool TQtDmShellServices::ChooseFolder(const std::string& sTitle, const std::string& sStartDir, std::string& sChosen) {
  // The start runs before the main window: the chooser has no owner.
  return TQtDataFolderDialogs(nullptr).ChooseFolder(sTitle, sStartDir, sChosen);
}
