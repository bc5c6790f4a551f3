/*
 * Drives the report tab inside a real main window and checks what each button leaves behind: files
 * in the reports folder, messages, commands run, the booking code in the database and the status
 * line. The fixture builds a small administration, starts the window with scripted dialogs and a
 * recording command runner, and sets the company data that ends up in file names. Tests then fill
 * in the tab, press a button and compare. Answers for modal questions have to be queued before the
 * press, and recorded messages cleared, because both collect over the whole test.
 */
#include "reports/ui/ReportTabFrm.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <QMessageBox>
#include <filesystem>
#include <regex>

#include "components/ZqFormat.h"
#include "exchange/sync/ZQSyncModule.h"
#include "shell/MainFrm.h"
#include "shell/SettingsFrm.h"
#include "shell/ShellDataAdapter.h"
#include "shell/ShellScreens.h"
#include "support/ShellTestSupport.h"
#include "support/CareFixture.h"
#include "support/ZqOsFakes.h"
#include "support/ui/ShellWindow.h"

namespace fs = std::filesystem;

namespace {

class ReportTabFrmTest : public TCareFixture {
 protected:
  // The data folder is set before the reports folder is made, and that folder has to exist before
  // a test calls Files, whose directory iterator throws on a missing path. A fatal assertion here
  // makes the test body be skipped, so tests may use Tab() without checking it.
  void SetUp() override {
    TCareFixture::SetUp();
    TestApp();
    m_Dm->m_sDataDir = m_TempDir.Path().string();
    fs::create_directories(m_Dm->ReportsDir());
    // A small administration: a claim line of January 2024 and an allocated youth-care trajectory.
    BuildHoursScenario();
    AddHours(m_nProd, m_nDc, 2.5, 4);
    AddClaimLine(AddClaimMsg(m_nDc, false), TLineSpec{.sRet = "0200", .bIsOK = true});
    AddTrajectory({.nFin = 1, .nCat = 31, .sCode = "45A01"});

    StartShellWindow(*m_Dm, m_Dlg, m_pData, m_pScreens, m_pMain);
    ASSERT_NE(Tab(), nullptr);
    Tab()->Host().SetCommandRunner(&m_Runner);
    // The ampersand and the spaces matter for the file names: "Zorg & Co" comes back as ZorgCo in
    // the expected names, next to the code 87654321.
    m_pScreens->Settings()->EdStCompany->setText(QStringLiteral("Zorg & Co"));
    m_pScreens->Settings()->EdStAanbieder->setText(QStringLiteral("87654321"));
  }
  // Window, screens and adapter go before the base class tears down its part. Left to the member
  // destructors, they would live on past TCareFixture::TearDown, although they were started on its
  // m_Dm.
  void TearDown() override {
    m_pMain.reset();
    m_pScreens.reset();
    m_pData.reset();
    TCareFixture::TearDown();
  }
  TReportTabFrm* Tab() const { return m_pScreens->Reports(); }
  // Gives bare names in sorted order, since a directory iterator promises no order and the tests
  // match names by position. It returns a copy, so callers can delete the files while looping over
  // the result.
  std::vector<std::string> Files() const {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(m_Dm->ReportsDir())) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }
  static bool StartsWith(const std::string& s, const std::string& sPrefix) { return s.rfind(sPrefix, 0) == 0; }
  // What the remaining reports need: the outcome monitor's key and a measurement, the
  // accounting settings and an answered invoice of 5 March 2024 of a debtor with its code.
  void PrepareEveryReport() {
    m_Dm->Login.m_bAllowWrite = true;
    // There is no WHERE, so the settings reach every row. The values come back in the exports:
    // 8000 in the AFAS line and VRK in the Twinfield line.
    m_Dm->DbExecSQL("UPDATE SETTINGS SET FINFCARE_KEY = 'KEY-1', FBH_DAGBOEK = 'VRK', FBH_OMZET_GBREK = '8000', "
                    "FBH_DEBITEUR_GBREK = '1300'");
    m_Dm->DbExecSQL(FormatUS("INSERT INTO PROD_SCORES (FPROD, FPERSON_TYPE, FSCORE_TYPE, FSCORE, FDATE, FSTATUS) "
                             "VALUES (%d, 1, 1, 8, %d, 1)",
                             m_nProd, EncodeDate(2024, 3, 1)));
    m_Dm->DbExecSQL(FormatUS("UPDATE GEMEENTEN SET FDEB_CODE = 'D363' WHERE FCODE = %d", m_nDebtor));
    m_nInvoice = AddClaimMsg(m_nDc, true);
    m_Dm->DbExecSQL(
        FormatUS("UPDATE MSG_HDR SET FDATUM = %d, FRET = '0001' WHERE FID = %d", EncodeDate(2024, 3, 5), m_nInvoice));
    m_Dm->DbExecSQL(FormatUS(
        "UPDATE MSG_HDR_303 SET FDC_INV_NBR = 'F2024-001', FDC_TOEGEKEND = 12100 WHERE FMSG = %d", m_nInvoice));
    m_Dlg.Shown.clear();  // what the start-up said
  }
  // Reads the booking mark straight from the database, as evidence of what the export did: 0 after
  // a refused export, 1 after a successful one. It needs the invoice of PrepareEveryReport.
  int32_t Booking() const {
    return m_Dm->DbGetInt(FormatUS("SELECT FBH_BOEKING_CODE FROM MSG_HDR_303 WHERE FMSG = %d", m_nInvoice));
  }

  int32_t m_nInvoice = 0;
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
  EXPECT_EQ(T.CbRpBoekhoudPakket->itemText(2).toStdString(), "SnelStart");
  EXPECT_EQ(T.ChkRpInclPrevExportedInvoices->text().toStdString(),
            "Eerder ge\xC3\xAB" "xporteerde facturen nogmaals exporteren");
  // The literal is split after \xAC because a hex escape takes in every hex digit that follows,
  // and the 0 of 0,00 would become part of it.
  EXPECT_EQ(T.ChkRpSkipZeroAmountInvoices->text().toStdString(),
            "Facturen met \xE2\x82\xAC" "0,00 aan goedgekeurde prestaties overslaan");
  EXPECT_EQ(T.BtRpBoekhoudExport->text().toStdString(), "Exporteer periode naar de boekhouding");
  EXPECT_EQ(T.BtRpCBS->text().toStdString(), "CBS Jeugdhulp rapportage");
  bool bExportNote = false;
  for (const QLabel* pLabel : T.findChildren<QLabel*>())
    if (pLabel->text().startsWith(QStringLiteral("Exporteer facturen")))
      bExportNote = pLabel->text().contains(QStringLiteral("NIET meegeteld in de factuurbedragen."));
  EXPECT_TRUE(bExportNote);

  // Opening the tab puts the focus in the start date.
  m_pMain->show();
  m_pMain->MenuButtonClick(m_pMain->SbReport);
  EXPECT_EQ(m_pMain->TC->currentWidget(), m_pMain->TabReport);
  EXPECT_EQ(m_pMain->focusWidget(), T.EdRpStartDate);

  // Quick choice on 15 March 2024: the first quarter has not ended, so last year's.
  T.QuickChoiceButtons[12]->click();
  EXPECT_EQ(T.EdRpStartDate->text().toStdString(), "01-01-2023");
  EXPECT_EQ(T.EdRpEndDate->text().toStdString(), "31-03-2023");
  // setText does not emit editingFinished, so the test emits it to trigger the rewriting: 1-2-24
  // becomes 01-02-2024, while text that is no date stays as typed.
  T.EdRpEndDate->setText(QStringLiteral("1-2-24"));
  emit T.EdRpEndDate->editingFinished();
  EXPECT_EQ(T.EdRpEndDate->text().toStdString(), "01-02-2024");
  T.EdRpEndDate->setText(QStringLiteral("geen datum"));
  emit T.EdRpEndDate->editingFinished();
  EXPECT_EQ(T.EdRpEndDate->text().toStdString(), "geen datum");
  // The end date still holds "geen datum", and an unreadable end becomes the largest 32-bit value,
  // which leaves the period open at that side. The start comes from the quick choice, 01-01-2023.
  const TReportInputs In = T.ReadInputs();
  EXPECT_EQ(In.Period, (TReportPeriod{EncodeDate(2023, 1, 1), 2147483647}));
  EXPECT_EQ(In.sCompany, "Zorg & Co");
  EXPECT_EQ(In.sAgb, "87654321");
  EXPECT_EQ(In.sReportsDir, m_Dm->ReportsDir());
}

TEST_F(ReportTabFrmTest, EveryButtonWritesItsFileAndOpensItWhereItsReportDoes) {
  PrepareEveryReport();
  TReportTabFrm& T = *Tab();
  T.QuickChoiceButtons[16]->click();  // "Dit jaar": 2024
  EXPECT_EQ(T.EdRpStartDate->text().toStdString(), "01-01-2024");
  T.CbRpBoekhoudPakket->setCurrentIndex(1);  // AFAS
  std::string sAsked, sTitle;
  // One answer is queued for all seven presses, because only the export asks. If the dialog were
  // no message box, sAsked would stay empty and the text check below would fail.
  m_Modal.Then([&sAsked, &sTitle](QDialog& Dlg) {
    sTitle = Dlg.windowTitle().toStdString();
    if (auto* p = qobject_cast<QMessageBox*>(&Dlg)) sAsked = p->text().toStdString();
    return static_cast<int>(QMessageBox::Ok);
  });

  // Today is 15 March 2024 (the clock's time of day is real).
  const std::string sStamp = R"(2024-03-15 \d\d_\d\d_\d\d)", sDigits = R"(15032024\d{6})";
  struct TCase {
    QPushButton* pButton;
    std::vector<std::string> Files;  // patterns, in name order
    int nOpened;                     // index into Files; -1: saved only
  };
  // The export stands last because the checks after the loop read its status line and its CSV,
  // which is the only file left by then. For the target results the name starting with a digit
  // sorts before the one starting with D, so index 1 is the spreadsheet, the file that gets
  // opened.
  const std::vector<TCase> Cases = {
      {T.BtRpDeclarations, {"Declaraties " + sStamp + R"(\.xlsx)"}, -1},
      {T.BtRpProducts, {"Zorgtrajecten " + sStamp + R"(\.xlsx)"}, -1},
      {T.BtRpCBS, {"CBS Jeugdhulp Rapportage " + sStamp + R"(\.xlsx)"}, -1},
      {T.BtRpProdVerantw, {"Productieverantwoording_ZorgCo_" + sDigits + R"(\.xlsx)"}, 0},
      {T.BtRpTargetResults,
       {"87654321_XML_KWAL_ZorgCo_" + sDigits + R"(\.xml)", "Doelrealisatie-Overzicht_ZorgCo_" + sDigits + R"(\.xlsx)"},
       1},
      {T.BtRpUrenControle, {"Tijdregistratiecontrole " + sStamp + R"(\.xlsx)"}, 0},
      {T.BtRpBoekhoudExport, {"Export naar AFAS - " + sStamp + R"(\.csv)"}, -1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.pButton->objectName().toStdString());
    // Each press starts from an empty folder, an empty message list and no recorded commands, so
    // everything found afterwards belongs to this button.
    for (const std::string& s : Files()) fs::remove(fs::path(m_Dm->ReportsDir()) / s);
    m_Dlg.Shown.clear();
    m_Runner.m_Calls.clear();
    C.pButton->click();
    const std::vector<std::string> v = Files();
    ASSERT_EQ(v.size(), C.Files.size());
    for (size_t i = 0; i < v.size(); ++i) EXPECT_TRUE(std::regex_match(v[i], std::regex(C.Files[i]))) << v[i];
    // The closing message, and nothing before it.
    ASSERT_EQ(m_Dlg.Shown.size(), 1u);
    EXPECT_EQ(m_Dlg.Shown[0].first, dkInformation);
    EXPECT_NE(m_Dlg.Shown[0].second.find(v.front()), std::string::npos) << m_Dlg.Shown[0].second;
    if (C.nOpened < 0) {
      EXPECT_TRUE(m_Runner.m_Calls.empty());
    } else {
      const std::string sPath = (fs::path(m_Dm->ReportsDir()) / v[C.nOpened]).string();
      EXPECT_EQ(m_Runner.m_Calls, (std::vector<std::vector<std::string>>{{"xdg-open", sPath}}));
    }
    if (C.pButton == T.BtRpTargetResults) {  // both files carry one stamp
      // Cuts out the 14 digits of the stamp: counted from the end they start at 4 + 14 = 18 for
      // .xml and at 5 + 14 = 19 for .xlsx.
      EXPECT_EQ(v[0].substr(v[0].size() - 18, 14), v[1].substr(v[1].size() - 19, 14));
    }
  }
  EXPECT_EQ(m_pMain->LbStatus->text().toStdString(), "Exportbestand is aangemaakt (bevat 1 factuur)");
  EXPECT_EQ(sTitle, "Bevestiging");  // a question, titled as every question of the program
  EXPECT_NE(sAsked.find("van 01-01-2024 tot 31-12-2024 (366 dagen) naar AFAS te exporteren."), std::string::npos)
      << sAsked;
  EXPECT_EQ(m_Modal.m_nShown, 1);
  EXPECT_EQ(m_Modal.m_nUnexpected, 0);
  EXPECT_EQ(Booking(), 1);
  const std::string sCsv = ReadTextFile(fs::path(m_Dm->ReportsDir()) / Files().at(0));
  EXPECT_NE(sCsv.find(";D363;8000;F2024-001;"), std::string::npos) << sCsv;
}

TEST_F(ReportTabFrmTest, TheExportTakesItsOptionsFromTheTab) {
  PrepareEveryReport();
  TReportTabFrm& T = *Tab();
  T.EdRpStartDate->setText(QStringLiteral("01-03-2024"));
  T.EdRpEndDate->setText(QStringLiteral("31-03-2024"));

  // No package chosen: the message comes before anything is asked.
  T.BtRpBoekhoudExport->click();
  ASSERT_EQ(m_Dlg.Shown.size(), 1u);
  EXPECT_EQ(m_Dlg.Shown[0].second, "Kies eerst naar welk boekhoudpakket u wilt exporteren.");
  EXPECT_EQ(m_Modal.m_nShown, 0);

  // Twinfield takes the single month; a second run finds the invoice exported already,
  // unless the tab asks for the exported ones again.
  T.CbRpBoekhoudPakket->setCurrentIndex(3);
  struct TRun {
    bool bAgain, bFile;
  };
  // The order matters, since the booking code set by the first run is what the second meets: a
  // file, then a warning without a file, then a file again with the box ticked, while the code
  // stays 1.
  for (const TRun& R : {TRun{false, true}, TRun{false, false}, TRun{true, true}}) {
    SCOPED_TRACE(R.bAgain);
    m_Modal.Then([](QDialog&) { return static_cast<int>(QMessageBox::Ok); });
    T.ChkRpInclPrevExportedInvoices->setChecked(R.bAgain);
    for (const std::string& s : Files()) fs::remove(fs::path(m_Dm->ReportsDir()) / s);
    m_Dlg.Shown.clear();
    T.BtRpBoekhoudExport->click();
    ASSERT_EQ(m_Dlg.Shown.size(), 1u);
    EXPECT_EQ(m_Dlg.Shown[0].first, R.bFile ? dkInformation : dkWarning) << m_Dlg.Shown[0].second;
    EXPECT_EQ(Booking(), 1);
    ASSERT_EQ(Files().size(), R.bFile ? 1u : 0u);
    if (R.bFile) {
      EXPECT_NE(ReadTextFile(fs::path(m_Dm->ReportsDir()) / Files()[0]).find("VRK;EUR;05-03-2024;2024/03;F2024-001;"),
                std::string::npos);
    }
  }
  EXPECT_EQ(m_Modal.m_nUnexpected, 0);
}

TEST_F(ReportTabFrmTest, TheWriteGateStopsTheExportBeforeItAsksAnything) {
  PrepareEveryReport();
  Tab()->CbRpBoekhoudPakket->setCurrentIndex(1);
  // Shared with another workstation that holds the lock; this one has never been started.
  TSyncThread Sync(nullptr, nullptr, "", "", "", "");
  Sync.InitBackground(true, 5);
  struct TCase {
    const char* sWho;
    bool bAllowWrite;
    TSyncThread* pSync;
    const char* sStart;
  };
  // Each case fails one condition alone: the first lacks the right and has no thread, the second
  // has the right but not the lock. Both messages share their opening and differ from there.
  for (const TCase& C :
       {TCase{"a reader", false, nullptr, "heeft u rechten nodig om de administratie te bewerken."},
        TCase{"no write lock", true, &Sync, "moeten wijzigingen in de administratie gemaakt worden."}}) {
    SCOPED_TRACE(C.sWho);
    m_Dm->Login.m_bAllowWrite = C.bAllowWrite;
    m_pData->SyncAdapter().SetThread(C.pSync);
    m_Dlg.Shown.clear();
    Tab()->BtRpBoekhoudExport->click();
    ASSERT_EQ(m_Dlg.Shown.size(), 1u);
    EXPECT_EQ(m_Dlg.Shown[0].first, dkInformation);
    EXPECT_TRUE(
        StartsWith(m_Dlg.Shown[0].second, std::string("Voor het exporteren van facturen naar de boekhouding ") + C.sStart))
        << m_Dlg.Shown[0].second;
    EXPECT_EQ(m_Modal.m_nShown, 0);
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(Booking(), 0);
  }
  // The lock is asked for at once.
  EXPECT_TRUE(Sync.IsTaskPresent(stCheckoutForReadingOrWriting));
  m_pData->SyncAdapter().SetThread(nullptr);

  // The reports only read: a reader gets them.
  m_Dm->Login.m_bAllowWrite = false;
  Tab()->BtRpUrenControle->click();
  // The refused exports left the folder empty, so the one file is this report's.
  EXPECT_EQ(Files().size(), 1u);
}

TEST_F(ReportTabFrmTest, AReportThatCannotBeSavedShowsTheErrorAndNoClosingMessage) {
  // SetUp made the folder; removing it makes the save fail, and the last check sees that the
  // failing report did not create it again.
  fs::remove_all(m_Dm->ReportsDir());
  m_Dlg.Shown.clear();
  Tab()->BtRpDeclarations->click();
  ASSERT_EQ(m_Dlg.Shown.size(), 1u);
  EXPECT_EQ(m_Dlg.Shown[0].first, dkError);
  EXPECT_NE(m_Dlg.Shown[0].second.find("Declaraties "), std::string::npos) << m_Dlg.Shown[0].second;
  EXPECT_NE(m_Dlg.Shown[0].second.find("bestaat niet"), std::string::npos) << m_Dlg.Shown[0].second;
  EXPECT_FALSE(fs::exists(m_Dm->ReportsDir()));
}

// A report that ends in a warning after its steps leaves the status line as it was before the
// press, not at its last step.
TEST_F(ReportTabFrmTest, AReportEndingInAWarningAfterItsStepsLeavesTheStatusLineAsItWas) {
  TReportTabFrm& T = *Tab();
  T.EdRpStartDate->setText(QStringLiteral("01-01-2025"));  // no hours in 2025
  T.EdRpEndDate->setText(QStringLiteral("31-12-2025"));
  // A known text tells a line that was put back from one that was merely emptied.
  m_pMain->LbStatus->setText(QStringLiteral("Vorige melding"));
  m_Dlg.Shown.clear();
  T.BtRpUrenControle->click();
  ASSERT_EQ(m_Dlg.Shown.size(), 1u);
  EXPECT_EQ(m_Dlg.Shown[0].first, dkWarning);
  EXPECT_EQ(m_pMain->LbStatus->text().toStdString(), "Vorige melding");
  EXPECT_EQ(m_pMain->Progress(), 0);
}

}  // namespace
