#pragma once
// A Central Station export for the hour-import benchmarks, the tariffs its trajectories need in
// an administration made by GenerateLargeAdmin, and a host that answers every question with yes.
#include <xlsxwriter.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "BenchVerdict.h"
#include "QuietRoles.h"
#include "LargeAdmin.h"
#include "claims/CentralStationImport.h"
#include "components/ZQLogUtils.h"

// The quiet roles; the import's steps go to OnStep.
struct TCsBenchRoles : TQuietRoles {
  // Called at every progress step the import shows, with its text and percentage.
  std::function<void(const std::string&, int)> OnStep;
  void ShowFeedback(const std::string& sText, const std::string&, int nPct) override {
    if (OnStep) OnStep(sText, nPct);
  }
};

struct TCsBenchHost : ICentralStationHost, IHoursHost {
  std::string sInbox, sReports;
  std::string InboxDir() override { return sInbox; }
  std::string ReportsDir() override { return sReports; }
  bool AskYesNo(const std::string&) override { return false; }
  bool MoveToTrash(const std::string&) override { return true; }
  void ArchiveFile(const std::string&) override {}
  bool IsActionAllowed(const std::string&, TRights, std::string&) override { return true; }
  IZqJobHost& Roles() override { return Quiet; }
  IZqQuestions& Questions() override { return Quiet; }
  TCsBenchRoles Quiet;
};

// nLines lines of March 2020, 1.5 hours each, over the first nTrajectories trajectories.
inline void WriteCentralStationExport(const std::string& sFile, int nLines, int nTrajectories) {
  lxw_workbook* pBook = workbook_new(sFile.c_str());
  lxw_worksheet* p = workbook_add_worksheet(pBook, "Export");
  const std::pair<int, const char*> kHeaders[] = {{1, "Datum"},       {9, "Uren / aantal"}, {18, "Onderdeel"},
                                                  {19, "Productcode"}, {22, "Eenheid"},      {23, "Type"},
                                                  {25, "Toewijzingsnummer"}, {34, "Bsn"},    {36, "Gemeentecode"}};
  for (const auto& [nCol, s] : kHeaders) worksheet_write_string(p, 0, static_cast<lxw_col_t>(nCol - 1), s, nullptr);
  const int32_t nMarch = EncodeDate(2020, 3, 1);
  for (int k = 0; k < nLines; ++k) {
    const auto r = static_cast<lxw_row_t>(k + 1);
    const int i = k % nTrajectories;
    worksheet_write_number(p, r, 0, nMarch + (k / nTrajectories) % 31, nullptr);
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

// The trajectories of the export need a tariff to take hours.
inline void AddExportTariffs(TDM& Dm, int nTrajectories) {
  TSqlTransaction Tx = Dm.StartTransaction();
  for (int nDeb = 1; nDeb <= 50; ++nDeb)
    Dm.DbExecSQL(FormatUS("INSERT INTO CONTRACTEN (FID, FSTAD, FFIN, FCATEGORIE, FCODE, FBEGINDATUM, FEINDDATUM, "
                          "FEENHEID, FPRIJS) VALUES (%d, %d, 1, 45, '45A01', %d, 2147483647, 4, 6500)",
                          900000 + nDeb, nDeb, EncodeDate(2019, 1, 1)));
  for (int i = 0; i < nTrajectories; ++i)
    Dm.DbExecSQL(FormatUS("INSERT INTO PROD_CONTRACT (FPROD, FCONTRACT, FSTART, FSTOP) VALUES (%d, %d, %d, "
                          "2147483647)",
                          LargeAdmin::kFirstKey + i, 900000 + i % 50 + 1, EncodeDate(2019, 1, 1)));
  Tx.Commit();
}

// A temporary home with an administration of Size as template, its tariffs and the export;
// removed at the end of the program.
struct TCsBenchFiles {
  std::filesystem::path Home;
  std::string sTemplateDb, sDb, sExport;
  TCsBenchHost Host;
};

inline const TCsBenchFiles& MakeCsBenchFiles(const std::string& sWhat, const TLargeAdminSize& Size, int nLines,
                                             int nTrajectories) {
  namespace fs = std::filesystem;
  auto* F = new TCsBenchFiles;
  F->Home = bench::UniqueTempDir(sWhat);
  bench::AtEnd().push_back([F] {
    std::error_code ec;
    fs::remove_all(F->Home, ec);
    delete F;
  });
  InitLog((F->Home / "Logs").string(), sWhat, llWarning);
  F->sTemplateDb = (F->Home / "template.sdb").string();
  F->sDb = (F->Home / "run.sdb").string();
  TDM Dm;
  Dm.CreateNewDatabaseFile(F->sTemplateDb, DefaultDbSecrets());
  Dm.OpenDatabase(F->sTemplateDb, DefaultDbSecrets());
  GenerateLargeAdmin(Dm, Size);
  AddExportTariffs(Dm, nTrajectories);
  Dm.CloseDatabase();
  F->Host.sInbox = (F->Home / "Inbox").string();
  F->Host.sReports = (F->Home / "Reports").string();
  fs::create_directories(F->Host.sInbox);
  fs::create_directories(F->Host.sReports);
  F->sExport = (F->Home / "export.xlsx").string();
  WriteCentralStationExport(F->sExport, nLines, nTrajectories);
  return *F;
}

// The program's import of the export into Dm, from the Inbox; answers its seconds. OnStep, when
// given, is called at every progress step, and with "start" at 0 and "end" at 100 around the import.
inline double TimeCsImport(TDM& Dm, const TCsBenchFiles& F,
                           std::function<void(const std::string&, int)> OnStep = {}) {
  namespace fs = std::filesystem;
  const std::string sInboxFile = (fs::path(F.Host.sInbox) / "Export CS maart.xlsx").string();
  fs::copy_file(F.sExport, sInboxFile, fs::copy_options::overwrite_existing);
  bool bImported = false, bChanged = false;
  TCsBenchHost Host = F.Host;
  Host.Quiet.OnStep = std::move(OnStep);
  const double r = bench::Seconds([&] {
    if (Host.Quiet.OnStep) Host.Quiet.OnStep("start", 0);
    TCentralStationImport Import(Dm, Host, Host);
    Import.ImportFile(sInboxFile, bImported, bChanged);
    if (Host.Quiet.OnStep) Host.Quiet.OnStep("end", 100);
  });
  if (!bImported || !bChanged) throw std::runtime_error("the import stored nothing");
  return r;
}
