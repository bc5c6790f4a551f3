/*
 * Checks password hashing and verification, including the older unsalted MD5 form, which still
 * verifies but is reported through a flag.
 */
#include "platform/crypto/ZqPasswordHash.h"

#include <gtest/gtest.h>

#include "platform/crypto/ZqHash.h"

namespace {

class PasswordHash : public ::testing::Test {
 protected:
  // The cost is a global setting, so TearDown puts the interactive one back for tests that follow
  // in the same process.
  void SetUp() override { SetPasswordHashCost(TPwHashCost::phcMinimal); }
  void TearDown() override { SetPasswordHashCost(TPwHashCost::phcInteractive); }
};

TEST_F(PasswordHash, SaltedArgon2idVerifiesOnlyTheRightPassword) {
  const std::string a = ZqHashPassword("geheim");
  const std::string b = ZqHashPassword("geheim");
  EXPECT_EQ(a.rfind("$argon2id$", 0), 0u);
  EXPECT_NE(a, b);  // salted
  // Starts at the opposite of the expected answer, so the check proves that the call sets it.
  bool bLegacy = true;
  EXPECT_TRUE(ZqVerifyPassword("geheim", a, bLegacy));
  EXPECT_FALSE(bLegacy);
  EXPECT_FALSE(ZqVerifyPassword("Geheim", a, bLegacy));
  EXPECT_FALSE(ZqVerifyPassword("", a, bLegacy));
}

TEST_F(PasswordHash, LegacyMd5FormIsRecognisedAndFlagged) {
  const std::string sOld = ZqMd5Hex("wachtwoord");
  EXPECT_TRUE(IsLegacyPasswordHash(sOld));
  bool bLegacy = false;
  EXPECT_TRUE(ZqVerifyPassword("wachtwoord", sOld, bLegacy));
  EXPECT_TRUE(bLegacy);
  EXPECT_FALSE(ZqVerifyPassword("wachtwoord2", sOld, bLegacy));
  // The flag goes with a match: a wrong password clears it, even against an MD5 value.
  EXPECT_FALSE(bLegacy);
  EXPECT_FALSE(IsLegacyPasswordHash(sOld.substr(1)));
  EXPECT_FALSE(IsLegacyPasswordHash("$argon2id$v=19$m=8,t=1,p=1$x$y"));
}

TEST_F(PasswordHash, EmptyOrGarbageStoredValueNeverMatches) {
  bool bLegacy = false;
  EXPECT_FALSE(ZqVerifyPassword("", "", bLegacy));
  EXPECT_FALSE(ZqVerifyPassword("x", "", bLegacy));
  // A stored value equal to the password is no hash and must not match.
  EXPECT_FALSE(ZqVerifyPassword("9731", "9731", bLegacy));
  EXPECT_FALSE(ZqVerifyPassword("x", std::string(500, 'a'), bLegacy));
}

}  // namespace
