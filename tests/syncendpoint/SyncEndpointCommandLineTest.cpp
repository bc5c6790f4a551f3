// The endpoint's command line as an administrator types it.
#include <gtest/gtest.h>

#include "platform/os/ZqOsProcess.h"
#include "support/RunProgram.h"
#include "support/TestSupport.h"

namespace {

struct TCommandCase {
  std::vector<std::string> Args;
  int nExit;
  std::string sOut;  // found in standard output
  std::string sErr;  // found in standard error
};

TEST(SyncEndpointCommandLine, AnswersAndRefusals) {
  const TTempDir Store;
  const std::string sStore = Store.Str();
  const std::vector<TCommandCase> Cases = {
      {{"--help"}, 0, "Gebruik: tovenlark-sync-endpoint --listen", ""},
      {{"-h"}, 0, "Gebruik: tovenlark-sync-endpoint --listen", ""},
      {{"--version"}, 0, "tovenlark-sync-endpoint " + ZqBuildVersion() + "\n", ""},
      // Answered wherever it stands, not taken as another option's value.
      {{"--store", sStore, "--version"}, 0, "tovenlark-sync-endpoint " + ZqBuildVersion(), ""},
      {{"--listen", "localhost:0", "--store", sStore}, 2, "", "Ongeldig adres bij --listen: localhost:0 ("},
      {{"--listen", "127.0.0.1:70000", "--store", sStore}, 2, "", "Ongeldig adres bij --listen: 127.0.0.1:70000"},
      {{"--store", sStore}, 2, "", "Optie ontbreekt: --listen"},
      {{"--listen", "127.0.0.1:0"}, 2, "", "Optie ontbreekt: --store"},
      {{"--keep"}, 2, "", "Waarde ontbreekt bij --keep"},
      {{"--keep", "0"}, 2, "", "Onbekende of ongeldige optie: --keep 0"},
  };
  for (const TCommandCase& C : Cases) {
    std::vector<std::string> Argv = {TVL_SYNC_ENDPOINT_EXE};
    Argv.insert(Argv.end(), C.Args.begin(), C.Args.end());
    const TProgramRun R = RunProgram(Argv, {});
    SCOPED_TRACE(Argv.size() > 1 ? Argv[1] + " ... (" + std::to_string(Argv.size() - 1) + ")" : "");
    EXPECT_EQ(R.nExitCode, C.nExit) << R.sOut << R.sErr;
    EXPECT_NE(R.sOut.find(C.sOut), std::string::npos) << R.sOut;
    EXPECT_NE(R.sErr.find(C.sErr), std::string::npos) << R.sErr;
    // An answer goes to standard output alone; a refusal to standard error alone, with the usage.
    if (C.nExit == 0) EXPECT_EQ(R.sErr, "");
    else EXPECT_EQ(R.sOut, "");
    if (C.nExit != 0) EXPECT_NE(R.sErr.find("Gebruik:"), std::string::npos);
  }
}

}  // namespace
