/*
 * Tests the tariff dialog, the debtor's tariff panel and the panel that links tariffs to a
 * trajectory, first separately and then wired into the main window. Dialog tests queue steps in a
 * TScriptedModal and then call EditContract, which runs them while the dialog is modal. The panels
 * are driven through hooks that stand in for the dialog and the questions, so a test decides their
 * answers and records the calls. Outcomes are read from the grids and from the CONTRACTEN and
 * PROD_CONTRACT tables.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "care/ui/TariffsContractFrm.h"
#include "care/ui/TariffsGmFrm.h"
#include "care/ui/TariffsPdFrm.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "shell/ZQFmxUtils.h"
#include "shell/ShellDataAdapter.h"
#include "shell/ShellScreens.h"
#include "support/ShellTestSupport.h"
#include "support/CareFixture.h"

namespace {

// The end date stored for a tariff without an end; the dialog shows it as "Open einde".
constexpr int32_t kOpen = TARIFF_OPEN_END;
int32_t D(int y, int m, int d) { return EncodeDate(y, m, d); }

// Replaces the product codes with one for each of three categories, so the length of a code list
// follows from the chosen category. The string lists collect what the hooks of a test report.
class TariffsFrmTest : public TCareFixture {
 protected:
  void SetUp() override {
    TCareFixture::SetUp();
    TestApp();
    m_Dm->DbExecSQL("DELETE FROM PRODCODES");
    m_Dm->DbExecSQL("INSERT INTO PRODCODES (FCODE, FCAT, FNAME) VALUES ('02A01', 2, '02A01 Begeleiding')");
    m_Dm->DbExecSQL("INSERT INTO PRODCODES (FCODE, FCAT, FNAME) VALUES ('03A01', 3, '03A01 Dagbesteding')");
    m_Dm->DbExecSQL("INSERT INTO PRODCODES (FCODE, FCAT, FNAME) VALUES ('45A01', 45, '45A01 Jeugdhulp')");
  }
  int32_t Count(const std::string& sSql) { return m_Dm->DbGetInt(sSql); }
  std::vector<std::string> Errors, Informed, Asked;
};

// Fills in the dialog as the user does for a WMO tariff of code 02A01 in hours.
void FillIn(TFrmContract& F, const char* sBegin, const char* sEind, double rPrice) {
  F.CbFin->setCurrentIndex(0);  // fills the categories
  ComboSelectByTagString(F.CbCategorie, "02");
  ComboSelectByTagString(F.CbCode, "02A01");
  ComboSelectByTagString(F.CbEenheid, "04");
  F.EdnTarief->setValue(rPrice);
  F.EdBegindatum->setText(sBegin);
  F.EdEinddatum->setText(sEind);
}

TEST_F(TariffsFrmTest, ContractDialogCreatesATariffAfterARefusal) {
  TFrmContract F(*m_Dm);
  // Answers yes and notes the question, so the test can show afterwards that nothing was asked.
  F.Questions.WarnOkCancel = [this](const std::string& s) {
    Asked.push_back(s);
    return true;
  };
  F.Questions.Inform = [this](const std::string& s) { Informed.push_back(s); };
  // Starts on the same day as the tariff made below, so saving finds a trajectory to link and
  // reports it through Inform.
  AddTrajectory({.nTwsStart = D(2024, 4, 1)});
  TScriptedModal Modal;
  Modal.Then([&](QDialog&) -> int {
    // A new tariff opens with no financing chosen, and therefore without categories, while the
    // units are already there.
    EXPECT_EQ(-1, F.CbFin->currentIndex());
    EXPECT_EQ(0, F.CbCategorie->count());
    EXPECT_EQ("Open einde", F.EdEinddatum->text().toStdString());
    EXPECT_EQ(7, F.CbEenheid->count());
    // Everything is filled in except the price, which stays 0, so the first save can only be
    // refused on the price.
    FillIn(F, "1-4-2024", "", 0);
    EXPECT_GT(F.CbCategorie->count(), 10);
    EXPECT_EQ(2, F.CbCode->count());  // the empty entry and the code of category 02
    // Another category replaces the codes instead of adding to them: the count stays 2, the empty
    // entry and 03A01.
    ComboSelectByTagString(F.CbCategorie, "03");
    EXPECT_EQ(2, F.CbCode->count());
    EXPECT_EQ("03A01", F.CbCode->itemData(1, ZQ_ROLE_TAGSTR).toString().toStdString());
    ComboSelectByTagString(F.CbCategorie, "02");
    ComboSelectByTagString(F.CbCode, "02A01");
    EXPECT_EQ("", F.CbCode->itemData(0, ZQ_ROLE_TAGSTR).toString().toStdString());
    // The refusal appears in the label and the dialog stays open. The begin date has been
    // normalised all the same, from "1-4-2024" to "01-04-2024".
    F.BtSave->click();
    EXPECT_EQ("Specificeer het tarief!", F.LbError->text().toStdString());
    EXPECT_NE(QDialog::Accepted, F.result());
    EXPECT_EQ("01-04-2024", F.EdBegindatum->text().toStdString());
    F.EdnTarief->setValue(12.5);
    F.BtSave->click();
    return F.result();
  });
  int32_t nID = 0;
  // nID is both input and output: 0 asks for a new tariff and the saved row's ID comes back in it.
  ASSERT_TRUE(F.EditContract(nID, m_nDebtor, -1, 0, "", 0, 0, 0, kOpen));
  EXPECT_GT(nID, 0);
  // The price is stored in hundredths, so 12.5 becomes 1250. The end date that was left empty is
  // stored as kOpen.
  EXPECT_EQ(1250, Count(FormatUS("SELECT FPRIJS FROM CONTRACTEN WHERE FID = %d AND FEINDDATUM = %d AND FEENHEID = 4 "
                                 "AND FCODE = '02A01'",
                                 nID, kOpen)));
  EXPECT_TRUE(Asked.empty());
  ASSERT_EQ(1u, Informed.size());  // the trajectory from 1 April got linked
  EXPECT_EQ(0, Modal.m_nUnexpected);
}

TEST_F(TariffsFrmTest, ANewTariffOpensInItsFirstOpenField) {
  TFrmContract F(*m_Dm);
  TScriptedModal Modal;
  QWidget* pFocus = nullptr;
  // The dialog is shown so that it sets its focus, and the widget is noted before hiding.
  // Rejecting keeps the run from saving anything.
  auto Shown = [&](QDialog&) -> int {
    F.show();
    pFocus = F.focusWidget();
    F.hide();
    return QDialog::Rejected;
  };
  Modal.Then(Shown);
  Modal.Then(Shown);
  int32_t nID = 0;
  F.EditContract(nID, m_nDebtor, -1, 0, "", 0, 0, 0, kOpen);  // "Nieuw" on the debtor screen
  EXPECT_EQ(pFocus, F.CbFin);
  // Financing, category, code and unit are given and the price is 0, so the price is the first
  // field left to fill.
  F.EditContract(nID, m_nDebtor, 0, 2, "02A01", 4, 0, 0, kOpen);  // with a trajectory's values
  EXPECT_EQ(pFocus, F.EdnTarief);
  EXPECT_EQ(0, Modal.m_nUnexpected);
}

TEST_F(TariffsFrmTest, EnterInTheContractDialogSavesAndEscapeCancels) {
  TFrmContract F(*m_Dm);
  F.Questions.WarnOkCancel = [](const std::string&) { return true; };
  F.Questions.Inform = [](const std::string&) {};
  // Sends the key press directly to the widget. sendEvent returns after the event has been
  // handled, so the dialog's result can be read on the next line.
  auto Key = [](QWidget* p, int nKey) {
    QKeyEvent Press(QEvent::KeyPress, nKey, Qt::NoModifier);
    QApplication::sendEvent(p, &Press);
  };
  TScriptedModal Modal;
  Modal.Then([&](QDialog&) -> int {
    F.show();
    FillIn(F, "1-4-2024", "", 12.5);
    F.EdBegindatum->setFocus();
    Key(F.EdBegindatum, Qt::Key_Return);
    EXPECT_EQ(F.LbError->text().toStdString(), "");
    return F.result();
  });
  Modal.Then([&](QDialog&) -> int {
    F.show();
    // The fields are complete and valid, so it is Escape alone that keeps this second tariff out
    // of the table, where the count stays 1.
    FillIn(F, "1-5-2024", "", 20);
    Key(F.EdBegindatum, Qt::Key_Escape);
    return F.result();
  });
  int32_t nID = 0;
  EXPECT_TRUE(F.EditContract(nID, m_nDebtor, -1, 0, "", 0, 0, 0, kOpen));
  EXPECT_GT(nID, 0);
  int32_t nOther = 0;
  EXPECT_FALSE(F.EditContract(nOther, m_nDebtor, -1, 0, "", 0, 0, 0, kOpen));
  EXPECT_EQ(1, Count("SELECT COUNT(*) FROM CONTRACTEN"));
  EXPECT_EQ(0, Modal.m_nUnexpected);
}

TEST_F(TariffsFrmTest, ContractDialogOpensAStoredTariffAndClosesUnchangedAsCancelled) {
  // The price of 150 must show as 1.5 in the dialog, the reverse of the conversion on saving.
  const int32_t nT = AddTariff(1, 150, D(2024, 3, 1), D(2024, 12, 31), 45, "45A01", 0, 1);
  TFrmContract F(*m_Dm);
  TScriptedModal Modal;
  Modal.Then([&](QDialog&) -> int {
    EXPECT_EQ(1, F.CbFin->currentIndex());
    EXPECT_EQ("45", ComboSelectedTagString(F.CbCategorie));
    EXPECT_EQ("45A01", ComboSelectedTagString(F.CbCode));
    EXPECT_EQ("01", ComboSelectedTagString(F.CbEenheid));
    EXPECT_DOUBLE_EQ(1.5, F.EdnTarief->value());
    EXPECT_EQ("01-03-2024", F.EdBegindatum->text().toStdString());
    EXPECT_EQ("31-12-2024", F.EdEinddatum->text().toStdString());
    // The arrow buttons step to month boundaries; the open-end button writes its text.
    F.EdBegindatum->setText("15-03-2024");
    // From halfway a month the first step back goes to the first of that month, 15-03 to 01-03,
    // and the next to 01-02. Two steps forward then give 01-04.
    F.BtBeginBack->click();
    EXPECT_EQ("01-03-2024", F.EdBegindatum->text().toStdString());
    F.BtBeginBack->click();
    EXPECT_EQ("01-02-2024", F.EdBegindatum->text().toStdString());
    F.BtBeginForward->click();
    F.BtBeginForward->click();
    EXPECT_EQ("01-04-2024", F.EdBegindatum->text().toStdString());
    // The end date moves to the last day of a month: 31-12-2024 becomes 31-01-2025.
    F.BtEindForward->click();
    EXPECT_EQ("31-01-2025", F.EdEinddatum->text().toStdString());
    F.BtEindOpenEnd->click();
    EXPECT_EQ("Open einde", F.EdEinddatum->text().toStdString());
    F.BtBeginSelect->click();
    // isVisibleTo tells whether the calendar would be visible if the dialog were, so the check
    // does not depend on the dialog being on screen.
    EXPECT_TRUE(F.Calendar->isVisibleTo(&F));
    EXPECT_EQ(QDate(2024, 4, 1), F.Calendar->selectedDate());
    // Selecting a date from code is not a click, so the click handler is called separately. It
    // takes over the date and closes the calendar.
    F.Calendar->setSelectedDate(QDate(2024, 3, 1));
    F.CalendarDayClick();
    EXPECT_FALSE(F.Calendar->isVisibleTo(&F));
    EXPECT_EQ("01-03-2024", F.EdBegindatum->text().toStdString());
    // The begin date is already back at 01-03-2024 through the calendar; this undoes the open end,
    // with a two-digit year that must be read as 2024.
    F.EdEinddatum->setText("31-12-24");
    F.BtSave->click();  // back to the stored values: nothing to save
    return F.result();
  });
  int32_t nID = nT;
  // Saving without a change answers false, just as Cancel does, so a caller does not refresh for
  // nothing.
  EXPECT_FALSE(F.EditContract(nID, m_nDebtor, -1, 0, "", 0, 0, 0, kOpen));
  EXPECT_EQ(nT, nID);
  EXPECT_EQ(1, Count("SELECT COUNT(*) FROM CONTRACTEN"));

  m_Dm->DbExecSQL(FormatUS("DELETE FROM CONTRACTEN WHERE FID = %d", nT));
  // The row no longer exists, so opening it throws before a dialog appears. The shown count of 1
  // is from the earlier run.
  EXPECT_THROW(F.EditContract(nID, m_nDebtor, -1, 0, "", 0, 0, 0, kOpen), EZqError);
  EXPECT_EQ(1, Modal.m_nShown);
}

TEST_F(TariffsFrmTest, DebtorPanelCreatesEditsDeletesAndCopiesTariffs) {
  AddDebtor(599, "Gemeente Elders");
  // Ended on 31-12-2023, before the test date, so this is the tariff that the active-only filter
  // must hide.
  const int32_t nOld = AddTariff(4, 5000, D(2023, 1, 1), D(2023, 12, 31));
  int32_t nShown = m_nDebtor;
  bool bRefuse = false;
  std::vector<std::string> Gated;
  TGmContractsFrm::THooks H;
  // Records each action that asks for permission; a true answer means that it was refused and the
  // action must stop.
  H.ShowWarningWhenNotAllowed = [&](const std::string& s) {
    Gated.push_back(s);
    return bRefuse;
  };
  H.OnError = [this](const std::exception& E) { Errors.push_back(E.what()); };
  H.ShownDebtor = [&] { return nShown; };
  int32_t nEdited = -1;
  // Stands in for the dialog: ID 0 creates a tariff and passes its ID back, another ID is only
  // noted. Returning true reports a saved change.
  H.EditContract = [&](int32_t& nID, int32_t nGemeente) {
    nEdited = nID;
    if (nID == 0) nID = AddTariff(4, 6000, D(2024, 1, 1), kOpen, 2, "02A01", nGemeente);
    return true;
  };
  H.SelectCopyTargets = [&](const std::string& sSql, TGmContractsFrm::TTargets& T) {
    EXPECT_NE(std::string::npos, sSql.find("FCODE <> 363"));
    T = {{"Gemeente Elders", 599}};
    return true;
  };
  H.Inform = [this](const std::string& s) { Informed.push_back(s); };
  QWidget Tab;
  auto* pLayout = new QVBoxLayout(&Tab);
  auto* pGrid = new TZqStringGrid("GrdGmContracten", &Tab);
  pLayout->addWidget(pGrid);
  // The panel gets Tab as its parent, and a Qt parent deletes its children, so the panel and the
  // grid need no delete here.
  auto* pFrm = new TGmContractsFrm(*m_Dm, H, pGrid);
  EXPECT_EQ(&Tab, pFrm->parentWidget());  // the panel took the grid's place
  EXPECT_EQ(pFrm, pGrid->parentWidget());
  ASSERT_EQ(8, pGrid->Data().ColumnCount());
  EXPECT_FALSE(pGrid->Data().Column(ColGmID).bVisible);

  pFrm->ShowDebtor(m_nDebtor);
  ASSERT_EQ(1, pGrid->RowCount());
  // Nothing is selected yet, so the edit ends in an error that reaches the OnError hook instead of
  // escaping from the click.
  pFrm->BtGmContractEdit->click();
  ASSERT_EQ(1u, Errors.size());
  EXPECT_EQ("Selecteer eerst een tarief!", Errors[0]);

  pFrm->BtGmContractNew->click();
  EXPECT_EQ(0, nEdited);
  ASSERT_EQ(2, pGrid->RowCount());
  // The new tariff must be selected after the reload. Its ID is read from the hidden ID column,
  // which is how a row is tied to its record.
  const int nNewRow = pGrid->Selected();
  ASSERT_GE(nNewRow, 0);
  const int32_t nNew = StrToIntExDef(pGrid->Cell(ColGmID, nNewRow), 0);

  // The filter drops the 2023 tariff and the new one moves up to row 0, so the selection has to
  // follow the tariff and not the row number.
  pFrm->ChkGmToonAlleenActieveContracten->setChecked(true);  // keeps the selected tariff
  ASSERT_EQ(1, pGrid->RowCount());
  EXPECT_EQ(0, pGrid->Selected());

  pFrm->BtGmContractEdit->click();
  EXPECT_EQ(nNew, nEdited);

  pFrm->BtGmContractCopy->click();
  ASSERT_EQ(1u, Informed.size());
  EXPECT_EQ("Het tarief is naar de volgende gemeenten gekopiëerd:\r   - Gemeente Elders", Informed[0]);
  EXPECT_EQ(1, Count("SELECT COUNT(*) FROM CONTRACTEN WHERE FSTAD = 599"));

  // The refused delete leaves three rows: the 2023 tariff, the new one and the copy for 599.
  bRefuse = true;
  pFrm->BtGmContractDelete->click();
  EXPECT_EQ(3, Count("SELECT COUNT(*) FROM CONTRACTEN"));
  bRefuse = false;
  pFrm->BtGmContractDelete->click();
  EXPECT_EQ(0, Count(FormatUS("SELECT COUNT(*) FROM CONTRACTEN WHERE FID = %d", nNew)));
  // The 2023 tariff still exists but the filter hides it, so the grid is empty after the delete.
  EXPECT_EQ(0, pGrid->RowCount());
  // Six clicks give six permission requests. The edit without a selection and the refused delete
  // are among them, so permission is asked before the action is looked at further.
  EXPECT_EQ((std::vector<std::string>{"het bewerken van tarieven", "het aanmaken van tarieven",
                                      "het bewerken van tarieven", "het kopiëren van tarieven",
                                      "het verwijderen van tarieven", "het verwijderen van tarieven"}),
            Gated);

  nShown = 0;  // a new debtor, not yet saved
  pFrm->BtGmContractNew->click();
  EXPECT_EQ("Gemeente onbekend!", Errors.back());
  (void)nOld;
}

TEST_F(TariffsFrmTest, LinkPanelListsEditsAndTakesANewTariff) {
  const int32_t nProd = AddTrajectory();
  // The panel takes its defaults from the current trajectory, so this must be read before the
  // panel is used.
  m_Dm->Product.ReadFromDB(nProd);
  TPdContractsFrm::THooks H;
  H.OnError = [this](const std::exception& E) { Errors.push_back(E.what()); };
  int nHidden = 0;
  H.HideNoContractHints = [&] { ++nHidden; };
  int32_t nMade = 0;
  // Checks the defaults the panel passes on, the begin date and code of the trajectory, and builds
  // the tariff from them so that it fits and gets listed.
  H.EditContract = [&](int32_t& nID, int32_t nGemeente, const TContractValues& Def) {
    EXPECT_EQ(m_nDebtor, nGemeente);
    EXPECT_EQ(D(2024, 1, 1), Def.nBegin);
    EXPECT_EQ("02A01", Def.sCode);
    if (nID == 0) nID = nMade = AddTariff(4, 6000, Def.nBegin, Def.nEind, Def.nCategorie, Def.sCode, nGemeente);
    return true;
  };
  bool bSkip = false;
  H.SkipUpdate = [&] { return bSkip; };
  TPdContractsFrm Frm(*m_Dm, H);
  Frm.LoadPdContractsGridFromDB();
  EXPECT_EQ(0, Frm.GrdPdContracts->RowCount());
  EXPECT_EQ("Geen tarief gevonden. Maak eventueel een nieuw tarief aan voor dit type zorgtraject bij deze gemeente.",
            Frm.LbPrDtContractTip->text().toStdString());

  // After the dialog the new tariff is in the list, the hints are hidden once and the cursor
  // stands on the use stop date, ready to be typed.
  Frm.BtPdNewContract->click();
  ASSERT_TRUE(Errors.empty()) << Errors[0];
  ASSERT_EQ(1, Frm.GrdPdContracts->RowCount());
  EXPECT_EQ(1, nHidden);
  EXPECT_EQ("01-01-2024", Frm.GrdPdContracts->Cell(ColPdUseStart_LKPVAL, 0));
  EXPECT_EQ(ColPdUseStop_LKPVAL, Frm.GrdPdContracts->currentIndex().column());

  // The use dates are edited in place; Escape drops an edit.
  Frm.BeginEditCell(ColPdUseStop_LKPVAL, 0);
  ASSERT_NE(nullptr, Frm.CellEditor());
  // The commit writes the date twice: as 30-06-2024 for display and as a day number in the sort
  // column, since the shown text would not sort by date.
  Frm.CellEditor()->setText("30-6-24");
  EXPECT_TRUE(Frm.CommitCellEdit());
  EXPECT_EQ("30-06-2024", Frm.GrdPdContracts->Cell(ColPdUseStop_LKPVAL, 0));
  EXPECT_EQ(std::to_string(D(2024, 6, 30)), Frm.GrdPdContracts->Cell(ColPdUseStop_SORT, 0));
  Frm.BeginEditCell(ColPdUseStop_LKPVAL, 0);
  Frm.CancelCellEdit();
  // After the cancel there is no editor left, so there is nothing to commit and the answer is
  // false.
  EXPECT_FALSE(Frm.CommitCellEdit());
  // A key typed on the selected cell opens its editor with that key.
  Frm.GrdPdContracts->setCurrentIndex(Frm.GrdPdContracts->model()->index(0, ColPdUseStop_LKPVAL));
  QKeyEvent Typed(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier, QStringLiteral("3"));
  QApplication::sendEvent(Frm.GrdPdContracts, &Typed);
  ASSERT_NE(nullptr, Frm.CellEditor());
  EXPECT_EQ("3", Frm.CellEditor()->text().toStdString());
  Frm.CancelCellEdit();
  Frm.BeginEditCell(ColPdContractValidBeginDetails_LKPVAL, 0);  // the description is read-only
  EXPECT_EQ(nullptr, Frm.CellEditor());

  // The periods are checked before they are saved; saving writes the edited stop date to the link
  // between trajectory and tariff.
  Frm.CheckPdContractPeriods();
  Frm.SavePdContractsToDB(nProd);
  EXPECT_EQ(D(2024, 6, 30),
            Count(FormatUS("SELECT FSTOP FROM PROD_CONTRACT WHERE FPROD = %d AND FCONTRACT = %d", nProd, nMade)));

  bSkip = true;
  // The grid is emptied first, so that a load that ignored the skip flag would show up as a row.
  Frm.GrdPdContracts->SetRowCount(0, -1);
  Frm.LoadPdContractsGridFromDB();
  EXPECT_EQ(0, Frm.GrdPdContracts->RowCount());
  bSkip = false;
  Frm.LoadPdContractsGridFromDB();
  EXPECT_EQ(1, Frm.GrdPdContracts->RowCount());
  EXPECT_EQ("", Frm.LbPrDtContractTip->text().toStdString());
}

TEST_F(TariffsFrmTest, ANewTariffThatDoesNotFitIsOfferedForChange) {
  const int32_t nProd = AddTrajectory();
  m_Dm->Product.ReadFromDB(nProd);
  TPdContractsFrm::THooks H;
  H.OnError = [this](const std::exception& E) { Errors.push_back(E.what()); };
  int nEdits = 0;
  // Creates a tariff of category 3 with code 03A01, which does not fit the trajectory, so it never
  // appears in the list. Later openings leave it unchanged.
  H.EditContract = [&](int32_t& nID, int32_t nGemeente, const TContractValues&) {
    ++nEdits;
    if (nID == 0) nID = AddTariff(4, 6000, D(2024, 1, 1), kOpen, 3, "03A01", nGemeente);
    // With yes as the answer to each question, only a cancelled dialog ends the cycle. Openings 1
    // and 2 are each followed by a question and opening 3 is cancelled, which makes three openings
    // and two questions.
    return nEdits < 3;  // the third opening is cancelled
  };
  H.AskYesNo = [this](const std::string& s) {
    Asked.push_back(s);
    return true;
  };
  TPdContractsFrm Frm(*m_Dm, H);
  Frm.BtPdNewContract->click();
  EXPECT_TRUE(Errors.empty());
  EXPECT_EQ(3, nEdits);
  ASSERT_EQ(2u, Asked.size());
  EXPECT_EQ(PD_NEW_TARIFF_NOT_LISTED_QUESTION, Asked[0]);
  EXPECT_EQ(0, Frm.GrdPdContracts->RowCount());
}

// The screens put both panels where the window's grids stood and make the dialog of the run.
TEST_F(TariffsFrmTest, TheScreensWireThePanelsIntoTheWindow) {
  TScriptedDialogs Dialogs;
  TShellDataAdapter Data(*m_Dm);
  TShellScreens Screens(*m_Dm);
  m_Dm->m_sIniDir = m_TempDir.Str();  // the window's start stores the user name there
  {
    // The inner block destroys the window while Screens still exists, so the null checks after it
    // show that the globals are cleared along with the window.
    TFrmMain Main(Data, Dialogs, &Screens, false);
    Main.FormCreate();
    ASSERT_NE(nullptr, Screens.GmContracts());
    ASSERT_NE(nullptr, Screens.PdContracts());
    EXPECT_EQ(Screens.ContractDialog(), FrmContract);
    EXPECT_EQ(Screens.GmContracts(), GmContractsFrm);
    // The panel must have taken over the window's own grid object and not made a second one,
    // because other code reaches the grid through Main.
    EXPECT_EQ(Main.GrdGmContracten, Screens.GmContracts()->GrdGmContracten);
    // Inside the debtor screen, where the grid stood.
    EXPECT_TRUE(Main.TabTowns->isAncestorOf(Screens.GmContracts()));
    EXPECT_EQ(Main.TabProductDetails, Screens.PdContracts()->parentWidget());
    EXPECT_EQ(8, Main.GrdPdContracts->Data().ColumnCount());

    AddTariff();
    Screens.InitGemeenteDetails(Main, m_nDebtor);  // the debtor screen fills its tariffs
    EXPECT_EQ(1, Main.GrdGmContracten->RowCount());
    // Debtor 0 has no tariffs, so this empties the grid, and the next load for m_nDebtor must fill
    // it again.
    LoadContractenGridFromDB(0, 0, GmContractsActiveOnly());
    EXPECT_EQ(0, Main.GrdGmContracten->RowCount());
    LoadContractenGridFromDB(0, m_nDebtor, GmContractsActiveOnly());
    EXPECT_EQ(1, Main.GrdGmContracten->RowCount());

    // The detail screen shows the trajectory and lists the tariffs that fit what it shows.
    m_Dm->Product.ReadFromDB(AddTrajectory());
    Screens.FillProductDetails(Main);
    EXPECT_EQ(1, Main.GrdPdContracts->RowCount());
    // Cleared by hand, so that the row count tells whether the load ran: it stays 0 while the
    // window's skip flag is set and becomes 1 after that.
    Main.GrdPdContracts->SetRowCount(0, 0);
    Main.m_bSkipUpdatePrDtContractForActiveContracts = true;
    Screens.LoadPdContractsGridFromDB(Main);
    EXPECT_EQ(0, Main.GrdPdContracts->RowCount());
    Main.m_bSkipUpdatePrDtContractForActiveContracts = false;
    Screens.LoadPdContractsGridFromDB(Main);
    EXPECT_EQ(1, Main.GrdPdContracts->RowCount());
  }
  EXPECT_EQ(nullptr, FrmContract);
  EXPECT_EQ(nullptr, GmContractsFrm);
  EXPECT_EQ(nullptr, PdContractsFrm);
}

}  // namespace
