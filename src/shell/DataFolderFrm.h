#pragma once
// The folder row of the settings screen: the data folder in use with its open
// and move buttons, and the extra backup folder with its chooser.
#include <QWidget>
#include <exception>
#include <functional>

#include "database/DmDataFolder.h"

class QLineEdit;
class QPushButton;

// Message boxes and the folder chooser.
class TQtDataFolderDialogs final : public IDataFolderDialogs, private IZqQuestions {
 public:
  explicit TQtDataFolderDialogs(QWidget* pParent) : m_pParent(pParent) {}
  IZqQuestions& Questions() override { return *this; }
  using IDataFolderDialogs::AskOkCancel;
  bool ChooseFolder(const std::string& sTitle, const std::string& sStartDir, std::string& sChosen) override;

 private:
  bool AskOkCancel(TZqDlgKind Kind, const std::string& sText, bool bOkIsDefault) override;
  // A notice over the settings without a default button.
  void ShowMessage(TZqDlgKind Kind, const std::string& sText) override;
  QWidget* m_pParent;
};

class TDataFolderFrm final : public QWidget {
  Q_OBJECT
 public:
  struct THooks {
    std::function<TDataDirChange()> MakeChange;      // current folder, ini file, database copy
    std::function<void(const std::string&)> OpenFolder;  // ShellOpen
    std::function<void()> EndProgram;                // as after a cancelled login
    std::function<void(const std::exception&)> OnError;
    // After a backup folder was chosen: the recovery password of the key copy beside the backups.
    std::function<void()> ChooseRecoveryPassword;
  };
  // Dlg is not owned.
  TDataFolderFrm(IDataFolderDialogs& Dlg, THooks Hooks, QWidget* pParent = nullptr);

  void SetDataDir(const std::string& sDir);
  void SetBakDir(const std::string& sDir);
  std::string BakDir() const;

  // Also for the status line's double click.
  void BtStOpenDataDirClick();
  void BtStChangeDataDirClick();
  void BtStOpenBakDirClick();

  QLineEdit* EdStDataDir = nullptr;
  QLineEdit* EdStBakDir = nullptr;
  QPushButton* BtStOpenDataDir = nullptr;
  QPushButton* BtStChangeDataDir = nullptr;
  QPushButton* BtStOpenBakDir = nullptr;

 private:
  IDataFolderDialogs& m_Dlg;
  THooks m_Hooks;
};
