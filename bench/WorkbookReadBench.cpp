// Opening an hour-import workbook of the largest size the imports accept (18,999 rows
// of 36 columns) and reading every cell, against pugixml parsing its sheet part alone.
#include <benchmark/benchmark.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <filesystem>
#include <pugixml.hpp>
#include <string>

#include "claims/WorkbookCellReaders.h"

namespace {

constexpr int ROWS = 18999;
constexpr int COLS = 36;

const std::string& ExportFile() {
  static const std::string sFile = [] {
    std::string sPath = (std::filesystem::temp_directory_path() / "tvl_bench_import_export.xlsx").string();
    lxw_workbook* pBook = workbook_new(sPath.c_str());
    lxw_worksheet* p = workbook_add_worksheet(pBook, "Export");
    for (int c = 0; c < COLS; ++c) worksheet_write_string(p, 0, static_cast<lxw_col_t>(c), "Kolom", nullptr);
    for (int r = 1; r < ROWS; ++r) {
      for (int c = 0; c < COLS; ++c) {
        auto nCol = static_cast<lxw_col_t>(c);
        if (c % 3 == 0) worksheet_write_number(p, static_cast<lxw_row_t>(r), nCol, 45000 + r % 365, nullptr);
        else if (c % 3 == 1) worksheet_write_string(p, static_cast<lxw_row_t>(r), nCol, "1:30", nullptr);
        else worksheet_write_string(p, static_cast<lxw_row_t>(r), nCol, ("Client " + std::to_string(r % 500)).c_str(), nullptr);
      }
    }
    workbook_close(pBook);
    return sPath;
  }();
  return sFile;
}

std::string SheetXml() {
  int nErr = 0;
  zip_t* pZip = zip_open(ExportFile().c_str(), ZIP_RDONLY, &nErr);
  zip_file_t* f = zip_fopen(pZip, "xl/worksheets/sheet1.xml", 0);
  std::string s;
  char b[65536];
  for (zip_int64_t n; (n = zip_fread(f, b, sizeof(b))) > 0;) s.append(b, static_cast<size_t>(n));
  zip_fclose(f);
  zip_discard(pZip);
  return s;
}

void BM_PugixmlParseSheetOnly(benchmark::State& State) {
  const std::string sXml = SheetXml();
  for (auto _ : State) {
    pugi::xml_document Doc;
    benchmark::DoNotOptimize(Doc.load_buffer(sXml.data(), sXml.size()));
  }
}
BENCHMARK(BM_PugixmlParseSheetOnly)->Unit(benchmark::kMillisecond);

void BM_OpenAndReadEveryCell(benchmark::State& State) {
  const std::string& sFile = ExportFile();
  for (auto _ : State) {
    TZqXlsFile Xls;
    Xls.Open(sFile);
    size_t nBytes = 0;
    for (int r = 1; r <= Xls.RowCount(); ++r)
      for (int c = 1; c <= Xls.ColCount(); ++c) nBytes += XlsCellStr(&Xls, r, c, true).size();
    benchmark::DoNotOptimize(nBytes);
  }
}
BENCHMARK(BM_OpenAndReadEveryCell)->Unit(benchmark::kMillisecond);

}  // namespace
