#pragma once
// What a claim's rule check reads of the program's own history: the claim messages stored
// before it in its domain (their lines and answers) and the allocations received.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "messages/ZqMsgRules.h"

class TDM;

class TDmClaimHistory : public IZqClaimHistory {
 public:
  // The history as the claim message nMsgID sees it: of its domain and municipality.
  TDmClaimHistory(TDM& Dm, int32_t nMsgID, int32_t nFin, int32_t nStad)
      : m_Dm(Dm), m_nMsgID(nMsgID), m_nFin(nFin), m_nStad(nStad) {}

  std::vector<TZqEarlierLine> EarlierLines(const std::vector<std::string>& Refs,
                                           const std::vector<int32_t>& TwsNrs) override;
  bool ClaimNumberUsedBefore(const std::string& sNumber) override;
  std::optional<TZqAllocation> Allocation(int32_t nTwsNr) override;

 private:
  TDM& m_Dm;
  int32_t m_nMsgID, m_nFin, m_nStad;
};
