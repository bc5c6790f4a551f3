#include "components/ZQLogUtils.h"

#include <cstdio>
#include <mutex>

#include "components/ZqError.h"

// Interim facade: lines go to standard error until the logging component lands.
namespace {
std::mutex g_Mutex;
TLogLevel g_MinLevel = llDebug;
const char* const kMarks[] = {" . ", "   ", " i ", " w ", " E ", "!E!"};
}  // namespace

void InitLog(const std::string&, const std::string&, TLogLevel MinLevel) { g_MinLevel = MinLevel; }

void Log(const std::string& sText) { Log(llDebug, sText); }

void Log(TLogLevel Level, const std::string& sText) {
  if (Level > llException) throw EZqError(SafeFormat("TLogLevel unknown (%d)", static_cast<int>(Level)));
  if (Level >= g_MinLevel) {
    std::lock_guard<std::mutex> Lock(g_Mutex);
    std::fprintf(stderr, "%s|%s\n", kMarks[Level], sText.c_str());
  }
  if (Level == llException) throw EZqError(sText);
}

void LogIf(int32_t nLimit, int32_t nValue, const std::string& sText) {
  if (nValue < nLimit) Log(llWarning, sText + SafeFormat(" LogIf(%d<%d)", nValue, nLimit));
}

void LogAssert(bool bCondition, const std::string& sText) {
  if (!bCondition) Log(llException, sText);
}

void LogException(const std::string& sText, const std::exception* pE) {
  Log(llException, pE ? sText + " [E:" + pE->what() + "]" : sText);
  throw EZqError(sText);  // not reached: llException raises
}

void LogExceptionFmt(std::string_view sFmt, std::initializer_list<TZqFmtArg> Args, const std::exception* pE) {
  LogException(SafeFormatArgs(GetProgramFormatSettings(), sFmt, Args), pE);
}
