/*
 * Builds the IsAlive request without a header and reads the answer by local names: "true" and "1"
 * both count as available, and an answer without a result object returns false with Resp
 * untouched.
 */
#include "exchange/isalive_v1.h"

#include "exchange/VecozoSoap.h"

std::string IsAliveSoapAction() { return VzNsIsAliveAction(); }

std::string BuildIsAliveEnvelope() {
  return VzEnvelope({{"ia", VzNsIsAlive()}, {"m", VzNsIsAliveMessages()}}, "",
                    "<ia:IsAlive><m:IsAliveRequest/></ia:IsAlive>");
}

bool ParseIsAliveResponse(const std::string& sXml, IsAliveResponse& Resp) {
  pugi::xml_document Doc;
  VzLoadAnswer(Doc, sXml);
  pugi::xml_node R = VzFind(VzChild(Doc.document_element(), "Body"), "IsAliveResult");
  if (!R) return false;
  std::string s = VzText(R, {"Resultaat"});
  Resp.Resultaat = s == "true" || s == "1";
  return true;
}
