/*
 * Converts care volumes between what users type, what is stored and what is claimed, and supplies
 * the names, checks and list contents around them. Typed text becomes a number through
 * StrToVolumeForEenheid, and FormatVolumeForEenheid turns it back into text per unit.
 * CalcDcEenheidVolTarief combines a registered volume with a contract tariff into the unit,
 * volume, tariff and total of a claim, and raises when that cannot be done under its rules. Money
 * is in cents, and hours are fractional numbers. The list routines build new contents aside and
 * replace the list at the end, after which the select helpers move its index.
 */
#include "database/DataModule_Units.h"

#include <cmath>
#include <cstdlib>

#include "components/VecozoLists.h"
#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "database/DataModule.h"

// Describes the input that ReadHours accepts, so the two have to change together.
const char* const TIME_INPUT_WARNING =
    "Ongeldige tijdsinvoer!\r\rVoer minuten in als 2 decimalen, zoals 2:45, 0:05 etc.\r"
    "I.p.v. : mogen ook . , ; gebruikt worden voor snellere invoer.\r"
    "Als uitzondering mogen halve uren ook als .5 of ,5 ingevuld worden.\r"
    "Alle invoer wordt automatisch als uren:minuten geformatteerd.";

namespace {

struct TEenheidNames {
  int32_t nCode;
  const char* sPlural;
  const char* sSingular;
  const char* sShort;
};

// EenheidToStr searches this by code and shows "?" for a code that is not here.
constexpr TEenheidNames kEenheden[] = {
    {1, "Minuten", "Minuut", "min"},
    {4, "Uren", "Uur", "uur"},
    {14, "Etmalen", "Etmaal", "etm"},
    {16, "Dagdelen", "Dagdeel", "ddl"},
    {21, "Weken", "Week", "wk"},
    {81, "Totale periode", "Totale periode", "tot"},
    {82, "Stuks (output)", "Stuks (output)", "st.o"},
    {83, "Euro", "Euro", "eur"},
    {84, "Stuks (inspanning)", "Stuks (inspanning)", "st.i"},
};

constexpr const char* kUnitMismatch = "Eenheden in zorgtraject en tarief passen niet bij elkaar!";
constexpr const char* kTariffUnitMismatch = "Tarief-eenheid past niet bij zorgtraject!";
constexpr const char* kFractional =
    "Tijdregistratie bevat niet-gehele hoeveelheden voor eenheden waarbij dat niet is toegestaan!";

// Claimed volumes, tariffs and totals are 32-bit: a result outside that range is refused, not wrapped.
int32_t To32(int64_t n) {
  if (n < INT32_MIN || n > INT32_MAX) RaiseZq(Format("Bedrag of aantal buiten bereik: %d", n));
  return static_cast<int32_t>(n);
}

// Rounds to 64 bits first, so the range check sees the full value: 2.5 gives 3, -2.5 gives -3.
int32_t R32(double x) { return To32(RoundHalfAwayFromZero(x)); }

bool IsPieces(int32_t nEenheid) { return nEenheid == 82 || nEenheid == 84; }

// The sign is dropped: -1.25 gives 0.25.
double Fraction(double x) { return std::fabs(x - std::trunc(x)); }

void WarnTimeInput() {
  // Without a data module or main window the warning is skipped, so parsing also works without a
  // screen.
  if (DM && DM->Shell()) DM->Shell()->Notices().ShowMessage(dkWarning, TIME_INPUT_WARNING);
}

// False for minutes that are no valid two-digit minutes and for more than two
// parts; r is 0 then.
bool ReadHours(const std::string& sInput, double& r, bool& bTooManyParts) {
  r = 0;
  bTooManyParts = false;
  std::string s = sInput;
  const size_t nB = s.find_first_not_of(" \t\r\n");
  const size_t nE = s.find_last_not_of(" \t\r\n");
  s = nB == std::string::npos ? std::string() : s.substr(nB, nE - nB + 1);
  // Remembered separately because the parts are read without sign; in "-0:30" the hour part 0
  // could not carry it.
  const bool bNegative = !s.empty() && s[0] == '-';
  // Must be tested before the marks are rewritten to colons, or 2.5 could not be told from 2:5.
  const bool bHadDecimalMark = s.find_first_of(".,") != std::string::npos;
  for (char& c : s)
    if (c == '.' || c == ',' || c == ';') c = ':';
  // Empty input is valid and means 0 hours.
  if (s.empty()) return true;
  const int nCount = GetSeparatedValueCount(s, ":");
  if (nCount == 1) {
    // A lone number is whole hours, with its sign: "3" gives 3.0.
    r = StrToIntDef(s, 0);
    return true;
  }
  if (nCount != 2) {
    // Reported apart from wrong minutes, because StrToHours warns about the latter only.
    bTooManyParts = true;
    return false;
  }
  const std::string sH = GetSeparatedValue(s, 0, ":");
  const std::string sM = GetSeparatedValue(s, 1, ":");
  const int64_t h = std::llabs(static_cast<int64_t>(StrToIntDef(sH, 0)));
  int64_t m = std::llabs(static_cast<int64_t>(StrToIntDef(sM, 0)));
  // The text length is kept because the number alone cannot tell "5" from "05".
  size_t n = sM.size();
  // 2.5 and 2,5 are half hours: read as "2:30".
  if (m == 5 && n == 1 && bHadDecimalMark) {
    // Setting the length to 2 as well lets the half hour pass the two-digit test below.
    m = 30;
    n = 2;
  }
  if (m == 0 || (n == 2 && m <= 59)) {
    // "2:45" gives 2.75. "2:0" passes too because its minutes are 0, while "2:5" and "2:75" are
    // refused.
    r = static_cast<double>(h) + static_cast<double>(m) / 60.0;
    if (bNegative) r = -r;
    return true;
  }
  return false;
}

double StrToHours(const std::string& sInput, bool bShowError) {
  double r = 0;
  bool bTooManyParts = false;
  if (ReadHours(sInput, r, bTooManyParts) || bTooManyParts) return r;
  if (bShowError) WarnTimeInput();
  return 0;
}

}  // namespace

// bShort takes precedence over bPlural.
std::string EenheidToStr(int32_t nEenheid, bool bPlural, bool bShort) {
  for (const TEenheidNames& E : kEenheden)
    if (E.nCode == nEenheid) return bShort ? E.sShort : (bPlural ? E.sPlural : E.sSingular);
  return "?";
}

// Euro volumes are in cents, so 12345 is shown as 123.45 euro. Unit 81 counts times the agreed
// tariff and leaves out the frequency. Other units are singular only at exactly 1. The whole text
// is lowercased at the end, including the names from the tables.
std::string OmvangToStr(int32_t nVolume, int32_t nEenheid, int32_t nFrequentie) {
  const std::string sFreq = VecozoIntToTextDef(vlJWMO757_Freq, nFrequentie, false, "");
  std::string s;
  if (nEenheid == 83)
    s = Format("%s %s per %s", FloatToStrSignificant(nVolume / 100.0, 6, 2), EenheidToStr(83, false, false), sFreq);
  else if (nEenheid == 81)
    s = Format("%dx afgesproken tarief per %s", nVolume, EenheidToStr(81, true, false));
  else
    s = Format("%d %s per %s", nVolume, EenheidToStr(nEenheid, nVolume != 1, false), sFreq);
  return LowerAscii(s);
}

namespace {

// Minutes in one unit of time; 0 for units that are no fixed stretch of time.
int32_t MinutesOfUnit(int32_t nEenheid) {
  switch (nEenheid) {
    case 1: return 1;
    case 4: return 60;
    case 16: return 240;  // a dagdeel is four hours
    // Etmalen, weken, pieces and euros end here; the 0 keeps them out of the tariff conversion in
    // CalcDcEenheidVolTarief.
    default: return 0;
  }
}

std::string UnitName(int32_t nEenheid) { return LowerAscii(EenheidToStr(nEenheid, true, false)); }

std::string TrajectPrefix(std::string_view sZorgtraject) {
  return sZorgtraject.empty() ? std::string() : Format("Zorgtraject %s: ", sZorgtraject);
}

// The municipality accepts a claim only in the allocation's unit.
[[noreturn]] void RaiseTariffUnit(int32_t P, int32_t C, std::string_view sZorgtraject) {
  // Does not return, so the checks that call it need no exit of their own. The opening sentence
  // depends on whether the allocation is in pieces.
  RaiseZq(Format("%s%s De toewijzing is in %s, het tarief in %s; dat tarief is niet exact om te rekenen naar %s. "
                 "Koppel een tarief in %s.",
                 TrajectPrefix(sZorgtraject), P == 82 || P == 84 ? kTariffUnitMismatch : kUnitMismatch,
                 UnitName(P), UnitName(C), UnitName(P), UnitName(P)));
}

}  // namespace

// Works through the unit pairs from specific to general; the first that fits fills the four
// outputs and returns. P is the allocation's unit, C the tariff's, T the tariff in cents per C,
// and x the registered volume in P. When it raises, some outputs may already have been written, so
// a caller must not use them.
void CalcDcEenheidVolTarief(bool bTotalAsVolTimesTarief, bool bForceDeclareMinutes, int32_t nProdEenheid,
                            int32_t nContractEenheid, int32_t nTarief_ct, int32_t& nDcEenheid, double rVolume,
                            int32_t& nDcTarief_ct, int32_t& nDcVol, int32_t& nDcTotal_ct,
                            std::string_view sZorgtraject) {
  const int32_t P = nProdEenheid, C = nContractEenheid, T = nTarief_ct;
  const double x = rVolume;
  const bool A = bTotalAsVolTimesTarief;
  // A tariff in another unit of time: the same tariff per unit of the allocation, when exact.
  if (P != C && !(P == 4 && C == 1) && !(P == 1 && C == 4)) {
    // Hour and minute pairs are left out above because they have their own cases below, which
    // claim in minutes.
    const int64_t nMinP = MinutesOfUnit(P), nMinC = MinutesOfUnit(C);
    if (nMinP > 0 && nMinC > 0) {
      // Dagdelen with an hourly tariff of 5000 gives 5000 * 240 / 60 = 20000. Hours with a dagdeel
      // tariff of 10001 leaves a remainder (2500.25) and is refused. The 64-bit product keeps the
      // test itself from overflowing.
      if (int64_t{T} * nMinP % nMinC != 0) RaiseTariffUnit(P, C, sZorgtraject);
      // Passing P for both units makes the second call skip this conversion, so it goes one level
      // deep.
      CalcDcEenheidVolTarief(A, bForceDeclareMinutes, P, P, To32(int64_t{T} * nMinP / nMinC), nDcEenheid, x,
                             nDcTarief_ct, nDcVol, nDcTotal_ct, sZorgtraject);
      return;
    }
  }
  // Reads the outputs by reference, so nDcVol and nDcTarief_ct must be set before it is called. It
  // multiplies in 64 bits, so To32 can refuse a large total.
  auto VxD = [&] { return To32(static_cast<int64_t>(nDcVol) * nDcTarief_ct); };
  // A minute tariff from an hourly one: exact by default, rounded per minute for old periods.
  auto MinuteTotal = [&] { return A ? VxD() : R32(T / 60.0 * nDcVol); };

  if (P == 4 && C == 4) {
    // Whole hours stay hours unless minutes are forced; 1.5 hours is claimed as 90 minutes.
    if (bForceDeclareMinutes || HasFraction(x, 0.02)) {
      nDcVol = R32(x * 60);
      nDcTarief_ct = R32(T / 60.0);
      nDcEenheid = 1;
      // With T = 5000 and 90 minutes the rounded tariff is 83. Volume times tariff gives 7470; the
      // unrounded rate gives 7500.
      nDcTotal_ct = MinuteTotal();
    } else {
      nDcVol = R32(x);
      nDcTarief_ct = T;
      nDcEenheid = 4;
      nDcTotal_ct = VxD();
    }
    return;
  }
  if (P == 4 && C == 1) {
    // The tariff is already per minute, so only the volume is converted: 2.25 hours becomes 135.
    nDcVol = R32(x * 60);
    nDcTarief_ct = T;
    nDcEenheid = 1;
    nDcTotal_ct = VxD();
    return;
  }
  if (P == 1 && C == 4) {
    // The volume is already in minutes; here the hourly tariff is divided.
    nDcVol = R32(x);
    nDcTarief_ct = R32(T / 60.0);
    nDcEenheid = 1;
    nDcTotal_ct = MinuteTotal();
    return;
  }
  if (P == 14 && C == 14) {
    // Half days would go in dagdelen, a unit the allocation does not have.
    if (HasFraction(x, 0.25))
      RaiseZq(Format("%sDe toewijzing is in etmalen en een declaratie bevat alleen hele etmalen, maar er zijn %s "
                     "etmalen geregistreerd. Registreer hele etmalen, of vraag de gemeente om een toewijzing in "
                     "dagdelen.",
                     TrajectPrefix(sZorgtraject), FloatToStrTrimZeros(x, 2, false)));
    nDcVol = R32(x);
    nDcTarief_ct = T;
    nDcEenheid = 14;
    nDcTotal_ct = VxD();
    return;
  }
  if (IsPieces(P) && Fraction(x) >= 0.49 && Fraction(x) < 0.51) {
    if (C != P && !IsPieces(C)) RaiseTariffUnit(P, C, sZorgtraject);
    // Half pieces are claimed as twice the number at half the tariff: 2.5 at 4000 becomes 5 at
    // 2000, total 10000. The narrow band around 0.5 absorbs floating-point noise.
    nDcVol = R32(x * 2);
    nDcTarief_ct = T / 2;
    nDcTotal_ct = VxD();
    nDcEenheid = P;
    return;
  }
  // From here a differing tariff unit is acceptable only for pieces, which are checked below, and
  // for euros, which ignore the contract tariff.
  if (!IsPieces(P) && P != 83 && P != C) RaiseTariffUnit(P, C, sZorgtraject);
  if (!HasFraction(x, 0.01)) {
    nDcVol = R32(x);
    nDcTarief_ct = T;
    if (P == 83) {
      nDcEenheid = 83;
      // A euro volume is already an amount in cents; a tariff of 1 makes the total equal to the
      // volume.
      nDcTarief_ct = 1;
    } else if (C == P || (IsPieces(P) && IsPieces(C))) {
      // The two kinds of pieces may share a tariff, but the claim keeps the allocation's unit.
      nDcEenheid = P;
    } else {
      // Reached only for an allocation in pieces with a tariff in something else.
      RaiseTariffUnit(P, C, sZorgtraject);
    }
    nDcTotal_ct = VxD();
    return;
  }
  // A euro amount with part of a cent may still be rounded when the deviation stays below this
  // limit.
  if (P == 83 && RoundingDeviationPct(x) < 0.1) {
    nDcVol = R32(x);
    nDcEenheid = 83;
    nDcTarief_ct = 1;
    nDcTotal_ct = nDcVol;
    return;
  }
  // What is left is a fraction the unit cannot carry, such as 2.3 dagdelen.
  RaiseZq(kFractional);
}

std::string FormatVolumeForEenheid(int32_t nEenheid, int32_t nFrequentie, int32_t nPlanEuroCt, bool bEuroAsPct,
                                   bool bExact, double rVolume, const std::string& sZeroText) {
  const double x = rVolume;
  if (x == 0) return sZeroText;
  // Catches values that are not zero but round to it: 0.2 pieces, shown in halves, becomes
  // sZeroText instead of "0".
  auto ZeroIfReadsZero = [&](const std::string& s) { return StrToFloatExDef(s, 0) == 0 ? sZeroText : s; };
  switch (nEenheid) {
    case 83:
      if (bEuroAsPct && nFrequentie == 6) {
        LogAssertFmt(nPlanEuroCt > 0, "FormatVolumeForEenheid: nPlanEuroCt <= 0 (%d)", nPlanEuroCt);
        // Share of the planned amount: 5000 cents of 20000 reads as 25%.
        return ZeroIfReadsZero(Format("%.0f%%", x * 100 / nPlanEuroCt));
      }
      return ZeroIfReadsZero(Format("€ %.2f", x / 100));
    case 82:
    case 84:
      // Exact shows up to three decimals; otherwise the nearest half is shown, so 2.3 reads as
      // 2.5.
      return ZeroIfReadsZero(bExact ? FloatToStrTrimZeros(x, 3, false)
                                    : FloatToStrTrimZeros(RoundHalfAwayFromZero(x * 2) / 2.0, 1, false));
    case 4: {
      // Hours and minutes come from the magnitude and the sign goes in front; -0.5 would otherwise
      // lose it and read as 0:30.
      const double a = std::fabs(x);
      int64_t h = static_cast<int64_t>(std::trunc(a));
      int64_t m = RoundHalfAwayFromZero(Fraction(x) * 60);
      // 1.999 hours is 2:00, not 1:60.
      if (m == 60) {
        ++h;
        m = 0;
      }
      if (h == 0 && m == 0) return sZeroText;
      return Format("%s%d:%.2d", x < 0 ? "-" : "", h, m);
    }
    case 14:
      if (Fraction(x) != 0) {
        // A broken number of etmalen is shown to the nearest half: 1.3 reads as 1.5.
        const double r = RoundHalfAwayFromZero(x * 2) / 2.0;
        return r == 0 ? sZeroText : Format("%.1f", r);
      } else {
        const int64_t n = RoundHalfAwayFromZero(x);
        return n == 0 ? sZeroText : Format("%d", n);
      }
    default: {
      const int64_t n = RoundHalfAwayFromZero(x);
      return n == 0 ? sZeroText : Format("%d", n);
    }
  }
}

// Unlike StrToHours, this also reports too many parts as a failure, and it shows no warning.
// rHours is 0 on failure.
bool TryStrToHours(const std::string& sInput, double& rHours) {
  bool bTooManyParts = false;
  return ReadHours(sInput, rHours, bTooManyParts);
}

// Counterpart of FormatVolumeForEenheid, so the unit, frequency and percentage flag should match
// the ones used for display. A percentage is rounded to a whole number and applied to the plan: 25
// of 20000 cents gives 5000. bShowError affects hours only.
double StrToVolumeForEenheid(const std::string& sInput, int32_t nEenheid, int32_t nFrequentie, int32_t nPlanEuroCt,
                             bool bEuroAsPct, bool bShowError) {
  try {
    if (nEenheid == 4) return StrToHours(sInput, bShowError);
    const double r = StrToFloatExDef(sInput, 0);
    if (nEenheid == 83) {
      if (bEuroAsPct && nFrequentie == 6)
        return static_cast<double>(RoundHalfAwayFromZero(r)) / 100.0 * nPlanEuroCt;
      // Euros are typed, cents returned: 12.34 gives 1234.
      return static_cast<double>(RoundHalfAwayFromZero(r * 100));
    }
    return r;
  } catch (const std::exception&) {
    // A failed conversion counts as 0; the exception does not reach the caller.
    return 0;
  }
}

// Leading zeros are restored, so 12345678 reads as 012345678; zero and negative numbers are not
// padded.
std::string BsnToStr(int32_t nBsn) { return nBsn > 0 ? Format("%.9d", nBsn) : Format("%d", nBsn); }

std::string VoorlettersForMsg(std::string_view sVoorletters) { return RemoveChars(sVoorletters, " .\t\r\n"); }

bool IsValidBSN(int32_t nBsn) {
  if (nBsn < 10000000 || nBsn > 999999999) return false;
  // Padding to nine digits lines up the weights for an eight-digit number.
  const std::string s = Format("%.9d", nBsn);
  int nSum = 0;
  for (int i = 0; i < 8; ++i) nSum += (9 - i) * (s[static_cast<size_t>(i)] - '0');
  // The last digit is subtracted instead of added. For 123456782 the first eight give 156, minus 2
  // is 154, or 14 times 11, so it is valid.
  nSum -= s[8] - '0';
  return nSum % 11 == 0;
}

// Numbers in the gaps between these ranges, such as 19 or 56, raise.
int32_t FinOfCategorie(int32_t nCat) {
  if (nCat >= 1 && nCat <= 18) return 0;
  if (nCat >= 31 && nCat <= 55) return 1;
  if (nCat >= 95 && nCat <= 98) return 2;
  RaiseZq(Format("Categorie %.2d wordt niet ondersteund!\rDeze maakt geen deel uit van de WMO, JW of WLZ", nCat),
          HC_WARNING);
}

// Bounds of the ranges in FinOfCategorie; change both together, because FillProdCodeItems filters
// on these.
int32_t FirstOrLastCategorieOfFinType(int32_t nFin, bool bFirst) {
  switch (nFin) {
    case 0:
      return bFirst ? 1 : 18;
    case 1:
      return bFirst ? 31 : 55;
    case 2:
      return bFirst ? 95 : 98;
  }
  RaiseZq(Format("FirstOrLastCategorieOfFinType invalid Fin %d", nFin));
}

std::string CategorieNaamOfFin(int32_t nFin, int32_t nCat, bool bLongname, bool bGeneriekIfZero) {
  // Comes before the list lookup, so category 0 is not reported as unknown.
  if (bGeneriekIfZero && nFin >= 0 && nCat == 0)
    return bLongname ? "Generiek traject, vrij te kiezen..." : "Generiek traject";
  // A category that left the code list (a trajectory an older list knew) is named by its code:
  // the lists and screens that show it must still open.
  const auto Named = [nCat, bLongname](TVecozoLists vl) {
    return VecozoIntToTextDef(vl, nCat, bLongname, "Onbekende categorie " + VecozoIntToCode(nCat, vl));
  };
  switch (nFin) {
    case -1:
      return "";
    case 0:
      return Named(vlWMO020_ProdCat);
    case 1:
      return Named(vlJW020_ProdCat);
    case 2:
      return Named(vlWLZ_ProdCat);
  }
  LogAssertFmt(false, "implement nFIN=%d...", nFin);
  return "";
}

std::string ProdCodeNaam(const std::string& sCode, bool bAspecifiekIfEmpty, const std::string& sDef) {
  // Without the flag an empty code is looked up like any other, with sDef as the fallback. The
  // lookup needs DM to be set.
  if (sCode.empty() && bAspecifiekIfEmpty) return "Aspecifiek";
  return DM->DbGetStrFmtDef("SELECT FNAME FROM PRODCODES WHERE FCODE = :P1", {sCode}, sDef);
}

// ---- List fills -------------------------------------------------------------

void ListSetItemIndex(TZqListItems& List, int32_t nIndex) {
  // Any index outside the list becomes -1, no selection, so callers may pass a default without
  // checking it.
  List.nItemIndex = nIndex >= 0 && static_cast<size_t>(nIndex) < List.Items.size() ? nIndex : -1;
}

// The first matching item wins. On a miss the default is selected and the result is false, so the
// caller can tell the two apart.
bool ListSelectByTagString(TZqListItems& List, const std::string& sKey, int32_t nDefaultIdx) {
  for (size_t i = 0; i < List.Items.size(); ++i)
    if (List.Items[i].sTagString == sKey) {
      ListSetItemIndex(List, static_cast<int32_t>(i));
      return true;
    }
  ListSetItemIndex(List, nDefaultIdx);
  return false;
}

bool ListSelectByTag(TZqListItems& List, int32_t nKey, int32_t nDefaultIdx) {
  for (size_t i = 0; i < List.Items.size(); ++i)
    if (List.Items[i].nTag == nKey) {
      ListSetItemIndex(List, static_cast<int32_t>(i));
      return true;
    }
  ListSetItemIndex(List, nDefaultIdx);
  return false;
}

std::string ListSelectedTagString(const TZqListItems* pList, const std::string& sDefault) {
  // A missing list, no selection and a stale index beyond the items all give the default.
  if (!pList || pList->nItemIndex < 0 || static_cast<size_t>(pList->nItemIndex) >= pList->Items.size())
    return sDefault;
  return pList->Items[static_cast<size_t>(pList->nItemIndex)].sTagString;
}

int32_t ListSelectedTag(const TZqListItems* pList, int32_t nDefault) {
  if (!pList || pList->nItemIndex < 0 || static_cast<size_t>(pList->nItemIndex) >= pList->Items.size())
    return nDefault;
  return pList->Items[static_cast<size_t>(pList->nItemIndex)].nTag;
}

// The code goes into the tag string and the numeric tag stays 0, so such items are found with
// ListSelectByTagString.
void ListAddCodeItem(TZqListItems& List, const std::string& sCode, const std::string& sName) {
  List.Items.push_back({sName, 0, sCode});
}

void FillItemsFromDB(TDM& Dm, TZqListItems& List, const std::string& sSql, const std::string& sFirstItem,
                     int32_t nFirstItemTag, const std::string& sPrefix) {
  // Filled aside, so an exception from the query leaves the visible list unchanged.
  TZqListItems New;
  if (sFirstItem == FILL_KEEP_EXISTING) New.Items = List.Items;
  {
    TSqlStatement Q(Dm.dbLocal, sSql);
    // The second column is optional and supplies the numeric tag; with one column the tags are 0.
    const bool bUseTags = Q.ColumnCount() > 1;
    if (sFirstItem.find(FILL_MARKER) == std::string::npos)
      New.Items.push_back({sFirstItem, bUseTags ? nFirstItemTag : 0, ""});
    while (Q.Step()) New.Items.push_back({sPrefix + Q.ColumnText(0), bUseTags ? Q.ColumnInt(1) : 0, ""});
  }
  // A single entry is selected at once; with none or several the choice stays open.
  New.nItemIndex = New.Items.size() == 1 ? 0 : -1;
  List = std::move(New);
}

// Category -1 takes the full range of nFin, so an nFin outside 0 to 2 raises then. Otherwise nFin
// is not used.
void FillProdCodeItems(TDM& Dm, TZqListItems& List, int32_t nFin, int32_t nCat, bool bAddEmpty) {
  const std::string sSql =
      nCat == -1 ? FormatUS("SELECT FCODE, FNAME FROM PRODCODES WHERE FAAN = 1 AND FCAT >= %d AND FCAT <= %d "
                            "ORDER BY FNAME",
                            FirstOrLastCategorieOfFinType(nFin, true), FirstOrLastCategorieOfFinType(nFin, false))
                 : FormatUS("SELECT FCODE, FNAME FROM PRODCODES WHERE FAAN = 1 AND FCAT = %d ORDER BY FNAME", nCat);
  TZqListItems New;
  if (bAddEmpty) ListAddCodeItem(New, "", "");
  {
    TSqlStatement Q(Dm.dbLocal, sSql);
    while (Q.Step()) ListAddCodeItem(New, Q.ColumnText(0), Q.ColumnText(1));
  }
  // The empty row counts as an item: with bAddEmpty and one product code there are two, so nothing
  // is preselected.
  New.nItemIndex = New.Items.size() == 1 ? 0 : -1;
  List = std::move(New);
}
