/*
 * Checks the program's small dialogs: text input, list selection, message boxes and the handler
 * that turns errors into messages. A TScriptedModal takes the place of the user: each queued
 * function gets the next dialog, inspects or fills it and returns the result, so scripts are
 * queued before the call that opens the dialog. What is set for the whole application, such as the
 * exception handler and the display name, is put back by the test that changed it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QListWidget>
#include <QMessageBox>
#include <functional>

#include "platform/base/ZqError.h"
#include "shell/DataFolderFrm.h"
#include "shell/InputQueryFrm.h"
#include "shell/ListSelectFrm.h"
#include "shell/LoginFrm.h"
#include "shell/ProdCodesFrm.h"
#include "support/ShellTestSupport.h"
#include "support/ui/BoxLook.h"

namespace {

TFrmInputQuery& Inp(QDialog& d) { return dynamic_cast<TFrmInputQuery&>(d); }

}  // namespace

// Trimming is applied to the caller's string both ways: "  hallo " is already shown as hallo, the
// typed " nieuw\t" returns nieuw, and after a cancel the typed weg is dropped but "  blijft  "
// still comes back as blijft.
TEST(InputQuery, SingleValueTrimsOnBothOutcomes) {
  TScriptedModal Script;
  Script.Then([](QDialog& d) {
    EXPECT_EQ(QStringLiteral("hallo"), Inp(d).EdText1->text());
    EXPECT_TRUE(Inp(d).EdText2->isHidden());
    EXPECT_EQ(104, d.height());
    EXPECT_EQ(8, Inp(d).EdText1->x());
    EXPECT_EQ(QLineEdit::Password, Inp(d).EdText1->echoMode());
    Inp(d).EdText1->setText(QStringLiteral(" nieuw\t"));
    return static_cast<int>(QDialog::Accepted);
  });
  Script.Then([](QDialog& d) {
    Inp(d).EdText1->setText(QStringLiteral("weg"));
    return static_cast<int>(QDialog::Rejected);
  });
  std::string s = "  hallo ";
  EXPECT_TRUE(InputQueryValue("Titel", "Vraag", s, true, true));
  EXPECT_EQ("nieuw", s);
  s = "  blijft  ";
  EXPECT_FALSE(InputQueryValue("Titel", "Vraag", s, false, true));
  EXPECT_EQ("blijft", s);
  EXPECT_EQ(0, Script.m_nUnexpected);
}

TEST(InputQuery, MasksTable) {
  struct {
    // Bit masks over the two fields: 1 means the first, 2 the second, 3 both. In the second row
    // nDis 2 keeps the second field from being typed in and nTrim 3 trims both, so "A " gives A
    // and " b " gives b. In the third row the cancel drops the typed texts and nTrim 2 trims only
    // the second.
    int nPwd, nDis, nTrim;
    bool bOk;
    const char* sOut1;
    const char* sOut2;
  } Cases[] = {
      {1, 0, 0, true, "A ", " B "},  // typed texts come back as typed
      {0, 2, 3, true, "A", "b"},     // a disabled field returns its own (trimmed) text
      {2, 1, 2, false, " a ", "b"},  // cancel: only the trimming applies
  };
  for (const auto& c : Cases) {
    TScriptedModal Script;
    Script.Then([&](QDialog& d) {
      auto& f = Inp(d);
      EXPECT_EQ((c.nPwd & 1) != 0, f.EdText1->echoMode() == QLineEdit::Password);
      EXPECT_EQ((c.nPwd & 2) != 0, f.EdText2->echoMode() == QLineEdit::Password);
      EXPECT_EQ((c.nDis & 1) == 0, f.EdText1->isEnabled());
      EXPECT_EQ((c.nDis & 2) == 0, f.EdText2->isEnabled());
      EXPECT_TRUE(f.Chk->isHidden());
      // setText also works on a disabled field, so the test itself has to leave such a field
      // alone, as a user would have to.
      if (f.EdText1->isEnabled()) f.EdText1->setText(QStringLiteral("A "));
      if (f.EdText2->isEnabled()) f.EdText2->setText(QStringLiteral(" B "));
      return static_cast<int>(c.bOk ? QDialog::Accepted : QDialog::Rejected);
    });
    std::string s1 = " a ", s2 = " b ";
    EXPECT_EQ(c.bOk, InputQueryValues("T", "P", "L1", "L2", s1, s2, c.nPwd, c.nDis, c.nTrim));
    EXPECT_EQ(c.sOut1, s1);
    EXPECT_EQ(c.sOut2, s2);
  }
}

TEST(InputQuery, CheckBoxOnlyWithText) {
  TScriptedModal Script;
  Script.Then([](QDialog& d) {
    EXPECT_FALSE(Inp(d).Chk->isHidden());
    EXPECT_EQ(600, d.width());
    Inp(d).Chk->setChecked(true);
    return static_cast<int>(QDialog::Accepted);
  });
  Script.Then([](QDialog& d) {
    EXPECT_TRUE(Inp(d).Chk->isHidden());
    return static_cast<int>(QDialog::Accepted);
  });
  std::string a = "x", b = "y";
  bool bChk = false;
  EXPECT_TRUE(InputQueryValuesAndCheck("T", "P", "L1", "L2", "Onthouden", a, b, bChk, 0, 0, 0, 600));
  EXPECT_TRUE(bChk);
  // Without a text the box stays hidden, and the flag has to return as it went in rather than be
  // reset to false.
  bChk = true;
  EXPECT_TRUE(InputQueryValuesAndCheck("T", "P", "L1", "L2", "", a, b, bChk, 0, 0, 0, 460));
  EXPECT_TRUE(bChk);
}

TEST(ListSelect, SingleMultiAndCancel) {
  TScriptedModal Script;
  TFrmListSelect Frm;
  // Single selection: the highlighted entry is the selection.
  Frm.Init("Kies", "Kies een gemeente", false, true);
  Frm.AddItem("Utrecht", 344);
  Frm.AddItem("Zeist", 355);
  // Both inserts go to position 0, so the last one ends up on top: nieuw, geen, Utrecht, Zeist.
  // That puts tag 0 at index 1 and Zeist at index 3.
  Frm.InsertItem(0, "<geen>", 0);
  Frm.InsertItem(0, "<nieuw>", -1);
  EXPECT_EQ("<nieuw>", Frm.TextByIdx(0));
  EXPECT_EQ(0, Frm.TagByIdx(1));
  Script.Then([&](QDialog&) {
    Frm.List->setCurrentRow(3);
    return static_cast<int>(QDialog::Accepted);
  });
  int nIdx = -5;
  EXPECT_TRUE(Frm.Execute(nIdx));
  EXPECT_EQ(3, nIdx);
  std::string s;
  int32_t nTag = 0;
  Frm.TextAndTagByIdx(nIdx, s, nTag);
  EXPECT_EQ("Zeist", s);
  EXPECT_EQ(355, nTag);
  EXPECT_FALSE(Frm.FindNextSelected(nIdx));
  EXPECT_EQ(3, nIdx);

  // Multi selection: only checked entries count, whatever is highlighted.
  Frm.Init("Kies", "Meerdere", true, false);
  Script.Then([&](QDialog&) {
    Frm.List->clearSelection();
    Frm.List->item(0)->setSelected(true);
    Frm.List->item(1)->setCheckState(Qt::Checked);
    Frm.List->item(3)->setCheckState(Qt::Checked);
    return static_cast<int>(QDialog::Accepted);
  });
  EXPECT_TRUE(Frm.Execute(nIdx));
  // Execute returns the first checked entry, 1, and not the highlighted 0; FindNextSelected then
  // steps from 1 to 3.
  EXPECT_EQ(1, nIdx);
  EXPECT_EQ(2, Frm.SelectedCount());
  EXPECT_TRUE(Frm.FindNextSelected(nIdx));
  EXPECT_EQ(3, nIdx);

  // Cancel clears every mark; the index is left alone.
  Script.Then([&](QDialog&) {
    Frm.BtCancelClick();
    return Frm.result();
  });
  nIdx = 42;
  EXPECT_FALSE(Frm.Execute(nIdx));
  EXPECT_EQ(42, nIdx);
  EXPECT_EQ(0, Frm.SelectedCount());

  // OK with nothing selected.
  Script.Then([](QDialog&) { return static_cast<int>(QDialog::Accepted); });
  // Unlike a cancel, which left 42 in place, OK without a selection sets the index to -1, so a
  // caller can tell the two apart although both return false.
  EXPECT_FALSE(Frm.Execute(nIdx));
  EXPECT_EQ(-1, nIdx);
  EXPECT_EQ(0, Script.m_nUnexpected);
}

TEST(AppExceptionHandler, HelpContextChoosesDialogKind) {
  TestApp();
  const std::pair<int, TZqDlgKind> Cases[] = {{100, dkWarning}, {102, dkInformation}, {103, dkConfirmation},
                                              {101, dkError},   {0, dkError}};
  for (const auto& [nHc, Kind] : Cases) {
    TScriptedDialogs Dlg;
    // The handler holds a reference to the local Dlg and is shared by the whole program, so the
    // old one goes back before the first assertion that could leave the test.
    auto Old = ZqSetAppExceptionHandler([&](const std::exception& E) { ZqShowException(Dlg, E); });
    // The init capture makes a copy because a structured binding cannot be captured directly
    // before C++20.
    ZqGuarded([nHc = nHc] { RaiseZq("Let op", nHc); });
    ZqSetAppExceptionHandler(std::move(Old));
    ASSERT_EQ(1u, Dlg.Shown.size());
    EXPECT_EQ(Kind, Dlg.Shown[0].first) << nHc;
    EXPECT_EQ("Let op", Dlg.Shown[0].second);
  }
  // The Qt dialog service picks the matching message box and breaks lines at "\r".
  TScriptedModal Script;
  Script.Then([](QDialog& d) {
    auto& Box = dynamic_cast<QMessageBox&>(d);
    EXPECT_EQ(QMessageBox::Warning, Box.icon());
    EXPECT_EQ(QStringLiteral("a\nb"), Box.text());
    return static_cast<int>(QMessageBox::Ok);
  });
  TQtDialogs Qd;
  Qd.ShowMessage(dkWarning, "a\rb");
  EXPECT_EQ(1, Script.m_nShown);
}

// The screens' own boxes: a warning looks like a warning, a question like a confirmation, each
// with the default its screen chose (none for a lone OK); all stand over their window and break
// lines at "\r".
TEST(ScreenBoxes, EachKeepsItsTitleIconButtonsAndDefault) {
  TestApp();
  QWidget Owner;
  TFrmLoginDialogs Login(&Owner);
  TQtDataFolderDialogs Folder(&Owner);
  const TProdCodeQuestions Codes = TProdCodeQuestions::MessageBoxes(&Owner);
  // For ZqAskOkCancel the kind picks the title, and with dkConfirmation the flag picks icon and
  // default together: true gives a question with Ok, false a warning with Cancel. For
  // Folder.AskOkCancel the flag changes the title only.
  const std::pair<std::function<void()>, const char*> Cases[] = {
      {[&] { Login.Warning("a\rb"); }, "Waarschuwing | warning | Ok+Cancel | default Ok"},
      {[&] { Login.Confirm("a\rb"); }, "Bevestiging | question | Ok+Cancel | default Ok"},
      {[&] { Login.ConfirmCancelDefault("a\rb"); }, "Bevestiging | warning | Ok+Cancel | default Cancel"},
      {[&] { Login.Information("a\rb"); }, "Informatie | information | Ok | default none"},
      {[&] { Folder.AskOkCancel("a\rb", true); }, "Waarschuwing | warning | Ok+Cancel | default Cancel"},
      {[&] { Folder.AskOkCancel("a\rb", false); }, "Bevestiging | warning | Ok+Cancel | default Cancel"},
      {[&] { Folder.Inform("a\rb"); }, "Informatie | information | Ok | default none"},
      {[&] { Codes.ConfirmOkCancel("a\rb"); }, "Bevestiging | warning | Ok+Cancel | default Cancel"},
      {[&] { Codes.Warn("a\rb"); }, "Waarschuwing | warning | Ok | default none"},
      // The main window's questions (the manual answer to a claim among them).
      {[&] { ZqAskOkCancel(&Owner, dkConfirmation, "a\rb", false); },
       "Bevestiging | warning | Ok+Cancel | default Cancel"},
      {[&] { ZqAskOkCancel(&Owner, dkConfirmation, "a\rb", true); }, "Bevestiging | question | Ok+Cancel | default Ok"},
      {[&] { ZqAskOkCancel(&Owner, dkWarning, "a\rb", false); }, "Waarschuwing | warning | Ok+Cancel | default Cancel"},
  };
  int nCase = 0;
  for (const auto& [Ask, sOwnLook] : Cases) {
    SCOPED_TRACE(nCase++);
    TScriptedModal Script;
    std::string sLook;
    Script.Then([&sLook](QDialog& d) {
      sLook = BoxLook(d);
      return static_cast<int>(QMessageBox::Cancel);
    });
    Ask();
    EXPECT_EQ(sLook, std::string(sOwnLook) + " | over its window | a\nb");
  }
}

#include <QPushButton>
#include <QScreen>

// The welcome comes before the window shows: it stands in the middle of the screen, not over
// the corner the window is not shown at yet.
TEST(DialogPlace, ANoticeBeforeTheWindowShowsIsCentredOnTheScreen) {
  TestApp();
  QWidget Owner;
  // The centre of this window is (149, 99). On a screen of 800 by 600 the middle is (399, 299), a
  // distance of 250 + 200 = 450, so a box placed over the window would miss the limit of 40 by
  // far.
  Owner.setGeometry(0, 0, 300, 200);  // not shown
  TScriptedModal Script;
  QPoint Centre;
  Script.Then([&Centre](QDialog& d) {
    // The script has to show the dialog and handle the events itself before the geometry holds a
    // real position.
    d.show();
    QApplication::processEvents();
    Centre = d.geometry().center();
    d.hide();
    return static_cast<int>(QMessageBox::Ok);
  });
  TQtDialogs Qd(&Owner);
  Qd.ShowMessage(dkInformation, "Welkom bij Tovenlark.");
  ASSERT_EQ(1, Script.m_nShown);
  const QScreen* pScreen = QGuiApplication::primaryScreen();
  ASSERT_NE(pScreen, nullptr);
  EXPECT_LE((Centre - pScreen->availableGeometry().center()).manhattanLength(), 40)
      << Centre.x() << "," << Centre.y();
}

// An error escaping a slot does not cross the event loop: the application's handler shows it.
TEST(AppExceptionHandler, ErrorFromAClickedButtonIsShown) {
  TestApp();
  TScriptedDialogs Dlg;
  auto Old = ZqSetAppExceptionHandler([&](const std::exception& E) { ZqShowException(Dlg, E); });
  QPushButton Bt;
  // ZqGuarded sits inside the slot, because Qt does not support exceptions thrown through its
  // signal delivery.
  QObject::connect(&Bt, &QPushButton::clicked, [] { ZqGuarded([] { RaiseZq("Geen rechten", 102); }); });
  Bt.click();
  ZqGuarded([] { throw std::runtime_error("kapot"); });  // any other error counts as an error
  ZqSetAppExceptionHandler(std::move(Old));
  ASSERT_EQ(2u, Dlg.Shown.size());
  EXPECT_EQ(dkInformation, Dlg.Shown[0].first);
  EXPECT_EQ("Geen rechten", Dlg.Shown[0].second);
  EXPECT_EQ(dkError, Dlg.Shown[1].first);
}

// The window manager writes "title — program name": the dialog is wide enough for both.
TEST(DialogTitles, ADialogIsWideEnoughForItsTitle) {
  // The display name counts for the title's width and is shared by the application, so it is kept
  // and put back at the end.
  const QString sOldName = QGuiApplication::applicationDisplayName();
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Tovenlark v1.0.0"));
  TScriptedModal Script;
  int nNeed = 0, nWidth = 0;
  Script.Then([&](QDialog& d) {
    nNeed = ZqTitleWidth(d);
    nWidth = d.width();
    return static_cast<int>(QDialog::Rejected);
  });
  std::string s = "01-02-2024";
  InputQueryValue("Huidige factuurdatum accepteren of aanpassen", "Specificeer de factuurdatum", s, false, true);
  EXPECT_GT(nNeed, 460);
  EXPECT_GE(nWidth, nNeed);

  Script.Then([&](QDialog& d) {
    // A message box settles its size when it is shown, so it is measured only after that. Its text
    // is short, so the width has to come from the title.
    d.show();
    QApplication::processEvents();
    nNeed = ZqTitleWidth(d);
    nWidth = d.width();
    return static_cast<int>(QMessageBox::Ok);
  });
  QMessageBox Box(QMessageBox::Question, QStringLiteral("Huidige factuurdatum accepteren of aanpassen"),
                  QStringLiteral("Kort"), QMessageBox::Ok);
  ZqExecModal(Box);
  EXPECT_GE(nWidth, nNeed);
  EXPECT_EQ(0, Script.m_nUnexpected);
  QGuiApplication::setApplicationDisplayName(sOldName);
}
