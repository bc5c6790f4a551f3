/*
 * Holds the Base64, hash and random helpers to known answers, refusals and bounds, with no state
 * shared between the tests.
 */
#include <gtest/gtest.h>

#include "platform/base/ZqError.h"
#include "platform/crypto/ZqBase64.h"
#include "platform/crypto/ZqHash.h"
#include "platform/crypto/ZqRandom.h"

TEST(ZqBase64, RoundTripAndStrictness) {
  // The explicit length 3 keeps the leading zero byte, which would otherwise end the string.
  const std::string aCases[] = {"", "a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3)};
  for (const std::string& s : aCases)
    EXPECT_EQ(s, ZqBase64Decode(ZqBase64Encode(s)));
  EXPECT_EQ("YWI=", ZqBase64Encode("ab"));
  EXPECT_EQ("ab", ZqBase64Decode("YW\r\nI="));
  // Missing padding is refused, while the line break above is skipped.
  EXPECT_THROW(ZqBase64Decode("YWI"), EZqError);
  EXPECT_THROW(ZqBase64Decode("Y!I="), EZqError);
}

TEST(ZqHash, KnownDigests) {
  EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", ZqMd5Hex("abc"));
  EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", ZqSha256Hex("abc"));
}

TEST(ZqRandom, BelowStaysInRange) {
  for (int i = 0; i < 1000; ++i) EXPECT_LT(ZqRandomBelow(7), 7u);
  // An empty range answers 0 instead of failing.
  EXPECT_EQ(0u, ZqRandomBelow(0));
}

TEST(ZqRandom, HexIsTwoLowerCaseDigitsAByteAndNeverRepeats) {
  const std::string s = ZqRandomHex(16);
  EXPECT_EQ(32u, s.size());
  EXPECT_EQ(std::string::npos, s.find_first_not_of("0123456789abcdef"));
  EXPECT_NE(s, ZqRandomHex(16));
  EXPECT_EQ("", ZqRandomHex(0));
}
