// Messages, the logger, the default logger, the clock and the fixed format settings.
#include "components/ZqLogging.h"

#include <cxxabi.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>
#include <typeinfo>

#include "platform/crypto/ZqBase64.h"
#include "platform/crypto/ZqHash.h"

// False stamps messages in UTC, true in local time. It is read for each timestamp, so a change
// affects later messages only.
std::atomic<bool> gZqUseLocalTime{false};

namespace {

// Created on the first call of zqDefaultLogger and taken out by doneLogging. Being atomic, it can
// be read without the mutex once it is set.
std::atomic<TZqLogger*> gZqDefaultLogger{nullptr};
std::mutex gDefaultLoggerMutex;

std::mutex gClockMutex;
std::function<TDateTime()> gTestClock;
// Spares LocalNow the mutex as long as no test clock is set.
std::atomic<bool> gHasTestClock{false};

// Answers the time as whole days plus a fraction of a day. bLocal applies to the system clock
// alone; a test clock's value is passed on unchanged.
TDateTime LocalNow(bool bLocal) {
  if (gHasTestClock.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> Lock(gClockMutex);
    // Looked at again under the lock, because the clock may have been removed since the flag was
    // read; then the system clock is used. The test clock runs with gClockMutex held, so it must
    // not call zqGetTimestamp or zqSetClockForTest itself.
    if (gTestClock) return gTestClock();
  }
  using namespace std::chrono;
  auto tp = system_clock::now();
  auto nMsTotal = duration_cast<milliseconds>(tp.time_since_epoch()).count();
  std::time_t t = static_cast<std::time_t>(nMsTotal / 1000);
  std::tm tm{};
  // The _r variants fill the caller's tm. The plain ones share a static buffer, which threads
  // logging at the same time would overwrite.
  if (bLocal)
    localtime_r(&t, &tm);
  else
    gmtime_r(&t, &tm);
  int32_t nDay = 0;
  // tm counts years from 1900 and months from 0, hence the corrections.
  TryEncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, nDay);
  double dMs = (tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec) * 1000.0 + static_cast<double>(nMsTotal % 1000);
  // A day has 86400000 milliseconds, so 18:00 adds 64800000 / 86400000 = 0.75 to the day number.
  return nDay + dMs / 86400000.0;
}

// The appender is created with the logger as its owner, so it is deleted along with it;
// addAppender only enters it in the list.
TZqLogger* MakeDefaultLogger() {
  auto* pLogger = new TZqLogger(nullptr);
  pLogger->addAppender(new TZqLogAppenderFile(pLogger));
  return pLogger;
}

// Frees the default logger at process end.
struct TDefaultLoggerGuard {
  // The guard is declared after the mutex and the pointer that doneLogging uses, so it is
  // destroyed before them.
  ~TDefaultLoggerGuard() { TZqLogger::doneLogging(); }
} gDefaultLoggerGuard;

using TFactory = std::unique_ptr<TZqPersistent> (*)();
// Gives each class a creator with the same signature, so that all of them fit in one map.
template <typename T>
std::unique_ptr<TZqPersistent> Make() {
  return std::make_unique<T>();
}

// Built on first use, which the language makes thread-safe, so it also works when called during
// static initialisation. A class missing from this list cannot be created by name.
const std::map<std::string, TFactory>& Registry() {
  static const std::map<std::string, TFactory> kRegistry = {
      {"TZqLoggerMessageFilterLevelSet", &Make<TZqLoggerMessageFilterLevelSet>},
      {"TZqLoggerMessageFilterModuleEquals", &Make<TZqLoggerMessageFilterModuleEquals>},
      {"TZqLoggerMessageFilterModuleStarting", &Make<TZqLoggerMessageFilterModuleStarting>},
      {"TZqLoggerMessageFilterModuleContains", &Make<TZqLoggerMessageFilterModuleContains>},
      {"TZqLoggerMessageFilterMessageEquals", &Make<TZqLoggerMessageFilterMessageEquals>},
      {"TZqLoggerMessageFilterMessageStarting", &Make<TZqLoggerMessageFilterMessageStarting>},
      {"TZqLoggerMessageFilterMessageContains", &Make<TZqLoggerMessageFilterMessageContains>},
      {"TZqLoggerMessageFilterMachineEquals", &Make<TZqLoggerMessageFilterMachineEquals>},
      {"TZqLoggerMessageFilterApplicationEquals", &Make<TZqLoggerMessageFilterApplicationEquals>},
      {"TZqLogFormaterDefault", &Make<TZqLogFormaterDefault>},
      {"TZqLogFormaterTCP", &Make<TZqLogFormaterTCP>},
      {"TZqLogAppenderFile", &Make<TZqLogAppenderFile>},
      {"TZqLogAppenderTCP", &Make<TZqLogAppenderTCP>},
  };
  return kRegistry;
}

}  // namespace

// ---------------------------------------------------------------------------

TZqComponent::TZqComponent(TZqComponent* AOwner) : m_pOwner(AOwner) {
  // The owner will call delete on this pointer, so an owned component must come from new, or be
  // gone before its owner is.
  if (m_pOwner) m_pOwner->m_Owned.push_back(this);
}

// Deletes the owned components, the last added first, and then leaves the list of its own owner.
TZqComponent::~TZqComponent() {
  while (!m_Owned.empty()) {
    TZqComponent* p = m_Owned.back();
    m_Owned.pop_back();
    // Cleared before the delete; otherwise the child's destructor would go and search the list
    // that is being emptied here.
    p->m_pOwner = nullptr;
    delete p;
  }
  // A component deleted on its own takes itself off the list, or the owner would later delete it a
  // second time.
  if (m_pOwner) {
    auto& v = m_pOwner->m_Owned;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
}

// Answers null for an unknown name; otherwise the new object belongs to the caller.
std::unique_ptr<TZqPersistent> ZqCreateLogClass(const std::string& sClassName) {
  auto it = Registry().find(sClassName);
  return it == Registry().end() ? nullptr : it->second();
}

bool ZqIsLogClassRegistered(const std::string& sClassName) { return Registry().count(sClassName) > 0; }

// ---------------------------------------------------------------------------

TZqLogFormatSettings zqGetFormatSettings() {
  // The names are fixed here instead of read from the system locale, so they are the same on each
  // machine. The day names start at Sunday.
  TZqLogFormatSettings FS;
  FS.ShortMonthNames = {"Jan", "Feb", "Mrz", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
  FS.LongMonthNames = {"Januar", "Februar", "März",     "April",   "Mai",      "Juni",
                       "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
  FS.ShortDayNames = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
  FS.LongDayNames = {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"};
  return FS;
}

std::string zqEncodeBase64(const std::string& s) { return ZqBase64Encode(s); }
std::string zqDecodeBase64(const std::string& s) { return ZqBase64Decode(s); }

// Raises the letters among the hex digits to capitals, so that the result has one fixed spelling.
std::string zqMD5Hex(const std::string& s) {
  std::string sHex = ZqMd5Hex(s);
  for (char& c : sHex)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return sHex;
}

std::string zqExceptionClassName(const std::exception& E) {
  // typeid on a reference to a polymorphic type gives the actual class, so an error passed as
  // std::exception is still named by its derived type.
  const char* pName = typeid(E).name();
  int nStatus = 0;
  // With a null buffer __cxa_demangle allocates the result with malloc, so it must be released
  // with free and not delete. If it fails, the mangled name is used, and free accepts the null
  // pointer.
  char* pDemangled = abi::__cxa_demangle(pName, nullptr, nullptr, &nStatus);
  std::string sName = nStatus == 0 && pDemangled ? pDemangled : pName;
  std::free(pDemangled);
  return sName;
}

TDateTime zqGetTimestamp() { return LocalNow(gZqUseLocalTime.load(std::memory_order_relaxed)); }

// An empty function brings back the system clock. The flag follows the function's own state and is
// stored after it, both under the lock.
void zqSetClockForTest(std::function<TDateTime()> Clock) {
  std::lock_guard<std::mutex> Lock(gClockMutex);
  gTestClock = std::move(Clock);
  gHasTestClock.store(static_cast<bool>(gTestClock), std::memory_order_release);
}

std::string zqGetInstanceIdent() { return "1"; }
std::string zqGetThreadIdent() { return "1"; }
std::string zqGetUserIdent() { return {}; }
std::string zqGetMachineIdent() { return {}; }

namespace {
std::string ProgramPath() {
  char Buf[4096];
  // readlink writes no terminating zero, so the string is built from the returned length. A
  // failure gives an empty path, from which zqProgramDirectory makes "./" and zqProgramName an
  // empty name.
  ssize_t n = readlink("/proc/self/exe", Buf, sizeof(Buf) - 1);
  return n > 0 ? std::string(Buf, static_cast<size_t>(n)) : std::string();
}
}  // namespace

// Keeps the closing slash, so a file name can be appended directly: "/opt/app/tool" gives
// "/opt/app/".
std::string zqProgramDirectory() {
  std::string s = ProgramPath();
  size_t n = s.rfind('/');
  return n == std::string::npos ? std::string("./") : s.substr(0, n + 1);
}

std::string zqProgramName() {
  std::string s = ProgramPath();
  size_t n = s.rfind('/');
  if (n != std::string::npos) s.erase(0, n + 1);
  size_t nDot = s.rfind('.');
  // Cuts the last extension only: "tool.v2.bin" becomes "tool.v2". A name that starts with its
  // only dot, such as ".tool", stays whole.
  if (nDot != std::string::npos && nDot > 0) s.erase(nDot);
  return s;
}

// ---------------------------------------------------------------------------

TZqLoggerMessage::TZqLoggerMessage(const std::string& aApplicationId, const std::string& aInstanceId,
                                   const std::string& aLogUser, TZqLoggerLevel aLevel, const std::string& aMessage)
    : TZqLoggerMessage(aApplicationId, aInstanceId, aLogUser, aLevel, {}, aMessage, {}, {}, nullptr) {}

TZqLoggerMessage::TZqLoggerMessage(const std::string& aApplicationId, const std::string& aInstanceId,
                                   const std::string& aLogUser, TZqLoggerLevel aLevel, const std::string& aModule,
                                   const std::string& aMessage, const std::string& aCategory,
                                   const std::string& aLanguage, const std::exception* aException)
    : TZqLoggerMessage(aApplicationId, aInstanceId, aLogUser, aLevel, aModule, aMessage, aCategory, aLanguage, {},
                       aException) {}

// The other constructors end here. The timestamp is taken once, so every appender sees the same
// time for one message. The exception's class name is read at this point, so aException must be
// null or point to a live object; an empty thread id is filled in.
TZqLoggerMessage::TZqLoggerMessage(const std::string& aApplicationId, const std::string& aInstanceId,
                                   const std::string& aLogUser, TZqLoggerLevel aLevel, const std::string& aModule,
                                   const std::string& aMessage, const std::string& aCategory,
                                   const std::string& aLanguage, const std::string& aThreadId,
                                   const std::exception* aException)
    : fApplicationId(aApplicationId),
      fInstanceId(aInstanceId),
      fLogUser(aLogUser),
      fThreadId(aThreadId.empty() ? zqGetThreadIdent() : aThreadId),
      fLevel(aLevel),
      fCategory(aCategory),
      fModule(aModule),
      fMessage(aMessage),
      fTimestamp(zqGetTimestamp()),
      fException(aException),
      fExceptionClassName(aException ? zqExceptionClassName(*aException) : std::string()),
      fLanguage(aLanguage) {}

// ---------------------------------------------------------------------------

TZqLogger::TZqLogger(TZqComponent* AOwner)
    : TZqComponent(AOwner),
      fLogFormatSettings(zqGetFormatSettings()),
      fApplicationID(zqProgramName()),
      fInstanceID(zqGetInstanceIdent()),
      fUserIdent(zqGetUserIdent()) {}

TZqLogger::~TZqLogger() {
  fOnAppend = nullptr;
  fOnLog = nullptr;
  // Owned appenders go with the component base; the items do not own them.
  fAppenders.clear();
}

// Level and filters decide about the appenders and fOnAppend, while fOnLog is called for each
// event that arrives here, including the refused ones.
void TZqLogger::log(TZqLoggerMessage& aEvent) {
  if (isImportantLogLevel(CurrentLevel(), aEvent.getLevel()) && matchFilters(aEvent)) {
    {
      // Held while the appenders write, so they are called one at a time. An appender must not log
      // to this same logger from append: the mutex is not recursive. The callbacks run after it is
      // released and may use methods that lock it, such as AppenderCount.
      std::lock_guard<std::mutex> Lock(fCSLog);
      for (auto& Item : fAppenders) Item.append(aEvent);
    }
    if (fOnAppend) fOnAppend(this, &aEvent);
  }
  if (fOnLog) fOnLog(this, &aEvent);
}

void TZqLogger::log(TZqLoggerLevel aLevel, const std::string& aMessage) {
  // Skip building a message that nobody will see.
  if (!fOnLog && !isImportantLogLevel(CurrentLevel(), aLevel)) return;
  TZqLoggerMessage Msg(fApplicationID, fInstanceID, fUserIdent, aLevel, aMessage);
  log(Msg);
}

void TZqLogger::log(TZqLoggerLevel aLevel, const std::string& aModule, const std::string& aMessage) {
  log(aLevel, aModule, aMessage, std::string("none"), fLanguage, nullptr);
}

void TZqLogger::log(TZqLoggerLevel aLevel, const std::string& aModule, const std::string& aMessage,
                    TZqLoggerCategory aCategory, const std::exception* aException) {
  log(aLevel, aModule, aMessage, TZqLogFormater::convertCategoryToString(aCategory), fLanguage, aException);
}

void TZqLogger::log(TZqLoggerLevel aLevel, const std::string& aModule, const std::string& aMessage,
                    const std::string& aCategoryAsString, const std::exception* aException) {
  log(aLevel, aModule, aMessage, aCategoryAsString, fLanguage, aException);
}

// The overloads with a module all end here. This is where their message gets its application,
// instance and user from the logger.
void TZqLogger::log(TZqLoggerLevel aLevel, const std::string& aModule, const std::string& aMessage,
                    const std::string& aCategoryAsString, const std::string& aLanguage,
                    const std::exception* aException) {
  // The same early exit as in the short overload. With fOnLog set the message must be built at any
  // level, because log passes refused events to it too.
  if (!fOnLog && !isImportantLogLevel(CurrentLevel(), aLevel)) return;
  TZqLoggerMessage Msg(fApplicationID, fInstanceID, fUserIdent, aLevel, aModule, aMessage, aCategoryAsString,
                       aLanguage, aException);
  log(Msg);
}

// Writes three overloads for each level: message alone, with a module, and with category and
// exception. The second passes ZQLCAT_NONE, whose type selects the overload that converts a
// category to text.
#define ZQ_LEVEL_METHODS(name, LEVEL)                                                                       \
  void TZqLogger::name(const std::string& aMessage) { log(LEVEL, aMessage); }                               \
  void TZqLogger::name(const std::string& aModule, const std::string& aMessage) {                           \
    log(LEVEL, aModule, aMessage, ZQLCAT_NONE, nullptr);                                                    \
  }                                                                                                         \
  void TZqLogger::name(const std::string& aModule, const std::string& aMessage, TZqLoggerCategory aCategory, \
                       const std::exception* aException) {                                                  \
    log(LEVEL, aModule, aMessage, aCategory, aException);                                                   \
  }
ZQ_LEVEL_METHODS(fatal, ZQLL_FATAL)
ZQ_LEVEL_METHODS(error, ZQLL_ERROR)
ZQ_LEVEL_METHODS(warn, ZQLL_WARN)
ZQ_LEVEL_METHODS(info, ZQLL_INFO)
ZQ_LEVEL_METHODS(debug, ZQLL_DEBUG)
ZQ_LEVEL_METHODS(trace, ZQLL_TRACE)
#undef ZQ_LEVEL_METHODS

bool TZqLogger::matchFilters(const TZqLoggerMessage& aEvent) {
  // The filters have a mutex of their own, and it is released again before log takes fCSLog, so
  // the two are not held together there.
  std::lock_guard<std::mutex> Lock(fCSFilters);
  bool bResult = true;
  // All filters must agree, and the first refusal ends the loop. An empty list lets each message
  // through.
  for (size_t i = 0; i < fFilters.size() && bResult; ++i) bResult = bResult && fFilters[i]->match(&aEvent);
  return bResult;
}

std::string TZqLogger::MachineIdent() { return zqGetMachineIdent(); }

// Only the pointer is entered, and matchFilters calls through it for each message that passes the
// level, so the filter must stay alive until clearFilters.
void TZqLogger::addFilter(TZqLoggerMessageFilter* pFilter) {
  std::lock_guard<std::mutex> Lock(fCSFilters);
  fFilters.push_back(pFilter);
}

void TZqLogger::clearFilters() {
  std::lock_guard<std::mutex> Lock(fCSFilters);
  fFilters.clear();
}

// Applies the settings to all file appenders already in the list and adds one only if there is
// none, so a repeated call does not write messages twice. The lock keeps messages out while the
// settings change.
void TZqLogger::initializeFileLogging(const std::string& aApplicationId, const std::string& aLogDirectory,
                                      const std::string& aBaseFilename, int32_t aRetryCount,
                                      TZqLogAppenderFileStrategy aStrategy) {
  std::lock_guard<std::mutex> Lock(fCSLog);
  bool bFound = false;
  for (auto& Item : fAppenders)
    if (auto* pFile = dynamic_cast<TZqLogAppenderFile*>(Item.Appender())) {
      pFile->configure(aLogDirectory, aBaseFilename, aRetryCount, aStrategy);
      bFound = true;
    }
  if (!bFound) {
    auto* pFile = new TZqLogAppenderFile(this);
    pFile->configure(aLogDirectory, aBaseFilename, aRetryCount, aStrategy);
    // Entered by hand because addAppender would lock fCSLog again, which this thread already
    // holds.
    TZqLoggerCollectionItem Item;
    Item.setAppender(pFile);
    fAppenders.push_back(Item);
  }
  // Applies to the whole logger: later messages carry this id to the other appenders too.
  fApplicationID = aApplicationId;
}

void TZqLogger::initializeServerTCPLogging(const std::string& aApplicationId, const std::string& aHostOrIP,
                                           int32_t aPort, const std::string& aMachineIdent, int32_t aRetryCount,
                                           const std::string& aUsername, const std::string& aPassword,
                                           TZqLoggerLevelSet aLevelFilter, int64_t aAutoDisconnectSeconds) {
  // An empty ident falls back to the logger's own MachineIdent.
  std::string sMachine = aMachineIdent.empty() ? MachineIdent() : aMachineIdent;
  std::lock_guard<std::mutex> Lock(fCSLog);
  // One routine for both cases, so an existing TCP appender and a new one end up with the same
  // settings.
  auto Setup = [&](TZqLogAppenderTCP* p) {
    p->setMachineIdent(sMachine);
    p->setHostOrIP(aHostOrIP);
    p->setPort(aPort);
    p->setRetryCount(aRetryCount);
    p->setUsername(aUsername);
    p->setPassword(aPassword);
    p->LevelFilter().setLevelSet(aLevelFilter);
    p->setDisconnectSeconds(aAutoDisconnectSeconds);
  };
  bool bFound = false;
  for (auto& Item : fAppenders)
    if (auto* pTcp = dynamic_cast<TZqLogAppenderTCP*>(Item.Appender())) {
      Setup(pTcp);
      bFound = true;
    }
  if (!bFound) {
    auto* pTcp = new TZqLogAppenderTCP(this);
    Setup(pTcp);
    TZqLoggerCollectionItem Item;
    Item.setAppender(pTcp);
    fAppenders.push_back(Item);
  }
  fApplicationID = aApplicationId;
}

void TZqLogger::addAppender(TZqLogAppender* aAppender) {
  std::lock_guard<std::mutex> Lock(fCSLog);
  TZqLoggerCollectionItem Item;
  Item.setAppender(aAppender);
  fAppenders.push_back(Item);
}

// Takes the appender off the list without deleting it and answers it to the caller; a wrong index
// gives null. An owner set at its creation stays responsible for it.
TZqLogAppender* TZqLogger::deleteAppender(int aIndex) {
  std::lock_guard<std::mutex> Lock(fCSLog);
  if (aIndex < 0 || aIndex >= static_cast<int>(fAppenders.size())) return nullptr;
  TZqLogAppender* p = fAppenders[static_cast<size_t>(aIndex)].Appender();
  fAppenders.erase(fAppenders.begin() + aIndex);
  return p;
}

TZqLogAppender* TZqLogger::getAppender(int aIndex) {
  std::lock_guard<std::mutex> Lock(fCSLog);
  if (aIndex < 0 || aIndex >= static_cast<int>(fAppenders.size())) return nullptr;
  return fAppenders[static_cast<size_t>(aIndex)].Appender();
}

// Empties the list only. The appenders themselves live on until their owner deletes them.
void TZqLogger::clearAppenders() {
  std::lock_guard<std::mutex> Lock(fCSLog);
  fAppenders.clear();
}

int TZqLogger::AppenderCount() {
  std::lock_guard<std::mutex> Lock(fCSLog);
  return static_cast<int>(fAppenders.size());
}

void TZqLogger::doneLogging() {
  std::lock_guard<std::mutex> Lock(gDefaultLoggerMutex);
  // The pointer is taken out before the delete, so a later zqDefaultLogger makes a new logger
  // instead of answering a dead one. Pointers obtained earlier become invalid; a second call finds
  // null and does nothing.
  TZqLogger* p = gZqDefaultLogger.exchange(nullptr);
  if (p) {
    p->clearAppenders();
    // Runs with gDefaultLoggerMutex held, so no destructor reached from here may call
    // zqDefaultLogger, which would wait for the same mutex.
    delete p;
  }
}

TZqLogger* zqDefaultLogger() {
  TZqLogger* p = gZqDefaultLogger.load(std::memory_order_acquire);
  if (p) return p;
  std::lock_guard<std::mutex> Lock(gDefaultLoggerMutex);
  // Checked again under the lock: another thread may have created the logger between the first
  // look and the lock, and a second one would leak.
  p = gZqDefaultLogger.load(std::memory_order_acquire);
  if (!p) {
    p = MakeDefaultLogger();
    // The release store pairs with the acquire load above, so a thread that sees the pointer also
    // sees the finished logger with its appender.
    gZqDefaultLogger.store(p, std::memory_order_release);
  }
  return p;
}
