#pragma once
// The schema of a new administration database, shared by the creation, its
// tests and the benchmarks.
#include <cstdint>
#include <string>
#include <vector>

// The CREATE TABLE statements, in creation order.
const std::vector<std::string>& DbCreateTableStatements();

struct TDbPeriodRow {
  int32_t nIsMonth;  // 1 = month period, 0 = four-week period
  int32_t nId;
  int32_t nFirstDate;
  int32_t nLastDate;
};
// The claim periods a new database is seeded with.
std::vector<TDbPeriodRow> BuildPeriodSeed();
