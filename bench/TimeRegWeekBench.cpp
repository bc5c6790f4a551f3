// The week of the time registration on the large administration (30,000 active
// trajectories, 2,000,000 hours): stepping to another week (the week's hours and
// the total-period sums read for every row, the day and total texts made) against
// one raw SQLCipher statement, prepared once, reading the same hours. The loading
// of the whole list (rows, state, texts and the week) is shown beside it.
// Target: a week step takes at most 3 times the raw statement. Run: ./bench.sh
// (or tvl_bench_TimeRegWeekBench); the verdict comes last and sets the exit code.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "BenchVerdict.h"
#include "LargeAdmin.h"
#include "claims/TimeRegWeek.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"

namespace {

namespace fs = std::filesystem;

// Two weeks in the middle of the generated hours, shown in turn.
const int32_t kMonday1 = EncodeDate(2020, 3, 2);
const int32_t kMonday2 = kMonday1 + 7;
constexpr double kTargetRatio = 3.0;

struct TBenchDb {
  fs::path Dir;
  std::string sFile;
  TDbSecrets Secrets = DefaultDbSecrets();
  TDM Dm;
  sqlite3* pRaw = nullptr;

  TBenchDb() {
    Dir = bench::UniqueTempDir("timereg");
    sFile = (Dir / DB_FILE_NAME).string();
    Dm.CreateNewDatabaseFile(sFile, Secrets);
    Dm.OpenDatabase(sFile, Secrets, TSqlLockingMode::slmNormal);
    DM = &Dm;
    GenerateLargeAdmin(Dm);
    sqlite3_open_v2(sFile.c_str(), &pRaw, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_key(pRaw, Secrets.sPageKey.data(), static_cast<int>(Secrets.sPageKey.size()));
  }
  ~TBenchDb() {
    sqlite3_close_v2(pRaw);
    DM = nullptr;
    Dm.CloseDatabase();
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
};

// Freed at the end of main, which removes the administration.
TBenchDb* g_pDb = nullptr;

TBenchDb& Db() {
  if (!g_pDb) g_pDb = new TBenchDb();
  return *g_pDb;
}

TUrWeekModel& Week() {
  static TUrWeekModel* p = [] {
    auto* pWeek = new TUrWeekModel(Db().Dm);
    pWeek->Load({}, kMonday1);
    return pWeek;
  }();
  return *p;
}

void BM_UrWeekStep(benchmark::State& State) {
  TUrWeekModel& W = Week();
  bool bSecond = false;
  size_t nChars = 0;
  for (auto _ : State) {
    bSecond = !bSecond;
    W.SetMonday(bSecond ? kMonday2 : kMonday1);
    for (const TUrRow& R : W.Rows)
      for (const std::string& s : UrWeekCells(R)) nChars += s.size();
    benchmark::DoNotOptimize(nChars);
  }
  State.counters["rows"] = static_cast<double>(W.Rows.size());
}
BENCHMARK(BM_UrWeekStep)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same hours in one statement, prepared once.
void BM_RawWeekHours(benchmark::State& State) {
  sqlite3* p = Db().pRaw;
  sqlite3_stmt* pStmt = nullptr;
  const char* sSql =
      "SELECT U.FPROD, U.FDATUM, U.FRVOL FROM PRODUCTEN P CROSS JOIN UREN U ON U.FPROD = P.FID AND U.FDATUM BETWEEN ?1 AND "
      "?2 WHERE P.FAAN > 0";
  sqlite3_prepare_v2(p, sSql, -1, &pStmt, nullptr);
  bool bSecond = false;
  int nRows = 0;
  for (auto _ : State) {
    bSecond = !bSecond;
    const int32_t nMonday = bSecond ? kMonday2 : kMonday1;
    sqlite3_bind_int(pStmt, 1, nMonday);
    sqlite3_bind_int(pStmt, 2, nMonday + 6);
    double rSum = 0;
    nRows = 0;
    while (sqlite3_step(pStmt) == SQLITE_ROW) {
      rSum += sqlite3_column_int(pStmt, 0) + sqlite3_column_int(pStmt, 1) + sqlite3_column_double(pStmt, 2);
      ++nRows;
    }
    sqlite3_reset(pStmt);
    benchmark::DoNotOptimize(rSum);
  }
  sqlite3_finalize(pStmt);
  State.counters["hours"] = nRows;
}
BENCHMARK(BM_RawWeekHours)->Unit(benchmark::kMillisecond)->Iterations(5);

// The whole list as the tab's first visit loads it (no target).
void BM_UrLoadList(benchmark::State& State) {
  TUrWeekModel W(Db().Dm);
  size_t nChars = 0;
  for (auto _ : State) {
    W.Load({}, kMonday1);
    for (const TUrRow& R : W.Rows)
      for (const std::string& s : UrRowCells(R)) nChars += s.size();
    benchmark::DoNotOptimize(nChars);
  }
  State.counters["rows"] = static_cast<double>(W.Rows.size());
}
BENCHMARK(BM_UrLoadList)->Unit(benchmark::kMillisecond)->Iterations(3);

// Keeps the mean real time per iteration of each run besides the console output.
class TVerdictReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const Run& R : Runs)
      if (R.run_type == Run::RT_Iteration && R.iterations > 0)
        m_Times[R.benchmark_name()] = R.real_accumulated_time / static_cast<double>(R.iterations);
    ConsoleReporter::ReportRuns(Runs);
  }
  // By the function's name (the run's name carries its arguments after a "/").
  double Time(const std::string& sName) const {
    for (const auto& [sRun, rTime] : m_Times)
      if (sRun == sName || sRun.rfind(sName + "/", 0) == 0) return rTime;
    return 0;
  }

 private:
  std::map<std::string, double> m_Times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TVerdictReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  benchmark::Shutdown();
  delete g_pDb;
  g_pDb = nullptr;
  const double rStep = Reporter.Time("BM_UrWeekStep"), rRaw = Reporter.Time("BM_RawWeekHours");
  if (rStep <= 0 || rRaw <= 0) return 0;  // filtered out
  const double rRatio = rStep / rRaw;
  const bool bHolds = rRatio <= kTargetRatio;
  std::printf("Week step against the raw statement: %.2fx (target at most %.0fx): %s\n", rRatio, kTargetRatio,
              bHolds ? "holds" : "falls short");
  return bHolds ? 0 : 1;
}
