#include "reports/ui/ReportTabFrm.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "shell/MainFrm.h"
#include "shell/SettingsFrm.h"
#include "shell/ShellDataAdapter.h"
#include "shell/ShellScreens.h"
#include "shell/ShellTestSupport.h"
#include "support/CareFixture.h"
#include "support/ZqOsFakes.h"

namespace fs = std::filesystem;

namespace {

class ReportTabFrmTest : public TCareFixture {
 protected:
  void SetUp() override {
    TCareFixture::SetUp();
    TestApp();
    m_Dm->m_sDataDir = m_TempDir.Path().string();
    fs::create_directories(m_Dm->ReportsDir());
    // A small administration: a claim line of January 2024 and an allocated youth-care trajectory.
    BuildHoursScenario();
    AddHours(m_nProd, m_nDc, 2.5, 4);
    AddClaimLine(AddClaimMsg(m_nDc, false), TLineSpec{});
    AddTrajectory({.nFin = 1, .nCat = 31, .sCode = "45A01"});

    m_pData = std::make_unique<TShellDataAdapter>(*m_Dm);
    m_pScreens = std::make_unique<TShellScreens>(*m_Dm);
    m_pMain = std::make_unique<TFrmMain>(*m_pData, m_Dlg, m_pScreens.get(), false);
    m_pMain->m_Terminate = [] {};
    m_pMain->m_Sleep = [](int) {};
    TFrmMain* p = m_pMain.get();
    ZqGuarded([p] { p->FormCreate(); });
    ASSERT_NE(Tab(), nullptr);
    Tab()->Host().SetCommandRunner(&m_Runner);
    m_pScreens->Settings()->EdStCompany->setText(QStringLiteral("Zorg & Co"));
    m_pScreens->Settings()->EdStAanbieder->setText(QStringLiteral("87654321"));
  }
  void TearDown() override {
    m_pMain.reset();
    m_pScreens.reset();
    m_pData.reset();
    TCareFixture::TearDown();
  }
  TReportTabFrm* Tab() const { return m_pScreens->Reports(); }
  std::vector<std::string> Files() const {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(m_Dm->ReportsDir())) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }
  static bool StartsWith(const std::string& s, const std::string& sPrefix) { return s.rfind(sPrefix, 0) == 0; }

  TScriptedModal m_Modal;  // a question nobody scripted is answered with Cancel
  TScriptedDialogs m_Dlg;
  TRecordingCommandRunner m_Runner;
  std::unique_ptr<TShellDataAdapter> m_pData;
  std::unique_ptr<TShellScreens> m_pScreens;
  std::unique_ptr<TFrmMain> m_pMain;
};

TEST_F(ReportTabFrmTest, TheTabHoldsThePeriodTheQuickChoiceTheReportsAndTheExport) {
  TReportTabFrm& T = *Tab();
  EXPECT_EQ(T.EdRpStartDate, m_pMain->EdRpStartDate);
  EXPECT_TRUE(T.EdRpStartDate->text().isEmpty());
  EXPECT_TRUE(T.EdRpEndDate->text().isEmpty());
  ASSERT_EQ(T.QuickChoiceButtons.size(), 19u);
  EXPECT_EQ(T.QuickChoiceButtons[2]->text().toStdString(), "Mrt.");
  EXPECT_EQ(T.QuickChoiceButtons[15]->property("Tag").toInt(), 400);
  EXPECT_EQ(T.QuickChoiceButtons[18]->text().toStdString(), "2 Jaar geleden");
  EXPECT_EQ(T.QuickChoiceButtons[18]->property("Tag").toInt(), -2);
  EXPECT_FALSE(T.ChkRpInclArchive->isChecked());
  EXPECT_EQ(T.ChkRpInclArchive->text().toStdString(), "Inclusief gearchiveerde zorgtrajecten");
  ASSERT_EQ(T.CbRpBoekhoudPakket->count(), 4);
  EXPECT_EQ(T.CbRpBoekhoudPakket->currentIndex(), 0);
  EXPECT_EQ(T.CbRpBoekhoudPakket->itemText(0).toStdString(), "<Kies een boekhoudpakket>");
  EXPECT_EQ(T.CbRpBoekhoudPakket->itemText(2).toStdString(), "Snelstart");
  EXPECT_EQ(T.ChkRpInclPrevExportedInvoices->text().toStdString(),
            "Eerder ge\xC3\xAB" "xporteerde facturen nogmaals exporteren");
  EXPECT_EQ(T.ChkRpSkipZeroAmountInvoices->text().toStdString(),
            "Facturen met \xE2\x82\xAC" "0,00 aan goedgekeurde prestaties overslaan");
  EXPECT_EQ(T.BtRpBoekhoudExport->text().toStdString(), "Exporteer periode naar de boekhouding");
  EXPECT_EQ(T.BtRpCBS->text().toStdString(), "CBS Jeugdhulp rapportage");

  // Opening the tab puts the focus in the start date.
  m_pMain->show();
  m_pMain->MenuButtonClick(m_pMain->SbReport);
  EXPECT_EQ(m_pMain->TC->currentWidget(), m_pMain->TabReport);
  EXPECT_EQ(m_pMain->focusWidget(), T.EdRpStartDate);

  // Quick choice on 15 March 2024: the first quarter has not ended, so last year's.
  T.QuickChoiceButtons[12]->click();
  EXPECT_EQ(T.EdRpStartDate->text().toStdString(), "01-01-2023");
  EXPECT_EQ(T.EdRpEndDate->text().toStdString(), "31-03-2023");
  T.EdRpEndDate->setText(QStringLiteral("1-2-24"));
  emit T.EdRpEndDate->editingFinished();
  EXPECT_EQ(T.EdRpEndDate->text().toStdString(), "01-02-2024");
  T.EdRpEndDate->setText(QStringLiteral("geen datum"));
  emit T.EdRpEndDate->editingFinished();
  EXPECT_EQ(T.EdRpEndDate->text().toStdString(), "geen datum");
  const TReportInputs In = T.ReadInputs();
  EXPECT_EQ(In.Period, (TReportPeriod{EncodeDate(2023, 1, 1), 2147483647}));
  EXPECT_EQ(In.sCompany, "Zorg & Co");
  EXPECT_EQ(In.sAgb, "87654321");
  EXPECT_EQ(In.sReportsDir, m_Dm->ReportsDir());
}

TEST_F(ReportTabFrmTest, EveryReportButtonWritesItsFileOrShowsItsNotice) {
  TReportTabFrm& T = *Tab();
  T.QuickChoiceButtons[16]->click();  // "Dit jaar": 2024
  EXPECT_EQ(T.EdRpStartDate->text().toStdString(), "01-01-2024");

  struct TFileReport {
    QPushButton* pButton;
    const char* sPrefix;
  };
  for (const TFileReport& R : {TFileReport{T.BtRpDeclarations, "Declaraties "},
                               TFileReport{T.BtRpProducts, "Zorgtrajecten "},
                               TFileReport{T.BtRpCBS, "CBS Jeugdhulp Rapportage "}}) {
    SCOPED_TRACE(R.sPrefix);
    for (const std::string& s : Files()) fs::remove(fs::path(m_Dm->ReportsDir()) / s);
    m_Dlg.Shown.clear();
    R.pButton->click();
    const std::vector<std::string> v = Files();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_TRUE(StartsWith(v[0], R.sPrefix)) << v[0];
    EXPECT_EQ(v[0].substr(v[0].size() - 5), ".xlsx");
    ASSERT_EQ(m_Dlg.Shown.size(), 1u);
    EXPECT_EQ(m_Dlg.Shown[0].first, dkInformation);
    EXPECT_TRUE(StartsWith(m_Dlg.Shown[0].second, "Rapport '" + v[0] + "' is aangemaakt")) << m_Dlg.Shown[0].second;
  }
  // These three are saved, not opened.
  EXPECT_TRUE(m_Runner.m_Calls.empty());
  EXPECT_EQ(m_pMain->LbStatus->text().toStdString(), "Rapport is aangemaakt");

  // The other reports and the export each answer the press with a notice of their own.
  for (QPushButton* b : {T.BtRpTargetResults, T.BtRpProdVerantw, T.BtRpUrenControle, T.BtRpBoekhoudExport}) {
    SCOPED_TRACE(b->objectName().toStdString());
    m_Dlg.Shown.clear();
    b->click();
    EXPECT_FALSE(m_Dlg.Shown.empty());
  }
  // Whatever one of them opened, it lies in the reports folder.
  for (const auto& Call : m_Runner.m_Calls) {
    ASSERT_EQ(Call.size(), 2u);
    EXPECT_TRUE(StartsWith(Call[1], m_Dm->ReportsDir())) << Call[1];
    EXPECT_TRUE(fs::exists(Call[1])) << Call[1];
  }
  EXPECT_EQ(m_Modal.m_nUnexpected, 0);
}

TEST_F(ReportTabFrmTest, AReportThatCannotBeSavedShowsTheErrorAndNoClosingMessage) {
  fs::remove_all(m_Dm->ReportsDir());
  m_Dlg.Shown.clear();
  Tab()->BtRpDeclarations->click();
  ASSERT_EQ(m_Dlg.Shown.size(), 1u);
  EXPECT_EQ(m_Dlg.Shown[0].first, dkError);
  EXPECT_NE(m_Dlg.Shown[0].second.find("Declaraties "), std::string::npos) << m_Dlg.Shown[0].second;
  EXPECT_NE(m_Dlg.Shown[0].second.find("bestaat niet"), std::string::npos) << m_Dlg.Shown[0].second;
  EXPECT_FALSE(fs::exists(m_Dm->ReportsDir()));
}

}  // namespace
