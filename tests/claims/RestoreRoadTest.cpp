// An office's computer is lost with its Outbox; the administration comes back from the
// backup of its database alone. What had not gone shows as not sent, what may have gone
// as such, and each waiting message goes once, as it was written.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "care/MsgHistory.h"
#include "claims/ClaimFile.h"
#include "support/ClaimRowsFixture.h"
#include "database/DbSchema.h"
#include "database/DmDataFolder.h"
#include "database/ZorgClasses_Product.h"

namespace fs = std::filesystem;

namespace {

class RestoreRoadTest : public TClaimRowsFixture {
 protected:
  // The new computer: the database as its backup holds it, in a data folder with nothing else.
  void RestoreOnANewComputer() {
    const fs::path New = m_TempDir.Path() / "nieuw";
    fs::create_directories(New / "DB");
    const std::string sDb = (New / "DB" / "Tovenlark.sdb").string();
    BackupOpenDatabase(m_Dm->dbLocal, sDb, m_Secrets.sPageKey);
    DM = nullptr;
    m_Dm.reset();
    m_Dm = std::make_unique<TDM>();
    m_Dm->OpenDatabase(sDb, m_Secrets, TSqlLockingMode::slmExclusive);
    m_Dm->m_sDataDir = New.string();
    fs::create_directories(m_Dm->OutboxDir());
    m_Dm->SetProductShell(&m_Shell);
    m_Dm->SetMessageSender(&m_Sender);
    m_Dm->SetMsgSendSetting(&m_Setting);
    DM = m_Dm.get();
  }
  // The state image of message nMsg in the history of its (first) trajectory.
  std::string HistoryImg(int32_t nMsg) {
    const int32_t nProd =
        m_Dm->DbGetIntFmtDef("SELECT MIN(FPROD) FROM MSG_PROD WHERE FMSG = :P1", {std::to_string(nMsg)}, 0);
    for (const TMsgHistRow& R : LoadMsgHistoryRows(*m_Dm, nProd))
      if (R.nMsgID == nMsg) return MsgHistStateImg(R);
    return "none";
  }
  std::string OutboxFileWith(const std::string& sPart) {
    for (const fs::path& P : OutboxFiles())
      if (P.filename().string().find(sPart) != std::string::npos) return ReadTextFile(P);
    return {};
  }
};

TEST_F(RestoreRoadTest, WhatHadNotGoneShowsAsNotSentAfterARestoreAndGoesOnceAsItWasWritten) {
  TScriptedDeclareHost Host;
  TDcGridModel Grid;
  // VECOZO cannot be reached: the first claim waits in the Outbox.
  m_Sender.m_bThrow = true;
  BtDcDeclareRowClick(*m_Dm, Host, FirstClaimToDeclare(Grid));
  const int32_t nWaiting = FirstClaim();
  ASSERT_EQ(ClaimFileStateOf(*m_Dm, nWaiting), CLAIM_FILE_WRITTEN);
  const std::string sClaim = ReadTextFile(ClaimOutboxFile(*m_Dm, nWaiting));
  // The next went out whole and its answer was lost: it may have arrived.
  m_Sender.m_bThrow = false;
  m_Sender.m_bAnswerLost = true;
  BtDcDeclareRowClick(*m_Dm, Host, FirstClaimToDeclare(Grid));
  const int32_t nMaybe = m_Dm->DbGetInt("SELECT MAX(FMSG) FROM MSG_HDR_303 WHERE FIS_INVOICE = 0");
  ASSERT_NE(nMaybe, nWaiting);
  ASSERT_EQ(ClaimFileStateOf(*m_Dm, nMaybe), CLAIM_FILE_SENDING);
  // An allocation request that VECOZO did not confirm.
  m_Sender.m_bAnswerLost = false;
  m_Sender.m_bAnswer = false;
  m_Dm->DbExecSQL(FormatUS("UPDATE CLIENTEN SET FACHTERNAAM = 'Vries', FVOORLETTERS = 'J.', FGEBOORTEDATUM = %d, "
                           "FGESLACHT = 1",
                           EncodeDate(2012, 6, 3)));
  TTrajSpec S;
  S.nTwsNr = 5009;
  TProduct P;
  P.ReadFromDB(AddTrajectory(S));
  P.nVerwijzerType = 1;
  bool bSent = true;
  P.WriteToXML315_AndSoap(bSent);
  ASSERT_FALSE(bSent);
  const int32_t n315 = m_Dm->DbGetInt("SELECT FID FROM MSG_HDR WHERE FMSG_TYPE = 315");
  const std::string s315 = OutboxFileWith("315 ");
  ASSERT_FALSE(s315.empty());
  const std::string sClaimed = m_Dm->DbGetStr("SELECT SUM(FDC_INGEDIEND) || '/' || COUNT(*) FROM MSG_HDR_303");
  const size_t nPushes = m_Sender.m_Pushes.size();

  RestoreOnANewComputer();
  ASSERT_TRUE(OutboxFiles().empty());
  {
    TDcGridModel G;
    const TDcGridRow* pW = RowOf(G, nWaiting);
    ASSERT_NE(pW, nullptr);
    EXPECT_TRUE(pW->bUndelivered);
    EXPECT_FALSE(pW->bMaybeSent);
    const TDcGridRow* pM = RowOf(G, nMaybe);
    ASSERT_NE(pM, nullptr);
    EXPECT_TRUE(pM->bUndelivered);
    EXPECT_TRUE(pM->bMaybeSent);
  }
  EXPECT_EQ(HistoryImg(nWaiting), std::to_string(IMG_IDX_NOT_SENT));
  EXPECT_EQ(HistoryImg(nMaybe), std::to_string(IMG_IDX_MAYBE_SENT));
  EXPECT_EQ(HistoryImg(n315), std::to_string(IMG_IDX_NOT_SENT));
  EXPECT_TRUE(ReadMsgResendInfo(*m_Dm, n315).bWaiting);

  // VECOZO is back: each goes once, byte for byte as it was written.
  m_Sender.m_bAnswer = true;
  JournalDeliveries(nullptr);
  EXPECT_TRUE(DeliverClaimAgain(*m_Dm, Host, nWaiting, TClaimFileStage::csNotSent));
  ASSERT_EQ(m_Sender.m_Pushes.size(), nPushes + 1);
  EXPECT_EQ(m_Sender.m_Pushes.back().sContent, sClaim);
  EXPECT_EQ(ResendStoredMessage(*m_Dm, n315, 315, {}), mrWaitingSent);
  ASSERT_EQ(m_Sender.m_Pushes.size(), nPushes + 2);
  EXPECT_EQ(m_Sender.m_Pushes.back().sContent, s315);

  // What went is never offered again.
  EXPECT_TRUE(DeliverClaimAgain(*m_Dm, Host, nWaiting, TClaimFileStage::csNotSent));
  EXPECT_EQ(m_Sender.m_Pushes.size(), nPushes + 2);
  {
    TDcGridModel G;
    const TDcGridRow* pW = RowOf(G, nWaiting);
    ASSERT_NE(pW, nullptr);
    EXPECT_FALSE(pW->bUndelivered);
  }
  EXPECT_EQ(HistoryImg(nWaiting), MsgViewStateToImgIdx(mvsNewSent));
  EXPECT_EQ(HistoryImg(n315), MsgViewStateToImgIdx(mvsNewSent));
  EXPECT_FALSE(ReadMsgResendInfo(*m_Dm, n315).bWaiting);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM OUTBOX_FILE"), 0);
  EXPECT_EQ(m_Dm->DbGetStr("SELECT SUM(FDC_INGEDIEND) || '/' || COUNT(*) FROM MSG_HDR_303"), sClaimed);
}

}  // namespace
