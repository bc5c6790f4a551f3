/*
 * Saves a workbook under a hidden name next to the target and then renames it, wording failures
 * with the target's path.
 */
#include "reports/ReportWorkbook.h"

#include <filesystem>
#include <system_error>

#include "components/ZqFormat.h"
#include "platform/base/ZqError.h"
#include "platform/workbook/ZqXlsWriter.h"

namespace fs = std::filesystem;

void SaveReportWorkbook(const TZqWorkbook& Book, const std::string& sPath) {
  const fs::path Target(sPath);
  // The same folder keeps the rename within one file system: "a/b.xlsx" is written as
  // "a/.b.xlsx.part".
  const fs::path Tmp = Target.parent_path() / ("." + Target.filename().string() + ".part");
  std::error_code ec;
  try {
    ZqSaveXlsx(Book, Tmp.string());
  } catch (const EZqError& e) {
    fs::remove(Tmp, ec);
    std::string sMsg = e.what();
    const std::string sTmp = Tmp.string();
    if (size_t n = sMsg.find(sTmp); n != std::string::npos) sMsg.replace(n, sTmp.size(), sPath);
    throw EZqError(sMsg);
  }
  fs::rename(Tmp, Target, ec);
  if (ec) {
    // A second error code, since the message below still needs the cause held in ec.
    std::error_code ec2;
    fs::remove(Tmp, ec2);
    throw EZqError(Format("Werkmap '%s' kan niet opgeslagen worden: %s", sPath, ec.message()));
  }
}
