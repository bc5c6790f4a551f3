#pragma once
// The VECOZO client's host as the program offers it: the certificate settings from the
// database, the provider code and test switch from the settings screen, the notices
// through the window's dialogs.
#include <functional>
#include <string>

#include "database/DataModule.h"
#include "exchange/VecozoClient.h"
#include "platform/certstore/ZqCertStore.h"
#include "shell/MainFrm.h"

class TFrmSettings;

class TShellVecozoHost : public IVecozoHost {
 public:
  TShellVecozoHost(TDM& Dm, IZqDialogs& Dialogs, std::string sInboxDir)
      : m_Dm(Dm), m_Dialogs(Dialogs), m_sInboxDir(std::move(sInboxDir)) {}
  void ReadCertificateSettings(std::string& sIssuer, std::string& sName, std::string& sSerial) override;
  int ReadSoapSenderRole() override;
  std::string AanbiederCode() override;
  bool SoapIsTest() override { return FrmMain != nullptr && FrmMain->SoapIsTest(); }
  bool PullWMO() override;
  bool PullJW() override;
  // The settings screen, once it exists, holds the pull switches.
  void SetSettingsSource(std::function<TFrmSettings*()> fSettings) { m_fSettings = std::move(fSettings); }
  std::string InboxDir() override { return m_sInboxDir; }
  void DeleteOrArchiveFile(const std::string& sFile, const std::string& sAddMsgType, bool bForceDelete) override;
  void MessageAccepted(int nMsgType, const std::string& sMsgRefOwnIdent) override {
    m_Dm.MessageAccepted(nMsgType, sMsgRefOwnIdent);
  }
  void KeepReceivedFile(const std::string& sFile, const std::string& sText) override {
    m_Dm.KeepReceivedFile(sFile, sText);
  }
  void ShowMessage(TVecozoDialogKind Kind, const std::string& sText) override;

 private:
  TDM& m_Dm;
  IZqDialogs& m_Dialogs;
  std::string m_sInboxDir;
  std::function<TFrmSettings*()> m_fSettings;
};

// Asks for a certificate file's passphrase in the password input dialog.
class TShellPassphraseDialog : public IZqPassphraseProvider {
 public:
  bool AskPassphrase(const std::string& sFileName, int nAttempt, std::string& sPassphrase) override;
};
