#pragma once
// Printing a sheet: the page layout of its print area (paper, margins, scale, page breaks
// by column widths and row heights) and the PDF export. The layout is computed here,
// without Qt; the drawing is done by the renderer the program registers at start
// (TZqPdfRenderer on QtGui), so the core reaches it without knowing Qt.
#include <functional>
#include <string>
#include <vector>

#include "platform/workbook/ZqWorkbook.h"

struct TZqPrintOptions {
  char cDecimalSep = ',';
  // The values of the header and footer codes &D, &T and &F; &D and &T are now when empty.
  std::string sDate, sTime, sFileName;
  // Called after each page drawn (pages done, all pages), so a long document shows steps.
  std::function<void(int nDone, int nTotal)> OnPage;
};

struct TZqPageCells {
  int nRow1 = 1, nRow2 = 1, nCol1 = 1, nCol2 = 1;
};

struct TZqSheetLayout {
  double dPageWidth = 0, dPageHeight = 0;  // points
  double dScale = 1;                        // sheet points to page points
  double dLeft = 0, dTop = 0;               // where the cells start on the page (points)
  double dPrintWidth = 0, dPrintHeight = 0; // the space between the margins (points)
  TZqRange Area;
  std::vector<TZqPageCells> Pages;  // down, then over
  // Left edge of each column from Area.nCol1 and top edge of each row from Area.nRow1, in
  // sheet points; one more entry for the right or bottom edge.
  std::vector<double> ColX, RowY;

  // Edges in sheet points from the area's top-left corner (clamped to the area).
  double X(int nCol) const;
  double Y(int nRow) const;
};

// The width in points of a column of that many characters (Calibri 11 digits plus padding).
double ZqColumnPoints(double dWidthChars);
// Width and height in points of an xlsx paper size (portrait); A4 for an unknown one.
void ZqPaperSize(int nPaperSize, double& dWidth, double& dHeight);

TZqSheetLayout ZqLayoutSheet(const TZqSheet& Sheet);

struct TZqHeaderFooterText {
  std::string sLeft, sCenter, sRight;
};
// The three sections of a header or footer code with its fields filled in (&P page, &N
// pages, &D date, &T time, &A sheet, &F file, && an ampersand); font codes are dropped.
TZqHeaderFooterText ZqHeaderFooterSections(const std::string& sCode, int nPage, int nPages,
                                           const std::string& sSheet, const TZqPrintOptions& Options);

class IZqSheetRenderer {
 public:
  virtual ~IZqSheetRenderer() = default;
  // The PDF document of the sheet's print area. Raises EZqError when it cannot be drawn.
  virtual std::string RenderPdf(const TZqWorkbook& Book, int nSheet, const TZqPrintOptions& Options) = 0;
};

// The program registers its renderer once at start (nullptr removes it).
void ZqSetSheetRenderer(IZqSheetRenderer* pRenderer);
IZqSheetRenderer* ZqSheetRenderer();

// Writes the sheet as a PDF file, replacing an existing one; the file is readable by its
// owner only and appears complete or not at all. Raises EZqError when no renderer is
// registered, EZqWriteError naming sFile when the file cannot be written.
void ZqExportSheetPdf(const TZqWorkbook& Book, int nSheet, const std::string& sFile,
                      const TZqPrintOptions& Options = {});
