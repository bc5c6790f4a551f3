#pragma once
// Workbook files for the reader tests: a zip written entry by entry (names unchecked, as
// a hostile file could have them) and the parts of a minimal one-sheet xlsx package.
#include <string>
#include <utility>
#include <vector>

#include "platform/workbook/ZqXlsReader.h"

using TZipParts = std::vector<std::pair<std::string, std::string>>;

void WriteZipFile(const std::string& sPath, const TZipParts& Parts);

struct TXlsxPartsSpec {
  // The <sheetData> content of sheet 1.
  std::string sSheetData;
  // Inside <workbook> before <sheets>, e.g. "<workbookPr date1904=\"1\"/>".
  std::string sWorkbookHead;
  // The <si> items of the shared strings; none when empty.
  std::vector<std::string> SharedItems;
  // The <styleSheet> content; no styles part when empty.
  std::string sStyles;
};

TZipParts MinimalXlsxParts(const TXlsxPartsSpec& Spec);

// Opening sPath must fail with a message that holds sInMessage and names the file, and
// leave the reader closed.
void ExpectOpenFails(const std::string& sPath, const std::string& sInMessage, const TZqXlsLimits& Limits = {});

// A 4 x 2 pixel red PNG.
std::string TinyPng();

// The output of a shell command (for the poppler tools of the PDF tests).
std::string RunCommand(const std::string& sCommand);
// pdftotext -layout of the file (one page when nPage > 0) and pdfinfo.
std::string PdfText(const std::string& sFile, int nPage = 0);
std::string PdfInfo(const std::string& sFile);
// Runs of blanks as one blank, so that a gap of any width reads as one.
std::string SqueezeBlanks(const std::string& s);
