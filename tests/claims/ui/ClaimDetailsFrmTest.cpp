#include <gtest/gtest.h>

#include <filesystem>

#include <QCheckBox>
#include <QColor>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

#include "care/Trajectories.h"
#include "care/ui/MsgHistoryFrm.h"
#include "claims/ClaimsDeclare.h"
#include "claims/InvoicePrint.h"
#include "claims/ui/ClaimDetailsFrm.h"
#include "claims/ui/ClaimsFrm.h"
#include "components/ZqFormat.h"
#include "database/DbSchema.h"
#include "platform/workbook/ZqXlsWriter.h"
#include "templates/XOTemplates.h"
#include "shell/MainFrm.h"
#include "shell/ShellDataAdapter.h"
#include "shell/ShellScreens.h"
#include "support/RecordingSheetRenderer.h"
#include "support/ui/ClaimsScreenFixture.h"

namespace {

class ClaimDetailsFrmTest : public TClaimsScreenFixture {
 protected:
  void SetUp() override {
    TClaimsScreenFixture::SetUp();
    m_Dlg.Shown.clear();  // the welcome notice
  }
  // An earlier invoice of the period, rejected: the next claim must credit its line.
  int32_t RejectedInvoice(double rVol = 4, int32_t nTotal = 24000) {
    const int32_t nInv = AddClaimMsg(m_nDc, true);
    AddClaimLine(nInv, {.rVol = rVol, .nDcVol = static_cast<int32_t>(rVol), .nTotal = nTotal, .sRet = "8002",
                        .bIsOK = false});
    m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR_303 SET FDC_STATE = 3, FDC_TOEGEKEND = 0 WHERE FMSG = %d", nInv));
    m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR SET FRET = '8002', FDATUM_REPLY = FDATUM + 2 WHERE FID = %d", nInv));
    m_Dm->DbExecSQL(FormatUS("UPDATE DC SET FLAST_MSG = %d WHERE FID = %d", nInv, m_nDc));
    return nInv;
  }
  void Select(TClaimsFrm& F, int32_t nMsg) {
    for (int r = 0; r < F.Grid().RowCount(); ++r)
      if (F.Grid().Row(r).nMsgID == nMsg)
        F.GrdDcMain->selectionModel()->setCurrentIndex(F.GrdDcMain->model()->index(r, 0),
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_NE(F.Grid().SelectedRow(), nullptr);
    ASSERT_EQ(F.Grid().SelectedRow()->nMsgID, nMsg);
  }
  std::string DdCell(TClaimDetailsFrm& D, int nRow, int nCol) {
    return D.GrdDdMain->model()->index(nRow, nCol).data().toString().toStdString();
  }
  void Escape() {
    int nKey = 27;
    m_pMain->FormKeyUp(nKey, false);
  }
};

TEST_F(ClaimDetailsFrmTest, OpensFromTheClaimsGridForAnUnclaimedAndAClaimedRowAndEscapeGoesBack) {
  const int32_t nInv = RejectedInvoice();
  TClaimsFrm* pFrm = m_pScreens->Claims();
  ASSERT_NE(pFrm, nullptr);
  m_pMain->TC->setCurrentWidget(m_pMain->TabDeclare);
  ASSERT_EQ(pFrm->Grid().RowCount(), 2);

  // The row still to claim: the new hours plus the rejected invoice line to be credited.
  Select(*pFrm, 0);
  pFrm->BtDcDetails->click();
  ASSERT_EQ(m_pMain->TC->currentWidget(), m_pMain->TabDeclareDetails);
  EXPECT_TRUE(m_pMain->m_bBlurEffectMenu);
  EXPECT_FALSE(m_pMain->Menu->isEnabled());
  TClaimDetailsFrm& D = pFrm->Details();
  EXPECT_EQ(D.LbDdFooter1->text().toStdString(), "Nog niet ingediend...");
  ASSERT_EQ(D.GrdDdMain->model()->rowCount(), 2);
  EXPECT_EQ(D.GrdDdMain->model()->columnCount(), DD_VISIBLE_COLS);
  EXPECT_EQ(D.GrdDdMain->model()->headerData(ColDdDeclared_VAL, Qt::Horizontal).toString().toStdString(),
            "Ingediend");
  EXPECT_EQ(D.GrdDdMain->model()->headerData(ColDdClient_LKPTXT, Qt::Horizontal).toString().toStdString(), "Cliënt");
  EXPECT_EQ(DdCell(D, 0, ColDdDeclared_VAL), FormatEuro_ct(-24000, false));
  EXPECT_EQ(DdCell(D, 1, ColDdNewEuro_VAL), FormatEuro_ct(60000, false));
  EXPECT_EQ(D.GrdDdMain->selectionModel()->currentIndex().row(), 0);
  EXPECT_TRUE(D.ChkDdAlwaysAllowChg->isChecked());
  EXPECT_FALSE(D.ChkDdAlwaysAllowChg->isEnabled());
  EXPECT_TRUE(D.BtDdDelete->isHidden());
  // Nothing to print before it is claimed: the press says why.
  {
    TRecordingSheetRenderer Renderer;
    D.BtDdPrintInvoice->click();
    EXPECT_TRUE(Renderer.Books.empty());
  }
  ASSERT_EQ(m_Dlg.Shown.size(), 1u);
  EXPECT_EQ(m_Dlg.Shown[0].first, dkWarning);
  EXPECT_EQ(m_Dlg.Shown[0].second,
            "Deze regel is nog niet gedeclareerd of gefactureerd, zodat er (nog) geen factuur geprint kan worden.");
  EXPECT_TRUE(m_Host.Opened.empty());
  m_Dlg.Shown.clear();

  Escape();
  EXPECT_EQ(m_pMain->TC->currentWidget(), m_pMain->TabDeclare);
  EXPECT_FALSE(m_pMain->m_bBlurEffectMenu);
  EXPECT_TRUE(m_pMain->Menu->isEnabled());
  EXPECT_EQ(pFrm->Grid().RowCount(), 2);

  // The rejected invoice by a double click: its own line with the answer.
  Select(*pFrm, nInv);
  const QModelIndex Cell = pFrm->GrdDcMain->model()->index(pFrm->Grid().Selected(), ColDcState_LKPVAL);
  emit pFrm->GrdDcMain->doubleClicked(Cell);
  ASSERT_EQ(m_pMain->TC->currentWidget(), m_pMain->TabDeclareDetails);
  EXPECT_NE(D.LbDdFooter1->text().toStdString().find("Retour: "), std::string::npos);
  EXPECT_EQ(D.LbDdHeader1->text().toStdString(),
            "WMO Declaratie " + pFrm->Grid().SelectedRow()->Cell(ColDcPeriod_LKPVAL) + ", Gemeente Testdorp ");
  ASSERT_EQ(D.GrdDdMain->model()->rowCount(), 1);
  // Still to be credited, so shown negated as on the row still to claim.
  EXPECT_EQ(DdCell(D, 0, ColDdDeclared_VAL), FormatEuro_ct(-24000, false));
  EXPECT_NE(D.MemoDdDetails->toPlainText().toStdString().find("Retourcode: "), std::string::npos);
  D.BtDdBack->click();
  EXPECT_EQ(m_pMain->TC->currentWidget(), m_pMain->TabDeclare);
  EXPECT_EQ(m_Dlg.Shown.size(), 0u);
}

TEST_F(ClaimDetailsFrmTest, ACreditShowsItsVolumeWithItsDecimals) {
  RejectedInvoice(18 + 1 / 3.0, 110000);  // 18:20 hours
  TClaimsFrm* pFrm = m_pScreens->Claims();
  m_pMain->TC->setCurrentWidget(m_pMain->TabDeclare);
  Select(*pFrm, 0);
  pFrm->BtDcDetails->click();
  TClaimDetailsFrm& D = pFrm->Details();
  ASSERT_EQ(D.GrdDdMain->model()->rowCount(), 2);
  EXPECT_EQ(DdCell(D, 0, ColDdUrenVol_VAL), "-18,33");  // the credit, as the debit it takes back
  EXPECT_EQ(DdCell(D, 1, ColDdUrenVol_VAL), "10");
  D.BtDdBack->click();
}

void SendKey(QWidget* p, QEvent::Type Type, int nKey) {
  QKeyEvent Ev(Type, nKey, Qt::NoModifier);
  QApplication::sendEvent(p, &Ev);
}

TEST_F(ClaimDetailsFrmTest, EscapeThatClosedAMessageBoxLeavesTheDetailsOpen) {
  TClaimsFrm* pFrm = m_pScreens->Claims();
  m_pMain->TC->setCurrentWidget(m_pMain->TabDeclare);
  Select(*pFrm, 0);
  pFrm->BtDcDetails->click();
  ASSERT_EQ(m_pMain->TC->currentWidget(), m_pMain->TabDeclareDetails);
  QWidget* pGrid = pFrm->Details().GrdDdMain;

  // The box closes on the press; the release then reaches the window behind it.
  QMessageBox Box(QMessageBox::Warning, QStringLiteral("Waarschuwing"), QStringLiteral("kon niet geopend worden"),
                  QMessageBox::Ok, m_pMain.get());
  Box.show();
  SendKey(&Box, QEvent::KeyPress, Qt::Key_Escape);
  EXPECT_FALSE(Box.isVisible());
  SendKey(pGrid, QEvent::KeyRelease, Qt::Key_Escape);
  EXPECT_EQ(m_pMain->TC->currentWidget(), m_pMain->TabDeclareDetails);

  // Escape of the window's own goes back.
  SendKey(pGrid, QEvent::KeyPress, Qt::Key_Escape);
  SendKey(pGrid, QEvent::KeyRelease, Qt::Key_Escape);
  EXPECT_EQ(m_pMain->TC->currentWidget(), m_pMain->TabDeclare);
}

TEST_F(ClaimDetailsFrmTest, DetailsOfAnUnansweredClaimPrintWithdrawAndRefuseTheGreyCheckBox) {
  TClaimsFrm& F = ScriptedFrm();
  Select(F, 0);
  F.BtDcDeclareRow->click();
  const int32_t nMsg = m_Dm->DbGetInt("SELECT MAX(FMSG) FROM MSG_HDR_303");
  Select(F, nMsg);
  F.BtDcDetails->click();
  ASSERT_EQ(m_pMain->TC->currentWidget(), m_pMain->TabDeclareDetails);
  TClaimDetailsFrm& D = F.Details();
  EXPECT_NE(D.LbDdFooter1->text().toStdString().find("Nog geen antwoord ontvangen..."), std::string::npos);
  EXPECT_FALSE(D.BtDdDelete->isHidden());

  // Checking the grey box is refused with the reason; it stays unchecked and nothing is stored.
  ASSERT_FALSE(D.ChkDdAlwaysAllowChg->isChecked());
  ASSERT_EQ(D.ChkTextColor(), kDdTextDimGrey);
  D.ChkDdAlwaysAllowChg->click();
  EXPECT_FALSE(D.ChkDdAlwaysAllowChg->isChecked());
  ASSERT_EQ(m_Host.Shown.size(), 1u);
  EXPECT_EQ(m_Host.Shown[0].second, DetailTexts::kChangeNotAllowed);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT MAX(FALWAYS_ALLOW_CHG) FROM MSG_PROD_303_LINE"), 0);

  // Nothing is granted yet: the invoice of the claim is refused, no file is written.
  {
    TRecordingSheetRenderer Renderer;
    D.BtDdPrintInvoice->click();
    EXPECT_TRUE(Renderer.Books.empty());
  }
  const std::string sNr = F.Grid().SelectedRow()->Cell(ColDcInvNbr_TXT);
  ASSERT_EQ(m_Dlg.Shown.size(), 1u);
  EXPECT_EQ(m_Dlg.Shown[0].first, dkWarning);
  EXPECT_EQ(m_Dlg.Shown[0].second,
            "Declaratie " + sNr + " heeft nog geen toegekende regels, zodat er (nog) geen factuur geprint kan worden.");
  EXPECT_TRUE(m_Host.Opened.empty());
  EXPECT_TRUE(m_Host.Feedback.empty() || m_Host.Feedback.back() != "Factuur is aangemaakt");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(m_Dm->ReportsDir()) / InvoicePdfFileName(sNr)));
  m_Dlg.Shown.clear();

  // Withdrawing: no password is set, so the login passes without a dialog.
  TScriptedModal Modal;
  m_Host.Answers = {true};
  D.BtDdDelete->click();
  EXPECT_EQ(Modal.m_nShown, 0);
  EXPECT_EQ(m_Host.Shown.back().second, DetailTexts::kDeleted);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM MSG_HDR_303"), 0);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM UREN"), 4);
  EXPECT_EQ(m_pMain->TC->currentWidget(), m_pMain->TabDeclare);
  EXPECT_FALSE(m_pMain->m_bBlurEffectMenu);
}

TEST_F(ClaimDetailsFrmTest, AClaimLeftInTheOutboxSaysSoInItsDetailsTheGridAndTheTrajectoryList) {
  m_pMain->resize(1366, 768);
  m_Setting.bOn = false;  // VECOZO off: the claim stays in the Outbox
  TClaimsFrm& F = ScriptedFrm();
  Select(F, 0);
  F.BtDcDeclareRow->click();
  const int32_t nMsg = m_Dm->DbGetInt("SELECT MAX(FMSG) FROM MSG_HDR_303");
  const std::string sDate = ZqDateToStr(m_Dm->DbGetInt(FormatUS("SELECT FDATUM FROM MSG_HDR WHERE FID = %d", nMsg)), dfDMY);
  Select(F, nMsg);
  const TDcGridRow& R = *F.Grid().SelectedRow();
  ASSERT_TRUE(R.bUndelivered);
  EXPECT_EQ(R.Cell(ColDcState_LKPVAL), DeclareTexts::kUndeliveredState);
  // Drawn in the warning colour, not the green of a claim on its way.
  const QModelIndex State = F.GrdDcMain->model()->index(F.Grid().Selected(), ColDcState_LKPVAL);
  EXPECT_EQ(State.data(Qt::BackgroundRole).value<QColor>().rgba(), DC_WARNING_STRONG);

  F.BtDcDetails->click();
  TClaimDetailsFrm& D = F.Details();
  EXPECT_EQ(D.LbDdFooter1->text().toStdString(), Format(DetailTexts::kNotSent, sDate));
  EXPECT_EQ(D.LbDdFooter1->text().toStdString(), "Aangemaakt " + sDate + ", nog NIET verzonden (bestand in de Outbox)");
  ASSERT_EQ(D.GrdDdMain->model()->rowCount(), 1);
  EXPECT_EQ(DdCell(D, 0, ColDdStatus_LKPVAL), std::to_string(IMG_IDX_NOT_SENT));

  // The trajectory list's message column: the Outbox, not the paper plane of a sent message.
  auto ListIcon = [&] {
    m_pScreens->LoadProductenGridFromDB(*m_pMain);
    for (int r = 0; r < m_pMain->GrdPrMain->RowCount(); ++r)
      if (m_pMain->GrdPrMain->Cell(ColPrID, r) == std::to_string(m_nProd)) return m_pMain->GrdPrMain->Cell(ColPrMsg_VAL, r);
    return std::string("no row");
  };
  EXPECT_EQ(ListIcon(), std::to_string(IMG_IDX_NOT_SENT));
  EXPECT_EQ(MsgViewStateImgHint(IMG_IDX_NOT_SENT).toStdString(), "Aangemaakt, nog NIET verzonden (bestand in de Outbox)");

  // Sent after all: the details and the list say so.
  D.BtDdBack->click();
  m_Setting.bOn = true;
  Select(F, nMsg);
  F.BtDcDeclareRow->click();  // [Versturen]
  Select(F, nMsg);
  EXPECT_FALSE(F.Grid().SelectedRow()->bUndelivered);
  F.BtDcDetails->click();
  EXPECT_EQ(D.LbDdFooter1->text().toStdString(), "Ingediend: " + sDate + "        Nog geen antwoord ontvangen...");
  EXPECT_EQ(DdCell(D, 0, ColDdStatus_LKPVAL), "21");
  EXPECT_EQ(ListIcon(), "21");
}

// A claim whose sending stopped before VECOZO's answer was stored: "Mogelijk al verzonden" in the
// claims grid, its details and the trajectory list, with a picture of its own. The list reads
// that state once per load: a selection keeps it, a return to the list reads it again.
TEST_F(ClaimDetailsFrmTest, AClaimPerhapsSentSaysSoInTheGridItsDetailsAndTheTrajectoryList) {
  m_pMain->resize(1366, 768);
  m_Setting.bOn = false;  // the file stays in the Outbox
  TClaimsFrm& F = ScriptedFrm();
  Select(F, 0);
  F.BtDcDeclareRow->click();
  const int32_t nMsg = m_Dm->DbGetInt("SELECT MAX(FMSG) FROM MSG_HDR_303");
  const std::string sDate = ZqDateToStr(m_Dm->DbGetInt(FormatUS("SELECT FDATUM FROM MSG_HDR WHERE FID = %d", nMsg)), dfDMY);
  // As a delivery leaves it when it stops before the answer is stored.
  ASSERT_EQ(m_Dm->DbExecSQL(FormatUS("UPDATE CLAIM_FILE SET FSTATE = %d WHERE FMSG = %d AND FKIND = %d",
                                     CLAIM_FILE_SENDING, nMsg, CLAIM_FILE_323)),
            1);
  ASSERT_EQ(OutboxFiles().size(), 1u);
  F.LoadDcGrid();
  Select(F, nMsg);
  EXPECT_EQ(F.Grid().SelectedRow()->Cell(ColDcState_LKPVAL), "Mogelijk al verzonden");

  F.BtDcDetails->click();
  TClaimDetailsFrm& D = F.Details();
  EXPECT_EQ(D.LbDdFooter1->text().toStdString(), "Aangemaakt " + sDate + ", mogelijk al verzonden (bestand in de Outbox)");
  ASSERT_EQ(D.GrdDdMain->model()->rowCount(), 1);
  EXPECT_EQ(DdCell(D, 0, ColDdStatus_LKPVAL), std::to_string(IMG_IDX_MAYBE_SENT));
  D.BtDdBack->click();

  TZqStringGrid& G = *m_pMain->GrdPrMain;
  auto Row = [&] {
    for (int r = 0; r < G.RowCount(); ++r)
      if (G.Cell(ColPrID, r) == std::to_string(m_nProd)) return r;
    return -1;
  };
  m_pMain->TC->setCurrentWidget(m_pMain->TabProducten);
  m_pScreens->LoadProductenGridFromDB(*m_pMain);
  const int nRow = Row();
  ASSERT_GE(nRow, 0);
  EXPECT_EQ(G.Cell(ColPrMsg_VAL, nRow), std::to_string(IMG_IDX_MAYBE_SENT));
  EXPECT_EQ(MsgViewStateImgHint(IMG_IDX_MAYBE_SENT).toStdString(), "Mogelijk al verzonden");

  // Sent by another workstation meanwhile: VECOZO accepted it there and its file left the Outbox.
  m_Dm->DbExecSQL(FormatUS("UPDATE CLAIM_FILE SET FSTATE = %d WHERE FMSG = %d AND FKIND = %d", CLAIM_FILE_ACCEPTED,
                           nMsg, CLAIM_FILE_323));
  for (const std::filesystem::path& File : OutboxFiles()) std::filesystem::remove(File);
  G.SetSelectedSilent(nRow);
  G.OnSelChanged(nRow);  // the user's click
  EXPECT_EQ(G.Cell(ColPrMsg_VAL, nRow), std::to_string(IMG_IDX_MAYBE_SENT));
  m_pMain->TC->setCurrentWidget(m_pMain->TabDeclare);
  m_pMain->TC->setCurrentWidget(m_pMain->TabProducten);
  EXPECT_EQ(G.Cell(ColPrMsg_VAL, Row()), "21");
}

TEST_F(ClaimDetailsFrmTest, AnInvoicePrintedFromTheDetailsHoldsNoTemplateCode) {
  m_pMain->resize(1366, 768);
  // The user's template with codes no value fills: an invoice code in the list row, a line
  // code and a mistyped one in the header.
  const std::string sTemplate = (std::filesystem::path(m_Dm->TemplatesDir()) / "Standaard_Factuur.xlsx").string();
  std::filesystem::create_directories(m_Dm->TemplatesDir());
  TZqWorkbook Xls;
  BuildStandaardFactuur(Xls);
  Xls.Sheet(1).SetText(15, 13, "<Fact.Nr>");
  Xls.Sheet(1).SetText(8, 13, "<Aantal> <Fact.Nummer>");
  ZqSaveXlsx(Xls, sTemplate);

  TClaimsFrm& F = ScriptedFrm();
  Select(F, 0);
  F.BtDcDeclareRow->click();
  const int32_t nMsg = m_Dm->DbGetInt("SELECT MAX(FMSG) FROM MSG_HDR_303");
  Select(F, nMsg);
  m_Host.Answers = {true};
  F.BtDcManualReplyOK->click();  // granted
  Select(F, nMsg);
  F.BtDcDetails->click();
  TRecordingSheetRenderer Renderer;
  F.Details().BtDdPrintInvoice->click();
  EXPECT_TRUE(m_Dlg.Shown.empty());
  ASSERT_EQ(Renderer.Books.size(), 1u);
  ASSERT_EQ(m_Host.Opened.size(), 1u);
  EXPECT_EQ(m_Host.Feedback.back(), "Factuur is aangemaakt");
  const TZqSheet& s = Renderer.Books[0].Sheet(Renderer.Books[0].ActiveSheet());
  int nTexts = 0;
  for (int r = 1; r <= s.RowCount(); ++r)
    for (int c = 1; c <= s.ColCount(); ++c)
      if (const TZqCell* p = s.Cell(r, c); p && p->Kind == TZqCellKind::Text) {
        ++nTexts;
        EXPECT_EQ(p->sText.find('<'), std::string::npos) << ZqCellRef(r, c) << ": " << p->sText;
      }
  EXPECT_GT(nTexts, 20);
}

TEST_F(ClaimDetailsFrmTest, ManualAnswerButtonsStoreTheAnswerAndReloadTheGrid) {
  TClaimsFrm& F = ScriptedFrm();
  F.BtDcDeclareRow->click();
  const int32_t nMsg = m_Dm->DbGetInt("SELECT MAX(FMSG) FROM MSG_HDR_303");
  Select(F, nMsg);
  ASSERT_TRUE(F.BtDcManualReplyBad->isEnabled());

  m_Host.Answers = {false};
  F.BtDcManualReplyBad->click();
  EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT FDC_STATE FROM MSG_HDR_303 WHERE FMSG = %d", nMsg)), dsDeclared);

  m_Host.Answers = {true};
  F.BtDcManualReplyBad->click();
  EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT FDC_STATE FROM MSG_HDR_303 WHERE FMSG = %d", nMsg)), dsAllBad);
  EXPECT_EQ(m_Dm->DbGetStr(FormatUS("SELECT FRET FROM MSG_HDR WHERE FID = %d", nMsg)), "0001");
  // The reloaded grid shows the row in its new state; it can no longer be answered by hand.
  ASSERT_NE(F.Grid().SelectedRow(), nullptr);
  EXPECT_EQ(F.Grid().SelectedRow()->State, dsAllBad);
  EXPECT_FALSE(F.BtDcManualReplyOK->isEnabled());
}

// After OK on Goedkeuren or Afkeuren the status line names the claim and what was done to it;
// a question answered with Cancel leaves it as it was.
TEST_F(ClaimDetailsFrmTest, AnAnswerByHandSaysOnTheStatusLineWhatWasDoneToWhichClaim) {
  const int32_t nDc2 = AddClaimRow(2024, 2);
  AddHours(m_nProd, nDc2, 1.5, 2);
  TClaimsFrm& F = ScriptedFrm();
  ASSERT_EQ(F.Grid().RowCount(), 2);
  std::vector<int32_t> Msgs;
  for (int i = 0; i < 2; ++i) {
    Select(F, 0);  // a row still to declare
    F.BtDcDeclareRow->click();
    Msgs.push_back(m_Dm->DbGetInt("SELECT MAX(FMSG) FROM MSG_HDR_303"));
  }
  ASSERT_NE(Msgs[0], Msgs[1]);
  const std::pair<QPushButton*, const char*> Cases[] = {{F.BtDcManualReplyOK, "goedgekeurd"},
                                                        {F.BtDcManualReplyBad, "afgekeurd"}};
  for (size_t i = 0; i < 2; ++i) {
    const auto& [pBt, sVerb] = Cases[i];
    SCOPED_TRACE(sVerb);
    Select(F, Msgs[i]);
    const TDcGridRow Row = *F.Grid().SelectedRow();
    ASSERT_FALSE(Row.Cell(ColDcInvNbr_TXT).empty());
    m_Host.Feedback.clear();
    m_Host.Answers = {false};
    pBt->click();
    EXPECT_TRUE(m_Host.Feedback.empty());
    Select(F, Msgs[i]);
    m_Host.Answers = {true};
    pBt->click();
    ASSERT_FALSE(m_Host.Feedback.empty());
    EXPECT_EQ(m_Host.Feedback.back(), Format("Declaratie %s van %s over %s is handmatig %s", Row.Cell(ColDcInvNbr_TXT),
                                             Row.Cell(ColDcDebiteur_TXT), Row.Cell(ColDcPeriod_LKPVAL), sVerb));
  }
  EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT FDC_STATE FROM MSG_HDR_303 WHERE FMSG = %d", Msgs[0])), dsToPay);
  EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT FDC_STATE FROM MSG_HDR_303 WHERE FMSG = %d", Msgs[1])), dsAllBad);
}

}  // namespace
