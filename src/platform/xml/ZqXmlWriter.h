#pragma once
// A small element tree for the documents we write, with a serializer that produces
// the exact byte form our peers expect (declaration, CR LF, one TAB per level,
// attributes in the order set). Reading received files is done elsewhere.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "components/ZqError.h"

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

class TZqXmlDocument;

class TZqXmlNode {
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

  TZqXmlNode* Parent() const { return m_pParent; }
  TZqXmlNode* FirstChild() const { return m_pFirst; }
  TZqXmlNode* LastChild() const { return m_pLast; }
  TZqXmlNode* NextSibling() const { return m_pNext; }
  TZqXmlNode* PreviousSibling() const { return m_pPrev; }
  TZqXmlNode* FirstElementChild() const;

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
  TZqXmlNode* FindChild(std::string_view sNsUri, std::string_view sLocalName) const;

  // All text and CDATA below this node, in document order.
  std::string Text() const;
  // Removes all children, then adds one text node unless the value is blank.
  void SetText(std::string_view sValue);

  // "/" and the qualified name of each ancestor from the root element down to this node.
  std::string Path() const;

  TZqXmlNode* AppendElement(std::string_view sQName);
  TZqXmlNode* InsertElementBefore(std::string_view sQName, TZqXmlNode* pBefore);
  // Makes an element in a namespace, named by the prefix declared for it in scope.
  TZqXmlNode* AppendElementNs(std::string_view sNsUri, std::string_view sLocalName);
  TZqXmlNode* InsertElementNsBefore(std::string_view sNsUri, std::string_view sLocalName,
                                    TZqXmlNode* pBefore);
  TZqXmlNode* AppendText(std::string_view sValue);
  TZqXmlNode* AppendCData(std::string_view sValue);
  // Removes a child with everything below it.
  void RemoveChild(TZqXmlNode* pChild);

  TZqXmlDocument* Document() const { return m_pDoc; }

  // Nodes are made by their document only.
  TZqXmlNode(TZqXmlDocument* pDoc, TKind Kind, std::string_view sName)
      : m_pDoc(pDoc), m_Kind(Kind), m_sName(sName) {}
  TZqXmlNode(const TZqXmlNode&) = delete;
  TZqXmlNode& operator=(const TZqXmlNode&) = delete;

 private:
  friend class TZqXmlDocument;
  void Link(TZqXmlNode* pChild, TZqXmlNode* pBefore);
  std::string QNameFor(std::string_view sNsUri, std::string_view sLocalName) const;

  TZqXmlDocument* m_pDoc;
  TKind m_Kind;
  std::string m_sName;
  std::vector<std::pair<std::string, std::string>> m_Attrs;
  TZqXmlNode* m_pParent = nullptr;
  TZqXmlNode* m_pFirst = nullptr;
  TZqXmlNode* m_pLast = nullptr;
  TZqXmlNode* m_pNext = nullptr;
  TZqXmlNode* m_pPrev = nullptr;
  mutable uint32_t m_nNsGen = 0;
  mutable const std::string* m_pNsUri = nullptr;
};

class TZqXmlDocument {
 public:
  TZqXmlDocument();
  TZqXmlDocument(const TZqXmlDocument&) = delete;
  TZqXmlDocument& operator=(const TZqXmlDocument&) = delete;

  // The document node: the parent of the root element.
  TZqXmlNode* DocumentNode() { return &m_DocNode; }
  const TZqXmlNode* DocumentNode() const { return &m_DocNode; }
  TZqXmlNode* DocumentElement() const { return m_DocNode.FirstElementChild(); }

  // Sets a pseudo-attribute of the XML declaration, making the declaration if needed.
  void SetDeclarationAttr(std::string_view sName, std::string_view sValue);
  bool HasDeclaration() const { return m_bHasDecl; }

  TZqXmlWriterSettings& WriterSettings() { return m_Settings; }
  const TZqXmlWriterSettings& WriterSettings() const { return m_Settings; }

  // Runs before every save; may raise to refuse the save.
  void SetSaveCheck(std::function<void(const TZqXmlDocument&)> Check) { m_SaveCheck = std::move(Check); }

  // The whole document in its saved byte form. Raises EZqXmlWriterError.
  std::string SaveToString() const;
  // Writes the saved form to sFile, replacing it; nothing is left behind on failure.
  void SaveToFile(const std::string& sFile) const;

 private:
  friend class TZqXmlNode;
  TZqXmlNode* NewNode(TZqXmlNode::TKind Kind, std::string_view sName);

  TZqXmlNode m_DocNode;
  std::deque<TZqXmlNode> m_Nodes;
  bool m_bHasDecl = false;
  std::vector<std::pair<std::string, std::string>> m_Decl;
  TZqXmlWriterSettings m_Settings;
  std::function<void(const TZqXmlDocument&)> m_SaveCheck;
  uint32_t m_nNsGen = 1;
  std::string m_sNoNs;
};
