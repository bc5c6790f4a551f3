// A month end of the working office on the large administration, through the claims screen
// of the main window: the grid opened, rows of the last month declared one by one (claim
// messages, delivered to a sender that confirms at once) and one invoice printed as a PDF.
// A heartbeat timer on the GUI thread ticks every 20 ms while the event loop runs; the time
// between two ticks is a moment the window neither repaints nor takes input. Each action's
// longest such gap is printed with the status line before and after it.
// Then twenty rows declared one after another through the screen, against twenty
// declarations without the screen's refresh: at most 2x. Last, the claims screen's first open
// with every row to compute and its open with kept figures, scale 3 against scale 0.1.
// Target: no gap longer than 0.25 s, in every action. It is a fixed time rather than a ratio
// against a raw read because what it guards is what the user sees: a window that stops
// painting for longer than that looks hung, however fast the machine is (the raw read of the
// declared row is printed beside it for comparison). A status text set inside a gap does
// not count as progress: nothing is painted until the event loop runs.
// TVL_BENCH_SCALE sets the size (1: 30,000 trajectories, 2M hours); TVL_BENCH_MONTH_END_ROWS
// the claim rows declared (3). Run offscreen: QT_QPA_PLATFORM=offscreen ./bench.sh (or
// tvl_bench_MonthEndBench).
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <sqlite3.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchVerdict.h"
#include "LargeAdmin.h"
#include "claims/ClaimsDeclare.h"
#include "claims/ui/ClaimDetailsFrm.h"
#include "claims/ui/ClaimsFrm.h"
#include "components/ZQLogUtils.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/ZorgClasses_Request315.h"
#include "platform/os/ZqOsProcess.h"
#include "platform/ui/ZqQtServices.h"
#include "platform/workbook/ZqPdfRenderer.h"
#include "shell/MainFrm.h"
#include "shell/ShellDataAdapter.h"
#include "shell/ShellScreens.h"

namespace {

namespace fs = std::filesystem;

constexpr double kGapLimit = 0.25, kMonthEndLimit = 2.0;
constexpr int kMonthEndRows = 20;
constexpr int kBeatMs = 20;
// The first debtor: its rows are invoiced as a PDF, the others claimed by message. Its code
// is known once the administration is made.
int32_t g_nPdfDebtor = 0;

int RowsToDeclare() {
  const char* s = std::getenv("TVL_BENCH_MONTH_END_ROWS");
  return s && *s ? std::max(1, std::atoi(s)) : 3;
}

// Confirms every delivery at once, as VECOZO's service does when it accepts the file.
class TConfirmingSender final : public IZqMessageSender {
 public:
  explicit TConfirmingSender(TDM& Dm) : m_Dm(Dm) {}
  bool SoapPush(const std::string&, int, int, int nMsgType, const std::string& sOwnIdent, const std::string&,
                const std::string&, const std::string&) override {
    m_Dm.MessageAccepted(nMsgType, sOwnIdent);
    ++nPushes;
    return true;
  }
  int nPushes = 0;

 private:
  TDM& m_Dm;
};

class TSoapOn final : public IMsgSendSetting {
 public:
  bool ChkStUseSoap() const override { return true; }
};

class TQuietDialogs final : public IZqDialogs {
 public:
  void ShowMessage(TZqDlgKind, const std::string& sMsg) override {
    std::printf("  message: %s\n", sMsg.substr(0, 160).c_str());
  }
};

// The window's own opener, except that a written PDF is not handed to the desktop's viewer.
class TNoViewer final : public IZqCommandRunner {
 public:
  bool Start(const std::vector<std::string>& Argv) override {
    Opened.push_back(Argv.back());
    return true;
  }
  std::vector<std::string> Opened;
};

// Every gap of the event loop, the longest per action: apart those that end on a step of the
// claims grid's load (its batches, whose speed is the grid's own benchmark) and all others.
class THeartbeat {
 public:
  struct TGap {
    double r = 0;
    std::string sBefore, sAfter;  // the status line at the tick before and after it
  };
  struct TAction {
    std::string sName;
    TGap GridLoad, Other;
  };
  explicit THeartbeat(TFrmMain& Main) : m_Main(Main) {
    m_Timer.setTimerType(Qt::PreciseTimer);
    m_Timer.setInterval(kBeatMs);
    QObject::connect(&m_Timer, &QTimer::timeout, [this] { Tick(); });
    m_Clock.start();
    m_sLast = Status();
    m_Timer.start();
  }
  void Start(const std::string& sAction) { Actions.push_back(TAction{sAction, {}, {}}); }
  void Stop() { m_Timer.stop(); }
  std::vector<TAction> Actions;

 private:
  std::string Status() const {
    return FromQ(m_Main.LbStatus->text()) + Format(" [%d %%]", static_cast<int>(m_Main.Progress()));
  }
  void Tick() {
    const double rNow = static_cast<double>(m_Clock.nsecsElapsed()) * 1e-9;
    const std::string sNow = Status();
    const double rGap = rNow - m_rLast;
    if (!Actions.empty()) {
      TGap& G = sNow.rfind("Declaraties laden...", 0) == 0 ? Actions.back().GridLoad : Actions.back().Other;
      if (rGap > G.r) G = TGap{rGap, m_sLast, sNow};
    }
    m_rLast = rNow;
    m_sLast = sNow;
  }
  TFrmMain& m_Main;
  QTimer m_Timer;
  QElapsedTimer m_Clock;
  double m_rLast = 0;
  std::string m_sLast;
};

struct TBench {
  fs::path Dir;
  TDbSecrets Secrets = DefaultDbSecrets();
  TDM Dm;
  TConfirmingSender Sender{Dm};
  TSoapOn Soap;
  sqlite3* pRaw = nullptr;

  TBench() : TBench(LargeAdminScale(1.0)) {}
  explicit TBench(double rScale) {
    Dir = bench::UniqueTempDir("monthend");
    InitLog((Dir / "Logs").string(), "Tovenlark", llInfo);
    fs::create_directories(Dir / "DB");
    Dm.m_sDataDir = Dir.string();
    Dm.m_sIniDir = Dir.string();
    fs::create_directories(Dm.OutboxDir());
    const std::string sFile = (Dir / "DB" / DB_FILE_NAME).string();
    Dm.CreateNewDatabaseFile(sFile, Secrets);
    Dm.OpenDatabase(sFile, Secrets, TSqlLockingMode::slmNormal);
    DM = &Dm;
    Dm.Login.m_bAllowWrite.store(true);
    Dm.SetMessageSender(&Sender);
    Dm.SetMsgSendSetting(&Soap);
    GenerateLargeAdmin(Dm, ScaledLargeAdminSize(rScale));
    GiveEveryTrajectoryATariff(Dm);
    DeclareAsAnswered(Dm, "DC.FPER_ID <= 70", "CASE WHEN DC.FID % 3 = 0 THEN 6 ELSE 5 END");
    g_nPdfDebtor = GiveDebtorsKnownCodes(Dm).front();
    Dm.DbExecSQL("UPDATE SETTINGS SET FAANBIEDER = 12345678");
    Dm.DbExecSQL(FormatUS("UPDATE GEMEENTEN SET FDECLARE_TYPE = %d WHERE FCODE = %d", dctPdfInvoice, g_nPdfDebtor));
    sqlite3_open_v2(sFile.c_str(), &pRaw, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_key(pRaw, Secrets.sPageKey.data(), static_cast<int>(Secrets.sPageKey.size()));
  }
  ~TBench() {
    sqlite3_close_v2(pRaw);
    Dm.SetMessageSender(nullptr);
    Dm.SetMsgSendSetting(nullptr);
    DM = nullptr;
    Dm.CloseDatabase();
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }

  // The raw read of one claim row: its hours summed per trajectory, and its trajectories.
  double RawRowRead(int32_t nDc) {
    return bench::Seconds([&] {
      sqlite3_stmt* p = nullptr;
      sqlite3_prepare_v2(pRaw,
                         "SELECT U.FPROD, SUM(U.FRVOL), P.FBSN, P.FTWS_NR FROM UREN U, PRODUCTEN P WHERE U.FDC = ?1 "
                         "AND P.FID = U.FPROD GROUP BY U.FPROD",
                         -1, &p, nullptr);
      sqlite3_bind_int(p, 1, nDc);
      while (sqlite3_step(p) == SQLITE_ROW) {
      }
      sqlite3_finalize(p);
    });
  }
};

// The listed row of the last month still to claim, of the PDF debtor or of another; -1: none.
int RowToDeclare(TClaimsFrm& F, bool bPdf) {
  for (int r = 0; r < F.Grid().RowCount(); ++r) {
    const TDcGridRow& R = F.Grid().Row(r);
    if (R.State == dsToDeclare && R.nPeriodID == LargeAdmin::kMonths && (R.nStad == g_nPdfDebtor) == bPdf) return r;
  }
  return -1;
}

// Selects the row as a click on it does, then presses the action button.
void DeclareRow(TClaimsFrm& F, int nRow) {
  F.GrdDcMain->selectionModel()->setCurrentIndex(F.GrdDcMain->model()->index(nRow, 0),
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  if (!F.BtDcDeclareRow->isEnabled()) throw std::runtime_error("the action button is disabled on a row to declare");
  F.BtDcDeclareRow->click();
}

// ---- The claims screen's two opens across scales ----
// The open with every row to compute (the kept figures outdated, as an upgrade leaves them) and
// the open with the figures kept, through the screen of a window of its own on a working office
// at scale 3 and at scale 0.1, in CPU time of the thread, the two scales interleaved. Targets:
// the first open grows at most as the hours it computes from (30x) with a fifth for the rest;
// the kept open at most 2x, as the listed rows are the same and only the hours behind them grow.
constexpr double kSmallScale = 0.1, kLargeScale = 3.0, kFirstOpenLimit = 36.0, kKeptOpenLimit = 2.0;
constexpr int kScaleRounds = 2;

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A working office at one scale in a window of its own, showing the claims screen.
struct TScaleWindow {
  TBench B;
  TQuietDialogs Dialogs;
  TShellDataAdapter Data{B.Dm};
  std::unique_ptr<TShellScreens> pScreens;
  std::unique_ptr<TFrmMain> pMain;
  std::unique_ptr<TQtDeclareHost> pHost;
  std::unique_ptr<TClaimsFrm> pFrm;
  explicit TScaleWindow(double rScale) : B(rScale) {
    pScreens = std::make_unique<TShellScreens>(B.Dm);
    pMain = std::make_unique<TFrmMain>(Data, Dialogs, pScreens.get(), false);
    pMain->m_Terminate = [] {};
    TFrmMain* p = pMain.get();
    ZqGuarded([p] { p->FormCreate(); });
    pMain->resize(1366, 768);
    pMain->show();
    pHost = std::make_unique<TQtDeclareHost>(*pMain);
    pFrm = std::make_unique<TClaimsFrm>(B.Dm, *pMain, *pHost, pMain->TabDeclare);
  }
  ~TScaleWindow() {
    DM = &B.Dm;
    pFrm.reset();
    pHost.reset();
    pMain.reset();
    pScreens.reset();
  }
  // The screen's open, in CPU seconds and (rWall) seconds; bAllStale: every row's figures outdated first.
  double Open(bool bAllStale, double& rWall) {
    DM = &B.Dm;
    if (bAllStale) B.Dm.DbExecSQL("UPDATE DC_KEPT SET FSTALE = FSTALE + 1");
    const double r0 = ThreadSeconds();
    rWall = bench::Seconds([&] { ZqGuarded([&] { pFrm->LoadDcGrid(); }); });
    if (pFrm->Grid().RowCount() == 0) throw std::runtime_error("the claims screen opened without rows");
    return ThreadSeconds() - r0;
  }
};

void ClaimsScreenOpensAcrossScales() {
  TScaleWindow Small(kSmallScale), Large(kLargeScale);
  double rWall = 0;
  // Each once, so that both start from a kept table that was read before.
  Small.Open(false, rWall);
  Large.Open(false, rWall);
  for (const bool bAllStale : {true, false}) {
    std::vector<double> Ratios;
    double rSmall = 0, rLarge = 0, rSmallWall = 0, rLargeWall = 0;
    for (int i = 0; i < (bAllStale ? kScaleRounds : 2 * kScaleRounds); ++i) {
      double s, l, sw, lw;
      if (i % 2 == 0) {
        l = Large.Open(bAllStale, lw);
        s = Small.Open(bAllStale, sw);
      } else {
        s = Small.Open(bAllStale, sw);
        l = Large.Open(bAllStale, lw);
      }
      rSmall += s;
      rLarge += l;
      rSmallWall += sw;
      rLargeWall += lw;
      Ratios.push_back(l / s);
    }
    const double n = static_cast<double>(Ratios.size());
    if (Small.pFrm->Grid().RowCount() != Large.pFrm->Grid().RowCount())
      throw std::runtime_error("the two scales list other rows");
    char sNote[200];
    std::snprintf(sNote, sizeof sNote, "CPU %.3f s against %.3f s (wall %.3f s against %.3f s), %d grid rows",
                  rLarge / n, rSmall / n, rLargeWall / n, rSmallWall / n, Large.pFrm->Grid().RowCount());
    bench::RecordRatios(bAllStale ? "month end: the claims screen's first open, every row to compute, scale 3 "
                                    "against scale 0.1"
                                  : "month end: the claims screen's open with kept figures, scale 3 against scale 0.1",
                        bAllStale ? kFirstOpenLimit : kKeptOpenLimit, Ratios, bench::TRule::Median, sNote);
  }
}
// ---- end of the claims screen's two opens across scales ----

TVL_BENCH_TARGET(MonthEndNeverFreezes) {
  int argc = 1;
  char sName[] = "tvl_bench_MonthEndBench";
  char* argv[] = {sName, nullptr};
  TZqApplication App(argc, argv);
  TQtMainThreadQueue Queue;
  SetMainThreadQueue(&Queue);
  TZqPdfRenderer Pdf;
  ZqSetSheetRenderer(&Pdf);
  TBench B;
  // Every dialog answers OK (the invoice date as proposed), without showing.
  const TZqModalRunner OldRunner = SetModalRunner([](QDialog& Dlg) {
    return qobject_cast<QMessageBox*>(&Dlg) ? static_cast<int>(QMessageBox::Ok) : static_cast<int>(QDialog::Accepted);
  });
  TQuietDialogs Dialogs;
  TShellDataAdapter Data(B.Dm);
  auto pScreens = std::make_unique<TShellScreens>(B.Dm);
  auto pMain = std::make_unique<TFrmMain>(Data, Dialogs, pScreens.get(), false);
  pMain->m_Terminate = [] {};
  TFrmMain* p = pMain.get();
  ZqGuarded([p] { p->FormCreate(); });
  pMain->resize(1366, 768);
  pMain->show();
  TNoViewer Viewer;
  pMain->SetCommandRunner(&Viewer);
  TQtDeclareHost Host(*pMain);
  auto pFrm = std::make_unique<TClaimsFrm>(B.Dm, *pMain, Host, pMain->TabDeclare);

  THeartbeat Beat(*pMain);
  std::vector<std::pair<std::string, std::function<void()>>> Actions;
  Actions.emplace_back("open the claims screen", [&] { pFrm->LoadDcGrid(); });
  std::vector<int32_t> Declared;
  for (int i = 0; i < RowsToDeclare() + 1; ++i) {
    const bool bPdf = i == RowsToDeclare();
    Actions.emplace_back(bPdf ? "declare a row as a PDF invoice" : Format("declare row %d of the last month", i + 1),
                         [&, bPdf] {
                           const int nRow = RowToDeclare(*pFrm, bPdf);
                           if (nRow < 0) throw std::runtime_error("no row of the last month left to declare");
                           Declared.push_back(pFrm->Grid().Row(nRow).nDcID);
                           const int nBefore = B.Dm.DbGetInt("SELECT COUNT(*) FROM MSG_HDR_303");
                           ZqGuarded([&] { DeclareRow(*pFrm, nRow); });
                           if (B.Dm.DbGetInt("SELECT COUNT(*) FROM MSG_HDR_303") != nBefore + 1)
                             throw std::runtime_error("the row was not declared");
                         });
  }
  // The invoice again from its claim's details, and back to the claims screen (which reads that claim row again).
  auto RowOf = [&](int32_t nDc) {
    for (int r = 0; r < pFrm->Grid().RowCount(); ++r)
      if (pFrm->Grid().Row(r).nDcID == nDc) return r;
    throw std::runtime_error("the invoiced row is not listed");
  };
  Actions.emplace_back("open the invoice's claim details", [&] {
    pFrm->GrdDcMain->selectionModel()->setCurrentIndex(pFrm->GrdDcMain->model()->index(RowOf(Declared.back()), 0),
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ZqGuarded([&] { pFrm->BtDcDetails->click(); });
    if (pMain->TC->currentWidget() != pMain->TabDeclareDetails) throw std::runtime_error("the details did not open");
  });
  Actions.emplace_back("print the invoice from the details", [&] {
    if (!pFrm->Details().BtDdPrintInvoice->isEnabled()) throw std::runtime_error("no invoice to print in the details");
    ZqGuarded([&] { pFrm->Details().BtDdPrintInvoice->click(); });
    if (Viewer.Opened.size() != 2) throw std::runtime_error("the invoice was not printed from the details");
  });
  Actions.emplace_back("back from the details", [&] {
    ZqGuarded([&] { pFrm->Details().BtDdBack->click(); });
    if (pMain->TC->currentWidget() != pMain->TabDeclare) throw std::runtime_error("not back on the claims screen");
  });
  // The actions run one after another from the event loop, a moment of idle loop between them.
  QEventLoop Loop;
  size_t nNext = 0;
  std::string sError;
  std::function<void()> RunNext = [&] {
    if (nNext == Actions.size() || !sError.empty()) {
      Loop.quit();
      return;
    }
    auto& [sAction, Fn] = Actions[nNext++];
    Beat.Start(sAction);
    try {
      Fn();
    } catch (const std::exception& E) {
      sError = sAction + ": " + E.what();
    }
    QTimer::singleShot(200, RunNext);
  };
  QTimer::singleShot(200, RunNext);
  Loop.exec();
  // The month end's bulk: rows declared one after another through the action button, each
  // with the grid's refresh, against as many declarations alone (the core's, without the
  // screen or a refresh), the two interleaved. Its pauses are not the heartbeat's.
  Beat.Stop();
  std::set<int32_t> Used(Declared.begin(), Declared.end());
  auto NextRow = [&] {
    for (int r = 0; r < pFrm->Grid().RowCount(); ++r) {
      const TDcGridRow& R = pFrm->Grid().Row(r);
      if (R.State == dsToDeclare && R.nStad != g_nPdfDebtor && Used.insert(R.nDcID).second) return r;
    }
    throw std::runtime_error("no row left to declare");
  };
  auto Bulk = [&] {
    double rWhole = 0, rAlone = 0;
    const int nBefore = B.Dm.DbGetInt("SELECT COUNT(*) FROM MSG_HDR_303");
    for (int i = 0; i < kMonthEndRows; ++i) {
      const int nRow = NextRow();
      rWhole += bench::Seconds([&] { ZqGuarded([&] { DeclareRow(*pFrm, nRow); }); });
      const TDcGridRow Row = pFrm->Grid().Row(NextRow());
      rAlone += bench::Seconds([&] {
        if (DeclareClaimRow(B.Dm, Host, Row) == 0) throw std::runtime_error("a row was not declared");
      });
    }
    if (B.Dm.DbGetInt("SELECT COUNT(*) FROM MSG_HDR_303") != nBefore + 2 * kMonthEndRows)
      throw std::runtime_error("not every row was declared");
    char sBulk[160];
    std::snprintf(sBulk, sizeof sBulk, "%.2f s through the screen against %.2f s of declarations alone", rWhole,
                  rAlone);
    bench::RecordRatios(Format("month end: %d rows declared one after another through the claims screen, against %d "
                               "declarations without the grid's refresh",
                               kMonthEndRows, kMonthEndRows),
                        kMonthEndLimit, {rWhole / rAlone}, bench::TRule::Median, sBulk);
  };
  if (sError.empty()) {
    try {
      Bulk();
    } catch (const std::exception& E) {
      sError = std::string("the month end's bulk: ") + E.what();
    }
  }
  if (sError.empty()) {
    try {
      ClaimsScreenOpensAcrossScales();
    } catch (const std::exception& E) {
      sError = std::string("the claims screen across scales: ") + E.what();
    }
    DM = &B.Dm;
  }
  SetModalRunner(OldRunner);
  ZqSetSheetRenderer(nullptr);
  SetMainThreadQueue(nullptr);
  if (!sError.empty()) throw std::runtime_error(sError);

  std::vector<double> Others, All;
  for (const THeartbeat::TAction& A : Beat.Actions) {
    for (const auto& [sWhat, G] : {std::pair{"outside the grid load", A.Other}, std::pair{"grid load", A.GridLoad}})
      std::printf("%-36s %-22s longest gap %6.3f s, status before \"%s\", after \"%s\"\n", A.sName.c_str(), sWhat,
                  G.r, G.sBefore.c_str(), G.sAfter.c_str());
    Others.push_back(A.Other.r / kGapLimit);
    All.push_back(std::max(A.Other.r, A.GridLoad.r) / kGapLimit);
  }
  double rRaw = 0;
  for (const int32_t nDc : Declared) rRaw = std::max(rRaw, B.RawRowRead(nDc));
  char sNote[160];
  std::snprintf(sNote, sizeof sNote, "ratio = gap / %.2f s; %d deliveries; raw read of a declared row %.1f ms",
                kGapLimit, B.Sender.nPushes, rRaw * 1000);
  bench::RecordRatios("month end: each action's longest gap of the event loop outside the claims grid's batches, "
                      "against 0.25 s",
                      1.0, Others, bench::TRule::EveryRound, sNote);
  bench::RecordRatios("month end: each action's longest gap of the event loop, the grid's batches included, against "
                      "0.25 s",
                      1.0, All, bench::TRule::EveryRound, sNote);
  pFrm.reset();
  pMain.reset();
  pScreens.reset();
}

}  // namespace

TVL_BENCH_MAIN()
