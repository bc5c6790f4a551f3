#pragma once
// Password hashes: salted Argon2id strings (the whole parameter set and salt live
// in the stored text), plus the old unsalted MD5 form that is still found in
// databases and is replaced at its first successful login.
#include <string>
#include <string_view>

// Cost of new hashes. Interactive is the program's setting; minimal exists so
// that tests do not spend a quarter second per hash.
enum class TPwHashCost { phcInteractive, phcMinimal };
void SetPasswordHashCost(TPwHashCost Cost) noexcept;
TPwHashCost PasswordHashCost() noexcept;

// A new salted Argon2id hash string; raises EZqError when the library fails
// (out of memory).
std::string ZqHashPassword(std::string_view sPassword);

// 32 lower-case hexadecimal characters: the MD5 form.
bool IsLegacyPasswordHash(std::string_view sStored) noexcept;

// True when sPassword matches sStored (Argon2id or the MD5 form). bIsLegacy
// tells the caller to replace the stored value. An empty or unknown stored
// value never matches.
bool ZqVerifyPassword(std::string_view sPassword, std::string_view sStored, bool& bIsLegacy);
