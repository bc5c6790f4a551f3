// An allocation request (315) whose delivery went out whole and lost its answer, sent
// first or again from the message history, against the local VECOZO stand-in: kept with
// what it was sent under, told as maybe received, and asked about before it goes again.
// One refused before it went out, or by VECOZO, did not arrive.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "care/MsgHistory.h"
#include "care/Trajectories.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "support/MsgHistoryFixture.h"
#include "support/VecozoLink.h"

namespace fs = std::filesystem;

namespace {

class LostAnswerTest : public TMsgHistoryFixture {
 protected:
  void SetUp() override {
    TMsgHistoryFixture::SetUp();
    m_Link = std::make_unique<TVecozoLink>(*m_Dm, m_TempDir.Path());
  }
  void TearDown() override {
    m_Link.reset();
    TMsgHistoryFixture::TearDown();
  }
  std::string Uuid(int32_t nMsg) { return m_Dm->DbGetStr(FormatUS("SELECT FUUID FROM MSG_HDR WHERE FID = %d", nMsg)); }
  bool InOutbox(const std::string& sPart) {
    for (const auto& P : OutboxFiles())
      if (P.filename().string().find(sPart) != std::string::npos) return true;
    return false;
  }
  // Whether the delivery just tried may have arrived, as the stand-in played it.
  bool MayHaveArrived(const TDeliveryEndCase& C) {
    return C.End == TDeliveryEnd::TimedOut ? DeliveryWasRead(*m_Link) : C.bMayHaveArrived;
  }
  std::unique_ptr<TVecozoLink> m_Link;
};

TEST_F(LostAnswerTest, AResentRequestWhoseAnswerIsLostKeepsItsNewConversation) {
  int n = 0;
  for (const TDeliveryEndCase& C : kDeliveryEnds) {
    SCOPED_TRACE(C.sName);
    const std::string sOld = Format("00000000-0000-4000-8000-%.12d", ++n);
    const int32_t nMsg = AddMsg({.nType = 315, .sUuid = sOld});
    std::vector<std::string> Shown;
    TMsgResendHooks Hooks;
    Hooks.DisplaySoapException = [&](const std::string& s, bool) { Shown.push_back(s); };
    PrepareDeliveryEnd(*m_Link, C.End);
    std::string sLost;
    const TMsgResendResult R = ResendStoredMessage(*m_Dm, nMsg, 315, Hooks, &sLost);
    const bool bMaybe = MayHaveArrived(C);
    ResetDeliveryEnd(*m_Link);
    const int32_t nResends = m_Dm->DbGetInt(FormatUS("SELECT COUNT(*) FROM MSG_RESEND WHERE FMSG = %d", nMsg));
    if (bMaybe) {
      EXPECT_EQ(R, mrMaybeSent);
      EXPECT_TRUE(Shown.empty()) << Shown.front();
      // VECOZO has it under the new conversation: the message keeps it, its record and file.
      EXPECT_NE(Uuid(nMsg), sOld);
      EXPECT_EQ(nResends, 1);
      EXPECT_TRUE(InOutbox(Uuid(nMsg)));
      EXPECT_NE(MaybeReceivedText(sLost).find("mogelijk al ontvangen"), std::string::npos);
      EXPECT_TRUE(m_Dm->MessageMaybeSent(nMsg));
      // The next resend asks the maybe-sent question first.
      EXPECT_EQ(MsgResendConfirmText(ReadMsgResendInfo(*m_Dm, nMsg)).rfind("Dit bericht is mogelijk al ontvangen", 0),
                0u);
      // Accepted at last: the question goes.
      EXPECT_EQ(ResendStoredMessage(*m_Dm, nMsg, 315, Hooks), mrSent);
      EXPECT_FALSE(m_Dm->MessageMaybeSent(nMsg));
    } else {
      EXPECT_EQ(R, mrFailed);
      EXPECT_EQ(Shown.size(), 1u);
      EXPECT_EQ(Uuid(nMsg), sOld);
      EXPECT_EQ(nResends, 0);
      EXPECT_FALSE(m_Dm->MessageMaybeSent(nMsg));
      EXPECT_EQ(MsgResendConfirmText(ReadMsgResendInfo(*m_Dm, nMsg)).find("mogelijk al ontvangen"),
                std::string::npos);
    }
  }
}

TEST_F(LostAnswerTest, ARequestWhoseAnswerIsLostIsKeptAndToldMaybeReceived) {
  int n = 0;
  for (const TDeliveryEndCase& C : kDeliveryEnds) {
    SCOPED_TRACE(C.sName);
    TProduct P;
    P.nClientBSN = m_nBsn;
    P.nGemeente = m_nDebtor;
    P.nProduct_Categorie = 2;
    P.sProduct_Code = "02A01";
    P.nTwsIngangsdatum = EncodeDate(2024, 1, 1) + ++n;
    P.nTwsEinddatum = PRODUCT_OPEN_END;
    const TProduct Entered = P;
    StorePrTrajectory(*m_Dm, P, true, 0, nullptr);
    const int32_t nProd = P.ID();
    PrepareDeliveryEnd(*m_Link, C.End);
    std::string sLost;
    bool bSent = false, bRaised = false;
    try {
      bSent = RequestPrAllocation(*m_Dm, P, Entered, &sLost);
    } catch (const std::exception&) {
      bRaised = true;
    }
    const bool bMaybe = MayHaveArrived(C);
    ResetDeliveryEnd(*m_Link);
    EXPECT_FALSE(bSent);
    EXPECT_EQ(bRaised, !bMaybe);
    EXPECT_EQ(sLost.empty(), !bMaybe);
    // Stored either way: the Outbox holds the request.
    const int32_t nMsg = m_Dm->DbGetIntDef(
        FormatUS("SELECT MAX(FMSG) FROM MSG_PROD WHERE FPROD = %d", nProd), 0);
    ASSERT_GT(nMsg, 0);
    EXPECT_TRUE(InOutbox(Uuid(nMsg)));
    EXPECT_EQ(m_Dm->MessageMaybeSent(nMsg), bMaybe);
  }
}

}  // namespace
