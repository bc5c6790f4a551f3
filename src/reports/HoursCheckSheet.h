#pragma once
// The hours check sheet before its data: column widths and formats and the header row.
#include "platform/workbook/ZqWorkbook.h"

// The euro accounting format of this sheet (Dutch euro sign code).
extern const char* const HOURS_CHECK_EURO_FORMAT;

void BuildHoursCheckSheet(TZqWorkbook& Xls);
