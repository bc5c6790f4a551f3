/*
 * Checks that printing a trajectory's detail screen puts the values now on the screen, saved or
 * not, into a PDF in the reports folder and hands its path to an opener. The fixture seeds the
 * database, installs a PDF renderer for sheets, then builds the main window, whose hooks create
 * the trajectory screen. Each test opens that screen with OpenDetails(), changes some fields and
 * calls Print(), which collects the opened paths in m_Opened instead of starting a viewer.
 */
#include "care/ui/TrajectoryPrintFrm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "care/ui/TrajectoriesFrm.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "shell/ZQFmxUtils.h"
#include "platform/workbook/ZqPdfRenderer.h"
#include "shell/MainFrm.h"
#include "shell/ShellDataAdapter.h"
#include "shell/ShellScreens.h"
#include "support/ShellTestSupport.h"
#include "support/CareFixture.h"
#include "support/WorkbookFixture.h"

namespace fs = std::filesystem;

namespace {

// Ties the main window to the trajectory screen. PrepareGrids creates pFrm and the other hooks
// call through it unchecked, so PrepareGrids has to run first.
class TPrintHooks : public TZqScreenHooks {
 public:
  explicit TPrintHooks(TDM& Dm) : m_Dm(Dm) {}
  void PrepareGrids(TFrmMain& M) override {
    // A repeated call keeps the screen that exists, so references to it stay valid.
    if (pFrm == nullptr) pFrm = new TTrajectoriesFrm(m_Dm, M);
  }
  void LoadProductenGridFromDB(TFrmMain&) override { pFrm->LoadProductenGridFromDB(m_Dm.Product.ID()); }
  void UpdateProductenGridRow(TFrmMain&, int nRow) override { pFrm->UpdateProductenGridRow(nRow); }
  void FillProductDetails(TFrmMain&) override { pFrm->FillProductDetails(); }
  void BtPrDtCloseClick(TFrmMain&) override { pFrm->BtPrDtCloseClick(true); }
  TTrajectoriesFrm* pFrm = nullptr;

 private:
  TDM& m_Dm;
};

class TrajectoryPrintFrmTest : public TCareFixture {
 protected:
  void SetUp() override {
    TCareFixture::SetUp();
    m_Dm->m_sIniDir = m_TempDir.Path().string();
    m_Dm->m_sDataDir = m_TempDir.Path().string();
    fs::create_directories(m_Dm->ReportsDir());
    TestApp();
    SeedProductCodes();
    ZqSetSheetRenderer(&m_Pdf);
    m_Data = std::make_unique<TShellDataAdapter>(*m_Dm);
    m_Hooks = std::make_unique<TPrintHooks>(*m_Dm);
  }
  void TearDown() override {
    // The renderer was registered as a bare pointer to the member m_Pdf, so it is withdrawn before
    // the fixture and that member are gone.
    ZqSetSheetRenderer(nullptr);
    // The window is built on m_Data, m_Dialogs and m_Hooks, and is destroyed here so that it is
    // gone before the base fixture tears down its own part.
    m_Main.reset();
    TCareFixture::TearDown();
  }
  // The detail screen of a stored trajectory with its client's and the settings' data.
  TTrajectoriesFrm& OpenDetails() {
    m_nProd = AddTrajectory();
    m_Dm->DbExecSQL("UPDATE SETTINGS SET FCOMPANY = 'Zorg BV'");
    // The sort name holds a slash and a colon on purpose: it becomes part of the PDF's file name,
    // where neither may appear.
    m_Dm->DbExecSQL(FormatUS("UPDATE CLIENTEN SET FSTRAAT = 'Dorpsstraat', FHUISNR = 12, FPOSTCODE = '1234 AB', "
                             "FGESLACHT = 1, FGEBOORTEDATUM = %d, FAAN = 1, FSORTNAAM = 'Vries/de: Jan'",
                             EncodeDate(2012, 6, 3)));
    m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FREMARKS = 'Opgeslagen opmerking', FS1PLAN_CODE = 4711, "
                             "FBES_NR = 3003, FTWS_DATUM = %d WHERE FID = %d",
                             EncodeDate(2023, 12, 20), m_nProd));
    m_Main = std::make_unique<TFrmMain>(*m_Data, m_Dialogs, m_Hooks.get(), false);
    m_Main->FormCreate();
    // FormCreate() has made the window call PrepareGrids by now; before that pFrm is still null.
    TTrajectoriesFrm& F = *m_Hooks->pFrm;
    F.BtPrNewOrEditProjectClick(false);
    return F;
  }
  void Print(TTrajectoriesFrm& F) {
    BtPrDtPrintClick(*m_Main, F, *m_Dm, [this](const std::string& s) { m_Opened.push_back(s); });
  }

  TZqPdfRenderer m_Pdf;
  std::unique_ptr<TShellDataAdapter> m_Data;
  std::unique_ptr<TPrintHooks> m_Hooks;
  TScriptedDialogs m_Dialogs;
  std::unique_ptr<TFrmMain> m_Main;
  std::vector<std::string> m_Opened;
  int32_t m_nProd = 0;
};

// Text taken from a PDF breaks lines and pages where the layout does, so both sides are compared
// without blanks: "1234 AB" is searched as "1234AB".
std::string NoBlanks(std::string s) {
  std::erase_if(s, [](char c) { return c == ' ' || c == '\n' || c == '\f'; });
  return s;
}

TEST_F(TrajectoryPrintFrmTest, ThePrintShowsTheScreensValuesAndIsOpened) {
  TTrajectoriesFrm& F = OpenDetails();
  F.EdPrDtTwsNr->setText("7777");  // not saved
  F.EdPrDtBeschikIngangsdatum->setText("15-12-2023");
  F.EdPrDtTwsTijd->setText("10:30");
  ComboSelectByTagString(m_Main->CbPrDtVerwijzerType, "02");
  F.EdPrDtVerwijzernaam->setText("Dokter Jansen");
  TProductDetailsPrintData D;
  const std::string sSort = ReadProductDetailsPrintData(*m_Main, F, *m_Dm, D);
  EXPECT_EQ(sSort, "Vries/de: Jan");
  EXPECT_EQ(D.Texts[pdiTwsNr], "7777");
  EXPECT_EQ(D.Texts[pdiRemarks], "Opgeslagen opmerking");
  EXPECT_EQ(D.Texts[pdiSamen1Plan], "4711");

  Print(F);
  ASSERT_EQ(m_Opened.size(), 1u);
  const fs::path File(m_Opened[0]);
  EXPECT_EQ(File.parent_path(), fs::path(m_Dm->ReportsDir()));
  // The slash and the colon of "Vries/de: Jan" are dropped, which leaves "Vriesde Jan", and the
  // time is written with underscores.
  EXPECT_TRUE(std::regex_match(File.filename().string(),
                               std::regex("ZorgtrajectDetails - Vriesde Jan - [0-9]{4}-[0-9]{2}-[0-9]{2} "
                                          "[0-9]{2}_[0-9]{2}_[0-9]{2}\\.pdf")))
      << File;
  const std::string sInfo = PdfInfo(File.string());
  EXPECT_NE(sInfo.find("595 x 842 pts (A4)"), std::string::npos) << sInfo;
  const std::string sText = NoBlanks(PdfText(File.string()));
  int nFilled = 0;
  for (size_t i = 0; i < D.Texts.size(); ++i) {
    if (D.Texts[i].empty()) continue;
    ++nFilled;
    EXPECT_NE(sText.find(NoBlanks(D.Texts[i])), std::string::npos) << i << " " << D.Texts[i];
  }
  // The loop skips empty texts, so without this count a field that silently stopped being filled
  // would go unnoticed.
  EXPECT_EQ(nFilled, 32);
  EXPECT_NE(sText.find("Zorgtrajectdetails"), std::string::npos);
  EXPECT_EQ(m_Main->LbStatus->text().toStdString(),
            "Zorgtrajectdetails aangemaakt in Tovenlark/Reports. Dubbelklik deze statusregel om Tovenlark folder te "
            "openen.");
}

TEST_F(TrajectoryPrintFrmTest, ALongProductTextTakesThreeLines) {
  TTrajectoriesFrm& F = OpenDetails();
  std::string sCode;
  // Twenty words of seven characters, the space included, give exactly the 140 characters that the
  // resize then fixes.
  for (int i = 0; i < 20; ++i) sCode += "Woord" + std::to_string(i % 10) + " ";
  sCode.resize(140, 'x');
  m_Main->CbPrDtCode->setEditable(true);
  m_Main->CbPrDtCode->setEditText(QString::fromStdString(sCode));
  Print(F);
  ASSERT_EQ(m_Opened.size(), 1u);
  const std::string sBox = RunCommand("pdftotext -bbox '" + m_Opened[0] + "' -");
  std::regex Re("yMin=\"([0-9.]+)\"[^>]*>(Woord[0-9]|x+)</word>");
  std::set<long> Lines;
  // Words on one printed line share their top edge, so the number of different rounded yMin values
  // is the number of lines.
  for (std::sregex_iterator it(sBox.begin(), sBox.end(), Re), e; it != e; ++it) Lines.insert(std::lround(std::stod((*it)[1])));
  EXPECT_EQ(Lines.size(), 3u) << sBox;
}

TEST_F(TrajectoryPrintFrmTest, AFileThatCannotBeWrittenRaisesAndOpensNothing) {
  TTrajectoriesFrm& F = OpenDetails();
  // A plain file takes the place of the folder, so no PDF can be created below that path, whatever
  // rights the test runs with.
  fs::remove_all(m_Dm->ReportsDir());
  { std::ofstream(m_Dm->ReportsDir()) << "geen map"; }
  EXPECT_THROW(Print(F), EZqError);
  EXPECT_TRUE(m_Opened.empty());
}

}  // namespace
