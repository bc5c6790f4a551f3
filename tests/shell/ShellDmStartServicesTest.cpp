/*
 * Checks the Qt dialogs and the progress window that the data module uses while the program
 * starts. A test first queues a handler with Script.Then and then calls the service; the handler
 * receives the open dialog, inspects or fills it, and returns the result the user would have
 * given. Plain notices go to TScriptedDialogs instead, which stores them in Shown. The last test
 * runs a real data module on a temporary home, where the backup copy made at the start drives the
 * progress window.
 */
#include "shell/ShellDmStartServices.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "database/DataModule.h"
#include "shell/InputQueryFrm.h"
#include "support/ShellTestSupport.h"
#include "support/FakeDmShell.h"
#include "support/TestSupport.h"

#include <QMessageBox>

TEST(QtDmShellServices, ListChoiceAndConfirmation) {
  TScriptedModal Script;
  TScriptedDialogs Dlg;
  TQtDmShellServices Svc(Dlg);
  // A list is built in steps: ListSelectInit, one ListSelectAddItem for each row, then
  // ListSelectExecute, which shows it.
  Svc.ListSelectInit("Administratie", "Kies een administratie", false, true);
  Svc.ListSelectAddItem("Praktijk A", 0);
  Svc.ListSelectAddItem("Praktijk B", 1);
  Script.Then([](QDialog& d) {
    // The cast to a reference throws when another kind of dialog opens, so a wrong dialog cannot
    // pass unnoticed.
    auto& f = dynamic_cast<TFrmListSelect&>(d);
    EXPECT_EQ(2, f.List->count());
    f.List->setCurrentRow(1);
    return static_cast<int>(QDialog::Accepted);
  });
  // -5 is neither a row nor the -1 of a cancel, so the 1 expected below must have been written by
  // the call.
  int nIdx = -5;
  EXPECT_TRUE(Svc.ListSelectExecute(nIdx));
  EXPECT_EQ(1, nIdx);
  // Cancel answers False with -1.
  Svc.ListSelectInit("Administratie", "Kies", false, true);
  Svc.ListSelectAddItem("Praktijk A", 0);
  Script.Then([](QDialog&) { return static_cast<int>(QDialog::Rejected); });
  // nIdx still holds 1 from the first choice; the -1 shows that a cancel overwrites it.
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
  // A warning goes through Dlg and opens no modal dialog of its own, so it needs no handler in
  // Script.
  Svc.ShowWarning("Let op");
  ASSERT_EQ(1u, Dlg.Shown.size());
  EXPECT_EQ(dkWarning, Dlg.Shown[0].first);
  EXPECT_EQ(0, Script.m_nUnexpected);
}

// The start asks before the main window exists: a confirmation box of its own, standing alone,
// whose "\r" break lines as in every notice; Cancel is its default, so it carries the warning icon.
TEST(QtDmShellServices, TheStartsConfirmationIsARiskyQuestionWithoutOwner) {
  TScriptedModal Script;
  TScriptedDialogs Dlg;
  TQtDmShellServices Svc(Dlg);
  Script.Then([](QDialog& d) {
    auto& Box = dynamic_cast<QMessageBox&>(d);
    EXPECT_EQ(nullptr, Box.parentWidget());
    EXPECT_EQ(QStringLiteral("Bevestiging"), Box.windowTitle());
    EXPECT_EQ(QMessageBox::Warning, Box.icon());
    EXPECT_EQ(Box.button(QMessageBox::Cancel), Box.defaultButton());
    // The "\r" in the question passed below arrives in the box as "\n".
    EXPECT_EQ(QStringLiteral("De database bestaat nog niet.\nAanmaken?"), Box.text());
    EXPECT_EQ(QMessageBox::Ok | QMessageBox::Cancel, Box.standardButtons());
    return static_cast<int>(QMessageBox::Ok);
  });
  EXPECT_TRUE(Svc.ConfirmOkCancel("De database bestaat nog niet.\rAanmaken?"));
  EXPECT_EQ(0, Script.m_nUnexpected);
  // The question is a box of its own and does not pass through the notices in Dlg.
  EXPECT_TRUE(Dlg.Shown.empty());
}

TEST(QtDmShellServices, RecoveryPasswordsAreTypedMasked) {
  TScriptedModal Script;
  TScriptedDialogs Dlg;
  TQtDmShellServices Svc(Dlg);
  Script.Then([](QDialog& d) {
    auto& f = dynamic_cast<TFrmInputQuery&>(d);
    EXPECT_EQ(QLineEdit::Password, f.EdText1->echoMode());
    EXPECT_EQ(QLineEdit::Password, f.EdText2->echoMode());
    // The two entries differ by the trailing space, yet the call below succeeds and returns both
    // as typed: comparing them is left to the caller.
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
    // A single password uses the same dialog with its second field hidden. isHidden() tells
    // whether the field itself was hidden, whether or not the dialog is on screen.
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

namespace {
using QtDmStartSteps = TTvlTest;
// Notes what the start window shows at each step of the start.
struct TStepWatch : TQtDmShellServices {
  using TQtDmShellServices::TQtDmShellServices;
  // Texts and Bars grow together, one entry for each step, and are read from the window's widgets,
  // so they hold what was displayed and not what was passed in.
  std::vector<std::string> Texts;
  std::vector<int> Bars;
  int nHidden = 0;
  void ShowStartStep(const std::string& sText, int nDone, int nTotal) override {
    // The base call goes first: it creates the window at the first step and updates it, and the
    // lookups below depend on that window.
    TQtDmShellServices::ShowStartStep(sText, nDone, nTotal);
    Texts.push_back(StartWindow()->findChild<QLabel*>(QStringLiteral("LbStatus"))->text().toStdString());
    Bars.push_back(StartWindow()->findChild<QProgressBar*>(QStringLiteral("StatusProgress"))->value());
    if (!StartWindow()->isVisible()) ++nHidden;
  }
};
}  // namespace

// The start's copy of a changed administration is told step by step in a window of its own,
// before the main window exists; the window goes when the start ends. An unchanged file is
// not copied and shows no window.
TEST_F(QtDmStartSteps, TheStartsBackupCopyShowsItsStepsInAWindowOfItsOwn) {
  TestApp();
  ::setenv(DB_KEY_ENV, "x'00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff'", 1);
  const std::string sHome = m_TempDir.Str();
  {
    // The administration is prepared with a fake shell and closed again, so that the starts in the
    // loop below open an existing file.
    TFakeDmShell Shell;
    TDM Dm;
    Dm.SetShellServices(&Shell);
    Dm.DataModuleCreate({}, sHome);
    // Some megabytes, so that the copy takes more than one step.
    Dm.DbExecSQL("CREATE TABLE FILLER (B TEXT)");
    // 9000 rows of 1000 characters make 9,000,000 bytes, a little over 8.5 MB.
    Dm.DbExecSQL("INSERT INTO FILLER WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 9000) "
                 "SELECT printf('%.1000c', 'x') FROM N");
    Dm.DataModuleDestroy();
  }
  // The order matters: the first round copies the changed file, and that copy is why the second
  // round finds nothing to do.
  for (const bool bChanged : {true, false}) {
    SCOPED_TRACE(bChanged ? "changed" : "unchanged");
    TScriptedDialogs Dlg;
    TStepWatch Svc(Dlg);
    TDM Dm;
    Dm.SetShellServices(&Svc);
    Dm.DataModuleCreate({}, sHome);
    if (bChanged) {
      // At least a first, a middle and a last step; fewer would mean that the copy ran in one go.
      ASSERT_GE(Svc.Texts.size(), 3u);
      EXPECT_EQ(Svc.Texts.front().rfind("Reservekopie maken... (0 van ", 0), 0u) << Svc.Texts.front();
      // Rounds the size up to whole megabytes: 9,500,000 bytes is 9.06 MB and becomes 10.
      const auto nMb = (std::filesystem::file_size(sHome + "/Tovenlark/DB/Tovenlark.sdb") + (1 << 20) - 1) >> 20;
      const std::string sMb = std::to_string(nMb);
      EXPECT_EQ(Svc.Texts.back(), "Reservekopie maken... (" + sMb + " van " + sMb + " MB)");
      EXPECT_EQ(Svc.Bars.front(), 0);
      EXPECT_EQ(Svc.Bars.back(), 100);
      // The bar may stand still between two steps but may not go back.
      EXPECT_TRUE(std::is_sorted(Svc.Bars.begin(), Svc.Bars.end()));
      EXPECT_EQ(Svc.nHidden, 0);
    } else {
      EXPECT_TRUE(Svc.Texts.empty());
      EXPECT_EQ(Svc.StartWindow(), nullptr);
    }
    // In the unchanged round there is no window to close, and the call must cope with that too.
    Svc.EndStartSteps();
    EXPECT_EQ(Svc.StartWindow(), nullptr);
    // Detaches Svc first, so that closing the data module no longer reaches the start's dialogs.
    Dm.SetShellServices(nullptr);
    Dm.DataModuleDestroy();
  }
  ::unsetenv(DB_KEY_ENV);
}
