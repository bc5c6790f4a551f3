/*
 * Pins down the text helpers: splitting on separators, reading named tags from answer texts,
 * comparing and changing text, checking VAT numbers, random texts and tolerant Base64. The
 * splitters differ on purpose-built edge cases, above all in how they treat empty values and a
 * trailing separator, so each has its own table. Several helpers come as a throwing form, a form
 * that reports failure and a form with a default. Random output can only be tested on its shape
 * and on which values turn up over many draws.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "components/ZQUtils.h"
#include "support/TestSupport.h"

namespace {

using TList = std::vector<std::string>;

// Every value ExtractNextSeparatedValue delivers until it answers False, then what is left.
TList ExtractAll(std::string sText, TSepType SepType) {
  // The text is a copy because each extraction cuts the value it delivers off the front.
  TList v;
  std::string sValue;
  while (ExtractNextSeparatedValue(sText, sValue, SepType, '|')) v.push_back(sValue);
  // The prefix keeps the remainder apart from the values and shows whether a separator was left
  // behind.
  v.push_back("rest:" + sText);
  return v;
}

}  // namespace

// Indexes start at 0. A separator of several characters matches only as a whole, and an empty
// separator leaves the text as one value.
TEST(ZqText, GetSeparatedValue) {
  const struct {
    const char* sText;
    int nIdx;
    const char* sSep;
    const char* sExpected;
  } cases[] = {
      {"a;b;c", 0, ";", "a"}, {"a;b;c", 2, ";", "c"}, {"a;;b", 1, ";;", "b"},
      {"a;;b", 1, ";", ""},   {"", 0, ";", ""},       {"abc", 0, "", "abc"},
      {"a;b;", 2, ";", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.sExpected, GetSeparatedValue(c.sText, c.nIdx, c.sSep)) << c.sText;
  EXPECT_EQ("GetSeparatedValue: Idx 3 not found in 'a;b;c'", ErrorOf([] { GetSeparatedValue("a;b;c", 3, ";"); }));
  EXPECT_NE("", ErrorOf([] { GetSeparatedValue("abc", 1, ""); }));
  EXPECT_THROW(GetSeparatedValue("a;b", -1, ";"), EZqAssertionFailed);
  EXPECT_EQ("?", GetSeparatedValueDef("a;b;c", 3, "?", ";"));
  EXPECT_EQ("b", GetSeparatedValueDef("a;b;c", 1, "?", ";"));

  // An empty text counts as 0 values, yet index 0 can still be read from it and gives "".
  EXPECT_EQ(0, GetSeparatedValueCount("", ";"));
  EXPECT_EQ(1, GetSeparatedValueCount("abc", ";"));
  EXPECT_EQ(3, GetSeparatedValueCount("a;b;", ";"));
  // The first match takes two of the three semicolons and leaves ";b" as the second value.
  EXPECT_EQ(2, GetSeparatedValueCount("a;;;b", ";;"));  // non-overlapping from the left
  EXPECT_EQ(1, GetSeparatedValueCount("abc", ""));
}

TEST(ZqText, ExtractNextSeparatedValue) {
  // In this mode a closing separator means that one more, empty value follows.
  EXPECT_EQ((TList{"a", "b", "", "rest:"}), ExtractAll("a|b|", stExcludeStartEndSep));
  EXPECT_EQ((TList{"a", "", "b", "rest:"}), ExtractAll("a||b", stExcludeStartEndSep));
  EXPECT_EQ((TList{"abc", "rest:"}), ExtractAll("abc", stExcludeStartEndSep));
  EXPECT_EQ((TList{"rest:"}), ExtractAll("", stExcludeStartEndSep));
  // Here each value stands between two separators. The closing one is kept as the opening one of
  // the next value, so a single "|" remains at the end.
  EXPECT_EQ((TList{"a", "b", "rest:|"}), ExtractAll("|a|b|", stIncludeStartEndSep));
  EXPECT_EQ((TList{"", "rest:|"}), ExtractAll("||", stIncludeStartEndSep));
  EXPECT_EQ("a|b does NOT start with SepChar!", ErrorOf([] { ExtractAll("a|b", stIncludeStartEndSep); }));

  std::string sList = "12|x";
  int32_t n = -1;
  EXPECT_TRUE(ExtractNextSeparatedInt(sList, n, stExcludeStartEndSep, '|'));
  EXPECT_EQ(12, n);
  // The first call took "12|" off the list, so this one meets "x" and throws instead of returning
  // false.
  EXPECT_EQ("'x' is not a valid integer value",
            ErrorOf([&] { ExtractNextSeparatedInt(sList, n, stExcludeStartEndSep, '|'); }));
  sList.clear();
  n = -1;
  EXPECT_FALSE(ExtractNextSeparatedInt(sList, n, stExcludeStartEndSep, '|'));
  // At the end of the list the number is reset to 0, so the -1 does not survive.
  EXPECT_EQ(0, n);
}

TEST(ZqText, ParseSeparatedText) {
  const struct {
    const char* sText;
    bool bSkipEmpty, bIgnoreQuotes, bLower;
    TList Expected;
  } cases[] = {
      {R"(a;"b;c";"d""e")", false, false, false, {"a", "b;c", "d\"e"}},
      {"a;;b", false, false, false, {"a", "", "b"}},
      {"a;;b", true, false, false, {"a", "b"}},
      {";a", false, false, false, {"", "a"}},
      {"a;b;", false, false, false, {"a", "b"}},
      {"  a ; b \t\r\n", false, false, false, {"a ", " b"}},  // only the whole text is trimmed
      {R"(a;"b;c")", false, true, false, {"a", "\"b", "c\""}},
      {R"("x"y;z)", false, false, false, {"xy", "z"}},
      {R"("""q""";r)", false, false, false, {"\"q\"", "r"}},
      {R"("";r)", false, false, false, {"\"", "r"}},
      {R"(a"b"c;d)", false, false, false, {"abc", "d"}},
      {"ÄB;Çé;X", false, false, true, {"äb", "çé", "x"}},
      {"", false, false, false, {}},
      {" \t ", false, false, false, {}},
  };
  for (const auto& c : cases) {
    // The old entry shows that the list is replaced, not added to. The return value tells whether
    // there is at least one value.
    TList List{"old"};
    EXPECT_EQ(!c.Expected.empty(), ParseSeparatedText(List, c.sText, ';', c.bSkipEmpty, c.bIgnoreQuotes, c.bLower));
    EXPECT_EQ(c.Expected, List) << c.sText;
  }
}

TEST(ZqText, NamedTags) {
  const std::string sAnswer = "OK <Ret=0> tekst <Rem=OK><Leeg=>";
  EXPECT_EQ("OK", GetNamedStrVal(sAnswer, "Rem"));
  EXPECT_EQ("", GetNamedStrVal(sAnswer, "Leeg"));
  // Opening, assignment and closing marks can be chosen; by default they are "<", "=" and ">".
  EXPECT_EQ("0", GetNamedStrVal("[Ret:0]", "Ret", "[", ":", "]"));
  EXPECT_EQ("GetNamedStrVal did not find: <Ret2=", ErrorOf([&] { GetNamedStrVal(sAnswer, "Ret2"); }));
  EXPECT_EQ("GetNamedStrVal did not find EndCode for Rem", ErrorOf([] { GetNamedStrVal("<Ret=0><Rem=OK", "Rem"); }));
  EXPECT_EQ("ret", GetNamedStrValDef(sAnswer, "ret", "ret"));  // case-sensitive
  std::string sValue = "x";
  EXPECT_FALSE(TryGetNamedStrVal(sAnswer, "Nope", sValue));
  // A failed try empties the output, and the integer form below sets it to 0. The date reader
  // ZqStrToDate, by contrast, leaves its output alone.
  EXPECT_EQ("", sValue);

  EXPECT_EQ(0, GetNamedIntVal(sAnswer, "Ret"));
  EXPECT_EQ("'OK' is not a valid integer value", ErrorOf([&] { GetNamedIntVal(sAnswer, "Rem"); }));
  int32_t n = 5;
  EXPECT_FALSE(TryGetNamedIntVal(sAnswer, "Rem", n));
  EXPECT_EQ(0, n);
  EXPECT_EQ(1, GetNamedIntValDef("<Maximize=1>", "Maximize", 0));
  EXPECT_EQ(-7, GetNamedIntValDef("<Maximize=ja>", "Maximize", -7));

  const struct {
    const char* sAnswer;
    bool bOk;
    int32_t nRet;
    const char* sRem;
  } answers[] = {
      {"<Ret=3><Rem=Fout>", true, 3, "Fout"},
      {"<Rem=Geen ret>", false, -1, "Geen ret"},
      {"<Ret=x><Rem=OK>", false, -1, "OK"},
      {"<Ret=0>", true, 0, "?"},
      {"", false, -1, "?"},
  };
  for (const auto& a : answers) {
    int32_t nRet = 99;
    std::string sRem = "vooraf";
    // The result tells only whether Ret could be read as a number, not whether its value means
    // success: Ret=3 gives true. A missing Rem gets the default and does not affect the result.
    // Both outputs are overwritten even on failure.
    EXPECT_EQ(a.bOk, GetRetAndRem(a.sAnswer, nRet, sRem, -1, "?")) << a.sAnswer;
    EXPECT_EQ(a.nRet, nRet) << a.sAnswer;
    EXPECT_EQ(a.sRem, sRem) << a.sAnswer;
  }
}

TEST(ZqText, TextTests) {
  // The text looked for comes first and the text searched second. Looking for an empty text gives
  // false.
  EXPECT_FALSE(StrStartsWith("", "abc", true));
  EXPECT_TRUE(StrStartsWith("NL", "nl12", false));
  EXPECT_FALSE(StrStartsWith("NL", "nl12", true));
  EXPECT_FALSE(StrStartsWith("abcd", "abc", false));
  EXPECT_FALSE(StrContains("", "abc", false));
  EXPECT_TRUE(StrContains("B", "abc", false));
  EXPECT_FALSE(StrContains("B", "abc", true));
  EXPECT_TRUE(IsSameText("Tovenlark", "TOVENLARK"));
  EXPECT_FALSE(IsSameText("é", "É"));  // only ASCII letters fold
  EXPECT_FALSE(IsSameText("ab", "abc"));
  EXPECT_TRUE(IsBlankStr(" \t \r\n"));
  EXPECT_TRUE(IsBlankStr(""));
  EXPECT_FALSE(IsBlankStr(" a "));

  const TList List{"Jeugdwet", "WMO"};
  EXPECT_EQ(1, IndexOfText(List, "wmo"));
  EXPECT_EQ(-1, IndexOfText(List, "wm"));
  EXPECT_EQ(-1, IndexOfText(nullptr, "wmo"));
}

TEST(ZqText, TextChanges) {
  EXPECT_EQ("a, b, c", ReplaceLineBreaks("a\r\nb\n\rc", ", "));
  EXPECT_EQ("a b c d", ReplaceLineBreaks("a\nb\rc\r\nd", " "));
  // The later passes also replace what an earlier replacement brought in.
  EXPECT_EQ("a\r\n\nb", ReplaceLineBreaks("a\nb", "\r\n"));

  EXPECT_EQ("aB", KeepOnlyChars("a1B2", "ab"));
  EXPECT_EQ("12", RemoveChars("a1B2", "ab"));
  EXPECT_EQ("€€", KeepOnlyChars("€5€", "€"));  // whole characters, not bytes
  EXPECT_EQ("café", RemoveChars("café€", "€"));
  // Letters match regardless of case, but an accented letter is not the same as its plain form, so
  // the "é" goes.
  EXPECT_EQ("caf", KeepOnlyChars("café", "CAFE"));

  // The order of the digit pairs is reversed, not that of the digits: A1 B2 C3 becomes C3 B2 A1.
  EXPECT_EQ("C3B2A1", ReverseHexBytes("A1B2C3"));
  EXPECT_EQ("", ReverseHexBytes(""));
}

// Valid is NL, nine digits, B and two digits, in either case. All zeros in the nine digits or 00
// at the end is refused, and so are a sign or a blank in a digit position, which an integer
// conversion might let through.
TEST(ZqText, DutchVatNumbers) {
  const struct {
    const char* sNr;
    bool bAllowEmpty, bValid;
  } cases[] = {
      {"NL123456789B01", false, true}, {"nl123456789b01", false, true}, {"NL123456789B00", false, false},
      {"NL000000000B01", false, false}, {"NL123456789B1", false, false},  {"BE123456789B01", false, false},
      {"NL123456789X01", false, false}, {"NL12345678AB01", false, false}, {"NL+12345678B01", false, false},
      {"NL 12345678B01", false, false}, {"", true, true},                 {"", false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.bValid, IsValidBtwNr(c.sNr, c.bAllowEmpty)) << c.sNr;
}

TEST(ZqText, GuidsAndRandomTexts) {
  std::set<std::string> Seen;
  for (int i = 0; i < 200; ++i) {
    const std::string s = CreateGuidStr();
    ASSERT_EQ(36u, s.size());
    for (size_t p : {8u, 13u, 18u, 23u}) EXPECT_EQ('-', s[p]) << s;
    // In a random (version 4) GUID this position is fixed at 4, and the one checked next holds the
    // variant, which allows only 8, 9, a or b.
    EXPECT_EQ('4', s[14]) << s;
    EXPECT_NE(std::string::npos, std::string("89ab").find(s[19])) << s;
    EXPECT_EQ(std::string::npos, s.find_first_not_of("0123456789abcdef-")) << s;
    Seen.insert(s);
  }
  EXPECT_EQ(200u, Seen.size());

  std::set<size_t> Lengths;
  for (int i = 0; i < 200; ++i) {
    const std::string s = RandomStr(3, 5, "ab");
    Lengths.insert(s.size());
    EXPECT_EQ(std::string::npos, s.find_first_not_of("ab")) << s;
  }
  // 200 draws make it practically certain that each of the three lengths turns up, both bounds
  // included.
  EXPECT_EQ((std::set<size_t>{3, 4, 5}), Lengths);
  EXPECT_EQ("€€€€", RandomStr(4, 4, "€"));
  // With a maximum below the minimum, the minimum decides the length.
  EXPECT_EQ(2u, RandomStr(2, 1, "x").size());

  std::set<int32_t> Values;
  for (int i = 0; i < 300; ++i) Values.insert(RandomBetween(-1, 1));
  EXPECT_EQ((std::set<int32_t>{-1, 0, 1}), Values);
  EXPECT_EQ(7, RandomBetween(7, 7));
  // This range has 2^32 values, more than a 32-bit count can hold, so the width has to be worked
  // out in a wider type.
  const int32_t nWide = RandomBetween(INT32_MIN, INT32_MAX);
  EXPECT_GE(nWide, INT32_MIN);
}

// Blanks and line breaks are skipped and decoding ends at the first "=". A last group that is
// neither full nor padded is dropped: "YWJjZA" gives only "abc", and "YW" gives nothing.
TEST(ZqText, LenientBase64) {
  const struct {
    const char* sText;
    std::string sExpected;
  } cases[] = {
      {"YWJj", "abc"},   {"YWI=", "ab"},        {"YQ==", "a"},    {"YW", ""},
      {"YW Jj\r\n", "abc"}, {"YWJj=ZGVm", "abc"}, {"/w==", "\xff"}, {"", ""},
      {"YWJjZA", "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.sExpected, DecodeBase64Str(c.sText)) << c.sText;
}
