// Message filters and their stream form (tagged values: lists, identifiers, Booleans, texts).
#include <cstring>
#include <istream>
#include <ostream>

#include "components/ZQUtils.h"
#include "platform/base/ZqError.h"
#include "components/ZqLogging.h"

namespace {

// These values go into the stream as they are, so changing one makes filters that are already
// saved unreadable.
enum : uint8_t {
  vaNull = 0,
  vaList = 1,
  vaString = 6,
  vaIdent = 7,
  vaFalse = 8,
  vaTrue = 9,
  vaLString = 12,
  vaWString = 18,
  vaUTF8String = 20
};

// Indexed by level. The names are written but not compared on loading, so the order is what
// carries the meaning.
const char* const kLevelNames[6] = {"ZQLL_TRACE", "ZQLL_DEBUG", "ZQLL_INFO", "ZQLL_WARN", "ZQLL_ERROR", "ZQLL_FATAL"};

// Being noreturn, it lets the value-returning switch in TReader::Text end in a call instead of a
// return.
[[noreturn]] void ReadError() { throw EZqError("Invalid stream format"); }

// Lowest byte first, whatever the byte order of the machine: 300 becomes 2C 01 00 00. TReader::U32
// reads it back the same way.
void PutU32(std::string& s, uint32_t n) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((n >> (8 * i)) & 0xFF);
}

// UTF-8 to UTF-16 code units.
std::u16string ToUtf16(const std::string& s) {
  // The lead byte decides the sequence length. A lead byte too close to the end of the text for
  // its sequence is taken as a single unit with its own value, so the loop never reads past the
  // end.
  std::u16string r;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    uint32_t cp = c;
    size_t n = 1;
    if (c >= 0xF0 && i + 3 < s.size()) {
      cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
      n = 4;
    } else if (c >= 0xE0 && i + 2 < s.size()) {
      cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
      n = 3;
    } else if (c >= 0xC0 && i + 1 < s.size()) {
      cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
      n = 2;
    }
    if (cp >= 0x10000) {
      // Code points above FFFF become a surrogate pair: 1F600 less 10000 is F600, whose upper bits
      // give D83D and whose lower ten bits give DE00.
      cp -= 0x10000;
      r += static_cast<char16_t>(0xD800 + (cp >> 10));
      r += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      r += static_cast<char16_t>(cp);
    }
    i += n;
  }
  return r;
}

std::string FromUtf16(const std::u16string& w) {
  std::string s;
  for (size_t i = 0; i < w.size(); ++i) {
    uint32_t cp = w[i];
    // Joins a surrogate pair into one code point and steps over its second unit: D83D DE00 gives
    // 1F600 again. A high surrogate at the very end has no partner and is encoded alone.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < w.size()) cp = 0x10000 + ((cp - 0xD800) << 10) + (w[++i] - 0xDC00);
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      // Three-byte form, for example 20AC becomes E2 82 AC.
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return s;
}

// Collects the tagged values in memory; nothing reaches the stream before FlushTo, which writes
// them in one piece.
class TWriter {
 public:
  void List() { m_s += static_cast<char>(vaList); }
  void ListEnd() { m_s += static_cast<char>(vaNull); }
  void Bool(bool b) { m_s += static_cast<char>(b ? vaTrue : vaFalse); }
  // The length takes one byte, so a name must stay below 256 bytes. The level names passed here
  // have at most ten.
  void Ident(const std::string& s) {
    m_s += static_cast<char>(vaIdent);
    m_s += static_cast<char>(s.size());
    m_s += s;
  }
  // Picks the form by content: ASCII text gets a one-byte length below 256 bytes and a four-byte
  // length from there on; other text goes out as UTF-8 or UTF-16, whichever is shorter.
  void Text(const std::string& s) {
    bool bAscii = true;
    for (char c : s)
      if (static_cast<unsigned char>(c) >= 0x80) bAscii = false;
    if (bAscii) {
      if (s.size() < 256) {
        m_s += static_cast<char>(vaString);
        m_s += static_cast<char>(s.size());
      } else {
        m_s += static_cast<char>(vaLString);
        PutU32(m_s, static_cast<uint32_t>(s.size()));
      }
      m_s += s;
      return;
    }
    std::u16string w = ToUtf16(s);
    // "Müller" takes 7 bytes in UTF-8 against 12 in UTF-16 and stays UTF-8; "€€" takes 6 against 4
    // and goes out wide. A tie goes to UTF-16.
    if (s.size() < w.size() * 2) {
      m_s += static_cast<char>(vaUTF8String);
      PutU32(m_s, static_cast<uint32_t>(s.size()));
      m_s += s;
    } else {
      m_s += static_cast<char>(vaWString);
      // The length counts UTF-16 units, not bytes, so the reader has to double it.
      PutU32(m_s, static_cast<uint32_t>(w.size()));
      for (char16_t c : w) {
        m_s += static_cast<char>(c & 0xFF);
        m_s += static_cast<char>(c >> 8);
      }
    }
  }
  void FlushTo(std::ostream& o) const { o.write(m_s.data(), static_cast<std::streamsize>(m_s.size())); }

 private:
  std::string m_s;
};

// Counterpart of TWriter. A wrong tag or an early end of the stream throws through ReadError, so
// callers have no result codes to check.
class TReader {
 public:
  explicit TReader(std::istream& i) : m_i(i) {}
  uint8_t Tag() { return Byte(); }
  void List() {
    if (Tag() != vaList) ReadError();
  }
  void ListEnd() {
    if (Tag() != vaNull) ReadError();
  }
  bool Bool() {
    uint8_t t = Tag();
    if (t != vaTrue && t != vaFalse) ReadError();
    return t == vaTrue;
  }
  std::string Ident() {
    if (Tag() != vaIdent) ReadError();
    return Bytes(Byte());
  }
  // Accepts each of the four text forms TWriter::Text can choose and returns UTF-8 for them;
  // another tag is a format error.
  std::string Text() {
    switch (Tag()) {
      case vaString:
        return Bytes(Byte());
      case vaLString:
      case vaUTF8String:
        return Bytes(U32());
      case vaWString: {
        uint32_t n = U32();
        // Widened before doubling, so that where size_t has 64 bits a large count cannot wrap
        // round to a small one and slip under the limit in Bytes.
        std::string b = Bytes(static_cast<size_t>(n) * 2);
        std::u16string w;
        for (size_t k = 0; k < n; ++k)
          w += static_cast<char16_t>(static_cast<uint8_t>(b[2 * k]) | (static_cast<uint8_t>(b[2 * k + 1]) << 8));
        return FromUtf16(w);
      }
      default:
        ReadError();
    }
  }

 private:
  uint8_t Byte() {
    char c = 0;
    if (!m_i.get(c)) ReadError();
    return static_cast<uint8_t>(c);
  }
  uint32_t U32() {
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(Byte()) << (8 * i);
    return n;
  }
  std::string Bytes(size_t n) {
    // Checked before the buffer is allocated: a damaged length field could otherwise ask for up to
    // 4 GB. The limit is 64 MB.
    if (n > (64u << 20)) ReadError();
    std::string s(n, '\0');
    if (n && !m_i.read(s.data(), static_cast<std::streamsize>(n))) ReadError();
    return s;
  }
  std::istream& m_i;
};

}  // namespace

// ---------------------------------------------------------------------------

bool TZqLoggerMessageFilterLevelSet::match(const TZqLoggerMessage* aMessage) {
  return aMessage && isLevelInSet(aMessage->getLevel());
}

// Sets the whole mask, not just the upper part: with ZQLL_WARN, trace, debug and info are switched
// off even if they were on before, and warn, error and fatal are switched on.
void TZqLoggerMessageFilterLevelSet::setLevelAndAbove(TZqLoggerLevel aLevel) {
  for (int i = 0; i <= ZQLL_FATAL; ++i) {
    if (i < aLevel)
      unsetLevel(static_cast<TZqLoggerLevel>(i));
    else
      setLevel(static_cast<TZqLoggerLevel>(i));
  }
}

// A list tag, a name and a Boolean for each level from trace to fatal, then the end tag; together
// 78 bytes whatever the set holds.
void TZqLoggerMessageFilterLevelSet::saveToStream(std::ostream& aStream) const {
  TWriter W;
  W.List();
  for (int i = 0; i <= ZQLL_FATAL; ++i) {
    W.Ident(kLevelNames[i]);
    W.Bool(isLevelInSet(static_cast<TZqLoggerLevel>(i)));
  }
  W.ListEnd();
  W.FlushTo(aStream);
}

void TZqLoggerMessageFilterLevelSet::loadFromStream(std::istream& aStream) {
  TReader Rd(aStream);
  // Cleared first because the loop only adds levels. If the stream turns out to be broken, the
  // exception leaves the set empty or partly filled.
  fLevelSet = 0;
  Rd.List();
  for (int i = 0; i <= ZQLL_FATAL; ++i) {
    // The name is read to move past it; the position in the list decides which level the Boolean
    // belongs to.
    Rd.Ident();
    if (Rd.Bool()) setLevel(static_cast<TZqLoggerLevel>(i));
  }
  Rd.ListEnd();
}

void TZqLoggerMessageFilterLevelSet::assign(const TZqPersistent& Source) {
  // A source of another class leaves the set unchanged.
  if (auto* p = dynamic_cast<const TZqLoggerMessageFilterLevelSet*>(&Source)) fLevelSet = p->fLevelSet;
}

// ---------------------------------------------------------------------------

void TZqLoggerMessageFilterByText::saveToStream(std::ostream& aStream) const {
  TWriter W;
  // The label goes out as a text value, not as an identifier, and loadFromStream expects the same
  // form.
  W.Text("FilterText");
  W.Text(fText);
  W.FlushTo(aStream);
}

void TZqLoggerMessageFilterByText::loadFromStream(std::istream& aStream) {
  TReader Rd(aStream);
  if (LowerAscii(Rd.Text()) != "filtertext") throw EZqError("parse error: \"FilterText\" expected!");
  // Reached only after the label matched, and assigned only once the text was read, so a bad
  // stream leaves the old text in place.
  fText = Rd.Text();
}

void TZqLoggerMessageFilterByText::assign(const TZqPersistent& Source) {
  if (dynamic_cast<const TZqLoggerMessageFilterMachine*>(this)) return;  // machine filters copy their event only
  if (auto* p = dynamic_cast<const TZqLoggerMessageFilterByText*>(&Source)) fText = p->fText;
}

// Both sides go through LowerAscii first. An empty filter text matches nothing for Starting and
// Contains, while Equals lets it match an empty subject.
bool TZqLoggerMessageFilterByText::Compare(TCompare Kind, const std::string& sSubject, const std::string& sText) {
  std::string s = LowerAscii(sSubject), t = LowerAscii(sText);
  switch (Kind) {
    case TCompare::Equals:
      return s == t;
    case TCompare::Starting:
      return !t.empty() && s.compare(0, t.size(), t) == 0;
    default:
      return !t.empty() && s.find(t) != std::string::npos;
  }
}

// Generates match() for the text filters, which differ only in the getter and the kind of
// comparison. A null message does not match.
#define ZQ_TEXT_FILTER(Name, Getter, Kind)                             \
  bool Name::match(const TZqLoggerMessage* aMessage) {                 \
    return aMessage && Compare(TCompare::Kind, aMessage->Getter(), fText); \
  }
ZQ_TEXT_FILTER(TZqLoggerMessageFilterModuleEquals, getModule, Equals)
ZQ_TEXT_FILTER(TZqLoggerMessageFilterModuleStarting, getModule, Starting)
ZQ_TEXT_FILTER(TZqLoggerMessageFilterModuleContains, getModule, Contains)
ZQ_TEXT_FILTER(TZqLoggerMessageFilterMessageEquals, getMessage, Equals)
ZQ_TEXT_FILTER(TZqLoggerMessageFilterMessageStarting, getMessage, Starting)
ZQ_TEXT_FILTER(TZqLoggerMessageFilterMessageContains, getMessage, Contains)
ZQ_TEXT_FILTER(TZqLoggerMessageFilterApplicationEquals, getApplicationId, Equals)
ZQ_TEXT_FILTER(TZqLoggerMessageFilterApplicationStarting, getApplicationId, Starting)
ZQ_TEXT_FILTER(TZqLoggerMessageFilterApplicationContains, getApplicationId, Contains)
#undef ZQ_TEXT_FILTER

bool TZqLoggerMessageFilterMachine::match(const TZqLoggerMessage* aMessage) {
  // The machine name is not taken from the message; the handler has to supply it, so without a
  // handler the filter matches nothing.
  if (!aMessage || !fOnMachineIdentRequired) return false;
  std::string sIdent;
  fOnMachineIdentRequired(this, aMessage, sIdent);
  return Compare(Kind(), sIdent, fText);
}

bool TZqLoggerMessageFilterMachine::matchMachineIdent(const TZqLoggerMessage* aMessage,
                                                      const std::string& aMachineIdent) {
  // A name the caller already knows spares the handler call; an empty one falls back to match(),
  // which asks the handler.
  if (!aMachineIdent.empty()) return Compare(Kind(), aMachineIdent, fText);
  return match(aMessage);
}

void TZqLoggerMessageFilterMachine::assign(const TZqPersistent& Source) {
  // Only the handler is taken over; fText keeps its value, in line with the early return in
  // TZqLoggerMessageFilterByText::assign.
  if (auto* p = dynamic_cast<const TZqLoggerMessageFilterMachine*>(&Source))
    fOnMachineIdentRequired = p->fOnMachineIdentRequired;
}
