/*
 * Fills the trajectory list in slices, so the first rows can show before the rest is read. Start
 * keeps a reader only when rows remain; each Turn then reads on, collects cells in m_Pending and
 * moves them to m_Shown once they are due. The caller must fetch them with TakeShown before End or
 * Start, which clear both buffers.
 */
#include "care/TrajectoryListLoad.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

int64_t SteadyUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

TPrListLoad::TPrListLoad(TClock Clock) : m_Clock(Clock ? std::move(Clock) : TClock(SteadyUs)) {}

namespace {

// Each row's cells are made as it comes.
auto Taker(TPrListLoad::TFirst& First, int32_t nSelectID) {
  return [&First, nSelectID](TPrListRow&& R) {
    // Taken before the row is added, so the count equals the row's index in Cells; an id of 0 or
    // below selects nothing.
    if (R.P.ID() == nSelectID && nSelectID > 0) First.nSelect = static_cast<int>(First.Cells.size());
    First.Cells.push_back(PrRowCells(R));
  };
}

}  // namespace

TPrListLoad::TFirst TPrListLoad::Whole(TDM& Dm, const std::string& sFilter, const TPrUnsentClaims& Unsent,
                                       int32_t nSelectID) {
  TFirst First;
  VisitPrListRows(Dm, sFilter, Unsent, Taker(First, nSelectID));
  return First;
}

TPrListLoad::TFirst TPrListLoad::Start(TDM& Dm, const std::string& sFilter, const TPrUnsentClaims& Unsent,
                                       int32_t nSelectID) {
  End();
  TFirst First;
  auto Take = Taker(First, nSelectID);
  auto pReader = std::make_unique<TPrListReader>(Dm, sFilter, Unsent);
  for (TPrListRow& R : pReader->Next(FIRST_SLICE_ROWS)) Take(std::move(R));
  // The trajectory to select lies further on: the list up to it is read now.
  while (nSelectID > 0 && First.nSelect < 0 && !pReader->Complete())
    for (TPrListRow& R : pReader->Next(SLICE_ROWS)) Take(std::move(R));
  // A list that already ended keeps no reader, so Loading is false and Turn answers trComplete at
  // once.
  if (!pReader->Complete()) {
    m_pReader = std::move(pReader);
    m_nShownUs = m_Clock();
  }
  return First;
}

void TPrListLoad::End() {
  m_pReader.reset();
  m_Pending.clear();
  m_Shown.clear();
  m_nSliceRows = SLICE_ROWS;
}

TPrListLoad::TTurn TPrListLoad::Turn(bool bNow, int nTurnMs, int nShowMs) {
  if (!m_pReader) return TTurn::trComplete;
  const int64_t nTurnUs = int64_t{nTurnMs} * 1000, nEndUs = m_Clock() + nTurnUs;
  do {
    const int64_t nStartUs = m_Clock();
    std::vector<TPrListRow> Rows = m_pReader->Next(bNow ? MAX_SLICE_ROWS : m_nSliceRows);
    // Tested before the slice joins m_Pending, so rows read around a rename are dropped.
    if (m_pReader->ClientsChanged()) return TTurn::trRestart;
    for (const TPrListRow& R : Rows) m_Pending.push_back(PrRowCells(R));
    if (nTurnMs > 0 && !Rows.empty()) {
      const double rUsPerRow = static_cast<double>(m_Clock() - nStartUs) / static_cast<double>(Rows.size());
      // With a 20 ms turn, 250 rows in 5000 us cost 20 us each, so the next slice is 1000 rows.
      // The floor of 1 us prevents a division by zero when the clock did not advance.
      m_nSliceRows = std::clamp(static_cast<int>(static_cast<double>(nTurnUs) / std::max(rUsPerRow, 1.0)), SLICE_ROWS,
                                MAX_SLICE_ROWS);
    }
  } while (!bNow && !m_pReader->Complete() && m_Clock() < nEndUs);
  const bool bComplete = m_pReader->Complete();
  if (bNow || bComplete || m_Clock() >= m_nShownUs + int64_t{nShowMs} * 1000) {
    for (std::vector<std::string>& Row : m_Pending) m_Shown.push_back(std::move(Row));
    m_Pending.clear();
    m_nShownUs = m_Clock();
  }
  return bComplete ? TTurn::trComplete : TTurn::trMore;
}
