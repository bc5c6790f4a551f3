#pragma once
// The trajectory list read in slices between the window's events: the first screenful at
// once, the rest in turns that each read slices for a while, the rows read joining the grid
// every so often (each join redraws it). The screen (care/ui/TrajectoriesFrm) runs the turns.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "care/Trajectories.h"

class TPrListLoad {
 public:
  // Monotonic microseconds.
  using TClock = std::function<int64_t()>;
  explicit TPrListLoad(TClock Clock = {});

  // The first slice fills more than a screen of rows; later slices grow from SLICE_ROWS to
  // about a turn's worth, up to MAX_SLICE_ROWS: a statement costs the same for few rows as
  // for many.
  static constexpr int FIRST_SLICE_ROWS = 100, SLICE_ROWS = 250, MAX_SLICE_ROWS = 2000;

  using TCells = std::vector<std::vector<std::string>>;
  struct TFirst {
    TCells Cells;
    int nSelect = -1;  // the row of the trajectory to select, -1 when not listed
  };
  // A new load (the one before ends): the first screenful, and the list up to nSelectID when it
  // lies further on. Loading() while rows are still to come.
  TFirst Start(TDM& Dm, const std::string& sFilter, const TPrUnsentClaims& Unsent, int32_t nSelectID);
  // The whole list at once (no load stays).
  static TFirst Whole(TDM& Dm, const std::string& sFilter, const TPrUnsentClaims& Unsent, int32_t nSelectID);
  bool Loading() const { return m_pReader != nullptr; }
  // No more rows come; those read and not shown are dropped.
  void End();

  enum class TTurn { trMore, trComplete, trRestart };
  // One turn: slices while nTurnMs last (0: one slice, of fixed size); bNow, the user waits: one
  // slice of the largest size. The rows read join the grid (Shown) every nShowMs, with bNow and
  // at the end at once. trRestart: a client was renamed meanwhile, so her rows may move past the
  // slices' key; the list must be read again.
  TTurn Turn(bool bNow, int nTurnMs, int nShowMs);
  // The rows to join the grid after this turn; empty when they wait for a later one.
  TCells TakeShown() { return std::move(m_Shown); }

  int SliceRows() const { return m_nSliceRows; }

 private:
  TClock m_Clock;
  std::unique_ptr<TPrListReader> m_pReader;
  TCells m_Pending, m_Shown;
  int m_nSliceRows = SLICE_ROWS;
  int64_t m_nShownUs = 0;
};
