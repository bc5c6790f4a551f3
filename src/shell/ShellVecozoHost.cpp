/*
 * Answers the VECOZO client from three sources: the SETTINGS table through the data module, the
 * provider code from the main window's edit, and the pull switches from the settings screen's
 * check boxes. The window or the screen may be absent, and then the code is empty and the switches
 * are off. The passphrase dialog stands apart and shares no state with the host.
 */
#include "shell/ShellVecozoHost.h"

#include <QCheckBox>

#include "shell/SettingsFrm.h"

#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "platform/ui/ZqQtServices.h"
#include "shell/InputQueryFrm.h"

void TShellVecozoHost::ReadCertificateSettings(std::string& sIssuer, std::string& sName, std::string& sSerial) {
  m_Dm.DbGet3StrDef("SELECT FCERT_ISSUER, FCERT_NAME, FCERT_SERIALNUM FROM SETTINGS", sIssuer, sName, sSerial,
                    assAllowNullFieldsAndNoRecords, "", "", "");
}

int TShellVecozoHost::ReadSoapSenderRole() { return m_Dm.DbGetIntDef("SELECT FSOAP_SND_ROL FROM SETTINGS", 0); }

std::string TShellVecozoHost::AanbiederCode() {
  return FrmMain != nullptr ? FromQ(FrmMain->EdStAanbieder->text()) : std::string();
}

void TShellVecozoHost::DeleteOrArchiveFile(const std::string& sFile, const std::string& sAddMsgType,
                                           bool bForceDelete) {
  m_Dm.DeleteOrArchiveFile(sFile, sAddMsgType, bForceDelete);
}

bool TShellVecozoHost::PullWMO() {
  // Asked for at each call, since the screen can appear later. The answer follows the box as it
  // stands on the screen, stored or not.
  const TFrmSettings* p = m_fSettings ? m_fSettings() : nullptr;
  return p != nullptr && p->ChkStPullWMO != nullptr && p->ChkStPullWMO->isChecked();
}

bool TShellVecozoHost::PullJW() {
  const TFrmSettings* p = m_fSettings ? m_fSettings() : nullptr;
  return p != nullptr && p->ChkStPullJW != nullptr && p->ChkStPullJW->isChecked();
}

void TShellVecozoHost::ShowMessage(TVecozoDialogKind Kind, const std::string& sText) {
  m_Dialogs.ShowMessage(Kind == TVecozoDialogKind::Information ? dkInformation
                        : Kind == TVecozoDialogKind::Warning   ? dkWarning
                                                               : dkError,
                        sText);
}

bool TShellPassphraseDialog::AskPassphrase(const std::string& sFileName, int nAttempt, std::string& sPassphrase) {
  // Attempt 1 asks plainly; from attempt 2 on the prompt first says the password was wrong.
  const std::string sPrompt = nAttempt > 1 ? Format("Onjuist wachtwoord. Wachtwoord van certificaat %s:", sFileName)
                                           : Format("Wachtwoord van certificaat %s:", sFileName);
  // Keeps the text of an earlier attempt out of the dialog.
  sPassphrase.clear();
  return InputQueryValue("Certificaat", sPrompt, sPassphrase, true, false);
}
