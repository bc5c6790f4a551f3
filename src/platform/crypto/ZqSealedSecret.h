#pragma once
// A short secret (a database key) sealed with a password, to be kept where others can
// read it: Argon2id derives the box key from the password, XSalsa20-Poly1305 seals.
//
// Format, integers little-endian:
//   magic "TVL-RKEY" (8) | version u16 (2) | algorithm u8 (Argon2id 1.3) | 0 u8
//   | opslimit u64 | memlimit u64 | salt (16) | nonce (24) | secret id (16)
//   | owner length u16 | owner (UTF-8)                       (version 2 only)
//   | box length u32 | box (MAC 16 + secret) | BLAKE2b-256 of all before it (32)
// The id is a keyed BLAKE2b of the secret, so that a copy can be matched to its secret
// without the password; it is only sound for secrets with the strength of a random key.
// The owner names what the secret belongs to; it is readable without the password, so a
// copy can be given its owner without it (a version 1 copy has none).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class TZqSealOpen { soOpened, soWrongPassword, soDamaged, soUnknownVersion };

inline constexpr uint16_t ZQ_SEALED_SECRET_VERSION = 2;
inline constexpr size_t ZQ_SEALED_OWNER_MAX = 1024;

// Seals with the cost of TPwHashCost (the program's, or the tests' minimal one). Raises
// EZqError when the library fails (out of memory).
std::string ZqSealSecret(std::string_view sSecret, std::string_view sPassword, std::string_view sOwner = {});
// Opens a sealed text; sSecret is set only with soOpened. A flipped bit anywhere is
// soDamaged, never a wrong password.
TZqSealOpen ZqOpenSealedSecret(std::string_view sSealed, std::string_view sPassword, std::string& sSecret);
// True when sSealed is an intact seal of sSecret (no password needed).
bool ZqSealedSecretIsOf(std::string_view sSealed, std::string_view sSecret);
// The owner of an intact seal ("" for a version 1 seal); nullopt when it is not one.
std::optional<std::string> ZqSealedSecretOwner(std::string_view sSealed);
// The same seal with sOwner as its owner (the current version); empty when sSealed is not intact.
std::string ZqSealedSecretWithOwner(std::string_view sSealed, std::string_view sOwner);
