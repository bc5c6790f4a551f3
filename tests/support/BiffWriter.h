#pragma once
// A minimal writer of legacy .xls files for the reader's tests and benchmark: BIFF8 records
// put together by hand in a compound document of 4096-byte sectors, so a test can hold
// exactly the records (and the damage) it is about.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace biff {

inline std::string U16(uint16_t n) { return {static_cast<char>(n & 0xFF), static_cast<char>(n >> 8)}; }
inline std::string U32(uint32_t n) { return U16(static_cast<uint16_t>(n & 0xFFFF)) + U16(static_cast<uint16_t>(n >> 16)); }
inline std::string F64(double d) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &d, 8);  // little-endian, as the file has it
  return s;
}

inline std::string Record(uint16_t nType, const std::string& sData) {
  return U16(nType) + U16(static_cast<uint16_t>(sData.size())) + sData;
}

// An XLUnicodeString of ASCII text (one byte a character), with a 16-bit length.
inline std::string Str(std::string_view s) { return U16(static_cast<uint16_t>(s.size())) + '\0' + std::string(s); }
// The same with two bytes a character.
inline std::string WideStr(std::u16string_view s) {
  std::string sOut = U16(static_cast<uint16_t>(s.size())) + '\x01';
  for (char16_t c : s) sOut += U16(static_cast<uint16_t>(c));
  return sOut;
}

inline std::string Cell(uint16_t nRow, uint16_t nCol, uint16_t nXf) { return U16(nRow) + U16(nCol) + U16(nXf); }
inline std::string Number(uint16_t nRow, uint16_t nCol, double d, uint16_t nXf = 0) {
  return Record(0x0203, Cell(nRow, nCol, nXf) + F64(d));
}
inline std::string LabelSst(uint16_t nRow, uint16_t nCol, uint32_t nIndex, uint16_t nXf = 0) {
  return Record(0x00FD, Cell(nRow, nCol, nXf) + U32(nIndex));
}
inline std::string Dimension(uint32_t nRows, uint16_t nCols) {
  return Record(0x0200, U32(0) + U32(nRows) + U16(0) + U16(nCols) + U16(0));
}
// An XF whose number format is nFormat.
inline std::string Xf(uint16_t nFormat) { return Record(0x00E0, U16(0) + U16(nFormat) + std::string(16, '\0')); }
inline std::string Format(uint16_t nFormat, std::string_view sCode) { return Record(0x041E, U16(nFormat) + Str(sCode)); }

// The shared strings (ASCII) as an SST record with CONTINUE records where it outgrows one.
inline std::string Sst(const std::vector<std::string>& Texts, uint32_t nUses) {
  std::string sOut, sPart = U32(nUses) + U32(static_cast<uint32_t>(Texts.size()));
  uint16_t nType = 0x00FC;
  for (const std::string& s : Texts) {
    if (sPart.size() + 3 + s.size() > 8224) {
      sOut += Record(nType, sPart);
      sPart.clear();
      nType = 0x003C;
    }
    sPart += Str(s);
  }
  return sOut + Record(nType, sPart);
}

struct TSheet {
  std::string sName;
  std::string sRecords;  // between the sheet's BOF and EOF
};

// The workbook stream: globals (BOF, sGlobals, the BOUNDSHEETs, EOF), then every sheet.
inline std::string Workbook(const std::string& sGlobals, const std::vector<TSheet>& Sheets) {
  const std::string sBof = Record(0x0809, U16(0x0600) + U16(0x0005) + std::string(12, '\0'));
  size_t nAt = sBof.size() + sGlobals.size() + 4;  // the globals' EOF
  for (const TSheet& S : Sheets) nAt += 4 + 8 + S.sName.size();
  std::string sOut = sBof + sGlobals, sSheets;
  for (const TSheet& S : Sheets) {
    sOut += Record(0x0085, U32(static_cast<uint32_t>(nAt + sSheets.size())) + U16(0) +
                               static_cast<char>(S.sName.size()) + '\0' + S.sName);
    sSheets += Record(0x0809, U16(0x0600) + U16(0x0010) + std::string(12, '\0')) + S.sRecords + Record(0x000A, "");
  }
  return sOut + Record(0x000A, "") + sSheets;
}

// A compound document (version 4) whose one stream sName ("Workbook", "Book") holds sStream.
inline std::string CompoundFile(std::string sStream, std::u16string_view sName = u"Workbook") {
  constexpr size_t kSector = 4096;
  constexpr uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSect = 0xFFFFFFFD;
  // Below the mini stream's cutoff a stream would belong in the mini stream.
  if (sStream.size() < kSector) sStream.resize(kSector, '\0');
  const size_t nStream = (sStream.size() + kSector - 1) / kSector;
  size_t nFat = 1;
  while (nFat * (kSector / 4) < nFat + 1 + nStream) ++nFat;
  std::string sHead = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(16, '\0') + U16(0x3E) +
                      U16(4) + U16(0xFFFE) + U16(12) + U16(6) + std::string(6, '\0') + U32(1) +
                      U32(static_cast<uint32_t>(nFat)) + U32(static_cast<uint32_t>(nFat)) + U32(0) + U32(4096) +
                      U32(kEnd) + U32(0) + U32(kEnd) + U32(0);
  for (size_t i = 0; i < 109; ++i) sHead += U32(i < nFat ? static_cast<uint32_t>(i) : kFree);
  sHead.resize(kSector, '\0');
  std::vector<uint32_t> Fat(nFat * (kSector / 4), kFree);
  for (size_t i = 0; i < nFat; ++i) Fat[i] = kFatSect;
  Fat[nFat] = kEnd;
  for (size_t i = 0; i < nStream; ++i)
    Fat[nFat + 1 + i] = i + 1 < nStream ? static_cast<uint32_t>(nFat + 2 + i) : kEnd;
  std::string sOut = sHead;
  for (uint32_t n : Fat) sOut += U32(n);
  auto Entry = [](std::u16string_view sName, uint8_t nType, uint32_t nChild, uint32_t nStart, uint64_t nSize) {
    std::string e;
    for (char16_t c : sName) e += U16(static_cast<uint16_t>(c));
    e.resize(64, '\0');
    e += U16(static_cast<uint16_t>((sName.size() + 1) * 2));
    e += static_cast<char>(nType);
    e += '\x01';
    e += U32(0xFFFFFFFF) + U32(0xFFFFFFFF) + U32(nChild) + std::string(16 + 4 + 16, '\0');
    e += U32(nStart) + U32(static_cast<uint32_t>(nSize)) + U32(static_cast<uint32_t>(nSize >> 32));
    return e;
  };
  std::string sDir = Entry(u"Root Entry", 5, 1, kEnd, 0) +
                     Entry(sName, 2, 0xFFFFFFFF, static_cast<uint32_t>(nFat + 1), sStream.size());
  sDir.resize(kSector, '\0');
  sOut += sDir;
  sStream.resize(nStream * kSector, '\0');
  return sOut + sStream;
}

}  // namespace biff
