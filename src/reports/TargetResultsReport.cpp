#include "reports/TargetResultsReport.h"

void RunTargetResultsReport(TDM&, IReportHost& Host, const TReportInputs&) { Host.ShowMessage(dkInformation, ReportTexts::kNotYet); }
