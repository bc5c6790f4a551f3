#include "platform/workbook/ZqXlsLoader.h"
#include "platform/workbook/ZqXlsReader.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <tuple>

#include "platform/base/ZqError.h"
#include "support/ChildMemory.h"
#include "support/TestSupport.h"
#include "support/WorkbookFixture.h"

namespace {

// The minimal package with this worksheet part.
TZipParts WithSheet(const std::string& sSheet, const std::vector<std::string>& SharedItems = {}) {
  TXlsxPartsSpec Spec;
  Spec.SharedItems = SharedItems;
  TZipParts Parts = MinimalXlsxParts(Spec);
  for (auto& [sName, sData] : Parts)
    if (sName == "xl/worksheets/sheet1.xml") sData = sSheet;
  return Parts;
}

std::string ClientText(int nRow) { return "Client " + std::to_string(nRow % 500); }

// An hour export of nRows rows of nCols columns as a spreadsheet program writes it, with the
// dimension that declares its end: a date, texts and numbers.
std::string WriteExport(const std::string& sPath, int nRows, int nCols) {
  lxw_workbook_options Options = {};
  Options.constant_memory = LXW_TRUE;
  lxw_workbook* pBook = workbook_new_opt(sPath.c_str(), &Options);
  lxw_worksheet* p = workbook_add_worksheet(pBook, "Export");
  lxw_format* pDate = workbook_add_format(pBook);
  format_set_num_format(pDate, "dd-mm-yyyy");
  for (int r = 0; r < nRows; ++r) {
    const auto R = static_cast<lxw_row_t>(r);
    for (lxw_col_t c = 0; c < static_cast<lxw_col_t>(nCols); ++c) {
      if (c == 0) worksheet_write_number(p, R, c, 45000 + r % 365, pDate);
      else if (c % 4 == 1) worksheet_write_string(p, R, c, ClientText(r).c_str(), nullptr);
      else worksheet_write_number(p, R, c, r + c, nullptr);
    }
  }
  EXPECT_EQ(workbook_close(pBook), LXW_NO_ERROR);
  return sPath;
}

// nRows rows of nCols cells in a sheet that does not declare its end: numbers, and texts
// from the shared strings.
std::string WriteUndeclaredRows(const std::string& sPath, int nRows, int nCols) {
  TXlsxPartsSpec Spec;
  for (int i = 0; i < 500; ++i) Spec.SharedItems.push_back("<t>" + ClientText(i) + "</t>");
  for (int r = 1; r <= nRows; ++r) {
    Spec.sSheetData += "<row r=\"" + std::to_string(r) + "\">";
    for (int c = 0; c < nCols; ++c)
      Spec.sSheetData += c % 2 ? "<c t=\"s\"><v>" + std::to_string(r % 500) + "</v></c>" : "<c><v>" + std::to_string(r + c) + "</v></c>";
    Spec.sSheetData += "</row>";
  }
  WriteZipFile(sPath, MinimalXlsxParts(Spec));
  return sPath;
}

class ZqXlsReaderTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& sName) const { return (m_Dir.Path() / sName).string(); }

  // Two sheets, the second active; the first holds one cell of every kind.
  std::string WriteMixedWorkbook(bool bConstantMemory) {
    std::string sPath = PathOf(bConstantMemory ? "inline.xlsx" : "mixed.xlsx");
    lxw_workbook_options Options = {};
    Options.constant_memory = bConstantMemory ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* pBook = workbook_new_opt(sPath.c_str(), &Options);
    lxw_worksheet* pUren = workbook_add_worksheet(pBook, "Uren");
    lxw_worksheet* pOverzicht = workbook_add_worksheet(pBook, "Overzicht");
    lxw_format* pDate = workbook_add_format(pBook);
    format_set_num_format(pDate, "dd-mm-yyyy");
    worksheet_write_string(pUren, 0, 0, "Datum", nullptr);
    worksheet_write_number(pUren, 0, 1, 7.99, nullptr);
    worksheet_write_number(pUren, 0, 2, 45000.75, pDate);
    worksheet_write_boolean(pUren, 0, 3, 1, nullptr);
    worksheet_write_formula_num(pUren, 0, 4, "=1+2", nullptr, 3);
    worksheet_write_string(pUren, 2, 3, "  met spaties ", nullptr);
    worksheet_write_string(pOverzicht, 0, 0, "tweede", nullptr);
    worksheet_activate(pOverzicht);
    EXPECT_EQ(workbook_close(pBook), LXW_NO_ERROR);
    return sPath;
  }

  TTempDir m_Dir;
};

}  // namespace

TEST_F(ZqXlsReaderTest, ReadsSheetsKindsAndTextsOfAWrittenWorkbook) {
  for (bool bConstantMemory : {false, true}) {
    SCOPED_TRACE(bConstantMemory ? "inline strings" : "shared strings");
    TZqXlsFile Xls;
    Xls.Open(WriteMixedWorkbook(bConstantMemory));
    ASSERT_EQ(Xls.SheetCount(), 2);
    EXPECT_EQ(Xls.SheetName(1), "Uren");
    EXPECT_EQ(Xls.ActiveSheet(), 2);
    EXPECT_EQ(Xls.GetCellText(1, 1), "tweede");
    ASSERT_TRUE(Xls.SetActiveSheetByName("UREN"));
    EXPECT_FALSE(Xls.SetActiveSheetByName("Blad9"));
    EXPECT_EQ(Xls.ActiveSheet(), 1);
    EXPECT_EQ(Xls.RowCount(), 3);
    EXPECT_EQ(Xls.ColCount(), 5);

    TZqCellValue Text = Xls.GetCellValue(1, 1);
    EXPECT_EQ(Text.Kind, TZqCellKind::Text);
    EXPECT_EQ(Text.sText, "Datum");
    TZqCellValue Num = Xls.GetCellValue(1, 2);
    EXPECT_EQ(Num.Kind, TZqCellKind::Number);
    EXPECT_DOUBLE_EQ(Num.dNumber, 7.99);
    EXPECT_FALSE(Num.bDateFormat);
    EXPECT_EQ(Xls.GetCellText(1, 2), "7.99");
    EXPECT_EQ(Xls.GetCellText(1, 2, ','), "7,99");
    TZqCellValue Date = Xls.GetCellValue(1, 3);
    EXPECT_EQ(Date.Kind, TZqCellKind::Number);
    EXPECT_TRUE(Date.bDateFormat);
    EXPECT_DOUBLE_EQ(Date.dNumber, 45000.75);
    EXPECT_EQ(Xls.GetCellValue(1, 4).Kind, TZqCellKind::Boolean);
    EXPECT_EQ(Xls.GetCellText(1, 4), "TRUE");
    TZqCellValue Formula = Xls.GetCellValue(1, 5);
    EXPECT_EQ(Formula.Kind, TZqCellKind::Formula);
    EXPECT_EQ(Formula.ResultKind, TZqCellKind::Number);
    EXPECT_EQ(Xls.GetCellText(1, 5), "3");
    EXPECT_EQ(Xls.GetCellText(3, 4), "  met spaties ");
    // Inside the sheet limits but outside the used range: empty.
    EXPECT_EQ(Xls.GetCellValue(2, 1).Kind, TZqCellKind::Empty);
    EXPECT_EQ(Xls.GetCellText(1000, 200), "");
    EXPECT_THROW(Xls.GetCellValue(0, 1), EZqError);
    EXPECT_THROW(Xls.GetCellValue(1, ZQ_XLS_MAX_COL + 1), EZqError);
    EXPECT_THROW(Xls.GetCellValue(ZQ_XLS_MAX_ROW + 1, 1), EZqError);
    EXPECT_THROW(Xls.SetActiveSheet(3), EZqError);
  }
}

TEST_F(ZqXlsReaderTest, DatesOfA1904WorkbookComeAsProgramDayNumbers) {
  TXlsxPartsSpec Spec;
  Spec.sWorkbookHead = "<workbookPr date1904=\"1\"/>";
  Spec.sStyles =
      "<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"[$-413]d\\-mmm\\-yy;@\"/>"
      "<numFmt numFmtId=\"165\" formatCode=\"0.00&quot; uur&quot;\"/><numFmt numFmtId=\"166\" formatCode=\"[h]:mm\"/>"
      "</numFmts><cellXfs count=\"6\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/>"
      "<xf numFmtId=\"14\"/><xf numFmtId=\"20\"/><xf numFmtId=\"166\"/></cellXfs>";
  // 43538 in the 1904 system is 45000 (2023-03-15) in the program's count.
  Spec.sSheetData =
      "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>43538</v></c><c r=\"B1\" s=\"2\"><v>7.5</v></c>"
      "<c r=\"C1\" s=\"3\"><v>43538.5</v></c><c r=\"D1\"><v>43538</v></c>"
      "<c r=\"E1\" t=\"d\"><v>2023-03-15T18:00:00</v></c>"
      "<c r=\"F1\" s=\"4\"><v>0.0625</v></c><c r=\"G1\" s=\"5\"><v>1.0625</v></c></row>";
  std::string sPath = PathOf("1904.xlsx");
  WriteZipFile(sPath, MinimalXlsxParts(Spec));
  TZqXlsFile Xls;
  Xls.Open(sPath);
  EXPECT_TRUE(Xls.Date1904());
  EXPECT_DOUBLE_EQ(Xls.GetCellValue(1, 1).dNumber, 45000);
  EXPECT_TRUE(Xls.GetCellValue(1, 1).bDateFormat);
  // Quoted text in a format is no date part; plain numbers keep their value.
  EXPECT_DOUBLE_EQ(Xls.GetCellValue(1, 2).dNumber, 7.5);
  EXPECT_FALSE(Xls.GetCellValue(1, 2).bDateFormat);
  EXPECT_DOUBLE_EQ(Xls.GetCellValue(1, 3).dNumber, 45000.5);
  EXPECT_DOUBLE_EQ(Xls.GetCellValue(1, 4).dNumber, 43538);
  // An ISO date cell carries its own date, whatever the date system.
  EXPECT_DOUBLE_EQ(Xls.GetCellValue(1, 5).dNumber, 45000.75);
  EXPECT_TRUE(Xls.GetCellValue(1, 5).bDateFormat);
  // A time without a date (1:30 as h:mm and as [h]:mm, the latter a duration of a day and
  // 1:30) is no day of either system: it is not moved.
  for (int nCol : {6, 7}) {
    SCOPED_TRACE(nCol);
    EXPECT_DOUBLE_EQ(Xls.GetCellValue(1, nCol).dNumber, nCol == 6 ? 0.0625 : 1.0625);
    EXPECT_EQ(Xls.GetCellValue(1, nCol).DateTime, nCol == 6 ? TZqDateTimeFormat::Clock : TZqDateTimeFormat::Time);
  }
}

// An ISO cell shows what its number format shows. Under a time format its date is the book's
// own start (30-12-1899, or 1-1-1904) for a time or a duration of less than a day; under a
// date format it is the day it names, in the program's count in either date system.
TEST_F(ZqXlsReaderTest, IsoCellsUnderATimeFormatCountFromTheBooksOwnStart) {
  using F = TZqDateTimeFormat;
  for (const bool b1904 : {false, true}) {
    SCOPED_TRACE(b1904 ? "1904" : "1900");
    TXlsxPartsSpec Spec;
    if (b1904) Spec.sWorkbookHead = "<workbookPr date1904=\"1\"/>";
    Spec.sStyles =
        "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"[h]:mm\"/></numFmts>"
        "<cellXfs count=\"4\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"20\"/>"
        "<xf numFmtId=\"22\"/></cellXfs>";
    const std::string sStart = b1904 ? "1904-01-01" : "1899-12-30";
    Spec.sSheetData = "<row r=\"1\"><c r=\"A1\" s=\"1\" t=\"d\"><v>" + sStart +
                      "T01:30:00</v></c><c r=\"B1\" s=\"2\" t=\"d\"><v>" + sStart +
                      "T18:00:00</v></c><c r=\"C1\" s=\"3\" t=\"d\"><v>2024-01-13T01:30:00</v></c></row>";
    const std::string sPath = PathOf(b1904 ? "iso1904.xlsx" : "iso.xlsx");
    WriteZipFile(sPath, MinimalXlsxParts(Spec));
    TZqXlsFile Xls;
    Xls.Open(sPath);
    const struct {
      F Kind;
      double dNumber;
    } Expected[] = {{F::Time, 0.0625}, {F::Clock, 0.75}, {F::Date, 45304.0625}};
    for (int nCol = 1; nCol <= 3; ++nCol) {
      SCOPED_TRACE(nCol);
      const TZqCellValue v = Xls.GetCellValue(1, nCol);
      EXPECT_EQ(v.Kind, TZqCellKind::Number);
      EXPECT_EQ(v.DateTime, Expected[nCol - 1].Kind);
      EXPECT_DOUBLE_EQ(v.dNumber, Expected[nCol - 1].dNumber);
    }
  }
}

// The built-in formats at the edges of each range: the dates (14..17), the clock times
// (18..21), the date-time (22, no duration), the locale's dates (27..36, 50..58), the
// minutes (45, 47, clock times without hours) and the duration (46) between them, and the
// ids just outside each. Only a date moves in a 1904 workbook.
TEST_F(ZqXlsReaderTest, BuiltInFormatsAtTheEdgesOfEachRange) {
  using F = TZqDateTimeFormat;
  const struct {
    int nId;
    F Kind;
  } Cases[] = {{13, F::None},         {14, F::Date}, {17, F::Date},         {18, F::Clock}, {21, F::Clock},
               {22, F::Date},         {23, F::None}, {26, F::None},         {27, F::Date},  {36, F::Date},
               {37, F::None},         {44, F::None}, {45, F::ClockMinutes}, {46, F::Time},  {47, F::ClockMinutes},
               {48, F::None},         {49, F::None}, {50, F::Date},         {58, F::Date},  {59, F::None}};
  std::string sXfs, sRows;
  int nRow = 0;
  for (const auto& C : Cases) {
    sXfs += "<xf numFmtId=\"" + std::to_string(C.nId) + "\"/>";
    ++nRow;
    sRows += "<row r=\"" + std::to_string(nRow) + "\"><c r=\"A" + std::to_string(nRow) + "\" s=\"" +
             std::to_string(nRow - 1) + "\"><v>1.0625</v></c></row>";
  }
  for (const bool b1904 : {false, true}) {
    SCOPED_TRACE(b1904 ? "1904" : "1900");
    TXlsxPartsSpec Spec;
    if (b1904) Spec.sWorkbookHead = "<workbookPr date1904=\"1\"/>";
    Spec.sStyles = "<cellXfs>" + sXfs + "</cellXfs>";
    Spec.sSheetData = sRows;
    const std::string sPath = PathOf(b1904 ? "builtin1904.xlsx" : "builtin.xlsx");
    WriteZipFile(sPath, MinimalXlsxParts(Spec));
    TZqXlsFile Xls;
    Xls.Open(sPath);
    nRow = 0;
    for (const auto& C : Cases) {
      SCOPED_TRACE(C.nId);
      const TZqCellValue v = Xls.GetCellValue(++nRow, 1);
      EXPECT_EQ(v.DateTime, C.Kind);
      EXPECT_EQ(v.bDateFormat, C.Kind != F::None);
      EXPECT_DOUBLE_EQ(v.dNumber, 1.0625 + (b1904 && C.Kind == F::Date ? 1462 : 0));
    }
  }
}

// A formula never calculated (as some libraries write them) has no value and does not make
// the file unreadable; a number's format tells a time from a date.
TEST_F(ZqXlsReaderTest, UncalculatedFormulasAndTimeFormats) {
  TXlsxPartsSpec Spec;
  Spec.sStyles =
      "<numFmts count=\"4\"><numFmt numFmtId=\"164\" formatCode=\"[h]:mm\"/>"
      "<numFmt numFmtId=\"165\" formatCode=\"d\\-m\\-yyyy\\ h:mm\"/><numFmt numFmtId=\"166\" formatCode=\"mmm\\-yy\"/>"
      "<numFmt numFmtId=\"167\" formatCode=\"h:mm AM/PM\"/></numFmts>"
      "<cellXfs count=\"6\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/><xf numFmtId=\"166\"/>"
      "<xf numFmtId=\"167\"/><xf numFmtId=\"20\"/></cellXfs>";
  Spec.sSheetData =
      "<row r=\"1\"><c r=\"A1\"><f>B1+1</f><v></v></c><c r=\"B1\" t=\"str\"><f>\"\"</f><v></v></c>"
      "<c r=\"C1\" s=\"1\"><f>TIME(2,0,0)</f><v/></c><c r=\"D1\" t=\"b\"><f>TRUE</f><v></v></c></row>"
      "<row r=\"2\"><c r=\"A2\" s=\"1\"><v>1.0625</v></c><c r=\"B2\" s=\"2\"><v>45304.0625</v></c>"
      "<c r=\"C2\" s=\"3\"><v>45304</v></c><c r=\"D2\" s=\"4\"><v>0.5</v></c><c r=\"E2\" s=\"5\"><v>0.5</v></c>"
      "<c r=\"F2\" t=\"d\"><v>T08:30</v></c><c r=\"G2\"><v>1.5</v></c><c r=\"H2\" t=\"d\"><v>08:30:00</v></c></row>";
  const std::string sPath = PathOf("formulas.xlsx");
  WriteZipFile(sPath, MinimalXlsxParts(Spec));
  TZqXlsFile Xls;
  Xls.Open(sPath);
  for (int nCol = 1; nCol <= 4; ++nCol) {
    const TZqCellValue v = Xls.GetCellValue(1, nCol);
    EXPECT_EQ(v.Kind, TZqCellKind::Formula) << nCol;
    EXPECT_EQ(v.ResultKind, nCol == 2 ? TZqCellKind::Text : TZqCellKind::Empty) << nCol;
    EXPECT_EQ(Xls.GetCellText(1, nCol), "") << nCol;
  }
  using F = TZqDateTimeFormat;
  const F Expected[] = {F::Time, F::Date, F::Date, F::Clock, F::Clock, F::Time, F::None, F::Time};
  for (int nCol = 1; nCol <= 8; ++nCol) EXPECT_EQ(Xls.GetCellValue(2, nCol).DateTime, Expected[nCol - 1]) << nCol;
  EXPECT_DOUBLE_EQ(Xls.GetCellValue(2, 1).dNumber, 1.0625);  // a duration keeps its whole days
}

TEST_F(ZqXlsReaderTest, ReadsRichTextEscapesAndCellsWithoutReferences) {
  TXlsxPartsSpec Spec;
  Spec.SharedItems = {"<t>Jan</t>",
                      "<r><t>Jan</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\"> </t></r><r><t>Jansen</t></r>"
                      "<rPh sb=\"0\" eb=\"1\"><t>x</t></rPh>",
                      "<t>regel_x000D_twee _x005F_x0041_</t>"};
  // Rows and cells out of order and without references, as some exports write them.
  Spec.sSheetData =
      "<row r=\"2\"><c t=\"s\"><v>0</v></c><c t=\"inlineStr\"><is><t>inline</t></is></c><c t=\"e\"><v>#N/A</v></c></row>"
      "<row r=\"3\"><c r=\"B3\" t=\"s\"><v>2</v></c><c r=\"A3\" t=\"s\"><v>1</v></c></row>"
      "<row><c t=\"str\"><f>A2</f><v>Jan</v></c><c s=\"0\"/></row>"
      "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
  std::string sPath = PathOf("raw.xlsx");
  WriteZipFile(sPath, MinimalXlsxParts(Spec));
  TZqXlsFile Xls;
  Xls.Open(sPath);
  EXPECT_EQ(Xls.GetCellText(3, 1), "Jan Jansen");
  EXPECT_EQ(Xls.GetCellText(3, 2), "regel\rtwee _x0041_");
  EXPECT_EQ(Xls.GetCellText(2, 1), "Jan");
  EXPECT_EQ(Xls.GetCellText(2, 2), "inline");
  EXPECT_EQ(Xls.GetCellValue(2, 3).Kind, TZqCellKind::Error);
  EXPECT_EQ(Xls.GetCellText(2, 3), "#N/A");
  // The row after row 3 is row 4.
  EXPECT_EQ(Xls.GetCellValue(4, 1).Kind, TZqCellKind::Formula);
  EXPECT_EQ(Xls.GetCellText(4, 1), "Jan");
  EXPECT_EQ(Xls.GetCellValue(4, 2).Kind, TZqCellKind::Empty);
  EXPECT_EQ(Xls.GetCellText(1, 1), "1");
  EXPECT_EQ(Xls.RowCount(), 4);
  EXPECT_EQ(Xls.ColCount(), 3);
}

TEST_F(ZqXlsReaderTest, RefusesUnsafeOrBrokenFiles) {
  auto With = [](const std::string& sName, const std::string& sData) {
    TZipParts Parts = MinimalXlsxParts({"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", "", {}, ""});
    Parts.emplace_back(sName, sData);
    return Parts;
  };
  auto Replaced = [](const std::string& sName, const std::string& sData) {
    TZipParts Parts = MinimalXlsxParts({"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", "", {}, ""});
    for (auto& [n, d] : Parts)
      if (n == sName) d = sData;
    return Parts;
  };
  struct TCase {
    const char* pWhat;
    TZipParts Parts;
    std::string sExpectInMessage;
  };
  std::vector<TCase> Cases = {
      {"parent path", With("../evil.txt", "x"), "ongeldige naam"},
      {"inner parent path", With("xl/../../evil.txt", "x"), "ongeldige naam"},
      {"absolute path", With("/tmp/evil.txt", "x"), "ongeldige naam"},
      {"doctype", Replaced("xl/worksheets/sheet1.xml",
                           "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY e \"x\">]><worksheet><sheetData/></worksheet>"),
       "DOCTYPE"},
      {"no workbook", TZipParts{{"a.txt", "x"}}, "geen xlsx"},
      {"target outside", Replaced("xl/_rels/workbook.xml.rels",
                                  "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"../../a.xml\"/>"
                                  "</Relationships>"),
       "buiten"},
      {"bad shared index", Replaced("xl/worksheets/sheet1.xml",
                                    "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>"),
       "ongeldige waarde"},
      {"bad number", Replaced("xl/worksheets/sheet1.xml",
                              "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1,5</v></c></row></sheetData></worksheet>"),
       "ongeldige waarde"},
      {"row beyond limit", Replaced("xl/worksheets/sheet1.xml",
                                    "<worksheet><sheetData><row r=\"1048577\"/></sheetData></worksheet>"),
       "rijnummer"},
      // The sheet is read piece by piece: its markup is checked all the same.
      {"truncated sheet", WithSheet("<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"),
       "geen geldige XML"},
      {"broken row", WithSheet("<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</c></row></sheetData></worksheet>"),
       "geen geldige XML"},
      {"rows closed by another name", WithSheet("<worksheet><sheetData><row r=\"1\"/></sheetDatum></worksheet>"),
       "geen geldige XML"},
      {"doctype among the rows", WithSheet("<worksheet><sheetData><!DOCTYPE x><row r=\"1\"/></sheetData></worksheet>"),
       "DOCTYPE"},
      {"doctype in the shared strings",
       [] {
         TZipParts Parts = WithSheet("<worksheet><sheetData/></worksheet>", {"<t>a</t>"});
         for (auto& [sName, sData] : Parts)
           if (sName == "xl/sharedStrings.xml") sData = "<!DOCTYPE sst [<!ENTITY e \"x\">]><sst><si><t>&e;</t></si></sst>";
         return Parts;
       }(),
       "DOCTYPE"},
      {"sheet in UTF-16", WithSheet(std::string("\xFF\xFE<\0w\0s\0/\0>\0", 12)), "tekenset"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.pWhat);
    std::string sPath = PathOf("bad.xlsx");
    WriteZipFile(sPath, Case.Parts);
    ExpectOpenFails(sPath, Case.sExpectInMessage);
  }
}

TEST_F(ZqXlsReaderTest, LimitsHoldForInflatedBytesAndOtherFilesAreRefused) {
  std::string sPath = PathOf("big.xlsx");
  std::string sRows;
  for (int i = 1; i <= 2000; ++i) sRows += "<row r=\"" + std::to_string(i) + "\"><c><v>1</v></c></row>";
  WriteZipFile(sPath, MinimalXlsxParts({sRows, "", {}, ""}));
  TZqXlsLimits Small;
  Small.nMaxPartSize = 10000;
  TZqXlsFile Xls;
  EXPECT_THROW(Xls.Open(sPath, Small), EZqError);
  Xls.Open(sPath);
  EXPECT_EQ(Xls.RowCount(), 2000);

  WriteTextFile(m_Dir.Path() / "tekst.xlsx", "geen zip");
  EXPECT_THROW(Xls.Open(PathOf("tekst.xlsx")), EZqError);
  EXPECT_FALSE(Xls.IsOpen());
  EXPECT_THROW(Xls.Open(PathOf("ontbreekt.xlsx")), EZqError);
  EXPECT_THROW(Xls.GetCellValue(1, 1), EZqError);
}

TEST(ZqXlsReader, NumberTextIsTheGeneralForm) {
  struct TCase {
    double d;
    const char* pText;
  } Cases[] = {{12, "12"},       {7.99, "7.99"},         {-0.5, "-0.5"},        {0.375, "0.375"},
               {0.1 + 0.2, "0.3"}, {1234567.891, "1234567.891"}, {45000.75, "45000.75"}, {-0.0, "0"},
               {-45000, "-45000"}, {999999999999999, "999999999999999"}, {1e15, "1E+15"}, {-2.5e20, "-2.5E+20"},
               {1.5e-7, "1.5E-07"}, {1.0 / 3, "0.333333333333333"}, {0.0001, "0.0001"}, {0.00001, "1E-05"},
               {std::numeric_limits<double>::infinity(), "INF"}};
  for (const auto& c : Cases) EXPECT_EQ(TZqXlsFile::NumberText(c.d, '.'), c.pText) << c.d;
  EXPECT_EQ(TZqXlsFile::NumberText(1.5, ','), "1,5");
  EXPECT_EQ(TZqXlsFile::NumberText(1.5e-7, ','), "1,5E-07");
  // The same text as the general formatter over many magnitudes, signs and fractions.
  for (int e = -20; e <= 20; ++e)
    for (double m : {1.0, -1.0, 1.25, 3.0 / 7, -9.999999999999999, 123456.789012345})
      for (double d : {m * std::pow(10.0, e), std::trunc(m * std::pow(10.0, e)) + 0.5}) {
        if (d == 0) continue;
        EXPECT_EQ(TZqXlsFile::NumberText(d, '.'), fmt::format("{:.15G}", d)) << d;
      }
}

// Rows are found in the sheet's markup whatever its form: prefixed names, comments and CDATA
// between and inside rows, a ">" in a quoted attribute value, a row without cells; the rest
// of the sheet (here a merge) is read as before.
TEST_F(ZqXlsReaderTest, RowsAreFoundWhateverTheSheetsMarkup) {
  const std::string sSheet =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- <sheetData> -->"
      "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<x:dimension ref=\"A1:B3\"/><x:sheetData>\n"
      "<!-- <x:row r=\"9\"><x:c r=\"A9\"><x:v>9</x:v></x:c></x:row> -->"
      "<x:row r=\"1\" spans='1:2 >'><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t><![CDATA[</x:row>]]></x:t></x:is></x:c>"
      "<x:c r=\"B1\"><!-- </x:row> --><x:v>2</x:v></x:c></x:row>\n"
      "<x:row r=\"2\"/><x:row r=\"3\"><x:c r=\"A3\" t=\"s\"><x:v>0</x:v></x:c></x:row>"
      "</x:sheetData><x:mergeCells count=\"1\"><x:mergeCell ref=\"A1:B1\"/></x:mergeCells></x:worksheet>";
  const std::string sPath = PathOf("prefixed.xlsx");
  WriteZipFile(sPath, WithSheet(sSheet, {"<t>a &amp; b &#x20AC;</t>"}));
  TZqXlsFile Xls;
  Xls.Open(sPath);
  EXPECT_EQ(Xls.GetCellText(1, 1), "</x:row>");
  EXPECT_EQ(Xls.GetCellText(1, 2), "2");
  EXPECT_EQ(Xls.GetCellText(3, 1), "a & b \u20ac");
  EXPECT_EQ(Xls.GetCellText(9, 1), "");
  EXPECT_EQ(Xls.RowCount(), 3);
  EXPECT_EQ(Xls.ColCount(), 2);
  TZqWorkbook Book;
  ZqLoadXlsx(sPath, Book);
  const TZqSheet& S = Book.Sheet(1);
  ASSERT_NE(S.Cell(1, 1), nullptr);
  EXPECT_EQ(S.Cell(1, 1)->sText, "</x:row>");
  EXPECT_EQ(S.Cell(3, 1)->sText, "a & b \u20ac");
  EXPECT_EQ(S.Cell(9, 1), nullptr);
  ASSERT_EQ(S.Merges().size(), 1u);
  EXPECT_EQ(S.Merges()[0], (TZqRange{1, 1, 1, 2}));
}

// The texts, values and rows of a sheet as the format means them, or a refusal in Dutch that
// names the part and, for markup, where in it: CDATA and comments inside a text or a value,
// references good and bad, invalid UTF-8, a row in several tags, markup where the format
// allows none, a sheet that points at another part, a time without a date. The active-sheet
// reader and the whole-workbook read agree.
TEST_F(ZqXlsReaderTest, TextsRowsAndMarkupAsTheFormatMeansThem) {
  auto Sheet = [](const std::string& sRows) { return "<worksheet><sheetData>" + sRows + "</sheetData></worksheet>"; };
  auto Inline = [](const std::string& sText) {
    return "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + sText + "</t></is></c></row>";
  };
  auto Replaced = [](TZipParts Parts, const std::string& sName, const std::string& sFrom, const std::string& sTo) {
    for (auto& [n, d] : Parts)
      if (n == sName) d.replace(d.find(sFrom), sFrom.size(), sTo);
    return Parts;
  };
  const std::string sFirstShared = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>";
  using TCells = std::vector<std::tuple<int, int, std::string>>;
  struct TCase {
    const char* pWhat;
    TZipParts Parts;
    TCells Cells;  // row, column and text of each, when it is read
    std::string sRefusal;
    int nCols = 0;
  };
  const TCase Cases[] = {
      {"CDATA inside an inline text", WithSheet(Sheet(Inline("ab<![CDATA[cd]]>ef"))), {{1, 1, "abcdef"}}, ""},
      {"CDATA and a comment inside a shared text",
       WithSheet(Sheet(sFirstShared), {"<t>voor<![CDATA[ & ]]>na<!-- x --> en</t>"}), {{1, 1, "voor & na en"}}, ""},
      {"a comment inside a run of a shared text", WithSheet(Sheet(sFirstShared), {"<r><t>Jan<!-- - --> Jansen</t></r>"}),
       {{1, 1, "Jan Jansen"}}, ""},
      {"a comment inside a value", WithSheet(Sheet("<row r=\"1\"><c r=\"A1\"><v>1<!-- x -->2</v></c></row>")),
       {{1, 1, "12"}}, ""},
      {"the five named references and character references",
       WithSheet(Sheet(Inline("O&apos;Brien &quot;a&quot; &amp; &lt;b&gt; &#x20AC;&#65;"))),
       {{1, 1, "O'Brien \"a\" & <b> \u20acA"}}, ""},
      {"named references in a shared text", WithSheet(Sheet(sFirstShared), {"<t>O&apos;Brien &quot;x&quot;</t>"}),
       {{1, 1, "O'Brien \"x\""}}, ""},
      {"an undefined entity", WithSheet(Sheet(Inline("&foo;"))), {},
       "onderdeel 'xl/worksheets/sheet1.xml' bevat geen geldige XML (een verwijzing naar een onbekende entiteit; regel 1, kolom "},
      {"a reference to character 0", WithSheet(Sheet(Inline("&#0;"))), {}, "een ongeldige tekenverwijzing"},
      {"a reference beyond the last character", WithSheet(Sheet(Inline("&#1114112;"))), {}, "een ongeldige tekenverwijzing"},
      {"a reference to a surrogate half", WithSheet(Sheet(Inline("&#xD800;"))), {}, "een ongeldige tekenverwijzing"},
      {"an undefined entity in a shared text", WithSheet(Sheet(sFirstShared), {"<t>&nbsp;</t>"}), {},
       "onderdeel 'xl/sharedStrings.xml' bevat geen geldige XML (een verwijzing naar een onbekende entiteit"},
      {"invalid UTF-8 in a text", WithSheet(Sheet(Inline("caf\xC3("))), {}, "ongeldige markup of een ongeldig teken"},
      {"invalid UTF-8 in a sheet name", Replaced(WithSheet(Sheet("")), "xl/workbook.xml", "Blad1", "Blad\xFF"), {},
       "onderdeel 'xl/workbook.xml' bevat geen geldige XML (ongeldige markup of een ongeldig teken"},
      {"a row in five tags",
       WithSheet(Sheet("<row r=\"2\"><c r=\"A2\"><v>1</v></c></row><row r=\"2\"><c r=\"B2\"><v>2</v></c></row>"
                       "<row r=\"2\"><c r=\"C2\"><v>3</v></c></row><row r=\"2\"><c r=\"D2\"><v>4</v></c></row>"
                       "<row r=\"2\"><c r=\"E2\"><v>5</v></c></row>")),
       {{2, 1, "1"}, {2, 2, "2"}, {2, 3, "3"}, {2, 4, "4"}, {2, 5, "5"}}, "", 5},
      {"a cell written twice in two tags of its row, out of order",
       WithSheet(Sheet("<row r=\"3\"><c r=\"A3\"><v>1</v></c><c r=\"C3\"><v>5</v></c></row><row r=\"1\"><c r=\"A1\"><v>7</v></c></row>"
                       "<row r=\"3\"><c r=\"B3\"><v>6</v></c><c r=\"A3\"><v>2</v></c></row>")),
       {{3, 1, "2"}, {3, 2, "6"}, {3, 3, "5"}, {1, 1, "7"}}, "", 3},
      {"a row nested in a row",
       WithSheet(Sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c><row r=\"2\"><c r=\"A2\"><v>2</v></c></row></row>")), {},
       "onderdeel 'xl/worksheets/sheet1.xml' bevat <row> binnen <row>, waar dat niet mag (regel 1, kolom 56)"},
      {"a second sheetData",
       WithSheet("<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>\n"
                 "<sheetData><row r=\"2\"><c r=\"A2\"><v>2</v></c></row></sheetData></worksheet>"),
       {}, "onderdeel 'xl/worksheets/sheet1.xml' bevat een tweede <sheetData>, waar dat niet mag (regel 2, kolom 1)"},
      {"a sheetData deeper in the sheet", WithSheet("<worksheet><sheetPr><sheetData/></sheetPr><sheetData/></worksheet>"), {},
       "bevat <sheetData> op een andere plaats dan direct in <worksheet>"},
      {"a row beside the sheetData", WithSheet("<worksheet><sheetData/><row r=\"1\"/></worksheet>"), {},
       "bevat <row> binnen <worksheet>"},
      {"a cell outside a row", WithSheet(Sheet("<c r=\"A1\"><v>1</v></c>")), {}, "bevat <c> binnen <sheetData>"},
      {"an element inside a value", WithSheet(Sheet("<row r=\"1\"><c r=\"A1\"><v>1<b/></v></c></row>")), {},
       "bevat <b> binnen <v>"},
      {"a second value in a cell", WithSheet(Sheet("<row r=\"1\"><c r=\"A1\"><v>1</v><v>2</v></c></row>")), {},
       "bevat een tweede <v> in <c>"},
      {"a sheet that points at the shared strings",
       Replaced(WithSheet(Sheet(""), {"<t>a</t>"}), "xl/_rels/workbook.xml.rels", "worksheets/sheet1.xml", "sharedStrings.xml"),
       {}, "werkblad 'Blad1' verwijst naar onderdeel 'xl/sharedStrings.xml', dat geen werkblad is"},
      {"a sheet whose part is no worksheet", WithSheet("<sst><si><t>a</t></si></sst>"), {},
       "werkblad 'Blad1' verwijst naar onderdeel 'xl/worksheets/sheet1.xml', dat geen werkblad is"},
      {"a time without a date", WithSheet(Sheet("<row r=\"1\"><c r=\"A1\" t=\"d\"><v>01:30:00</v></c></row>")),
       {{1, 1, "0.0625"}}, ""},
      {"a cell's attributes under a prefix",
       WithSheet(Sheet("<row r=\"1\"><c xmlns:x=\"urn:x\" x:r=\"B1\" x:t=\"s\"><v>0</v></c></row>"), {"<t>a</t>"}),
       {{1, 2, "a"}}, "", 2},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.pWhat);
    const std::string sPath = PathOf("markup.xlsx");
    WriteZipFile(sPath, C.Parts);
    if (!C.sRefusal.empty()) {
      ExpectOpenFails(sPath, C.sRefusal);
      TZqWorkbook Book;
      try {
        ZqLoadXlsx(sPath, Book);
        ADD_FAILURE() << "read into the model";
      } catch (const EZqError& e) {
        EXPECT_NE(std::string(e.what()).find(C.sRefusal), std::string::npos) << e.what();
      }
      continue;
    }
    TZqXlsFile Xls;
    Xls.Open(sPath);
    TZqWorkbook Book;
    ZqLoadXlsx(sPath, Book);
    for (const auto& [nRow, nCol, sText] : C.Cells) {
      SCOPED_TRACE(std::to_string(nRow) + "," + std::to_string(nCol));
      EXPECT_EQ(Xls.GetCellText(nRow, nCol), sText);
      const TZqCell* p = Book.Sheet(1).Cell(nRow, nCol);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->Kind == TZqCellKind::Text ? p->sText : TZqXlsFile::NumberText(p->dNumber, '.'), sText);
    }
    if (C.nCols > 0) {
      EXPECT_EQ(Xls.ColCount(), C.nCols);
    }
  }
}

// A cell given twice in a sheet's XML is the last one given, whole, as the office suite reads
// it: the values reader and the whole-workbook loader agree on its kind, value and formula.
TEST_F(ZqXlsReaderTest, ACellGivenTwiceIsTheLastOneGivenInBothReaders) {
  const struct {
    const char* pWhat;
    std::string sRows;
    TZqCellKind Kind, ResultKind;
    double dNumber;
    std::string sText, sFormula;
  } Cases[] = {
      {"a number, then the place empty with a style", "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"A1\" s=\"0\"/></row>",
       TZqCellKind::Empty, TZqCellKind::Empty, 0, "", ""},
      {"a number, then a formula without a result",
       "<row r=\"1\"><c r=\"A1\"><v>5</v></c><c r=\"A1\"><f>B1*2</f></c></row>", TZqCellKind::Formula,
       TZqCellKind::Empty, 0, "", "B1*2"},
      {"a formula, then a text", "<row r=\"1\"><c r=\"A1\"><f>B1*2</f><v>4</v></c><c r=\"A1\" t=\"inlineStr\"><is><t>x</t></is></c></row>",
       TZqCellKind::Text, TZqCellKind::Empty, 0, "x", ""},
      {"a text, then the place empty in a second tag of its row",
       "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>x</t></is></c></row><row r=\"1\"><c r=\"A1\"/></row>",
       TZqCellKind::Empty, TZqCellKind::Empty, 0, "", ""},
      {"a boolean, then a number in a later tag of its row out of order",
       "<row r=\"1\"><c r=\"A1\" t=\"b\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>9</v></c></row>"
       "<row r=\"1\"><c r=\"A1\"><v>7</v></c></row>",
       TZqCellKind::Number, TZqCellKind::Empty, 7, "", ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.pWhat);
    const std::string sPath = PathOf("twice.xlsx");
    WriteZipFile(sPath, WithSheet("<worksheet><sheetData>" + C.sRows + "</sheetData></worksheet>"));
    TZqXlsFile Xls;
    Xls.Open(sPath);
    const TZqCellValue V = Xls.GetCellValue(1, 1);
    EXPECT_EQ(V.Kind, C.Kind);
    EXPECT_EQ(V.ResultKind, C.ResultKind);
    EXPECT_EQ(V.dNumber, C.dNumber);
    EXPECT_EQ(V.sText, C.sText);
    TZqWorkbook Book;
    ZqLoadXlsx(sPath, Book);
    const TZqCell* p = Book.Sheet(1).Cell(1, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Kind, C.Kind);
    EXPECT_EQ(p->ResultKind, C.ResultKind);
    EXPECT_EQ(p->dNumber, C.dNumber);
    EXPECT_EQ(p->sText, C.sText);
    EXPECT_EQ(p->sFormula, C.sFormula);
  }
}

// A sheet in Latin-1, as its declaration says, is read as the parser of whole documents reads
// it (UTF-16, which no spreadsheet program writes, is refused: see RefusesUnsafeOrBrokenFiles).
TEST_F(ZqXlsReaderTest, ASheetInLatin1ReadsItsTexts) {
  const std::string sPath = PathOf("latin1.xlsx");
  WriteZipFile(sPath, WithSheet("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><worksheet><sheetData><row r=\"1\">"
                                "<c r=\"A1\" t=\"inlineStr\"><is><t>caf\xE9</t></is></c></row></sheetData></worksheet>"));
  TZqXlsFile Xls;
  Xls.Open(sPath);
  EXPECT_EQ(Xls.GetCellText(1, 1), "caf\u00e9");
}

// The row limit counts the rows that hold a cell (a row with a height only does not), never
// the end a sheet declares: a dimension may claim far more than the sheet holds. The reader
// stops at the first row beyond it and gives that row as the row count, for the import to
// refuse; the cells after it are not read. The whole workbook read into the model refuses
// such a sheet.
TEST_F(ZqXlsReaderTest, TheRowLimitEndsTheReadAtTheFirstRowBeyondIt) {
  const std::string sRows = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"3\"><c r=\"B3\"><v>3</v></c></row>";
  const struct {
    const char* pWhat;
    std::string sBefore, sAfter;
    int nRows, nCols;
  } Cases[] = {
      {"rows up to the limit", "", "<row r=\"4\" ht=\"20\" customHeight=\"1\"/>", 3, 2},
      {"a cell beyond the limit", "", "<row r=\"4\"><c r=\"C4\"><v>4</v></c></row><row r=\"9\"><c r=\"A9\"><v>9</v></c></row>", 4, 2},
      {"an unnumbered row after the limit", "", "<row><c><v>4</v></c></row>", 4, 2},
      {"a declared end within the limit", "<dimension ref=\"A1:B3\"/>", "", 3, 2},
      {"a declared end one beyond the limit", "<dimension ref=\"A1:B4\"/>", "", 3, 2},
      {"a declared end far beyond the limit", "<dimension ref=\"A1:AZ50000\"/>", "", 3, 2},
      {"a declared end at the largest sheet", "<dimension ref=\"A1:XFD1048576\"/>", "", 3, 2},
      {"a declared end beyond, and a cell beyond", "<dimension ref=\"A1:E70\"/>",
       "<row r=\"4\"><c r=\"C4\"><v>4</v></c></row>", 4, 2},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.pWhat);
    const std::string sPath = PathOf("limit.xlsx");
    WriteZipFile(sPath, WithSheet("<worksheet>" + C.sBefore + "<sheetData>" + sRows + C.sAfter + "</sheetData></worksheet>"));
    TZqXlsFile Xls;
    Xls.Open(sPath, {.nMaxRows = 3});
    EXPECT_EQ(Xls.RowCount(), C.nRows);
    EXPECT_EQ(Xls.ColCount(), C.nCols);
    EXPECT_EQ(Xls.GetCellText(3, 2), "3");
    EXPECT_EQ(Xls.GetCellText(4, 3), "");
    EXPECT_EQ(Xls.GetCellText(9, 1), "");
    TZqWorkbook Book;
    if (C.nRows <= 3) {
      EXPECT_NO_THROW(ZqLoadXlsx(sPath, Book, {.nMaxRows = 3}));
    } else {
      try {
        ZqLoadXlsx(sPath, Book, {.nMaxRows = 3});
        ADD_FAILURE() << "read";
      } catch (const EZqError& e) {
        EXPECT_NE(std::string(e.what()).find("werkblad 'Blad1' heeft meer rijen dan verwacht (" + std::to_string(C.nRows) + ">3)"),
                  std::string::npos) << e.what();
      }
    }
  }
}

// An export larger than the row limit is read only up to it, within the open's memory budget,
// and gives its row count for the import to refuse it: one of 65,536 rows that declares them
// (as spreadsheet programs write the dimension) and one that holds more rows than the limit
// without declaring them, both up to the first row beyond the limit. One within the limit with more cells than its budget holds is
// refused, and one within both opens within it.
TEST_F(ZqXlsReaderTest, AnOpenStopsAtTheRowLimitWithinItsMemoryBudget) {
  const struct {
    const char* pWhat;
    std::string sPath;
    size_t nBudget;
    int nMaxRows;
    std::string sExpect;
  } Cases[] = {
      {"65,536 rows declared", WriteExport(PathOf("declared.xlsx"), 65536, 10), 64u << 20, 18999, "19000 rows"},
      {"60,000 rows not declared", WriteUndeclaredRows(PathOf("undeclared.xlsx"), 60000, 4), 64u << 20, 1000, "1001 rows"},
      {"more cells than the budget", WriteUndeclaredRows(PathOf("cells.xlsx"), 12000, 40), 16u << 20, 18999,
       "de werkbladen zijn te groot"},
      {"within both", WriteExport(PathOf("fits.xlsx"), 2000, 40), 64u << 20, 18999, "2000 rows, " + ClientText(1999)},
  };
  TChildGuard Guard;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.pWhat);
    const TChildRun Run = RunInChild(Guard, [&] {
      TZqXlsFile Xls;
      try {
        Xls.Open(C.sPath, {.nMaxTotalSize = C.nBudget, .nMaxRows = C.nMaxRows});
      } catch (const EZqError& e) {
        return std::string(e.what());
      }
      return std::to_string(Xls.RowCount()) + " rows, " + Xls.GetCellText(2000, 2);
    });
    EXPECT_NE(Run.sAnswer.find(C.sExpect), std::string::npos) << Run.sAnswer;
    EXPECT_GE(Run.nGrowthKb, 0);
    EXPECT_LT(Run.nGrowthKb, static_cast<long>(C.nBudget / 1024) * kOverheadPercent / 100);
  }
}

// The parser's own memory is charged to the open's budget: elements nested deep beside the
// sheet's rows cost it far more than their bytes, and are refused within the budget (above
// what opening the same sheet without them takes).
TEST_F(ZqXlsReaderTest, TheParsersOwnMemoryIsChargedToTheBudget) {
  constexpr size_t nBudget = 16u << 20;
  TChildGuard Guard;
  auto Open = [&](int nDepth) {
    std::string sSheet = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData><extLst>";
    for (int i = 0; i < nDepth; ++i) sSheet += "<a>";
    for (int i = 0; i < nDepth; ++i) sSheet += "</a>";
    sSheet += "</extLst></worksheet>";
    const std::string sPath = PathOf("deep" + std::to_string(nDepth) + ".xlsx");
    WriteZipFile(sPath, WithSheet(sSheet));
    return RunInChild(Guard, [&] {
      TZqXlsFile Xls;
      try {
        Xls.Open(sPath, {.nMaxTotalSize = nBudget});
      } catch (const EZqError& e) {
        return std::string(e.what());
      }
      return "read: " + Xls.GetCellText(1, 1);
    });
  };
  const TChildRun Shallow = Open(10), Deep = Open(1000000);
  EXPECT_EQ(Shallow.sAnswer, "read: 1");
  EXPECT_NE(Deep.sAnswer.find("de werkbladen zijn te groot"), std::string::npos) << Deep.sAnswer;
  EXPECT_GE(Shallow.nGrowthKb, 0);
  // The parser's blocks are small: under the sanitizer each takes about twice its size.
#ifdef TVL_ASAN
  constexpr long nOverheadPercent = 200;
#else
  constexpr long nOverheadPercent = kOverheadPercent;
#endif
  EXPECT_LT(Deep.nGrowthKb - Shallow.nGrowthKb, static_cast<long>(nBudget / 1024) * nOverheadPercent / 100);
}
