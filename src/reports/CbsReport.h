#pragma once
// The youth-care statistics for the CBS.
#include "reports/ReportCommon.h"

class TDM;

// Writes the file into the reports folder and tells the user; failures raise.
void RunCbsReport(TDM& Dm, IReportHost& Host, const TReportInputs& In);
