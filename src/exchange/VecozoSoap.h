#pragma once
// What the three VECOZO services share: namespaces, a small envelope writer with
// escaping, and namespace-tolerant reading of answers (by local names).
#include <pugixml.hpp>

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/base/ZqError.h"

inline constexpr std::string_view VZ_SCHEMA_HOST = "http://schemas.vecozo.nl";
inline constexpr std::string_view VZ_URN_DOMAIN = "urn:www-vecozo-nl";

std::string VzNsPush();          // .../berichtuitwisseling/v3
std::string VzNsPushMessages();  // .../berichtuitwisseling/messages/v3
std::string VzNsPushTypes();     // .../berichtuitwisseling/types/v3
std::string VzNsPushHeader();    // .../berichtuitwisseling/header/v3
std::string VzNsPull();
std::string VzNsPullMessages();
std::string VzNsPullTypes();
std::string VzNsIsAlive();
std::string VzNsIsAliveAction();
std::string VzNsIsAliveMessages();
inline constexpr std::string_view VZ_NS_XSI = "http://www.w3.org/2001/XMLSchema-instance";

std::string VzXmlEscape(std::string_view s);
// <p:name>escaped text</p:name>
std::string VzElem(std::string_view sQName, std::string_view sText);

// An envelope with the given namespace declarations (prefix, URI) on its root.
std::string VzEnvelope(std::initializer_list<std::pair<std::string_view, std::string>> Ns,
                       const std::string& sHeaderXml, const std::string& sBodyXml);

// What a service answer may be: a pull list of a full mailbox stays far below this
// (message payloads are fetched apart, under their own limit). Nesting as deep as
// in received message files.
inline constexpr size_t VZ_MAX_ANSWER_BYTES = 8u * 1024 * 1024;
inline constexpr int VZ_MAX_ANSWER_DEPTH = 256;

// Reading: raises EZqError, "Ongeldig antwoord van de Vecozo service: " and the reason in
// Dutch, on text that is no XML envelope, is larger than VZ_MAX_ANSWER_BYTES or nests
// deeper than VZ_MAX_ANSWER_DEPTH.
void VzLoadAnswer(pugi::xml_document& Doc, const std::string& sXml);
const char* VzLocalName(const pugi::xml_node& N);
pugi::xml_node VzChild(const pugi::xml_node& N, std::string_view sLocal);
// First element below N (depth first) with that local name.
pugi::xml_node VzFind(const pugi::xml_node& N, std::string_view sLocal);
std::string VzText(const pugi::xml_node& N, std::initializer_list<std::string_view> Path);
// The namespace URI of an element, resolved through its and its parents' declarations.
std::string VzNamespaceOf(const pugi::xml_node& N);
