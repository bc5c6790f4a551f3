// The change request screen: opening for the selected trajectory, editing rows,
// adding and removing new lines, and sending or cancelling.
#include "care/ui/ChangeRequestFrm.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <filesystem>
#include <string>
#include <vector>

#include "care/ChangeRequest.h"
#include "care/MsgHistory.h"
#include "care/Trajectories.h"
#include "claims/ClaimsGrid.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "shell/ZQFmxUtils.h"
#include "platform/ui/ZqQtServices.h"
#include "shell/MainFrm.h"
#include "shell/ShellDataAdapter.h"
#include "shell/ShellScreens.h"
#include "support/ShellTestSupport.h"
#include "support/OutboxFixture.h"

namespace {

const int32_t kDec2024 = EncodeDate(2024, 12, 31);

// Gives each test one client with two allocated trajectories, 5001 and 5002, and a host whose
// callbacks write down what the screen asks of it. Gate, feedback, entering and leaving share the
// one list Calls, so a test can check their order as well; errors and information texts have lists
// of their own.
class TChangeRequestFrmTest : public TOutboxFixture {
 protected:
  void SetUp() override {
    TOutboxFixture::SetUp();
    // Qt widgets cannot be made without an application object, so this comes before a test creates
    // the form.
    TestApp();
    SeedProductCodes();
    m_nProd = AddAllocated(5001);
    AddAllocated(5002, "02A02");
    // The screen opens for the trajectory held in m_Dm->Product, not for an id passed to it, so
    // the record has to be loaded before the click.
    m_Dm->Product.ReadFromDB(m_nProd);

    // True means refused. The flag is read at the moment of the call, so a test can change it
    // after the form is made.
    m_Host.ShowWarningWhenNotAllowed = [this](const std::string& s) {
      Calls.push_back("Gate " + s);
      return m_bRefuse;
    };
    m_Host.HandleException = [this](const std::exception& E) { Errors.push_back(E.what()); };
    m_Host.ShowFeedback = [this](const std::string& a, const std::string& b) { Calls.push_back(a + " / " + b); };
    m_Host.ShowInformation = [this](const std::string& s) { Infos.push_back(s); };
    m_Host.TrajectorySelected = [] { return true; };
    m_Host.ClearHoursSelection = [this] { Calls.push_back("ClearHours"); };
    m_Host.EnterScreen = [this] { Calls.push_back("Enter"); };
    m_Host.LeaveScreen = [this] { Calls.push_back("Leave"); };
  }

  // Copies category and code into the FORG_ columns, which the screen reads as the allocated
  // product: a test below that changes FORG_CODE finds the new code in the grid.
  int32_t AddAllocated(int32_t nTwsNr, const std::string& sCode = "02A01") {
    TTrajSpec S;
    S.nTwsNr = nTwsNr;
    S.sCode = sCode;
    S.nTwsEnd = kDec2024;
    const int32_t nID = AddTrajectory(S);
    m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FORG_CAT = FCATEGORIE, FORG_CODE = FCODE WHERE FID = %d", nID));
    return nID;
  }
  // Making another row current does what a user's click does: the row being left is stored from
  // the editors, and the editors are filled from the new one.
  void Select(TChangeRequestFrm& F, int nRow) {
    F.GrdVwProds->setCurrentIndex(F.GrdVwProds->model()->index(nRow, 1));
  }
  static std::string Text(const QLineEdit* p) { return FromQ(p->text()); }
  // Qt emits activated only when the user picks an entry, not when code sets the index. Without
  // the emit the screen would not react to the choice, for instance by locking the unit when the
  // code is empty.
  static void Choose(QComboBox* pCb, const std::string& sTag) {
    ComboSelectByTagString(pCb, sTag);
    emit pCb->activated(pCb->currentIndex());
  }
  std::string Cell(TChangeRequestFrm& F, int nCol, int nRow) { return F.GrdVwProds->Cell(nCol, nRow); }

  TChangeRequestHost m_Host;
  bool m_bRefuse = false;
  int32_t m_nProd = 0;
  std::vector<std::string> Calls, Errors, Infos;
};

}  // namespace

TEST_F(TChangeRequestFrmTest, OpensForTheSelectedTrajectory) {
  TChangeRequestFrm F(*m_Dm, m_Host);
  // The gate comes first: on a refusal nothing is loaded and the screen is not entered, so the
  // gate's text is the sole call and the grid stays empty.
  m_bRefuse = true;
  F.BtPrVerzoekWijzigingClick();
  EXPECT_EQ(Calls, std::vector<std::string>{"Gate het indienen van een Verzoek om Wijziging bij de gemeente"});
  EXPECT_EQ(F.GrdVwProds->RowCount(), 0);

  m_bRefuse = false;
  Calls.clear();
  F.BtPrVerzoekWijzigingClick();
  EXPECT_EQ(Calls, (std::vector<std::string>{"Gate het indienen van een Verzoek om Wijziging bij de gemeente",
                                             "ClearHours", "Enter"}));
  EXPECT_EQ(Text(F.EdVwClient), "Jan de Vries");
  // The read-only fields show a name and keep the key in the Tag property: the BSN here, the
  // municipality code 363 below.
  EXPECT_EQ(F.EdVwClient->property("Tag").toInt(), m_nBsn);
  EXPECT_EQ(Text(F.EdVwStad), "Gemeente Testdorp");
  EXPECT_EQ(F.EdVwStad->property("Tag").toInt(), 363);
  EXPECT_EQ(Text(F.EdVwFin), "WMO");
  // No reason is chosen beforehand. The user has to pick one, and sending is refused until then.
  EXPECT_EQ(F.CbVwRedenVerzoek->currentIndex(), -1);
  ASSERT_EQ(F.GrdVwProds->RowCount(), 2);
  EXPECT_EQ(F.GrdVwProds->Selected(), 0);
  EXPECT_EQ(F.EditRow(), 0);
  EXPECT_EQ(Text(F.EdVwChgState), "Ongewijzigd");
  EXPECT_EQ(Text(F.EdVwBegin), "01-01-2024");
  EXPECT_EQ(Text(F.EdVwEinde), "31-12-2024");
  EXPECT_EQ(Text(F.EdnVwVolumeBudget), "10");
  EXPECT_EQ(ComboSelectedTagString(F.CbVwCategorie), "02");
  EXPECT_EQ(ComboSelectedTagString(F.CbVwCode), "02A01");
  EXPECT_EQ(ComboSelectedTagString(F.CbVwEenheid), "04");
  EXPECT_EQ(ComboSelectedTagString(F.CbVwFrequentie), "2");
  // The product of an allocated line is fixed: category and code are locked and the line cannot be
  // removed. On a line added in the screen these controls are enabled.
  EXPECT_FALSE(F.CbVwCategorie->isEnabled());
  EXPECT_FALSE(F.CbVwCode->isEnabled());
  EXPECT_FALSE(F.BtVwRemove->isEnabled());
  // 18 is the state of an unchanged line; an edited one gets 16.
  EXPECT_EQ(F.GrdVwProds->model()->data(F.GrdVwProds->model()->index(0, 0)).toString(), "18");

  // A deceased client is refused and nothing changes.
  m_Dm->DbExecSQL("UPDATE CLIENTEN SET FOVERLEDEN = 1");
  // This refusal leaves the method as an exception, so the caller has to catch it; errors raised
  // by the send button go to the host's HandleException instead.
  EXPECT_THROW(F.BtPrVerzoekWijzigingClick(), EZqError);
}

// The editors hold one row at a time and EditRow tells which. Their contents reach the grid when
// another row is selected or when the update button is clicked, and the state is worked out again
// at that point.
TEST_F(TChangeRequestFrmTest, LeavingAnEditedRowStoresIt) {
  TChangeRequestFrm F(*m_Dm, m_Host);
  F.BtPrVerzoekWijzigingClick();
  F.EdVwEinde->setText("30-06-2024");
  Select(F, 1);
  EXPECT_TRUE(Errors.empty());
  EXPECT_EQ(F.EditRow(), 1);
  EXPECT_EQ(Cell(F, ColVwEinde_LKPVAL, 0), "30-06-2024");
  EXPECT_EQ(Cell(F, ColVwState_VAL, 0), "16");
  Select(F, 0);
  EXPECT_EQ(Text(F.EdVwChgState), "Gewijzigd");
  // Typing the old date back makes the line unchanged again, 16 becoming 18: the state comes from
  // comparing with the allocated values, not from a mark that the line was once touched.
  F.EdVwEinde->setText("31-12-2024");
  F.BtVwUpdateRow->click();
  EXPECT_EQ(Cell(F, ColVwState_VAL, 0), "18");
  EXPECT_EQ(Text(F.EdVwChgState), "Ongewijzigd");

  // A header click sorts; the edited row follows its line.
  F.EdVwEinde->setText("30-09-2024");
  // The first click sorts ascending and leaves 5001 above 5002; the second turns them round, so
  // 5001 goes from row 0 to row 1 while its new end date is still only in the editors.
  emit F.GrdVwProds->horizontalHeader()->sectionClicked(ColVwToewijzing_VAL);
  emit F.GrdVwProds->horizontalHeader()->sectionClicked(ColVwToewijzing_VAL);  // descending: the line moves down
  EXPECT_EQ(F.GrdVwProds->Selected(), 1);
  // Had the edited row stayed 0 after the sort, the date meant for 5001 would be stored on 5002.
  // The checks look at both rows for that reason.
  Select(F, 0);
  EXPECT_EQ(Cell(F, ColVwToewijzing_VAL, 1), "5001");
  EXPECT_EQ(Cell(F, ColVwEinde_LKPVAL, 1), "30-09-2024");
  EXPECT_EQ(Cell(F, ColVwEinde_LKPVAL, 0), "31-12-2024");
}

// Values the editors cannot show: a code the list no longer offers and a unit outside the
// combo, or a budget line allocated without unit and frequency (the combos show euro over
// the whole period). Visiting the line changes nothing, and it goes out unchanged.
TEST_F(TChangeRequestFrmTest, VisitingAnAllocatedLineKeepsValuesTheEditorsCannotShow) {
  // sUpdate changes the trajectory; the next three are what label, unit combo and quantity show;
  // the last four are what the grid must still hold. In the first case unit 21 shows as an empty
  // combo, in the second the stored 0 shows as 83.
  const struct {
    const char* sCase;
    const char* sUpdate;
    const char* sLabel, *sShownUnit, *sQuantity;
    const char* sCode, *sUnit, *sFreq, *sBudget;
  } Cases[] = {
      {"unknown code and unit", "FORG_CODE = '02X99', FEENHEID = 21", "Omvang", "", "10", "02X99", "21", "2", "0"},
      {"budget without unit", "FORG_CODE = '', FEENHEID = 0, FFREQUENTIE = 0, FVOLUME = 0, FORG_BUDGET = 50000",
       "Budget", "83", "50000", "", "0", "0", "50000"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.sCase);
    for (const char* sTable : {"MSG_PROD_317_LINE", "MSG_PROD", "MSG_CLIENT", "MSG_HDR_317", "MSG_HDR"})
      m_Dm->DbExecSQL(std::string("DELETE FROM ") + sTable);  // the earlier request would refuse the opening
    m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET %s WHERE FID = %d", C.sUpdate, m_nProd));
    // A new form for each case, made after the update, so no editor still holds values of the case
    // before.
    TChangeRequestFrm F(*m_Dm, m_Host);
    F.BtPrVerzoekWijzigingClick();
    ASSERT_EQ(Cell(F, ColVwToewijzing_VAL, 0), "5001");
    EXPECT_EQ(F.LbVwVolumeBudgetLabel->text().toStdString(), C.sLabel);
    EXPECT_EQ(ComboSelectedTagString(F.CbVwEenheid), C.sShownUnit);
    EXPECT_EQ(Text(F.EdnVwVolumeBudget), C.sQuantity);
    // Leaving row 0 stores it from the editors. If the combos were simply copied back, unit 21
    // would become empty and a stored 0 would become 83, and the line would count as changed.
    Select(F, 1);
    Select(F, 0);
    EXPECT_EQ(Cell(F, ColVwState_VAL, 0), "18");
    EXPECT_EQ(Text(F.EdVwChgState), "Ongewijzigd");
    EXPECT_EQ(Cell(F, ColVwCode_STR, 0), C.sCode);
    EXPECT_EQ(Cell(F, ColVwEenheid_VAL, 0), C.sUnit);
    EXPECT_EQ(Cell(F, ColVwFreq_VAL, 0), C.sFreq);
    EXPECT_EQ(Cell(F, ColVwBudget_SORT, 0), C.sBudget);

    // Sent with a change on the other line, while the editors still hold this one.
    Select(F, 1);
    F.EdVwEinde->setText("30-06-2024");
    Select(F, 0);
    Choose(F.CbVwRedenVerzoek, "1");
    F.BtVwSend->click();
    EXPECT_TRUE(Errors.empty());
    // Both lines go into the request, each with its kind of change: 0 unchanged, 1 changed, and 2
    // for a line added in the screen.
    EXPECT_EQ(m_Dm->DbGetInt("SELECT FCHG_TYPE FROM MSG_PROD_317_LINE WHERE FTWS_NR = 5001"), 0);
    EXPECT_EQ(m_Dm->DbGetInt("SELECT FCHG_TYPE FROM MSG_PROD_317_LINE WHERE FTWS_NR = 5002"), 1);
    ASSERT_FALSE(m_Sender.m_Pushes.empty());
    const std::string& sDoc = m_Sender.m_Pushes.back().sContent;
    const size_t nFrom = sDoc.find("<wmo317:OngewijzigdeProducten>"),
                 nTo = sDoc.find("</wmo317:OngewijzigdeProducten>");
    // A missing opening tag gives npos, the largest value, so the test stops here before substr is
    // called with a position beyond the end.
    ASSERT_LT(nFrom, nTo);
    EXPECT_NE(sDoc.substr(nFrom, nTo - nFrom).find(">5001<"), std::string::npos);
    EXPECT_EQ(sDoc.substr(nTo).find(">5001<"), std::string::npos);  // not among the changed lines
  }
}

// A request for a change kept in the Outbox because sending is off is told after OK as every
// message is, and shows as not sent in the trajectory list and the message history until VECOZO
// accepts it; one delivered tells nothing more and shows as sent.
TEST_F(TChangeRequestFrmTest, ARequestKeptInTheOutboxIsToldAndListedAsNotSent) {
  TChangeRequestFrm F(*m_Dm, m_Host);
  // Reads the record again before building the row, so the cell shows what the database holds now
  // and not the state from before the sending.
  const auto Listed = [this] {
    m_Dm->Product.ReadFromDB(m_nProd);
    return PrRowCells(*m_Dm, m_Dm->Product)[ColPrMsg_VAL];
  };
  // "none" differs from both images, so a message missing from the history fails the comparison as
  // well.
  const auto InHistory = [this](int32_t nMsg) {
    for (const TMsgHistRow& R : LoadMsgHistoryRows(*m_Dm, m_nProd))
      if (R.nMsgID == nMsg) return MsgHistStateImg(R);
    return std::string("none");
  };
  const std::string sSent = MsgViewStateToImgIdx(mvsNewSent), sNotSent = std::to_string(IMG_IDX_NOT_SENT);
  for (const bool bOn : {false, true}) {
    SCOPED_TRACE(bOn ? "sending on" : "sending off");
    m_Setting.bOn = bOn;
    // An open request would refuse the next opening. With this status the one from the round
    // before no longer stands in the way; in the first round there is none to update.
    m_Dm->DbExecSQL("UPDATE MSG_HDR_317 SET FSTATUS = 4");
    Infos.clear();
    // Empties the Outbox, so the single file expected below is the one of this round.
    for (const auto& P : OutboxFiles()) std::filesystem::remove(P);
    F.BtPrVerzoekWijzigingClick();
    Choose(F.CbVwRedenVerzoek, "1");
    F.EdVwEinde->setText("30-06-2024");
    F.BtVwSend->click();
    ASSERT_TRUE(Errors.empty()) << Errors.front();
    // The highest number is the message just made, as an earlier round leaves its own message in
    // the table.
    const int32_t nMsg = m_Dm->DbGetInt("SELECT MAX(FMSG) FROM MSG_HDR_317");
    if (bOn) {
      EXPECT_TRUE(Infos.empty());
      EXPECT_EQ(Listed(), sSent);
      EXPECT_EQ(InHistory(nMsg), sSent);
      continue;
    }
    ASSERT_EQ(OutboxFiles().size(), 1u);
    EXPECT_EQ(Infos, std::vector<std::string>{Format(MSG_NOT_SENT_SOAP_OFF, OutboxFiles()[0].filename().string())});
    EXPECT_EQ(Listed(), sNotSent);
    EXPECT_EQ(InHistory(nMsg), sNotSent);
    // Acceptance alone turns both images to sent; the request is not sent a second time.
    m_Dm->MessageAccepted(317, std::to_string(nMsg));
    EXPECT_EQ(Listed(), sSent);
    EXPECT_EQ(InHistory(nMsg), sSent);
  }
}

// Two-digit years read with the program's pivot of 70.
TEST_F(TChangeRequestFrmTest, DateEditorsReadTwoDigitYearsWithPivot70) {
  TChangeRequestFrm F(*m_Dm, m_Host);
  F.BtPrVerzoekWijzigingClick();
  // Years 00 to 69 fall in the 2000s and 70 to 99 in the 1900s, so 69 and 70 test both sides of
  // the border.
  for (const auto& [sTyped, sShown] : {std::pair{"31-12-35", "31-12-2035"}, std::pair{"01-01-69", "01-01-2069"},
                                       std::pair{"01-01-70", "01-01-1970"}}) {
    F.EdVwEinde->setText(QString::fromLatin1(sTyped));
    // setText does not emit editingFinished, so the test does it. At that signal the editor
    // rewrites the typed date in full.
    emit F.EdVwEinde->editingFinished();
    EXPECT_EQ(Text(F.EdVwEinde), sShown);
  }
  F.EdVwEinde->setText("31-12-35");
  emit F.EdVwEinde->editingFinished();
  F.BtVwUpdateRow->click();
  EXPECT_EQ(Cell(F, ColVwEinde_SORT, 0), std::to_string(EncodeDate(2035, 12, 31)));
}

TEST_F(TChangeRequestFrmTest, NewLineWithBudgetAndRemoving) {
  TChangeRequestFrm F(*m_Dm, m_Host);
  F.BtPrVerzoekWijzigingClick();
  // A click on a disabled button does nothing in Qt. Enabling it by hand reaches the check inside
  // the handler, which refuses an allocated line by itself.
  F.BtVwRemove->setEnabled(true);  // as if it were clicked on an allocated line
  F.BtVwRemove->click();
  ASSERT_EQ(Infos.size(), 1u);
  EXPECT_EQ(Infos[0], VW_REMOVE_REFUSED);
  EXPECT_EQ(F.GrdVwProds->RowCount(), 2);

  F.BtVwAdd->click();
  ASSERT_EQ(F.GrdVwProds->RowCount(), 3);
  EXPECT_EQ(F.GrdVwProds->Selected(), 2);
  EXPECT_EQ(Text(F.EdVwChgState), "Nieuw");
  EXPECT_TRUE(F.CbVwCategorie->isEnabled());
  EXPECT_TRUE(F.BtVwRemove->isEnabled());
  Choose(F.CbVwCategorie, "02");
  Choose(F.CbVwCode, "02A01");
  EXPECT_EQ(F.LbVwVolumeBudgetLabel->text(), "Omvang");
  EXPECT_TRUE(F.CbVwEenheid->isEnabled());
  EXPECT_EQ(F.CbVwEenheid->currentIndex(), -1);

  // No product code: a euro budget over the whole period, unit and frequency locked.
  Choose(F.CbVwCode, "");
  EXPECT_EQ(F.LbVwVolumeBudgetLabel->text(), "Budget");
  EXPECT_EQ(ComboSelectedTagString(F.CbVwEenheid), "83");
  EXPECT_EQ(ComboSelectedTagString(F.CbVwFrequentie), "6");
  EXPECT_FALSE(F.CbVwEenheid->isEnabled());
  EXPECT_FALSE(F.CbVwFrequentie->isEnabled());
  // With the label on Budget the typed amount is euros with a decimal comma. It is stored in
  // cents, 12,34 as 1234, and the volume of the line stays 0.
  F.EdnVwVolumeBudget->setText("12,34");
  F.EdVwBegin->setText("1-4-24");
  emit F.EdVwBegin->editingFinished();
  EXPECT_EQ(Text(F.EdVwBegin), "01-04-2024");
  F.EdVwEinde->setText("31-12-2024");
  F.BtVwUpdateRow->click();
  const TVwLine L = VwReadLine(F.GrdVwProds->Data(), 2);
  EXPECT_EQ(L.New, (TVwValues{2, "", EncodeDate(2024, 4, 1), kDec2024, 0, 83, 6, 1234}));
  EXPECT_EQ(Cell(F, ColVwBudget_LKPVAL, 2), "12,34");
  EXPECT_EQ(Cell(F, ColVwCat_TXT, 2), "02 Begeleiding [Aspecifiek]");

  // Removing a new line that is not the last moves the last into its place.
  F.BtVwAdd->click();
  F.EdVwBegin->setText("01-05-2024");
  Select(F, 2);
  F.BtVwRemove->click();
  ASSERT_EQ(F.GrdVwProds->RowCount(), 3);
  EXPECT_EQ(Cell(F, ColVwBegin_LKPVAL, 2), "01-05-2024");
  // The row number is the same, but another line now stands there. The editors must be filled from
  // it, or leaving the row would write the removed line's values over it.
  EXPECT_EQ(F.EditRow(), 2);
  EXPECT_EQ(Text(F.EdVwBegin), "01-05-2024");
  EXPECT_TRUE(Errors.empty());
}

TEST_F(TChangeRequestFrmTest, SendingAndCancelling) {
  TChangeRequestFrm F(*m_Dm, m_Host);
  F.BtPrVerzoekWijzigingClick();
  Calls.clear();
  F.BtVwSend->click();
  // The reason is checked before the lines: nothing has been changed yet either, but the user is
  // told of the missing reason first.
  EXPECT_EQ(Errors, std::vector<std::string>{"Vul eerst nog de reden voor dit verzoek in."});
  Choose(F.CbVwRedenVerzoek, "1");
  F.BtVwSend->click();
  EXPECT_EQ(Errors.back(), "Voeg eerst één of meerdere verzoeken toe aan de lijst alvorens deze in te dienen.");
  EXPECT_TRUE(Calls.empty());  // the user stays with the rows
  EXPECT_EQ(F.GrdVwProds->RowCount(), 2);

  // The edited end date counts even without leaving the row.
  F.EdVwEinde->setText("30-06-2024");
  F.BtVwSend->click();
  EXPECT_EQ(Calls, (std::vector<std::string>{
                       "Verzoek wijziging versturen... / Verzoek wijziging is verzonden naar de gemeente", "Leave"}));
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM MSG_PROD_317_LINE WHERE FCHG_TYPE = 1"), 1);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FREDEN_VZK FROM MSG_HDR_317"), 1);

  // Delivery off, then a delivery that raises: the request waits in the Outbox.
  for (bool bThrow : {false, true}) {
    SCOPED_TRACE(bThrow);
    m_Dm->DbExecSQL("UPDATE MSG_HDR_317 SET FSTATUS = 4");
    // One flag gives both cases: false switches sending off, true leaves it on with a sender that
    // raises.
    m_Setting.bOn = bThrow;
    m_Sender.m_bThrow = bThrow;
    Errors.clear();
    Calls.clear();
    F.BtPrVerzoekWijzigingClick();
    Choose(F.CbVwRedenVerzoek, "2");
    F.BtVwAdd->click();
    F.EdVwBegin->setText("01-04-2024");
    F.EdVwEinde->setText("31-12-2024");
    Choose(F.CbVwCategorie, "02");
    Choose(F.CbVwCode, "02A03");
    Choose(F.CbVwEenheid, "04");
    ComboSelectByTagString(F.CbVwFrequentie, "2");
    F.EdnVwVolumeBudget->setText("3");
    F.BtVwSend->click();
    // Sending being off is no error for the user, a failed delivery is one. In both cases the
    // request is kept and the screen closes.
    EXPECT_EQ(Errors.size(), bThrow ? 1u : 0u);
    // The index size() - 2 below is unsigned and would wrap round with fewer than two calls.
    ASSERT_GE(Calls.size(), 2u);
    EXPECT_EQ(Calls.back(), "Leave");
    EXPECT_EQ(Calls[Calls.size() - 2],
              "Verzoek wijziging versturen... / Verzoek wijziging staat klaar in de Outbox");
  }
  // One request sent and two waiting in the Outbox. Both waiting ones carry the same new line, so
  // it does not matter which row LIMIT 1 takes.
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM MSG_HDR_317"), 3);
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FNEW_PRODCODE || '/' || FNEW_VOLUME FROM MSG_PROD_317_LINE WHERE FCHG_TYPE = 2 "
                           "LIMIT 1"),
            "02A03/3");

  Calls.clear();
  m_Dm->DbExecSQL("UPDATE MSG_HDR_317 SET FSTATUS = 4");
  F.BtPrVerzoekWijzigingClick();
  F.BtVwCancel->click();
  EXPECT_EQ(Calls.back(), "Leave");
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM MSG_HDR_317"), 3);
}

// Annuleren lets an added or changed line go only when the user says so.
TEST_F(TChangeRequestFrmTest, CancellingAsksBeforeAddedOrChangedLinesGo) {
  std::vector<std::string> Asked;
  bool bDiscard = false;
  m_Host.ConfirmDiscard = [&](const std::string& s) {
    Asked.push_back(s);
    return bDiscard;
  };
  const std::string kQuestion = "Het verzoek wijziging bevat toegevoegde of gewijzigde regels die nog niet zijn "
                                "ingediend. Wilt u deze wijzigingen verwerpen?";
  TChangeRequestFrm F(*m_Dm, m_Host);
  // Edit works on the form above and is run after the screen is opened. bAsks tells whether
  // cancelling must then put the question.
  struct TCase {
    const char* sName;
    std::function<void()> Edit;
    bool bAsks;
  };
  const TCase Cases[] = {
      {"unchanged", [] {}, false},
      {"a line added", [&] { F.BtVwAdd->click(); }, true},
      {"a line changed",
       [&] {
         F.EdVwEinde->setText("30-06-2024");
         Select(F, 1);
       },
       true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.sName);
    F.BtPrVerzoekWijzigingClick();
    C.Edit();
    const int nRows = F.GrdVwProds->RowCount();
    Asked.clear();
    Calls.clear();
    // The first cancel is answered with no, the second with yes, so one round shows that the lines
    // survive the refusal and that the screen can still be left.
    bDiscard = false;
    F.BtVwCancel->click();
    if (C.bAsks) {
      EXPECT_EQ(Asked, std::vector<std::string>{kQuestion});
      EXPECT_TRUE(Calls.empty());  // the user stays with the lines
      EXPECT_EQ(F.GrdVwProds->RowCount(), nRows);
      bDiscard = true;
      F.BtVwCancel->click();
    } else {
      EXPECT_TRUE(Asked.empty());
    }
    EXPECT_EQ(Calls, std::vector<std::string>{"Leave"});
  }
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM MSG_HDR_317"), 0);
}

// The main window's wiring: the tab, its grid and combos, the side menu and the way back.
TEST_F(TChangeRequestFrmTest, OpensInTheMainWindowAndReturnsToTheList) {
  m_Dm->m_sIniDir = m_TempDir.Str();  // the window's start stores the user name there
  TShellDataAdapter Data(*m_Dm);
  TScriptedDialogs Dialogs;
  TShellScreens Screens(*m_Dm);
  TFrmMain Main(Data, Dialogs, &Screens, false);
  Main.FormCreate();
  TChangeRequestFrm* pFrm = Screens.ChangeRequest();
  ASSERT_NE(pFrm, nullptr);
  // The screen works on the main window's own widgets, the same pointers and not copies, so what
  // it fills is what the window shows.
  EXPECT_EQ(pFrm->GrdVwProds, Main.GrdVwProds);
  EXPECT_EQ(pFrm->CbVwRedenVerzoek, Main.CbVwRedenVerzoek);
  EXPECT_EQ(Main.CbVwRedenVerzoek->count(), 2);
  EXPECT_EQ(Main.GrdVwProds->Data().ColumnCount(), VW_COL_COUNT);
  EXPECT_FALSE(Main.GrdVwProds->Data().Column(ColVwCat_VAL).bVisible);

  // No row selected in the trajectory list.
  Data.SetAllowWrite(true);
  // Takes the selection away without telling the listeners.
  Main.GrdPrMain->SetSelectedSilent(-1);
  EXPECT_FALSE(BtPrVerzoekWijzigingClick(Main));
  ASSERT_FALSE(Dialogs.Shown.empty());
  EXPECT_EQ(Dialogs.Shown.back().second, "Selecteer eerst een zorgtraject in bovenstaande lijst.");

  ASSERT_GE(Main.GrdPrMain->RowCount(), 1);  // the list shows the trajectories
  Main.GrdPrMain->SetSelectedSilent(0);
  m_Dm->Product.ReadFromDB(m_nProd);  // as the list does for its selected row
  EXPECT_TRUE(BtPrVerzoekWijzigingClick(Main)) << Dialogs.Shown.back().second;
  EXPECT_EQ(Main.TC->currentWidget(), Main.TabVerzoekWijziging);
  // While the screen is open the side menu is disabled and blurred, so the user leaves by sending
  // or cancelling. Cancelling must undo both and bring back the trajectory tab.
  EXPECT_FALSE(Main.Menu->isEnabled());
  EXPECT_TRUE(Main.m_bBlurEffectMenu);
  EXPECT_EQ(Main.GrdVwProds->RowCount(), 2);
  pFrm->BtVwCancel->click();
  EXPECT_EQ(Main.TC->currentWidget(), Main.TabProducten);
  EXPECT_TRUE(Main.Menu->isEnabled());
  EXPECT_FALSE(Main.m_bBlurEffectMenu);
}
