/*
 * Loads XML from a string or a file into a pugixml tree, checks it, and gives access to it through
 * light node handles. Both loaders copy the bytes into a block from pugixml's allocator and pass
 * it to LoadOwnedBuffer, which checks the encoding, parses in place, looks at the top-level nodes
 * and then walks the tree once for depth, prefixes and the caller's visitor. Refused content ends
 * in Fail, which empties the document and keeps a message; a file that cannot be opened or read
 * raises EZqError instead. Handles and string views point into the document's memory, so a new
 * load or Clear ends their validity.
 */
#include "platform/xml/ZqXmlDom.h"

#include <pugixml.hpp>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "platform/base/ZqError.h"

namespace {

// A null pointer gives pugixml's empty node, whose accessors answer empty values or further empty
// nodes; the navigation methods below rely on that for nil handles.
pugi::xml_node N(pugi::xml_node_struct* p) { return pugi::xml_node(p); }

// The parser's own descriptions are English; the Inbox shows this reason to the user.
const char* ParseFaultText(pugi::xml_parse_status Status) {
  switch (Status) {
    case pugi::status_file_not_found: return "het bestand is niet gevonden";
    case pugi::status_io_error: return "het bestand kon niet gelezen worden";
    case pugi::status_out_of_memory: return "onvoldoende geheugen";
    case pugi::status_unrecognized_tag: return "onbekend soort tag";
    case pugi::status_bad_pi: return "fout in de XML-declaratie of een verwerkingsinstructie";
    case pugi::status_bad_comment: return "fout in een commentaar";
    case pugi::status_bad_cdata: return "fout in een CDATA-blok";
    case pugi::status_bad_doctype: return "fout in de documenttypedeclaratie";
    case pugi::status_bad_pcdata: return "fout in de tekst";
    case pugi::status_bad_start_element: return "fout in een begintag";
    case pugi::status_bad_attribute: return "fout in een attribuut";
    case pugi::status_bad_end_element: return "fout in een eindtag";
    case pugi::status_end_element_mismatch: return "begin- en eindtags passen niet bij elkaar";
    case pugi::status_append_invalid_root:
    case pugi::status_no_document_element: return "geen element";
    default: return "interne fout van de XML-lezer";
  }
}

}  // namespace

// The offset counts from 0 in the UTF-8 text that was parsed, so for converted input such as
// UTF-16 it is not the byte position in the file.
std::string ZqXmlParseFaultText(const pugi::xml_parse_result& Result) {
  return std::string(ParseFaultText(Result.status)) + " bij positie " + std::to_string(Result.offset);
}

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const unsigned char* s, std::size_t n) {
  // At the top of each round i stands on the first byte of a character; the ASCII skips and the
  // decoding below both keep it so.
  std::size_t i = 0;
  while (i < n) {
    // Plain ASCII runs, 32 bytes at a time, then eight.
    while (i + 32 <= n) {
      // Copied with memcpy because s + i need not be aligned for a 64-bit read.
      uint64_t w[4];
      std::memcpy(w, s + i, 32);
      // The OR has a high bit set as soon as one of the 32 bytes is 0x80 or above. i then stays at
      // the start of the block, and the smaller steps find the place.
      if ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ull) break;
      i += 32;
    }
    while (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, s + i, 8);
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
    // The runs above may end exactly at n, where s[i] would lie past the input.
    if (i >= n) break;
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int nMore;
    unsigned cp;
    // C0 and C1 are left out as lead bytes: they could only encode values below 0x80, which belong
    // in one byte. This is why the two-byte form needs no range test afterwards.
    if (c >= 0xC2 && c <= 0xDF) {
      nMore = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      nMore = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      nMore = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // i + nMore is the index of the last continuation byte. With n = 3, a three-byte character at
    // i = 0 fits (2 < 3), but at i = 1 it is cut off.
    if (i + static_cast<std::size_t>(nMore) >= n) return false;
    ++i;
    for (int k = 0; k < nMore; ++k, ++i) {
      if ((s[i] & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      cp = (cp << 6) | (s[i] & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 decodes to 0 (overlong), ED A0 80 to
    // 0xD800 (a surrogate) and F4 90 80 80 to 0x110000 (too high).
    if ((nMore == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (nMore == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
  }
  return true;
}

// pugixml converts UTF-16/32 and Latin-1 to UTF-8 itself; everything else it reads as
// UTF-8 without checking, so that input is checked here.
bool NeedsUtf8Check(const unsigned char* s, std::size_t n) {
  // In UTF-16 and UTF-32 an ASCII character has zero bytes beside it: "<?" in little-endian UTF-16
  // is 3C 00 3F 00.
  for (std::size_t i = 0; i < n && i < 4; ++i)
    if (s[i] == 0) return false;
  // UTF-16 byte order marks. The UTF-32 marks contain zero bytes and have already been caught
  // above.
  if (n >= 2 && ((s[0] == 0xFE && s[1] == 0xFF) || (s[0] == 0xFF && s[1] == 0xFE))) return false;
  std::string_view sHead(reinterpret_cast<const char*>(s), n < 256 ? n : 256);
  // A UTF-8 byte order mark also ends up here, since the text then does not begin with "<?xml"; it
  // is checked as UTF-8.
  if (sHead.substr(0, 5) != "<?xml") return true;
  std::string_view sDecl = sHead.substr(0, sHead.find("?>"));
  std::size_t nEnc = sDecl.find("encoding");
  if (nEnc == std::string_view::npos) return true;
  std::string sLower;
  // Lowercased so that "ISO-8859-1" and "Latin1" match however they are written.
  for (char c : sDecl.substr(nEnc)) sLower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return sLower.find("iso-8859-1") == std::string::npos && sLower.find("latin1") == std::string::npos;
}

// Renames an element to the part of its name after the first ":". The name lives in
// writable memory of the document (its own parse buffer or pages), and shortening it in
// place is what set_name does too, without the extra copies.
std::string_view StripPrefix(pugi::xml_node e) {
  char* pName = const_cast<char*>(e.name());
  std::size_t nLen = std::strlen(pName);
  if (auto* pColon = static_cast<char*>(std::memchr(pName, ':', nLen))) {
    // For "a:bc" nLen goes from 4 to 2, and three bytes move: "bc" and its terminator. The ranges
    // overlap, hence memmove. A node without a name has no colon, so nothing is written to
    // pugixml's shared empty string.
    nLen -= static_cast<std::size_t>(pColon + 1 - pName);
    std::memmove(pName, pColon + 1, nLen + 1);
  }
  return {pName, nLen};
}

// The walk item of a node, as ZqXmlWalk hands it out (with its name when known).
TZqXmlWalkItem WalkItem(pugi::xml_node Node, int nDepth, std::string_view sKnownName = {}) {
  TZqXmlWalkItem It{TZqXmlNode(Node.internal_object()), TZqXmlNodeKind::None, nDepth, {}, {}};
  switch (Node.type()) {
    case pugi::node_element:
      It.Kind = TZqXmlNodeKind::Element;
      // Tests data() and not empty(): only a name that was not passed has a null pointer. A known
      // name saves measuring it again.
      It.sName = sKnownName.data() ? sKnownName : std::string_view(Node.name());
      break;
    case pugi::node_pcdata:
      It.Kind = TZqXmlNodeKind::Text;
      It.sValue = Node.value();
      break;
    case pugi::node_cdata:
      It.Kind = TZqXmlNodeKind::CData;
      It.sValue = Node.value();
      break;
    default:
      It.Kind = It.Node.Kind();
      It.sName = Node.name();
      It.sValue = Node.value();
  }
  return It;
}

// Stops at the first node nested at or below the depth limit (the document's own children
// are at depth 0); strips element prefixes on the way when asked and hands the nodes on.
class TCheckWalker : public pugi::xml_tree_walker {
 public:
  explicit TCheckWalker(const TZqXmlLoadLimits& Limits) : m_Limits(Limits) {}
  bool for_each(pugi::xml_node& Node) override {
    const int nDepth = depth();
    // With nMaxDepth 256, depths 0 to 255 pass and the first node at 256 ends the walk. Text nodes
    // count too: text inside an element at depth 255 is too deep.
    if (nDepth >= m_Limits.nMaxDepth) {
      m_bTooDeep = true;
      return false;
    }
    std::string_view sName;
    // With the parse options used only elements carry a name (a DOCTYPE is refused
    // before this walk), so the name alone decides.
    if (m_Limits.bStripNsPrefixes) sName = StripPrefix(Node);
    // A visitor that has seen enough is left alone; the checks go on to the end.
    if (m_bVisit) {
      TZqXmlWalkItem It = m_Limits.bStripNsPrefixes ? WalkItem(Node, nDepth, sName) : WalkItem(Node, nDepth);
      if (!m_Limits.OnNode(m_Limits.pOnNodeContext, It)) m_bVisit = false;
    }
    return true;
  }
  bool m_bTooDeep = false;

 private:
  const TZqXmlLoadLimits& m_Limits;
  // Initialized from m_Limits, so it must stay declared after it.
  bool m_bVisit = m_Limits.OnNode != nullptr;
};

// Fits a plain function pointer to pugixml's walker interface. A False from OnNode ends the
// traversal and becomes the answer of ZqXmlWalk.
class TFuncWalker : public pugi::xml_tree_walker {
 public:
  TFuncWalker(TZqXmlWalkFunc OnNode, void* pContext) : m_OnNode(OnNode), m_pContext(pContext) {}
  bool for_each(pugi::xml_node& Node) override { return m_OnNode(m_pContext, WalkItem(Node, depth())); }

 private:
  TZqXmlWalkFunc m_OnNode;
  void* m_pContext;
};

// parse_doctype keeps a DOCTYPE as a node in the tree. Without it pugixml would skip the
// declaration silently and LoadOwnedBuffer could not refuse it. The default options also leave out
// comments, processing instructions, the XML declaration and text that is only whitespace.
constexpr unsigned PARSE_OPTIONS = pugi::parse_default | pugi::parse_doctype;

}  // namespace

// A nil handle has pugixml's null type and falls to None by way of the default.
TZqXmlNodeKind TZqXmlNode::Kind() const {
  switch (N(m_p).type()) {
    case pugi::node_document: return TZqXmlNodeKind::Document;
    case pugi::node_element: return TZqXmlNodeKind::Element;
    case pugi::node_pcdata: return TZqXmlNodeKind::Text;
    case pugi::node_cdata: return TZqXmlNodeKind::CData;
    case pugi::node_comment: return TZqXmlNodeKind::Comment;
    case pugi::node_pi: return TZqXmlNodeKind::ProcessingInstruction;
    case pugi::node_declaration: return TZqXmlNodeKind::Declaration;
    case pugi::node_doctype: return TZqXmlNodeKind::Doctype;
    default: return TZqXmlNodeKind::None;
  }
}

std::string_view TZqXmlNode::NodeName() const { return m_p ? N(m_p).name() : std::string_view(); }

// Cuts only the returned view and leaves the node as it is, unlike StripPrefix. "a:b:c" gives
// "b:c".
std::string_view TZqXmlNode::LocalName() const {
  std::string_view s = NodeName();
  size_t n = s.find(':');
  return n == std::string_view::npos ? s : s.substr(n + 1);
}

// set_name wants a terminated string, which a view does not promise. Names up to 127 bytes are
// terminated on the stack, longer ones in a temporary string.
void TZqXmlNode::SetNodeName(std::string_view sName) {
  if (!m_p) return;
  char aBuf[128];
  if (sName.size() < sizeof(aBuf)) {
    std::memcpy(aBuf, sName.data(), sName.size());
    aBuf[sName.size()] = 0;
    N(m_p).set_name(aBuf);
  } else {
    N(m_p).set_name(std::string(sName).c_str());
  }
}

std::string_view TZqXmlNode::NodeValue() const {
  TZqXmlNodeKind k = Kind();
  return (k == TZqXmlNodeKind::Text || k == TZqXmlNodeKind::CData) ? std::string_view(N(m_p).value())
                                                                   : std::string_view();
}

TZqXmlNode TZqXmlNode::Parent() const { return TZqXmlNode(N(m_p).parent().internal_object()); }
TZqXmlNode TZqXmlNode::FirstChild() const { return TZqXmlNode(N(m_p).first_child().internal_object()); }
TZqXmlNode TZqXmlNode::NextSibling() const { return TZqXmlNode(N(m_p).next_sibling().internal_object()); }

// Compares the name with its prefix: "b" does not find <a:b> unless the prefixes were stripped at
// load.
TZqXmlNode TZqXmlNode::ChildElement(std::string_view sName) const {
  for (pugi::xml_node c = N(m_p).first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && sName == c.name()) return TZqXmlNode(c.internal_object());
  return {};
}

TZqXmlNode TZqXmlNode::SelectNode(std::string_view sXPath) const {
  // Tested before the nil check, so an empty expression raises on a nil handle too.
  if (sXPath.empty()) throw EZqError("XPath cannot be empty.");
  if (!m_p) return {};
  try {
    // An expression that selects an attribute gives nil, because node() is then empty. One that
    // yields no node set, such as count(a), raises.
    pugi::xpath_node x = N(m_p).select_node(std::string(sXPath).c_str());
    return TZqXmlNode(x.node().internal_object());
  } catch (const pugi::xpath_exception& e) {
    throw EZqError(e.what());
  }
}

std::string TZqXmlNode::TextContent() const {
  TZqXmlNodeKind k = Kind();
  if (k == TZqXmlNodeKind::Text || k == TZqXmlNodeKind::CData) return N(m_p).value();
  if (k != TZqXmlNodeKind::Element && k != TZqXmlNodeKind::Document) return {};
  std::string s;
  // Iterative walk of the subtree in document order.
  pugi::xml_node Top = N(m_p), c = Top.first_child();
  // For <a>1<b>2</b>3</a> this takes "1", goes down into b for "2", climbs back to b and moves on
  // to "3", giving "123".
  while (c) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) s += c.value();
    if (c.first_child()) {
      c = c.first_child();
      continue;
    }
    while (c && c != Top && !c.next_sibling()) c = c.parent();
    // Having climbed back to Top means the subtree is done; going on would run into Top's own
    // siblings.
    if (!c || c == Top) break;
    c = c.next_sibling();
  }
  return s;
}

bool ZqXmlWalk(TZqXmlNode Node, TZqXmlWalkFunc OnNode, void* pContext) {
  // Nothing to visit counts as a walk that went to the end.
  if (Node.IsNil()) return true;
  TFuncWalker Walker(OnNode, pContext);
  return N(Node.Handle()).traverse(Walker);
}

TZqXmlDocument::TZqXmlDocument() : m_Doc(std::make_unique<pugi::xml_document>()) {}
// Defined here because the header only declares xml_document, and unique_ptr needs the full type
// to delete it.
TZqXmlDocument::~TZqXmlDocument() = default;

void TZqXmlDocument::Clear() {
  m_Doc->reset();
  m_sLastError.clear();
}

// Returns false in every case, so that a loader can refuse and return in one statement.
bool TZqXmlDocument::Fail(std::string sError) {
  m_Doc->reset();
  m_sLastError = std::move(sError);
  return false;
}

TZqXmlNode TZqXmlDocument::DocumentNode() const { return TZqXmlNode(m_Doc->internal_object()); }
TZqXmlNode TZqXmlDocument::DocumentElement() const {
  return TZqXmlNode(m_Doc->document_element().internal_object());
}

// Why a file could not be opened or read, in Dutch. The caller names the file: the reason does
// not repeat its path.
static std::string OsReasonText(int nErr) {
  // These are fragments: LoadFromFile puts them after a colon and adds the full stop.
  switch (nErr) {
    case ENOENT: return "het bestand bestaat niet (meer)";
    case EACCES:
    case EPERM: return "u heeft geen leesrechten op dit bestand";
    case EISDIR: return "het is een map, geen bestand";
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return "de naam of de map van het bestand klopt niet";
    case EMFILE:
    case ENFILE: return "er zijn te veel bestanden tegelijk geopend";
    case EBUSY:
    case ETXTBSY: return "het bestand is in gebruik";
    case EIO: return "de schijf gaf een leesfout";
    case ENOMEM: return "onvoldoende geheugen";
    default: return "systeemfout " + std::to_string(nErr);
  }
}

static std::string TooLargeText(std::size_t nSize, std::size_t nMax) {
  return "Het bestand is te groot om te lezen (" + std::to_string(nSize) + " bytes; de grens is " +
         std::to_string(nMax) + " bytes).";
}

bool TZqXmlDocument::LoadFromString(std::string_view sXml, const TZqXmlLoadLimits& Limits) {
  // Frees the old content first, so sXml must not be a view into this same document.
  Clear();
  if (sXml.size() > Limits.nMaxBytes) return Fail(TooLargeText(sXml.size(), Limits.nMaxBytes));
  // The block must come from pugixml's allocator, since the document will free it with the
  // matching function. At least one byte is asked for, because a null answer to a request for zero
  // would look like a lack of memory.
  void* p = pugi::get_memory_allocation_function()(sXml.size() ? sXml.size() : 1);
  if (!p) return Fail("Onvoldoende geheugen om het XML-bestand te lezen.");
  if (!sXml.empty()) std::memcpy(p, sXml.data(), sXml.size());
  return LoadOwnedBuffer(p, sXml.size(), Limits);
}

bool TZqXmlDocument::LoadFromFile(const std::string& sFile, const TZqXmlLoadLimits& Limits) {
  Clear();
  std::FILE* f = std::fopen(sFile.c_str(), "rb");
  // Clear has already run, so after a raise the document is empty and LastError is too.
  if (!f) throw EZqError("Het bestand kan niet geopend worden: " + OsReasonText(errno) + ".");
  struct stat st {};
  // Asks about the opened file and not the path, so the checks and the read concern the same file.
  // Opening a directory for reading can succeed, hence the type test.
  const bool bStat = fstat(fileno(f), &st) == 0;
  if (!bStat || !S_ISREG(st.st_mode)) {
    // The text is made before fclose, which may change errno.
    const std::string sWhy = !bStat                  ? OsReasonText(errno)
                             : S_ISDIR(st.st_mode) ? OsReasonText(EISDIR)
                                                   : std::string("het is geen gewoon bestand");
    std::fclose(f);
    throw EZqError("Het bestand kan niet geopend worden: " + sWhy + ".");
  }
  auto nSize = static_cast<std::size_t>(st.st_size);
  if (nSize > Limits.nMaxBytes) {
    std::fclose(f);
    return Fail(TooLargeText(nSize, Limits.nMaxBytes));
  }
  void* p = pugi::get_memory_allocation_function()(nSize ? nSize : 1);
  if (!p) {
    std::fclose(f);
    return Fail("Onvoldoende geheugen om het XML-bestand te lezen.");
  }
  // Cleared so that an old value is not taken for the cause of a read error; it is saved before
  // fclose, and EIO stands in when it stayed 0.
  errno = 0;
  std::size_t nRead = nSize ? std::fread(p, 1, nSize, f) : 0;
  const int nErr = errno;
  bool bError = std::ferror(f) != 0;
  std::fclose(f);
  // Bytes added since fstat are not read; a file that became shorter is caught here.
  if (bError || nRead != nSize) {
    // The document does not own the block yet, so it is freed here.
    pugi::get_memory_deallocation_function()(p);
    throw EZqError("Het bestand kan niet gelezen worden: " +
                   (bError ? OsReasonText(nErr != 0 ? nErr : EIO) : std::string("het werd korter tijdens het lezen")) +
                   ".");
  }
  return LoadOwnedBuffer(p, nSize, Limits);
}

// Takes over pBuffer on every path: it is freed here before the parse, or by the document
// afterwards. nSize is the length of the content, which may be 0 for a block of one byte.
bool TZqXmlDocument::LoadOwnedBuffer(void* pBuffer, std::size_t nSize, const TZqXmlLoadLimits& Limits) {
  const auto* pBytes = static_cast<const unsigned char*>(pBuffer);
  if (nSize == 0) {
    pugi::get_memory_deallocation_function()(pBuffer);
    return Fail("Het bestand is leeg (0 bytes) en bevat dus geen geldige XML.");
  }
  if (NeedsUtf8Check(pBytes, nSize) && !IsValidUtf8(pBytes, nSize)) {
    pugi::get_memory_deallocation_function()(pBuffer);
    return Fail("Het XML-bestand bevat tekst die geen geldige UTF-8 is.");
  }
  // The document owns the buffer from here on, whatever the result.
  pugi::xml_parse_result r = m_Doc->load_buffer_inplace_own(pBuffer, nSize, PARSE_OPTIONS, pugi::encoding_auto);
  // Fail empties the tree that a failed parse may have left partly built; the message is made
  // before that.
  if (!r)
    return Fail("Het bestand bevat geen geldige XML (" + ZqXmlParseFaultText(r) + ").");
  int nElements = 0;
  for (pugi::xml_node c = m_Doc->first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_doctype)
      return Fail("Het bestand bevat een DTD (DOCTYPE); dat wordt om veiligheidsredenen niet gelezen.");
    nElements += c.type() == pugi::node_element ? 1 : 0;
  }
  // Well-formed XML has exactly one document element; readers disagree on which of several counts.
  if (nElements != 1)
    return Fail(nElements == 0 ? "Het bestand bevat geen geldige XML (geen element)."
                               : "Het bestand bevat geen geldige XML (meer dan één hoofdelement).");
  // Nesting depth (and the prefixes when asked) in one walk; pugixml walks without recursion.
  TCheckWalker Walker(Limits);
  // Limits.OnNode runs inside this walk and may raise.
  try {
    m_Doc->traverse(Walker);
  } catch (...) {
    // A visitor's error: the document is not fully checked, so it is not kept.
    m_Doc->reset();
    throw;
  }
  if (Walker.m_bTooDeep)
    return Fail("Het XML-bestand is te diep genest (meer dan " + std::to_string(Limits.nMaxDepth) + " niveaus).");
  // LastError is still empty here, because both loaders began with Clear.
  return true;
}
