// Reading the largest export the hour imports accept (18,999 rows of 36 columns) from a
// legacy .xls against reading the same cells from an .xlsx, as the imports open them: time
// and the memory the read takes on top of the process, each measured in a child process.
// And a sheet the imports refuse for its rows (65,536 rows of 40 columns): its .xlsx refused
// against reading the rows an accepted sheet of the same columns holds (the reader reads up to
// the first row beyond the limit: a dimension element may claim more rows than the sheet has,
// so it refuses nothing), and in the memory of its .xls twin refused. And every hostile .xls
// the reader must survive (the fuzzing's reproducers) against the largest export read.
#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../tests/support/BiffWriter.h"
#include "BenchMemory.h"
#include "BenchVerdict.h"
#include "claims/WorkbookCellReaders.h"
#include "platform/base/ZqError.h"

namespace {

constexpr int ROWS = 18999;
constexpr int COLS = 36;
// As many rows as a legacy sheet holds.
constexpr int LARGE_ROWS = 65536;
constexpr int LARGE_COLS = 40;

std::string CellText(int r, int c) { return c % 3 == 1 ? "1:30" : "Client " + std::to_string(r % 500); }
double CellNumber(int r) { return 45000 + r % 365; }

struct TFiles {
  std::string sXlsx, sXls;
};

const std::filesystem::path& BenchDir() {
  static const std::filesystem::path Dir = [] {
    std::filesystem::path d = bench::UniqueTempDir("legacy-xls");
    bench::AtEnd().push_back([d] { std::filesystem::remove_all(d); });
    return d;
  }();
  return Dir;
}

// The same cells as .xlsx (as libxlsxwriter writes it, with its dimension) and as .xls.
TFiles WriteTwins(const std::string& sName, int nRows, int nCols) {
  TFiles Out{(BenchDir() / (sName + ".xlsx")).string(), (BenchDir() / (sName + ".xls")).string()};
  lxw_workbook* pBook = workbook_new(Out.sXlsx.c_str());
  lxw_format* pDate = workbook_add_format(pBook);
  format_set_num_format(pDate, "dd-mm-yyyy");
  lxw_worksheet* p = workbook_add_worksheet(pBook, "Export");
  for (int c = 0; c < nCols; ++c) worksheet_write_string(p, 0, static_cast<lxw_col_t>(c), "Kolom", nullptr);
  for (int r = 1; r < nRows; ++r)
    for (int c = 0; c < nCols; ++c) {
      const auto R = static_cast<lxw_row_t>(r);
      const auto C = static_cast<lxw_col_t>(c);
      if (c % 3 == 0) worksheet_write_number(p, R, C, CellNumber(r), pDate);
      else worksheet_write_string(p, R, C, CellText(r, c).c_str(), nullptr);
    }
  workbook_close(pBook);

  // The same cells in BIFF8: texts in the shared strings, dates with a date format (XF 1).
  std::vector<std::string> Texts{"Kolom", "1:30"};
  for (int i = 0; i < 500; ++i) Texts.push_back("Client " + std::to_string(i));
  auto Index = [](int r, int c) { return c % 3 == 1 ? 1u : 2u + static_cast<uint32_t>(r % 500); };
  std::string sCells = biff::Dimension(static_cast<uint32_t>(nRows), static_cast<uint16_t>(nCols));
  uint32_t nUses = 0;
  for (int c = 0; c < nCols; ++c, ++nUses) sCells += biff::LabelSst(0, static_cast<uint16_t>(c), 0);
  for (int r = 1; r < nRows; ++r)
    for (int c = 0; c < nCols; ++c) {
      const auto R = static_cast<uint16_t>(r);
      const auto C = static_cast<uint16_t>(c);
      if (c % 3 == 0) {
        sCells += biff::Number(R, C, CellNumber(r), 1);
      } else {
        sCells += biff::LabelSst(R, C, Index(r, c));
        ++nUses;
      }
    }
  const std::string sGlobals = biff::Xf(0) + biff::Xf(14) + biff::Sst(Texts, nUses);
  std::ofstream(Out.sXls, std::ios::binary) << biff::CompoundFile(biff::Workbook(sGlobals, {{"Export", sCells}}));
  return Out;
}

const TFiles& Files() {
  static const TFiles F = WriteTwins("export", ROWS, COLS);
  return F;
}

const TFiles& LargeFiles() {
  static const TFiles F = WriteTwins("large", LARGE_ROWS, LARGE_COLS);
  return F;
}

// As many rows as the imports accept, in the large sheet's columns.
const TFiles& AcceptedLargeFiles() {
  static const TFiles F = WriteTwins("accepted", ROWS, LARGE_COLS);
  return F;
}

// Opens the file and reads every cell's text, as the imports do.
size_t ReadEveryCell(const std::string& sFile) {
  TZqXlsFile Xls;
  Xls.Open(sFile, {.nMaxRows = ROWS});
  if (Xls.RowCount() != ROWS || Xls.ColCount() != COLS) throw std::runtime_error("unexpected used range");
  size_t nBytes = 0;
  for (int r = 1; r <= Xls.RowCount(); ++r)
    for (int c = 1; c <= Xls.ColCount(); ++c) nBytes += XlsCellStr(&Xls, r, c, true).size();
  return nBytes;
}

// Opens an accepted file and checks its used range as the imports do, reading no cell's text.
int OpenAccepted(const std::string& sFile) {
  TZqXlsFile Xls;
  Xls.Open(sFile, {.nMaxRows = ROWS});
  XlsCheckUsedRange(&Xls, 1, ROWS);
  return Xls.RowCount();
}

// Opens the file and checks its used range as the imports do: it must be refused for its
// rows (by the legacy reader itself, or by the check for the row count the reader gives).
size_t RefuseForRows(const std::string& sFile) {
  TZqXlsFile Xls;
  try {
    Xls.Open(sFile, {.nMaxRows = ROWS});
    XlsCheckUsedRange(&Xls, 1, ROWS);
  } catch (const EZqError& e) {
    const std::string sWhy = e.what();
    if (sWhy.find("meer rijen dan verwacht") == std::string::npos && sWhy.find("meer regels dan verwacht") == std::string::npos)
      throw std::runtime_error(sWhy);
    return sWhy.size();
  }
  throw std::runtime_error("not refused: " + sFile);
}

void BM_ReadXlsx(benchmark::State& State) {
  for (auto _ : State) benchmark::DoNotOptimize(ReadEveryCell(Files().sXlsx));
}
BENCHMARK(BM_ReadXlsx)->Unit(benchmark::kMillisecond);

void BM_ReadLegacyXls(benchmark::State& State) {
  for (auto _ : State) benchmark::DoNotOptimize(ReadEveryCell(Files().sXls));
}
BENCHMARK(BM_ReadLegacyXls)->Unit(benchmark::kMillisecond);

TVL_BENCH_TARGET(LegacyXlsReadTime) {
  bench::RatioTarget(
      "legacy .xls of 18,999 rows read within 2x the time of the same cells from .xlsx", 2.0, 6,
      [] { benchmark::DoNotOptimize(ReadEveryCell(Files().sXls)); },
      [] { benchmark::DoNotOptimize(ReadEveryCell(Files().sXlsx)); });
}

TVL_BENCH_TARGET(LegacyXlsReadMemory) {
  bench::MemoryTarget("legacy .xls of 18,999 rows read within 2x the memory of the same cells from .xlsx", 2.0,
               [] { return ReadEveryCell(Files().sXls); }, [] { return ReadEveryCell(Files().sXlsx); });
}

void BM_RefuseLargeXlsx(benchmark::State& State) {
  for (auto _ : State) benchmark::DoNotOptimize(RefuseForRows(LargeFiles().sXlsx));
}
BENCHMARK(BM_RefuseLargeXlsx)->Unit(benchmark::kMillisecond);

void BM_RefuseLargeLegacyXls(benchmark::State& State) {
  for (auto _ : State) benchmark::DoNotOptimize(RefuseForRows(LargeFiles().sXls));
}
BENCHMARK(BM_RefuseLargeLegacyXls)->Unit(benchmark::kMillisecond);

TVL_BENCH_TARGET(LargeXlsxRefusalTime) {
  LargeFiles();  // written before the first round, not in it
  AcceptedLargeFiles();
  bench::RatioTarget(
      "an .xlsx of 65,536 rows refused for its rows within 1.2x the time of opening a sheet of the 18,999 rows the "
      "imports accept",
      1.2, 6, [] { benchmark::DoNotOptimize(RefuseForRows(LargeFiles().sXlsx)); },
      [] { benchmark::DoNotOptimize(OpenAccepted(AcceptedLargeFiles().sXlsx)); });
}

// The fuzzing's reproducers, and the hand-made hostile files beside the sources where they are.
std::vector<std::string> HostileFiles() {
  const std::filesystem::path Data = TVL_TEST_DATA_DIR;
  std::vector<std::string> v;
  for (const auto& E : std::filesystem::directory_iterator(Data / "fuzz" / "legacy_xls")) v.push_back(E.path().string());
  const std::filesystem::path Shared = Data / ".." / ".." / ".." / "shared" / "hostile-xls";
  std::error_code ec;
  if (std::filesystem::is_directory(Shared, ec))
    for (const auto& E : std::filesystem::directory_iterator(Shared))
      if (E.path().extension() == ".xls") v.push_back(E.path().string());
  return v;
}

// Opens the file as the imports do: it ends in a refusal or opens.
void OpenHostile(const std::string& sFile) {
  TZqXlsFile Xls;
  try {
    Xls.Open(sFile, {.nMaxRows = ROWS});
  } catch (const EZqError&) {
  }
}

// Each hostile file ends no later than the largest export the imports accept is read.
TVL_BENCH_TARGET(HostileXlsEndTime) {
  const std::vector<std::string> Hostile = HostileFiles();
  Files();  // written before the first round, not in it
  std::vector<double> Ratios;
  double rWorst = 0, rSlowest = 0, rBase = 0;
  std::string sSlowest;
  for (int i = 0; i < 3; ++i) {
    const double b = bench::Seconds([] { benchmark::DoNotOptimize(ReadEveryCell(Files().sXls)); });
    for (const std::string& sFile : Hostile) {
      const double m = bench::Seconds([&] { OpenHostile(sFile); });
      Ratios.push_back(m / b);
      if (m / b > rWorst) {
        rWorst = m / b;
        rSlowest = m;
        rBase = b;
        sSlowest = std::filesystem::path(sFile).filename().string();
      }
    }
  }
  char sNote[200];
  std::snprintf(sNote, sizeof sNote, "%zu files; slowest %s, %.2f ms against %.2f ms", Hostile.size(),
                sSlowest.c_str(), rSlowest * 1000, rBase * 1000);
  bench::RecordRatios("every hostile .xls refused or opened within the time of reading the 18,999-row .xls", 1.0,
                      std::move(Ratios), bench::TRule::EveryRound, sNote);
}

TVL_BENCH_TARGET(LargeXlsxRefusalMemory) {
  bench::MemoryTarget("an .xlsx of 65,536 rows refused for its rows within the memory of its legacy .xls twin", 1.0,
               [] { return RefuseForRows(LargeFiles().sXlsx); }, [] { return RefuseForRows(LargeFiles().sXls); });
}

}  // namespace

TVL_BENCH_MAIN()
