// A header click on the trajectory list of the large administration (30,000 trajectories) and of
// three times it: the rows of the list as the screen holds them, sorted by a text column (Cliënt,
// by its sort names, after a sort by Debiteur), a number column (Voortgang) and a date column
// (Einddatum, by its day numbers) through the grid's own header-click sort.
// Baseline, in the same rounds: each row's key read once as the sort compares it (the text, or the
// number it holds) and those keys alone put in order by std::stable_sort; the grid's sort also
// orders and moves the rows. Targets: the median round at most 2x the baseline, and the sort on the
// x3 administration at most 4x the one on x1 (n log n gives about 3.3x, a sort comparing every pair 9x).
// Times are the thread's processor time, each side the best of three runs in a round.
// The administrations hold few hours (only the progress figures come from them) and end dates
// spread over three years. Run: ./bench.sh (or tvl_bench_GridSortBench).
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchVerdict.h"
#include "LargeAdmin.h"
#include "care/Trajectories.h"
#include "components/ZqFormat.h"
#include "components/ZqGridCore.h"
#include "database/DataModule.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 11;
// Each side of a round takes the best of this many runs (each on a fresh copy): a loaded machine
// that takes the processor away for a moment spoils one run, not the round.
constexpr int kRunsPerSide = 3;

// Timed by this thread's processor time: a sort on a loaded machine is not charged for the
// time other programs had the processor.
using bench::CpuSeconds;

template <class F>
double Best(F&& Fn) {
  double r = Fn();
  for (int i = 1; i < kRunsPerSide; ++i) r = std::min(r, Fn());
  return r;
}
constexpr double kLimit = 2.0, kScaleLimit = 4.0;

// The columns of the trajectory list, in the screen's order.
const char* const kColumns[PR_MAIN_COL_COUNT] = {
    "ColPrState_VAL",      "ColPrClient_LKPTXT",    "ColPrGemeente_TXT", "ColPrFin_TXT",
    "ColPrIsPgb_TXT",      "ColPrCategorie_TXT",    "ColPrVoortgang_VAL", "ColPrEinddatum_LKPVAL",
    "ColPrMsg_VAL",        "ColPrID",               "ColPrClient_SORT",   "ColPrEinddatum_SORT"};

// The list of an administration nTimes the large one, as its screen loads it.
TZqGridData ListOf(int nTimes) {
  const fs::path Dir = bench::UniqueTempDir("gridsort-x" + std::to_string(nTimes));
  const std::string sFile = (Dir / DB_FILE_NAME).string();
  TZqGridData Grd("GrdPrMain");
  for (const char* s : kColumns) Grd.AddColumn(s);
  {
    TDM Dm;
    Dm.CreateNewDatabaseFile(sFile, DefaultDbSecrets());
    Dm.OpenDatabase(sFile, DefaultDbSecrets());
    DM = &Dm;
    TLargeAdminSize Size;
    Size.nClients *= nTimes;
    Size.nTrajectories *= nTimes;
    Size.nHourRows = Size.nTrajectories * 10;
    Size.nClaimLines = 1000;
    GenerateLargeAdmin(Dm, Size);
    Dm.DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FTWS_EINDDATUM = %d + (FID * 37) %% 1100", EncodeDate(2021, 1, 1)));
    std::vector<std::vector<std::string>> Rows;
    VisitPrListRows(Dm, PrListFilterSql(false, 0, 0), [&Rows](TPrListRow&& R) { Rows.push_back(PrRowCells(R)); });
    Grd.SetRows(std::move(Rows));
    DM = nullptr;
    Dm.CloseDatabase();
  }
  std::error_code ec;
  fs::remove_all(Dir, ec);
  if (Grd.RowCount() != 30000 * nTimes)
    throw std::runtime_error("the list holds " + std::to_string(Grd.RowCount()) + " rows");
  return Grd;
}

struct TColumnCase {
  const char* sWhat;
  int nClick;    // the header clicked
  int nKey;      // the column its keys come from
  bool bNumber;  // the keys are numbers
  int nBefore;   // the column the list was sorted by before (-1: the load order)
};
const TColumnCase kCases[] = {
    {"text column (Cliënt)", ColPrClient_LKPTXT, ColPrClient_SORT, false, ColPrGemeente_TXT},
    {"number column (Voortgang)", ColPrVoortgang_VAL, ColPrVoortgang_VAL, true, -1},
    {"date column (Einddatum)", ColPrEinddatum_LKPVAL, ColPrEinddatum_SORT, true, -1},
};

// The list as it stands before the click.
TZqGridData Before(const TZqGridData& Loaded, const TColumnCase& C) {
  TZqGridData Grd = Loaded;
  if (C.nBefore >= 0) StringGridSortByCol(&Grd, C.nBefore);
  Grd.SetTag(0);
  Grd.SetSelected(Grd.RowCount() / 2);
  return Grd;
}

// Each run sorts a fresh copy of the list, and the copy of the run before was freed just now: the
// allocator would tidy its million freed texts at the sort's first large request, a cost of that
// freeing and not of the sort (a header click in the program follows no such thing). Tidied before
// each run of either side, which also hands the free memory back: both then start on fresh pages.
void TidyHeap() { malloc_trim(0); }

double SortSeconds(const TZqGridData& Start, const TColumnCase& C) {
  TZqGridData Grd = Start;
  TidyHeap();
  const double r = CpuSeconds([&] { StringGridSortByCol(&Grd, C.nClick); });
  if (Grd.Tag() != 100 + C.nClick) throw std::runtime_error("the click did not sort");
  benchmark::DoNotOptimize(Grd.Selected());
  return r;
}

double BaselineSeconds(const TZqGridData& Start, const TColumnCase& C) {
  const int n = Start.RowCount();
  TidyHeap();
  if (C.bNumber) {
    std::vector<double> Keys;
    return CpuSeconds([&] {
      Keys.reserve(static_cast<size_t>(n));
      for (int r = 0; r < n; ++r) Keys.push_back(StrToFloatExDef(Start.Cell(C.nKey, r), 0));
      std::stable_sort(Keys.begin(), Keys.end());
      benchmark::DoNotOptimize(Keys.data());
    });
  }
  std::vector<std::string> Keys;
  return CpuSeconds([&] {
    Keys.reserve(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) Keys.push_back(Start.Cell(C.nKey, r));
    std::stable_sort(Keys.begin(), Keys.end());
    benchmark::DoNotOptimize(Keys.data());
  });
}

TVL_BENCH_TARGET(GridSortTargets) {
  const TZqGridData X1 = ListOf(1), X3 = ListOf(3);
  for (const TColumnCase& C : kCases) {
    const TZqGridData Start1 = Before(X1, C), Start3 = Before(X3, C);
    std::vector<double> Ratios, Scale;
    double rSort1 = 0, rBase1 = 0, rSort3 = 0;
    for (int i = 0; i < kRounds; ++i) {
      // The order alternates, so neither side profits from warm caches.
      double s1, b1, s3;
      auto Sort1 = [&] { return Best([&] { return SortSeconds(Start1, C); }); };
      auto Base1 = [&] { return Best([&] { return BaselineSeconds(Start1, C); }); };
      auto Sort3 = [&] { return Best([&] { return SortSeconds(Start3, C); }); };
      if (i % 2 == 0) {
        s1 = Sort1();
        b1 = Base1();
        s3 = Sort3();
      } else {
        s3 = Sort3();
        b1 = Base1();
        s1 = Sort1();
      }
      Ratios.push_back(s1 / b1);
      Scale.push_back(s3 / s1);
      rSort1 += s1;
      rBase1 += b1;
      rSort3 += s3;
    }
    bench::RecordRatios(std::string("header click on the ") + C.sWhat +
                            " of 30,000 trajectories / std::stable_sort of its keys",
                        kLimit, Ratios, bench::TRule::Median,
                        Format("mean %.1f ms against %.1f ms", rSort1 * 1000 / kRounds, rBase1 * 1000 / kRounds));
    bench::RecordRatios(std::string("header click on the ") + C.sWhat + ", x3 / x1 administration", kScaleLimit, Scale,
                        bench::TRule::Median,
                        Format("mean %.1f ms against %.1f ms", rSort3 * 1000 / kRounds, rSort1 * 1000 / kRounds));
  }
}

}  // namespace

TVL_BENCH_MAIN()
