/*
 * Builds the SOAP text that delivers one message and reads the identifiers from the answer.
 * Headers and body are joined as strings in a fixed order and wrapped by VzEnvelope, which
 * declares their prefixes. The addressees are written without a namespace, so the finished
 * envelope still has to pass through RioPushBeforeExecute before it is sent. The answer takes the
 * route through VzLoadAnswer and is searched by local name.
 */
#include "exchange/VecozoPush_V3.h"

#include "exchange/VecozoSoap.h"
#include "platform/crypto/ZqBase64.h"

namespace {

// Relatie content is written unqualified; the fix-up places list items in push-types.
std::string RelatieContent(const Relatie& R) {
  // The t prefix places the sender's parts in push-types directly; the addressees reach the same
  // namespace through the later rewrite.
  std::string s = VzElem("t:Rol", R.Rol);
  if (R.Code) s += VzElem("t:Code", *R.Code);
  return s;
}

// An unset value leaves the element out, while a set but empty string still writes an empty
// element.
std::string OptElem(const char* sQName, const std::optional<std::string>& v) {
  return v ? VzElem(sQName, *v) : std::string();
}

}  // namespace

std::string PushSoapAction(const std::string& sOperation) { return VzNsPush() + "/" + sOperation; }

std::string BuildIndienenBerichtEnvelope(const VerwerkingscontextHeader& Vc, const ConversatieHeader& Conv,
                                         const ReferentieHeader& Ref, const RouteringHeader& Rout,
                                         const IndienenBerichtRequest& Req) {
  std::string sH;
  sH += "<bu:VerwerkingscontextHeader>";
  for (const auto& A : Vc.Aspect) {
    sH += "<h:Aspect>" + VzElem("t:Sleutel", A.Sleutel);
    // One key may carry several values; each becomes its own Waarde after the single Sleutel.
    for (const auto& W : A.Waarde) sH += VzElem("t:Waarde", W);
    sH += "</h:Aspect>";
  }
  sH += "</bu:VerwerkingscontextHeader>";

  sH += "<bu:ConversatieHeader>" + OptElem("h:ConversatieId", Conv.ConversatieId) +
        OptElem("h:TraceerId", Conv.TraceerId) + OptElem("h:AlsAntwoordOp", Conv.AlsAntwoordOp) +
        "</bu:ConversatieHeader>";
  sH += "<bu:ReferentieHeader>" + VzElem("h:ReferentieId", Ref.ReferentieId) + "</bu:ReferentieHeader>";

  sH += "<bu:RouteringHeader><h:Afzender>" + RelatieContent(Rout.Afzender) + "</h:Afzender><h:Geadresseerden>";
  for (const auto& G : Rout.Geadresseerden) {
    // The opening tag must stay exactly this text: with a prefix, space or attribute the rewrite
    // would no longer find it, and the addressee would go out unqualified.
    sH += "<Relatie>" + VzElem("Rol", G.Rol);
    if (G.Code) sH += VzElem("Code", *G.Code);
    sH += "</Relatie>";
  }
  sH += "</h:Geadresseerden>" + VzElem("h:Berichttype", Rout.Berichttype) +
        OptElem("h:Berichtsubtype", Rout.Berichtsubtype) +
        VzElem("h:Berichtversie", std::to_string(Rout.Berichtversie)) +
        VzElem("h:Berichtsubversie", std::to_string(Rout.Berichtsubversie)) + VzElem("h:Actie", Rout.Actie) +
        "</bu:RouteringHeader>";

  // Bericht is declared with its base type, so the derived DataBinary is marked.
  std::string sB = "<bu:IndienenBericht><m:Request><m:Bericht xsi:type=\"m:DataBinary\">" +
                   VzElem("m:Data", ZqBase64Encode(Req.Data)) + "</m:Bericht></m:Request></bu:IndienenBericht>";
  return VzEnvelope({{"bu", VzNsPush()},
                     {"m", VzNsPushMessages()},
                     {"t", VzNsPushTypes()},
                     {"h", VzNsPushHeader()},
                     {"xsi", std::string(VZ_NS_XSI)}},
                    sH, sB);
}

void RioPushBeforeExecute(const std::string& /*sMethodName*/, std::string& sSOAPRequest) {
  const std::string sFrom = "<Relatie>";
  const std::string sTo = "<Relatie xmlns=\"" + VzNsPushTypes() + "\">";
  std::string sOut;
  sOut.reserve(sSOAPRequest.size() + 128);
  size_t nPos = 0;
  // Copies the text before each match, then the longer tag, and resumes behind the match. For
  // "a<Relatie>b" the match is at 1, "a" and the new tag are written, and nPos becomes 10, leaving
  // "b" for the final append. Message values cannot match, because VzElem has escaped their "<". A
  // second run changes nothing, since the new tag no longer equals sFrom.
  for (size_t n; (n = sSOAPRequest.find(sFrom, nPos)) != std::string::npos; nPos = n + sFrom.size()) {
    sOut.append(sSOAPRequest, nPos, n - nPos);
    sOut += sTo;
  }
  sOut.append(sSOAPRequest, nPos, std::string::npos);
  sSOAPRequest.swap(sOut);
}

bool ParseIndienenBerichtResponse(const std::string& sXml, IndienenBerichtResponse& Resp) {
  pugi::xml_document Doc;
  VzLoadAnswer(Doc, sXml);
  pugi::xml_node R = VzFind(VzChild(Doc.document_element(), "Body"), "IndienenBerichtResult");
  // Resp is left untouched here; an answer that is not a SOAP envelope has already raised in
  // VzLoadAnswer.
  if (!R) return false;
  // A missing identifier becomes an empty string and the result is still true.
  Resp.ConversatieId = VzText(R, {"ConversatieId"});
  Resp.TraceerId = VzText(R, {"TraceerId"});
  return true;
}
