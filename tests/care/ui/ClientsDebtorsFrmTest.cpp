/*
 * Drives the client and debtor screens on the fixture's database, with hooks that stand in for the
 * main window and record gates, feedback and errors. Both screens pair a list with a detail form:
 * choosing a row first checks the entry being left, and unsaved or invalid input puts the
 * selection back with an error text. The save methods serve for that check, with false, and for
 * the real saving, with true; they return 0 when there is nothing to save. The list's Tag property
 * remembers the row shown last, which is where a cancel returns to.
 */
#include <gtest/gtest.h>

#include "care/ui/ClientsDebtorsClientFrm.h"
#include "care/ui/ClientsDebtorsDebtorFrm.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "shell/ZQFmxUtils.h"
#include "shell/ZqStringGrid.h"
#include "support/ShellTestSupport.h"
#include "support/CareFixture.h"

namespace {

class ClientsFrmTest : public TCareFixture {
 protected:
  void SetUp() override {
    TCareFixture::SetUp();
    TestApp();
    AddClient(111222333, "A. Aalders", "Aalders, A.");
    // Valid records, so that leaving one needs no edit.
    m_Dm->DbExecSQL(FormatUS("UPDATE CLIENTEN SET FACHTERNAAM = 'X', FNAAMGEBRUIK = 1, FGEBOORTEDATUM = %d WHERE FBSN > 0",
                             EncodeDate(1980, 1, 1)));
    // The hook answers whether the action is refused, so the allowed flag is turned round.
    m_Hooks.ShowWarningWhenNotAllowed = [this](const std::string& s) {
      m_Gated.push_back(s);
      return !m_bAllowed;
    };
    m_Hooks.ShowFeedback = [this](const std::string& s) { m_Feedback.push_back(s); };
    m_Hooks.OnError = [this](const std::exception& E) { m_Errors.push_back(E.what()); };
  }
  TClientsFrm::THooks m_Hooks;
  bool m_bAllowed = true;
  std::vector<std::string> m_Gated, m_Feedback, m_Errors;
};

TEST_F(ClientsFrmTest, ListLoadsTheRememberedEntryAndLocksItsBsn) {
  TClientsFrm Frm(*m_Dm, m_Hooks);
  // Starts with an empty new client: no row remembered, so Tag is -1, and the BSN open for typing.
  // The proposed debtor number is one above the fixture client's BSN, 123456783 after 123456782.
  Frm.InitClientDetails(0, false);
  EXPECT_EQ(Frm.ListClients->property("Tag").toInt(), -1);
  EXPECT_FALSE(Frm.EdClBSN->isReadOnly());
  EXPECT_EQ(Frm.EdClDebNbr->text().toStdString(), std::to_string(m_nBsn + 1));
  Frm.LoadClientList();
  ASSERT_EQ(Frm.ListClients->count(), 2);
  EXPECT_EQ(Frm.ListClients->currentRow(), 0);
  EXPECT_EQ(Frm.EdClBSN->text(), "111222333");
  // The BSN is the key of a stored client, so it can be typed for a new one only.
  EXPECT_TRUE(Frm.EdClBSN->isReadOnly());
  Frm.ListClients->setCurrentRow(1);
  EXPECT_EQ(Frm.EdClBSN->text(), "123456782");
  EXPECT_EQ(Frm.ListClients->property("Tag").toInt(), 1);
}

TEST_F(ClientsFrmTest, UnsavedNewClientKeepsTheUserOnIt) {
  TClientsFrm Frm(*m_Dm, m_Hooks);
  Frm.LoadClientList();
  Frm.BtClNewClick();
  EXPECT_EQ(m_Gated, std::vector<std::string>{"het aanmaken van nieuwe cliënten"});
  EXPECT_EQ(Frm.ListClients->currentRow(), -1);  // the empty form is no client of the list
  Frm.EdClBSN->setText("999999990");
  // The screen checks the new client when the row changes, finds the gender missing and sets the
  // selection back to none. The 2 returned below stands for input that cannot be saved.
  Frm.ListClients->setCurrentRow(1);
  EXPECT_EQ(Frm.ListClients->currentRow(), -1);
  EXPECT_EQ(Frm.LbClError->text().toStdString(),
            "Bevestig of annuleer eerst uw wijzigingen...\rFout: Specificeer het geslacht!");
  EXPECT_EQ(Frm.SaveClientDetails(false), 2);
  EXPECT_EQ(Frm.EdClBSN->text(), "999999990");

  // An empty BSN with an empty surname: nothing to save, the user may go.
  Frm.EdClBSN->clear();
  // BSN and surname decide whether a new client counts as begun; a first name alone is given up
  // without a question.
  Frm.EdClFirstName->setText("Typt iets");
  EXPECT_EQ(Frm.SaveClientDetails(false), 0);
  // Annuleren throws the new client away and shows the one shown before it.
  Frm.BtClCancelClick();
  EXPECT_EQ(Frm.ListClients->currentRow(), 0);
  EXPECT_EQ(Frm.EdClBSN->text(), "111222333");
}

TEST_F(ClientsFrmTest, SavingANewClientAddsAndSelectsIt) {
  TClientsFrm Frm(*m_Dm, m_Hooks);
  Frm.LoadClientList();
  Frm.BtClNewClick();
  // The typed values are tidied on saving: the spaces round the BSN go, the initials "p. q" become
  // "PQ", and 03041980 is read as day, month, year, 3 April 1980.
  Frm.EdClBSN->setText(" 999999990 ");
  Frm.CbClGender->setCurrentIndex(1);
  Frm.EdClLastname->setText("Zwart");
  Frm.EdClInitials->setText("p. q");
  Frm.EdClBirth->setText("03041980");  // typed without dashes
  Frm.CbClFullName->setCurrentIndex(4);
  Frm.BtClSaveClick();
  EXPECT_TRUE(Frm.LbClError->text().isEmpty()) << Frm.LbClError->text().toStdString();
  EXPECT_EQ(m_Feedback, std::vector<std::string>{"Opslaan cliëntgegevens..."});
  ASSERT_EQ(Frm.ListClients->count(), 3);
  EXPECT_EQ(Frm.ListClients->currentItem()->text(), "PQ. Zwart");
  EXPECT_EQ(Frm.ListClients->currentItem()->data(ZQ_ROLE_TAG).toInt(), 999999990);
  EXPECT_TRUE(Frm.EdClBSN->isReadOnly());
  EXPECT_EQ(Frm.CbClFullName->currentIndex(), 1);
  EXPECT_EQ(Frm.EdClInitials->text(), "PQ");
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FGEBOORTEDATUM FROM CLIENTEN WHERE FBSN = 999999990"), EncodeDate(1980, 4, 3));
  // The saved values are now the ones compared with, so the same form has nothing left to save.
  EXPECT_EQ(Frm.SaveClientDetails(false), 0);

  // A rename shows in the list; saving again without changes writes nothing but still reports.
  Frm.EdClLastname->setText("Wit");
  EXPECT_EQ(Frm.SaveClientDetails(true), 1);
  EXPECT_EQ(Frm.ListClients->currentItem()->text(), "PQ. Wit");
  EXPECT_EQ(Frm.SaveClientDetails(true), 0);
  // Three reports: the new client, the rename, and the last save that wrote nothing.
  EXPECT_EQ(m_Feedback.size(), 3u);
}

TEST_F(ClientsFrmTest, OutOfCareLeavesTheFilteredList) {
  TClientsFrm Frm(*m_Dm, m_Hooks);
  Frm.ChkClShowActiveOnly->setChecked(true);  // loads the list
  ASSERT_EQ(Frm.ListClients->count(), 2);
  // Row 1 is the fixture's client. The fields set below complete the record, so saving is not
  // refused for another reason than the one tested.
  Frm.ListClients->setCurrentRow(1);
  Frm.CbClGender->setCurrentIndex(1);
  Frm.EdClLastname->setText("Vries");
  Frm.EdClBirth->setText("01-01-2001");
  Frm.ChkClActive->setChecked(false);
  Frm.BtClSaveClick();
  EXPECT_TRUE(Frm.LbClError->text().isEmpty()) << Frm.LbClError->text().toStdString();
  // Out of care, the client no longer fits the filter. The row goes and the first one left is
  // shown, so the form does not keep a client missing from the list.
  ASSERT_EQ(Frm.ListClients->count(), 1);
  EXPECT_EQ(Frm.ListClients->currentRow(), 0);
  EXPECT_EQ(Frm.EdClBSN->text(), "111222333");
}

TEST_F(ClientsFrmTest, CancelAndDelete) {
  TClientsFrm Frm(*m_Dm, m_Hooks);
  Frm.LoadClientList();
  // On a stored client cancelling reads the record again; on a new one, as at the end of this
  // test, it returns to the list or to an empty form.
  Frm.EdClStreet->setText("Weg");
  Frm.BtClCancelClick();
  EXPECT_TRUE(Frm.EdClStreet->text().isEmpty());

  // Claim rows of the fixture's client refuse its delete: the list stays.
  AddClaimRow();
  Frm.ListClients->setCurrentRow(1);
  Frm.BtClDelete->click();
  EXPECT_EQ(m_Errors.size(), 1u);
  EXPECT_EQ(Frm.ListClients->count(), 2);

  // This client has no claims, so the delete goes through and the error count stays at one. The
  // other client moves up to row 0 and is shown.
  Frm.ListClients->setCurrentRow(0);
  Frm.BtClDelete->click();
  EXPECT_EQ(m_Errors.size(), 1u);
  ASSERT_EQ(Frm.ListClients->count(), 1);
  EXPECT_EQ(Frm.ListClients->currentRow(), 0);
  EXPECT_EQ(Frm.EdClBSN->text(), "123456782");

  m_bAllowed = false;
  Frm.BtClDelete->click();
  EXPECT_EQ(Frm.ListClients->count(), 1);

  // An empty filtered list: cancel shows an empty new client.
  m_Dm->DbExecSQL("UPDATE CLIENTEN SET FAAN = 0");
  Frm.ChkClShowActiveOnly->setChecked(true);
  EXPECT_EQ(Frm.ListClients->count(), 0);
  Frm.BtClCancelClick();
  EXPECT_FALSE(Frm.EdClBSN->isReadOnly());
  EXPECT_TRUE(Frm.EdClBSN->text().isEmpty());
}

// The debtor screen gets its list, municipality combo and contract grid from outside, as widgets
// the main window would own. The fixture makes them and fills the combo before a form is created,
// and the hooks also record each question asked and each code whose contracts are loaded.
class DebtorsFrmTest : public TCareFixture {
 protected:
  void SetUp() override {
    TCareFixture::SetUp();
    TestApp();
    // A municipality carries its name from the code list, else leaving it would rename it.
    m_Dm->DbExecSQL("UPDATE GEMEENTEN SET FNAAM = 'Gemeente Amsterdam' WHERE FCODE = 363");
    m_pList = new QListWidget;
    m_pCombo = new QComboBox;
    m_pGrid = new TZqStringGrid("GrdGmContracten", nullptr);
    FillComboWithVecozoList(m_pCombo, vlGemeenten, false, "", FILL_AUTOCLEAR_ONLY, "");
    m_Hooks.ShowWarningWhenNotAllowed = [this](const std::string& s) {
      m_Gated.push_back(s);
      return false;
    };
    m_Hooks.ShowFeedback = [this](const std::string& s) { m_Feedback.push_back(s); };
    m_Hooks.OnError = [this](const std::exception& E) {
      m_Errors.push_back(E.what());
      // Only the program's own error class carries a help context; for any other exception m_nHelp
      // keeps its value, -1 at the start.
      if (auto* p = dynamic_cast<const EZqError*>(&E)) m_nHelp = p->HelpContext();
    };
    m_Hooks.Confirm = [this](const std::string& s) {
      m_Asked.push_back(s);
      return m_bConfirm;
    };
    m_Hooks.LoadContractenGrid = [this](int32_t n) { m_Grids.push_back(n); };
  }
  // As the main window fills the list when the tab is entered.
  void EnterTab(TDebtorsFrm& Frm) {
    TZqTextTagRows Rows;
    for (const TDbListItem& It : List()) Rows.emplace_back(It.sText, It.nObject);
    FillListBoxFromRows(Frm.ListGemeenten, Rows, FILL_AUTOCLEAR_ONLY, 0, "");
    {
      // Setting a row that is already current emits nothing, and the form would not load the
      // debtor. So the selection is first cleared, with signals blocked so that the form does not
      // take the clearing for a choice of the user.
      const QSignalBlocker Block(Frm.ListGemeenten);
      Frm.ListGemeenten->setCurrentRow(-1);
    }
    // Falls back to the first row when none is remembered or the remembered one no longer exists:
    // Tag 3 with two rows gives row 0.
    const int nTag = Frm.ListGemeenten->property("Tag").toInt();
    if (Frm.ListGemeenten->count() > 0)
      Frm.ListGemeenten->setCurrentRow(nTag >= 0 && nTag < Frm.ListGemeenten->count() ? nTag : 0);
  }
  TDbList List() {
    TDbList L;
    m_Dm->DbGetList(DEBTOR_LIST_SQL, L, true);
    return L;
  }
  QListWidget* m_pList = nullptr;
  QComboBox* m_pCombo = nullptr;
  TZqStringGrid* m_pGrid = nullptr;
  TDebtorsFrm::THooks m_Hooks;
  bool m_bConfirm = true;
  int m_nHelp = -1;
  std::vector<std::string> m_Gated, m_Feedback, m_Errors, m_Asked;
  std::vector<int32_t> m_Grids;
};

TEST_F(DebtorsFrmTest, NewCompanyGetsACodeAndJoinsTheList) {
  TDebtorsFrm Frm(*m_Dm, m_Hooks, m_pList, m_pCombo, m_pGrid);
  Frm.InitGemeenteDetails(0, false);
  EnterTab(Frm);
  ASSERT_EQ(Frm.ListGemeenten->count(), 1);
  EXPECT_EQ(Frm.CbGmVecozoGemeentes->currentText().toStdString(), VecozoIntToText(vlGemeenten, 363, false));
  // The 0 comes from the empty form, the 363 from entering the tab, which selects the first
  // debtor.
  EXPECT_EQ(m_Grids, (std::vector<int32_t>{0, 363}));

  Frm.BtGmNewClick();
  EXPECT_EQ(Frm.focusWidget(), Frm.CbGmDebType);  // the first field
  EXPECT_EQ(Frm.CbGmVecozoGemeentes->currentIndex(), -1);
  EXPECT_EQ(Frm.SaveGemeenteDetails(false), 0);
  Frm.CbGmDebType->setCurrentIndex(1);
  EXPECT_EQ(Frm.TcGmDebtypes->currentIndex(), 1);
  Frm.EdGmBedrijfsNaam->setText("Zorg BV");
  // Returns 1 for a valid but unsaved debtor. The message has no second part after the line break
  // because no field is wrong; an invalid one gets its fault there.
  EXPECT_EQ(Frm.SaveGemeenteDetails(false), 1);
  EXPECT_EQ(Frm.LbGmError->text().toStdString(), "Bevestig of annuleer eerst uw wijzigingen...\r");
  Frm.CbGmDeclareType->setCurrentIndex(2);
  Frm.BtGmSaveClick();
  EXPECT_TRUE(Frm.LbGmError->text().isEmpty()) << Frm.LbGmError->text().toStdString();
  // The type chosen above does not hold for a company: saving sets it back to the first.
  EXPECT_EQ(Frm.CbGmDeclareType->currentIndex(), 0);
  ASSERT_EQ(Frm.ListGemeenten->count(), 2);
  EXPECT_EQ(Frm.ListGemeenten->currentItem()->text(), "Zorg BV");
  // The first debtor that is not a municipality gets code 10000, well away from municipality codes
  // such as 363 and 14.
  EXPECT_EQ(Frm.ListGemeenten->currentItem()->data(ZQ_ROLE_TAG).toInt(), 10000);
  EXPECT_EQ(Frm.RectGmHdr->property("Tag").toInt(), 10000);
  EXPECT_EQ(m_Grids.back(), 10000);
  EXPECT_EQ(m_Feedback, std::vector<std::string>{"Opslaan gemeentegegevens..."});
}

TEST_F(DebtorsFrmTest, RefusalFocusesAndBlocksTheListChange) {
  AddDebtor(14, "Gemeente Groningen");
  TDebtorsFrm Frm(*m_Dm, m_Hooks, m_pList, m_pCombo, m_pGrid);
  Frm.InitGemeenteDetails(0, false);
  EnterTab(Frm);
  ASSERT_EQ(Frm.ListGemeenten->count(), 2);
  EXPECT_EQ(Frm.EdGmGemeenteNaam->text(), "Gemeente Amsterdam");
  // Choosing another municipality would rename a stored debtor, which is refused. The tags are
  // codes filled up to four digits, so 14 is "0014".
  ComboSelectByTagString(Frm.CbGmVecozoGemeentes, "0014");
  Frm.ListGemeenten->setCurrentRow(1);
  EXPECT_EQ(Frm.ListGemeenten->currentRow(), 0);
  EXPECT_EQ(Frm.LbGmError->text().toStdString(),
            "Bevestig of annuleer eerst uw wijzigingen...\rFout: De gemeentenaam kan niet gewijzigd worden!");
  // Cancelling brings back the stored municipality, after which the same change of row is
  // accepted.
  Frm.BtGmCancelClick();
  EXPECT_EQ(Frm.CbGmVecozoGemeentes->currentData(ZQ_ROLE_TAGSTR).toString(), "0363");
  Frm.ListGemeenten->setCurrentRow(1);
  EXPECT_EQ(Frm.RectGmHdr->property("Tag").toInt(), 14);
  EXPECT_EQ(Frm.EdGmGemeenteNaam->text(), "Gemeente Groningen");
}

TEST_F(DebtorsFrmTest, CopyFromClientAsksFirst) {
  m_Dm->DbExecSQL(FormatUS("UPDATE CLIENTEN SET FVOORLETTERS = 'J', FACHTERNAAM = 'Vries', FGESLACHT = 1, "
                           "FHUISNR = 3 WHERE FBSN = %d",
                           m_nBsn));
  AddClient(111222333, "A. Aalders", "Aalders, A.");
  TDebtorsFrm Frm(*m_Dm, m_Hooks, m_pList, m_pCombo, m_pGrid);
  Frm.InitGemeenteDetails(0, false);
  Frm.CbGmDebType->setCurrentIndex(2);
  Frm.EdGmEmail->setText("post@x.nl");
  // Without a chosen client the copy stops with an error before the question is put, so the two
  // questions counted below come from the two later clicks.
  Frm.BtGmCopyFromClient->click();
  EXPECT_EQ(m_Errors, std::vector<std::string>{"Selecteer eerst een bovenstaande regel!"});
  EXPECT_EQ(m_nHelp, HC_WARNING);
  ASSERT_EQ(Frm.ListGmClienten->count(), 2);
  Frm.ListGmClienten->setCurrentRow(1);
  m_bConfirm = false;
  Frm.BtGmCopyFromClient->click();
  EXPECT_TRUE(Frm.EdGmContact->text().isEmpty());
  m_bConfirm = true;
  Frm.BtGmCopyFromClient->click();
  ASSERT_EQ(m_Asked.size(), 2u);
  EXPECT_EQ(Frm.EdGmContact->text(), "Vries");
  EXPECT_EQ(Frm.EdGmHuisNr->text(), "3");
  EXPECT_EQ(Frm.CbGmAanhef->currentIndex(), 1);
  // Copying replaces the name and address fields but leaves the typed e-mail address and the
  // debtor type as they were.
  EXPECT_EQ(Frm.EdGmEmail->text(), "post@x.nl");
  EXPECT_EQ(Frm.CbGmDebType->currentIndex(), 2);
  EXPECT_EQ(Frm.SaveGemeenteDetails(true), 1);
  // A private debtor's name is put together from the copied initials and surname.
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FNAAM FROM GEMEENTEN WHERE FCODE = 10000"), "J. Vries");
}

TEST_F(DebtorsFrmTest, ClientsToCopyFromAreReadWhenTheyComeIntoView) {
  AddClient(111222333, "A. Aalders", "Aalders, A.");
  TDebtorsFrm Frm(*m_Dm, m_Hooks, m_pList, m_pCombo, m_pGrid);
  // The last argument puts off reading the clients until their page is visible. Until then the
  // list is empty, and copying gives the same error as with no client chosen.
  Frm.InitGemeenteDetails(0, false, true);
  EXPECT_EQ(Frm.ListGmClienten->count(), 0);
  Frm.BtGmCopyFromClient->click();
  EXPECT_EQ(m_Errors, std::vector<std::string>{"Selecteer eerst een bovenstaande regel!"});
  Frm.CbGmDebType->setCurrentIndex(2);
  Frm.show();
  ASSERT_EQ(Frm.ListGmClienten->count(), 2);
  EXPECT_EQ(Frm.ListGmClienten->item(0)->text().toStdString(), "A. Aalders");
  // Shown again with nothing changed: not read twice, the choice stays.
  Frm.ListGmClienten->setCurrentRow(1);
  // Reading the list again would lose the chosen row, so the row still being 1 shows that it was
  // kept.
  Frm.hide();
  Frm.show();
  EXPECT_EQ(Frm.ListGmClienten->currentRow(), 1);
  // In view, a new debtor reads them at once.
  Frm.InitGemeenteDetails(0, false, true);
  EXPECT_EQ(Frm.ListGmClienten->count(), 2);
}

TEST_F(DebtorsFrmTest, DeleteRefusedByTariffsKeepsTheList) {
  AddTariff();
  AddDebtor(14, "Gemeente Groningen");
  TDebtorsFrm Frm(*m_Dm, m_Hooks, m_pList, m_pCombo, m_pGrid);
  Frm.InitGemeenteDetails(0, false);
  EnterTab(Frm);
  EXPECT_EQ(Frm.ListGemeenten->currentRow(), 0);  // Amsterdam, with a tariff
  // The tariff refers to this debtor, so the delete raises and the row stays. The one without a
  // tariff can go, and the form then returns to 363.
  Frm.BtGmDelete->click();
  EXPECT_EQ(m_Errors, std::vector<std::string>{DEBTOR_IN_USE_MSG});
  EXPECT_EQ(Frm.ListGemeenten->count(), 2);
  Frm.ListGemeenten->setCurrentRow(1);
  Frm.BtGmDelete->click();
  ASSERT_EQ(Frm.ListGemeenten->count(), 1);
  EXPECT_EQ(Frm.RectGmHdr->property("Tag").toInt(), 363);
  EXPECT_EQ(m_Gated.back(), "het verwijderen van gemeenten");
}

}  // namespace
