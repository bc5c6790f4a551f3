#include "claims/WorkbookCellReaders.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <optional>

#include "components/ZqFormat.h"
#include "support/BiffWriter.h"
#include "support/TestSupport.h"
#include "support/WorkbookFixture.h"

namespace {

// Row 1 holds headers, row 2 numbers and texts, row 3 time texts, rows 4-5 dates and the
// cells whose errors the tests name, row 6 times stored as numbers, row 7 durations and
// formula results, row 8 clock times of a day or more and a negative time text.
class WorkbookCellReadersTest : public TTvlTest {
 protected:
  void SetUp() override {
    TTvlTest::SetUp();
    m_cSavedSep = GetProgramFormatSettings().DecimalSeparator;
    SetProgramDecimalSeparator(',');
    std::string sPath = (m_TempDir.Path() / "cellen.xlsx").string();
    lxw_workbook* pBook = workbook_new(sPath.c_str());
    lxw_worksheet* p = workbook_add_worksheet(pBook, "Export");
    lxw_format* pDate = workbook_add_format(pBook);
    format_set_num_format(pDate, "dd-mm-yyyy hh:mm");
    auto Str = [&](int r, int c, const char* s) { worksheet_write_string(p, r - 1, c - 1, s, nullptr); };
    auto Num = [&](int r, int c, double d) { worksheet_write_number(p, r - 1, c - 1, d, nullptr); };
    Str(1, 1, " datum ");
    Str(1, 2, "Datum:");
    Str(1, 3, "Uren / aantal");
    Str(2, 2, "12");
    Str(2, 3, " 12 ");
    Str(2, 4, "12.5");
    Str(2, 5, "abc");
    Num(2, 6, 7.99);
    Num(2, 7, -0.5);
    Num(2, 8, 12.9);
    Num(2, 9, -1.5);
    Num(2, 10, 0.375);
    Num(2, 11, 3e10);
    worksheet_write_boolean(p, 1, 11, 1, nullptr);  // L2
    Str(3, 1, "1:30");
    Str(3, 2, "90");
    Str(3, 3, "1.30");
    Str(3, 4, "0:59:59");
    Str(3, 5, "  ");
    Str(3, 6, "08:15 uur");
    worksheet_write_number(p, 3, 0, 45000.75, pDate);  // A4
    Str(4, 2, "31-12-24");
    Str(4, 3, " 1-2-2025 ");
    Str(4, 4, "TRUE");
    Str(5, 2, "31-02-2024");
    Str(5, 3, "abc");
    lxw_format* pTime = workbook_add_format(pBook);
    format_set_num_format(pTime, "h:mm");
    worksheet_write_number(p, 5, 0, 0.03125, pTime);             // A6 0:45
    worksheet_write_number(p, 5, 1, 0.0520833333333333, pTime);  // B6 1:15
    worksheet_write_number(p, 5, 2, 45000 + 8.5 / 24, pDate);     // C6 a date-time, 08:30
    worksheet_write_number(p, 5, 3, -0.25, pTime);               // D6
    worksheet_write_formula_num(p, 5, 4, "=A6*2", pTime, 0.0625);  // E6 1:30 as a formula's result
    lxw_format* pHours = workbook_add_format(pBook);
    format_set_num_format(pHours, "[h]:mm");
    lxw_format* pDay = workbook_add_format(pBook);
    format_set_num_format(pDay, "d-m-yyyy");
    worksheet_write_number(p, 6, 0, 1, pHours);                                  // A7 24:00
    worksheet_write_number(p, 6, 1, 1.0625, pHours);                             // B7 25:30
    Str(7, 3, "1,5");
    worksheet_write_formula_num(p, 6, 3, "=DATE(2024,2,29)", pDay, 45351);       // D7
    worksheet_write_formula_num(p, 6, 4, "=1.5+1", nullptr, 2.5);                // E7
    worksheet_write_formula_str(p, 6, 5, "=\"1\"&\":30\"", nullptr, "1:30");  // F7
    worksheet_write_number(p, 7, 0, 1, pTime);       // A8 shows 0:00
    worksheet_write_number(p, 7, 1, 1.0625, pTime);  // B8 shows 1:30
    Str(8, 3, "-1:30");
    ASSERT_EQ(workbook_close(pBook), LXW_NO_ERROR);
    m_Xls.Open(sPath);
  }
  void TearDown() override {
    SetProgramDecimalSeparator(m_cSavedSep);
    TTvlTest::TearDown();
  }

  // The message of what f raises; empty when it does not raise.
  template <typename F>
  static std::string Raised(F f) {
    try {
      f();
    } catch (const EZqError& e) {
      EXPECT_EQ(e.HelpContext(), 0);
      return e.what();
    }
    return {};
  }

  TZqXlsFile m_Xls;
  char m_cSavedSep = ',';
};

}  // namespace

TEST_F(WorkbookCellReadersTest, EmptyCellGivesDefaultsAndRaisesOnlyAsFloat) {
  const TZqXlsFile* x = &m_Xls;
  EXPECT_EQ(XlsCellStr(x, 2, 1, false), "");
  EXPECT_EQ(XlsCellInt(x, 2, 1, -7), -7);
  EXPECT_EQ(XlsCellSeconds(x, 2, 1), 0);
  EXPECT_EQ(XlsCellMinutes(x, 2, 1, "Duur"), 0);
  EXPECT_EQ(XlsCellDate(x, 2, 1, dfDMY), 0);
  EXPECT_EQ(Raised([&] { XlsCellFloat(x, 2, 1, "Uren / aantal"); }),
            "Regel 2, kolom 1 bevat een ongeldige waarde (Uren / aantal): een lege cel");
  EXPECT_EQ(XlsCellIntQuantity(x, 2, 1, "Aantal", 60, -7), -7);
  // A text of blanks counts as no time, and as an empty quantity.
  EXPECT_EQ(XlsCellSeconds(x, 3, 5), 0);
  EXPECT_EQ(XlsCellMinutes(x, 3, 5, "Duur"), 0);
  EXPECT_EQ(XlsCellIntQuantity(x, 3, 5, "Aantal", 60, -7), -7);
  EXPECT_EQ(Raised([&] { XlsCellFloat(x, 3, 5, ""); }), "Regel 3, kolom 5 bevat een ongeldige waarde (): een lege cel");
}

TEST_F(WorkbookCellReadersTest, TextsAndNumbers) {
  const TZqXlsFile* x = &m_Xls;
  EXPECT_EQ(XlsCellStr(x, 2, 3, false), " 12 ");
  EXPECT_EQ(XlsCellStr(x, 2, 3, true), "12");
  EXPECT_EQ(XlsCellStr(x, 2, 6, true), "7,99");  // the program's decimal mark
  EXPECT_DOUBLE_EQ(XlsCellFloat(x, 2, 6, ""), 7.99);

  struct TCase {
    int nCol;
    int32_t nExpected;
  } IntCases[] = {{2, 12}, {3, 12}, {4, -1}, {5, -1}, {6, 7}, {7, 0}, {8, 12}, {9, -1}, {11, -1}, {12, -1}};
  for (const auto& c : IntCases) EXPECT_EQ(XlsCellInt(x, 2, c.nCol, -1), c.nExpected) << "column " << c.nCol;
  EXPECT_EQ(XlsCellInt(x, 2, 4, 99), 99);  // 12.5 as text is no whole number
}

TEST_F(WorkbookCellReadersTest, TimesFromTextsAndFromNumbersByTheirFormat) {
  const TZqXlsFile* x = &m_Xls;
  struct TCase {
    int nRow, nCol;
    int32_t nSeconds;
  } Cases[] = {{3, 1, 5400}, {3, 2, 324000}, {3, 3, 5400}, {3, 4, 3599}, {3, 6, 29700}, {7, 6, 5400},
               // A time format without a date: a duration, whole days included.
               {6, 1, 2700}, {6, 2, 4500}, {6, 5, 5400}, {7, 1, 86400}, {7, 2, 91800}};
  for (const auto& c : Cases) EXPECT_EQ(XlsCellSeconds(x, c.nRow, c.nCol), c.nSeconds) << c.nRow << "," << c.nCol;
  EXPECT_EQ(Raised([&] { XlsCellSeconds(x, 5, 3); }), "Regel 5, kolom 3 bevat een ongeldige tijd");
  EXPECT_EQ(Raised([&] { XlsCellSeconds(x, 6, 4); }), "Regel 6, kolom 4 bevat een ongeldige tijd");
  // Numbers without a time format show no time, a date or date-time no amount of it, a
  // clock time of a day or more another time than it holds; a decimal comma is no time
  // separator.
  for (const auto& Cell : {std::pair{2, 11}, {2, 10}, {2, 6}, {7, 5}, {7, 3}, {6, 3}, {4, 1}, {7, 4}, {8, 1}, {8, 2}})
    EXPECT_EQ(Raised([&] { XlsCellSeconds(x, Cell.first, Cell.second); }),
              Format("Regel %d, kolom %d bevat een ongeldige tijd", Cell.first, Cell.second));
}

// The one rule of the quantity cells, in a column of hours (fractions allowed) and in one of
// whole minutes, with why each refusal refuses; the import tests run it over office files
// of both kinds.
TEST_F(WorkbookCellReadersTest, QuantitiesAreWhatTheCellShowsOrRaiseWithWhy) {
  const TZqXlsFile* x = &m_Xls;
  const std::nullopt_t kRefused = std::nullopt;
  const char* const kClock = "een kloktijd van een dag of meer; gebruik de notatie [u]:mm";
  const char* const kText = "een tekst die geen geheel getal en geen tijd (zoals 1:30) is";
  const char* const kMoment = "een datum of tijdstip, geen duur";
  const char* const kWhole = "geen geheel aantal minuten";
  struct TCase {
    int nRow, nCol;
    std::optional<double> dHours;
    std::optional<int32_t> nMinutes;
    const char* pWhy;  // why the refused column refuses
  } const Cases[] = {
      // h:mm (a formula's result too) and [h]:mm; h:mm from one day on shows another time.
      {6, 1, 0.75, 45, ""}, {6, 2, 1.25, 75, ""}, {6, 5, 1.5, 90, ""}, {7, 1, 24, 1440, ""}, {7, 2, 25.5, 1530, ""},
      {8, 1, kRefused, kRefused, kClock}, {8, 2, kRefused, kRefused, kClock},
      // Time texts (a formula's too); seconds are no whole minutes.
      {3, 1, 1.5, 90, ""}, {7, 6, 1.5, 90, ""}, {3, 6, 8.25, 495, ""}, {3, 4, 3599.0 / 3600, kRefused, kWhole},
      // Whole-number texts and numbers are the unit; fractions and what 32 bits cannot hold
      // are no whole minutes.
      {3, 2, 90, 90, ""}, {2, 3, 12, 12, ""}, {2, 7, -0.5, kRefused, kWhole}, {7, 5, 2.5, kRefused, kWhole},
      {2, 11, 3e10, kRefused, "een getal buiten het bereik"},
      // No time and no number: 1.30, 12.5, 1,5, -1:30, abc, TRUE.
      {3, 3, kRefused, kRefused, kText}, {2, 4, kRefused, kRefused, kText}, {7, 3, kRefused, kRefused, kText},
      {8, 3, kRefused, kRefused, kText}, {2, 5, kRefused, kRefused, kText},
      {2, 12, kRefused, kRefused, "een waarheidswaarde, geen getal"},
      // Dates and date-times (a formula's too) are moments; a negative time no amount.
      {4, 1, kRefused, kRefused, kMoment}, {6, 3, kRefused, kRefused, kMoment}, {7, 4, kRefused, kRefused, kMoment},
      {6, 4, kRefused, kRefused, "een negatieve tijd"}};
  for (const TCase& c : Cases) {
    SCOPED_TRACE(testing::Message() << c.nRow << "," << c.nCol);
    const std::string sAt = Format("Regel %d, kolom %d bevat een ongeldige ", c.nRow, c.nCol);
    if (c.dHours) EXPECT_DOUBLE_EQ(XlsCellFloat(x, c.nRow, c.nCol, "Uren / aantal"), *c.dHours);
    else EXPECT_EQ(Raised([&] { XlsCellFloat(x, c.nRow, c.nCol, "Uren / aantal"); }),
                   sAt + "waarde (Uren / aantal): " + c.pWhy);
    if (c.nMinutes) {
      EXPECT_EQ(XlsCellIntQuantity(x, c.nRow, c.nCol, "Aantal", 60, -7), *c.nMinutes);
      EXPECT_EQ(XlsCellMinutes(x, c.nRow, c.nCol, "Duur"), *c.nMinutes);
    } else {
      EXPECT_EQ(Raised([&] { XlsCellIntQuantity(x, c.nRow, c.nCol, "Aantal", 60, -7); }),
                sAt + "waarde (Aantal): " + c.pWhy);
      EXPECT_EQ(Raised([&] { XlsCellMinutes(x, c.nRow, c.nCol, "Duur"); }), sAt + "tijd (Duur): " + c.pWhy);
    }
  }
  EXPECT_DOUBLE_EQ(XlsCellFloat(x, 6, 1, "", 60), 45);  // 0:45 on a line counted in minutes
}

TEST_F(WorkbookCellReadersTest, FormulasReadAsTheirResults) {
  const TZqXlsFile* x = &m_Xls;
  EXPECT_EQ(XlsCellDate(x, 7, 4, dfDMY), EncodeDate(2024, 2, 29));
  EXPECT_DOUBLE_EQ(XlsCellFloat(x, 7, 5, ""), 2.5);
  EXPECT_EQ(XlsCellInt(x, 7, 5, -1), 2);
  EXPECT_EQ(XlsCellStr(x, 7, 6, true), "1:30");
}

// Cells as other writers save them read as the sheet shows them: a duration that a writer
// stores as an ISO date of 30-12-1899 under [h]:mm (in either date system), and the formulas
// of a legacy writer that calculates none, which store the empty text as every result.
TEST_F(WorkbookCellReadersTest, CellsOfOtherWritersReadAsTheSheetShows) {
  for (const bool b1904 : {false, true}) {
    SCOPED_TRACE(b1904 ? "1904" : "1900");
    TXlsxPartsSpec Spec;
    if (b1904) Spec.sWorkbookHead = "<workbookPr date1904=\"1\"/>";
    Spec.sStyles =
        "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"[h]:mm\"/></numFmts>"
        "<cellXfs count=\"3\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"22\"/></cellXfs>";
    const char* const pDay = b1904 ? "1904-01-01" : "1899-12-30";
    Spec.sSheetData = Format("<row r=\"1\"><c r=\"A1\" s=\"1\" t=\"d\"><v>%sT01:30:00</v></c>"
                             "<c r=\"B1\" s=\"2\" t=\"d\"><v>2024-01-13T01:30:00</v></c></row>",
                             pDay);
    const std::string sPath = (m_TempDir.Path() / "iso.xlsx").string();
    WriteZipFile(sPath, MinimalXlsxParts(Spec));
    TZqXlsFile Xls;
    Xls.Open(sPath);
    EXPECT_EQ(XlsCellMinutes(&Xls, 1, 1, "Duur"), 90);
    EXPECT_EQ(Raised([&] { XlsCellMinutes(&Xls, 1, 2, "Duur"); }),
              "Regel 1, kolom 2 bevat een ongeldige tijd (Duur): een datum of tijdstip, geen duur");
  }
  using namespace biff;
  auto Formula = [](uint16_t nRow, const std::string& sResult) {
    return Record(0x0006, Cell(nRow, 0, 0) + sResult + U16(0) + U32(0) + U16(0));
  };
  const std::string sEmptyText{'\x03', '\0', '\0', '\0', '\0', '\0', '\xFF', '\xFF'};
  const std::string sUncalculated = (m_TempDir.Path() / "ongerekend.xls").string();
  WriteTextFile(sUncalculated, CompoundFile(Workbook("", {{"Blad1", Formula(0, sEmptyText) + Formula(1, sEmptyText)}})));
  // Beside a calculated formula the empty text is a result: the cell reads as empty.
  const std::string sCalculated = (m_TempDir.Path() / "gerekend.xls").string();
  WriteTextFile(sCalculated, CompoundFile(Workbook("", {{"Blad1", Formula(0, sEmptyText) + Formula(1, F64(1.5))}})));
  TZqXlsFile Xls;
  Xls.Open(sUncalculated);
  EXPECT_EQ(Raised([&] { XlsCellMinutes(&Xls, 1, 1, "Duur"); }),
            "Regel 1, kolom 1 bevat een ongeldige tijd (Duur): een formule zonder berekende uitkomst");
  TZqXlsFile Calculated;
  Calculated.Open(sCalculated);
  EXPECT_EQ(Calculated.GetCellValue(1, 1).ResultKind, TZqCellKind::Text);
  EXPECT_EQ(Raised([&] { XlsCellMinutes(&Calculated, 1, 1, "Duur"); }), "");
  EXPECT_EQ(Xls.GetCellValue(1, 1).ResultKind, TZqCellKind::Empty);
}

TEST_F(WorkbookCellReadersTest, DatesFromNumbersAndTexts) {
  const TZqXlsFile* x = &m_Xls;
  EXPECT_EQ(XlsCellDate(x, 4, 1, dfDMY), 45000);
  EXPECT_EQ(XlsCellDate(x, 2, 8, dfDMY), 12);  // any number is a day number
  EXPECT_EQ(XlsCellDate(x, 4, 2, dfDMY), EncodeDate(2024, 12, 31));
  EXPECT_EQ(XlsCellDate(x, 4, 3, dfDMY), EncodeDate(2025, 2, 1));
  EXPECT_EQ(Raised([&] { XlsCellDate(x, 5, 2, dfDMY); }), "Regel 5, kolom 2 bevat een ongeldige datum");
  EXPECT_EQ(Raised([&] { XlsCellDate(x, 5, 3, dfDMY); }), "Regel 5, kolom 3 bevat een ongeldige datum");
  EXPECT_EQ(Raised([&] { XlsCellDate(x, 2, 12, dfDMY); }), "Regel 2, kolom 12 bevat een ongeldige datum");
}

TEST_F(WorkbookCellReadersTest, HeadersMatchIgnoringCaseAndBlanks) {
  const TZqXlsFile* x = &m_Xls;
  EXPECT_EQ(Raised([&] { XlsCheckHeader(x, 1, 1, "Datum"); }), "");
  EXPECT_EQ(Raised([&] { XlsCheckHeader(x, 1, 3, "UREN / AANTAL"); }), "");
  EXPECT_EQ(Raised([&] { XlsCheckHeader(x, 1, 2, "Datum"); }), "Regel 1, kolom 2 moet 'Datum' bevatten, maar bevat 'Datum:'");
  EXPECT_EQ(Raised([&] { XlsCheckHeader(x, 1, 4, "Bsn"); }), "Regel 1, kolom 4 moet 'Bsn' bevatten, maar bevat ''");
}

TEST_F(WorkbookCellReadersTest, MissingWorkbookAndCellsBeyondTheSheetRaise) {
  EXPECT_THROW(XlsCellStr(nullptr, 1, 1, true), EZqError);
  EXPECT_THROW(XlsCellInt(nullptr, 1, 1, 0), EZqError);
  // The sheet's own limit is not translated into a cell message.
  std::string s = Raised([&] { XlsCellFloat(&m_Xls, 0, 1, ""); });
  EXPECT_EQ(s.find("Regel"), std::string::npos) << s;
  EXPECT_NE(s, "");
}
