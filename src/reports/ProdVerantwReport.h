#pragma once
// The production accountability report: approved claim lines per debtor and product.
#include "reports/ReportCommon.h"

class TDM;

// Writes the file into the reports folder and tells the user; failures raise.
void RunProdVerantwReport(TDM& Dm, IReportHost& Host, const TReportInputs& In);
