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

#include "claims/ClaimsDeclare.h"
#include "claims/ClaimsGrid.h"
#include "components/ZqFormat.h"
#include "support/DeclareHostFake.h"
#include "support/OutboxFixture.h"
#include "support/RecordingSheetRenderer.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kPdfDebtor = 344;

struct TKillPoint {
  const char* pName;
  int nTimes;                     // killed when the point is reached for this time
  TDeclareStep Step;              // the point, unless bAfterAcceptance
  bool bAfterAcceptance = false;  // VECOZO accepted a claim, its file is not archived yet
};

std::vector<std::string> Lines(const fs::path& File) {
  std::vector<std::string> v;
  std::ifstream f(File);
  for (std::string s; std::getline(f, s);)
    if (!s.empty()) v.push_back(s);
  return v;
}

}  // namespace

class ClaimsKillRestartTest : public TOutboxFixture, public ::testing::WithParamInterface<TKillPoint> {
 protected:
  void SetUp() override {
    TOutboxFixture::SetUp();
    m_Journal = m_TempDir.Path() / "delivered.txt";
    BuildClaimRows();
  }

  // Two clients of a debtor that receives claims and one client of a debtor that gets
  // PDF invoices, each for two months: six claim rows, four claims and two invoices.
  void BuildClaimRows() {
    BuildHoursScenario();
    int32_t nBsn2 = 0;
    const int32_t nProd2 = AddSecondClientTrajectory(nBsn2);
    AddDebtor(kPdfDebtor, "Gemeente Invoicedam");
    m_Dm->DbExecSQL(FormatUS("UPDATE GEMEENTEN SET FDECLARE_TYPE = 0 WHERE FCODE = %d", kPdfDebtor));
    TTrajSpec P;
    P.nStad = kPdfDebtor;
    P.nTwsNr = 5003;
    const int32_t nProd3 = AddTrajectory(P);
    LinkTariff(nProd3, AddTariff(4, 6000, 0, 2147483647, 2, "02A01", kPdfDebtor));
    AddActivePeriod(nProd3);
    struct TRow {
      int32_t nStad, nBsn, nProd;
    };
    for (int nMonth = 1; nMonth <= 2; ++nMonth)
      for (const TRow& R : {TRow{m_nDebtor, m_nBsn, m_nProd}, TRow{m_nDebtor, nBsn2, nProd2},
                            TRow{kPdfDebtor, m_nBsn, nProd3}, TRow{kPdfDebtor, nBsn2, 0}}) {
        if (R.nProd == 0) continue;
        const int32_t nKeepDebtor = m_nDebtor, nKeepBsn = m_nBsn;
        m_nDebtor = R.nStad;
        m_nBsn = R.nBsn;
        const int32_t nDc = (nMonth == 1 && R.nProd == m_nProd) ? m_nDc : AddClaimRow(2024, nMonth);
        m_nDebtor = nKeepDebtor;
        m_nBsn = nKeepBsn;
        AddHours(R.nProd, nDc, 2, 3, EncodeDate(2024, nMonth, 3));
      }
    m_nRows = m_Dm->DbGetInt("SELECT COUNT(*) FROM DC");
  }

  // The data module of a new start on the database file, with the Outbox, the sender and the setting.
  void Reopen() {
    DM = nullptr;
    m_Dm.reset();
    m_Dm = std::make_unique<TDM>();
    m_Dm->OpenDatabase(m_sDbFile, m_Secrets);
    m_Dm->m_sDataDir = m_TempDir.Path().string();
    m_Dm->SetProductShell(&m_Shell);
    m_Dm->SetMessageSender(&m_Sender);
    m_Dm->SetMsgSendSetting(&m_Setting);
    DM = m_Dm.get();
  }

  // What VECOZO received, kept in a file so that a killed process's deliveries count too.
  void JournalDeliveries(const std::function<void()>& AfterAcceptance) {
    m_Sender.m_bArchiveConfirmed = true;
    m_Sender.m_OnAccepted = [this, AfterAcceptance](const TRecordedPush& P) {
      {
        std::ofstream f(m_Journal, std::ios::app);
        f << P.sMsgRefGlobalUUID_VanOns << "\n";
      }
      m_Dm->MessageAccepted(P.nMsgType, P.sMsgRefOwnIdent);
      if (AfterAcceptance) AfterAcceptance();
    };
  }

  // Presses the action on every row to declare or to send, as a user works down the grid.
  void DeclareAll(TScriptedDeclareHost& Host) {
    for (int nGuard = 0; nGuard < 3 * m_nRows; ++nGuard) {
      TDcGridModel Grid;
      Grid.Load(*m_Dm, 0, {});
      TDcGridRow* pRow = nullptr;
      for (int r = 0; r < Grid.RowCount() && !pRow; ++r)
        if (Grid.Row(r).State == dsToDeclare || Grid.Row(r).bUndelivered) pRow = &Grid.Row(r);
      if (!pRow) return;
      Host.Inputs.push_back("15-03-2024");  // an invoice's date: today
      BtDcDeclareRowClick(*m_Dm, Host, pRow);
    }
    ADD_FAILURE() << "rows keep asking for an action";
  }

  fs::path m_Journal;
  int m_nRows = 0;
};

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
  std::map<std::string, int> Delivered;
  for (const std::string& s : Lines(m_Journal)) ++Delivered[s];
  std::map<std::string, int> Committed;
  {
    TSqlStatement Q(m_Dm->dbLocal, "SELECT M.FUUID FROM MSG_HDR M, MSG_HDR_303 M3 WHERE M3.FMSG = M.FID AND "
                                   "M3.FIS_INVOICE = 0");
    while (Q.Step()) Committed[Q.ColumnText(0)] = 1;
  }
  EXPECT_EQ(Delivered, Committed);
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
  // Nothing waits in the Outbox and nothing temporary is left.
  for (const auto& E : fs::directory_iterator(m_Dm->OutboxDir()))
    EXPECT_FALSE(E.is_regular_file()) << E.path().filename().string();
  EXPECT_EQ(m_Dm->DbGetStr("PRAGMA integrity_check"), "ok");
}

INSTANTIATE_TEST_SUITE_P(
    KillPoints, ClaimsKillRestartTest,
    ::testing::Values(TKillPoint{"BeforeTheFirstCommit", 1, TDeclareStep::dpFileWritten},
                      TKillPoint{"BetweenCommitAndOutbox", 2, TDeclareStep::dpCommitted},
                      TKillPoint{"InTheOutboxBeforeDelivery", 1, TDeclareStep::dpPlaced},
                      TKillPoint{"AcceptedBeforeTheArchive", 2, TDeclareStep::dpPlaced, true},
                      TKillPoint{"InvoiceCommittedBeforePrinting", 1, TDeclareStep::dpPrinting},
                      TKillPoint{"BeforeTheLastCommit", 6, TDeclareStep::dpFileWritten}),
    [](const ::testing::TestParamInfo<TKillPoint>& I) { return std::string(I.param.pName); });
