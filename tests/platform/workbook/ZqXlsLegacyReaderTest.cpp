#include "platform/workbook/ZqXlsLegacyReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>


#include "platform/base/ZqError.h"
#include "platform/workbook/ZqXlsLoader.h"
#include "support/BiffWriter.h"
#include "support/ChildMemory.h"
#include "support/CompoundWriter.h"
#include "support/TestSupport.h"
#include "support/WorkbookFixture.h"

namespace fs = std::filesystem;

namespace {

std::string Fixture(const std::string& sName) { return (TestDataDir() / "workbooks" / sName).string(); }

// An office suite's .xls gives every cell as its .xlsx twin does: kind, value, whether it is
// a date or time, text; shared strings, dates, times and date-times among them.
TEST(ZqXlsLegacyReader, OfficeSuiteXlsReadsAsItsXlsxTwin) {
  for (const char* pName : {"MextraExport", "Export CS april"}) {
    SCOPED_TRACE(pName);
    const std::string sXls = Fixture(std::string(pName) + ".xls");
    ASSERT_TRUE(ZqIsLegacyXlsFile(sXls));
    EXPECT_FALSE(ZqIsLegacyXlsFile(Fixture(std::string(pName) + ".xlsx")));
    TZqXlsFile Xls, Xlsx;
    Xls.Open(sXls);
    Xlsx.Open(Fixture(std::string(pName) + ".xlsx"));
    ASSERT_EQ(Xls.RowCount(), Xlsx.RowCount());
    ASSERT_EQ(Xls.ColCount(), Xlsx.ColCount());
    EXPECT_EQ(Xls.SheetName(1), Xlsx.SheetName(1));
    for (int r = 1; r <= Xlsx.RowCount(); ++r)
      for (int c = 1; c <= Xlsx.ColCount(); ++c) {
        const TZqCellValue a = Xls.GetCellValue(r, c), b = Xlsx.GetCellValue(r, c);
        SCOPED_TRACE(testing::Message() << "row " << r << ", column " << c);
        EXPECT_EQ(a.Kind, b.Kind);
        EXPECT_EQ(a.bDateFormat, b.bDateFormat);
        EXPECT_NEAR(a.dNumber, b.dNumber, 0.5 / 86400);
        EXPECT_EQ(a.sText, b.sText);
      }
  }
  TZqXlsFile Xls;
  Xls.Open(Fixture("MextraExport.xls"));
  EXPECT_DOUBLE_EQ(Xls.GetCellValue(2, 1).dNumber, 45301);  // 10-01-2024
  EXPECT_NEAR(Xls.GetCellValue(2, 3).dNumber, 0.03125, 1e-9);  // 0:45
  EXPECT_EQ(Xls.GetCellValue(4, 1).sText, "11-01-2024");
}

TEST(ZqXlsLegacyReader, WholeWorkbookIntoTheModel) {
  TZqWorkbook Book;
  ZqLoadXlsx(Fixture("Export CS april.xls"), Book);
  ASSERT_EQ(Book.SheetCount(), 1);
  const TZqSheet& S = Book.Sheet(1);
  EXPECT_EQ(S.Cell(1, 9)->sText, "Uren / aantal");
  EXPECT_DOUBLE_EQ(S.Cell(2, 9)->dNumber, 1.5);
  EXPECT_TRUE(Book.IsDateFormat(S.Cell(2, 1)->nFormat));
  EXPECT_FALSE(Book.IsDateFormat(S.Cell(2, 9)->nFormat));
}

// The sheet's DIMENSION record (BIFF8) declaring 65536 rows of 256 columns.
std::string DeclaringFullSheet(std::string sXls) {
  const size_t n = sXls.find(std::string("\x00\x02\x0e\x00", 4));
  EXPECT_NE(n, std::string::npos);
  sXls.replace(n + 8, 4, std::string("\x00\x00\x01\x00", 4));
  sXls.replace(n + 14, 2, std::string("\x00\x01", 2));
  return sXls;
}

// A damaged or oversized file fails with a message naming it; nothing is read.
TEST(ZqXlsLegacyReader, HostileFilesFailWithTheirName) {
  TTempDir Dir;
  const std::string sGood = ReadTextFile(Fixture("Export CS april.xls"));
  // Its workbook stream is too long for the mini stream that holds the small one's.
  const std::string sLong = ReadTextFile(Fixture("Export CS mei.xls"));
  constexpr size_t kMax = 128u << 20;
  struct TCase {
    const char* pWhat;
    std::string sContent;
    size_t nMaxSize, nMaxTotal;
    int nMaxRows;
    const char* pExpect;
  } Cases[] = {
      {"truncated", sGood.substr(0, sGood.size() / 2), kMax, kMax, ZQ_XLS_MAX_ROW, "beschadigd"},
      {"header only", sGood.substr(0, 512), kMax, kMax, ZQ_XLS_MAX_ROW, "beschadigd"},
      {"smaller than a sector", sGood.substr(0, 300), kMax, kMax, ZQ_XLS_MAX_ROW, "geen xls-werkmap"},
      {"signature and noise", sGood.substr(0, 8) + std::string(4096, '\x7f'), kMax, kMax, ZQ_XLS_MAX_ROW,
       "wordt niet ondersteund"},
      {"larger than the limit", sGood, 4096, kMax, ZQ_XLS_MAX_ROW, "te groot"},
      {"more rows than the limit", sLong, kMax, kMax, 100, "heeft meer rijen dan verwacht (101>100)"},
      {"more cells than the limit", sGood, kMax, 1000, ZQ_XLS_MAX_ROW, "werkbladen zijn te groot"},
      {"a long file with more cells than the limit", sLong, kMax, 10000, ZQ_XLS_MAX_ROW, "werkbladen zijn te groot"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.pWhat);
    const std::string sPath = (Dir.Path() / "Export CS.xls").string();
    WriteTextFile(sPath, C.sContent);
    TZqXlsLimits Limits;
    Limits.nMaxPartSize = C.nMaxSize;
    Limits.nMaxTotalSize = C.nMaxTotal;
    Limits.nMaxRows = C.nMaxRows;
    ExpectOpenFails(sPath, C.pExpect, Limits);
  }
}

TEST(ZqXlsLegacyReader, SheetsWithinTheLimitsOpen) {
  TZqXlsLimits Limits;
  Limits.nMaxTotalSize = 64u << 20;
  for (const char* pName : {"MextraExport.xls", "Export CS april.xls", "Export CS mei.xls"}) {
    TZqXlsFile Xls;
    EXPECT_NO_THROW(Xls.Open(Fixture(pName), Limits)) << pName;
    EXPECT_EQ(Xls.ColCount(), std::string(pName) == "MextraExport.xls" ? 6 : 36) << pName;
  }
  TZqXlsFile Xls;
  Xls.Open(Fixture("Export CS mei.xls"), Limits);
  EXPECT_EQ(Xls.RowCount(), 156);
  EXPECT_DOUBLE_EQ(Xls.GetCellValue(156, 1).dNumber, 45443);  // 31-05-2024
}

// Formulas keep the result the office suite stored, of every kind, with the number format of
// their cell; the sheet that was selected when the file was saved is the active one; a 1904
// workbook gives the same day numbers and the same times.
TEST(ZqXlsLegacyReader, FormulaResultsFormatsAndTheActiveSheet) {
  for (const char* pName : {"Formules.xls", "Formules 1904.xls"}) {
    SCOPED_TRACE(pName);
    TZqWorkbook Book;
    ZqLoadXls(Fixture(pName), Book);
    EXPECT_EQ(Book.bDate1904, std::string(pName) == "Formules 1904.xls");
    ASSERT_EQ(Book.SheetCount(), 2);
    EXPECT_EQ(Book.ActiveSheet(), 2);
    const TZqSheet& S = Book.Sheet(2);
    EXPECT_EQ(S.Name(), "Uren");
    auto Fmt = [&](int nRow) { return Book.Format(S.Cell(nRow, 1)->nFormat).sNumFormat; };
    const TZqCell* p = S.Cell(1, 1);  // =TIME(2,0,0)
    ASSERT_EQ(p->Kind, TZqCellKind::Formula);
    EXPECT_EQ(p->ResultKind, TZqCellKind::Number);
    EXPECT_NEAR(p->dNumber, 2.0 / 24, 1e-12);  // a time alone is never moved by the date system
    EXPECT_EQ(Fmt(1), "h:mm");
    EXPECT_EQ(Fmt(2), "[h]:mm");
    EXPECT_EQ(S.Cell(3, 1)->ResultKind, TZqCellKind::Number);
    EXPECT_DOUBLE_EQ(S.Cell(3, 1)->dNumber, 2);  // =A1*24, no date format
    EXPECT_EQ(S.Cell(4, 1)->ResultKind, TZqCellKind::Text);
    EXPECT_EQ(S.Cell(4, 1)->sText, "tekstx");
    EXPECT_EQ(S.Cell(5, 1)->ResultKind, TZqCellKind::Boolean);
    EXPECT_EQ(S.Cell(5, 1)->dNumber, 1);
    EXPECT_EQ(S.Cell(6, 1)->ResultKind, TZqCellKind::Error);
    EXPECT_EQ(S.Cell(6, 1)->sText, "#DIV/0!");
    EXPECT_EQ(Fmt(7), "d\\-m\\-yyyy\\ h:mm");  // as the suite writes it
    EXPECT_NEAR(S.Cell(7, 1)->dNumber, 45443 + 8.5 / 24, 1e-9);  // 31-05-2024 8:30
    EXPECT_EQ(S.Cell(8, 1)->ResultKind, TZqCellKind::Text);
    EXPECT_EQ(S.Cell(8, 1)->sText, "");
    EXPECT_EQ(S.Cell(9, 1)->Kind, TZqCellKind::Number);
    EXPECT_DOUBLE_EQ(S.Cell(10, 1)->dNumber, 1.25);
    EXPECT_EQ(Fmt(10), "0.00");
    EXPECT_DOUBLE_EQ(S.Cell(11, 1)->dNumber, 12345678.9);
    EXPECT_DOUBLE_EQ(S.Cell(12, 1)->dNumber, 45301);  // 10-01-2024
    EXPECT_DOUBLE_EQ(S.Cell(13, 1)->dNumber, 45302);  // =DATE(2024,1,11)
    EXPECT_EQ(S.Cell(1, 2)->sText, "\u00c9\u00e9n \u00bd \u20ac");
    EXPECT_EQ(S.Cell(399, 2)->sText, "Cli\u00ebnt 399 met een langere naam om de tabel te vullen");
    // A text longer than a record goes on in the next one.
    std::string sLong;
    for (int i = 0; i < 2000; ++i) sLong += "lang ";
    EXPECT_EQ(S.Cell(400, 2)->sText, sLong);

    // Nothing recalculates a formula read without its text.
    TZqSheet Copy = S;
    Copy.Recalculate();
    EXPECT_DOUBLE_EQ(Copy.Cell(3, 1)->dNumber, 2);

    // The cell readers of the imports see the active sheet and the stored results.
    TZqXlsFile Xls;
    Xls.Open(Fixture(pName));
    EXPECT_EQ(Xls.ActiveSheet(), 2);
    EXPECT_EQ(Xls.GetCellValue(1, 1).ResultKind, TZqCellKind::Number);
    EXPECT_TRUE(Xls.GetCellValue(1, 1).bDateFormat);
    EXPECT_EQ(Xls.GetCellText(4, 1), "tekstx");
  }
}

std::string OneSheet(const std::string& sGlobals, const std::string& sCells) {
  return biff::CompoundFile(biff::Workbook(sGlobals, {{"Blad1", sCells}}));
}

TZqWorkbook LoadBytes(const std::string& sData, const TZqXlsLimits& Limits = {}) {
  TZqWorkbook Book;
  ZqLoadXlsData(sData, "test.xls", Book, Limits);
  return Book;
}

// The rows and columns a DIMENSION record declares count for nothing: the used range and the
// row limit go by the cells read, as the office suite reads the sheet.
TEST(ZqXlsLegacyReader, ADimensionThatClaimsMoreThanTheSheetHoldsCountsForNothing) {
  using namespace biff;
  TTempDir Dir;
  std::string sCells;
  for (uint16_t r = 0; r < 10; ++r)
    for (uint16_t c = 0; c < 4; ++c) sCells += Number(r, c, r * 10 + c);
  const std::string sApril = ReadTextFile(Fixture("Export CS april.xls"));
  TZqXlsFile April;
  April.Open(Fixture("Export CS april.xls"));
  const struct {
    const char* pWhat;
    std::string sContent;
    int nRows, nCols;
  } Cases[] = {
      {"50000 rows over 10", OneSheet("", Dimension(50000, 52) + sCells), 10, 4},
      {"the whole sheet over 10 rows", OneSheet("", Dimension(65536, 256) + sCells), 10, 4},
      {"a small export declaring a full sheet", DeclaringFullSheet(sApril), April.RowCount(), 36},
      {"a long export declaring a full sheet", DeclaringFullSheet(ReadTextFile(Fixture("Export CS mei.xls"))), 156, 36},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.pWhat);
    const std::string sPath = (Dir.Path() / "Export CS.xls").string();
    WriteTextFile(sPath, C.sContent);
    TZqXlsFile Xls;
    Xls.Open(sPath, {.nMaxRows = 18999});
    EXPECT_EQ(Xls.RowCount(), C.nRows);
    EXPECT_EQ(Xls.ColCount(), C.nCols);
    EXPECT_FALSE(Xls.GetCellText(C.nRows, 1).empty());
    TZqWorkbook Book;
    EXPECT_NO_THROW(ZqLoadXls(sPath, Book, {.nMaxRows = 18999}));
  }
}

// RK values in their four forms, alone and in a MULRK; a shared string whose characters go
// on in a CONTINUE record with two bytes a character, followed by its formatting runs and
// extension split across records as well.
TEST(ZqXlsLegacyReader, RkValuesAndSharedStringsAcrossRecords) {
  using namespace biff;
  const std::string sRks = U16(0) + U32(0x0000007A << 2 | 2) + U16(0) + U32(0x3FF00000) + U16(0) +
                           U32(static_cast<uint32_t>(-150) << 2 | 3) + U16(0) + U32(0x3FF00000 | 1);
  const std::string sCells = Record(0x027E, Cell(0, 0, 0) + U32(0x3FF80000)) +  // 1.5
                             Record(0x00BD, U16(1) + U16(1) + sRks + U16(4)) + LabelSst(2, 0, 0) + LabelSst(2, 1, 1) +
                             LabelSst(2, 2, 2);
  // "Cliënt" starts one byte a character in the SST and ends two bytes a character in the
  // CONTINUE; the second text has two runs and an extension of 6 bytes; the third is wide.
  std::string sSst = U32(3) + U32(3) + U16(6) + '\0' + "Cli";
  std::string sCont = std::string("\x01") + U16(0xEB) + U16('n') + U16('t');
  sCont += U16(4) + '\x0C' + U16(2) + U32(6) + "rijk" + U32(0) + U32(0x00010002);
  sCont += std::string(2, 'x');
  std::string sCont2 = std::string(4, 'x') + WideStr(u"\u20ac 5");
  const std::string sGlobals = Record(0x00FC, sSst) + Record(0x003C, sCont) + Record(0x003C, sCont2);
  const TZqWorkbook Book = LoadBytes(OneSheet(sGlobals, sCells));
  const TZqSheet& S = Book.Sheet(1);
  EXPECT_DOUBLE_EQ(S.Cell(1, 1)->dNumber, 1.5);
  EXPECT_DOUBLE_EQ(S.Cell(2, 2)->dNumber, 122);
  EXPECT_DOUBLE_EQ(S.Cell(2, 3)->dNumber, 1);
  EXPECT_DOUBLE_EQ(S.Cell(2, 4)->dNumber, -1.5);
  EXPECT_DOUBLE_EQ(S.Cell(2, 5)->dNumber, 0.01);
  EXPECT_EQ(S.Cell(3, 1)->sText, "Cli\u00ebnt");
  EXPECT_EQ(S.Cell(3, 2)->sText, "rijk");
  EXPECT_EQ(S.Cell(3, 3)->sText, "\u20ac 5");
}

// A BIFF5 workbook (stream "Book"): its texts are in the Western code page.
TEST(ZqXlsLegacyReader, Biff5TextsInTheWesternCodePage) {
  using namespace biff;
  auto Bof = [](uint16_t nKind) { return Record(0x0809, U16(0x0500) + U16(nKind) + std::string(4, '\0')); };
  const std::string sName = "Uren";
  const std::string sSheet = Bof(0x0010) + Record(0x0200, U16(0) + U16(2) + U16(0) + U16(2) + U16(0)) +
                             Record(0x0204, Cell(0, 0, 0) + U16(8) + "Cli\xEBnt \x80") + Number(1, 1, 2.5) +
                             Record(0x000A, "");
  const std::string sBoundSheet = Record(0x0085, U32(0) + U16(0) + static_cast<char>(sName.size()) + sName);
  const size_t nAt = Bof(5).size() + sBoundSheet.size() + 4;
  const std::string sStream = Bof(0x0005) + Record(0x0085, U32(static_cast<uint32_t>(nAt)) + U16(0) +
                                                   static_cast<char>(sName.size()) + sName) +
                              Record(0x000A, "") + sSheet;
  const TZqWorkbook Book = LoadBytes(CompoundFile(sStream, u"Book"));
  ASSERT_EQ(Book.SheetCount(), 1);
  EXPECT_EQ(Book.Sheet(1).Name(), "Uren");
  EXPECT_EQ(Book.Sheet(1).Cell(1, 1)->sText, "Cli\u00ebnt \u20ac");
  EXPECT_DOUBLE_EQ(Book.Sheet(1).Cell(2, 2)->dNumber, 2.5);
}

// Built-in and own number formats reach the model; a 1904 workbook's dates come as the
// program's day numbers, its times alone (durations too) as they stand.
TEST(ZqXlsLegacyReader, NumberFormatsAndTheDateSystem) {
  using namespace biff;
  const std::string sXfs = Xf(0) + Xf(14) + Xf(20) + Xf(46) + Xf(170) + Xf(2);
  // The second row is one MULRK: a date, a time and a number, each with its own XF.
  const std::string sCells = Number(0, 0, 45301, 1) + Number(0, 1, 0.5, 2) + Number(0, 2, 1.25, 3) +
                             Number(0, 3, 45301.25, 4) + Number(0, 4, 3.5, 5) + Number(0, 5, 7, 0) +
                             Record(0x00BD, U16(1) + U16(0) + U16(1) + U32(45301u << 2 | 2) + U16(2) + U32(0x3FE00000) +
                                                U16(5) + U32(0x400C0000) + U16(2));
  for (const bool b1904 : {false, true}) {
    SCOPED_TRACE(b1904 ? "1904" : "1900");
    const std::string sGlobals = Record(0x0022, U16(b1904 ? 1 : 0)) + Format(170, "d-m-yyyy h:mm") + sXfs;
    const TZqWorkbook Book = LoadBytes(OneSheet(sGlobals, sCells));
    const TZqSheet& S = Book.Sheet(1);
    const double dShift = b1904 ? 1462 : 0;
    const struct {
      int nRow, nCol;
      double dValue;
      const char* pFormat;
    } Expect[] = {{1, 1, 45301 + dShift, "dd-mm-yyyy"}, {1, 2, 0.5, "h:mm"}, {1, 3, 1.25, "[h]:mm:ss"},
                  {1, 4, 45301.25 + dShift, "d-m-yyyy h:mm"}, {1, 5, 3.5, "0.00"}, {1, 6, 7, "General"},
                  {2, 1, 45301 + dShift, "dd-mm-yyyy"}, {2, 2, 0.5, "h:mm"}, {2, 3, 3.5, "0.00"}};
    for (const auto& E : Expect) {
      SCOPED_TRACE(testing::Message() << "row " << E.nRow << ", column " << E.nCol);
      ASSERT_NE(S.Cell(E.nRow, E.nCol), nullptr);
      EXPECT_DOUBLE_EQ(S.Cell(E.nRow, E.nCol)->dNumber, E.dValue);
      EXPECT_EQ(Book.Format(S.Cell(E.nRow, E.nCol)->nFormat).sNumFormat, E.pFormat);
    }
  }
}

// A formula's stored result of each kind, its text result in the STRING record after the
// shared formula's own record.
TEST(ZqXlsLegacyReader, FormulaResultsOfEachKind) {
  using namespace biff;
  auto Formula = [](uint16_t nRow, const std::string& sValue) {
    return Record(0x0006, Cell(nRow, 0, 0) + sValue + U16(0) + U32(0) + U16(0));
  };
  auto Special = [](uint8_t nType, uint8_t nValue) {
    return std::string{static_cast<char>(nType), '\0', static_cast<char>(nValue), '\0', '\0', '\0', '\xFF', '\xFF'};
  };
  const std::string sCells = Formula(0, F64(2.5)) + Formula(1, Special(0, 0)) + Record(0x04BC, std::string(10, '\0')) +
                             Record(0x0207, Str("uit formule")) + Formula(2, Special(1, 1)) +
                             Formula(3, Special(2, 0x2A)) + Formula(4, Special(3, 0));
  const TZqWorkbook Book = LoadBytes(OneSheet("", sCells));
  const TZqSheet& S = Book.Sheet(1);
  const struct {
    TZqCellKind Kind;
    double d;
    const char* pText;
  } Expect[] = {{TZqCellKind::Number, 2.5, ""},
                {TZqCellKind::Text, 0, "uit formule"},
                {TZqCellKind::Boolean, 1, ""},
                {TZqCellKind::Error, 0, "#N/A"},
                {TZqCellKind::Text, 0, ""}};
  for (int r = 1; r <= 5; ++r) {
    SCOPED_TRACE(r);
    const TZqCell* p = S.Cell(r, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Kind, TZqCellKind::Formula);
    EXPECT_EQ(p->ResultKind, Expect[r - 1].Kind);
    EXPECT_DOUBLE_EQ(p->dNumber, Expect[r - 1].d);
    EXPECT_EQ(p->sText, Expect[r - 1].pText);
  }
  // A writer that calculates nothing stores the empty text as every result: no result.
  const TZqWorkbook Uncalculated = LoadBytes(OneSheet("", Formula(0, Special(3, 0)) + Formula(1, Special(3, 0))));
  for (int r = 1; r <= 2; ++r) EXPECT_EQ(Uncalculated.Sheet(1).Cell(r, 1)->ResultKind, TZqCellKind::Empty) << r;
}

// A container the walk cannot follow and records that contradict themselves are refused, in
// Dutch, before the cells they would bring are read.
TEST(ZqXlsLegacyReader, DamagedFilesAreRefused) {
  using namespace biff;
  const std::string sBof = Record(0x0809, U16(0x0600) + U16(0x0010) + std::string(12, '\0'));
  // A stream of three sectors (2, 3 and 4 after the FAT and the directory).
  std::string sCells;
  for (uint16_t r = 0; r < 600; ++r) sCells += Number(r, 0, r);
  const std::string sLong = OneSheet("", sCells);
  auto Patched = [&](size_t nAt, const std::string& sBytes) { return std::string(sLong).replace(nAt, sBytes.size(), sBytes); };
  constexpr size_t kFat = 4096;
  const struct {
    const char* pWhat;
    std::string sData;
    const char* pExpect;
  } Cases[] = {
      {"a sector shift of 10", Patched(30, U16(10)), "de opbouw van het bestand wordt niet ondersteund"},
      {"a mini sector shift of 16", Patched(32, U16(16)), "de opbouw van het bestand wordt niet ondersteund"},
      {"a stream that comes back to a sector", Patched(kFat + 3 * 4, U32(2)), "het bestand is beschadigd"},
      {"a stream that leaves the file", Patched(kFat + 3 * 4, U32(0x7FFF)), "het bestand is beschadigd"},
      {"more FAT sectors than the file has", Patched(44, U32(40000)), "het bestand is beschadigd"},
      {"a FAT sector twice", Patched(44, U32(2)).replace(80, 4, U32(0)), "het bestand is beschadigd"},
      {"two dimensions", OneSheet("", Dimension(3, 2) + Number(0, 0, 1) + Dimension(65536, 256)),
       "werkblad 'Blad1' geeft zijn afmetingen twee keer"},
      {"a row past the limit without a dimension", OneSheet("", Number(0, 0, 1) + Number(19000, 0, 1)),
       "werkblad 'Blad1' heeft meer rijen dan verwacht (19001>18999)"},
      {"the row after the limit's last without a dimension", OneSheet("", Number(0, 0, 1) + Number(18999, 0, 1)),
       "werkblad 'Blad1' heeft meer rijen dan verwacht (19000>18999)"},
      {"the row after the limit's last under a dimension that understates it",
       OneSheet("", Dimension(3, 1) + Number(0, 0, 1) + Number(18999, 0, 1)), "(19000>18999)"},
      {"a shared string that is not there", OneSheet("", LabelSst(0, 0, 0)), "beschadigd"},
      {"a sheet without its end", CompoundFile(Workbook("", {{"Blad1", Number(0, 0, 1)}}).substr(0, 79)),
       "beschadigd"},
      {"protected", OneSheet(Record(0x002F, U16(1) + std::string(52, '\0')), ""), "met een wachtwoord beveiligd"},
      {"no sheets", CompoundFile(Workbook("", {})), "bevat geen werkbladen"},
      {"a sheet where the workbook should be", CompoundFile(sBof + Record(0x000A, "")), "geen xls-werkmap"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.pWhat);
    try {
      LoadBytes(C.sData, {.nMaxRows = 18999});
      ADD_FAILURE() << "read";
    } catch (const EZqError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Werkmap 'test.xls' kan niet gelezen worden: ", 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find(C.pExpect), std::string::npos) << e.what();
    }
  }
}

// A sheet exactly as long as the row limit opens with a cell on its last row, whether its
// dimension declares the rows, understates them or is missing.
TEST(ZqXlsLegacyReader, ASheetAsLongAsTheRowLimitOpens) {
  using namespace biff;
  for (const std::string& sDimension : {Dimension(18999, 1), Dimension(3, 1), std::string()}) {
    SCOPED_TRACE(sDimension.empty() ? "no dimension" : std::to_string(sDimension.size()));
    const TZqWorkbook Book = LoadBytes(OneSheet("", sDimension + Number(0, 0, 1) + Number(18998, 0, 7)), {.nMaxRows = 18999});
    ASSERT_NE(Book.Sheet(1).Cell(18999, 1), nullptr);
    EXPECT_DOUBLE_EQ(Book.Sheet(1).Cell(18999, 1)->dNumber, 7);
  }
}

// A file whose last sector is cut short where its stream ends (its size no multiple of the
// sector size) is read as far as it goes.
TEST(ZqXlsLegacyReader, AFileWhoseLastSectorIsShortOpens) {
  using namespace biff;
  std::string sCells;
  for (uint16_t r = 0; r < 600; ++r) sCells += Number(r, 0, r);
  const std::string sStream = Workbook("", {{"Blad1", sCells}});
  ASSERT_NE(sStream.size() % 4096, 0u);
  // The header, the FAT and the directory take a sector each before the stream.
  const std::string sData = CompoundFile(sStream).substr(0, 3 * 4096 + sStream.size());
  const TZqWorkbook Book = LoadBytes(sData);
  ASSERT_NE(Book.Sheet(1).Cell(600, 1), nullptr);
  EXPECT_DOUBLE_EQ(Book.Sheet(1).Cell(600, 1)->dNumber, 599);
}

// Every hostile file and every reproducer the fuzzing found ends in a Dutch refusal or opens,
// in a process of its own that may grow by no more than 300 MB (and is killed only if it hangs).
TEST(ZqXlsLegacyReader, HostileFilesEndInARefusalWithinBounds) {
  std::vector<fs::path> Files;
  for (const auto& E : fs::directory_iterator(TestDataDir() / "fuzz" / "legacy_xls")) Files.push_back(E.path());
  const fs::path Shared = TestDataDir() / ".." / ".." / ".." / "shared" / "hostile-xls";
  if (fs::is_directory(Shared))
    for (const auto& E : fs::directory_iterator(Shared))
      if (E.path().extension() == ".xls") Files.push_back(E.path());
  ASSERT_GE(Files.size(), 4u);
  TChildGuard Guard;
  for (const fs::path& File : Files) {
    SCOPED_TRACE(File.string());
    const TChildRun Run = RunInChild(Guard, [&]() -> std::string {
      try {
        TZqWorkbook Book;
        ZqLoadXls(File.string(), Book, {.nMaxRows = 18999});
        return "open";
      } catch (const EZqError& e) {
        const std::string s = e.what();
        const std::string sHead = "Werkmap '" + File.string() + "' kan niet gelezen worden: ";
        if (s.rfind(sHead, 0) != 0 || s.size() == sHead.size() || s.find(File.filename().string(), sHead.size()) != std::string::npos)
          return "another refusal: " + s;
        return "refused";
      }
    });
    EXPECT_TRUE(Run.sAnswer == "open" || Run.sAnswer == "refused") << Run.sAnswer;
    EXPECT_LT(Run.nGrowthKb, 300L * 1024);  // kilobytes
  }
}

// A formula's text result across CONTINUE records (as one office suite writes a long one).
std::string FormulaWithText(uint16_t nRow, const std::string& sString, const std::vector<std::string>& Continued) {
  using namespace biff;
  const std::string sResult{'\0', '\0', '\0', '\0', '\0', '\0', '\xFF', '\xFF'};
  std::string s = Record(0x0006, Cell(nRow, 0, 0) + sResult + U16(0) + U32(0) + U16(0)) + Record(0x0207, sString);
  for (const std::string& c : Continued) s += Record(0x003C, c);
  return s;
}

std::string Digits(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('0' + i % 10);
  return s;
}

std::string Repeat(const std::string& s, size_t n) {
  std::string sOut;
  for (size_t i = 0; i < n; ++i) sOut += s;
  return sOut;
}

struct TOpened {
  std::string sError;  // empty when it opened
  std::vector<std::string> Names;
  std::string sCell;
};

// Opens the bytes as a file, as the imports do, and reads the cell of the sheet.
TOpened OpenAsFile(const std::string& sData, int nSheet, int nRow, int nCol, const TZqXlsLimits& Limits = {}) {
  TTempDir Dir;
  const std::string sPath = (Dir.Path() / "test.xls").string();
  WriteTextFile(sPath, sData);
  TOpened Out;
  TZqXlsFile Xls;
  try {
    Xls.Open(sPath, Limits);
    for (int i = 1; i <= Xls.SheetCount(); ++i) Out.Names.push_back(Xls.SheetName(i));
    Xls.SetActiveSheet(nSheet);
    Out.sCell = Xls.GetCellText(nRow, nCol);
  } catch (const EZqError& e) {
    Out.sError = e.what();
  }
  return Out;
}

// Each point of the reader by a small file: the value read, or the refusal.
TEST(ZqXlsLegacyReader, SmallFilesReadOrRefused) {
  using namespace biff;
  const std::string sWideE = Repeat(U16(0xE9), 4110);
  // The root's own workbook beside an embedded object's storage with a workbook of its own,
  // listed after it.
  const std::string sOwn = Workbook("", {{"Uren", Number(0, 0, 7.5)}});
  const std::string sEmbedded = Workbook("", {{"Ingebed", Number(0, 0, 999)}});
  auto WithEmbedded = [&](const std::string& sStream, const std::u16string& sName) {
    return CompoundFileOf({{u"Root Entry", 5, kNoEntry, kNoEntry, 1, ""},
                           {sName, 2, kNoEntry, 2, kNoEntry, sStream},
                           {u"MBD0000ABCD", 1, kNoEntry, kNoEntry, 3, ""},
                           {u"Workbook", 2, kNoEntry, kNoEntry, kNoEntry, sEmbedded}});
  };
  auto Biff5 = [](const std::string& sGlobals, const std::string& sName, const std::string& sCells) {
    return SmallCompoundFile(Biff5Workbook(sGlobals, {{sName, sCells}}), u"Book");
  };
  const std::string sBiff5Own = Biff5Workbook("", {{"Uren", Number(0, 0, 7.5)}});
  // BIFF5 records cut short: the sheet name's record of 6 bytes, a FORMAT of 2.
  std::string sShortName = Biff5Workbook("", {{"Uren", ""}});
  sShortName.replace(sShortName.find(std::string("\x85\x00\x0B\x00", 4)), 15,
                     Record(0x0085, U32(0) + U16(0)) + Record(0x0042, U16(1252)));
  std::vector<TSheet> ManySheets;
  for (int i = 1; i <= 9999; ++i) ManySheets.push_back({"Blad" + std::to_string(i), ""});
  ManySheets.back().sRecords = Number(0, 0, 9999);
  const std::string sMulRk = U16(0) + U32(2 << 2 | 2) + U16(0) + U32(3 << 2 | 2);
  const struct {
    const char* pWhat;
    std::string sData;
    const char* pRefusal;  // nullptr: it opens
    int nSheet = 1, nRow = 1, nCol = 1;
    std::string sCell = {}, sName = {};
  } Cases[] = {
      {"a formula's text over two records",
       CompoundFile(Workbook("", {{"Blad1", FormulaWithText(0, U16(9000) + '\0' + Digits(8221), {'\0' + Digits(9000).substr(8221)})}})),
       nullptr, 1, 1, 1, Digits(9000)},
      {"a formula's wide text going on narrow in the next record",
       CompoundFile(Workbook("", {{"Blad1", FormulaWithText(0, U16(4113) + '\x01' + sWideE, {std::string("\0abc", 4)})}})),
       nullptr, 1, 1, 1, Repeat("\u00e9", 4110) + "abc"},
      {"a formula's text over three records, the last wide",
       CompoundFile(Workbook("", {{"Blad1", FormulaWithText(0, U16(16443) + '\0' + Digits(8221),
                                                             {'\0' + Digits(8222).substr(1), '\x01' + U16('x')})}})),
       nullptr, 1, 1, 1, Digits(8221) + Digits(8222).substr(1) + "x"},
      {"a formula's text cut short", CompoundFile(Workbook("", {{"Blad1", FormulaWithText(0, U16(9000) + '\0' + Digits(8221), {})}})),
       "beschadigd"},
      {"the root's workbook, not the embedded object's", WithEmbedded(sOwn, u"Workbook"), nullptr, 1, 1, 1, "7.5", "Uren"},
      {"the root's BIFF5 book, not the embedded object's workbook", WithEmbedded(sBiff5Own, u"Book"), nullptr, 1, 1, 1,
       "7.5", "Uren"},
      {"only an embedded object's workbook",
       CompoundFileOf({{u"Root Entry", 5, kNoEntry, kNoEntry, 1, ""},
                       {u"MBD0000ABCD", 1, kNoEntry, kNoEntry, 2, ""},
                       {u"Workbook", 2, kNoEntry, kNoEntry, kNoEntry, sEmbedded}}),
       "geen xls-werkmap"},
      {"an xlsx saved with a password",
       CompoundFileOf({{u"Root Entry", 5, kNoEntry, kNoEntry, 1, ""},
                       {u"EncryptionInfo", 2, kNoEntry, 2, kNoEntry, std::string(200, '\x04')},
                       {u"EncryptedPackage", 2, kNoEntry, kNoEntry, kNoEntry, std::string(600, '\x5A')}}),
       "het is met een wachtwoord beveiligd"},
      {"a directory whose siblings come back",
       CompoundFileOf({{u"Root Entry", 5, kNoEntry, kNoEntry, 1, ""}, {u"Workbook", 2, 1, kNoEntry, kNoEntry, sOwn}}),
       "beschadigd"},
      {"BIFF5 in the Mac code page", Biff5(Record(0x0042, U16(10000)), "Bl\x8A""d", Biff5Label(0, 0, "Caf\x8E!")),
       nullptr, 1, 1, 1, "Caf\u00e9!", "Bl\u00e4d"},
      {"BIFF5 in the Windows code page", Biff5(Record(0x0042, U16(1252)), "Uren", Biff5Label(0, 0, "Caf\xE9 \x80")),
       nullptr, 1, 1, 1, "Caf\u00e9 \u20ac"},
      {"BIFF5 in a code page not supported", Biff5(Record(0x0042, U16(850)), "Uren", Biff5Label(0, 0, "Caf\x82")),
       "codetabel 850"},
      {"a BIFF5 sheet-name record of 6 bytes", SmallCompoundFile(sShortName, u"Book"), "beschadigd"},
      {"a BIFF5 FORMAT record of 2 bytes", Biff5(Record(0x041E, U16(170)) + Record(0x0200, U16(0)), "Uren", ""),
       "beschadigd"},
      {"a BIFF8 cell in the last column", CompoundFile(Workbook("", {{"Blad1", Number(0, 255, 1)}})), nullptr, 1, 1, 256,
       "1"},
      {"a BIFF8 cell past the last column", CompoundFile(Workbook("", {{"Blad1", Number(0, 256, 1)}})),
       "werkblad 'Blad1' heeft meer kolommen dan 256"},
      {"a MULRK running past the last column",
       CompoundFile(Workbook("", {{"Blad1", Record(0x00BD, U16(0) + U16(255) + sMulRk + U16(256))}})),
       "meer kolommen dan 256"},
      {"a MULRK running past column 65536",
       CompoundFile(Workbook("", {{"Blad1", Record(0x00BD, U16(0) + U16(65535) + sMulRk + U16(0))}})),
       "meer kolommen dan 256"},
      {"a sheet name cut at 255 bytes before a character", CompoundFile(Workbook("", {{std::string(200, '\xE9'), ""}})), nullptr, 1, 1, 1,
       "", Repeat("\u00e9", 127)},
      {"a sheet name cut at 255 bytes after a character", CompoundFile(Workbook("", {{"a" + std::string(200, '\xE9'), ""}})), nullptr, 1, 1,
       1, "", "a" + Repeat("\u00e9", 127)},
      {"two sheets named alike", CompoundFile(Workbook("", {{"Uren", ""}, {"UREN", ""}})),
       "het heeft twee werkbladen met de naam 'UREN'"},
      {"9,999 sheets", CompoundFile(Workbook("", ManySheets)), nullptr, 9999, 1, 1, "9999"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.pWhat);
    const TOpened R = OpenAsFile(C.sData, C.nSheet, C.nRow, C.nCol);
    if (C.pRefusal) {
      EXPECT_EQ(R.sError.rfind("Werkmap 'test.xls' kan niet gelezen worden: ", 0), 0u) << R.sError;
      EXPECT_NE(R.sError.find(C.pRefusal), std::string::npos) << R.sError;
      continue;
    }
    EXPECT_EQ(R.sError, "");
    EXPECT_EQ(R.sCell, C.sCell);
    if (!C.sName.empty()) {
      ASSERT_FALSE(R.Names.empty());
      EXPECT_EQ(R.Names[0], C.sName);
    }
  }
  const TOpened Many = OpenAsFile(CompoundFile(Workbook("", ManySheets)), 1, 1, 1);
  ASSERT_EQ(Many.Names.size(), 9999u);
  EXPECT_EQ(Many.Names[9998], "Blad9999");
}


// One shared text of wide characters, split over CONTINUE records as the format has it.
std::string WideSst(char16_t c, uint16_t nChars, uint32_t nUses) {
  using namespace biff;
  std::string sOut, sPart = U32(nUses) + U32(1) + U16(nChars) + '\x01';
  uint16_t nType = 0x00FC;
  for (uint16_t i = 0; i < nChars; ++i) {
    if (sPart.size() + 2 > 8224) {
      sOut += Record(nType, sPart);
      sPart = "\x01";
      nType = 0x003C;
    }
    sPart += U16(c);
  }
  return sOut + Record(nType, sPart);
}

// Cells as a sheet may hold them: rows out of order, columns out of order, a row that comes
// back after another with a cell written twice (the last holds), a cell with only a format
// at the end of a row.
TEST(ZqXlsLegacyReader, CellsOutOfOrderReadAsWritten) {
  using namespace biff;
  const std::string sCells = Number(2, 1, 5) + Number(1, 3, 1) + Number(1, 0, 2) + Record(0x0201, Cell(1, 5, 0)) +
                             Number(2, 1, 6) + LabelSst(2, 0, 0) + Number(0, 0, 3);
  TTempDir Dir;
  const std::string sPath = (Dir.Path() / "Uren.xls").string();
  WriteTextFile(sPath, CompoundFile(Workbook(Sst({"Uren"}, 1), {{"Blad1", sCells}})));
  TZqXlsFile Xls;
  Xls.Open(sPath);
  EXPECT_EQ(Xls.RowCount(), 3);
  EXPECT_EQ(Xls.ColCount(), 6);
  EXPECT_EQ(Xls.GetCellText(1, 1), "3");
  EXPECT_EQ(Xls.GetCellText(2, 1), "2");
  EXPECT_EQ(Xls.GetCellText(2, 4), "1");
  EXPECT_EQ(Xls.GetCellValue(2, 6).Kind, TZqCellKind::Empty);
  EXPECT_EQ(Xls.GetCellText(3, 1), "Uren");
  EXPECT_EQ(Xls.GetCellText(3, 2), "6");
}

// A small file that makes many cells: the open holds no more than its budget, whether it fits
// or not. One long shared text many cells show: 400 cells fit (39 MB of texts; three copies of
// them do not), 5,000 in 144 KB do not (about 490 MB of texts). A number on every other row of
// four sheets does not either: 131,072 short rows, each row with no neighbour above it, whose
// rows take two fifths of what they hold.
TEST(ZqXlsLegacyReader, AnOpenStaysWithinItsMemoryBudget) {
  using namespace biff;
  constexpr size_t kBudget = 64u << 20;
  auto SharedText = [](uint16_t nCells) {
    std::string sCells;
    for (uint16_t r = 0; r < nCells; ++r) sCells += LabelSst(r, 0, 0);
    return OneSheet(WideSst(u'\u20ac', 32767, nCells), sCells);
  };
  std::string sEveryOtherRow;
  for (uint32_t r = 0; r < 65536; r += 2) sEveryOtherRow += Number(static_cast<uint16_t>(r), 0, r);
  const struct {
    const char* pWhat;
    std::string sData;
    uint16_t nSharedCells;  // of an open one, read back
    const char* pExpect;
  } Cases[] = {
      {"400 cells", SharedText(400), 400, "open"},
      {"5000 cells", SharedText(5000), 0, "de werkbladen zijn te groot"},
      {"32768 short rows on each of four sheets, every other row",
       CompoundFile(Workbook("", {{"Blad1", sEveryOtherRow}, {"Blad2", sEveryOtherRow}, {"Blad3", sEveryOtherRow},
                                  {"Blad4", sEveryOtherRow}})),
       0, "de werkbladen zijn te groot"},
  };
  TChildGuard Guard;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.pWhat);
    TTempDir Dir;
    const std::string sPath = (Dir.Path() / "Uren.xls").string();
    WriteTextFile(sPath, C.sData);
    const TChildRun Run = RunInChild(Guard, [&] {
      TZqXlsFile Xls;
      try {
        Xls.Open(sPath, {.nMaxTotalSize = kBudget});
      } catch (const EZqError& e) {
        return std::string(e.what());
      }
      const uint16_t n = C.nSharedCells;
      const bool bRead = n == 0 || (Xls.GetCellText(n, 1) == Repeat("\u20ac", 32767) && Xls.GetCellText(1, 1) == Xls.GetCellText(n, 1));
      return std::string(bRead ? "open" : "open, other texts");
    });
    EXPECT_NE(Run.sAnswer.find(C.pExpect), std::string::npos) << Run.sAnswer;
    EXPECT_GT(Run.nGrowthKb, 0);
    EXPECT_LT(Run.nGrowthKb, static_cast<long>(kBudget / 1024) * kOverheadPercent / 100);
  }
}

}  // namespace
