#include "reports/CbsReport.h"

void RunCbsReport(TDM&, IReportHost& Host, const TReportInputs&) { Host.ShowMessage(dkInformation, ReportTexts::kNotYet); }
