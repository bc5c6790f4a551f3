// Conversions between stored or shown texts and the care states.
#include "database/ZorgClasses.h"

#include "components/ZqFormat.h"
#include "database/DataModule.h"

// The index is the value of TStartStopAction, so order and enum must stay in step.
// StrToStartStopAction compares with these same texts, so rewording one also changes what is
// recognised.
const char* const StartStopActionText[7] = {
    "<Kies wat u wilt melden...>", "Start zorg", "Stop zorg", "Startdatum wijzigen", "Startdatum verwijderen",
    "Stopdatum verwijderen", "Start- en stopdatum verwijderen",
};

// The range check comes before the cast, so a stored number outside the known states becomes
// dsUnknown.
TDeclareState IntToDeclareState(int32_t n) {
  return n >= dsUnknown && n <= dsOld ? static_cast<TDeclareState>(n) : dsUnknown;
}

// Text that is not a number is treated as 0.
TDeclareState StrToDeclareState(const std::string& s) { return IntToDeclareState(StrToIntDef(s, 0)); }

// Sums up the answered lines of one claim message; a line counts as answered once FRET is filled.
// Three good and one bad line give dsSomeOK with nAnswered 4, two bad lines give dsAllBad. With no
// answered lines the result is dsToPay as well, so callers need nAnswered to tell the difference.
TDeclareState AnsweredDcMsgState(TDM& Dm, int32_t nMsgID, int32_t& nAnswered) {
  int32_t nOK = 0, nBad = 0;
  nAnswered = 0;
  // SUM over no rows is NULL in SQL, hence the COALESCE. A line whose FDC_IS_OK is NULL counts in
  // the total but in neither sum.
  Dm.DbGet3IntDef(FormatUS("SELECT COALESCE(SUM(CASE WHEN FDC_IS_OK = 1 THEN 1 ELSE 0 END), 0), "
                           "COALESCE(SUM(CASE WHEN FDC_IS_OK = 0 THEN 1 ELSE 0 END), 0), COUNT(*) "
                           "FROM MSG_PROD_303_LINE WHERE FMSG = %d AND FRET IS NOT NULL",
                           nMsgID),
                  nOK, nBad, nAnswered, assAllowNullFieldsAndNoRecords, 0, 0, 0);
  if (nOK > 0 && nBad > 0) return dsSomeOK;
  if (nOK == 0 && nBad > 0) return dsAllBad;
  return dsToPay;
}

TPrestatieStatus StrToPrestatieStatus(const std::string& s) {
  const int32_t n = StrToIntDef(s, -1);
  return n >= psInvalid && n <= psCredit ? static_cast<TPrestatieStatus>(n) : psInvalid;
}

// The match is exact, including case. Unknown text gives ssaNone, the same as the prompt at index
// 0.
TStartStopAction StrToStartStopAction(const std::string& s) {
  for (int i = ssaDelStartStop; i >= ssaNone; --i)
    if (s == StartStopActionText[i]) return static_cast<TStartStopAction>(i);
  return ssaNone;
}

bool IsDeleteAction(TStartStopAction Action) {
  return Action == ssaDelStart || Action == ssaDelStop || Action == ssaDelStartStop;
}

// The first hit wins, so a text naming both WMO and JW gives 0. Longer texts work too: "JW - PGB"
// from FinToStr gives 1.
int32_t StrToFin(const std::string& s, int32_t nDefault) {
  if (StrContains("WMO", s, false)) return 0;
  if (StrContains("JW", s, false)) return 1;
  if (StrContains("WLZ", s, false)) return 2;
  return nDefault;
}

// An empty code means no answer yet, which must stay distinct from a refusal. Any code other than
// the two listed counts as not OK.
TTriState RetCodeToIsOK(const std::string& sRetCode) {
  if (sRetCode.empty()) return tsUnknown;
  return sRetCode == "8001" || sRetCode == "0200" ? tsYes : tsNo;
}

// Meant for a loop: start both flags at false and call it per result. The flags are only ever
// raised, so one good and one bad result leave both true.
void AccumulateIsOK(bool bIsOK, bool& bSomeOK, bool& bSomeBad) {
  bSomeOK = bSomeOK || bIsOK;
  bSomeBad = bSomeBad || !bIsOK;
}

bool IsPgbStr(const std::string& s) { return s == PgbToStr(1); }

// Zero counts as debit.
std::string DebetCreditStr(int64_t n) { return n < 0 ? "C" : "D"; }

// The letter alone decides the sign and the incoming sign is dropped: -500 with "D" gives 500, and
// 500 with "C" gives -500.
int64_t SignByDebetCredit(int64_t nAmount, const std::string& sDebetCredit) {
  const int64_t nAbs = nAmount < 0 ? -nAmount : nAmount;
  return sDebetCredit == "C" ? -nAbs : nAbs;
}

// The lower bound allows one leading zero: "01234567" is 1234567 and passes, "00123456" is 123456
// and fails.
bool IsValidAgbCode(const std::string& s) {
  int32_t n = 0;
  return s.size() == 8 && TryStrToInt(s, n) && n >= 1000000 && n <= 99999999;
}

bool IsAgbVerwijzerType(int32_t nVerwijzerType) { return nVerwijzerType >= 2 && nVerwijzerType <= 5; }

// Sets sMsg on every path, also when the input is accepted; the result tells whether it may be
// kept. bOptional matters only for an empty field with a type that takes an AGB code.
bool CheckVerwijzer(bool bOptional, int32_t nVerwijzerType, const std::string& sVerwijzer, std::string& sMsg) {
  static const char* const kAgbOrNameRequired =
      "Vul verplicht alleen de AGB (voorkeur) of alleen de naam in voor de verwijzer";
  static const char* const kAgbNotAllowed =
      "AGB code NIET toegestaan voor de verwijzer! Specificeer naam of laat veld leeg";
  static const char* const kName = "OK. Invoer wordt beschouwd als verwijzer naam";
  int32_t nDummy = 0;
  const bool bIsAgb = IsValidAgbCode(sVerwijzer);
  // Digits that form no AGB code, such as "1234567", are refused instead of being taken for a
  // name.
  const bool bIsNumber = !bIsAgb && TryStrToInt(sVerwijzer, nDummy);
  if (IsAgbVerwijzerType(nVerwijzerType)) {
    if (sVerwijzer.empty()) {
      sMsg = bOptional ? "Vul vrijblijvend alleen de AGB of alleen de naam in voor de verwijzer" : kAgbOrNameRequired;
      return bOptional;
    }
    if (bIsAgb) {
      sMsg = "OK. Geldige verwijzer AGB code herkend";
      return true;
    }
    if (bIsNumber) {
      sMsg = kAgbOrNameRequired;
      return false;
    }
    sMsg = kName;
    return true;
  }
  // For the other types even a well-formed AGB code is refused; only a name or an empty field
  // passes.
  if (bIsAgb || bIsNumber) {
    sMsg = kAgbNotAllowed;
    return false;
  }
  sMsg = sVerwijzer.empty() ? "OK. Een naam voor deze verwijzer is niet verplicht" : kName;
  return true;
}

TZqColor PrestatieStatusColor(TPrestatieStatus Status, bool bStrong) {
  switch (Status) {
    case psNewUndeclared:
      return bStrong ? 0xFFFFFFFFu : 0x44FFFFFFu;
    case psJustDeclared:
      return bStrong ? 0xFF8080FFu : 0x448080FFu;
    case psToegekend:
      return bStrong ? 0xFF00FF00u : 0x4400FF00u;
    case psAfgewezen:
      return bStrong ? 0xFFF73434u : 0x44F75151u;
    default:
      return 0xFF999999u;
  }
}

// The text goes before the state: "tarief" occurs in both contract warnings of
// DeclareStateTextByType, which then show in red whatever the state. Rewording those warnings
// would lose this colour.
TZqColor DeclareStateColor(TDeclareState State, bool bStrong, const std::string& sStateText) {
  if (StrContains("tarief", sStateText, false)) return bStrong ? 0xFFF73434u : 0x44F75151u;
  switch (State) {
    case dsToDeclare:
    case dsSomeOK:
      return bStrong ? 0x448D634Cu : 0x44FFD5AAu;
    case dsDeclared:
    case dsToPay:
      return bStrong ? 0xFF69F52Au : 0x44C6FBAEu;
    case dsAllBad:
      return bStrong ? 0xFFF73434u : 0x44F75151u;
    default:
      return 0xFF999999u;
  }
}

// Only zero falls back to the caller's colour.
TZqColor SignColor(TZqColor DefaultColor, bool bStrong, int64_t nValue) {
  if (nValue > 0) return bStrong ? 0xFF00FF00u : 0x4400FF00u;
  if (nValue < 0) return bStrong ? 0xFFF73434u : 0x44F75151u;
  return DefaultColor;
}

// psCredit has an image of its own, although PrestatieStatusColor gives it the default grey.
int32_t PrestatieStatusToImgIdx(TPrestatieStatus Status) {
  switch (Status) {
    case psNewUndeclared:
      return 3;
    case psJustDeclared:
      return 21;
    case psToegekend:
      return 5;
    case psAfgewezen:
      return 1;
    case psCredit:
      return 16;
    default:
      return 0;
  }
}
