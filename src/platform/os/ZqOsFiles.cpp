#include "platform/os/ZqOsFiles.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/base/ZqError.h"

namespace {

std::string ErrText(int nErr) { return std::strerror(nErr); }

std::string DirOf(const std::string& sPath) {
  size_t n = sPath.rfind('/');
  if (n == std::string::npos) return ".";
  if (n == 0) return "/";
  return sPath.substr(0, n);
}

class TFd {
 public:
  explicit TFd(int fd = -1) : m_fd(fd) {}
  ~TFd() {
    if (m_fd >= 0) close(m_fd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return m_fd; }
  int Release() {
    int fd = m_fd;
    m_fd = -1;
    return fd;
  }

 private:
  int m_fd;
};

std::optional<TZqWriteFault>& WriteFault() {
  static std::optional<TZqWriteFault> Fault;
  return Fault;
}

// The errno the seam makes a file of nBytes under sPath fail with, or 0.
int FaultFor(const std::string& sPath, size_t nBytes) {
  const auto& F = WriteFault();
  if (!F || sPath.compare(0, F->sPathPrefix.size(), F->sPathPrefix) != 0) return 0;
  return nBytes > F->nAfterBytes ? F->nErrno : 0;
}

std::function<void(const TZqDiskEvent&)>& DiskTrace() {
  static std::function<void(const TZqDiskEvent&)> Trace;
  return Trace;
}

void Trace(TZqDiskStep Step, const std::string& sPath, const std::string& sFrom = {}) {
  if (const auto& Fn = DiskTrace()) Fn(TZqDiskEvent{Step, sPath, sFrom});
}

std::function<int(int)>& FsyncSeam() {
  static std::function<int(int)> Fn;
  return Fn;
}

// fsync(2), or the test's stand-in for it; 0 or the errno value. The step is traced only
// for a flush that was really asked and answered; a folder on a file system that cannot
// sync folders (EINVAL, EOPNOTSUPP, ENOSYS) counts as synced.
int SyncTraced(int fd, TZqDiskStep Step, const std::string& sPath) {
  int nErr = 0;
  if (const auto& Fn = FsyncSeam()) nErr = Fn(fd);
  else if (fsync(fd) != 0) nErr = errno;
  if (Step == TZqDiskStep::dsFolderSynced && (nErr == EINVAL || nErr == EOPNOTSUPP || nErr == ENOSYS)) nErr = 0;
  if (nErr == 0) Trace(Step, sPath);
  return nErr;
}

int RenameTraced(const std::string& sFrom, const std::string& sTo) {
  if (rename(sFrom.c_str(), sTo.c_str()) != 0) return errno;
  Trace(TZqDiskStep::dsRenamed, sTo, sFrom);
  return 0;
}

int WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return 0;
}

// Read without umask(2), which would change the mask for every thread for a moment.
mode_t CurrentUmask() {
  FILE* f = std::fopen("/proc/self/status", "re");
  if (!f) return 022;
  char sLine[256];
  mode_t Mask = 022;
  while (std::fgets(sLine, sizeof sLine, f)) {
    unsigned nMask = 0;
    if (std::sscanf(sLine, "Umask: %o", &nMask) == 1) {
      Mask = static_cast<mode_t>(nMask);
      break;
    }
  }
  std::fclose(f);
  return Mask;
}

[[noreturn]] void RaiseCopy(const std::string& sSource, const std::string& sDest, int nErr) {
  throw EZqError("Bestand '" + sSource + "' kon niet gekopieerd worden naar '" + sDest + "' (" + ErrText(nErr) +
                 ")");
}

// The copy of ZqCopyFile; 0 or the errno value.
int CopyThroughTemp(const std::string& sSource, const std::string& sDest, bool bOverwrite) {
  TFd src(open(sSource.c_str(), O_RDONLY | O_CLOEXEC));
  if (src.Get() < 0) return errno;
  struct stat St {};
  if (fstat(src.Get(), &St) != 0) return errno;
  if (!S_ISREG(St.st_mode)) return EINVAL;
  if (!bOverwrite && access(sDest.c_str(), F_OK) == 0) return EEXIST;
  try {
    TZqTempBeside Tmp(sDest);
    std::vector<char> Buf(1 << 16);
    for (;;) {
      ssize_t r = read(src.Get(), Buf.data(), Buf.size());
      if (r < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (r == 0) break;
      Tmp.Write(std::string_view(Buf.data(), static_cast<size_t>(r)));
    }
    // link(2) refuses an existing name, so a file that appeared meanwhile is not replaced.
    if (!Tmp.Place(St.st_mode & 07777, bOverwrite)) return EEXIST;
  } catch (const EZqWriteError& E) {
    return E.Errno();
  }
  return 0;
}

// Whether this process already has the file open under some descriptor.
bool OpenInThisProcess(const struct stat& St) {
  DIR* pDir = opendir("/proc/self/fd");
  if (!pDir) return false;
  bool bFound = false;
  const int nDirFd = dirfd(pDir);
  while (dirent* pEnt = readdir(pDir)) {
    if (pEnt->d_name[0] == '.') continue;
    int fd = std::atoi(pEnt->d_name);
    if (fd == nDirFd) continue;
    struct stat FdSt {};
    if (fstat(fd, &FdSt) == 0 && FdSt.st_dev == St.st_dev && FdSt.st_ino == St.st_ino) {
      bFound = true;
      break;
    }
  }
  closedir(pDir);
  return bFound;
}

// Whether sPath still names the file open as fd.
bool NamesFd(const std::string& sPath, int fd) {
  struct stat FdSt {}, PathSt {};
  return fstat(fd, &FdSt) == 0 && lstat(sPath.c_str(), &PathSt) == 0 && FdSt.st_dev == PathSt.st_dev &&
         FdSt.st_ino == PathSt.st_ino;
}

bool SameFile(const std::string& sA, const std::string& sB) {
  struct stat A {}, B {};
  return lstat(sA.c_str(), &A) == 0 && lstat(sB.c_str(), &B) == 0 && S_ISREG(A.st_mode) && A.st_dev == B.st_dev &&
         A.st_ino == B.st_ino;
}

// "<name>.tmp-XXXXXX" as mkostemp fills it in.
bool IsTempName(const std::string& sName) {
  const size_t n = sName.size();
  if (n < 12 || sName.compare(n - 11, 5, ".tmp-") != 0) return false;
  for (size_t i = n - 6; i < n; ++i)
    if (!std::isalnum(static_cast<unsigned char>(sName[i]))) return false;
  return true;
}

}  // namespace

TZqFileLock& TZqFileLock::operator=(TZqFileLock&& Other) noexcept {
  if (this != &Other) {
    Release();
    m_fd = Other.m_fd;
    Other.m_fd = -1;
  }
  return *this;
}

void TZqFileLock::Release() noexcept {
  if (m_fd >= 0) close(m_fd);  // closing drops the flock
  m_fd = -1;
}

TZqFileLock TZqFileLock::TryLock(const std::string& sPath) {
  TFd fd(open(sPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
  if (fd.Get() < 0) return {};
  struct stat St {};
  if (fstat(fd.Get(), &St) != 0 || !S_ISREG(St.st_mode) || flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return {};
  // Its holder may have placed or removed it in the meantime.
  if (!NamesFd(sPath, fd.Get())) return {};
  return TZqFileLock(fd.Release());
}

int ZqRemoveStaleTempFiles(const std::string& sDir) {
  DIR* pDir = opendir(sDir.c_str());
  if (!pDir) return 0;
  std::vector<std::string> Names;
  while (dirent* pEnt = readdir(pDir))
    if (IsTempName(pEnt->d_name)) Names.emplace_back(pEnt->d_name);
  closedir(pDir);
  int nRemoved = 0;
  for (const std::string& sName : Names) {
    const std::string sPath = sDir + "/" + sName;
    TZqFileLock Lock = TZqFileLock::TryLock(sPath);
    if (Lock.Held() && unlink(sPath.c_str()) == 0) ++nRemoved;
  }
  return nRemoved;
}

bool ZqTryOpenFile(const std::string& sPath, int nMode) {
  const int nShare = nMode & 0xF0;
  struct stat St {};
  if (stat(sPath.c_str(), &St) != 0) return false;
  // Closing a descriptor drops every POSIX record lock this process holds on the file
  // (SQLite's among them), so a file that is open here already is never opened again
  // for the test: it is not free for an exclusive open, and otherwise the permission
  // bits answer.
  if (OpenInThisProcess(St)) {
    if (nShare == ZQ_FM_SHARE_EXCLUSIVE || nShare == ZQ_FM_SHARE_DENYWRITE || nShare == ZQ_FM_SHARE_DENYREAD)
      return false;
    int nAccess = (nMode & 3) == ZQ_FM_OPEN_READ ? R_OK : (nMode & 3) == ZQ_FM_OPEN_WRITE ? W_OK : R_OK | W_OK;
    return access(sPath.c_str(), nAccess) == 0;
  }
  int nFlags = O_CLOEXEC | O_NOCTTY;
  switch (nMode & 3) {
    case ZQ_FM_OPEN_READ: nFlags |= O_RDONLY; break;
    case ZQ_FM_OPEN_WRITE: nFlags |= O_WRONLY; break;
    default: nFlags |= O_RDWR; break;
  }
  TFd fd(open(sPath.c_str(), nFlags));
  if (fd.Get() < 0) return false;
  int nLock = 0;
  switch (nShare) {
    case ZQ_FM_SHARE_EXCLUSIVE:
    case ZQ_FM_SHARE_DENYREAD: nLock = LOCK_EX; break;
    case ZQ_FM_SHARE_DENYWRITE: nLock = LOCK_SH; break;
    default: break;
  }
  if (nLock != 0 && flock(fd.Get(), nLock | LOCK_NB) != 0) return false;
  // Closing drops the flock again.
  return true;
}

void ZqCopyFile(const std::string& sSource, const std::string& sDest, bool bOverwrite) {
  if (const int nErr = CopyThroughTemp(sSource, sDest, bOverwrite)) RaiseCopy(sSource, sDest, nErr);
}

TZqTempBeside::TZqTempBeside(const std::string& sDest) : m_sDest(sDest) {
  // A fault set to fail at once stops even the temporary file.
  if (int nErr = FaultFor(m_sDest, 1)) Fail(nErr);
  for (int nTry = 0;; ++nTry) {
    m_sPath = sDest + ".tmp-XXXXXX";
    // mkostemp makes it 0600 whatever the umask.
    m_fd = mkostemp(m_sPath.data(), O_CLOEXEC);
    if (m_fd < 0) {
      const int nErr = errno;
      m_sPath.clear();
      Fail(nErr);
    }
    // A clean-up may take the new name before the lock stands; then it is made again. A
    // file system without flock leaves it unlocked, and such a clean-up cannot lock it either.
    int rc = 0;
    while ((rc = flock(m_fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (rc != 0 || NamesFd(m_sPath, m_fd)) break;
    close(m_fd);
    m_fd = -1;
    if (nTry == 8) {
      m_sPath.clear();
      Fail(EAGAIN, "temporary file taken away");
    }
  }
  // A descriptor of its own keeps the lock after the writing one is closed.
  m_Lock = TZqFileLock(fcntl(m_fd, F_DUPFD_CLOEXEC, 0));
}

TZqTempBeside::~TZqTempBeside() {
  if (m_fd >= 0) close(m_fd);
  if (!m_bPlaced && !m_sPath.empty()) unlink(m_sPath.c_str());
}

void TZqTempBeside::Fail(int nErr, const std::string& sDetail) const {
  throw EZqWriteError(m_sDest, nErr, sDetail.empty() ? ErrText(nErr) : sDetail);
}

void TZqTempBeside::Write(std::string_view s) {
  if (int nErr = FaultFor(m_sDest, m_nWritten + s.size())) Fail(nErr);
  if (int nErr = WriteAll(m_fd, s.data(), s.size())) Fail(nErr);
  m_nWritten += s.size();
  Trace(TZqDiskStep::dsWritten, m_sPath);
}

void TZqTempBeside::CopyFrom(int nSrcFd, int64_t nOffset, int64_t nBytes) {
  if (nBytes <= 0) return;
  if (int nErr = FaultFor(m_sDest, m_nWritten + static_cast<size_t>(nBytes))) Fail(nErr);
  off_t nFrom = nOffset;
  int64_t nLeft = nBytes;
  while (nLeft > 0) {
    const ssize_t n = copy_file_range(nSrcFd, &nFrom, m_fd, nullptr, static_cast<size_t>(nLeft), 0);
    if (n > 0) {
      nLeft -= n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) Fail(EIO, "het bronbestand is korter dan verwacht");
    // Across file systems, or a file system that cannot: through a buffer.
    if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) Fail(errno);
    std::vector<char> Buf(static_cast<size_t>(std::min<int64_t>(nLeft, 1 << 20)));
    while (nLeft > 0) {
      const ssize_t r = pread(nSrcFd, Buf.data(), static_cast<size_t>(std::min<int64_t>(nLeft, ssize_t(Buf.size()))),
                              nFrom);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) Fail(errno);
      if (r == 0) Fail(EIO, "het bronbestand is korter dan verwacht");
      if (int nErr = WriteAll(m_fd, Buf.data(), static_cast<size_t>(r))) Fail(nErr);
      nFrom += r;
      nLeft -= r;
    }
  }
  m_nWritten += static_cast<size_t>(nBytes);
  Trace(TZqDiskStep::dsWritten, m_sPath);
}

bool TZqTempBeside::Place(unsigned nMode, bool bReplace) {
  // A library may have written (or even replaced) the file by its path: flush what is
  // under the name now.
  TFd fd(open(m_sPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) Fail(errno);
  struct stat St {};
  if (fstat(fd.Get(), &St) != 0) Fail(errno);
  if (int nErr = FaultFor(m_sDest, std::max(m_nWritten, static_cast<size_t>(St.st_size)))) Fail(nErr);
  // A file the library put in its place is locked in turn.
  struct stat LockSt {};
  if (m_Lock.Held() && fstat(m_Lock.m_fd, &LockSt) == 0 && (LockSt.st_dev != St.st_dev || LockSt.st_ino != St.st_ino) &&
      flock(fd.Get(), LOCK_EX) == 0)
    m_Lock = TZqFileLock(fcntl(fd.Get(), F_DUPFD_CLOEXEC, 0));
  if (fchmod(fd.Get(), static_cast<mode_t>(nMode)) != 0) Fail(errno);
  if (const int nErr = SyncTraced(fd.Get(), TZqDiskStep::dsFileSynced, m_sPath)) Fail(nErr);
  if (m_fd >= 0) {
    const int nOwn = m_fd;
    m_fd = -1;
    if (close(nOwn) != 0) Fail(errno);
  }
  if (bReplace) {
    if (const int nErr = RenameTraced(m_sPath, m_sDest)) Fail(nErr);
  } else {
    if (const int nErr = ZqRenameNoReplace(m_sPath, m_sDest)) {
      if (nErr == EEXIST) return false;
      Fail(nErr);
    }
  }
  m_bPlaced = true;
  // Until its folder is synced the name may be lost: only then is the file there.
  if (const int nErr = ZqSyncDir(DirOf(m_sDest))) Fail(nErr, "folder not synced: " + ErrText(nErr));
  return true;
}

void ZqWriteFileAtomic(const std::string& sPath, std::string_view sContent, unsigned nNewMode) {
  struct stat St {};
  mode_t Mode = static_cast<mode_t>(nNewMode);
  if (stat(sPath.c_str(), &St) == 0)
    Mode = St.st_mode & 07777;
  else
    Mode &= ~CurrentUmask();  // like a plain create: the umask applies to a new file
  TZqTempBeside Tmp(sPath);
  Tmp.Write(sContent);
  Tmp.Place(Mode);
}

void ZqWriteFileOwnerOnly(const std::string& sPath, std::string_view sContent) {
  TZqTempBeside Tmp(sPath);
  Tmp.Write(sContent);
  Tmp.Place(0600);
}

bool ZqWriteFileNew(const std::string& sPath, std::string_view sContent, unsigned nMode) {
  TZqTempBeside Tmp(sPath);
  Tmp.Write(sContent);
  return Tmp.Place(nMode, false);
}

TZqFileLock ZqWriteFileNewLocked(const std::string& sPath, std::string_view sContent, unsigned nMode) {
  TZqTempBeside Tmp(sPath);
  Tmp.Write(sContent);
  if (!Tmp.Place(nMode, false)) return {};
  return Tmp.TakeLock();
}

int ZqRenameNoReplace(const std::string& sFrom, const std::string& sTo) {
  int nErr = 0;
  if (renameat2(AT_FDCWD, sFrom.c_str(), AT_FDCWD, sTo.c_str(), RENAME_NOREPLACE) == 0) {
    Trace(TZqDiskStep::dsRenamed, sTo, sFrom);
    return 0;
  }
  nErr = errno;
  if (nErr == EINVAL || nErr == ENOSYS || nErr == EOPNOTSUPP) {
    // No such rename here: link(2) refuses an existing name, and the source name goes
    // only once the link stands.
    if (link(sFrom.c_str(), sTo.c_str()) == 0) {
      unlink(sFrom.c_str());
      Trace(TZqDiskStep::dsRenamed, sTo, sFrom);
      return 0;
    }
    nErr = errno;
  }
  // Both names on one file: an earlier link whose unlink never came.
  if (nErr == EEXIST && SameFile(sFrom, sTo)) {
    if (unlink(sFrom.c_str()) != 0) return errno;
    Trace(TZqDiskStep::dsRenamed, sTo, sFrom);
    return 0;
  }
  return nErr;
}

int ZqSyncDir(const std::string& sDir) {
  TFd fd(open(sDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() < 0) return errno;
  // A file system that has no sync of folders (some network and FUSE ones) says so.
  return SyncTraced(fd.Get(), TZqDiskStep::dsFolderSynced, sDir);
}

TZqFolderSyncs::~TZqFolderSyncs() { SyncAll(); }

void TZqFolderSyncs::Add(const std::string& sDir) {
  if (std::find(m_Dirs.begin(), m_Dirs.end(), sDir) == m_Dirs.end()) m_Dirs.push_back(sDir);
}

int TZqFolderSyncs::SyncAll() {
  int nFirst = 0;
  for (const std::string& sDir : m_Dirs)
    if (const int nErr = ZqSyncDir(sDir); nErr != 0 && nFirst == 0) nFirst = nErr;
  m_Dirs.clear();
  return nFirst;
}

int ZqMoveDurable(const std::string& sFrom, const std::string& sTo, bool bReplace, TZqFolderSyncs* pGroup) {
  const std::string sFromDir = DirOf(sFrom), sToDir = DirOf(sTo);
  int nErr = bReplace ? RenameTraced(sFrom, sTo) : ZqRenameNoReplace(sFrom, sTo);
  if (nErr == EXDEV) {
    // The copy is flushed and its folder synced before the source goes.
    if ((nErr = CopyThroughTemp(sFrom, sTo, bReplace)) != 0) return nErr;
    if (unlink(sFrom.c_str()) != 0) return errno;
    return ZqSyncDir(sFromDir);
  }
  if (nErr != 0) return nErr;
  TZqFolderSyncs Own;
  TZqFolderSyncs& Syncs = pGroup ? *pGroup : Own;
  Syncs.Add(sToDir);
  if (sFromDir != sToDir) Syncs.Add(sFromDir);
  return pGroup ? 0 : Own.SyncAll();
}

int ZqCreateOwnerDirs(const std::string& sDir) { return ZqCreateDirs(sDir, 0700); }

int ZqCreateDirs(const std::string& sDir, unsigned nMode) {
  if (sDir.empty()) return 0;
  struct stat St {};
  if (stat(sDir.c_str(), &St) == 0) return S_ISDIR(St.st_mode) ? 0 : ENOTDIR;
  const std::string sParent = DirOf(sDir);
  if (sParent != sDir)
    if (int nErr = ZqCreateDirs(sParent, nMode)) return nErr;
  if (mkdir(sDir.c_str(), static_cast<mode_t>(nMode)) != 0) return errno == EEXIST ? 0 : errno;
  Trace(TZqDiskStep::dsFolderMade, sDir);
  return ZqSyncDir(sParent);
}

TZqWriteFaultScope::TZqWriteFaultScope(TZqWriteFault Fault) { WriteFault() = std::move(Fault); }
TZqWriteFaultScope::~TZqWriteFaultScope() { WriteFault().reset(); }

TZqFsyncScope::TZqFsyncScope(std::function<int(int fd)> Fsync) { FsyncSeam() = std::move(Fsync); }
TZqFsyncScope::~TZqFsyncScope() { FsyncSeam() = nullptr; }

TZqDiskTraceScope::TZqDiskTraceScope(std::function<void(const TZqDiskEvent&)> OnStep) {
  DiskTrace() = std::move(OnStep);
}
TZqDiskTraceScope::~TZqDiskTraceScope() { DiskTrace() = nullptr; }

int ZqRename(const std::string& sSource, const std::string& sDest) { return RenameTraced(sSource, sDest); }

void ZqUseOwnerOnlyUmask() { umask(077); }

bool ZqTightenPath(const std::string& sPath) {
  struct stat St {};
  if (lstat(sPath.c_str(), &St) != 0 || S_ISLNK(St.st_mode)) return false;
  if ((St.st_mode & 077) == 0) return true;
  return chmod(sPath.c_str(), St.st_mode & 07700) == 0;
}

int ZqTightenTree(const std::string& sRoot) {
  int nChanged = 0;
  std::vector<std::string> Todo{sRoot};
  while (!Todo.empty()) {
    const std::string sPath = std::move(Todo.back());
    Todo.pop_back();
    struct stat St {};
    if (lstat(sPath.c_str(), &St) != 0 || S_ISLNK(St.st_mode)) continue;
    if ((St.st_mode & 077) != 0 && chmod(sPath.c_str(), St.st_mode & 07700) == 0) ++nChanged;
    if (!S_ISDIR(St.st_mode)) continue;
    if (DIR* pDir = opendir(sPath.c_str())) {
      while (dirent* pEnt = readdir(pDir)) {
        const std::string sName = pEnt->d_name;
        if (sName != "." && sName != "..") Todo.push_back(sPath + "/" + sName);
      }
      closedir(pDir);
    }
  }
  return nChanged;
}
