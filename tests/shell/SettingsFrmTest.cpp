#include "shell/SettingsFrm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "database/DataModule.h"
#include "support/DbFixture.h"

namespace {

class SettingsFrmTest : public TDbFixture {
 protected:
  void SetUp() override {
    TDbFixture::SetUp();
    m_Dm->DbExecSQL("UPDATE SETTINGS SET FAANBIEDER = 12345678, FDC_NEXT_YNR = 202300017, FCERT_SERIALNUM = 'ABC'");
    m_pApp = std::make_unique<QApplication>(m_argc, m_argv);
    m_Login.m_bAllowWrite = true;
    m_Host.ShowWarningWhenNotAllowed = [this](const std::string& s) {
      m_Gated.push_back(s);
      return !m_Login.m_bAllowWrite.load();
    };
    m_Host.HandleException = [this](const std::exception& e) { m_Errors.push_back(e.what()); };
    m_Host.ShowFeedback = [this](const std::string& s) { m_Feedback.push_back(s); };
    m_Host.sDataDir = "/data/dir";
  }
  void TearDown() override {
    m_pApp.reset();
    TDbFixture::TearDown();
  }
  int m_argc = 1;
  char m_sName[16] = "tvl_test_gui";
  char* m_argv[2] = {m_sName, nullptr};
  std::unique_ptr<QApplication> m_pApp;
  TLoginState m_Login;
  TSettingsFrmHost m_Host;
  std::vector<std::string> m_Gated, m_Errors, m_Feedback;
};

TEST_F(SettingsFrmTest, LoadsLockedAndReportsNoChangeAfterNewYear) {
  TFrmSettings Frm(*m_Dm, m_Login, m_Host);
  Frm.LoadSettings(false);
  EXPECT_EQ(Frm.EdStAanbieder->text(), "12345678");
  EXPECT_EQ(Frm.LbStAanbieder->text(), "AGB Zorgverlener");
  EXPECT_EQ(Frm.EdStDeclNextNbr->value(), 17);
  EXPECT_EQ(Frm.EdStDeclExample->text(), "DC202400017");
  EXPECT_EQ(Frm.EdStInvoiceExample->text(), "20240001");
  EXPECT_FALSE(Frm.EdStCertSerialNum->isEnabled());
  EXPECT_EQ(Frm.EdStCertSerialNum->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Frm.EdStLogin->text(), SETTINGS_LOGIN_FILLER);
  EXPECT_EQ(Frm.EdStDataDir->text(), "/data/dir");
  EXPECT_FALSE(Frm.SaveSettings(false));
  EXPECT_TRUE(Frm.LbStError->text().isEmpty());
}

TEST_F(SettingsFrmTest, EditCheckAndSaveThroughTheGate) {
  TFrmSettings Frm(*m_Dm, m_Login, m_Host);
  Frm.LoadSettings(false);
  Frm.EdStCompany->setText(" Zorg BV ");
  Frm.BtStCertSerialNum->click();
  EXPECT_TRUE(Frm.EdStCertSerialNum->isEnabled());
  EXPECT_EQ(Frm.EdStCertSerialNum->echoMode(), QLineEdit::Normal);
  Frm.EdStCertSerialNum->setText("ab cd");
  EXPECT_TRUE(Frm.SaveSettings(false));
  EXPECT_EQ(Frm.LbStError->text(), "Bevestig of annuleer eerst uw wijzigingen...\n");
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FCOMPANY FROM SETTINGS"), "");

  // A failed check focuses its control and reaches the exception handler.
  Frm.EdStAanbieder->setText("00123456");
  Frm.BtStSave->click();
  ASSERT_EQ(m_Errors.size(), 1u);
  EXPECT_EQ(m_Errors[0].rfind("Ongeldige AGB code!", 0), 0u);
  EXPECT_EQ(Frm.focusWidget(), Frm.EdStAanbieder);

  Frm.EdStAanbieder->setText("12345678");
  Frm.BtStSave->click();
  EXPECT_EQ(m_Gated, (std::vector<std::string>{"het wijzigen van de instellingen", "het wijzigen van de instellingen"}));
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FCOMPANY FROM SETTINGS"), "Zorg BV");
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FCERT_SERIALNUM FROM SETTINGS"), "ABCD");
  EXPECT_FALSE(Frm.EdStCertSerialNum->isEnabled());
  EXPECT_EQ(m_Feedback, std::vector<std::string>{"Instellingen opslaan..."});
}

TEST_F(SettingsFrmTest, ViewerIsStoppedByTheGateAndTheDataLayer) {
  m_Login.m_bAllowWrite = false;
  TFrmSettings Frm(*m_Dm, m_Login, m_Host);
  Frm.LoadSettings(false);
  Frm.EdStCompany->setText("Zorg BV");
  Frm.BtStSave->click();
  EXPECT_EQ(m_Gated.size(), 1u);
  EXPECT_THROW(Frm.SaveSettings(true), EZqError);  // even past the gate
  Frm.EdStAanbieder->setText("Praktijk");
  EXPECT_THROW(Frm.LbStAanbiederDblClick(), EZqError);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FSOAP_SND_ROL FROM SETTINGS"), 0);
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FCOMPANY FROM SETTINGS"), "");
}

TEST_F(SettingsFrmTest, SenderRoleByTheExactWordAfterConfirmation) {
  std::vector<std::string> Asked;
  m_Host.ConfirmCancelDefault = [&](const std::string& s) { Asked.push_back(s); return true; };
  TFrmSettings Frm(*m_Dm, m_Login, m_Host);
  Frm.LoadSettings(false);
  Frm.EdStAanbieder->setText("instelling");
  Frm.LbStAanbiederDblClick();
  EXPECT_TRUE(Asked.empty());
  Frm.EdStAanbieder->setText("Instelling");
  Frm.LbStAanbiederDblClick();
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_EQ(Asked[0], "U staat op het punt om uw Afzender-Rol aan te passen van Zorgverlener naar Instelling.\r\r"
                      "Weet u zeker dat u hiermee door wilt gaan?");
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FSOAP_SND_ROL FROM SETTINGS"), 2);
  EXPECT_EQ(Frm.LbStAanbieder->text(), "AGB Instelling");
  EXPECT_EQ(Frm.EdStAanbieder->text(), "12345678");
  EXPECT_FALSE(Frm.SaveSettings(false));  // the role word did not become the AGB code
}

}  // namespace
