#include <gtest/gtest.h>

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

}  // namespace
