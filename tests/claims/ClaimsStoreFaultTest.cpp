// The database refuses a claims action: another program holds the write lock past the busy
// wait, or the disk is too full for the database to grow. The user reads the one Dutch text
// of that cause, never the engine's words, and nothing of the action is stored; once the
// cause is gone the same screen does it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "claims/ClaimDetails.h"
#include "claims/ClaimFile.h"
#include "support/ClaimRowsFixture.h"
#include "claims/ManualAnswers.h"
#include "platform/sqlite/ZqSqlite.h"
#include "support/BeforeStatement.h"
#include "support/LockWait.h"
#include "support/SqliteWriteFault.h"

namespace {

class ClaimsStoreFaultTest : public TClaimRowsFixture {
 protected:
  void SetUp() override {
    TClaimRowsFixture::SetUp();
    Reopen(TSqlLockingMode::slmNormal);
    JournalDeliveries(nullptr);
  }

  // The next claim to declare, declared and accepted by VECOZO.
  int32_t DeclaredClaim() {
    TScriptedDeclareHost Host;
    TDcGridModel Grid;
    BtDcDeclareRowClick(*m_Dm, Host, FirstClaimToDeclare(Grid));
    EXPECT_TRUE(Host.Shown.empty()) << Host.Shown.front().second;
    return m_Dm->DbGetInt("SELECT MAX(FMSG) FROM MSG_HDR_303 WHERE FIS_INVOICE = 0");
  }

  // What the administration holds of claims, their answers, their files and the numbers.
  std::string Snapshot() {
    return m_Dm->DbGetStrDef(
        "SELECT (SELECT COUNT(*) || ':' || IFNULL(GROUP_CONCAT(FID || '/' || IFNULL(FRET, '-')), '') FROM MSG_HDR) || "
        "' ' || (SELECT COUNT(*) || ':' || IFNULL(GROUP_CONCAT(FMSG || '/' || FDC_STATE || '/' || "
        "IFNULL(FDC_TOEGEKEND, '-')), '') FROM MSG_HDR_303) || ' ' || (SELECT COUNT(*) || ':' || "
        "IFNULL(GROUP_CONCAT(IFNULL(FRET, '-')), '') FROM MSG_PROD_303_LINE) || ' ' || (SELECT COUNT(*) FROM "
        "MSG_CLIENT) || ' ' || (SELECT COUNT(*) FROM MSG_PROD) || ' ' || (SELECT IFNULL(GROUP_CONCAT(FMSG || '/' || "
        "FSTATE), '') FROM CLAIM_FILE) || ' ' || (SELECT GROUP_CONCAT(FID || '/' || IFNULL(FLAST_MSG, '-')) FROM DC) "
        "|| ' ' || (SELECT GROUP_CONCAT(FGEN || '/' || FNEW_KEY || '/' || FBUSYCODE) FROM KEYGEN) || ' ' || (SELECT "
        "FDC_NEXT_YNR || '/' || FINV_NEXT_NR FROM SETTINGS)",
        "");
  }

  // The text of what Action raised; empty when it raised nothing.
  static std::string Raised(const std::function<void()>& Action) {
    try {
      Action();
    } catch (const std::exception& E) {
      return E.what();
    }
    return {};
  }
};

const std::string kBusy = SqlStoreFaultText(TSqlStoreFault::sfkBusy, "");

TEST_F(ClaimsStoreFaultTest, AWithdrawalWhileAnotherProgramHoldsTheWriteLockSaysSoAndChangesNothing) {
  const int32_t nMsg = DeclaredClaim();
  TDcGridModel Grid;
  TDdModel Details;
  Details.Open(*m_Dm, RowOf(Grid, nMsg));
  const std::string sBefore = Snapshot();
  const size_t nFiles = OutboxFiles().size();

  TScriptedDeclareHost Host;
  auto Withdraw = [&] {
    Host.Answers = {true};
    return Details.BtDdDeleteClick(*m_Dm, Host, [](const std::string&) { return true; });
  };
  {
    TOtherWriter Other(m_sDbFile, m_Secrets.sPageKey);
    TGiveUpWhenLocked GiveUp(m_Dm->dbLocal);
    EXPECT_EQ(Raised([&] { Withdraw(); }), kBusy);
    EXPECT_GT(GiveUp.TimesLocked(), 0);
  }
  EXPECT_TRUE(Host.Shown.empty()) << Host.Shown.front().second;
  EXPECT_EQ(Snapshot(), sBefore);
  EXPECT_EQ(OutboxFiles().size(), nFiles);
  EXPECT_FALSE(m_Dm->dbLocal.InTransaction());

  // The other program is done: the same screen withdraws it.
  EXPECT_EQ(Withdraw(), TDdModel::TDeleteResult::drWithdrawn);
  EXPECT_FALSE(Stored(nMsg));
}

TEST_F(ClaimsStoreFaultTest, AnAnswerByHandWhileAnotherProgramHoldsTheWriteLockSaysSoAndChangesNothing) {
  const int32_t nFirst = DeclaredClaim(), nSecond = DeclaredClaim();
  for (const auto& [nMsg, bApprove] : {std::pair{nFirst, true}, std::pair{nSecond, false}}) {
    SCOPED_TRACE(bApprove ? "approved" : "rejected");
    TDcGridModel Grid;
    const TDcGridRow Row = *RowOf(Grid, nMsg);
    const std::string sBefore = Snapshot();

    TScriptedDeclareHost Host;
    Host.Answers = {true};
    {
      TOtherWriter Other(m_sDbFile, m_Secrets.sPageKey);
      TGiveUpWhenLocked GiveUp(m_Dm->dbLocal);
      EXPECT_EQ(Raised([&] { BtDcManualReplyClick(*m_Dm, Host, &Row, bApprove); }), kBusy);
      EXPECT_GT(GiveUp.TimesLocked(), 0);
    }
    EXPECT_TRUE(Host.Shown.empty()) << Host.Shown.front().second;
    EXPECT_EQ(Snapshot(), sBefore);
    EXPECT_FALSE(m_Dm->dbLocal.InTransaction());

    // The other program is done: the same row is answered.
    Host.Answers = {true};
    EXPECT_TRUE(BtDcManualReplyClick(*m_Dm, Host, &Row, bApprove));
    EXPECT_EQ(m_Dm->DbGetIntFmtDef("SELECT FDC_STATE FROM MSG_HDR_303 WHERE FMSG = :P1", {std::to_string(nMsg)}, -1),
              bApprove ? dsToPay : dsAllBad);
  }
}

// A claim whose file is owed (its temporary file was lost after a stop) is written again for
// [Versturen]; the database fails as the claim is read for it. A busy database and a read
// error of the disk are told in their own Dutch words; any other fault of the engine, whose
// words are not Dutch, as the file not written. The claim stays owed and goes once later.
TEST_F(ClaimsStoreFaultTest, AFaultOfTheDatabaseWhileAnOwedClaimIsReadForItsFileIsToldInDutch) {
  TSqliteWriteFault::Install();  // before the program opens the database
  DeclareFirstKilledAt(TDeclareStep::dpCommitted);
  for (const std::filesystem::path& P : OutboxFiles())
    if (std::filesystem::is_regular_file(P)) std::filesystem::remove(P);
  const int32_t nMsg = FirstClaim();
  ASSERT_GT(nMsg, 0);
  const std::string sFile = std::filesystem::path(ClaimFileOf(*m_Dm, nMsg)).filename().string();
  const std::string sNotWritten = "Het declaratiebestand \"" + sFile + "\" kon niet in de Outbox geschreven worden.";
  const std::string sBefore = Snapshot();
  enum class TFault { Busy, ReadError, OtherFault };
  const struct {
    const char* sName;
    TFault Fault;
    std::string sTold;
  } Cases[] = {{"another program commits", TFault::Busy, kBusy},
               {"read error of the disk", TFault::ReadError, SqlStoreFaultText(TSqlStoreFault::sfkIo, m_sDbFile)},
               {"the engine out of memory", TFault::OtherFault, sNotWritten}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.sName);
    std::optional<TOtherWriter> Other;
    std::optional<TGiveUpWhenLocked> GiveUp;
    std::optional<TSqliteReadFault> ReadFault;
    TBeforeStatement Before(m_Dm->dbLocal, "FROM MSG_HDR M, MSG_HDR_303 M3, DC D, CLAIM_FILE C", [&] {
      if (C.Fault == TFault::Busy) {
        Other.emplace(m_sDbFile, m_Secrets.sPageKey, true);
        GiveUp.emplace(m_Dm->dbLocal);
      } else {
        ReadFault.emplace(C.Fault == TFault::ReadError ? SQLITE_IOERR_READ : SQLITE_NOMEM);
      }
    });
    TScriptedDeclareHost Host;
    TDcGridModel Grid;
    TDcGridRow* pRow = RowOf(Grid, nMsg);
    ASSERT_NE(pRow, nullptr);
    ASSERT_TRUE(pRow->bUndelivered);
    EXPECT_EQ(Raised([&] { BtDcDeclareRowClick(*m_Dm, Host, pRow); }), C.sTold);
    EXPECT_TRUE(Before.Ran());
    if (GiveUp) {
      EXPECT_GT(GiveUp->TimesLocked(), 0);
    }
    if (ReadFault) {
      EXPECT_TRUE(TSqliteReadFault::Refused());
    }
    GiveUp.reset();
    Other.reset();
    EXPECT_TRUE(Host.Shown.empty()) << Host.Shown.front().second;
    EXPECT_EQ(Snapshot(), sBefore);
    ExpectOutboxEmpty();
    EXPECT_TRUE(Delivered().empty());
  }

  // The fault is gone: the same row writes its file and delivers it once.
  TScriptedDeclareHost Host;
  TDcGridModel Grid;
  EXPECT_EQ(BtDcDeclareRowClick(*m_Dm, Host, RowOf(Grid, nMsg)), TDcActionResult::arRowChanged);
  EXPECT_TRUE(Host.Shown.empty()) << Host.Shown.front().second;
  EXPECT_EQ(Delivered().size(), 1u);
  EXPECT_EQ(Delivered(), CommittedClaims());
}

// The disk fills up while the claim's lines are written, after its header: the whole
// declaration is undone, nothing is written to the Outbox or sent.
TEST_F(ClaimsStoreFaultTest, ADeclarationOnAFullDiskSaysSoAndStoresNothing) {
  const std::string sBefore = Snapshot();
  m_Dm->DbExecSQL("CREATE TABLE FILLER (F BLOB)");
  // The database may not grow, and writing a claim line needs room it no longer has.
  m_Dm->DbGetInt(FormatUS("PRAGMA max_page_count = %d", m_Dm->DbGetInt("PRAGMA page_count")));
  m_Dm->DbExecSQL(
      "CREATE TEMP TRIGGER FILL_UP AFTER INSERT ON MSG_PROD_303_LINE BEGIN INSERT INTO FILLER VALUES "
      "(zeroblob(200000)); END");
  TScriptedDeclareHost Host;
  TDcGridModel Grid;
  TDcGridRow* pRow = FirstClaimToDeclare(Grid);
  ASSERT_NE(pRow, nullptr);
  EXPECT_EQ(Raised([&] { BtDcDeclareRowClick(*m_Dm, Host, pRow); }),
            SqlStoreFaultText(TSqlStoreFault::sfkFull, m_sDbFile));
  EXPECT_TRUE(Host.Shown.empty()) << Host.Shown.front().second;
  EXPECT_FALSE(m_Dm->dbLocal.InTransaction());
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM FILLER"), 0);
  m_Dm->DbExecSQL("DROP TABLE FILLER");
  EXPECT_EQ(Snapshot(), sBefore);
  EXPECT_TRUE(OutboxFiles().empty());
  EXPECT_TRUE(Delivered().empty());

  // Room again: the same row is declared and sent once.
  m_Dm->DbExecSQL("DROP TRIGGER FILL_UP");
  m_Dm->DbGetInt("PRAGMA max_page_count = 1073741823");
  Host = {};
  BtDcDeclareRowClick(*m_Dm, Host, FirstClaimToDeclare(Grid));
  EXPECT_TRUE(Host.Shown.empty()) << Host.Shown.front().second;
  EXPECT_EQ(Delivered().size(), 1u);
  EXPECT_EQ(Delivered(), CommittedClaims());
}

}  // namespace
