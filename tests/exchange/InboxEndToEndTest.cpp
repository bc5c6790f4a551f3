// "Berichten ophalen" against the local VECOZO stand-in: an allocation is collected,
// imported and answered with a 302 that reaches the service; a later claim answer marks
// the claim's lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "components/ZQUtils.h"
#include "database/DataModule.h"
#include "support/InboxFixture.h"
#include "support/VecozoLink.h"

namespace fs = std::filesystem;

namespace {

class InboxEndToEndTest : public TInboxFixture {
 protected:
  void SetUp() override {
    TInboxFixture::SetUp();
    m_Link = std::make_unique<TVecozoLink>(*m_Dm, m_TempDir.Path());
    m_Link->Host.sInboxDir = m_Host.m_sInbox;
    m_Host.m_pSender = m_Link->Sender.get();
    m_Host.m_bUseSoap = true;
    m_Host.m_OnPull = [this] { return m_Link->Client->SoapPull(true); };
  }
  void TearDown() override {
    m_Link.reset();
    TInboxFixture::TearDown();
  }
  static std::string Load(const std::string& sName, const std::map<std::string, std::string>& Vars = {}) {
    std::string s = ReadTextFile(TestDataDir() / "exchange" / "import" / sName);
    for (const auto& [k, v] : Vars) {
      const std::string sKey = "{" + k + "}";
      for (size_t p = s.find(sKey); p != std::string::npos; p = s.find(sKey, p)) s.replace(p, sKey.size(), v);
    }
    return s;
  }

  // The allocation of two products that the mailbox offers, on its own conversation.
  TFakeMailMessage OfferThe301() {
    TFakeMailMessage M;
    M.sConversatieId = "aaaaaaaa-bbbb-4ccc-8ddd-000000000301";
    M.sTraceerId = "99999999-8888-4777-8666-000000000301";
    M.Entries = {{"wmo301.xml", Load("wmo301_two_products.xml")}};
    m_Link->Fake.AddMessage(M);
    return M;
  }

  std::unique_ptr<TVecozoLink> m_Link;
};

TEST_F(InboxEndToEndTest, AllocationIsCollectedImportedAndAnsweredThenAClaimAnswerMarksItsLines) {
  const TFakeMailMessage M = OfferThe301();

  EXPECT_TRUE(m_Dm->ImportAllFiles());
  ASSERT_EQ(m_Host.m_Warnings.size(), 1u);  // the allocation's unknown product code
  m_Host.m_Warnings.clear();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CLIENTEN WHERE FBSN = 999990019"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM PRODUCTEN WHERE FBSN = 999990019 AND FSTAD = 363"), 2);
  const std::string s301 = Str("SELECT FID FROM MSG_HDR WHERE FMSG_TYPE = 301");
  EXPECT_EQ(Str("SELECT FRET FROM MSG_HDR WHERE FID = :P1", {s301}), "0200");

  // The 302 reached the service on the allocation's conversation and left the Outbox.
  const auto Deliveries = m_Link->Fake.Deliveries();
  ASSERT_EQ(Deliveries.size(), 1u);
  EXPECT_EQ(Deliveries[0].sBerichtsubtype, "WMO302");
  EXPECT_EQ(Deliveries[0].sConversatieId, M.sConversatieId);
  EXPECT_NE(Deliveries[0].sZipEntryData.find("<wmo302:IdentificatieRetour>" + s301), std::string::npos);
  EXPECT_TRUE(FilesIn(m_Host.m_sOutbox).empty());
  EXPECT_EQ(m_Link->Fake.Receipts().size(), 1u);
  EXPECT_EQ(FilesIn(m_Host.m_sInbox + "Archive").size(), 1u);

  // A claim for the first trajectory, then its answer arrives.
  const std::string sProd = Str("SELECT FID FROM PRODUCTEN WHERE FTWS_NR = 5001");
  const int32_t nClaim = AddSentMsg(323, std::stoi(sProd));
  const std::string sC = std::to_string(nClaim);
  m_Dm->DbExecSQL("INSERT INTO DC (FID) VALUES (1)");
  m_Dm->DbExecSQL("INSERT INTO ACTIVE_PROD_PERIODS (FID, FPROD, FSTART) VALUES (1, :P1, 45000)", {sProd});
  m_Dm->DbExecSQL("INSERT INTO MSG_HDR_303 (FMSG, FDC, FIS_INVOICE, FDC_INV_NBR, FDC_INGEDIEND) VALUES (:P1, 1, 0, 'x', 0)",
                  {sC});
  for (int i = 0; i < 2; ++i)
    m_Dm->DbExecSQL("INSERT INTO MSG_PROD_303_LINE (FMSG, FPROD, FACT_PROD_PERIOD, FIS_CREDIT, FLINE_REF, FSTART, "
                    "FSTOP, FUREN_RVOL, FDC_VOL, FDC_EENHEID, FDC_TARIEF, FDC_TOTAL) "
                    "VALUES (:P1, :P2, 1, :P3, :P4, 1, 2, 1, 1, 4, 1, :P5)",
                    {sC, sProd, std::to_string(i), std::to_string(801 + i), i == 0 ? "10000" : "5000"});
  TFakeMailMessage A;
  A.sConversatieId = "aaaaaaaa-bbbb-4ccc-8ddd-000000000325";
  A.sTraceerId = "99999999-8888-4777-8666-000000000325";
  A.sBerichtsubtype = "WMO325";
  A.Entries = {{"wmo325.xml", Load("wmo325_granted_and_rejected.xml", {{"IDENT", sC}, {"REF1", "801"}, {"REF2", "802"}})}};
  m_Link->Fake.AddMessage(A);
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  EXPECT_TRUE(m_Host.m_Warnings.empty());
  EXPECT_EQ(Str("SELECT GROUP_CONCAT(FLINE_REF || ':' || FDC_IS_OK, ' ') FROM "
                "(SELECT * FROM MSG_PROD_303_LINE WHERE FMSG = :P1 ORDER BY FLINE_REF)",
                {sC}),
            "801:1 802:0");
  EXPECT_EQ(Str("SELECT FDC_STATE || '|' || FDC_TOEGEKEND FROM MSG_HDR_303 WHERE FMSG = :P1", {sC}), "4|10000");
  EXPECT_EQ(m_Link->Fake.Deliveries().size(), 1u);  // a claim answer is not replied to
  EXPECT_EQ(FilesIn(m_Host.m_sInbox + "Archive").size(), 2u);
}

// A 302 whose delivery lost its answer stays owed and goes again at the next fetch, in the
// same conversation with the same trace id, so the municipality sees the same reply.
TEST_F(InboxEndToEndTest, AReplyWhoseAnswerIsLostGoesAgainWithTheSameIds) {
  OfferThe301();
  m_Link->Fake.SetFault(TFakeFault::NoResult, "IndienenBericht");
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM REPLY_OWED"), 1);
  ASSERT_EQ(m_Link->Fake.Deliveries().size(), 1u);

  m_Link->Fake.SetFault(TFakeFault::None);
  m_Dm->ImportAllFiles();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM REPLY_OWED"), 0);
  const auto D = m_Link->Fake.Deliveries();
  ASSERT_EQ(D.size(), 2u);
  EXPECT_EQ(D[1].sBerichtsubtype, "WMO302");
  EXPECT_EQ(D[1].sConversatieId, D[0].sConversatieId);
  EXPECT_EQ(D[1].sTraceerId, D[0].sTraceerId);
  EXPECT_EQ(D[1].sZipEntryData, D[0].sZipEntryData);
  EXPECT_TRUE(FilesIn(m_Host.m_sOutbox).empty());
}

// A computer lost with its Inbox and Outbox, the administration restored from its database
// alone: the 302 VECOZO refused and the 325 collected (its receipt confirmed) but not yet
// imported both come back, as they were, each once.
TEST_F(InboxEndToEndTest, ARestoredDatabaseSendsTheWaitingReplyAndImportsTheCollectedAnswerOnce) {
  OfferThe301();
  m_Link->Fake.SetFault(TFakeFault::SoapFault, "IndienenBericht");
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  m_Host.m_Warnings.clear();
  ASSERT_EQ(Count("SELECT COUNT(*) FROM REPLY_OWED"), 1);
  const std::vector<std::string> Waiting = FilesIn(m_Host.m_sOutbox);
  ASSERT_EQ(Waiting.size(), 1u);
  const std::string s302 = ReadTextFile(fs::path(m_Host.m_sOutbox) / Waiting[0]);
  const size_t nRefused = m_Link->Fake.Deliveries().size();

  // A claim's answer is collected and confirmed; the computer is gone before it is imported.
  const std::string sProd = Str("SELECT FID FROM PRODUCTEN WHERE FTWS_NR = 5001");
  const std::string sC = std::to_string(AddSentMsg(323, std::stoi(sProd)));
  m_Dm->DbExecSQL("INSERT INTO DC (FID) VALUES (1)");
  m_Dm->DbExecSQL("INSERT INTO ACTIVE_PROD_PERIODS (FID, FPROD, FSTART) VALUES (1, :P1, 45000)", {sProd});
  m_Dm->DbExecSQL("INSERT INTO MSG_HDR_303 (FMSG, FDC, FIS_INVOICE, FDC_INV_NBR, FDC_INGEDIEND) VALUES (:P1, 1, 0, 'x', "
                  "15000)",
                  {sC});
  for (int i = 0; i < 2; ++i)
    m_Dm->DbExecSQL("INSERT INTO MSG_PROD_303_LINE (FMSG, FPROD, FACT_PROD_PERIOD, FIS_CREDIT, FLINE_REF, FSTART, "
                    "FSTOP, FUREN_RVOL, FDC_VOL, FDC_EENHEID, FDC_TARIEF, FDC_TOTAL) "
                    "VALUES (:P1, :P2, 1, :P3, :P4, 1, 2, 1, 1, 4, 1, :P5)",
                    {sC, sProd, std::to_string(i), std::to_string(801 + i), i == 0 ? "10000" : "5000"});
  TFakeMailMessage A;
  A.sConversatieId = "aaaaaaaa-bbbb-4ccc-8ddd-000000000325";
  A.sTraceerId = "99999999-8888-4777-8666-000000000325";
  A.sBerichtsubtype = "WMO325";
  A.Entries = {{"wmo325.xml", Load("wmo325_granted_and_rejected.xml", {{"IDENT", sC}, {"REF1", "801"}, {"REF2", "802"}})}};
  m_Link->Fake.AddMessage(A);
  ASSERT_EQ(m_Link->Client->SoapPull(true), 1);
  EXPECT_EQ(m_Link->Fake.Receipts().size(), 2u);

  for (const std::string& sDir : {m_Host.m_sInbox, m_Host.m_sOutbox, m_Host.m_sInbox + "Archive",
                                  m_Host.m_sOutbox + "Archive"}) {
    fs::remove_all(sDir);
    fs::create_directories(sDir);
  }
  m_Link->Fake.SetFault(TFakeFault::None);
  for (int nRun = 0; nRun < 2; ++nRun) {
    SCOPED_TRACE(nRun);
    m_Dm->ImportAllFiles();
    EXPECT_TRUE(m_Host.m_Warnings.empty()) << m_Host.m_Warnings[0];
    const auto D = m_Link->Fake.Deliveries();
    ASSERT_EQ(D.size(), nRefused + 1);
    EXPECT_EQ(D.back().sBerichtsubtype, "WMO302");
    EXPECT_EQ(D.back().sZipEntryData, s302);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM REPLY_OWED"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM OUTBOX_FILE"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM INBOX_FILE"), 0);
    EXPECT_EQ(Str("SELECT GROUP_CONCAT(FLINE_REF || ':' || FDC_IS_OK, ' ') FROM "
                  "(SELECT * FROM MSG_PROD_303_LINE WHERE FMSG = :P1 ORDER BY FLINE_REF)",
                  {sC}),
              "801:1 802:0");
    EXPECT_EQ(Str("SELECT FDC_STATE || '|' || FDC_TOEGEKEND FROM MSG_HDR_303 WHERE FMSG = :P1", {sC}), "4|10000");
    EXPECT_EQ(FilesIn(m_Host.m_sInbox + "Archive").size(), 1u);
    EXPECT_TRUE(FilesIn(m_Host.m_sInbox).empty());
  }
}

}  // namespace

namespace {

// VECOZO offers a message again when its receipt never reached it: the program stopped
// before its import (false) or after it (true).
class InboxOfferedAgainTest : public InboxEndToEndTest, public ::testing::WithParamInterface<bool> {};

TEST_P(InboxOfferedAgainTest, AMessageOfferedAgainAfterAStopBeforeItsReceiptIsKeptAndArchivedOnce) {
  const TFakeMailMessage M = OfferThe301();
  m_Link->Fake.SetFault(TFakeFault::SoapFault, "BevestigOntvangstBericht");
  if (GetParam())
    m_Dm->ImportAllFiles();
  else
    ASSERT_EQ(m_Link->Client->SoapPull(true), 1);
  m_Link->Fake.SetFault(TFakeFault::None);
  for (int nRun = 0; nRun < 2; ++nRun) {
    SCOPED_TRACE(nRun);
    m_Dm->ImportAllFiles();
    EXPECT_EQ(m_Link->Fake.Receipts(), std::vector<std::string>{M.sTraceerId});
    const std::vector<std::string> Archived = FilesIn(m_Host.m_sInbox + "Archive");
    ASSERT_EQ(Archived.size(), 1u);
    EXPECT_NE(Archived[0].find("CID-{" + M.sConversatieId + "}"), std::string::npos);
    EXPECT_TRUE(FilesIn(m_Host.m_sInbox).empty());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM INBOX_FILE"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR WHERE FMSG_TYPE = 301"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PRODUCTEN WHERE FBSN = 999990019"), 2);
  }
}

INSTANTIATE_TEST_SUITE_P(StopBeforeOrAfterTheImport, InboxOfferedAgainTest, ::testing::Bool());

}  // namespace
