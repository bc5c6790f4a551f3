#pragma once
// The PDF renderer of a sheet on QtGui (QPdfWriter and QPainter; fonts are embedded).
// Font names map to metric-compatible free fonts (Calibri to Carlito, Cambria to Caladea,
// Arial and Times New Roman to Liberation); a font that is not installed falls back to
// Liberation Sans, and each such fallback is reported once through the log callback.
// Needs a QGuiApplication.
#include <functional>
#include <map>
#include <set>
#include <string>

#include "platform/workbook/ZqSheetPrint.h"

class TZqPdfRenderer : public IZqSheetRenderer {
 public:
  explicit TZqPdfRenderer(std::function<void(const std::string&)> LogLine = {});
  std::string RenderPdf(const TZqWorkbook& Book, int nSheet, const TZqPrintOptions& Options) override;

  // The installed family a font name is drawn with.
  std::string FontFamily(const std::string& sName);

 private:
  std::function<void(const std::string&)> m_LogLine;
  std::map<std::string, std::string> m_Families;
  std::set<std::string> m_Installed;  // lower case
};
