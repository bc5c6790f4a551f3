/*
 * Handles the error report of an hour import before and after the run, and rewords a database
 * fault that stops it. The check raises, since nothing has been imported yet; the save returns its
 * failure as text instead, so the import's own result still stands.
 */
#include "claims/ImportReport.h"

#include <filesystem>
#include <system_error>

#include "components/ZQLogUtils.h"
#include "components/ZqFormat.h"
#include "components/ZQUtils_Files.h"
#include "components/ZqWriteFailure.h"
#include "platform/base/ZqError.h"
#include "platform/os/ZqOsFiles.h"
#include "platform/sqlite/ZqSqlite.h"

namespace fs = std::filesystem;

void CheckImportReportWritable(const std::string& sReport) {
  // With ec, is_directory answers false instead of throwing, so a folder that cannot be examined
  // also lets the import start.
  std::error_code ec;
  // A missing folder shows when the report is written; the import itself needs no report.
  if (!fs::is_directory(fs::path(sReport).parent_path(), ec)) return;
  try {
    // Constructing the probe is the whole test: an EZqWriteError from it means the folder refuses
    // a new file.
    TZqTempBeside Probe(sReport);
  } catch (const EZqWriteError& E) {
    LogFmt(llWarning, "Report %s cannot be written (code %d): %s", sReport, E.Errno(), E.Detail());
    throw EZqError(ZqWriteFailureText(sReport, ZqWriteCauseOf(E.Errno(), sReport)) + "\r\rDe import is niet gestart.",
                   HC_WARNING);
  }
}

std::string SaveImportReport(const std::string& sReport, const std::vector<std::string>& Lines,
                             const std::string& sLineEnd) {
  if (Lines.empty()) {
    // A failed removal is only logged; the caller still gets the empty text that means success.
    if (!ForceDeleteFile(sReport)) LogFmt(llWarning, "Old report %s could not be removed", sReport);
    return {};
  }
  std::string sText;
  for (const std::string& s : Lines) sText += s + sLineEnd;
  try {
    ZqWriteAs(sReport, [&] { ZqWriteFileOwnerOnly(sReport, sText); });
  } catch (const EZqError& E) {
    return std::string(E.what()) + "\r\rDe foutenrapportage van deze import is daarom niet aangemaakt.";
  }
  return {};
}

void RaiseIfHourImportStoreFault(const std::exception& E, bool bStored, const std::string& sName) {
  // Returning normally means E was not a store fault, so the caller must still handle it.
  const auto* pSql = dynamic_cast<const ESqliteError*>(&E);
  if (!pSql || !pSql->IsStoreFaultText()) return;
  LogFmt(llWarning, "Import %s stopped by the database (stored before: %d): %s", sName, bStored ? 1 : 0,
         pSql->Detail());
  throw EZqError(pSql->TextWith(bStored ? Format("De uren die vóór deze fout zijn ingelezen, zijn opgeslagen. "
                                                 "Importeer het %s bestand opnieuw om de rest over te nemen.",
                                                 sName)
                                        : std::string("Er zijn geen uren gewijzigd.")),
                 pSql->HelpContext());
}
