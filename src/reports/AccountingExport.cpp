#include "reports/AccountingExport.h"

void RunAccountingExport(TDM&, IReportHost& Host, const TReportInputs&, const TAccountingExportOptions&) {
  Host.ShowMessage(dkInformation, ReportTexts::kNotYet);
}
