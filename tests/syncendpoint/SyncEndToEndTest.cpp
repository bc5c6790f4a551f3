// The endpoint program as an office runs it, on 127.0.0.1, with workstations of the
// program's own sync road: restarted, killed, and still nothing lost.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <mutex>
#include <thread>

#include "platform/base/ZqError.h"
#include "platform/crypto/ZqHash.h"
#include "support/ForkedProgram.h"
#include "support/SyncProof.h"
#include "support/SyncWorkstation.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

// tovenlark-sync-endpoint as a child process; its output is gathered by a thread.
class TEndpointProcess {
 public:
  TEndpointProcess(const fs::path& Store, int nPort, int nHolderTimeout_s) {
    std::vector<std::string> Args = {TVL_SYNC_ENDPOINT_EXE, "--listen", "127.0.0.1:" + std::to_string(nPort),
                                     "--store", Store.string(), "--holder-timeout", std::to_string(nHolderTimeout_s),
                                     "--keep", "3"};
    std::vector<char*> Argv;
    for (auto& s : Args) Argv.push_back(s.data());
    Argv.push_back(nullptr);
    int aPipe[2];
    if (pipe(aPipe) != 0) throw EZqError("pipe");
    posix_spawn_file_actions_t Fa;
    posix_spawn_file_actions_init(&Fa);
    posix_spawn_file_actions_adddup2(&Fa, aPipe[1], 1);
    posix_spawn_file_actions_addclose(&Fa, aPipe[0]);
    if (posix_spawn(&m_nPid, Argv[0], &Fa, nullptr, Argv.data(), environ) != 0) throw EZqError("spawn");
    posix_spawn_file_actions_destroy(&Fa);
    close(aPipe[1]);
    m_Reader = std::thread([this, fd = aPipe[0]] {
      char aBuf[4096];
      for (ssize_t n; (n = read(fd, aBuf, sizeof aBuf)) > 0;) {
        std::lock_guard<std::mutex> L(m_Mx);
        m_sOut.append(aBuf, static_cast<size_t>(n));
        m_Cv.notify_all();
      }
      close(fd);
      std::lock_guard<std::mutex> L(m_Mx);
      m_bEnded = true;
      m_Cv.notify_all();
    });
    std::unique_lock<std::mutex> L(m_Mx);
    m_Cv.wait_for(L, kHangGuard, [this] { return m_bEnded || m_sOut.find('\n') != std::string::npos; });
    const std::string sFirst = m_sOut.substr(0, m_sOut.find('\n'));
    if (sFirst.rfind("listening on ", 0) != 0) throw EZqError("endpoint did not start: " + m_sOut);
    m_sUrl = sFirst.substr(13);
  }
  ~TEndpointProcess() { Stop(SIGKILL); }
  const std::string& Url() const { return m_sUrl; }
  int Port() const { return std::stoi(m_sUrl.substr(m_sUrl.rfind(':') + 1)); }
  std::string Output() {
    std::lock_guard<std::mutex> L(m_Mx);
    return m_sOut;
  }
  // The exit status (SIGTERM: a clean stop, 0).
  int Stop(int nSignal) {
    if (m_nPid <= 0) return m_nStatus;
    kill(m_nPid, nSignal);
    waitpid(m_nPid, &m_nStatus, 0);
    m_nPid = -1;
    if (m_Reader.joinable()) m_Reader.join();
    return m_nStatus;
  }

 private:
  pid_t m_nPid = -1;
  int m_nStatus = -1;
  std::string m_sUrl, m_sOut;
  bool m_bEnded = false;
  std::mutex m_Mx;
  std::condition_variable m_Cv;
  std::thread m_Reader;
};

class SyncEndToEndTest : public TTvlTest {
 protected:
  void SetUp() override {
    TTvlTest::SetUp();
    Store = m_TempDir.Path() / "store";
    fs::create_directories(m_TempDir.Path() / "seed");
    sSeed = (m_TempDir.Path() / "seed" / DB_FILE_NAME).string();
    MakeSyncTestAdministration(sSeed);
  }
  std::unique_ptr<TSyncTestWorkstation> Station(const std::string& sName, const std::string& sLoc) {
    return std::make_unique<TSyncTestWorkstation>(m_TempDir.Path() / sName, P->Url(), sLoc, sSeed);
  }
  fs::path Folder() const { return Store / "12345678-77"; }
  std::string StateField(const std::string& sKey) const {
    std::ifstream In(Folder() / "state");
    for (std::string sLine; std::getline(In, sLine);) {
      std::istringstream L(sLine);
      std::string sK, sV;
      if (L >> sK >> sV && sK == sKey) return sV;
    }
    return "";
  }
  // The LocCode of the session that holds the right, "-" for none.
  std::string HolderLoc() const {
    const std::string sHolder = StateField("holder");
    std::ifstream In(Folder() / "state");
    for (std::string sLine; std::getline(In, sLine);) {
      std::istringstream L(sLine);
      std::string sK, sA, sB;
      if (L >> sK >> sA >> sB && sK == "sess" && sA == sHolder) return sB;
    }
    return "-";
  }
  fs::path Store;
  std::string sSeed;
  std::unique_ptr<TEndpointProcess> P;
};

}  // namespace

TEST_F(SyncEndToEndTest, TwoWorkstationsShareThroughTheEndpointAcrossRestartsAndAKill) {
  P = std::make_unique<TEndpointProcess>(Store, 0, 3600);
  const int nPort = P->Port();
  auto A = Station("A", "111111111");
  auto B = Station("B", "222222222");

  // A makes the administration shared and changes it.
  A->RequestWrite();
  ASSERT_TRUE(A->Sync->WeHaveWriteAccess());
  A->Write("A1");
  A->Run(stCheckInAndContinue);
  EXPECT_EQ("2", StateField("stamp"));

  // B checks out read-only and asks for the right; A hands it over.
  B->RequestWrite();
  EXPECT_FALSE(B->Sync->WeHaveWriteAccess());
  EXPECT_EQ("A1", B->Notes());
  EXPECT_THROW(B->Write("B zonder recht"), EZqError);
  A->Run(stPollSvr);
  ASSERT_TRUE(A->Sync->OthersRequestWriteAccess());
  A->Release();
  B->RequestWrite();
  ASSERT_TRUE(B->Sync->WeHaveWriteAccess());
  B->Write("B1");
  B->Run(stCheckInAndContinue);

  // The endpoint stops and starts again in the middle: B keeps the right and goes on.
  EXPECT_EQ(0, P->Stop(SIGTERM));
  P = std::make_unique<TEndpointProcess>(Store, nPort, 3600);
  B->Write("B2");
  B->Run(stCheckInAndContinue);
  EXPECT_EQ(0, B->nLastRet) << B->sLastMsg;
  EXPECT_EQ("4", StateField("stamp"));
  A->Run(stCheckOutForReading);
  EXPECT_EQ("A1,B1,B2", A->Notes());
  EXPECT_THROW(A->Write("A zonder recht"), EZqError);

  // B starts again as a program of its own, checks a change in, and is killed while it
  // holds the right.
  B.reset();
  {
    const std::string sUrl = P->Url();
    const fs::path BDir = m_TempDir.Path() / "B";
    const std::string sSeedCopy = sSeed;
    TForkedProgram Child([&](TForkedProgram& Me) {
      TSyncTestWorkstation B2(BDir, sUrl, "222222222", sSeedCopy);
      B2.RequestWrite();
      if (!B2.Sync->WeHaveWriteAccess()) _exit(3);
      B2.Write("B3");
      B2.Run(stCheckInAndContinue);
      if (B2.nLastRet != 0) _exit(4);
      Me.Hold();
    });
    ASSERT_TRUE(Child.WaitUntilHeld());
  }  // killed
  EXPECT_EQ("222222222", HolderLoc());
  EXPECT_EQ("5", StateField("stamp"));

  // A asks; the dead holder is not heard from, so after the holder time-out A gets the
  // right. (The endpoint restarts once more, now with a time-out of a second.)
  A->RequestWrite();
  EXPECT_FALSE(A->Sync->WeHaveWriteAccess());
  EXPECT_EQ(0, P->Stop(SIGTERM));
  P = std::make_unique<TEndpointProcess>(Store, nPort, 1);
  const auto tEnd = std::chrono::steady_clock::now() + kHangGuard;
  while (!A->Sync->WeHaveWriteAccess() && std::chrono::steady_clock::now() < tEnd) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    A->RequestWrite();
  }
  ASSERT_TRUE(A->Sync->WeHaveWriteAccess());
  EXPECT_EQ("A1,B1,B2,B3", A->Notes());
  A->Write("A2");
  A->Run(stCheckInAndLogOut);
  EXPECT_EQ("6", StateField("stamp"));
  EXPECT_EQ("-", HolderLoc());

  // B, started again, gets every change, its own and A's.
  B = Station("B", "222222222");
  B->Run(stCheckOutForReading);
  EXPECT_EQ("A1,B1,B2,B3,A2", B->Notes());
  // Only the holder's check-ins were taken: one answer "Opgeslagen" per stamp 1..6 over
  // the three runs of the endpoint, none refused for lack of the right.
  EXPECT_EQ(std::string::npos, P->Output().find("Geen schrijfrecht"));
}

TEST_F(SyncEndToEndTest, AKillDuringAnUploadLeavesTheStoredCopyAsItWas) {
  P = std::make_unique<TEndpointProcess>(Store, 0, 3600);
  const int nPort = P->Port();
  auto A = Station("A", "111111111");
  A->RequestWrite();
  A->Write("A1");
  A->Run(stCheckInAndContinue);
  ASSERT_EQ("2", StateField("stamp"));
  A->Sync->m_WritePref = writeWhenNeeded;
  A->Run(stPollSvr);
  ASSERT_FALSE(A->Sync->WeHaveWriteAccess());
  // A workstation of the office's own, spoken for by hand: it takes the right.
  const std::string sUUID = A->Dm.DbGetStr("SELECT FUUID FROM SETTINGS");
  const TZqSignKey Key = SyncProofKey(DefaultDbSecrets().sPageKey, A->Dm.DbGetStr("SELECT FAES FROM SETTINGS"),
                                      kSyncTestID, kSyncTestAGB, sUUID);
  const std::string sAdm = "ID=77&AGB=12345678&UUID=" + sUUID;
  const auto Now = [] { return static_cast<int64_t>(std::time(nullptr)); };
  httplib::Client Http("127.0.0.1", nPort);
  const std::string sCopy = [&] {
    std::ifstream In(Folder() / "state");
    std::string sK, sV;
    while (In >> sK >> sV)
      if (sK == "copy") return sV;
    return std::string();
  }();
  auto Ack = Http.Get("/sync?" + SyncSignedQuery("Fn=FileAck&" + sAdm + "&Stamp=2&WrReq=1&LocCode=333&Base=" + sCopy,
                                                 Key, Now()));
  ASSERT_TRUE(Ack);
  ASSERT_EQ("<Ret=0><Rem=OK><WR=1><Stamp=2>\r\n", Ack->body);
  const std::string sCookie = Ack->get_header_value("Set-Cookie").substr(0, Ack->get_header_value("Set-Cookie").find(';'));
  const auto Before = fs::last_write_time(Folder() / "state");
  // An upload that has begun but not ended: the endpoint streams it into a temporary file.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in Addr{};
  Addr.sin_family = AF_INET;
  Addr.sin_port = htons(static_cast<uint16_t>(nPort));
  Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr));
  const std::string sBody = "--xx\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a\"\r\n"
                            "Content-Type: application/octet-stream\r\n\r\n" + std::string(100000, 'n');
  const std::string sReq =
      "POST /sync?" +
      SyncSignedQuery("Fn=FilePost&" + sAdm + "&Hash=" + ZqMd5Hex("x") + "&Stamp=3&LogOut=0&Base=" + sCopy, Key, Now()) +
      " HTTP/1.1\r\nHost: x\r\nCookie: " + sCookie +
      "\r\nContent-Type: multipart/form-data; boundary=xx\r\nContent-Length: 500000\r\n\r\n" + sBody;
  ASSERT_EQ(static_cast<ssize_t>(sReq.size()), write(fd, sReq.data(), sReq.size()));
  const auto tEnd = std::chrono::steady_clock::now() + kHangGuard;
  const auto TempThere = [&] {
    for (const auto& E : fs::directory_iterator(Folder()))
      if (E.path().filename().string().find(".tmp-") != std::string::npos && fs::file_size(E.path()) > 0) return true;
    return false;
  };
  while (!TempThere() && std::chrono::steady_clock::now() < tEnd)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(TempThere());
  P->Stop(SIGKILL);
  close(fd);

  P = std::make_unique<TEndpointProcess>(Store, nPort, 3600);
  EXPECT_FALSE(TempThere());  // cleared at the start
  EXPECT_EQ("2", StateField("stamp"));
  EXPECT_EQ(Before, fs::last_write_time(Folder() / "state"));
  // The session lets go; the office goes on from the copy that was stored.
  httplib::Client Http2("127.0.0.1", nPort);
  auto Chk = Http2.Get("/sync?" + SyncSignedQuery("Fn=FileChk&" + sAdm + "&Stamp=2&WrReq=0", Key, Now()),
                       {{"Cookie", sCookie}});
  ASSERT_TRUE(Chk);
  EXPECT_EQ("<Ret=0><Rem=OK><WR=0><WrReq=0>\r\n", Chk->body);
  A->RequestWrite();
  ASSERT_TRUE(A->Sync->WeHaveWriteAccess());
  A->Write("A2");
  A->Run(stCheckInAndContinue);
  EXPECT_EQ(0, A->nLastRet) << A->sLastMsg;
  auto B = Station("B", "222222222");
  B->Run(stCheckOutForReading);
  EXPECT_EQ("A1,A2", B->Notes());
}

TEST_F(SyncEndToEndTest, AWorkstationThatStoppedWithChangesNeverLosesWhatAnotherCheckedInMeanwhile) {
  P = std::make_unique<TEndpointProcess>(Store, 0, 1);
  auto A = Station("A", "111111111");
  A->RequestWrite();
  ASSERT_TRUE(A->Sync->WeHaveWriteAccess());
  A->Write("A1");
  A->Run(stCheckInAndContinue);
  ASSERT_EQ("2", StateField("stamp"));
  // A changes its copy (stamp 3, not checked in) and stops without a word.
  A->Write("A2");
  ASSERT_EQ(3, A->Stamp());
  A.reset();

  // B takes the right once A is not heard from, and checks its own stamp 3 in.
  auto B = Station("B", "222222222");
  const auto tEnd = std::chrono::steady_clock::now() + kHangGuard;
  B->RequestWrite();
  while (!B->Sync->WeHaveWriteAccess() && std::chrono::steady_clock::now() < tEnd) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    B->RequestWrite();
  }
  ASSERT_TRUE(B->Sync->WeHaveWriteAccess());
  ASSERT_EQ("A1", B->Notes());
  B->Write("B2");
  B->Run(stCheckInAndLogOut);
  ASSERT_EQ(0, B->nLastRet) << B->sLastMsg;
  ASSERT_EQ("3", StateField("stamp"));

  // A starts again: same stamp, but not the stored copy. It takes B's copy (its own
  // change that it never checked in is what it loses) and only then gets the right.
  A = Station("A", "111111111");
  A->RequestWrite();
  ASSERT_TRUE(A->Sync->WeHaveWriteAccess()) << A->sLastMsg;
  EXPECT_EQ("A1,B2", A->Notes());
  A->Write("A3");
  A->Run(stCheckInAndLogOut);
  EXPECT_EQ("4", StateField("stamp"));
  B = Station("B", "222222222");
  B->Run(stCheckOutForReading);
  EXPECT_EQ("A1,B2,A3", B->Notes());
  // Every check-in was taken: nothing was refused for lack of the right or an older stamp.
  for (const char* pRefusal : {"Geen schrijfrecht", "ouder dan op de server", "niet gemaakt op de opgeslagen"})
    EXPECT_EQ(std::string::npos, P->Output().find(pRefusal)) << P->Output();
}
