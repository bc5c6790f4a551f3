/*
 * Runs the login and the user editor on a test database with the real dialog forms, answered from
 * queues. TDmUsers asks the scripted dialogs for a form or a message; the next queued function
 * fills in the form and returns its result code, and the next queued button answers the message.
 * Both queues must be filled in the order of the flow before AskLogin or EditUsers is called.
 */
#include "shell/LoginFrm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <deque>
#include <functional>

#include "platform/crypto/ZqPasswordHash.h"
#include "support/DbFixture.h"
#include "support/QtAppFixture.h"

namespace {

// The real dialogs, answered by a script instead of the user.
class TScriptedFrmLoginDialogs final : public TFrmLoginDialogs {
 public:
  std::deque<std::function<int(TFrmLogin&)>> Dialogs;
  std::deque<int> Messages;
  std::vector<QString> MessageTexts;

 protected:
  int RunDialog(TFrmLogin& Dlg) override {
    // With the script used up the dialog counts as cancelled, so a flow that asks once more than
    // expected ends instead of waiting for a user.
    if (Dialogs.empty()) return QDialog::Rejected;
    auto f = Dialogs.front();
    Dialogs.pop_front();
    return f(Dlg);
  }
  int RunMessage(QMessageBox& Box) override {
    MessageTexts.push_back(Box.text());
    if (Messages.empty()) return QMessageBox::Cancel;
    int n = Messages.front();
    Messages.pop_front();
    return n;
  }
};

class LoginFrmTest : public TDbFixture {
 protected:
  void SetUp() override {
    TDbFixture::SetUp();
    // The hash cost is a global setting: it is lowered so that hashing passwords does not slow the
    // tests, and TearDown has to raise it again.
    SetPasswordHashCost(TPwHashCost::phcMinimal);
    TestApp();
  }
  void TearDown() override {
    SetPasswordHashCost(TPwHashCost::phcInteractive);
    TDbFixture::TearDown();
  }
};

TEST_F(LoginFrmTest, UserLoginThroughTheDialogWithRetry) {
  m_Dm->DbExecSQL("INSERT INTO USERS (FUSERNAME, FPASSWORD, FALLOW_WRITE) VALUES ('Anna', :P1, 0)",
                  {ZqHashPassword("pw")});
  TScriptedFrmLoginDialogs Dlg;
  bool bPasswordMasked = false, bUserEnabled = false;
  Dlg.Dialogs.push_back([](TFrmLogin& f) {
    // Differs from the stored 'Anna' in case and in the spaces around it, yet the second attempt
    // succeeds with this name, trimmed to "anna".
    f.EdUser()->setText(" anna ");
    f.EdPassword()->setText("fout");
    return int(QDialog::Accepted);
  });
  Dlg.Dialogs.push_back([&](TFrmLogin& f) {
    bPasswordMasked = f.EdPassword()->echoMode() == QLineEdit::Password;
    bUserEnabled = f.EdUser()->isEnabled();
    EXPECT_EQ(f.EdUser()->text(), "anna");  // the last typed name comes back
    // The refused password comes back selected, so retyping replaces it.
    EXPECT_EQ(f.EdPassword()->selectionStart(), 0);
    // Four is the length of "fout", so the whole text is selected.
    EXPECT_EQ(f.EdPassword()->selectionLength(), 4);
    f.EdPassword()->setText("pw");
    return int(QDialog::Accepted);
  });
  Dlg.Messages = {QMessageBox::Ok};
  TLoginState State;
  std::string sStored;
  TDmUsers Users(*m_Dm, State, Dlg, [&](const std::string& s) { sStored = s; });
  EXPECT_TRUE(Users.AskLogin(LOGIN_PROMPT_START, true));
  EXPECT_TRUE(bPasswordMasked);
  EXPECT_TRUE(bUserEnabled);
  ASSERT_EQ(Dlg.MessageTexts.size(), 1u);
  EXPECT_EQ(Dlg.MessageTexts[0], QString("Wachtwoord is ongeldig!\n") + LOGIN_PROMPT_START);
  // The name handed on for storing is the one typed, without its spaces, not the spelling in
  // USERS.
  EXPECT_EQ(sStored, "anna");
  EXPECT_FALSE(State.m_bAllowWrite);
}

TEST_F(LoginFrmTest, UserEditorDialogCarriesTheWriteBox) {
  m_Dm->DbExecSQL("UPDATE SETTINGS SET FLOGIN_PWD = :P1", {ZqHashPassword("oud")});
  TScriptedFrmLoginDialogs Dlg;
  Dlg.Dialogs.push_back([](TFrmLogin& f) {
    EXPECT_EQ(f.EdUser(), nullptr);  // single password: no name field
    f.EdPassword()->setText("oud");
    return int(QDialog::Accepted);
  });
  Dlg.Dialogs.push_back([](TFrmLogin& f) {
    EXPECT_TRUE(f.ChkAllowWrite()->isChecked());
    f.EdUser()->setText("Eerste");
    f.EdPassword()->setText("e1");
    return int(QDialog::Accepted);
  });
  Dlg.Messages = {QMessageBox::Ok};
  TLoginState State;
  State.m_bAllowWrite = true;
  TDmUsers(*m_Dm, State, Dlg, nullptr).EditUsers();
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM USERS WHERE FUSERNAME = 'Eerste' AND FALLOW_WRITE = 1"), 1);
  ASSERT_EQ(Dlg.MessageTexts.size(), 1u);
  // The message about the new user must not show the password just chosen.
  EXPECT_FALSE(Dlg.MessageTexts[0].contains("e1"));
}

}  // namespace
