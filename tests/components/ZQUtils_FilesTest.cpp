#include "components/ZQUtils_Files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "support/TestSupport.h"
#include "support/ZqOsFakes.h"

namespace fs = std::filesystem;

namespace {

class FilesTest : public TTvlTest {
 protected:
  std::string P(const std::string& sRel) const { return m_TempDir.Str() + "/" + sRel; }
  void Touch(const std::string& sRel, const std::string& sContent = "x") {
    fs::create_directories(fs::path(P(sRel)).parent_path());
    WriteTextFile(P(sRel), sContent);
  }
  static std::vector<std::string> Lines(const TFileList& fl) {
    std::vector<std::string> v;
    for (int i = 0; i < fl.Count(); ++i) v.push_back(fl.Line(i));
    return v;
  }
  static int IndexOf(const std::vector<std::string>& v, const std::string& s) {
    auto it = std::find(v.begin(), v.end(), s);
    return it == v.end() ? -1 : static_cast<int>(it - v.begin());
  }
};

}  // namespace

TEST_F(FilesTest, ReadFromDiskMasksRecursionAndDotEntries) {
  Touch("src/.profile");
  Touch("src/a.xml");
  Touch("src/b.txt");
  Touch("src/sub/c.xml");
  Touch("src/sub/deep/d.XML");
  Touch("src/.git/e.xml");

  TFileList fl(P("src") + "/", P("dst"));
  EXPECT_EQ(fl.SourceDir(), P("src"));

  fl.ReadFromDisk({loInclFiles}, "*.xml", '\0');
  EXPECT_EQ(Lines(fl), std::vector<std::string>{"FILE=a.xml"});

  // A file matching several masks is listed once; masks are case-sensitive.
  fl.ReadFromDisk({loInclFiles, loBrowseSubDirs}, "*.xml;*.x*;*.txt", ';');
  auto v = Lines(fl);
  std::sort(v.begin(), v.end());
  EXPECT_EQ(v, (std::vector<std::string>{"FILE=a.xml", "FILE=b.txt", "FILE=sub/c.xml"}));

  fl.ReadFromDisk({loInclDirNames}, "*", '\0');
  EXPECT_EQ(Lines(fl), std::vector<std::string>{"DIR=sub"});

  fl.ReadFromDisk({loInclFiles, loInclDirNames, loBrowseSubDirs}, "*", '\0');
  v = Lines(fl);
  EXPECT_EQ(v.size(), 7u);
  EXPECT_GE(IndexOf(v, "FILE=.profile"), 0);
  EXPECT_EQ(IndexOf(v, "FILE=.git/e.xml"), -1);
  EXPECT_EQ(IndexOf(v, "DIR=.git"), -1);
  // A directory's own files first, then each subdirectory followed by its contents.
  for (const char* s : {"FILE=.profile", "FILE=a.xml", "FILE=b.txt"}) EXPECT_LT(IndexOf(v, s), IndexOf(v, "DIR=sub"));
  EXPECT_LT(IndexOf(v, "DIR=sub"), IndexOf(v, "FILE=sub/c.xml"));
  EXPECT_LT(IndexOf(v, "FILE=sub/c.xml"), IndexOf(v, "DIR=sub/deep"));
  EXPECT_EQ(IndexOf(v, "DIR=sub/deep") + 1, IndexOf(v, "FILE=sub/deep/d.XML"));
  EXPECT_EQ(fl.Entry(IndexOf(v, "FILE=sub/deep/d.XML"), ptFullSource), P("src/sub/deep/d.XML"));
  EXPECT_EQ(fl.Entry(IndexOf(v, "FILE=sub/deep/d.XML"), ptFullDestination), P("dst/sub/deep/d.XML"));

  TFileList Missing(P("nope"), P("dst"));
  Missing.AddLine("FILE=old");
  Missing.ReadFromDisk({loInclFiles}, "*", '\0');
  EXPECT_EQ(Missing.Count(), 0);
}

TEST_F(FilesTest, ReadFromDiskSurvivesALinkLoop) {
  Touch("src/a/f.txt");
  fs::create_directory_symlink(P("src"), P("src/a/up"));
  TFileList fl(P("src"), P("dst"));
  fl.ReadFromDisk({loInclFiles, loInclDirNames, loBrowseSubDirs}, "*", '\0');
  EXPECT_EQ(Lines(fl), (std::vector<std::string>{"DIR=a", "FILE=a/f.txt", "DIR=a/up"}));
}

TEST(FileMaskTest, Wildcards) {
  struct {
    const char* sName;
    const char* sMask;
    bool bMatch;
  } Cases[] = {{"a.xml", "*", true},          {".profile", "*", true},     {"a.xml", "*.xml*", true},
               {"a.xml.bak", "*.xml*", true}, {"a.XML", "*.xml", false},   {"ab.txt", "a?.txt", true},
               {"a.txt", "a?.txt", false},    {"[a].txt", "[a].txt", true}, {"a.txt", "[a].txt", false},
               {"report.xlsx", "*.xls*", true}, {"x", "", false},          {"aaa", "*a*a*a*", true}};
  for (const auto& c : Cases) EXPECT_EQ(MatchesFileMask(c.sName, c.sMask), c.bMatch) << c.sName << " ~ " << c.sMask;
}

TEST_F(FilesTest, ListFilters) {
  TFileList fl("/src/", "/dst");
  for (const char* s : {"FILE=2023/a.xml", "FILE=2023b.txt", "FILE=2024/a.xml", "DIR=2023"}) fl.AddLine(s);
  fl.RemoveEntries("");
  EXPECT_EQ(fl.Count(), 4);
  fl.RemoveEntries("2023");
  EXPECT_EQ(Lines(fl), std::vector<std::string>{"FILE=2024/a.xml"});

  // Plain prefix test: ab keeps its entry because of ab2/x.
  TFileList Dirs("/src", "/dst");
  for (const char* s : {"DIR=a", "DIR=a/b", "DIR=ab", "DIR=empty", "FILE=a/b/c.xml", "FILE=AB2/x"}) Dirs.AddLine(s);
  Dirs.RemoveEmptyDirEntries();
  EXPECT_EQ(Lines(Dirs), (std::vector<std::string>{"DIR=a", "DIR=a/b", "DIR=ab", "FILE=a/b/c.xml", "FILE=AB2/x"}));

  for (auto Order : {std::vector<std::string>{"FILE=x.pdf", "FILE=x.xml"}, {"FILE=x.XML", "FILE=x.pdf"}}) {
    TFileList d("/src", "/dst");
    for (auto& s : Order) d.AddLine(s);
    d.AddLine("FILE=y.pdf");
    d.RemoveDoublesWithSameFilenameOnly(".xml");
    EXPECT_EQ(d.Count(), 2);
    EXPECT_TRUE(d.Line(0) == "FILE=x.xml" || d.Line(0) == "FILE=x.XML") << d.Line(0);
    EXPECT_EQ(d.Line(1), "FILE=y.pdf");
  }
}

TEST_F(FilesTest, SortEntryTypeAndEntry) {
  TFileList fl("/src", "/dst");
  for (const char* s : {"FILE=b.txt", "DIR=B", "FILE=A.txt", "DIR=a"}) fl.AddLine(s);
  fl.Sort();
  EXPECT_EQ(Lines(fl), (std::vector<std::string>{"DIR=a", "DIR=B", "FILE=A.txt", "FILE=b.txt"}));
  EXPECT_EQ(fl.EntryType(0), etDir);
  EXPECT_EQ(fl.EntryType(3), etFile);
  EXPECT_EQ(fl.Entry(3, ptRelative), "b.txt");
  fl.AddLine("file=x");
  fl.AddLine("no equals sign");
  EXPECT_EQ(ErrorOf([&] { fl.EntryType(4); }), "Unknown EntryType in FileList at index 4");
  EXPECT_THROW(fl.Entry(5, ptRelative), EZqAssertionFailed);
  EXPECT_THROW(fl.Entry(0, static_cast<TFileListPathType>(7)), EZqAssertionFailed);
  fl.RemoveEntry(5);
  EXPECT_EQ(fl.Count(), 5);
}

TEST_F(FilesTest, DeleteSourceRemovesChildrenBeforeParents) {
  Touch("src/a/b/f.txt");
  Touch("src/g.txt");
  TFileList fl(P("src"), P("dst"));
  // Deliberately parent first: the delete sorts and works from the end.
  for (const char* s : {"DIR=a", "FILE=g.txt", "DIR=a/b", "FILE=a/b/f.txt", "FILE=gone.txt"}) fl.AddLine(s);
  EXPECT_TRUE(fl.DeleteSourceFromDisk({etFile, etDir}, true));
  EXPECT_FALSE(fs::exists(P("src")));
}

TEST_F(FilesTest, DeleteSourceReportsWhatStays) {
  Touch("src/a/f.txt");
  Touch("src/a/unlisted.txt");
  TFileList fl(P("src"), P("dst"));
  fl.ReadFromDisk({loInclFiles, loInclDirNames, loBrowseSubDirs}, "f*", '\0');
  EXPECT_EQ(fl.Count(), 2);
  EXPECT_FALSE(fl.DeleteSourceFromDisk({etFile, etDir}, false));
  EXPECT_FALSE(fs::exists(P("src/a/f.txt")));
  EXPECT_TRUE(fs::exists(P("src/a/unlisted.txt")));

  // Only files asked for: the directories stay.
  Touch("src/a/f.txt");
  EXPECT_TRUE(fl.DeleteSourceFromDisk({etFile}, false));
  EXPECT_TRUE(fs::is_directory(P("src/a")));
}

TEST_F(FilesTest, CopyToDiskCreatesDirsAndStopsAtTheFirstFailure) {
  Touch("src/1.txt", "one");
  Touch("src/sub/2.txt", "two");
  Touch("src/sub/3.txt", "three");
  fs::create_directories(P("src/emptydir"));
  TFileList fl(P("src"), P("dst/deeper"));
  fl.ReadFromDisk({loInclFiles, loInclDirNames, loBrowseSubDirs}, "*", '\0');
  fl.Sort();
  std::vector<std::pair<std::string, TFileListAction>> Seen;
  fl.SetOnBeforeProcess([&](TFileList&, const std::string& sDest, TFileListAction a) { Seen.emplace_back(sDest, a); });
  fl.CopyToDisk(false);
  EXPECT_EQ(ReadTextFile(P("dst/deeper/sub/2.txt")), "two");
  EXPECT_TRUE(fs::is_directory(P("dst/deeper/emptydir")));
  ASSERT_FALSE(Seen.empty());
  EXPECT_EQ(Seen[0], std::make_pair(P("dst/deeper"), laCreateDir));
  EXPECT_EQ(Seen.back(), std::make_pair(P("dst/deeper/sub/3.txt"), laCopyFile));

  // Without overwrite an existing file is an error; the files before it are copied.
  fs::remove(P("dst/deeper/1.txt"));
  WriteTextFile(P("dst/deeper/sub/2.txt"), "kept");
  fs::remove(P("dst/deeper/sub/3.txt"));
  EXPECT_THROW(fl.CopyToDisk(false), EZqError);
  EXPECT_EQ(ReadTextFile(P("dst/deeper/1.txt")), "one");
  EXPECT_EQ(ReadTextFile(P("dst/deeper/sub/2.txt")), "kept");
  EXPECT_FALSE(fs::exists(P("dst/deeper/sub/3.txt")));
  fl.CopyToDisk(true);
  EXPECT_EQ(ReadTextFile(P("dst/deeper/sub/2.txt")), "two");

  Touch("blocker");
  TFileList Bad(P("src"), P("blocker/x"));
  EXPECT_EQ(ErrorOf([&] { Bad.CreateDirsOnly(); }), "Unable to create dir: '" + P("blocker/x") + "'");
}

TEST_F(FilesTest, CopyOrMoveFileOptionMatrix) {
  enum TExpect { OK, NO_SOURCE, NO_DIR, EXISTS, RENAME_FAILS, COPY_FAILS };
  struct {
    TFileCopyOptions Options;
    TFileCopyMode Mode;
    bool bDestDir, bDestFile;
    TExpect Expect;
  } Cases[] = {
      {{}, cmMove, true, false, OK},
      {{}, cmCopy, true, false, OK},
      {{}, cmMove, true, true, OK},  // replaced without any option
      {{}, cmCopy, true, true, OK},
      {{coAllowOverwrite}, cmMove, true, true, OK},
      {{coAllowOverwrite}, cmCopy, true, true, OK},
      {{coDenyOverwrite}, cmMove, true, true, EXISTS},
      {{coDenyOverwrite}, cmCopy, true, true, EXISTS},
      {{coDenyOverwrite}, cmCopy, true, false, OK},
      {{coDenyCreateDir}, cmMove, false, false, NO_DIR},
      {{coDenyCreateDir}, cmCopy, false, false, NO_DIR},
      {{coAllowCreateDir}, cmMove, false, false, OK},
      {{coAllowCreateDir, coDenyOverwrite}, cmCopy, false, false, OK},
      {{}, cmMove, false, false, RENAME_FAILS},
      {{}, cmCopy, false, false, COPY_FAILS},
  };
  int n = 0;
  for (const auto& c : Cases) {
    SCOPED_TRACE(n);
    const std::string sDir = P("case" + std::to_string(n++));
    const std::string sSrc = sDir + "/src.txt", sDest = sDir + "/out/dest.txt";
    fs::create_directories(sDir);
    WriteTextFile(sSrc, "new");
    if (c.bDestDir) fs::create_directories(sDir + "/out");
    if (c.bDestFile) WriteTextFile(sDest, "old");
    const std::string sErr = ErrorOf([&] { CopyOrMoveFile(sSrc, sDest, c.Options, c.Mode); }, "<no error>");
    const std::string sFail = "Bestand '" + sSrc + "' kon niet gecopieerd/verplaatst worden naar '" + sDest + "'";
    switch (c.Expect) {
      case OK:
        EXPECT_EQ(sErr, "<no error>");
        EXPECT_EQ(ReadTextFile(sDest), "new");
        EXPECT_EQ(fs::exists(sSrc), c.Mode == cmCopy);
        break;
      case NO_DIR: EXPECT_EQ(sErr, "Directory '" + sDir + "/out' bestaat niet"); break;
      case EXISTS:
        EXPECT_EQ(sErr, "Bestand '" + sDest + "' bestaat al");
        EXPECT_EQ(ReadTextFile(sDest), "old");
        break;
      case RENAME_FAILS: EXPECT_EQ(sErr, sFail + " (Hernoemen)"); break;
      case COPY_FAILS: EXPECT_TRUE(sErr.starts_with("Bestand '" + sSrc + "' kon niet gekopieerd worden")) << sErr; break;
      default: FAIL();
    }
    if (c.Expect != OK) {
      EXPECT_TRUE(fs::exists(sSrc));
    }
    // The Try form on the state left behind: only a plain copy can be repeated.
    const bool bRepeatable = c.Expect == OK && c.Mode == cmCopy && !c.Options.Has(coDenyOverwrite);
    EXPECT_EQ(TryCopyOrMoveFile(sSrc, sDest, c.Options, c.Mode), bRepeatable);
  }
}

TEST_F(FilesTest, CopyOrMoveFileSameFileAndErrors) {
  // The very same path: nothing happens, not even the existence test.
  EXPECT_NO_THROW(CopyOrMoveFile(P("missing"), P("missing"), {coDenyCreateDir}, cmMove));
  EXPECT_EQ(ErrorOf([&] { CopyOrMoveFile(P("missing"), P("other"), {}, cmCopy); }),
            "Bestand '" + P("missing") + "' bestaat niet");
  fs::create_directories(P("adir"));
  EXPECT_EQ(ErrorOf([&] { CopyOrMoveFile(P("adir"), P("other"), {}, cmCopy); }),
            "Bestand '" + P("adir") + "' bestaat niet");

  // Names differing in case are two files here.
  Touch("x.txt", "lower");
  Touch("X.txt", "upper");
  CopyOrMoveFile(P("x.txt"), P("X.txt"), {coAllowOverwrite}, cmMove);
  EXPECT_FALSE(fs::exists(P("x.txt")));
  EXPECT_EQ(ReadTextFile(P("X.txt")), "lower");

  // Another spelling of the same file must not delete it as the "existing destination".
  CopyOrMoveFile(P("X.txt"), m_TempDir.Str() + "/./X.txt", {coAllowOverwrite}, cmCopy);
  CopyOrMoveFile(P("X.txt"), m_TempDir.Str() + "//X.txt", {coAllowOverwrite}, cmMove);
  EXPECT_EQ(ReadTextFile(P("X.txt")), "lower");

  EXPECT_THROW(CopyOrMoveFile(P("X.txt"), P("y"), {coAllowOverwrite, coDenyOverwrite}, cmCopy), EZqAssertionFailed);
  EXPECT_THROW(CopyOrMoveFile(P("X.txt"), P("y"), {coAllowCreateDir, coDenyCreateDir}, cmCopy), EZqAssertionFailed);
  EXPECT_FALSE(TryCopyOrMoveFile(P("X.txt"), P("y"), {coAllowCreateDir, coDenyCreateDir}, cmCopy));
}

TEST_F(FilesTest, MoveAcrossFileSystemsCopiesThenDeletes) {
  struct stat a {}, b {};
  if (stat(m_TempDir.Str().c_str(), &a) != 0 || stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system at hand";
  Touch("big.bin", std::string(300000, 'z'));
  chmod(P("big.bin").c_str(), 0640);
  const std::string sDest = "/dev/shm/tvl-move-" + std::to_string(getpid()) + ".bin";
  CopyOrMoveFile(P("big.bin"), sDest, {coAllowOverwrite}, cmMove);
  EXPECT_FALSE(fs::exists(P("big.bin")));
  EXPECT_EQ(ReadTextFile(sDest), std::string(300000, 'z'));
  struct stat St {};
  stat(sDest.c_str(), &St);
  EXPECT_EQ(St.st_mode & 0777, 0640u);
  fs::remove(sDest);
}

TEST_F(FilesTest, ForceDeleteFile) {
  EXPECT_TRUE(ForceDeleteFile(P("nothing")));
  fs::create_directories(P("d"));
  EXPECT_TRUE(ForceDeleteFile(P("d")));
  EXPECT_TRUE(fs::is_directory(P("d")));
  Touch("ro.txt");
  chmod(P("ro.txt").c_str(), 0444);
  EXPECT_TRUE(ForceDeleteFile(P("ro.txt")));
  EXPECT_FALSE(fs::exists(P("ro.txt")));
  fs::create_symlink(P("nowhere"), P("dangling"));
  EXPECT_TRUE(ForceDeleteFile(P("dangling")));
  EXPECT_FALSE(fs::is_symlink(P("dangling")));
  if (geteuid() != 0) {
    Touch("locked/f.txt");
    chmod(P("locked").c_str(), 0555);
    EXPECT_FALSE(ForceDeleteFile(P("locked/f.txt")));
    chmod(P("locked").c_str(), 0755);
  }
}

TEST(WaitForAttemptsTest, TriesEvery50msWhileWaitRemains) {
  struct {
    int nWait;
    int nSucceedAt;  // attempt that succeeds, 0 = never
    int nAttempts;
    bool bResult;
  } Cases[] = {{0, 0, 1, false}, {120, 0, 4, false}, {50, 0, 2, false}, {-10, 0, 1, false},
               {120, 2, 2, true}, {0, 1, 1, true}};
  for (const auto& c : Cases) {
    int nTries = 0, nSlept = 0;
    bool b = WaitForAttempts([&] { return ++nTries == c.nSucceedAt; }, c.nWait, [&](int ms) { nSlept += ms; });
    EXPECT_EQ(b, c.bResult) << c.nWait;
    EXPECT_EQ(nTries, c.nAttempts) << c.nWait;
    EXPECT_EQ(nSlept, 50 * (c.nAttempts - 1)) << c.nWait;
  }
}

namespace {

// Another process that holds a flock on the file until it is released.
class TLockHolder {
 public:
  explicit TLockHolder(const std::string& sPath) {
    int Up[2], Down[2];
    if (pipe(Up) != 0 || pipe(Down) != 0) return;
    m_Pid = fork();
    if (m_Pid == 0) {
      close(Up[0]);
      close(Down[1]);
      int fd = open(sPath.c_str(), O_RDWR);
      char c = (fd >= 0 && flock(fd, LOCK_EX) == 0) ? 'L' : 'E';
      if (write(Up[1], &c, 1) != 1) _exit(2);
      if (read(Down[0], &c, 1) < 0) _exit(2);  // until the parent closes its end
      _exit(0);
    }
    close(Up[1]);
    close(Down[0]);
    m_nRelease = Down[1];
    char c = 0;
    m_bLocked = read(Up[0], &c, 1) == 1 && c == 'L';
    close(Up[0]);
  }
  void Release() {
    if (m_nRelease >= 0) close(m_nRelease);
    m_nRelease = -1;
    if (m_Pid > 0) waitpid(m_Pid, nullptr, 0);
    m_Pid = -1;
  }
  ~TLockHolder() { Release(); }
  bool m_bLocked = false;

 private:
  pid_t m_Pid = -1;
  int m_nRelease = -1;
};

}  // namespace

TEST_F(FilesTest, FileAccessUsesFlock) {
  const int nMode = ZQ_FM_OPEN_READWRITE | ZQ_FM_SHARE_EXCLUSIVE;
  EXPECT_FALSE(CanOpenFile(P("absent"), true, nMode));
  EXPECT_FALSE(CanOpenFile(P("absent"), false, nMode));
  EXPECT_FALSE(fs::exists(P("absent")));  // never created by the test

  Touch("db.sdb");
  EXPECT_TRUE(CanOpenFile(P("db.sdb"), true, nMode));
  {
    TLockHolder Holder(P("db.sdb"));
    ASSERT_TRUE(Holder.m_bLocked);
    EXPECT_FALSE(CanOpenFile(P("db.sdb"), true, nMode));
    EXPECT_TRUE(CanOpenFile(P("db.sdb"), true, ZQ_FM_OPEN_READ | ZQ_FM_SHARE_DENYNONE));
    EXPECT_FALSE(WaitForFileAccess(P("db.sdb"), 0, true, nMode));
    EXPECT_EQ(ErrorOf([&] { WaitForFileAccessExp(P("db.sdb"), 50, "Database is in gebruik", true, nMode); }),
              "Database is in gebruik");
    Holder.Release();
    EXPECT_TRUE(WaitForFileAccess(P("db.sdb"), 0, true, nMode));
    EXPECT_NO_THROW(WaitForFileAccessExp(P("db.sdb"), 0, "x", true, nMode));
  }
}

TEST_F(FilesTest, FileAccessCheckKeepsRecordLocksOfThisProcess) {
  Touch("db.sdb");
  const int nMode = ZQ_FM_OPEN_READWRITE | ZQ_FM_SHARE_EXCLUSIVE;
  int fd = open(P("db.sdb").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock Lk {};
  Lk.l_type = F_WRLCK;
  Lk.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, F_SETLK, &Lk), 0);  // as SQLite locks its database file
  EXPECT_FALSE(CanOpenFile(P("db.sdb"), true, nMode));  // open here: not free
  EXPECT_TRUE(CanOpenFile(P("db.sdb"), true, ZQ_FM_OPEN_READ | ZQ_FM_SHARE_DENYNONE));
  pid_t Child = fork();
  if (Child == 0) {
    int fd2 = open(P("db.sdb").c_str(), O_RDWR);
    struct flock Q {};
    Q.l_type = F_WRLCK;
    Q.l_whence = SEEK_SET;
    fcntl(fd2, F_GETLK, &Q);
    _exit(Q.l_type == F_UNLCK ? 1 : 0);
  }
  int nStatus = 0;
  waitpid(Child, &nStatus, 0);
  EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << "the record lock was dropped";
  close(fd);
  EXPECT_TRUE(CanOpenFile(P("db.sdb"), true, nMode));
}

TEST_F(FilesTest, IniRoundTripKeepsOtherLines) {
  const std::string sIni = P("cfg/Tovenlark.ini");
  EXPECT_EQ(IniReadStr(sIni, "General", "DataDir", "def"), "def");
  EXPECT_EQ(IniReadInt(sIni, "General", "N", -4), -4);
  EXPECT_FALSE(fs::exists(sIni));

  fs::create_directories(P("cfg"));
  WriteTextFile(sIni, "; keep me\r\n[General]\r\nDataDir = /data/x \r\n\r\n# note\r\n[Other]\r\nA=1\r\n");
  EXPECT_EQ(IniReadStr(sIni, "general", "DATADIR", ""), "/data/x");
  IniWriteStr(sIni, "General", "DefaultUser", "Anne=Marie");
  IniWriteInt(sIni, "Other", "A", 42);
  IniWriteInt(sIni, "New", "B", -7);
  EXPECT_EQ(ReadTextFile(sIni),
            "; keep me\n[General]\nDataDir = /data/x \nDefaultUser=Anne=Marie\n\n# note\n[Other]\nA=42\n\n[New]\nB=-7\n");
  EXPECT_EQ(IniReadStr(sIni, "General", "DefaultUser", ""), "Anne=Marie");
  EXPECT_EQ(IniReadInt(sIni, "Other", "a", 0), 42);
  EXPECT_EQ(IniReadInt(sIni, "New", "B", 0), -7);
  EXPECT_EQ(IniReadStr(sIni, "New", "A", "none"), "none");

  // A key file readable by its owner only stays so after a write.
  chmod(sIni.c_str(), 0600);
  IniWriteStr(sIni, "General", "DataDir", "");
  struct stat St {};
  stat(sIni.c_str(), &St);
  EXPECT_EQ(St.st_mode & 0777, 0600u);
  EXPECT_EQ(IniReadStr(sIni, "General", "DataDir", "def"), "");

  EXPECT_THROW(IniWriteStr(sIni, "General", "DefaultUser", "a\nEvil=1"), EZqError);
  EXPECT_EQ(IniReadStr(sIni, "General", "Evil", "-"), "-");

  // Nothing but the file itself in the directory (no temporary files left behind).
  int nFiles = 0;
  for (auto& e : fs::directory_iterator(P("cfg"))) nFiles += e.is_regular_file();
  EXPECT_EQ(nFiles, 1);
}

TEST_F(FilesTest, IniOrInitSentinels) {
  const std::string sIni = P("Tovenlark_Local.Settings");
  struct {
    const char* sStored;  // nullptr: key absent
    int32_t nExpect;
    const char* sFileAfter;
  } Cases[] = {{nullptr, 60, "[Local]\nSyncDelay_s=60\n"},
               {"abc", 60, "[Local]\nSyncDelay_s=60\n"},
               {"300", 300, "[Local]\nSyncDelay_s=300\n"},
               {"2147483647", 60, "[Local]\nSyncDelay_s=60\n"}};
  for (const auto& c : Cases) {
    fs::remove(sIni);
    if (c.sStored) WriteTextFile(sIni, std::string("[Local]\nSyncDelay_s=") + c.sStored + "\n");
    EXPECT_EQ(IniReadIntOrInit(sIni, "Local", "SyncDelay_s", 60, INI_INT_NOT_PRESENT), c.nExpect);
    EXPECT_EQ(ReadTextFile(sIni), c.sFileAfter);
  }

  EXPECT_EQ(IniReadStrOrInit(sIni, "Local", "LocationCode", "123456789", INI_STR_NOT_PRESENT), "123456789");
  EXPECT_EQ(IniReadStrOrInit(sIni, "Local", "LocationCode", "987654321", INI_STR_NOT_PRESENT), "123456789");
  EXPECT_EQ(IniReadStr(sIni, "Local", "LocationCode", ""), "123456789");

  {
    TZqIniFile Ini(sIni);
    EXPECT_EQ(IniFileReadIntOrInit(Ini, "Local", "X", 5, INI_INT_NOT_PRESENT), 5);
    EXPECT_EQ(IniFileReadStrOrInit(Ini, "Local", "Y", "y", INI_STR_NOT_PRESENT), "y");
    EXPECT_TRUE(Ini.ValueExists("local", "x"));
  }  // saved when closed
  EXPECT_EQ(IniReadInt(sIni, "Local", "X", 0), 5);
  EXPECT_EQ(IniReadStr(sIni, "Local", "Y", ""), "y");
}

TEST(AppVersionTest, BuildVersionBecomesFourParts) {
  struct {
    const char* sIn;
    const char* sOut;
    int32_t nInt;
  } Cases[] = {{"3.4.12", "3.4.1.2", 3412}, {"3.4.5", "3.4.0.5", 3405}, {"2.0", "2.0", 20},
               {"1.x.3", "1.0.0.3", 1003}, {"1.2.3.4", "1.2.3.4", 1234}, {"0.1.0", "0.1.0.0", 100}};
  for (const auto& c : Cases) {
    EXPECT_EQ(AppVersionStrFrom(c.sIn), c.sOut) << c.sIn;
    EXPECT_EQ(AppVersionIntFrom(c.sOut), c.nInt) << c.sOut;
  }
  EXPECT_EQ(AppVersionStrFrom(""), "");
  EXPECT_THROW(AppVersionIntFrom("99.99.99.99.99"), EZqError);

  const std::string sVer = GetAppVersionStr();
  EXPECT_EQ(std::count(sVer.begin(), sVer.end(), '.'), 3) << sVer;
  EXPECT_EQ(GetAppVersionInt(), AppVersionIntFrom(sVer));
}

TEST(ProcessHelpersTest, FileNameExeAndCommandLine) {
  struct {
    const char* sIn;
    const char* sOut;
  } Cases[] = {{"a/b/c.tar.gz", "c.tar"}, {"name", "name"}, {".profile", ""}, {"/x.y/z", "z"}, {"d/e.", "e"}};
  for (const auto& c : Cases) EXPECT_EQ(ExtractFileNameNoExt(c.sIn), c.sOut) << c.sIn;

  const std::string sExe = GetExeName(true);
  EXPECT_TRUE(sExe.starts_with("/")) << sExe;
  EXPECT_EQ(GetExeName(false), "tvl_test_components");
  EXPECT_TRUE(sExe.ends_with("/" + GetExeName(false)));

  std::vector<std::string> Args = ZqProcessArgs();
  std::string sJoined;
  for (size_t i = 1; i < Args.size(); ++i) sJoined += (sJoined.empty() ? "" : "|") + Args[i];
  EXPECT_EQ(GetCommandLineStr(false, "|"), sJoined);
  EXPECT_EQ(GetCommandLineStr(true, "|"), sJoined.empty() ? sExe : sExe + "|" + sJoined);
}

// An opener that ends at once with the given code.
class TEndingRunner : public IZqCommandRunner {
 public:
  bool Start(const std::vector<std::string>&) override { return bStarts; }
  bool StartWatched(const std::vector<std::string>& Argv, std::function<void(int)> OnExit) override {
    if (!Start(Argv)) return false;
    OnExit(nExitCode);
    return true;
  }
  bool bStarts = true;
  int nExitCode = 0;
};

TEST(ProcessHelpersTest, AFileTheDesktopCannotOpenIsReportedWithItsFolderAndName) {
  std::vector<std::string> Failed;
  TShellOpenFailed Old = SetShellOpenFailedHandler([&Failed](const std::string& s) { Failed.push_back(s); });
  TEndingRunner Runner;
  ShellOpen("/data/Facturen/F2024-001.pdf", Runner);  // opened
  Runner.nExitCode = 3;                                // xdg-open: no program for it
  ShellOpen("/data/Facturen/F2024-002.pdf", Runner);
  Runner.bStarts = false;                              // no xdg-open at all
  ShellOpen("/data/Facturen/F2024-003.pdf", Runner);
  EXPECT_EQ(Failed, (std::vector<std::string>{"/data/Facturen/F2024-002.pdf", "/data/Facturen/F2024-003.pdf"}));
  SetShellOpenFailedHandler(std::move(Old));

  bool bOffer = false;
  const std::string sText = ShellOpenFailedText("/data/Facturen/F2024-002.pdf", bOffer);
  EXPECT_TRUE(bOffer);
  EXPECT_NE(sText.find("Map: /data/Facturen\rBestand: F2024-002.pdf"), std::string::npos) << sText;
  EXPECT_NE(sText.find("Wilt u de map openen?"), std::string::npos);
  // The example is a program for the file's kind.
  const std::pair<const char*, const char*> Kinds[] = {
      {"F2024-002.pdf", "opent (bijvoorbeeld een PDF-lezer)."},
      {"Productieverantwoording_Zorg_01.xlsx", "opent (bijvoorbeeld een spreadsheetprogramma)."},
      {"Export.CSV", "opent (bijvoorbeeld een spreadsheetprogramma)."},
      {"Foutenrapportage.txt", "opent (bijvoorbeeld een teksteditor)."},
      {"bericht.xml", "dit soort bestanden opent.\r"}};
  for (const auto& [sName, sExample] : Kinds)
    EXPECT_NE(ShellOpenFailedText(std::string("/data/Reports/") + sName, bOffer).find(sExample), std::string::npos)
        << sName;
  TTempDir Dir;
  EXPECT_NE(ShellOpenFailedText(Dir.Str(), bOffer).find(Dir.Str()), std::string::npos);
  EXPECT_FALSE(bOffer);  // a folder is not offered again
  EXPECT_EQ(ShellOpenFailedText("https://example.org/", bOffer), "De internetpagina kon niet geopend worden:\rhttps://example.org/");
  EXPECT_FALSE(bOffer);
}

// Records what is started; queries run for real, so a scripted xdg-mime on PATH answers them.
class TQueryingRunner : public TRecordingCommandRunner {
 public:
  bool RunForOutput(const std::vector<std::string>& Argv, int nMaxWaitMs, std::string& sOut,
                    int& nExitCode) override {
    (void)nMaxWaitMs;  // a loaded machine may take longer than the program waits
    return DefaultCommandRunner().RunForOutput(Argv, static_cast<int>(std::chrono::milliseconds(kHangGuard).count()),
                                               sOut, nExitCode);
  }
};

TEST(ProcessHelpersTest, APdfWithNoProgramRegisteredIsReportedAtOnceWithoutXdgOpen) {
  TTempDir Dir;
  const std::string sOldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", Dir.Str().c_str(), 1);
  const fs::path Script = Dir.Path() / "xdg-mime";
  const fs::path Args = Dir.Path() / "args";
  struct {
    const char* sWhat;
    const char* sScript;  // nullptr: no xdg-mime at all
    const char* sFile;
    bool bReported;
  } Cases[] = {
      {"none registered", "exit 0", "/data/F1.pdf", true},
      {"none, in capitals", "exit 0", "/data/F2.PDF", true},
      {"a desktop's query finding none", "exit 4", "/data/F3.pdf", true},
      {"a blank line", "echo", "/data/F8.pdf", true},
      {"only blanks and tabs", "printf ' \\t \\n\\n'", "/data/F9.pdf", true},
      {"a reader registered", "echo okular.desktop", "/data/F4.pdf", false},
      {"the query cannot tell", "exit 3", "/data/F5.pdf", false},
      {"no xdg-mime", nullptr, "/data/F6.pdf", false},
      {"not a PDF: not asked", "exit 0", "/data/F7.xlsx", false},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.sWhat);
    fs::remove(Script);
    fs::remove(Args);
    if (c.sScript) {
      WriteTextFile(Script.string(), "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + Args.string() + "'\n" + c.sScript + "\n");
      fs::permissions(Script, fs::perms::owner_all);
    }
    std::vector<std::string> Failed;
    TShellOpenFailed Old = SetShellOpenFailedHandler([&Failed](const std::string& s) { Failed.push_back(s); });
    TQueryingRunner Runner;
    ShellOpen(c.sFile, Runner);
    SetShellOpenFailedHandler(std::move(Old));
    EXPECT_EQ(Failed, c.bReported ? std::vector<std::string>{c.sFile} : std::vector<std::string>{});
    EXPECT_EQ(Runner.m_Calls.size(), c.bReported ? 0u : 1u);
    if (c.sScript && std::string(c.sFile).ends_with(".pdf")) {
      EXPECT_EQ(ReadTextFile(Args.string()), "query\ndefault\napplication/pdf\n");
    }
    if (std::string(c.sFile).ends_with(".xlsx")) {
      EXPECT_FALSE(fs::exists(Args));
    }
  }
  ::setenv("PATH", sOldPath.c_str(), 1);
}

TEST(ProcessHelpersTest, ShellOpenPassesOneArgument) {
  TRecordingCommandRunner Runner;
  ShellOpen("/data/Mijn rapport; rm -rf $(HOME)'.xlsx", Runner);
  ShellOpen("https://example.org/case/12/", Runner);
  ShellOpen("-version.pdf", Runner);
  ShellOpen("", Runner);
  Runner.m_bResult = false;
  ShellOpen("/tmp/x", Runner);  // a failed start is only logged
  ASSERT_EQ(Runner.m_Calls.size(), 4u);
  EXPECT_EQ(Runner.m_Calls[0], (std::vector<std::string>{"xdg-open", "/data/Mijn rapport; rm -rf $(HOME)'.xlsx"}));
  EXPECT_EQ(Runner.m_Calls[1], (std::vector<std::string>{"xdg-open", "https://example.org/case/12/"}));
  EXPECT_EQ(Runner.m_Calls[2], (std::vector<std::string>{"xdg-open", "./-version.pdf"}));
}

TEST(ProcessHelpersTest, ModifierKeysComeFromTheInstalledSource) {
  EXPECT_FALSE(IsCtrlKeyDown());
  EXPECT_FALSE(IsAltKeyDown());
  TZqFixedModifierKeys Keys;
  Keys.m_bCtrl = true;
  IZqModifierKeys* pOld = SetModifierKeys(&Keys);
  EXPECT_TRUE(IsCtrlKeyDown());
  EXPECT_FALSE(IsAltKeyDown());
  Keys.m_bAlt = true;
  EXPECT_TRUE(IsAltKeyDown());
  SetModifierKeys(pOld);
  EXPECT_FALSE(IsCtrlKeyDown());
}

// The sharing block of the README appended to an ini that has [General] since the first start.
TEST_F(FilesTest, IniSectionGivenTwiceReadsAsOne) {
  const std::string sIni = P("Tovenlark.ini");
  WriteTextFile(sIni,
                "[General]\nDataDir=/data/a\nDefaultUser=anne\n\n[Other]\nA=1\n\n"
                "[General]\nSyncEndpoint=https://sync.kantoor.lan:8443\nDataDir=/data/b\n");
  EXPECT_EQ(IniReadStr(sIni, "General", "SyncEndpoint", ""), "https://sync.kantoor.lan:8443");
  EXPECT_EQ(IniReadStr(sIni, "General", "DefaultUser", ""), "anne");
  EXPECT_EQ(IniReadStr(sIni, "General", "DataDir", ""), "/data/b") << "the last line of a key counts";
  EXPECT_EQ(IniReadInt(sIni, "Other", "A", 0), 1);

  // A write changes the line that counts; a new key goes into the first occurrence.
  IniWriteStr(sIni, "General", "DataDir", "/data/c");
  IniWriteStr(sIni, "general", "LastUser", "bert");
  EXPECT_EQ(ReadTextFile(sIni),
            "[General]\nDataDir=/data/a\nDefaultUser=anne\nLastUser=bert\n\n[Other]\nA=1\n\n"
            "[General]\nSyncEndpoint=https://sync.kantoor.lan:8443\nDataDir=/data/c\n");
  EXPECT_EQ(IniReadStr(sIni, "General", "DataDir", ""), "/data/c");
}
