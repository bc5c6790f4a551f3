#pragma once
// The hours check: every hours value of the period as a claim would price it.
#include "reports/ReportCommon.h"

class TDM;

// Writes the file into the reports folder and tells the user; failures raise.
void RunHoursCheckReport(TDM& Dm, IReportHost& Host, const TReportInputs& In);
