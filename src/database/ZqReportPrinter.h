#pragma once
// Values for the "<key>" placeholders of one print from a workbook template,
// arranged by position (master index, detail index). Keys compare
// case-insensitively and must not contain "=".
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

class TZqReportPrinter {
 public:
  // One position's entries, each "key=value", in the order they were set.
  using TKeyValues = std::vector<std::string>;

  explicit TZqReportPrinter(std::initializer_list<std::string> IgnoreCodes = {});
  explicit TZqReportPrinter(std::vector<std::string> IgnoreCodes);
  ~TZqReportPrinter();

  // Removes every position; the ignore codes stay.
  void Clear();
  // An empty value removes an existing key (a new key is stored even when empty).
  void SetItem(const std::string& sKey, const std::string& sValue, int32_t nMasterIdx, int32_t nDetailIdx);
  std::string GetItemDef(const std::string& sKey, int32_t nMasterIdx, int32_t nDetailIdx,
                         const std::string& sDefault) const;
  bool ItemExists(const std::string& sKey, int32_t nMasterIdx, int32_t nDetailIdx) const;
  // The store's own list of the position (not a copy); false when the position does not exist.
  bool GetKeyValues(const TKeyValues*& KeyValues, int32_t nMasterIdx, int32_t nDetailIdx) const;
  int32_t MasterMaxIdx() const;
  int32_t DetailMaxIdx(int32_t nMasterIdx) const;
  // Removes the ignore codes and replaces the keys of exactly this position.
  std::string TranslateCodes(const std::string& sInput, int32_t nMasterIdx, int32_t nDetailIdx) const;

 private:
  const TKeyValues* Position(int32_t nMasterIdx, int32_t nDetailIdx) const;

  std::vector<std::vector<TKeyValues>> m_Masters;
  std::vector<std::string> m_IgnoreCodes;
};
