// The claim lines of one claim row.
#include "database/ZorgClasses_Prestatie.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "components/ZQLogUtils.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DataModule_Units.h"

namespace {

// The sources of many claim rows are read with one statement per stage and batch of
// kBatch rows; the text stays the same (a short batch repeats its first row), so each
// statement is prepared once.
constexpr int kBatch = 64;
std::string InBatch() {
  std::string s = "(";
  for (int i = 1; i <= kBatch; ++i) s += (i > 1 ? ",?" : "?") + std::to_string(i);
  return s + ")";
}
std::string WithBatch(std::string sSql) {
  sSql.replace(sSql.find("%s"), 2, InBatch());
  return sSql;
}
// Every join is on a key, so each line comes once.
const char* const kLinesSql =
    "SELECT H3.FDC AS FDCID, FLINE_REF, FPREV_REF, H3.FMSG, H3.FIS_INVOICE, L.FPROD, FDC_EENHEID, FDC_VOL, "
    "FDC_TARIEF, FDC_TOTAL, FDC_IS_OK, FALWAYS_ALLOW_CHG, FUREN_RVOL, FACT_PROD_PERIOD, H.FDATUM, L.FRET, "
    "L.FREMARKS, L.FREMARKS_REPLY, L.FSTART, L.FSTOP, A.FSTART AS APSTART FROM MSG_HDR_303 H3 CROSS JOIN "
    "MSG_PROD_303_LINE L ON L.FMSG = H3.FMSG JOIN MSG_HDR H ON H.FID = L.FMSG JOIN ACTIVE_PROD_PERIODS A ON A.FID = "
    "L.FACT_PROD_PERIOD WHERE H3.FDC IN %s ORDER BY H3.FDC, FPREV_REF, L.FPROD, H3.FMSG, FACT_PROD_PERIOD";

// The hours of the rows one by one, in the order of the index, so that each group's sum
// adds them as the engine's SUM did. The active period of each hour is chosen in memory
// (ActivePeriods): three look-ups per hour in the engine cost five times the read itself.
const char* const kHoursSql = "SELECT U.FDC, U.FPROD, U.FDATUM, U.FRVOL FROM UREN U WHERE U.FDC IN %s";
// The trajectories of the row's claim lines, each message first (CROSS JOIN keeps that order).
const char* const kClaimedPgbSql =
    "SELECT M3.FDC, MAX(P.FISPGB) FROM MSG_HDR_303 M3 CROSS JOIN MSG_PROD_303_LINE L ON L.FMSG = M3.FMSG JOIN "
    "PRODUCTEN P ON P.FID = L.FPROD WHERE M3.FDC IN %s GROUP BY M3.FDC";
const char* const kPeriodSql =
    "SELECT DC.FID, PE.FFIRSTDATE, PE.FLASTDATE FROM DC, PERIODS PE WHERE DC.FID IN "
    "%s AND DC.FPER_ID = PE.FID AND DC.FPER_ISMONTH = PE.FISMONTH";

// A claimed line stands for hours of this trajectory's active period: the same period,
// or one with the same start (whose hours the longer of the two carries).
bool SameActivePeriod(const TPrestatie& L, int32_t nProd, int32_t nActPeriod, int32_t nActStart) {
  return L.Prod == nProd && (L.ActProdPeriod == nActPeriod || L.ActProdStartDate == nActStart);
}

// A claimed debit that stands with the municipality: granted, or sent as an invoice.
bool IsLiveDebit(const TPrestatie& L) {
  return L.Msg > 0 && !L.IsCreditCombi && !L.IsCredit() && (L.IsOK == tsYes || L.IsInvoice == tsYes);
}

// Whether a claimed debit is what the tariff (unit, price) would claim for its hours now, in
// hours or in minutes as its debtor may have asked. Without a tariff, or one that cannot price
// them, there is nothing to claim them again at: the debit stands.
bool PricedAt(const TPrestatie& L, int32_t nTarEenheid, int32_t nPrijs) {
  if (nTarEenheid == 0 || nPrijs <= 0) return true;
  bool bPriced = false;
  for (const bool bMinutes : {false, true}) {
    try {
      int32_t nEh = 0, nTar = 0, nVol = 0, nTot = 0;
      CalcDcEenheidVolTarief(L.StopDate < 44197, bMinutes, L.RVolEenheid, nTarEenheid, nPrijs, nEh, L.RVolDecl, nTar,
                             nVol, nTot);
      if (nEh == L.DcEenheid && nTar == L.DcTarief_ct) return true;
      bPriced = true;
    } catch (const std::exception&) {
    }
  }
  return !bPriced;
}

// A trajectory's active period as the lines of one claim row name it.
struct TLineKey {
  int32_t nProd, nActPeriod, nActStart;
  bool operator==(const TLineKey&) const = default;
};
struct TLineKeyHash {
  size_t operator()(const TLineKey& K) const {
    const uint64_t n = (static_cast<uint64_t>(static_cast<uint32_t>(K.nProd)) << 32) ^
                       (static_cast<uint64_t>(static_cast<uint32_t>(K.nActPeriod)) << 16) ^
                       static_cast<uint32_t>(K.nActStart);
    return std::hash<uint64_t>{}(n);
  }
};

// A line still to claim or to credit: nothing claimed yet.
std::unique_ptr<TPrestatie> NewLine(int32_t nProd, int32_t nActPeriod, int32_t nActStart, int32_t nEenheid,
                                    int32_t nTarief, double rVolActual, const std::string& sDisplay,
                                    const std::string& sSort, const std::string& sCatAndCode, int32_t nStart,
                                    int32_t nStop, int32_t nRVolEenheid) {
  return std::make_unique<TPrestatie>(0, 0, 0, nProd, nActPeriod, nActStart, nEenheid, 0, nTarief, 0, 0.0, tsUnknown,
                                      tsUnknown, true, "", false, rVolActual, "", "", sDisplay, sSort, sCatAndCode,
                                      nStart, nStop, nRVolEenheid, 0);
}

}  // namespace

TPrestatie::TPrestatie(int32_t nRef, int32_t nPrevRef, int32_t nMsg, int32_t nProd, int32_t nActProdPeriod,
                       int32_t nActProdStartDate, int32_t nDcEenheid, int32_t nDcVolDecl, int32_t nDcTarief_ct,
                       int32_t nDcTotalDecl_ct, double rRVolDecl, TTriState triIsOK, TTriState triIsInvoice,
                       bool bAlwaysAllowChg, const std::string& sRetCode, bool bIsCreditCombi, double rRVolActual,
                       const std::string& sRemarks, const std::string& sRemarksReply,
                       const std::string& sClientNameDisplay, const std::string& sClientNameSort,
                       const std::string& sCatAndCode, int32_t nStartDate, int32_t nStopDate, int32_t nRVolEenheid,
                       int32_t nMsgDate)
    : Ref(nRef),
      PrevRef(nPrevRef),
      Msg(nMsg),
      Prod(nProd),
      ActProdPeriod(nActProdPeriod),
      ActProdStartDate(nActProdStartDate),
      DcEenheid(nDcEenheid),
      DcVolDecl(nDcVolDecl),
      DcTarief_ct(nDcTarief_ct),
      DcTotalDecl_ct(nDcTotalDecl_ct),
      RVolDecl(rRVolDecl),
      RVolActual(rRVolActual),
      RVolEenheid(nRVolEenheid),
      IsOK(triIsOK),
      IsInvoice(triIsInvoice),
      AlwaysAllowChg(bAlwaysAllowChg),
      RetCode(sRetCode),
      Remarks(sRemarks),
      RemarksReply(sRemarksReply),
      ClientNameDisplay(sClientNameDisplay),
      ClientNameSort(sClientNameSort),
      CatAndCode(sCatAndCode),
      StartDate(nStartDate),
      StopDate(nStopDate),
      MsgDate(nMsgDate),
      IsCreditCombi(bIsCreditCombi) {}

bool TPrestatie::NeedsDeclare() const { return !IsCreditCombi && Msg == 0 && (RVolActual > 0 || TariffChanged); }

bool TPrestatie::NeedsCredit() const {
  if (IsCreditCombi) return false;
  if (Msg == 0 && RVolActual < 0) return true;  // fewer hours than claimed
  if (IsOK == tsYes) return RVolDecl > RVolActual;
  // A rejected invoice must be credited, a rejected claim not.
  if (IsOK == tsNo && !IsCredit() && RVolDecl != 0) return IsInvoice == tsYes;
  return false;
}

TPrestatieStatus TPrestatie::Status() const {
  if (Msg == 0) return psNewUndeclared;
  if (IsCreditCombi && RVolDecl < 0) return psCredit;
  if (IsOK == tsYes) return psToegekend;
  if (IsOK == tsNo) return psAfgewezen;
  return psJustDeclared;
}

void TPrestatie::LogDetails(int32_t nIdx) const {
  LogFmt(llDebug,
         "PL %d: Msg=%d Prod=%d AP=%d ApBeg=%d Ref=%d PrevRef=%d TriOK=%d IsCrCb=%d IsCr=%d RVolAct=%.2f "
         "RVolDc=%.2f DcVol=%d ActEh=%d DcEh=%d Start=%s Stop=%s Cl=%s Cat=%s",
         nIdx, Msg, Prod, ActProdPeriod, ActProdStartDate, Ref, PrevRef, static_cast<int>(IsOK),
         IsCreditCombi ? 1 : 0, IsCredit() ? 1 : 0, RVolActual, RVolDecl, DcVolDecl, RVolEenheid, DcEenheid,
         ZqDateToStr(StartDate, dfDMY), ZqDateToStr(StopDate, dfDMY), ClientNameDisplay, CatAndCode);
}

namespace {

template <class TBind, class TSourceOf>
void ReadSourceBatch(TDM& Dm, TPrestatieLookups& Lookups, const std::string& sPeriodSql, const std::string& sLinesSql,
                     const std::string& sHoursSql, const std::string& sPgbSql, const TBind& Bind,
                     const TSourceOf& SourceOf) {
  {
    TSqlStatement Q(Dm.dbLocal, sPgbSql);
    Bind(Q);
    while (Q.Step())
      if (TPrestatieSource* p = SourceOf(Q.ColumnInt(0)); p && !Q.IsNull(1)) p->nClaimedPgb = Q.ColumnInt(1);
  }
  {
    TSqlStatement Q(Dm.dbLocal, sPeriodSql);
    Bind(Q);
    while (Q.Step())
      if (TPrestatieSource* p = SourceOf(Q.ColumnInt(0))) {
        p->bHasPeriod = true;
        p->nPeFirst = Q.ColumnInt(1);
        p->nPeLast = Q.ColumnInt(2);
      }
  }
  {
    TSqlStatement Q(Dm.dbLocal, sLinesSql);
    Bind(Q);
    const int cDc = Q.ColumnIndex("FDCID"), cRef = Q.ColumnIndex("FLINE_REF"), cPrev = Q.ColumnIndex("FPREV_REF"),
              cMsg = Q.ColumnIndex("FMSG"), cInv = Q.ColumnIndex("FIS_INVOICE"), cProd = Q.ColumnIndex("FPROD"),
              cEh = Q.ColumnIndex("FDC_EENHEID"), cVol = Q.ColumnIndex("FDC_VOL"),
              cTar = Q.ColumnIndex("FDC_TARIEF"), cTot = Q.ColumnIndex("FDC_TOTAL"), cOK = Q.ColumnIndex("FDC_IS_OK"),
              cChg = Q.ColumnIndex("FALWAYS_ALLOW_CHG"), cRVol = Q.ColumnIndex("FUREN_RVOL"),
              cAP = Q.ColumnIndex("FACT_PROD_PERIOD"), cDate = Q.ColumnIndex("FDATUM"), cRet = Q.ColumnIndex("FRET"),
              cRem = Q.ColumnIndex("FREMARKS"), cRemR = Q.ColumnIndex("FREMARKS_REPLY"),
              cStart = Q.ColumnIndex("FSTART"), cStop = Q.ColumnIndex("FSTOP"), cApStart = Q.ColumnIndex("APSTART");
    while (Q.Step()) {
      TPrestatieSource* p = SourceOf(Q.ColumnInt(cDc));
      if (!p) continue;
      TPrestatieSource::TClaimed& L = p->Claimed.emplace_back();
      L.nRef = Q.ColumnInt(cRef);
      L.nPrevRef = Q.IsNull(cPrev) ? 0 : Q.ColumnInt(cPrev);
      L.nMsg = Q.ColumnInt(cMsg);
      L.nProd = Q.ColumnInt(cProd);
      L.nActPeriod = Q.ColumnInt(cAP);
      L.nActStart = Q.ColumnInt(cApStart);
      L.nEenheid = Q.ColumnInt(cEh);
      L.nVol = Q.ColumnInt(cVol);
      L.nTarief = Q.ColumnInt(cTar);
      L.nTotal = Q.ColumnInt(cTot);
      L.nStart = Q.ColumnInt(cStart);
      L.nStop = Q.ColumnInt(cStop);
      L.nMsgDate = Q.ColumnInt(cDate);
      L.rRVol = Q.ColumnDouble(cRVol);
      L.bAlwaysAllowChg = Q.ColumnInt(cChg) != 0;
      if (!Q.IsNull(cRet)) {
        L.bAnswered = true;
        L.sRet = Q.ColumnText(cRet);
        L.bOK = Q.ColumnInt(cOK) != 0;
        L.bInvoice = Q.ColumnInt(cInv) != 0;
      }
      L.sRemarks = Q.ColumnText(cRem);
      L.sRemarksReply = Q.ColumnText(cRemR);
    }
  }
  {
    // Hours outside every active period count for the row's ZIN/PGB only. An hour counts
    // in one active period only, also where a group's periods overlap or share their
    // start: the one that starts first, then the longest, then the oldest key.
    struct TGroup {
      TPrestatieSource* pSrc;
      int32_t nProd, nAP;
      bool operator==(const TGroup&) const = default;
    };
    struct TGroupHash {
      size_t operator()(const TGroup& G) const {
        return std::hash<const void*>{}(G.pSrc) ^
               std::hash<uint64_t>{}((static_cast<uint64_t>(static_cast<uint32_t>(G.nProd)) << 32) |
                                     static_cast<uint32_t>(G.nAP));
      }
    };
    std::unordered_map<TGroup, size_t, TGroupHash> Groups;
    std::vector<TPrestatieSource*> Touched;
    TSqlStatement Q(Dm.dbLocal, sHoursSql);
    Bind(Q);
    while (Q.Step()) {
      TPrestatieSource* p = SourceOf(Q.ColumnInt(0));
      if (!p) continue;
      const int32_t nProd = Q.ColumnInt(1), nDate = Q.ColumnInt(2);
      const TPrestatieProduct& Prod = Lookups.Product(nProd);
      if (!Prod.bFound) continue;
      p->nHoursPgb = std::max(p->nHoursPgb, Prod.nIsPgb);
      if (!p->bHasPeriod) continue;
      const TActivePeriod* pAP = nullptr;
      for (const TActivePeriod& A : Lookups.ActivePeriods(Prod.nOrg))
        if (A.nStart <= nDate && A.nStop >= nDate) {
          pAP = &A;
          break;
        }
      if (!pAP) continue;
      const auto [it, bNew] = Groups.try_emplace(TGroup{p, nProd, pAP->nID}, p->Hours.size());
      if (bNew) {
        if (p->Hours.empty()) Touched.push_back(p);
        TPrestatieSource::THours& H = p->Hours.emplace_back();
        H.nProd = nProd;
        H.nActPeriod = pAP->nID;
        H.nActStart = pAP->nStart;
        H.nActStop = pAP->nStop;
        H.nTwsStart = Prod.nTwsStart;
        H.nTwsEnd = Prod.nTwsEnd;
      }
      p->Hours[it->second].rVol += Q.ColumnDouble(3);
    }
    // By trajectory, then the period's start, the longest first (a trajectory's periods
    // never share both start and end).
    for (TPrestatieSource* p : Touched)
      std::sort(p->Hours.begin(), p->Hours.end(),
                [](const TPrestatieSource::THours& A, const TPrestatieSource::THours& B) {
                  if (A.nProd != B.nProd) return A.nProd < B.nProd;
                  if (A.nActStart != B.nActStart) return A.nActStart < B.nActStart;
                  return A.nActStop > B.nActStop;
                });
  }
}

}  // namespace

std::vector<TPrestatieSource> ReadPrestatieSources(TDM& Dm, const std::vector<int32_t>& DcIDs,
                                                   TPrestatieLookups& Lookups) {
  static const std::string sPeriodSql = WithBatch(kPeriodSql), sLinesSql = WithBatch(kLinesSql),
                           sHoursSql = WithBatch(kHoursSql), sPgbSql = WithBatch(kClaimedPgbSql);
  std::vector<TPrestatieSource> Sources(DcIDs.size());
  std::unordered_map<int32_t, size_t> Index;
  for (size_t i = 0; i < DcIDs.size(); ++i) {
    Sources[i].nDcID = DcIDs[i];
    Index.emplace(DcIDs[i], i);
  }
  auto SourceOf = [&](int32_t nDc) -> TPrestatieSource* {
    const auto it = Index.find(nDc);
    return it == Index.end() ? nullptr : &Sources[it->second];
  };
  for (size_t nFirst = 0; nFirst < DcIDs.size(); nFirst += kBatch) {
    auto Bind = [&](TSqlStatement& Q) {
      for (size_t i = 0; i < static_cast<size_t>(kBatch); ++i)
        Q.BindInt(static_cast<int>(i) + 1, DcIDs[nFirst + i < DcIDs.size() ? nFirst + i : nFirst]);
    };
    ReadSourceBatch(Dm, Lookups, sPeriodSql, sLinesSql, sHoursSql, sPgbSql, Bind, SourceOf);
  }
  return Sources;
}


namespace {

// A trajectory with its client: code and names come with the client, so a trajectory
// without one shows neither.
const char* const kProductSql =
    "SELECT P.FID, P.FEENHEID, P.FCATEGORIE, P.FFIN, P.FORG_ID, P.FISPGB, P.FTWS_INGANGSDATUM, P.FTWS_EINDDATUM, "
    "C.FBSN, P.FCODE, C.FDISPLAYNAAM, C.FSORTNAAM FROM PRODUCTEN P LEFT JOIN CLIENTEN C ON C.FBSN = P.FBSN";
const char* const kPeriodsSql = "SELECT FPROD, FID, FSTART, FSTOP FROM ACTIVE_PROD_PERIODS";
const char* const kPeriodsOrder = " ORDER BY FPROD, FSTART, FSTOP DESC, FID";

TPrestatieProduct ProductOf(TSqlStatement& Q) {
  TPrestatieProduct P;
  auto Int = [&Q](int c) { return Q.IsNull(c) ? 0 : Q.ColumnInt(c); };
  auto Text = [&Q](int c) { return Q.IsNull(c) ? std::string() : Q.ColumnText(c); };
  P.bFound = true;
  P.nEenheid = Int(1);
  P.nOrg = Int(4);
  P.nIsPgb = Int(5);
  P.nTwsStart = Int(6);
  P.nTwsEnd = Int(7);
  std::string sCode;
  if (!Q.IsNull(8)) {
    sCode = Text(9);
    P.sDisplay = Text(10);
    P.sSort = Text(11);
  }
  P.sCatAndCode = FormatCategorieAndCode(Int(3), Int(2), sCode, false, false);
  return P;
}

}  // namespace

const TPrestatieProduct& TPrestatieLookups::Product(int32_t nProd) {
  auto [it, bNew] = m_Products.try_emplace(nProd);
  if (!bNew) return it->second;
  // Also after a preload: a trajectory stored meanwhile is read on its own.
  TSqlStatement Q(m_Dm.dbLocal, std::string(kProductSql) + " WHERE P.FID = ?1");
  Q.BindInt(1, nProd);
  if (Q.Step()) it->second = ProductOf(Q);
  else it->second.sCatAndCode = FormatCategorieAndCode(0, 0, "", false, false);
  return it->second;
}

const std::vector<TActivePeriod>& TPrestatieLookups::ActivePeriods(int32_t nOrg) {
  auto [it, bNew] = m_Periods.try_emplace(nOrg);
  // Also after a preload: a group without periods then may have got one meanwhile.
  if (!bNew) return it->second;
  TSqlStatement Q(m_Dm.dbLocal, std::string(kPeriodsSql) + " WHERE FPROD = ?1" + kPeriodsOrder);
  Q.BindInt(1, nOrg);
  while (Q.Step()) it->second.push_back({Q.ColumnInt(1), Q.ColumnInt(2), Q.ColumnInt(3)});
  return it->second;
}

void TPrestatieLookups::Preload(const std::function<void(int64_t nRead, int64_t nAll)>& OnStep) {
  m_Products.clear();
  m_Periods.clear();
  m_Tariffs.clear();
  int64_t nRead = 0, nAll = 0;
  if (OnStep)
    for (const char* sTable : {"PRODUCTEN", "ACTIVE_PROD_PERIODS", "PROD_CONTRACT"})
      nAll += m_Dm.DbGetIntDef(std::string("SELECT COUNT(*) FROM ") + sTable, 0);
  auto Step = [&] {
    if (OnStep && ++nRead % 4096 == 0) OnStep(std::min(nRead, nAll), nAll);
  };
  for (TSqlStatement Q(m_Dm.dbLocal, kProductSql); Q.Step(); Step()) m_Products.emplace(Q.ColumnInt(0), ProductOf(Q));
  for (TSqlStatement Q(m_Dm.dbLocal, std::string(kPeriodsSql) + kPeriodsOrder); Q.Step(); Step())
    m_Periods[Q.ColumnInt(0)].push_back({Q.ColumnInt(1), Q.ColumnInt(2), Q.ColumnInt(3)});
  // The order GetContractForProductAtPeriod_AllDetails takes the first of.
  TSqlStatement Q(m_Dm.dbLocal, "SELECT PC.FPROD, PC.FSTART, PC.FSTOP, C.FEENHEID, C.FPRIJS FROM CONTRACTEN C, "
                                "PROD_CONTRACT PC WHERE C.FID = PC.FCONTRACT ORDER BY PC.FPROD, PC.FSTART DESC");
  auto Int = [&Q](int c) { return Q.IsNull(c) ? 0 : Q.ColumnInt(c); };
  for (; Q.Step(); Step()) m_Tariffs[Q.ColumnInt(0)].push_back({Q.ColumnInt(1), Q.ColumnInt(2), Int(3), Int(4)});
  m_bPreloaded = true;
}

void TPrestatieLookups::Tariff(int32_t nProd, int32_t nStart, int32_t nStop, int32_t& nEenheid, int32_t& nPrijs) {
  if (!m_bPreloaded) {
    m_Dm.GetContractForProductAtPeriod_Eenheid_Prijs(nProd, nStart, nStop, nEenheid, nPrijs);
    return;
  }
  nEenheid = nPrijs = 0;
  const int32_t nUseStop = TDM::TariffPeriodStop(nStop);
  const auto it = m_Tariffs.find(nProd);
  if (it == m_Tariffs.end()) return;
  for (const TLink& L : it->second)
    if (L.nStart <= nStart && L.nStop >= nUseStop) {
      nEenheid = L.nEenheid;
      nPrijs = L.nPrijs;
      return;
    }
}

TPrestatieList::TPrestatieList(bool bForceDeclareMinutes) : m_bForceDeclareMinutes(bForceDeclareMinutes) {}

TPrestatieList::~TPrestatieList() = default;

void TPrestatieList::LoadFromDB(int32_t nDcID, bool bInclTechnischeFouten, bool bForceDeclareMinutes) {
  TPrestatieLookups Lookups(*DM);
  LoadFrom(ReadPrestatieSources(*DM, {nDcID}, Lookups).front(), Lookups, bInclTechnischeFouten, bForceDeclareMinutes);
}

void TPrestatieList::LoadFrom(const TPrestatieSource& Src, TPrestatieLookups& Lookups, bool bInclTechnischeFouten,
                              bool bForceDeclareMinutes) {
  m_bForceDeclareMinutes = bForceDeclareMinutes;
  m_List.clear();
  m_PrevDebets.clear();
  m_LinePeriods.clear();
  m_nDCId = Src.nDcID;

  // Stage 1: the lines of the earlier claim messages.
  std::unordered_map<int32_t, TPrestatie*> ByRef;  // the first line of each reference
  for (const TPrestatieSource::TClaimed& C : Src.Claimed) {
    const TTriState IsOK = !C.bAnswered ? tsUnknown : C.bOK ? tsYes : tsNo;
    const TTriState IsInvoice = !C.bAnswered ? tsUnknown : C.bInvoice ? tsYes : tsNo;
    const TPrestatieProduct& Prod = Lookups.Product(C.nProd);
    auto P = std::make_unique<TPrestatie>(C.nRef, C.nPrevRef, C.nMsg, C.nProd, C.nActPeriod, C.nActStart, C.nEenheid,
                                          C.nVol, C.nTarief, C.nTotal, C.rRVol, IsOK, IsInvoice, C.bAlwaysAllowChg,
                                          C.sRet, false, 0.0, C.sRemarks, C.sRemarksReply, Prod.sDisplay, Prod.sSort,
                                          Prod.sCatAndCode, C.nStart, C.nStop, Prod.nEenheid, C.nMsgDate);
    TPrestatie& Line = *P;
    m_List.push_back(std::move(P));
    ByRef.emplace(Line.Ref, &Line);
    if (C.nPrevRef > 0 && IsOK != tsNo) {
      const auto it = ByRef.find(C.nPrevRef);
      if (it != ByRef.end()) it->second->IsCreditCombi = true;
      Line.IsCreditCombi = it != ByRef.end();
    }
  }

  // Stage 1b: technical rejections are shown only on request.
  if (!bInclTechnischeFouten)
    for (size_t i = m_List.size(); i-- > 0;)
      if (m_List[i]->RetCode == "0001") m_List.erase(m_List.begin() + static_cast<std::ptrdiff_t>(i));

  // The claimed lines per trajectory, in list order: a line is matched only with hours
  // and lines of its own trajectory, so a row costs its lines plus its hours.
  std::unordered_map<int32_t, std::vector<TPrestatie*>> Claimed;
  for (const auto& L : m_List) Claimed[L->Prod].push_back(L.get());
  static const std::vector<TPrestatie*> kNoLines;
  auto ClaimedOf = [&Claimed](int32_t nProd) -> const std::vector<TPrestatie*>& {
    const auto it = Claimed.find(nProd);
    return it == Claimed.end() ? kNoLines : it->second;
  };

  // Stage 2: the registered hours per trajectory and product period. A municipality takes one
  // line per allocation, product and product period (IV089, TR416): the period is the calendar
  // months of an active period's part of the claim period, cut to the allocation, as the claim
  // writes it, so the hours of every active period in one month are one line.
  struct TKey {
    int32_t nProd = 0, nPpStart = 0, nPpStop = 0;
    int32_t nStart = 0, nStop = 0;  // the covered days
    double rVol = 0;
    std::vector<const TPrestatieSource::THours*> Groups;
    int32_t nTarEenheid = 0, nPrijs = 0;
  };
  std::vector<TKey> ByKey;
  {
    std::unordered_map<TLineKey, size_t, TLineKeyHash> KeyIndex;
    int32_t nLastProd = -1, nLastApStart = -1;
    for (const TPrestatieSource::THours& H : Src.Hours) {
      const int32_t nProd = H.nProd, nApStart = H.nActStart;
      if (nProd == nLastProd && nApStart == nLastApStart) {
        // A shorter active period with the same start: its hours are in the longer one.
        LogFmt(llDebug, "Skip shorter AP with same start=%d prod=%d", nApStart, nProd);
        continue;
      }
      nLastProd = nProd;
      nLastApStart = nApStart;
      const int32_t nSliceStart = std::max(nApStart, Src.nPeFirst), nSliceStop = std::min(H.nActStop, Src.nPeLast);
      int32_t nPpStart = nSliceStart, nPpStop = nSliceStop;
      WholeMonthsRange(nSliceStart, nSliceStop, nPpStart, nPpStop);
      nPpStart = std::max(nPpStart, H.nTwsStart);
      nPpStop = std::min(nPpStop, H.nTwsEnd);
      const int32_t nStart = std::max(nSliceStart, H.nTwsStart), nStop = std::min(nSliceStop, H.nTwsEnd);
      int32_t nTarEenheid = 0, nPrijs = 0;
      Lookups.Tariff(nProd, nStart, nStop, nTarEenheid, nPrijs);
      const auto [it, bNew] = KeyIndex.try_emplace(TLineKey{nProd, nPpStart, nPpStop}, ByKey.size());
      if (bNew) {
        ByKey.push_back({nProd, nPpStart, nPpStop, nStart, nStop, 0.0, {}, nTarEenheid, nPrijs});
      } else if (ByKey[it->second].nTarEenheid != nTarEenheid || ByKey[it->second].nPrijs != nPrijs) {
        // One line has one tariff: there is none for the whole period.
        ByKey[it->second].nTarEenheid = ByKey[it->second].nPrijs = 0;
      }
      TKey& K = ByKey[it->second];
      K.nStart = std::min(K.nStart, nStart);
      K.nStop = std::max(K.nStop, nStop);
      K.rVol += H.rVol;
      K.Groups.push_back(&H);
    }
  }
  // A claimed line stands for the hours of the key: its product period, or one of the key's
  // active periods (a line claimed before its allocation's dates changed).
  auto OfKey = [](const TKey& K, const TPrestatie& L) {
    if (L.Prod != K.nProd) return false;
    if (L.StartDate == K.nPpStart && L.StopDate == K.nPpStop) return true;
    return std::any_of(K.Groups.begin(), K.Groups.end(), [&](const TPrestatieSource::THours* G) {
      return SameActivePeriod(L, K.nProd, G->nActPeriod, G->nActStart);
    });
  };
  std::unordered_set<TLineKey, TLineKeyHash> Keys, PeriodKeys;
  std::vector<std::pair<TPrestatie*, const TKey*>> NewLines;
  for (const TKey& K : ByKey) {
    const int32_t nProd = K.nProd;
    double rRemain = K.rVol;
    for (TPrestatie* L : ClaimedOf(nProd)) {
      if (!OfKey(K, *L)) continue;
      if (L->Msg <= 0 || L->IsCreditCombi || L->IsOK == tsNo || L->RVolDecl == L->RVolActual) continue;
      rRemain -= L->RVolDecl - L->RVolActual;
      L->RVolActual = L->RVolDecl;
    }
    const bool bChanged = std::fabs(rRemain) > 0.01;
    std::vector<const TPrestatie*> Live;
    if (!bChanged)
      for (const TPrestatie* L : ClaimedOf(nProd))
        if (IsLiveDebit(*L) && OfKey(K, *L)) Live.push_back(L);
    if (!bChanged && Live.empty()) continue;
    // Unchanged hours are claimed again when a debit that stands for them is priced otherwise
    // than the tariff that covers them now prices it: a month nets its hours at that tariff
    // whether or not an hour changed.
    const bool bTariffChanged =
        !bChanged && std::any_of(Live.begin(), Live.end(),
                                 [&](const TPrestatie* L) { return !PricedAt(*L, K.nTarEenheid, K.nPrijs); });
    if (!bChanged && !bTariffChanged) continue;
    const TPrestatieProduct& Prod = Lookups.Product(nProd);
    const TPrestatieSource::THours& First = *K.Groups.front();
    m_List.push_back(NewLine(nProd, First.nActPeriod, First.nActStart, K.nTarEenheid, K.nPrijs,
                             bChanged ? rRemain : 0.0, Prod.sDisplay, Prod.sSort, Prod.sCatAndCode, K.nStart, K.nStop,
                             Prod.nEenheid));
    m_List.back()->TariffChanged = bTariffChanged;
    NewLines.emplace_back(m_List.back().get(), &K);
    std::vector<int32_t>& Periods = m_LinePeriods[m_List.back().get()];
    for (const TPrestatieSource::THours* G : K.Groups) {
      Keys.insert({nProd, G->nActPeriod, G->nActStart});
      Periods.push_back(G->nActPeriod);
    }
    PeriodKeys.insert({nProd, K.nPpStart, K.nPpStop});
  }

  // Stage 3: credits for claimed hours that are no longer registered.
  const size_t nCount = m_List.size();
  std::unordered_set<const TPrestatie*> Taken;
  for (size_t i = 0; i < nCount; ++i) {
    TPrestatie& L = *m_List[i];
    if (L.Msg <= 0 || L.IsCreditCombi || L.IsOK == tsUnknown) continue;
    if (!(L.IsOK == tsYes || L.IsInvoice == tsYes)) continue;
    if (L.RVolActual != 0 || L.RVolDecl <= 0.01) continue;
    if (Keys.count({L.Prod, L.ActProdPeriod, L.ActProdStartDate}) ||
        PeriodKeys.count({L.Prod, L.StartDate, L.StopDate}))
      continue;
    L.RVolActual = L.RVolDecl;
    m_List.push_back(NewLine(L.Prod, L.ActProdPeriod, L.ActProdStartDate, L.DcEenheid, L.DcTarief_ct, -L.RVolDecl,
                             L.ClientNameDisplay, L.ClientNameSort, L.CatAndCode, L.StartDate, L.StopDate,
                             L.RVolEenheid));
    // Such a credit corrects its own line only.
    if (IsLiveDebit(L)) {
      m_PrevDebets[m_List.back().get()].push_back(&L);
      Taken.insert(&L);
    }
  }

  // Changed hours correct every live debit of their allocation, product and product period,
  // each debit once, so that one claim credits all of them before it claims the hours anew
  // (TR389: a new debit only where no earlier one stands).
  for (const auto& [pNew, pKey] : NewLines)
    for (TPrestatie* L : ClaimedOf(pNew->Prod)) {
      if (!IsLiveDebit(*L) || !OfKey(*pKey, *L)) continue;
      if (Taken.insert(L).second) m_PrevDebets[pNew].push_back(L);
    }
}

std::vector<int32_t> TPrestatieList::ActivePeriodsOf(const TPrestatie& Line) const {
  const auto it = m_LinePeriods.find(&Line);
  return it != m_LinePeriods.end() ? it->second : std::vector<int32_t>{Line.ActProdPeriod};
}

TPrestatie& TPrestatieList::Item(int32_t nIdx) const {
  if (nIdx < 0 || nIdx >= Count()) throw EZqError(SafeFormatUS("List index out of bounds (%d)", nIdx));
  return *m_List[static_cast<size_t>(nIdx)];
}

TPrestatie* TPrestatieList::GetByRef(int32_t nRef) const {
  for (const auto& P : m_List)
    if (P->Ref == nRef) return P.get();
  return nullptr;
}

bool TPrestatieList::SetItemByRefIsCreditCombi(int32_t nRef) {
  TPrestatie* P = GetByRef(nRef);
  if (P) P->IsCreditCombi = true;
  return P != nullptr;
}

bool TPrestatieList::AtLeastOnePrestatieNeedsDeclareOrCredit() const {
  for (size_t i = m_List.size(); i-- > 0;)
    if (m_List[i]->NeedsDeclareOrCredit()) return true;
  return false;
}

bool TPrestatieList::IsContractMissing() const {
  for (const auto& P : m_List)
    if (P->DcEenheid == 0 && P->Msg == 0 && NewClaimVolume(*P) > 0) return true;
  return false;
}

namespace {
const char* const kNoTarifValue = "Gekoppeld tarief heeft geen tarief-waarde! (GetNew_ct Prd=%d Start=%d Stop=%d)!";
}  // namespace

std::string NoTariffText(const TPrestatie& Line) {
  return Format("Er is nog geen tarief beschikbaar gedurende de gehele declaratieperiode voor\r          "
                "Zorgtraject\t: %s\r          Cliënt         \t: %s\r\rKies eerst [Bewerken] in het "
                "zorgtrajecten-scherm en specificeer daar welk tarief gebruikt moet worden.",
                Line.CatAndCode, Line.ClientNameDisplay);
}

std::string ZorgtrajectOfLine(const TPrestatie& Line) {
  return Format("%s (cli\xC3\xABnt %s)", Line.CatAndCode, Line.ClientNameDisplay);
}

int64_t TNewClaim::Net() const {
  int64_t n = HasDebit() ? nTotal : 0;
  for (const TPrestatie* pDebet : Credits) n -= pDebet->DcTotalDecl_ct;
  return n;
}

double TPrestatieList::NewClaimVolume(const TPrestatie& Line) const {
  if (Line.Msg != 0 || Line.IsCreditCombi) return 0;
  // The credited debits' hours are claimed again together with the change.
  double r = Line.RVolActual;
  for (const TPrestatie* pDebet : FindPrevDebetsForNewHours(Line)) r = pDebet->RVolActual + r;
  return r;
}

TNewClaim TPrestatieList::NewClaimOf(const TPrestatie& Line) const {
  TNewClaim C;
  if (Line.Msg != 0 || Line.IsCreditCombi) return C;
  for (const TPrestatie* pDebet : FindPrevDebetsForNewHours(Line)) C.Credits.push_back(pDebet);
  C.rVolume = NewClaimVolume(Line);
  if (!C.HasDebit()) return C;
  if (Line.DcEenheid == 0) RaiseZq(NoTariffText(Line), HC_WARNING);
  CalcNew(Line, C.rVolume, C.nEenheid, C.nTarief, C.nVol, C.nTotal, kNoTarifValue);
  return C;
}

void TPrestatieList::CalcNew(const TPrestatie& P, double rVolume, int32_t& nDcEenheid, int32_t& nDcTarief,
                             int32_t& nDcVol, int32_t& nDcTotal, const char* sAssertFmt) const {
  LogAssertFmt(P.DcTarief_ct > 0, sAssertFmt, P.Prod, P.StartDate, P.StopDate);
  CalcDcEenheidVolTarief(P.StopDate < 44197, m_bForceDeclareMinutes, P.RVolEenheid, P.DcEenheid, P.DcTarief_ct,
                         nDcEenheid, rVolume, nDcTarief, nDcVol, nDcTotal, ZorgtrajectOfLine(P));
}

int64_t TPrestatieList::GetNew_ct_Def(std::string& sBadContractExceptionText, int64_t nDefResult) const {
  sBadContractExceptionText.clear();
  if (IsContractMissing()) return nDefResult;
  // Exactly what the claim of the row writes: the lines of the earlier messages add nothing
  // of their own, the debits they still stand for are credited by the lines that correct them.
  int64_t nResult = 0;
  try {
    for (const auto& P : m_List)
      if (P->Msg == 0) nResult += NewClaimOf(*P).Net();
  } catch (const std::exception& E) {
    sBadContractExceptionText = E.what();
    return nDefResult;
  }
  return nResult;
}

bool TPrestatieList::HasPrestatieWithExactSameDebetCreditVolAndTarif() const {
  // The debits being credited: by a claim's plan, or needing a credit of their own.
  std::vector<const TPrestatie*> Credited;
  for (const auto& C : m_List)
    if (C->NeedsCredit()) Credited.push_back(C.get());
  for (const auto& P : m_List)
    for (const TPrestatie* pDebet : FindPrevDebetsForNewHours(*P))
      if (std::find(Credited.begin(), Credited.end(), pDebet) == Credited.end()) Credited.push_back(pDebet);
  for (const auto& P : m_List) {
    if (P->Msg != 0 || NewClaimVolume(*P) <= 0) continue;
    int32_t nEh = 0, nTar = 0, nVol = 0, nTot = 0;
    CalcNew(*P, NewClaimVolume(*P), nEh, nTar, nVol, nTot,
            "Gekoppeld tarief heeft geen tarief! (GetNew_ct Prd=%d Start=%d Stop=%d)!");
    for (const TPrestatie* C : Credited)
      if (C->Msg > 0 && C->DcVolDecl == nVol && C->DcTarief_ct == nTar && C->DcTotalDecl_ct == nTot &&
          C->Prod == P->Prod && C->ActProdPeriod == P->ActProdPeriod)
        return true;
  }
  return false;
}

namespace {
enum class TTotalKind { tkAll, tkRejected, tkGranted };

int64_t SumTotals(const std::vector<std::unique_ptr<TPrestatie>>& List, int32_t nMsgFilter, TTotalKind Kind,
                  const char* sName) {
  if (nMsgFilter == 0) throw EZqAssertionFailed(Format("%s MsgFilter=0 NOT allowed!", sName));
  int64_t n = 0;
  for (const auto& P : List) {
    if (P->Msg <= 0 || P->IsCreditCombi || (nMsgFilter > 0 && P->Msg != nMsgFilter)) continue;
    if (Kind == TTotalKind::tkRejected && P->IsOK != tsNo) continue;
    if (Kind == TTotalKind::tkGranted && P->IsOK != tsYes) continue;
    n += P->DcTotalDecl_ct;
  }
  return n;
}
}  // namespace

int64_t TPrestatieList::GetIngediend_ct(int32_t nMsgFilter) const {
  return SumTotals(m_List, nMsgFilter, TTotalKind::tkAll, "GetIngediend_ct");
}
int64_t TPrestatieList::GetAfgewezen_ct(int32_t nMsgFilter) const {
  return SumTotals(m_List, nMsgFilter, TTotalKind::tkRejected, "GetAfgewezen_ct");
}
int64_t TPrestatieList::GetToegekend_ct(int32_t nMsgFilter) const {
  return SumTotals(m_List, nMsgFilter, TTotalKind::tkGranted, "GetToegekend_ct");
}

const std::vector<TPrestatie*>& TPrestatieList::FindPrevDebetsForNewHours(const TPrestatie& Prestatie_NewHrs) const {
  static const std::vector<TPrestatie*> kNone;
  const auto It = m_PrevDebets.find(&Prestatie_NewHrs);
  return It == m_PrevDebets.end() ? kNone : It->second;
}

void TPrestatieList::LogContent(const std::string& sPrefixNote) const {
  Log(llDebug, sPrefixNote);
  for (int32_t i = 0; i < Count(); ++i) m_List[static_cast<size_t>(i)]->LogDetails(i);
}
