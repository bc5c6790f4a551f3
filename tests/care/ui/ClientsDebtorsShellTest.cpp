// The client and debtor screens as the main window hosts them.
#include <gtest/gtest.h>

#include "care/ui/ClientsDebtorsClientFrm.h"
#include "care/ui/ClientsDebtorsDebtorFrm.h"
#include "components/ZqFormat.h"
#include "shell/MainFrm.h"
#include "shell/ShellDataAdapter.h"
#include "shell/ShellScreens.h"
#include "support/ShellTestSupport.h"
#include "support/CareFixture.h"

namespace {

// Keeps the text of each notice and drops its kind, so a test can count and read notices but can't
// tell an error from a greeting.
struct TRecordingDialogs : IZqDialogs {
  std::vector<std::string> Shown;
  void ShowMessage(TZqDlgKind, const std::string& sMsg) override { Shown.push_back(sMsg); }
};

class ClientsDebtorsShellTest : public TCareFixture {
 protected:
  void SetUp() override {
    // The base fixture comes first because the statements below already go through m_Dm.
    TCareFixture::SetUp();
    TestApp();
    // The first test clears this surname to provoke a validation error, and the second needs the
    // untouched record to count as unchanged.
    m_Dm->DbExecSQL(FormatUS("UPDATE CLIENTEN SET FACHTERNAAM = 'Vries', FNAAMGEBRUIK = 1, FGEBOORTEDATUM = %d "
                             "WHERE FBSN > 0",
                             EncodeDate(1980, 1, 1)));
    m_Dm->DbExecSQL("UPDATE GEMEENTEN SET FNAAM = 'Gemeente Amsterdam' WHERE FCODE = 363");
    m_Dm->Login.m_bAllowWrite = true;
  }
};

TEST_F(ClientsDebtorsShellTest, TabsLoadTheirRecordsAndUnsavedChangesKeepTheUserThere) {
  TShellDataAdapter Data(*m_Dm);
  TRecordingDialogs Dialogs;
  TShellScreens Screens(*m_Dm);
  // Declared after the adapter, the dialogs and the screens because it is built on them; locals
  // are destroyed in reverse order, so the window goes first.
  TFrmMain Main(Data, Dialogs, &Screens, false);
  Main.m_Sleep = [](int) {};
  // The screens are asked for only after this call, and the rest of the test dereferences them,
  // hence the two ASSERTs.
  Main.FormCreate();
  ASSERT_NE(Screens.Clients(), nullptr);
  ASSERT_NE(Screens.Debtors(), nullptr);
  std::vector<int32_t> Grids;
  // Records which debtor the contracts grid is loaded for. The towns button is clicked twice, but
  // the first click is held back on the client tab, so exactly one 363 is expected.
  Screens.LoadDebtorContractsGrid = [&Grids](int32_t n) { Grids.push_back(n); };

  Main.MenuButtonClick(Main.SbClients);
  ASSERT_EQ(Main.TC->currentWidget(), Main.TabClients);
  TClientsFrm& Cl = *Screens.Clients();
  ASSERT_EQ(Cl.ListClients->count(), 1);
  EXPECT_EQ(Cl.EdClBSN->text(), "123456782");
  // An empty surname makes the form both changed and invalid. The error label then holds two parts
  // divided by a carriage return: the request to save or cancel, and the reason a save would fail.
  Cl.EdClLastname->clear();
  Main.MenuButtonClick(Main.SbTowns);
  EXPECT_EQ(Main.TC->currentWidget(), Main.TabClients);
  EXPECT_EQ(Cl.LbClError->text().toStdString(),
            "Bevestig of annuleer eerst uw wijzigingen...\rFout: Voer de eigen achternaaam in!");
  // Cancel drops the empty surname; with it still in the form the save below would be refused.
  Cl.BtClCancelClick();
  // "Opslaan" says on the status line that the client was stored, as on the debtor screen.
  Cl.EdClStreet->setText(QStringLiteral("Dorpsstraat"));
  Cl.BtClSave->click();
  EXPECT_EQ(Main.LbStatus->text().toStdString(), CLIENT_SAVED_TEXT);
  // Read back from the table, because the status line alone doesn't prove that the street was
  // stored.
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FSTRAAT FROM CLIENTEN WHERE FBSN = 123456782"), "Dorpsstraat");

  Main.MenuButtonClick(Main.SbTowns);
  ASSERT_EQ(Main.TC->currentWidget(), Main.TabTowns);
  TDebtorsFrm& Gm = *Screens.Debtors();
  ASSERT_EQ(Gm.ListGemeenten->count(), 1);
  EXPECT_EQ(Gm.RectGmHdr->property("Tag").toInt(), 363);
  EXPECT_EQ(Gm.EdGmGemeenteNaam->text(), "Gemeente Amsterdam");
  EXPECT_EQ(Grids, std::vector<int32_t>{363});
  // 0 is the answer when there is nothing to save; a changed form gives 1, as the end of the next
  // test shows.
  EXPECT_EQ(Screens.SaveGemeenteDetails(Main, false), 0);
  // "Opslaan" says so on the status line, as the other screens do.
  Gm.EdGmEmail->setText(QStringLiteral("post@amsterdam.nl"));
  Gm.BtGmSave->click();
  EXPECT_EQ(Main.LbStatus->text().toStdString(), DEBTOR_SAVED_TEXT);
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FEMAIL FROM GEMEENTEN WHERE FCODE = 363"), "post@amsterdam.nl");
  EXPECT_EQ(Dialogs.Shown.size(), 1u);  // the welcome at the start, no error
}

// The street is stored with a leading space, which must not count as an edit either. If one did,
// leaving the tab would be held back for a user who typed nothing.
TEST_F(ClientsDebtorsShellTest, StoredLowerCaseHouseLetterIsNoChange) {
  // As a 301 stores it: the form shows "A", the record was never touched.
  m_Dm->DbExecSQL("UPDATE CLIENTEN SET FHUISNR = 12, FHUISLETTER = 'a', FSTRAAT = ' Dorpsstraat' WHERE FBSN > 0");
  m_Dm->DbExecSQL("UPDATE GEMEENTEN SET FHUISNR = 3, FHUISLETTER = 'b' WHERE FCODE = 363");
  TShellDataAdapter Data(*m_Dm);
  TRecordingDialogs Dialogs;
  TShellScreens Screens(*m_Dm);
  TFrmMain Main(Data, Dialogs, &Screens, false);
  Main.m_Sleep = [](int) {};
  Main.FormCreate();
  Screens.LoadDebtorContractsGrid = [](int32_t) {};
  Main.MenuButtonClick(Main.SbClients);
  ASSERT_EQ(Main.TC->currentWidget(), Main.TabClients);
  EXPECT_EQ(Screens.SaveClientDetails(Main, false), 0);
  Main.MenuButtonClick(Main.SbTowns);
  ASSERT_EQ(Main.TC->currentWidget(), Main.TabTowns);
  EXPECT_EQ(Screens.SaveGemeenteDetails(Main, false), 0);
  // Reaching the products tab shows that the debtor screen, with its stored 'b', lets the user go
  // as well.
  Main.MenuButtonClick(Main.SbProjects);
  EXPECT_EQ(Main.TC->currentWidget(), Main.TabProducten);
  // Nothing was written behind the user's back.
  EXPECT_EQ(m_Dm->DbGetStrDef("SELECT FHUISLETTER FROM CLIENTEN WHERE FBSN > 0", ""), "a");
  // A real change is still one.
  Main.MenuButtonClick(Main.SbClients);
  // 'b' differs from the stored 'a' by more than case, so this one has to be reported.
  Screens.Clients()->EdClHuisLetter->setText(QStringLiteral("b"));
  EXPECT_EQ(Screens.SaveClientDetails(Main, false), 1);
}

}  // namespace
