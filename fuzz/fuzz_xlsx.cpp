// The workbook reader as the hour imports use it: open, every sheet, every cell of the
// used range as value and text, then the whole workbook into the model as the invoice
// templates load it. A refusal (EZqError) is a good outcome; a crash, hang or runaway
// memory is not.
//
// An input that starts as a zip archive is the file itself. Any other input holds the XML
// parts of a workbook separated by NUL bytes, in the order of kParts: they are stored
// uncompressed under those names, so the fuzzer works on the XML instead of on deflate
// streams and checksums.
#include <zip.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzInputFile.h"
#include "platform/workbook/ZqWorkbook.h"
#include "platform/workbook/ZqXlsLoader.h"
#include "platform/workbook/ZqXlsReader.h"

namespace {

const char* const kParts[] = {"xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml",
                              "xl/styles.xml",   "xl/sharedStrings.xml",       "xl/worksheets/sheet2.xml",
                              "[Content_Types].xml", "_rels/.rels"};
const char kRootRels[] =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";

// The parts as a zip file; False when libzip cannot write it.
bool WritePackage(const std::string& sFile, std::string_view sInput) {
  std::vector<std::string> Parts;
  for (size_t nPos = 0; Parts.size() < std::size(kParts);) {
    const size_t nEnd = std::min(sInput.find('\0', nPos), sInput.size());
    Parts.emplace_back(sInput.substr(nPos, nEnd - nPos));
    if (nEnd >= sInput.size()) break;
    nPos = nEnd + 1;
  }
  if (Parts.size() < 8) Parts.resize(8);
  if (Parts[7].empty()) Parts[7] = kRootRels;
  int nErr = 0;
  zip_t* pZip = zip_open(sFile.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &nErr);
  if (!pZip) return false;
  for (size_t i = 0; i < Parts.size(); ++i) {
    zip_source_t* pSrc = zip_source_buffer(pZip, Parts[i].data(), Parts[i].size(), 0);
    const zip_int64_t nIdx = pSrc ? zip_file_add(pZip, kParts[i], pSrc, ZIP_FL_ENC_UTF_8) : -1;
    if (nIdx < 0) {
      zip_source_free(pSrc);
      zip_discard(pZip);
      return false;
    }
    zip_set_file_compression(pZip, static_cast<zip_uint64_t>(nIdx), ZIP_CM_STORE, 0);
  }
  if (zip_close(pZip) != 0) {
    zip_discard(pZip);
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  static TFuzzInputFile File("book.xlsx");
  const std::string_view sInput(reinterpret_cast<const char*>(pData), nSize);
  // A legacy .xls (a compound document) goes to its own reader and harness.
  if (sInput.substr(0, 8) == std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) return 0;
  std::string sFile;
  if (sInput.substr(0, 2) == "PK") {
    sFile = File.Write(pData, nSize);
  } else {
    sFile = File.Path();
    if (!WritePackage(sFile, sInput)) return 0;
  }
  try {
    TZqXlsFile Xls;
    Xls.Open(sFile);
    for (int nSheet = 1; nSheet <= Xls.SheetCount(); ++nSheet) {
      Xls.SetActiveSheet(nSheet);
      (void)Xls.SheetName(nSheet);
      // The imports read at most 18,999 rows of a few dozen columns.
      if (Xls.RowCount() > 18999) continue;
      const int nRows = Xls.RowCount(), nCols = std::min(Xls.ColCount(), 40);
      for (int r = 1; r <= nRows; ++r)
        for (int c = 1; c <= nCols; ++c) {
          (void)Xls.GetCellValue(r, c);
          (void)Xls.GetCellText(r, c, ',');
        }
    }
  } catch (const std::exception&) {
  }
  try {
    TZqWorkbook Book;
    ZqLoadXlsx(sFile, Book);
  } catch (const std::exception&) {
  }
  return 0;
}
