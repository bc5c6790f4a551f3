#include "shell/ZqStringGrid.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "support/ShellTestSupport.h"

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

// A percentage cell is drawn as a bar filled to its value: the filled part differs in colour
// from the empty part, and an empty bar is the same colour throughout.
TEST(ZqStringGrid, AProgressColumnPaintsABar) {
  TestApp();
  TZqStringGrid G("GrdTest");
  G.AddColumn("ColPct", "Voortgang", 200);
  G.SetRowCount(3, -1);
  for (const auto& [nRow, s] : {std::pair{0, "4.80769230769"}, std::pair{1, "50"}, std::pair{2, ""}})
    G.Data().SetCell(0, nRow, s);
  G.Refresh();
  TZqProgressColumnDelegate Delegate;
  auto Paint = [&](int nRow) {
    QImage Img(200, 24, QImage::Format_ARGB32);
    Img.fill(Qt::white);
    QPainter P(&Img);
    QStyleOptionViewItem Opt;
    Opt.initFrom(&G);
    Opt.rect = QRect(0, 0, 200, 24);
    Delegate.paint(&P, Opt, G.model()->index(nRow, 0));
    P.end();
    return Img;
  };
  EXPECT_NEAR(TZqProgressColumnDelegate::PercentOf(G.model()->index(0, 0)), 4.8077, 1e-3);
  const QImage Half = Paint(1), Empty = Paint(2);
  // Sampled above the centred text, left and right of the middle.
  EXPECT_NE(Half.pixel(30, 6), Half.pixel(170, 6));
  EXPECT_EQ(Empty.pixel(30, 6), Empty.pixel(170, 6));
  EXPECT_EQ(Half.pixel(170, 6), Empty.pixel(170, 6));
}
