// 100,000 log lines through the facade against a plain open-append-close loop that
// writes the same bytes; the facade should stay within 1.5x of the plain loop.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchVerdict.h"
#include "components/ZQLogUtils.h"
#include "components/ZqLogging.h"

namespace {

// Each registered benchmark times one pass of kLines lines in a temporary directory of its own.
// The plain pass leaves its seconds in g_dPlainSeconds and the facade pass divides by them, so the
// plain one has to run first, as the order of registration has it. The target at the end uses
// neither result: it hands both loops to bench::RatioTarget itself.
constexpr int kLines = 100000;
// Stays 0 when the plain benchmark did not run, for example under a filter; the facade then
// reports no ratio.
double g_dPlainSeconds = 0;

// The process id and pName keep concurrent runs and the two benchmarks apart. A directory left
// under the same name is removed first, so no file starts with old lines.
std::string TempDir(const char* pName) {
  std::string s = (std::filesystem::temp_directory_path() / ("tvl-logbench-" + std::to_string(getpid()) + pName))
                      .string();
  std::filesystem::remove_all(s);
  std::filesystem::create_directories(s);
  return s;
}

std::string Text(int i) { return "Client 4711 trajectory " + std::to_string(i) + " stored in DB"; }

void BM_PlainOpenAppendClose(benchmark::State& State) {
  std::string sDir = TempDir("plain");
  auto FS = zqGetFormatSettings();
  for (auto _ : State) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kLines; ++i) {
      TDateTime Now = zqGetTimestamp();
      // Worked out per line from the timestamp that the line itself carries, so a run past
      // midnight moves on to the next day's file.
      std::string sName = sDir + "/Plain_" + zqFormatDateTimePattern("yyyy.MM.dd", Now) + ".log";
      std::string sLine = zqFormatDateTime(Now, FS) + "| i |" + Text(i) + "\r\n";
      int fd = ::open(sName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
      // A failed open or a short write ends the process, as a loop that skipped work would give
      // too short a time.
      if (fd < 0 || ::write(fd, sLine.data(), sLine.size()) != static_cast<ssize_t>(sLine.size())) std::abort();
      ::close(fd);
    }
    g_dPlainSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  State.counters["lines"] = kLines;
  std::filesystem::remove_all(sDir);
}

void BM_FacadeLog(benchmark::State& State) {
  std::string sDir = TempDir("facade");
  InitLog(sDir + "/Logs", "Tovenlark", llDebug);
  double dSeconds = 0;
  for (auto _ : State) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kLines; ++i) Log(llInfo, Text(i));
    dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  State.counters["lines"] = kLines;
  if (g_dPlainSeconds > 0) State.counters["ratio_vs_plain"] = dSeconds / g_dPlainSeconds;
  std::filesystem::remove_all(sDir);
}

}  // namespace

BENCHMARK(BM_PlainOpenAppendClose)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FacadeLog)->Iterations(1)->Unit(benchmark::kMillisecond);

// Both sides in the same rounds, whichever ran first.
TVL_BENCH_TARGET(FacadeAgainstPlainLoop) {
  const std::string sDir = bench::UniqueTempDir("log").string();
  InitLog(sDir + "/Logs", "Tovenlark", llDebug);
  auto FS = zqGetFormatSettings();
  bench::RatioTarget(
      "log facade / plain open-append-close", 1.5, 5,
      [&] {
        for (int i = 0; i < kLines; ++i) Log(llInfo, Text(i));
      },
      [&] {
        for (int i = 0; i < kLines; ++i) {
          TDateTime Now = zqGetTimestamp();
          // Written beside the facade's Logs path, and appended to again by later calls on the
          // same day.
          std::string sName = sDir + "/Plain_" + zqFormatDateTimePattern("yyyy.MM.dd", Now) + ".log";
          std::string sLine = zqFormatDateTime(Now, FS) + "| i |" + Text(i) + "\r\n";
          int fd = ::open(sName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
          if (fd < 0 || ::write(fd, sLine.data(), sLine.size()) != static_cast<ssize_t>(sLine.size())) std::abort();
          ::close(fd);
        }
      });
  std::filesystem::remove_all(sDir);
}

TVL_BENCH_MAIN()
