// A child process declares a set of claim rows (claims sent to VECOZO and PDF
// invoices) and is killed at a chosen point of one declaration; a restart in the
// parent then declares and sends what is left. Whatever the point, each claim row is
// declared once under a number of its own, each committed claim reaches VECOZO
// exactly once, each invoice has its PDF, nothing temporary stays behind and the
// database is sound.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/ClaimRowsFixture.h"
#include "support/RecordingSheetRenderer.h"

namespace fs = std::filesystem;

namespace {

struct TKillPoint {
  const char* pName;
  int nTimes;                     // killed when the point is reached for this time
  TDeclareStep Step;              // the point, unless bAfterAcceptance
  bool bAfterAcceptance = false;  // VECOZO accepted a claim, its file is not archived yet
};

}  // namespace

class ClaimsKillRestartTest : public TClaimRowsFixture, public ::testing::WithParamInterface<TKillPoint> {};

TEST_P(ClaimsKillRestartTest, EveryClaimIsDeclaredOnceAndReachesVecozoOnce) {
  const TKillPoint K = GetParam();
  DM = nullptr;
  m_Dm.reset();
  const pid_t nPid = ::fork();
  ASSERT_GE(nPid, 0);
  if (nPid == 0) {
    Reopen();
    TRecordingSheetRenderer Pdf;
    TScriptedDeclareHost Host;
    int nReached = 0;
    auto Kill = [] { ::kill(::getpid(), SIGKILL); };
    Host.OnStep = [&](TDeclareStep S) {
      if (!K.bAfterAcceptance && S == K.Step && ++nReached == K.nTimes) Kill();
    };
    JournalDeliveries([&] {
      if (K.bAfterAcceptance && ++nReached == K.nTimes) Kill();
    });
    try {
      DeclareAll(Host);
    } catch (...) {
    }
    ::_exit(1);  // the kill point was never reached
  }
  int nStatus = 0;
  ASSERT_EQ(::waitpid(nPid, &nStatus, 0), nPid);
  ASSERT_TRUE(WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGKILL) << "status " << nStatus;

  // The new start: the claims screen is made and loaded, then the user declares the rest.
  Reopen();
  TRecordingSheetRenderer Pdf;
  TScriptedDeclareHost Host;
  JournalDeliveries(nullptr);
  CompleteClaimFiles(*m_Dm);
  PrintOwedInvoices(*m_Dm, Host);
  DeclareAll(Host);
  EXPECT_TRUE(Host.Shown.empty()) << Host.Shown.front().second;

  // Each claim row declared once, each under a number of its own.
  EXPECT_EQ(Count("MSG_HDR_303"), m_nRows);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(DISTINCT FDC) FROM MSG_HDR_303"), m_nRows);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(DISTINCT FDC_INV_NBR) FROM MSG_HDR_303"), m_nRows);
  // Each committed claim delivered exactly once, and nothing else.
  EXPECT_EQ(Delivered(), CommittedClaims());
  // Each invoice has its PDF.
  {
    TSqlStatement Q(m_Dm->dbLocal, "SELECT FDC_INV_NBR FROM MSG_HDR_303 WHERE FIS_INVOICE = 1");
    int nInvoices = 0;
    while (Q.Step()) {
      ++nInvoices;
      EXPECT_TRUE(fs::is_regular_file(fs::path(m_Dm->ReportsDir()) / ("Factuur " + Q.ColumnText(0) + ".pdf")))
          << Q.ColumnText(0);
    }
    EXPECT_EQ(nInvoices, 2);
  }
  ExpectOutboxEmpty();
  EXPECT_EQ(m_Dm->DbGetStr("PRAGMA integrity_check"), "ok");
}

INSTANTIATE_TEST_SUITE_P(
    KillPoints, ClaimsKillRestartTest,
    ::testing::Values(TKillPoint{"BeforeTheFirstCommit", 1, TDeclareStep::dpFileWritten},
                      TKillPoint{"BetweenCommitAndOutbox", 2, TDeclareStep::dpCommitted},
                      TKillPoint{"InTheOutboxBeforeDelivery", 1, TDeclareStep::dpPlaced},
                      TKillPoint{"InTheOutboxBeforeItsStateIsStored", 1, TDeclareStep::dpRenamed},
                      TKillPoint{"AcceptedBeforeTheArchive", 2, TDeclareStep::dpPlaced, true},
                      TKillPoint{"InvoiceCommittedBeforePrinting", 1, TDeclareStep::dpPrinting},
                      TKillPoint{"BeforeTheLastCommit", 6, TDeclareStep::dpFileWritten}),
    [](const ::testing::TestParamInfo<TKillPoint>& I) { return std::string(I.param.pName); });

// Stopped after VECOZO had the claim and before its answer was stored: the next start
// shows the claim as possibly sent and asks, naming it, before it goes a second time.
TEST_F(ClaimsKillRestartTest, ADeliveryStoppedBeforeItsAnswerIsAskedAboutBeforeItGoesAgain) {
  DM = nullptr;
  m_Dm.reset();
  const bool bKilled = RunInChildUntilKilled([&] {
    Reopen();
    JournalDeliveries(nullptr, [] { KillThisProcess(); });
    TScriptedDeclareHost Host;
    TDcGridModel Grid;
    if (TDcGridRow* pRow = FirstClaimToDeclare(Grid)) BtDcDeclareRowClick(*m_Dm, Host, pRow);
  });
  Reopen();
  ASSERT_TRUE(bKilled);
  JournalDeliveries(nullptr);
  ASSERT_EQ(Delivered().size(), 1u);
  const std::string sGuid = Delivered().begin()->first;
  const int32_t nMsg = m_Dm->DbGetIntFmtDef("SELECT FID FROM MSG_HDR WHERE FUUID = :P1", {sGuid}, 0);
  const std::string sNumber =
      m_Dm->DbGetStrFmtDef("SELECT FDC_INV_NBR FROM MSG_HDR_303 WHERE FMSG = :P1", {std::to_string(nMsg)}, "");

  auto Row = [&](TDcGridModel& Grid) -> TDcGridRow* {
    Grid.Load(*m_Dm, 0, {});
    for (int r = 0; r < Grid.RowCount(); ++r)
      if (Grid.Row(r).nMsgID == nMsg) return &Grid.Row(r);
    return nullptr;
  };
  TDcGridModel Grid;
  TDcGridRow* pRow = Row(Grid);
  ASSERT_NE(pRow, nullptr);
  EXPECT_TRUE(pRow->bUndelivered);
  EXPECT_EQ(pRow->Cell(ColDcState_LKPVAL), DeclareTexts::kMaybeSentState);

  // Cancel (the default) sends nothing.
  TScriptedDeclareHost Host;
  Host.Answers = {false};
  BtDcDeclareRowClick(*m_Dm, Host, pRow);
  ASSERT_EQ(Host.Asked.size(), 1u);
  EXPECT_NE(Host.Asked[0].second.find("Declaratie " + sNumber + " is mogelijk al door Vecozo ontvangen"),
            std::string::npos)
      << Host.Asked[0].second;
  EXPECT_FALSE(Host.OkIsDefault[0]);
  EXPECT_EQ(Delivered().at(sGuid), 1);

  // OK sends it again, once; then it is done.
  pRow = Row(Grid);
  ASSERT_NE(pRow, nullptr);
  Host.Answers = {true};
  BtDcDeclareRowClick(*m_Dm, Host, pRow);
  EXPECT_EQ(Delivered().at(sGuid), 2);
  pRow = Row(Grid);
  ASSERT_NE(pRow, nullptr);
  EXPECT_FALSE(pRow->bUndelivered);
  EXPECT_EQ(Host.Asked.size(), 2u);
}
