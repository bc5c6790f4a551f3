#pragma once
// The only way the program logs. Every call acts on the calling thread's logger:
// the main thread and workers without InitLog write through the default logger.
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>

#include "components/ZqFormat.h"

enum TLogLevel : uint8_t { llTrace = 0, llDebug = 1, llInfo = 2, llWarning = 3, llError = 4, llException = 5 };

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
