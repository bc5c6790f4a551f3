// The program: the desktop services, then the run from the data module's start to its end.
#include <QDialog>
#include <QEvent>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "components/ZQLogUtils.h"
#include "components/ZQUtils_Files.h"
#include "platform/ui/ZqKeyboardNav.h"
#include "platform/ui/ZqQtServices.h"
#include "platform/workbook/ZqPdfRenderer.h"
#include "care/ui/TrajectoriesFrm.h"
#include "shell/MainFrm.h"
#include "shell/ShellProgram.h"
#include "shell/ShellScreens.h"

namespace {

// Start-up measurement (TVL_MEASURE_START=1, used by the start-up benchmark): the program starts
// as always, and once the main window has been painted it writes one line "TVL-START shown <ms>"
// on standard output (milliseconds since main() began); once the trajectory list is complete
// "TVL-START listed <ms>", and then it closes the window as the user would.
// A dialog that would wait for the user is written out as "TVL-START dialog <text>" and answered
// with Cancel, so a start that asks something is seen, never timed as a plain one.
class TStartReport : public QObject {
 public:
  explicit TStartReport(std::chrono::steady_clock::time_point t0) : m_t0(t0) {}
  // Calls its argument once the list is complete.
  std::function<void(std::function<void()>)> WhenListComplete;
  bool eventFilter(QObject* pObj, QEvent* pEvent) override {
    if (pEvent->type() == QEvent::Paint && !m_bDone) {
      m_bDone = true;
      Print("shown");
      auto* pWidget = static_cast<QWidget*>(pObj);
      auto Close = [this, pWidget] {
        Print("listed");
        QTimer::singleShot(0, pWidget, [pWidget] { pWidget->close(); });
      };
      if (WhenListComplete) WhenListComplete(Close);
      else Close();
    }
    return QObject::eventFilter(pObj, pEvent);
  }

 private:
  void Print(const char* sWhat) const {
    const auto nMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_t0);
    std::printf("TVL-START %s %lld\n", sWhat, static_cast<long long>(nMs.count()));
    std::fflush(stdout);
  }
  std::chrono::steady_clock::time_point m_t0;
  bool m_bDone = false;
};

int ReportedDialog(QDialog& Dlg) {
  std::string s = Dlg.windowTitle().toStdString();
  if (auto* pBox = qobject_cast<QMessageBox*>(&Dlg)) s += ": " + pBox->text().toStdString();
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  std::printf("TVL-START dialog %s\n", s.c_str());
  std::fflush(stdout);
  return QDialog::Rejected;
}

constexpr const char* kUsage =
    "Gebruik: tovenlark [<IniDir=MAP>] [<DataSubDir=NAAM>] [<DB.LockingMode=NORMAL>]\n"
    "                 [<Top=N>] [<Left=N>] [<Width=N>] [<Height=N>] [<Maximize=1>]\n"
    "         tovenlark --help | --version\n";

// --help and --version answer on the terminal, before any window or display is needed;
// -1 when the program starts as usual.
int AnswerCommandLine(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    const std::string sArg = argv[i];
    if (sArg == "--help" || sArg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (sArg == "--version") {
      std::cout << "Tovenlark " << GetAppVersionStr() << "\n";
      return 0;
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char* argv[]) {
  const auto t0 = std::chrono::steady_clock::now();
  if (const int nAnswered = AnswerCommandLine(argc, argv); nAnswered >= 0) return nAnswered;
  TZqApplication App(argc, argv);
  ZqInstallKeyboardNav(App);
  QApplication::setApplicationName(QStringLiteral("Tovenlark"));
  // The installed menu entry and icon: the desktop matches the windows to them.
  QGuiApplication::setDesktopFileName(QStringLiteral("tovenlark"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tovenlark")));
  // The program speaks Dutch; so do Qt's own menus and dialogs.
  TShellProgramOptions Options;
  if (!ZqLoadQtDutchTranslations(App)) {
    const char* pMissing = "Qt's Dutch translations are not installed";
    std::fprintf(stderr, "%s\n", pMissing);
    Options.StartWarnings.emplace_back(pMissing);
  }

  // What the core reaches of the desktop.
  TQtModifierKeys Keys;
  SetModifierKeys(&Keys);
  TQtMainThreadQueue Queue;
  SetMainThreadQueue(&Queue);
  TQtDialogs Dialogs;
  TZqPdfRenderer Pdf([](const std::string& s) { Log(s); });
  ZqSetSheetRenderer(&Pdf);

  Options.Args.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  const char* pMeasure = std::getenv("TVL_MEASURE_START");
  TStartReport Report(t0);
  if (pMeasure != nullptr && std::string(pMeasure) == "1") {
    SetModalRunner(ReportedDialog);
    Options.RunLoop = [&Report](TFrmMain& Main) {
      if (auto* pScreens = dynamic_cast<TShellScreens*>(&Main.Screens()); pScreens && pScreens->Trajectories()) {
        TTrajectoriesFrm* pList = pScreens->Trajectories();
        Report.WhenListComplete = [pList](std::function<void()> Fn) { pList->WhenListComplete(std::move(Fn)); };
      }
      Main.installEventFilter(&Report);
      Main.show();
      return QApplication::exec();
    };
  }
  const int nRet = RunShellProgram(Dialogs, Options);
  SetModalRunner({});
  ZqSetSheetRenderer(nullptr);
  SetMainThreadQueue(nullptr);
  SetModifierKeys(nullptr);
  return nRet;
}
