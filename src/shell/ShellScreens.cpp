#include "shell/ShellScreens.h"

#include <QComboBox>
#include <QLayout>

#include <QDesktopServices>
#include <QFormLayout>
#include <QLineEdit>
#include <QUrl>

#include "care/ui/TrajectoriesFrm.h"
#include "database/DbSecrets.h"
#include "database/DmDataFolder.h"
#include "platform/ui/ZqQtServices.h"
#include "shell/DataFolderFrm.h"
#include "shell/InputQueryFrm.h"
#include "shell/ProdCodesFrm.h"

TShellScreens::TShellScreens(TDM& Dm) : m_Dm(Dm) {}
TShellScreens::~TShellScreens() = default;

void TShellScreens::PrepareGrids(TFrmMain& Main) {
  PrepareTrajectories(Main);
  if (m_pSettings != nullptr) return;
  if (!m_pLoginDialogs) m_pLoginDialogs = std::make_unique<TFrmLoginDialogs>(&Main);
  TSettingsFrmHost Host;
  Host.ShowWarningWhenNotAllowed = [&Main](const std::string& s) {
    return Main.ShowWarningWhenNotAllowed(s, RIGHTS_WRITE);
  };
  Host.SyncEnabled = [&Main] { return Main.Data().Sync().Enabled(); };
  Host.HandleException = [&Main](const std::exception& E) { Main.AppExceptionHandler(E); };
  Host.ShowFeedback = [&Main](const std::string& s) { Main.ShowFeedback(s, "", 100, 0); };
  Host.pLoginDialogs = m_pLoginDialogs.get();
  Host.StoreUsername = [this](const std::string& s) { m_Dm.SetAndStoreUsername(s); };
  TFrmLoginDialogs* pDlg = m_pLoginDialogs.get();
  Host.ConfirmCancelDefault = [pDlg](const std::string& s) { return pDlg->ConfirmCancelDefault(s); };
  Host.sDataDir = m_Dm.m_sDataDir;

  // The product codes list: saved and checked with the settings, reloaded with them.
  TProdCodesFrm::THooks PcHooks;
  PcHooks.ShowWarningWhenNotAllowed = [&Main](const std::string& s) {
    return Main.ShowWarningWhenNotAllowed(s, RIGHTS_WRITE);
  };
  PcHooks.OnError = [&Main](const std::exception& E) { Main.AppExceptionHandler(E); };
  PcHooks.QueryFilter = [](TProdCodesFilter& F) {
    return InputQueryValuesAndCheck("Filter productcodes",
                                    "Filter op onderstaande tekst of laat beide leeg om alle codes te tonen",
                                    "Bevat dit WEL", "Bevat dit NIET", "Alleen als 'Bevat dit WEL' aan begin staat",
                                    F.sIncl, F.sExcl, F.bOnStart, 0, 0, 3, 560);
  };
  m_pProdCodes = new TProdCodesFrm(m_Dm, std::move(PcHooks), Main.TabSettings);
  Host.pProdCodes = m_pProdCodes;
  TProdCodesFrm* pPc = m_pProdCodes;
  Host.LoadProdCodes = [pPc] { pPc->LoadCodesGridFromDB(); };

  m_pSettings = new TFrmSettings(m_Dm, m_Dm.Login, std::move(Host), Main.TabSettings);
  m_pSettings->SetMextraLinkEditor(m_pMextraLinks);
  Main.TabSettings->layout()->addWidget(m_pSettings);
  Main.TabSettings->layout()->addWidget(m_pProdCodes);
  Main.GrdStCodes->hide();

  // The data folder row: it takes over the screen's own data and backup folder edits, whose values
  // it mirrors so that the settings still load and save the backup folder.
  m_pDataFolderDialogs = std::make_unique<TQtDataFolderDialogs>(&Main);
  TDataFolderFrm::THooks DfHooks;
  TDM* pDm = &m_Dm;
  DfHooks.MakeChange = [pDm] {
    TDataDirChange Change;
    Change.sCurrentDataDir = pDm->m_sDataDir;
    Change.sIniFile = pDm->IniFilename();
    Change.CopyDatabase = [pDm](const std::string& sDest) {
      BackupOpenDatabase(pDm->dbLocal, sDest, ReadDbSecrets(pDm->m_sIniDir).sPageKey);
    };
    return Change;
  };
  DfHooks.OpenFolder = [](const std::string& sDir) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(sDir)));
  };
  DfHooks.EndProgram = [&Main] { Main.m_Terminate(); };
  DfHooks.OnError = [&Main](const std::exception& E) { Main.AppExceptionHandler(E); };
  m_pDataFolder = new TDataFolderFrm(*m_pDataFolderDialogs, std::move(DfHooks), Main.TabSettings);
  m_pDataFolder->SetDataDir(m_Dm.m_sDataDir);
  Main.TabSettings->layout()->addWidget(m_pDataFolder);
  if (auto* pForm = qobject_cast<QFormLayout*>(m_pSettings->EdStBakDir->parentWidget()->layout())) {
    pForm->setRowVisible(m_pSettings->EdStBakDir, false);
    pForm->setRowVisible(m_pSettings->EdStDataDir, false);
  }
  TFrmSettings* pSt = m_pSettings;
  TDataFolderFrm* pDf = m_pDataFolder;
  QObject::connect(pSt->EdStBakDir, &QLineEdit::textChanged, pDf, [pDf](const QString& s) {
    if (pDf->BakDir() != s.toStdString()) pDf->SetBakDir(s.toStdString());
  });
  QObject::connect(pDf->EdStBakDir, &QLineEdit::textChanged, pSt, [pSt, pDf](const QString&) {
    const QString s = QString::fromStdString(pDf->BakDir());
    if (pSt->EdStBakDir->text() != s) pSt->EdStBakDir->setText(s);
  });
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

void TShellScreens::SetMextraLinkEditor(IMextraLinkEditor* pEditor) {
  m_pMextraLinks = pEditor;
  if (m_pSettings != nullptr) m_pSettings->SetMextraLinkEditor(pEditor);
}

void TShellScreens::LoadSettings(TFrmMain& Main, bool bShowing) {
  if (m_pSettings == nullptr) return;
  // Opened from the side menu only the numbers can have moved on (claims and invoices made meanwhile).
  m_pSettings->LoadSettings(bShowing);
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

// ---- Trajectories (src/care/ui/TrajectoriesFrm) ----

void TShellScreens::PrepareTrajectories(TFrmMain& Main) {
  if (m_pTrajectories == nullptr) m_pTrajectories = new TTrajectoriesFrm(m_Dm, Main);
}

void TShellScreens::LoadProductenGridFromDB(TFrmMain&) {
  if (m_pTrajectories) m_pTrajectories->LoadProductenGridFromDB(m_Dm.Product.ID());
}

void TShellScreens::UpdateProductenGridRow(TFrmMain&, int nRow) {
  if (m_pTrajectories) m_pTrajectories->UpdateProductenGridRow(nRow);
}

void TShellScreens::FillProductDetails(TFrmMain&) {
  if (m_pTrajectories) m_pTrajectories->FillProductDetails();
}

void TShellScreens::BtPrDtCloseClick(TFrmMain&) {
  if (m_pTrajectories) m_pTrajectories->BtPrDtCloseClick(true);
}
// ---- end of Trajectories ----
