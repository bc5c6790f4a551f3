#pragma once
// Reads a large XML part piece by piece, as it is inflated, so that it is never held whole:
// each element child of one container element (the rows of a worksheet's sheetData, the
// items of the shared strings) is handed over as a small document of its own as soon as it
// ends; everything else is kept as one document in which the container is left empty.
//
// Only the markup's boundaries are found here; the pieces are parsed by the caller (and are
// well-formed or not there). A DOCTYPE is refused as soon as it is seen. Every byte the
// splitter keeps is announced to OnGrow before it is allocated, so the caller can hold it
// against a budget (and raise to stop).
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Raised for markup that cannot be split: nOffset is the position in the part.
struct EZqXmlSplit {
  bool bDoctype = false;
  size_t nOffset = 0;
};

class TZqXmlSplitter {
 public:
  struct THooks {
    // A child of the container: its text (which may be parsed in place) and its offset.
    std::function<void(std::string& sItem, size_t nOffset)> OnItem;
    // An element beside the container (at its depth), before the container has started:
    // its local name and its text.
    std::function<void(std::string_view sLocalName, std::string_view sElement)> OnSibling;
    // nBytes are about to be allocated for a buffer.
    std::function<void(size_t nBytes)> OnGrow;
  };

  // The container is the first element with that local name at nContainerDepth (the root
  // element is at depth 1).
  TZqXmlSplitter(int nContainerDepth, std::string_view sContainer, THooks Hooks);

  void Feed(std::string_view sData);
  // The part has ended: returns the rest of it, a document with the container left empty.
  std::string& Finish();
  // What is kept of the rest so far (the prolog and the elements before the container).
  const std::string& Outer() const { return m_sOuter; }

 private:
  enum class TWhere { Outer, Container, Item };
  enum class TMarkup { None, Open, StartTag, EndTag, Comment, CData, Pi };

  void Text(std::string_view s);
  size_t Markup(std::string_view s);
  void Complete();
  void OnStartTag();
  void OnEndTag();
  void Put(std::string& sTo, std::string_view s);
  [[noreturn]] void Invalid() const;

  const int m_nContainerDepth;
  const std::string m_sContainer;
  THooks m_Hooks;
  TWhere m_Where = TWhere::Outer;
  TMarkup m_Markup = TMarkup::None;
  char m_cQuote = 0;
  int m_nDepth = 0;
  int m_nItemDepth = 0;
  bool m_bRootSeen = false;
  bool m_bContainerSeen = false;
  std::string m_sContainerTag;  // its qualified name, to check its end tag
  size_t m_nOffset = 0;         // of the next byte fed
  size_t m_nMarkupAt = 0;       // where the markup being read started
  size_t m_nItemAt = 0;
  size_t m_nSiblingAt = std::string::npos;  // in m_sOuter
  std::string m_sOuter, m_sItem, m_sTag;
};

// One piece the splitter handed over (a row, a text), parsed in place into node lists that
// are kept from one piece to the next, so that a part's many pieces take no new memory each.
// What is read as the parser of whole documents reads it: character and the five predefined
// entity references, CDATA, line ends as "\n", white space in attribute values as blanks;
// comments and processing instructions are skipped; anything else that starts with "<!" is
// refused, as is markup that is not well-formed.
class TZqXmlFragment {
 public:
  class TElement {
   public:
    TElement() = default;
    TElement(const TZqXmlFragment* pFragment, int nNode) : m_p(pFragment), m_n(nNode) {}
    explicit operator bool() const { return m_p && m_n >= 0; }
    // The name with its prefix, and without.
    std::string_view Name() const;
    std::string_view LocalName() const;
    // The first text inside it, before or between its children; empty for none.
    std::string_view Text() const;
    // The value of the attribute with that local name (prefixes differ between writers).
    bool Attr(std::string_view sLocal, std::string_view& sValue) const;
    TElement FirstChild() const;
    TElement Next() const;
    // The first child with that local name.
    TElement Child(std::string_view sLocal) const;

   private:
    const TZqXmlFragment* m_p = nullptr;
    int m_n = -1;
  };

  // False, with the position in s, when s is no well-formed element.
  bool Parse(std::string& s, size_t& nError);
  // The most that parsing s can add to the lists.
  static size_t BytesFor(std::string_view s);
  TElement Root() const { return TElement(this, m_Nodes.empty() ? -1 : 0); }

 private:
  struct TNode {
    std::string_view sName, sText;
    size_t nAttr = 0, nAttrs = 0;
    int nChild = -1, nNext = -1, nLast = -1;
  };
  struct TAttr {
    std::string_view sName, sValue;
  };
  std::vector<TNode> m_Nodes;
  std::vector<TAttr> m_Attrs;
  std::vector<int> m_Open;
};
