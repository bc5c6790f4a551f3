// A received message file as the Inbox reads it: loaded (an envelope unwrapped), then
// classified and asked for its code, release and ids. Refusals are good outcomes; a crash,
// hang or runaway memory is not.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "FuzzInputFile.h"
#include "components/ZqVecozoXmlParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  static TFuzzInputFile File("CID-{0b0e2f32-5f8d-4f2b-9d34-2a1c3e4f5a6b}.xml");
  const std::string sFile = File.Write(pData, nSize);
  try {
    TZqVecozoReader Rd;
    if (!Rd.LoadFromFile(sFile)) return 0;
    (void)Rd.VecozoXmlType();
    (void)Rd.ConversationIDDef("");
    (void)Rd.TraceerIDDef("");
    try {
      (void)Rd.WMOJW_BerichtCode();
      (void)Rd.WMOJW_BerichtVersie();
      Rd.WMOJW_AssertBerichtVersieSupported();
    } catch (const std::exception&) {
    }
    (void)Rd.FoutBericht_GetResults();
  } catch (const std::exception&) {
  }
  return 0;
}
