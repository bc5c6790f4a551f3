/*
 * Checks a debtor's tariffs: listing and selecting them, editing and saving one, deleting it, and
 * copying it to other debtors. Most tests build a valid TContractInput, change it where needed,
 * and pass it to TContractEditor.Save, which validates, asks its questions through callbacks, and
 * stores. The fixture records those questions and notices, so a test can tell a plain refusal from
 * one given after a question. Results are then read back from CONTRACTEN and PROD_CONTRACT.
 */
#include "care/Tariffs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/ZorgClasses.h"
#include "support/CareFixture.h"

namespace {

// The end of a tariff without an end, shown in this grid as 'Open einde' and sorted after real
// dates.
constexpr int32_t kOpen = TARIFF_OPEN_END;
int32_t D(int y, int m, int d) { return EncodeDate(y, m, d); }

// Replaces the dialogs by recorders. An empty Asked after a save means that no confirmation was
// needed on that path.
class TariffsTest : public TCareFixture {
 protected:
  void SetUp() override {
    TCareFixture::SetUp();
    TariffsAddColumns(Grd, GmContractColumns());
    // bAnswer is read when the question comes, so a test can change the answer between two saves.
    Qs.WarnOkCancel = [this](const std::string& s) {
      Asked.push_back(s);
      return bAnswer;
    };
    Qs.Inform = [this](const std::string& s) { Informed.push_back(s); };
  }
  // A new tariff of the fixture's debtor with valid input, WMO category 2 code 02A01 in hours.
  TContractInput NewInput(int32_t nBegin, int32_t nEind = kOpen) {
    TContractInput In;
    In.nFin = 0;
    In.nCategorie = 2;
    In.sCode = "02A01";
    // Goes together with a filled code; the empty entry of the code list clears both.
    In.bCodeChosen = true;
    In.nEenheid = 4;
    In.nPrijsCt = 6000;
    In.nBegin = nBegin;
    In.nEind = nEind;
    return In;
  }
  // Each call opens a new editor with ID 0, so each successful save adds a tariff. No defaults are
  // given, so a begin date inside a month counts as newly chosen.
  TContractSaveResult SaveNew(const TContractInput& In) {
    TContractEditor Ed(*m_Dm);
    Ed.Init(0, m_nDebtor, {});
    return Ed.Save(In, Qs);
  }
  int32_t Count(const std::string& sSql) { return m_Dm->DbGetInt(sSql); }

  TZqGridData Grd{"GrdGmContracten"};
  TContractQuestions Qs;
  bool bAnswer = true;
  std::vector<std::string> Asked, Informed;
};

TEST_F(TariffsTest, GridListsTheDebtorsTariffsByEndThenLatestBeginAndFiltersActiveOnes) {
  // The order is by end date, and for equal ends the latest begin comes first: the one that ended
  // in 2023, then the open one from June, then the open one from January.
  const int32_t nOld = AddTariff(4, 5500, D(2023, 1, 1), D(2023, 12, 31));
  const int32_t nNow = AddTariff(4, 6000, D(2024, 1, 1), kOpen);
  const int32_t nLater = AddTariff(1, 125, D(2024, 6, 1), kOpen, 45, "45A01", 0, 1);
  AddDebtor(599, "Gemeente Elders");
  // The other debtor's tariff is the fourth in the table and must not be among the three rows.
  AddTariff(4, 7000, D(2024, 1, 1), kOpen, 2, "02A01", 599);

  LoadContractenGridFromDB(*m_Dm, Grd, nNow, m_nDebtor, false);
  ASSERT_EQ(3, Grd.RowCount());
  EXPECT_EQ(std::to_string(nOld), Grd.Cell(ColGmID, 0));
  EXPECT_EQ(std::to_string(nLater), Grd.Cell(ColGmID, 1));  // same open end, later begin first
  EXPECT_EQ(std::to_string(nNow), Grd.Cell(ColGmID, 2));
  // The selection is given as a tariff number and becomes the row where that tariff lands after
  // sorting.
  EXPECT_EQ(2, Grd.Selected());
  EXPECT_EQ(FormatEuro_ct(6000, false), Grd.Cell(ColGmPrijs_VAL, 2));
  EXPECT_EQ("Per uur", Grd.Cell(ColGmEenheid_TXT, 2));
  EXPECT_EQ("Per minuut", Grd.Cell(ColGmEenheid_TXT, 1));
  EXPECT_EQ("01-01-2024", Grd.Cell(ColGmBegin_LKPVAL, 2));
  EXPECT_EQ("Open einde", Grd.Cell(ColGmEind_LKPVAL, 2));
  EXPECT_EQ("31-12-2023", Grd.Cell(ColGmEind_LKPVAL, 0));
  EXPECT_EQ(std::to_string(kOpen), Grd.Cell(ColGmEind_SORT, 2));
  EXPECT_NE(std::string::npos, Grd.Cell(ColGmCategorie_TXT, 2).find("[02A01]"));

  // Only tariffs valid today (15 March 2024); a selection that is not listed selects nothing.
  LoadContractenGridFromDB(*m_Dm, Grd, nOld, m_nDebtor, true);
  // The old tariff ended on 31 December 2023 and the later one starts on 1 June 2024, so on 15
  // March one is left. The asked selection was the old one.
  ASSERT_EQ(1, Grd.RowCount());
  EXPECT_EQ(std::to_string(nNow), Grd.Cell(ColGmID, 0));
  EXPECT_EQ(-1, Grd.Selected());
}

TEST_F(TariffsTest, SelectionNeedsARowAndASavedDebtor) {
  // Both start at -1, so the 0 expected below must have been written by the call.
  int32_t nID = -1, nGem = -1;
  // With true no row is needed: the tariff number comes back as 0, which opens the editor for a
  // new tariff.
  GetGmContractSelection(Grd, m_nDebtor, true, nID, nGem);
  EXPECT_EQ(0, nID);
  EXPECT_EQ(m_nDebtor, nGem);
  try {
    GetGmContractSelection(Grd, m_nDebtor, false, nID, nGem);
    FAIL();
  } catch (const EZqError& E) {
    // Choosing no row is a user's mistake and gives a message; a debtor that is not stored yet
    // gives an assertion error.
    EXPECT_STREQ("Selecteer eerst een tarief!", E.what());
    EXPECT_EQ(HC_WARNING, E.HelpContext());
  }
  EXPECT_THROW(GetGmContractSelection(Grd, 0, true, nID, nGem), EZqAssertionFailed);
  const int32_t nT = AddTariff();
  LoadContractenGridFromDB(*m_Dm, Grd, nT, m_nDebtor, false);
  GetGmContractSelection(Grd, m_nDebtor, false, nID, nGem);
  EXPECT_EQ(nT, nID);
}

TEST_F(TariffsTest, DeletingATariffTakesItsLinksAlong) {
  const int32_t nT = AddTariff();
  LinkTariff(AddTrajectory(), nT);
  DeleteContract(*m_Dm, nT);
  // The counts need no filter, because the tariff and the link made above are the only ones.
  EXPECT_EQ(0, Count("SELECT COUNT(*) FROM CONTRACTEN"));
  EXPECT_EQ(0, Count("SELECT COUNT(*) FROM PROD_CONTRACT"));
}

// Each case differs from the stored tariff in one respect, to show which fields have to agree
// before shared days count as an overlap.
TEST_F(TariffsTest, OverlapCountsSharedDaysOfTheSameDebtorFinancingCategoryAndCode) {
  const int32_t nT = AddTariff(4, 6000, D(2024, 1, 1), D(2024, 3, 31));
  AddDebtor(599, "Gemeente Elders");
  struct TCase {
    const char* sName;
    // nOwn is the tariff being edited; it is left out of the count. Without that a stored tariff
    // would overlap itself on each save.
    int32_t nOwn, nStad, nCat;
    const char* sCode;
    int32_t nBegin, nEind, nExpected;
  };
  // The stored tariff runs from 1 January to 31 March, both days included: a begin on 31 March
  // shares a day, one on 1 April does not. The last case repeats the period of the first but
  // passes the tariff's own number, so its count drops from 1 to 0.
  const std::vector<TCase> Cases = {
      {"from 1 March, open", 0, m_nDebtor, 2, "02A01", D(2024, 3, 1), kOpen, 1},
      {"last day shared", 0, m_nDebtor, 2, "02A01", D(2024, 3, 31), kOpen, 1},
      {"from 1 April", 0, m_nDebtor, 2, "02A01", D(2024, 4, 1), kOpen, 0},
      {"ends the day before", 0, m_nDebtor, 2, "02A01", D(2023, 1, 1), D(2023, 12, 31), 0},
      {"other debtor", 0, 599, 2, "02A01", D(2024, 3, 1), kOpen, 0},
      {"other category", 0, m_nDebtor, 3, "02A01", D(2024, 3, 1), kOpen, 0},
      {"other code", 0, m_nDebtor, 2, "02A02", D(2024, 3, 1), kOpen, 0},
      {"itself", nT, m_nDebtor, 2, "02A01", D(2024, 3, 1), kOpen, 0},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(C.nExpected, CountOverlappingContracts(*m_Dm, C.nOwn, C.nStad, 0, C.nCat, C.sCode, C.nBegin, C.nEind))
        << C.sName;
}

TEST_F(TariffsTest, AnOverlapIsAskedWithTheFlagAndRefusedWithout) {
  AddTariff(4, 6000, D(2024, 1, 1), D(2024, 3, 31));
  // Without the start-up flag: refused at once.
  try {
    // The new tariff shares 1 to 31 March with the stored one.
    SaveNew(NewInput(D(2024, 3, 1)));
    FAIL();
  } catch (const EContractRefusal& E) {
    EXPECT_STREQ(CONTRACT_OVERLAP_MSG, E.what());
    EXPECT_EQ(cfCategorie, E.Field());
  }
  // Without the flag the user gets no chance to confirm.
  EXPECT_TRUE(Asked.empty());

  m_Dm->m_bAllowContractOverlap = true;
  bAnswer = false;
  // A declined question ends in the same kind of refusal, and the table still holds one tariff.
  EXPECT_THROW(SaveNew(NewInput(D(2024, 3, 1))), EContractRefusal);
  ASSERT_EQ(1u, Asked.size());
  EXPECT_EQ(CONTRACT_OVERLAP_QUESTION, Asked[0]);
  EXPECT_EQ(1, Count("SELECT COUNT(*) FROM CONTRACTEN"));

  bAnswer = true;
  // With consent both tariffs are stored although they overlap.
  EXPECT_EQ(csrSaved, SaveNew(NewInput(D(2024, 3, 1))));
  EXPECT_EQ(2, Count("SELECT COUNT(*) FROM CONTRACTEN"));
}

// Each case spoils a valid input and expects the message and the control to go to. The first
// spoils financing and price together and must name the financing, so that check comes before the
// price.
TEST_F(TariffsTest, TheChecksRefuseInOrderAndPointAtTheirControl) {
  struct TCase {
    const char* sName;
    std::function<void(TContractInput&)> Change;
    TContractField Field;
    const char* sMsg;
  };
  // The limits on the dates are counted from this day, the one the tests use as today.
  const int32_t T = TEST_DATE;
  // The value -1 stands for a text that was no date. A price of 0.004 becomes 0 cents and counts
  // as missing. Begin and end on the same day are refused too, so the end has to be at least a day
  // later.
  const std::vector<TCase> Cases = {
      {"no financing", [](TContractInput& I) { I.nFin = -1; I.nPrijsCt = 0; }, cfFin,
       "Specificeer het type financiering!"},
      {"price below half a cent", [](TContractInput& I) { I.nPrijsCt = ContractPriceToCents(0.004); }, cfTarief,
       "Specificeer het tarief!"},
      {"begin not a date", [](TContractInput& I) { I.nBegin = -1; }, cfBegindatum,
       "Specificeer een geldige Begindatum!"},
      {"begin too far back", [T](TContractInput& I) { I.nBegin = T - 7301; }, cfBegindatum,
       "Specificeer een geldige Begindatum!"},
      {"begin too far ahead", [T](TContractInput& I) { I.nBegin = T + 1826; }, cfBegindatum,
       "Specificeer een geldige Begindatum!"},
      {"end not a date", [](TContractInput& I) { I.nEind = -1; }, cfEinddatum, "Specificeer een geldige Einddatum!"},
      {"end too far ahead", [T](TContractInput& I) { I.nEind = T + 1826; }, cfEinddatum,
       "Specificeer een geldige Einddatum!"},
      {"begin and end on one day", [](TContractInput& I) { I.nEind = I.nBegin; }, cfBegindatum,
       "De Begindatum moet voor de Einddatum liggen!"},
      {"no category", [](TContractInput& I) { I.nCategorie = 0; }, cfCategorie, "Specificeer een geldige categorie!"},
      {"the empty code entry", [](TContractInput& I) { I.sCode = ""; I.bCodeChosen = false; }, cfCode,
       "Specificeer een geldige code! Tarieven voor een hele categories zonder specifieke code zijn niet "
       "toegestaan."},
      {"no unit", [](TContractInput& I) { I.nEenheid = 0; }, cfEenheid, "Specificeer een geldige eenheid!"},
  };
  for (const TCase& C : Cases) {
    // Begins on the first of a month, so no advice question can come before the refusal that is
    // tested.
    TContractInput In = NewInput(D(2024, 3, 1));
    C.Change(In);
    try {
      SaveNew(In);
      // Records the failure and goes on, where FAIL would leave the test and skip the other cases.
      ADD_FAILURE() << C.sName;
    } catch (const EContractRefusal& E) {
      EXPECT_EQ(C.Field, E.Field()) << C.sName;
      EXPECT_STREQ(C.sMsg, E.what()) << C.sName;
    }
  }
  EXPECT_EQ(0, Count("SELECT COUNT(*) FROM CONTRACTEN"));
  EXPECT_TRUE(Asked.empty());
}

TEST_F(TariffsTest, PricesAreRoundedToCents) {
  EXPECT_EQ(1250, ContractPriceToCents(12.50));
  EXPECT_EQ(0, ContractPriceToCents(0.004));
  EXPECT_EQ(1, ContractPriceToCents(0.005));
  // 58.67 has no exact binary form; rounding instead of cutting off keeps such a price from ending
  // up a cent too low.
  EXPECT_EQ(5867, ContractPriceToCents(58.67));
}

TEST_F(TariffsTest, DateTextsAreRewrittenAndAnEmptyOrOpenEndInAnyCaseIsOpen) {
  struct TCase {
    const char* sBegin;
    const char* sEind;
    const char* sBeginOut;
    const char* sEindOut;
    int32_t nBegin, nEind;
  };
  // An empty text, blanks and 'Open einde' in any case all become the open end. Text that cannot
  // be read stays as typed, so the user can correct it, and gives -1, which the save refuses.
  const std::vector<TCase> Cases = {
      {"1-3-24", "", "01-03-2024", "Open einde", D(2024, 3, 1), kOpen},
      {"01-03-2024", "  ", "01-03-2024", "Open einde", D(2024, 3, 1), kOpen},
      {"1-3-2024", "oPEN EINDE", "01-03-2024", "Open einde", D(2024, 3, 1), kOpen},
      {"1-3-2024", "31-3-24", "01-03-2024", "31-03-2024", D(2024, 3, 1), D(2024, 3, 31)},
      {"gisteren", "morgen", "gisteren", "morgen", -1, -1},
  };
  for (const TCase& C : Cases) {
    std::string sB = C.sBegin, sE = C.sEind;
    int32_t nB = 0, nE = 0;
    // The two texts go in as typed and come back rewritten; the two day numbers are output only.
    ReadContractDateTexts(sB, sE, nB, nE);
    EXPECT_EQ(C.sBeginOut, sB) << C.sBegin;
    EXPECT_EQ(C.sEindOut, sE) << C.sEind;
    EXPECT_EQ(C.nBegin, nB) << C.sBegin;
    EXPECT_EQ(C.nEind, nE) << C.sEind;
  }
}

// Follows one tariff through a store, a reopening and a save without changes.
TEST_F(TariffsTest, ANewTariffIsStoredWithItsValues) {
  TContractEditor Ed(*m_Dm);
  Ed.Init(0, m_nDebtor, {});
  ASSERT_EQ(csrSaved, Ed.Save(NewInput(D(2024, 4, 1), D(2024, 12, 31)), Qs));
  // The editor takes over the new number, so a next save would change this tariff and not add
  // another.
  ASSERT_GT(Ed.m_nID, 0);
  EXPECT_EQ(1, Count(FormatUS("SELECT COUNT(*) FROM CONTRACTEN WHERE FID = %d AND FSTAD = %d AND FFIN = 0 AND "
                              "FCATEGORIE = 2 AND FCODE = '02A01' AND FPRIJS = 6000 AND FEENHEID = 4 AND "
                              "FBEGINDATUM = %d AND FEINDDATUM = %d",
                              Ed.m_nID, m_nDebtor, D(2024, 4, 1), D(2024, 12, 31))));
  EXPECT_EQ(D(2024, 4, 1), Ed.m_nBeginDt);
  EXPECT_EQ(6000, Ed.m_nPrijsCt);
  EXPECT_TRUE(Asked.empty());
  EXPECT_TRUE(Informed.empty());

  // Saved again without changes: closes as cancelled, writes nothing.
  TContractEditor Ed2(*m_Dm);
  Ed2.Init(Ed.m_nID, m_nDebtor, {});
  // What the first editor holds after its save equals what a new editor reads from the database.
  EXPECT_EQ(Ed.Values(), Ed2.Values());
  m_Dm->DbExecSQL("CREATE TRIGGER NO_UPD BEFORE UPDATE ON CONTRACTEN BEGIN SELECT RAISE(ABORT, 'geen'); END");
  TContractInput Same = NewInput(D(2024, 4, 1), D(2024, 12, 31));
  // The trigger makes any update fail, so this result shows that none was tried.
  EXPECT_EQ(csrUnchanged, Ed2.Save(Same, Qs));
}

TEST_F(TariffsTest, AMissingTariffIsNotOpened) {
  TContractEditor Ed(*m_Dm);
  try {
    // Refused on opening, before an editor without a stored tariff behind it could be filled in.
    Ed.Init(4711, m_nDebtor, {});
    FAIL();
  } catch (const EZqError& E) {
    EXPECT_STREQ("Tarief 4711 niet gevonden!", E.what());
  }
}

// A begin that is not the first day of a claim period leads to a question. Declining it refuses
// the save; a begin that equals the one the editor was opened with is not questioned.
TEST_F(TariffsTest, ABeginInsideAPeriodIsAdvisedAgainstUnlessUnchanged) {
  bAnswer = false;
  try {
    SaveNew(NewInput(D(2024, 3, 15)));
    FAIL();
  } catch (const EContractRefusal& E) {
    EXPECT_STREQ(CONTRACT_BEGIN_ADVICE_REFUSAL, E.what());
    EXPECT_EQ(cfBegindatum, E.Field());
  }
  ASSERT_EQ(1u, Asked.size());
  // For 15 March the advice names the first day of that month.
  EXPECT_NE(std::string::npos, Asked[0].find("Declaratie is per maand, dus kies bijvoorbeeld 01-03-2024."));
  EXPECT_EQ(0, Count("SELECT COUNT(*) FROM CONTRACTEN"));

  // A stored tariff that keeps its begin date of the 15th is not asked about again.
  const int32_t nT = AddTariff(4, 6000, D(2024, 3, 15), kOpen);
  // The answer is still no, so a question in either of the saves below would end in a refusal.
  // AddTariff wrote the row straight to the table, without the editor's checks.
  Asked.clear();
  TContractEditor Ed(*m_Dm);
  Ed.Init(nT, m_nDebtor, {});
  TContractInput In = NewInput(D(2024, 3, 15));
  // A changed price is needed, because an unchanged tariff would not be stored at all.
  In.nPrijsCt = 6100;
  EXPECT_EQ(csrSaved, Ed.Save(In, Qs));
  EXPECT_TRUE(Asked.empty());
  EXPECT_EQ(6100, Count(FormatUS("SELECT FPRIJS FROM CONTRACTEN WHERE FID = %d", nT)));

  // Nor is a new tariff that begins on the default it was opened with.
  TContractEditor Ed3(*m_Dm);
  TContractValues Def;
  Def.nBegin = D(2024, 5, 10);
  Ed3.Init(0, m_nDebtor, Def);
  TContractInput In3 = NewInput(D(2024, 5, 10));
  // Another code keeps this tariff apart from the open one stored above, which has code 02A01 and
  // would overlap from 10 May.
  In3.sCode = "02A02";
  EXPECT_EQ(csrSaved, Ed3.Save(In3, Qs));
  EXPECT_TRUE(Asked.empty());
}

// Of five trajectories two qualify: same code, started within the tariff's period, and without a
// tariff.
TEST_F(TariffsTest, SavingLinksTrajectoriesWithoutATariffAndSaysHowMany) {
  const int32_t nP1 = AddTrajectory({.nTwsStart = D(2024, 2, 1)});
  const int32_t nP2 = AddTrajectory({.nTwsNr = 5002, .nTwsStart = D(2024, 3, 1)});
  AddTrajectory({.nTwsNr = 5003, .nTwsStart = D(2023, 12, 1)});            // starts before the tariff
  AddTrajectory({.nCat = 3, .sCode = "03A01", .nTwsNr = 5004, .nTwsStart = D(2024, 2, 1)});  // other code
  const int32_t nLinked = AddTrajectory({.nTwsNr = 5005, .nTwsStart = D(2024, 2, 1)});
  // A tariff that ended in 2023 is enough to count as having one, so this trajectory is not linked
  // automatically.
  LinkTariff(nLinked, AddTariff(4, 5000, D(2023, 1, 1), D(2023, 12, 31)));

  TContractEditor Ed(*m_Dm);
  Ed.Init(0, m_nDebtor, {});
  ASSERT_EQ(csrSaved, Ed.Save(NewInput(D(2024, 1, 1)), Qs));
  ASSERT_EQ(1u, Informed.size());
  EXPECT_EQ("2 Zorgtrajecten zonder tarief zijn nu automatisch gekoppeld aan dit tarief.", Informed[0]);
  // The link starts with the trajectory on 1 February, not with the tariff on 1 January.
  EXPECT_EQ(1, Count(FormatUS("SELECT COUNT(*) FROM PROD_CONTRACT WHERE FPROD = %d AND FCONTRACT = %d AND FSTART = %d",
                              nP1, Ed.m_nID, D(2024, 2, 1))));
  EXPECT_EQ(1, Count(FormatUS("SELECT COUNT(*) FROM PROD_CONTRACT WHERE FPROD = %d AND FCONTRACT = %d", nP2,
                              Ed.m_nID)));
  // A total of two shows that the other three trajectories were left alone.
  EXPECT_EQ(2, Count(FormatUS("SELECT COUNT(*) FROM PROD_CONTRACT WHERE FCONTRACT = %d", Ed.m_nID)));

  EXPECT_EQ("1 Zorgtraject zonder tarief is nu automatisch gekoppeld aan dit tarief.", AutoLinkedNotice(1));
  EXPECT_EQ("", AutoLinkedNotice(0));
}

TEST_F(TariffsTest, AFailedStoreLeavesNoHalfTariff) {
  // Storing a new tariff inserts a row and then updates it. The trigger refuses that second step,
  // so the failure falls halfway.
  m_Dm->DbExecSQL("CREATE TRIGGER NO_UPD BEFORE UPDATE ON CONTRACTEN BEGIN SELECT RAISE(ABORT, 'geen'); END");
  TContractEditor Ed(*m_Dm);
  Ed.Init(0, m_nDebtor, {});
  EXPECT_ANY_THROW(Ed.Save(NewInput(D(2024, 4, 1)), Qs));
  // The number is back at 0, so the retry with the same editor inserts again instead of updating a
  // row that was rolled back.
  EXPECT_EQ(0, Ed.m_nID);
  EXPECT_EQ(0, Count("SELECT COUNT(*) FROM CONTRACTEN"));
  m_Dm->DbExecSQL("DROP TRIGGER NO_UPD");
  EXPECT_EQ(csrSaved, Ed.Save(NewInput(D(2024, 4, 1)), Qs));
  EXPECT_EQ(1, Count("SELECT COUNT(*) FROM CONTRACTEN"));
}

// Begin dates step to the first day of a month and end dates to the last.
TEST_F(TariffsTest, ArrowButtonsStepToClaimPeriodBoundaries) {
  struct TCase {
    TContractDateStep Step;
    const char* sText;
    int32_t nExpected;
  };
  // From inside a month a step goes to the nearest boundary in its direction: 15 March back gives
  // 1 March for a begin and 29 February for an end. From a boundary it moves one month: 31 March
  // forward gives 30 April. A text that is no date steps from today, 15 March 2024.
  const std::vector<TCase> Cases = {
      {cdsBeginBack, "15-03-2024", D(2024, 3, 1)},  {cdsBeginBack, "01-03-2024", D(2024, 2, 1)},
      {cdsBeginForward, "15-03-2024", D(2024, 4, 1)}, {cdsEndForward, "15-03-2024", D(2024, 3, 31)},
      {cdsEndForward, "31-03-2024", D(2024, 4, 30)}, {cdsEndBack, "31-03-2024", D(2024, 2, 29)},
      {cdsEndBack, "15-03-2024", D(2024, 2, 29)},    {cdsBeginBack, "Open einde", D(2024, 3, 1)},  // today
      {cdsEndForward, "", D(2024, 3, 31)},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(C.nExpected, ContractDateStep(*m_Dm, C.Step, C.sText, true)) << C.sText << " step " << C.Step;
}

TEST_F(TariffsTest, ACopyGoesToEverySelectedDebtorAsItsOwnTariff) {
  const int32_t nT = AddTariff(4, 6000, D(2024, 1, 1), D(2024, 12, 31));
  AddDebtor(599, "Gemeente Elders");
  AddDebtor(600, "Gemeente Verder");
  AddDebtor(10001, "Bedrijf BV");
  std::vector<std::pair<std::string, int32_t>> Targets;
  {
    // The inner block finishes this read before the copying starts to write.
    TSqlStatement Q(m_Dm->dbLocal, CopyContractTargetsSql(m_nDebtor));
    while (Q.Step()) Targets.emplace_back(Q.ColumnText(0), Q.ColumnInt(1));
  }
  ASSERT_EQ(3u, Targets.size());  // every other debtor, companies too
  EXPECT_EQ("Bedrijf BV", Targets[0].first);

  const std::string sReport = CopyContractToDebtors(*m_Dm, nT, Targets);
  // The report names the debtors in the order of Targets, with a carriage return between lines.
  EXPECT_EQ("Het tarief is naar de volgende gemeenten gekopiëerd:\r   - Bedrijf BV\r   - Gemeente Elders\r   - "
            "Gemeente Verder",
            sReport);
  // The original and three copies, each with a number of its own.
  EXPECT_EQ(4, Count("SELECT COUNT(DISTINCT FID) FROM CONTRACTEN"));
  for (int32_t nStad : {599, 600, 10001})
    EXPECT_EQ(1, Count(FormatUS("SELECT COUNT(*) FROM CONTRACTEN WHERE FSTAD = %d AND FID <> %d AND FFIN = 0 AND "
                                "FCATEGORIE = 2 AND FCODE = '02A01' AND FBEGINDATUM = %d AND FEINDDATUM = %d AND "
                                "FEENHEID = 4 AND FPRIJS = 6000",
                                nStad, nT, D(2024, 1, 1), D(2024, 12, 31))))
        << nStad;
  // The caller must pass a tariff that exists; a wrong number is treated as a programming error,
  // not as a message for the user.
  EXPECT_THROW(CopyContractToDebtors(*m_Dm, 4711, Targets), EZqAssertionFailed);
}

}  // namespace
