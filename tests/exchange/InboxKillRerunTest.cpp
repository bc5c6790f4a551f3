// A child process imports a few hundred allocations and is killed at a fixed point of
// the run; a rerun in the parent imports the rest. Whatever the point, each file ends
// up archived once, each owed reply is written once and the database is sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "components/ZQUtils.h"
#include "exchange/VecozoClient.h"
#include "support/InboxFixture.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 250;  // three batches: 100, 100 and 50

struct TKillPoint {
  const char* pName;
  size_t nAfterFile;    // killed once the run has imported this many files, uncommitted (0: not)
  int nAfterCommit;     // killed right after this batch commit, before its replies (0: not)
};

std::string Replaced(std::string s, const std::string& sFrom, const std::string& sTo) {
  for (size_t p = s.find(sFrom); p != std::string::npos; p = s.find(sFrom, p + sTo.size())) s.replace(p, sFrom.size(), sTo);
  return s;
}

std::string Padded(int n, size_t nWidth) {
  const std::string s = std::to_string(n);
  return std::string(nWidth - s.size(), '0') + s;
}

std::string Ident(int n) { return "GEM-JW-301-K" + Padded(n, 4); }

}  // namespace

class InboxKillRerunTest : public TInboxFixture, public ::testing::WithParamInterface<TKillPoint> {
 protected:
  // Allocation messages, each with its own identification, allocation number and conversation.
  void PutAllocations() {
    const std::string sTemplate = ReadTextFile(TestDataDir() / "exchange" / "import" / "jw301_one_product.xml");
    for (int n = 1; n <= kFiles; ++n) {
      std::string s = Replaced(sTemplate, "GEM-JW-301-7", Ident(n));
      s = Replaced(s, "<jw301:ToewijzingNummer>7001<", "<jw301:ToewijzingNummer>" + std::to_string(70000 + n) + "<");
      const double dt = EncodeDate(2024, 3, 1) + (9 * 3600 + n / 1000.0) / 86400.0;
      const std::string sConv = "c0ffee00-0000-4000-8000-" + Padded(n, 12);
      const std::string sName = VecozoInboxFileName(dt, sConv, "7ace0000-0000-4000-8000-000000000001");
      m_Convs.push_back(sConv);
      WriteTextFile(fs::path(m_Host.m_sInbox) / sName, s);
    }
  }
  // A data module of this process on the database file, as a new start opens it; the
  // database is never shared with a forked process through one connection.
  void Reopen() {
    if (m_Dm) {
      m_Dm->SetInboxHost(nullptr);
      m_Dm->SetProductShell(nullptr);
    }
    DM = nullptr;
    m_Dm.reset();
    m_Dm = std::make_unique<TDM>();
    m_Dm->OpenDatabase(m_sDbFile, m_Secrets);
    m_Dm->SetInboxHost(&m_Host);
    m_Dm->SetProductShell(&m_ProductShell);
    DM = m_Dm.get();
  }
  std::vector<std::string> m_Convs;  // sorted, one per file
};

TEST_P(InboxKillRerunTest, EveryFileIsArchivedOnceAndEveryOwedReplyWrittenOnce) {
  const TKillPoint K = GetParam();
  PutAllocations();
  DM = nullptr;
  m_Dm.reset();
  const bool bKilled = RunInChildUntilKilled([&] {
    Reopen();
    int nCommits = 0;
    m_Dm->OnInboxFileImported = [&](size_t n) {
      if (n == K.nAfterFile) KillThisProcess();
    };
    m_Dm->OnInboxBatchCommitted = [&] {
      if (++nCommits == K.nAfterCommit) KillThisProcess();
    };
    m_Dm->ImportAllFiles();
  });
  Reopen();
  ASSERT_TRUE(bKilled) << "the child was not killed at its point";
  // The killed run left part of the work done; the rest is for the rerun.
  EXPECT_LT(static_cast<int>(FilesIn(m_Host.m_sInbox + "Archive").size()), kFiles);
  // Whatever was committed unanswered is owed, and nothing else.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM REPLY_OWED"),
            Count("SELECT COUNT(*) FROM MSG_HDR WHERE FMSG_TYPE = 301 AND FRET IS NULL"));

  m_Dm->ImportAllFiles();

  EXPECT_TRUE(FilesIn(m_Host.m_sInbox).empty());
  EXPECT_TRUE(FilesIn(m_Host.m_sTrash).empty());
  // The archive renames a file (type, time); its conversation says which one it was.
  std::vector<std::string> Archived;
  for (const std::string& sName : FilesIn(m_Host.m_sInbox + "Archive")) {
    const size_t p = sName.find("CID-{");
    ASSERT_NE(p, std::string::npos) << sName;
    Archived.push_back(sName.substr(p + 5, m_Convs[0].size()));
  }
  std::sort(Archived.begin(), Archived.end());
  EXPECT_EQ(Archived, m_Convs);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR WHERE FMSG_TYPE = 301"), kFiles);
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT FIDENT) FROM MSG_HDR WHERE FMSG_TYPE = 301"), kFiles);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM REPLY_OWED"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR WHERE FMSG_TYPE = 301 AND FRET = '0200'"), kFiles);
  // One reply per allocation message: as many files as messages, each answering its own.
  const auto Outbox = FilesIn(m_Host.m_sOutbox);
  EXPECT_EQ(static_cast<int>(Outbox.size()), kFiles);
  std::set<std::string> Answered;
  for (const std::string& sName : Outbox) {
    const std::string s = ReadTextFile(fs::path(m_Host.m_sOutbox) / sName);
    const size_t p = s.find("GEM-JW-301-K");
    ASSERT_NE(p, std::string::npos) << sName;
    Answered.insert(s.substr(p, Ident(0).size()));
  }
  EXPECT_EQ(static_cast<int>(Answered.size()), kFiles);
  EXPECT_EQ(Str("PRAGMA integrity_check"), "ok");
}

INSTANTIATE_TEST_SUITE_P(
    KillPoints, InboxKillRerunTest,
    ::testing::Values(TKillPoint{"InsideTheFirstBatch", 40, 0}, TKillPoint{"JustBeforeTheFirstCommit", 100, 0},
                      TKillPoint{"RightAfterTheFirstCommit", 0, 1}, TKillPoint{"AfterTheFirstBatchWasAnswered", 101, 0},
                      TKillPoint{"RightAfterTheSecondCommit", 0, 2}, TKillPoint{"InsideTheLastBatch", 230, 0}),
    [](const ::testing::TestParamInfo<TKillPoint>& I) { return std::string(I.param.pName); });
