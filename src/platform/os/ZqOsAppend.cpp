/*
 * Appends to a file in place and flushes a file by its path, answering failures as errno values.
 * Appending does not flush the data itself; a caller that needs it on disk follows up with
 * ZqSyncFile.
 */
#include "platform/os/ZqOsAppend.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/ZqOsFiles.h"

namespace {

std::string FolderOf(const std::string& sPath) {
  const size_t n = sPath.rfind('/');
  if (n == std::string::npos) return ".";
  return n == 0 ? "/" : sPath.substr(0, n);
}

}  // namespace

int ZqAppendToFile(const std::string& sPath, std::string_view sData, bool bLock) {
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY;
  bool bMade = false;
  int fd = ::open(sPath.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT) {
    // O_EXCL shows whether this call made the file, which decides on the folder sync at the end.
    fd = ::open(sPath.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
    if (fd >= 0)
      bMade = true;
    else if (errno == EEXIST)  // made by another writer meanwhile
      fd = ::open(sPath.c_str(), kFlags);
  }
  if (fd < 0) return errno;
  int nErr = 0;
  if (bLock && ::flock(fd, LOCK_EX) != 0) nErr = errno;
  // A failed lock skips the loop, so nothing is written. A short write is continued: 60 of 100
  // bytes done leaves 40 from offset 60.
  for (size_t nDone = 0; nErr == 0 && nDone < sData.size();) {
    const ssize_t n = ::write(fd, sData.data() + nDone, sData.size() - nDone);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      nErr = n < 0 ? errno : EIO;
      break;
    }
    nDone += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && nErr == 0) nErr = errno;
  if (bMade && nErr == 0) nErr = ZqSyncDir(FolderOf(sPath));
  return nErr;
}

int ZqSyncFile(const std::string& sPath) {
  const int fd = ::open(sPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno;
  int nErr = ::fsync(fd) == 0 ? 0 : errno;
  // An fsync error takes precedence over one from close.
  if (::close(fd) != 0 && nErr == 0) nErr = errno;
  return nErr;
}
