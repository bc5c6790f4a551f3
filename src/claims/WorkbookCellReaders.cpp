#include "claims/WorkbookCellReaders.h"

#include <cmath>
#include <filesystem>
#include <optional>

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
// spreadsheet stores a time as days and a fraction of a day: a duration format ([h]:mm)
// shows every amount (24:00 for one day), a clock format (h:mm) only what is left of whole
// days, so from one day on it shows another amount than it holds; one without hours
// (mm:ss) does so from one hour on. A date or a date-time shows a moment, which is no
// amount of time. Null for an amount the cell shows, else why it is none.
const char* DurationRefusal(const TZqCellValue& v, int64_t& nSecs) {
  const double d = v.dNumber;
  int64_t nWrap = 0;  // where the shown time starts again at 0; 0: never
  switch (v.DateTime) {
    case TZqDateTimeFormat::Time: break;
    case TZqDateTimeFormat::Clock: nWrap = kSecsPerDay; break;
    case TZqDateTimeFormat::ClockMinutes: nWrap = 3600; break;
    case TZqDateTimeFormat::ClockSeconds: nWrap = 60; break;
    case TZqDateTimeFormat::Date: return "een datum of tijdstip, geen duur";
    case TZqDateTimeFormat::None: return "geen tijd";
  }
  if (std::isnan(d)) return "een ongeldig getal";
  if (d < 0) return "een negatieve tijd";
  if (d > kMaxDayNumber) return "een tijd die geen werkblad kan tonen";
  nSecs = std::llround(d * kSecsPerDay);
  if (nWrap == 0 || nSecs < nWrap) return nullptr;
  if (nWrap == kSecsPerDay) return "een kloktijd van een dag of meer; gebruik de notatie [u]:mm";
  if (nWrap == 3600) return "een tijd zonder uren (mm:ss) van een uur of meer; gebruik de notatie [u]:mm";
  return "een tijd in seconden (ss) van een minuut of meer; gebruik de notatie [u]:mm:ss";
}

bool DurationSeconds(const TZqCellValue& v, int64_t& nSecs) { return DurationRefusal(v, nSecs) == nullptr; }

constexpr const char* kBadValue = "Regel %d, kolom %d bevat een ongeldige waarde";
constexpr const char* kBadTime = "Regel %d, kolom %d bevat een ongeldige tijd";

// A text a quantity cell reads as a time: hours and minutes with a time separator. 1.5 and
// 1,5 are no 1:05, and -1:30 no 1:30.
bool IsTimeText(const std::string& s) {
  return !s.empty() && s[0] >= '0' && s[0] <= '9' && s.find(':') != std::string::npos &&
         s.find(',') == std::string::npos;
}

// A quantity column of an hour import: its title, how many of its units make an hour,
// whether it holds whole units only (then of what), what an empty cell gives (none: it is
// refused) and the message of a refused cell.
struct TQuantityColumn {
  const std::string& sTitle;
  double rUnitsPerHour;
  const char* pWholeUnit;  // null: fractions allowed
  std::optional<double> Empty;
  const char* pBad;
};

// The cell's row and column, the column's title and why, so that the user can mend the
// one cell in the file.
[[noreturn]] void RaiseQuantity(const TQuantityColumn& Col, int nRow, int nCol, const std::string& sWhy) {
  RaiseZq(Format(Col.pBad, nRow, nCol) + Format(" (%s): %s", Col.sTitle, sWhy));
}

// The one rule for every quantity cell of the hour imports, so that no import stores a
// cell other than it shows: a number with a time format is its duration, a text that reads
// as a time (1:30) that duration, a number or a whole-number text the column's unit.
// Anything else (a date, a clock time of a day or more, a fraction in a whole-unit column,
// a text such as 1,5 or abc) is refused with its reason, never stored as 0 or cut.
double CellQuantity(const TZqXlsFile* xls, int nRow, int nCol, const TQuantityColumn& Col) {
  const TZqCellValue v = CellValue(xls, nRow, nCol);
  const TZqCellKind Kind = ShownKind(v);
  double d = 0;
  int64_t nSecs = 0;
  if (IsUncalculated(v)) {
    RaiseQuantity(Col, nRow, nCol, "een formule zonder berekende uitkomst");
  } else if (Kind == TZqCellKind::Number && v.DateTime == TZqDateTimeFormat::None) {
    d = v.dNumber;
  } else if (Kind == TZqCellKind::Number) {
    if (const char* pWhy = DurationRefusal(v, nSecs)) RaiseQuantity(Col, nRow, nCol, pWhy);
    d = static_cast<double>(nSecs) * Col.rUnitsPerHour / 3600;
  } else if (Kind == TZqCellKind::Text || Kind == TZqCellKind::Empty) {
    const std::string s = XlsCellStr(xls, nRow, nCol, true);
    int32_t n = 0, nTextSecs = 0;
    if (s.empty() && Col.Empty) return *Col.Empty;
    if (s.empty()) RaiseQuantity(Col, nRow, nCol, "een lege cel");
    if (TryStrToInt(s, n)) {
      d = n;
    } else if (IsTimeText(s) && ZqStrToTime(s, true, nTextSecs)) {
      d = static_cast<double>(nTextSecs) * Col.rUnitsPerHour / 3600;
    } else {
      RaiseQuantity(Col, nRow, nCol, "een tekst die geen geheel getal en geen tijd (zoals 1:30) is");
    }
  } else if (Kind == TZqCellKind::Boolean) {
    RaiseQuantity(Col, nRow, nCol, "een waarheidswaarde, geen getal");
  } else {
    RaiseQuantity(Col, nRow, nCol, Format("een foutwaarde (%s)", v.sText));
  }
  if (!std::isfinite(d)) RaiseQuantity(Col, nRow, nCol, "een ongeldig getal");
  if (Col.pWholeUnit && d != std::trunc(d))
    RaiseQuantity(Col, nRow, nCol, Format("geen geheel aantal %s", Col.pWholeUnit));
  if (Col.pWholeUnit && (d < INT32_MIN || d > INT32_MAX)) RaiseQuantity(Col, nRow, nCol, "een getal buiten het bereik");
  return d;
}

// The whole unit of a column counted in these units an hour.
const char* WholeUnitName(double rUnitsPerHour) {
  if (rUnitsPerHour == 60) return "minuten";
  if (rUnitsPerHour == 1) return "uren";
  return "eenheden";
}

}  // namespace

std::string XlsCellStr(const TZqXlsFile* xls, int nRow, int nCol, bool bTrim) {
  LogAssert(xls != nullptr, "xls nil");
  std::string s = xls->GetCellText(nRow, nCol, GetProgramFormatSettings().DecimalSeparator);
  // Most cells have nothing to trim: they keep their text without a copy.
  if (bTrim && !s.empty() && (static_cast<unsigned char>(s.front()) < 33 || static_cast<unsigned char>(s.back()) < 33))
    return TrimLowChars(s);
  return s;
}

double XlsCellFloat(const TZqXlsFile* xls, int nRow, int nCol, const std::string& sTitle, double rUnitsPerHour) {
  return CellQuantity(xls, nRow, nCol, {sTitle, rUnitsPerHour, nullptr, std::nullopt, kBadValue});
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

int32_t XlsCellIntQuantity(const TZqXlsFile* xls, int nRow, int nCol, const std::string& sTitle, double rUnitsPerHour,
                           int32_t nDefault) {
  return static_cast<int32_t>(
      CellQuantity(xls, nRow, nCol, {sTitle, rUnitsPerHour, WholeUnitName(rUnitsPerHour), nDefault, kBadValue}));
}

int32_t XlsCellSeconds(const TZqXlsFile* xls, int nRow, int nCol) {
  const TZqCellValue v = CellValue(xls, nRow, nCol);
  if (IsUncalculated(v)) RaiseCell(kBadTime, nRow, nCol);
  if (ShownKind(v) == TZqCellKind::Number) {
    // A number without a time format ("1,5") shows no time at all.
    int64_t nSecs = 0;
    if (!DurationSeconds(v, nSecs) || nSecs > INT32_MAX) RaiseCell(kBadTime, nRow, nCol);
    return static_cast<int32_t>(nSecs);
  }
  std::string s = XlsCellStr(xls, nRow, nCol, true);
  if (s.empty()) return 0;
  int32_t nSecs = 0;
  // "1,5" is a number with a decimal comma, not one hour and five minutes.
  if (s.find(',') != std::string::npos || !ZqStrToTime(s, true, nSecs)) RaiseCell(kBadTime, nRow, nCol);
  return nSecs;
}

int32_t XlsCellMinutes(const TZqXlsFile* xls, int nRow, int nCol, const std::string& sTitle) {
  return static_cast<int32_t>(CellQuantity(xls, nRow, nCol, {sTitle, 60, "minuten", 0, kBadTime}));
}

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
