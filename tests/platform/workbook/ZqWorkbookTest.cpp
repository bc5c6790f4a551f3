/*
 * Checks the workbook model, its way to an .xlsx file and back, and the parsing of references and
 * number formats. The round-trip tests build one workbook, save it in a temporary directory and
 * load it into a second, so what they compare has come from the file. Others load packages put
 * together from XML parts, or work on the model alone. Formats belong to the workbook and a cell
 * holds only the number AddFormat returned, so a check goes from the cell to nFormat and then to
 * Format. Positions are row first, then column, both counted from 1.
 */
#include "platform/workbook/ZqWorkbook.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/ZqError.h"
#include "platform/workbook/ZqXlsLoader.h"
#include "platform/workbook/ZqXlsWriter.h"
#include "support/TestSupport.h"
#include "support/WorkbookFixture.h"

namespace {

class ZqWorkbookTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& sName) const { return (m_Dir.Path() / sName).string(); }
  TTempDir m_Dir;
};

TEST_F(ZqWorkbookTest, SavedWorkbookReadsBackWithItsFormatting) {
  TZqWorkbook Book;
  // The reference is used long after the next AddSheet, so it has to stay valid while sheets are
  // added.
  TZqSheet& s = Book.AddSheet("Blad1");
  Book.AddSheet("Blad2");
  TZqCellFormat Head;
  // Filled by position, so a change in the order of the font's fields would shift these values.
  // Name, size, bold, italic and the family 1 at the end are checked after loading.
  Head.Font = {"Times New Roman", 20, true, true, false, false, {}, 1};
  Head.HAlign = TZqHAlign::Left;
  Head.VAlign = TZqVAlign::Top;
  Head.bWrap = true;
  TZqCellFormat Band;
  Band.Font.bBold = true;
  Band.Font.Color = TZqXlsColor::Theme(0);
  Band.Fill = TZqFillPattern::Solid;
  Band.FillColor = TZqXlsColor::Theme(1);
  Band.Left.Style = Band.Right.Style = Band.Top.Style = Band.Bottom.Style = TZqBorderStyle::Thin;
  TZqCellFormat Money;
  Money.sNumFormat = ZQ_EURO_ACCOUNTING_FORMAT;
  Money.HAlign = TZqHAlign::Right;
  Money.Font.dSize = 9;
  TZqCellFormat Shade;
  Shade.Fill = TZqFillPattern::Solid;
  // A negative tint darkens: 255 * (1 - 0.15) = 216.75, rounded to 217, which is D9 in each
  // channel.
  Shade.FillColor = TZqXlsColor::Theme(0, -0.149998474074526);
  int nHead = Book.AddFormat(Head), nBand = Book.AddFormat(Band), nMoney = Book.AddFormat(Money),
      nShade = Book.AddFormat(Shade);
  // Adding an equal format again gives the number it already has instead of a second entry.
  EXPECT_EQ(Book.AddFormat(Money), nMoney);

  s.SetText(1, 1, "<Mijn.Bedrijfsnaam>", nHead);
  s.AddMerge({1, 1, 6, 5});
  s.SetText(14, 1, "Beschrijving", nBand);
  s.SetNumber(15, 12, 1234.56, nMoney);
  s.SetText(15, 1, "regel 1\nregel 2", nShade);
  s.SetBoolean(16, 2, true);
  // The equals sign is not part of the stored formula; it reads back as 1+2.
  s.SetFormula(16, 3, "=1+2");
  s.SetColWidth(4, 1755 / 256.0);
  // Column 10 gets a format without any cell in it, and row 8 does the same below; both are
  // checked through EffectiveFormat at positions that hold no cell.
  s.ColInfoRef(10).nFormat = nMoney;
  s.SetRowHeight(1, 12.75);
  s.SetRowHeight(15, 46.5);
  s.SetRowHeight(6, 15);  // the default height, set on purpose
  // Row 7 has the default height set on a row with a cell of its own, where row 6 is given a
  // height only.
  s.SetText(7, 2, "vast");
  s.SetRowHeight(7, 15);
  s.RowInfoRef(8).nFormat = nHead;
  s.SetPrintArea(TZqRange{1, 1, 19, 12});
  TZqPageSetup& p = s.PageSetup();
  p.nScale = 87;
  p.bFitToPage = true;
  p.nFitWidth = 1;
  p.nFitHeight = 0;
  p.dLeft = p.dRight = 0.708661417322835;
  p.dTop = p.dBottom = 0.748031496062992;
  p.dHeader = p.dFooter = 0.31496062992126;
  p.HeaderFooter.sOddFooter = "&CVerzoeke betaling binnen 14 dagen op bovenvermeld rekeningnummer.";
  s.SetSelection(11, 14);
  TZqPicture Pic;
  Pic.nRow = 2;
  Pic.nCol = 8;
  Pic.dWidth = 30;
  Pic.dHeight = 15;
  Pic.sData = TinyPng();
  Pic.sExtension = "png";
  s.Pictures().push_back(Pic);
  Book.DefinedNames().push_back({"Tarieven", 0, "Blad1!$J$1:$J$5"});

  const std::string sFile = PathOf("boek.xlsx");
  ZqSaveXlsx(Book, sFile);
  TZqWorkbook Back;
  ZqLoadXlsx(sFile, Back);

  ASSERT_EQ(Back.SheetCount(), 2);
  EXPECT_EQ(Back.Sheet(2).Name(), "Blad2");
  const TZqSheet& b = Back.Sheet(1);
  // Cell gives a null pointer where there is no cell, so this has to stop the test before the
  // pointers below are used.
  ASSERT_NE(b.Cell(1, 1), nullptr);
  EXPECT_EQ(b.Cell(1, 1)->sText, "<Mijn.Bedrijfsnaam>");
  const TZqCellFormat& h = Back.Format(b.Cell(1, 1)->nFormat);
  EXPECT_EQ(h.Font.sName, "Times New Roman");
  EXPECT_EQ(h.Font.dSize, 20);
  EXPECT_TRUE(h.Font.bBold && h.Font.bItalic && h.bWrap);
  EXPECT_EQ(h.Font.nFamily, 1);
  EXPECT_EQ(h.HAlign, TZqHAlign::Left);
  EXPECT_EQ(h.VAlign, TZqVAlign::Top);
  // Every cell of a merged range carries the top-left cell's format.
  EXPECT_EQ(b.EffectiveFormat(6, 5), b.Cell(1, 1)->nFormat);
  ASSERT_EQ(b.Merges().size(), 1u);
  EXPECT_EQ(b.Merges()[0], (TZqRange{1, 1, 6, 5}));
  // A position in the middle of the range finds the merge too, not just its top-left cell.
  ASSERT_NE(b.MergeAt(3, 3), nullptr);

  const TZqCellFormat& Bd = Back.Format(b.Cell(14, 1)->nFormat);
  // Theme colour 1 comes out black and 0 white. The second argument is each time the opposite of
  // the expected colour, so a call that merely gave it back would fail.
  EXPECT_EQ(Back.ResolveColor(Bd.FillColor, 0xFFFFFF), 0x000000u);
  EXPECT_EQ(Back.ResolveColor(Bd.Font.Color, 0), 0xFFFFFFu);
  EXPECT_EQ(Bd.Fill, TZqFillPattern::Solid);
  EXPECT_EQ(Bd.Top.Style, TZqBorderStyle::Thin);
  EXPECT_EQ(Bd.Bottom.Style, TZqBorderStyle::Thin);
  // 15 % darker white.
  EXPECT_EQ(Back.ResolveColor(Back.Format(b.Cell(15, 1)->nFormat).FillColor, 0), 0xD9D9D9u);
  EXPECT_EQ(b.Cell(15, 1)->sText, "regel 1\nregel 2");

  EXPECT_EQ(b.Cell(15, 12)->dNumber, 1234.56);
  EXPECT_EQ(Back.Format(b.Cell(15, 12)->nFormat).sNumFormat, ZQ_EURO_ACCOUNTING_FORMAT);
  // There is no cell at row 20, column 10, so the format comes from the column; at row 8, column 3
  // it comes from the row.
  EXPECT_EQ(Back.Format(b.EffectiveFormat(20, 10)).sNumFormat, ZQ_EURO_ACCOUNTING_FORMAT);
  EXPECT_EQ(Back.Format(b.EffectiveFormat(8, 3)).Font.sName, "Times New Roman");
  EXPECT_EQ(b.Cell(16, 2)->Kind, TZqCellKind::Boolean);
  EXPECT_EQ(b.Cell(16, 3)->Kind, TZqCellKind::Formula);
  EXPECT_EQ(b.Cell(16, 3)->sFormula, "1+2");

  // 1755 / 256 is about 6.855, so the width comes back within a hundredth.
  EXPECT_NEAR(b.ColWidth(4), 6.86, 0.01);
  EXPECT_NEAR(b.ColWidth(1), b.DefaultColWidth(), 0.01);
  EXPECT_EQ(b.RowHeight(1), 12.75);
  EXPECT_EQ(b.RowHeight(15), 46.5);
  // Row 2 was never given a height and reads as the default 15, without the custom mark that rows
  // 6 and 7 must carry.
  EXPECT_EQ(b.RowHeight(2), 15);
  // A height the sheet sets is written even when it is the default, so no suite fits the row.
  for (int nRow : {6, 7}) {
    EXPECT_TRUE(b.RowInfo(nRow).bCustomHeight) << nRow;
    EXPECT_EQ(b.RowInfo(nRow).dHeight, 15) << nRow;
  }
  EXPECT_FALSE(b.RowInfo(2).bCustomHeight);

  ASSERT_TRUE(b.PrintArea().has_value());
  EXPECT_EQ(*b.PrintArea(), (TZqRange{1, 1, 19, 12}));
  const TZqPageSetup& q = b.PageSetup();
  // Paper size and orientation were not set above, so these two are defaults.
  EXPECT_EQ(q.nPaperSize, 9);
  EXPECT_FALSE(q.bLandscape);
  EXPECT_EQ(q.nScale, 87);
  EXPECT_TRUE(q.bFitToPage);
  EXPECT_EQ(q.nFitWidth, 1);
  EXPECT_EQ(q.nFitHeight, 0);
  EXPECT_DOUBLE_EQ(q.dLeft, 0.708661417322835);
  EXPECT_DOUBLE_EQ(q.dBottom, 0.748031496062992);
  EXPECT_DOUBLE_EQ(q.dFooter, 0.31496062992126);
  EXPECT_EQ(q.HeaderFooter.sOddFooter, p.HeaderFooter.sOddFooter);
  EXPECT_EQ(q.HeaderFooter.sOddHeader, "");
  EXPECT_EQ(b.Selection(), std::make_pair(11, 14));

  ASSERT_EQ(b.Pictures().size(), 1u);
  EXPECT_EQ(b.Pictures()[0].nRow, 2);
  EXPECT_EQ(b.Pictures()[0].nCol, 8);
  // The size may come back up to one off, but the image bytes have to be identical.
  EXPECT_NEAR(b.Pictures()[0].dWidth, 30, 1);
  EXPECT_EQ(b.Pictures()[0].sData, TinyPng());
  ASSERT_EQ(Back.DefinedNames().size(), 1u);
  EXPECT_EQ(Back.DefinedNames()[0].sName, "Tarieven");
  EXPECT_EQ(Back.DefinedNames()[0].sFormula, "Blad1!$J$1:$J$5");
}

// A hand-written file: theme colours with tint, indexed colours, a named style, row formats.
TEST_F(ZqWorkbookTest, FormatsKeepTheNamedStyleTheyDeriveFrom) {
  TZqWorkbook Book;
  TZqSheet& s = Book.AddSheet("Blad1");
  TZqCellFormat Money;
  Money.sStyle = "Currency";
  Money.sNumFormat = ZQ_EURO_ACCOUNTING_FORMAT;
  TZqCellFormat Pct;
  Pct.sStyle = "Percent";
  Pct.sNumFormat = "0%";
  Pct.HAlign = TZqHAlign::Center;
  TZqCellFormat Plain;
  Plain.Font.bBold = true;
  s.SetNumber(1, 1, 12.5, Book.AddFormat(Money));
  s.SetNumber(1, 2, 0.25, Book.AddFormat(Pct));
  s.SetText(1, 3, "kop", Book.AddFormat(Plain));
  // The same format is put on a whole column, since a column keeps its style through its own
  // format number and not through a cell.
  s.ColInfoRef(4).nFormat = Book.AddFormat(Pct);
  const std::string sFile = PathOf("stijl.xlsx");
  ZqSaveXlsx(Book, sFile);

  TZqWorkbook Back;
  ZqLoadXlsx(sFile, Back);
  const TZqSheet& b = Back.Sheet(1);
  const TZqCellFormat& m = Back.Format(b.Cell(1, 1)->nFormat);
  EXPECT_EQ(m.sStyle, "Currency");
  EXPECT_EQ(m.sNumFormat, ZQ_EURO_ACCOUNTING_FORMAT);
  const TZqCellFormat& p = Back.Format(b.Cell(1, 2)->nFormat);
  EXPECT_EQ(p.sStyle, "Percent");
  EXPECT_EQ(p.sNumFormat, "0%");
  EXPECT_EQ(p.HAlign, TZqHAlign::Center);
  // A format without a named style must read back with an empty name, not with that of a default
  // style.
  EXPECT_EQ(Back.Format(b.Cell(1, 3)->nFormat).sStyle, "");
  EXPECT_EQ(Back.Format(b.ColInfo(4).nFormat).sStyle, "Percent");
  EXPECT_DOUBLE_EQ(b.Cell(1, 2)->dNumber, 0.25);
}

// Loads a stylesheet written out as XML and follows one cell through it. Indexes in the file count
// from 0, so s="1" picks the second entry of cellXfs; that one points to number format 164, the
// second font, the third fill, the second border and, through xfId 1, the second named style.
TEST_F(ZqWorkbookTest, ReadsStylesAsAnyWriterWritesThem) {
  TXlsxPartsSpec Spec;
  Spec.sStyles =
      "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"dd-mm-yyyy;@\"/></numFmts>"
      "<fonts><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
      "<font><b/><u/><sz val=\"9\"/><color indexed=\"10\"/><name val=\"Arial\"/></font></fonts>"
      "<fills><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>"
      "<fill><patternFill patternType=\"solid\"><fgColor theme=\"0\" tint=\"-0.0499893185216834\"/></patternFill></fill></fills>"
      "<borders><border/><border><left style=\"medium\"><color rgb=\"FF00FF00\"/></left><bottom style=\"double\"/></border></borders>"
      "<cellStyleXfs><xf/><xf numFmtId=\"44\"/></cellStyleXfs>"
      "<cellXfs><xf/><xf numFmtId=\"164\" fontId=\"1\" fillId=\"2\" borderId=\"1\" xfId=\"1\">"
      "<alignment horizontal=\"centerContinuous\" vertical=\"center\" wrapText=\"1\" indent=\"2\"/></xf></cellXfs>"
      "<cellStyles><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/><cellStyle name=\"Valuta\" xfId=\"1\" builtinId=\"4\"/></cellStyles>";
  // Row 2 has a height, a format of its own and a single cell; row 3 is only hidden.
  Spec.sSheetData =
      "<row r=\"2\" ht=\"30\" customHeight=\"1\" s=\"1\" customFormat=\"1\"><c r=\"B2\" s=\"1\"><v>45000</v></c></row>"
      "<row r=\"3\" hidden=\"1\"/>";
  const std::string sFile = PathOf("stijl.xlsx");
  WriteZipFile(sFile, MinimalXlsxParts(Spec));
  TZqWorkbook Book;
  ZqLoadXlsx(sFile, Book);
  const TZqSheet& s = Book.Sheet(1);
  const TZqCellFormat& f = Book.Format(s.Cell(2, 2)->nFormat);
  EXPECT_EQ(f.sNumFormat, "dd-mm-yyyy;@");
  EXPECT_TRUE(Book.IsDateFormat(s.Cell(2, 2)->nFormat));
  // The file names this style Valuta, but its builtinId 4 decides, and that is Currency.
  EXPECT_EQ(f.sStyle, "Currency");
  EXPECT_EQ(f.Font.sName, "Arial");
  EXPECT_TRUE(f.Font.bBold && f.Font.bUnderline);
  EXPECT_EQ(Book.ResolveColor(f.Font.Color, 0), 0xFF0000u);
  // White with a tint of about -0.05: 255 * 0.95 = 242.25, rounded to 242 or F2.
  EXPECT_EQ(Book.ResolveColor(f.FillColor, 0), 0xF2F2F2u);
  EXPECT_EQ(f.Left.Style, TZqBorderStyle::Medium);
  // The file's colour is FF00FF00; the leading FF is the alpha and is dropped.
  EXPECT_EQ(Book.ResolveColor(f.Left.Color, 0), 0x00FF00u);
  EXPECT_EQ(f.Bottom.Style, TZqBorderStyle::Double);
  EXPECT_EQ(f.HAlign, TZqHAlign::CenterAcross);
  EXPECT_EQ(f.VAlign, TZqVAlign::Center);
  EXPECT_TRUE(f.bWrap);
  EXPECT_EQ(f.nIndent, 2);
  EXPECT_EQ(s.RowHeight(2), 30);
  // Column 5 has no cell in row 2, so the row's own format applies, which is the same entry the
  // cell uses.
  EXPECT_EQ(s.EffectiveFormat(2, 5), s.Cell(2, 2)->nFormat);
  // A hidden row counts as having no height.
  EXPECT_EQ(s.RowHeight(3), 0);
}

// Copies row 15 twice from row 16 on, then deletes the copies again. What stood at row 16 or lower
// moves down by 2 and back: the total from 18 to 20, the picture from 20 to 22, the end of the
// print area from 19 to 21. What lies wholly above the insertion stays put.
TEST_F(ZqWorkbookTest, InsertedRowCopiesMoveEverythingBelow) {
  TZqWorkbook Book;
  TZqSheet& s = Book.AddSheet("Blad1");
  TZqCellFormat Box;
  Box.Top.Style = TZqBorderStyle::Thin;
  int nBox = Book.AddFormat(Box);
  s.SetText(15, 1, "<LIJST><Client.Naam>", nBox);
  s.SetText(15, 12, "€ <SubTot.Incl>", nBox);
  s.SetRowHeight(15, 46.5);
  s.AddMerge({15, 1, 15, 9});
  s.AddMerge({18, 9, 18, 11});
  s.AddMerge({1, 1, 6, 5});
  s.SetText(18, 9, "Totaal inclusief BTW");
  s.SetPrintArea(TZqRange{1, 1, 19, 12});
  s.Pictures().push_back({20, 2, 0, 0, 10, 10, TinyPng(), "png", "logo"});

  s.InsertRowCopies(15, 16, 2);
  // The source row and both copies must be alike in text, format and height, and each has its own
  // one-row merge.
  for (int nRow : {15, 16, 17}) {
    ASSERT_NE(s.Cell(nRow, 1), nullptr) << nRow;
    EXPECT_EQ(s.Cell(nRow, 1)->sText, "<LIJST><Client.Naam>");
    EXPECT_EQ(s.Cell(nRow, 12)->nFormat, nBox);
    EXPECT_EQ(s.RowHeight(nRow), 46.5);
    ASSERT_NE(s.MergeAt(nRow, 9), nullptr);
    EXPECT_EQ(*s.MergeAt(nRow, 9), (TZqRange{nRow, 1, nRow, 9}));
  }
  EXPECT_EQ(s.Cell(20, 9)->sText, "Totaal inclusief BTW");
  EXPECT_EQ(*s.MergeAt(20, 9), (TZqRange{20, 9, 20, 11}));
  EXPECT_EQ(*s.MergeAt(1, 1), (TZqRange{1, 1, 6, 5}));
  EXPECT_EQ(*s.PrintArea(), (TZqRange{1, 1, 21, 12}));
  EXPECT_EQ(s.Pictures()[0].nRow, 22);

  // Takes out just the two copies, so the sheet must be back at the positions it started with.
  s.DeleteRows(16, 2);
  EXPECT_EQ(s.Cell(18, 9)->sText, "Totaal inclusief BTW");
  EXPECT_EQ(*s.MergeAt(18, 9), (TZqRange{18, 9, 18, 11}));
  // The merges of the deleted rows go with them; none may be left behind on the rows that moved
  // up.
  EXPECT_EQ(s.MergeAt(16, 1), nullptr);
  EXPECT_EQ(*s.PrintArea(), (TZqRange{1, 1, 19, 12}));
  EXPECT_EQ(s.Pictures()[0].nRow, 20);
  // The copied height of 46.5 must not stay behind on row 16, which has the default again.
  EXPECT_EQ(s.RowHeight(16), 15);
}

TEST_F(ZqWorkbookTest, RefusesWhatCannotBeStored) {
  TZqWorkbook Book;
  TZqSheet& s = Book.AddSheet("Blad1");
  // Sheet names that differ only in case count as the same name.
  EXPECT_THROW(Book.AddSheet("BLAD1"), EZqError);
  EXPECT_THROW(s.SetText(0, 1, "x"), EZqError);
  // A sheet has 16384 columns, so this is one past the last; row 0 above is one before the first.
  EXPECT_THROW(s.SetText(1, 16385, "x"), EZqError);
  s.AddMerge({1, 1, 2, 2});
  // The two ranges share the cell at row 2, column 2, and merges may not overlap.
  EXPECT_THROW(s.AddMerge({2, 2, 3, 3}), EZqError);
  // A directory already stands at the target path, so no file can be put there.
  std::filesystem::create_directory(m_Dir.Path() / "map.xlsx");
  EXPECT_THROW(ZqSaveXlsx(Book, PathOf("map.xlsx")), EZqError);
  // A workbook without a single sheet is refused as well.
  EXPECT_THROW(ZqSaveXlsx(TZqWorkbook(), PathOf("leeg.xlsx")), EZqError);
}

// Sheets are found by name (A-Z case ignored) after a sheet was renamed, in this workbook or
// another, and a copy of the workbook finds its own.
TEST_F(ZqWorkbookTest, SheetsByNameAfterARename) {
  TZqWorkbook Book, Other;
  Book.AddSheet("Blad1");
  Book.AddSheet("Blad2");
  Other.AddSheet("Blad3");
  Book.Sheet(1).SetName("Uren");
  EXPECT_EQ(Book.SheetIndex("UREN"), 1);
  // 0 means not found, which cannot be mistaken for a sheet because they count from 1.
  EXPECT_EQ(Book.SheetIndex("Blad1"), 0);
  EXPECT_THROW(Book.AddSheet("uren"), EZqError);
  // The rename has freed the old name, so it can be given again; the new sheet comes third.
  EXPECT_EQ(Book.AddSheet("Blad1").Name(), "Blad1");
  EXPECT_EQ(Book.SheetIndex("blad1"), 3);
  Other.Sheet(1).SetName("Blad2");
  EXPECT_THROW(Other.AddSheet("BLAD2"), EZqError);
  // The copy must not share its sheets or its name lookup with the original: renaming sheet 2 in
  // the copy leaves Blad2 findable in Book and Kopie unknown there.
  TZqWorkbook Copy = Book;
  Copy.Sheet(2).SetName("Kopie");
  EXPECT_EQ(Copy.SheetIndex("Kopie"), 2);
  EXPECT_EQ(Book.SheetIndex("Kopie"), 0);
  EXPECT_EQ(Book.SheetIndex("Blad2"), 2);
}

// Parts of a hostile file that would cost time or memory out of proportion.
TEST_F(ZqWorkbookTest, ReadingKeepsWithinLimits) {
  // The minimal package with this beside its sheet's (empty) sheetData.
  auto WithSheet = [](const std::string& sBefore, const std::string& sAfter) {
    TZipParts Parts = MinimalXlsxParts({});
    // sData refers into Parts, so assigning to it replaces the sheet's XML in place and leaves the
    // other parts as they were.
    for (auto& [sName, sData] : Parts)
      if (sName == "xl/worksheets/sheet1.xml") sData = "<worksheet>" + sBefore + "<sheetData/>" + sAfter + "</worksheet>";
    return Parts;
  };
  std::string sMerges;
  // Each merge lies in its own row, so they do not overlap and the refusal can only come from
  // their number.
  for (int r = 1; r <= 10001; ++r) sMerges += "<mergeCell ref=\"A" + std::to_string(r) + ":B" + std::to_string(r) + "\"/>";
  const std::string sFile = PathOf("samen.xlsx");
  WriteZipFile(sFile, WithSheet("", "<mergeCells>" + sMerges + "</mergeCells>"));
  TZqWorkbook Book;
  EXPECT_THROW(ZqLoadXlsx(sFile, Book), EZqError);

  // One element covers all 16384 columns. Its width must hold for column 5, yet it may not grow
  // into an entry for each column; at most 1025 are kept.
  WriteZipFile(sFile, WithSheet("<cols><col min=\"1\" max=\"16384\" width=\"3\"/></cols>", ""));
  ZqLoadXlsx(sFile, Book);
  EXPECT_EQ(Book.Sheet(1).ColWidth(5), 3);
  EXPECT_LE(Book.Sheet(1).Cols().size(), 1025u);
}

// A large sheet is packed beside the caller, which keeps its window painting meanwhile: the
// file is in place only once the packing is done, and reads back whole.
TEST_F(ZqWorkbookTest, AStreamedSheetPackedBesideTheCallerReadsBackWhole) {
  const std::string sFile = PathOf("stroom.xlsx");
  TZqWorkbook Book;
  Book.AddSheet("Blad1");
  constexpr int kRows = 3000;
  int nWaits = 0;
  int64_t nLastDone = 0, nLastTotal = 0;
  {
    // The stream lives in a block of its own, so it is gone before the file is read back.
    TZqXlsxStream Out(Book, sFile);
    for (int r = 1; r <= kRows; ++r) {
      Book.Sheet(1).SetText(r, 1, "regel " + std::to_string(r));
      Book.Sheet(1).SetNumber(r, 2, r * 0.5);
      // Rows go out in three batches, after 1000, 2000 and 3000, while the sheet is still being
      // filled.
      if (r % 1000 == 0) Out.Flush();
    }
    // Called while the packing runs, with the amount done and the whole. During these calls the
    // target path must not exist yet.
    Out.Finish([&](int64_t nDone, int64_t nTotal) {
      ++nWaits;
      EXPECT_FALSE(std::filesystem::exists(sFile));
      // The packing's steps only move on, and end at the whole.
      EXPECT_GE(nDone, nLastDone);
      EXPECT_LE(nDone, nTotal);
      nLastDone = nDone;
      nLastTotal = nTotal;
    });
  }
  // With fewer than two calls the caller would hardly get a turn, and the checks inside the
  // callback would prove little.
  EXPECT_GE(nWaits, 2);
  EXPECT_GT(nLastTotal, 0);
  EXPECT_EQ(nLastDone, nLastTotal);
  TZqWorkbook Back;
  ZqLoadXlsx(sFile, Back);
  ASSERT_EQ(Back.SheetCount(), 1);
  // 1000 is the last row of the first batch and 1001 the first of the second, where a row would be
  // lost or doubled if the batches did not join.
  for (const int r : {1, 1000, 1001, kRows}) {
    ASSERT_NE(Back.Sheet(1).Cell(r, 1), nullptr);
    EXPECT_EQ(Back.Sheet(1).Cell(r, 1)->sText, "regel " + std::to_string(r));
    EXPECT_DOUBLE_EQ(Back.Sheet(1).Cell(r, 2)->dNumber, r * 0.5);
  }
  EXPECT_EQ(Back.Sheet(1).Cell(kRows + 1, 1), nullptr);
}

TEST(ZqWorkbookRefs, RangesAndReferences) {
  TZqRange r;
  std::string sSheet;
  // A leading equals sign, dollar signs and a sheet name before the exclamation mark are all
  // accepted; the sheet name comes back separately.
  ASSERT_TRUE(ZqParseRange("=Blad1!$A$1:$L$19", r, &sSheet));
  EXPECT_EQ(r, (TZqRange{1, 1, 19, 12}));
  EXPECT_EQ(sSheet, "Blad1");
  // Within a quoted sheet name two single quotes stand for one.
  ASSERT_TRUE(ZqParseRange("'Mijn ''blad'''!C22:G22", r, &sSheet));
  EXPECT_EQ(sSheet, "Mijn 'blad'");
  EXPECT_EQ(r, (TZqRange{22, 3, 22, 7}));
  // The last cell of a sheet is still valid; XFE below is one column past it.
  ASSERT_TRUE(ZqParseRange("XFD1048576", r));
  EXPECT_FALSE(ZqParseRange("A0", r));
  EXPECT_FALSE(ZqParseRange("XFE1", r));
  EXPECT_FALSE(ZqParseRange("A1:", r));
  EXPECT_EQ(ZqCellRef(19, 12, true), "$L$19");
  // Columns go on after Z with two letters: 28 = 26 + 2, so AB.
  EXPECT_EQ(ZqCellRef(1, 28), "AB1");
}

}  // namespace

TEST(ZqWorkbookFormats, WhatANumberFormatShowsOfADayCount) {
  using F = TZqDateTimeFormat;
  // Any day, month or year part makes it a Date, and m alone is a month. Hours, minutes or seconds
  // in brackets count on as elapsed Time, while without them the largest part shown picks the
  // Clock kind. Quoted text is skipped, so "[h]" in quotes does not count, nor do brackets with a
  // colour or a locale.
  const std::pair<const char*, F> Cases[] = {
      {"General", F::None},         {"0.00\" uur\"", F::None},     {"#,##0.00;[Red]-#,##0.00", F::None},
      {"h:mm", F::Clock},           {"[h]:mm:ss", F::Time},        {"mm:ss", F::ClockMinutes},
      {"[mm]:ss", F::Time},         {"h:mm AM/PM", F::Clock},      {"[$-413]h:mm;@", F::Clock},
      {"[ss]", F::Time},            {"hh:mm:ss", F::Clock},        {"\"[h]\" h:mm", F::Clock},
      {"d-m-yyyy", F::Date},        {"mmm-yy", F::Date},           {"dd-mm-yyyy hh:mm", F::Date},
      {"yyyy-mm-dd\\ h:mm", F::Date}, {"m", F::Date},           {"mm:ss.0", F::ClockMinutes},
      {"ss", F::ClockSeconds},      {"[h]:mm", F::Time}};
  for (const auto& [sCode, Kind] : Cases) EXPECT_EQ(ZqDateTimeFormatOf(sCode), Kind) << sCode;
}
