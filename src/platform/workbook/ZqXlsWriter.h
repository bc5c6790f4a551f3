#pragma once
// Saving a workbook of the model as a new xlsx file (libxlsxwriter), mode 0600, through a
// temporary file beside it: an existing file at the path is replaced only by a whole one. Details the library cannot write are written as their nearest visible
// equivalent: theme colours (with tint) as their RGB value. A row height the sheet sets is written
// as set, also at the default height. A format derived from a named style ("Currency", "Percent") gets that
// style as its parent; the style is written with the built-in's number format only.
#include <string>

#include "platform/workbook/ZqWorkbook.h"

// Raises EZqWriteError naming sFile (the library's text as its detail) when it cannot be written.
void ZqSaveXlsx(const TZqWorkbook& Book, const std::string& sFile);
