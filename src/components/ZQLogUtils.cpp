/*
 * Sends log lines to the calling thread's logger and turns lines at llException into EZqError.
 * InitLog sets up the default logger on the main thread; on a worker it builds a TThreadLogLink,
 * which the process-wide list owns while a thread-local pointer leads to its logger without a
 * lock. The other logging functions here end in Log(Level, sText), which converts the level, picks
 * the logger, writes and then raises if needed.
 */
#include "components/ZQLogUtils.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "platform/base/ZqError.h"
#include "components/ZqLogging.h"

namespace {

// Not an owner: the logger belongs to the link in gThreadLogLinks, so this pointer is valid only
// as long as that entry stays in the list.
thread_local TZqLogger* t_pThreadLogger = nullptr;

uint64_t CurrentThreadId() { return static_cast<uint64_t>(::syscall(SYS_gettid)); }

std::string WithSeparator(const std::string& sDir) {
  // An empty directory stays empty, because a lone "/" would mean the file system root.
  if (sDir.empty() || sDir.back() == '/') return sDir;
  return sDir + "/";
}

TThreadLogLinkList gThreadLogLinks;

}  // namespace

bool IsMainThread() {
  // On Linux the first thread's id equals the process id. The answer is kept per thread, so the
  // system calls run once in each.
  static thread_local const bool bMain = ::getpid() == static_cast<pid_t>(CurrentThreadId());
  return bMain;
}

TThreadLogLinkList& ThreadLogLinks() { return gThreadLogLinks; }

TZqLoggerLevel LogLevelToZq(TLogLevel Level) {
  if (static_cast<unsigned>(Level) > llException)
    throw EZqError(SafeFormat("TLogLevel unknown (%d)", static_cast<int>(Level)));
  // Ordinals pass through unchanged, so both enums must keep the same order.
  return static_cast<TZqLoggerLevel>(Level);
}

// ---------------------------------------------------------------------------

TThreadLogLink::TThreadLogLink() : m_ThreadID(CurrentThreadId()) {
  if (IsMainThread()) throw EZqError("TThreadLogLink.Create called for MainThread. Bug In InitLog?");
  m_Logger = std::make_unique<TZqLogger>(nullptr);
  m_Logger->addAppender(new TZqLogAppenderFile(m_Logger.get()));
}

TThreadLogLink::~TThreadLogLink() = default;

TZqLogger* TThreadLogLinkList::GetLoggerForCurrentThread() {
  if (IsMainThread() || !t_pThreadLogger) return zqDefaultLogger();
  return t_pThreadLogger;
}

void TThreadLogLinkList::AddLoggerForCurrentThread(const std::string& sLogRelativeDir,
                                                   const std::string& sFilenameBasePart, TLogLevel MinLevel) {
  if (IsMainThread())
    throw EZqError("TThreadLogLinkList.AddLoggerForCurrentThread called for MainThread (not allowed)");
  if (t_pThreadLogger)
    throw EZqError("TThreadLogLinkList.AddLoggerForCurrentThread called AGAIN for same thread (not allowed)");
  // Converted first, so an unknown level raises before a logger or file exists.
  TZqLoggerLevel ZqLevel = LogLevelToZq(MinLevel);
  auto pLink = std::make_unique<TThreadLogLink>();
  pLink->m_Logger->initializeFileLogging("", WithSeparator(sLogRelativeDir), sFilenameBasePart, 10, ZQLFS_NEWFILES);
  pLink->m_Logger->setCurrentLevel(ZqLevel);
  // Taken before the move below, which leaves pLink empty.
  TZqLogger* pLogger = pLink->m_Logger.get();
  {
    std::lock_guard<std::mutex> Lock(m_Mutex);
    m_List.push_back(std::move(pLink));
  }
  // Set last: if an earlier step raises, the thread keeps using the default logger and may call
  // again.
  t_pThreadLogger = pLogger;
}

size_t TThreadLogLinkList::Count() {
  std::lock_guard<std::mutex> Lock(m_Mutex);
  return m_List.size();
}

// ---------------------------------------------------------------------------

void InitLog(const std::string& sLogDir, const std::string& sFilenameBasePart, TLogLevel MinLevel) {
  gZqUseLocalTime.store(true);
  if (IsMainThread()) {
    TZqLoggerLevel ZqLevel = LogLevelToZq(MinLevel);
    TZqLogger* pLogger = zqDefaultLogger();
    pLogger->initializeFileLogging("", WithSeparator(sLogDir), sFilenameBasePart, 10, ZQLFS_NEWFILES);
    pLogger->setCurrentLevel(ZqLevel);
  } else {
    gThreadLogLinks.AddLoggerForCurrentThread(sLogDir, sFilenameBasePart, MinLevel);
  }
}

void Log(const std::string& sText) { Log(llDebug, sText); }

void Log(TLogLevel Level, const std::string& sText) {
  TZqLoggerLevel ZqLevel = LogLevelToZq(Level);
  gThreadLogLinks.GetLoggerForCurrentThread()->log(ZqLevel, sText);
  if (Level == llException) throw EZqError(sText);
}

void LogIf(int32_t nLimit, int32_t nValue, const std::string& sText) {
  // With nLimit 10 and nValue 7 the text gets " LogIf(7<10)" appended; equal values log nothing.
  if (nValue < nLimit) Log(llWarning, sText + SafeFormat(" LogIf(%d<%d)", nValue, nLimit));
}

void LogAssert(bool bCondition, const std::string& sText) {
  if (!bCondition) Log(llException, sText);
}

void LogException(const std::string& sText, const std::exception* pE) {
  // "Save failed" with an exception saying "disk full" becomes "Save failed [E:disk full]"; only
  // the text of pE survives, not its type.
  std::string sMsg = pE ? sText + " [E:" + pE->what() + "]" : sText;
  Log(llException, sMsg);
  throw EZqError(sMsg);  // not reached: llException raises
}

void LogExceptionFmt(std::string_view sFmt, std::initializer_list<TZqFmtArg> Args, const std::exception* pE) {
  LogException(SafeFormatArgs(GetProgramFormatSettings(), sFmt, Args), pE);
}
