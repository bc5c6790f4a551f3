#pragma once
// A cell's value as its number format shows it. Handled: General, "@", fixed and optional
// digits with thousands separators ("0", "0.00", "#,##0.00"), percentages, literal texts,
// blank-wide gaps ("_x"), fill characters ("* "), up to four sections (positive, negative,
// zero, text), and date and time codes ("dd-mm-yyyy;@", "h:mm;@", "[h]:mm"). Any other
// code (fractions, exponents) shows the value in the General form. Numbers use the given
// decimal mark; the thousands separator is "." (or "," when the decimal mark is ".").
#include <string>

#include "platform/workbook/ZqWorkbook.h"

struct TZqShownText {
  // With a fill character, sBefore stands at the cell's left edge and sText at its right
  // (the gap between them filled); without, only sText is used.
  std::string sBefore;
  std::string sText;
  bool bFill = false;
  // Numbers stand right, booleans and errors centred, texts left under General alignment.
  TZqHAlign GeneralAlign = TZqHAlign::Left;
};

TZqShownText ZqShowCell(const TZqCell& Cell, const std::string& sFormat, char cDecimalSep);
// The same for a number alone.
TZqShownText ZqShowNumber(double dValue, const std::string& sFormat, char cDecimalSep);
