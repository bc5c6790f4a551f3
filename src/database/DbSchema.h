#pragma once
// The schema of a new administration database, shared by the creation, its
// tests and the benchmarks.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TDM;
class TSqlConnection;

// The characters of SETTINGS.FAES, made with a new database and again by the upgrade to
// version 56: the capital and small letters, the digits and 22 punctuation marks (84).
// A stored FAES is never checked against it, so earlier texts stay valid.
inline constexpr const char* DB_FAES_ALPHABET =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%&()*+,-./:;<=>?@^_";

// The CREATE TABLE statements, in creation order.
const std::vector<std::string>& DbCreateTableStatements();
// The table of the automatic replies owed by committed imports (REPLY_OWED); created
// with a new database and, when missing, at every start.
const char* DbReplyOwedTableSql();
// The files owed by committed claim messages (CLAIM_FILE): the 323 on its way to the
// Outbox and VECOZO, the PDF invoice until it is printed. Created like REPLY_OWED.
const char* DbClaimFileTableSql();
// The 305, 307, 315 and 317 messages whose delivery went out whole and got no usable
// answer (MSG_MAYBE_SENT: FFILE the Outbox file's name, FMSG, FMSG_TYPE): VECOZO may have
// them. Created like REPLY_OWED.
const char* DbMaybeSentTableSql();
// CLAIM_FILE.FKIND: the 323 file or the PDF invoice; FSTATE: owed, written (in the Outbox
// or printed), accepted by VECOZO, or being sent (marked before each delivery; found at a
// later start it may have arrived), or closed (answered by hand before it was sent).
// The files of outgoing messages (302, 305, 307, 315, 317, 320) that VECOZO has not
// accepted (OUTBOX_FILE: FFILE the Outbox file's name, the message's type, its id, what it is
// delivered under: reference, municipality, financing, conversation; and the file's exact
// text), so that a file the Outbox lost is written again as it was and sent. A row goes when
// VECOZO accepts the message. From version 71.
const char* DbOutboxFileTableSql();
// The received files whose receipt VECOZO was told and that no Inbox run has imported yet
// (INBOX_FILE: FFILE the Inbox file's name, FDATA its exact text): the backup holds them, so a
// restored administration imports them once. A row goes with its file's import. From version 71.
const char* DbInboxFileTableSql();
inline constexpr int32_t CLAIM_FILE_323 = 0, CLAIM_FILE_PDF = 1;
inline constexpr int32_t CLAIM_FILE_OWED = 0, CLAIM_FILE_WRITTEN = 1, CLAIM_FILE_ACCEPTED = 2, CLAIM_FILE_SENDING = 3,
                         CLAIM_FILE_CLOSED = 4;

// The realised volume of each trajectory (UREN_PROD_SUM: FPROD, FRVOL_E6 = the sum of its
// hours in whole millionths, FRVOL = that sum as a number, FCOUNT = its hour rows), kept by
// triggers on UREN and PRODUCTEN, so the trajectory list reads one row per trajectory
// instead of summing every hour row. Like the indexes it needs no schema version: a new
// database gets it, and every start makes and fills it when it is missing, incomplete or of
// another version (its version is stored in DERIVED_VERSIONS).
inline constexpr int32_t UREN_PROD_SUM_VERSION = 2;
// The statements that (re)make the table, the version table and the triggers, emptying the
// table; the caller fills it (DbUrenProdSumFillSql) and stores the version.
const std::vector<std::string>& DbUrenProdSumSql();
// bRange: only the trajectories from ?1 up to (not including) ?2.
const std::string& DbUrenProdSumFillSql(bool bRange = false);
// An hour volume (the SQL of sColumn) in whole millionths, as the kept sums count it; the
// list's own sum uses it too, so both give the same figure.
std::string DbRvolMicroSql(const std::string& sColumn);
// The sum of a claim message's granted lines (SUM(FDC_TOTAL) of MSG_PROD_303_LINE with
// FDC_IS_OK = 1), read in 64 bits: the caller narrows it with CheckedCents32.
int64_t DbGrantedSum(TSqlConnection& Db, int32_t nMsg);
// Answers whether the table, its triggers and the current version are all in the schema.
bool UrenProdSumIsKept(TDM& Dm);

// The claims grid's figures of the part still to claim of each claim row (DC_KEPT: FDC, and
// what the grid shows of it: FMINUTES the debtor's minutes rule it was computed with, FPGB,
// FTODO whether a line needs a claim or credit, FCONTRACT, FNEW in cents, FERR the tariff
// problem), so that opening the grid computes only the rows changed since. Triggers on every
// table the figures are computed from raise FSTALE of the rows a change touches, also of a row
// that a REPLACE removes without its delete trigger; FVALID is the FSTALE the figures were
// computed at. A row is stored only while FSTALE still says what it said before any of its
// sources was read, so a write of another program in between leaves it stale, never wrong.
// Like UREN_PROD_SUM it needs no schema version (DERIVED_VERSIONS holds its own). Version 2:
// those REPLACE triggers, a claimed month at another tariff than its own needs a claim, and a
// tariff in another unit than the allocation's is converted or refused. Version 3: one line
// per trajectory and product period, whatever its active periods, and no tariff for one whose
// active periods have two.
inline constexpr int32_t DC_KEPT_VERSION = 3;
// The statements that (re)make the table and its triggers, with every claim row stale.
const std::vector<std::string>& DbClaimRowKeptSql();
// Answers whether the table, its triggers and the current version are all in the schema.
bool ClaimRowFiguresAreKept(TDM& Dm);

// An index the lookups of the lists and the imports need. Indexes change no table,
// column or stored value, so they come without a schema version: a new database gets
// them and every start adds those that are missing.
struct TDbIndexDef {
  const char* sName;
  const char* sSql;  // CREATE INDEX IF NOT EXISTS ...
};
const std::vector<TDbIndexDef>& DbIndexDefs();
// The text the engine keeps in sqlite_master for such a statement (without IF NOT EXISTS).
std::string StoredIndexSql(std::string_view sSql);

struct TDbPeriodRow {
  int32_t nIsMonth;  // 1 = month period, 0 = four-week period
  int32_t nId;
  int32_t nFirstDate;
  int32_t nLastDate;
};
// The claim periods a new database is seeded with.
std::vector<TDbPeriodRow> BuildPeriodSeed();

// Collects the lines of one creation statement and runs it through DbExecSQL:
// the lines are joined with one blank, line breaks removed and runs of blanks
// made one.
class TDbCreateBuilder {
 public:
  explicit TDbCreateBuilder(TDM& Dm) : m_Dm(Dm) {}
  // Raises "DMCreate: First() called without preceding Last()" while lines are pending.
  void First(const std::string& sLine, const std::string& sComment = {});
  void Mid(const std::string& sLine, const std::string& sComment = {});
  void Last(const std::string& sLine, const std::string& sComment = {});
  void Single(const std::string& sLine, const std::string& sComment = {});
  void Comment(const std::string&) {}

 private:
  void Execute();
  TDM& m_Dm;
  std::vector<std::string> m_Lines;
};
