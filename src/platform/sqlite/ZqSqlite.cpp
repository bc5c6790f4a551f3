#include "platform/sqlite/ZqSqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

namespace {

[[noreturn]] void RaiseSqlite(const TSqlConnection& Conn, int rc) {
  const char* pMsg = Conn.Handle() ? sqlite3_errmsg(Conn.Handle()) : sqlite3_errstr(rc);
  throw Conn.ErrorOf(pMsg ? pMsg : "SQLite error", rc);
}

// A page that fails its check (the page encryption's HMAC) comes back as the generic
// SQLITE_ERROR with no words of its own; every other SQLITE_ERROR (syntax, a missing
// table ...) says what is wrong.
int EngineCodeOf(const std::string& sDetail, int nResultCode) {
  if ((nResultCode & 0xff) == SQLITE_ERROR && sDetail == sqlite3_errstr(SQLITE_ERROR)) return SQLITE_CORRUPT;
  return nResultCode & 0xff;
}

// The faults a user meets and can act on, each with its one Dutch text. SQLITE_LOCKED is
// not another program: it is a conflict inside this connection, whose own words tell it.
std::optional<TSqlStoreFault> DutchFaultOf(int nResultCode) {
  switch (nResultCode & 0xff) {
    case SQLITE_BUSY: return TSqlStoreFault::sfkBusy;
    case SQLITE_FULL: return TSqlStoreFault::sfkFull;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN: return TSqlStoreFault::sfkReadOnly;
    case SQLITE_IOERR: return TSqlStoreFault::sfkIo;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return TSqlStoreFault::sfkCorrupt;
    default: return std::nullopt;
  }
}

std::string UserTextOf(const std::string& sDetail, int nResultCode, const std::string& sDatabase,
                      const std::string& sDamageAdvice) {
  const auto Fault = DutchFaultOf(nResultCode);
  return Fault ? SqlStoreFaultText(*Fault, sDatabase, kSqlNothingChanged, sDamageAdvice) : sDetail;
}

}  // namespace

ESqliteError::ESqliteError(const std::string& sDetail, int nResultCode, const std::string& sDatabase,
                           const std::string& sDamageAdvice)
    : EZqError(UserTextOf(sDetail, nResultCode, sDatabase, sDamageAdvice),
               (nResultCode & 0xff) == SQLITE_BUSY ? HC_WARNING : 0),
      m_nResultCode(nResultCode),
      m_sDetail(sDetail),
      m_sDatabase(sDatabase),
      m_sDamageAdvice(sDamageAdvice) {}

bool ESqliteError::IsStoreFaultText() const { return DutchFaultOf(m_nResultCode).has_value(); }

std::string ESqliteError::TextWith(const std::string& sOutcome) const {
  const auto Fault = DutchFaultOf(m_nResultCode);
  return Fault ? SqlStoreFaultText(*Fault, m_sDatabase, sOutcome, m_sDamageAdvice) : std::string(what());
}

ESqliteError TSqlConnection::ErrorOf(const std::string& sDetail, int nResultCode) const {
  const int nCode = EngineCodeOf(sDetail, nResultCode);
  std::string sAdvice;
  if (m_DamageAdvice && (nCode == SQLITE_CORRUPT || nCode == SQLITE_NOTADB)) {
    try {
      sAdvice = m_DamageAdvice();
    } catch (const std::exception&) {
      // the general advice then
    }
  }
  return ESqliteError(sDetail, nCode, m_sDatabase, sAdvice);
}

sqlite3_file* TSqlConnection::MainFile() {
  sqlite3_file* pFile = nullptr;
  if (!m_pDb) throw ESqliteError("Database connection is not open", SQLITE_MISUSE);
  const int rc = sqlite3_file_control(m_pDb, "main", SQLITE_FCNTL_FILE_POINTER, &pFile);
  if (rc != SQLITE_OK || !pFile || !pFile->pMethods) {
    const int nCode = rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
    throw ErrorOf(sqlite3_errstr(nCode), nCode);
  }
  return pFile;
}

void TSqlConnection::InReadSnapshot(const std::function<void()>& Body) {
  if (InTransaction()) {
    Body();
    return;
  }
  ExecRaw("BEGIN");
  try {
    // The first read takes the shared lock (and rolls a hot journal back) for the whole transaction.
    ExecRaw("SELECT count(*) FROM sqlite_master");
    Body();
  } catch (...) {
    sqlite3_exec(m_pDb, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  ExecRaw("COMMIT");
}

int64_t TSqlConnection::FileSize() {
  sqlite3_file* pFile = MainFile();
  sqlite3_int64 nSize = 0;
  const int rc = pFile->pMethods->xFileSize(pFile, &nSize);
  if (rc != SQLITE_OK) throw ErrorOf(sqlite3_errstr(rc), rc);
  return nSize;
}

void TSqlConnection::ReadFileBytes(int64_t nOffset, char* pBuf, int nBytes) {
  sqlite3_file* pFile = MainFile();
  const int rc = pFile->pMethods->xRead(pFile, pBuf, nBytes, nOffset);
  if (rc != SQLITE_OK) throw ErrorOf(sqlite3_errstr(rc), rc);
}

namespace {
// The connections of this process per database file, and the one descriptor kept on it. POSIX
// record locks belong to the process: closing any descriptor on the file drops all of them.
struct TFileUsers {
  int nConnections = 0;
  int nFd = -1;
};
std::mutex g_FileUsersMutex;
std::map<std::pair<uint64_t, uint64_t>, TFileUsers>& FileUsers() {
  static auto* pUsers = new std::map<std::pair<uint64_t, uint64_t>, TFileUsers>;
  return *pUsers;
}
}  // namespace

void TSqlConnection::Register() noexcept {
  const char* zFile = sqlite3_db_filename(m_pDb, "main");
  struct stat St {};
  if (zFile == nullptr || *zFile == '\0' || ::stat(zFile, &St) != 0) return;
  m_FileId = {static_cast<uint64_t>(St.st_dev), static_cast<uint64_t>(St.st_ino)};
  const std::lock_guard<std::mutex> Lock(g_FileUsersMutex);
  ++FileUsers()[*m_FileId].nConnections;
}

void TSqlConnection::Unregister() noexcept {
  if (!m_FileId) return;
  const std::lock_guard<std::mutex> Lock(g_FileUsersMutex);
  auto It = FileUsers().find(*m_FileId);
  m_FileId.reset();
  if (It == FileUsers().end() || --It->second.nConnections > 0) return;
  if (It->second.nFd >= 0) ::close(It->second.nFd);
  FileUsers().erase(It);
}

int TSqlConnection::KeptFileDescriptor() {
  if (!m_pDb || !m_FileId) throw ESqliteError("Database connection has no file of its own", SQLITE_MISUSE);
  const std::lock_guard<std::mutex> Lock(g_FileUsersMutex);
  TFileUsers& Users = FileUsers()[*m_FileId];
  if (Users.nFd < 0) {
    const int fd = ::open(sqlite3_db_filename(m_pDb, "main"), O_RDONLY | O_CLOEXEC);
    struct stat St {};
    if (fd >= 0 && ::fstat(fd, &St) == 0 &&
        std::pair<uint64_t, uint64_t>{static_cast<uint64_t>(St.st_dev), static_cast<uint64_t>(St.st_ino)} ==
            *m_FileId) {
      Users.nFd = fd;
    } else {
      // Another file under the name now (or none). Such a descriptor is left open: closing it
      // could drop the locks of a connection on that other file.
      throw ErrorOf(sqlite3_errstr(SQLITE_CANTOPEN), SQLITE_CANTOPEN);
    }
  }
  return Users.nFd;
}

void TSqlConnection::WriteOutChanges() {
  if (m_pDb == nullptr || sqlite3_get_autocommit(m_pDb)) return;
  // The engine syncs its journal before it writes a page into the file, as when its cache spills.
  int rc = sqlite3_db_cacheflush(m_pDb);
  if (rc != SQLITE_OK) throw ErrorOf(sqlite3_errstr(rc), rc);
  sqlite3_file* pFile = MainFile();
  rc = pFile->pMethods->xSync(pFile, SQLITE_SYNC_NORMAL);
  if (rc != SQLITE_OK) throw ErrorOf(sqlite3_errstr(rc), rc);
}

TSqlConnection::~TSqlConnection() { Close(); }

void TSqlConnection::Open(const TSqlOpenParams& Params) {
  Close();
  ++m_nGeneration;
  int nFlags = SQLITE_OPEN_READWRITE | (Params.bCreate ? SQLITE_OPEN_CREATE : 0);
  sqlite3* pDb = nullptr;
  int rc = sqlite3_open_v2(Params.sDatabase.c_str(), &pDb, nFlags, nullptr);
  if (rc != SQLITE_OK) {
    std::string sMsg = pDb ? sqlite3_errmsg(pDb) : sqlite3_errstr(rc);
    sqlite3_close_v2(pDb);
    throw ESqliteError(sMsg + ": " + Params.sDatabase, rc & 0xff, Params.sDatabase);
  }
  m_pDb = pDb;
  m_sDatabase = Params.sDatabase;
  Register();
  try {
    if (!Params.sPageKey.empty()) {
      rc = sqlite3_key(m_pDb, Params.sPageKey.data(), static_cast<int>(Params.sPageKey.size()));
      if (rc != SQLITE_OK) RaiseSqlite(*this, rc);
    }
    sqlite3_busy_timeout(m_pDb, Params.nBusyTimeoutMs);
    ExecRaw(Params.LockingMode == TSqlLockingMode::slmExclusive ? "PRAGMA locking_mode = EXCLUSIVE"
                                                                : "PRAGMA locking_mode = NORMAL");
    ExecRaw("PRAGMA foreign_keys = ON");
    // The row a REPLACE deletes to make room fires the delete triggers, as any deleted row
    // does: triggers that keep totals by difference depend on it.
    ExecRaw("PRAGMA recursive_triggers = ON");
    // A commit in the rollback journal ends with the journal's removal; only EXTRA syncs
    // the folder after it, so that a commit the user was told of is not rolled back by the
    // next start after a power cut. An engine that keeps another level is not used.
    ExecRaw("PRAGMA synchronous = EXTRA");
    {
      TSqlStatement Q(*this, "PRAGMA synchronous");
      const int nLevel = Q.Step() ? Q.ColumnInt(0) : -1;
      if (nLevel != kSqlSynchronousExtra)
        throw EZqError("De database kan niet veilig geopend worden: de schijfsynchronisatie staat op " +
                       std::to_string(nLevel) + " in plaats van 3 (EXTRA): " + Params.sDatabase);
    }
    // Reading the schema proves the key: a wrong one gives "file is not a database".
    ExecRaw("SELECT count(*) FROM sqlite_master");
  } catch (...) {
    Close();
    throw;
  }
}

void TSqlConnection::Close() noexcept {
  ClearCache();
  if (m_pDb) {
    sqlite3_close_v2(m_pDb);
    m_pDb = nullptr;
    Unregister();
    ++m_nGeneration;
  }
}

namespace {
// Enough for the statements one import or screen runs over and over; statements
// with literal values in their text only pass through.
constexpr size_t kStatementCacheSize = 200;
constexpr size_t kMaxCachedSqlLength = 4096;
}  // namespace

namespace {
// Statements after which kept statements may describe an old schema: their column
// lists are only refreshed at their next step, and callers read them before that.
bool ChangesSchema(std::string_view sSql) {
  size_t i = 0;
  while (i < sSql.size() && isspace(static_cast<unsigned char>(sSql[i]))) ++i;
  size_t j = i;
  while (j < sSql.size() && isalpha(static_cast<unsigned char>(sSql[j]))) ++j;
  const std::string_view sWord = sSql.substr(i, j - i);
  for (const char* pKey : {"CREATE", "ALTER", "DROP", "ROLLBACK"})
    if (sWord.size() == strlen(pKey) && strncasecmp(sWord.data(), pKey, sWord.size()) == 0) return true;
  return false;
}
}  // namespace

sqlite3_stmt* TSqlConnection::TakeCached(std::string_view sSql) noexcept {
  auto It = m_Cache.find(sSql);
  if (It == m_Cache.end() || It->second->bInUse) return nullptr;
  TCacheEntry& E = *It->second;
  E.bInUse = true;
  ++m_nInUse;
  m_CacheOrder.splice(m_CacheOrder.begin(), m_CacheOrder, It->second);
  return E.pStmt;
}

void TSqlConnection::ReturnToCache(std::string_view sSql, sqlite3_stmt* pStmt) noexcept {
  if (auto It = m_Cache.find(sSql); It != m_Cache.end()) {
    TCacheEntry& E = *It->second;
    if (E.bInUse && E.pStmt == pStmt) {
      E.bInUse = false;
      --m_nInUse;
    } else {
      sqlite3_finalize(pStmt);  // the same text was in use twice at once
    }
    return;
  }
  try {
    m_CacheOrder.push_front({std::string(sSql), pStmt, false});
    m_Cache.emplace(m_CacheOrder.front().sSql, m_CacheOrder.begin());
  } catch (...) {
    if (!m_CacheOrder.empty() && m_CacheOrder.front().pStmt == pStmt) m_CacheOrder.pop_front();
    sqlite3_finalize(pStmt);
    return;
  }
  // The least recently used statements that are not in use go.
  auto It = m_CacheOrder.end();
  while (m_Cache.size() - m_nInUse > kStatementCacheSize && It != m_CacheOrder.begin()) {
    --It;
    if (It->bInUse) continue;
    m_Cache.erase(It->sSql);
    sqlite3_finalize(It->pStmt);
    It = m_CacheOrder.erase(It);
  }
}

void TSqlConnection::ClearCache() noexcept {
  ++m_nGeneration;  // statements in use now are freed, not kept, when they finish
  m_Cache.clear();
  for (auto& E : m_CacheOrder)
    if (!E.bInUse) sqlite3_finalize(E.pStmt);
  m_CacheOrder.clear();
  m_nInUse = 0;
}

void TSqlConnection::ExecRaw(const std::string& sSql) {
  if (!m_pDb) throw ESqliteError("Database connection is not open", SQLITE_MISUSE);
  ClearCache();  // raw text may change the schema
  char* pErr = nullptr;
  int rc = sqlite3_exec(m_pDb, sSql.c_str(), nullptr, nullptr, &pErr);
  if (rc != SQLITE_OK) {
    std::string sMsg = pErr ? pErr : sqlite3_errstr(rc);
    sqlite3_free(pErr);
    throw ErrorOf(sMsg, rc);
  }
}

int TSqlConnection::Changes() const noexcept { return m_pDb ? sqlite3_changes(m_pDb) : 0; }
int64_t TSqlConnection::LastInsertRowId() const noexcept { return m_pDb ? sqlite3_last_insert_rowid(m_pDb) : 0; }
bool TSqlConnection::InTransaction() const noexcept { return m_pDb && sqlite3_get_autocommit(m_pDb) == 0; }

TSqlStatement::TSqlStatement(TSqlConnection& Conn, std::string_view sSql)
    : m_Conn(Conn), m_nGeneration(Conn.Generation()) {
  if (!Conn.Handle()) throw ESqliteError("Database connection is not open", SQLITE_MISUSE);
  m_bCacheable = sSql.size() <= kMaxCachedSqlLength;
  if (m_bCacheable && (m_pStmt = Conn.TakeCached(sSql)) != nullptr) return;
  if (ChangesSchema(sSql)) {
    Conn.ClearCache();
    m_bCacheable = false;
  }
  const char* pTail = nullptr;
  int rc = sqlite3_prepare_v2(Conn.Handle(), sSql.data(), static_cast<int>(sSql.size()), &m_pStmt, &pTail);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(m_pStmt);
    m_pStmt = nullptr;
    RaiseSqlite(Conn, rc);
  }
  if (!m_pStmt) throw ESqliteError("Empty SQL statement", SQLITE_MISUSE);
  // Text after the first statement is not run; such a call is never handed out again.
  for (const char* pEnd = sSql.data() + sSql.size(); pTail && pTail < pEnd; ++pTail)
    if (!isspace(static_cast<unsigned char>(*pTail))) m_bCacheable = false;
}

TSqlStatement::~TSqlStatement() {
  if (!m_pStmt) return;
  if (m_bCacheable && m_nGeneration == m_Conn.Generation() && m_Conn.Handle()) {
    sqlite3_reset(m_pStmt);
    sqlite3_clear_bindings(m_pStmt);
    // Keyed by the statement's own text, which is the text it was prepared from.
    const char* pSql = sqlite3_sql(m_pStmt);
    if (pSql) {
      m_Conn.ReturnToCache(pSql, m_pStmt);
      return;
    }
  }
  sqlite3_finalize(m_pStmt);
}

int TSqlStatement::ParameterCount() const noexcept { return sqlite3_bind_parameter_count(m_pStmt); }

void TSqlStatement::CheckBind(int rc) {
  if (rc == SQLITE_RANGE) throw ESqliteError("List index out of bounds (parameter)", SQLITE_RANGE);
  if (rc != SQLITE_OK) RaiseSqlite(m_Conn, rc);
}

void TSqlStatement::BindText(int nIndex, std::string_view sValue) {
  CheckBind(sqlite3_bind_text(m_pStmt, nIndex, sValue.data(), static_cast<int>(sValue.size()), SQLITE_TRANSIENT));
}
void TSqlStatement::BindInt(int nIndex, int64_t nValue) { CheckBind(sqlite3_bind_int64(m_pStmt, nIndex, nValue)); }
void TSqlStatement::BindDouble(int nIndex, double rValue) { CheckBind(sqlite3_bind_double(m_pStmt, nIndex, rValue)); }
void TSqlStatement::BindNull(int nIndex) { CheckBind(sqlite3_bind_null(m_pStmt, nIndex)); }

bool TSqlStatement::Step() {
  int rc = sqlite3_step(m_pStmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  RaiseSqlite(m_Conn, rc);
}

int TSqlStatement::Execute() {
  while (Step()) {
  }
  return sqlite3_changes(m_Conn.Handle());
}

void TSqlStatement::Reset() {
  sqlite3_reset(m_pStmt);
  sqlite3_clear_bindings(m_pStmt);
}

int TSqlStatement::ColumnCount() const noexcept { return sqlite3_column_count(m_pStmt); }

int TSqlStatement::ColumnIndex(std::string_view sName) const noexcept {
  int n = ColumnCount();
  for (int i = 0; i < n; ++i) {
    const char* p = sqlite3_column_name(m_pStmt, i);
    if (p && sName.size() == std::char_traits<char>::length(p) &&
        strncasecmp(p, sName.data(), sName.size()) == 0)
      return i;
  }
  return -1;
}

bool TSqlStatement::IsNull(int nCol) const noexcept { return sqlite3_column_type(m_pStmt, nCol) == SQLITE_NULL; }
int32_t TSqlStatement::ColumnInt(int nCol) const noexcept { return sqlite3_column_int(m_pStmt, nCol); }
int64_t TSqlStatement::ColumnInt64(int nCol) const noexcept { return sqlite3_column_int64(m_pStmt, nCol); }
double TSqlStatement::ColumnDouble(int nCol) const noexcept { return sqlite3_column_double(m_pStmt, nCol); }

std::string TSqlStatement::ColumnText(int nCol) const {
  const unsigned char* p = sqlite3_column_text(m_pStmt, nCol);
  if (!p) return {};
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(m_pStmt, nCol)));
}

bool TSqlStatement::TryColumnInt(int nCol, int32_t& nValue) const noexcept {
  if (nCol < 0 || nCol >= ColumnCount()) return false;
  switch (sqlite3_column_type(m_pStmt, nCol)) {
    case SQLITE_INTEGER:
      nValue = sqlite3_column_int(m_pStmt, nCol);
      return true;
    case SQLITE_TEXT: {
      const char* p = reinterpret_cast<const char*>(sqlite3_column_text(m_pStmt, nCol));
      if (!p || !*p) return false;
      char* pEnd = nullptr;
      long long n = std::strtoll(p, &pEnd, 10);
      if (*pEnd != '\0' || n < INT32_MIN || n > INT32_MAX) return false;
      nValue = static_cast<int32_t>(n);
      return true;
    }
    default:
      return false;
  }
}

TSqlTransaction::TSqlTransaction(TExecutor Exec, TExecutor RollbackExec, bool bImmediate)
    : TSqlTransaction(std::move(Exec), std::move(RollbackExec),
                      bImmediate ? TSqlBegin::sbImmediate : TSqlBegin::sbDeferred) {}

TSqlTransaction::TSqlTransaction(TExecutor Exec, TExecutor RollbackExec, TSqlBegin Begin)
    : m_Exec(std::move(Exec)), m_RollbackExec(std::move(RollbackExec)) {
  m_Exec(Begin == TSqlBegin::sbImmediate   ? "BEGIN IMMEDIATE"
         : Begin == TSqlBegin::sbExclusive ? "BEGIN EXCLUSIVE"
                                           : "BEGIN TRANSACTION");
  m_bActive = true;
}

TSqlTransaction TSqlTransaction::On(TSqlConnection& Conn, TSqlBegin Begin) {
  return TSqlTransaction([&Conn](const std::string& sSql) { Conn.ExecRaw(sSql); },
                         [&Conn](const std::string& sSql) {
                           if (Conn.InTransaction()) Conn.ExecRaw(sSql);
                         },
                         Begin);
}

TSqlTransaction::TSqlTransaction(TExecutor Exec, std::string sSavepoint, TExecutor RollbackExec)
    : m_Exec(std::move(Exec)), m_RollbackExec(std::move(RollbackExec)), m_sSavepoint(std::move(sSavepoint)) {
  if (m_sSavepoint.empty()) throw ESqliteError("Savepoint without name", SQLITE_MISUSE);
  for (unsigned char c : m_sSavepoint)
    if (!isalnum(c) && c != '_') throw ESqliteError("Invalid savepoint name", SQLITE_MISUSE);
  m_Exec("SAVEPOINT " + m_sSavepoint);
  m_bActive = true;
}

TSqlTransaction::~TSqlTransaction() {
  if (!m_bActive) return;
  try {
    Rollback();
  } catch (...) {
    // A failed rollback leaves SQLite to roll back when the connection closes.
  }
}

void TSqlTransaction::Commit() {
  if (!m_bActive) throw EZqError("Transaction not active");
  m_Exec(m_sSavepoint.empty() ? std::string("COMMIT") : "RELEASE " + m_sSavepoint);
  m_bActive = false;
}

void TSqlTransaction::Rollback() {
  if (!m_bActive) return;
  m_bActive = false;
  const TExecutor& Exec = m_RollbackExec ? m_RollbackExec : m_Exec;
  if (m_sSavepoint.empty()) {
    Exec("ROLLBACK");
    return;
  }
  Exec("ROLLBACK TO " + m_sSavepoint);
  Exec("RELEASE " + m_sSavepoint);
}

TSqlStoreFault ESqliteError::StoreFault() const noexcept {
  switch (m_nResultCode & 0xff) {
    case SQLITE_FULL: return TSqlStoreFault::sfkFull;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN: return TSqlStoreFault::sfkReadOnly;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return TSqlStoreFault::sfkBusy;
    case SQLITE_IOERR: return TSqlStoreFault::sfkIo;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return TSqlStoreFault::sfkCorrupt;
    case SQLITE_NOMEM: return TSqlStoreFault::sfkNoMem;
    case SQLITE_INTERRUPT:
    case SQLITE_ABORT:
    case SQLITE_PROTOCOL: return TSqlStoreFault::sfkAborted;
    default: return TSqlStoreFault::sfkNone;
  }
}

std::string SqlStoreFaultText(TSqlStoreFault Fault, const std::string& sDatabase, const std::string& sOutcome,
                              const std::string& sDamageAdvice) {
  const std::string sNamed = sDatabase.empty() ? std::string("De database") : "De database '" + sDatabase + "'";
  std::string sFolder;
  if (const size_t n = sDatabase.rfind('/'); n != std::string::npos) sFolder = sDatabase.substr(0, n == 0 ? 1 : n);
  std::string sCause, sAdvice;
  switch (Fault) {
    case TSqlStoreFault::sfkBusy:
      sCause = "Een ander programma werkt op dit moment in de administratie.";
      sAdvice = "Probeer het over enkele ogenblikken opnieuw.";
      break;
    case TSqlStoreFault::sfkFull:
      sCause = sNamed + " kan niet bijgewerkt worden: de schijf is vol.";
      sAdvice = "Maak ruimte vrij en probeer het opnieuw.";
      break;
    case TSqlStoreFault::sfkReadOnly:
      sCause = sNamed + " kan niet bijgewerkt worden: het bestand of de map" +
               (sFolder.empty() ? std::string() : " '" + sFolder + "'") +
               " is alleen-lezen, niet bereikbaar of u heeft er geen schrijfrechten.";
      sAdvice = "Vraag uw beheerder om schrijfrechten en probeer het opnieuw.";
      break;
    case TSqlStoreFault::sfkIo:
      sCause = sNamed + " kan niet gelezen of bijgewerkt worden: de schijf of de netwerkverbinding gaf een lees- of "
                        "schrijffout.";
      sAdvice = "Controleer de schijf en de verbinding en probeer het opnieuw.";
      break;
    case TSqlStoreFault::sfkCorrupt:
      sCause = sNamed + " is beschadigd of is geen Tovenlark database.";
      sAdvice = sDamageAdvice.empty()
                    ? "Sluit Tovenlark af en zet een reservekopie terug, of neem contact op met de ondersteuning."
                    : sDamageAdvice;
      break;
    default: return {};
  }
  return sCause + (sOutcome.empty() ? std::string() : " " + sOutcome) + "\r\r" + sAdvice;
}
