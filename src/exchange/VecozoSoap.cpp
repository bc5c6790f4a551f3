#include "exchange/VecozoSoap.h"

#include <cstring>

#include "platform/net/ZqSoap.h"

namespace {
std::string Uri(std::string_view sPath) { return std::string(VZ_SCHEMA_HOST) + std::string(sPath); }
std::string Urn(std::string_view sTail) { return std::string(VZ_URN_DOMAIN) + std::string(sTail); }
}  // namespace

std::string VzNsPush() { return Uri("/berichtuitwisseling/v3"); }
std::string VzNsPushMessages() { return Uri("/berichtuitwisseling/messages/v3"); }
std::string VzNsPushTypes() { return Uri("/berichtuitwisseling/types/v3"); }
std::string VzNsPushHeader() { return Uri("/berichtuitwisseling/header/v3"); }
std::string VzNsPull() { return Uri("/berichtuitwisseling/pull/v2"); }
std::string VzNsPullMessages() { return Uri("/berichtuitwisseling/pull/messages/v2"); }
std::string VzNsPullTypes() { return Uri("/berichtuitwisseling/pull/types/v2"); }
std::string VzNsIsAlive() { return Urn(":isalive:v1"); }
std::string VzNsIsAliveAction() { return Urn(":v1:isalive"); }
std::string VzNsIsAliveMessages() { return Urn(":messages:isalive:v1"); }

std::string VzXmlEscape(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '"': r += "&quot;"; break;
      case '\'': r += "&apos;"; break;
      default:
        // Control characters other than TAB, LF and CR cannot appear in XML 1.0.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
        r += c;
    }
  }
  return r;
}

std::string VzElem(std::string_view sQName, std::string_view sText) {
  std::string s = "<";
  s += sQName;
  s += '>';
  s += VzXmlEscape(sText);
  s += "</";
  s += sQName;
  s += '>';
  return s;
}

std::string VzEnvelope(std::initializer_list<std::pair<std::string_view, std::string>> Ns,
                       const std::string& sHeaderXml, const std::string& sBodyXml) {
  std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  s += "<soap:Envelope xmlns:soap=\"" + std::string(SOAP12_ENVELOPE_NS) + "\"";
  for (const auto& [sPrefix, sUri] : Ns) s += " xmlns:" + std::string(sPrefix) + "=\"" + VzXmlEscape(sUri) + "\"";
  s += ">";
  if (!sHeaderXml.empty()) s += "<soap:Header>" + sHeaderXml + "</soap:Header>";
  s += "<soap:Body>" + sBodyXml + "</soap:Body></soap:Envelope>";
  return s;
}

void VzLoadAnswer(pugi::xml_document& Doc, const std::string& sXml) {
  // No DOCTYPE processing: received text is untrusted.
  pugi::xml_parse_result R = Doc.load_buffer(sXml.data(), sXml.size(), pugi::parse_default & ~pugi::parse_doctype);
  if (!R || std::strcmp(VzLocalName(Doc.document_element()), "Envelope") != 0)
    RaiseZq(std::string("Ongeldig antwoord van de Vecozo service: ") + (R ? "geen SOAP-envelop" : R.description()));
}

const char* VzLocalName(const pugi::xml_node& N) {
  const char* s = N.name();
  const char* p = std::strchr(s, ':');
  return p ? p + 1 : s;
}

pugi::xml_node VzChild(const pugi::xml_node& N, std::string_view sLocal) {
  for (pugi::xml_node C = N.first_child(); C; C = C.next_sibling())
    if (C.type() == pugi::node_element && sLocal == VzLocalName(C)) return C;
  return {};
}

pugi::xml_node VzFind(const pugi::xml_node& N, std::string_view sLocal) {
  for (pugi::xml_node C = N.first_child(); C; C = C.next_sibling()) {
    if (C.type() != pugi::node_element) continue;
    if (sLocal == VzLocalName(C)) return C;
    if (pugi::xml_node D = VzFind(C, sLocal)) return D;
  }
  return {};
}

std::string VzText(const pugi::xml_node& N, std::initializer_list<std::string_view> Path) {
  pugi::xml_node C = N;
  for (auto s : Path) {
    C = VzChild(C, s);
    if (!C) return {};
  }
  return C.text().get();
}

std::string VzNamespaceOf(const pugi::xml_node& N) {
  std::string sName = N.name();
  size_t p = sName.find(':');
  std::string sAttr = p == std::string::npos ? "xmlns" : "xmlns:" + sName.substr(0, p);
  for (pugi::xml_node C = N; C; C = C.parent()) {
    if (pugi::xml_attribute A = C.attribute(sAttr.c_str())) return A.value();
  }
  return {};
}
