#include "reports/ProdVerantwReport.h"

void RunProdVerantwReport(TDM&, IReportHost& Host, const TReportInputs&) { Host.ShowMessage(dkInformation, ReportTexts::kNotYet); }
