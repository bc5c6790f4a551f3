// The longest moments the window stands still on the largest administration (scale 3 unless
// TVL_BENCH_SCALE says otherwise: 90,000 trajectories, 6,000,000 hours), in the program run
// inside this process as users run it: the start of a changed administration (its backup copy,
// the window and the trajectory list complete), the week screen opened from the side menu,
// two jumps to a typed date, and "Berichten ophalen" with a Central Station export of 18,998
// lines in the Inbox (checked, stored, the screens shown again). A second round kind: the start
// of an administration whose kept tables are to be made (as after an upgrade), every trajectory
// with a tariff, then the hours check report of the first quarter of 2020 from the report tab. A
// third: the claims screen's first open with every row to compute, the declaration of one row and
// the open with the figures kept.
// A heartbeat timer on the GUI thread ticks every 20 ms while the event loop runs; the time
// between two ticks is a moment nothing is painted and no input is taken. Target: each action's
// longest gap at most 0.25 s in every round. A fixed time rather than a ratio against a raw
// read, as in the month end harness: what it guards is what the user sees, a window that stops
// painting for longer looks hung however fast the machine is. Second target: an action of more
// than 2 s shows a step (a change of the status text or bar) at least every second.
// Each round starts from the administration of its kind, copied from a template made once.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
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
#include "platform/os/ZqOsProcess.h"
#include "platform/ui/ZqQtServices.h"
#include "reports/ui/ReportTabFrm.h"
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
constexpr double kStepLimit = 1.0, kStepFrom = 2.0;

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
      if (auto* pLabel = p->findChild<QLabel*>(QStringLiteral("LbStatus"))) {
        const auto* pBar = p->findChild<QProgressBar*>(QStringLiteral("StatusProgress"));
        return "start: " + FromQ(pLabel->text()) + Format(" [%d %%]", pBar ? pBar->value() : 0);
      }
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
    EndSteps(Now());  // a stretch still open belongs to the action before
    m_sAction = sAction;
    m_rLast = Now();
    m_sLast = StatusText();
    Longest[sAction];
    StartSteps();
  }
  // The action's work is done (what follows is the idle loop): its stretch without a step ends.
  void EndOfWork() { EndSteps(Now()); }
  std::map<std::string, TGap> Longest;
  // Per action: how long its work took and its longest stretch without a step.
  struct TSteps {
    double rWork = 0;
    TGap Longest;
  };
  std::map<std::string, TSteps> Steps;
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
    if (m_bWorking && sNow != m_sStepShown) {
      NoteStretch(rNow, sNow);
      m_rStep = rNow;
      m_sStepShown = sNow;
    }
    m_rLast = rNow;
    m_sLast = sNow;
  }
  // A step is what the window shows changing: the status text or the bar.
  void StartSteps() {
    m_bWorking = true;
    m_rWorkStart = m_rStep = Now();
    m_sStepShown = StatusText();
  }
  void EndSteps(double rNow) {
    if (!m_bWorking) return;
    m_bWorking = false;
    NoteStretch(rNow, "(done)");
    Steps[m_sAction].rWork = rNow - m_rWorkStart;
  }
  void NoteStretch(double rNow, const std::string& sNow) {
    TGap& G = Steps[m_sAction].Longest;
    if (rNow - m_rStep > G.r) G = TGap{rNow - m_rStep, m_sStepShown, sNow};
  }
  bool m_bWorking = false;
  double m_rWorkStart = 0, m_rStep = 0;
  std::string m_sStepShown;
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
    MakeReportTemplate();
  }
  // The same administration with a tariff for every trajectory, its kept tables to be made
  // again by the start (their versions forgotten, as after an upgrade that changed them), and
  // the claim rows' hours index as the build before defined it, which the start makes again.
  void MakeReportTemplate() {
    sReportTemplate = (Home / "template-report.sdb").string();
    fs::copy_file(sTemplate, sReportTemplate, fs::copy_options::overwrite_existing);
    TDM Dm;
    Dm.OpenDatabase(sReportTemplate, DefaultDbSecrets());
    TSqlTransaction Tx = Dm.StartTransaction();
    Dm.DbExecSQL(FormatUS("INSERT INTO PROD_CONTRACT (FPROD, FCONTRACT, FSTART, FSTOP) SELECT P.FID, 900000 + P.FSTAD, "
                          "%d, 2147483647 FROM PRODUCTEN P WHERE P.FID > 0 AND NOT EXISTS (SELECT 1 FROM "
                          "PROD_CONTRACT PC WHERE PC.FPROD = P.FID)",
                          EncodeDate(2019, 1, 1)));
    Dm.DbExecSQL("DELETE FROM DERIVED_VERSIONS");
    Dm.DbExecSQL("DROP INDEX IX_UREN_DC");
    Dm.DbExecSQL("CREATE INDEX IX_UREN_DC ON UREN (FDC)");
    Tx.Commit();
    Dm.CloseDatabase();
  }
  std::string sReportTemplate;
  ~TAdmin() {
    std::error_code ec;
    fs::remove_all(Home, ec);
  }
  // The administration as the template sFrom holds it, changed since its last backup.
  void Reset(const std::string& sFrom) const {
    fs::copy_file(sFrom, sDbFile, fs::copy_options::overwrite_existing);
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
void RunFromLoop(const std::function<void()>& Fn, int nIdleMs, THeartbeat* pBeat = nullptr) {
  QEventLoop Loop;
  std::string sError;
  QTimer::singleShot(0, [&] {
    try {
      Fn();
    } catch (const std::exception& E) {
      sError = E.what();
    }
    if (pBeat) pBeat->EndOfWork();
    QTimer::singleShot(nIdleMs, &Loop, &QEventLoop::quit);
  });
  Loop.exec();
  if (!sError.empty()) throw std::runtime_error(sError);
}

constexpr const char* kReportAction = "hours check report Q1 2020";
constexpr const char* kMakingStart = "start making the kept tables";

// Every round's steps by action, for the second target.
std::map<std::string, std::vector<THeartbeat::TSteps>> g_Steps;

void KeepSteps(const THeartbeat& Beat) {
  for (const auto& [sAction, S] : Beat.Steps) {
    g_Steps[sAction].push_back(S);
    std::printf("  %-28s %6.2f s of work, longest %5.2f s without a step: \"%s\" .. \"%s\"\n", sAction.c_str(),
                S.rWork, S.Longest.r, S.Longest.sBefore.c_str(), S.Longest.sAfter.c_str());
  }
}

// The start ends with the window shown, its list complete and a moment of idle loop.
void WaitForTheList(TFrmMain& Main, THeartbeat& Beat) {
  auto* pScreens = dynamic_cast<TShellScreens*>(&Main.Screens());
  if (!pScreens || !pScreens->Trajectories()) throw std::runtime_error("no trajectory list");
  Main.show();
  QEventLoop Loop;
  pScreens->Trajectories()->WhenListComplete([&] {
    Beat.EndOfWork();
    QTimer::singleShot(500, &Loop, &QEventLoop::quit);
  });
  Loop.exec();
}

// Files the window opens are noted, not handed to the desktop.
struct TRecordingRunner final : IZqCommandRunner {
  bool Start(const std::vector<std::string>& Argv) override {
    Opened.push_back(Argv.empty() ? std::string() : Argv.back());
    return true;
  }
  std::vector<std::string> Opened;
};

// Runs the program as users start it, with the round's loop; the round's own failure or an
// error end throws.
void RunProgram(TSilentDialogs& Dialogs, const TShellProgramOptions& Opt, const std::string& sError) {
  const int nRet = RunShellProgram(Dialogs, Opt);
  if (!sError.empty()) throw std::runtime_error(sError);
  if (nRet != 0) throw std::runtime_error("the program ended with an error");
  for (const std::string& s : Dialogs.Shown) std::printf("  message: %s\n", s.substr(0, 200).c_str());
}

// An action's longest gaps, with what the status showed before and after each.
void PrintGaps(const std::string& sAction, const std::vector<THeartbeat::TGap>& Gaps) {
  for (const THeartbeat::TGap& G : Gaps)
    std::printf("  %-28s gap %6.3f s, \"%s\" .. \"%s\"\n", sAction.c_str(), G.r, G.sBefore.c_str(), G.sAfter.c_str());
}

// One round: the start, then the actions in the window. Answers each action's longest gap.
std::map<std::string, THeartbeat::TGap> Round(const TAdmin& A) {
  A.Reset(A.sTemplate);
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
      WaitForTheList(Main, Beat);
      Beat.Start("open the week screen");
      RunFromLoop([&] { Main.SbHours->click(); }, 300, &Beat);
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
            300, &Beat);
      }
      if (Main.m_nDateOfMonday != EncodeDate(2020, 3, 9)) throw std::runtime_error("the date jump did not land");
      fs::copy_file(A.sExport, A.InboxExport(), fs::copy_options::overwrite_existing);
      Beat.Start("Central Station import");
      RunFromLoop([&] { Main.SbReceiveMsgs->click(); }, 500, &Beat);
      if (fs::exists(A.InboxExport())) throw std::runtime_error("the export is still in the Inbox");
    } catch (const std::exception& E) {
      sError = E.what();
    }
    Main.close();
    return 0;
  };
  Beat.Start("start");
  RunProgram(Dialogs, Opt, sError);
  for (const auto& [sAction, Gaps] : Beat.Top) PrintGaps(sAction, Gaps);
  KeepSteps(Beat);
  return Beat.Longest;
}

// The other round: the start that makes the kept tables, then the hours check report of the
// first quarter of 2020 from the report tab.
std::map<std::string, THeartbeat::TGap> ReportRound(const TAdmin& A) {
  A.Reset(A.sReportTemplate);
  TSilentDialogs Dialogs;
  THeartbeat Beat;
  std::string sError;
  TRecordingRunner Runner;
  TShellProgramOptions Opt;
  Opt.sHomeDir = A.Home.string();
  Opt.RunLoop = [&](TFrmMain& Main) {
    try {
      auto* pScreens = dynamic_cast<TShellScreens*>(&Main.Screens());
      if (!pScreens || !pScreens->Reports()) throw std::runtime_error("no report tab");
      Main.SetCommandRunner(&Runner);
      WaitForTheList(Main, Beat);
      RunFromLoop([&] { Main.SbReport->click(); }, 100);
      TReportTabFrm& Tab = *pScreens->Reports();
      Tab.EdRpStartDate->setText(QStringLiteral("1-1-2020"));
      Tab.EdRpEndDate->setText(QStringLiteral("31-3-2020"));
      Beat.Start(kReportAction);
      RunFromLoop([&] { Tab.BtRpUrenControle->click(); }, 300, &Beat);
      if (Runner.Opened.size() != 1) throw std::runtime_error("the hours check report was not opened");
    } catch (const std::exception& E) {
      sError = E.what();
    }
    Main.close();
    return 0;
  };
  Beat.Start(kMakingStart);
  RunProgram(Dialogs, Opt, sError);
  for (const auto& [sAction, Gaps] : Beat.Top) PrintGaps(sAction, Gaps);
  KeepSteps(Beat);
  return Beat.Longest;
}

// The second target of every action of both rounds: a step at least every second when it takes
// more than 2 s (a shorter one counts as holding).
void RecordStepVerdicts(const std::vector<std::string>& Order) {
  for (const std::string& sAction : Order) {
    std::vector<double> v;
    double rLongest = 0, rWork = 0;
    for (const THeartbeat::TSteps& S : g_Steps[sAction]) {
      v.push_back(S.rWork > kStepFrom ? S.Longest.r / kStepLimit : 0.0);
      rLongest = std::max(rLongest, S.Longest.r);
      rWork = std::max(rWork, S.rWork);
    }
    bench::RecordRatios("window at scale " + FormatUS("%g", LargeAdminScale(3.0)) + ", " + sAction +
                            ": the longest stretch without a step against 1 s (actions over 2 s)",
                        1.0, v, bench::TRule::EveryRound,
                        FormatUS("longest %.2f s without a step in %.1f s of work", rLongest, rWork));
  }
}

// The first target of each of Actions: its longest gap at most 0.25 s in every round.
void RecordGapVerdicts(const std::vector<std::string>& Actions, std::map<std::string, std::vector<double>>& Gaps) {
  for (const std::string& sAction : Actions) {
    const std::vector<double>& v = Gaps[sAction];
    bench::RecordRatios("window at scale " + FormatUS("%g", LargeAdminScale(3.0)) + ", " + sAction +
                            ": the longest gap of the event loop against 0.25 s",
                        1.0, v, bench::TRule::EveryRound,
                        FormatUS("ratio = longest gap / %.2f s; longest %.3f s", kGapLimit,
                                 v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()) * kGapLimit));
  }
}

// ---- The claims screen ----
// Its first open on the administration as the start after an upgrade leaves it (the kept
// figures of every claim row to compute), the declaration of one row of the last month (stored,
// written and delivered to a sender that confirms at once, the grid read again) and an open with
// the figures kept, each round in a program of its own. Both targets as above; the steps are
// those of THeartbeat and go to the same step verdicts.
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

struct TClaimsFigures {
  THeartbeat::TGap Gap;
  THeartbeat::TSteps Steps;
};

// One round of the claims screen's actions in the program, started on the claims template.
std::map<std::string, TClaimsFigures> ClaimsRound(const TAdmin& A, const std::string& sTemplate) {
  A.Reset(sTemplate);
  TSilentDialogs Dialogs;
  TConfirmingSender Sender;
  THeartbeat Beat;
  std::string sError;
  TShellProgramOptions Opt;
  Opt.sHomeDir = A.Home.string();
  Opt.RunLoop = [&](TFrmMain& Main) {
    try {
      auto* pScreens = dynamic_cast<TShellScreens*>(&Main.Screens());
      if (!pScreens) throw std::runtime_error("no screens");
      WaitForTheList(Main, Beat);
      DM->SetMessageSender(&Sender);
      Main.ChkStUseSoap->setChecked(true);
      auto Action = [&](const std::string& sAction, const std::function<void()>& Fn) {
        Beat.Start(sAction);
        RunFromLoop(Fn, 300, &Beat);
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
  RunProgram(Dialogs, Opt, sError);
  std::map<std::string, TClaimsFigures> Figures;
  for (const char* sAction : kClaimsActions) {
    PrintGaps(sAction, Beat.Top[sAction]);
    Figures[sAction] = {Beat.Longest[sAction], Beat.Steps[sAction]};
  }
  return Figures;
}

// The claims screen's rounds, with a verdict per action on its gaps and on its steps.
void ClaimsScreenTargets(const TAdmin& A, std::vector<std::string>& Dialogs) {
  const std::string sTemplate = MakeClaimsTemplate(A);
  std::map<std::string, std::vector<double>> Gaps;
  for (int i = 0; i < kRounds; ++i) {
    for (const auto& [sAction, F] : ClaimsRound(A, sTemplate)) {
      Gaps[sAction].push_back(F.Gap.r / kGapLimit);
      g_Steps[sAction].push_back(F.Steps);
      std::printf("claims round %d: %s took %.2f s, longest gap %.3f s (\"%s\" .. \"%s\"), longest without a step "
                  "%.2f s (\"%s\" .. \"%s\")\n",
                  i + 1, sAction.c_str(), F.Steps.rWork, F.Gap.r, F.Gap.sBefore.c_str(), F.Gap.sAfter.c_str(),
                  F.Steps.Longest.r, F.Steps.Longest.sBefore.c_str(), F.Steps.Longest.sAfter.c_str());
    }
    for (const std::string& s : Dialogs) std::printf("  dialog: %s\n", s.substr(0, 200).c_str());
    Dialogs.clear();
  }
  const std::vector<std::string> Actions(std::begin(kClaimsActions), std::end(kClaimsActions));
  RecordGapVerdicts(Actions, Gaps);
  RecordStepVerdicts(Actions);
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
  for (int i = 0; i < kRounds; ++i) {
    const auto Longest = ReportRound(A);
    for (const auto& [sAction, G] : Longest) {
      if (!Gaps.count(sAction)) Order.push_back(sAction);
      Gaps[sAction].push_back(G.r / kGapLimit);
      std::printf("report round %d: %-28s longest gap %6.3f s, status before \"%s\", after \"%s\"\n", i + 1,
                  sAction.c_str(), G.r, G.sBefore.c_str(), G.sAfter.c_str());
    }
    for (const std::string& s : Dialogs) std::printf("  dialog: %s\n", s.substr(0, 200).c_str());
    Dialogs.clear();
  }
  RecordGapVerdicts({kMakingStart, kReportAction}, Gaps);
  RecordStepVerdicts(Order);
  RecordGapVerdicts(
      {"start", "open the week screen", "jump to 15-6-2020", "jump to 9-3-2020", "Central Station import"}, Gaps);
  ClaimsScreenTargets(A, Dialogs);
}

}  // namespace

TVL_BENCH_MAIN()
