// The program's command line in a terminal without a display: --help and --version answer
// and end, no window is tried.
#include <gtest/gtest.h>

#include <cstdlib>

#include "components/ZQUtils_Files.h"
#include "support/RunProgram.h"
#include "support/TestSupport.h"

namespace {

TEST(AppCommandLine, HelpAndVersionWithoutDisplay) {
  const TTempDir Home;
  // No DISPLAY, no WAYLAND_DISPLAY, no QT_QPA_PLATFORM: a window would abort the program.
  std::vector<std::string> Env = {"HOME=" + Home.Str(), "LANG=C.UTF-8"};
  for (const char* pName : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* p = std::getenv(pName)) Env.push_back(std::string(pName) + "=" + p);
  const struct {
    std::string sArg, sOut;
  } Cases[] = {
      {"--help", "Gebruik: tovenlark"},
      {"-h", "Gebruik: tovenlark"},
      {"--version", "Tovenlark " + GetAppVersionStr() + "\n"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.sArg);
    const TProgramRun R = RunProgram({TVL_APP_EXE, C.sArg}, Env);
    EXPECT_EQ(R.nSignal, 0);
    EXPECT_EQ(R.nExitCode, 0) << R.sErr;
    EXPECT_NE(R.sOut.find(C.sOut), std::string::npos) << R.sOut;
    EXPECT_EQ(R.sErr, "");
    // Nothing of the administration is made by asking.
    EXPECT_TRUE(std::filesystem::is_empty(Home.Path()));
  }
}

}  // namespace
