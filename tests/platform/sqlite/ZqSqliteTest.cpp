#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "platform/sqlite/ZqSqlite.h"
#include "support/TestSupport.h"

namespace {

class TSqliteLayerTest : public TTvlTest {
 protected:
  void SetUp() override {
    TTvlTest::SetUp();
    TSqlOpenParams P;
    P.sDatabase = (m_TempDir.Path() / "t.db").string();
    P.sPageKey = "k";
    P.bCreate = true;
    m_Conn.Open(P);
    m_Conn.ExecRaw("CREATE TABLE T (A INTEGER, B REAL, C TEXT)");
  }
  // A file of its own that several connections share, as workstations do.
  TSqlOpenParams SharedFile(const std::string& sName) const {
    TSqlOpenParams P;
    P.sDatabase = (m_TempDir.Path() / sName).string();
    P.sPageKey = "k";
    P.bCreate = true;
    P.LockingMode = TSqlLockingMode::slmNormal;
    return P;
  }
  TSqlConnection m_Conn;
};

TEST_F(TSqliteLayerTest, TypedBindsAndReads) {
  {
    TSqlStatement Q(m_Conn, "INSERT INTO T VALUES (:A, :B, :C)");
    EXPECT_EQ(3, Q.ParameterCount());
    Q.BindInt(1, 5000000000LL);
    Q.BindDouble(2, 1.25);
    Q.BindText(3, std::string("a\0b", 3));
    EXPECT_EQ(1, Q.Execute());
    Q.Reset();
    Q.BindNull(1);
    Q.BindText(3, "42");
    Q.Execute();
  }
  TSqlStatement Q(m_Conn, "SELECT a, B, c FROM T ORDER BY rowid");
  ASSERT_TRUE(Q.Step());
  EXPECT_EQ(0, Q.ColumnIndex("A"));
  EXPECT_EQ(2, Q.ColumnIndex("C"));
  EXPECT_EQ(-1, Q.ColumnIndex("D"));
  EXPECT_EQ(5000000000LL, Q.ColumnInt64(0));
  EXPECT_DOUBLE_EQ(1.25, Q.ColumnDouble(1));
  EXPECT_EQ(std::string("a\0b", 3), Q.ColumnText(2));
  int32_t n = 0;
  EXPECT_FALSE(Q.TryColumnInt(2, n));
  ASSERT_TRUE(Q.Step());
  EXPECT_TRUE(Q.IsNull(0));
  EXPECT_FALSE(Q.TryColumnInt(0, n));
  EXPECT_TRUE(Q.TryColumnInt(2, n));
  EXPECT_EQ(42, n);
  EXPECT_FALSE(Q.TryColumnInt(3, n));
  EXPECT_FALSE(Q.Step());
}

TEST_F(TSqliteLayerTest, ErrorsAndTransactionGuard) {
  EXPECT_THROW(TSqlStatement(m_Conn, "SELEKT"), ESqliteError);
  {
    TSqlStatement Q(m_Conn, "SELECT ?1");
    EXPECT_THROW(Q.BindInt(2, 1), ESqliteError);
  }
  auto Exec = [this](const std::string& s) { m_Conn.ExecRaw(s); };
  {
    TSqlTransaction Tx(Exec);
    EXPECT_TRUE(m_Conn.InTransaction());
    m_Conn.ExecRaw("INSERT INTO T (A) VALUES (1)");
  }
  EXPECT_FALSE(m_Conn.InTransaction());
  {
    TSqlTransaction Tx(Exec);
    m_Conn.ExecRaw("INSERT INTO T (A) VALUES (2)");
    Tx.Commit();
    EXPECT_FALSE(Tx.Active());
  }
  TSqlStatement Q(m_Conn, "SELECT group_concat(A) FROM T");
  ASSERT_TRUE(Q.Step());
  EXPECT_EQ("2", Q.ColumnText(0));

  TSqlConnection Missing;
  TSqlOpenParams P;
  P.sDatabase = (m_TempDir.Path() / "none.db").string();
  EXPECT_THROW(Missing.Open(P), ESqliteError);  // never created unless asked
  EXPECT_FALSE(Missing.IsOpen());
}

TEST_F(TSqliteLayerTest, ReusedStatementsStartClean) {
  auto Value = [this] {
    TSqlStatement Q(m_Conn, "SELECT ?1 IS NULL, (SELECT count(*) FROM T)");
    EXPECT_TRUE(Q.Step());
    return std::make_pair(Q.ColumnInt(0), Q.ColumnInt(1));
  };
  {
    TSqlStatement Q(m_Conn, "SELECT ?1 IS NULL, (SELECT count(*) FROM T)");
    Q.BindText(1, "geheim");
    ASSERT_TRUE(Q.Step());
    EXPECT_EQ(0, Q.ColumnInt(0));
    // The same text while this one is still in use gets a statement of its own.
    EXPECT_EQ(1, Value().first);
  }
  // Handed out again: no value of the last use is still bound, and no half-read
  // row of it keeps the table locked.
  EXPECT_EQ(1, Value().first);
  m_Conn.ExecRaw("INSERT INTO T (A) VALUES (1)");
  EXPECT_EQ(1, Value().second);
  m_Conn.ExecRaw("ALTER TABLE T ADD COLUMN D TEXT NOT NULL DEFAULT 'x'");
  {
    TSqlStatement Q(m_Conn, "SELECT * FROM T");
    EXPECT_EQ(4, Q.ColumnCount());
  }
  m_Conn.ExecRaw("ALTER TABLE T ADD COLUMN E TEXT");
  TSqlStatement Q(m_Conn, "SELECT * FROM T");
  EXPECT_EQ(5, Q.ColumnCount());  // prepared again after the schema change
  ASSERT_TRUE(Q.Step());
  EXPECT_EQ("x", Q.ColumnText(3));
  // Text after the first statement is never run, also not on a later use.
  for (int i = 0; i < 2; ++i) TSqlStatement(m_Conn, "SELECT 1; DELETE FROM T").Execute();
  EXPECT_EQ(1, Value().second);
}

TEST_F(TSqliteLayerTest, AKeptStatementInUseIsNotHandedOutAgain) {
  const char* pSql = "SELECT ?1";
  TSqlStatement(m_Conn, pSql).Execute();
  EXPECT_EQ(1u, m_Conn.CachedStatementCount());
  {
    TSqlStatement A(m_Conn, pSql);  // the kept one
    EXPECT_EQ(0u, m_Conn.CachedStatementCount());
    A.BindText(1, "a");
    ASSERT_TRUE(A.Step());
    {
      TSqlStatement B(m_Conn, pSql);  // one of its own
      B.BindText(1, "b");
      ASSERT_TRUE(B.Step());
      EXPECT_EQ("b", B.ColumnText(0));
    }
    EXPECT_EQ("a", A.ColumnText(0));
  }
  EXPECT_EQ(1u, m_Conn.CachedStatementCount());
  // A schema change while it is in use frees it when it finishes.
  {
    TSqlStatement A(m_Conn, pSql);
    m_Conn.ExecRaw("CREATE TABLE U (X INTEGER)");
    A.BindInt(1, 5);
    ASSERT_TRUE(A.Step());
    EXPECT_EQ(5, A.ColumnInt(0));
  }
  EXPECT_EQ(0u, m_Conn.CachedStatementCount());
  TSqlStatement A(m_Conn, pSql);
  ASSERT_TRUE(A.Step());
  EXPECT_TRUE(A.IsNull(0));
}

TEST_F(TSqliteLayerTest, AStatementOutlivingItsConnectionIsOnlyFreed) {
  TSqlStatement(m_Conn, "SELECT 1").Execute();
  EXPECT_EQ(1u, m_Conn.CachedStatementCount());
  auto Q = std::make_unique<TSqlStatement>(m_Conn, "SELECT count(*) FROM T");
  m_Conn.Close();
  EXPECT_EQ(0u, m_Conn.CachedStatementCount());
  TSqlOpenParams P;
  P.sDatabase = (m_TempDir.Path() / "other.db").string();  // the first file stays locked until Q is freed
  P.sPageKey = "k";
  P.bCreate = true;
  m_Conn.Open(P);
  m_Conn.ExecRaw("CREATE TABLE T (A INTEGER)");
  Q.reset();  // prepared on the closed connection: not handed to the new one
  EXPECT_EQ(0u, m_Conn.CachedStatementCount());
  TSqlStatement Q2(m_Conn, "SELECT count(*) FROM T");
  ASSERT_TRUE(Q2.Step());
  EXPECT_EQ(0, Q2.ColumnInt(0));
}

// The descriptor a kernel copy reads from is one per file in the process, and it stays open
// until the last connection on the file closed: its close would drop the locks of all of them.
TEST_F(TSqliteLayerTest, TheKeptDescriptorDropsNoLockOfAnotherConnection) {
  TSqlOpenParams P = SharedFile("gedeeld.db");
  TSqlConnection A, B;
  A.Open(P);
  A.ExecRaw("CREATE TABLE T (A INTEGER)");
  B.Open(P);
  const int fd = A.KeptFileDescriptor();
  EXPECT_EQ(fd, B.KeptFileDescriptor());
  char sKept[64] = {}, sRead[64] = {};
  ASSERT_EQ(::pread(fd, sKept, sizeof sKept, 0), static_cast<ssize_t>(sizeof sKept));
  A.ReadFileBytes(0, sRead, sizeof sRead);
  EXPECT_EQ(0, std::memcmp(sKept, sRead, sizeof sKept));

  B.ExecRaw("BEGIN IMMEDIATE");
  B.ExecRaw("INSERT INTO T VALUES (1)");
  A.Close();
  EXPECT_NE(-1, ::fcntl(fd, F_GETFD));
  // Another process still finds the write lock on the file (the engine's reserved byte).
  const pid_t nPid = ::fork();
  ASSERT_GE(nPid, 0);
  if (nPid == 0) {
    const int nOwn = ::open(P.sDatabase.c_str(), O_RDWR | O_CLOEXEC);
    struct flock L {};
    L.l_type = F_WRLCK;
    L.l_whence = SEEK_SET;
    L.l_start = 0x40000001;
    L.l_len = 1;
    ::_exit(nOwn >= 0 && ::fcntl(nOwn, F_GETLK, &L) == 0 && L.l_type != F_UNLCK ? 0 : 1);
  }
  int nStatus = 0;
  ASSERT_EQ(::waitpid(nPid, &nStatus, 0), nPid);
  ASSERT_TRUE(WIFEXITED(nStatus));
  EXPECT_EQ(0, WEXITSTATUS(nStatus));
  B.ExecRaw("COMMIT");
  B.Close();
  EXPECT_EQ(-1, ::fcntl(fd, F_GETFD));
}

TEST_F(TSqliteLayerTest, SavepointUndoesOnlyItsOwnWork) {
  auto Exec = [this](const std::string& s) { m_Conn.ExecRaw(s); };
  EXPECT_THROW(TSqlTransaction(Exec, "X; DROP TABLE T"), ESqliteError);
  EXPECT_THROW(TSqlTransaction(Exec, ""), ESqliteError);
  {
    TSqlTransaction Tx(Exec);
    m_Conn.ExecRaw("INSERT INTO T (A) VALUES (1)");
    {
      TSqlTransaction Sp(Exec, "FILE_A");
      m_Conn.ExecRaw("INSERT INTO T (A) VALUES (2)");
      Sp.Commit();
    }
    {
      TSqlTransaction Sp(Exec, "FILE_B");
      m_Conn.ExecRaw("INSERT INTO T (A) VALUES (3)");
    }  // not committed: only 3 goes
    EXPECT_TRUE(m_Conn.InTransaction());
    Tx.Commit();
  }
  TSqlStatement Q(m_Conn, "SELECT group_concat(A) FROM (SELECT A FROM T ORDER BY A)");
  ASSERT_TRUE(Q.Step());
  EXPECT_EQ("1,2", Q.ColumnText(0));
}

// Pages written into the file in the middle of a transaction stay the transaction's: a rollback
// undoes them and a commit keeps them, as the file opened again shows.
TEST_F(TSqliteLayerTest, ChangesWrittenOutBeforeTheCommitStayTheTransactions) {
  auto Exec = [this](const std::string& s) { m_Conn.ExecRaw(s); };
  auto Count = [](TSqlConnection& C) {
    TSqlStatement Q(C, "SELECT COUNT(*) FROM T");
    return Q.Step() ? Q.ColumnInt(0) : -1;
  };
  const std::string sFill =
      "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 2000) "
      "INSERT INTO T (A, C) SELECT I, printf('%0200d', I) FROM N";
  m_Conn.WriteOutChanges();  // no transaction: nothing to do
  const int64_t nEmpty = m_Conn.FileSize();
  for (const bool bCommit : {false, true}) {
    SCOPED_TRACE(bCommit);
    {
      TSqlTransaction Tx(Exec);
      m_Conn.ExecRaw(sFill);
      m_Conn.WriteOutChanges();
      EXPECT_GT(m_Conn.FileSize(), nEmpty);
      m_Conn.ExecRaw("UPDATE T SET B = 1");
      if (bCommit) Tx.Commit();
    }
    EXPECT_EQ(Count(m_Conn), bCommit ? 2000 : 0);
    // What the file itself holds.
    TSqlOpenParams P;
    P.sDatabase = m_Conn.Database();
    P.sPageKey = "k";
    m_Conn.Open(P);
    EXPECT_EQ(Count(m_Conn), bCommit ? 2000 : 0);
  }
}

// A busy database and a full disk read as their one Dutch text wherever they are met, the
// engine's words kept apart; every other error keeps the engine's own text.
TEST_F(TSqliteLayerTest, ABusyDatabaseAndAFullDiskSpeakDutchAndKeepTheirCause) {
  TSqlOpenParams P = SharedFile("shared.db");
  TSqlConnection Holder, Other;
  Holder.Open(P);
  Holder.ExecRaw("CREATE TABLE T (A INTEGER PRIMARY KEY, B BLOB)");
  P.nBusyTimeoutMs = 0;
  Other.Open(P);
  auto Caught = [](const std::function<void()>& Fn) -> ESqliteError {
    try {
      Fn();
    } catch (const ESqliteError& E) {
      return E;
    }
    ADD_FAILURE() << "nothing raised";
    return ESqliteError("", SQLITE_OK);
  };

  Holder.ExecRaw("BEGIN IMMEDIATE");
  for (const ESqliteError& E : {Caught([&] { Other.ExecRaw("BEGIN IMMEDIATE"); }),
                                Caught([&] { TSqlStatement(Other, "INSERT INTO T (A) VALUES (1)").Execute(); })}) {
    EXPECT_EQ(E.ResultCode(), SQLITE_BUSY);
    EXPECT_EQ(E.StoreFault(), TSqlStoreFault::sfkBusy);
    EXPECT_EQ(E.what(), SqlStoreFaultText(TSqlStoreFault::sfkBusy, P.sDatabase));
    EXPECT_EQ(E.Detail(), "database is locked");
    EXPECT_EQ(E.HelpContext(), HC_WARNING);
  }
  Holder.ExecRaw("ROLLBACK");

  Other.ExecRaw("PRAGMA max_page_count = 1");  // never below the pages it has
  for (const ESqliteError& E : {Caught([&] { Other.ExecRaw("INSERT INTO T (B) VALUES (zeroblob(100000))"); }),
                                Caught([&] {
                                  TSqlStatement Q(Other, "INSERT INTO T (B) VALUES (zeroblob(?))");
                                  Q.BindInt(1, 100000);
                                  Q.Execute();
                                })}) {
    EXPECT_EQ(E.StoreFault(), TSqlStoreFault::sfkFull);
    EXPECT_EQ(E.what(), SqlStoreFaultText(TSqlStoreFault::sfkFull, P.sDatabase));
    EXPECT_EQ(E.what(), "De database '" + P.sDatabase +
                            "' kan niet bijgewerkt worden: de schijf is vol. Er is niets gewijzigd.\r\rMaak ruimte "
                            "vrij en probeer het opnieuw.");
    EXPECT_EQ(E.Detail(), "database or disk is full");
    EXPECT_EQ(E.HelpContext(), 0);
  }
  EXPECT_FALSE(Other.InTransaction());

  const ESqliteError Twice = Caught([&] { Other.ExecRaw("INSERT INTO T (A) VALUES (1); INSERT INTO T (A) VALUES (1)"); });
  EXPECT_EQ(Twice.StoreFault(), TSqlStoreFault::sfkNone);
  EXPECT_STREQ(Twice.what(), "UNIQUE constraint failed: T.A");
}

// Every fault of the store a user meets reads in Dutch, named after the file and its folder;
// the engine's words stay for the log. A statement's own fault keeps the engine's text.
TEST_F(TSqliteLayerTest, EveryFaultOfTheStoreAUserMeetsSpeaksDutch) {
  const std::string sDb = "/data/DB/Tovenlark.sdb";
  struct TCase {
    int nCode;
    const char* pDetail;
    const char* pCause;
  } Cases[] = {
      {SQLITE_READONLY, "attempt to write a readonly database",
       "De database '/data/DB/Tovenlark.sdb' kan niet bijgewerkt worden: het bestand of de map '/data/DB' is "
       "alleen-lezen, niet bereikbaar of u heeft er geen schrijfrechten."},
      {SQLITE_CANTOPEN, "unable to open database file",
       "De database '/data/DB/Tovenlark.sdb' kan niet bijgewerkt worden: het bestand of de map '/data/DB' is "
       "alleen-lezen, niet bereikbaar of u heeft er geen schrijfrechten."},
      {SQLITE_PERM, "access permission denied",
       "De database '/data/DB/Tovenlark.sdb' kan niet bijgewerkt worden: het bestand of de map '/data/DB' is "
       "alleen-lezen, niet bereikbaar of u heeft er geen schrijfrechten."},
      {SQLITE_IOERR, "disk I/O error",
       "De database '/data/DB/Tovenlark.sdb' kan niet gelezen of bijgewerkt worden: de schijf of de "
       "netwerkverbinding gaf een lees- of schrijffout."},
      {SQLITE_CORRUPT, "database disk image is malformed",
       "De database '/data/DB/Tovenlark.sdb' is beschadigd of is geen Tovenlark database."},
      {SQLITE_NOTADB, "file is not a database",
       "De database '/data/DB/Tovenlark.sdb' is beschadigd of is geen Tovenlark database."},
      {SQLITE_BUSY, "database is locked", "Een ander programma werkt op dit moment in de administratie."},
      {SQLITE_FULL, "database or disk is full",
       "De database '/data/DB/Tovenlark.sdb' kan niet bijgewerkt worden: de schijf is vol."},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.pDetail);
    // The extended codes the engine reports come down to their primary code.
    const ESqliteError E(C.pDetail, C.nCode == SQLITE_IOERR ? SQLITE_IOERR_WRITE : C.nCode, sDb);
    const std::string sText = E.what();
    EXPECT_EQ(sText.rfind(std::string(C.pCause) + " Er is niets gewijzigd.\r\r", 0), 0u) << sText;
    EXPECT_TRUE(E.IsStoreFaultText());
    EXPECT_EQ(E.Detail(), C.pDetail);
    EXPECT_EQ(sText.find(C.pDetail), std::string::npos);
    EXPECT_EQ(E.HelpContext(), C.nCode == SQLITE_BUSY ? HC_WARNING : 0);
    // An action that stored part of its work says so in place of the last sentence.
    const std::string sPart = E.TextWith("De eerste 3 regels zijn opgeslagen.");
    EXPECT_EQ(sPart.rfind(std::string(C.pCause) + " De eerste 3 regels zijn opgeslagen.\r\r", 0), 0u) << sPart;
    EXPECT_EQ(sPart.find("niets gewijzigd"), std::string::npos);
  }
  const ESqliteError Own("no such table: X", SQLITE_ERROR, sDb);
  EXPECT_STREQ(Own.what(), "no such table: X");
  EXPECT_FALSE(Own.IsStoreFaultText());
  EXPECT_EQ(Own.TextWith("iets"), "no such table: X");
}

// A folder that became read-only, or a file that is read-only when the connection opens it
// again (a shared copy swapped in): the write is refused in Dutch and the file keeps what it
// had. In a child without the super-user's file rights, as an office user runs.
TEST_F(TSqliteLayerTest, AReadOnlyFolderOrFileWhileRunningIsRefusedInDutch) {
  namespace fs = std::filesystem;
  const fs::path Dir = m_TempDir.Path() / "DB";
  fs::create_directories(Dir);
  TSqlOpenParams P;
  P.sDatabase = (Dir / "Tovenlark.sdb").string();
  P.sPageKey = "k";
  P.bCreate = true;
  {
    TSqlConnection C;
    C.Open(P);
    C.ExecRaw("CREATE TABLE T (A INTEGER); INSERT INTO T VALUES (1)");
  }
  P.bCreate = false;
  const auto WriteInChild = [&](TSqlLockingMode Mode) {
    return RunWithoutFileRights([&]() -> std::string {
      TSqlOpenParams Q = P;
      Q.LockingMode = Mode;
      TSqlConnection C;
      C.Open(Q);
      try {
        TSqlStatement(C, "INSERT INTO T VALUES (2)").Execute();
      } catch (const ESqliteError& E) {
        return E.what();
      }
      return "written";
    });
  };
  const std::string sReadOnly = SqlStoreFaultText(TSqlStoreFault::sfkReadOnly, P.sDatabase);
  for (TSqlLockingMode Mode : {TSqlLockingMode::slmExclusive, TSqlLockingMode::slmNormal}) {
    fs::permissions(Dir, fs::perms(0555));
    EXPECT_EQ(WriteInChild(Mode), sReadOnly);
    fs::permissions(Dir, fs::perms(0700));
    fs::permissions(P.sDatabase, fs::perms(0400));
    EXPECT_EQ(WriteInChild(Mode), sReadOnly);
    fs::permissions(P.sDatabase, fs::perms(0600));
  }
  TSqlConnection C;
  C.Open(P);
  TSqlStatement Q(C, "SELECT group_concat(A) FROM T");
  ASSERT_TRUE(Q.Step());
  EXPECT_EQ(Q.ColumnText(0), "1");
}

}  // namespace

// A page that fails to decode, whatever code the engine gives it (the generic SQL logic error
// of a page whose check fails, or a malformed image), is a damaged file in the owner's words;
// an error of the statement keeps the engine's own.
TEST_F(TSqliteLayerTest, ADamagedPageIsDamageWhateverTheEngineCallsIt) {
  m_Conn.ExecRaw("CREATE TABLE F (A INTEGER, B TEXT)");
  m_Conn.ExecRaw("INSERT INTO F WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 300) "
                 "SELECT I, printf('%.900c', 'x') FROM N");
  int nPages = 0, nPageSize = 0;
  {
    TSqlStatement Q(m_Conn, "PRAGMA page_count");
    Q.Step();
    nPages = Q.ColumnInt(0);
    TSqlStatement S(m_Conn, "PRAGMA page_size");
    S.Step();
    nPageSize = S.ColumnInt(0);
  }
  m_Conn.Close();
  const std::string sDb = (m_TempDir.Path() / "t.db").string();
  {
    std::fstream f(sDb, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(nPages - 100) * nPageSize + 100);
    f.write("XXXXXXXX", 8);
  }
  TSqlOpenParams P;
  P.sDatabase = sDb;
  P.sPageKey = "k";
  m_Conn.Open(P);
  m_Conn.SetDamageAdvice([] { return std::string("Zet backup 07 terug."); });
  const ESqliteError Generic = m_Conn.ErrorOf(sqlite3_errstr(SQLITE_ERROR), SQLITE_ERROR);
  EXPECT_EQ(Generic.StoreFault(), TSqlStoreFault::sfkCorrupt);
  for (const char* pSql : {"SELECT SUM(length(B)) FROM F", "PRAGMA quick_check"}) {
    SCOPED_TRACE(pSql);
    try {
      TSqlStatement Q(m_Conn, pSql);
      while (Q.Step()) EXPECT_NE(Q.ColumnText(0), "ok");
      if (std::string(pSql).find("SUM") != std::string::npos) ADD_FAILURE() << "the damaged page was read";
    } catch (const ESqliteError& E) {
      EXPECT_EQ(E.StoreFault(), TSqlStoreFault::sfkCorrupt) << E.Detail();
      EXPECT_NE(std::string(E.what()).find("is beschadigd"), std::string::npos) << E.what();
      EXPECT_NE(std::string(E.what()).find("\r\rZet backup 07 terug."), std::string::npos) << E.what();
    }
  }
  try {
    TSqlStatement Q(m_Conn, "SELECT * FROM NIET_DAAR");
    ADD_FAILURE();
  } catch (const ESqliteError& E) {
    EXPECT_EQ(E.StoreFault(), TSqlStoreFault::sfkNone);
    EXPECT_NE(std::string(E.what()).find("NIET_DAAR"), std::string::npos);
  }
}
