/*
 * Drives the window that ties imported Mextra lines to a client and a trajectory, and checks both
 * its grid and the MEXTRA_LINKS rows it leaves. The fixture gives the window hooks instead of
 * dialogs: a test sets the answer in a field, clicks a button, and reads what was shown from the
 * recorded lists. Exceptions that reach the application handler are recorded as well, so a refused
 * OK can be checked like any other result. The window opens in two ways, on a list of unlinked
 * lines or on the stored links.
 */
#include "claims/ui/MextraKoppelingFrm.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

#include "claims/MextraImport.h"
#include "components/ZqFormat.h"
#include "support/ShellTestSupport.h"
#include "support/CareFixture.h"

namespace {

class MextraKoppelingFrmTest : public TCareFixture {
 protected:
  void SetUp() override {
    TestApp();
    TCareFixture::SetUp();
    // The handler captures this fixture, so the old one is kept here and put back in TearDown
    // before the fixture goes away.
    m_OldHandler = ZqSetAppExceptionHandler([this](const std::exception& E) { m_Errors.push_back(E.what()); });
    BuildHoursScenario();
    TFrmMextraMatch::THooks Hooks;
    // Read at the moment of the click, so a test can refuse one OK and let the next one through.
    Hooks.Refused = [this](const std::string&) { return m_bRefuse; };
    // Picks the choice whose second value equals m_nChoose. Without a match nIdx keeps the value
    // it came in with, and a negative one counts as a cancelled dialog.
    Hooks.Choose = [this](const std::string& sCaption, const std::string&, const std::vector<TMextraChoice>& Choices,
                          int& nIdx) {
      m_Captions.push_back(sCaption);
      for (size_t i = 0; i < Choices.size(); ++i)
        if (Choices[i].second == m_nChoose) nIdx = static_cast<int>(i);
      return nIdx >= 0;
    };
    Hooks.ShowInfo = [this](const std::string& s) { m_Infos.push_back(s); };
    m_pFrm = std::make_unique<TFrmMextraMatch>(*m_Dm, std::move(Hooks));
  }

  void TearDown() override {
    ZqSetAppExceptionHandler(std::move(m_OldHandler));
    TCareFixture::TearDown();
  }
  std::string Cell(int nRow, int nCol) { return m_pFrm->Grd->item(nRow, nCol)->text().toStdString(); }
  // Emits the header's signal directly, so no mouse position or visible section is needed.
  void ClickHeader(int nCol) { emit m_pFrm->Grd->horizontalHeader()->sectionClicked(nCol); }

  TZqAppExceptionHandler m_OldHandler;
  std::vector<std::string> m_Errors;
  std::unique_ptr<TFrmMextraMatch> m_pFrm;
  bool m_bRefuse = false;
  int32_t m_nChoose = -1;
  std::vector<std::string> m_Captions, m_Infos;
};

TEST_F(MextraKoppelingFrmTest, EmptyLinkTableInformsAndShowsNoWindow) {
  m_pFrm->Mextra_EditLinks();
  EXPECT_FALSE(m_pFrm->isVisible());
  ASSERT_EQ(m_Infos.size(), 1u);
  // rfind from position 0 can match at the start only, so this tests the prefix and leaves the
  // rest of the message free.
  EXPECT_EQ(m_Infos[0].rfind("Er zijn nog geen Mextra koppelingen beschikbaar.", 0), 0u);
}

// Import mode: the unlinked line gets its client and trajectory by the buttons; OK writes
// the link only past the action gate.
TEST_F(MextraKoppelingFrmTest, ImportModeLinksByTheButtonsAndOkPassesTheGate) {
  // Holds the same three texts as the list line below, with FBSN and FPROD left NULL; the counts
  // after OK tell by FPROD whether the link was written.
  m_Dm->DbExecSQL("INSERT INTO MEXTRA_LINKS (FDEELNEMER, FDOOR, FACTIE) VALUES ('Jan', 'Piet', 'Begeleiding')");
  TMxDataList List;
  List.emplace_back(EncodeDate(2024, 1, 10), 60, 2, 0, -1, -1, "Jan", "Piet", "Begeleiding", 0, 0);
  m_pFrm->ShowUnlinked(List);
  EXPECT_TRUE(m_pFrm->isVisible());
  EXPECT_FALSE(m_pFrm->BtDelete->isEnabled());
  EXPECT_FALSE(m_pFrm->Grd->isColumnHidden(ColDatum_LKPVAL));
  m_pFrm->Grd->selectRow(0);
  // Both buttons ask through the same Choose hook, so the wanted value is changed between the
  // clicks; the captions prove which question came when.
  m_nChoose = m_nBsn;
  m_pFrm->BtClientChg->click();
  m_nChoose = m_nProd;
  m_pFrm->BtProductChg->click();
  EXPECT_EQ(m_Captions, (std::vector<std::string>{"Cliënten", "Trajecten"}));
  EXPECT_EQ(m_pFrm->Grd->item(0, ColProdID_VAL)->text().toStdString(), std::to_string(m_nProd));

  // The refused OK must write nothing and keep the window open, since the second OK works with the
  // same choices.
  m_bRefuse = true;
  m_pFrm->BtOK->click();
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM MEXTRA_LINKS WHERE FPROD IS NOT NULL"), 0);
  EXPECT_TRUE(m_pFrm->isVisible());
  m_bRefuse = false;
  m_pFrm->BtOK->click();
  EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT COUNT(*) FROM MEXTRA_LINKS WHERE FPROD = %d AND FBSN = %d", m_nProd,
                                    m_nBsn)),
            1);
  EXPECT_FALSE(m_pFrm->isVisible());
}

// The window keeps the choices of an OK the overlap check refused: the user picks another
// trajectory and the next OK stores both lines' links.
TEST_F(MextraKoppelingFrmTest, RefusedOkLeavesTheWindowOpenAndTheNextOkStoresEveryChoice) {
  const TMextraOverlapScenario S = BuildMextraOverlapScenario();
  m_pFrm->ShowUnlinked(S.List);
  // The button works on the selected row, so the row is selected before the click.
  auto Choose = [&](int nRow, int32_t nProd) {
    m_pFrm->Grd->selectRow(nRow);
    m_nChoose = nProd;
    m_pFrm->BtProductChg->click();
  };
  Choose(0, S.nLong);
  Choose(1, S.nOther);
  m_pFrm->BtOK->click();
  ASSERT_EQ(m_Errors.size(), 1u);
  EXPECT_NE(m_Errors[0].find("overlappende trajecten rond datum 01-01-2024"), std::string::npos) << m_Errors[0];
  EXPECT_TRUE(m_pFrm->isVisible());
  // Neither line is written, although the refusal concerns an overlap: the links are stored
  // together or not at all.
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM MEXTRA_LINKS WHERE FPROD IS NULL"), 2);

  // Row 1 is not chosen again. Its link can reach the table below only if the window kept the
  // earlier choice.
  Choose(0, S.nLater);
  m_pFrm->BtOK->click();
  EXPECT_EQ(m_Errors.size(), 1u);
  EXPECT_FALSE(m_pFrm->isVisible());
  EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT COUNT(*) FROM MEXTRA_LINKS WHERE FDOOR = 'A' AND FPROD = %d", S.nLater)), 1);
  EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT COUNT(*) FROM MEXTRA_LINKS WHERE FDOOR = 'B' AND FPROD = %d", S.nOther)), 1);
}

// Cliënt sorts by the client's sort name and Datum by the day number, not by the shown
// texts; a second click reverses, and the selection stays on its row.
TEST_F(MextraKoppelingFrmTest, HeaderClickSortsClientAndDateByTheirSortColumns) {
  // The names make the two orders differ: by shown text Anne precedes Zoë, by sort name Bakker
  // precedes Zwart.
  const int32_t nZwart = 111222333, nBakker = 999999990;
  AddClient(nZwart, "Anne Zwart", "Zwart, Anne");
  AddClient(nBakker, "Zoë Bakker", "Bakker, Zoë");
  for (int32_t nBsn : {nZwart, nBakker}) {
    const int32_t nProd = AddTrajectory({.nBsn = nBsn});
    m_Dm->DbExecSQL(FormatUS("INSERT INTO MEXTRA_LINKS (FDEELNEMER, FDOOR, FACTIE, FBSN, FPROD) VALUES "
                             "(:P1, 'A', 'X', %d, %d)",
                             nBsn, nProd),
                    {std::to_string(nBsn)});
  }
  m_pFrm->Mextra_EditLinks();
  ASSERT_EQ(m_pFrm->Grd->rowCount(), 2);
  m_pFrm->Grd->selectRow(1);
  const std::string sSelected = Cell(1, ColClient_LKPTXT);
  ClickHeader(ColClient_LKPTXT);
  EXPECT_EQ(Cell(0, ColClient_LKPTXT), "Zoë Bakker");
  EXPECT_EQ(Cell(1, ColClient_LKPTXT), "Anne Zwart");
  EXPECT_EQ(Cell(m_pFrm->Grd->currentRow(), ColClient_LKPTXT), sSelected);
  ClickHeader(ColClient_LKPTXT);
  EXPECT_EQ(Cell(0, ColClient_LKPTXT), "Anne Zwart");

  TMxDataList List;
  // As texts these dates would sort as 01-02-2024, 10-01-2024, 31-12-2023, exactly the reverse of
  // their order by day.
  for (int32_t nDay : {EncodeDate(2024, 1, 10), EncodeDate(2024, 2, 1), EncodeDate(2023, 12, 31)})
    List.emplace_back(nDay, 60, 2, 0, -1, -1, "Jan", "A", "X", 0, 0);
  m_pFrm->ShowUnlinked(List);
  ClickHeader(ColDatum_LKPVAL);
  EXPECT_EQ(Cell(0, ColDatum_LKPVAL), "31-12-2023");
  EXPECT_EQ(Cell(1, ColDatum_LKPVAL), "10-01-2024");
  EXPECT_EQ(Cell(2, ColDatum_LKPVAL), "01-02-2024");
  ClickHeader(ColDatum_LKPVAL);
  EXPECT_EQ(Cell(0, ColDatum_LKPVAL), "01-02-2024");
  EXPECT_TRUE(m_Errors.empty());
}

// The Traject column takes the width the other shown columns leave.
TEST_F(MextraKoppelingFrmTest, ResizeWidensTheTrajectColumn) {
  TMxDataList List;
  List.emplace_back(EncodeDate(2024, 1, 10), 60, 2, 0, -1, -1, "Jan", "A", "X", 0, 0);
  m_pFrm->ShowUnlinked(List);
  m_pFrm->resize(1600, 700);
  // Lets pending layout and resize events run before the widths are measured.
  QApplication::processEvents();
  int nOthers = 0;
  // A hidden column has width 0 in Qt, so adding it does no harm.
  for (int c = 0; c <= ColDatum_LKPVAL; ++c)
    if (c != ColProduct_TXT) nOthers += m_pFrm->Grd->columnWidth(c);
  EXPECT_EQ(m_pFrm->Grd->columnWidth(ColProduct_TXT), m_pFrm->Grd->viewport()->width() - nOthers);
  EXPECT_GT(m_pFrm->Grd->columnWidth(ColProduct_TXT), 303);
}

}  // namespace
