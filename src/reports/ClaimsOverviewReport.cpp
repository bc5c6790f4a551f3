#include "reports/ClaimsOverviewReport.h"

void RunClaimsOverviewReport(TDM&, IReportHost& Host, const TReportInputs&) { Host.ShowMessage(dkInformation, ReportTexts::kNotYet); }
