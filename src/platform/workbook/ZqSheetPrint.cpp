/*
 * Works out how a sheet falls onto paper and writes it out as a PDF. The layout turns column
 * widths and row heights into running edges in points, derives a scale from the page setup, and
 * cuts both directions into pages separately before combining them. The export fills in missing
 * date, time and file name, has the registered renderer make the whole document in memory, and
 * then puts it in place through a temporary file. The renderer is one pointer for the whole
 * process, so it must be set before the first export.
 */
#include "platform/workbook/ZqSheetPrint.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "platform/base/ZqError.h"
#include "platform/os/ZqOsFiles.h"

namespace {
IZqSheetRenderer* g_pRenderer = nullptr;

// Page starts for sizes that fill one page after the other; an item larger than a page
// gets a page of its own.
std::vector<std::pair<int, int>> Split(const std::vector<double>& Edges, double dAvail, int nFirst) {
  std::vector<std::pair<int, int>> Out;
  // Edges holds one entry more than there are items, so it must not be empty. With edges 0, 50,
  // 100, 150, 100 points available and nFirst 2, the pages are 2-3 and 4-4.
  size_t nCount = Edges.size() - 1;
  size_t nStart = 0;
  while (nStart < nCount) {
    // An item is taken before its size is tested, so the loop moves on even when that item is too
    // large.
    size_t nEnd = nStart + 1;
    while (nEnd < nCount && Edges[nEnd + 1] - Edges[nStart] <= dAvail + 1e-6) ++nEnd;
    Out.emplace_back(nFirst + static_cast<int>(nStart), nFirst + static_cast<int>(nEnd) - 1);
    nStart = nEnd;
  }
  if (Out.empty()) Out.emplace_back(nFirst, nFirst);
  return Out;
}
}  // namespace

double ZqColumnPoints(double dWidthChars) {
  // A width of 10 gives floor(2578 / 256 * 7) = 70 pixels, which is 52.5 points.
  if (dWidthChars <= 0) return 0;
  // The pixel width of a column at 96 dpi, as spreadsheet programs round it.
  double dPx = std::floor((256 * dWidthChars + std::floor(128.0 / 7)) / 256 * 7);
  return dPx * 0.75;
}

void ZqPaperSize(int nPaperSize, double& dWidth, double& dHeight) {
  switch (nPaperSize) {
    case 1: dWidth = 612; dHeight = 792; break;           // Letter
    case 5: dWidth = 612; dHeight = 1008; break;          // Legal
    case 8: dWidth = 841.89; dHeight = 1190.55; break;    // A3
    case 11: dWidth = 419.53; dHeight = 595.28; break;    // A5
    default: dWidth = 595.28; dHeight = 841.89; break;    // A4
  }
}

double TZqSheetLayout::X(int nCol) const {
  int n = std::clamp(nCol - Area.nCol1, 0, static_cast<int>(ColX.size()) - 1);
  return ColX[static_cast<size_t>(n)];
}

double TZqSheetLayout::Y(int nRow) const {
  int n = std::clamp(nRow - Area.nRow1, 0, static_cast<int>(RowY.size()) - 1);
  return RowY[static_cast<size_t>(n)];
}

TZqSheetLayout ZqLayoutSheet(const TZqSheet& Sheet) {
  TZqSheetLayout L;
  const TZqPageSetup& p = Sheet.PageSetup();
  ZqPaperSize(p.nPaperSize, L.dPageWidth, L.dPageHeight);
  if (p.bLandscape) std::swap(L.dPageWidth, L.dPageHeight);
  if (Sheet.PrintArea()) {
    L.Area = *Sheet.PrintArea();
  } else {
    // An empty sheet still gets cell A1, and merges may reach past the last filled cell.
    L.Area = {1, 1, std::max(1, Sheet.RowCount()), std::max(1, Sheet.ColCount())};
    for (const TZqRange& m : Sheet.Merges()) {
      L.Area.nRow2 = std::max(L.Area.nRow2, m.nRow2);
      L.Area.nCol2 = std::max(L.Area.nCol2, m.nCol2);
    }
  }
  L.ColX.push_back(0);
  for (int c = L.Area.nCol1; c <= L.Area.nCol2; ++c) L.ColX.push_back(L.ColX.back() + ZqColumnPoints(Sheet.ColWidth(c)));
  L.RowY.push_back(0);
  for (int r = L.Area.nRow1; r <= L.Area.nRow2; ++r) L.RowY.push_back(L.RowY.back() + Sheet.RowHeight(r));

  L.dLeft = p.dLeft * 72;
  L.dTop = p.dTop * 72;
  // Margins are in inches. Margins that leave too little room still give 36 points, so the scale
  // and page split have a positive size to work with.
  L.dPrintWidth = std::max(36.0, L.dPageWidth - (p.dLeft + p.dRight) * 72);
  L.dPrintHeight = std::max(36.0, L.dPageHeight - (p.dTop + p.dBottom) * 72);
  const double dWidth = L.ColX.back(), dHeight = L.RowY.back();
  if (p.bFitToPage) {
    // Fitting starts at 1 and so shrinks but does not enlarge; 0 pages leaves that direction free.
    // 1000 points on one page of 500 gives 0.5.
    double s = 1;
    if (p.nFitWidth > 0 && dWidth > 0) s = std::min(s, L.dPrintWidth * p.nFitWidth / dWidth);
    if (p.nFitHeight > 0 && dHeight > 0) s = std::min(s, L.dPrintHeight * p.nFitHeight / dHeight);
    L.dScale = std::max(0.1, s);
  } else {
    L.dScale = std::clamp(p.nScale, 10, 400) / 100.0;
  }
  // The edges are unscaled, so the page is divided by the scale instead: 500 points at 0.5 hold
  // 1000 sheet points.
  auto Cols = Split(L.ColX, L.dPrintWidth / L.dScale, L.Area.nCol1);
  auto Rows = Split(L.RowY, L.dPrintHeight / L.dScale, L.Area.nRow1);
  for (const auto& [c1, c2] : Cols)
    for (const auto& [r1, r2] : Rows) L.Pages.push_back({r1, r2, c1, c2});
  return L;
}

TZqHeaderFooterText ZqHeaderFooterSections(const std::string& sCode, int nPage, int nPages,
                                           const std::string& sSheet, const TZqPrintOptions& Options) {
  TZqHeaderFooterText t;
  // Text before the first &L, &C or &R belongs to the centre.
  std::string* pOut = &t.sCenter;
  for (size_t i = 0; i < sCode.size(); ++i) {
    char c = sCode[i];
    if (c != '&' || i + 1 >= sCode.size()) {
      *pOut += c;
      continue;
    }
    char n = sCode[++i];
    switch (n) {
      case 'L': pOut = &t.sLeft; break;
      case 'C': pOut = &t.sCenter; break;
      case 'R': pOut = &t.sRight; break;
      case 'P': *pOut += std::to_string(nPage); break;
      case 'N': *pOut += std::to_string(nPages); break;
      case 'D': *pOut += Options.sDate; break;
      case 'T': *pOut += Options.sTime; break;
      case 'A': *pOut += sSheet; break;
      case 'F': *pOut += Options.sFileName; break;
      case 'Z': break;
      case '&': *pOut += '&'; break;
      case '"': {
        // Skips a quoted font name; without a closing quote the rest of the code is dropped.
        size_t e = sCode.find('"', i + 1);
        i = e == std::string::npos ? sCode.size() : e;
        break;
      }
      // Skips the six characters of a colour, as in &KFF0000.
      case 'K': i = std::min(sCode.size() - 1, i + 6); break;
      default:
        // A font size (&12) or a style switch (&B, &I, &U, ...).
        while (i + 1 < sCode.size() && n >= '0' && n <= '9' && sCode[i + 1] >= '0' && sCode[i + 1] <= '9') ++i;
        break;
    }
  }
  return t;
}

// The pointer is kept without ownership, so the renderer must outlive its registration.
void ZqSetSheetRenderer(IZqSheetRenderer* pRenderer) { g_pRenderer = pRenderer; }

IZqSheetRenderer* ZqSheetRenderer() { return g_pRenderer; }

void ZqExportSheetPdf(const TZqWorkbook& Book, int nSheet, const std::string& sFile, const TZqPrintOptions& Options) {
  auto Fail = [&](const std::string& sWhy) {
    throw EZqError(fmt::format("Het PDF-bestand '{}' kan niet geschreven worden: {}", sFile, sWhy));
  };
  if (!g_pRenderer) Fail("er is geen PDF-weergave beschikbaar");
  TZqPrintOptions Opt = Options;
  // One clock reading serves both fields, so date and time belong to the same moment.
  if (Opt.sDate.empty() || Opt.sTime.empty()) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    if (Opt.sDate.empty()) Opt.sDate = fmt::format("{:02}-{:02}-{:04}", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
    if (Opt.sTime.empty()) Opt.sTime = fmt::format("{:02}:{:02}", tm.tm_hour, tm.tm_min);
  }
  if (Opt.sFileName.empty()) Opt.sFileName = std::filesystem::path(sFile).filename().string();
  // Drawing comes before any file is made, so an error here leaves an existing target as it was.
  const std::string sPdf = g_pRenderer->RenderPdf(Book, nSheet, Opt);

  // Beside the target first, so that a failure leaves no half file under its name.
  TZqTempBeside Tmp(sFile);
  Tmp.Write(sPdf);
  Tmp.Place(0600);
}
