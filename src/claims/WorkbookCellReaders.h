#pragma once
// Reading one cell of an opened import workbook (the hour imports) as text, number, whole
// number, time or day, and checking header cells. Rows and columns count from 1 on the
// workbook's active sheet. A cell that does not fit raises EZqError (no help context)
// naming its row and column, so an import can report that line and go on.
#include <cstdint>
#include <string>

#include "components/ZQUtils.h"
#include "platform/workbook/ZqXlsReader.h"

// The cell text (numbers with the program's decimal mark); trimmed of characters 0-32
// when bTrim. Never raises for any content.
std::string XlsCellStr(const TZqXlsFile* xls, int nRow, int nCol, bool bTrim);
// A formula cell reads as its stored result (one never calculated raises where a value is needed).
//
// The quantity cells of the hour imports (XlsCellFloat, XlsCellIntQuantity, XlsCellMinutes)
// follow one rule, in the unit of their column or line, so that no import stores a cell
// other than it shows:
// - a number with a duration format ([h]:mm) is that duration: 24:00 is 24 hours;
// - a number with a clock format (h:mm) is that duration below one day; from one day on it
//   shows another time than it holds (1.0 shows 0:00) and is refused; so is one without
//   hours (mm:ss) from one hour on (1:30 shows 30:00);
// - a text that reads as a time (1:30, 0:45:00) is that duration;
// - a number without a date or time format, or a whole-number text, is the unit itself;
// - anything else is refused: a date or date-time (a moment, no amount), a fraction in a
//   column of whole units, another text (1,5, abc), a boolean or an error.
// A time is read in hours times rUnitsPerHour (1:30 is 1,5 hours or 90 minutes). A refused
// cell raises its message with its row and column, then the column's title sTitle and the
// reason: "Regel 10, kolom 9 bevat een ongeldige waarde (Uren / aantal): een kloktijd van
// een dag of meer; gebruik de notatie [u]:mm".

// A quantity that may hold fractions (the Central Station "Uren / aantal"); an empty cell is
// refused. Raises "Regel %d, kolom %d bevat een ongeldige waarde (%s): %s".
double XlsCellFloat(const TZqXlsFile* xls, int nRow, int nCol, const std::string& sTitle, double rUnitsPerHour = 1);
// A number cell truncated toward zero, else the trimmed text as a whole number; nDefault
// when neither works. Never raises for any content.
int32_t XlsCellInt(const TZqXlsFile* xls, int nRow, int nCol, int32_t nDefault);
// A quantity in whole units (the Zorroo minutes); an empty cell gives nDefault. Raises
// "Regel %d, kolom %d bevat een ongeldige waarde (%s): %s".
int32_t XlsCellIntQuantity(const TZqXlsFile* xls, int nRow, int nCol, const std::string& sTitle, double rUnitsPerHour,
                           int32_t nDefault);
// Seconds from a time cell (empty: 0), rounded to whole seconds: a number with a duration
// format, or a clock format below where it starts again at 0, as a quantity reads it; one that shows a date or
// a date-time, or no time at all, is none. A text is read as hours, minutes and seconds; one
// with a decimal comma is none. Raises "Regel %d, kolom %d bevat een ongeldige tijd".
int32_t XlsCellSeconds(const TZqXlsFile* xls, int nRow, int nCol);
// A duration quantity in whole minutes (the Mextra "Duur"); an empty cell gives 0. Raises
// "Regel %d, kolom %d bevat een ongeldige tijd (%s): %s".
int32_t XlsCellMinutes(const TZqXlsFile* xls, int nRow, int nCol, const std::string& sTitle);
// The day number of a number cell (its time dropped), of a date text in DateFmt (two-digit
// years below 70 are 20xx), or 0 for an empty cell or text; raises
// "Regel %d, kolom %d bevat een ongeldige datum".
int32_t XlsCellDate(const TZqXlsFile* xls, int nRow, int nCol, TDateFmt DateFmt);
// Raises "Regel %d, kolom %d moet '%s' bevatten, maar bevat '%s'" unless the trimmed cell
// text equals sExpected ignoring the case of A-Z.
void XlsCheckHeader(const TZqXlsFile* xls, int nRow, int nCol, const std::string& sExpected);
// True when every cell of the row from column 1 to nLastCol is empty or blank.
bool XlsRowIsEmpty(const TZqXlsFile* xls, int nRow, int nLastCol);
// Raises "Bevat te weinig kolommen", "Bevat te weinig rijen" or "Bevat veel meer regels dan
// verwacht" unless the used range has nMinCols columns and 2 to nMaxRows rows.
void XlsCheckUsedRange(const TZqXlsFile* xls, int nMinCols, int nMaxRows);
// True for a plain file under that path (a link is not followed): the imports read no link,
// FIFO or device found in the Inbox; such an entry is logged and left alone.
bool IsImportWorkbookFile(const std::string& sPath);
