// Declaring claim rows, archiving and re-activating them, through the claims
// grid model as the screen uses it, with scripted dialogs and a recording sender.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <tuple>

#include "claims/ClaimDetails.h"
#include "claims/ClaimLineWriter.h"
#include "claims/ClaimsDeclare.h"
#include "claims/ClaimsGrid.h"
#include "claims/ManualAnswers.h"
#include "database/DmClaimHistory.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "support/DeclareHostFake.h"
#include "support/OutboxFixture.h"
#include "support/RecordingSheetRenderer.h"
#include "support/ZqOsFakes.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

const int32_t kFeb1 = EncodeDate(2024, 2, 1);

// The tests drive the declare code through the grid model. m_Grid stands for the claims screen,
// m_Host scripts the dialogs and records what was asked and shown, m_Sender records deliveries and
// m_Pdf records printed invoices. Row pointers point into m_Grid, so after a Load they must be
// looked up again.
class ClaimsDeclareTest : public TOutboxFixture {
 protected:
  void SetUp() override {
    TOutboxFixture::SetUp();
    // With the sender confirming the archive move, a delivered file leaves the Outbox. That is why
    // tests expect ClaimFiles() to be empty after a successful delivery.
    m_Sender.m_bArchiveConfirmed = true;
    BuildHoursScenario();  // January 2024, 60 euro per hour
  }

  // Filter 0 gives the open view. Passing a debtor's code instead, as the archive tests do, lists
  // the archived messages of that debtor.
  TDcGridModel& LoadOpen() {
    m_Grid.Load(*m_Dm, 0, {});
    return m_Grid;
  }
  // Returns the first row in grid order with this state, where nDc 0 matches any claim row, and
  // null when there is none. It searches the grid as last loaded, so a change in the database
  // shows up here after a Load or Refresh.
  TDcGridRow* RowOf(TDeclareState State, int32_t nDc = 0) {
    for (int r = 0; r < m_Grid.RowCount(); ++r)
      if (m_Grid.Row(r).State == State && (nDc == 0 || m_Grid.Row(r).nDcID == nDc)) return &m_Grid.Row(r);
    return nullptr;
  }
  // Loads the open view and presses the action button on the to-declare row of nDc.
  int32_t DeclareOpenRow(int32_t nDc = 0) {
    LoadOpen();
    // Without an argument the January row of the fixture is meant, not just the first row that can
    // be declared.
    TDcGridRow* p = RowOf(dsToDeclare, nDc ? nDc : m_nDc);
    EXPECT_NE(p, nullptr);
    if (!p) return 0;
    EXPECT_EQ(BtDcDeclareRowClick(*m_Dm, m_Host, p), TDcActionResult::arDeclared);
    // The new message is taken to be the one with the highest key. If the declaration stored
    // nothing, an earlier message comes back instead, so a test that has one should compare the
    // result with it.
    return m_Dm->DbGetIntDef("SELECT MAX(FMSG) FROM MSG_HDR_303", 0);
  }
  // An earlier claim message of the claim row, answered, with its state and granted amount.
  int32_t AnsweredMsg(int32_t nDc, bool bIsInvoice, TDeclareState State, int32_t nToegekend) {
    // Turns a bare claim message into an answered one in three steps: a reply date, since 0 means
    // unanswered, then the state with the granted amount, then the claim row's pointer to its last
    // message. Called twice for one claim row, that pointer ends on the second message.
    const int32_t nMsg = AddClaimMsg(nDc, bIsInvoice);
    m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR SET FDATUM_REPLY = FDATUM + 1 WHERE FID = %d", nMsg));
    m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR_303 SET FDC_STATE = %d, FDC_TOEGEKEND = %d WHERE FMSG = %d",
                             static_cast<int>(State), nToegekend, nMsg));
    m_Dm->DbExecSQL(FormatUS("UPDATE DC SET FLAST_MSG = %d WHERE FID = %d", nMsg, nDc));
    return nMsg;
  }
  // A granted debit line of an answered message, as its answer writes it.
  int32_t AddGrantedDebit(int32_t nMsg) {
    // The remaining fields keep their defaults, which give a debit of 10 hours and 60000 cents.
    // The tests pair 8001 with a granted line and 0200 with a rejected one.
    TLineSpec Debit;
    Debit.sRet = "8001";
    Debit.bIsOK = true;
    return AddClaimLine(nMsg, Debit);
  }
  // One stored claim line. Amounts are in cents and negative on a credit, dates are day numbers.
  // nCredit is 0 for a debit and otherwise the number of the credit; nPrevRef is the reference of
  // the line being credited, or 0. nVol is the whole volume sent and rVol the volume of the hours.
  struct TLine {
    int32_t nCredit = 0, nPrevRef = 0, nVol = 0, nTotal = 0, nStart = 0, nStop = 0, nVat = 0;
    double rVol = 0;
    std::string sRemarks;
  };
  // Reads the lines in order of their reference, so tests can rely on credits coming before the
  // debit that replaces them. The selected columns must stay in the order of TLine's members,
  // because each line is filled by position; swapping two integer columns would still compile.
  std::vector<TLine> LinesOf(int32_t nMsg) {
    std::vector<TLine> v;
    TSqlStatement Q(m_Dm->dbLocal, FormatUS("SELECT FIS_CREDIT, COALESCE(FPREV_REF, 0), FDC_VOL, FDC_TOTAL, FSTART, "
                                            "FSTOP, FDC_VAT, FUREN_RVOL, FREMARKS FROM MSG_PROD_303_LINE WHERE FMSG = "
                                            "%d ORDER BY FLINE_REF",
                                            nMsg));
    while (Q.Step())
      v.push_back({Q.ColumnInt(0), Q.ColumnInt(1), Q.ColumnInt(2), Q.ColumnInt(3), Q.ColumnInt(4), Q.ColumnInt(5),
                   Q.ColumnInt(6), Q.ColumnDouble(7), Q.IsNull(8) ? "" : Q.ColumnText(8)});
    return v;
  }
  // Falls back to -1, so that a message that does not exist cannot pass for one whose amount or
  // state is 0. sCol is put into the SQL as it is and must be a column name.
  int32_t MsgInt(const char* sCol, int32_t nMsg) {
    return m_Dm->DbGetIntDef(FormatUS("SELECT %s FROM MSG_HDR_303 WHERE FMSG = %d", sCol, nMsg), -1);
  }
  // Keeps regular files and drops folders, which matters where a test puts a folder in the Outbox
  // to block a name. Temporary files that start with "~" are still included, so an empty result
  // means that no half-written claim is left either.
  std::vector<fs::path> ClaimFiles() {
    std::vector<fs::path> v;
    for (const fs::path& p : OutboxFiles())
      if (fs::is_regular_file(p)) v.push_back(p);
    return v;
  }
  // The document as it was delivered.
  std::string OnlyFileContent() {
    // Expects exactly one delivery, so a loop over several cases must clear m_Pushes between them.
    // Without a delivery it returns an empty text, which makes the XML parse in the caller fail
    // instead of reading past an empty list.
    EXPECT_EQ(m_Sender.m_Pushes.size(), 1u);
    return m_Sender.m_Pushes.empty() ? "" : m_Sender.m_Pushes.back().sContent;
  }
  // Rows of every table a declaration writes, and the two number counters.
  std::string WrittenState() {
    // Compared before and after a refusal to prove that nothing was stored. It holds row counts
    // and counters, not contents: a row that was updated in place does not show here and needs a
    // check of its own, for instance with MsgInt.
    return FormatUS("%d %d %d %d %d %d %d", Count("MSG_HDR"), Count("MSG_HDR_303"), Count("MSG_PROD_303_LINE"),
                    Count("MSG_CLIENT"), Count("MSG_PROD"), m_Dm->DbGetInt("SELECT FDC_NEXT_YNR FROM SETTINGS"),
                    m_Dm->DbGetInt("SELECT FINV_NEXT_NR FROM SETTINGS"));
  }

  TDcGridModel m_Grid;
  // Answers and Inputs are used up in order, by yes/no questions and by text questions. What a
  // case leaves behind would answer a question of the next case, so loops clear them.
  TScriptedDeclareHost m_Host;
  TRecordingSheetRenderer m_Pdf;
};

// ---- A claim message -------------------------------------------------------------

TEST_F(ClaimsDeclareTest, DeclareMsgRowIsStoredWrittenAndDelivered) {
  AddHours(m_nProd, m_nDc, 2.5, 4);  // 10 hours
  const int32_t nMsg = DeclareOpenRow();
  ASSERT_GT(nMsg, 0);
  EXPECT_EQ(m_Dm->DbGetStr(FormatUS("SELECT FDC_INV_NBR FROM MSG_HDR_303 WHERE FMSG = %d", nMsg)), "DC202400001");
  EXPECT_EQ(MsgInt("FDC_STATE", nMsg), dsDeclared);
  EXPECT_EQ(MsgInt("FIS_INVOICE", nMsg), 0);
  // 10 hours at 6000 cents an hour make 60000 cents.
  EXPECT_EQ(MsgInt("FDC_INGEDIEND", nMsg), 60000);
  EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT FLAST_MSG FROM DC WHERE FID = %d", m_nDc)), nMsg);
  const auto Lines = LinesOf(nMsg);
  ASSERT_EQ(Lines.size(), 1u);
  EXPECT_EQ(Lines[0].nCredit, 0);
  EXPECT_EQ(Lines[0].nVol, 10);
  EXPECT_EQ(Lines[0].nTotal, 60000);
  // The line covers the whole month, although hours were registered on four days of it.
  EXPECT_EQ(Lines[0].nStart, EncodeDate(2024, 1, 1));
  EXPECT_EQ(Lines[0].nStop, EncodeDate(2024, 1, 31));
  EXPECT_EQ(Lines[0].nVat, 0);

  // Delivered under its final name; once confirmed it went to the archive, nothing temporary is left.
  const std::string sGuid = m_Dm->DbGetStr(FormatUS("SELECT FUUID FROM MSG_HDR WHERE FID = %d", nMsg));
  ASSERT_EQ(m_Sender.m_Pushes.size(), 1u);
  // The final name is made of the date, the message type, the claim number and the message's own
  // GUID. The same GUID goes to the sender as the reference, which ties the file to its row in
  // MSG_HDR.
  EXPECT_EQ(m_Sender.m_Pushes[0].sFile,
            (fs::path(m_Dm->OutboxDir()) / ("2024-03-15 WMO323 DC202400001 CID-{" + sGuid + "}.xml")).string());
  EXPECT_EQ(m_Sender.m_Pushes[0].nMsgType, 323);
  EXPECT_EQ(m_Sender.m_Pushes[0].nStad, m_nDebtor);
  EXPECT_EQ(m_Sender.m_Pushes[0].sMsgRefGlobalUUID_VanOns, sGuid);
  EXPECT_NE(m_Sender.m_Pushes[0].sContent.find("<wmo323:DeclaratieNummer>DC202400001<"), std::string::npos);
  EXPECT_TRUE(ClaimFiles().empty());
  EXPECT_EQ(m_Host.sAskedPhrase, DeclareTexts::kActionPhrase);
  EXPECT_TRUE(m_Host.Shown.empty());

  // The reloaded grid selects the new message of the same key; its action waits.
  m_Grid.Load(*m_Dm, 0, {});
  ASSERT_NE(m_Grid.SelectedRow(), nullptr);
  EXPECT_EQ(m_Grid.SelectedRow()->nMsgID, nMsg);
  EXPECT_EQ(m_Grid.SelectedRow()->Cell(ColDcState_LKPVAL), "Gedeclareerd");
  const TDcActionButtons B = DcActionButtonsFor(*m_Dm, m_Grid.SelectedRow());
  EXPECT_FALSE(B.bActionEnabled);
  EXPECT_EQ(B.sCaption, "Declareren");
  EXPECT_TRUE(B.bManualReplyEnabled);
  // The button is disabled already, but the click handler refuses as well. The rule therefore
  // holds for a caller that does not look at the button state first.
  EXPECT_EQ(ErrorOf([&] { BtDcDeclareRowClick(*m_Dm, m_Host, m_Grid.SelectedRow()); }),
            DeclareTexts::kWaitsForAnswer);
}

TEST_F(ClaimsDeclareTest, TheClaimFileIsOnDiskUnderItsNameBeforeItIsDelivered) {
  AddHours(m_nProd, m_nDc, 2.5, 4);
  // The probe notes at each disk step how many deliveries there had been by then. That puts disk
  // work and sending on one timeline.
  TDiskStepLog Log([&] { return static_cast<int>(m_Sender.m_Pushes.size()); });
  ASSERT_GT(DeclareOpenRow(), 0);
  ASSERT_EQ(m_Sender.m_Pushes.size(), 1u);
  const std::string sFile = m_Sender.m_Pushes[0].sFile;
  // The contents must be flushed before the rename. Otherwise a power cut could leave a file with
  // the final name and incomplete contents, which a later start would take for a finished claim.
  EXPECT_TRUE(Log.FlushedBeforeRename(sFile));
  const size_t nSynced = Log.FolderSyncedAfterRename(sFile);
  ASSERT_NE(nSynced, TDiskStepLog::npos);
  // Probe 0 at the folder sync means that nothing had been sent yet when the new name was safely
  // on disk. Synced any later, a claim could be delivered while its file is lost in a crash.
  EXPECT_EQ(Log.Steps()[nSynced].nProbe, 0);
}

TEST_F(ClaimsDeclareTest, SendingOffWritesTheFileAndSaysItWaitsInTheOutbox) {
  // With the setting off the claim is still stored and its file written; just the delivery is left
  // out. The test then follows the same row through "Versturen", first with the setting still off
  // and then with it on.
  m_Setting.bOn = false;
  AddHours(m_nProd, m_nDc, 2.5, 4);
  ASSERT_GT(DeclareOpenRow(), 0);
  ASSERT_EQ(ClaimFiles().size(), 1u);
  EXPECT_EQ(ClaimFiles()[0].extension(), ".xml");
  EXPECT_TRUE(m_Sender.m_Pushes.empty());
  // Never "successfully" alone: the closing message names the file and how it gets delivered.
  EXPECT_EQ(m_Host.Feedback.back(), DeclareTexts::kCreatedNotSent);
  ASSERT_EQ(m_Host.Shown.size(), 1u);
  EXPECT_EQ(m_Host.Shown[0].first, dkInformation);
  EXPECT_NE(m_Host.Shown[0].second.find("\"" + ClaimFiles()[0].filename().string() + "\" wacht in de Outbox"),
            std::string::npos);
  EXPECT_NE(m_Host.Shown[0].second.find("Lever het zelf aan"), std::string::npos);
  m_Grid.Load(*m_Dm, 0, {});
  ASSERT_TRUE(m_Grid.SelectedRow()->bUndelivered);
  EXPECT_EQ(m_Grid.SelectedRow()->Cell(ColDcState_LKPVAL), DeclareTexts::kUndeliveredState);
  EXPECT_EQ(DcActionButtonsFor(*m_Dm, m_Grid.SelectedRow()).sCaption, "Versturen");

  // "Versturen" with sending still off changes nothing; once on, it delivers.
  EXPECT_EQ(BtDcDeclareRowClick(*m_Dm, m_Host, m_Grid.SelectedRow()), TDcActionResult::arRowChanged);
  EXPECT_TRUE(m_Grid.SelectedRow()->bUndelivered);
  EXPECT_TRUE(m_Sender.m_Pushes.empty());
  m_Setting.bOn = true;
  EXPECT_EQ(BtDcDeclareRowClick(*m_Dm, m_Host, m_Grid.SelectedRow()), TDcActionResult::arRowChanged);
  EXPECT_FALSE(m_Grid.SelectedRow()->bUndelivered);
  EXPECT_EQ(m_Sender.m_Pushes.size(), 1u);
  EXPECT_TRUE(ClaimFiles().empty());
}

TEST_F(ClaimsDeclareTest, UnansweredEarlierMessageRefusesAndWritesNothing) {
  AddHours(m_nProd, m_nDc, 2.5, 4);
  LoadOpen();
  // This copy is taken before the other message is added, so on screen the row can still be
  // declared. The refusal has to come from what the database holds at the time of the click.
  TDcGridRow Row = *RowOf(dsToDeclare);
  AddClaimMsg(m_nDc, false);  // FDATUM_REPLY 0
  const std::string sBefore = WrittenState();
  EXPECT_EQ(ErrorOf([&] { BtDcDeclareRowClick(*m_Dm, m_Host, &Row); }), DeclareTexts::kUnanswered);
  EXPECT_EQ(WrittenState(), sBefore);
  EXPECT_TRUE(ClaimFiles().empty());
  EXPECT_TRUE(m_Sender.m_Pushes.empty());
}

TEST_F(ClaimsDeclareTest, RefusalsBeforeAnything) {
  AddHours(m_nProd, m_nDc, 2.5, 4);
  LoadOpen();
  EXPECT_EQ(ErrorOf([&] { BtDcDeclareRowClick(*m_Dm, m_Host, nullptr); }), DeclareTexts::kSelectFirst);
  TDcGridRow Row = *RowOf(dsToDeclare);
  // The refusal follows from the text in the state cell, whatever its case: the grid itself writes
  // "Géén tarief!". The tariff of these hours is in order, so nothing but the changed cell can
  // lead to this message.
  Row.Cells[ColDcState_LKPVAL] = "Géén TARIEF!";
  EXPECT_NE(ErrorOf([&] { BtDcDeclareRowClick(*m_Dm, m_Host, &Row); }).find("tarief beschikbaar"),
            std::string::npos);
  // A refusal by the host ends the click quietly with arNothing, not with an error, and before a
  // message row exists.
  m_Host.bRefuse = true;
  EXPECT_EQ(BtDcDeclareRowClick(*m_Dm, m_Host, RowOf(dsToDeclare)), TDcActionResult::arNothing);
  EXPECT_EQ(Count("MSG_HDR"), 0);
}

// ---- Credits ------------------------------------------------------------------------

TEST_F(ClaimsDeclareTest, GrantedTenHoursNowTwelveAreCreditedAndClaimedAgain) {
  AddHours(m_nProd, m_nDc, 2.5, 4);
  const int32_t nOld = AnsweredMsg(m_nDc, false, dsToPay, 60000);
  const int32_t nOldRef = AddGrantedDebit(nOld);  // 10 hours, 60000
  // Two more hours after 10 were granted. A correction does not send the difference: it takes back
  // the earlier line in full and claims the whole month again.
  AddHours(m_nProd, m_nDc, 2, 1, EncodeDate(2024, 1, 20));  // now 12 hours

  const int32_t nMsg = DeclareOpenRow();
  const auto Lines = LinesOf(nMsg);
  ASSERT_EQ(Lines.size(), 2u);
  // The credit mirrors the granted debit with volume and total negated, and points at it through
  // the earlier reference. The debit after it stands on its own, without such a reference: 12 x
  // 6000 = 72000.
  EXPECT_EQ(Lines[0].nCredit, 1);
  EXPECT_EQ(Lines[0].nPrevRef, nOldRef);
  EXPECT_EQ(Lines[0].nVol, -10);
  EXPECT_EQ(Lines[0].nTotal, -60000);
  EXPECT_DOUBLE_EQ(Lines[0].rVol, -10);
  EXPECT_EQ(Lines[0].nStart, m_nDcFirst);
  EXPECT_EQ(Lines[0].nStop, m_nDcLast);
  EXPECT_EQ(Lines[0].sRemarks, "");
  EXPECT_EQ(Lines[1].nCredit, 0);
  EXPECT_EQ(Lines[1].nPrevRef, 0);
  EXPECT_EQ(Lines[1].nVol, 12);
  EXPECT_EQ(Lines[1].nTotal, 72000);
  EXPECT_EQ(MsgInt("FDC_INGEDIEND", nMsg), 72000 - 60000);
  // The references are the next ones of their generator, none left unused.
  EXPECT_EQ(m_Dm->DbGetInt("SELECT MAX(FLINE_REF) FROM MSG_PROD_303_LINE"), nOldRef + 2);
  // The generator row holds the last key handed out. Two lines were stored, so both the highest
  // reference and the counter are two further than the old line.
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FNEW_KEY FROM KEYGEN WHERE FGEN = 7"), nOldRef + 2);

  pugi::xml_document X;
  ASSERT_TRUE(X.load_string(OnlyFileContent().c_str()));
  const auto Prestaties = X.select_nodes("//*[local-name()='Prestatie']");
  ASSERT_EQ(Prestaties.size(), 2u);
  const pugi::xml_node Credit = Prestaties[0].node();
  EXPECT_EQ(std::string(Credit.select_node(".//*[local-name()='VorigReferentieNummer']").node().text().get()),
            std::to_string(nOldRef));
  EXPECT_STREQ(Credit.select_node("*[local-name()='GeleverdVolume']").node().text().get(), "10");
  // The document carries amounts and volumes without a sign and says "C" or "D" beside them, while
  // the database stores a negative number. The claim's total is the net amount: 72000 - 60000 =
  // 12000.
  EXPECT_STREQ(Credit.select_node(".//*[local-name()='Bedrag']").node().text().get(), "60000");
  EXPECT_STREQ(Credit.select_node(".//*[local-name()='DebetCredit']").node().text().get(), "C");
  EXPECT_FALSE(Prestaties[1].node().select_node(".//*[local-name()='VorigReferentieNummer']"));
  EXPECT_STREQ(X.select_node("//*[local-name()='TotaalBedrag']").node().text().get(), "12000");
}

TEST_F(ClaimsDeclareTest, TheHistoryOfAClaimOfManyLinesIsReadWhole) {
  const int32_t nRef = AddGrantedDebit(AnsweredMsg(m_nDc, false, dsToPay, 60000));
  // More references and allocations than the engine takes parameters; the earlier line last.
  std::vector<std::string> Refs;
  std::vector<int32_t> TwsNrs;
  for (int32_t i = 1; i <= 1500; ++i) {
    Refs.push_back(std::to_string(900000 + i));
    TwsNrs.push_back(i);
  }
  // The one real reference comes last, behind 1500 made-up ones. A read that stopped after a first
  // batch of parameters would miss it.
  Refs.push_back(std::to_string(nRef));
  TDmClaimHistory H(*m_Dm, std::numeric_limits<int32_t>::max(),
                    m_Dm->DbGetInt(FormatUS("SELECT FFIN FROM DC WHERE FID = %d", m_nDc)), 0);
  const std::vector<TZqEarlierLine> Lines = H.EarlierLines(Refs, TwsNrs);
  // The line is found once, although the references and the allocation numbers are spread over
  // more parameters than one query can take.
  ASSERT_EQ(Lines.size(), 1u);
  EXPECT_EQ(Lines[0].sRef, std::to_string(nRef));
}

TEST_F(ClaimsDeclareTest, EarlierLinesByAnswerAndDeclareType) {
  struct TCase {
    const char* sName;
    bool bIsInvoice;  // the earlier message was an invoice
    bool bGranted;    // its line was granted, else rejected
    double rNow;      // the hours now on each of the four days
    const char* sLines;  // the new lines in order, "C" a credit and "D" a debit, in the rows and the document
    int32_t nIngediend;
  };
  // Both cases start from a claim message of 10 hours. A rejected line stands for nothing, so the
  // same hours are claimed with a debit alone. A granted line whose hours have all gone leaves a
  // credit of -60000 and no debit.
  const TCase Cases[] = {
      {"rejected claim line: no credit", false, false, 2.5, "D", 60000},
      {"granted claim line, every hour taken back: the credit alone", false, true, 0, "C", -60000},
  };
  // The cases share one database, so each starts by emptying the message tables. FLAST_MSG is
  // cleared before the messages are deleted, so that no claim row is left pointing at a message
  // that has gone.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.sName);
    m_Dm->DbExecSQL("DELETE FROM MSG_PROD_303_LINE");
    m_Dm->DbExecSQL("DELETE FROM MSG_CLIENT");
    m_Dm->DbExecSQL("DELETE FROM MSG_PROD");
    m_Dm->DbExecSQL("UPDATE DC SET FLAST_MSG = NULL");
    m_Dm->DbExecSQL("DELETE FROM CLAIM_FILE");
    m_Dm->DbExecSQL("DELETE FROM MSG_HDR_303");
    m_Dm->DbExecSQL("DELETE FROM MSG_HDR");
    m_Dm->DbExecSQL("DELETE FROM UREN");
    m_Sender.m_Pushes.clear();
    // With rNow 0 this still adds four rows of hours, each with volume 0. The claim row keeps its
    // hours rows and can be declared; there is just nothing left to claim.
    AddHours(m_nProd, m_nDc, C.rNow, 4);
    const int32_t nOld =
        AnsweredMsg(m_nDc, C.bIsInvoice, C.bGranted ? dsToPay : dsAllBad, C.bGranted ? 60000 : 0);
    TLineSpec Debit;
    Debit.sRet = C.bGranted ? "8001" : "0200";
    Debit.bIsOK = C.bGranted;
    const int32_t nOldRef = AddClaimLine(nOld, Debit);
    // Crediting and claiming the same again is asked first.
    if (std::string(C.sLines) == "CD") m_Host.Answers = {true};
    const int32_t nMsg = DeclareOpenRow();
    // A scripted answer that is left over would mean that an expected question was not asked.
    EXPECT_TRUE(m_Host.Answers.empty());
    m_Host.Answers.clear();
    const auto Lines = LinesOf(nMsg);
    std::string sRows;
    for (const TLine& L : Lines) sRows += L.nCredit ? "C" : "D";
    EXPECT_EQ(sRows, C.sLines);
    pugi::xml_document X;
    ASSERT_TRUE(X.load_string(OnlyFileContent().c_str()));
    std::string sDoc;
    for (const pugi::xpath_node& P : X.select_nodes("//*[local-name()='Prestatie']"))
      sDoc += P.node().select_node(".//*[local-name()='IngediendBedrag']/*[local-name()='DebetCredit']").node().text().get();
    EXPECT_EQ(sDoc, C.sLines);
    // The credit is looked for at the front and the debit at the back, as credits are stored
    // first. A case with one line passes through just one of the two checks.
    if (!Lines.empty() && Lines[0].nCredit) {
      EXPECT_EQ(Lines[0].nPrevRef, nOldRef);
      EXPECT_EQ(Lines[0].nTotal, -60000);
    }
    if (!Lines.empty() && !Lines.back().nCredit) {
      EXPECT_EQ(Lines.back().nTotal, 60000);
    }
    EXPECT_EQ(MsgInt("FDC_INGEDIEND", nMsg), C.nIngediend);
  }
}

// An invoice's line (the debtor claimed by invoice before) is credited on an invoice: a
// claim message refuses it before anything is stored, as the municipality never received it.
TEST_F(ClaimsDeclareTest, AnInvoicesLineIsCreditedOnAnInvoiceNotInAClaimMessage) {
  struct TCase {
    const char* sName;
    bool bGranted;
    double rNow;
    const char* sLines;  // the invoice's lines: "C" a credit, "D" a debit
  };
  // Unlike a rejected claim line, a rejected invoice line is still credited: the first case gives
  // "CD", where the claim message in the test above gives "D".
  const TCase Cases[] = {
      {"rejected invoice line, the hours claimed again", false, 2.5, "CD"},
      {"granted invoice line, every hour taken back", true, 0, "C"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.sName);
    m_Dm->DbExecSQL("UPDATE DC SET FLAST_MSG = NULL");
    for (const char* sTable : {"MSG_PROD_303_LINE", "MSG_CLIENT", "MSG_PROD", "CLAIM_FILE", "MSG_HDR_303", "MSG_HDR",
                               "UREN"})
      m_Dm->DbExecSQL(std::string("DELETE FROM ") + sTable);
    // FDECLARE_TYPE 1 makes the debtor one that is claimed by message, 0 one that is invoiced by
    // PDF. The earlier message was an invoice, so at this point the two forms do not match.
    m_Dm->DbExecSQL(FormatUS("UPDATE GEMEENTEN SET FDECLARE_TYPE = 1 WHERE FCODE = %d", m_nDebtor));
    m_Sender.m_Pushes.clear();
    AddHours(m_nProd, m_nDc, C.rNow, 4);
    const int32_t nOld = AnsweredMsg(m_nDc, true, C.bGranted ? dsToPay : dsAllBad, C.bGranted ? 60000 : 0);
    // The invoice gets a number of its own so that the check below can tell that the refusal names
    // the invoice to be credited.
    m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR_303 SET FDC_INV_NBR = '20240007' WHERE FMSG = %d", nOld));
    TLineSpec Debit;
    Debit.sRet = C.bGranted ? "8001" : "0200";
    Debit.bIsOK = C.bGranted;
    const int32_t nOldRef = AddClaimLine(nOld, Debit);

    LoadOpen();
    const std::string sBefore = WrittenState();
    const std::string sError = ErrorOf([&] { BtDcDeclareRowClick(*m_Dm, m_Host, RowOf(dsToDeclare)); });
    EXPECT_NE(sError.find("van factuur 20240007 crediteren"), std::string::npos) << sError;
    EXPECT_NE(sError.find("TR323"), std::string::npos) << sError;
    EXPECT_EQ(WrittenState(), sBefore);
    EXPECT_TRUE(m_Sender.m_Pushes.empty());
    // The refusal comes before any question, so the user is not asked to confirm something that
    // cannot be done.
    EXPECT_TRUE(m_Host.Asked.empty());

    // Back on invoices, the correction goes on one invoice.
    m_Dm->DbExecSQL(FormatUS("UPDATE GEMEENTEN SET FDECLARE_TYPE = 0 WHERE FCODE = %d", m_nDebtor));
    // The date entered is today's, which needs no confirmation. The one scripted answer in the
    // "CD" case is for the question about crediting 60000 and claiming the same 60000 again.
    m_Host.Inputs = {"15-03-2024"};
    if (std::string(C.sLines) == "CD") m_Host.Answers = {true};
    const int32_t nMsg = DeclareOpenRow();
    // DeclareOpenRow returns the highest message key. Had nothing been stored, that would be the
    // old invoice, and the checks below would look at the wrong message.
    ASSERT_NE(nMsg, nOld);
    EXPECT_EQ(MsgInt("FIS_INVOICE", nMsg), 1);
    std::string sRows;
    for (const TLine& L : LinesOf(nMsg)) sRows += L.nCredit ? "C" : "D";
    EXPECT_EQ(sRows, C.sLines);
    EXPECT_EQ(LinesOf(nMsg)[0].nPrevRef, nOldRef);
    m_Host.Answers.clear();
    m_Host.Inputs.clear();
    m_Host.Asked.clear();
  }
}

// ---- Clients and periods ------------------------------------------------------------

TEST_F(ClaimsDeclareTest, TwoClientsGiveTwoClientElements) {
  int32_t nBsn2 = 0;
  // The second client's hours go on the same claim row, so both clients end up in one message.
  // Their amounts add up: 10 x 6000 plus 3 x 6000 is 78000.
  const int32_t nProd2 = AddSecondClientTrajectory(nBsn2);
  AddHours(m_nProd, m_nDc, 2.5, 4);
  AddHours(nProd2, m_nDc, 1, 3);
  const int32_t nMsg = DeclareOpenRow();
  EXPECT_EQ(Count("MSG_CLIENT"), 2);
  EXPECT_EQ(Count("MSG_PROD"), 2);
  EXPECT_EQ(LinesOf(nMsg).size(), 2u);
  EXPECT_EQ(MsgInt("FDC_INGEDIEND", nMsg), 60000 + 18000);
  pugi::xml_document X;
  ASSERT_TRUE(X.load_string(OnlyFileContent().c_str()));
  const auto Clients = X.select_nodes("//*[local-name()='Client']");
  ASSERT_EQ(Clients.size(), 2u);
  // A set, because the order of the clients in the document is not part of what is checked.
  std::set<std::string> Bsns;
  for (const auto& C : Clients) {
    Bsns.insert(C.node().select_node("*[local-name()='Bsn']").node().text().get());
    EXPECT_EQ(C.node().select_nodes(".//*[local-name()='Prestatie']").size(), 1u);
  }
  EXPECT_EQ(Bsns, (std::set<std::string>{"123456782", "111222333"}));
}

TEST_F(ClaimsDeclareTest, DocumentPeriodBeforeAndAfter2021) {
  struct TCase {
    int32_t nYear, nMonth;
    const char* sBegin;
    const char* sEnd;
  };
  // Before 2021 the row's own period; later the last finished month before the test date.
  const TCase Cases[] = {{2020, 11, "2020-11-01", "2020-11-30"},
                         {2020, 12, "2020-12-01", "2020-12-31"},
                         {2021, 1, "2024-02-01", "2024-02-29"},
                         {2024, 1, "2024-02-01", "2024-02-29"}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.nYear);
    TTrajSpec S;
    S.nTwsStart = EncodeDate(2020, 1, 1);
    // Both 2020 cases get number 8020. That is allowed because their allocations have the same
    // start date; one number must not stand for two different sets of dates.
    S.nTwsNr = 6000 + C.nYear;
    const int32_t nProd = AddTrajectory(S);
    LinkTariff(nProd, AddTariff(4, 6000, EncodeDate(2020, 1, 1)), EncodeDate(2020, 1, 1));
    AddActivePeriod(nProd, EncodeDate(2020, 1, 1));
    const int32_t nDc = m_Dm->KeyGen(5);
    // The first argument picks the kind of period: true for a calendar month, false for four
    // weeks. It has to agree with FPER_ISMONTH in the row inserted below.
    const int32_t nPer = m_Dm->PeriodID_ofDate(true, EncodeDate(C.nYear, C.nMonth, 1));
    m_Dm->DbExecSQL(FormatUS("INSERT INTO DC (FID, FSTAD, FBSN, FFIN, FPER_ISMONTH, FPER_ID) VALUES (%d, %d, %d, 0, "
                             "1, %d)",
                             nDc, m_nDebtor, m_nBsn + 0, nPer));
    AddHours(nProd, nDc, 1, 2, EncodeDate(C.nYear, C.nMonth, 3));
    m_Sender.m_Pushes.clear();
    const int32_t nMsg = DeclareOpenRow(nDc);
    ASSERT_GT(nMsg, 0);
    pugi::xml_document X;
    ASSERT_TRUE(X.load_string(OnlyFileContent().c_str()));
    // The period's begin and end are read as its first and last child. For January 2021 these are
    // 1 and 29 February 2024: the test runs on 15 March 2024, so February is the last finished
    // month, and 2024 is a leap year.
    const pugi::xml_node P = X.select_node("//*[local-name()='DeclaratiePeriode']").node();
    EXPECT_STREQ(P.first_child().text().get(), C.sBegin);
    EXPECT_STREQ(P.last_child().text().get(), C.sEnd);
  }
}

// A four-week period before 2021, up to the last one that ends on 3 January 2021, is refused
// in Dutch before anything is stored or sent.
TEST_F(ClaimsDeclareTest, FourWeekPeriodsBefore2021AreRefused) {
  // The second day lies in 2020, but its four-week period runs on to 3 January 2021. It tests the
  // edge of the rule, where a period ends in the new year and is refused all the same.
  for (const int32_t nDay : {EncodeDate(2020, 6, 10), EncodeDate(2020, 12, 31)}) {
    SCOPED_TRACE(nDay);
    TTrajSpec S;
    S.nTwsStart = EncodeDate(2020, 1, 1);
    const int32_t nProd = AddTrajectory(S);
    // The product is switched to four-week periods too, so that it matches the claim row made
    // below with FPER_ISMONTH 0.
    m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FDC_PERIODE = 0 WHERE FID = %d", nProd));
    LinkTariff(nProd, AddTariff(4, 6000, EncodeDate(2020, 1, 1)), EncodeDate(2020, 1, 1));
    AddActivePeriod(nProd, EncodeDate(2020, 1, 1));
    const int32_t nDc = m_Dm->KeyGen(5);
    m_Dm->DbExecSQL(FormatUS("INSERT INTO DC (FID, FSTAD, FBSN, FFIN, FPER_ISMONTH, FPER_ID) VALUES (%d, %d, %d, 0, "
                             "0, %d)",
                             nDc, m_nDebtor, m_nBsn + 0, m_Dm->PeriodID_ofDate(false, nDay)));
    AddHours(nProd, nDc, 1, 2, nDay);
    LoadOpen();
    TDcGridRow* pRow = RowOf(dsToDeclare, nDc);
    ASSERT_NE(pRow, nullptr);
    const std::string sBefore = WrittenState();
    EXPECT_EQ(ErrorOf([&] { BtDcDeclareRowClick(*m_Dm, m_Host, pRow); }), DeclareTexts::kFourWeeksBefore2021);
    EXPECT_EQ(WrittenState(), sBefore);
    EXPECT_TRUE(m_Sender.m_Pushes.empty());
  }
}

// ---- One line per allocation, product and product period --------------------------

// Hours of one month that fall in two active periods (a period split on a tariff day, a group
// member from before the group's start) are one line per allocation, product and product
// period (IV089, TR416); slices that would need two tariffs are refused before anything is
// stored; a correction credits every debit that stands for the month before its new one
// (TR389). The grid's "Nieuw" and the details show what the claim holds.
TEST_F(ClaimsDeclareTest, AMonthOfTwoActivePeriodsIsOneLinePerAllocationProductAndPeriod) {
  struct TCase {
    const char* sName;
    int nMonth;                       // of 2023
    int nFirstStop, nSecondStart;     // days of the month
    bool bSecondOneDay;               // the second period ends on its first day
    int nHoursFrom, nHoursDays;       // one hour a day
    bool bSecondTariff;               // 70 euro from the second period's start
    bool bClaimedAsTwoDebits;         // both periods claimed and granted, 5 hours each
  };
  // Hours run from nHoursFrom for nHoursDays days, one a day. In the first case that is the 10th
  // to the 19th, with five hours on either side of the split on the 15th. In the two one-day cases
  // just one hour falls in the short period: the one on the 1st, or the one on the 31st.
  const TCase Cases[] = {
      {"split on the 15th, one tariff", 3, 14, 15, false, 10, 10, false, false},
      {"one-day slice on the month's first day", 4, 1, 2, false, 1, 10, false, false},
      {"one-day slice on the month's last day", 5, 30, 31, true, 22, 10, false, false},
      {"split on a tariff day", 6, 14, 15, false, 10, 10, true, false},
      {"correction of a month claimed as two debits", 7, 14, 15, false, 10, 10, false, true},
  };
  const int32_t kJan2023 = EncodeDate(2023, 1, 1);
  int nTwsNr = 7100;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.sName);
    auto Day = [&](int d) { return EncodeDate(2023, C.nMonth, d); };
    const int32_t nProd = AddTrajectory({.nTwsNr = ++nTwsNr, .nTwsStart = kJan2023});
    LinkTariff(nProd, AddTariff(4, 6000, kJan2023), kJan2023);
    // The second tariff starts on the first day of the second period. The hours of the month would
    // then need both 6000 and 7000 cents, which one line cannot carry.
    if (C.bSecondTariff) LinkTariff(nProd, AddTariff(4, 7000, kJan2023), Day(C.nSecondStart));
    const int32_t nFirst = AddActivePeriod(nProd, kJan2023, Day(C.nFirstStop));
    // The largest 32-bit value leaves the second period without an end date.
    const int32_t nSecond =
        AddActivePeriod(nProd, Day(C.nSecondStart), C.bSecondOneDay ? Day(C.nSecondStart) : 2147483647);
    const int32_t nDc = AddClaimRow(2023, C.nMonth);
    std::vector<int32_t> Debits;
    if (C.bClaimedAsTwoDebits) {
      // The 60000 granted is the sum of the two debits added below: 5 hours at 6000 cents is 30000
      // for each active period.
      const int32_t nOld = AnsweredMsg(nDc, false, dsToPay, 60000);
      for (const int32_t nAP : {nFirst, nSecond})
        Debits.push_back(AddClaimLine(nOld, {.nProd = nProd, .nActPeriod = nAP, .rVol = 5, .nDcVol = 5,
                                             .nTotal = 30000, .sRet = "8001", .bIsOK = true}));
      AddHours(nProd, nDc, 1, 1, Day(C.nHoursFrom + C.nHoursDays));  // one hour more
    }
    AddHours(nProd, nDc, 1, C.nHoursDays, Day(C.nHoursFrom));
    // In the correction case the extra hour falls on the day after the other ten, the 20th, so the
    // month now holds 11 hours.
    const int nHours = C.nHoursDays + (C.bClaimedAsTwoDebits ? 1 : 0);

    LoadOpen();
    TDcGridRow* pRow = RowOf(dsToDeclare, nDc);
    ASSERT_NE(pRow, nullptr);
    if (C.bSecondTariff) {
      EXPECT_EQ(pRow->Cell(ColDcState_LKPVAL), "Géén tarief!");
      const std::string sBefore = WrittenState();
      // This calls DeclareClaimRow directly. The button's handler would already refuse on the
      // state text of the row, and the tariff check behind it would go untested.
      const std::string sError = ErrorOf([&] { DeclareClaimRow(*m_Dm, m_Host, *pRow); });
      EXPECT_NE(sError.find("Er is nog geen tarief beschikbaar gedurende de gehele declaratieperiode"),
                std::string::npos)
          << sError;
      EXPECT_NE(sError.find(FormatCategorieAndCode(0, 2, "02A01", false, false)), std::string::npos) << sError;
      EXPECT_EQ(WrittenState(), sBefore);
      EXPECT_FALSE(m_Dm->dbLocal.InTransaction());
      continue;
    }
    // Copied now, because DeclareOpenRow below loads the grid again, after which pRow must not be
    // used. The details are read beforehand for the same reason.
    const std::string sNew = pRow->Cell(ColDcNew_VAL);
    TDdModel Details;
    Details.Open(*m_Dm, pRow);
    std::vector<std::string> Shown;
    for (int r = 0; r < Details.Grid().RowCount(); ++r)
      Shown.push_back(Details.Grid().Cell(ColDdUrenVol_VAL, r) + " " + Details.Grid().Cell(ColDdNewEuro_VAL, r));

    m_Sender.m_Pushes.clear();
    const int32_t nMsg = DeclareOpenRow(nDc);
    ASSERT_GT(nMsg, 0);
    const auto Lines = LinesOf(nMsg);
    // Every debit of the month credited first, then one debit for all its hours.
    EXPECT_EQ(Lines.size(), Debits.size() + 1);
    // The loop below uses Debits by line index and takes the last line for the debit, so a wrong
    // number of lines ends this case here.
    if (Lines.size() != Debits.size() + 1) continue;
    std::vector<std::string> Sent;
    int64_t nNet = 0;
    for (size_t i = 0; i < Lines.size(); ++i) {
      const TLine& L = Lines[i];
      nNet += L.nTotal;
      Sent.push_back(std::to_string(L.nVol) + " " + FormatEuro_ct(L.nTotal, false));
      EXPECT_EQ(L.nStart, Day(1));
      EXPECT_EQ(L.nStop, EncodeDate(2023, C.nMonth + 1, 1) - 1);
      if (i < Debits.size()) {
        // FIS_CREDIT numbers the credits of a claim: the first gets 1, the second 2. The debit
        // that follows has 0.
        EXPECT_EQ(L.nCredit, static_cast<int32_t>(i) + 1);
        EXPECT_EQ(L.nPrevRef, Debits[i]);
        EXPECT_EQ(L.nTotal, -30000);
      }
    }
    const TLine& Debit = Lines.back();
    EXPECT_EQ(Debit.nCredit, 0);
    EXPECT_EQ(Debit.nVol, nHours);
    EXPECT_EQ(Debit.nTotal, nHours * 6000);
    // In the correction case the net amount is -30000 - 30000 + 66000 = 6000, the price of the one
    // hour added. The grid showed that amount before the claim was made.
    EXPECT_EQ(sNew, FormatEuro_ct(nNet, false));
    // The details list the same lines in the same order as the claim holds them, the credits with
    // their negative volume and amount included.
    EXPECT_EQ(Shown, Sent);
    EXPECT_EQ(MsgInt("FDC_INGEDIEND", nMsg), nNet);
    pugi::xml_document X;
    ASSERT_TRUE(X.load_string(OnlyFileContent().c_str()));
    EXPECT_EQ(X.select_nodes("//*[local-name()='Prestatie']").size(), Lines.size());

    // Answered, the month stands for its hours: nothing is left to claim.
    m_Dm->DbExecSQL(FormatUS("UPDATE MSG_PROD_303_LINE SET FRET = '8001', FDC_IS_OK = 1 WHERE FMSG = %d", nMsg));
    m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR SET FDATUM_REPLY = FDATUM + 1 WHERE FID = %d", nMsg));
    LoadOpen();
    EXPECT_EQ(RowOf(dsToDeclare, nDc), nullptr);
  }
}

// ---- Line checks and failures ------------------------------------------------------

TEST_F(ClaimsDeclareTest, DebitPeriodIsWidenedToMonthsAndCutToTheAllocation) {
  struct TCase {
    const char* sName;
    int32_t nTwsStart, nTwsEnd, nFirstHours;
    int32_t nStart, nStop;  // 0: fails with the allocation warning
  };
  // Each case registers one hour on nFirstHours and one on the day after. With an allocation from
  // the 15th, hours on the 16th and 17th are widened to 1-29 February and then cut to 15-29. With
  // an allocation that ends on the 19th, the second hour falls on the 20th and the claim is
  // refused.
  const TCase Cases[] = {
      {"whole month", kFeb1, 2147483647, EncodeDate(2024, 2, 12), kFeb1, EncodeDate(2024, 2, 29)},
      {"allocation starts on the 15th", EncodeDate(2024, 2, 15), 2147483647, EncodeDate(2024, 2, 16),
       EncodeDate(2024, 2, 15), EncodeDate(2024, 2, 29)},
      {"allocation ends on the 25th", kFeb1, EncodeDate(2024, 2, 25), EncodeDate(2024, 2, 12), kFeb1,
       EncodeDate(2024, 2, 25)},
      {"hours before the allocation", EncodeDate(2024, 2, 15), 2147483647, EncodeDate(2024, 2, 14), 0, 0},
      {"hours on the allocation's first day", EncodeDate(2024, 2, 15), 2147483647, EncodeDate(2024, 2, 15),
       EncodeDate(2024, 2, 15), EncodeDate(2024, 2, 29)},
      {"hours on the allocation's last day", kFeb1, EncodeDate(2024, 2, 20), EncodeDate(2024, 2, 19), kFeb1,
       EncodeDate(2024, 2, 20)},
      {"hours past the allocation", kFeb1, EncodeDate(2024, 2, 19), EncodeDate(2024, 2, 19), 0, 0},
  };
  int32_t nTwsNr = 6000;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.sName);
    TTrajSpec S;
    S.nTwsStart = C.nTwsStart;
    S.nTwsEnd = C.nTwsEnd;
    // Each case is an allocation of its own: one number stands for one allocation's dates.
    S.nTwsNr = ++nTwsNr;
    const int32_t nProd = AddTrajectory(S);
    LinkTariff(nProd, m_nContract);
    // The active period runs from the 10th to the 20th, narrower than the dates expected on the
    // line. It shows that the line's dates come from the month and the allocation, not from the
    // active period.
    AddActivePeriod(nProd, EncodeDate(2024, 2, 10), EncodeDate(2024, 2, 20));
    m_Dm->DbExecSQL("DELETE FROM UREN");
    // Removes the claim rows that have no message: the fixture's own January row, and the row of a
    // refused case. Rows already declared stay, with their messages.
    m_Dm->DbExecSQL("DELETE FROM DC WHERE FLAST_MSG IS NULL");
    const int32_t nDc = AddClaimRow(2024, 2);
    AddHours(nProd, nDc, 1, 2, C.nFirstHours);
    LoadOpen();
    TDcGridRow* pRow = RowOf(dsToDeclare, nDc);
    ASSERT_NE(pRow, nullptr);
    const std::string sBefore = WrittenState();
    const std::string sError = ErrorOf([&] { BtDcDeclareRowClick(*m_Dm, m_Host, pRow); });
    if (C.nStart == 0) {
      EXPECT_NE(sError.find("De geregistreerde uren vallen buiten de toegewezen periode"), std::string::npos);
      EXPECT_EQ(WrittenState(), sBefore);
      continue;
    }
    // Stops the test on an unexpected refusal. The query below would otherwise return the message
    // of an earlier case.
    ASSERT_EQ(sError, "");
    const auto Lines = LinesOf(m_Dm->DbGetInt("SELECT MAX(FMSG) FROM MSG_HDR_303"));
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0].nStart, C.nStart);
    EXPECT_EQ(Lines[0].nStop, C.nStop);
  }
}

TEST_F(ClaimsDeclareTest, FailingLineCheckLeavesNoRowNoFileAndNoAdvancedCounter) {
  AddHours(m_nProd, m_nDc, 2.5, 4);
  // With the allocation starting on 2 January, hours on the 1st fall outside it, and the check on
  // the line fails.
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FTWS_INGANGSDATUM = %d WHERE FID = %d", EncodeDate(2024, 1, 2),
                           m_nProd));
  LoadOpen();
  const std::string sBefore = WrittenState();
  // The sum over the whole table catches an advance of any generator, not just the one for
  // messages. Keys taken during the failed declaration must be given back by the rollback.
  const int32_t nKeysBefore = m_Dm->DbGetInt("SELECT SUM(FNEW_KEY) FROM KEYGEN");
  EXPECT_NE(ErrorOf([&] { BtDcDeclareRowClick(*m_Dm, m_Host, RowOf(dsToDeclare)); }).find("toegewezen periode"),
            std::string::npos);
  EXPECT_EQ(WrittenState(), sBefore);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT SUM(FNEW_KEY) FROM KEYGEN"), nKeysBefore);
  EXPECT_TRUE(OutboxFiles().empty());
  EXPECT_TRUE(m_Sender.m_Pushes.empty());
  // A transaction left open after the error would take in later writes, and these would be lost if
  // it were rolled back.
  EXPECT_FALSE(m_Dm->dbLocal.InTransaction());
}

TEST_F(ClaimsDeclareTest, TotalOutsideTheStoredRangeIsRefusedBeforeAnythingIsStored) {
  // Two lines that each fit 32 bits, together they do not.
  TTrajSpec S;
  // A second allocation number gives a second line on the same claim, next to that of m_nProd.
  S.nTwsNr = 5009;
  const int32_t nProd2 = AddTrajectory(S);
  LinkTariff(nProd2, m_nContract);
  AddActivePeriod(nProd2);
  AddHours(m_nProd, m_nDc, 6000, 31);   // 186000 hours x 6000 = 1116000000
  // Each line comes to 1116000000, which fits. Together they make 2232000000, above the 32-bit
  // limit of 2147483647, so the sum has to be made in a wider type before it is checked.
  AddHours(nProd2, m_nDc, 6000, 31);
  LoadOpen();
  const std::string sBefore = WrittenState();
  EXPECT_NE(ErrorOf([&] { BtDcDeclareRowClick(*m_Dm, m_Host, RowOf(dsToDeclare)); }).find("Bedrag of aantal buiten "
                                                                                          "bereik"),
            std::string::npos);
  EXPECT_EQ(WrittenState(), sBefore);
  EXPECT_TRUE(OutboxFiles().empty());
}

TEST_F(ClaimsDeclareTest, VatIsTheShareOfTheInclusiveTotal) {
  struct TCase {
    // Amounts are 64-bit cents. The total includes 21 percent VAT, so the VAT is 21/121 of it,
    // rounded to a cent: 12100 gives 2100, 100 gives 17.36 and so 17, and 1 gives 0. A negative
    // total gives the same VAT with a minus sign.
    int64_t nTotal, nVat;
  };
  for (const TCase& C : {TCase{12100, 2100}, TCase{100, 17}, TCase{-12100, -2100}, TCase{0, 0}, TCase{1, 0},
                         TCase{3000000000LL, 520661157}})
    EXPECT_EQ(VatOfTotal_ct(C.nTotal), C.nVat) << C.nTotal;
  m_Host.bUseVAT = true;
  AddHours(m_nProd, m_nDc, 2.5, 4);
  // 60000 / 1.21 is 49586.78, rounded to 49587 without VAT, which leaves 10413 of VAT on the line.
  EXPECT_EQ(LinesOf(DeclareOpenRow())[0].nVat, 60000 - 49587);
}

// Acts once the declaration's temporary file is in the Outbox, which is just before its commit.
class TTempFileGuard : public IDbWriteGuard {
 public:
  // Nothing happens until a temporary file is found, so the writes before that moment pass. The
  // guard then either raises, which makes the write fail, or blocks the final name and lets the
  // write go on.
  explicit TTempFileGuard(std::string sOutbox) : m_sOutbox(std::move(sOutbox)) {}
  void CheckAndStampBeforeWrite_Exp(const std::string& sMsg) override {
    for (const auto& e : fs::directory_iterator(m_sOutbox)) {
      const std::string sName = e.path().filename().string();
      // A temporary file is named "~", the final name, then ".part". The size test comes first,
      // because on a shorter name the subtraction for the suffix would wrap around.
      if (sName.size() < 6 || sName[0] != '~' || sName.substr(sName.size() - 5) != ".part") continue;
      bSawTempFile = true;
      // The final name is what remains without the first character and the last five:
      // "~a.xml.part" has 11 characters, and 5 of them from position 1 are "a.xml". The "x" inside
      // keeps the folder from being empty, so the rename cannot replace it.
      if (bBlockFinalName) {
        // A folder in the way of the final name makes the rename fail.
        fs::create_directories(fs::path(m_sOutbox) / sName.substr(1, sName.size() - 6) / "x");
        // Returns at once, as the folder being listed has just been changed.
        return;
      }
      throw EZqError(sMsg, HC_INFORMATION);
    }
  }
  std::string m_sOutbox;
  bool bBlockFinalName = false;
  // Lets a test prove that the guard really came across the temporary file, and that the failure
  // did not come from an earlier write.
  bool bSawTempFile = false;
};

TEST_F(ClaimsDeclareTest, FailingCommitRemovesTheTemporaryFile) {
  AddHours(m_nProd, m_nDc, 2.5, 4);
  LoadOpen();
  const std::string sBefore = WrittenState();
  // The guard is set after the grid is loaded and the state noted, and taken away right after the
  // click. m_Dm keeps a pointer to this local object, so it must not stay set beyond it.
  TTempFileGuard Guard(m_Dm->OutboxDir());
  m_Dm->SetWriteGuard(&Guard);
  EXPECT_EQ(ErrorOf([&] { BtDcDeclareRowClick(*m_Dm, m_Host, RowOf(dsToDeclare)); }), DB_READ_ONLY_MSG);
  m_Dm->SetWriteGuard(nullptr);
  EXPECT_TRUE(Guard.bSawTempFile);
  // The commit failed, so the rollback also gives back the claim number and the keys. The next
  // test differs there: its commit succeeds and the numbers stay used.
  EXPECT_EQ(WrittenState(), sBefore);
  EXPECT_TRUE(OutboxFiles().empty());
  EXPECT_TRUE(m_Sender.m_Pushes.empty());
}

TEST_F(ClaimsDeclareTest, FileThatCannotBePlacedTakesItsRowsBack) {
  AddHours(m_nProd, m_nDc, 2.5, 4);
  LoadOpen();
  // The generator holds the last key given out, so the next message gets that key plus one.
  const int32_t nFirstMsg = m_Dm->DbGetInt("SELECT FNEW_KEY FROM KEYGEN WHERE FGEN = 2") + 1;
  TTempFileGuard Guard(m_Dm->OutboxDir());
  Guard.bBlockFinalName = true;
  m_Dm->SetWriteGuard(&Guard);
  EXPECT_NE(ErrorOf([&] { BtDcDeclareRowClick(*m_Dm, m_Host, RowOf(dsToDeclare)); }).find("niet opgeslagen"),
            std::string::npos);
  m_Dm->SetWriteGuard(nullptr);
  // The rows were committed before the rename failed, so they have to be deleted again in a second
  // step. The row counts are compared with 0 and not with WrittenState(), because the counters
  // keep their advance.
  EXPECT_EQ(Count("MSG_HDR") + Count("MSG_HDR_303") + Count("MSG_PROD_303_LINE") + Count("MSG_CLIENT") +
                Count("MSG_PROD"),
            0);
  // The claim row must point at no message again, otherwise it could not be declared once more.
  EXPECT_EQ(m_Dm->DbGetIntDef(FormatUS("SELECT COUNT(*) FROM DC WHERE FID = %d AND FLAST_MSG IS NULL", m_nDc), 0), 1);
  EXPECT_TRUE(ClaimFiles().empty());
  EXPECT_TRUE(m_Sender.m_Pushes.empty());
  // The number was used once and is not handed out again.
  fs::remove_all(OutboxFiles().front());
  EXPECT_EQ(DeclareOpenRow(), nFirstMsg + 1);
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FDC_INV_NBR FROM MSG_HDR_303"), "DC202400002");
}

// ---- Delivery -----------------------------------------------------------------------

TEST_F(ClaimsDeclareTest, FailedDeliveryLeavesTheClaimStoredAndDeliverableAgain) {
  struct TCase {
    const char* sName;
    bool bAnswer, bThrow;
    const char* sReason;
  };
  // In the second case the sender raises an error. The first scripts a delivery that returns
  // without confirmation. Both must leave the same stored claim and the same way to send it again.
  const TCase Cases[] = {{"refused", false, false, "niet bevestigd"},
                         {"raising", true, true, "Kon geen verbinding maken"}};
  int32_t nMonth = 0;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.sName);
    m_Sender.m_bAnswer = C.bAnswer;
    m_Sender.m_bThrow = C.bThrow;
    m_Sender.m_bArchiveConfirmed = true;
    m_Sender.m_Pushes.clear();
    m_Host.Shown.clear();
    // January, then February: a claim row of its own for each case.
    const int32_t nDc = ++nMonth == 1 ? m_nDc : AddClaimRow(2024, nMonth);
    AddHours(m_nProd, nDc, 1, 3, m_nDcFirst);
    const int32_t nMsg = DeclareOpenRow(nDc);
    ASSERT_GT(nMsg, 0);
    // The claim is stored before it is sent, so a failed delivery changes nothing in its state.
    // That it was not received is kept apart, in bUndelivered.
    EXPECT_EQ(MsgInt("FDC_STATE", nMsg), dsDeclared);
    EXPECT_EQ(LinesOf(nMsg).size(), 1u);
    ASSERT_EQ(m_Host.Shown.size(), 1u);
    EXPECT_EQ(m_Host.Shown[0].first, dkWarning);
    EXPECT_NE(m_Host.Shown[0].second.find("NIET door Vecozo ontvangen"), std::string::npos);
    EXPECT_NE(m_Host.Shown[0].second.find(C.sReason), std::string::npos);
    ASSERT_FALSE(ClaimOutboxFile(*m_Dm, nMsg).empty());

    // Never shown as delivered: the row says so and offers to send it again.
    m_Grid.Load(*m_Dm, 0, {});
    TDcGridRow* pRow = RowOf(dsDeclared, nDc);
    ASSERT_NE(pRow, nullptr);
    EXPECT_EQ(pRow->nMsgID, nMsg);
    EXPECT_TRUE(pRow->bUndelivered);
    EXPECT_EQ(pRow->Cell(ColDcState_LKPVAL), DeclareTexts::kUndeliveredState);
    const TDcActionButtons B = DcActionButtonsFor(*m_Dm, pRow);
    EXPECT_TRUE(B.bActionEnabled);
    EXPECT_EQ(B.sCaption, "Versturen");

    m_Sender.m_bAnswer = true;
    m_Sender.m_bThrow = false;
    EXPECT_EQ(BtDcDeclareRowClick(*m_Dm, m_Host, pRow), TDcActionResult::arRowChanged);
    EXPECT_FALSE(pRow->bUndelivered);
    EXPECT_EQ(pRow->Cell(ColDcState_LKPVAL), "Gedeclareerd");
    // The failed attempt was recorded as well, so the second entry is the one sent again. It
    // carries exactly the same document; a new one could reach the receiver as a second claim.
    ASSERT_EQ(m_Sender.m_Pushes.size(), 2u);
    EXPECT_EQ(m_Sender.m_Pushes[1].sContent, m_Sender.m_Pushes[0].sContent);
    EXPECT_EQ(ClaimOutboxFile(*m_Dm, nMsg), "");
    m_Grid.Load(*m_Dm, 0, {});
    EXPECT_FALSE(RowOf(dsDeclared, nDc)->bUndelivered);
    EXPECT_EQ(Count("MSG_HDR"), m_Dm->DbGetInt("SELECT COUNT(*) FROM MSG_HDR_303"));
  }
}

TEST_F(ClaimsDeclareTest, CreditOnlyClaimReadsCreditedOnceSentAgain) {
  AddHours(m_nProd, m_nDc, 2.5, 4);
  const int32_t nOld = AnsweredMsg(m_nDc, false, dsToPay, 60000);
  AddGrantedDebit(nOld);
  // The rows with hours stay, with volume 0. The claim row therefore remains listed, and the
  // granted 60000 is credited with no debit beside it.
  m_Dm->DbExecSQL(FormatUS("UPDATE UREN SET FRVOL = 0 WHERE FPROD = %d", m_nProd));  // every hour taken back
  m_Sender.m_bAnswer = false;
  m_Host.Answers = {true};
  const int32_t nMsg = DeclareOpenRow();
  ASSERT_GT(nMsg, 0);
  ASSERT_LT(MsgInt("FDC_INGEDIEND", nMsg), 0);
  m_Grid.Load(*m_Dm, 0, {});
  TDcGridRow* pRow = RowOf(dsDeclared);
  ASSERT_NE(pRow, nullptr);
  ASSERT_TRUE(pRow->bUndelivered);
  m_Sender.m_bAnswer = true;
  EXPECT_EQ(BtDcDeclareRowClick(*m_Dm, m_Host, pRow), TDcActionResult::arRowChanged);
  // A claim with a negative total reads "Gecrediteerd" and not "Gedeclareerd". The row changed in
  // place and the freshly loaded one must give the same text.
  EXPECT_EQ(pRow->Cell(ColDcState_LKPVAL), "Gecrediteerd");
  m_Grid.Load(*m_Dm, 0, {});
  EXPECT_EQ(RowOf(dsDeclared)->Cell(ColDcState_LKPVAL), "Gecrediteerd");
}

// ---- A run stopped half-way, then a new start ------------------------------------------

// Stands in for the end of the process at a point: nothing after it runs.
struct TStopped : std::runtime_error {
  // A type of its own, so that EXPECT_THROW cannot mistake a real error of the program for the
  // planned stop.
  TStopped() : std::runtime_error("stopped") {}
};

TEST_F(ClaimsDeclareTest, StoppedBetweenCommitAndOutboxTheStartPlacesTheFileOnce) {
  AddHours(m_nProd, m_nDc, 2.5, 4);
  // The stop falls after the commit and before the rename. The claim exists in the database while
  // its file still has the temporary name.
  m_Host.OnStep = [](TDeclareStep S) {
    if (S == TDeclareStep::dpCommitted) throw TStopped();
  };
  LoadOpen();
  EXPECT_THROW(BtDcDeclareRowClick(*m_Dm, m_Host, RowOf(dsToDeclare)), TStopped);
  m_Host.OnStep = nullptr;
  ASSERT_EQ(ClaimFiles().size(), 1u);
  EXPECT_EQ(ClaimFiles()[0].filename().string().substr(0, 1), "~");
  const int32_t nMsg = m_Dm->DbGetInt("SELECT FMSG FROM MSG_HDR_303");

  // The start completes it under its final name; the row says it was not sent.
  CompleteClaimFiles(*m_Dm);
  ASSERT_EQ(ClaimFiles().size(), 1u);
  // The file ends up under the name that the claim's row stands for, so the later "Versturen"
  // finds it there.
  EXPECT_EQ(ClaimFiles()[0].string(), ClaimOutboxFile(*m_Dm, nMsg));
  m_Grid.Load(*m_Dm, 0, {});
  EXPECT_EQ(RowOf(dsToDeclare), nullptr);
  TDcGridRow* pRow = RowOf(dsDeclared);
  ASSERT_NE(pRow, nullptr);
  EXPECT_TRUE(pRow->bUndelivered);
  EXPECT_EQ(pRow->Cell(ColDcState_LKPVAL), DeclareTexts::kUndeliveredState);

  EXPECT_EQ(BtDcDeclareRowClick(*m_Dm, m_Host, pRow), TDcActionResult::arRowChanged);
  ASSERT_EQ(m_Sender.m_Pushes.size(), 1u);
  EXPECT_NE(m_Sender.m_Pushes[0].sContent.find("<wmo323:DeclaratieNummer>DC202400001<"), std::string::npos);
  EXPECT_TRUE(ClaimFiles().empty());
  m_Grid.Load(*m_Dm, 0, {});
  EXPECT_FALSE(RowOf(dsDeclared)->bUndelivered);
  // The completed claim was sent without a second message being stored or a second number being
  // used.
  EXPECT_EQ(Count("MSG_HDR_303"), 1);
  EXPECT_EQ(m_Sender.m_Pushes.size(), 1u);
}

TEST_F(ClaimsDeclareTest, StoppedBeforeTheCommitTheStartRemovesWhatWasWritten) {
  AddHours(m_nProd, m_nDc, 2.5, 4);
  // What a killed process leaves: the temporary file, kept here past the rollback's clean-up.
  fs::path Left;
  m_Host.OnStep = [&](TDeclareStep S) {
    // At this step the temporary file exists and the transaction is still open. Other steps pass
    // without effect.
    if (S != TDeclareStep::dpFileWritten) return;
    Left = ClaimFiles().at(0);
    // The exception runs through the normal clean-up, which deletes the temporary file. A killed
    // process would not get that far, so a copy is kept and put back afterwards.
    fs::copy_file(Left, Left.string() + ".kept");
    throw TStopped();
  };
  LoadOpen();
  const std::string sBefore = WrittenState();
  EXPECT_THROW(BtDcDeclareRowClick(*m_Dm, m_Host, RowOf(dsToDeclare)), TStopped);
  m_Host.OnStep = nullptr;
  EXPECT_EQ(WrittenState(), sBefore);
  fs::rename(Left.string() + ".kept", Left);
  // And writes stopped half-way, which the file writer makes beside it (older builds: ".tmp").
  WriteTextFile(Left.string() + ".tmp-a1B2c3", "<?xml");
  WriteTextFile(Left.string() + ".tmp", "<?xml");
  // A finished file of another message type in the same folder. The clean-up at the start has to
  // leave it alone.
  const fs::path Other = fs::path(m_Dm->OutboxDir()) / "2024-03-15 WMO317 V1.xml";
  WriteTextFile(Other, "<x/>");

  // The start, then the claims screen.
  CompleteClaimFiles(*m_Dm);
  m_Grid.Load(*m_Dm, 0, {});
  EXPECT_EQ(ClaimFiles(), std::vector<fs::path>{Other});
  EXPECT_TRUE(m_Sender.m_Pushes.empty());
  ASSERT_NE(RowOf(dsToDeclare), nullptr);
  EXPECT_GT(DeclareOpenRow(), 0);
  // The first number is given out after all, because the stopped run was rolled back together with
  // its counters.
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FDC_INV_NBR FROM MSG_HDR_303"), "DC202400001");
  EXPECT_EQ(m_Sender.m_Pushes.size(), 1u);
}

TEST_F(ClaimsDeclareTest, AcceptedButNotArchivedIsArchivedAtTheStartAndNeverSentAgain) {
  AddHours(m_nProd, m_nDc, 2.5, 4);
  // The acceptance is recorded in the database first and then the run stops. What remains is an
  // accepted claim whose file is still in the Outbox, which would look undelivered if the file
  // alone decided.
  m_Sender.m_OnAccepted = [this](const TRecordedPush& P) {
    m_Dm->MessageAccepted(P.nMsgType, P.sMsgRefOwnIdent);
    throw TStopped();  // before the archive move
  };
  // DeclareOpenRow still expects arDeclared: an error during the delivery does not undo the
  // declaration or reach the caller.
  const int32_t nMsg = DeclareOpenRow();
  m_Sender.m_OnAccepted = nullptr;
  ASSERT_EQ(m_Sender.m_Pushes.size(), 1u);
  ASSERT_FALSE(ClaimOutboxFile(*m_Dm, nMsg).empty());

  // The start, then the claims screen.
  CompleteClaimFiles(*m_Dm);
  m_Grid.Load(*m_Dm, 0, {});
  EXPECT_TRUE(ClaimFiles().empty());
  // The file was moved to the archive, not deleted: there is one entry, for the one claim.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(m_Dm->OutboxArchiveDir())), fs::directory_iterator()),
            1);
  TDcGridRow* pRow = RowOf(dsDeclared);
  ASSERT_NE(pRow, nullptr);
  EXPECT_FALSE(pRow->bUndelivered);
  EXPECT_EQ(pRow->Cell(ColDcState_LKPVAL), "Gedeclareerd");
  EXPECT_FALSE(DcActionButtonsFor(*m_Dm, pRow).bActionEnabled);
  // Even asked directly, an accepted claim is not delivered again.
  EXPECT_TRUE(DeliverClaimAgain(*m_Dm, m_Host, nMsg));
  EXPECT_EQ(m_Sender.m_Pushes.size(), 1u);
}

TEST_F(ClaimsDeclareTest, OwedClaimWithoutAnyFileIsWrittenFromItsRowsAndDelivered) {
  AddHours(m_nProd, m_nDc, 2.5, 4);
  const int32_t nMsg = DeclareOpenRow();
  const std::string sSent = OnlyFileContent();
  // The claim as a stop before its file was placed leaves it when the temporary file is lost too.
  m_Dm->DbExecSQL(FormatUS("UPDATE CLAIM_FILE SET FSTATE = 0 WHERE FMSG = %d", nMsg));
  // The archived copy goes too, so there is no file to fall back on and the document has to be
  // built from the stored rows.
  fs::remove_all(fs::path(m_Dm->OutboxArchiveDir()));
  m_Grid.Load(*m_Dm, 0, {});
  TDcGridRow* pRow = RowOf(dsDeclared);
  ASSERT_NE(pRow, nullptr);
  EXPECT_TRUE(pRow->bUndelivered);
  EXPECT_EQ(DcActionButtonsFor(*m_Dm, pRow).sCaption, "Versturen");
  EXPECT_EQ(BtDcDeclareRowClick(*m_Dm, m_Host, pRow), TDcActionResult::arRowChanged);
  ASSERT_EQ(m_Sender.m_Pushes.size(), 2u);
  // The rebuilt document equals the first one in every character. Its contents must therefore come
  // from what is stored, not from the moment of writing.
  EXPECT_EQ(m_Sender.m_Pushes[1].sContent, sSent);
  EXPECT_FALSE(pRow->bUndelivered);
}

TEST_F(ClaimsDeclareTest, MessagesNameTheClaimFileNeverTheTemporaryOne) {
  AddHours(m_nProd, m_nDc, 2.5, 4);
  LoadOpen();
  TTempFileGuard Guard(m_Dm->OutboxDir());
  // The rename is made to fail here, because that error is about both names at once. The user
  // should read the final one, since the temporary file is cleaned up.
  Guard.bBlockFinalName = true;
  m_Dm->SetWriteGuard(&Guard);
  const std::string sError = ErrorOf([&] { BtDcDeclareRowClick(*m_Dm, m_Host, RowOf(dsToDeclare)); });
  m_Dm->SetWriteGuard(nullptr);
  EXPECT_NE(sError.find("2024-03-15 WMO323 DC202400001 CID-{"), std::string::npos) << sError;
  EXPECT_EQ(sError.find(".part"), std::string::npos) << sError;
  EXPECT_EQ(sError.find("~"), std::string::npos) << sError;
}

// ---- PDF invoice --------------------------------------------------------------------

TEST_F(ClaimsDeclareTest, PdfInvoiceAsksItsDateAndIsGrantedAtOnce) {
  m_Dm->DbExecSQL(FormatUS("UPDATE GEMEENTEN SET FDECLARE_TYPE = 0 WHERE FCODE = %d", m_nDebtor));
  AddHours(m_nProd, m_nDc, 2.5, 4);
  // An unreadable date, then another date whose confirmation is cancelled, then today.
  m_Host.Inputs = {"geen datum", "31-12-2024", "15-03-2024"};
  // The one answer, no, is for the date 31-12-2024, which is not today's. The dialog then asks for
  // the date again. Today's date is accepted without a question, so Asked holds one entry.
  m_Host.Answers = {false};
  const int32_t nMsg = DeclareOpenRow();
  EXPECT_EQ(m_Host.sInputDefault, "15-03-2024");
  ASSERT_EQ(m_Host.Asked.size(), 1u);
  EXPECT_NE(m_Host.Asked[0].second.find("'31-12-2024'"), std::string::npos);
  ASSERT_EQ(m_Host.Shown.size(), 1u);
  EXPECT_EQ(m_Host.Shown[0].second, "Voer een geldige datum in (dd-mm-yyyy)");
  // The invoice is printed after the commit and opened.
  ASSERT_EQ(m_Pdf.Books.size(), 1u);
  const fs::path Pdf = fs::path(m_Dm->ReportsDir()) / "Factuur 20240001.pdf";
  EXPECT_EQ(m_Host.Opened, std::vector<std::string>{Pdf.string()});
  EXPECT_TRUE(fs::is_regular_file(Pdf));
  EXPECT_EQ(m_Host.Feedback.back(), "Factuur is aangemaakt");
  const TZqSheet& Inv = m_Pdf.Books[0].Sheet(m_Pdf.Sheets[0]);
  EXPECT_EQ(Inv.Cell(9, 11)->sText, ": 20240001");
  EXPECT_EQ(Inv.Cell(18, 12)->sText, "\xE2\x82\xAC 600,00");
  // An invoice gets no reply message, so it goes to "to pay" straight away with the full amount as
  // granted: 10 hours at 6000 cents is 60000.
  EXPECT_EQ(MsgInt("FDC_STATE", nMsg), dsToPay);
  EXPECT_EQ(MsgInt("FIS_INVOICE", nMsg), 1);
  EXPECT_EQ(MsgInt("FDC_TOEGEKEND", nMsg), 60000);
  EXPECT_EQ(m_Dm->DbGetStr(FormatUS("SELECT FDC_INV_NBR FROM MSG_HDR_303 WHERE FMSG = %d", nMsg)), "20240001");
  EXPECT_TRUE(OutboxFiles().empty());
  EXPECT_TRUE(m_Sender.m_Pushes.empty());
  m_Grid.Load(*m_Dm, 0, {});
  EXPECT_EQ(m_Grid.SelectedRow()->Cell(ColDcState_LKPVAL), "Te ontvangen");

  // Cancel on the date question ends the invoice without a trace.
  m_Dm->DbExecSQL(FormatUS("UPDATE UREN SET FRVOL = 3 WHERE FPROD = %d", m_nProd));
  // Three hours on four days make 12, against 10 invoiced, so the row can be declared again. The
  // scripted inputs are used up by now, which the host passes on as Cancel.
  LoadOpen();
  const std::string sBefore = WrittenState();
  EXPECT_EQ(ErrorOf([&] { BtDcDeclareRowClick(*m_Dm, m_Host, RowOf(dsToDeclare)); }), "Facturatie geannuleerd.");
  EXPECT_EQ(WrittenState(), sBefore);
}

TEST_F(ClaimsDeclareTest, PdfInvoiceStoppedBeforePrintingIsPrintedAtTheNextLoadWithItsNumber) {
  m_Dm->DbExecSQL(FormatUS("UPDATE GEMEENTEN SET FDECLARE_TYPE = 0 WHERE FCODE = %d", m_nDebtor));
  AddHours(m_nProd, m_nDc, 2.5, 4);
  m_Host.Inputs = {"15-03-2024"};
  // The stop comes after the invoice was stored with its number and before the PDF exists.
  m_Host.OnStep = [](TDeclareStep S) {
    if (S == TDeclareStep::dpPrinting) throw TStopped();
  };
  LoadOpen();
  EXPECT_THROW(BtDcDeclareRowClick(*m_Dm, m_Host, RowOf(dsToDeclare)), TStopped);
  m_Host.OnStep = nullptr;
  const fs::path Pdf = fs::path(m_Dm->ReportsDir()) / "Factuur 20240001.pdf";
  EXPECT_FALSE(fs::exists(Pdf));
  // Noted after the stop, so it includes the stored invoice. Printing it later must not add to
  // this.
  const std::string sBefore = WrittenState();

  // Returns how many invoices were printed. The second call below finds none still owed, so a
  // start does not print the same invoice twice.
  EXPECT_EQ(PrintOwedInvoices(*m_Dm, m_Host), 1);
  EXPECT_TRUE(fs::is_regular_file(Pdf));
  EXPECT_EQ(m_Host.Opened, std::vector<std::string>{Pdf.string()});
  ASSERT_EQ(m_Pdf.Books.size(), 1u);
  EXPECT_EQ(m_Pdf.Books[0].Sheet(m_Pdf.Sheets[0]).Cell(9, 11)->sText, ": 20240001");
  EXPECT_EQ(WrittenState(), sBefore);  // the same number, nothing new stored
  EXPECT_EQ(PrintOwedInvoices(*m_Dm, m_Host), 0);
  EXPECT_EQ(m_Pdf.Books.size(), 1u);
}

// ---- The grid after an action --------------------------------------------------------

// Every cell and record of two grids, row by row, and their selection.
std::string GridText(const TDcGridModel& G) {
  std::string s;
  for (int r = 0; r < G.RowCount(); ++r)
    s += FormatUS("\n%d/%d ", G.Row(r).nDcID, G.Row(r).nMsgID) + G.Row(r).Cell(ColDcState_LKPVAL);
  return s;
}

void ExpectSameGrid(const TDcGridModel& A, const TDcGridModel& B) {
  // The row counts must match first, as the loop reads both grids at the same index. Both grids
  // are written out on a failure, because a missing row is hard to place from a count alone.
  ASSERT_EQ(A.RowCount(), B.RowCount()) << GridText(A) << "\nagainst" << GridText(B);
  for (int r = 0; r < A.RowCount(); ++r) {
    const TDcGridRow &X = A.Row(r), &Y = B.Row(r);
    SCOPED_TRACE(FormatUS("row %d: DC %d message %d", r, Y.nDcID, Y.nMsgID));
    for (int c = 0; c < DC_COL_COUNT; ++c) EXPECT_EQ(X.Cell(c), Y.Cell(c)) << "column " << c;
    EXPECT_EQ(std::tie(X.nDcID, X.nMsgID, X.State, X.Contract, X.bUndelivered, X.bMaybeSent, X.bPgb, X.nDateSent),
              std::tie(Y.nDcID, Y.nMsgID, Y.State, Y.Contract, Y.bUndelivered, Y.bMaybeSent, Y.bPgb, Y.nDateSent));
    EXPECT_EQ(X.Listed, Y.Listed);
  }
  EXPECT_EQ(A.Selected(), B.Selected());
}

// A declaration, a delivery again, a withdrawal, a manual answer, an archiving and an invoice
// each read only the claim row they changed again, and the grid then shows, sorted and with
// its selection, what a full load of the same administration shows.
TEST_F(ClaimsDeclareTest, EachActionReadsItsClaimRowAgainAndEndsAsAFullLoad) {
  AddHours(m_nProd, m_nDc, 2.5, 4);
  const int32_t nFeb = AddClaimRow(2024, 2);
  AddHours(m_nProd, nFeb, 2, 3);
  const int32_t nDec = AddClaimRow(2023, 12);
  AddGrantedDebit(AnsweredMsg(nDec, false, dsToPay, 60000));

  TDcGridModel Full;
  // Both grids get the same sort column before loading. A refreshed row has to land in the same
  // place as in a full load, also when its state text, and with it its position, has changed.
  m_Grid.SortByCol(ColDcState_LKPVAL);
  Full.SortByCol(ColDcState_LKPVAL);
  int nRead = -1;
  TDcGridHost Host;
  // The total passed to the progress callback is the number of claim rows being read. It lets the
  // test tell a partial refresh from a full load, which here reads 3.
  Host.OnProgress = [&nRead](int, int nTotal) { nRead = nTotal; };
  m_Grid.Load(*m_Dm, 0, Host);
  EXPECT_EQ(nRead, 3);
  // Selects the row in both grids, after the full one is loaded afresh (and compared, unless
  // a row was changed in place since).
  auto Select = [&](int32_t nDc, TDeclareState State, bool bSame = true) -> TDcGridRow* {
    Full.Load(*m_Dm, 0, {});
    if (bSame) ExpectSameGrid(m_Grid, Full);
    for (int r = 0; r < m_Grid.RowCount(); ++r)
      if (m_Grid.Row(r).nDcID == nDc && m_Grid.Row(r).State == State) {
        // The selection is set in both grids, and in the full one by claim row and message.
        // ExpectSameGrid compares the selections too, so setting it in one grid would make the
        // next comparison fail.
        m_Grid.SetSelected(r);
        for (int f = 0; f < Full.RowCount(); ++f)
          if (Full.Row(f).nDcID == nDc && Full.Row(f).nMsgID == m_Grid.Row(r).nMsgID) Full.SetSelected(f);
        return &m_Grid.Row(r);
      }
    ADD_FAILURE() << "no row of DC " << nDc << " in state " << State;
    return nullptr;
  };
  auto Refreshed = [&](int32_t nDc, int nExpectRead) {
    // Reset first, so that a refresh that reads nothing cannot pass on the total of the one
    // before.
    nRead = 0;
    m_Grid.Refresh(*m_Dm, 0, Host, {nDc});
    EXPECT_EQ(nRead, nExpectRead);
    Full.Load(*m_Dm, 0, {});
    ExpectSameGrid(m_Grid, Full);
  };

  // Declared with sending off: the claim waits in the Outbox.
  m_Setting.bOn = false;
  ASSERT_EQ(BtDcDeclareRowClick(*m_Dm, m_Host, Select(m_nDc, dsToDeclare)), TDcActionResult::arDeclared);
  Refreshed(m_nDc, 1);
  ASSERT_NE(m_Grid.SelectedRow(), nullptr);
  EXPECT_EQ(m_Grid.SelectedRow()->Cell(ColDcState_LKPVAL), DeclareTexts::kUndeliveredState);
  const int32_t nFirst = m_Grid.SelectedRow()->nMsgID;

  // Sent again: changed in place; then withdrawn, after which the row is to declare again.
  m_Setting.bOn = true;
  ASSERT_EQ(BtDcDeclareRowClick(*m_Dm, m_Host, Select(m_nDc, dsDeclared)), TDcActionResult::arRowChanged);
  // Marks the row as changed without reading it. The refresh after the withdrawal still reads one
  // claim row, because both changes are of the same one.
  m_Grid.ChangedInPlace(m_Grid.Selected());
  ASSERT_EQ(WithdrawClaimMsg(*m_Dm, m_nDc, nFirst), TClaimChange::ccNone);
  Refreshed(m_nDc, 1);
  EXPECT_EQ(RowOf(dsDeclared), nullptr);

  // Declared again; December archived in place, then the January claim approved by hand:
  // December leaves the open view at that refresh.
  ASSERT_EQ(BtDcDeclareRowClick(*m_Dm, m_Host, Select(m_nDc, dsToDeclare)), TDcActionResult::arDeclared);
  Refreshed(m_nDc, 1);
  ASSERT_EQ(BtDcDeclareRowClick(*m_Dm, m_Host, Select(nDec, dsToPay)), TDcActionResult::arRowChanged);
  m_Grid.ChangedInPlace(m_Grid.Selected());
  m_Host.Answers = {true};
  // Passes false for the comparison: December was archived in place and is still shown in m_Grid,
  // while a full load already leaves it out. The refresh that follows brings the two together
  // again.
  ASSERT_TRUE(BtDcManualReplyClick(*m_Dm, m_Host, Select(m_nDc, dsDeclared, false), true));
  Refreshed(m_nDc, 1);
  ASSERT_NE(RowOf(dsToPay, m_nDc), nullptr);
  for (int r = 0; r < m_Grid.RowCount(); ++r) EXPECT_NE(m_Grid.Row(r).nDcID, nDec);

  // A PDF invoice, after the debtor's claim form changed and the screen was shown again.
  m_Dm->DbExecSQL(FormatUS("UPDATE GEMEENTEN SET FDECLARE_TYPE = 0 WHERE FCODE = %d", m_nDebtor));
  m_Dm->DbExecSQL(FormatUS("UPDATE UREN SET FRVOL = 3 WHERE FDC = %d", nFeb));
  // The debtor and the hours were changed directly in the database, which the grid cannot know, so
  // it is loaded whole before the next action.
  m_Grid.Load(*m_Dm, 0, {});
  m_Host.Inputs = {"15-03-2024"};
  ASSERT_EQ(BtDcDeclareRowClick(*m_Dm, m_Host, Select(nFeb, dsToDeclare)), TDcActionResult::arDeclared);
  Refreshed(nFeb, 1);
  EXPECT_EQ(m_Grid.SelectedRow()->State, dsToPay);

  // Another filter than the last load's is loaded whole.
  m_Grid.Refresh(*m_Dm, m_nDebtor, Host, {nFeb});
  Full.Load(*m_Dm, m_nDebtor, {});
  ExpectSameGrid(m_Grid, Full);
}

// An invoice marked paid, and one shown unpaid again, change their row in place; the next
// declaration of another row reads them again too, so they keep what was done to them.
TEST_F(ClaimsDeclareTest, ARowChangedInPlaceKeepsItsChangeThroughTheNextDeclaration) {
  const int32_t nDec = AddClaimRow(2023, 12);
  // Two granted invoices each, so that the claim row stays listed when one is changed.
  const int32_t nOpen = AnsweredMsg(m_nDc, false, dsToPay, 60000);
  AddGrantedDebit(nOpen);
  AddGrantedDebit(AnsweredMsg(m_nDc, false, dsToPay, 60000));
  const int32_t nArchived = AnsweredMsg(nDec, false, dsOld, 60000);
  AddGrantedDebit(nArchived);
  AddGrantedDebit(AnsweredMsg(nDec, false, dsOld, 60000));
  const int32_t nFeb = AddClaimRow(2024, 2), nNov = AddClaimRow(2023, 11);
  AddHours(m_nProd, nFeb, 2, 3, kFeb1);
  const int32_t kJan2023 = EncodeDate(2023, 1, 1);
  // The November hours need an allocation, a tariff and an active period that already apply in
  // 2023, otherwise that row could not be declared.
  const int32_t nEarlier = AddTrajectory({.nTwsNr = 5002, .nTwsStart = kJan2023});
  LinkTariff(nEarlier, AddTariff(4, 6000, kJan2023), kJan2023);
  AddActivePeriod(nEarlier, kJan2023);
  AddHours(nEarlier, nNov, 2, 3, EncodeDate(2023, 11, 1));
  // The first case marks a row of the open view as paid, the second takes a row of the debtor's
  // archive back. nFilter chooses the view, nOther the claim row that is declared next.
  const struct {
    const char* sName;
    int32_t nMsg, nFilter, nOther;
  } Cases[] = {{"marked paid", nOpen, 0, nFeb}, {"shown unpaid again", nArchived, m_nDebtor, nNov}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.sName);
    m_Grid.Load(*m_Dm, C.nFilter, {});
    int nRow = -1;
    for (int r = 0; r < m_Grid.RowCount(); ++r)
      if (m_Grid.Row(r).nMsgID == C.nMsg) nRow = r;
    ASSERT_GE(nRow, 0) << GridText(m_Grid);
    ASSERT_EQ(BtDcDeclareRowClick(*m_Dm, m_Host, &m_Grid.Row(nRow)), TDcActionResult::arRowChanged);
    // Without this call the refresh below would know just about the other claim row, and the grid
    // would go on showing the changed one.
    m_Grid.ChangedInPlace(nRow);
    // Another row declared: only that one is named changed.
    TDcGridModel Open;
    // A second grid with the open view, as the other row is to be declared and m_Grid may be
    // showing the archive.
    Open.Load(*m_Dm, 0, {});
    TDcGridRow* pOther = nullptr;
    for (int r = 0; r < Open.RowCount(); ++r)
      if (Open.Row(r).nDcID == C.nOther && Open.Row(r).State == dsToDeclare) pOther = &Open.Row(r);
    ASSERT_NE(pOther, nullptr);
    ASSERT_EQ(BtDcDeclareRowClick(*m_Dm, m_Host, pOther), TDcActionResult::arDeclared);
    m_Grid.Refresh(*m_Dm, C.nFilter, {}, {C.nOther});
    TDcGridModel Full;
    Full.Load(*m_Dm, C.nFilter, {});
    EXPECT_EQ(GridText(m_Grid), GridText(Full));
    // The change took the message out of the view it was in: paid, it leaves the open view, and
    // unpaid again, it leaves the archive.
    for (int r = 0; r < m_Grid.RowCount(); ++r) EXPECT_NE(m_Grid.Row(r).nMsgID, C.nMsg);
  }
}

// ---- Archive and re-activate ---------------------------------------------------------

TEST_F(ClaimsDeclareTest, ArchiveBooksThePaidAmountAndReactivateUndoesIt) {
  AddHours(m_nProd, m_nDc, 2.5, 4);
  // 45000 was granted of the 60000 claimed below. The two differ so that the test can tell which
  // of them is booked as paid.
  const int32_t nMsg = AnsweredMsg(m_nDc, false, dsToPay, 45000);
  AddGrantedDebit(nMsg);
  m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR_303 SET FDC_INGEDIEND = 60000 WHERE FMSG = %d", nMsg));
  LoadOpen();
  TDcGridRow* pRow = RowOf(dsToPay);
  ASSERT_NE(pRow, nullptr);
  EXPECT_EQ(DcActionButtonsFor(*m_Dm, pRow).sCaption, "Archiveren");
  EXPECT_EQ(pRow->Cell(ColDcToegekend_VAL), "€ 450,00");

  EXPECT_EQ(BtDcDeclareRowClick(*m_Dm, m_Host, pRow), TDcActionResult::arRowChanged);
  EXPECT_EQ(MsgInt("FDC_STATE", nMsg), dsOld);
  // Archiving books the granted amount as paid, not the amount claimed. Activating the row again
  // sets it back to 0.
  EXPECT_EQ(MsgInt("FDC_BETAALD", nMsg), 45000);
  EXPECT_EQ(pRow->State, dsOld);
  EXPECT_EQ(pRow->Cell(ColDcState_LKPVAL), "Afgerond");
  EXPECT_EQ(DcActionButtonsFor(*m_Dm, pRow).sCaption, "Activeren");
  EXPECT_EQ(m_Host.Feedback.back(), "Factuur gemarkeerd als betaald");

  // The state text is made from the amounts the row shows.
  pRow->Cells[ColDcIngediend_VAL] = "€ -12,00";
  EXPECT_EQ(BtDcDeclareRowClick(*m_Dm, m_Host, pRow), TDcActionResult::arRowChanged);
  EXPECT_EQ(MsgInt("FDC_STATE", nMsg), dsToPay);
  EXPECT_EQ(MsgInt("FDC_BETAALD", nMsg), 0);
  // The database still holds 60000 as claimed; the cell was changed to -12,00. A negative amount
  // reads "Te betalen", where a positive one reads "Te ontvangen".
  EXPECT_EQ(pRow->Cell(ColDcState_LKPVAL), "Te betalen");
  EXPECT_EQ(m_Host.Feedback.back(), "Declaratie weer getoond als nog niet betaald");

  // Archived, the message shows only in its debtor's archive.
  BtDcDeclareRowClick(*m_Dm, m_Host, pRow);
  m_Grid.Load(*m_Dm, 0, {});
  for (int r = 0; r < m_Grid.RowCount(); ++r) EXPECT_NE(m_Grid.Row(r).nMsgID, nMsg);
  m_Grid.Load(*m_Dm, m_nDebtor, {});
  ASSERT_EQ(m_Grid.RowCount(), 1);
  EXPECT_EQ(m_Grid.Row(0).nMsgID, nMsg);
}

TEST_F(ClaimsDeclareTest, ReactivatingWithoutAnswersChangesNothing) {
  const int32_t nMsg = AnsweredMsg(m_nDc, false, dsOld, 45000);
  // The message has a reply date, but its line has no answer. Without an answer there is nothing
  // to base an open state on, so the claim stays archived.
  AddClaimLine(nMsg, TLineSpec{});  // unanswered
  m_Grid.Load(*m_Dm, m_nDebtor, {});
  ASSERT_EQ(m_Grid.RowCount(), 1);
  EXPECT_NE(ErrorOf([&] { BtDcDeclareRowClick(*m_Dm, m_Host, &m_Grid.Row(0)); }).find("kan niet opnieuw geactiveerd"),
            std::string::npos);
  EXPECT_EQ(MsgInt("FDC_STATE", nMsg), dsOld);
  // The row on screen is checked as well as the database: a refusal must not leave the grid
  // showing a state that was not stored.
  EXPECT_EQ(m_Grid.Row(0).State, dsOld);
}

}  // namespace
