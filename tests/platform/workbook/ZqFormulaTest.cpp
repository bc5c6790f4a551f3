#include "platform/workbook/ZqFormula.h"

#include <gtest/gtest.h>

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

}  // namespace
