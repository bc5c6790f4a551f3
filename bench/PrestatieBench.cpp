// Loading the claim lines of one claim row (500 clients, a month of daily hours,
// earlier claim lines half of them answered) against raw SQLCipher statements
// reading the same rows and columns set-based. Run: ./bench.sh (or tvl_bench_PrestatieBench).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "BenchVerdict.h"
#include "LargeAdmin.h"
#include "components/ZQLogUtils.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/ZorgClasses_Prestatie.h"

namespace {

namespace fs = std::filesystem;

// One temporary database with two connections: Dm for the program's own loading and pRaw for the
// baseline. The constructor fills it completely before pRaw is opened, and the destructor removes
// the folder after both are closed.
struct TBenchDb {
  fs::path Dir;
  std::string sFile;
  // Used to create the file, to open it through Dm and to key pRaw, so all three agree.
  TDbSecrets Secrets = DefaultDbSecrets();
  TDM Dm;
  sqlite3* pRaw = nullptr;
  // Key of the claim row both benchmarks load: the first key plus the month's index, with no
  // debtor offset because it belongs to debtor 1.
  int32_t nDc = 0;

  TBenchDb() {
    Dir = bench::UniqueTempDir("prestatie");
    // The list logs what it skips: into the log file, not to the terminal.
    InitLog((Dir / "Logs").string(), "Tovenlark", llInfo);
    sFile = (Dir / DB_FILE_NAME).string();
    Dm.CreateNewDatabaseFile(sFile, Secrets);
    Dm.OpenDatabase(sFile, Secrets, TSqlLockingMode::slmNormal);
    // TPrestatieList is constructed without a database argument; this global is set before any
    // list is made and cleared in the destructor.
    DM = &Dm;
    // Two debtors with 500 trajectories (500 clients) each and hours on every day of 2019 and 2020.
    TLargeAdminSize Size;
    Size.nDebtors = 2;
    Size.nClients = 1000;
    Size.nTrajectories = 1000;
    Size.nHourRows = 730000;
    Size.nClaimLines = 1000;
    GenerateLargeAdmin(Dm, Size);
    // The claim row of debtor 1 for January 2019 carries the claim messages;
    // half of the lines are granted, and debtor 1's trajectories have a tariff.
    nDc = LargeAdmin::kFirstKey + LargeAdmin::MonthIndex(EncodeDate(2019, 1, 1));
    TSqlTransaction Tx = Dm.StartTransaction();
    // Links every generated message to the one claim row. Both the join and the filter on FDC in
    // kRawLinesSql depend on these headers.
    Dm.DbExecSQL(FormatUS("INSERT INTO MSG_HDR_303 (FMSG, FDC, FIS_INVOICE, FDC_INV_NBR, FDC_INGEDIEND) SELECT FID, %d, "
                          "0, '', 0 FROM MSG_HDR",
                          nDc));
    // This text does not pass through FormatUS, so the percent sign stands single as SQL's
    // remainder operator.
    Dm.DbExecSQL("UPDATE MSG_PROD_303_LINE SET FRET = '0000', FDC_IS_OK = 1 WHERE FLINE_REF % 2 = 0");
    Dm.DbExecSQL("INSERT INTO CONTRACTEN (FID, FSTAD, FFIN, FCATEGORIE, FCODE, FBEGINDATUM, FEENHEID, FPRIJS) VALUES "
                 "(1000, 1, 1, 45, '45A01', 43466, 4, 6500)");
    // The link starts on the trajectory's own start date. STARTDATE in kRawHoursSql is never
    // earlier than that date, so the condition PC.FSTART <= X.STARTDATE is met.
    Dm.DbExecSQL("INSERT INTO PROD_CONTRACT (FPROD, FCONTRACT, FSTART) SELECT FID, 1000, FTWS_INGANGSDATUM FROM "
                 "PRODUCTEN WHERE FSTAD = 1");
    Tx.Commit();
    sqlite3_open_v2(sFile.c_str(), &pRaw, SQLITE_OPEN_READWRITE, nullptr);
    // The key has to be given directly after opening, before any statement reads the encrypted
    // file. The length is passed explicitly, so the key is not cut at a zero byte.
    sqlite3_key(pRaw, Secrets.sPageKey.data(), static_cast<int>(Secrets.sPageKey.size()));
  }
  ~TBenchDb() {
    sqlite3_close_v2(pRaw);
    DM = nullptr;
    Dm.CloseDatabase();
    // With an error code remove_all reports a failure instead of throwing, which a destructor must
    // not do.
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
};

TBenchDb& Db() { return bench::Shared<TBenchDb>(); }

void BM_PrestatieListLoad(benchmark::State& State) {
  TBenchDb& B = Db();
  // One list serves all iterations, so each timed load after the first refills a list that was
  // already loaded.
  TPrestatieList List(false);
  for (auto _ : State) {
    List.LoadFromDB(B.nDc, false, false);
    benchmark::DoNotOptimize(List.Count());
  }
  State.counters["lines"] = List.Count();
  std::string sBad;
  // Called after the loop, so its work is not in the measured time.
  State.counters["new_ct"] = List.GetNew_ct_Def(sBad, 0);
}
BENCHMARK(BM_PrestatieListLoad)->Unit(benchmark::kMillisecond);

// Turns SQL NULL, such as a client name the left join did not find, into an empty string. It
// copies the text because SQLite's pointer is valid only until the next step or reset.
std::string Text(sqlite3_stmt* p, int i) {
  const unsigned char* s = sqlite3_column_text(p, i);
  return s ? reinterpret_cast<const char*>(s) : "";
}

// The honest baseline: the same rows and columns read set-based, the product
// columns, the client names and the tariff joined in, one statement per stage.
constexpr const char* kRawLinesSql =
    "SELECT DISTINCT FLINE_REF, FPREV_REF, H3.FMSG, H3.FIS_INVOICE, L.FPROD, FDC_EENHEID, FDC_VOL, FDC_TARIEF, "
    "FDC_TOTAL, FDC_IS_OK, FALWAYS_ALLOW_CHG, FUREN_RVOL, FACT_PROD_PERIOD, H.FDATUM, L.FRET, L.FREMARKS, "
    "L.FREMARKS_REPLY, L.FSTART, L.FSTOP, A.FSTART AS APSTART, P.FEENHEID, P.FCATEGORIE, P.FFIN, P.FCODE, "
    "C.FDISPLAYNAAM, C.FSORTNAAM FROM MSG_PROD_303_LINE L JOIN MSG_HDR_303 H3 ON L.FMSG = H3.FMSG JOIN MSG_HDR H ON "
    "L.FMSG = H.FID JOIN ACTIVE_PROD_PERIODS A ON A.FID = L.FACT_PROD_PERIOD LEFT JOIN PRODUCTEN P ON P.FID = "
    "L.FPROD LEFT JOIN CLIENTEN C ON C.FBSN = P.FBSN WHERE H3.FDC = ?1 ORDER BY FPREV_REF, L.FPROD, H3.FMSG, "
    "FACT_PROD_PERIOD";
// Sums hours per trajectory and active period. STARTDATE is the latest of three starts and
// STOPDATE the earliest of three ends: a month from the 1st with a trajectory from the 10th starts
// on the 10th. The tariff must cover that whole span; the latest starting contract wins, and
// without one FPRIJS is NULL.
constexpr const char* kRawHoursSql =
    "SELECT X.*, C.FDISPLAYNAAM, C.FSORTNAAM, (SELECT CO.FPRIJS FROM CONTRACTEN CO, PROD_CONTRACT PC WHERE PC.FPROD "
    "= X.FPROD AND PC.FSTART <= X.STARTDATE AND PC.FSTOP >= X.STOPDATE AND CO.FID = PC.FCONTRACT ORDER BY PC.FSTART "
    "DESC LIMIT 1) AS FPRIJS FROM (SELECT U.FPROD, A.FID, SUM(FRVOL) AS URENVOL, A.FSTART, A.FSTOP, P.FEENHEID, "
    "P.FCATEGORIE, P.FFIN, P.FCODE, P.FBSN, MAX(A.FSTART, PE.FFIRSTDATE, P.FTWS_INGANGSDATUM) AS STARTDATE, "
    "MIN(A.FSTOP, PE.FLASTDATE, P.FTWS_EINDDATUM) AS STOPDATE FROM UREN U, ACTIVE_PROD_PERIODS A, PERIODS PE, DC, "
    "PRODUCTEN P WHERE U.FDC = ?1 AND U.FPROD = P.FID AND P.FORG_ID = A.FPROD AND A.FSTART <= U.FDATUM AND A.FSTOP "
    ">= U.FDATUM AND U.FDC = DC.FID AND DC.FPER_ID = PE.FID AND DC.FPER_ISMONTH = PE.FISMONTH GROUP BY U.FPROD, "
    "A.FID) X LEFT JOIN CLIENTEN C ON C.FBSN = X.FBSN ORDER BY X.FPROD, X.FSTART ASC, X.FSTOP DESC";

void BM_RawClaimLineQueries(benchmark::State& State) {
  TBenchDb& B = Db();
  sqlite3_stmt* pLines = nullptr;
  sqlite3_stmt* pHours = nullptr;
  // Both statements are compiled before the loop, so the timing holds only binding, stepping and
  // reading.
  sqlite3_prepare_v2(B.pRaw, kRawLinesSql, -1, &pLines, nullptr);
  sqlite3_prepare_v2(B.pRaw, kRawHoursSql, -1, &pHours, nullptr);
  int nRows = 0;
  for (auto _ : State) {
    // Starts again each iteration, so the counter shows the rows of one pass and not a running
    // total.
    nRows = 0;
    int64_t nSum = 0;
    std::string s1, s2, s3;
    sqlite3_bind_int(pLines, 1, B.nDc);
    while (sqlite3_step(pLines) == SQLITE_ROW) {
      // Columns are read by position, counted from 0 in kRawLinesSql: 14 is FRET, 23 is FCODE. A
      // column added to the SELECT shifts the numbers after it.
      s1 = Text(pLines, 14);
      s2 = Text(pLines, 15) + Text(pLines, 16) + Text(pLines, 23);
      s3 = Text(pLines, 24) + Text(pLines, 25);
      nSum += sqlite3_column_int(pLines, 0) + static_cast<int64_t>(sqlite3_column_double(pLines, 11)) +
              sqlite3_column_int(pLines, 20) + sqlite3_column_int(pLines, 21);
      ++nRows;
    }
    // A stepped statement must be reset before the next iteration can bind to it again.
    sqlite3_reset(pLines);
    sqlite3_bind_int(pHours, 1, B.nDc);
    while (sqlite3_step(pHours) == SQLITE_ROW) {
      // X.* fills positions 0 to 11, so the names are 12 and 13 and the tariff is 14.
      s1 = Text(pHours, 8);
      s2 = Text(pHours, 12) + Text(pHours, 13);
      nSum += static_cast<int64_t>(sqlite3_column_double(pHours, 2)) + sqlite3_column_int(pHours, 5) +
              sqlite3_column_int(pHours, 14);
      ++nRows;
    }
    sqlite3_reset(pHours);
    // Marks the sum and the strings as used, so the compiler cannot drop the work that made them.
    benchmark::DoNotOptimize(nSum);
    benchmark::DoNotOptimize(s1.size() + s2.size() + s3.size());
  }
  sqlite3_finalize(pLines);
  sqlite3_finalize(pHours);
  State.counters["rows"] = nRows;
}
BENCHMARK(BM_RawClaimLineQueries)->Unit(benchmark::kMillisecond);

}  // namespace

TVL_BENCH_MAIN()
