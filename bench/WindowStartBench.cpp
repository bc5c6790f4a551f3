// The program's start as users wait for it: the program itself is started as a process on a
// fresh administration, on the large one and on three times the large one, and timed from the
// process start to its main window painted with the first screenful of the trajectory list, and
// to the list complete (offscreen; the program's start-up measurement mode reports both moments
// and then closes the window, and reports any dialog instead of waiting on it).
// A plain copy of each database file is timed beside it, and the read of the realised volumes
// the trajectory list shows, as one raw statement over the sums the database keeps. Then a reload of the trajectory list
// on the large administration against one raw statement reading the same rows and columns.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchVerdict.h"
#include "LargeAdmin.h"
#include "database/DataModule.h"
#include "platform/ui/ZqQtServices.h"
#include "shell/MainFrm.h"
#include "shell/ShellProgram.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

class TSilentDialogs : public IZqDialogs {
 public:
  void ShowMessage(TZqDlgKind, const std::string&) override {}
};

struct TAdminHome {
  std::string sWhat;
  fs::path Home;
  std::string sDbFile;
  TAdminHome(const std::string& sName, int nTimes) : sWhat(sName) {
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
  // The realised volumes of all trajectories as the trajectory list reads them, as one raw
  // statement over the kept sums (the file opened beforehand, not timed).
  double AggregateSeconds() const {
    TDM Dm;
    Dm.OpenDatabase(sDbFile, DefaultDbSecrets());
    double rSum = 0;
    const double r = bench::Seconds([&] {
      TSqlStatement Q(Dm.dbLocal, "SELECT FPROD, FRVOL FROM UREN_PROD_SUM");
      while (Q.Step()) rSum += Q.ColumnDouble(1);
    });
    benchmark::DoNotOptimize(rSum);
    Dm.CloseDatabase();
    return r;
  }
  std::string SizeText() const { return std::to_string(fs::file_size(sDbFile) / 1000000) + " MB"; }
};

struct TProcessStart {
  double rSeconds = 0;   // process start to the window painted, timed here
  double rInside = 0;    // the program's own figure, from its main() on
  double rListed = 0;    // process start to the trajectory list complete, timed here
};

// Starts the program on H's home and waits for its report; the run's end is not timed.
TProcessStart StartProcess(const TAdminHome& H) {
  int Pipe[2];
  if (pipe2(Pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDOUT_FILENO);
  std::vector<std::string> Env;
  for (char** p = environ; *p != nullptr; ++p) {
    const std::string s = *p;
    if (s.rfind("HOME=", 0) != 0 && s.rfind("QT_QPA_PLATFORM=", 0) != 0 && s.rfind("TVL_MEASURE_START=", 0) != 0)
      Env.push_back(s);
  }
  Env.push_back("HOME=" + H.Home.string());
  Env.push_back("QT_QPA_PLATFORM=offscreen");
  Env.push_back("TVL_MEASURE_START=1");
  std::vector<char*> EnvP;
  for (std::string& s : Env) EnvP.push_back(s.data());
  EnvP.push_back(nullptr);
  std::string sProgram = TVL_PROGRAM_PATH;
  char* Argv[] = {sProgram.data(), nullptr};

  pid_t nPid = 0;
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = posix_spawn(&nPid, sProgram.c_str(), &Actions, nullptr, Argv, EnvP.data());
  posix_spawn_file_actions_destroy(&Actions);
  close(Pipe[1]);
  if (rc != 0) {
    close(Pipe[0]);
    throw std::runtime_error("cannot start " + sProgram + ": " + std::strerror(rc));
  }
  TProcessStart R;
  std::string sOut, sError;
  bool bShown = false, bListed = false;
  while (!bListed && sError.empty()) {
    pollfd Pfd{Pipe[0], POLLIN, 0};
    // Only a guard against a program that hangs; the figure is the time of the report.
    if (poll(&Pfd, 1, 600000) <= 0) {
      sError = "no report from the program";
      break;
    }
    char sBuf[4096];
    const ssize_t n = read(Pipe[0], sBuf, sizeof sBuf);
    const auto t1 = std::chrono::steady_clock::now();
    if (n <= 0) {
      sError = bShown ? "the program ended before its list was complete"
                      : "the program ended before its window was shown";
      break;
    }
    sOut.append(sBuf, static_cast<size_t>(n));
    for (size_t nEol; (nEol = sOut.find('\n')) != std::string::npos; sOut.erase(0, nEol + 1)) {
      const std::string sLine = sOut.substr(0, nEol);
      if (sLine.rfind("TVL-START dialog ", 0) == 0) {
        sError = "the start showed a dialog: " + sLine.substr(17);
      } else if (sLine.rfind("TVL-START shown ", 0) == 0 && sError.empty()) {
        R.rSeconds = std::chrono::duration<double>(t1 - t0).count();
        R.rInside = std::stod(sLine.substr(16)) / 1000;
        bShown = true;
      } else if (sLine.rfind("TVL-START listed ", 0) == 0 && sError.empty()) {
        if (!bShown) sError = "the list was complete before the window was shown";
        R.rListed = std::chrono::duration<double>(t1 - t0).count();
        bListed = true;
      }
    }
  }
  if (!sError.empty()) kill(nPid, SIGKILL);
  // Drain what follows the report (a dialog at closing is an error too) until the program ends.
  for (char sBuf[4096];;) {
    const ssize_t n = read(Pipe[0], sBuf, sizeof sBuf);
    if (n <= 0) break;
    sOut.append(sBuf, static_cast<size_t>(n));
  }
  close(Pipe[0]);
  int nStatus = 0;
  waitpid(nPid, &nStatus, 0);
  if (sError.empty() && sOut.find("TVL-START dialog ") != std::string::npos)
    sError = "closing showed a dialog: " + sOut.substr(sOut.find("TVL-START dialog ") + 17);
  if (sError.empty() && !(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0))
    sError = "the program ended with status " + std::to_string(nStatus);
  if (!sError.empty()) throw std::runtime_error(H.sWhat + ": " + sError);
  return R;
}

std::string MinMedMax(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto Ms = [](double r) { return std::to_string(static_cast<int>(r * 1000 + 0.5)); };
  return Ms(v.front()) + "/" + Ms(v[v.size() / 2]) + "/" + Ms(v.back()) + " ms";
}

TVL_BENCH_TARGET(MainWindowStart) {
  const TAdminHome Fresh("fresh", 0), X1("x1", 1), X3("x3", 3);
  const TAdminHome* Homes[] = {&Fresh, &X1, &X3};
  // A first start of each: it makes the first backup (later starts find it still holding the
  // unchanged file) and warms the file cache for the start and the plain copy alike.
  for (const TAdminHome* p : Homes) StartProcess(*p);
  // Nine rounds: the key derivation at each start alone (about 80 ms) varies by tens of
  // milliseconds on a shared machine, so the median of five ratios can swing either way.
  constexpr int kRounds = 9;
  std::vector<double> T[3], Inside[3], Listed[3], Copy[3], Aggregate[3], R1, R3;
  for (int i = 0; i < kRounds; ++i) {
    double t[3];
    // The order of the three starts turns each round.
    for (int k = 0; k < 3; ++k) {
      const int h = (i + k) % 3;
      const TProcessStart S = StartProcess(*Homes[h]);
      t[h] = S.rSeconds;
      T[h].push_back(S.rSeconds);
      Inside[h].push_back(S.rInside);
      Listed[h].push_back(S.rListed);
    }
    for (int h = 1; h < 3; ++h) {
      Copy[h].push_back(Homes[h]->CopySeconds());
      Aggregate[h].push_back(Homes[h]->AggregateSeconds());
    }
    R1.push_back(t[1] / t[0]);
    R3.push_back(t[2] / t[1]);
  }
  // The figures of the build that read the whole list before the window showed (medians of 5
  // rounds on a quiet machine): the window, with the complete list, after these milliseconds.
  const char* const kWholeListFirst[3] = {"240", "582", "1264"};
  auto Note = [&](int h, int nBase) {
    return "start " + MinMedMax(T[h]) + " (inside the program " + MinMedMax(Inside[h]) + ") against " +
           MinMedMax(T[nBase]) + "; the list complete after " + MinMedMax(Listed[h]) + " against " +
           MinMedMax(Listed[nBase]) + " (the window with the whole list before it came in slices: " +
           kWholeListFirst[h] + " ms against " + kWholeListFirst[nBase] + " ms); plain copy of the " +
           Homes[h]->SizeText() + " file " + MinMedMax(Copy[h]) +
           ", the list's realised volumes alone as one raw statement " + MinMedMax(Aggregate[h]);
  };
  bench::RecordRatios("main window x1 / fresh (process start to window shown with the first screenful)", 1.3, R1,
                      bench::TRule::Median, Note(1, 0));
  bench::RecordRatios("main window x3 / x1 (process start to window shown with the first screenful)", 1.3, R3,
                      bench::TRule::Median, Note(2, 1));
}

// One start up to the window shown inside this process; InWindow runs while it is up.
void RunInProcess(const TAdminHome& H, const std::function<void(TFrmMain&)>& InWindow) {
  TSilentDialogs Dialogs;
  TShellProgramOptions Opt;
  Opt.sHomeDir = H.Home.string();
  Opt.RunLoop = [&](TFrmMain& Main) {
    Main.show();
    QApplication::processEvents();
    if (!Main.isVisible()) throw std::runtime_error("the main window did not show");
    InWindow(Main);
    Main.close();
    return 0;
  };
  if (RunShellProgram(Dialogs, Opt) != 0) throw std::runtime_error("the program ended with an error");
}

// The rows and columns the trajectory list shows, read by one raw statement prepared once.
const char* const kRawListSql =
    "SELECT P.FID, P.FAAN, P.FISPGB, P.FFIN, P.FTWS_NR, P.FBES_INGANGSDATUM, P.FTWS_INGANGSDATUM, "
    "P.FTWS_EINDDATUM, P.FCATEGORIE, P.FCODE, P.FVOLUME, P.FEENHEID, P.FFREQUENTIE, C.FDISPLAYNAAM, C.FSORTNAAM, "
    "(SELECT G.FNAAM FROM GEMEENTEN G WHERE G.FCODE = P.FSTAD), "
    "(SELECT COUNT(*) FROM PROD_CONTRACT PC WHERE PC.FPROD = P.FID), "
    "(SELECT AP.FSTART FROM ACTIVE_PROD_PERIODS AP WHERE AP.FPROD = P.FORG_ID ORDER BY AP.FSTART DESC LIMIT 1), "
    "(SELECT S.FRVOL FROM UREN_PROD_SUM S WHERE S.FPROD = P.FID), "
    "(SELECT MAX(MP.FVW_STATE) FROM MSG_PROD MP WHERE MP.FPROD = P.FID) "
    "FROM PRODUCTEN P JOIN CLIENTEN C ON P.FBSN = C.FBSN WHERE P.FID > 0 AND P.FAAN <> 0 "
    "ORDER BY C.FSORTNAAM, P.FCATEGORIE, P.FID";

TVL_BENCH_TARGET(TrajectoryListReload) {
  int argc = 1;
  char sName[] = "tvl_bench_WindowStartBench";
  char* argv[] = {sName, nullptr};
  TZqApplication App(argc, argv);
  TQtModifierKeys Keys;
  SetModifierKeys(&Keys);
  TQtMainThreadQueue Queue;
  SetMainThreadQueue(&Queue);
  const TZqModalRunner Old = SetModalRunner([](QDialog&) { return static_cast<int>(QMessageBox::Ok); });

  const TAdminHome X1("list-x1", 1);
  std::vector<double> RList;
  double rList = 0, rRaw = 0;
  constexpr int kRounds = 5;
  RunInProcess(X1, [&](TFrmMain& Main) {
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
    for (int i = 0; i < kRounds; ++i) {
      double tList, tRaw;
      if (i % 2 == 0) {
        tList = bench::Seconds(Reload);
        tRaw = bench::Seconds(Raw);
      } else {
        tRaw = bench::Seconds(Raw);
        tList = bench::Seconds(Reload);
      }
      RList.push_back(tList / tRaw);
      rList += tList, rRaw += tRaw;
    }
    sqlite3_finalize(pStmt);
    if (static_cast<int>(nRows) != Main.GrdPrMain->RowCount()) throw std::runtime_error("list and raw rows differ");
  });
  SetModalRunner(Old);
  SetMainThreadQueue(nullptr);
  SetModifierKeys(nullptr);
  auto Ms = [](double r) { return std::to_string(static_cast<int>(r * 1000 / kRounds)) + " ms"; };
  bench::RecordRatios("trajectory list reload x1 / raw statement", 3.0, RList, bench::TRule::Median,
                      "mean " + Ms(rList) + " against " + Ms(rRaw));
}

}  // namespace

TVL_BENCH_MAIN()
