/*
 * Reads a message file into an XML tree, replaces an envelope by the message inside it, and
 * answers questions about kind, version and error entries from that tree. Each load first clears
 * what the previous one left, then takes the ids from the file name and parses the content. The
 * queries work on m_Root, which belongs to m_XmlDoc, so they depend on the last load.
 * FoutBericht_GetResults must run after a load to fill the results.
 */
#include "components/ZqVecozoXmlParser.h"

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "components/VecozoLists.h"
#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "platform/crypto/ZqBase64.h"

namespace {

// Atomic because every reader in the process shares it and a load may read it while another thread
// sets it.
std::atomic<std::size_t> g_nMaxFileSize{50u * 1024u * 1024u};

const char* const ENVELOPE_ROOT = "envelopHeenbericht-ggk_Di01";

// The text after sMarker up to the next "}"; empty without marker or brace.
bool IdAfter(std::string_view sName, std::string_view sMarker, std::string& sId) {
  size_t n = sName.find(sMarker);
  if (n == std::string_view::npos) return false;
  size_t nStart = n + sMarker.size();
  size_t nEnd = sName.find('}', nStart);
  // With the marker "CID-{", the name "CID-{ab12}.xml" gives "ab12". Without a closing brace sId
  // is left untouched, yet the answer is True because the marker was found.
  if (nEnd != std::string_view::npos) sId = std::string(sName.substr(nStart, nEnd - nStart));
  return true;
}

}  // namespace

void TZqVecozoReader::SetMaxFileSize(std::size_t nBytes) { g_nMaxFileSize = nBytes; }
std::size_t TZqVecozoReader::MaxFileSize() { return g_nMaxFileSize; }

TZqVecozoReader::TZqVecozoReader(const std::string& sFile) {
  if (!sFile.empty()) LoadFromFile(sFile);
}

TZqVecozoReader::~TZqVecozoReader() = default;

bool TZqVecozoReader::LoadFromFile(const std::string& sFile) { return LoadFromFile(sFile, nullptr, nullptr); }

bool TZqVecozoReader::LoadFromFile(const std::string& sFile, TZqXmlWalkFunc OnNode, void* pContext) {
  // The root is let go before m_XmlDoc is loaded again, so it never points into a replaced
  // document. The ids are cleared too, since a name without markers would otherwise keep those of
  // the previous file.
  m_Root = {};
  m_Results.clear();
  m_sConversationID.clear();
  m_sTraceerID.clear();
  m_sLastError.clear();

  std::string sName = std::filesystem::path(sFile).filename().string();
  // The spelling with "=" is tried only when the one with "-" does not occur in the name.
  if (!IdAfter(sName, "CID-{", m_sConversationID)) IdAfter(sName, "CID={", m_sConversationID);
  IdAfter(sName, "TID-{", m_sTraceerID);

  TZqXmlLoadLimits Limits;
  // The same Limits serve the envelope and the message in it, so the size limit and OnNode apply
  // to both documents.
  Limits.nMaxBytes = MaxFileSize();
  Limits.bStripNsPrefixes = true;
  Limits.OnNode = OnNode;
  Limits.pOnNodeContext = pContext;
  if (!m_XmlDoc.LoadFromFile(sFile, Limits)) {
    m_sLastError = m_XmlDoc.LastError();
    LogFmt(llWarning, "Bericht %s niet gelezen: %s", sName, m_sLastError);
    return false;
  }
  m_Root = m_XmlDoc.DocumentElement();

  std::string sBase64;
  // An envelope from which no xmlBestand value can be read stays the root itself, and the load
  // still answers True.
  if (m_Root && IsSameText(m_Root.NodeName(), ENVELOPE_ROOT) &&
      TryGetXPathValue(m_Root, {"parameters", "bericht", "xmlBestand"}, sBase64)) {
    std::string sXml;
    try {
      sXml = ZqBase64Decode(sBase64);
    } catch (const std::exception&) {
      // When the first decoder throws, the same text goes to the second one; the XML parser then
      // decides whether the result is usable.
      sXml = DecodeBase64Str(sBase64);
    }
    // Emptied before the document that holds it is overwritten. If the inner message does not
    // parse, the root stays empty and HasRoot answers False.
    m_Root = {};
    if (!m_XmlDoc.LoadFromString(sXml, Limits)) {
      m_sLastError = "Het bericht in de envelop is niet leesbaar: " + m_XmlDoc.LastError();
      LogFmt(llWarning, "Bericht %s niet gelezen: %s", sName, m_sLastError);
      return false;
    }
    m_Root = m_XmlDoc.DocumentElement();
  }
  return true;
}

TVecozoXmlType TZqVecozoReader::VecozoXmlType() const {
  if (m_Root.IsNil()) return vxtUnknown;
  if (IsSameText(m_Root.NodeName(), "MeldingCollection"))
    return GetChild(GetChild(m_Root, "Melding"), "Code") ? vxtFoutbericht : vxtUnknown;
  if (IsSameText(m_Root.NodeName(), "Bericht")) {
    std::string sCode, sVersie, sSub;
    // All three header fields must be there before the code is looked at; the code then decides
    // between WMO and JW through BerichtCodeToFin.
    if (!TryGetXPathValue(m_Root, {"Header", "BerichtCode"}, sCode) ||
        !TryGetXPathValue(m_Root, {"Header", "BerichtVersie"}, sVersie) ||
        !TryGetXPathValue(m_Root, {"Header", "BerichtSubversie"}, sSub))
      return vxtUnknown;
    switch (BerichtCodeToFin(GetXPathIntValDef(m_Root, {"Header", "BerichtCode"}, 0))) {
      case 0: return vxtWMOBericht;
      case 1: return vxtJWBericht;
      default: return vxtUnknown;
    }
  }
  return vxtUnknown;
}

int TZqVecozoReader::WMOJW_BerichtCode() const { return GetXPathIntVal(m_Root, {"Header", "BerichtCode"}); }

TJWMOBerichtVersie TZqVecozoReader::WMOJW_BerichtVersie() const {
  try {
    // Version and subversion become one number: 3 and 2 give 32, so vxv32. The sum is made in long
    // long, as a large version times ten could overflow an int. An exception while reading either
    // number ends as vxvUnknown.
    long long n = static_cast<long long>(GetXPathIntVal(m_Root, {"Header", "BerichtVersie"})) * 10 +
                  GetXPathIntVal(m_Root, {"Header", "BerichtSubversie"});
    switch (n) {
      case 22: return vxv22;
      case 23: return vxv23;
      case 24: return vxv24;
      case 30: return vxv30;
      case 31: return vxv31;
      case 32: return vxv32;
      default: return vxvUnknown;
    }
  } catch (const std::exception&) {
    return vxvUnknown;
  }
}

void TZqVecozoReader::WMOJW_AssertBerichtVersieSupported() const {
  if (WMOJW_BerichtVersie() != vxvUnknown) return;
  // The numbers are read again with 0 as default, so that a header without them still yields this
  // message instead of another exception.
  throw EZqError(FormatUS("Bericht versie v%d.%d wordt NIET ondersteund!",
                          GetXPathIntValDef(m_Root, {"Header", "BerichtVersie"}, 0),
                          GetXPathIntValDef(m_Root, {"Header", "BerichtSubversie"}, 0)));
}

std::string TZqVecozoReader::ConversationIDDef(const std::string& sDefWhenUndefined) const {
  if (!m_sConversationID.empty()) return m_sConversationID;
  // Logged only when a default really takes the place of the id; an empty default is returned
  // silently.
  if (!sDefWhenUndefined.empty()) LogFmt(llWarning, "ConversationID undefined! Using default %s", sDefWhenUndefined);
  return sDefWhenUndefined;
}

std::string TZqVecozoReader::TraceerIDDef(const std::string& sDefWhenUndefined) const {
  if (!m_sTraceerID.empty()) return m_sTraceerID;
  if (!sDefWhenUndefined.empty()) LogFmt(llWarning, "TraceerID undefined! Using default %s", sDefWhenUndefined);
  return sDefWhenUndefined;
}

bool TZqVecozoReader::FoutBericht_GetResults() {
  m_Results.clear();
  for (TZqXmlNode c = m_Root.FirstChild(); c; c = c.NextSibling()) {
    if (!c.IsElement()) continue;
    // An element without a Code is kept under an empty code, so several of them end up in one
    // entry with the last description.
    std::string sCode = GetXPathValueDef(c, {"Code"}, ""), sDescr = GetXPathValueDef(c, {"Omschrijving"}, "");
    auto It = std::find_if(m_Results.begin(), m_Results.end(), [&](const auto& E) { return E.first == sCode; });
    if (It != m_Results.end()) It->second = std::move(sDescr);
    else m_Results.emplace_back(std::move(sCode), std::move(sDescr));
  }
  return !m_Results.empty();
}
