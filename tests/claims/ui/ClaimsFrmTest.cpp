/*
 * Drives the claims screen inside the real main window and compares what the user sees (grid
 * cells, button captions, status line, dialogs) with what the database and the sender hold. The
 * tests change the database directly to play another program or an incoming answer, then check
 * whether the screen reads it again or keeps its old rows. Two tests queue events before starting
 * a long action, so that these arrive while the action pumps events itself. Amounts are stored in
 * cents: 60000 shows as "€ 600,00".
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QComboBox>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMouseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>

#include "claims/ui/ClaimsFrm.h"
#include "components/ZqFormat.h"
#include "shell/MainFrm.h"
#include "shell/ShellDataAdapter.h"
#include "shell/ShellScreens.h"
#include "support/ui/ClaimsScreenFixture.h"

namespace {

// A click that waits in the event queue until the next pump of events.
void PostClick(QWidget* pWidget) {
  // The position is local to the widget; the global one is derived from it below, so both point at
  // the same spot.
  const QPointF At = QRectF(pWidget->rect()).center();
  // A button reacts to a press followed by a release inside it, so both are posted, in that order.
  // The event queue takes ownership of posted events, hence no delete. The release carries
  // NoButton because that argument is the state after the event.
  for (const QEvent::Type T : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
    QCoreApplication::postEvent(pWidget, new QMouseEvent(T, At, pWidget->mapToGlobal(At), Qt::LeftButton,
                                                         T == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                         Qt::NoModifier));
}

class ClaimsFrmTest : public TClaimsScreenFixture {
 protected:
  // The extra debtor gives the filter a second archive entry, which the first test counts and
  // selects by index.
  void BeforeWindow() override { AddDebtor(599, "Gemeente Elders"); }
  // An answer granting all of claim nMsg comes in.
  void AnswerGrantingAll(int32_t nMsg) {
    // These updates go past the screen: the grid keeps its old values until the row or the whole
    // grid is read again.
    m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR SET FDATUM_REPLY = FDATUM WHERE FID = %d", nMsg));
    m_Dm->DbExecSQL(FormatUS("UPDATE MSG_PROD_303_LINE SET FRET = '8001', FDC_IS_OK = 1 WHERE FMSG = %d", nMsg));
    // The amount is fixed, so it is the full amount only for a claim of € 600,00.
    m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR_303 SET FDC_STATE = 5, FDC_TOEGEKEND = 60000 WHERE FMSG = %d", nMsg));
  }
  // Reads through the view's model, so tests compare the formatted text and not the stored value.
  std::string Cell(TClaimsFrm& F, int nRow, int nCol) {
    return F.GrdDcMain->model()->index(nRow, nCol).data().toString().toStdString();
  }
};

TEST_F(ClaimsFrmTest, TheTabLoadsTheGridWithItsFilterAndButtons) {
  TClaimsFrm* pFrm = m_pScreens->Claims();
  ASSERT_NE(pFrm, nullptr);
  ASSERT_EQ(pFrm->CbDcFilter->count(), 3);
  EXPECT_EQ(pFrm->CbDcFilter->itemText(0).toStdString(), "Openstaande declaraties van alle actieve debiteuren");
  EXPECT_EQ(pFrm->CbDcFilter->itemText(1).toStdString(), "Declaratie-archief van Gemeente Elders");
  // Until the tab is shown no row is loaded, so the button has its neutral caption and is off.
  EXPECT_EQ(pFrm->BtDcDeclareRow->text().toStdString(), "Verwerken");
  EXPECT_FALSE(pFrm->BtDcDeclareRow->isEnabled());

  // Showing the tab is what loads the grid. It also selects the first row, and that row's state
  // decides the caption and which buttons are on.
  m_pMain->TC->setCurrentWidget(m_pMain->TabDeclare);
  ASSERT_EQ(pFrm->GrdDcMain->model()->rowCount(), 1);
  EXPECT_EQ(Cell(*pFrm, 0, ColDcState_LKPVAL), "Te declareren");
  EXPECT_EQ(pFrm->GrdDcMain->selectionModel()->currentIndex().row(), 0);
  EXPECT_EQ(pFrm->BtDcDeclareRow->text().toStdString(), "Declareren");
  EXPECT_TRUE(pFrm->BtDcDeclareRow->isEnabled());
  EXPECT_TRUE(pFrm->BtDcDetails->isEnabled());
  EXPECT_FALSE(pFrm->BtDcManualReplyOK->isEnabled());

  pFrm->CbDcFilter->setCurrentIndex(2);  // an archive without messages
  EXPECT_EQ(pFrm->GrdDcMain->model()->rowCount(), 0);
  EXPECT_FALSE(pFrm->BtDcDeclareRow->isEnabled());
}

// A declaration and the way back from the details read only their own claim row again,
// whatever another program changed meanwhile in other rows; showing the screen reads all.
TEST_F(ClaimsFrmTest, AnActionAndTheWayBackReadOnlyTheirClaimRowAgain) {
  // A second claim row acts as the witness: its displayed amount tells whether it was read again.
  const int32_t nFeb = AddClaimRow(2024, 2);
  AddHours(m_nProd, nFeb, 1, 2);
  TClaimsFrm& F = *m_pScreens->Claims();
  m_pMain->TC->setCurrentWidget(m_pMain->TabDeclare);
  // Rows are looked up afresh each time because an action can turn a row without a message into
  // one with a message. The flag tells these two forms of the same claim apart; -1 means there is
  // no such row.
  auto RowOf = [&](int32_t nDc, bool bMsg) {
    for (int r = 0; r < F.Grid().RowCount(); ++r)
      if (F.Grid().Row(r).nDcID == nDc && (F.Grid().Row(r).nMsgID != 0) == bMsg) return r;
    return -1;
  };
  // A failing ASSERT leaves only this lambda, not the test around it.
  auto Select = [&](int nRow) {
    ASSERT_GE(nRow, 0);
    F.GrdDcMain->selectionModel()->setCurrentIndex(F.GrdDcMain->model()->index(nRow, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  };
  // Two days of 1 hour at € 60,00 make € 120,00. The hour added next brings the stored total to €
  // 180,00, which must stay unseen until the full reload.
  ASSERT_EQ(Cell(F, RowOf(nFeb, false), ColDcNew_VAL), "€ 120,00");
  // Another program stores an hour more in February.
  AddHours(m_nProd, nFeb, 1, 1, EncodeDate(2024, 2, 10));

  Select(RowOf(m_nDc, false));
  F.BtDcDeclareRow->click();
  ASSERT_EQ(m_Sender.m_Pushes.size(), 1u);
  // The claim now stands in the grid only in its form with a message; the open form is gone.
  ASSERT_GE(RowOf(m_nDc, true), 0);
  EXPECT_EQ(RowOf(m_nDc, false), -1);
  // Still the old amount: a reload of all rows would show € 180,00 here.
  EXPECT_EQ(Cell(F, RowOf(nFeb, false), ColDcNew_VAL), "€ 120,00");

  // The claim is answered while its details show: back, its row shows the answer.
  Select(RowOf(m_nDc, true));
  F.BtDcDetails->click();
  ASSERT_EQ(m_pMain->TC->currentWidget(), m_pMain->TabDeclareDetails);
  // The message number comes from the grid, which stays loaded while the details tab is in front.
  AnswerGrantingAll(F.Grid().Row(RowOf(m_nDc, true)).nMsgID);
  F.BtDdBackClick();
  ASSERT_EQ(m_pMain->TC->currentWidget(), m_pMain->TabDeclare);
  EXPECT_EQ(Cell(F, RowOf(m_nDc, true), ColDcToegekend_VAL), "€ 600,00");
  EXPECT_EQ(Cell(F, RowOf(nFeb, false), ColDcNew_VAL), "€ 120,00");

  // Shown again, the screen reads every row.
  m_pMain->TC->setCurrentWidget(m_pMain->TabUren);
  // Setting the tab that is already current changes nothing, so the test first goes to another tab
  // to make the screen show again.
  m_pMain->TC->setCurrentWidget(m_pMain->TabDeclare);
  // 3 hours at € 60,00: now the added hour is seen.
  EXPECT_EQ(Cell(F, RowOf(nFeb, false), ColDcNew_VAL), "€ 180,00");
}

TEST_F(ClaimsFrmTest, DeclaringReloadsOnTheNewMessageAndArchivingChangesTheRowInPlace) {
  TClaimsFrm& F = ScriptedFrm();
  F.BtDcDeclareRow->click();
  ASSERT_EQ(m_Sender.m_Pushes.size(), 1u);
  // The message takes the place of the open claim, so the count stays at one.
  ASSERT_EQ(F.GrdDcMain->model()->rowCount(), 1);
  EXPECT_EQ(Cell(F, 0, ColDcState_LKPVAL), "Gedeclareerd");
  EXPECT_EQ(Cell(F, 0, ColDcInvNbr_TXT), "DC202400001");
  // While the answer is awaited the main action is off and only a manual reply can be given.
  EXPECT_FALSE(F.BtDcDeclareRow->isEnabled());
  EXPECT_TRUE(F.BtDcManualReplyOK->isEnabled());

  const int32_t nMsg = F.Grid().Row(0).nMsgID;
  AnswerGrantingAll(nMsg);
  // The answer was written straight to the database, so the grid must be loaded again before its
  // button offers archiving.
  F.LoadDcGrid();
  EXPECT_EQ(F.BtDcDeclareRow->text().toStdString(), "Archiveren");
  EXPECT_EQ(Cell(F, 0, ColDcToegekend_VAL), "€ 600,00");
  F.BtDcDeclareRow->click();
  // No load is called after this click: the row and the button caption change by the action
  // itself.
  EXPECT_EQ(Cell(F, 0, ColDcState_LKPVAL), "Afgerond");
  EXPECT_EQ(F.BtDcDeclareRow->text().toStdString(), "Activeren");
  // Archiving stores the granted amount as the amount paid.
  EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT FDC_BETAALD FROM MSG_HDR_303 WHERE FMSG = %d", nMsg)), 60000);
}

// While the grid loads the status line shows how far it is and the screen takes no input; a
// click given meanwhile was aimed at the screen being replaced and does not act on the new one.
TEST_F(ClaimsFrmTest, WhileTheGridLoadsItShowsProgressAndAClickMeanwhileIsDropped) {
  TClaimsFrm& F = ScriptedFrm();
  ASSERT_TRUE(F.BtDcDeclareRow->isEnabled());
  m_pMain->LbStatus->setText(QStringLiteral("Vorige melding"));
  std::string sStatusMeanwhile;
  // Starts as true so that the check below fails if the queued function never runs.
  bool bEnabledMeanwhile = true;
  // Queued before the click, so it runs first, at the first pump of events within the load. It
  // writes to locals by reference and therefore has to run before the test returns.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [&] {
        sStatusMeanwhile = m_pMain->LbStatus->text().toStdString();
        bEnabledMeanwhile = F.isEnabled();
      },
      Qt::QueuedConnection);
  PostClick(F.BtDcDeclareRow);
  F.LoadDcGrid();
  // Delivers whatever is still queued: a click that was merely delayed would act here and show up
  // as a push or a stored claim.
  QCoreApplication::processEvents();
  EXPECT_EQ(sStatusMeanwhile, "Declaraties laden... (0 van 1)");  // the first step: the rows are listed
  EXPECT_FALSE(bEnabledMeanwhile);
  EXPECT_TRUE(m_Sender.m_Pushes.empty());
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM MSG_HDR_303"), 0);
  EXPECT_TRUE(F.isEnabled());
  // The message that stood there before the load is put back.
  EXPECT_EQ(m_pMain->LbStatus->text().toStdString(), "Vorige melding");
}

// The action shows its steps from before the claim is stored, and the screen takes no input
// until it is done: a click on Details given meanwhile is dropped, on a declaration and on an
// archiving alike.
TEST_F(ClaimsFrmTest, TheActionShowsStepsWhileItRunsAndAClickMeanwhileIsDropped) {
  TClaimsFrm& F = *m_pScreens->Claims();
  m_pMain->TC->setCurrentWidget(m_pMain->TabDeclare);
  ASSERT_EQ(F.BtDcDeclareRow->text().toStdString(), "Declareren");
  // The initial values are ones the checks reject, so a snapshot that was never taken cannot pass.
  struct TSeen {
    std::string sStatus;
    int nClaims = -1;
    bool bEnabled = true;
  };
  // Both events are queued first because click() runs the whole action before it returns; they can
  // only arrive while the action pumps events.
  auto PressWithAClickMeanwhile = [&] {
    TSeen Seen;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
          Seen = {m_pMain->LbStatus->text().toStdString(), m_Dm->DbGetInt("SELECT COUNT(*) FROM MSG_HDR_303"),
                  F.isEnabled()};
        },
        Qt::QueuedConnection);
    PostClick(F.BtDcDetails);
    F.BtDcDeclareRow->click();
    QCoreApplication::processEvents();
    return Seen;
  };
  const TSeen Declaring = PressWithAClickMeanwhile();
  EXPECT_EQ(Declaring.sStatus, "Declaratie verwerken...");
  // No claim exists yet at the first step, so the step is shown before anything is stored.
  EXPECT_EQ(Declaring.nClaims, 0);
  EXPECT_FALSE(Declaring.bEnabled);
  EXPECT_EQ(m_Sender.m_Pushes.size(), 1u);
  // Had the click on Details acted, the details tab would be in front.
  EXPECT_EQ(m_pMain->TC->currentWidget(), m_pMain->TabDeclare);
  EXPECT_EQ(m_pMain->LbStatus->text().toStdString(), "Declaratie succesvol aangemaakt");
  EXPECT_TRUE(F.isEnabled());

  const int32_t nMsg = F.Grid().Row(0).nMsgID;
  AnswerGrantingAll(nMsg);
  F.LoadDcGrid();
  ASSERT_EQ(F.BtDcDeclareRow->text().toStdString(), "Archiveren");
  // The same button now archives, so the second run covers the other action.
  const TSeen Archiving = PressWithAClickMeanwhile();
  EXPECT_FALSE(Archiving.bEnabled);
  EXPECT_EQ(Cell(F, 0, ColDcState_LKPVAL), "Afgerond");
  EXPECT_EQ(m_pMain->TC->currentWidget(), m_pMain->TabDeclare);
  EXPECT_EQ(m_pMain->LbStatus->text().toStdString(), "Factuur gemarkeerd als betaald");
  EXPECT_TRUE(F.isEnabled());
}

// A row that no longer stands as listed stores nothing; its step does not stay in the status line.
TEST_F(ClaimsFrmTest, AnActionThatStoresNothingLeavesNoStepInTheStatusLine) {
  TClaimsFrm& F = *m_pScreens->Claims();
  m_pMain->TC->setCurrentWidget(m_pMain->TabDeclare);
  ASSERT_EQ(F.BtDcDeclareRow->text().toStdString(), "Declareren");
  // The hours vanish after the grid was loaded, so the row still offers declaring while the
  // database has nothing left to declare.
  m_Dm->DbExecSQL("DELETE FROM UREN");
  // Only the dialog caused by the click may be added to this count.
  const size_t nShown = m_Dlg.Shown.size();
  F.BtDcDeclareRow->click();
  ASSERT_EQ(m_Dlg.Shown.size(), nShown + 1);
  EXPECT_EQ(m_Dlg.Shown.back().second, DeclareTexts::kNothingToDeclare);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM MSG_HDR_303"), 0);
  EXPECT_EQ(m_pMain->LbStatus->text().toStdString(), "");
  EXPECT_EQ(m_pMain->Progress(), 0);
}

TEST_F(ClaimsFrmTest, QuestionsAndTheTariffWarningAreDutchDialogsWithATitle) {
  TScriptedModal Modal;
  struct TSeen {
    std::string sTitle, sText, sDefault;
    std::vector<std::string> Buttons;
  };
  std::vector<TSeen> Seen;
  // The inner function outlives this call, so it copies the button number; the list of what was
  // seen is shared by reference.
  auto Answer = [&Seen](int nButton) {
    return [&Seen, nButton](QDialog& Dlg) {
      auto* pBox = qobject_cast<QMessageBox*>(&Dlg);
      // Another kind of dialog is rejected and not recorded, so the count of three below would
      // fail.
      if (pBox == nullptr) return static_cast<int>(QDialog::Rejected);
      TSeen S{pBox->windowTitle().toStdString(), pBox->text().toStdString(),
              pBox->defaultButton() ? pBox->defaultButton()->text().toStdString() : "", {}};
      for (const QAbstractButton* pButton : pBox->buttons()) S.Buttons.push_back(pButton->text().toStdString());
      // The order of buttons depends on the platform, so the captions are sorted before comparing.
      std::sort(S.Buttons.begin(), S.Buttons.end());
      Seen.push_back(S);
      return nButton;
    };
  };
  IZqQuestions& Host = *m_pMain;
  Modal.Then(Answer(QMessageBox::Ok));
  // The last argument picks the default button: false gives "Annuleren", true gives "OK".
  EXPECT_TRUE(Host.AskOkCancel(dkConfirmation, "Factuurdatum klopt?", false));
  Modal.Then(Answer(QMessageBox::Cancel));
  EXPECT_FALSE(Host.AskOkCancel(dkWarning, "Zelfde debet en credit?", true));

  // A tariff without a price: the warning of the load has only Cancel.
  m_Dm->DbExecSQL(FormatUS("UPDATE CONTRACTEN SET FPRIJS = 0 WHERE FID = %d", m_nContract));
  Modal.Then(Answer(QMessageBox::Cancel));
  ASSERT_NE(m_pScreens->Claims(), nullptr);
  m_pScreens->Claims()->LoadDcGrid();
  // The warning must appear as a real message box and not among the messages kept by the dialog
  // fake.
  for (const auto& [Kind, sMsg] : m_Dlg.Shown) EXPECT_NE(Kind, dkWarning) << sMsg;
  EXPECT_EQ(Modal.m_nUnexpected, 0);
  ASSERT_EQ(Seen.size(), 3u);
  const std::vector<std::string> OkCancel{"Annuleren", "OK"};
  EXPECT_EQ(Seen[0].sTitle, "Bevestiging");
  EXPECT_EQ(Seen[0].sText, "Factuurdatum klopt?");
  EXPECT_EQ(Seen[0].Buttons, OkCancel);
  EXPECT_EQ(Seen[0].sDefault, "Annuleren");
  EXPECT_EQ(Seen[1].sTitle, "Waarschuwing");
  EXPECT_EQ(Seen[1].Buttons, OkCancel);
  EXPECT_EQ(Seen[1].sDefault, "OK");
  EXPECT_EQ(Seen[2].sTitle, "Waarschuwing");
  EXPECT_EQ(Seen[2].Buttons, std::vector<std::string>{"Annuleren"});
  // Searching backwards from position 0 tests that the text starts with this sentence; more may
  // follow it.
  EXPECT_EQ(Seen[2].sText.rfind("Gekoppeld tarief heeft geen tarief-waarde!", 0), 0u) << Seen[2].sText;
}

}  // namespace
