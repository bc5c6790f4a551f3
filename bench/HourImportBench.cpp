// A Central Station export of the largest size accepted (18,999 rows with the header) imported into the large administration, against
// reading the same workbook alone through the workbook layer. The import makes the file
// the time registration of the month it covers: every day of every trajectory in the file
// and the removal of the other trajectories' hours of that month go through the hours rule.
// Target: at most 10x the read. Prints lines per second, the ratios and a verdict.
#include <stdlib.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "LargeAdmin.h"
#include "claims/CentralStationImport.h"
#include "claims/WorkbookCellReaders.h"
#include "components/ZQLogUtils.h"
#include "database/DataModule.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLines = 18998;  // with the header the most rows an export may have
constexpr int kTrajectories = 1000;
constexpr int kRounds = 3;
constexpr double kLimit = 10.0;

struct THost : ICentralStationHost, IHoursHost {
  std::string sInbox, sReports;
  std::string InboxDir() override { return sInbox; }
  std::string ReportsDir() override { return sReports; }
  void ShowFeedbackStep(const std::string&, int) override {}
  bool AskOkCancel(TZqDlgKind, const std::string&) override { return true; }
  bool AskYesNo(const std::string&) override { return false; }
  void ShowMessage(TZqDlgKind, const std::string&) override {}
  bool MoveToTrash(const std::string&) override { return true; }
  void ArchiveFile(const std::string&) override {}
  void OpenReport(const std::string&) override {}
  bool IsActionAllowed(const std::string&, TRights, std::string&) override { return true; }
};

void WriteExport(const std::string& sFile) {
  lxw_workbook* pBook = workbook_new(sFile.c_str());
  lxw_worksheet* p = workbook_add_worksheet(pBook, "Export");
  const std::pair<int, const char*> kHeaders[] = {{1, "Datum"},       {9, "Uren / aantal"}, {18, "Onderdeel"},
                                                  {19, "Productcode"}, {22, "Eenheid"},      {23, "Type"},
                                                  {25, "Toewijzingsnummer"}, {34, "Bsn"},    {36, "Gemeentecode"}};
  for (const auto& [nCol, s] : kHeaders) worksheet_write_string(p, 0, static_cast<lxw_col_t>(nCol - 1), s, nullptr);
  const int32_t nMarch = EncodeDate(2020, 3, 1);
  for (int k = 0; k < kLines; ++k) {
    const auto r = static_cast<lxw_row_t>(k + 1);
    const int i = k % kTrajectories;
    worksheet_write_number(p, r, 0, nMarch + (k / kTrajectories) % 31, nullptr);
    worksheet_write_number(p, r, 8, 1.5, nullptr);
    worksheet_write_string(p, r, 17, "Jeugdwet", nullptr);
    worksheet_write_string(p, r, 18, "45A01", nullptr);
    worksheet_write_string(p, r, 21, "Per uur", nullptr);
    worksheet_write_string(p, r, 22, "ZIN", nullptr);
    worksheet_write_number(p, r, 24, 500000 + i, nullptr);
    worksheet_write_number(p, r, 33, 100000000 + i % 10000 + 1, nullptr);
    worksheet_write_number(p, r, 35, i % 50 + 1, nullptr);
  }
  workbook_close(pBook);
}

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  char sTemplate[] = "/tmp/tvl-bench-hourimport-XXXXXX";
  const fs::path Home = mkdtemp(sTemplate);
  InitLog((Home / "Logs").string(), "HourImportBench", llWarning);
  const std::string sTemplateDb = (Home / "template.sdb").string(), sDb = (Home / "run.sdb").string();
  {
    TDM Dm;
    Dm.CreateNewDatabaseFile(sTemplateDb, DefaultDbSecrets());
    Dm.OpenDatabase(sTemplateDb, DefaultDbSecrets());
    GenerateLargeAdmin(Dm);
    // The trajectories of the file need a tariff to take hours.
    TSqlTransaction Tx = Dm.StartTransaction();
    for (int nDeb = 1; nDeb <= 50; ++nDeb)
      Dm.DbExecSQL(FormatUS("INSERT INTO CONTRACTEN (FID, FSTAD, FFIN, FCATEGORIE, FCODE, FBEGINDATUM, FEINDDATUM, "
                            "FEENHEID, FPRIJS) VALUES (%d, %d, 1, 45, '45A01', %d, 2147483647, 4, 6500)",
                            900000 + nDeb, nDeb, EncodeDate(2019, 1, 1)));
    for (int i = 0; i < kTrajectories; ++i)
      Dm.DbExecSQL(FormatUS("INSERT INTO PROD_CONTRACT (FPROD, FCONTRACT, FSTART, FSTOP) VALUES (%d, %d, %d, "
                            "2147483647)",
                            LargeAdmin::kFirstKey + i, 900000 + i % 50 + 1, EncodeDate(2019, 1, 1)));
    Tx.Commit();
    Dm.CloseDatabase();
  }
  THost Host;
  Host.sInbox = (Home / "Inbox").string();
  Host.sReports = (Home / "Reports").string();
  fs::create_directories(Host.sInbox);
  fs::create_directories(Host.sReports);
  const std::string sExport = (Home / "export.xlsx").string();
  WriteExport(sExport);

  std::vector<double> Reads, Imports;
  for (int nRound = 0; nRound < kRounds; ++nRound) {
    auto t0 = std::chrono::steady_clock::now();
    {
      TZqXlsFile Xls;
      Xls.Open(sExport);
      size_t nBytes = 0;
      for (int r = 1; r <= Xls.RowCount(); ++r)
        for (int c = 1; c <= Xls.ColCount(); ++c) nBytes += XlsCellStr(&Xls, r, c, true).size();
      if (nBytes == 0) std::puts("");
    }
    Reads.push_back(Seconds(t0));

    fs::copy_file(sTemplateDb, sDb, fs::copy_options::overwrite_existing);
    const std::string sInboxFile = (fs::path(Host.sInbox) / "Export CS maart.xlsx").string();
    fs::copy_file(sExport, sInboxFile, fs::copy_options::overwrite_existing);
    TDM Dm;
    Dm.OpenDatabase(sDb, DefaultDbSecrets());
    bool bImported = false, bChanged = false;
    t0 = std::chrono::steady_clock::now();
    TCentralStationImport Import(Dm, Host, Host);
    Import.ImportFile(sInboxFile, bImported, bChanged);
    Imports.push_back(Seconds(t0));
    Dm.CloseDatabase();
    if (!bImported || !bChanged) {
      std::fprintf(stderr, "the import stored nothing\n");
      return 2;
    }
  }
  std::vector<double> Ratios;
  for (int i = 0; i < kRounds; ++i) Ratios.push_back(Imports[i] / Reads[i]);
  std::sort(Ratios.begin(), Ratios.end());
  std::sort(Imports.begin(), Imports.end());
  const bool bHolds = Ratios.back() <= kLimit;
  std::printf("Central Station import of %d lines into the large administration: %.0f lines/s (median %.2f s)\n",
              kLines, kLines / Imports[kRounds / 2], Imports[kRounds / 2]);
  std::printf("import / read of the same workbook: min %.1fx median %.1fx max %.1fx, limit %.0fx: %s\n", Ratios[0],
              Ratios[kRounds / 2], Ratios.back(), kLimit, bHolds ? "holds" : "falls short");
  std::error_code ec;
  fs::remove_all(Home, ec);
  return bHolds ? 0 : 1;
}
