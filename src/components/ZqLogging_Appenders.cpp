// The file appender (three file strategies) and the chain appender.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "components/ZqFormat.h"
#include "components/ZqLogging.h"
#include "platform/os/ZqOsAppend.h"
#include "platform/os/ZqOsFiles.h"

namespace {

// Creates the directory and its missing parents readable by the owner only: logs hold care data.
bool MakeDirs(const std::string& sDir) {
  // Works from the left, prefix by prefix: "/var/log" tries "/var", then "/var/log". The empty
  // prefix before a leading slash is skipped, and a directory that is already there counts as
  // success.
  std::string sPath;
  size_t i = 0;
  while (i <= sDir.size()) {
    size_t n = sDir.find('/', i);
    if (n == std::string::npos) n = sDir.size();
    sPath = sDir.substr(0, n);
    if (!sPath.empty() && ::mkdir(sPath.c_str(), 0700) != 0 && errno != EEXIST) return false;
    i = n + 1;
  }
  // mkdir reports EEXIST for a plain file of that name too, so this check decides whether the path
  // really ends in a directory.
  struct stat st{};
  return ::stat(sDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& s) {
  struct stat st{};
  return ::stat(s.c_str(), &st) == 0;
}

// One write of the whole line, or false.
bool WriteLine(const std::string& sName, const std::string& sLine, bool bLock, const std::string& sDir,
               std::string& sError) {
  int nErr = ZqAppendToFile(sName, sLine, bLock);
  // The directory is created only when an append reports it missing, so a normal line costs no
  // extra check. The append is then tried once more.
  if (nErr == ENOENT) {
    if (!MakeDirs(sDir)) {
      sError = "could not create directory";
      return false;
    }
    nErr = ZqAppendToFile(sName, sLine, bLock);
  }
  if (nErr != 0) sError = std::strerror(nErr);
  return nErr == 0;
}

}  // namespace

// fLastDate starts at today, so the rename strategy acts on a day change seen by this object, not
// on the age of a file it finds.
TZqLogAppenderFile::TZqLogAppenderFile(TZqComponent* AOwner)
    : TZqLogAppender(AOwner),
      fFormater(std::make_unique<TZqLogFormaterDefault>()),
      fFormatSettings(zqGetFormatSettings()),
      fDirectory(zqProgramDirectory()),
      fFilenameBase(zqProgramName()),
      fLastDate(static_cast<int32_t>(std::floor(zqGetTimestamp()))) {}

// sDirectory must end with a slash, because the file name is joined straight onto it. Setting
// fNameDay to -1 makes the next line rebuild the cached name; fNameCache is kept so that the old
// file still gets its flush.
void TZqLogAppenderFile::configure(const std::string& sDirectory, const std::string& sFilenameBase,
                                   int32_t nRetryCount, TZqLogAppenderFileStrategy Strategy) {
  fDirectory = sDirectory;
  fFilenameBase = sFilenameBase;
  fRetryCount = nRetryCount;
  fStrategy = Strategy;
  fToStdErr = false;
  fNameDay = -1;
}

void TZqLogAppenderFile::append(TZqLoggerMessage& aEvent) {
  switch (fStrategy) {
    case ZQLFS_SINGLEFILE:
      appendSingleFile(aEvent);
      break;
    case ZQLFS_RENAME:
      appendRename(aEvent);
      break;
    default:
      appendNewFiles(aEvent);
  }
}

// These three force their own strategy whatever fStrategy says; append() picks among them.
void TZqLogAppenderFile::appendSingleFile(TZqLoggerMessage& aEvent) { appendWith(aEvent, ZQLFS_SINGLEFILE); }
void TZqLogAppenderFile::appendNewFiles(TZqLoggerMessage& aEvent) { appendWith(aEvent, ZQLFS_NEWFILES); }
void TZqLogAppenderFile::appendRename(TZqLoggerMessage& aEvent) { appendWith(aEvent, ZQLFS_RENAME); }

// Returns the path to write now. An empty result with sError set means the rename failed and
// nothing may be written in this attempt.
std::string TZqLogAppenderFile::fileNameFor(TZqLogAppenderFileStrategy Strategy, TDateTime Now, std::string& sError) {
  const std::string sBase = fDirectory + fFilenameBase + "_";
  auto nToday = static_cast<int32_t>(std::floor(Now));
  switch (Strategy) {
    case ZQLFS_SINGLEFILE:
      return sBase + "all.log";
    case ZQLFS_RENAME: {
      std::string sCurrent = sBase + "current.log";
      if (nToday > fLastDate) {
        // Set before the move, so a failed move is not repeated that day: the next attempt skips
        // this block and appends to the current file.
        fLastDate = nToday;
        if (FileExists(sCurrent)) {
          std::string sNew = sBase + "from_" + zqFormatDateTimePattern(fFormatSettings.ShortDateFormat, Now) + ".log";
          ZqSyncFile(sCurrent);  // the day's lines are on disk before the file gets its day's name
          if (ZqMoveDurable(sCurrent, sNew) != 0) {
            sError = SafeFormat("could not rename logfile \"%0:s\" to \"%1:s\".", sCurrent, sNew);
            return {};
          }
        }
      }
      return sCurrent;
    }
    default:
      // The day is the whole part of the timestamp: 46000.75 gives 46000. The name is built once
      // per day and then served from the cache.
      if (nToday != fNameDay) {
        // The day that ends is flushed once, when the next day's first line comes.
        if (!fNameCache.empty()) ZqSyncFile(fNameCache);
        fNameCache = sBase + zqFormatDateTimePattern(fFormatSettings.ShortDateFormat, Now) + ".log";
        fNameDay = nToday;
      }
      return fNameCache;
  }
}

void TZqLogAppenderFile::appendWith(TZqLoggerMessage& aEvent, TZqLogAppenderFileStrategy Strategy) {
  // The line is formatted once, before the loop, so retries write the same text and timestamp.
  fLine.clear();
  fFormater->appendFormatted(aEvent, fLine);
  fLine += "\r\n";
  if (fToStdErr) {
    std::fwrite(fLine.data(), 1, fLine.size(), stderr);
    return;
  }
  // A retry count of 2 allows three attempts, with a pause on the calling thread between them.
  int nAttemptsLeft = fRetryCount;
  for (;;) {
    std::string sError;
    try {
      // The clock is read again in each attempt, so a retry after midnight goes to the new day's
      // file. An exception here counts as a failed attempt.
      std::string sName = fileNameFor(Strategy, zqGetTimestamp(), sError);
      if (sError.empty() && WriteLine(sName, fLine, Strategy == ZQLFS_RENAME, fDirectory, sError)) return;
    } catch (...) {
    }
    if (nAttemptsLeft <= 0) return;  // dropped without report
    --nAttemptsLeft;
    std::this_thread::sleep_for(std::chrono::milliseconds(fRetryPauseMs));
  }
}

void TZqLogAppenderChain::append(TZqLoggerMessage& aEvent) {
  // Without a chained logger the message ends here.
  if (fChainedLogger) fChainedLogger->log(aEvent);
}
