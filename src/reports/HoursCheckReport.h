#pragma once
// The hours check: every hours value of the period as a claim would price it.
#include "reports/ReportCommon.h"

class TDM;

#include <cstdint>

// Writes the file into the reports folder and tells the user; failures raise. A period of
// more rows than a sheet holds below its header is refused before any of its hours are read.
void RunHoursCheckReport(TDM& Dm, IReportHost& Host, const TReportInputs& In);
// The same with at most nMaxRows rows.
void RunHoursCheckReportWithin(TDM& Dm, IReportHost& Host, const TReportInputs& In, int64_t nMaxRows);
