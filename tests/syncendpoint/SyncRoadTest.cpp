// The sync road of two workstations against the test stand-in and against the endpoint
// itself: both decide by the same rules, so the same road must hold on either.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/base/ZqError.h"
#include "support/FakeSyncEndpoint.h"
#include "support/SyncWorkstation.h"
#include "syncendpoint/SyncEndpointServer.h"

namespace fs = std::filesystem;

namespace {

class ISyncPeer {
 public:
  virtual ~ISyncPeer() = default;
  virtual std::string Url() const = 0;
  virtual int32_t Stamp() const = 0;
  virtual std::string Holder() const = 0;
};

class TFakePeer final : public ISyncPeer {
 public:
  std::string Url() const override { return Ep.Url(); }
  int32_t Stamp() const override { return Ep.StoredStamp(kSyncTestID, kSyncTestAGB); }
  std::string Holder() const override { return Ep.Holder(kSyncTestID, kSyncTestAGB); }
  TFakeSyncEndpoint Ep;
};

// The endpoint in this process; what it stored is read back from its state file.
class TEndpointPeer final : public ISyncPeer {
 public:
  explicit TEndpointPeer(const fs::path& Store) : m_Store(Store) {
    TSyncEndpointOptions O;
    O.sStoreDir = Store.string();
    O.Log = [](const std::string&) {};
    Server = std::make_unique<TSyncEndpointServer>(O);
    Server->Start();
  }
  std::string Url() const override { return Server->Url(); }
  std::string Field(const std::string& sKey) const {
    std::ifstream In(m_Store / (std::to_string(kSyncTestAGB) + "-" + std::to_string(kSyncTestID)) / "state");
    for (std::string sLine; std::getline(In, sLine);) {
      std::istringstream L(sLine);
      std::string sK, sV;
      if (L >> sK >> sV && sK == sKey) return sV;
    }
    return "";
  }
  int32_t Stamp() const override { return Field("stamp").empty() ? 0 : std::stoi(Field("stamp")); }
  // The holder is a session; the state names its LocCode beside it.
  std::string Holder() const override {
    std::ifstream In(m_Store / (std::to_string(kSyncTestAGB) + "-" + std::to_string(kSyncTestID)) / "state");
    const std::string sHolder = Field("holder");
    for (std::string sLine; std::getline(In, sLine);) {
      std::istringstream L(sLine);
      std::string sK, sA, sB;
      if (L >> sK >> sA >> sB && sK == "sess" && sA == sHolder) return sB;
    }
    return "";
  }
  fs::path m_Store;
  std::unique_ptr<TSyncEndpointServer> Server;
};

class SyncRoadTest : public TTvlTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    TTvlTest::SetUp();
    if (GetParam())
      Peer = std::make_unique<TEndpointPeer>(m_TempDir.Path() / "store");
    else
      Peer = std::make_unique<TFakePeer>();
    fs::create_directories(m_TempDir.Path() / "seed");
    sSeed = (m_TempDir.Path() / "seed" / DB_FILE_NAME).string();
    MakeSyncTestAdministration(sSeed);
  }
  void TearDown() override {
    Peer.reset();
    TTvlTest::TearDown();
  }
  std::unique_ptr<TSyncTestWorkstation> Station(const std::string& sName, const std::string& sLoc) {
    return std::make_unique<TSyncTestWorkstation>(m_TempDir.Path() / sName, Peer->Url(), sLoc, sSeed);
  }
  std::unique_ptr<ISyncPeer> Peer;
  std::string sSeed;
};

}  // namespace

TEST_P(SyncRoadTest, TwoWorkstationsHandTheRightOverAndKeepEveryChange) {
  auto A = Station("A", "111111111");
  auto B = Station("B", "222222222");

  // The first check-out makes A's copy the shared one.
  A->RequestWrite();
  ASSERT_TRUE(A->Sync->WeHaveWriteAccess());
  EXPECT_EQ(1, Peer->Stamp());
  EXPECT_EQ("111111111", Peer->Holder());
  A->Write("A1");
  A->Run(stCheckInAndContinue);
  EXPECT_EQ(2, Peer->Stamp());

  // B gets A's change, may not write, and asks for the right; A hears of it and lets go.
  B->RequestWrite();
  EXPECT_FALSE(B->Sync->WeHaveWriteAccess());
  EXPECT_EQ("A1", B->Notes());
  EXPECT_THROW(B->Write("B zonder recht"), EZqError);
  A->Run(stPollSvr);
  EXPECT_TRUE(A->Sync->OthersRequestWriteAccess());
  A->Release();
  EXPECT_FALSE(A->Sync->WeHaveWriteAccess());
  EXPECT_EQ("", Peer->Holder());

  B->RequestWrite();
  ASSERT_TRUE(B->Sync->WeHaveWriteAccess());
  B->Write("B1");
  B->Run(stCheckInAndContinue);
  B->Write("B2");
  B->Run(stCheckInAndLogOut);  // the log-out gives the right up with the last changes
  EXPECT_EQ(4, Peer->Stamp());
  EXPECT_EQ("", Peer->Holder());

  A->RequestWrite();
  EXPECT_TRUE(A->Sync->WeHaveWriteAccess());
  EXPECT_EQ("A1,B1,B2", A->Notes());
  EXPECT_EQ("111111111", Peer->Holder());
}

TEST_P(SyncRoadTest, AnotherDatabaseUnderTheSameNumbersIsRefusedAndChangesNothing) {
  auto A = Station("A", "111111111");
  A->RequestWrite();
  A->Write("A1");
  A->Run(stCheckInAndContinue);
  ASSERT_EQ(2, Peer->Stamp());

  // Same ID and AGB, but a database of its own (another UUID).
  fs::create_directories(m_TempDir.Path() / "other");
  const std::string sOther = (m_TempDir.Path() / "other" / DB_FILE_NAME).string();
  MakeSyncTestAdministration(sOther);
  TSyncTestWorkstation C(m_TempDir.Path() / "C", Peer->Url(), "333333333", sOther);
  C.RequestWrite();
  EXPECT_EQ(2, C.nLastRet);
  EXPECT_FALSE(C.Sync->WeHaveWriteAccess());
  EXPECT_EQ(0, C.Stamp());
  EXPECT_EQ(2, Peer->Stamp());
  EXPECT_EQ("111111111", Peer->Holder());
  A->Run(stPollSvr);
  EXPECT_FALSE(A->Sync->OthersRequestWriteAccess());
}

INSTANTIATE_TEST_SUITE_P(StandInAndEndpoint, SyncRoadTest, ::testing::Bool(),
                         [](const auto& Info) { return Info.param ? "Endpoint" : "StandIn"; });
