#pragma once
// Saving a workbook of the model as a new xlsx file (libxlsxwriter). An existing file at the
// path is replaced. Details the library cannot write are written as their nearest visible
// equivalent: theme colours (with tint) as their RGB value, a custom row height equal to the
// default as a plain row. A format derived from a named style ("Currency", "Percent") gets that
// style as its parent; the style is written with the built-in's number format only.
#include <string>

#include "platform/workbook/ZqWorkbook.h"

// Raises EZqError (Dutch text naming the file) when the file cannot be written.
void ZqSaveXlsx(const TZqWorkbook& Book, const std::string& sFile);
