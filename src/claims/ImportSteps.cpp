/*
 * Turns a loop index into a status text with a percentage, and reads the stored hours of a period
 * while reporting through it. ReadOtherHours calls Steps.At before it handles a row, so the
 * caller's pacing object drives the bar during the read. Rows left out by Skip count as steps too,
 * and the kept ones are sorted at the end.
 */
#include "claims/ImportSteps.h"

#include <algorithm>
#include <utility>

#include "components/ZqFormat.h"
#include "database/DataModule.h"

// The pace is nCount / nParts held between 1 and kMaxItemsPerStep: 90000 items in 20 parts give
// 500, not 4500. An empty loop gets 1, so At can divide by it.
TImportSteps::TImportSteps(TShow Show, std::string sText, size_t nCount, int nFrom, int nTo, size_t nParts,
                           bool bCounted)
    : m_Show(std::move(Show)),
      m_sText(std::move(sText)),
      m_nCount(std::max<size_t>(nCount, 1)),
      m_nEvery(std::clamp<size_t>(nCount / std::max<size_t>(nParts, 1), 1, kMaxItemsPerStep)),
      m_nFrom(nFrom),
      m_nTo(nTo),
      m_bCounted(bCounted) {}

void TImportSteps::Show(size_t i) const {
  // From 10 to 30 percent over 200 items, item 50 gives 10 + 50 * 20 / 200 = 15. nTo must not be
  // below nFrom: the unsigned cast would wrap.
  const int nPct = m_nFrom + static_cast<int>(i * static_cast<size_t>(m_nTo - m_nFrom) / m_nCount);
  m_Show(m_bCounted ? m_sText + Format(" (%d van %d)", std::min(i, m_nCount), m_nCount) : m_sText, nPct);
}

std::vector<TStoredHourRow> ReadOtherHours(TDM& Dm, int32_t nFirst, int32_t nLast, const std::set<int32_t>& Skip,
                                           const TImportSteps& Steps) {
  std::vector<TStoredHourRow> Rows;
  // Sorted here rather than by an ORDER BY: the engine would sort the whole period before the
  // first row, with no step meanwhile. (FPROD, FDATUM) is the key, so the order is the same.
  TSqlStatement q(Dm.dbLocal,
                  "SELECT U.FPROD, U.FDATUM, DC.FSTAD, DC.FBSN, DC.FFIN, P.FTWS_NR, P.FISPGB FROM UREN U, DC, "
                  "PRODUCTEN P WHERE U.FDATUM >= :P1 AND U.FDATUM <= :P2 AND U.FDC = DC.FID AND U.FPROD = P.FID "
                  "AND (P.FEENHEID = 4 OR P.FEENHEID = 1)");
  q.BindInt(1, nFirst);
  q.BindInt(2, nLast);
  for (size_t n = 1; q.Step(); ++n) {
    Steps.At(n);
    if (!Skip.count(q.ColumnInt(0)))
      Rows.push_back({q.ColumnInt(0), q.ColumnInt(1), q.ColumnInt(2), q.ColumnInt(3), q.ColumnInt(4), q.ColumnInt(5),
                      q.ColumnInt(6) != 0});
  }
  std::sort(Rows.begin(), Rows.end(), [](const TStoredHourRow& a, const TStoredHourRow& b) {
    return a.nProd != b.nProd ? a.nProd < b.nProd : a.nDatum < b.nDatum;
  });
  return Rows;
}
