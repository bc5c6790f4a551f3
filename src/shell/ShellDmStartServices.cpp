/*
 * Puts the data module's start-up questions and progress on screen before a main window exists. A
 * list choice runs as init, add items, execute, all on one lazily made dialog that execute then
 * frees. Progress steps likewise build their window on first use and share it until EndStartSteps.
 */
#include "shell/ShellDmStartServices.h"

#include <QCoreApplication>
#include <QVBoxLayout>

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
  // Frees the dialog after either answer, so the next list starts with a fresh one and no
  // reference from List() may be kept past this point.
  m_pList.reset();
  return bOk;
}

bool TQtDmShellServices::ConfirmOkCancel(const std::string& sText) {
  // The start asks before the main window exists: the box has no owner.
  return ZqAskOkCancel(nullptr, dkConfirmation, sText, false);
}

void TQtDmShellServices::RequestTerminate() {
  m_bTerminate = true;
  // The queued call lets quit() run from event processing instead of inside the caller. The flag
  // above is set even when no application object exists.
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

void TQtDmShellServices::ShowStartStep(const std::string& sText, int nDone, int nTotal) {
  // Only the first step builds the window; later steps just update its label and bar.
  if (!m_pStartWindow) {
    m_pStartWindow = std::make_unique<QWidget>();
    m_pStartWindow->setObjectName(QStringLiteral("FrmStart"));
    m_pStartWindow->setWindowTitle(QStringLiteral("Tovenlark"));
    auto* pLayout = new QVBoxLayout(m_pStartWindow.get());
    m_pStartText = new QLabel(m_pStartWindow.get());
    m_pStartText->setObjectName(QStringLiteral("LbStatus"));
    m_pStartText->setMinimumWidth(360);
    m_pStartBar = new QProgressBar(m_pStartWindow.get());
    m_pStartBar->setObjectName(QStringLiteral("StatusProgress"));
    m_pStartBar->setRange(0, 100);
    pLayout->addWidget(m_pStartText);
    pLayout->addWidget(m_pStartBar);
    m_pStartWindow->show();
  }
  m_pStartText->setText(ToQ(sText));
  // Multiplies in 64 bits so large counts cannot overflow, then truncates: 3 of 8 gives 37. A
  // total of zero or less shows a full bar.
  m_pStartBar->setValue(nTotal > 0 ? static_cast<int>(int64_t{nDone} * 100 / nTotal) : 100);
  ZqProcessEventsNoInput();
}

void TQtDmShellServices::EndStartSteps() {
  if (!m_pStartWindow) return;
  // The label and bar are children of the window and die with it, so their pointers are cleared
  // too. A later step would build a new window.
  m_pStartWindow.reset();
  m_pStartText = nullptr;
  m_pStartBar = nullptr;
  ZqDiscardHeldInput();
}
