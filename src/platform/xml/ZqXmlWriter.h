#pragma once
// A small element tree for the documents we write, with a serializer that produces
// the exact byte form our peers expect (declaration, CR LF, one TAB per level,
// attributes in the order set). Reading received files is done elsewhere.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/ZqError.h"

// A namespace that cannot be resolved while making an element.
class EZqXmlDocError : public EZqError {
 public:
  explicit EZqXmlDocError(const std::string& sMsg) : EZqError(sMsg) {}
};

// A text that XML cannot carry, found while saving.
class EZqXmlWriterError : public EZqError {
 public:
  explicit EZqXmlWriterError(const std::string& sMsg) : EZqError(sMsg) {}
};

enum class TZqXmlIndent { None, Flat, Indented };
enum class TZqXmlLineBreak { LF, CR, CRLF };

struct TZqXmlWriterSettings {
  TZqXmlIndent Indent = TZqXmlIndent::Indented;
  TZqXmlLineBreak LineBreak = TZqXmlLineBreak::CRLF;
  std::string IndentString = "\t";
  bool WriteBOM = false;
};

class TZqXmlOutDocument;

class TZqXmlOutNode {
 public:
  enum TKind : uint8_t { nkElement, nkText, nkCData };

  TKind Kind() const { return m_Kind; }
  bool IsElement() const { return m_Kind == nkElement; }
  // Qualified name of an element.
  const std::string& Name() const { return m_sName; }
  std::string_view LocalName() const;
  std::string_view Prefix() const;
  // The value of a text or CDATA node.
  const std::string& Value() const { return m_sName; }

  TZqXmlOutNode* Parent() const { return m_pParent; }
  TZqXmlOutNode* FirstChild() const { return m_pFirst; }
  TZqXmlOutNode* LastChild() const { return m_pLast; }
  TZqXmlOutNode* NextSibling() const { return m_pNext; }
  TZqXmlOutNode* PreviousSibling() const { return m_pPrev; }
  TZqXmlOutNode* FirstElementChild() const;

  const std::vector<std::pair<std::string, std::string>>& Attributes() const { return m_Attrs; }
  // Replaces the value of an existing attribute, else adds it behind the others.
  void SetAttribute(std::string_view sName, std::string_view sValue);

  // The namespace URI of this element, resolved through the declarations in scope
  // (empty when none binds its prefix).
  const std::string& NamespaceURI() const;
  // The first prefix the declarations in scope bind to sUri; raises EZqXmlDocError.
  std::string LookupPrefix(std::string_view sUri) const;
  bool TryLookupPrefix(std::string_view sUri, std::string& sPrefix) const;

  // First direct child element with this namespace URI and local name, or nullptr.
  TZqXmlOutNode* FindChild(std::string_view sNsUri, std::string_view sLocalName) const;

  // All text and CDATA below this node, in document order.
  std::string Text() const;
  // Removes all children, then adds one text node unless the value is blank.
  void SetText(std::string_view sValue);

  // "/" and the qualified name of each ancestor from the root element down to this node.
  std::string Path() const;

  TZqXmlOutNode* AppendElement(std::string_view sQName);
  TZqXmlOutNode* InsertElementBefore(std::string_view sQName, TZqXmlOutNode* pBefore);
  // Makes an element in a namespace, named by the prefix declared for it in scope.
  TZqXmlOutNode* AppendElementNs(std::string_view sNsUri, std::string_view sLocalName);
  TZqXmlOutNode* InsertElementNsBefore(std::string_view sNsUri, std::string_view sLocalName,
                                    TZqXmlOutNode* pBefore);
  TZqXmlOutNode* AppendText(std::string_view sValue);
  TZqXmlOutNode* AppendCData(std::string_view sValue);
  // Removes a child with everything below it.
  void RemoveChild(TZqXmlOutNode* pChild);

  TZqXmlOutDocument* Document() const { return m_pDoc; }

  // Nodes are made by their document only.
  TZqXmlOutNode(TZqXmlOutDocument* pDoc, TKind Kind, std::string_view sName)
      : m_pDoc(pDoc), m_Kind(Kind), m_sName(sName) {
    SetPrefixLen();
  }
  // An element named sPrefix ":" sLocal (sLocal alone for an empty prefix).
  TZqXmlOutNode(TZqXmlOutDocument* pDoc, std::string_view sPrefix, std::string_view sLocal);
  TZqXmlOutNode(const TZqXmlOutNode&) = delete;
  TZqXmlOutNode& operator=(const TZqXmlOutNode&) = delete;

 private:
  friend class TZqXmlOutDocument;
  void Link(TZqXmlOutNode* pChild, TZqXmlOutNode* pBefore);
  void SetPrefixLen();
  TZqXmlOutNode* NewElementNs(std::string_view sNsUri, std::string_view sLocalName);
  const std::string* PrefixFor(std::string_view sNsUri) const;

  TZqXmlOutDocument* m_pDoc;
  TKind m_Kind;
  uint16_t m_nPrefixLen = NO_PREFIX;  // length of the prefix before ":" in the name
  static constexpr uint16_t NO_PREFIX = 0xFFFF;
  std::string m_sName;
  std::vector<std::pair<std::string, std::string>> m_Attrs;
  TZqXmlOutNode* m_pParent = nullptr;
  TZqXmlOutNode* m_pFirst = nullptr;
  TZqXmlOutNode* m_pLast = nullptr;
  TZqXmlOutNode* m_pNext = nullptr;
  TZqXmlOutNode* m_pPrev = nullptr;
  mutable uint32_t m_nNsGen = 0;
  mutable const std::string* m_pNsUri = nullptr;
};

class TZqXmlOutDocument {
 public:
  TZqXmlOutDocument();
  ~TZqXmlOutDocument();
  TZqXmlOutDocument(const TZqXmlOutDocument&) = delete;
  TZqXmlOutDocument& operator=(const TZqXmlOutDocument&) = delete;

  // The document node: the parent of the root element.
  TZqXmlOutNode* DocumentNode() { return &m_DocNode; }
  const TZqXmlOutNode* DocumentNode() const { return &m_DocNode; }
  TZqXmlOutNode* DocumentElement() const { return m_DocNode.FirstElementChild(); }

  // Sets a pseudo-attribute of the XML declaration, making the declaration if needed.
  void SetDeclarationAttr(std::string_view sName, std::string_view sValue);
  bool HasDeclaration() const { return m_bHasDecl; }

  TZqXmlWriterSettings& WriterSettings() { return m_Settings; }
  const TZqXmlWriterSettings& WriterSettings() const { return m_Settings; }

  // Runs before every save; may raise to refuse the save.
  void SetSaveCheck(std::function<void(const TZqXmlOutDocument&)> Check) { m_SaveCheck = std::move(Check); }

  // The whole document in its saved byte form. Raises EZqXmlWriterError.
  std::string SaveToString() const;
  // Writes the saved form to sFile (mode 0600), replacing it; nothing is left behind on
  // failure, which raises EZqWriteError naming sFile.
  void SaveToFile(const std::string& sFile) const;

 private:
  friend class TZqXmlOutNode;
  TZqXmlOutNode* NewNode(TZqXmlOutNode::TKind Kind, std::string_view sName);
  TZqXmlOutNode* NewNodeNs(std::string_view sPrefix, std::string_view sLocal);

  template <class... A> TZqXmlOutNode* Emplace(A&&... Args);

  TZqXmlOutNode m_DocNode;
  // Nodes live in chunks owned by the document until it is freed; a removed node's
  // storage is not reused.
  static constexpr size_t CHUNK_NODES = 512;
  std::vector<TZqXmlOutNode*> m_Chunks;
  size_t m_nInChunk = CHUNK_NODES;
  size_t m_nNodes = 0;
  bool m_bHasDecl = false;
  std::vector<std::pair<std::string, std::string>> m_Decl;
  TZqXmlWriterSettings m_Settings;
  std::function<void(const TZqXmlOutDocument&)> m_SaveCheck;
  uint32_t m_nNsGen = 1;
  std::string m_sNoNs;
};
