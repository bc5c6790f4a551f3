#pragma once
// One received VECOZO file: the XML document with the Base64 envelope unwrapped and the
// namespace prefixes stripped, its kind, BerichtCode and release, and the conversation and
// trace ids that the collection writes into the file name. Files are untrusted: see
// TZqXmlDocument for what a load refuses.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "components/ZqXmlUtils.h"
#include "platform/xml/ZqXmlDom.h"

enum TJWMOBerichtVersie : int { vxvUnknown = 0, vxv22, vxv23, vxv24, vxv30, vxv31, vxv32 };

class TZqVecozoReader {
 public:
  // Loads sFile at once when it is not empty (ask HasRoot for the outcome).
  explicit TZqVecozoReader(const std::string& sFile = {});
  ~TZqVecozoReader();
  TZqVecozoReader(const TZqVecozoReader&) = delete;
  TZqVecozoReader& operator=(const TZqVecozoReader&) = delete;

  // True when the XML (for an envelope: the message it carries) parsed. A file that is not
  // acceptable XML answers False with the reason in LastError; one that cannot be opened raises.
  bool LoadFromFile(const std::string& sFile);
  // The same, handing every node of each document it loads (an envelope's too) to OnNode
  // while the load checks it; see TZqXmlLoadLimits::OnNode.
  bool LoadFromFile(const std::string& sFile, TZqXmlWalkFunc OnNode, void* pContext);
  bool HasRoot() const { return !m_Root.IsNil(); }
  bool IsEmpty() const { return !HasRoot(); }

  const TZqXmlDocument& XmlDoc() const { return m_XmlDoc; }
  TZqXmlNode Root() const { return m_Root; }
  // Code and Omschrijving of each Melding of an error message, in document order; a code
  // that comes again keeps its place and takes the later Omschrijving.
  using TResults = std::vector<std::pair<std::string, std::string>>;
  const TResults& Results() const { return m_Results; }
  // Dutch reason why the last load answered False; empty after a good load.
  const std::string& LastError() const { return m_sLastError; }

  TVecozoXmlType VecozoXmlType() const;
  int WMOJW_BerichtCode() const;
  TJWMOBerichtVersie WMOJW_BerichtVersie() const;
  void WMOJW_AssertBerichtVersieSupported() const;
  std::string ConversationIDDef(const std::string& sDefWhenUndefined) const;
  std::string TraceerIDDef(const std::string& sDefWhenUndefined) const;
  bool FoutBericht_GetResults();

  // Largest file accepted (a setting; default 50 MB), for every reader of the process.
  static void SetMaxFileSize(std::size_t nBytes);
  static std::size_t MaxFileSize();

 private:
  bool LoadDecodedEnvelope(const std::string& sBase64);

  TZqXmlDocument m_XmlDoc;
  TZqXmlNode m_Root;
  TResults m_Results;
  std::string m_sConversationID;
  std::string m_sTraceerID;
  std::string m_sLastError;
};
