#pragma once
// A fixture database with an Inbox, Outbox and Trash, a scripted main window and a
// recording sender, for the Inbox processing and the message imports.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "exchange/InboxServices.h"
#include "support/CareFixture.h"
#include "support/DbFixture.h"
#include "support/RecordingMessageSender.h"
#include "support/TestRoles.h"

class TFakeInboxHost : public IInboxHost, public TTestRoles {
 public:
  bool UseSoap() override { return m_bUseSoap; }
  bool PullWMO() override { return m_bPullWMO; }
  bool PullJW() override { return m_bPullJW; }
  bool PullAutoConfirmReceive() override { return true; }
  int SoapPull(bool) override {
    ++m_nPulls;
    return m_OnPull ? m_OnPull() : 0;
  }
  IZqMessageSender& Sender() override { return m_pSender ? *m_pSender : m_Sender; }
  std::string InboxDir() override { return m_sInbox; }
  std::string OutboxDir() override { return m_sOutbox; }
  std::string TrashDir() override { return m_sTrash; }
  using TTestRoles::ShowFeedback;
  void ShowFeedback(const std::string& sText, const std::string& sEndText, int nPct, int) override {
    m_Feedback.push_back(sText + "|" + sEndText);
    m_FeedbackPct.push_back(nPct);
  }
  IZqDialogs& Notices() override { return *this; }
  // The Inbox tests read the texts alone: every notice of the run is a warning.
  void ShowMessage(TZqDlgKind Kind, const std::string& sText) override {
    EXPECT_EQ(Kind, dkWarning) << sText;
    m_Warnings.push_back(sText);
  }
  void DoGrdPrMainFullReload() override { ++m_nReloads; }
  void UrFilterChange() override { ++m_nUrReloads; }

  bool m_bUseSoap = false, m_bPullWMO = true, m_bPullJW = true;
  int m_nPulls = 0, m_nReloads = 0, m_nUrReloads = 0;
  std::function<int()> m_OnPull;
  std::string m_sInbox, m_sOutbox, m_sTrash;
  std::vector<std::string> m_Feedback, m_Warnings;
  std::vector<int> m_FeedbackPct;  // the progress each m_Feedback entry moves to
  TRecordingMessageSender m_Sender;
  IZqMessageSender* m_pSender = nullptr;  // another sender in place of the recording one
};

class TInboxFixture : public TDbFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Copies a file of tests/data/exchange/import into the Inbox under a collected name,
  // with each "{KEY}" of Vars replaced; answers the Inbox path. Without sTraceID each file
  // is a message of its own ("7ace0000-0000-4000-8000-<file number>", the first ...0001).
  std::string PutInInbox(const std::string& sDataFile, const std::map<std::string, std::string>& Vars = {},
                         const std::string& sConvID = "c0ffee00-0000-4000-8000-000000000001",
                         const std::optional<std::string>& sTraceID = std::nullopt);
  // The files of a directory (names only, sorted).
  std::vector<std::string> FilesIn(const std::string& sDir) const;
  int Count(const std::string& sSql, const TSqlParams& Params = {});
  std::string Str(const std::string& sSql, const TSqlParams& Params = {});
  // Rows a sent message of ours: MSG_HDR with type, identification and municipality,
  // MSG_CLIENT of the client and MSG_PROD of the trajectory.
  int32_t AddSentMsg(int nType, int32_t nProd, int nStad = 363, int32_t nBsn = 999990019);
  // A client with one trajectory of municipality 363; answers the trajectory id.
  int32_t AddClientAndTrajectory(int32_t nBsn = 999990019, int nFin = 0, int32_t nTwsNr = 0, int nCat = 2,
                                 const std::string& sCode = "02A01");
  // The trajectory of allocation 5002, started on 1 February with hours on the 10th:
  // the second product of wmo301_two_products.xml moves its start past those hours
  // and fails, after the first product was written.
  int32_t AddTrajectoryThatFailsTheSecondProduct();

  TFakeInboxHost m_Host;
  TFakeProductShell m_ProductShell;  // allocations store trajectories
  int m_nFileNr = 0;
};
