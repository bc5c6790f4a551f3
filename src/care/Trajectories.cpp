/*
 * Reads trajectories (PRODUCTEN rows with their client, messages, hours and contracts) from the
 * local database for a list, a panel and a detail screen, and stores what that screen enters. List
 * rows come from one large statement, read whole or in slices through TPrListReader, and
 * PrRowCells turns a row into grid texts. Saving runs in steps: the screen values are copied into
 * a TProduct, checked against the other trajectories with the same allocation number, and written
 * in one transaction together with the group's active periods; the allocation request then works
 * on the stored trajectory. Volumes, budgets and tariffs in euros are kept in cents throughout.
 */
#include "care/Trajectories.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "care/MsgHistory.h"
#include "claims/ClaimsGrid.h"
#include "components/VecozoLists.h"
#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "components/ZqGridCore.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DbSchema.h"
#include "database/TwsVolume.h"
#include "database/ZorgClasses.h"
#include "platform/net/ZqHttp.h"

namespace {

const int32_t OPEN_END = PRODUCT_OPEN_END;
// Volumes in this unit are stored in cents: they are divided by 100 for display and multiplied by
// 100 when the screen is copied into a TProduct.
const int32_t EURO_UNIT = 83;

std::string DayText(int32_t nDate) { return ZqDateToStr(nDate, dfDMY); }

// The date shown for an end: an open end reads "Open einde" beside a begin, else nothing.
std::string EndText(int32_t nEnd, bool bBeginShown) {
  if (nEnd == OPEN_END) return bBeginShown ? "Open einde" : "";
  return ZqDateToStr(nEnd, dfDMY);
}

// True for a contract that covers at least one of the two dates; it need not cover both, nor the
// days between. With dates 100 and 200 a contract from 150 to 250 passes on the second date alone.
// The outer brackets are needed because callers join this text with AND, which binds tighter than
// the OR inside.
std::string ContractValidOn(int32_t nDate, int32_t nDate2) {
  return FormatUS("((FBEGINDATUM <= %d AND FEINDDATUM >= %d) OR (FBEGINDATUM <= %d AND FEINDDATUM >= %d))", nDate,
                  nDate, nDate2, nDate2);
}

}  // namespace

// ---------------------------------------------------------------------------
// Trajectory list

std::string PrListFilterSql(bool bOnlyArchived, int32_t nBsn, int32_t nStad) {
  // The condition on FID gives the text a WHERE from the start, so the conditions below, and those
  // the list statements add later, can simply begin with AND. Zero or less for client or
  // municipality means no limit on it. Only the alias P may be used here: the row counts run this
  // filter on PRODUCTEN alone, without the client table.
  std::string s = "WHERE P.FID > 0";
  s += bOnlyArchived ? " AND P.FAAN = 0" : " AND P.FAAN <> 0";
  if (nBsn > 0) s += " AND P.FBSN = " + std::to_string(nBsn);
  if (nStad > 0) s += " AND P.FSTAD = " + std::to_string(nStad);
  return s;
}

// The ids in list order. The count is taken on PRODUCTEN alone while the list joins the clients,
// so a trajectory without its client makes the two differ and is caught by the asserts.
std::vector<int32_t> LoadPrListIds(TDM& Dm, const std::string& sFilter) {
  const int32_t nCount = Dm.DbGetIntDef("SELECT COUNT(*) FROM PRODUCTEN P " + sFilter, 0);
  TDbList Ids;
  Dm.DbGetList("SELECT DISTINCT FID FROM PRODUCTEN P, CLIENTEN C " + sFilter +
                   " AND P.FBSN = C.FBSN ORDER BY FSORTNAAM, FCATEGORIE",
               Ids, true);
  std::vector<int32_t> Out;
  Out.reserve(Ids.size());
  for (const TDbListItem& It : Ids) {
    LogAssert(static_cast<int32_t>(Out.size()) < nCount, "LoadProductenGridFromDB too few rows");
    Out.push_back(StrToIntDef(It.sText, 0));
  }
  LogAssert(static_cast<int32_t>(Out.size()) == nCount, "LoadProductenGridFromDB too many rows");
  return Out;
}

// The message counts of one trajectory, with the state of its newest message. VisitPrListRowsWhere
// gets the same figures for many rows in one statement, so a change to the states or to the choice
// of the newest message has to be made in both.
TPrMsgCounts ReadPrMsgCounts(TDM& Dm, int32_t nProd) {
  TPrMsgCounts C;
  {
    TSqlStatement Q(Dm.dbLocal, "SELECT SUM(CASE WHEN FVW_STATE = 0 THEN 1 ELSE 0 END) AS NEW_RCV, "
                                "SUM(CASE WHEN FVW_STATE = 1 THEN 1 ELSE 0 END) AS NEW_SENT, "
                                "SUM(CASE WHEN FVW_STATE = 2 THEN 1 ELSE 0 END) AS REPLY_RCV, "
                                "SUM(CASE WHEN FVW_STATE = 3 THEN 1 ELSE 0 END) AS IS_READ, "
                                "SUM(CASE WHEN FVW_STATE = 4 THEN 1 ELSE 0 END) AS IS_MARKED, "
                                "SUM(CASE WHEN FVW_STATE = 5 THEN 1 ELSE 0 END) AS REPLY_SENT, "
                                "SUM(CASE WHEN FVW_STATE = 6 THEN 1 ELSE 0 END) AS IS_OLD, COUNT(*) AS TOTAL "
                                "FROM MSG_PROD WHERE FPROD = ?1");
    Q.BindInt(1, nProd);
    if (Q.Step()) {
      int i = 0;
      // The order of these fields is the order of the columns in the SELECT. Without any message
      // the sums are NULL and the fields keep their initial values.
      for (int32_t* p : {&C.nNewRcv, &C.nNewSent, &C.nReplyRcv, &C.nRead, &C.nMarked, &C.nReplySent, &C.nOld,
                         &C.nTotal}) {
        if (!Q.IsNull(i)) *p = Q.ColumnInt(i);
        ++i;
      }
    }
  }
  // The newest message is the one with the highest id. One message can be linked to several
  // trajectories; the state is then taken from the link with the lowest trajectory id, so the
  // outcome is fixed.
  TSqlStatement N(Dm.dbLocal,
                  "SELECT FVW_STATE FROM MSG_PROD WHERE FMSG IN (SELECT MAX(FMSG) FROM MSG_PROD WHERE FPROD = ?1) "
                  "ORDER BY FPROD LIMIT 1");
  N.BindInt(1, nProd);
  if (N.Step() && !N.IsNull(0)) C.nNewest = N.ColumnInt(0);
  return C;
}

// Picks the one state a row shows, by priority and not by number: one received reply beside ten
// read messages still shows as a reply. The newest message is tested first, so a reply just sent
// hides older states. Archived shows only when none of the states above it applies, and a
// trajectory without messages ends at the last return.
TMsgViewState ShownMsgViewState(const TPrMsgCounts& C) {
  if (C.nNewest == mvsReply302Sent) return mvsReply302Sent;
  if (C.nReplyRcv > 0) return mvsReplyRcv;
  if (C.nMarked > 0) return mvsFollowUp;
  if (C.nNewSent > 0) return mvsNewSent;
  if (C.nRead > 0) return mvsRead;
  if (C.nOld > 0) return mvsArchived;
  return mvsNewReceived;
}

int32_t PrTotalVolume(const TProduct& P) {
  return TotalTwsVolume(P.nOmvangVolume, P.nTwsIngangsdatum, P.nTwsEinddatum, P.nFrequentie);
}

// Turns stored numbers into shown ones. In euros, 50000 allocated and 12500 realised become 500
// and 125, which is 25 percent; other units stay as they are. Without an allocated volume the
// percentage is 0, which avoids a division by zero.
TPrVolume CalcPrVolume(int32_t nAllocated, int32_t nEenheid, double rRealisedRaw) {
  TPrVolume V;
  V.rAllocated = nAllocated;
  V.rRealised = rRealisedRaw;
  if (nEenheid == EURO_UNIT) {
    V.rAllocated /= 100;
    V.rRealised /= 100;
  }
  V.rPct = V.rAllocated > 0 ? V.rRealised * 100 / V.rAllocated : 0;
  return V;
}

// SUM over no rows yields one row holding NULL, hence the test on both the step and the column; no
// hours gives 0.
double ReadPrRealised(TDM& Dm, int32_t nProd) {
  TSqlStatement Q(Dm.dbLocal, "SELECT SUM(FRVOL) AS FTOT FROM UREN WHERE FPROD = ?1");
  Q.BindInt(1, nProd);
  return Q.Step() && !Q.IsNull(0) ? Q.ColumnDouble(0) : 0;
}

TPrVolume ReadPrVolume(TDM& Dm, const TProduct& P) {
  return CalcPrVolume(PrTotalVolume(P), P.nOmvangEenheid, ReadPrRealised(Dm, P.ID()));
}

// Without an allocated volume there is nothing to compare with, so only the realised volume is
// shown, without a percentage.
std::string PrProgressText(const TPrVolume& V) {
  const std::string sRealised = FloatToStrSignificant(V.rRealised, 6, 1);
  if (V.rAllocated == 0) return sRealised;
  return Format("%s van %s (%s%%)", sRealised, FloatToStrSignificant(V.rAllocated, 6, 1),
                FloatToStrSignificant(V.rPct, 2, 1));
}

// Colour by the days left: 30 or fewer is red, 31 to 70 orange, 71 or more none. An end in the
// past gives a negative number and so is red as well. An open end never glows.
TPrGlow PrEndDateGlow(int32_t nBestEnd, int32_t nToday) {
  if (nBestEnd == OPEN_END) return glNone;
  // Subtracted in 64 bits, so that dates far apart cannot overflow.
  const int64_t nDays = static_cast<int64_t>(nBestEnd) - nToday;
  if (nDays >= 71) return glNone;
  return nDays < 31 ? glRed : glOrange;
}

namespace {

// A binary search: the list must be in ascending order, which is why ReadPrUnsentClaims sorts its
// lists before it returns them.
bool Holds(const std::vector<int32_t>& Sorted, int32_t nID) {
  return std::binary_search(Sorted.begin(), Sorted.end(), nID);
}

// The rows of the list for sFilter; sMsgWhere limits the counted message links to the listed
// trajectories when only a few are read.
// Bind, when given, binds the parameters of sFilter and sMsgWhere; such a read of part of the
// list (a slice) counts no rows beforehand.
void VisitPrListRowsWhere(TDM& Dm, const std::string& sFilter, const std::string& sMsgWhere,
                          const TPrUnsentClaims& Unsent, const std::function<void(TSqlStatement&)>& Bind,
                          const std::function<void(TPrListRow&&)>& OnRow) {
  // The count statement knows neither the client table nor any parameters, both of which a slice's
  // filter uses, so it runs for a whole list only. INT32_MAX keeps the row check in the loop from
  // firing for a slice.
  const int32_t nCount = Bind ? INT32_MAX : Dm.DbGetIntDef("SELECT COUNT(*) FROM PRODUCTEN P " + sFilter, 0);
  // One statement for all rows: per-row lookups go through the keys and indexes of
  // the linked tables, the message links are counted once per load. The realised volumes
  // come from the kept sums; a workstation that could not make them sums the hours.
  // Only the trajectory's fields the cells use are read: every column passes the sort.
  const std::string sSql =
      "SELECT P.FID, P.FAAN, P.FISPGB, P.FFIN, P.FTWS_NR, P.FBES_INGANGSDATUM, P.FTWS_INGANGSDATUM, "
      "P.FTWS_EINDDATUM, P.FFREQUENTIE, P.FVOLUME, P.FEENHEID, P.FCATEGORIE, P.FCODE, "
      "C.FDISPLAYNAAM AS L_CLIENT_DISPLAY, C.FSORTNAAM AS L_CLIENT_SORT, "
      "(SELECT G.FNAAM FROM GEMEENTEN G WHERE G.FCODE = P.FSTAD) AS L_GEMEENTE, "
      "(SELECT COUNT(*) FROM PROD_CONTRACT PC WHERE PC.FPROD = P.FID) AS L_CONTRACTS, "
      "(SELECT AP.FSTART FROM ACTIVE_PROD_PERIODS AP WHERE AP.FPROD = P.FORG_ID "
      "ORDER BY AP.FSTART DESC, AP.FSTOP DESC LIMIT 1) AS L_AP_START, "
      "(SELECT AP.FSTOP FROM ACTIVE_PROD_PERIODS AP WHERE AP.FPROD = P.FORG_ID "
      "ORDER BY AP.FSTART DESC, AP.FSTOP DESC LIMIT 1) AS L_AP_STOP, " +
      (UrenProdSumIsKept(Dm) ? std::string("(SELECT S.FRVOL FROM UREN_PROD_SUM S WHERE S.FPROD = P.FID) AS L_RVOL, ")
                             : "(SELECT SUM(" + DbRvolMicroSql("U.FRVOL") +
                                   ") / 1000000.0 FROM UREN U WHERE U.FPROD = P.FID) AS L_RVOL, ") +
      "M.M_NEW_RCV, M.M_NEW_SENT, M.M_REPLY_RCV, M.M_IS_READ, M.M_IS_MARKED, M.M_REPLY_SENT, M.M_IS_OLD, "
      "M.M_TOTAL, (SELECT MN.FVW_STATE FROM MSG_PROD MN WHERE MN.FMSG = M.M_NEWEST ORDER BY MN.FPROD LIMIT 1) "
      "AS M_NEWEST_STATE "
      "FROM PRODUCTEN P JOIN CLIENTEN C ON P.FBSN = C.FBSN "
      "LEFT JOIN (SELECT FPROD, SUM(CASE WHEN FVW_STATE = 0 THEN 1 ELSE 0 END) AS M_NEW_RCV, "
      "SUM(CASE WHEN FVW_STATE = 1 THEN 1 ELSE 0 END) AS M_NEW_SENT, "
      "SUM(CASE WHEN FVW_STATE = 2 THEN 1 ELSE 0 END) AS M_REPLY_RCV, "
      "SUM(CASE WHEN FVW_STATE = 3 THEN 1 ELSE 0 END) AS M_IS_READ, "
      "SUM(CASE WHEN FVW_STATE = 4 THEN 1 ELSE 0 END) AS M_IS_MARKED, "
      "SUM(CASE WHEN FVW_STATE = 5 THEN 1 ELSE 0 END) AS M_REPLY_SENT, "
      "SUM(CASE WHEN FVW_STATE = 6 THEN 1 ELSE 0 END) AS M_IS_OLD, COUNT(*) AS M_TOTAL, MAX(FMSG) AS M_NEWEST "
      "FROM MSG_PROD " + sMsgWhere + " GROUP BY FPROD) M ON M.FPROD = P.FID " +
      sFilter + " ORDER BY C.FSORTNAAM, P.FCATEGORIE, P.FID";
  int32_t nRows = 0;
  TSqlStatement Q(Dm.dbLocal, sSql);
  if (Bind) Bind(Q);
  const TProduct::TRowColumns Cols = TProduct::RowColumns(Q);
  // The columns from here on are read by their distance to this one: +1 sort name, +2
  // municipality, +3 contract count, +4 and +5 active period, +6 realised volume, +7 to +14 the
  // message counts and +15 the newest state. A column added or moved in the SELECT shifts these
  // offsets.
  const int c = Q.ColumnIndex("L_CLIENT_DISPLAY");
  // NULL reads as 0 and as an empty text; only another stand-in asks the type.
  auto Int = [&Q](int i, int32_t nNull) { return nNull != 0 && Q.IsNull(i) ? nNull : Q.ColumnInt(i); };
  auto Str = [&Q](int i) { return Q.ColumnText(i); };
  while (Q.Step()) {
    LogAssert(nRows < nCount, "LoadProductenGridFromDB too few rows");
    ++nRows;
    TPrListRow R;
    R.P.AssignFromRow(Q, Cols, Int(c + 3, 0), Int(c + 4, 0), Int(c + 5, 0));
    R.sClientDisplay = Str(c);
    R.sClientSort = Str(c + 1);
    R.sGemeenteNaam = Str(c + 2);
    R.rRealisedRaw = Q.ColumnDouble(c + 6);
    // The message columns come from a LEFT JOIN, so they are NULL for a trajectory without
    // messages and its counts read as 0. The fields stand in the order of the columns.
    int i = c + 7;
    for (int32_t* p : {&R.Msg.nNewRcv, &R.Msg.nNewSent, &R.Msg.nReplyRcv, &R.Msg.nRead, &R.Msg.nMarked,
                       &R.Msg.nReplySent, &R.Msg.nOld, &R.Msg.nTotal})
      *p = Int(i++, 0);
    // State 0 is a real state (new received), so a missing newest message needs -1 to be told
    // apart from it.
    R.Msg.nNewest = Int(i, -1);
    R.bClaimNotSent = Holds(Unsent.NotSent, R.P.ID());
    R.bClaimMaybeSent = Holds(Unsent.MaybeSent, R.P.ID());
    R.bMsgNotSent = Holds(Unsent.MsgNotSent, R.P.ID());
    R.bMsgMaybeSent = Holds(Unsent.MsgMaybeSent, R.P.ID());
    // The row is handed over by move; it is built anew for the next step, so the receiver may keep
    // it.
    OnRow(std::move(R));
  }
  LogAssert(Bind || nRows == nCount, "LoadProductenGridFromDB too many rows");
}

// The rows after the key ?2, ?3, ?4 (sort name, category, id) and up to the key ?5, ?6, ?7, in
// the list's order.
const char* const AFTER_KEY_SQL =
    " AND C.FSORTNAAM >= ?2 AND (C.FSORTNAAM > ?2 OR P.FCATEGORIE > ?3 OR (P.FCATEGORIE = ?3 AND P.FID > ?4))";
// Up to and including the upper key, where AFTER_KEY_SQL leaves its own key out: consecutive
// slices thus meet without sharing a row. For the key (Jansen, 42, 7), Jansen with category 42 and
// id 7 is in and id 8 is out. The first comparison looks superfluous beside the bracketed part,
// but gives the database a plain range on the sort name that an index can follow.
const char* const UP_TO_KEY_SQL =
    " AND C.FSORTNAAM <= ?5 AND (C.FSORTNAAM < ?5 OR P.FCATEGORIE < ?6 OR (P.FCATEGORIE = ?6 AND P.FID <= ?7))";

}  // namespace

// Collects the trajectories whose messages have not gone out, or perhaps have, in four lists: two
// for claims (type 323) and two for other messages. The lists leave here sorted and without
// duplicates, because Holds searches them by halving.
TPrUnsentClaims ReadPrUnsentClaims(TDM& Dm) {
  TPrUnsentClaims C;
  // The other messages as the message history shows them; claims below, as the claims grid.
  for (const TMsgSending& M : ReadMsgSending(Dm, 0))
    if (M.nMsgType != 323) (M.bMaybeSent ? C.MsgMaybeSent : C.MsgNotSent).push_back(M.nProdID);
  // A trajectory with several waiting messages was added once for each of them. This is done
  // before the claims are read, so the early return further down also hands out lists in order.
  for (std::vector<int32_t>* p : {&C.MsgNotSent, &C.MsgMaybeSent}) {
    std::sort(p->begin(), p->end());
    p->erase(std::unique(p->begin(), p->end()), p->end());
  }
  const TUndelivered U = UndeliveredClaims(Dm);
  std::vector<int32_t> Msgs = U.Owed;
  // Some undelivered claims are known by their GUID only; these are translated to message ids
  // here. A GUID without a stored claim header is passed over.
  if (!U.Guids.empty()) {
    TSqlStatement Q(Dm.dbLocal, "SELECT FID FROM MSG_HDR WHERE FUUID = ?1 AND FMSG_TYPE = 323");
    for (const std::string& sGuid : U.Guids) {
      // The statement is reused for each GUID and has to be reset before it can be bound and
      // stepped again.
      Q.Reset();
      Q.BindText(1, sGuid);
      if (Q.Step()) Msgs.push_back(Q.ColumnInt(0));
    }
  }
  if (Msgs.empty()) return C;
  // As the claims grid: only a claim that waits for its answer counts.
  TSqlStatement Q(Dm.dbLocal, "SELECT MP.FPROD FROM MSG_PROD MP, MSG_HDR_303 M3 WHERE MP.FMSG = ?1 AND "
                              "M3.FMSG = MP.FMSG AND M3.FDC_STATE = ?2");
  for (const int32_t nMsg : Msgs) {
    // Holds needs U.MaybeSent in ascending order. A message not found there counts as not sent.
    std::vector<int32_t>& Prods = Holds(U.MaybeSent, nMsg) ? C.MaybeSent : C.NotSent;
    Q.Reset();
    Q.BindInt(1, nMsg);
    Q.BindInt(2, dsDeclared);
    while (Q.Step()) Prods.push_back(Q.ColumnInt(0));
  }
  // A claim can cover several trajectories and a trajectory can be in several claims, so these
  // lists are put in order as well.
  for (std::vector<int32_t>* p : {&C.NotSent, &C.MaybeSent}) {
    std::sort(p->begin(), p->end());
    p->erase(std::unique(p->begin(), p->end()), p->end());
  }
  return C;
}

void VisitPrListRows(TDM& Dm, const std::string& sFilter, const TPrUnsentClaims& Unsent,
                     const std::function<void(TPrListRow&&)>& OnRow) {
  VisitPrListRowsWhere(Dm, sFilter, "", Unsent, {}, OnRow);
}

// Reads the sending states itself. A caller that already has them uses the overload above and
// saves the look at the Outbox.
void VisitPrListRows(TDM& Dm, const std::string& sFilter, const std::function<void(TPrListRow&&)>& OnRow) {
  VisitPrListRows(Dm, sFilter, ReadPrUnsentClaims(Dm), OnRow);
}

namespace {

// This connection's changes and the commits of other connections to the file.
std::pair<int64_t, int64_t> WriteCounters(TDM& Dm) {
  // Both counters are needed: total_changes counts rows changed through this connection only,
  // while data_version moves only when another connection commits. Neither tells which table was
  // written.
  return {Dm.DbGetIntDef("SELECT total_changes()", 0), Dm.DbGetIntDef("PRAGMA data_version", 0)};
}

// The clients' keys as the list's order reads them.
uint64_t ClientsPrint(TDM& Dm) {
  // A running 64-bit hash over client number and sort name, the columns that tie a trajectory to
  // its place in the list. The multiplication is meant to wrap, which is well defined for unsigned
  // numbers.
  uint64_t h = 14695981039346656037ull;
  auto Mix = [&h](std::string_view s) {
    for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    // 0x100 lies outside the range of a byte, so it cannot be mistaken for a character: "ab"
    // followed by "c" gives another hash than "a" followed by "bc".
    h = (h ^ 0x100u) * 1099511628211ull;  // the end of a text
  };
  // The fixed order matters: the same clients read in another order would give another
  // fingerprint.
  TSqlStatement Q(Dm.dbLocal, "SELECT FBSN, FSORTNAAM FROM CLIENTEN ORDER BY FBSN");
  while (Q.Step()) {
    Mix(Q.ColumnText(0));
    Mix(Q.ColumnText(1));
  }
  return h;
}

}  // namespace

TPrListReader::TPrListReader(TDM& Dm, std::string sFilter, std::optional<TPrUnsentClaims> Unsent)
    : m_Dm(Dm),
      m_sFilter(std::move(sFilter)),
      m_nLastCat(INT32_MIN),
      m_nLastID(INT32_MIN),
      m_Unsent(std::move(Unsent)) {
  // The starting point for ClientsChanged: writes are measured from the moment the reader is made.
  std::tie(m_nChanges, m_nDataVersion) = WriteCounters(m_Dm);
}

// Tells whether the clients' keys changed since the previous call, which could make the position
// kept for the next slice wrong. The cheap counters are looked at first, and the clients are
// hashed only when something was written at all. A call moves the starting point, so a change is
// reported once.
bool TPrListReader::ClientsChanged() {
  const auto [nChanges, nDataVersion] = WriteCounters(m_Dm);
  const bool bWritten = nChanges != m_nChanges || nDataVersion != m_nDataVersion;
  // Stored before any of the returns below; otherwise the same write would be reported again at
  // the next call.
  m_nChanges = nChanges;
  m_nDataVersion = nDataVersion;
  // The fingerprint is taken by the first look after the start, not at the start itself (the
  // window waits for that); a write before it cannot be told apart and counts as a change.
  if (!m_nClientsPrint) {
    if (bWritten) return true;
    m_nClientsPrint = ClientsPrint(m_Dm);
    return false;
  }
  // With no write since the last call the fingerprint must still hold, which spares reading the
  // client table.
  if (!bWritten) return false;
  // Something was written, but perhaps only hours or messages. The new fingerprint tells whether a
  // client number or sort name is different.
  const uint64_t nPrint = ClientsPrint(m_Dm);
  const bool bChanged = nPrint != *m_nClientsPrint;
  m_nClientsPrint = nPrint;
  return bChanged;
}

// Returns the next rows of the list, nMax at most. An empty result means the end was reached, or
// that nMax was not positive. It works in two statements: the first finds the last key of the
// slice, the second reads the full rows between the previous key and that one.
std::vector<TPrListRow> TPrListReader::Next(int nMax) {
  std::vector<TPrListRow> Rows;
  if (m_bComplete || nMax <= 0) return Rows;
  // The key of the slice's last row, continuing after the last row read (the first slice after
  // keys below all): the index on the sort name lets the statement stop after nMax rows,
  // however long the list. The rows between both keys are then read by key range.
  const std::string sAfter = m_sLastSort;
  // Copies of the lower key: the loop below overwrites the members, while the second statement
  // still needs the old values.
  const int32_t nAfterCat = m_nLastCat, nAfterID = m_nLastID;
  int nKeys = 0;
  {
    TSqlStatement Q(m_Dm.dbLocal, "SELECT P.FID, C.FSORTNAAM, P.FCATEGORIE FROM CLIENTEN C JOIN PRODUCTEN P ON "
                                  "P.FBSN = C.FBSN " +
                                      m_sFilter + AFTER_KEY_SQL +
                                      " ORDER BY C.FSORTNAAM, P.FCATEGORIE, P.FID LIMIT ?1");
    Q.BindInt(1, nMax);
    Q.BindText(2, sAfter);
    Q.BindInt(3, nAfterCat);
    Q.BindInt(4, nAfterID);
    // Only the key of the last step remains in the members; it is the upper bound of this slice
    // and the lower bound of the next.
    while (Q.Step()) {
      m_nLastID = Q.ColumnInt(0);
      m_sLastSort = Q.ColumnText(1);
      m_nLastCat = Q.ColumnInt(2);
      ++nKeys;
    }
  }
  // Fewer keys than asked for means the end. With 250 rows and slices of 100, the third call finds
  // 50 and closes the list; with exactly 200 rows the third call finds none and does so.
  if (nKeys < nMax) m_bComplete = true;
  if (nKeys == 0) return Rows;
  Rows.reserve(static_cast<size_t>(nKeys));
  // Read once for the whole list, as the one-statement read does: it looks at the Outbox.
  if (!m_Unsent) m_Unsent = ReadPrUnsentClaims(m_Dm);
  // This range stands twice in the final statement, once for the rows and once for the message
  // links to count. Numbered parameters may be repeated, so a single round of binding serves both
  // places.
  const std::string sRange = m_sFilter + AFTER_KEY_SQL + UP_TO_KEY_SQL;
  // Runs after the members moved on, so they now hold the upper key and the copies the lower one.
  // Number 1 was the LIMIT of the first statement and does not occur here.
  auto Bind = [&](TSqlStatement& Q) {
    Q.BindText(2, sAfter);
    Q.BindInt(3, nAfterCat);
    Q.BindInt(4, nAfterID);
    Q.BindText(5, m_sLastSort);
    Q.BindInt(6, m_nLastCat);
    Q.BindInt(7, m_nLastID);
  };
  VisitPrListRowsWhere(m_Dm, sRange,
                       "WHERE FPROD IN (SELECT P.FID FROM PRODUCTEN P JOIN CLIENTEN C ON P.FBSN = C.FBSN " + sRange + ")",
                       *m_Unsent, Bind, [&Rows](TPrListRow&& R) { Rows.push_back(std::move(R)); });
  // A write between both statements (another workstation) may move a row into or out of the
  // range: it shows in its place or not at all, and the next slice goes on after the last key.
  m_nRows += static_cast<int32_t>(Rows.size());
  return Rows;
}

std::vector<TPrListRow> LoadPrListRows(TDM& Dm, const std::string& sFilter) {
  std::vector<TPrListRow> Rows;
  VisitPrListRows(Dm, sFilter, [&Rows](TPrListRow&& R) { Rows.push_back(std::move(R)); });
  return Rows;
}

// The same row as the list statement gives, read for one trajectory with separate queries. A field
// added to TPrListRow has to be filled both here and in VisitPrListRowsWhere, or a row read singly
// would show other cells than the full list.
TPrListRow ReadPrListRow(TDM& Dm, const TProduct& P, const TPrUnsentClaims& Unsent) {
  TPrListRow R;
  R.P = P;
  R.sClientDisplay = P.ClientnaamDisplay();
  R.sClientSort = P.ClientnaamSort();
  R.sGemeenteNaam = P.GemeenteNaamInProduct();
  R.rRealisedRaw = ReadPrRealised(Dm, P.ID());
  R.Msg = ReadPrMsgCounts(Dm, P.ID());
  R.bClaimNotSent = Holds(Unsent.NotSent, P.ID());
  R.bClaimMaybeSent = Holds(Unsent.MaybeSent, P.ID());
  R.bMsgNotSent = Holds(Unsent.MsgNotSent, P.ID());
  R.bMsgMaybeSent = Holds(Unsent.MsgMaybeSent, P.ID());
  return R;
}

// The texts of one grid row, placed by column constant. Besides what the user sees there are cells
// with a state, a percentage, the id and sort values as plain text.
std::vector<std::string> PrRowCells(const TPrListRow& R) {
  const TProduct& P = R.P;
  std::vector<std::string> Cells(PR_MAIN_COL_COUNT);
  Cells[ColPrState_VAL] = std::to_string(static_cast<int>(P.State()));
  Cells[ColPrClient_LKPTXT] = R.sClientDisplay;
  Cells[ColPrGemeente_TXT] = R.sGemeenteNaam;
  Cells[ColPrFin_TXT] = FinToStr(P.nFin);
  Cells[ColPrIsPgb_TXT] = PgbToStr(P.nIsPgb);
  Cells[ColPrCategorie_TXT] = P.CategorieAndCodeNaam(false);
  // Only the percentage goes into the cell. It is worked out anew from the raw realised volume, so
  // euros are converted in one place, CalcPrVolume.
  Cells[ColPrVoortgang_VAL] =
      FloatToStrUS(CalcPrVolume(PrTotalVolume(P), P.nOmvangEenheid, R.rRealisedRaw).rPct);
  Cells[ColPrEinddatum_LKPVAL] = P.EinddatumDisplay();
  // The paper plane of a sent message never stands for a claim still in the Outbox. A claim perhaps
  // sent comes first, whatever the trajectory's other messages show (an answer to another claim
  // too): it is checked at VECOZO before anything goes again.
  // Any other message shows its sending state where the row shows a sent one, as its history does.
  const TMsgViewState Shown = ShownMsgViewState(R.Msg);
  // The two states that claim something has gone out; only for these can an unsent message change
  // the picture.
  const bool bShownSent = Shown == mvsNewSent || Shown == mvsReply302Sent;
  // The order decides. A claim perhaps sent wins even when the row would show a received reply. A
  // claim surely not sent replaces only the new-sent state, so beside a received reply the reply
  // stays visible. The flags of other messages count only when the row would show something as
  // sent.
  if (R.bClaimMaybeSent || (bShownSent && R.bMsgMaybeSent)) Cells[ColPrMsg_VAL] = std::to_string(IMG_IDX_MAYBE_SENT);
  else if ((Shown == mvsNewSent && R.bClaimNotSent) || (bShownSent && R.bMsgNotSent))
    Cells[ColPrMsg_VAL] = std::to_string(IMG_IDX_NOT_SENT);
  else Cells[ColPrMsg_VAL] = MsgViewStateToImgIdx(Shown);
  Cells[ColPrID] = std::to_string(P.ID());
  Cells[ColPrClient_SORT] = R.sClientSort;
  // The end date as a number, so that sorting follows the calendar and not the displayed text.
  Cells[ColPrEinddatum_SORT] = std::to_string(P.nTwsEinddatum);
  return Cells;
}

// Fills the panel for one trajectory, with a few small queries of its own. The tariff is looked up
// for today, moved to the nearest day within the trajectory. The lower bound there is the smaller
// of begin and end because std::clamp requires its lower bound not to exceed the upper one, also
// when the stored begin lies after the end.
TPrPanel BuildPrPanel(TDM& Dm, const TProduct& P, int32_t nToday) {
  TPrPanel Pn;
  const int32_t nID = P.ID();
  // The allocation number goes first. The decision number takes its place only when there is no
  // allocation number and a decision number is present.
  if (P.nTwsNr > 0 || P.nBeschikNr == 0) {
    Pn.sNrCaption = "Toewijzing";
    Pn.sNr = IntToStrNoZero(P.nTwsNr);  // none given: nothing, not "0"
  } else {
    Pn.sNrCaption = "Beschikking";
    Pn.sNr = std::to_string(P.nBeschikNr);
  }
  Pn.nFinIdx = P.nFin;
  Pn.nIsPgbIdx = P.nIsPgb;
  const int32_t nBegin = P.BesteIngangsDatum(), nEnd = P.BesteEindDatum();
  Pn.sBegin = ZqDateToStr(nBegin, dfDMY);
  Pn.sEnd = EndText(nEnd, !Pn.sBegin.empty());
  Pn.Glow = PrEndDateGlow(nEnd, nToday);
  Pn.sCode = P.CategorieOrCodeNaam(false);

  const TPrVolume V = ReadPrVolume(Dm, P);
  // A trajectory shows its budget only when it has one and no volume of its own; with both, the
  // volume is shown.
  if (P.nOrgBudget < 1 || P.nOmvangVolume != 0) {
    Pn.sVolumeCaption = "Hoeveelheid";
    const double rVol = P.nOmvangEenheid == EURO_UNIT ? P.nOmvangVolume / 100.0 : P.nOmvangVolume;
    Pn.sVolume = FloatToStrSignificant(rVol, 6, 2);
    Pn.sStatus = P.StateText();
  } else {
    Pn.sVolumeCaption = "BUDGET";
    Pn.sVolume = FloatToStrSignificant(P.nOrgBudget / 100.0, 6, 2);
    Pn.sStatus = P.StateText() + " (aspecifiek traject)";
  }
  Pn.sEenheidCode = P.nOmvangEenheid > 0 ? VecozoIntToCode(P.nOmvangEenheid, vlWJ756_Eh_TwsDc) : "";
  Pn.sFrequentieCode = P.nFrequentie > 0 ? VecozoIntToCode(P.nFrequentie, vlJWMO757_Freq) : "";
  Pn.rPct = V.rPct;
  Pn.sProgress = PrProgressText(V);
  Pn.nTargetResults = Dm.DbGetIntDef(FormatUS("SELECT COUNT(*) FROM PROD_SCORES WHERE FPROD = %d", nID), 0);

  // The price of the day: today, kept within the trajectory's own dates.
  const int32_t nDay = std::clamp(nToday, std::min(nBegin, nEnd), nEnd);
  int32_t nTarief = 0, nEenheid = 0;
  Pn.bHasPrice = P.GetLinkedContractDetails(nDay, nDay, nTarief, nEenheid);
  if (Pn.bHasPrice) {
    // The tariff is in cents: 4550 means 45 euros and 50 cents.
    Pn.sPrice = "€ " + FloatToStrDec(nTarief / 100.0, 2);
    Pn.sUnitForPrice = VecozoIntToTextDef(vlWJ756_Eh_Full, nEenheid, true, "Eenheid onbekend. Koppel geldig tarief!");
    if (nEenheid == 81) Pn.sUnitForPrice += " met specifieke prijsafspraak";
  } else {
    Pn.sPrice = "?";
    Pn.sUnitForPrice = "Geen tarief beschikbaar!";
  }
  Pn.sArchiveCaption = PrArchiveCaption(P.State(), ReadPrArchiveCounts(Dm, nID));
  Pn.nSamen1PlanTag = Dm.DbGetIntDef(FormatUS("SELECT FS1PLAN_CODE FROM PRODUCTEN WHERE FID = %d", nID), 0);
  return Pn;
}

// ---------------------------------------------------------------------------
// Archiving, deleting and reactivating

TPrArchiveCounts ReadPrArchiveCounts(TDM& Dm, int32_t nProd) {
  // What speaks against deleting. The group count includes the trajectory itself when it is its
  // own origin, so 1 means that nothing else hangs on it and 2 or more that others refer to it.
  TPrArchiveCounts C;
  C.nHours = Dm.DbGetIntDef(FormatUS("SELECT COUNT(*) FROM UREN WHERE FPROD = %d", nProd), 0);
  C.nMsgs = Dm.DbGetIntDef(FormatUS("SELECT COUNT(*) FROM MSG_PROD WHERE FPROD = %d", nProd), 0);
  C.nGroup = Dm.DbGetIntDef(FormatUS("SELECT COUNT(*) FROM PRODUCTEN WHERE FORG_ID = %d", nProd), 0);
  return C;
}

// An inactive trajectory can only be made active again, whatever the counts are. For the others
// the caption announces what TogglePrArchive will first try.
std::string PrArchiveCaption(TProductState State, const TPrArchiveCounts& C) {
  if (State == psOff) return "Actief maken";
  return C.MustKeep() ? "Archiveren" : "Verwijderen";
}

std::string PrArchiveQuestion(const TPrArchiveCounts& C) {
  // Hours or messages are named first, also when the trajectory has a group as well. The text has
  // to agree with MustKeep, which decides what really happens after the answer.
  std::string s;
  if (C.nHours > 0 || C.nMsgs > 0)
    s = "Voor dit zorgtraject zijn al uren ingevoerd en/of berichten verstuurd. Het zal niet verwijderd, maar alleen "
        "op inactief gezet worden.";
  else if (C.nGroup < 2)
    s = "Het zorgtraject zal permanent verwijderd worden!";
  else
    s = "Dit zorgtraject is de eerste in een groep van aspecifieke/generieke trajecten. Het zal niet verwijderd, "
        "maar alleen op inactief gezet worden.";
  return s + "\r\rWeet u zeker dat u hiermee door wilt gaan?";
}

// Switches between active and inactive, or deletes. Reactivating asks nothing; the other ways ask
// first, and a refusal leaves the database as it was. The UPDATE statements change the stored row
// only, not P, so a caller that goes on with P must account for the new state itself.
TPrArchiveResult TogglePrArchive(TDM& Dm, TProduct& P, TProductState State,
                                 const std::function<bool(const std::string&)>& Confirm) {
  const int32_t nID = P.ID();
  if (State == psOff) {
    Dm.DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FAAN = 1 WHERE FID = %d", nID));
    return parReactivated;
  }
  const TPrArchiveCounts C = ReadPrArchiveCounts(Dm, nID);
  if (!Confirm(PrArchiveQuestion(C))) return parCancelled;
  // Prepared beforehand because two paths need it: the trajectory that must be kept, and the one
  // whose delete is refused.
  const std::string sArchive = FormatUS("UPDATE PRODUCTEN SET FAAN = 0 WHERE FID = %d", nID);
  if (C.MustKeep()) {
    Dm.DbExecSQL(sArchive);
    return parArchived;
  }
  try {
    // The result tells the caller what became of it: deleted when this succeeds, archived when it
    // throws.
    P.TryDeleteFromDB(nID);
    return parDeleted;
  } catch (const std::exception& E) {
    // Rows the counts do not see (a claim line, a score) block the delete: keep it archived.
    LogFmt(llInfo, "Delete of trajectory %d refused (%s); archived instead", nID, std::string(E.what()));
  }
  Dm.DbExecSQL(sArchive);
  return parArchived;
}

// ---------------------------------------------------------------------------
// Detail screen

bool PrCategoryHasTariff(TDM& Dm, int32_t nDate, int32_t nToday, int32_t nFin, int32_t nStad, int32_t nCat) {
  // No category chosen yet is not reported as a missing tariff; the same holds for an empty code
  // and for no unit in the two checks below.
  if (nCat <= 0) return true;
  // A trajectory that started in the past passes with a contract valid at its start or today. One
  // that starts in the future has two equal dates here, so only its start counts.
  const int32_t nDate2 = std::max(nDate, nToday);
  return Dm.DbGetIntDef(FormatUS("SELECT COUNT(*) FROM CONTRACTEN WHERE FCATEGORIE = %d AND FFIN = %d AND FSTAD = %d "
                                 "AND ",
                                 nCat, nFin, nStad) +
                            ContractValidOn(nDate, nDate2),
                        0) > 0;
}

namespace {

// Shared by the checks on code and unit, so both look at the same contracts. The code is left as
// parameter :P1 because it is text from outside; the numbers are formatted in. The text ends with
// a bracketed condition, so more can be added with AND.
std::string CodeTariffSql(int32_t nDate, int32_t nToday, int32_t nFin, int32_t nStad, int32_t nCat) {
  return FormatUS("SELECT COUNT(*) FROM CONTRACTEN WHERE FCATEGORIE = %d AND FCODE = :P1 AND FFIN = %d AND "
                  "FSTAD = %d AND ",
                  nCat, nFin, nStad) +
         ContractValidOn(nDate, std::max(nDate, nToday));
}

}  // namespace

bool PrCodeHasTariff(TDM& Dm, int32_t nDate, int32_t nToday, int32_t nFin, int32_t nStad, int32_t nCat,
                     const std::string& sCode) {
  if (sCode.empty()) return true;
  return Dm.DbGetIntFmtDef(CodeTariffSql(nDate, nToday, nFin, nStad, nCat), {sCode}, 0) > 0;
}

// The strictest of the three tariff checks: category, code and unit must all match the same
// contract.
bool PrUnitHasTariff(TDM& Dm, int32_t nDate, int32_t nToday, int32_t nFin, int32_t nStad, int32_t nCat,
                     const std::string& sCode, int32_t nEenheid) {
  if (nEenheid <= 0) return true;
  return Dm.DbGetIntFmtDef(CodeTariffSql(nDate, nToday, nFin, nStad, nCat) + " AND " + EenheidSqlFilter(nEenheid),
                           {sCode}, 0) > 0;
}

// Tells whether the choice on the screen differs from the municipality's setting for this kind of
// financing.
bool PrPeriodIsMonthDiffers(TDM& Dm, int32_t nFin, int32_t nStad, int nPeriodIsMonthIdx) {
  // Guards the index into FIN below, and skips the question while no financing or municipality is
  // chosen.
  if (nFin < 0 || nFin > 2 || nStad < 1) return false;
  static const char* const FIN[] = {"WMO", "JW", "WLZ"};
  const int32_t nSetting =
      Dm.DbGetIntDef(FormatUS("SELECT FDC_PERIODE_%s FROM GEMEENTEN WHERE FCODE = %d", FIN[nFin], nStad), 0);
  return nPeriodIsMonthIdx != nSetting;
}

// The budget in cents of the trajectory that began the group, recognised by being its own origin.
// Numbers 0 and 1 are left out: they do not identify an allocation, 1 being what the screen stores
// when the allocation fields are hidden. The result is 0 when there is no such group.
int32_t PrGroupBudget(TDM& Dm, int32_t nStad, int32_t nTwsNr) {
  return Dm.DbGetIntDef(FormatUS("SELECT FORG_BUDGET FROM PRODUCTEN WHERE FSTAD = %d AND FTWS_NR = %d AND FTWS_NR > 1 "
                                 "AND FORG_ID = FID",
                                 nStad, nTwsNr),
                        0);
}

bool PrHasHours(TDM& Dm, int32_t nProd) {
  return Dm.DbGetIntDef(FormatUS("SELECT COUNT(*) FROM UREN WHERE FPROD = %d", nProd), 0) > 0;
}

// W is writable, H means no hours yet and B means no budget, as ReadPrDtRights passes them. Once
// hours exist, the client, debtor, unit and category are fixed; a budget fixes the client and
// debtor too. The category stays open for a budget trajectory without an original category: with W
// and H true, B false and nOrgCat 0, it may be changed but the client may not.
TPrDtRights CalcPrDtRights(bool W, bool H, bool B, int32_t nOrgCat, bool bIsNew, bool bUseGenericProducts) {
  TPrDtRights R;
  R.bAction = W && bIsNew;
  R.bClientDebtorFin = W && H && B;
  R.bPgbAndAllocation = W && H && B;
  R.bEenheidFreqCode = W && H;
  R.bCategorie = W && H && (B || nOrgCat == 0);
  R.bProductType = W && bIsNew && bUseGenericProducts;
  R.bFreeFields = W;
  R.bPeriodIsMonthVisible = W;
  return R;
}

// A trajectory not stored yet has no record, so both values stay 0: it counts as one without a
// budget.
TPrDtRights ReadPrDtRights(TDM& Dm, const TProduct& P, bool bWritable, bool bUseGenericProducts) {
  int32_t nCat = 0, nBudget = 0;
  Dm.DbGet2IntDef(FormatUS("SELECT FORG_CAT, FORG_BUDGET FROM PRODUCTEN WHERE FID = %d", P.ID()), nCat, nBudget,
                  assAllowNullFieldsAndNoRecords, 0, 0);
  return CalcPrDtRights(bWritable, !PrHasHours(Dm, P.ID()), nBudget == 0, nCat, P.IsNew(),
                        bUseGenericProducts);
}

// The values of the screen as one text, for comparing two moments. The bars keep neighbouring
// values apart: 1 and 23 give another text than 12 and 3. A new input field has to be added here,
// or a change to it leaves the text the same.
std::string PrDtHash(const TPrDtValues& V) {
  std::string s = "|";
  auto Add = [&s](const std::string& sPart) { s += sPart + "|"; };
  auto AddN = [&Add](int n) { Add(std::to_string(n)); };
  AddN(V.nActionIdx);
  AddN(V.nClientIdx);
  Add(V.sWoonplaats);
  AddN(V.nGemeenteIdx);
  AddN(V.nFinIdx);
  AddN(V.nIsPgbIdx);
  AddN(V.nVerwijzerTypeIdx);
  for (const std::string* p : {&V.sVerwijzerNaam, &V.sSamen1PlanCode, &V.sBeschikNr, &V.sBeschikIngangsdatum,
                               &V.sTwsNr, &V.sTwsDatum, &V.sTwsTijd, &V.sTwsIngangsdatum, &V.sTwsEinddatum,
                               &V.sLastStart})
    Add(*p);
  Add(V.bRaamcontract ? "1" : "0");
  AddN(V.nCategorieIdx);
  AddN(V.nCodeIdx);
  Add(V.sVolume);
  AddN(V.nEenheidIdx);
  AddN(V.nFrequentieIdx);
  AddN(V.nEditEuroAsPctIdx);
  AddN(V.nPeriodIsMonthIdx);
  Add(V.sRemarks);
  for (const auto& Row : V.ContractRows) {
    // Stops at the first row without a first cell, so empty rows at the end of the grid make no
    // difference.
    if (Row[0].empty()) break;
    for (const std::string& sCell : Row) Add(sCell);
  }
  return s;
}

// Takes over the screen without refusing anything: unreadable input becomes a default value here,
// and the checks are separate functions. A list without a choice has index -1; client and
// municipality then become -1, and the other coded fields 0 or empty.
void CopyPrDtValuesToProduct(const TPrDtValues& V, TProductType Kind, TProduct& P) {
  auto TagInt = [](const std::string& s) { return StrToIntDef(s, 0); };
  auto Date = [](const std::string& s, int32_t nDefault) { return ZqStrToDateDef(s, dfDMY, 70, nDefault); };
  P.nClientBSN = V.nClientIdx >= 0 ? V.nClientTag : -1;
  P.nGemeente = V.nGemeenteIdx >= 0 ? V.nGemeenteTag : -1;
  P.nFin = V.nFinIdx;
  P.nIsPgb = V.nIsPgbIdx;
  // Empty gives 0 and unreadable text -1, so the two remain distinguishable.
  P.nSamen1PlanCode = V.sSamen1PlanCode.empty() ? 0 : StrToIntDef(V.sSamen1PlanCode, -1);
  P.nVerwijzerType = V.nVerwijzerTypeIdx >= 0 ? TagInt(V.sVerwijzerTypeTag) : 0;
  P.sVerwijzerNaam = V.sVerwijzerNaam;
  P.sRemarks = V.sRemarks;
  P.bRaamcontract = V.bRaamcontract;
  P.bEditEuroAsPct = V.nEditEuroAsPctIdx > 0;
  P.bUseMonthPeriod = V.nPeriodIsMonthIdx > 0;
  P.nBeschikNr = StrToIntDef(V.sBeschikNr, 0);
  P.nBeschikIngangsdatum = Date(V.sBeschikIngangsdatum, 0);
  if (V.bTwsVisible) {
    // A disabled number field may still hold text; number, date and time are then stored as 0
    // instead of what stands there.
    P.nTwsNr = V.bTwsNrEnabled ? StrToIntDef(V.sTwsNr, 0) : 0;
    P.nTwsDatum = V.bTwsNrEnabled ? Date(V.sTwsDatum, 0) : 0;
    P.nTwsTijd = 0;
    if (V.bTwsNrEnabled) ZqStrToClockTime(V.sTwsTijd, P.nTwsTijd);
    P.nTwsIngangsdatum = Date(V.sTwsIngangsdatum, 0);
    // An end date that is empty or unreadable becomes an open end.
    P.nTwsEinddatum = Date(V.sTwsEinddatum, OPEN_END);
  } else {
    // Without the allocation fields the trajectory gets number 1, which the group queries skip by
    // asking for more than 1, and takes its start from the decision.
    P.nTwsNr = 1;
    P.nTwsDatum = 0;
    P.nTwsTijd = 0;
    P.nTwsIngangsdatum = P.nBeschikIngangsdatum;
    P.nTwsEinddatum = OPEN_END;
  }
  P.nProduct_Categorie = V.nCategorieIdx >= 0 ? TagInt(V.sCategorieTag) : 0;
  P.sProduct_Code = V.nCodeIdx >= 0 ? V.sCodeTag : "";
  P.nOmvangEenheid = V.nEenheidIdx >= 0 ? TagInt(V.sEenheidTag) : 0;
  double rVol = StrToFloatExDef(V.sVolume, 0);
  // To cents before rounding, not after. Rounding also repairs binary fractions: 1.15 times 100 is
  // just below 115, and cutting it off would store 114.
  if (P.nOmvangEenheid == EURO_UNIT) rVol *= 100;
  P.nOmvangVolume = static_cast<int32_t>(RoundHalfAwayFromZero(rVol));
  P.nOrgBudget = static_cast<int32_t>(RoundHalfAwayFromZero(V.rBudget * 100));
  // The original category and code record what was allocated: a generic trajectory keeps neither,
  // an aspecific one the category and a specific one both. CheckPrGroupRules later recognises a
  // generic group by its category 0.
  P.nOrgCat = Kind == ptGeneric ? 0 : P.nProduct_Categorie;
  P.sOrgCode = Kind == ptSpecific ? P.sProduct_Code : "";
  P.nFrequentie = V.nFrequentieIdx >= 0 ? TagInt(V.sFrequentieTag) : 0;
  // Saving from the screen makes the trajectory active, also when it was archived.
  P.nAan = 1;
}

// Gives a text only when the time field is in use, filled in and unreadable. It belongs before the
// save, since CopyPrDtValuesToProduct does not report a time it cannot read.
std::string PrDtTimeRefusal(const TPrDtValues& V) {
  int32_t nSecs = 0;
  if (!V.bTwsVisible || !V.bTwsNrEnabled || TrimLowChars(V.sTwsTijd).empty() || ZqStrToClockTime(V.sTwsTijd, nSecs))
    return "";
  return ClockTimeRefusal(V.sTwsTijd);
}

// ---------------------------------------------------------------------------
// Saving

void CheckPrGroupRules(TDM& Dm, TProduct& P, TProductType Kind, bool bIsNew, bool bIsRequest, const TPrSaveUi& Ui) {
  // Checks a trajectory against the others with its allocation number, and raises an error to stop
  // the save. It uses the original category and budget, so P must have been filled from the screen
  // first. P also leaves changed: joining a group sets its origin id. Outside a request, only a
  // specific trajectory can do without a real allocation number.
  if (!bIsRequest && Kind != ptSpecific && P.nTwsNr <= 1)
    RaiseZq("Zonder toewijzingsnummer kunnen alleen specifieke toewijzingen aangemaakt worden.");
  // The other trajectories of this municipality with the same number, the trajectory itself left
  // out so that saving it again does not clash with its own row. Used as the tail of three
  // queries.
  const std::string sSame = FormatUS("FROM PRODUCTEN WHERE FSTAD = %d AND FTWS_NR = %d AND FTWS_NR > 1 AND FID <> %d",
                                     P.nGemeente, P.nTwsNr, P.ID());
  const int32_t nCount = Dm.DbGetIntDef("SELECT COUNT(*) " + sSame, 0);
  if (Kind == ptSpecific) {
    if (nCount >= 1)
      RaiseZq("Er bestaat voor deze gemeente al een ander traject met hetzelfde toewijzingsnummer! Dat mag alleen bij "
              "aspecifieke/generieke toewijzingen.");
    // Asked only when the import brought a code and the user chose another. Declining raises an
    // error, so nothing is saved.
    if (!P.sProduct_Code.empty() && !P.sProduct_CodeUnknownImport.empty() &&
        P.sProduct_Code != P.sProduct_CodeUnknownImport) {
      if (!Ui.ConfirmCancelDefault(Format(
              "U heeft de code van het traject ingesteld op '%s', hetgeen afwijkt van de door de gemeente toegewezen "
              "code '%s'.\r\rDit is hoogst ongebruikelijk en zal waarschijnlijk leiden tot afgekeurde declaraties. "
              "Weet u zeker dat u dit wilt doorvoeren?",
              P.sProduct_Code, P.sProduct_CodeUnknownImport)))
        RaiseZq(Format("Afgebroken door de gebruiker i.v.m. afwijkende code '%s' (verwacht '%s')", P.sProduct_Code,
                       P.sProduct_CodeUnknownImport));
    }
    return;
  }
  const std::string sKind = Kind == ptGeneric ? "generieke" : "aspecifieke";
  if (nCount > 0) {
    // One row is enough, as these checks keep the original category equal within a group. The -1
    // can only mean that no value was found, since 0 stands for a generic group.
    const int32_t nGroupCat = Dm.DbGetIntDef("SELECT FORG_CAT " + sSame, -1);
    LogAssert(nGroupCat >= 0, "FORG_CAT < 0. OrgTraject niet gevonden (onverwacht, bel helpdesk)");
    if (Kind == ptAspecific && P.nOrgCat != nGroupCat) {
      if (nGroupCat != 0)
        RaiseZq(Format("De categorie van deze aspecifieke toewijzingen moet %s zijn.",
                       VecozoIntToTextDef(vlALL_ProdCat, nGroupCat, true,
                                          Format("ONBEKENDE Categorie %d", nGroupCat))));
      // The screen is switched, yet the save still stops: the user has to see the new kind and
      // apply it again.
      if (Ui.SwitchKindToGeneric) Ui.SwitchKindToGeneric();
      RaiseZq("De orginele toewijzing is generiek i.p.v. aspecifiek. Tovenlark heeft dit hierboven automatisch "
              "gewijzigd. Kies nogmaals [Toepassen] om dit te accepteren.");
    }
    int32_t nOrgID = 0, nBudget = 0, nBsn = 0, nStart = 0, nFin = 0, nEenheid = 0, nFreq = 0;
    Dm.DbGet7IntDef("SELECT FORG_ID, FORG_BUDGET, FBSN, FTWS_INGANGSDATUM, FFIN, FEENHEID, FFREQUENTIE " + sSame,
                    nOrgID, nBudget, nBsn, nStart, nFin, nEenheid, nFreq, assAllowNullFieldsAndNoRecords, 0, 0, 0, 0,
                    0, 0, 0);
    // Joins the existing group. This must come before StorePrTrajectory, which writes P and then
    // extends the active periods of this origin.
    P.nOrgID = nOrgID;
    // A different budget can be confirmed by the user; client, start date, financing and frequency
    // below cannot differ from the group at all.
    if (P.nOrgBudget != nBudget) {
      if (P.nOrgBudget < 1) RaiseZq("Voor een generiek of aspecifiek traject moet altijd een budget ingevuld zijn.");
      if (!Ui.ConfirmCancelDefault("Het Budget was €" + FloatToStrDec(nBudget / 100.0, 2) +
                                   " en u staat op het punt om het te wijzigen naar €" +
                                   FloatToStrDec(P.nOrgBudget / 100.0, 2) +
                                   "\r\rDit is hoogst ongebruikelijk!. U kunt het later wel weer terug wijzigen, maar "
                                   "declaraties zullen worden afgekeurd als het budget niet klopt.\r\rWeet u zeker dat "
                                   "u dit wilt doorvoeren?"))
        RaiseZq("Afgebroken door de gebruiker i.v.m. waarde van het budget");
    }
    if (P.nClientBSN != nBsn)
      RaiseZq(Format("De cliënt van deze %s toewijzingen moet %s zijn.", sKind,
                     Dm.DbGetStrDef(FormatUS("SELECT FDISPLAYNAAM FROM CLIENTEN WHERE FBSN = %d", nBsn), "ONBEKEND")));
    if (P.nTwsIngangsdatum != nStart)
      RaiseZq(Format("De ingangsdatum van deze %s toewijzingen moet %s zijn.", sKind, DayText(nStart)));
    if (P.nFin != nFin)
      RaiseZq(Format("De financiering van deze %s toewijzingen moet %s zijn.", sKind, FinToStr(nFin)));
    if (P.nFrequentie != nFreq)
      RaiseZq(Format("De frequentie van deze %s toewijzingen moet %s zijn.", sKind,
                     VecozoIntToTextDef(vlJWMO757_Freq, nFreq, true, std::to_string(nFreq))));
    return;
  }
  // Reached only by the first trajectory of a group. A new request needs a budget, because no
  // earlier trajectory exists to compare it with.
  if (bIsNew && bIsRequest) {
    if (P.nOrgBudget < 1)
      RaiseZq(std::string("Voor een ") + (Kind == ptGeneric ? "generiek" : "aspecifiek") +
              " traject moet altijd een budget ingevuld zijn.");
    // The callback returns true when it had to clear something. The save then stops so that the
    // user can look at the emptied fields; the next attempt finds nothing to clear and goes on.
    if (Ui.ClearRequestFields && Ui.ClearRequestFields(Kind == ptGeneric))
      RaiseZq(std::string("Voor ") +
              (Kind == ptGeneric ? "Generieke aanvragen moet de Categorie," : "Aspecifieke aanvragen moet de") +
              " Code, Omvang en Frequentie leeg zijn. Tovenlark heeft dit hierboven automatisch gewijzigd. Kies "
              "nogmaals [Toepassen] om dit te accepteren.");
  }
}

// An empty field returns 0, meaning no start date, and StorePrTrajectory then leaves the active
// periods alone. Text that is no date raises an error instead of passing for empty. Both 1-1-2015
// and today are accepted.
int32_t CheckPrStartDate(const std::string& sText, int32_t nToday) {
  const int32_t nStart = ZqStrToDateDef(sText, dfDMY, 70, 0);
  if (nStart == 0) {
    if (TrimLowChars(sText).empty()) return 0;
    RaiseZq("De startdatum is ongeldig!");
  }
  if (nStart > nToday || nStart < EncodeDate(2015, 1, 1))
    RaiseZq("De startdatum moet leeg zijn of in het verleden liggen vanaf 1-1-2015!");
  return nStart;
}

// Makes the group active from the start date to the open end by filling the gaps between its
// periods. With periods 100-199 and 300-399 and start 150, the first grows to 299 and the second
// to the open end. Gaps are written one by one and a later one can still be refused, so this has
// to run inside the caller's transaction.
void AddGroupActiveFrom(TDM& Dm, int32_t nOrgID, int32_t nStartDate) {
  struct TAp {
    int32_t nID, nStart, nStop;
  };
  // A working copy of the periods. It is kept equal to the table below, because the search for the
  // next gap looks at this copy only.
  std::vector<TAp> Aps;
  {
    TSqlStatement Q(Dm.dbLocal, "SELECT FID, FSTART, FSTOP FROM ACTIVE_PROD_PERIODS WHERE FPROD = ?1");
    Q.BindInt(1, nOrgID);
    while (Q.Step()) Aps.push_back({Q.ColumnInt(0), Q.ColumnInt(1), Q.ColumnInt(2)});
  }
  // The stops and starts the start and stop notices of the group told.
  std::vector<int32_t> ToldStops, ToldStarts;
  {
    TSqlStatement Q(Dm.dbLocal, "SELECT FACTIE, FSET_DATE FROM MSG_HDR_3057 WHERE FMSG IN (SELECT MP.FMSG FROM "
                                "MSG_PROD MP, PRODUCTEN P WHERE MP.FPROD = P.FID AND P.FORG_ID = ?1)");
    Q.BindInt(1, nOrgID);
    while (Q.Step()) {
      const int nAction = Q.ColumnInt(0);
      if (nAction == ssaStop) ToldStops.push_back(Q.ColumnInt(1));
      if (nAction == ssaStart || nAction == ssaChgStart) ToldStarts.push_back(Q.ColumnInt(1));
    }
  }
  auto Told = [](const std::vector<int32_t>& Dates, int32_t nDate) {
    return std::find(Dates.begin(), Dates.end(), nDate) != Dates.end();
  };
  // A member's save never changes what the municipality was told: a group it stopped stays
  // stopped, a start it was told stays the start; that is for the start and stop dialog.
  auto RefuseToldChange = [&](int32_t nFrom, int32_t nTo) {
    // The gap ends the day before an existing period begins. Filling it would move that start
    // forward, which is refused when the start was told to the municipality. A gap up to the open
    // end has no period behind it.
    if (nTo != OPEN_END && Told(ToldStarts, nTo + 1))
      RaiseZq(Format("De zorg van deze groep start per %s. Meld eerst met '%s' de eerdere startdatum aan de gemeente.",
                     ZqDateToStr(nTo + 1, dfDMY), StartStopActionText[ssaChgStart]),
              HC_WARNING);
    // The last period that ended before the gap. If its stop was told, filling the gap would undo
    // that stop, and the lines below only choose the message that fits.
    const TAp* pPrev = nullptr;
    for (const TAp& A : Aps)
      if (A.nStop < nFrom && (!pPrev || A.nStop > pPrev->nStop)) pPrev = &A;
    if (pPrev && Told(ToldStops, pPrev->nStop)) {
      const std::string sStop = ZqDateToStr(pPrev->nStop, dfDMY);
      // The chosen start lies in or before the stopped period, so the user can solve this with a
      // later date.
      if (nStartDate <= pPrev->nStop)
        RaiseZq(Format("De startdatum moet na de vorige stopdatum (%s) liggen.", sStop), HC_WARNING);
      int32_t nFirst = 0, nLast = 0;
      if (WholeMonthsRange(pPrev->nStop, nStartDate, nFirst, nLast) < 40)
        RaiseZq(Format("Stoppen en vervolgens weer starten binnen dezelfde maand is niet toegestaan.\rKies in plaats "
                       "daarvan voor '%s'.",
                       StartStopActionText[ssaDelStop]),
                HC_WARNING);
      RaiseZq(Format("De zorg van deze groep is gestopt per %s. Meld eerst met '%s' de nieuwe start aan de gemeente.",
                     sStop, StartStopActionText[ssaStart]),
              HC_WARNING);
    }
  };
  // The first day from the start on that no period holds yet (64 bits: past the open end).
  int64_t nDay = nStartDate;
  // Each turn moves nDay past a period or past a filled gap. The loop ends once the days up to the
  // open end are covered.
  while (nDay <= OPEN_END) {
    // -1 means that no period holds this day. The next start begins one past the open end, so that
    // a gap without a period behind it runs up to the open end itself.
    int64_t nCoveredTo = -1, nNextStart = int64_t{OPEN_END} + 1;
    for (const TAp& A : Aps) {
      if (A.nStart <= nDay && A.nStop >= nDay) nCoveredTo = std::max<int64_t>(nCoveredTo, A.nStop);
      if (A.nStart > nDay) nNextStart = std::min<int64_t>(nNextStart, A.nStart);
    }
    if (nCoveredTo >= 0) {
      nDay = nCoveredTo + 1;
      continue;
    }
    // A gap up to the next period: the period that stops right before it grows over it,
    // otherwise the gap gets a period of its own.
    const int32_t nFrom = static_cast<int32_t>(nDay), nTo = static_cast<int32_t>(nNextStart - 1);
    // Before the write, so that a refused gap is not written.
    RefuseToldChange(nFrom, nTo);
    // Growing an adjoining period avoids two periods that touch, which would look like a stop and
    // a new start.
    auto Before = std::find_if(Aps.begin(), Aps.end(), [nFrom](const TAp& A) { return A.nStop == nFrom - 1; });
    if (Before != Aps.end()) {
      Dm.DbExecSQL(FormatUS("UPDATE ACTIVE_PROD_PERIODS SET FSTOP = %d WHERE FID = %d", nTo, Before->nID));
      Before->nStop = nTo;
    } else {
      const int32_t nID = GetNewActProdPeriodID();
      Dm.DbExecSQL(FormatUS("INSERT INTO ACTIVE_PROD_PERIODS (FID, FPROD, FSTART, FSTOP) VALUES (%d, %d, %d, %d)", nID,
                            nOrgID, nFrom, nTo));
      Aps.push_back({nID, nFrom, nTo});
    }
    nDay = int64_t{nTo} + 1;
  }
}

// Writes the trajectory, its contracts and the active periods as one whole. The order matters: the
// contracts need the id that WriteToDB returns, and the periods are stored under the origin id of
// the written trajectory. An error in any step reaches the caller with P as it was.
int32_t StorePrTrajectory(TDM& Dm, TProduct& P, bool bWasNew, int32_t nStartDate,
                          const std::function<void(int32_t nProdID)>& SavePdContracts) {
  // Taken before the write, as WriteToDB may change P while the transaction can still fail.
  const TProduct Before = P;
  try {
    TSqlTransaction Tx = Dm.StartTransaction();
    const int32_t nID = P.WriteToDB();
    if (SavePdContracts) SavePdContracts(nID);
    if (bWasNew && nStartDate > 0) AddGroupActiveFrom(Dm, P.nOrgID, nStartDate);
    Tx.Commit();
  } catch (...) {
    // Nothing was kept: the trajectory stays as entered, new again when it was new.
    P = Before;
    throw;
  }
  P.GetLinkedContractCnt();
  return P.ID();
}

// Sends the request for a stored trajectory. True means sent; false means it waits in the Outbox
// or its answer was lost, and the text that was filled tells which. Other errors are thrown on,
// after a trajectory that has no linked message is removed again. If the count of messages cannot
// be read it is taken as 1, so in doubt the trajectory stays.
bool RequestPrAllocation(TDM& Dm, TProduct& P, const TProduct& Entered, std::string* psAnswerLost,
                         std::string* psOutboxNotice) {
  bool bSent = false;
  const int32_t nID = P.ID();
  try {
    P.WriteToXML315_AndSoap(bSent);
  } catch (const std::exception& E) {
    // Sent whole, its answer lost: the request is stored and may be at the municipality.
    if (ZqAnswerLost(E) && psAnswerLost) {
      *psAnswerLost = E.what();
      return false;
    }
    // A stored request stays (the Outbox holds it); without one the trajectory would pass for allocated.
    if (Dm.DbGetIntDef(FormatUS("SELECT COUNT(*) FROM MSG_PROD WHERE FPROD = %d", nID), 1) == 0) {
      // A failing removal is only logged; it must not replace the error that stopped the sending,
      // which is the one the user needs.
      try {
        P.TryDeleteFromDB(nID);
        // Back to what was entered before the save, so that the screen no longer holds the id of a
        // removed trajectory.
        P = Entered;
      } catch (const std::exception& EDel) {
        LogFmt(llWarning, "Trajectory %d without its request could not be removed: %s", nID,
               std::string(EDel.what()));
      }
    }
    // Throws the original error again, also after an error in the removal, because that inner one
    // has been dealt with by then.
    throw;
  }
  if (!bSent && psOutboxNotice) {
    // The highest id is the request just stored; older requests of the same trajectory have lower
    // ids.
    const int32_t nMsgID = Dm.DbGetIntDef(FormatUS("SELECT MAX(MP.FMSG) FROM MSG_PROD MP JOIN MSG_HDR H ON H.FID = "
                                                   "MP.FMSG WHERE MP.FPROD = %d AND H.FMSG_TYPE = 315",
                                                   nID),
                                          0);
    *psOutboxNotice = MsgOutboxNotice(Dm, 315, nMsgID);
  }
  return bSent;
}

// Pairs of the text to show and the code to store, active codes only.
std::vector<std::pair<std::string, std::string>> PrActiveProdCodes(TDM& Dm, int32_t nCat) {
  std::vector<std::pair<std::string, std::string>> Out;
  TSqlStatement Q(Dm.dbLocal, FormatUS("SELECT FNAME, FCODE FROM PRODCODES WHERE FCAT = %d AND FAAN = 1 ORDER BY FCODE",
                                       nCat));
  // A code's name mostly begins with the code ("45A01 Jeugdhulp ambulant"); one that does not
  // gets it behind, so that every entry shows its code once.
  while (Q.Step()) {
    const std::string sName = Q.ColumnText(0), sCode = Q.ColumnText(1);
    // The code must be followed by a space or the end of the name: for code 45A01 a name starting
    // with 45A012 does not count, and gets the code added behind it. The comparison has already
    // shown that the name is long enough for the index.
    const bool bNamed = sName.compare(0, sCode.size(), sCode) == 0 &&
                        (sName.size() == sCode.size() || sName[sCode.size()] == ' ');
    Out.emplace_back(bNamed ? sName : sName + " [" + sCode + "]", sCode);
  }
  return Out;
}

// For a trajectory that is on screen but may have been deleted in the meantime, for instance at
// another workstation.
bool PrStillStored(TDM& Dm, int32_t nID) {
  return Dm.DbGetIntDef(FormatUS("SELECT COUNT(*) FROM PRODUCTEN WHERE FID = %d", nID), 0) > 0;
}

bool PrHasClientInCare(TDM& Dm) { return Dm.DbGetIntDef("SELECT COUNT(*) FROM CLIENTEN WHERE FAAN = 1", 0) != 0; }

// A row with code 0 does not count as a debtor, though PR_DT_DEBTORS_SQL below would list it.
bool PrHasDebtor(TDM& Dm) { return Dm.DbGetIntDef("SELECT COUNT(*) FROM GEMEENTEN WHERE FCODE <> 0", 0) != 0; }

bool PrUseGeneric(TDM& Dm) { return Dm.DbGetIntDef("SELECT FUSE_GENERIC_PROD FROM SETTINGS", 0) != 0; }

std::string PrClientResidence(TDM& Dm, int32_t nBsn) {
  return Dm.DbGetStrDef(FormatUS("SELECT FSTADNAAM FROM CLIENTEN WHERE FBSN = %d", nBsn), "");
}

// Both lists give the text to show first and the key second; code that fills a list from them
// depends on that order.
const char* const PR_DT_CLIENTS_SQL = "SELECT FDISPLAYNAAM, FBSN FROM CLIENTEN WHERE FAAN > 0 ORDER BY FSORTNAAM";
const char* const PR_DT_DEBTORS_SQL = "SELECT FNAAM, FCODE FROM GEMEENTEN ORDER BY FNAAM";
