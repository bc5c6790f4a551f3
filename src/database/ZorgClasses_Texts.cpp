// The Dutch texts of financings, amounts, addresses, messages and claim states.
#include "database/ZorgClasses.h"

#include "database/DataModule.h"
#include "database/DataModule_Units.h"

// An nPgb of -1 leaves the suffix out: (1, 1) gives "JW - PGB" and (1, -1) just "JW". StrToFin
// reads these texts back, and the names of Outbox files use them too.
std::string FinToStr(int32_t nFin, int32_t nPgb) {
  std::string s = nFin == 0 ? "WMO" : nFin == 1 ? "JW" : nFin == 2 ? "WLZ" : "???";
  if (nPgb != -1) s += nPgb == 0 ? " - ZIN" : nPgb == 1 ? " - PGB" : " - ??";
  return s;
}

// IsPgbStr compares with the text for 1, so both follow a change made here.
std::string PgbToStr(int32_t nPgb) { return nPgb == 0 ? "ZIN" : nPgb == 1 ? "PGB" : "??"; }

// Death outranks the care flag, so a deceased client is never shown as being in care.
std::string ClientZorgStatusText(bool bInZorg, bool bOverleden) {
  if (bOverleden) return "Overleden";
  return bInZorg ? "Momenteel bij ons in zorg" : "Niet meer bij ons in zorg";
}

// Amounts are kept in whole cents and divided only for display: 1250 is shown as twelve and a half
// euros with two decimals. Zero gives an empty text only when the caller asks for it.
std::string FormatEuro_ct(int64_t nCents, bool bEmptyWhenZero) {
  if (nCents == 0 && bEmptyWhenZero) return "";
  return Format("€ %.2f", static_cast<double>(nCents) / 100.0);
}

// The letter sticks to the number and the addition follows a space: "Kerkstraat", 12, "a", "bis"
// gives "Kerkstraat 12a bis". With no number, letter or addition only the street remains, without
// a trailing space.
std::string FormatStraatHuisnr(const std::string& sStraat, int32_t nHuisnr, const std::string& sHuisletter,
                               const std::string& sToevoeging) {
  std::string s = sStraat;
  if (nHuisnr != 0 || !sHuisletter.empty() || !sToevoeging.empty()) {
    s += " " + std::to_string(nHuisnr) + sHuisletter;
    if (!sToevoeging.empty()) s += " " + sToevoeging;
  }
  return s;
}

std::string FormatPostcodePlaats(const std::string& sPostcode, const std::string& sPlaats) {
  return sPostcode + " " + sPlaats;
}

// Shows no more than the last four digits: 123456789 becomes "xxxxx6789".
std::string MaskedBsnStr(int32_t nBsn) {
  // Widened to 64 bits before the minus, because the lowest 32-bit value has no positive
  // counterpart in 32 bits.
  const int64_t n = nBsn < 0 ? -static_cast<int64_t>(nBsn) : nBsn;
  return "xxxxx" + std::to_string(n % 10000);
}

std::string FormatCategorieAndCode(int32_t nFin, int32_t nCat, const std::string& sProdCode, bool bLongname,
                                   bool bMarkAspecifiek) {
  // With marking on, a missing code adds "[Aspecifiek]" to the category name. Category 0 with a
  // code also ends up here, and then the code is not shown. A negative nFin skips this branch.
  if (bMarkAspecifiek && nFin >= 0 && (nCat == 0 || sProdCode.empty())) {
    std::string s = CategorieNaamOfFin(nFin, nCat, bLongname, true);
    if (sProdCode.empty()) s += " [Aspecifiek]";
    return s;
  }
  if (sProdCode.empty()) return CategorieNaamOfFin(nFin, nCat, bLongname, bMarkAspecifiek);
  return Format("%s [%s]", CategorieNaamOfFin(nFin, nCat, bLongname, bMarkAspecifiek), sProdCode);
}

// A reply normally has the next number, so 315 with reply reads "315+316". 323 is the exception,
// answered by 325.
std::string MsgTypeText(int32_t nFin, int32_t nMsgType, bool bWithReply) {
  std::string sNr;
  if (!bWithReply)
    sNr = Format("%d", nMsgType);
  else if (nMsgType == 323)
    sNr = "323+325";
  else
    sNr = Format("%d+%d", nMsgType, nMsgType + 1);
  const std::string sFin = FinToStr(nFin);
  const char* sFmt = nullptr;
  // Each format takes the number first and the financing second, as in "301+302: Toewijzing WMO".
  // A new type must keep two %s in that order.
  switch (nMsgType) {
    case 301: sFmt = "%s: Toewijzing %s"; break;
    case 303: sFmt = "%s: Declaratie/factuur %s"; break;
    case 305: sFmt = "%s: START %s"; break;
    case 307: sFmt = "%s: STOP %s"; break;
    case 315: sFmt = "%s: Verzoek toewijzing %s"; break;
    case 317: sFmt = "%s: Verzoek wijziging %s"; break;
    case 319: sFmt = "%s: Antwoord verzoek wijziging %s"; break;
    case 323: sFmt = "%s: Declaratie %s"; break;
    default: return Format("ONBEKEND Bericht %s", sFin);
  }
  return Format(sFmt, sNr, sFin);
}

// The amount submitted is not passed in but is the sum of the three parts. Three zeros mean there
// is nothing to tell and give an empty text.
std::string DeclAnswerSummaryText(int64_t nOpen_ct, int64_t nAfgewezen_ct, int64_t nToegekend_ct) {
  if (nOpen_ct == 0 && nAfgewezen_ct == 0 && nToegekend_ct == 0) return "";
  const int64_t nTotal = nOpen_ct + nAfgewezen_ct + nToegekend_ct;
  std::string s = Format("%s Ingediend", FormatEuro_ct(nTotal, false));
  if (nToegekend_ct == 0 && nAfgewezen_ct == 0) return Format("%s, nog geen antwoord...", s);
  if (nToegekend_ct != 0) {
    // Comparing with the total is not enough, as amounts can be negative: open -5, rejected 5 and
    // granted 10 add up to 10, equal to the granted part, yet not everything was granted.
    if (nToegekend_ct == nTotal && nAfgewezen_ct == 0)
      s = Format("%s, ALLES Toegekend.", s);
    else
      s = Format("%s, %s Toegekend", s, FormatEuro_ct(nToegekend_ct, false));
  }
  if (nAfgewezen_ct != 0) {
    if (nAfgewezen_ct == nTotal && nToegekend_ct == 0)
      s = Format("%s, ALLES Afgewezen!", s);
    else
      s = Format("%s, %s Afgewezen!", s, FormatEuro_ct(nAfgewezen_ct, false));
  }
  return s;
}

// A missing or bad contract hides the state altogether. After that the sign of an amount picks the
// wording: the new amount while still to declare, the submitted and granted amounts later on.
std::string DeclareStateTextByType(TDeclareState State, bool bIsInvoice, TContractState ContractState,
                                   int64_t nNew_ct, int64_t nIngediend_ct, int64_t nToegekend_ct) {
  if (ContractState == csMissing) return "Géén tarief!";
  if (ContractState == csBad) return "Ongeldig tarief!";
  switch (State) {
    case dsToDeclare:
      if (nNew_ct < 0) return "Te crediteren";
      return bIsInvoice ? "Te factureren" : "Te declareren";
    case dsDeclared:
      if (nIngediend_ct < 0) return "Gecrediteerd";
      return bIsInvoice ? "Gefactureerd" : "Gedeclareerd";
    case dsAllBad:
      return "Afgewezen!";
    case dsSomeOK:
      return "Deels OK";
    case dsToPay:
      // The submitted amount is tested first, so a credit reads "Te betalen" whatever was granted.
      // The variant with a full stop marks a negative grant on a claim that was not negative
      // itself. A grant of zero is "Verrekend".
      if (nIngediend_ct < 0) return "Te betalen";
      if (nToegekend_ct > 0) return "Te ontvangen";
      if (nToegekend_ct < 0) return "Te betalen.";
      return "Verrekend";
    case dsOld:
      return "Afgerond";
    default:
      return "???";
  }
}

std::string DeclareStateText(TDeclareState State, int32_t nDebiteur, int32_t nFin, bool bIsPgb, int32_t nPeriodID,
                             bool bIsMonth, TContractState ContractState, int64_t nNew_ct, int64_t nIngediend_ct,
                             int64_t nToegekend_ct) {
  // Every declare type other than dctDeclareMsg is worded as an invoice.
  const bool bIsInvoice = DM->UseDeclareType(nDebiteur, nFin, bIsPgb, nPeriodID, bIsMonth) != dctDeclareMsg;
  return DeclareStateTextByType(State, bIsInvoice, ContractState, nNew_ct, nIngediend_ct, nToegekend_ct);
}
