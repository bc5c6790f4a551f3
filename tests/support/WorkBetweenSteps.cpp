/*
 * Has SQLite call back about once per hundred virtual machine instructions, and compares the
 * counts noted at the steps.
 */
#include "support/WorkBetweenSteps.h"

#include <sqlite3.h>

#include <algorithm>

namespace {
constexpr int kInstructions = 100;  // per count
}

TWorkBetweenSteps::TWorkBetweenSteps(TSqlConnection& Conn) : m_Conn(Conn), m_At{0} {
  sqlite3_progress_handler(m_Conn.Handle(), kInstructions, &TWorkBetweenSteps::OnProgress, this);
}

TWorkBetweenSteps::~TWorkBetweenSteps() {
  if (m_Conn.IsOpen()) sqlite3_progress_handler(m_Conn.Handle(), 0, nullptr, nullptr);
}

int TWorkBetweenSteps::OnProgress(void* pSelf) {
  ++static_cast<TWorkBetweenSteps*>(pSelf)->m_nWork;
  // Anything but zero would interrupt the running statement.
  return 0;
}

double TWorkBetweenSteps::LongestShare() const {
  if (m_nWork == 0) return 0;
  // Steps at 0, 30 and 80 with 100 counted leave gaps of 20, 30 and 50: a share of 0.5.
  int64_t nLongest = m_nWork - m_At.back();
  for (size_t i = 1; i < m_At.size(); ++i) nLongest = std::max(nLongest, m_At[i] - m_At[i - 1]);
  return static_cast<double>(nLongest) / static_cast<double>(m_nWork);
}
