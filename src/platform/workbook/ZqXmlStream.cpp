#include "platform/workbook/ZqXmlStream.h"

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The stream whose parser is being called: expat's memory functions take no context.
thread_local TZqXmlStream* t_pStream = nullptr;

struct THeapScope {
  explicit THeapScope(TZqXmlStream* p) : pBefore(t_pStream) { t_pStream = p; }
  ~THeapScope() { t_pStream = pBefore; }
  THeapScope(const THeapScope&) = delete;
  THeapScope& operator=(const THeapScope&) = delete;
  TZqXmlStream* pBefore;
};

// Each block carries its size in front, so that a free or a move gives back what it held.
constexpr size_t kHead = alignof(std::max_align_t);

size_t SizeOf(const unsigned char* pBlock) {
  size_t n;
  std::memcpy(&n, pBlock, sizeof n);
  return n;
}

// What a block of nAll bytes takes of the heap: the parser takes many small ones, whose
// rounding and the allocator's own header count.
size_t HeapOf(size_t nAll) { return (nAll + 15) / 16 * 16 + 16; }

// The parser's own descriptions are English; the user reads these.
const char* ReasonText(XML_Error nCode) {
  switch (nCode) {
    case XML_ERROR_NO_ELEMENTS: return "het houdt op voordat alle elementen gesloten zijn, of bevat er geen";
    case XML_ERROR_INVALID_TOKEN: return "ongeldige markup of een ongeldig teken";
    case XML_ERROR_UNCLOSED_TOKEN: return "het houdt midden in een tag op";
    case XML_ERROR_PARTIAL_CHAR: return "het houdt midden in een teken op";
    case XML_ERROR_TAG_MISMATCH: return "begin- en eindtags passen niet bij elkaar";
    case XML_ERROR_DUPLICATE_ATTRIBUTE: return "een attribuut staat twee keer in een tag";
    case XML_ERROR_JUNK_AFTER_DOC_ELEMENT: return "er staat nog iets na het hoofdelement";
    case XML_ERROR_UNDEFINED_ENTITY: return "een verwijzing naar een onbekende entiteit";
    case XML_ERROR_BAD_CHAR_REF: return "een ongeldige tekenverwijzing";
    case XML_ERROR_RECURSIVE_ENTITY_REF:
    case XML_ERROR_ASYNC_ENTITY:
    case XML_ERROR_BINARY_ENTITY_REF:
    case XML_ERROR_ATTRIBUTE_EXTERNAL_ENTITY_REF:
    case XML_ERROR_PARAM_ENTITY_REF: return "een ongeldige verwijzing naar een entiteit";
    case XML_ERROR_MISPLACED_XML_PI: return "een XML-declaratie waar die niet mag staan";
    case XML_ERROR_UNCLOSED_CDATA_SECTION: return "een CDATA-blok dat niet gesloten wordt";
    case XML_ERROR_XML_DECL: return "fout in de XML-declaratie";
    default: return "fout in de opbouw";
  }
}

}  // namespace

// expat's callbacks. Nothing may be raised through expat's own frames: what a handler or
// a charge raises is kept and raised again once expat has returned.
struct TZqXmlStreamCalls {
  static void* Malloc(size_t n) {
    TZqXmlStream* s = t_pStream;
    if (n > SIZE_MAX - kHead) return nullptr;
    const size_t nAll = n + kHead;
    if (s && !s->Reserve(HeapOf(nAll))) return nullptr;
    auto* p = static_cast<unsigned char*>(std::malloc(nAll));
    if (!p) {
      if (s) s->Release(HeapOf(nAll));
      return nullptr;
    }
    std::memcpy(p, &nAll, sizeof nAll);
    return p + kHead;
  }

  static void* Realloc(void* q, size_t n) {
    if (!q) return Malloc(n);
    TZqXmlStream* s = t_pStream;
    if (n > SIZE_MAX - kHead) return nullptr;
    auto* p = static_cast<unsigned char*>(q) - kHead;
    const size_t nOld = SizeOf(p), nAll = n + kHead;
    // The old block and the new one may both be held while it moves.
    if (s && !s->Reserve(HeapOf(nAll))) return nullptr;
    auto* r = static_cast<unsigned char*>(std::realloc(p, nAll));
    if (!r) {
      if (s) s->Release(HeapOf(nAll));
      return nullptr;
    }
    if (s) s->Release(HeapOf(nOld));
    std::memcpy(r, &nAll, sizeof nAll);
    return r + kHead;
  }

  static void Free(void* q) {
    if (!q) return;
    auto* p = static_cast<unsigned char*>(q) - kHead;
    if (TZqXmlStream* s = t_pStream) s->Release(HeapOf(SizeOf(p)));
    std::free(p);
  }

  template <class F>
  static void Call(void* pUser, F f) {
    auto* s = static_cast<TZqXmlStream*>(pUser);
    if (s->m_bStopped) return;
    try {
      f(s->m_Handler);
    } catch (...) {
      s->m_Error = std::current_exception();
      s->Stop();
    }
  }

  static void XMLCALL Start(void* pUser, const XML_Char* pName, const XML_Char** ppAttrs) {
    Call(pUser, [&](TZqXmlStream::THandler& h) { h.OnStart(pName, ppAttrs); });
  }
  static void XMLCALL End(void* pUser, const XML_Char* pName) {
    Call(pUser, [&](TZqXmlStream::THandler& h) { h.OnEnd(pName); });
  }
  static void XMLCALL Text(void* pUser, const XML_Char* p, int n) {
    Call(pUser, [&](TZqXmlStream::THandler& h) { h.OnText(std::string_view(p, static_cast<size_t>(n))); });
  }

  static void Doctype(void* pUser) {
    auto* s = static_cast<TZqXmlStream*>(pUser);
    s->m_bDoctype = true;
    s->Stop();
  }
  static void XMLCALL StartDoctype(void* pUser, const XML_Char*, const XML_Char*, const XML_Char*, int) { Doctype(pUser); }
  static void XMLCALL EntityDecl(void* pUser, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*) {
    Doctype(pUser);
  }
};

namespace {
const XML_Memory_Handling_Suite kMemory = {TZqXmlStreamCalls::Malloc, TZqXmlStreamCalls::Realloc, TZqXmlStreamCalls::Free};
}  // namespace

TZqXmlStream::TZqXmlStream(THandler& Handler, std::function<void(size_t)> Charge)
    : m_Handler(Handler), m_Charge(std::move(Charge)) {
  THeapScope Scope(this);
  // No encoding given: the part's own declaration (or its byte order mark) holds.
  m_p = XML_ParserCreate_MM(nullptr, &kMemory, nullptr);
  if (!m_p) {
    if (m_Error) std::rethrow_exception(m_Error);
    throw std::bad_alloc();
  }
  XML_SetUserData(m_p, this);
  XML_SetElementHandler(m_p, TZqXmlStreamCalls::Start, TZqXmlStreamCalls::End);
  XML_SetCharacterDataHandler(m_p, TZqXmlStreamCalls::Text);
  XML_SetStartDoctypeDeclHandler(m_p, TZqXmlStreamCalls::StartDoctype);
  XML_SetEntityDeclHandler(m_p, TZqXmlStreamCalls::EntityDecl);
  XML_SetParamEntityParsing(m_p, XML_PARAM_ENTITY_PARSING_NEVER);
}

TZqXmlStream::~TZqXmlStream() {
  THeapScope Scope(this);
  XML_ParserFree(m_p);
}

bool TZqXmlStream::Reserve(size_t n) {
  m_nLive += n;
  if (m_nLive <= m_nPeak) return true;
  try {
    if (m_Charge) m_Charge(m_nLive - m_nPeak);
  } catch (...) {
    m_nLive -= n;
    if (!m_Error) m_Error = std::current_exception();
    m_bStopped = true;
    return false;
  }
  m_nPeak = m_nLive;
  return true;
}

void TZqXmlStream::Stop() {
  if (m_bStopped) return;
  m_bStopped = true;
  XML_StopParser(m_p, XML_FALSE);
}

unsigned long TZqXmlStream::Line() const { return XML_GetCurrentLineNumber(m_p); }

unsigned long TZqXmlStream::Column() const { return XML_GetCurrentColumnNumber(m_p) + 1; }

void TZqXmlStream::Raise() {
  if (m_Error) std::rethrow_exception(m_Error);
  if (m_bDoctype) throw EZqXmlStreamError{true, false, {}, Line(), Column()};
}

bool TZqXmlStream::Feed(std::string_view s, bool bLast) {
  THeapScope Scope(this);
  do {
    Raise();
    if (m_bStopped) return false;
    // expat takes an int's worth at a time.
    const size_t n = std::min<size_t>(s.size(), size_t{1} << 30);
    const bool bEnd = bLast && n == s.size();
    const XML_Status r = XML_Parse(m_p, s.data(), static_cast<int>(n), bEnd ? XML_TRUE : XML_FALSE);
    s.remove_prefix(n);
    Raise();
    if (m_bStopped) return false;
    if (r != XML_STATUS_OK) {
      const XML_Error nCode = XML_GetErrorCode(m_p);
      if (nCode == XML_ERROR_NO_MEMORY) throw std::bad_alloc();
      EZqXmlStreamError e{false, false, ReasonText(nCode), Line(), Column()};
      if (nCode == XML_ERROR_UNKNOWN_ENCODING || nCode == XML_ERROR_INCORRECT_ENCODING) e.bEncoding = true;
      // A DOCTYPE where none may stand is no well-formed markup, and a DTD all the same.
      // expat places the error after the "<!" of it.
      int nOffset = 0, nSize = 0;
      if (const char* p = XML_GetInputContext(m_p, &nOffset, &nSize);
          nCode == XML_ERROR_INVALID_TOKEN && p && nOffset >= 2 && nOffset <= nSize &&
          std::string_view(p + nOffset - 2, static_cast<size_t>(nSize - nOffset + 2)).starts_with("<!DOCTYPE"))
        e.bDoctype = true;
      throw e;
    }
  } while (!s.empty());
  return true;
}
