#pragma once
// Requests to the sync endpoint with a workstation's proof, for tests that speak to it
// directly.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/crypto/ZqRandom.h"
#include "platform/crypto/ZqSign.h"
#include "syncendpoint/SyncProtocol.h"

// "a=b&c=d" into its pairs, %XX decoded as the endpoint decodes them.
inline std::vector<std::pair<std::string, std::string>> SyncQueryPairs(const std::string& sQuery) {
  const auto Decode = [](const std::string& s) {
    std::string o;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '%' && i + 2 < s.size()) {
        o += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        o += s[i];
      }
    }
    return o;
  };
  std::vector<std::pair<std::string, std::string>> Params;
  for (size_t n = 0; n < sQuery.size();) {
    size_t e = sQuery.find('&', n);
    if (e == std::string::npos) e = sQuery.size();
    const std::string sPair = sQuery.substr(n, e - n);
    const size_t nEq = sPair.find('=');
    Params.emplace_back(Decode(sPair.substr(0, nEq)), nEq == std::string::npos ? "" : Decode(sPair.substr(nEq + 1)));
    n = e + 1;
  }
  return Params;
}

// The query with Ts, Nonce, Key and Sig added as a workstation holding Key adds them.
inline std::string SyncSignedQuery(const std::string& sQuery, const TZqSignKey& Key, int64_t tTs,
                                   const std::string& sNonce = ZqRandomHex(16)) {
  const std::string sProof = "&Ts=" + std::to_string(tTs) + "&Nonce=" + sNonce + "&Key=" + Key.PublicHex();
  const std::string sSig = Key.SignHex(ZqQueryProofText(SYNC_PROOF_DOMAIN, SyncQueryPairs(sQuery + sProof), "Sig"));
  return sQuery + sProof + "&Sig=" + sSig;
}
