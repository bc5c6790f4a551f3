#include "platform/workbook/ZqXlsReader.h"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <pugixml.hpp>
#include <string_view>

#include "platform/base/ZqError.h"

namespace {

// Days from 1899-12-30 to 1904-01-01: a 1904 serial plus this is the program's day number.
constexpr double DAYS_1904_OFFSET = 1462;

struct TArchiveDiscard {
  void operator()(zip_t* p) const { zip_discard(p); }
};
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

// The element's name without a namespace prefix.
std::string_view LocalName(const pugi::xml_node& Node) {
  std::string_view s = Node.name();
  size_t n = s.find(':');
  return n == std::string_view::npos ? s : s.substr(n + 1);
}

// An attribute by its local name (prefixes such as "r:" differ between writers).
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

// Spreadsheet texts write characters XML cannot carry as _xHHHH_ (a literal "_x" as _x005F_x).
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

// The text of a shared or inline string: its own <t>, or the <t> of each rich-text run;
// phonetic hints are not part of the text.
std::string StringItemText(const pugi::xml_node& Item) {
  std::string s;
  for (pugi::xml_node c = Item.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    std::string_view sName = LocalName(c);
    if (sName == "t") {
      s += c.text().get();
    } else if (sName == "r") {
      if (pugi::xml_node t = Child(c, "t")) s += t.text().get();
    }
  }
  return DecodeXString(s);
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

// "AB12" into column 28 and row 12; either part may be missing from a range-less reference.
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

// Days from 1899-12-30 of a proleptic Gregorian date.
long long DayNumber(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468 + 25569;
}

// An ISO 8601 date-time of a "d" cell ("2024-12-31", "2024-12-31T08:30:00", "T08:30").
bool ParseIsoDateTime(std::string_view s, double& dValue) {
  long long h = 0, mi = 0;
  double dSec = 0;
  std::string_view sDate = s, sTime;
  size_t nT = s.find('T');
  if (nT != std::string_view::npos) {
    sDate = s.substr(0, nT);
    sTime = s.substr(nT + 1);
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
  return true;
}

bool IsBuiltInDateFormat(int nId) {
  return (nId >= 14 && nId <= 22) || (nId >= 27 && nId <= 36) || (nId >= 45 && nId <= 47) ||
         (nId >= 50 && nId <= 58);
}

// A format code shows a date or time when its first section holds a date or time letter
// outside quoted text, escaped characters and bracketed parts other than elapsed time.
bool IsDateFormatCode(std::string_view sCode) {
  for (size_t i = 0; i < sCode.size(); ++i) {
    char c = sCode[i];
    if (c == ';') return false;
    if (c == '"') {
      size_t n = sCode.find('"', i + 1);
      if (n == std::string_view::npos) return false;
      i = n;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;
    } else if (c == '[') {
      size_t n = sCode.find(']', i + 1);
      if (n == std::string_view::npos) return false;
      std::string_view sIn = sCode.substr(i + 1, n - i - 1);
      if (!sIn.empty() && (sIn[0] == 'h' || sIn[0] == 'H' || sIn[0] == 'm' || sIn[0] == 'M' || sIn[0] == 's' ||
                           sIn[0] == 'S') &&
          sIn.find_first_not_of("hHmMsS") == std::string_view::npos)
        return true;
      i = n;
    } else {
      char l = static_cast<char>(c | 0x20);
      if (l == 'd' || l == 'm' || l == 'y' || l == 'h' || l == 's') return true;
    }
  }
  return false;
}

struct TCellRec {
  int32_t nCol = 0;
  TZqCellKind Kind = TZqCellKind::Empty;
  TZqCellKind ResultKind = TZqCellKind::Empty;
  bool bDate = false;
  double dNumber = 0;
  // Index into the sheet's texts, or into the shared strings when bShared: a shared text
  // is not copied per cell, so a small file cannot blow up into copies of a long text.
  int32_t nStr = -1;
  bool bShared = false;
};

struct TRowRec {
  int32_t nRow = 0;
  std::vector<TCellRec> Cells;  // by column
};

struct TSheetData {
  std::vector<TRowRec> Rows;  // by row
  std::vector<std::string> Texts;
  int nRowCount = 0;
  int nColCount = 0;
};

struct TSheetInfo {
  std::string sName;
  std::string sPart;  // empty for a sheet without cells of its own (a chart sheet)
};

}  // namespace

struct TZqXlsFile::TImpl {
  std::string sFile;
  TZqXlsLimits Limits;
  std::unique_ptr<zip_t, TArchiveDiscard> Zip;
  size_t nTotalRead = 0;
  std::vector<TSheetInfo> Sheets;
  std::vector<std::string> Shared;
  std::vector<bool> XfIsDate;
  bool bDate1904 = false;
  int nActive = 0;
  TSheetData Sheet;

  [[noreturn]] void Fail(const std::string& sWhy) const {
    throw EZqError(fmt::format("Werkmap '{}' kan niet gelezen worden: {}", sFile, sWhy));
  }

  bool HasPart(const std::string& sPart) const { return zip_name_locate(Zip.get(), sPart.c_str(), ZIP_FL_NOCASE) >= 0; }

  std::string ReadPart(const std::string& sPart) {
    zip_int64_t nIdx = zip_name_locate(Zip.get(), sPart.c_str(), ZIP_FL_NOCASE);
    if (nIdx < 0) Fail(fmt::format("onderdeel '{}' ontbreekt", sPart));
    std::unique_ptr<zip_file_t, TFileClose> File(zip_fopen_index(Zip.get(), static_cast<zip_uint64_t>(nIdx), 0));
    if (!File) Fail(fmt::format("onderdeel '{}': {}", sPart, zip_strerror(Zip.get())));
    std::string sData;
    char Chunk[65536];
    for (;;) {
      zip_int64_t n = zip_fread(File.get(), Chunk, sizeof(Chunk));
      if (n < 0) Fail(fmt::format("onderdeel '{}': {}", sPart, zip_file_strerror(File.get())));
      if (n == 0) break;
      sData.append(Chunk, static_cast<size_t>(n));
      nTotalRead += static_cast<size_t>(n);
      // The sizes in the archive are not trusted: the limits hold for the inflated bytes.
      if (sData.size() > Limits.nMaxPartSize || nTotalRead > Limits.nMaxTotalSize)
        Fail(fmt::format("onderdeel '{}' is te groot", sPart));
    }
    return sData;
  }

  // Parses into Doc; sData must outlive it. Whitespace in texts is kept as written.
  void LoadXml(const std::string& sPart, std::string& sData, pugi::xml_document& Doc) {
    pugi::xml_parse_result r = Doc.load_buffer_inplace(sData.data(), sData.size(),
                                                       pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_doctype,
                                                       pugi::encoding_auto);
    if (!r) Fail(fmt::format("onderdeel '{}' bevat geen geldige XML ({})", sPart, r.description()));
    for (pugi::xml_node c = Doc.first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_doctype)
        Fail(fmt::format("onderdeel '{}' bevat een DTD (DOCTYPE); dat wordt om veiligheidsredenen niet gelezen", sPart));
  }

  // A relationship target as a part name; an absolute target counts from the package root.
  std::string ResolveTarget(const std::string& sBaseDir, std::string_view sTarget) const {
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

  struct TRel {
    std::string sType;
    std::string sTarget;
  };
  // The relationships of a part, by id; a missing relationships part gives none.
  std::vector<std::pair<std::string, TRel>> ReadRels(const std::string& sPart) {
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

  static bool TypeEndsWith(const std::string& sType, std::string_view sEnd) {
    return sType.size() >= sEnd.size() && sType.compare(sType.size() - sEnd.size(), sEnd.size(), sEnd) == 0;
  }

  void CheckEntries() {
    zip_int64_t nCount = zip_get_num_entries(Zip.get(), 0);
    if (nCount < 0 || static_cast<size_t>(nCount) > Limits.nMaxEntries)
      Fail(fmt::format("het bevat {} onderdelen", static_cast<long long>(nCount)));
    for (zip_int64_t i = 0; i < nCount; ++i) {
      const char* pName = zip_get_name(Zip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
      if (!pName || !IsSafePartName(pName))
        Fail(fmt::format("het bevat een onderdeel met een ongeldige naam '{}'", pName ? pName : ""));
    }
  }

  void ReadWorkbook() {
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
      if (pugi::xml_node View = Child(Views, "workbookView")) nActive = Attr(View, "activeTab").as_int(0) + 1;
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

    if (!sShared.empty() && HasPart(sShared)) ReadShared(sShared);
    if (!sStyles.empty() && HasPart(sStyles)) ReadStyles(sStyles);
  }

  void ReadShared(const std::string& sPart) {
    std::string sData = ReadPart(sPart);
    pugi::xml_document Doc;
    LoadXml(sPart, sData, Doc);
    for (pugi::xml_node si = Doc.document_element().first_child(); si; si = si.next_sibling())
      if (si.type() == pugi::node_element && LocalName(si) == "si") Shared.push_back(StringItemText(si));
  }

  void ReadStyles(const std::string& sPart) {
    std::string sData = ReadPart(sPart);
    pugi::xml_document Doc;
    LoadXml(sPart, sData, Doc);
    pugi::xml_node Root = Doc.document_element();
    std::vector<std::pair<int, bool>> Custom;
    if (pugi::xml_node Fmts = Child(Root, "numFmts"))
      for (pugi::xml_node f = Fmts.first_child(); f; f = f.next_sibling())
        if (f.type() == pugi::node_element && LocalName(f) == "numFmt")
          Custom.emplace_back(Attr(f, "numFmtId").as_int(-1), IsDateFormatCode(Attr(f, "formatCode").value()));
    if (pugi::xml_node Xfs = Child(Root, "cellXfs")) {
      for (pugi::xml_node x = Xfs.first_child(); x; x = x.next_sibling()) {
        if (x.type() != pugi::node_element || LocalName(x) != "xf") continue;
        int nId = Attr(x, "numFmtId").as_int(0);
        bool bDate = IsBuiltInDateFormat(nId);
        for (const auto& [nCustom, bCustomDate] : Custom)
          if (nCustom == nId) bDate = bCustomDate;
        XfIsDate.push_back(bDate);
      }
    }
  }

  void ReadCell(const pugi::xml_node& c, TCellRec& Cell, TSheetData& Data, int nRow) {
    std::string_view sType = Attr(c, "t").value();
    pugi::xml_node V = Child(c, "v");
    bool bFormula = static_cast<bool>(Child(c, "f"));
    std::string_view sV = V ? V.text().get() : "";
    TZqCellKind Kind = TZqCellKind::Empty;
    auto BadValue = [&] { Fail(fmt::format("cel in rij {}, kolom {} bevat een ongeldige waarde", nRow, Cell.nCol)); };
    auto AddText = [&](std::string s) {
      Cell.nStr = static_cast<int32_t>(Data.Texts.size());
      Data.Texts.push_back(std::move(s));
    };
    if (sType == "inlineStr") {
      if (pugi::xml_node Is = Child(c, "is")) {
        Kind = TZqCellKind::Text;
        AddText(StringItemText(Is));
      }
    } else if (!V) {
      // A cell with only a format (or a formula never calculated) has no value.
    } else if (sType == "s") {
      long long n;
      if (!ParseUInt(sV, static_cast<long long>(Shared.size()) - 1, n)) BadValue();
      Kind = TZqCellKind::Text;
      Cell.nStr = static_cast<int32_t>(n);
      Cell.bShared = true;
    } else if (sType == "str") {
      Kind = TZqCellKind::Text;
      AddText(DecodeXString(sV));
    } else if (sType == "b") {
      if (sV != "0" && sV != "1") BadValue();
      Kind = TZqCellKind::Boolean;
      Cell.dNumber = sV == "1" ? 1 : 0;
    } else if (sType == "e") {
      Kind = TZqCellKind::Error;
      AddText(std::string(sV));
    } else if (sType == "d") {
      if (!ParseIsoDateTime(sV, Cell.dNumber)) BadValue();
      Kind = TZqCellKind::Number;
      Cell.bDate = true;
    } else if (sType.empty() || sType == "n") {
      if (!ParseDouble(sV, Cell.dNumber)) BadValue();
      Kind = TZqCellKind::Number;
      int nXf = Attr(c, "s").as_int(0);
      if (nXf >= 0 && static_cast<size_t>(nXf) < XfIsDate.size() && XfIsDate[static_cast<size_t>(nXf)]) {
        Cell.bDate = true;
        if (bDate1904) Cell.dNumber += DAYS_1904_OFFSET;
      }
    } else {
      BadValue();
    }
    if (bFormula) {
      Cell.Kind = TZqCellKind::Formula;
      Cell.ResultKind = Kind;
    } else {
      Cell.Kind = Kind;
    }
  }

  void LoadSheet(int nSheet) {
    TSheetData Data;
    const TSheetInfo& Info = Sheets[static_cast<size_t>(nSheet - 1)];
    if (!Info.sPart.empty()) {
      std::string sData = ReadPart(Info.sPart);
      pugi::xml_document Doc;
      LoadXml(Info.sPart, sData, Doc);
      pugi::xml_node SheetData = Child(Doc.document_element(), "sheetData");
      int nLastRow = 0;
      bool bSorted = true;
      for (pugi::xml_node r = SheetData.first_child(); r; r = r.next_sibling()) {
        if (r.type() != pugi::node_element || LocalName(r) != "row") continue;
        int nRow = nLastRow + 1;
        if (pugi::xml_attribute a = Attr(r, "r")) {
          long long n;
          if (!ParseUInt(a.value(), ZQ_XLS_MAX_ROW, n) || n < 1) Fail(fmt::format("ongeldig rijnummer '{}'", a.value()));
          nRow = static_cast<int>(n);
        }
        if (nRow > ZQ_XLS_MAX_ROW) Fail("te veel rijen");
        if (nRow <= nLastRow) bSorted = false;
        nLastRow = nRow;
        TRowRec Row;
        Row.nRow = nRow;
        int nLastCol = 0;
        bool bColsSorted = true;
        for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
          if (c.type() != pugi::node_element || LocalName(c) != "c") continue;
          TCellRec Cell;
          Cell.nCol = nLastCol + 1;
          if (pugi::xml_attribute a = Attr(c, "r")) {
            int nRefRow, nRefCol;
            if (!ParseCellRef(a.value(), nRefRow, nRefCol) || nRefRow != nRow)
              Fail(fmt::format("ongeldige celverwijzing '{}' in rij {}", a.value(), nRow));
            Cell.nCol = nRefCol;
          }
          if (Cell.nCol > ZQ_XLS_MAX_COL) Fail(fmt::format("te veel kolommen in rij {}", nRow));
          if (Cell.nCol <= nLastCol) bColsSorted = false;
          nLastCol = Cell.nCol;
          ReadCell(c, Cell, Data, nRow);
          Row.Cells.push_back(Cell);
        }
        if (Row.Cells.empty()) continue;
        if (!bColsSorted) {
          std::stable_sort(Row.Cells.begin(), Row.Cells.end(),
                           [](const TCellRec& a, const TCellRec& b) { return a.nCol < b.nCol; });
          // A cell written twice: the last one holds.
          std::vector<TCellRec> Unique;
          for (const auto& Cell : Row.Cells) {
            if (!Unique.empty() && Unique.back().nCol == Cell.nCol) Unique.back() = Cell;
            else Unique.push_back(Cell);
          }
          Row.Cells = std::move(Unique);
        }
        Data.nColCount = std::max(Data.nColCount, Row.Cells.back().nCol);
        Data.nRowCount = std::max(Data.nRowCount, nRow);
        Data.Rows.push_back(std::move(Row));
      }
      if (!bSorted) {
        std::stable_sort(Data.Rows.begin(), Data.Rows.end(),
                         [](const TRowRec& a, const TRowRec& b) { return a.nRow < b.nRow; });
        std::vector<TRowRec> Unique;
        for (auto& Row : Data.Rows) {
          if (!Unique.empty() && Unique.back().nRow == Row.nRow) Unique.back() = std::move(Row);
          else Unique.push_back(std::move(Row));
        }
        Data.Rows = std::move(Unique);
      }
    }
    Sheet = std::move(Data);
    nActive = nSheet;
  }

  const TCellRec* FindCell(int nRow, int nCol) const {
    auto itRow = std::lower_bound(Sheet.Rows.begin(), Sheet.Rows.end(), nRow,
                                  [](const TRowRec& r, int n) { return r.nRow < n; });
    if (itRow == Sheet.Rows.end() || itRow->nRow != nRow) return nullptr;
    auto itCell = std::lower_bound(itRow->Cells.begin(), itRow->Cells.end(), nCol,
                                   [](const TCellRec& c, int n) { return c.nCol < n; });
    if (itCell == itRow->Cells.end() || itCell->nCol != nCol) return nullptr;
    return &*itCell;
  }
};

TZqXlsFile::TZqXlsFile() = default;
TZqXlsFile::~TZqXlsFile() = default;

void TZqXlsFile::Open(const std::string& sFile, const TZqXlsLimits& Limits) {
  Close();
  auto p = std::make_unique<TImpl>();
  p->sFile = sFile;
  p->Limits = Limits;
  int nErr = 0;
  zip_t* pZip = zip_open(sFile.c_str(), ZIP_RDONLY, &nErr);
  if (!pZip) {
    if (nErr == ZIP_ER_NOENT) p->Fail("het bestand bestaat niet");
    if (nErr == ZIP_ER_NOZIP || nErr == ZIP_ER_INCONS) p->Fail("het is geen xlsx-bestand");
    zip_error_t Err;
    zip_error_init_with_code(&Err, nErr);
    std::string sWhy = zip_error_strerror(&Err);
    zip_error_fini(&Err);
    p->Fail(sWhy);
  }
  p->Zip.reset(pZip);
  p->CheckEntries();
  p->ReadWorkbook();
  p->LoadSheet(p->nActive);
  m = std::move(p);
}

void TZqXlsFile::Close() { m.reset(); }

bool TZqXlsFile::IsOpen() const { return m != nullptr; }

namespace {
[[noreturn]] void RaiseNotOpen() { throw EZqError("Er is geen werkmap geopend"); }
}  // namespace

int TZqXlsFile::SheetCount() const { return m ? static_cast<int>(m->Sheets.size()) : 0; }

std::string TZqXlsFile::SheetName(int nSheet) const {
  if (!m) RaiseNotOpen();
  if (nSheet < 1 || nSheet > SheetCount()) throw EZqError(fmt::format("Werkblad {} bestaat niet", nSheet));
  return m->Sheets[static_cast<size_t>(nSheet - 1)].sName;
}

int TZqXlsFile::ActiveSheet() const { return m ? m->nActive : 0; }

void TZqXlsFile::SetActiveSheet(int nSheet) {
  if (!m) RaiseNotOpen();
  if (nSheet < 1 || nSheet > SheetCount()) throw EZqError(fmt::format("Werkblad {} bestaat niet", nSheet));
  if (nSheet != m->nActive) m->LoadSheet(nSheet);
}

bool TZqXlsFile::SetActiveSheetByName(const std::string& sName) {
  if (!m) RaiseNotOpen();
  for (int i = 1; i <= SheetCount(); ++i) {
    if (SameAsciiText(m->Sheets[static_cast<size_t>(i - 1)].sName, sName)) {
      SetActiveSheet(i);
      return true;
    }
  }
  return false;
}

bool TZqXlsFile::Date1904() const { return m && m->bDate1904; }

int TZqXlsFile::RowCount() const { return m ? m->Sheet.nRowCount : 0; }

int TZqXlsFile::ColCount() const { return m ? m->Sheet.nColCount : 0; }

TZqCellValue TZqXlsFile::GetCellValue(int nRow, int nCol) const {
  if (!m) RaiseNotOpen();
  if (nRow < 1 || nRow > ZQ_XLS_MAX_ROW) throw EZqError(fmt::format("Ongeldig rijnummer {} (1 t/m {})", nRow, ZQ_XLS_MAX_ROW));
  if (nCol < 1 || nCol > ZQ_XLS_MAX_COL)
    throw EZqError(fmt::format("Ongeldig kolomnummer {} (1 t/m {})", nCol, ZQ_XLS_MAX_COL));
  TZqCellValue v;
  const TCellRec* p = m->FindCell(nRow, nCol);
  if (!p) return v;
  v.Kind = p->Kind;
  v.ResultKind = p->ResultKind;
  v.dNumber = p->dNumber;
  v.bDateFormat = p->bDate;
  if (p->nStr >= 0) v.sText = (p->bShared ? m->Shared : m->Sheet.Texts)[static_cast<size_t>(p->nStr)];
  return v;
}

std::string TZqXlsFile::NumberText(double dValue, char cDecimalSep) {
  if (dValue == 0) return "0";  // also -0
  std::string s = fmt::format("{:.15G}", dValue);
  if (cDecimalSep != '.') std::replace(s.begin(), s.end(), '.', cDecimalSep);
  return s;
}

std::string TZqXlsFile::GetCellText(int nRow, int nCol, char cDecimalSep) const {
  TZqCellValue v = GetCellValue(nRow, nCol);
  TZqCellKind Kind = v.Kind == TZqCellKind::Formula ? v.ResultKind : v.Kind;
  switch (Kind) {
    case TZqCellKind::Number: return NumberText(v.dNumber, cDecimalSep);
    case TZqCellKind::Boolean: return v.dNumber != 0 ? "TRUE" : "FALSE";
    case TZqCellKind::Text:
    case TZqCellKind::Error: return v.sText;
    default: return "";
  }
}
