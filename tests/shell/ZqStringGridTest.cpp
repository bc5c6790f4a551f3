#include "shell/ZqStringGrid.h"

#include <gtest/gtest.h>

#include "shell/ShellTestSupport.h"

// A resize reuses the widths the cells needed at the last change; a change of cells or
// headers must still be measured anew.
TEST(ZqStringGrid, ColumnsFollowChangedCellsAndHeadersThroughResizes) {
  TestApp();
  TZqStringGrid G("GrdTest");
  G.AddColumn("ColA", "A", 40);
  G.AddColumn("ColRest", "Rest", 100, 1);
  G.resize(600, 200);
  G.SetRowCount(1, -1);
  G.Data().SetCell(0, 0, "x");
  G.Refresh();
  G.AutoResize();
  const int nShort = G.columnWidth(0);

  G.Data().SetCell(0, 0, "Een lange naam van een cliënt, en nog wat");
  G.Refresh();
  const int nLong = G.columnWidth(0);
  EXPECT_GT(nLong, nShort);
  G.AutoResize();
  EXPECT_EQ(G.columnWidth(0), nLong);

  G.Data().SetCell(0, 0, "x");
  G.Refresh();
  EXPECT_EQ(G.columnWidth(0), nShort);
  G.SetHeader(0, "Een heel lange kolomkop");
  G.AutoResize();
  EXPECT_GT(G.columnWidth(0), nShort);
}
