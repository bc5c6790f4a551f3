// The main window with its real screens over records as the database holds them: a delete
// acts only on the record shown, a stored record shows as it is and can always be left, and
// what the user types into a field is what it keeps.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>

#include <functional>
#include <string>

#include "care/ui/ClientsDebtorsClientFrm.h"
#include "care/ui/ClientsDebtorsDebtorFrm.h"
#include "care/ui/TrajectoriesFrm.h"
#include "components/VecozoLists.h"
#include "components/ZqGridCore.h"
#include "components/ZqFormat.h"
#include "database/DataModule_Units.h"
#include "shell/MainFrm.h"
#include "shell/ShellDataAdapter.h"
#include "shell/ShellScreens.h"
#include "support/ShellTestSupport.h"
#include "shell/ZQFmxUtils.h"
#include "shell/ZqStringGrid.h"
#include "support/CareFixture.h"
#include "support/ui/ShellWindow.h"
#include "support/ui/UserInput.h"

namespace {

// The case table's SQL and the placeholder text expected further down spell this code out as 9990,
// so a change here has to be made there too.
constexpr int32_t kOldCode = 9990;  // a municipality code the list does not hold

// A test first stores its records and then calls Start(), which builds the window, so the screens
// read them as existing data. Main(), Clients(), Debtors() and Tr() dereference pointers that stay
// null until Start() has run.
class StoredRecordsTest : public TCareFixture {
 protected:
  void SetUp() override {
    TCareFixture::SetUp();
    // The Qt application has to exist before a widget is made, and Start() makes the first ones.
    TestApp();
    SeedProductCodes();
    m_Dm->m_sIniDir = m_TempDir.Str();
    m_Dm->m_sDataDir = m_TempDir.Str();  // closing keeps the window's place there
    m_Dm->Login.m_bAllowWrite = true;
    // Completes the fixture's own client with a name, sex, name use and birth date. It runs before
    // a test adds clients, so a test with a second client repeats the update for that one.
    m_Dm->DbExecSQL(FormatUS("UPDATE CLIENTEN SET FACHTERNAAM = 'Vries', FGESLACHT = 1, FNAAMGEBRUIK = 1, "
                             "FGEBOORTEDATUM = %d WHERE FBSN > 0",
                             EncodeDate(1980, 1, 1)));
  }
  void TearDown() override {
    // A test that fails before Start() leaves no window to hide. The window goes first, then the
    // screens and the data adapter it was built on. All three go before the base class tears down
    // the database, because members left to their destructors would outlive it.
    if (m_pMain) m_pMain->hide();
    m_pMain.reset();
    m_pScreens.reset();
    m_pData.reset();
    TCareFixture::TearDown();
  }
  void Start() {
    StartShellWindow(*m_Dm, m_Dlg, m_pData, m_pScreens, m_pMain);
    // The tests click at real positions and check the focus, which takes a shown, laid-out and
    // active window. The fixed size keeps the layout the same in each run, and processEvents()
    // lets the show and the activation take effect.
    m_pMain->resize(1366, 700);
    m_pMain->show();
    m_pMain->activateWindow();
    QApplication::processEvents();
    m_Dlg.Shown.clear();  // the welcome notice
    // A question counts as a notice: none is expected.
    Tr().Dialogs.YesNoCancel = [this](const std::string& s) {
      m_Dlg.Shown.emplace_back(dkConfirmation, s);
      // 0 answers "Nee": the screen drops the changes and closes.
      return 0;
    };
  }
  TFrmMain& Main() { return *m_pMain; }
  TClientsFrm& Clients() { return *m_pScreens->Clients(); }
  TDebtorsFrm& Debtors() { return *m_pScreens->Debtors(); }
  TTrajectoriesFrm& Tr() { return *m_pScreens->Trajectories(); }
  // Finds the client by the BSN kept in the list item, so a test does not depend on the order of
  // the list. If no item matches, the selection stays as it was and the check on the BSN field
  // fails.
  void SelectClient(int32_t nBSN) {
    QListWidget* L = Clients().ListClients;
    for (int i = 0; i < L->count(); ++i)
      if (L->item(i)->data(ZQ_ROLE_TAG).toInt() == nBSN) L->setCurrentRow(i);
    ASSERT_EQ(Clients().EdClBSN->text().toStdString(), BsnToStr(nBSN));
  }
  // Joins the texts shown since Start(), each ended by a line break, and leaves out their kind. An
  // empty result means that nothing was shown or asked; an expected text has to end in a line
  // break as well.
  std::string Notices() {
    std::string s;
    for (const auto& [Kind, sMsg] : m_Dlg.Shown) s += sMsg + "\n";
    return s;
  }

  TScriptedDialogs m_Dlg;
  std::unique_ptr<TShellDataAdapter> m_pData;
  std::unique_ptr<TShellScreens> m_pScreens;
  std::unique_ptr<TFrmMain> m_pMain;
};

TEST_F(StoredRecordsTest, DeleteActsOnlyOnTheClientShownAndTheTrajectoryListForgetsItsTrajectories) {
  // With a second client the counts tell a right delete from a wrong one: 2 must stay 2 after the
  // first click and become 1 after the second.
  AddClient(111222333, "A. Aalders", "Aalders, A.");
  m_Dm->DbExecSQL(FormatUS("UPDATE CLIENTEN SET FACHTERNAAM = 'Aalders', FGESLACHT = 2, FNAAMGEBRUIK = 1, "
                           "FGEBOORTEDATUM = %d WHERE FBSN = 111222333",
                           EncodeDate(1975, 5, 5)));
  AddTrajectory();  // of the fixture's client, without hours
  Start();
  Main().MenuButtonClick(Main().SbProjects);
  // The trajectory list is loaded before the delete, so that the check at the end proves that a
  // delete on another screen takes the row out of a list already filled.
  ASSERT_EQ(Main().GrdPrMain->RowCount(), 1);

  Main().MenuButtonClick(Main().SbClients);
  ASSERT_EQ(Main().TC->currentWidget(), Main().TabClients);
  SelectClient(m_nBsn);
  // "Nieuw" shows an empty form while the list still marks the client: "Verwijderen" then
  // throws the empty form away, as "Annuleren" does, and deletes nobody.
  Clients().BtClNew->click();
  ASSERT_TRUE(Clients().EdClBSN->text().isEmpty());
  Clients().BtClDelete->click();
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM CLIENTEN WHERE FBSN > 0"), 2);
  EXPECT_EQ(Clients().ListClients->count(), 2);
  // The form is back on the client the list had marked all along.
  EXPECT_EQ(Clients().EdClBSN->text().toStdString(), BsnToStr(m_nBsn));

  // Shown, the client goes, and her trajectory with her.
  SelectClient(m_nBsn);
  Clients().BtClDelete->click();
  EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT COUNT(*) FROM CLIENTEN WHERE FBSN = %d", m_nBsn)), 0);
  EXPECT_EQ(Clients().ListClients->count(), 1);
  // The client that is left is shown without a click, so the form does not keep the values of the
  // deleted one.
  EXPECT_EQ(Clients().EdClBSN->text().toStdString(), "111222333");
  Main().MenuButtonClick(Main().SbProjects);
  ASSERT_EQ(Main().TC->currentWidget(), Main().TabProducten);
  EXPECT_EQ(Main().GrdPrMain->RowCount(), 0);
  // Without a row there is no trajectory to open, so the button must be off.
  EXPECT_FALSE(Tr().BtPrEditProject->isEnabled());
  EXPECT_EQ(Notices(), "");
}

TEST_F(StoredRecordsTest, ATrajectoryDeletedBehindTheListSaysSoInDutch) {
  // The id is kept because the row is deleted by SQL later, past the screens, which leaves the
  // loaded list with a row that has no record.
  const int32_t nProd = AddTrajectory();
  Start();
  Main().MenuButtonClick(Main().SbProjects);
  ASSERT_EQ(Main().GrdPrMain->RowCount(), 1);
  // As another workstation deletes it.
  m_Dm->DbExecSQL(FormatUS("DELETE FROM PRODUCTEN WHERE FID = %d", nProd));
  // Opening reads the record again and finds none. The user stays on the list, the stale row goes
  // and exactly one notice explains it.
  Tr().BtPrEditProject->click();
  EXPECT_EQ(Main().TC->currentWidget(), Main().TabProducten);
  EXPECT_EQ(Main().GrdPrMain->RowCount(), 0);
  EXPECT_EQ(Notices(), "Dit zorgtraject bestaat niet meer; de lijst is opnieuw ingelezen.\n");
}

// Declared ahead because the case struct names the fixture in its function types, while the
// fixture needs the struct as its parameter type.
class StoredRecordCanBeLeft;

// Records an older version or a changed code list leaves behind, as the database holds them.
struct TStoredCase {
  const char* sName;
  // The table is filled before a fixture or window exists. Everything that needs one is therefore
  // a function that gets the fixture when the test runs, and this one runs before Start().
  std::function<void(StoredRecordCanBeLeft&, TDM&)> Store;
  // A pointer to the member, since there is no window yet; the test applies it to its own window
  // with Main().*C.pMenu.
  QToolButton* TFrmMain::*pMenu;
  // Annuleren, or the screen's own way out; the row as stored; what the screen shows of it.
  std::function<void(StoredRecordCanBeLeft&)> Cancel;
  // Puts the stored columns into one text, which is read before the window opens and again after
  // the screen was left, and must be the same.
  const char* sStoredSql;
  std::function<std::string(StoredRecordCanBeLeft&)> Shown;
  // Compared three times: on opening, after Cancel, and after going to another screen and back.
  const char* sShown;
};

// Lets GoogleTest print a case by its name in a failure message; without it the struct would come
// out as raw bytes.
void PrintTo(const TStoredCase& C, std::ostream* pOut) { *pOut << C.sName; }

// The using lines make the protected helpers public, because the functions in the case table are
// no members of this class and could not call them otherwise.
class StoredRecordCanBeLeft : public StoredRecordsTest, public ::testing::WithParamInterface<TStoredCase> {
 public:
  using StoredRecordsTest::Clients;
  using StoredRecordsTest::Debtors;
  using StoredRecordsTest::Main;
  using StoredRecordsTest::Tr;
  using TCareFixture::AddTrajectory;
};

TEST_P(StoredRecordCanBeLeft, ByCancelTheSideMenuAndAfsluitenKeepingItsValues) {
  const TStoredCase& C = GetParam();
  C.Store(*this, *m_Dm);
  // Read after Store and before the window exists, so a change made by merely opening or showing
  // the record is caught as well.
  const std::string sStored = m_Dm->DbGetStrDef(C.sStoredSql, "");
  Start();
  Main().MenuButtonClick(Main().*C.pMenu);
  // Remembered so that the checks below hold for each screen in the table without naming its tab.
  QWidget* pScreen = Main().TC->currentWidget();
  EXPECT_EQ(C.Shown(*this), C.sShown);
  C.Cancel(*this);
  ASSERT_EQ(Main().TC->currentWidget(), pScreen);
  EXPECT_EQ(C.Shown(*this), C.sShown);  // nothing turned into another value by itself
  // The report screen is just another place to go. A screen that took the stored record for
  // changed would ask a question here, and Notices() would no longer be empty.
  Main().MenuButtonClick(Main().SbReport);
  EXPECT_EQ(Main().TC->currentWidget(), Main().TabReport);
  Main().MenuButtonClick(Main().*C.pMenu);
  ASSERT_EQ(Main().TC->currentWidget(), pScreen);
  EXPECT_EQ(C.Shown(*this), C.sShown);
  EXPECT_EQ(m_Dm->DbGetStrDef(C.sStoredSql, ""), sStored);
  EXPECT_EQ(Notices(), "");
  // Comes last because it closes the database, after which the stored values could not be read.
  // That the database is closed shows that no screen held the shutdown back.
  Main().MenuButtonClick(Main().SbShutdown);
  EXPECT_FALSE(m_Dm->dbLocal.IsOpen());  // closed
}

// Each case becomes a test of its own, named by the function at the end. A case name must
// therefore be unique and consist of letters and digits, as GoogleTest takes no spaces or dashes
// there.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredRecordCanBeLeft,
    ::testing::Values(
        TStoredCase{"DebtorWithACodeThatLeftTheList",
                    [](StoredRecordCanBeLeft&, TDM& Dm) {
                      // Proves the premise: if a later list did hold this code, the case would
                      // pass without testing anything.
                      ASSERT_EQ(VecozoIntToTextDef(vlGemeenten, kOldCode, true, ""), "");
                      Dm.DbExecSQL(FormatUS("INSERT INTO GEMEENTEN (FCODE, FDEB_TYPE, FNAAM, FDECLARE_TYPE, FEMAIL) "
                                            "VALUES (%d, 0, 'Gemeente Oud', 1, 'post@oud.nl')",
                                            kOldCode));
                    },
                    &TFrmMain::SbTowns, [](StoredRecordCanBeLeft& T) { T.Debtors().BtGmCancel->click(); },
                    "SELECT FNAAM || '|' || FDEB_TYPE || '|' || FDECLARE_TYPE || '|' || FEMAIL FROM GEMEENTEN "
                    "WHERE FCODE = 9990",
                    [](StoredRecordCanBeLeft& T) {
                      // Name and e-mail are joined with a bar, so one comparison covers both
                      // fields.
                      return T.Debtors().EdGmGemeenteNaam->text().toStdString() + "|" +
                             T.Debtors().EdGmEmail->text().toStdString();
                    },
                    "Gemeente Oud|post@oud.nl"},
        TStoredCase{"ClientWithoutNameUse",  // 0 "Onbekend", with no partner name
                    [](StoredRecordCanBeLeft&, TDM& Dm) { Dm.DbExecSQL("UPDATE CLIENTEN SET FNAAMGEBRUIK = 0"); },
                    &TFrmMain::SbClients, [](StoredRecordCanBeLeft& T) { T.Clients().BtClCancel->click(); },
                    "SELECT FNAAMGEBRUIK || '|' || FDISPLAYNAAM FROM CLIENTEN WHERE FBSN > 0",
                    [](StoredRecordCanBeLeft& T) { return T.Clients().CbClFullName->currentText().toStdString(); },
                    "Onbekend"},
        TStoredCase{"TrajectoryWhoseCategoryAndCodeLeftTheList",
                    [](StoredRecordCanBeLeft& T, TDM&) {
                      // The same premise for the category: 93 must be absent from the list, or the
                      // case says nothing.
                      ASSERT_EQ(VecozoIntToTextDef(vlWMO020_ProdCat, 93, true, ""), "");
                      T.AddTrajectory({.nCat = 93, .sCode = "93X01"});
                    },
                    &TFrmMain::SbProjects,
                    [](StoredRecordCanBeLeft& T) {
                      // The list itself has no Cancel, so the way out is to open the details and
                      // close them again, which must end on the list where the test started. The
                      // screen text is only the row count; category and code are compared through
                      // the SQL, as "93|93X01".
                      T.Tr().BtPrEditProject->click();
                      ASSERT_EQ(T.Main().TC->currentWidget(), T.Main().TabProductDetails);
                      T.Tr().BtPrDtClose->click();
                    },
                    "SELECT FCATEGORIE || '|' || FCODE FROM PRODUCTEN",
                    [](StoredRecordCanBeLeft& T) { return std::to_string(T.Main().GrdPrMain->RowCount()); }, "1"}),
    [](const ::testing::TestParamInfo<TStoredCase>& I) { return std::string(I.param.sName); });

TEST_F(StoredRecordsTest, AClickIntoTheTimeThenTypingStoresWhatWasTyped) {
  Start();
  Main().MenuButtonClick(Main().SbProjects);
  Tr().BtPrNewProject->click();
  ASSERT_EQ(Main().TC->currentWidget(), Main().TabProductDetails);
  Tr().CbPrDtAction->setCurrentIndex(1);  // "Invoer reeds verkregen zorgtraject"
  QLineEdit* pTime = Tr().EdPrDtTwsTijd;
  ASSERT_EQ(pTime->text(), QStringLiteral("00:00"));
  // Goes up through all the parents, so that nested scroll areas each bring the field into view; a
  // click at its position needs it on screen.
  for (QWidget* p = pTime->parentWidget(); p != nullptr; p = p->parentWidget())
    if (auto* pArea = qobject_cast<QScrollArea*>(p)) pArea->ensureWidgetVisible(pTime);
  QApplication::processEvents();
  // The field must not have the focus yet, or the click would prove nothing.
  ASSERT_FALSE(pTime->hasFocus());
  ClickAt(pTime);
  ASSERT_TRUE(pTime->hasFocus());
  // The field held "00:00" and ends up with exactly the typed text, so the click has to select the
  // old text for the first key to replace it.
  TypeText(QStringLiteral("09:30"));
  EXPECT_EQ(pTime->text(), QStringLiteral("09:30"));
  // Tab leaves the field, which is when the text is checked and put into its final form.
  Key(pTime, Qt::Key_Tab);
  EXPECT_EQ(pTime->text(), QStringLiteral("09:30"));
  // No key of what is no time of day is dropped: it stays as typed, and the screen says why.
  ClickAt(pTime);
  TypeText(QStringLiteral("25:75"));
  EXPECT_EQ(pTime->text(), QStringLiteral("25:75"));
  Key(pTime, Qt::Key_Tab);
  EXPECT_EQ(pTime->text(), QStringLiteral("25:75"));
  EXPECT_EQ(Tr().LbPrDtError->text().toStdString(), ClockTimeRefusal("25:75"));
  ClickAt(pTime);
  // Four digits without a colon are read as hours and minutes: "0930" becomes "09:30" once the
  // field is left.
  TypeText(QStringLiteral("0930"));
  Key(pTime, Qt::Key_Tab);
  EXPECT_EQ(pTime->text(), QStringLiteral("09:30"));
  EXPECT_EQ(Tr().LbPrDtError->text(), QString());  // mended: the refusal goes
  Tr().BtPrDtClose->click();
}

// A stored allocation time and what "Details", typing and "Toepassen" make of it: the time the
// user means, or a refusal that keeps the stored time.
TEST_F(StoredRecordsTest, ATypedTimeIsStoredAsMeantOrRefusedWhole) {
  const int32_t nProd = AddTrajectory();
  // The time is stored in seconds since midnight: 10 * 3600 + 30 * 60 = 37800. In the same way
  // 34200 in the cases is 09:30 and 86340 is 23:59.
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FTWS_TIJD = 37800, FTWS_DATUM = %d, FTWS_EINDDATUM = %d WHERE FID = %d",
                           EncodeDate(2023, 12, 20), EncodeDate(2024, 12, 31), nProd));  // at 10:30
  Start();
  Main().MenuButtonClick(Main().SbProjects);
  ASSERT_EQ(Main().GrdPrMain->RowCount(), 1);
  // The refused times come first, while 10:30 is still stored. From "9:30" on, each pass starts
  // from the time the pass before it saved.
  const struct {
    const char* sTyped;
    int32_t nStored;  // -1: refused, 10:30 kept
    const char* sShown;
  } Cases[] = {{"25:00", -1, "25:00"}, {"24:00", -1, "24:00"},   {"23:60", -1, "23:60"}, {"12:3", -1, "12:3"},
               {"9:30", 34200, "09:30"}, {"23:59", 86340, "23:59"}, {"0930", 34200, "09:30"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.sTyped);
    const std::string sSql = FormatUS("SELECT FTWS_TIJD FROM PRODUCTEN WHERE FID = %d", nProd);
    // Read anew in each pass: it is both the time the details must open with and the time a
    // refusal must leave in place.
    const int32_t nBefore = m_Dm->DbGetInt(sSql);
    Tr().BtPrEditProject->click();
    ASSERT_EQ(Main().TC->currentWidget(), Main().TabProductDetails);
    QLineEdit* pTime = Tr().EdPrDtTwsTijd;
    ASSERT_EQ(pTime->text().toStdString(), ZqTimeToStr(nBefore, tfHH_MM, ZQ_TIME_FMT_AS_STD));
    for (QWidget* p = pTime->parentWidget(); p != nullptr; p = p->parentWidget())
      if (auto* pArea = qobject_cast<QScrollArea*>(p)) pArea->ensureWidgetVisible(pTime);
    QApplication::processEvents();
    ClickAt(pTime);
    TypeText(QString::fromUtf8(C.sTyped));
    // On leaving, an accepted time is written out in full, "9:30" as "09:30", while a refused text
    // stays as typed.
    Key(pTime, Qt::Key_Tab);
    EXPECT_EQ(pTime->text().toStdString(), C.sShown);
    Tr().BtPrDtSave->click();
    // A refused text changes nothing in the database, not even to a corrected or cut-off time.
    EXPECT_EQ(m_Dm->DbGetInt(sSql), C.nStored >= 0 ? C.nStored : nBefore);
    if (C.nStored >= 0) {
      // Saving closes the details and returns to the list. If it did not, the texts added here
      // tell why.
      EXPECT_EQ(Main().TC->currentWidget(), Main().TabProducten) << Tr().LbPrDtError->text().toStdString() << Notices();
      EXPECT_EQ(Main().LbStatus->text(), QStringLiteral("Zorgtraject is opgeslagen"));  // not "aangemaakt"
    } else {
      EXPECT_EQ(Main().TC->currentWidget(), Main().TabProductDetails);
      EXPECT_EQ(Tr().LbPrDtError->text().toStdString(), ClockTimeRefusal(C.sTyped));
      // Tab had moved the focus away and click() does not move it, so the screen itself has put it
      // back on the field to be mended.
      EXPECT_TRUE(pTime->hasFocus());
      // The refused text is selected, and stays so at a click: what is typed replaces it.
      EXPECT_EQ(pTime->selectedText(), pTime->text());
      ClickAt(pTime);
      TypeText(QStringLiteral("0930"));
      // Still without a colon, as the field has not been left yet. If the click had dropped the
      // selection, the digits would have been added to the refused text.
      EXPECT_EQ(pTime->text(), QStringLiteral("0930"));
      Tr().BtPrDtClose->click();  // "Nee": the typed time is thrown away
      ASSERT_EQ(Main().TC->currentWidget(), Main().TabProducten);
    }
  }
  std::string sAsked;  // leaving each refused time asks whether to keep it
  // One question for each of the four refused cases; the three saved ones ask nothing. A refused
  // case added to the table raises this count.
  for (int i = 0; i < 4; ++i) sAsked += "Er zijn wijzigingen gemaakt, wilt u deze opslaan?\n";
  EXPECT_EQ(Notices(), sAsked);
}

// "Verwijderen" on a new form throws it away as "Annuleren" does: back to the record shown
// before it, and the next "Annuleren" stays there.
TEST_F(StoredRecordsTest, DeleteOnANewFormReturnsToTheRecordShownBefore) {
  AddClient(111222333, "A. Aalders", "Aalders, A.");
  m_Dm->DbExecSQL(FormatUS("UPDATE CLIENTEN SET FACHTERNAAM = 'Aalders', FGESLACHT = 2, FNAAMGEBRUIK = 1, "
                           "FGEBOORTEDATUM = %d WHERE FBSN = 111222333",
                           EncodeDate(1975, 5, 5)));
  AddDebtor(14, "Gemeente Groningen");
  Start();
  Main().MenuButtonClick(Main().SbClients);
  ASSERT_EQ(Clients().ListClients->count(), 2);
  // The second row, because a form that simply fell back to the first one would pass unnoticed on
  // row 0.
  Clients().ListClients->setCurrentRow(1);
  const std::string sClient = Clients().EdClBSN->text().toStdString();
  Clients().BtClNew->click();
  // TypeText() is given no field: the keys go to the one that has the focus after "Nieuw". The new
  // form thus holds input when it is thrown away.
  TypeText(QStringLiteral("999999990"));
  Clients().BtClDelete->click();
  EXPECT_EQ(Clients().EdClBSN->text().toStdString(), sClient);
  EXPECT_EQ(Clients().ListClients->currentRow(), 1);
  // A second way back: if the screen still remembered the new form or an older record, this click
  // would jump there.
  Clients().BtClCancel->click();
  EXPECT_EQ(Clients().EdClBSN->text().toStdString(), sClient);
  EXPECT_EQ(Clients().ListClients->currentRow(), 1);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM CLIENTEN WHERE FBSN > 0"), 2);

  Main().MenuButtonClick(Main().SbTowns);
  ASSERT_EQ(Main().TC->currentWidget(), Main().TabTowns);
  ASSERT_EQ(Debtors().ListGemeenten->count(), 2);
  Debtors().ListGemeenten->setCurrentRow(1);
  // The header's tag holds the code of the debtor shown, which tells the records apart even where
  // their fields look alike.
  const int nCode = Debtors().RectGmHdr->property("Tag").toInt();
  ASSERT_GT(nCode, 0);
  Debtors().BtGmNew->click();
  // Gives the new form a change to lose; the empty notices at the end show that it is dropped
  // without a question.
  Debtors().EdGmEmail->setText(QStringLiteral("nieuw@example.nl"));
  Debtors().BtGmDelete->click();
  EXPECT_EQ(Debtors().RectGmHdr->property("Tag").toInt(), nCode);
  EXPECT_EQ(Debtors().ListGemeenten->currentRow(), 1);
  Debtors().BtGmCancel->click();
  EXPECT_EQ(Debtors().RectGmHdr->property("Tag").toInt(), nCode);
  EXPECT_EQ(Debtors().ListGemeenten->currentRow(), 1);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM GEMEENTEN WHERE FCODE > 0"), 2);
  EXPECT_EQ(Notices(), "");
}

// A municipality whose code left the list: its box says so instead of standing empty.
TEST_F(StoredRecordsTest, TheDebtorScreenSaysACodeLeftTheList) {
  m_Dm->DbExecSQL(FormatUS("INSERT INTO GEMEENTEN (FCODE, FDEB_TYPE, FNAAM, FDECLARE_TYPE) VALUES (%d, 0, "
                           "'Gemeente Oud', 1)",
                           kOldCode));
  Start();
  Main().MenuButtonClick(Main().SbTowns);
  QListWidget* L = Debtors().ListGemeenten;
  QComboBox* Cb = Debtors().CbGmVecozoGemeentes;
  for (int i = 0; i < L->count(); ++i)
    if (L->item(i)->data(ZQ_ROLE_TAG).toInt() == kOldCode) L->setCurrentRow(i);
  // Makes sure the loop found the row; otherwise the checks on the box would be about another
  // debtor.
  ASSERT_EQ(Debtors().RectGmHdr->property("Tag").toInt(), kOldCode);
  // -1 means that no entry is chosen, and only then does a combo box show its placeholder text.
  EXPECT_EQ(Cb->currentIndex(), -1);
  EXPECT_EQ(Cb->placeholderText().toStdString(), "Gemeentecode 9990 staat niet meer in de lijst van gemeentecodes");
  // Goes on to a debtor whose code is in the list: the message belongs to one record and must not
  // linger on the next.
  for (int i = 0; i < L->count(); ++i)
    if (L->item(i)->data(ZQ_ROLE_TAG).toInt() == m_nDebtor) L->setCurrentRow(i);
  ASSERT_EQ(Debtors().RectGmHdr->property("Tag").toInt(), m_nDebtor);
  EXPECT_GE(Cb->currentIndex(), 0);
  EXPECT_TRUE(Cb->placeholderText().isEmpty());
}

}  // namespace
