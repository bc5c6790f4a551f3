// The schema upgrade: the refusals, the ladder from version 13 to 70 and the
// frame of one run. Every column a step adds and every table it creates takes
// its definition from the creation statements of a new database, so an
// upgraded file ends with the same columns.
#include <map>
#include <utility>
#include <vector>

#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "components/ZqCents.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DataModule_Texts.h"
#include "database/ZorgClasses_Product.h"
#include "database/DbSchema.h"

namespace {

// Brings an opened database to the current schema version. UpdateDbToLatestVersion reads the
// stored version, refuses a newer one and hands the rest to RunUpgradeTransaction, which runs the
// ladder, the repairs and the upkeep in one transaction, so a failure rolls all of it back. In the
// ladder a running version number selects the steps: each step that matches changes the schema or
// data and moves the number on, so the steps must stand in ascending order. Definitions are parsed
// from today's creation statements, which is why an early rebuild has to leave out columns that a
// later step adds.
constexpr int32_t kLadderTop = DB_VERSION_NEW;
// The largest int32, stored as the end date of a product without one, so that it compares as later
// than any real date; the 0 it replaces in step 27 to 28 would compare as earlier.
constexpr int32_t kOpenEnd = 2147483647;

// Head, items joined by ", " and tail give the creation statement again. The first word of an item
// is the column name, or CONSTRAINT for a table constraint.
struct TTableDef {
  std::string sHead;                  // "CREATE TABLE NAME ("
  std::vector<std::string> Items;     // column definitions and constraints, in order
  std::string sTail;                  // ")" with the table options
};

// Splits a creation statement at its top-level commas.
TTableDef ParseCreate(const std::string& sSql) {
  // Commas inside parentheses belong to the item: "CREATE TABLE T (A INT, B INT CHECK (B IN
  // (0,1)))" gives the items "A INT" and "B INT CHECK (B IN (0,1))". Quotes are not tracked, so a
  // text default in a creation statement must not hold a comma or a parenthesis.
  TTableDef T;
  const size_t nOpen = sSql.find('(');
  // The last closing parenthesis ends the column list, so table options behind it land in the tail
  // and must not contain parentheses themselves.
  const size_t nClose = sSql.rfind(')');
  T.sHead = sSql.substr(0, nOpen + 1);
  T.sTail = sSql.substr(nClose);
  int nDepth = 0;
  std::string sCur;
  for (size_t i = nOpen + 1; i < nClose; ++i) {
    const char c = sSql[i];
    if (c == '(') ++nDepth;
    if (c == ')') --nDepth;
    if (c == ',' && nDepth == 0) {
      T.Items.push_back(sCur);
      sCur.clear();
      continue;
    }
    // Drops the blank after a separating comma. ItemName cuts at the first blank, so an item that
    // began with one would have an empty name.
    if (sCur.empty() && c == ' ') continue;
    sCur += c;
  }
  if (!sCur.empty()) T.Items.push_back(sCur);
  return T;
}

// An item without a blank is returned whole, since substr accepts npos as a length.
std::string ItemName(const std::string& sItem) { return sItem.substr(0, sItem.find(' ')); }

// Parsed once, on first use, and kept for the life of the program, so the references NewTable
// hands out stay valid. The table name is what stands between "CREATE TABLE " and the next blank;
// each creation statement must therefore have exactly that prefix and a blank before its
// parenthesis.
const std::map<std::string, TTableDef>& NewTables() {
  static const std::map<std::string, TTableDef> kMap = [] {
    std::map<std::string, TTableDef> M;
    for (const std::string& s : DbCreateTableStatements()) {
      const size_t nStart = std::string("CREATE TABLE ").size();
      M[s.substr(nStart, s.find(' ', nStart) - nStart)] = ParseCreate(s);
    }
    return M;
  }();
  return kMap;
}

// Looks up with find, as the map is const; a misspelt table name in a step raises an error, which
// rolls the whole upgrade back.
const TTableDef& NewTable(const std::string& sTable) {
  auto It = NewTables().find(sTable);
  if (It == NewTables().end()) throw EZqError("Onbekende tabel in de upgrade: " + sTable);
  return It->second;
}

// The new file's definition of one column.
std::string ColumnDef(const std::string& sTable, const std::string& sColumn) {
  for (const std::string& sItem : NewTable(sTable).Items)
    if (ItemName(sItem) == sColumn) return sItem;
  throw EZqError("Onbekende kolom in de upgrade: " + sTable + "." + sColumn);
}

// The new file's creation statement, optionally without some columns.
std::string CreateStatement(const std::string& sTable, const std::vector<std::string>& Without = {}) {
  const TTableDef& T = NewTable(sTable);
  // The tail already starts with the closing parenthesis. The separator depends on bFirst and not
  // on the position, so leaving out the first column gives no leading comma.
  std::string s = T.sHead;
  bool bFirst = true;
  for (const std::string& sItem : T.Items) {
    bool bSkip = false;
    for (const std::string& w : Without) bSkip |= ItemName(sItem) == w;
    if (bSkip) continue;
    s += (bFirst ? "" : ", ") + sItem;
    bFirst = false;
  }
  return s + T.sTail;
}

// The column names in the order of the new definition. Table constraints are recognised by the
// word CONSTRAINT alone, so an unnamed one, such as a bare PRIMARY KEY (...), would be taken for a
// column.
std::vector<std::string> ColumnNames(const std::string& sTable, const std::vector<std::string>& Without = {}) {
  std::vector<std::string> Cols;
  for (const std::string& sItem : NewTable(sTable).Items) {
    const std::string sName = ItemName(sItem);
    if (sName == "CONSTRAINT") continue;
    bool bSkip = false;
    for (const std::string& w : Without) bSkip |= sName == w;
    if (!bSkip) Cols.push_back(sName);
  }
  return Cols;
}

// Statements of the ladder run on the connection directly, outside the write guard.
class TLadder {
 public:
  explicit TLadder(TDM& Dm) : m_Dm(Dm) {}
  void Exec(const std::string& sSql) {
    TSqlStatement Q(m_Dm.dbLocal, sSql);
    Q.Execute();
  }
  // COUNT(*) yields a row even when nothing matches, so the result of Step needs no check.
  bool HasTable(const std::string& sTable) {
    TSqlStatement Q(m_Dm.dbLocal, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1");
    Q.BindText(1, sTable);
    Q.Step();
    return Q.ColumnInt(0) > 0;
  }
  bool HasColumn(const std::string& sTable, const std::string& sColumn) {
    // Table names come from this unit only, never from outside.
    TSqlStatement Q(m_Dm.dbLocal, "PRAGMA table_info(" + sTable + ")");
    const int nName = Q.ColumnIndex("name");
    while (Q.Step())
      if (Q.ColumnText(nName) == sColumn) return true;
    return false;
  }
  // Checks first: the table must be there, the column not yet.
  void AddColumn(const std::string& sTable, const std::string& sColumn) {
    if (!HasTable(sTable)) throw EZqError("Upgrade: tabel " + sTable + " ontbreekt");
    if (HasColumn(sTable, sColumn)) throw EZqError("Upgrade: kolom " + sTable + "." + sColumn + " bestaat al");
    // SQLite puts the new column last, so in an upgraded file the column order can differ from
    // that of a new one: statements must name their columns. It also refuses a NOT NULL column
    // without a default, which limits what the creation statement may say about a column added
    // here.
    Exec("ALTER TABLE " + sTable + " ADD COLUMN " + ColumnDef(sTable, sColumn));
  }
  // Creates the table as it is defined today, not as it was at the step's version. A later step
  // that adds a column to a table created by the ladder would therefore find it already there and
  // raise, unless the column is left out here.
  void CreateTable(const std::string& sTable) {
    if (HasTable(sTable)) throw EZqError("Upgrade: tabel " + sTable + " bestaat al");
    Exec(CreateStatement(sTable));
  }
  // Rebuilds a table under the new definition minus some columns, copying the others.
  void RebuildTable(const std::string& sTable, const std::vector<std::string>& Without) {
    // All checks come before the rename. Without must name the columns of today's definition that
    // the table does not have yet at this step; any other absent column stops the upgrade.
    for (const std::string& sCol : ColumnNames(sTable, Without))
      if (!HasColumn(sTable, sCol)) throw EZqError("Upgrade: kolom " + sTable + "." + sCol + " ontbreekt");
    if (HasTable("T_OLD")) throw EZqError("Upgrade: tabel T_OLD bestaat al");
    std::string sCols;
    // The same list serves the INSERT and the SELECT, so values go by name whatever the old column
    // order was. Old columns that today's definition lacks are not copied and are gone after the
    // DROP.
    for (const std::string& sCol : ColumnNames(sTable, Without)) sCols += (sCols.empty() ? "" : ", ") + sCol;
    Exec("ALTER TABLE " + sTable + " RENAME TO T_OLD");
    Exec(CreateStatement(sTable, Without));
    Exec("INSERT INTO " + sTable + " (" + sCols + ") SELECT " + sCols + " FROM T_OLD");
    // Indexes of the old table followed the rename and disappear with it; RunUpgradeTransaction
    // calls CreateMissingIndexes after the ladder.
    Exec("DROP TABLE T_OLD");
  }

 private:
  TDM& m_Dm;
};

// Adds one row per calendar month from January of nFromYear through December 2060, with ids
// counting up from nFirstId. From 2031 and id 193 that is 30 years, 360 rows, ids 193 to 552.
void InsertMonthPeriods(TLadder& L, int nIsMonth, int nFirstId, int nFromYear) {
  int nId = nFirstId;
  for (int nYear = nFromYear; nYear <= 2060; ++nYear)
    for (int nMonth = 1; nMonth <= 12; ++nMonth) {
      const int32_t nFirst = EncodeDate(nYear, nMonth, 1);
      // The last day is the day before the first of the next month, so month lengths and leap
      // years need no table: for February 2032 it is 1 March minus one, the 29th. December has to
      // move on to January of the next year.
      const int32_t nNext = nMonth == 12 ? EncodeDate(nYear + 1, 1, 1) : EncodeDate(nYear, nMonth + 1, 1);
      L.Exec(FormatUS("INSERT INTO PERIODS (FISMONTH, FID, FFIRSTDATE, FLASTDATE) VALUES (%d, %d, %d, %d)", nIsMonth,
                      nId++, nFirst, nNext - 1));
    }
}

}  // namespace

// nVersion enters as the stored version and is moved on by each step that runs, so a database of
// version 66 skips all steps before 66 to 67 and then takes the remaining ones in one call.
void TDM::RunUpgradeLadder(int32_t& nVersion) {
  TLadder L(*this);
  // One step: checks and changes inside a savepoint of its own, then the version.
  auto Step = [&](int32_t nFrom, int32_t nTo, const std::function<void()>& Body, bool bLogUpdated = false,
                  const std::string& sVersionSql = {}) {
    if (nVersion != nFrom) return;
    // Set before the body runs, so when a step fails the caller's log names the version that was
    // being reached.
    nVersion = nTo;
    TSqlTransaction StepTx([&L](const std::string& sSql) { L.Exec(sSql); }, "UPGRADE_STEP");
    Body();
    // A step's own version statement replaces the standard one and must set FDB_VERSIE itself. It
    // runs after the body and may thus fill columns the body has just added.
    L.Exec(sVersionSql.empty() ? FormatUS("UPDATE SETTINGS SET FDB_VERSIE = %d", nTo) : sVersionSql);
    StepTx.Commit();
    if (bLogUpdated) LogFmt(llInfo, "DB UPDATED to v%d", nTo);
  };
  // Makes the body of a step that only adds columns. Copying an initializer_list does not copy its
  // elements, which live until the end of the calling statement: the result must be used inside
  // the Step call itself and not be stored for later.
  auto Cols = [&](const std::string& sTable, std::initializer_list<const char*> Columns) {
    return [&L, sTable, Columns] {
      for (const char* c : Columns) L.AddColumn(sTable, c);
    };
  };
  // The -1 means that step 18 to 19 did not run and no message is due; 0 is a real result, nothing
  // linked, and does show the message.
  int32_t nStepMsgLinks = -1, nStepMsgProducts = 0;

  // Versions 1 to 12 are grouped into 7, 10 and 12 and then refused, so the text names the group:
  // a database of version 3 is reported as v7. Version 13 is the lowest that can be upgraded.
  if (nVersion >= 1 && nVersion <= 7) nVersion = 7;
  if (nVersion >= 8 && nVersion <= 10) nVersion = 10;
  if (nVersion == 11 || nVersion == 12) nVersion = 12;
  if (nVersion == 7 || nVersion == 10 || nVersion == 12)
    RaiseZq(Format("DB v%d is te oud voor update!\r- NEGEER ALLE volgende foutmeldingen\r- Sluit Tovenlark af, "
                   "verwijder de DB en start opnieuw op.",
                   nVersion));

  Step(13, 14, [&] {
    L.AddColumn("MSG_HDR", "FSTAD_REF_NBR");
    // The reference must be copied before the rebuild, which keeps only the columns of today's
    // MSG_HDR_303. Without the WHERE, headers that have no 303 row would be set to NULL.
    L.Exec("UPDATE MSG_HDR SET FSTAD_REF_NBR = (SELECT FSTAD_REF_NBR FROM MSG_HDR_303 WHERE FMSG = MSG_HDR.FID) "
           "WHERE FID IN (SELECT FMSG FROM MSG_HDR_303)");
    // FBH_BOEKING_CODE is left out because step 58 to 59 adds it; if it were created here, that
    // step would stop on an existing column.
    L.RebuildTable("MSG_HDR_303", {"FBH_BOEKING_CODE"});
  }, true);
  Step(14, 15, Cols("SETTINGS", {"FLOGIN_PWD"}), true);
  Step(15, 16, Cols("MSG_PROD_303_LINE", {"FALWAYS_ALLOW_CHG"}), true);
  Step(16, 17, Cols("PRODUCTEN", {"FCODE_UNK_IMPORT"}), true);
  Step(17, 18, [&] { L.CreateTable("PROD_CONTRACT"); }, true);
  Step(18, 19, [&] {
    nStepMsgProducts = DbGetInt("SELECT COUNT(*) FROM PRODUCTEN");
    // A function set in UpgradeHooks takes the place of the method; either one returns the number
    // of linked products, which the message compares with the total.
    nStepMsgLinks = UpgradeHooks.AutoLinkAllContracts ? UpgradeHooks.AutoLinkAllContracts() : AutoLinkAllContracts();
  }, true);
  if (nStepMsgLinks >= 0) {
    std::string sMsg =
        "Vanaf deze versie kan een zorgtraject verschillende tarieven hanteren, om tariefwijzigingen tijdens de "
        "looptijd mogelijk te maken.\r\r";
    // With 12 links for 12 products the text says all are linked, with 10 for 12 it gives both
    // numbers. An administration without products, 0 of 0, also gets the first text.
    if (nStepMsgLinks >= nStepMsgProducts)
      sMsg += "ALLE zorgtrajecten zijn automatisch gekoppeld aan bestaande tarievenen.";
    else
      sMsg += Format("%d van de %d zorgtrajecten zijn automatisch gekoppeld. Als een niet gekoppelde zorgtrajecten "
                     "in het hoofdscherm geselecteerd is, wordt het ontbreken van een tarief in rode letters onderin "
                     "het scherm vermeld.",
                     nStepMsgLinks, nStepMsgProducts);
    ShellServices().ShowInformation(sMsg);
  }
  Step(19, 20, Cols("SETTINGS", {"FCOMM_TYPE"}), true);
  Step(20, 21, Cols("SETTINGS", {"FNO_PWD_WARN"}), true);
  Step(21, 22, [&] {
    // Added and filled before the rebuild, which requires every column of today's definition
    // except FDC_TOTAL. That one is added and calculated again in step 52 to 53.
    L.AddColumn("MSG_PROD_303_LINE", "FIS_CREDIT");
    L.Exec("UPDATE MSG_PROD_303_LINE SET FIS_CREDIT = 1 WHERE FDC_VOL < 0");
    L.RebuildTable("MSG_PROD_303_LINE", {"FDC_TOTAL"});
  }, true);
  Step(22, 23, [&] { L.CreateTable("PRODCODES"); }, true);
  Step(23, 24, [&] {
    L.AddColumn("PRODUCTEN", "FEDIT_EURO_AS_PCT");
    L.AddColumn("SETTINGS", "FEDIT_EURO_AS_PCT");
  }, true);
  Step(24, 25, Cols("SETTINGS", {"FSOAP_PULL_TYPE"}), true);
  Step(25, 26, Cols("MSG_HDR", {"FUUID"}), true);
  Step(26, 27, Cols("SETTINGS", {"FSOAP_CONFIRM_RCV"}), true);
  Step(27, 28, [&] { L.Exec(FormatUS("UPDATE PRODUCTEN SET FTWS_EINDDATUM = %d WHERE FTWS_EINDDATUM = 0", kOpenEnd)); },
       true);
  Step(28, 29, Cols("PRODUCTEN", {"FREMARKS"}), true);
  Step(29, 30, Cols("SETTINGS", {"FDB_ID"}), true);
  Step(30, 31, Cols("SETTINGS", {"FSOAP_SND_ROL"}), true);
  Step(31, 32, Cols("SETTINGS", {"FDC_NEXT_YNR"}), true);
  Step(32, 33, Cols("SETTINGS", {"FAUTOBAK_DIR"}), true);
  Step(33, 34, [&] {
    L.AddColumn("PRODUCTEN", "FDC_PERIODE");
    // The index is the FFIN value, so the order of these names is part of the logic. Only products
    // whose municipality has 0 in the matching column are set to 0; the others keep the column's
    // default.
    const char* Cols3[] = {"FDC_PERIODE_WMO", "FDC_PERIODE_JW", "FDC_PERIODE_WLZ"};
    for (int nFin = 0; nFin <= 2; ++nFin)
      L.Exec(FormatUS("UPDATE PRODUCTEN SET FDC_PERIODE = 0 WHERE FFIN = %d AND FSTAD IN (SELECT FCODE FROM "
                      "GEMEENTEN WHERE %s = 0)",
                      nFin, Cols3[nFin]));
  }, true);
  if (nVersion == 34 || nVersion == 35 || nVersion == 36) {
    const int32_t nFrom = nVersion;
    Step(nFrom, 37, [&] {
      // Recalculates the submitted amount per message. A line counts when it has no previous
      // reference, or when the line it refers to has FDC_IS_OK = 1. A line of 4 x 250 gives 1000;
      // a line of -4 x 250 that refers to it brings the sum to 0 if the first was accepted, and is
      // left out otherwise. A message without counting lines gets 0 through IFNULL. FDC_TOTAL
      // cannot be used, as it only returns in step 52 to 53.
      L.Exec("UPDATE MSG_HDR_303 SET FDC_INGEDIEND = IFNULL((SELECT SUM(FDC_VOL * FDC_TARIEF) AS CT FROM "
             "MSG_PROD_303_LINE L WHERE ((FPREV_REF IS NULL OR FPREV_REF = 0) OR ((FPREV_REF > 0) AND (SELECT "
             "FDC_IS_OK FROM MSG_PROD_303_LINE L2 WHERE L2.FLINE_REF = L.FPREV_REF) = 1)) AND MSG_HDR_303.FMSG = "
             "L.FMSG GROUP BY L.FMSG), 0)");
    }, true);
  }
  Step(37, 38, [&] { L.CreateTable("USERS"); }, true);
  Step(38, 39, [&] { L.CreateTable("PROD_SCORES"); }, true);
  Step(39, 40, Cols("SETTINGS", {"FCOMPANY"}), true);
  Step(40, 41, Cols("SETTINGS", {"FINFCARE_KEY"}), true);
  Step(41, 42, [&] {
    L.AddColumn("SETTINGS", "FS1PLAN");
    L.AddColumn("PRODUCTEN", "FS1PLAN_CODE");
  }, true);
  Step(42, 43, Cols("SETTINGS", {"FFIX"}), true);
  Step(43, 44, Cols("SETTINGS", {"FSTRAAT", "FHUISNR", "FPOSTCODE", "FWOONPLAATS"}));
  Step(44, 45, [&] { L.CreateTable("MSG_HDR_3057"); });
  Step(45, 46, [&] { L.CreateTable("MSG_RESEND"); });
  Step(46, 47, [&] {
    for (const char* c : {"FDEB_TYPE", "FDEB_CODE", "FAANHEF", "FINITIALS", "FPREFIX", "FPLAATS"})
      L.AddColumn("GEMEENTEN", c);
    // The bare name has to be saved before the next statement puts "Gemeente " in front: "Utrecht"
    // stays in FPLAATS while FNAAM becomes "Gemeente Utrecht". Rows with code 0 or lower keep
    // their name.
    L.Exec("UPDATE GEMEENTEN SET FPLAATS = FNAAM");
    L.Exec("UPDATE GEMEENTEN SET FNAAM = 'Gemeente ' || FNAAM WHERE FCODE > 0");
    // Overwrites the values that step 33 to 34 copied to the products, so this has to come after
    // that step.
    L.Exec("UPDATE GEMEENTEN SET FDC_PERIODE_WMO = 1, FDC_PERIODE_JW = 1, FDC_PERIODE_WLZ = 1");
  });
  Step(47, 48, [&] {
    L.AddColumn("SETTINGS", "FUSE_GENERIC_PROD");
    for (const char* c : {"FORG_ID", "FORG_CAT", "FORG_CODE", "FORG_BUDGET"}) L.AddColumn("PRODUCTEN", c);
    // Existing products start as their own origin, with their own id, category and code.
    // FORG_BUDGET keeps the column's default.
    L.Exec("UPDATE PRODUCTEN SET FORG_ID = FID, FORG_CAT = FCATEGORIE, FORG_CODE = FCODE");
  });
  // Goes straight to 51, so a database from 48 never holds 49 or 50; the two refusals that follow
  // can only meet one that was stored with such a version.
  Step(48, 51, [&] {
    L.CreateTable("MSG_HDR_317");
    L.CreateTable("MSG_PROD_317_LINE");
  });
  if (nVersion == 49)
    RaiseZq("DB v49 KOMT ALLEEN IN TESTVERSIE v1451..v1454 voor en wordt niet meer ondersteund!");
  if (nVersion == 50)
    RaiseZq("DB v50 KOMT ALLEEN IN TESTVERSIE v1455..v1456 voor en wordt niet meer ondersteund!");
  // The arguments are evaluated even when the step does not run, so the test on version 51 avoids
  // making identifiers for nothing. FAES receives another value in step 55 to 56.
  Step(51, 52, Cols("SETTINGS", {"FSTAMP", "FUUID", "FAES", "FSYNC_DELAY"}), false,
       nVersion == 51 ? FormatUS("UPDATE SETTINGS SET FDB_VERSIE = %d, FUUID = '%s', FAES = '%s'", 52,
                                 CreateGuidStr(), CreateGuidStr())
                      : std::string());
  Step(52, 53, [&] {
    L.AddColumn("MSG_PROD_303_LINE", "FDC_TOTAL");
    // Fills the column that step 21 to 22 left out of the rebuilt table, from the volume and
    // tariff of the line.
    L.Exec("UPDATE MSG_PROD_303_LINE SET FDC_TOTAL = FDC_VOL * FDC_TARIEF");
  });
  Step(53, 54, [&] {
    // The old dates in the WHERE make sure that only a row with exactly these values changes.
    // Together with the next step, period 78 ends on 44196 and period 79 starts on 44197, so the
    // two still join without gap or overlap.
    L.Exec("UPDATE PERIODS SET FLASTDATE = 44196 WHERE FISMONTH = 0 AND FID = 78 AND FFIRSTDATE = 44165 AND "
           "FLASTDATE = 44199");
  });
  Step(54, 55, [&] {
    L.Exec("UPDATE PERIODS SET FFIRSTDATE = 44197 WHERE FISMONTH = 0 AND FID = 79 AND FFIRSTDATE = 44200 AND "
           "FLASTDATE = 44227");
  });
  Step(55, 56, [&] {
    // The key text is bound, never formatted into the statement or logged.
    TSqlStatement Q(dbLocal, "UPDATE SETTINGS SET FAES = :P2");
    // Index 1 although the parameter is called :P2: SQLite numbers named parameters by their first
    // appearance, and this is the only one.
    Q.BindText(1, RandomStr(64, 0, DB_FAES_ALPHABET));
    Q.Execute();
    // Rows 79 to 126 with FISMONTH = 0 take the dates of the FISMONTH = 1 rows six ids lower: 79
    // copies 73 and 126 copies 120. The source rows are not changed in the loop, so the order does
    // not matter.
    for (int nFid = 79; nFid <= 126; ++nFid) {
      int32_t nFirst = 0, nLast = 0;
      DbGet2IntDef(FormatUS("SELECT FFIRSTDATE, FLASTDATE FROM PERIODS WHERE FISMONTH = 1 AND FID = %d", nFid - 6),
                   nFirst, nLast, assAllowNullFields, 0, 0);
      L.Exec(FormatUS("UPDATE PERIODS SET FFIRSTDATE = %d, FLASTDATE = %d WHERE FISMONTH = 0 AND FID = %d", nFirst,
                      nLast, nFid));
    }
    // Clears the ids from 127 up, which step 67 to 68 fills again with calendar months.
    L.Exec("DELETE FROM PERIODS WHERE FISMONTH = 0 AND FID > 126");
  });
  Step(56, 57, [&] {
    L.CreateTable("XML_PATHS");
    L.Exec("INSERT INTO XML_PATHS (FIDX, FPATH) VALUES (0, '')");
    L.CreateTable("MSG_XML");
  });
  Step(57, 58, Cols("SETTINGS", {"FKVK"}));
  Step(58, 59, [&] {
    // The column that the rebuild in step 13 to 14 left out.
    L.AddColumn("MSG_HDR_303", "FBH_BOEKING_CODE");
    for (const char* c : {"FBH_DAGBOEK", "FBH_OMZET_GBREK", "FBH_DEBITEUR_GBREK"}) L.AddColumn("SETTINGS", c);
  });
  Step(59, 60, [&] {
    L.AddColumn("GEMEENTEN", "FFORCE_MN_DECL");
    L.Exec("UPDATE GEMEENTEN SET FFORCE_MN_DECL = 1 WHERE FCODE = 482");
  });
  Step(60, 61, [&] {
    // The claims are read completely and the query is closed before the first update, as the
    // updates change the same table. Claims whose granted amount is NULL are not selected and stay
    // NULL.
    std::vector<std::pair<int32_t, int32_t>> Claims;
    {
      TSqlStatement Q(dbLocal, "SELECT FMSG, FDC_TOEGEKEND FROM MSG_HDR_303 WHERE NOT (FDC_TOEGEKEND IS NULL)");
      while (Q.Step()) Claims.emplace_back(Q.ColumnInt(0), Q.ColumnInt(1));
    }
    for (const auto& [nMsg, nOld] : Claims) {
      const int32_t nNew = CheckedCents32(DbGrantedSum(dbLocal, nMsg));
      // Only amounts that really differ are written, so each warning in the log stands for one
      // changed claim.
      if (nNew != nOld) {
        LogFmt(llWarning, "Declaratie met MsgID=%d aangepast volgens DBv61: FDC_TOEGEKEND nu %d (was %d)", nMsg, nNew,
               nOld);
        DbExecSQL(FormatUS("UPDATE MSG_HDR_303 SET FDC_TOEGEKEND = %d WHERE FMSG = %d", nNew, nMsg));
      }
    }
  });
  Step(61, 62, [&] { L.CreateTable("MEXTRA_LINKS"); });
  Step(62, 63, [&] {
    TDbList List;
    DbGetList("SELECT MH3.FMSG FROM MSG_HDR_303 MH3, MSG_PROD MP WHERE MP.FPROD IN (SELECT FID FROM PRODUCTEN WHERE "
              "FISPGB = 1) AND MH3.FMSG = MP.FMSG AND MH3.FDC_TOEGEKEND IS NULL",
              List, true);
    for (const TDbListItem& It : List) UpdateDbForNewPgbMsg(static_cast<int32_t>(std::stol(It.sText)));
  });
  Step(63, 64, Cols("GEMEENTEN", {"FKPL_CODE"}));
  Step(64, 65, Cols("SETTINGS", {"FZORMAX"}));
  Step(65, 66, [&] {
    // Both bounds are exclusive: of the 301 headers whose FDATUM_REPLY is 0, those dated 44890 to
    // 44924 go.
    L.Exec("DELETE FROM MSG_HDR WHERE FMSG_TYPE = 301 AND FDATUM_REPLY = 0 AND FDATUM > 44889 AND FDATUM < 44925");
  });
  Step(66, 67, [&] {
    // The six texts are in the order of the SELECT and of the parameters of FormatClientnaam: s[0]
    // is FVOORNAAM from column 1, s[5] is FACHTERNAAM2 from column 6. All clients are collected
    // first because the loop below updates the table being read.
    struct TName {
      int64_t nBsn;
      std::string s[6];
      int32_t nGebruik;
    };
    std::vector<TName> Names;
    {
      TSqlStatement Q(dbLocal, "SELECT FBSN, FVOORNAAM, FVOORLETTERS, FVOORVOEGSEL, FACHTERNAAM, FVOORVOEGSEL2, "
                               "FACHTERNAAM2, FNAAMGEBRUIK FROM CLIENTEN");
      while (Q.Step()) {
        TName N;
        N.nBsn = Q.ColumnInt64(0);
        for (int i = 0; i < 6; ++i) N.s[i] = Q.ColumnText(i + 1);
        N.nGebruik = Q.ColumnInt(7);
        Names.push_back(std::move(N));
      }
    }
    for (const TName& N : Names) {
      const std::string sSort =
          FormatClientnaam(N.s[0], N.s[1], N.s[2], N.s[3], N.s[4], N.s[5], N.nGebruik, true);
      const std::string sDisplay =
          FormatClientnaam(N.s[0], N.s[1], N.s[2], N.s[3], N.s[4], N.s[5], N.nGebruik, false);
      // The names are bound, since an apostrophe, as in "'t Hof", would end a quoted text in the
      // statement. The list follows the order of the parameters: display name for :P, sort name
      // for :P2.
      DbExecSQL(FormatUS("UPDATE CLIENTEN SET FDISPLAYNAAM = :P, FSORTNAAM = :P2 WHERE FBSN = %d",
                         static_cast<int32_t>(N.nBsn)),
                {sDisplay, sSort});
    }
  });
  Step(67, 68, [&] {
    InsertMonthPeriods(L, 1, 193, 2031);
    // Continues after id 126, the last row with FISMONTH = 0 that step 55 to 56 left. The two
    // series have separate numbering, so the same id can occur in both.
    InsertMonthPeriods(L, 0, 127, 2025);
  });
  // From 70 on a withdrawal takes the claim's CLAIM_FILE row along and the states of that row
  // bind every program; no stored value changes, a program of this version or later refuses
  // a newer database, and the every-start upkeep clears rows an older program left.
  if (nVersion == 68 || nVersion == 69) Step(nVersion, 70, [] {});
  // The tables for replies owed, claim files in progress and messages that may have left came
  // in while the version stayed 70: they change the meaning of no stored value, and a version
  // of their own would make every program of version 70 on a shared administration refuse it.
  // So a step of its own at 70 that checks first: a database that has them changes no schema.
  if (nVersion == 70) {
    std::vector<const char*> Missing;
    for (const auto& [pName, pSql] : {std::pair{"REPLY_OWED", DbReplyOwedTableSql()},
                                      std::pair{"CLAIM_FILE", DbClaimFileTableSql()},
                                      std::pair{"MSG_MAYBE_SENT", DbMaybeSentTableSql()}})
      if (!L.HasTable(pName)) Missing.push_back(pSql);
    // From 70 to 70 leaves the running version as it is, so the step to 71 still follows, while
    // the missing tables are created together in one savepoint.
    if (!Missing.empty())
      Step(70, 70, [&] {
        for (const char* pSql : Missing) L.Exec(pSql);
      });
  }
  // From 71 every program keeps the files of its outgoing messages in OUTBOX_FILE until VECOZO
  // accepts them, and the received ones in INBOX_FILE until they are imported; an older one
  // would send or import them without taking the row away. The files that wait in the Outbox
  // now are kept as they are.
  Step(70, 71, [&] {
    L.Exec(DbOutboxFileTableSql());
    L.Exec(DbInboxFileTableSql());
    AdoptOutboxFiles();
  });
  // Catches each version for which no step led to the top. When DB_VERSION_NEW is raised without a
  // matching Step, every older database ends here and is rolled back.
  if (nVersion < kLadderTop) throw EZqError(Format("DB v%d kan niet bijgewerkt worden", nVersion));
}

// Runs at each start, also for a database that is up to date: then the ladder changes nothing but
// the repairs and upkeep after it still run. The savepoints of the steps lie inside this
// transaction, so no intermediate version remains in the file when a later step fails.
void TDM::RunUpgradeTransaction(int32_t& nVersion) {
  TSqlTransaction Tx = TSqlTransaction::On(dbLocal);
  try {
    TSqlStatement(dbLocal, "PRAGMA FOREIGN_KEYS=OFF").Execute();
    RunUpgradeLadder(nVersion);
    RunRepairSlot();
    Close317Requests();
    RemoveClaimFilesWithoutClaim();
    LogOverlappingActivePeriods();
    m_bAllowContractOverlap = true;
    SeedProdCodesWhenEmpty();
    CreateMissingIndexes();
    // After the ladder, which may have rewritten hour rows of an older database.
    KeepUrenProdSumWhenStale();
    KeepClaimRowFiguresWhenStale();
    TSqlStatement(dbLocal, "PRAGMA FOREIGN_KEYS=ON").Execute();
    Tx.Commit();
    m_sInitError.clear();
  } catch (const std::exception& E) {
    // Kept before the rollback, so that the message shown to the user gives the original cause; an
    // error of the rollback itself is only logged.
    m_sInitError = E.what();
    try {
      Tx.Rollback();
    } catch (const std::exception& E2) {
      Log(llError, std::string("ROLLBACK failed: ") + E2.what());
    }
    LogFmt(llError, "DB v%d UPDATED FAILED! (ROLLED BACK) Err: %s", nVersion, m_sInitError);
    m_bForcedAbortFromCreate = true;
    RaiseZq("De database kon niet geopend worden!\rHerstart uw computer en als het probleem blijft optreden volg dan "
            "de Tovenlark herstel-procedure\r\rInterne foutmelding:\r" +
            m_sInitError);
  }
}

// One-off repairs, each bound to one database id and one level. None are due.
void TDM::RunRepairSlot() {
  struct TRepair {
    int32_t nDbId;
    int32_t nLevel;
    std::vector<std::string> Statements;
  };
  static const std::vector<TRepair> kRepairs;
  // Also sets m_nDbID, which happens even with an empty list of repairs. FDB_ID and FFIX are
  // columns that the ladder adds in steps 29 to 30 and 42 to 43, so this has to run after it.
  m_nDbID = DbGetInt("SELECT FDB_ID FROM SETTINGS");
  const int32_t nLevel = DbGetIntDef("SELECT FFIX FROM SETTINGS", 0);
  for (const TRepair& R : kRepairs) {
    // The level is read once, before the loop, and each repair stores its own. Repairs for one
    // database must therefore be listed by rising level: with 2 before 1 the stored level would
    // end at 1 and repair 2 would run again at the next start.
    if (R.nDbId != m_nDbID || nLevel >= R.nLevel) continue;
    for (const std::string& s : R.Statements) TSqlStatement(dbLocal, s).Execute();
    TSqlStatement(dbLocal, FormatUS("UPDATE SETTINGS SET FFIX = %d", R.nLevel)).Execute();
    LogFmt(llInfo, "DB repair %d applied", R.nLevel);
  }
}

void TDM::UpdateDbToLatestVersion() {
  try {
    Log("DB available, checking version");
    const int32_t nStart = DbGetInt("SELECT FDB_VERSIE FROM SETTINGS");
    LogFmt("DB v%d", nStart);
    if (nStart <= 0) {
      // Text and flag are set before the assertion below, so they are in place if it raises.
      m_sInitError = "bad FDB_VERSIE";
      m_bForcedAbortFromCreate = true;
    }
    LogAssert(nStart > 0, "bad FDB_VERSIE");
    // A database a newer program wrote (a copy received by the sync, too) is left as it is.
    if (nStart > DB_VERSION_NEW) {
      LogFmt(llWarning, "DB v%d is newer than v%d: refused", nStart, DB_VERSION_NEW);
      m_sInitError = DbNewerVersionText(nStart, dbLocal.Database());
      m_bForcedAbortFromCreate = true;
      RaiseZq(m_sInitError);
    }
    int32_t nVersion = nStart;
    RunUpgradeTransaction(nVersion);
    if (nVersion > nStart)
      LogFmt(llInfo, "DB UPDATE to v%d Committed OK", nVersion);
    else
      Log("DB was up to date");
    // The backup is made after the commit and so holds the upgraded database. A start without a
    // version change makes none.
    if (nVersion != nStart) {
      Log("Make extra backup of DB");
      MakeUpgradeBackup(nStart, nVersion);
    }
    ApplyRememberedProdCodes();
    PruneLogAndTrash();
    Log("UpdateDbToLatestVersion end OK");
  } catch (const std::exception& E) {
    // Also reached when a step after the commit fails: the program is then asked to end although
    // the upgrade itself has been stored, and the next start finds the new version.
    Log(llWarning, E.what());
    ShellServices().RequestTerminate();
    throw;
  }
}
