#pragma once
// Claim rows of two debtors for the tests with a second program or a stop: two clients of
// a debtor that receives claims and one client of a debtor that gets PDF invoices, each for
// two months (six claim rows, four claims and two invoices); what VECOZO received is kept
// in a file, so that the deliveries of a process that ends count too.
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "claims/ClaimsDeclare.h"
#include "claims/ClaimsGrid.h"
#include "components/ZqFormat.h"
#include "support/DeclareHostFake.h"
#include "support/ForkedProgram.h"
#include "support/OutboxFixture.h"
#include "support/TestSupport.h"

class TClaimRowsFixture : public TOutboxFixture {
 protected:
  static constexpr int32_t kPdfDebtor = 344;

  void SetUp() override {
    TOutboxFixture::SetUp();
    m_Journal = m_TempDir.Path() / "delivered.txt";
    BuildClaimRows();
  }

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

  // The data module of a new start on the database file, with the Outbox, the sender and
  // the setting; a second workstation opens it in the normal locking mode.
  void Reopen(TSqlLockingMode Mode = TSqlLockingMode::slmExclusive) {
    DM = nullptr;
    m_Dm.reset();
    m_Dm = std::make_unique<TDM>();
    m_Dm->OpenDatabase(m_sDbFile, m_Secrets, Mode);
    m_Dm->m_sDataDir = m_TempDir.Path().string();
    m_Dm->SetProductShell(&m_Shell);
    m_Dm->SetMessageSender(&m_Sender);
    m_Dm->SetMsgSendSetting(&m_Setting);
    DM = m_Dm.get();
  }

  // Deliveries go into the journal; AfterAcceptance runs once VECOZO's answer is stored,
  // BeforeStored when VECOZO has the claim and its answer is not stored yet.
  void JournalDeliveries(const std::function<void()>& AfterAcceptance,
                         const std::function<void()>& BeforeStored = nullptr) {
    m_Sender.m_bArchiveConfirmed = true;
    m_Sender.m_OnAccepted = [this, AfterAcceptance, BeforeStored](const TRecordedPush& P) {
      {
        std::ofstream f(m_Journal, std::ios::app);
        f << P.sMsgRefGlobalUUID_VanOns << "\n";
      }
      if (BeforeStored) BeforeStored();
      m_Dm->MessageAccepted(P.nMsgType, P.sMsgRefOwnIdent);
      if (AfterAcceptance) AfterAcceptance();
    };
  }

  // What the 325 import stores for a claim granted in full.
  void AnswerAsTheMunicipality(int32_t nMsg) {
    const TSqlParams M{std::to_string(nMsg)};
    TSqlTransaction Tx = m_Dm->StartWriteTransaction();
    m_Dm->DbExecSQL("UPDATE MSG_PROD_303_LINE SET FRET = '0200', FDC_IS_OK = 1 WHERE FMSG = :P1", M);
    m_Dm->DbExecSQL("UPDATE MSG_HDR SET FDATUM_REPLY = FDATUM, FRET = '0200' WHERE FID = :P1", M);
    m_Dm->DbExecSQL("UPDATE MSG_HDR_303 SET FDC_TOEGEKEND = FDC_INGEDIEND, FDC_STATE = 5 WHERE FMSG = :P1", M);
    Tx.Commit();
  }

  // The other program, in a process of its own while this one keeps what its screens
  // loaded; this program opens the administration again afterwards. Body ends the other
  // with 3 when it did not do what it should.
  int OtherProgram(const std::function<void()>& Body) {
    DM = nullptr;
    m_Dm.reset();
    const int nCode = TForkedProgram([&](TForkedProgram&) {
                        Reopen(TSqlLockingMode::slmNormal);
                        JournalDeliveries(nullptr);
                        Body();
                      }).Wait();
    Reopen(TSqlLockingMode::slmNormal);
    JournalDeliveries(nullptr);
    return nCode;
  }

  // GUID -> how often VECOZO received it.
  std::map<std::string, int> Delivered() const {
    std::map<std::string, int> m;
    std::ifstream f(m_Journal);
    for (std::string s; std::getline(f, s);)
      if (!s.empty()) ++m[s];
    return m;
  }

  // The GUIDs of the stored claims (not invoices), each once.
  std::map<std::string, int> CommittedClaims() {
    std::map<std::string, int> m;
    TSqlStatement Q(m_Dm->dbLocal, "SELECT M.FUUID FROM MSG_HDR M, MSG_HDR_303 M3 WHERE M3.FMSG = M.FID AND "
                                   "M3.FIS_INVOICE = 0");
    while (Q.Step()) m[Q.ColumnText(0)] = 1;
    return m;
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

  // The grid's first row of a claim to declare to the claims debtor, reloaded.
  TDcGridRow* FirstClaimToDeclare(TDcGridModel& Grid) {
    Grid.Load(*m_Dm, 0, {});
    for (int r = 0; r < Grid.RowCount(); ++r)
      if (Grid.Row(r).State == dsToDeclare && Grid.Row(r).nStad == m_nDebtor) return &Grid.Row(r);
    return nullptr;
  }

  // The grid's row of message nMsg (reloaded), or nullptr.
  TDcGridRow* RowOf(TDcGridModel& Grid, int32_t nMsg) {
    Grid.Load(*m_Dm, 0, {});
    for (int r = 0; r < Grid.RowCount(); ++r)
      if (Grid.Row(r).nMsgID == nMsg) return &Grid.Row(r);
    return nullptr;
  }
  int32_t FirstClaim() { return m_Dm->DbGetInt("SELECT MIN(FMSG) FROM MSG_HDR_303 WHERE FIS_INVOICE = 0"); }
  bool Stored(int32_t nMsg) {
    return m_Dm->DbGetIntFmtDef("SELECT COUNT(*) FROM MSG_HDR WHERE FID = :P1", {std::to_string(nMsg)}, 0) == 1;
  }

  // The first claim declared by this program in the normal locking mode, killed at Step;
  // without one, once VECOZO has it and before its answer is stored.
  void DeclareFirstKilledAt(std::optional<TDeclareStep> Step) {
    DM = nullptr;
    m_Dm.reset();
    const bool bKilled = RunInChildUntilKilled([&] {
      Reopen(TSqlLockingMode::slmNormal);
      if (Step)
        JournalDeliveries(nullptr);
      else
        JournalDeliveries(nullptr, [] { KillThisProcess(); });
      TScriptedDeclareHost Host;
      Host.OnStep = [&](TDeclareStep S) {
        if (S == Step) KillThisProcess();
      };
      TDcGridModel Grid;
      if (TDcGridRow* pRow = FirstClaimToDeclare(Grid)) BtDcDeclareRowClick(*m_Dm, Host, pRow);
    });
    Reopen(TSqlLockingMode::slmNormal);
    JournalDeliveries(nullptr);
    ASSERT_TRUE(bKilled);
  }

  // Nothing waits in the Outbox and nothing temporary is left.
  void ExpectOutboxEmpty() {
    for (const auto& E : std::filesystem::directory_iterator(m_Dm->OutboxDir()))
      EXPECT_FALSE(E.is_regular_file()) << E.path().filename().string();
  }

  std::filesystem::path m_Journal;
  int m_nRows = 0;
};
