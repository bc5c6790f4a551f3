/*
 * Pins the built-in code lists: their sizes and places in one shared table, the lookups from code
 * or number to text, and the exact messages of failed lookups. The lists lie one after another in
 * that table, except one that spans its first three lists. Lookups come in pairs, one that throws
 * for an unknown code and one that returns a given default. The last test covers the filtering and
 * the leading item of the lists made for combo boxes.
 */
#include <gtest/gtest.h>

#include "components/VecozoLists.h"
#include "platform/base/ZqError.h"

namespace {
// The part of the not-found message that follows the list's title and is the same for each list.
const std::string NOT_FOUND_TAIL =
    ". Controleer of u de laatste versie van Tovenlark gebruikt en/of meld dit bij de helpdesk.";
}

TEST(VecozoLists, CountsAndIndexesPerList) {
  // Indexed by the value of TVecozoLists, so a new or moved list shifts the numbers here.
  const int aCounts[VECOZO_LIST_LAST + 1] = {0, 18, 24, 4, 46, 14, 14, 11, 11, 9,  7,  7, 2, 9, 2,
                                             6, 24, 2,  8, 4,  4,  84, 6,  3,  7, 5, 23, 4, 2, 406};
  // The index at which the next list must start; it shows that the lists have no gaps and no
  // overlap.
  int nNext = 0;
  for (int i = 0; i <= VECOZO_LIST_LAST; ++i) {
    auto vl = static_cast<TVecozoLists>(i);
    SCOPED_TRACE(i);
    EXPECT_EQ(VecozoListIdx(vl, viCount), aCounts[i]);
    // The empty list has no first or last item, which is told by -1 and not by an index.
    if (i == vlNone) {
      EXPECT_EQ(VecozoListIdx(vl, viFirst), -1);
      EXPECT_EQ(VecozoListIdx(vl, viLast), -1);
      continue;
    }
    // Covers the three lists before it, 18 + 24 + 4 = 46 items, at 0 to 45. It owns no items, so
    // nNext stays where it is.
    if (i == vlALL_ProdCat) {
      EXPECT_EQ(VecozoListIdx(vl, viFirst), 0);
      EXPECT_EQ(VecozoListIdx(vl, viLast), 45);
      continue;
    }
    EXPECT_EQ(VecozoListIdx(vl, viFirst), nNext);
    EXPECT_EQ(VecozoListIdx(vl, viLast), nNext + aCounts[i] - 1);
    nNext += aCounts[i];
  }
  EXPECT_EQ(nNext, VECOZO_ITEM_COUNT);
  EXPECT_EQ(VecozoListIdx(vlWMO002_ReasonChg, viFirst), 46);
  EXPECT_EQ(VecozoListIdx(vlGemeenten, viLast), 719);
}

TEST(VecozoLists, FieldsByIndexAndTags) {
  EXPECT_EQ(VecozoFieldByIdx(0, vtTag), "0");
  EXPECT_EQ(VecozoFieldByIdx(0, vtCode), "01");
  // Item 18 is the first of the second list, where the tag changes from 0 to 1.
  EXPECT_EQ(VecozoFieldByIdx(18, vtTag), "1");
  EXPECT_EQ(VecozoFieldByIdx(45, vtLongname), "98 Begeleiding groep");
  EXPECT_EQ(VecozoFieldByIdx(46, vtTag), "");
  EXPECT_EQ(VecozoFieldByIdx(719, vtShortname), "Zwolle");
  // The nearest indexes outside the table on either side; the valid ones are 0 to 719.
  for (int nIdx : {-1, 720}) {
    try {
      VecozoFieldByIdx(nIdx, vtCode);
      FAIL();
    } catch (const EZqError& e) {
      EXPECT_EQ(std::string(e.what()), "VecozoFieldByIdx failed for vit=1 nIdx=" + std::to_string(nIdx));
    }
  }
}

TEST(VecozoLists, LookupsByCode) {
  EXPECT_EQ(VecozoCodeToText(vlGemeenten, "1695", false), "Noord-Beveland");
  // One code with two texts: the last argument chooses which of them is returned.
  EXPECT_EQ(VecozoCodeToText(vlGemeenten, "0457", false), "Weesp (OPGEHEVEN 2019)");
  EXPECT_EQ(VecozoCodeToText(vlGemeenten, "0457", true), "Weesp (OPGEHEVEN 2022)");
  EXPECT_EQ(VecozoCodeToText(vlALL_ProdCat, "96", true), "96 Verpleging");
  EXPECT_EQ(VecozoCodeToText(vlWJ756_Eh_TwsDc, "04", true), "Uren");
  EXPECT_EQ(VecozoCodeToText(vlWJ001_Retourcode, "S300", true), "S300 Gemeentecode komt niet voor in de lijst van CBS.");
  EXPECT_EQ(VecozoCodeToText(vlCOD327_VwTp, "07", true), "Onbekend (vervallen per 1-4-2020!)");
  // Codes are compared with regard to case: S300 was found above and s300 is not, so the default
  // comes back.
  EXPECT_EQ(VecozoCodeToTextDef(vlWJ001_Retourcode, "s300", true, "Onbekende code!"), "Onbekende code!");

  // The failing lookups show the title used for each list. Code 96 is known to the combined list
  // but not to this narrower one, and a list without a title is named by its number, as with 22.
  struct TCase {
    TVecozoLists vl;
    const char* pCode;
    std::string sTitle;
  } aCases[] = {
      {vlWMO020_ProdCat, "96", "WMO zorgtraject Categorie"},
      {vlWJ001_Retourcode, "s300", "Bericht retourcode"},
      {vlNone, "1", "Lege lijst"},
      {vlCOD700_Naamgebruik, "9", "ONBEKEND lijsttype (22)"},
      {vlWJ756_Eh_Afspr, "83", "Tariefafspraak-eenheid"},
  };
  for (const auto& c : aCases) {
    try {
      VecozoCodeToText(c.vl, c.pCode, false);
      FAIL() << c.pCode;
    } catch (const EZqError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Code '" + std::string(c.pCode) + "' niet gevonden in lijst: '" + c.sTitle + "'" + NOT_FOUND_TAIL);
    }
  }
}

TEST(VecozoLists, IntegerToCodeAndText) {
  // The list sets the width to which zeros are added: 7 gives 07, 5 gives 005, 363 gives 0363, and
  // the frequency list adds none.
  EXPECT_EQ(VecozoIntToCode(7, vlWMO020_ProdCat), "07");
  EXPECT_EQ(VecozoIntToCode(5, vlCOD002_BerichtCode), "005");
  EXPECT_EQ(VecozoIntToCode(363, vlGemeenten), "0363");
  EXPECT_EQ(VecozoIntToCode(7, vlJWMO757_Freq), "7");
  EXPECT_EQ(VecozoIntToCode(12, vlNone), "12");
  // Two lists that do not take a number, and 30, the value just past the last list; each is
  // refused by its number.
  for (int vl : {static_cast<int>(vlNUM061_Duiding), static_cast<int>(vlWJ001_Retourcode), 30}) {
    try {
      VecozoIntToCode(1, static_cast<TVecozoLists>(vl));
      FAIL();
    } catch (const EZqError& e) {
      EXPECT_EQ(std::string(e.what()), "VecozoIntToCode aanroep met onbekende CodeLijst-type vl=" + std::to_string(vl));
    }
  }
  EXPECT_EQ(VecozoIntToText(vlGemeenten, 363, false), "Amsterdam");
  // The same list made VecozoIntToCode throw above; this form returns the default instead.
  EXPECT_EQ(VecozoIntToTextDef(vlWJ001_Retourcode, 1, true, "def"), "def");
  EXPECT_THROW(VecozoIntToText(vlCOD002_BerichtCode, 483, false), EZqError);
  EXPECT_EQ(VecozoListTitle(static_cast<TVecozoLists>(31)), "ONBEKEND lijsttype (31)");
  EXPECT_EQ(VecozoListTitle(vlALL_ProdCat), "ALLE zorgtraject Categorieën");
}

TEST(VecozoLists, BerichtCodes) {
  EXPECT_EQ(BerichtCodeToStr(483, "", false), "WMO320");
  EXPECT_EQ(BerichtCodeToStr(416, "", true), "WMO 303 Declaratie");
  EXPECT_EQ(BerichtCodeToStr(450, "", true), "JW 303 Factuur");
  EXPECT_EQ(BerichtCodeToStr(999, "def", true), "def");
  EXPECT_EQ(BerichtCodeToFin(999), -1);
  EXPECT_EQ(BerichtCodeToFin(436), 1);
  // Starting values that no result uses, so a parameter left unwritten would show.
  int nFin = 5, nMsg = 5;
  EXPECT_TRUE(DecodeBerichtCode(449, nFin, nMsg));
  EXPECT_EQ(nFin, 0);
  EXPECT_EQ(nMsg, 304);
  // An unknown code still sets both outputs, to -1 and 0, so nothing of the earlier call remains.
  EXPECT_FALSE(DecodeBerichtCode(302, nFin, nMsg));
  EXPECT_EQ(nFin, -1);
  EXPECT_EQ(nMsg, 0);
  int nKnown = 0;
  // Counts the known codes below 1000, so one added or dropped by mistake changes the total.
  for (int i = 0; i < 1000; ++i) nKnown += DecodeBerichtCode(i, nFin, nMsg) ? 1 : 0;
  EXPECT_EQ(nKnown, 36);
}

TEST(VecozoLists, GenderAndCbsMappings) {
  EXPECT_EQ(GeslachtToStr(2, false), "vrouw");
  EXPECT_EQ(GeslachtToStr(0, true), "Onbekend");
  EXPECT_EQ(GeslachtToStr(3, true), "");
  EXPECT_EQ(GeslachtToLetter(0), "O");
  EXPECT_EQ(GeslachtToLetter(2), "V");
  EXPECT_EQ(GeslachtToAanhef(1), "De heer");
  EXPECT_EQ(GeslachtToAanhef(9), "");

  EXPECT_EQ(JwProdCatToCbsHulpvorm(35, false), "11");
  // A category without a mapping gives an empty text, or with the flag a question mark followed by
  // the code and its name.
  EXPECT_EQ(JwProdCatToCbsHulpvorm(45, false), "");
  EXPECT_EQ(JwProdCatToCbsHulpvorm(45, true), "?: 45 Jeugdhulp ambulant");
  EXPECT_EQ(JwRedenEindToCbsReden(20), "");
  EXPECT_EQ(JwRedenEindToCbsReden(34), "02");
  EXPECT_EQ(JwRedenEindToCbsReden(37), "05");
  EXPECT_EQ(JwRedenEindToCbsReden(2), "05");
  // Not each reason without a mapping is treated alike: 20 gives an empty text, 38 a question mark
  // with its description. For -4 there is no description to add.
  EXPECT_EQ(JwRedenEindToCbsReden(38), "?: Overstap naar andere aanbieder");
  EXPECT_EQ(JwRedenEindToCbsReden(-4), "?: ");
}

TEST(VecozoLists, ComboItems) {
  // Tag filter and exclusions, no leading item: one item left.
  auto Items = VecozoComboItems(vlALL_ProdCat, false, "2", "#IFCDbStCd#AutoclearOnly", "|95|96|97|");
  // Tag 2 leaves the four items of the third list, and the exclusions take out 95, 96 and 97.
  ASSERT_EQ(Items.size(), 1u);
  EXPECT_EQ(Items[0].sText, "98 Begeleiding groep");
  EXPECT_EQ(Items[0].sCode, "98");
  // An empty first-item text gives an empty leading item; exclusions ignore case.
  Items = VecozoComboItems(vlNUM061_Duiding, true, "", "", "|bY|");
  // The leading empty item plus three others; |bY| removed one in spite of its capitals.
  ASSERT_EQ(Items.size(), 4u);
  EXPECT_EQ(Items[0].sText, "");
  EXPECT_EQ(Items[0].sCode, "");
  EXPECT_EQ(Items[1].sText, "Aan boord");
  EXPECT_EQ(Items[2].sCode, "TO");
  Items = VecozoComboItems(vlWJ756_Eh_Full, true, "", "<Alle>", "");
  // Nine items and the leading one, so the last is at index 9.
  ASSERT_EQ(Items.size(), 10u);
  EXPECT_EQ(Items[0].sText, "<Alle>");
  EXPECT_EQ(Items[9].sHint, "Per stuk (inspanning)");
  EXPECT_TRUE(VecozoComboItems(vlNone, false, "", "#IFCDbStCd#AutoclearOnly", "").empty());
  // The marker text adds no leading item: the 406 are exactly the list's own.
  EXPECT_EQ(VecozoComboItems(vlGemeenten, false, "", "#IFCDbStCd#", "").size(), 406u);
  EXPECT_FALSE(VecozoComboClearsFirst("#IFCDbStCd#KeepExistingEntries"));
  EXPECT_TRUE(VecozoComboClearsFirst("#IFCDbStCd#AutoclearOnly"));
}
