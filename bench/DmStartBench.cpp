// A whole start and end of the data module on the large administration against
// one plain copy of the same database file: the start copies the file at most once
// for its backup, so it should stay within twice the copy.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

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

TBenchHome& Home() {
  static TBenchHome* p = [] {
    auto* pHome = new TBenchHome();
    bench::AtEnd().push_back([pHome] { delete pHome; });
    return pHome;
  }();
  return *p;
}

void BM_DataModuleStartAndEnd(benchmark::State& State) {
  TBenchHome& H = Home();
  for (auto _ : State) {
    TDM Dm;
    Dm.DataModuleCreate({}, H.Home.string());
    Dm.DataModuleDestroy();
  }
  State.counters["MB"] = static_cast<double>(fs::file_size(H.sDbFile)) / 1e6;
}
BENCHMARK(BM_DataModuleStartAndEnd)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlainCopyOfTheDatabase(benchmark::State& State) {
  TBenchHome& H = Home();
  const fs::path Dest = H.Home / "plain-copy.sdb";
  for (auto _ : State) fs::copy_file(H.sDbFile, Dest, fs::copy_options::overwrite_existing);
}
BENCHMARK(BM_PlainCopyOfTheDatabase)->Unit(benchmark::kMillisecond)->Iterations(5);

TVL_BENCH_TARGET(DataModuleStartAgainstCopy) {
  TBenchHome& H = Home();
  const fs::path Dest = H.Home / "plain-copy.sdb";
  bench::RatioTarget(
      "data module start x1 / plain copy", 2.0, 5,
      [&] {
        TDM Dm;
        Dm.DataModuleCreate({}, H.Home.string());
        Dm.DataModuleDestroy();
      },
      [&] { fs::copy_file(H.sDbFile, Dest, fs::copy_options::overwrite_existing); });
  fs::remove(Dest);
}

}  // namespace

TVL_BENCH_MAIN()
