/*
 * Packs a secret into a self-describing byte string and takes it apart again. ZqSealSecret derives
 * a key from the password, encrypts, and lets Build lay out header, box and checksum; the readers
 * start with Parse, which checks structure and bounds before the parts are used. TSealParts
 * connects the two: it holds views, not copies, so the text or buffers behind it must outlive it.
 * Only sealing and opening need the password; matching a secret and reading or changing the owner
 * work on the header.
 */
#include "platform/crypto/ZqSealedSecret.h"

#include <sodium.h>

#include <cstring>

#include "platform/base/ZqError.h"
#include "platform/crypto/ZqPasswordHash.h"

namespace {

constexpr char kMagic[8] = {'T', 'V', 'L', '-', 'R', 'K', 'E', 'Y'};
constexpr size_t kIdBytes = 16;
constexpr size_t kSumBytes = 32;
// The fixed part of the header: magic up to the secret id.
constexpr size_t kFixedBytes = 8 + 2 + 1 + 1 + 8 + 8 + crypto_pwhash_SALTBYTES + crypto_secretbox_NONCEBYTES + kIdBytes;
// A database key is short; anything longer is not a copy of one.
constexpr size_t kMaxSecret = 4096;
// The id's key: no secret, it only keeps the id apart from other hashes of the same text.
constexpr unsigned char kIdKey[crypto_generichash_KEYBYTES] = "Tovenlark sealed secret id 1";

void InitSodium() {
  if (sodium_init() < 0) throw EZqError("De cryptografische bibliotheek kon niet gestart worden.");
}

// Least significant byte first: PutLe(s, 258, 2) appends 0x02, 0x01.
void PutLe(std::string& s, uint64_t n, int nBytes) {
  for (int i = 0; i < nBytes; ++i) s += static_cast<char>((n >> (8 * i)) & 0xff);
}
// Reads back what PutLe wrote. There is no bounds check here, so Parse tests the length first.
uint64_t GetLe(std::string_view s, size_t nAt, int nBytes) {
  uint64_t n = 0;
  for (int i = nBytes - 1; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(s[nAt + static_cast<size_t>(i)]);
  return n;
}
const unsigned char* Bytes(std::string_view s, size_t nAt = 0) {
  return reinterpret_cast<const unsigned char*>(s.data()) + nAt;
}

// Stored ids depend on kIdKey and kIdBytes; changing either makes existing copies fail the id
// comparisons.
std::string SecretId(std::string_view sSecret) {
  unsigned char aId[kIdBytes];
  crypto_generichash(aId, sizeof aId, Bytes(sSecret), sSecret.size(), kIdKey, sizeof kIdKey);
  return std::string(reinterpret_cast<const char*>(aId), sizeof aId);
}

std::string Checksum(std::string_view s) {
  unsigned char aSum[kSumBytes];
  crypto_generichash(aSum, sizeof aSum, Bytes(s), s.size(), nullptr, 0);
  return std::string(reinterpret_cast<const char*>(aSum), sizeof aSum);
}

// The parts of an intact, known seal.
struct TSealParts {
  uint64_t nOps = 0, nMem = 0;
  std::string_view Salt, Nonce, Id, Owner, Box;
};

// Fills P with views into s. P may be partly filled on any result other than soOpened, so callers
// look at the result first.
TZqSealOpen Parse(std::string_view s, TSealParts& P) {
  if (s.size() < 8 + 2 || std::memcmp(s.data(), kMagic, sizeof kMagic) != 0) return TZqSealOpen::soDamaged;
  const uint64_t nVersion = GetLe(s, 8, 2);
  // Judged before the checksum and the remaining lengths, so a text of a newer layout is reported
  // as an unknown version, not as damage.
  if (nVersion < 1 || nVersion > ZQ_SEALED_SECRET_VERSION) return TZqSealOpen::soUnknownVersion;
  // The smallest length, with an empty owner and a box of only its MAC: version 2 needs 84 + 2 + 4
  // + 16 + 32 = 138 bytes. Past this test the fixed fields can be read without further checks.
  if (s.size() < kFixedBytes + (nVersion >= 2 ? 2 : 0) + 4 + crypto_secretbox_MACBYTES + kSumBytes)
    return TZqSealOpen::soDamaged;
  const std::string_view Body = s.substr(0, s.size() - kSumBytes);
  if (sodium_memcmp(Checksum(Body).data(), s.data() + Body.size(), kSumBytes) != 0) return TZqSealOpen::soDamaged;
  // Offset 10 follows magic and version. The step of 2 passes the algorithm and the zero byte, so
  // the costs start at 12, the salt at 28, the nonce at 44 and the id at 68.
  size_t nAt = 10;
  const unsigned nAlg = static_cast<unsigned char>(s[nAt]);
  nAt += 2;
  P.nOps = GetLe(s, nAt, 8);
  P.nMem = GetLe(s, nAt + 8, 8);
  nAt += 16;
  P.Salt = s.substr(nAt, crypto_pwhash_SALTBYTES);
  nAt += crypto_pwhash_SALTBYTES;
  P.Nonce = s.substr(nAt, crypto_secretbox_NONCEBYTES);
  nAt += crypto_secretbox_NONCEBYTES;
  P.Id = s.substr(nAt, kIdBytes);
  nAt += kIdBytes;
  P.Owner = {};
  if (nVersion >= 2) {
    const uint64_t nOwner = GetLe(s, nAt, 2);
    nAt += 2;
    // The 4 keeps room for the box length, which is read next.
    if (nOwner > ZQ_SEALED_OWNER_MAX || nAt + nOwner + 4 > Body.size()) return TZqSealOpen::soDamaged;
    P.Owner = Body.substr(nAt, nOwner);
    nAt += nOwner;
  }
  // The box must fill the rest of the body exactly and hold at least one byte beyond its MAC; a
  // 32-byte secret has nBox 48.
  const uint64_t nBox = GetLe(s, nAt, 4);
  nAt += 4;
  // The costs a file may ask for are bounded: a copy from elsewhere must not take all memory.
  if (nAlg != crypto_pwhash_ALG_ARGON2ID13 || nBox != Body.size() - nAt || nBox <= crypto_secretbox_MACBYTES ||
      nBox > crypto_secretbox_MACBYTES + kMaxSecret || P.nOps < crypto_pwhash_OPSLIMIT_MIN ||
      P.nOps > crypto_pwhash_OPSLIMIT_SENSITIVE || P.nMem < crypto_pwhash_MEMLIMIT_MIN ||
      P.nMem > crypto_pwhash_MEMLIMIT_SENSITIVE)
    return TZqSealOpen::soDamaged;
  P.Box = Body.substr(nAt);
  return TZqSealOpen::soOpened;
}

// The seal of the current version from its parts.
std::string Build(const TSealParts& P) {
  ZqAssert(P.Owner.size() <= ZQ_SEALED_OWNER_MAX, "sealed secret: owner size");
  std::string s(kMagic, sizeof kMagic);
  PutLe(s, ZQ_SEALED_SECRET_VERSION, 2);
  s += static_cast<char>(crypto_pwhash_ALG_ARGON2ID13);
  s += '\0';
  PutLe(s, P.nOps, 8);
  PutLe(s, P.nMem, 8);
  s.append(P.Salt);
  s.append(P.Nonce);
  s.append(P.Id);
  PutLe(s, P.Owner.size(), 2);
  s.append(P.Owner);
  PutLe(s, P.Box.size(), 4);
  s.append(P.Box);
  // The checksum covers everything appended so far, so it has to come last.
  s += Checksum(s);
  return s;
}

bool DeriveBoxKey(unsigned char (&aKey)[crypto_secretbox_KEYBYTES], std::string_view sPassword, uint64_t nOps,
                  uint64_t nMem, std::string_view Salt) {
  return crypto_pwhash(aKey, sizeof aKey, sPassword.data(), sPassword.size(), Bytes(Salt), nOps,
                       static_cast<size_t>(nMem), crypto_pwhash_ALG_ARGON2ID13) == 0;
}

}  // namespace

std::string ZqSealSecret(std::string_view sSecret, std::string_view sPassword, std::string_view sOwner) {
  InitSodium();
  ZqAssert(!sSecret.empty() && sSecret.size() <= kMaxSecret, "ZqSealSecret: secret size");
  // An office types the password once a year, offline attacks get the file: the moderate cost.
  const bool bMin = PasswordHashCost() == TPwHashCost::phcMinimal;
  const uint64_t nOps = bMin ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_MODERATE;
  const uint64_t nMem = bMin ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_MODERATE;
  unsigned char aSalt[crypto_pwhash_SALTBYTES], aNonce[crypto_secretbox_NONCEBYTES];
  // Fresh salt and nonce for each call: sealing the same secret twice gives different texts,
  // though the id stays equal.
  randombytes_buf(aSalt, sizeof aSalt);
  randombytes_buf(aNonce, sizeof aNonce);
  unsigned char aKey[crypto_secretbox_KEYBYTES];
  const std::string_view Salt(reinterpret_cast<const char*>(aSalt), sizeof aSalt);
  if (!DeriveBoxKey(aKey, sPassword, nOps, nMem, Salt))
    throw EZqError("De sleutel kon niet versleuteld worden (onvoldoende geheugen).");
  std::string sBox(crypto_secretbox_MACBYTES + sSecret.size(), '\0');
  crypto_secretbox_easy(reinterpret_cast<unsigned char*>(sBox.data()), Bytes(sSecret), sSecret.size(), aNonce, aKey);
  sodium_memzero(aKey, sizeof aKey);
  const std::string sId = SecretId(sSecret);
  TSealParts P;
  P.nOps = nOps;
  P.nMem = nMem;
  P.Salt = Salt;
  P.Nonce = std::string_view(reinterpret_cast<const char*>(aNonce), sizeof aNonce);
  P.Id = sId;
  P.Owner = sOwner;
  P.Box = sBox;
  return Build(P);
}

TZqSealOpen ZqOpenSealedSecret(std::string_view sSealed, std::string_view sPassword, std::string& sSecret) {
  InitSodium();
  TSealParts P;
  const TZqSealOpen Res = Parse(sSealed, P);
  if (Res != TZqSealOpen::soOpened) return Res;
  unsigned char aKey[crypto_secretbox_KEYBYTES];
  // A false result here is a failure of the derivation itself, such as too little memory. A wrong
  // password still derives a key and shows only when the box is opened.
  if (!DeriveBoxKey(aKey, sPassword, P.nOps, P.nMem, P.Salt))
    throw EZqError("De herstelkopie van de sleutel kon niet geopend worden (onvoldoende geheugen).");
  std::string sOut(P.Box.size() - crypto_secretbox_MACBYTES, '\0');
  const bool bOk = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(sOut.data()), Bytes(P.Box),
                                              P.Box.size(), Bytes(P.Nonce), aKey) == 0;
  sodium_memzero(aKey, sizeof aKey);
  // The checksum held, so a box that does not open was sealed with another password.
  if (!bOk) return TZqSealOpen::soWrongPassword;
  // The box's MAC does not cover the header, so the id is compared with the secret that came out.
  // On a mismatch sSecret stays untouched.
  if (sodium_memcmp(SecretId(sOut).data(), P.Id.data(), kIdBytes) != 0) {
    sodium_memzero(sOut.data(), sOut.size());
    return TZqSealOpen::soDamaged;
  }
  sSecret = std::move(sOut);
  return TZqSealOpen::soOpened;
}

bool ZqSealedSecretIsOf(std::string_view sSealed, std::string_view sSecret) {
  InitSodium();
  TSealParts P;
  return Parse(sSealed, P) == TZqSealOpen::soOpened &&
         sodium_memcmp(SecretId(sSecret).data(), P.Id.data(), kIdBytes) == 0;
}

std::optional<std::string> ZqSealedSecretOwner(std::string_view sSealed) {
  InitSodium();
  TSealParts P;
  if (Parse(sSealed, P) != TZqSealOpen::soOpened) return std::nullopt;
  return std::string(P.Owner);
}

std::string ZqSealedSecretWithOwner(std::string_view sSealed, std::string_view sOwner) {
  InitSodium();
  TSealParts P;
  if (Parse(sSealed, P) != TZqSealOpen::soOpened || sOwner.size() > ZQ_SEALED_OWNER_MAX) return {};
  // Salt, nonce, id and box are carried over unchanged, so the same password still opens the
  // result. Build writes the current version and a new checksum, which also turns a version 1 seal
  // into version 2.
  P.Owner = sOwner;
  return Build(P);
}
