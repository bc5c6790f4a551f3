/*
 * Connects the folder row of the settings screen to the folder logic in ChangeDataDir and
 * ChooseBackupDir. Those functions ask their questions through the dialogs interface, which
 * TQtDataFolderDialogs answers with Qt boxes and a folder chooser. The widget itself only shows
 * the paths and calls its hooks, and a path field is updated only once the matching function has
 * reported success.
 */
#include "platform/ui/ZqQtServices.h"
#include "shell/DataFolderFrm.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

bool TQtDataFolderDialogs::AskOkCancel(TZqDlgKind Kind, const std::string& sText, bool bOkIsDefault) {
  return ZqAskOkCancel(m_pParent, Kind, sText, bOkIsDefault);
}

// Returns true only with a non-empty path. When the user cancels, sChosen keeps the value the
// caller gave it.
bool TQtDataFolderDialogs::ChooseFolder(const std::string& sTitle, const std::string& sStartDir,
                                        std::string& sChosen) {
  QFileDialog Dlg(m_pParent, QString::fromStdString(sTitle), QString::fromStdString(sStartDir));
  Dlg.setFileMode(QFileDialog::Directory);
  Dlg.setOption(QFileDialog::ShowDirsOnly);
  if (ZqExecModal(Dlg) != QDialog::Accepted || Dlg.selectedFiles().isEmpty()) return false;
  sChosen = Dlg.selectedFiles().constFirst().toStdString();
  return !sChosen.empty();
}

void TQtDataFolderDialogs::ShowMessage(TZqDlgKind Kind, const std::string& sText) {
  ZqMessageBox(m_pParent, Kind, sText, QMessageBox::Ok, QMessageBox::NoButton);
}

// The dialogs object is held by reference and must outlive this widget.
TDataFolderFrm::TDataFolderFrm(IDataFolderDialogs& Dlg, THooks Hooks, QWidget* pParent)
    : QWidget(pParent), m_Dlg(Dlg), m_Hooks(std::move(Hooks)) {
  auto* pLay = new QGridLayout(this);
  EdStDataDir = new QLineEdit(this);
  EdStDataDir->setObjectName("EdStDataDir");
  // The data folder can be changed only by moving it through the button, whereas the backup path
  // below stays open to typing.
  EdStDataDir->setReadOnly(true);
  BtStOpenDataDir = new QPushButton("Openen", this);
  BtStChangeDataDir = new QPushButton("Verplaatsen...", this);
  EdStBakDir = new QLineEdit(this);
  EdStBakDir->setObjectName("EdStBakDir");
  BtStOpenBakDir = new QPushButton("Kiezen...", this);
  pLay->addWidget(new QLabel("Data locatie", this), 0, 0);
  pLay->addWidget(EdStDataDir, 0, 1);
  pLay->addWidget(BtStOpenDataDir, 0, 2);
  pLay->addWidget(BtStChangeDataDir, 0, 3);
  pLay->addWidget(new QLabel("Extra backup locatie", this), 1, 0);
  pLay->addWidget(EdStBakDir, 1, 1);
  pLay->addWidget(BtStOpenBakDir, 1, 2);
  connect(BtStOpenDataDir, &QPushButton::clicked, this, [this] { BtStOpenDataDirClick(); });
  connect(BtStChangeDataDir, &QPushButton::clicked, this, [this] { BtStChangeDataDirClick(); });
  connect(BtStOpenBakDir, &QPushButton::clicked, this, [this] { BtStOpenBakDirClick(); });
}

void TDataFolderFrm::SetDataDir(const std::string& sDir) { EdStDataDir->setText(QString::fromStdString(sDir)); }
void TDataFolderFrm::SetBakDir(const std::string& sDir) { EdStBakDir->setText(QString::fromStdString(sDir)); }
// Returns the field as it stands, so typed text counts even if it never went through the chooser.
std::string TDataFolderFrm::BakDir() const { return EdStBakDir->text().toStdString(); }

// Exceptions are caught in each click handler because they must not escape into Qt's event loop.
void TDataFolderFrm::BtStOpenDataDirClick() {
  try {
    if (m_Hooks.OpenFolder) m_Hooks.OpenFolder(EdStDataDir->text().toStdString());
  } catch (const std::exception& e) {
    if (m_Hooks.OnError) m_Hooks.OnError(e);
  }
}

// MakeChange is required, unlike the other hooks: left unset, the call throws
// std::bad_function_call, which ends up in the handler below. The change is built anew for each
// press.
void TDataFolderFrm::BtStChangeDataDirClick() {
  try {
    TDataDirChange Change = m_Hooks.MakeChange();
    std::string sNew;
    // False leaves the shown path alone and the program running. Only a completed change shows the
    // new folder and then asks the program to end.
    if (!ChangeDataDir(m_Dlg, Change, sNew)) return;
    EdStDataDir->setText(QString::fromStdString(sNew));
    if (m_Hooks.EndProgram) m_Hooks.EndProgram();
  } catch (const std::exception& e) {
    if (m_Hooks.OnError) m_Hooks.OnError(e);
  }
}

// The path in the field serves as the starting point for the choice. The recovery password is
// asked for only after the new path is in the field, so a cancelled choice never reaches that
// question.
void TDataFolderFrm::BtStOpenBakDirClick() {
  try {
    std::string sNew;
    if (!ChooseBackupDir(m_Dlg, BakDir(), sNew)) return;
    SetBakDir(sNew);
    if (m_Hooks.ChooseRecoveryPassword) m_Hooks.ChooseRecoveryPassword();
  } catch (const std::exception& e) {
    if (m_Hooks.OnError) m_Hooks.OnError(e);
  }
}
