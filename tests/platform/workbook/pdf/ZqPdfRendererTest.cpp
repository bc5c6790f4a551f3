/*
 * Exports workbooks to PDF and checks the finished files from outside, through their extracted
 * text, word boxes, page data, fonts, images and permissions. The fixture registers one renderer
 * globally before each test; the export finds it there, so exporting without that step raises.
 * Expected positions and page breaks come from ZqLayoutSheet, run on the same sheet, so drawing is
 * measured against the layout and not against fixed coordinates. Messages from the renderer
 * collect in a log that the tests inspect.
 */
#include "platform/workbook/ZqPdfRenderer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "platform/base/ZqError.h"
#include "support/QtAppFixture.h"
#include "support/TestSupport.h"
#include "support/WorkbookFixture.h"
#include "platform/workbook/ZqXlsLoader.h"
#include "platform/workbook/ZqXlsWriter.h"
#include "templates/XOTemplates.h"

namespace {

// One word with its box in points, measured from the page's top left corner with y growing
// downwards, as pdftotext reports it. The text keeps its XML escapes, so "<" is stored as "&lt;".
struct TWord {
  double x1, y1, x2, y2;
  std::string s;
};

class ZqPdfRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    m_Renderer = std::make_unique<TZqPdfRenderer>([this](const std::string& s) { m_Log.push_back(s); });
    ZqSetSheetRenderer(m_Renderer.get());
  }
  // The global keeps a raw pointer to the fixture's renderer, so it is cleared here, before the
  // members are destroyed; otherwise it would dangle into the next test.
  void TearDown() override { ZqSetSheetRenderer(nullptr); }

  // Exports sheet 1 into the test's own directory. Using the same name twice writes over the same
  // file, which the permissions test relies on.
  std::string Export(const TZqWorkbook& Book, const std::string& sName) {
    std::string sFile = (m_Dir.Path() / sName).string();
    ZqExportSheetPdf(Book, 1, sFile);
    return sFile;
  }
  static std::string Text(const std::string& sFile, int nPage = 0) { return PdfText(sFile, nPage); }
  static std::string Info(const std::string& sFile) { return PdfInfo(sFile); }
  // Gives -1 when there is no page count, so a comparison fails with the tool's output instead of
  // throwing.
  static int Pages(const std::string& sInfo) {
    std::smatch m;
    return std::regex_search(sInfo, m, std::regex("Pages: +([0-9]+)")) ? std::stoi(m[1]) : -1;
  }
  static std::vector<TWord> Words(const std::string& sFile) {
    std::string s = RunCommand("pdftotext -bbox '" + sFile + "' -");
    // Matching the text up to the next "<" works because a "<" inside a word arrives escaped.
    // Words with a negative coordinate don't match and are left out.
    std::regex Re("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
    std::vector<TWord> v;
    for (std::sregex_iterator it(s.begin(), s.end(), Re), e; it != e; ++it)
      v.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), (*it)[5]});
    return v;
  }

  TTempDir m_Dir;
  // Declared before the renderer, so it is destroyed after it: the renderer's callback writes into
  // this list.
  std::vector<std::string> m_Log;
  std::unique_ptr<TZqPdfRenderer> m_Renderer;
};

TEST_F(ZqPdfRendererTest, InvoiceTemplatePrintsOnOneA4PageWithItsTextsInPlace) {
  // A user's template with a logo, read back from its file as the invoice print will.
  TZqWorkbook Template;
  BuildStandaardFactuur(Template);
  Template.Sheet(1).Pictures().push_back({1, 8, 2, 2, 40, 20, TinyPng(), "png", "logo"});
  const std::string sTemplate = (m_Dir.Path() / "sjabloon.xlsx").string();
  ZqSaveXlsx(Template, sTemplate);
  TZqWorkbook Book;
  ZqLoadXlsx(sTemplate, Book);
  TZqSheet& s = Book.Sheet(1);
  // The values go in after the reload, so their euro formats must have survived saving and
  // loading. They cover the three number sections: 1234.56 prints as "1.234,56", -12 as "-12,00"
  // and 0 as a dash.
  s.SetNumber(15, 10, 1234.56);
  s.SetNumber(16, 10, -12);
  s.SetNumber(16, 12, 0);
  const std::string sFile = Export(Book, "factuur.pdf");

  const std::string sInfo = Info(sFile);
  EXPECT_EQ(Pages(sInfo), 1) << sInfo;
  EXPECT_NE(sInfo.find("595 x 842 pts (A4)"), std::string::npos) << sInfo;
  const std::string sText = Text(sFile);
  const std::string sFlat = SqueezeBlanks(sText);
  // The needle for zero ends in a line break so that it can't match the start of "€ -12,00".
  for (const char* sz : {"<Mijn.Bedrijfsnaam>", "<Debiteur.InstellingOfNaam>", "FACTUUR", "<LIJST><Client.Naam>",
                         "Zorg geleverd van <Zorg.Eerste> t/m <Zorg.Laatste>", "Totaal inclusief BTW",
                         "BTW <Fact.BTW.Pct>", "Verzoeke betaling binnen 14 dagen op bovenvermeld rekeningnummer.",
                         "\xE2\x82\xAC 1.234,56", "\xE2\x82\xAC -12,00", "\xE2\x82\xAC -\n",
                         // too wide for its cell: the euro sign lies under the code's first letters
                         "Totaal inclusief BTW <Totaal.Incl>"})
    EXPECT_NE(sFlat.find(sz), std::string::npos) << sz << "\n" << sText;

  // Columns and order: words of one row share their line, left to right in their columns.
  std::vector<TWord> W = Words(sFile);
  // Takes the first match, since a word such as "Totaal" occurs again lower on the page. A missing
  // word is reported and yields an all-zero box, so the remaining checks still run.
  auto Find = [&](const std::string& sWord) {
    for (const TWord& w : W)
      if (w.s == sWord) return w;
    ADD_FAILURE() << sWord;
    return TWord{};
  };
  // Each list holds words of one printed row from left to right. The placeholders are spelled with
  // escapes here because they are compared with the word boxes, unlike the plain text above.
  const std::vector<std::vector<std::string>> Rows = {{"Beschrijving", "Tarief", "Aantal", "Totaal"},
                                                      {"Adres", "&lt;Mijn.Adresregel.1&gt;", "IBAN", "&lt;Mijn.IBAN&gt;"},
                                                      {"&lt;Debiteur.TAV&gt;", "Nummer", "&lt;Fact.Nr&gt;"}};
  for (const auto& Row : Rows) {
    for (size_t i = 1; i < Row.size(); ++i) {
      TWord a = Find(Row[i - 1]), b = Find(Row[i]);
      EXPECT_NEAR(a.y2, b.y2, 1.5) << Row[i];
      EXPECT_LT(a.x2, b.x1) << Row[i];
    }
  }
  TZqSheetLayout L = ZqLayoutSheet(s);
  // Layout offsets are unscaled and relative to the margin, hence dLeft plus offset times dScale.
  // The 1.5 is the padding inside a cell, scaled along.
  EXPECT_NEAR(Find("Beschrijving").x1, L.dLeft + 1.5 * L.dScale, 1);
  // Right-aligned through the text section of the euro format, which keeps a blank's gap.
  const double dRight = L.dLeft + L.X(13) * L.dScale;
  // X(13) is the left edge of column 13 and so the right edge of column 12. The heading must end
  // further from it than the padding alone, yet within 6 points.
  EXPECT_LT(Find("Totaal").x2, dRight - 1.5 * L.dScale);
  EXPECT_GT(Find("Totaal").x2, dRight - 6);
  EXPECT_LT(Find("FACTUUR").y1, Find("Beschrijving").y1);
  size_t nTop = sText.find("<Mijn.Bedrijfsnaam>"), nList = sText.find("<LIJST>"), nTotal = sText.find("Totaal inclusief");
  EXPECT_LT(nTop, nList);
  EXPECT_LT(nList, nTotal);

  // The listing gives width and height in pixels: the logo is embedded at its own 4 by 2, whatever
  // size it is drawn at.
  EXPECT_NE(RunCommand("pdfimages -list '" + sFile + "'").find("image       4     2"), std::string::npos);
  const std::string sFonts = RunCommand("pdffonts '" + sFile + "'");
  EXPECT_NE(sFonts.find("Carlito"), std::string::npos) << sFonts;
  EXPECT_NE(sFonts.find("LiberationSerif"), std::string::npos) << sFonts;
  std::smatch m;
  // The column after the encoding tells whether the font is embedded. Each step continues behind
  // the last match; the suffix is copied to a new string before r is replaced, as m points into r.
  for (std::string r = sFonts; std::regex_search(r, m, std::regex("Identity-H +(yes|no) ")); r = m.suffix())
    EXPECT_EQ(m[1], "yes") << sFonts;  // every font embedded
  EXPECT_TRUE(m_Log.empty());
}

TEST_F(ZqPdfRendererTest, ALongSheetBreaksOntoMorePagesWithPageNumbers) {
  TZqWorkbook Book;
  TZqSheet& s = Book.AddSheet("Blad1");
  for (int r = 1; r <= 200; ++r) {
    s.SetText(r, 1, "Regel " + std::to_string(r));
    s.SetNumber(r, 3, r * 1.5);
  }
  // One row of a different height, so page breaks have to follow the real heights and not a fixed
  // number of rows per page.
  s.SetRowHeight(100, 60);
  // &L and &C start the left and centre parts; &P and &N stand for the page number and the page
  // count.
  s.PageSetup().HeaderFooter.sOddFooter = "&LOverzicht&CPagina &P van &N";
  const std::string sFile = Export(Book, "lang.pdf");
  TZqSheetLayout L = ZqLayoutSheet(s);
  const int nPages = static_cast<int>(L.Pages.size());
  ASSERT_GE(nPages, 4);
  const std::string sInfo = Info(sFile);
  EXPECT_EQ(Pages(sInfo), nPages);
  EXPECT_NE(sInfo.find("595 x 842 pts (A4)"), std::string::npos) << sInfo;

  std::vector<int> Seen;
  std::regex Re("Regel ([0-9]+) +([0-9,]+)");
  for (int p = 1; p <= nPages; ++p) {
    std::string sPage = Text(sFile, p);
    EXPECT_NE(SqueezeBlanks(sPage).find(fmt::format("Pagina {} van {}", p, nPages)), std::string::npos) << sPage;
    EXPECT_NE(sPage.find("Overzicht"), std::string::npos);
    for (std::sregex_iterator it(sPage.begin(), sPage.end(), Re), e; it != e; ++it) {
      int n = std::stoi((*it)[1]);
      Seen.push_back(n);
      // Integer arithmetic rebuilds r * 1.5 with a decimal comma: row 7 gives 10 and ",5", row 8
      // gives 12 and nothing.
      EXPECT_EQ((*it)[2].str(), std::to_string(n * 3 / 2) + (n % 2 ? ",5" : ""));
    }
    // Seen runs on across pages, so its last entry is the last row printed on page p, which must
    // be where the layout ends that page.
    EXPECT_EQ(Seen.back(), L.Pages[static_cast<size_t>(p - 1)].nRow2);
  }
  std::vector<int> All(200);
  for (int i = 0; i < 200; ++i) All[static_cast<size_t>(i)] = i + 1;
  // Equal lists mean that no row was lost, repeated or moved at a page break.
  EXPECT_EQ(Seen, All);
}

TEST_F(ZqPdfRendererTest, AMergedWrappedCellKeepsItsTextInsideItsBox) {
  TZqWorkbook Book;
  TZqSheet& s = Book.AddSheet("Blad1");
  TZqCellFormat Wrap;
  Wrap.bWrap = true;
  Wrap.VAlign = TZqVAlign::Top;
  Wrap.Left.Style = Wrap.Right.Style = TZqBorderStyle::Thin;
  const std::string sLong =
      "Lange omschrijving die over meerdere regels loopt binnen de samengevoegde cellen zonder eruit te lopen";
  s.SetText(2, 2, sLong, Book.AddFormat(Wrap));
  s.AddMerge({2, 2, 2, 4});
  s.SetRowHeight(2, 60);
  s.SetText(2, 5, "Rechts");
  const std::string sFile = Export(Book, "samen.pdf");
  TZqSheetLayout L = ZqLayoutSheet(s);
  // The merge covers columns 2 to 4 of row 2, so its box ends where column 5 and row 3 begin.
  const double x1 = L.dLeft + L.X(2) * L.dScale, x2 = L.dLeft + L.X(5) * L.dScale;
  const double y1 = L.dTop + L.Y(2) * L.dScale, y2 = L.dTop + L.Y(3) * L.dScale;
  std::string sJoined;
  // Rounded tops let words on one line count once despite small differences; three or more
  // distinct values prove that the text wrapped.
  std::set<double> LineTops;
  for (const TWord& w : Words(sFile)) {
    if (w.s == "Rechts") {
      EXPECT_GE(w.x1, x2 - 0.5);
      continue;
    }
    sJoined += (sJoined.empty() ? "" : " ") + w.s;
    EXPECT_GE(w.x1, x1 - 0.5) << w.s;
    EXPECT_LE(w.x2, x2 + 0.5) << w.s;
    EXPECT_GE(w.y1, y1 - 0.5) << w.s;
    EXPECT_LE(w.y2, y2 + 0.5) << w.s;
    LineTops.insert(std::round(w.y1));
  }
  // Joining the words with single blanks restores the original only if wrapping broke at blanks
  // and dropped or reordered nothing.
  EXPECT_EQ(sJoined, sLong);
  EXPECT_GE(LineTops.size(), 3u);
}

TEST_F(ZqPdfRendererTest, ClippedTextIsWrittenOnlyAsFarAsItShows) {
  TZqWorkbook Book;
  TZqSheet& s = Book.AddSheet("Blad1");
  TZqCellFormat Right;
  Right.HAlign = TZqHAlign::Right;
  TZqCellFormat Wrap;
  Wrap.bWrap = true;
  Wrap.VAlign = TZqVAlign::Top;
  for (int c = 1; c <= 3; ++c) s.SetColWidth(c, 12);
  // Each text is longer than its cell, and the next cell holds a value: no run-on.
  s.SetText(1, 1, "Zichtbaarbegin Withstraat 1234-B");
  // Right-aligned text overflows to the left, so here the beginning is cut off and the end stays
  // visible.
  s.SetText(2, 1, "Verborgenbegin zichtbaareind", Book.AddFormat(Right));
  s.SetText(3, 1, "eerste\ntweede\nverborgenregel", Book.AddFormat(Wrap));
  // High enough for the first of the three lines.
  s.SetRowHeight(3, 15);
  for (int r = 1; r <= 3; ++r) s.SetText(r, 2, "buur");
  const std::string sText = Text(Export(Book, "afgekapt.pdf"));
  for (const char* sz : {"Zichtbaarbegin", "zichtbaareind", "eerste", "buur"})
    EXPECT_NE(sText.find(sz), std::string::npos) << sz << "\n" << sText;
  // Text extraction also finds text hidden by a clip path, so these words must be absent from the
  // file itself, not merely invisible.
  for (const char* sz : {"Withstraat", "1234-B", "Verborgen", "verborgenregel"})
    EXPECT_EQ(sText.find(sz), std::string::npos) << sz << "\n" << sText;
}

TEST_F(ZqPdfRendererTest, AMissingFontFallsBackAndIsLoggedOnce) {
  TZqWorkbook Book;
  TZqSheet& s = Book.AddSheet("Blad1");
  TZqCellFormat f;
  f.Font.sName = "Geen Bestaand Lettertype";
  s.SetText(1, 1, "eerste", Book.AddFormat(f));
  // Same missing family in another style: it must not produce a second message.
  f.Font.bBold = true;
  s.SetText(2, 1, "tweede", Book.AddFormat(f));
  const std::string sFile = Export(Book, "font.pdf");
  EXPECT_NE(Text(sFile).find("tweede"), std::string::npos);
  ASSERT_EQ(m_Log.size(), 1u);
  EXPECT_NE(m_Log[0].find("Geen Bestaand Lettertype"), std::string::npos);
  EXPECT_NE(m_Log[0].find("Liberation Sans"), std::string::npos);
  // The renderer is the same object as before, so what it has already reported has to carry over
  // between exports.
  Export(Book, "font2.pdf");
  EXPECT_EQ(m_Log.size(), 1u);
}

TEST_F(ZqPdfRendererTest, AFileThatCannotBeWrittenRaisesAndLeavesNothing) {
  TZqWorkbook Book;
  Book.AddSheet("Blad1").SetText(1, 1, "x");
  // A directory occupies the target name, so the file can't be put there; the second case fails
  // because its folder doesn't exist.
  std::filesystem::create_directory(m_Dir.Path() / "bezet.pdf");
  EXPECT_THROW(ZqExportSheetPdf(Book, 1, (m_Dir.Path() / "bezet.pdf").string()), EZqError);
  EXPECT_THROW(ZqExportSheetPdf(Book, 1, (m_Dir.Path() / "geen" / "map.pdf").string()), EZqError);
  size_t nFiles = 0;
  // Counts regular files, so the directory made above doesn't matter but a leftover temporary or
  // partial file would.
  for (const auto& e : std::filesystem::directory_iterator(m_Dir.Path())) nFiles += e.is_regular_file();
  EXPECT_EQ(nFiles, 0u);
  ZqSetSheetRenderer(nullptr);
  EXPECT_THROW(ZqExportSheetPdf(Book, 1, (m_Dir.Path() / "a.pdf").string()), EZqError);
}

TEST_F(ZqPdfRendererTest, AnExportedFileIsTheOwnersOnly) {
  TZqWorkbook Book;
  Book.AddSheet("Blad1").SetText(1, 1, "x");
  const std::string sFile = Export(Book, "eigen.pdf");
  // The second export replaces an existing file, and the restricted mode must hold after that too.
  Export(Book, "eigen.pdf");
  auto Perms = std::filesystem::status(sFile).permissions();
  EXPECT_EQ(Perms & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
