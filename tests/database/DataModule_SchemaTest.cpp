/*
 * Checks what a newly created database holds: its tables and keys, the rows it starts with and the
 * calendar of periods, mostly by querying sqlite_master and the tables through the fixture's m_Dm.
 * Rules that the CREATE texts only promise, such as cascades and unique names, are also tried out
 * with real inserts, updates and deletes. Where a second or a failing creation is needed, a test
 * makes its own TDM in a temporary directory. The last test drives TDbCreateBuilder directly,
 * whose calls must come in the order First, Mid, Last.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string_view>

#include "components/ZQUtils.h"
#include "database/DbSchema.h"
#include "support/DbFixture.h"

namespace {

using TSchemaTest = TDbFixture;

// The set lists the 15 tables that keep a rowid; the other 21 of the 36 must be declared WITHOUT
// ROWID. A new table therefore changes the total and either the set or the last count. The name
// filter leaves out SQLite's own tables, such as the sqlite_sequence that AUTOINCREMENT brings
// along.
TEST_F(TSchemaTest, TablesAndRowidKinds) {
  TDbList L;
  EXPECT_EQ(36, m_Dm->DbGetList("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'",
                                L, true));
  const std::set<std::string> RowTables = {"PRODUCTEN", "PRODCODES", "XML_PATHS", "MEXTRA_LINKS",
                                           "KEYGEN",    "SETTINGS",  "USERS",     "PROD_SCORES", "REPLY_OWED",
                                           "CLAIM_FILE", "UREN_PROD_SUM", "MSG_MAYBE_SENT", "OUTBOX_FILE",
                                           "INBOX_FILE", "DC_KEPT"};
  int nWithoutRowid = 0;
  for (const TDbListItem& T : L) {
    const std::string sSql = m_Dm->DbGetStrFmt("SELECT sql FROM sqlite_master WHERE name = :P1", {T.sText});
    const bool bWithoutRowid = sSql.find("WITHOUT ROWID") != std::string::npos;
    EXPECT_EQ(!RowTables.count(T.sText), bWithoutRowid) << T.sText;
    nWithoutRowid += bWithoutRowid;
  }
  EXPECT_EQ(21, nWithoutRowid);
  EXPECT_NE(std::string::npos,
            m_Dm->DbGetStr("SELECT sql FROM sqlite_master WHERE name = 'MEXTRA_LINKS'").find("AUTOINCREMENT"));
}

TEST_F(TSchemaTest, NamedConstraintsAndActions) {
  std::string sAll;
  m_Dm->DbGetSeparatedStrings("SELECT sql FROM sqlite_master WHERE type = 'table'", sAll, "\n", stExcludeStartEndSep);
  // The trailing space in the searched text makes the match exact: without it PK_MP would also be
  // found in PK_MP317.
  for (const char* pName :
       {"UN_NAAM", "UN_DEBNBR", "FK_PRD_CL", "FK_PRD_GM", "FK_MSG_GM", "FK_DC_GEM", "FK_DC_CL", "FK_DC_MH", "PK_MR",
        "FK_MR_MSG", "UN_XP_PATH", "PK_MX", "FK_MX_MSG", "FK_MX_PIDX", "FK_MH303_M", "FK_MH303_DC", "FK_MH3057_MSG",
        "PK_MP317", "FK_MP317_M", "PK_UUR", "FK_UUR_PR", "FK_UUR_DC", "PK_MC", "FK_MC_M", "FK_MC_DC", "PK_MP",
        "FK_MP_M", "FK_MP_P", "PK_MP301", "FK_MP301_M", "FK_MP301_P", "FK_ML_C", "FK_ML_P", "UN_AP", "FK_AP_P",
        "PK_MP303L", "FK_MP303L_M", "FK_MP303L_P", "FK_MP303L_AP", "FK_K_GM", "PK_PRDCON", "FK_PRDCON_PRD",
        "FK_PRDCON_CON", "PK_PER", "PK_PPREM", "FK_PPREM_PR", "US_NAME", "PK_PRDSCR", "FK_PRDSCR_PRD"})
    EXPECT_NE(std::string::npos, sAll.find(std::string("CONSTRAINT ") + pName + " ")) << pName;

  // Cascade, update-only and no action, as the keys are declared.
  m_Dm->DbExecSQL("INSERT INTO PRODUCTEN (FID) VALUES (1000)");
  // FSTAD 0 matches the GEMEENTEN row with code 0 that a new database already has, so no town has
  // to be inserted first.
  m_Dm->DbExecSQL("INSERT INTO DC (FID, FSTAD) VALUES (1000, 0)");
  m_Dm->DbExecSQL("INSERT INTO UREN (FPROD, FDATUM, FDC, FRVOL) VALUES (1000, 45000, 1000, 1.5)");
  m_Dm->DbExecSQL("INSERT INTO PROD_PERIOD_REMARKS (FPROD, FPERIOD_ID) VALUES (1000, 5)");
  // A trajectory with hours cannot be deleted.
  EXPECT_THROW(m_Dm->DbExecSQL("DELETE FROM PRODUCTEN WHERE FID = 1000"), ESqliteError);
  // The UREN row is what blocked the delete. Once it is gone the same delete succeeds and takes
  // the PROD_PERIOD_REMARKS row with it.
  m_Dm->DbExecSQL("DELETE FROM UREN");
  m_Dm->DbExecSQL("DELETE FROM PRODUCTEN WHERE FID = 1000");
  EXPECT_EQ(0, m_Dm->DbGetInt("SELECT COUNT(*) FROM PROD_PERIOD_REMARKS"));  // cascade
  // Unique names.
  m_Dm->DbExecSQL("INSERT INTO GEMEENTEN (FCODE, FNAAM) VALUES (363, 'Amsterdam')");
  EXPECT_THROW(m_Dm->DbExecSQL("INSERT INTO GEMEENTEN (FCODE, FNAAM) VALUES (364, 'Amsterdam')"), ESqliteError);
  // Cascade on update reaches the children.
  m_Dm->DbExecSQL("INSERT INTO CONTRACTEN (FID, FSTAD) VALUES (1000, 363)");
  // The contract follows its town from 363 to 365. The insert after it names town 9999, which has
  // no row, and is refused.
  m_Dm->DbExecSQL("UPDATE GEMEENTEN SET FCODE = 365 WHERE FCODE = 363");
  EXPECT_EQ(365, m_Dm->DbGetInt("SELECT FSTAD FROM CONTRACTEN WHERE FID = 1000"));
  EXPECT_THROW(m_Dm->DbExecSQL("INSERT INTO CONTRACTEN (FID, FSTAD) VALUES (1001, 9999)"), ESqliteError);
}

TEST_F(TSchemaTest, SeedRows) {
  EXPECT_EQ(1, m_Dm->DbGetInt("SELECT COUNT(*) FROM SETTINGS"));
  std::string sFmt, sUuid, sAes;
  int32_t nVer, nNext;
  // ASSERT rather than EXPECT, because the checks below are pointless when the row is missing or
  // one of the five fields is NULL.
  ASSERT_TRUE(m_Dm->DbGet3Str2IntDef("SELECT FINV_FMT, FUUID, FAES, FDB_VERSIE, FDC_NEXT_YNR FROM SETTINGS", sFmt,
                                     sUuid, sAes, nVer, nNext, assCompleteOnly, "", "", "", 0, 0));
  EXPECT_EQ(DB_VERSION_NEW, nVer);
  EXPECT_EQ("<JAAR><NR=4>", sFmt);
  EXPECT_EQ(196600001, nNext);
  EXPECT_EQ(36u, sUuid.size());
  for (char c : sUuid) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-') << sUuid;
  EXPECT_EQ(64u, sAes.size());
  EXPECT_EQ(std::string_view(DB_FAES_ALPHABET).size(), 84u);
  EXPECT_EQ(sAes.find_first_not_of(DB_FAES_ALPHABET), std::string::npos) << "only characters of the alphabet";
  // The column default applies only to a row written without the column.
  m_Dm->DbExecSQL("INSERT INTO SETTINGS (FDB_VERSIE) VALUES (1)");
  EXPECT_EQ("<JAAR>.<NR=4>", m_Dm->DbGetStr("SELECT FINV_FMT FROM SETTINGS WHERE FDB_VERSIE = 1"));

  int32_t nDeb, nAan;
  EXPECT_TRUE(m_Dm->DbGet2IntDef("SELECT FDEBITEURNR, FAAN FROM CLIENTEN WHERE FBSN = 0", nDeb, nAan,
                                 assCompleteOnly, -1, -1));
  EXPECT_EQ(0, nDeb);
  EXPECT_EQ(0, nAan);
  EXPECT_EQ(1, m_Dm->DbGetInt("SELECT FDECLARE_TYPE FROM GEMEENTEN WHERE FCODE = 0"));
  m_Dm->DbExecSQL("INSERT INTO XML_PATHS (FPATH) VALUES ('Bericht/Header')");
  // The first path stored gets index 1, so the table starts out empty.
  EXPECT_EQ(1, m_Dm->DbGetInt("SELECT FIDX FROM XML_PATHS WHERE FPATH = 'Bericht/Header'"));

  // A second database never shares the secrets.
  TTempDir Other;
  // Declared after Other and so destroyed before it: the data module goes while its directory
  // object still exists.
  TDM Dm2;
  const std::string sFile2 = (Other.Path() / DB_FILE_NAME).string();
  Dm2.CreateNewDatabaseFile(sFile2, m_Secrets);
  Dm2.OpenDatabase(sFile2, m_Secrets);
  EXPECT_NE(sUuid, Dm2.DbGetStr("SELECT FUUID FROM SETTINGS"));
  // Every generator of a new administration gives 1000 first (the fixture's start apart).
  EXPECT_EQ(7, Dm2.DbGetInt("SELECT COUNT(*) FROM KEYGEN WHERE FNEW_KEY = 999 AND FBUSYCODE = 0"));
  EXPECT_NE(sAes, Dm2.DbGetStr("SELECT FAES FROM SETTINGS"));
}

// Walks both kinds of period in FID order. Numbers must run from 1 without a hole, and each period
// must start on the day after the previous one ended, so a gap and an overlap both fail.
TEST_F(TSchemaTest, PeriodsCoverBothKindsWithoutGaps) {
  for (int nIsMonth : {0, 1}) {
    TSqlStatement Q(m_Dm->dbLocal,
                    "SELECT FID, FFIRSTDATE, FLASTDATE FROM PERIODS WHERE FISMONTH = " + std::to_string(nIsMonth) +
                        " ORDER BY FID");
    int nExpectId = 1;
    int32_t nExpectFirst = nIsMonth ? EncodeDate(2015, 1, 1) : EncodeDate(2014, 12, 29);
    int32_t nLast = 0;
    while (Q.Step()) {
      EXPECT_EQ(nExpectId, Q.ColumnInt(0));
      EXPECT_EQ(nExpectFirst, Q.ColumnInt(1)) << nIsMonth << " " << nExpectId;
      EXPECT_LE(Q.ColumnInt(1), Q.ColumnInt(2));
      nLast = Q.ColumnInt(2);
      nExpectFirst = nLast + 1;
      ++nExpectId;
    }
    // nExpectId ends one past the last period. Months: 46 years of 12 give 552. The other kind has
    // 13 periods a year for 2015 to 2020 and 12 a year from 2021 to 2060: 78 + 480 = 558.
    EXPECT_EQ(nIsMonth ? 553 : 559, nExpectId);
    EXPECT_EQ(EncodeDate(2060, 12, 31), nLast);
  }
  // The cases sit where the rhythm changes. For kind 0, period 1 is 28 days (42002 to 42029),
  // period 13 stretches to 35 days, and period 78 stops on 31 December 2020. From period 79 on, it
  // runs by calendar month, so 79 has the same dates as month 73.
  struct TCase {
    int nIsMonth, nId;
    int32_t nFirst, nLast;
  } Cases[] = {
      {0, 1, 42002, 42029},
      {0, 13, EncodeDate(2015, 11, 30), EncodeDate(2016, 1, 3)},
      {0, 14, EncodeDate(2016, 1, 4), EncodeDate(2016, 1, 31)},
      {0, 78, 44165, 44196},
      {0, 79, 44197, 44227},
      {0, 558, 58776, 58806},
      {1, 1, 42005, 42035},
      {1, 72, EncodeDate(2020, 12, 1), EncodeDate(2020, 12, 31)},
      {1, 73, 44197, 44227},
      {1, 552, 58776, 58806},
  };
  for (const TCase& C : Cases) {
    int32_t nFirst, nLast;
    ASSERT_TRUE(m_Dm->DbGet2IntDef(FormatUS("SELECT FFIRSTDATE, FLASTDATE FROM PERIODS WHERE FISMONTH = %d AND "
                                            "FID = %d",
                                            C.nIsMonth, C.nId),
                                   nFirst, nLast, assCompleteOnly, 0, 0));
    EXPECT_EQ(C.nFirst, nFirst) << C.nIsMonth << "/" << C.nId;
    EXPECT_EQ(C.nLast, nLast) << C.nIsMonth << "/" << C.nId;
  }
}

TEST_F(TSchemaTest, FailedCreationLeavesNoFile) {
  TTempDir Dir;
  const std::string sFile = (Dir.Path() / DB_FILE_NAME).string();
  TDM Dm2;
  // Every statement is refused halfway: nothing appears under the real name.
  class TRefuseAfter : public IDbWriteGuard {
   public:
    void CheckAndStampBeforeWrite_Exp(const std::string& s) override {
      // Lets 40 calls pass and throws on the 41st, so creation breaks off when part of the work is
      // already done.
      if (++m_n > 40) throw EZqError(s, HC_INFORMATION);
    }
    int m_n = 0;
  } Guard;
  Dm2.SetWriteGuard(&Guard);
  EXPECT_THROW(Dm2.CreateNewDatabaseFile(sFile, m_Secrets), EZqError);
  // The whole directory is checked, not just sFile, so a leftover under a temporary name would
  // fail the test too.
  EXPECT_TRUE(std::filesystem::is_empty(Dir.Path()));
  // An existing file is never overwritten.
  EXPECT_THROW(m_Dm->CreateNewDatabaseFile(m_sDbFile, m_Secrets), EZqError);
}

}  // namespace

namespace {

// The pieces go in with a double space, leading blanks and a line break, and must come out as one
// line with single spaces. SQLite keeps the text from the table name onward as it was given, which
// makes the result readable in sqlite_temp_master; the word TEMP is not kept.
TEST_F(TSchemaTest, CreateBuilderJoinsLinesAndGuardsItsOrder) {
  TDbCreateBuilder B(*m_Dm);
  B.First("CREATE TEMP TABLE X (A  INTEGER,");
  B.Comment("ignored");
  B.Mid("   B TEXT\r\n");
  B.Last("DEFAULT 'q')");
  // Leaving B out shows that the DEFAULT handed to Last() became part of the statement that ran.
  m_Dm->DbExecSQL("INSERT INTO X (A) VALUES (1)");
  EXPECT_EQ("q", m_Dm->DbGetStr("SELECT B FROM X"));
  EXPECT_EQ("CREATE TABLE X (A INTEGER, B TEXT DEFAULT 'q')",
            m_Dm->DbGetStr("SELECT sql FROM sqlite_temp_master WHERE name = 'X'"));
  B.First("SELECT 1");
  try {
    // First() has left a statement open, so Single() may not start another. The error text names
    // First() even though Single() was called.
    B.Single("SELECT 2");
    FAIL();
  } catch (const EZqError& E) {
    EXPECT_STREQ("DMCreate: First() called without preceding Last()", E.what());
  }
}

}  // namespace
