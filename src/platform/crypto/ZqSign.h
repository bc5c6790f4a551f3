#pragma once
// Signatures that prove a shared secret without showing it: a signing key derived
// one way from the secret (BLAKE2b, then Ed25519), so its public half can be handed
// to a peer that must never learn the secret itself.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TZqSignKey {
 public:
  TZqSignKey() = default;
  ~TZqSignKey();
  TZqSignKey(const TZqSignKey& Other);
  TZqSignKey& operator=(const TZqSignKey& Other);
  // The key of sSecret for the use sContext; the same inputs give the same key.
  static TZqSignKey Derive(std::string_view sSecret, std::string_view sContext);
  bool Empty() const { return !m_bSet; }
  void Clear();
  std::string PublicHex() const;                 // 64 hexadecimal characters
  std::string SignHex(std::string_view sText) const;  // 128 hexadecimal characters

 private:
  std::array<unsigned char, 64> m_Secret{};
  std::array<unsigned char, 32> m_Public{};
  bool m_bSet = false;
};

// Whether sSigHex is the signature of sText by the key whose public half is sPublicHex.
bool ZqVerifySignature(std::string_view sPublicHex, std::string_view sText, std::string_view sSigHex);

// The text a signed query proves: its pairs sorted by name, one "name=value" a line,
// without the pair named sSigName. Names must be unique.
std::string ZqQueryProofText(std::string_view sDomain, std::vector<std::pair<std::string, std::string>> Params,
                             std::string_view sSigName);
