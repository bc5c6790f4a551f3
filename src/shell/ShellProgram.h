#pragma once
// The program's run from the data module's start to its end, apart from the
// application object, so the start and close order can run under test.
#include <functional>
#include <string>
#include <vector>

#include "components/ZqShellCore.h"

class TFrmMain;

struct TShellProgramOptions {
  // The command-line arguments without the executable's path.
  std::vector<std::string> Args;
  // Empty: the user's home directory.
  std::string sHomeDir;
  // Found before the log exists; written to it as warnings once the start has opened it.
  std::vector<std::string> StartWarnings;
  // Shows the window and runs the event loop; answers the exit code. Default:
  // show and QApplication::exec.
  std::function<int(TFrmMain&)> RunLoop;
};

// Needs a QApplication. Starts the data module with the Qt start services, installs
// the write guard chain, builds the window (login at start, settings tab), runs the
// loop and ends the data module once.
int RunShellProgram(IZqDialogs& Dialogs, const TShellProgramOptions& Options);
