#include "database/DmClaimHistory.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <set>

#include "components/VecozoLists.h"
#include "database/DataModule.h"
#include "platform/sqlite/ZqSqlite.h"

namespace {

// "?5, ?6, ?7" for n values from ?nFirst on.
std::string Placeholders(int nFirst, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += (i ? ", ?" : "?") + std::to_string(nFirst + static_cast<int>(i));
  return s.empty() ? "NULL" : s;
}

// Claim lines of 323 messages (not printed invoices) stored before this one, in its domain.
constexpr const char* kEarlierFrom =
    " FROM MSG_PROD_303_LINE L, MSG_HDR_303 M3, DC D, PRODUCTEN P WHERE L.FMSG < ?1 AND M3.FMSG = L.FMSG "
    "AND M3.FIS_INVOICE = 0 AND D.FID = M3.FDC AND D.FFIN = ?2 AND P.FID = L.FPROD";

// A reference as the tables keep it: a number, or none for any other text.
std::optional<int64_t> RefNumber(const std::string& s) {
  int64_t n = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), n);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return n;
}

}  // namespace

std::vector<TZqEarlierLine> TDmClaimHistory::EarlierLines(const std::vector<std::string>& Refs,
                                                          const std::vector<int32_t>& TwsNrs) {
  std::vector<int64_t> nRefs;
  for (const std::string& s : Refs)
    if (const auto n = RefNumber(s)) nRefs.push_back(*n);
  // A claim of many lines is asked in parts: the engine takes at most 999 parameters.
  constexpr size_t kPart = 400;
  std::vector<TZqEarlierLine> v;
  std::set<std::string> Seen;
  for (size_t nFrom = 0; nFrom == 0 || nFrom < std::max(nRefs.size(), TwsNrs.size()); nFrom += kPart) {
    const size_t nRefCount = nFrom < nRefs.size() ? std::min(kPart, nRefs.size() - nFrom) : 0;
    const size_t nTwsCount = nFrom < TwsNrs.size() ? std::min(kPart, TwsNrs.size() - nFrom) : 0;
    const int nRefFirst = 4, nTwsFirst = nRefFirst + static_cast<int>(nRefCount);
    const std::string sRefs = Placeholders(nRefFirst, nRefCount);
    // Three selects, each on an index of its own: one condition of ORs over two tables reads
    // every claim line of the administration.
    const std::string sSelect = std::string("SELECT L.FLINE_REF, L.FPREV_REF, L.FIS_CREDIT, L.FRET IS NULL, "
                                            "L.FDC_IS_OK, P.FTWS_NR, P.FCATEGORIE, P.FCODE, L.FSTART, L.FSTOP") +
                                kEarlierFrom;
    TSqlStatement Q(m_Dm.dbLocal, sSelect + " AND L.FLINE_REF IN (" + sRefs + ") UNION ALL " + sSelect +
                                      " AND L.FPREV_REF IN (" + sRefs + ") UNION ALL " + sSelect +
                                      " AND P.FSTAD = ?3 AND P.FTWS_NR IN (" + Placeholders(nTwsFirst, nTwsCount) +
                                      ")");
    Q.BindInt(1, m_nMsgID);
    Q.BindInt(2, m_nFin);
    Q.BindInt(3, m_nStad);
    for (size_t i = 0; i < nRefCount; ++i) Q.BindInt(nRefFirst + static_cast<int>(i), nRefs[nFrom + i]);
    for (size_t i = 0; i < nTwsCount; ++i) Q.BindInt(nTwsFirst + static_cast<int>(i), TwsNrs[nFrom + i]);
    while (Q.Step()) {
      TZqEarlierLine E;
      E.sRef = Q.ColumnText(0);
      // Two parts may both name a line.
      if (!Seen.insert(E.sRef).second) continue;
      if (!Q.IsNull(1) && Q.ColumnInt(1) != 0) E.sPrevRef = Q.ColumnText(1);
      E.bCredit = Q.ColumnInt(2) != 0;
      E.Answer = Q.ColumnInt(4) == 1 ? TZqLineAnswer::Approved
                 : Q.ColumnInt(3) != 0 ? TZqLineAnswer::Open
                                       : TZqLineAnswer::Rejected;
      E.Key.nTwsNr = Q.ColumnInt(5);
      E.Key.sCat = VecozoIntToCode(Q.ColumnInt(6), vlALL_ProdCat);
      E.Key.sCode = Q.IsNull(7) ? "" : Q.ColumnText(7);
      E.Key.nBegin = Q.ColumnInt(8);
      E.Key.nEnd = Q.ColumnInt(9);
      v.push_back(std::move(E));
    }
  }
  return v;
}

bool TDmClaimHistory::ClaimNumberUsedBefore(const std::string& sNumber) {
  TSqlStatement Q(m_Dm.dbLocal,
                  "SELECT COUNT(*) FROM MSG_HDR_303 M3, DC D WHERE M3.FMSG < ?1 AND M3.FIS_INVOICE = 0 "
                  "AND M3.FDC_INV_NBR = ?2 AND D.FID = M3.FDC AND D.FFIN = ?3");
  Q.BindInt(1, m_nMsgID);
  Q.BindText(2, sNumber);
  Q.BindInt(3, m_nFin);
  return Q.Step() && Q.ColumnInt(0) > 0;
}

std::optional<TZqAllocation> TDmClaimHistory::Allocation(int32_t nTwsNr) {
  if (nTwsNr <= 0) return std::nullopt;
  TSqlStatement Q(m_Dm.dbLocal,
                  "SELECT COUNT(*), MIN(FTWS_INGANGSDATUM), MAX(FTWS_EINDDATUM), MIN(FEENHEID), MAX(FEENHEID) "
                  "FROM PRODUCTEN WHERE FTWS_NR = ?1 AND FSTAD = ?2 AND FFIN = ?3");
  Q.BindInt(1, nTwsNr);
  Q.BindInt(2, m_nStad);
  Q.BindInt(3, m_nFin);
  if (!Q.Step() || Q.ColumnInt(0) == 0) return std::nullopt;
  TZqAllocation A;
  A.nBegin = Q.ColumnInt(1);
  A.nEnd = Q.ColumnInt(2);
  // Trajectories of one allocation that disagree on its unit leave it unknown.
  A.nUnit = Q.ColumnInt(3) == Q.ColumnInt(4) ? Q.ColumnInt(3) : 0;
  return A;
}
