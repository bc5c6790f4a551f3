#include "platform/workbook/ZqXlsReader.h"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <new>
#include <pugixml.hpp>
#include <string_view>

#include "platform/base/ZqError.h"
#include "platform/workbook/ZqXlsLegacyReader.h"
#include "platform/workbook/ZqXlsReaderParts.h"
#include "platform/workbook/ZqXlsSheetData.h"
#include "platform/workbook/ZqXmlStream.h"

using namespace ZqXlsParts;

namespace {

// Days from 1899-12-30 to 1904-01-01: a 1904 serial plus this is the program's day number.
constexpr double DAYS_1904_OFFSET = 1462;

struct TFileClose {
  void operator()(zip_file_t* p) const { zip_fclose(p); }
};

bool SameAsciiText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A zip entry name that stays inside the package: relative, without "." or ".." parts,
// backslashes or a drive.
bool IsSafePartName(std::string_view sName) {
  if (sName.empty() || sName.front() == '/' || sName.find('\\') != std::string_view::npos ||
      sName.find(':') != std::string_view::npos || sName.find('\0') != std::string_view::npos)
    return false;
  size_t nPos = 0;
  while (nPos <= sName.size()) {
    size_t nEnd = sName.find('/', nPos);
    if (nEnd == std::string_view::npos) nEnd = sName.size();
    std::string_view sPart = sName.substr(nPos, nEnd - nPos);
    if (sPart == "." || sPart == "..") return false;
    nPos = nEnd + 1;
  }
  return true;
}

int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendUtf8(std::string& s, unsigned n) {
  if (n < 0x80) {
    s += static_cast<char>(n);
  } else if (n < 0x800) {
    s += static_cast<char>(0xC0 | (n >> 6));
    s += static_cast<char>(0x80 | (n & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (n >> 12));
    s += static_cast<char>(0x80 | ((n >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (n & 0x3F));
  }
}

// A name without its namespace prefix.
std::string_view LocalPart(std::string_view s) {
  const size_t n = s.find(':');
  return n == std::string_view::npos ? s : s.substr(n + 1);
}

// A name without its namespace prefix, in one pass over the name.
std::string_view LocalPart(const char* p) {
  const char* const pName = p;
  const char* pLocal = p;
  for (; *p; ++p)
    if (*p == ':' && pLocal == pName) pLocal = p + 1;
  return {pLocal, static_cast<size_t>(p - pLocal)};
}

// An attribute of a start tag as expat gives them, by its local name.
bool FindAttr(const char** ppAttrs, std::string_view sLocal, std::string_view& sValue) {
  for (const char** p = ppAttrs; *p; p += 2) {
    if (LocalPart(p[0]) == sLocal) {
      sValue = p[1];
      return true;
    }
  }
  return false;
}

// Several attributes in one pass over the tag (a cell's, of which there are many): the
// first of each local name, or null.
template <size_t N>
void FindAttrs(const char** ppAttrs, const std::string_view (&Names)[N], const char* (&Values)[N]) {
  for (const char*& p : Values) p = nullptr;
  for (const char** p = ppAttrs; *p; p += 2) {
    const std::string_view sLocal = LocalPart(p[0]);
    for (size_t i = 0; i < N; ++i) {
      if (sLocal == Names[i]) {
        if (!Values[i]) Values[i] = p[1];
        break;
      }
    }
  }
}

// As the parser of whole documents reads attribute values: a boolean from its first letter,
// a number from its start (0 when it has none).
bool BoolOf(std::string_view s) { return !s.empty() && std::string_view("1tTyY").find(s.front()) != std::string_view::npos; }

template <class T>
T NumberOf(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '+')) s.remove_prefix(1);
  T n = 0;
  std::from_chars(s.data(), s.data() + s.size(), n);
  return n;
}

// A cell's t attribute.
TCellType CellTypeOf(std::string_view s) {
  if (s.empty() || s == "n") return TCellType::Number;
  if (s == "s") return TCellType::Shared;
  if (s == "str") return TCellType::Str;
  if (s == "inlineStr") return TCellType::Inline;
  if (s == "b") return TCellType::Bool;
  if (s == "e") return TCellType::Error;
  if (s == "d") return TCellType::Date;
  return TCellType::Other;
}

bool ParseDouble(std::string_view s, double& d) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  if (s.empty()) return false;
  if (s.front() == '+') s.remove_prefix(1);
  auto r = std::from_chars(s.data(), s.data() + s.size(), d);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(d);
}

bool ParseUInt(std::string_view s, long long nMax, long long& n) {
  if (s.empty() || s.size() > 12) return false;
  n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return n <= nMax;
}

// Days from 1899-12-30 of a proleptic Gregorian date.
long long DayNumber(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468 + 25569;
}

// An ISO 8601 date-time of a "d" cell ("2024-12-31", "2024-12-31T08:30:00", "T08:30"), or a
// time alone ("08:30:00", as some writers give a time); *pDate tells whether it has a date.
bool ParseIsoDateTime(std::string_view s, double& dValue, bool* pDate = nullptr) {
  long long h = 0, mi = 0;
  double dSec = 0;
  std::string_view sDate = s, sTime;
  size_t nT = s.find('T');
  if (nT != std::string_view::npos) {
    sDate = s.substr(0, nT);
    sTime = s.substr(nT + 1);
  } else if (s.size() > 2 && s[2] == ':') {
    sDate = {};
    sTime = s;
  }
  double dDays = 0;
  if (!sDate.empty()) {
    if (sDate.size() != 10 || sDate[4] != '-' || sDate[7] != '-') return false;
    long long y, mo, d;
    if (!ParseUInt(sDate.substr(0, 4), 9999, y) || !ParseUInt(sDate.substr(5, 2), 12, mo) ||
        !ParseUInt(sDate.substr(8, 2), 31, d) || mo < 1 || d < 1)
      return false;
    static const int nDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool bLeap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > nDays[mo - 1] || (mo == 2 && d == 29 && !bLeap)) return false;
    dDays = static_cast<double>(DayNumber(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)));
  }
  if (!sTime.empty()) {
    // Any zone suffix is dropped: the cell shows local wall-clock time.
    size_t nZone = sTime.find_first_of("Z+-");
    if (nZone != std::string_view::npos) sTime = sTime.substr(0, nZone);
    if (sTime.size() < 5 || sTime[2] != ':') return false;
    if (!ParseUInt(sTime.substr(0, 2), 24, h) || !ParseUInt(sTime.substr(3, 2), 59, mi)) return false;
    if (sTime.size() > 5) {
      if (sTime[5] != ':' || !ParseDouble(sTime.substr(6), dSec) || dSec < 0 || dSec >= 61) return false;
    }
  } else if (sDate.empty()) {
    return false;
  }
  dValue = dDays + (static_cast<double>(h) * 3600.0 + static_cast<double>(mi) * 60.0 + dSec) / 86400.0;
  if (pDate) *pDate = !sDate.empty();
  return true;
}

// The built-in formats that show a date or a time (the ids of the locale-dependent ones too).
TZqDateTimeFormat BuiltInDateTimeFormat(int nId) {
  if (nId == 46) return TZqDateTimeFormat::Time;  // [h]:mm:ss
  if (nId >= 18 && nId <= 21) return TZqDateTimeFormat::Clock;
  if (nId == 45 || nId == 47) return TZqDateTimeFormat::ClockMinutes;  // mm:ss, mm:ss.0
  if ((nId >= 14 && nId <= 22) || (nId >= 27 && nId <= 36) || (nId >= 50 && nId <= 58)) return TZqDateTimeFormat::Date;
  return TZqDateTimeFormat::None;
}

using TCellRec = TZqXlsCellRec;
using TRowRec = TZqXlsRowRec;
using TSheetData = TZqXlsSheetData;

constexpr unsigned XML_PARSE_FLAGS = pugi::parse_default | pugi::parse_ws_pcdata;

// What the parser can take for a document of these bytes: a node (64 bytes) for each
// element and for the text before each tag, an attribute (40) for each "=", the slack of
// its pages and a converted copy of the text.
uint64_t DomBytes(std::string_view s) {
  const auto nTags = static_cast<uint64_t>(std::count(s.begin(), s.end(), '<'));
  const auto nAttrs = static_cast<uint64_t>(std::count(s.begin(), s.end(), '='));
  return ((2 * nTags + 2) * 64 + nAttrs * 40) * 9 / 8 + 32768 + s.size();
}

// A part in UTF-16 or UTF-32, from its first bytes: no spreadsheet program writes one.
bool IsWideText(std::string_view s) {
  return s.size() >= 2 && (s[0] == '\0' || s[1] == '\0' || s.starts_with("\xFE\xFF") || s.starts_with("\xFF\xFE"));
}

}  // namespace

bool ZqParseIsoDateTime(std::string_view sText, double& dValue) { return ParseIsoDateTime(sText, dValue); }

EZqWorkbookError::EZqWorkbookError(const std::string& sFile, const std::string& sReason)
    : EZqError(fmt::format("Werkmap '{}' kan niet gelezen worden: {}", std::filesystem::path(sFile).filename().string(),
                           sReason)),
      m_sReason(sReason) {}

namespace {
// A reader below this one names the file in its own words: its reason is what follows that.
std::string ReasonOf(const EZqError& e, const std::string& sFile) {
  std::string s = e.what();
  for (const std::string& sName : {sFile, std::filesystem::path(sFile).filename().string()}) {
    const std::string sPrefix = "Werkmap '" + sName + "' kan niet gelezen worden: ";
    if (s.compare(0, sPrefix.size(), sPrefix) == 0) return s.substr(sPrefix.size());
  }
  return s;
}
}  // namespace

// The package and the helpers the loader of whole workbooks shares (ZqXlsReaderParts.h).
namespace ZqXlsParts {

std::string_view LocalName(const pugi::xml_node& Node) {
  std::string_view s = Node.name();
  size_t n = s.find(':');
  return n == std::string_view::npos ? s : s.substr(n + 1);
}

pugi::xml_attribute Attr(const pugi::xml_node& Node, std::string_view sLocal) {
  for (pugi::xml_attribute a = Node.first_attribute(); a; a = a.next_attribute()) {
    std::string_view s = a.name();
    size_t n = s.find(':');
    if ((n == std::string_view::npos ? s : s.substr(n + 1)) == sLocal) return a;
  }
  return {};
}

pugi::xml_node Child(const pugi::xml_node& Node, std::string_view sLocal) {
  for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && LocalName(c) == sLocal) return c;
  return {};
}

std::string DecodeXString(std::string_view s) {
  if (s.find("_x") == std::string_view::npos) return std::string(s);
  std::string sOut;
  sOut.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
      int a = HexVal(s[i + 2]), b = HexVal(s[i + 3]), c = HexVal(s[i + 4]), d = HexVal(s[i + 5]);
      if (a >= 0 && b >= 0 && c >= 0 && d >= 0) {
        unsigned n = static_cast<unsigned>((a << 12) | (b << 8) | (c << 4) | d);
        // Surrogate halves are no characters of their own.
        if (n < 0xD800 || n > 0xDFFF) {
          AppendUtf8(sOut, n);
          i += 6;
          continue;
        }
      }
    }
    sOut += s[i];
  }
  return sOut;
}

bool ParseCellRef(std::string_view s, int& nRow, int& nCol) {
  size_t i = 0;
  long long nC = 0;
  while (i < s.size() && ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z'))) {
    char c = static_cast<char>(s[i] & ~0x20);
    nC = nC * 26 + (c - 'A' + 1);
    if (nC > ZQ_XLS_MAX_COL) return false;
    ++i;
  }
  long long nR = 0;
  if (i == 0 || !ParseUInt(s.substr(i), ZQ_XLS_MAX_ROW, nR) || nR < 1) return false;
  nRow = static_cast<int>(nR);
  nCol = static_cast<int>(nC);
  return true;
}

template <class F>
inline void TPackage::ReadChunks(const std::string& sPart, F OnChunk) {
  zip_int64_t nIdx = zip_name_locate(Zip.get(), sPart.c_str(), ZIP_FL_NOCASE);
  if (nIdx < 0) Fail(fmt::format("onderdeel '{}' ontbreekt", sPart));
  std::unique_ptr<zip_file_t, TFileClose> File(zip_fopen_index(Zip.get(), static_cast<zip_uint64_t>(nIdx), 0));
  // The reasons are the user's: the library's own texts and codes say nothing to them.
  if (!File) Fail(fmt::format("onderdeel '{}' kan niet gelezen worden", sPart));
  size_t nPartRead = 0;
  char Chunk[65536];
  for (;;) {
    zip_int64_t n = zip_fread(File.get(), Chunk, sizeof(Chunk));
    if (n < 0) Fail(fmt::format("onderdeel '{}' is beschadigd", sPart));
    if (n == 0) break;
    nPartRead += static_cast<size_t>(n);
    nTotalRead += static_cast<size_t>(n);
    // The sizes in the archive are not trusted: the limits hold for the inflated bytes.
    if (nPartRead > Limits.nMaxPartSize || nTotalRead > Limits.nMaxTotalSize)
      Fail(fmt::format("onderdeel '{}' is te groot", sPart));
    if (!OnChunk(std::string_view(Chunk, static_cast<size_t>(n)))) return;
  }
}

std::string TPackage::ReadPart(const std::string& sPart) {
  std::string sData;
  ReadChunks(sPart, [&](std::string_view s) {
    Grow(sData, s.size());
    sData.append(s);
    return true;
  });
  return sData;
}

void TPackage::FailXml(const std::string& sPart, const EZqXmlStreamError& e) const {
  if (e.bDoctype) FailDoctype(sPart);
  if (e.bEncoding) FailEncoding(sPart);
  Fail(fmt::format("onderdeel '{}' bevat geen geldige XML ({}; regel {}, kolom {})", sPart, e.sReason, e.nLine, e.nColumn));
}

void TPackage::FailDoctype(const std::string& sPart) const {
  Fail(fmt::format("onderdeel '{}' bevat een DTD (DOCTYPE); dat wordt om veiligheidsredenen niet gelezen", sPart));
}

void TPackage::FailEncoding(const std::string& sPart) const {
  Fail(fmt::format("onderdeel '{}' is in een tekenset geschreven die niet ondersteund wordt", sPart));
}

bool TPackage::StreamPart(const std::string& sPart, TZqXmlStream& Stream) {
  bool bFirst = true, bGoing = true;
  try {
    ReadChunks(sPart, [&](std::string_view s) {
      if (std::exchange(bFirst, false) && IsWideText(s)) FailEncoding(sPart);
      return bGoing = Stream.Feed(s, false);
    });
    if (bGoing) bGoing = Stream.Feed({}, true);
  } catch (const EZqXmlStreamError& e) {
    FailXml(sPart, e);
  }
  return bGoing;
}

void TPackage::LoadXml(const std::string& sPart, std::string& sData, pugi::xml_document& Doc, bool bChecked) {
  if (!bChecked) {
    struct TNone final : TZqXmlStream::THandler {
      void OnStart(std::string_view, const char**) override {}
      void OnEnd(std::string_view) override {}
      void OnText(std::string_view) override {}
    } None;
    TZqXmlStream Check(None, [this](size_t n) { Take(n); });
    if (IsWideText(sData)) FailEncoding(sPart);
    try {
      // In pieces, as the large parts come: expat copies what it is given into its buffer.
      constexpr size_t nPiece = 65536;
      for (size_t n = 0; n < sData.size(); n += nPiece) Check.Feed(std::string_view(sData).substr(n, nPiece), false);
      Check.Feed({}, true);
    } catch (const EZqXmlStreamError& e) {
      FailXml(sPart, e);
    }
  }
  Take(DomBytes(sData));
  pugi::xml_parse_result r = Doc.load_buffer_inplace(sData.data(), sData.size(), XML_PARSE_FLAGS, pugi::encoding_auto);
  if (!r) Fail(fmt::format("onderdeel '{}' bevat geen geldige XML (fout bij positie {})", sPart, r.offset));
}

void TPackage::TooManyRows(const std::string& sSheet, long long nRows) const {
  Fail(fmt::format("werkblad '{}' heeft meer rijen dan verwacht ({}>{})", sSheet, nRows, Limits.nMaxRows));
}

std::string TPackage::ResolveTarget(const std::string& sBaseDir, std::string_view sTarget) const {
  std::string sPath = !sTarget.empty() && sTarget.front() == '/' ? std::string(sTarget.substr(1))
                                                                 : sBaseDir + std::string(sTarget);
  std::vector<std::string> Parts;
  size_t nPos = 0;
  while (nPos <= sPath.size()) {
    size_t nEnd = sPath.find('/', nPos);
    if (nEnd == std::string::npos) nEnd = sPath.size();
    std::string sPart = sPath.substr(nPos, nEnd - nPos);
    if (sPart == "..") {
      if (Parts.empty()) Fail(fmt::format("verwijzing '{}' wijst buiten het bestand", sTarget));
      Parts.pop_back();
    } else if (!sPart.empty() && sPart != ".") {
      Parts.push_back(sPart);
    }
    nPos = nEnd + 1;
  }
  std::string sOut;
  for (const auto& s : Parts) sOut += (sOut.empty() ? "" : "/") + s;
  return sOut;
}

std::vector<std::pair<std::string, TPackage::TRel>> TPackage::ReadRels(const std::string& sPart) {
  size_t nSlash = sPart.rfind('/');
  std::string sDir = nSlash == std::string::npos ? "" : sPart.substr(0, nSlash + 1);
  std::string sRels = sDir + "_rels/" + sPart.substr(sDir.size()) + ".rels";
  std::vector<std::pair<std::string, TRel>> Rels;
  if (!HasPart(sRels)) return Rels;
  std::string sData = ReadPart(sRels);
  pugi::xml_document Doc;
  LoadXml(sRels, sData, Doc);
  for (pugi::xml_node r = Doc.document_element().first_child(); r; r = r.next_sibling()) {
    if (r.type() != pugi::node_element || LocalName(r) != "Relationship") continue;
    if (SameAsciiText(Attr(r, "TargetMode").value(), "External")) continue;
    Rels.push_back({Attr(r, "Id").value(), {Attr(r, "Type").value(), ResolveTarget(sDir, Attr(r, "Target").value())}});
  }
  return Rels;
}

void TPackage::CheckEntries() {
  zip_int64_t nCount = zip_get_num_entries(Zip.get(), 0);
  if (nCount < 0 || static_cast<size_t>(nCount) > Limits.nMaxEntries)
    Fail(fmt::format("het bevat {} onderdelen", static_cast<long long>(nCount)));
  for (zip_int64_t i = 0; i < nCount; ++i) {
    const char* pName = zip_get_name(Zip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!pName || !IsSafePartName(pName))
      Fail(fmt::format("het bevat een onderdeel met een ongeldige naam '{}'", pName ? pName : ""));
  }
}

void TPackage::OpenPackage() {
  int nErr = 0;
  zip_t* pZip = zip_open(sFile.c_str(), ZIP_RDONLY, &nErr);
  if (!pZip) {
    if (nErr == ZIP_ER_NOENT) Fail("het bestand bestaat niet");
    if (nErr == ZIP_ER_NOZIP || nErr == ZIP_ER_INCONS) Fail("het is geen xlsx- of xls-bestand");
    if (nErr == ZIP_ER_OPEN || nErr == ZIP_ER_READ) Fail("het bestand kan niet geopend of gelezen worden");
    Fail("het bestand is beschadigd");
  }
  Zip.reset(pZip);
  CheckEntries();
  ReadWorkbook();
}

void TPackage::ReadWorkbook() {
  std::string sWorkbook;
  for (const auto& [sId, Rel] : ReadRels("")) {
    if (TypeEndsWith(Rel.sType, "/officeDocument")) sWorkbook = Rel.sTarget;
  }
  if (sWorkbook.empty()) sWorkbook = "xl/workbook.xml";
  if (!HasPart(sWorkbook)) Fail("het is geen xlsx-werkmap");
  auto Rels = ReadRels(sWorkbook);
  std::string sStyles, sShared;
  for (const auto& [sId, Rel] : Rels) {
    if (TypeEndsWith(Rel.sType, "/styles")) sStyles = Rel.sTarget;
    if (TypeEndsWith(Rel.sType, "/sharedStrings")) sShared = Rel.sTarget;
  }

  std::string sData = ReadPart(sWorkbook);
  pugi::xml_document Doc;
  LoadXml(sWorkbook, sData, Doc);
  pugi::xml_node Book = Doc.document_element();
  if (LocalName(Book) != "workbook") Fail("het is geen xlsx-werkmap");
  if (pugi::xml_node Pr = Child(Book, "workbookPr")) {
    std::string_view s = Attr(Pr, "date1904").value();
    bDate1904 = s == "1" || SameAsciiText(s, "true");
  }
  if (pugi::xml_node Views = Child(Book, "bookViews"))
    if (pugi::xml_node View = Child(Views, "workbookView")) {
      // Any number may stand there; one that names no sheet names the first.
      const long long n = Attr(View, "activeTab").as_llong(0);
      nActive = n >= 0 && n < 65536 ? static_cast<int>(n) + 1 : 1;
    }
  if (pugi::xml_node List = Child(Book, "sheets")) {
    for (pugi::xml_node s = List.first_child(); s; s = s.next_sibling()) {
      if (s.type() != pugi::node_element || LocalName(s) != "sheet") continue;
      TSheetInfo Info;
      Info.sName = DecodeXString(Attr(s, "name").value());
      std::string_view sRid = Attr(s, "id").value();
      for (const auto& [sId, Rel] : Rels)
        if (sId == sRid && TypeEndsWith(Rel.sType, "/worksheet")) Info.sPart = Rel.sTarget;
      Sheets.push_back(std::move(Info));
    }
  }
  if (Sheets.empty()) Fail("het bevat geen werkbladen");
  if (nActive < 1 || nActive > static_cast<int>(Sheets.size())) nActive = 1;
  // A sheet that points at another of the workbook's parts would read as an empty sheet.
  for (const TSheetInfo& Info : Sheets)
    for (const std::string* pPart : {&sWorkbook, &sShared, &sStyles})
      if (!Info.sPart.empty() && SameAsciiText(Info.sPart, *pPart)) NotASheet(Info);

  if (!sShared.empty() && HasPart(sShared)) ReadShared(sShared);
  if (!sStyles.empty() && HasPart(sStyles)) ReadStyles(sStyles);
}

void TPackage::NotASheet(const TSheetInfo& Info) const {
  Fail(fmt::format("werkblad '{}' verwijst naar onderdeel '{}', dat geen werkblad is", Info.sName, Info.sPart));
}

void TPackage::ReadStyles(const std::string& sPart) {
  std::string sData = ReadPart(sPart);
  pugi::xml_document Doc;
  LoadXml(sPart, sData, Doc);
  pugi::xml_node Root = Doc.document_element();
  std::vector<std::pair<int, TZqDateTimeFormat>> Custom;
  if (pugi::xml_node Fmts = Child(Root, "numFmts"))
    for (pugi::xml_node f = Fmts.first_child(); f; f = f.next_sibling())
      if (f.type() == pugi::node_element && LocalName(f) == "numFmt")
        Custom.emplace_back(Attr(f, "numFmtId").as_int(-1), ZqDateTimeFormatOf(Attr(f, "formatCode").value()));
  if (pugi::xml_node Xfs = Child(Root, "cellXfs")) {
    for (pugi::xml_node x = Xfs.first_child(); x; x = x.next_sibling()) {
      if (x.type() != pugi::node_element || LocalName(x) != "xf") continue;
      int nId = Attr(x, "numFmtId").as_int(0);
      TZqDateTimeFormat Kind = BuiltInDateTimeFormat(nId);
      for (const auto& [nCustom, CustomKind] : Custom)
        if (nCustom == nId) Kind = CustomKind;
      XfDateTime.push_back(Kind);
    }
  }
}

void TPackage::ReadCell(const TCellTag& c, TCellRec& Cell, TSheetData& Data, int nRow) {
  const std::string_view sV = c.sValue;
  // An empty value (a formula never calculated, as some writers leave it) is no value;
  // only a text result may be empty.
  const bool bNoValue =
      !c.bValue || (c.Type != TCellType::Str && sV.find_first_not_of(" \t\r\n") == std::string_view::npos);
  TZqCellKind Kind = TZqCellKind::Empty;
  auto BadValue = [&] { Fail(fmt::format("cel in rij {}, kolom {} bevat een ongeldige waarde", nRow, Cell.nCol)); };
  auto AddText = [&](std::string s) {
    Take(3 * sizeof(std::string) + HeapOf(s.capacity()));
    Cell.SetText(static_cast<int32_t>(Data.Texts.size()), false);
    Data.Texts.push_back(std::move(s));
  };
  if (c.Type == TCellType::Inline) {
    if (c.bInline) {
      Kind = TZqCellKind::Text;
      AddText(DecodeXString(c.sInline));
    }
  } else if (bNoValue) {
    // A cell with only a format (or a formula never calculated) has no value.
  } else if (c.Type == TCellType::Shared) {
    long long n;
    if (!ParseUInt(sV, static_cast<long long>(Shared.size()) - 1, n)) BadValue();
    Kind = TZqCellKind::Text;
    Cell.SetText(static_cast<int32_t>(n), true);
  } else if (c.Type == TCellType::Str) {
    Kind = TZqCellKind::Text;
    AddText(DecodeXString(sV));
  } else if (c.Type == TCellType::Bool) {
    if (sV != "0" && sV != "1") BadValue();
    Kind = TZqCellKind::Boolean;
    Cell.dNumber = sV == "1" ? 1 : 0;
  } else if (c.Type == TCellType::Error) {
    Kind = TZqCellKind::Error;
    AddText(std::string(sV));
  } else if (c.Type == TCellType::Date) {
    bool bDate = false;
    double d = 0;
    if (!ParseIsoDateTime(sV, d, &bDate)) BadValue();
    Cell.dNumber = d;
    Kind = TZqCellKind::Number;
    // What the cell shows is its number format's, as for a number (a duration written as a
    // date of 30-12-1899 under [h]:mm shows 1:30); only a cell without one shows its text's kind.
    if (c.nStyle >= 0 && static_cast<size_t>(c.nStyle) < XfDateTime.size())
      Cell.DateTime = XfDateTime[static_cast<size_t>(c.nStyle)];
    if (Cell.DateTime == TZqDateTimeFormat::None)
      Cell.DateTime = bDate ? TZqDateTimeFormat::Date : TZqDateTimeFormat::Time;
    // The text names a moment; a time format shows the days from the book's own start.
    else if (Cell.DateTime != TZqDateTimeFormat::Date && bDate && bDate1904)
      Cell.dNumber -= DAYS_1904_OFFSET;
  } else if (c.Type == TCellType::Number) {
    double d = 0;
    if (!ParseDouble(sV, d)) BadValue();
    Cell.dNumber = d;
    Kind = TZqCellKind::Number;
    if (c.nStyle >= 0 && static_cast<size_t>(c.nStyle) < XfDateTime.size())
      Cell.DateTime = XfDateTime[static_cast<size_t>(c.nStyle)];
    // A time without a date is a fraction or a duration, whatever date system the book counts from.
    if (Cell.DateTime == TZqDateTimeFormat::Date && bDate1904) Cell.dNumber += DAYS_1904_OFFSET;
  } else {
    BadValue();
  }
  if (c.bFormula) {
    Cell.Kind = TZqCellKind::Formula;
    Cell.ResultKind = Kind;
  } else {
    Cell.Kind = Kind;
  }
}

// The handler of a sheet or shared-strings part: keeps where it is in the markup the format
// allows and builds the rows (through the sink) or the shared texts as they are read. What
// the format does not allow where it stands is refused with its place in the part.
class TPackage::TPartReader final : public TZqXmlStream::THandler {
 public:
  // A sheet with pSink (its name for the texts), the shared strings without.
  TPartReader(TPackage& m, const std::string& sPart, const std::string& sSheet, TSheetSink* pSink, bool bStop,
              std::string* pRest)
      : m(m), m_sPart(sPart), m_sSheet(sSheet), m_pSink(pSink), m_bStop(bStop), m_pRest(pRest) {}

  void SetStream(TZqXmlStream& Stream) { m_pStream = &Stream; }
  const TBeyond& End() const { return m_End; }

  void OnStart(std::string_view sName, const char** ppAttrs) override {
    const std::string_view sLocal = LocalPart(sName);
    if (m_nSkip > 0) {
      if (m_bOuter) {
        if (sLocal == "row") Refuse("<row> buiten <sheetData>");
        if (sLocal == "sheetData") Refuse("<sheetData> op een andere plaats dan direct in <worksheet>");
        if (m_pRest) PutStart(sName, ppAttrs);
      }
      ++m_nSkip;
      return;
    }
    switch (Top()) {
      case TAt::Doc:
        if (sLocal != (m_pSink ? "worksheet" : "sst")) {
          if (m_pSink) m.Fail(fmt::format("werkblad '{}' verwijst naar onderdeel '{}', dat geen werkblad is", m_sSheet, m_sPart));
          m.Fail(fmt::format("onderdeel '{}' is geen lijst met gedeelde teksten", m_sPart));
        }
        if (m_pRest) PutStart(sName, ppAttrs);
        return Push(TAt::Root);
      case TAt::Root:
        if (!m_pSink) {
          if (sLocal == "si") {
            m_sItem.clear();
            m_pItem = &m_sItem;
            return Push(TAt::Item);
          }
          if (sLocal == "extLst") return Skip(false);
          break;
        }
        if (sLocal == "sheetData") {
          if (std::exchange(m_bSheetData, true)) Refuse("een tweede <sheetData>");
          return Push(TAt::SheetData);
        }
        if (sLocal == "row") break;
        // The dimension element is not read: it may claim far more than the sheet holds, and
        // the used range is that of the cells read.
        Skip(true);
        if (m_pRest) PutStart(sName, ppAttrs);
        return;
      case TAt::SheetData:
        if (sLocal != "row") break;
        StartRow(ppAttrs);
        return Push(TAt::Row);
      case TAt::Row:
        if (sLocal == "c") {
          StartCell(ppAttrs);
          return Push(TAt::Cell);
        }
        if (sLocal == "extLst") return Skip(false);
        break;
      case TAt::Cell: {
        // Named once: every cell has one of these.
        const TAt Part = sLocal == "v" ? TAt::Value : sLocal == "f" ? TAt::Formula : sLocal == "is" ? TAt::Item : TAt::Doc;
        if (Part != TAt::Doc) {
          bool& bSeen = Part == TAt::Value ? m_Cell.bValue : Part == TAt::Formula ? m_Cell.bFormula : m_Cell.bInline;
          if (std::exchange(bSeen, true)) Refuse(fmt::format("een tweede <{}> in <c>", sLocal));
          if (Part == TAt::Item) m_pItem = &m_Cell.sInline;
          return Push(Part);
        }
        if (sLocal == "extLst") return Skip(false);
        break;
      }
      case TAt::Item:
        if (sLocal == "t") return Push(TAt::Text);
        if (sLocal == "r") return Push(TAt::Run);
        if (sLocal == "rPh" || sLocal == "phoneticPr") return Skip(false);
        break;
      case TAt::Run:
        if (sLocal == "t") return Push(TAt::Text);
        if (sLocal == "rPr") return Skip(false);
        break;
      case TAt::Value:
      case TAt::Formula:
      case TAt::Text: break;
    }
    Refuse(fmt::format("<{}> binnen <{}>", sLocal, TopName()));
  }

  void OnEnd(std::string_view sName) override {
    if (m_nSkip > 0) {
      if (m_bOuter && m_pRest) PutEnd(sName);
      if (--m_nSkip == 0) m_bOuter = false;
      return;
    }
    const TAt At = Top();
    --m_nDepth;
    switch (At) {
      case TAt::Root:
        if (m_pRest) PutEnd(sName);
        break;
      case TAt::Cell: m_pSink->OnCell(m_Row, m_Cell); break;
      case TAt::Row: m_pSink->OnRowEnd(m_Row); break;
      case TAt::Item:
        if (!m_pSink) {
          std::string s = DecodeXString(m_sItem);
          // The list's place up to three times over while it grows.
          m.Take(3 * sizeof(std::string) + HeapOf(s.capacity()));
          m.Shared.push_back(std::move(s));
        }
        break;
      default: break;
    }
  }

  void OnText(std::string_view s) override {
    if (m_nSkip > 0) {
      if (m_bOuter && m_pRest) PutEscaped(s, false);
      return;
    }
    switch (Top()) {
      case TAt::Value: Append(m_Cell.sValue, s); break;
      case TAt::Formula: Append(m_Cell.sFormula, s); break;
      case TAt::Text: Append(*m_pItem, s); break;
      default: break;  // white space between the elements
    }
  }

 private:
  // Where the reader is: the elements it reads, each inside the one before.
  enum class TAt : uint8_t { Doc, Root, SheetData, Row, Cell, Value, Formula, Item, Run, Text };

  TAt Top() const { return m_nDepth == 0 ? TAt::Doc : m_Stack[static_cast<size_t>(m_nDepth - 1)]; }
  // The markup allows no deeper nesting than Root, SheetData, Row, Cell, Item, Run, Text.
  void Push(TAt At) { m_Stack[static_cast<size_t>(m_nDepth++)] = At; }
  std::string_view TopName() const {
    switch (Top()) {
      case TAt::Root: return m_pSink ? "worksheet" : "sst";
      case TAt::SheetData: return "sheetData";
      case TAt::Row: return "row";
      case TAt::Cell: return "c";
      case TAt::Value: return "v";
      case TAt::Formula: return "f";
      case TAt::Item: return m_pItem == &m_sItem ? "si" : "is";
      case TAt::Run: return "r";
      case TAt::Text: return "t";
      case TAt::Doc: break;
    }
    return "";
  }
  // An element whose content is not read: bOuter for one beside the sheetData, which the
  // rest keeps (when it is kept) and in which no rows may stand.
  void Skip(bool bOuter) {
    m_nSkip = 1;
    m_bOuter = bOuter;
  }

  [[noreturn]] void Refuse(const std::string& sWhat) const {
    m.Fail(fmt::format("onderdeel '{}' bevat {}, waar dat niet mag (regel {}, kolom {})", m_sPart, sWhat,
                       m_pStream->Line(), m_pStream->Column()));
  }

  void Beyond(int nRow, int nCol) {
    if (!m_bStop) m.TooManyRows(m_sSheet, nRow);
    m_End = {nRow, nCol};
    m_pStream->Stop();
  }

  void StartRow(const char** ppAttrs) {
    m_Row = {};
    int nRow = m_nLastRow + 1;
    std::string_view s;
    if (FindAttr(ppAttrs, "r", s)) {
      long long n;
      if (!ParseUInt(s, ZQ_XLS_MAX_ROW, n) || n < 1) m.Fail(fmt::format("ongeldig rijnummer '{}'", s));
      nRow = static_cast<int>(n);
    }
    if (nRow > ZQ_XLS_MAX_ROW) m.Fail("te veel rijen");
    m_nLastRow = m_Row.nRow = nRow;
    m_nLastCol = 0;
    m_bRowHasCell = false;
    if ((m_Row.bHeight = FindAttr(ppAttrs, "ht", s))) m_Row.dHeight = NumberOf<double>(s);
    m_Row.bCustomHeight = FindAttr(ppAttrs, "customHeight", s) && BoolOf(s);
    m_Row.bHidden = FindAttr(ppAttrs, "hidden", s) && BoolOf(s);
    m_Row.bCustomFormat = FindAttr(ppAttrs, "customFormat", s) && BoolOf(s);
    if ((m_Row.bStyle = FindAttr(ppAttrs, "s", s))) m_Row.nStyle = NumberOf<int>(s);
    m_pSink->OnRow(m_Row);
  }

  void StartCell(const char** ppAttrs) {
    const int nRow = m_Row.nRow;
    if (!std::exchange(m_bRowHasCell, true) && nRow > m.Limits.nMaxRows) Beyond(nRow, 0);
    int nCol = m_nLastCol + 1;
    static constexpr std::string_view kNames[] = {"r", "t", "s"};
    const char* pValues[3];
    FindAttrs(ppAttrs, kNames, pValues);
    if (const char* pRef = pValues[0]) {
      const std::string_view s = pRef;
      int nRefRow, nRefCol;
      if (!ParseCellRef(s, nRefRow, nRefCol) || nRefRow != nRow)
        m.Fail(fmt::format("ongeldige celverwijzing '{}' in rij {}", s, nRow));
      nCol = nRefCol;
    }
    if (nCol > ZQ_XLS_MAX_COL) m.Fail(fmt::format("te veel kolommen in rij {}", nRow));
    m_nLastCol = m_Cell.nCol = nCol;
    m_Cell.Type = pValues[1] ? CellTypeOf(pValues[1]) : TCellType::Number;
    m_Cell.nStyle = pValues[2] ? NumberOf<int>(pValues[2]) : 0;
    m_Cell.bValue = m_Cell.bFormula = m_Cell.bInline = false;
    m_Cell.sValue.clear();
    m_Cell.sFormula.clear();
    m_Cell.sInline.clear();
  }

  // The texts are kept from one cell to the next: only their growth is charged.
  void Append(std::string& sTo, std::string_view s) {
    m.Grow(sTo, s.size());
    sTo.append(s);
  }

  // The rest of the worksheet, written out again as markup for the parser of whole documents.
  void PutEscaped(std::string_view s, bool bAttribute) {
    size_t nFrom = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      const char* pFor = nullptr;
      switch (s[i]) {
        case '&': pFor = "&amp;"; break;
        case '<': pFor = "&lt;"; break;
        case '>': pFor = "&gt;"; break;
        case '"': pFor = bAttribute ? "&quot;" : nullptr; break;
        case '\r': pFor = "&#13;"; break;
        case '\n': pFor = bAttribute ? "&#10;" : nullptr; break;
        case '\t': pFor = bAttribute ? "&#9;" : nullptr; break;
        default: break;
      }
      if (!pFor) continue;
      Append(*m_pRest, s.substr(nFrom, i - nFrom));
      Append(*m_pRest, pFor);
      nFrom = i + 1;
    }
    Append(*m_pRest, s.substr(nFrom));
  }
  void PutStart(std::string_view sName, const char** ppAttrs) {
    Append(*m_pRest, "<");
    Append(*m_pRest, sName);
    for (const char** p = ppAttrs; *p; p += 2) {
      Append(*m_pRest, " ");
      Append(*m_pRest, p[0]);
      Append(*m_pRest, "=\"");
      PutEscaped(p[1], true);
      Append(*m_pRest, "\"");
    }
    Append(*m_pRest, ">");
  }
  void PutEnd(std::string_view sName) {
    Append(*m_pRest, "</");
    Append(*m_pRest, sName);
    Append(*m_pRest, ">");
  }

  TPackage& m;
  const std::string& m_sPart;
  const std::string& m_sSheet;
  TSheetSink* const m_pSink;
  const bool m_bStop;
  std::string* const m_pRest;
  TZqXmlStream* m_pStream = nullptr;
  TAt m_Stack[8] = {};
  int m_nDepth = 0;
  int m_nSkip = 0;  // the depth inside an element whose content is not read
  bool m_bOuter = false;
  bool m_bSheetData = false;
  TRowTag m_Row;
  int m_nLastRow = 0, m_nLastCol = 0;
  bool m_bRowHasCell = false;
  TCellTag m_Cell;
  std::string m_sItem;
  std::string* m_pItem = &m_sItem;  // where the text of the string item goes
  TBeyond m_End;
};

TPackage::TBeyond TPackage::ReadSheetRows(const TSheetInfo& Info, TSheetSink& Sink, bool bStop, std::string* pRest) {
  TPartReader Reader(*this, Info.sPart, Info.sName, &Sink, bStop, pRest);
  TZqXmlStream Stream(Reader, [this](size_t n) { Take(n); });
  Reader.SetStream(Stream);
  StreamPart(Info.sPart, Stream);
  return Reader.End();
}

void TPackage::ReadShared(const std::string& sPart) {
  TPartReader Reader(*this, sPart, sPart, nullptr, false, nullptr);
  TZqXmlStream Stream(Reader, [this](size_t n) { Take(n); });
  Reader.SetStream(Stream);
  StreamPart(sPart, Stream);
}

}  // namespace ZqXlsParts

struct TZqXlsFile::TImpl final : TPackage {
  TImpl(const std::string& sFile, const TZqXlsLimits& Limits) : TPackage(sFile, Limits) {}

  // A legacy .xls is read whole into these; no zip archive is open then. The active one is
  // moved out into Sheet (nLegacyInSheet), so no sheet is held twice.
  std::vector<TSheetData> LegacySheets;
  int nLegacyInSheet = 0;
  TSheetData Sheet;

  // Reads the workbook's sheets and texts and its active sheet's values.
  void Open() {
    if (ZqIsLegacyXlsFile(sFile)) {
      TZqXlsLegacyValues Values;
      ZqLoadXlsValues(sFile, Values, Limits);
      TakeLegacy(Values);
    } else {
      OpenPackage();
    }
    LoadSheet(nActive);
  }

  // The values of a legacy .xls, one sheet data per sheet, taken over whole.
  void TakeLegacy(TZqXlsLegacyValues& Values) {
    for (std::string& sName : Values.SheetNames) Sheets.push_back({std::move(sName), ""});
    if (Sheets.empty()) Fail("het bevat geen werkbladen");
    LegacySheets = std::move(Values.Sheets);
    Shared = std::move(Values.Shared);
    bDate1904 = Values.bDate1904;
    nActive = Values.nActive >= 1 && Values.nActive <= static_cast<int>(Sheets.size()) ? Values.nActive : 1;
  }

  void LoadSheet(int nSheet);

  const TCellRec* FindCell(int nRow, int nCol) const {
    // Exports are dense from A1: row n and column n are most often the n-th, and the
    // imports ask every cell, so that place is tried before a search.
    const TRowRec* pRow = AtOrSearch(Sheet.Rows, nRow, [](const TRowRec& r) { return r.nRow; });
    if (!pRow) return nullptr;
    return AtOrSearch(pRow->Cells, nCol, [](const TCellRec& c) { return c.nCol; });
  }
  template <class T, class TKey>
  static const T* AtOrSearch(const std::vector<T>& v, int n, TKey Key) {
    if (n >= 1 && static_cast<size_t>(n) <= v.size() && Key(v[static_cast<size_t>(n - 1)]) == n)
      return &v[static_cast<size_t>(n - 1)];
    auto it = std::lower_bound(v.begin(), v.end(), n, [&](const T& x, int k) { return Key(x) < k; });
    return it == v.end() || Key(*it) != n ? nullptr : &*it;
  }
};

void TZqXlsFile::TImpl::LoadSheet(int nSheet) {
  if (!LegacySheets.empty()) {
    if (nLegacyInSheet > 0) LegacySheets[static_cast<size_t>(nLegacyInSheet - 1)] = std::move(Sheet);
    Sheet = std::move(LegacySheets[static_cast<size_t>(nSheet - 1)]);
    nLegacyInSheet = nActive = nSheet;
    return;
  }
  // The values of each row, as small records: a row's cells are gathered in one list that
  // keeps its room, and kept in a list made to measure.
  struct TValues final : TSheetSink {
    explicit TValues(TImpl& m) : m(m) {}
    void OnRow(const TRowTag&) override { Cells.clear(); }
    void OnCell(const TRowTag& Row, const TCellTag& Tag) override {
      TCellRec Cell;
      Cell.nCol = Tag.nCol;
      // Its place in the row being read, in the row kept, and in a sort's or a merge's
      // buffer when the row comes out of order or in several tags.
      m.Take(3 * sizeof(TCellRec));
      m.ReadCell(Tag, Cell, Data, Row.nRow);
      if (!Cells.empty() && Cell.nCol <= Cells.back().nCol) bColsSorted = false;
      Cells.push_back(Cell);
    }
    void OnRowEnd(const TRowTag& Row) override {
      if (Cells.empty()) return;
      if (!std::exchange(bColsSorted, true)) ZqSortKeepingLast(Cells, [](const TCellRec& c) { return c.nCol; });
      if (!Data.Rows.empty() && Row.nRow <= Data.Rows.back().nRow) bRowsSorted = false;
      Data.nColCount = std::max(Data.nColCount, Cells.back().nCol);
      Data.nRowCount = std::max(Data.nRowCount, Row.nRow);
      Take(3 * sizeof(TRowRec));
      Data.Rows.push_back({Row.nRow, std::vector<TCellRec>(Cells.begin(), Cells.end())});
    }
    void Take(uint64_t n) { m.Take(n); }

    TImpl& m;
    TSheetData Data;
    std::vector<TCellRec> Cells;
    bool bColsSorted = true, bRowsSorted = true;
  } Values(*this);
  const TSheetInfo& Info = Sheets[static_cast<size_t>(nSheet - 1)];
  if (!Info.sPart.empty()) {
    // Beyond the row limit the caller refuses the sheet for its rows (RowCount tells it how
    // many it has): the rest is not read.
    const TBeyond End = ReadSheetRows(Info, Values, true, nullptr);
    TSheetData& Data = Values.Data;
    Data.nRowCount = std::max(Data.nRowCount, End.nRow);
    Data.nColCount = std::max(Data.nColCount, End.nCol);
    if (!Values.bRowsSorted) {
      Take(Data.Rows.size() * sizeof(TRowRec));  // the sort's buffer
      ZqSortRowsMerging(Data.Rows);
    }
  }
  Sheet = std::move(Values.Data);
  nActive = nSheet;
}

TZqXlsFile::TZqXlsFile() = default;
TZqXlsFile::~TZqXlsFile() = default;

void TZqXlsFile::Open(const std::string& sFile, const TZqXlsLimits& Limits) {
  Close();
  auto p = std::make_unique<TImpl>(sFile, Limits);
  // Whatever goes wrong, the user is told in Dutch which workbook could not be read.
  try {
    p->Open();
  } catch (const EZqWorkbookError&) {
    throw;
  } catch (const EZqError& e) {
    throw EZqWorkbookError(sFile, ReasonOf(e, sFile));
  } catch (const std::bad_alloc&) {
    throw EZqWorkbookError(sFile, "er is niet genoeg geheugen om het te lezen");
  } catch (const std::exception&) {
    throw EZqWorkbookError(sFile, "het bestand is beschadigd");
  }
  m = std::move(p);
}

void TZqXlsFile::Close() { m.reset(); }

bool TZqXlsFile::IsOpen() const { return m != nullptr; }

namespace {
[[noreturn]] void RaiseNotOpen() { throw EZqError("Er is geen werkmap geopend"); }
}  // namespace

int TZqXlsFile::SheetCount() const { return m ? static_cast<int>(m->SheetInfos().size()) : 0; }

std::string TZqXlsFile::SheetName(int nSheet) const {
  if (!m) RaiseNotOpen();
  if (nSheet < 1 || nSheet > SheetCount()) throw EZqError(fmt::format("Werkblad {} bestaat niet", nSheet));
  return m->SheetInfos()[static_cast<size_t>(nSheet - 1)].sName;
}

int TZqXlsFile::ActiveSheet() const { return m ? m->ActiveSheet() : 0; }

void TZqXlsFile::SetActiveSheet(int nSheet) {
  if (!m) RaiseNotOpen();
  if (nSheet < 1 || nSheet > SheetCount()) throw EZqError(fmt::format("Werkblad {} bestaat niet", nSheet));
  if (nSheet != m->ActiveSheet()) m->LoadSheet(nSheet);
}

bool TZqXlsFile::SetActiveSheetByName(const std::string& sName) {
  if (!m) RaiseNotOpen();
  for (int i = 1; i <= SheetCount(); ++i) {
    if (SameAsciiText(m->SheetInfos()[static_cast<size_t>(i - 1)].sName, sName)) {
      SetActiveSheet(i);
      return true;
    }
  }
  return false;
}

bool TZqXlsFile::Date1904() const { return m && m->Date1904(); }

TPackage& TZqXlsFile::Package() {
  if (!m) RaiseNotOpen();
  return *m;
}

int TZqXlsFile::RowCount() const { return m ? m->Sheet.nRowCount : 0; }

int TZqXlsFile::ColCount() const { return m ? m->Sheet.nColCount : 0; }

void TZqXlsFile::CheckCellPlace(int nRow, int nCol) const {
  if (!m) RaiseNotOpen();
  if (nRow < 1 || nRow > ZQ_XLS_MAX_ROW) throw EZqError(fmt::format("Ongeldig rijnummer {} (1 t/m {})", nRow, ZQ_XLS_MAX_ROW));
  if (nCol < 1 || nCol > ZQ_XLS_MAX_COL)
    throw EZqError(fmt::format("Ongeldig kolomnummer {} (1 t/m {})", nCol, ZQ_XLS_MAX_COL));
}

TZqCellValue TZqXlsFile::GetCellValue(int nRow, int nCol) const {
  CheckCellPlace(nRow, nCol);
  TZqCellValue v;
  const TCellRec* p = m->FindCell(nRow, nCol);
  if (!p) return v;
  v.Kind = p->Kind;
  v.ResultKind = p->ResultKind;
  v.dNumber = p->Number();
  v.DateTime = p->DateTime;
  v.bDateFormat = p->DateTime != TZqDateTimeFormat::None;
  if (p->bText) v.sText = (p->bShared ? m->SharedTexts() : m->Sheet.Texts)[static_cast<size_t>(p->nStr)];
  return v;
}

std::string TZqXlsFile::NumberText(double dValue, char cDecimalSep) {
  if (dValue == 0) return "0";  // also -0
  // Every cell of an import is read as text: whole numbers (days, counts) go without the
  // general formatter, which costs more than all else of a cell's read.
  if (std::abs(dValue) < 1e15 && dValue == std::trunc(dValue)) return std::to_string(static_cast<long long>(dValue));
  std::string s;
  char Buf[32];
  if (std::isfinite(dValue)) {
    // printf's %.15G, the general form with 15 significant digits.
    auto r = std::to_chars(Buf, Buf + sizeof Buf, dValue, std::chars_format::general, 15);
    s.assign(Buf, r.ptr);
    std::replace(s.begin(), s.end(), 'e', 'E');
  } else {
    s = fmt::format("{:.15G}", dValue);
  }
  if (cDecimalSep != '.') std::replace(s.begin(), s.end(), '.', cDecimalSep);
  return s;
}

std::string TZqXlsFile::GetCellText(int nRow, int nCol, char cDecimalSep) const {
  CheckCellPlace(nRow, nCol);
  // The cell's own record, without a copy of its value and text on the way.
  const TCellRec* p = m->FindCell(nRow, nCol);
  if (!p) return "";
  switch (p->Kind == TZqCellKind::Formula ? p->ResultKind : p->Kind) {
    case TZqCellKind::Number: return NumberText(p->Number(), cDecimalSep);
    case TZqCellKind::Boolean: return p->Number() != 0 ? "TRUE" : "FALSE";
    case TZqCellKind::Text:
    case TZqCellKind::Error:
      return p->bText ? (p->bShared ? m->SharedTexts() : m->Sheet.Texts)[static_cast<size_t>(p->nStr)] : std::string();
    default: return "";
  }
}

