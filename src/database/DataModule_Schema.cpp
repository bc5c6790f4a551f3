// A new administration database: its 28 tables and the rows it is seeded with.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DbSchema.h"
#include "platform/os/ZqOsFiles.h"

namespace {

constexpr const char* kCascade = " ON UPDATE CASCADE ON DELETE CASCADE";

// 64 characters of the FAES alphabet.
std::string NewAesText() { return RandomStr(64, 64, DB_FAES_ALPHABET); }

// Monday of ISO week 1: the Monday of the week that holds 4 January.
int32_t IsoWeek1Monday(int nYear) {
  int32_t nJan4 = EncodeDate(nYear, 1, 4);
  return nJan4 - (DayOfTheWeek(nJan4) - 1);
}

}  // namespace

std::vector<TDbPeriodRow> BuildPeriodSeed() {
  std::vector<TDbPeriodRow> Rows;
  Rows.reserve(552 + 558);
  // Calendar months, January 2015 to December 2060.
  for (int nYear = 2015; nYear <= 2060; ++nYear)
    for (int nMonth = 1; nMonth <= 12; ++nMonth)
      Rows.push_back({1, (nYear - 2015) * 12 + nMonth, EncodeDate(nYear, nMonth, 1),
                      EncodeDate(nYear, nMonth, DaysInMonth(nYear, nMonth))});
  // Four-week periods 2015 to 2020 on the ISO weeks; the last one closes the year 2020.
  for (int nYear = 2015; nYear <= 2020; ++nYear) {
    const int32_t nMonday = IsoWeek1Monday(nYear);
    for (int k = 1; k <= 13; ++k) {
      const int32_t nFirst = nMonday + 28 * (k - 1);
      int32_t nLast = k == 13 ? IsoWeek1Monday(nYear + 1) - 1 : nFirst + 27;
      if (nYear == 2020 && k == 13) nLast = EncodeDate(2020, 12, 31);
      Rows.push_back({0, (nYear - 2015) * 13 + k, nFirst, nLast});
    }
  }
  // From 2021 the four-week kind continues as calendar months.
  for (int nFid = 79; nFid <= 558; ++nFid) {
    const int nMonthFid = nFid - 6;
    const int nYear = 2015 + (nMonthFid - 1) / 12;
    const int nMonth = (nMonthFid - 1) % 12 + 1;
    Rows.push_back({0, nFid, EncodeDate(nYear, nMonth, 1), EncodeDate(nYear, nMonth, DaysInMonth(nYear, nMonth))});
  }
  return Rows;
}

const std::vector<std::string>& DbCreateTableStatements() {
  static const std::vector<std::string> kTables = [] {
    const std::string C = kCascade;
    return std::vector<std::string>{
        "CREATE TABLE GEMEENTEN (FCODE INTEGER PRIMARY KEY, FDEB_TYPE INTEGER NOT NULL DEFAULT 0, "
        "FDEB_CODE TEXT NULL, FKPL_CODE TEXT NULL, FAANHEF INTEGER NOT NULL DEFAULT 0, "
        "FINITIALS TEXT NOT NULL DEFAULT '', FPREFIX TEXT NOT NULL DEFAULT '', FNAAM TEXT NOT NULL DEFAULT '', "
        "FINSTANTIE TEXT NOT NULL DEFAULT '', FCONTACT TEXT NOT NULL DEFAULT '', FPLAATS TEXT NOT NULL DEFAULT '', "
        "FPOSTCODE TEXT NOT NULL DEFAULT '', FSTRAAT TEXT NOT NULL DEFAULT '', FHUISNR INTEGER NOT NULL DEFAULT 0, "
        "FHUISLETTER TEXT NOT NULL DEFAULT '', FHUISNR_EXT TEXT NOT NULL DEFAULT '', "
        "FEMAIL TEXT NOT NULL DEFAULT '', FDECLARE_TYPE INTEGER NOT NULL DEFAULT 1, "
        "FDC_PERIODE_WMO INTEGER NOT NULL DEFAULT 1, FDC_PERIODE_JW INTEGER NOT NULL DEFAULT 1, "
        "FDC_PERIODE_WLZ INTEGER NOT NULL DEFAULT 1, FFORCE_MN_DECL INTEGER NOT NULL DEFAULT 0, "
        "CONSTRAINT UN_NAAM UNIQUE (FNAAM)) WITHOUT ROWID",

        "CREATE TABLE CLIENTEN (FBSN INTEGER PRIMARY KEY, FDEBITEURNR INTEGER NOT NULL, "
        "FGESLACHT INTEGER NOT NULL DEFAULT 1, FVOORNAAM TEXT NOT NULL DEFAULT '', "
        "FVOORLETTERS TEXT NOT NULL DEFAULT '', FVOORVOEGSEL TEXT NOT NULL DEFAULT '', "
        "FACHTERNAAM TEXT NOT NULL DEFAULT '', FVOORVOEGSEL2 TEXT NOT NULL DEFAULT '', "
        "FACHTERNAAM2 TEXT NOT NULL DEFAULT '', FDISPLAYNAAM TEXT NOT NULL DEFAULT '', "
        "FSORTNAAM TEXT NOT NULL DEFAULT '', FNAAMGEBRUIK INTEGER NOT NULL DEFAULT 0, "
        "FGEBOORTEDATUM INTEGER NOT NULL DEFAULT 0, FSTADNAAM TEXT NOT NULL DEFAULT '', "
        "FPOSTCODE TEXT NOT NULL DEFAULT '', FSTRAAT TEXT NOT NULL DEFAULT '', FHUISNR INTEGER NOT NULL DEFAULT 0, "
        "FHUISLETTER TEXT NOT NULL DEFAULT '', FHUISNR_EXT TEXT NOT NULL DEFAULT '', "
        "FOVERLEDEN INTEGER NOT NULL DEFAULT 0, FAAN INTEGER NOT NULL DEFAULT 1, "
        "FREMARKS TEXT NOT NULL DEFAULT '', FEXT_REMARKS TEXT NOT NULL DEFAULT '', "
        "CONSTRAINT UN_DEBNBR UNIQUE (FDEBITEURNR)) WITHOUT ROWID",

        "CREATE TABLE PRODUCTEN (FID INTEGER PRIMARY KEY, FBSN INTEGER NOT NULL DEFAULT 0, "
        "FSTAD INTEGER NOT NULL DEFAULT 0, FBES_NR INTEGER NOT NULL DEFAULT 0, "
        "FBES_INGANGSDATUM INTEGER NOT NULL DEFAULT 0, FTWS_NR INTEGER NOT NULL DEFAULT 0, "
        "FTWS_DATUM INTEGER NOT NULL DEFAULT 0, FTWS_TIJD INTEGER NOT NULL DEFAULT 0, "
        "FTWS_INGANGSDATUM INTEGER NOT NULL DEFAULT 0, FTWS_EINDDATUM INTEGER NOT NULL DEFAULT 2147483647, "
        "FCATEGORIE INTEGER NOT NULL DEFAULT 0, FCODE TEXT NOT NULL DEFAULT '', FFIN INTEGER NOT NULL DEFAULT 0, "
        "FISPGB INTEGER NOT NULL DEFAULT 0, FAANBIEDER INTEGER NOT NULL DEFAULT 0, "
        "FVOLUME INTEGER NOT NULL DEFAULT 0, FEENHEID INTEGER NOT NULL DEFAULT 0, "
        "FFREQUENTIE INTEGER NOT NULL DEFAULT 0, FCONTRACT_PRIJS INTEGER NOT NULL DEFAULT 0, "
        "FCONTRACT_EENHEID INTEGER NOT NULL DEFAULT 0, FVERWIJZERTYPE INTEGER NOT NULL DEFAULT 0, "
        "FVERWIJZERNAAM TEXT NOT NULL DEFAULT '', FREMARKS TEXT NOT NULL DEFAULT '', "
        "FRAAMCONTRACT INTEGER NOT NULL DEFAULT 2, FAAN INTEGER NOT NULL DEFAULT 1, "
        "FEDIT_EURO_AS_PCT INTEGER NOT NULL DEFAULT 1, FCODE_UNK_IMPORT TEXT NOT NULL DEFAULT '', "
        "FDC_PERIODE INTEGER NOT NULL DEFAULT 1, FS1PLAN_CODE INTEGER NOT NULL DEFAULT 0, "
        "FORG_ID INTEGER NOT NULL DEFAULT 0, FORG_CAT INTEGER NOT NULL DEFAULT 0, "
        "FORG_CODE TEXT NOT NULL DEFAULT '', FORG_BUDGET INTEGER NOT NULL DEFAULT 0, "
        "CONSTRAINT FK_PRD_CL FOREIGN KEY (FBSN) REFERENCES CLIENTEN (FBSN)" + C + ", "
        "CONSTRAINT FK_PRD_GM FOREIGN KEY (FSTAD) REFERENCES GEMEENTEN (FCODE)" + C + ")",

        "CREATE TABLE PRODCODES (FCODE TEXT NOT NULL PRIMARY KEY, FCAT INTEGER NOT NULL, FNAME TEXT NOT NULL, "
        "FAAN INTEGER NOT NULL DEFAULT 1)",

        "CREATE TABLE MSG_HDR (FID INTEGER PRIMARY KEY, FMSG_TYPE INTEGER NOT NULL, FIDENT TEXT NOT NULL, "
        "FUUID TEXT NOT NULL DEFAULT '', FSTAD_REF_NBR TEXT NOT NULL DEFAULT '', "
        "FDATUM INTEGER NOT NULL DEFAULT 0, FDATUM_REPLY INTEGER NOT NULL DEFAULT 0, "
        "FSTAD INTEGER NOT NULL DEFAULT 0, FRET TEXT NULL, "
        "CONSTRAINT FK_MSG_GM FOREIGN KEY (FSTAD) REFERENCES GEMEENTEN (FCODE)" + C + ") WITHOUT ROWID",

        "CREATE TABLE DC (FID INTEGER PRIMARY KEY, FLAST_MSG INTEGER NULL, FSTAD INTEGER NOT NULL DEFAULT 0, "
        "FBSN INTEGER NOT NULL DEFAULT 0, FFIN INTEGER NOT NULL DEFAULT 0, "
        "FPER_ISMONTH INTEGER NOT NULL DEFAULT 0, FPER_ID INTEGER NOT NULL DEFAULT 0, "
        "CONSTRAINT FK_DC_GEM FOREIGN KEY (FSTAD) REFERENCES GEMEENTEN (FCODE)" + C + ", "
        "CONSTRAINT FK_DC_CL FOREIGN KEY (FBSN) REFERENCES CLIENTEN (FBSN)" + C + ", "
        "CONSTRAINT FK_DC_MH FOREIGN KEY (FLAST_MSG) REFERENCES MSG_HDR (FID)" + C + ") WITHOUT ROWID",

        "CREATE TABLE MSG_RESEND (FMSG INTEGER NOT NULL, FOLD_UUID TEXT NOT NULL, FRESEND_DATE INTEGER NOT NULL, "
        "CONSTRAINT PK_MR PRIMARY KEY (FMSG, FOLD_UUID), "
        "CONSTRAINT FK_MR_MSG FOREIGN KEY (FMSG) REFERENCES MSG_HDR (FID)" + C + ") WITHOUT ROWID",

        "CREATE TABLE XML_PATHS (FIDX INTEGER PRIMARY KEY, FPATH TEXT NOT NULL, "
        "CONSTRAINT UN_XP_PATH UNIQUE (FPATH))",

        "CREATE TABLE MSG_XML (FMSG INTEGER NOT NULL, FSORT INTEGER NOT NULL, FPATH_IDX INTEGER NOT NULL, "
        "FVALUE TEXT NOT NULL, CONSTRAINT PK_MX PRIMARY KEY (FMSG, FSORT), "
        "CONSTRAINT FK_MX_MSG FOREIGN KEY (FMSG) REFERENCES MSG_HDR (FID)" + C + ", "
        "CONSTRAINT FK_MX_PIDX FOREIGN KEY (FPATH_IDX) REFERENCES XML_PATHS (FIDX)" + C + ") WITHOUT ROWID",

        "CREATE TABLE MSG_HDR_303 (FMSG INTEGER PRIMARY KEY, FDC INTEGER NOT NULL, "
        "FBH_BOEKING_CODE INTEGER NOT NULL DEFAULT 0, FIS_INVOICE INTEGER NOT NULL, FDC_INV_NBR TEXT NOT NULL, "
        "FDC_INGEDIEND INTEGER NOT NULL, FDC_TOEGEKEND INTEGER NULL, FDC_BETAALD INTEGER NOT NULL DEFAULT 0, "
        "FDC_STATE INTEGER NOT NULL DEFAULT 0, "
        "CONSTRAINT FK_MH303_M FOREIGN KEY (FMSG) REFERENCES MSG_HDR (FID)" + C + ", "
        "CONSTRAINT FK_MH303_DC FOREIGN KEY (FDC) REFERENCES DC (FID)) WITHOUT ROWID",

        "CREATE TABLE MSG_HDR_3057 (FMSG INTEGER PRIMARY KEY, FORG_START INTEGER NOT NULL, "
        "FSET_DATE INTEGER NOT NULL, FACTIE INTEGER NOT NULL, FREASON_CODE TEXT NOT NULL DEFAULT '', "
        "CONSTRAINT FK_MH3057_MSG FOREIGN KEY (FMSG) REFERENCES MSG_HDR (FID)" + C + ") WITHOUT ROWID",

        "CREATE TABLE MSG_HDR_317 (FMSG INTEGER PRIMARY KEY, FBSN INTEGER NOT NULL, FFIN INTEGER NOT NULL, "
        "FREDEN_VZK INTEGER NOT NULL, FREDEN_AFW INTEGER NOT NULL DEFAULT 0, "
        "FDATUM_319_IO INTEGER NOT NULL DEFAULT 0, FUSE_OTHER_TOWN TEXT NULL, "
        "FSTATUS INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID",

        "CREATE TABLE MSG_PROD_317_LINE (FMSG INTEGER NOT NULL, FTWS_NR INTEGER NOT NULL DEFAULT 0, "
        "FNEW_PRODCAT INTEGER NOT NULL DEFAULT 0, FNEW_PRODCODE TEXT NOT NULL DEFAULT '', "
        "FNEW_BEGIN INTEGER NOT NULL DEFAULT 0, FNEW_EINDE INTEGER NULL, FNEW_VOLUME INTEGER NULL, "
        "FNEW_EENHEID INTEGER NULL, FNEW_FREQ INTEGER NULL, FNEW_BUDGET INTEGER NULL, FOLD_BEGIN INTEGER NULL, "
        "FOLD_EINDE INTEGER NULL, FOLD_VOLUME INTEGER NULL, FOLD_EENHEID INTEGER NULL, FOLD_FREQ INTEGER NULL, "
        "FOLD_BUDGET INTEGER NULL, FCHG_TYPE INTEGER NOT NULL DEFAULT 0, FANTWOORD INTEGER NOT NULL DEFAULT 0, "
        "FDATUM_ANTW INTEGER NOT NULL DEFAULT 0, "
        "CONSTRAINT PK_MP317 PRIMARY KEY (FMSG, FTWS_NR, FNEW_PRODCAT, FNEW_PRODCODE, FNEW_BEGIN), "
        "CONSTRAINT FK_MP317_M FOREIGN KEY (FMSG) REFERENCES MSG_HDR (FID)" + C + ") WITHOUT ROWID",

        "CREATE TABLE UREN (FPROD INTEGER NOT NULL, FDATUM INTEGER NOT NULL, FDC INTEGER NOT NULL, "
        "FRVOL REAL NOT NULL DEFAULT 0, CONSTRAINT PK_UUR PRIMARY KEY (FPROD, FDATUM), "
        "CONSTRAINT FK_UUR_PR FOREIGN KEY (FPROD) REFERENCES PRODUCTEN (FID), "
        "CONSTRAINT FK_UUR_DC FOREIGN KEY (FDC) REFERENCES DC (FID)) WITHOUT ROWID",

        "CREATE TABLE MSG_CLIENT (FMSG INTEGER NOT NULL, FBSN INTEGER NOT NULL, FREMARKS TEXT NOT NULL DEFAULT '', "
        "FREMARKS_REPLY TEXT NOT NULL DEFAULT '', FRET TEXT NULL, CONSTRAINT PK_MC PRIMARY KEY (FMSG, FBSN), "
        "CONSTRAINT FK_MC_M FOREIGN KEY (FMSG) REFERENCES MSG_HDR (FID)" + C + ", "
        "CONSTRAINT FK_MC_DC FOREIGN KEY (FBSN) REFERENCES CLIENTEN (FBSN)" + C + ") WITHOUT ROWID",

        "CREATE TABLE MSG_PROD (FMSG INTEGER NOT NULL, FPROD INTEGER NOT NULL, FVW_STATE INTEGER NOT NULL DEFAULT 0, "
        "CONSTRAINT PK_MP PRIMARY KEY (FMSG, FPROD), "
        "CONSTRAINT FK_MP_M FOREIGN KEY (FMSG) REFERENCES MSG_HDR (FID)" + C + ", "
        "CONSTRAINT FK_MP_P FOREIGN KEY (FPROD) REFERENCES PRODUCTEN (FID)" + C + ") WITHOUT ROWID",

        "CREATE TABLE MSG_PROD_301 (FMSG INTEGER NOT NULL, FPROD INTEGER NOT NULL, "
        "FCHG_REASON INTEGER NOT NULL DEFAULT 0, FTWS_INGANGSDATUM INTEGER NOT NULL DEFAULT 0, "
        "FTWS_EINDDATUM INTEGER NOT NULL DEFAULT 0, FVOLUME INTEGER NOT NULL DEFAULT 0, "
        "FFREQUENTIE INTEGER NOT NULL DEFAULT 0, FREMARKS TEXT NOT NULL DEFAULT '', FRET TEXT NULL, "
        "CONSTRAINT PK_MP301 PRIMARY KEY (FMSG, FPROD), "
        "CONSTRAINT FK_MP301_M FOREIGN KEY (FMSG) REFERENCES MSG_HDR (FID)" + C + ", "
        "CONSTRAINT FK_MP301_P FOREIGN KEY (FPROD) REFERENCES PRODUCTEN (FID) ON UPDATE CASCADE) WITHOUT ROWID",

        "CREATE TABLE MEXTRA_LINKS (FID INTEGER PRIMARY KEY AUTOINCREMENT, FSTART INTEGER NOT NULL DEFAULT 0, "
        "FSTOP INTEGER NOT NULL DEFAULT 0, FDEELNEMER TEXT NOT NULL, FDOOR TEXT NOT NULL, FACTIE TEXT NOT NULL, "
        "FBSN INTEGER NULL, FPROD INTEGER NULL, "
        "CONSTRAINT FK_ML_C FOREIGN KEY (FBSN) REFERENCES CLIENTEN (FBSN)" + C + ", "
        "CONSTRAINT FK_ML_P FOREIGN KEY (FPROD) REFERENCES PRODUCTEN (FID)" + C + ")",

        "CREATE TABLE ACTIVE_PROD_PERIODS (FID INTEGER PRIMARY KEY, FPROD INTEGER NOT NULL, "
        "FSTART INTEGER NOT NULL, FSTOP INTEGER NOT NULL DEFAULT 2147483647, "
        "CONSTRAINT UN_AP UNIQUE (FPROD, FSTART, FSTOP), "
        "CONSTRAINT FK_AP_P FOREIGN KEY (FPROD) REFERENCES PRODUCTEN (FID)" + C + ") WITHOUT ROWID",

        "CREATE TABLE MSG_PROD_303_LINE (FMSG INTEGER NOT NULL, FPROD INTEGER NOT NULL, "
        "FACT_PROD_PERIOD INTEGER NOT NULL, FIS_CREDIT INTEGER NOT NULL DEFAULT 0, FLINE_REF INTEGER NOT NULL, "
        "FPREV_REF INTEGER NULL, FSTART INTEGER NOT NULL, FSTOP INTEGER NOT NULL, FUREN_RVOL REAL NOT NULL, "
        "FDC_VOL INTEGER NOT NULL, FDC_EENHEID INTEGER NOT NULL, FDC_TARIEF INTEGER NOT NULL, "
        "FDC_TOTAL INTEGER NOT NULL DEFAULT 0, FDC_VAT INTEGER NOT NULL DEFAULT 0, "
        "FDC_IS_OK INTEGER NOT NULL DEFAULT 0, FALWAYS_ALLOW_CHG INTEGER NOT NULL DEFAULT 0, "
        "FREMARKS TEXT NOT NULL DEFAULT '', FREMARKS_REPLY TEXT NOT NULL DEFAULT '', FRET TEXT NULL, "
        "CONSTRAINT PK_MP303L PRIMARY KEY (FMSG, FPROD, FACT_PROD_PERIOD, FIS_CREDIT), "
        "CONSTRAINT FK_MP303L_M FOREIGN KEY (FMSG) REFERENCES MSG_HDR (FID)" + C + ", "
        "CONSTRAINT FK_MP303L_P FOREIGN KEY (FPROD) REFERENCES PRODUCTEN (FID) ON UPDATE CASCADE, "
        "CONSTRAINT FK_MP303L_AP FOREIGN KEY (FACT_PROD_PERIOD) REFERENCES ACTIVE_PROD_PERIODS (FID) "
        "ON UPDATE CASCADE) WITHOUT ROWID",

        "CREATE TABLE CONTRACTEN (FID INTEGER PRIMARY KEY, FSTAD INTEGER NOT NULL DEFAULT 0, "
        "FFIN INTEGER NOT NULL DEFAULT 0, FCATEGORIE INTEGER NOT NULL DEFAULT 0, FCODE TEXT NOT NULL DEFAULT '', "
        "FBEGINDATUM INTEGER NOT NULL DEFAULT 0, FEINDDATUM INTEGER NOT NULL DEFAULT 2147483647, "
        "FEENHEID INTEGER NOT NULL DEFAULT 0, FPRIJS INTEGER NOT NULL DEFAULT 0, "
        "CONSTRAINT FK_K_GM FOREIGN KEY (FSTAD) REFERENCES GEMEENTEN (FCODE)" + C + ") WITHOUT ROWID",

        "CREATE TABLE PROD_CONTRACT (FPROD INTEGER NOT NULL, FCONTRACT INTEGER NOT NULL, FSTART INTEGER NOT NULL, "
        "FSTOP INTEGER NOT NULL DEFAULT 2147483647, CONSTRAINT PK_PRDCON PRIMARY KEY (FPROD, FCONTRACT), "
        "CONSTRAINT FK_PRDCON_PRD FOREIGN KEY (FPROD) REFERENCES PRODUCTEN (FID)" + C + ", "
        "CONSTRAINT FK_PRDCON_CON FOREIGN KEY (FCONTRACT) REFERENCES CONTRACTEN (FID)" + C + ") WITHOUT ROWID",

        "CREATE TABLE PERIODS (FISMONTH INTEGER NOT NULL, FID INTEGER NOT NULL, FFIRSTDATE INTEGER NOT NULL, "
        "FLASTDATE INTEGER NOT NULL, CONSTRAINT PK_PER PRIMARY KEY (FISMONTH, FID)) WITHOUT ROWID",

        "CREATE TABLE PROD_PERIOD_REMARKS (FPROD INTEGER NOT NULL, FPERIOD_ID INTEGER NOT NULL, "
        "FREMARKS TEXT NOT NULL DEFAULT '', CONSTRAINT PK_PPREM PRIMARY KEY (FPROD, FPERIOD_ID), "
        "CONSTRAINT FK_PPREM_PR FOREIGN KEY (FPROD) REFERENCES PRODUCTEN (FID)" + C + ") WITHOUT ROWID",

        "CREATE TABLE KEYGEN (FGEN INTEGER PRIMARY KEY, FBUSYCODE LARGEINTEGER NOT NULL DEFAULT 0, "
        "FNEW_KEY LARGEINTEGER NOT NULL DEFAULT 0)",

        "CREATE TABLE SETTINGS (FDB_VERSIE INTEGER NOT NULL DEFAULT 0 PRIMARY KEY, "
        "FDB_ID INTEGER NOT NULL DEFAULT 0, FAANBIEDER INTEGER NOT NULL DEFAULT 0, "
        "FINFCARE_KEY TEXT NOT NULL DEFAULT '', FCOMPANY TEXT NOT NULL DEFAULT '', "
        "FLOGIN_PWD TEXT NOT NULL DEFAULT '', FUSE_VAT INTEGER NOT NULL DEFAULT 0, "
        "FVAT_NBR TEXT NOT NULL DEFAULT '', FKVK TEXT NOT NULL DEFAULT '', FIBAN TEXT NOT NULL DEFAULT '', "
        "FEMAIL TEXT NOT NULL DEFAULT '', FBH_DAGBOEK TEXT NOT NULL DEFAULT '', "
        "FBH_OMZET_GBREK TEXT NOT NULL DEFAULT '', FBH_DEBITEUR_GBREK TEXT NOT NULL DEFAULT '', "
        "FSTRAAT TEXT NOT NULL DEFAULT '', FHUISNR TEXT NOT NULL DEFAULT '', FPOSTCODE TEXT NOT NULL DEFAULT '', "
        "FWOONPLAATS TEXT NOT NULL DEFAULT '', FINV_FMT TEXT NOT NULL DEFAULT '<JAAR>.<NR=4>', "
        "FINV_NEXT_NR INTEGER NOT NULL DEFAULT 1, FDC_NEXT_YNR INTEGER NOT NULL DEFAULT 196600001, "
        "FCOMM_TYPE INTEGER NOT NULL DEFAULT 1, FSOAP_PULL_TYPE INTEGER NOT NULL DEFAULT 3, "
        "FSOAP_CONFIRM_RCV INTEGER NOT NULL DEFAULT 1, FSOAP_SND_ROL INTEGER NOT NULL DEFAULT 0, "
        "FNO_PWD_WARN INTEGER NOT NULL DEFAULT 0, FCERT_ISSUER TEXT NOT NULL DEFAULT '', "
        "FCERT_NAME TEXT NOT NULL DEFAULT '', FCERT_SERIALNUM TEXT NOT NULL DEFAULT '', "
        "FEDIT_EURO_AS_PCT INTEGER NOT NULL DEFAULT 1, FS1PLAN INTEGER NOT NULL DEFAULT 0, "
        "FFIX INTEGER NOT NULL DEFAULT 0, FUSE_GENERIC_PROD INTEGER NOT NULL DEFAULT 0, "
        "FSTAMP INTEGER NOT NULL DEFAULT 0, FUUID TEXT NOT NULL DEFAULT '', FAES TEXT NOT NULL DEFAULT '', "
        "FSYNC_DELAY INTEGER NOT NULL DEFAULT 0, FAUTOBAK_DIR TEXT NOT NULL DEFAULT '', "
        "FZORMAX INTEGER NOT NULL DEFAULT 0)",

        "CREATE TABLE USERS (FUSERNAME TEXT NOT NULL DEFAULT '', FPASSWORD TEXT NOT NULL, "
        "FALLOW_WRITE INTEGER NOT NULL DEFAULT 0, CONSTRAINT US_NAME UNIQUE (FUSERNAME))",

        "CREATE TABLE PROD_SCORES (FPROD INTEGER NOT NULL, FPERSON_TYPE INTEGER NOT NULL, "
        "FSCORE_TYPE INTEGER NOT NULL, FSCORE INTEGER NOT NULL, FDATE INTEGER NOT NULL, FSTATUS INTEGER NOT NULL, "
        "CONSTRAINT PK_PRDSCR PRIMARY KEY (FPROD, FPERSON_TYPE, FSCORE_TYPE), "
        "CONSTRAINT FK_PRDSCR_PRD FOREIGN KEY (FPROD) REFERENCES PRODUCTEN (FID)" + C + ")",
    };
  }();
  return kTables;
}

std::string StoredIndexSql(std::string_view sSql) {
  constexpr std::string_view kIfNot = "IF NOT EXISTS ";
  std::string s(sSql);
  if (const size_t n = s.find(kIfNot); n != std::string::npos) s.erase(n, kIfNot.size());
  return s;
}

const std::vector<TDbIndexDef>& DbIndexDefs() {
  static const std::vector<TDbIndexDef> kIndexes = {
      // Answers and imports find their message by the debtor's reference.
      {"IX_MSG_HDR_STAD_REF_NBR", "CREATE INDEX IF NOT EXISTS IX_MSG_HDR_STAD_REF_NBR ON MSG_HDR (FSTAD_REF_NBR)"},
      // The trajectory list filtered on a client, and a client's trajectories.
      {"IX_PRODUCTEN_BSN", "CREATE INDEX IF NOT EXISTS IX_PRODUCTEN_BSN ON PRODUCTEN (FBSN)"},
      // The trajectory list and the client lists in their order: the list's first screenful and
      // each slice after it are read without sorting all clients.
      {"IX_CLIENTEN_SORTNAAM", "CREATE INDEX IF NOT EXISTS IX_CLIENTEN_SORTNAAM ON CLIENTEN (FSORTNAAM)"},
      // The members of a group of trajectories.
      {"IX_PRODUCTEN_ORG_ID", "CREATE INDEX IF NOT EXISTS IX_PRODUCTEN_ORG_ID ON PRODUCTEN (FORG_ID)"},
      // The message links of a trajectory (the key starts with the message).
      {"IX_MSG_PROD_PROD", "CREATE INDEX IF NOT EXISTS IX_MSG_PROD_PROD ON MSG_PROD (FPROD)"},
      // The hours of a claim row: claim lines, declaring, and removing an emptied claim row. With
      // the volume the index alone answers them: a row's hours lie together in it, where the
      // hour rows of its trajectories lie apart, a page each on a large administration; by
      // trajectory and day, so a trajectory's look-ups follow each other.
      {"IX_UREN_DC", "CREATE INDEX IF NOT EXISTS IX_UREN_DC ON UREN (FDC, FPROD, FDATUM, FRVOL)"},
      // The hours of a period across trajectories (the month replacements of the hour imports).
      {"IX_UREN_DATUM", "CREATE INDEX IF NOT EXISTS IX_UREN_DATUM ON UREN (FDATUM)"},
      // Trajectories by allocation number (the hour imports, the answers to requests).
      {"IX_PRODUCTEN_TWS_NR", "CREATE INDEX IF NOT EXISTS IX_PRODUCTEN_TWS_NR ON PRODUCTEN (FTWS_NR)"},
      // The claim messages of a claim row: the claims grid reads them for every row it lists.
      {"IX_MSG_HDR_303_DC", "CREATE INDEX IF NOT EXISTS IX_MSG_HDR_303_DC ON MSG_HDR_303 (FDC)"},
      // The claim row of a debtor, client, financing and period.
      {"IX_DC_KEY", "CREATE INDEX IF NOT EXISTS IX_DC_KEY ON DC (FSTAD, FBSN, FFIN, FPER_ISMONTH, FPER_ID)"},
      // The realised volume of every trajectory in the list, summed from the index alone: it holds
      // fewer columns than the hour rows, so fewer pages are read and decrypted.
      // The claim lines of a trajectory and of an active period: the kept figures of the claim
      // rows they are in go stale when either changes.
      {"IX_MSG_PROD_303_LINE_PROD", "CREATE INDEX IF NOT EXISTS IX_MSG_PROD_303_LINE_PROD ON MSG_PROD_303_LINE (FPROD)"},
      {"IX_MSG_PROD_303_LINE_AP",
       "CREATE INDEX IF NOT EXISTS IX_MSG_PROD_303_LINE_AP ON MSG_PROD_303_LINE (FACT_PROD_PERIOD)"},
      // A claim line by its reference, and the credits of a line: the claim's rule check, the
      // credit lines written and the answers matched to their lines.
      {"IX_MSG_PROD_303_LINE_REF",
       "CREATE INDEX IF NOT EXISTS IX_MSG_PROD_303_LINE_REF ON MSG_PROD_303_LINE (FLINE_REF)"},
      {"IX_MSG_PROD_303_LINE_PREV",
       "CREATE INDEX IF NOT EXISTS IX_MSG_PROD_303_LINE_PREV ON MSG_PROD_303_LINE (FPREV_REF)"},
      {"IX_UREN_PROD_RVOL", "CREATE INDEX IF NOT EXISTS IX_UREN_PROD_RVOL ON UREN (FPROD, FRVOL)"},
      // The trajectories with a remembered, not yet known product code, which every start
      // looks for: only those rows are in it, so the start reads no other trajectory.
      {"IX_PRODUCTEN_CODE_UNK",
       "CREATE INDEX IF NOT EXISTS IX_PRODUCTEN_CODE_UNK ON PRODUCTEN (FCODE) WHERE FCODE_UNK_IMPORT <> ''"},
  };
  return kIndexes;
}

void TDbCreateBuilder::First(const std::string& sLine, const std::string&) {
  if (!m_Lines.empty()) throw EZqError("DMCreate: First() called without preceding Last()");
  m_Lines.push_back(sLine);
}

void TDbCreateBuilder::Mid(const std::string& sLine, const std::string&) { m_Lines.push_back(sLine); }

void TDbCreateBuilder::Last(const std::string& sLine, const std::string&) {
  m_Lines.push_back(sLine);
  Execute();
}

void TDbCreateBuilder::Single(const std::string& sLine, const std::string& sComment) {
  First(sLine, sComment);
  Execute();
}

void TDbCreateBuilder::Execute() {
  std::string sJoined;
  for (const std::string& s : m_Lines) sJoined += s + " ";
  m_Lines.clear();
  std::string sSql;
  for (char c : sJoined) {
    if (c == '\r' || c == '\n') continue;
    if (c == ' ' && !sSql.empty() && sSql.back() == ' ') continue;
    sSql += c;
  }
  m_Dm.DbExecSQL(sSql);
}

const char* DbReplyOwedTableSql() {
  // Older databases lack it and older programs ignore it: every start creates it when missing.
  return "CREATE TABLE IF NOT EXISTS REPLY_OWED (FMSG INTEGER PRIMARY KEY, FREPLY_TYPE INTEGER NOT NULL, "
         "FFIN INTEGER NOT NULL, FORG_DATE INTEGER NOT NULL, FSTAD INTEGER NOT NULL, FONTVANGER TEXT NOT NULL, "
         "FIDENT TEXT NOT NULL, FCONV_ID TEXT NOT NULL, FTRACE_ID TEXT NOT NULL, FREF INTEGER NOT NULL DEFAULT 0, "
         "FVZ_ANTW INTEGER NOT NULL DEFAULT 0, FFILE TEXT NOT NULL, FUUID TEXT NOT NULL, "
         "FSTATE INTEGER NOT NULL DEFAULT 0)";
}

const char* DbClaimFileTableSql() {
  // FKIND and FSTATE take the CLAIM_FILE_* codes; the claim period is kept so the 323 can be
  // written again.
  return "CREATE TABLE IF NOT EXISTS CLAIM_FILE (FMSG INTEGER PRIMARY KEY, FKIND INTEGER NOT NULL, "
         "FPER_FIRST INTEGER NOT NULL DEFAULT 0, FPER_LAST INTEGER NOT NULL DEFAULT 0, "
         "FSTATE INTEGER NOT NULL DEFAULT 0)";
}

const char* DbMaybeSentTableSql() {
  return "CREATE TABLE IF NOT EXISTS MSG_MAYBE_SENT (FFILE TEXT PRIMARY KEY, FMSG INTEGER NOT NULL, "
         "FMSG_TYPE INTEGER NOT NULL)";
}

const char* DbOutboxFileTableSql() {
  return "CREATE TABLE IF NOT EXISTS OUTBOX_FILE (FFILE TEXT PRIMARY KEY, FMSG_TYPE INTEGER NOT NULL, "
         "FMSG INTEGER NOT NULL, FIDENT TEXT NOT NULL, FSTAD INTEGER NOT NULL, FFIN INTEGER NOT NULL, "
         "FUUID TEXT NOT NULL, FDATA TEXT NOT NULL)";
}

const char* DbInboxFileTableSql() {
  return "CREATE TABLE IF NOT EXISTS INBOX_FILE (FFILE TEXT PRIMARY KEY, FDATA TEXT NOT NULL)";
}

namespace {
constexpr const char* kUrenProdSumObjects[] = {"UREN_PROD_SUM",   "DERIVED_VERSIONS", "TR_UREN_SUM_INS",
                                               "TR_UREN_SUM_UPD", "TR_UREN_SUM_MOVE", "TR_UREN_SUM_DEL",
                                               "TR_PROD_SUM_DEL"};
}  // namespace

std::string DbRvolMicroSql(const std::string& sColumn) {
  return "CAST(ROUND(" + sColumn + " * 1000000) AS INTEGER)";
}

namespace {
// The kept row of trajectory sProd takes one hour row of volume sVol more (nSign 1) or less
// (-1). The count says when the last hour row is gone, so the row goes as SUM's would. The
// statements avoid conflicts: an outer INSERT OR REPLACE would impose its own resolution.
std::string UrenSumStep(const std::string& sProd, const std::string& sVol, int nSign) {
  const std::string sOp = nSign > 0 ? " + " : " - ";
  const std::string sMicro = DbRvolMicroSql(sVol);
  std::string s = "UPDATE UREN_PROD_SUM SET FCOUNT = FCOUNT" + sOp + "1, FRVOL_E6 = FRVOL_E6" + sOp + sMicro +
                  ", FRVOL = (FRVOL_E6" + sOp + sMicro + ") / 1000000.0 WHERE FPROD = " + sProd + "; ";
  if (nSign > 0)
    s += "INSERT INTO UREN_PROD_SUM (FPROD, FRVOL, FCOUNT, FRVOL_E6) SELECT " + sProd + ", " + sMicro +
         " / 1000000.0, 1, " + sMicro + " WHERE NOT EXISTS (SELECT 1 FROM UREN_PROD_SUM WHERE FPROD = " + sProd +
         "); ";
  else
    s += "DELETE FROM UREN_PROD_SUM WHERE FPROD = " + sProd + " AND FCOUNT = 0; ";
  return s;
}
}  // namespace

const std::vector<std::string>& DbUrenProdSumSql() {
  // Each trigger adds or takes away the one row it sees, in whole millionths: the cost does
  // not grow with a trajectory's hours, and integer sums have no rounding drift. The row a
  // REPLACE deletes to make room passes the delete trigger, as the connection turns
  // recursive triggers on. FRVOL (the millionths as a number) is what the list reads.
  static const std::string kDiff = "(" + DbRvolMicroSql("NEW.FRVOL") + " - " + DbRvolMicroSql("OLD.FRVOL") + ")";
  static const std::vector<std::string> kSql = {
      "DROP TRIGGER IF EXISTS TR_UREN_SUM_INS",
      "DROP TRIGGER IF EXISTS TR_UREN_SUM_UPD",
      "DROP TRIGGER IF EXISTS TR_UREN_SUM_MOVE",
      "DROP TRIGGER IF EXISTS TR_UREN_SUM_DEL",
      "DROP TRIGGER IF EXISTS TR_PROD_SUM_DEL",
      "CREATE TABLE IF NOT EXISTS DERIVED_VERSIONS (FNAME TEXT NOT NULL PRIMARY KEY, FVERSION INTEGER NOT NULL) "
      "WITHOUT ROWID",
      "DROP TABLE IF EXISTS UREN_PROD_SUM",
      // The defaults let a build of the first version refill the table as it knows it.
      "CREATE TABLE UREN_PROD_SUM (FPROD INTEGER NOT NULL PRIMARY KEY, FRVOL REAL NOT NULL, "
      "FCOUNT INTEGER NOT NULL DEFAULT 0, FRVOL_E6 INTEGER NOT NULL DEFAULT 0)",
      "CREATE TRIGGER TR_UREN_SUM_INS AFTER INSERT ON UREN BEGIN " + UrenSumStep("NEW.FPROD", "NEW.FRVOL", 1) + "END",
      // A changed volume is one step by the difference; a row moved to another trajectory
      // leaves the one and joins the other.
      "CREATE TRIGGER TR_UREN_SUM_UPD AFTER UPDATE ON UREN WHEN OLD.FPROD = NEW.FPROD AND OLD.FRVOL IS NOT "
      "NEW.FRVOL BEGIN UPDATE UREN_PROD_SUM SET FRVOL_E6 = FRVOL_E6 + " + kDiff + ", FRVOL = (FRVOL_E6 + " + kDiff +
          ") / 1000000.0 WHERE FPROD = NEW.FPROD; END",
      "CREATE TRIGGER TR_UREN_SUM_MOVE AFTER UPDATE ON UREN WHEN OLD.FPROD IS NOT NEW.FPROD BEGIN " +
          UrenSumStep("OLD.FPROD", "OLD.FRVOL", -1) + UrenSumStep("NEW.FPROD", "NEW.FRVOL", 1) + "END",
      "CREATE TRIGGER TR_UREN_SUM_DEL AFTER DELETE ON UREN BEGIN " + UrenSumStep("OLD.FPROD", "OLD.FRVOL", -1) + "END",
      "CREATE TRIGGER TR_PROD_SUM_DEL AFTER DELETE ON PRODUCTEN BEGIN "
      "DELETE FROM UREN_PROD_SUM WHERE FPROD = OLD.FID; END",
  };
  return kSql;
}

const std::string& DbUrenProdSumFillSql(bool bRange) {
  static const std::string kSql = "INSERT INTO UREN_PROD_SUM (FPROD, FRVOL, FCOUNT, FRVOL_E6) SELECT FPROD, SUM(" +
                                  DbRvolMicroSql("FRVOL") + ") / 1000000.0, COUNT(*), SUM(" +
                                  DbRvolMicroSql("FRVOL") + ") FROM UREN GROUP BY FPROD";
  static const std::string kRangeSql = "INSERT INTO UREN_PROD_SUM (FPROD, FRVOL, FCOUNT, FRVOL_E6) SELECT FPROD, SUM(" +
                                       DbRvolMicroSql("FRVOL") + ") / 1000000.0, COUNT(*), SUM(" +
                                       DbRvolMicroSql("FRVOL") +
                                       ") FROM UREN WHERE FPROD >= ?1 AND FPROD < ?2 GROUP BY FPROD";
  return bRange ? kRangeSql : kSql;
}

namespace {

// A column of the row a trigger looks at: NEW.FPROD, or the value of the stored row that a
// REPLACE would remove.
using TCol = std::function<std::string(const char* sColumn)>;

// The claim rows a change of a row touches, as a SELECT of their ids.
std::string RowsOfTrajectory(const std::string& sProd) {
  return "SELECT FDC FROM UREN WHERE FPROD = " + sProd +
         " UNION SELECT H3.FDC FROM MSG_PROD_303_LINE L, MSG_HDR_303 H3 WHERE L.FPROD = " + sProd +
         " AND H3.FMSG = L.FMSG";
}
std::string RowsOfMessage(const std::string& sMsg) { return "SELECT FDC FROM MSG_HDR_303 WHERE FMSG = " + sMsg; }

struct TKeptSource {
  const char* sTable;
  const char* sAbbrev;
  // The columns the figures read; empty: all of them.
  std::vector<const char*> Columns;
  std::function<std::string(const TCol& Col)> Rows;
  bool bInsert = true;
  // Or the column that holds the claim row itself.
  const char* sDcColumn = nullptr;
  // Every unique key: a REPLACE removes the stored row that has the new row's key without
  // its delete trigger when the writer has recursive triggers off.
  std::vector<std::vector<const char*>> Keys;
  // The condition on DC_KEPT.FDC for the rows of the given rows (NEW, OLD or both).
  std::string RowsWhere(std::initializer_list<TCol> Of) const {
    std::string s;
    for (const TCol& Col : Of)
      s += (s.empty() ? "" : sDcColumn ? ", " : " UNION ") + (sDcColumn ? Col(sDcColumn) : Rows(Col));
    return sDcColumn && Of.size() == 1 ? "FDC = " + s : "FDC IN (" + s + ")";
  }
  // The stored row with NEW's value of Key, if any.
  std::string KeyMatch(const std::vector<const char*>& Key) const {
    std::string s;
    for (const char* c : Key) s += std::string(s.empty() ? "" : " AND ") + "X." + c + " = NEW." + c;
    return s;
  }
};

TCol RowCol(const char* sRow) {
  return [sRow](const char* c) { return std::string(sRow) + "." + c; };
}

const std::vector<TKeptSource>& KeptSources() {
  static const std::vector<TKeptSource> kSources = {
      {"UREN", "UREN", {"FPROD", "FDATUM", "FDC", "FRVOL"}, nullptr, true, "FDC", {{"FPROD", "FDATUM"}}},
      // Lines are read only with their message's header.
      {"MSG_HDR", "MH", {"FID"}, [](const TCol& r) { return RowsOfMessage(r("FID")); }, true, nullptr, {{"FID"}}},
      {"MSG_HDR_303", "M3", {"FMSG", "FDC", "FIS_INVOICE"}, nullptr, true, "FDC", {{"FMSG"}}},
      {"MSG_PROD_303_LINE", "L3", {}, [](const TCol& r) { return RowsOfMessage(r("FMSG")); }, true, nullptr,
       {{"FMSG", "FPROD", "FACT_PROD_PERIOD", "FIS_CREDIT"}}},
      {"PRODUCTEN",
       "PR",
       {"FID", "FBSN", "FEENHEID", "FCATEGORIE", "FCODE", "FFIN", "FORG_ID", "FISPGB", "FTWS_INGANGSDATUM",
        "FTWS_EINDDATUM"},
       [](const TCol& r) { return RowsOfTrajectory(r("FID")); }, true, nullptr, {{"FID"}}},
      // An active period places the hours of every trajectory of its group (FPROD is the group).
      {"ACTIVE_PROD_PERIODS", "AP", {},
       [](const TCol& r) {
         return "SELECT U.FDC FROM PRODUCTEN P, UREN U WHERE P.FORG_ID = " + r("FPROD") +
                " AND U.FPROD = P.FID UNION SELECT H3.FDC FROM PRODUCTEN P, MSG_PROD_303_LINE L, MSG_HDR_303 H3 "
                "WHERE P.FORG_ID = " + r("FPROD") + " AND L.FPROD = P.FID AND H3.FMSG = L.FMSG UNION SELECT H3.FDC FROM "
                "MSG_PROD_303_LINE L, MSG_HDR_303 H3 WHERE L.FACT_PROD_PERIOD = " + r("FID") + " AND H3.FMSG = L.FMSG";
       },
       true, nullptr, {{"FID"}, {"FPROD", "FSTART", "FSTOP"}}},
      {"PROD_CONTRACT", "PC", {}, [](const TCol& r) { return RowsOfTrajectory(r("FPROD")); }, true, nullptr,
       {{"FPROD", "FCONTRACT"}}},
      // A tariff prices the hours of the trajectories linked to it; a new one has no links yet,
      // but a REPLACE of a stored one does.
      {"CONTRACTEN", "CO", {},
       [](const TCol& r) {
         return "SELECT U.FDC FROM PROD_CONTRACT PC, UREN U WHERE PC.FCONTRACT = " + r("FID") +
                " AND U.FPROD = PC.FPROD";
       },
       false, nullptr, {{"FID"}}},
      {"PERIODS", "PE", {},
       [](const TCol& r) {
         return "SELECT FID FROM DC WHERE FPER_ISMONTH = " + r("FISMONTH") + " AND FPER_ID = " + r("FID");
       },
       true, nullptr, {{"FISMONTH", "FID"}}},
  };
  return kSources;
}

// A trigger's body: the rows of sWhere go stale.
std::string Bump(const std::string& sWhere) {
  return "BEGIN UPDATE DC_KEPT SET FSTALE = FSTALE + 1 WHERE " + sWhere + "; END";
}

// Before a row is written: the rows of each stored row a REPLACE would remove for it (one with
// the new row's value of a unique key) go stale, whatever the writer's settings; an AFTER DELETE
// trigger does not fire for such a removal when recursive triggers are off. Only when such a row
// is there, so that a plain insert costs a look-up per key; an update only when it changes a key.
std::string ReplacedRowsBody(const TKeptSource& S, bool bUpdate) {
  std::string sExists, sChanged, sWhere;
  for (const auto& Key : S.Keys) {
    const std::string sMatch = S.KeyMatch(Key);
    sExists += std::string(sExists.empty() ? "" : " OR ") + "EXISTS (SELECT 1 FROM " + S.sTable + " X WHERE " +
               sMatch + ")";
    for (const char* c : Key)
      sChanged += std::string(sChanged.empty() ? "" : " OR ") + "NEW." + c + " IS NOT OLD." + c;
    const TCol Stored = [&S, sMatch](const char* c) {
      return "(SELECT X." + std::string(c) + " FROM " + S.sTable + " X WHERE " + sMatch + ")";
    };
    // One statement per key.
    sWhere += std::string(sWhere.empty() ? "" : "; UPDATE DC_KEPT SET FSTALE = FSTALE + 1 WHERE ") +
              S.RowsWhere({Stored});
  }
  return " WHEN " + (bUpdate ? "(" + sChanged + ") AND (" + sExists + ")" : sExists) + " " + Bump(sWhere);
}

std::vector<std::string> DcKeptTriggerNames() {
  std::vector<std::string> v = {"TR_DCK_DC_INS", "TR_DCK_DC_DEL", "TR_DCK_DC_UPD"};
  for (const TKeptSource& S : KeptSources()) {
    if (S.bInsert) v.push_back(std::string("TR_DCK_") + S.sAbbrev + "_INS");
    v.push_back(std::string("TR_DCK_") + S.sAbbrev + "_DEL");
    v.push_back(std::string("TR_DCK_") + S.sAbbrev + "_UPD");
    v.push_back(std::string("TR_DCK_") + S.sAbbrev + "_RPI");
    v.push_back(std::string("TR_DCK_") + S.sAbbrev + "_RPU");
  }
  return v;
}

}  // namespace

const std::vector<std::string>& DbClaimRowKeptSql() {
  static const std::vector<std::string> kSql = [] {
    std::vector<std::string> v;
    for (const std::string& sName : DcKeptTriggerNames()) v.push_back("DROP TRIGGER IF EXISTS " + sName);
    v.push_back("CREATE TABLE IF NOT EXISTS DERIVED_VERSIONS (FNAME TEXT NOT NULL PRIMARY KEY, FVERSION INTEGER NOT "
                "NULL) WITHOUT ROWID");
    v.push_back("DROP TABLE IF EXISTS DC_KEPT");
    v.push_back("CREATE TABLE DC_KEPT (FDC INTEGER NOT NULL PRIMARY KEY, FSTALE INTEGER NOT NULL DEFAULT 1, "
                "FVALID INTEGER NOT NULL DEFAULT 0, FMINUTES INTEGER NOT NULL DEFAULT 0, FPGB INTEGER NOT NULL "
                "DEFAULT 0, FTODO INTEGER NOT NULL DEFAULT 0, FCONTRACT INTEGER NOT NULL DEFAULT 0, FNEW INTEGER NOT "
                "NULL DEFAULT 0, FERR TEXT NOT NULL DEFAULT '')");
    // Every claim row has its kept row, stale until the grid computes it. The insert avoids a
    // conflict rather than resolving one: an outer statement's resolution would override it.
    const std::string sAddNew =
        "INSERT INTO DC_KEPT (FDC) SELECT NEW.FID WHERE NOT EXISTS (SELECT 1 FROM DC_KEPT WHERE FDC = NEW.FID); ";
    v.push_back("CREATE TRIGGER TR_DCK_DC_INS AFTER INSERT ON DC BEGIN " + sAddNew +
                "UPDATE DC_KEPT SET FSTALE = FSTALE + 1 WHERE FDC = NEW.FID; END");
    v.push_back("CREATE TRIGGER TR_DCK_DC_DEL AFTER DELETE ON DC BEGIN DELETE FROM DC_KEPT WHERE FDC = OLD.FID; END");
    v.push_back("CREATE TRIGGER TR_DCK_DC_UPD AFTER UPDATE ON DC WHEN OLD.FID IS NOT NEW.FID OR OLD.FSTAD IS NOT "
                "NEW.FSTAD OR OLD.FPER_ISMONTH IS NOT NEW.FPER_ISMONTH OR OLD.FPER_ID IS NOT NEW.FPER_ID BEGIN "
                "DELETE FROM DC_KEPT WHERE FDC = OLD.FID AND OLD.FID IS NOT NEW.FID; " +
                sAddNew + "UPDATE DC_KEPT SET FSTALE = FSTALE + 1 WHERE FDC = NEW.FID; END");
    for (const TKeptSource& S : KeptSources()) {
      const std::string sPrefix = std::string("CREATE TRIGGER TR_DCK_") + S.sAbbrev;
      if (S.bInsert)
        v.push_back(sPrefix + "_INS AFTER INSERT ON " + S.sTable + " " + Bump(S.RowsWhere({RowCol("NEW")})));
      v.push_back(sPrefix + "_DEL AFTER DELETE ON " + S.sTable + " " + Bump(S.RowsWhere({RowCol("OLD")})));
      std::string sWhen;
      for (const char* pCol : S.Columns)
        sWhen += std::string(sWhen.empty() ? " WHEN " : " OR ") + "OLD." + pCol + " IS NOT NEW." + pCol;
      v.push_back(sPrefix + "_UPD AFTER UPDATE ON " + S.sTable + sWhen + " " +
                  Bump(S.RowsWhere({RowCol("OLD"), RowCol("NEW")})));
      // An INSERT OR REPLACE, and an UPDATE OR REPLACE that gives a row another's key.
      v.push_back(sPrefix + "_RPI BEFORE INSERT ON " + S.sTable + ReplacedRowsBody(S, false));
      v.push_back(sPrefix + "_RPU BEFORE UPDATE ON " + S.sTable + ReplacedRowsBody(S, true));
    }
    v.push_back("INSERT INTO DC_KEPT (FDC) SELECT FID FROM DC");
    return v;
  }();
  return kSql;
}

bool ClaimRowFiguresAreKept(TDM& Dm) {
  const std::vector<std::string> Names = DcKeptTriggerNames();
  std::string sNames = "'DC_KEPT', 'DERIVED_VERSIONS'";
  for (const std::string& s : Names) sNames += ", '" + s + "'";
  if (Dm.DbGetIntDef("SELECT COUNT(*) FROM sqlite_master WHERE type IN ('table', 'trigger') AND name IN (" + sNames +
                         ")",
                     0) != static_cast<int32_t>(Names.size() + 2))
    return false;
  return Dm.DbGetIntDef("SELECT FVERSION FROM DERIVED_VERSIONS WHERE FNAME = 'DC_KEPT'", 0) == DC_KEPT_VERSION;
}

void TDM::KeepClaimRowFigures() {
  for (const std::string& sSql : DbClaimRowKeptSql()) DbExecSQL(sSql);
  DbExecSQL(FormatUS("INSERT OR REPLACE INTO DERIVED_VERSIONS (FNAME, FVERSION) VALUES ('DC_KEPT', %d)",
                     DC_KEPT_VERSION));
}

int64_t DbGrantedSum(TSqlConnection& Db, int32_t nMsg) {
  TSqlStatement Q(Db, "SELECT SUM(FDC_TOTAL) FROM MSG_PROD_303_LINE WHERE FMSG = ?1 AND FDC_IS_OK = 1");
  Q.BindInt(1, nMsg);
  return Q.Step() ? Q.ColumnInt64(0) : 0;
}

bool UrenProdSumIsKept(TDM& Dm) {
  std::string sNames;
  for (const char* p : kUrenProdSumObjects) sNames += std::string(sNames.empty() ? "'" : ", '") + p + "'";
  if (Dm.DbGetIntDef("SELECT COUNT(*) FROM sqlite_master WHERE type IN ('table', 'trigger') AND name IN (" + sNames +
                         ")",
                     0) != static_cast<int32_t>(std::size(kUrenProdSumObjects)))
    return false;
  return Dm.DbGetIntDef("SELECT FVERSION FROM DERIVED_VERSIONS WHERE FNAME = 'UREN_PROD_SUM'", 0) ==
         UREN_PROD_SUM_VERSION;
}

void TDM::KeepUrenProdSum(const std::function<void(int64_t nDone, int64_t nTotal)>& OnStep, int64_t nHoursPerPart) {
  for (const std::string& sSql : DbUrenProdSumSql()) DbExecSQL(sSql);
  if (!OnStep) {
    DbExecSQL(DbUrenProdSumFillSql());
  } else {
    // The ranges follow the hours key, each about nHoursPerPart hours (a trajectory is never
    // split), so a part costs the same however the hours are spread; the step tells how far
    // along the trajectory ids the sum has come.
    int64_t nMin = 0, nMax = -1;
    {
      TSqlStatement Q(dbLocal, "SELECT MIN(FPROD), MAX(FPROD) FROM UREN");
      if (Q.Step() && !Q.IsNull(0)) {
        nMin = Q.ColumnInt64(0);
        nMax = Q.ColumnInt64(1);
      }
    }
    TSqlStatement Fill(dbLocal, DbUrenProdSumFillSql(true));
    TSqlStatement Next(dbLocal, "SELECT FPROD FROM UREN WHERE FPROD >= ?1 ORDER BY FPROD LIMIT 1 OFFSET ?2");
    TSqlStatement After(dbLocal, "SELECT MIN(FPROD) FROM UREN WHERE FPROD > ?1");
    const int64_t nTotal = nMax - nMin + 1;
    OnStep(0, nTotal);
    for (int64_t nFrom = nMin; nFrom <= nMax;) {
      Next.Reset();
      Next.BindInt(1, nFrom);
      Next.BindInt(2, std::max<int64_t>(nHoursPerPart, 1));
      int64_t nTo = nMax + 1;
      if (Next.Step()) nTo = Next.ColumnInt64(0);
      if (nTo == nFrom) {
        // One trajectory holds a whole part: it is one.
        After.Reset();
        After.BindInt(1, nFrom);
        nTo = After.Step() && !After.IsNull(0) ? After.ColumnInt64(0) : nMax + 1;
      }
      Fill.Reset();
      Fill.BindInt(1, nFrom);
      Fill.BindInt(2, nTo);
      Fill.Execute();
      nFrom = nTo;
      OnStep(std::min(nFrom, nMax + 1) - nMin, nTotal);
    }
  }
  DbExecSQL(FormatUS("INSERT OR REPLACE INTO DERIVED_VERSIONS (FNAME, FVERSION) VALUES ('UREN_PROD_SUM', %d)",
                     UREN_PROD_SUM_VERSION));
}

void TDM::CreateSchemaAndSeeds() {
  TSqlTransaction Tx = StartTransaction();
  TDbCreateBuilder Builder(*this);
  for (const std::string& sSql : DbCreateTableStatements()) Builder.Single(sSql);
  DbExecSQL(DbReplyOwedTableSql());
  DbExecSQL(DbClaimFileTableSql());
  DbExecSQL(DbMaybeSentTableSql());
  DbExecSQL(DbOutboxFileTableSql());
  DbExecSQL(DbInboxFileTableSql());
  for (const TDbIndexDef& I : DbIndexDefs()) DbExecSQL(I.sSql);
  KeepUrenProdSum();
  KeepClaimRowFigures();
  for (const TDbPeriodRow& P : BuildPeriodSeed())
    DbExecSQL(FormatUS("INSERT INTO PERIODS (FISMONTH, FID, FFIRSTDATE, FLASTDATE) VALUES (%d, %d, %d, %d)",
                       P.nIsMonth, P.nId, P.nFirstDate, P.nLastDate));
  DbExecSQL("INSERT INTO XML_PATHS (FIDX, FPATH) VALUES (0, '')");
  DbExecSQL("INSERT INTO GEMEENTEN (FCODE) VALUES (0)");
  DbExecSQL("INSERT INTO CLIENTEN (FBSN, FDEBITEURNR, FAAN) VALUES (0, 0, 0)");
  for (int nGen = 1; nGen <= 7; ++nGen)
    DbExecSQL(FormatUS("INSERT INTO KEYGEN (FGEN, FNEW_KEY) VALUES (%d, 999)", nGen));
  // The two secrets are bound, never formatted into the text.
  DbExecSQL(FormatUS("INSERT INTO SETTINGS (FDB_VERSIE, FINV_FMT, FUUID, FAES) VALUES (%d, '<JAAR><NR=4>', :P1, :P2)",
                     DB_VERSION_NEW),
            {CreateGuidStr(), NewAesText()});
  Tx.Commit();
}

void TDM::CreateNewDatabaseFile(const std::string& sDbFile, const TDbSecrets& Secrets) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(sDbFile, ec)) throw EZqError("De database bestaat al: " + sDbFile);
  const std::string sTemp = sDbFile + ".new";
  fs::remove(sTemp, ec);
  fs::remove(sTemp + "-journal", ec);
  try {
    TSqlOpenParams P;
    P.sDatabase = sTemp;
    P.sPageKey = Secrets.sPageKey;
    P.LockingMode = TSqlLockingMode::slmExclusive;
    P.bCreate = true;
    dbLocal.Open(P);
    CreateSchemaAndSeeds();
    dbLocal.Close();
    // The new file appears under its real name only when it is complete.
    // Flushed by the engine's commits; the name is synced into its folder before it is used.
    if (ZqMoveDurable(sTemp, sDbFile) != 0)
      throw EZqError("De nieuwe database kon niet worden aangemaakt: " + sDbFile);
  } catch (...) {
    dbLocal.Close();
    fs::remove(sTemp, ec);
    fs::remove(sTemp + "-journal", ec);
    throw;
  }
  Log("Created NEW DB file");
}
