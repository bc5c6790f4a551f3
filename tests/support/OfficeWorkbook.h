#pragma once
// Workbooks as an office suite saves them, for the import tests: the same cells as an
// .xlsx (shared strings, a style per number format) or as a legacy .xls (BIFF8).
#include <string>
#include <vector>

// One cell: a text, or a number with its format.
struct TOfficeCell {
  int nRow, nCol;  // from 1
  bool bText;
  std::string sText;
  double dNumber;
  std::string sFormat;  // empty: General
};

void WriteOfficeXlsx(const std::string& sPath, const std::vector<TOfficeCell>& Cells);
// h:mm and [h]:mm:ss by their built-in numbers, the other formats in FORMAT records. The
// DIMENSION record declares nDeclaredRows rows when given, else the rows written.
void WriteOfficeXls(const std::string& sPath, const std::vector<TOfficeCell>& Cells, int nDeclaredRows = 0);
inline void WriteOfficeWorkbook(const std::string& sPath, const std::vector<TOfficeCell>& Cells, bool bXls) {
  if (bXls) WriteOfficeXls(sPath, Cells);
  else WriteOfficeXlsx(sPath, Cells);
}
