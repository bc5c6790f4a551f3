#pragma once
// Shared test fixtures: a fresh temporary directory per test and a fixed test date.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

// How long a test waits for what must come before it calls it a hang. Minutes: far beyond
// what the most loaded machine needs, so that no verdict rests on the machine's speed, and
// within the 600 s CTest gives one case (test.sh), so that the test still reports itself.
// Speed is measured by the benchmarks (bench/), never here.
inline constexpr std::chrono::seconds kHangGuard{300};

// 2024-03-15, a Friday.
extern const int32_t TEST_DATE;

// A directory that exists for the lifetime of the object and is removed after.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::filesystem::path& Path() const { return m_Path; }
  std::string Str() const { return m_Path.string(); }

 private:
  std::filesystem::path m_Path;
};

// Base fixture: the test date is set for the test and cleared after it.
class TTvlTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  TTempDir m_TempDir;
};

// The text of what Fn raises; sNone when it raises nothing. With pHelpContext: the help
// context of a raised EZqError there (0 for any other).
std::string ErrorOf(const std::function<void()>& Fn, const char* sNone = "", int* pHelpContext = nullptr);
inline std::string ErrorOf(const std::function<void()>& Fn, int* pHelpContext) { return ErrorOf(Fn, "", pHelpContext); }

// Folder with the checked-in test data files (tests/data).
std::filesystem::path TestDataDir();
void WriteTextFile(const std::filesystem::path& Path, const std::string& sContent);
std::string ReadTextFile(const std::filesystem::path& Path);
// A sealed secret as its version 1 wrote it (no owner), checksum made right: the copies
// installations made before copies named their administration.
std::string SealedSecretAsVersion1(const std::string& sSealed);

// Runs Body in a forked child process that is to die at a chosen point of it by
// KillThisProcess, as a crash or a kill -9 would end the program; true when it did.
// Neither side may use a database connection opened before the fork.
bool RunInChildUntilKilled(const std::function<void()>& Body);
[[noreturn]] void KillThisProcess();

// Runs f in a forked child process without the capabilities that let the super-user read
// and write any file (the tests run as root), so that file modes hold for it as for an
// office user; answers what f answered, or "raised: " and the text of what it raised.
// Neither side may use a database connection opened before the fork.
std::string RunWithoutFileRights(const std::function<std::string()>& f);
