// Log line formatters, their parsers and the fixed-form date-time text.
#include <cmath>
#include <cstdio>

#include "components/ZQUtils.h"
#include "components/ZqLogging.h"

namespace {

// Indexed by level and used for both writing and parsing. The blanks belong to the marks: debug is
// three blanks, and a trimmed field would no longer be recognised.
const char* const kMarks[6] = {" . ", "   ", " i ", " w ", " E ", "!E!"};
// Indexed by category; the entry at 0 stands for no category.
const char* const kCategories[11] = {"none",    "options",  "running",   "calculating", "fastrunning", "startup",
                                     "shutdown", "reference", "com",       "dcom",        "plugin"};

// The whole part of dt is the day and the fraction the time: .75 is 64800000 ms, or 18:00. Because
// of floor the fraction is not negative for dates before day 0 either. dt must be finite.
void DecodeDateTime(TDateTime dt, int& Y, int& Mo, int& D, int& H, int& Mi, int& S, int& Ms) {
  double dDay = std::floor(dt);
  auto nMs = static_cast<int64_t>(std::llround((dt - dDay) * 86400000.0));
  auto nDay = static_cast<int32_t>(dDay);
  // Rounding can fill up the day: .999999999 is 86399999.91 ms and rounds to 86400000. Without
  // this carry the hour would come out as 24.
  if (nMs >= 86400000) {
    nMs -= 86400000;
    ++nDay;
  }
  DecodeDate(nDay, Y, Mo, D);
  H = static_cast<int>(nMs / 3600000);
  Mi = static_cast<int>(nMs / 60000 % 60);
  S = static_cast<int>(nMs / 1000 % 60);
  Ms = static_cast<int>(nMs % 1000);
}

// nWidth is a minimum, padded with zeros: 7 in width 2 gives "07", 123 in width 2 stays "123".
void AppendNum(std::string& s, int n, int nWidth) {
  char Buf[16];
  int nLen = std::snprintf(Buf, sizeof(Buf), "%0*d", nWidth, n);
  s.append(Buf, static_cast<size_t>(nLen));
}

// Reads the pattern in runs of equal characters, and the run length selects the padding.
// Characters that are no pattern letters are copied as they are; there is no quoting.
void AppendPattern(std::string& sOut, const std::string& sPattern, int Y, int Mo, int D, int H, int Mi, int S,
                   int Ms) {
  bool bAfterHour = false;
  for (size_t i = 0; i < sPattern.size();) {
    char c = sPattern[i];
    size_t n = 1;
    while (i + n < sPattern.size() && sPattern[i + n] == c) ++n;
    switch (c) {
      case 'y':
        // Three or more letters give the four-digit year, fewer give the last two digits: 2024
        // becomes "24".
        if (n >= 3)
          AppendNum(sOut, Y, 4);
        else
          AppendNum(sOut, Y % 100, 2);
        break;
      case 'M':
        AppendNum(sOut, Mo, n >= 2 ? 2 : 1);
        break;
      case 'd':
        AppendNum(sOut, D, n >= 2 ? 2 : 1);
        break;
      case 'h':
      case 'H':
        AppendNum(sOut, H, n >= 2 ? 2 : 1);
        bAfterHour = true;
        break;
      case 'n':
        AppendNum(sOut, Mi, n >= 2 ? 2 : 1);
        break;
      case 'm':
        // An m is the month until an hour has been written and the minute afterwards: "dd.mm.yyyy"
        // gives the month, "hh:mm" the minute. The flag starts afresh with each call, so a date
        // pattern cannot affect the time pattern.
        AppendNum(sOut, bAfterHour ? Mi : Mo, n >= 2 ? 2 : 1);
        break;
      case 's':
        AppendNum(sOut, S, n >= 2 ? 2 : 1);
        break;
      case 'z':
        AppendNum(sOut, Ms, n >= 3 ? 3 : 1);
        break;
      default:
        sOut.append(n, c);
    }
    i += n;
  }
}

// Replaces the field separator, so that a value cannot add fields to the line. This is one way:
// parsing returns the dash.
std::string R(const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if (c == '|') c = '-';
  return r;
}

// The search goes on behind the inserted text, so a replacement that contains sFrom is not
// replaced again. sFrom must not be empty, or the loop would not end.
std::string ReplaceAll(std::string s, const std::string& sFrom, const std::string& sTo) {
  size_t nPos = 0;
  while ((nPos = s.find(sFrom, nPos)) != std::string::npos) {
    s.replace(nPos, sFrom.size(), sTo);
    nPos += sTo.size();
  }
  return s;
}

// For fields that may span lines: besides the separator, line feed and carriage return are
// replaced by visible marks, which keeps the message on one line. UnE restores the line breaks but
// not the separators.
std::string E(const std::string& s) { return ReplaceAll(ReplaceAll(R(s), "\n", "~#10~"), "\r", "~#13~"); }
std::string UnE(const std::string& s) { return ReplaceAll(ReplaceAll(s, "~#10~", "\n"), "~#13~", "\r"); }
std::string B(const std::string& s) { return zqEncodeBase64(s); }
std::string UnB(const std::string& s) { return zqDecodeBase64(s); }

// A message that still holds its exception gives the class name from it; otherwise the stored name
// is used, which is what a parsed message has.
std::string X(const TZqLoggerMessage& M) {
  return M.getException() ? zqExceptionClassName(*M.getException()) : M.getExceptionClassName();
}

// Empty fields are kept, so positions stay valid: "a||b" gives three parts, and an empty text
// gives one empty part.
std::vector<std::string> Split(const std::string& s, char cSep) {
  std::vector<std::string> Parts;
  size_t nStart = 0;
  for (;;) {
    size_t n = s.find(cSep, nStart);
    if (n == std::string::npos) {
      Parts.push_back(s.substr(nStart));
      return Parts;
    }
    Parts.push_back(s.substr(nStart, n - nStart));
    nStart = n + 1;
  }
}

std::string Join(const std::vector<std::string>& Fields) {
  std::string s;
  for (size_t i = 0; i < Fields.size(); ++i) {
    if (i) s += '|';
    s += Fields[i];
  }
  return s;
}

// Reads digits from i on and leaves i behind them; false means there was no digit. The limit of
// nine digits keeps n within an int, as 999999999 still fits.
bool ReadInt(const std::string& s, size_t& i, int& n, size_t nMaxDigits = 9) {
  size_t nStart = i;
  n = 0;
  while (i < s.size() && i - nStart < nMaxDigits && s[i] >= '0' && s[i] <= '9') n = n * 10 + (s[i++] - '0');
  return i > nStart;
}

bool TryInt64(const std::string& s, int64_t& n) {
  if (s.empty()) return false;
  char* pEnd = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an older error would
  // otherwise be taken for a failure.
  errno = 0;
  long long v = std::strtoll(s.c_str(), &pEnd, 10);
  // Text after the number makes the whole value invalid, so "12x" is refused.
  if (errno != 0 || *pEnd != '\0') return false;
  n = v;
  return true;
}

}  // namespace

std::string zqFormatDateTimePattern(const std::string& sPattern, TDateTime dt) {
  int Y, Mo, D, H, Mi, S, Ms;
  DecodeDateTime(dt, Y, Mo, D, H, Mi, S, Ms);
  std::string s;
  AppendPattern(s, sPattern, Y, Mo, D, H, Mi, S, Ms);
  return s;
}

std::string zqFormatDateTime(TDateTime dt, const TZqLogFormatSettings& FS) {
  int Y, Mo, D, H, Mi, S, Ms;
  DecodeDateTime(dt, Y, Mo, D, H, Mi, S, Ms);
  std::string s;
  s.reserve(24);
  AppendPattern(s, FS.ShortDateFormat, Y, Mo, D, H, Mi, S, Ms);
  // The time is left out at exactly midnight, so 45000.0 comes out as a bare date.
  // zqTryStrToDateTime accepts that form.
  if (H || Mi || S || Ms) {
    s += ' ';
    AppendPattern(s, FS.LongTimeFormat, Y, Mo, D, H, Mi, S, Ms);
  }
  return s;
}

bool zqTryStrToDateTime(const std::string& sText, TDateTime& dt, const TZqLogFormatSettings& FS) {
  // Date parts in the order of the short date format.
  std::string sOrder;
  // Becomes the first separator in the pattern that differs from DateSeparator. With DateSeparator
  // "." and the pattern "yyyy-MM-dd", both "." and "-" are then accepted in the text.
  char cFmtSep = FS.DateSeparator;
  for (char c : FS.ShortDateFormat) {
    // Setting bit 0x20 turns capital letters into small ones, so "MM" and "mm" both count as the
    // month.
    char l = static_cast<char>(c | 0x20);
    if ((l == 'y' || l == 'm' || l == 'd') && sOrder.find(l) == std::string::npos) sOrder += l;
    if (l != 'y' && l != 'm' && l != 'd' && cFmtSep == FS.DateSeparator) cFmtSep = c;
  }
  // The pattern must name day, month and year, or the three numbers could not be assigned.
  if (sOrder.size() != 3) return false;
  size_t i = 0;
  while (i < sText.size() && sText[i] == ' ') ++i;
  int Parts[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      if (i >= sText.size() || (sText[i] != FS.DateSeparator && sText[i] != cFmtSep)) return false;
      ++i;
    }
    if (!ReadInt(sText, i, Parts[k])) return false;
  }
  int Y = 0, Mo = 0, D = 0;
  // Puts the numbers in their places by the pattern's order: with "dmy", 6.5.2024 gives D 6, Mo 5
  // and Y 2024.
  for (int k = 0; k < 3; ++k) (sOrder[k] == 'y' ? Y : sOrder[k] == 'm' ? Mo : D) = Parts[k];
  int32_t nDay = 0;
  if (!TryEncodeDate(Y, Mo, D, nDay)) return false;
  int H = 0, Mi = 0, S = 0, Ms = 0;
  while (i < sText.size() && sText[i] == ' ') ++i;
  // The time is optional, but once something follows the date, hour and minute are required;
  // seconds and milliseconds may be missing.
  if (i < sText.size()) {
    if (!ReadInt(sText, i, H) || i >= sText.size() || sText[i] != FS.TimeSeparator) return false;
    ++i;
    if (!ReadInt(sText, i, Mi)) return false;
    if (i < sText.size() && sText[i] == FS.TimeSeparator) {
      ++i;
      if (!ReadInt(sText, i, S)) return false;
    }
    if (i < sText.size() && (sText[i] == '.' || sText[i] == ',')) {
      ++i;
      if (!ReadInt(sText, i, Ms)) Ms = 0;
    }
    while (i < sText.size() && sText[i] == ' ') ++i;
    // Text left over or a field out of range refuses the whole value. dt has not been touched up
    // to here, so the caller's value survives a failure.
    if (i != sText.size() || H > 23 || Mi > 59 || S > 59) return false;
  }
  // Adds the time as a fraction of a day: 12:00 is 43200000 of 86400000 ms, so 0.5.
  dt = nDay + ((H * 3600.0 + Mi * 60.0 + S) * 1000.0 + Ms) / 86400000.0;
  return true;
}

// ---------------------------------------------------------------------------

bool TZqLogFormater::isLevelString(const std::string& aString) {
  for (const char* p : kMarks)
    if (aString == p) return true;
  return false;
}

TZqLoggerLevel TZqLogFormater::convertToLevel(const std::string& aString) {
  // The comparison is exact, including the blanks. An unknown mark gives the highest level.
  for (int i = 0; i < 6; ++i)
    if (aString == kMarks[i]) return static_cast<TZqLoggerLevel>(i);
  return ZQLL_FATAL;
}

std::string TZqLogFormater::convertLevelToString(TZqLoggerLevel aLevel, bool) {
  return aLevel <= ZQLL_FATAL ? kMarks[aLevel] : "";
}

TZqLoggerCategory TZqLogFormater::convertToCategory(const std::string& aString) {
  std::string s = LowerAscii(aString);
  // Starts at 1, since "none" and unknown names both end in ZQLCAT_NONE below.
  for (int i = 1; i <= 10; ++i)
    if (s == kCategories[i]) return static_cast<TZqLoggerCategory>(i);
  return ZQLCAT_NONE;
}

std::string TZqLogFormater::convertCategoryToString(TZqLoggerCategory aCategory) {
  return aCategory <= ZQLCAT_PLUGIN ? kCategories[aCategory] : "";
}

// ---------------------------------------------------------------------------

void TZqLogFormaterDefault::appendFormatted(const TZqLoggerMessage& aMessage, std::string& sOut) {
  sOut += zqFormatDateTime(aMessage.getTimestamp(), fFormatSettings);
  sOut += '|';
  sOut += convertLevelToString(aMessage.getLevel());
  sOut += '|';
  // The message is appended straight to the line and cleaned there, which saves a copy. Starting
  // at nStart protects the two separators already written and whatever the caller had in sOut.
  size_t nStart = sOut.size();
  sOut += aMessage.getMessage();
  for (size_t i = nStart; i < sOut.size(); ++i)
    if (sOut[i] == '|') sOut[i] = '-';
}

std::string TZqLogFormaterDefault::formatMessage(const TZqLoggerMessage& aMessage) {
  std::string s;
  appendFormatted(aMessage, s);
  return s;
}

std::string TZqLogFormaterDefault::formatMessageBase64(const TZqLoggerMessage& M) {
  // The module shares the level's field, behind a dot: level info with module "Mod" gives " i
  // .TW9k". The Base64 alphabet has neither dot nor bar, so the encoded parts need no escaping.
  std::string sLevel = convertLevelToString(M.getLevel());
  if (!M.getModule().empty()) {
    sLevel += '.';
    sLevel += B(M.getModule());
  }
  return Join({B(M.getApplicationId()), zqFormatDateTime(M.getTimestamp(), fFormatSettings), sLevel,
               B(M.getMessage()), B(M.getInstanceId()), B(M.getLogUser()), B(M.getCategory()), R(M.getLanguage()),
               R(M.getThreadId())});
}

std::unique_ptr<TZqLoggerMessage> TZqLogFormaterDefault::parseMessage(const std::string& aMessageText) {
  if (aMessageText.empty()) return nullptr;
  auto F = Split(aMessageText, '|');
  // Date, level and message are required; further fields are ignored. Null tells the caller that
  // the line does not have this form.
  if (F.size() < 3) return nullptr;
  TDateTime dt = 0;
  if (!zqTryStrToDateTime(F[0], dt, fFormatSettings)) return nullptr;
  auto M = std::make_unique<TZqLoggerMessage>();
  M->setTimestamp(dt);
  M->setLevel(convertToLevel(F[1]));
  M->setMessage(F[2]);
  return M;
}

std::unique_ptr<TZqLoggerMessage> TZqLogFormaterDefault::parseMessageBase64(const std::string& aMessageText) {
  if (aMessageText.empty()) return nullptr;
  auto F = Split(aMessageText, '|');
  // The first four fields are required. The later ones are read only if present, so shorter lines
  // still parse.
  if (F.size() < 4) return nullptr;
  TDateTime dt = 0;
  if (!zqTryStrToDateTime(F[1], dt, fFormatSettings)) return nullptr;
  auto M = std::make_unique<TZqLoggerMessage>();
  M->setApplicationId(UnB(F[0]));
  M->setTimestamp(dt);
  // The trace mark " . " holds the level/module separator itself.
  std::string sLevel = F[2], sModule;
  if (sLevel.compare(0, 3, kMarks[ZQLL_TRACE]) == 0) {
    // In " . .TW9k" the separator is at index 3 and the module begins at 4. Without a module the
    // field is just the mark, and the module stays empty.
    sModule = sLevel.size() > 4 ? sLevel.substr(4) : "";
    sLevel = kMarks[ZQLL_TRACE];
  } else {
    size_t n = sLevel.find('.');
    if (n != std::string::npos) {
      // In " i .TW9k" the dot is at index 3: the part after it is the module, and the three
      // characters before it remain as the mark.
      sModule = sLevel.substr(n + 1);
      sLevel.erase(n);
    }
  }
  M->setLevel(convertToLevel(sLevel));
  if (!sModule.empty()) M->setModule(UnB(sModule));
  M->setMessage(UnB(F[3]));
  if (F.size() > 4) M->setInstanceId(UnB(F[4]));
  if (F.size() > 5) M->setLogUser(UnB(F[5]));
  if (F.size() > 6) M->setCategory(UnB(F[6]));
  if (F.size() > 7) M->setLanguage(F[7]);
  if (F.size() > 8) M->setThreadId(F[8]);
  return M;
}

// ---------------------------------------------------------------------------

TZqLogFormaterPlain::TZqLogFormaterPlain() {
  fFormatSettings.ShortDateFormat = "yyyy-MM-dd";
  fFormatSettings.LongTimeFormat = "hh:mm:ss,zzz";
}

std::string TZqLogFormaterPlain::formatMessage(const TZqLoggerMessage& M) {
  std::vector<std::string> F = {zqFormatDateTime(M.getTimestamp(), fFormatSettings), convertLevelToString(M.getLevel()),
                                R(M.getApplicationId())};
  // An empty module is left out altogether, so the message is the fourth field without a module
  // and the fifth with one. Readers cannot go by position alone.
  if (!M.getModule().empty()) F.push_back(R(M.getModule()));
  for (const std::string* p : {&M.getMessage(), &M.getInstanceId(), &M.getLogUser(), &M.getCategory(),
                               &M.getLanguage(), &M.getThreadId()})
    F.push_back(R(*p));
  return Join(F);
}

std::string TZqLogFormaterPlain::formatMessageBase64(const TZqLoggerMessage& M) {
  std::vector<std::string> F = {zqFormatDateTime(M.getTimestamp(), fFormatSettings), convertLevelToString(M.getLevel()),
                                B(M.getApplicationId())};
  if (!M.getModule().empty()) F.push_back(B(M.getModule()));
  for (const std::string* p : {&M.getMessage(), &M.getInstanceId(), &M.getLogUser(), &M.getCategory()})
    F.push_back(B(*p));
  // Language and thread go out readable, with only the separator replaced; the text fields before
  // them are encoded.
  F.push_back(R(M.getLanguage()));
  F.push_back(R(M.getThreadId()));
  return Join(F);
}

// Works by searching, not by position. The whole text becomes the message, and date and level are
// added if found, so the result is not null even for text it cannot interpret.
std::unique_ptr<TZqLoggerMessage> TZqLogFormaterPlain::parseWords(const std::string& sWholeText,
                                                                  const std::vector<std::string>& Words) {
  auto M = std::make_unique<TZqLoggerMessage>();
  M->setMessage(sWholeText);
  // NaN marks a message without a readable date. It is unequal even to itself, so test it with
  // isnan.
  M->setTimestamp(std::nan(""));
  int nLevel = -1;
  if (Words.size() < 2) {
    // The text could not be split, so the marks are searched inside it. They are tried in level
    // order, and the first one present wins.
    for (int i = 0; i < 6 && nLevel < 0; ++i)
      if (sWholeText.find(kMarks[i]) != std::string::npos) nLevel = i;
  } else {
    for (const auto& w : Words) {
      TDateTime dt = 0;
      // The first word that reads as a date sets the timestamp, and later dates are ignored.
      if (zqTryStrToDateTime(w, dt, fFormatSettings)) {
        M->setTimestamp(dt);
        break;
      }
    }
    // The first word is passed over; from the second on, the first word equal to a mark sets the
    // level.
    for (size_t i = 1; i < Words.size() && nLevel < 0; ++i)
      for (int k = 0; k < 6; ++k)
        if (Words[i] == kMarks[k]) {
          nLevel = k;
          break;
        }
  }
  M->setLevel(nLevel < 0 ? ZQLL_FATAL : static_cast<TZqLoggerLevel>(nLevel));
  if (nLevel >= 0) M->setCategory(kMarks[nLevel]);
  return M;
}

std::unique_ptr<TZqLoggerMessage> TZqLogFormaterPlain::parseMessage(const std::string& aMessageText) {
  if (aMessageText.empty()) return nullptr;
  return parseWords(aMessageText, Split(aMessageText, ' '));
}

std::unique_ptr<TZqLoggerMessage> TZqLogFormaterPlain::parseMessageBase64(const std::string& aMessageText) {
  if (aMessageText.empty()) return nullptr;
  std::string sText = UnB(aMessageText);
  if (sText.empty()) return parseWords(sText, {});
  return parseWords(sText, Split(sText, '|'));
}

// ---------------------------------------------------------------------------

std::string TZqLogFormaterTCP::formatMessage(const TZqLoggerMessage& M) {
  return Join({R(M.getApplicationId()), zqFormatDateTime(M.getTimestamp(), fFormatSettings),
               convertLevelToString(M.getLevel()), E(M.getModule()), E(M.getMessage()), M.getCategory(),
               R(M.getLanguage()), R(X(M)), E(M.getStackTrace()), R(M.getInstanceId()), R(M.getLogUser()),
               R(M.getThreadId()), fMachineIdent});
}

// Same order as formatMessage. Time, level and language stay readable, and the stack trace is
// escaped before it is encoded, so parse() has to decode first and unescape afterwards.
std::string TZqLogFormaterTCP::formatMessageBase64(const TZqLoggerMessage& M) {
  return Join({B(M.getApplicationId()), zqFormatDateTime(M.getTimestamp(), fFormatSettings),
               convertLevelToString(M.getLevel()), B(M.getModule()), B(M.getMessage()), B(M.getCategory()),
               M.getLanguage(), B(X(M)), B(E(M.getStackTrace())), B(M.getInstanceId()), B(M.getLogUser()),
               B(M.getThreadId()), B(fMachineIdent)});
}

std::unique_ptr<TZqLoggerMessage> TZqLogFormaterTCP::parse(const std::string& aMessageText, bool b64) {
  if (aMessageText.empty()) return nullptr;
  auto F = Split(aMessageText, '|');
  // Everything up to the stack trace is required; instance, user and thread may be missing from
  // shorter lines.
  if (F.size() < 9) return nullptr;
  TDateTime dt = 0;
  if (!zqTryStrToDateTime(F[1], dt, fFormatSettings)) return nullptr;
  // Lets both forms share the assignments below: it decodes for Base64 and passes the field
  // through otherwise.
  auto D = [b64](const std::string& s) { return b64 ? UnB(s) : s; };
  auto M = std::make_unique<TZqLoggerMessage>();
  M->setApplicationId(D(F[0]));
  M->setTimestamp(dt);
  M->setLevel(convertToLevel(F[2]));
  // Line breaks are escaped in the plain line only; Base64 carries them as they are.
  M->setModule(b64 ? D(F[3]) : UnE(F[3]));
  M->setMessage(b64 ? D(F[4]) : UnE(F[4]));
  M->setCategory(D(F[5]));
  M->setLanguage(F[6]);
  M->setExceptionClassName(D(F[7]));
  // Needed for both forms, because the stack trace is escaped in the Base64 line too.
  M->setStackTrace(UnE(D(F[8])));
  if (F.size() > 9) M->setInstanceId(D(F[9]));
  if (F.size() > 10) M->setLogUser(D(F[10]));
  if (F.size() > 11) M->setThreadId(D(F[11]));
  return M;
}

std::unique_ptr<TZqLoggerMessage> TZqLogFormaterTCP::parseMessage(const std::string& aMessageText) {
  return parse(aMessageText, false);
}

std::unique_ptr<TZqLoggerMessage> TZqLogFormaterTCP::parseMessageBase64(const std::string& aMessageText) {
  return parse(aMessageText, true);
}

std::string TZqLogFormaterTCP::formatMessageExtra(const TZqLoggerMessage& aMessage, int64_t aExtraDataId,
                                                  const std::vector<uint8_t>& aExtraData) {
  // The machine field is written even when empty, so the id lands at index 13 and the data at 14,
  // where ReadExtra looks for them.
  return formatMessage(aMessage) + "|" + std::to_string(aExtraDataId) + "|" + zqBytesToString(aExtraData);
}

std::string TZqLogFormaterTCP::formatMessageExtraBase64(const TZqLoggerMessage& aMessage, int64_t aExtraDataId,
                                                        const std::vector<uint8_t>& aExtraData) {
  return formatMessageBase64(aMessage) + "|" + std::to_string(aExtraDataId) + "|" + zqBytesToString(aExtraData);
}

// ResMachineIdent is left alone if the line does not parse or has fewer than 13 fields, so the
// caller should set it beforehand.
std::unique_ptr<TZqLoggerMessage> TZqLogFormaterTCP::parseMessageMachine(const std::string& aMessageText,
                                                                         std::string& ResMachineIdent) {
  auto M = parseMessage(aMessageText);
  if (M) {
    auto F = Split(aMessageText, '|');
    if (F.size() >= 13) ResMachineIdent = F[12];
  }
  return M;
}

std::unique_ptr<TZqLoggerMessage> TZqLogFormaterTCP::parseMessageMachineBase64(const std::string& aMessageText,
                                                                               std::string& ResMachineIdent) {
  auto M = parseMessageBase64(aMessageText);
  if (M) {
    auto F = Split(aMessageText, '|');
    // The machine name is encoded in this form, unlike in the plain line.
    if (F.size() >= 13) ResMachineIdent = UnB(F[12]);
  }
  return M;
}

namespace {
// Shared by the plain and the Base64 form, since both append id and data in the same way. Fields
// that are not there leave the caller's values unchanged.
void ReadExtra(const std::string& sText, int64_t& ResExtraID, std::vector<uint8_t>& ResExtra) {
  auto F = Split(sText, '|');
  if (F.size() >= 14) {
    int64_t n = 0;
    // An id that is present but not a valid number becomes 0.
    ResExtraID = TryInt64(F[13], n) ? n : 0;
  }
  if (F.size() >= 15) ResExtra = zqStringToBytes(F[14]);
}
}  // namespace

std::unique_ptr<TZqLoggerMessage> TZqLogFormaterTCP::parseMessageMachineExtra(const std::string& aMessageText,
                                                                              std::string& ResMachineIdent,
                                                                              int64_t& ResExtraID,
                                                                              std::vector<uint8_t>& ResExtra) {
  auto M = parseMessageMachine(aMessageText, ResMachineIdent);
  // The extra fields are read only from a line whose message could be parsed; otherwise id and
  // data keep the caller's values.
  if (M) ReadExtra(aMessageText, ResExtraID, ResExtra);
  return M;
}

std::unique_ptr<TZqLoggerMessage> TZqLogFormaterTCP::parseMessageMachineExtraBase64(const std::string& aMessageText,
                                                                                    std::string& ResMachineIdent,
                                                                                    int64_t& ResExtraID,
                                                                                    std::vector<uint8_t>& ResExtra) {
  // The line is decoded field by field for the message and the machine name; ReadExtra then splits
  // the same text again for the last two fields.
  auto M = parseMessageMachineBase64(aMessageText, ResMachineIdent);
  if (M) ReadExtra(aMessageText, ResExtraID, ResExtra);
  return M;
}
