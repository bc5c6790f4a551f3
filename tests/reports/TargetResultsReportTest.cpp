/*
 * Runs the report of goal measurements on a test database and checks what it leaves behind: an XML
 * file and a readable Excel sheet in the reports folder, and the dialogs, progress and opened file
 * in the recording host. The fixture makes two clients with a trajectory each; a test adds
 * measurements, runs the report with Inputs at a fixed moment, then reads the folder and the host.
 * After the full run come the cases that stop early, where no file may be left, and the case of an
 * empty provider code.
 */
#include "reports/TargetResultsReport.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>

#include "components/ZqFormat.h"
#include "platform/workbook/ZqXlsLoader.h"
#include "support/RecordingReportHost.h"
#include "support/CareFixture.h"

namespace fs = std::filesystem;

namespace {

// The provider code, the company without its spaces and signs, and the moment of the run as
// ddmmyyyyhhmmss. Both files of one run carry the same stamp.
constexpr const char* kXmlName = "12345678_XML_KWAL_ZorgWelzijnBV_15032024102009.xml";
constexpr const char* kOverviewName = "Doelrealisatie-Overzicht_ZorgWelzijnBV_15032024102009.xlsx";

class TargetResultsReportTest : public TCareFixture {
 protected:
  void SetUp() override {
    TCareFixture::SetUp();
    m_sReports = (m_TempDir.Path() / "Reports").string();
    fs::create_directories(m_sReports);
    // Holds all five characters that XML escapes, so a key written without escaping would break
    // the parse or come back changed.
    m_Dm->DbExecSQL("UPDATE SETTINGS SET FINFCARE_KEY = :P1", {"KEY&<1>\"'"});
    m_Dm->DbExecSQL(FormatUS("UPDATE CLIENTEN SET FDEBITEURNR = 1001 WHERE FBSN = %d", m_nBsn));
    AddClient(12345674, "Piet Klein", "Klein, Piet");
    m_Dm->DbExecSQL("UPDATE CLIENTEN SET FDEBITEURNR = 1002 WHERE FBSN = 12345674");
    m_nJan = AddTrajectory();
    m_nPiet = AddTrajectory({.nBsn = 12345674});
  }

  // The status does not select: AddFour stores one row with status 0, and that row is expected in
  // the report like the others.
  void AddScore(int32_t nProd, int32_t nPerson, int32_t nType, int32_t nScore, int32_t nDate, int32_t nStatus = 1) {
    m_Dm->DbExecSQL(FormatUS("INSERT INTO PROD_SCORES (FPROD, FPERSON_TYPE, FSCORE_TYPE, FSCORE, FDATE, FSTATUS) "
                             "VALUES (%d, %d, %d, %d, %d, %d)",
                             nProd, nPerson, nType, nScore, nDate, nStatus));
  }

  // Three measurements of one client, one of another (whose BSN has eight digits), one outside the period.
  void AddFour() {
    AddScore(m_nJan, 1, 1, 8, EncodeDate(2024, 3, 1));
    AddScore(m_nJan, 2, 2, -1, EncodeDate(2024, 2, 10), 0);
    AddScore(m_nPiet, 10, 1, 10, EncodeDate(2024, 3, 5));
    AddScore(m_nJan, 4, 2, 2, EncodeDate(2024, 3, 10));
    // One day before the period of Inputs, which starts on 1 January 2024; a report without a
    // lower bound would count five measurements.
    AddScore(m_nJan, 5, 1, 0, EncodeDate(2023, 12, 31));
  }

  TReportInputs Inputs(const std::string& sCompany = "Zorg & Welzijn B.V.", const std::string& sAgb = "12345678") {
    TReportInputs In;
    In.Period = {EncodeDate(2024, 1, 1), EncodeDate(2024, 3, 31)};
    In.sCompany = sCompany;
    In.sAgb = sAgb;
    In.sReportsDir = m_sReports;
    In.nToday = TEST_DATE;
    // 10:20:09 as a fraction of the day, which becomes 102009 in the file names.
    In.dtNow = TEST_DATE + (10 * 3600 + 20 * 60 + 9) / 86400.0;
    return In;
  }

  std::vector<std::string> Files() {
    std::vector<std::string> v;
    for (const auto& E : fs::directory_iterator(m_sReports)) v.push_back(E.path().filename().string());
    // A directory is read in no fixed order. Sorted, the XML name comes first, since a digit sorts
    // before the D.
    std::sort(v.begin(), v.end());
    return v;
  }

  std::string m_sReports;
  TRecordingReportHost m_Host;
  int32_t m_nJan = 0, m_nPiet = 0;
};

TEST_F(TargetResultsReportTest, TwoClientsWithFourMeasurements) {
  AddFour();
  RunTargetResultsReport(*m_Dm, m_Host, Inputs());
  ASSERT_EQ(Files(), (std::vector<std::string>{kXmlName, kOverviewName}));

  const std::string sXml = ReadTextFile(fs::path(m_sReports) / kXmlName);
  const fs::path Golden = TestDataDir() / "reports" / "target_results.xml";
  // With the variable set to 1 the golden file is rewritten from this run. The added failure keeps
  // such a run from passing, as the comparison below then reads back the text just written.
  if (const char* s = std::getenv("TVL_REGEN_GOLDEN"); s && std::string(s) == "1") {
    WriteTextFile(Golden, sXml);
    ADD_FAILURE() << "regenerated " << Golden;
  }
  EXPECT_EQ(sXml, ReadTextFile(Golden));
  pugi::xml_document Doc;
  ASSERT_TRUE(Doc.load_string(sXml.c_str()));
  EXPECT_STREQ(Doc.select_node("//Pakbon").node().attribute("Licentiesleutel").value(), "KEY&<1>\"'");

  EXPECT_TRUE(m_Host.Asked.empty());
  EXPECT_EQ(m_Host.Feedback, std::vector<std::string>{"Rapporten genereren...|Rapporten zijn aangemaakt|100"});
  ASSERT_EQ(m_Host.Shown.size(), 1u);
  EXPECT_EQ(m_Host.Shown[0].first, dkInformation);
  EXPECT_EQ(m_Host.Shown[0].second,
            std::string("Rapport '") + kXmlName +
                "' is gegenereerd en opgeslagen in de Tovenlark/Reports map. Het bevat 4 metingen voor 2 "
                "cliënten.\rDaarnaast is een Doelrealisatie-Overzicht Excel bestand met hetzelfde tijdstip "
                "aangemaakt als leesbare versie.\r\rTip: Met een dubbelklik in de statusregel onderaan het "
                "hoofdscherm opent u de Tovenlark map.");
  EXPECT_EQ(m_Host.Opened, std::vector<std::string>{(fs::path(m_sReports) / kOverviewName).string()});

  TZqWorkbook Book;
  ZqLoadXlsx((fs::path(m_sReports) / kOverviewName).string(), Book);
  ASSERT_EQ(Book.SheetCount(), 1);
  const TZqSheet& S = Book.Sheet(1);
  EXPECT_EQ(S.Name(), "Blad1");
  // A missing cell reads as a marker text, which tells it apart from a cell that is there but
  // empty.
  auto Text = [&S](int r, int c) {
    const TZqCell* p = S.Cell(r, c);
    return p ? p->sText : std::string("<none>");
  };
  // Ordered by BSN and then by date as a date: 10-02 comes before 01-03, which a sort on the shown
  // text would turn round. Codes are spelled out: type 1 is CT and 2 is GAS, person 1 becomes "01:
  // Cliënt" in two digits, and a score keeps its number, with its sign, before the text.
  const std::vector<std::vector<std::string>> Expected = {
      {"12345674", "Piet Klein", "05-03-2024", "CT", "10: Anders", "10: Uitermate tevreden"},
      {"123456782", "Jan de Vries", "10-02-2024", "GAS", "02: Behandelaar", "-1: Doel niet behaald (Slechter!)"},
      {"123456782", "Jan de Vries", "01-03-2024", "CT", "01: Cliënt", "8: Tevreden"},
      {"123456782", "Jan de Vries", "10-03-2024", "GAS", "04: Vader", "2: Doel behaald"},
  };
  // The measurements start in row 6, under the headings of row 5, and cells count from 1, so four
  // of them end at row 9.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 6; ++c) {
      EXPECT_EQ(Text(r + 6, c + 1), Expected[r][c]) << "row " << r + 6 << " col " << c + 1;
      EXPECT_EQ(S.Cell(r + 6, c + 1)->Kind, TZqCellKind::Text);
      EXPECT_EQ(Book.Format(S.EffectiveFormat(r + 6, c + 1)).HAlign, TZqHAlign::Left);
    }
  EXPECT_EQ(S.RowCount(), 9);
  EXPECT_EQ(Text(1, 1), "Doelrealisatie overzicht");
  EXPECT_EQ(Text(1, 6), "Tovenlark 15-03-2024");
  EXPECT_EQ(Text(3, 1), "AGB    :");
  EXPECT_EQ(Text(3, 2), "12345678");
  EXPECT_EQ(Text(4, 2), "Zorg & Welzijn B.V.");
  EXPECT_EQ(Text(5, 1), "Cliënt BSN");
  EXPECT_EQ(Text(5, 6), "Score");
  const TZqCellFormat& Title = Book.Format(S.Cell(1, 1)->nFormat);
  EXPECT_TRUE(Title.Font.bBold);
  EXPECT_EQ(Title.Font.dSize, 20);
  const TZqCellFormat& Head = Book.Format(S.Cell(5, 3)->nFormat);
  EXPECT_EQ(Head.Fill, TZqFillPattern::Solid);
  EXPECT_EQ(Book.ResolveColor(Head.FillColor, 0xABCDEF), 0x000000u);
  EXPECT_EQ(Book.ResolveColor(Head.Font.Color, 0xABCDEF), 0xFFFFFFu);
  EXPECT_EQ(Book.Format(S.Cell(1, 6)->nFormat).HAlign, TZqHAlign::Right);
  EXPECT_TRUE(Book.Format(S.Cell(4, 6)->nFormat).Font.bItalic);
  // The writer rounds widths to whole pixels.
  EXPECT_NEAR(S.ColWidth(2), 9500 / 256.0, 0.15);
  // 4754/256 is 18.57 characters. One pixel is about 0.143 of a character when a digit is 7 pixels
  // wide, hence the tolerance of 0.15.
  EXPECT_NEAR(S.ColWidth(7), 4754 / 256.0, 0.15);
  EXPECT_EQ(Book.Format(S.ColInfo(7).nFormat).HAlign, TZqHAlign::Right);
  EXPECT_NEAR(S.RowHeight(1), 26.25, 0.01);
  EXPECT_EQ(S.Selection(), std::make_pair(7, 6));
}

// Measurements are present, so the missing key is what stops the report. The company is empty as
// well, yet nothing is asked: the key is checked before the name.
TEST_F(TargetResultsReportTest, WithoutKeyOnlyTheHelp) {
  AddFour();
  m_Dm->DbExecSQL("UPDATE SETTINGS SET FINFCARE_KEY = ''");
  RunTargetResultsReport(*m_Dm, m_Host, Inputs(""));
  EXPECT_TRUE(m_Host.Asked.empty());
  ASSERT_EQ(m_Host.Shown.size(), 1u);
  EXPECT_EQ(m_Host.Shown[0].first, dkInformation);
  // This comparison follows any change made in TargetResultsKeyHelp; the two searches below hold
  // parts of the wording itself.
  EXPECT_EQ(m_Host.Shown[0].second,
            TargetResultsKeyHelp("in het instellingenscherm bij 'Doelrealisatie activatiecode'", "hier"));
  EXPECT_NE(m_Host.Shown[0].second.find("welke u in het instellingenscherm bij 'Doelrealisatie activatiecode' dient "
                                       "in te vullen. De sleutel kunt u opvragen bij InfinitCare (https://"),
            std::string::npos);
  EXPECT_NE(m_Host.Shown[0].second.find(").\r\rNadat deze sleutel is ingevoerd kunt u in het zorgtrajectenscherm met "
                                       "de knop [Doelrealisatie] metingen toevoegen en deze hier exporteren."),
            std::string::npos);
  EXPECT_TRUE(Files().empty());
}

TEST_F(TargetResultsReportTest, ACompanyWithoutLettersAsksAndFallsBack) {
  AddFour();
  // Scripts the first question only: the first run gets false and ends. The second run finds the
  // script empty and gets bAnswerOk, which is true, so it goes on under the fallback name.
  m_Host.Answers = {false};
  RunTargetResultsReport(*m_Dm, m_Host, Inputs(" & . "));
  ASSERT_EQ(m_Host.Asked.size(), 1u);
  EXPECT_EQ(m_Host.Asked[0].first, dkWarning);
  EXPECT_NE(m_Host.Asked[0].second.find("ontvanger veplicht uw bedrijfsnaam"), std::string::npos);
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(m_Host.Shown.empty());

  RunTargetResultsReport(*m_Dm, m_Host, Inputs(" & . "));
  ASSERT_EQ(Files(), (std::vector<std::string>{"12345678_XML_KWAL_Tovenlark_15032024102009.xml",
                                               "Doelrealisatie-Overzicht_Tovenlark_15032024102009.xlsx"}));
  TZqWorkbook Book;
  ZqLoadXlsx((fs::path(m_sReports) / "Doelrealisatie-Overzicht_Tovenlark_15032024102009.xlsx").string(), Book);
  EXPECT_EQ(Book.Sheet(1).Cell(4, 2)->sText, "Tovenlark");
}

TEST_F(TargetResultsReportTest, APeriodWithoutMeasurementsWritesNothing) {
  AddFour();
  TReportInputs In = Inputs();
  // Starts after the latest measurement, that of 10 March 2024, and has no end, so no row matches.
  In.Period = {EncodeDate(2024, 4, 1), kReportOpenEnd};
  RunTargetResultsReport(*m_Dm, m_Host, In);
  ASSERT_EQ(m_Host.Shown.size(), 1u);
  EXPECT_EQ(m_Host.Shown[0].first, dkWarning);
  EXPECT_EQ(m_Host.Shown[0].second,
            "Voor de gespecificeerde periode zijn nog géén doelrealisatiemetingen ingevoerd, er is geen rapport "
            "gegenereerd. De periode geldt voor de datum van de meting.\r\rTip: In het hoofdscherm kunt u onder de lijst met zorgtrajecten via de knop "
            "[Doelrealisatie] metingen invoeren.");
  EXPECT_TRUE(Files().empty());
  // Finding nothing comes before the progress feedback, so the warning is the only sign to the
  // user.
  EXPECT_TRUE(m_Host.Feedback.empty());
}

TEST_F(TargetResultsReportTest, AnUnknownInstrumentRaisesBeforeAnyFile) {
  AddFour();
  // The date lies within the period, so the report does reach this row with its unknown type.
  AddScore(m_nPiet, 3, 7, 1, EncodeDate(2024, 3, 6));
  try {
    RunTargetResultsReport(*m_Dm, m_Host, Inputs());
    ADD_FAILURE();
  } catch (const EZqError& e) {
    EXPECT_STREQ(e.what(), "Doelrealisatie GebruiktMeetinstrument int-code onbekend (7)");
  }
  // The four good measurements do not lead to a partial result: the unknown code must surface
  // before the first file is written.
  EXPECT_TRUE(Files().empty());
}

TEST_F(TargetResultsReportTest, AnEmptyAgbCodeGivesEmptyValues) {
  AddScore(m_nJan, 1, 1, 8, EncodeDate(2024, 3, 1));
  RunTargetResultsReport(*m_Dm, m_Host, Inputs("Zorg", ""));
  const std::string sName = "_XML_KWAL_Zorg_15032024102009.xml";
  ASSERT_TRUE(fs::exists(fs::path(m_sReports) / sName));
  const std::string sXml = ReadTextFile(fs::path(m_sReports) / sName);
  // The attributes stay in the file with an empty value instead of being left out, just as the
  // file name keeps the underscore that follows the code.
  EXPECT_NE(sXml.find("\t<Zorgaanbieder zorgaanbiedercode=\"\">\n"), std::string::npos);
  EXPECT_NE(sXml.find(" Zorgaanbiedercode=\"\" "), std::string::npos);
  ASSERT_EQ(m_Host.Shown.size(), 1u);
  EXPECT_NE(m_Host.Shown[0].second.find(" Het bevat 1 meting voor 1 cliënt.\r"), std::string::npos) << m_Host.Shown[0].second;
}

}  // namespace
