// A claim message keeps the state its answers give: the 325 import, the archive and
// a later re-activation agree, with and without credit lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "claims/Hours.h"
#include "database/DataModule.h"
#include "support/InboxFixture.h"

namespace {

// Builds a claim of three lines per case, answers it through an inbox file with one return code
// per line, and checks the state the header ends up with. The same header is then overwritten with
// state 6 and recalculated, which must lead back to the state the import gave. SetUp has to run
// first, because the lines and headers refer to its trajectory, its DC row 1 and its three active
// periods. The cases share one database, so each works on a message of its own and takes its line
// references from that message's id.
constexpr const char* kGrant = "0200";
constexpr const char* kReject = "8128";

class ClaimAnswerStateTest : public TInboxFixture {
 protected:
  void SetUp() override {
    TInboxFixture::SetUp();
    m_nProd = AddClientAndTrajectory(999990019, 0, 5001);
    m_Dm->DbExecSQL("INSERT INTO DC (FID) VALUES (1)");
    // Each line claims its own active period.
    for (int i = 1; i <= 3; ++i)
      m_Dm->DbExecSQL("INSERT INTO ACTIVE_PROD_PERIODS (FID, FPROD, FSTART) VALUES (:P1, :P2, :P3)",
                      {std::to_string(i), std::to_string(m_nProd), std::to_string(45000 + i)});
  }
  // A sent claim of three lines of 50 euro; the third is a credit line when bCredit.
  int32_t AddClaim(bool bCredit) {
    const int32_t nMsg = AddSentMsg(323, m_nProd);
    const std::string sM = std::to_string(nMsg);
    m_Dm->DbExecSQL("INSERT INTO MSG_HDR_303 (FMSG, FDC, FIS_INVOICE, FDC_INV_NBR, FDC_INGEDIEND, FDC_STATE) "
                    "VALUES (:P1, 1, 0, '', 0, 2)",
                    {sM});
    for (int i = 1; i <= 3; ++i) {
      const bool bLineCredit = bCredit && i == 3;
      // A credit line has a negative FUREN_RVOL and total but keeps a positive volume and tariff.
      // With bCredit the claim therefore adds up to 5000 + 5000 - 5000 = 5000 cents.
      m_Dm->DbExecSQL("INSERT INTO MSG_PROD_303_LINE (FMSG, FPROD, FACT_PROD_PERIOD, FIS_CREDIT, FLINE_REF, FSTART, "
                      "FSTOP, FUREN_RVOL, FDC_VOL, FDC_EENHEID, FDC_TARIEF, FDC_TOTAL) "
                      "VALUES (:P1, :P2, :P3, :P4, :P5, 1, 2, :P6, 1, 4, 5000, :P7)",
                      {sM, std::to_string(m_nProd), std::to_string(i), bLineCredit ? "1" : "0", Ref(nMsg, i),
                       bLineCredit ? "-1" : "1", bLineCredit ? "-5000" : "5000"});
    }
    return nMsg;
  }
  // Message 12 gets the references 121, 122 and 123. The answer file is filled from the same
  // function, so its references match the stored lines.
  static std::string Ref(int32_t nMsg, int i) { return std::to_string(nMsg * 10 + i); }
  int State(int32_t nMsg) {
    return Count("SELECT FDC_STATE FROM MSG_HDR_303 WHERE FMSG = :P1", {std::to_string(nMsg)});
  }
  int32_t m_nProd = 0;
};

TEST_F(ClaimAnswerStateTest, ImportArchiveAndReactivationAgree) {
  struct {
    const char* sName;
    bool bCredit;  // the third line is a credit line
    const char* sRet[3];
    TDeclareState Expected;
  } const Cases[] = {
      {"all granted", false, {kGrant, kGrant, kGrant}, dsToPay},
      {"all rejected", false, {kReject, kReject, kReject}, dsAllBad},
      {"mixed", false, {kGrant, kReject, kGrant}, dsSomeOK},
      {"all granted with a credit", true, {kGrant, kGrant, kGrant}, dsToPay},
      {"all rejected with a credit", true, {kReject, kReject, kReject}, dsAllBad},
      {"credit granted, debits rejected", true, {kReject, kReject, kGrant}, dsSomeOK},
      {"credit rejected, debits granted", true, {kGrant, kGrant, kReject}, dsSomeOK},
  };
  int nCase = 0;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.sName);
    const int32_t nMsg = AddClaim(C.bCredit);
    const std::string sM = std::to_string(nMsg);
    std::map<std::string, std::string> Vars{{"IDENT", sM}};
    int64_t nSubmitted = 0, nGranted = 0;
    for (int i = 0; i < 3; ++i) {
      const bool bLineCredit = C.bCredit && i == 2;
      const int64_t nLine = bLineCredit ? -5000 : 5000;
      nSubmitted += nLine;
      // Compared as a std::string, because comparing two const char* would compare addresses and
      // not text.
      if (std::string(C.sRet[i]) == kGrant) nGranted += nLine;
      const std::string sNr = std::to_string(i + 1);
      Vars["REF" + sNr] = Ref(nMsg, i + 1);
      Vars["RET" + sNr] = C.sRet[i];
      Vars["DC" + sNr] = bLineCredit ? "C" : "D";
    }
    Vars["SUBMITTED"] = std::to_string(std::llabs(nSubmitted));
    Vars["SUBMITTED_DC"] = nSubmitted < 0 ? "C" : "D";
    // The file holds amounts without a sign, plus a letter for the direction. With only the credit
    // granted, nGranted is -5000 and goes out as 5000 with C.
    Vars["GRANTED"] = std::to_string(std::llabs(nGranted));
    Vars["GRANTED_DC"] = nGranted < 0 ? "C" : "D";
    const std::string sNr = std::to_string(++nCase);
    // The case number is the last digit of both ids, so no two cases share one. It has room for
    // one digit only.
    PutInInbox("wmo325_three_lines.xml", Vars, "c0ffee00-0000-4000-8000-00000000000" + sNr,
               "7ace0000-0000-4000-8000-00000000000" + sNr);
    EXPECT_TRUE(m_Dm->ImportAllFiles());
    EXPECT_TRUE(m_Host.m_Warnings.empty());
    EXPECT_EQ(State(nMsg), C.Expected);

    // Archived as the claims screen does, then re-activated.
    m_Dm->DbExecSQL("UPDATE MSG_HDR_303 SET FDC_STATE = 6, FDC_BETAALD = FDC_TOEGEKEND WHERE FMSG = :P1", {sM});
    // State 6 has replaced the imported state, so the result must come from the other stored data.
    // The returned value and the stored column are checked separately.
    EXPECT_EQ(RecalcDcMsgState(*m_Dm, nMsg), C.Expected);
    EXPECT_EQ(State(nMsg), C.Expected);
  }
}

}  // namespace
