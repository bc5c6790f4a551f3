// The details of a claims-grid row: its lines, the allow-changes check box per
// line, withdrawing an unanswered claim message, and answering a message by hand.
#include <gtest/gtest.h>

#include "claims/ClaimDetails.h"
#include "claims/ClaimsDeclare.h"
#include "claims/ClaimsGrid.h"
#include "claims/ManualAnswers.h"
#include "components/ZqFormat.h"
#include "platform/base/ZqError.h"
#include "platform/os/ZqOsFiles.h"
#include "support/DeclareHostFake.h"
#include "support/OutboxFixture.h"
#include "support/TestSupport.h"

namespace {

// Fails the n-th statement that reaches the executor (0: none).
class TFailNthGuard final : public IDbWriteGuard {
 public:
  // The counter goes up before the comparison, so it is at least 1 and an nFailAt of 0 never
  // matches. Only the call with exactly that number throws. Later calls pass, so whatever runs
  // after the failure is not stopped a second time. A test that fails several statements in turn
  // must reset nSeen before each round.
  void CheckAndStampBeforeWrite_Exp(const std::string&) override {
    if (++nSeen == nFailAt) throw EZqError("schijf vol");
  }
  int nSeen = 0;
  int nFailAt = 0;
};

// The password step of a user who knows it.
bool LoggedIn(const std::string&) { return true; }

// Tests start from one claim row with unclaimed hours. Declare turns it into a message, Answer
// stores a reply to it, and Open loads its details into m_Dd. Snapshot and Answers write the
// relevant tables as one string, so a test can show that a refused or failed action changed
// nothing by comparing the string before and after.
class ClaimDetailsTest : public TOutboxFixture {
 protected:
  void SetUp() override {
    TOutboxFixture::SetUp();
    m_Sender.m_bArchiveConfirmed = true;
    BuildHoursScenario();  // January 2024, 60 euro per hour
    // 2.5 hours times 4 rows. At 60 euro per hour this is the 60000 cents that the tests below
    // expect, and the 4 is the count of UREN rows in their snapshots.
    AddHours(m_nProd, m_nDc, 2.5, 4);  // 10 hours
  }
  void TearDown() override {
    // TearDown also runs after an ASSERT has ended a test early, when the guard may still be set.
    // It is detached here because m_Guard is a member of this fixture and must not be used once
    // that is gone.
    m_Dm->SetWriteGuard(nullptr);
    TOutboxFixture::TearDown();
  }
  // Finds the row of a message within this fixture's DC; message 0 stands for the hours still to
  // claim. The grid is loaded again on each call, so the row shows the current database, but a
  // pointer from an earlier call must not be used after the next one. Without a match the test is
  // marked as failed and nullptr is returned.
  TDcGridRow* Row(int32_t nMsg) {
    m_Grid.Load(*m_Dm, 0, {});
    for (int r = 0; r < m_Grid.RowCount(); ++r)
      if (m_Grid.Row(r).nMsgID == nMsg && m_Grid.Row(r).nDcID == m_nDc) return &m_Grid.Row(r);
    ADD_FAILURE() << "no grid row for message " << nMsg;
    return nullptr;
  }
  // The open row declared as a claim message, stored and delivered as the program does.
  int32_t Declare() {
    TDcGridRow* p = Row(0);
    if (!p || BtDcDeclareRowClick(*m_Dm, m_Host, p) != TDcActionResult::arDeclared) return 0;
    // The click does not return the new id, so the highest message number is taken as the one just
    // made. A declaration that did not succeed has already returned 0, which callers catch with
    // ASSERT_GT.
    return m_Dm->DbGetInt("SELECT MAX(FMSG) FROM MSG_HDR_303");
  }
  // Gives all lines of the message the same code and outcome, and dates the reply three days after
  // the message. FDC_STATE and FDC_TOEGEKEND in MSG_HDR_303 are left as they were. A test that
  // needs lines with different answers changes them afterwards.
  void Answer(int32_t nMsg, const std::string& sRet, bool bOK) {
    m_Dm->DbExecSQL(FormatUS("UPDATE MSG_PROD_303_LINE SET FRET = :P1, FDC_IS_OK = %d WHERE FMSG = %d", bOK ? 1 : 0,
                             nMsg),
                    {sRet});
    m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR SET FRET = :P1, FDATUM_REPLY = FDATUM + 3 WHERE FID = %d", nMsg), {sRet});
  }
  // The returned reference is to m_Dd itself, so a variable that holds it shows the new content
  // after a later Open.
  TDdModel& Open(int32_t nMsg) {
    m_Dd.Open(*m_Dm, Row(nMsg));
    return m_Dd;
  }
  std::string Cell(int nCol, int nRow = 0) { return m_Dd.Grid().Cell(nCol, nRow); }
  // What a withdrawal or an answer may change, in one line.
  std::string Snapshot() {
    // Seven row counts, followed by the last message of the DC row. An FLAST_MSG of NULL reads as
    // 0 here and a missing DC row as -1.
    return FormatUS("%d %d %d %d %d %d %d last=%d", Count("MSG_HDR"), Count("MSG_HDR_303"), Count("MSG_PROD_303_LINE"),
                    Count("MSG_CLIENT"), Count("MSG_PROD"), Count("UREN"), Count("DC"),
                    m_Dm->DbGetIntDef(FormatUS("SELECT COALESCE(FLAST_MSG, 0) FROM DC WHERE FID = %d", m_nDc), -1));
  }
  std::string Answers(int32_t nMsg) {
    std::string s = m_Dm->DbGetStrDef(
        FormatUS("SELECT FRET || '/' || FDATUM_REPLY FROM MSG_HDR WHERE FID = %d", nMsg), "-");
    s += " " + m_Dm->DbGetStrDef(FormatUS("SELECT COALESCE(FDC_TOEGEKEND, 'NULL') || '/' || FDC_STATE FROM "
                                          "MSG_HDR_303 WHERE FMSG = %d",
                                          nMsg),
                                 "-");
    // Claim lines come out as [code|ok|remark], clients as [code|-|remark] and MSG_PROD rows as
    // [VW|state|]. The expected strings below rely on the three groups appearing in this order.
    TSqlStatement Q(m_Dm->dbLocal, FormatUS("SELECT COALESCE(FRET, 'NULL'), FDC_IS_OK, FREMARKS_REPLY FROM "
                                            "MSG_PROD_303_LINE WHERE FMSG = %d UNION ALL SELECT COALESCE(FRET, "
                                            "'NULL'), '-', FREMARKS_REPLY FROM MSG_CLIENT WHERE FMSG = %d UNION ALL "
                                            "SELECT 'VW', FVW_STATE, '' FROM MSG_PROD WHERE FMSG = %d",
                                            nMsg, nMsg, nMsg));
    while (Q.Step()) s += " [" + Q.ColumnText(0) + "|" + Q.ColumnText(1) + "|" + Q.ColumnText(2) + "]";
    return s;
  }

  TDcGridModel m_Grid;
  TDdModel m_Dd;
  TScriptedDeclareHost m_Host;
  TFailNthGuard m_Guard;
};

// ---- Lines -------------------------------------------------------------------------

TEST_F(ClaimDetailsTest, UnclaimedRowListsTheNewLinesAndTheLinesThatNeedACredit) {
  // An earlier invoice of the same period was rejected: its line must be credited by the next claim.
  const int32_t nInv = AddClaimMsg(m_nDc, true);
  AddClaimLine(nInv, {.rVol = 4, .nDcVol = 4, .nTotal = 24000, .sRet = "8002", .bIsOK = false});
  // The header is made to agree with its rejected line: state 3 and nothing granted. The next
  // statement gives it a reply date, so that it counts as answered.
  m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR_303 SET FDC_STATE = 3, FDC_TOEGEKEND = 0 WHERE FMSG = %d", nInv));
  m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR SET FDATUM_REPLY = FDATUM WHERE FID = %d", nInv));

  TDdModel& D = Open(0);
  EXPECT_EQ(D.m_sFooter1, "Nog niet ingediend...");
  EXPECT_EQ(D.m_sFooter2, "");
  EXPECT_EQ(D.m_sHeader1, "WMO Declaratie " + Row(0)->Cell(ColDcPeriod_LKPVAL) + ", Gemeente Testdorp ");
  EXPECT_EQ(D.m_nDdGrid_MsgID, 0);
  ASSERT_EQ(D.Grid().RowCount(), 2);
  // The rejected line first (list order): credited, so its claimed amount shows negated.
  EXPECT_EQ(Cell(ColDdUrenVol_VAL, 0), "-4");
  // Nothing was granted on this line, so its credit takes no money back and the new amount is 0. A
  // credited line that had been granted shows its full amount negated, as the next test expects.
  EXPECT_EQ(Cell(ColDdNewEuro_VAL, 0), FormatEuro_ct(0, false));
  EXPECT_EQ(Cell(ColDdDeclared_VAL, 0), FormatEuro_ct(-24000, false));
  EXPECT_EQ(Cell(ColDdRetCode, 0), "8002");
  // The hours not claimed yet: "Nieuw" is computed.
  EXPECT_EQ(Cell(ColDdUrenVol_VAL, 1), "10");
  EXPECT_EQ(Cell(ColDdNewEuro_VAL, 1), FormatEuro_ct(60000, false));
  EXPECT_EQ(Cell(ColDdDeclared_VAL, 1), FormatEuro_ct(0, false));
  EXPECT_EQ(Cell(ColDdClient_LKPTXT, 1), "Jan de Vries");
  EXPECT_EQ(Cell(ColDdStart_LKPVAL, 1), "01-01-2024");
  EXPECT_EQ(Cell(ColDdStop_LKPVAL, 1), "31-01-2024");
  EXPECT_EQ(D.Grid().Selected(), 0);
  // Sorting by the client keeps the selected line selected.
  D.SortByCol(ColDdClient_LKPTXT);
  // The row is found through its return code and not through its index, because sorting may have
  // moved it.
  EXPECT_EQ(Cell(ColDdRetCode, D.Grid().Selected()), "8002");

  // A new line without a tariff value cannot be shown.
  m_Dm->DbExecSQL(FormatUS("UPDATE CONTRACTEN SET FPRIJS = 0 WHERE FID = %d", m_nContract));
  EXPECT_NE(ErrorOf([&] { Open(0); }).find("Gekoppeld tarief heeft geen tarief-waarde!"), std::string::npos);
  EXPECT_EQ(ErrorOf([&] { m_Dd.LoadDeclareDetailsGridFromDB(*m_Dm, 99999, 0, false); }),
            "LoadDeclareDetailsGridFromDB failed to find DC with ID=99999");
  EXPECT_EQ(ErrorOf([&] { m_Dd.Open(*m_Dm, nullptr); }), DeclareTexts::kSelectFirst);
}

// Hours raised after the claim was granted: the next claim credits the granted line and claims
// all hours again, and the details show those two lines, not the difference.
TEST_F(ClaimDetailsTest, ACorrectionOfAGrantedClaimShowsTheLinesTheClaimWillHold) {
  const int32_t nFirst = Declare();
  ASSERT_GT(nFirst, 0);
  Answer(nFirst, "0200", true);
  // One extra hour in the same month makes 11 hours, or 11 x 6000 = 66000 cents. The net change is
  // 6000 cents, but it must not appear as a line of its own.
  AddHours(m_nProd, m_nDc, 1, 1, EncodeDate(2024, 1, 20));  // 11 hours

  TDdModel& D = Open(0);
  std::vector<std::string> Shown;
  for (int r = 0; r < D.Grid().RowCount(); ++r)
    Shown.push_back(Cell(ColDdUrenVol_VAL, r) + " " + Cell(ColDdNewEuro_VAL, r));
  EXPECT_EQ(Shown, (std::vector<std::string>{"-10 " + FormatEuro_ct(-60000, false),
                                             "11 " + FormatEuro_ct(66000, false)}));
  // The credit names the line it takes back. The first message has a single line, so the query
  // yields exactly one reference.
  EXPECT_EQ(Cell(ColDdPrevRef, 0),
            std::to_string(m_Dm->DbGetInt(FormatUS("SELECT FLINE_REF FROM MSG_PROD_303_LINE WHERE FMSG = %d", nFirst))));

  const int32_t nCorrection = Declare();
  ASSERT_GT(nCorrection, nFirst);
  std::vector<std::string> Sent;
  TSqlStatement Q(m_Dm->dbLocal, FormatUS("SELECT FDC_VOL, FDC_TOTAL FROM MSG_PROD_303_LINE WHERE FMSG = %d "
                                          "ORDER BY FLINE_REF",
                                          nCorrection));
  while (Q.Step()) Sent.push_back(FormatUS("%d", Q.ColumnInt(0)) + " " + FormatEuro_ct(Q.ColumnInt64(1), false));
  // Both lists hold the same kind of text, so this compares volume, amount and order at once.
  // Sorted by reference, the stored credit comes before the new debit, just as on the screen.
  EXPECT_EQ(Sent, Shown);
}

// A correction whose credit was rejected while its new debit was granted leaves two granted
// debits of one period: the next claim credits both and claims the hours once, and the
// details and the grid show just that.
TEST_F(ClaimDetailsTest, TwoGrantedDebitsOfOnePeriodAreBothCreditedByTheNextClaim) {
  const int32_t nFirst = Declare();
  ASSERT_GT(nFirst, 0);
  Answer(nFirst, "0200", true);
  AddHours(m_nProd, m_nDc, 1, 2, EncodeDate(2024, 1, 20));  // 12 hours
  const int32_t nSecond = Declare();
  ASSERT_GT(nSecond, nFirst);
  Answer(nSecond, "0200", true);
  // Answer has just granted both lines of the second message. Only its credit is turned into a
  // rejection, which leaves the debits of 10 and 12 hours both granted.
  m_Dm->DbExecSQL(FormatUS("UPDATE MSG_PROD_303_LINE SET FRET = '8854', FDC_IS_OK = 0 WHERE FMSG = %d AND "
                           "FIS_CREDIT <> 0",
                           nSecond));
  // The hours are replaced, not added to: 2 x 4 = 8 hours, or 48000 cents.
  m_Dm->DbExecSQL(FormatUS("DELETE FROM UREN WHERE FPROD = %d", m_nProd));
  AddHours(m_nProd, m_nDc, 2, 4);  // 8 hours

  // The grid shows the sum of the three lines below: 48000 - 60000 - 72000 = -84000 cents.
  // Crediting only the latest debit would give -24000.
  EXPECT_EQ(Row(0)->Cell(ColDcNew_VAL), FormatEuro_ct(48000 - 60000 - 72000, false));
  TDdModel& D = Open(0);
  std::vector<std::string> Shown;
  for (int r = 0; r < D.Grid().RowCount(); ++r)
    Shown.push_back(Cell(ColDdUrenVol_VAL, r) + " " + Cell(ColDdNewEuro_VAL, r));
  const std::vector<std::string> Expected{"-10 " + FormatEuro_ct(-60000, false), "-12 " + FormatEuro_ct(-72000, false),
                                          "8 " + FormatEuro_ct(48000, false)};
  EXPECT_EQ(Shown, Expected);

  const int32_t nThird = Declare();
  ASSERT_GT(nThird, nSecond);
  std::vector<std::string> Sent;
  TSqlStatement Q(m_Dm->dbLocal, FormatUS("SELECT FDC_VOL, FDC_TOTAL FROM MSG_PROD_303_LINE WHERE FMSG = %d "
                                          "ORDER BY FLINE_REF",
                                          nThird));
  while (Q.Step()) Sent.push_back(FormatUS("%d", Q.ColumnInt(0)) + " " + FormatEuro_ct(Q.ColumnInt64(1), false));
  EXPECT_EQ(Sent, Expected);
}

// Follows one message through three views: unanswered, answered with a code from the list, and
// answered with a code the list lacks. D refers to m_Dd, so after each Open the checks on D read
// the reloaded details.
TEST_F(ClaimDetailsTest, SentMessageShowsWhatWasClaimedAndItsAnswer) {
  const int32_t nMsg = Declare();
  ASSERT_GT(nMsg, 0);
  const std::string sSent =
      ZqDateToStr(m_Dm->DbGetInt(FormatUS("SELECT FDATUM FROM MSG_HDR WHERE FID = %d", nMsg)), dfDMY);
  TDdModel& D = Open(nMsg);
  EXPECT_EQ(D.m_sFooter1, "Ingediend: " + sSent + "        Nog geen antwoord ontvangen...");
  EXPECT_EQ(D.m_sHeader1, "WMO Declaratie " + Row(nMsg)->Cell(ColDcPeriod_LKPVAL) + ", Gemeente Testdorp DC202400001");
  ASSERT_EQ(D.Grid().RowCount(), 1);
  EXPECT_EQ(Cell(ColDdUrenVol_VAL), "10");
  EXPECT_EQ(Cell(ColDdEenheid_TXT), "Uur");
  // Once the message is sent its amount belongs to the declared column, so the column for new
  // amounts drops to 0. Before sending it is the other way round.
  EXPECT_EQ(Cell(ColDdNewEuro_VAL), FormatEuro_ct(0, false));
  EXPECT_EQ(Cell(ColDdDeclared_VAL), FormatEuro_ct(60000, false));
  const std::string sRef = Cell(ColDdRef);
  EXPECT_EQ(D.Selection().Memo,
            (std::vector<std::string>{"Ons referentienummer van deze declaratieregel: " + sRef,
                                      "Nog geen retourcode ontvangen"}));

  // The answer: the code's text from the list, or "Onbekende code!" for one the list lacks.
  Answer(nMsg, "8001", true);
  m_Dm->DbExecSQL("UPDATE MSG_PROD_303_LINE SET FREMARKS_REPLY = 'akkoord'");
  m_Dm->DbExecSQL("UPDATE MSG_HDR SET FSTAD_REF_NBR = 'G-77'");
  Open(nMsg);
  EXPECT_EQ(D.m_sFooter2, "Bericht retourcode: 8001 Declaratie/Factuur is volledig toegewezen.        "
                          "Referentienummer gemeente: G-77");
  // The remark takes a memo line of its own between the reference and the return code. Without a
  // remark, as in the first view, that line is left out.
  EXPECT_EQ(D.Selection().Memo,
            (std::vector<std::string>{"Ons referentienummer van deze declaratieregel: " + sRef,
                                      "Retour-opmerkingen: akkoord",
                                      "Retourcode: 8001 Declaratie/Factuur is volledig toegewezen."}));
  Answer(nMsg, "Q999", false);
  Open(nMsg);
  EXPECT_EQ(D.Selection().Memo.back(), "Retourcode: Onbekende code!");
}

TEST_F(ClaimDetailsTest, EuroValuesAreHeldInCentsAndShownInEuros) {
  const int32_t nEuro = AddTrajectory({.nEenheid = 83, .nTwsNr = 5002});
  const int32_t nMsg = AddClaimMsg(m_nDc, false);
  // With a tariff of 1 the volume is itself an amount in cents: 12345 x 1 = 12345. The volume cell
  // must therefore show 123.45, where a line in hours shows its plain number. The line has no
  // return code, so it counts as unanswered.
  AddClaimLine(nMsg, {.nProd = nEuro, .nActPeriod = AddActivePeriod(nEuro), .rVol = 12345, .nDcVol = 12345,
                      .nDcEenheid = 83, .nTarief = 1, .nTotal = 12345, .sRet = std::nullopt});
  Open(nMsg);
  ASSERT_EQ(m_Dd.Grid().RowCount(), 1);
  EXPECT_EQ(Cell(ColDdUrenVol_VAL), FloatToStrSignificant(123.45, 6, 2));
  EXPECT_EQ(Cell(ColDdDeclared_VAL), FormatEuro_ct(12345, false));
}

// ---- The allow-changes check box ------------------------------------------------------

struct TChkCase {
  const char* sName;
  bool bSent, bInvoice;
  const char* sRet;  // nullptr: no answer
  // The stored FALWAYS_ALLOW_CHG of the line before loading. It has no effect in the case that is
  // not sent, as there is no stored line to put it on.
  bool bAllow;
  // What the selection must report: box ticked, box enabled, box text in dim grey, and delete
  // button visible.
  bool bChecked, bEnabled, bGrey, bDelete;
};

// The table fixes how the four outcomes combine. A rejected line is ticked and cannot be unticked,
// an approved one can be switched either way, and an unanswered one is grey unless changes were
// already allowed. Deleting is offered for an unanswered claim message only, not for an invoice.
TEST_F(ClaimDetailsTest, CheckBoxFollowsTheAnswerAndTheClaimForm) {
  const TChkCase Cases[] = {
      {"not sent", false, false, nullptr, false, true, false, false, false},
      {"claim unanswered", true, false, nullptr, false, false, true, true, true},
      {"claim unanswered, allowed", true, false, nullptr, true, true, false, false, true},
      {"invoice unanswered", true, true, nullptr, false, false, true, false, false},
      {"rejected", true, false, "8002", false, true, false, false, false},
      {"approved", true, false, "8001", false, false, true, false, false},
      {"approved, allowed", true, false, "8001", true, true, true, false, false},
      {"approved invoice", true, true, "0200", true, true, true, false, false},
  };
  for (const TChkCase& C : Cases) {
    SCOPED_TRACE(C.sName);
    // Each case starts without messages, so a line left by the previous case cannot show up in the
    // details or affect the check box.
    m_Dm->DbExecSQL("DELETE FROM MSG_PROD_303_LINE");
    m_Dm->DbExecSQL("DELETE FROM MSG_HDR_303");
    m_Dm->DbExecSQL("DELETE FROM MSG_HDR");
    // The declare type follows the debtor's claim form.
    m_Dm->DbExecSQL(FormatUS("UPDATE GEMEENTEN SET FDECLARE_TYPE = %d WHERE FCODE = %d", C.bInvoice ? dctPdfInvoice : dctDeclareMsg,
                             m_nDebtor));
    int32_t nMsg = 0;
    if (C.bSent) {
      nMsg = AddClaimMsg(m_nDc, C.bInvoice);
      // A case without a code gives an unanswered line that is not OK either. Among the answered
      // cases only 8002 counts as a rejection.
      AddClaimLine(nMsg, {.sRet = C.sRet ? std::optional<std::string>(C.sRet) : std::nullopt,
                          .bIsOK = C.sRet && std::string(C.sRet) != "8002"});
      m_Dm->DbExecSQL(FormatUS("UPDATE MSG_PROD_303_LINE SET FALWAYS_ALLOW_CHG = %d", C.bAllow ? 1 : 0));
    }
    m_Dd.LoadDeclareDetailsGridFromDB(*m_Dm, m_nDc, nMsg, false);
    ASSERT_EQ(m_Dd.m_bDdGrid_IsInvoice, C.bInvoice);
    ASSERT_GE(m_Dd.Grid().RowCount(), 1);
    const TDdSelection S = m_Dd.Selection();
    EXPECT_TRUE(S.bChkVisible);
    EXPECT_EQ(S.bChecked, C.bChecked);
    EXPECT_EQ(S.bChkEnabled, C.bEnabled);
    EXPECT_EQ(S.ChkColor == kDdTextDimGrey, C.bGrey);
    EXPECT_EQ(S.bDeleteVisible, C.bDelete);
  }
}

TEST_F(ClaimDetailsTest, AllowingChangesIsStoredForTheLineOnlyWithTheWriteRight) {
  const int32_t nMsg = Declare();
  Answer(nMsg, "8001", true);
  Open(nMsg);
  auto Stored = [&] { return m_Dm->DbGetInt(FormatUS("SELECT FALWAYS_ALLOW_CHG FROM MSG_PROD_303_LINE WHERE FMSG = %d",
                                                     nMsg)); };
  ASSERT_EQ(m_Dd.Selection().ChkColor, kDdTextBlack);

  // A reader is stopped by the gate: nothing changes and the box goes back.
  m_Host.bRefuse = true;
  // The return value is the position the box must take, not whether the action succeeded. Here
  // false puts the box back after a refusal, while further down false is also the result of an
  // unticking that was stored.
  EXPECT_FALSE(m_Dd.ChkDdAlwaysAllowChgChange(*m_Dm, m_Host, true, kDdTextBlack));
  EXPECT_EQ(m_Host.sAskedPhrase, DetailTexts::kAllowPhrase);
  EXPECT_EQ(Stored(), 0);
  EXPECT_FALSE(m_Dd.Selection().bChecked);

  m_Host.bRefuse = false;
  EXPECT_TRUE(m_Dd.ChkDdAlwaysAllowChgChange(*m_Dm, m_Host, true, kDdTextBlack));
  EXPECT_EQ(Stored(), 1);
  EXPECT_TRUE(m_Dd.Selection().bChecked);
  EXPECT_FALSE(m_Dd.ChkDdAlwaysAllowChgChange(*m_Dm, m_Host, false, kDdTextBlack));
  EXPECT_EQ(Stored(), 0);
  EXPECT_TRUE(m_Host.Shown.empty());

  // Unanswered claim lines are grey: checking one is refused with the reason, nothing stored.
  m_Dm->DbExecSQL("UPDATE MSG_PROD_303_LINE SET FRET = NULL");
  Open(nMsg);
  ASSERT_EQ(m_Dd.Selection().ChkColor, kDdTextDimGrey);
  // Cleared so that the last check can show that the write right was not asked for: a grey line is
  // refused before that step.
  m_Host.sAskedPhrase.clear();
  EXPECT_FALSE(m_Dd.ChkDdAlwaysAllowChgChange(*m_Dm, m_Host, true, kDdTextDimGrey));
  ASSERT_EQ(m_Host.Shown.size(), 1u);
  EXPECT_EQ(m_Host.Shown[0], std::make_pair(dkWarning, std::string(DetailTexts::kChangeNotAllowed)));
  EXPECT_EQ(Stored(), 0);
  EXPECT_EQ(m_Host.sAskedPhrase, "");
}

// ---- Withdrawing a claim message ----------------------------------------------------

TEST_F(ClaimDetailsTest, WithdrawalKeepsTheHoursAndPointsTheRowAtItsEarlierMessage) {
  // An earlier, answered message of the same claim row.
  const int32_t nOld = AddClaimMsg(m_nDc, false);
  // The older message is marked as answered, and the next statement gives it state 3 with nothing
  // granted. It has no claim lines, which is why the snapshot after the withdrawal counts none.
  m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR SET FDATUM_REPLY = FDATUM WHERE FID = %d", nOld));
  m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR_303 SET FDC_STATE = 3, FDC_TOEGEKEND = 0 WHERE FMSG = %d", nOld));
  const int32_t nMsg = Declare();
  ASSERT_GT(nMsg, nOld);
  const std::string sBefore = Snapshot();
  Open(nMsg);
  ASSERT_TRUE(m_Dd.Selection().bDeleteVisible);

  int nLogins = 0;
  bool bLoginOK = false;
  // Captures bLoginOK by reference, so the same prompt first fails and later succeeds. The counter
  // shows whether the password step was reached at all.
  auto AskLogin = [&](const std::string& sPrompt) {
    ++nLogins;
    EXPECT_EQ(sPrompt, LOGIN_PROMPT_DELETE_CLAIM);
    return bLoginOK;
  };
  // A reader, a Cancel on the warning and a failed password each stop before anything is written.
  m_Host.bRefuse = true;
  EXPECT_EQ(m_Dd.BtDdDeleteClick(*m_Dm, m_Host, AskLogin), TDdModel::TDeleteResult::drKept);
  EXPECT_EQ(m_Host.sAskedPhrase, DetailTexts::kDeletePhrase);
  EXPECT_TRUE(m_Host.Asked.empty());
  m_Host.bRefuse = false;
  // Used up by the next two clicks. The first gets Cancel and never reaches the password; the
  // second gets OK and then fails on it, so nLogins goes from 0 to 1.
  m_Host.Answers = {false, true};
  EXPECT_EQ(m_Dd.BtDdDeleteClick(*m_Dm, m_Host, AskLogin), TDdModel::TDeleteResult::drKept);
  EXPECT_EQ(nLogins, 0);
  EXPECT_EQ(m_Dd.BtDdDeleteClick(*m_Dm, m_Host, AskLogin), TDdModel::TDeleteResult::drKept);
  EXPECT_EQ(nLogins, 1);
  EXPECT_EQ(Snapshot(), sBefore);
  // Three clicks but two questions, since the refused reader was stopped before the warning.
  ASSERT_EQ(m_Host.Asked.size(), 2u);
  EXPECT_EQ(m_Host.Asked[0], std::make_pair(dkWarning, std::string(DetailTexts::kDeleteQuestion)));

  bLoginOK = true;
  m_Host.Answers = {true};
  EXPECT_EQ(m_Dd.BtDdDeleteClick(*m_Dm, m_Host, AskLogin), TDdModel::TDeleteResult::drWithdrawn);
  // What is left is the older message with its two headers, the four rows of hours and the DC row,
  // which now points at that older message.
  EXPECT_EQ(Snapshot(), FormatUS("1 1 0 0 0 4 1 last=%d", nOld));
  EXPECT_EQ(m_Host.Shown.back(), std::make_pair(dkInformation, std::string(DetailTexts::kDeleted)));
  // The hours can be claimed again.
  ASSERT_NE(Row(0), nullptr);

  // Without any message left the row points nowhere.
  WithdrawClaimMsg(*m_Dm, m_nDc, nOld);
  EXPECT_EQ(Snapshot(), "0 0 0 0 0 4 1 last=0");
  // Snapshot shows both NULL and 0 as 0, so a separate query proves that the column was really
  // emptied.
  EXPECT_TRUE(m_Dm->DbGetStr(FormatUS("SELECT COALESCE(FLAST_MSG, 'NULL') FROM DC WHERE FID = %d", m_nDc)) == "NULL");
}

TEST_F(ClaimDetailsTest, WithdrawingAnUndeliveredClaimTakesItsFileOutOfTheOutbox) {
  // With delivery off, Declare still succeeds but leaves one file behind. Withdrawing must remove
  // that file together with the rows, or a claim that no longer exists could still be sent.
  m_Setting.bOn = false;  // the file stays in the Outbox
  const int32_t nMsg = Declare();
  ASSERT_EQ(OutboxFiles().size(), 1u);
  Open(nMsg);
  m_Host.Answers = {true};
  EXPECT_EQ(m_Dd.BtDdDeleteClick(*m_Dm, m_Host, LoggedIn), TDdModel::TDeleteResult::drWithdrawn);
  EXPECT_TRUE(OutboxFiles().empty());
  EXPECT_EQ(Count("MSG_HDR"), 0);
}

TEST_F(ClaimDetailsTest, AClaimWhoseFileAnotherProgramHoldsIsNotWithdrawn) {
  m_Setting.bOn = false;
  const int32_t nMsg = Declare();
  ASSERT_EQ(OutboxFiles().size(), 1u);
  const std::string sBefore = Snapshot();
  Open(nMsg);
  {
    // As a program that sends the file holds it.
    const TZqFileLock Sending = TZqFileLock::TryLock(OutboxFiles()[0].string());
    // The lock lasts until the end of this block. The second attempt has to come after the closing
    // brace, since the withdrawal would otherwise find the file still held.
    ASSERT_TRUE(Sending.Held());
    m_Host.Answers = {true};
    EXPECT_EQ(m_Dd.BtDdDeleteClick(*m_Dm, m_Host, LoggedIn), TDdModel::TDeleteResult::drKept);
    EXPECT_EQ(m_Host.Shown.back(), std::make_pair(dkInformation, std::string(DeclareTexts::kInUseElsewhere)));
    EXPECT_EQ(Snapshot(), sBefore);
    EXPECT_EQ(OutboxFiles().size(), 1u);
  }
  // Once it is free again the user may withdraw it.
  m_Host.Answers = {true};
  EXPECT_EQ(m_Dd.BtDdDeleteClick(*m_Dm, m_Host, LoggedIn), TDdModel::TDeleteResult::drWithdrawn);
  EXPECT_TRUE(OutboxFiles().empty());
  EXPECT_EQ(Count("MSG_HDR"), 0);
}

TEST_F(ClaimDetailsTest, WithdrawalFailingAtAnyStatementChangesNothing) {
  const int32_t nMsg = Declare();
  ASSERT_GT(nMsg, 0);
  const std::string sBefore = Snapshot();
  m_Dm->SetWriteGuard(&m_Guard);
  // BEGIN, the six statements and COMMIT.
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    // Counting restarts at each round, so n always numbers the statements of this withdrawal: 1
    // fails its BEGIN and 8 its COMMIT. Both ends must also leave no transaction open.
    m_Guard.nSeen = 0;
    m_Guard.nFailAt = n;
    EXPECT_EQ(ErrorOf([&] { WithdrawClaimMsg(*m_Dm, m_nDc, nMsg); }), "schijf vol");
    EXPECT_FALSE(m_Dm->dbLocal.InTransaction());
    EXPECT_EQ(Snapshot(), sBefore);
  }
  // With the guard still attached but set to fail nothing, the same withdrawal now succeeds, which
  // shows that the eight failed rounds left the message usable.
  m_Guard.nFailAt = 0;
  WithdrawClaimMsg(*m_Dm, m_nDc, nMsg);
  EXPECT_EQ(Snapshot(), "0 0 0 0 0 4 1 last=0");
}

// ---- Manual answers -------------------------------------------------------------------

TEST_F(ClaimDetailsTest, ApprovingAndRejectingByHandAnswerEveryLineOfTheMessage) {
  // Three trajectories, one line each.
  for (int i = 0; i < 2; ++i) {
    // Two extra trajectories beside the fixture's own, with the numbers 5010 and 5011. Each needs
    // a tariff, an active period and hours to get a line in the claim.
    const int32_t nProd = AddTrajectory({.nTwsNr = 5010 + i});
    LinkTariff(nProd, m_nContract);
    AddActivePeriod(nProd);
    AddHours(nProd, m_nDc, 1, 3);
  }
  const int32_t nMsg = Declare();
  ASSERT_EQ(m_Dm->DbGetInt(FormatUS("SELECT COUNT(*) FROM MSG_PROD_303_LINE WHERE FMSG = %d", nMsg)), 3);
  const std::string sUnanswered = Answers(nMsg);

  // Cancel writes nothing.
  m_Host.Answers = {false};
  EXPECT_FALSE(BtDcManualReplyClick(*m_Dm, m_Host, Row(nMsg), true));
  EXPECT_EQ(Answers(nMsg), sUnanswered);
  EXPECT_EQ(m_Host.sAskedPhrase, ManualAnswerTexts::kPhrase);
  ASSERT_EQ(m_Host.Asked.size(), 1u);
  EXPECT_EQ(m_Host.Asked[0].second,
            "U staat op het punt deze declaratie geheel GOED te keuren.\rNormaal gesproken wordt dit automatisch door de "
            "gemeente gedaan via het berichten verkeer.\r\rWeet u zeker dat u hiermee door wilt gaan?");

  // The submitted amount is read from the header and not worked out, because an approval must
  // grant exactly that amount.
  const int32_t nIngediend = m_Dm->DbGetInt(FormatUS("SELECT FDC_INGEDIEND FROM MSG_HDR_303 WHERE FMSG = %d", nMsg));
  const std::string sToday = std::to_string(ZqToday());
  m_Host.Answers = {true};
  EXPECT_TRUE(BtDcManualReplyClick(*m_Dm, m_Host, Row(nMsg), true));
  const std::string sOK = "[8001|1|HANDMATIG Goedgekeurd]";
  // Three lines share one client, so the text holds three line answers, one client answer and
  // three MSG_PROD states. The header shows today's date, the full amount granted and state 5.
  EXPECT_EQ(Answers(nMsg), FormatUS("8001/%s %d/5 ", sToday.c_str(), nIngediend) + sOK + " " + sOK + " " + sOK +
                               " [8001|-|HANDMATIG Goedgekeurd] [VW|2|] [VW|2|] [VW|2|]");
  EXPECT_EQ(Row(nMsg)->State, dsToPay);

  // The approved row is no longer declared: a second answer is refused before anything is written.
  const std::string sApproved = Answers(nMsg);
  EXPECT_EQ(ErrorOf([&] { BtDcManualReplyClick(*m_Dm, m_Host, Row(nMsg), false); }),
            "ManReply DcState <> dcDeclared!");
  EXPECT_EQ(Answers(nMsg), sApproved);

  // Its answer taken back, as the answer import does: declared again, no line answered.
  m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR_303 SET FDC_STATE = 2 WHERE FMSG = %d", nMsg));
  m_Dm->DbExecSQL(FormatUS("UPDATE MSG_PROD_303_LINE SET FRET = NULL WHERE FMSG = %d", nMsg));
  m_Host.Answers = {true};
  // The granted amount of the earlier approval is still stored at this point. The rejection must
  // overwrite it, so the expected text has 0 granted and state 3.
  EXPECT_TRUE(BtDcManualReplyClick(*m_Dm, m_Host, Row(nMsg), false));
  const std::string sBad = "[0001|0|HANDMATIG Afgekeurd]";
  EXPECT_EQ(Answers(nMsg), "0001/" + sToday + " 0/3 " + sBad + " " + sBad + " " + sBad +
                               " [0001|-|HANDMATIG Afgekeurd] [VW|2|] [VW|2|] [VW|2|]");
  EXPECT_NE(m_Host.Asked.back().second.find("geheel AF te keuren."), std::string::npos);
}

TEST_F(ClaimDetailsTest, ManualAnswerIsRefusedWithoutItsConditionsAndRolledBackOnAFailure) {
  const int32_t nMsg = Declare();
  const std::string sUnanswered = Answers(nMsg);
  // A reader, no row, the row still to claim.
  m_Host.bRefuse = true;
  EXPECT_FALSE(BtDcManualReplyClick(*m_Dm, m_Host, Row(nMsg), true));
  m_Host.bRefuse = false;
  EXPECT_EQ(ErrorOf([&] { BtDcManualReplyClick(*m_Dm, m_Host, nullptr, true); }), DeclareTexts::kSelectFirst);
  // A copy is changed, so the grid's own row keeps its ids. After the second change both ids are 0
  // and the DcID message is expected, which means DcID is checked before MsgID.
  TDcGridRow Copy = *Row(nMsg);
  Copy.nMsgID = 0;
  EXPECT_EQ(ErrorOf([&] { BtDcManualReplyClick(*m_Dm, m_Host, &Copy, true); }), "ManReply MsgID 0!");
  Copy.nDcID = 0;
  EXPECT_EQ(ErrorOf([&] { BtDcManualReplyClick(*m_Dm, m_Host, &Copy, true); }), "ManReply DcID 0!");
  // None of the four refusals got as far as the question, so the user is not asked to confirm
  // something that cannot go ahead.
  EXPECT_TRUE(m_Host.Asked.empty());

  // A statement failing halfway takes the earlier ones back and leaves no transaction open.
  m_Dm->SetWriteGuard(&m_Guard);
  // Starting at 2 lets at least one statement through before the failure, so each round has
  // something to undo. The answers are compared after every round, because a partly stored answer
  // would also spoil the rounds that follow.
  for (int n = 2; n <= 7; ++n) {
    SCOPED_TRACE(n);
    m_Guard.nSeen = 0;
    m_Guard.nFailAt = n;
    m_Host.Answers = {true};
    EXPECT_EQ(ErrorOf([&] { BtDcManualReplyClick(*m_Dm, m_Host, Row(nMsg), true); }), "schijf vol");
    EXPECT_FALSE(m_Dm->dbLocal.InTransaction());
    m_Guard.nFailAt = 0;
    EXPECT_EQ(Answers(nMsg), sUnanswered);
  }
}

}  // namespace
