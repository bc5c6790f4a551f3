#include "shell/ShellDmStartServices.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "platform/ui/ZqQtServices.h"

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
