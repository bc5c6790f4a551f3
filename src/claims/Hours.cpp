#include "claims/Hours.h"

#include "components/ZqFormat.h"
#include "database/DataModule.h"

namespace {

// Claim messages at or above this state are archived.
constexpr int32_t kArchivedState = dsOld;

struct TClaimWords {
  std::string sOne, sMany;
};

TClaimWords ClaimWords(TDeclareType Type) {
  if (Type == dctDeclareMsg) return {"declaratie", "declaraties"};
  return {"factuur", "facturen"};
}

// The first check of a new value that fails, or an empty text.
std::string CheckNewValue(TDM& Dm, int32_t nOrgID, int32_t nDate, int32_t nEenheid, int32_t nTariffUnit,
                          double rNewVal) {
  if (!Dm.IsOrgProductActive(nOrgID, nDate)) return HoursTexts::kNotActive;
  if (nTariffUnit == 0) return HoursTexts::kNoTariff;
  if ((nEenheid == 82 || nEenheid == 84) && nTariffUnit == 21 && DayOfTheWeek(nDate) != 7)
    return HoursTexts::kSundayOnly;
  if (rNewVal < 0) return HoursTexts::kNegative;
  return {};
}

// Whether a change on the day needs the question on an already claimed period:
// not when the day's claim line was answered and rejected or when changes in
// its period were allowed before. A line claims the hours of every active period
// of its product period, so its product period holds the day as well.
bool NeedsClaimedQuestion(TDM& Dm, int32_t nLineDc, int32_t nProdID, int32_t nDate) {
  std::string sRet;
  int32_t nAlwaysAllow = 0, nIsOK = 0;
  Dm.DbGet1Str2IntDef(FormatUS("SELECT L.FRET, L.FALWAYS_ALLOW_CHG, L.FDC_IS_OK FROM DC D, MSG_PROD_303_LINE L, "
                               "ACTIVE_PROD_PERIODS AP WHERE D.FID = %d AND L.FMSG = D.FLAST_MSG AND L.FPROD = %d "
                               "AND L.FIS_CREDIT = 0 AND AP.FID = L.FACT_PROD_PERIOD AND ((AP.FSTART <= %d AND "
                               "AP.FSTOP >= %d) OR (L.FSTART <= %d AND L.FSTOP >= %d)) ORDER BY L.FLINE_REF DESC "
                               "LIMIT 1",
                               nLineDc, nProdID, nDate, nDate, nDate, nDate),
                      sRet, nAlwaysAllow, nIsOK, assAllowNullFieldsAndNoRecords, "", 0, 0);
  const bool bRejected = !sRet.empty() && nIsOK == 0;
  return !bRejected && nAlwaysAllow == 0;
}

// Every line, debit and credit, of the claim row's messages for this trajectory
// in the active period or product period of the day may change from now on
// without asking.
void AllowChangesInPeriod(TDM& Dm, int32_t nDcID, int32_t nProdID, int32_t nDate) {
  Dm.DbExecSQL(FormatUS("UPDATE MSG_PROD_303_LINE SET FALWAYS_ALLOW_CHG = 1 WHERE FPROD = %d AND FMSG IN (SELECT "
                        "FMSG FROM MSG_HDR_303 WHERE FDC = %d) AND (FACT_PROD_PERIOD IN (SELECT FID FROM "
                        "ACTIVE_PROD_PERIODS WHERE FSTART <= %d AND FSTOP >= %d) OR (FSTART <= %d AND FSTOP >= %d))",
                        nProdID, nDcID, nDate, nDate, nDate, nDate));
}

// The stored day goes, and with it the claim row it belonged to once that holds nothing.
void RemoveDayRow(TDM& Dm, int32_t nProdID, int32_t nDate, int32_t nRowDc) {
  {
    TSqlStatement q(Dm.dbLocal, "DELETE FROM UREN WHERE FPROD = ?1 AND FDATUM = ?2");
    q.BindInt(1, nProdID);
    q.BindInt(2, nDate);
    q.Execute();
  }
  TSqlStatement q(Dm.dbLocal,
                  "DELETE FROM DC WHERE FID = ?1 AND NOT EXISTS (SELECT 1 FROM UREN WHERE FDC = ?1) AND NOT EXISTS "
                  "(SELECT 1 FROM MSG_HDR_303 WHERE FDC = ?1)");
  q.BindInt(1, nRowDc);
  q.Execute();
}

void ReactivateArchivedMsgs(TDM& Dm, int32_t nDcID) {
  // Each pass leaves one message below the archived state or raises; the count
  // bounds the loop all the same.
  const int32_t nCount =
      Dm.DbGetInt(FormatUS("SELECT COUNT(*) FROM MSG_HDR_303 WHERE FDC = %d AND FDC_STATE >= %d", nDcID,
                           kArchivedState));
  for (int32_t i = 0; i < nCount; ++i) {
    const int32_t nMsg = Dm.DbGetIntDef(
        FormatUS("SELECT FMSG FROM MSG_HDR_303 WHERE FDC = %d AND FDC_STATE >= %d ORDER BY FMSG LIMIT 1", nDcID,
                 kArchivedState),
        0);
    if (nMsg == 0) break;
    RecalcDcMsgState(Dm, nMsg);
  }
}

}  // namespace

namespace HoursTexts {
std::string AlreadyClaimedQuestion(const std::string& sClaimWord) {
  return Format(
      "De %s van deze zorgperiode is al ingediend en is goedgekeurd of wacht nog op antwoord.\rWijzigingen in de "
      "tijdregistratie hiervoor zijn alleen in uitzonderlijke gevallen wenselijk.\r\rTip: Kies nu [Annuleren] en "
      "bekijk eerst de prestatiedetails in het Declaratiedetails-scherm (Declaratie-scherm, knop [Details]).\r\rWilt "
      "u nu toch direct de tijdregistratie aanpassen?",
      sClaimWord);
}

std::string AllArchivedQuestion(const std::string& sClaimWordPlural) {
  return Format(
      "Alle %s van deze zorgperiode zijn in het declaratiescherm al gearchiveerd.\rDeze wijziging in de "
      "tijdregistratie zal deze %s automatisch weer zichtbaar maken.\r\rWilt u hiermee doorgaan?",
      sClaimWordPlural, sClaimWordPlural);
}
}  // namespace HoursTexts

TTriStateChange SetUrenChk(TDM& Dm, IHoursHost& Host, int32_t nDate, int32_t nThisProdID, int32_t nStad,
                           int32_t nClientBSN, int32_t nFin, int32_t nEenheid, double rNewVal, bool bIsPgb,
                           double& rOldVal, std::string& sError) {
  sError.clear();
  rOldVal = 0;
  // The stored value first: a day that keeps its value needs nothing else. Bound
  // statements, so the connection's cache serves the imports' many calls.
  int32_t nRowDc = 0;
  bool bHadRow = false;
  {
    TSqlStatement q(Dm.dbLocal, "SELECT FDC, FRVOL FROM UREN WHERE FPROD = ?1 AND FDATUM = ?2");
    q.BindInt(1, nThisProdID);
    q.BindInt(2, nDate);
    if (q.Step()) {
      bHadRow = true;
      nRowDc = q.ColumnInt(0);
      rOldVal = q.ColumnDouble(1);
    }
  }
  if (SameFloat(rNewVal, rOldVal, 0.005)) return chgNone;

  int32_t nDcPeriode = 0, nOrgID = 0;
  {
    TSqlStatement q(Dm.dbLocal, "SELECT FDC_PERIODE, FORG_ID, FISPGB FROM PRODUCTEN WHERE FID = ?1");
    q.BindInt(1, nThisProdID);
    if (q.Step()) {
      nDcPeriode = q.ColumnInt(0);
      nOrgID = q.ColumnInt(1);
      // A PGB trajectory's hours belong on the client's own claim row, whoever calls.
      if (q.ColumnInt(2) != 0) bIsPgb = true;
    }
  }
  const bool bIsMonth = nDcPeriode != 0;

  const int32_t nPeriodID = Dm.PeriodID_ofDate(bIsMonth, nDate);
  const int32_t nDcBsn = UsesMsgExchange(nFin, bIsPgb, nStad) ? 0 : nClientBSN;
  int32_t nDcID = 0;
  {
    TSqlStatement q(Dm.dbLocal,
                    "SELECT FID FROM DC WHERE FSTAD = ?1 AND FBSN = ?2 AND FFIN = ?3 AND FPER_ISMONTH = ?4 AND "
                    "FPER_ID = ?5");
    q.BindInt(1, nStad);
    q.BindInt(2, nDcBsn);
    q.BindInt(3, nFin);
    q.BindInt(4, nDcPeriode);
    q.BindInt(5, nPeriodID);
    if (q.Step() && !q.IsNull(0)) nDcID = q.ColumnInt(0);
  }
  // A stored value belongs to the claim row it was attached to.
  if (bHadRow && nRowDc != 0) nDcID = nRowDc;

  if (!Host.IsActionAllowed(HoursTexts::kActionPhrase, RIGHTS_WRITE, sError)) return chgNotAllowed;
  if (rNewVal != 0) {
    const int32_t nTariffUnit = Dm.GetContractForProductAtPeriod_Eenheid(nThisProdID, nDate, nDate);
    sError = CheckNewValue(Dm, nOrgID, nDate, nEenheid, nTariffUnit, rNewVal);
    if (!sError.empty()) return chgNotAllowed;
  }

  // Both questions come before any write, so no transaction stays open while
  // the user thinks.
  bool bAllowInPeriod = false, bReactivate = false;
  const bool bHasMsgs =
      nDcID != 0 && Dm.DbGetIntFmt("SELECT COUNT(*) FROM MSG_HDR_303 WHERE FDC = :P1", {FormatUS("%d", nDcID)}) > 0;
  if (bHasMsgs) {
    const TClaimWords Words = ClaimWords(Dm.UseDeclareType(nStad, nFin, bIsPgb, nPeriodID, bIsMonth));
    // A new day has no stored row yet: its line is looked up in the claim row it joins.
    if (NeedsClaimedQuestion(Dm, bHadRow ? nRowDc : nDcID, nThisProdID, nDate)) {
      if (!Host.AskOkCancel(dkWarning, HoursTexts::AlreadyClaimedQuestion(Words.sOne))) return chgNotAllowed;
      bAllowInPeriod = true;
    }
    const bool bAllArchived = Dm.DbGetInt(FormatUS("SELECT COUNT(*) FROM MSG_HDR_303 WHERE FDC = %d AND FDC_STATE < %d",
                                                   nDcID, kArchivedState)) == 0;
    if (bAllArchived) {
      if (!Host.AskOkCancel(dkConfirmation, HoursTexts::AllArchivedQuestion(Words.sMany))) {
        // The permission given to the first question stands.
        if (bAllowInPeriod) {
          TSqlTransaction Tr = Dm.StartNestedTransaction("SetUrenChk");
          AllowChangesInPeriod(Dm, nDcID, nThisProdID, nDate);
          Tr.Commit();
        }
        return chgNotAllowed;
      }
      bReactivate = true;
    }
  }

  TSqlTransaction Tr = Dm.StartNestedTransaction("SetUrenChk");
  if (bAllowInPeriod) AllowChangesInPeriod(Dm, nDcID, nThisProdID, nDate);
  if (bReactivate) ReactivateArchivedMsgs(Dm, nDcID);
  const std::string sVal = FloatToStrUS(rNewVal);
  auto N = [](int32_t n) { return FormatUS("%d", n); };
  if (bHadRow && rNewVal != 0) {
    Dm.DbExecSQL("UPDATE UREN SET FRVOL = :P1 WHERE FPROD = :P2 AND FDATUM = :P3", {sVal, N(nThisProdID), N(nDate)});
  } else if (bHadRow) {
    RemoveDayRow(Dm, nThisProdID, nDate, nRowDc);
  } else {
    if (nDcID == 0) {
      nDcID = GetNewDcID();
      Dm.DbExecSQL("INSERT INTO DC (FID, FSTAD, FBSN, FFIN, FPER_ISMONTH, FPER_ID) VALUES (:P1, :P2, :P3, :P4, :P5, "
                   ":P6)",
                   {N(nDcID), N(nStad), N(nDcBsn), N(nFin), N(nDcPeriode), N(nPeriodID)});
    }
    Dm.DbExecSQL("INSERT INTO UREN (FDC, FPROD, FDATUM, FRVOL) VALUES (:P1, :P2, :P3, :P4)",
                 {N(nDcID), N(nThisProdID), N(nDate), sVal});
  }
  Tr.Commit();
  return chgAllowed;
}

std::optional<TTriStateChange> RemoveDayWithoutQuestions(TDM& Dm, int32_t nProdID, int32_t nDate) {
  int32_t nRowDc = 0;
  {
    TSqlStatement q(Dm.dbLocal, "SELECT FDC, FRVOL FROM UREN WHERE FPROD = ?1 AND FDATUM = ?2");
    q.BindInt(1, nProdID);
    q.BindInt(2, nDate);
    if (!q.Step()) return std::nullopt;
    if (SameFloat(0, q.ColumnDouble(1), 0.005)) return chgNone;
    nRowDc = q.ColumnInt(0);
  }
  if (nRowDc == 0) return std::nullopt;
  {
    TSqlStatement q(Dm.dbLocal, "SELECT 1 FROM MSG_HDR_303 WHERE FDC = ?1 LIMIT 1");
    q.BindInt(1, nRowDc);
    if (q.Step()) return std::nullopt;
  }
  RemoveDayRow(Dm, nProdID, nDate, nRowDc);
  return chgAllowed;
}
