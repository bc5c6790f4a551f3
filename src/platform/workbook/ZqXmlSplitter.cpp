/*
 * Cuts a stream of XML bytes into an outer document and separate items, then parses such a piece
 * in place. Feed sends plain text straight to the buffer for the current place and gathers markup
 * in m_sTag until Complete passes it to the start-tag or end-tag handler, which move the depth and
 * the place. All of that state is in members, so the input may be cut at any byte; Finish comes
 * after the last Feed. The item buffer is reused for the next item, so views that a TZqXmlFragment
 * made into it hold only until then.
 */
#include "platform/workbook/ZqXmlSplitter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

std::string_view LocalPart(std::string_view sName) {
  const size_t n = sName.find(':');
  return n == std::string_view::npos ? sName : sName.substr(n + 1);
}

// Bytes from 0x80 up belong to non-ASCII names in UTF-8; the cast is needed because plain char may
// be signed.
bool IsNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

TZqXmlSplitter::TZqXmlSplitter(int nContainerDepth, std::string_view sContainer, THooks Hooks)
    : m_nContainerDepth(nContainerDepth), m_sContainer(sContainer), m_Hooks(std::move(Hooks)) {}

// OnGrow gets the whole new capacity, not the increase: with capacity 256 and 250 bytes held,
// adding 10 announces 512. It runs before reserve, so a hook that raises leaves the buffer as it
// was. Bytes that fit the present capacity are not announced.
void TZqXmlSplitter::Put(std::string& sTo, std::string_view s) {
  if (sTo.size() + s.size() > sTo.capacity()) {
    const size_t n = std::max({sTo.capacity() * 2, sTo.size() + s.size(), size_t{256}});
    if (m_Hooks.OnGrow) m_Hooks.OnGrow(n);
    sTo.reserve(n);
  }
  sTo.append(s);
}

// The position reported is where the current markup began, not the byte that broke it.
void TZqXmlSplitter::Invalid() const { throw EZqXmlSplit{false, m_nMarkupAt}; }

void TZqXmlSplitter::Feed(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    if (m_Markup != TMarkup::None) {
      // Markup takes at least one byte of a non-empty view, so this loop always advances.
      i += Markup(s.substr(i));
      continue;
    }
    const void* p = std::memchr(s.data() + i, '<', s.size() - i);
    const size_t nEnd = p ? static_cast<size_t>(static_cast<const char*>(p) - s.data()) : s.size();
    if (nEnd > i) Text(s.substr(i, nEnd - i));
    if (!p) break;
    // m_nOffset stays at the start of this chunk until the loop is done: a "<" at index 5 of the
    // second 100-byte chunk is at 105.
    m_nMarkupAt = m_nOffset + nEnd;
    m_sTag.clear();
    Put(m_sTag, "<");
    m_Markup = TMarkup::Open;
    i = nEnd + 1;
  }
  m_nOffset += s.size();
}

std::string& TZqXmlSplitter::Finish() {
  // Input that stops inside markup or before the container's end tag is refused, with the end of
  // the input as the position.
  if (m_Markup != TMarkup::None || m_Where != TWhere::Outer) {
    m_nMarkupAt = m_nOffset;
    Invalid();
  }
  return m_sOuter;
}

void TZqXmlSplitter::Text(std::string_view s) {
  // Between the container's children there is only white space (or what a reader ignores).
  if (m_Where == TWhere::Outer) Put(m_sOuter, s);
  else if (m_Where == TWhere::Item) Put(m_sItem, s);
}

// Takes the bytes of the markup being read from s; returns how many it took.
size_t TZqXmlSplitter::Markup(std::string_view s) {
  switch (m_Markup) {
    case TMarkup::Open: {
      // A byte at a time until the kind of markup shows.
      Put(m_sTag, s.substr(0, 1));
      const std::string_view t = m_sTag;
      // The second byte settles every kind but "<!", which stays Open until more bytes tell a
      // comment from CDATA.
      if (t.size() == 2) {
        if (t[1] == '/') m_Markup = TMarkup::EndTag;
        else if (t[1] == '?') m_Markup = TMarkup::Pi;
        else if (IsNameStart(t[1])) m_Markup = TMarkup::StartTag;
        else if (t[1] != '!') Invalid();
        return 1;
      }
      // A strict prefix such as "<!-" or "<![CD" passes all four tests and waits for its next
      // byte. "<!D" is enough to refuse a DOCTYPE, so none of its content is gathered.
      constexpr std::string_view kComment = "<!--", kCData = "<![CDATA[";
      if (t == kComment) m_Markup = TMarkup::Comment;
      else if (t == kCData) m_Markup = TMarkup::CData;
      else if (t[2] == 'D') throw EZqXmlSplit{true, m_nMarkupAt};
      else if (!kComment.starts_with(t) && !kCData.starts_with(t)) Invalid();
      return 1;
    }
    case TMarkup::StartTag: {
      // A ">" inside a quoted attribute value does not end the tag.
      for (size_t i = 0; i < s.size();) {
        const char c = s[i++];
        // The open quote is kept in a member because a value may continue in the next chunk.
        if (m_cQuote) {
          if (c == m_cQuote) m_cQuote = 0;
        } else if (c == '"' || c == '\'') {
          m_cQuote = c;
        } else if (c == '>') {
          Put(m_sTag, s.substr(0, i));
          Complete();
          return i;
        } else if (c == '<') {
          Invalid();
        }
      }
      Put(m_sTag, s);
      return s.size();
    }
    default: {
      const void* p = std::memchr(s.data(), '>', s.size());
      const size_t n = p ? static_cast<size_t>(static_cast<const char*>(p) - s.data()) + 1 : s.size();
      Put(m_sTag, s.substr(0, n));
      if (!p) return n;
      const std::string_view t = m_sTag;
      // Tested on the gathered text, not on s, so an ending split between chunks is still found. A
      // ">" that ends nothing leaves the state alone and reading goes on. The lengths stop an
      // opening from serving as its own end: "<!-->" has 5 characters, while the shortest comment,
      // "<!---->", has 7.
      const bool bEnd = m_Markup == TMarkup::EndTag ||
                        (m_Markup == TMarkup::Pi && t.size() >= 4 && t.ends_with("?>")) ||
                        (m_Markup == TMarkup::Comment && t.size() >= 7 && t.ends_with("-->")) ||
                        (m_Markup == TMarkup::CData && t.size() >= 12 && t.ends_with("]]>"));
      if (bEnd) Complete();
      return n;
    }
  }
}

void TZqXmlSplitter::Complete() {
  // The state is reset before the handlers run, so the next byte fed is read as text or new
  // markup.
  const TMarkup Kind = std::exchange(m_Markup, TMarkup::None);
  if (Kind == TMarkup::StartTag) OnStartTag();
  else if (Kind == TMarkup::EndTag) OnEndTag();
  else Text(m_sTag);  // a comment, CDATA or processing instruction goes where text goes
}

void TZqXmlSplitter::OnStartTag() {
  const std::string_view t = m_sTag;
  const std::string_view sName = t.substr(1, t.find_first_of(" \t\r\n/>", 1) - 1);
  // A "/" at the end of a quoted value is followed by its quote, so it is not mistaken for this
  // one.
  const bool bEmpty = t[t.size() - 2] == '/';
  switch (m_Where) {
    case TWhere::Item:
      Put(m_sItem, t);
      if (!bEmpty) ++m_nDepth;
      return;
    case TWhere::Container:
      m_sItem.clear();
      m_nItemAt = m_nMarkupAt;
      Put(m_sItem, t);
      if (bEmpty) {
        // An empty child is complete already: it is handed over without changing the depth or the
        // place.
        m_Hooks.OnItem(m_sItem, m_nItemAt);
      } else {
        // With the container at depth 2, a child gets depth 3 and its own children 4. Closing one
        // of those returns to 3, which is still inside; closing the child gives 2, below
        // m_nItemDepth, and ends the item.
        m_nItemDepth = ++m_nDepth;
        m_Where = TWhere::Item;
      }
      return;
    case TWhere::Outer:
      break;
  }
  // A second root element: what follows the document is no part of it.
  if (m_nDepth == 0 && m_bRootSeen) Invalid();
  m_bRootSeen = true;
  // Kept as an index because m_sOuter may move when it grows.
  const size_t nAt = m_sOuter.size();
  Put(m_sOuter, t);
  // m_nDepth counts the elements already open, so this one is a level deeper. Once the container
  // has been seen this is false, and later elements are merely copied to the outer text, even one
  // with the container's name.
  const bool bAtContainerDepth = m_nDepth + 1 == m_nContainerDepth && !m_bContainerSeen;
  if (bAtContainerDepth && LocalPart(sName) == m_sContainer) {
    m_bContainerSeen = true;
    if (!bEmpty) {
      // Copied, since sName points into m_sTag, which the next markup overwrites.
      m_sContainerTag = sName;
      ++m_nDepth;
      m_Where = TWhere::Container;
    }
    return;
  }
  if (bAtContainerDepth && m_Hooks.OnSibling) {
    // A sibling with content is only marked here; OnEndTag reports it when its text is complete.
    if (bEmpty) m_Hooks.OnSibling(LocalPart(sName), std::string_view(m_sOuter).substr(nAt));
    else m_nSiblingAt = nAt;
  }
  if (!bEmpty) ++m_nDepth;
}

void TZqXmlSplitter::OnEndTag() {
  const std::string_view t = m_sTag;
  const std::string_view sName = t.substr(2, t.find_first_of(" \t\r\n>", 2) - 2);
  switch (m_Where) {
    case TWhere::Item:
      Put(m_sItem, t);
      if (--m_nDepth < m_nItemDepth) {
        m_Where = TWhere::Container;
        m_Hooks.OnItem(m_sItem, m_nItemAt);
      }
      return;
    case TWhere::Container:
      // End tags inside an item are only counted, but this one must match the container's name,
      // prefix included.
      if (sName != m_sContainerTag) Invalid();
      Put(m_sOuter, t);
      --m_nDepth;
      m_Where = TWhere::Outer;
      return;
    case TWhere::Outer:
      break;
  }
  if (m_nDepth == 0) Invalid();
  Put(m_sOuter, t);
  --m_nDepth;
  // The depth is already lowered, so adding 1 gives that of the element just closed. With the
  // container at depth 2, closing a sibling's child at depth 3 does not match and the mark stays.
  if (m_nSiblingAt != std::string::npos && m_nDepth + 1 == m_nContainerDepth) {
    const size_t nAt = std::exchange(m_nSiblingAt, std::string::npos);
    // The view points into m_sOuter and holds only until that buffer next changes.
    m_Hooks.OnSibling(LocalPart(sName), std::string_view(m_sOuter).substr(nAt));
  }
}

// ---- A piece parsed in place

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Writes one to four bytes and moves o past them; 0x20AC becomes E2 82 AC. The caller keeps n
// within 0x10FFFF.
void PutUtf8(char*& o, uint32_t n) {
  if (n < 0x80) {
    *o++ = static_cast<char>(n);
  } else if (n < 0x800) {
    *o++ = static_cast<char>(0xC0 | n >> 6);
    *o++ = static_cast<char>(0x80 | (n & 0x3F));
  } else if (n < 0x10000) {
    *o++ = static_cast<char>(0xE0 | n >> 12);
    *o++ = static_cast<char>(0x80 | (n >> 6 & 0x3F));
    *o++ = static_cast<char>(0x80 | (n & 0x3F));
  } else {
    *o++ = static_cast<char>(0xF0 | n >> 18);
    *o++ = static_cast<char>(0x80 | (n >> 12 & 0x3F));
    *o++ = static_cast<char>(0x80 | (n >> 6 & 0x3F));
    *o++ = static_cast<char>(0x80 | (n & 0x3F));
  }
}

// The reference at p (after its "&") written at o; false, with nothing written, for one
// that is none (it is then kept as written). Its text is never shorter than what it gives.
bool PutReference(const char*& p, const char* e, char*& o) {
  // The ";" must be among the next 12 bytes, which leaves room for "#x10FFFF" and keeps a bare "&"
  // from scanning a long text.
  const char* q = static_cast<const char*>(std::memchr(p, ';', static_cast<size_t>(std::min<std::ptrdiff_t>(e - p, 12))));
  if (!q) return false;
  const std::string_view s(p, static_cast<size_t>(q - p));
  static const std::pair<std::string_view, char> Named[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& [sName, c] : Named) {
    if (s == sName) {
      *o++ = c;
      p = q + 1;
      return true;
    }
  }
  if (s.size() < 2 || s[0] != '#') return false;
  const bool bHex = s[1] == 'x';
  uint32_t n = 0;
  const std::string_view sDigits = s.substr(bHex ? 2 : 1);
  if (sDigits.empty()) return false;
  for (char c : sDigits) {
    int d = c >= '0' && c <= '9' ? c - '0' : -1;
    if (bHex && d < 0) d = c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    n = n * (bHex ? 16 : 10) + static_cast<uint32_t>(d);
    // Checked after each digit, so n cannot overflow 32 bits however many digits follow. "#x41"
    // gives 4, then 4 * 16 + 1 = 65, an "A".
    if (n > 0x10FFFF) return false;
  }
  if (n == 0) return false;
  PutUtf8(o, n);
  p = q + 1;
  return true;
}

// Decodes b..e in place; returns the decoded text.
std::string_view Decode(char* b, char* e, bool bAttribute) {
  // o never passes p, so only bytes already read are overwritten. The result may end before e,
  // with leftover bytes behind it.
  char* o = b;
  for (const char* p = b; p < e;) {
    const char c = *p++;
    if (c == '&') {
      // Only the "&" is written for a failed reference; p has not moved, so the loop copies the
      // rest as ordinary characters.
      if (!PutReference(p, e, o)) *o++ = '&';
    } else if (c == '\r') {
      // "\r\n" counts as one line end. A line end given as a reference, such as "&#10;", does not
      // come through here and stays a line end even in an attribute.
      if (p < e && *p == '\n') ++p;
      *o++ = bAttribute ? ' ' : '\n';
    } else if (bAttribute && (c == '\n' || c == '\t')) {
      *o++ = ' ';
    } else {
      *o++ = c;
    }
  }
  return {b, static_cast<size_t>(o - b)};
}

}  // namespace

bool TZqXmlFragment::Parse(std::string& s, size_t& nError) {
  // clear keeps the capacity, which is what lets later pieces reuse the memory.
  m_Nodes.clear();
  m_Attrs.clear();
  m_Open.clear();
  // The nodes hold views into s, and decoding changes its bytes: s must stay alive and untouched
  // while the elements are used, and cannot be parsed a second time.
  char* const b = s.data();
  char* const e = b + s.size();
  char* p = b;
  auto Fail = [&](const char* pAt) {
    nError = static_cast<size_t>(pAt - b);
    return false;
  };
  auto Find = [&](const char* pFrom, std::string_view sEnd) -> char* {
    const std::string_view sRest(pFrom, static_cast<size_t>(e - pFrom));
    const size_t n = sRest.find(sEnd);
    return n == std::string_view::npos ? nullptr : const_cast<char*>(pFrom) + n;
  };
  auto AddText = [&](std::string_view sText) {
    if (sText.empty()) return;
    TNode& Node = m_Nodes[static_cast<size_t>(m_Open.back())];
    // The first run that is not empty wins. Callers make sure that an element is open, as
    // m_Open.back() needs one.
    if (Node.sText.empty()) Node.sText = sText;
  };
  while (p < e) {
    if (*p != '<') {
      char* q = static_cast<char*>(std::memchr(p, '<', static_cast<size_t>(e - p)));
      if (!q) q = e;
      if (m_Open.empty()) {
        for (const char* t = p; t < q; ++t)
          if (!IsSpace(*t)) return Fail(t);
      } else {
        AddText(Decode(p, q, false));
      }
      p = q;
      continue;
    }
    const std::string_view sAt(p, static_cast<size_t>(e - p));
    // The longer openings must be tested before the bare "<!", which would otherwise refuse
    // comments and CDATA.
    if (sAt.starts_with("<!--")) {
      char* q = Find(p + 4, "-->");
      if (!q) return Fail(p);
      p = q + 3;
    } else if (sAt.starts_with("<![CDATA[")) {
      char* q = Find(p + 9, "]]>");
      if (!q || m_Open.empty()) return Fail(p);
      // Not decoded: "&amp;" inside CDATA stays as it is written.
      AddText(std::string_view(p + 9, static_cast<size_t>(q - p - 9)));
      p = q + 3;
    } else if (sAt.starts_with("<?")) {
      char* q = Find(p + 2, "?>");
      if (!q) return Fail(p);
      p = q + 2;
    } else if (sAt.starts_with("<!")) {
      return Fail(p);
    } else if (sAt.starts_with("</")) {
      char* q = p + 2;
      while (q < e && *q != '>' && !IsSpace(*q)) ++q;
      const std::string_view sName(p + 2, static_cast<size_t>(q - p - 2));
      while (q < e && IsSpace(*q)) ++q;
      if (q == e || *q != '>' || m_Open.empty() || m_Nodes[static_cast<size_t>(m_Open.back())].sName != sName)
        return Fail(p);
      m_Open.pop_back();
      p = q + 1;
    } else {
      // One element only, as the splitter hands them over.
      if (!m_Nodes.empty() && m_Open.empty()) return Fail(p);
      char* q = p + 1;
      while (q < e && *q != '>' && *q != '/' && !IsSpace(*q)) ++q;
      if (q == p + 1) return Fail(p);
      // An index, because the vector may move as it grows; for the same reason Parent is fetched
      // only after the push_back.
      const int nNode = static_cast<int>(m_Nodes.size());
      m_Nodes.push_back({});
      m_Nodes.back().sName = std::string_view(p + 1, static_cast<size_t>(q - p - 1));
      m_Nodes.back().nAttr = m_Attrs.size();
      if (!m_Open.empty()) {
        TNode& Parent = m_Nodes[static_cast<size_t>(m_Open.back())];
        // nLast lets a child be appended in document order without walking its siblings.
        if (Parent.nLast < 0) Parent.nChild = nNode;
        else m_Nodes[static_cast<size_t>(Parent.nLast)].nNext = nNode;
        Parent.nLast = nNode;
      }
      bool bEmpty = false;
      for (;;) {
        while (q < e && IsSpace(*q)) ++q;
        if (q == e) return Fail(p);
        if (*q == '>') break;
        if (*q == '/') {
          if (q + 1 == e || q[1] != '>') return Fail(q);
          bEmpty = true;
          ++q;
          break;
        }
        char* n = q;
        while (q < e && *q != '=' && *q != '>' && *q != '/' && !IsSpace(*q)) ++q;
        const std::string_view sName(n, static_cast<size_t>(q - n));
        while (q < e && IsSpace(*q)) ++q;
        if (sName.empty() || q == e || *q != '=') return Fail(q);
        ++q;
        while (q < e && IsSpace(*q)) ++q;
        if (q == e || (*q != '"' && *q != '\'')) return Fail(q);
        const char cQuote = *q;
        char* v = ++q;
        q = static_cast<char*>(std::memchr(v, cQuote, static_cast<size_t>(e - v)));
        // Tested before decoding, so a raw "<" is refused while "&lt;" is accepted.
        if (!q || std::memchr(v, '<', static_cast<size_t>(q - v))) return Fail(v);
        m_Attrs.push_back({sName, Decode(v, q, true)});
        ++q;
      }
      // Attributes are all read before any child, so a node's own lie together from nAttr on, and
      // the growth of the list is their count.
      m_Nodes[static_cast<size_t>(nNode)].nAttrs = m_Attrs.size() - m_Nodes[static_cast<size_t>(nNode)].nAttr;
      if (!bEmpty) m_Open.push_back(nNode);
      p = q + 1;
    }
  }
  // Also refuses input without any element, such as an empty string or a lone comment.
  if (m_Nodes.empty() || !m_Open.empty()) return Fail(e);
  return true;
}

// Counts characters instead of parsing, so it may run high: an end tag adds a "<" and text may
// hold a "=". "<c r='A1'><v>5</v></c>" counts 4 tags for 2 nodes, and 1 attribute.
size_t TZqXmlFragment::BytesFor(std::string_view s) {
  const auto nTags = static_cast<size_t>(std::count(s.begin(), s.end(), '<'));
  const auto nAttrs = static_cast<size_t>(std::count(s.begin(), s.end(), '='));
  // Each list up to twice its size, and its old block while it grows.
  return 3 * (nTags * (sizeof(TNode) + sizeof(int)) + nAttrs * sizeof(TAttr));
}

// An element is just an index into the fragment, so the next Parse changes what it refers to.
std::string_view TZqXmlFragment::TElement::Name() const { return *this ? m_p->m_Nodes[static_cast<size_t>(m_n)].sName : ""; }

std::string_view TZqXmlFragment::TElement::LocalName() const { return LocalPart(Name()); }

std::string_view TZqXmlFragment::TElement::Text() const { return *this ? m_p->m_Nodes[static_cast<size_t>(m_n)].sText : ""; }

// The first match in document order wins, so "id" also finds "r:id". sValue is left untouched when
// there is none.
bool TZqXmlFragment::TElement::Attr(std::string_view sLocal, std::string_view& sValue) const {
  if (!*this) return false;
  const TNode& Node = m_p->m_Nodes[static_cast<size_t>(m_n)];
  for (size_t i = Node.nAttr; i < Node.nAttr + Node.nAttrs; ++i) {
    if (LocalPart(m_p->m_Attrs[i].sName) == sLocal) {
      sValue = m_p->m_Attrs[i].sValue;
      return true;
    }
  }
  return false;
}

// A missing child has index -1 and gives an element that tests false; calls on it return empty
// results, so lookups can be chained without a test at each step.
TZqXmlFragment::TElement TZqXmlFragment::TElement::FirstChild() const {
  return *this ? TElement(m_p, m_p->m_Nodes[static_cast<size_t>(m_n)].nChild) : TElement();
}

TZqXmlFragment::TElement TZqXmlFragment::TElement::Next() const {
  return *this ? TElement(m_p, m_p->m_Nodes[static_cast<size_t>(m_n)].nNext) : TElement();
}

TZqXmlFragment::TElement TZqXmlFragment::TElement::Child(std::string_view sLocal) const {
  for (TElement c = FirstChild(); c; c = c.Next())
    if (c.LocalName() == sLocal) return c;
  return {};
}
