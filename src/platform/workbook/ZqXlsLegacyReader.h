#pragma once
// Reading legacy .xls workbooks (BIFF5/BIFF8, as older planning systems still write them)
// through FreeXL into the in-memory workbook model: the sheets with their cell values.
// Only values are read; formatting is not. A date, time or date-time cell becomes a number
// (the program's day count, as the xlsx reader gives it) with a date or time format.
//
// The file comes from outside. Before FreeXL reads it, its size is held against
// nMaxPartSize and the cells its sheets declare (FreeXL sets aside some 16 bytes for each)
// against nMaxTotalSize; whatever FreeXL refuses raises EZqError naming the file.
#include <string>

#include "platform/workbook/ZqWorkbook.h"
#include "platform/workbook/ZqXlsReader.h"

// True when the file starts with the signature of a compound document, the container of a
// legacy .xls, whatever its name.
bool ZqIsLegacyXlsFile(const std::string& sFile);

// Reads every sheet's values into Book (which is replaced); the first sheet is the active
// one (FreeXL does not tell which sheet was selected). Raises EZqError "Werkmap '%s' kan
// niet gelezen worden: ..." when the file is larger than the limits allow, damaged,
// protected or no workbook.
void ZqLoadXls(const std::string& sFile, TZqWorkbook& Book, const TZqXlsLimits& Limits = {});
