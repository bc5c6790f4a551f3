// Opening the claims grid (the open view) on a large administration in two shapes: a
// working office (every month older than two months declared and answered, one in three
// archived) and one where nothing is declared; and the refresh after one declaration.
// Baseline in the same run: raw SQLCipher statements reading the hours and the claim lines
// of the listed rows, one GROUP BY pass. Targets: the open view with every row's figures
// computed (as the first open after an upgrade) at most 3x the baseline in both shapes;
// the refresh at most 1.5x the raw read of the declared row plus the open view's target,
// and at most 0.1x the open view's load of the same administration with every row computed.
// Then the open view with its kept figures on a scale 3 administration against the same on
// scale 0.1 (both working offices, made in this run, each opened once before): at most 2x,
// as the listed rows are the same and only the hours behind them grow.
// TVL_BENCH_SCALE sets the size of the first targets (1: 30,000 trajectories, 2M hours).
// Run: ./bench.sh (or tvl_bench_ClaimsGridBench).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchVerdict.h"
#include "LargeAdmin.h"
#include "claims/ClaimsGrid.h"
#include "components/ZQLogUtils.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/ZorgClasses_Prestatie.h"

namespace {

namespace fs = std::filesystem;

constexpr double kLoadLimit = 3.0, kRefreshRowLimit = 1.5, kRefreshLoadLimit = 0.1, kScaleLimit = 2.0;
constexpr double kSmallScale = 0.1, kLargeScale = 3.0;
constexpr int kRounds = 5;

double Scale() { return LargeAdminScale(1.0); }

// The open view's rows, as the grid lists them (every period of the administration is over).
constexpr const char* kListed =
    "SELECT DC.FID FROM DC WHERE DC.FID IN (SELECT DISTINCT FDC FROM MSG_HDR_303 WHERE FDC_STATE < 6) OR "
    "DC.FLAST_MSG IS NULL";

struct TBench {
  fs::path Dir;
  std::string sFile;
  TDbSecrets Secrets = DefaultDbSecrets();
  TDM Dm;
  sqlite3* pRaw = nullptr;

  TBench() : TBench(Scale()) {}
  explicit TBench(double r) {
    Dir = bench::UniqueTempDir("claimsgrid");
    InitLog((Dir / "Logs").string(), "Tovenlark", llInfo);
    fs::create_directories(Dir / "DB");
    fs::create_directories(Dir / "Outbox");
    Dm.m_sDataDir = Dir.string();
    sFile = (Dir / "DB" / DB_FILE_NAME).string();
    Dm.CreateNewDatabaseFile(sFile, Secrets);
    Dm.OpenDatabase(sFile, Secrets, TSqlLockingMode::slmNormal);
    DM = &Dm;
    GenerateLargeAdmin(Dm, ScaledLargeAdminSize(r));
    GiveEveryTrajectoryATariff(Dm);
    sqlite3_open_v2(sFile.c_str(), &pRaw, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_key(pRaw, Secrets.sPageKey.data(), static_cast<int>(Secrets.sPageKey.size()));
  }
  ~TBench() {
    sqlite3_close_v2(pRaw);
    DM = nullptr;
    Dm.CloseDatabase();
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }

  void Declare(const std::string& sWhere, const std::string& sState) { DeclareAsAnswered(Dm, sWhere, sState); }
  // Every claim row's kept figures stale, as after an upgrade: the next open computes them all.
  void AllStale() { Dm.DbExecSQL("UPDATE DC_KEPT SET FSTALE = FSTALE + 1"); }
  void Load(TDcGridModel& Grid) {
    DM = &Dm;
    Grid.Load(Dm, 0, TDcGridHost{});
  }

  sqlite3_stmt* Prep(const std::string& s) {
    sqlite3_stmt* p = nullptr;
    if (sqlite3_prepare_v2(pRaw, s.c_str(), -1, &p, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("prepare: ") + sqlite3_errmsg(pRaw));
    return p;
  }

  // The honest baseline: the hours of the rows (sRows) summed per row and trajectory in one
  // GROUP BY pass, and their claim lines.
  int64_t RawRead(const std::string& sRows) {
    int64_t nSum = 0;
    sqlite3_stmt* pHours = Prep("SELECT U.FDC, U.FPROD, SUM(U.FRVOL), COUNT(*) FROM UREN U WHERE U.FDC IN (" + sRows +
                                ") GROUP BY U.FDC, U.FPROD");
    while (sqlite3_step(pHours) == SQLITE_ROW)
      nSum += sqlite3_column_int(pHours, 0) + sqlite3_column_int(pHours, 1) +
              static_cast<int64_t>(sqlite3_column_double(pHours, 2)) + sqlite3_column_int(pHours, 3);
    sqlite3_finalize(pHours);
    sqlite3_stmt* pLines = Prep("SELECT H3.FDC, L.FLINE_REF, L.FPREV_REF, L.FPROD, L.FACT_PROD_PERIOD, L.FUREN_RVOL, "
                                "L.FDC_TOTAL, L.FDC_IS_OK, L.FRET FROM MSG_HDR_303 H3 CROSS JOIN MSG_PROD_303_LINE L "
                                "ON L.FMSG = H3.FMSG WHERE H3.FDC IN (" +
                                sRows + ")");
    while (sqlite3_step(pLines) == SQLITE_ROW)
      nSum += sqlite3_column_int(pLines, 0) + sqlite3_column_int(pLines, 1) + sqlite3_column_int(pLines, 6);
    sqlite3_finalize(pLines);
    return nSum;
  }
};

TBench& Bench() { return bench::Shared<TBench>(); }

// With TVL_BENCH_PER_ROW=1: the listed rows' lines loaded row by row, each with its own
// statements and lookups, as the grid did before it read them in batches (for comparison only).
void PerRow(TBench& B, const std::string& sShape) {
  const char* s = std::getenv("TVL_BENCH_PER_ROW");
  if (!s || std::string(s) != "1") return;
  std::vector<int32_t> DcIDs;
  for (TSqlStatement Q(B.Dm.dbLocal, kListed); Q.Step();) DcIDs.push_back(Q.ColumnInt(0));
  int64_t nNew = 0;
  const double r = bench::Seconds([&] {
    for (const int32_t nDc : DcIDs) {
      TPrestatieList pl(false);
      pl.LoadFromDB(nDc, false, false);
      std::string sErr;
      if (pl.AtLeastOnePrestatieNeedsDeclareOrCredit()) nNew += pl.GetNew_ct_Def(sErr, 0);
    }
  });
  std::printf("%s: row by row %.2f s for %zu rows (%lld)\n", sShape.c_str(), r, DcIDs.size(),
              static_cast<long long>(nNew % 7));
}

void OpenView(TBench& B, const std::string& sShape) {
  PerRow(B, sShape);
  TDcGridModel Grid;
  int nRows = 0;
  int64_t nSum = 0;
  bench::RatioTarget(
      "claims grid open view, every row computed, " + sShape, kLoadLimit, kRounds,
      [&] {
        B.AllStale();
        B.Load(Grid);
      },
      [&] { nSum += B.RawRead(kListed); });
  nRows = Grid.RowCount();
  std::printf("%s: %d grid rows (%lld)\n", sShape.c_str(), nRows, static_cast<long long>(nSum % 7));
}

TVL_BENCH_TARGET(ClaimsGridTargets) {
  TBench& B = Bench();
  OpenView(B, "nothing declared");
  // The working office: every month up to two months before the last one declared and
  // answered (a 325 granting all), one in three of those archived.
  B.Declare("DC.FPER_ID <= 70", "CASE WHEN DC.FID % 3 = 0 THEN 6 ELSE 5 END");
  OpenView(B, "working office");

  // The refresh after declaring one of the rows still to claim: only that claim row is read
  // again. Against the raw reads, and against the open view's whole load of the same
  // administration, timed in the same round.
  TDcGridModel Grid, Whole;
  Grid.Load(B.Dm, 0, TDcGridHost{});
  std::vector<double> Ratios, AgainstLoad;
  double rLoad = 0, rBase = 0, rWhole = 0;
  std::vector<int32_t> ToDeclare;
  for (int r = 0; r < Grid.RowCount(); ++r)
    if (Grid.Row(r).State == dsToDeclare) ToDeclare.push_back(Grid.Row(r).nDcID);
  if (ToDeclare.size() < static_cast<size_t>(kRounds)) throw std::runtime_error("too few rows to declare");
  int64_t nSum = 0;
  for (int i = 0; i < kRounds; ++i) {
    const int32_t nDc = ToDeclare[static_cast<size_t>(i)];
    const std::string sDc = std::to_string(nDc);
    B.Declare("DC.FID = " + sDc, "2");
    const double rRow = bench::Seconds([&] { nSum += B.RawRead(sDc); });
    const double rGrid = bench::Seconds([&] { nSum += B.RawRead(kListed); });
    const double rRefresh = bench::Seconds([&] { Grid.Refresh(B.Dm, 0, TDcGridHost{}, {nDc}); });
    B.AllStale();
    const double rOpen = bench::Seconds([&] { B.Load(Whole); });
    if (Whole.RowCount() != Grid.RowCount()) throw std::runtime_error("the refreshed grid differs from a load");
    const double rAllowed = kRefreshRowLimit * rRow + kLoadLimit * rGrid;
    Ratios.push_back(rRefresh / rAllowed);
    AgainstLoad.push_back(rRefresh / rOpen);
    rLoad += rRefresh;
    rBase += rAllowed;
    rWhole += rOpen;
  }
  char sNote[160];
  std::snprintf(sNote, sizeof sNote, "mean %.2f ms against an allowed %.2f ms (%lld)", rLoad * 1000 / kRounds,
                rBase * 1000 / kRounds, static_cast<long long>(nSum % 7));
  bench::RecordRatios("claims grid refresh after one declaration, against 1.5x its row + 3x the grid's raw read", 1.0,
                      Ratios, bench::TRule::Median, sNote);
  std::snprintf(sNote, sizeof sNote, "mean %.2f ms against a load of %.2f ms", rLoad * 1000 / kRounds,
                rWhole * 1000 / kRounds);
  bench::RecordRatios("claims grid refresh after one declaration, against the open view's load", kRefreshLoadLimit,
                      AgainstLoad, bench::TRule::Median, sNote);
}

// A working office at a scale, opened once so that its figures are kept.
std::unique_ptr<TBench> WorkingOffice(double r) {
  auto p = std::make_unique<TBench>(r);
  p->Declare("DC.FPER_ID <= 70", "CASE WHEN DC.FID % 3 = 0 THEN 6 ELSE 5 END");
  TDcGridModel Grid;
  p->Load(Grid);
  return p;
}

TVL_BENCH_TARGET(ClaimsGridAcrossScales) {
  const std::unique_ptr<TBench> pSmall = WorkingOffice(kSmallScale), pLarge = WorkingOffice(kLargeScale);
  TDcGridModel Small, Large;
  bench::RatioTarget(
      "claims grid open view with kept figures, scale 3 against scale 0.1", kScaleLimit, kRounds,
      [&] { pLarge->Load(Large); }, [&] { pSmall->Load(Small); });
  if (Small.RowCount() != Large.RowCount()) throw std::runtime_error("the two scales list other rows");
  std::printf("across scales: %d grid rows\n", Large.RowCount());
}

}  // namespace

TVL_BENCH_MAIN()
