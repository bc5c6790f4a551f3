#include "claims/ui/MextraKoppelingFrm.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTableWidget>

#include "claims/MextraImport.h"
#include "components/ZqFormat.h"
#include "shell/ShellTestSupport.h"
#include "support/CareFixture.h"

namespace {

class MextraKoppelingFrmTest : public TCareFixture {
 protected:
  void SetUp() override {
    TestApp();
    TCareFixture::SetUp();
    BuildHoursScenario();
    TFrmMextraMatch::THooks Hooks;
    Hooks.Refused = [this](const std::string&) { return m_bRefuse; };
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

  std::unique_ptr<TFrmMextraMatch> m_pFrm;
  bool m_bRefuse = false;
  int32_t m_nChoose = -1;
  std::vector<std::string> m_Captions, m_Infos;
};

TEST_F(MextraKoppelingFrmTest, EmptyLinkTableInformsAndShowsNoWindow) {
  m_pFrm->Mextra_EditLinks();
  EXPECT_FALSE(m_pFrm->isVisible());
  ASSERT_EQ(m_Infos.size(), 1u);
  EXPECT_EQ(m_Infos[0].rfind("Er zijn nog geen Mextra koppelingen beschikbaar.", 0), 0u);
}

// Import mode: the unlinked line gets its client and trajectory by the buttons; OK writes
// the link only past the action gate.
TEST_F(MextraKoppelingFrmTest, ImportModeLinksByTheButtonsAndOkPassesTheGate) {
  m_Dm->DbExecSQL("INSERT INTO MEXTRA_LINKS (FDEELNEMER, FDOOR, FACTIE) VALUES ('Jan', 'Piet', 'Begeleiding')");
  TMxDataList List;
  List.emplace_back(EncodeDate(2024, 1, 10), 60, 2, 0, -1, -1, "Jan", "Piet", "Begeleiding", 0, 0);
  m_pFrm->ShowUnlinked(List);
  EXPECT_TRUE(m_pFrm->isVisible());
  EXPECT_FALSE(m_pFrm->BtDelete->isEnabled());
  EXPECT_FALSE(m_pFrm->Grd->isColumnHidden(ColDatum_LKPVAL));
  m_pFrm->Grd->selectRow(0);
  m_nChoose = m_nBsn;
  m_pFrm->BtClientChg->click();
  m_nChoose = m_nProd;
  m_pFrm->BtProductChg->click();
  EXPECT_EQ(m_Captions, (std::vector<std::string>{"Cliënten", "Trajecten"}));
  EXPECT_EQ(m_pFrm->Grd->item(0, ColProdID_VAL)->text().toStdString(), std::to_string(m_nProd));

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

}  // namespace
