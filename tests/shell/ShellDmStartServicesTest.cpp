#include "shell/ShellDmStartServices.h"

#include <gtest/gtest.h>

#include "shell/InputQueryFrm.h"
#include "shell/ShellTestSupport.h"

#include <QMessageBox>

TEST(QtDmShellServices, ListChoiceAndConfirmation) {
  TScriptedModal Script;
  TScriptedDialogs Dlg;
  TQtDmShellServices Svc(Dlg);
  Svc.ListSelectInit("Administratie", "Kies een administratie", false, true);
  Svc.ListSelectAddItem("Praktijk A", 0);
  Svc.ListSelectAddItem("Praktijk B", 1);
  Script.Then([](QDialog& d) {
    auto& f = dynamic_cast<TFrmListSelect&>(d);
    EXPECT_EQ(2, f.List->count());
    f.List->setCurrentRow(1);
    return static_cast<int>(QDialog::Accepted);
  });
  int nIdx = -5;
  EXPECT_TRUE(Svc.ListSelectExecute(nIdx));
  EXPECT_EQ(1, nIdx);
  // Cancel answers False with -1.
  Svc.ListSelectInit("Administratie", "Kies", false, true);
  Svc.ListSelectAddItem("Praktijk A", 0);
  Script.Then([](QDialog&) { return static_cast<int>(QDialog::Rejected); });
  EXPECT_FALSE(Svc.ListSelectExecute(nIdx));
  EXPECT_EQ(-1, nIdx);
  // The confirmation has Cancel as its default.
  Script.Then([](QDialog& d) {
    auto& Box = dynamic_cast<QMessageBox&>(d);
    EXPECT_EQ(Box.button(QMessageBox::Cancel), Box.defaultButton());
    return static_cast<int>(QMessageBox::Cancel);
  });
  EXPECT_FALSE(Svc.ConfirmOkCancel("Doorgaan?"));
  Script.Then([](QDialog&) { return static_cast<int>(QMessageBox::Ok); });
  EXPECT_TRUE(Svc.ConfirmOkCancel("Doorgaan?"));
  Svc.ShowWarning("Let op");
  ASSERT_EQ(1u, Dlg.Shown.size());
  EXPECT_EQ(dkWarning, Dlg.Shown[0].first);
  EXPECT_EQ(0, Script.m_nUnexpected);
}

TEST(QtDmShellServices, RecoveryPasswordsAreTypedMasked) {
  TScriptedModal Script;
  TScriptedDialogs Dlg;
  TQtDmShellServices Svc(Dlg);
  Script.Then([](QDialog& d) {
    auto& f = dynamic_cast<TFrmInputQuery&>(d);
    EXPECT_EQ(QLineEdit::Password, f.EdText1->echoMode());
    EXPECT_EQ(QLineEdit::Password, f.EdText2->echoMode());
    f.EdText1->setText(" een wachtwoord ");
    f.EdText2->setText(" een wachtwoord");
    return static_cast<int>(QDialog::Accepted);
  });
  std::string s1, s2;
  ASSERT_TRUE(Svc.AskNewPassword("Herstelwachtwoord", "Kies", s1, s2));
  // Spaces are part of a password: nothing is trimmed.
  EXPECT_EQ(" een wachtwoord ", s1);
  EXPECT_EQ(" een wachtwoord", s2);
  Script.Then([](QDialog& d) {
    auto& f = dynamic_cast<TFrmInputQuery&>(d);
    EXPECT_EQ(QLineEdit::Password, f.EdText1->echoMode());
    EXPECT_TRUE(f.EdText2->isHidden());
    f.EdText1->setText("geheim ");
    return static_cast<int>(QDialog::Accepted);
  });
  std::string s;
  ASSERT_TRUE(Svc.AskPassword("Herstelwachtwoord", "Voer in", s));
  EXPECT_EQ("geheim ", s);
  Script.Then([](QDialog&) { return static_cast<int>(QDialog::Rejected); });
  EXPECT_FALSE(Svc.AskPassword("Herstelwachtwoord", "Voer in", s));
  EXPECT_EQ(0, Script.m_nUnexpected);
}
