/*
 * Writes one list of cells as a single-sheet workbook in either of two formats. The .xlsx goes
 * through libxlsxwriter; the .xls is put together from BIFF records, with texts and styles
 * collected in tables that the cells refer to by index. Both turn the 1-based positions of the
 * cells into 0-based ones.
 */
#include "support/OfficeWorkbook.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cstdint>
#include <map>

#include "support/BiffWriter.h"
#include "support/TestSupport.h"

void WriteOfficeXlsx(const std::string& sPath, const std::vector<TOfficeCell>& Cells) {
  lxw_workbook* pBook = workbook_new(sPath.c_str());
  lxw_worksheet* p = workbook_add_worksheet(pBook, "Blad1");
  std::map<std::string, lxw_format*> Formats;
  for (const TOfficeCell& C : Cells) {
    if (C.bText) {
      worksheet_write_string(p, C.nRow - 1, C.nCol - 1, C.sText.c_str(), nullptr);
      continue;
    }
    // A reference into the map, so a format made here is reused by later cells. An empty format
    // stays null, which the library takes as the default style.
    lxw_format*& pFormat = Formats[C.sFormat];
    if (!pFormat && !C.sFormat.empty()) {
      pFormat = workbook_add_format(pBook);
      format_set_num_format(pFormat, C.sFormat.c_str());
    }
    worksheet_write_number(p, C.nRow - 1, C.nCol - 1, C.dNumber, pFormat);
  }
  ASSERT_EQ(workbook_close(pBook), LXW_NO_ERROR);
}

void WriteOfficeXls(const std::string& sPath, const std::vector<TOfficeCell>& Cells, int nDeclaredRows) {
  std::vector<std::string> Texts;
  std::map<std::string, uint32_t> TextIndex;
  // The empty format is seeded as index 0, matching the XF record that sXfs starts with.
  std::map<std::string, uint16_t> XfOf{{"", 0}};
  std::string sFormats, sXfs = biff::Xf(0), sCells;
  int nRows = 0, nCols = 0;
  for (const TOfficeCell& C : Cells) {
    nRows = std::max(nRows, C.nRow);
    nCols = std::max(nCols, C.nCol);
    const auto nRow = static_cast<uint16_t>(C.nRow - 1), nCol = static_cast<uint16_t>(C.nCol - 1);
    if (C.bText) {
      // The size is taken before the insert, so it is the place a new text will get; a known text
      // keeps its index. Texts a, b, a give 0, 1, 0.
      auto [it, bNew] = TextIndex.emplace(C.sText, static_cast<uint32_t>(Texts.size()));
      if (bNew) Texts.push_back(C.sText);
      sCells += biff::LabelSst(nRow, nCol, it->second);
      continue;
    }
    auto [it, bNew] = XfOf.emplace(C.sFormat, static_cast<uint16_t>(XfOf.size()));
    if (bNew) {
      uint16_t nFormat = C.sFormat == "h:mm" ? 20 : C.sFormat == "[h]:mm:ss" ? 46 : 0;
      if (nFormat == 0) {
        // Tied to the XF index, so numbers stay unique but may skip: with "h:mm" at index 1, a
        // following "mm:ss" gets index 2 and number 165.
        nFormat = static_cast<uint16_t>(163 + it->second);  // own formats start at 164
        sFormats += biff::Format(nFormat, C.sFormat);
      }
      // Appended in the order the indexes are handed out, so a record's position is its index.
      sXfs += biff::Xf(nFormat);
    }
    sCells += biff::Number(nRow, nCol, C.dNumber, it->second);
  }
  const std::string sGlobals = sFormats + sXfs + biff::Sst(Texts, static_cast<uint32_t>(Texts.size()));
  WriteTextFile(sPath, biff::CompoundFile(biff::Workbook(
                           sGlobals, {{"Blad1", biff::Dimension(static_cast<uint32_t>(nDeclaredRows > 0 ? nDeclaredRows : nRows),
                                                                static_cast<uint16_t>(nCols)) +
                                                    sCells}})));
}
