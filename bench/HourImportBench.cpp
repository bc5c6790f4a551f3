// A Central Station export of the largest size accepted (18,999 rows with the header) imported into the large
// administration, against the same work done straight on the engine: the workbook read through the same cell
// readers, the trajectory look-ups of each line, the hours rule of every day (stored value, trajectory, period,
// claim row, tariff, active period, claim messages) and the same writes, with statements prepared once, in one
// transaction, on a copy of the same database; both must end with the same hour rows. The import makes the file
// the time registration of the month it covers: every day of every trajectory in the file, and the removal of
// the other trajectories' hours of that month. Target: the median round at most 2x the raw work.
// Second target, from the same rounds: the import's longest stretch without a progress step in the status line
// (the start and the end count as steps) at most 1/10 of the whole import. TVL_BENCH_SCALE sizes the
// administration (default 1: 30,000 trajectories, 2,000,000 hours).
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BenchVerdict.h"
#include "CentralStationExport.h"
#include "LargeAdmin.h"
#include "claims/CentralStationImport.h"
#include "claims/WorkbookCellReaders.h"
#include "components/ZQLogUtils.h"
#include "database/DataModule.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLines = 18998;  // with the header the most rows an export may have
constexpr int kTrajectories = 1000;
constexpr int kRounds = 5;
constexpr double kLimit = 2.0;
constexpr double kStepLimit = 0.10;

// One prepared statement, reset for each use.
class TRaw {
 public:
  TRaw(sqlite3* db, const char* pSql) {
    if (sqlite3_prepare_v2(db, pSql, -1, &m_p, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string(sqlite3_errmsg(db)) + ": " + pSql);
  }
  ~TRaw() { sqlite3_finalize(m_p); }
  TRaw(const TRaw&) = delete;
  TRaw& operator=(const TRaw&) = delete;
  template <class... A>
  TRaw& Bind(A... a) {
    sqlite3_reset(m_p);
    int i = 0;
    (BindOne(++i, a), ...);
    return *this;
  }
  bool Row() {
    const int rc = sqlite3_step(m_p);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(sqlite3_db_handle(m_p)));
    return false;
  }
  void Run() {
    while (Row()) {
    }
  }
  int32_t Int(int c) const { return sqlite3_column_int(m_p, c); }
  double Real(int c) const { return sqlite3_column_double(m_p, c); }

 private:
  void BindOne(int i, int32_t n) { sqlite3_bind_int(m_p, i, n); }
  void BindOne(int i, double r) { sqlite3_bind_double(m_p, i, r); }
  void BindOne(int i, const std::string& s) { sqlite3_bind_text(m_p, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT); }
  sqlite3_stmt* m_p = nullptr;
};

// The import's work without the program around it (see the top of the file).
class TRawImport {
 public:
  explicit TRawImport(sqlite3* db)
      : m_Db(db),
        m_Traj(db, "SELECT FID FROM PRODUCTEN WHERE FTWS_NR = ?1 AND FSTAD = ?2 AND FCODE = ?3 AND FBSN = ?4 ORDER BY FID"),
        m_Unit(db, "SELECT FEENHEID FROM PRODUCTEN WHERE FID = ?1"),
        m_Stored(db, "SELECT FDC, FRVOL FROM UREN WHERE FPROD = ?1 AND FDATUM = ?2"),
        m_Prod(db, "SELECT FDC_PERIODE, FORG_ID, FISPGB FROM PRODUCTEN WHERE FID = ?1"),
        m_Period(db, "SELECT FID FROM PERIODS WHERE FISMONTH = ?1 AND FFIRSTDATE <= ?2 AND FLASTDATE >= ?2"),
        m_Dc(db, "SELECT FID FROM DC WHERE FSTAD = ?1 AND FBSN = ?2 AND FFIN = ?3 AND FPER_ISMONTH = ?4 AND FPER_ID = ?5"),
        m_Tariff(db, "SELECT C.FEENHEID FROM CONTRACTEN C, PROD_CONTRACT PC WHERE PC.FPROD = ?1 AND PC.FSTART <= ?2 AND "
                     "PC.FSTOP >= ?2 AND C.FID = PC.FCONTRACT ORDER BY PC.FSTART DESC"),
        m_Active(db, "SELECT COUNT(*) FROM ACTIVE_PROD_PERIODS WHERE FPROD = ?1 AND FSTART <= ?2 AND FSTOP >= ?2"),
        m_Dates(db, "SELECT FTWS_INGANGSDATUM, FTWS_EINDDATUM FROM PRODUCTEN WHERE FID = ?1"),
        m_Claims(db, "SELECT COUNT(*) FROM MSG_HDR_303 WHERE FDC = ?1"),
        m_Update(db, "UPDATE UREN SET FRVOL = ?1 WHERE FPROD = ?2 AND FDATUM = ?3"),
        m_Delete(db, "DELETE FROM UREN WHERE FPROD = ?1 AND FDATUM = ?2"),
        m_DeleteDc(db, "DELETE FROM DC WHERE FID = ?1 AND NOT EXISTS (SELECT 1 FROM UREN WHERE FDC = ?1) AND NOT EXISTS "
                       "(SELECT 1 FROM MSG_HDR_303 WHERE FDC = ?1)"),
        m_NextKey(db, "UPDATE KEYGEN SET FNEW_KEY = FNEW_KEY + 1 WHERE FGEN = 5"),
        m_Key(db, "SELECT FNEW_KEY FROM KEYGEN WHERE FGEN = 5"),
        m_InsertDc(db, "INSERT INTO DC (FID, FSTAD, FBSN, FFIN, FPER_ISMONTH, FPER_ID) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"),
        m_Insert(db, "INSERT INTO UREN (FDC, FPROD, FDATUM, FRVOL) VALUES (?1, ?2, ?3, ?4)"),
        m_Others(db, "SELECT U.FPROD, U.FDATUM, DC.FSTAD, DC.FBSN, DC.FFIN FROM UREN U, DC, PRODUCTEN P WHERE U.FDATUM "
                     ">= ?1 AND U.FDATUM <= ?2 AND U.FDC = DC.FID AND U.FPROD = P.FID AND (P.FEENHEID = 4 OR P.FEENHEID "
                     "= 1) ORDER BY FPROD, FDATUM") {}

  void Run(const std::string& sWorkbook) {
    struct TLine {
      int32_t nDate, nTwsNr, nBsn, nStad, nFin, nEenheid;
      std::string sCode;
      double rUren;
    };
    std::vector<TLine> Lines;
    {
      TZqXlsFile Xls;
      Xls.Open(sWorkbook);
      const TZqXlsFile* x = &Xls;
      for (int r = 2; r <= Xls.RowCount(); ++r)
        Lines.push_back({XlsCellInt(x, r, 1, 0), XlsCellInt(x, r, 25, 0), XlsCellInt(x, r, 34, 0),
                         XlsCellInt(x, r, 36, 0), CentralStation::FinOfText(XlsCellStr(x, r, 18, false)),
                         CentralStation::EenheidOfText(XlsCellStr(x, r, 22, false)), XlsCellStr(x, r, 19, true),
                         XlsCellFloat(x, r, 9, "Uren / aantal")});
    }
    int32_t nMin = 0, nMax = 0;
    for (const TLine& L : Lines) {
      nMin = nMin == 0 ? L.nDate : std::min(nMin, L.nDate);
      nMax = std::max(nMax, L.nDate);
    }
    WholeMonthsRange(nMin, nMax, nMin, nMax);
    Exec("BEGIN");
    // Each trajectory's days of the file, in hours or minutes as the trajectory counts.
    struct TTraj {
      int32_t nStad, nBsn, nFin, nEenheid;
      std::map<int32_t, double> Days;
    };
    std::map<int32_t, TTraj> Trajs;
    for (const TLine& L : Lines) {
      m_Traj.Bind(L.nTwsNr, L.nStad, L.sCode, L.nBsn);
      if (!m_Traj.Row()) continue;
      const int32_t nProd = m_Traj.Int(0);
      m_Unit.Bind(nProd);
      const int32_t nUnit = m_Unit.Row() ? m_Unit.Int(0) : 0;
      TTraj& T = Trajs.try_emplace(nProd, TTraj{L.nStad, L.nBsn, L.nFin, L.nEenheid, {}}).first->second;
      T.Days[L.nDate] += L.rUren * (nUnit == 1 && L.nEenheid == 4 ? 60 : 1);
    }
    for (const auto& [nProd, T] : Trajs)
      for (int32_t nDay = nMin; nDay <= nMax; ++nDay) {
        const auto it = T.Days.find(nDay);
        Rule(nProd, nDay, T.nStad, T.nBsn, T.nFin, T.nEenheid, it == T.Days.end() ? 0.0 : it->second);
      }
    struct TOther {
      int32_t nProd, nDate, nStad, nBsn, nFin;
    };
    std::vector<TOther> Others;
    for (m_Others.Bind(nMin, nMax); m_Others.Row();)
      if (!Trajs.count(m_Others.Int(0)))
        Others.push_back({m_Others.Int(0), m_Others.Int(1), m_Others.Int(2), m_Others.Int(3), m_Others.Int(4)});
    for (const TOther& O : Others) Rule(O.nProd, O.nDate, O.nStad, O.nBsn, O.nFin, 0, 0);
    Exec("COMMIT");
  }
  int nStores = 0, nRemovals = 0;

 private:
  void Exec(const char* pSql) {
    if (sqlite3_exec(m_Db, pSql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(m_Db));
  }
  // The hours rule of one day, as the program applies it, and its write.
  void Rule(int32_t nProd, int32_t nDate, int32_t nStad, int32_t nBsn, int32_t nFin, int32_t nEenheid, double rNew) {
    m_Stored.Bind(nProd, nDate);
    const bool bHad = m_Stored.Row();
    const int32_t nRowDc = bHad ? m_Stored.Int(0) : 0;
    const double rOld = bHad ? m_Stored.Real(1) : 0;
    if (std::fabs(rNew - rOld) <= 0.005) return;
    m_Prod.Bind(nProd);
    if (!m_Prod.Row()) throw std::runtime_error("no trajectory");
    const int32_t nDcPeriode = m_Prod.Int(0), nOrg = m_Prod.Int(1);
    const bool bPgb = m_Prod.Int(2) != 0;
    m_Period.Bind(nDcPeriode != 0 ? 1 : 0, nDate);
    if (!m_Period.Row()) throw std::runtime_error("no period");
    const int32_t nPeriod = m_Period.Int(0);
    const int32_t nDcBsn = nFin < 2 && !bPgb && nStad < 10000 ? 0 : nBsn;
    m_Dc.Bind(nStad, nDcBsn, nFin, nDcPeriode, nPeriod);
    int32_t nDc = m_Dc.Row() ? m_Dc.Int(0) : 0;
    if (bHad && nRowDc != 0) nDc = nRowDc;
    if (rNew != 0) {
      m_Tariff.Bind(nProd, nDate);
      const int32_t nTariffUnit = m_Tariff.Row() ? m_Tariff.Int(0) : 0;
      m_Active.Bind(nOrg, nDate);
      bool bActive = m_Active.Row() && m_Active.Int(0) > 0;
      if (bActive) {
        m_Dates.Bind(nOrg);
        const bool bRow = m_Dates.Row();
        const int32_t nBegin = bRow ? m_Dates.Int(0) : 0, nEnd = bRow ? m_Dates.Int(1) : 0;
        bActive = nBegin != nEnd && nDate >= nBegin && nDate <= nEnd;
      }
      if (!bActive || nTariffUnit == 0 || rNew < 0 ||
          ((nEenheid == 82 || nEenheid == 84) && nTariffUnit == 21 && DayOfTheWeek(nDate) != 7))
        return;
    }
    if (nDc != 0) {
      m_Claims.Bind(nDc);
      if (m_Claims.Row() && m_Claims.Int(0) > 0) throw std::runtime_error("the raw import covers no claimed periods");
    }
    if (bHad && rNew != 0) {
      m_Update.Bind(rNew, nProd, nDate).Run();
      ++nStores;
    } else if (bHad) {
      m_Delete.Bind(nProd, nDate).Run();
      m_DeleteDc.Bind(nRowDc).Run();
      ++nRemovals;
    } else {
      if (nDc == 0) {
        m_NextKey.Bind().Run();
        m_Key.Bind();
        nDc = m_Key.Row() ? m_Key.Int(0) : 0;
        m_InsertDc.Bind(nDc, nStad, nDcBsn, nFin, nDcPeriode, nPeriod).Run();
      }
      m_Insert.Bind(nDc, nProd, nDate, rNew).Run();
      ++nStores;
    }
  }
  sqlite3* m_Db;
  TRaw m_Traj, m_Unit, m_Stored, m_Prod, m_Period, m_Dc, m_Tariff, m_Active, m_Dates, m_Claims, m_Update, m_Delete,
      m_DeleteDc, m_NextKey, m_Key, m_InsertDc, m_Insert, m_Others;
};

// The hour rows, for the check that both sides end alike (not timed).
std::string HourRows(TDM& Dm) {
  std::string s;
  TSqlStatement Q(Dm.dbLocal, "SELECT FPROD, FDATUM, FDC, FRVOL FROM UREN ORDER BY FPROD, FDATUM");
  while (Q.Step()) s += FormatUS("%d %d %d %.17g\n", Q.ColumnInt(0), Q.ColumnInt(1), Q.ColumnInt(2), Q.ColumnDouble(3));
  return s;
}

const TCsBenchFiles& Files() {
  static const TCsBenchFiles& F =
      MakeCsBenchFiles("hourimport", ScaledLargeAdminSize(LargeAdminScale(1.0)), kLines, kTrajectories);
  return F;
}

// The progress steps of one import: when each came, with its text and percentage.
struct TSteps {
  std::vector<std::chrono::steady_clock::time_point> At;
  std::vector<std::string> Texts;
  // The longest stretch between two steps over the whole; sLongest tells where it ended.
  double LongestShare(double& rLongest, std::string& sLongest) const {
    rLongest = 0;
    for (size_t i = 1; i < At.size(); ++i) {
      const double r = std::chrono::duration<double>(At[i] - At[i - 1]).count();
      if (r > rLongest) {
        rLongest = r;
        sLongest = Texts[i - 1] + " .. " + Texts[i];
      }
    }
    const double rWhole = At.size() < 2 ? 0 : std::chrono::duration<double>(At.back() - At.front()).count();
    return rWhole > 0 ? rLongest / rWhole : 1;
  }
};

// Times one side on a fresh copy of the template; answers the seconds and the hour rows after it, and for the
// program its progress steps.
double TimeSide(bool bProgram, std::string& sRows, int& nStores, int& nRemovals, TSteps& Steps) {
  const TCsBenchFiles& F = Files();
  fs::copy_file(F.sTemplateDb, F.sDb, fs::copy_options::overwrite_existing);
  TDM Dm;
  Dm.OpenDatabase(F.sDb, DefaultDbSecrets());
  double r = 0;
  if (bProgram) {
    r = TimeCsImport(Dm, F, [&Steps](const std::string& sText, int nPct) {
      Steps.At.push_back(std::chrono::steady_clock::now());
      Steps.Texts.push_back(FormatUS("%s (%d %%)", sText, nPct));
    });
  } else {
    TRawImport Raw(Dm.dbLocal.Handle());
    r = bench::Seconds([&] { Raw.Run(F.sExport); });
    nStores = Raw.nStores;
    nRemovals = Raw.nRemovals;
  }
  sRows = HourRows(Dm);
  Dm.CloseDatabase();
  return r;
}

}  // namespace

TVL_BENCH_TARGET(HourImportAgainstRawWork) {
  std::vector<double> Ratios, StepShares;
  double rImport = 0, rRaw = 0, rLongestStep = 0;
  std::string sLongestStep;
  size_t nSteps = 0;
  int nStores = 0, nRemovals = 0;
  for (int i = 0; i < kRounds; ++i) {
    std::string sImported, sRaw;
    int n1 = 0, n2 = 0;
    double tImport, tRaw;
    TSteps Steps, NoSteps;
    if (i % 2 == 0) {
      tImport = TimeSide(true, sImported, n1, n2, Steps);
      tRaw = TimeSide(false, sRaw, nStores, nRemovals, NoSteps);
    } else {
      tRaw = TimeSide(false, sRaw, nStores, nRemovals, NoSteps);
      tImport = TimeSide(true, sImported, n1, n2, Steps);
    }
    if (sImported != sRaw) throw std::runtime_error("the import and the raw work end with different hour rows");
    Ratios.push_back(tImport / tRaw);
    rImport += tImport;
    rRaw += tRaw;
    double rLongest = 0;
    std::string sLongest;
    StepShares.push_back(Steps.LongestShare(rLongest, sLongest));
    if (rLongest > rLongestStep) {
      rLongestStep = rLongest;
      sLongestStep = sLongest;
    }
    nSteps = Steps.At.size() - 2;
  }
  bench::RecordRatios("Central Station import of " + std::to_string(kLines) +
                          " lines / the same look-ups, checks and writes as raw statements",
                      kLimit, Ratios, bench::TRule::Median,
                      FormatUS("mean %.0f ms against %.0f ms, %d stores and %d removals, %.0f lines/s",
                               rImport * 1000 / kRounds, rRaw * 1000 / kRounds, nStores, nRemovals,
                               kLines * kRounds / rImport));
  bench::RecordRatios("Central Station import of " + std::to_string(kLines) +
                          " lines: its longest stretch without a progress step / the whole import",
                      kStepLimit, StepShares, bench::TRule::Median,
                      FormatUS("%d steps; longest %.0f ms of a mean %.0f ms, between %s", static_cast<int>(nSteps),
                               rLongestStep * 1000, rImport * 1000 / kRounds, sLongestStep));
}

TVL_BENCH_MAIN()
