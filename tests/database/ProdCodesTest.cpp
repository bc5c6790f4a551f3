/*
 * Checks the product code table after seeding, on the database that the shared fixture provides.
 * The first test seeds everything and compares totals, counts per category, name format and
 * uniqueness of the codes with fixed numbers, so a change to the seed data has to be matched here.
 * The second runs the WLZ seeding on its own and repeats it, to show that it completes a partly
 * filled table without duplicating rows.
 */
#include <gtest/gtest.h>

#include <map>

#include "database/ProdCodes.h"
#include "support/DbFixture.h"

namespace {

using TProdCodesTest = TDbFixture;

TEST_F(TProdCodesTest, SeedCountsPerCategory) {
  SeedProductCodes();
  EXPECT_EQ(1541, m_Dm->DbGetInt("SELECT COUNT(*) FROM PRODCODES"));
  EXPECT_EQ(1536, m_Dm->DbGetInt("SELECT COUNT(*) FROM PRODCODES WHERE FAAN = 1"));
  EXPECT_EQ(5, m_Dm->DbGetInt("SELECT COUNT(*) FROM PRODCODES WHERE FAAN = 0 AND FCAT >= 95"));
  // The counts add up to the 1541 above. Categories 95 to 98 hold the five rows with FAAN = 0, the
  // others make up the 1536.
  const std::map<int, int> Expected = {
      {1, 30},  {2, 89},  {3, 16},  {4, 17},   {5, 13},  {6, 3},   {7, 70},   {8, 23},  {9, 1},   {10, 59},
      {11, 15}, {12, 29}, {13, 13}, {14, 1},   {15, 49}, {16, 8},  {17, 3},   {18, 1},  {32, 154}, {37, 3},
      {38, 18}, {40, 16}, {41, 35}, {42, 11},  {43, 92}, {44, 80}, {45, 114}, {46, 12}, {47, 18}, {48, 10},
      {49, 15}, {50, 331}, {51, 7}, {52, 142}, {53, 7},  {54, 17}, {55, 14},  {95, 1},  {96, 1},  {97, 1},
      {98, 2}};
  TDbList L;
  m_Dm->DbGetList("SELECT FCAT, COUNT(*) FROM PRODCODES GROUP BY FCAT ORDER BY FCAT", L, true);
  std::map<int, int> Found;
  // sText carries FCAT as text and nObject the count, so both columns of the grouped query end up
  // in the map.
  for (const TDbListItem& I : L) Found[std::stoi(I.sText)] = I.nObject;
  EXPECT_EQ(Expected, Found);
  // Every name starts with its code and a blank; codes are unique ignoring case.
  EXPECT_EQ(0, m_Dm->DbGetInt("SELECT COUNT(*) FROM PRODCODES WHERE substr(FNAME, 1, 6) <> FCODE || ' '"));
  EXPECT_EQ(1541, m_Dm->DbGetInt("SELECT COUNT(DISTINCT upper(FCODE)) FROM PRODCODES"));
  EXPECT_EQ(151, m_Dm->DbGetInt("SELECT MAX(length(FNAME)) FROM PRODCODES"));
  EXPECT_EQ("501AL Zorgprofiel 1 acuut laagcomplex",
            m_Dm->DbGetStr("SELECT FNAME FROM PRODCODES WHERE FCAT = 50 AND FAAN = 1 ORDER BY FNAME"));
  EXPECT_EQ("01002 Hulp bij het huishouden", m_Dm->DbGetStr("SELECT FNAME FROM PRODCODES WHERE FCODE = '01002'"));
  // The query returns one row with two columns. The default -1 is expected, not the count.
  EXPECT_EQ(-1, m_Dm->DbGetIntDef("SELECT COUNT(*), 1 FROM PRODCODES WHERE FCAT = 95 AND FAAN = 1", -1));
}

TEST_F(TProdCodesTest, WlzSeedOnlyFillsWhatIsMissing) {
  AddProdCode(*m_Dm, 98, "WLZ98", "WLZ98 Begeleiding groep", false);
  SeedProdCodesWlz(*m_Dm);
  EXPECT_EQ(2, m_Dm->DbGetInt("SELECT COUNT(*) FROM PRODCODES WHERE FCAT = 98"));
  // One row was there beforehand, so the seeding added four; the repeat below adds none.
  EXPECT_EQ(5, m_Dm->DbGetInt("SELECT COUNT(*) FROM PRODCODES"));
  SeedProdCodesWlz(*m_Dm);
  EXPECT_EQ(5, m_Dm->DbGetInt("SELECT COUNT(*) FROM PRODCODES"));
  // Only the heavy variant present: it is not added a second time.
  m_Dm->DbExecSQL("DELETE FROM PRODCODES WHERE FCODE = 'WLZ98'");
  SeedProdCodesWlz(*m_Dm);
  EXPECT_EQ(1, m_Dm->DbGetInt("SELECT COUNT(*) FROM PRODCODES WHERE FCAT = 98"));
  // The flag and category are stored as integers.
  EXPECT_EQ("integer", m_Dm->DbGetStr("SELECT typeof(FAAN) FROM PRODCODES WHERE FCODE = 'WLZND'"));
}

}  // namespace
