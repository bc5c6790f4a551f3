/*
 * Checks the trajectory screen without its window: the list, the detail panel, the archive button,
 * the editing rights, the rules for saving, and the request for an allocation. The list is read in
 * three ways, per trajectory, in one statement and in slices, and the tests hold them to the same
 * rows. The volumes shown there come from UREN_PROD_SUM when it is kept and are summed from the
 * hours otherwise, with the same outcome. A save runs from screen values through the group rules
 * to StorePrTrajectory, which stores everything or nothing.
 */
#include "care/Trajectories.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "platform/base/ZqError.h"
#include "claims/ClaimsGrid.h"
#include "components/ZqFormat.h"
#include "database/DbSchema.h"
#include "support/CareFixture.h"

namespace {

// The start date of the group tests. A member of a generic group has to start on the same day as
// the group.
const int32_t kJan2024 = EncodeDate(2024, 1, 1);

// Adds messages and counts to the care fixture, on which the group tests below build further.
class TrajectoriesTest : public TCareFixture {
 protected:
  // Writes the message and its link to the trajectory; the view state belongs to the link, so one
  // message can show differently for two trajectories. The number also serves as identification,
  // and tests count upwards, so the highest number is the newest message.
  void AddMsg(int32_t nMsg, int32_t nProd, int32_t nState) {
    m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FSTAD) VALUES (%d, 315, '%d', %d)", nMsg,
                             nMsg, m_nDebtor));
    m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_PROD (FMSG, FPROD, FVW_STATE) VALUES (%d, %d, %d)", nMsg, nProd, nState));
  }
  int32_t Count(const std::string& sSql) { return m_Dm->DbGetInt(sSql); }
};

TEST_F(TrajectoriesTest, ListFilterAndOrder) {
  // A client or debtor of 0 means no restriction and adds no condition. Active and archived
  // trajectories are never mixed: the first argument picks one of the two.
  EXPECT_EQ(PrListFilterSql(false, 0, 0), "WHERE P.FID > 0 AND P.FAAN <> 0");
  EXPECT_EQ(PrListFilterSql(true, 123, 363), "WHERE P.FID > 0 AND P.FAAN = 0 AND P.FBSN = 123 AND P.FSTAD = 363");

  AddClient(111222333, "Anna Bakker", "Bakker, Anna");
  const int32_t nJan = AddTrajectory({.nCat = 5, .nTwsNr = 1});
  const int32_t nJan2 = AddTrajectory({.nCat = 2, .nTwsNr = 2});
  const int32_t nAnna = AddTrajectory({.nBsn = 111222333, .nTwsNr = 3});
  const int32_t nOff = AddTrajectory({.nTwsNr = 4});
  // FAAN 0 takes the trajectory out of the active list and puts it in the archived one.
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FAAN = 0 WHERE FID = %d", nOff));

  // Sorted by the client's sort name and then by category: Bakker before Vries, and for Jan
  // category 2 before 5, although the latter was added first.
  EXPECT_EQ(LoadPrListIds(*m_Dm, PrListFilterSql(false, 0, 0)), (std::vector<int32_t>{nAnna, nJan2, nJan}));
  EXPECT_EQ(LoadPrListIds(*m_Dm, PrListFilterSql(false, m_nBsn, 0)), (std::vector<int32_t>{nJan2, nJan}));
  EXPECT_EQ(LoadPrListIds(*m_Dm, PrListFilterSql(true, 0, 0)), (std::vector<int32_t>{nOff}));
  EXPECT_TRUE(LoadPrListIds(*m_Dm, PrListFilterSql(false, 0, 999)).empty());
}

// The message picture of a trajectory with a claim that did not reach VECOZO: one perhaps sent
// shows so whatever its other messages show, an answer to another claim too; one not sent
// stands only for the paper plane.
TEST_F(TrajectoriesTest, AClaimPerhapsSentKeepsItsPictureBesideOtherAnswers) {
  // One row will do: each case sets the counts and flags in a copy, and PrRowCells then gets
  // nothing but that row.
  AddTrajectory();
  const std::vector<TPrListRow> Rows = LoadPrListRows(*m_Dm, PrListFilterSql(false, 0, 0));
  ASSERT_EQ(Rows.size(), 1u);
  struct TCase {
    const char* pName;
    int32_t nNewSent, nReplyRcv;
    bool bNotSent, bMaybeSent;
    std::string sPicture;
  };
  const std::string sMaybe = std::to_string(IMG_IDX_MAYBE_SENT), sNot = std::to_string(IMG_IDX_NOT_SENT);
  // From strong to weak: perhaps sent, answered, not sent, sent. The fifth case shows the middle
  // of it: one claim was not sent, but the answer to another hides that.
  const TCase Cases[] = {
      {"perhaps sent", 1, 0, false, true, sMaybe},
      {"perhaps sent, another claim answered", 1, 1, false, true, sMaybe},
      {"perhaps sent and another not sent, one answered", 2, 1, true, true, sMaybe},
      {"not sent", 1, 0, true, false, sNot},
      {"not sent, another claim answered", 1, 1, true, false, MsgViewStateToImgIdx(mvsReplyRcv)},
      {"all delivered", 1, 0, false, false, MsgViewStateToImgIdx(mvsNewSent)},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.pName);
    TPrListRow R = Rows[0];
    R.Msg.nNewSent = C.nNewSent;
    R.Msg.nReplyRcv = C.nReplyRcv;
    // Keeps the total in step with the two counts, as in a row read from the database.
    R.Msg.nTotal = C.nNewSent + C.nReplyRcv;
    R.bClaimNotSent = C.bNotSent;
    R.bClaimMaybeSent = C.bMaybeSent;
    EXPECT_EQ(PrRowCells(R)[ColPrMsg_VAL], C.sPicture);
  }
}

// The list's one-statement load shows each row exactly as the trajectory's own reads do.
TEST_F(TrajectoriesTest, ListRowsReadAtOnceMatchTheRowsReadOneByOne) {
  BuildHoursScenario();  // linked tariff, active period, claim row
  // Six entries of 2.5 hours, 15 in all, which is checked by hand further down.
  AddHours(m_nProd, m_nDc, 2.5, 6);
  AddClient(111222333, "Anna Bakker", "Bakker, Anna");
  const int32_t nOther = AddDebtor(777, "Gemeente Elders");
  const int32_t nEnding = AddTrajectory({.nBsn = 111222333, .nStad = nOther, .nCat = 5, .sCode = "",
                                         .nTwsNr = 2, .nTwsEnd = EncodeDate(2024, 6, 30)});
  // Unit 83 is an amount in euro, kept in cents, so this row takes the other way of calculating a
  // volume.
  const int32_t nEuro = AddTrajectory({.nCat = 5, .nEenheid = 83, .nTwsNr = 3, .nTwsEnd = EncodeDate(2024, 12, 31)});
  AddHours(nEuro, m_nDc, 1250, 3);
  const int32_t nMember = AddTrajectory({.nTwsNr = 4, .nOrgID = m_nProd});  // shares the group's active period
  AddTrajectory({.nCat = 5, .nTwsNr = 5});                                  // same client and category as nEuro
  AddMsg(30, nEnding, mvsFollowUp);
  AddMsg(31, nEnding, mvsRead);
  AddMsg(32, nMember, mvsNewSent);
  // Message 32 already belongs to nMember as newly sent; this second link gives it another state
  // for nEnding.
  m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_PROD (FMSG, FPROD, FVW_STATE) VALUES (32, %d, %d)", nEnding,
                           static_cast<int>(mvsReply302Sent)));  // the newest message also links nMember
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FISPGB = 1 WHERE FID = %d", nEnding));

  for (const std::string& sFilter : {PrListFilterSql(false, 0, 0), PrListFilterSql(false, m_nBsn, 0),
                                     PrListFilterSql(false, 0, nOther), PrListFilterSql(true, 0, 0)}) {
    SCOPED_TRACE(sFilter);
    const std::vector<TPrListRow> Rows = LoadPrListRows(*m_Dm, sFilter);
    const std::vector<int32_t> Ids = LoadPrListIds(*m_Dm, sFilter);
    // Has to hold before the loop, which uses one index for both lists.
    ASSERT_EQ(Rows.size(), Ids.size());
    for (size_t i = 0; i < Rows.size(); ++i) {
      EXPECT_EQ(Rows[i].P.ID(), Ids[i]);
      TProduct P;
      P.ReadFromDB(Ids[i]);
      // The left side comes from the single statement, the right side from separate reads for this
      // one trajectory.
      EXPECT_EQ(PrRowCells(Rows[i]), PrRowCells(*m_Dm, P)) << "trajectory " << Ids[i];
      EXPECT_EQ(Rows[i].P.LastStartdatum(), P.LastStartdatum());
    }
  }
  // The figures the row is built from, checked once by hand.
  const std::vector<TPrListRow> Rows = LoadPrListRows(*m_Dm, PrListFilterSql(false, 0, 0));
  const auto Row = [&Rows](int32_t nID) {
    for (const TPrListRow& R : Rows)
      if (R.P.ID() == nID) return R;
    // A missing row is reported and an empty one returned, so the expectations below fail normally
    // instead of reading past the list.
    ADD_FAILURE() << "no row " << nID;
    return TPrListRow{};
  };
  EXPECT_DOUBLE_EQ(Row(m_nProd).rRealisedRaw, 15);
  EXPECT_EQ(Row(m_nProd).P.LastKnownLinkedContractCnt(), 1);
  // The member has no period of its own; it takes the start of the group's first trajectory.
  EXPECT_EQ(Row(nMember).P.LastStartdatum(), Row(m_nProd).P.LastStartdatum());
  EXPECT_GT(Row(nMember).P.LastStartdatum(), 0);
  // Messages 30, 31 and 32.
  EXPECT_EQ(Row(nEnding).Msg.nTotal, 3);
  // The newest message's state is that of its first link, whichever trajectory it belongs to.
  EXPECT_EQ(Row(nEnding).Msg.nNewest, mvsReply302Sent);
  EXPECT_EQ(Row(nMember).Msg.nNewest, mvsReply302Sent);
  EXPECT_EQ(Row(nEnding).sGemeenteNaam, "Gemeente Elders");
}

// Read in slices of any size, the list gives the rows of the one-statement read in its
// order: also where clients share a sort name and a client has several categories, and
// after a write between two slices.
TEST_F(TrajectoriesTest, ListReadInSlicesEqualsTheListReadAtOnce) {
  BuildHoursScenario();
  AddClient(111222333, "Anna Bakker", "Bakker, Anna");
  AddClient(111222344, "Anne Bakker", "Bakker, Anna");  // the same sort name
  const int32_t nOther = AddDebtor(777, "Gemeente Elders");
  // Twelve trajectories: three clients with categories 5, 2, 5 and 3. Category 5 occurs twice per
  // client, so rows tie on client and category, and slices will be cut between such equals.
  std::vector<int32_t> Ids;
  for (int32_t nBsn : {111222333, 111222344, m_nBsn})
    for (int32_t nCat : {5, 2, 5, 3})
      Ids.push_back(AddTrajectory({.nBsn = nBsn, .nStad = nCat == 3 ? nOther : 0, .nCat = nCat,
                                   .nTwsNr = 10 + static_cast<int32_t>(Ids.size())}));
  AddMsg(30, m_nProd, mvsFollowUp);
  AddMsg(31, Ids[0], mvsRead);
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FAAN = 0 WHERE FID = %d", Ids[1]));

  auto CellsOf = [](const std::vector<TPrListRow>& Rows) {
    std::vector<std::vector<std::string>> v;
    for (const TPrListRow& R : Rows) v.push_back(PrRowCells(R));
    return v;
  };
  for (const std::string& sFilter :
       {PrListFilterSql(false, 0, 0), PrListFilterSql(false, 0, nOther), PrListFilterSql(true, 0, 0)}) {
    // The list read at once is the measure for each slice size.
    const auto Whole = CellsOf(LoadPrListRows(*m_Dm, sFilter));
    // Slices of 1 put a cut between all neighbouring rows; 100 is more than the whole list and
    // leaves no cut.
    for (int nSlice : {1, 2, 5, 100}) {
      SCOPED_TRACE(sFilter + ", slices of " + std::to_string(nSlice));
      // A reader goes through the list once, so each slice size needs a new one.
      TPrListReader Reader(*m_Dm, sFilter);
      std::vector<TPrListRow> Rows;
      // Complete tells when to stop, not the size of a slice: the test only demands that a slice
      // is no larger than asked.
      while (!Reader.Complete()) {
        std::vector<TPrListRow> Slice = Reader.Next(nSlice);
        ASSERT_LE(Slice.size(), static_cast<size_t>(nSlice));
        for (TPrListRow& R : Slice) Rows.push_back(std::move(R));
      }
      EXPECT_EQ(CellsOf(Rows), Whole);
      // The count runs over all slices together.
      EXPECT_EQ(Reader.RowsRead(), static_cast<int32_t>(Whole.size()));
    }
  }

  // A trajectory added between two slices, after the rows read so far, comes in the next ones.
  const std::string sAll = PrListFilterSql(false, 0, 0);
  TPrListReader Reader(*m_Dm, sAll);
  // Stops after three rows, so that the write below falls between two slices.
  const size_t nFirst = Reader.Next(3).size();
  {
    TSqlTransaction Tx = m_Dm->StartTransaction();
    // The name sorts after all others, so the new row lies beyond the rows already read. The
    // transaction is committed before the reader goes on.
    AddClient(111222355, "Zeger Zwart", "Zwart, Zeger");
    AddTrajectory({.nBsn = 111222355, .nTwsNr = 99});
    Tx.Commit();
  }
  const std::vector<TPrListRow> Rest = Reader.Next(1000);
  EXPECT_TRUE(Reader.Complete());
  // The rows before and after the write together are as many as a fresh read gives, so none is
  // lost or given twice.
  EXPECT_EQ(nFirst + Rest.size(), LoadPrListRows(*m_Dm, sAll).size());
  ASSERT_FALSE(Rest.empty());
  EXPECT_EQ(Rest.back().sClientSort, "Zwart, Zeger");
}

// An administration of the previous build has no kept volumes, and its hours were written
// without them: the list sums the hours as before; the first start makes and fills them, and
// the list shows the very same rows. Kept volumes of another version are made again.
// What makes the list read again: a client's new sort name, written here or by another program;
// not a write of anything else. A write before the reader's first look counts as a change.
TEST_F(TrajectoriesTest, TheListReaderTellsAClientsNewSortName) {
  BuildHoursScenario();
  AddClient(111222333, "Anna Bakker", "Bakker, Anna");
  AddTrajectory({.nBsn = 111222333, .nTwsNr = 11});
  // Opened again with normal locking, because a second connection uses the same file below;
  // exclusive locking would keep it out.
  m_Dm->CloseDatabase();
  m_Dm->OpenDatabase(m_sDbFile, m_Secrets, TSqlLockingMode::slmNormal);
  // A connection of its own plays the other program.
  TDM Other;
  Other.OpenDatabase(m_sDbFile, m_Secrets, TSqlLockingMode::slmNormal);
  const std::string sAll = PrListFilterSql(false, 0, 0);

  TPrListReader Reader(*m_Dm, sAll);
  Reader.Next(1);
  EXPECT_FALSE(Reader.ClientsChanged());  // its first look
  AddHours(m_nProd, m_nDc, 1, 2);
  // Changes a client but not the sort name, so the order of the list stays valid and nothing has
  // to be read again.
  Other.DbExecSQL("UPDATE CLIENTEN SET FREMARKS = 'gebeld' WHERE FBSN = 111222333");
  EXPECT_FALSE(Reader.ClientsChanged());
  m_Dm->DbExecSQL("UPDATE CLIENTEN SET FDISPLAYNAAM = 'Anna Zon', FSORTNAAM = 'Zon, Anna' WHERE FBSN = 111222333");
  EXPECT_TRUE(Reader.ClientsChanged());
  // A change is reported once: the call that returns true takes the new names as its starting
  // point.
  EXPECT_FALSE(Reader.ClientsChanged());
  // The same change written over the other connection must be noticed as well.
  Other.DbExecSQL("UPDATE CLIENTEN SET FSORTNAAM = 'Aap, Anna' WHERE FBSN = 111222333");
  EXPECT_TRUE(Reader.ClientsChanged());

  TPrListReader Late(*m_Dm, sAll);
  // Only hours are added, yet the answer is true. This reader has not looked before and cannot
  // tell what was written, so it chooses to read again rather than risk a wrong order.
  AddHours(m_nProd, m_nDc, 1, 1, 5);
  EXPECT_TRUE(Late.ClientsChanged());
  Other.CloseDatabase();
}

// The list is compared before the kept volumes exist, after they are made, and after an outdated
// table is replaced. It has to look the same each time.
TEST_F(TrajectoriesTest, AnOlderAdministrationGetsItsKeptVolumesAtTheFirstStart) {
  m_Dm->m_sDataDir = m_TempDir.Str();
  BuildHoursScenario();
  AddHours(m_nProd, m_nDc, 2.5, 6);
  const int32_t nEuro = AddTrajectory({.nCat = 5, .nEenheid = 83, .nTwsNr = 3});
  AddTrajectory({.nTwsNr = 4});  // no hours
  // Takes the database back to a state without kept volumes. The triggers go as well: left in
  // place they would write to a table that no longer exists, and adding hours would fail.
  for (const char* pSql : {"DROP TRIGGER TR_UREN_SUM_INS", "DROP TRIGGER TR_UREN_SUM_UPD", "DROP TRIGGER TR_UREN_SUM_MOVE",
                           "DROP TRIGGER TR_UREN_SUM_DEL", "DROP TRIGGER TR_PROD_SUM_DEL", "DROP TABLE UREN_PROD_SUM",
                           "DROP TABLE DERIVED_VERSIONS"})
    m_Dm->DbExecSQL(pSql);
  // Written without triggers, so no sum records these hours. Values such as 1250.3 and 0.1 have no
  // exact binary form, so small differences in adding would show.
  AddHours(nEuro, m_nDc, 1250.3, 3);
  AddHours(m_nProd, m_nDc, 0.1, 3, m_nDcFirst + 10);
  auto Shown = [&] {
    std::vector<std::vector<std::string>> v;
    for (const TPrListRow& R : LoadPrListRows(*m_Dm, PrListFilterSql(false, 0, 0))) {
      v.push_back(PrRowCells(R));
      // Seventeen digits tell any two doubles apart, so the volumes must agree to the last bit and
      // not just as shown text.
      v.back().push_back(Format("%.17g", R.rRealisedRaw));
    }
    return v;
  };
  // Without the table the list adds up the hours itself.
  ASSERT_FALSE(UrenProdSumIsKept(*m_Dm));
  const auto Before = Shown();
  ASSERT_EQ(Before.size(), 3u);

  m_Dm->UpdateDbToLatestVersion();
  EXPECT_TRUE(UrenProdSumIsKept(*m_Dm));
  EXPECT_EQ(VolumesText(true), VolumesText(false));
  // Three trajectories but two rows: one without hours gets no row in the table.
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM UREN_PROD_SUM"), 2);
  EXPECT_EQ(Shown(), Before);

  // Those of the first version, without counts or millionths.
  for (const char* pSql : {"DROP TABLE UREN_PROD_SUM",
                           "CREATE TABLE UREN_PROD_SUM (FPROD INTEGER NOT NULL PRIMARY KEY, FRVOL REAL NOT NULL)",
                           "INSERT INTO UREN_PROD_SUM SELECT FPROD, -1 FROM UREN GROUP BY FPROD",
                           "UPDATE DERIVED_VERSIONS SET FVERSION = 1"})
    m_Dm->DbExecSQL(pSql);
  // The table now holds -1 for each volume under version 1. The right figures can come back only
  // if the start notices the version and makes the table again.
  m_Dm->UpdateDbToLatestVersion();
  EXPECT_EQ(VolumesText(true), VolumesText(false));
  EXPECT_EQ(Shown(), Before);
  // A start that finds them in place writes nothing.
  const int nChanges = sqlite3_total_changes(m_Dm->dbLocal.Handle());
  m_Dm->UpdateDbToLatestVersion();
  EXPECT_EQ(sqlite3_total_changes(m_Dm->dbLocal.Handle()), nChanges);
}

// The start sums the hours a few trajectories at a time, with its steps: the same table as one
// sum of all, also where one trajectory holds more hours than a part.
TEST_F(TrajectoriesTest, KeptVolumesSummedInPartsAreTheWholeSum) {
  BuildHoursScenario();
  // Seven entries, more than the part size of 3 used below, so this trajectory alone is larger
  // than a part.
  AddHours(m_nProd, m_nDc, 0.25, 7, m_nDcFirst + 3);
  // Trajectories with 1, 0, 2 and 5 entries: smaller than a part, without hours, and larger again.
  for (const auto& [nTws, nDays] : {std::pair{3, 1}, std::pair{4, 0}, std::pair{5, 2}, std::pair{6, 5}})
    AddHours(AddTrajectory({.nTwsNr = nTws}), m_nDc, 1.5, nDays, m_nDcFirst);
  // Compares the stored volume, the count and the volume in millionths, each as text.
  auto Table = [&] {
    std::vector<std::string> v;
    for (TSqlStatement Q(m_Dm->dbLocal, "SELECT FPROD || ' ' || FRVOL || ' ' || FCOUNT || ' ' || FRVOL_E6 FROM "
                                        "UREN_PROD_SUM ORDER BY FPROD");
         Q.Step();)
      v.push_back(Q.ColumnText(0));
    return v;
  };
  m_Dm->KeepUrenProdSum();
  const auto Whole = Table();
  // The scenario's trajectory and those numbered 3, 5 and 6 have hours; number 4 has none.
  ASSERT_GE(Whole.size(), 4u);
  std::vector<std::pair<int64_t, int64_t>> Steps;
  // Makes the same table again, now in parts of 3 and with a report after each step.
  m_Dm->KeepUrenProdSum([&](int64_t nDone, int64_t nTotal) { Steps.emplace_back(nDone, nTotal); }, 3);
  EXPECT_EQ(Table(), Whole);
  ASSERT_GE(Steps.size(), 4u);
  // Progress starts at 0, never goes back and ends at the total, which a progress bar relies on.
  EXPECT_EQ(Steps.front().first, 0);
  EXPECT_EQ(Steps.back().first, Steps.back().second);
  for (size_t i = 1; i < Steps.size(); ++i) EXPECT_LE(Steps[i - 1].first, Steps[i].first) << i;
}

// The list shows one state for all messages of a trajectory. The counts decide by a fixed order of
// importance, except that a sent 302 reply shows when it belongs to the newest message.
TEST_F(TrajectoriesTest, ShownMessageState) {
  const int32_t nProd = AddTrajectory();
  EXPECT_EQ(ShownMsgViewState(ReadPrMsgCounts(*m_Dm, nProd)), mvsNewReceived);  // no messages
  AddMsg(10, nProd, mvsReplyRcv);
  AddMsg(11, nProd, mvsFollowUp);
  // An answer comes before a message marked for follow-up, although the latter is newer.
  EXPECT_EQ(ShownMsgViewState(ReadPrMsgCounts(*m_Dm, nProd)), mvsReplyRcv);
  AddMsg(12, nProd, mvsReply302Sent);  // the newest link wins over every other state
  const TPrMsgCounts C = ReadPrMsgCounts(*m_Dm, nProd);
  EXPECT_EQ(C.nTotal, 3);
  EXPECT_EQ(C.nNewest, mvsReply302Sent);
  EXPECT_EQ(ShownMsgViewState(C), mvsReply302Sent);

  struct Case {
    TPrMsgCounts C;
    TMsgViewState Expected;
  };
  // From strong to weak in these cases: marked, newly sent, read, archived. Amounts do not matter:
  // one message newly sent goes before two that were read.
  const Case Cases[] = {
      {{.nNewSent = 1, .nMarked = 1, .nNewest = 1}, mvsFollowUp},
      {{.nNewSent = 1, .nRead = 2, .nNewest = 3}, mvsNewSent},
      {{.nRead = 1, .nOld = 1, .nNewest = 6}, mvsRead},
      {{.nOld = 1, .nNewest = 6}, mvsArchived},
      {{.nRead = 1, .nReplySent = 1, .nNewest = 3}, mvsRead},  // an older sent 302 does not count
  };
  for (const Case& c : Cases) EXPECT_EQ(ShownMsgViewState(c.C), c.Expected);
}

TEST_F(TrajectoriesTest, VolumeAndProgressText) {
  // Euro: 150000 cents allocated, 30000 cents registered.
  const TPrVolume V = CalcPrVolume(150000, 83, 30000);
  // Both amounts are in cents for unit 83 and are divided by 100: 150000 becomes 1500 and 30000
  // becomes 300, which is 20%.
  EXPECT_DOUBLE_EQ(V.rAllocated, 1500);
  EXPECT_DOUBLE_EQ(V.rRealised, 300);
  EXPECT_EQ(PrProgressText(V), "300 van 1500 (20%)");
  // Other units are shown as they are stored: 12 of 40 hours is 30%.
  EXPECT_EQ(PrProgressText(CalcPrVolume(40, 4, 12)), "12 van 40 (30%)");
  // With nothing allocated there is no percentage to work out, and dividing by zero must be
  // avoided. The text then shows only what was registered, with a decimal comma.
  const TPrVolume None = CalcPrVolume(0, 4, 7.5);
  EXPECT_EQ(None.rPct, 0);
  EXPECT_EQ(PrProgressText(None), "7,5");
}

// The limits lie at 30 and 70 days: up to and including 30 is red, 31 to 70 orange, and from 71
// there is no glow. A date in the past stays red, and an open end never glows.
TEST_F(TrajectoriesTest, EndDateGlow) {
  const int32_t nToday = EncodeDate(2026, 6, 1);
  EXPECT_EQ(PrEndDateGlow(nToday + 40, nToday), glOrange);
  EXPECT_EQ(PrEndDateGlow(nToday + 20, nToday), glRed);
  EXPECT_EQ(PrEndDateGlow(nToday + 30, nToday), glRed);
  EXPECT_EQ(PrEndDateGlow(nToday + 31, nToday), glOrange);
  EXPECT_EQ(PrEndDateGlow(nToday + 70, nToday), glOrange);
  EXPECT_EQ(PrEndDateGlow(nToday + 71, nToday), glNone);
  EXPECT_EQ(PrEndDateGlow(nToday - 5, nToday), glRed);
  EXPECT_EQ(PrEndDateGlow(PRODUCT_OPEN_END, nToday), glNone);
}

// Compares a trajectory that has a tariff with one that has none and one without any number.
TEST_F(TrajectoriesTest, RowAndPanelOfATrajectoryWithTariff) {
  BuildHoursScenario();
  m_Dm->Product.ReadFromDB(m_nProd);
  const std::vector<std::string> Cells = PrRowCells(*m_Dm, m_Dm->Product);
  EXPECT_EQ(Cells[ColPrClient_LKPTXT], "Jan de Vries");
  EXPECT_EQ(Cells[ColPrGemeente_TXT], "Gemeente Testdorp");
  EXPECT_EQ(Cells[ColPrFin_TXT], "WMO");
  EXPECT_EQ(Cells[ColPrIsPgb_TXT], "ZIN");
  EXPECT_EQ(Cells[ColPrID], std::to_string(m_nProd));
  // The sort column holds another form of the name than the visible cell, so Vries is found under
  // the V.
  EXPECT_EQ(Cells[ColPrClient_SORT], "Vries, Jan de");
  EXPECT_EQ(Cells[ColPrMsg_VAL], MsgViewStateToImgIdx(mvsNewReceived));

  const TPrPanel Pn = BuildPrPanel(*m_Dm, m_Dm->Product, EncodeDate(2024, 3, 1));
  EXPECT_EQ(Pn.sNrCaption, "Toewijzing");
  EXPECT_EQ(Pn.sBegin, "01-01-2024");
  EXPECT_EQ(Pn.sEnd, "Open einde");
  EXPECT_EQ(Pn.Glow, glNone);
  EXPECT_TRUE(Pn.bHasPrice);
  EXPECT_EQ(Pn.sPrice, "€ 60,00");
  EXPECT_EQ(Pn.sVolumeCaption, "Hoeveelheid");
  EXPECT_EQ(Pn.nSamen1PlanTag, 0);

  // Without a linked tariff the price is unknown.
  const int32_t nBare = AddTrajectory({.nTwsNr = 6001});
  m_Dm->Product.ReadFromDB(nBare);
  const TPrPanel Bare = BuildPrPanel(*m_Dm, m_Dm->Product, EncodeDate(2024, 3, 1));
  // A missing tariff must not look like a price of zero: the price becomes a question mark and the
  // unit text gives the reason.
  EXPECT_FALSE(Bare.bHasPrice);
  EXPECT_EQ(Bare.sPrice, "?");
  EXPECT_EQ(Bare.sUnitForPrice, "Geen tarief beschikbaar!");
  // There are no hours or messages, so the button offers to delete.
  EXPECT_EQ(Bare.sArchiveCaption, "Verwijderen");
  EXPECT_EQ(Bare.sNr, "6001");

  // Neither number given: the caption stays, the number is not shown as "0".
  const int32_t nNone = AddTrajectory({.nTwsNr = 0});
  m_Dm->Product.ReadFromDB(nNone);
  const TPrPanel None = BuildPrPanel(*m_Dm, m_Dm->Product, EncodeDate(2024, 3, 1));
  EXPECT_EQ(None.sNrCaption, "Toewijzing");
  EXPECT_EQ(None.sNr, "");
}

// One button has three outcomes. An active trajectory without hours, messages or group members is
// deleted, another active one is archived, and an archived one is made active again.
TEST_F(TrajectoriesTest, ArchiveDeletesArchivesOrReactivates) {
  const int32_t nBare = AddTrajectory({.nTwsNr = 1});
  const int32_t nWithMsg = AddTrajectory({.nTwsNr = 2});
  AddMsg(20, nWithMsg, mvsNewSent);
  std::vector<std::string> Asked;
  auto Yes = [&Asked](const std::string& s) {
    Asked.push_back(s);
    return true;
  };

  TProduct P;
  P.ReadFromDB(nBare);
  // Caption and action follow from the same state and counts, so the button says what it will do.
  EXPECT_EQ(PrArchiveCaption(P.State(), ReadPrArchiveCounts(*m_Dm, nBare)), "Verwijderen");
  // A refusal leaves the row in place, which the next count confirms.
  EXPECT_EQ(TogglePrArchive(*m_Dm, P, P.State(), [](const std::string&) { return false; }), parCancelled);
  EXPECT_EQ(Count(FormatUS("SELECT COUNT(*) FROM PRODUCTEN WHERE FID = %d", nBare)), 1);
  EXPECT_EQ(TogglePrArchive(*m_Dm, P, P.State(), Yes), parDeleted);
  EXPECT_EQ(Asked.back(), "Het zorgtraject zal permanent verwijderd worden!\r\rWeet u zeker dat u hiermee door wilt "
                          "gaan?");
  EXPECT_EQ(Count(FormatUS("SELECT COUNT(*) FROM PRODUCTEN WHERE FID = %d", nBare)), 0);
  // After the delete the object counts as new, so it no longer refers to a row that is gone.
  EXPECT_TRUE(P.IsNew());

  // The object was emptied by the delete and has to be read again before it is used for another
  // trajectory.
  P.ReadFromDB(nWithMsg);
  EXPECT_EQ(PrArchiveCaption(P.State(), ReadPrArchiveCounts(*m_Dm, nWithMsg)), "Archiveren");
  EXPECT_EQ(TogglePrArchive(*m_Dm, P, P.State(), Yes), parArchived);
  EXPECT_NE(Asked.back().find("al uren ingevoerd en/of berichten verstuurd"), std::string::npos);
  EXPECT_EQ(Count(FormatUS("SELECT FAAN FROM PRODUCTEN WHERE FID = %d", nWithMsg)), 0);

  P.ReadFromDB(nWithMsg);
  ASSERT_EQ(P.State(), psOff);
  EXPECT_EQ(PrArchiveCaption(P.State(), ReadPrArchiveCounts(*m_Dm, nWithMsg)), "Actief maken");
  const size_t nAskedBefore = Asked.size();
  EXPECT_EQ(TogglePrArchive(*m_Dm, P, P.State(), Yes), parReactivated);
  EXPECT_EQ(Asked.size(), nAskedBefore);  // no question
  EXPECT_EQ(Count(FormatUS("SELECT FAAN FROM PRODUCTEN WHERE FID = %d", nWithMsg)), 1);

  // The first of a group is kept too.
  const int32_t nFirst = AddTrajectory({.nTwsNr = 7});
  // The second trajectory refers to nFirst as its group. nFirst has no hours or messages, but
  // deleting it would leave that reference without a target, so it is archived.
  AddTrajectory({.nTwsNr = 7, .nOrgID = nFirst});
  P.ReadFromDB(nFirst);
  EXPECT_EQ(TogglePrArchive(*m_Dm, P, P.State(), Yes), parArchived);
  ASSERT_EQ(Asked.size(), nAskedBefore + 1);
  EXPECT_NE(Asked.back().find("de eerste in een groep"), std::string::npos);
}

// The counts look at fewer tables than the database guards. A delete that seems allowed can
// therefore still fail, and then the trajectory is archived instead.
TEST_F(TrajectoriesTest, ArchiveFallsBackWhenTheDeleteIsBlocked) {
  const int32_t nProd = AddTrajectory();
  // An allocation line is not among the counts but blocks the delete.
  m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FSTAD) VALUES (30, 301, '30', %d)", m_nDebtor));
  m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_PROD_301 (FMSG, FPROD) VALUES (30, %d)", nProd));
  TProduct P;
  P.ReadFromDB(nProd);
  EXPECT_EQ(TogglePrArchive(*m_Dm, P, P.State(), [](const std::string&) { return true; }), parArchived);
  // The row is still there but switched off.
  EXPECT_EQ(Count(FormatUS("SELECT FAAN FROM PRODUCTEN WHERE FID = %d", nProd)), 0);
}

// The hints tell whether a choice of category, code or unit has a tariff. Each function adds one
// more field to the search.
TEST_F(TrajectoriesTest, TariffHintsAndClaimPeriodWarning) {
  AddTariff(4, 6000, kJan2024, EncodeDate(2024, 12, 31));
  // Today lies after the tariff's end and nMid within its period, so the positive answers below
  // must come from the reference date.
  const int32_t nMid = EncodeDate(2024, 6, 1), nToday = EncodeDate(2026, 1, 1);
  EXPECT_TRUE(PrCategoryHasTariff(*m_Dm, nMid, nToday, 0, m_nDebtor, 2));
  EXPECT_FALSE(PrCategoryHasTariff(*m_Dm, nMid, nToday, 0, m_nDebtor, 5));
  EXPECT_FALSE(PrCategoryHasTariff(*m_Dm, nMid, nToday, 1, m_nDebtor, 2));  // other financing
  EXPECT_FALSE(PrCategoryHasTariff(*m_Dm, EncodeDate(2023, 1, 1), nToday, 0, m_nDebtor, 2));
  // As long as no category is chosen there is nothing to warn about, so the answer is true.
  EXPECT_TRUE(PrCategoryHasTariff(*m_Dm, nMid, nToday, 0, m_nDebtor, 0));  // nothing selected
  EXPECT_TRUE(PrCodeHasTariff(*m_Dm, nMid, nToday, 0, m_nDebtor, 2, "02A01"));
  EXPECT_FALSE(PrCodeHasTariff(*m_Dm, nMid, nToday, 0, m_nDebtor, 2, "02A02"));
  EXPECT_TRUE(PrUnitHasTariff(*m_Dm, nMid, nToday, 0, m_nDebtor, 2, "02A01", 4));
  EXPECT_FALSE(PrUnitHasTariff(*m_Dm, nMid, nToday, 0, m_nDebtor, 2, "02A01", 83));

  // Sets the claim period of this debtor for financing 1. A value of 0 on the screen then differs
  // and 1 agrees; without a financing or a debtor there is no setting to compare with, so no
  // warning follows.
  m_Dm->DbExecSQL(FormatUS("UPDATE GEMEENTEN SET FDC_PERIODE_JW = 1 WHERE FCODE = %d", m_nDebtor));
  EXPECT_TRUE(PrPeriodIsMonthDiffers(*m_Dm, 1, m_nDebtor, 0));
  EXPECT_FALSE(PrPeriodIsMonthDiffers(*m_Dm, 1, m_nDebtor, 1));
  EXPECT_FALSE(PrPeriodIsMonthDiffers(*m_Dm, -1, m_nDebtor, 0));  // no financing
  EXPECT_FALSE(PrPeriodIsMonthDiffers(*m_Dm, 1, 0, 0));           // no debtor
}

// Each entry of the code list shows its code once: in the name where the name begins with it.
TEST_F(TrajectoriesTest, TheCodeListShowsEachCodeOnce) {
  // Removes the codes already present, so the list contains only the ones added here.
  m_Dm->DbExecSQL("DELETE FROM PRODCODES");
  m_Dm->DbExecSQL("INSERT INTO PRODCODES (FCAT, FNAME, FCODE) VALUES (45, '45A01 Jeugdhulp ambulant', '45A01'), "
                  "(45, 'Eigen product', '45A99'), (45, '45A011 lijkt erop', '45A01X'), (46, '46A01 Anders', '46A01')");
  using TItems = std::vector<std::pair<std::string, std::string>>;
  // The code is put behind the name in brackets unless the name begins with that very code.
  // '45A011 lijkt erop' resembles 45A01, but its code is 45A01X and is therefore added. Entries
  // are sorted by name, and category 46 stays out.
  EXPECT_EQ(PrActiveProdCodes(*m_Dm, 45),
            (TItems{{"45A01 Jeugdhulp ambulant", "45A01"}, {"45A011 lijkt erop [45A01X]", "45A01X"},
                    {"Eigen product [45A99]", "45A99"}}));
}

TEST_F(TrajectoriesTest, EditingRights) {
  const TPrDtRights Locked = CalcPrDtRights(true, false, true, 2, false, true);
  EXPECT_FALSE(Locked.bClientDebtorFin);
  EXPECT_FALSE(Locked.bEenheidFreqCode);
  EXPECT_FALSE(Locked.bCategorie);
  // Free fields stay open where the care fields are locked.
  EXPECT_TRUE(Locked.bFreeFields);
  EXPECT_FALSE(Locked.bAction);
  const TPrDtRights Budget = CalcPrDtRights(true, true, false, 0, true, true);
  EXPECT_FALSE(Budget.bClientDebtorFin);
  EXPECT_TRUE(Budget.bCategorie);  // a generic group leaves the category open
  EXPECT_TRUE(Budget.bAction);
  EXPECT_TRUE(Budget.bProductType);
  EXPECT_FALSE(CalcPrDtRights(true, true, false, 3, true, false).bCategorie);
  EXPECT_FALSE(CalcPrDtRights(true, true, true, 0, true, false).bProductType);
  // With the first argument false even the free fields are closed, which the locked case above
  // still leaves open.
  const TPrDtRights ReadOnly = CalcPrDtRights(false, true, true, 0, true, true);
  EXPECT_FALSE(ReadOnly.bFreeFields || ReadOnly.bAction || ReadOnly.bCategorie || ReadOnly.bPeriodIsMonthVisible);

  // Registered hours lock the care fields before any of them were claimed.
  BuildHoursScenario();
  TProduct P;
  P.ReadFromDB(m_nProd);
  EXPECT_TRUE(ReadPrDtRights(*m_Dm, P, true, false).bClientDebtorFin);
  // P is not read again after this, so the rights have to find the new hours in the database and
  // not in the object.
  AddHours(m_nProd, m_nDc, 2, 3);
  const TPrDtRights Hours = ReadPrDtRights(*m_Dm, P, true, false);
  EXPECT_FALSE(Hours.bClientDebtorFin || Hours.bPgbAndAllocation || Hours.bEenheidFreqCode || Hours.bCategorie);
  EXPECT_TRUE(Hours.bFreeFields);
}

// The fingerprint is a text of the screen's values, compared to see whether something was changed.
// A value that is left out can change without being noticed as an edit.
TEST_F(TrajectoriesTest, FingerprintLeavesOutKindAndBudget) {
  TPrDtValues V;
  V.nActionIdx = 1;
  V.sRemarks = "x";
  // The second row has an empty first column. Reading stops there, so the third row does not count
  // either, although it is filled.
  V.ContractRows = {{"A", "01-01-2024", ""}, {"", "skip", ""}, {"B", "", ""}};
  const std::string sHash = PrDtHash(V);
  EXPECT_EQ(sHash.substr(0, 6), "|1|-1|");
  EXPECT_NE(sHash.find("|x|A|01-01-2024||"), std::string::npos);
  EXPECT_EQ(sHash.find("skip"), std::string::npos);  // rows end at the first empty column 0
  EXPECT_EQ(sHash.find("|B|"), std::string::npos);

  TPrDtValues W = V;
  // Kind and budget are the two values changed here, and the fingerprint has to stay the same.
  W.nProductTypeIdx = 2;
  W.rBudget = 500;
  EXPECT_EQ(PrDtHash(W), sHash);
  W.sTwsEinddatum = "31-12-2024";
  EXPECT_NE(PrDtHash(W), sHash);
  // Back to the original first, so that the framework contract is the only difference and not the
  // end date as well.
  W = V;
  W.bRaamcontract = true;
  EXPECT_NE(PrDtHash(W), sHash);
}

// Copying from the screen never refuses: each text that cannot be read gets a fallback value, and
// the checks come afterwards. The same product is filled three times, so values left over from an
// earlier copy would show.
TEST_F(TrajectoriesTest, CopyFromScreenReadsLeniently) {
  TPrDtValues V;
  V.nClientIdx = 0;
  V.nClientTag = m_nBsn;
  V.nFinIdx = 1;
  V.nIsPgbIdx = 0;
  // A plan code that is no number becomes -1, while the unreadable decision number below becomes
  // 0. The debtor, for which no choice is set here, becomes -1 as well.
  V.sSamen1PlanCode = "abc";
  V.sBeschikNr = "x";
  V.sTwsNr = "5001";
  V.sTwsTijd = "14:30";
  V.sTwsIngangsdatum = "1-2-24";
  V.sTwsEinddatum = "";
  V.nEenheidIdx = 3;
  V.sEenheidTag = "83";
  // Because the unit is euro the volume is stored in cents: 12.345 euro is 1234.5 cents and
  // becomes 1235. The budget of 0.125 euro is 12.5 cents and becomes 13.
  V.sVolume = "12,345";
  V.rBudget = 0.125;
  V.nCategorieIdx = 0;
  V.sCategorieTag = "10";
  V.nCodeIdx = 0;
  V.sCodeTag = "10A01";
  TProduct P;
  CopyPrDtValuesToProduct(V, ptGeneric, P);
  EXPECT_EQ(P.nClientBSN, m_nBsn);
  EXPECT_EQ(P.nGemeente, -1);
  EXPECT_EQ(P.nSamen1PlanCode, -1);
  EXPECT_EQ(P.nBeschikNr, 0);
  EXPECT_EQ(P.nTwsNr, 5001);
  // Kept as seconds since midnight, 52200 for half past two.
  EXPECT_EQ(P.nTwsTijd, 14 * 3600 + 30 * 60);
  EXPECT_EQ(P.nTwsIngangsdatum, EncodeDate(2024, 2, 1));
  EXPECT_EQ(P.nTwsEinddatum, PRODUCT_OPEN_END);
  EXPECT_EQ(P.nOmvangVolume, 1235);  // euro in cents, half away from zero
  EXPECT_EQ(P.nOrgBudget, 13);
  // Category 10 and its code were chosen on the screen, but a generic trajectory keeps no category
  // or code for its group. The specific copy at the end does take them over.
  EXPECT_EQ(P.nOrgCat, 0);
  EXPECT_EQ(P.sOrgCode, "");
  EXPECT_EQ(P.nAan, 1);
  // A time cleared on the screen clears the held one.
  V.sTwsTijd = "";
  CopyPrDtValuesToProduct(V, ptGeneric, P);
  // P still held 52200 from the first copy, so the 0 must have been written.
  EXPECT_EQ(P.nTwsTijd, 0);

  // Without the allocation group the allocation follows the decision.
  V.bTwsVisible = false;
  // With the allocation hidden its own fields are ignored: the start comes from the decision, the
  // end is open, and the number becomes 1, which stands for no allocation number.
  V.sBeschikIngangsdatum = "15-03-2024";
  CopyPrDtValuesToProduct(V, ptSpecific, P);
  EXPECT_EQ(P.nTwsNr, 1);
  EXPECT_EQ(P.nTwsIngangsdatum, EncodeDate(2024, 3, 15));
  EXPECT_EQ(P.nTwsEinddatum, PRODUCT_OPEN_END);
  EXPECT_EQ(P.nOrgCat, 10);
  EXPECT_EQ(P.sOrgCode, "10A01");
}

// A start date may lie from 1 January 2015 up to and including today. Blank means that none was
// given and returns 0; everything else throws.
TEST_F(TrajectoriesTest, StartDateChecks) {
  const int32_t nToday = EncodeDate(2026, 5, 4);
  EXPECT_EQ(CheckPrStartDate("", nToday), 0);
  EXPECT_EQ(CheckPrStartDate("  ", nToday), 0);
  EXPECT_EQ(CheckPrStartDate("04-05-2026", nToday), nToday);
  EXPECT_EQ(CheckPrStartDate("01-01-2015", nToday), EncodeDate(2015, 1, 1));
  // One day after today is refused, and so is one day before the earliest date below.
  EXPECT_THROW(CheckPrStartDate("05-05-2026", nToday), EZqError);
  EXPECT_THROW(CheckPrStartDate("31-12-2014", nToday), EZqError);
  try {
    CheckPrStartDate("morgen", nToday);
    FAIL();
  } catch (const EZqError& E) {
    EXPECT_STREQ(E.what(), "De startdatum is ongeldig!");
  }
}

// Adds a product that fits a group, and callbacks that stand in for the screen. Refusal returns
// the text of the rule that was broken.
class TrajectoryGroupTest : public TrajectoriesTest {
 protected:
  // Matches a trajectory from AddTrajectory in client, debtor, frequency and start date. A test
  // changes one field at a time to meet one rule.
  TProduct Member(int32_t nTwsNr, int32_t nBudget) {
    TProduct P;
    P.nClientBSN = m_nBsn;
    P.nGemeente = m_nDebtor;
    P.nTwsNr = nTwsNr;
    P.nTwsIngangsdatum = kJan2024;
    P.nFrequentie = 2;
    P.nProduct_Categorie = 2;
    P.nOrgCat = 2;
    P.nOrgBudget = nBudget;
    return P;
  }
  TPrSaveUi Ui;
  int nSwitched = 0, nCleared = 0;
  std::vector<std::string> Asked;
  bool bAnswer = true;
  void SetUp() override {
    TrajectoriesTest::SetUp();
    Ui.ConfirmCancelDefault = [this](const std::string& s) {
      Asked.push_back(s);
      return bAnswer;
    };
    Ui.SwitchKindToGeneric = [this] { ++nSwitched; };
    // Reports on the first call that there was something to clear and on later calls that there
    // was not, as a screen would after its fields were emptied.
    Ui.ClearRequestFields = [this](bool) { return ++nCleared == 1; };
  }
  // An empty text means accepted. P is passed by reference because the rules also write to it: a
  // product that joins a group gets the group's number in nOrgID.
  std::string Refusal(TProduct& P, TProductType Kind, bool bIsNew, bool bIsRequest) {
    try {
      CheckPrGroupRules(*m_Dm, P, Kind, bIsNew, bIsRequest, Ui);
    } catch (const EZqError& E) {
      return E.what();
    }
    return "";
  }
};

TEST_F(TrajectoryGroupTest, SpecificRules) {
  AddTrajectory({.nTwsNr = 5001});
  TProduct P = Member(5001, 0);
  // Finding the text at position 0 means that the message begins with it; the rest of it is left
  // open here.
  EXPECT_EQ(Refusal(P, ptSpecific, true, false).rfind("Er bestaat voor deze gemeente al een ander traject", 0), 0u);
  P.nTwsNr = 5002;
  P.sProduct_Code = "02A01";
  // The code the debtor allocated differs from the chosen one. That leads to a question and not to
  // a refusal, so the answer decides in the two calls below.
  P.sProduct_CodeUnknownImport = "02A09";
  bAnswer = false;
  EXPECT_EQ(Refusal(P, ptSpecific, true, false), "Afgebroken door de gebruiker i.v.m. afwijkende code '02A01' "
                                                  "(verwacht '02A09')");
  EXPECT_NE(Asked.back().find("'02A01', hetgeen afwijkt van de door de gemeente toegewezen code '02A09'"),
            std::string::npos);
  bAnswer = true;
  EXPECT_EQ(Refusal(P, ptSpecific, true, false), "");
  // Number 1 stands for no allocation number. The budget is filled in, so the refusal can only be
  // about the missing number.
  TProduct NoNr = Member(1, 500);
  EXPECT_EQ(Refusal(NoNr, ptAspecific, true, false),
            "Zonder toewijzingsnummer kunnen alleen specifieke toewijzingen aangemaakt worden.");
}

// A second trajectory with the number of an existing one joins its group, and then has to agree
// with it in kind, frequency, financing, start date and budget.
TEST_F(TrajectoryGroupTest, JoiningAGroup) {
  const int32_t nFirst = AddTrajectory({.nTwsNr = 7001});
  // Group category 0 makes the group generic; the budget is 500 euro in cents.
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FORG_CAT = 0, FORG_BUDGET = 50000 WHERE FID = %d", nFirst));
  // The group is generic: the aspecific kind is switched and another press asked for.
  TProduct P = Member(7001, 50000);
  // The kind is corrected on the screen, but this save is still refused, so the user sees the
  // change before saving again.
  EXPECT_EQ(Refusal(P, ptAspecific, true, false).rfind("De orginele toewijzing is generiek", 0), 0u);
  EXPECT_EQ(nSwitched, 1);
  P.nOrgCat = 0;
  EXPECT_EQ(Refusal(P, ptGeneric, true, false), "");
  // Accepting also joins: the product now refers to the first trajectory of the group.
  EXPECT_EQ(P.nOrgID, nFirst);
  EXPECT_TRUE(Asked.empty());

  P.nFrequentie = 4;
  EXPECT_EQ(Refusal(P, ptGeneric, true, false).rfind("De frequentie van deze generieke toewijzingen moet", 0), 0u);
  // Each field is put back before the next one is changed, so one rule at a time is broken.
  P.nFrequentie = 2;
  P.nFin = 1;
  EXPECT_EQ(Refusal(P, ptGeneric, true, false), "De financiering van deze generieke toewijzingen moet WMO zijn.");
  P.nFin = 0;
  P.nTwsIngangsdatum = EncodeDate(2024, 2, 1);
  EXPECT_EQ(Refusal(P, ptGeneric, true, false),
            "De ingangsdatum van deze generieke toewijzingen moet 01-01-2024 zijn.");
  P.nTwsIngangsdatum = kJan2024;
  // A different budget is allowed after confirmation. The question shows both amounts in euro:
  // 50000 cents as €500,00 and 60000 as €600,00.
  P.nOrgBudget = 60000;
  bAnswer = false;
  EXPECT_EQ(Refusal(P, ptGeneric, true, false), "Afgebroken door de gebruiker i.v.m. waarde van het budget");
  EXPECT_EQ(Asked.back().rfind("Het Budget was €500,00 en u staat op het punt om het te wijzigen naar €600,00", 0), 0u);
  P.nOrgBudget = 0;
  // The answer is still no, yet the text is about the missing budget and not about a cancelled
  // question. A budget of 0 is therefore refused before anything is asked.
  EXPECT_EQ(Refusal(P, ptGeneric, true, false),
            "Voor een generiek of aspecifiek traject moet altijd een budget ingevuld zijn.");
}

// A first request needs a budget, and fields that do not belong in an aspecific request are
// cleared. The first press clears and stops, so the user can look at the result; the second finds
// nothing left to clear and passes.
TEST_F(TrajectoryGroupTest, FirstRequestOfAGroup) {
  TProduct P = Member(0, 0);
  EXPECT_EQ(Refusal(P, ptAspecific, true, true), "Voor een aspecifiek traject moet altijd een budget ingevuld zijn.");
  P.nOrgBudget = 100000;
  EXPECT_EQ(Refusal(P, ptAspecific, true, true).rfind("Voor Aspecifieke aanvragen moet de Code, Omvang", 0), 0u);
  EXPECT_EQ(Refusal(P, ptAspecific, true, true), "");  // the second press passes
}

// Storing writes the trajectory, its active period and, through the callback, its tariff links. A
// failure in any of them has to undo the others.
TEST_F(TrajectoriesTest, StoreIsAllOrNothing) {
  TProduct P;
  P.nClientBSN = m_nBsn;
  P.nGemeente = m_nDebtor;
  P.nTwsNr = 5001;
  P.nTwsIngangsdatum = kJan2024;
  P.nTwsEinddatum = PRODUCT_OPEN_END;
  const int32_t nStart = EncodeDate(2024, 2, 1);
  // The callback runs after the trajectory got its number but before the store is final, so its
  // error takes back the row and the period too.
  EXPECT_THROW(StorePrTrajectory(*m_Dm, P, true, nStart, [](int32_t) { throw EZqError("links failed"); }), EZqError);
  // The object also forgets its number; otherwise the next attempt would update a row that does
  // not exist.
  EXPECT_TRUE(P.IsNew());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM PRODUCTEN WHERE FID > 0"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM ACTIVE_PROD_PERIODS"), 0);

  int32_t nLinked = 0;
  const int32_t nID = StorePrTrajectory(*m_Dm, P, true, nStart, [&nLinked](int32_t n) { nLinked = n; });
  EXPECT_GT(nID, 0);
  // The callback receives the new number, which links to the trajectory need.
  EXPECT_EQ(nLinked, nID);
  EXPECT_EQ(Count(FormatUS("SELECT COUNT(*) FROM ACTIVE_PROD_PERIODS WHERE FPROD = %d AND FSTART = %d AND FSTOP = "
                           "2147483647",
                           nID, nStart)),
            1);
  // A second save of the same trajectory stores no further period.
  StorePrTrajectory(*m_Dm, P, false, nStart, nullptr);
  // The start lies in the period that is stored already, so nothing is added.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM ACTIVE_PROD_PERIODS"), 1);
}

// A member saved with a start date makes its group active from then on without ever storing
// periods that overlap: held days stay, a period stopping right before a gap grows over it.
TEST_F(TrajectoriesTest, AMembersStartNeverStoresOverlappingPeriods) {
  using TPeriods = std::vector<std::pair<int32_t, int32_t>>;
  const int32_t O = PRODUCT_OPEN_END;
  // Days of January 2024, which keeps the table below short.
  auto J = [](int nDay) { return EncodeDate(2024, 1, nDay); };
  struct TCase {
    const char* pName;
    TPeriods Before;
    int32_t nStart;
    TPeriods After;
  };
  // A start inside a period, or on the day after it, extends that period: 1 to 10 with start 10
  // becomes 1 to open. A start after a gap opens a new period. A start before a later period runs
  // until the day before it: start 1 before a period from 15 gives 1 to 14. In the last case the
  // first period grows to 19, the day before the next one, and the last becomes open, so no gap is
  // left.
  const TCase Cases[] = {
      {"no period yet", {}, J(15), {{J(15), O}}},
      {"the same start", {{J(1), O}}, J(1), {{J(1), O}}},
      {"a later start inside the period", {{J(1), O}}, J(15), {{J(1), O}}},
      {"the same start as a stopped period", {{J(1), J(31)}}, J(1), {{J(1), O}}},
      {"the day after a stop", {{J(1), J(1)}}, J(2), {{J(1), O}}},
      {"the last day of a stopped period", {{J(1), J(10)}}, J(10), {{J(1), O}}},
      {"the day before the first period", {{J(15), O}}, J(14), {{J(14), J(14)}, {J(15), O}}},
      {"after a gap", {{J(1), J(10)}}, J(20), {{J(1), J(10)}, {J(20), O}}},
      {"before the first period", {{J(15), O}}, J(1), {{J(1), J(14)}, {J(15), O}}},
      {"over two gaps", {{J(1), J(10)}, {J(20), J(25)}}, J(5), {{J(1), J(19)}, {J(20), O}}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.pName);
    m_Dm->DbExecSQL("DELETE FROM ACTIVE_PROD_PERIODS");
    // A new group for each case, whose periods are written straight to the table as the starting
    // position.
    const int32_t nOrg = AddTrajectory();
    for (const auto& [nStart, nStop] : C.Before)
      m_Dm->DbExecSQL(FormatUS("INSERT INTO ACTIVE_PROD_PERIODS (FID, FPROD, FSTART, FSTOP) VALUES (%d, %d, %d, %d)",
                               GetNewActProdPeriodID(), nOrg, nStart, nStop));
    TProduct P;
    P.nClientBSN = m_nBsn;
    P.nGemeente = m_nDebtor;
    P.nTwsIngangsdatum = kJan2024;
    P.nTwsEinddatum = PRODUCT_OPEN_END;
    // Makes P a member of that group. The periods belong to the group's first trajectory, so the
    // result is read under nOrg and not under P's own number.
    P.nOrgID = nOrg;
    StorePrTrajectory(*m_Dm, P, true, C.nStart, nullptr);
    TPeriods After;
    TSqlStatement Q(m_Dm->dbLocal, FormatUS("SELECT FSTART, FSTOP FROM ACTIVE_PROD_PERIODS WHERE FPROD = %d ORDER BY "
                                            "FSTART, FSTOP DESC",
                                            nOrg));
    while (Q.Step()) After.emplace_back(Q.ColumnInt(0), Q.ColumnInt(1));
    EXPECT_EQ(After, C.After);
  }
}

TEST_F(TrajectoriesTest, AFailedRequestTakesTheNewTrajectoryBack) {
  m_Dm->m_sDataDir = m_TempDir.Path().string();
  TProduct P;
  P.nClientBSN = m_nBsn;  // the fixture's client has no birth date: the request cannot be made
  P.nGemeente = m_nDebtor;
  P.nProduct_Categorie = 2;
  P.sProduct_Code = "02A01";
  P.nTwsIngangsdatum = kJan2024;
  P.nTwsEinddatum = PRODUCT_OPEN_END;
  // Keeps the values as entered, from before the store gave the product its number. They are
  // needed to put the screen's product back when the request fails.
  const TProduct Entered = P;
  // A start date of 0 means that none was given. This store succeeds by itself, so the failing
  // request below has to remove a trajectory that is already in the database.
  StorePrTrajectory(*m_Dm, P, true, 0, nullptr);
  ASSERT_FALSE(P.IsNew());
  EXPECT_THROW(RequestPrAllocation(*m_Dm, P, Entered), EZqError);
  EXPECT_TRUE(P.IsNew());
  // The entered values are back, so the user can correct them and try again.
  EXPECT_EQ(P.nClientBSN, m_nBsn);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM PRODUCTEN WHERE FID > 0"), 0);
  // No message is left behind for a trajectory that no longer exists.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR"), 0);
}

}  // namespace
