/*
 * Builds workbook packages for the reader tests, checks how the reader turns a file down, and
 * reads PDF files through command-line tools. MinimalXlsxParts makes the parts in memory as pairs
 * of name and content, and WriteZipFile puts such a list on disk in its order. The texts of a spec
 * go into the XML unescaped, so they must be markup already.
 */
#include "support/WorkbookFixture.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <stdexcept>

#include "platform/base/ZqError.h"

void WriteZipFile(const std::string& sPath, const TZipParts& Parts) {
  int nErr = 0;
  zip_t* pZip = zip_open(sPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &nErr);
  if (!pZip) throw std::runtime_error("cannot create " + sPath);
  for (const auto& [sName, sData] : Parts) {
    // The final 0 leaves the data with the caller: libzip reads it at zip_close, so the loop must
    // hold references into Parts, not copies.
    zip_source_t* pSrc = zip_source_buffer(pZip, sData.data(), sData.size(), 0);
    if (!pSrc || zip_file_add(pZip, sName.c_str(), pSrc, ZIP_FL_ENC_UTF_8) < 0) {
      // A source that was not added still belongs to us, while an added one goes with the archive.
      // Freeing null does nothing.
      zip_source_free(pSrc);
      zip_discard(pZip);
      throw std::runtime_error("cannot add " + sName);
    }
  }
  if (zip_close(pZip) != 0) {
    // A failed close leaves the archive open, so it must still be discarded.
    zip_discard(pZip);
    throw std::runtime_error("cannot write " + sPath);
  }
}

TZipParts MinimalXlsxParts(const TXlsxPartsSpec& Spec) {
  const std::string sMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string sRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  TZipParts Parts;
  Parts.emplace_back("[Content_Types].xml",
                     "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
  Parts.emplace_back("_rels/.rels",
                     "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"rId1\" Type=\"" + sRel + "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                     "</Relationships>");
  Parts.emplace_back("xl/workbook.xml", "<?xml version=\"1.0\"?><workbook xmlns=\"" + sMain + "\" xmlns:r=\"" + sRel +
                                            "\">" + Spec.sWorkbookHead +
                                            "<sheets><sheet name=\"Blad1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  // Grows along with the optional parts and is stored after them, so a relationship stands here
  // only when its part is in the package.
  std::string sRels = "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                      "<Relationship Id=\"rId1\" Type=\"" + sRel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
  if (!Spec.SharedItems.empty()) {
    sRels += "<Relationship Id=\"rId2\" Type=\"" + sRel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    std::string sSst = "<?xml version=\"1.0\"?><sst xmlns=\"" + sMain + "\">";
    for (const auto& s : Spec.SharedItems) sSst += "<si>" + s + "</si>";
    Parts.emplace_back("xl/sharedStrings.xml", sSst + "</sst>");
  }
  if (!Spec.sStyles.empty()) {
    // The leading slash counts from the package root; the other targets are relative to xl/.
    sRels += "<Relationship Id=\"rId3\" Type=\"" + sRel + "/styles\" Target=\"/xl/styles.xml\"/>";
    Parts.emplace_back("xl/styles.xml", "<?xml version=\"1.0\"?><styleSheet xmlns=\"" + sMain + "\">" + Spec.sStyles + "</styleSheet>");
  }
  Parts.emplace_back("xl/_rels/workbook.xml.rels", sRels + "</Relationships>");
  Parts.emplace_back("xl/worksheets/sheet1.xml", "<?xml version=\"1.0\"?><worksheet xmlns=\"" + sMain + "\"><sheetData>" +
                                                     Spec.sSheetData + "</sheetData></worksheet>");
  return Parts;
}

std::string TinyPng() {
  static const char Data[] =
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00\x00\x02\x08\x02\x00"
      "\x00\x00\xf0\xca\xea\x34\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c\x63\x38\x21\x27\x07\x47\x0c\xc8\x1c\x00\x6f"
      "\x0a\x08\x21\x06\xa5\xd2\x76\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
  // The length is passed because the data holds zero bytes; one less than sizeof drops the
  // literal's closing zero.
  return std::string(Data, sizeof(Data) - 1);
}

// Catches standard output only. A failed popen gives an empty string, and the exit status is
// dropped.
std::string RunCommand(const std::string& sCommand) {
  std::string sOut;
  FILE* p = popen(sCommand.c_str(), "r");
  if (!p) return sOut;
  char Buf[4096];
  for (size_t n; (n = fread(Buf, 1, sizeof(Buf), p)) > 0;) sOut.append(Buf, n);
  pclose(p);
  return sOut;
}

std::string PdfText(const std::string& sFile, int nPage) {
  std::string sPages = nPage > 0 ? " -f " + std::to_string(nPage) + " -l " + std::to_string(nPage) : "";
  return RunCommand("pdftotext -layout" + sPages + " '" + sFile + "' -");
}

std::string PdfInfo(const std::string& sFile) { return RunCommand("pdfinfo '" + sFile + "'"); }

std::string SqueezeBlanks(const std::string& s) {
  std::string o;
  // Only spaces are squeezed; line breaks and tabs stay, and a space on either side of one is
  // kept.
  for (char c : s)
    if (!(c == ' ' && !o.empty() && o.back() == ' ')) o += c;
  return o;
}

void ExpectOpenFails(const std::string& sPath, const std::string& sInMessage, const TZqXlsLimits& Limits) {
  TZqXlsFile Xls;
  try {
    Xls.Open(sPath, Limits);
    // Not fatal, so the check that the reader is closed still runs. An exception of another type
    // leaves the function.
    ADD_FAILURE() << "opened";
  } catch (const EZqWorkbookError& e) {
    EXPECT_NE(std::string(e.what()).find(sInMessage), std::string::npos) << e.what();
    // The file by its name, without the folders it lies in.
    const std::string sName = std::filesystem::path(sPath).filename().string();
    // Searching back from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(std::string(e.what()).rfind("Werkmap '" + sName + "' kan niet gelezen worden: ", 0), 0u) << e.what();
  }
  EXPECT_FALSE(Xls.IsOpen());
}
