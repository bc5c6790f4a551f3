/*
 * Shared SOAP text and XML reading for the VECOZO services. Outgoing messages are put together as
 * strings: VzElem escapes the values, and VzEnvelope wraps the finished header and body without
 * escaping them again. Incoming text enters through VzLoadAnswer, which enforces size, depth and
 * an Envelope root before callers look inside. The lookup helpers then compare local names only
 * and return null nodes or empty strings for what is absent, so lookups can be chained without
 * checks in between.
 */
#include "exchange/VecozoSoap.h"

#include <cstring>

#include "components/ZqFormat.h"

#include "platform/net/ZqSoap.h"
#include "platform/xml/ZqXmlDom.h"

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
// The version and service name stand in the reverse order of VzNsIsAlive, so the two are not
// interchangeable.
std::string VzNsIsAliveAction() { return Urn(":v1:isalive"); }
std::string VzNsIsAliveMessages() { return Urn(":messages:isalive:v1"); }

// Quotes are escaped too, which makes the result fit for attribute values as well as element text;
// VzEnvelope relies on that for the namespace declarations.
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
        // Bytes from 0x80 up arrive here unchanged thanks to the unsigned comparison, so UTF-8
        // sequences stay whole.
        r += c;
    }
  }
  return r;
}

// Only the text is escaped; the name is written as given, twice, and must be a valid element name
// without attributes.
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
  // Without header content the element is left out entirely, as happens for the pull requests.
  if (!sHeaderXml.empty()) s += "<soap:Header>" + sHeaderXml + "</soap:Header>";
  s += "<soap:Body>" + sBodyXml + "</soap:Body></soap:Envelope>";
  return s;
}

namespace {
// Depth of the deepest element (the root element is 1), up to just past nStopAbove;
// the walk keeps no stack of its own.
int MaxDepth(const pugi::xml_node& Root, int nStopAbove) {
  // Called with the document node as Root, which counts as 0. In <a><b>x</b></a>, a is 1 and b is
  // 2; the text node brings nDepth to 3 but is no element, so the result is 2.
  int nDepth = 0, nMax = 0;
  pugi::xml_node N = Root;
  while (N) {
    if (pugi::xml_node C = N.first_child()) {
      N = C;
      ++nDepth;
      // Leaves at the first element beyond the limit, so a larger result tells only that the limit
      // was passed, not the real depth.
      if (C.type() == pugi::node_element && nDepth > nMax && (nMax = nDepth) > nStopAbove) return nMax;
      continue;
    }
    // Climbs until a node has a next sibling, lowering nDepth with each step; the test on Root
    // keeps the walk inside the subtree.
    while (N && N != Root && !N.next_sibling()) {
      N = N.parent();
      --nDepth;
    }
    if (!N || N == Root) break;
    N = N.next_sibling();
  }
  return nMax;
}
}  // namespace

void VzLoadAnswer(pugi::xml_document& Doc, const std::string& sXml) {
  const std::string sStart = "Ongeldig antwoord van de Vecozo service: ";
  // Tested before parsing, so no tree is built for an oversized answer.
  if (sXml.size() > VZ_MAX_ANSWER_BYTES)
    RaiseZq(sStart + Format("het antwoord is groter dan %d MB", static_cast<int>(VZ_MAX_ANSWER_BYTES >> 20)));
  // No DOCTYPE processing: received text is untrusted. The parser itself does not recurse.
  pugi::xml_parse_result R = Doc.load_buffer(sXml.data(), sXml.size(), pugi::parse_default & ~pugi::parse_doctype);
  // Depth is measured only on a successful parse; a failed one is reported further down with the
  // parser's reason.
  if (R && MaxDepth(Doc, VZ_MAX_ANSWER_DEPTH) > VZ_MAX_ANSWER_DEPTH) {
    Doc.reset();
    RaiseZq(sStart + Format("het antwoord is dieper genest dan %d niveaus", VZ_MAX_ANSWER_DEPTH));
  }
  if (!R) RaiseZq(sStart + "het antwoord is geen geldige XML (" + ZqXmlParseFaultText(R) + ")");
  // Only the local name counts, so the envelope's namespace, and with it the SOAP version, is not
  // checked.
  if (std::strcmp(VzLocalName(Doc.document_element()), "Envelope") != 0)
    RaiseZq(sStart + "het antwoord is geen SOAP-bericht");
}

// Gives "Body" for "s:Body" and the whole name when there is no colon. The pointer refers to the
// node's own name, so it is valid only as long as the document keeps that name.
const char* VzLocalName(const pugi::xml_node& N) {
  const char* s = N.name();
  const char* p = std::strchr(s, ':');
  return p ? p + 1 : s;
}

// Looks at direct children only and returns the first match; a null N simply gives a null result.
pugi::xml_node VzChild(const pugi::xml_node& N, std::string_view sLocal) {
  for (pugi::xml_node C = N.first_child(); C; C = C.next_sibling())
    if (C.type() == pugi::node_element && sLocal == VzLocalName(C)) return C;
  return {};
}

pugi::xml_node VzFind(const pugi::xml_node& N, std::string_view sLocal) {
  // Depth first, in document order, without recursion.
  pugi::xml_node C = N.first_child();
  while (C) {
    if (C.type() == pugi::node_element) {
      // N itself is never compared, only what lies below it.
      if (sLocal == VzLocalName(C)) return C;
      if (pugi::xml_node D = C.first_child()) {
        C = D;
        continue;
      }
    }
    while (C && C != N && !C.next_sibling()) C = C.parent();
    // Being back at N means its subtree is exhausted; going on to its sibling would search outside
    // it.
    if (!C || C == N) break;
    C = C.next_sibling();
  }
  return {};
}

// Follows the names one level at a time: {"Checksum", "Waarde"} reads Waarde inside the first
// Checksum. A missing element and an empty one both give an empty string.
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
  // An element named "m:Data" needs the attribute "xmlns:m", a plain "Data" needs "xmlns".
  std::string sAttr = p == std::string::npos ? "xmlns" : "xmlns:" + sName.substr(0, p);
  // Starts at the element itself, since it may declare its own prefix, and the nearest declaration
  // wins over those further out.
  for (pugi::xml_node C = N; C; C = C.parent()) {
    if (pugi::xml_attribute A = C.attribute(sAttr.c_str())) return A.value();
  }
  return {};
}
