#include "claims/ClaimLineWriter.h"

#include <algorithm>
#include <cstdlib>

#include "components/VecozoLists.h"
#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/ZorgClasses.h"
#include "database/ZorgClasses_Prestatie.h"
#include "platform/sqlite/ZqSqlite.h"

namespace {

std::string IntStr(int64_t n) { return std::to_string(n); }

}  // namespace

int32_t TLineRefPool::Take() {
  constexpr int32_t kBlock = 64;
  if (m_nNext > m_nLast) {
    // Only inside a transaction, where no one else can draw in between; a busy
    // generator is left to the single draw and its protocol.
    if (!m_Dm.dbLocal.InTransaction() ||
        m_Dm.DbExecSQL("UPDATE KEYGEN SET FNEW_KEY = FNEW_KEY + :P1 WHERE FGEN = 7 AND FBUSYCODE = 0",
                       {std::to_string(kBlock)}) != 1)
      return GetNewLineRef();
    m_nLast = m_Dm.DbGetInt("SELECT FNEW_KEY FROM KEYGEN WHERE FGEN = 7");
    m_nNext = m_nLast - kBlock + 1;
  }
  return m_nNext++;
}

void TLineRefPool::ReturnUnused() {
  if (m_nNext > m_nLast) return;
  m_Dm.DbExecSQL("UPDATE KEYGEN SET FNEW_KEY = :P1 WHERE FGEN = 7 AND FNEW_KEY = :P2",
                 {std::to_string(m_nNext - 1), std::to_string(m_nLast)});
  m_nNext = m_nLast + 1;
}

int64_t VatOfTotal_ct(int64_t nTotal_ct) {
  // total / 1.21 = total * 100 / 121, rounded half away from zero; 200 * |total|
  // is even and 121 odd, so an exact half never occurs.
  const int64_t nAbs = nTotal_ct < 0 ? -nTotal_ct : nTotal_ct;
  const int64_t nNet = (nAbs * 200 + 121) / 242;
  const int64_t nVat = nAbs - nNet;
  return nTotal_ct < 0 ? -nVat : nVat;
}

void WriteDcLine(TDM& Dm, TDeclareRowContext& C, int32_t nEenheid, int64_t nVol64, int64_t nTarief64,
                 int64_t nTotal64, int32_t nPrevRef, double rVol) {
  // Everything is range-checked before the line takes a reference or a row.
  const int32_t nVol = CheckedCents32(nVol64);
  const int32_t nTarief_ct = CheckedCents32(nTarief64);
  const int32_t nTotal_ct = CheckedCents32(nTotal64);
  const int32_t nVat_ct = C.bUseVAT ? CheckedCents32(VatOfTotal_ct(nTotal64)) : 0;
  CheckedCents32(C.AllSum + nTotal64);

  const bool bCredit = nTotal_ct < 0;
  int32_t nStart = 0, nStop = 0;
  if (bCredit) {
    C.Remarks.clear();
    LogAssert(nPrevRef >= 1, "bIsCredit met nPrevRef 0 NOT allowed");
    Dm.DbGet2IntFmtDef("SELECT FSTART, FSTOP FROM MSG_PROD_303_LINE WHERE FLINE_REF = :P1", {IntStr(nPrevRef)},
                       nStart, nStop, assAllowNullFieldsAndNoRecords, 0, 0);
    LogAssert(nStart >= 1 && nStop >= 1, "Start/Stop van Credit/PrevRef 0 NOT allowed");
  } else {
    C.Remarks = Dm.DbGetStrFmtDef("SELECT FREMARKS FROM PROD_PERIOD_REMARKS WHERE FPROD = :P1 AND FPERIOD_ID = :P2",
                                  {IntStr(C.ProdID), IntStr(C.PeriodID)}, "");
    WholeMonthsRange(C.SliceStart, C.SliceStop, nStart, nStop);
    const int32_t nTwsStart = C.TwsStart, nTwsEnd = C.TwsEnd;
    if (C.HoursFirst < nTwsStart || C.HoursLast > nTwsEnd || nStop < nTwsStart || nStart > nTwsEnd) {
      const std::string sCat = C.Line ? C.Line->CatAndCode : std::string();
      const std::string sClient = C.Line ? C.Line->ClientNameDisplay : std::string();
      RaiseZq(Format("De geregistreerde uren vallen buiten de toegewezen periode voor\r          Zorgtraject\t: "
                     "%s\r          Cliënt         \t: %s\r\rPas de tijdregistratie aan of vraag eerst een "
                     "aangepaste toewijzingsperiode aan alvorens deze periode te declareren.",
                     sCat, sClient),
              HC_WARNING);
    }
    nStart = std::max(nStart, nTwsStart);
    nStop = std::min(nStop, nTwsEnd);
  }

  if (C.SendMsg && C.Fin != 0 && C.Fin != 1) LogFmt(llException, "Declaratie met onbekende financiering (%d)", C.Fin);
  const int32_t nLineRef = C.LineRefs ? C.LineRefs->Take() : GetNewLineRef();
  C.AllSum += nTotal64;
  // A correction may credit several debits of one trajectory and period (a credit that was
  // rejected while its new debit was granted leaves two): each further credit in the claim
  // counts on in FIS_CREDIT, which stays 0 for the one debit.
  const int32_t nActPeriod = C.Line ? C.Line->ActProdPeriod : 0;
  const int32_t nIsCredit =
      bCredit ? 1 + Dm.DbGetIntFmtDef("SELECT COUNT(*) FROM MSG_PROD_303_LINE WHERE FMSG = :P1 AND FPROD = :P2 AND "
                                      "FACT_PROD_PERIOD = :P3 AND FIS_CREDIT <> 0",
                                      {IntStr(C.MsgID), IntStr(C.ProdID), IntStr(nActPeriod)}, 0)
              : 0;

  // The credit names its debit in the same insert, so two credits of one
  // trajectory and period can never end up pointing at the same debit.
  Dm.DbExecSQL("INSERT INTO MSG_PROD_303_LINE (FMSG, FPROD, FACT_PROD_PERIOD, FIS_CREDIT, FLINE_REF, FSTART, FSTOP, "
               "FUREN_RVOL, FDC_VOL, FDC_EENHEID, FDC_TARIEF, FDC_TOTAL, FDC_VAT, FREMARKS, FPREV_REF) VALUES (:P1, "
               ":P2, :P3, :P4, :P5, :P6, :P7, CAST(:P8 AS REAL), :P9, :P10, :P11, :P12, :P13, :P14, "
               "CASE WHEN :P15 = '0' THEN NULL ELSE CAST(:P15 AS INTEGER) END)",
               {IntStr(C.MsgID), IntStr(C.ProdID), IntStr(nActPeriod), IntStr(nIsCredit),
                IntStr(nLineRef), IntStr(nStart), IntStr(nStop), FloatToStrUS(rVol), IntStr(nVol), IntStr(nEenheid),
                IntStr(nTarief_ct), IntStr(nTotal_ct), IntStr(nVat_ct), C.Remarks, IntStr(bCredit ? nPrevRef : 0)});
}
