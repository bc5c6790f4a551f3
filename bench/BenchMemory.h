#pragma once
// Memory targets: the peak resident memory a job adds to a child process, against a
// baseline's, each measured in a fresh child so that what the benchmark process holds (and
// what earlier jobs freed) does not count.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchVerdict.h"

namespace bench {

// The process's peak resident memory (kB) since it started or since its peak was reset.
inline long PeakKb() {
  std::ifstream Status("/proc/self/status");
  for (std::string s; std::getline(Status, s);)
    if (s.starts_with("VmHWM:")) return std::stol(s.substr(6));
  throw std::runtime_error("no VmHWM in /proc/self/status");
}

// The peak resident memory (kB) the job adds to a child process.
template <class F>
long MemoryKb(F Job) {
  int Pipe[2];
  if (pipe(Pipe) != 0) throw std::runtime_error("pipe");
  const pid_t nPid = fork();
  if (nPid < 0) throw std::runtime_error("fork");
  if (nPid == 0) {
    // What earlier jobs freed stays resident in the heap and would be taken again unseen:
    // it is given back first, and the peak starts at what the child holds then.
    malloc_trim(0);
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    long nKb = -1;
    try {
      const long nBefore = PeakKb();
      benchmark::DoNotOptimize(Job());
      nKb = PeakKb() - nBefore;
    } catch (...) {
    }
    (void)!write(Pipe[1], &nKb, sizeof nKb);
    _exit(0);
  }
  close(Pipe[1]);
  long nKb = -1;
  const bool bRead = read(Pipe[0], &nKb, sizeof nKb) == static_cast<ssize_t>(sizeof nKb);
  close(Pipe[0]);
  int nStatus = 0;
  waitpid(nPid, &nStatus, 0);
  if (!bRead || nKb <= 0) throw std::runtime_error("the job in the child process failed");
  return nKb;
}

// The memory of the measured job against the baseline's, in three rounds.
template <class FMeasured, class FBaseline>
void MemoryTarget(const std::string& sName, double rLimit, FMeasured Measured, FBaseline Baseline) {
  std::vector<double> Ratios;
  long nMeasured = 0, nBaseline = 0;
  for (int i = 0; i < 3; ++i) {
    const long a = MemoryKb(Measured), b = MemoryKb(Baseline);
    nMeasured += a;
    nBaseline += b;
    Ratios.push_back(static_cast<double>(a) / static_cast<double>(b));
  }
  char sNote[120];
  std::snprintf(sNote, sizeof sNote, "mean %.1f MB against %.1f MB", nMeasured / 3 / 1024.0, nBaseline / 3 / 1024.0);
  RecordRatios(sName, rLimit, std::move(Ratios), TRule::Median, sNote);
}

}  // namespace bench
