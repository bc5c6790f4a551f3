/*
 * Gives the tests temporary directories, text files, a fixed date and the text of raised errors,
 * and runs code in forked children where it may be killed or lose rights. A child has only the
 * thread that forked, and it leaves by _exit, so that the parent's exit handlers and destructors
 * do not run a second time in it. The parent learns the outcome from the wait status and, in
 * RunWithoutFileRights, from text sent through a pipe.
 */
#include "support/TestSupport.h"

#include <sodium.h>

#include <linux/capability.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "components/ZQUtils.h"
#include "platform/base/ZqError.h"

const int32_t TEST_DATE = EncodeDate(2024, 3, 15);

// An exception of a type not caught here passes through to the caller.
std::string ErrorOf(const std::function<void()>& Fn, const char* sNone, int* pHelpContext) {
  if (pHelpContext) *pHelpContext = 0;
  try {
    Fn();
  } catch (const EZqError& E) {
    if (pHelpContext) *pHelpContext = E.HelpContext();
    return E.what();
  } catch (const std::exception& E) {
    return E.what();
  }
  return sNone;
}

TTempDir::TTempDir() {
  const char* pBase = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp writes the final name over the X's, so it needs the
  // string's own writable buffer.
  std::string sTemplate = std::string(pBase && *pBase ? pBase : "/tmp") + "/tvl-test-XXXXXX";
  if (!mkdtemp(sTemplate.data())) throw std::runtime_error("mkdtemp failed");
  m_Path = sTemplate;
}

TTempDir::~TTempDir() {
  std::error_code ec;
  // With an error code remove_all does not throw for a file it cannot delete, which would end the
  // program in a destructor.
  std::filesystem::remove_all(m_Path, ec);
}

void TTvlTest::SetUp() { SetTestDate(TEST_DATE); }
void TTvlTest::TearDown() { SetTestDate(0); }

std::filesystem::path TestDataDir() {
  const char* p = std::getenv("TVL_TEST_DATA");
  return p ? std::filesystem::path(p) : std::filesystem::path("tests/data");
}

void WriteTextFile(const std::filesystem::path& Path, const std::string& sContent) {
  std::ofstream f(Path, std::ios::binary | std::ios::trunc);
  f << sContent;
  if (!f) throw std::runtime_error("cannot write " + Path.string());
}

// A file that cannot be opened reads as empty text, without an error.
std::string ReadTextFile(const std::filesystem::path& Path) {
  std::ifstream f(Path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

namespace {
// True when every other thread of this process sleeps. A thread that runs may hold a lock of
// the allocator, and a child forked then would wait for it for ever.
bool OtherThreadsSleep() {
  const std::string sSelf = std::to_string(::syscall(SYS_gettid));
  std::error_code ec;
  for (const auto& E : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    const std::string sTid = E.path().filename().string();
    if (sTid == sSelf) continue;
    std::ifstream f(E.path() / "stat");
    std::string sStat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The thread name stands in parentheses and may hold a ')' itself, so the last one counts: in
    // "12 (a) b) S 1" the state S is two places after it.
    const size_t n = sStat.rfind(')');
    if (n == std::string::npos || n + 2 >= sStat.size()) continue;  // gone meanwhile
    if (sStat[n + 2] != 'S') return false;
  }
  return true;
}
}  // namespace

bool RunInChildUntilKilled(const std::function<void()>& Body) {
  // The fork waits, within a bound, until the test's server threads are idle.
  for (int i = 0; i < 5000 && !OtherThreadsSleep(); ++i) ::usleep(1000);
  // After 5000 rounds of at least 1 ms the fork happens even if some thread still runs.
  const pid_t nPid = ::fork();
  if (nPid < 0) return false;
  if (nPid == 0) {
    try {
      Body();
    } catch (...) {
    }
    ::_exit(1);  // the point was never reached
  }
  int nStatus = 0;
  if (::waitpid(nPid, &nStatus, 0) != nPid) return false;
  // A child that came to the end of Body, or left it by an exception, exits with 1 and so gives
  // false.
  return WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGKILL;
}

void KillThisProcess() {
  ::kill(::getpid(), SIGKILL);
  ::_exit(1);
}

namespace {

// Drops reading and writing past the file modes, and changing the modes of files of others.
bool DropFileCapabilities() {
  __user_cap_header_struct Hdr{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct Data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &Hdr, Data) != 0) return false;
  for (int nCap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    // Capabilities are spread over 32-bit words: CAP_FOWNER is 3, so it is bit 3 (mask 8) of word
    // 0.
    const __u32 nBit = 1u << (nCap % 32);
    Data[nCap / 32].effective &= ~nBit;
    // Also taken from the permitted set, or the process could make it effective again.
    Data[nCap / 32].permitted &= ~nBit;
    Data[nCap / 32].inheritable &= ~nBit;
  }
  return ::syscall(SYS_capset, &Hdr, Data) == 0;
}

}  // namespace

std::string RunWithoutFileRights(const std::function<std::string()>& f) {
  int Pipe[2] = {-1, -1};
  if (::pipe(Pipe) != 0) return "no pipe";
  // A fork copies unwritten stdio buffers; without this flush the child's own flush would print
  // the same text again.
  std::fflush(nullptr);
  const pid_t nPid = ::fork();
  if (nPid < 0) return "no fork";
  if (nPid == 0) {
    ::close(Pipe[0]);
    std::string sAnswer;
    try {
      sAnswer = DropFileCapabilities() ? f() : "capabilities not dropped";
    } catch (const std::exception& E) {
      sAnswer = std::string("raised: ") + E.what();
    } catch (...) {
      sAnswer = "raised";
    }
    // A write may take only part of the text or be interrupted, so n moves on by what was really
    // written.
    for (size_t n = 0; n < sAnswer.size();) {
      const ssize_t w = ::write(Pipe[1], sAnswer.data() + n, sAnswer.size() - n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      n += static_cast<size_t>(w);
    }
    std::fflush(nullptr);
    ::_exit(0);
  }
  ::close(Pipe[1]);
  std::string sAnswer;
  char Buf[4096];
  // Reads until the child's end of the pipe is closed, which shows only because the parent has
  // closed its own. Waiting for the child first could hang: an answer larger than the pipe's
  // buffer blocks the child until somebody reads.
  for (;;) {
    const ssize_t n = ::read(Pipe[0], Buf, sizeof Buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sAnswer.append(Buf, static_cast<size_t>(n));
  }
  ::close(Pipe[0]);
  int nStatus = 0;
  while (::waitpid(nPid, &nStatus, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0) sAnswer += " (the child ended abnormally)";
  return sAnswer;
}

std::string SealedSecretAsVersion1(const std::string& sSealed) {
  constexpr size_t kVersionAt = 8, kOwnerAt = 84, kSum = 32;  // the owner's length follows the secret id
  if (sSealed.size() < kOwnerAt + 2 + kSum) throw std::runtime_error("no sealed secret");
  // The length is two bytes, low one first: 5 and 1 mean 5 + 256 = 261, so 263 bytes are cut out
  // at 84.
  const size_t nOwner =
      static_cast<unsigned char>(sSealed[kOwnerAt]) | static_cast<size_t>(static_cast<unsigned char>(sSealed[kOwnerAt + 1])) << 8;
  std::string s = sSealed.substr(0, kOwnerAt) + sSealed.substr(kOwnerAt + 2 + nOwner);
  s[kVersionAt] = 1;
  const size_t nBody = s.size() - kSum;
  // The checksum covers everything before it, so it is made last, after the owner is gone and the
  // version is changed.
  crypto_generichash(reinterpret_cast<unsigned char*>(s.data()) + nBody, kSum,
                     reinterpret_cast<const unsigned char*>(s.data()), nBody, nullptr, 0);
  return s;
}
