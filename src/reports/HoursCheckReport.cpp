#include "reports/HoursCheckReport.h"

void RunHoursCheckReport(TDM&, IReportHost& Host, const TReportInputs&) { Host.ShowMessage(dkInformation, ReportTexts::kNotYet); }
