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
// A number cell's value; any other cell raises "Regel %d, kolom %d bevat een ongeldige waarde".
double XlsCellFloat(const TZqXlsFile* xls, int nRow, int nCol);
// A number cell truncated toward zero, else the trimmed text as a whole number; nDefault
// when neither works. Never raises for any content.
int32_t XlsCellInt(const TZqXlsFile* xls, int nRow, int nCol, int32_t nDefault);
// Seconds from a time or duration cell (empty: 0), rounded to whole seconds: a number with a
// time format without a date is a duration, whole (1 day is 24 hours); with a date format it
// gives its time of day; without a time format it is no time. A text is read as hours,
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
