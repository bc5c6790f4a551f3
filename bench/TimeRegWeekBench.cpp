// The week of the time registration on the large administration (scale 3 unless
// TVL_BENCH_SCALE says otherwise: 90,000 active trajectories, 6,000,000 hours):
// stepping to another week (the week's hours read for every row, the day and total
// texts made) against one raw SQLCipher statement, prepared once, reading that
// week's hours of the listed trajectories. The loading of the whole list (rows,
// state, texts and the week) is shown beside it, without a target.
// Target: a week step takes at most 3 times the raw statement. Run: ./bench.sh
// (or tvl_bench_TimeRegWeekBench).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchVerdict.h"
#include "LargeAdmin.h"
#include "claims/TimeRegWeek.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"

namespace {

namespace fs = std::filesystem;

// Two weeks in the middle of the generated hours, both with hours, shown in turn.
const int32_t kMonday1 = EncodeDate(2020, 3, 9);
const int32_t kMonday2 = kMonday1 + 7;
constexpr double kTargetRatio = 3.0;
constexpr int kRounds = 8;

double Scale() { return LargeAdminScale(3.0); }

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
    const double r = Scale();
    GenerateLargeAdmin(Dm, ScaledLargeAdminSize(r));
    // One trajectory in ten counts over its whole period, whose spent hours are all of its hours.
    Dm.DbExecSQL("UPDATE PRODUCTEN SET FFREQUENTIE = 6, FVOLUME = 400 WHERE FID % 10 = 0");
    sqlite3_open_v2(sFile.c_str(), &pRaw, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_key(pRaw, Secrets.sPageKey.data(), static_cast<int>(Secrets.sPageKey.size()));
    // The page cache the program's own connection has.
    sqlite3_exec(pRaw, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
    bench::AtEnd().push_back([this] { delete this; });
  }
  ~TBenchDb() {
    sqlite3_close_v2(pRaw);
    DM = nullptr;
    Dm.CloseDatabase();
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
};

TBenchDb& Db() {
  static TBenchDb* p = new TBenchDb();
  return *p;
}

// The whole list as the tab's first visit loads it.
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
BENCHMARK(BM_UrLoadList)->Unit(benchmark::kMillisecond)->Iterations(1);

TVL_BENCH_TARGET(UrWeekStepTarget) {
  TBenchDb& B = Db();
  TUrWeekModel W(B.Dm);
  W.Load({}, kMonday1);
  sqlite3_stmt* pStmt = nullptr;
  // The week's hours by date, each checked against the listed trajectories.
  const char* sSql =
      "SELECT U.FPROD, U.FDATUM, U.FRVOL FROM UREN U CROSS JOIN PRODUCTEN P ON P.FID = U.FPROD "
      "WHERE U.FDATUM BETWEEN ?1 AND ?2 AND P.FAAN > 0";
  if (sqlite3_prepare_v2(B.pRaw, sSql, -1, &pStmt, nullptr) != SQLITE_OK) throw std::runtime_error("prepare");
  bool bSecondStep = false, bSecondRaw = false;
  size_t nChars = 0;
  double rSum = 0;
  int nHours = 0;
  bench::RatioTarget(
      "week step against a raw read of that week's hours", kTargetRatio, kRounds,
      [&] {
        bSecondStep = !bSecondStep;
        W.SetMonday(bSecondStep ? kMonday2 : kMonday1);
        for (const TUrRow& R : W.Rows)
          for (const std::string& s : UrWeekCells(R)) nChars += s.size();
      },
      [&] {
        bSecondRaw = !bSecondRaw;
        const int32_t nMonday = bSecondRaw ? kMonday2 : kMonday1;
        sqlite3_bind_int(pStmt, 1, nMonday);
        sqlite3_bind_int(pStmt, 2, nMonday + 6);
        nHours = 0;
        int rc;
        while ((rc = sqlite3_step(pStmt)) == SQLITE_ROW) {
          rSum += sqlite3_column_int(pStmt, 0) + sqlite3_column_int(pStmt, 1) + sqlite3_column_double(pStmt, 2);
          ++nHours;
        }
        if (rc != SQLITE_DONE) throw std::runtime_error(std::string("raw read: ") + sqlite3_errmsg(B.pRaw));
        sqlite3_reset(pStmt);
      });
  sqlite3_finalize(pStmt);
  if (nHours == 0) throw std::runtime_error("no hours in the week");
  std::printf("%zu rows, %d hours in the last week read (%zu, %.0f)\n", W.Rows.size(), nHours, nChars % 7,
              rSum > 0 ? 1.0 : 0.0);
}

}  // namespace

TVL_BENCH_MAIN()
