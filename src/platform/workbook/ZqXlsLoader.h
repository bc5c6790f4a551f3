#pragma once
// Reading a whole workbook with its formatting into the model; the imports read cell values
// only, through TZqXlsFile. An xlsx is opened by that reader, under its limits and with its
// refusals, and the rest is read from its package (ZqXlsReaderParts.h).
#include <string>

#include "platform/workbook/ZqWorkbook.h"
#include "platform/workbook/ZqXlsReader.h"

// Reads the whole workbook with its formatting into Book (which is replaced): every sheet
// with cells, formats, widths, heights, merges, print area, page setup and pictures, the
// defined names and the theme. Date-formatted numbers are the program's day numbers, as
// GetCellValue gives them; a legacy .xls gives its values and number formats only
// (ZqLoadXls). Raises EZqError as TZqXlsFile::Open does.
void ZqLoadXlsx(const std::string& sFile, TZqWorkbook& Book, const TZqXlsLimits& Limits = {});

// The code of a built-in number format ("h:mm" for 20); "General" for an unknown one.
const char* ZqBuiltInNumFormat(int nId);
