#pragma once
// The status-line steps of the hour imports' long loops, and the read of the hours an import
// removes, so that no part of a large import runs long without a step.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

class TDM;

// Paces the steps of a loop over nCount items: one before every nParts-th part of them and at
// least one every kMaxItemsPerStep items, so a large file's loop never runs long without one, the
// bar moving evenly from nFrom to nTo percent.
class TImportSteps {
 public:
  using TShow = std::function<void(const std::string& sText, int nPct)>;
  // An item is one hours rule or one line checked: a few tens of microseconds each.
  static constexpr size_t kMaxItemsPerStep = 500;
  // bCounted: the text names how far the loop is ("(1500 van 90000)"): where items differ much in
  // cost, a percent of the bar can take seconds, and only the count shows the work goes on.
  TImportSteps(TShow Show, std::string sText, size_t nCount, int nFrom, int nTo, size_t nParts = 20,
               bool bCounted = false);
  // Before item i.
  void At(size_t i) const {
    if (i % m_nEvery == 0) Show(i);
  }
  // The step of item i whatever its place: around one long call inside the loop.
  void Show(size_t i) const;

 private:
  TShow m_Show;
  std::string m_sText;
  size_t m_nCount, m_nEvery;
  int m_nFrom, m_nTo;
  bool m_bCounted;
};

// One stored day of a trajectory in hours or minutes, with its claim row's keys.
struct TStoredHourRow {
  int32_t nProd, nDatum, nStad, nBsn, nFin, nTwsNr;
  bool bPgb;
};

// The stored days from nFirst to nLast of the trajectories in hours or minutes that are not in
// Skip, by trajectory and day. Steps.At(n) before the n-th row read (its count: the period's days).
std::vector<TStoredHourRow> ReadOtherHours(TDM& Dm, int32_t nFirst, int32_t nLast, const std::set<int32_t>& Skip,
                                           const TImportSteps& Steps);
