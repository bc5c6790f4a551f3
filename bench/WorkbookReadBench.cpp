// Opening an hour-import workbook of the largest size the imports accept (18,999 rows
// of 36 columns) and reading every cell. Time: against expat parsing the same sheet part
// from memory with handlers that do nothing, the floor of any read of the sheet through the
// parser the reader streams it with (the read also inflates it and reads the other parts).
// Memory: against pugixml's whole document of the sheet part, each in a child process.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <pugixml.hpp>
#include <string>
#include <string_view>


#include "BenchMemory.h"
#include "BenchVerdict.h"
#include "claims/WorkbookCellReaders.h"
#include "platform/workbook/ZqXmlStream.h"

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

// The sheet part's bytes as they inflate, 64 KB at a time as the reader takes them.
template <class F>
void InflateSheet(F OnChunk) {
  int nErr = 0;
  zip_t* pZip = zip_open(ExportFile().c_str(), ZIP_RDONLY, &nErr);
  zip_file_t* f = zip_fopen(pZip, "xl/worksheets/sheet1.xml", 0);
  char b[65536];
  for (zip_int64_t n; (n = zip_fread(f, b, sizeof(b))) > 0;) OnChunk(std::string_view(b, static_cast<size_t>(n)));
  zip_fclose(f);
  zip_discard(pZip);
}

std::string SheetXml() {
  std::string s;
  InflateSheet([&](std::string_view sChunk) { s.append(sChunk); });
  return s;
}

// The sheet part as one document.
size_t ParseSheet(const std::string& sXml) {
  pugi::xml_document Doc;
  if (!Doc.load_buffer(sXml.data(), sXml.size())) throw std::runtime_error("the sheet part does not parse");
  return static_cast<size_t>(std::distance(Doc.document_element().begin(), Doc.document_element().end()));
}

// The sheet part through expat alone, from memory, handlers doing nothing. Fed in the pieces
// the reader gets from the inflater: expat reads a piece that stays in the cache faster than
// the whole part in one call.
size_t ExpatParseSheet(const std::string& sXml) {
  struct TCount {
    size_t nElements = 0;
  } Count;
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_SetUserData(p, &Count);
  XML_SetElementHandler(
      p, [](void* pUser, const XML_Char*, const XML_Char**) { ++static_cast<TCount*>(pUser)->nElements; },
      [](void*, const XML_Char*) {});
  XML_SetCharacterDataHandler(p, [](void*, const XML_Char*, int) {});
  constexpr size_t nPiece = 65536;
  XML_Status r = XML_STATUS_OK;
  for (size_t n = 0; n < sXml.size() && r == XML_STATUS_OK; n += nPiece)
    r = XML_Parse(p, sXml.data() + n, static_cast<int>(std::min(nPiece, sXml.size() - n)), XML_FALSE);
  if (r == XML_STATUS_OK) r = XML_Parse(p, nullptr, 0, XML_TRUE);
  XML_ParserFree(p);
  if (r != XML_STATUS_OK) throw std::runtime_error("the sheet part does not parse with expat");
  return Count.nElements;
}

// Opens the workbook and reads every cell's text, as the imports do.
size_t ReadEveryCell() {
  TZqXlsFile Xls;
  Xls.Open(ExportFile());
  if (Xls.RowCount() != ROWS || Xls.ColCount() != COLS) throw std::runtime_error("unexpected used range");
  size_t nBytes = 0;
  for (int r = 1; r <= Xls.RowCount(); ++r)
    for (int c = 1; c <= Xls.ColCount(); ++c) nBytes += XlsCellStr(&Xls, r, c, true).size();
  return nBytes;
}

void BM_PugixmlParseSheetOnly(benchmark::State& State) {
  const std::string sXml = SheetXml();
  for (auto _ : State) benchmark::DoNotOptimize(ParseSheet(sXml));
}
BENCHMARK(BM_PugixmlParseSheetOnly)->Unit(benchmark::kMillisecond);

void BM_OpenAndReadEveryCell(benchmark::State& State) {
  for (auto _ : State) benchmark::DoNotOptimize(ReadEveryCell());
}
BENCHMARK(BM_OpenAndReadEveryCell)->Unit(benchmark::kMillisecond);

// For the log, what any read of the sheet takes before its first cell: inflating the part,
// and inflating it through expat (the parser of the large parts) with handlers that do nothing.
void BM_InflateSheetOnly(benchmark::State& State) {
  for (auto _ : State) {
    size_t n = 0;
    InflateSheet([&](std::string_view s) { n += s.size(); });
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_InflateSheetOnly)->Unit(benchmark::kMillisecond);

void BM_InflateThroughExpatOnly(benchmark::State& State) {
  struct TNone final : TZqXmlStream::THandler {
    void OnStart(std::string_view, const char**) override {}
    void OnEnd(std::string_view) override {}
    void OnText(std::string_view) override {}
  } None;
  for (auto _ : State) {
    TZqXmlStream Stream(None, nullptr);
    InflateSheet([&](std::string_view s) { Stream.Feed(s, false); });
    benchmark::DoNotOptimize(Stream.Feed({}, true));
  }
}
BENCHMARK(BM_InflateThroughExpatOnly)->Unit(benchmark::kMillisecond);

void BM_ExpatParseSheetOnly(benchmark::State& State) {
  const std::string sXml = SheetXml();
  for (auto _ : State) benchmark::DoNotOptimize(ExpatParseSheet(sXml));
}
BENCHMARK(BM_ExpatParseSheetOnly)->Unit(benchmark::kMillisecond);

TVL_BENCH_TARGET(WorkbookReadTime) {
  const std::string sXml = SheetXml();
  bench::CpuRatioTarget("18,999 x 36 export opened and every cell read / expat alone parsing its sheet part", 1.3, 9,
                        [] { benchmark::DoNotOptimize(ReadEveryCell()); },
                        [&] { benchmark::DoNotOptimize(ExpatParseSheet(sXml)); });
}

TVL_BENCH_TARGET(WorkbookReadMemory) {
  // Read before the children start, so that only the document counts for pugixml.
  const std::string sXml = SheetXml();
  bench::MemoryTarget("18,999 x 36 export opened and every cell read within a tenth of the memory of pugixml's document "
                      "of its sheet part",
                      0.1, [] { return ReadEveryCell(); }, [&] { return ParseSheet(sXml); });
}

}  // namespace

TVL_BENCH_MAIN()
