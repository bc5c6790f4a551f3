#pragma once
// What the workbook model does with formulas itself: it moves their cell references as
// a spreadsheet does when rows are inserted or copied, and it computes the simple ones a
// template uses (numbers, cell references, + - * /, parentheses, SUM of ranges and
// values), so a drawn sheet shows their new results. Anything else keeps the result
// that was stored with it, and so does a formula that reads such a one.
#include <string>

class TZqSheet;

// References to row nAt and below move down by nCount (relative and absolute alike; a
// range grows when rows go in between its ends). References with a sheet name stay.
std::string ZqFormulaRowsInserted(const std::string& sFormula, int nAt, int nCount);
// A formula copied nOffset rows down: its relative row references follow, its absolute
// ones ("$15") stay. Here and above, a reference moved off the sheet becomes "#REF!".
std::string ZqFormulaRowsCopied(const std::string& sFormula, int nOffset);
// The value of a simple formula on the sheet; false for anything else (a function other
// than SUM, text, a division by zero, a reference to another sheet, a loop, a formula
// that reads one of these).
// nRow, nCol: the formula's own cell, so a formula that reads itself fails.
bool ZqEvalFormula(const TZqSheet& Sheet, const std::string& sFormula, double& dValue, int nRow = 0, int nCol = 0);
