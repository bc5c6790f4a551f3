#pragma once
// Saving a report workbook without leaving half a file behind.
#include <string>

#include "platform/workbook/ZqWorkbook.h"

// Writes a temporary file beside sPath and renames it over sPath, so that a failed save
// leaves neither a half workbook nor a damaged earlier one. Raises EZqError naming sPath.
void SaveReportWorkbook(const TZqWorkbook& Book, const std::string& sPath);
