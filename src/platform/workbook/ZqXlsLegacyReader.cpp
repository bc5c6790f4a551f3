#include "platform/workbook/ZqXlsLegacyReader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unordered_map>
#include <vector>

#include "platform/base/ZqError.h"

namespace {

constexpr double kDays1904Offset = 1462;
// What a cell takes in the model (its map node with two strings) and the reader's copies.
constexpr uint64_t kCellBytes = 256;

class TFail {
 public:
  explicit TFail(const std::string& sFile) : m_sFile(sFile) {}
  [[noreturn]] void operator()(const std::string& sWhy) const {
    throw EZqError(fmt::format("Werkmap '{}' kan niet gelezen worden: {}", m_sFile, sWhy));
  }

 private:
  const std::string& m_sFile;
};

constexpr const char* kDamaged = "het bestand is beschadigd";
constexpr const char* kNoWorkbook = "het is geen xls-werkmap";

uint16_t U16(std::string_view s, size_t n) {
  if (n > s.size() || s.size() - n < 2) return 0;
  return static_cast<uint16_t>(static_cast<unsigned char>(s[n]) | static_cast<unsigned char>(s[n + 1]) << 8);
}

uint32_t U32(std::string_view s, size_t n) {
  if (n > s.size() || s.size() - n < 4) return 0;
  return static_cast<uint32_t>(U16(s, n)) | static_cast<uint32_t>(U16(s, n + 2)) << 16;
}

double F64(std::string_view s, size_t n) {
  uint64_t u = 0;
  for (int i = 7; i >= 0; --i) u = u << 8 | (n + static_cast<size_t>(i) < s.size() ? static_cast<unsigned char>(s[n + static_cast<size_t>(i)]) : 0u);
  double d;
  std::memcpy(&d, &u, sizeof d);
  return d;
}

void AppendUtf8(std::string& s, uint32_t c) {
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | c >> 6);
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | c >> 12);
    s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | c >> 18);
    s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-16 code units to UTF-8; a lone surrogate becomes U+FFFD.
class TUtf16 {
 public:
  explicit TUtf16(std::string& s) : m_s(s) {}
  ~TUtf16() { Flush(); }
  void Add(uint16_t u) {
    if (m_nHigh) {
      if (u >= 0xDC00 && u <= 0xDFFF) {
        AppendUtf8(m_s, 0x10000 + ((m_nHigh - 0xD800u) << 10) + (u - 0xDC00u));
        m_nHigh = 0;
        return;
      }
      Flush();
    }
    if (u >= 0xD800 && u <= 0xDBFF) m_nHigh = u;
    else if (u >= 0xDC00 && u <= 0xDFFF) AppendUtf8(m_s, 0xFFFD);
    else AppendUtf8(m_s, u);
  }

 private:
  void Flush() {
    if (m_nHigh) AppendUtf8(m_s, 0xFFFD);
    m_nHigh = 0;
  }
  std::string& m_s;
  uint16_t m_nHigh = 0;
};

// The Western code page of BIFF5 texts.
void AppendCp1252(std::string& s, unsigned char c) {
  static constexpr uint16_t k80[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                       0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  AppendUtf8(s, c >= 0x80 && c < 0xA0 ? k80[c - 0x80] : c);
}

// ---- The compound document
//
// Sectors are numbered from the one after the header. Every chain is followed through
// sectors that lie in the file, each at most once, so a damaged table ends the walk.

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;

class TCompoundDoc {
 public:
  TCompoundDoc(std::string_view sData, const TFail& OnFail) : m_s(sData), Fail(OnFail) {}

  // The bytes of the stream "Workbook" (BIFF8) or "Book" (BIFF5).
  std::string WorkbookStream() {
    static constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (m_s.size() < 512 || std::memcmp(m_s.data(), kSignature, 8) != 0) Fail(kNoWorkbook);
    const uint16_t nShift = U16(m_s, 30);
    if ((nShift != 9 && nShift != 12) || U16(m_s, 32) != 6 || U16(m_s, 28) != 0xFFFE || U32(m_s, 56) != 4096)
      Fail("de opbouw van het bestand wordt niet ondersteund");
    m_nSector = size_t{1} << nShift;
    if (m_s.size() <= m_nSector) Fail(kDamaged);
    m_nSectors = (m_s.size() - m_nSector + m_nSector - 1) / m_nSector;
    ReadFat();
    const std::string sDir = Chain(m_Fat, U32(m_s, 48), SIZE_MAX);
    std::string_view Root, Book;
    for (size_t n = 0; n + 128 <= sDir.size(); n += 128) {
      const std::string_view e = std::string_view(sDir).substr(n, 128);
      if (n == 0) {
        if (e[66] != 5) Fail(kDamaged);
        Root = e;
      } else if (e[66] == 2 && (IsName(e, "workbook") || (Book.empty() && IsName(e, "book")))) {
        Book = e;
      }
    }
    if (Root.empty()) Fail(kDamaged);
    if (Book.empty()) Fail(kNoWorkbook);
    const uint64_t nSize = StreamSize(Book);
    if (nSize >= 4096) return Chain(m_Fat, U32(Book, 116), nSize);
    // A small stream lives in the mini stream, in 64-byte units of the mini table.
    const std::string sMini = Chain(m_Fat, U32(Root, 116), StreamSize(Root));
    const std::string sMiniFatBytes = Chain(m_Fat, U32(m_s, 60), SIZE_MAX);
    std::vector<uint32_t> MiniFat(sMiniFatBytes.size() / 4);
    for (size_t i = 0; i < MiniFat.size(); ++i) MiniFat[i] = U32(sMiniFatBytes, i * 4);
    return ChainIn(sMini, MiniFat, U32(Book, 116), 64, sMini.size() / 64, nSize);
  }

 private:
  uint64_t StreamSize(std::string_view e) const {
    // A version 3 file keeps only the low half of the size.
    const uint64_t n = m_nSector == 512 ? U32(e, 120) : (uint64_t{U32(e, 124)} << 32 | U32(e, 120));
    if (n > m_s.size()) Fail(kDamaged);
    return n;
  }

  static bool IsName(std::string_view e, std::string_view sName) {
    const uint16_t nLen = U16(e, 64);  // bytes of UTF-16 with the terminating zero
    if (nLen != (sName.size() + 1) * 2) return false;
    for (size_t i = 0; i < sName.size(); ++i) {
      const uint16_t c = U16(e, i * 2);
      if (c > 0x7F || (static_cast<char>(c) | 0x20) != sName[i]) return false;
    }
    return true;
  }

  std::string_view Sector(uint32_t n) const {
    const size_t nAt = (size_t{n} + 1) * m_nSector;
    return m_s.substr(nAt, m_nSector);  // the last may be short; what is missing reads as zeros
  }

  void ReadFat() {
    const uint32_t nFatSectors = U32(m_s, 44);
    if (nFatSectors == 0 || nFatSectors > m_nSectors) Fail(kDamaged);
    std::vector<uint32_t> FatSectors;
    for (size_t i = 0; i < 109 && FatSectors.size() < nFatSectors; ++i) FatSectors.push_back(U32(m_s, 76 + i * 4));
    std::vector<bool> Seen(m_nSectors);
    const size_t nPerDif = m_nSector / 4 - 1;
    for (uint32_t nDif = U32(m_s, 68); FatSectors.size() < nFatSectors;) {
      if (nDif >= m_nSectors || Seen[nDif]) Fail(kDamaged);
      Seen[nDif] = true;
      const std::string_view s = Sector(nDif);
      for (size_t i = 0; i < nPerDif && FatSectors.size() < nFatSectors; ++i) FatSectors.push_back(U32(s, i * 4));
      nDif = U32(s, nPerDif * 4);
    }
    m_Fat.reserve(FatSectors.size() * (m_nSector / 4));
    for (uint32_t nFat : FatSectors) {
      if (nFat >= m_nSectors || Seen[nFat]) Fail(kDamaged);
      Seen[nFat] = true;
      const std::string_view s = Sector(nFat);
      for (size_t i = 0; i < m_nSector / 4; ++i) m_Fat.push_back(U32(s, i * 4));
    }
  }

  std::string Chain(const std::vector<uint32_t>& Fat, uint32_t nStart, uint64_t nSize) const {
    std::string sOut;
    std::vector<bool> Seen(m_nSectors);
    for (uint32_t n = nStart; n != kEndOfChain && sOut.size() < nSize; n = Fat[n]) {
      if (n >= m_nSectors || n >= Fat.size() || Seen[n]) Fail(kDamaged);
      Seen[n] = true;
      const std::string_view s = Sector(n);
      sOut.append(s);
      sOut.append(m_nSector - s.size(), '\0');
    }
    if (nSize != SIZE_MAX) {
      if (sOut.size() < nSize) Fail(kDamaged);
      sOut.resize(static_cast<size_t>(nSize));
    }
    return sOut;
  }

  std::string ChainIn(std::string_view sFrom, const std::vector<uint32_t>& Fat, uint32_t nStart, size_t nUnit,
                      size_t nUnits, uint64_t nSize) const {
    std::string sOut;
    std::vector<bool> Seen(nUnits);
    for (uint32_t n = nStart; sOut.size() < nSize; n = Fat[n]) {
      if (n >= nUnits || n >= Fat.size() || Seen[n]) Fail(kDamaged);
      Seen[n] = true;
      sOut.append(sFrom.substr(size_t{n} * nUnit, nUnit));
    }
    sOut.resize(static_cast<size_t>(nSize));
    return sOut;
  }

  std::string_view m_s;
  const TFail& Fail;
  size_t m_nSector = 512;
  size_t m_nSectors = 0;
  std::vector<uint32_t> m_Fat;
};

// ---- The records of the workbook stream

enum : uint16_t {
  kFormula = 0x0006, kEof = 0x000A, kDateMode = 0x0022, kFilePass = 0x002F, kContinue = 0x003C,
  kWindow1 = 0x003D, kBoundSheet = 0x0085, kMulRk = 0x00BD, kMulBlank = 0x00BE, kRString = 0x00D6,
  kXf = 0x00E0, kSst = 0x00FC, kLabelSst = 0x00FD, kDimension = 0x0200, kBlank = 0x0201, kNumber = 0x0203,
  kLabel = 0x0204, kBoolErr = 0x0205, kString = 0x0207, kArray = 0x0221, kTable = 0x0236, kRk = 0x027E,
  kFormat = 0x041E, kShrFmla = 0x04BC, kBof = 0x0809,
};

struct TRecord {
  uint16_t nType = 0;
  std::string_view s;
  size_t nAt = 0;  // of the header in the stream
};

class TRecords {
 public:
  TRecords(std::string_view sStream, size_t nAt) : m_s(sStream), m_nAt(nAt) {}
  bool Next(TRecord& R) {
    if (m_nAt > m_s.size() || m_s.size() - m_nAt < 4) return false;
    R.nAt = m_nAt;
    R.nType = U16(m_s, m_nAt);
    const size_t nLen = U16(m_s, m_nAt + 2);
    R.s = m_s.substr(m_nAt + 4, nLen);
    m_nAt += 4 + nLen;
    return true;
  }
  // The type of the record that follows, 0 at the end.
  uint16_t PeekType() const { return m_s.size() - std::min(m_nAt, m_s.size()) >= 4 ? U16(m_s, m_nAt) : 0; }
  size_t At() const { return m_nAt; }

 private:
  std::string_view m_s;
  size_t m_nAt;
};

// A record's data with the CONTINUE records that follow it, read as one: a text split over
// records starts each continued part with its own flags byte.
class TContinued {
 public:
  explicit TContinued(std::string_view s) { m_Parts.push_back(s); }
  void Add(std::string_view s) { m_Parts.push_back(s); }
  bool AtEnd() { return !Skip(); }

  // Moves n bytes on, copying them to p unless it is null.
  bool Bytes(size_t n, char* p = nullptr) {
    while (n > 0) {
      if (!Skip()) return false;
      const std::string_view Part = m_Parts[m_nPart];
      const size_t k = std::min(n, Part.size() - m_nAt);
      if (p) {
        std::memcpy(p, Part.data() + m_nAt, k);
        p += k;
      }
      m_nAt += k;
      n -= k;
    }
    return true;
  }
  bool U8(uint8_t& n) {
    char b[1];
    if (!Bytes(1, b)) return false;
    n = static_cast<uint8_t>(b[0]);
    return true;
  }
  bool U16(uint16_t& n) {
    char b[2];
    if (!Bytes(2, b)) return false;
    n = ::U16(std::string_view(b, 2), 0);
    return true;
  }
  bool U32(uint32_t& n) {
    char b[4];
    if (!Bytes(4, b)) return false;
    n = ::U32(std::string_view(b, 4), 0);
    return true;
  }

  // An XLUnicodeRichExtendedString (SST) or XLUnicodeString (bRich false, with nLenBytes 2)
  // as UTF-8.
  bool Text(std::string& sOut, size_t nLenBytes, bool bRich) {
    uint16_t nChars = 0;
    uint8_t nLen8 = 0, nFlags = 0;
    if (nLenBytes == 1 ? !U8(nLen8) : !U16(nChars)) return false;
    if (nLenBytes == 1) nChars = nLen8;
    if (!U8(nFlags)) return false;
    uint16_t nRuns = 0;
    uint32_t nExt = 0;
    if (bRich && (nFlags & 0x08) && !U16(nRuns)) return false;
    if (bRich && (nFlags & 0x04) && !U32(nExt)) return false;
    bool bWide = nFlags & 0x01;
    TUtf16 Out(sOut);
    for (size_t nLeft = nChars; nLeft > 0;) {
      if (m_nPart < m_Parts.size() && m_nAt >= m_Parts[m_nPart].size() && m_nPart + 1 < m_Parts.size()) {
        // The characters go on in the next record, after a flags byte of their own.
        ++m_nPart;
        m_nAt = 0;
        uint8_t nNext = 0;
        if (!U8(nNext)) return false;
        bWide = nNext & 0x01;
      }
      if (m_nPart >= m_Parts.size()) return false;
      const std::string_view p = m_Parts[m_nPart].substr(std::min(m_nAt, m_Parts[m_nPart].size()));
      const size_t nUnit = bWide ? 2 : 1;
      const size_t k = std::min(nLeft, p.size() / nUnit);
      if (k == 0) return false;
      for (size_t i = 0; i < k; ++i)
        Out.Add(bWide ? ::U16(p, i * 2) : static_cast<unsigned char>(p[i]));
      m_nAt += k * nUnit;
      nLeft -= k;
    }
    return Bytes(size_t{nRuns} * 4) && Bytes(nExt);
  }

 private:
  // Moves past the parts read to the end; False at the end of the last.
  bool Skip() {
    while (m_nPart < m_Parts.size() && m_nAt >= m_Parts[m_nPart].size()) {
      ++m_nPart;
      m_nAt = 0;
    }
    return m_nPart < m_Parts.size();
  }
  std::vector<std::string_view> m_Parts;
  size_t m_nPart = 0, m_nAt = 0;
};

struct TSheetRef {
  std::string sName;
  size_t nAt = 0;
  bool bCells = true;  // a worksheet (or dialog sheet); charts and macro sheets have none
};

const char* ErrorText(uint8_t n) {
  switch (n) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    default: return "#N/A";
  }
}

double RkValue(uint32_t nRk) {
  double d;
  if (nRk & 0x02) {
    d = static_cast<double>(static_cast<int32_t>(nRk) >> 2);
  } else {
    const uint64_t u = uint64_t{nRk & 0xFFFFFFFCu} << 32;
    std::memcpy(&d, &u, sizeof d);
  }
  return nRk & 0x01 ? d / 100 : d;
}

class TBiffReader {
 public:
  TBiffReader(std::string_view sStream, const TFail& OnFail, const TZqXlsLimits& Limits)
      : m_s(sStream), Fail(OnFail), m_Limits(Limits), m_nBudget(Limits.nMaxTotalSize) {}

  void Read(TZqWorkbook& Out) {
    TRecords Recs(m_s, 0);
    TRecord R;
    if (!Recs.Next(R) || R.nType != kBof || R.s.size() < 4) Fail(kNoWorkbook);
    const uint16_t nVersion = U16(R.s, 0);
    if (nVersion != 0x0600 && nVersion != 0x0500) Fail("deze xls-versie wordt niet ondersteund");
    m_bBiff8 = nVersion == 0x0600;
    if (U16(R.s, 2) != 0x0005) Fail(kNoWorkbook);
    ReadGlobals(Recs);
    const size_t nGlobalsEnd = Recs.At();
    if (m_Sheets.empty()) Fail("het bevat geen werkbladen");

    // Sheets in the stream may not overlap: each is read once, whatever the offsets say.
    std::vector<size_t> Order(m_Sheets.size());
    for (size_t i = 0; i < Order.size(); ++i) Order[i] = i;
    std::sort(Order.begin(), Order.end(), [&](size_t a, size_t b) { return m_Sheets[a].nAt < m_Sheets[b].nAt; });
    std::vector<TZqSheet*> Sheets;
    for (const TSheetRef& S : m_Sheets) Sheets.push_back(&Out.AddSheet(S.sName));
    size_t nFree = nGlobalsEnd;
    for (size_t i : Order) {
      if (!m_Sheets[i].bCells) continue;
      if (m_Sheets[i].nAt < nFree) Fail(kDamaged);
      nFree = ReadSheet(m_Sheets[i], *Sheets[i], Out);
    }
    Out.bDate1904 = m_b1904;
    Out.SetActiveSheet(m_nActive >= 1 && m_nActive <= Out.SheetCount() ? m_nActive : 1);
  }

 private:
  std::string ByteText(std::string_view s) const {
    std::string sOut;
    for (char c : s) AppendCp1252(sOut, static_cast<unsigned char>(c));
    return sOut;
  }

  // A text inside one record at nAt: BIFF8 with its flags byte, BIFF5 in the code page.
  bool RecordText(std::string_view s, size_t nAt, size_t nLenBytes, std::string& sOut) const {
    if (nAt > s.size()) return false;
    if (m_bBiff8) {
      TContinued C(s.substr(nAt));
      return C.Text(sOut, nLenBytes, false);
    }
    const size_t nLen = nLenBytes == 1 ? static_cast<unsigned char>(s[nAt]) : U16(s, nAt);
    if (s.size() - nAt < nLenBytes + nLen) return false;
    sOut = ByteText(s.substr(nAt + nLenBytes, nLen));
    return true;
  }

  void ReadGlobals(TRecords& Recs) {
    TRecord R;
    bool bWindow = false;
    while (Recs.Next(R)) {
      switch (R.nType) {
        case kEof: return;
        case kBof: Fail(kDamaged);
        case kFilePass: Fail("het is met een wachtwoord beveiligd");
        case kDateMode: m_b1904 = U16(R.s, 0) == 1; break;
        case kWindow1:
          if (!bWindow) m_nActive = U16(R.s, 10) + 1;
          bWindow = true;
          break;
        case kBoundSheet: {
          if (m_Sheets.size() >= m_Limits.nMaxEntries) Fail("het bevat te veel werkbladen");
          TSheetRef S;
          S.nAt = U32(R.s, 0);
          S.bCells = R.s.size() > 5 && (R.s[5] == 0 || R.s[5] == 1);
          if (R.s.size() < 6 || !RecordText(R.s, 6, 1, S.sName) || S.sName.empty()) Fail(kDamaged);
          if (S.sName.size() > 255) S.sName.resize(255);
          m_Sheets.push_back(std::move(S));
          break;
        }
        case kFormat: {
          std::string sCode;
          if (!RecordText(R.s, 2, m_bBiff8 ? 2 : 1, sCode)) Fail(kDamaged);
          m_Formats[U16(R.s, 0)] = std::move(sCode);
          break;
        }
        case kXf:
          if (m_Xfs.size() < 0x10000) m_Xfs.push_back(U16(R.s, 2));
          break;
        case kSst:
          if (m_bBiff8) ReadSst(R, Recs);
          break;
        default: break;
      }
    }
    Fail(kDamaged);
  }

  void ReadSst(const TRecord& R, TRecords& Recs) {
    TContinued C(R.s);
    TRecord Next;
    while (Recs.PeekType() == kContinue && Recs.Next(Next)) C.Add(Next.s);
    uint32_t nTotal = 0, nUnique = 0;
    if (!C.U32(nTotal) || !C.U32(nUnique)) Fail(kDamaged);
    // Every text takes at least three bytes: the count says no more than the record holds.
    m_Sst.reserve(std::min<size_t>(nUnique, m_s.size() / 3));
    for (uint32_t i = 0; i < nUnique && !C.AtEnd(); ++i) {
      std::string s;
      if (!C.Text(s, 2, true)) Fail(kDamaged);
      // Short texts take more room in memory than in the file.
      if (sizeof(std::string) + s.size() > m_nBudget) Fail("de werkbladen zijn te groot");
      m_nBudget -= sizeof(std::string) + s.size();
      m_Sst.push_back(std::move(s));
    }
  }

  // The model format of an XF: its number format, shared by every cell of that XF.
  int Format(uint16_t nXf, TZqWorkbook& Out) {
    if (nXf >= m_Xfs.size()) return 0;
    auto it = m_XfFormat.find(nXf);
    if (it != m_XfFormat.end()) return it->second;
    const uint16_t nFmt = m_Xfs[nXf];
    auto itCode = m_Formats.find(nFmt);
    TZqCellFormat F;
    F.sNumFormat = itCode != m_Formats.end() ? itCode->second : ZqBuiltInNumFormat(nFmt);
    if (F.sNumFormat.empty()) F.sNumFormat = "General";
    const int n = Out.AddFormat(F);
    m_XfFormat.emplace(nXf, n);
    // A 1904 serial moves only when it shows a date; a time alone is a duration or time of day.
    m_XfDate.emplace(nXf, ZqDateTimeFormatOf(F.sNumFormat) == TZqDateTimeFormat::Date);
    return n;
  }

  TZqCell& Place(TZqSheet& Sheet, TZqWorkbook& Out, uint16_t nRow, uint16_t nCol, uint16_t nXf, size_t nText = 0) {
    if (int{nRow} >= m_Limits.nMaxRows) TooManyRows(Sheet, uint64_t{nRow} + 1);
    if (nCol >= ZQ_XLS_MAX_COL) Fail("te veel kolommen");
    if (kCellBytes + nText > m_nBudget) Fail("de werkbladen zijn te groot");
    m_nBudget -= kCellBytes + nText;
    TZqCell& Cell = Sheet.CellAt(nRow + 1, nCol + 1);
    Cell = TZqCell();
    Cell.nFormat = Format(nXf, Out);
    return Cell;
  }

  [[noreturn]] void TooManyRows(const TZqSheet& Sheet, uint64_t nRows) const {
    Fail(fmt::format("werkblad '{}' heeft meer rijen dan verwacht ({}>{})", Sheet.Name(), nRows, m_Limits.nMaxRows));
  }

  void SetNumber(TZqCell& Cell, uint16_t nXf, double d) {
    if (!std::isfinite(d)) Fail(kDamaged);
    if (m_b1904 && m_XfDate[nXf]) d += kDays1904Offset;
    Cell.dNumber = d;
  }

  void Text(TZqSheet& Sheet, TZqWorkbook& Out, std::string_view s, size_t nAt, std::string sText = {},
            bool bRead = true) {
    if (bRead && !RecordText(s, nAt, 2, sText)) Fail(kDamaged);
    TZqCell& Cell = Place(Sheet, Out, U16(s, 0), U16(s, 2), U16(s, 4), sText.size());
    Cell.Kind = TZqCellKind::Text;
    Cell.sText = std::move(sText);
  }

  // Reads the sheet's substream from its BOF to its EOF; returns where it ends.
  size_t ReadSheet(const TSheetRef& Ref, TZqSheet& Sheet, TZqWorkbook& Out) {
    TRecords Recs(m_s, Ref.nAt);
    TRecord R;
    if (!Recs.Next(R) || R.nType != kBof) Fail(kDamaged);
    int nDepth = 1;  // a chart inside the sheet brings a BOF and EOF of its own
    bool bDimension = false;
    while (Recs.Next(R)) {
      if (R.nType == kBof) {
        ++nDepth;
        continue;
      }
      if (R.nType == kEof) {
        if (--nDepth == 0) return Recs.At();
        continue;
      }
      if (nDepth > 1) continue;
      const std::string_view s = R.s;
      switch (R.nType) {
        case kDimension: {
          if (bDimension) Fail(fmt::format("werkblad '{}' geeft zijn afmetingen twee keer", Sheet.Name()));
          bDimension = true;
          const uint64_t nRows = m_bBiff8 ? U32(s, 4) : U16(s, 2);  // one past the last row
          if (nRows > static_cast<uint64_t>(m_Limits.nMaxRows)) TooManyRows(Sheet, nRows);
          break;
        }
        case kNumber:
          if (s.size() < 14) Fail(kDamaged);
          {
            TZqCell& Cell = Place(Sheet, Out, U16(s, 0), U16(s, 2), U16(s, 4));
            Cell.Kind = TZqCellKind::Number;
            SetNumber(Cell, U16(s, 4), F64(s, 6));
          }
          break;
        case kRk:
          if (s.size() < 10) Fail(kDamaged);
          {
            TZqCell& Cell = Place(Sheet, Out, U16(s, 0), U16(s, 2), U16(s, 4));
            Cell.Kind = TZqCellKind::Number;
            SetNumber(Cell, U16(s, 4), RkValue(U32(s, 6)));
          }
          break;
        case kMulRk: {
          if (s.size() < 6) Fail(kDamaged);
          const size_t nCells = (s.size() - 6) / 6;
          for (size_t i = 0; i < nCells; ++i) {
            const uint16_t nXf = U16(s, 4 + i * 6);
            TZqCell& Cell = Place(Sheet, Out, U16(s, 0), static_cast<uint16_t>(U16(s, 2) + i), nXf);
            Cell.Kind = TZqCellKind::Number;
            SetNumber(Cell, nXf, RkValue(U32(s, 6 + i * 6)));
          }
          break;
        }
        case kBlank:
          if (s.size() < 6) Fail(kDamaged);
          Place(Sheet, Out, U16(s, 0), U16(s, 2), U16(s, 4));
          break;
        case kMulBlank: {
          if (s.size() < 6) Fail(kDamaged);
          const size_t nCells = (s.size() - 6) / 2;
          for (size_t i = 0; i < nCells; ++i)
            Place(Sheet, Out, U16(s, 0), static_cast<uint16_t>(U16(s, 2) + i), U16(s, 4 + i * 2));
          break;
        }
        case kLabelSst: {
          if (s.size() < 10) Fail(kDamaged);
          const uint32_t n = U32(s, 6);
          if (n >= m_Sst.size()) Fail(kDamaged);
          Text(Sheet, Out, s, 0, m_Sst[n], false);
          break;
        }
        case kLabel:
        case kRString:
          Text(Sheet, Out, s, 6);
          break;
        case kBoolErr: {
          if (s.size() < 8) Fail(kDamaged);
          TZqCell& Cell = Place(Sheet, Out, U16(s, 0), U16(s, 2), U16(s, 4), 8);
          const uint8_t nValue = static_cast<uint8_t>(s[6]);
          if (s[7]) {
            Cell.Kind = TZqCellKind::Error;
            Cell.sText = ErrorText(nValue);
          } else {
            Cell.Kind = TZqCellKind::Boolean;
            Cell.dNumber = nValue ? 1 : 0;
          }
          break;
        }
        case kFormula: ReadFormula(Sheet, Out, s, Recs); break;
        default: break;
      }
    }
    Fail(kDamaged);
  }

  // A formula cell with the result stored with it; the formula itself is not decoded.
  void ReadFormula(TZqSheet& Sheet, TZqWorkbook& Out, std::string_view s, TRecords& Recs) {
    if (s.size() < 20) Fail(kDamaged);
    const uint16_t nXf = U16(s, 4);
    std::string sText;
    TZqCellKind Result = TZqCellKind::Number;
    double d = 0;
    if (U16(s, 12) != 0xFFFF) {
      d = F64(s, 6);
    } else {
      switch (static_cast<uint8_t>(s[6])) {
        case 0: {
          // The text follows in a STRING record (after a shared or array formula's own record).
          Result = TZqCellKind::Text;
          TRecord R;
          while ((Recs.PeekType() == kShrFmla || Recs.PeekType() == kArray || Recs.PeekType() == kTable) &&
                 Recs.Next(R)) {
          }
          if (Recs.PeekType() == kString && Recs.Next(R) && !RecordText(R.s, 0, 2, sText)) Fail(kDamaged);
          break;
        }
        case 1:
          Result = TZqCellKind::Boolean;
          d = s[8] ? 1 : 0;
          break;
        case 2:
          Result = TZqCellKind::Error;
          sText = ErrorText(static_cast<uint8_t>(s[8]));
          break;
        case 3: Result = TZqCellKind::Text; break;
        default: Result = TZqCellKind::Empty; break;
      }
    }
    TZqCell& Cell = Place(Sheet, Out, U16(s, 0), U16(s, 2), nXf, sText.size());
    Cell.Kind = TZqCellKind::Formula;
    Cell.ResultKind = Result;
    if (Result == TZqCellKind::Number) SetNumber(Cell, nXf, d);
    else Cell.dNumber = d;
    Cell.sText = std::move(sText);
  }

  std::string_view m_s;
  const TFail& Fail;
  const TZqXlsLimits& m_Limits;
  uint64_t m_nBudget;
  bool m_bBiff8 = true;
  bool m_b1904 = false;
  int m_nActive = 1;
  std::vector<TSheetRef> m_Sheets;
  std::vector<std::string> m_Sst;
  std::vector<uint16_t> m_Xfs;  // the number format of each XF
  std::unordered_map<uint16_t, std::string> m_Formats;
  std::unordered_map<uint16_t, int> m_XfFormat;
  std::unordered_map<uint16_t, bool> m_XfDate;
};

}  // namespace

bool ZqIsLegacyXlsFile(const std::string& sFile) {
  static constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::ifstream f(sFile, std::ios::binary);
  char Head[8] = {};
  if (!f.read(Head, sizeof(Head))) return false;
  for (size_t i = 0; i < sizeof(Head); ++i)
    if (static_cast<unsigned char>(Head[i]) != kSignature[i]) return false;
  return true;
}

void ZqLoadXlsData(std::string_view sData, const std::string& sFile, TZqWorkbook& Book, const TZqXlsLimits& Limits) {
  const TFail Fail(sFile);
  if (sData.size() > Limits.nMaxPartSize) Fail("het bestand is te groot");
  TCompoundDoc Doc(sData, Fail);
  const std::string sStream = Doc.WorkbookStream();
  TZqWorkbook Out;
  TBiffReader(sStream, Fail, Limits).Read(Out);
  Book = std::move(Out);
}

void ZqLoadXls(const std::string& sFile, TZqWorkbook& Book, const TZqXlsLimits& Limits) {
  const TFail Fail(sFile);
  std::error_code ec;
  const auto nSize = std::filesystem::file_size(sFile, ec);
  if (ec) Fail("het bestand bestaat niet of kan niet geopend worden");
  if (nSize > Limits.nMaxPartSize) Fail("het bestand is te groot");
  std::ifstream f(sFile, std::ios::binary);
  std::string sData(static_cast<size_t>(nSize), '\0');
  if (!f.read(sData.data(), static_cast<std::streamsize>(sData.size())))
    Fail("het bestand bestaat niet of kan niet geopend worden");
  ZqLoadXlsData(sData, sFile, Book, Limits);
}
