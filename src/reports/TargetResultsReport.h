#pragma once
// The goal-realisation measurements as the outcome monitor's XML file, with an overview workbook.
#include <string>

#include "reports/ReportCommon.h"

class TDM;
class TZqWorkbook;

// The outcome monitor's own site, named in the key help.
inline constexpr const char* TARGET_RESULTS_KEY_WEBSITE = "https://www.infinitcare.nl";

// Writes the file into the reports folder and tells the user; failures raise.
void RunTargetResultsReport(TDM& Dm, IReportHost& Host, const TReportInputs& In);

// The help on the outcome monitor's key: where it is to be entered and where the report is made.
std::string TargetResultsKeyHelp(const std::string& sWhereKey, const std::string& sWhereReport);

// The fixed part of the overview: a new workbook of one sheet with its headings, formats and row 6.
void BuildTargetResultsOverviewSheet(const std::string& sTodayText, const std::string& sAgb,
                                     const std::string& sCompany, TZqWorkbook& Book);

