#pragma once
// Date, time, number and text helpers used everywhere.
// Dates are whole day numbers from 1899-12-30 (0 = no date, 2147483647 = open end);
// a date-time is a day number plus the elapsed fraction of the local day; times of
// day are seconds after midnight.
//
// Families: a routine ending in Exp (or the plain name where no Exp form exists)
// raises EZqError for input it cannot read; the Try form (or, for the date and time
// readers, the form without suffix) answers False and leaves its out value as
// stated; the Def form answers the given default. Try and Def never raise for bad
// input.
//
// All routines may run on any thread. Texts are UTF-8; where characters are
// counted or picked, they are code points.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"

using TDateTime = double;

constexpr int32_t ZQ_OPEN_END_DATE = 2147483647;
constexpr int32_t ZQ_UNIX_EPOCH_DAY = 25569;  // 1970-01-01
constexpr uint16_t ZQ_TWO_DIGIT_YEAR_PIVOT = 70;
// As zero-text or negative-text of ZqTimeToStr: format that value like any other.
constexpr const char* ZQ_TIME_FMT_AS_STD = "#TimeFmtAsStd#";

// ---------------------------------------------------------------------------
// Enumerations (ordinals are stored; keep the order)

enum TDateFmt : int { dfDMY = 0, dfYMD = 1, dfMDY = 2 };
enum TTimeFmt : int { tfHH_MM_SS = 0, tfH_M_S = 1, tfHH_MM = 2, tfH_M = 3 };
enum TInvalidDateStr : int { idsUnchanged = 0, idsBlank = 1 };
enum TDateTimeAccuracy : int { dtaDays = 0, dtaMinutes = 1, dtaSeconds = 2, dtaMilliseconds = 3 };
enum TZqDateFormat : int { dfYYYYMMDD = 0, dfDDMMYYYY = 1 };

enum TTriState : int { tsUnknown = 0, tsYes = 1, tsNo = 2 };
enum TTriStateKnown : int { tskUnknown = 0, tskEstimated = 1, tskKnown = 2 };
enum TTriStateBusy : int { tsIdle = 0, tsBusy = 1, tsDone = 2 };
enum TTriStateOrder : int { tsFirst = 0, tsMid = 1, tsLast = 2 };
enum TTriStateParts : int { tspNone = 0, tspSome = 1, tspAll = 2 };
enum TTriStateChange : int { chgNone = 0, chgAllowed = 1, chgNotAllowed = 2 };
enum TTriStateAge : int { ageOld = 0, ageSame = 1, ageNew = 2 };
// stExclude: a|b|c; stInclude: |a|b|c|
enum TSepType : int { stExcludeStartEndSep = 0, stIncludeStartEndSep = 1 };
enum TLimitDefaultType : int { lrClosest = 0, lrLow = 1, lrHigh = 2 };

// ---------------------------------------------------------------------------
// Calendar (proleptic Gregorian)

bool TryEncodeDate(int nYear, int nMonth, int nDay, int32_t& nDate);
// Raises "Invalid argument to date encode" for an impossible date.
int32_t EncodeDate(int nYear, int nMonth, int nDay);
void DecodeDate(int32_t nDate, int& nYear, int& nMonth, int& nDay);
bool IsLeapYear(int nYear);
int DaysInMonth(int nYear, int nMonth);
// 1 = Monday .. 7 = Sunday.
int DayOfTheWeek(int32_t nDate);

// Day number of the Monday on or before that day.
int32_t MondayOfWeek(TDateTime dDate);
// Widens [nStart, nEnd] to whole months; answers the number of days from nFirst to
// nLast inclusive, or 0 (out values untouched) when nEnd < nStart.
int32_t WholeMonthsRange(int32_t nStart, int32_t nEnd, int32_t& nFirst, int32_t& nLast);
// Days shared by the inclusive ranges; nDefault when nEnd2 < nStart2.
int64_t DaysOverlap(int32_t nStart1, int32_t nEnd1, int32_t nStart2, int32_t nEnd2,
                    int64_t nDefault);
// Share of [nStart2, nEnd2] inside [nStart1, nEnd1] in percent; dDefault when nEnd2 < nStart2.
double DaysOverlapPct(int32_t nStart1, int32_t nEnd1, int32_t nStart2, int32_t nEnd2,
                      double dDefault);

// ---------------------------------------------------------------------------
// Current date and time

// Process-wide test date (0 = none); readable from any thread.
void SetTestDate(int32_t nDate);
int32_t GetTestDate();
int32_t ZqToday();
TDateTime ZqNow();
// Today as ZqToday gives it and the seconds after midnight of the real clock; a
// result of 0 seconds becomes 1 unless bAllowZero.
void GetTodayAndSecs(int32_t& nDay, int32_t& nSecs, bool bAllowZero);
// The same for a given moment (what GetTodayAndSecs does with the clock).
void GetTodayAndSecsAt(std::time_t tNow, int32_t& nDay, int32_t& nSecs, bool bAllowZero);

// ---------------------------------------------------------------------------
// Reading dates and times

// Up to three digit groups in the given order; missing month and year come from
// ZqToday; a three-group year below 100 becomes 20xx below the pivot, else 19xx.
int32_t ZqStrToDateExp(std::string_view sText, TDateFmt DateFmt,
                       uint16_t nPivot = ZQ_TWO_DIGIT_YEAR_PIVOT);
bool ZqStrToDate(std::string_view sText, TDateFmt DateFmt, int32_t& nDate,
                 uint16_t nPivot = ZQ_TWO_DIGIT_YEAR_PIVOT);
// The default is truncated toward zero to a whole day.
int32_t ZqStrToDateDef(std::string_view sText, TDateFmt DateFmt, uint16_t nPivot,
                       TDateTime dDefault);
// Strictly "yyyy-mm-dd" (any non-digit as separator); raises "ZqStrToDateFast(%s) failed".
int32_t ZqStrToDateFast(std::string_view sText);
std::string ZqReformatDateStr(std::string_view sText, TDateFmt DateFmt,
                              TInvalidDateStr InvalidHandling,
                              uint16_t nPivot = ZQ_TWO_DIGIT_YEAR_PIVOT);

// Hours, minutes and (with bInclSeconds) seconds from up to three digit groups.
int32_t ZqStrToTimeExp(std::string_view sText, bool bInclSeconds);
bool ZqStrToTime(std::string_view sText, bool bInclSeconds, int32_t& nSecs);
int32_t ZqStrToTimeDef(std::string_view sText, bool bInclSeconds, int32_t nDefault);

// ---------------------------------------------------------------------------
// Writing dates and times (independent of the locale)

// "dd-mm-yyyy", "yyyy-mm-dd" or "mm/dd/yyyy"; the texts for 0, a negative value and
// 2147483647 come from the caller.
std::string ZqDateToStr(TDateTime dDate, TDateFmt DateFmt, std::string_view sZeroText = "",
                        std::string_view sNegativeText = "", std::string_view sOpenText = "");
// "yyyy-mm-dd", optionally followed by a blank and the time parts joined by sTimeSep.
std::string ZqDateToStr(TDateTime dDateTime, TDateTimeAccuracy Accuracy, std::string_view sTimeSep);
// "yyyy-mm-dd" or "dd-mm-yyyy", optionally followed by a blank and the time with ":".
std::string ZqDateToStrFmt(TDateTime dDateTime, TZqDateFormat DateFmt, TDateTimeAccuracy Accuracy);
std::string ZqTimeToStr(int32_t nSeconds, TTimeFmt TimeFmt, std::string_view sZeroText = "",
                        std::string_view sNegativeText = "");
std::string PeriodToStr(int32_t nStart, int32_t nEnd, TDateFmt DateFmt, std::string_view sFromText,
                        std::string_view sUntilText, std::string_view sAlwaysText,
                        std::string_view sNoneText);
std::string MonthShortNameNL(int nMonth);
std::string MonthNameNL(int nMonth);
// 1 = Monday.
std::string DayShortNameNL(int nDay);

// ---------------------------------------------------------------------------
// Numbers from text

// The platform's integer conversion: optional leading blanks and sign, decimal
// digits, within 32 bits; raises "'%s' is not a valid integer value".
int32_t StrToInt(std::string_view sText);
bool TryStrToInt(std::string_view sText, int32_t& nValue);
int32_t StrToIntDef(std::string_view sText, int32_t nDefault);

// Tolerant: "." or "," as decimal mark, surrounding text ignored. When the number
// holds both marks, the last is the decimal mark and the others group thousands.
double StrToFloatEx(std::string_view sText);
double StrToFloatExDef(std::string_view sText, double dDefault);
// The first run of digits, negative when a "-" stands directly before it.
int32_t StrToIntEx(std::string_view sText);
int32_t StrToIntExDef(std::string_view sText, int32_t nDefault);
// "0042" gives "42"; 0 and unreadable text give "".
std::string NormalizeIntStr(std::string_view sText);
bool IsDigitChar(char c);

// ---------------------------------------------------------------------------
// Numbers and Booleans to text

std::string IntToStrNoZero(int64_t n);
// "NULL" for a negative value (for SQL text).
std::string IntToStrOrNull(int64_t n);
int BoolToInt(bool b);
std::string BoolToStr01(bool b);
// 12 significant digits, always "." (for SQL, XML and logs).
std::string FloatToStrUS(double dValue);
// Fixed with exactly nDecimals decimals, program-wide decimal mark.
std::string FloatToStrDec(double dValue, int nDecimals);
// Fixed with at most nMaxDecimals decimals, trailing zeros removed; bPointAsDecimal writes ".".
std::string FloatToStrTrimZeros(double dValue, int nMaxDecimals, bool bPointAsDecimal);
// Fewer decimals as the integer part grows; whole results without decimals.
std::string FloatToStrSignificant(double dValue, int nIntDigits, int nMaxDecimals);
// The value comes first: these catch calls written with the arguments the other way round.
std::string FloatToStrDec(int nDecimals, double dValue) = delete;
std::string FloatToStrTrimZeros(int nMaxDecimals, bool bPointAsDecimal, double dValue) = delete;
std::string FloatToStrSignificant(int nIntDigits, int nMaxDecimals, double dValue) = delete;

// ---------------------------------------------------------------------------
// Rounding and float tests

// 2.5 gives 3, -2.5 gives -3.
int64_t RoundHalfAwayFromZero(double dValue);
bool SameFloat(double a, double b, double dEpsilon);
bool HasFraction(double dValue, double dMinimum);
double RoundingDeviationPct(double dValue);
// Raises "Bad Limit DefaultType %d" for a value outside the range and an unknown type.
double LimitValue(double dValue, double dLow, double dHigh, TLimitDefaultType DefaultType);
double FloatDiv(double a, double b);

// ---------------------------------------------------------------------------
// Separated values

// The nIdx-th (0-based) value; raises "GetSeparatedValue: Idx %d not found in '%s'".
std::string GetSeparatedValue(std::string_view sText, int nIdx, std::string_view sSep);
std::string GetSeparatedValueDef(std::string_view sText, int nIdx, std::string_view sDefault,
                                 std::string_view sSep);
int GetSeparatedValueCount(std::string_view sText, std::string_view sSep);
// Cuts the first value off sText; False when none is left.
bool ExtractNextSeparatedValue(std::string& sText, std::string& sValue, TSepType SepType, char cSep);
bool ExtractNextSeparatedInt(std::string& sText, int32_t& nValue, TSepType SepType, char cSep);
// Clears the list and fills it with the values of sText, honouring double quotes
// unless bIgnoreQuotes; True when the list is not empty.
bool ParseSeparatedText(std::vector<std::string>& List, std::string_view sText, char cSep,
                        bool bSkipEmpty, bool bIgnoreQuotes, bool bLowerCase);

// ---------------------------------------------------------------------------
// Named tags: prefix + name + separator + value + end code, e.g. "<Ret=0>"

std::string GetNamedStrVal(std::string_view sText, std::string_view sName,
                           std::string_view sPrefix = "<", std::string_view sSep = "=",
                           std::string_view sEnd = ">");
bool TryGetNamedStrVal(std::string_view sText, std::string_view sName, std::string& sValue,
                       std::string_view sPrefix = "<", std::string_view sSep = "=",
                       std::string_view sEnd = ">");
std::string GetNamedStrValDef(std::string_view sText, std::string_view sName,
                              std::string_view sDefault, std::string_view sPrefix = "<",
                              std::string_view sSep = "=", std::string_view sEnd = ">");
int32_t GetNamedIntVal(std::string_view sText, std::string_view sName, std::string_view sPrefix = "<",
                       std::string_view sSep = "=", std::string_view sEnd = ">");
bool TryGetNamedIntVal(std::string_view sText, std::string_view sName, int32_t& nValue,
                       std::string_view sPrefix = "<", std::string_view sSep = "=",
                       std::string_view sEnd = ">");
int32_t GetNamedIntValDef(std::string_view sText, std::string_view sName, int32_t nDefault,
                          std::string_view sPrefix = "<", std::string_view sSep = "=",
                          std::string_view sEnd = ">");
// Reads <Ret=n> and <Rem=text> of a server answer; True only when Ret was read.
bool GetRetAndRem(std::string_view sAnswer, int32_t& nRet, std::string& sRem, int32_t nRetDefault,
                  std::string_view sRemDefault);

// ---------------------------------------------------------------------------
// Text tests and changes (case-insensitive means ASCII letters only)

bool StrStartsWith(std::string_view sPrefix, std::string_view sText, bool bCaseSensitive);
bool StrContains(std::string_view sPart, std::string_view sText, bool bCaseSensitive);
bool IsSameText(std::string_view a, std::string_view b);
// Empty or nothing but characters 0-32.
bool IsBlankStr(std::string_view sText);
// -1 when there is no match or no list.
int IndexOfText(const std::vector<std::string>* pList, std::string_view sText);
int IndexOfText(const std::vector<std::string>& List, std::string_view sText);
std::string ReplaceLineBreaks(std::string_view sText, std::string_view sReplacement);
std::string KeepOnlyChars(std::string_view sText, std::string_view sAllowed);
std::string RemoveChars(std::string_view sText, std::string_view sChars);
// "A1B2C3" gives "C3B2A1".
std::string ReverseHexBytes(std::string_view sHex);
// Dutch VAT number: "NL", nine digits, "B", two digits.
bool IsValidBtwNr(std::string_view sText, bool bAllowEmpty);
// Random (version 4) GUID, 36 lower-case characters without braces, from the system CSPRNG.
std::string CreateGuidStr();
// From the system CSPRNG.
std::string RandomStr(int nMinLen, int nMaxLen, std::string_view sAlphabet);
int32_t RandomBetween(int32_t nLow, int32_t nHigh);
// Removes leading and trailing characters with codes 0-32.
std::string TrimLowChars(std::string_view s);
// ASCII letters A-Z to lower case; every other byte unchanged.
std::string LowerAscii(std::string_view s);
// ASCII letters a-z to upper case; every other byte unchanged.
std::string UpperAscii(std::string_view s);
// Lenient Base64: skips foreign characters, stops at the first "="; the bytes as a string.
std::string DecodeBase64Str(std::string_view sText);

// The file, process and small-class parts of the unit.
#include "components/ZQUtils_Classes.h"
#include "components/ZQUtils_Files.h"
