/*
 * Runs the production accounting report on claim lines put in a scenario database and checks the
 * workbook it saves. A test attaches lines to the claim message made in SetUp, Run() creates the
 * report and loads the file passed to the host, and DataRows turns the sheet into comparable text.
 * The expected rows follow one pattern: claim lines, a subtotal per category, a total per debtor
 * and a grand total at the end. Other tests cover which lines count, how quantities and euro lines
 * are shown, and the runs that must leave no report behind.
 */
#include "reports/ProdVerantwReport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "components/ZqFormat.h"
#include "platform/base/ZqError.h"
#include "platform/workbook/ZqXlsLoader.h"
#include "reports/ProdVerantwSheet.h"
#include "support/ReportTestSupport.h"
#include "support/CareFixture.h"

namespace fs = std::filesystem;

namespace {

// 15-03-2024 10:11:12
const TDateTime kNow = EncodeDate(2024, 3, 15) + (10 * 3600 + 11 * 60 + 12) / 86400.0;
// The company name loses its space and ampersand in the file name, and kNow is written as day,
// month, year and time without separators.
const char* const kFile = "Productieverantwoording_ZorgCo_15032024101112.xlsx";

// A granted claim line: only those count as produced.
TLineSpec Hours(int32_t nVol, int32_t nTarief = 6000) {
  // Amounts are in cents: 12 units at 6000 give 72000, shown as 720. A negative volume gives a
  // negative total, which the correction test uses. The trajectory is left at the default of
  // TLineSpec unless the caller sets nProd.
  TLineSpec L;
  L.sRet = "0200";
  L.bIsOK = true;
  L.nDcVol = nVol;
  L.nDcEenheid = 4;
  L.nTarief = nTarief;
  L.nTotal = nVol * nTarief;
  return L;
}

// A line claimed in euros has a tariff of one cent, so its volume and its total are the same
// number: 15000 stands for 150 euro.
TLineSpec EuroLine(int32_t nProd, int32_t nCents) {
  TLineSpec L;
  L.sRet = "0200";
  L.bIsOK = true;
  L.nProd = nProd;
  L.nDcVol = nCents;
  L.nDcEenheid = 83;
  L.nTarief = 1;
  L.nTotal = nCents;
  return L;
}

// Columns A and D..I of each data row (from row 6); numbers marked with '#'.
std::vector<std::string> DataRows(const TZqSheet& S) { return SheetRows(S, 6, {1, 4, 5, 6, 7, 8, 9}); }

// Shared state of these tests: the folder, the claim message that lines are attached to, the
// recording host and the inputs. The period is not set here, which the report shows as unbounded
// on both sides.
class ProdVerantwReportTest : public TCareFixture {
 protected:
  void SetUp() override {
    TCareFixture::SetUp();
    m_sReports = (m_TempDir.Path() / "Reports").string();
    fs::create_directories(m_sReports);
    In.sReportsDir = m_sReports;
    In.sCompany = "Zorg & Co";
    In.sAgb = "12345678";
    In.nToday = TEST_DATE;
    In.dtNow = kNow;
    BuildHoursScenario();
    m_nMsg = AddClaimMsg(m_nDc, false);
  }

  std::string Path(const std::string& sName = kFile) const { return (fs::path(m_sReports) / sName).string(); }

  // Runs the report and reads the workbook it opened.
  TZqWorkbook Run() {
    RunProdVerantwReport(*m_Dm, Host, In);
    TZqWorkbook Book;
    EXPECT_EQ(Host.Opened.size(), 1u);
    if (!Host.Opened.empty()) ZqLoadXlsx(Host.Opened.back(), Book);
    return Book;
  }

  // Folders count as entries too, which the last test relies on.
  size_t FilesInReports() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(m_sReports), fs::directory_iterator()));
  }

  // A trajectory of its own with one tariff linked for all of 2024.
  int32_t TrajectoryWithTariff(int32_t nEenheid, int32_t nPrijs, const std::string& sCode) {
    TTrajSpec T;
    T.sCode = sCode;
    // The price is part of the number, so prices 5000 and 6000 give 11000 and 12000. Two calls
    // with the same price in one test would share a number.
    T.nTwsNr = 6000 + nPrijs;
    const int32_t nProd = AddTrajectory(T);
    // The tariff itself runs from day 0 to the largest 32-bit value, so its own dates set no
    // limit.
    LinkTariff(nProd, AddTariff(nEenheid, nPrijs, 0, 2147483647, 2, sCode));
    return nProd;
  }

  std::string m_sReports;
  int32_t m_nMsg = 0;
  TRecordingReportHost Host;
  TReportInputs In;
};

TEST_F(ProdVerantwReportTest, OneKeyGivesLineSubtotalDebtorAndGrandTotalWithTheHeaderBlock) {
  AddClaimLine(m_nMsg, Hours(12));
  const TZqWorkbook Book = Run();
  EXPECT_EQ(Host.Opened[0], Path());
  const TZqSheet& S = Book.Sheet(1);
  EXPECT_EQ(S.Name(), "Blad1");
  // These are sheet rows 6 to 9: the line of 12 x 60 = 720, then the category, the debtor and the
  // grand total. The format checks below count on the last three being rows 7, 8 and 9.
  EXPECT_EQ(DataRows(S), (std::vector<std::string>{"Gemeente Testdorp|#2|02A01|#12|Uur|#60|#720",
                                                   "|||||Subtotaal categorie 2|#720",
                                                   "|||||Totaal Gemeente Testdorp|#720", "|||||Eindtotaal|#720"}));
  EXPECT_EQ(S.Cell(1, 1)->sText, "Productieverantwoording");
  EXPECT_EQ(S.Cell(1, 9)->sText, "Tovenlark 15-03-2024");
  EXPECT_EQ(S.Cell(3, 2)->sText, "AGB    :");
  EXPECT_EQ(S.Cell(3, 3)->sText, "12345678");
  EXPECT_EQ(S.Cell(4, 3)->sText, "Zorg & Co");
  // In.Period was not set, so both the first and the last day are shown as unbounded.
  EXPECT_EQ(S.Cell(3, 7)->sText, "Onbegrensd");
  EXPECT_EQ(S.Cell(4, 7)->sText, "Onbegrensd");
  EXPECT_EQ(S.Cell(5, 9)->sText, "Toegekend");
  EXPECT_DOUBLE_EQ(S.RowHeight(1), 26.25);
  EXPECT_NEAR(S.ColWidth(1), 841 / 256.0, 0.01);
  EXPECT_NEAR(S.ColWidth(10), 4754 / 256.0, 0.01);
  EXPECT_NEAR(S.PageSetup().dLeft, 0.708661417322835, 1e-9);
  EXPECT_EQ(S.PageSetup().dRight, 0);

  const TZqCellFormat& Head = Book.Format(S.Cell(5, 1)->nFormat);
  EXPECT_EQ(Book.ResolveColor(Head.Font.Color, 0), 0xFFFFFFu);
  EXPECT_EQ(Book.ResolveColor(Head.FillColor, 1), 0x000000u);
  const TZqCellFormat& Tariff = Book.Format(S.Cell(6, 8)->nFormat);
  EXPECT_EQ(Tariff.sNumFormat, ZQ_EURO_ACCOUNTING_FORMAT);
  EXPECT_FALSE(Tariff.Font.bBold);
  // Subtotal rows: bold and right over A..I; the two totals shaded 5 % and 15 % and underlined.
  const TZqWorkbook Model;
  // Indexed like rows 7 to 9. The first value is not used, because the category subtotal has no
  // shading; a negative tint makes the theme colour darker.
  const double kTint[] = {0, -0.0499893185216834, -0.149998474074526};
  for (int i = 0; i < 3; ++i) {
    for (int c : {1, 9}) {
      const TZqCellFormat& F = Book.Format(S.Cell(7 + i, c)->nFormat);
      EXPECT_TRUE(F.Font.bBold) << i;
      EXPECT_EQ(F.HAlign, TZqHAlign::Right) << i;
      EXPECT_EQ(F.sNumFormat, ZQ_EURO_ACCOUNTING_FORMAT) << i;
      EXPECT_EQ(F.Bottom.Style, i ? TZqBorderStyle::Thin : TZqBorderStyle::None) << i;
      // The expected shade is worked out from the theme colour and tint by a default workbook, so
      // the comparison is between final colours.
      if (i) {
        EXPECT_EQ(Book.ResolveColor(F.FillColor, 0), Model.ResolveColor(TZqXlsColor::Theme(0, kTint[i]), 0)) << i;
      }
    }
  }
  ASSERT_EQ(Host.Shown.size(), 1u);
  EXPECT_EQ(Host.Shown[0].second, std::string("Rapport '") + kFile +
                                  "' is gegenereerd en opgeslagen in de Tovenlark/Reports map.\r\rTip: Met een "
                                  "dubbelklik in de statusregel onderaan het hoofdscherm opent u de Tovenlark map.");
  EXPECT_EQ(Host.Feedback, std::vector<std::string>{"Rapporten genereren...|Rapporten zijn aangemaakt|100"});
  EXPECT_TRUE(Host.Asked.empty());
}

TEST_F(ProdVerantwReportTest, TwoDebtorsEachCloseWithTheirSubtotalAndTotalBeforeTheGrandTotal) {
  // By code, 400 would come after 0363; the expected rows have Anders before Testdorp, in order of
  // name.
  AddDebtor(400, "Gemeente Anders");
  TTrajSpec T;
  T.nStad = 400;
  T.nTwsNr = 5002;
  TLineSpec Other = Hours(3, 5000);
  Other.nProd = AddTrajectory(T);
  AddClaimLine(m_nMsg, Other);
  AddClaimLine(m_nMsg, Hours(12));
  // The claim falls within January, so both lines keep counting, and the header shows these dates
  // instead of the unbounded text. The grand total is 150 + 720 = 870.
  In.Period = {EncodeDate(2024, 1, 1), EncodeDate(2024, 1, 31)};
  const TZqWorkbook Book = Run();
  const TZqSheet& S = Book.Sheet(1);
  EXPECT_EQ(DataRows(S), (std::vector<std::string>{
                             "Gemeente Anders|#2|02A01|#3|Uur|#50|#150", "|||||Subtotaal categorie 2|#150",
                             "|||||Totaal Gemeente Anders|#150", "Gemeente Testdorp|#2|02A01|#12|Uur|#60|#720",
                             "|||||Subtotaal categorie 2|#720", "|||||Totaal Gemeente Testdorp|#720",
                             "|||||Eindtotaal|#870"}));
  EXPECT_EQ(S.Cell(3, 7)->sText, "01-01-2024");
  EXPECT_EQ(S.Cell(4, 7)->sText, "31-01-2024");
}

// A claim period of 100 days; the report period takes its last 50 or 51 of them.
TEST_F(ProdVerantwReportTest, OnlyALineWithMoreThanHalfItsClaimPeriodInsideCounts) {
  const int32_t nFirst = EncodeDate(2023, 1, 1);
  m_Dm->DbExecSQL(FormatUS("INSERT INTO PERIODS (FISMONTH, FID, FFIRSTDATE, FLASTDATE) VALUES (0, 9001, %d, %d)",
                           nFirst, nFirst + 99));
  // Has no WHERE, so all claims in the test database move to the period of 100 days.
  m_Dm->DbExecSQL("UPDATE DC SET FPER_ISMONTH = 0, FPER_ID = 9001");
  AddClaimLine(m_nMsg, Hours(12));
  struct TCase {
    int32_t nDaysInside;
    const char* sLine;
    const char* sTotal;
  };
  for (const TCase& C : {TCase{50, "Gemeente Testdorp|#2|02A01|#0|Uur|#60|#0", "|||||Eindtotaal|#0"},
                         TCase{51, "Gemeente Testdorp|#2|02A01|#12|Uur|#60|#720", "|||||Eindtotaal|#720"}}) {
    // The claim period ends on nFirst + 99. With 50 days inside, the report starts on nFirst + 50,
    // which is exactly half and not enough; with 51 it starts a day earlier and the line counts.
    In.Period = {nFirst + 100 - C.nDaysInside, kReportOpenEnd};
    // Run() expects one opened file, so the path of the previous case has to go.
    Host.Opened.clear();
    const TZqWorkbook Book = Run();
    const TZqSheet& S = Book.Sheet(1);
    const std::vector<std::string> Rows = DataRows(S);
    ASSERT_EQ(Rows.size(), 4u) << C.nDaysInside;
    // A line that does not count is still listed with its tariff, but with quantity and total 0,
    // so there are four rows in both cases.
    EXPECT_EQ(Rows[0], C.sLine) << C.nDaysInside;
    EXPECT_EQ(Rows[3], C.sTotal) << C.nDaysInside;
  }
}

TEST_F(ProdVerantwReportTest, QuantityIsTextWithTwoDecimalsForAFractionOrAWholePeriod) {
  struct TCase {
    double rQuantity;
    int32_t nEenheid;
    bool bText;
    const char* sText;
    double dNumber;
  };
  // Whole numbers after rounding to two decimals stay numbers, so 12.004 becomes 12 while 12.5
  // becomes text. Units 81 and 82 are written as text even when whole: 3 gives 3,00. For a text
  // cell the number stays 0, and for a number the text stays empty.
  const TCase Cases[] = {{12.0, 4, false, "", 12},   {12.5, 4, true, "12,50", 0}, {12.004, 4, false, "", 12},
                         {3, 81, true, "3,00", 0},   {0.5, 82, true, "0,50", 0}, {0, 4, false, "", 0}};
  for (const TCase& C : Cases) {
    const TProdQuantityCell Q = ProdQuantityCell(C.rQuantity, C.nEenheid);
    EXPECT_EQ(Q.bText, C.bText) << C.rQuantity;
    EXPECT_EQ(Q.sText, C.sText) << C.rQuantity;
    EXPECT_EQ(Q.dNumber, C.dNumber) << C.rQuantity;
  }
  // The text follows the program's decimal mark.
  SetProgramDecimalSeparator('.');
  EXPECT_EQ(ProdQuantityCell(12.5, 4).sText, "12.50");
  EXPECT_EQ(ProdQuantityCell(3, 81).sText, "3.00");
  // The separator is a setting of the whole program, so it is put back for the tests that run
  // after this one.
  SetProgramDecimalSeparator(',');
}

TEST_F(ProdVerantwReportTest, AEuroLineTakesTheTariffInForceOrStaysInEuros) {
  // 150 euro at 50 euro an hour is 3 hours; without a tariff it stays 150 euro at 1.00.
  AddClaimLine(m_nMsg, EuroLine(TrajectoryWithTariff(4, 5000, "02A05"), 15000));
  TTrajSpec Bare;
  Bare.sCode = "02A07";
  Bare.nTwsNr = 5007;
  AddClaimLine(m_nMsg, EuroLine(AddTrajectory(Bare), 15000));
  // Priced at the hour tariff of its trajectory, a euro line joins that trajectory's hour lines.
  AddClaimLine(m_nMsg, Hours(12));
  AddClaimLine(m_nMsg, EuroLine(TrajectoryWithTariff(4, 6000, "02A01"), 15000));
  const TZqWorkbook Book = Run();
  const TZqSheet& S = Book.Sheet(1);
  const std::vector<std::string> Rows = DataRows(S);
  ASSERT_EQ(Rows.size(), 6u);
  // Two lines on different trajectories share one row because debtor, category, code, unit and
  // tariff agree: 12 + 150 / 60 = 14.5 hours and 720 + 150 = 870 euro. The fraction makes the
  // quantity text.
  EXPECT_EQ(Rows[0], "Gemeente Testdorp|#2|02A01|14,50|Uur|#60|#870");
  EXPECT_EQ(Rows[1], "Gemeente Testdorp|#2|02A05|#3|Uur|#50|#150");
  EXPECT_EQ(Rows[2], "Gemeente Testdorp|#2|02A07|#150|Euro|#1|#150");
  // Three lines, a subtotal and a debtor total come before it; 870 + 150 + 150 = 1170.
  EXPECT_EQ(Rows[5], "|||||Eindtotaal|#1170");
}

TEST_F(ProdVerantwReportTest, AZeroTariffForAEuroLineStopsTheReport) {
  // Converting euros to hours divides by the tariff, which is impossible at 0. The report ends
  // with an exception and no file, unlike a line without any tariff, which stays in euros.
  AddClaimLine(m_nMsg, EuroLine(TrajectoryWithTariff(4, 0, "02A05"), 15000));
  try {
    RunProdVerantwReport(*m_Dm, Host, In);
    FAIL() << "no error";
  } catch (const EZqError& e) {
    EXPECT_STREQ(e.what(), "Tarief in een contract was 0, rapport kan niet aangemaakt worden!");
  }
  EXPECT_EQ(FilesInReports(), 0u);
  EXPECT_TRUE(Host.Opened.empty());
}

TEST_F(ProdVerantwReportTest, CreditedCreditAndUnapprovedLinesAreLeftOutAndNothingIsSaved) {
  const int32_t nRef = AddClaimLine(m_nMsg, Hours(12));
  TLineSpec Credit = Hours(12);
  Credit.rVol = -12;
  // Links the credit to the line it takes back. Both are granted, and neither may appear in the
  // report.
  Credit.nPrevRef = nRef;
  AddClaimLine(m_nMsg, Credit);
  TTrajSpec T;
  T.nTwsNr = 5003;
  TLineSpec Rejected = Hours(4);
  Rejected.nProd = AddTrajectory(T);
  // The return code is still 0200 from Hours(), so this line must be left out on the approval
  // flag.
  Rejected.bIsOK = false;
  AddClaimLine(m_nMsg, Rejected);
  RunProdVerantwReport(*m_Dm, Host, In);
  EXPECT_EQ(Host.ShownTexts(),
            std::vector<std::string>{"Voor de gespecificeerde periode zijn nog geen ingediende prestaties goedgekeurd, "
                                     "er is geen rapport gegenereerd.\r\rDe periode geldt voor de declaratieperiode: "
                                     "een goedgekeurde prestatie telt mee als meer dan de helft van de dagen van haar "
                                     "declaratieperiode in de periode ligt."});
  EXPECT_EQ(Host.ShownKinds(), std::vector<TZqDlgKind>{dkWarning});
  EXPECT_EQ(FilesInReports(), 0u);
  EXPECT_TRUE(Host.Opened.empty());
}

// A correction is a credit of the approved line and a new line in a later claim: the approved
// line counts until the municipality grants the credit, then the new line counts in its place.
TEST_F(ProdVerantwReportTest, ACorrectionTakesTheApprovedLineBackOnlyOnceItsCreditIsApproved) {
  // The credit and the new line go into a second claim message, apart from the approved line they
  // replace.
  const int32_t nCorrection = AddClaimMsg(m_nDc, false);
  enum TAnswer { aNone, aApproved, aRejected };
  struct TCase {
    const char* sName;
    bool bCorrected;
    TAnswer Answer;
    const char* sLine;
  };
  const char* const kOld = "Gemeente Testdorp|#2|02A01|#18|Uur|#85.5|#1539";
  const char* const kNew = "Gemeente Testdorp|#2|02A01|#19|Uur|#85.5|#1624.5";
  const TCase Cases[] = {
      {"approved alone", false, aNone, kOld},
      {"corrected and approved", true, aApproved, kNew},
      {"corrected and rejected", true, aRejected, kOld},
      {"corrected and unanswered", true, aNone, kOld},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.sName);
    // Every case starts without claim lines; the two messages remain and are used again.
    m_Dm->DbExecSQL("DELETE FROM MSG_PROD_303_LINE");
    const int32_t nRef = AddClaimLine(m_nMsg, Hours(18, 8550));
    if (C.bCorrected) {
      // Both volume fields are negative here, giving a total of -18 x 8550 cents. The expected
      // rows are 18 x 85.50 = 1539 for the old line and 19 x 85.50 = 1624.50 for the new one.
      TLineSpec Credit = Hours(-18, 8550);
      Credit.rVol = -18;
      Credit.nPrevRef = nRef;
      TLineSpec New = Hours(19, 8550);
      for (TLineSpec* p : {&Credit, &New}) {
        // Hours() filled in a granted code. It is removed first, so that an unanswered case has no
        // return code at all.
        p->sRet.reset();
        p->bIsOK = C.Answer == aApproved;
        if (C.Answer != aNone) p->sRet = C.Answer == aApproved ? "0200" : "8001";
        AddClaimLine(nCorrection, *p);
      }
    }
    Host.Opened.clear();
    const TZqWorkbook Book = Run();
    const std::vector<std::string> Rows = DataRows(Book.Sheet(1));
    ASSERT_EQ(Rows.size(), 4u);
    // A rejected and an unanswered correction have the same result: the old line stays and the new
    // one adds nothing.
    EXPECT_EQ(Rows[0], C.sLine);
  }
}

TEST_F(ProdVerantwReportTest, WithoutACompanyNameCancelWritesNothingAndOkUsesTovenlark) {
  AddClaimLine(m_nMsg, Hours(12));
  // The name is not empty, but none of its characters can be used in the file name, so the report
  // asks whether to go on with another name.
  In.sCompany = "\xC3\xA9 & ?";
  Host.bAnswerOk = false;
  RunProdVerantwReport(*m_Dm, Host, In);
  ASSERT_EQ(Host.Asked.size(), 1u);
  EXPECT_NE(Host.Asked[0].second.find("\"Tovenlark\" als bedrijfsnaam"), std::string::npos);
  EXPECT_TRUE(Host.Shown.empty());
  EXPECT_EQ(FilesInReports(), 0u);

  // The cancelled run opened nothing, so Run() still finds exactly one file without clearing the
  // host.
  Host.bAnswerOk = true;
  const TZqWorkbook Book = Run();
  EXPECT_EQ(Host.Opened[0], Path("Productieverantwoording_Tovenlark_15032024101112.xlsx"));
  // The replacement name is used in the header of the sheet as well as in the file name.
  EXPECT_EQ(Book.Sheet(1).Cell(4, 3)->sText, "Tovenlark");
}

TEST_F(ProdVerantwReportTest, AFileThatCannotBeWrittenRaisesAndLeavesNothingHalf) {
  AddClaimLine(m_nMsg, Hours(12));
  fs::create_directories(Path());  // the name is taken by a folder
  EXPECT_THROW(RunProdVerantwReport(*m_Dm, Host, In), EZqError);
  // The one entry is the folder made above, so no partial or temporary file was left next to it.
  EXPECT_EQ(FilesInReports(), 1u);
  EXPECT_TRUE(fs::is_directory(Path()));
  EXPECT_TRUE(Host.Opened.empty());
  EXPECT_TRUE(Host.Shown.empty());
}

}  // namespace
