#include "platform/workbook/ZqXlsLegacyReader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/base/ZqError.h"
#include "platform/workbook/ZqXlsLoader.h"

namespace {

constexpr double kDays1904Offset = 1462;
// A sheet of the format has columns A to IV.
constexpr size_t kMaxCols = 256;
// What a cell takes: its map node in the model (144 bytes), or as the import's values
// (TZqXlsFile) the cell and its text's place, up to four and three times over while their
// lists grow and the row is made to measure (96 and 96). Its text's heap comes on top. Both
// ways count the same, so a file opens or is refused alike whole and for an import.
constexpr uint64_t kCellBytes = 320;
// What a row takes: its map node in the model (112), or the import's row up to three times
// over (96).
constexpr uint64_t kRowBytes = 224;
// What a sheet takes beyond its cells and its name: the model's sheet, the reader's and the
// import's entries for it.
constexpr uint64_t kSheetBytes = 1536;
// What a number format takes as the model's format with its key, beyond its code.
constexpr uint64_t kFormatBytes = 2048;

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
constexpr const char* kPassword = "het is met een wachtwoord beveiligd";
constexpr const char* kTooLarge = "de werkbladen zijn te groot";

// What an open holds, held against nMaxTotalSize before it is taken: the file, the chains of
// the container, the tables of the records and the model with the import's copy of it. What
// is released on the way is not given back, so the peak stays below the count.
class TBudget {
 public:
  TBudget(uint64_t nMax, const TFail& OnFail) : m_nLeft(nMax), Fail(OnFail) {}
  void Take(uint64_t n) {
    if (n > m_nLeft) Fail(kTooLarge);
    m_nLeft -= n;
  }
  // The heap of a string of nSize bytes made to measure (short ones live in the string).
  static uint64_t Heap(size_t nSize) { return nSize > 15 ? uint64_t{nSize} + 17 : 0; }
  static uint64_t Heap(const std::string& s) { return Heap(s.capacity()); }

 private:
  uint64_t m_nLeft;
  const TFail& Fail;
};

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

// The code pages of BIFF5 texts: Western (Windows) and Western (Mac).
enum class TCodePage : uint8_t { Windows, Mac };

void AppendByte(std::string& s, unsigned char c, TCodePage Page) {
  static constexpr uint16_t k80[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                       0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  static constexpr uint16_t kMac[128] = {0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
                                        0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
                                        0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
                                        0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
                                        0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
                                        0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
                                        0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
                                        0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
                                        0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
                                        0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
                                        0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
                                        0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
                                        0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
                                        0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
                                        0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
                                        0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};
  if (c < 0x80) AppendUtf8(s, c);
  else if (Page == TCodePage::Mac) AppendUtf8(s, kMac[c - 0x80]);
  else AppendUtf8(s, c < 0xA0 ? k80[c - 0x80] : c);
}

// ---- The compound document
//
// Sectors are numbered from the one after the header. Every chain is followed through
// sectors that lie in the file, each at most once, so a damaged table ends the walk.

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kNoEntry = 0xFFFFFFFF;

class TCompoundDoc {
 public:
  TCompoundDoc(std::string_view sData, const TFail& OnFail, TBudget& Budget)
      : m_s(sData), Fail(OnFail), m_Budget(Budget) {}

  // The bytes of the stream "Workbook" (BIFF8) or "Book" (BIFF5) of the root storage.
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
    const size_t nEntries = sDir.size() / 128;
    auto Entry = [&](size_t n) { return std::string_view(sDir).substr(n * 128, 128); };
    if (nEntries == 0 || Entry(0)[66] != 5) Fail(kDamaged);
    const std::string_view Root = Entry(0);
    // The root's children are a tree through their siblings. A child storage (an embedded
    // object) may hold a workbook of its own: it is not walked into.
    std::string_view Book, Book5;
    bool bEncryptionInfo = false, bEncryptedPackage = false;
    std::vector<bool> Seen(nEntries);
    std::vector<uint32_t> Todo{U32(Root, 76)};
    while (!Todo.empty()) {
      const uint32_t n = Todo.back();
      Todo.pop_back();
      if (n == kNoEntry) continue;
      if (n == 0 || n >= nEntries || Seen[n]) Fail(kDamaged);
      Seen[n] = true;
      const std::string_view e = Entry(n);
      if (e[66] == 2 && IsName(e, "workbook")) Book = e;
      if (e[66] == 2 && IsName(e, "book")) Book5 = e;
      if (e[66] == 2 && IsName(e, "encryptioninfo")) bEncryptionInfo = true;
      if (e[66] == 2 && IsName(e, "encryptedpackage")) bEncryptedPackage = true;
      Todo.push_back(U32(e, 68));
      Todo.push_back(U32(e, 72));
    }
    if (Book.empty()) Book = Book5;
    // An xlsx saved with a password is kept encrypted in a compound file like this one.
    if (Book.empty() && bEncryptionInfo && bEncryptedPackage) Fail(kPassword);
    if (Book.empty()) Fail(kNoWorkbook);
    const uint64_t nSize = StreamSize(Book);
    if (nSize >= 4096) return Chain(m_Fat, U32(Book, 116), nSize);
    // A small stream lives in the mini stream, in 64-byte units of the mini table.
    const std::string sMini = Chain(m_Fat, U32(Root, 116), StreamSize(Root));
    const std::string sMiniFatBytes = Chain(m_Fat, U32(m_s, 60), SIZE_MAX);
    m_Budget.Take(sMiniFatBytes.size());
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
    m_Budget.Take(uint64_t{nFatSectors} * m_nSector);
    m_Fat.reserve(FatSectors.size() * (m_nSector / 4));
    for (uint32_t nFat : FatSectors) {
      if (nFat >= m_nSectors || Seen[nFat]) Fail(kDamaged);
      Seen[nFat] = true;
      const std::string_view s = Sector(nFat);
      for (size_t i = 0; i < m_nSector / 4; ++i) m_Fat.push_back(U32(s, i * 4));
    }
  }

  // The chain's sectors are found first, so its bytes are counted and taken at once.
  std::string Chain(const std::vector<uint32_t>& Fat, uint32_t nStart, uint64_t nSize) const {
    std::vector<uint32_t> Sectors;
    std::vector<bool> Seen(m_nSectors);
    for (uint32_t n = nStart; n != kEndOfChain && Sectors.size() * m_nSector < nSize; n = Fat[n]) {
      if (n >= m_nSectors || n >= Fat.size() || Seen[n]) Fail(kDamaged);
      Seen[n] = true;
      Sectors.push_back(n);
    }
    const uint64_t nBytes = Sectors.size() * m_nSector;
    if (nSize != SIZE_MAX && nBytes < nSize) Fail(kDamaged);
    m_Budget.Take(nBytes);
    std::string sOut;
    sOut.reserve(static_cast<size_t>(nBytes));
    for (uint32_t n : Sectors) {
      const std::string_view s = Sector(n);
      sOut.append(s);
      sOut.append(m_nSector - s.size(), '\0');
    }
    if (nSize != SIZE_MAX) sOut.resize(static_cast<size_t>(nSize));
    return sOut;
  }

  std::string ChainIn(std::string_view sFrom, const std::vector<uint32_t>& Fat, uint32_t nStart, size_t nUnit,
                      size_t nUnits, uint64_t nSize) const {
    m_Budget.Take(nSize + nUnit);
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
  TBudget& m_Budget;
  size_t m_nSector = 512;
  size_t m_nSectors = 0;
  std::vector<uint32_t> m_Fat;
};

// ---- The records of the workbook stream

enum : uint16_t {
  kFormula = 0x0006, kEof = 0x000A, kDateMode = 0x0022, kFilePass = 0x002F, kContinue = 0x003C,
  kWindow1 = 0x003D, kCodePage = 0x0042, kBoundSheet = 0x0085, kMulRk = 0x00BD, kMulBlank = 0x00BE, kRString = 0x00D6,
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

// Where the reader puts the cells: the model, or the import's values.
struct TXfFormat {
  int nFormat = 0;  // in the model
  TZqDateTimeFormat DateTime = TZqDateTimeFormat::None;
};

class TCellSink {
 public:
  virtual ~TCellSink() = default;
  virtual void AddSheet(const std::string& sName) = 0;
  virtual void BeginSheet(size_t nSheet) = 0;
  // True when the sheet begun has a cell in that row (from 0) already.
  virtual bool HasRow(uint16_t nRow) const = 0;
  // The cell (row and column from 0) of the sheet begun, cleared, with its format; its value
  // is set by the caller before the next cell is asked for.
  virtual TZqCell& Cell(uint16_t nRow, size_t nCol, const TXfFormat& Xf) = 0;
  // The cell just asked for shows shared string n.
  virtual void SharedText(TZqCell& Cell, uint32_t n, const std::string& sText) = 0;
  virtual void EndSheet() = 0;
  // The model's format for the code (a new one charged), or 0.
  virtual int AddFormat(const std::string& sCode) = 0;
  virtual void Finish(bool bDate1904, int nActive, std::vector<std::string>& Sst) = 0;
  // The formula cell (after Finish) holds no calculated result.
  virtual void NoResult(size_t nSheet, uint16_t nRow, size_t nCol) = 0;
};

class TModelSink : public TCellSink {
 public:
  TModelSink(TZqWorkbook& Out, TBudget& Budget) : m_Out(Out), m_Budget(Budget) {}
  void AddSheet(const std::string& sName) override { m_Out.AddSheet(sName); }
  void BeginSheet(size_t nSheet) override { m_pSheet = &m_Out.Sheet(static_cast<int>(nSheet) + 1); }
  bool HasRow(uint16_t nRow) const override { return m_pSheet->Rows().contains(nRow + 1); }
  TZqCell& Cell(uint16_t nRow, size_t nCol, const TXfFormat& Xf) override {
    TZqCell& Cell = m_pSheet->CellAt(nRow + 1, static_cast<int>(nCol) + 1);
    Cell = TZqCell();
    Cell.nFormat = Xf.nFormat;
    return Cell;
  }
  void SharedText(TZqCell& Cell, uint32_t, const std::string& sText) override { Cell.sText = sText; }
  void EndSheet() override {}
  int AddFormat(const std::string& sCode) override {
    TZqCellFormat F;
    F.sNumFormat = sCode;
    const int nFormats = m_Out.FormatCount();
    const int n = m_Out.AddFormat(F);
    if (m_Out.FormatCount() > nFormats) m_Budget.Take(kFormatBytes + 3 * TBudget::Heap(sCode));
    return n;
  }
  void Finish(bool bDate1904, int nActive, std::vector<std::string>&) override {
    m_Out.bDate1904 = bDate1904;
    m_Out.SetActiveSheet(nActive);
  }
  void NoResult(size_t nSheet, uint16_t nRow, size_t nCol) override {
    if (TZqCell* p = m_Out.Sheet(static_cast<int>(nSheet) + 1).Cell(nRow + 1, static_cast<int>(nCol) + 1))
      p->ResultKind = TZqCellKind::Empty;
  }

 private:
  TZqWorkbook& m_Out;
  TBudget& m_Budget;
  TZqSheet* m_pSheet = nullptr;
};

// The values without the model: rows with their cells made to measure, a shared string's
// cells pointing into the shared strings. The reader has charged each cell and row as the
// model's (kCellBytes, kRowBytes), which is more than these take.
class TValuesSink : public TCellSink {
 public:
  TValuesSink(TZqXlsLegacyValues& Out, TBudget& Budget) : m_Out(Out), m_Budget(Budget) {}
  void AddSheet(const std::string& sName) override {
    m_Out.SheetNames.push_back(sName);
    m_Out.Sheets.emplace_back();
  }
  void BeginSheet(size_t nSheet) override {
    m_pSheet = &m_Out.Sheets[nSheet];
    // One list for every sheet, of every row the format has.
    if (m_Seen.empty()) m_Budget.Take((size_t{1} << 16) / 8);
    m_Seen.assign(size_t{1} << 16, false);
    m_bRowsSorted = true;
  }
  bool HasRow(uint16_t nRow) const override { return m_Seen[nRow]; }
  TZqCell& Cell(uint16_t nRow, size_t nCol, const TXfFormat& Xf) override {
    Commit();
    if (!m_Row.empty() && nRow != m_nRow) EndRow();
    m_nRow = nRow;
    m_Seen[nRow] = true;
    m_bPending = true;
    m_nCol = static_cast<int32_t>(nCol) + 1;
    m_DateTime = Xf.DateTime;
    m_nShared = -1;
    m_Cell = TZqCell();
    return m_Cell;
  }
  void SharedText(TZqCell&, uint32_t n, const std::string&) override { m_nShared = static_cast<int32_t>(n); }
  void EndSheet() override {
    Commit();
    EndRow();
    std::vector<TZqXlsRowRec>& Rows = m_pSheet->Rows;
    // A row that came back later is one row with the cells of both.
    if (!m_bRowsSorted) ZqSortRowsMerging(Rows);
    for (const TZqXlsRowRec& Row : Rows) {
      m_pSheet->nRowCount = std::max(m_pSheet->nRowCount, Row.nRow);
      m_pSheet->nColCount = std::max(m_pSheet->nColCount, Row.Cells.back().nCol);
    }
  }
  int AddFormat(const std::string&) override { return 0; }
  void Finish(bool bDate1904, int nActive, std::vector<std::string>& Sst) override {
    m_Out.bDate1904 = bDate1904;
    m_Out.nActive = nActive;
    m_Out.Shared = std::move(Sst);
  }
  void NoResult(size_t nSheet, uint16_t nRow, size_t nCol) override {
    std::vector<TZqXlsRowRec>& Rows = m_Out.Sheets[nSheet].Rows;
    const auto itRow = std::lower_bound(Rows.begin(), Rows.end(), int32_t{nRow} + 1,
                                        [](const TZqXlsRowRec& r, int32_t n) { return r.nRow < n; });
    if (itRow == Rows.end() || itRow->nRow != int32_t{nRow} + 1) return;
    const auto itCell = std::lower_bound(itRow->Cells.begin(), itRow->Cells.end(), static_cast<int32_t>(nCol) + 1,
                                         [](const TZqXlsCellRec& c, int32_t n) { return c.nCol < n; });
    if (itCell != itRow->Cells.end() && itCell->nCol == static_cast<int32_t>(nCol) + 1)
      itCell->ResultKind = TZqCellKind::Empty;
  }

 private:
  // The cell last asked for into its row.
  void Commit() {
    if (!std::exchange(m_bPending, false)) return;
    TZqXlsCellRec C;
    C.nCol = m_nCol;
    C.Kind = m_Cell.Kind;
    C.ResultKind = m_Cell.ResultKind;
    C.dNumber = m_Cell.dNumber;
    const TZqCellKind Value = m_Cell.Kind == TZqCellKind::Formula ? m_Cell.ResultKind : m_Cell.Kind;
    if (Value == TZqCellKind::Number) C.DateTime = m_DateTime;
    if (Value == TZqCellKind::Text || Value == TZqCellKind::Error) {
      if (m_nShared >= 0) {
        C.SetText(m_nShared, true);
      } else {
        C.SetText(static_cast<int32_t>(m_pSheet->Texts.size()), false);
        m_pSheet->Texts.push_back(std::move(m_Cell.sText));
      }
    }
    m_Row.push_back(C);
  }

  // The row's cells, sorted, made to measure: the row's list keeps its room for the next.
  void EndRow() {
    if (m_Row.empty()) return;
    // Columns out of order or twice: sorted, the last of a column holding.
    if (std::adjacent_find(m_Row.begin(), m_Row.end(), [](const auto& a, const auto& b) { return a.nCol >= b.nCol; }) !=
        m_Row.end())
      ZqSortKeepingLast(m_Row, [](const TZqXlsCellRec& c) { return c.nCol; });
    std::vector<TZqXlsRowRec>& Rows = m_pSheet->Rows;
    const int32_t nRow = int32_t{m_nRow} + 1;
    if (!Rows.empty() && Rows.back().nRow >= nRow) m_bRowsSorted = false;
    Rows.push_back({nRow, std::vector<TZqXlsCellRec>(m_Row.begin(), m_Row.end())});
    m_Row.clear();
  }

  TZqXlsLegacyValues& m_Out;
  TBudget& m_Budget;
  TZqXlsSheetData* m_pSheet = nullptr;
  std::vector<bool> m_Seen;  // the rows of the sheet that have a cell
  bool m_bRowsSorted = true;
  std::vector<TZqXlsCellRec> m_Row;
  uint16_t m_nRow = 0;
  TZqCell m_Cell;
  bool m_bPending = false;
  int32_t m_nCol = 0;
  TZqDateTimeFormat m_DateTime = TZqDateTimeFormat::None;
  int32_t m_nShared = -1;
};

class TBiffReader {
 public:
  TBiffReader(std::string_view sStream, const TFail& OnFail, const TZqXlsLimits& Limits, TBudget& Budget)
      : m_s(sStream), Fail(OnFail), m_Limits(Limits), m_Budget(Budget) {}

  void Read(TCellSink& Out) {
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
    // Names are told apart as the model does, ignoring A-Z case.
    std::unordered_set<std::string> Names;
    for (const TSheetRef& S : m_Sheets) {
      if (!Names.insert(ZqSheetNameKey(S.sName)).second)
        Fail(fmt::format("het heeft twee werkbladen met de naam '{}'", S.sName));
      Out.AddSheet(S.sName);
    }
    size_t nFree = nGlobalsEnd;
    for (size_t i : Order) {
      if (!m_Sheets[i].bCells) continue;
      if (m_Sheets[i].nAt < nFree) Fail(kDamaged);
      m_pSheet = &m_Sheets[i];
      Out.BeginSheet(i);
      nFree = ReadSheet(m_Sheets[i], Out);
      Out.EndSheet();
    }
    const int nSheets = static_cast<int>(m_Sheets.size());
    Out.Finish(m_b1904, m_nActive >= 1 && m_nActive <= nSheets ? m_nActive : 1, m_Sst);
    // A writer that calculates nothing stores the empty text as every formula's result: read
    // as text, such a formula would be an empty cell rather than one without its result.
    if (!m_bFormulaResults)
      for (const TPlaceholder& P : m_Placeholders) Out.NoResult(P.nSheet, P.nRow, P.nCol);
  }

 private:
  std::string ByteText(std::string_view s) const {
    std::string sOut;
    for (char c : s) AppendByte(sOut, static_cast<unsigned char>(c), m_CodePage);
    return sOut;
  }

  // A text inside one record at nAt: BIFF8 with its flags byte, BIFF5 in the code page.
  bool RecordText(std::string_view s, size_t nAt, size_t nLenBytes, std::string& sOut) const {
    if (nAt > s.size()) return false;
    if (m_bBiff8) {
      TContinued C(s.substr(nAt));
      return C.Text(sOut, nLenBytes, false);
    }
    if (s.size() - nAt < nLenBytes) return false;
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
        case kFilePass: Fail(kPassword);
        case kDateMode: m_b1904 = U16(R.s, 0) == 1; break;
        case kCodePage:
          // BIFF8 texts are UTF-16 whatever the record says.
          if (!m_bBiff8) SetCodePage(R.s);
          break;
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
          if (S.sName.size() > 255) {
            // Not inside a character.
            size_t n = 255;
            while (n > 0 && (static_cast<unsigned char>(S.sName[n]) & 0xC0) == 0x80) --n;
            S.sName.resize(n);
          }
          m_Budget.Take(kSheetBytes + 3 * S.sName.size());
          m_Sheets.push_back(std::move(S));
          break;
        }
        case kFormat: {
          std::string sCode;
          if (!RecordText(R.s, 2, m_bBiff8 ? 2 : 1, sCode)) Fail(kDamaged);
          m_Budget.Take(64 + TBudget::Heap(sCode));
          m_Formats[U16(R.s, 0)] = std::move(sCode);
          break;
        }
        case kXf:
          if (m_Xfs.size() < 0x10000) {
            m_Budget.Take(3 * sizeof(uint16_t));
            m_Xfs.push_back(U16(R.s, 2));
          }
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
    // The count is the file's word only: the table grows with the texts that are there.
    for (uint32_t i = 0; i < nUnique && !C.AtEnd(); ++i) {
      std::string s;
      if (!C.Text(s, 2, true)) Fail(kDamaged);
      // Its place in the table, up to three times over while the table grows.
      m_Budget.Take(3 * sizeof(std::string) + TBudget::Heap(s));
      m_Sst.push_back(std::move(s));
    }
  }

  // The format of an XF: its number format, shared by every cell of that XF.
  const TXfFormat& Format(uint16_t nXf, TCellSink& Out) {
    static const TXfFormat kGeneral;
    if (nXf >= m_Xfs.size()) return kGeneral;
    auto it = m_XfFormat.find(nXf);
    if (it != m_XfFormat.end()) return it->second;
    const uint16_t nFmt = m_Xfs[nXf];
    auto itCode = m_Formats.find(nFmt);
    std::string sCode = itCode != m_Formats.end() ? itCode->second : ZqBuiltInNumFormat(nFmt);
    if (sCode.empty()) sCode = "General";
    const TXfFormat F{Out.AddFormat(sCode), ZqDateTimeFormatOf(sCode)};
    return m_XfFormat.emplace(nXf, F).first->second;
  }

  // The cell, counted with nHeap bytes of its text (taken before the text is made).
  TZqCell& Place(TCellSink& Out, uint16_t nRow, size_t nCol, uint16_t nXf, uint64_t nHeap = 0) {
    if (int{nRow} >= m_Limits.nMaxRows) TooManyRows(uint64_t{nRow} + 1);
    if (nCol >= kMaxCols) Fail(fmt::format("werkblad '{}' heeft meer kolommen dan {}", m_pSheet->sName, kMaxCols));
    m_Budget.Take(kCellBytes + nHeap);
    if (m_pSheet != m_pRowSheet || nRow != m_nRow) {
      // Cells come row by row: a row is looked for when it changes.
      if (!Out.HasRow(nRow)) m_Budget.Take(kRowBytes);
      m_pRowSheet = m_pSheet;
      m_nRow = nRow;
    }
    return Out.Cell(nRow, nCol, Format(nXf, Out));
  }

  [[noreturn]] void TooManyRows(uint64_t nRows) const {
    Fail(fmt::format("werkblad '{}' heeft meer rijen dan verwacht ({}>{})", m_pSheet->sName, nRows, m_Limits.nMaxRows));
  }

  void SetNumber(TZqCell& Cell, uint16_t nXf, double d) {
    if (!std::isfinite(d)) Fail(kDamaged);
    // A 1904 serial moves only when it shows a date; a time alone is a duration or time of day.
    if (m_b1904 && nXf < m_Xfs.size() && m_XfFormat[nXf].DateTime == TZqDateTimeFormat::Date) d += kDays1904Offset;
    Cell.dNumber = d;
  }

  void Text(TCellSink& Out, std::string_view s, size_t nAt) {
    std::string sText;
    if (!RecordText(s, nAt, 2, sText)) Fail(kDamaged);
    TZqCell& Cell = Place(Out, U16(s, 0), U16(s, 2), U16(s, 4), TBudget::Heap(sText));
    Cell.Kind = TZqCellKind::Text;
    Cell.sText = std::move(sText);
  }

  // A shared string's cell in the model holds a copy of it, made to measure. The import's
  // values point into the shared strings, but the copy is counted all the same, so that a
  // file opens for an import only when it opens whole.
  void SharedText(TCellSink& Out, std::string_view s, uint32_t n) {
    const std::string& sText = m_Sst[n];
    TZqCell& Cell = Place(Out, U16(s, 0), U16(s, 2), U16(s, 4), TBudget::Heap(sText.size()));
    Cell.Kind = TZqCellKind::Text;
    Out.SharedText(Cell, n, sText);
  }

  // Reads the sheet's substream from its BOF to its EOF; returns where it ends.
  size_t ReadSheet(const TSheetRef& Ref, TCellSink& Out) {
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
          // Its sizes are not read: they may claim far more than the sheet holds, and the used
          // range and the row limit go by the cells read. A second one still shows a damaged sheet.
          if (bDimension) Fail(fmt::format("werkblad '{}' geeft zijn afmetingen twee keer", Ref.sName));
          bDimension = true;
          break;
        }
        case kNumber:
          if (s.size() < 14) Fail(kDamaged);
          {
            TZqCell& Cell = Place(Out, U16(s, 0), U16(s, 2), U16(s, 4));
            Cell.Kind = TZqCellKind::Number;
            SetNumber(Cell, U16(s, 4), F64(s, 6));
          }
          break;
        case kRk:
          if (s.size() < 10) Fail(kDamaged);
          {
            TZqCell& Cell = Place(Out, U16(s, 0), U16(s, 2), U16(s, 4));
            Cell.Kind = TZqCellKind::Number;
            SetNumber(Cell, U16(s, 4), RkValue(U32(s, 6)));
          }
          break;
        case kMulRk: {
          if (s.size() < 6) Fail(kDamaged);
          const size_t nCells = (s.size() - 6) / 6;
          for (size_t i = 0; i < nCells; ++i) {
            const uint16_t nXf = U16(s, 4 + i * 6);
            TZqCell& Cell = Place(Out, U16(s, 0), size_t{U16(s, 2)} + i, nXf);
            Cell.Kind = TZqCellKind::Number;
            SetNumber(Cell, nXf, RkValue(U32(s, 6 + i * 6)));
          }
          break;
        }
        case kBlank:
          if (s.size() < 6) Fail(kDamaged);
          Place(Out, U16(s, 0), U16(s, 2), U16(s, 4));
          break;
        case kMulBlank: {
          if (s.size() < 6) Fail(kDamaged);
          const size_t nCells = (s.size() - 6) / 2;
          for (size_t i = 0; i < nCells; ++i)
            Place(Out, U16(s, 0), size_t{U16(s, 2)} + i, U16(s, 4 + i * 2));
          break;
        }
        case kLabelSst: {
          if (s.size() < 10) Fail(kDamaged);
          const uint32_t n = U32(s, 6);
          if (n >= m_Sst.size()) Fail(kDamaged);
          SharedText(Out, s, n);
          break;
        }
        case kLabel:
        case kRString:
          Text(Out, s, 6);
          break;
        case kBoolErr: {
          if (s.size() < 8) Fail(kDamaged);
          TZqCell& Cell = Place(Out, U16(s, 0), U16(s, 2), U16(s, 4));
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
        case kFormula: ReadFormula(Out, s, Recs); break;
        default: break;
      }
    }
    Fail(kDamaged);
  }

  // A formula cell with the result stored with it; the formula itself is not decoded.
  void ReadFormula(TCellSink& Out, std::string_view s, TRecords& Recs) {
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
          if (Recs.PeekType() == kString && Recs.Next(R) && !StringRecord(R, Recs, sText)) Fail(kDamaged);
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
        case 3:
          Result = TZqCellKind::Text;
          if (!m_bFormulaResults) {
            m_Budget.Take(sizeof(TPlaceholder));
            m_Placeholders.push_back({static_cast<size_t>(m_pSheet - m_Sheets.data()), U16(s, 0), U16(s, 2)});
          }
          break;
        default: Result = TZqCellKind::Empty; break;
      }
    }
    if (U16(s, 12) != 0xFFFF || static_cast<uint8_t>(s[6]) < 3) {
      m_bFormulaResults = true;
      std::vector<TPlaceholder>().swap(m_Placeholders);
    }
    TZqCell& Cell = Place(Out, U16(s, 0), U16(s, 2), nXf, TBudget::Heap(sText));
    Cell.Kind = TZqCellKind::Formula;
    Cell.ResultKind = Result;
    if (Result == TZqCellKind::Number) SetNumber(Cell, nXf, d);
    else Cell.dNumber = d;
    Cell.sText = std::move(sText);
  }

  // A formula's text result: a long one goes on in CONTINUE records, as the shared strings do.
  bool StringRecord(const TRecord& R, TRecords& Recs, std::string& sText) const {
    if (!m_bBiff8) return RecordText(R.s, 0, 2, sText);
    TContinued C(R.s);
    TRecord Next;
    while (Recs.PeekType() == kContinue && Recs.Next(Next)) C.Add(Next.s);
    return C.Text(sText, 2, false);
  }

  void SetCodePage(std::string_view s) {
    if (s.size() < 2) Fail(kDamaged);
    switch (const uint16_t n = U16(s, 0)) {
      case 367:    // ASCII
      case 1252:
      case 32769:  // Windows Western as older versions wrote it
        m_CodePage = TCodePage::Windows;
        break;
      case 10000:
      case 32768:  // Mac Western as older versions wrote it
        m_CodePage = TCodePage::Mac;
        break;
      default: Fail(fmt::format("de teksten staan in een tekenset die niet ondersteund wordt (codetabel {})", n));
    }
  }

  std::string_view m_s;
  const TFail& Fail;
  const TZqXlsLimits& m_Limits;
  TBudget& m_Budget;
  const TSheetRef* m_pSheet = nullptr;     // the sheet being read
  const TSheetRef* m_pRowSheet = nullptr;  // the row of the last cell placed
  uint16_t m_nRow = 0;
  bool m_bBiff8 = true;
  TCodePage m_CodePage = TCodePage::Windows;
  bool m_b1904 = false;
  int m_nActive = 1;
  std::vector<TSheetRef> m_Sheets;
  std::vector<std::string> m_Sst;
  // Formulas with the empty text as result, as long as no formula of the book has another.
  struct TPlaceholder {
    size_t nSheet;
    uint16_t nRow, nCol;
  };
  std::vector<TPlaceholder> m_Placeholders;
  bool m_bFormulaResults = false;
  std::vector<uint16_t> m_Xfs;  // the number format of each XF
  std::unordered_map<uint16_t, std::string> m_Formats;
  std::unordered_map<uint16_t, TXfFormat> m_XfFormat;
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

namespace {

// Reads the workbook stream of the bytes into the sink. nHeld: what the caller holds for this
// open already (the file's bytes it read, in *pOwned when it gives them up: they are released
// once the workbook stream is out of them).
void LoadXls(std::string_view sData, const std::string& sFile, const TZqXlsLimits& Limits, uint64_t nHeld,
             std::string* pOwned, const std::function<std::unique_ptr<TCellSink>(TBudget&)>& MakeSink) {
  const TFail Fail(sFile);
  if (sData.size() > Limits.nMaxPartSize) Fail("het bestand is te groot");
  try {
    TBudget Budget(Limits.nMaxTotalSize, Fail);
    Budget.Take(nHeld);
    TCompoundDoc Doc(sData, Fail, Budget);
    const std::string sStream = Doc.WorkbookStream();
    if (pOwned) std::string().swap(*pOwned);
    const std::unique_ptr<TCellSink> pSink = MakeSink(Budget);
    TBiffReader(sStream, Fail, Limits, Budget).Read(*pSink);
  } catch (const std::bad_alloc&) {
    Fail("er is niet genoeg geheugen om het te lezen");
  }
}

void LoadXlsModel(std::string_view sData, const std::string& sFile, TZqWorkbook& Book, const TZqXlsLimits& Limits,
                  uint64_t nHeld, std::string* pOwned) {
  TZqWorkbook Out;
  LoadXls(sData, sFile, Limits, nHeld, pOwned, [&](TBudget& Budget) { return std::make_unique<TModelSink>(Out, Budget); });
  Book = std::move(Out);
}

std::string ReadXlsFile(const std::string& sFile, const TZqXlsLimits& Limits) {
  const TFail Fail(sFile);
  std::error_code ec;
  const auto nSize = std::filesystem::file_size(sFile, ec);
  if (ec) Fail("het bestand bestaat niet of kan niet geopend worden");
  if (nSize > Limits.nMaxPartSize) Fail("het bestand is te groot");
  if (TBudget::Heap(static_cast<size_t>(nSize)) > Limits.nMaxTotalSize) Fail(kTooLarge);
  std::ifstream f(sFile, std::ios::binary);
  std::string sData(static_cast<size_t>(nSize), '\0');
  if (!f.read(sData.data(), static_cast<std::streamsize>(sData.size())))
    Fail("het bestand bestaat niet of kan niet geopend worden");
  return sData;
}

}  // namespace

void ZqLoadXlsData(std::string_view sData, const std::string& sFile, TZqWorkbook& Book, const TZqXlsLimits& Limits) {
  LoadXlsModel(sData, sFile, Book, Limits, 0, nullptr);
}

void ZqLoadXls(const std::string& sFile, TZqWorkbook& Book, const TZqXlsLimits& Limits) {
  std::string sData = ReadXlsFile(sFile, Limits);
  const uint64_t nHeld = TBudget::Heap(sData);
  LoadXlsModel(sData, sFile, Book, Limits, nHeld, &sData);
}

void ZqLoadXlsValues(const std::string& sFile, TZqXlsLegacyValues& Values, const TZqXlsLimits& Limits) {
  std::string sData = ReadXlsFile(sFile, Limits);
  const uint64_t nHeld = TBudget::Heap(sData);
  TZqXlsLegacyValues Out;
  LoadXls(sData, sFile, Limits, nHeld, &sData, [&](TBudget& Budget) { return std::make_unique<TValuesSink>(Out, Budget); });
  Values = std::move(Out);
}
