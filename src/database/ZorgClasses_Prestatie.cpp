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

const char* const kLinesSql =
    "SELECT DISTINCT FLINE_REF, FPREV_REF, H3.FMSG, H3.FIS_INVOICE, L.FPROD, FDC_EENHEID, FDC_VOL, FDC_TARIEF, "
    "FDC_TOTAL, FDC_IS_OK, FALWAYS_ALLOW_CHG, FUREN_RVOL, FACT_PROD_PERIOD, H.FDATUM,           L.FRET, L.FREMARKS, "
    "L.FREMARKS_REPLY, L.FSTART, L.FSTOP, A.FSTART AS APSTART FROM MSG_PROD_303_LINE L, MSG_HDR_303 H3, MSG_HDR H, "
    "ACTIVE_PROD_PERIODS A WHERE H3.FDC = %d AND L.FMSG = H3.FMSG AND L.FMSG = H.FID AND A.FID = "
    "L.FACT_PROD_PERIOD ORDER BY FPREV_REF, L.FPROD, H3.FMSG, FACT_PROD_PERIOD";

// The trajectory's own columns come with its hours (the row is joined anyway), so
// the list needs no lookup per trajectory for them. The claim row's period is the
// same for every hours row: it is read once (kPeriodSql) instead of joined per row.
// An hour counts in one active period only, also where a group's periods overlap or
// share their start: the one that starts first, then the longest, then the oldest key.
const char* const kHoursSql =
    "SELECT U.FPROD, A.FID, SUM(FRVOL) AS URENVOL, A.FSTART, A.FSTOP, P.FEENHEID, P.FCATEGORIE, P.FISPGB, P.FFIN, "
    "P.FTWS_INGANGSDATUM, P.FTWS_EINDDATUM FROM UREN U, ACTIVE_PROD_PERIODS A, PRODUCTEN P WHERE U.FDC = ?1 AND "
    "U.FPROD = P.FID AND P.FORG_ID = A.FPROD AND A.FSTART <= U.FDATUM AND A.FSTOP >= U.FDATUM AND NOT EXISTS "
    "(SELECT 1 FROM ACTIVE_PROD_PERIODS B WHERE B.FPROD = A.FPROD AND B.FSTART <= U.FDATUM AND B.FSTOP >= "
    "U.FDATUM AND (B.FSTART < A.FSTART OR (B.FSTART = A.FSTART AND (B.FSTOP > A.FSTOP OR (B.FSTOP = A.FSTOP AND "
    "B.FID < A.FID))))) GROUP BY U.FPROD, A.FID ORDER BY U.FPROD, A.FSTART ASC, A.FSTOP DESC";
const char* const kPeriodSql =
    "SELECT PE.FFIRSTDATE, PE.FLASTDATE FROM DC, PERIODS PE WHERE DC.FID = ?1 AND DC.FPER_ID = PE.FID AND "
    "DC.FPER_ISMONTH = PE.FISMONTH";

// Product code and client names of a trajectory. Per-line lookups bind their
// values, so a claim row of many trajectories prepares each statement once.
void ReadNames(int32_t nProd, std::string& sCode, std::string& sDisplay, std::string& sSort) {
  sCode.clear();
  sDisplay.clear();
  sSort.clear();
  TSqlStatement Q(DM->dbLocal, "SELECT FCODE, FDISPLAYNAAM, FSORTNAAM FROM PRODUCTEN P, CLIENTEN C WHERE P.FID = ?1 "
                               "AND P.FBSN = C.FBSN");
  Q.BindInt(1, nProd);
  if (!Q.Step()) return;
  std::string* Out[] = {&sCode, &sDisplay, &sSort};
  for (int i = 0; i < 3; ++i)
    if (!Q.IsNull(i)) *Out[i] = Q.ColumnText(i);
}

// The first row of a lookup by one trajectory id; NULL columns and a missing row read as 0.
template <size_t N>
void ReadProductInts(const char* sSql, int32_t nProd, int32_t* const (&Out)[N]) {
  for (int32_t* p : Out) *p = 0;
  TSqlStatement Q(DM->dbLocal, sSql);
  Q.BindInt(1, nProd);
  if (!Q.Step()) return;
  for (size_t i = 0; i < N; ++i) *Out[i] = Q.IsNull(static_cast<int>(i)) ? 0 : Q.ColumnInt(static_cast<int>(i));
}

// A claimed line stands for hours of this trajectory's active period: the same period,
// or one with the same start (whose hours the longer of the two carries).
bool SameActivePeriod(const TPrestatie& L, int32_t nProd, int32_t nActPeriod, int32_t nActStart) {
  return L.Prod == nProd && (L.ActProdPeriod == nActPeriod || L.ActProdStartDate == nActStart);
}

// A claimed debit that stands with the municipality: granted, or sent as an invoice.
bool IsLiveDebit(const TPrestatie& L) {
  return L.Msg > 0 && !L.IsCreditCombi && !L.IsCredit() && (L.IsOK == tsYes || L.IsInvoice == tsYes);
}

std::string LineKey(int32_t nProd, int32_t nActPeriod, int32_t nActStart) {
  return FormatUS("<%d|%d|%d>", nProd, nActPeriod, nActStart);
}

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

bool TPrestatie::NeedsDeclare() const { return !IsCreditCombi && Msg == 0 && RVolActual > 0; }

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

TPrestatieList::TPrestatieList(bool bForceDeclareMinutes) : m_bForceDeclareMinutes(bForceDeclareMinutes) {}

TPrestatieList::~TPrestatieList() = default;

void TPrestatieList::LoadFromDB(int32_t nDcID, bool bInclTechnischeFouten, bool bForceDeclareMinutes) {
  m_bForceDeclareMinutes = bForceDeclareMinutes;
  m_List.clear();
  m_PrevDebets.clear();
  m_nDCId = nDcID;

  // Stage 1: the lines of the earlier claim messages.
  {
    TSqlStatement Q(DM->dbLocal, FormatUS(kLinesSql, nDcID));
    const int cRef = Q.ColumnIndex("FLINE_REF"), cPrev = Q.ColumnIndex("FPREV_REF"), cMsg = Q.ColumnIndex("FMSG"),
              cInv = Q.ColumnIndex("FIS_INVOICE"), cProd = Q.ColumnIndex("FPROD"),
              cEh = Q.ColumnIndex("FDC_EENHEID"), cVol = Q.ColumnIndex("FDC_VOL"),
              cTar = Q.ColumnIndex("FDC_TARIEF"), cTot = Q.ColumnIndex("FDC_TOTAL"), cOK = Q.ColumnIndex("FDC_IS_OK"),
              cChg = Q.ColumnIndex("FALWAYS_ALLOW_CHG"), cRVol = Q.ColumnIndex("FUREN_RVOL"),
              cAP = Q.ColumnIndex("FACT_PROD_PERIOD"), cDate = Q.ColumnIndex("FDATUM"), cRet = Q.ColumnIndex("FRET"),
              cRem = Q.ColumnIndex("FREMARKS"), cRemR = Q.ColumnIndex("FREMARKS_REPLY"),
              cStart = Q.ColumnIndex("FSTART"), cStop = Q.ColumnIndex("FSTOP"), cApStart = Q.ColumnIndex("APSTART");
    while (Q.Step()) {
      const int32_t nPrevRef = Q.IsNull(cPrev) ? 0 : Q.ColumnInt(cPrev);
      std::string sRet;
      TTriState IsOK = tsUnknown, IsInvoice = tsUnknown;
      if (!Q.IsNull(cRet)) {
        sRet = Q.ColumnText(cRet);
        IsOK = Q.ColumnInt(cOK) != 0 ? tsYes : tsNo;
        IsInvoice = Q.ColumnInt(cInv) != 0 ? tsYes : tsNo;
      }
      const int32_t nProd = Q.ColumnInt(cProd);
      int32_t nEenheid = 0, nCat = 0, nFin = 0;
      ReadProductInts("SELECT FEENHEID, FCATEGORIE, FFIN FROM PRODUCTEN WHERE FID = ?1", nProd,
                      {&nEenheid, &nCat, &nFin});
      std::string sCode, sDisplay, sSort;
      ReadNames(nProd, sCode, sDisplay, sSort);
      auto P = std::make_unique<TPrestatie>(
          Q.ColumnInt(cRef), nPrevRef, Q.ColumnInt(cMsg), nProd, Q.ColumnInt(cAP), Q.ColumnInt(cApStart),
          Q.ColumnInt(cEh), Q.ColumnInt(cVol), Q.ColumnInt(cTar), Q.ColumnInt(cTot), Q.ColumnDouble(cRVol), IsOK,
          IsInvoice, Q.ColumnInt(cChg) != 0, sRet, false, 0.0, Q.ColumnText(cRem), Q.ColumnText(cRemR), sDisplay,
          sSort, FormatCategorieAndCode(nFin, nCat, sCode, false, false), Q.ColumnInt(cStart), Q.ColumnInt(cStop),
          nEenheid, Q.ColumnInt(cDate));
      TPrestatie& Line = *P;
      m_List.push_back(std::move(P));
      if (nPrevRef > 0 && IsOK != tsNo) Line.IsCreditCombi = SetItemByRefIsCreditCombi(nPrevRef);
    }
  }

  // Stage 1b: technical rejections are shown only on request.
  if (!bInclTechnischeFouten)
    for (size_t i = m_List.size(); i-- > 0;)
      if (m_List[i]->RetCode == "0001") m_List.erase(m_List.begin() + static_cast<std::ptrdiff_t>(i));

  // Stage 2: the registered hours per trajectory and active period.
  std::unordered_set<std::string> Keys;
  {
    int32_t nPeFirst = 0, nPeLast = 0;
    bool bHasPeriod = false;
    {
      TSqlStatement Pe(DM->dbLocal, kPeriodSql);
      Pe.BindInt(1, nDcID);
      if (Pe.Step()) {
        bHasPeriod = true;
        nPeFirst = Pe.ColumnInt(0);
        nPeLast = Pe.ColumnInt(1);
      }
    }
    TSqlStatement Q(DM->dbLocal, kHoursSql);
    // Without its claim period a claim row has no hours to claim.
    Q.BindInt(1, bHasPeriod ? nDcID : -1);
    const int cProd = Q.ColumnIndex("FPROD"), cAP = Q.ColumnIndex("FID"), cVol = Q.ColumnIndex("URENVOL"),
              cApStart = Q.ColumnIndex("FSTART"), cApStop = Q.ColumnIndex("FSTOP"), cEh = Q.ColumnIndex("FEENHEID"), cCat = Q.ColumnIndex("FCATEGORIE"),
              cFin = Q.ColumnIndex("FFIN"), cTwsStart = Q.ColumnIndex("FTWS_INGANGSDATUM"),
              cTwsEnd = Q.ColumnIndex("FTWS_EINDDATUM");
    auto Int = [&Q](int c) { return Q.IsNull(c) ? 0 : Q.ColumnInt(c); };
    int32_t nLastProd = -1, nLastApStart = -1;
    while (Q.Step()) {
      const int32_t nProd = Q.ColumnInt(cProd), nAP = Q.ColumnInt(cAP), nApStart = Q.ColumnInt(cApStart);
      if (nProd == nLastProd && nApStart == nLastApStart) {
        // A shorter active period with the same start: its hours are in the longer one.
        LogFmt(llDebug, "Skip shorter AP with same start=%d prod=%d", nApStart, nProd);
        continue;
      }
      nLastProd = nProd;
      nLastApStart = nApStart;
      double rRemain = Q.ColumnDouble(cVol);
      for (auto& L : m_List) {
        if (!SameActivePeriod(*L, nProd, nAP, nApStart)) continue;
        if (L->Msg <= 0 || L->IsCreditCombi || L->IsOK == tsNo || L->RVolDecl == L->RVolActual) continue;
        rRemain -= L->RVolDecl - L->RVolActual;
        L->RVolActual = L->RVolDecl;
      }
      if (std::fabs(rRemain) <= 0.01) continue;
      const int32_t nEenheid = Int(cEh), nCat = Int(cCat), nFin = Int(cFin);
      const int32_t nStart = std::max(std::max(nApStart, nPeFirst), Int(cTwsStart));
      const int32_t nStop = std::min(std::min(Q.ColumnInt(cApStop), nPeLast), Int(cTwsEnd));
      std::string sCode, sDisplay, sSort;
      ReadNames(nProd, sCode, sDisplay, sSort);
      int32_t nTarEenheid = 0, nPrijs = 0;
      DM->GetContractForProductAtPeriod_Eenheid_Prijs(nProd, nStart, nStop, nTarEenheid, nPrijs);
      m_List.push_back(NewLine(nProd, nAP, nApStart, nTarEenheid, nPrijs, rRemain, sDisplay, sSort,
                               FormatCategorieAndCode(nFin, nCat, sCode, false, false), nStart, nStop, nEenheid));
      Keys.insert(LineKey(nProd, nAP, nApStart));
    }
  }

  // Stage 3: credits for claimed hours that are no longer registered.
  const size_t nCount = m_List.size();
  std::unordered_set<const TPrestatie*> Taken;
  for (size_t i = 0; i < nCount; ++i) {
    TPrestatie& L = *m_List[i];
    if (L.Msg <= 0 || L.IsCreditCombi || L.IsOK == tsUnknown) continue;
    if (!(L.IsOK == tsYes || L.IsInvoice == tsYes)) continue;
    if (L.RVolActual != 0 || L.RVolDecl <= 0.01) continue;
    if (Keys.count(LineKey(L.Prod, L.ActProdPeriod, L.ActProdStartDate))) continue;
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

  // Changed hours correct every live debit of their period, each debit once, so that one
  // claim credits all of them and claims the hours anew.
  for (size_t i = 0; i < nCount; ++i) {
    const TPrestatie& N = *m_List[i];
    if (N.Msg != 0) continue;
    for (size_t j = 0; j < nCount; ++j) {
      TPrestatie& L = *m_List[j];
      if (!IsLiveDebit(L) || !SameActivePeriod(L, N.Prod, N.ActProdPeriod, N.ActProdStartDate)) continue;
      if (Taken.insert(&L).second) m_PrevDebets[&N].push_back(&L);
    }
  }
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
    if (P->DcEenheid == 0) return true;
  return false;
}

void TPrestatieList::CalcNew(const TPrestatie& P, double rVolume, int32_t& nDcEenheid, int32_t& nDcTarief,
                             int32_t& nDcVol, int32_t& nDcTotal, const char* sAssertFmt) const {
  LogAssertFmt(P.DcTarief_ct > 0, sAssertFmt, P.Prod, P.StartDate, P.StopDate);
  CalcDcEenheidVolTarief(P.StopDate < 44197, m_bForceDeclareMinutes, P.RVolEenheid, P.DcEenheid, P.DcTarief_ct,
                         nDcEenheid, rVolume, nDcTarief, nDcVol, nDcTotal);
}

int64_t TPrestatieList::GetNew_ct_Def(std::string& sBadContractExceptionText, int64_t nDefResult) const {
  static const char* const kAssert = "Gekoppeld tarief heeft geen tarief-waarde! (GetNew_ct Prd=%d Start=%d Stop=%d)!";
  sBadContractExceptionText.clear();
  if (IsContractMissing()) return nDefResult;
  int64_t nResult = 0;
  try {
    int32_t nEh = 0, nTar = 0, nVol = 0, nTot = 0;
    for (const auto& P : m_List) {
      if (P->NeedsDeclare()) {
        CalcNew(*P, P->RVolActual, nEh, nTar, nVol, nTot, kAssert);
        nResult += nTot;
      } else if (P->NeedsCredit() && P->IsOK == tsYes) {
        nResult -= P->DcTotalDecl_ct;
      } else if (P->NeedsCredit() && P->Msg == 0) {
        // The earlier debit is credited in full and the remaining hours claimed again.
        double r = P->RVolActual;
        for (const TPrestatie* pDebet : FindPrevDebetsForNewHours(*P)) {
          nResult -= pDebet->DcTotalDecl_ct;
          r = pDebet->RVolActual + r;
        }
        if (r > 0) {
          CalcNew(*P, r, nEh, nTar, nVol, nTot, kAssert);
          nResult += nTot;
        }
      }
    }
  } catch (const std::exception& E) {
    sBadContractExceptionText = E.what();
    return nDefResult;
  }
  return nResult;
}

bool TPrestatieList::HasPrestatieWithExactSameDebetCreditVolAndTarif() const {
  for (const auto& P : m_List) {
    if (!P->NeedsDeclare()) continue;
    int32_t nEh = 0, nTar = 0, nVol = 0, nTot = 0;
    CalcNew(*P, P->RVolActual, nEh, nTar, nVol, nTot,
            "Gekoppeld tarief heeft geen tarief! (GetNew_ct Prd=%d Start=%d Stop=%d)!");
    for (const auto& C : m_List)
      if (C->NeedsCredit() && C->DcVolDecl == nVol && C->DcTarief_ct == nTar && C->DcTotalDecl_ct == nTot &&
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
