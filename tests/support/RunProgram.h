#pragma once
// A program file run to its end as a child process, with its own environment, and what it
// wrote on each stream.
#include <string>
#include <vector>

struct TProgramRun {
  int nExitCode = -1;  // -1: ended by a signal (nSignal)
  int nSignal = 0;
  std::string sOut, sErr;
};

// Env holds "NAME=value" entries and replaces the whole environment.
TProgramRun RunProgram(const std::vector<std::string>& Argv, const std::vector<std::string>& Env);
