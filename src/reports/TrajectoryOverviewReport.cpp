#include "reports/TrajectoryOverviewReport.h"

void RunTrajectoryOverviewReport(TDM&, IReportHost& Host, const TReportInputs&, bool) { Host.ShowMessage(dkInformation, ReportTexts::kNotYet); }
