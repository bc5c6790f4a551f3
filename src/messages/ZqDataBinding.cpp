/*
 * Reads and writes typed values in an XML message tree. A view finds or makes a child element, and
 * the element's text passes through converters that trim and validate on reading; defaults for
 * missing elements of the number, date and time kinds take the same route. Lists pick their items
 * out of the tree by local name and by the prefixes the root declares, so the root needs its
 * namespace declarations before list views are made. A separate check walks the tree by local name
 * and raises on the first required value that is missing.
 */
#include "messages/ZqDataBinding.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

std::string Trim32(const std::string& s) {
  // The casts to unsigned char keep UTF-8 bytes above 127 from comparing as negative and being
  // trimmed as blanks.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Needs exactly nLen digits at nPos. After a failure nValue may hold the digits read so far, so
// callers must go by the result.
bool Digits(std::string_view s, size_t nPos, size_t nLen, int& nValue) {
  if (nPos + nLen > s.size()) return false;
  nValue = 0;
  for (size_t i = nPos; i < nPos + nLen; ++i) {
    if (!IsDigit(s[i])) return false;
    nValue = nValue * 10 + (s[i] - '0');
  }
  return true;
}

// "Z", or "+"/"-" with two-digit hours and optionally minutes, with or without ":".
bool IsZoneSuffix(std::string_view s) {
  if (s.empty()) return true;
  if (s == "Z") return true;
  if (s[0] != '+' && s[0] != '-') return false;
  int n;
  // Only the form of the offset is tested; its value is dropped, so dates and times are taken as
  // written, without conversion to another zone.
  if (s.size() == 3) return Digits(s, 1, 2, n);
  if (s.size() == 5) return Digits(s, 1, 4, n);
  if (s.size() == 6) return s[3] == ':' && Digits(s, 1, 2, n) && Digits(s, 4, 2, n);
  return false;
}

std::string Str2(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

const TZqXmlOutNode* ChildByLocal(const TZqXmlOutNode* p, std::string_view sLocal) {
  for (const TZqXmlOutNode* c = p->FirstChild(); c; c = c->NextSibling())
    if (c->IsElement() && c->LocalName() == sLocal) return c;
  return nullptr;
}

// Follows every matching branch, so repeated elements each yield an anchor; an empty path yields p
// itself.
void CollectAt(const TZqXmlOutNode* p, const std::vector<std::string_view>& Path, size_t nDepth,
               std::vector<const TZqXmlOutNode*>& Out) {
  if (nDepth == Path.size()) {
    Out.push_back(p);
    return;
  }
  for (const TZqXmlOutNode* c = p->FirstChild(); c; c = c->NextSibling())
    if (c->IsElement() && c->LocalName() == Path[nDepth]) CollectAt(c, Path, nDepth + 1, Out);
}

}  // namespace

// ---- value text forms ----

std::string ZqXmlIntToStr(int32_t n) { return std::to_string(n); }

int32_t ZqXmlStrToInt(const std::string& sText) {
  const std::string s = Trim32(sText);
  size_t i = 0;
  bool bNeg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) bNeg = s[i++] == '-';
  int64_t n = 0;
  // Empty text or a lone sign fails here.
  bool bOk = i < s.size();
  for (; i < s.size() && bOk; ++i) {
    if (!IsDigit(s[i])) bOk = false;
    else {
      n = n * 10 + (s[i] - '0');
      // Stopping just past the int32 range keeps n from overflowing on long input. The extra 1
      // lets "-2147483648" through, while "2147483648" is refused by the final range test.
      if (n > int64_t(std::numeric_limits<int32_t>::max()) + 1) bOk = false;
    }
  }
  if (bNeg) n = -n;
  if (!bOk || n > std::numeric_limits<int32_t>::max() || n < std::numeric_limits<int32_t>::min())
    throw EConvertError("'" + s + "' is not a valid integer value");
  return static_cast<int32_t>(n);
}

std::string ZqXmlDateToStr(TDate d) {
  int nY, nM, nD;
  DecodeDate(static_cast<int32_t>(std::trunc(d)), nY, nM, nD);
  // The quick form below has room for exactly four year digits, so other years go through
  // snprintf.
  if (nY < 0 || nY > 9999) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", nY, nM, nD);
    return buf;
  }
  char buf[10] = {char('0' + nY / 1000), char('0' + nY / 100 % 10), char('0' + nY / 10 % 10), char('0' + nY % 10),
                  '-', char('0' + nM / 10), char('0' + nM % 10), '-', char('0' + nD / 10), char('0' + nD % 10)};
  // buf has no terminating zero, hence the explicit length.
  return std::string(buf, 10);
}

int32_t ZqXmlStrToDate(const std::string& sText) {
  const std::string s = Trim32(sText);
  int nY = 0, nM = 0, nD = 0;
  bool bOk = false;
  std::string_view sv = s;
  // Accepts "2024-03-15" with any non-digit as separator, then the compact "20240315". The tests
  // on positions 4 and 7 keep a run of digits from being read as the separated form.
  if (s.size() >= 10 && Digits(sv, 0, 4, nY) && Digits(sv, 5, 2, nM) && Digits(sv, 8, 2, nD) &&
      !IsDigit(s[4]) && !IsDigit(s[7]) && IsZoneSuffix(sv.substr(10)))
    bOk = true;
  else if (s.size() >= 8 && Digits(sv, 0, 4, nY) && Digits(sv, 4, 2, nM) && Digits(sv, 6, 2, nD) &&
           IsZoneSuffix(sv.substr(8)))
    bOk = true;
  int32_t nDate = 0;
  // Digits limits only the number of places, so whether the day exists is left to TryEncodeDate.
  if (!bOk || !TryEncodeDate(nY, nM, nD, nDate))
    throw EConvertError("\"" + s + "\" is not a valid ISO date.");
  return nDate;
}

std::string ZqXmlTimeToStr(TTime t) {
  double dFrac = std::fabs(t - std::trunc(t));
  // Rounds to milliseconds before cutting to seconds, because a fraction stored a hair below
  // 12:00:00 would otherwise come out as 11:59:59.
  int64_t nSec = std::llround(dFrac * 86400000.0) / 1000;
  // Less than half a millisecond before midnight the rounding reaches 86400 seconds; the cap
  // writes 23:59:59 instead of 24:00:00.
  if (nSec > 86399) nSec = 86399;
  return Str2(int(nSec / 3600)) + ":" + Str2(int(nSec / 60 % 60)) + ":" + Str2(int(nSec % 60));
}

TTime ZqXmlStrToTime(const std::string& sText) {
  const std::string s = Trim32(sText);
  std::string_view sv = s;
  auto Fail = [&]() -> TTime { throw EConvertError("\"" + s + "\" is not a valid ISO time."); };
  int nH = 0, nMi = 0, nS = 0, nMs = 0;
  size_t i = 0;
  if (!Digits(sv, 0, 2, nH)) return Fail();
  i = 2;
  // Reads an optional colon and two digits, and moves i only on success, so that whatever is not a
  // time part is left for the zone test. "0830" gives 30600 seconds, or about 0.354 of a day.
  auto Part = [&](int& nOut) {
    size_t j = i;
    if (j < sv.size() && sv[j] == ':') ++j;
    if (Digits(sv, j, 2, nOut)) {
      i = j + 2;
      return true;
    }
    return false;
  };
  // A fraction is accepted only after seconds: "08:30.5" stops at the point and then fails as a
  // zone suffix.
  if (Part(nMi) && Part(nS) && i < sv.size() && sv[i] == '.') {
    size_t j = i + 1, nDigits = 0;
    double dFrac = 0, dScale = 0.1;
    while (j < sv.size() && IsDigit(sv[j])) {
      dFrac += (sv[j] - '0') * dScale;
      dScale /= 10;
      ++j;
      ++nDigits;
    }
    if (nDigits == 0) return Fail();
    nMs = int(dFrac * 1000);
    i = j;
  }
  if (!IsZoneSuffix(sv.substr(i)) || nH > 23 || nMi > 59 || nS > 59) return Fail();
  return (nH * 3600.0 + nMi * 60.0 + nS + nMs / 1000.0) / 86400.0;
}

// ---- TDataBindingNode ----

TDataBindingNode::TDataBindingNode(TZqXmlOutNode* pNode, const TDataBindingNode& From)
    : m_pNode(pNode),
      m_pDoc(From.m_pDoc),
      m_Options(From.m_Options),
      m_nDefInt(From.m_nDefInt),
      m_DefDateTime(From.m_DefDateTime),
      m_bDefBool(From.m_bDefBool),
      m_sDefText(From.m_sDefText) {}

TDataBindingNode::TDataBindingNode(TZqXmlOutNode* pNode, TZqXmlOutDocument* pDoc, TDataBindingOptions Options)
    : m_pNode(pNode), m_pDoc(pDoc), m_Options(Options) {}

// Structured getters return an empty view for a missing element; using one ends in this exception
// instead of a null dereference. Methods that touch m_pNode directly rely on a call through here
// first.
TZqXmlOutNode* TDataBindingNode::Bound() const {
  if (!m_pNode) throw EZqAssertionFailed("Binding object without an element used");
  return m_pNode;
}

TZqXmlOutNode* TDataBindingNode::FindEl(std::string_view sNs, std::string_view sLocal) const {
  return Bound()->FindChild(sNs, sLocal);
}

TZqXmlOutNode* TDataBindingNode::NeedEl(std::string_view sNs, std::string_view sLocal) const {
  TZqXmlOutNode* p = FindEl(sNs, sLocal);
  if (p) return p;
  if (!m_Options.Contains(dboAutoCreateNodes))
    throw EZqError("Node \"" + m_pNode->Path() + "/" + std::string(sLocal) + "\" in namespace \"" +
                   std::string(sNs) + "\" does not exists");
  // Appends at the end, so new elements stand in the order in which callers first set them.
  return m_pNode->AppendElementNs(sNs, sLocal);
}

std::string TDataBindingNode::TextOf(std::string_view sNs, std::string_view sLocal) const {
  TZqXmlOutNode* p = FindEl(sNs, sLocal);
  // The default stands in for a missing element only; one that is present but empty returns its
  // own empty text.
  return p ? p->Text() : m_sDefText;
}

void TDataBindingNode::SetTextOf(std::string_view sNs, std::string_view sLocal, std::string_view s) const {
  NeedEl(sNs, sLocal)->SetText(s);
}

int32_t TDataBindingNode::IntOf(std::string_view sNs, std::string_view sLocal) const {
  TZqXmlOutNode* p = FindEl(sNs, sLocal);
  // The default is 64 bits wide and goes through the same conversion, so one outside the int32
  // range raises EConvertError rather than being cut off. An empty element raises too.
  return ZqXmlStrToInt(p ? p->Text() : std::to_string(m_nDefInt));
}

void TDataBindingNode::SetIntOf(std::string_view sNs, std::string_view sLocal, int32_t n) const {
  NeedEl(sNs, sLocal)->SetText(ZqXmlIntToStr(n));
}

int32_t TDataBindingNode::DateOf(std::string_view sNs, std::string_view sLocal) const {
  TZqXmlOutNode* p = FindEl(sNs, sLocal);
  return ZqXmlStrToDate(p ? p->Text() : ZqXmlDateToStr(m_DefDateTime));
}

void TDataBindingNode::SetDateOf(std::string_view sNs, std::string_view sLocal, TDate d) const {
  NeedEl(sNs, sLocal)->SetText(ZqXmlDateToStr(d));
}

TTime TDataBindingNode::TimeOf(std::string_view sNs, std::string_view sLocal) const {
  TZqXmlOutNode* p = FindEl(sNs, sLocal);
  // Only the time of day of the default survives, in whole seconds: 45000.5 becomes "12:00:00" and
  // returns 0.5.
  return ZqXmlStrToTime(p ? p->Text() : ZqXmlTimeToStr(m_DefDateTime));
}

void TDataBindingNode::SetTimeOf(std::string_view sNs, std::string_view sLocal, TTime t) const {
  NeedEl(sNs, sLocal)->SetText(ZqXmlTimeToStr(t));
}

TZqXmlOutNode* TDataBindingNode::StructOf(std::string_view sNs, std::string_view sLocal) const {
  TZqXmlOutNode* p = FindEl(sNs, sLocal);
  // Under auto-create, merely reading a structured child changes the document; the exists-test
  // goes through FindEl and adds nothing.
  if (!p && m_Options.Contains(dboAutoCreateNodes)) p = m_pNode->AppendElementNs(sNs, sLocal);
  return p;
}

// ---- TDataBindingNodeList ----

void TDataBindingNodeList::SetItemTag(std::string_view sItemName, std::string_view sItemNs) {
  m_sItemName = sItemName;
  m_sItemNs = sItemNs;
  m_nPrefixes = 0;
  const TZqXmlOutNode* pRoot = m_pDoc ? m_pDoc->DocumentElement() : nullptr;
  if (!pRoot) return;
  for (const auto& [sName, sValue] : pRoot->Attributes()) {
    // Matching declarations beyond MAX_PREFIXES are ignored, so items written with those prefixes
    // are not recognised.
    if (sValue != sItemNs || m_nPrefixes == MAX_PREFIXES) continue;
    std::string_view sAttr = sName;
    // "xmlns:iwmo" records "iwmo"; a plain "xmlns" records an empty prefix, which matches
    // unprefixed items.
    if (sAttr.substr(0, 6) == "xmlns:") m_Prefixes[m_nPrefixes++] = sAttr.substr(6);
    else if (sAttr == "xmlns") m_Prefixes[m_nPrefixes++] = {};
  }
}

bool TDataBindingNodeList::IsItem(const TZqXmlOutNode* p) const {
  if (!p->IsElement() || p->LocalName() != m_sItemName) return false;
  // Without a recorded prefix the local name alone decides.
  if (m_nPrefixes == 0) return true;
  for (int i = 0; i < m_nPrefixes; ++i)
    if (p->Prefix() == m_Prefixes[i]) return true;
  return false;
}

TZqXmlOutNode* TDataBindingNodeList::NewItem(TZqXmlOutNode* pBefore) const {
  TZqXmlOutNode* pList = Bound();
  std::string sName;
  // New items take the first recorded prefix, so IsItem recognises them afterwards.
  if (m_nPrefixes > 0 && !m_Prefixes[0].empty()) sName.append(m_Prefixes[0]).append(1, ':');
  sName.append(m_sItemName);
  // A null pBefore appends, which makes Insert with an empty view act like Add.
  return pBefore ? pList->InsertElementBefore(sName, pBefore) : pList->AppendElement(sName);
}

TZqXmlOutNode* TDataBindingNodeList::ItemAt(int32_t nIndex) const {
  if (nIndex >= 0) {
    int32_t i = 0;
    // Counts matching items only, from 0, and walks from the start on each call; NextItem suits a
    // full pass better.
    for (TZqXmlOutNode* p = Bound()->FirstChild(); p; p = p->NextSibling())
      if (IsItem(p) && i++ == nIndex) return p;
  }
  throw EListError("List index out of range.");
}

TZqXmlOutNode* TDataBindingNodeList::NextItem(const TZqXmlOutNode* pFrom) const {
  // A null pFrom starts at the first child. Since Step leaves an empty view at the end of the
  // list, calling it again with that view starts over.
  for (TZqXmlOutNode* p = pFrom ? pFrom->NextSibling() : Bound()->FirstChild(); p; p = p->NextSibling())
    if (IsItem(p)) return p;
  return nullptr;
}

TZqXmlOutNode* TDataBindingNodeList::PrevItem(const TZqXmlOutNode* pFrom) const {
  for (TZqXmlOutNode* p = pFrom ? pFrom->PreviousSibling() : Bound()->LastChild(); p; p = p->PreviousSibling())
    if (IsItem(p)) return p;
  return nullptr;
}

int32_t TDataBindingNodeList::GetCount() const {
  int32_t n = 0;
  for (TZqXmlOutNode* p = Bound()->FirstChild(); p; p = p->NextSibling())
    if (IsItem(p)) ++n;
  return n;
}

void TDataBindingNodeList::Delete(const TDataBindingNode& Item) const {
  TZqXmlOutNode* p = Item.GetNode();
  // An empty view or an item of another parent is ignored without an error, unlike a bad index in
  // the overload below.
  if (p && p->Parent() == Bound()) m_pNode->RemoveChild(p);
}

void TDataBindingNodeList::Delete(int32_t nIndex) const { m_pNode->RemoveChild(ItemAt(nIndex)); }

// ---- required values ----

void CheckRequiredValues(const TZqXmlOutDocument& Doc, const std::vector<TZqRequiredValue>& Rules) {
  const TZqXmlOutNode* pRoot = Doc.DocumentElement();
  // A document without a root passes unchecked, as does a rule whose anchor occurs nowhere.
  if (!pRoot) return;
  for (const auto& Rule : Rules) {
    std::vector<const TZqXmlOutNode*> Anchors;
    CollectAt(pRoot, Rule.AnchorPath, 0, Anchors);
    for (const TZqXmlOutNode* p : Anchors) {
      for (std::string_view sName : Rule.ValuePath) {
        // Descends into the first match at each level; a gap leaves p null, which counts as a
        // missing value below.
        p = ChildByLocal(p, sName);
        if (!p) break;
      }
      std::string sValue = p ? Trim32(p->Text()) : std::string();
      bool bMissing = sValue.empty();
      if (!bMissing && Rule.bDate) {
        try {
          bMissing = ZqXmlStrToDate(sValue) <= 0;
        } catch (const EConvertError&) {
          // An unreadable date is reported with the rule's own message instead of a conversion
          // error.
          bMissing = true;
        }
      }
      if (bMissing) throw EZqError(Rule.Message, HC_WARNING);
    }
  }
}

// ---- TZqXmlRootBase ----

TZqXmlRootBase::TZqXmlRootBase(std::shared_ptr<TZqXmlOutDocument> aXMLDoc, const TZqMsgUnit& Unit,
                               std::string_view aRootElementName, TDataBindingOptions aOptions)
    : fXMLDoc(std::move(aXMLDoc)) {
  TZqXmlOutNode* pRoot = fXMLDoc->DocumentElement();
  // An existing root is bound as it stands; only a new one gets the unit's name and namespaces.
  if (!pRoot) {
    if (!aOptions.Contains(dboAutoCreateNodes))
      throw EZqError("Root element " + std::string(aRootElementName) + " not found.");
    pRoot = fXMLDoc->DocumentNode()->AppendElement(std::string(Unit.Prefix) + ":" +
                                                   std::string(aRootElementName));
    // SetItemTag looks up item prefixes in these declarations; without them new list items would
    // be written unprefixed.
    pRoot->SetAttribute("xmlns:" + std::string(Unit.Prefix), Unit.MsgNs);
    pRoot->SetAttribute("xmlns:" + std::string(Unit.BasePrefix), Unit.BaseNs);
  }
  m_pNode = pRoot;
  m_pDoc = fXMLDoc.get();
  m_Options = aOptions;
  fXMLDoc->SetDeclarationAttr("version", "1.0");
  fXMLDoc->SetDeclarationAttr("encoding", "UTF-8");
  // Taken by reference, so the settings apply to the document itself, whether it was opened or
  // new.
  TZqXmlWriterSettings& S = fXMLDoc->WriterSettings();
  S.WriteBOM = false;
  S.LineBreak = TZqXmlLineBreak::CRLF;
  S.Indent = TZqXmlIndent::Indented;
  S.IndentString.assign(1, '\t');
}
