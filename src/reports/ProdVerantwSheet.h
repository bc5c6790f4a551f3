#pragma once
// The production accountability sheet before its data: header block, column headings,
// column layout and the three subtotal format rows 7-9 that the report takes and removes.
#include <cstdint>
#include <string>

#include "platform/workbook/ZqWorkbook.h"

// Texts in this order: today, AGB code, start, company name, end.
void BuildProdVerantwSheet(const std::string& sToday, const std::string& sAgb, const std::string& sStart,
                           const std::string& sCompany, const std::string& sEnd, TZqWorkbook& Xls);

// The quantity cell of a line row: text with two decimals for a whole-period unit or a
// real fraction, else the rounded number.
struct TProdQuantityCell {
  bool bText = false;
  std::string sText;
  double dNumber = 0;
};
TProdQuantityCell ProdQuantityCell(double rQuantity, int32_t nEenheid);
