#pragma once
// The goal-realisation measurements as the outcome monitor's XML file, with an overview workbook.
#include "reports/ReportCommon.h"

class TDM;

// Writes the file into the reports folder and tells the user; failures raise.
void RunTargetResultsReport(TDM& Dm, IReportHost& Host, const TReportInputs& In);
