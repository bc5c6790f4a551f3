/*
 * Turns codes and cent amounts into text, reads signed amounts and elements from message XML, and
 * looks up whether a message, client or product code is already stored.
 */
#include "exchange/DataModule_ImportUtils.h"

#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"

namespace ImportUtils {

std::string FinText(int nFin) {
  switch (nFin) {
    case 0: return "WMO";
    case 1: return "JW";
    case 2: return "WLZ";
    default: return "???";
  }
}

std::string MaskedBsn(int64_t nBsn) { return "xxxxx" + std::to_string((nBsn < 0 ? -nBsn : nBsn) % 10000); }

std::string EuroText(int64_t n_ct) { return Format("€ %.2f", static_cast<double>(n_ct) / 100.0); }

int64_t SignedAmount(TZqXmlNode Node, std::string_view sBedrag, std::string_view sDebetCredit) {
  const int64_t n = GetXPathIntValDef(Node, {sBedrag}, 0);
  // Just an exact "C" negates: 1250 with "C" gives -1250. A missing indicator leaves the sign
  // alone, a missing amount counts as 0.
  return GetXPathValueDef(Node, {sDebetCredit}, "") == "C" ? -n : n;
}

TZqXmlNode NeedChild(TZqXmlNode Node, std::string_view sName) { return GetChildExp(Node, sName); }

TZqXmlNode FirstElement(TZqXmlNode Node) {
  if (Node.IsNil()) return {};
  // Steps over non-element nodes, such as whitespace text between tags.
  for (TZqXmlNode c = Node.FirstChild(); c; c = c.NextSibling())
    if (c.IsElement()) return c;
  return {};
}

TZqXmlNode NextElement(TZqXmlNode Node) {
  for (TZqXmlNode c = Node.NextSibling(); c; c = c.NextSibling())
    if (c.IsElement()) return c;
  return {};
}

int32_t FindImportedMsg(TDM& Dm, const std::string& sStadRef, int nStad, int nMsgType, int nFin) {
  // The joins give a row per matching product, hence DISTINCT; a message without a product of nFin
  // is not found.
  std::string sSql =
      "SELECT DISTINCT MH.FID FROM MSG_HDR MH, MSG_PROD MP, PRODUCTEN P WHERE MH.FSTAD_REF_NBR = :P1 "
      "AND MH.FMSG_TYPE = :P2 AND MH.FID = MP.FMSG AND MP.FPROD = P.FID AND P.FFIN = :P3";
  TSqlParams Params{sStadRef, IntStr(nMsgType), IntStr(nFin)};
  // Municipality 0 still filters. Its value is added last, to line up with :P4.
  if (nStad >= 0) {
    sSql += " AND MH.FSTAD = :P4";
    Params.push_back(IntStr(nStad));
  }
  return Dm.DbGetIntFmtDef(sSql, Params, 0);
}

}  // namespace ImportUtils

// Runs on the global DM, which must be set before the call.
bool ClientExistsByBsn(int32_t nBsn) {
  return DM->DbGetIntFmtDef("SELECT COUNT(*) FROM CLIENTEN WHERE FBSN = :P1", {std::to_string(nBsn)}, 0) > 0;
}

bool ProdCodeExists(const std::string& sCode) {
  return DM->DbGetIntFmtDef("SELECT COUNT(*) FROM PRODCODES WHERE FCODE = :P1", {sCode}, 0) > 0;
}
