// Separated values, named tags, text tests and changes, GUIDs and random texts.
#include <cerrno>
#include <clocale>
#include <cwctype>
#include <locale.h>

#include "components/ZQUtils.h"
#include "platform/crypto/ZqRandom.h"

namespace {

// Changes only a to z. Every other byte, including those of multi-byte UTF-8 characters, passes
// unchanged, so UTF-8 text can be handled byte by byte.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string AsciiUpper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiUpper(c);
  return r;
}

// The cast matters: where char is signed, UTF-8 bytes from 0x80 up would be negative, count as <=
// 32 and be trimmed away.
bool IsCtlOrBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view TrimCtl(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsCtlOrBlank(s[b])) ++b;
  while (e > b && IsCtlOrBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Splits UTF-8 into code points, each kept as its own byte sequence; a stray byte
// stands for itself so nothing is lost.
std::vector<std::string_view> CodePoints(std::string_view s) {
  // The views point into s, so the text must outlive this list.
  std::vector<std::string_view> v;
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte give the length: 0xC3 starts with 110, so two bytes. A
    // sequence cut off by the end of the text or lacking a 10xxxxxx byte falls back to length 1,
    // so the loop always advances.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (i + n > s.size()) n = 1;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
        n = 1;
        break;
      }
    v.push_back(s.substr(i, n));
    i += n;
  }
  return v;
}

// Expects a non-empty piece as cut by CodePoints. Takes the payload bits of the lead byte and
// shifts in six per following byte: C3 A9 gives (3 << 6) | 0x29 = 0xE9. A stray byte returns its
// own value, so callers must check the size to tell it from a real character.
char32_t DecodeCodePoint(std::string_view cp) {
  const auto c0 = static_cast<unsigned char>(cp[0]);
  if (cp.size() == 1) return c0;
  char32_t u = cp.size() == 2 ? (c0 & 0x1F) : cp.size() == 3 ? (c0 & 0x0F) : (c0 & 0x07);
  for (size_t k = 1; k < cp.size(); ++k) u = (u << 6) | (static_cast<unsigned char>(cp[k]) & 0x3F);
  return u;
}

// Counterpart of DecodeCodePoint: the range of u decides the length. 0x20AC takes the three-byte
// branch and becomes E2 82 AC.
void AppendUtf8(std::string& s, char32_t u) {
  if (u < 0x80) {
    s += static_cast<char>(u);
  } else if (u < 0x800) {
    s += static_cast<char>(0xC0 | (u >> 6));
    s += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    s += static_cast<char>(0xE0 | (u >> 12));
    s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (u >> 18));
    s += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// Unicode lower case without touching the process locale.
std::string LowerUnicode(std::string_view s) {
  // Made once, at the first call, and kept. If that fails kLoc is null, and characters beyond
  // ASCII are copied unchanged while A to Z are still lowered.
  static const locale_t kLoc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  std::string r;
  r.reserve(s.size());
  for (std::string_view cp : CodePoints(s)) {
    const char32_t u = DecodeCodePoint(cp);
    if (cp.size() == 1 && u >= 0x80) {
      r += cp;  // a stray byte stays as it was
    } else if (u < 0x80) {
      r += u >= 'A' && u <= 'Z' ? static_cast<char>(u - 'A' + 'a') : static_cast<char>(u);
    } else if (kLoc) {
      AppendUtf8(r, static_cast<char32_t>(towlower_l(static_cast<wint_t>(u), kLoc)));
    } else {
      r += cp;
    }
  }
  return r;
}

// Whether a code point is among the given ones, compared in ASCII upper case.
bool CharAmong(std::string_view cp, const std::vector<std::string_view>& Set) {
  const std::string sUp = AsciiUpper(cp);
  for (std::string_view c : Set)
    if (AsciiUpper(c) == sUp) return true;
  return false;
}

// sFrom must not be empty, or nPos would never advance and the loop would not end. The result
// grows in a separate string, so inserted text is not searched again within the same call.
void ReplaceAll(std::string& s, std::string_view sFrom, std::string_view sTo) {
  std::string r;
  size_t nPos = 0;
  while (true) {
    const size_t n = s.find(sFrom, nPos);
    if (n == std::string::npos) break;
    r.append(s, nPos, n - nPos);
    r += sTo;
    nPos = n + sFrom.size();
  }
  r.append(s, nPos, std::string::npos);
  s = std::move(r);
}

}  // namespace

// ---------------------------------------------------------------------------
// Separated values

std::string GetSeparatedValue(std::string_view sText, int nIdx, std::string_view sSep) {
  ZqAssert(nIdx >= 0, FormatUS("GetSeparatedValue called with negative Idx %d", nIdx));
  size_t nPos = 0;
  // Skips nIdx separators and leaves nPos just after the last one. For "a;b;c" and index 1, nPos
  // becomes 2 and nEnd 3, which gives "b". An empty separator counts as not found, so only index 0
  // works and returns the whole text.
  for (int i = 0; i < nIdx; ++i) {
    const size_t n = sSep.empty() ? std::string_view::npos : sText.find(sSep, nPos);
    if (n == std::string_view::npos)
      RaiseZq(FormatUS("GetSeparatedValue: Idx %d not found in '%s'", nIdx, std::string(sText)));
    nPos = n + sSep.size();
  }
  const size_t nEnd = sSep.empty() ? std::string_view::npos : sText.find(sSep, nPos);
  return std::string(sText.substr(nPos, nEnd == std::string_view::npos ? std::string_view::npos : nEnd - nPos));
}

std::string GetSeparatedValueDef(std::string_view sText, int nIdx, std::string_view sDefault,
                                 std::string_view sSep) {
  // Any exception yields the default, but a value that is present and empty is returned as empty.
  try {
    return GetSeparatedValue(sText, nIdx, sSep);
  } catch (...) {
    return std::string(sDefault);
  }
}

int GetSeparatedValueCount(std::string_view sText, std::string_view sSep) {
  // Empty text counts as no values, although GetSeparatedValue returns an empty string for it at
  // index 0. Otherwise the count is the separators plus one, so "a;" counts two.
  if (sText.empty()) return 0;
  int nCount = 1;
  if (sSep.empty()) return nCount;
  for (size_t n = sText.find(sSep); n != std::string_view::npos; n = sText.find(sSep, n + sSep.size()))
    ++nCount;
  return nCount;
}

// Takes one value off the front of sText, which shrinks with each successful call, so a caller can
// loop until it returns false.
bool ExtractNextSeparatedValue(std::string& sText, std::string& sValue, TSepType SepType, char cSep) {
  static const std::string kEndMarker = "#tEFmrkr";
  sValue.clear();
  if (sText.empty()) return false;
  // Here each value stands between two separators, and the closing one stays in sText to open the
  // next: "|a|b|" gives "a" and leaves "|b|". The single "|" left at the end has no partner and
  // returns false.
  if (SepType == stIncludeStartEndSep) {
    if (sText[0] != cSep) RaiseZq(FormatUS("%s does NOT start with SepChar!", sText));
    const size_t n = sText.find(cSep, 1);
    if (n == std::string::npos) return false;
    sValue = sText.substr(1, n - 1);
    sText.erase(0, n);
    return true;
  }
  // An empty last value ("a|") is still delivered once.
  if (sText.back() == cSep) sText += kEndMarker;
  // For "a|" this call takes "a" and leaves only the marker, which the next call turns into an
  // empty value. Without the marker sText would already be empty and that last value would be
  // missed.
  const size_t n = sText.find(cSep);
  if (n == std::string::npos) {
    sValue = std::move(sText);
    sText.clear();
  } else {
    sValue = sText.substr(0, n);
    sText.erase(0, n + 1);
  }
  if (sText.empty() && sValue == kEndMarker) sValue.clear();
  return true;
}

bool ExtractNextSeparatedInt(std::string& sText, int32_t& nValue, TSepType SepType, char cSep) {
  std::string sValue;
  nValue = 0;
  if (!ExtractNextSeparatedValue(sText, sValue, SepType, cSep)) return false;
  // The value has already left sText when the conversion runs, so a failed conversion does not put
  // it back.
  nValue = StrToInt(sValue);
  return true;
}

bool ParseSeparatedText(std::vector<std::string>& List, std::string_view sText, char cSep, bool bSkipEmpty,
                        bool bIgnoreQuotes, bool bLowerCase) {
  List.clear();
  // Trimming precedes splitting, so a separator that is itself a blank or control character, such
  // as a tab, disappears at both ends and yields no empty values there.
  std::string sAll(TrimCtl(sText));
  if (sAll.empty()) return false;
  if (bLowerCase) sAll = LowerUnicode(sAll);
  enum { psBetween, psUnquoted, psQuoted } State = psBetween;
  std::string sBuf;
  const size_t nLen = sAll.size();
  auto IsQuoteAt = [&](size_t i) { return i < nLen && sAll[i] == '"'; };
  for (size_t i = 0; i < nLen; ++i) {
    const char c = sAll[i];
    if (c == cSep) {
      if (State == psBetween) {
        if (!bSkipEmpty) List.emplace_back();
      } else if (State == psUnquoted) {
        List.push_back(sBuf);
        State = psBetween;
      } else {
        sBuf += c;
      }
    } else if (c == '"' && !bIgnoreQuotes) {
      if (State == psBetween) {
        sBuf.clear();
        // Three quotes in a row open a quoted value whose first character is a quote: the first
        // one opens, and the next two are read as one by the doubled-quote branch below.
        if (IsQuoteAt(i + 1) && IsQuoteAt(i + 2)) {
          State = psQuoted;  // the second quote is read next, as a doubled one
        } else if (IsQuoteAt(i + 1)) {
          sBuf = "\"";
          State = psUnquoted;
          ++i;
        } else {
          State = psQuoted;
        }
      } else if (IsQuoteAt(i + 1)) {
        sBuf += '"';
        ++i;
      } else {
        // A lone quote switches quoting without ending the value: with ';' as separator, a"b;c"d
        // is the single value ab;cd.
        State = State == psQuoted ? psUnquoted : psQuoted;
      }
    } else {
      if (State == psBetween) {
        // sBuf still holds the previous value, as storing it does not clear the buffer.
        sBuf.clear();
        State = psUnquoted;
      }
      sBuf += c;
    }
  }
  // Delivers the value still open at the end, even if its quote was never closed. A separator at
  // the very end adds nothing: "a;b;" gives two values, whatever bSkipEmpty says.
  if (State != psBetween && !sBuf.empty()) List.push_back(sBuf);
  return !List.empty();
}

// ---------------------------------------------------------------------------
// Named tags

std::string GetNamedStrVal(std::string_view sText, std::string_view sName, std::string_view sPrefix,
                           std::string_view sSep, std::string_view sEnd) {
  // The parts are joined so that only the complete tag matches, case included, and the first
  // occurrence counts. In "<Ret=5>" the tag "<Ret=" puts nStart at 5 and nEnd at 6, which gives
  // "5".
  const std::string sTag = std::string(sPrefix) + std::string(sName) + std::string(sSep);
  const size_t nTag = sText.find(sTag);
  if (nTag == std::string_view::npos) RaiseZq(FormatUS("GetNamedStrVal did not find: %s", sTag));
  const size_t nStart = nTag + sTag.size();
  const size_t nEnd = sText.find(sEnd, nStart);
  if (nEnd == std::string_view::npos)
    RaiseZq(FormatUS("GetNamedStrVal did not find EndCode for %s", std::string(sName)));
  return std::string(sText.substr(nStart, nEnd - nStart));
}

bool TryGetNamedStrVal(std::string_view sText, std::string_view sName, std::string& sValue,
                       std::string_view sPrefix, std::string_view sSep, std::string_view sEnd) {
  try {
    sValue = GetNamedStrVal(sText, sName, sPrefix, sSep, sEnd);
    return true;
  } catch (...) {
    sValue.clear();
    return false;
  }
}

std::string GetNamedStrValDef(std::string_view sText, std::string_view sName, std::string_view sDefault,
                              std::string_view sPrefix, std::string_view sSep, std::string_view sEnd) {
  std::string sValue;
  // The default replaces a tag that is absent or has no end mark; a tag with an empty value
  // returns that empty value.
  return TryGetNamedStrVal(sText, sName, sValue, sPrefix, sSep, sEnd) ? sValue : std::string(sDefault);
}

int32_t GetNamedIntVal(std::string_view sText, std::string_view sName, std::string_view sPrefix,
                       std::string_view sSep, std::string_view sEnd) {
  return StrToInt(GetNamedStrVal(sText, sName, sPrefix, sSep, sEnd));
}

bool TryGetNamedIntVal(std::string_view sText, std::string_view sName, int32_t& nValue,
                       std::string_view sPrefix, std::string_view sSep, std::string_view sEnd) {
  // A missing tag and an exception from the number conversion end the same way: false and 0.
  try {
    nValue = GetNamedIntVal(sText, sName, sPrefix, sSep, sEnd);
    return true;
  } catch (...) {
    nValue = 0;
    return false;
  }
}

int32_t GetNamedIntValDef(std::string_view sText, std::string_view sName, int32_t nDefault,
                          std::string_view sPrefix, std::string_view sSep, std::string_view sEnd) {
  int32_t n = 0;
  return TryGetNamedIntVal(sText, sName, n, sPrefix, sSep, sEnd) ? n : nDefault;
}

bool GetRetAndRem(std::string_view sAnswer, int32_t& nRet, std::string& sRem, int32_t nRetDefault,
                  std::string_view sRemDefault) {
  // The two parts are read independently. The return value speaks only for Ret, while Rem falls
  // back to its own default: "<Rem=done>" alone gives nRetDefault, "done" and false.
  const bool bOk = TryGetNamedIntVal(sAnswer, "Ret", nRet, "<", "=", ">");
  // The failed call has set nRet to 0, so the default must be written after it.
  if (!bOk) nRet = nRetDefault;
  sRem = GetNamedStrValDef(sAnswer, "Rem", sRemDefault, "<", "=", ">");
  return bOk;
}

// ---------------------------------------------------------------------------
// Text tests and changes

bool StrStartsWith(std::string_view sPrefix, std::string_view sText, bool bCaseSensitive) {
  // An empty prefix matches nothing here, whereas std::string_view::starts_with would accept it.
  if (sPrefix.empty() || sPrefix.size() > sText.size()) return false;
  const std::string_view sHead = sText.substr(0, sPrefix.size());
  return bCaseSensitive ? sHead == sPrefix : AsciiUpper(sHead) == AsciiUpper(sPrefix);
}

bool StrContains(std::string_view sPart, std::string_view sText, bool bCaseSensitive) {
  if (sPart.empty()) return false;
  if (bCaseSensitive) return sText.find(sPart) != std::string_view::npos;
  return AsciiUpper(sText).find(AsciiUpper(sPart)) != std::string::npos;
}

bool IsSameText(std::string_view a, std::string_view b) {
  // Comparing sizes first is valid because ASCII case changes keep the length.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

bool IsBlankStr(std::string_view sText) { return TrimCtl(sText).empty(); }

int IndexOfText(const std::vector<std::string>* pList, std::string_view sText) {
  // A null list is treated like an empty one. Of several equal texts the first index is returned.
  if (!pList) return -1;
  for (size_t i = 0; i < pList->size(); ++i)
    if (IsSameText((*pList)[i], sText)) return static_cast<int>(i);
  return -1;
}

int IndexOfText(const std::vector<std::string>& List, std::string_view sText) { return IndexOfText(&List, sText); }

std::string ReplaceLineBreaks(std::string_view sText, std::string_view sReplacement) {
  std::string s(sText);
  // The pairs must go before the single characters, so that "a\r\nb" gets one replacement and not
  // two.
  ReplaceAll(s, "\r\n", sReplacement);
  ReplaceAll(s, "\n\r", sReplacement);
  ReplaceAll(s, "\n", sReplacement);
  ReplaceAll(s, "\r", sReplacement);
  return s;
}

std::string KeepOnlyChars(std::string_view sText, std::string_view sAllowed) {
  const auto Allowed = CodePoints(sAllowed);
  std::string r;
  // Compares whole code points, so a multi-byte character is kept or dropped as a unit. ASCII
  // letters ignore case: allowing "a" also keeps "A".
  for (std::string_view cp : CodePoints(sText))
    if (CharAmong(cp, Allowed)) r += cp;
  return r;
}

std::string RemoveChars(std::string_view sText, std::string_view sChars) {
  const auto Removed = CodePoints(sChars);
  std::string r;
  for (std::string_view cp : CodePoints(sText))
    if (!CharAmong(cp, Removed)) r += cp;
  return r;
}

std::string ReverseHexBytes(std::string_view sHex) {
  std::string r;
  r.reserve(sHex.size());
  size_t n = sHex.size();
  // Takes pairs from the end: "A1B2C3" gives "C3B2A1". With an odd length the unpaired first digit
  // comes last, so "ABC" gives "BCA".
  for (; n >= 2; n -= 2) r += sHex.substr(n - 2, 2);
  if (n == 1) r += sHex[0];
  return r;
}

bool IsValidBtwNr(std::string_view sText, bool bAllowEmpty) {
  if (sText.empty()) return bAllowEmpty;
  // The exact length makes the fixed positions below valid. Only the form is tested: no check
  // digit is computed.
  if (sText.size() != 14) return false;
  auto PositiveNumber = [&](size_t nPos, size_t nLen) {
    int64_t n = 0;
    for (size_t i = nPos; i < nPos + nLen; ++i) {
      if (!IsDigitChar(sText[i])) return false;
      n = n * 10 + (sText[i] - '0');
    }
    // Zero is refused, so "NL123456789B00" fails while "nl123456789b01" passes.
    return n > 0;
  };
  return AsciiUpper(sText.substr(0, 2)) == "NL" && PositiveNumber(2, 9) && AsciiUpper(sText[11]) == 'B' &&
         PositiveNumber(12, 2);
}

std::string CreateGuidStr() {
  unsigned char aBytes[16];
  try {
    ZqRandomBytes(aBytes, sizeof aBytes);
  } catch (...) {
    ZqAssert(false, FormatUS("Failed to create GUID with error %d", errno));
  }
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Dashes before these bytes give groups of 8, 4, 4, 4 and 12 digits: 32 digits plus 4 dashes
    // make 36.
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += kHex[aBytes[i] >> 4];
    s += kHex[aBytes[i] & 0xF];
  }
  if (s.size() == 36) {
    s[14] = '4';  // version 4
    // Position 19 opens the fourth group, where the variant must show as 8, 9, a or b.
    if (s[19] != '8' && s[19] != '9' && s[19] != 'a' && s[19] != 'b') s[19] = '9';
  }
  return s;
}

std::string RandomStr(int nMinLen, int nMaxLen, std::string_view sAlphabet) {
  const auto Alphabet = CodePoints(sAlphabet);
  ZqAssert(!Alphabet.empty(), "RandomStr called with an empty alphabet");
  // A negative minimum counts as 0, and a maximum not above the minimum leaves the length at the
  // minimum. Lengths count code points of the alphabet, not bytes.
  int64_t nLen = nMinLen < 0 ? 0 : nMinLen;
  if (nLen < nMaxLen) nLen += static_cast<int64_t>(ZqRandomBelow(static_cast<uint64_t>(nMaxLen - nLen) + 1));
  std::string r;
  for (int64_t i = 0; i < nLen; ++i) r += Alphabet[ZqRandomBelow(Alphabet.size())];
  return r;
}

int32_t RandomBetween(int32_t nLow, int32_t nHigh) {
  if (nHigh <= nLow) return nLow;
  // Widened to 64 bits because the full int32_t range spans 2^32 values, which 32 bits cannot
  // hold. The + 1 includes nHigh.
  const auto nSpan = static_cast<uint64_t>(static_cast<int64_t>(nHigh) - nLow) + 1;
  return static_cast<int32_t>(nLow + static_cast<int64_t>(ZqRandomBelow(nSpan)));
}

std::string DecodeBase64Str(std::string_view sText) {
  std::string r;
  uint32_t nBits = 0;
  int nCount = 0;
  bool bPadded = false;
  // Collects six bits per character and writes three bytes for every four characters. Characters
  // outside the alphabet, such as line breaks, are skipped, and the first "=" ends the reading.
  for (char c : sText) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else if (c == '=') {
      bPadded = true;
      break;
    }
    else
      continue;
    nBits = (nBits << 6) | static_cast<uint32_t>(v);
    if (++nCount == 4) {
      r += static_cast<char>((nBits >> 16) & 0xFF);
      r += static_cast<char>((nBits >> 8) & 0xFF);
      r += static_cast<char>(nBits & 0xFF);
      nBits = 0;
      nCount = 0;
    }
  }
  // Only "=" completes a partial group; a bare tail gives nothing.
  if (bPadded) {
    // Two characters hold 12 bits, the lowest 4 unused; three hold 18, the lowest 2 unused. "TWE="
    // leaves 79236, which shifted by 10 is 77 (M) and shifted by 2 and masked is 97 (a). A single
    // character is too short for a byte and gives nothing.
    if (nCount == 2) {
      r += static_cast<char>((nBits >> 4) & 0xFF);
    } else if (nCount == 3) {
      r += static_cast<char>((nBits >> 10) & 0xFF);
      r += static_cast<char>((nBits >> 2) & 0xFF);
    }
  }
  return r;
}

std::string UpperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

// Trims the same range as TrimCtl but returns its own string, so the result may outlive the
// argument.
std::string TrimLowChars(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) < 33) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) < 33) --e;
  return std::string(s.substr(b, e - b));
}

// Unlike LowerUnicode this leaves accented letters as they are, and the length never changes.
std::string LowerAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}
