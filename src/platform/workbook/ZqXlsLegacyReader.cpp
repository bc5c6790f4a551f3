#include "platform/workbook/ZqXlsLegacyReader.h"

#include <fmt/format.h>
#include <freexl.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/base/ZqError.h"

namespace {

[[noreturn]] void Fail(const std::string& sFile, const std::string& sWhy) {
  throw EZqError(fmt::format("Werkmap '{}' kan niet gelezen worden: {}", sFile, sWhy));
}

std::string FreeXlReason(int nErr) {
  switch (nErr) {
    case FREEXL_FILE_NOT_FOUND: return "het bestand bestaat niet of kan niet geopend worden";
    case FREEXL_INSUFFICIENT_MEMORY: return "het is te groot om te lezen";
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return "het is geen xls-werkmap";
    default: return fmt::format("het bestand is beschadigd (FreeXL-fout {})", nErr);
  }
}

// FreeXL's handle must be closed even after a failed open.
struct TFreeXlHandle {
  const void* p = nullptr;
  ~TFreeXlHandle() {
    if (p) freexl_close(p);
  }
};

// ---- What the sheets declare, before FreeXL reads them
//
// FreeXL sets aside memory for every cell inside a sheet's declared dimensions (about
// 16 bytes each), so a small file that declares full sheets would take gigabytes. The
// compound document is walked just far enough to add up those declarations; whatever is
// not understood here is left for FreeXL to judge.

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint64_t kCellBytes = 16;

uint32_t U32(std::string_view s, size_t n) {
  if (n + 4 > s.size()) return kEndOfChain;
  return static_cast<uint32_t>(static_cast<unsigned char>(s[n])) |
         static_cast<uint32_t>(static_cast<unsigned char>(s[n + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[n + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[n + 3])) << 24;
}

uint16_t U16(std::string_view s, size_t n) {
  if (n + 2 > s.size()) return 0;
  return static_cast<uint16_t>(static_cast<unsigned char>(s[n]) | static_cast<unsigned char>(s[n + 1]) << 8);
}

class TCompoundDoc {
 public:
  explicit TCompoundDoc(std::string_view sData) : m_s(sData) {}

  // The bytes of the workbook stream; False when the layout is not understood.
  bool WorkbookStream(std::string& sOut) {
    if (m_s.size() < 512) return false;
    const uint16_t nShift = U16(m_s, 30), nMiniShift = U16(m_s, 32);
    if ((nShift != 9 && nShift != 12) || nMiniShift != 6) return false;
    m_nSector = size_t{1} << nShift;
    if (!ReadFat(U32(m_s, 68), U32(m_s, 72))) return false;
    std::string sDir;
    if (!ReadChain(m_Fat, U32(m_s, 48), m_nSector, Sectors(), sDir)) return false;
    std::string sRoot;
    for (size_t n = 0; n + 128 <= sDir.size(); n += 128) {
      const std::string_view e = std::string_view(sDir).substr(n, 128);
      const uint8_t nType = static_cast<uint8_t>(e[66]);
      const uint32_t nStart = U32(e, 116);
      // A version 3 file keeps only the low half of the size.
      const uint64_t nSize = nShift == 9 ? U32(e, 120) : (uint64_t{U32(e, 124)} << 32 | U32(e, 120));
      if (nSize > m_s.size() * 64) return false;
      if (nType == 5) {
        if (!ReadChain(m_Fat, nStart, m_nSector, Sectors(), sRoot)) return false;
        continue;
      }
      if (nType != 2 || !IsWorkbookName(e)) continue;
      if (nSize < U32(m_s, 56)) {
        // A small stream lives in the mini stream, in 64-byte sectors of its own table.
        std::string sMiniFat;
        if (!ReadChain(m_Fat, U32(m_s, 60), m_nSector, Sectors(), sMiniFat)) return false;
        std::vector<uint32_t> MiniFat(sMiniFat.size() / 4);
        for (size_t i = 0; i < MiniFat.size(); ++i) MiniFat[i] = U32(sMiniFat, i * 4);
        if (!ReadChainFrom(sRoot, MiniFat, nStart, 64, sRoot.size() / 64, sOut, 0)) return false;
      } else if (!ReadChain(m_Fat, nStart, m_nSector, Sectors(), sOut)) {
        return false;
      }
      if (sOut.size() < nSize) return false;
      sOut.resize(static_cast<size_t>(nSize));
      return true;
    }
    return false;
  }

 private:
  size_t Sectors() const { return m_s.size() / m_nSector - 1; }

  static bool IsWorkbookName(std::string_view e) {
    const uint16_t nLen = U16(e, 64);
    std::string sName;
    // UTF-16 with its terminating zero counted in the length.
    for (size_t i = 0; i + 2 < nLen && i + 1 < 64; i += 2) {
      if (e[i + 1] != 0) return false;
      sName += static_cast<char>(e[i] | 0x20);
    }
    return sName == "workbook" || sName == "book";
  }

  bool ReadFat(uint32_t nDifStart, uint32_t nDifCount) {
    std::vector<uint32_t> FatSectors;
    for (size_t i = 0; i < 109; ++i) FatSectors.push_back(U32(m_s, 76 + i * 4));
    uint32_t nDif = nDifStart;
    for (uint32_t k = 0; k < nDifCount && nDif < Sectors(); ++k) {
      const size_t nAt = (size_t{nDif} + 1) * m_nSector;
      for (size_t i = 0; i + 1 < m_nSector / 4; ++i) FatSectors.push_back(U32(m_s, nAt + i * 4));
      nDif = U32(m_s, nAt + m_nSector - 4);
    }
    for (uint32_t nFat : FatSectors) {
      if (nFat >= Sectors()) continue;
      const size_t nAt = (size_t{nFat} + 1) * m_nSector;
      for (size_t i = 0; i < m_nSector / 4; ++i) m_Fat.push_back(U32(m_s, nAt + i * 4));
    }
    return !m_Fat.empty();
  }

  bool ReadChain(const std::vector<uint32_t>& Fat, uint32_t nStart, size_t nUnit, size_t nUnits, std::string& sOut) {
    return ReadChainFrom(m_s, Fat, nStart, nUnit, nUnits, sOut, 1);
  }

  // Follows a chain of units (sectors, or mini sectors when nSkip is 0) through its table;
  // a chain longer than the table has units is a loop.
  static bool ReadChainFrom(std::string_view sFrom, const std::vector<uint32_t>& Fat, uint32_t nStart, size_t nUnit,
                            size_t nUnits, std::string& sOut, size_t nSkip) {
    sOut.clear();
    size_t nSteps = 0;
    for (uint32_t n = nStart; n != kEndOfChain; n = Fat[n]) {
      if (n >= nUnits || n >= Fat.size() || ++nSteps > Fat.size()) return false;
      const size_t nAt = (size_t{n} + nSkip) * nUnit;
      if (nAt + nUnit > sFrom.size()) return false;
      sOut.append(sFrom.substr(nAt, nUnit));
    }
    return true;
  }

  std::string_view m_s;
  size_t m_nSector = 512;
  std::vector<uint32_t> m_Fat;
};

// The cells the sheets' DIMENSION records declare, added up; nullopt when unknown.
std::optional<uint64_t> DeclaredCells(const std::string& sData) {
  TCompoundDoc Doc(sData);
  std::string sBook;
  if (!Doc.WorkbookStream(sBook)) return std::nullopt;
  uint64_t nCells = 0;
  for (size_t n = 0; n + 4 <= sBook.size(); n += 4 + U16(sBook, n + 2)) {
    if (U16(sBook, n) != 0x0200) continue;
    const uint16_t nLen = U16(sBook, n + 2);
    if (nLen >= 14) nCells += uint64_t{U32(sBook, n + 8)} * U16(sBook, n + 14);  // BIFF8
    else if (nLen >= 10) nCells += uint64_t{U16(sBook, n + 6)} * U16(sBook, n + 10);  // BIFF5
  }
  return nCells;
}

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

void ZqLoadXls(const std::string& sFile, TZqWorkbook& Book, const TZqXlsLimits& Limits) {
  std::error_code ec;
  const auto nSize = std::filesystem::file_size(sFile, ec);
  if (ec) Fail(sFile, "het bestand bestaat niet of kan niet geopend worden");
  // FreeXL reads the whole file; the limits hold before it starts.
  if (nSize > Limits.nMaxPartSize) Fail(sFile, "het bestand is te groot");
  {
    std::ifstream f(sFile, std::ios::binary);
    std::string sData(static_cast<size_t>(nSize), '\0');
    if (!f.read(sData.data(), static_cast<std::streamsize>(sData.size())))
      Fail(sFile, "het bestand bestaat niet of kan niet geopend worden");
    const std::optional<uint64_t> nCells = DeclaredCells(sData);
    if (nCells && *nCells > Limits.nMaxTotalSize / kCellBytes) Fail(sFile, "de werkbladen zijn te groot");
  }

  TFreeXlHandle Xl;
  int nErr = freexl_open(sFile.c_str(), &Xl.p);
  if (nErr != FREEXL_OK) Fail(sFile, FreeXlReason(nErr));
  unsigned int nInfo = 0;
  if (freexl_get_info(Xl.p, FREEXL_BIFF_PASSWORD, &nInfo) == FREEXL_OK && nInfo == FREEXL_BIFF_OBFUSCATED)
    Fail(sFile, "het is met een wachtwoord beveiligd");
  unsigned int nSheets = 0;
  if (freexl_get_info(Xl.p, FREEXL_BIFF_SHEET_COUNT, &nSheets) != FREEXL_OK || nSheets == 0)
    Fail(sFile, "het bevat geen werkbladen");

  TZqWorkbook Out;
  TZqCellFormat Fmt;
  Fmt.sNumFormat = "dd-mm-yyyy";
  const int nDateFmt = Out.AddFormat(Fmt);
  Fmt.sNumFormat = "hh:mm:ss";
  const int nTimeFmt = Out.AddFormat(Fmt);
  Fmt.sNumFormat = "dd-mm-yyyy hh:mm:ss";
  const int nStampFmt = Out.AddFormat(Fmt);

  for (unsigned int s = 0; s < nSheets; ++s) {
    const char* pName = nullptr;
    if (freexl_get_worksheet_name(Xl.p, static_cast<unsigned short>(s), &pName) != FREEXL_OK)
      Fail(sFile, fmt::format("werkblad {} ontbreekt", s + 1));
    TZqSheet& Sheet = Out.AddSheet(pName ? pName : fmt::format("Blad{}", s + 1));
    unsigned int nRows = 0;
    unsigned short nCols = 0;
    if ((nErr = freexl_select_active_worksheet(Xl.p, static_cast<unsigned short>(s))) != FREEXL_OK ||
        (nErr = freexl_worksheet_dimensions(Xl.p, &nRows, &nCols)) != FREEXL_OK)
      Fail(sFile, FreeXlReason(nErr));
    if (nRows > static_cast<unsigned int>(ZQ_XLS_MAX_ROW)) Fail(sFile, "te veel rijen");
    if (nCols > ZQ_XLS_MAX_COL) Fail(sFile, "te veel kolommen");
    for (unsigned int r = 0; r < nRows; ++r) {
      for (unsigned short c = 0; c < nCols; ++c) {
        FreeXL_CellValue V;
        if ((nErr = freexl_get_cell_value(Xl.p, r, c, &V)) != FREEXL_OK) Fail(sFile, FreeXlReason(nErr));
        const int nRow = static_cast<int>(r) + 1, nCol = c + 1;
        // FreeXL gives dates and times as ISO texts: back to day numbers, as a workbook holds them.
        std::string sIso;
        int nFmt = nDateFmt;
        switch (V.type) {
          case FREEXL_CELL_INT: Sheet.SetNumber(nRow, nCol, V.value.int_value); continue;
          case FREEXL_CELL_DOUBLE: Sheet.SetNumber(nRow, nCol, V.value.double_value); continue;
          case FREEXL_CELL_TEXT:
          case FREEXL_CELL_SST_TEXT: Sheet.SetText(nRow, nCol, V.value.text_value ? V.value.text_value : ""); continue;
          case FREEXL_CELL_DATE: sIso = V.value.text_value ? V.value.text_value : ""; break;
          case FREEXL_CELL_DATETIME:
            sIso = V.value.text_value ? V.value.text_value : "";
            if (sIso.size() > 10 && sIso[10] == ' ') sIso[10] = 'T';
            nFmt = nStampFmt;
            break;
          case FREEXL_CELL_TIME:
            sIso = std::string("T") + (V.value.text_value ? V.value.text_value : "");
            nFmt = nTimeFmt;
            break;
          default: continue;
        }
        double dValue = 0;
        if (!ZqParseIsoDateTime(sIso, dValue))
          Fail(sFile, fmt::format("cel in rij {}, kolom {} bevat een ongeldige datum", nRow, nCol));
        Sheet.SetNumber(nRow, nCol, dValue, nFmt);
      }
    }
  }
  Book = std::move(Out);
}
