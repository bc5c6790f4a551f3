// The claims overview and the trajectory overview of the large administration (50,000
// claim lines, 30,000 trajectories with 2,000,000 hours), each written as the report tab
// writes it (reading, deriving the cells, the workbook model and its save), against
// libxlsxwriter writing the same cells with the same formats and widths directly, in the
// same run. The baseline gets the cells for free (taken from the written report once,
// before timing), so the ratio also carries the report's own reading of the database.
// Target: at most 2x. Run: ./bench.sh (or tvl_bench_ReportWriteBench).
#include <xlsxwriter.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BenchVerdict.h"
#include "LargeAdmin.h"
#include "QuietRoles.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "platform/workbook/ZqXlsLoader.h"
#include "reports/ClaimsOverviewReport.h"
#include "reports/TrajectoryOverviewReport.h"

namespace {

namespace fs = std::filesystem;

constexpr double kTarget = 2.0;
constexpr int kRounds = 4;

using TQuietHost = TQuietRoles;

struct TBenchDb {
  fs::path Dir;
  TDbSecrets Secrets = DefaultDbSecrets();
  TDM Dm;

  TBenchDb() {
    Dir = bench::UniqueTempDir("reports");
    const std::string sFile = (Dir / DB_FILE_NAME).string();
    Dm.m_sDataDir = Dir.string();
    fs::create_directories(Dm.ReportsDir());
    Dm.CreateNewDatabaseFile(sFile, Secrets);
    Dm.OpenDatabase(sFile, Secrets, TSqlLockingMode::slmNormal);
    DM = &Dm;
    GenerateLargeAdmin(Dm);
    // The generated claim messages get their claim header (the claim row of their debtor and
    // month) and every other one an answer, so that the overview lists every line.
    using namespace LargeAdmin;
    Dm.DbExecSQL(FormatUS(
        "INSERT INTO MSG_HDR_303 (FMSG, FDC, FIS_INVOICE, FDC_INV_NBR, FDC_INGEDIEND) SELECT M.FID, "
        "%d + (M.FSTAD - 1) * %d + (CAST(strftime('%%Y', (M.FDATUM - 25569) * 86400, 'unixepoch') AS INTEGER) - 2015) * 12 + "
        "CAST(strftime('%%m', (M.FDATUM - 25569) * 86400, 'unixepoch') AS INTEGER) - 1, M.FID %% 3 = 0, 'F' || M.FID, 0 "
        "FROM MSG_HDR M",
        kFirstKey, kMonths));
    Dm.DbExecSQL("UPDATE MSG_HDR SET FDATUM_REPLY = FDATUM + 20 WHERE FID % 2 = 0");
    Dm.DbExecSQL("UPDATE MSG_PROD_303_LINE SET FDC_IS_OK = FLINE_REF % 5 <> 0, FRET = '0001'");
  }
  ~TBenchDb() {
    DM = nullptr;
    Dm.CloseDatabase();
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
};

TBenchDb& Db() { return bench::Shared<TBenchDb>(); }

TReportInputs Inputs(int nRun) {
  TReportInputs In;
  In.sReportsDir = Db().Dm.ReportsDir();
  In.nToday = EncodeDate(2020, 6, 1);
  In.dtNow = EncodeDate(2020, 6, 1) + nRun / 86400.0;  // each run a file of its own name
  return In;
}

// The cells of a written report, to be written again directly.
struct TFlatSheet {
  struct TCol {
    double dWidth;
    int nFormat;
  };
  struct TCell {
    int nRow, nCol, nFormat;
    bool bText;
    double d;
    std::string s;
  };
  std::vector<TCell> Cells;
  std::map<int, TCol> Cols;
  std::vector<TZqCellFormat> Formats;
  size_t nRows = 0;
};

TFlatSheet Flatten(const std::string& sFile) {
  TZqWorkbook Book;
  ZqLoadXlsx(sFile, Book);
  const TZqSheet& s = Book.Sheet(1);
  TFlatSheet F;
  for (int i = 0; i < Book.FormatCount(); ++i) F.Formats.push_back(Book.Format(i));
  for (const auto& [nCol, c] : s.Cols()) F.Cols[nCol] = {c.dWidth, c.nFormat};
  for (const auto& [nRow, r] : s.Rows())
    for (const auto& [nCol, c] : r.Cells)
      F.Cells.push_back({nRow, nCol, c.nFormat, c.Kind == TZqCellKind::Text, c.dNumber, c.sText});
  F.nRows = s.Rows().size();
  return F;
}

// libxlsxwriter on its own: the same formats, widths and cells.
void WriteDirect(const TFlatSheet& F, const std::string& sFile) {
  lxw_workbook* pBook = workbook_new(sFile.c_str());
  lxw_worksheet* pSheet = workbook_add_worksheet(pBook, "Blad1");
  std::vector<lxw_format*> Fmt(F.Formats.size(), nullptr);
  for (size_t i = 1; i < F.Formats.size(); ++i) {
    const TZqCellFormat& f = F.Formats[i];
    Fmt[i] = workbook_add_format(pBook);
    if (f.Font.bBold) format_set_bold(Fmt[i]);
    if (f.bWrap) format_set_text_wrap(Fmt[i]);
    if (f.HAlign == TZqHAlign::Center) format_set_align(Fmt[i], LXW_ALIGN_CENTER);
    if (f.HAlign == TZqHAlign::Right) format_set_align(Fmt[i], LXW_ALIGN_RIGHT);
    if (f.sNumFormat != "General") format_set_num_format(Fmt[i], f.sNumFormat.c_str());
  }
  auto At = [&](int n) { return n > 0 && static_cast<size_t>(n) < Fmt.size() ? Fmt[static_cast<size_t>(n)] : nullptr; };
  for (const auto& [nCol, c] : F.Cols)
    worksheet_set_column(pSheet, static_cast<lxw_col_t>(nCol - 1), static_cast<lxw_col_t>(nCol - 1), c.dWidth,
                         At(c.nFormat));
  for (const TFlatSheet::TCell& c : F.Cells) {
    const auto r = static_cast<lxw_row_t>(c.nRow - 1);
    const auto k = static_cast<lxw_col_t>(c.nCol - 1);
    if (c.bText) worksheet_write_string(pSheet, r, k, c.s.c_str(), At(c.nFormat));
    else worksheet_write_number(pSheet, r, k, c.d, At(c.nFormat));
  }
  if (workbook_close(pBook) != LXW_NO_ERROR) throw std::runtime_error("libxlsxwriter failed on " + sFile);
}

void Target(const std::string& sName, const std::string& sPrefix,
            const std::function<void(const TReportInputs&)>& RunReport) {
  TBenchDb& B = Db();
  int nRun = 0;
  RunReport(Inputs(++nRun));
  const std::string sFirst = ReportFilePath(B.Dm.ReportsDir(), sPrefix + ReportStamp(Inputs(nRun).dtNow) + ".xlsx");
  const TFlatSheet F = Flatten(sFirst);
  if (F.nRows < 1000) throw std::runtime_error(sName + ": only " + std::to_string(F.nRows) + " rows");
  const std::string sDirect = (fs::path(B.Dm.ReportsDir()) / "direct.xlsx").string();
  bench::TVerdict& V = bench::RatioTarget(
      sName, kTarget, kRounds, [&] { RunReport(Inputs(++nRun)); }, [&] { WriteDirect(F, sDirect); });
  V.sNote += "; " + std::to_string(F.nRows - 1) + " rows, " + std::to_string(F.Cells.size()) + " cells";
  for (const auto& e : fs::directory_iterator(B.Dm.ReportsDir())) fs::remove(e.path());
}

}  // namespace

TVL_BENCH_TARGET(ClaimsOverviewAgainstDirectWrite) {
  TQuietHost Host;
  Target("ClaimsOverviewAgainstDirectWrite", "Declaraties ",
         [&](const TReportInputs& In) { RunClaimsOverviewReport(Db().Dm, Host, In); });
}

TVL_BENCH_TARGET(TrajectoryOverviewAgainstDirectWrite) {
  TQuietHost Host;
  Target("TrajectoryOverviewAgainstDirectWrite", "Zorgtrajecten ",
         [&](const TReportInputs& In) { RunTrajectoryOverviewReport(Db().Dm, Host, In, true); });
}

TVL_BENCH_MAIN()
