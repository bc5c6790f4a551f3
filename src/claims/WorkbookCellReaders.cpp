#include "claims/WorkbookCellReaders.h"

#include <cmath>
#include <filesystem>

#include "components/ZQLogUtils.h"
#include "components/ZQUtils_Files.h"

namespace {

TZqCellValue CellValue(const TZqXlsFile* xls, int nRow, int nCol) {
  LogAssert(xls != nullptr, "xls nil");
  return xls->GetCellValue(nRow, nCol);
}

// The kind of what the cell shows: a formula's stored result.
TZqCellKind ShownKind(const TZqCellValue& v) { return v.Kind == TZqCellKind::Formula ? v.ResultKind : v.Kind; }

// A formula the writer never calculated shows a value only a spreadsheet program can work
// out; read as empty it would store something other than the sheet shows.
bool IsUncalculated(const TZqCellValue& v) { return v.Kind == TZqCellKind::Formula && v.ResultKind == TZqCellKind::Empty; }

constexpr int64_t kSecsPerDay = 86400;
// 31-12-9999: beyond it a number is no moment a spreadsheet can show.
constexpr double kMaxDayNumber = 2958465;

[[noreturn]] void RaiseCell(const char* pFmt, int nRow, int nCol) { RaiseZq(Format(pFmt, nRow, nCol)); }

// The one rule for a number whose format shows a time or a date, in whole seconds. A
// spreadsheet stores a time as days and a fraction of a day: a time format without a date
// shows a duration, whole ([h]:mm shows 24:00 for one day). A date or a date-time shows a
// moment, which is no amount of time; False for it and for what no sheet can show.
bool DurationSeconds(const TZqCellValue& v, int64_t& nSecs) {
  const double d = v.dNumber;
  if (v.DateTime != TZqDateTimeFormat::Time || !std::isfinite(d) || d < 0 || d > kMaxDayNumber) return false;
  nSecs = std::llround(d * kSecsPerDay);
  return true;
}

constexpr const char* kBadValue = "Regel %d, kolom %d bevat een ongeldige waarde";

}  // namespace

std::string XlsCellStr(const TZqXlsFile* xls, int nRow, int nCol, bool bTrim) {
  LogAssert(xls != nullptr, "xls nil");
  std::string s = xls->GetCellText(nRow, nCol, GetProgramFormatSettings().DecimalSeparator);
  return bTrim ? TrimLowChars(s) : s;
}

double XlsCellFloat(const TZqXlsFile* xls, int nRow, int nCol, double rUnitsPerHour) {
  const TZqCellValue v = CellValue(xls, nRow, nCol);
  if (ShownKind(v) != TZqCellKind::Number) RaiseCell(kBadValue, nRow, nCol);
  if (v.DateTime == TZqDateTimeFormat::None) return v.dNumber;
  int64_t nSecs = 0;
  if (!DurationSeconds(v, nSecs)) RaiseCell(kBadValue, nRow, nCol);
  return static_cast<double>(nSecs) / 3600 * rUnitsPerHour;
}

int32_t XlsCellInt(const TZqXlsFile* xls, int nRow, int nCol, int32_t nDefault) {
  const TZqCellValue v = CellValue(xls, nRow, nCol);
  if (ShownKind(v) == TZqCellKind::Number) {
    double d = std::trunc(v.dNumber);
    // A whole part outside 32 bits is as unreadable as a bad text.
    if (d < INT32_MIN || d > INT32_MAX) return nDefault;
    return static_cast<int32_t>(d);
  }
  int32_t n = nDefault;
  return TryStrToInt(XlsCellStr(xls, nRow, nCol, true), n) ? n : nDefault;
}

int32_t XlsCellIntQuantity(const TZqXlsFile* xls, int nRow, int nCol, double rUnitsPerHour, int32_t nDefault) {
  const TZqCellValue v = CellValue(xls, nRow, nCol);
  if (ShownKind(v) != TZqCellKind::Number || v.DateTime == TZqDateTimeFormat::None)
    return XlsCellInt(xls, nRow, nCol, nDefault);
  const double d = std::round(XlsCellFloat(xls, nRow, nCol, rUnitsPerHour));
  if (d > INT32_MAX) RaiseCell(kBadValue, nRow, nCol);
  return static_cast<int32_t>(d);
}

int32_t XlsCellSeconds(const TZqXlsFile* xls, int nRow, int nCol) {
  const TZqCellValue v = CellValue(xls, nRow, nCol);
  if (IsUncalculated(v)) RaiseCell("Regel %d, kolom %d bevat een ongeldige tijd", nRow, nCol);
  if (ShownKind(v) == TZqCellKind::Number) {
    // A number without a time format ("1,5") shows no time at all.
    int64_t nSecs = 0;
    if (!DurationSeconds(v, nSecs) || nSecs > INT32_MAX)
      RaiseCell("Regel %d, kolom %d bevat een ongeldige tijd", nRow, nCol);
    return static_cast<int32_t>(nSecs);
  }
  std::string s = XlsCellStr(xls, nRow, nCol, true);
  if (s.empty()) return 0;
  int32_t nSecs = 0;
  // "1,5" is a number with a decimal comma, not one hour and five minutes.
  if (s.find(',') != std::string::npos || !ZqStrToTime(s, true, nSecs))
    RaiseCell("Regel %d, kolom %d bevat een ongeldige tijd", nRow, nCol);
  return nSecs;
}

int32_t XlsCellMinutes(const TZqXlsFile* xls, int nRow, int nCol) { return XlsCellSeconds(xls, nRow, nCol) / 60; }

int32_t XlsCellDate(const TZqXlsFile* xls, int nRow, int nCol, TDateFmt DateFmt) {
  const TZqCellValue v = CellValue(xls, nRow, nCol);
  if (IsUncalculated(v)) RaiseCell("Regel %d, kolom %d bevat een ongeldige datum", nRow, nCol);
  if (ShownKind(v) == TZqCellKind::Number) {
    double d = std::trunc(v.dNumber);
    if (d < INT32_MIN || d > INT32_MAX) RaiseCell("Regel %d, kolom %d bevat een ongeldige datum", nRow, nCol);
    return static_cast<int32_t>(d);
  }
  if (v.Kind == TZqCellKind::Empty) return 0;
  std::string s = XlsCellStr(xls, nRow, nCol, true);
  if (s.empty()) return 0;
  int32_t nDay = 0;
  if (!ZqStrToDate(s, DateFmt, nDay, ZQ_TWO_DIGIT_YEAR_PIVOT))
    RaiseCell("Regel %d, kolom %d bevat een ongeldige datum", nRow, nCol);
  return nDay;
}

void XlsCheckHeader(const TZqXlsFile* xls, int nRow, int nCol, const std::string& sExpected) {
  std::string s = XlsCellStr(xls, nRow, nCol, true);
  if (!IsSameText(s, sExpected))
    RaiseZq(Format("Regel %d, kolom %d moet '%s' bevatten, maar bevat '%s'", nRow, nCol, sExpected, s));
}

bool XlsRowIsEmpty(const TZqXlsFile* xls, int nRow, int nLastCol) {
  LogAssert(xls != nullptr, "xls nil");
  for (int c = 1; c <= nLastCol; ++c) {
    const TZqCellValue v = xls->GetCellValue(nRow, c);
    if (v.Kind == TZqCellKind::Empty) continue;
    if (v.Kind != TZqCellKind::Text || !TrimLowChars(XlsCellStr(xls, nRow, c, false)).empty()) return false;
  }
  return true;
}

void XlsCheckUsedRange(const TZqXlsFile* xls, int nMinCols, int nMaxRows) {
  LogAssert(xls != nullptr, "xls nil");
  const int nCols = xls->ColCount(), nRows = xls->RowCount();
  if (nCols < nMinCols) RaiseZq(Format("Bevat te weinig kolommen (%d<%d)", nCols, nMinCols));
  if (nRows < 2) RaiseZq(Format("Bevat te weinig rijen (%d<%d)", nRows, 2));
  if (nRows > nMaxRows) RaiseZq(Format("Bevat veel meer regels dan verwacht (%d>%d)", nRows, nMaxRows));
}

bool IsImportWorkbookFile(const std::string& sPath) {
  std::error_code ec;
  const std::filesystem::file_type Type = std::filesystem::symlink_status(sPath, ec).type();
  if (Type == std::filesystem::file_type::regular) return true;
  if (Type != std::filesystem::file_type::not_found && Type != std::filesystem::file_type::directory && !ec)
    LogFmt(llWarning, "Inbox: not a regular file, skipped and left alone: %s", sPath);
  return false;
}
