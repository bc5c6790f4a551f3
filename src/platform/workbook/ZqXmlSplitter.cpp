#include "platform/workbook/ZqXmlSplitter.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

std::string_view LocalPart(std::string_view sName) {
  const size_t n = sName.find(':');
  return n == std::string_view::npos ? sName : sName.substr(n + 1);
}

bool IsNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

TZqXmlSplitter::TZqXmlSplitter(int nContainerDepth, std::string_view sContainer, THooks Hooks)
    : m_nContainerDepth(nContainerDepth), m_sContainer(sContainer), m_Hooks(std::move(Hooks)) {}

void TZqXmlSplitter::Put(std::string& sTo, std::string_view s) {
  if (sTo.size() + s.size() > sTo.capacity()) {
    const size_t n = std::max({sTo.capacity() * 2, sTo.size() + s.size(), size_t{256}});
    if (m_Hooks.OnGrow) m_Hooks.OnGrow(n);
    sTo.reserve(n);
  }
  sTo.append(s);
}

void TZqXmlSplitter::Invalid() const { throw EZqXmlSplit{false, m_nMarkupAt}; }

void TZqXmlSplitter::Feed(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    if (m_Markup != TMarkup::None) {
      i += Markup(s.substr(i));
      continue;
    }
    const void* p = std::memchr(s.data() + i, '<', s.size() - i);
    const size_t nEnd = p ? static_cast<size_t>(static_cast<const char*>(p) - s.data()) : s.size();
    if (nEnd > i) Text(s.substr(i, nEnd - i));
    if (!p) break;
    m_nMarkupAt = m_nOffset + nEnd;
    m_sTag.clear();
    Put(m_sTag, "<");
    m_Markup = TMarkup::Open;
    i = nEnd + 1;
  }
  m_nOffset += s.size();
}

std::string& TZqXmlSplitter::Finish() {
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
      if (t.size() == 2) {
        if (t[1] == '/') m_Markup = TMarkup::EndTag;
        else if (t[1] == '?') m_Markup = TMarkup::Pi;
        else if (IsNameStart(t[1])) m_Markup = TMarkup::StartTag;
        else if (t[1] != '!') Invalid();
        return 1;
      }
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
  const TMarkup Kind = std::exchange(m_Markup, TMarkup::None);
  if (Kind == TMarkup::StartTag) OnStartTag();
  else if (Kind == TMarkup::EndTag) OnEndTag();
  else Text(m_sTag);  // a comment, CDATA or processing instruction goes where text goes
}

void TZqXmlSplitter::OnStartTag() {
  const std::string_view t = m_sTag;
  const std::string_view sName = t.substr(1, t.find_first_of(" \t\r\n/>", 1) - 1);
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
        m_Hooks.OnItem(m_sItem, m_nItemAt);
      } else {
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
  const size_t nAt = m_sOuter.size();
  Put(m_sOuter, t);
  const bool bAtContainerDepth = m_nDepth + 1 == m_nContainerDepth && !m_bContainerSeen;
  if (bAtContainerDepth && LocalPart(sName) == m_sContainer) {
    m_bContainerSeen = true;
    if (!bEmpty) {
      m_sContainerTag = sName;
      ++m_nDepth;
      m_Where = TWhere::Container;
    }
    return;
  }
  if (bAtContainerDepth && m_Hooks.OnSibling) {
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
  if (m_nSiblingAt != std::string::npos && m_nDepth + 1 == m_nContainerDepth) {
    const size_t nAt = std::exchange(m_nSiblingAt, std::string::npos);
    m_Hooks.OnSibling(LocalPart(sName), std::string_view(m_sOuter).substr(nAt));
  }
}
