#pragma once
// The error report of an hour import (a text file in the reports folder). A new report
// replaces the old one only as a whole file; one that cannot be written leaves the old
// report in place and says why in Dutch.
#include <string>
#include <vector>

// Before an import: raises (help context 100) with the Dutch text of the cause when the
// report's folder does not let a new report be written, so the import does not start.
void CheckImportReportWritable(const std::string& sReport);

// Writes the lines, each ended by sLineEnd, as the report (mode 0600); without lines the
// old report goes. Answers empty, or the Dutch text for the user when the report could
// not be written (the old one is then kept; the cause is logged).
std::string SaveImportReport(const std::string& sReport, const std::vector<std::string>& Lines,
                             const std::string& sLineEnd);
