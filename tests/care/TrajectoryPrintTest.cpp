/*
 * Checks the printed details of a trajectory, from the database to the name of the PDF.
 * FillProductDetailsFromDb fills the Texts of a TProductDetailsPrintData, indexed by the pdi
 * constants, and returns the client's name; BuildProductDetailsSheet puts those texts in fixed
 * cells of a workbook, and ProductDetailsFileName makes a file name from a client name and a
 * moment. The number of code lines travels beside the texts, so it is set with
 * ProductCodeLineCount before the sheet is built.
 */
#include "care/TrajectoryPrint.h"

#include <gtest/gtest.h>

#include "components/ZqFormat.h"
#include "database/ZorgClasses.h"
#include "support/CareFixture.h"

namespace {

class TrajectoryPrintTest : public TCareFixture {};

// A missing cell reads as an empty text, so only a comparison with a non-empty text proves that
// the cell exists.
std::string Text(const TZqSheet& s, int nRow, int nCol) {
  const TZqCell* c = s.Cell(nRow, nCol);
  return c ? c->sText : std::string();
}

TEST_F(TrajectoryPrintTest, SheetHoldsEveryValueInItsCell) {
  TProductDetailsPrintData D;
  // The values all differ, so a text that lands in the wrong cell fails the comparison.
  for (size_t i = 0; i < D.Texts.size(); ++i) D.Texts[i] = "v" + std::to_string(i + 1);
  D.nCodeLines = ProductCodeLineCount(std::string(140, 'x'));
  EXPECT_EQ(D.nCodeLines, 3);
  TZqWorkbook Xls;
  BuildProductDetailsSheet(D, Xls);
  ASSERT_EQ(Xls.SheetCount(), 1);
  const TZqSheet& s = Xls.Sheet(1);
  EXPECT_EQ(s.Name(), "Blad1");
  // Value cells in record order: print date, then left and right columns row by row.
  const std::pair<int, int> Cells[] = {{1, 7},  {4, 3},  {4, 7},  {5, 3},  {5, 7},  {6, 3},  {7, 3},  {8, 3},
                                       {8, 7},  {9, 3},  {9, 7},  {10, 3}, {10, 7}, {11, 3}, {11, 7}, {12, 7},
                                       {15, 3}, {15, 7}, {16, 3}, {16, 7}, {17, 3}, {17, 7}, {18, 3}, {18, 7},
                                       {19, 3}, {22, 3}, {23, 3}, {24, 3}, {25, 3}, {26, 3}, {27, 3}, {28, 3}};
  // The position in Cells is the index in Texts: Cells[26] is row 23, column 3, and expects "v27".
  // A field put in the middle of the record shifts the pairs after it.
  for (size_t i = 0; i < std::size(Cells); ++i)
    EXPECT_EQ(Text(s, Cells[i].first, Cells[i].second), (i == 0 ? "Tovenlark v" : "v") + std::to_string(i + 1)) << i;
  EXPECT_EQ(Text(s, 1, 1), "Zorgtraject details");
  EXPECT_EQ(Text(s, 16, 5), "Cli\xC3\xABntnummer");
  EXPECT_EQ(Text(s, 21, 1), "Zorg");
  EXPECT_EQ(Text(s, 28, 2), ":");
  // Three code lines of 15 each.
  EXPECT_EQ(s.RowHeight(23), 45);
  EXPECT_EQ(s.RowHeight(1), 26.25);
  EXPECT_EQ(s.RowHeight(28), 123);
  EXPECT_EQ(*s.PrintArea(), (TZqRange{1, 1, 28, 7}));
  EXPECT_EQ(*s.MergeAt(23, 5), (TZqRange{23, 3, 23, 7}));
  EXPECT_NEAR(s.ColWidth(3), 9142 / 256.0, 1e-9);

  // The second argument of ResolveColor is the opposite of the expected colour, so merely getting
  // it back would fail.
  const TZqCellFormat& Band = Xls.Format(s.EffectiveFormat(14, 4));
  EXPECT_EQ(Xls.ResolveColor(Band.FillColor, 0xFFFFFF), 0u);
  EXPECT_EQ(Xls.ResolveColor(Band.Font.Color, 0), 0xFFFFFFu);
  EXPECT_EQ(Band.Top.Style, TZqBorderStyle::Thin);
  EXPECT_EQ(Xls.Format(s.EffectiveFormat(12, 1)).Bottom.Style, TZqBorderStyle::Thin);  // block ends
  EXPECT_EQ(Xls.Format(s.EffectiveFormat(8, 7)).Right.Style, TZqBorderStyle::Thin);
  EXPECT_EQ(Xls.Format(s.EffectiveFormat(8, 5)).Left.Style, TZqBorderStyle::Thin);
  EXPECT_EQ(Xls.Format(s.EffectiveFormat(9, 7)).HAlign, TZqHAlign::Right);
  EXPECT_TRUE(Xls.Format(s.EffectiveFormat(23, 3)).bWrap);
  EXPECT_FALSE(Xls.Format(s.EffectiveFormat(24, 3)).bWrap);
  EXPECT_TRUE(Xls.Format(s.EffectiveFormat(1, 1)).Font.bBold);
  EXPECT_EQ(Xls.Format(s.EffectiveFormat(1, 7)).Font.dSize, 9);

  // The count is renewed together with the text. An empty code still takes one line, so the row is
  // 15 high and not 0.
  D.Texts[pdiCode].clear();
  D.nCodeLines = ProductCodeLineCount("");
  TZqWorkbook Xls2;
  BuildProductDetailsSheet(D, Xls2);
  EXPECT_EQ(Xls2.Sheet(1).RowHeight(23), 15);
}

TEST_F(TrajectoryPrintTest, FileNameDropsTheCharactersAFileNameCannotHold) {
  // The time is a fraction of a day: 14:07:09 is 50829 seconds, and 50829 / 86400 is about 0.588.
  const TDateTime dNow = EncodeDate(2024, 3, 5) + (14 * 3600 + 7 * 60 + 9) / 86400.0;
  EXPECT_EQ(ProductDetailsFileName("a\\b*c/d:e?f\"g<h|i>j+k=l;m,n", dNow),
            "ZorgtrajectDetails - abcdefghijklmn - 2024-03-05 14_07_09.pdf");
  EXPECT_EQ(ProductDetailsFileName("Vries, Jan de", dNow), "ZorgtrajectDetails - Vries Jan de - 2024-03-05 14_07_09.pdf");
  EXPECT_EQ(ProductCodeLineCount(std::string(69, 'x')), 1);
  EXPECT_EQ(ProductCodeLineCount(std::string(70, 'x')), 2);
  // Characters, not bytes.
  std::string s;
  // This letter takes two bytes in UTF-8: 69 of them make 138 bytes, which would need a second
  // line if bytes were counted.
  for (int i = 0; i < 69; ++i) s += "\xC3\xAB";
  EXPECT_EQ(ProductCodeLineCount(s), 1);
}

TEST_F(TrajectoryPrintTest, DatabaseValuesOfTheClientAndTheTrajectory) {
  const int32_t nProd = AddTrajectory();
  m_Dm->DbExecSQL("UPDATE SETTINGS SET FCOMPANY = 'Zorg BV'");
  m_Dm->DbExecSQL(FormatUS("UPDATE CLIENTEN SET FSTRAAT = 'Dorpsstraat', FHUISNR = 12, FHUISLETTER = 'a', "
                           "FPOSTCODE = '1234 AB', FGESLACHT = 2, FGEBOORTEDATUM = %d, FAAN = 1, FOVERLEDEN = 1",
                           EncodeDate(2012, 6, 3)));
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FREMARKS = 'Let op', FS1PLAN_CODE = 0 WHERE FID = %d", nProd));
  TProductDetailsPrintData D;
  EXPECT_EQ(FillProductDetailsFromDb(*m_Dm, nProd, m_nBsn, D), "Vries, Jan de");
  EXPECT_EQ(D.Texts[pdiAgb], "12345678");
  EXPECT_EQ(D.Texts[pdiCompany], "Zorg BV");
  EXPECT_EQ(D.Texts[pdiClientNr], std::to_string(m_nBsn));
  EXPECT_EQ(D.Texts[pdiPostcode], "1234 AB");
  EXPECT_EQ(D.Texts[pdiGeslacht], "Vrouw");
  EXPECT_EQ(D.Texts[pdiStraat], FormatStraatHuisnr("Dorpsstraat", 12, "a", ""));
  EXPECT_EQ(D.Texts[pdiGeboortedatum], "03-06-2012");
  EXPECT_EQ(D.Texts[pdiZorgStatus], "Overleden");
  EXPECT_EQ(D.Texts[pdiRemarks], "Let op");
  EXPECT_EQ(D.Texts[pdiSamen1Plan], "");
  EXPECT_EQ(D.Texts[pdiPrintDate], ZqDateToStr(ZqToday(), dfDMY));

  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FS1PLAN_CODE = 4711 WHERE FID = %d", nProd));
  // For an unknown client the trajectory's own values are still filled. The client's number
  // becomes 0, the birth date stays empty, and the status is that of a client neither in care nor
  // deceased.
  TProductDetailsPrintData None;
  EXPECT_EQ(FillProductDetailsFromDb(*m_Dm, nProd, 999999990, None), "");
  EXPECT_EQ(None.Texts[pdiSamen1Plan], "4711");
  EXPECT_EQ(None.Texts[pdiClientNr], "0");
  EXPECT_EQ(None.Texts[pdiGeboortedatum], "");
  EXPECT_EQ(None.Texts[pdiZorgStatus], "Niet meer bij ons in zorg");
}

}  // namespace
