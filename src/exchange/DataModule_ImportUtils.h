#pragma once
// Small helpers shared by the imports of received messages.
#include <cstdint>
#include <string>

#include "components/ZqXmlUtils.h"
#include "database/DataModule.h"

namespace ImportUtils {

inline std::string IntStr(int64_t n) { return std::to_string(n); }
// "WMO" or "JW" (the financing without the ZIN/PGB part).
std::string FinText(int nFin);
// "xxxxx" and the last four digits, for log and assertion texts.
std::string MaskedBsn(int64_t nBsn);
// "€ %.2f" of the cents with the user's decimal mark.
std::string EuroText(int64_t n_ct);
// "8001", "0200" and the empty code approve; any other code rejects.
inline bool RetCodeApproves(const std::string& s) { return s.empty() || s == "0200" || s == "8001"; }
// The signed amount of a Bedrag/DebetCredit pair below Node ("C" is negative).
int64_t SignedAmount(TZqXmlNode Node, std::string_view sBedrag, std::string_view sDebetCredit);
// The element below Node; raises the lookup text when it is absent.
TZqXmlNode NeedChild(TZqXmlNode Node, std::string_view sName);
// The first child element (nil when none).
TZqXmlNode FirstElement(TZqXmlNode Node);
TZqXmlNode NextElement(TZqXmlNode Node);
// The first id of the duplicate test of a received message of type nMsgType from
// municipality nStad (nStad below 0: any) with the municipality's reference, for
// trajectories of financing nFin; 0 when none.
int32_t FindImportedMsg(TDM& Dm, const std::string& sStadRef, int nStad, int nMsgType, int nFin);

}  // namespace ImportUtils

// "SELECT COUNT(*) FROM CLIENTEN WHERE FBSN = ..." on the global DM gives more than 0.
bool ClientExistsByBsn(int32_t nBsn);
// The code is one of the product codes (PRODCODES) of the global DM.
bool ProdCodeExists(const std::string& sCode);
