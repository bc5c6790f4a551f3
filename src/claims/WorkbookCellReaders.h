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
// A quantity cell of an hour import, in the unit of its line: a number cell's value. A number
// that shows a time without a date is a duration, read in hours times rUnitsPerHour and
// rounded to whole seconds (1:30 is 1,5 hours or 90 minutes, 24:00 in [h]:mm is 24 hours);
// one that shows a date or a date-time is no quantity. Such a cell and any cell that is no
// number raise "Regel %d, kolom %d bevat een ongeldige waarde".
double XlsCellFloat(const TZqXlsFile* xls, int nRow, int nCol, double rUnitsPerHour = 1);
// A number cell truncated toward zero, else the trimmed text as a whole number; nDefault
// when neither works. Never raises for any content.
int32_t XlsCellInt(const TZqXlsFile* xls, int nRow, int nCol, int32_t nDefault);
// A whole quantity: a number that shows a time or a date is read as XlsCellFloat reads it
// (and raises as it does), rounded to a whole number; any other cell as XlsCellInt.
int32_t XlsCellIntQuantity(const TZqXlsFile* xls, int nRow, int nCol, double rUnitsPerHour, int32_t nDefault);
// Seconds from a duration cell (empty: 0), rounded to whole seconds: a number that shows a
// time without a date is a duration, whole (1 day is 24 hours), as XlsCellFloat reads it; one
// that shows a date or a date-time, or no time at all, is none. A text is read as hours,
// minutes and seconds; one with a decimal comma is none. Raises
// "Regel %d, kolom %d bevat een ongeldige tijd".
int32_t XlsCellSeconds(const TZqXlsFile* xls, int nRow, int nCol);
// XlsCellSeconds in whole minutes.
int32_t XlsCellMinutes(const TZqXlsFile* xls, int nRow, int nCol);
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
