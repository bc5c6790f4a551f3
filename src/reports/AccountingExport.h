#pragma once
// The period's answered claims and invoices as the CSV file an accounting package imports.
#include <functional>

#include "reports/ReportCommon.h"

class TDM;

// The action as the write gate names it.
inline constexpr const char* kAccountingExportAction = "het exporteren van facturen naar de boekhouding";

// The report tab's "Boekhoud export" controls.
struct TAccountingExportOptions {
  int nPackage = 0;  // 0 none chosen, 1 AFAS, 2 SnelStart, 3 Twinfield
  bool bInclPrevExported = false;
  bool bSkipZeroAmount = false;
};

// Test seam: the points of the save between which a run can be stopped.
enum class TAccountingExportPoint { FileWritten, Committed, TakingBack };
using TAccountingExportStep = std::function<void(TAccountingExportPoint)>;

// Writes the file into the reports folder and tells the user; failures raise. The caller
// asks the main window's write gate first; without the write right this refuses as well.
// An export an earlier run left unfinished is finished (or undone) first.
void RunAccountingExport(TDM& Dm, IReportHost& Host, const TReportInputs& In, const TAccountingExportOptions& Options,
                         const TAccountingExportStep& OnStep = {});
