#include "shell/ShellScreens.h"

#include <QComboBox>
#include <QLayout>

#include "platform/ui/ZqQtServices.h"

void TShellScreens::PrepareGrids(TFrmMain& Main) {
  if (m_pSettings != nullptr) return;
  if (!m_pLoginDialogs) m_pLoginDialogs = std::make_unique<TFrmLoginDialogs>(&Main);
  TSettingsFrmHost Host;
  Host.ShowWarningWhenNotAllowed = [&Main](const std::string& s) {
    return Main.ShowWarningWhenNotAllowed(s, RIGHTS_WRITE);
  };
  Host.SyncEnabled = [&Main] { return Main.Data().Sync().Enabled(); };
  Host.HandleException = [&Main](const std::exception& E) { Main.AppExceptionHandler(E); };
  Host.ShowFeedback = [&Main](const std::string& s) { Main.SetAndLogStatusText(s, llInfo); };
  Host.pLoginDialogs = m_pLoginDialogs.get();
  Host.StoreUsername = [this](const std::string& s) { m_Dm.SetAndStoreUsername(s); };
  TFrmLoginDialogs* pDlg = m_pLoginDialogs.get();
  Host.ConfirmCancelDefault = [pDlg](const std::string& s) { return pDlg->ConfirmCancelDefault(s); };
  Host.sDataDir = m_Dm.m_sDataDir;
  m_pSettings = new TFrmSettings(m_Dm, m_Dm.Login, std::move(Host), Main.TabSettings);
  Main.TabSettings->layout()->addWidget(m_pSettings);
  // The window's own copies of these settings only serve its readers; the screen shows them.
  for (QWidget* p : std::initializer_list<QWidget*>{Main.EdStAanbieder, Main.LbStError, Main.EdStCertIssuer,
                                                    Main.EdStCertName, Main.EdStCertSerialNum, Main.EdStInfCareKey,
                                                    Main.ChkStSoapIsTest, Main.ChkStUseVAT, Main.ChkStUseSoap,
                                                    Main.ChkStNoPasswordWarn, Main.CbStEditEuroAsPct})
    p->hide();
  QObject::connect(m_pSettings->CbStEditEuroAsPct, &QComboBox::currentIndexChanged, Main.CbStEditEuroAsPct,
                   [&Main](int n) { Main.CbStEditEuroAsPct->setCurrentIndex(n); });
  QObject::connect(m_pSettings->ChkStUseVAT, &QCheckBox::toggled, Main.ChkStUseVAT, &QCheckBox::setChecked);
  QObject::connect(m_pSettings->ChkStUseSoap, &QCheckBox::toggled, Main.ChkStUseSoap, &QCheckBox::setChecked);
  QObject::connect(m_pSettings->ChkStNoPasswordWarn, &QCheckBox::toggled, Main.ChkStNoPasswordWarn,
                   &QCheckBox::setChecked);
  QObject::connect(m_pSettings->ChkStSoapIsTest, &QCheckBox::toggled, Main.ChkStSoapIsTest, &QCheckBox::setChecked);
}

void TShellScreens::LoadSettings(TFrmMain& Main, bool bShowing) {
  (void)bShowing;
  if (m_pSettings == nullptr) return;
  m_pSettings->LoadSettings(false);
  Main.CbStEditEuroAsPct->setCurrentIndex(m_pSettings->CbStEditEuroAsPct->currentIndex());
  Main.ChkStUseVAT->setChecked(m_pSettings->ChkStUseVAT->isChecked());
  Main.ChkStUseSoap->setChecked(m_pSettings->ChkStUseSoap->isChecked());
  Main.ChkStNoPasswordWarn->setChecked(m_pSettings->ChkStNoPasswordWarn->isChecked());
}

bool TShellScreens::SaveSettings(TFrmMain& Main, bool bAskFirst) {
  (void)bAskFirst;
  if (m_pSettings == nullptr) return false;
  try {
    return m_pSettings->SaveSettings(false);
  } catch (const std::exception& E) {
    Main.AppExceptionHandler(E);
    return true;
  }
}

bool TShellScreens::AskLogin(TFrmMain& Main, const std::string& sPrompt, bool bMayChangeUser) {
  if (!m_pLoginDialogs) m_pLoginDialogs = std::make_unique<TFrmLoginDialogs>(&Main);
  TDmUsers Users(m_Dm, m_Dm.Login, *m_pLoginDialogs, [this](const std::string& s) { m_Dm.SetAndStoreUsername(s); });
  return Users.AskLogin(sPrompt, bMayChangeUser);
}
