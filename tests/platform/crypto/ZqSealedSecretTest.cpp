/*
 * Checks a secret sealed under a password: opening it, matching it to its secret, and reading or
 * changing its owner without the password. The tests seal one fixed key, then alter single bytes
 * of the result at known header offsets. A change breaks the checksum in the last 32 bytes, so a
 * test that wants to reach a later check must first run the bytes through Resummed. The outcomes
 * keep a wrong password, damage and an unknown version apart.
 */
#include "platform/crypto/ZqSealedSecret.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include "platform/crypto/ZqPasswordHash.h"
#include "support/TestSupport.h"

namespace {

class SealedSecret : public ::testing::Test {
 protected:
  // Sealing and opening derive a key from the password; the minimal cost keeps the many attempts
  // below quick.
  void SetUp() override { SetPasswordHashCost(TPwHashCost::phcMinimal); }
  void TearDown() override { SetPasswordHashCost(TPwHashCost::phcInteractive); }
};

const std::string kKey = "9b1f0c2e7d4a65b3c8e1f2a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e7";
const char* kPassword = "Herstel-2026!";

// Offsets in the header: version at 8, opslimit at 12, memlimit at 20, the owner's length
// at 84 (after the secret id).
constexpr size_t kVersionAt = 8, kMemAt = 20, kOwnerAt = 84;

// The seal with its last 32 bytes (the checksum) made right again after a change.
std::string Resummed(std::string s) {
  const size_t nBody = s.size() - 32;
  // An unkeyed hash over everything before the checksum, written over the old one in place. Anyone
  // can recompute it, so it shows damage but does not prove who made the seal.
  crypto_generichash(reinterpret_cast<unsigned char*>(s.data()) + nBody, 32,
                     reinterpret_cast<const unsigned char*>(s.data()), nBody, nullptr, 0);
  return s;
}

TEST_F(SealedSecret, OpensOnlyWithItsPasswordAndTellsDamageAndNewerVersionsApart) {
  const std::string sSealed = ZqSealSecret(kKey, kPassword);
  ASSERT_EQ(sSealed.rfind("TVL-RKEY", 0), 0u);
  EXPECT_EQ(sSealed.find(kKey), std::string::npos);
  EXPECT_EQ(sSealed.find(kPassword), std::string::npos);
  const size_t n = sSealed.size();
  auto Flipped = [&](size_t nAt) {
    std::string s = sSealed;
    s[nAt] = static_cast<char>(s[nAt] ^ 0x10);
    return s;
  };
  std::string sNewer = sSealed;
  // The checksum is left wrong on purpose: the answer must still be an unknown version, so the
  // version has to be judged before the checksum.
  sNewer[kVersionAt] = 3;
  std::string sGreedy = sSealed;  // asks 4 GiB of memory, checksum intact
  // The field is stored low byte first, so its fifth byte counts units of 2^32 bytes, which is 4
  // GiB. The bounds must refuse this before the memory is asked for.
  sGreedy[kMemAt + 4] = 1;
  struct TCase {
    const char* szWhat;
    std::string sFile;
    std::string sPassword;
    TZqSealOpen Want;
  };
  const TCase Cases[] = {
      {"right password", sSealed, kPassword, TZqSealOpen::soOpened},
      {"wrong password", sSealed, "Herstel-2026?", TZqSealOpen::soWrongPassword},
      {"empty password", sSealed, "", TZqSealOpen::soWrongPassword},
      {"a bit of the sealed key", Flipped(n - 40), kPassword, TZqSealOpen::soDamaged},
      {"a bit of the salt", Flipped(30), kPassword, TZqSealOpen::soDamaged},
      {"a bit of the checksum", Flipped(n - 1), kPassword, TZqSealOpen::soDamaged},
      {"cut short", sSealed.substr(0, n - 10), kPassword, TZqSealOpen::soDamaged},
      {"empty file", "", kPassword, TZqSealOpen::soDamaged},
      {"another file", "SQLite format 3" + std::string(100, '\0'), kPassword, TZqSealOpen::soDamaged},
      {"costs beyond the bounds", Resummed(sGreedy), kPassword, TZqSealOpen::soDamaged},
      {"a newer version", sNewer, kPassword, TZqSealOpen::soUnknownVersion},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.szWhat);
    std::string sOut = "unchanged";
    EXPECT_EQ(ZqOpenSealedSecret(C.sFile, C.sPassword, sOut), C.Want);
    // A failed opening leaves the caller's string as it was.
    EXPECT_EQ(sOut, C.Want == TZqSealOpen::soOpened ? kKey : "unchanged");
  }
}

TEST_F(SealedSecret, ACopyIsMatchedToItsSecretWithoutThePassword) {
  const std::string sSealed = ZqSealSecret(kKey, kPassword);
  EXPECT_TRUE(ZqSealedSecretIsOf(sSealed, kKey));
  EXPECT_FALSE(ZqSealedSecretIsOf(sSealed, "een andere sleutel"));
  // Without its first byte the seal no longer starts with its mark, so it matches no secret, not
  // even its own.
  EXPECT_FALSE(ZqSealedSecretIsOf(sSealed.substr(1), kKey));
  // Sealed anew, with its own salt and nonce.
  EXPECT_NE(ZqSealSecret(kKey, kPassword), sSealed);
}

TEST_F(SealedSecret, TheOwnerIsReadAndChangedWithoutThePasswordAndAnOldSealHasNone) {
  const std::string sSealed = ZqSealSecret(kKey, kPassword, "administratie A");
  EXPECT_EQ(ZqSealedSecretOwner(sSealed), "administratie A");
  const std::string sOld = SealedSecretAsVersion1(sSealed);
  // Empty means a valid seal without an owner; bytes that are no valid seal give nullopt, as
  // checked below.
  EXPECT_EQ(ZqSealedSecretOwner(sOld), "");
  const std::string sB = ZqSealedSecretWithOwner(sOld, "administratie B");
  EXPECT_EQ(ZqSealedSecretOwner(sB), "administratie B");
  // Setting an owner, also on the old form, must leave the sealed key openable with the same
  // password.
  for (const std::string* p : {&sSealed, &sOld, &sB}) {
    std::string sOut;
    EXPECT_EQ(ZqOpenSealedSecret(*p, kPassword, sOut), TZqSealOpen::soOpened);
    EXPECT_EQ(sOut, kKey);
    EXPECT_TRUE(ZqSealedSecretIsOf(*p, kKey));
  }
  // The owner is covered by the checksum; a damaged or oversized one is no seal.
  std::string sFlipped = sB;
  sFlipped[kOwnerAt + 3] ^= 0x01;
  EXPECT_EQ(ZqSealedSecretOwner(sFlipped), std::nullopt);
  std::string sLong = sB;
  // Second byte of the length, low byte first: 15 becomes 15 + 0x7f00 = 32527, far past the end of
  // the seal. The checksum is made right below, so only the length can cause the refusal.
  sLong[kOwnerAt + 1] = 0x7f;
  EXPECT_EQ(ZqSealedSecretOwner(Resummed(sLong)), std::nullopt);
  // An empty result means that no new seal was made, so a caller must check for it before
  // replacing a file.
  EXPECT_EQ(ZqSealedSecretWithOwner(sFlipped, "x"), "");
}

}  // namespace
