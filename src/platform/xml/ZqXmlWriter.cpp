/*
 * Builds an XML element tree in memory and turns it into the UTF-8 bytes of a saved document. A
 * document constructs its nodes in chunks that stay put until it is destroyed, so nodes refer to
 * each other by plain pointers and removing one merely unlinks it. Namespace lookups walk from a
 * node through its parents, and their result is cached per node against a generation number kept
 * in the document. Saving runs the save check and the encoding test first, then the declaration,
 * and then a writer that recurses through the elements and appends to one string. Invalid
 * characters come to light only in that last step, as an exception.
 */
#include "platform/xml/ZqXmlWriter.h"

#include <cstdio>
#include <new>

#include "platform/os/ZqOsFiles.h"

namespace {

// A string object with static lifetime, because NamespaceURI hands out a reference to it.
const std::string XML_NS_URI = "http://www.w3.org/XML/1998/namespace";

// An empty string counts as blank too, so SetText with "" or with spaces leaves the element
// without children.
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
  // The size must exceed 6, so a bare "xmlns:" with nothing behind the colon is no declaration.
  if (sAttr.size() > 6 && sAttr.substr(0, 6) == "xmlns:") {
    sPrefix = sAttr.substr(6);
    return true;
  }
  return false;
}

// What the writer must look at in a byte: 0 plain, 1 markup or line break,
// 2 a control character XML does not allow, 3 the start of a multi-byte sequence.
struct TByteClass {
  unsigned char c[256];
  // The order matters: c() clears the table to 0, the loop marks everything below 32 as forbidden,
  // and the next lines then put tab, LF and CR back to 1.
  constexpr TByteClass() : c() {
    for (int i = 0; i < 32; ++i) c[i] = 2;
    c[int('\t')] = 1;
    c[int('\n')] = 1;
    c[int('\r')] = 1;
    c[int('&')] = 1;
    c[int('<')] = 1;
    c[int('>')] = 1;
    c[int('"')] = 1;
    for (int i = 0x80; i < 256; ++i) c[i] = 3;
  }
};
constexpr TByteClass BYTE_CLASS;

class TWriter {
 public:
  // The writer keeps references to the settings and the output string, so both must outlive it.
  TWriter(const TZqXmlWriterSettings& Settings, std::string& sOut) : m_S(Settings), m_Out(sOut) {
    switch (m_S.LineBreak) {
      case TZqXmlLineBreak::LF: m_sBreak = "\n"; break;
      case TZqXmlLineBreak::CR: m_sBreak = "\r"; break;
      case TZqXmlLineBreak::CRLF: m_sBreak = "\r\n"; break;
    }
    // NewLine writes a leading part of m_sIndent, so the string has to begin with the line break.
    m_sIndent = m_sBreak;
  }

  void NewLine(int nLevel) {
    // Nothing goes before the first output, so a document without a declaration does not start
    // with an empty line.
    if (m_S.Indent == TZqXmlIndent::None || m_Out.empty()) return;
    if (m_S.Indent == TZqXmlIndent::Flat) nLevel = 0;
    const size_t nBreak = std::char_traits<char>::length(m_sBreak);
    // With CRLF and one tab per level, level 2 needs 2 + 2 * 1 = 4 bytes and m_sIndent grows to CR
    // LF TAB TAB. A later call for level 1 reuses that string and appends its first 3 bytes.
    const size_t nLen = nBreak + size_t(nLevel) * m_S.IndentString.size();
    while (m_sIndent.size() < nLen) m_sIndent += m_S.IndentString;
    m_Out.append(m_sIndent.data(), nLen);
  }

  // Recurses once per level of the tree. It starts its own line but does not end it: whoever
  // writes next, a sibling or the parent's end tag, calls NewLine first.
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
    // The test is for child nodes, not for text. After SetText("") there is no child and the
    // result is <a/>, while AppendText("") makes an empty text node and gives <a></a>.
    if (!pChild) {
      m_Out += "/>";
      return;
    }
    m_Out += '>';
    // Line breaks may go inside an element only if it has an element child. With text or CDATA
    // alone, added white space would become part of the value, so the content is written tight
    // between the tags.
    bool bHasElements = false;
    for (const TZqXmlOutNode* p = pChild; p && !bHasElements; p = p->NextSibling())
      bHasElements = p->IsElement();
    if (!bHasElements) {
      for (const TZqXmlOutNode* p = pChild; p; p = p->NextSibling()) Content(p);
    } else {
      for (const TZqXmlOutNode* p = pChild; p; p = p->NextSibling()) {
        if (p->IsElement()) {
          Element(p, nLevel + 1);
        } else {
          // In mixed content each text or CDATA child gets a line of its own: text x followed by
          // an element b gives x and <b/> on separate lines, both one level deeper than the
          // parent.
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
      // CDATA is copied byte for byte, so the characters are checked but line breaks are not
      // adapted to the LineBreak setting as they are in text.
      CheckOnly(p->Value());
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

  // Length of the valid UTF-8 sequence at s[i] that XML allows; raises otherwise.
  static size_t Utf8Len(std::string_view s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Lead bytes 0x80 to 0xC1 yield 0 and are refused: they are continuation bytes, or could only
    // start an overlong form of a character below 0x80. Two-byte sequences therefore need no
    // further overlong check.
    size_t nLen = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    // The length test must come before the loop, which would otherwise read past the end of a text
    // cut off inside a character.
    if (nLen == 0 || c > 0xF4 || i + nLen > s.size()) Invalid(s);
    uint32_t cp = c & (nLen == 2 ? 0x1F : nLen == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < nLen; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) Invalid(s);
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses three- and four-byte overlong forms (E0 80 80 decodes to 0), values above 0x10FFFF,
    // surrogates, and the two code points FFFE and FFFF that XML excludes.
    if ((nLen == 3 && cp < 0x800) || (nLen == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
      Invalid(s);
    return nLen;
  }

  static void CheckOnly(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
      // Markup and line breaks (class 1) take the default branch, since CDATA needs no escapes for
      // them.
      switch (BYTE_CLASS.c[static_cast<unsigned char>(s[i])]) {
        case 2: Invalid(s);
        case 3: i += Utf8Len(s, i); break;
        default: ++i;
      }
    }
  }

  // One pass: checks the characters and writes the text with its escapes.
  void Escape(std::string_view s, bool bAttr) {
    // Start of the run not yet written. Plain bytes only move i; a replacement first flushes the
    // run from nFrom to i and then sets nFrom behind the replaced bytes.
    size_t nFrom = 0;
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
      const unsigned char k = BYTE_CLASS.c[static_cast<unsigned char>(s[i])];
      if (k == 0) {
        ++i;
        continue;
      }
      if (k == 3) {
        i += Utf8Len(s, i);
        continue;
      }
      if (k == 2) Invalid(s);
      const char c = s[i];
      const char* pRepl = nullptr;
      size_t nSkip = 1;
      switch (c) {
        case '&': pRepl = "&amp;"; break;
        case '<': pRepl = "&lt;"; break;
        case '>': pRepl = "&gt;"; break;
        // In element text a quote or a tab needs no escape: pRepl stays null and the byte remains
        // part of the current run.
        case '"': if (bAttr) pRepl = "&quot;"; break;
        // Tab, LF and CR become character references in attributes, because an XML parser turns
        // the literal characters into spaces when it normalizes the value.
        case '\t': if (bAttr) pRepl = "&#9;"; break;
        case '\n': pRepl = bAttr ? "&#10;" : m_sBreak; break;
        case '\r':
          if (bAttr) {
            pRepl = "&#13;";
          } else {
            // CR LF and a lone CR both become one line break.
            pRepl = m_sBreak;
            // With LF as line break, the text a CR LF b flushes "a", adds one LF and sets nFrom to
            // 3, so "b" follows in the final append. In an attribute both characters are kept, as
            // "&#13;&#10;".
            if (i + 1 < n && s[i + 1] == '\n') nSkip = 2;
          }
          break;
        default: break;
      }
      if (pRepl) {
        m_Out.append(s.data() + nFrom, i - nFrom);
        m_Out += pRepl;
        nFrom = i + nSkip;
      }
      i += nSkip;
    }
    m_Out.append(s.data() + nFrom, n - nFrom);
  }

  const TZqXmlWriterSettings& m_S;
  std::string& m_Out;
  const char* m_sBreak = "\r\n";
  std::string m_sIndent;  // the line break and as many indents as the deepest level so far
};

}  // namespace

// ---- TZqXmlOutNode ----

TZqXmlOutNode::TZqXmlOutNode(TZqXmlOutDocument* pDoc, std::string_view sPrefix, std::string_view sLocal)
    : m_pDoc(pDoc), m_Kind(nkElement) {
  // With an empty prefix m_nPrefixLen stays NO_PREFIX; otherwise the length is known here and the
  // name need not be searched for its colon.
  if (sPrefix.empty()) {
    m_sName = sLocal;
  } else {
    m_sName.reserve(sPrefix.size() + 1 + sLocal.size());
    m_sName.append(sPrefix).append(1, ':').append(sLocal);
    m_nPrefixLen = static_cast<uint16_t>(sPrefix.size());
  }
}

// Only element names are split. A text node keeps its value in the same m_sName, and "12:30" must
// not be read as prefix "12".
void TZqXmlOutNode::SetPrefixLen() {
  m_nPrefixLen = NO_PREFIX;
  if (m_Kind != nkElement) return;
  size_t n = m_sName.find(':');
  // For "soap:Body" n is 4: Prefix gives the first 4 characters and LocalName starts at 5. A colon
  // at 0xFFFF or beyond is ignored, as that value marks a name without prefix.
  if (n != std::string::npos && n < NO_PREFIX) m_nPrefixLen = static_cast<uint16_t>(n);
}

std::string_view TZqXmlOutNode::LocalName() const {
  std::string_view s = m_sName;
  return m_nPrefixLen == NO_PREFIX ? s : s.substr(m_nPrefixLen + 1u);
}

std::string_view TZqXmlOutNode::Prefix() const {
  std::string_view s = m_sName;
  return m_nPrefixLen == NO_PREFIX ? std::string_view{} : s.substr(0, m_nPrefixLen);
}

TZqXmlOutNode* TZqXmlOutNode::FirstElementChild() const {
  for (TZqXmlOutNode* p = m_pFirst; p; p = p->m_pNext)
    if (p->IsElement()) return p;
  return nullptr;
}

void TZqXmlOutNode::SetAttribute(std::string_view sName, std::string_view sValue) {
  std::string_view sDummy;
  // A new or changed declaration can alter the namespace of nodes below this one. Raising the
  // document's number makes the cached results of its nodes stale without visiting them.
  if (DeclaredPrefix(sName, sDummy)) ++m_pDoc->m_nNsGen;
  for (auto& attr : m_Attrs)
    if (attr.first == sName) {
      attr.second = sValue;
      return;
    }
  m_Attrs.emplace_back(std::string(sName), std::string(sValue));
}

const std::string& TZqXmlOutNode::NamespaceURI() const {
  // Nodes start with number 0 and the document with 1, so a new node always misses here and does
  // the lookup once.
  if (m_nNsGen == m_pDoc->m_nNsGen && m_pNsUri) return *m_pNsUri;
  std::string_view sPrefix = Prefix();
  const std::string* pUri = &m_pDoc->m_sNoNs;
  // XML binds the prefix "xml" by itself, so it resolves without a declaration in the tree.
  if (sPrefix == "xml") {
    pUri = &XML_NS_URI;
  } else {
    bool bFound = false;
    // Goes outward from the element itself, so the nearest declaration of the prefix wins. An
    // unprefixed element has an empty prefix and matches a plain "xmlns". Without a match the
    // result is the document's empty string.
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

// The declaring attribute's name ("xmlns:p" or "xmlns"), or nullptr.
const std::string* TZqXmlOutNode::PrefixFor(std::string_view sUri) const {
  for (const TZqXmlOutNode* p = this; p; p = p->m_pParent)
    for (const auto& attr : p->m_Attrs) {
      std::string_view sDecl;
      if (attr.second == sUri && DeclaredPrefix(attr.first, sDecl)) return &attr.first;
    }
  return nullptr;
}

bool TZqXmlOutNode::TryLookupPrefix(std::string_view sUri, std::string& sPrefix) const {
  const std::string* pDecl = PrefixFor(sUri);
  if (!pDecl) return false;
  // "xmlns:p" has 7 characters and gives "p"; "xmlns" has 5 and gives an empty prefix. That is a
  // successful lookup, told from a failed one by the return value, and on failure sPrefix is left
  // as it was.
  sPrefix = pDecl->size() > 6 ? pDecl->substr(6) : std::string();
  return true;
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

// The removed nodes stay allocated, so sValue may even be a view into the text of a child being
// removed.
void TZqXmlOutNode::SetText(std::string_view sValue) {
  while (m_pFirst) RemoveChild(m_pFirst);
  if (!IsBlank(sValue)) AppendText(sValue);
}

std::string TZqXmlOutNode::Path() const {
  // The document node has no parent and gives an empty path, which keeps its empty name out: b
  // inside root a gives "/a/b". A node that was removed gives an empty path as well.
  if (!m_pParent) return {};
  return m_pParent->Path() + "/" + m_sName;
}

// Expects a node just made, with null sibling pointers; the append branch does not reset m_pNext.
// A null pBefore appends, so the Insert methods called without a reference node add at the end.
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
    // Without a previous sibling pBefore was the first child, so the parent's m_pFirst has to move
    // to the new node.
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

TZqXmlOutNode* TZqXmlOutNode::NewElementNs(std::string_view sNsUri, std::string_view sLocalName) {
  // Resolved from this node, the future parent, because the new element is not linked yet and has
  // no ancestors to search.
  const std::string* pDecl = PrefixFor(sNsUri);
  if (!pDecl) throw EZqXmlDocError("Namespace with URI=\"" + std::string(sNsUri) + "\" was not found.");
  std::string_view sPrefix = *pDecl;
  sPrefix = sPrefix.size() > 6 ? sPrefix.substr(6) : std::string_view{};
  return m_pDoc->NewNodeNs(sPrefix, sLocalName);
}

TZqXmlOutNode* TZqXmlOutNode::AppendElementNs(std::string_view sNsUri, std::string_view sLocalName) {
  TZqXmlOutNode* p = NewElementNs(sNsUri, sLocalName);
  Link(p, nullptr);
  return p;
}

TZqXmlOutNode* TZqXmlOutNode::InsertElementNsBefore(std::string_view sNsUri, std::string_view sLocalName,
                                              TZqXmlOutNode* pBefore) {
  TZqXmlOutNode* p = NewElementNs(sNsUri, sLocalName);
  Link(p, pBefore);
  return p;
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
  // Cleared last, because the two lines above still need the sibling pointers. The removed node
  // keeps its own children.
  pChild->m_pParent = pChild->m_pNext = pChild->m_pPrev = nullptr;
  // The node's storage stays with the document until it is freed.
}

// ---- TZqXmlOutDocument ----

TZqXmlOutDocument::TZqXmlOutDocument() : m_DocNode(this, TZqXmlOutNode::nkElement, "") {}

TZqXmlOutDocument::~TZqXmlOutDocument() {
  for (size_t i = 0; i < m_Chunks.size(); ++i) {
    // Chunks are filled in order, so all but the last hold CHUNK_NODES nodes and the last holds
    // m_nInChunk. Removed nodes are destroyed here too.
    size_t nCount = i + 1 < m_Chunks.size() ? CHUNK_NODES : m_nInChunk;
    for (size_t k = 0; k < nCount; ++k) m_Chunks[i][k].~TZqXmlOutNode();
    ::operator delete(static_cast<void*>(m_Chunks[i]));
  }
}

template <class... A>
TZqXmlOutNode* TZqXmlOutDocument::Emplace(A&&... Args) {
  // m_nInChunk starts at CHUNK_NODES, so the first node allocates the first chunk, and node 513
  // the second.
  if (m_nInChunk == CHUNK_NODES) {
    // Making room first means push_back cannot throw once the chunk is allocated, which would leak
    // it.
    m_Chunks.reserve(m_Chunks.size() + 1);
    m_Chunks.push_back(static_cast<TZqXmlOutNode*>(::operator new(CHUNK_NODES * sizeof(TZqXmlOutNode))));
    m_nInChunk = 0;
  }
  TZqXmlOutNode* p = new (m_Chunks.back() + m_nInChunk) TZqXmlOutNode(std::forward<A>(Args)...);
  // Counted after the constructor has succeeded: if it throws, the destructor does not touch the
  // slot that was never built.
  ++m_nInChunk;
  ++m_nNodes;
  return p;
}

TZqXmlOutNode* TZqXmlOutDocument::NewNode(TZqXmlOutNode::TKind Kind, std::string_view sName) {
  return Emplace(this, Kind, sName);
}

TZqXmlOutNode* TZqXmlOutDocument::NewNodeNs(std::string_view sPrefix, std::string_view sLocal) {
  return Emplace(this, sPrefix, sLocal);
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
  // Comes before anything is built, so a check that raises stops the save at once.
  if (m_SaveCheck) m_SaveCheck(*this);
  for (const auto& attr : m_Decl)
    if (attr.first == "encoding" && attr.second != "UTF-8" && attr.second != "utf-8")
      throw EZqXmlWriterError("Encoding \"" + attr.second + "\" is not supported.");
  std::string sOut;
  // An estimate to limit reallocation: 100 nodes reserve 4256 bytes. m_nNodes also counts removed
  // nodes.
  sOut.reserve(m_nNodes * 40 + 256);
  if (m_Settings.WriteBOM) sOut += "\xEF\xBB\xBF";
  if (m_bHasDecl) {
    sOut += "<?xml";
    for (const auto& [sName, sValue] : m_Decl) sOut += " " + sName + "=\"" + sValue + "\"";
    sOut += "?>";
  }
  // A BOM alone is no content: the first element then starts the file.
  std::string sBody;
  // NewLine decides by whether its output is empty, and a BOM in sOut would bring a line break
  // before the root element. In that case the elements go to the empty sBody and are added
  // afterwards.
  std::string& sTarget = (m_Settings.WriteBOM && !m_bHasDecl) ? sBody : sOut;
  TWriter Writer(m_Settings, sTarget);
  // The document node itself is not written, and text or CDATA directly below it is skipped.
  for (const TZqXmlOutNode* p = m_DocNode.FirstChild(); p; p = p->NextSibling())
    if (p->IsElement()) Writer.Element(p, 0);
  if (&sTarget == &sBody) sOut += sBody;
  return sOut;
}

void TZqXmlOutDocument::SaveToFile(const std::string& sFile) const {
  // The text is complete before the write function is called, so an invalid character raises
  // without the file being touched.
  ZqWriteFileOwnerOnly(sFile, SaveToString());
}
