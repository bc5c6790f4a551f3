// One start of a workstation of scripts/check-package.sh: the program's own start, window, sync
// thread and status bar on the home given, without a display (QT_QPA_PLATFORM=offscreen), doing
// what the office's README asks of the user at that step. Built in the release tree, never
// installed; it exists because the program has no headless road of its own.
//
//   tvl-office-walk first HOME AGB   the first start: create the administration, fill in the AGB code
//   tvl-office-walk share HOME       a start with sharing on: wait for "Synchroon" and "Mag wijzigen"
//   tvl-office-walk change HOME TEXT the same, then the company name in Instellingen becomes TEXT
//   tvl-office-walk see HOME TEXT    the same, and the company name the endpoint's copy brought is TEXT
//   tvl-office-walk refused HOME     a start with sharing on that cannot share: wait for "Niet synchroon"
// Every run ends by closing the window as the user does (the close checks the changes in).
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <cstdio>
#include <string>

#include "components/ZQLogUtils.h"
#include "database/DataModule.h"
#include "platform/ui/ZqQtServices.h"
#include "platform/workbook/ZqPdfRenderer.h"
#include "shell/MainFrm.h"
#include "shell/SettingsFrm.h"
#include "shell/ShellProgram.h"
#include "shell/SyncControlsFrm.h"

namespace {

// A loaded CI machine: the wait ends as soon as the state is there.
constexpr auto kDeadline = std::chrono::minutes(3);

void Say(const std::string& s) {
  std::printf("office-walk: %s\n", s.c_str());
  std::fflush(stdout);
}

// Every dialog is written out; the first start's question is answered OK as the README says, any
// other with its default's opposite of giving in (Cancel), so a question the README does not
// mention is seen.
int AnsweredDialog(QDialog& Dlg) {
  std::string s = Dlg.windowTitle().toStdString();
  auto* pBox = qobject_cast<QMessageBox*>(&Dlg);
  if (pBox) s += ": " + pBox->text().toStdString();
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  Say("dialog " + s);
  if (pBox && pBox->text().startsWith(QStringLiteral("De Tovenlark database bestaat nog niet.")))
    return QMessageBox::Ok;
  return pBox ? static_cast<int>(QMessageBox::Cancel) : static_cast<int>(QDialog::Rejected);
}

struct TWalk {
  std::string sMode, sArg;
  bool bChanged = false, bOk = false;
  std::chrono::steady_clock::time_point tEnd = std::chrono::steady_clock::now() + kDeadline;

  static std::string StatusOf(TFrmMain& Main) {
    std::string s = "status line \"" + Main.LbStatus->text().toStdString() + "\"";
    if (TSyncControlsFrm* p = Main.m_pSyncControlsFrm)
      s += ", buttons \"" + p->BtSyncStatus->text().toStdString() + "\" \"" + p->BtSyncAllowWrite->text().toStdString() +
           "\" (" + (p->BtSyncStatus->isVisible() ? "shown" : "hidden") + ")";
    else
      s += ", no sync buttons";
    return s;
  }
  static TFrmSettings* Settings(TFrmMain& Main) { return Main.TabSettings->findChild<TFrmSettings*>(); }
  static std::string Company() { return DM->DbGetStr("SELECT FCOMPANY FROM SETTINGS"); }
  // "Synchroon" and "Mag wijzigen" on the status bar, as the README says a shared start shows.
  static bool Shares(TFrmMain& Main) {
    TSyncControlsFrm* p = Main.m_pSyncControlsFrm;
    return p && p->BtSyncStatus->isVisible() && p->BtSyncStatus->text() == QStringLiteral("Synchroon") &&
           p->BtSyncAllowWrite->text() == QStringLiteral("Mag wijzigen");
  }
  // True once this run is done (bOk tells how).
  bool Step(TFrmMain& Main) {
    if (!Main.Initialized() || DM == nullptr || DM->InitFailed()) return Fail("the start failed", Main);
    if (sMode == "first") {
      TFrmSettings* pSt = Settings(Main);
      if (!pSt) return Fail("no settings screen", Main);
      pSt->EdStAanbieder->setText(QString::fromStdString(sArg));
      pSt->BtStSaveClick();
      if (DM->DbGetStr("SELECT FAANBIEDER FROM SETTINGS") != sArg) return Fail("the AGB code was not saved", Main);
      return Done(Main);
    }
    if (sMode == "refused") {
      TSyncControlsFrm* p = Main.m_pSyncControlsFrm;
      if (p && p->BtSyncStatus->isVisible() && p->BtSyncStatus->text() == QStringLiteral("Niet synchroon"))
        return Done(Main);
      if (std::chrono::steady_clock::now() > tEnd) return Fail("the start did not show that it cannot share", Main);
      return false;
    }
    if (!Shares(Main)) {
      if (std::chrono::steady_clock::now() > tEnd) return Fail("the start did not share", Main);
      return false;
    }
    if (sMode == "share") return Done(Main);
    if (sMode == "change") {
      if (!bChanged) {
        TFrmSettings* pSt = Settings(Main);
        if (!pSt) return Fail("no settings screen", Main);
        pSt->EdStCompany->setText(QString::fromStdString(sArg));
        pSt->BtStSaveClick();
        bChanged = true;
        if (Company() != sArg) return Fail("the company name was not saved", Main);
      }
      return Done(Main);
    }
    if (sMode == "see") {
      if (Company() != sArg) return Fail("the copy names the company \"" + Company() + "\"", Main);
      return Done(Main);
    }
    return Fail("unknown mode " + sMode, Main);
  }
  bool Done(TFrmMain& Main) {
    Say(sMode + ": " + StatusOf(Main));
    bOk = true;
    return true;
  }
  bool Fail(const std::string& sWhy, TFrmMain& Main) {
    Say(sMode + " failed: " + sWhy + "; " + StatusOf(Main));
    bOk = false;
    return true;
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3 || (std::string(argv[1]) != "share" && std::string(argv[1]) != "refused" && argc < 4)) {
    std::fprintf(stderr, "usage: tvl-office-walk first|share|change|see|refused HOME [AGB|TEXT]\n");
    return 2;
  }
  TZqApplication App(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tovenlark"));
  ZqLoadQtDutchTranslations(App);
  TQtModifierKeys Keys;
  SetModifierKeys(&Keys);
  TQtMainThreadQueue Queue;
  SetMainThreadQueue(&Queue);
  TQtDialogs Dialogs;
  TZqPdfRenderer Pdf([](const std::string& s) { Log(s); });
  ZqSetSheetRenderer(&Pdf);
  SetModalRunner(AnsweredDialog);

  TWalk Walk;
  Walk.sMode = argv[1];
  Walk.sArg = argc > 3 ? argv[3] : "";
  TShellProgramOptions Options;
  Options.sHomeDir = argv[2];
  Options.RunLoop = [&Walk](TFrmMain& Main) {
    Main.show();
    auto* pTimer = new QTimer(&Main);
    QObject::connect(pTimer, &QTimer::timeout, &Main, [&Walk, &Main, pTimer] {
      if (!Walk.Step(Main)) return;
      pTimer->stop();
      Main.close();
    });
    pTimer->start(100);
    return QApplication::exec();
  };
  RunShellProgram(Dialogs, Options);
  SetModalRunner({});
  ZqSetSheetRenderer(nullptr);
  SetMainThreadQueue(nullptr);
  SetModifierKeys(nullptr);
  return Walk.bOk ? 0 : 1;
}
