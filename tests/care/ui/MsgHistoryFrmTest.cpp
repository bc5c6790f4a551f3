/*
 * Drives the message history screen inside a main window and checks both what the user sees and
 * what the database holds afterwards. The fixture builds the data adapter, the screens and the
 * window in that order and takes them down in reverse. A test adds its messages first, then calls
 * Open(), which reads the trajectory and shows the screen, and then works the buttons. m_Modal
 * answers the questions and m_Dlg collects the notices, so their counts tell whether the user was
 * asked or told something. Resent messages end up in m_Sender, which can be made to fail.
 */
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "care/ui/MsgHistoryFrm.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "components/ZqVecozoXmlParser.h"
#include "shell/ZqStringGrid.h"
#include "shell/MainFrm.h"
#include "shell/ShellDataAdapter.h"
#include "shell/ShellScreens.h"
#include "support/ShellTestSupport.h"
#include "support/MsgHistoryFixture.h"

namespace {

class MsgHistoryFrmTest : public TMsgHistoryFixture {
 protected:
  void SetUp() override {
    TMsgHistoryFixture::SetUp();
    TestApp();
    m_pData = std::make_unique<TShellDataAdapter>(*m_Dm);
    m_pScreens = std::make_unique<TShellScreens>(*m_Dm);
    m_pMain = std::make_unique<TFrmMain>(*m_pData, m_Dlg, m_pScreens.get(), false);
    // With these three hooks replaced, the window can't end the test run, doesn't wait, and sees
    // Ctrl+Alt as held whatever the keyboard does.
    m_pMain->m_Terminate = [] {};
    m_pMain->m_Sleep = [](int) {};
    m_pMain->m_CtrlAndAltDown = [] { return true; };
    TFrmMain* p = m_pMain.get();
    ZqGuarded([p] { p->FormCreate(); });
    m_pFrm = m_pScreens->MsgHistory();
    ASSERT_NE(m_pFrm, nullptr);
    // Drops the notices from start-up, so that Shown[0] in a test is the first one the test itself
    // caused.
    m_Dlg.Shown.clear();
  }
  // The window holds a plain pointer to the screens and was built on the adapter, so it goes
  // first. The base goes last because the adapter and the screens were built on its m_Dm.
  void TearDown() override {
    m_pMain.reset();
    m_pScreens.reset();
    m_pData.reset();
    TMsgHistoryFixture::TearDown();
  }
  // The product is read before the screen opens, since the header text is made from m_Dm->Product.
  void Open() {
    m_Dm->Product.ReadFromDB(m_nProd);
    m_pScreens->BtPrMsgListClick(*m_pMain);
  }
  int State(int32_t nMsg) {
    // -1 comes back when the message has no row, so a missing record fails the comparison with an
    // expected state.
    return m_Dm->DbGetIntDef(FormatUS("SELECT FVW_STATE FROM MSG_PROD WHERE FMSG = %d", nMsg), -1);
  }

  TScriptedModal m_Modal;
  TScriptedDialogs m_Dlg;
  std::unique_ptr<TShellDataAdapter> m_pData;
  std::unique_ptr<TShellScreens> m_pScreens;
  std::unique_ptr<TFrmMain> m_pMain;
  // Borrowed from m_pScreens, so never deleted here and not usable after TearDown resets the
  // screens.
  TMsgHistoryFrm* m_pFrm = nullptr;
};

TEST_F(MsgHistoryFrmTest, OpensOnTheTrajectoryAndShowsTheSelectedMessage) {
  // Added first, so it lands in row 1 under the newer 315. The double space in the remarks is
  // where the memo later breaks the line.
  const int32_t nAlloc = AddMsg({.nType = 301, .nState = mvsNewReceived, .sRemarks = "Client: a  Beschikking: b"});
  {
    const std::string sFile = m_TempDir.Str() + "/in.xml";
    WriteTextFile(sFile,
                  "<Bericht><Header><BerichtCode>414</BerichtCode><BerichtVersie>3</BerichtVersie>"
                  "<BerichtSubversie>2</BerichtSubversie></Header></Bericht>");
    TZqVecozoReader rd;
    ASSERT_TRUE(rd.LoadFromFile(sFile));
    m_Dm->StoreReceivedXmlInDB(nAlloc, rd);
  }
  const int32_t nNewest = AddMsg({.nType = 315});
  Open();
  EXPECT_EQ(m_pMain->TC->currentWidget(), m_pMain->TabMessages);
  // The menu is disabled and blurred while the history is open; the end of this test checks that
  // leaving undoes both.
  EXPECT_FALSE(m_pMain->Menu->isEnabled());
  EXPECT_TRUE(m_pMain->m_bBlurEffectMenu);
  EXPECT_EQ(m_pFrm->LbMsHeader->text().toStdString(), MsgHistoryHeaderText(m_Dm->Product));
  ASSERT_EQ(m_pFrm->GrdMsMain->RowCount(), 2);
  EXPECT_EQ(m_pFrm->GrdMsMain->Selected(), 0);
  EXPECT_EQ(m_pFrm->GrdMsMain->Cell(ColMsMsgID, 0), std::to_string(nNewest));
  EXPECT_EQ(m_pFrm->GrdMsDetails->RowCount(), 0) << "a sent message without answer";

  // Moving the current row is enough to refill the memo and the details grid.
  m_pFrm->GrdMsMain->setCurrentIndex(m_pFrm->GrdMsMain->model()->index(1, 0));
  EXPECT_EQ(m_pFrm->MemoMsDetails->toPlainText().toStdString(), "Client: a\nBeschikking: b");
  // One row for each element: Bericht, Header and its three children. BerichtCode is third and two
  // levels deep, which gives eight spaces, four a level. Its value 414 gets the message name added
  // behind it.
  ASSERT_EQ(m_pFrm->GrdMsDetails->RowCount(), 5);
  EXPECT_EQ(m_pFrm->GrdMsDetails->Cell(0, 2), "        BerichtCode");
  EXPECT_EQ(m_pFrm->GrdMsDetails->Cell(1, 2), "414  (WMO 301)");

  // Escape leaves as "Terug" does.
  int nKey = 27;
  m_pMain->FormKeyUp(nKey, false);
  EXPECT_EQ(m_pMain->TC->currentWidget(), m_pMain->TabProducten);
  EXPECT_TRUE(m_pMain->Menu->isEnabled());
  EXPECT_FALSE(m_pMain->m_bBlurEffectMenu);
}

TEST_F(MsgHistoryFrmTest, StateButtonsMarkTheMessages) {
  const int32_t nOld = AddMsg({.nType = 319, .nState = mvsNewReceived});
  const int32_t nNew = AddMsg({.nType = 315, .nState = mvsReplyRcv, .nReply = TEST_DATE});
  Open();
  // The newest message is in row 0 and selected on opening, so this click works on nNew.
  m_pFrm->BtMsOpvolgen->click();
  EXPECT_EQ(State(nNew), mvsFollowUp);
  // Works on the whole list: nOld was not selected, yet it becomes read too, and nNew loses its
  // follow-up state.
  m_pFrm->BtMsGezien->click();
  EXPECT_EQ(State(nOld), mvsRead);
  EXPECT_EQ(State(nNew), mvsRead);
  EXPECT_EQ(m_pFrm->GrdMsMain->Cell(ColMsState, 0), "19");
  EXPECT_TRUE(m_Dlg.Shown.empty());
}

TEST_F(MsgHistoryFrmTest, ResendAsksThenSendsAndSaysSo) {
  const int32_t nMsg = AddMsg({.nType = 315, .nReply = TEST_DATE - 1, .sRet = "0001"});
  Open();
  // The answer is queued before the click, because the click doesn't return until the question is
  // closed. EXPECT with an if is used since ASSERT can't return from a lambda that gives an int.
  m_Modal.Then([](QDialog& d) {
    auto* pBox = dynamic_cast<QMessageBox*>(&d);
    EXPECT_NE(pBox, nullptr);
    if (pBox) {
      EXPECT_EQ(pBox->text().toStdString(), "Weet u zeker dat u dit bericht ongewijzigd opnieuw wilt versturen?");
    }
    return static_cast<int>(QMessageBox::Cancel);
  });
  m_pFrm->BtMsSendAgain->click();
  // Cancel must leave no trace: nothing delivered and no row in MSG_RESEND.
  EXPECT_TRUE(m_Sender.m_Pushes.empty());
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM MSG_RESEND"), 0);

  m_Modal.Then([](QDialog&) { return static_cast<int>(QMessageBox::Ok); });
  m_pFrm->BtMsSendAgain->click();
  EXPECT_EQ(m_Sender.m_Pushes.size(), 1u);
  EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT COUNT(*) FROM MSG_RESEND WHERE FMSG = %d", nMsg)), 1);
  const std::string sPart = "Bericht op " + ZqDateToStr(TEST_DATE, dfDMY) + " opnieuw verstuurd!";
  // The line and the memo both show the new text without the screen being opened again.
  EXPECT_EQ(m_pFrm->GrdMsMain->Cell(ColMsDetails, 0), sPart);
  EXPECT_EQ(m_pFrm->MemoMsDetails->toPlainText().toStdString(), sPart);
  ASSERT_EQ(m_Dlg.Shown.size(), 1u);
  EXPECT_EQ(m_Dlg.Shown[0], std::make_pair(dkInformation, std::string("Het bericht is opnieuw verstuurd.")));
  EXPECT_EQ(m_Modal.m_nUnexpected, 0);

  // A failing delivery shows its reason and leaves the line as it was.
  m_Sender.m_bThrow = true;
  m_Modal.Then([](QDialog&) { return static_cast<int>(QMessageBox::Ok); });
  m_pFrm->BtMsSendAgain->click();
  ASSERT_EQ(m_Dlg.Shown.size(), 2u);
  // The question was confirmed, but the delivery failed. The count in MSG_RESEND stays at 1, so a
  // failed attempt is not recorded as a resend.
  EXPECT_EQ(m_Dlg.Shown.back().first, dkError);
  EXPECT_EQ(m_pFrm->GrdMsMain->Cell(ColMsDetails, 0), sPart);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM MSG_RESEND"), 1);
}

TEST_F(MsgHistoryFrmTest, RefusedResendIsAnInformationNoticeWithoutQuestion) {
  // 303 is not among the types that may be resent, and the refusal comes before the question, so
  // no modal dialog is shown.
  AddMsg({.nType = 303});
  Open();
  m_pFrm->BtMsSendAgain->click();
  ASSERT_EQ(m_Dlg.Shown.size(), 1u);
  EXPECT_EQ(m_Dlg.Shown[0].first, dkInformation);
  EXPECT_EQ(m_Dlg.Shown[0].second, "Momenteel kunnen alleen Start-, Stop- en 315-berichten opnieuw verstuurd worden.");
  EXPECT_EQ(m_Modal.m_nShown, 0);
}

TEST_F(MsgHistoryFrmTest, EmptyHistoryAndButtonsThatDoNothing) {
  Open();
  EXPECT_EQ(m_pFrm->GrdMsMain->RowCount(), 0);
  EXPECT_TRUE(m_pFrm->MemoMsDetails->toPlainText().isEmpty());
  EXPECT_EQ(m_pFrm->GrdMsDetails->RowCount(), 0);
  // With no message to work on, both buttons stay silent: no notice, no question. Going back must
  // still work.
  m_pFrm->BtMsGezien->click();
  m_pFrm->BtMsSendAgain->click();
  EXPECT_TRUE(m_Dlg.Shown.empty());
  EXPECT_EQ(m_Modal.m_nShown, 0);
  m_pFrm->BtMsBack->click();
  EXPECT_EQ(m_pMain->TC->currentWidget(), m_pMain->TabProducten);
}

}  // namespace
