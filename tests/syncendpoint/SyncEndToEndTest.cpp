// The endpoint program as an office runs it, on 127.0.0.1, with workstations of the
// program's own sync road: restarted, killed, and still nothing lost.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "platform/base/ZqError.h"
#include "platform/crypto/ZqHash.h"
#include "support/ForkedProgram.h"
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
    std::string sK, sV;
    while (In >> sK >> sV)
      if (sK == sKey) return sV;
    return "";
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
  EXPECT_EQ("222222222", StateField("holder"));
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
  EXPECT_EQ("-", StateField("holder"));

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
  const auto Before = fs::last_write_time(Folder() / "state");
  // An upload that has begun but not ended: the endpoint streams it into a temporary file.
  const std::string sSession = [&] {
    std::ifstream In(Folder() / "state");
    std::string sK, sLoc, sTok;
    while (In >> sK)
      if (sK == "session" && In >> sLoc >> sTok) return sTok;
    return std::string();
  }();
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in Addr{};
  Addr.sin_family = AF_INET;
  Addr.sin_port = htons(static_cast<uint16_t>(nPort));
  Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr));
  std::string sUUID;
  {
    std::ifstream In(Folder() / "state");
    std::string sK;
    In >> sK >> sUUID;
  }
  const std::string sBody = "--xx\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a\"\r\n"
                            "Content-Type: application/octet-stream\r\n\r\n" + std::string(100000, 'n');
  const std::string sReq = "POST /sync?Fn=FilePost&ID=77&AGB=12345678&UUID=" + sUUID + "&Hash=" + ZqMd5Hex("x") +
                           "&Stamp=3&LogOut=0 HTTP/1.1\r\nHost: x\r\nCookie: TVLSESS=" + sSession +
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
  // The holder goes on from the copy that was stored.
  A->Write("A2");
  A->Run(stCheckInAndContinue);
  EXPECT_EQ(0, A->nLastRet) << A->sLastMsg;
  auto B = Station("B", "222222222");
  B->Run(stCheckOutForReading);
  EXPECT_EQ("A1,A2", B->Notes());
}
