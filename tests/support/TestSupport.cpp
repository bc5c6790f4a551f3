#include "support/TestSupport.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "components/ZQUtils.h"

const int32_t TEST_DATE = EncodeDate(2024, 3, 15);

TTempDir::TTempDir() {
  const char* pBase = std::getenv("TMPDIR");
  std::string sTemplate = std::string(pBase && *pBase ? pBase : "/tmp") + "/tvl-test-XXXXXX";
  if (!mkdtemp(sTemplate.data())) throw std::runtime_error("mkdtemp failed");
  m_Path = sTemplate;
}

TTempDir::~TTempDir() {
  std::error_code ec;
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

std::string ReadTextFile(const std::filesystem::path& Path) {
  std::ifstream f(Path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool RunInChildUntilKilled(const std::function<void()>& Body) {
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
  return WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGKILL;
}

void KillThisProcess() {
  ::kill(::getpid(), SIGKILL);
  ::_exit(1);
}
