#include "shell/ShellProgram.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "platform/crypto/ZqPasswordHash.h"
#include "shell/LoginFrm.h"
#include "shell/MainFrm.h"
#include "shell/DataFolderFrm.h"
#include "shell/ProdCodesFrm.h"
#include "shell/SettingsFrm.h"
#include "support/ShellTestSupport.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

class ShellProgramTest : public TTvlTest {
 protected:
  std::string DbFile() const { return (m_TempDir.Path() / "Tovenlark" / "DB" / "Tovenlark.sdb").string(); }
  // One run on the temp home; Loop runs inside the window's life instead of the event loop.
  int Run(const std::function<void(TFrmMain&)>& Loop) {
    TShellProgramOptions Opt;
    Opt.sHomeDir = m_TempDir.Str();
    Opt.RunLoop = [&Loop](TFrmMain& Main) {
      Loop(Main);
      return 0;
    };
    return RunShellProgram(m_Dialogs, Opt);
  }
  TScriptedModal m_Modal;
  TScriptedDialogs m_Dialogs;
};

TEST_F(ShellProgramTest, FreshHomeCreatesTheAdministrationAfterConfirmationAndClosesInOrder) {
  QString sFirstBoxName;
  m_Modal.Then([&sFirstBoxName](QDialog& d) {
    EXPECT_NE(nullptr, dynamic_cast<QMessageBox*>(&d));
    sFirstBoxName = QGuiApplication::applicationDisplayName();
    return static_cast<int>(QMessageBox::Ok);
  });
  bool bLooped = false;
  Run([&](TFrmMain& Main) {
    bLooped = true;
    // One title form from the first box on.
    EXPECT_EQ(sFirstBoxName, TFrmMain::Caption());
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), TFrmMain::Caption());
    EXPECT_TRUE(fs::exists(DbFile()));
    ASSERT_NE(nullptr, DM);
    EXPECT_FALSE(DM->InitFailed());
    EXPECT_TRUE(Main.Initialized());
    // No password yet: the user may write, through the guard chain.
    EXPECT_TRUE(DM->Login.m_bAllowWrite.load());
    EXPECT_EQ(&Main, DM->ProductShell());
    EXPECT_EQ(static_cast<IDmShell*>(&Main), DM->Shell());
    EXPECT_NO_THROW(DM->DbExecSQL("UPDATE SETTINGS SET FCOMPANY = 'Zorg BV', FAANBIEDER = 12345678"));
    // The settings tab hosts the settings screen, loaded from the database.
    auto* pCompany = Main.TabSettings->findChild<QLineEdit*>("EdStCompany");
    ASSERT_NE(nullptr, pCompany);
    // Closing: the sync log-out, then the data module's end, once.
    EXPECT_FALSE(DM->m_nOnDestroyCalled);
    Main.close();
    // The code was never filled in: the start and the close name no invalid code.
    for (const auto& [Kind, sMsg] : m_Dialogs.Shown) EXPECT_EQ(sMsg.find("Ongeldige AGB code"), std::string::npos);
    EXPECT_TRUE(DM->m_nOnDestroyCalled);
    EXPECT_FALSE(DM->dbLocal.IsOpen());
  });
  EXPECT_TRUE(bLooped);
  EXPECT_EQ(0, m_Modal.m_nUnexpected);
  EXPECT_EQ(0u, m_Modal.Pending());
  EXPECT_EQ(nullptr, DM);
  EXPECT_EQ(nullptr, FrmMain);

  // The second start opens the same administration without asking.
  m_Dialogs.Shown.clear();
  Run([&](TFrmMain& Main) {
    // With the AGB code set only the password tip shows.
    for (const auto& Msg : m_Dialogs.Shown) EXPECT_EQ(std::string::npos, Msg.second.find("AGB")) << Msg.second;
    EXPECT_TRUE(Main.Initialized());
    EXPECT_EQ("Zorg BV", DM->DbGetStr("SELECT FCOMPANY FROM SETTINGS"));
    auto* pCompany = Main.TabSettings->findChild<QLineEdit*>("EdStCompany");
    ASSERT_NE(nullptr, pCompany);
    EXPECT_EQ("Zorg BV", pCompany->text().toStdString());
    // Leaving the settings with a pending change keeps the user there and writes nothing.
    Main.TC->setCurrentWidget(Main.TabSettings);
    pCompany->setText("Andere Zorg BV");
    Main.TC->setCurrentWidget(Main.TabProducten);
    EXPECT_EQ(Main.TabSettings, Main.TC->currentWidget());
    EXPECT_EQ("Zorg BV", DM->DbGetStr("SELECT FCOMPANY FROM SETTINGS"));
    pCompany->setText("Zorg BV");
    Main.TC->setCurrentWidget(Main.TabProducten);
    EXPECT_EQ(Main.TabProducten, Main.TC->currentWidget());
  });
  EXPECT_EQ(0, m_Modal.m_nUnexpected);
  EXPECT_EQ(0u, m_Modal.Pending());
}

TEST_F(ShellProgramTest, WarningsFoundBeforeTheStartReachTheProgramsLog) {
  m_Modal.Then([](QDialog&) { return static_cast<int>(QMessageBox::Ok); });
  TShellProgramOptions Opt;
  Opt.sHomeDir = m_TempDir.Str();
  Opt.StartWarnings = {"Qt's Dutch translations are not installed"};
  Opt.RunLoop = [](TFrmMain&) { return 0; };
  RunShellProgram(m_Dialogs, Opt);
  std::string sLog;
  for (const auto& E : fs::directory_iterator(m_TempDir.Path() / "Tovenlark" / "Logs")) {
    std::ifstream f(E.path(), std::ios::binary);
    sLog += std::string(std::istreambuf_iterator<char>(f), {});
  }
  EXPECT_NE(sLog.find("Qt's Dutch translations are not installed"), std::string::npos) << sLog;
}

TEST_F(ShellProgramTest, SettingsTabHostsProductCodesAndTheDataFolderRow) {
  m_Modal.Then([](QDialog&) { return static_cast<int>(QMessageBox::Ok); });
  Run([&](TFrmMain& Main) {
    EXPECT_NE(nullptr, Main.TabSettings->findChild<TProdCodesFrm*>());
    auto* pDf = Main.TabSettings->findChild<TDataFolderFrm*>();
    auto* pSt = Main.TabSettings->findChild<TFrmSettings*>();
    ASSERT_NE(nullptr, pDf);
    ASSERT_NE(nullptr, pSt);
    EXPECT_EQ(DM->m_sDataDir, pDf->EdStDataDir->text().toStdString());
    const QString sStored = pSt->EdStBakDir->text();
    EXPECT_EQ(sStored.toStdString(), pDf->BakDir());
    // The row's backup folder is the one the settings save; cancel shows the stored one again.
    pDf->EdStBakDir->setText("/elders/TovenlarkBackup");
    EXPECT_EQ("/elders/TovenlarkBackup", pSt->EdStBakDir->text().toStdString());
    pSt->BtStCancelClick();
    EXPECT_EQ(sStored.toStdString(), pDf->BakDir());
    // The side menu refreshes only the two numbers: what the user typed stays.
    Main.TC->setCurrentWidget(Main.TabSettings);
    pSt->EdStCompany->setText("Getypt");
    DM->DbExecSQL("UPDATE SETTINGS SET FINV_NEXT_NR = 42");
    Main.SbSettings->click();
    EXPECT_EQ("Getypt", pSt->EdStCompany->text().toStdString());
    EXPECT_EQ(42, pSt->EdStInvoiceNextNbr->value());
    pSt->BtStCancelClick();
    Main.close();
  });
  EXPECT_EQ(0, m_Modal.m_nUnexpected);
}

TEST_F(ShellProgramTest, CancelAtConfirmationCreatesNothingAndSkipsTheWindowSetUp) {
  m_Modal.Then([](QDialog&) { return static_cast<int>(QMessageBox::Cancel); });
  Run([&](TFrmMain& Main) {
    EXPECT_TRUE(DM->InitFailed());
    EXPECT_FALSE(Main.Initialized());
  });
  EXPECT_FALSE(fs::exists(DbFile()));
  EXPECT_EQ(0, m_Modal.m_nUnexpected);
  EXPECT_EQ(0u, m_Modal.Pending());
  // The reason is shown once the window exists.
  ASSERT_FALSE(m_Dialogs.Shown.empty());
  EXPECT_NE(std::string::npos, m_Dialogs.Shown.back().second.find("afgesloten"));
}

// A database of a newer version: the window skips its set-up and shows the refusal in Dutch.
TEST_F(ShellProgramTest, ADatabaseOfANewerVersionIsRefusedWithItsReasonShown) {
  m_Modal.Then([](QDialog&) { return static_cast<int>(QMessageBox::Ok); });
  Run([&](TFrmMain&) { DM->dbLocal.ExecRaw("UPDATE SETTINGS SET FDB_VERSIE = FDB_VERSIE + 1"); });
  m_Dialogs.Shown.clear();
  Run([&](TFrmMain& Main) {
    EXPECT_TRUE(DM->InitFailed());
    EXPECT_FALSE(Main.Initialized());
  });
  EXPECT_EQ(0, m_Modal.m_nUnexpected);
  ASSERT_FALSE(m_Dialogs.Shown.empty());
  EXPECT_EQ(m_Dialogs.Shown.back().first, dkError);
  EXPECT_EQ(m_Dialogs.Shown.back().second.rfind(FormatUS("De Tovenlark database is bijgewerkt door een nieuwere versie "
                                                         "van Tovenlark (databaseversie %d;",
                                                         DB_VERSION_NEW + 1),
                                                0),
            0u)
      << m_Dialogs.Shown.back().second;
}

TEST_F(ShellProgramTest, ViewerLogsInReadOnlyAndCancelEndsTheProgram) {
  m_Modal.Then([](QDialog&) { return static_cast<int>(QMessageBox::Ok); });
  Run([&](TFrmMain&) {
    DM->DbExecSQL("INSERT INTO USERS (FUSERNAME, FPASSWORD, FALLOW_WRITE) VALUES ('Beheer', :P1, 1)",
                  {ZqHashPassword("schrijf")});
    DM->DbExecSQL("INSERT INTO USERS (FUSERNAME, FPASSWORD, FALLOW_WRITE) VALUES ('Lezer', :P1, 0)",
                  {ZqHashPassword("lees")});
  });

  m_Modal.Then([](QDialog& d) {
    auto& Dlg = dynamic_cast<TFrmLogin&>(d);
    Dlg.EdUser()->setText("lezer");
    Dlg.EdPassword()->setText("lees");
    return static_cast<int>(QDialog::Accepted);
  });
  Run([&](TFrmMain& Main) {
    EXPECT_TRUE(Main.Initialized());
    EXPECT_FALSE(DM->Login.m_bAllowWrite.load());
    // Both halves refuse: the action gate and the data layer.
    EXPECT_TRUE(Main.ShowWarningWhenNotAllowed("het wijzigen van de instellingen", RIGHTS_WRITE));
    EXPECT_THROW(DM->DbExecSQL("UPDATE SETTINGS SET FCOMPANY = 'X'"), std::exception);
  });
  EXPECT_EQ(0, m_Modal.m_nUnexpected);
  EXPECT_EQ(0u, m_Modal.Pending());

  m_Modal.Then([](QDialog&) { return static_cast<int>(QDialog::Rejected); });
  Run([&](TFrmMain& Main) {
    EXPECT_FALSE(Main.Initialized());
    EXPECT_FALSE(DM->Login.m_bAllowWrite.load());
  });
  EXPECT_EQ(0, m_Modal.m_nUnexpected);
  EXPECT_EQ(0u, m_Modal.Pending());
}

}  // namespace
