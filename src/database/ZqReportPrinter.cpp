/*
 * Holds the values for a report and fills them into texts that contain codes. Values are kept as
 * "key=value" strings in a list per detail, with the details grouped per master; both indexes
 * start at 0. SetItem makes positions as needed, while the reading methods go through Position and
 * treat an absent one as having no values. TranslateCodes takes the values of one position, so
 * these must be set before a text is translated.
 */
#include "database/ZqReportPrinter.h"

#include <utility>

#include "components/ZQUtils.h"

namespace {

// Refuses negative indexes only. One that is too high is left to the caller: SetItem grows the
// lists, the readers report nothing found.
void CheckIndex(int32_t nIdx) {
  if (nIdx < 0) RaiseZq(Format("List index out of bounds (%d)", nIdx));
}

// Only A to Z change; other bytes, such as those of accented letters in UTF-8, must match exactly.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

size_t FindNoCase(const std::string& sText, const std::string& sPart, size_t nFrom) {
  // An empty part has to count as not found: it would match at every position and keep
  // ReplaceAllNoCase running forever.
  if (sPart.empty() || sPart.size() > sText.size()) return std::string::npos;
  for (size_t i = nFrom; i + sPart.size() <= sText.size(); ++i) {
    size_t k = 0;
    while (k < sPart.size() && LowerAscii(sText[i + k]) == LowerAscii(sPart[k])) ++k;
    if (k == sPart.size()) return i;
  }
  return std::string::npos;
}

// Every occurrence, case-insensitively; the replacement itself is not searched again.
void ReplaceAllNoCase(std::string& sText, const std::string& sOld, const std::string& sNew) {
  size_t nPos = 0;
  while ((nPos = FindNoCase(sText, sOld, nPos)) != std::string::npos) {
    sText.replace(nPos, sOld.size(), sNew);
    // Stepping over the new text lets a value contain its own code without an endless loop.
    nPos += sNew.size();
  }
}

std::string EntryKey(const std::string& sEntry) { return sEntry.substr(0, sEntry.find('=')); }

// The split is at the first '=', so a value may contain more of them: "<x>=a=b" has the value
// "a=b".
std::string EntryValue(const std::string& sEntry) {
  const size_t nEq = sEntry.find('=');
  return nEq == std::string::npos ? std::string() : sEntry.substr(nEq + 1);
}

int IndexOfKey(const TZqReportPrinter::TKeyValues& List, const std::string& sKey) {
  for (size_t i = 0; i < List.size(); ++i)
    if (IsSameText(EntryKey(List[i]), sKey)) return static_cast<int>(i);
  return -1;
}

}  // namespace

TZqReportPrinter::TZqReportPrinter(std::initializer_list<std::string> IgnoreCodes) : m_IgnoreCodes(IgnoreCodes) {}

TZqReportPrinter::TZqReportPrinter(std::vector<std::string> IgnoreCodes) : m_IgnoreCodes(std::move(IgnoreCodes)) {}

TZqReportPrinter::~TZqReportPrinter() = default;

void TZqReportPrinter::Clear() { m_Masters.clear(); }

void TZqReportPrinter::SetItem(const std::string& sKey, const std::string& sValue, int32_t nMasterIdx,
                               int32_t nDetailIdx) {
  CheckIndex(nMasterIdx);
  CheckIndex(nDetailIdx);
  // Skipped positions come into being empty: setting master 2 first also creates 0 and 1, and
  // MasterMaxIdx then answers 2.
  if (static_cast<size_t>(nMasterIdx) >= m_Masters.size()) m_Masters.resize(static_cast<size_t>(nMasterIdx) + 1);
  std::vector<TKeyValues>& Details = m_Masters[static_cast<size_t>(nMasterIdx)];
  if (static_cast<size_t>(nDetailIdx) >= Details.size()) Details.resize(static_cast<size_t>(nDetailIdx) + 1);
  TKeyValues& List = Details[static_cast<size_t>(nDetailIdx)];
  const int nIdx = IndexOfKey(List, sKey);
  // An empty value removes a key that exists but adds one that does not, as "key=", which makes
  // TranslateCodes blank out that code. An update keeps the key's first spelling.
  if (nIdx < 0)
    List.push_back(sKey + "=" + sValue);
  else if (sValue.empty())
    List.erase(List.begin() + nIdx);
  else
    List[static_cast<size_t>(nIdx)] = EntryKey(List[static_cast<size_t>(nIdx)]) + "=" + sValue;
}

// The answer points into the lists themselves, so it must not be kept across a later SetItem or
// Clear. The detail index is checked only once the master is known to exist.
const TZqReportPrinter::TKeyValues* TZqReportPrinter::Position(int32_t nMasterIdx, int32_t nDetailIdx) const {
  CheckIndex(nMasterIdx);
  if (static_cast<size_t>(nMasterIdx) >= m_Masters.size()) return nullptr;
  CheckIndex(nDetailIdx);
  const std::vector<TKeyValues>& Details = m_Masters[static_cast<size_t>(nMasterIdx)];
  if (static_cast<size_t>(nDetailIdx) >= Details.size()) return nullptr;
  return &Details[static_cast<size_t>(nDetailIdx)];
}

bool TZqReportPrinter::GetKeyValues(const TKeyValues*& KeyValues, int32_t nMasterIdx, int32_t nDetailIdx) const {
  KeyValues = Position(nMasterIdx, nDetailIdx);
  return KeyValues != nullptr;
}

// The default is for an absent position or key; a key stored with an empty value answers the empty
// text.
std::string TZqReportPrinter::GetItemDef(const std::string& sKey, int32_t nMasterIdx, int32_t nDetailIdx,
                                         const std::string& sDefault) const {
  const TKeyValues* pList = Position(nMasterIdx, nDetailIdx);
  if (!pList) return sDefault;
  const int nIdx = IndexOfKey(*pList, sKey);
  return nIdx < 0 ? sDefault : EntryValue((*pList)[static_cast<size_t>(nIdx)]);
}

bool TZqReportPrinter::ItemExists(const std::string& sKey, int32_t nMasterIdx, int32_t nDetailIdx) const {
  const TKeyValues* pList = Position(nMasterIdx, nDetailIdx);
  return pList && IndexOfKey(*pList, sKey) >= 0;
}

int32_t TZqReportPrinter::MasterMaxIdx() const { return static_cast<int32_t>(m_Masters.size()) - 1; }

// A master that does not exist answers -1, just like one without details, so a loop from 0 up to
// the result runs zero times.
int32_t TZqReportPrinter::DetailMaxIdx(int32_t nMasterIdx) const {
  CheckIndex(nMasterIdx);
  if (static_cast<size_t>(nMasterIdx) >= m_Masters.size()) return -1;
  return static_cast<int32_t>(m_Masters[static_cast<size_t>(nMasterIdx)].size()) - 1;
}

std::string TZqReportPrinter::TranslateCodes(const std::string& sInput, int32_t nMasterIdx,
                                             int32_t nDetailIdx) const {
  std::string sResult = sInput;
  // A quick way out that also sets a rule: in a text without '<' nothing is replaced, not even a
  // key written without that sign.
  if (sInput.find('<') == std::string::npos) return sResult;
  // Ignored codes go first, so the same code inside a filled-in value stays. The entries then run
  // in stored order, and a later key is also replaced within values put in by earlier ones.
  for (const std::string& sCode : m_IgnoreCodes) ReplaceAllNoCase(sResult, sCode, "");
  if (const TKeyValues* pList = Position(nMasterIdx, nDetailIdx))
    for (const std::string& sEntry : *pList) ReplaceAllNoCase(sResult, EntryKey(sEntry), EntryValue(sEntry));
  return sResult;
}
