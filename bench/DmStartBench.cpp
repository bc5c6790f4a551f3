// A whole start and end of the data module on the large administration against
// one plain copy of the same database file: the start copies the file at most once
// for its backup, so it should stay within twice the copy. Before each measured start
// the administration is changed (untimed) as the program changes it, so every start
// makes its backup and the copy is in the figure.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "BenchVerdict.h"
#include "LargeAdmin.h"
#include "components/ZQLogUtils.h"
#include "database/DataModule.h"

namespace {

namespace fs = std::filesystem;


struct TBenchHome {
  fs::path Home;
  std::string sDbFile;

  TBenchHome() {
    Home = bench::UniqueTempDir("start");
    fs::create_directories(Home / "Tovenlark" / "DB");
    sDbFile = (Home / "Tovenlark" / "DB" / DB_FILE_NAME).string();
    TDM Dm;
    Dm.CreateNewDatabaseFile(sDbFile, DefaultDbSecrets());
    Dm.OpenDatabase(sDbFile, DefaultDbSecrets());
    GenerateLargeAdmin(Dm);
    Dm.CloseDatabase();
  }
  ~TBenchHome() {
    std::error_code ec;
    fs::remove_all(Home, ec);
  }
};

// One committed change, as the program's own writes make it: the file differs from backup 01.
// Answers the file's time after it.
fs::file_time_type ChangeTheDatabase(const TBenchHome& H) {
  TDM Dm;
  Dm.OpenDatabase(H.sDbFile, DefaultDbSecrets());
  Dm.KeyGen(1);
  Dm.CloseDatabase();
  return fs::last_write_time(H.sDbFile);
}

// A start and end of the data module; raises when it made no backup of the file as it was.
// The flush and the check of the start's copy run on their own thread while the main window
// is up, not while the user waits for it: they are measured apart (rCheck) and are not part
// of the start.
double StartAndEnd(const TBenchHome& H, fs::file_time_type ChangedAt, double* pCheck = nullptr) {
  TDM Dm;
  double r = bench::Seconds([&] { Dm.DataModuleCreate({}, H.Home.string()); });
  const double rCheck = bench::Seconds([&] { Dm.CheckStartBackup(); });
  if (pCheck) *pCheck += rCheck;
  r += bench::Seconds([&] { Dm.DataModuleDestroy(); });
  const fs::path Backup = fs::path(H.sDbFile).parent_path() / "Tovenlark backup 01.bak";
  std::error_code ec;
  if (fs::last_write_time(Backup, ec) != ChangedAt || ec)
    throw std::runtime_error("the start made no backup of the changed database");
  return r;
}

TBenchHome& Home() { return bench::Shared<TBenchHome>(); }

void BM_DataModuleStartAndEnd(benchmark::State& State) {
  TBenchHome& H = Home();
  for (auto _ : State) {
    State.PauseTiming();
    const fs::file_time_type ChangedAt = ChangeTheDatabase(H);
    State.ResumeTiming();
    State.SetIterationTime(StartAndEnd(H, ChangedAt));
  }
  State.counters["MB"] = static_cast<double>(fs::file_size(H.sDbFile)) / 1e6;
}
BENCHMARK(BM_DataModuleStartAndEnd)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

void BM_PlainCopyOfTheDatabase(benchmark::State& State) {
  TBenchHome& H = Home();
  const fs::path Dest = H.Home / "plain-copy.sdb";
  for (auto _ : State) fs::copy_file(H.sDbFile, Dest, fs::copy_options::overwrite_existing);
}
BENCHMARK(BM_PlainCopyOfTheDatabase)->Unit(benchmark::kMillisecond)->Iterations(5);

TVL_BENCH_TARGET(DataModuleStartAgainstCopy) {
  TBenchHome& H = Home();
  const fs::path Dest = H.Home / "plain-copy.sdb";
  auto Copy = [&] { fs::copy_file(H.sDbFile, Dest, fs::copy_options::overwrite_existing); };
  // Alternating which side runs first, as RatioTarget does; the change before each start is not timed.
  std::vector<double> Ratios;
  double rStart = 0, rCopy = 0, rCheck = 0;
  for (int i = 0; i < 5; ++i) {
    double m = 0, b = 0;
    if (i % 2 == 1) b = bench::Seconds(Copy);
    const fs::file_time_type ChangedAt = ChangeTheDatabase(H);
    m = StartAndEnd(H, ChangedAt, &rCheck);
    if (i % 2 == 0) b = bench::Seconds(Copy);
    rStart += m;
    rCopy += b;
    Ratios.push_back(b > 0 ? m / b : 0);
  }
  char sNote[200];
  std::snprintf(sNote, sizeof sNote, "mean %.2f ms against %.2f ms; the copy's flush and check after the window showed %.2f ms",
                rStart * 1000 / 5, rCopy * 1000 / 5, rCheck * 1000 / 5);
  bench::RecordRatios("data module start x1 with its backup / plain copy", 2.0, std::move(Ratios),
                      bench::TRule::Median, sNote);
  fs::remove(Dest);
}

}  // namespace

TVL_BENCH_MAIN()
