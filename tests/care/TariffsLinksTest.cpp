/*
 * Checks the grid that links tariffs to a care trajectory, from listing them to storing the links.
 * A test fills the database and Query, loads the grid, types dates as a user would, and then reads
 * the cells or the PROD_CONTRACT rows. Load puts stored links and fitting tariffs in the grid;
 * typing turns date texts into day numbers, and the period check and the save work from the grid
 * alone. The grid therefore carries all state between those steps, and the check has to run before
 * the save, which stores what it finds.
 */
#include "care/TariffsLinks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/ZorgClasses.h"
#include "support/CareFixture.h"

namespace {

// The end of a period without an end. The link grid shows it as an empty cell, but it is sorted
// and stored as this number.
constexpr int32_t kOpen = TARIFF_OPEN_END;
int32_t D(int y, int m, int d) { return EncodeDate(y, m, d); }

// Sets up a query that tariffs added with the default category and code fit, as long as their
// period and unit fit too. Tests change one query field to see its effect.
class TariffsLinksTest : public TCareFixture {
 protected:
  void SetUp() override {
    TCareFixture::SetUp();
    // The columns come first: loading, typing and checking all address cells by column.
    TariffsAddColumns(Grd, PdContractColumns());
    Query.nGemeente = m_nDebtor;
    Query.nFin = 0;
    Query.nRefDate = D(2024, 1, 1);
    Query.nEndDate = kOpen;
    Query.nCategorie = 2;
    // Unit 4 is priced per hour. A tariff in unit 1, per minute, fits such a trajectory as well;
    // unit 16 does not.
    Query.nEenheid = 4;
    Query.sCode = "02A01";
  }
  // Gives the tip for the user, or an empty text when there is nothing to ask. Query is read at
  // the moment of the call, so a test changes it first and then loads again. Trajectory 0 has no
  // stored links, which leaves just the fitting tariffs.
  std::string Load(int32_t nProd) { return LoadPdContractsGridFromDB(*m_Dm, Grd, nProd, Query); }
  int32_t IdOfRow(int r) { return StrToIntExDef(Grd.Cell(ColPdContractID, r), 0); }
  // Types a text into a cell as the user does.
  void Type(int nCol, int nRow, const std::string& s) {
    // The text has to be in the cell before the editing ends, because PdContractsEditingDone gets
    // only the position. That call rewrites the text and fills the hidden SORT column; SetCell by
    // itself would leave the old day number there.
    Grd.SetCell(nCol, nRow, s);
    PdContractsEditingDone(Grd, nCol, nRow);
  }
  int32_t Count(const std::string& sSql) { return m_Dm->DbGetInt(sSql); }

  TZqGridData Grd{"GrdPdContracts"};
  TPdContractsQuery Query;
};

// Five tariffs give three rows: the two links, then the one unlinked tariff that fits. The tariff
// in another unit and the one with another code are left out.
TEST_F(TariffsLinksTest, StoredLinksComeFirstThenTheFittingTariffs) {
  const int32_t nProd = AddTrajectory();
  const int32_t n2024 = AddTariff(4, 6000, D(2024, 1, 1), D(2024, 12, 31));
  const int32_t n2025 = AddTariff(1, 110, D(2025, 1, 1), kOpen);  // minutes price a trajectory in hours
  AddTariff(16, 9000, D(2024, 1, 1), kOpen);                        // another unit
  AddTariff(4, 6000, D(2024, 1, 1), kOpen, 2, "02A02");            // another code
  // Differs from the query in category, code and period, so its link is the only reason it is
  // listed.
  const int32_t nStale = AddTariff(4, 5000, D(2023, 1, 1), D(2023, 12, 31), 3, "03A01");
  LinkTariff(nProd, nStale, D(2023, 1, 1), D(2023, 12, 31));
  LinkTariff(nProd, n2024, D(2024, 1, 1));

  EXPECT_EQ("", Load(nProd));
  ASSERT_EQ(3, Grd.RowCount());
  EXPECT_EQ(nStale, IdOfRow(0));  // a link that no longer fits stays listed
  EXPECT_EQ(n2024, IdOfRow(1));
  EXPECT_EQ(n2025, IdOfRow(2));
  // The link runs from 1 January without an end although the tariff itself stops on 31 December
  // 2024: use period and validity are separate columns.
  EXPECT_EQ("01-01-2024", Grd.Cell(ColPdUseStart_LKPVAL, 1));
  EXPECT_EQ("", Grd.Cell(ColPdUseStop_LKPVAL, 1));
  EXPECT_EQ(std::to_string(kOpen), Grd.Cell(ColPdUseStop_SORT, 1));
  EXPECT_EQ("31-12-2023", Grd.Cell(ColPdUseStop_LKPVAL, 0));
  // A tariff that is offered but not linked has an empty start with day number 0.
  EXPECT_EQ("", Grd.Cell(ColPdUseStart_LKPVAL, 2));
  EXPECT_EQ("0", Grd.Cell(ColPdUseStart_SORT, 2));
  EXPECT_EQ(std::to_string(D(2025, 1, 1)), Grd.Cell(ColPdContractValidBeginDetails_SORT, 2));
  EXPECT_EQ(std::to_string(kOpen), Grd.Cell(ColPdValidEnd, 2));
  EXPECT_EQ("tarief geldig van 01-01-2024 t/m 31-12-2024: " + FormatEuro_ct(6000, false) + " Per uur",
            Grd.Cell(ColPdContractValidBeginDetails_LKPVAL, 1));
  EXPECT_EQ("tarief geldig van 01-01-2025 t/m Open einde: " + FormatEuro_ct(110, false) + " Per minuut",
            Grd.Cell(ColPdContractValidBeginDetails_LKPVAL, 2));
}

// Two different things can be missing, a start date or a tariff, and each has its own tip. The
// date is asked for first, since without it no tariff can be sought.
TEST_F(TariffsLinksTest, TheTipAsksForWhatIsMissing) {
  const int32_t nProd = AddTrajectory();
  const int32_t nT = AddTariff();
  LinkTariff(nProd, nT);
  Query.nRefDate = 0;
  EXPECT_EQ("Vul eerst nog de ingangsdatum van de toewijzing in...", Load(nProd));
  // The stored link does not depend on the reference date and is still listed.
  EXPECT_EQ(1, Grd.RowCount());  // only the stored link

  Query.nRefDate = D(2024, 1, 1);
  Query.sCode = "02A09";
  EXPECT_EQ("Geen tarief gevonden. Maak eventueel een nieuw tarief aan voor dit type zorgtraject bij deze gemeente.",
            Load(0));
  // Loading replaces the rows: the link listed by the previous load is gone.
  EXPECT_EQ(0, Grd.RowCount());

  Query.nGemeente = 0;  // no debtor chosen: no candidates, no tip
  EXPECT_EQ("", Load(0));
}

TEST_F(TariffsLinksTest, EditedDatesAreRewrittenAndCountedAsDayNumbers) {
  AddPdContractRow(Grd, 7, 6000, 4, D(2024, 1, 1), kOpen, 0, 0);
  AddPdContractRow(Grd, 7, 6000, 4, D(2024, 1, 1), kOpen, 0, 0);  // the same tariff once only
  ASSERT_EQ(1, Grd.RowCount());
  // Read as day, month and two-digit year: 1 February 2024, not 2 January.
  Type(ColPdUseStart_LKPVAL, 0, "1-2-24");
  EXPECT_EQ("01-02-2024", Grd.Cell(ColPdUseStart_LKPVAL, 0));
  EXPECT_EQ(std::to_string(D(2024, 2, 1)), Grd.Cell(ColPdUseStart_SORT, 0));
  // The until cell itself keeps 0. The open end is worked out when the period is asked for, from
  // the filled start beside it.
  EXPECT_EQ("0", Grd.Cell(ColPdUseStop_SORT, 0));
  int32_t f = 0, t = 0;
  GetPdContractRowPeriod(Grd, 0, f, t);
  EXPECT_EQ(D(2024, 2, 1), f);
  EXPECT_EQ(kOpen, t);  // empty 'Gebruik tot' after a filled 'Gebruik vanaf'

  Type(ColPdUseStart_LKPVAL, 0, "begin");
  EXPECT_EQ("begin", Grd.Cell(ColPdUseStart_LKPVAL, 0));  // stays visible, counts as empty
  GetPdContractRowPeriod(Grd, 0, f, t);
  EXPECT_EQ(0, f);
  // Without a readable start the empty until no longer means an open end, so the row counts as
  // unused.
  EXPECT_EQ(0, t);
}

// Each case fills a fresh grid and runs the check once. A case that is accepted must not throw,
// and a refused one must give exactly its own message.
TEST_F(TariffsLinksTest, UsePeriodChecks) {
  // The validity of the tariff as day numbers, and the use period as the texts typed by the user.
  struct TRowSpec {
    int32_t nValidFrom, nValidTo;
    const char* sFrom;
    const char* sTo;
  };
  struct TCase {
    const char* sName;
    std::vector<TRowSpec> Rows;
    const char* sError;  // nullptr: accepted
  };
  const char* kOverlap = "De periodes waarin de tarieven gebruikt worden mogen niet overlappen!";
  // The tariffs are valid for the whole of 2024, so 31-12-2023 is one day too early and 1-1-2025
  // one day too late.
  const int32_t J = D(2024, 1, 1), E = D(2024, 12, 31);
  // Both ends of a use period belong to it. Until 31 January and from 31 January share a day and
  // are refused; until 30 January and from 31 January pass. An until date past the tariff's end is
  // refused, while an empty one is accepted.
  const std::vector<TCase> Cases = {
      {"a shared day overlaps", {{J, E, "1-1-2024", "31-1-2024"}, {J, E, "31-1-2024", "28-2-2024"}}, kOverlap},
      {"consecutive periods pass", {{J, E, "1-1-2024", "30-1-2024"}, {J, E, "31-1-2024", ""}}, nullptr},
      {"an open end overlaps a later start", {{J, E, "1-1-2024", ""}, {J, E, "1-6-2024", "30-6-2024"}}, kOverlap},
      {"unused rows are skipped", {{J, E, "", ""}, {J, E, "", ""}}, nullptr},
      {"until before from", {{J, E, "1-3-2024", "1-2-2024"}},
       "Een tarief-periode met 'Gebruik tot' vóór 'Gebruik vanaf' datum is niet toegestaan!"},
      {"until without from", {{J, E, "", "1-2-2024"}},
       "Een tarief-periode met 'Gebruik tot' datum zonder 'Gebruik vanaf' is niet toegestaan!"},
      {"until without readable from", {{J, E, "begin", "1-2-2024"}},
       "Een tarief-periode met 'Gebruik tot' datum zonder 'Gebruik vanaf' is niet toegestaan!"},
      {"before the tariff", {{J, E, "31-12-2023", ""}},
       "Een tarief mag niet gebruikt worden vóór de geldigheidsperiode!"},
      {"after the tariff", {{J, E, "1-1-2024", "1-1-2025"}},
       "Een tarief mag niet gebruikt worden na de geldigheidsperiode (voor sommige outputgerichte zorgtrajecten mag "
       "dit wel, maar dan alleen met open einde door 'Gebruikt tot' leeg te laten)!"},
      {"an open end may pass the tariff's end", {{J, E, "1-1-2024", ""}}, nullptr},
  };
  for (const TCase& C : Cases) {
    Grd.SetRowCount(0);
    // Rows need different tariff numbers, because a number already in the grid is not added again.
    int32_t nID = 1;
    for (const TRowSpec& R : C.Rows) {
      AddPdContractRow(Grd, nID, 6000, 4, R.nValidFrom, R.nValidTo, 0, 0);
      const int r = Grd.RowCount() - 1;
      Type(ColPdUseStart_LKPVAL, r, R.sFrom);
      Type(ColPdUseStop_LKPVAL, r, R.sTo);
      ++nID;
    }
    try {
      CheckPdContractPeriods(Grd);
      EXPECT_EQ(nullptr, C.sError) << C.sName;
    } catch (const EZqError& Err) {
      // ASSERT leaves the whole test here, so an unexpected refusal also ends the remaining cases;
      // its text is printed to show which rule struck.
      ASSERT_NE(nullptr, C.sError) << C.sName << ": " << Err.what();
      EXPECT_STREQ(C.sError, Err.what()) << C.sName;
      EXPECT_EQ(0, Err.HelpContext());
    }
  }
}

// Follows three tariffs through one save: A is linked and untouched, B is new, and C is linked but
// cleared. A second save then changes the stored links of A and B.
TEST_F(TariffsLinksTest, SavingInsertsChangesKeepsAndDeletesLinks) {
  const int32_t nProd = AddTrajectory();
  const int32_t nA = AddTariff(4, 6000, D(2023, 1, 1), D(2023, 12, 31));
  const int32_t nB = AddTariff(4, 6500, D(2024, 1, 1), kOpen);
  const int32_t nC = AddTariff(4, 7000, D(2024, 1, 1), kOpen, 2, "02A01", 0, 0);
  LinkTariff(nProd, nA, D(2023, 1, 1), D(2023, 12, 31));
  LinkTariff(nProd, nC, D(2024, 1, 1));
  // With 2023 as reference date and an open end, B is offered although it starts a year later.
  // Together with the links of A and C that makes three rows.
  Query.nRefDate = D(2023, 1, 1);
  Load(nProd);
  ASSERT_EQ(3, Grd.RowCount());
  int r = -1;
  // Rows are found by tariff number, so the test does not lean on the listing order.
  ASSERT_TRUE(FindPdContractRow(Grd, nB, r));
  Type(ColPdUseStart_LKPVAL, r, "1-1-2024");  // new link with an open end
  ASSERT_TRUE(FindPdContractRow(Grd, nC, r));
  Type(ColPdUseStart_LKPVAL, r, "");  // both cleared: the link goes
  Type(ColPdUseStop_LKPVAL, r, "");
  // Clearing C is what makes this pass: A stops on 31-12-2023 and B starts the next day, whereas B
  // and C would both run from 1 January 2024.
  CheckPdContractPeriods(Grd);

  // The unchanged link is left alone: a trigger would refuse any update of it.
  m_Dm->DbExecSQL(FormatUS("CREATE TRIGGER KEEP_A BEFORE UPDATE ON PROD_CONTRACT WHEN OLD.FCONTRACT = %d BEGIN "
                           "SELECT RAISE(ABORT, 'niet wijzigen'); END",
                           nA));
  SavePdContractsToDB(*m_Dm, Grd, nProd);
  EXPECT_EQ(1, Count(FormatUS("SELECT COUNT(*) FROM PROD_CONTRACT WHERE FPROD = %d AND FCONTRACT = %d AND FSTART = "
                              "%d AND FSTOP = %d",
                              nProd, nB, D(2024, 1, 1), kOpen)));
  EXPECT_EQ(0, Count(FormatUS("SELECT COUNT(*) FROM PROD_CONTRACT WHERE FCONTRACT = %d", nC)));
  // There were two links before the save as well (A and C), which is why C's absence is checked
  // separately.
  EXPECT_EQ(2, Count(FormatUS("SELECT COUNT(*) FROM PROD_CONTRACT WHERE FPROD = %d", nProd)));

  // Clearing only 'Gebruik tot' of a closed link stores an open end.
  m_Dm->DbExecSQL("DROP TRIGGER KEEP_A");
  // Starts again from the stored links instead of the typed cells.
  Load(nProd);
  ASSERT_TRUE(FindPdContractRow(Grd, nA, r));
  Type(ColPdUseStop_LKPVAL, r, "");
  ASSERT_TRUE(FindPdContractRow(Grd, nB, r));
  Type(ColPdUseStart_LKPVAL, r, "1-2-2024");
  // A now runs on without an end and B starts on 1 February 2024, so they overlap, and both are
  // stored. The save does not judge periods: callers run CheckPdContractPeriods first.
  SavePdContractsToDB(*m_Dm, Grd, nProd);
  EXPECT_EQ(kOpen, Count(FormatUS("SELECT FSTOP FROM PROD_CONTRACT WHERE FPROD = %d AND FCONTRACT = %d", nProd, nA)));
  EXPECT_EQ(D(2024, 2, 1),
            Count(FormatUS("SELECT FSTART FROM PROD_CONTRACT WHERE FPROD = %d AND FCONTRACT = %d", nProd, nB)));
}

// A new tariff over months already claimed and granted at the old one: the save answers how many
// of the open claimed periods it reopens, not those open already or archived.
TEST_F(TariffsLinksTest, ASavedTariffChangeCountsTheClaimedPeriodsItReopens) {
  // Gives the trajectory, its linked tariff and the claim row for January; the loop adds February
  // to April.
  BuildHoursScenario();
  const int32_t nNew = AddTariff(4, 7200);
  TLineSpec L;
  L.sRet = "0000";
  L.bIsOK = true;
  for (int nMonth = 1; nMonth <= 4; ++nMonth) {
    const int32_t nDc = nMonth == 1 ? m_nDc : AddClaimRow(2024, nMonth);
    // February has more hours than claimed, March is archived, April's claim was rejected.
    AddHours(m_nProd, nDc, 1, nMonth == 2 ? 12 : 10);
    const int32_t nMsg = AddClaimMsg(nDc, false);
    TLineSpec M = L;
    if (nMonth == 4) {
      M.bIsOK = false;
      M.sRet = "8001";
    }
    AddClaimLine(nMsg, M);
    if (nMonth == 3) m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR_303 SET FDC_STATE = %d WHERE FMSG = %d", dsOld, nMsg));
  }
  Load(m_nProd);
  int r = -1;
  ASSERT_TRUE(FindPdContractRow(Grd, m_nContract, r));
  // The old tariff unlinked, the new one linked from the first.
  Type(ColPdUseStart_LKPVAL, r, "");
  Type(ColPdUseStop_LKPVAL, r, "");
  ASSERT_TRUE(FindPdContractRow(Grd, nNew, r));
  Type(ColPdUseStart_LKPVAL, r, "1-1-2024");
  // Only January counts: claimed, accepted and not archived. February was open already because of
  // its extra hours, April because of the rejection, and March is archived.
  EXPECT_EQ(SavePdContractsToDB(*m_Dm, Grd, m_nProd), 1);
  // Stored again as it is: nothing more reopens.
  EXPECT_EQ(SavePdContractsToDB(*m_Dm, Grd, m_nProd), 0);
  EXPECT_EQ(ReopenedClaimRowsText(0), "");
}

// Two new links are saved, and the database refuses B's. A's link is valid by itself, so its
// absence afterwards shows that one failure undoes the whole save.
TEST_F(TariffsLinksTest, AFailedSaveStoresNoLinkAtAll) {
  const int32_t nProd = AddTrajectory();
  const int32_t nA = AddTariff(4, 6000, D(2024, 1, 1), D(2024, 6, 30));
  const int32_t nB = AddTariff(4, 6000, D(2024, 7, 1), kOpen);
  Load(nProd);
  ASSERT_EQ(2, Grd.RowCount());
  // The typed dates take row 0 to be A, valid until 30 June, and row 1 to be B, valid from 1 July.
  Type(ColPdUseStart_LKPVAL, 0, "1-1-2024");
  Type(ColPdUseStop_LKPVAL, 0, "30-6-2024");
  Type(ColPdUseStart_LKPVAL, 1, "1-7-2024");
  m_Dm->DbExecSQL(FormatUS("CREATE TRIGGER NO_B BEFORE INSERT ON PROD_CONTRACT WHEN NEW.FCONTRACT = %d BEGIN "
                           "SELECT RAISE(ABORT, 'geen'); END",
                           nB));
  EXPECT_ANY_THROW(SavePdContractsToDB(*m_Dm, Grd, nProd));
  EXPECT_EQ(0, Count(FormatUS("SELECT COUNT(*) FROM PROD_CONTRACT WHERE FCONTRACT = %d", nA)));
}

// Covers what happens when a tariff was just made from the link grid: the call returns the cell to
// go to next, and fills in the start when there is nothing else to choose from.
TEST_F(TariffsLinksTest, ANewTariffThatIsTheOnlyRowIsUsedFromItsFirstDay) {
  AddPdContractRow(Grd, 11, 6000, 4, D(2024, 2, 1), kOpen, 0, 0);
  int r = -1, c = -1;
  // Tariff 12 is not in the grid, so there is no row to go to.
  EXPECT_FALSE(PdContractsTakeNewTariff(Grd, 12, r, c));
  ASSERT_TRUE(PdContractsTakeNewTariff(Grd, 11, r, c));
  EXPECT_EQ(0, r);
  // The start has been filled with the tariff's first valid day, 1 February 2024, which leaves the
  // until cell as the next one to fill.
  EXPECT_EQ(ColPdUseStop_LKPVAL, c);
  EXPECT_EQ(0, Grd.Selected());
  EXPECT_EQ("01-02-2024", Grd.Cell(ColPdUseStart_LKPVAL, 0));
  int32_t f = 0, t = 0;
  GetPdContractRowPeriod(Grd, 0, f, t);
  EXPECT_EQ(D(2024, 2, 1), f);
  EXPECT_EQ(kOpen, t);
  EXPECT_EQ("", Grd.Cell(ColPdUseStop_LKPVAL, 0));

  AddPdContractRow(Grd, 12, 6000, 4, D(2024, 3, 1), kOpen, 0, 0);
  ASSERT_TRUE(PdContractsTakeNewTariff(Grd, 12, r, c));
  EXPECT_EQ(1, r);
  EXPECT_EQ(ColPdUseStart_LKPVAL, c);
  // With a second row the start stays empty and becomes the cell to go to. Row 0 is in use with an
  // open end, so a start on 1 March would overlap it at once.
  EXPECT_EQ("", Grd.Cell(ColPdUseStart_LKPVAL, 1));
}

}  // namespace
