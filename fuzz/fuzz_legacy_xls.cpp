// The legacy .xls reader over arbitrary bytes: it may refuse them, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/base/ZqError.h"
#include "platform/workbook/ZqXlsLegacyReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  TZqWorkbook Book;
  try {
    ZqLoadXlsData(std::string_view(reinterpret_cast<const char*>(pData), nSize), "fuzz.xls", Book);
  } catch (const EZqError&) {
  }
  return 0;
}
