#pragma once
// File operations that must not leave half-written files behind, and the exclusive-open
// test. The writers raise EZqWriteError naming the file asked for, with the cause; a
// failed copy raises EZqError naming both files.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Open modes as the program passes them: access 0 read, 1 write, 2 read and write,
// combined with a sharing mode (16 exclusive, 32 deny write, 48 deny read, 64 deny none).
constexpr int ZQ_FM_OPEN_READ = 0;
constexpr int ZQ_FM_OPEN_WRITE = 1;
constexpr int ZQ_FM_OPEN_READWRITE = 2;
constexpr int ZQ_FM_SHARE_EXCLUSIVE = 16;
constexpr int ZQ_FM_SHARE_DENYWRITE = 32;
constexpr int ZQ_FM_SHARE_DENYREAD = 48;
constexpr int ZQ_FM_SHARE_DENYNONE = 64;

// Opens an existing file in that mode and closes it again; true when it opened. The
// sharing modes take a non-blocking flock (exclusive, or shared for deny-write), never a
// POSIX record lock. Closing any descriptor of a file drops the record locks of the whole
// process on it (SQLite's own locks included), so a file this process has open already
// is not opened for the test: it is then not free for a sharing mode.
bool ZqTryOpenFile(const std::string& sPath, int nMode);

// Copies through a temporary file beside the destination, flushed to disk, that then
// takes the destination's name; the destination is never seen half-written. Without
// bOverwrite an existing destination is an error. Keeps the source's permission bits.
void ZqCopyFile(const std::string& sSource, const std::string& sDest, bool bOverwrite);

// Writes the whole content through a flushed temporary file that replaces sPath.
// An existing file keeps its permission bits; a new one gets nNewMode. Raises
// EZqWriteError naming sPath; sPath is then untouched.
void ZqWriteFileAtomic(const std::string& sPath, std::string_view sContent, unsigned nNewMode = 0644);
// The same for a file with client data: it is always 0600, also when it replaces one that was not.
void ZqWriteFileOwnerOnly(const std::string& sPath, std::string_view sContent);
// The same for a file that must not replace another: false (and nothing written) when
// sPath exists. The new file gets exactly nMode.
bool ZqWriteFileNew(const std::string& sPath, std::string_view sContent, unsigned nMode = 0600);

// An exclusive flock on a file, held through a descriptor of its own until released or
// destroyed. A file other programs on the same administration might finish or remove (a
// claim file in progress, an export in flight, a temporary file) belongs to whoever holds
// its lock; the others leave it alone.
class TZqFileLock {
 public:
  TZqFileLock() = default;
  ~TZqFileLock() { Release(); }
  TZqFileLock(TZqFileLock&& Other) noexcept : m_fd(Other.m_fd) { Other.m_fd = -1; }
  TZqFileLock& operator=(TZqFileLock&& Other) noexcept;
  TZqFileLock(const TZqFileLock&) = delete;
  TZqFileLock& operator=(const TZqFileLock&) = delete;
  bool Held() const { return m_fd >= 0; }
  void Release() noexcept;
  // Locks the regular file sPath names without waiting; not held when it is gone or
  // another descriptor (of any process) holds a lock on it.
  static TZqFileLock TryLock(const std::string& sPath);

 private:
  friend class TZqTempBeside;
  explicit TZqFileLock(int fd) : m_fd(fd) {}
  int m_fd = -1;
};

// A temporary file beside sDest ("<sDest>.tmp-XXXXXX") with mode 0600, for writers that
// fill it by its path; removed again unless placed. It is locked (TZqFileLock) from its
// creation until the object goes or hands the lock on, so a clean-up of another program
// never takes it. Failures raise EZqWriteError naming sDest.
class TZqTempBeside {
 public:
  explicit TZqTempBeside(const std::string& sDest);
  ~TZqTempBeside();
  TZqTempBeside(const TZqTempBeside&) = delete;
  TZqTempBeside& operator=(const TZqTempBeside&) = delete;
  const std::string& Path() const { return m_sPath; }
  void Write(std::string_view s);
  // Appends nBytes of the file open as nSrcFd from nOffset on, copied by the kernel where it can.
  void CopyFrom(int nSrcFd, int64_t nOffset, int64_t nBytes);
  // Flushes it to disk, sets nMode and gives it sDest's name. With bReplace false an
  // existing sDest is kept and the answer is false.
  bool Place(unsigned nMode, bool bReplace = true);
  // The lock, after Place on the file under sDest's name, for a caller that keeps it.
  TZqFileLock TakeLock() { return std::move(m_Lock); }

 private:
  [[noreturn]] void Fail(int nErr, const std::string& sDetail = {}) const;
  std::string m_sDest, m_sPath;
  int m_fd = -1;
  TZqFileLock m_Lock;
  size_t m_nWritten = 0;
  bool m_bPlaced = false;
};

// ZqWriteFileNew, and the new file stays locked by the answer from before it has its name; not
// held (and nothing written) when sPath exists.
TZqFileLock ZqWriteFileNewLocked(const std::string& sPath, std::string_view sContent, unsigned nMode = 0600);

// Removes the temporary files of the writers above ("*.tmp-XXXXXX") that a stopped
// program left in sDir, never one a running writer holds. Answers how many went.
int ZqRemoveStaleTempFiles(const std::string& sDir);

// Gives sFrom the name sTo unless sTo exists; 0, EEXIST or another errno value. One step
// where the file system has it; elsewhere a link and an unlink, and a stop between those
// (both names on one file) is finished by the next call.
int ZqRenameNoReplace(const std::string& sFrom, const std::string& sTo);

// Creates sDir and its missing parents with mode 0700; 0 or the errno value.
int ZqCreateOwnerDirs(const std::string& sDir);
// The same with nMode (the umask applies). Each folder made is synced into its parent, so
// it is still there after a power cut.
int ZqCreateDirs(const std::string& sDir, unsigned nMode);

// Flushes the entries of the folder sDir to disk: a name given, taken or made in it
// survives a power cut. 0 or the errno value; a file system that cannot sync a folder
// (EINVAL, EOPNOTSUPP, ENOSYS) counts as done.
int ZqSyncDir(const std::string& sDir);

// Folders whose sync is owed by moves made through it: each synced once, by SyncAll or at
// the latest when the object goes. For a run of moves between the same folders, of which
// nothing is told before SyncAll.
class TZqFolderSyncs {
 public:
  TZqFolderSyncs() = default;
  ~TZqFolderSyncs();
  TZqFolderSyncs(const TZqFolderSyncs&) = delete;
  TZqFolderSyncs& operator=(const TZqFolderSyncs&) = delete;
  void Add(const std::string& sDir);
  // 0, or the errno value of the first folder that failed; every folder is tried.
  int SyncAll();

 private:
  std::vector<std::string> m_Dirs;
};

// Gives the file sFrom the name sTo and makes the move survive a power cut: the folder of
// sTo is synced, and that of sFrom when it is another (in pGroup, when given, for a sync
// of many moves at once). With bReplace false an existing sTo is kept (EEXIST). On another
// file system the file is copied through a flushed temporary file, and its source removed
// only then. The file's content is the writer's to flush. 0 or the errno value.
int ZqMoveDurable(const std::string& sFrom, const std::string& sTo, bool bReplace = true,
                  TZqFolderSyncs* pGroup = nullptr);

// Test seam: writes through the writers above into a path starting with sPathPrefix fail
// with nErrno once a file would grow beyond nAfterBytes, as a full or refusing disk does;
// with nAfterBytes 0 not even the temporary file can be made, as in a read-only folder.
struct TZqWriteFault {
  std::string sPathPrefix;
  int nErrno = 0;
  size_t nAfterBytes = 0;
};
class TZqWriteFaultScope {
 public:
  explicit TZqWriteFaultScope(TZqWriteFault Fault);
  ~TZqWriteFaultScope();
  TZqWriteFaultScope(const TZqWriteFaultScope&) = delete;
  TZqWriteFaultScope& operator=(const TZqWriteFaultScope&) = delete;
};

// Test seam: the steps of the writers and moves above, as they happen, so that a test
// can see a file flushed before it gets its name and its folder synced after. sPath is
// the file written or flushed, the name given (sFrom the old one), or the folder synced
// or made.
enum class TZqDiskStep { dsWritten, dsFileSynced, dsRenamed, dsFolderSynced, dsFolderMade };
struct TZqDiskEvent {
  TZqDiskStep Step;
  std::string sPath;
  std::string sFrom;
};
class TZqDiskTraceScope {
 public:
  explicit TZqDiskTraceScope(std::function<void(const TZqDiskEvent&)> OnStep);
  ~TZqDiskTraceScope();
  TZqDiskTraceScope(const TZqDiskTraceScope&) = delete;
  TZqDiskTraceScope& operator=(const TZqDiskTraceScope&) = delete;
};

// Test seam: each fsync(2) of the writers, moves and folder syncs above is made by Fsync
// while the scope lives (0 or an errno value), so that a test sees the flushes really asked
// of the system, or makes one fail as a failing disk does. The disk trace above tells a
// flush only once such a call has answered.
class TZqFsyncScope {
 public:
  explicit TZqFsyncScope(std::function<int(int fd)> Fsync);
  ~TZqFsyncScope();
  TZqFsyncScope(const TZqFsyncScope&) = delete;
  TZqFsyncScope& operator=(const TZqFsyncScope&) = delete;
};

// rename(2); 0 or the errno value. Syncs no folder: a name that must survive a power cut
// is given by ZqMoveDurable.
int ZqRename(const std::string& sSource, const std::string& sDest);

// From now on new files are 0600 and new folders 0700 (umask 077), whatever the
// umask the process was started with.
void ZqUseOwnerOnlyUmask();
// Takes the group and other rights off sRoot and everything under it; links are
// neither followed nor changed. Answers how many files and folders were changed.
int ZqTightenTree(const std::string& sRoot);
// Takes the group and other rights off one file or folder (not through a link);
// true when it has none afterwards.
bool ZqTightenPath(const std::string& sPath);
