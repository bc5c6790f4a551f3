// The longest moments the window stands still on the largest administration (scale 3 unless
// TVL_BENCH_SCALE says otherwise: 90,000 trajectories, 6,000,000 hours), in the program run
// inside this process as users run it: the start of a changed administration (its backup copy,
// the window and the trajectory list complete), the week screen opened from the side menu,
// two jumps to a typed date, and "Berichten ophalen" with a Central Station export of 18,998
// lines in the Inbox (checked, stored, the screens shown again); then, in rounds of their own, the
// claims screen's first open with every row to compute, the declaration of one row and the open
// with the figures kept (each over 2 s also shows a step at least every second).
// A heartbeat timer on the GUI thread ticks every 20 ms while the event loop runs; the time
// between two ticks is a moment nothing is painted and no input is taken. Target: each action's
// longest gap at most 0.25 s in every round. A fixed time rather than a ratio against a raw
// read, as in the month end harness: what it guards is what the user sees, a window that stops
// painting for longer looks hung however fast the machine is.
// Each round starts from the same administration, copied from a template made once.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchVerdict.h"
#include "CentralStationExport.h"
#include "LargeAdmin.h"
#include "care/ui/TrajectoriesFrm.h"
#include "claims/ui/ClaimsFrm.h"
#include "claims/ui/TimeRegFrm.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "platform/ui/ZqQtServices.h"
#include "shell/MainFrm.h"
#include "shell/ShellProgram.h"
#include "shell/ShellScreens.h"

namespace {

namespace fs = std::filesystem;

constexpr double kGapLimit = 0.25;
constexpr int kBeatMs = 20;
constexpr int kRounds = 2;
constexpr int kCsLines = 18998;  // with the header the most rows an export may have
constexpr int kCsTrajectories = 1000;

class TSilentDialogs final : public IZqDialogs {
 public:
  void ShowMessage(TZqDlgKind, const std::string& sMsg) override { Shown.push_back(sMsg); }
  std::vector<std::string> Shown;
};

// The status line of whichever window shows it (the start's own window before the main one).
std::string StatusText() {
  for (QWidget* p : QApplication::topLevelWidgets()) {
    if (!p->isVisible()) continue;
    if (auto* pMain = qobject_cast<TFrmMain*>(p))
      return FromQ(pMain->LbStatus->text()) + Format(" [%d %%]", static_cast<int>(pMain->Progress()));
    if (p->objectName() == QStringLiteral("FrmStart"))
      if (auto* pLabel = p->findChild<QLabel*>(QStringLiteral("LbStatus"))) return "start: " + FromQ(pLabel->text());
  }
  return "(no window)";
}

// Every gap of the event loop; the longest per action, with the status line before and after it.
class THeartbeat {
 public:
  struct TGap {
    double r = 0;
    std::string sBefore, sAfter;
  };
  THeartbeat() {
    m_Timer.setTimerType(Qt::PreciseTimer);
    m_Timer.setInterval(kBeatMs);
    QObject::connect(&m_Timer, &QTimer::timeout, [this] { Tick(); });
    m_Clock.start();
    m_Timer.start();
  }
  // From now on gaps count for sAction; the time until the next tick is its first gap.
  void Start(const std::string& sAction) {
    m_sAction = sAction;
    m_rLast = Now();
    m_sLast = StatusText();
    Longest[sAction];
  }
  std::map<std::string, TGap> Longest;
  // The few longest of each action, for the log.
  std::map<std::string, std::vector<TGap>> Top;

 private:
  double Now() const { return static_cast<double>(m_Clock.nsecsElapsed()) * 1e-9; }
  void Tick() {
    const double rNow = Now();
    const std::string sNow = StatusText();
    if (!m_sAction.empty()) {
      const TGap Gap{rNow - m_rLast, m_sLast, sNow};
      TGap& G = Longest[m_sAction];
      if (Gap.r > G.r) G = Gap;
      std::vector<TGap>& T = Top[m_sAction];
      T.push_back(Gap);
      std::sort(T.begin(), T.end(), [](const TGap& a, const TGap& b) { return a.r > b.r; });
      if (T.size() > 4) T.pop_back();
    }
    m_rLast = rNow;
    m_sLast = sNow;
  }
  QTimer m_Timer;
  QElapsedTimer m_Clock;
  std::string m_sAction;
  double m_rLast = 0;
  std::string m_sLast;
};

// The administration as a data folder under a home of its own, with the tariffs and the export of
// the Central Station import; the template every round starts from.
struct TAdmin {
  fs::path Home;
  std::string sDbFile, sTemplate, sExport;
  TAdmin() {
    Home = bench::UniqueTempDir("freeze");
    const fs::path Db = Home / "Tovenlark" / "DB";
    fs::create_directories(Db);
    sDbFile = (Db / DB_FILE_NAME).string();
    sTemplate = (Home / "template.sdb").string();
    {
      TDM Dm;
      Dm.CreateNewDatabaseFile(sTemplate, DefaultDbSecrets());
      Dm.OpenDatabase(sTemplate, DefaultDbSecrets());
      Dm.DbExecSQL("UPDATE SETTINGS SET FAANBIEDER = 12345678, FNO_PWD_WARN = 1");
      GenerateLargeAdmin(Dm, ScaledLargeAdminSize(LargeAdminScale(3.0)));
      AddExportTariffs(Dm, kCsTrajectories);
      // What a first start does once (the product codes among it), so that each round is a later start.
      Dm.UpdateDbToLatestVersion();
      Dm.CloseDatabase();
    }
    sExport = (Home / "export.xlsx").string();
    WriteCentralStationExport(sExport, kCsLines, kCsTrajectories);
  }
  ~TAdmin() {
    std::error_code ec;
    fs::remove_all(Home, ec);
  }
  // The administration as the template holds it, changed since its last backup.
  void Reset() const {
    fs::copy_file(sTemplate, sDbFile, fs::copy_options::overwrite_existing);
    // On disk before the program opens it, as a file in use is: its first sync is not the copy's.
    const int nFd = ::open(sDbFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (nFd < 0 || ::fsync(nFd) != 0) throw std::runtime_error("cannot sync " + sDbFile);
    ::close(nFd);
    for (const fs::directory_entry& E : fs::directory_iterator(fs::path(sDbFile).parent_path()))
      if (E.path().filename().string().rfind("Tovenlark backup", 0) == 0) fs::remove(E.path());
  }
  std::string InboxExport() const { return (Home / "Tovenlark" / "Inbox" / "Export CS maart.xlsx").string(); }
};

// Runs Fn from the event loop and then lets the loop idle for nIdleMs.
void RunFromLoop(const std::function<void()>& Fn, int nIdleMs) {
  QEventLoop Loop;
  std::string sError;
  QTimer::singleShot(0, [&] {
    try {
      Fn();
    } catch (const std::exception& E) {
      sError = E.what();
    }
    QTimer::singleShot(nIdleMs, &Loop, &QEventLoop::quit);
  });
  Loop.exec();
  if (!sError.empty()) throw std::runtime_error(sError);
}

// One round: the start, then the actions in the window. Answers each action's longest gap.
std::map<std::string, THeartbeat::TGap> Round(const TAdmin& A) {
  A.Reset();
  TSilentDialogs Dialogs;
  THeartbeat Beat;
  std::string sError;
  TShellProgramOptions Opt;
  Opt.sHomeDir = A.Home.string();
  Opt.RunLoop = [&](TFrmMain& Main) {
    try {
      auto* pScreens = dynamic_cast<TShellScreens*>(&Main.Screens());
      if (!pScreens || !pScreens->Trajectories() || !pScreens->TimeReg()) throw std::runtime_error("no screens");
      // The start ends with the window shown, its list complete and a moment of idle loop.
      Main.show();
      {
        QEventLoop Loop;
        pScreens->Trajectories()->WhenListComplete([&Loop] { QTimer::singleShot(500, &Loop, &QEventLoop::quit); });
        Loop.exec();
      }
      Beat.Start("open the week screen");
      RunFromLoop([&] { Main.SbHours->click(); }, 300);
      if (Main.TC->currentWidget() != Main.TabUren || Main.GrdUrMain->RowCount() == 0)
        throw std::runtime_error("the week screen did not open with rows");
      TTimeRegFrm& Week = *pScreens->TimeReg();
      for (const char* sDate : {"15-6-2020", "9-3-2020"}) {
        Beat.Start(std::string("jump to ") + sDate);
        RunFromLoop(
            [&] {
              Week.EdWeeksAgo->setFocus();
              Week.EdWeeksAgo->setText(QString::fromLatin1(sDate));
              emit Week.EdWeeksAgo->returnPressed();
            },
            300);
      }
      if (Main.m_nDateOfMonday != EncodeDate(2020, 3, 9)) throw std::runtime_error("the date jump did not land");
      fs::copy_file(A.sExport, A.InboxExport(), fs::copy_options::overwrite_existing);
      Beat.Start("Central Station import");
      RunFromLoop([&] { Main.SbReceiveMsgs->click(); }, 500);
      if (fs::exists(A.InboxExport())) throw std::runtime_error("the export is still in the Inbox");
    } catch (const std::exception& E) {
      sError = E.what();
    }
    Main.close();
    return 0;
  };
  Beat.Start("start");
  const int nRet = RunShellProgram(Dialogs, Opt);
  if (!sError.empty()) throw std::runtime_error(sError);
  if (nRet != 0) throw std::runtime_error("the program ended with an error");
  for (const std::string& s : Dialogs.Shown) std::printf("  message: %s\n", s.substr(0, 200).c_str());
  for (const auto& [sAction, Gaps] : Beat.Top)
    for (const THeartbeat::TGap& G : Gaps)
      std::printf("  %-28s gap %6.3f s, \"%s\" .. \"%s\"\n", sAction.c_str(), G.r, G.sBefore.c_str(), G.sAfter.c_str());
  return Beat.Longest;
}

// ---- The claims screen ----
// Its first open on the administration as the start after an upgrade leaves it (the kept
// figures of every claim row to compute), the declaration of one row of the last month (stored,
// written and delivered to a sender that confirms at once, the grid read again) and an open with
// the figures kept, each round in a program of its own. Besides the longest gap: an action over
// 2 s shows a step (a new status text or bar) at least every second.
constexpr double kStepLimit = 1.0, kLongAction = 2.0;
const char* const kClaimsActions[] = {"claims screen, first open (every row to compute)", "declare a row",
                                      "claims screen, open with kept figures"};

// Confirms every delivery at once, as VECOZO's service does when it accepts the file.
class TConfirmingSender final : public IZqMessageSender {
 public:
  bool SoapPush(const std::string&, int, int, int nMsgType, const std::string& sOwnIdent, const std::string&,
                const std::string&, const std::string&) override {
    DM->MessageAccepted(nMsgType, sOwnIdent);
    ++nPushes;
    return true;
  }
  int nPushes = 0;
};

// The rounds' administration with a tariff for every trajectory and debtors whose codes the code
// list knows (the program makes no claim message for another), its figures all to compute.
std::string MakeClaimsTemplate(const TAdmin& A) {
  const std::string sFile = (A.Home / "claims-template.sdb").string();
  fs::copy_file(A.sTemplate, sFile, fs::copy_options::overwrite_existing);
  TDM Dm;
  Dm.OpenDatabase(sFile, DefaultDbSecrets());
  {
    TSqlTransaction Tx = Dm.StartTransaction();
    Dm.DbExecSQL("INSERT INTO CONTRACTEN (FID, FSTAD, FFIN, FCATEGORIE, FCODE, FBEGINDATUM, FEENHEID, FPRIJS) SELECT "
                 "800000 + FCODE, FCODE, 1, 45, '45A01', 0, 4, 6500 FROM GEMEENTEN WHERE FCODE > 0");
    Dm.DbExecSQL("INSERT INTO PROD_CONTRACT (FPROD, FCONTRACT, FSTART) SELECT FID, 800000 + FSTAD, FTWS_INGANGSDATUM "
                 "FROM PRODUCTEN WHERE FID NOT IN (SELECT FPROD FROM PROD_CONTRACT)");
    Tx.Commit();
  }
  GiveDebtorsKnownCodes(Dm);
  Dm.DbExecSQL("UPDATE DC_KEPT SET FSTALE = FSTALE + 1");
  Dm.CloseDatabase();
  return sFile;
}

// Per action: how long it took and its longest stretch without a new step.
class TStepWatch {
 public:
  struct TFigures {
    double rTook = 0, rNoStep = 0;
    std::string sAt;  // the status line the longest stretch ended on
  };
  TStepWatch() {
    m_Timer.setTimerType(Qt::PreciseTimer);
    m_Timer.setInterval(kBeatMs);
    QObject::connect(&m_Timer, &QTimer::timeout, [this] { Tick(); });
    m_Clock.start();
    m_Timer.start();
  }
  void Start(const std::string& sAction) {
    m_sAction = sAction;
    m_rStart = m_rStep = Now();
    m_sLast = StatusText();
    Figures[sAction] = {};
  }
  void Stop() {
    if (m_sAction.empty()) return;
    Stepped(Now(), "(the end)");
    Figures[m_sAction].rTook = Now() - m_rStart;
    m_sAction.clear();
  }
  std::map<std::string, TFigures> Figures;

 private:
  double Now() const { return static_cast<double>(m_Clock.nsecsElapsed()) * 1e-9; }
  void Stepped(double rNow, const std::string& sNow) {
    TFigures& F = Figures[m_sAction];
    if (rNow - m_rStep > F.rNoStep) {
      F.rNoStep = rNow - m_rStep;
      F.sAt = m_sLast + " .. " + sNow;
    }
    m_rStep = rNow;
    m_sLast = sNow;
  }
  void Tick() {
    if (m_sAction.empty()) return;
    const std::string sNow = StatusText();
    if (sNow != m_sLast) Stepped(Now(), sNow);
  }
  QTimer m_Timer;
  QElapsedTimer m_Clock;
  std::string m_sAction, m_sLast;
  double m_rStart = 0, m_rStep = 0;
};

struct TClaimsFigures {
  THeartbeat::TGap Gap;
  TStepWatch::TFigures Steps;
};

// One round of the claims screen's actions in the program, started on the claims template.
std::map<std::string, TClaimsFigures> ClaimsRound(const TAdmin& A, const std::string& sTemplate) {
  fs::copy_file(sTemplate, A.sDbFile, fs::copy_options::overwrite_existing);
  for (const fs::directory_entry& E : fs::directory_iterator(fs::path(A.sDbFile).parent_path()))
    if (E.path().filename().string().rfind("Tovenlark backup", 0) == 0) fs::remove(E.path());
  TSilentDialogs Dialogs;
  TConfirmingSender Sender;
  THeartbeat Beat;
  TStepWatch Steps;
  std::string sError;
  TShellProgramOptions Opt;
  Opt.sHomeDir = A.Home.string();
  Opt.RunLoop = [&](TFrmMain& Main) {
    try {
      auto* pScreens = dynamic_cast<TShellScreens*>(&Main.Screens());
      if (!pScreens || !pScreens->Trajectories()) throw std::runtime_error("no screens");
      Main.show();
      {
        QEventLoop Loop;
        pScreens->Trajectories()->WhenListComplete([&Loop] { QTimer::singleShot(500, &Loop, &QEventLoop::quit); });
        Loop.exec();
      }
      DM->SetMessageSender(&Sender);
      Main.ChkStUseSoap->setChecked(true);
      auto Action = [&](const std::string& sAction, const std::function<void()>& Fn) {
        Beat.Start(sAction);
        Steps.Start(sAction);
        RunFromLoop(
            [&] {
              Fn();
              Steps.Stop();
            },
            300);
        Beat.Start("(between)");
      };
      Action(kClaimsActions[0], [&] { Main.SbDeclare->click(); });
      TClaimsFrm* pClaims = pScreens->Claims();
      if (Main.TC->currentWidget() != Main.TabDeclare || !pClaims || pClaims->Grid().RowCount() == 0)
        throw std::runtime_error("the claims screen did not open with rows");
      int nRow = -1;
      for (int r = 0; r < pClaims->Grid().RowCount() && nRow < 0; ++r) {
        const TDcGridRow& R = pClaims->Grid().Row(r);
        if (R.State == dsToDeclare && R.bIsMonth && R.nPeriodID == LargeAdmin::kMonths) nRow = r;
      }
      if (nRow < 0) throw std::runtime_error("no row of the last month to declare");
      const int nBefore = DM->DbGetInt("SELECT COUNT(*) FROM MSG_HDR_303");
      Action(kClaimsActions[1], [&] {
        pClaims->GrdDcMain->selectionModel()->setCurrentIndex(
            pClaims->GrdDcMain->model()->index(nRow, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        pClaims->BtDcDeclareRow->click();
      });
      if (DM->DbGetInt("SELECT COUNT(*) FROM MSG_HDR_303") != nBefore + 1 || Sender.nPushes != 1)
        throw std::runtime_error("the row was not declared and delivered");
      RunFromLoop([&] { Main.SbTowns->click(); }, 300);
      Action(kClaimsActions[2], [&] { Main.SbDeclare->click(); });
      if (Main.TC->currentWidget() != Main.TabDeclare || pClaims->Grid().RowCount() == 0)
        throw std::runtime_error("the claims screen did not open again with rows");
    } catch (const std::exception& E) {
      sError = E.what();
    }
    Main.close();
    return 0;
  };
  Beat.Start("start");
  const int nRet = RunShellProgram(Dialogs, Opt);
  if (!sError.empty()) throw std::runtime_error(sError);
  if (nRet != 0) throw std::runtime_error("the program ended with an error");
  for (const std::string& s : Dialogs.Shown) std::printf("  message: %s\n", s.substr(0, 200).c_str());
  std::map<std::string, TClaimsFigures> Figures;
  for (const char* sAction : kClaimsActions) {
    for (const THeartbeat::TGap& G : Beat.Top[sAction])
      std::printf("  %-28s gap %6.3f s, \"%s\" .. \"%s\"\n", sAction, G.r, G.sBefore.c_str(), G.sAfter.c_str());
    Figures[sAction] = {Beat.Longest[sAction], Steps.Figures[sAction]};
  }
  return Figures;
}

// The claims screen's rounds, with a verdict per action on its gaps and on its steps.
void ClaimsScreenTargets(const TAdmin& A, std::vector<std::string>& Dialogs) {
  const std::string sTemplate = MakeClaimsTemplate(A);
  std::map<std::string, std::vector<double>> Gaps, NoSteps;
  std::map<std::string, double> Longest, Took;
  for (int i = 0; i < kRounds; ++i) {
    for (const auto& [sAction, F] : ClaimsRound(A, sTemplate)) {
      Gaps[sAction].push_back(F.Gap.r / kGapLimit);
      // A short action needs no step of its own.
      NoSteps[sAction].push_back(F.Steps.rTook > kLongAction ? F.Steps.rNoStep / kStepLimit : 0.0);
      Longest[sAction] = std::max(Longest[sAction], F.Gap.r);
      Took[sAction] = std::max(Took[sAction], F.Steps.rTook);
      std::printf("round %d: %-28s took %6.2f s, longest gap %6.3f s (\"%s\" .. \"%s\"), longest without a step "
                  "%6.3f s (%s)\n",
                  i + 1, sAction.c_str(), F.Steps.rTook, F.Gap.r, F.Gap.sBefore.c_str(), F.Gap.sAfter.c_str(),
                  F.Steps.rNoStep, F.Steps.sAt.c_str());
    }
    for (const std::string& s : Dialogs) std::printf("  dialog: %s\n", s.substr(0, 200).c_str());
    Dialogs.clear();
  }
  const std::string sScale = FormatUS("%g", LargeAdminScale(3.0));
  for (const char* sAction : kClaimsActions) {
    char sNote[160];
    std::snprintf(sNote, sizeof sNote, "ratio = longest gap / %.2f s; longest %.3f s", kGapLimit, Longest[sAction]);
    bench::RecordRatios("window at scale " + sScale + ", " + sAction + ": the longest gap of the event loop against 0.25 s",
                        1.0, Gaps[sAction], bench::TRule::EveryRound, sNote);
    std::snprintf(sNote, sizeof sNote, "ratio = longest stretch without a step / 1 s, 0 under 2 s; took at most %.2f s",
                  Took[sAction]);
    bench::RecordRatios("window at scale " + sScale + ", " + sAction + ": a step at least every second", 1.0,
                        NoSteps[sAction], bench::TRule::EveryRound, sNote);
  }
}
// ---- end of the claims screen ----

TVL_BENCH_TARGET(WindowNeverFreezes) {
  int argc = 1;
  char sName[] = "tvl_bench_WindowFreezeBench";
  char* argv[] = {sName, nullptr};
  TZqApplication App(argc, argv);
  TQtModifierKeys Keys;
  SetModifierKeys(&Keys);
  TQtMainThreadQueue Queue;
  SetMainThreadQueue(&Queue);
  std::vector<std::string> Dialogs;
  const TZqModalRunner Old = SetModalRunner([&Dialogs](QDialog& Dlg) {
    if (auto* pBox = qobject_cast<QMessageBox*>(&Dlg)) {
      Dialogs.push_back(FromQ(pBox->text()));
      return static_cast<int>(QMessageBox::Ok);
    }
    return static_cast<int>(QDialog::Accepted);
  });
  struct TRestore {
    TZqModalRunner Old;
    ~TRestore() {
      SetModalRunner(Old);
      SetMainThreadQueue(nullptr);
      SetModifierKeys(nullptr);
    }
  } Restore{Old};

  const TAdmin A;
  std::map<std::string, std::vector<double>> Gaps;
  std::vector<std::string> Order;
  for (int i = 0; i < kRounds; ++i) {
    const auto Longest = Round(A);
    for (const auto& [sAction, G] : Longest) {
      if (!Gaps.count(sAction)) Order.push_back(sAction);
      Gaps[sAction].push_back(G.r / kGapLimit);
      std::printf("round %d: %-28s longest gap %6.3f s, status before \"%s\", after \"%s\"\n", i + 1, sAction.c_str(),
                  G.r, G.sBefore.c_str(), G.sAfter.c_str());
    }
    for (const std::string& s : Dialogs) std::printf("  dialog: %s\n", s.substr(0, 200).c_str());
    Dialogs.clear();
  }
  for (const std::string& sAction : {std::string("start"), std::string("open the week screen"),
                                     std::string("jump to 15-6-2020"), std::string("jump to 9-3-2020"),
                                     std::string("Central Station import")}) {
    std::vector<double>& v = Gaps[sAction];
    char sNote[120];
    std::snprintf(sNote, sizeof sNote, "ratio = longest gap / %.2f s; longest %.3f s", kGapLimit,
                  v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()) * kGapLimit);
    bench::RecordRatios("window at scale " + FormatUS("%g", LargeAdminScale(3.0)) + ", " + sAction +
                            ": the longest gap of the event loop against 0.25 s",
                        1.0, v, bench::TRule::EveryRound, sNote);
  }
  ClaimsScreenTargets(A, Dialogs);
}

}  // namespace

TVL_BENCH_MAIN()
