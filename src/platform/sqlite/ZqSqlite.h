#pragma once
// A thin layer over SQLCipher: one connection with its page key, short-lived
// prepared statements with typed binds, and a transaction guard that rolls back
// unless committed. No administration logic lives here.
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/base/ZqError.h"

struct sqlite3;
struct sqlite3_stmt;

// What kind of fault of the store (the file, the disk, the engine) an error is;
// sfkNone for an error of the statement or its data (a constraint, a type).
enum class TSqlStoreFault { sfkNone, sfkFull, sfkReadOnly, sfkBusy, sfkIo, sfkCorrupt, sfkNoMem, sfkAborted };

// The sentence a store fault's text ends its cause with when the failed action stored
// nothing; an action that stored part of its work names that in its place.
inline constexpr const char* kSqlNothingChanged = "Er is niets gewijzigd.";

// The level of "PRAGMA synchronous" every connection runs at (EXTRA).
inline constexpr int kSqlSynchronousExtra = 3;

// The one Dutch text of each fault of the store a user meets: another program holding the
// write lock (sfkBusy), a disk too full for the database to grow (sfkFull), a file or folder
// that may not be written or cannot be opened (sfkReadOnly), a read or write error of the
// disk (sfkIo) and a damaged file or one that is no database (sfkCorrupt). sDatabase names
// the file (empty: unnamed); sOutcome says what the action stored (empty: left out). Empty
// for any other fault. sDamageAdvice, when given, replaces the advice of a damaged file (the
// owner of the file knows which backup to put back).
std::string SqlStoreFaultText(TSqlStoreFault Fault, const std::string& sDatabase,
                              const std::string& sOutcome = kSqlNothingChanged, const std::string& sDamageAdvice = {});

// An error reported by the engine. Where the user meets a fault of the store (busy, full,
// read-only or not openable, an I/O error, damaged) its text is that fault's one Dutch text
// (SqlStoreFaultText, naming sDatabase), whatever statement met it, and a busy database is a
// warning; any other error keeps the engine's message. The engine's words stay in Detail, for
// the log. Code that tells causes apart asks ResultCode or StoreFault.
class ESqliteError : public EZqError {
 public:
  ESqliteError(const std::string& sDetail, int nResultCode, const std::string& sDatabase = {},
               const std::string& sDamageAdvice = {});
  // The primary SQLite result code (SQLITE_BUSY, SQLITE_CONSTRAINT, ...).
  int ResultCode() const noexcept { return m_nResultCode; }
  TSqlStoreFault StoreFault() const noexcept;
  const std::string& Detail() const noexcept { return m_sDetail; }
  // Which backup to put back, for a damaged file (empty: the general advice).
  const std::string& DamageAdvice() const noexcept { return m_sDamageAdvice; }
  // True when the text is the Dutch text of a store fault.
  bool IsStoreFaultText() const;
  // The text with sOutcome in place of "Er is niets gewijzigd.", for an action that stored
  // part of its work before the fault; any other error's text as it is.
  std::string TextWith(const std::string& sOutcome) const;

 private:
  int m_nResultCode;
  std::string m_sDetail;
  std::string m_sDatabase;
  std::string m_sDamageAdvice;
};

enum class TSqlLockingMode { slmNormal, slmExclusive };

struct TSqlOpenParams {
  std::string sDatabase;
  std::string sPageKey;  // empty: no page encryption
  TSqlLockingMode LockingMode = TSqlLockingMode::slmExclusive;
  int nBusyTimeoutMs = 5000;
  bool bCreate = false;  // create the file when missing
};

class TSqlConnection {
 public:
  TSqlConnection() = default;
  ~TSqlConnection();
  TSqlConnection(const TSqlConnection&) = delete;
  TSqlConnection& operator=(const TSqlConnection&) = delete;

  // Opens the file, applies the key and checks that the key reads it; sets the
  // locking mode, the busy timeout and foreign-key enforcement. Raises ESqliteError.
  void Open(const TSqlOpenParams& Params);
  void Close() noexcept;
  bool IsOpen() const noexcept { return m_pDb != nullptr; }
  const std::string& Database() const noexcept { return m_sDatabase; }

  // Runs one or more statements without parameters or results.
  void ExecRaw(const std::string& sSql);
  // Rows changed by the last finished INSERT, UPDATE or DELETE.
  int Changes() const noexcept;
  int64_t LastInsertRowId() const noexcept;
  bool InTransaction() const noexcept;

  sqlite3* Handle() const noexcept { return m_pDb; }

  // What a user should do about a damaged file (which backup to put back); asked only when
  // an error of this connection says the file is damaged. Unset: the general advice.
  void SetDamageAdvice(std::function<std::string()> Advice) { m_DamageAdvice = std::move(Advice); }
  // The error of an engine answer on this connection, in the words a user reads.
  ESqliteError ErrorOf(const std::string& sDetail, int nResultCode) const;

  // Runs Body inside a read transaction (or the transaction already open, which must not
  // have changed pages yet): no other connection can commit meanwhile, so the file's bytes
  // are one consistent state of the database.
  void InReadSnapshot(const std::function<void()>& Body);
  // The file's size and bytes, read through this connection's own file handle: a second
  // descriptor closed by this process would drop the engine's locks on the file.
  int64_t FileSize();
  void ReadFileBytes(int64_t nOffset, char* pBuf, int nBytes);
  // A read-only descriptor on the open database file, for a copy the kernel makes. It is shared
  // by every connection of this process on that file and closed only after the last of them
  // closed, so its close drops no lock the engine holds.
  int KeptFileDescriptor();
  // Writes the changed pages of the open write transaction into the file and syncs it, as its
  // commit would: a long transaction does this between its steps, so that the commit has little
  // left to write and sync while the window waits. Outside a transaction it does nothing.
  void WriteOutChanges();
  // Changes at every Open and Close and whenever the kept statements are dropped,
  // so a statement can tell it must not be kept.
  uint64_t Generation() const noexcept { return m_nGeneration; }
  // Prepared statements kept for reuse, most recently used first.
  size_t CachedStatementCount() const noexcept { return m_Cache.size() - m_nInUse; }

 private:
  friend class TSqlStatement;
  // Preparing costs more than running most of our statements, so finished
  // statements are kept (reset, bindings cleared) and handed out again by SQL text.
  // A statement handed out keeps its entry, marked in use, so a use allocates nothing.
  sqlite3_stmt* TakeCached(std::string_view sSql) noexcept;
  void ReturnToCache(std::string_view sSql, sqlite3_stmt* pStmt) noexcept;
  void ClearCache() noexcept;

  struct sqlite3_file* MainFile();
  void Register() noexcept;
  void Unregister() noexcept;
  sqlite3* m_pDb = nullptr;
  // The open file's device and inode, while this connection counts as one of its users.
  std::optional<std::pair<uint64_t, uint64_t>> m_FileId;
  std::string m_sDatabase;
  std::function<std::string()> m_DamageAdvice;
  uint64_t m_nGeneration = 0;
  struct TCacheEntry {
    std::string sSql;
    sqlite3_stmt* pStmt = nullptr;
    bool bInUse = false;
  };
  using TCacheList = std::list<TCacheEntry>;
  TCacheList m_CacheOrder;
  size_t m_nInUse = 0;
  std::unordered_map<std::string_view, TCacheList::iterator> m_Cache;
};

// One prepared statement for one use; the destructor resets it and gives it back
// to its connection's cache (or finalises it when the connection has closed).
class TSqlStatement {
 public:
  TSqlStatement(TSqlConnection& Conn, std::string_view sSql);
  ~TSqlStatement();
  TSqlStatement(const TSqlStatement&) = delete;
  TSqlStatement& operator=(const TSqlStatement&) = delete;

  // Distinct parameters in order of first appearance; binds count from 1.
  int ParameterCount() const noexcept;
  void BindText(int nIndex, std::string_view sValue);
  void BindInt(int nIndex, int64_t nValue);
  void BindDouble(int nIndex, double rValue);
  void BindNull(int nIndex);

  // Steps once; True while a row is available.
  bool Step();
  // Steps to the end and answers the changed-row count.
  int Execute();
  void Reset();

  int ColumnCount() const noexcept;
  // -1 when no column has that name (letter case ignored).
  int ColumnIndex(std::string_view sName) const noexcept;
  bool IsNull(int nCol) const noexcept;
  int32_t ColumnInt(int nCol) const noexcept;
  int64_t ColumnInt64(int nCol) const noexcept;
  double ColumnDouble(int nCol) const noexcept;
  std::string ColumnText(int nCol) const;
  // True when the column's stored value reads as an integer (an integer, or text of digits).
  bool TryColumnInt(int nCol, int32_t& nValue) const noexcept;

 private:
  void CheckBind(int rc);
  TSqlConnection& m_Conn;
  sqlite3_stmt* m_pStmt = nullptr;
  uint64_t m_nGeneration = 0;
  bool m_bCacheable = false;
};

// Rolls back unless Commit() ran. The statements go through the given executor,
// so a write guard in front of it sees BEGIN, COMMIT and ROLLBACK too.
// How a transaction takes its locks: at its first read or write, the write lock at once, or
// every lock at once (no other connection reads until it ends).
enum class TSqlBegin { sbDeferred, sbImmediate, sbExclusive };

class TSqlTransaction {
 public:
  using TExecutor = std::function<void(const std::string&)>;
  // A transaction straight on a connection, with nothing in front of its statements; its
  // rollback runs only while the connection is still in a transaction.
  static TSqlTransaction On(TSqlConnection& Conn, TSqlBegin Begin = TSqlBegin::sbDeferred);
  TSqlTransaction(TExecutor Exec, TExecutor RollbackExec, TSqlBegin Begin);
  // RollbackExec, when given, runs the statements of a rollback, so that a guard in
  // front of Exec that starts refusing cannot keep a failed transaction open.
  // bImmediate takes the write lock at BEGIN, so that what is read inside cannot change
  // before it is written.
  explicit TSqlTransaction(TExecutor Exec, TExecutor RollbackExec = nullptr, bool bImmediate = false);
  // A savepoint inside the open transaction: Commit releases it, Rollback undoes
  // only what happened since. The name must be a plain identifier.
  TSqlTransaction(TExecutor Exec, std::string sSavepoint, TExecutor RollbackExec = nullptr);
  ~TSqlTransaction();
  TSqlTransaction(const TSqlTransaction&) = delete;
  TSqlTransaction& operator=(const TSqlTransaction&) = delete;
  TSqlTransaction(TSqlTransaction&& Other) noexcept
      : m_Exec(std::move(Other.m_Exec)),
        m_RollbackExec(std::move(Other.m_RollbackExec)),
        m_sSavepoint(std::move(Other.m_sSavepoint)),
        m_bActive(Other.m_bActive) {
    Other.m_bActive = false;
  }
  TSqlTransaction& operator=(TSqlTransaction&&) = delete;

  void Commit();
  void Rollback();
  bool Active() const noexcept { return m_bActive; }

 private:
  TExecutor m_Exec;
  TExecutor m_RollbackExec;
  std::string m_sSavepoint;  // empty: a transaction of its own
  bool m_bActive = false;
};
