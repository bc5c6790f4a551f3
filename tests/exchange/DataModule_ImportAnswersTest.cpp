// The answers to our own messages: claim answers 325 and 304, request answers 319
// with their 320 reply, and the retours 306, 308, 316 and 318.
#include <gtest/gtest.h>

#include <vector>

#include "components/ZQUtils.h"
#include "database/DataModule.h"
#include "support/InboxFixture.h"

namespace {

// Sets up what our side had already sent, so that the files in the Inbox have something to answer.
// The tests share one client and one trajectory, 5001, and add their own sent message to it; its
// key then goes into the answer file, which is how the import finds the message again.
class AnswersTest : public TInboxFixture {
 protected:
  void SetUp() override {
    TInboxFixture::SetUp();
    m_nProd = AddClientAndTrajectory(999990019, 0, 5001);
    // The claim lines of AddClaim point to DC 1 and to period 1, so both rows must be there before
    // a test adds a claim.
    m_Dm->DbExecSQL("INSERT INTO DC (FID) VALUES (1)");
    m_Dm->DbExecSQL("INSERT INTO ACTIVE_PROD_PERIODS (FID, FPROD, FSTART) VALUES (1, :P1, 45000)", {P()});
  }
  std::string P() const { return std::to_string(m_nProd); }
  // A sent claim of nType (323 or 303) with lines (reference, total in cents).
  int32_t AddClaim(int nType, const std::vector<std::pair<int, int>>& Lines, int nStad = 363) {
    // The message comes first, because its key is needed by the claim header and by every line
    // below.
    const int32_t nMsg = AddSentMsg(nType, m_nProd, nStad);
    const std::string sM = std::to_string(nMsg);
    // The invoice number is built from the message key, so it is different for each claim and a
    // test can work it out for the 304, which finds its claim by this number. The claim starts in
    // state 2 with no granted sum.
    m_Dm->DbExecSQL("INSERT INTO MSG_HDR_303 (FMSG, FDC, FIS_INVOICE, FDC_INV_NBR, FDC_INGEDIEND, FDC_STATE) "
                    "VALUES (:P1, 1, 0, :P2, 0, 2)",
                    {sM, "INV-" + sM});
    int nPeriod = 0;
    for (const auto& [nRef, nTotal] : Lines)
      m_Dm->DbExecSQL("INSERT INTO MSG_PROD_303_LINE (FMSG, FPROD, FACT_PROD_PERIOD, FIS_CREDIT, FLINE_REF, FSTART, "
                      "FSTOP, FUREN_RVOL, FDC_VOL, FDC_EENHEID, FDC_TARIEF, FDC_TOTAL) "
                      "VALUES (:P1, :P2, 1, :P3, :P4, 1, 2, 1, 1, 4, 1, :P5)",
                      {sM, P(), std::to_string(nPeriod++), std::to_string(nRef), std::to_string(nTotal)});
    return nMsg;
  }
  int32_t m_nProd = 0;
};

TEST_F(AnswersTest, ClaimAnswerWithGrantedAndRejectedLines) {
  const int32_t nMsg = AddClaim(323, {{101, 10000}, {102, 5000}});
  // Another claim with the same line reference stays untouched.
  const int32_t nOther = AddClaim(323, {{102, 700}});
  const std::string sM = std::to_string(nMsg);
  // The file is a template: IDENT, REF1 and REF2 are filled in here, as the message key is only
  // known once the claim has been added.
  PutInInbox("wmo325_granted_and_rejected.xml", {{"IDENT", sM}, {"REF1", "101"}, {"REF2", "102"}});
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  EXPECT_TRUE(m_Host.m_Warnings.empty());
  EXPECT_EQ(Str("SELECT FRET || '|' || FDC_IS_OK FROM MSG_PROD_303_LINE WHERE FMSG = :P1 AND FLINE_REF = 101", {sM}),
            "8001|1");
  EXPECT_EQ(Str("SELECT FRET || '|' || FDC_IS_OK FROM MSG_PROD_303_LINE WHERE FMSG = :P1 AND FLINE_REF = 102", {sM}),
            "8128|0");
  EXPECT_EQ(Str("SELECT FDC_STATE || '|' || FDC_TOEGEKEND FROM MSG_HDR_303 WHERE FMSG = :P1", {sM}), "4|10000");
  EXPECT_EQ(Str("SELECT FSTAD_REF_NBR || '|' || FRET || '|' || FDATUM_REPLY FROM MSG_HDR WHERE FID = :P1", {sM}),
            "GEM-325-1|0200|" + std::to_string(EncodeDate(2024, 3, 12)));
  EXPECT_EQ(Count("SELECT FVW_STATE FROM MSG_PROD WHERE FMSG = :P1", {sM}), 2);
  // COALESCE turns a missing code into a visible word, so a line without an answer cannot be
  // confused with one that got an empty code.
  EXPECT_EQ(Str("SELECT COALESCE(FRET, 'NULL') FROM MSG_PROD_303_LINE WHERE FMSG = :P1", {std::to_string(nOther)}),
            "NULL");
  EXPECT_GT(Count("SELECT COUNT(*) FROM MSG_XML WHERE FMSG = :P1", {sM}), 0);

  // The same answer again changes nothing and is archived.
  m_Dm->DbExecSQL("UPDATE MSG_HDR_303 SET FDC_STATE = 9 WHERE FMSG = :P1", {sM});
  PutInInbox("wmo325_granted_and_rejected.xml", {{"IDENT", sM}, {"REF1", "101"}, {"REF2", "102"}});
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  EXPECT_EQ(Count("SELECT FDC_STATE FROM MSG_HDR_303 WHERE FMSG = :P1", {sM}), 9);
  EXPECT_EQ(FilesIn(m_Host.m_sInbox + "Archive").size(), 2u);
}

TEST_F(AnswersTest, ClaimAnswerWithoutLinesApprovesEveryLine) {
  const int32_t nMsg = AddClaim(323, {{201, 1000}, {202, 2500}});
  const std::string sM = std::to_string(nMsg);
  PutInInbox("wmo325_header_only.xml", {{"IDENT", sM}});
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  // With no lines in the answer both claim lines count as granted: 1000 + 2500 = 3500, and the
  // state becomes 5 where a mixed answer gives 4.
  EXPECT_EQ(Str("SELECT FDC_STATE || '|' || FDC_TOEGEKEND FROM MSG_HDR_303 WHERE FMSG = :P1", {sM}), "5|3500");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_PROD_303_LINE WHERE FMSG = :P1 AND FRET = '0200' AND FDC_IS_OK = 1", {sM}),
            2);
}

// The granted sum is read in 64 bits: one beyond 32 bits refuses the answer instead of
// storing a wrapped amount.
TEST_F(AnswersTest, AGrantedSumBeyond32BitsRefusesTheAnswer) {
  // Each line fits in a signed 32-bit integer, whose limit is 2147483647, but the sum of
  // 3000000000 does not. Wrapped to 32 bits it would be stored as -1294967296.
  const int32_t nBeyond = AddClaim(323, {{221, 1500000000}, {222, 1500000000}});
  const std::string sM = std::to_string(nBeyond);
  PutInInbox("wmo325_header_only.xml", {{"IDENT", sM}});
  EXPECT_FALSE(m_Dm->ImportAllFiles());
  ASSERT_EQ(m_Host.m_Warnings.size(), 1u);
  EXPECT_NE(m_Host.m_Warnings[0].find("Bedrag of aantal buiten bereik: 3000000000"), std::string::npos)
      << m_Host.m_Warnings[0];
  // These are still the values AddClaim left, state 2 and no sum, so the refused answer did not
  // close the claim.
  EXPECT_EQ(Str("SELECT FDC_STATE || '|' || COALESCE(FDC_TOEGEKEND, 'NULL') FROM MSG_HDR_303 WHERE FMSG = :P1", {sM}),
            "2|NULL");
}

TEST_F(AnswersTest, ClaimAnswerLinksOnlyToAClaimOfTheSameMunicipality) {
  m_Dm->DbExecSQL("INSERT INTO GEMEENTEN (FCODE, FNAAM) VALUES (344, 'Gemeente Utrecht')");
  // The key in the answer is right, but this claim went to 344, while the same file answers claims
  // of 363 in the other tests. A matching key alone must not be enough to link them.
  const int32_t nMsg = AddClaim(323, {{301, 1000}}, 344);
  PutInInbox("wmo325_header_only.xml", {{"IDENT", std::to_string(nMsg)}});
  EXPECT_FALSE(m_Dm->ImportAllFiles());
  ASSERT_EQ(m_Host.m_Warnings.size(), 1u);
  EXPECT_NE(m_Host.m_Warnings[0].find("NIET gevonden!"), std::string::npos);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_PROD_303_LINE WHERE FRET IS NOT NULL"), 0);
}

TEST_F(AnswersTest, AnswerToAClaimAnsweredByHandReopensItAndTakesTheAnswer) {
  const int32_t nMsg = AddClaim(323, {{401, 1000}, {402, 2000}});
  const std::string sM = std::to_string(nMsg);
  // This and the next two updates imitate a claim that the user has rejected by hand: a result on
  // the header, state 3 with nothing granted, and a remark on the lines that begins with
  // HANDMATIG.
  m_Dm->DbExecSQL("UPDATE MSG_HDR SET FRET = '0200' WHERE FID = :P1", {sM});
  m_Dm->DbExecSQL("UPDATE MSG_HDR_303 SET FDC_STATE = 3, FDC_TOEGEKEND = 0 WHERE FMSG = :P1", {sM});
  m_Dm->DbExecSQL("UPDATE MSG_PROD_303_LINE SET FRET = '9999', FREMARKS_REPLY = 'HANDMATIG afgekeurd' WHERE FMSG = :P1",
                  {sM});
  PutInInbox("wmo325_header_only.xml", {{"IDENT", sM}});
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  // The import succeeds, yet the user is told, because a decision made by hand is being replaced.
  ASSERT_EQ(m_Host.m_Warnings.size(), 1u);
  EXPECT_NE(m_Host.m_Warnings[0].find("zelf al HANDMATIG had goed-/afgekeurd"), std::string::npos);
  EXPECT_EQ(Str("SELECT FDC_STATE || '|' || FDC_TOEGEKEND FROM MSG_HDR_303 WHERE FMSG = :P1", {sM}), "5|3000");
  // The remarks made by hand must be gone as well, or the lines would show a rejection next to a
  // granted amount.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_PROD_303_LINE WHERE FMSG = :P1 AND FREMARKS_REPLY = ''", {sM}), 2);
}

TEST_F(AnswersTest, AFailingAnswerRollsBackTheReopeningToo) {
  const int32_t nMsg = AddClaim(323, {{501, 1000}});
  const std::string sM = std::to_string(nMsg);
  // As in the test before, the claim is first answered by hand, so that the import has something
  // to reopen before it fails.
  m_Dm->DbExecSQL("UPDATE MSG_HDR SET FRET = '0200' WHERE FID = :P1", {sM});
  m_Dm->DbExecSQL("UPDATE MSG_PROD_303_LINE SET FRET = '9999', FREMARKS_REPLY = 'HANDMATIG' WHERE FMSG = :P1", {sM});
  // The answer names a client the claim does not have.
  m_Dm->DbExecSQL("UPDATE MSG_CLIENT SET FBSN = 0 WHERE FMSG = :P1", {sM});
  // REF1 names a line that exists; the refusal has to come from the client and not from an unknown
  // reference.
  PutInInbox("wmo325_granted_and_rejected.xml", {{"IDENT", sM}, {"REF1", "501"}, {"REF2", "502"}});
  EXPECT_FALSE(m_Dm->ImportAllFiles());
  ASSERT_EQ(m_Host.m_Warnings.size(), 2u);  // the reopening notice, then the refusal
  // The message shows the BSN masked, with only its last two digits: 999990019 appears as xxxxx19.
  EXPECT_NE(m_Host.m_Warnings[1].find("325 bericht MsgID=" + sM + " verwerken MISLUKT! [E:MSG_CLIENT record voor MSG=" +
                                      sM + " BSN=xxxxx19 bestaat niet!]"),
            std::string::npos);
  // The code and the remark set by hand are back, so the reopening belongs to the same transaction
  // as the answer. Were it committed on its own, the user's decision would be lost although the
  // answer was refused.
  EXPECT_EQ(Str("SELECT FRET || FREMARKS_REPLY FROM MSG_PROD_303_LINE WHERE FMSG = :P1", {sM}), "9999HANDMATIG");
  EXPECT_EQ(Str("SELECT FRET FROM MSG_HDR WHERE FID = :P1", {sM}), "0200");
  EXPECT_EQ(FilesIn(m_Host.m_sTrash).size(), 1u);
}

TEST_F(AnswersTest, OlderClaimAnswerGrantsALineOnlyWhenItGrantsAtLeastTheClaim) {
  // The answer grants 90 euro (and computes 90 euro) for the line.
  const struct {
    const char* sName;
    // In cents. The grant is 9000, so the three cases lie above it, on it and below it.
    int nClaimed;
    const char* sLine;   // FRET|FDC_IS_OK|FREMARKS_REPLY
    // The granted sum never exceeds the claim: a claim of 8000 stays at 8000 although 9000 was
    // granted, and a line granted for less than was claimed adds nothing.
    const char* sState;  // FDC_STATE|FDC_TOEGEKEND
  } Cases[] = {
      {"less than claimed", 10000,
       "0200|0|Tarief [Ingediend € 100,00, maar gemeente heeft € 90,00 berekend en € 90,00 toegekend]", "3|0"},
      {"exactly the claim", 9000, "0200|1|Tarief", "5|9000"},
      {"more than claimed", 8000,
       "0200|1|Tarief [Gemeente heeft meer toegekend dan wij berekend hebben: Ingediend € 80,00, Gemeenteberekend "
       "€ 90,00 Toegekend € 90,00]",
       "5|8000"},
  };
  int nRef = 600;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.sName);
    // The references run 601, 602, 603; the last answer of this test names 603 again.
    const std::string sRef = std::to_string(++nRef);
    const int32_t nMsg = AddClaim(303, {{nRef, C.nClaimed}});
    const std::string sM = std::to_string(nMsg);
    // The template fills in only the invoice number and the line, so each 304 arrives with the
    // same reference of the municipality. Renaming it on the earlier claims keeps the next file
    // from being taken for a repeat.
    m_Dm->DbExecSQL("UPDATE MSG_HDR SET FSTAD_REF_NBR = 'ander' WHERE FMSG_TYPE = 303 AND FID <> :P1", {sM});
    PutInInbox("wmo304_granted_90.xml", {{"INV", "INV-" + sM}, {"REF1", sRef}});
    EXPECT_TRUE(m_Dm->ImportAllFiles());
    EXPECT_EQ(Str("SELECT FRET || '|' || FDC_IS_OK || '|' || FREMARKS_REPLY FROM MSG_PROD_303_LINE WHERE FMSG = :P1",
                  {sM}),
              C.sLine);
    EXPECT_EQ(Str("SELECT FDC_STATE || '|' || FDC_TOEGEKEND FROM MSG_HDR_303 WHERE FMSG = :P1", {sM}), C.sState);
    // The remark for the client is the same in the three cases; only the line tells whether and
    // why the grant differed.
    EXPECT_EQ(Str("SELECT FREMARKS_REPLY FROM MSG_CLIENT WHERE FMSG = :P1", {sM}), "Zie toelichting");
  }
  // A second answer finds no unanswered claim any more.
  m_Host.m_Warnings.clear();
  // Keys rise, so the highest one is the claim of the last case, which has been answered by now.
  const std::string sM = std::to_string(m_Dm->DbGetInt("SELECT MAX(FID) FROM MSG_HDR WHERE FMSG_TYPE = 303"));
  // Renamed once more, or the file would be archived as a repeat and would not get as far as
  // looking for an open claim.
  m_Dm->DbExecSQL("UPDATE MSG_HDR SET FSTAD_REF_NBR = 'ander' WHERE FID = :P1", {sM});
  PutInInbox("wmo304_granted_90.xml", {{"INV", "INV-" + sM}, {"REF1", "603"}});
  EXPECT_FALSE(m_Dm->ImportAllFiles());
  ASSERT_EQ(m_Host.m_Warnings.size(), 1u);
  EXPECT_NE(m_Host.m_Warnings[0].find("DeclarantFactuurNummer INV-" + sM + " NIET gevonden!"), std::string::npos);
}

// ---- 319 and 320 -------------------------------------------------------------

TEST_F(AnswersTest, RejectionOfAChangeRequestNamingTheRightMunicipality) {
  const int32_t n317 = AddSentMsg(317, m_nProd);
  const std::string s317 = std::to_string(n317);
  m_Dm->DbExecSQL("INSERT INTO MSG_HDR_317 (FMSG, FBSN, FFIN, FREDEN_VZK, FSTATUS) VALUES (:P1, 999990019, 1, 1, 1)",
                  {s317});
  m_Dm->DbExecSQL("INSERT INTO MSG_PROD_317_LINE (FMSG, FTWS_NR) VALUES (:P1, 5001)", {s317});
  // The second line asks for a new product, so the request holds both kinds of line and the
  // rejection has to reach both.
  m_Dm->DbExecSQL("INSERT INTO MSG_PROD_317_LINE (FMSG, FTWS_NR, FNEW_PRODCAT) VALUES (:P1, 0, 2)", {s317});
  // SetUp made the trajectory with FFIN 0. The answer is a JW message, and the 317 above has FFIN
  // 1, so the trajectory has to follow.
  m_Dm->DbExecSQL("UPDATE PRODUCTEN SET FFIN = 1");
  m_Host.m_bUseSoap = true;
  PutInInbox("jw319_afgewezen_317.xml", {{"REF", s317}});
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  EXPECT_TRUE(m_Host.m_Warnings.empty());
  const std::string s319 = Str("SELECT FID FROM MSG_HDR WHERE FMSG_TYPE = 319");
  EXPECT_EQ(Str("SELECT FREMARKS FROM MSG_CLIENT WHERE FMSG = :P1", {s319}),
            "317 Bericht met Verzoek-ref " + s317 + " is afgewezen (Geen contract). Juiste gemeente is Utrecht");
  // The right municipality is kept as a text of four digits, while the remark above gives its
  // name. The rejection closes the request: its state goes from 1 to 5.
  EXPECT_EQ(Str("SELECT FUSE_OTHER_TOWN || '|' || FREDEN_AFW || '|' || FSTATUS FROM MSG_HDR_317 WHERE FMSG = :P1", {s317}),
            "0344|3|5");
  // The file rejects the request as a whole, so both lines get answer 3.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_PROD_317_LINE WHERE FMSG = :P1 AND FANTWOORD = 3", {s317}), 2);
  EXPECT_EQ(Count("SELECT FVW_STATE FROM MSG_PROD WHERE FMSG = :P1", {s319}), 2);
  EXPECT_EQ(Str("SELECT FRET FROM MSG_HDR WHERE FID = :P1", {s319}), "0200");
  const auto Out = FilesIn(m_Host.m_sOutbox);
  ASSERT_EQ(Out.size(), 1u);
  // A 320 is named after the request that was answered, with Ref and the key of our 317, where a
  // 302 carries P and the key of a trajectory.
  EXPECT_EQ(Out[0].rfind("2024-03-15 JW320 Ref" + s317 + " CID-{", 0), 0u);
  ASSERT_EQ(m_Host.m_Sender.m_Pushes.size(), 1u);
  const auto& Push = m_Host.m_Sender.m_Pushes[0];
  EXPECT_EQ(Push.nMsgType, 320);
  EXPECT_NE(Push.sContent.find("<jw320:BerichtCode>489</jw320:BerichtCode>"), std::string::npos);
  EXPECT_NE(Push.sContent.find("<jw320:ReferentieAanbieder>" + s317 + "</jw320:ReferentieAanbieder>"),
            std::string::npos);
  EXPECT_NE(Push.sContent.find("<jw320:VerzoekAntwoord>1</jw320:VerzoekAntwoord>"), std::string::npos);

  // Imported again: nothing new.
  PutInInbox("jw319_afgewezen_317.xml", {{"REF", s317}});
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR WHERE FMSG_TYPE = 319"), 1);
  EXPECT_EQ(FilesIn(m_Host.m_sOutbox).size(), 1u);
}

TEST_F(AnswersTest, AnswersUnderInvestigationFor317And315) {
  const int32_t n317 = AddSentMsg(317, m_nProd);
  const std::string s317 = std::to_string(n317);
  m_Dm->DbExecSQL("INSERT INTO MSG_HDR_317 (FMSG, FBSN, FFIN, FREDEN_VZK, FSTATUS) VALUES (:P1, 999990019, 0, 1, 1)",
                  {s317});
  m_Dm->DbExecSQL("INSERT INTO MSG_PROD_317_LINE (FMSG, FTWS_NR) VALUES (:P1, 5001)", {s317});
  PutInInbox("wmo319_onderzoek_317.xml", {{"REF", s317}});
  // The JW request needs a trajectory of its own, with FFIN 1 and no allocation number yet.
  const int32_t nJwProd = AddClientAndTrajectory(999990019, 1, 0, 45, "45A01");
  const int32_t n315 = AddSentMsg(315, nJwProd);
  PutInInbox("jw319_onderzoek_315.xml", {{"REF", std::to_string(n315)}});
  // Joins key, allocation number and FAAN of the trajectories into one string, so a single
  // comparison after the import shows whether any of them moved.
  const std::string sProdBefore = Str("SELECT GROUP_CONCAT(FID || FTWS_NR || FAAN) FROM PRODUCTEN");
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  EXPECT_TRUE(m_Host.m_Warnings.empty());
  // Being under investigation is not a decision: the request gets the date and state 2, and its
  // lines stay at answer 0.
  EXPECT_EQ(Str("SELECT FDATUM_319_IO || '|' || FSTATUS FROM MSG_HDR_317 WHERE FMSG = :P1", {s317}),
            std::to_string(EncodeDate(2024, 3, 6)) + "|2");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_PROD_317_LINE WHERE FANTWOORD <> 0"), 0);
  EXPECT_EQ(Str("SELECT GROUP_CONCAT(FID || FTWS_NR || FAAN) FROM PRODUCTEN"), sProdBefore);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_CLIENT WHERE FREMARKS = :P1",
                  {"315 Bericht met Verzoek-ref " + std::to_string(n315) + " is in onderzoek"}),
            1);
  // Each of the two answers is confirmed with its own 320, even though nothing has been decided
  // yet.
  EXPECT_EQ(FilesIn(m_Host.m_sOutbox).size(), 2u);
}

TEST_F(AnswersTest, RequestAnswersThatCannotBeLinkedAreRefused) {
  // A reference to a request of another municipality, and one to a message that is no request.
  m_Dm->DbExecSQL("INSERT INTO GEMEENTEN (FCODE, FNAAM) VALUES (344, 'Gemeente Utrecht')");
  const int32_t nOther = AddSentMsg(315, m_nProd, 344);
  const int32_t nClaim = AddSentMsg(323, m_nProd);
  PutInInbox("wmo319_onderzoek_317.xml", {{"REF", std::to_string(nOther)}});
  PutInInbox("jw319_onderzoek_315.xml", {{"REF", std::to_string(nClaim)}});
  EXPECT_FALSE(m_Dm->ImportAllFiles());
  // Each file is refused by itself, so one that cannot be linked does not keep the next from being
  // read.
  ASSERT_EQ(m_Host.m_Warnings.size(), 2u);
  EXPECT_NE(m_Host.m_Warnings[0].find("Bericht 319 kon niet met 315 of 317 bericht gekoppeld worden"),
            std::string::npos);
  // No header stays behind and no 320 goes out, so the municipality is not told that an answer was
  // accepted when it belongs to none of our requests.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR WHERE FMSG_TYPE = 319"), 0);
  EXPECT_TRUE(FilesIn(m_Host.m_sOutbox).empty());
}

// ---- retours ------------------------------------------------------------------

TEST_F(AnswersTest, RetoursRecordTheResultCodeOnOurMessage) {
  struct {
    int nOurType;
    const char* sFile;
    int nFin;
    // The file without a code gives 0200, so a retour that reports nothing counts as accepted.
    const char* sRet;
  } Cases[] = {
      {305, "wmo306_no_code.xml", 0, "0200"},
      {307, "wmo308_client_code.xml", 0, "0233"},
      {315, "jw316_product_code.xml", 1, "9001"},
  };
  for (const auto& c : Cases) {
    // FFIN has to fit the file, 0 for the WMO files and 1 for the JW file. The update covers the
    // whole table, which works because there is just one trajectory here.
    m_Dm->DbExecSQL("UPDATE PRODUCTEN SET FFIN = :P1", {std::to_string(c.nFin)});
    const int32_t nMsg = AddSentMsg(c.nOurType, m_nProd);
    const std::string sM = std::to_string(nMsg);
    PutInInbox(c.sFile, {{"IDENT", sM}});
    EXPECT_TRUE(m_Dm->ImportAllFiles()) << c.sFile;
    EXPECT_TRUE(m_Host.m_Warnings.empty()) << c.sFile;
    EXPECT_EQ(Str("SELECT FRET FROM MSG_HDR WHERE FID = :P1", {sM}), c.sRet) << c.sFile;
    // The code ends up on both the header and the client, whichever level of the file it came
    // from: the 9001 reported for a product is found here too.
    EXPECT_EQ(Str("SELECT FRET FROM MSG_CLIENT WHERE FMSG = :P1", {sM}), c.sRet) << c.sFile;
    EXPECT_EQ(Count("SELECT FVW_STATE FROM MSG_PROD WHERE FMSG = :P1", {sM}), 2) << c.sFile;
    // The type of a retour is ours plus one, so 305 expects GEM-306-. These 8 characters are
    // compared and the number after them is left out.
    EXPECT_EQ(Str("SELECT FSTAD_REF_NBR FROM MSG_HDR WHERE FID = :P1", {sM}).substr(0, 8), "GEM-" + std::to_string(c.nOurType + 1) + "-") << c.sFile;
    // The same retour again: nothing changes.
    m_Dm->DbExecSQL("UPDATE MSG_PROD SET FVW_STATE = 1 WHERE FMSG = :P1", {sM});
    PutInInbox(c.sFile, {{"IDENT", sM}});
    EXPECT_TRUE(m_Dm->ImportAllFiles()) << c.sFile;
    // The first import had set 2 and the test put 1 back, so a retour handled twice would show up
    // as 2.
    EXPECT_EQ(Count("SELECT FVW_STATE FROM MSG_PROD WHERE FMSG = :P1", {sM}), 1) << c.sFile;
  }
}

TEST_F(AnswersTest, ChangeRequestRetourAnswersTheDeniedLines) {
  const int32_t n317 = AddSentMsg(317, m_nProd);
  const std::string s317 = std::to_string(n317);
  m_Dm->DbExecSQL("INSERT INTO MSG_PROD_317_LINE (FMSG, FTWS_NR) VALUES (:P1, 5001)", {s317});
  m_Dm->DbExecSQL("INSERT INTO MSG_PROD_317_LINE (FMSG, FTWS_NR) VALUES (:P1, 5002)", {s317});
  // A line for a new product has no allocation number to be recognised by; category, code and
  // start say what it asks for.
  m_Dm->DbExecSQL("INSERT INTO MSG_PROD_317_LINE (FMSG, FTWS_NR, FNEW_PRODCAT, FNEW_PRODCODE, FNEW_BEGIN) "
                  "VALUES (:P1, 0, 2, '02A01', :P2)",
                  {s317, std::to_string(EncodeDate(2024, 4, 1))});
  PutInInbox("wmo318_mixed.xml", {{"IDENT", s317}});
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  // The subquery fixes the order, since GROUP_CONCAT has none of its own. Only 5002 is denied and
  // gets 3; 5001 gets 1, and the line for the new product, with number 0, stays at 0.
  EXPECT_EQ(Str("SELECT GROUP_CONCAT(FTWS_NR || ':' || FANTWOORD, ' ') FROM "
                "(SELECT * FROM MSG_PROD_317_LINE WHERE FMSG = :P1 ORDER BY FTWS_NR DESC)",
                {s317}),
            "5002:3 5001:1 0:0");
  // The text counts the lines with answer 3 against all lines of the request, here 1 of 3. The
  // request as a whole is still open, which the end of the sentence tells the user.
  EXPECT_EQ(Str("SELECT FRET || '|' || FREMARKS_REPLY FROM MSG_CLIENT WHERE FMSG = :P1", {s317}),
            "8012|Gemeente heeft verzoek ontvangen en 1 van 3 trajecten direct afgewezen (wordt nog nader onderzocht "
            "door gemeente).");
}

TEST_F(AnswersTest, RetourForAMessageOfAnotherTypeOrMunicipalityIsRefused) {
  m_Dm->DbExecSQL("INSERT INTO GEMEENTEN (FCODE, FNAAM) VALUES (344, 'Gemeente Utrecht')");
  // Each message breaks one condition: a 306 answers a 305 and not a 307, and the second message
  // is a 305 but went to 344. Both keys exist, so it is not a missing row that causes the refusal.
  const int32_t nWrongType = AddSentMsg(307, m_nProd);
  const int32_t nWrongStad = AddSentMsg(305, m_nProd, 344);
  PutInInbox("wmo306_no_code.xml", {{"IDENT", std::to_string(nWrongType)}});
  PutInInbox("wmo306_no_code.xml", {{"IDENT", std::to_string(nWrongStad)}});
  EXPECT_FALSE(m_Dm->ImportAllFiles());
  ASSERT_EQ(m_Host.m_Warnings.size(), 2u);
  EXPECT_NE(m_Host.m_Warnings[0].find("WMO305 Bericht behorend bij WMO306 bericht met Identificatie"),
            std::string::npos);
  // Neither message may have taken a result code, or it would pass for answered when its real
  // retour arrives.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR WHERE FRET IS NOT NULL"), 0);
}

}  // namespace
