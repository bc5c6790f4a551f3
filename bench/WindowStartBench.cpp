// The program's start on a fresh administration, on the large one and on three times
// the large one, from the data module's start to the main window shown (offscreen,
// dialogs answered by the seams), with a plain copy of each database file beside it;
// and a reload of the trajectory list on the large administration against one raw
// statement reading the same rows and columns.
#include <sqlite3.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchVerdict.h"
#include "LargeAdmin.h"
#include "database/DataModule.h"
#include "platform/ui/ZqQtServices.h"
#include "shell/MainFrm.h"
#include "shell/ShellProgram.h"

namespace {

namespace fs = std::filesystem;

class TSilentDialogs : public IZqDialogs {
 public:
  void ShowMessage(TZqDlgKind, const std::string&) override {}
};

struct TAdminHome {
  fs::path Home;
  std::string sDbFile;
  TAdminHome(const std::string& sWhat, int nTimes) {
    Home = bench::UniqueTempDir("window-" + sWhat);
    fs::create_directories(Home / "Tovenlark" / "DB");
    sDbFile = (Home / "Tovenlark" / "DB" / DB_FILE_NAME).string();
    TDM Dm;
    Dm.CreateNewDatabaseFile(sDbFile, DefaultDbSecrets());
    Dm.OpenDatabase(sDbFile, DefaultDbSecrets());
    Dm.DbExecSQL("UPDATE SETTINGS SET FAANBIEDER = 12345678, FNO_PWD_WARN = 1");
    if (nTimes > 0) {
      TLargeAdminSize Size;
      Size.nClients *= nTimes;
      Size.nTrajectories *= nTimes;
      Size.nHourRows *= nTimes;
      Size.nClaimLines *= nTimes;
      GenerateLargeAdmin(Dm, Size);
    }
    Dm.CloseDatabase();
  }
  ~TAdminHome() {
    std::error_code ec;
    fs::remove_all(Home, ec);
  }
  double CopySeconds() const {
    const fs::path Dest = Home / "plain-copy.sdb";
    const double r = bench::Seconds([&] { fs::copy_file(sDbFile, Dest, fs::copy_options::overwrite_existing); });
    fs::remove(Dest);
    return r;
  }
};

// One start up to the window shown; InWindow runs while it is up.
double StartSeconds(const TAdminHome& H, const std::function<void(TFrmMain&)>& InWindow = {}) {
  TSilentDialogs Dialogs;
  TShellProgramOptions Opt;
  Opt.sHomeDir = H.Home.string();
  double rSeconds = 0;
  const auto t0 = std::chrono::steady_clock::now();
  Opt.RunLoop = [&](TFrmMain& Main) {
    Main.show();
    QApplication::processEvents();
    rSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!Main.isVisible()) throw std::runtime_error("the main window did not show");
    if (InWindow) InWindow(Main);
    Main.close();
    return 0;
  };
  if (RunShellProgram(Dialogs, Opt) != 0) throw std::runtime_error("the program ended with an error");
  return rSeconds;
}

// The rows and columns the trajectory list shows, read by one raw statement prepared once.
const char* const kRawListSql =
    "SELECT P.FID, P.FAAN, P.FISPGB, P.FFIN, P.FTWS_NR, P.FBES_INGANGSDATUM, P.FTWS_INGANGSDATUM, "
    "P.FTWS_EINDDATUM, P.FCATEGORIE, P.FCODE, P.FVOLUME, P.FEENHEID, P.FFREQUENTIE, C.FDISPLAYNAAM, C.FSORTNAAM, "
    "(SELECT G.FNAAM FROM GEMEENTEN G WHERE G.FCODE = P.FSTAD), "
    "(SELECT COUNT(*) FROM PROD_CONTRACT PC WHERE PC.FPROD = P.FID), "
    "(SELECT AP.FSTART FROM ACTIVE_PROD_PERIODS AP WHERE AP.FPROD = P.FORG_ID ORDER BY AP.FSTART DESC LIMIT 1), "
    "(SELECT SUM(U.FRVOL) FROM UREN U WHERE U.FPROD = P.FID), "
    "(SELECT MAX(MP.FVW_STATE) FROM MSG_PROD MP WHERE MP.FPROD = P.FID) "
    "FROM PRODUCTEN P JOIN CLIENTEN C ON P.FBSN = C.FBSN WHERE P.FID > 0 AND P.FAAN <> 0 "
    "ORDER BY C.FSORTNAAM, P.FCATEGORIE, P.FID";

TVL_BENCH_TARGET(MainWindowStart) {
  int argc = 1;
  char sName[] = "tvl_bench_WindowStartBench";
  char* argv[] = {sName, nullptr};
  TZqApplication App(argc, argv);
  TQtModifierKeys Keys;
  SetModifierKeys(&Keys);
  TQtMainThreadQueue Queue;
  SetMainThreadQueue(&Queue);
  const TZqModalRunner Old = SetModalRunner([](QDialog&) { return static_cast<int>(QMessageBox::Ok); });

  const TAdminHome Fresh("fresh", 0), X1("x1", 1), X3("x3", 3);
  std::vector<double> R1, R3, RList;
  double rFresh = 0, rX1 = 0, rX3 = 0, rCopy1 = 0, rCopy3 = 0, rList = 0, rRaw = 0;
  constexpr int kRounds = 3;
  for (int i = 0; i < kRounds; ++i) {
    const double f = StartSeconds(Fresh);
    double tList = 0, tRaw = 0;
    const double x1 = StartSeconds(X1, [&](TFrmMain& Main) {
      sqlite3_stmt* pStmt = nullptr;
      sqlite3_prepare_v2(DM->dbLocal.Handle(), kRawListSql, -1, &pStmt, nullptr);
      if (pStmt == nullptr) throw std::runtime_error(sqlite3_errmsg(DM->dbLocal.Handle()));
      size_t nRows = 0;
      auto Raw = [&] {
        nRows = 0;
        while (sqlite3_step(pStmt) == SQLITE_ROW) {
          for (int c = 0; c < sqlite3_column_count(pStmt); ++c) benchmark::DoNotOptimize(sqlite3_column_text(pStmt, c));
          ++nRows;
        }
        sqlite3_reset(pStmt);
      };
      auto Reload = [&] {
        Main.GrdPrMain->SetSelectedSilent(-1);
        Main.Screens().LoadProductenGridFromDB(Main);
      };
      for (int k = 0; k < 2; ++k) {
        if ((i + k) % 2 == 0) {
          tList += bench::Seconds(Reload);
          tRaw += bench::Seconds(Raw);
        } else {
          tRaw += bench::Seconds(Raw);
          tList += bench::Seconds(Reload);
        }
      }
      sqlite3_finalize(pStmt);
      if (static_cast<int>(nRows) != Main.GrdPrMain->RowCount()) throw std::runtime_error("list and raw rows differ");
    });
    const double x3 = StartSeconds(X3);
    rCopy1 += X1.CopySeconds();
    rCopy3 += X3.CopySeconds();
    R1.push_back(x1 / f);
    R3.push_back(x3 / x1);
    RList.push_back(tList / tRaw);
    rFresh += f, rX1 += x1, rX3 += x3, rList += tList / 2, rRaw += tRaw / 2;
  }
  SetModalRunner(Old);
  SetMainThreadQueue(nullptr);
  SetModifierKeys(nullptr);
  auto Ms = [](double r) { return std::to_string(static_cast<int>(r * 1000 / kRounds)) + " ms"; };
  bench::RecordRatios("main window x1 / fresh", 3.0, R1, bench::TRule::Median,
                      "mean " + Ms(rX1) + " against " + Ms(rFresh) + ", plain copy of the x1 file " + Ms(rCopy1) +
                          " (" + std::to_string(fs::file_size(X1.sDbFile) / 1000000) + " MB)");
  bench::RecordRatios("main window x3 / x1", 2.0, R3, bench::TRule::Median,
                      "mean " + Ms(rX3) + " against " + Ms(rX1) + ", plain copy of the x3 file " + Ms(rCopy3) +
                          " (" + std::to_string(fs::file_size(X3.sDbFile) / 1000000) + " MB)");
  bench::RecordRatios("trajectory list reload x1 / raw statement", 3.0, RList, bench::TRule::Median,
                      "mean " + Ms(rList) + " against " + Ms(rRaw));
}

}  // namespace

TVL_BENCH_MAIN()
