#pragma once
// The login dialog and the user editor's dialog, and the Qt side of the
// dialogs that the login and user rules (database/DmUsers.h) ask for.
#include <QDialog>
#include <QString>

#include "database/DmUsers.h"
#include "platform/base/ZqNotice.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMessageBox;

// One dialog for the three forms: password only, user and password, and the
// user editor with its write check box. Fields come back trimmed.
class TFrmLogin : public QDialog {
  Q_OBJECT
 public:
  enum class TKind { lkPassword, lkUserAndPassword, lkUserEdit };
  TFrmLogin(TKind Kind, const QString& sCaption, const QString& sPrompt, QWidget* pParent = nullptr);

  QLineEdit* EdUser() const { return m_pEdUser; }
  QLineEdit* EdPassword() const { return m_pEdPassword; }
  QCheckBox* ChkAllowWrite() const { return m_pChkWrite; }

 private:
  QLabel* m_pLbPrompt = nullptr;
  QLineEdit* m_pEdUser = nullptr;
  QLineEdit* m_pEdPassword = nullptr;
  QCheckBox* m_pChkWrite = nullptr;
};

class TFrmLoginDialogs : public ILoginDialogs {
 public:
  explicit TFrmLoginDialogs(QWidget* pParent = nullptr) : m_pParent(pParent) {}

  bool AskPassword(const std::string& sPrompt, std::string& sPassword) override;
  bool AskUserAndPassword(const std::string& sPrompt, bool bMayChangeUser, std::string& sUser,
                          std::string& sPassword) override;
  bool AskUserEdit(std::string& sUser, std::string& sPassword, bool& bAllowWrite) override;
  bool Warning(const std::string& sMsg) override;
  bool Confirm(const std::string& sMsg) override;
  void Information(const std::string& sMsg) override;
  // A confirmation whose default button is Cancel.
  bool ConfirmCancelDefault(const std::string& sMsg);

 protected:
  // Shows a dialog modally; tests override these to answer without blocking.
  virtual int RunDialog(TFrmLogin& Dlg);
  virtual int RunMessage(QMessageBox& Box);

 private:
  // A box with OK and Cancel, run through RunMessage; True for OK.
  bool AskOkCancel(TZqDlgKind Kind, const std::string& sMsg, bool bOkIsDefault);

  QWidget* m_pParent;
};
