#pragma once
// Legacy .xls files of several streams and storages for the reader's tests and the fuzz seeds:
// a compound document of 512-byte sectors (version 3) whose small streams live in the mini
// stream, as office suites write small workbooks; and BIFF5 workbook streams.
#include <cstdint>
#include <string>
#include <vector>

#include "support/BiffWriter.h"

namespace biff {

constexpr uint32_t kNoEntry = 0xFFFFFFFF;

struct TEntry {
  std::u16string sName;
  uint8_t nType = 2;  // 1 storage, 2 stream, 5 the root
  uint32_t nLeft = kNoEntry, nRight = kNoEntry, nChild = kNoEntry;
  std::string sData;  // of a stream
};

// Entries[0] is the root storage; the tree is as the entries' links say.
inline std::string CompoundFileOf(std::vector<TEntry> Entries) {
  constexpr size_t kSector = 512, kMini = 64, kCutoff = 4096;
  constexpr uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSect = 0xFFFFFFFD;
  auto Sectors = [&](size_t nBytes) { return (nBytes + kSector - 1) / kSector; };
  std::vector<uint32_t> Start(Entries.size(), kEnd);
  std::string sMini;
  std::vector<uint32_t> MiniFat;
  for (size_t i = 1; i < Entries.size(); ++i) {
    const std::string& d = Entries[i].sData;
    if (Entries[i].nType != 2 || d.empty() || d.size() >= kCutoff) continue;
    const size_t nFirst = sMini.size() / kMini, nUnits = (d.size() + kMini - 1) / kMini;
    Start[i] = static_cast<uint32_t>(nFirst);
    for (size_t u = 0; u < nUnits; ++u) MiniFat.push_back(u + 1 < nUnits ? static_cast<uint32_t>(nFirst + u + 1) : kEnd);
    sMini += d;
    sMini.resize((nFirst + nUnits) * kMini, '\0');
  }
  const size_t nDir = Sectors(Entries.size() * 128), nMiniFat = Sectors(MiniFat.size() * 4),
               nMiniStream = Sectors(sMini.size());
  size_t nBig = 0;
  for (size_t i = 1; i < Entries.size(); ++i)
    if (Entries[i].nType == 2 && Entries[i].sData.size() >= kCutoff) nBig += Sectors(Entries[i].sData.size());
  size_t nFat = 1;
  while (nFat * (kSector / 4) < nFat + nDir + nMiniFat + nMiniStream + nBig) ++nFat;
  std::vector<uint32_t> Fat(nFat * (kSector / 4), kFree);
  size_t nNext = 0;
  for (; nNext < nFat; ++nNext) Fat[nNext] = kFatSect;
  auto Chain = [&](size_t nCount) {
    if (nCount == 0) return kEnd;
    const auto nFirst = static_cast<uint32_t>(nNext);
    for (size_t i = 0; i < nCount; ++i, ++nNext) Fat[nNext] = i + 1 < nCount ? static_cast<uint32_t>(nNext + 1) : kEnd;
    return nFirst;
  };
  const uint32_t nDirStart = Chain(nDir), nMiniFatStart = Chain(nMiniFat);
  Start[0] = Chain(nMiniStream);
  for (size_t i = 1; i < Entries.size(); ++i)
    if (Entries[i].nType == 2 && Entries[i].sData.size() >= kCutoff) Start[i] = Chain(Sectors(Entries[i].sData.size()));

  std::string sOut = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(16, '\0') + U16(0x3E) + U16(3) +
                     U16(0xFFFE) + U16(9) + U16(6) + std::string(6, '\0') + U32(0) + U32(static_cast<uint32_t>(nFat)) +
                     U32(nDirStart) + U32(0) + U32(kCutoff) + U32(nMiniFatStart) + U32(static_cast<uint32_t>(nMiniFat)) +
                     U32(kEnd) + U32(0);
  for (size_t i = 0; i < 109; ++i) sOut += U32(i < nFat ? static_cast<uint32_t>(i) : kFree);
  for (uint32_t n : Fat) sOut += U32(n);
  auto Pad = [&](std::string s, char c) {
    s.resize(Sectors(s.size()) * kSector, c);
    return s;
  };
  std::string sDir;
  for (size_t i = 0; i < Entries.size(); ++i) {
    const TEntry& E = Entries[i];
    std::string e;
    for (char16_t c : E.sName) e += U16(static_cast<uint16_t>(c));
    e.resize(64, '\0');
    const uint64_t nSize = i == 0 ? sMini.size() : E.sData.size();
    e += U16(static_cast<uint16_t>((E.sName.size() + 1) * 2)) + static_cast<char>(E.nType) + '\x01' + U32(E.nLeft) +
         U32(E.nRight) + U32(E.nChild) + std::string(36, '\0') + U32(Start[i]) + U32(static_cast<uint32_t>(nSize)) +
         U32(0);
    sDir += e;
  }
  sOut += Pad(sDir, '\0');
  std::string sMiniFat;
  for (uint32_t n : MiniFat) sMiniFat += U32(n);
  sOut += Pad(sMiniFat, '\xFF') + Pad(sMini, '\0');
  for (size_t i = 1; i < Entries.size(); ++i)
    if (Entries[i].nType == 2 && Entries[i].sData.size() >= kCutoff) sOut += Pad(Entries[i].sData, '\0');
  return sOut;
}

// A file with one stream in its root.
inline std::string SmallCompoundFile(const std::string& sStream, std::u16string sName = u"Workbook") {
  return CompoundFileOf({{u"Root Entry", 5, kNoEntry, kNoEntry, 1, ""}, {std::move(sName), 2, kNoEntry, kNoEntry, kNoEntry, sStream}});
}

inline std::string Biff5Bof(uint16_t nKind) { return Record(0x0809, U16(0x0500) + U16(nKind) + std::string(4, '\0')); }

// A BIFF5 workbook stream: globals (BOF, sGlobals, the BOUNDSHEETs with their names in the
// code page's bytes, EOF), then every sheet.
inline std::string Biff5Workbook(const std::string& sGlobals, const std::vector<TSheet>& Sheets) {
  size_t nAt = Biff5Bof(5).size() + sGlobals.size() + 4;
  for (const TSheet& S : Sheets) nAt += 4 + 7 + S.sName.size();
  std::string sOut = Biff5Bof(0x0005) + sGlobals, sSheets;
  for (const TSheet& S : Sheets) {
    sOut += Record(0x0085, U32(static_cast<uint32_t>(nAt + sSheets.size())) + U16(0) + static_cast<char>(S.sName.size()) +
                               S.sName);
    sSheets += Biff5Bof(0x0010) + S.sRecords + Record(0x000A, "");
  }
  return sOut + Record(0x000A, "") + sSheets;
}

// A BIFF5 LABEL of text in the code page's bytes.
inline std::string Biff5Label(uint16_t nRow, uint16_t nCol, const std::string& sBytes) {
  return Record(0x0204, Cell(nRow, nCol, 0) + U16(static_cast<uint16_t>(sBytes.size())) + sBytes);
}

}  // namespace biff
