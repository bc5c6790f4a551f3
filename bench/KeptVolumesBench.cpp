// The kept realised volumes (the triggers on UREN) during the largest Central Station import, into an
// administration whose trajectories hold 1,500 hour rows each: the import with the triggers against the same
// import on a copy of the same database with those triggers dropped. Both must end with the same hour rows, and
// the kept volumes with the sums of the hour rows. Target: the median round at most 1.2x.
// The same for the triggers that mark the claims grid's kept figures of a claim row stale.
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BenchVerdict.h"
#include "CentralStationExport.h"
#include "LargeAdmin.h"
#include "database/DataModule.h"
#include "database/DbSchema.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLines = 18998;
constexpr int kTrajectories = 1000;
constexpr int kHoursPerTrajectory = 1500;
constexpr int kRounds = 5;
constexpr double kLimit = 1.2;

const TCsBenchFiles& Files() {
  TLargeAdminSize Size;
  Size.nTrajectories = kTrajectories;
  Size.nHourRows = kTrajectories * kHoursPerTrajectory;
  static const TCsBenchFiles& F = MakeCsBenchFiles("keptvolumes", Size, kLines, kTrajectories);
  return F;
}

std::string Rows(TDM& Dm, const std::string& sSql) {
  std::string s;
  TSqlStatement Q(Dm.dbLocal, sSql);
  while (Q.Step()) s += Q.ColumnText(0) + " " + Q.ColumnText(1) + " " + Q.ColumnText(2) + "\n";
  return s;
}

// Imports the export into a fresh copy of the template, with or without the triggers; answers the
// seconds of the import and the hour rows after it.
const std::vector<std::string> kVolumeTriggers = {"TR_UREN_SUM_INS", "TR_UREN_SUM_UPD", "TR_UREN_SUM_MOVE",
                                                  "TR_UREN_SUM_DEL"};
const std::vector<std::string> kClaimRowTriggers = {"TR_DCK_UREN_INS", "TR_DCK_UREN_UPD", "TR_DCK_UREN_DEL"};

double TimeSide(bool bKept, std::string& sHours, int& nWrites, const std::vector<std::string>& Triggers) {
  const TCsBenchFiles& F = Files();
  fs::copy_file(F.sTemplateDb, F.sDb, fs::copy_options::overwrite_existing);
  TDM Dm;
  Dm.OpenDatabase(F.sDb, DefaultDbSecrets());
  if (!bKept)
    for (const std::string& sTrigger : Triggers) Dm.DbExecSQL("DROP TRIGGER " + sTrigger);
  const int nBefore = sqlite3_total_changes(Dm.dbLocal.Handle());
  const double r = TimeCsImport(Dm, F);
  nWrites = sqlite3_total_changes(Dm.dbLocal.Handle()) - nBefore;
  sHours = Rows(Dm, "SELECT FPROD, FDATUM, FRVOL FROM UREN ORDER BY FPROD, FDATUM");
  if (bKept && Triggers == kVolumeTriggers && Rows(Dm, "SELECT FPROD, FCOUNT, FRVOL_E6 FROM UREN_PROD_SUM ORDER BY FPROD") !=
                   Rows(Dm, "SELECT FPROD, COUNT(*), SUM(" + DbRvolMicroSql("FRVOL") +
                                ") FROM UREN GROUP BY FPROD ORDER BY FPROD"))
    throw std::runtime_error("the kept volumes are not the sums of the hour rows");
  Dm.CloseDatabase();
  return r;
}

}  // namespace

void KeptDuringAnHourImport(const std::vector<std::string>& Triggers, const std::string& sWhat) {
  std::vector<double> Ratios;
  double rKept = 0, rBare = 0;
  int nWrites = 0;
  for (int i = 0; i < kRounds; ++i) {
    std::string sKept, sBare;
    int nKeptWrites = 0;
    double tKept, tBare;
    if (i % 2 == 0) {
      tKept = TimeSide(true, sKept, nKeptWrites, Triggers);
      tBare = TimeSide(false, sBare, nWrites, Triggers);
    } else {
      tBare = TimeSide(false, sBare, nWrites, Triggers);
      tKept = TimeSide(true, sKept, nKeptWrites, Triggers);
    }
    if (sKept != sBare) throw std::runtime_error("the two imports end with different hour rows");
    Ratios.push_back(tKept / tBare);
    rKept += tKept;
    rBare += tBare;
  }
  bench::RecordRatios("Central Station import of " + std::to_string(kLines) + " lines with the kept " + sWhat + ", " +
                          std::to_string(kHoursPerTrajectory) + " hours per trajectory / the same without them",
                      kLimit, Ratios, bench::TRule::Median,
                      FormatUS("mean %.0f ms against %.0f ms, %d writes without the triggers", rKept * 1000 / kRounds,
                               rBare * 1000 / kRounds, nWrites));
}

TVL_BENCH_TARGET(KeptVolumesDuringAnHourImport) { KeptDuringAnHourImport(kVolumeTriggers, "volumes"); }

TVL_BENCH_TARGET(KeptClaimRowFiguresDuringAnHourImport) {
  KeptDuringAnHourImport(kClaimRowTriggers, "claim row figures");
}

TVL_BENCH_MAIN()
