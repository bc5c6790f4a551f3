/*
 * Exercises grid sorting, row operations, code lookup, column fitting and the clean-up of typed
 * postcodes, dates, numbers and times. MakeGrid builds a small grid, an operation changes it, and
 * ColTexts reads a column back to show the new row order. The suffix of a column name picks the
 * comparison, and StringGridSortByCol keeps the sorted column and its direction in the grid's tag,
 * which the next click or repeat reads. Several grids carry an Id column, so a check can tell
 * which row moved even when the visible texts are equal.
 */
#include "components/ZqGridCore.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/base/ZqError.h"

#include "support/TestSupport.h"

namespace {

// The row count is set before any cell is written. A row with fewer texts than Cols leaves its
// remaining cells as the grid made them.
TZqGridData MakeGrid(const std::vector<std::string>& Cols, const std::vector<std::vector<std::string>>& Rows) {
  TZqGridData g("GrdTest");
  for (const auto& c : Cols) g.AddColumn(c);
  g.SetRowCount(static_cast<int>(Rows.size()));
  for (size_t r = 0; r < Rows.size(); ++r)
    for (size_t c = 0; c < Rows[r].size(); ++c) g.SetCell(static_cast<int>(c), static_cast<int>(r), Rows[r][c]);
  return g;
}

std::vector<std::string> ColTexts(const TZqGridData& g, int nCol) {
  std::vector<std::string> v;
  for (int r = 0; r < g.RowCount(); ++r) v.push_back(g.Cell(nCol, r));
  return v;
}

using VS = std::vector<std::string>;

}  // namespace

TEST(ZqGridCore, SuffixGivesSortType) {
  EXPECT_EQ(stNone, GetColSortType("ColX_NOSORT"));
  EXPECT_EQ(stValue, GetColSortType("ColBedrag_VAL"));
  EXPECT_EQ(stDateDMY, GetColSortType("ColDatum_DMY"));
  EXPECT_EQ(stLookupText, GetColSortType("ColStatus_LKPTXT"));
  // Only the ending counts; an earlier underscore in the name does not matter.
  EXPECT_EQ(stLookupVal, GetColSortType("A_B_LKPVAL"));
  EXPECT_EQ(stText, GetColSortType("ColNaam"));
  EXPECT_EQ(stText, GetColSortType("ColNaam_val"));  // suffixes are case-sensitive
}

TEST(ZqGridCore, ClicksToggleDirectionAndKeepTag) {
  TZqGridData g = MakeGrid({"Id", "A", "B", "ColNaam_TXT", "C", "ColN_VAL"},
                           {{"1", "", "", "beta", "", "2"}, {"2", "", "", "Alfa", "", "10"}, {"3", "", "", "gamma", "", "1"}});
  g.SetSelected(2);  // "gamma"
  StringGridSortByCol(&g, 3);
  // The tag is 100 plus the column index, negative when descending: column 3 gives 103, a second
  // click on it -103. Another column starts ascending again, so column 5 gives 105.
  EXPECT_EQ(103, g.Tag());
  EXPECT_EQ((VS{"Alfa", "beta", "gamma"}), ColTexts(g, 3));
  EXPECT_EQ((VS{"2", "1", "3"}), ColTexts(g, 0));  // the id travels with its row
  EXPECT_EQ("gamma", g.Cell(3, g.Selected()));
  StringGridSortByCol(&g, 3);
  EXPECT_EQ(-103, g.Tag());
  EXPECT_EQ((VS{"gamma", "beta", "Alfa"}), ColTexts(g, 3));
  EXPECT_EQ("gamma", g.Cell(3, g.Selected()));
  StringGridSortByCol(&g, 5);
  EXPECT_EQ(105, g.Tag());
  // Compared as numbers; as text, 10 would come before 2.
  EXPECT_EQ((VS{"1", "2", "10"}), ColTexts(g, 5));
  // Repeat the last sort.
  g.SetTag(-103);
  // The repeat takes column and direction from the tag and does not toggle: -103 sorts column 3
  // descending, although the last sort was on column 5.
  StringGridSortByCol(&g, ZQ_SORT_REPEAT);
  EXPECT_EQ(-103, g.Tag());
  EXPECT_EQ((VS{"gamma", "beta", "Alfa"}), ColTexts(g, 3));
}

TEST(ZqGridCore, RepeatOnUnsortedGridAndNoSortColumnDoNothing) {
  TZqGridData g = MakeGrid({"ColX_NOSORT"}, {{"b"}, {"a"}});
  // Tag 0 means not sorted yet, so there is nothing to repeat. The click on the _NOSORT column
  // must leave both the rows and the tag alone.
  StringGridSortByCol(&g, ZQ_SORT_REPEAT);
  StringGridSortByCol(&g, 0);
  EXPECT_EQ(0, g.Tag());
  EXPECT_EQ((VS{"b", "a"}), ColTexts(g, 0));
}

TEST(ZqGridCore, LookupColumnSortsByCompanion) {
  TZqGridData g = MakeGrid({"ColStatus_LKPTXT", "ColStatus_SORT"}, {{"Nieuw", "2"}, {"Verstuurd", "1"}, {"Fout", "3"}});
  // The shown texts alone would give Fout, Nieuw, Verstuurd. The numbers in ColStatus_SORT decide
  // instead, while the tag still names the clicked column 0, hence 100.
  StringGridSortByCol(&g, 0);
  EXPECT_EQ(100, g.Tag());
  EXPECT_EQ((VS{"Verstuurd", "Nieuw", "Fout"}), ColTexts(g, 0));
}

TEST(ZqGridCore, ValueAndDateComparisons) {
  TZqGridData v = MakeGrid({"ColN_VAL"}, {{"10"}, {"9,5"}, {""}});
  StringGridSortByCol(&v, 0);
  // The comma is the decimal sign, so 9,5 comes before 10; the empty cell counts as 0.
  EXPECT_EQ((VS{"", "9,5", "10"}), ColTexts(v, 0));
  TZqGridData d = MakeGrid({"ColD_DMY"}, {{"1-2-24"}, {"15-01-2024"}});
  StringGridSortByCol(&d, 0);
  // The year 24 is read as 2024. Sorted as text, 1-2-24 would come first.
  EXPECT_EQ((VS{"15-01-2024", "1-2-24"}), ColTexts(d, 0));
}

// Rows with equal keys keep the order they had, in both directions, and the selection stays
// on its row; unreadable numbers and dates count as 0.
TEST(ZqGridCore, EqualKeysKeepTheirOrderAndTheSelectionFollowsItsRow) {
  const TZqGridData Start = MakeGrid({"Id", "ColNaam_TXT", "ColN_VAL", "ColD_DMY"}, {{"1", "b", "2", "1-2-2024"},
                                                                                    {"2", "A", "10", "15-01-2024"},
                                                                                    {"3", "a", "2", "1-2-2024"},
                                                                                    {"4", "B", "x", ""},
                                                                                    {"5", "a", "2,0", "01-02-2024"}});
  // Column 1 treats b and B as one key, A and a as another. Descending therefore gives 1, 4, 2, 3,
  // 5 and not the ascending list reversed, which would be 4, 1, 5, 3, 2. In column 2 the texts 2
  // and 2,0 are the same key.
  const struct {
    int nCol;
    bool bDesc;
    VS Ids;
  } Cases[] = {
      {1, false, {"2", "3", "5", "1", "4"}}, {1, true, {"1", "4", "2", "3", "5"}},
      {2, false, {"4", "1", "3", "5", "2"}}, {2, true, {"2", "1", "3", "5", "4"}},
      {3, false, {"4", "2", "1", "3", "5"}}, {3, true, {"1", "3", "5", "2", "4"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << "column " << C.nCol << (C.bDesc ? " descending" : " ascending"));
    TZqGridData g = Start;
    g.SetSelected(4);
    StringGridSortRows(g, C.nCol, C.bDesc, GetColSortType(g.Column(C.nCol).sName));
    EXPECT_EQ(C.Ids, ColTexts(g, 0));
    // Stops here when the selection is gone, because the lines below use it as a row index.
    ASSERT_GE(g.Selected(), 0);
    EXPECT_EQ("5", g.Cell(0, g.Selected()));
    EXPECT_EQ((VS{"5", "a", "2,0", "01-02-2024"}),
              (VS{g.Cell(0, g.Selected()), g.Cell(1, g.Selected()), g.Cell(2, g.Selected()), g.Cell(3, g.Selected())}));
  }
  TZqGridData g = Start;
  StringGridSortRows(g, 1, false, stText);
  // Nothing was selected before this sort, and sorting must not select a row.
  EXPECT_EQ(-1, g.Selected());
}

// A list long enough for the sort to partition, with many rows per key: each order is the one a
// stable sort by CompareSortCells gives, rows move whole, the selection follows its row.
TEST(ZqGridCore, ALongListWithManyEqualKeysSortsAsAStableSortDoes) {
  TZqGridData Start = MakeGrid({"Id", "ColNaam_TXT", "ColN_VAL", "ColD_DMY"}, {});
  const VS Names = {"b", "A", "a", "B", "ab", "", "Ab", "\xc3\xa9"};
  const VS Values = {"2", "10", "2,0", "x", "-1", "", "9,5"};
  const VS Dates = {"1-2-2024", "15-01-2024", "01-02-2024", "", "31-12-1999"};
  const int nRows = 1000;
  Start.SetRowCount(nRows);
  // The steps 7, 5 and 3 share no factor with the table sizes 8, 7 and 5, so every entry is used,
  // each on more than a hundred rows. The Id equals the row's starting index.
  for (int r = 0; r < nRows; ++r) {
    Start.SetCell(0, r, std::to_string(r));
    Start.SetCell(1, r, Names[static_cast<size_t>(r * 7 % 8)]);
    Start.SetCell(2, r, Values[static_cast<size_t>(r * 5 % 7)]);
    Start.SetCell(3, r, Dates[static_cast<size_t>(r * 3 % 5)]);
  }
  for (int nCol = 1; nCol <= 3; ++nCol) {
    for (const bool bDesc : {false, true}) {
      SCOPED_TRACE(testing::Message() << "column " << nCol << (bDesc ? " descending" : " ascending"));
      const TZqSortType Type = GetColSortType(Start.Column(nCol).sName);
      std::vector<int> Expected(nRows);
      for (int r = 0; r < nRows; ++r) Expected[static_cast<size_t>(r)] = r;
      // CompareSortCells is positive when its first cell belongs ahead in ascending order, the
      // reverse of strcmp, hence c > 0 for ascending. The strict signs leave equal keys in their
      // old order in both directions; reversing the ascending result would not.
      std::stable_sort(Expected.begin(), Expected.end(), [&](int a, int b) {
        const int c = CompareSortCells(Start.Cell(nCol, a), Start.Cell(nCol, b), Type);
        return bDesc ? c < 0 : c > 0;
      });
      VS ExpectedIds;
      for (const int r : Expected) ExpectedIds.push_back(std::to_string(r));
      TZqGridData g = Start;
      g.SetSelected(617);
      StringGridSortRows(g, nCol, bDesc, Type);
      EXPECT_EQ(ExpectedIds, ColTexts(g, 0));
      ASSERT_GE(g.Selected(), 0);
      EXPECT_EQ("617", g.Cell(0, g.Selected()));
      // The ids of all rows are compared above; the other cells are sampled at rows 0, 97 and so
      // on up to 970, to show that they moved along with their id.
      for (int r = 0; r < nRows; r += 97)
        for (int c = 1; c <= 3; ++c) EXPECT_EQ(Start.Cell(c, Expected[static_cast<size_t>(r)]), g.Cell(c, r));
    }
  }
}

// An order that names a row twice or leaves one out is refused before any row moves.
TEST(ZqGridCore, AReorderThatIsNoPermutationIsRefused) {
  const TZqGridData Start = MakeGrid({"Id"}, {{"0"}, {"1"}, {"2"}, {"3"}});
  // In turn: 1 twice with 2 missing, one entry too few, 4 beyond the last row with 0 missing, and
  // a negative index.
  for (const std::vector<int>& Order : std::vector<std::vector<int>>{{1, 0, 3, 1}, {0, 1, 2}, {3, 2, 1, 4}, {-1, 0, 1, 2}}) {
    TZqGridData g = Start;
    EXPECT_THROW(g.ReorderRows(Order), EZqError);
    EXPECT_EQ((VS{"0", "1", "2", "3"}), ColTexts(g, 0));
  }
  TZqGridData g = Start;
  g.SetSelected(3);
  // Each entry names the old row that lands in that place: old row 2 comes first, and the selected
  // old row 3 ends up at index 1.
  g.ReorderRows({2, 3, 0, 1});
  EXPECT_EQ((VS{"2", "3", "0", "1"}), ColTexts(g, 0));
  EXPECT_EQ(1, g.Selected());
}

TEST(ZqGridCore, TagUsedForOtherThingsIsAnAssertion) {
  TZqGridData g = MakeGrid({"A"}, {{"x"}});
  // Sorting leaves 100 or more, or -100 or less, so 50 must come from another use of the tag. 100
  // stands for column 0 ascending and is accepted.
  g.SetTag(50);
  EXPECT_THROW(StringGridSortByCol(&g, 0), EZqAssertionFailed);
  g.SetTag(100);
  EXPECT_NO_THROW(StringGridSortByCol(&g, 0));
  EXPECT_THROW(StringGridSortByCol(nullptr, 0), EZqAssertionFailed);
  try {
    StringGridSortByCol(&g, 7);
    FAIL();
  } catch (const EZqError& e) {
    // The message puts the grid name and column index before the cause; rfind from position 0
    // tests for exactly that prefix.
    EXPECT_EQ(0, std::string(e.what()).rfind("GrdTest Sort on ColIdx=7 failed: ", 0));
  }
}

TEST(ZqGridCore, RowOperations) {
  TZqGridData g = MakeGrid({"A", "Id"}, {{"r0", "0"}, {"r1", "1"}, {"r2", "2"}});
  g.SetSelected(2);
  StringGridDeleteRow(g, 0);
  EXPECT_EQ((VS{"r1", "r2"}), ColTexts(g, 0));
  EXPECT_EQ((VS{"1", "2"}), ColTexts(g, 1));  // hidden columns move too
  // The selected row moved up from 2 to 1 and the selection went with it. Deleting the selected
  // row itself, as below, leaves no selection.
  EXPECT_EQ(1, g.Selected());
  StringGridDeleteRow(g, 1);
  EXPECT_EQ((VS{"r1"}), ColTexts(g, 0));
  EXPECT_EQ(-1, g.Selected());
  EXPECT_THROW(StringGridDeleteRow(g, 1), EZqError);
  EXPECT_THROW(StringGridDeleteRow(g, -1), EZqError);

  StringGridInsertRow(g, 0, false);
  EXPECT_EQ((VS{"", "r1"}), ColTexts(g, 0));
  StringGridInsertRow(g, 99, false);  // beyond the rows: a new last row
  EXPECT_EQ((VS{"", "r1", ""}), ColTexts(g, 0));

  // The source row comes first, then the destination: row 1 overwrites the blank row 0.
  StringGridCopyRowData(g, 1, 0);
  EXPECT_EQ((VS{"r1", "r1", ""}), ColTexts(g, 0));
  try {
    // Both rows are out of range. The source is reported, so the message names 5 and not 9.
    StringGridCopyRowData(g, 5, 9);
    FAIL();
  } catch (const EZqError& e) {
    EXPECT_STREQ("StringGridCopyRowData: FromRow 5 is out of range", e.what());
  }
}

TEST(ZqGridCore, FindRowByCode) {
  TZqGridData g = MakeGrid({"Code"}, {{"A1"}, {"a1"}, {"B"}, {"A1"}});
  int n = 7;
  EXPECT_TRUE(FindRowByCode(&g, 0, "A1", n, 0));
  EXPECT_EQ(0, n);
  // The last argument is the first row searched, so the match in row 0 is passed over and row 3 is
  // found.
  EXPECT_TRUE(FindRowByCode(&g, 0, "A1", n, 2));
  EXPECT_EQ(3, n);
  EXPECT_FALSE(FindRowByCode(&g, 0, "B", n, 3));
  // The only B is in row 2, before the start row. The search does not wrap round, and a miss sets
  // n to -1.
  EXPECT_EQ(-1, n);
  EXPECT_FALSE(FindRowByCode(&g, 1, "A1", n, 0));  // column index = column count
  EXPECT_FALSE(FindRowByCode(nullptr, 0, "A1", n, 0));
}

TEST(ZqGridCore, ShowColsAndFit) {
  TZqGridData g = MakeGrid({"A", "B", "C", "Id"}, {});
  g.Column(1).nTag = 1;
  StringGridShowColsUpTo(g, 2);
  EXPECT_FALSE(g.Column(3).bVisible);
  EXPECT_TRUE(g.Column(2).bVisible);
  g.SetWidth(500);
  // A negative argument picks the column by its nTag, so -1 means the column tagged 1. Column 3 is
  // hidden and takes no room, which leaves three columns in the sum: 564 - 190.8 - 36 = 337.2.
  StringGridFitColumns(&g, -1);
  // 64 + 500 - 3 * 63.6 - 36
  EXPECT_NEAR(337.2, g.Column(1).dWidth, 1e-9);
  const double dBefore = g.Column(0).dWidth;
  StringGridFitColumns(&g, -5);  // no column with that tag
  EXPECT_EQ(dBefore, g.Column(0).dWidth);
  EXPECT_THROW(StringGridFitColumns(nullptr, -1), EZqAssertionFailed);
}

TEST(ZqGridCore, InputNormalisers) {
  // bBlank tells whether digits and letters are separated by a blank. Accepted texts are put in
  // capitals with surplus blanks removed; refused ones must come back exactly as typed.
  struct {
    const char* sIn;
    bool bBlank;
    bool bOk;
    const char* sOut;
  } Post[] = {{"1234 ab", true, true, "1234 AB"},  {"1234ab", false, true, "1234AB"},
              {"1234  AB", true, true, "1234 AB"}, {"0123 AB", true, false, "0123 AB"},
              {"123 AB", true, false, "123 AB"},   {"1234 A1", true, false, "1234 A1"},
              {"1234A B", true, false, "1234A B"}, {"Utrecht", false, false, "Utrecht"}};
  for (const auto& c : Post) {
    std::string s = c.sIn;
    EXPECT_EQ(c.bOk, NormalizePostcodeText(s, c.bBlank)) << c.sIn;
    EXPECT_EQ(c.sOut, s) << c.sIn;
  }
  std::string d = "1-2-25";
  // The 30 divides two-digit years between the centuries: 25 becomes 2025, while 45 becomes 1945.
  EXPECT_TRUE(NormalizeDateText(d, dfDMY, 30));
  EXPECT_EQ("01-02-2025", d);
  d = "1-2-45";
  EXPECT_TRUE(NormalizeDateText(d, dfDMY, 30));
  EXPECT_EQ("01-02-1945", d);
  d = "morgen";
  EXPECT_FALSE(NormalizeDateText(d, dfDMY, 30));
  EXPECT_EQ("morgen", d);
  std::string f = "3";
  NormalizeFloatText(f, 2);
  EXPECT_EQ("3,00", f);
  f = "drie";
  // Unlike the date and time cases, unreadable text is not kept here but replaced by zero.
  NormalizeFloatText(f, 2);
  EXPECT_EQ("0,00", f);
  std::string t = "905";
  // The last two digits are the minutes, so 905 is read as 9 and 05.
  EXPECT_TRUE(NormalizeTimeText(t, tfHH_MM));
  EXPECT_EQ("09:05", t);
  t = "25:00";  // no time of day: left as typed, not rewritten into another time
  EXPECT_FALSE(NormalizeTimeText(t, tfHH_MM));
  EXPECT_EQ("25:00", t);
  EXPECT_EQ("a b", TrimLowChars("\t a b\r\n "));
}

TEST(ZqClockTime, IsReadWholeOrNotAtAll) {
  // Times are in seconds since midnight: 9:30 is 9 * 3600 + 30 * 60 = 34200. Without a separator
  // the last two of three or four digits are minutes, and a single digit is a whole hour. After a
  // separator, minutes need exactly two digits.
  const struct {
    const char* sText;
    int32_t nExpected;  // -1: no time of day
  } cases[] = {
      {"9:30", 34200}, {"09:30", 34200}, {"0930", 34200}, {"930", 34200}, {" 9.30 ", 34200}, {"9", 32400},
      {"00:00", 0},    {"23:59", 86340}, {"0000", 0},     {"25:00", -1},  {"24:00", -1},     {"23:60", -1},
      {"12:3", -1},    {"2400", -1},     {"12345", -1},   {":30", -1},    {"9:30:00", -1},   {"9u30", -1},
      {"-1:00", -1},   {"", -1},         {"12:345", -1},
  };
  for (const auto& c : cases) {
    // 77 is not among the expected values, so it shows that a refused text leaves nSecs untouched.
    int32_t nSecs = 77;
    EXPECT_EQ(c.nExpected >= 0, ZqStrToClockTime(c.sText, nSecs)) << c.sText;
    EXPECT_EQ(c.nExpected >= 0 ? c.nExpected : 77, nSecs) << c.sText;
  }
  // The leading blank of the input is not repeated in the quoted text.
  EXPECT_EQ(ClockTimeRefusal(" 25:00"),
            "'25:00' is geen geldige tijd. Voer de tijd in als uu:mm, van 00:00 tot en met 23:59 (bijvoorbeeld "
            "09:30).");
}
