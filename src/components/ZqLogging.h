/*
 * Declares a logging pipeline in which a TZqLogger receives a message, checks it against filters
 * and hands it to its appenders, while formatters turn messages into text and back. The file
 * appender works in the calling thread; the network appender buffers text that a worker thread
 * fetches through an adapter interface. Filters, appenders and chained loggers are linked by plain
 * pointers that do not own their targets, so those must outlive their use or be removed first.
 * Settings without a lock or atomic belong before the start of concurrent logging. Most types
 * derive from TZqPersistent, the type in which the class registry returns new objects.
 */
#pragma once
// The logging component: messages, loggers, formatters, appenders and filters.
// The program reaches it only through the facade in ZQLogUtils.h.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "components/ZQUtils.h"

// ---------------------------------------------------------------------------
// Base objects: persistent objects (creatable by name) and owned components.

class TZqPersistent {
 public:
  // Must stay virtual: ZqCreateLogClass returns its objects as unique_ptr to this base, so they
  // are deleted through it.
  virtual ~TZqPersistent() = default;
};

// A component destroys the components it owns when it is destroyed itself.
class TZqComponent : public TZqPersistent {
 public:
  // With an owner given, the new component is destroyed by that owner, so it must live on the heap
  // and must not also be held by a smart pointer. Null means no owner, and whoever made the
  // component has to destroy it.
  explicit TZqComponent(TZqComponent* AOwner = nullptr);
  ~TZqComponent() override;
  // Copying is ruled out because a copy would hold the same pointers in m_Owned, and both objects
  // would then destroy the same components.
  TZqComponent(const TZqComponent&) = delete;
  TZqComponent& operator=(const TZqComponent&) = delete;
  TZqComponent* Owner() const { return m_pOwner; }

 private:
  TZqComponent* m_pOwner;
  // Plain pointers, so the vector itself frees nothing; the destructor has to do it.
  std::vector<TZqComponent*> m_Owned;
};

// Class registry: the listed logging classes can be made by name.
std::unique_ptr<TZqPersistent> ZqCreateLogClass(const std::string& sClassName);
bool ZqIsLogClassRegistered(const std::string& sClassName);

// ---------------------------------------------------------------------------
// Levels, categories, format settings.

enum TZqLoggerLevel : uint8_t {
  // The numbers carry meaning and must rise with severity: isImportantLogLevel compares them with
  // <=, and ZqLevelBit uses them as shift counts. Inserting or renumbering a level changes both,
  // and any level mask that was stored as a number.
  ZQLL_TRACE = 0,
  ZQLL_DEBUG = 1,
  ZQLL_INFO = 2,
  ZQLL_WARN = 3,
  ZQLL_ERROR = 4,
  ZQLL_FATAL = 5
};
using TZqLoggerLevelSet = uint8_t;  // bit n = level n
// ZQLL_WARN is 3, so its bit is 1 << 3 = 0x08. The mask type has eight bits, so this works for
// level values up to 7.
constexpr TZqLoggerLevelSet ZqLevelBit(TZqLoggerLevel L) { return static_cast<TZqLoggerLevelSet>(1u << L); }
// Bits 0 to 5, one for each of the six levels. A seventh level would need 0x7F here, or
// setLevelSet would cut its bit off.
constexpr TZqLoggerLevelSet ZQLL_ALL = 0x3F;

// A message keeps its category as text, not as this enum; the static convert functions of
// TZqLogFormater translate between the two.
enum TZqLoggerCategory : uint8_t {
  ZQLCAT_NONE = 0,
  ZQLCAT_OPTIONS = 1,
  ZQLCAT_RUNNING = 2,
  ZQLCAT_CALCULATING = 3,
  ZQLCAT_FASTRUNNING = 4,
  ZQLCAT_STARTUP = 5,
  ZQLCAT_SHUTDOWN = 6,
  ZQLCAT_REFERENCE = 7,
  ZQLCAT_COM = 8,
  ZQLCAT_DCOM = 9,
  ZQLCAT_PLUGIN = 10
};

// Fixed, locale-free settings of the whole component.
struct TZqLogFormatSettings {
  std::string CurrencyString = "€";
  uint8_t CurrencyFormat = 3;
  uint8_t CurrencyDecimals = 2;
  uint8_t NegCurrFormat = 8;
  char DateSeparator = '.';
  char TimeSeparator = ':';
  char ListSeparator = ';';
  std::string ShortDateFormat = "yyyy.MM.dd";
  std::string LongDateFormat = "dddd, d. MMMM yyyy";
  std::string TimeAMString;
  std::string TimePMString;
  std::string ShortTimeFormat = "hh:mm";
  // Ends in milliseconds. In the general form the third of February 2001, shortly after four,
  // reads "2001.02.03 04:05:06.789", while exactly midnight of that day is just "2001.02.03". A
  // parser of such text must therefore accept a missing time part.
  std::string LongTimeFormat = "hh:mm:ss.zzz";
  // The four name lists have no initialiser, so a default-constructed object has them empty. Code
  // that indexes them by month or day needs settings in which they have been filled.
  std::vector<std::string> ShortMonthNames;
  std::vector<std::string> LongMonthNames;
  std::vector<std::string> ShortDayNames;  // Sunday first
  std::vector<std::string> LongDayNames;
  // The dot groups thousands and the comma marks decimals, so 1234.5 is written 1.234,5. The dot
  // is also the date separator.
  char ThousandSeparator = '.';
  char DecimalSeparator = ',';
  int TwoDigitYearCenturyWindow = 0;
};

// Returns by value: each holder gets its own copy, and changing one does not affect the others.
TZqLogFormatSettings zqGetFormatSettings();

// Date-time text in the general form: short date, and unless exactly midnight a blank and the long time.
std::string zqFormatDateTime(TDateTime dt, const TZqLogFormatSettings& FS);
// Text by a "yyyy MM dd hh nn/mm ss zzz" pattern.
std::string zqFormatDateTimePattern(const std::string& sPattern, TDateTime dt);
// The result tells whether the text could be read; check it before using dt.
bool zqTryStrToDateTime(const std::string& sText, TDateTime& dt, const TZqLogFormatSettings& FS);

std::string zqEncodeBase64(const std::string& s);
std::string zqDecodeBase64(const std::string& s);  // raises on invalid Base64
// Copies byte for byte with no change of encoding, so embedded zero bytes survive. A char of value
// -1 becomes 255, and zqBytesToString turns it back.
inline std::vector<uint8_t> zqStringToBytes(const std::string& s) { return {s.begin(), s.end()}; }
inline std::string zqBytesToString(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }
// MD5 of the UTF-8 bytes, 32 upper-case hexadecimal digits.
std::string zqMD5Hex(const std::string& s);

// ---------------------------------------------------------------------------
// Messages.

class TZqLoggerMessage : public TZqPersistent {
 public:
  TZqLoggerMessage() = default;
  // Here the fifth argument is the message. In the two longer constructors the fifth is the module
  // and the sixth the message; as all are strings, a mix-up still compiles.
  TZqLoggerMessage(const std::string& aApplicationId, const std::string& aInstanceId, const std::string& aLogUser,
                   TZqLoggerLevel aLevel, const std::string& aMessage);
  TZqLoggerMessage(const std::string& aApplicationId, const std::string& aInstanceId, const std::string& aLogUser,
                   TZqLoggerLevel aLevel, const std::string& aModule, const std::string& aMessage,
                   const std::string& aCategory, const std::string& aLanguage, const std::exception* aException);
  // Differs from the constructor above by taking the thread identifier from the caller, placed
  // between the language and the exception.
  TZqLoggerMessage(const std::string& aApplicationId, const std::string& aInstanceId, const std::string& aLogUser,
                   TZqLoggerLevel aLevel, const std::string& aModule, const std::string& aMessage,
                   const std::string& aCategory, const std::string& aLanguage, const std::string& aThreadId,
                   const std::exception* aException);

  // Copies all thirteen fields.
  void assign(const TZqLoggerMessage& Src) { *this = Src; }

  const std::string& getApplicationId() const { return fApplicationId; }
  const std::string& getInstanceId() const { return fInstanceId; }
  const std::string& getLogUser() const { return fLogUser; }
  const std::string& getThreadId() const { return fThreadId; }
  TZqLoggerLevel getLevel() const { return fLevel; }
  const std::string& getCategory() const { return fCategory; }
  const std::string& getModule() const { return fModule; }
  const std::string& getMessage() const { return fMessage; }
  TDateTime getTimestamp() const { return fTimestamp; }
  // The pointer is borrowed and is valid only while the exception object lives, usually until its
  // catch block ends. Code that keeps a message longer should use the class name and stack trace,
  // which are stored as text. Copying a message with assign copies this pointer, not the
  // exception.
  const std::exception* getException() const { return fException; }
  const std::string& getLanguage() const { return fLanguage; }
  const std::string& getExceptionClassName() const { return fExceptionClassName; }
  const std::string& getStackTrace() const { return fStackTrace; }

  void setApplicationId(const std::string& v) { fApplicationId = v; }
  void setInstanceId(const std::string& v) { fInstanceId = v; }
  void setLogUser(const std::string& v) { fLogUser = v; }
  void setThreadId(const std::string& v) { fThreadId = v; }
  void setLevel(TZqLoggerLevel v) { fLevel = v; }
  void setCategory(const std::string& v) { fCategory = v; }
  void setModule(const std::string& v) { fModule = v; }
  void setMessage(const std::string& v) { fMessage = v; }
  void setTimestamp(TDateTime v) { fTimestamp = v; }
  // Stores the pointer and nothing else: the exception class name and the stack trace keep their
  // old values and have their own setters.
  void setException(const std::exception* v) { fException = v; }
  void setLanguage(const std::string& v) { fLanguage = v; }
  void setExceptionClassName(const std::string& v) { fExceptionClassName = v; }
  void setStackTrace(const std::string& v) { fStackTrace = v; }

 private:
  std::string fApplicationId;
  std::string fInstanceId;
  std::string fLogUser;
  std::string fThreadId = "1";
  // A default-constructed message has the lowest level, so it is the first to be held back by a
  // level threshold until setLevel is called.
  TZqLoggerLevel fLevel = ZQLL_TRACE;
  std::string fCategory;
  std::string fModule;
  std::string fMessage;
  TDateTime fTimestamp = 0;
  const std::exception* fException = nullptr;  // not owned
  std::string fExceptionClassName;
  std::string fLanguage;
  std::string fStackTrace;
};

// Demangled dynamic class name of an exception.
std::string zqExceptionClassName(const std::exception& E);

// ---------------------------------------------------------------------------
// Filters.

class TZqLoggerMessageFilter : public TZqPersistent {
 public:
  virtual void reset() = 0;
  virtual bool match(const TZqLoggerMessage* aMessage) = 0;
  // Saving and loading form a pair: loadFromStream has to read exactly what saveToStream of the
  // same class wrote, so change both together.
  virtual void saveToStream(std::ostream& aStream) const = 0;
  virtual void loadFromStream(std::istream& aStream) = 0;
  // Copies onto this filter what a filter of the same kind holds; other kinds change nothing.
  virtual void assign(const TZqPersistent& Source) = 0;
};

// Holds the chosen levels as a bit mask. It starts with all levels and is narrowed from there, so
// unsetLevel or setLevelSet is the usual first step.
class TZqLoggerMessageFilterLevelSet : public TZqLoggerMessageFilter {
 public:
  TZqLoggerMessageFilterLevelSet() = default;
  void reset() override { fLevelSet = ZQLL_ALL; }
  bool match(const TZqLoggerMessage* aMessage) override;
  void saveToStream(std::ostream& aStream) const override;
  void loadFromStream(std::istream& aStream) override;
  void assign(const TZqPersistent& Source) override;

  TZqLoggerLevelSet LevelSet() const { return fLevelSet; }
  // Adds one level and keeps the others. On a new filter, which already holds all levels, it
  // changes nothing; to select warnings alone, call setLevelSet(ZqLevelBit(ZQLL_WARN)).
  void setLevel(TZqLoggerLevel aLevel) { fLevelSet |= ZqLevelBit(aLevel); }
  // The ~ operator works on int, so the cast cuts the result back to eight bits. Removing
  // ZQLL_WARN from a full set gives 0x3F & 0xF7 = 0x37. Removing a level that is not in the set
  // has no effect.
  void unsetLevel(TZqLoggerLevel aLevel) { fLevelSet &= static_cast<TZqLoggerLevelSet>(~ZqLevelBit(aLevel)); }
  void setLevelAndAbove(TZqLoggerLevel aLevel);
  // Replaces the whole set and drops the two bits that stand for no level: 0xFF is stored as 0x3F.
  // Zero is accepted and leaves a set in which isLevelInSet is false for every level.
  void setLevelSet(TZqLoggerLevelSet aLevelSet) { fLevelSet = aLevelSet & ZQLL_ALL; }
  bool isLevelInSet(TZqLoggerLevel aLevel) const { return (fLevelSet & ZqLevelBit(aLevel)) != 0; }

 private:
  TZqLoggerLevelSet fLevelSet = ZQLL_ALL;
};

// Keeps the one text that the text filters compare with. Which message field is compared, and how,
// is left to the derived classes, so this class stays abstract.
class TZqLoggerMessageFilterByText : public TZqLoggerMessageFilter {
 public:
  void reset() override { fText.clear(); }
  void saveToStream(std::ostream& aStream) const override;
  void loadFromStream(std::istream& aStream) override;
  void assign(const TZqPersistent& Source) override;
  void setText(const std::string& aValue) { fText = aValue; }
  const std::string& getText() const { return fText; }

 protected:
  enum class TCompare { Equals, Starting, Contains };
  // The order of the two strings matters for Starting and Contains: sSubject is the value being
  // examined, sText the text looked for in it.
  static bool Compare(TCompare Kind, const std::string& sSubject, const std::string& sText);
  std::string fText;
};

// Each use declares a class with nothing but its own match, which must then be defined in a source
// file. Separate classes, rather than one with a mode field, let each filter be told apart by its
// type, as the registry by name and assign between filters of the same kind require.
#define ZQ_DECLARE_TEXT_FILTER(Name)                                 \
  class Name : public TZqLoggerMessageFilterByText {                 \
   public:                                                           \
    bool match(const TZqLoggerMessage* aMessage) override;           \
  };
// Nine classes: module, message and application, each compared in the three ways of TCompare. The
// uses take no semicolon because the macro already ends the class with one.
ZQ_DECLARE_TEXT_FILTER(TZqLoggerMessageFilterModuleEquals)
ZQ_DECLARE_TEXT_FILTER(TZqLoggerMessageFilterModuleStarting)
ZQ_DECLARE_TEXT_FILTER(TZqLoggerMessageFilterModuleContains)
ZQ_DECLARE_TEXT_FILTER(TZqLoggerMessageFilterMessageEquals)
ZQ_DECLARE_TEXT_FILTER(TZqLoggerMessageFilterMessageStarting)
ZQ_DECLARE_TEXT_FILTER(TZqLoggerMessageFilterMessageContains)
ZQ_DECLARE_TEXT_FILTER(TZqLoggerMessageFilterApplicationEquals)
ZQ_DECLARE_TEXT_FILTER(TZqLoggerMessageFilterApplicationStarting)
ZQ_DECLARE_TEXT_FILTER(TZqLoggerMessageFilterApplicationContains)
#undef ZQ_DECLARE_TEXT_FILTER

class TZqLoggerMessageFilterMachine;
using TZqLoggerMessageFilterMachineMIREvent =
    std::function<void(TZqLoggerMessageFilterMachine* Sender, const TZqLoggerMessage* LogMessage,
                       std::string& MachineIdent)>;

// A message has no field for the machine, so the identifier has to come from outside: either the
// handler writes it into its MachineIdent reference, or the caller passes it to matchMachineIdent.
class TZqLoggerMessageFilterMachine : public TZqLoggerMessageFilterByText {
 public:
  ~TZqLoggerMessageFilterMachine() override { fOnMachineIdentRequired = nullptr; }
  bool match(const TZqLoggerMessage* aMessage) override;
  // For callers that already know the identifier, for example from
  // TZqLogFormaterTCP::parseMessageMachine, which returns it beside the message.
  virtual bool matchMachineIdent(const TZqLoggerMessage* aMessage, const std::string& aMachineIdent);
  void assign(const TZqPersistent& Source) override;
  TZqLoggerMessageFilterMachineMIREvent OnMachineIdentRequired() const { return fOnMachineIdentRequired; }
  void setOnMachineIdentRequired(TZqLoggerMessageFilterMachineMIREvent Ev) { fOnMachineIdentRequired = std::move(Ev); }

 protected:
  // The derived classes differ only in this answer; the matching itself is shared here, unlike the
  // macro-made filters, which each bring their own match.
  virtual TCompare Kind() const = 0;

 private:
  TZqLoggerMessageFilterMachineMIREvent fOnMachineIdentRequired;
};

class TZqLoggerMessageFilterMachineEquals : public TZqLoggerMessageFilterMachine {
 protected:
  TCompare Kind() const override { return TCompare::Equals; }
};
class TZqLoggerMessageFilterMachineStarting : public TZqLoggerMessageFilterMachine {
 protected:
  TCompare Kind() const override { return TCompare::Starting; }
};
class TZqLoggerMessageFilterMachineContains : public TZqLoggerMessageFilterMachine {
 protected:
  TCompare Kind() const override { return TCompare::Contains; }
};

// ---------------------------------------------------------------------------
// Formatters.

class TZqLogFormater : public TZqPersistent {
 public:
  virtual std::string formatMessage(const TZqLoggerMessage& aMessage) = 0;
  // The caller owns the returned message.
  virtual std::unique_ptr<TZqLoggerMessage> parseMessage(const std::string& aMessageText) = 0;
  virtual std::string formatMessageBase64(const TZqLoggerMessage& aMessage) = 0;
  virtual std::unique_ptr<TZqLoggerMessage> parseMessageBase64(const std::string& aMessageText) = 0;

  static bool isLevelString(const std::string& aString);
  static TZqLoggerLevel convertToLevel(const std::string& aString);
  // The exception flag is a separate argument because a level alone does not tell whether an
  // exception was logged with it.
  static std::string convertLevelToString(TZqLoggerLevel aLevel, bool isException = false);
  static TZqLoggerCategory convertToCategory(const std::string& aString);
  static std::string convertCategoryToString(TZqLoggerCategory aCategory);

  const TZqLogFormatSettings& FormatSettings() const { return fFormatSettings; }

 protected:
  // Taken once when the formatter is constructed and then its own copy, so a derived class can
  // adjust it without touching other formatters.
  TZqLogFormatSettings fFormatSettings = zqGetFormatSettings();
};

// Besides the virtual functions it offers appendFormatted, which is not in the base class. That is
// why the file appender holds this concrete type and not a TZqLogFormater pointer.
class TZqLogFormaterDefault : public TZqLogFormater {
 public:
  std::string formatMessage(const TZqLoggerMessage& aMessage) override;
  std::unique_ptr<TZqLoggerMessage> parseMessage(const std::string& aMessageText) override;
  std::string formatMessageBase64(const TZqLoggerMessage& aMessage) override;
  std::unique_ptr<TZqLoggerMessage> parseMessageBase64(const std::string& aMessageText) override;
  // Appends the file line (without CR LF) to sOut; the hot path of the file appender.
  void appendFormatted(const TZqLoggerMessage& aMessage, std::string& sOut);
};

class TZqLogFormaterPlain : public TZqLogFormater {
 public:
  TZqLogFormaterPlain();
  std::string formatMessage(const TZqLoggerMessage& aMessage) override;
  std::unique_ptr<TZqLoggerMessage> parseMessage(const std::string& aMessageText) override;
  std::string formatMessageBase64(const TZqLoggerMessage& aMessage) override;
  std::unique_ptr<TZqLoggerMessage> parseMessageBase64(const std::string& aMessageText) override;

 private:
  std::unique_ptr<TZqLoggerMessage> parseWords(const std::string& sWholeText, const std::vector<std::string>& Words);
};

// Text form for the network. It can carry two things a message has no fields for: the machine
// identifier, which is a property of the formatter, and a block of extra bytes with a numeric id.
// The parse variants therefore return these through separate reference parameters.
class TZqLogFormaterTCP : public TZqLogFormater {
 public:
  std::string formatMessage(const TZqLoggerMessage& aMessage) override;
  std::unique_ptr<TZqLoggerMessage> parseMessage(const std::string& aMessageText) override;
  std::string formatMessageBase64(const TZqLoggerMessage& aMessage) override;
  std::unique_ptr<TZqLoggerMessage> parseMessageBase64(const std::string& aMessageText) override;

  std::string formatMessageExtra(const TZqLoggerMessage& aMessage, int64_t aExtraDataId,
                                 const std::vector<uint8_t>& aExtraData);
  std::string formatMessageExtraBase64(const TZqLoggerMessage& aMessage, int64_t aExtraDataId,
                                       const std::vector<uint8_t>& aExtraData);
  std::unique_ptr<TZqLoggerMessage> parseMessageMachine(const std::string& aMessageText, std::string& ResMachineIdent);
  std::unique_ptr<TZqLoggerMessage> parseMessageMachineBase64(const std::string& aMessageText,
                                                              std::string& ResMachineIdent);
  std::unique_ptr<TZqLoggerMessage> parseMessageMachineExtra(const std::string& aMessageText,
                                                             std::string& ResMachineIdent, int64_t& ResExtraID,
                                                             std::vector<uint8_t>& ResExtra);
  std::unique_ptr<TZqLoggerMessage> parseMessageMachineExtraBase64(const std::string& aMessageText,
                                                                   std::string& ResMachineIdent, int64_t& ResExtraID,
                                                                   std::vector<uint8_t>& ResExtra);

  const std::string& MachineIdent() const { return fMachineIdent; }
  void setMachineIdent(const std::string& v) { fMachineIdent = v; }

 private:
  // One parser for both forms, with the flag telling whether the text is in the Base64 form; a
  // change to the layout must be matched in the format functions.
  std::unique_ptr<TZqLoggerMessage> parse(const std::string& aMessageText, bool bBase64);
  std::string fMachineIdent;
};

// ---------------------------------------------------------------------------
// Appenders.

class TZqLogAppender : public TZqComponent {
 public:
  explicit TZqLogAppender(TZqComponent* AOwner = nullptr) : TZqComponent(AOwner) {}
  // The message is passed as a non-const reference, so an appender may alter it and the caller,
  // along with whatever it passes the message to next, sees the change.
  virtual void append(TZqLoggerMessage& aEvent) = 0;
};

enum TZqLogAppenderFileStrategy : uint8_t { ZQLFS_SINGLEFILE = 0, ZQLFS_NEWFILES = 1, ZQLFS_RENAME = 2 };

// Writes in the thread that calls append and has no mutex of its own, although the line buffer,
// the cached name and its day are shared between calls. Calls on one object must therefore not
// overlap.
class TZqLogAppenderFile : public TZqLogAppender {
 public:
  explicit TZqLogAppenderFile(TZqComponent* AOwner = nullptr);
  void append(TZqLoggerMessage& aEvent) override;
  virtual void appendSingleFile(TZqLoggerMessage& aEvent);
  virtual void appendNewFiles(TZqLoggerMessage& aEvent);
  virtual void appendRename(TZqLoggerMessage& aEvent);

  // Directory (used as the file name prefix, so it ends with the separator), base name, retries.
  void configure(const std::string& sDirectory, const std::string& sFilenameBase, int32_t nRetryCount,
                 TZqLogAppenderFileStrategy Strategy);
  const std::string& Directory() const { return fDirectory; }
  const std::string& FilenameBase() const { return fFilenameBase; }
  int32_t RetryCount() const { return fRetryCount; }
  TZqLogAppenderFileStrategy Strategy() const { return fStrategy; }
  void setStrategy(TZqLogAppenderFileStrategy v) { fStrategy = v; }
  // True until a directory has been configured: lines then go to standard error, since the
  // program's own directory is not writable and every line would be retried and lost.
  bool WritesToStdErr() const { return fToStdErr; }
  // Pause between attempts (50 ms); tests shorten it.
  void setRetryPauseMs(int nMs) { fRetryPauseMs = nMs; }

 private:
  // Takes the strategy as an argument instead of reading fStrategy, so one line can be written by
  // a strategy other than the configured one.
  void appendWith(TZqLoggerMessage& aEvent, TZqLogAppenderFileStrategy Strategy);
  // Gets the time from the caller and does not read the clock itself, so the name belongs to the
  // same moment the caller works with. Problems come back as text in sError.
  std::string fileNameFor(TZqLogAppenderFileStrategy Strategy, TDateTime Now, std::string& sError);

  std::unique_ptr<TZqLogFormaterDefault> fFormater;
  TZqLogFormatSettings fFormatSettings;
  std::string fDirectory;
  std::string fFilenameBase;
  // Retries hold up the logging thread: ten pauses of the default 50 ms add up to about half a
  // second for one line.
  int32_t fRetryCount = 10;
  TZqLogAppenderFileStrategy fStrategy = ZQLFS_NEWFILES;
  int32_t fLastDate = 0;
  bool fToStdErr = true;
  int fRetryPauseMs = 50;
  // The daily name is made once per day.
  int32_t fNameDay = -1;
  // Belongs to the day in fNameDay, so the two must change together; -1 there means that no name
  // has been made yet.
  std::string fNameCache;
  // A member rather than a local string so that its memory is reused from line to line.
  // appendFormatted adds to the end, so the old content has to be cleared first.
  std::string fLine;
};

class TZqLogger;

// Lets one logger feed another. The target is borrowed and must outlive this appender or be reset
// to null. Avoid circles: a chain that leads back to its first logger would enter that logger
// again during its own log call.
class TZqLogAppenderChain : public TZqLogAppender {
 public:
  explicit TZqLogAppenderChain(TZqComponent* AOwner = nullptr) : TZqLogAppender(AOwner) {}
  void append(TZqLoggerMessage& aEvent) override;
  TZqLogger* ChainedLogger() const { return fChainedLogger; }
  void setChainedLogger(TZqLogger* p) { fChainedLogger = p; }

 private:
  TZqLogger* fChainedLogger = nullptr;
};

// ---------------------------------------------------------------------------
// Logger.

using TZqLoggerMessageEvent = std::function<void(TZqLogger* aSender, TZqLoggerMessage* aMessage)>;

class TZqLoggerCollectionItem {
 public:
  TZqLogAppender* Appender() const { return m_pAppender; }
  void setAppender(TZqLogAppender* p) { m_pAppender = p; }
  // An item without an appender is skipped silently, so an empty slot in the collection does no
  // harm.
  void append(TZqLoggerMessage& aEvent) {
    if (m_pAppender) m_pAppender->append(aEvent);
  }

 private:
  TZqLogAppender* m_pAppender = nullptr;  // not owned
};
using TZqLoggerCollection = std::vector<TZqLoggerCollectionItem>;

// Does not count references: holding one never keeps a logger alive.
class IZqLogger {
 public:
  virtual ~IZqLogger() = default;
  virtual void log(TZqLoggerMessage& aEvent) = 0;
  virtual void log(TZqLoggerLevel aLevel, const std::string& aMessage) = 0;
  // With two strings the module comes first and the message second, while the overload above takes
  // the message alone. Adding a module to a call means putting it in front.
  virtual void log(TZqLoggerLevel aLevel, const std::string& aModule, const std::string& aMessage) = 0;
  virtual void log(TZqLoggerLevel aLevel, const std::string& aModule, const std::string& aMessage,
                   TZqLoggerCategory aCategory, const std::exception* aException) = 0;
  virtual void log(TZqLoggerLevel aLevel, const std::string& aModule, const std::string& aMessage,
                   const std::string& aCategoryAsString, const std::exception* aException) = 0;
  virtual void log(TZqLoggerLevel aLevel, const std::string& aModule, const std::string& aMessage,
                   const std::string& aCategoryAsString, const std::string& aLanguage,
                   const std::exception* aException) = 0;
// Declares three overloads per level, 18 functions for the six levels. TZqLogger repeats the same
// macro with override, so a signature changed in only one of the two places fails to compile.
#define ZQ_LEVEL_METHODS(name)                                                                          \
  virtual void name(const std::string& aMessage) = 0;                                                  \
  virtual void name(const std::string& aModule, const std::string& aMessage) = 0;                      \
  virtual void name(const std::string& aModule, const std::string& aMessage, TZqLoggerCategory aCategory, \
                    const std::exception* aException) = 0;
  ZQ_LEVEL_METHODS(fatal)
  ZQ_LEVEL_METHODS(error)
  ZQ_LEVEL_METHODS(warn)
  ZQ_LEVEL_METHODS(info)
  ZQ_LEVEL_METHODS(debug)
  ZQ_LEVEL_METHODS(trace)
#undef ZQ_LEVEL_METHODS
  virtual bool isTrace() = 0;
  virtual bool isDebug() = 0;
  virtual bool isInfo() = 0;
  virtual bool isWarn() = 0;
  virtual bool isError() = 0;
  virtual bool isFatal() = 0;
};

// Reachable both as a component, through which an owner destroys it, and as an IZqLogger. Since
// the interface counts no references, drop every interface pointer before the owner goes.
class TZqLogger : public TZqComponent, public IZqLogger {
 public:
  explicit TZqLogger(TZqComponent* AOwner = nullptr);
  ~TZqLogger() override;

  // All overloads are declared again here, because a class that declares some functions of a name
  // hides the inherited ones of that name.
  void log(TZqLoggerMessage& aEvent) override;
  void log(TZqLoggerLevel aLevel, const std::string& aMessage) override;
  void log(TZqLoggerLevel aLevel, const std::string& aModule, const std::string& aMessage) override;
  void log(TZqLoggerLevel aLevel, const std::string& aModule, const std::string& aMessage,
           TZqLoggerCategory aCategory, const std::exception* aException) override;
  void log(TZqLoggerLevel aLevel, const std::string& aModule, const std::string& aMessage,
           const std::string& aCategoryAsString, const std::exception* aException) override;
  void log(TZqLoggerLevel aLevel, const std::string& aModule, const std::string& aMessage,
           const std::string& aCategoryAsString, const std::string& aLanguage,
           const std::exception* aException) override;
#define ZQ_LEVEL_METHODS(name)                                                                     \
  void name(const std::string& aMessage) override;                                                \
  void name(const std::string& aModule, const std::string& aMessage) override;                    \
  void name(const std::string& aModule, const std::string& aMessage, TZqLoggerCategory aCategory, \
            const std::exception* aException) override;
  ZQ_LEVEL_METHODS(fatal)
  ZQ_LEVEL_METHODS(error)
  ZQ_LEVEL_METHODS(warn)
  ZQ_LEVEL_METHODS(info)
  ZQ_LEVEL_METHODS(debug)
  ZQ_LEVEL_METHODS(trace)
#undef ZQ_LEVEL_METHODS
  bool isTrace() override { return isImportantLogLevel(CurrentLevel(), ZQLL_TRACE); }
  bool isDebug() override { return isImportantLogLevel(CurrentLevel(), ZQLL_DEBUG); }
  bool isInfo() override { return isImportantLogLevel(CurrentLevel(), ZQLL_INFO); }
  bool isWarn() override { return isImportantLogLevel(CurrentLevel(), ZQLL_WARN); }
  bool isError() override { return isImportantLogLevel(CurrentLevel(), ZQLL_ERROR); }
  bool isFatal() override { return isImportantLogLevel(CurrentLevel(), ZQLL_FATAL); }

  // The base level comes first, the level to test second, and equal levels count as important.
  // With the default ZQLL_INFO, isDebug gives 2 <= 1, false, and isWarn gives 2 <= 3, true. The
  // isXxx functions let a caller skip building a costly message.
  static bool isImportantLogLevel(TZqLoggerLevel aRelativeBaseLevel, TZqLoggerLevel aLevelToTest) {
    return aRelativeBaseLevel <= aLevelToTest;
  }

  virtual bool matchFilters(const TZqLoggerMessage& aEvent);
  virtual std::string MachineIdent();

  void initializeFileLogging(const std::string& aApplicationId, const std::string& aLogDirectory,
                             const std::string& aBaseFilename, int32_t aRetryCount,
                             TZqLogAppenderFileStrategy aStrategy);
  // aLevelFilter is a mask of ZqLevelBit values, not a lowest level: warnings and above are 0x08 +
  // 0x10 + 0x20 = 0x38. Passing ZQLL_WARN itself, which is 3, would select trace and debug.
  void initializeServerTCPLogging(const std::string& aApplicationId, const std::string& aHostOrIP, int32_t aPort,
                                  const std::string& aMachineIdent, int32_t aRetryCount,
                                  const std::string& aUsername, const std::string& aPassword,
                                  TZqLoggerLevelSet aLevelFilter, int64_t aAutoDisconnectSeconds);

  // The collection does not own the appender, so it must stay alive until it is taken out again.
  void addAppender(TZqLogAppender* aAppender);
  // Indexes are positions in a vector, so those behind a removed entry move down by one. When
  // removing several by index, go from the highest to the lowest.
  TZqLogAppender* deleteAppender(int aIndex);
  TZqLogAppender* getAppender(int aIndex);
  void clearAppenders();
  int AppenderCount();

  // Read without a lock, as the isXxx functions may run on any thread and very often. Relaxed
  // order is enough for a lone value, but a changed level gives no guarantee that other changes
  // made before it are visible too.
  TZqLoggerLevel CurrentLevel() const { return fCurrentLevel.load(std::memory_order_relaxed); }
  void setCurrentLevel(TZqLoggerLevel v) { fCurrentLevel.store(v, std::memory_order_relaxed); }
  // The handlers are replaced without a lock; set them before other threads use the logger.
  void setOnAppend(TZqLoggerMessageEvent Ev) { fOnAppend = std::move(Ev); }
  void setOnLog(TZqLoggerMessageEvent Ev) { fOnLog = std::move(Ev); }
  const std::string& ApplicationID() const { return fApplicationID; }
  const std::string& InstanceID() const { return fInstanceID; }
  const std::string& UserIdent() const { return fUserIdent; }
  const std::string& Language() const { return fLanguage; }

  // The filter list; the logger does not own the filters.
  void addFilter(TZqLoggerMessageFilter* pFilter);
  // Empties a list of borrowed pointers, so the filter objects remain with their owner.
  void clearFilters();

  static void doneLogging();

 private:
  std::mutex fCSLog;
  TZqLogFormatSettings fLogFormatSettings;
  std::string fApplicationID;
  std::string fInstanceID;
  std::string fUserIdent;
  std::string fLanguage;
  std::atomic<TZqLoggerLevel> fCurrentLevel{ZQLL_INFO};
  TZqLoggerCollection fAppenders;
  // Separate from fCSLog. Code that needs both must take them in the same order everywhere, or two
  // threads can block each other.
  std::mutex fCSFilters;
  std::vector<TZqLoggerMessageFilter*> fFilters;
  TZqLoggerMessageEvent fOnAppend;
  TZqLoggerMessageEvent fOnLog;
};

// The process-wide default logger, made on demand.
TZqLogger* zqDefaultLogger();
TDateTime zqGetTimestamp();
std::string zqGetInstanceIdent();
std::string zqGetThreadIdent();
std::string zqGetUserIdent();
std::string zqGetMachineIdent();
// The program file's directory (with trailing separator) and name without extension.
std::string zqProgramDirectory();
std::string zqProgramName();

// Local time for every stamp and daily file name from InitLog on; UTC before.
extern std::atomic<bool> gZqUseLocalTime;
// Replaces the clock (local date-time) for tests; an empty function restores it.
void zqSetClockForTest(std::function<TDateTime()> Clock);

// ---------------------------------------------------------------------------
// Network appender.

class IZqLogAppenderTCPThreadAdapter {
 public:
  virtual ~IZqLogAppenderTCPThreadAdapter() = default;
  // Lets the worker fetch entries without knowing the appender class. It is meant to be called
  // from the worker thread while other threads append, so an implementation has to lock its
  // buffer.
  virtual std::string getNextEntry() = 0;
};

class TZqTcpClient;

// Worker for the network appender. Fill in the public fields, call Start, and to end it call
// Terminate and then WaitFor.
class TZqLogAppenderTCPThread {
 public:
  TZqLogAppenderTCPThread() = default;
  // Has to be defined where TZqTcpClient is a complete type, since the unique_ptr to it cannot
  // delete a type that is only declared.
  ~TZqLogAppenderTCPThread();
  void Start();
  void Terminate();
  void WaitFor();

  // The public fields have no lock, so leave them alone while the thread runs. The machine
  // identifier is different: it is private and goes through its own pair of functions.
  TZqLogFormatSettings FormatSettings;
  std::string HostOrIP;
  int32_t Port = 0;
  int32_t RetryCount = 10;
  std::string Username;
  std::string Password;
  // Borrowed. The thread must have ended before the adapter is destroyed, or it would call into a
  // dead object.
  IZqLogAppenderTCPThreadAdapter* Adapter = nullptr;
  int64_t DisconnectSeconds = 0;
  void setMachineIdent(const std::string& v);
  // Returns a copy, not a reference, so no caller holds on to a string that another thread may
  // replace.
  std::string MachineIdent();

 private:
  void Execute();
  // Waits on m_Cond, so a request to end can cut the pause short. A false result means the calling
  // loop has to finish, not carry on with its next attempt.
  bool Sleep(int nMs);  // false when asked to end
  void connect(bool bIPv4);
  void dropClient();

  std::unique_ptr<TZqTcpClient> fTCP;
  std::mutex m_Mutex;
  std::condition_variable m_Cond;
  // A plain bool, so read and write it only under m_Mutex; changing it without the lock could also
  // let a waiting Sleep miss the signal.
  bool m_bTerminated = false;
  std::string fMachineIdent;
  // Must be joined before this object goes: destroying a std::thread that is still joinable ends
  // the whole program.
  std::thread m_Thread;
};

using TZqLogAppenderOverflowEvent = std::function<void(int aMaxCount)>;

// Producer and consumer in one: append runs on the logging threads and fills the buffer, and the
// worker empties it through getNextEntry. A slow or absent server therefore does not hold up
// logging, at the price of a buffer that can reach its limit.
class TZqLogAppenderTCP : public TZqLogAppender, public IZqLogAppenderTCPThreadAdapter {
 public:
  explicit TZqLogAppenderTCP(TZqComponent* AOwner = nullptr);
  // The worker uses this object as its adapter, so it has to be stopped before any member is
  // destroyed.
  ~TZqLogAppenderTCP() override;
  void append(TZqLoggerMessage& aEvent) override;
  std::string getNextEntry() override;
  virtual void start();
  virtual void stop();
  virtual void clearBuffer();
  // Tells only that a worker object exists, not that it is connected to the server.
  bool isStarted() const { return fWorker != nullptr; }

  TZqLoggerMessageFilterLevelSet& LevelFilter() { return *fLevelFilter; }
  TZqLoggerMessageFilter* UserFilter() const { return fUserFilter; }
  void setUserFilter(TZqLoggerMessageFilter* p) { fUserFilter = p; }
  int MaxEntries() const { return fMaxEntries.load(); }
  // Atomic, so the limit can change while logging goes on. It counts entries, not bytes.
  void setMaxEntries(int n) { fMaxEntries.store(n); }
  int CurrentEntries();
  int64_t DisconnectSeconds() const { return fDisconnectSeconds; }
  // Sets this object's value alone. The worker has a field of its own, so a running worker does
  // not notice the change; set it before start.
  void setDisconnectSeconds(int64_t n) { fDisconnectSeconds = n; }
  const std::string& MachineIdent() const { return fMachineIdent; }
  // The identifier is kept in three places: here, in the formatter and in the worker. They have to
  // agree, which is why this is more than a plain assignment like its neighbours.
  void setMachineIdent(const std::string& v);
  void setOnOverflow(TZqLogAppenderOverflowEvent Ev) { fOnOverflow = std::move(Ev); }

  // This and the next four setters change only the appender's own fields, not those of a running
  // worker, so call them before start.
  void setHostOrIP(const std::string& v) { fHostOrIP = v; }
  void setPort(int32_t v) { fPort = v; }
  void setRetryCount(int32_t v) { fRetryCount = v; }
  void setUsername(const std::string& v) { fUsername = v; }
  void setPassword(const std::string& v) { fPassword = v; }

 private:
  void bufferEntry(const TZqLoggerMessage& aEvent);

  TZqLogFormatSettings fFormatSettings;
  std::string fMachineIdent;
  std::string fHostOrIP;
  int32_t fPort = 0;
  int32_t fRetryCount = 10;
  std::string fUsername;
  std::string fPassword;
  std::atomic<int> fMaxEntries{5000};
  std::unique_ptr<TZqLoggerMessageFilterLevelSet> fLevelFilter;
  TZqLoggerMessageFilter* fUserFilter = nullptr;  // not owned
  std::unique_ptr<TZqLogFormaterTCP> fFormater;
  std::mutex fBufferLock;
  // Holds finished text, not messages, so nothing here depends on an exception pointer that is no
  // longer valid after the log call. A deque is cheap to fill at one end and empty at the other.
  // Access it only under fBufferLock.
  std::deque<std::string> fBuffer;
  // Declared after the buffer, its lock and the formatter, so it is destroyed before them. Moving
  // it further up would let the worker outlive what it uses.
  std::unique_ptr<TZqLogAppenderTCPThread> fWorker;
  int64_t fDisconnectSeconds = 0;
  TZqLogAppenderOverflowEvent fOnOverflow;
};

// Server reply line: empty text on success (code 200), else the error text.
std::string zqInterpretServerResult(const std::string& sLine);

// Which IP version the network appender connects with: probes the host and port of the
// setting below over IPv4 and then IPv6. With no probe host set, no probe is made: IPv4.
bool zqPreferIPv4();
// The probe target is separate from the appender's own host and port, so pointing the appender at
// another server does not change the outcome of zqPreferIPv4.
void zqSetPreferIPv4Probe(const std::string& sHost, int nPort);
