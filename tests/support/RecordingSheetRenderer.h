#pragma once
// A sheet renderer for core tests: keeps a copy of every workbook it is asked to draw and
// answers a tiny stand-in document, so a test sees what would be printed without QtGui.
#include <string>
#include <vector>

#include "platform/workbook/ZqSheetPrint.h"

class TRecordingSheetRenderer : public IZqSheetRenderer {
 public:
  TRecordingSheetRenderer() { ZqSetSheetRenderer(this); }
  ~TRecordingSheetRenderer() override { ZqSetSheetRenderer(nullptr); }
  TRecordingSheetRenderer(const TRecordingSheetRenderer&) = delete;
  TRecordingSheetRenderer& operator=(const TRecordingSheetRenderer&) = delete;

  std::string RenderPdf(const TZqWorkbook& Book, int nSheet, const TZqPrintOptions& Options) override {
    Books.push_back(Book);
    Sheets.push_back(nSheet);
    Decimal.push_back(Options.cDecimalSep);
    return "%PDF-1.4 test\n";
  }

  std::vector<TZqWorkbook> Books;
  std::vector<int> Sheets;
  std::vector<char> Decimal;
};
