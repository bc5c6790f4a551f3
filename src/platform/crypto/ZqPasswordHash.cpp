/*
 * Makes and checks password hashes with libsodium. New hashes take their cost from a process-wide
 * atomic setting; a check reads the cost from the stored Argon2id string instead, so changing the
 * setting leaves existing hashes valid. Stored values of the MD5 form are compared through
 * ZqMd5Hex.
 */
#include "platform/crypto/ZqPasswordHash.h"

#include <sodium.h>

#include <atomic>

#include "platform/base/ZqError.h"
#include "platform/crypto/ZqHash.h"

namespace {

std::atomic<TPwHashCost> g_Cost{TPwHashCost::phcInteractive};

void InitSodium() {
  // Idempotent and thread safe; only a broken library makes it fail.
  if (sodium_init() < 0) throw EZqError("De cryptografische bibliotheek kon niet gestart worden.");
}

}  // namespace

void SetPasswordHashCost(TPwHashCost Cost) noexcept { g_Cost.store(Cost); }
TPwHashCost PasswordHashCost() noexcept { return g_Cost.load(); }

std::string ZqHashPassword(std::string_view sPassword) {
  InitSodium();
  const bool bMin = g_Cost.load() == TPwHashCost::phcMinimal;
  const unsigned long long nOps = bMin ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
  const size_t nMem = bMin ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
  char szOut[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(szOut, sPassword.data(), sPassword.size(), nOps, nMem, crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw EZqError("Het wachtwoord kon niet versleuteld worden (onvoldoende geheugen).");
  std::string sHash(szOut);
  sodium_memzero(szOut, sizeof szOut);
  return sHash;
}

bool IsLegacyPasswordHash(std::string_view sStored) noexcept {
  // The shape alone tells the two forms apart: an Argon2id string starts with "$argon2id$", and
  // '$' fails the character test.
  if (sStored.size() != 32) return false;
  for (char c : sStored)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool ZqVerifyPassword(std::string_view sPassword, std::string_view sStored, bool& bIsLegacy) {
  bIsLegacy = false;
  if (sStored.empty()) return false;
  InitSodium();
  if (IsLegacyPasswordHash(sStored)) {
    const std::string sMd5 = ZqMd5Hex(sPassword);
    const bool bOk = sodium_memcmp(sMd5.data(), sStored.data(), 32) == 0;
    // Set only on a match, so a failed login does not prompt a replacement.
    bIsLegacy = bOk;
    return bOk;
  }
  // crypto_pwhash_STRBYTES counts the terminating NUL, so a valid string is shorter than that.
  if (sStored.size() >= crypto_pwhash_STRBYTES) return false;
  const std::string sZ(sStored);  // the library wants a terminated string
  return crypto_pwhash_str_verify(sZ.c_str(), sPassword.data(), sPassword.size()) == 0;
}
