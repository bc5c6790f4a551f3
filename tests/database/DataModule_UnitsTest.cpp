/*
 * Checks the rules for units, tariffs, volume text, BSNs and care categories, and then the filling
 * of pick lists from a database. The larger rule tests walk a table of literal cases and print the
 * inputs of a failing row, so that the row can be found from the log. Refusals by the rules are
 * expected as EZqError, with the Dutch text compared where the wording carries the advice. The
 * test of typed hours swaps the global DM for a local module with a fake window, so that warnings
 * can be counted; the list tests at the end work on the fixture's database.
 */
#include "database/DataModule_Units.h"

#include <gtest/gtest.h>

#include <vector>

#include "components/ZqFormat.h"
#include "platform/base/ZqError.h"
#include "support/DbFixture.h"
#include "support/FakeDmShell.h"

namespace {

// One row holds two flags, the units of allocation and tariff, the tariff, the registered volume
// and four expected results. The first row reads as 1.5 hours at 6000 cents per hour, claimed in
// unit 1 (minutes) as 90 at 100 cents, 9000 in total.
struct TCalcCase {
  bool A, M;
  int32_t P, C, T;
  double x;
  // The expected volume stands before the expected tariff here, while the function hands back the
  // tariff first. Both are int32_t, so swapping them compiles without complaint.
  int32_t E, V, D, nTotal;
};

TEST(CalcDcEenheidVolTarief, ConversionTable) {
  // A converted tariff is rounded, and the total may come from the unrounded one: 5555 per hour is
  // 92.58 per minute, so 93, but 1.75 × 5555 = 9721.25 gives 9721. With the first flag set the
  // total is 105 × 93 = 9765. A dagdeel counts as 4 hours, so 625 per hour becomes 2500, and 11
  // per minute becomes 11 × 240 = 2640. Pieces at 1001 are claimed in halves of 500, so 2.5 pieces
  // make 5 × 500 = 2500.
  const std::vector<TCalcCase> Cases = {
      // hours at an hourly tariff: whole hours, or minutes for a fraction of 0.02 or more
      {false, false, 4, 4, 6000, 1.5, 1, 90, 100, 9000},
      {false, false, 4, 4, 6000, 2, 4, 2, 6000, 12000},
      {false, false, 4, 4, 6000, 2.01, 4, 2, 6000, 12000},
      {false, true, 4, 4, 6000, 2, 1, 120, 100, 12000},
      // after 2021 the minute total is exact, before it is volume times tariff
      {false, false, 4, 4, 5555, 1.75, 1, 105, 93, 9721},
      {true, false, 4, 4, 5555, 1.75, 1, 105, 93, 9765},
      {false, false, 4, 1, 100, 1.5, 1, 90, 100, 9000},
      {false, false, 1, 4, 5555, 105, 1, 105, 93, 9721},
      {true, false, 1, 4, 5555, 105, 1, 105, 93, 9765},
      // 24-hour days
      {false, false, 14, 14, 10000, 2.2, 14, 2, 10000, 20000},
      // half pieces
      {false, false, 82, 82, 1001, 0.5, 82, 1, 500, 500},
      {false, false, 82, 82, 1001, 2.5, 82, 5, 500, 2500},
      {false, false, 84, 82, 1000, 1.5, 84, 3, 500, 1500},
      // whole quantities
      {false, false, 82, 84, 700, 3, 82, 3, 700, 2100},
      {false, false, 16, 16, 2500, 4, 16, 4, 2500, 10000},
      // a tariff in another unit of time, converted where exact: always in the allocation's unit
      {false, false, 16, 4, 625, 4, 16, 4, 2500, 10000},
      {false, false, 16, 1, 11, 2, 16, 2, 2640, 5280},
      {false, false, 4, 16, 24000, 2, 4, 2, 6000, 12000},
      {false, false, 4, 16, 24000, 1.5, 1, 90, 100, 9000},
      {false, false, 1, 16, 24000, 45, 1, 45, 100, 4500},
      {false, false, 83, 4, 6000, 12345, 83, 12345, 1, 12345},
      {false, false, 83, 83, 1, 12345.4, 83, 12345, 1, 12345},
  };
  for (const TCalcCase& C : Cases) {
    // No expected result is -1, so an output that the function leaves unset shows up as a failure.
    int32_t E = -1, V = -1, D = -1, nTotal = -1;
    CalcDcEenheidVolTarief(C.A, C.M, C.P, C.C, C.T, E, C.x, D, V, nTotal);
    EXPECT_EQ(E, C.E) << C.P << "/" << C.C << " x=" << C.x;
    EXPECT_EQ(V, C.V) << C.P << "/" << C.C << " x=" << C.x;
    EXPECT_EQ(D, C.D) << C.P << "/" << C.C << " x=" << C.x;
    EXPECT_EQ(nTotal, C.nTotal) << C.P << "/" << C.C << " x=" << C.x;
  }
}

TEST(CalcDcEenheidVolTarief, Refusals) {
  struct TCase {
    int32_t P, C;
    double x;
    std::string sMsg;
  };
  // This refusal is about the quantity and comes even when both units are the same: 1.3 pieces is
  // no multiple of a half, and 1.5 dagdelen is not whole.
  const std::string kFraction =
      "Tijdregistratie bevat niet-gehele hoeveelheden voor eenheden waarbij dat niet is toegestaan!";
  // The refusal names the allocation's unit and the tariff's.
  auto Mismatch = [](const char* sFirst, const char* sP, const char* sC) {
    // The allocation's unit fills three of the five places, because the closing advice is to link
    // a tariff in the unit that the allocation already has.
    return Format("%s De toewijzing is in %s, het tarief in %s; dat tarief is niet exact om te rekenen naar %s. "
                  "Koppel een tarief in %s.",
                  sFirst, sP, sC, sP, sP);
  };
  // Allocations in a unit of time open with this sentence, those in pieces with the one below it.
  const char* kMismatch = "Eenheden in zorgtraject en tarief passen niet bij elkaar!";
  const char* kTariff = "Tarief-eenheid past niet bij zorgtraject!";
  // Each case runs with a tariff of 1001. That decides the case of hours with a dagdeel tariff:
  // 1001 / 4 = 250.25 is no whole cent, whereas 24000 / 4 = 6000 was accepted in the conversion
  // table.
  const std::vector<TCase> Cases = {
      {4, 14, 1.3, Mismatch(kMismatch, "uren", "etmalen")},
      {16, 14, 2, Mismatch(kMismatch, "dagdelen", "etmalen")},
      {84, 4, 0.5, Mismatch(kTariff, "stuks (inspanning)", "uren")},
      {82, 4, 3, Mismatch(kTariff, "stuks (output)", "uren")},
      // a week tariff for pieces, whole or half
      {84, 21, 3, Mismatch(kTariff, "stuks (inspanning)", "weken")},
      {84, 21, 0.5, Mismatch(kTariff, "stuks (inspanning)", "weken")},
      // an hour tariff per dagdeel of 1001 cents is no whole cent per hour
      {4, 16, 2, Mismatch(kMismatch, "uren", "dagdelen")},
      {82, 82, 1.3, kFraction},
      {83, 83, 10.4, kFraction},
      {16, 16, 1.5, kFraction},
      // half days of an allocation in etmalen have no unit of the allocation to go in
      {14, 14, 1.5,
       "De toewijzing is in etmalen en een declaratie bevat alleen hele etmalen, maar er zijn 1,5 etmalen "
       "geregistreerd. Registreer hele etmalen, of vraag de gemeente om een toewijzing in dagdelen."},
  };
  for (const TCase& C : Cases) {
    int32_t E = 0, V = 0, D = 0, nTotal = 0;
    try {
      CalcDcEenheidVolTarief(false, false, C.P, C.C, 1001, E, C.x, D, V, nTotal);
      // ADD_FAILURE lets the remaining cases run; FAIL would leave the test at the first case that
      // did not raise.
      ADD_FAILURE() << C.P << "/" << C.C << " x=" << C.x << " did not raise";
    } catch (const EZqError& Ex) {
      EXPECT_EQ(Ex.what(), C.sMsg) << C.P << "/" << C.C << " x=" << C.x;
      EXPECT_EQ(Ex.HelpContext(), 0);
    }
  }
}

TEST(CalcDcEenheidVolTarief, TotalsBeyond32BitAreRefused) {
  int32_t E = 0, V = 0, D = 0, nTotal = 0;
  // 3 × 2000000000 = 6000000000 does not fit the int32_t total, whose limit is 2147483647, so the
  // call has to raise instead of handing back a wrapped amount.
  EXPECT_THROW(CalcDcEenheidVolTarief(false, false, 16, 16, 2000000000, E, 3, D, V, nTotal), EZqError);
}

TEST(VolumeInput, HoursAndMinutes) {
  struct TCase {
    const char* sInput;
    double r;
    // Whether a message window must open. Text that is no time at all, such as abc or 1:2:3, gives
    // 0 without one.
    bool bWarned;
  };
  // One decimal is a tenth of an hour and two are minutes: 2.5 is two and a half hours, but 2.50
  // is 2 hours and 50 minutes. After a colon or semicolon the minutes need two digits below 60, so
  // 2:5 and 1:60 warn and give 0, while 2:0 is accepted. A minus sign covers the minutes too, so
  // -1:30 is -1.5.
  const std::vector<TCase> Cases = {
      {"2.5", 2.5, false},   {"2,5", 2.5, false},       {"2;30", 2.5, false},   {"2;5", 0, true},
      {"2.50", 2 + 50.0 / 60, false}, {"2:5", 0, true}, {"1:60", 0, true},      {"-1:30", -1.5, false},
      {".5", 0.5, false},    {"3", 3, false},           {"abc", 0, false},      {"", 0, false},
      {" 0:05 ", 5.0 / 60, false}, {"1:2:3", 0, false}, {"2:00", 2, false},     {"2:0", 2, false},
  };
  TDM Dm;
  TFakeDmWindow Shell;
  Dm.SetShell(&Shell);
  TDM* pOld = DM;
  // The function takes no data module, so its warning reaches the fake window through the global
  // DM. Up to the restore below the checks are EXPECT ones, since a fatal assertion would return
  // with DM still pointing at a local object.
  DM = &Dm;
  for (const TCase& C : Cases) {
    Shell.Shown.clear();
    EXPECT_DOUBLE_EQ(StrToVolumeForEenheid(C.sInput, 4, 2, 0, false, true), C.r) << "'" << C.sInput << "'";
    EXPECT_EQ(Shell.Shown.size(), C.bWarned ? 1u : 0u) << "'" << C.sInput << "'";
  }
  Shell.Shown.clear();
  // With the last argument false the same bad time still gives 0, but no window opens.
  EXPECT_EQ(StrToVolumeForEenheid("2:5", 4, 2, 0, false, false), 0);
  EXPECT_TRUE(Shell.Shown.empty());
  DM = pOld;
  EXPECT_NE(std::string(TIME_INPUT_WARNING).find("\r\rVoer minuten in als 2 decimalen"), std::string::npos);
}

TEST(VolumeInput, EuroPercentAndOtherUnits) {
  // The percentage flag is on, yet with frequency 2 and no planned amount the text is read as
  // euros: 12,345 is 1234.5 cents, rounded to 1235.
  EXPECT_EQ(StrToVolumeForEenheid("12,345", 83, 2, 0, true, false), 1235);
  EXPECT_EQ(StrToVolumeForEenheid("€ 25", 83, 6, 10000, false, false), 2500);
  EXPECT_EQ(StrToVolumeForEenheid("25", 83, 6, 10000, true, false), 2500);
  // The percentage is rounded before it is applied: 12,6 becomes 13 percent of 10000, so 1300 and
  // not 1260.
  EXPECT_EQ(StrToVolumeForEenheid("12,6", 83, 6, 10000, true, false), 1300);
  EXPECT_EQ(StrToVolumeForEenheid("x", 83, 2, 0, false, false), 0);
  EXPECT_DOUBLE_EQ(StrToVolumeForEenheid("1,5", 82, 2, 0, false, false), 1.5);
  EXPECT_EQ(StrToVolumeForEenheid("", 1, 2, 0, false, true), 0);
}

TEST(VolumeDisplay, PerUnit) {
  struct TCase {
    int32_t nEenheid, nFreq, nPlan;
    bool bPct, bExact;
    double x;
    const char* sExpected;
  };
  // The volume is rounded first and the text for nothing is chosen afterwards: 0.001 hour is 0
  // minutes and gives the dash, and 1.999 hours is 120 minutes and gives 2:00, not 1:60. A
  // negative time keeps its sign when the hours are 0, as in -0:15. Pieces and etmalen go to the
  // nearest half unless the exact flag is set, so 1.3 shows as 1,5.
  const std::vector<TCase> Cases = {
      {4, 2, 0, false, false, 1.5, "1:30"},
      {4, 2, 0, false, false, -0.25, "-0:15"},
      {4, 2, 0, false, false, -0.75, "-0:45"},
      {4, 2, 0, false, false, 0, "-"},
      {4, 2, 0, false, false, 0.001, "-"},
      {4, 2, 0, false, false, 1.999, "2:00"},
      {83, 2, 0, false, false, 12345, "€ 123,45"},
      {83, 2, 0, false, false, 0.4, "-"},
      {83, 6, 10000, true, false, 2500, "25%"},
      {83, 6, 10000, false, false, 2500, "€ 25,00"},
      {82, 2, 0, false, true, 1.25, "1,25"},
      {82, 2, 0, false, false, 1.3, "1,5"},
      {84, 2, 0, false, false, 2, "2"},
      {84, 2, 0, false, false, 0.2, "-"},
      {14, 2, 0, false, false, 1.5, "1,5"},
      {14, 2, 0, false, false, 2, "2"},
      {14, 2, 0, false, false, 0.2, "-"},
      {1, 2, 0, false, false, 44.6, "45"},
      {16, 2, 0, false, false, 0.4, "-"},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(FormatVolumeForEenheid(C.nEenheid, C.nFreq, C.nPlan, C.bPct, C.bExact, C.x, "-"), C.sExpected)
        << C.nEenheid << " x=" << C.x;
  // A percentage of a planned amount of 0 cannot be worked out, so this raises instead of dividing
  // by zero.
  EXPECT_THROW(FormatVolumeForEenheid(83, 6, 0, true, false, 2500, "-"), EZqError);
}

TEST(Units, NamesAndAllocationSentences) {
  EXPECT_EQ(EenheidToStr(4, true, false), "Uren");
  EXPECT_EQ(EenheidToStr(4, false, false), "Uur");
  // The short form of hours stays singular even when the plural is asked for.
  EXPECT_EQ(EenheidToStr(4, true, true), "uur");
  EXPECT_EQ(EenheidToStr(84, false, true), "st.i");
  EXPECT_EQ(EenheidToStr(5, true, false), "?");
  EXPECT_EQ(OmvangToStr(3, 4, 2), "3 uren per week");
  EXPECT_EQ(OmvangToStr(1, 4, 2), "1 uur per week");
  // Euro amounts go in as cents, so 2500 reads as 25 euro.
  EXPECT_EQ(OmvangToStr(2500, 83, 2), "25 euro per week");
  EXPECT_EQ(OmvangToStr(1, 81, 6), "1x afgesproken tarief per totale periode");
}

TEST(Bsn, FormatAndElevenTest) {
  // Eight digits are padded to nine with a leading zero; zero and negative numbers are shown
  // without padding.
  EXPECT_EQ(BsnToStr(12345678), "012345678");
  EXPECT_EQ(BsnToStr(123456782), "123456782");
  EXPECT_EQ(BsnToStr(0), "0");
  EXPECT_EQ(BsnToStr(-5), "-5");
  // The digits are weighted 9 down to 2 and the last one by -1, and the sum must divide by 11.
  // Here that is 156 - 2 = 154 = 14 × 11; ending in 9 it is 147, which does not divide.
  EXPECT_TRUE(IsValidBSN(123456782));
  EXPECT_FALSE(IsValidBSN(123456789));
  EXPECT_TRUE(IsValidBSN(12345672));  // tested as 012345672
  EXPECT_FALSE(IsValidBSN(12345678));
  EXPECT_FALSE(IsValidBSN(9999999));
  EXPECT_FALSE(IsValidBSN(1000000000));
  EXPECT_FALSE(IsValidBSN(-123456782));
}

TEST(Categories, RangesAndNames) {
  EXPECT_EQ(FinOfCategorie(1), 0);
  EXPECT_EQ(FinOfCategorie(18), 0);
  EXPECT_EQ(FinOfCategorie(31), 1);
  EXPECT_EQ(FinOfCategorie(55), 1);
  EXPECT_EQ(FinOfCategorie(98), 2);
  // Caught by hand because EXPECT_THROW checks the type alone, and here the text and the help
  // context matter as well.
  try {
    FinOfCategorie(19);
    FAIL();
  } catch (const EZqError& E) {
    EXPECT_STREQ(E.what(), "Categorie 19 wordt niet ondersteund!\rDeze maakt geen deel uit van de WMO, JW of WLZ");
    EXPECT_EQ(E.HelpContext(), HC_WARNING);
  }
  EXPECT_THROW(FinOfCategorie(0), EZqError);
  EXPECT_EQ(FirstOrLastCategorieOfFinType(1, true), 31);
  EXPECT_EQ(FirstOrLastCategorieOfFinType(2, false), 98);
  EXPECT_THROW(FirstOrLastCategorieOfFinType(3, true), EZqError);
  EXPECT_EQ(CategorieNaamOfFin(0, 0, true, true), "Generiek traject, vrij te kiezen...");
  EXPECT_EQ(CategorieNaamOfFin(2, 0, false, true), "Generiek traject");
  // A first argument of -1 gives an empty name for category 0 and for 5 alike, while 3 raises at
  // the end of this test.
  EXPECT_EQ(CategorieNaamOfFin(-1, 0, false, true), "");
  EXPECT_EQ(CategorieNaamOfFin(-1, 5, false, false), "");
  EXPECT_FALSE(CategorieNaamOfFin(1, 45, true, false).empty());
  // A category no longer in the list is named by its code; the list still opens.
  EXPECT_EQ(CategorieNaamOfFin(0, 77, true, false), "Onbekende categorie 77");
  EXPECT_THROW(CategorieNaamOfFin(3, 1, true, false), EZqError);
}

class TListFillTest : public TDbFixture {};

TEST_F(TListFillTest, FirstItemMarkersAndSelection) {
  m_Dm->DbExecSQL("INSERT INTO GEMEENTEN (FCODE, FNAAM) VALUES (363, 'Amsterdam')");
  m_Dm->DbExecSQL("INSERT INTO GEMEENTEN (FCODE, FNAAM) VALUES (518, 'Den Haag')");
  const std::string sSql = "SELECT FNAAM, FCODE FROM GEMEENTEN WHERE FCODE > 0 ORDER BY FNAAM";
  TZqListItems L;
  // The first column becomes the text and the second the tag. The fixed first item comes on top of
  // the two rows, which makes three, and nothing is selected yet.
  FillItemsFromDB(*m_Dm, L, sSql, "<Alle debiteuren>", 0, "");
  ASSERT_EQ(L.Items.size(), 3u);
  EXPECT_EQ(L.Items[0].sText, "<Alle debiteuren>");
  EXPECT_EQ(L.Items[2].sText, "Den Haag");
  EXPECT_EQ(L.Items[2].nTag, 518);
  EXPECT_EQ(L.nItemIndex, -1);
  EXPECT_TRUE(ListSelectByTag(L, 363, -1));
  EXPECT_EQ(ListSelectedTag(&L, -9), 363);
  // A tag that is not found returns false and selects the index given as the last argument, here
  // 0.
  EXPECT_FALSE(ListSelectByTag(L, 999, 0));
  EXPECT_EQ(L.nItemIndex, 0);
  EXPECT_EQ(ListSelectedTag(nullptr, -9), -9);

  // The rows are appended to the three items already there, so the first new one has index 3, and
  // the prefix is put before its text.
  FillItemsFromDB(*m_Dm, L, sSql, FILL_KEEP_EXISTING, 0, "- ");
  ASSERT_EQ(L.Items.size(), 5u);
  EXPECT_EQ(L.Items[3].sText, "- Amsterdam");

  // The list is cleared without adding a first item. The query has no second column, so the tag is
  // 0.
  FillItemsFromDB(*m_Dm, L, "SELECT FNAAM FROM GEMEENTEN WHERE FCODE = 518", FILL_AUTOCLEAR_ONLY, 0, "");
  ASSERT_EQ(L.Items.size(), 1u);
  EXPECT_EQ(L.Items[0].nTag, 0);
  EXPECT_EQ(L.nItemIndex, 0);  // one item is selected

  // An empty first text still makes an item, unlike the two FILL_ constants. The tag 7 is not
  // used, because the query has no tag column.
  FillItemsFromDB(*m_Dm, L, "SELECT FNAAM FROM GEMEENTEN WHERE FCODE = -1", "", 7, "");
  ASSERT_EQ(L.Items.size(), 1u);  // the empty first item, without a tag column
  EXPECT_EQ(L.Items[0].nTag, 0);

  const TZqListItems Before = L;
  // A failing query must leave the list with the item it had, so the rows have to be read before
  // the list is cleared.
  EXPECT_ANY_THROW(FillItemsFromDB(*m_Dm, L, "SELECT NOSUCH FROM GEMEENTEN", "", 0, ""));
  EXPECT_EQ(L.Items.size(), Before.Items.size());
}

TEST_F(TListFillTest, ProductCodes) {
  SeedProductCodes();
  EXPECT_EQ(ProdCodeNaam("", true, "?"), "Aspecifiek");
  EXPECT_EQ(ProdCodeNaam("", false, "?"), "?");
  EXPECT_EQ(ProdCodeNaam("ZZZZZ", false, "?"), "?");
  TZqListItems L;
  FillProdCodeItems(*m_Dm, L, 1, -1, true);
  // More than two items are needed, or the order check below would compare nothing.
  ASSERT_GT(L.Items.size(), 2u);
  EXPECT_EQ(L.Items[0].sTagString, "");
  EXPECT_EQ(L.nItemIndex, -1);
  // Starts at 2 because the item without a code stays on top, outside the sorting.
  for (size_t i = 2; i < L.Items.size(); ++i) EXPECT_LE(L.Items[i - 1].sText, L.Items[i].sText);
  // A round trip: the code of a list item must lead back to the same name and select the same
  // item.
  const std::string sCode = L.Items[1].sTagString;
  EXPECT_EQ(ProdCodeNaam(sCode, true, "?"), L.Items[1].sText);
  EXPECT_TRUE(ListSelectByTagString(L, sCode, -1));
  EXPECT_EQ(ListSelectedTagString(&L, "?"), sCode);
  EXPECT_THROW(FillProdCodeItems(*m_Dm, L, 5, -1, false), EZqError);
}

}  // namespace
