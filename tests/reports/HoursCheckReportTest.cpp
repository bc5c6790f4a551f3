/*
 * Runs the hours check report against a scenario database and checks the xlsx it saves by loading
 * it again. The fixture points the report's inputs at a folder in the temporary directory and at a
 * fixed moment. A test then adds hours and tariffs, and Run() loads the workbook whose path the
 * recording host received. Rows are compared as text with a bar between the cells, which makes a
 * whole line readable in a failure. Refused reports are recognised by an empty folder, an empty
 * list of opened files and the message or exception. The host keeps what it recorded, so a test
 * that runs the report again clears it first.
 */
#include "reports/HoursCheckReport.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "components/ZqFormat.h"
#include "platform/base/ZqError.h"
#include "platform/workbook/ZqXlsLoader.h"
#include "reports/HoursCheckSheet.h"
#include "support/ReportTestSupport.h"
#include "support/CareFixture.h"

namespace fs = std::filesystem;

namespace {

// 15-03-2024 10:11:12
const TDateTime kNow = EncodeDate(2024, 3, 15) + (10 * 3600 + 11 * 60 + 12) / 86400.0;
// The stamp is kNow with underscores in the time, so changing that moment means changing this name
// too.
const char* const kFile = "Tijdregistratiecontrole 2024-03-15 10_11_12.xlsx";

// All fourteen columns of a row; numbers marked with '#'.
const std::vector<int> kCols = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
std::string RowText(const TZqSheet& S, int nRow) { return SheetRowText(S, nRow, kCols); }
// Starts at row 2 because row 1 holds the headings. The strings are returned by value, so they
// outlive a workbook that was a temporary in the caller's expression.
std::vector<std::string> DataRows(const TZqSheet& S) { return SheetRows(S, 2, kCols); }

// One part of the saved package as it is stored.
std::string PackagePart(const std::string& sFile, const char* sPart) {
  // An archive that cannot be opened, or a part that is not in it, gives an empty string. A search
  // in the result then finds nothing and the expectation fails, without a crash.
  int nErr = 0;
  zip_t* pZip = zip_open(sFile.c_str(), ZIP_RDONLY, &nErr);
  if (!pZip) return {};
  std::string s;
  if (zip_file_t* f = zip_fopen(pZip, sPart, 0)) {
    char Buf[4096];
    // zip_fread gives 0 at the end and -1 on an error, so the count has to be signed and the loop
    // ends on both.
    for (zip_int64_t n; (n = zip_fread(f, Buf, sizeof Buf)) > 0;) s.append(Buf, static_cast<size_t>(n));
    zip_fclose(f);
  }
  zip_close(pZip);
  return s;
}

// Shared state of these tests: the report folder, the host that records what the report does, and
// the inputs. In.Period stays at its default unless a test sets it; under that default the pricing
// test still gets its rows of 2020 and 2021.
class HoursCheckReportTest : public TCareFixture {
 protected:
  void SetUp() override {
    TCareFixture::SetUp();
    m_sReports = (m_TempDir.Path() / "Reports").string();
    fs::create_directories(m_sReports);
    In.sReportsDir = m_sReports;
    In.nToday = TEST_DATE;
    In.dtNow = kNow;
    BuildHoursScenario();
  }

  // EXPECT is used because gtest's ASSERT macros need a function that returns void. When nothing
  // was opened the failure is recorded and an empty workbook comes back. The count of one also
  // means that a second call needs Host cleared first.
  TZqWorkbook Run() {
    RunHoursCheckReport(*m_Dm, Host, In);
    TZqWorkbook Book;
    EXPECT_EQ(Host.Opened.size(), 1u);
    if (!Host.Opened.empty()) ZqLoadXlsx(Host.Opened.back(), Book);
    return Book;
  }

  // Counts the entries directly in the folder; a default-constructed iterator marks the end.
  size_t FilesInReports() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(m_sReports), fs::directory_iterator()));
  }

  // An empty message means that no message at all may have been shown, which is the case when the
  // report ends in an exception.
  void ExpectNoReport(const std::string& sMessage) {
    EXPECT_EQ(FilesInReports(), 0u);
    EXPECT_TRUE(Host.Opened.empty());
    EXPECT_EQ(Host.ShownTexts(), sMessage.empty() ? std::vector<std::string>{} : std::vector<std::string>{sMessage});
  }

  std::string m_sReports;
  TRecordingReportHost Host;
  TReportInputs In;
};

TEST_F(HoursCheckReportTest, EachHoursValueIsOneRowPricedAsAClaim) {
  // The quantity comes first, then the number of consecutive days, here from 1 January: 2 hours on
  // 1 and on 2 January become two rows of 2 x 60 = 120. The next line gives 1.5 x 60 = 90.
  AddHours(m_nProd, m_nDc, 2, 2);
  AddHours(m_nProd, m_nDc, 1.5, 1, EncodeDate(2024, 1, 20));
  AddHours(m_nProd, m_nDc, 3, 1, EncodeDate(2024, 2, 1));  // outside the period
  In.Period = {EncodeDate(2024, 1, 1), EncodeDate(2024, 1, 31)};
  const TZqWorkbook Book = Run();
  EXPECT_EQ(Host.Opened[0], (fs::path(m_sReports) / kFile).string());
  const TZqSheet& S = Book.Sheet(1);
  EXPECT_EQ(S.Name(), "Sheet1");
  EXPECT_EQ(RowText(S, 1),
            "Debiteur|Deb.code|Cli\xC3\xABnt|BSN|Toewijzing|Fin.|Decl.|Categorie|ProductCode|Datum|Tarief|Aantal|"
            "Eenheid|Totaal");
  EXPECT_EQ(DataRows(S),
            (std::vector<std::string>{
                "Gemeente Testdorp|0363|Jan de Vries|#123456782|#5001|WMO|ZIN|#2|02A01|01-01-2024|#60|#2|Uur|#120",
                "Gemeente Testdorp|0363|Jan de Vries|#123456782|#5001|WMO|ZIN|#2|02A01|02-01-2024|#60|#2|Uur|#120",
                "Gemeente Testdorp|0363|Jan de Vries|#123456782|#5001|WMO|ZIN|#2|02A01|20-01-2024|#60|#1.5|Uur|#90"}));
  // Layout: widths, column formats, bold headings with L1 right-aligned.
  EXPECT_NEAR(S.ColWidth(1), 9289 / 256.0, 0.01);
  // Widths are expressed in 256ths: 3145 / 256 is about 12.29, compared with a margin of 0.01.
  EXPECT_NEAR(S.ColWidth(14), 3145 / 256.0, 0.01);
  // The cell has the text format although its value is a number, as the '#' before it in the rows
  // above shows.
  EXPECT_EQ(Book.Format(S.Cell(2, 4)->nFormat).sNumFormat, "@");
  EXPECT_EQ(Book.Format(S.Cell(3, 11)->nFormat).sNumFormat, HOURS_CHECK_EURO_FORMAT);
  EXPECT_EQ(Book.Format(S.Cell(3, 14)->nFormat).sNumFormat, HOURS_CHECK_EURO_FORMAT);
  EXPECT_EQ(Book.Format(S.Cell(3, 12)->nFormat).sNumFormat, "0.00");
  EXPECT_EQ(Book.Format(S.Cell(3, 12)->nFormat).HAlign, TZqHAlign::Right);
  EXPECT_EQ(Book.Format(S.Cell(3, 11)->nFormat).HAlign, TZqHAlign::Left);
  for (int c : {1, 12}) {
    const TZqCellFormat& H = Book.Format(S.Cell(1, c)->nFormat);
    EXPECT_TRUE(H.Font.bBold);
    EXPECT_EQ(H.HAlign, c == 12 ? TZqHAlign::Right : TZqHAlign::Left);
  }
  EXPECT_EQ(S.Selection(), std::make_pair(10, 5));
  // The creator is a document property and not a cell, so it is looked up in the XML of the
  // package itself.
  EXPECT_NE(PackagePart(Host.Opened[0], "docProps/core.xml").find("<dc:creator>gebruiker</dc:creator>"),
            std::string::npos);
  EXPECT_EQ(Host.ShownTexts(), std::vector<std::string>{std::string("Rapport '") + kFile +
                                                    "' is gegenereerd en opgeslagen als Excel bestand in de "
                                                    "Tovenlark/Reports map.\r\rTip: Met een dubbelklik in de "
                                                    "statusregel onderaan het hoofdscherm opent u de Tovenlark map."});
  EXPECT_EQ(Host.Feedback, std::vector<std::string>{"Rapport genereren...|Rapport is aangemaakt|100"});
}

TEST_F(HoursCheckReportTest, ThePeriodsFirstAndLastDayAreIncluded) {
  // Hours on both sides of the tested borders: the period 2 to 30 must drop days 1 and 31 but keep
  // its own end days, and 31 to 31 must still give one day.
  for (int nDay : {1, 2, 30, 31}) AddHours(m_nProd, m_nDc, nDay, 1, EncodeDate(2024, 1, nDay));
  const struct {
    int nFirst, nLast;
    std::vector<std::string> Dates;
  } Cases[] = {
      {2, 30, {"02-01-2024", "30-01-2024"}},
      {31, 31, {"31-01-2024"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.nFirst);
    // kNow is fixed, so a following run would use the same file name. Emptying the folder keeps
    // the cases apart.
    fs::remove_all(m_sReports);
    fs::create_directories(m_sReports);
    Host.Clear();
    In.Period = {EncodeDate(2024, 1, C.nFirst), EncodeDate(2024, 1, C.nLast)};
    const std::vector<std::string> Rows = DataRows(Run().Sheet(1));
    ASSERT_EQ(Rows.size(), C.Dates.size());
    // The bars around the date make it match a complete cell.
    for (size_t i = 0; i < Rows.size(); ++i) EXPECT_NE(Rows[i].find("|" + C.Dates[i] + "|"), std::string::npos) << Rows[i];
  }
}

TEST_F(HoursCheckReportTest, TwoTariffsCoveringADayGiveTwoRows) {
  // Prices are passed in cents, so 7000 is 70 euro. The same 2 hours then appear once at 60 (120)
  // and once at 70 (140).
  LinkTariff(m_nProd, AddTariff(4, 7000));
  AddHours(m_nProd, m_nDc, 2, 1);
  const std::vector<std::string> Rows = DataRows(Run().Sheet(1));
  ASSERT_EQ(Rows.size(), 2u);
  EXPECT_NE(Rows[0].find("|01-01-2024|#60|#2|Uur|#120"), std::string::npos) << Rows[0];
  EXPECT_NE(Rows[1].find("|01-01-2024|#70|#2|Uur|#140"), std::string::npos) << Rows[1];
}

// Hours in minutes of an hour tariff: before 2021 the total is minutes x rounded minute
// tariff, from 2021 on the exact share of the hour tariff. A company debtor keeps five digits.
// The rows are counted before any is read: a period of exactly as many rows as the sheet
// takes is written whole, one more is refused with no file. Tariffs that differ give a row
// each, alike tariffs whose links overlap one, and only the days a link covers count.
TEST_F(HoursCheckReportTest, APeriodTooLargeForTheSheetIsRefusedBeforeItsRowsAreRead) {
  struct TCase {
    const char* sName;
    std::function<void()> Setup;
  };
  const int32_t kJan10 = EncodeDate(2024, 1, 10);
  const TCase Cases[] = {
      {"one tariff", [] {}},
      {"a second, dearer tariff part of the month",
       [&] { LinkTariff(m_nProd, AddTariff(4, 7000), kJan10, kJan10 + 5); }},
      {"an alike tariff overlapping", [&] { LinkTariff(m_nProd, AddTariff(4, 6000), kJan10, 2147483647); }},
      {"alike tariffs apart and a trajectory without any",
       [&] {
         // Of the 25 days from 1 January, those outside the two links must not be counted,
         // although both tariffs have the same price. The trajectory added after it has hours but
         // no link, so it may not raise the count either.
         const int32_t nOther = AddTrajectory({.nTwsNr = 5003});
         LinkTariff(nOther, AddTariff(4, 5000), EncodeDate(2024, 1, 3), EncodeDate(2024, 1, 4));
         LinkTariff(nOther, AddTariff(4, 5000), EncodeDate(2024, 1, 20), EncodeDate(2024, 1, 20));
         AddHours(nOther, m_nDc, 1, 25);
         AddHours(AddTrajectory({.nTwsNr = 5004}), m_nDc, 1, 25);
       }},
      // Its hours of 31 December are on a tariff's day, but before the period.
      {"a dearer tariff linked since before the period",
       [&] { LinkTariff(m_nProd, AddTariff(4, 7500, EncodeDate(2023, 12, 1)), EncodeDate(2023, 12, 1), kJan10); }},
  };
  // 31 December to 1 February: the month's days, its first and last included.
  AddHours(m_nProd, m_nDc, 2, 33, EncodeDate(2023, 12, 31));
  In.Period = {EncodeDate(2024, 1, 1), EncodeDate(2024, 1, 31)};
  // Each case adds to the ones before.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.sName);
    C.Setup();
    Host.Clear();
    // A run without an explicit limit comes first, to learn how many rows this case really writes.
    // That number then serves as the limit, so the count made beforehand is held against the
    // written sheet.
    RunHoursCheckReport(*m_Dm, Host, In);
    ASSERT_EQ(Host.Opened.size(), 1u);
    TZqWorkbook Book;
    ZqLoadXlsx(Host.Opened.back(), Book);
    // The heading row does not count towards the limit.
    const int64_t nRows = Book.Sheet(1).RowCount() - 1;
    ASSERT_GE(nRows, 31);
    fs::remove(Host.Opened.back());
    Host.Clear();
    // A limit equal to the number of rows must still give a file; the run further down, with one
    // less, must be refused.
    RunHoursCheckReportWithin(*m_Dm, Host, In, nRows);
    EXPECT_EQ(Host.Opened.size(), 1u);
    fs::remove_all(m_sReports);
    fs::create_directories(m_sReports);
    // Cleared so that Host.Steps holds the progress of the refused run alone.
    Host.Clear();
    try {
      RunHoursCheckReportWithin(*m_Dm, Host, In, nRows - 1);
      // ADD_FAILURE does not leave the test, so the checks after the catch still run.
      ADD_FAILURE() << "not refused";
    } catch (const std::exception& E) {
      EXPECT_EQ(std::string(E.what()),
                "De gekozen periode heeft meer tijdregistratie dan een werkblad kan bevatten. Kies een kortere "
                "periode, er is geen rapport gegenereerd.");
    }
    EXPECT_EQ(FilesInReports(), 0u);
    // Refused within the count, the first half of the bar.
    ASSERT_FALSE(Host.Steps.empty());
    // Takes the two numbers around the last slash, the first starting after the space before it. A
    // step with 40/100 passes, since 2 x 40 is at most 100; 51/100 would mean that the report had
    // gone past the count.
    const std::string& sLast = Host.Steps.back();
    const size_t nSlash = sLast.rfind('/'), nSpace = sLast.rfind(' ', nSlash);
    EXPECT_LE(2 * std::stoi(sLast.substr(nSpace + 1, nSlash - nSpace - 1)), std::stoi(sLast.substr(nSlash + 1)))
        << sLast;
  }
}

TEST_F(HoursCheckReportTest, PricingRuleChangesOnTheFirstOfJanuary2021) {
  AddDebtor(10001, "Zorgkantoor Bedrijf");
  TTrajSpec T;
  T.nStad = 10001;
  T.nTwsNr = 7001;
  T.nTwsStart = EncodeDate(2020, 1, 1);
  const int32_t nProd = AddTrajectory(T);
  // With this flag the rows show PGB where the other trajectories show ZIN.
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FISPGB = 1 WHERE FID = %d", nProd));
  LinkTariff(nProd, AddTariff(4, 5000, EncodeDate(2020, 1, 1), 2147483647, 2, "02A01", 10001),
             EncodeDate(2020, 1, 1));
  // Two consecutive days put one row on each side of the change. The tariff column follows from
  // the total: 5000 / 60 is rounded to 83 cents a minute, so 74.70 / 1.5 = 49.80 on 31 December,
  // against 75 / 1.5 = 50 a day later.
  AddHours(nProd, m_nDc, 1.5, 2, EncodeDate(2020, 12, 31));
  const std::vector<std::string> Rows = DataRows(Run().Sheet(1));
  // 90 minutes at 83 cents = 74.70 before, 90/60 x 50.00 = 75.00 after.
  EXPECT_EQ(Rows, (std::vector<std::string>{
                      "Zorgkantoor Bedrijf|10001|Jan de Vries|#123456782|#7001|WMO|PGB|#2|02A01|31-12-2020|#49.8|#1.5|"
                      "Uur|#74.7",
                      "Zorgkantoor Bedrijf|10001|Jan de Vries|#123456782|#7001|WMO|PGB|#2|02A01|01-01-2021|#50|#1.5|"
                      "Uur|#75"}));
}

// Older data may hold a zero quantity: its row stays readable, without a tariff per unit.
TEST_F(HoursCheckReportTest, AZeroQuantityLeavesTheTariffPerUnitEmpty) {
  m_Dm->DbExecSQL(FormatUS("INSERT INTO UREN (FPROD, FDATUM, FDC, FRVOL) VALUES (%d, %d, %d, 0)", m_nProd,
                           EncodeDate(2024, 1, 3), m_nDc));
  const std::vector<std::string> Rows = DataRows(Run().Sheet(1));
  ASSERT_EQ(Rows.size(), 1u);
  // The nothing between the two bars is the tariff column: with a quantity of 0 there is no total
  // per unit to show, while quantity and total are written as 0.
  EXPECT_NE(Rows[0].find("|03-01-2024||#0|Uur|#0"), std::string::npos) << Rows[0];
}

TEST_F(HoursCheckReportTest, UnitsThatDoNotFitStopTheReportWithoutAWorkbook) {
  TTrajSpec T;
  T.nTwsNr = 7002;
  const int32_t nProd = AddTrajectory(T);
  LinkTariff(nProd, AddTariff(14, 9000));
  // These hours could be priced by themselves. They show that one trajectory with an unfitting
  // tariff stops the whole report, not just its own rows.
  AddHours(m_nProd, m_nDc, 2, 1);
  AddHours(nProd, m_nDc, 2, 1);
  try {
    RunHoursCheckReport(*m_Dm, Host, In);
    FAIL() << "no error";
  } catch (const EZqError& e) {
    EXPECT_STREQ(e.what(), "Eenheden in zorgtraject en tarief passen niet bij elkaar! De toewijzing is in uren, het "
                           "tarief in etmalen; dat tarief is niet exact om te rekenen naar uren. Koppel een tarief in "
                           "uren.");
  }
  ExpectNoReport("");
}

TEST_F(HoursCheckReportTest, HoursWithoutALinkedTariffOnTheirDayGiveTheWarningOnly) {
  AddHours(m_nProd, m_nDc, 2, 1, EncodeDate(2023, 12, 31));  // the link starts on 1 January 2024
  // Called directly, because Run() expects an opened file.
  RunHoursCheckReport(*m_Dm, Host, In);
  ExpectNoReport(
      "Voor de gespecificeerde periode is nog g\xC3\xA9\xC3\xA9n tijdregistratie ingevoerd, er is geen rapport "
      "gegenereerd.\r\rDe periode geldt voor de dag van de uren; uren op een dag waarop geen tarief aan het "
      "zorgtraject gekoppeld is tellen niet mee.");
  EXPECT_EQ(Host.ShownKinds(), std::vector<TZqDlgKind>{dkWarning});
}

}  // namespace

// The rows go to the file in parts; across them the order stays: debtor name, client sort
// name, product code, then by day, two alike trajectories of one client interleaved by day.
TEST_F(HoursCheckReportTest, RowsStayOrderedByDebtorClientCodeAndDayOverThousandsOfRows) {
  const int32_t nAlike = AddTrajectory({.nTwsNr = 5003});
  LinkTariff(nAlike, m_nContract);
  AddDebtor(14, "Gemeente Aadorp");
  // Added later than the scenario's debtor but first in the sheet, since Aadorp sorts before
  // Testdorp.
  const int32_t nEarlierDebtor = AddTrajectory({.nStad = 14, .nTwsNr = 5009});
  LinkTariff(nEarlierDebtor, m_nContract);
  const int32_t nLaterClient = AddTrajectory({.nBsn = AddClient(111222333, "Zeno Zwart", "Zwart, Zeno"), .nTwsNr = 5007});
  LinkTariff(nLaterClient, m_nContract);
  const int32_t kFirst = EncodeDate(2024, 1, 1);
  constexpr int kDays = 1100;
  {
    // The block ends the transaction before the report reads the 2 x 1100 + 2 = 2202 days of
    // hours.
    TSqlTransaction Tx = m_Dm->StartTransaction();
    AddHours(m_nProd, m_nDc, 1, kDays, kFirst);
    AddHours(nAlike, m_nDc, 2, kDays, kFirst);
    AddHours(nEarlierDebtor, m_nDc, 3, 1, kFirst);
    AddHours(nLaterClient, m_nDc, 4, 1, kFirst);
    Tx.Commit();
  }
  std::vector<std::string> Expected = {"Gemeente Aadorp|Jan de Vries|#5009|01-01-2024"};
  // Two rows a day: i / 2 is the day and i % 2 the trajectory, so i = 0 and 1 are 5001 and 5003 on
  // 1 January 2024, and i = 2199 is 5003 on 4 January 2027.
  for (int i = 0; i < 2 * kDays; ++i)
    Expected.push_back(std::string("Gemeente Testdorp|Jan de Vries|") + (i % 2 ? "#5003|" : "#5001|") +
                       ZqDateToStr(kFirst + i / 2, dfDMY));
  Expected.push_back("Gemeente Testdorp|Zeno Zwart|#5007|01-01-2024");
  const TZqWorkbook Book = Run();
  const TZqSheet& S = Book.Sheet(1);
  // Fatal on a difference, as the loop below would otherwise read rows that do not exist. The
  // heading makes it 2203.
  ASSERT_EQ(S.RowCount(), static_cast<int>(Expected.size()) + 1);
  for (size_t i = 0; i < Expected.size(); ++i)
    EXPECT_EQ(SheetRowText(S, static_cast<int>(i) + 2, {1, 3, 5, 10}), Expected[i]) << "row " << i + 2;
}
