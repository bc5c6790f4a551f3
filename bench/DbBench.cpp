// The SQL helpers against raw SQLCipher statements doing the same queries, and
// the creation of a new database against raw SQLite running the same DDL and
// inserts in one transaction. Run: ./bench.sh (or tvl_bench_DbBench).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchVerdict.h"
#include "LargeAdmin.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DbSchema.h"

namespace {

namespace fs = std::filesystem;

// Times look-ups and database creation through TDM, each beside the same work done with direct
// sqlite3 calls. One fixture makes an encrypted file in its own temporary directory, fills it
// through Dm and then opens pRaw on it, so helper and raw look-ups read the same rows. The
// creation benchmarks write separate files in that directory and remove them with the clock
// paused. The target at the end puts the five-column helper and its prepared counterpart into one
// ratio. The fixture's file must exist and be filled before the raw connection opens, since that
// open has no create flag.
struct TBenchDb {
  fs::path Dir;
  std::string sFile;
  TDbSecrets Secrets = DefaultDbSecrets();
  TDM Dm;
  sqlite3* pRaw = nullptr;  // a second, raw connection on the same file

  TBenchDb() {
    Dir = bench::UniqueTempDir("db");
    sFile = (Dir / DB_FILE_NAME).string();
    Dm.CreateNewDatabaseFile(sFile, Secrets);
    // Normal locking lets pRaw read the file while Dm stays connected; an exclusive lock held by
    // Dm would make the raw statements fail as busy.
    Dm.OpenDatabase(sFile, Secrets, TSqlLockingMode::slmNormal);
    TLargeAdminSize Small;
    Small.nClients = 2000;
    Small.nTrajectories = 4000;
    Small.nHourRows = 40000;
    Small.nClaimLines = 5000;
    GenerateLargeAdmin(Dm, Small);
    sqlite3_open_v2(sFile.c_str(), &pRaw, SQLITE_OPEN_READWRITE, nullptr);
    // The key has to be set before the first statement that reads the file, or SQLCipher can't
    // decrypt its pages. The length is passed separately, so a zero byte in the key doesn't cut it
    // short.
    sqlite3_key(pRaw, Secrets.sPageKey.data(), static_cast<int>(Secrets.sPageKey.size()));
    sqlite3_exec(pRaw, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  }
  // Both connections close before the directory goes. The error_code form keeps a failed removal
  // from throwing out of the destructor.
  ~TBenchDb() {
    sqlite3_close_v2(pRaw);
    Dm.CloseDatabase();
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
};

TBenchDb& Db() { return bench::Shared<TBenchDb>(); }

// Keep equal to Small.nClients in the fixture: the look-ups cycle over this many keys, and a
// larger number would ask for clients that were not generated.
constexpr int kClients = 2000;

// The number is written into the text, so each client gives a different statement: i = 0 asks for
// 100000001 and i = 1999 for 100002000. Building that text is part of the helper's measured time.
std::string IntSql(int i) { return FormatUS("SELECT FDEBITEURNR FROM CLIENTEN WHERE FBSN = %d", 100000001 + i); }
std::string RowSql(int i) {
  return FormatUS("SELECT FVOORNAAM, FACHTERNAAM, FSTADNAAM, FDEBITEURNR, FGEBOORTEDATUM FROM CLIENTEN WHERE FBSN = %d",
                  100000001 + i);
}

void BM_DbGetInt(benchmark::State& State) {
  // Fetched before the loop, so setting up the fixture stays out of the measured time.
  TDM& Dm = Db().Dm;
  int i = 0;
  for (auto _ : State) benchmark::DoNotOptimize(Dm.DbGetInt(IntSql(i++ % kClients)));
}
BENCHMARK(BM_DbGetInt);

// The honest baseline: the statement prepared once, the key bound per call.
void BM_RawGetInt(benchmark::State& State) {
  sqlite3* p = Db().pRaw;
  sqlite3_stmt* pStmt = nullptr;
  sqlite3_prepare_v2(p, "SELECT FDEBITEURNR FROM CLIENTEN WHERE FBSN = ?1", -1, &pStmt, nullptr);
  int i = 0;
  for (auto _ : State) {
    // The remainder is taken before the addition, so i = 2000 wraps round to 100000001 again.
    sqlite3_bind_int(pStmt, 1, 100000001 + i++ % kClients);
    int n = sqlite3_step(pStmt) == SQLITE_ROW ? sqlite3_column_int(pStmt, 0) : 0;
    // A stepped statement must be reset before its parameter can be bound again; the column is
    // read first because the reset ends the row.
    sqlite3_reset(pStmt);
    benchmark::DoNotOptimize(n);
  }
  sqlite3_finalize(pStmt);
}
BENCHMARK(BM_RawGetInt);

void BM_DbGet3Str2IntDef(benchmark::State& State) {
  TDM& Dm = Db().Dm;
  int i = 0;
  std::string s1, s2, s3;
  int32_t n1, n2;
  for (auto _ : State) {
    benchmark::DoNotOptimize(Dm.DbGet3Str2IntDef(RowSql(i++ % kClients), s1, s2, s3, n1, n2, assCompleteOnly, "",
                                                 "", "", 0, 0));
  }
}
BENCHMARK(BM_DbGet3Str2IntDef);

// Copies the texts into the strings before the reset, which invalidates the pointers SQLite
// returned. Without a matching row the outputs keep their earlier values.
void RawGet3Str2Int(sqlite3_stmt* pStmt, int i, std::string& s1, std::string& s2, std::string& s3, int32_t& n1,
                    int32_t& n2) {
  sqlite3_bind_int(pStmt, 1, 100000001 + i);
  if (sqlite3_step(pStmt) == SQLITE_ROW) {
    s1 = reinterpret_cast<const char*>(sqlite3_column_text(pStmt, 0));
    s2 = reinterpret_cast<const char*>(sqlite3_column_text(pStmt, 1));
    s3 = reinterpret_cast<const char*>(sqlite3_column_text(pStmt, 2));
    n1 = sqlite3_column_int(pStmt, 3);
    n2 = sqlite3_column_int(pStmt, 4);
  }
  sqlite3_reset(pStmt);
}

// Same columns in the same order as RowSql; RawGet3Str2Int reads them by position, 0 to 4, so the
// three must change together.
constexpr const char* kRawRowSql =
    "SELECT FVOORNAAM, FACHTERNAAM, FSTADNAAM, FDEBITEURNR, FGEBOORTEDATUM FROM CLIENTEN WHERE FBSN = ?1";

void BM_RawGet3Str2Int(benchmark::State& State) {
  sqlite3_stmt* pStmt = nullptr;
  sqlite3_prepare_v2(Db().pRaw, kRawRowSql, -1, &pStmt, nullptr);
  int i = 0;
  std::string s1, s2, s3;
  int32_t n1 = 0, n2 = 0;
  for (auto _ : State) {
    RawGet3Str2Int(pStmt, i++ % kClients, s1, s2, s3, n1, n2);
    // Using the numbers and the text lengths together keeps the compiler from dropping any of the
    // five reads.
    benchmark::DoNotOptimize(n1 + n2 + static_cast<int>(s1.size() + s2.size() + s3.size()));
  }
  sqlite3_finalize(pStmt);
}
BENCHMARK(BM_RawGet3Str2Int);

void BM_CreateNewDatabase(benchmark::State& State) {
  const fs::path File = Db().Dir / "create.sdb";
  TDM Dm;
  for (auto _ : State) {
    Dm.CreateNewDatabaseFile(File.string(), Db().Secrets);
    State.PauseTiming();
    // Removed off the clock, so each round creates the file anew instead of meeting the previous
    // one.
    fs::remove(File);
    State.ResumeTiming();
  }
}
BENCHMARK(BM_CreateNewDatabase)->Unit(benchmark::kMillisecond);

void BM_RawCreateDatabase(benchmark::State& State) {
  const fs::path File = Db().Dir / "raw.sdb";
  const std::string& sKey = Db().Secrets.sPageKey;
  for (auto _ : State) {
    sqlite3* p = nullptr;
    sqlite3_open_v2(File.c_str(), &p, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_key(p, sKey.data(), static_cast<int>(sKey.size()));
    // foreign_keys has no effect inside a transaction, so it comes before BEGIN. The single
    // transaction spares a commit, with its sync to disk, for each statement that follows.
    sqlite3_exec(p, "PRAGMA foreign_keys = ON; BEGIN TRANSACTION", nullptr, nullptr, nullptr);
    for (const std::string& s : DbCreateTableStatements()) sqlite3_exec(p, s.c_str(), nullptr, nullptr, nullptr);
    for (const TDbPeriodRow& P : BuildPeriodSeed()) {
      const std::string s = FormatUS("INSERT INTO PERIODS (FISMONTH, FID, FFIRSTDATE, FLASTDATE) VALUES (%d, %d, %d, %d)",
                                     P.nIsMonth, P.nId, P.nFirstDate, P.nLastDate);
      sqlite3_exec(p, s.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_exec(p,
                 "INSERT INTO XML_PATHS (FIDX, FPATH) VALUES (0, ''); INSERT INTO GEMEENTEN (FCODE) VALUES (0);"
                 "INSERT INTO CLIENTEN (FBSN, FDEBITEURNR, FAAN) VALUES (0, 0, 0);",
                 nullptr, nullptr, nullptr);
    // Seven counters start at 999. A user that raises FNEW_KEY before reading it, as the raw
    // import in HourImportBench.cpp does, gets 1000 first.
    for (int g = 1; g <= 7; ++g) {
      const std::string s = FormatUS("INSERT INTO KEYGEN (FGEN, FNEW_KEY) VALUES (%d, 999)", g);
      sqlite3_exec(p, s.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_exec(p, "INSERT INTO SETTINGS (FDB_VERSIE, FINV_FMT, FUUID, FAES) VALUES (70, '<JAAR><NR=4>', 'u', 'a')",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(p, "COMMIT", nullptr, nullptr, nullptr);
    // Closed while the clock still runs, so the cost of closing counts, and before the file is
    // removed.
    sqlite3_close_v2(p);
    State.PauseTiming();
    fs::remove(File);
    State.ResumeTiming();
  }
}
BENCHMARK(BM_RawCreateDatabase)->Unit(benchmark::kMillisecond);

// The full large administration, once: what later benchmarks start from.
void BM_GenerateLargeAdmin(benchmark::State& State) {
  const fs::path File = Db().Dir / "large.sdb";
  for (auto _ : State) {
    TDM Dm;
    Dm.CreateNewDatabaseFile(File.string(), Db().Secrets);
    Dm.OpenDatabase(File.string(), Db().Secrets);
    GenerateLargeAdmin(Dm);
    // Counted before the pause, so this query is part of the reported time.
    State.counters["hour_rows"] = Dm.DbGetInt("SELECT COUNT(*) FROM UREN");
    Dm.CloseDatabase();
    State.PauseTiming();
    fs::remove(File);
    State.ResumeTiming();
  }
}
// A fixed single iteration stops the library from repeating this long run to reach its minimum
// time.
BENCHMARK(BM_GenerateLargeAdmin)->Iterations(1)->Unit(benchmark::kSecond);

// The helper against the raw statement prepared once and bound per call.
TVL_BENCH_TARGET(SqlHelperAgainstPreparedStatement) {
  TDM& Dm = Db().Dm;
  sqlite3_stmt* pStmt = nullptr;
  sqlite3_prepare_v2(Db().pRaw, kRawRowSql, -1, &pStmt, nullptr);
  std::string s1, s2, s3;
  int32_t n1 = 0, n2 = 0;
  // 20000 calls over 2000 clients ask for each client ten times in a run.
  constexpr int kCalls = 20000;
  bench::RatioTarget(
      "DbGet3Str2IntDef / raw prepared statement", 1.5, 7,
      [&] {
        for (int i = 0; i < kCalls; ++i)
          Dm.DbGet3Str2IntDef(RowSql(i % kClients), s1, s2, s3, n1, n2, assCompleteOnly, "", "", "", 0, 0);
      },
      [&] {
        // Reuses the statement prepared outside both lambdas, so this side pays only for bind,
        // step, copy and reset, while the other also formats its SQL on each call.
        for (int i = 0; i < kCalls; ++i) RawGet3Str2Int(pStmt, i % kClients, s1, s2, s3, n1, n2);
      });
  sqlite3_finalize(pStmt);
}

}  // namespace

TVL_BENCH_MAIN()
