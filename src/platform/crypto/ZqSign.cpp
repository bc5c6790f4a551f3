/*
 * Derives an Ed25519 key pair from a secret and a context, signs texts with it and verifies such
 * signatures; public keys and signatures travel as hex. ZqQueryProofText puts query parameters in
 * a fixed order, so that signer and verifier can arrive at the same text. A TZqSignKey gets its
 * key from Derive or by copying; an empty or cleared one raises EZqAssertionFailed when asked for
 * its public half or a signature.
 */
#include "platform/crypto/ZqSign.h"

#include <sodium.h>

#include <algorithm>

#include "platform/base/ZqError.h"

namespace {

void InitSodium() {
  if (sodium_init() < 0) throw EZqError("De cryptografische bibliotheek kon niet gestart worden.");
}

std::string Hex(const unsigned char* p, size_t n) {
  // sodium_bin2hex also writes a terminating NUL: 32 bytes need 65 characters, and pop_back leaves
  // 64.
  std::string s(n * 2 + 1, '\0');
  sodium_bin2hex(s.data(), s.size(), p, n);
  s.pop_back();
  return s;
}

bool FromHex(std::string_view sHex, unsigned char* p, size_t n) {
  size_t nGot = 0;
  // The exact length is required, so a truncated or longer text is rejected rather than partly
  // decoded.
  return sHex.size() == n * 2 &&
         sodium_hex2bin(p, n, sHex.data(), sHex.size(), nullptr, &nGot, nullptr) == 0 && nGot == n;
}

}  // namespace

TZqSignKey::~TZqSignKey() { Clear(); }

// A copy holds the secret too, and each object wipes its own in its destructor.
TZqSignKey::TZqSignKey(const TZqSignKey& Other) : m_Secret(Other.m_Secret), m_Public(Other.m_Public), m_bSet(Other.m_bSet) {}

TZqSignKey& TZqSignKey::operator=(const TZqSignKey& Other) {
  if (this != &Other) {
    m_Secret = Other.m_Secret;
    m_Public = Other.m_Public;
    m_bSet = Other.m_bSet;
  }
  return *this;
}

void TZqSignKey::Clear() {
  // A plain memset could be optimised away for memory that is about to die; sodium_memzero is not.
  sodium_memzero(m_Secret.data(), m_Secret.size());
  m_bSet = false;
}

TZqSignKey TZqSignKey::Derive(std::string_view sSecret, std::string_view sContext) {
  InitSodium();
  // The context is the hash's key, so one secret gives unrelated keys for unrelated uses.
  unsigned char aCtx[crypto_generichash_KEYBYTES];
  crypto_generichash(aCtx, sizeof aCtx, reinterpret_cast<const unsigned char*>(sContext.data()), sContext.size(),
                     nullptr, 0);
  unsigned char aSeed[crypto_sign_SEEDBYTES];
  crypto_generichash(aSeed, sizeof aSeed, reinterpret_cast<const unsigned char*>(sSecret.data()), sSecret.size(),
                     aCtx, sizeof aCtx);
  TZqSignKey K;
  crypto_sign_seed_keypair(K.m_Public.data(), K.m_Secret.data(), aSeed);
  sodium_memzero(aSeed, sizeof aSeed);
  K.m_bSet = true;
  return K;
}

std::string TZqSignKey::PublicHex() const {
  if (!m_bSet) throw EZqAssertionFailed("TZqSignKey without a key");
  return Hex(m_Public.data(), m_Public.size());
}

std::string TZqSignKey::SignHex(std::string_view sText) const {
  if (!m_bSet) throw EZqAssertionFailed("TZqSignKey without a key");
  unsigned char aSig[crypto_sign_BYTES];
  crypto_sign_detached(aSig, nullptr, reinterpret_cast<const unsigned char*>(sText.data()), sText.size(),
                       m_Secret.data());
  return Hex(aSig, sizeof aSig);
}

bool ZqVerifySignature(std::string_view sPublicHex, std::string_view sText, std::string_view sSigHex) {
  InitSodium();
  unsigned char aPub[crypto_sign_PUBLICKEYBYTES], aSig[crypto_sign_BYTES];
  if (!FromHex(sPublicHex, aPub, sizeof aPub) || !FromHex(sSigHex, aSig, sizeof aSig)) return false;
  return crypto_sign_verify_detached(aSig, reinterpret_cast<const unsigned char*>(sText.data()), sText.size(),
                                     aPub) == 0;
}

std::string ZqQueryProofText(std::string_view sDomain, std::vector<std::pair<std::string, std::string>> Params,
                             std::string_view sSigName) {
  std::erase_if(Params, [&](const auto& P) { return P.first == sSigName; });
  // With sDomain "d", sSigName "sig" and the pairs b=2, sig=x, a=1 the text is "d", "a=1" and
  // "b=2", each ended by a line feed.
  std::sort(Params.begin(), Params.end());
  std::string s(sDomain);
  s += '\n';
  for (const auto& [sName, sValue] : Params) s += sName + "=" + sValue + "\n";
  return s;
}
