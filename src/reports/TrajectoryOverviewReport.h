#pragma once
// The trajectory overview: the trajectories whose allocation overlaps the period.
#include "reports/ReportCommon.h"

class TDM;

// Writes the file into the reports folder and tells the user; failures raise.
void RunTrajectoryOverviewReport(TDM& Dm, IReportHost& Host, const TReportInputs& In, bool bInclArchive);
