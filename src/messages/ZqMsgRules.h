#pragma once
// The program's own check of an outgoing document against the rules of the standard's rule
// report that a municipality applies on top of the XSD: those that can be checked within
// the message, and, for a claim, those against the program's own earlier claims. A
// document that breaks one is refused before its text exists, so it is never stored,
// placed or sent. Every document's save check runs it (ZqMsg::NewRoot).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/ZqError.h"
#include "platform/xml/ZqXmlWriter.h"

// The answer a claim line got from the municipality.
enum class TZqLineAnswer { Open, Approved, Rejected };

// What identifies a claim line for TR389/TR416: allocation, product and product period.
struct TZqClaimKey {
  int32_t nTwsNr = 0;
  std::string sCat, sCode;
  int32_t nBegin = 0, nEnd = 0;
  bool operator==(const TZqClaimKey&) const = default;
};

// A line of one of the program's earlier claim messages of the same domain.
struct TZqEarlierLine {
  std::string sRef, sPrevRef;
  bool bCredit = false;
  TZqLineAnswer Answer = TZqLineAnswer::Open;
  TZqClaimKey Key;
};

// An allocation as received (301): its period and unit (0: none given).
struct TZqAllocation {
  int32_t nBegin = 0, nEnd = 0;
  int nUnit = 0;
};

// What a claim's check reads of the program's own history: the claim messages stored
// before this one, to the same municipality's domain, and the allocations received.
class IZqClaimHistory {
 public:
  virtual ~IZqClaimHistory() = default;
  // The earlier lines whose ReferentieNummer or VorigReferentieNummer is one of Refs, or
  // whose allocation is one of TwsNrs.
  virtual std::vector<TZqEarlierLine> EarlierLines(const std::vector<std::string>& Refs,
                                                   const std::vector<int32_t>& TwsNrs) = 0;
  virtual bool ClaimNumberUsedBefore(const std::string& sNumber) = 0;
  virtual std::optional<TZqAllocation> Allocation(int32_t nTwsNr) = 0;
};

// One rule broken: its code and where, in the user's words ("cliënt 123456782, toewijzing
// 1001, periode 01-01-2024 t/m 31-01-2024").
struct TZqRuleBreak {
  std::string sCode;
  std::string sWhere;
};

// The rules checked, in the order they are told: code, what it asks (Dutch, our own
// words) and what the user can do about it.
struct TZqMsgRuleInfo {
  const char* sCode;
  const char* sRule;
  const char* sTodo;
};
const std::vector<TZqMsgRuleInfo>& ZqMsgRules();

// Every rule the document breaks; pHistory null: the rules within the message only.
std::vector<TZqRuleBreak> ZqFindRuleBreaks(const TZqXmlOutDocument& Doc, IZqClaimHistory* pHistory);

// A document refused by the rule check; its text names each rule, line and remedy in Dutch.
class EZqMsgRuleBroken : public EZqError {
 public:
  explicit EZqMsgRuleBroken(std::vector<TZqRuleBreak> Breaks);
  const std::vector<TZqRuleBreak>& Breaks() const { return m_Breaks; }

 private:
  std::vector<TZqRuleBreak> m_Breaks;
};

// Raises EZqMsgRuleBroken when the document breaks a rule.
void ZqCheckMsgRules(const TZqXmlOutDocument& Doc, IZqClaimHistory* pHistory);
