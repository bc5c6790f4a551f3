// The start/stop dialog and the trajectory list's button that opens it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <filesystem>
#include <memory>

#include "care/ui/StartStopFrm.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "platform/ui/ZqQtServices.h"
#include "shell/MainFrm.h"
#include "support/ShellTestSupport.h"
#include "support/CareFixture.h"

namespace {

// Declines the confirmation and gathers all three kinds of message in Errors, so an empty Errors
// after a run rules out warnings and information messages as well as send errors.
class TNoDialogs : public IStartStopDialogs {
 public:
  bool ConfirmCancelDefault(const std::string&) override { return false; }
  void DisplaySoapException(const std::string& s) override { Errors.push_back(s); }
  void ShowWarning(const std::string& s) override { Errors.push_back(s); }
  void ShowInformation(const std::string& s) override { Errors.push_back(s); }
  std::vector<std::string> Errors;
};

// Reads the item texts in list order, so one comparison covers the wording, the number and the
// position of the items. The tests select actions by index and depend on that order.
std::vector<std::string> Items(const QComboBox* pCb) {
  std::vector<std::string> v;
  for (int i = 0; i < pCb->count(); ++i) v.push_back(FromQ(pCb->itemText(i)));
  return v;
}

// Gives each test a running trajectory m_nProd and a dialog on the same data module. The tests
// queue a step in a TScriptedModal first and then call the dialog, because the call does not
// return until the modal run has ended.
class TStartStopFrmTest : public TCareFixture {
 protected:
  void SetUp() override {
    TCareFixture::SetUp();
    // Comes before m_Frm is made, since Qt widgets can only be constructed once a QApplication
    // exists.
    TestApp();
    // PGB: stored without a file, so no Outbox is needed.
    BuildHoursScenario();
    // Runs after BuildHoursScenario, which has to supply the product row that m_nProd points at.
    m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FISPGB = 1 WHERE FID = %d", m_nProd));
    m_Frm = std::make_unique<TFrmStartStop>(*m_Dm, m_Dialogs);
  }
  // Joins the stored periods of the trajectory as start-stop day numbers with a comma between
  // rows. A single period thus has no comma, and a stray extra period makes the comparison fail.
  std::string Periods() {
    return m_Dm->DbGetStrDef(FormatUS("SELECT GROUP_CONCAT(FSTART || '-' || FSTOP, ',') FROM ACTIVE_PROD_PERIODS "
                                      "WHERE FPROD = %d",
                                      m_nProd),
                             "");
  }
  // Runs OK inside the modal step and answers the refusal text, '' when none.
  static std::string OkRefusal(TFrmStartStop& f) {
    // Calls the handler directly instead of clicking the button, so a refusal arrives here as an
    // exception and need not travel through Qt's signal delivery. Only EZqError counts as a
    // refusal; another exception type passes through and fails the test.
    try {
      f.BtOKClick();
    } catch (const EZqError& E) {
      EXPECT_EQ(E.HelpContext(), 100);
      return E.what();
    }
    return "";
  }

  // Declared before m_Frm because members are destroyed in reverse order: the dialog object goes
  // first, while the message sink it was constructed with still exists.
  TNoDialogs m_Dialogs;
  std::unique_ptr<TFrmStartStop> m_Frm;
};

}  // namespace

// A running trajectory: what the dialog shows, the refusal of the first item, and a
// stop two days back with its reason.
TEST_F(TStartStopFrmTest, StopARunningTrajectory) {
  TScriptedModal Script;
  // This step runs inside the EditStartStop call further down, and the value it returns ends the
  // modal run.
  Script.Then([this](QDialog& d) {
    // The cast to a reference throws std::bad_cast if some other dialog turns up, so the step
    // cannot go on with the wrong one.
    TFrmStartStop& f = dynamic_cast<TFrmStartStop&>(d);
    EXPECT_EQ(FromQ(f.windowTitle()), "Zorg starten of stoppen");
    EXPECT_EQ(f.width(), 478);
    EXPECT_EQ(FromQ(f.EdOrgStart->text()), "01-01-2024");
    EXPECT_EQ(FromQ(f.EdOrgStop->text()), "Nog niet gestopt");
    EXPECT_FALSE(f.EdOrgStart->isEnabled());
    EXPECT_EQ(Items(f.CbAction), (std::vector<std::string>{"<Kies wat u wilt melden...>", "Stop zorg",
                                                           "Startdatum wijzigen", "Startdatum verwijderen"}));
    EXPECT_EQ(f.CbAction->currentIndex(), 0);
    EXPECT_TRUE(f.CbReason->isHidden());
    EXPECT_TRUE(f.LbHasHoursNote->isHidden());
    EXPECT_TRUE(f.Lb5DayNote->isHidden());
    EXPECT_EQ(FromQ(f.EdStartStop->text()), "15-03-2024");
    EXPECT_EQ(FromQ(f.EdDaysAgo->text()), "Vandaag");
    // The placeholder at index 0 is still selected, so OK is refused. The dialog stays usable
    // after the refusal and the step goes on with the same instance.
    EXPECT_EQ(OkRefusal(f), "Specificeer eerst nog het type melding dat u wilt versturen!");

    // Index 1 is "Stop zorg" in the list checked above. Choosing it reveals the reasons with none
    // preselected (-1), so the user has to pick one.
    f.CbAction->setCurrentIndex(1);
    EXPECT_FALSE(f.CbReason->isHidden());
    EXPECT_GT(f.CbReason->count(), 1);
    EXPECT_EQ(f.CbReason->currentIndex(), -1);
    // The date already stands at today, 15-03-2024, and the forward button leaves it there. The
    // two steps back then give 13-03-2024, which is TEST_DATE - 2.
    f.BtInc->click();
    EXPECT_EQ(TFrmStartStop::EditTag(f.EdStartStop), TEST_DATE);
    f.BtDec->click();
    f.BtDec->click();
    EXPECT_EQ(FromQ(f.EdDaysAgo->text()), "2 Dagen geleden");
    EXPECT_EQ(FromQ(f.EdStartStop->text()), "13-03-2024");
    f.CbReason->setCurrentIndex(0);
    // Laid out as shown, with the reason: every label whole, the dialog within a laptop screen.
    f.show();
    // Lets Qt handle the pending layout events, as the widths measured next are only final after
    // that.
    QApplication::processEvents();
    // Word-wrapped labels are skipped because they may rightly be narrower than their text on one
    // line. For the others the inner width must be at least the advance of the full text.
    for (const QLabel* p : f.findChildren<QLabel*>())
      if (p->isVisible() && !p->wordWrap())
        EXPECT_GE(p->contentsRect().width(), p->fontMetrics().horizontalAdvance(p->text())) << FromQ(p->text());
    EXPECT_LE(f.width(), 1366);
    EXPECT_LE(f.height(), 768);
    f.hide();
    // An empty answer means that OK raised no refusal; the result returned next is the one the
    // handler set.
    EXPECT_EQ(OkRefusal(f), "");
    return f.result();
  });
  EXPECT_TRUE(m_Frm->EditStartStop(m_nProd));
  EXPECT_EQ(Script.m_nUnexpected, 0);
  // One pair is expected: the start of 01-01-2024 is untouched and the open end has become
  // 13-03-2024.
  EXPECT_EQ(Periods(), Format("%d-%d", EncodeDate(2024, 1, 1), TEST_DATE - 2));
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FREMARKS FROM MSG_CLIENT"), "Stop zorg 13-03-2024");
  EXPECT_TRUE(m_Dialogs.Errors.empty());

  // The next call starts afresh from the stored state; Cancel changes nothing.
  Script.Then([](QDialog& d) {
    TFrmStartStop& f = dynamic_cast<TFrmStartStop&>(d);
    EXPECT_EQ(FromQ(f.EdOrgStop->text()), "13-03-2024");
    EXPECT_EQ(Items(f.CbAction), (std::vector<std::string>{"<Kies wat u wilt melden...>", "Start zorg",
                                                           "Stopdatum verwijderen",
                                                           "Start- en stopdatum verwijderen"}));
    // Withdrawing needs no date and, for a stop, no reason.
    f.CbAction->setCurrentIndex(2);
    EXPECT_TRUE(f.EdStartStop->isHidden());
    EXPECT_TRUE(f.CbReason->isHidden());
    f.BtCancel->click();
    return f.result();
  });
  // The same form object is used again, so choices left over from the first run would show up in
  // the checks of this step.
  EXPECT_FALSE(m_Frm->EditStartStop(m_nProd));
  // The one header row is from the first call; the cancelled call adds none.
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM MSG_HDR"), 1);
}

// A typed date is normalised into the Tag; far back it shows the five-day note;
// hours since the start replace the withdraw item by the note.
TEST_F(TStartStopFrmTest, TypedDateAndHoursNote) {
  // The hours lie on 5 January, after the start on 1 January, which is what takes "Startdatum
  // verwijderen" out of the list.
  AddHours(m_nProd, m_nDc, 2, 1, EncodeDate(2024, 1, 5));
  TScriptedModal Script;
  Script.Then([](QDialog& d) {
    TFrmStartStop& f = dynamic_cast<TFrmStartStop&>(d);
    EXPECT_EQ(Items(f.CbAction),
              (std::vector<std::string>{"<Kies wat u wilt melden...>", "Stop zorg", "Startdatum wijzigen"}));
    EXPECT_FALSE(f.LbHasHoursNote->isHidden());
    f.CbAction->setCurrentIndex(1);
    f.EdStartStop->setText(QStringLiteral("1-3-24"));
    // Setting the text from code raises no editingFinished signal, so the normalising is called by
    // hand. "1-3-24" becomes 01-03-2024, 14 days before the test date of 15 March.
    f.FormatDateAfterInput();
    EXPECT_EQ(TFrmStartStop::EditTag(f.EdStartStop), EncodeDate(2024, 3, 1));
    EXPECT_EQ(FromQ(f.EdStartStop->text()), "01-03-2024");
    EXPECT_EQ(FromQ(f.EdDaysAgo->text()), "14 Dagen geleden");
    EXPECT_FALSE(f.Lb5DayNote->isHidden());
    // 10 March is exactly five days before 15 March and the note is gone again, so five days back
    // still counts as near.
    f.EdStartStop->setText(QStringLiteral("10-3-2024"));
    f.FormatDateAfterInput();
    EXPECT_TRUE(f.Lb5DayNote->isHidden());
    return static_cast<int>(QDialog::Rejected);
  });
  EXPECT_FALSE(m_Frm->EditStartStop(m_nProd));
  EXPECT_EQ(Script.m_nUnexpected, 0);
}

namespace {

// A sync object that is switched off and grants write access, so the only gate the list button can
// meet is the bAllowWrite switch in TGateData.
struct TGateSync : IZqShellSync {
  bool WeHaveWriteAccess() override { return true; }
  bool WritePrefIsNever() override { return false; }
  void RequestWriteAccessNow() override {}
  void InitBackground(bool, int32_t) override {}
  bool Enabled() override { return false; }
  void InitGUI(ISyncGuiTimer&) override {}
  void SetSyncDelay_s(int32_t) override {}
  void SetWritePref(int32_t) override {}
  int32_t WritePref() override { return 2; }
  void AddCheckoutTask() override {}
  void WaitLogOut() override {}
  bool IsReadOnly() override { return false; }
};

// Shell data without a database behind it: the lookups hand back the default they are given. The
// trajectory data in the test comes from the fixture's m_Dm instead.
struct TGateData : IZqShellData {
  TGateSync Gate;
  // The test flips this between clicks; AllowWrite reports the current value, so a change counts
  // from the next click.
  bool bAllowWrite = true;
  bool InitFailed() override { return false; }
  std::string InitError() override { return {}; }
  int32_t AanbiederID() override { return 12345678; }
  int32_t DbGetIntDef(const std::string&, int32_t n) override { return n; }
  std::string DbGetStrDef(const std::string&, const std::string& s) override { return s; }
  TZqTextTagList DbGetTextTagList(const std::string&) override { return {}; }
  bool AllowWrite() override { return bAllowWrite; }
  void SetAllowWrite(bool b) override { bAllowWrite = b; }
  void SetAndStoreUsername(const std::string&) override {}
  void ProductReInit() override {}
  void AutoUpdateExeIfNeeded() override {}
  bool BeginStartBackupCheck(std::function<void()>) override { return false; }
  void CheckStartBackup() override {}
  TZqCertDetails GetCertificateDetailsFromDB() override { return {}; }
  void InitID() override {}
  bool SoapIsAlive() override { return true; }
  bool IsSharedThroughSyncEndpoint() override { return false; }
  IZqShellSync& Sync() override { return Gate; }
  std::string LocalSettingsFile() override { return {}; }
  void DataModuleDestroy() override {}
};

// Counts the row refreshes instead of drawing them, so the test can tell one refresh from none or
// several.
struct TRowScreens : TZqScreenHooks {
  int nUpdated = 0;
  void UpdateProductenGridRow(TFrmMain&, int) override { ++nUpdated; }
};

}  // namespace

// The list's button: the gate, the tariff precondition, then the dialog on the
// group's first trajectory and the row refresh after OK.
TEST_F(TStartStopFrmTest, ListButtonGatesAndRefreshes) {
  TGateData Data;
  TScriptedDialogs Dlg;
  TRowScreens Screens;
  auto pMain = std::make_unique<TFrmMain>(Data, Dlg, &Screens, false);
  // Linked to m_nProd through nOrgID, so the current trajectory and the first one of its group
  // differ. Only then does the later check on the shown group mean something.
  const int32_t nLinked = AddTrajectory(TTrajSpec{.nOrgID = m_nProd});
  m_Dm->Product.ReadFromDB(nLinked);
  // The tariff is in place before the first click, so that refusal can only come from the write
  // gate.
  LinkTariff(nLinked, m_nContract);

  Data.bAllowWrite = false;
  EXPECT_FALSE(BtPrStartStopClick(*pMain, *m_Dm));
  ASSERT_EQ(Dlg.Shown.size(), 1u);
  EXPECT_NE(Dlg.Shown[0].second.find("het starten en stoppen van zorgtrajecten"), std::string::npos);

  Data.bAllowWrite = true;
  // Taking the link away leaves the missing tariff as the only reason to refuse, now that writing
  // is allowed. The link is put back before the dialog run.
  m_Dm->DbExecSQL(FormatUS("DELETE FROM PROD_CONTRACT WHERE FPROD = %d", nLinked));
  EXPECT_FALSE(BtPrStartStopClick(*pMain, *m_Dm));
  ASSERT_EQ(Dlg.Shown.size(), 2u);
  EXPECT_EQ(Dlg.Shown[1].second,
            "Er is nog geen tarief gekoppeld aan dit zorgtraject!\rStart zorg nog niet toegestaan.");
  LinkTariff(nLinked, m_nContract);

  TScriptedModal Script;
  int32_t nShownGroup = 0;
  Script.Then([&nShownGroup](QDialog& d) {
    TFrmStartStop& f = dynamic_cast<TFrmStartStop&>(d);
    // Copied out during the modal run and compared after it: it must be m_nProd although nLinked
    // is the trajectory that was read as current.
    nShownGroup = f.Data().nOrgProdID;
    f.CbAction->setCurrentIndex(1);
    f.CbReason->setCurrentIndex(0);
    f.BtDec->click();
    // A refusal would surface as an exception from this direct call, so the reason has to be
    // chosen before it.
    f.BtOKClick();
    return f.result();
  });
  EXPECT_TRUE(BtPrStartStopClick(*pMain, *m_Dm));
  EXPECT_EQ(Script.m_nUnexpected, 0);
  EXPECT_EQ(nShownGroup, m_nProd);
  EXPECT_EQ(Screens.nUpdated, 1);
  // A single OK yields two product rows, in a group that holds m_nProd and nLinked.
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM MSG_PROD"), 2);
  // A delete expression does not reset the pointer it is given, so the null found afterwards shows
  // that the form's destructor clears the global.
  delete FrmStartStop;
  EXPECT_EQ(FrmStartStop, nullptr);
}

// The program's message dialogs: the confirmation defaults to Cancel; a delivery
// error names the certificate when the service refused it.
TEST(TQtStartStopDialogsTest, ConfirmAndSendError) {
  TScriptedModal Script;
  std::vector<std::string> Texts;
  // Builds a step that notes the box text, adds "|cancel" or "|ok" for the default button, and
  // closes with the given answer. A box without a default button gets no suffix.
  auto Answer = [&Texts](int nAnswer) {
    // nAnswer is captured by value because the parameter is gone by the time the step runs; Texts
    // outlives the steps and is captured by reference.
    return [&Texts, nAnswer](QDialog& d) {
      auto& Box = dynamic_cast<QMessageBox&>(d);
      Texts.push_back(FromQ(Box.text()));
      if (Box.defaultButton() != nullptr) Texts.back() += Box.defaultButton() == Box.button(QMessageBox::Cancel)
                                                               ? "|cancel"
                                                               : "|ok";
      return nAnswer;
    };
  };
  Script.Then(Answer(QMessageBox::Ok));
  Script.Then(Answer(QMessageBox::Ok));
  Script.Then(Answer(QMessageBox::Ok));
  TQtStartStopDialogs Dlg;
  // The carriage return in the message must come out as a line feed in the box, as the first
  // expected text shows.
  EXPECT_TRUE(Dlg.ConfirmCancelDefault("Doorgaan?\rZeker?"));
  // The text with 403 gets the explanation about the certificate, while the time-out below gets
  // only the general sentence. Both keep the raw error as detail.
  Dlg.DisplaySoapException("HTTP (403) Forbidden");
  Dlg.DisplaySoapException("time-out");
  EXPECT_EQ(Script.m_nUnexpected, 0);
  ASSERT_EQ(Texts.size(), 3u);
  EXPECT_EQ(Texts[0], "Doorgaan?\nZeker?|cancel");
  EXPECT_EQ(Texts[1],
            "Bericht kon niet verstuurd worden doordat er geen geldig certificaat geïnstalleerd is.\n\nDetail "
            "foutmelding:\nHTTP (403) Forbidden|ok");
  EXPECT_EQ(Texts[2], "Bericht kon niet verstuurd worden.\n\nDetail foutmelding:\ntime-out|ok");
}
