/*
 * Builds the standard and the detailed invoice template as xlsx files, reads them back through the
 * workbook loader and checks texts, formats, sizes and print setup, so the layout tests judge the
 * saved file and not objects in memory. The fixture points the data module at the temporary
 * directory first, and its helpers look up cells and formats by row and column, counted from 1.
 * The last two tests cover what happens when the target path is already taken, by a file or by a
 * directory.
 */
#include "templates/XOTemplates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "platform/base/ZqError.h"
#include "platform/workbook/ZqXlsLoader.h"
#include "support/DbFixture.h"

namespace fs = std::filesystem;

namespace {

class XOTemplatesTest : public TDbFixture {
 protected:
  // The base SetUp must come first, because the next line goes through the data module and the
  // temporary directory it provides.
  void SetUp() override {
    TDbFixture::SetUp();
    m_Dm->m_sDataDir = m_TempDir.Path().string();
  }
  static TZqWorkbook Load(const std::string& sFile) {
    TZqWorkbook Book;
    ZqLoadXlsx(sFile, Book);
    return Book;
  }
  // A missing cell and a cell that holds no text both give an empty string, so a comparison with
  // real text fails without a null dereference.
  static std::string Text(const TZqSheet& s, int nRow, int nCol) {
    const TZqCell* c = s.Cell(nRow, nCol);
    return c && c->Kind == TZqCellKind::Text ? c->sText : std::string();
  }
  // Looks only at the first sheet. The result is a reference, so keep the workbook in a named
  // variable for as long as the format is used.
  static const TZqCellFormat& Fmt(const TZqWorkbook& b, int nRow, int nCol) {
    return b.Format(b.Sheet(1).EffectiveFormat(nRow, nCol));
  }
};

TEST_F(XOTemplatesTest, StandardTemplateIsBuiltWithItsLayout) {
  // Without this precondition the test would not show that the call also creates the missing
  // directory.
  ASSERT_FALSE(fs::exists(DM->TemplatesDir()));
  ASSERT_TRUE(CreateStandaardFactuurTemplate(false));
  EXPECT_EQ(StandaardFactuurFile(), (fs::path(DM->ReportsDir()) / "Templates" / "Standaard_Factuur.xlsx").string());
  TZqWorkbook b = Load(StandaardFactuurFile());
  ASSERT_EQ(b.SheetCount(), 3);
  EXPECT_EQ(b.Sheet(1).Name(), "Blad1");
  EXPECT_EQ(b.Sheet(2).Name(), "Blad2");
  EXPECT_EQ(b.Sheet(3).Name(), "Blad3");
  EXPECT_EQ(b.ActiveSheet(), 1);
  EXPECT_EQ(b.Sheet(2).RowCount(), 0);
  const TZqSheet& s = b.Sheet(1);

  EXPECT_EQ(Text(s, 1, 1), "<Mijn.Bedrijfsnaam>");
  const TZqCellFormat& a = Fmt(b, 1, 1);
  EXPECT_EQ(a.Font.sName, "Times New Roman");
  EXPECT_EQ(a.Font.dSize, 20);
  EXPECT_TRUE(a.Font.bBold && a.Font.bItalic && a.bWrap);
  EXPECT_EQ(Fmt(b, 6, 3).Bottom.Style, TZqBorderStyle::Thin);
  EXPECT_EQ(Text(s, 11, 11), ": <Fact.Per.Begin>");
  EXPECT_EQ(Text(s, 12, 11), "  t/m <Fact.Per.Eind>");
  EXPECT_EQ(Text(s, 15, 1),
            "<LIJST><Client.Naam>\nBeschikking <BeschikNr>, Toewijzing <ToewijsNr>, Zorgcode <Prod.Code>\n"
            "Zorg geleverd van <Zorg.Eerste> t/m <Zorg.Laatste>");
  EXPECT_EQ(Text(s, 15, 10), "\xE2\x82\xAC <Tarief.Incl>");
  EXPECT_EQ(Text(s, 19, 12), "\xE2\x82\xAC <Totaal.BTW>");
  // The marker for detail rows belongs to the other template only. Empty cells pass, since
  // searching an empty string gives npos.
  for (int r = 1; r <= s.RowCount(); ++r)
    for (int c = 1; c <= s.ColCount(); ++c) EXPECT_EQ(Text(s, r, c).find("<DETAILS>"), std::string::npos);

  // White bold text on black with a box; money columns in the euro accounting format.
  const TZqCellFormat& i = Fmt(b, 14, 1);
  // The second argument differs from the expected colour here and on the next line, so a call that
  // merely handed it back would fail.
  EXPECT_EQ(b.ResolveColor(i.FillColor, 0xFFFFFF), 0x000000u);
  EXPECT_EQ(b.ResolveColor(i.Font.Color, 0), 0xFFFFFFu);
  EXPECT_TRUE(i.Font.bBold);
  EXPECT_EQ(i.Right.Style, TZqBorderStyle::Thin);
  EXPECT_EQ(Fmt(b, 14, 11).HAlign, TZqHAlign::Center);
  EXPECT_EQ(Fmt(b, 15, 12).sNumFormat, ZQ_EURO_ACCOUNTING_FORMAT);
  EXPECT_EQ(Fmt(b, 15, 12).HAlign, TZqHAlign::Right);
  EXPECT_EQ(Fmt(b, 30, 10).sNumFormat, ZQ_EURO_ACCOUNTING_FORMAT);  // the column's format
  EXPECT_EQ(Fmt(b, 30, 11).HAlign, TZqHAlign::Right);
  EXPECT_EQ(Fmt(b, 2, 8).Font.dSize, 9);
  std::string sEuro = ZQ_EURO_ACCOUNTING_FORMAT;
  // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are skipped.
  // The euro sign, E2 82 AC, thus counts once.
  EXPECT_EQ(std::count_if(sEuro.begin(), sEuro.end(), [](char c) { return (c & 0xC0) != 0x80; }), 64);
  // The closing space is part of the format, so trimming the constant would break it.
  EXPECT_EQ(sEuro.back(), ' ');

  std::vector<TZqRange> Merges = s.Merges();
  std::vector<TZqRange> Expected = {{1, 1, 6, 5}, {14, 1, 14, 9}, {15, 1, 15, 9}, {16, 1, 16, 9}, {18, 9, 18, 11}, {19, 9, 19, 11}};
  // Sorting by top left cell makes the comparison independent of the order in which the merges
  // were loaded. Merged ranges do not overlap, so that cell is a unique key.
  auto Less = [](const TZqRange& x, const TZqRange& y) { return std::tie(x.nRow1, x.nCol1) < std::tie(y.nRow1, y.nCol1); };
  std::sort(Merges.begin(), Merges.end(), Less);
  EXPECT_EQ(Merges, Expected);

  // These heights are exact in binary and can be compared directly; widths such as 6.86 are not,
  // hence the tolerance below.
  EXPECT_EQ(s.RowHeight(1), 12.75);
  EXPECT_EQ(s.RowHeight(5), 12);
  EXPECT_EQ(s.RowHeight(8), 18.75);
  EXPECT_EQ(s.RowHeight(15), 46.5);
  EXPECT_EQ(s.RowHeight(17), 15);
  EXPECT_NEAR(s.ColWidth(4), 6.86, 0.01);
  EXPECT_NEAR(s.ColWidth(9), 3.29, 0.01);
  EXPECT_NEAR(s.ColWidth(10), 10.43, 0.01);
  EXPECT_NEAR(s.ColWidth(12), 11.43, 0.01);
  EXPECT_NEAR(s.ColWidth(1), s.DefaultColWidth(), 0.01);

  ASSERT_TRUE(s.PrintArea());
  EXPECT_EQ(*s.PrintArea(), (TZqRange{1, 1, 19, 12}));
  const TZqPageSetup& p = s.PageSetup();
  EXPECT_EQ(p.nPaperSize, 9);
  EXPECT_FALSE(p.bLandscape);
  EXPECT_TRUE(p.bFitToPage);
  EXPECT_EQ(p.nFitWidth, 1);
  // Zero leaves the height free: one page wide, as many pages long as the rows need.
  EXPECT_EQ(p.nFitHeight, 0);
  EXPECT_EQ(p.nScale, 87);
  // Margins are in inches: 1.8 cm / 2.54 gives 0.7087, and the top margin is 1.9 cm.
  EXPECT_DOUBLE_EQ(p.dLeft, 0.708661417322835);
  EXPECT_DOUBLE_EQ(p.dTop, 0.748031496062992);
  EXPECT_DOUBLE_EQ(p.dHeader, 0.31496062992126);
  // The &C code puts the text in the centre section of the footer.
  EXPECT_EQ(p.HeaderFooter.sOddFooter, "&CVerzoeke betaling binnen 14 dagen op bovenvermeld rekeningnummer.");
  EXPECT_EQ(p.HeaderFooter.sOddHeader, "");
  EXPECT_EQ(s.Selection(), std::make_pair(11, 14));
}

TEST_F(XOTemplatesTest, DetailedTemplateHasItsMarkerRowUnderTheListRow) {
  ASSERT_TRUE(CreateDetailFactuurTemplate(false));
  TZqWorkbook b = Load(DetailFactuurFile());
  const TZqSheet& s = b.Sheet(1);
  EXPECT_EQ(Text(s, 20, 1), "<LIJST>Beschikking <BeschikNr>, Toewijzing <ToewijsNr>, Zorgcode <Prod.Code>");
  EXPECT_EQ(Text(s, 21, 1), "<DETAILS>     Datum <Werk.Datum>");
  // The hex escape ends by itself at the n, which is no hex digit; a letter from a to f there
  // would be swallowed by it.
  EXPECT_EQ(Text(s, 14, 1), "Betreft cli\xC3\xABnt");
  EXPECT_EQ(Text(s, 17, 2), ": <Client.Straat+Nr>, <Client.Postcode+Plaats>");
  EXPECT_EQ(Text(s, 24, 9), "Totaal inclusief BTW");
  EXPECT_EQ(Text(s, 25, 12), "\xE2\x82\xAC <Totaal.BTW>");
  EXPECT_EQ(b.ResolveColor(Fmt(b, 20, 12).FillColor, 0), 0xD9D9D9u);
  EXPECT_EQ(Fmt(b, 21, 12).Fill, TZqFillPattern::None);
  EXPECT_EQ(Fmt(b, 14, 1).Left.Style, TZqBorderStyle::Thin);
  // Only the outer edge of the block has a line, so the second column must have none on its left.
  EXPECT_EQ(Fmt(b, 14, 2).Left.Style, TZqBorderStyle::None);
  EXPECT_EQ(Fmt(b, 14, 12).sNumFormat, ZQ_EURO_ACCOUNTING_FORMAT);
  EXPECT_TRUE(Fmt(b, 13, 11).Font.bBold);
  // Row 22 is merged over columns 1 to 9, and the right border sits on the last cell of that
  // range, not on the ones inside it.
  EXPECT_EQ(Fmt(b, 22, 9).Right.Style, TZqBorderStyle::Thin);
  EXPECT_EQ(Fmt(b, 22, 5).Right.Style, TZqBorderStyle::None);
  EXPECT_NEAR(s.ColWidth(9), 4.29, 0.01);
  EXPECT_NEAR(s.ColWidth(10), 9.43, 0.01);
  EXPECT_EQ(s.Merges().size(), 8u);
  ASSERT_NE(s.MergeAt(14, 12), nullptr);
  EXPECT_EQ(*s.MergeAt(22, 1), (TZqRange{22, 1, 22, 9}));
  EXPECT_EQ(*s.PrintArea(), (TZqRange{1, 1, 25, 12}));
  EXPECT_EQ(s.PageSetup().nScale, 89);
  EXPECT_EQ(s.Selection(), std::make_pair(9, 7));
}

TEST_F(XOTemplatesTest, AnExistingTemplateIsLeftAloneUnlessOverwriteIsAsked) {
  fs::create_directories(DM->TemplatesDir());
  const std::string sFile = StandaardFactuurFile();
  { std::ofstream(sFile) << "mijn eigen ontwerp"; }
  // Taken after the stream has closed, so a later difference can only come from another write. It
  // would also reveal a rewrite with the same content.
  auto Stamp = fs::last_write_time(sFile);
  // True means that the template is in place, not that it was written.
  EXPECT_TRUE(CreateStandaardFactuurTemplate(false));
  EXPECT_EQ(ReadTextFile(sFile), "mijn eigen ontwerp");
  EXPECT_EQ(fs::last_write_time(sFile), Stamp);

  EXPECT_TRUE(CreateStandaardFactuurTemplate(true));
  // The old content was plain text and no workbook, so finding this cell proves the file was
  // replaced.
  EXPECT_EQ(Text(Load(sFile).Sheet(1), 1, 1), "<Mijn.Bedrijfsnaam>");
}

// An existing file counts as success, but a directory on the same path must throw, even without
// overwrite. It must also stay there, with nothing left behind inside it.
TEST_F(XOTemplatesTest, ADirectoryInTheTemplatesPlaceFailsCleanly) {
  fs::create_directories(DetailFactuurFile());
  EXPECT_THROW(CreateDetailFactuurTemplate(false), EZqError);
  EXPECT_TRUE(fs::is_directory(DetailFactuurFile()));
  EXPECT_TRUE(fs::is_empty(DetailFactuurFile()));
}

}  // namespace
