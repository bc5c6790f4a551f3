#pragma once
// A small reading DOM with XPath over pugixml, for received (untrusted) XML: documents
// with a DTD are refused, nothing is expanded but the predefined entities and character
// references, and size, nesting depth and UTF-8 are checked at load.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace pugi {
struct xml_node_struct;
class xml_document;
struct xml_parse_result;
}  // namespace pugi

// Why pugixml refused a text, in Dutch, with the position: "fout in een eindtag bij
// positie 57". The parser's own descriptions are English and never reach the user.
std::string ZqXmlParseFaultText(const pugi::xml_parse_result& Result);

enum class TZqXmlNodeKind { None, Document, Element, Text, CData, Comment, ProcessingInstruction, Declaration, Doctype };

// A handle to a node of a TZqXmlDocument; nil when it refers to nothing. Valid while the
// document holds the same content.
class TZqXmlNode {
 public:
  TZqXmlNode() = default;
  explicit TZqXmlNode(pugi::xml_node_struct* p) : m_p(p) {}

  bool IsNil() const { return m_p == nullptr; }
  explicit operator bool() const { return m_p != nullptr; }
  bool operator==(const TZqXmlNode& o) const { return m_p == o.m_p; }

  TZqXmlNodeKind Kind() const;
  bool IsElement() const { return Kind() == TZqXmlNodeKind::Element; }
  // Empty for nil and for nodes without a name.
  std::string_view NodeName() const;
  // The part after the first ":" (the whole name when there is none).
  std::string_view LocalName() const;
  void SetNodeName(std::string_view sName);
  // The own text of a text or CDATA node (empty otherwise).
  std::string_view NodeValue() const;

  TZqXmlNode Parent() const;
  TZqXmlNode FirstChild() const;
  TZqXmlNode NextSibling() const;
  // First child element with exactly that name.
  TZqXmlNode ChildElement(std::string_view sName) const;
  // First node the relative XPath expression selects; nil when none. Raises EZqError with
  // "XPath cannot be empty." for an empty expression and with the parser's text for a bad one.
  TZqXmlNode SelectNode(std::string_view sXPath) const;
  // Texts and CDATA below an element (or a text node's own value), in document order.
  std::string TextContent() const;

  pugi::xml_node_struct* Handle() const { return m_p; }

 private:
  pugi::xml_node_struct* m_p = nullptr;
};

// A node met by ZqXmlWalk: its kind, name and own text (as NodeName and NodeValue), and
// its depth below the start node (its children are at depth 0).
struct TZqXmlWalkItem {
  TZqXmlNode Node;
  TZqXmlNodeKind Kind;
  int nDepth;
  std::string_view sName;
  std::string_view sValue;
};
using TZqXmlWalkFunc = bool (*)(void* pContext, const TZqXmlWalkItem& Item);
// Visits every node below Node in document order, without recursion and in one pass,
// until OnNode answers False; answers whether the walk went to the end.
bool ZqXmlWalk(TZqXmlNode Node, TZqXmlWalkFunc OnNode, void* pContext);

struct TZqXmlLoadLimits {
  std::size_t nMaxBytes = 50u * 1024u * 1024u;
  int nMaxDepth = 256;
  // Rename every element to its local name in the same pass that checks the depth.
  bool bStripNsPrefixes = false;
  // Handed every node in that pass (depth 0: the document element), after its checks and
  // renaming, so a caller can build from the document without a walk of its own; it
  // answers False when it needs no more. When the load fails after all, the caller drops
  // what it built.
  TZqXmlWalkFunc OnNode = nullptr;
  void* pOnNodeContext = nullptr;
};

class TZqXmlDocument {
 public:
  TZqXmlDocument();
  ~TZqXmlDocument();
  TZqXmlDocument(const TZqXmlDocument&) = delete;
  TZqXmlDocument& operator=(const TZqXmlDocument&) = delete;

  // Replace the content. False (document emptied, LastError in Dutch) when the input is
  // too large, not well-formed, carries a DTD, nests too deeply or holds invalid UTF-8.
  bool LoadFromString(std::string_view sXml, const TZqXmlLoadLimits& Limits = {});
  // As LoadFromString; raises EZqError when the file cannot be opened or read.
  bool LoadFromFile(const std::string& sFile, const TZqXmlLoadLimits& Limits = {});
  void Clear();

  TZqXmlNode DocumentNode() const;
  // The document element; nil for an empty document.
  TZqXmlNode DocumentElement() const;
  const std::string& LastError() const { return m_sLastError; }

 private:
  bool LoadOwnedBuffer(void* pBuffer, std::size_t nSize, const TZqXmlLoadLimits& Limits);
  bool Fail(std::string sError);

  std::unique_ptr<pugi::xml_document> m_Doc;
  std::string m_sLastError;
};
