/*
 * Exercises the process helpers (argument splitting, home folder, running commands) and the file
 * helpers (copy, atomic write, rename, move, lock, temporary files) against the real system. Most
 * file tests work in a temporary folder of their own and check what is left there: contents, mode
 * bits and the number of entries. Where the order of disk work matters, a step log is created
 * before the calls under test and then asked which flush, rename or folder sync followed which.
 * Commands that finish on another thread report through a small queue that the test thread drains
 * itself.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <vector>
#include <filesystem>

#include "platform/base/ZqError.h"
#include "platform/os/ZqOsFiles.h"
#include "platform/os/ZqOsProcess.h"
#include "support/TestSupport.h"
#include "support/ZqOsFakes.h"

namespace fs = std::filesystem;

TEST(ZqOsProcessTest, SplitCmdline) {
  using V = std::vector<std::string>;
  // The lengths are passed explicitly because the text holds NUL bytes, at which a plain C string
  // would end. In the 18 byte case the two NULs in a row give an empty argument that must be kept,
  // while the closing NUL ends the last argument and adds none.
  EXPECT_EQ(ZqSplitCmdline(std::string_view("", 0)), V{});
  EXPECT_EQ(ZqSplitCmdline(std::string_view("prog\0", 5)), V{"prog"});
  EXPECT_EQ(ZqSplitCmdline(std::string_view("prog\0a b\0\0<Top=5>\0", 18)), (V{"prog", "a b", "", "<Top=5>"}));
  EXPECT_EQ(ZqProcessArgs().at(0).empty(), false);
}

TEST(ZqOsProcessTest, HomeOsAndVersion) {
  const char* pHome = std::getenv("HOME");
  // With HOME unset or empty there is nothing to compare with, yet the check further down still
  // wants a folder, so the function has to find one elsewhere.
  if (pHome && *pHome) {
    EXPECT_EQ(ZqHomeDir(), pHome);
  }
  EXPECT_FALSE(ZqHomeDir().empty());
  EXPECT_TRUE(ZqOsDescription().starts_with("Linux")) << ZqOsDescription();
  const std::string sVer = ZqBuildVersion();
  // Two dots means three parts, such as 1.2.3.
  EXPECT_EQ(std::count(sVer.begin(), sVer.end(), '.'), 2) << sVer;
}

TEST(ZqOsProcessTest, DefaultRunnerStartsWithoutAShell) {
  TTempDir Dir;
  // Blanks, quotes and shell syntax reach the command as they are.
  const std::string sMarker = Dir.Str() + "/a b;$(echo x)'\"&";
  EXPECT_TRUE(DefaultCommandRunner().Start({"touch", sMarker}));
  // Start does not report the end of the command, so the marker file is polled every 5 ms until it
  // appears or the guard time runs out.
  const auto tEnd = std::chrono::steady_clock::now() + kHangGuard;
  while (!fs::exists(sMarker) && std::chrono::steady_clock::now() < tEnd) usleep(5000);
  EXPECT_TRUE(fs::exists(sMarker));
  EXPECT_FALSE(DefaultCommandRunner().Start({"tvl-no-such-command-x"}));
  EXPECT_FALSE(DefaultCommandRunner().Start({}));
}

TEST(ZqOsProcessTest, AQueryHandsBackItsOutputAndExitCode) {
  const int kWait_ms = static_cast<int>(std::chrono::milliseconds(kHangGuard).count());
  std::string sOut;
  int nCode = -1;
  // Shell syntax reaches the command as it is.
  ASSERT_TRUE(DefaultCommandRunner().RunForOutput({"printf", "%s|", "a b;$(echo x)", "'"}, kWait_ms, sOut, nCode));
  EXPECT_EQ(sOut, "a b;$(echo x)|'|");
  EXPECT_EQ(nCode, 0);
  // A nonzero exit is still a completed run: the call returns true and hands back 4 in nCode.
  // False is kept for a command that could not be started or did not end in time.
  ASSERT_TRUE(DefaultCommandRunner().RunForOutput({"sh", "-c", "echo nee; echo fout >&2; exit 4"}, kWait_ms, sOut, nCode));
  EXPECT_EQ(sOut, "nee\n");  // standard error is not mixed in
  EXPECT_EQ(nCode, 4);
  EXPECT_FALSE(DefaultCommandRunner().RunForOutput({"tvl-no-such-command-x"}, kWait_ms, sOut, nCode));
  EXPECT_FALSE(DefaultCommandRunner().RunForOutput({}, kWait_ms, sOut, nCode));
  // One that does not end in time is stopped (else this would wait ten minutes).
  EXPECT_FALSE(DefaultCommandRunner().RunForOutput({"sh", "-c", "echo begin; exec sleep 600"}, 100, sOut, nCode));
  // nCode was 4 after the last completed query, so -1 shows that a failed run does not leave an
  // old exit code behind.
  EXPECT_EQ(nCode, -1);
}

// A main-thread queue that wakes the waiting test when a call is posted.
class TWaitingQueue : public IZqMainThreadQueue {
 public:
  void Post(std::function<void()> Fn) override {
    std::lock_guard<std::mutex> Lock(m_Mutex);
    m_Pending.push_back(std::move(Fn));
    m_Cv.notify_all();
  }
  // Runs the first posted call once it came (false only when it never comes).
  bool RunOne() {
    std::unique_lock<std::mutex> Lock(m_Mutex);
    // The predicate is tested before the first wait, so a call posted before RunOne began is not
    // missed, and a spurious wake-up goes back to waiting.
    if (!m_Cv.wait_for(Lock, kHangGuard, [this] { return !m_Pending.empty(); })) return false;
    auto Fn = std::move(m_Pending.front());
    m_Pending.erase(m_Pending.begin());
    // The call runs outside the lock: the mutex is not recursive, so a posted function that posts
    // again would otherwise deadlock. It was moved out and erased first, so nothing refers to the
    // queue's storage while it runs.
    Lock.unlock();
    Fn();
    return true;
  }

 private:
  std::mutex m_Mutex;
  std::condition_variable m_Cv;
  std::vector<std::function<void()>> m_Pending;
};

TEST(ZqOsProcessTest, AWatchedCommandReportsItsExitCodeOnTheMainThreadQueue) {
  TWaitingQueue Queue;
  IZqMainThreadQueue* pOld = SetMainThreadQueue(&Queue);
  std::vector<int> Codes;
  for (const char* sCmd : {"true", "false"}) {
    // The callback has not reported until RunOne has run the posted call on this thread, so Codes
    // needs no lock. Draining the queue in each round also fixes the order: 0 from "true", then 1
    // from "false".
    ASSERT_TRUE(DefaultCommandRunner().StartWatched({sCmd}, [&Codes](int n) { Codes.push_back(n); }));
    ASSERT_TRUE(Queue.RunOne()) << sCmd;
  }
  EXPECT_EQ(Codes, (std::vector<int>{0, 1}));
  SetMainThreadQueue(pOld);
}

TEST(ZqOsFilesTest, CopyAndAtomicWrite) {
  TTempDir Dir;
  const std::string a = Dir.Str() + "/a", b = Dir.Str() + "/b";
  WriteTextFile(a, "alpha");
  // An owner-only mode differs from what a new file usually gets, so finding 0600 on the copy
  // proves that the mode was taken over from the source.
  chmod(a.c_str(), 0600);
  ZqCopyFile(a, b, false);
  EXPECT_EQ(ReadTextFile(b), "alpha");
  struct stat St {};
  stat(b.c_str(), &St);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(St.st_mode & 0777, 0600u);
  WriteTextFile(a, "beta");
  // With false as last argument an existing target is an error, and its old content must survive
  // the attempt.
  EXPECT_THROW(ZqCopyFile(a, b, false), EZqError);
  EXPECT_EQ(ReadTextFile(b), "alpha");
  ZqCopyFile(a, b, true);
  EXPECT_EQ(ReadTextFile(b), "beta");
  EXPECT_THROW(ZqCopyFile(Dir.Str() + "/missing", b, true), EZqError);
  EXPECT_THROW(ZqCopyFile(a, Dir.Str() + "/no/dir/b", true), EZqError);

  ZqWriteFileAtomic(b, "gamma");
  EXPECT_EQ(ReadTextFile(b), "gamma");
  stat(b.c_str(), &St);
  // An atomic write puts a new file under the name, so the mode of the replaced file has to be
  // carried over for 0600 to remain.
  EXPECT_EQ(St.st_mode & 0777, 0600u);
  EXPECT_THROW(ZqWriteFileAtomic(Dir.Str() + "/no/dir/c", "x"), EZqError);
  int nEntries = 0;
  for (auto& e : fs::directory_iterator(Dir.Path())) nEntries += e.exists();
  // Only a and b may remain, also after the copies and writes that failed halfway through this
  // test.
  EXPECT_EQ(nEntries, 2);  // no temporary files left

  EXPECT_EQ(ZqRename(a, Dir.Str() + "/c"), 0);
  // The rename before this one already took a away, so the same source now fails.
  EXPECT_NE(ZqRename(a, Dir.Str() + "/d"), 0);
}

TEST(ZqOsFilesTest, NoReplaceRenameFinishesALinkWhoseUnlinkNeverCame) {
  TTempDir Dir;
  const std::string a = Dir.Str() + "/a", b = Dir.Str() + "/b", c = Dir.Str() + "/c";
  WriteTextFile(a, "alpha");
  EXPECT_EQ(ZqRenameNoReplace(a, b), 0);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(ReadTextFile(b), "alpha");
  // Another file under the name is kept, and so is the source.
  WriteTextFile(c, "gamma");
  // The error number is the return value itself; the test does not read errno.
  EXPECT_EQ(ZqRenameNoReplace(c, b), EEXIST);
  EXPECT_EQ(ReadTextFile(b), "alpha");
  EXPECT_EQ(ReadTextFile(c), "gamma");
  // Both names on one file: the source name goes.
  ASSERT_EQ(::link(b.c_str(), a.c_str()), 0);
  // This is the state a link-then-unlink rename leaves when it stops between the two steps. As
  // both names lead to the same file, removing the source loses nothing and the call counts as a
  // success, not as EEXIST.
  EXPECT_EQ(ZqRenameNoReplace(a, b), 0);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(ReadTextFile(b), "alpha");
  EXPECT_EQ(ZqRenameNoReplace(Dir.Str() + "/missing", Dir.Str() + "/d"), ENOENT);
}

TEST(ZqOsFilesTest, AWrittenFileIsFlushedBeforeItsNameAndItsFolderSyncedAfter) {
  TTempDir Dir;
  TDiskStepLog Log;
  const std::string a = Dir.Str() + "/a", b = Dir.Str() + "/b";
  ZqWriteFileAtomic(a, "alpha");
  ASSERT_TRUE(ZqWriteFileNew(b, "beta"));
  for (const std::string& s : {a, b}) {
    SCOPED_TRACE(s);
    EXPECT_TRUE(Log.FlushedBeforeRename(s));
    // npos means that no such step was found after the rename. Without that sync the new name
    // could be lost in a power cut although the content is on disk.
    EXPECT_NE(Log.FolderSyncedAfterRename(s), TDiskStepLog::npos);
  }
}

// The disk refuses the flush of the new content: the writer says so, and the name keeps
// what it had, since a file named before it is on disk can be empty after a power cut.
TEST(ZqOsFilesTest, AFlushTheDiskRefusesGivesTheFileNoName) {
  TTempDir Dir;
  const std::string b = Dir.Str() + "/b", src = Dir.Str() + "/src";
  WriteTextFile(src, "new");
  struct TCase {
    const char* pName;
    bool bExisting;
    std::function<void()> Write;
  };
  const std::vector<TCase> Cases = {
      {"atomic", true, [&] { ZqWriteFileAtomic(b, "new"); }},
      {"owner only", true, [&] { ZqWriteFileOwnerOnly(b, "new"); }},
      {"new", false, [&] { ZqWriteFileNew(b, "new"); }},
      {"copy", true, [&] { ZqCopyFile(src, b, true); }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.pName);
    // Each case starts from a known state, since the one before it may have left b behind.
    fs::remove(b);
    if (C.bExisting) WriteTextFile(b, "old");
    {
      // The log is given the start of the temporary file's full path, up to the changing suffix,
      // with symbolic links resolved. It lives in this inner block, so it is gone before the
      // outcome is checked.
      TFsyncLog Log(fs::canonical(Dir.Path()).string() + "/b.tmp-");
      try {
        C.Write();
        ADD_FAILURE() << "the refused flush went unnoticed";
      } catch (const EZqWriteError& E) {
        EXPECT_EQ(E.Path(), b);
        EXPECT_EQ(E.Errno(), EIO);
      } catch (const EZqError& E) {
        // A writer that raises the general error must at least name the target file in its text.
        EXPECT_NE(std::string(E.what()).find(b), std::string::npos) << E.what();
      }
    }
    EXPECT_EQ(fs::exists(b), C.bExisting);
    if (C.bExisting) EXPECT_EQ(ReadTextFile(b), "old");
    int nEntries = 0;
    for (auto& e : fs::directory_iterator(Dir.Path())) nEntries += e.exists();
    // The source file src is there throughout, so 2 means src and the old b, and 1 means src
    // alone.
    EXPECT_EQ(nEntries, C.bExisting ? 2 : 1);  // no temporary file left
  }
}

TEST(ZqOsFilesTest, AMoveSyncsTheFoldersOfBothNames) {
  TTempDir Dir;
  const std::string sIn = Dir.Str() + "/Inbox", sArch = Dir.Str() + "/InboxArchive";
  ASSERT_EQ(ZqCreateOwnerDirs(sIn), 0);
  ASSERT_EQ(ZqCreateOwnerDirs(sArch), 0);
  WriteTextFile(sIn + "/a.xml", "alpha");
  WriteTextFile(sIn + "/b.xml", "beta");
  WriteTextFile(sArch + "/b.xml", "old");
  {
    TDiskStepLog Log;
    ASSERT_EQ(ZqMoveDurable(sIn + "/a.xml", sArch + "/a.xml"), 0);
    const size_t nRename = Log.RenameTo(sArch + "/a.xml");
    // A move takes an entry out of one folder and adds it to another, so both folders must reach
    // the disk, and only after the rename.
    EXPECT_NE(Log.After(nRename, TZqDiskStep::dsFolderSynced, sArch), TDiskStepLog::npos);
    EXPECT_NE(Log.After(nRename, TZqDiskStep::dsFolderSynced, sIn), TDiskStepLog::npos);
  }
  // Kept without replacing; replaced with it.
  EXPECT_EQ(ZqMoveDurable(sIn + "/b.xml", sArch + "/b.xml", false), EEXIST);
  EXPECT_EQ(ReadTextFile(sArch + "/b.xml"), "old");
  // Without the fourth argument the move replaces an existing target.
  EXPECT_EQ(ZqMoveDurable(sIn + "/b.xml", sArch + "/b.xml"), 0);
  EXPECT_EQ(ReadTextFile(sArch + "/b.xml"), "beta");
  EXPECT_EQ(ZqMoveDurable(sIn + "/missing.xml", sArch + "/c.xml"), ENOENT);
}

TEST(ZqOsFilesTest, GroupedMovesSyncEachFolderOnceAfterTheLastMove) {
  TTempDir Dir;
  const std::string sIn = Dir.Str() + "/In", sOut = Dir.Str() + "/Out";
  fs::create_directories(sIn);
  fs::create_directories(sOut);
  TDiskStepLog Log;
  {
    TZqFolderSyncs Syncs;
    for (const char* sz : {"/a", "/b", "/c"}) {
      WriteTextFile(sIn + sz, sz);
      ASSERT_EQ(ZqMoveDurable(sIn + sz, sOut + sz, true, &Syncs), 0);
    }
    // Starting from npos searches the log from its beginning, so this says that the target folder
    // has not been synced at all while the group is still open.
    EXPECT_EQ(Log.After(TDiskStepLog::npos, TZqDiskStep::dsFolderSynced, sOut), TDiskStepLog::npos);
  }  // owed syncs are made when the group goes
  int nOut = 0, nIn = 0;
  for (const auto& S : Log.Steps()) {
    if (S.Event.Step != TZqDiskStep::dsFolderSynced) continue;
    nOut += S.Event.sPath == sOut;
    nIn += S.Event.sPath == sIn;
  }
  // Three moves touched the same two folders, and the group brings that down to one sync for each
  // folder.
  EXPECT_EQ(nOut, 1);
  EXPECT_EQ(nIn, 1);
  EXPECT_GT(Log.After(Log.RenameTo(sOut + "/c"), TZqDiskStep::dsFolderSynced, sOut), Log.RenameTo(sOut + "/c"));
}

TEST(ZqOsFilesTest, EachNewFolderIsSyncedIntoItsParent) {
  TTempDir Dir;
  TDiskStepLog Log;
  const std::string sTop = Dir.Str() + "/Tovenlark", sDeep = sTop + "/Inbox/x";
  ASSERT_EQ(ZqCreateOwnerDirs(sDeep), 0);
  for (const std::string& s : {sTop, sTop + "/Inbox", sDeep}) {
    SCOPED_TRACE(s);
    const size_t nMade = Log.After(TDiskStepLog::npos, TZqDiskStep::dsFolderMade, s);
    ASSERT_NE(nMade, TDiskStepLog::npos);
    // The name of a new folder is an entry in its parent, so it is the parent that must be synced,
    // after the folder was made. For Inbox that is Tovenlark, and for Tovenlark the temporary
    // folder.
    EXPECT_NE(Log.After(nMade, TZqDiskStep::dsFolderSynced, fs::path(s).parent_path().string()), TDiskStepLog::npos);
  }
  struct stat St {};
  ASSERT_EQ(stat(sDeep.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0700u);
  EXPECT_EQ(ZqCreateOwnerDirs(sDeep), 0);  // there already
}

TEST(ZqOsFilesTest, ALockedFileIsLeftToItsHolder) {
  TTempDir Dir;
  const std::string a = Dir.Str() + "/a";
  TZqFileLock Lock = ZqWriteFileNewLocked(a, "alpha");
  ASSERT_TRUE(Lock.Held());
  EXPECT_EQ(ReadTextFile(a), "alpha");
  // The second attempt comes from the same process and must still fail. Classic fcntl record locks
  // would not do here, as they never conflict within one process.
  EXPECT_FALSE(TZqFileLock::TryLock(a).Held());
  EXPECT_FALSE(ZqWriteFileNewLocked(a, "beta").Held());  // never replaces
  EXPECT_EQ(ReadTextFile(a), "alpha");
  Lock.Release();
  // This lock is a temporary that goes at the end of the statement, so it does not stay held for
  // the rest of the test.
  EXPECT_TRUE(TZqFileLock::TryLock(a).Held());
  EXPECT_FALSE(TZqFileLock::TryLock(Dir.Str() + "/missing").Held());
  EXPECT_FALSE(TZqFileLock::TryLock(Dir.Str()).Held());  // a folder is no file to take
}

TEST(ZqOsFilesTest, OnlyTheTemporaryFilesOfStoppedWritersAreCleared) {
  TTempDir Dir;
  const std::string sLeft = Dir.Str() + "/Factuur 1.pdf.tmp-Ab12Cd";
  WriteTextFile(sLeft, "half");
  // Near misses of the temporary name: no marker at all, no suffix, a suffix of three characters
  // instead of six, and a full suffix followed by an extension. A looser match would delete a
  // user's files.
  for (const char* p : {"/Factuur 2.pdf", "/x.tmp", "/x.tmp-abc", "/x.tmp-Ab12Cd.xml"}) WriteTextFile(Dir.Str() + p, "keep");
  const std::string sHeld = Dir.Str() + "/Factuur 3.pdf.tmp-Zz99Yy";
  WriteTextFile(sHeld, "being written");
  // The held lock plays a writer that is still busy; the name of this file has the same form as
  // the one that is removed.
  const TZqFileLock HeldLock = TZqFileLock::TryLock(sHeld);
  ASSERT_TRUE(HeldLock.Held());
  // A writer of this or any program holds its own temporary file until it is placed.
  TZqTempBeside Writer(Dir.Str() + "/Rapport.xlsx");
  Writer.Write("cells");

  EXPECT_EQ(ZqRemoveStaleTempFiles(Dir.Str()), 1);
  EXPECT_FALSE(fs::exists(sLeft));
  EXPECT_TRUE(fs::exists(sHeld));
  EXPECT_TRUE(fs::exists(Writer.Path()));
  // Seven files were there: the stale one, four to keep, the locked one and the writer's own
  // temporary file. One was removed, so six remain.
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir.Path()), {}), 6);
  EXPECT_TRUE(Writer.Place(0600));
  EXPECT_EQ(ReadTextFile(Dir.Str() + "/Rapport.xlsx"), "cells");
}

// A range of another file, copied by the kernel, lands behind what was written; a source
// shorter than asked fails the writer instead of leaving a short copy.
TEST(ZqOsFilesTest, ATempFileTakesARangeOfAnotherFile) {
  TTempDir Dir;
  const std::string sSrc = Dir.Str() + "/bron.db";
  std::string sBytes(3 << 20, '\0');
  // The pattern repeats after 251 bytes, which does not divide a power-of-two block size, so a
  // block copied from the wrong place shows up as different bytes.
  for (size_t i = 0; i < sBytes.size(); ++i) sBytes[i] = static_cast<char>(i * 7 % 251);
  WriteTextFile(sSrc, sBytes);
  const int fd = ::open(sSrc.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  TZqTempBeside Copy(Dir.Str() + "/kopie.db");
  Copy.Write("kop");
  // Offset 1 and a length of size minus 2 leave out the first and the last byte, so an error of
  // one at either end is noticed. The 3 MiB source makes the range 3145726 bytes.
  Copy.CopyFrom(fd, 1, static_cast<int64_t>(sBytes.size()) - 2);
  EXPECT_TRUE(Copy.Place(0600));
  EXPECT_EQ(ReadTextFile(Dir.Str() + "/kopie.db"), "kop" + sBytes.substr(1, sBytes.size() - 2));

  TZqTempBeside Short(Dir.Str() + "/kort.db");
  // Only 10 bytes are left from this offset while 20 are asked for.
  EXPECT_THROW(Short.CopyFrom(fd, static_cast<int64_t>(sBytes.size()) - 10, 20), EZqWriteError);
  ::close(fd);
}
