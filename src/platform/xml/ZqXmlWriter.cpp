#include "platform/xml/ZqXmlWriter.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

const std::string XML_NS_URI = "http://www.w3.org/XML/1998/namespace";

bool IsBlank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

// The prefix part of an attribute that declares one ("xmlns:p" gives "p", "xmlns" gives "").
bool DeclaredPrefix(std::string_view sAttr, std::string_view& sPrefix) {
  if (sAttr == "xmlns") {
    sPrefix = {};
    return true;
  }
  if (sAttr.size() > 6 && sAttr.substr(0, 6) == "xmlns:") {
    sPrefix = sAttr.substr(6);
    return true;
  }
  return false;
}

class TWriter {
 public:
  TWriter(const TZqXmlWriterSettings& Settings, std::string& sOut) : m_S(Settings), m_Out(sOut) {
    switch (m_S.LineBreak) {
      case TZqXmlLineBreak::LF: m_sBreak = "\n"; break;
      case TZqXmlLineBreak::CR: m_sBreak = "\r"; break;
      case TZqXmlLineBreak::CRLF: m_sBreak = "\r\n"; break;
    }
  }

  void NewLine(int nLevel) {
    if (m_S.Indent == TZqXmlIndent::None || m_Out.empty()) return;
    m_Out += m_sBreak;
    if (m_S.Indent == TZqXmlIndent::Indented)
      for (int i = 0; i < nLevel; ++i) m_Out += m_S.IndentString;
  }

  void Element(const TZqXmlOutNode* pNode, int nLevel) {
    NewLine(nLevel);
    m_Out += '<';
    m_Out += pNode->Name();
    for (const auto& [sName, sValue] : pNode->Attributes()) {
      m_Out += ' ';
      m_Out += sName;
      m_Out += "=\"";
      Escape(sValue, true);
      m_Out += '"';
    }
    const TZqXmlOutNode* pChild = pNode->FirstChild();
    if (!pChild) {
      m_Out += "/>";
      return;
    }
    m_Out += '>';
    bool bHasElements = false;
    for (const TZqXmlOutNode* p = pChild; p; p = p->NextSibling())
      if (p->IsElement()) bHasElements = true;
    if (!bHasElements) {
      for (const TZqXmlOutNode* p = pChild; p; p = p->NextSibling()) Content(p);
    } else {
      for (const TZqXmlOutNode* p = pChild; p; p = p->NextSibling()) {
        if (p->IsElement()) {
          Element(p, nLevel + 1);
        } else {
          NewLine(nLevel + 1);
          Content(p);
        }
      }
      NewLine(nLevel);
    }
    m_Out += "</";
    m_Out += pNode->Name();
    m_Out += '>';
  }

 private:
  void Content(const TZqXmlOutNode* p) {
    if (p->Kind() == TZqXmlOutNode::nkCData) {
      CheckChars(p->Value());
      m_Out += "<![CDATA[";
      m_Out += p->Value();
      m_Out += "]]>";
    } else {
      Escape(p->Value(), false);
    }
  }

  [[noreturn]] static void Invalid(std::string_view s) {
    throw EZqXmlWriterError("\"" + std::string(s) + "\" is not a valid text.");
  }

  // Rejects characters XML 1.0 does not allow, and bytes that are no UTF-8.
  static void CheckChars(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c < 0x80) {
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') Invalid(s);
        ++i;
        continue;
      }
      size_t nLen = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
      if (nLen == 0 || c > 0xF4 || i + nLen > s.size()) Invalid(s);
      uint32_t cp = c & (nLen == 2 ? 0x1F : nLen == 3 ? 0x0F : 0x07);
      for (size_t k = 1; k < nLen; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) Invalid(s);
        cp = (cp << 6) | (cc & 0x3F);
      }
      if ((nLen == 3 && cp < 0x800) || (nLen == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
          (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
        Invalid(s);
      i += nLen;
    }
  }

  void Escape(std::string_view s, bool bAttr) {
    CheckChars(s);
    size_t nFrom = 0;
    auto Flush = [&](size_t nTo) { m_Out.append(s.data() + nFrom, nTo - nFrom); };
    for (size_t i = 0; i < s.size(); ++i) {
      const char* pRepl = nullptr;
      switch (s[i]) {
        case '&': pRepl = "&amp;"; break;
        case '<': pRepl = "&lt;"; break;
        case '>': pRepl = "&gt;"; break;
        case '"': if (bAttr) pRepl = "&quot;"; break;
        case '\t': if (bAttr) pRepl = "&#9;"; break;
        case '\n': pRepl = bAttr ? "&#10;" : m_sBreak; break;
        case '\r':
          if (bAttr) {
            pRepl = "&#13;";
          } else {
            // CR LF and a lone CR both become one line break.
            Flush(i);
            m_Out += m_sBreak;
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
            nFrom = i + 1;
            continue;
          }
          break;
        default: break;
      }
      if (pRepl) {
        Flush(i);
        m_Out += pRepl;
        nFrom = i + 1;
      }
    }
    Flush(s.size());
  }

  const TZqXmlWriterSettings& m_S;
  std::string& m_Out;
  const char* m_sBreak = "\r\n";
};

}  // namespace

// ---- TZqXmlOutNode ----

std::string_view TZqXmlOutNode::LocalName() const {
  std::string_view s = m_sName;
  size_t n = s.find(':');
  return n == std::string_view::npos ? s : s.substr(n + 1);
}

std::string_view TZqXmlOutNode::Prefix() const {
  std::string_view s = m_sName;
  size_t n = s.find(':');
  return n == std::string_view::npos ? std::string_view{} : s.substr(0, n);
}

TZqXmlOutNode* TZqXmlOutNode::FirstElementChild() const {
  for (TZqXmlOutNode* p = m_pFirst; p; p = p->m_pNext)
    if (p->IsElement()) return p;
  return nullptr;
}

void TZqXmlOutNode::SetAttribute(std::string_view sName, std::string_view sValue) {
  std::string_view sDummy;
  if (DeclaredPrefix(sName, sDummy)) ++m_pDoc->m_nNsGen;
  for (auto& attr : m_Attrs)
    if (attr.first == sName) {
      attr.second = sValue;
      return;
    }
  m_Attrs.emplace_back(std::string(sName), std::string(sValue));
}

const std::string& TZqXmlOutNode::NamespaceURI() const {
  if (m_nNsGen == m_pDoc->m_nNsGen && m_pNsUri) return *m_pNsUri;
  std::string_view sPrefix = Prefix();
  const std::string* pUri = &m_pDoc->m_sNoNs;
  if (sPrefix == "xml") {
    pUri = &XML_NS_URI;
  } else {
    bool bFound = false;
    for (const TZqXmlOutNode* p = this; p && !bFound; p = p->m_pParent)
      for (const auto& attr : p->m_Attrs) {
        std::string_view sDecl;
        if (DeclaredPrefix(attr.first, sDecl) && sDecl == sPrefix) {
          pUri = &attr.second;
          bFound = true;
          break;
        }
      }
  }
  m_pNsUri = pUri;
  m_nNsGen = m_pDoc->m_nNsGen;
  return *pUri;
}

bool TZqXmlOutNode::TryLookupPrefix(std::string_view sUri, std::string& sPrefix) const {
  for (const TZqXmlOutNode* p = this; p; p = p->m_pParent)
    for (const auto& attr : p->m_Attrs) {
      std::string_view sDecl;
      if (DeclaredPrefix(attr.first, sDecl) && attr.second == sUri) {
        sPrefix = sDecl;
        return true;
      }
    }
  return false;
}

std::string TZqXmlOutNode::LookupPrefix(std::string_view sUri) const {
  std::string sPrefix;
  if (!TryLookupPrefix(sUri, sPrefix))
    throw EZqXmlDocError("Namespace with URI=\"" + std::string(sUri) + "\" was not found.");
  return sPrefix;
}

TZqXmlOutNode* TZqXmlOutNode::FindChild(std::string_view sNsUri, std::string_view sLocalName) const {
  for (TZqXmlOutNode* p = m_pFirst; p; p = p->m_pNext)
    if (p->IsElement() && p->LocalName() == sLocalName && p->NamespaceURI() == sNsUri) return p;
  return nullptr;
}

std::string TZqXmlOutNode::Text() const {
  if (!IsElement()) return m_sName;
  // The common case, one text child, without building a string twice.
  if (m_pFirst && m_pFirst == m_pLast && !m_pFirst->IsElement()) return m_pFirst->m_sName;
  std::string s;
  for (TZqXmlOutNode* p = m_pFirst; p; p = p->m_pNext) s += p->Text();
  return s;
}

void TZqXmlOutNode::SetText(std::string_view sValue) {
  while (m_pFirst) RemoveChild(m_pFirst);
  if (!IsBlank(sValue)) AppendText(sValue);
}

std::string TZqXmlOutNode::Path() const {
  if (!m_pParent) return {};
  return m_pParent->Path() + "/" + m_sName;
}

void TZqXmlOutNode::Link(TZqXmlOutNode* pChild, TZqXmlOutNode* pBefore) {
  pChild->m_pParent = this;
  if (!pBefore) {
    pChild->m_pPrev = m_pLast;
    if (m_pLast) m_pLast->m_pNext = pChild; else m_pFirst = pChild;
    m_pLast = pChild;
  } else {
    if (pBefore->m_pParent != this) throw EZqAssertionFailed("XML insert: the reference node is no child");
    pChild->m_pNext = pBefore;
    pChild->m_pPrev = pBefore->m_pPrev;
    if (pBefore->m_pPrev) pBefore->m_pPrev->m_pNext = pChild; else m_pFirst = pChild;
    pBefore->m_pPrev = pChild;
  }
}

TZqXmlOutNode* TZqXmlOutNode::AppendElement(std::string_view sQName) {
  TZqXmlOutNode* p = m_pDoc->NewNode(nkElement, sQName);
  Link(p, nullptr);
  return p;
}

TZqXmlOutNode* TZqXmlOutNode::InsertElementBefore(std::string_view sQName, TZqXmlOutNode* pBefore) {
  TZqXmlOutNode* p = m_pDoc->NewNode(nkElement, sQName);
  Link(p, pBefore);
  return p;
}

std::string TZqXmlOutNode::QNameFor(std::string_view sNsUri, std::string_view sLocalName) const {
  std::string sPrefix = LookupPrefix(sNsUri);
  if (sPrefix.empty()) return std::string(sLocalName);
  sPrefix.reserve(sPrefix.size() + 1 + sLocalName.size());
  sPrefix += ':';
  sPrefix += sLocalName;
  return sPrefix;
}

TZqXmlOutNode* TZqXmlOutNode::AppendElementNs(std::string_view sNsUri, std::string_view sLocalName) {
  return AppendElement(QNameFor(sNsUri, sLocalName));
}

TZqXmlOutNode* TZqXmlOutNode::InsertElementNsBefore(std::string_view sNsUri, std::string_view sLocalName,
                                              TZqXmlOutNode* pBefore) {
  return InsertElementBefore(QNameFor(sNsUri, sLocalName), pBefore);
}

TZqXmlOutNode* TZqXmlOutNode::AppendText(std::string_view sValue) {
  TZqXmlOutNode* p = m_pDoc->NewNode(nkText, sValue);
  Link(p, nullptr);
  return p;
}

TZqXmlOutNode* TZqXmlOutNode::AppendCData(std::string_view sValue) {
  TZqXmlOutNode* p = m_pDoc->NewNode(nkCData, sValue);
  Link(p, nullptr);
  return p;
}

void TZqXmlOutNode::RemoveChild(TZqXmlOutNode* pChild) {
  if (!pChild || pChild->m_pParent != this) throw EZqAssertionFailed("XML remove: the node is no child");
  if (pChild->m_pPrev) pChild->m_pPrev->m_pNext = pChild->m_pNext; else m_pFirst = pChild->m_pNext;
  if (pChild->m_pNext) pChild->m_pNext->m_pPrev = pChild->m_pPrev; else m_pLast = pChild->m_pPrev;
  pChild->m_pParent = pChild->m_pNext = pChild->m_pPrev = nullptr;
  // The node's storage stays with the document until it is freed.
}

// ---- TZqXmlOutDocument ----

TZqXmlOutDocument::TZqXmlOutDocument() : m_DocNode(this, TZqXmlOutNode::nkElement, "") {}

TZqXmlOutNode* TZqXmlOutDocument::NewNode(TZqXmlOutNode::TKind Kind, std::string_view sName) {
  return &m_Nodes.emplace_back(this, Kind, sName);
}

void TZqXmlOutDocument::SetDeclarationAttr(std::string_view sName, std::string_view sValue) {
  m_bHasDecl = true;
  for (auto& attr : m_Decl)
    if (attr.first == sName) {
      attr.second = sValue;
      return;
    }
  m_Decl.emplace_back(std::string(sName), std::string(sValue));
}

std::string TZqXmlOutDocument::SaveToString() const {
  if (m_SaveCheck) m_SaveCheck(*this);
  for (const auto& attr : m_Decl)
    if (attr.first == "encoding" && attr.second != "UTF-8" && attr.second != "utf-8")
      throw EZqXmlWriterError("Encoding \"" + attr.second + "\" is not supported.");
  std::string sOut;
  sOut.reserve(m_Nodes.size() * 48 + 256);
  if (m_Settings.WriteBOM) sOut += "\xEF\xBB\xBF";
  if (m_bHasDecl) {
    sOut += "<?xml";
    for (const auto& [sName, sValue] : m_Decl) sOut += " " + sName + "=\"" + sValue + "\"";
    sOut += "?>";
  }
  // A BOM alone is no content: the first element then starts the file.
  std::string sBody;
  std::string& sTarget = (m_Settings.WriteBOM && !m_bHasDecl) ? sBody : sOut;
  TWriter Writer(m_Settings, sTarget);
  for (const TZqXmlOutNode* p = m_DocNode.FirstChild(); p; p = p->NextSibling())
    if (p->IsElement()) Writer.Element(p, 0);
  if (&sTarget == &sBody) sOut += sBody;
  return sOut;
}

void TZqXmlOutDocument::SaveToFile(const std::string& sFile) const {
  const std::string sData = SaveToString();
  const std::string sTmp = sFile + ".tmp";
  {
    std::ofstream Out(sTmp, std::ios::binary | std::ios::trunc);
    if (Out) Out.write(sData.data(), static_cast<std::streamsize>(sData.size()));
    if (Out) Out.close();
    if (!Out) {
      std::error_code ec;
      std::filesystem::remove(sTmp, ec);
      throw EZqError("Kan het bestand \"" + sFile + "\" niet schrijven.");
    }
  }
  std::error_code ec;
  std::filesystem::rename(sTmp, sFile, ec);
  if (ec) {
    std::filesystem::remove(sTmp, ec);
    throw EZqError("Kan het bestand \"" + sFile + "\" niet schrijven.");
  }
}
