// The hours check report of one year (2020) of the large administration (TVL_BENCH_SCALE, 1:
// 30,000 trajectories, 2M hours over 2019 and 2020, every trajectory with a tariff), as the
// report tab runs it. Targets: its peak memory at most 2x that of a raw read of that year's
// hours (the rows held in a vector, what any report of them starts from), and the resident
// memory back within 10 % of before once the file is written; a period too large for a sheet
// refused within 3x a count of its hours.
#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchMemory.h"
#include "BenchVerdict.h"
#include "LargeAdmin.h"
#include "QuietRoles.h"
#include "database/DataModule.h"
#include "reports/HoursCheckReport.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPeakLimit = 2.0, kResidentLimit = 1.10, kRefusalLimit = 3.0;

double Scale() { return LargeAdminScale(1.0); }

using TQuietHost = TQuietRoles;

struct TBench {
  fs::path Dir;
  TDbSecrets Secrets = DefaultDbSecrets();
  TDM Dm;

  TBench() {
    Dir = bench::UniqueTempDir("hourscheck");
    const std::string sFile = (Dir / DB_FILE_NAME).string();
    Dm.m_sDataDir = Dir.string();
    fs::create_directories(Dm.ReportsDir());
    Dm.CreateNewDatabaseFile(sFile, Secrets);
    Dm.OpenDatabase(sFile, Secrets, TSqlLockingMode::slmNormal);
    DM = &Dm;
    const double r = Scale();
    GenerateLargeAdmin(Dm, ScaledLargeAdminSize(r));
    GiveEveryTrajectoryATariff(Dm);
  }
  ~TBench() {
    DM = nullptr;
    Dm.CloseDatabase();
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
};

TBench& Bench() { return bench::Shared<TBench>(); }

TReportInputs Inputs(int nRun) {
  TReportInputs In;
  In.Period = {EncodeDate(2020, 1, 1), EncodeDate(2020, 12, 31)};
  In.sReportsDir = Bench().Dm.ReportsDir();
  In.nToday = EncodeDate(2021, 2, 1);
  In.dtNow = EncodeDate(2021, 2, 1) + nRun / 86400.0;  // each run a file of its own name
  return In;
}

int g_nRun = 0;

// The report, its file removed again; the number of bytes written.
long RunReport() {
  TQuietHost Host;
  RunHoursCheckReport(Bench().Dm, Host, Inputs(++g_nRun));
  if (Host.sOpened.empty()) throw std::runtime_error("the report wrote no file");
  const auto nBytes = static_cast<long>(fs::file_size(Host.sOpened));
  fs::remove(Host.sOpened);
  return nBytes;
}

struct THour {
  int64_t nProd;
  int32_t nDay, nDc;
  double rVol;
};

// The raw read: the year's hours held, as a report that keeps them would.
size_t RawRead() {
  TSqlStatement Q(Bench().Dm.dbLocal, "SELECT FPROD, FDATUM, FDC, FRVOL FROM UREN WHERE FDATUM >= ?1 AND FDATUM <= ?2");
  const TReportInputs In = Inputs(0);
  Q.BindInt(1, In.Period.nBegin);
  Q.BindInt(2, In.Period.nEnd);
  std::vector<THour> Hours;
  while (Q.Step()) Hours.push_back({Q.ColumnInt64(0), Q.ColumnInt(1), Q.ColumnInt(2), Q.ColumnDouble(3)});
  if (Hours.size() < 1000) throw std::runtime_error("only " + std::to_string(Hours.size()) + " hours in the year");
  return Hours.size();
}

long ResidentKb() {
  std::ifstream Status("/proc/self/status");
  for (std::string s; std::getline(Status, s);)
    if (s.starts_with("VmRSS:")) return std::stol(s.substr(6));
  throw std::runtime_error("no VmRSS in /proc/self/status");
}

}  // namespace

TVL_BENCH_TARGET(HoursCheckPeakMemoryAgainstRawRead) {
  const auto t0 = std::chrono::steady_clock::now();
  const long nBytes = RunReport();  // also warms the page cache for both
  const double rSec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("hours check of 2020: %.1f s, %.1f MB written, %zu hours\n", rSec, nBytes / 1048576.0, RawRead());
  bench::MemoryTarget("HoursCheckPeakMemoryAgainstRawRead", kPeakLimit, [] { return RunReport(); },
                      [] { return RawRead(); });
}

// Before and after each run, in the program's own process: what the report held must be given back.
TVL_BENCH_TARGET(HoursCheckResidentAfterAgainstBefore) {
  RunReport();
  std::vector<double> Ratios;
  long nBefore = 0, nAfter = 0;
  for (int i = 0; i < 3; ++i) {
    malloc_trim(0);
    const long a = ResidentKb();
    RunReport();
    const long b = ResidentKb();
    nBefore += a;
    nAfter += b;
    Ratios.push_back(static_cast<double>(b) / static_cast<double>(a));
  }
  char sNote[120];
  std::snprintf(sNote, sizeof sNote, "mean %.1f MB after against %.1f MB before", nAfter / 3 / 1024.0,
                nBefore / 3 / 1024.0);
  bench::RecordRatios("HoursCheckResidentAfterAgainstBefore", kResidentLimit, std::move(Ratios), bench::TRule::Median,
                      sNote);
}

// A period that cannot fit a sheet: the year 2020 from scale 3 on, below that 2019 and 2020.
TReportPeriod TooLarge() {
  return {EncodeDate(Scale() >= 3 ? 2020 : 2019, 1, 1), EncodeDate(2020, 12, 31)};
}

// The report of a period that does not fit is refused before it reads the rows: the time to
// its refusal against a count of the period's hours.
TVL_BENCH_TARGET(HoursCheckRefusalAgainstCount) {
  TReportInputs In = Inputs(0);
  In.Period = TooLarge();
  int64_t nHours = 0;
  bench::RatioTarget(
      "hours check of a period too large for a sheet, its refusal against a count of the period's hours",
      kRefusalLimit, 3,
      [&] {
        TQuietHost Host;
        try {
          RunHoursCheckReport(Bench().Dm, Host, In);
        } catch (const std::exception& E) {
          if (std::string(E.what()).find("meer tijdregistratie dan een werkblad kan bevatten") != std::string::npos)
            return;
          throw;
        }
        throw std::runtime_error("the period was not refused");
      },
      [&] {
        TSqlStatement Q(Bench().Dm.dbLocal, "SELECT COUNT(*) FROM UREN WHERE FDATUM >= ?1 AND FDATUM <= ?2");
        Q.BindInt(1, In.Period.nBegin);
        Q.BindInt(2, In.Period.nEnd);
        if (Q.Step()) nHours = Q.ColumnInt64(0);
      });
  std::printf("hours in the refused period: %lld\n", static_cast<long long>(nHours));
}

TVL_BENCH_MAIN()
