// Loading the claim lines of one claim row (500 clients, a month of daily hours,
// earlier claim lines half of them answered) against raw SQLCipher statements
// running the same queries for the same rows. Run: ./bench.sh (or tvl_bench_PrestatieBench).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "LargeAdmin.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/ZorgClasses_Prestatie.h"

namespace {

namespace fs = std::filesystem;

struct TBenchDb {
  fs::path Dir;
  std::string sFile;
  TDbSecrets Secrets = DefaultDbSecrets();
  TDM Dm;
  sqlite3* pRaw = nullptr;
  int32_t nDc = 0;

  TBenchDb() {
    char sTemplate[] = "/tmp/tvl-bench-XXXXXX";
    Dir = mkdtemp(sTemplate);
    sFile = (Dir / DB_FILE_NAME).string();
    Dm.CreateNewDatabaseFile(sFile, Secrets);
    Dm.OpenDatabase(sFile, Secrets, TSqlLockingMode::slmNormal);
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
    Dm.DbExecSQL(FormatUS("INSERT INTO MSG_HDR_303 (FMSG, FDC, FIS_INVOICE, FDC_INV_NBR, FDC_INGEDIEND) SELECT FID, %d, "
                          "0, '', 0 FROM MSG_HDR",
                          nDc));
    Dm.DbExecSQL("UPDATE MSG_PROD_303_LINE SET FRET = '0000', FDC_IS_OK = 1 WHERE FLINE_REF % 2 = 0");
    Dm.DbExecSQL("INSERT INTO CONTRACTEN (FID, FSTAD, FFIN, FCATEGORIE, FCODE, FBEGINDATUM, FEENHEID, FPRIJS) VALUES "
                 "(1000, 1, 1, 45, '45A01', 43466, 4, 6500)");
    Dm.DbExecSQL("INSERT INTO PROD_CONTRACT (FPROD, FCONTRACT, FSTART) SELECT FID, 1000, FTWS_INGANGSDATUM FROM "
                 "PRODUCTEN WHERE FSTAD = 1");
    Tx.Commit();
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

TBenchDb& Db() {
  static TBenchDb* p = new TBenchDb();
  return *p;
}

void BM_PrestatieListLoad(benchmark::State& State) {
  TBenchDb& B = Db();
  TPrestatieList List(false);
  for (auto _ : State) {
    List.LoadFromDB(B.nDc, false, false);
    benchmark::DoNotOptimize(List.Count());
  }
  State.counters["lines"] = List.Count();
  std::string sBad;
  State.counters["new_ct"] = List.GetNew_ct_Def(sBad, 0);
}
BENCHMARK(BM_PrestatieListLoad)->Unit(benchmark::kMillisecond);

// Runs sSql and hands each row to OnRow.
template <typename F>
int RawRows(sqlite3* p, const std::string& sSql, F OnRow) {
  sqlite3_stmt* pStmt = nullptr;
  sqlite3_prepare_v2(p, sSql.c_str(), static_cast<int>(sSql.size()), &pStmt, nullptr);
  int n = 0;
  while (sqlite3_step(pStmt) == SQLITE_ROW) {
    OnRow(pStmt);
    ++n;
  }
  sqlite3_finalize(pStmt);
  return n;
}

std::string Text(sqlite3_stmt* p, int i) {
  const unsigned char* s = sqlite3_column_text(p, i);
  return s ? reinterpret_cast<const char*>(s) : "";
}

// The same statements the list runs: the claimed lines with a product and a
// name lookup each, the hours with a product, name and tariff lookup each.
void BM_RawClaimLineQueries(benchmark::State& State) {
  TBenchDb& B = Db();
  sqlite3* p = B.pRaw;
  int nRows = 0;
  for (auto _ : State) {
    nRows = 0;
    int64_t nSum = 0;
    std::string s1, s2, s3;
    auto Lookups = [&](int32_t nProd) {
      RawRows(p, FormatUS("SELECT FEENHEID, FCATEGORIE, FFIN FROM PRODUCTEN WHERE FID = %d", nProd),
              [&](sqlite3_stmt* q) { nSum += sqlite3_column_int(q, 0) + sqlite3_column_int(q, 1); });
      RawRows(p,
              FormatUS("SELECT FCODE, FDISPLAYNAAM, FSORTNAAM FROM PRODUCTEN P, CLIENTEN C WHERE P.FID = %d AND "
                       "P.FBSN = C.FBSN",
                       nProd),
              [&](sqlite3_stmt* q) {
                s1 = Text(q, 0);
                s2 = Text(q, 1);
                s3 = Text(q, 2);
              });
    };
    nRows += RawRows(
        p,
        FormatUS("SELECT DISTINCT FLINE_REF, FPREV_REF, H3.FMSG, H3.FIS_INVOICE, L.FPROD, FDC_EENHEID, FDC_VOL, "
                 "FDC_TARIEF, FDC_TOTAL, FDC_IS_OK, FALWAYS_ALLOW_CHG, FUREN_RVOL, FACT_PROD_PERIOD, H.FDATUM, L.FRET, "
                 "L.FREMARKS, L.FREMARKS_REPLY, L.FSTART, L.FSTOP, A.FSTART AS APSTART FROM MSG_PROD_303_LINE L, "
                 "MSG_HDR_303 H3, MSG_HDR H, ACTIVE_PROD_PERIODS A WHERE H3.FDC = %d AND L.FMSG = H3.FMSG AND L.FMSG = "
                 "H.FID AND A.FID = L.FACT_PROD_PERIOD ORDER BY FPREV_REF, L.FPROD, H3.FMSG, FACT_PROD_PERIOD",
                 B.nDc),
        [&](sqlite3_stmt* q) {
          s1 = Text(q, 14);
          s2 = Text(q, 15);
          s3 = Text(q, 16);
          nSum += sqlite3_column_int(q, 0) + static_cast<int64_t>(sqlite3_column_double(q, 11));
          Lookups(sqlite3_column_int(q, 4));
        });
    nRows += RawRows(
        p,
        FormatUS("SELECT U.FPROD, A.FID, SUM(FRVOL) AS URENVOL, A.FSTART, A.FSTOP, PE.FFIRSTDATE, PE.FLASTDATE, "
                 "MAX(A.FSTART, PE.FFIRSTDATE) AS STARTDATE, MIN(A.FSTOP, PE.FLASTDATE) AS STOPDATE FROM UREN U, "
                 "ACTIVE_PROD_PERIODS A, PERIODS PE, DC, PRODUCTEN P WHERE U.FDC = %d AND U.FPROD = P.FID AND "
                 "P.FORG_ID = A.FPROD AND A.FSTART <= U.FDATUM AND A.FSTOP >= U.FDATUM AND U.FDC = DC.FID AND "
                 "DC.FPER_ID = PE.FID AND DC.FPER_ISMONTH = PE.FISMONTH GROUP BY U.FPROD, A.FID ORDER BY U.FPROD, "
                 "A.FSTART ASC, A.FSTOP DESC",
                 B.nDc),
        [&](sqlite3_stmt* q) {
          const int32_t nProd = sqlite3_column_int(q, 0);
          const int32_t nStart = sqlite3_column_int(q, 7), nStop = sqlite3_column_int(q, 8);
          RawRows(p,
                  FormatUS("SELECT FEENHEID, FCATEGORIE, FISPGB, FFIN, FTWS_INGANGSDATUM, FTWS_EINDDATUM FROM "
                           "PRODUCTEN WHERE FID = %d",
                           nProd),
                  [&](sqlite3_stmt* r) { nSum += sqlite3_column_int(r, 0) + sqlite3_column_int(r, 5); });
          RawRows(p,
                  FormatUS("SELECT FCODE, FDISPLAYNAAM, FSORTNAAM FROM PRODUCTEN P, CLIENTEN C WHERE P.FID = %d AND "
                           "P.FBSN = C.FBSN",
                           nProd),
                  [&](sqlite3_stmt* r) {
                    s1 = Text(r, 0);
                    s2 = Text(r, 1);
                  });
          RawRows(p,
                  FormatUS("SELECT C.FEENHEID, C.FPRIJS, PC.FSTART, PC.FSTOP FROM CONTRACTEN C, PROD_CONTRACT PC "
                           "WHERE PC.FPROD = %d AND PC.FSTART <= %d AND PC.FSTOP >= %d AND C.FID = PC.FCONTRACT "
                           "ORDER BY PC.FSTART DESC",
                           nProd, nStart, nStop),
                  [&](sqlite3_stmt* r) { nSum += sqlite3_column_int(r, 1); });
          nSum += static_cast<int64_t>(sqlite3_column_double(q, 2));
        });
    benchmark::DoNotOptimize(nSum);
    benchmark::DoNotOptimize(s1.size() + s2.size() + s3.size());
  }
  State.counters["rows"] = nRows;
}
BENCHMARK(BM_RawClaimLineQueries)->Unit(benchmark::kMillisecond);

}  // namespace
