#pragma once
// The error report of an hour import (a text file in the reports folder). A new report
// replaces the old one only as a whole file; one that cannot be written leaves the old
// report in place and says why in Dutch.
#include <exception>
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

// A fault of the database that stopped an hour import, raised again with its Dutch text
// telling what the import stored before it (bStored: the hours read up to the fault; a new
// import of sName takes the rest), never that nothing changed when something did. Any
// other exception is left to the caller.
void RaiseIfHourImportStoreFault(const std::exception& E, bool bStored, const std::string& sName);
