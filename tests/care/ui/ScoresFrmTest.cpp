// The goal-realisation score dialog and the trajectory list's button that opens it.
#include "care/ui/ScoresFrm.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "care/ui/TrajectoriesFrm.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "platform/ui/ZqQtServices.h"
#include "shell/MainFrm.h"
#include "shell/ShellDataAdapter.h"
#include "shell/ShellScreens.h"
#include "support/ShellTestSupport.h"
#include "support/CareFixture.h"
#include "support/TestSupport.h"

namespace {

std::vector<std::string> Items(const QComboBox* pCb) {
  std::vector<std::string> v;
  for (int i = 0; i < pCb->count(); ++i) v.push_back(FromQ(pCb->itemText(i)));
  return v;
}

// Runs OK inside the modal step and answers the notice, '' when none.
std::string OkRefusal(TFrmTargetResults& f) {
  // BtOKClick is called directly instead of through the button, so the exception reaches this
  // catch without passing through Qt's signal handling, which doesn't support that.
  try {
    f.BtOKClick();
  } catch (const EZqError& E) {
    EXPECT_EQ(E.HelpContext(), 100);
    return E.what();
  }
  // Empty means only that nothing was thrown. The dialog may still be open, for instance after a
  // declined question, so callers look at result() or the stored rows as well.
  return "";
}

class TScoresFrmTest : public TCareFixture {
 protected:
  void SetUp() override {
    TCareFixture::SetUp();
    TestApp();
    m_nProd = AddTrajectory();
    SeedProductCodes();
    // The callback stands in for the confirmation question: it keeps the text and answers with
    // m_bConfirm. That is false at first, so a test must set it before an overwrite goes through.
    m_Frm = std::make_unique<TFrmTargetResults>(*m_Dm, nullptr, [this](const std::string& s) {
      m_Asked.push_back(s);
      return m_bConfirm;
    });
  }
  std::string Rows() {
    // Puts the trajectory's scores in one string, each as respondent/instrument:score@date, then s
    // and the status. "1/1:6@...s1" is respondent 1, instrument 1, score 6, status 1. The sorting
    // sits in the subquery so that the rows are joined in a fixed order. With no rows GROUP_CONCAT
    // gives NULL, which becomes "".
    return m_Dm->DbGetStrDef(FormatUS("SELECT GROUP_CONCAT(FPERSON_TYPE || '/' || FSCORE_TYPE || ':' || FSCORE || '@' "
                                      "|| FDATE || 's' || FSTATUS, ',') FROM (SELECT * FROM PROD_SCORES WHERE FPROD "
                                      "= %d ORDER BY FPERSON_TYPE, FSCORE_TYPE)",
                                      m_nProd),
                             "");
  }

  std::unique_ptr<TFrmTargetResults> m_Frm;
  std::vector<std::string> m_Asked;
  bool m_bConfirm = false;
};

}  // namespace

// The filled dialog, the refusals on OK, the date steps and a stored score; the next
// call shows the summary and Cancel writes nothing.
TEST_F(TScoresFrmTest, EnterAScore) {
  TScriptedModal Script;
  const std::string sProduct = m_Dm->DbGetStr("SELECT FNAME FROM PRODCODES WHERE FCODE = '02A01'");
  EXPECT_FALSE(sProduct.empty());
  // Runs while EditTargetResult waits on the dialog. It returns f.result() and not a fixed code,
  // so the outcome depends on whether the form really closed itself.
  Script.Then([&sProduct](QDialog& d) {
    TFrmTargetResults& f = dynamic_cast<TFrmTargetResults&>(d);
    EXPECT_EQ(FromQ(f.EdClient->text()), "Jan de Vries");
    EXPECT_EQ(FromQ(f.EdProduct->text()), sProduct);
    EXPECT_TRUE(f.EdClient->isReadOnly());
    EXPECT_EQ(f.CbPersonType->count(), 10);
    // Nothing is chosen beforehand, neither respondent nor score. OK reports one missing item at a
    // time, the respondent before the score.
    EXPECT_EQ(f.CbPersonType->currentIndex(), -1);
    EXPECT_EQ(FromQ(f.CbPersonType->itemText(2)), "03: Onafhankelijk beoordelaar");
    EXPECT_EQ(f.CbScoreType->currentIndex(), 0);
    EXPECT_EQ(Items(f.CbScoreType),
              (std::vector<std::string>{"Cliënttevredenheid (CT)", "Doelrealisatie (GAS)"}));
    EXPECT_EQ(f.CbScore->count(), 12);
    EXPECT_EQ(f.CbScore->currentIndex(), -1);
    EXPECT_TRUE(f.ChkIsComplete->isChecked());
    EXPECT_EQ(FromQ(f.EdDate->text()), ZqDateToStr(TEST_DATE, dfDMY));
    EXPECT_EQ(FromQ(f.EdDaysAgo->text()), "Vandaag");
    EXPECT_EQ(OkRefusal(f), "Specificeer eerst nog de respondent!");
    f.CbPersonType->setCurrentIndex(2);
    EXPECT_EQ(OkRefusal(f), "Specificeer eerst nog de score!");

    // GAS has its own list; the steps stop at today.
    f.CbScoreType->setCurrentIndex(1);
    // Changing the instrument refills the score list and clears the choice, so a score picked for
    // the other instrument can't be carried over.
    EXPECT_EQ(Items(f.CbScore).size(), 5u);
    EXPECT_EQ(f.CbScore->currentIndex(), -1);
    // In this list index 3 is stored as score 2, while in the CT list the index equals the score,
    // as with 9 in the next test.
    f.CbScore->setCurrentIndex(3);
    // The date already stands at today, so stepping forward leaves it there; one step back gives
    // yesterday.
    f.BtInc->click();
    EXPECT_EQ(TFrmTargetResults::EditTag(f.EdDate), TEST_DATE);
    f.BtDec->click();
    EXPECT_EQ(FromQ(f.EdDaysAgo->text()), "Gisteren");

    // A typed date is normalised; a future one is refused on OK, an unreadable one too.
    f.EdDate->setText(QStringLiteral("1-1-2099"));
    // Called by hand because setText doesn't raise Qt's signal for finished editing. It rewrites
    // the text and brings the date kept with the edit up to date.
    f.FormatDateAfterInput();
    EXPECT_EQ(FromQ(f.EdDate->text()), "01-01-2099");
    EXPECT_EQ(OkRefusal(f), "De datum van de meting mag niet in de toekomst liggen!");
    f.EdDate->setText(QStringLiteral("geen datum"));
    f.FormatDateAfterInput();
    // An unreadable text leaves 0 as the date, and OK then refuses it with its own message, not
    // the one about the future.
    EXPECT_EQ(TFrmTargetResults::EditTag(f.EdDate), 0);
    EXPECT_EQ(OkRefusal(f), "Voer een geldige datum voor de meting in!");
    f.EdDate->setText(QStringLiteral("10-3-24"));
    f.FormatDateAfterInput();
    // The two-digit year is read as 2024. Five days before today is 10 March, so the fixture's
    // today is 15 March 2024.
    EXPECT_EQ(FromQ(f.EdDaysAgo->text()), "5 Dagen geleden");
    // Unticked means provisional and is stored as status 0; ticked gives status 1.
    f.ChkIsComplete->setChecked(false);
    EXPECT_EQ(OkRefusal(f), "");
    return f.result();
  });
  EXPECT_TRUE(m_Frm->EditTargetResult(m_nProd));
  // Index 2 in the respondent list is stored as 3 and index 1 in the instrument list as 2, so both
  // are stored one higher than their index.
  EXPECT_EQ(Rows(), Format("3/2:2@%ds0", EncodeDate(2024, 3, 10)));

  Script.Then([](QDialog& d) {
    TFrmTargetResults& f = dynamic_cast<TFrmTargetResults&>(d);
    // The tilde marks a provisional score. A final one gets an equals sign, as in [CT=9] in the
    // next test.
    EXPECT_EQ(FromQ(f.CbPersonType->itemText(2)), "03: Onafhankelijk beoordelaar  -  [GAS~2]");
    EXPECT_EQ(FromQ(f.CbPersonType->itemText(1)), "02: Behandelaar / Begeleider");
    // Refilled afresh: CT, no score, today, final.
    EXPECT_EQ(f.CbScoreType->currentIndex(), 0);
    EXPECT_EQ(f.CbScore->count(), 12);
    EXPECT_TRUE(f.ChkIsComplete->isChecked());
    EXPECT_EQ(FromQ(f.EdDaysAgo->text()), "Vandaag");
    f.CbPersonType->setCurrentIndex(2);
    // The last item in the list deletes the score. Respondent 03 has only a GAS score and the
    // dialog stands on CT, so there is nothing to delete and OK refuses.
    f.CbScore->setCurrentIndex(f.CbScore->count() - 1);
    EXPECT_EQ(OkRefusal(f),
              "Voor deze combinatie van respondent en meetinstrument is nog geen score ingevuld.\r\rAchter iedere "
              "respondent staat tussen haken welke scores al bestaan.");
    f.BtCancel->click();
    return f.result();
  });
  EXPECT_FALSE(m_Frm->EditTargetResult(m_nProd));
  EXPECT_EQ(Script.m_nUnexpected, 0);
  EXPECT_EQ(Rows(), Format("3/2:2@%ds0", EncodeDate(2024, 3, 10)));
}

// Over a final score OK asks; Cancel keeps the dialog open and the score, OK overwrites;
// the delete item removes the row.
TEST_F(TScoresFrmTest, OverwriteAndDelete) {
  // A final CT score of 6 dated twenty days back, so that the overwrite has to change the date as
  // well as the score.
  m_Dm->DbExecSQL(FormatUS("INSERT INTO PROD_SCORES (FPROD, FSCORE_TYPE, FPERSON_TYPE, FSCORE, FDATE, FSTATUS) "
                           "VALUES (%d, 1, 1, 6, %d, 1)",
                           m_nProd, TEST_DATE - 20));
  TScriptedModal Script;
  Script.Then([this](QDialog& d) {
    TFrmTargetResults& f = dynamic_cast<TFrmTargetResults&>(d);
    f.CbPersonType->setCurrentIndex(0);
    f.CbScore->setCurrentIndex(9);
    // No exception, but the question was answered with no: the old row must still be there.
    EXPECT_EQ(OkRefusal(f), "");
    EXPECT_EQ(f.result(), QDialog::Rejected);  // still open
    EXPECT_EQ(m_Asked.size(), 1u);
    EXPECT_EQ(Rows(), Format("1/1:6@%ds1", TEST_DATE - 20));
    // The same dialog is tried again with its choices unchanged; only the answer to the question
    // differs.
    m_bConfirm = true;
    EXPECT_EQ(OkRefusal(f), "");
    return f.result();
  });
  EXPECT_TRUE(m_Frm->EditTargetResult(m_nProd));
  // Score 9 replaces 6 in the same row, and the date becomes today because the dialog opens on
  // today and not on the stored date.
  EXPECT_EQ(Rows(), Format("1/1:9@%ds1", TEST_DATE));

  Script.Then([](QDialog& d) {
    TFrmTargetResults& f = dynamic_cast<TFrmTargetResults&>(d);
    EXPECT_EQ(FromQ(f.CbPersonType->itemText(0)), "01: Cliënt / Patiënt  -  [CT=9]");
    f.CbPersonType->setCurrentIndex(0);
    f.CbScore->setCurrentIndex(f.CbScore->count() - 1);
    EXPECT_EQ(OkRefusal(f), "");
    return f.result();
  });
  EXPECT_TRUE(m_Frm->EditTargetResult(m_nProd));
  EXPECT_EQ(Script.m_nUnexpected, 0);
  EXPECT_EQ(Rows(), "");
  // Both questions came from the overwrite, one declined and one accepted; deleting asked nothing.
  EXPECT_EQ(m_Asked.size(), 2u);
}

// The list's button as the program wires it: the gate, the selection check, then the
// dialog and the refreshed count in the list.
TEST_F(TScoresFrmTest, ListButtonOpensTheDialogAndRefreshesTheRow) {
  m_Dm->m_sIniDir = m_TempDir.Path().string();
  TShellDataAdapter Data(*m_Dm);
  TScriptedDialogs Dialogs;
  TShellScreens Screens(*m_Dm);
  auto pMain = std::make_unique<TFrmMain>(Data, Dialogs, &Screens, false);
  pMain->FormCreate();
  ASSERT_NE(Screens.Trajectories(), nullptr);
  ASSERT_EQ(pMain->GrdPrMain->Selected(), 0);
  EXPECT_EQ(FromQ(pMain->EdPrTargetResults->text()), "0");
  EXPECT_EQ(FromQ(pMain->BtPrTargetResults->text()), "Doelrealisatie");

  Data.SetAllowWrite(false);
  // Notices may already have been shown at start-up, so the test compares with the count just
  // before the click.
  const size_t nShown = Dialogs.Shown.size();
  pMain->BtPrTargetResults->click();
  ASSERT_EQ(Dialogs.Shown.size(), nShown + 1);
  EXPECT_NE(Dialogs.Shown.back().second.find("het invoeren van Doelrealisatie scores"), std::string::npos);
  Data.SetAllowWrite(true);

  TScriptedModal Script;
  Script.Then([](QDialog& d) {
    TFrmTargetResults& f = dynamic_cast<TFrmTargetResults&>(d);
    f.CbPersonType->setCurrentIndex(1);
    f.CbScore->setCurrentIndex(8);
    // The button itself is clicked here, since this test is about the wiring. Index 1 is
    // respondent 2 and index 8 is score 8, which gives "2/1:8" below.
    f.BtOK->click();
    return f.result();
  });
  pMain->BtPrTargetResults->click();
  EXPECT_EQ(Script.m_nUnexpected, 0);
  // The list's button works with this global form and not with the fixture's m_Frm.
  ASSERT_NE(FrmTargetResults, nullptr);
  EXPECT_EQ(FrmTargetResults->ProdID(), m_nProd);
  EXPECT_EQ(Rows(), Format("2/1:8@%ds1", TEST_DATE));
  // The list showed 0 before; the new count appears without the list being reloaded by the test.
  EXPECT_EQ(FromQ(pMain->EdPrTargetResults->text()), "1");

  // Without a selected trajectory the button refuses.
  m_Dm->Product.ReInit();
  try {
    // Called directly, like OK in OkRefusal, so that the notice arrives here as an exception.
    // Getting past the call without one is a failure.
    BtPrTargetResultsClick(*pMain, *m_Dm);
    ADD_FAILURE() << "no notice";
  } catch (const EZqError& E) {
    EXPECT_EQ(E.HelpContext(), 100);
    EXPECT_STREQ(E.what(), "Selecteer zorgtraject in de bovenstaande lijst!");
  }
  // Still the one dialog from the scripted click: the refusal came before a second could open.
  EXPECT_EQ(Script.m_nShown, 1);
  // Deleting the form also sets the global back to null, so no later call finds a pointer to a
  // form that is gone.
  delete FrmTargetResults;
  EXPECT_EQ(FrmTargetResults, nullptr);
  pMain.reset();  // before the screens it uses
}
