/*
 * Posts a SOAP envelope and turns the answer into either the returned body or an exception. The
 * body is searched for a fault before the HTTP status is judged, since a fault explains more than
 * the number does. Elements are matched by local name, so the namespace prefix a service picks
 * makes no difference.
 */
#include "platform/net/ZqSoap.h"

#include <pugixml.hpp>

#include <cstring>

#include <fmt/printf.h>

namespace {

// "soap:Body" gives "Body". The result points into sName, so it lives no longer than that text.
const char* LocalName(const char* sName) {
  const char* p = std::strchr(sName, ':');
  return p ? p + 1 : sName;
}

// Searches direct children only. A null N has none and gives a null node, so calls can be nested
// unchecked.
pugi::xml_node Child(pugi::xml_node N, const char* sLocal) {
  for (pugi::xml_node C = N.first_child(); C; C = C.next_sibling())
    if (C.type() == pugi::node_element && std::strcmp(LocalName(C.name()), sLocal) == 0) return C;
  return {};
}

std::string Trim(std::string s) {
  const char* ws = " \t\r\n";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// All text below a node, joined by blanks.
std::string AllText(pugi::xml_node N) {
  std::string s;
  struct TWalker : pugi::xml_tree_walker {
    std::string* p;
    bool for_each(pugi::xml_node& n) override {
      if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
        std::string t = Trim(n.value());
        if (!t.empty()) {
          if (!p->empty()) *p += ' ';
          *p += t;
        }
      }
      return true;
    }
  } W;
  W.p = &s;
  N.traverse(W);
  return s;
}

}  // namespace

bool ZqSoapParseFault(const std::string& sBody, std::string& sReason, std::string& sDetail, std::string& sCode) {
  sReason.clear();
  sDetail.clear();
  sCode.clear();
  pugi::xml_document Doc;
  // A body that does not parse is no fault; ZqSoap12Call then goes by its status.
  if (!Doc.load_buffer(sBody.data(), sBody.size(), pugi::parse_default & ~pugi::parse_doctype)) return false;
  pugi::xml_node Env = Doc.document_element();
  if (std::strcmp(LocalName(Env.name()), "Envelope") != 0) return false;
  pugi::xml_node Fault = Child(Child(Env, "Body"), "Fault");
  if (!Fault) return false;
  // Nested code values are joined: a Value "soap:Sender" with a Subcode Value "x:Bad" gives
  // "soap:Sender x:Bad".
  if (pugi::xml_node Reason = Child(Fault, "Reason")) {
    sReason = AllText(Reason);
    sCode = AllText(Child(Fault, "Code"));
    sDetail = AllText(Child(Fault, "Detail"));
  } else {  // SOAP 1.1 form
    sReason = AllText(Child(Fault, "faultstring"));
    sCode = AllText(Child(Fault, "faultcode"));
    sDetail = AllText(Child(Fault, "detail"));
  }
  if (sReason.empty()) sReason = "SOAP fault";
  return true;
}

std::string ZqSoap12Call(const std::string& sUrl, const std::string& sAction, const std::string& sEnvelope,
                         const TZqHttpOptions& Options) {
  std::string sType = "application/soap+xml; charset=utf-8";
  if (!sAction.empty()) sType += "; action=\"" + sAction + "\"";
  std::string sBody = sEnvelope;
  TZqHttpResponse Resp =
      ZqHttpRequest("POST", sUrl, &sBody, {{"Content-Type", sType}, {"Accept", "application/soap+xml"}}, nullptr, Options);
  std::string sReason, sDetail, sCode;
  // A fault raises under any status, 200 included.
  if (ZqSoapParseFault(Resp.sBody, sReason, sDetail, sCode)) {
    std::string sMsg = sReason;
    if (!sDetail.empty() && sDetail != sReason) sMsg += ": " + sDetail;
    // A fault normally comes with status 500; any other status is named.
    if (Resp.nStatus != 500 && Resp.nStatus != 200) sMsg += fmt::sprintf(" (%d)", static_cast<int64_t>(Resp.nStatus));
    throw EZqSoapFault(sMsg, Resp.nStatus, sCode);
  }
  // ZqFateOfStatus speaks only of 400 and above, so a 302 without a fault is set to refused here.
  if (Resp.nStatus < 200 || Resp.nStatus >= 300)
    throw EZqHttpError(fmt::sprintf("HTTP-fout (%d) van %s", static_cast<int64_t>(Resp.nStatus), sUrl), Resp.nStatus,
                       Resp.nStatus >= 400 ? ZqFateOfStatus(Resp.nStatus) : TZqRequestFate::rfRefused);
  // The request did reach the peer, which may have acted on it, hence a lost answer and not a
  // refusal.
  if (Trim(Resp.sBody).empty())
    throw EZqHttpError(fmt::sprintf("Leeg antwoord ontvangen van %s", sUrl), Resp.nStatus,
                       TZqRequestFate::rfAnswerLost);
  return Resp.sBody;
}
