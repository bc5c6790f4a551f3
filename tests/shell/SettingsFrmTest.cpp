/*
 * Drives the settings form against a test database and checks what the user sees, what gets stored
 * and who is asked or refused. The fixture supplies the data module, the login state and a host
 * whose callbacks record gate requests, errors and feedback; tests that need other callbacks set
 * them before they construct the form. The usual path is LoadSettings, then edits or clicks on the
 * form's widgets, then either SaveSettings(false), which reports pending changes without storing
 * them, or the save button, which passes the gate, the checks and the database write in that
 * order. Results are read back from the widgets and the SETTINGS row.
 */
#include "shell/SettingsFrm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include "database/DataModule.h"
#include "exchange/InboxServices.h"
#include "reports/TargetResultsReport.h"
#include "support/ShellTestSupport.h"
#include "support/DbFixture.h"
#include "support/ZqOsFakes.h"

namespace {

// These members outlive the form, which is a local of each test body, so the callbacks that
// capture this stay valid for the form's whole life.
class SettingsFrmTest : public TDbFixture {
 protected:
  void SetUp() override {
    // The base comes first: the SQL on the next line already needs m_Dm.
    TDbFixture::SetUp();
    m_Dm->DbExecSQL("UPDATE SETTINGS SET FAANBIEDER = 12345678, FDC_NEXT_YNR = 202300017, FCERT_SERIALNUM = 'ABC'");
    TestApp();
    m_Login.m_bAllowWrite = true;
    // True means "stop the action". The request is noted before the answer, so m_Gated counts
    // attempts, both allowed and refused.
    m_Host.ShowWarningWhenNotAllowed = [this](const std::string& s) {
      m_Gated.push_back(s);
      return !m_Login.m_bAllowWrite.load();
    };
    // The exception ends here and only its text is kept, so a failed click shows up in m_Errors
    // and not as a throw in the test.
    m_Host.HandleException = [this](const std::exception& e) { m_Errors.push_back(e.what()); };
    // One call leaves two entries, the text at the start and the text at the end, so a single
    // successful save fills m_Feedback with two strings.
    m_Host.ShowFeedback = [this](const std::string& s, const std::string& sEnd) {
      m_Feedback.push_back(s);
      m_Feedback.push_back(sEnd);
    };
    m_Host.sDataDir = "/data/dir";
  }
  TLoginState m_Login;
  TSettingsFrmHost m_Host;
  std::vector<std::string> m_Gated, m_Errors, m_Feedback;
};

TEST_F(SettingsFrmTest, LoadsLockedAndReportsNoChangeAfterNewYear) {
  TFrmSettings Frm(*m_Dm, m_Login, m_Host);
  Frm.LoadSettings(false);
  EXPECT_EQ(Frm.EdStAanbieder->text(), "12345678");
  EXPECT_EQ(Frm.LbStAanbieder->text(), "AGB Zorgaanbieder (Zorgverlener)");
  // The stored 202300017 holds year 2023 and number 17. The box shows only the number, and the
  // example puts it behind 2024, which gives DC202400017.
  EXPECT_EQ(Frm.EdStDeclNextNbr->value(), 17);
  EXPECT_EQ(Frm.EdStDeclExample->text(), "DC202400017");
  EXPECT_EQ(Frm.EdStInvoiceExample->text(), "20240001");
  EXPECT_FALSE(Frm.EdStCertSerialNum->isEnabled());
  EXPECT_EQ(Frm.EdStCertSerialNum->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(Frm.EdStLogin->isEnabled());
  EXPECT_EQ(Frm.EdStDataDir->text(), "/data/dir");
  // False means that nothing is pending: showing the number under a new year must not count as an
  // edit by the user.
  EXPECT_FALSE(Frm.SaveSettings(false));
  EXPECT_TRUE(Frm.LbStError->text().isEmpty());
}

TEST_F(SettingsFrmTest, EditCheckAndSaveThroughTheGate) {
  TFrmSettings Frm(*m_Dm, m_Login, m_Host);
  Frm.LoadSettings(false);
  Frm.EdStCompany->setText(" Zorg BV ");
  // The certificate field starts locked and masked; this button both enables it and makes its text
  // readable, and a successful save locks it again.
  Frm.BtStCertSerialNum->click();
  EXPECT_TRUE(Frm.EdStCertSerialNum->isEnabled());
  EXPECT_EQ(Frm.EdStCertSerialNum->echoMode(), QLineEdit::Normal);
  Frm.EdStCertSerialNum->setText("ab cd");
  // With edits pending the answer is true and the error label asks to confirm or cancel, while the
  // database keeps its old values.
  EXPECT_TRUE(Frm.SaveSettings(false));
  EXPECT_EQ(Frm.LbStError->text(), "Bevestig of annuleer eerst uw wijzigingen...\n");
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FCOMPANY FROM SETTINGS"), "");

  // A failed check focuses its control and reaches the exception handler.
  Frm.EdStAanbieder->setText("00123456");
  // The gate is asked before the values are checked, so this failing click also adds an entry to
  // m_Gated.
  Frm.BtStSave->click();
  ASSERT_EQ(m_Errors.size(), 1u);
  EXPECT_EQ(m_Errors[0].rfind("Ongeldige AGB code!", 0), 0u);
  // focusWidget() gives the child that last received setFocus, so it works although the form is
  // not shown.
  EXPECT_EQ(Frm.focusWidget(), Frm.EdStAanbieder);

  Frm.EdStAanbieder->setText("12345678");
  Frm.BtStSave->click();
  // Two entries for two clicks: the refused save and the successful one.
  EXPECT_EQ(m_Gated, (std::vector<std::string>{"het wijzigen van de instellingen", "het wijzigen van de instellingen"}));
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FCOMPANY FROM SETTINGS"), "Zorg BV");
  // The typed "ab cd" is stored without its space and in capitals.
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FCERT_SERIALNUM FROM SETTINGS"), "ABCD");
  EXPECT_FALSE(Frm.EdStCertSerialNum->isEnabled());
  // Only one pair of texts after two clicks, so the save that failed its check announced nothing.
  EXPECT_EQ(m_Feedback, (std::vector<std::string>{"Instellingen opslaan...", "Instellingen zijn opgeslagen."}));
}

TEST_F(SettingsFrmTest, ViewerIsStoppedByTheGateAndTheDataLayer) {
  // The gate callback reads this flag at the moment it is called, and here it makes each request
  // come back as "stop".
  m_Login.m_bAllowWrite = false;
  TFrmSettings Frm(*m_Dm, m_Login, m_Host);
  Frm.LoadSettings(false);
  Frm.EdStCompany->setText("Zorg BV");
  Frm.BtStSave->click();
  EXPECT_EQ(m_Gated.size(), 1u);
  // A direct SaveSettings(true) does not ask the gate: the count goes from 1 to 2 only through the
  // double click further down. The write is then refused by the data layer with an exception.
  EXPECT_THROW(Frm.SaveSettings(true), EZqError);  // even past the gate
  // A role word in the code field followed by a double click is the way to change the sender role;
  // the viewer's attempt must leave the role at 0.
  Frm.EdStAanbieder->setText("Praktijk");
  Frm.LbStAanbiederDblClick();
  EXPECT_EQ(m_Gated.size(), 2u);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FSOAP_SND_ROL FROM SETTINGS"), 0);
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FCOMPANY FROM SETTINGS"), "");
}

TEST_F(SettingsFrmTest, SenderRoleByTheExactWordAfterConfirmation) {
  std::vector<std::string> Asked;
  m_Host.ConfirmCancelDefault = [&](const std::string& s) { Asked.push_back(s); return true; };
  TFrmSettings Frm(*m_Dm, m_Login, m_Host);
  Frm.LoadSettings(false);
  // The comparison is case-sensitive: in lower case the word is ordinary text, so no question is
  // asked.
  Frm.EdStAanbieder->setText("instelling");
  Frm.LbStAanbiederDblClick();
  EXPECT_TRUE(Asked.empty());
  Frm.EdStAanbieder->setText("Instelling");
  Frm.LbStAanbiederDblClick();
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_EQ(Asked[0], "U staat op het punt om uw Afzender-Rol aan te passen van Zorgverlener naar Instelling.\r\r"
                      "Weet u zeker dat u hiermee door wilt gaan?");
  // The role is stored as a number: 0 shows as Zorgverlener, 2 as Instelling, and the word
  // Praktijk gives 1.
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FSOAP_SND_ROL FROM SETTINGS"), 2);
  EXPECT_EQ(Frm.LbStAanbieder->text(), "AGB Zorgaanbieder (Instelling)");
  // After the change the field shows the stored code again. If the word stayed there, it would
  // count as a pending edit of the code.
  EXPECT_EQ(Frm.EdStAanbieder->text(), "12345678");
  EXPECT_FALSE(Frm.SaveSettings(false));  // the role word did not become the AGB code
}

// Delivers the event straight to the target and returns when it has been handled, so the tests
// need neither a visible window nor a running event loop.
void SendMouse(QObject* pTarget, QEvent::Type Type) {
  QMouseEvent Ev(Type, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(pTarget, &Ev);
}

TEST_F(SettingsFrmTest, RoleChangeByDoubleClickOnItsLabelsOnly) {
  int nAsked = 0;
  m_Host.ConfirmCancelDefault = [&](const std::string&) { ++nAsked; return true; };
  TFrmSettings Frm(*m_Dm, m_Login, m_Host);
  // Each row names a label and says whether a double click on it may change the role. The last two
  // rows are labels of the same form that must not react.
  const struct {
    const char* szLabel;
    bool bChanges;
  } Cases[] = {
      {"LbStAanbieder", true},         {"LbStCompany", true},           {"LbStCompanyHint", true},
      {"LbStInfCareKey", true},        {"LbStBhDagboek", true},         {"LbStBhOmzetGBRekening", true},
      {"LbStBhDebiteurenGBRekening", true}, {"LbStError", false},       {"LbWebsite", false},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.szLabel);
    // A changing case leaves the role at 1. Without this reset the cases that expect 0 would fail
    // on the result of an earlier one, and a later change to 1 would prove nothing.
    m_Dm->DbExecSQL("UPDATE SETTINGS SET FSOAP_SND_ROL = 0");
    Frm.LoadSettings(false);
    Frm.EdStAanbieder->setText("Praktijk");
    // The label is found by its object name, so renaming one in the form breaks the lookup and the
    // assertion below stops the test.
    auto* pLabel = Frm.findChild<QLabel*>(c.szLabel);
    ASSERT_NE(pLabel, nullptr);
    nAsked = 0;
    SendMouse(pLabel, QEvent::MouseButtonDblClick);
    EXPECT_EQ(nAsked, c.bChanges ? 1 : 0);
    EXPECT_EQ(m_Dm->DbGetInt("SELECT FSOAP_SND_ROL FROM SETTINGS"), c.bChanges ? 1 : 0);
  }
  EXPECT_TRUE(m_Errors.empty());
  // A stray double click with other text neither gates nor asks.
  m_Gated.clear();
  // Reloading replaces the role word left by the last case with the stored code, so the double
  // click finds no role word. The gate staying silent shows that the word is tested before
  // permission is asked.
  Frm.LoadSettings(false);
  SendMouse(Frm.LbStCompany, QEvent::MouseButtonDblClick);
  EXPECT_TRUE(m_Gated.empty());
}

TEST_F(SettingsFrmTest, WebsiteOpensThroughTheDesktopOpener) {
  TRecordingCommandRunner Runner;
  m_Host.pCommandRunner = &Runner;
  TFrmSettings Frm(*m_Dm, m_Login, m_Host);
  EXPECT_EQ(Frm.LbWebsite->text().toStdString(), PRODUCT_WEBSITE);
  // The link reacts to the release of the button, so no press is needed here.
  SendMouse(Frm.LbWebsite, QEvent::MouseButtonRelease);
  // Exactly one command, with the program and the address as separate arguments.
  EXPECT_EQ(Runner.m_Calls, (std::vector<std::vector<std::string>>{{"xdg-open", PRODUCT_WEBSITE}}));
}

struct TFakeMextraLinks : IMextraLinkEditor {
  int nOpened = 0;
  void Mextra_EditLinks() override { ++nOpened; }
};

TEST_F(SettingsFrmTest, Samen1PlanInfoAndMextraLinksAsInformation) {
  TQtDialogs Dialogs;
  // Uses the real route from exception to message box, so that the icon chosen for the message can
  // be checked as well as its text.
  m_Host.HandleException = [&](const std::exception& e) { ZqShowException(Dialogs, e); };
  TScriptedModal Modal;
  std::vector<std::pair<QMessageBox::Icon, std::string>> Shown;
  auto Record = [&](QDialog& Dlg) {
    auto* pBox = qobject_cast<QMessageBox*>(&Dlg);
    // Any other kind of dialog is not recorded, and the count of Shown then falls short of 2.
    if (pBox) Shown.emplace_back(pBox->icon(), pBox->text().toStdString());
    return static_cast<int>(QMessageBox::Ok);
  };
  // One handler for each expected box: the information text and the notice that no link editor is
  // set. The click after SetMextraLinkEditor must open no box, otherwise m_nUnexpected would rise.
  Modal.Then(Record);
  Modal.Then(Record);
  TFrmSettings Frm(*m_Dm, m_Login, m_Host);
  Frm.BtStSamen1PlanInfo->click();
  Frm.BtStEditMextraLinks->click();  // no link editor yet
  TFakeMextraLinks Links;
  Frm.SetMextraLinkEditor(&Links);
  Frm.BtStEditMextraLinks->click();
  EXPECT_EQ(Links.nOpened, 1);
  EXPECT_EQ(Modal.m_nUnexpected, 0);
  ASSERT_EQ(Shown.size(), 2u);
  EXPECT_EQ(Shown[0].first, QMessageBox::Information);
  EXPECT_NE(Shown[0].second.find("\"/case/\""), std::string::npos);
  EXPECT_EQ(Shown[1].first, QMessageBox::Information);
  EXPECT_EQ(Shown[1].second, SETTINGS_MEXTRA_NOT_AVAILABLE);
}

TEST_F(SettingsFrmTest, TheOutcomeMonitorKeyHelpPointsHere) {
  std::vector<std::pair<int, std::string>> Shown;
  m_Host.HandleException = [&](const std::exception& e) {
    // The help text travels as an exception whose help context marks it as information. An
    // exception of another type gives -1 and fails the comparison below.
    const auto* p = dynamic_cast<const EZqError*>(&e);
    Shown.emplace_back(p ? p->HelpContext() : -1, e.what());
  };
  TFrmSettings Frm(*m_Dm, m_Login, m_Host);
  Frm.BtStTargetResultsLicenceCodeHelp->click();
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0].first, HC_INFORMATION);
  EXPECT_EQ(Shown[0].second, TargetResultsKeyHelp("hier", "in het rapportagescherm"));
  EXPECT_NE(Shown[0].second.find("welke u hier dient in te vullen"), std::string::npos);
  EXPECT_NE(Shown[0].second.find("deze in het rapportagescherm exporteren."), std::string::npos);
}

TEST_F(SettingsFrmTest, EmptiedNumberBoxPreviewsZeroAndIsRefused) {
  TFrmSettings Frm(*m_Dm, m_Login, m_Host);
  Frm.LoadSettings(false);
  EXPECT_FALSE(Frm.CbStClientlistDisplay->isEnabled());
  // clear() empties the text of the number box, which is not the same as entering 0; the preview
  // still has to show something and formats 0.
  Frm.EdStInvoiceNextNbr->clear();
  EXPECT_EQ(Frm.EdStInvoiceExample->text().toStdString(), FormatInvoiceNumber(0, Frm.EdStInvoiceFmt->text().toStdString()));
  // The values are checked even when the form is only asked whether something is pending, so the
  // empty box throws here and gets the focus.
  EXPECT_THROW(Frm.SaveSettings(false), ESettingsCheck);
  EXPECT_EQ(Frm.focusWidget(), Frm.EdStInvoiceNextNbr);
}

// One notch of the wheel as the desktop sends it (spontaneous: the application then gives
// focus by the box's focus policy, as it does for a real wheel).
void Wheel(QWidget* p, int nNotches) {
  const QPointF At(p->width() / 2.0, p->height() / 2.0);
  // 120 is the angle of one wheel notch. A positive value turns the wheel away from the user,
  // which scrolls up and lowers the scroll bar's value.
  QWheelEvent Ev(At, p->mapToGlobal(At), QPoint(), QPoint(0, 120 * nNotches), Qt::NoButton, Qt::NoModifier,
                 Qt::NoScrollPhase, false);
  // Despite its name, this Qt test helper marks any event as spontaneous, here a wheel event.
  QSpontaneKeyEvent::setSpontaneous(&Ev);
  QApplication::sendEvent(p, &Ev);
}

TEST_F(SettingsFrmTest, TheWheelScrollsTheFormPastItsBoxesFocusedOrNot) {
  TFrmSettings Frm(*m_Dm, m_Login, m_Host);
  Frm.resize(1000, 420);  // the form scrolls
  Frm.show();
  Frm.LoadSettings(false);
  QApplication::processEvents();
  QScrollBar* pBar = Frm.findChild<QScrollArea*>()->verticalScrollBar();
  ASSERT_GT(pBar->maximum(), 0);
  // Index 1 leaves an item above it, so a combo box that took the wheel would move to 0 and be
  // noticed.
  ASSERT_EQ(Frm.CbStEditEuroAsPct->currentIndex(), 1);  // "%"
  const int nInvNr = Frm.EdStInvoiceNextNbr->value();
  for (const bool bFocused : {false, true})
    for (QWidget* p : std::initializer_list<QWidget*>{Frm.CbStEditEuroAsPct, Frm.EdStInvoiceNextNbr}) {
      SCOPED_TRACE(p->objectName().toStdString() + (bFocused ? ", focused" : ""));
      (bFocused ? p : static_cast<QWidget*>(Frm.BtStSave))->setFocus();
      QApplication::processEvents();
      // Starting halfway leaves room to scroll up in each of the four rounds: two boxes, each with
      // and without focus.
      pBar->setValue(pBar->maximum() / 2);
      Wheel(p, 1);
      EXPECT_LT(pBar->value(), pBar->maximum() / 2) << "the form scrolls";
      // The wheel must not hand focus to a box that lacked it, nor take it from the one that had
      // it.
      EXPECT_EQ(p->hasFocus(), bFocused);
    }
  EXPECT_EQ(Frm.CbStEditEuroAsPct->currentIndex(), 1);
  EXPECT_EQ(Frm.EdStInvoiceNextNbr->value(), nInvNr);
  // No value moved in any round, so nothing is pending.
  EXPECT_FALSE(Frm.SaveSettings(false));

  // The keys step the number; the invoice example follows it.
  Frm.EdStInvoiceNextNbr->stepBy(1);
  EXPECT_EQ(Frm.EdStInvoiceNextNbr->value(), nInvNr + 1);
  EXPECT_EQ(Frm.EdStInvoiceExample->text().toStdString(),
            FormatInvoiceNumber(nInvNr + 1, Frm.EdStInvoiceFmt->text().toStdString()));
}

TEST_F(SettingsFrmTest, TheSenderIsStoredAsClientsAndDebtorsAre) {
  // A code of 0 stands for "not filled in" and has to show as an empty field, not as the digit.
  m_Dm->DbExecSQL("UPDATE SETTINGS SET FAANBIEDER = 0");
  TFrmSettings Frm(*m_Dm, m_Login, m_Host);
  Frm.LoadSettings(false);
  // No code yet: the field is empty, so its hint shows.
  EXPECT_EQ(Frm.EdStAanbieder->text(), "");
  EXPECT_FALSE(Frm.EdStAanbieder->placeholderText().isEmpty());
  Frm.EdStAanbieder->setText("12345678");
  // Spaces around the postcode are dropped and its letters become capitals, so 1234AB is stored,
  // and the field shows that same form after the save.
  Frm.EdStMijnPostcode->setText(" 1234ab ");
  // The name is printed and stored as typed; the hint promises nothing the field refuses.
  Frm.EdStCompany->setText("Zorg & Zo B.V.");
  EXPECT_FALSE(Frm.LbStCompanyHint->text().startsWith("Gebruik alleen"));
  Frm.SaveSettings(true);
  EXPECT_TRUE(m_Errors.empty());
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FPOSTCODE FROM SETTINGS"), "1234AB");
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FCOMPANY FROM SETTINGS"), "Zorg & Zo B.V.");
  EXPECT_EQ(Frm.EdStMijnPostcode->text(), "1234AB");
}

// The login field shows dots only while a password guards the administration, and never holds
// the password itself.
TEST_F(SettingsFrmTest, TheLoginFieldShowsDotsOnlyForAPasswordThatIsThere) {
  // Only AskUserEdit enters anything. The two login questions answer as if cancelled, and Confirm
  // agrees.
  struct TLoginDialogs : ILoginDialogs {
    bool AskPassword(const std::string&, std::string&) override { return false; }
    bool AskUserAndPassword(const std::string&, bool, std::string&, std::string&) override { return false; }
    bool AskUserEdit(std::string& sUser, std::string& sPassword, bool& bWrite) override {
      // The user editor is answered once; a further request is treated as cancelled, so it cannot
      // set a second password.
      if (bAsked) return false;
      bAsked = true;
      sUser.clear();  // the single password
      sPassword = "geheim";
      bWrite = true;
      return true;
    }
    bool Warning(const std::string&) override { return false; }
    bool Confirm(const std::string&) override { return true; }
    void Information(const std::string&) override {}
    bool bAsked = false;
  } Dialogs;
  m_Host.pLoginDialogs = &Dialogs;
  TFrmSettings Frm(*m_Dm, m_Login, m_Host);
  // The field stays disabled in both states. The dots stand for a fixed filler text, and without a
  // password the text is empty so that the placeholder can show.
  auto Shows = [&](bool bDots) {
    EXPECT_FALSE(Frm.EdStLogin->isEnabled());
    EXPECT_EQ(Frm.EdStLogin->echoMode() == QLineEdit::Password, bDots);
    EXPECT_EQ(Frm.EdStLogin->text().toStdString(), bDots ? SETTINGS_LOGIN_FILLER : "");
  };
  // No password: no dots, the field says so.
  Frm.LoadSettings(false);
  Shows(false);
  EXPECT_EQ(Frm.EdStLogin->placeholderText(), "geen wachtwoord");
  // The user editor sets one: the dots appear at once.
  Frm.BtStEditPassword->click();
  // Proves that the password given without a user name ended up in FLOGIN_PWD, which is the field
  // cleared further on.
  ASSERT_FALSE(m_Dm->DbGetStr("SELECT FLOGIN_PWD FROM SETTINGS").empty());
  Shows(true);
  EXPECT_EQ(Frm.EdStLogin->text().toStdString().find("geheim"), std::string::npos);
  // Users log in with their own passwords: dots too, also when the settings tab is entered again.
  m_Dm->DbExecSQL("UPDATE SETTINGS SET FLOGIN_PWD = ''");
  // With the single password gone and no users yet, the dots have to disappear on this reload.
  Frm.LoadSettings(true);
  Shows(false);
  // The row itself is what matters: nobody logs in here, so the stored password need not be a real
  // hash.
  m_Dm->DbExecSQL("INSERT INTO USERS (FUSERNAME, FPASSWORD, FALLOW_WRITE) VALUES ('Anna', 'x', 1)");
  Frm.LoadSettings(true);
  Shows(true);
}

}  // namespace
