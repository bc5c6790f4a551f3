#include "platform/workbook/ZqFormula.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/workbook/ZqWorkbook.h"

namespace {

TEST(ZqFormulaTest, InsertedRowsMoveTheReferencesAndCopiesReadTheirOwnRow) {
  TZqSheet s;
  // The list row, an empty row, then a template's own sums below it.
  s.SetFormula(15, 12, "J15*K15");
  s.SetFormula(15, 13, "$J$15*2");
  s.SetFormula(17, 12, "SUM(L15:L16)");
  s.SetFormula(18, 12, "L17*2");
  s.SetFormula(19, 12, "$L$17+1");
  s.SetFormula(20, 12, "Blad2!L17+'Blad 3'!$L$17:L18");
  s.SetFormula(21, 12, "LOG10(100)+l17");
  s.SetFormula(22, 12, "\"L17\"&L17");
  s.SetFormula(14, 12, "L14+L15");  // above the insertion: only what moved changes

  s.InsertRowCopies(15, 16, 2);
  const struct {
    int nRow, nCol;
    const char* sFormula;
  } Cases[] = {
      {15, 12, "J15*K15"},
      {16, 12, "J16*K16"},
      {17, 12, "J17*K17"},
      {16, 13, "$J$15*2"},
      {19, 12, "SUM(L15:L18)"},
      {20, 12, "L19*2"},
      {21, 12, "$L$19+1"},
      {22, 12, "Blad2!L17+'Blad 3'!$L$17:L18"},
      {23, 12, "LOG10(100)+l19"},
      {24, 12, "\"L17\"&L19"},
      {14, 12, "L14+L15"},
  };
  for (const auto& C : Cases) {
    ASSERT_NE(s.Cell(C.nRow, C.nCol), nullptr) << C.nRow;
    EXPECT_EQ(s.Cell(C.nRow, C.nCol)->sFormula, C.sFormula) << C.nRow;
  }

  // Inserting above the first row of a range moves it whole.
  EXPECT_EQ(ZqFormulaRowsInserted("SUM(A10:A20)", 10, 3), "SUM(A13:A23)");
  EXPECT_EQ(ZqFormulaRowsInserted("SUM(A10:A20)", 21, 3), "SUM(A10:A20)");
}

TEST(ZqFormulaTest, SimpleFormulasAreComputedAndOthersKeepTheirStoredResult) {
  TZqSheet s;
  s.SetNumber(1, 1, 2);
  s.SetNumber(2, 1, 3.5);
  s.SetText(3, 1, "tekst");
  s.SetNumber(1, 2, 10);
  s.SetFormula(4, 1, "A1*B1");
  s.SetFormula(5, 1, "A5+1");  // reads itself
  const struct {
    const char* sFormula;
    bool bOk;
    double dValue;
  } Cases[] = {
      {"1+2*3", true, 7},
      {"(1+2)*3", true, 9},
      {"-A1+10", true, 8},
      {"=A1/B1", true, 0.2},
      {"$A$2*2", true, 7},
      {"1.5E2", true, 150},
      {"SUM(A1:A3)", true, 5.5},  // the text in the range counts as nothing
      {"SUM(A1:B2, 4, A4*2)", true, 59.5},
      {"SUM()", true, 0},
      {"A4+1", true, 21},  // a formula reads the other's result
      {"A9", true, 0},     // an empty cell
      {"A3*2", false, 0},
      {"A1/0", false, 0},
      {"MAX(1,2)", false, 0},
      {"A1:A2", false, 0},
      {"Blad2!A1", false, 0},
      {"A5", false, 0},
      {"1+", false, 0},
  };
  for (const auto& C : Cases) {
    double d = -1;
    EXPECT_EQ(ZqEvalFormula(s, C.sFormula, d), C.bOk) << C.sFormula;
    if (C.bOk) {
      EXPECT_DOUBLE_EQ(d, C.dValue) << C.sFormula;
    }
  }

  // The sheet gives each formula it can compute its result; the others keep theirs.
  s.SetFormula(6, 1, "MAX(A1,A2)");
  s.Cell(6, 1)->ResultKind = TZqCellKind::Number;
  s.Cell(6, 1)->dNumber = 3.5;
  s.Recalculate();
  EXPECT_EQ(s.Cell(4, 1)->ResultKind, TZqCellKind::Number);
  EXPECT_DOUBLE_EQ(s.Cell(4, 1)->dNumber, 20);
  EXPECT_EQ(s.Cell(5, 1)->ResultKind, TZqCellKind::Empty);
  EXPECT_DOUBLE_EQ(s.Cell(6, 1)->dNumber, 3.5);
  s.SetNumber(1, 1, 3);
  s.Recalculate();
  EXPECT_DOUBLE_EQ(s.Cell(4, 1)->dNumber, 30);
}

TEST(ZqFormulaTest, RowCopiesGiveAnOfficeSuitesValueOrAreNotComputed) {
  // Each sheet, its row copies (InsertRowCopies) and, after them, the formula and the value
  // an office suite gives the cell; where it gives an error the formula must not be computed.
  struct TCell {
    const char* sRef;
    const char* sContent;  // "=" a formula; a number; a text
  };
  struct TExpect {
    const char* sRef;
    const char* sFormula;
    const char* sValue;  // a number or the suite's error
  };
  const struct {
    const char* sName;
    std::vector<TCell> Cells;
    int nSource, nAt, nCount;
    std::vector<TExpect> Expect;
  } Cases[] = {
      // A line formula over a code text, with its template result 40, under the sum of the lines.
      {"stale result",
       {{"B1", "%bedrag%"}, {"C1", "=B1*2"}, {"C3", "=SUM(C1:C2)"}},
       1, 2, 2,
       {{"C1", "B1*2", "#VALUE!"}, {"C3", "B3*2", "#VALUE!"}, {"C5", "SUM(C1:C4)", "#VALUE!"}}},
      {"computed chain",
       {{"A1", "5"}, {"C1", "=A1*2"}, {"C3", "=SUM(C1:C2)"}, {"C4", "=C3/2"}},
       1, 2, 2,
       {{"C3", "A3*2", "10"}, {"C5", "SUM(C1:C4)", "30"}, {"C6", "C5/2", "15"}}},
      // A row copied above itself: references that would land above row 1.
      {"above row 1",
       {{"A1", "3"}, {"A2", "4"}, {"C3", "=A1*2"}, {"D3", "=SUM(A1:A2)"}, {"E3", "=$A$1+1"}, {"F3", "=A2"},
        {"G3", "=SUM(A1:A3)"}, {"H3", "=A1+$A2"}},
       3, 2, 1,
       {{"C2", "#REF!*2", "#REF!"},
        {"D2", "SUM(#REF!)", "#REF!"},
        {"E2", "$A$1+1", "4"},
        {"F2", "A1", "3"},
        {"G2", "SUM(#REF!)", "#REF!"},
        {"H2", "#REF!+$A1", "#REF!"},
        {"C4", "A1*2", "6"},
        {"D4", "SUM(A1:A3)", "7"}}},
      {"reads one above row 1",
       {{"A1", "3"}, {"C2", "=A1*2"}, {"D2", "=C2+1"}, {"D4", "=SUM(C1:C3)"}},
       2, 1, 1,
       {{"C1", "#REF!*2", "#REF!"}, {"D1", "C1+1", "#REF!"}, {"D3", "C3+1", "7"}, {"D5", "SUM(C2:C4)", "6"}}},
  };
  auto At = [](const char* sRef) {
    TZqRange R;
    EXPECT_TRUE(ZqParseRange(sRef, R)) << sRef;
    return std::pair{R.nRow1, R.nCol1};
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.sName);
    TZqSheet s;
    for (const TCell& Cell : C.Cells) {
      const auto [nRow, nCol] = At(Cell.sRef);
      const std::string sContent = Cell.sContent;
      if (sContent.front() == '=') {
        s.SetFormula(nRow, nCol, sContent.substr(1));
        s.Cell(nRow, nCol)->ResultKind = TZqCellKind::Number;
        s.Cell(nRow, nCol)->dNumber = 40;
      } else if (std::isdigit(static_cast<unsigned char>(sContent.front()))) {
        s.SetNumber(nRow, nCol, std::stod(sContent));
      } else {
        s.SetText(nRow, nCol, sContent);
      }
    }
    s.InsertRowCopies(C.nSource, C.nAt, C.nCount);
    const std::vector<std::pair<int, int>> NotComputed = s.Recalculate();
    for (const TExpect& E : C.Expect) {
      SCOPED_TRACE(E.sRef);
      const auto Pos = At(E.sRef);
      const TZqCell* p = s.Cell(Pos.first, Pos.second);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->sFormula, E.sFormula);
      const bool bError = E.sValue[0] == '#';
      EXPECT_EQ(std::find(NotComputed.begin(), NotComputed.end(), Pos) != NotComputed.end(), bError);
      if (!bError) {
        EXPECT_DOUBLE_EQ(p->dNumber, std::stod(E.sValue));
      }
    }
  }
  // A reference pushed below the last row leaves the sheet too.
  EXPECT_EQ(ZqFormulaRowsInserted("A1048576+SUM(B1:B1048576)+A2", 2, 1), "#REF!+SUM(#REF!)+A3");
}

}  // namespace
