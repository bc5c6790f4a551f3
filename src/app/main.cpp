// The program: the desktop services, then the run from the data module's start to its end.
#include <string>
#include <vector>

#include "components/ZQLogUtils.h"
#include "platform/ui/ZqQtServices.h"
#include "platform/workbook/ZqPdfRenderer.h"
#include "shell/ShellProgram.h"

int main(int argc, char* argv[]) {
  TZqApplication App(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tovenlark"));

  // What the core reaches of the desktop.
  TQtModifierKeys Keys;
  SetModifierKeys(&Keys);
  TQtMainThreadQueue Queue;
  SetMainThreadQueue(&Queue);
  TQtDialogs Dialogs;
  TZqPdfRenderer Pdf([](const std::string& s) { Log(s); });
  ZqSetSheetRenderer(&Pdf);

  TShellProgramOptions Options;
  Options.Args.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int nRet = RunShellProgram(Dialogs, Options);
  ZqSetSheetRenderer(nullptr);
  SetMainThreadQueue(nullptr);
  SetModifierKeys(nullptr);
  return nRet;
}
