/*
 * Asks for a password, a login or a change to a user, and shows the notices around them. Each
 * question builds its dialog on the stack with the caller's current values filled in, runs it
 * modally through RunDialog and copies the fields back only after OK, so a cancelled dialog leaves
 * the caller's variables as they were. The message boxes take a parallel path through RunMessage,
 * and those two methods are where the program waits for the user.
 */
#include "shell/LoginFrm.h"

#include "platform/ui/ZqQtServices.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

namespace {

// A field holding only spaces comes back empty, which in the user editor is the way to delete a
// user.
std::string Out(const QLineEdit* p) { return p->text().trimmed().toStdString(); }

}  // namespace

TFrmLogin::TFrmLogin(TKind Kind, const QString& sCaption, const QString& sPrompt, QWidget* pParent)
    : QDialog(pParent) {
  setWindowTitle(sCaption);
  setObjectName("FrmLogin");
  auto* pLayout = new QVBoxLayout(this);
  m_pLbPrompt = new QLabel(sPrompt, this);
  m_pLbPrompt->setWordWrap(true);
  pLayout->addWidget(m_pLbPrompt);
  auto* pForm = new QFormLayout();
  // EdUser() stays null for lkPassword, so only the callers of the other two kinds may use it.
  if (Kind != TKind::lkPassword) {
    m_pEdUser = new QLineEdit(this);
    m_pEdUser->setObjectName("EdUser");
    pForm->addRow(QStringLiteral("Gebruiker"), m_pEdUser);
  }
  m_pEdPassword = new QLineEdit(this);
  m_pEdPassword->setObjectName("EdPassword");
  m_pEdPassword->setEchoMode(QLineEdit::Password);
  pForm->addRow(QStringLiteral("Wachtwoord"), m_pEdPassword);
  pLayout->addLayout(pForm);
  // Likewise ChkAllowWrite() is null unless the dialog is made as lkUserEdit; AskUserEdit is its
  // one reader.
  if (Kind == TKind::lkUserEdit) {
    m_pChkWrite = new QCheckBox(QStringLiteral("Gebruiker mag administratie bewerken"), this);
    m_pChkWrite->setObjectName("ChkAllowWrite");
    pLayout->addWidget(m_pChkWrite);
    setMinimumWidth(460);
  }
  auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  pLayout->addWidget(pButtons);
}

int TFrmLoginDialogs::RunDialog(TFrmLogin& Dlg) { return ZqExecModal(Dlg); }
int TFrmLoginDialogs::RunMessage(QMessageBox& Box) { return ZqExecModal(Box); }

// Any answer but OK gives false, so a box that is closed without a choice counts as a refusal.
bool TFrmLoginDialogs::AskOkCancel(TZqDlgKind Kind, const std::string& sMsg, bool bOkIsDefault) {
  return RunMessage(*ZqMakeMessageBox(m_pParent, Kind, sMsg, QMessageBox::Ok | QMessageBox::Cancel,
                                      bOkIsDefault ? QMessageBox::Ok : QMessageBox::Cancel)) == QMessageBox::Ok;
}

bool TFrmLoginDialogs::AskPassword(const std::string& sPrompt, std::string& sPassword) {
  TFrmLogin Dlg(TFrmLogin::TKind::lkPassword, QStringLiteral("Inloggen"), ZqDialogText(sPrompt), m_pParent);
  Dlg.EdPassword()->setText(QString::fromStdString(sPassword));
  // A refused password comes back selected: what is typed next replaces it.
  Dlg.EdPassword()->selectAll();
  if (RunDialog(Dlg) != QDialog::Accepted) return false;
  sPassword = Out(Dlg.EdPassword());
  return true;
}

bool TFrmLoginDialogs::AskUserAndPassword(const std::string& sPrompt, bool bMayChangeUser, std::string& sUser,
                                          std::string& sPassword) {
  TFrmLogin Dlg(TFrmLogin::TKind::lkUserAndPassword, QStringLiteral("Inloggen"), ZqDialogText(sPrompt), m_pParent);
  Dlg.EdUser()->setText(QString::fromStdString(sUser));
  // The name is read back after OK even from a disabled field; it then returns trimmed but
  // otherwise unchanged.
  Dlg.EdUser()->setEnabled(bMayChangeUser);
  Dlg.EdPassword()->setText(QString::fromStdString(sPassword));
  Dlg.EdPassword()->selectAll();
  // With a name filled in, the password is what is left to type, so the cursor starts there.
  if (!sUser.empty()) Dlg.EdPassword()->setFocus();
  if (RunDialog(Dlg) != QDialog::Accepted) return false;
  sUser = Out(Dlg.EdUser());
  sPassword = Out(Dlg.EdPassword());
  return true;
}

bool TFrmLoginDialogs::AskUserEdit(std::string& sUser, std::string& sPassword, bool& bAllowWrite) {
  TFrmLogin Dlg(TFrmLogin::TKind::lkUserEdit, QStringLiteral("Gebruikers toevoegen, wijzigen en verwijderen"),
                QStringLiteral("Tip: Laat wachtwoord leeg om een gebruiker te verwijderen."), m_pParent);
  Dlg.EdUser()->setText(QString::fromStdString(sUser));
  Dlg.EdPassword()->setText(QString::fromStdString(sPassword));
  Dlg.ChkAllowWrite()->setChecked(bAllowWrite);
  if (RunDialog(Dlg) != QDialog::Accepted) return false;
  // Nothing is checked here: an empty password is a valid answer, and the caller decides what it
  // means.
  sUser = Out(Dlg.EdUser());
  sPassword = Out(Dlg.EdPassword());
  bAllowWrite = Dlg.ChkAllowWrite()->isChecked();
  return true;
}

bool TFrmLoginDialogs::Warning(const std::string& sMsg) { return AskOkCancel(dkWarning, sMsg, true); }

bool TFrmLoginDialogs::Confirm(const std::string& sMsg) { return AskOkCancel(dkConfirmation, sMsg, true); }

bool TFrmLoginDialogs::ConfirmCancelDefault(const std::string& sMsg) {
  return AskOkCancel(dkConfirmation, sMsg, false);
}

void TFrmLoginDialogs::Information(const std::string& sMsg) {
  RunMessage(*ZqMakeMessageBox(m_pParent, dkInformation, sMsg, QMessageBox::Ok, QMessageBox::NoButton));
}
