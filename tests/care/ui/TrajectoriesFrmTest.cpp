/*
 * Runs the care trajectory list and its detail screen inside a real main window over a test
 * database. FormCreate calls back into the hooks, which build the form and load the list, so rows
 * are seeded before the window starts unless a test is about a later change. A test then sets
 * fields and calls click handlers, and reads the outcome from the grid, from m_Dm->Product (the
 * current trajectory that window and form share) and from SQL. Questions reach recording lambdas
 * with a preset answer. Further fixtures build on the first to follow a 400-row list arriving in
 * slices as the event loop turns. Where a test uses TShellScreens instead of the counting hooks,
 * the window has to be destroyed before those screens.
 */
#include "care/ui/TrajectoriesFrm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "care/MsgHistory.h"
#include "care/Tariffs.h"
#include "care/Trajectories.h"
#include "care/ui/TariffsPdFrm.h"
#include "claims/ClaimsGrid.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "platform/workbook/ZqXlsLoader.h"
#include "support/RecordingReportHost.h"
#include "reports/TrajectoryOverviewReport.h"
#include "shell/ZQFmxUtils.h"
#include "shell/MainFrm.h"
#include "shell/ShellDataAdapter.h"
#include "shell/ShellScreens.h"
#include "support/ShellTestSupport.h"
#include "support/ui/BoxLook.h"
#include "support/CareFixture.h"
#include "support/OutboxFixture.h"

namespace {

// The window's hooks as the program wires them, with the tariff grid counted.
class TTrajectoryHooks : public TZqScreenHooks {
 public:
  explicit TTrajectoryHooks(TDM& Dm) : m_Dm(Dm) {}
  void PrepareGrids(TFrmMain& M) override {
    // The guard keeps a second call from building another form for the same window and leaving the
    // tests with a pointer to the wrong one.
    if (pFrm == nullptr) pFrm = new TTrajectoriesFrm(m_Dm, M);
  }
  // bSlicesAtStart: as the program does, the window's start reads the list in slices.
  void LoadProductenGridFromDB(TFrmMain& M) override {
    // The current product's id goes along so that a reload can select the same trajectory again.
    // Once the window is initialised the second argument is false, even with bSlicesAtStart set,
    // so later reloads through this hook read the list in one go.
    pFrm->LoadProductenGridFromDB(m_Dm.Product.ID(), bSlicesAtStart && !M.Initialized());
  }
  // Has to be set before FormCreate runs; afterwards the window counts as initialised and the flag
  // changes nothing.
  bool bSlicesAtStart = false;
  void WhenTrajectoryListComplete(TFrmMain&, std::function<void()> Fn) override { pFrm->WhenListComplete(std::move(Fn)); }
  void UpdateProductenGridRow(TFrmMain&, int nRow) override { pFrm->UpdateProductenGridRow(nRow); }
  void FillProductDetails(TFrmMain&) override { pFrm->FillProductDetails(); }
  // With true the close first asks about unsaved changes, as the test on leaving the detail screen
  // shows.
  void BtPrDtCloseClick(TFrmMain&) override { pFrm->BtPrDtCloseClick(true); }
  // Counts the call and loads nothing, so under these hooks the tariff grid gets no rows from
  // here. Tests that need real tariff rows and links start the window with TShellScreens.
  void LoadPdContractsGridFromDB(TFrmMain&) override { ++nPdLoads; }
  // Null until the window's start has called PrepareGrids.
  TTrajectoriesFrm* pFrm = nullptr;
  int nPdLoads = 0;

 private:
  TDM& m_Dm;
};

// Each test gets its adapter and hooks in SetUp but no window yet: it seeds its rows first and
// then calls Start or Open. Tests with TShellScreens fill m_Main themselves.
class TrajectoriesFrmTest : public TCareFixture {
 protected:
  // The base goes first, because m_Dm and m_TempDir, used right after it, belong to it.
  void SetUp() override {
    TCareFixture::SetUp();
    m_Dm->m_sIniDir = m_TempDir.Path().string();  // the start stores the default user there
    TestApp();
    SeedProductCodes();
    m_Data = std::make_unique<TShellDataAdapter>(*m_Dm);
    m_Hooks = std::make_unique<TTrajectoryHooks>(*m_Dm);
  }
  // The window was built on the adapter and the hooks, which both hold m_Dm, so it is destroyed
  // before the base takes its own things down. Resetting it here is harmless for tests that have
  // already done so.
  void TearDown() override {
    m_Main.reset();
    TCareFixture::TearDown();
  }
  // The window after its start, on the list, the screen asking through its own boxes.
  TTrajectoriesFrm& Start() {
    m_Main = std::make_unique<TFrmMain>(*m_Data, m_Dialogs, m_Hooks.get(), false);
    // PrepareGrids runs inside this call; before it pFrm is null and could not be returned by
    // reference.
    m_Main->FormCreate();
    return *m_Hooks->pFrm;
  }
  // The same with the screen's questions answered by the test.
  TTrajectoriesFrm& Open() {
    TTrajectoriesFrm& F = Start();
    // The lambdas read m_bAnswer and m_nYesNoCancel at the moment of the question, so a test can
    // change its answer between two clicks without opening the window again.
    F.Dialogs.ConfirmCancelDefault = [this](const std::string& s) {
      m_Asked.push_back(s);
      return m_bAnswer;
    };
    // A copy of the function just set: both kinds of question land in m_Asked and get m_bAnswer.
    // Which of the two was asked cannot be told from m_Asked; the test that uses Start checks
    // their looks.
    F.Dialogs.ConfirmOkDefault = F.Dialogs.ConfirmCancelDefault;
    F.Dialogs.YesNoCancel = [this](const std::string& s) {
      m_Asked.push_back(s);
      return m_nYesNoCancel;
    };
    // The address is kept for the test to compare, and no browser is started.
    F.Dialogs.OpenUrl = [this](const std::string& s) { m_Opened.push_back(s); };
    return F;
  }
  TZqStringGrid& Grid() { return *m_Main->GrdPrMain; }
  // Grid cells hold text, so the id is parsed back; a cell that is no number gives 0.
  int32_t RowID(int nRow) { return StrToIntDef(Grid().Cell(ColPrID, nRow), 0); }
  int32_t Count(const std::string& sSql) { return m_Dm->DbGetInt(sSql); }
  // What a request needs besides the screen: the client's data and the Outbox.
  void PrepareRequest() {
    // The data directory is set before OutboxDir() is asked for its path. The folder is created
    // here because tests walk through it, and std::filesystem throws on a folder that does not
    // exist.
    m_Dm->m_sDataDir = m_TempDir.Path().string();
    std::filesystem::create_directories(m_Dm->OutboxDir());
    // There is no WHERE: every client present gets these personal data, while one added afterwards
    // does not.
    m_Dm->DbExecSQL(FormatUS("UPDATE CLIENTEN SET FACHTERNAAM = 'Vries', FVOORVOEGSEL = 'de', FVOORLETTERS = 'J.', "
                             "FGEBOORTEDATUM = %d, FGESLACHT = 1",
                             EncodeDate(2012, 6, 3)));
  }
  // A specific request filled in on the detail screen as a user would.
  void FillRequest(TTrajectoriesFrm& F) {
    // Opens the detail screen itself, so it is called with the list showing. The results of the
    // combo selections are not checked here; a value that could not be chosen shows up later, as
    // an error text or a stored value that differs.
    F.BtPrNewOrEditProjectClick(true);
    F.CbPrDtAction->setCurrentIndex(0);
    ComboSelectByTagString(F.CbPrDtClient, std::to_string(m_nBsn));
    ComboSelectByTagString(F.CbPrDtGemeente, std::to_string(m_nDebtor));
    F.CbPrDtFin->setCurrentIndex(0);
    F.CbPrDtIsPgb->setCurrentIndex(0);
    ComboSelectByTagString(m_Main->CbPrDtCategorie, "02");
    ComboSelectByTagString(m_Main->CbPrDtCode, "02002");
    ComboSelectByTagString(m_Main->CbPrDtEenheid, "04");
    ComboSelectByTagString(m_Main->CbPrDtFrequentie, "4");
    F.EdPrDtVolume_TagIsDigits->setText("8");
    // No end date is typed, so the request keeps whatever the new screen put in that field.
    F.EdPrDtTwsIngangsdatum->setText("01-01-2024");
    ComboSelectByTagString(m_Main->CbPrDtVerwijzerType, "02");
    F.EdPrDtVerwijzernaam->setText("Dokter Jansen");
  }

  // The adapter, the hooks and the dialogs are declared before m_Main. Members are destroyed in
  // reverse order, so the window goes first even if TearDown did not reset it.
  std::unique_ptr<TShellDataAdapter> m_Data;
  std::unique_ptr<TTrajectoryHooks> m_Hooks;
  TScriptedDialogs m_Dialogs;
  std::unique_ptr<TFrmMain> m_Main;
  // Texts in the order they came, so back() is the latest question; tests that reuse the window
  // clear m_Asked between turns.
  std::vector<std::string> m_Asked, m_Opened;
  bool m_bAnswer = true;
  // 1 answers Yes, 0 No and -1 Cancel, the same values the real box gives back.
  int m_nYesNoCancel = 1;
  // A delivery for the tests that plug one in.
  TRecordingMessageSender m_Sender;
  TSoapSetting m_Setting;
};

// The screen's questions stand free in the middle of the screen, all titled as confirmations;
// the one that risks something carries the warning's icon and defaults to Cancel.
TEST_F(TrajectoriesFrmTest, TheScreensQuestionsAreConfirmationsStandingFree) {
  // Start and not Open: the recording lambdas would replace the very boxes whose look is checked
  // here.
  TTrajectoriesFrm& F = Start();
  // The text carries a carriage return and the expected look a line feed, so the conversion of
  // line ends is checked along with the box.
  const auto YesNoCancel = [&] { return F.Dialogs.YesNoCancel("a\rb"); };
  const char* const sYesNoCancel = "Bevestiging | question | Yes+No+Cancel | default Yes | free | a\nb";
  const struct {
    // All questions are brought to int so that the two that give a bool and the one with three
    // outcomes fit in one table.
    std::function<int()> Ask;
    QMessageBox::StandardButton Pressed;
    const char* sLook;
    int nResult;
  } Cases[] = {
      {[&] { return int(F.Dialogs.ConfirmCancelDefault("a\rb")); }, QMessageBox::Ok,
       "Bevestiging | warning | Ok+Cancel | default Cancel | free | a\nb", 1},
      {[&] { return int(F.Dialogs.ConfirmOkDefault("a\rb")); }, QMessageBox::Cancel,
       "Bevestiging | question | Ok+Cancel | default Ok | free | a\nb", 0},
      {YesNoCancel, QMessageBox::Yes, sYesNoCancel, 1},
      {YesNoCancel, QMessageBox::No, sYesNoCancel, 0},
      {YesNoCancel, QMessageBox::Cancel, sYesNoCancel, -1},
  };
  for (const auto& c : Cases) {
    TScriptedModal Script;
    std::string sLook;
    // The step is planned before the question is asked, because a modal box holds up the caller
    // until it is closed. It reads the look while the box is open and then answers with the button
    // of the case.
    Script.Then([&](QDialog& d) {
      sLook = BoxLook(d);
      return static_cast<int>(c.Pressed);
    });
    // Ask has to run before sLook is compared: the box fills it. If no box came up, sLook stays
    // empty and the next check fails.
    EXPECT_EQ(c.Ask(), c.nResult) << c.sLook;
    EXPECT_EQ(sLook, c.sLook);
  }
}

TEST_F(TrajectoriesFrmTest, EmptyListHidesThePanel) {
  TTrajectoriesFrm& F = Open();
  EXPECT_EQ(Grid().RowCount(), 0);
  EXPECT_TRUE(F.PnPrControls->isHidden());
  EXPECT_FALSE(F.BtPrStartStop->isEnabled());
  EXPECT_FALSE(F.BtPrToggleArchive->isEnabled());
  EXPECT_FALSE(F.BtPrMsgList->isEnabled());  // there is no trajectory whose messages it could show
}

TEST_F(TrajectoriesFrmTest, ListSelectsAndKeepsTheTrajectoryOverFilterChanges) {
  AddDebtor(599, "Gemeente Anders");
  AddClient(111222333, "Anna Bakker", "Bakker, Anna");
  const int32_t nAnna = AddTrajectory({.nBsn = 111222333, .nStad = 599, .nTwsNr = 1});
  // Ends 20 days from today, near enough for the red mark expected below.
  const int32_t nJan = AddTrajectory({.nTwsNr = 2, .nTwsEnd = ZqToday() + 20});
  TTrajectoriesFrm& F = Open();
  ASSERT_EQ(Grid().RowCount(), 2);
  EXPECT_EQ(RowID(0), nAnna);
  EXPECT_EQ(Grid().Selected(), 0);
  EXPECT_EQ(m_Dm->Product.ID(), nAnna);
  EXPECT_FALSE(F.PnPrControls->isHidden());

  // SetSelectedSilent moves the selection without telling the form, so the call after it is what
  // makes row 1 the current product and fills the panel. Tests that select a row this way need
  // both calls, in this order.
  Grid().SetSelectedSilent(1);
  F.UpdateProductenGridRow(1);
  EXPECT_EQ(m_Dm->Product.ID(), nJan);
  EXPECT_EQ(F.m_nTwsEindGlow, PR_GLOW_RED);
  EXPECT_EQ(F.EdPrStatus->text().toStdString(), m_Dm->Product.StateText());
  // Still matching: it stays selected.
  ASSERT_TRUE(ComboSelectByTagString(m_Main->CbPrGemeenteFilter, std::to_string(m_nDebtor)));
  // Anna's trajectory belongs to debtor 599, so filtering on the other debtor leaves Jan's row
  // alone, now at row 0 instead of 1. The selection is therefore followed by id and not by row
  // number.
  ASSERT_EQ(Grid().RowCount(), 1);
  EXPECT_EQ(RowID(Grid().Selected()), nJan);
  // No longer matching: the first row.
  m_Main->CbPrGemeenteFilter->setCurrentIndex(0);
  // The debtor filter went back to its first item before this; with both filters set at once no
  // row would match and there would be nothing to select.
  ComboSelectByTagString(m_Main->CbPrClientFilter, "111222333");
  ASSERT_EQ(Grid().RowCount(), 1);
  EXPECT_EQ(m_Dm->Product.ID(), nAnna);

  // Another part changed trajectories while the list is not showing: it reloads when shown.
  m_Main->CbPrClientFilter->setCurrentIndex(0);
  // With another tab in front the reload asked for below is put off: the selection drops to -1 at
  // once, and the rows are read when the list's tab comes back.
  m_Main->TC->setCurrentWidget(m_Main->TabUren);
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FAAN = 0 WHERE FID = %d", nAnna));
  m_Main->DoGrdPrMainFullReload();
  EXPECT_EQ(Grid().Selected(), -1);
  m_Main->TC->setCurrentWidget(m_Main->TabProducten);
  // Anna's trajectory was switched off with FAAN = 0, so the fresh read leaves it out and shows
  // Jan's alone.
  ASSERT_EQ(Grid().RowCount(), 1);
  EXPECT_EQ(RowID(0), nJan);
}

TEST_F(TrajectoriesFrmTest, ArchiveFromTheList) {
  const int32_t nA = AddTrajectory({.nTwsNr = 1});
  const int32_t nB = AddTrajectory({.nTwsNr = 2});
  TTrajectoriesFrm& F = Open();
  ASSERT_EQ(Grid().RowCount(), 2);
  Grid().SetSelectedSilent(1);
  F.UpdateProductenGridRow(1);
  // Nothing was seeded for these trajectories beyond their own rows. The button then offers to
  // delete, and the press removes the row from PRODUCTEN instead of marking it.
  EXPECT_EQ(F.BtPrToggleArchive->text(), "Verwijderen");
  // The id is taken before the click, because afterwards the current product is the trajectory
  // that remains.
  const int32_t nGone = m_Dm->Product.ID();
  F.BtPrToggleArchiveClick();
  EXPECT_EQ(Count(FormatUS("SELECT COUNT(*) FROM PRODUCTEN WHERE FID = %d", nGone)), 0);
  ASSERT_EQ(Grid().RowCount(), 1);
  EXPECT_EQ(Grid().Selected(), 0);  // the last row went: the one before it
  // Written for either order of the two rows, so the test does not depend on how the list sorts
  // them.
  EXPECT_EQ(m_Dm->Product.ID(), nGone == nA ? nB : nA);
}

TEST_F(TrajectoriesFrmTest, NewTrajectoryScreenAndSaveWithoutAction) {
  TTrajectoriesFrm& F = Open();
  F.BtPrNewOrEditProjectClick(true);
  ASSERT_EQ(m_Main->TC->currentWidget(), m_Main->TabProductDetails);
  EXPECT_FALSE(m_Main->Menu->isEnabled());
  // Action, financing and PGB start without a choice, so the user has to decide; the product type
  // does have a preset.
  EXPECT_EQ(F.CbPrDtAction->currentIndex(), -1);
  EXPECT_EQ(F.CbPrDtAction->itemText(1), "Invoer reeds verkregen zorgtraject");
  EXPECT_EQ(F.CbPrDtFin->currentIndex(), -1);
  EXPECT_EQ(F.CbPrDtIsPgb->currentIndex(), -1);
  EXPECT_EQ(F.CbPrDtProductType->currentIndex(), ptSpecific);
  EXPECT_TRUE(F.EdnPrDtBudget->isHidden());
  EXPECT_EQ(F.GrpPrDtTws->title(), "Gewenste toewijzing");
  EXPECT_EQ(F.EdPrDtTwsNr->text(), "n.v.t.");
  EXPECT_FALSE(F.EdPrDtTwsNr->isEnabled());
  EXPECT_TRUE(F.GrpPrDtStartStop->isHidden());
  EXPECT_GT(m_Main->CbPrDtVerwijzerType->count(), 5);
  EXPECT_EQ(m_Main->CbPrDtVerwijzerType->findData(QStringLiteral("07"), ZQ_ROLE_TAGSTR), -1);  // lapsed type
  EXPECT_EQ(m_Hooks->nPdLoads, 2);  // once at start, once for the fill

  F.BtPrDtSaveClick();
  // Client, debtor and care fields are empty as well, yet the label names the undecided action:
  // that check comes before the others.
  EXPECT_EQ(F.LbPrDtError->text().toStdString(),
            "Specificeer of dit een nieuwe aanvraag aan de gemeente is of dat er al een toewijzig verkregen is!");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM PRODUCTEN WHERE FID > 0"), 0);

  F.CbPrDtAction->setCurrentIndex(1);
  // Action 1 is for an allocation already received: the group for start and stop appears, and the
  // allocation is no longer titled as a wished one.
  EXPECT_FALSE(F.GrpPrDtStartStop->isHidden());
  EXPECT_EQ(F.GrpPrDtTws->title(), "Toewijzing");
  // PGB hides and empties the referrer and allocation fields; ZIN shows them again, empty.
  F.EdPrDtVerwijzernaam->setText("Dokter");
  // The name was filled in just before, so that the empty field after switching back shows it was
  // really cleared and not merely hidden.
  F.CbPrDtIsPgb->setCurrentIndex(1);
  EXPECT_TRUE(F.GrpPrDtTws->isHidden());
  EXPECT_TRUE(F.EdPrDtVerwijzernaam->isHidden());
  F.CbPrDtIsPgb->setCurrentIndex(0);
  EXPECT_FALSE(F.GrpPrDtTws->isHidden());
  EXPECT_TRUE(F.EdPrDtVerwijzernaam->text().isEmpty());
}

TEST_F(TrajectoriesFrmTest, InternalEntryIsStoredWithItsStartAndTheListSelectsIt) {
  TTrajectoriesFrm& F = Open();
  F.BtPrNewOrEditProjectClick(true);
  F.CbPrDtAction->setCurrentIndex(1);
  ComboSelectByTagString(F.CbPrDtClient, std::to_string(m_nBsn));
  // The place name was not typed: choosing the client fills it in.
  EXPECT_EQ(F.EdPrDtWoonplaatsnaam->text(), "Testdorp");
  ComboSelectByTagString(F.CbPrDtGemeente, std::to_string(m_nDebtor));
  F.CbPrDtFin->setCurrentIndex(0);
  F.CbPrDtIsPgb->setCurrentIndex(0);
  // These selections are asserted, since with a category, code, unit or frequency that cannot be
  // chosen the rest of the test would say nothing.
  ASSERT_TRUE(ComboSelectByTagString(m_Main->CbPrDtCategorie, "02"));
  ASSERT_TRUE(ComboSelectByTagString(m_Main->CbPrDtCode, "02002"));
  ASSERT_TRUE(ComboSelectByTagString(m_Main->CbPrDtEenheid, "04"));
  ASSERT_TRUE(ComboSelectByTagString(m_Main->CbPrDtFrequentie, "4"));
  F.EdPrDtVolume_TagIsDigits->setText("8");
  F.EdPrDtTwsNr->setText("7777");
  F.EdPrDtTwsIngangsdatum->setText("01-01-2024");
  F.EdPrDtTwsEinddatum->setText("");
  // Two weeks after the allocation's start on purpose. The check on ACTIVE_PROD_PERIODS finds
  // 15-01-2024 only if the start is taken from this field and not from the allocation date.
  F.EdPrDtLastStart->setText("15-01-2024");
  F.BtPrDtSaveClick();
  ASSERT_EQ(F.LbPrDtError->text().toStdString(), "");
  // The id is given out on saving, so the row is looked up by the allocation number typed above; 0
  // means that nothing was stored.
  const int32_t nID = m_Dm->DbGetIntDef("SELECT FID FROM PRODUCTEN WHERE FTWS_NR = 7777", 0);
  ASSERT_GT(nID, 0);
  EXPECT_EQ(Count(FormatUS("SELECT COUNT(*) FROM ACTIVE_PROD_PERIODS WHERE FPROD = %d AND FSTART = %d", nID,
                           EncodeDate(2024, 1, 15))),
            1);
  EXPECT_EQ(m_Dm->DbGetStrDef(FormatUS("SELECT FCODE FROM PRODUCTEN WHERE FID = %d", nID), ""), "02002");
  EXPECT_EQ(m_Main->TC->currentWidget(), m_Main->TabProducten);
  EXPECT_TRUE(m_Main->Menu->isEnabled());
  ASSERT_GE(Grid().Selected(), 0);
  // The selected row is compared by id, so this holds wherever the sorting puts the new
  // trajectory.
  EXPECT_EQ(RowID(Grid().Selected()), nID);
}

TEST_F(TrajectoriesFrmTest, RequestCancelledAtTheConfirmationWritesNothing) {
  TTrajectoriesFrm& F = Open();
  // PrepareRequest is left out: a request cancelled at the question does not get as far as needing
  // the Outbox.
  FillRequest(F);
  EXPECT_EQ(F.CbPrDtProductType->itemText(0), "Specifieke toewijzing met vaste cat./code aanvragen");
  m_bAnswer = false;
  F.BtPrDtSaveClick();
  // An empty error label shows that the field checks had passed, so it was the answer to the
  // question that stopped the save.
  EXPECT_EQ(F.LbPrDtError->text().toStdString(), "");
  ASSERT_FALSE(m_Asked.empty());
  EXPECT_EQ(m_Asked.back(),
            "U staat op het punt om een 315 bericht te verzenden naar de gemeente, wilt u hiermee doorgaan?");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM PRODUCTEN WHERE FID > 0"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR"), 0);
  // The detail screen stays open after Cancel, so what was filled in is still there.
  EXPECT_EQ(m_Main->TC->currentWidget(), m_Main->TabProductDetails);
}

TEST_F(TrajectoriesFrmTest, ConfirmedRequestStoresTheTrajectoryAndItsRequest) {
  PrepareRequest();
  TTrajectoriesFrm& F = Open();
  FillRequest(F);
  F.BtPrDtSaveClick();
  ASSERT_EQ(F.LbPrDtError->text().toStdString(), "");
  // The highest id is the trajectory just saved; with an empty table the default 0 lets the
  // assertion fail.
  const int32_t nID = m_Dm->DbGetIntDef("SELECT MAX(FID) FROM PRODUCTEN", 0);
  ASSERT_GT(nID, 0);
  // Joins the trajectory's message line to its header, so the count is 1 only if both were stored
  // and point to each other.
  EXPECT_EQ(Count(FormatUS("SELECT COUNT(*) FROM MSG_PROD MP, MSG_HDR MH WHERE MP.FPROD = %d AND MP.FMSG = MH.FID "
                           "AND MH.FMSG_TYPE = 315 AND MP.FVW_STATE = 1",
                           nID)),
            1);
  // A request is not yet care being given, so unlike the entry of a received allocation it opens
  // no active period.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM ACTIVE_PROD_PERIODS"), 0);
  EXPECT_EQ(m_Main->LbStatus->text(), "Nieuwe aanvraag staat klaar in de Outbox");  // no delivery plugged in
  EXPECT_FALSE(m_Dm->Product.IsToegewezenOfNietNodig());
  EXPECT_EQ(m_Main->TC->currentWidget(), m_Main->TabProducten);
}

// A request kept in the Outbox because sending is off is told after OK, as every message is,
// and the list shows it as not sent until VECOZO accepts it; one delivered shows as sent at once.
TEST_F(TrajectoriesFrmTest, ARequestKeptInTheOutboxIsToldAndListedAsNotSent) {
  PrepareRequest();
  // Stands in for the answer from the other side: once the sender reports a push as accepted, m_Dm
  // marks the message, which is why a delivered request shows as sent without a further step.
  m_Sender.m_OnAccepted = [this](const TRecordedPush& P) { m_Dm->MessageAccepted(P.nMsgType, P.sMsgRefOwnIdent); };
  m_Dm->SetMessageSender(&m_Sender);
  m_Dm->SetMsgSendSetting(&m_Setting);
  TTrajectoriesFrm& F = Open();
  const std::string sSent = MsgViewStateToImgIdx(mvsNewSent), sNotSent = std::to_string(IMG_IDX_NOT_SENT);
  // Both turns use the same window, so the notices and the Outbox files of the previous turn are
  // cleared first; otherwise the exact counts below would add up over the turns.
  for (const bool bOn : {false, true}) {
    SCOPED_TRACE(bOn ? "sending on" : "sending off");
    m_Setting.bOn = bOn;
    m_Dialogs.Shown.clear();
    for (const auto& P : std::filesystem::directory_iterator(m_Dm->OutboxDir())) std::filesystem::remove(P.path());
    FillRequest(F);
    F.BtPrDtSaveClick();
    ASSERT_EQ(F.LbPrDtError->text().toStdString(), "");
    const int32_t nID = m_Dm->DbGetInt("SELECT MAX(FID) FROM PRODUCTEN");
    // The newest message line of the new trajectory gives the message id, which is also the
    // reference that MessageAccepted takes below.
    const int32_t nMsg = m_Dm->DbGetInt(FormatUS("SELECT MAX(FMSG) FROM MSG_PROD WHERE FPROD = %d", nID));
    ASSERT_GE(Grid().Selected(), 0);
    ASSERT_EQ(RowID(Grid().Selected()), nID);
    const std::string sListed = Grid().Cell(ColPrMsg_VAL, Grid().Selected());
    if (bOn) {
      // A delivered request gives no notice box, just the text in the status bar.
      EXPECT_TRUE(m_Dialogs.Shown.empty());
      EXPECT_EQ(sListed, sSent);
      EXPECT_EQ(m_Main->LbStatus->text(), "Nieuwe aanvraag is verzonden naar de gemeente");
      continue;
    }
    // The name of the file is needed because the notice quotes it; exactly one file also shows
    // that the request was written once.
    std::vector<std::string> Files;
    for (const auto& P : std::filesystem::directory_iterator(m_Dm->OutboxDir())) Files.push_back(P.path().filename());
    ASSERT_EQ(Files.size(), 1u);
    ASSERT_EQ(m_Dialogs.Shown.size(), 1u);
    EXPECT_EQ(m_Dialogs.Shown[0].first, dkInformation);
    EXPECT_EQ(m_Dialogs.Shown[0].second, Format(MSG_NOT_SENT_SOAP_OFF, Files[0]));
    EXPECT_EQ(sListed, sNotSent);
    // The acceptance is played by hand here, since with sending off the sender does not report
    // one.
    m_Dm->MessageAccepted(315, std::to_string(nMsg));
    m_Dm->Product.ReadFromDB(nID);
    // The cells are worked out afresh from the product just read. The grid itself still holds the
    // row as it was listed before the acceptance.
    EXPECT_EQ(PrRowCells(*m_Dm, m_Dm->Product)[ColPrMsg_VAL], sSent);
  }
  // The sender and the setting are members of this fixture and are destroyed before the base's
  // members, where m_Dm lives, so m_Dm must not keep pointers to them.
  m_Dm->SetMessageSender(nullptr);
  m_Dm->SetMsgSendSetting(nullptr);
}

// A request to a municipality whose code left the code list cannot be delivered: it is
// refused before the question, and neither the trajectory nor a message is stored.
TEST_F(TrajectoriesFrmTest, ARequestToACodeTheListDoesNotKnowIsRefusedBeforeAnythingIsStored) {
  PrepareRequest();
  // A debtor the database knows, but whose code 9990 is not in the code list; it can thus be
  // chosen on the screen and still not be sent to.
  AddDebtor(9990, "Gemeente Oud");
  TTrajectoriesFrm& F = Open();
  FillRequest(F);
  ASSERT_TRUE(ComboSelectByTagString(F.CbPrDtGemeente, "9990"));
  // The number before the save is kept, so the check below asks for no change whatever the fixture
  // has put in the table.
  const int32_t nBefore = Count("SELECT COUNT(*) FROM PRODUCTEN");
  std::string sRefusal;
  // This refusal comes as an exception and not in the error label. Had nothing been thrown,
  // sRefusal would stay empty and the check on its beginning would fail.
  try {
    F.BtPrDtSaveClick();
  } catch (const EZqError& E) {
    sRefusal = E.what();
  }
  // rfind with position 0 matches at the very start or not at all, so the opening of the text is
  // fixed and the rest of it is left free.
  EXPECT_EQ(sRefusal.rfind("Er is geen 315-bericht gemaakt: debiteur 'Gemeente Oud' heeft gemeentecode 9990", 0), 0u)
      << sRefusal;
  EXPECT_TRUE(m_Asked.empty());  // not the usual question first
  EXPECT_EQ(Count("SELECT COUNT(*) FROM PRODUCTEN"), nBefore);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR"), 0);
  EXPECT_TRUE(std::filesystem::is_empty(m_Dm->OutboxDir()));
  EXPECT_EQ(m_Main->TC->currentWidget(), m_Main->TabProductDetails);  // what was typed stays
}

TEST_F(TrajectoriesFrmTest, AspecificRequestClearsTheCodeAndSavesOnTheSecondPress) {
  PrepareRequest();
  TTrajectoriesFrm& F = Open();
  FillRequest(F);
  // The type is switched after a code and a frequency were chosen, and those do not belong in an
  // aspecific request.
  F.CbPrDtProductType->setCurrentIndex(ptAspecific);
  EXPECT_FALSE(F.EdnPrDtBudget->isHidden());
  F.EdnPrDtBudget->setText("1000");
  // The first press empties the code and the frequency and throws, so the user sees what was
  // dropped before anything is stored. The second press finds them empty and goes through.
  EXPECT_THROW(F.BtPrDtSaveClick(), EZqError);
  EXPECT_EQ(m_Main->CbPrDtCode->currentIndex(), -1);
  EXPECT_EQ(m_Main->CbPrDtFrequentie->currentIndex(), -1);
  EXPECT_EQ(ComboSelectedTagString(m_Main->CbPrDtCategorie), "02");  // aspecific keeps its category
  EXPECT_EQ(Count("SELECT COUNT(*) FROM PRODUCTEN WHERE FID > 0"), 0);
  F.BtPrDtSaveClick();
  const int32_t nID = m_Dm->DbGetIntDef("SELECT MAX(FID) FROM PRODUCTEN", 0);
  ASSERT_GT(nID, 0);
  // The budget is typed in euros and stored in cents: 1000 becomes 1000 x 100 = 100000.
  EXPECT_EQ(m_Dm->DbGetIntDef(FormatUS("SELECT FORG_BUDGET FROM PRODUCTEN WHERE FID = %d", nID), 0), 100000);
  // The first trajectory of a budget group carries its own id as the group's id; later members
  // refer to that one.
  EXPECT_EQ(m_Dm->DbGetIntDef(FormatUS("SELECT FORG_ID FROM PRODUCTEN WHERE FID = %d", nID), 0), nID);
}

TEST_F(TrajectoriesFrmTest, NewNeedsAClientAndDetailsASelection) {
  TTrajectoriesFrm& F = Open();
  // FAAN = 0 for all clients leaves none that a new trajectory could be made for.
  m_Dm->DbExecSQL("UPDATE CLIENTEN SET FAAN = 0");
  try {
    F.BtPrNewOrEditProjectClick(true);
    // FAIL() returns from the test and throws nothing, so the catch below sees just what the click
    // threw.
    FAIL();
  } catch (const EZqError& E) {
    EXPECT_EQ(E.HelpContext(), HC_INFORMATION);
  }
  try {
    // Nothing was seeded, so no row is selected and there are no details to open.
    F.BtPrNewOrEditProjectClick(false);
    FAIL();
  } catch (const EZqError& E) {
    // The exact text matters here, because the first refusal is an EZqError too.
    EXPECT_STREQ(E.what(), "Selecteer eerst een zorgtraject in bovenstaande lijst.");
  }
  EXPECT_EQ(m_Main->TC->currentWidget(), m_Main->TabProducten);
  EXPECT_TRUE(m_Main->Menu->isEnabled());
}

TEST_F(TrajectoriesFrmTest, ExistingTrajectoryAndLeavingWithOrWithoutChanges) {
  const int32_t nProd = AddTrajectory();
  TTrajectoriesFrm& F = Open();
  ASSERT_EQ(m_Dm->Product.ID(), nProd);
  F.BtPrNewOrEditProjectClick(false);
  ASSERT_EQ(m_Main->TC->currentWidget(), m_Main->TabProductDetails);
  EXPECT_EQ(F.CbPrDtAction->currentIndex(), 1);
  EXPECT_EQ(F.CbPrDtAction->itemText(1), "Wijzigen bestaand zorgtraject");
  EXPECT_FALSE(F.CbPrDtAction->isEnabled());
  EXPECT_EQ(F.EdPrDtTwsNr->text(), "5001");
  EXPECT_EQ(F.EdPrDtTwsTijd->text(), "00:00");  // no allocation time stored
  EXPECT_EQ(F.EdPrDtTwsEinddatum->text(), "Open einde");
  EXPECT_EQ(ComboSelectedTagString(m_Main->CbPrDtCategorie), "02");
  // The keys by which tariffs are looked up come from the fields on the screen: the category text
  // "02" becomes 2 and "Open einde" becomes PRODUCT_OPEN_END.
  const TTrajectoriesFrm::TPdContractKeys K = F.PdContractKeys();
  EXPECT_EQ(K.nStad, m_nDebtor);
  EXPECT_EQ(K.nFin, 0);
  EXPECT_EQ(K.nRefDate, EncodeDate(2024, 1, 1));
  EXPECT_EQ(K.nEndDate, PRODUCT_OPEN_END);
  EXPECT_EQ(K.nCat, 2);

  // The kind and the budget are no unsaved change.
  F.EdnPrDtBudget->setText("123");
  F.BtPrDtCloseClick(true);
  EXPECT_TRUE(m_Asked.empty());
  EXPECT_EQ(m_Main->TC->currentWidget(), m_Main->TabProducten);

  F.BtPrNewOrEditProjectClick(false);
  F.EdPrDtRemarks->setPlainText("nieuw");
  // -1 is Cancel: the question was asked, but the screen stays and the typed remark with it.
  m_nYesNoCancel = -1;
  F.BtPrDtCloseClick(true);
  EXPECT_EQ(m_Asked.back(), "Er zijn wijzigingen gemaakt, wilt u deze opslaan?");
  EXPECT_EQ(m_Main->TC->currentWidget(), m_Main->TabProductDetails);
  // Yes on a save that fails its checks keeps the screen open.
  m_nYesNoCancel = 1;
  // With the client emptied, the save that follows Yes fails its checks. The close has to notice
  // that, or the user would lose what was typed.
  F.CbPrDtClient->setCurrentIndex(-1);
  F.BtPrDtCloseClick(true);
  EXPECT_EQ(m_Main->TC->currentWidget(), m_Main->TabProductDetails);
  EXPECT_EQ(F.LbPrDtError->text().toStdString(), "Client niet gedefiniëerd!");
  // 0 is No: the screen closes without saving, and the remark stays out of the database.
  m_nYesNoCancel = 0;
  F.BtPrDtCloseClick(true);
  EXPECT_EQ(m_Main->TC->currentWidget(), m_Main->TabProducten);
  // The default "?" differs from the empty text expected, so the check cannot pass by way of the
  // default.
  EXPECT_EQ(m_Dm->DbGetStrDef(FormatUS("SELECT FREMARKS FROM PRODUCTEN WHERE FID = %d", nProd), "?"), "");
}

TEST_F(TrajectoriesFrmTest, RegisteredHoursLockTheCareFields) {
  BuildHoursScenario();
  AddHours(m_nProd, m_nDc, 1, 2);  // registered, not claimed
  TTrajectoriesFrm& F = Open();
  F.BtPrNewOrEditProjectClick(false);
  // The list type is spelled out because the widgets are of different classes, and from bare
  // braces the compiler could not settle on QWidget*.
  for (QWidget* p : std::initializer_list<QWidget*>{F.CbPrDtClient, F.CbPrDtGemeente, F.CbPrDtFin, F.CbPrDtIsPgb,
                                                    m_Main->CbPrDtCategorie, m_Main->CbPrDtCode,
                                                    m_Main->CbPrDtEenheid, m_Main->CbPrDtFrequentie, F.GrpPrDtTws})
    EXPECT_FALSE(p->isEnabled()) << p->objectName().toStdString();
  // These stay open because they do not change what the registered hours were booked on.
  for (QWidget* p : std::initializer_list<QWidget*>{F.EdPrDtRemarks, F.EdPrDtVolume_TagIsDigits, F.EdnPrDtBudget,
                                                    F.EdPrDtVerwijzernaam, m_Main->GrdPdContracts, F.BtPrDtSave})
    EXPECT_TRUE(p->isEnabled()) << p->objectName().toStdString();
  EXPECT_FALSE(F.LbPrDtHasSomeDeclarationsAlreadyErr->isHidden());
}

// With the allocation group locked (claimed hours, or a group with a budget) a change of
// the remarks alone is stored and the allocation stays as it was.
TEST_F(TrajectoriesFrmTest, LockedAllocationStillSavesTheRemarks) {
  BuildHoursScenario();
  AddHours(m_nProd, m_nDc, 1, 2);
  // Turns the hours of m_nProd into claimed ones, the first of the two reasons for a locked
  // allocation.
  AddClaimMsg(m_nDc, false);
  const int32_t nFirst = AddTrajectory({.nCat = 3, .nTwsNr = 6001});
  // nOrgID ties this trajectory to nFirst, and the budget is then set on the group by that id.
  // This is the second reason for the lock.
  const int32_t nMember = AddTrajectory({.nCat = 3, .nTwsNr = 6001, .nOrgID = nFirst});
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FORG_BUDGET = 50000, FORG_CAT = 3 WHERE FORG_ID = %d", nFirst));
  // All trajectories get the same dates and time. The time is kept in seconds since midnight:
  // 37800 = 10 x 3600 + 30 x 60, shown below as 10:30.
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FTWS_DATUM = %d, FTWS_TIJD = 37800, FTWS_EINDDATUM = %d",
                           EncodeDate(2023, 12, 20), EncodeDate(2024, 12, 31)));
  TTrajectoriesFrm& F = Open();
  const struct {
    const char* sCase;
    int32_t nProd;
    const char* sTwsNr;
  } Cases[] = {{"claimed hours", m_nProd, "5001"}, {"budget group", nMember, "6001"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.sCase);
    // The row is searched by id, because the list's order is of no concern here; -1 stays if the
    // trajectory is not listed.
    int nRow = -1;
    for (int r = 0; r < Grid().RowCount(); ++r)
      if (RowID(r) == C.nProd) nRow = r;
    ASSERT_GE(nRow, 0);
    Grid().SetSelectedSilent(nRow);
    F.UpdateProductenGridRow(nRow);
    F.BtPrNewOrEditProjectClick(false);
    ASSERT_EQ(m_Main->TC->currentWidget(), m_Main->TabProductDetails);
    EXPECT_FALSE(F.GrpPrDtTws->isEnabled());
    EXPECT_EQ(F.EdPrDtTwsNr->text().toStdString(), C.sTwsNr);
    EXPECT_EQ(F.EdPrDtTwsTijd->text(), "10:30");
    // Stored cents shown as euros with a decimal comma: 50000 gives 500,00.
    EXPECT_EQ(F.EdnPrDtBudget->text(), C.nProd == nMember ? "500,00" : "0,00");  // the group's budget
    F.EdPrDtRemarks->setPlainText(QString::fromUtf8(C.sCase));
    F.BtPrDtSaveClick();
    EXPECT_EQ(F.LbPrDtError->text().toStdString(), "");
    EXPECT_EQ(m_Main->TC->currentWidget(), m_Main->TabProducten);
    // Five columns are joined into one text, so a single comparison shows that the remark changed
    // and that number, date, time and budget did not. A NULL in one of them makes the whole text
    // NULL, which fails as well.
    EXPECT_EQ(m_Dm->DbGetStrDef(FormatUS("SELECT FREMARKS || '/' || FTWS_NR || '/' || FTWS_DATUM || '/' || FTWS_TIJD "
                                         "|| '/' || FORG_BUDGET FROM PRODUCTEN WHERE FID = %d",
                                         C.nProd),
                                ""),
              FormatUS("%s/%s/%d/37800/%d", C.sCase, C.sTwsNr, EncodeDate(2023, 12, 20),
                       C.nProd == nMember ? 50000 : 0));
  }
}

TEST_F(TrajectoriesFrmTest, ReadOnlyWorkstationDisablesEntry) {
  AddTrajectory();
  TTrajectoriesFrm& F = Open();
  // Writing is switched off after the window's start, so the start itself runs as on a normal
  // workstation.
  m_Data->SetAllowWrite(false);
  const size_t nNotices = m_Dialogs.Shown.size();
  F.BtPrNewOrEditProjectClick(true);  // the gate refuses: nothing happens
  EXPECT_EQ(m_Main->TC->currentWidget(), m_Main->TabProducten);
  // Compared with the number before the click, so that notices from the start do not count: the
  // refusal gives exactly one.
  EXPECT_EQ(m_Dialogs.Shown.size(), nNotices + 1);
  // The refusal has to come before the current product is made into a new one, or the list would
  // go on with an empty trajectory.
  EXPECT_FALSE(m_Dm->Product.IsNew());
  // Looking at an existing trajectory is still allowed; the screen opens with its fields and the
  // save button off.
  F.BtPrNewOrEditProjectClick(false);
  EXPECT_FALSE(F.BtPrDtSave->isEnabled());
  EXPECT_FALSE(F.EdPrDtRemarks->isEnabled());
  EXPECT_FALSE(m_Main->GrdPdContracts->isEnabled());
  EXPECT_TRUE(F.CbPrDtPeriodIsMonth->isHidden());
}

TEST_F(TrajectoriesFrmTest, TariffHintAndUnitDecimalsOnTheDetailScreen) {
  const int32_t nProd = AddTrajectory();
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FS1PLAN_CODE = 4711 WHERE FID = %d", nProd));
  TTrajectoriesFrm& F = Open();
  EXPECT_FALSE(F.BtPrOpenSamen1Plan->isHidden());
  F.BtPrOpenSamen1PlanClick();
  ASSERT_EQ(m_Opened.size(), 1u);
  // The stored 4711 comes back in the address, behind the host that the form itself holds.
  EXPECT_EQ(m_Opened[0], F.m_sSamen1PlanHost + "/case/4711/");

  F.BtPrNewOrEditProjectClick(false);
  EXPECT_FALSE(F.LbPrDtCategorieErr->isHidden());  // the debtor has no tariff at all
  EXPECT_EQ(F.EdPrDtVolume_TagIsDigits->text(), "10");
  EXPECT_TRUE(m_Main->CbPrDtEditEuroAsPct->isHidden());
  // Choosing this unit rewrites the volume from 10 to 10,00, so the number of decimals follows the
  // unit at once and not first on saving.
  ASSERT_TRUE(ComboSelectByTagString(m_Main->CbPrDtEenheid, "83"));
  EXPECT_EQ(F.EdPrDtVolume_TagIsDigits->text(), "10,00");
  EXPECT_FALSE(m_Main->CbPrDtEditEuroAsPct->isHidden());
  F.BtPrDtCloseClick(false);

  EXPECT_TRUE(F.LbPrDtPeriodIsMonthErr->isHidden());  // both per month

  AddTariff(4, 6000, EncodeDate(2024, 1, 1), PRODUCT_OPEN_END);
  // The debtor now has period 0 and the trajectory 1. The tariff added above takes away the hints
  // on category and unit, and the differing period is left as the one to point out.
  m_Dm->DbExecSQL(FormatUS("UPDATE GEMEENTEN SET FDC_PERIODE_WMO = 0 WHERE FCODE = %d", m_nDebtor));
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FDC_PERIODE = 1 WHERE FID = %d", nProd));
  F.BtPrNewOrEditProjectClick(false);
  EXPECT_TRUE(F.LbPrDtCategorieErr->isHidden());
  EXPECT_TRUE(F.LbPrDtEenheidErr->isHidden());
  EXPECT_FALSE(F.LbPrDtPeriodIsMonthErr->isHidden());
  F.BtPrDtCloseClick(false);

  // Without a code no tariff has the unit: the hint shows beside the unit.
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FCODE = '' WHERE FID = %d", nProd));
  // The code was emptied straight in the database, so the list is loaded again, with the same
  // trajectory selected, before its details are opened.
  F.LoadProductenGridFromDB(nProd);
  F.BtPrNewOrEditProjectClick(false);
  EXPECT_EQ(m_Main->CbPrDtCode->currentIndex(), -1);
  EXPECT_TRUE(F.LbPrDtCodeErr->isHidden());
  EXPECT_FALSE(F.LbPrDtEenheidErr->isHidden());
}

// "Nieuw tarief" starts from what the screen shows, dates typed on a new trajectory included.
TEST_F(TrajectoriesFrmTest, NewTariffTakesTheTypedAllocationDates) {
  TShellScreens Screens(*m_Dm);
  m_Main = std::make_unique<TFrmMain>(*m_Data, m_Dialogs, &Screens, false);
  m_Main->FormCreate();
  // The tariff screen is made during the window's start, so its hook can be replaced from here on
  // and not earlier.
  ASSERT_NE(Screens.PdContracts(), nullptr);
  TTrajectoriesFrm& F = *Screens.Trajectories();
  std::vector<TContractValues> Asked;
  // Records the values a new tariff would start with and returns false as if cancelled, so neither
  // press stores a tariff and the second starts from the same state.
  Screens.PdContracts()->Hooks().EditContract = [&Asked](int32_t&, int32_t, const TContractValues& Def) {
    Asked.push_back(Def);
    return false;  // cancelled
  };
  F.BtPrNewOrEditProjectClick(true);
  F.CbPrDtAction->setCurrentIndex(1);
  ComboSelectByTagString(F.CbPrDtGemeente, std::to_string(m_nDebtor));
  F.CbPrDtFin->setCurrentIndex(0);
  F.EdPrDtTwsIngangsdatum->setText("01-02-2024");
  F.EdPrDtTwsEinddatum->setText("30-06-2024");
  Screens.PdContracts()->BtPdNewContractClick();
  // An emptied end date has to come through as an open end, and not as the 30-06-2024 of the first
  // press.
  F.EdPrDtTwsEinddatum->setText("");
  Screens.PdContracts()->BtPdNewContractClick();
  ASSERT_EQ(Asked.size(), 2u);
  EXPECT_EQ(Asked[0].nBegin, EncodeDate(2024, 2, 1));
  EXPECT_EQ(Asked[0].nEind, EncodeDate(2024, 6, 30));
  EXPECT_EQ(Asked[0].nFin, 0);
  EXPECT_EQ(Asked[1].nEind, PRODUCT_OPEN_END);
  m_Main.reset();  // before the screens it uses
}

// Saved without a link to the tariff that fits it, a trajectory would have no price.
TEST_F(TrajectoriesFrmTest, AFittingUnlinkedTariffIsOfferedOnSave) {
  const int32_t nProd = AddTrajectory({.nTwsEnd = EncodeDate(2024, 12, 31)});
  AddTariff();
  TShellScreens Screens(*m_Dm);
  m_Main = std::make_unique<TFrmMain>(*m_Data, m_Dialogs, &Screens, false);
  m_Main->FormCreate();
  TTrajectoriesFrm& F = *Screens.Trajectories();
  // Just this one question is taken over, for it is the one that offers the link.
  F.Dialogs.ConfirmOkDefault = [this](const std::string& s) {
    m_Asked.push_back(s);
    return m_bAnswer;
  };
  const std::string sLinks = FormatUS("SELECT COUNT(*) FROM PROD_CONTRACT WHERE FPROD = %d", nProd);
  // No comes first: after it there is still no link, so the second turn starts from the same state
  // and can answer Yes.
  for (const bool bLink : {false, true}) {
    SCOPED_TRACE(bLink);
    m_Asked.clear();
    m_bAnswer = bLink;
    // A save leads back to the list, so each turn opens the details again.
    F.BtPrNewOrEditProjectClick(false);
    ASSERT_EQ(m_Main->GrdPdContracts->RowCount(), 1);
    F.BtPrDtSaveClick();
    EXPECT_EQ(F.LbPrDtError->text().toStdString(), "");
    ASSERT_EQ(m_Asked.size(), 1u);
    EXPECT_NE(m_Asked[0].find("vanaf 01-01-2024?"), std::string::npos) << m_Asked[0];
    EXPECT_EQ(m_Main->TC->currentWidget(), m_Main->TabProducten);  // saved either way
    EXPECT_EQ(Count(sLinks), bLink ? 1 : 0);
  }
  // The link runs from 01-01-2024 to the open end, although the trajectory itself stops on
  // 31-12-2024.
  EXPECT_EQ(Count(FormatUS("SELECT COUNT(*) FROM PROD_CONTRACT WHERE FPROD = %d AND FSTART = %d AND FSTOP = %d",
                           nProd, EncodeDate(2024, 1, 1), PRODUCT_OPEN_END)),
            1);
  // Once linked, nothing is asked.
  m_Asked.clear();
  F.BtPrNewOrEditProjectClick(false);
  F.BtPrDtSaveClick();
  EXPECT_TRUE(m_Asked.empty());
  m_Main.reset();  // before the screens it uses
}

// A new tariff from the month a claim was granted for at the old one: the save tells, once it is
// stored, that the month is open again to be corrected.
TEST_F(TrajectoriesFrmTest, ATariffChangeOverAGrantedMonthIsToldAsReopeningIt) {
  m_nProd = AddTrajectory({.nTwsEnd = EncodeDate(2024, 12, 31)});
  m_nContract = AddTariff();
  LinkTariff(m_nProd, m_nContract);
  m_nActPeriod = AddActivePeriod(m_nProd);
  m_nDc = AddClaimRow();
  AddHours(m_nProd, m_nDc, 1, 10);
  TLineSpec L;
  L.sRet = "0000";
  L.bIsOK = true;
  // One claim line with a good result makes the month a granted one. The change of tariff below
  // then touches something already settled.
  AddClaimLine(AddClaimMsg(m_nDc, false), L);
  const int32_t nNew = AddTariff(4, 7200);
  TShellScreens Screens(*m_Dm);
  m_Main = std::make_unique<TFrmMain>(*m_Data, m_Dialogs, &Screens, false);
  m_Main->FormCreate();
  TTrajectoriesFrm& F = *Screens.Trajectories();
  F.BtPrNewOrEditProjectClick(false);
  TZqGridData& Links = m_Main->GrdPdContracts->Data();
  // Acts as typing in the tariff grid does: set the cell, then report the edit as done, which
  // handles the text. The row is looked up by contract each time, so it does not matter whether an
  // edit moves rows.
  auto Type = [&Links](int32_t nContract, int nCol, const std::string& s) {
    int r = -1;
    // A fatal assertion returns from this lambda and not from the test, so after a failure here
    // the remaining edits are still tried.
    ASSERT_TRUE(FindPdContractRow(Links, nContract, r));
    Links.SetCell(nCol, r, s);
    PdContractsEditingDone(Links, nCol, r);
  };
  // The old tariff unlinked, the new one linked from the first.
  Type(m_nContract, ColPdUseStart_LKPVAL, "");
  Type(m_nContract, ColPdUseStop_LKPVAL, "");
  Type(nNew, ColPdUseStart_LKPVAL, "01-01-2024");
  // Taken just before the save, so that the one notice expected is the save's own.
  const size_t nShown = m_Dialogs.Shown.size();
  F.BtPrDtSaveClick();
  EXPECT_EQ(F.LbPrDtError->text().toStdString(), "");
  ASSERT_EQ(m_Dialogs.Shown.size(), nShown + 1);
  EXPECT_EQ(m_Dialogs.Shown.back().first, dkInformation);
  EXPECT_EQ(m_Dialogs.Shown.back().second, ReopenedClaimRowsText(1));
  EXPECT_EQ(Count(FormatUS("SELECT COUNT(*) FROM PROD_CONTRACT WHERE FPROD = %d AND FCONTRACT = %d", m_nProd, nNew)),
            1);
  m_Main.reset();  // before the screens it uses
}

TEST_F(TrajectoriesFrmTest, TheDetailScreenOpensAtItsTopWithTheFocusInItsFirstField) {
  AddTrajectory();
  TTrajectoriesFrm& F = Open();
  // The window is kept small so that the detail screen does not fit and has something to scroll,
  // and it is shown because layout and focus need a visible window.
  m_Main->resize(1024, 600);
  m_Main->show();
  F.BtPrNewOrEditProjectClick(false);
  // Lets Qt do the layout; before that the scroll bar's range would still be unset.
  QApplication::processEvents();
  auto* pArea = m_Main->TabProductDetails->findChild<QScrollArea*>();
  ASSERT_NE(pArea, nullptr);
  QScrollBar* pBar = pArea->verticalScrollBar();
  // Without a range the bar would stand at 0 anyway, and the check after reopening would prove
  // nothing.
  ASSERT_GT(pBar->maximum(), 0);
  // Scrolled to the bottom and then closed: the next opening has to return to the top by itself.
  pBar->setValue(pBar->maximum());
  F.BtPrDtCloseClick(false);
  F.BtPrNewOrEditProjectClick(true);
  QApplication::processEvents();
  EXPECT_EQ(pBar->value(), 0);
  EXPECT_EQ(m_Main->focusWidget(), F.CbPrDtAction);
}

TEST_F(TrajectoriesFrmTest, NumberFieldsTakeDigitsOnlyAndFixedFormsSayWhatTheyExpect) {
  TTrajectoriesFrm& F = Open();
  F.BtPrNewOrEditProjectClick(true);
  F.CbPrDtAction->setCurrentIndex(1);  // an allocation already received: its number is typed
  for (QLineEdit* p : {F.EdPrDtBeschikNr, F.EdPrDtTwsNr}) {
    ASSERT_TRUE(p->isEnabled()) << p->objectName().toStdString();
    p->clear();
    p->setFocus();
    // The keys go in as events, because setText does not pass QLineEdit's check on input. Typing
    // 1, a, 2 and a space has to leave 12.
    for (const QString& sKey : {QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("2"), QStringLiteral(" ")}) {
      QKeyEvent Press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, sKey);
      QApplication::sendEvent(p, &Press);
    }
    EXPECT_EQ(p->text(), "12") << p->objectName().toStdString();
  }
  EXPECT_EQ(F.EdPrDtTwsIngangsdatum->placeholderText(), "dd-mm-jjjj");
  EXPECT_EQ(F.EdPrDtTwsTijd->placeholderText(), "uu:mm");
  EXPECT_EQ(F.EdnPrDtBudget->placeholderText(), "bedrag, bijv. 12,50");
}

TEST_F(TrajectoriesFrmTest, TheProgramsScreensBuildTheListIntoItsTab) {
  const int32_t nProd = AddTrajectory();
  TShellScreens Screens(*m_Dm);
  m_Main = std::make_unique<TFrmMain>(*m_Data, m_Dialogs, &Screens, false);
  m_Main->FormCreate();
  ASSERT_NE(Screens.Trajectories(), nullptr);
  ASSERT_EQ(Grid().RowCount(), 1);
  EXPECT_EQ(RowID(0), nProd);
  EXPECT_EQ(Grid().Selected(), 0);
  EXPECT_EQ(Screens.Trajectories()->EdPrBeschikOrTwsNr->text(), "5001");
  // The cast gives null for another kind of delegate, so this shows that the progress column draws
  // its bar here too.
  EXPECT_NE(dynamic_cast<TZqProgressColumnDelegate*>(Grid().itemDelegateForColumn(ColPrVoortgang_VAL)), nullptr);
  m_Main.reset();  // before the screens it uses
}

TEST_F(TrajectoriesFrmTest, TheListAndTheOverviewReportShowOneAllocatedTotal) {
  const int32_t nJan1 = EncodeDate(2026, 1, 1), nMar2 = EncodeDate(2026, 3, 2);
  // The totals can be followed by hand. A month counts as 30.4375 days, so MAAND-JAAR gives 10 x
  // 365 / 30.4375 = 119.92, rounded to 120, and WEEK-DAG gives 7 x 1 / 7 = 1. A total for the
  // whole period, as in TOTAAL-DAG, stays 40 however long the period lasts.
  const struct {
    const char* sCode;
    int32_t nFreq, nVolume, nStart, nEnd, nTotal;
  } Cases[] = {
      {"WEEK-JAAR", 2, 4, nJan1, EncodeDate(2026, 12, 31), 209},  // 4 x 365 / 7 = 208.57, rounded once
      {"WEEK-EEN", 2, 7, nMar2, nMar2 + 6, 7},                     // both ends count
      {"WEEK-DAG", 2, 7, nMar2, nMar2, 1},
      {"MAAND-45", 4, 8, nJan1, EncodeDate(2026, 2, 14), 12},      // 8 x 45 / 30.4375 = 11.83
      {"MAAND-JAAR", 4, 10, nJan1, EncodeDate(2026, 12, 31), 120},
      {"TOTAAL-DAG", 6, 40, nMar2, nMar2, 40},
      {"TOTAAL-OPEN", 6, 40, nJan1, 2147483647, 40},
      {"WEEK-OPEN", 2, 4, nJan1, 2147483647, 0},  // no end: no total
  };
  std::map<int32_t, int32_t> Expected;
  int32_t nTwsNr = 7000;
  for (const auto& C : Cases) {
    // The code names the case and is different for each trajectory, so it can serve as the key
    // between the list and the report.
    const int32_t nProd = AddTrajectory({.sCode = C.sCode, .nTwsNr = ++nTwsNr, .nTwsStart = C.nStart, .nTwsEnd = C.nEnd});
    m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FFREQUENTIE = %d, FVOLUME = %d WHERE FID = %d", C.nFreq, C.nVolume,
                             nProd));
    Expected[nProd] = C.nTotal;
  }
  // The report's column "Toegewezen" per product code.
  const std::string sReports = (m_TempDir.Path() / "Reports").string();
  // A folder of its own, in which the report is the one file, for the first entry found is the one
  // loaded.
  std::filesystem::create_directories(sReports);
  TRecordingReportHost Host;
  TReportInputs In;
  In.sReportsDir = sReports;
  In.nToday = TEST_DATE;
  In.dtNow = EncodeDate(2026, 3, 5);
  RunTrajectoryOverviewReport(*m_Dm, Host, In, false);
  TZqWorkbook Book;
  ZqLoadXlsx(std::filesystem::directory_iterator(sReports)->path().string(), Book);
  const TZqSheet& Report = Book.Sheet(1);
  std::map<std::string, double> Reported;
  // Rows are numbered from 1, so the last one is included in the loop. A row without a code or
  // without a total is passed over.
  for (int r = 2; r <= Report.RowCount(); ++r)
    if (const TZqCell *pCode = Report.Cell(r, 15), *pTotal = Report.Cell(r, 21); pCode && pTotal)
      Reported[pCode->sText] = pTotal->dNumber;

  TTrajectoriesFrm& F = Open();
  m_Main->resize(1366, 768);
  ASSERT_EQ(Grid().RowCount(), static_cast<int>(std::size(Cases)));
  for (int r = 0; r < Grid().RowCount(); ++r) {
    Grid().SetSelectedSilent(r);
    F.UpdateProductenGridRow(r);
    const TProduct& P = m_Dm->Product;
    SCOPED_TRACE(P.sProduct_Code);
    // at() throws for a trajectory that is not in the map, so a row too many or a code the report
    // left out makes the test fail.
    const int32_t nTotal = Expected.at(P.ID());
    // Without a total there is nothing to take a percentage of, and the text is the hours alone.
    EXPECT_EQ(F.EdPrProgress->text().toStdString(), nTotal ? Format("0 van %d (0%%)", nTotal) : std::string("0"));
    EXPECT_EQ(Reported.at(P.sProduct_Code), nTotal);
  }
}

TEST_F(TrajectoriesFrmTest, TheProgressBarRoundsAsTheTextBesideIt) {
  const int32_t nJan1 = EncodeDate(2026, 1, 1);
  const int32_t nProd =
      AddTrajectory({.sCode = "WEEK-JAAR", .nTwsNr = 7100, .nTwsStart = nJan1, .nTwsEnd = EncodeDate(2026, 12, 31)});
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FFREQUENTIE = 2, FVOLUME = 4 WHERE FID = %d", nProd));  // 209 hours
  AddHours(nProd, AddClaimRow(2026, 1), 0.3, 139, nJan1);  // 41.7 hours: 19.95%
  TTrajectoriesFrm& F = Open();
  ASSERT_EQ(Grid().RowCount(), 1);
  Grid().SetSelectedSilent(0);
  F.UpdateProductenGridRow(0);
  EXPECT_EQ(F.EdPrProgress->text().toStdString(), "41,7 van 209 (20%)");
  // 41.7 / 209 = 19.95%. Cut off instead of rounded, the bar would stand at 19 beside a text that
  // says 20%.
  EXPECT_EQ(F.PrProgress->value(), 20);
}

// A start with more trajectories than the first screenful: the rest comes in slices.
class TrajectoryListSlicesTest : public TrajectoriesFrmTest {
 protected:
  // The first screenful, one slice and part of another.
  static constexpr int kRows = 400, kFirstRows = 100;
  void SetUp() override {
    TrajectoriesFrmTest::SetUp();
    AddClient(111222333, "Anna Bakker", "Bakker, Anna");
    m_nOther = AddDebtor(599, "Gemeente Anders");
    // One transaction around all 400 inserts, so that they are committed once instead of row by
    // row.
    TSqlTransaction Tx = m_Dm->StartTransaction();
    // The remainders mix the rows: odd ones are Anna's, 200 in all, every third belongs to the
    // other debtor (0, 3, ... 399, so 134) and every fourth has category 5. Sorting thus meets
    // many equal keys, and each filter matches rows all through the list.
    for (int i = 0; i < kRows; ++i)
      AddTrajectory({.nBsn = i % 2 ? 111222333 : 0, .nStad = i % 3 ? 0 : m_nOther, .nCat = i % 4 ? 2 : 5,
                     .nTwsNr = 100 + i});
    Tx.Commit();
  }
  // The window on the list, the first screenful shown.
  TTrajectoriesFrm& OpenLoading() {
    // Set before Open, because the window reads it while it starts.
    m_Hooks->bSlicesAtStart = true;
    TTrajectoriesFrm& F = Open();
    // The form exists only after Open, and no slice has come yet because the event loop has not
    // turned, so the pace can still be changed here.
    F.m_nListTurnMs = 0;  // one slice a turn, each shown at once
    F.m_nListShowMs = 0;
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(F.ListLoading());
    EXPECT_EQ(Grid().RowCount(), kFirstRows);
    return F;
  }
  // The slices start once the window is painted; each turn of the event loop reads one.
  void RunUntil(TTrajectoriesFrm& F, const std::function<bool()>& Done) {
    m_Main->show();
    // The limit of 50 turns ends the loop even if the list does not get done, so callers check
    // ListLoading or the rows afterwards instead of trusting the return.
    for (int i = 0; i < 50 && F.ListLoading() && !Done(); ++i) QApplication::processEvents();
  }
  void RunUntilListed(TTrajectoriesFrm& F) {
    RunUntil(F, [] { return false; });
  }
  std::vector<int32_t> GridIds() {
    std::vector<int32_t> v;
    for (int r = 0; r < Grid().RowCount(); ++r) v.push_back(RowID(r));
    return v;
  }
  // Asks the database for the ids in the list's own order, as the measure to hold the grid
  // against. With 0 there is no filter on the debtor.
  std::vector<int32_t> WholeIds(int32_t nStad = 0) { return LoadPrListIds(*m_Dm, PrListFilterSql(false, 0, nStad)); }
  // Counts just the error boxes, so information notices do not disturb the tests.
  int Errors() const {
    return static_cast<int>(std::count_if(m_Dialogs.Shown.begin(), m_Dialogs.Shown.end(),
                                          [](const auto& M) { return M.first == dkError; }));
  }
  int32_t m_nOther = 0;
};

TEST_F(TrajectoryListSlicesTest, TheFirstScreenfulIsTheStartOfTheWholeListAndTheRestFollows) {
  TTrajectoriesFrm& F = OpenLoading();
  const std::vector<int32_t> Whole = WholeIds();
  ASSERT_EQ(Whole.size(), static_cast<size_t>(kRows));
  EXPECT_EQ(GridIds(), std::vector<int32_t>(Whole.begin(), Whole.begin() + kFirstRows));
  EXPECT_EQ(Grid().Selected(), 0);
  EXPECT_EQ(m_Dm->Product.ID(), Whole[0]);
  // Found by its object name, as the form offers no member for it here.
  auto* pLoading = m_Main->findChild<QLabel*>("LbPrListLoading");
  ASSERT_NE(pLoading, nullptr);
  EXPECT_EQ(pLoading->text(), "Lijst laden...");
  // The window has not been shown yet, so isVisible() would be false whatever the label's state;
  // isVisibleTo asks whether it would show along with the window.
  EXPECT_TRUE(pLoading->isVisibleTo(m_Main.get()));

  RunUntilListed(F);
  EXPECT_FALSE(F.ListLoading());
  EXPECT_FALSE(pLoading->isVisibleTo(m_Main.get()));
  EXPECT_EQ(GridIds(), Whole);
  EXPECT_EQ(Grid().Selected(), 0);
  // Cell for cell the list a full load shows.
  auto AllCells = [this] {
    std::vector<std::string> v;
    for (int r = 0; r < Grid().RowCount(); ++r)
      for (int c = 0; c < PR_MAIN_COL_COUNT; ++c) v.push_back(Grid().Cell(c, r));
    return v;
  };
  // Copied before the full load below replaces the grid's content.
  const std::vector<std::string> Sliced = AllCells();
  F.LoadProductenGridFromDB(Whole[0]);
  EXPECT_EQ(Sliced, AllCells());
}

// With the program's own turns, slices growing to a turn's worth and rows shown in steps:
// every row arrives once, in order.
TEST_F(TrajectoryListSlicesTest, TheProgramsTurnsBringTheWholeList) {
  TTrajectoriesFrm& F = OpenLoading();
  // OpenLoading has set both times to 0; they are raised again before the first turn, so the
  // slices run at this pace from the start.
  F.m_nListTurnMs = 15;
  F.m_nListShowMs = 250;
  RunUntilListed(F);
  EXPECT_FALSE(F.ListLoading());
  EXPECT_EQ(GridIds(), WholeIds());
}

TEST_F(TrajectoryListSlicesTest, ASortASearchAFilterAndADoubleClickBeforeTheEndTakeTheWholeList) {
  const std::vector<int32_t> Whole = WholeIds();
  int32_t nHistoryOf = 0;
  int nRowsAtHistory = 0;
  // Each action needs the whole list to give a right result, so it has to fetch the remaining rows
  // itself. The lambdas reach the window when called, which is after OpenLoading.
  const std::pair<const char*, std::function<void()>> Acts[] = {
      {"sort", [&] { emit Grid().horizontalHeader()->sectionClicked(ColPrClient_LKPTXT); }},
      {"search", [&] { Grid().keyboardSearch(QStringLiteral("Jan")); }},
      {"double click",
       [&] {
         // Row 7 lies within the first screenful. The double click then has to reach the message
         // list with the same trajectory, though 300 rows join in between.
         Grid().SetSelectedSilent(7);
         m_Hooks->pFrm->UpdateProductenGridRow(7);
         emit Grid().doubleClicked(Grid().model()->index(7, ColPrClient_LKPTXT));
       }},
      // Last: the filter stays.
      {"filter", [&] { ASSERT_TRUE(ComboSelectByTagString(m_Main->CbPrGemeenteFilter, std::to_string(m_nOther))); }},
  };
  TTrajectoriesFrm& F = OpenLoading();
  // Takes the place of opening the message list and notes what was current at that moment, which
  // shows whether the rows were complete before the step and not just after it.
  F.Seams.BtPrMsgListClick = [&] {
    nHistoryOf = m_Dm->Product.ID();
    nRowsAtHistory = Grid().RowCount();
  };
  for (const auto& [sWhat, Act] : Acts) {
    SCOPED_TRACE(sWhat);
    // Each on a list just started again, its first screenful shown.
    F.LoadProductenGridFromDB(0, true);
    ASSERT_TRUE(F.ListLoading());
    Act();
    EXPECT_FALSE(F.ListLoading());
    EXPECT_EQ(Errors(), 0);
    const std::string s = sWhat;
    if (s == "filter") {
      EXPECT_EQ(GridIds(), WholeIds(m_nOther));
      continue;
    }
    ASSERT_EQ(Grid().RowCount(), kRows);
    if (s == "sort") {
      // Sorted copies of the ids tell whether a row was lost or came twice, apart from the order,
      // which the next check looks at.
      std::vector<int32_t> Ids = GridIds(), Sorted = Whole;
      std::sort(Ids.begin(), Ids.end());
      std::sort(Sorted.begin(), Sorted.end());
      EXPECT_EQ(Ids, Sorted);
      // Neighbours are compared by the sort text behind the column and may be equal, since each
      // client has many rows.
      for (int r = 1; r < kRows; ++r) EXPECT_LE(Grid().Cell(ColPrClient_SORT, r - 1), Grid().Cell(ColPrClient_SORT, r));
    } else if (s == "double click") {
      EXPECT_EQ(nHistoryOf, Whole[7]);
      EXPECT_EQ(nRowsAtHistory, kRows);
    } else {
      EXPECT_EQ(GridIds(), Whole);
    }
  }
}

// A header click with many equal keys: within a debtor the rows keep the order they had, in both
// directions, and the selection stays on its trajectory.
TEST_F(TrajectoryListSlicesTest, AHeaderClickKeepsTheOrderOfEqualKeysAndTheSelection) {
  TTrajectoriesFrm& F = OpenLoading();
  // Fetches the rest at once, without turning the event loop.
  F.CompleteProductenGrid();
  const std::vector<int32_t> Whole = WholeIds();
  ASSERT_EQ(GridIds(), Whole);
  // Goes through the selection model, as a click does, so the form hears of it and the product
  // follows without a call by hand.
  Grid().selectionModel()->setCurrentIndex(Grid().model()->index(7, ColPrClient_LKPTXT),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ASSERT_EQ(m_Dm->Product.ID(), Whole[7]);
  // The ids of one debtor's rows, in the order of the list as it was loaded.
  auto IdsOf = [&](const std::string& sDebtor, const std::vector<int32_t>& Ids) {
    std::vector<int32_t> v;
    for (int r = 0; r < Grid().RowCount(); ++r)
      if (Grid().Cell(ColPrGemeente_TXT, r) == sDebtor) v.push_back(Ids[static_cast<size_t>(r)]);
    return v;
  };
  const std::vector<int32_t> First = IdsOf("Gemeente Testdorp", Whole), Other = IdsOf("Gemeente Anders", Whole);
  // Both debtors together make up the whole list, so no row falls outside the expected order.
  ASSERT_EQ(First.size() + Other.size(), Whole.size());
  for (const bool bDesc : {false, true}) {
    SCOPED_TRACE(bDesc ? "descending" : "ascending");
    emit Grid().horizontalHeader()->sectionClicked(ColPrGemeente_TXT);
    // Descending swaps the two blocks but keeps the order inside each. Merely turning the
    // ascending list upside down would also reverse the rows within a debtor and fail here.
    std::vector<int32_t> Expected = bDesc ? First : Other;  // "Gemeente Anders" before "Gemeente Testdorp"
    const std::vector<int32_t>& Then = bDesc ? Other : First;
    Expected.insert(Expected.end(), Then.begin(), Then.end());
    EXPECT_EQ(GridIds(), Expected);
    ASSERT_GE(Grid().Selected(), 0);
    EXPECT_EQ(RowID(Grid().Selected()), Whole[7]);
    // The current index has to move along with the selection, or the arrow keys would go on from
    // another row.
    EXPECT_EQ(Grid().currentIndex().row(), Grid().Selected());
    EXPECT_EQ(m_Dm->Product.ID(), Whole[7]);
  }
}

// Typed text looks in the Cliënt column, on a list still coming too: a name lands on the first
// row of that client, and a new search goes on below the row found.
TEST_F(TrajectoryListSlicesTest, TypingANameSelectsTheRowOfThatClient) {
  TTrajectoriesFrm& F = OpenLoading();
  Grid().m_nSearchIntervalMs = INT_MAX;  // every key adds to the search, however slow the machine
  auto Type = [this](const QString& s) {
    for (const QChar c : s) {
      // For letters Qt's key code equals the capital's character code, so an upper-case letter is
      // enough; the space has a name of its own.
      const int nKey = c == u' ' ? int{Qt::Key_Space} : int{c.toUpper().unicode()};
      QKeyEvent E(QEvent::KeyPress, nKey, Qt::NoModifier, QString(c));
      QApplication::sendEvent(&Grid(), &E);
    }
  };
  auto NewSearch = [this](const QString& s, auto& Type) {
    // An empty text ends the running search. Without it the long interval set above would add the
    // next name to the old one.
    Grid().keyboardSearch(QString());
    Type(s);
  };
  Type(QStringLiteral("jan de"));
  EXPECT_FALSE(F.ListLoading());
  ASSERT_EQ(Grid().RowCount(), kRows);
  int nJan = 0;
  while (nJan < kRows && Grid().Cell(ColPrClient_LKPTXT, nJan) != "Jan de Vries") ++nJan;
  // Half of the 400 rows are Anna's, so Jan's first row is number 200, and finding it needs rows
  // that had not yet been read.
  ASSERT_EQ(nJan, kRows / 2);  // past the first screenful: Anna Bakker's rows come first
  auto ExpectOn = [&](int nRow) {
    EXPECT_EQ(Grid().Selected(), nRow);
    EXPECT_EQ(Grid().currentIndex().row(), nRow);
    EXPECT_EQ(m_Dm->Product.ID(), RowID(nRow));  // the panel shows that trajectory
  };
  ExpectOn(nJan);
  // A new search for a name that already matches the selected row moves on to the next one, here
  // from 200 to 201.
  NewSearch(QStringLiteral("J"), Type);
  ExpectOn(nJan + 1);
  NewSearch(QStringLiteral("anna"), Type);  // from the end round to the top
  ExpectOn(0);
  Type(QStringLiteral("x"));  // "annax": no such client, the selection stays
  ExpectOn(0);
  EXPECT_EQ(Errors(), 0);
}

// The client filter: only its first item while the list comes, every client once it is
// complete or as soon as the user reaches for the filter.
class ClientFilterTest : public TrajectoryListSlicesTest {
 protected:
  // The first item is the one for all clients and stands there from the start; the names come
  // after it.
  const std::vector<std::string> m_Clients = {"<Alle cliënten bij ons in zorg>", "Anna Bakker", "Jan de Vries"};
  std::vector<std::string> Items() {
    std::vector<std::string> v;
    for (int i = 0; i < m_Main->CbPrClientFilter->count(); ++i)
      v.push_back(m_Main->CbPrClientFilter->itemText(i).toStdString());
    return v;
  }
  // Reach on a list still coming fills the filter at once; the first item stays chosen.
  TTrajectoriesFrm& ReachBeforeTheEnd(const std::function<void(QComboBox*)>& Reach) {
    // Reach sends its event directly, and sendEvent is handled before it returns. No slice can
    // arrive in between, so the filter was filled by the reaching and not by the list becoming
    // complete.
    TTrajectoriesFrm& F = OpenLoading();
    EXPECT_EQ(Items().size(), 1u);
    Reach(m_Main->CbPrClientFilter);
    EXPECT_EQ(Items(), m_Clients);
    EXPECT_EQ(Errors(), 0);
    return F;
  }
};

TEST_F(ClientFilterTest, FilledWhenTheListIsComplete) {
  TTrajectoriesFrm& F = OpenLoading();
  EXPECT_EQ(Items(), std::vector<std::string>(m_Clients.begin(), m_Clients.begin() + 1));
  RunUntilListed(F);
  ASSERT_FALSE(F.ListLoading());
  EXPECT_EQ(Items(), m_Clients);
  EXPECT_EQ(m_Main->CbPrClientFilter->currentIndex(), 0);
  EXPECT_EQ(GridIds(), WholeIds());
}

TEST_F(ClientFilterTest, FilledAtOnceByFocus) {
  TTrajectoriesFrm& F = ReachBeforeTheEnd([](QComboBox* p) {
    QFocusEvent E(QEvent::FocusIn);
    QApplication::sendEvent(p, &E);
  });
  EXPECT_EQ(m_Main->CbPrClientFilter->currentIndex(), 0);
  // Focus fills the filter alone; the rows go on coming in slices.
  EXPECT_TRUE(F.ListLoading());
}

TEST_F(ClientFilterTest, FilledAtOnceByAClick) {
  ReachBeforeTheEnd([](QComboBox* p) {
    QMouseEvent E(QEvent::MouseButtonPress, QPointF(5, 5), p->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(p, &E);
    // The press opens the drop-down list, which has to be closed again before the test goes on.
    p->hidePopup();
  });
  EXPECT_EQ(m_Main->CbPrClientFilter->currentIndex(), 0);
}

TEST_F(ClientFilterTest, AKeyChoosesFromTheFilledFilter) {
  TTrajectoriesFrm& F = ReachBeforeTheEnd([](QComboBox* p) {
    QKeyEvent E(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(p, &E);
  });
  // The next client is chosen: the list is read again for that client alone.
  EXPECT_EQ(m_Main->CbPrClientFilter->currentIndex(), 1);
  EXPECT_FALSE(F.ListLoading());
  // Choosing a client loads the list in one go, so it is complete at once and holds the 200 rows
  // of that client.
  EXPECT_EQ(GridIds(), LoadPrListIds(*m_Dm, PrListFilterSql(false, 111222333, 0)));
}

// A client renamed while the list comes moves her rows past the slices' key: the list is read
// again, every trajectory once, in the new order, the selected one still selected.
TEST_F(TrajectoryListSlicesTest, AClientRenamedWhileTheListComesReadsItAgain) {
  TTrajectoriesFrm& F = OpenLoading();
  // Stops after the first slice that adds rows, with the list still under way.
  RunUntil(F, [this] { return Grid().RowCount() > kFirstRows; });
  ASSERT_TRUE(F.ListLoading());
  ASSERT_EQ(Grid().Cell(ColPrClient_LKPTXT, 0), "Anna Bakker");
  // Kept by id, since the renaming moves this trajectory to quite another row.
  const int32_t nSelected = RowID(Grid().Selected());
  // As the client screen stores a new name: Anna's rows, read first, now come last.
  m_Dm->DbExecSQL("UPDATE CLIENTEN SET FDISPLAYNAAM = 'Anna Zon', FSORTNAAM = 'Zon, Anna' WHERE FBSN = 111222333");
  RunUntilListed(F);
  EXPECT_FALSE(F.ListLoading());
  EXPECT_EQ(GridIds(), WholeIds());
  EXPECT_EQ(Grid().Cell(ColPrClient_LKPTXT, kRows - 1), "Anna Zon");
  EXPECT_EQ(RowID(Grid().Selected()), nSelected);
  EXPECT_EQ(Errors(), 0);
}

TEST_F(TrajectoryListSlicesTest, ClosingTheWindowWhileRowsAreComingEndsCleanly) {
  m_Dm->m_sDataDir = m_TempDir.Path().string();  // closing keeps the window's place there
  TTrajectoriesFrm& F = OpenLoading();
  RunUntil(F, [this] { return Grid().RowCount() > kFirstRows; });
  // The window has to be closed halfway, or the test would not touch a slice that is still to
  // come.
  ASSERT_TRUE(F.ListLoading());
  const int nRows = Grid().RowCount();
  EXPECT_LT(nRows, kRows);
  m_Main->close();
  EXPECT_FALSE(m_Dm->dbLocal.IsOpen());
  // The turns give a slice still waiting the chance to run. It must not read from the database
  // that closing has just closed, and the row count below shows that it did not.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_FALSE(F.ListLoading());
  EXPECT_EQ(Grid().RowCount(), nRows);
  EXPECT_EQ(Errors(), 0);
}

// A list that fails to load, at the start or later, leaves the window with its notice and an
// empty list.
class TrajectoryListFailsTest : public TrajectoryListSlicesTest {
 protected:
  // The window stays usable, the failure is told exactly once, and no rows are left that might
  // pass for a complete list.
  void ExpectNoticeAndEmptyList(TTrajectoriesFrm& F) {
    EXPECT_TRUE(m_Main->Initialized());
    EXPECT_FALSE(F.ListLoading());
    EXPECT_EQ(Errors(), 1);
    EXPECT_EQ(Grid().RowCount(), 0);
    EXPECT_TRUE(F.PnPrControls->isHidden());
    EXPECT_FALSE(F.BtPrToggleArchive->isEnabled());
  }
  // The query behind the list reads this table, so every load after this fails, while the database
  // itself stays open.
  void BreakTheList() { m_Dm->DbExecSQL("DROP TABLE PROD_CONTRACT"); }
};

TEST_F(TrajectoryListFailsTest, AtTheStart) {
  BreakTheList();
  // The table is already gone at this point, so the first read fails inside FormCreate. Open must
  // still return a window instead of letting the exception through.
  m_Hooks->bSlicesAtStart = true;
  ExpectNoticeAndEmptyList(Open());
}

TEST_F(TrajectoryListFailsTest, AfterTheFirstScreenful) {
  TTrajectoriesFrm& F = OpenLoading();
  // The first 100 rows were read before this, so the failure falls in a later slice, and the rows
  // already shown have to be cleared again.
  BreakTheList();
  // Ends at the failure, because the form then stops loading.
  RunUntilListed(F);
  ExpectNoticeAndEmptyList(F);
}

}  // namespace
