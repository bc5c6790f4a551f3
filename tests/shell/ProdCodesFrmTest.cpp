/*
 * Exercises the product-code dialog and the product-code grid against a test database, with
 * scripted callbacks in place of message boxes. The fixture seeds PRODCODES with two rows and
 * records what was asked and warned. One test drives the edit dialog through a refused and then an
 * accepted code. The other takes the grid through loading, validation, actions, saving and
 * filtering, each step building on the state left by the one before.
 */
#include "shell/ProdCodesFrm.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "support/DbFixture.h"
#include "support/QtAppFixture.h"

class ProdCodesFrmTest : public TDbFixture {
 protected:
  void SetUp() override {
    TDbFixture::SetUp();
    EnsureQtApp();
    // Emptied first, so that the row counts below depend only on the two rows inserted here.
    m_Dm->DbExecSQL("DELETE FROM PRODCODES");
    m_Dm->DbExecSQL("INSERT INTO PRODCODES (FCODE, FCAT, FNAME) VALUES ('02A01', 2, '02A01 Begeleiding')");
    m_Dm->DbExecSQL("INSERT INTO PRODCODES (FCODE, FCAT, FNAME) VALUES ('45A01', 45, '45A01 Jeugdhulp')");
    Qs.ConfirmOkCancel = [this](const std::string& s) {
      Asked.push_back(s);
      return bAnswer;
    };
    Qs.Warn = [this](const std::string& s) { Warned.push_back(s); };
  }
  TProdCodeQuestions Qs;
  bool bAnswer = true;
  std::vector<std::string> Asked, Warned, Errors;
};

TEST_F(ProdCodesFrmTest, DialogWarnsAndStaysOpenThenStoresANewCode) {
  int32_t nFin = 0, nCat = 2;
  std::string sCode = "02A01", sName = "02A01 Begeleiding";
  int nExecs = 0;
  // The callback runs in place of the modal loop and presses OK twice on the same dialog. nExecs
  // staying 1 shows that a refused code is handled while the dialog is open, not by opening it
  // again.
  const TEditResult Res = EditProdCode(*m_Dm, nFin, nCat, sCode, sName, Qs, [&](QDialog& D) {
    ++nExecs;
    auto& F = static_cast<TFrmNewProdCode&>(D);
    EXPECT_EQ(0, F.CbFin->currentIndex());
    EXPECT_EQ("02", F.CbCat->currentData().toString());
    F.EdCode->setText("02A0");
    F.BtOK->click();
    EXPECT_EQ(1u, Warned.size());
    // Rejected is also the initial result of a QDialog, so the refused OK has not accepted it.
    EXPECT_EQ(QDialog::Rejected, F.result());
    F.EdCode->setText("02A02");
    F.EdName->setText("02A02 Groep");
    F.BtOK->click();
    return F.result();
  });
  EXPECT_EQ(1, nExecs);
  EXPECT_EQ(erNew, Res);
  EXPECT_EQ("02A02", sCode);
  EXPECT_EQ("02A02 Groep", sName);
  EXPECT_EQ(1, m_Dm->DbGetInt("SELECT COUNT(*) FROM PRODCODES WHERE FCODE = '02A02'"));
  // The code passed in keeps its row: 02A02 was added beside 02A01, not written over it.
  EXPECT_EQ(1, m_Dm->DbGetInt("SELECT COUNT(*) FROM PRODCODES WHERE FCODE = '02A01'"));
}

TEST_F(ProdCodesFrmTest, GridActionsAreRefusedOrPendingUntilSaved) {
  TProdCodesFrm::THooks H;
  bool bRefuse = false;
  H.ShowWarningWhenNotAllowed = [&](const std::string&) { return bRefuse; };
  H.QueryFilter = [](TProdCodesFilter& F) {
    F.sIncl = "Jeugd";
    return true;
  };
  H.OnError = [&](const std::exception& e) { Errors.push_back(e.what()); };
  H.Questions = Qs;
  TProdCodesFrm Frm(*m_Dm, H);
  Frm.LoadCodesGridFromDB();
  ASSERT_EQ(2, Frm.GrdStCodes->rowCount());
  EXPECT_TRUE(Frm.GrdStCodes->isColumnHidden(ColStCodesOrgCode));
  EXPECT_EQ("WMO", Frm.GrdStCodes->item(0, ColStCodesFin_TXT)->text());
  EXPECT_EQ(Qt::Checked, Frm.GrdStCodes->item(0, ColStCodesAan_TXT)->checkState());
  EXPECT_TRUE(Frm.LbStProdCodesCategorie->text().startsWith("Categorie: "));

  Frm.BtStProdCodeAction->click();  // no action chosen
  ASSERT_EQ(1u, Errors.size());
  EXPECT_EQ("Selecteer eerst de actie die uitgevoerd moet worden", Errors[0]);

  // Unticking every box and validating is refused.
  for (int r = 0; r < 2; ++r) Frm.GrdStCodes->item(r, ColStCodesAan_TXT)->setCheckState(Qt::Unchecked);
  std::string sError;
  bool bChanged = false;
  EXPECT_FALSE(Frm.ValidateProdCodes(sError, bChanged));
  EXPECT_EQ("Er moet minimaal één productcode actief zijn.", sError);

  Frm.CbStProdCodesAction->setCurrentIndex(3);
  // A hook that returns true stops the action: the box stays unticked now and is ticked once the
  // hook returns false.
  bRefuse = true;
  Frm.BtStProdCodeAction->click();
  EXPECT_EQ(Qt::Unchecked, Frm.GrdStCodes->item(0, ColStCodesAan_TXT)->checkState());
  bRefuse = false;
  Frm.BtStProdCodeAction->click();
  EXPECT_EQ(Qt::Checked, Frm.GrdStCodes->item(0, ColStCodesAan_TXT)->checkState());

  Frm.GrdStCodes->setCurrentCell(1, ColStCodesCode_TXT);
  Frm.CbStProdCodesAction->setCurrentIndex(2);
  Frm.BtStProdCodeAction->click();
  EXPECT_EQ(1u, Asked.size());
  EXPECT_EQ(1, Frm.GrdStCodes->rowCount());
  // The row has left the grid, but both records stay in the table until SaveProdCodes runs.
  EXPECT_EQ(2, m_Dm->DbGetInt("SELECT COUNT(*) FROM PRODCODES"));
  ISettingsProdCodes& Settings = Frm;  // as the settings screen sees it
  // The interface's one-argument overload returns the error text itself, empty when the codes are
  // valid.
  EXPECT_EQ("", Settings.ValidateProdCodes(bChanged));
  EXPECT_TRUE(bChanged);
  Settings.SaveProdCodes();
  EXPECT_EQ(1, m_Dm->DbGetInt("SELECT COUNT(*) FROM PRODCODES"));

  Frm.BtStFilter->click();
  EXPECT_EQ("Jeugd", Frm.Filter().sIncl);
  // Only 02A01 Begeleiding is left, which the filter on Jeugd excludes. Had the delete taken row 0
  // instead of the current row 1, 45A01 Jeugdhulp would still show.
  EXPECT_EQ(0, Frm.GrdStCodes->rowCount());
}
