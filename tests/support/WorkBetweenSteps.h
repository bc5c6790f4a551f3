#pragma once
// The engine's work between the progress steps of a job on one connection, counted in virtual
// machine instructions: the same on every machine, unlike time, and inside a long statement too.
#include <cstdint>
#include <vector>

#include "platform/sqlite/ZqSqlite.h"

class TWorkBetweenSteps {
 public:
  // Counts from here; the start is the first step.
  explicit TWorkBetweenSteps(TSqlConnection& Conn);
  ~TWorkBetweenSteps();
  TWorkBetweenSteps(const TWorkBetweenSteps&) = delete;
  TWorkBetweenSteps& operator=(const TWorkBetweenSteps&) = delete;

  // A progress step of the job.
  void Step() { m_At.push_back(m_nWork); }
  // The most work between two steps, the end (now) counting as one, over all the work.
  double LongestShare() const;
  int64_t Work() const { return m_nWork; }

 private:
  static int OnProgress(void* pSelf);
  TSqlConnection& m_Conn;
  int64_t m_nWork = 0;
  std::vector<int64_t> m_At;
};
