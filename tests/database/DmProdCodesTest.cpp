/*
 * Exercises the product code grid and the edit dialog's store function against a database filled
 * with four codes, two in category 2 and two in category 45. The grid tests follow one path:
 * LoadFromDB fills Rows through a filter, the test edits the rows in memory, Validate checks them,
 * and Save writes them and reloads. The dialog path differs: NewProdCodeCheckAndStore writes at
 * once, and ApplyEditResult then brings the grid in line with what is already stored. The expected
 * row numbers rest on the four codes coming back in code order.
 */
#include "database/DmProdCodes.h"

#include <gtest/gtest.h>

#include "platform/base/ZqError.h"
#include "support/DbFixture.h"

namespace {

class ProdCodesGridTest : public TDbFixture {
 protected:
  // FAAN is left out of the inserts, so the codes start with the column's default, which the tests
  // read back as active. The categories go in unpadded ("2"), while the grid shows "02".
  void SetUp() override {
    TDbFixture::SetUp();
    m_Dm->DbExecSQL("DELETE FROM PRODCODES");
    for (const auto& [sCode, sCat, sName] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"02A01", "2", "02A01 Begeleiding individueel"},
             {"02A02", "2", "02A02 Begeleiding groep"},
             {"45A01", "45", "45A01 Jeugdhulp ambulant"},
             {"45A02", "45", "45A02 Jeugdhulp dagbesteding"}})
      m_Dm->DbExecSQL("INSERT INTO PRODCODES (FCODE, FCAT, FNAME) VALUES (:P1, :P2, :P3)", {sCode, sCat, sName});
  }
  void AddActiveTrajectory(const std::string& sCode) {
    m_Dm->dbLocal.ExecRaw("PRAGMA foreign_keys = OFF");
    m_Dm->DbExecSQL("INSERT INTO PRODUCTEN (FID, FCODE, FAAN) VALUES (1, :P1, 1)", {sCode});
    m_Dm->dbLocal.ExecRaw("PRAGMA foreign_keys = ON");
  }
  // Gives 1 for an active code, 0 for an inactive one and -1 when no row has the code, so one call
  // tests both presence and state.
  int Aan(const std::string& sCode) {
    return m_Dm->DbGetIntFmtDef("SELECT FAAN FROM PRODCODES WHERE FCODE = :P1", {sCode}, -1);
  }
  // Returns the message of the EZqError that Fn throws, or an empty string when Fn returns
  // normally. Other exception types pass through and fail the test.
  static std::string Refusal(const std::function<void()>& Fn) {
    try {
      Fn();
    } catch (const EZqError& e) {
      return e.what();
    }
    return "";
  }
  // Starts empty; each test must call LoadFromDB before it touches Rows.
  TProdCodesGrid G;
  // Left at its defaults, which let all four codes through.
  TProdCodesFilter F;
};

}  // namespace

TEST_F(ProdCodesGridTest, LoadShowsRowsUnderTheFilter) {
  G.LoadFromDB(*m_Dm, F);
  // ASSERT stops the test here on a wrong count, since the lines below index into Rows.
  ASSERT_EQ(4u, G.Rows.size());
  EXPECT_EQ("True", G.Rows[0].sAan);
  EXPECT_EQ("WMO", G.Rows[0].sFin);
  EXPECT_EQ("02", G.Rows[0].sCat);
  EXPECT_EQ("JW", G.Rows[2].sFin);
  EXPECT_EQ(0, G.nSelected);

  // Each case holds the text to include, the text to exclude and whether the included text must
  // open the description. Excluding "groep" drops 02A02 and leaves 3 of the 4 rows; "02A" as an
  // opening text finds both category 2 codes, because the descriptions begin with the code.
  struct TCase {
    TProdCodesFilter F;
    size_t nRows;
  } Cases[] = {
      {{"Begeleiding", "", false}, 2},
      {{"Begeleiding", "", true}, 0},   // only at the start of the description
      {{"02A", "", true}, 2},
      {{"", "groep", false}, 3},
      {{"", "", false}, 4},
      {{"bestaat niet", "", false}, 0},
      {{"' OR 1=1 --", "", false}, 0},  // bound, never part of the statement
  };
  for (const TCase& c : Cases) {
    G.LoadFromDB(*m_Dm, c.F);
    EXPECT_EQ(c.nRows, G.Rows.size()) << c.F.sIncl << "/" << c.F.sExcl;
  }
  // Looks at the grid as the last case left it, so that case must be one without rows. An empty
  // list has no selection (-1), where a filled one selects row 0.
  EXPECT_EQ(-1, G.nSelected);
}

TEST_F(ProdCodesGridTest, ValidateFindsTheRowAtFault) {
  G.LoadFromDB(*m_Dm, F);
  std::string sError;
  // Starts as true so that the false expected below must have been written by Validate.
  bool bChanged = true;
  int nCol = -1;
  EXPECT_TRUE(G.Validate(sError, bChanged, nCol));
  EXPECT_FALSE(bChanged);

  // One code off is a valid change, since the other three remain active.
  G.Rows[1].sAan = "False";
  EXPECT_TRUE(G.Validate(sError, bChanged, nCol));
  EXPECT_TRUE(bChanged);

  // Break damages one row of a freshly loaded grid. Validate reports the fault in three ways: the
  // text, the column in nCol and the row, which it makes the selected one.
  struct TCase {
    std::function<void(TProdCodesGrid&)> Break;
    std::string sError;
    int nRow, nCol;
  } Cases[] = {
      {[](TProdCodesGrid& g) { g.Rows[2].sCode = "45A0"; },
       "De productcode moet 5 karakters bevatten, zonder spaties ervoor of erachter", 2, ColStCodesCode_TXT},
      {[](TProdCodesGrid& g) { g.Rows[1].sName = ""; }, "De productcode-beschrijving mag niet leeg zijn!", 1,
       ColStCodesName_TXT},
      {[](TProdCodesGrid& g) { g.Rows[1].sName = "Groep"; },
       "De productcode-beschrijving moet de code (02A02) bevatten.", 1, ColStCodesName_TXT},
      {[](TProdCodesGrid& g) {
         // Differs from row 0 in case only, and still counts as its duplicate; the message shows
         // the code in upper case. The description must contain the new code too, or the
         // description check could answer instead of the uniqueness check.
         g.Rows[3].sCode = "02a01";
         g.Rows[3].sName = "02a01 dubbel";
       },
       "Productcodes moeten uniek zijn. Code '02A01' komt op de geselecteerde regel voor de 2e maal voor.", 3,
       ColStCodesCode_TXT},
  };
  for (const TCase& c : Cases) {
    // Reloading undoes the previous case's damage, so each case has a single fault.
    G.LoadFromDB(*m_Dm, F);
    c.Break(G);
    EXPECT_FALSE(G.Validate(sError, bChanged, nCol));
    EXPECT_EQ(c.sError, sError);
    EXPECT_EQ(c.nRow, G.nSelected);
    EXPECT_EQ(c.nCol, nCol);
    EXPECT_TRUE(bChanged);
  }
}

TEST_F(ProdCodesGridTest, AllOffIsRefusedAlsoWithinAFilter) {
  G.LoadFromDB(*m_Dm, F);
  G.SetAllActive(false);
  std::string sError;
  bool bChanged = false;
  int nCol = -1;
  EXPECT_FALSE(G.Validate(sError, bChanged, nCol));
  EXPECT_EQ("Er moet minimaal één productcode actief zijn.", sError);

  // A filtered list counts only the rows shown.
  G.LoadFromDB(*m_Dm, {"Jeugdhulp", "", false});
  // Switches off 45A01 and 45A02. The two category 2 codes are still active in the table, yet the
  // check refuses.
  G.SetAllActive(false);
  EXPECT_FALSE(G.Validate(sError, bChanged, nCol));
  EXPECT_EQ("Er moet minimaal één productcode actief zijn.", sError);
}

TEST_F(ProdCodesGridTest, SaveKeepsACodeInUseActiveAndStoresTheRest) {
  AddActiveTrajectory("02A01");
  G.LoadFromDB(*m_Dm, F);
  // SetSelectedCategoryActive takes its category from the selected row; row 2 is 45A01, so rows 2
  // and 3 go off.
  G.nSelected = 2;
  G.SetSelectedCategoryActive(false);  // both 45 codes
  // Validate accepts this because row 1 is still active. Save is what overrules it for a code in
  // use.
  G.Rows[0].sAan = "False";            // used by an active trajectory
  G.Rows[1].sName = "02A02 Begeleiding in een groep";
  std::string sError;
  bool bChanged = false;
  int nCol = -1;
  ASSERT_TRUE(G.Validate(sError, bChanged, nCol));
  ASSERT_TRUE(bChanged);
  G.Save(*m_Dm, F);
  EXPECT_EQ(1, Aan("02A01"));
  EXPECT_EQ(1, Aan("02A02"));
  EXPECT_EQ(0, Aan("45A01"));
  EXPECT_EQ(0, Aan("45A02"));
  EXPECT_EQ("02A02 Begeleiding in een groep",
            m_Dm->DbGetStrFmt("SELECT FNAME FROM PRODCODES WHERE FCODE = :P1", {"02A02"}));
  // Save leaves the grid showing what was stored, so the refused "False" is back to "True".
  EXPECT_EQ("True", G.Rows[0].sAan);  // reloaded
}

TEST_F(ProdCodesGridTest, DeleteAsksOnceAndReachesTheDatabaseOnlyOnSave) {
  G.LoadFromDB(*m_Dm, F);
  int nAsked = 0;
  // Fails the test if a question names another code than the first one deleted.
  auto Confirm = [&](const std::string& s) {
    ++nAsked;
    EXPECT_NE(std::string::npos, s.find("code '02A01'"));
    return true;
  };
  G.DeleteSelected(Confirm);
  // After the first deletion the selection stays at 0, which is now 02A02. This second call
  // removes it without a new question.
  G.DeleteSelected(Confirm);
  EXPECT_EQ(1, nAsked);
  EXPECT_EQ(2u, G.Rows.size());
  EXPECT_EQ(0, G.nSelected);
  // The rows are gone from the grid but not yet from the table: still 4 here, and 2 after Save.
  EXPECT_EQ(4, m_Dm->DbGetInt("SELECT COUNT(*) FROM PRODCODES"));
  G.Save(*m_Dm, F);
  EXPECT_EQ(2, m_Dm->DbGetInt("SELECT COUNT(*) FROM PRODCODES"));
  EXPECT_EQ(-1, Aan("02A02"));

  // Without a selected row both actions refuse with their own text, before any question is asked.
  G.nSelected = -1;
  EXPECT_EQ("Selecteer eerst bovenstaande productcode regel", Refusal([&] { G.DeleteSelected(Confirm); }));
  EXPECT_EQ("Selecteer eerst bovenstaande productcode regel met geldige categorie",
            Refusal([&] { G.SetSelectedCategoryActive(true); }));
}

TEST_F(ProdCodesGridTest, FailedSaveStoresNothing) {
  G.LoadFromDB(*m_Dm, F);
  G.Rows[0].sAan = "False";
  G.Rows[1].sCode = "02A01";  // collides with the first row's stored code
  G.Rows[1].sName = "02A01 x";
  // Validate is skipped on purpose, so the duplicate code reaches the database and the write fails
  // there. Row 0's switch to inactive must be undone along with it.
  EXPECT_THROW(G.Save(*m_Dm, F), std::exception);
  EXPECT_EQ(1, Aan("02A01"));
  EXPECT_EQ(1, Aan("02A02"));
}

TEST_F(ProdCodesGridTest, DialogChecksAndStores) {
  auto No = [](const std::string&) { return false; };
  auto Yes = [](const std::string&) { return true; };
  // The fields are financing (0 is WMO), category, code and description. Org stays the same in all
  // calls below, even after its description has been changed in the table.
  const TProdCodeEdit Org{0, 2, "02A02", "02A02 Begeleiding groep"};
  TEditResult Res = erNew;
  struct TCase {
    TProdCodeEdit New;
    const char* sWarning;
  } Cases[] = {
      {{0, 0, "02A02", "02A02 x"}, "Selecteer een geldige categorie"},
      {{0, 2, "02A0", "02A0 x"}, "De productcode moet precies 5 karakters lang zijn!"},
      {{0, 2, "45A01", "45A01 x"}, "Deze productcode wordt al gebruikt in een andere categorie!\rVerwijder die zonodig eerst."},
      {{0, 2, "02A02", "Begeleiding"},
       "De beschrijving moet de productcode bevatten.\rBij voorkeur vooraan, zodat standaard op productcode gesorteerd wordt."},
  };
  for (TCase& c : Cases) {
    try {
      // Answers yes to any question, so a refusal here comes from the check itself and not from
      // the user.
      NewProdCodeCheckAndStore(*m_Dm, Org, c.New, Yes, Res);
      ADD_FAILURE() << c.sWarning;
    } catch (const EZqError& e) {
      EXPECT_EQ(c.sWarning, std::string(e.what()));
      EXPECT_EQ(HC_WARNING, e.HelpContext());
    }
  }

  // The outer spaces are trimmed before comparing, so this equals Org: the call succeeds with
  // erCancel.
  TProdCodeEdit Same{0, 2, " 02A02 ", "02A02 Begeleiding groep "};
  EXPECT_TRUE(NewProdCodeCheckAndStore(*m_Dm, Org, Same, No, Res));
  EXPECT_EQ(erCancel, Res);

  // Only the description: the row is updated.
  TProdCodeEdit Desc{0, 2, "02A02", "02A02 Groepsbegeleiding"};
  EXPECT_TRUE(NewProdCodeCheckAndStore(*m_Dm, Org, Desc, No, Res));
  EXPECT_EQ(erChange, Res);
  EXPECT_EQ("02A02 Groepsbegeleiding", m_Dm->DbGetStrFmt("SELECT FNAME FROM PRODCODES WHERE FCODE = :P1", {"02A02"}));

  // A changed code is a new code; the old one stays.
  TProdCodeEdit Changed{0, 2, "02A03", "02A03 Groepsbegeleiding"};
  EXPECT_TRUE(NewProdCodeCheckAndStore(*m_Dm, Org, Changed, No, Res));
  EXPECT_EQ(erNew, Res);
  EXPECT_EQ(1, Aan("02A03"));
  EXPECT_EQ(1, Aan("02A02"));

  // A code starting with digits that are not its category asks first.
  TProdCodeEdit Odd{0, 2, "99X01", "99X01 Vreemd"};
  // Category 2 does not match the leading 99, so the user is asked. Answering no returns false and
  // leaves the table without 99X01.
  EXPECT_FALSE(NewProdCodeCheckAndStore(*m_Dm, Org, Odd, No, Res));
  EXPECT_EQ(-1, Aan("99X01"));
  EXPECT_TRUE(NewProdCodeCheckAndStore(*m_Dm, Org, Odd, Yes, Res));
  EXPECT_EQ(erNew, Res);
  TProdCodeEdit Letter{0, 2, "ZZ001", "ZZ001 Letter"};
  // A code that starts with letters raises no question: with No as the answer it would otherwise
  // have been refused.
  EXPECT_TRUE(NewProdCodeCheckAndStore(*m_Dm, Org, Letter, No, Res));
  EXPECT_EQ(erNew, Res);
}

TEST_F(ProdCodesGridTest, EditResultGoesIntoTheGrid) {
  G.LoadFromDB(*m_Dm, F);
  G.nSelected = 1;
  int32_t nFin, nCat;
  std::string sCode, sName;
  G.SelectedForEdit(nFin, nCat, sCode, sName);
  EXPECT_EQ(0, nFin);
  EXPECT_EQ(2, nCat);
  EXPECT_EQ("02A02", sCode);
  G.ApplyEditResult(erNew, 0, 2, "02A03", "02A03 Nieuw");
  ASSERT_EQ(5u, G.Rows.size());
  // The new row comes between 02A02 and 45A01 and becomes the selected one.
  EXPECT_EQ(2, G.nSelected);
  EXPECT_EQ("True", G.Rows[2].sAan);
  // The original code equals the new one, as for a row loaded from the table, which is why
  // Validate sees no change below.
  EXPECT_EQ("02A03", G.Rows[2].sOrgCode);
  std::string sError;
  bool bChanged = true;
  int nCol;
  EXPECT_TRUE(G.Validate(sError, bChanged, nCol));
  EXPECT_FALSE(bChanged);  // the dialog stored it already

  // A change stored under another row's code lands on that row, not on the selected one.
  G.nSelected = 0;
  G.ApplyEditResult(erChange, 1, 45, "45A01", "45A01 Jeugdhulp thuis");
  // Reads through nSelected on purpose: the selection must have moved from row 0 to the row of
  // 45A01.
  EXPECT_EQ("45A01 Jeugdhulp thuis", G.Rows[G.nSelected].sName);
  EXPECT_EQ("02A01", G.Rows[0].sCode);
  EXPECT_TRUE(G.Validate(sError, bChanged, nCol));

  EXPECT_FALSE(ProdCategoriesOfFin(1).empty());
  EXPECT_EQ("02", ProdCategoriesOfFin(0)[1].sCode);
}
