/*
 * Checks how a value and a number format code become the text a cell shows, through ZqShowNumber
 * for bare numbers and ZqShowCell for whole cells. The helper Shown joins the two parts of a
 * result with a bar where the format fills the gap between them, so one string comparison covers
 * both. The decimal separator is passed in; with a comma the thousands are grouped by points, and
 * the other way round.
 */
#include "platform/workbook/ZqNumberFormat.h"

#include <gtest/gtest.h>

namespace {

// The text as a cell of its width would show it, the fill gap as one blank.
std::string Shown(const TZqShownText& t) { return t.bFill ? t.sBefore + "|" + t.sText : t.sText; }

TEST(ZqNumberFormat, NumbersAsTheirFormatsShowThem) {
  const std::string sEuro = ZQ_EURO_ACCOUNTING_FORMAT;
  // A date is a day count and a time a fraction of a day: 0.5625 * 24 = 13.5 hours gives 13:30,
  // and 1.5 days under [h] give 36:00. A value that rounds to zero loses its minus, as with
  // -0.004.
  struct TCase {
    double dValue;
    std::string sFormat;
    char cDec;
    std::string sShown;
  } Cases[] = {
      {1234.56, sEuro, ',', " \xE2\x82\xAC |1.234,56 "},
      {-12, sEuro, ',', " \xE2\x82\xAC |-12,00 "},
      {0, sEuro, ',', " \xE2\x82\xAC |-   "},
      {1234567.891, sEuro, '.', " \xE2\x82\xAC |1,234,567.89 "},
      {0.004, "0.00", ',', "0,00"},
      {-0.004, "0.00", ',', "0,00"},
      {-2.5, "0.00", ',', "-2,50"},
      {2.5, "0", ',', "3"},
      {1234.5, "#,##0.00", ',', "1.234,50"},
      {-1234.5, "#,##0.00", ',', "-1.234,50"},
      {999, "#,##0.00", ',', "999,00"},
      {0.21, "0%", ',', "21%"},
      {0.125, "0.0%", ',', "12,5%"},
      {12.5, "General", ',', "12,5"},
      {0.1 + 0.2, "General", ',', "0,3"},
      {45000, "dd-mm-yyyy;@", ',', "15-03-2023"},
      {45000.75, "dd-mm-yyyy", ',', "15-03-2023"},
      {0.5625, "h:mm;@", ',', "13:30"},
      {1.5, "[h]:mm", ',', "36:00"},
      {45000, "d mmmm yyyy", ',', "15 maart 2023"},
      {12, "0 \"uur\"", ',', "12 uur"},
      {0.5, "# ?/?", ',', "0,5"},
      {12.5, "@", ',', "12,5"},
  };
  for (const TCase& c : Cases)
    EXPECT_EQ(Shown(ZqShowNumber(c.dValue, c.sFormat, c.cDec)), c.sShown) << c.sFormat << " " << c.dValue;
}

TEST(ZqNumberFormat, TextsAndOtherKinds) {
  TZqCell Text;
  Text.Kind = TZqCellKind::Text;
  Text.sText = "\xE2\x82\xAC 12,50";
  EXPECT_EQ(Shown(ZqShowCell(Text, ZQ_EURO_ACCOUNTING_FORMAT, ',')), " \xE2\x82\xAC 12,50 ");
  EXPECT_EQ(Shown(ZqShowCell(Text, "@", ',')), "\xE2\x82\xAC 12,50");
  EXPECT_EQ(Shown(ZqShowCell(Text, "dd-mm-yyyy;@", ',')), "\xE2\x82\xAC 12,50");
  EXPECT_EQ(Shown(ZqShowCell(Text, "0.00", ',')), "\xE2\x82\xAC 12,50");
  EXPECT_EQ(ZqShowCell(Text, "General", ',').GeneralAlign, TZqHAlign::Left);
  TZqCell Formula;
  Formula.Kind = TZqCellKind::Formula;
  Formula.ResultKind = TZqCellKind::Number;
  Formula.dNumber = 3;
  // A formula cell is shown by its stored result, here the number 3.
  TZqShownText f = ZqShowCell(Formula, "0.00", ',');
  EXPECT_EQ(f.sText, "3,00");
  EXPECT_EQ(f.GeneralAlign, TZqHAlign::Right);
  TZqCell Bool;
  Bool.Kind = TZqCellKind::Boolean;
  Bool.dNumber = 1;
  EXPECT_EQ(ZqShowCell(Bool, "General", ',').sText, "TRUE");
  EXPECT_EQ(ZqShowCell(TZqCell(), "0.00", ',').sText, "");
}

}  // namespace
