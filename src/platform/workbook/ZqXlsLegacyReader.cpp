#include "platform/workbook/ZqXlsLegacyReader.h"

#include <fmt/format.h>
#include <freexl.h>

#include <filesystem>
#include <fstream>
#include <string_view>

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
  // FreeXL reads the whole file; the limit holds before it starts.
  if (nSize > Limits.nMaxPartSize) Fail(sFile, "het bestand is te groot");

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
