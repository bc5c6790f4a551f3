#pragma once
// Reading legacy .xls workbooks (BIFF8 as office suites have written since 1997, and BIFF5
// with texts in the Western code page) into the in-memory workbook model: every sheet's cell
// values with their number formats, the date system and the active sheet. Fonts, borders,
// widths and the rest of the formatting are not read. A formula cell is a Formula with the
// result stored with it (number, text, boolean, error or none) and no formula text, so a
// recalculation keeps that result. Dates in a 1904 workbook are given as the program's day
// numbers, as the xlsx reader gives them.
//
// The file comes from outside. It is read whole (at most nMaxPartSize bytes; a file read here
// is let go once its workbook stream is out of it); the compound document's sector chains
// are followed only through sectors inside the file, each once.
// A sheet that holds a cell in a row beyond nMaxRows, a second DIMENSION in one sheet and more
// cells and texts than nMaxTotalSize bytes of the model are refused. The rows a DIMENSION
// declares count for nothing: the used range is that of the cells read.
#include <string>
#include <string_view>
#include <vector>

#include "platform/workbook/ZqWorkbook.h"
#include "platform/workbook/ZqXlsReader.h"
#include "platform/workbook/ZqXlsSheetData.h"

// True when the file starts with the signature of a compound document, the container of a
// legacy .xls, whatever its name.
bool ZqIsLegacyXlsFile(const std::string& sFile);

// Reads every sheet into Book (which is replaced); the active sheet is the one selected when
// the file was saved. Raises EZqError "Werkmap '%s' kan niet gelezen worden: ..." when the
// file is larger than the limits allow, damaged, protected or no workbook.
void ZqLoadXls(const std::string& sFile, TZqWorkbook& Book, const TZqXlsLimits& Limits = {});
// The same over the file's bytes; sFile only names it in the messages.
void ZqLoadXlsData(std::string_view sData, const std::string& sFile, TZqWorkbook& Book,
                   const TZqXlsLimits& Limits = {});

// Every sheet's values as an import reads them, without the model (see ZqXlsSheetData.h).
struct TZqXlsLegacyValues {
  std::vector<std::string> SheetNames;
  std::vector<TZqXlsSheetData> Sheets;  // one per name, in workbook order
  std::vector<std::string> Shared;      // the texts of cells with bShared
  bool bDate1904 = false;
  int nActive = 1;                      // from 1
};

// Reads the values of every sheet as ZqLoadXls reads them into the model, within the same
// limits and with the same refusals, into Values (which is replaced).
void ZqLoadXlsValues(const std::string& sFile, TZqXlsLegacyValues& Values, const TZqXlsLimits& Limits = {});
