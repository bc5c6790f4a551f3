/*
 * Tests the message history of one trajectory: its grid rows and detail texts, the memo, the marks
 * for read and follow-up, and sending a message again. Rows are put into the message tables
 * through the fixture or by SQL, and Grid() then loads them as a copy, so messages have to be
 * added before it is called. ChangeMsgViewStates updates the table and that copy together. Resends
 * go through the fixture's m_Sender, which records each push and can throw or refuse; the tests
 * then check the database and the Outbox for what was kept.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "care/MsgHistory.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "platform/sqlite/ZqSqlite.h"
#include "support/MsgHistoryFixture.h"
#include "support/TestSupport.h"

namespace {

using ::testing::HasSubstr;

// The helpers look at two sides of the same data: Grid() and Row() at what the user sees, State()
// and OutboxFiles() at what is really stored.
class MsgHistoryTest : public TMsgHistoryFixture {
 protected:
  TZqGridData Grid() {
    TZqGridData G("GrdMsMain");
    // The columns must exist before the rows are filled in, and in the order of MsMainColumns,
    // because the tests address cells by the ColMs constants.
    for (const TMsGridColumnDef& C : MsMainColumns) G.AddColumn(C.sName, C.dWidth, C.nTag);
    FillMsgHistoryGrid(G, LoadMsgHistoryRows(*m_Dm, m_nProd));
    return G;
  }
  // Finds a row by message number, as its position depends on the dates of the other messages.
  // Returns -1 if the message is not listed, so a test that may miss it has to check before
  // reading a cell.
  int Row(const TZqGridData& G, int32_t nMsg) {
    for (int r = 0; r < G.RowCount(); ++r)
      if (G.Cell(ColMsMsgID, r) == std::to_string(nMsg)) return r;
    return -1;
  }
  // Reads the table instead of the grid, to prove that a new state was stored. It selects by
  // message alone, which is enough while the message is linked to a single trajectory; -1 means
  // there is no such link.
  int State(int32_t nMsg) {
    return m_Dm->DbGetIntDef(FormatUS("SELECT FVW_STATE FROM MSG_PROD WHERE FMSG = %d", nMsg), -1);
  }
  // Gives bare file names in whatever order the directory yields them, so tests should rely on the
  // count or on emptiness and not on positions.
  std::vector<std::string> OutboxFiles() {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(OutboxDir())) v.push_back(e.path().filename().string());
    return v;
  }
  // The fixed TEST_DATE, 15-03-2024, and not the clock. Texts written during a resend are compared
  // with it, so the tested code must take that day for today as well.
  std::string Today() { return ZqDateToStr(TEST_DATE, dfDMY); }
};

TEST_F(MsgHistoryTest, ListsTheTrajectorysMessagesNewestFirstWithTheirTexts) {
  // The dates decide the order, not the order of adding. This message is 40 days old, the 315 gets
  // the fixture's default of 10 days and the 305 is 5 days old, so the list must read 305, 315,
  // 301.
  const int32_t n301 = AddMsg({.nType = 301,
                               .nState = mvsReply302Sent,
                               .nDatum = TEST_DATE - 40,
                               .nReply = TEST_DATE - 39,
                               .sRemarks = "Client: met spoed"});
  m_Dm->DbExecSQL(
      FormatUS("INSERT INTO MSG_PROD_301 (FMSG, FPROD, FREMARKS) VALUES (%d, %d, 'Product: ochtend')", n301, m_nProd));
  const int32_t n315 =
      AddMsg({.nType = 315, .nState = mvsReplyRcv, .nReply = TEST_DATE - 2, .sReply = "In behandeling"});
  // A message of another client on the same trajectory is not the trajectory's.
  AddClient(999990019, "Ander", "Ander");
  AddMsg({.nType = 305, .nBsn = 999990019});
  const int32_t n305 = AddMsg({.nType = 305, .nDatum = TEST_DATE - 5});
  // The later resend is inserted first, and the details must still name the earlier date first.
  m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_RESEND (FMSG, FOLD_UUID, FRESEND_DATE) VALUES (%d, 'b', %d), (%d, 'a', %d)",
                           n305, TEST_DATE, n305, TEST_DATE - 1));

  const TZqGridData G = Grid();
  ASSERT_EQ(G.RowCount(), 3);
  EXPECT_EQ(G.Cell(ColMsMsgID, 0), std::to_string(n305));
  EXPECT_EQ(G.Cell(ColMsMsgID, 1), std::to_string(n315));
  EXPECT_EQ(G.Cell(ColMsMsgID, 2), std::to_string(n301));

  EXPECT_EQ(G.Cell(ColMsType, 0), "305: START WMO");
  EXPECT_EQ(G.Cell(ColMsDateReply, 0), "");
  // The parts of a detail text are joined by two blanks. The memo splits on them, so the separator
  // is more than layout.
  EXPECT_EQ(G.Cell(ColMsDetails, 0), "Bericht op " + ZqDateToStr(TEST_DATE - 1, dfDMY) +
                                         " opnieuw verstuurd!  Bericht op " + Today() + " opnieuw verstuurd!");
  // An answered message shows the numbers of request and reply, 315+316, where the unanswered 305
  // shows only its own.
  EXPECT_EQ(G.Cell(ColMsType, 1), "315+316: Verzoek toewijzing WMO");
  EXPECT_EQ(G.Cell(ColMsDetails, 1), "Antw.: In behandeling");
  EXPECT_EQ(G.Cell(ColMsState, 1), "13");
  EXPECT_EQ(G.Cell(ColMsStateSort, 1), "2");
  EXPECT_EQ(G.Cell(ColMsDate, 1), ZqDateToStr(TEST_DATE - 10, dfDMY));
  EXPECT_EQ(G.Cell(ColMsDateReply, 1), ZqDateToStr(TEST_DATE - 2, dfDMY));
  // This column holds the day number, since the displayed dd-mm-yyyy text would not sort by date.
  EXPECT_EQ(G.Cell(ColMsDateReplySort, 1), std::to_string(TEST_DATE - 2));
  EXPECT_EQ(G.Cell(ColMsProdID, 1), std::to_string(m_nProd));
  EXPECT_EQ(G.Cell(ColMsType, 2), "301+302: Toewijzing WMO");
  // The remark for the product comes before the one for the client, although the latter is in the
  // message itself.
  EXPECT_EQ(G.Cell(ColMsDetails, 2), "Product: ochtend  Client: met spoed");
  EXPECT_EQ(G.Cell(ColMsState, 2), "10");
}

TEST_F(MsgHistoryTest, ClaimShowsItsNumberAndTheAnswerSums) {
  const int32_t nDc = AddClaimRow();
  const int32_t nMsg = AddClaimMsg(nDc, false);
  m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_CLIENT (FMSG, FBSN) VALUES (%d, %d)", nMsg, m_nBsn));
  m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_PROD (FMSG, FPROD, FVW_STATE) VALUES (%d, %d, 1)", nMsg, m_nProd));
  m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR_303 SET FDC_INV_NBR = 'DC202400017' WHERE FMSG = %d", nMsg));
  // Gives each claim line its own period, so that the three lines of one trajectory do not cover
  // the same one.
  const int32_t nAct1 = AddActivePeriod(m_nProd), nAct2 = AddActivePeriod(m_nProd, EncodeDate(2024, 2, 1));
  const int32_t nAct3 = AddActivePeriod(m_nProd, EncodeDate(2024, 3, 1));
  // Amounts are in cents. Submitted is the sum of all three lines, 10000 + 20000 + 5000 = 35000 or
  // € 350,00, while this open line counts as neither granted nor rejected. Both it and the
  // rejected line have bIsOK false; the missing return code tells them apart.
  AddClaimLine(nMsg,
               {.nProd = m_nProd, .nActPeriod = nAct1, .nTotal = 10000, .sRet = std::nullopt, .bIsOK = false});  // open
  AddClaimLine(nMsg, {.nProd = m_nProd, .nActPeriod = nAct2, .nTotal = 20000, .sRet = "8001", .bIsOK = true});  // granted
  AddClaimLine(nMsg, {.nProd = m_nProd, .nActPeriod = nAct3, .nTotal = 5000, .sRet = "0070", .bIsOK = false});
  const std::string sNr = "DC202400017";

  EXPECT_EQ(MsgTypeSpecificText(*m_Dm, nMsg, m_nProd, 323, 0),
            "Ref. " + sNr + ". € 350,00 Ingediend, € 200,00 Toegekend, € 50,00 Afgewezen!");
  // Lines of another trajectory do not count.
  EXPECT_EQ(MsgTypeSpecificText(*m_Dm, nMsg, m_nProd + 1, 323, 0), "Ref. " + sNr + ". ");
}

TEST_F(MsgHistoryTest, ChangeRequestShowsTheStateOrThisTrajectorysOwnAnswer) {
  // Adds a change request with the given overall status and an early reply text, and returns its
  // message number. Lines with the answer per trajectory are added separately.
  auto Req = [&](int nStatus) {
    const int32_t nMsg = AddMsg({.nType = 317, .sReply = "ontvangen"});
    m_Dm->DbExecSQL(
        FormatUS("INSERT INTO MSG_HDR_317 (FMSG, FBSN, FFIN, FREDEN_VZK, FSTATUS) VALUES (%d, %d, 0, 1, %d)", nMsg,
                 m_nBsn, nStatus));
    return nMsg;
  };
  // While the request is under investigation the overall status gives the text; no lines are
  // needed for it.
  const int32_t nMsg = Req(st317InOnderzoek);
  EXPECT_EQ(MsgTypeSpecificText(*m_Dm, nMsg, m_nProd, 317, 5001),
            "Gemeente heeft aangegeven het verzoek in onderzoek te hebben");
  const TZqGridData G = Grid();
  EXPECT_EQ(G.Cell(ColMsDetails, Row(G, nMsg)),
            "Gemeente heeft aangegeven het verzoek in onderzoek te hebben  Eerste antwoord: ontvangen");

  // With this status the text depends on the line of allocation 5001. Answer 0 has nothing
  // specific to tell and falls back on the overall text; 1, 2 and 3 have their own, and a value
  // outside the known ones, such as 7, is reported and not hidden.
  const int32_t nSome = Req(st317SomeOK);
  const struct {
    int nAntw;
    std::string sText;
  } Cases[] = {
      {0, "Enkele verzoeken zijn al toegekend"},
      {1, "Voor dit traject waren in het verzoek geen wijzigingen aangevraagd"},
      {2, "Het verzoek voor dit traject is toegekend op 14-03-2024"},
      {3, "Het verzoek voor dit traject is AFGEKEURD op 14-03-2024"},
      {7, "MSG_PROD_317_LINE.FANTWOORD heeft onverwachte waarde! (bug)"},
  };
  for (const auto& C : Cases) {
    // Clears the previous round, so that the line for 5001 is the only one of its kind and carries
    // the answer under test.
    m_Dm->DbExecSQL(FormatUS("DELETE FROM MSG_PROD_317_LINE WHERE FMSG = %d", nSome));
    // The line for 5002 is granted on TEST_DATE, a day later than the answer for 5001. A read that
    // picked the wrong allocation would say granted, or show 15-03-2024 instead of 14-03-2024.
    m_Dm->DbExecSQL(
        FormatUS("INSERT INTO MSG_PROD_317_LINE (FMSG, FTWS_NR, FANTWOORD, FDATUM_ANTW) VALUES "
                 "(%d, 5001, %d, %d), (%d, 5002, 2, %d)",
                 nSome, C.nAntw, TEST_DATE - 1, nSome, TEST_DATE));
    EXPECT_EQ(MsgTypeSpecificText(*m_Dm, nSome, m_nProd, 317, 5001), C.sText) << C.nAntw;
  }
}

// The list reads each kind of detail for all messages at once; every row must show what the
// reads of its own message show, whatever else the other messages and trajectories carry.
TEST_F(MsgHistoryTest, ListReadForAllMessagesAtOnceShowsEachMessagesOwnTexts) {
  // A second trajectory of the same client. Its remarks, claim lines and answers sit in the same
  // messages, so a bulk read that matched on message alone would mix them in.
  const int32_t nOther = AddTrajectory({.nTwsNr = 5002});
  const int32_t n301 = AddMsg({.nType = 301, .nState = mvsReply302Sent, .sRemarks = "Client: a"});
  m_Dm->DbExecSQL(FormatUS(
      "INSERT INTO MSG_PROD_301 (FMSG, FPROD, FREMARKS) VALUES (%d, %d, 'eigen'), (%d, %d, 'ander')", n301, m_nProd,
      n301, nOther));
  // Adds a claim with three lines: a granted one and an open one of 700 cents for the shown
  // trajectory, and a rejected one for the other. The invoice number contains the message number,
  // so a reference swapped between claims is noticed.
  auto Claim = [&](int32_t nTotal, int32_t nOtherTotal) {
    const int32_t nMsg = AddClaimMsg(AddClaimRow(), false);
    m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_CLIENT (FMSG, FBSN) VALUES (%d, %d)", nMsg, m_nBsn));
    m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_PROD (FMSG, FPROD, FVW_STATE) VALUES (%d, %d, 1)", nMsg, m_nProd));
    m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR_303 SET FDC_INV_NBR = 'DC%d' WHERE FMSG = %d", nMsg, nMsg));
    // Derives a day of the month from the amount, 10000 to 10 and 25000 to 25, to give the two
    // claims different periods. It also serves for February, so nTotal has to stay from 1000 up to
    // 29999.
    const int32_t nDay = nTotal / 1000;
    AddClaimLine(nMsg, {.nProd = m_nProd, .nActPeriod = AddActivePeriod(m_nProd, EncodeDate(2024, 1, nDay)),
                        .nTotal = nTotal, .sRet = "8001", .bIsOK = true});
    AddClaimLine(nMsg, {.nProd = m_nProd, .nActPeriod = AddActivePeriod(m_nProd, EncodeDate(2024, 2, nDay)),
                        .nTotal = 700, .sRet = std::nullopt, .bIsOK = false});
    AddClaimLine(nMsg, {.nProd = nOther, .nActPeriod = AddActivePeriod(nOther, EncodeDate(2024, 3, nDay)),
                        .nTotal = nOtherTotal, .sRet = "0070", .bIsOK = false});
    return nMsg;
  };
  const int32_t nClaim1 = Claim(10000, 300), nClaim2 = Claim(25000, 900);
  auto Req = [&](int nStatus, int nAntw) {
    const int32_t nMsg = AddMsg({.nType = 317, .sReply = "ontvangen"});
    m_Dm->DbExecSQL(
        FormatUS("INSERT INTO MSG_HDR_317 (FMSG, FBSN, FFIN, FREDEN_VZK, FSTATUS) VALUES (%d, %d, 0, 1, %d)", nMsg,
                 m_nBsn, nStatus));
    // Two lines for this allocation: the first in key order answers; and one of another allocation.
    m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_PROD_317_LINE (FMSG, FTWS_NR, FNEW_PRODCAT, FANTWOORD, FDATUM_ANTW) "
                             "VALUES (%d, 5001, 2, 3, %d), (%d, 5001, 1, %d, %d), (%d, 5002, 0, 3, %d)",
                             nMsg, TEST_DATE, nMsg, nAntw, TEST_DATE - 3, nMsg, TEST_DATE));
    return nMsg;
  };
  // Three requests that differ in status or answer, so each row must find its own: granted, no
  // change asked, and under investigation, where the answer on the line is not used.
  const int32_t nReq1 = Req(st317SomeOK, antwOK), nReq2 = Req(st317SomeOK, antwNoChange);
  const int32_t nReq3 = Req(st317InOnderzoek, antwOK);
  // The resends of nReq1 are again added latest first and lie on both sides of the one of nClaim1,
  // so they must be grouped by message and then put in order of date.
  m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_RESEND (FMSG, FOLD_UUID, FRESEND_DATE) VALUES (%d, 'a', %d), "
                           "(%d, 'b', %d), (%d, 'c', %d)",
                           nClaim1, TEST_DATE - 2, nReq1, TEST_DATE, nReq1, TEST_DATE - 4));

  const TZqGridData G = Grid();
  // One 301, two claims and three change requests.
  ASSERT_EQ(G.RowCount(), 6);
  const std::string sResent = " opnieuw verstuurd!";
  const struct {
    int32_t nMsg, nType;
    std::string sAfter;
  } Rows[] = {
      {n301, 301, "  Client: a"},
      {nClaim1, 323, "  Bericht op " + ZqDateToStr(TEST_DATE - 2, dfDMY) + sResent},
      {nClaim2, 323, ""},
      {nReq1, 317,
       "  Eerste antwoord: ontvangen  Bericht op " + ZqDateToStr(TEST_DATE - 4, dfDMY) + sResent + "  Bericht op " +
           Today() + sResent},
      {nReq2, 317, "  Eerste antwoord: ontvangen"},
      {nReq3, 317, "  Eerste antwoord: ontvangen"},
  };
  for (const auto& R : Rows) {
    const int nRow = Row(G, R.nMsg);
    ASSERT_GE(nRow, 0) << R.nMsg;
    // The single-message read supplies the specific part, and sAfter adds what the list appends to
    // it: client remark, first reply and resends. The two ways of reading must agree exactly,
    // blanks included.
    EXPECT_EQ(G.Cell(ColMsDetails, nRow), MsgTypeSpecificText(*m_Dm, R.nMsg, m_nProd, R.nType, 5001) + R.sAfter)
        << R.nMsg;
  }
  // Fixed texts from here on, because the comparison above would also hold if both reads were
  // wrong in the same way.
  EXPECT_EQ(G.Cell(ColMsDetails, Row(G, n301)), "eigen  Client: a");
  // The first 44 characters end just before the date. "toegekend" proves that the line with
  // category 1 answered; the line inserted before it and that of allocation 5002 are both
  // refusals.
  EXPECT_EQ(G.Cell(ColMsDetails, Row(G, nReq1)).substr(0, 44), "Het verzoek voor dit traject is toegekend op");
  EXPECT_THAT(G.Cell(ColMsDetails, Row(G, nClaim2)), HasSubstr("Ref. DC" + std::to_string(nClaim2) + ". "));
  // 25000 + 700 = 25700 cents. Counting the 900 of the other trajectory would give € 266,00.
  EXPECT_THAT(G.Cell(ColMsDetails, Row(G, nClaim2)), HasSubstr("€ 257,00 Ingediend"));
}

TEST_F(MsgHistoryTest, MemoPutsEachPartOnItsLineAndListsTheRequestLines) {
  // Two blanks become a line break; single blanks within a part stay.
  EXPECT_EQ(MsgDetailsMemoText(*m_Dm, "Antw.: a  Bericht op x opnieuw verstuurd!", "315: Verzoek toewijzing WMO", 1),
            "Antw.: a\r\nBericht op x opnieuw verstuurd!");
  const int32_t nMsg = AddMsg({.nType = 317});
  // The four lines cover the kinds: a change of 5001, an unchanged 5002, and two new requests with
  // FTWS_NR 0. Dates are day numbers, 45300 being 09-01-2024 and 45400 a hundred days later,
  // 18-04-2024. An end of 2147483647 is an open end and is shown empty.
  m_Dm->DbExecSQL(FormatUS(
      "INSERT INTO MSG_PROD_317_LINE (FMSG, FTWS_NR, FNEW_PRODCAT, FNEW_PRODCODE, FNEW_BEGIN, FNEW_EINDE, FNEW_VOLUME, "
      "FNEW_EENHEID, FNEW_FREQ, FNEW_BUDGET, FOLD_BEGIN, FOLD_EINDE, FOLD_VOLUME, FOLD_EENHEID, FOLD_FREQ, "
      "FOLD_BUDGET, "
      "FCHG_TYPE, FANTWOORD) VALUES "
      "(%d, 5001, 0, '', 45292, NULL, 6, NULL, 4, NULL, 45292, 2147483647, 4, 4, 2, 0, 1, 0), "
      "(%d, 5002, 0, '', 45292, NULL, NULL, NULL, NULL, NULL, 45292, NULL, 4, 4, 2, 0, 0, 0), "
      "(%d, 0, 2, '02A01', 45300, 2147483647, 3, 1, 2, 0, NULL, NULL, NULL, NULL, NULL, NULL, 2, 3), "
      "(%d, 0, 4, '', 45301, 45400, 1, 4, 2, 0, NULL, NULL, NULL, NULL, NULL, NULL, 2, 2)",
      nMsg, nMsg, nMsg, nMsg));
  const std::string s = MsgDetailsMemoText(*m_Dm, "Verzoek verstuurd", "317: Verzoek wijziging WMO", nMsg);
  // New requests come first although they were inserted last. Without a product code a category is
  // called "Aspecifiek", and category 0 "Generiek". For the change only volume and frequency
  // appear: the begin date is the same on both sides, and a NULL new value means no change was
  // asked for that field.
  EXPECT_EQ(
      s,
      "Verzoek verstuurd\r\nHuidige status:\r\n"
      "Aanvraag NIEUW: 02A01 traject (Afgewezen), Begindatum 09-01-2024, Einddatum , Volume 3, Eenheid Minuut, "
      "Frequentie Week, Budget 0\r\n"
      "Aanvraag NIEUW: Aspecifiek categorie 4 traject (Goedgekeurd), Begindatum 10-01-2024, Einddatum 18-04-2024, "
      "Volume 1, Eenheid Uur, Frequentie Week, Budget 0\r\n"
      // Only the fields asked to change; the unchanged line is left out.
      "Aanvraag WIJZIGING: Generiek traject (Nog in onderzoek), Volume 4-->6, Frequentie Week-->Maand");
  // Without request lines the memo is the details alone.
  EXPECT_EQ(MsgDetailsMemoText(*m_Dm, "x", "317: Verzoek wijziging WMO", nMsg + 100), "x");
}

TEST_F(MsgHistoryTest, SeenMarksEveryUnreadRowAndReturnsTheSelectedFollowUp) {
  // Two unread rows and three marked for follow-up. The latter differ in type and reply, which
  // decides the state they return to.
  const int32_t nOld = AddMsg({.nType = 319, .nState = mvsNewReceived});
  const int32_t nAnswered = AddMsg({.nType = 315, .nState = mvsReplyRcv, .nReply = TEST_DATE});
  const int32_t n301 = AddMsg({.nType = 301, .nState = mvsFollowUp});
  const int32_t nSent = AddMsg({.nType = 315, .nState = mvsFollowUp});
  const int32_t nReplied = AddMsg({.nType = 315, .nState = mvsFollowUp, .nReply = TEST_DATE});
  // One grid serves the whole test. Each call changes its cells along with the table, and the next
  // call works from them, so it must not be reloaded in between.
  TZqGridData G = Grid();

  // Follow-up rows that are not selected stay as they are.
  G.SetSelected(Row(G, n301));
  // Three rows: the two unread ones, which are marked without being selected, and the selected
  // 301. That one goes back to the state of an answered allocation and not simply to read.
  EXPECT_EQ(ChangeMsgViewStates(*m_Dm, G, true), 3);
  EXPECT_EQ(State(nOld), mvsRead);
  EXPECT_EQ(State(nAnswered), mvsRead);
  EXPECT_EQ(State(n301), mvsReply302Sent);
  EXPECT_EQ(State(nSent), mvsFollowUp);
  // The grid was not filled again, so these cells show that the call updated it in place.
  EXPECT_EQ(G.Cell(ColMsState, Row(G, nOld)), "19");
  EXPECT_EQ(G.Cell(ColMsStateSort, Row(G, n301)), "5");

  G.SetSelected(Row(G, nSent));
  EXPECT_EQ(ChangeMsgViewStates(*m_Dm, G, true), 1);
  // A sent message without a reply returns to the state for sent; the next one has a reply and
  // becomes read.
  EXPECT_EQ(State(nSent), mvsNewSent);
  G.SetSelected(Row(G, nReplied));
  EXPECT_EQ(ChangeMsgViewStates(*m_Dm, G, true), 1);
  EXPECT_EQ(State(nReplied), mvsRead);
  // The selected row is read by now and no unread ones are left, so a repeat changes nothing.
  EXPECT_EQ(ChangeMsgViewStates(*m_Dm, G, true), 0);

  G.SetSelected(Row(G, nOld));
  // With false only the selected row is touched: it is put on follow-up, whatever its type.
  EXPECT_EQ(ChangeMsgViewStates(*m_Dm, G, false), 1);
  EXPECT_EQ(State(nOld), mvsFollowUp);
  EXPECT_EQ(G.Cell(ColMsState, Row(G, nOld)), "20");
  // Without a selection "Opvolgen" changes nothing.
  G.SetSelected(-1);
  EXPECT_EQ(ChangeMsgViewStates(*m_Dm, G, false), 0);
}

TEST_F(MsgHistoryTest, ResendRefusalsAndConfirmation) {
  // A start message of a WLZ trajectory is refused because of the trajectory, before its own type
  // or age matters.
  const int32_t nWlz = AddTrajectory({.nFin = 2, .nCat = 95, .nTwsNr = 0});
  const int32_t nWlzStart = AddMsg({.nType = 305, .nProd = nWlz});
  const int32_t nAnswered = AddMsg({.nType = 315, .nReply = TEST_DATE, .sRet = "0200"});
  // Has no MSG_HDR_3057 row, and that absence is what marks a start or stop message as too old to
  // send again. The 305 further down gets such a row.
  const int32_t nStartOld = AddMsg({.nType = 307});
  const int32_t nClaim = AddMsg({.nType = 303});
  const int32_t nTechErr = AddMsg({.nType = 315, .nReply = TEST_DATE, .sRet = "0001"});
  const int32_t nStart = AddMsg({.nType = 305});
  m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_HDR_3057 (FMSG, FORG_START, FSET_DATE, FACTIE) VALUES (%d, 0, %d, 1)",
                           nStart, TEST_DATE));
  const struct {
    int32_t nMsg;
    std::string sStart;
  } Cases[] = {
      {nWlzStart, "WLZ Start/Stop berichten worden alleen intern gebruikt"},
      {nAnswered, "Dit bericht is al 'door de gemeente' beantwoord en kan niet opnieuw verstuurd worden.\r\rAlleen"},
      {nStartOld, "Start- en Stopberichten aangemaakt met een Tovenlark versie voor v1.4.0.5"},
      {nClaim, "Momenteel kunnen alleen Start-, Stop- en 315-berichten opnieuw verstuurd worden."},
      {nTechErr, ""},
      {nStart, ""},
  };
  for (const auto& C : Cases) {
    int nHc = 0;
    const std::string s =
        ErrorOf([&] { CheckMsgResendAllowed(*m_Dm, C.nMsg, ReadMsgResendInfo(*m_Dm, C.nMsg)); }, &nHc);
    EXPECT_EQ(s.substr(0, C.sStart.size()), C.sStart);
    if (!C.sStart.empty()) {
      // A refusal is shown as information and not as an error, as the message itself is not at
      // fault.
      EXPECT_EQ(nHc, HC_INFORMATION);
    }
  }
  EXPECT_EQ(MsgResendConfirmText(ReadMsgResendInfo(*m_Dm, nTechErr)),
            "Weet u zeker dat u dit bericht ongewijzigd opnieuw wilt versturen?");
  // Start and stop messages get a longer question than a 315, which is just sent unchanged.
  EXPECT_THAT(MsgResendConfirmText(ReadMsgResendInfo(*m_Dm, nStart)),
              ::testing::StartsWith("Verstuur een bericht alleen opnieuw als de gemeente aangeeft"));
}

TEST_F(MsgHistoryTest, Resend315GetsANewConversationIdAndKeepsTheOldOnes) {
  const int32_t nMsg =
      AddMsg({.nType = 315, .nReply = TEST_DATE - 1, .sReply = "x", .sRet = "0001", .sUuid = "first-uuid"});
  TMsgResendHooks Hooks;
  ASSERT_TRUE(ResendStoredMessage(*m_Dm, nMsg, 315, Hooks));
  const std::string sUuid1 = m_Dm->DbGetStr(FormatUS("SELECT FUUID FROM MSG_HDR WHERE FID = %d", nMsg));
  // The usual text form of a UUID: 32 hexadecimal digits and 4 hyphens.
  EXPECT_EQ(sUuid1.size(), 36u);
  EXPECT_EQ(m_Dm->DbGetStr(FormatUS("SELECT FOLD_UUID FROM MSG_RESEND WHERE FMSG = %d", nMsg)), "first-uuid");
  ASSERT_EQ(m_Sender.m_Pushes.size(), 1u);
  // The new number has to be the same in the header, the file name and the delivery, since a reply
  // is matched to the message by it.
  EXPECT_THAT(m_Sender.m_Pushes[0].sFile, HasSubstr(sUuid1 + "}-RESENT.xml"));
  EXPECT_EQ(m_Sender.m_Pushes[0].sMsgRefGlobalUUID_VanOns, sUuid1);
  // The message keeps its first date.
  EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT FDATUM FROM MSG_HDR WHERE FID = %d", nMsg)), TEST_DATE - 10);

  // Sent a second time, so that the number of the first resend becomes an old one too and must be
  // kept beside "first-uuid".
  ASSERT_TRUE(ResendStoredMessage(*m_Dm, nMsg, 315, Hooks));
  // Nothing is bound to :P1 here. SQLite then takes it for NULL, and a comparison with NULL is not
  // true for any row, so the count is 0. The next query binds the number and finds its one row.
  EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT COUNT(*) FROM MSG_RESEND WHERE FMSG = %d AND FOLD_UUID = :P1", nMsg)), 0);
  EXPECT_EQ(m_Dm->DbGetIntFmt(FormatUS("SELECT COUNT(*) FROM MSG_RESEND WHERE FMSG = %d AND FOLD_UUID = :P1", nMsg),
                              {sUuid1}),
            1);
  const TZqGridData G = Grid();
  // Both resends fell on the same day and are still listed separately.
  EXPECT_EQ(G.Cell(ColMsDetails, 0),
            "Antw.: x  Bericht op " + Today() + " opnieuw verstuurd!  Bericht op " + Today() + " opnieuw verstuurd!")
      << "the reply text comes first";
}

TEST_F(MsgHistoryTest, FailedResendLeavesNoTrace) {
  const int32_t nMsg = AddMsg({.nType = 315, .sUuid = "first-uuid"});
  // Makes the delivery fail after the file and the new number were prepared, so there is something
  // to take back.
  m_Sender.m_bThrow = true;
  std::vector<std::string> Shown;
  TMsgResendHooks Hooks;
  Hooks.DisplaySoapException = [&](const std::string& s, bool bIsSend) {
    EXPECT_TRUE(bIsSend);
    Shown.push_back(s);
  };
  EXPECT_FALSE(ResendStoredMessage(*m_Dm, nMsg, 315, Hooks));
  EXPECT_EQ(Shown.size(), 1u);
  EXPECT_EQ(m_Sender.m_Pushes.size(), 1u) << "the delivery was tried";
  // Old number, no resend record and no file: the message is as it was before, and a reply to the
  // first delivery can still find it.
  EXPECT_EQ(m_Dm->DbGetStr(FormatUS("SELECT FUUID FROM MSG_HDR WHERE FID = %d", nMsg)), "first-uuid");
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM MSG_RESEND"), 0);
  EXPECT_TRUE(OutboxFiles().empty());

  // A refused delivery is no resend either.
  m_Sender.m_bThrow = false;
  // Now the delivery returns normally but is not confirmed. It must be undone in the same way, and
  // the user is told through the same hook.
  m_Sender.m_bAnswer = false;
  EXPECT_FALSE(ResendStoredMessage(*m_Dm, nMsg, 315, Hooks));
  ASSERT_EQ(Shown.size(), 2u);
  EXPECT_THAT(Shown.back(), HasSubstr("niet door Vecozo bevestigd"));
  EXPECT_EQ(m_Dm->DbGetStr(FormatUS("SELECT FUUID FROM MSG_HDR WHERE FID = %d", nMsg)), "first-uuid");
  EXPECT_TRUE(OutboxFiles().empty());

  // The start/stop writer: called with the resend flag; without it a start cannot be sent again.
  const int32_t nStart = AddMsg({.nType = 305});
  // Type 305 is written by the hook and not by the sender. With the hook unset the resend fails
  // with a notice instead of calling an empty std::function.
  EXPECT_FALSE(ResendStoredMessage(*m_Dm, nStart, 305, Hooks));
  EXPECT_THAT(Shown.back(), HasSubstr("niet beschikbaar"));
  // Leaves a file behind and then fails, as a lost connection would. The file is named by the
  // number read at that moment, with -RESENT inside the braces where the 315 has it after them.
  // The return type is spelled out because a body that only throws would be deduced as void.
  Hooks.WriteToXML3057_AndSoap = [&](int32_t nID, bool bResend) -> std::string {
    EXPECT_EQ(nID, nStart);
    EXPECT_TRUE(bResend);
    const std::string sUuid = m_Dm->DbGetStr(FormatUS("SELECT FUUID FROM MSG_HDR WHERE FID = %d", nID));
    const std::string sFile = OutboxDir() + "/x WMO305 P1 CID-{" + sUuid + "-RESENT}.xml";
    WriteTextFile(sFile, "<x/>");
    throw EZqError("Service niet bereikbaar");
  };
  EXPECT_FALSE(ResendStoredMessage(*m_Dm, nStart, 305, Hooks));
  EXPECT_EQ(Shown.back(), "Service niet bereikbaar");
  // The file came from the hook, so the resend has to find and remove it by the message's number.
  EXPECT_TRUE(OutboxFiles().empty());
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM MSG_RESEND"), 0);
}

// The database file is read-only when the connection opens it again (a shared copy swapped in):
// a resend is refused with the database's Dutch notice, never as a failed delivery, and nothing
// of it is kept or sent. In a child without the super-user's file rights.
TEST_F(MsgHistoryTest, AResendOnAReadOnlyDatabaseIsNoFailedDelivery) {
  const int32_t nMsg = AddMsg({.nType = 315, .sUuid = "first-uuid"});
  // Closed first, because file rights are checked on opening: a connection that is already open
  // would go on writing.
  m_Dm->CloseDatabase();
  std::filesystem::permissions(m_sDbFile, std::filesystem::perms(0400));
  // What happens in the child does not reach this process: changes to m_Dm, Shown or m_Sender stay
  // there. All findings are therefore packed into the one string that comes back.
  const std::string sAnswer = RunWithoutFileRights([&] {
    m_Dm->OpenDatabase(m_sDbFile, m_Secrets);
    std::vector<std::string> Shown;
    TMsgResendHooks Hooks;
    Hooks.DisplaySoapException = [&](const std::string& s, bool) { Shown.push_back(s); };
    // The exception has to leave ResendStoredMessage. If it were treated as a failed delivery it
    // would go to the hook, and Shown would not be empty.
    const std::string sRaised = ErrorOf([&] { ResendStoredMessage(*m_Dm, nMsg, 315, Hooks); });
    return sRaised + "|shown " + std::to_string(Shown.size()) + "|pushes " + std::to_string(m_Sender.m_Pushes.size()) +
           "|files " + std::to_string(OutboxFiles().size());
  });
  // Write access is given back before the checks, so the database can be opened again below and
  // cleaned up afterwards.
  std::filesystem::permissions(m_sDbFile, std::filesystem::perms(0600));
  EXPECT_EQ(sAnswer, SqlStoreFaultText(TSqlStoreFault::sfkReadOnly, m_sDbFile) + "|shown 0|pushes 0|files 0");
  // The child opened its own connection; here the database is still closed from above.
  m_Dm->OpenDatabase(m_sDbFile, m_Secrets);
  EXPECT_EQ(m_Dm->DbGetStr(FormatUS("SELECT FUUID FROM MSG_HDR WHERE FID = %d", nMsg)), "first-uuid");
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM MSG_RESEND"), 0);
}

TEST_F(MsgHistoryTest, HeaderNamesTheDecisionNumberOnlyWhenOneWasGiven) {
  TProduct P;
  P.ReadFromDB(m_nProd);
  // Changed only in memory: 0 stands for no decision number, whatever the fixture stored.
  P.nBeschikNr = 0;
  const std::string sWithout = MsgHistoryHeaderText(P);
  EXPECT_EQ(sWithout.find("beschikking"), std::string::npos) << sWithout;
  P.nBeschikNr = 4711;
  // Comparing with the first text shows that the number is added at the end, after five blanks,
  // and that nothing else in the header changes.
  EXPECT_EQ(MsgHistoryHeaderText(P), sWithout + "     beschikking 4711");
}

TEST_F(MsgHistoryTest, EmptyHistory) {
  const TZqGridData G = Grid();
  EXPECT_EQ(G.RowCount(), 0);
  // A copy, because the call needs a grid it may write to. Without rows it must return 0 and not
  // touch a cell.
  TZqGridData G2 = G;
  EXPECT_EQ(ChangeMsgViewStates(*m_Dm, G2, true), 0);
}

}  // namespace
