/*
 * Drives UpdateDbToLatestVersion from older versions and checks the climb as well as the upkeep
 * done at each start. An old file is made backwards: a new database loses what later steps add and
 * gets an old version number, and after the upgrade its columns must equal those of a new one
 * again. Rows stored before the run show what the steps do to data. Tests of refusals and upkeep
 * mostly keep the present schema and change the version number, the rows, the files on disk or the
 * write guard.
 */
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

#include "components/ZQUtils.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DataModule_Texts.h"
#include "database/DbSchema.h"
#include "support/DbFixture.h"
#include "support/FakeDmShell.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using TColumn = std::tuple<std::string, std::string, int, std::string, int>;  // name, type, notnull, default, pk

// Takes a picture of the columns of each table that can be compared with ==. Columns are held in a
// set because an upgrade appends new ones at the end, so their order may differ from that of a new
// database. Indexes, triggers and foreign keys are outside the comparison.
std::map<std::string, std::set<TColumn>> ColumnSets(TSqlConnection& C) {
  std::map<std::string, std::set<TColumn>> M;
  // The names are collected first, in a block of their own, so that this query is closed before
  // the table queries run.
  std::vector<std::string> Tables;
  {
    TSqlStatement Q(C, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    while (Q.Step()) Tables.push_back(Q.ColumnText(0));
  }
  for (const std::string& t : Tables) {
    TSqlStatement Q(C, "PRAGMA table_info(" + t + ")");
    while (Q.Step())
      M[t].insert({Q.ColumnText(1), Q.ColumnText(2), Q.ColumnInt(3), Q.IsNull(4) ? "<null>" : Q.ColumnText(4),
                   Q.ColumnInt(5)});
  }
  return M;
}

// What each step adds (its target version, table, column); a fixture at version n
// lacks everything with a target above n.
struct TAdded {
  // The version that the step leads to, so a database at that version already has the addition.
  int nTarget;
  const char* pTable;
  const char* pColumn;  // nullptr: the step creates the table
};
// DowngradeTo undoes these entries. A step that adds a column or table needs its entry here as
// well; without it an old fixture would still hold the addition, and the step would either fail on
// it or go untested.
const std::vector<TAdded> kAdded = {
    {14, "MSG_HDR", "FSTAD_REF_NBR"}, {15, "SETTINGS", "FLOGIN_PWD"}, {16, "MSG_PROD_303_LINE", "FALWAYS_ALLOW_CHG"},
    {17, "PRODUCTEN", "FCODE_UNK_IMPORT"}, {18, "PROD_CONTRACT", nullptr}, {20, "SETTINGS", "FCOMM_TYPE"},
    {21, "SETTINGS", "FNO_PWD_WARN"}, {23, "PRODCODES", nullptr}, {24, "PRODUCTEN", "FEDIT_EURO_AS_PCT"},
    {24, "SETTINGS", "FEDIT_EURO_AS_PCT"}, {25, "SETTINGS", "FSOAP_PULL_TYPE"}, {26, "MSG_HDR", "FUUID"},
    {27, "SETTINGS", "FSOAP_CONFIRM_RCV"}, {29, "PRODUCTEN", "FREMARKS"}, {30, "SETTINGS", "FDB_ID"},
    {31, "SETTINGS", "FSOAP_SND_ROL"}, {32, "SETTINGS", "FDC_NEXT_YNR"}, {33, "SETTINGS", "FAUTOBAK_DIR"},
    {34, "PRODUCTEN", "FDC_PERIODE"}, {38, "USERS", nullptr}, {39, "PROD_SCORES", nullptr},
    {40, "SETTINGS", "FCOMPANY"}, {41, "SETTINGS", "FINFCARE_KEY"}, {42, "SETTINGS", "FS1PLAN"},
    {42, "PRODUCTEN", "FS1PLAN_CODE"}, {43, "SETTINGS", "FFIX"}, {44, "SETTINGS", "FSTRAAT"},
    {44, "SETTINGS", "FHUISNR"}, {44, "SETTINGS", "FPOSTCODE"}, {44, "SETTINGS", "FWOONPLAATS"},
    {45, "MSG_HDR_3057", nullptr}, {46, "MSG_RESEND", nullptr}, {47, "GEMEENTEN", "FDEB_TYPE"},
    {47, "GEMEENTEN", "FDEB_CODE"}, {47, "GEMEENTEN", "FAANHEF"}, {47, "GEMEENTEN", "FINITIALS"},
    {47, "GEMEENTEN", "FPREFIX"}, {47, "GEMEENTEN", "FPLAATS"}, {48, "SETTINGS", "FUSE_GENERIC_PROD"},
    {48, "PRODUCTEN", "FORG_ID"}, {48, "PRODUCTEN", "FORG_CAT"}, {48, "PRODUCTEN", "FORG_CODE"},
    {48, "PRODUCTEN", "FORG_BUDGET"}, {51, "MSG_HDR_317", nullptr}, {51, "MSG_PROD_317_LINE", nullptr},
    {52, "SETTINGS", "FSTAMP"}, {52, "SETTINGS", "FUUID"}, {52, "SETTINGS", "FAES"}, {52, "SETTINGS", "FSYNC_DELAY"},
    {53, "MSG_PROD_303_LINE", "FDC_TOTAL"}, {57, "XML_PATHS", nullptr}, {57, "MSG_XML", nullptr},
    {58, "SETTINGS", "FKVK"}, {59, "MSG_HDR_303", "FBH_BOEKING_CODE"}, {59, "SETTINGS", "FBH_DAGBOEK"},
    {59, "SETTINGS", "FBH_OMZET_GBREK"}, {59, "SETTINGS", "FBH_DEBITEUR_GBREK"}, {60, "GEMEENTEN", "FFORCE_MN_DECL"},
    {62, "MEXTRA_LINKS", nullptr}, {64, "GEMEENTEN", "FKPL_CODE"}, {65, "SETTINGS", "FZORMAX"},
    {DB_VERSION_NEW, "OUTBOX_FILE", nullptr}, {DB_VERSION_NEW, "INBOX_FILE", nullptr},
};

// Rebuilds a table without some of its columns (the engine has no DROP COLUMN).
void DropColumns(TSqlConnection& C, const std::string& sTable, const std::vector<const char*>& Cols) {
  // The new definition is cut from the stored CREATE TABLE text. That text is copied out in a
  // block, so the query is closed before the table is dropped; SQLite refuses a drop while a
  // statement is still reading.
  std::string sSql;
  {
    TSqlStatement Q(C, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1");
    Q.BindText(1, sTable);
    ASSERT_TRUE(Q.Step());
    sSql = Q.ColumnText(0);
  }
  // The first opening and the last closing bracket enclose the column list. What follows the last
  // one, such as WITHOUT ROWID, is put back further down.
  const size_t nOpen = sSql.find('('), nClose = sSql.rfind(')');
  std::vector<std::string> Items;
  std::string sCur;
  // Only commas outside inner brackets separate items. PRIMARY KEY (FMSG, FPROD, FACT_PROD_PERIOD)
  // therefore stays one item instead of falling into three.
  int nDepth = 0;
  for (size_t i = nOpen + 1; i < nClose; ++i) {
    const char c = sSql[i];
    nDepth += c == '(' ? 1 : c == ')' ? -1 : 0;
    if (c == ',' && nDepth == 0) {
      Items.push_back(sCur);
      sCur.clear();
    } else if (!(sCur.empty() && c == ' ')) {
      // Spaces before an item are skipped, because the name is read as the text up to the first
      // space.
      sCur += c;
    }
  }
  // The last item has no comma after it, so the loop leaves it in sCur.
  Items.push_back(sCur);
  std::string sNew = "CREATE TABLE T_NEW (", sKept;
  bool bFirst = true;
  for (const std::string& sItem : Items) {
    const std::string sName = sItem.substr(0, sItem.find(' '));
    bool bDrop = false;
    for (const char* c : Cols) bDrop |= sName == c;
    if (bDrop) continue;
    sNew += (bFirst ? "" : ", ") + sItem;
    bFirst = false;
    // Constraints stay in the definition but are no columns, so they are left out of the list used
    // to copy the rows.
    if (sName != "CONSTRAINT") sKept += (sKept.empty() ? "" : ", ") + sName;
  }
  // The rest of the old text starts at the closing bracket, so it both ends the list and keeps the
  // table options.
  C.ExecRaw(sNew + sSql.substr(nClose));
  C.ExecRaw("INSERT INTO T_NEW (" + sKept + ") SELECT " + sKept + " FROM " + sTable);
  // The old table is dropped before the new one takes its name. Renaming the old one out of the
  // way could make SQLite rewrite the foreign keys of other tables to follow it. Indexes and
  // triggers of the old table disappear with it.
  C.ExecRaw("DROP TABLE " + sTable);
  C.ExecRaw("ALTER TABLE T_NEW RENAME TO " + sTable);
}

// Turns a new database into one at version n (13, or 22 and above), as an old
// installation left it.
void DowngradeTo(TSqlConnection& C, int n) {
  C.ExecRaw("PRAGMA foreign_keys = OFF");
  // An old installation had no kept claim row figures; their triggers name columns of today.
  std::vector<std::string> Kept;
  // The names are read to the end before the first drop, since a drop changes the schema that the
  // query is reading. The triggers go before the tables are rebuilt, because a rename checks the
  // schema and fails on a trigger that names a missing column.
  for (TSqlStatement Q(C, "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'TR_DCK_%'"); Q.Step();)
    Kept.push_back(Q.ColumnText(0));
  for (const std::string& s : Kept) C.ExecRaw("DROP TRIGGER " + s);
  C.ExecRaw("DROP TABLE DC_KEPT");
  // Columns are grouped by table, so that a table which loses several of them is rebuilt once.
  std::map<std::string, std::vector<const char*>> Drop;
  for (const TAdded& A : kAdded) {
    if (A.nTarget <= n) continue;
    // Tables are dropped at once, columns are gathered for later. Below version 22 the columns of
    // the two claim tables are passed over, since for version 13 both tables are made anew from
    // literal text below.
    if (!A.pColumn)
      C.ExecRaw(std::string("DROP TABLE ") + A.pTable);
    else if (n >= 22 || (std::string(A.pTable) != "MSG_PROD_303_LINE" && std::string(A.pTable) != "MSG_HDR_303"))
      Drop[A.pTable].push_back(A.pColumn);
  }
  for (const auto& [t, Cols] : Drop) DropColumns(C, t, Cols);
  // These two tables differ at version 13 by more than added columns: the municipality's reference
  // still stands in MSG_HDR_303, and the key of a line has no FIS_CREDIT. Rows they hold are lost
  // here, so tests insert their old rows afterwards.
  if (n < 14) {
    C.ExecRaw("DROP TABLE MSG_HDR_303");
    C.ExecRaw(
        "CREATE TABLE MSG_HDR_303 (FMSG INTEGER PRIMARY KEY, FDC INTEGER NOT NULL, FSTAD_REF_NBR TEXT NOT NULL "
        "DEFAULT '', FIS_INVOICE INTEGER NOT NULL, FDC_INV_NBR TEXT NOT NULL, FDC_INGEDIEND INTEGER NOT NULL, "
        "FDC_TOEGEKEND INTEGER NULL, FDC_BETAALD INTEGER NOT NULL DEFAULT 0, FDC_STATE INTEGER NOT NULL DEFAULT 0, "
        "CONSTRAINT FK_MH303_M FOREIGN KEY (FMSG) REFERENCES MSG_HDR (FID) ON UPDATE CASCADE ON DELETE CASCADE, "
        "CONSTRAINT FK_MH303_DC FOREIGN KEY (FDC) REFERENCES DC (FID)) WITHOUT ROWID");
    C.ExecRaw("DROP TABLE MSG_PROD_303_LINE");
    C.ExecRaw(
        "CREATE TABLE MSG_PROD_303_LINE (FMSG INTEGER NOT NULL, FPROD INTEGER NOT NULL, FACT_PROD_PERIOD INTEGER NOT "
        "NULL, FLINE_REF INTEGER NOT NULL, FPREV_REF INTEGER NULL, FSTART INTEGER NOT NULL, FSTOP INTEGER NOT NULL, "
        "FUREN_RVOL REAL NOT NULL, FDC_VOL INTEGER NOT NULL, FDC_EENHEID INTEGER NOT NULL, FDC_TARIEF INTEGER NOT "
        "NULL, FDC_VAT INTEGER NOT NULL DEFAULT 0, FDC_IS_OK INTEGER NOT NULL DEFAULT 0, FREMARKS TEXT NOT NULL "
        "DEFAULT '', FREMARKS_REPLY TEXT NOT NULL DEFAULT '', FRET TEXT NULL, CONSTRAINT PK_MP303L PRIMARY KEY "
        "(FMSG, FPROD, FACT_PROD_PERIOD)) WITHOUT ROWID");
  }
  // Cuts the periods back to a shorter range, so that the upgrade has to fill in the later ones.
  if (n < 68) C.ExecRaw("DELETE FROM PERIODS WHERE (FISMONTH = 1 AND FID >= 193) OR (FISMONTH = 0 AND FID >= 127)");
  C.ExecRaw(FormatUS("UPDATE SETTINGS SET FDB_VERSIE = %d", n));
  C.ExecRaw("PRAGMA foreign_keys = ON");
}
void DowngradeTo13(TSqlConnection& C) { DowngradeTo(C, 13); }

// The fixture for a start of the program on an existing file: the data directory is the test's
// temporary one, and each test calls Run after preparing the database.
class TUpgradeTest : public TDbFixture {
 protected:
  // A claim message of claim row 3 (made when missing), as the claims screen stores one.
  void AddClaim(int32_t nMsg) {
    // Several claim messages may hang on the same claim row, so a second call must accept that it
    // exists.
    m_Dm->DbExecSQL("INSERT OR IGNORE INTO DC (FID) VALUES (3)");
    m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT) VALUES (%d, 323, 'D%d')", nMsg, nMsg));
    m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_HDR_303 (FMSG, FDC, FIS_INVOICE, FDC_INV_NBR, FDC_INGEDIEND) "
                             "VALUES (%d, 3, 0, '', 0)",
                             nMsg));
  }
  void SetUp() override {
    TDbFixture::SetUp();
    m_Dm->m_sDataDir = m_TempDir.Str();
    // The error text is set beforehand, as if the start had not been completed. InitFailed()
    // turning false then proves that the upgrade ran to its end and cleared it.
    m_Dm->m_sInitError = "DB initialisatie niet volledig doorlopen!";
    // The hook links nothing and answers with the number of PRODUCTEN rows, as if each of them had
    // been linked. The message about all trajectories in the first test depends on that answer.
    m_Dm->UpgradeHooks.AutoLinkAllContracts = [this] { return m_Dm->DbGetInt("SELECT COUNT(*) FROM PRODUCTEN"); };
  }
  int Version() { return m_Dm->DbGetInt("SELECT FDB_VERSIE FROM SETTINGS"); }
  void SetVersion(int n) { m_Dm->dbLocal.ExecRaw(FormatUS("UPDATE SETTINGS SET FDB_VERSIE = %d", n)); }
  // Returns an empty text on success and the message of the exception otherwise, so a failing
  // upgrade prints its reason in the test log.
  std::string Run() {
    try {
      m_Dm->UpdateDbToLatestVersion();
      return {};
    } catch (const std::exception& E) {
      return E.what();
    }
  }
};

}  // namespace

TEST_F(TUpgradeTest, OldestVersionClimbsToTheColumnsOfANewDatabase) {
  // Taken before the downgrade, while the fixture's database still has the columns of a new one.
  const auto NewColumns = ColumnSets(m_Dm->dbLocal);
  DowngradeTo13(m_Dm->dbLocal);
  TSqlConnection& C = m_Dm->dbLocal;
  // Each row below gives one of the steps something to convert. Parents are inserted before their
  // children, because foreign keys are on again after the downgrade.
  C.ExecRaw("INSERT INTO GEMEENTEN (FCODE, FNAAM) VALUES (344, 'Utrecht')");
  C.ExecRaw("INSERT INTO CLIENTEN (FBSN, FDEBITEURNR, FVOORNAAM, FACHTERNAAM) VALUES (123456782, 1, 'Anna', 'Bos')");
  // An end date of 0 is expected back as 2147483647, so an open end sorts after any real date.
  C.ExecRaw("INSERT INTO PRODUCTEN (FID, FBSN, FSTAD, FCODE, FTWS_EINDDATUM) VALUES (5, 123456782, 344, '45A07', 0)");
  C.ExecRaw("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FSTAD) VALUES (7, 303, 'D1', 344)");
  C.ExecRaw("INSERT INTO DC (FID, FSTAD, FBSN) VALUES (3, 344, 123456782)");
  // The reference is stored with the claim here and must be found on the message header after the
  // run.
  C.ExecRaw("INSERT INTO MSG_HDR_303 (FMSG, FDC, FSTAD_REF_NBR, FIS_INVOICE, FDC_INV_NBR, FDC_INGEDIEND) "
            "VALUES (7, 3, 'REF-1', 0, '', 0)");
  C.ExecRaw("INSERT INTO ACTIVE_PROD_PERIODS (FID, FPROD, FSTART) VALUES (9, 5, 0)");
  // A volume of -3 at a tariff of 1000 must come out as a credit line with a total of -3000.
  C.ExecRaw("INSERT INTO MSG_PROD_303_LINE (FMSG, FPROD, FACT_PROD_PERIOD, FLINE_REF, FSTART, FSTOP, FUREN_RVOL, "
            "FDC_VOL, FDC_EENHEID, FDC_TARIEF) VALUES (7, 5, 9, 1, 0, 0, 1, -3, 1, 1000)");
  // Guards the test itself: if the downgrade had changed nothing, the comparison after the run
  // would prove nothing.
  ASSERT_NE(ColumnSets(C), NewColumns);
  fs::create_directories(m_TempDir.Path() / "DB");
  // The contents are a marker. Finding them again in the copy made by the upgrade shows that this
  // backup was copied, not the database in its converted state.
  WriteTextFile(m_TempDir.Path() / "DB" / "Tovenlark backup 01.bak", "v13");

  TFakeDmShell Shell;
  m_Dm->SetShellServices(&Shell);
  ASSERT_EQ(Run(), "");
  m_Dm->SetShellServices(nullptr);
  EXPECT_FALSE(m_Dm->InitFailed());
  EXPECT_EQ(Version(), DB_VERSION_NEW);
  EXPECT_EQ(ColumnSets(C), NewColumns);
  // Step 18 to 19 told the user that every trajectory was linked.
  ASSERT_EQ(Shell.Infos.size(), 1u);
  EXPECT_NE(Shell.Infos[0].find("ALLE zorgtrajecten zijn automatisch gekoppeld"), std::string::npos);
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FSTAD_REF_NBR FROM MSG_HDR WHERE FID = 7"), "REF-1");
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FIS_CREDIT FROM MSG_PROD_303_LINE WHERE FMSG = 7"), 1);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FDC_TOTAL FROM MSG_PROD_303_LINE WHERE FMSG = 7"), -3000);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FTWS_EINDDATUM FROM PRODUCTEN WHERE FID = 5"), 2147483647);
  // The name gets Gemeente in front and the bare name moves to the place, so Utrecht gives both
  // parts.
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FNAAM || '/' || FPLAATS FROM GEMEENTEN WHERE FCODE = 344"), "Gemeente Utrecht/Utrecht");
  {
    TSqlStatement Q(m_Dm->dbLocal, "SELECT FVOORNAAM, FVOORLETTERS, FVOORVOEGSEL, FACHTERNAAM, FVOORVOEGSEL2, "
                                   "FACHTERNAAM2, FNAAMGEBRUIK, FSORTNAAM FROM CLIENTEN WHERE FBSN = 123456782");
    ASSERT_TRUE(Q.Step());
    // The stored sort name must equal what the program's own formatting makes of the same fields.
    // The check below it rules out that both are empty.
    EXPECT_EQ(Q.ColumnText(7), FormatClientnaam(Q.ColumnText(0), Q.ColumnText(1), Q.ColumnText(2), Q.ColumnText(3),
                                                Q.ColumnText(4), Q.ColumnText(5), Q.ColumnInt(6), true));
    EXPECT_NE(Q.ColumnText(7), "");
  }
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FORG_ID FROM PRODUCTEN WHERE FID = 5"), 5);
  const std::string sAes = m_Dm->DbGetStr("SELECT FAES FROM SETTINGS");
  // The key is generated during the upgrade, so only its length and alphabet can be checked, not
  // its value.
  EXPECT_EQ(sAes.size(), 64u);
  EXPECT_EQ(sAes.find_first_not_of(DB_FAES_ALPHABET), std::string::npos);
  // 552 monthly periods and 558 of the other kind, of which the last ends on the final day of
  // 2060.
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM PERIODS"), 552 + 558);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FLASTDATE FROM PERIODS WHERE FISMONTH = 0 AND FID = 558"), EncodeDate(2060, 12, 31));
  EXPECT_GT(m_Dm->DbGetInt("SELECT COUNT(*) FROM PRODCODES"), 1000);
  // The extra copy of the file as it was, beside the start's backups.
  EXPECT_EQ(ReadTextFile(m_TempDir.Path() / "DB" / "Tovenlark 2024-03-15 LAST v13 DB.bak"), "v13");
  // The integrity of the rebuilt file.
  EXPECT_EQ(m_Dm->DbGetStr("PRAGMA integrity_check"), "ok");
  // A second run finds it current.
  ASSERT_EQ(Run(), "");
  // The first run has already written the new number, so this one must find no steps left and
  // succeed without repeating any.
  EXPECT_EQ(Version(), DB_VERSION_NEW);
}

TEST_F(TUpgradeTest, AFailingStepLeavesTheFileAsItWas) {
  DowngradeTo(m_Dm->dbLocal, 30);
  // Step 40 to 41 finds its column already there and refuses, after ten steps ran.
  m_Dm->dbLocal.ExecRaw("ALTER TABLE SETTINGS ADD COLUMN FINFCARE_KEY TEXT NOT NULL DEFAULT ''");
  // Taken after the extra column was added, so the file must return to exactly this state and not
  // to a plain version 30.
  const auto Before = ColumnSets(m_Dm->dbLocal);
  const std::string sError = Run();
  EXPECT_NE(sError.find("De database kon niet geopend worden!"), std::string::npos) << sError;
  EXPECT_NE(sError.find("FINFCARE_KEY"), std::string::npos);
  EXPECT_TRUE(m_Dm->InitFailed());
  EXPECT_TRUE(m_Dm->m_bForcedAbortFromCreate);
  // The old version together with the old columns shows that the ten finished steps were rolled
  // back along with the failing one.
  EXPECT_EQ(Version(), 30);
  EXPECT_EQ(ColumnSets(m_Dm->dbLocal), Before);
  // A transaction left open would hold a lock and swallow later writes.
  EXPECT_FALSE(m_Dm->dbLocal.InTransaction());
}

TEST_F(TUpgradeTest, EveryEntryVersionReachesTheNewColumns) {
  const auto NewColumns = ColumnSets(m_Dm->dbLocal);
  // Versions 49 and 50 are missing from this list because the upgrade refuses them; 51 is the
  // first one accepted after them.
  for (int nVersion : {34, 35, 36, 48, 51, 60}) {
    SCOPED_TRACE(nVersion);
    // Each round needs a fresh file, since the previous one has been upgraded. The database is
    // closed before its file is removed, because Windows does not delete an open file.
    m_Dm->CloseDatabase();
    fs::remove(m_sDbFile);
    m_Dm->CreateNewDatabaseFile(m_sDbFile, m_Secrets);
    m_Dm->OpenDatabase(m_sDbFile, m_Secrets);
    DowngradeTo(m_Dm->dbLocal, nVersion);
    ASSERT_EQ(Run(), "");
    EXPECT_EQ(Version(), DB_VERSION_NEW);
    EXPECT_EQ(ColumnSets(m_Dm->dbLocal), NewColumns);
  }
}

TEST_F(TUpgradeTest, RefusedVersionsChangeNothing) {
  // For the oldest versions the text names another number than the one stored: 5 is reported as
  // v7, 9 as v10 and 11 as v12. The expected texts are fragments, looked up within the whole
  // message.
  const std::vector<std::pair<int, std::string>> kCases = {
      {5, "DB v7 is te oud voor update!\r- NEGEER ALLE volgende foutmeldingen"},
      {9, "DB v10 is te oud voor update!"},
      {11, "DB v12 is te oud voor update!"},
      {49, "DB v49 KOMT ALLEEN IN TESTVERSIE v1451..v1454 voor en wordt niet meer ondersteund!"},
      {50, "DB v50 KOMT ALLEEN IN TESTVERSIE v1455..v1456 voor en wordt niet meer ondersteund!"},
      {0, "bad FDB_VERSIE"},
      // A copy a newer program wrote, as the sync may bring it in.
      {DB_VERSION_NEW + 1, FormatUS("De Tovenlark database is bijgewerkt door een nieuwere versie van Tovenlark "
                                    "(databaseversie %d; deze versie kent databaseversies tot en met %d)",
                                    DB_VERSION_NEW + 1, DB_VERSION_NEW)},
  };
  for (const auto& [nVersion, sText] : kCases) {
    SCOPED_TRACE(nVersion);
    // Only the number is changed and the schema stays new, so the refusal has to come from the
    // number, before any step runs.
    SetVersion(nVersion);
    m_Dm->m_sInitError = "DB initialisatie niet volledig doorlopen!";
    EXPECT_NE(Run().find(sText), std::string::npos);
    EXPECT_TRUE(m_Dm->InitFailed());
    // The number must be left as found, so that a program which does know this version can still
    // open the file.
    EXPECT_EQ(Version(), nVersion);
  }
}

// The last versions before this one take the last steps to this version; all run the upkeep.
TEST_F(TUpgradeTest, TheLastVersionsEndAtThisVersionAndRunTheUpkeep) {
  for (int nVersion : {68, 69, 70}) {
    SCOPED_TRACE(nVersion);
    // The tables of the last step are still present here, as only the number was set back. That
    // step must therefore accept tables that already exist.
    SetVersion(nVersion);
    m_Dm->m_sInitError = "x";
    // An empty code table is what makes the upkeep load the built-in codes, 1541 of them; below, a
    // single remaining code is enough to prevent it.
    m_Dm->dbLocal.ExecRaw("DELETE FROM PRODCODES");
    ASSERT_EQ(Run(), "");
    EXPECT_FALSE(m_Dm->InitFailed());
    EXPECT_TRUE(m_Dm->m_bAllowContractOverlap);
    EXPECT_EQ(Version(), DB_VERSION_NEW);
    EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM PRODCODES"), 1541);
  }
  // One code kept: nothing is added.
  m_Dm->dbLocal.ExecRaw("DELETE FROM PRODCODES WHERE rowid > (SELECT MIN(rowid) FROM PRODCODES)");
  ASSERT_EQ(Run(), "");
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM PRODCODES"), 1);
}

TEST_F(TUpgradeTest, OwedTablesOfAnEarlierBuildAreAddedAtTheStart) {
  // Counts the three tables by name, so 3 means that none is missing.
  auto Tables = [this] {
    return m_Dm->DbGetInt("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('REPLY_OWED', "
                          "'CLAIM_FILE', 'MSG_MAYBE_SENT')");
  };
  DowngradeTo(m_Dm->dbLocal, 70);
  m_Dm->dbLocal.ExecRaw("DROP TABLE CLAIM_FILE");
  m_Dm->dbLocal.ExecRaw("DROP TABLE REPLY_OWED");
  m_Dm->dbLocal.ExecRaw("DROP TABLE MSG_MAYBE_SENT");
  // Added within version 70, with no version of their own: programs of 70 still opened it.
  ASSERT_EQ(Run(), "");
  EXPECT_EQ(Tables(), 3);
  EXPECT_EQ(Version(), DB_VERSION_NEW);
  // The claim itself has to exist, because the start removes a CLAIM_FILE row that has no claim.
  AddClaim(7);
  m_Dm->DbExecSQL("INSERT INTO CLAIM_FILE (FMSG, FKIND) VALUES (7, 0)");
  // SQLite raises this number with each change of the schema. An equal number after the run shows
  // that no table was dropped, made again or altered.
  const int32_t nSchema = m_Dm->DbGetInt("PRAGMA schema_version");
  ASSERT_EQ(Run(), "");  // present ones are kept with their rows, and no schema changes
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM CLAIM_FILE"), 1);
  EXPECT_EQ(m_Dm->DbGetInt("PRAGMA schema_version"), nSchema);
}

// A withdrawal by a program older than the claim files deletes the claim's rows but not its
// CLAIM_FILE row: the start removes that row, whatever its state, and keeps the others.
TEST_F(TUpgradeTest, ClaimFileRowsWithoutTheirClaimAreRemovedAtTheStart) {
  // The three rows differ in kind and state: 7 is an owed 323 file, 8 a written one and 9 an owed
  // PDF. Claims 8 and 9 are then deleted, so a removal that looked at state or kind would leave
  // one of them behind.
  for (int32_t nMsg : {7, 8, 9}) {
    AddClaim(nMsg);
    m_Dm->DbExecSQL(FormatUS("INSERT INTO CLAIM_FILE (FMSG, FKIND, FSTATE) VALUES (%d, %d, %d)", nMsg,
                             nMsg == 9 ? CLAIM_FILE_PDF : CLAIM_FILE_323,
                             nMsg == 8 ? CLAIM_FILE_WRITTEN : CLAIM_FILE_OWED));
  }
  for (int32_t nMsg : {8, 9})
    for (const char* pSql : {"DELETE FROM MSG_HDR_303 WHERE FMSG = %d", "DELETE FROM MSG_HDR WHERE FID = %d"})
      m_Dm->DbExecSQL(FormatUS(pSql, nMsg));
  ASSERT_EQ(Run(), "");
  TDbList Left;
  m_Dm->DbGetList("SELECT FMSG FROM CLAIM_FILE ORDER BY FMSG", Left, false);
  ASSERT_EQ(Left.size(), 1u);
  EXPECT_EQ(Left[0].sText, "7");
}

TEST_F(TUpgradeTest, CloseOutOfStale317Requests) {
  TSqlConnection& C = m_Dm->dbLocal;
  // The fixed date of the tests, so that the ages below do not shift with the day on which they
  // run.
  const int nToday = TEST_DATE;
  // id, date, status
  const int kRows[][3] = {{1, nToday - 90, 1}, {2, nToday - 91, 2}, {3, nToday - 91, 4}};
  // The limit lies between 90 and 91 days. Request 1 is exactly 90 days old and stays open;
  // request 2 is a day older and goes from status 2 to 3. Request 3 keeps its status 4, but its
  // unanswered line is still filled in.
  for (const auto& r : kRows) {
    C.ExecRaw(FormatUS("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FDATUM) VALUES (%d, 317, 'X%d', %d)", r[0], r[0],
                       r[1]));
    C.ExecRaw(FormatUS("INSERT INTO MSG_HDR_317 (FMSG, FBSN, FFIN, FREDEN_VZK, FSTATUS) VALUES (%d, 0, 0, 1, %d)",
                       r[0], r[2]));
    C.ExecRaw(FormatUS("INSERT INTO MSG_PROD_317_LINE (FMSG, FTWS_NR, FANTWOORD, FDATUM_ANTW) VALUES (%d, 1, 0, 0)",
                       r[0]));
  }
  // An earlier answer on request 3 stays as it was.
  C.ExecRaw(FormatUS("INSERT INTO MSG_PROD_317_LINE (FMSG, FTWS_NR, FANTWOORD, FDATUM_ANTW) VALUES (3, 2, 2, %d)",
                     nToday - 50));
  ASSERT_EQ(Run(), "");
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FSTATUS FROM MSG_HDR_317 WHERE FMSG = 1"), 1);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FSTATUS FROM MSG_HDR_317 WHERE FMSG = 2"), 3);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FSTATUS FROM MSG_HDR_317 WHERE FMSG = 3"), 4);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FDATUM_ANTW FROM MSG_PROD_317_LINE WHERE FMSG = 1"), 0);
  // Date and answer are read as one number, so a single comparison covers both: today's date
  // followed by the digit 1.
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FDATUM_ANTW * 10 + FANTWOORD FROM MSG_PROD_317_LINE WHERE FMSG = 2"),
            nToday * 10 + 1);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FDATUM_ANTW * 10 + FANTWOORD FROM MSG_PROD_317_LINE WHERE FMSG = 3 AND FTWS_NR = 1"),
            nToday * 10 + 1);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FDATUM_ANTW * 10 + FANTWOORD FROM MSG_PROD_317_LINE WHERE FMSG = 3 AND FTWS_NR = 2"),
            (nToday - 50) * 10 + 2);

  // Nothing left to close: the next start passes no statement through the write guard
  // (on a shared database each one would start a new version).
  struct TCountingGuard final : IDbWriteGuard {
    int n = 0;
    void CheckAndStampBeforeWrite_Exp(const std::string&) override { ++n; }
  } Guard;
  // Request 1 is still open but not yet too old, so this run also shows that an open request alone
  // causes no write.
  m_Dm->SetWriteGuard(&Guard);
  ASSERT_EQ(Run(), "");
  m_Dm->SetWriteGuard(nullptr);
  EXPECT_EQ(Guard.n, 0);
}

TEST_F(TUpgradeTest, PruningKeepsTheNewestLogsAndTrash) {
  const fs::path Logs = m_TempDir.Path() / "Logs", Trash = m_TempDir.Path() / "Trash";
  fs::create_directories(Logs);
  fs::create_directories(Trash);
  // Day and month are derived from i so that the names rise with it: 1 gives 2023.01.02, 27 gives
  // 2023.01.28 and 28 gives 2023.02.01. With 53 files and 50 kept, the three lowest names go, up
  // to 2023.01.04.
  for (int i = 1; i <= 53; ++i) WriteTextFile(Logs / Format("Tovenlark_2023.%.2d.%.2d.log", i / 28 + 1, i % 28 + 1), "");
  // These logs are counted apart from the others. In one shared count of 50 some of the 63 files
  // would have to go from both kinds together.
  for (int i = 1; i <= 10; ++i) WriteTextFile(Logs / Format("DBSync_2023.01.%.2d.log", i), "");
  for (int i = 1; i <= 121; ++i) WriteTextFile(Trash / Format("f%.3d.xml", i), "");
  ASSERT_EQ(Run(), "");
  auto Count = [](const fs::path& p, const std::string& sStart) {
    int n = 0;
    // rfind with position 0 tests whether the name starts with the text, and the resulting bool
    // adds 1 or 0.
    for (const auto& E : fs::directory_iterator(p)) n += E.path().filename().string().rfind(sStart, 0) == 0;
    return n;
  };
  EXPECT_EQ(Count(Logs, "Tovenlark"), 50);
  EXPECT_FALSE(fs::exists(Logs / "Tovenlark_2023.01.02.log"));
  EXPECT_TRUE(fs::exists(Logs / "Tovenlark_2023.01.05.log"));
  EXPECT_EQ(Count(Logs, "DBSync"), 10);
  EXPECT_EQ(Count(Trash, "f"), 120);
  EXPECT_FALSE(fs::exists(Trash / "f001.xml"));
}

TEST_F(TUpgradeTest, RememberedProductCodesApplyOnceKnown) {
  SeedProductCodes();
  TSqlConnection& C = m_Dm->dbLocal;
  // Any code from the table will do; the lowest one gives the same choice on each run.
  const std::string sKnown = m_Dm->DbGetStr("SELECT MIN(FCODE) FROM PRODCODES");
  // The code column is empty and the code from the import is remembered beside it. The start fills
  // it in because the table now knows the code; the code in the next row is unknown, so that row
  // stays empty.
  C.ExecRaw("INSERT INTO PRODUCTEN (FID, FBSN, FCODE, FCODE_UNK_IMPORT) VALUES (1, 0, '', '" + sKnown + "')");
  C.ExecRaw("INSERT INTO PRODUCTEN (FID, FBSN, FCODE, FCODE_UNK_IMPORT) VALUES (2, 0, '', 'ZZ999')");
  ASSERT_EQ(Run(), "");
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FCODE FROM PRODUCTEN WHERE FID = 1"), sKnown);
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FCODE FROM PRODUCTEN WHERE FID = 2"), "");
}

TEST_F(TUpgradeTest, UpkeepWithoutTheWriteRightIsSkipped) {
  // Refuses each write that asks for permission, as when another user holds the right to write.
  struct TRefuse : IDbWriteGuard {
    void CheckAndStampBeforeWrite_Exp(const std::string& sMsg) override { throw EZqError(sMsg, HC_INFORMATION); }
  } Refuse;
  m_Dm->SetWriteGuard(&Refuse);
  // Rows are stored straight through the connection, which does not ask the guard. Going through
  // the data module would raise here.
  m_Dm->dbLocal.ExecRaw(FormatUS("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FDATUM) VALUES (1, 317, 'X', %d)",
                                 TEST_DATE - 200));
  m_Dm->dbLocal.ExecRaw("INSERT INTO MSG_HDR_317 (FMSG, FBSN, FFIN, FREDEN_VZK, FSTATUS) VALUES (1, 0, 0, 1, 0)");
  m_Dm->dbLocal.ExecRaw("INSERT INTO CLAIM_FILE (FMSG, FKIND) VALUES (7, 0)");  // its claim is gone
  // A refused upkeep is no reason to stop the start. The request, the orphaned file row and the
  // empty code table below must all be unchanged.
  ASSERT_EQ(Run(), "");
  EXPECT_FALSE(m_Dm->InitFailed());
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FSTATUS FROM MSG_HDR_317"), 0);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM CLAIM_FILE"), 1);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM PRODCODES"), 0);
  m_Dm->SetWriteGuard(nullptr);
}

TEST_F(TUpgradeTest, PgbClaimsAreMarkedAnsweredAndGranted) {
  TSqlConnection& C = m_Dm->dbLocal;
  DowngradeTo13(C);
  C.ExecRaw("INSERT INTO GEMEENTEN (FCODE, FNAAM) VALUES (344, 'Gemeente Utrecht')");
  C.ExecRaw("INSERT INTO CLIENTEN (FBSN, FDEBITEURNR) VALUES (123456782, 1)");
  // FISPGB marks the product, and the link in MSG_PROD is what connects claim 7 to it.
  C.ExecRaw("INSERT INTO PRODUCTEN (FID, FBSN, FSTAD, FISPGB) VALUES (5, 123456782, 344, 1)");
  C.ExecRaw("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FSTAD, FDATUM) VALUES (7, 303, 'D1', 344, 45000)");
  C.ExecRaw("INSERT INTO DC (FID, FSTAD, FBSN) VALUES (3, 344, 123456782)");
  C.ExecRaw("INSERT INTO MSG_HDR_303 (FMSG, FDC, FIS_INVOICE, FDC_INV_NBR, FDC_INGEDIEND) VALUES (7, 3, 0, '', 1234)");
  C.ExecRaw("INSERT INTO MSG_PROD (FMSG, FPROD) VALUES (7, 5)");
  C.ExecRaw("INSERT INTO MSG_CLIENT (FMSG, FBSN) VALUES (7, 123456782)");
  ASSERT_EQ(Run(), "");
  EXPECT_EQ(Version(), DB_VERSION_NEW);
  // The submitted total was recomputed from the (absent) lines on the way.
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FDC_INGEDIEND FROM MSG_HDR_303 WHERE FMSG = 7"), 0);
  // The column may be NULL, so the default of -1 tells a claim without an answer from one granted
  // at 0.
  EXPECT_EQ(m_Dm->DbGetIntDef("SELECT FDC_TOEGEKEND FROM MSG_HDR_303 WHERE FMSG = 7", -1), 0);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FDC_STATE FROM MSG_HDR_303 WHERE FMSG = 7"), 5);
  // No reply was ever received, so the date of the message itself serves as the reply date.
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FDATUM_REPLY FROM MSG_HDR WHERE FID = 7"), 45000);
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FRET FROM MSG_CLIENT WHERE FMSG = 7"), "8001");
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FVW_STATE FROM MSG_PROD WHERE FMSG = 7"), 2);
}

// The step to version 61 sums the granted lines in 64 bits: a sum that fits 32 bits is
// stored; one beyond them stops the upgrade instead of storing a wrapped amount.
TEST_F(TUpgradeTest, GrantedSumsOfTheStepTo61AreReadIn64Bits) {
  TSqlConnection& C = m_Dm->dbLocal;
  DowngradeTo(C, 60);
  C.ExecRaw("INSERT INTO CLIENTEN (FBSN, FDEBITEURNR) VALUES (123456782, 1)");
  C.ExecRaw("INSERT INTO PRODUCTEN (FID, FBSN) VALUES (5, 123456782)");
  C.ExecRaw("INSERT INTO ACTIVE_PROD_PERIODS (FID, FPROD, FSTART) VALUES (9, 5, 0)");
  C.ExecRaw("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT) VALUES (7, 323, 'D1')");
  C.ExecRaw("INSERT INTO DC (FID) VALUES (3)");
  C.ExecRaw("INSERT INTO MSG_HDR_303 (FMSG, FDC, FIS_INVOICE, FDC_INV_NBR, FDC_INGEDIEND, FDC_TOEGEKEND) "
            "VALUES (7, 3, 0, '', 0, 0)");
  // The two totals add up to exactly 2147483647, the highest int32_t. Both lines share message,
  // product and period, so the second is given another FIS_CREDIT to tell it apart.
  for (const auto& [nRef, nTotal] : {std::pair{1, 2000000000}, std::pair{2, 147483647}})
    C.ExecRaw(FormatUS("INSERT INTO MSG_PROD_303_LINE (FMSG, FPROD, FACT_PROD_PERIOD, FIS_CREDIT, FLINE_REF, FSTART, "
                       "FSTOP, FUREN_RVOL, FDC_VOL, FDC_EENHEID, FDC_TARIEF, FDC_TOTAL, FDC_IS_OK) "
                       "VALUES (7, 5, 9, %d, %d, 1, 2, 1, 1, 1, 1, %d, 1)",
                       nRef - 1, nRef, nTotal));
  ASSERT_EQ(Run(), "");
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FDC_TOEGEKEND FROM MSG_HDR_303 WHERE FMSG = 7"), 2147483647);

  // The same rows are used again: rebuilding a table copies its contents, so the lines survive the
  // downgrade.
  DowngradeTo(C, 60);
  // The first run stored the highest amount here. It is reset so that the final check can show
  // that the refused sum was not stored.
  C.ExecRaw("UPDATE MSG_HDR_303 SET FDC_TOEGEKEND = 0");
  // 2000000000 + 1500000000 = 3500000000, which would wrap to a negative amount in 32 bits.
  C.ExecRaw("UPDATE MSG_PROD_303_LINE SET FDC_TOTAL = 1500000000 WHERE FLINE_REF = 2");
  const std::string sError = Run();
  EXPECT_NE(sError.find("Bedrag of aantal buiten bereik: 3500000000"), std::string::npos) << sError;
  EXPECT_EQ(Version(), 60);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FDC_TOEGEKEND FROM MSG_HDR_303 WHERE FMSG = 7"), 0);
}

TEST_F(TUpgradeTest, MissingIndexesAreAddedAndPresentOnesCostNoWrite) {
  // Looks up each defined index by name, so an index that exists but has other columns counts as
  // present here.
  auto IndexCount = [this] {
    int n = 0;
    for (const TDbIndexDef& I : DbIndexDefs())
      n += m_Dm->DbGetIntFmt("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = :P1", {I.sName});
    return n;
  };
  const int nAll = static_cast<int>(DbIndexDefs().size());
  EXPECT_EQ(IndexCount(), nAll);  // a new database has them all

  // One guard for two purposes: it counts the writes that ask for permission and, once bRefuse is
  // set, turns them down.
  struct TCounting : IDbWriteGuard {
    int nWrites = 0;
    bool bRefuse = false;
    void CheckAndStampBeforeWrite_Exp(const std::string& sMsg) override {
      ++nWrites;
      if (bRefuse) throw EZqError(sMsg, HC_INFORMATION);
    }
  } Guard;
  m_Dm->SetWriteGuard(&Guard);
  m_Dm->CreateMissingIndexes();
  EXPECT_EQ(Guard.nWrites, 0);

  // Without the write right a missing index waits for a later start.
  m_Dm->dbLocal.ExecRaw(std::string("DROP INDEX ") + DbIndexDefs().front().sName);
  // The first and the last definition are dropped, so a loop that skips either end of the list
  // would be noticed.
  m_Dm->dbLocal.ExecRaw(std::string("DROP INDEX ") + DbIndexDefs().back().sName);
  Guard.bRefuse = true;
  // The refusal must stay inside the call, as missing indexes cost speed but do not prevent the
  // program from working.
  EXPECT_NO_THROW(m_Dm->CreateMissingIndexes());
  EXPECT_EQ(IndexCount(), nAll - 2);
  m_Dm->SetWriteGuard(nullptr);

  ASSERT_EQ(Run(), "");  // the start's upkeep
  EXPECT_EQ(IndexCount(), nAll);

  // An index of an older definition is made again as this program defines it.
  m_Dm->dbLocal.ExecRaw("DROP INDEX IX_UREN_DC");
  // Same name, but one column instead of four. A check on names alone would take this index for a
  // current one.
  m_Dm->dbLocal.ExecRaw("CREATE INDEX IX_UREN_DC ON UREN (FDC)");
  ASSERT_EQ(Run(), "");
  EXPECT_EQ(m_Dm->DbGetStr("SELECT sql FROM sqlite_master WHERE name = 'IX_UREN_DC'"),
            "CREATE INDEX IX_UREN_DC ON UREN (FDC, FPROD, FDATUM, FRVOL)");
  for (const TDbIndexDef& I : DbIndexDefs())
    EXPECT_EQ(m_Dm->DbGetStrFmt("SELECT sql FROM sqlite_master WHERE name = :P1", {I.sName}), StoredIndexSql(I.sSql));
  m_Dm->SetWriteGuard(&Guard);
  Guard.bRefuse = false;
  Guard.nWrites = 0;
  // The stored text must now match the definitions exactly. If the comparison missed a difference
  // in how SQLite stores that text, the indexes would be made again at each start.
  m_Dm->CreateMissingIndexes();
  EXPECT_EQ(Guard.nWrites, 0);
  m_Dm->SetWriteGuard(nullptr);
}

// The files that wait in the Outbox when the administration starts keeping them are kept as
// they are: a request of ours and an owed reply; a file of no message of ours is left alone.
TEST_F(TUpgradeTest, TheStepThatKeepsOutboxFilesTakesInTheWaitingOnesAsTheyAre) {
  // Removes OUTBOX_FILE and INBOX_FILE, so the run below creates them and meets the waiting files
  // for the first time.
  DowngradeTo(m_Dm->dbLocal, 70);
  m_Dm->DbExecSQL("INSERT INTO GEMEENTEN (FCODE, FNAAM) VALUES (363, 'Amsterdam')");
  // The FUUID is the part between the braces after CID in the name of the first file.
  m_Dm->DbExecSQL("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FSTAD, FUUID) VALUES (41, 315, '41', 363, 'g-315')");
  m_Dm->DbExecSQL("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FSTAD) VALUES (52, 301, 'T-9', 363)");
  // The reply is listed with its full file name and its own FUUID, while FMSG points to the 301
  // message that it answers.
  m_Dm->DbExecSQL("INSERT INTO REPLY_OWED (FMSG, FREPLY_TYPE, FFIN, FORG_DATE, FSTAD, FONTVANGER, FIDENT, FCONV_ID, "
                  "FTRACE_ID, FFILE, FUUID, FSTATE) VALUES (52, 302, 1, 45000, 363, '1234', 'T-9', 'c', 't', "
                  "'2024-03-15 JW302 P5 CID-{c} TID-{t}.xml', 'u-302', 1)");
  const fs::path Outbox = m_Dm->OutboxDir();
  fs::create_directories(Outbox);
  // The contents start with a byte order mark and end in a Windows line break. Both must come back
  // unchanged, so the file has to be read as bytes and not as text.
  WriteTextFile(Outbox / "2024-03-15 JW315 M41 CID-{g-315}.xml", "\xEF\xBB\xBF<a/>\r\n");
  WriteTextFile(Outbox / "2024-03-15 JW302 P5 CID-{c} TID-{t}.xml", "<b/>");
  WriteTextFile(Outbox / "notitie CID-{onbekend}.xml", "<c/>");
  ASSERT_EQ(Run(), "");
  TDbList L;
  // The columns are joined into one text per file. In SQL a NULL makes the whole text NULL, so an
  // unfilled column fails the comparison too.
  m_Dm->DbGetList("SELECT FFILE || '|' || FMSG_TYPE || '|' || FMSG || '|' || FIDENT || '|' || FSTAD || '|' || FFIN || "
                  "'|' || FUUID || '|' || FDATA FROM OUTBOX_FILE ORDER BY FFILE",
                  L, true);
  // Two of the three files are taken in; the one whose CID belongs to no known message is not.
  ASSERT_EQ(L.size(), 2u);
  // The number, identifier and FUUID come from the owed reply, so the row carries type 302
  // although message 52 itself is a 301.
  EXPECT_EQ(L[0].sText, "2024-03-15 JW302 P5 CID-{c} TID-{t}.xml|302|52|T-9|363|1|u-302|<b/>");
  EXPECT_EQ(L[1].sText, "2024-03-15 JW315 M41 CID-{g-315}.xml|315|41|41|363|1|g-315|\xEF\xBB\xBF<a/>\r\n");
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM INBOX_FILE"), 0);
}
