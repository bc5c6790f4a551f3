#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

#include "platform/base/ZqError.h"
#include "platform/crypto/ZqHash.h"
#include "support/DbFixture.h"

namespace {

using TDbEncryptionTest = TDbFixture;

std::string RunCapture(const std::string& sCmd) {
  std::string sOut;
  FILE* p = popen(sCmd.c_str(), "r");
  if (!p) return sOut;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) sOut += buf;
  pclose(p);
  return sOut;
}

TEST_F(TDbEncryptionTest, FileCannotBeReadWithoutItsKey) {
  m_Dm->CloseDatabase();
  // Not a plain SQLite file: the header is encrypted too.
  EXPECT_EQ(std::string::npos, ReadTextFile(m_sDbFile).substr(0, 16).find("SQLite format 3"));
  TSqlConnection Conn;
  TSqlOpenParams P;
  P.sDatabase = m_sDbFile;
  EXPECT_THROW(Conn.Open(P), ESqliteError);  // no key: the engine reads it as plain SQLite
  P.sPageKey = "wrong key";
  EXPECT_THROW(Conn.Open(P), ESqliteError);
  P.sPageKey = m_Secrets.sPageKey;
  Conn.Open(P);
  TSqlStatement Q(Conn, "SELECT FDB_VERSIE FROM SETTINGS");
  ASSERT_TRUE(Q.Step());
  EXPECT_EQ(DB_VERSION_NEW, Q.ColumnInt(0));
}

TEST_F(TDbEncryptionTest, CommandLineClientOpensItWithTheKey) {
  m_Dm->CloseDatabase();
  if (std::system("command -v sqlcipher >/dev/null 2>&1") != 0) GTEST_SKIP() << "sqlcipher client missing";
  const std::string sScript = (m_TempDir.Path() / "cmd.sql").string();
  // The key goes through a file, never on the command line.
  WriteTextFile(sScript, "PRAGMA key = '" + m_Secrets.sPageKey + "';\nSELECT COUNT(*) FROM PERIODS;\n");
  std::string sOut = RunCapture("sqlcipher '" + m_sDbFile + "' < '" + sScript + "' 2>&1");
  EXPECT_NE(std::string::npos, sOut.find("1110")) << sOut;
  WriteTextFile(sScript, "PRAGMA key = 'wrong';\nSELECT COUNT(*) FROM PERIODS;\n");
  sOut = RunCapture("sqlcipher '" + m_sDbFile + "' < '" + sScript + "' 2>&1");
  EXPECT_EQ(std::string::npos, sOut.find("1110")) << sOut;
}

TEST_F(TDbEncryptionTest, ForeignKeysAndExclusiveLock) {
  // Foreign keys are enforced on every connection.
  EXPECT_THROW(m_Dm->DbExecSQL("INSERT INTO PRODUCTEN (FID, FBSN, FSTAD) VALUES (1000, 5, 0)"), ESqliteError);
  m_Dm->DbExecSQL("UPDATE CLIENTEN SET FHUISNR = FHUISNR + 1 WHERE FBSN = 0");
  // The first write keeps the file locked for a second connection.
  TSqlConnection Other;
  TSqlOpenParams P;
  P.sDatabase = m_sDbFile;
  P.sPageKey = m_Secrets.sPageKey;
  P.nBusyTimeoutMs = 50;
  EXPECT_THROW(
      {
        Other.Open(P);
        Other.ExecRaw("UPDATE CLIENTEN SET FHUISNR = FHUISNR + 1 WHERE FBSN = 0");
      },
      ESqliteError);
}

TEST_F(TDbEncryptionTest, EveryConnectionSyncsTheJournalsFolderAtACommit) {
  // EXTRA: the folder is synced after the journal's removal, so a commit stays committed.
  EXPECT_EQ(m_Dm->DbGetIntDef("PRAGMA synchronous", 0), 3);
  // The data module's other connections (the start's probe, the copy of a data folder move,
  // a new administration) open through the same connection class.
  const std::string sNew = (m_TempDir.Path() / "new.sdb").string();
  TDM Fresh;
  Fresh.CreateNewDatabaseFile(sNew, m_Secrets);
  Fresh.OpenDatabase(sNew, m_Secrets, TSqlLockingMode::slmExclusive);
  EXPECT_EQ(Fresh.DbGetIntDef("PRAGMA synchronous", 0), 3);
  TSqlConnection Other;
  TSqlOpenParams P;
  P.sDatabase = m_sDbFile;
  P.sPageKey = m_Secrets.sPageKey;
  Other.Open(P);
  TSqlStatement Q(Other, "PRAGMA synchronous");
  ASSERT_TRUE(Q.Step());
  EXPECT_EQ(Q.ColumnInt(0), 3);
}

class TDbSecretsTest : public TTvlTest {
 protected:
  void TearDown() override {
    unsetenv(DB_KEY_ENV);
    unsetenv(DB_USER_ENV);
    TTvlTest::TearDown();
  }
};

TEST_F(TDbSecretsTest, KeyFileAndEnvironmentReplaceTheDefault) {
  unsetenv(DB_KEY_ENV);
  unsetenv(DB_USER_ENV);
  const TDbSecrets Def = DefaultDbSecrets();
  EXPECT_FALSE(Def.sPageKey.empty());
  EXPECT_EQ(Def.sPageKey, ReadDbSecrets(m_TempDir.Str()).sPageKey);

  const auto KeyFile = m_TempDir.Path() / DB_KEY_FILE_NAME;
  WriteTextFile(KeyFile, "user=admin\nkey=file-key\n");
  chmod(KeyFile.c_str(), 0644);
  EXPECT_THROW(ReadDbSecrets(m_TempDir.Str()), EZqError);  // others may read it
  chmod(KeyFile.c_str(), 0600);
  TDbSecrets S = ReadDbSecrets(m_TempDir.Str());
  EXPECT_EQ("file-key", S.sPageKey);
  EXPECT_EQ("admin", S.sUserName);
  WriteTextFile(KeyFile, "  plain-key \n");
  EXPECT_EQ("plain-key", ReadDbSecrets(m_TempDir.Str()).sPageKey);
  WriteTextFile(KeyFile, "\n");
  EXPECT_THROW(ReadDbSecrets(m_TempDir.Str()), EZqError);

  WriteTextFile(KeyFile, "plain-key\n");
  setenv(DB_KEY_ENV, "env-key", 1);
  EXPECT_EQ("env-key", ReadDbSecrets(m_TempDir.Str()).sPageKey);
}

// Databases made with the installation defaults must keep opening: the values built
// at run time are those of every earlier version (compared by digest, never in the clear).
TEST(TDbDefaultSecrets, AreTheValuesEarlierDatabasesWereMadeWith) {
  const TDbSecrets Def = DefaultDbSecrets();
  EXPECT_EQ(ZqSha256Hex(Def.sUserName), "36009dcd39946eac235576588d6515415cff2d0652c79a4e77116eafeb479b8b");
  EXPECT_EQ(ZqSha256Hex(Def.sPageKey), "8b96ffb3e27613d81d357aa81af4efbbd4f552517725c787cc1ccdc4df7eb26e");
  EXPECT_TRUE(UsesDefaultDbKey(Def));
  EXPECT_FALSE(UsesDefaultDbKey({Def.sUserName, Def.sPageKey + "x"}));
}

}  // namespace
