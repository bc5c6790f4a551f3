#pragma once
// The claims overview: every claim line sent in the period, one row each.
#include "reports/ReportCommon.h"

class TDM;

// Writes the file into the reports folder and tells the user; failures raise.
void RunClaimsOverviewReport(TDM& Dm, IReportHost& Host, const TReportInputs& In);
