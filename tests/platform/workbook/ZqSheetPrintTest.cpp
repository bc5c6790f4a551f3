/*
 * Checks how ZqLayoutSheet divides a sheet over printed pages, how column widths become points and
 * how header and footer codes split into three texts. The layout test changes one sheet step by
 * step and lays it out again, so the order of its steps matters.
 */
#include "platform/workbook/ZqSheetPrint.h"

#include <gtest/gtest.h>

namespace {

TEST(ZqSheetPrint, FitToOnePageWideScalesAndBreaksByRowHeights) {
  TZqSheet s;
  for (int c = 1; c <= 20; ++c) s.SetColWidth(c, 20);  // far wider than A4
  for (int r = 1; r <= 300; ++r) s.SetText(r, 1, "x");
  s.SetText(1, 20, "rechts");
  TZqPageSetup& p = s.PageSetup();
  p.bFitToPage = true;
  p.nFitWidth = 1;
  p.nFitHeight = 0;
  TZqSheetLayout L = ZqLayoutSheet(s);
  // X(21) is the right edge of column 20, so the scaled sheet fills the print width exactly:
  // 595.28 points of A4 less 1.4 inch of margins, which is 494.48.
  EXPECT_NEAR(L.X(21) * L.dScale, L.dPrintWidth, 1e-6);
  EXPECT_NEAR(L.dPrintWidth, 595.28 - 1.4 * 72, 1e-6);
  ASSERT_GE(L.Pages.size(), 2u);
  // The pages must follow on from each other without a gap or overlap, from row 1 up to 300.
  int nNext = 1;
  for (const TZqPageCells& Page : L.Pages) {
    EXPECT_EQ(Page.nCol1, 1);
    EXPECT_EQ(Page.nCol2, 20);
    EXPECT_EQ(Page.nRow1, nNext);
    EXPECT_LE((L.Y(Page.nRow2 + 1) - L.Y(Page.nRow1)) * L.dScale, L.dPrintHeight + 1e-6);
    nNext = Page.nRow2 + 1;
  }
  EXPECT_EQ(nNext, 301);

  // Without fitting: the scale of the page setup, and the columns over more pages, down then over.
  p.bFitToPage = false;
  p.nScale = 100;
  s.SetPrintArea(TZqRange{1, 1, 10, 20});
  L = ZqLayoutSheet(s);
  EXPECT_EQ(L.dScale, 1);
  ASSERT_GE(L.Pages.size(), 2u);
  EXPECT_EQ(L.Pages[0].nCol1, 1);
  // Ten rows fit on one page, so the second page already takes the next columns.
  EXPECT_EQ(L.Pages[1].nCol1, L.Pages[0].nCol2 + 1);
  EXPECT_EQ(L.Pages.back().nCol2, 20);
  // A row taller than a page gets a page of its own.
  s.SetPrintArea(TZqRange{1, 1, 3, 1});
  s.SetRowHeight(2, 2000);
  L = ZqLayoutSheet(s);
  ASSERT_EQ(L.Pages.size(), 3u);
  EXPECT_EQ(L.Pages[1].nRow1, 2);
  EXPECT_EQ(L.Pages[1].nRow2, 2);
  // Landscape swaps the paper.
  p.bLandscape = true;
  EXPECT_GT(ZqLayoutSheet(s).dPageWidth, ZqLayoutSheet(s).dPageHeight);
}

TEST(ZqSheetPrint, ColumnWidthsAsSpreadsheetsRoundThem) {
  EXPECT_EQ(ZqColumnPoints(9.140625), 48);  // the default column: 64 pixels
  EXPECT_EQ(ZqColumnPoints(0), 0);
  // 48 pixels at 0.75 point each make 36 points.
  EXPECT_NEAR(ZqColumnPoints(1755 / 256.0), 48 * 0.75, 1e-9);
}

TEST(ZqSheetPrint, HeaderAndFooterFields) {
  TZqPrintOptions o;
  o.sDate = "15-03-2024";
  o.sTime = "14:07";
  o.sFileName = "Factuur 12.pdf";
  struct TCase {
    std::string sCode, sLeft, sCenter, sRight;
  } Cases[] = {
      {"&CVerzoeke betaling binnen 14 dagen.", "", "Verzoeke betaling binnen 14 dagen.", ""},
      {"&L&\"Arial,Vet\"&12Links&CPagina &P van &N&R&D &T", "Links", "Pagina 2 van 5", "15-03-2024 14:07"},
      {"&B&A&B && &F", "", "Blad1 & Factuur 12.pdf", ""},
      {"&K00FF00Groen&U", "", "Groen", ""},
  };
  for (const TCase& c : Cases) {
    // Font codes such as &B leave no text, && gives one &, and a code without a section mark goes
    // to the centre.
    TZqHeaderFooterText t = ZqHeaderFooterSections(c.sCode, 2, 5, "Blad1", o);
    EXPECT_EQ(t.sLeft, c.sLeft) << c.sCode;
    EXPECT_EQ(t.sCenter, c.sCenter) << c.sCode;
    EXPECT_EQ(t.sRight, c.sRight) << c.sCode;
  }
}

}  // namespace
