/*
 * Pins down how TDM's SQL helpers behave: which result counts as missing, when defaults are filled
 * in, how values are bound, and how the write guard and transactions act together. The tests work
 * mainly on a small scratch table T that the fixture adds to the open database. Writes go through
 * DbExecSQL, which asks the guard first, while the getters skip it. Transactions are objects that
 * roll back when they go out of scope without Commit(). The last test swaps T for a table in the
 * database file, because it needs real write faults.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/base/ZqError.h"
#include "support/DbFixture.h"
#include "support/SqliteWriteFault.h"

namespace {

// Gives the tests an empty table T without keys or constraints, so that NULLs and duplicates can
// be stored freely. Being a TEMP table, it belongs to the connection and disappears when the
// database is closed.
class TSqlHelperTest : public TDbFixture {
 protected:
  void SetUp() override {
    // The base must run first: it provides the m_Dm that the next line uses.
    TDbFixture::SetUp();
    m_Dm->DbExecSQL("CREATE TEMP TABLE T (A INTEGER, B INTEGER, C TEXT, D INTEGER)");
  }
};

// A guard that refuses every write, like a workstation without the write right.
class TRefusingGuard : public IDbWriteGuard {
 public:
  void CheckAndStampBeforeWrite_Exp(const std::string& sMsg) override {
    // Counted before the throw, so m_nCalls includes the refused calls.
    ++m_nCalls;
    throw EZqError(sMsg, HC_INFORMATION);
  }
  int m_nCalls = 0;
};

// The Allowed argument decides only the returned bool. The values are filled the same way in all
// modes: a field that can be read is copied, and a NULL or missing one gets its default. With the
// row (1, NULL), the result is 1 and -2 whether the call returns true or false.
TEST_F(TSqlHelperTest, AllowedSqlRetTable) {
  m_Dm->DbExecSQL("INSERT INTO T VALUES (1, NULL, 'x', 3)");
  struct TCase {
    const char* pSql;
    TAllowedSqlRet Allowed;
    bool bResult;
    int32_t n1, n2;
  } Cases[] = {
      // no row
      {"SELECT A, B FROM T WHERE A = 99", assCompleteOnly, false, -1, -2},
      {"SELECT A, B FROM T WHERE A = 99", assAllowNullFields, false, -1, -2},
      {"SELECT A, B FROM T WHERE A = 99", assAllowNullFieldsAndNoRecords, true, -1, -2},
      // a NULL field: the others are copied
      {"SELECT A, B FROM T", assCompleteOnly, false, 1, -2},
      {"SELECT A, B FROM T", assAllowNullFields, true, 1, -2},
      {"SELECT A, B FROM T", assAllowNullFieldsAndNoRecords, true, 1, -2},
      // fewer columns than asked counts as no row
      {"SELECT A FROM T", assAllowNullFields, false, -1, -2},
      {"SELECT A FROM T", assAllowNullFieldsAndNoRecords, true, -1, -2},
      // extra columns are ignored
      {"SELECT A, D, C, B FROM T", assCompleteOnly, true, 1, 3},
  };
  for (const TCase& C : Cases) {
    // 77 is neither a default nor a stored value, so a variable the helper left untouched would
    // show up.
    int32_t n1 = 77, n2 = 77;
    EXPECT_EQ(C.bResult, m_Dm->DbGet2IntDef(C.pSql, n1, n2, C.Allowed, -1, -2)) << C.pSql << " " << int(C.Allowed);
    EXPECT_EQ(C.n1, n1) << C.pSql;
    EXPECT_EQ(C.n2, n2) << C.pSql;
  }
  // Three columns, the middle one NULL.
  int32_t a, b, d;
  // A NULL in the middle does not stop the copying: B falls back to 20, but D after it is still
  // read as 3.
  EXPECT_FALSE(m_Dm->DbGet3IntDef("SELECT A, B, D FROM T", a, b, d, assCompleteOnly, 10, 20, 30));
  EXPECT_EQ(1, a);
  EXPECT_EQ(20, b);
  EXPECT_EQ(3, d);
}

// The helpers bind the literal keys of a text themselves; what they answer must be
// what the text as written answers.
TEST_F(TSqlHelperTest, LiteralKeysAnswerAsTheTextAsWritten) {
  m_Dm->DbExecSQL("INSERT INTO T VALUES (1, 10, 'z', 0), (2, 20, 'a', 1), (3, 30, 'it''s', 2), (4, 40, '2', 3)");
  // Each text holds a literal that would change the answer if it were bound wrongly. In ORDER BY 1
  // the number names a column; as a bound value it would be a constant and sort nothing, while the
  // text as written gives '2' first. The typeof case must give "integer1" for row 4.
  const char* Cases[] = {
      "SELECT C FROM T WHERE A = 2",
      "SELECT C FROM T WHERE A=3 AND B>=30",
      "SELECT C FROM T WHERE C = 'it''s'",
      "SELECT C FROM T WHERE A = '2'",         // the column's affinity applies to the value
      "SELECT A FROM T WHERE C = 2",           // and to a number against text
      "SELECT C FROM T WHERE A > 0 ORDER BY 1",  // a column number, not a value
      "SELECT C FROM T WHERE A > 0 GROUP BY C ORDER BY 1 DESC",
      "SELECT C FROM T WHERE A = 1 + 1",
      "SELECT C FROM T WHERE A = 7 / 2",
      "SELECT C FROM T WHERE A = -3 + 6",
      "SELECT C FROM T WHERE A = 0x2",
      "SELECT C FROM T WHERE B = 2.0e1",
      "SELECT C FROM T WHERE A IN (3, 4) AND D <> 2",
      "SELECT 'A = 1' || C FROM T WHERE A = 4",
      "SELECT C FROM T WHERE A = 4 -- and nothing else",
      "SELECT C FROM T WHERE A = 9223372036854775807",
      "SELECT C FROM T WHERE T.A = 2 AND T.C != 'z'",
      "SELECT typeof(A = 2) || (B = 40) FROM T WHERE A == 4",
      "SELECT C FROM T WHERE A = 2; SELECT C FROM T WHERE A = 3",
  };
  for (const char* pSql : Cases) {
    std::string sWritten = "<none>";
    {
      // Runs the text unchanged on the connection as the reference. The block ends this statement
      // before the helper runs the same text.
      TSqlStatement Q(m_Dm->dbLocal, pSql);
      if (Q.Step()) sWritten = Q.ColumnText(0);
    }
    EXPECT_EQ(sWritten, m_Dm->DbGetStrDef(pSql, "<none>")) << pSql;
  }
  // A text the engine refuses fails with the engine's own message on it.
  const char* pBad = "SELECT C FROM T WHERE A = 1 AND";
  std::string sWritten;
  try {
    TSqlStatement Q(m_Dm->dbLocal, pBad);
  } catch (const ESqliteError& e) {
    sWritten = e.what();
  }
  // Stays empty when the engine accepted the text after all; the comparison below would then mean
  // nothing.
  ASSERT_FALSE(sWritten.empty());
  try {
    m_Dm->DbGetInt(pBad);
    FAIL();
  } catch (const ESqliteError& e) {
    EXPECT_EQ(sWritten, e.what());
  }
}

TEST_F(TSqlHelperTest, TextsThatDifferOnlyInTheirKeysShareOneStatement) {
  m_Dm->DbExecSQL("INSERT INTO T VALUES (1, 10, 'a', 0), (2, 20, 'b', 1)");
  // This call puts the statement for this shape of text in the cache before the count is taken.
  // The 50 texts in the loop differ from it only in their literals and must add nothing.
  m_Dm->DbGetIntDef("SELECT B FROM T WHERE A = 1 AND C = 'a'", 0);
  const size_t nKept = m_Dm->dbLocal.CachedStatementCount();
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(i == 2 ? 20 : -1, m_Dm->DbGetIntDef("SELECT B FROM T WHERE A = " + std::to_string(i) + " AND C = 'b'", -1));
  std::string s;
  int32_t n = 0;
  for (int i = 0; i < 3; ++i) {
    const bool bRow = m_Dm->DbGet1Str1IntDef("SELECT C, B FROM T WHERE A = " + std::to_string(i), s, n,
                                             assCompleteOnly, "-", -1);
    EXPECT_EQ(i > 0, bRow);
    EXPECT_EQ(i == 0 ? "-" : i == 1 ? "a" : "b", s);
    // Gives -1, 10 and 20 for i = 0, 1 and 2: the default first, then the two stored values of B.
    EXPECT_EQ(i * 10 - (i == 0), n);
  }
  // The one extra statement is the second shape, SELECT C, B, shared by its three texts.
  EXPECT_EQ(nKept + 1, m_Dm->dbLocal.CachedStatementCount());
}

// More than one row is not an error for these getters, so the ORDER BY of the text decides which
// row is answered.
TEST_F(TSqlHelperTest, SeveralRowsGiveTheFirstRow) {
  m_Dm->DbExecSQL("INSERT INTO T VALUES (1, 2, 'a', 0), (5, 6, 'b', 0)");
  int32_t n1, n2;
  std::string s;
  EXPECT_TRUE(m_Dm->DbGet2IntDef("SELECT A, B FROM T ORDER BY A", n1, n2, assCompleteOnly, 0, 0));
  EXPECT_EQ(1, n1);
  EXPECT_EQ(2, n2);
  EXPECT_TRUE(m_Dm->DbGet1Str2IntDef("SELECT C, A, B FROM T ORDER BY A DESC", s, n1, n2, assCompleteOnly, "", 0, 0));
  EXPECT_EQ("b", s);
  EXPECT_EQ(5, n1);
  EXPECT_EQ(1, m_Dm->DbGetInt("SELECT A FROM T ORDER BY A"));
}

TEST_F(TSqlHelperTest, SingleValueGetters) {
  EXPECT_EQ(0, m_Dm->DbGetInt("SELECT COUNT(*) FROM T"));
  // MAX over no rows is NULL: missing.
  try {
    // An aggregate over no rows still returns one row, holding NULL. DbGetInt treats that like no
    // row and throws, while DbGetIntDef gives its default.
    m_Dm->DbGetInt("SELECT MAX(A) FROM T");
    FAIL();
  } catch (const EZqError& E) {
    EXPECT_STREQ("DbGetInt bad find", E.what());
  }
  EXPECT_EQ(-5, m_Dm->DbGetIntDef("SELECT MAX(A) FROM T", -5));
  m_Dm->DbExecSQL("INSERT INTO T VALUES (4, 2, 'x', 0)");
  // Two columns count as missing although a row exists.
  EXPECT_EQ(-5, m_Dm->DbGetIntDef("SELECT A, B FROM T", -5));
  EXPECT_THROW(m_Dm->DbGetInt("SELECT A, B FROM T"), EZqError);
  EXPECT_THROW(m_Dm->DbGetStr("SELECT C FROM T WHERE A = 0"), EZqError);
  EXPECT_EQ("dflt", m_Dm->DbGetStrDef("SELECT C FROM T WHERE A = 0", "dflt"));
  EXPECT_DOUBLE_EQ(2.5, m_Dm->DbGetFloat("SELECT A / 1.6 FROM T"));
  EXPECT_THROW(m_Dm->DbGetFloat("SELECT MAX(A) FROM T WHERE A > 9"), EZqError);
  EXPECT_EQ("", m_Dm->DbGetStr("SELECT ''"));  // an empty text is not NULL
}

TEST_F(TSqlHelperTest, ParametersBindByPositionAsText) {
  // Names carry no meaning: the first distinct name takes the first value.
  const std::string sEvil = "x'); DROP TABLE T; --";
  EXPECT_EQ(1, m_Dm->DbExecSQL("INSERT INTO T (A, C) VALUES (7, :P)", {sEvil}));
  // :P occurs twice but is one parameter, so two values are enough: "y" for both places and "12"
  // for :P2. D is an INTEGER column, so its affinity turns the text "12" into the number read back
  // below.
  EXPECT_EQ(1, m_Dm->DbExecSQL("UPDATE T SET C = :P, D = :P2 WHERE A = 7 AND C <> :P", {"y", "12"}));
  EXPECT_EQ(12, m_Dm->DbGetIntFmt("SELECT D FROM T WHERE C = :Q", {"y"}));
  EXPECT_EQ("y", m_Dm->DbGetStrFmt("SELECT C FROM T WHERE D = :P1", {"12"}));
  // The strange text was stored as plain data and then replaced by "y", so searching for it finds
  // nothing and gives the default.
  EXPECT_EQ(-1, m_Dm->DbGetIntFmtDef("SELECT D FROM T WHERE C = :P1", {sEvil}, -1));
  EXPECT_THROW(m_Dm->DbGetStrFmt("SELECT C FROM T WHERE C = :P1", {"none"}), EZqError);
  int32_t n1, n2;
  EXPECT_TRUE(m_Dm->DbGet2IntFmtDef("SELECT A, D FROM T WHERE C = :P1", {"y"}, n1, n2, assCompleteOnly, 0, 0));
  EXPECT_EQ(7, n1);
  EXPECT_EQ(12, n2);
  // More values than parameters fail before anything runs.
  EXPECT_THROW(m_Dm->DbExecSQL("DELETE FROM T WHERE C = :P1", {"y", "extra"}), EZqError);
  EXPECT_EQ(1, m_Dm->DbGetInt("SELECT COUNT(*) FROM T"));
}

TEST_F(TSqlHelperTest, WriteGuardBlocksEveryStatement) {
  TRefusingGuard Guard;
  m_Dm->SetWriteGuard(&Guard);
  // BEGIN and COMMIT are guarded like any other statement. COMMIT without an open transaction
  // would be an engine error, so getting the guard's message shows that the guard is asked first.
  for (const char* pSql : {"BEGIN TRANSACTION", "COMMIT", "INSERT INTO T (A) VALUES (1)", "DELETE FROM T"}) {
    try {
      m_Dm->DbExecSQL(pSql);
      FAIL() << pSql;
    } catch (const EZqError& E) {
      EXPECT_STREQ("U heeft momenteel alleen leesrechten. Deze actie is niet toegestaan.", E.what());
      EXPECT_EQ(HC_INFORMATION, E.HelpContext());
    }
  }
  EXPECT_THROW(m_Dm->DbExecSQL("INSERT INTO T (C) VALUES (:P1)", {"a"}), EZqError);
  // Four statements from the loop and the one with a parameter.
  EXPECT_EQ(5, Guard.m_nCalls);
  EXPECT_FALSE(m_Dm->dbLocal.InTransaction());
  // Getters are never guarded.
  EXPECT_EQ(0, m_Dm->DbGetInt("SELECT COUNT(*) FROM T"));
  m_Dm->SetWriteGuard(nullptr);
  EXPECT_EQ(1, m_Dm->DbExecSQL("INSERT INTO T (A) VALUES (1)"));
}

TEST_F(TSqlHelperTest, TransactionGuardRollsBackUnlessCommitted) {
  {
    TSqlTransaction Tx = m_Dm->StartTransaction();
    m_Dm->DbExecSQL("INSERT INTO T (A) VALUES (1)");
  }
  EXPECT_EQ(0, m_Dm->DbGetInt("SELECT COUNT(*) FROM T"));
  try {
    TSqlTransaction Tx = m_Dm->StartTransaction();
    m_Dm->DbExecSQL("INSERT INTO T (A) VALUES (2)");
    // The throw leaves the try block before Commit() is reached. Tx is destroyed on the way out,
    // which takes row 2 back before the handler runs.
    m_Dm->DbExecSQL("INSERT INTO NO_SUCH_TABLE VALUES (1)");
    Tx.Commit();
  } catch (const ESqliteError&) {
  }
  EXPECT_EQ(0, m_Dm->DbGetInt("SELECT COUNT(*) FROM T"));
  EXPECT_FALSE(m_Dm->dbLocal.InTransaction());
  {
    TSqlTransaction Tx = m_Dm->StartTransaction();
    m_Dm->DbExecSQL("INSERT INTO T (A) VALUES (3)");
    Tx.Commit();
  }
  EXPECT_EQ(3, m_Dm->DbGetInt("SELECT A FROM T"));
}

TEST_F(TSqlHelperTest, RowHelpers) {
  std::string s;
  // No rows give an empty text, without the separators that stIncludeStartEndSep would otherwise
  // put around the values.
  EXPECT_EQ(0, m_Dm->DbGetSeparatedStrings("SELECT C FROM T", s, "|", stIncludeStartEndSep));
  EXPECT_EQ("", s);
  m_Dm->DbExecSQL("INSERT INTO T (A, B, C) VALUES (0, 10, 'a'), (1, NULL, 'b'), (3, 30, 'c')");
  EXPECT_EQ(3, m_Dm->DbGetSeparatedStrings("SELECT C FROM T ORDER BY A", s, "|", stExcludeStartEndSep));
  EXPECT_EQ("a|b|c", s);
  m_Dm->DbGetSeparatedStrings("SELECT C FROM T ORDER BY A", s, "|", stIncludeStartEndSep);
  EXPECT_EQ("|a|b|c|", s);

  try {
    // A holds 0, 1 and 3. Each value must be one more than the one before, so after 1 the check
    // expects 2 and stops at 3. This relies on the ORDER BY.
    m_Dm->DbAssertConsecutiveRangeFromFirst("SELECT A FROM T ORDER BY A", 0, 2147483647);
    FAIL();
  } catch (const EZqError& E) {
    EXPECT_STREQ("Invalid range: expected 2, found 3", E.what());
  }
  try {
    // Here 0 and 1 do follow each other, but 1 lies above the upper limit of 0 given as the last
    // argument.
    m_Dm->DbAssertConsecutiveRangeFromFirst("SELECT A FROM T WHERE A < 2 ORDER BY A", 0, 0);
    FAIL();
  } catch (const EZqError& E) {
    EXPECT_STREQ("Invalid range: found 1 > 0", E.what());
  }
  // An empty result passes: there is nothing that could break the sequence.
  m_Dm->DbAssertConsecutiveRangeFromFirst("SELECT A FROM T WHERE A > 99", 0, 0);

  TDbList L{{"old", false, 0}};
  // With false the rows are added behind "old", and with true, further down, the list is emptied
  // first. The returned number counts the rows read, so it is 3 here although the list holds 4.
  EXPECT_EQ(3, m_Dm->DbGetList("SELECT C, B FROM T ORDER BY A", L, false));
  ASSERT_EQ(4u, L.size());
  EXPECT_EQ("old", L[0].sText);
  EXPECT_TRUE(L[1].bHasObject);
  EXPECT_EQ(10, L[1].nObject);
  // From the first row whose second column is no integer, no objects for the rest.
  EXPECT_FALSE(L[2].bHasObject);
  EXPECT_FALSE(L[3].bHasObject);
  EXPECT_EQ(3, m_Dm->DbGetList("SELECT C FROM T ORDER BY A", L, true));
  ASSERT_EQ(3u, L.size());
  EXPECT_FALSE(L[0].bHasObject);

  std::vector<std::string> NV;
  EXPECT_EQ(3, m_Dm->DbGetNameValueList("SELECT C, A FROM T ORDER BY A", NV, true, "="));
  EXPECT_EQ((std::vector<std::string>{"a=0", "b=1", "c=3"}), NV);
}

TEST_F(TSqlHelperTest, EngineErrorsPassThrough) {
  // A new database already has a GEMEENTEN row with code 0, so this insert breaks the key.
  EXPECT_THROW(m_Dm->DbExecSQL("INSERT INTO GEMEENTEN (FCODE) VALUES (0)"), ESqliteError);
  EXPECT_THROW(m_Dm->DbGetInt("SELEKT 1"), ESqliteError);
}

TEST_F(TSqlHelperTest, AGuardThatStartsRefusingCannotKeepATransactionOpen) {
  // The write right is lost halfway (the sync endpoint took it): the rollback still ends it.
  class TLosesTheRight : public IDbWriteGuard {
   public:
    void CheckAndStampBeforeWrite_Exp(const std::string& sMsg) override {
      if (bRefuse) throw EZqError(sMsg, HC_INFORMATION);
    }
    bool bRefuse = false;
  } Guard;
  m_Dm->SetWriteGuard(&Guard);
  {
    TSqlTransaction Tx = m_Dm->StartTransaction();
    m_Dm->DbExecSQL("INSERT INTO T (A) VALUES (1)");
    {
      TSqlTransaction Sp = m_Dm->StartNestedTransaction("INNER");
      m_Dm->DbExecSQL("INSERT INTO T (A) VALUES (2)");
      Guard.bRefuse = true;
      // The refused insert leaves both transactions open. At the end of this block the savepoint
      // is rolled back although the guard still refuses, which removes row 2 and keeps row 1.
      EXPECT_THROW(m_Dm->DbExecSQL("INSERT INTO T (A) VALUES (3)"), EZqError);
    }
    EXPECT_TRUE(m_Dm->dbLocal.InTransaction());
    EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM T"), 1);  // only the savepoint's rows went
    // Commit() does ask the guard and fails, so Tx is still uncommitted when its scope ends and
    // its destructor takes row 1 back.
    EXPECT_THROW(Tx.Commit(), EZqError);
  }
  EXPECT_FALSE(m_Dm->dbLocal.InTransaction());
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM T"), 0);
  // Guard is a local object and m_Dm outlives this test body, so the pointer must be cleared
  // before Guard is gone.
  m_Dm->SetWriteGuard(nullptr);
}

// A failing disk makes the engine end the whole transaction itself: the rollback that
// follows, of the transaction or of a savepoint in it, undoes nothing and keeps the fault.
TEST_F(TSqlHelperTest, ARollbackAfterTheEngineEndedTheTransactionKeepsItsFault) {
  // Install() comes before the reopening, so that the connection under test is opened with it in
  // place.
  TSqliteWriteFault::Install();
  m_Dm->CloseDatabase();
  m_Dm->OpenDatabase(DbFile(), Secrets());
  // T went away with the closed connection. F is an ordinary table, so that a write to it reaches
  // the database file.
  m_Dm->DbExecSQL("CREATE TABLE F (A INTEGER)");
  for (const bool bSavepoint : {false, true}) {
    SCOPED_TRACE(bSavepoint ? "savepoint" : "transaction");
    int nCode = 0;
    TSqlTransaction Tx = m_Dm->StartTransaction();
    // Filled only in the second round. Declared after Tx, it is destroyed first, so the savepoint
    // ends before the transaction around it.
    std::optional<TSqlTransaction> Sp;
    if (bSavepoint) Sp.emplace(m_Dm->StartNestedTransaction("INNER"));
    try {
      // Lives only inside the try block, so it is already gone when the handler does its rollbacks
      // and when the next round starts.
      TSqliteWriteFault Fault;
      m_Dm->DbExecSQL("INSERT INTO F VALUES (1)");
      ADD_FAILURE() << "the write went through";
    } catch (const ESqliteError& E) {
      nCode = E.ResultCode();
      // Checked before any rollback is called: the engine itself has ended the transaction.
      EXPECT_FALSE(m_Dm->dbLocal.InTransaction());
      if (Sp) {
        EXPECT_NO_THROW(Sp->Rollback());
      }
      EXPECT_NO_THROW(Tx.Rollback());
    }
    // The low byte is the primary result code; the bits above it tell which kind of I/O error it
    // was. For example, SQLITE_IOERR_WRITE is 778, and 778 & 0xff gives 10, SQLITE_IOERR. If
    // nothing was thrown, nCode is still 0 and this fails.
    EXPECT_EQ(nCode & 0xff, SQLITE_IOERR);
  }
  // The database works on.
  m_Dm->DbExecSQL("INSERT INTO F VALUES (2)");
  // A sum of 2 shows that neither of the two failed inserts of 1 was kept.
  EXPECT_EQ(m_Dm->DbGetInt("SELECT SUM(A) FROM F"), 2);
}

}  // namespace
