#pragma once
// The only way the program logs. Every call acts on the calling thread's logger:
// the main thread and workers without InitLog write through the default logger.
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "components/ZqFormat.h"

enum TLogLevel : uint8_t { llTrace = 0, llDebug = 1, llInfo = 2, llWarning = 3, llError = 4, llException = 5 };

enum TZqLoggerLevel : uint8_t;
class TZqLogger;

// Raises "TLogLevel unknown (%d)" for a value outside llTrace..llException.
TZqLoggerLevel LogLevelToZq(TLogLevel Level);

// Until InitLog has run on the main thread, lines go to standard error (UTC time stamps).
// On the main thread InitLog (re)configures the default logger; on a worker it gives that
// thread a logger and file of its own (once per thread).
void InitLog(const std::string& sLogDir, const std::string& sFilenameBasePart, TLogLevel MinLevel);

void Log(const std::string& sText);
// At llException the line is written and then EZqError with the same text is raised.
void Log(TLogLevel Level, const std::string& sText);

template <typename... A>
void LogFmt(TLogLevel Level, std::string_view sFmt, const A&... args) {
  Log(Level, SafeFormat(sFmt, args...));
}
template <typename... A>
void LogFmt(std::string_view sFmt, const A&... args) {
  Log(llDebug, SafeFormat(sFmt, args...));
}

// A warning when nValue < nLimit.
void LogIf(int32_t nLimit, int32_t nValue, const std::string& sText);
void LogAssert(bool bCondition, const std::string& sText);
template <typename... A>
void LogAssertFmt(bool bCondition, std::string_view sFmt, const A&... args) {
  if (!bCondition) Log(llException, SafeFormat(sFmt, args...));
}
[[noreturn]] void LogException(const std::string& sText, const std::exception* pE = nullptr);
[[noreturn]] void LogExceptionFmt(std::string_view sFmt, std::initializer_list<TZqFmtArg> Args,
                                  const std::exception* pE = nullptr);

// One worker thread's logger.
class TThreadLogLink {
 public:
  TThreadLogLink();  // raises on the main thread
  ~TThreadLogLink();
  uint64_t m_ThreadID;
  std::unique_ptr<TZqLogger> m_Logger;
};

// The workers' loggers. Safe when threads start, log and end concurrently: the list is
// locked, and each thread finds its own logger through a thread-local pointer.
class TThreadLogLinkList {
 public:
  TZqLogger* GetLoggerForCurrentThread();
  void AddLoggerForCurrentThread(const std::string& sLogRelativeDir, const std::string& sFilenameBasePart,
                                 TLogLevel MinLevel);
  size_t Count();

 private:
  std::mutex m_Mutex;
  std::vector<std::unique_ptr<TThreadLogLink>> m_List;
};

TThreadLogLinkList& ThreadLogLinks();
bool IsMainThread();
