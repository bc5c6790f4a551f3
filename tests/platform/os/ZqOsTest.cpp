#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/base/ZqError.h"
#include "platform/os/ZqOsFiles.h"
#include "platform/os/ZqOsProcess.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

TEST(ZqOsProcessTest, SplitCmdline) {
  using V = std::vector<std::string>;
  EXPECT_EQ(ZqSplitCmdline(std::string_view("", 0)), V{});
  EXPECT_EQ(ZqSplitCmdline(std::string_view("prog\0", 5)), V{"prog"});
  EXPECT_EQ(ZqSplitCmdline(std::string_view("prog\0a b\0\0<Top=5>\0", 18)), (V{"prog", "a b", "", "<Top=5>"}));
  EXPECT_EQ(ZqProcessArgs().at(0).empty(), false);
}

TEST(ZqOsProcessTest, HomeOsAndVersion) {
  const char* pHome = std::getenv("HOME");
  if (pHome && *pHome) {
    EXPECT_EQ(ZqHomeDir(), pHome);
  }
  EXPECT_FALSE(ZqHomeDir().empty());
  EXPECT_TRUE(ZqOsDescription().starts_with("Linux")) << ZqOsDescription();
  const std::string sVer = ZqBuildVersion();
  EXPECT_EQ(std::count(sVer.begin(), sVer.end(), '.'), 2) << sVer;
}

TEST(ZqOsProcessTest, DefaultRunnerStartsWithoutAShell) {
  TTempDir Dir;
  // Blanks, quotes and shell syntax reach the command as they are.
  const std::string sMarker = Dir.Str() + "/a b;$(echo x)'\"&";
  EXPECT_TRUE(DefaultCommandRunner().Start({"touch", sMarker}));
  for (int i = 0; i < 2000 && !fs::exists(sMarker); ++i) usleep(5000);
  EXPECT_TRUE(fs::exists(sMarker));
  EXPECT_FALSE(DefaultCommandRunner().Start({"tvl-no-such-command-x"}));
  EXPECT_FALSE(DefaultCommandRunner().Start({}));
}

TEST(ZqOsFilesTest, CopyAndAtomicWrite) {
  TTempDir Dir;
  const std::string a = Dir.Str() + "/a", b = Dir.Str() + "/b";
  WriteTextFile(a, "alpha");
  chmod(a.c_str(), 0600);
  ZqCopyFile(a, b, false);
  EXPECT_EQ(ReadTextFile(b), "alpha");
  struct stat St {};
  stat(b.c_str(), &St);
  EXPECT_EQ(St.st_mode & 0777, 0600u);
  WriteTextFile(a, "beta");
  EXPECT_THROW(ZqCopyFile(a, b, false), EZqError);
  EXPECT_EQ(ReadTextFile(b), "alpha");
  ZqCopyFile(a, b, true);
  EXPECT_EQ(ReadTextFile(b), "beta");
  EXPECT_THROW(ZqCopyFile(Dir.Str() + "/missing", b, true), EZqError);
  EXPECT_THROW(ZqCopyFile(a, Dir.Str() + "/no/dir/b", true), EZqError);

  ZqWriteFileAtomic(b, "gamma");
  EXPECT_EQ(ReadTextFile(b), "gamma");
  stat(b.c_str(), &St);
  EXPECT_EQ(St.st_mode & 0777, 0600u);
  EXPECT_THROW(ZqWriteFileAtomic(Dir.Str() + "/no/dir/c", "x"), EZqError);
  int nEntries = 0;
  for (auto& e : fs::directory_iterator(Dir.Path())) nEntries += e.exists();
  EXPECT_EQ(nEntries, 2);  // no temporary files left

  EXPECT_EQ(ZqRename(a, Dir.Str() + "/c"), 0);
  EXPECT_NE(ZqRename(a, Dir.Str() + "/d"), 0);
}
