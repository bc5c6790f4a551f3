/*
 * Starts a child with posix_spawn, sends its two output streams into files of a temporary
 * directory and reads them back after waitpid has reported its end. Reading must follow the wait,
 * and precede the return, which removes the directory.
 */
#include "support/RunProgram.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/TestSupport.h"

namespace {

std::string ReadAll(const std::filesystem::path& P) {
  std::ifstream In(P, std::ios::binary);
  std::ostringstream Ss;
  Ss << In.rdbuf();
  return Ss.str();
}

}  // namespace

TProgramRun RunProgram(const std::vector<std::string>& Argv, const std::vector<std::string>& Env) {
  // Files, not pipes: the child never blocks on a full pipe nobody reads yet.
  const TTempDir Dir;
  const std::string sOut = (Dir.Path() / "out").string(), sErr = (Dir.Path() / "err").string();
  // posix_spawn wants char* arrays, so the pointers lead into these copies; neither vector may
  // change before the spawn.
  std::vector<std::string> Args = Argv, Vars = Env;
  std::vector<char*> pArgs, pVars;
  for (auto& s : Args) pArgs.push_back(s.data());
  for (auto& s : Vars) pVars.push_back(s.data());
  pArgs.push_back(nullptr);
  pVars.push_back(nullptr);
  posix_spawn_file_actions_t Fa;
  posix_spawn_file_actions_init(&Fa);
  posix_spawn_file_actions_addopen(&Fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&Fa, 1, sOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&Fa, 2, sErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t nPid = -1;
  const int nErr = posix_spawn(&nPid, pArgs[0], &Fa, nullptr, pArgs.data(), pVars.data());
  posix_spawn_file_actions_destroy(&Fa);
  // posix_spawn returns its error number, with no child to wait for.
  if (nErr != 0) throw std::runtime_error("cannot start " + Argv.at(0));
  int nStatus = 0;
  while (waitpid(nPid, &nStatus, 0) < 0)
    if (errno != EINTR) throw std::runtime_error("waitpid");
  TProgramRun R;
  // Exit code 3 gives nExitCode 3 and nSignal 0; death by SIGKILL leaves nExitCode -1 and sets
  // nSignal 9.
  if (WIFEXITED(nStatus)) R.nExitCode = WEXITSTATUS(nStatus);
  else if (WIFSIGNALED(nStatus)) R.nSignal = WTERMSIG(nStatus);
  R.sOut = ReadAll(sOut);
  R.sErr = ReadAll(sErr);
  return R;
}
