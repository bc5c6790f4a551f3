// "Berichten ophalen" without collection: 1,000 received files of mixed types (new
// allocations answered with a 302, retours 306 and 308, request answers 319 answered
// with a 320, error messages) imported into a fresh database, against pugixml parsing
// the same files alone. Files per second in items_per_second. The targets: the import
// against the same rows written by raw prepared statements with as many commits and the
// same reply files written and flushed to disk, and
// the import into the large administration against the import into a fresh one.
#include <benchmark/benchmark.h>
#include <pugixml.hpp>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BenchVerdict.h"
#include "LargeAdmin.h"
#include "QuietRoles.h"
#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DataModule_Units.h"
#include "exchange/DataModule_ImportUtils.h"
#include "exchange/InboxServices.h"
#include "exchange/VecozoClient.h"
#include "messages/ZqMessageSender.h"

namespace {

namespace fs = std::filesystem;
// Must stay a multiple of ten to keep the mix exact: the last digit of the file number picks the
// kind, so 1000 files are 400 allocations, 200 retours 306, 100 retours 308, 100 answers 319 and
// 200 error messages.
constexpr int FILE_COUNT = 1000;

// Reports every push as delivered without sending anything, so no network time enters the
// measurement.
class TNoSender : public IZqMessageSender {
 public:
  bool SoapPush(const std::string&, int, int, int, const std::string&, const std::string&, const std::string&,
                const std::string&) override {
    return true;
  }
};

// Host of the import with all pulling switched off, which leaves the files already in the inbox
// folder as its input. The four-argument ShowFeedback would hide the overloads of TQuietRoles,
// hence the using declaration.
class TBenchHost : public IInboxHost, public TQuietRoles {
 public:
  bool UseSoap() override { return false; }
  bool PullWMO() override { return false; }
  bool PullJW() override { return false; }
  bool PullAutoConfirmReceive() override { return false; }
  int SoapPull(bool) override { return 0; }
  IZqMessageSender& Sender() override { return m_Sender; }
  std::string InboxDir() override { return sInbox; }
  std::string OutboxDir() override { return sOutbox; }
  std::string TrashDir() override { return sTrash; }
  using TQuietRoles::ShowFeedback;
  void ShowFeedback(const std::string&, const std::string&, int, int) override {}
  IZqDialogs& Notices() override { return *this; }
  // A message of whatever kind counts as a warning and its text is kept. The benchmarks treat a
  // count above zero as a failed import, so a run that skipped work cannot pass as a fast one.
  void ShowMessage(TZqDlgKind, const std::string& s) override { ++nWarnings, sLastWarning = s; }
  void DoGrdPrMainFullReload() override {}
  void UrFilterChange() override {}
  std::string sInbox, sOutbox, sTrash, sLastWarning;
  int nWarnings = 0;
  TNoSender m_Sender;
};

// The main window as the stored trajectories see it.
class TBenchProductShell : public IProductShell {
 public:
  bool DefaultEditHoursInEuroAsPct() const override { return true; }
};

// Every tag repeats the namespace prefix p, so the arguments must follow the placeholders one for
// one. A non-empty sRetour adds the retour's own identification; sIdent then holds the
// identification of the message being answered.
std::string Header(const char* p, int nCode, const std::string& sAfz, const std::string& sOntv,
                   const std::string& sIdent, const std::string& sRetour) {
  std::string s = Format("<%s:Header><%s:BerichtCode>%d</%s:BerichtCode><%s:BerichtVersie>3</%s:BerichtVersie>"
                         "<%s:BerichtSubversie>2</%s:BerichtSubversie><%s:Afzender>%s</%s:Afzender>"
                         "<%s:Ontvanger>%s</%s:Ontvanger><%s:BerichtIdentificatie><%s:Identificatie>%s"
                         "</%s:Identificatie><%s:Dagtekening>2024-03-01</%s:Dagtekening></%s:BerichtIdentificatie>",
                         p, p, nCode, p, p, p, p, p, p, sAfz, p, p, sOntv, p, p, p, sIdent, p, p, p, p);
  if (!sRetour.empty())
    s += Format("<%s:IdentificatieRetour>%s</%s:IdentificatieRetour><%s:DagtekeningRetour>2024-03-05"
                "</%s:DagtekeningRetour>",
                p, sRetour, p, p, p);
  return s + Format("</%s:Header>", p);
}

// The prefix p also names the message in the namespace, so a caller passes one string such as
// wmo301 for both.
std::string Doc(const char* p, const std::string& sBody) {
  return Format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<%s:Bericht xmlns:%s=\"http://www.istandaarden.nl/"
                "iwmo/3_2/%s/schema\">%s</%s:Bericht>",
                p, p, p, sBody, p);
}

// An allocation for one client with two products. The allocation numbers are 100000 + 2n + k, so
// file 3 gets 100006 and 100007 and no two files share a number.
std::string Alloc301(int n, int32_t nBsn) {
  const char* p = "wmo301";
  std::string sProds;
  for (int k = 0; k < 2; ++k)
    sProds += Format("<%s:ToegewezenProduct><%s:ToewijzingNummer>%d</%s:ToewijzingNummer><%s:Product>"
                     "<%s:Categorie>02</%s:Categorie><%s:Code>02A01</%s:Code></%s:Product>"
                     "<%s:Ingangsdatum>2024-03-01</%s:Ingangsdatum><%s:Omvang><%s:Volume>4</%s:Volume>"
                     "<%s:Eenheid>04</%s:Eenheid><%s:Frequentie>2</%s:Frequentie></%s:Omvang></%s:ToegewezenProduct>",
                     p, p, 100000 + n * 2 + k, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p);
  return Doc(p, Header(p, 414, "0363", "12345678", Format("GEM-%d", n), "") +
                    Format("<%s:Client><%s:Bsn>%d</%s:Bsn><%s:Naam><%s:Geslachtsnaam><%s:Achternaam>Klant %d"
                           "</%s:Achternaam></%s:Geslachtsnaam><%s:NaamGebruik>1</%s:NaamGebruik></%s:Naam>"
                           "<%s:Contactgegevens><%s:Contact><%s:Adres><%s:Plaatsnaam>Amsterdam</%s:Plaatsnaam>"
                           "</%s:Adres></%s:Contact></%s:Contactgegevens><%s:ToegewezenProducten>%s"
                           "</%s:ToegewezenProducten></%s:Client>",
                           p, p, nBsn, p, p, p, p, n, p, p, p, p, p, p, p, p, p, p, p, p, p, p, sProds, p, p));
}

// One complete administration with its filled inbox, in a temporary folder of its own. Dm holds
// pointers to Host and ProductShell, which are destroyed before it as they are declared later;
// Close therefore detaches them first.
struct TBenchSet {
  fs::path Dir;
  TDM Dm;
  TBenchHost Host;
  TBenchProductShell ProductShell;
  std::vector<std::string> Files;

  // sTemplate: a database file to start from (a copy of it) instead of a new one.
  explicit TBenchSet(bool bDurable = true, const std::string& sTemplate = {}) {
    Dir = bench::UniqueTempDir("inbox");
    // The import logs every file: into the log file, as in the program, not to the terminal.
    InitLog((Dir / "Logs").string(), "Tovenlark", llInfo);
    Host.sInbox = (Dir / "Inbox").string();
    Host.sOutbox = (Dir / "Outbox").string();
    Host.sTrash = (Dir / "Trash").string();
    fs::create_directories(Host.sInbox);
    fs::create_directories(Host.sOutbox);
    const std::string sDb = (Dir / DB_FILE_NAME).string();
    // A template must have been made with the same default secrets and be closed by its writer, as
    // it is copied as a plain file and opened with those secrets below.
    if (sTemplate.empty())
      Dm.CreateNewDatabaseFile(sDb, DefaultDbSecrets());
    else
      fs::copy_file(sTemplate, sDb);
    Dm.OpenDatabase(sDb, DefaultDbSecrets(), TSqlLockingMode::slmNormal);
    DM = &Dm;
    Dm.SetInboxHost(&Host);
    Dm.SetProductShell(&ProductShell);
    // Without durable commits the run shows the cost of the import itself.
    if (!bDurable) Dm.DbExecSQL("PRAGMA synchronous = OFF");
    // The rows the messages refer to: the product code and municipality of the allocations, and
    // the client and product 1 to which the sent messages below are tied.
    Dm.DbExecSQL("INSERT INTO PRODCODES (FCODE, FCAT, FNAME) VALUES ('02A01', 2, 'Begeleiding')");
    Dm.DbExecSQL("INSERT INTO GEMEENTEN (FCODE, FNAAM) VALUES (363, 'Gemeente Amsterdam')");
    Dm.DbExecSQL("INSERT INTO CLIENTEN (FBSN, FDEBITEURNR) VALUES (999990019, 1)");
    Dm.DbExecSQL("INSERT INTO PRODUCTEN (FID, FBSN, FSTAD, FORG_ID) VALUES (1, 999990019, 363, 1)");
    // One transaction around all the sent messages, so that preparing a set costs one commit
    // instead of several per file.
    TSqlTransaction Tx = Dm.StartTransaction();
    // New clients, outside the range of the large administration's clients.
    int32_t nBsn = 200000000;
    for (int n = 0; n < FILE_COUNT; ++n) {
      std::string sXml;
      std::string sConv = Format("c0ffee00-0000-4000-8000-%.12d", n);
      const int nKind = n % 10;
      if (nKind < 4) {
        // The loop body is empty on purpose: the increment in the condition moves on to the next
        // valid number. As it comes before the test, the number of the previous file is never used
        // again.
        while (!IsValidBSN(++nBsn)) {
        }
        sXml = Alloc301(n, nBsn);
      } else if (nKind < 8) {
        // A retour 306 (or 308) of a sent 305 (307), or a 319 answer to a sent 315.
        const int nType = nKind < 6 ? 305 : nKind < 7 ? 307 : 315;
        // The new key serves both as row key and as identification of the sent message, so the
        // answer in the inbox can name it by this one number.
        const int32_t nID = Dm.KeyGen(2);
        const std::string sID = std::to_string(nID);
        Dm.DbExecSQL("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FSTAD) VALUES (:P1, :P2, :P1, 363)",
                     {sID, std::to_string(nType)});
        Dm.DbExecSQL("INSERT INTO MSG_CLIENT (FMSG, FBSN) VALUES (:P1, 999990019)", {sID});
        Dm.DbExecSQL("INSERT INTO MSG_PROD (FMSG, FPROD, FVW_STATE) VALUES (:P1, 1, 1)", {sID});
        if (nType == 315) {
          // An answer 319 points at the sent request through ReferentieAanbieder; its header
          // carries an identification of the municipality's own and no retour part.
          const char* p = "wmo319";
          sXml = Doc(p, Header(p, 482, "0363", "12345678", Format("GEM-319-%d", n), "") +
                            Format("<%s:Antwoord><%s:ReferentieAanbieder>%d</%s:ReferentieAanbieder>"
                                   "<%s:VerzoekAntwoord>2</%s:VerzoekAntwoord></%s:Antwoord>",
                                   p, p, nID, p, p, p, p));
        } else {
          // A retour repeats the header of the sent message, with the provider still as sender and
          // the municipality as receiver, and adds its own identification R-n.
          const char* p = nType == 305 ? "wmo306" : "wmo308";
          sXml = Doc(p, Header(p, nType == 305 ? 419 : 421, "12345678", "0363", sID, Format("R-%d", n)) +
                            Format("<%s:Client><%s:Bsn>999990019</%s:Bsn></%s:Client>", p, p, p, p));
        }
      } else {
        const int32_t nID = Dm.KeyGen(2);
        const std::string sID = std::to_string(nID);
        // The error message has no identification in its body. What ties it to this request is the
        // conversation id, stored here in FUUID and used again in the file name.
        Dm.DbExecSQL("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FSTAD, FUUID) VALUES (:P1, 315, :P1, 363, :P2)",
                     {sID, sConv});
        sXml = "<?xml version=\"1.0\"?><MeldingCollection><Melding><Code>V001</Code><Omschrijving>Niet verwerkt"
               "</Omschrijving></Melding></MeldingCollection>";
      }
      // Receive times start at 09:00 and rise by a millisecond per file: file 250 gets
      // 09:00:00.250.
      const double dt = EncodeDate(2024, 3, 1) + (9 * 3600 + n * 0.001) / 86400.0;
      const fs::path P = fs::path(Host.sInbox) / VecozoInboxFileName(dt, sConv, "7ace0000-0000-4000-8000-000000000001");
      // The stream is a temporary, so the file is flushed and closed at the end of this statement,
      // before anything reads it.
      std::ofstream(P, std::ios::binary) << sXml;
      Files.push_back(P.string());
    }
    Tx.Commit();
  }
  ~TBenchSet() {
    Close();
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
  // May be called twice: a target closes the set early to open the file through a connection of
  // its own, and the destructor's call then returns at the first line. The pointers to the host
  // and shell are cleared while the database is still open.
  void Close() {
    if (!Dm.dbLocal.IsOpen()) return;
    Dm.SetInboxHost(nullptr);
    Dm.SetProductShell(nullptr);
    DM = nullptr;
    Dm.CloseDatabase();
  }
  std::string DbFile() const { return (Dir / DB_FILE_NAME).string(); }
};

// An import changes the database, so every iteration gets a new set. Building and removing it
// happen with the clock paused, which leaves ImportAllFiles as the timed part.
void BM_ImportAllFiles(benchmark::State& State) {
  SetTestDate(EncodeDate(2024, 3, 15));
  for (auto _ : State) {
    State.PauseTiming();
    auto Set = std::make_unique<TBenchSet>(State.range(0) != 0);
    State.ResumeTiming();
    Set->Dm.ImportAllFiles();
    State.PauseTiming();
    // Has to come before the reset, which destroys the host and the text of its warning.
    if (Set->Host.nWarnings > 0) State.SkipWithError(Set->Host.sLastWarning.c_str());
    Set.reset();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * FILE_COUNT);
}

// Parsing changes nothing on disk, so one set serves all iterations. The time includes reading the
// files, as load_file does both.
void BM_PugixmlParseOnly(benchmark::State& State) {
  SetTestDate(EncodeDate(2024, 3, 15));
  TBenchSet Set;
  for (auto _ : State) {
    for (const auto& sFile : Set.Files) {
      pugi::xml_document Doc;
      benchmark::DoNotOptimize(Doc.load_file(sFile.c_str()));
    }
  }
  State.SetItemsProcessed(State.iterations() * FILE_COUNT);
}

BENCHMARK(BM_PugixmlParseOnly)->Unit(benchmark::kMillisecond);
// Argument 1: commits synced to disk (as the program runs: one per batch of files and
// one per reply's marks); 0: not synced.
BENCHMARK(BM_ImportAllFiles)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);


// ---- The targets ----------------------------------------------------------

sqlite3* OpenRaw(const std::string& sFile) {
  // Opened without the create flag, so a wrong path fails here instead of yielding a new empty
  // database.
  sqlite3* p = nullptr;
  if (sqlite3_open_v2(sFile.c_str(), &p, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    throw std::runtime_error("cannot open " + sFile);
  // Binding to the member keeps the secrets alive until the end of the function, also when the
  // call returns them by value.
  const std::string& sKey = DefaultDbSecrets().sPageKey;
  sqlite3_key(p, sKey.data(), static_cast<int>(sKey.size()));
  // As the data module opens it, commits as durable as its own.
  sqlite3_exec(p, "PRAGMA locking_mode = NORMAL; PRAGMA foreign_keys = ON; PRAGMA synchronous = EXTRA", nullptr,
               nullptr, nullptr);
  return p;
}

void Exec(sqlite3* p, const std::string& sSql) {
  char* pErr = nullptr;
  if (sqlite3_exec(p, sSql.c_str(), nullptr, nullptr, &pErr) != SQLITE_OK) {
    // The text is copied before it is freed; SQLite may leave it null, which gives a question
    // mark.
    const std::string sMsg = std::string(pErr ? pErr : "?") + " in " + sSql;
    sqlite3_free(pErr);
    throw std::runtime_error(sMsg);
  }
}

// The caller owns the statement and must finalize it before closing the connection.
sqlite3_stmt* Prepare(sqlite3* p, const std::string& sSql) {
  sqlite3_stmt* q = nullptr;
  if (sqlite3_prepare_v2(p, sSql.c_str(), -1, &q, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string(sqlite3_errmsg(p)) + " in " + sSql);
  return q;
}

// What one import left behind in the database: per table the rows it added or
// changed and the keys of the rows it removed, and the number of its commits.
struct TImportEffect {
  // The changes of one table. The values are copies made with sqlite3_value_dup and belong to the
  // effect, whose destructor frees them.
  struct TTable {
    std::string sName;
    std::string sKeyCols;        // "rowid" or the primary key columns
    std::vector<std::string> Cols;  // the written columns, the key's own first when it is the rowid
    bool bRowidKey = false;
    std::vector<std::vector<sqlite3_value*>> Upserts;  // values of Cols
    // Runs parallel to Upserts: entry r tells whether row r replaces an existing row or is a new
    // one.
    std::vector<bool> IsUpdate;
    std::vector<std::vector<sqlite3_value*>> Deletes;  // values of the key columns
  };
  std::vector<TTable> Tables;  // parents before children
  // Raised by the commit hook while the import runs, through a pointer to this field.
  int nCommits = 0;
  // Upserts plus deletes over all tables; the check of the replay compares this number.
  size_t nRows = 0;
  std::vector<std::string> Files;  // the contents of the files the import wrote (its replies)
  ~TImportEffect() {
    for (auto& T : Tables) {
      for (auto& R : T.Upserts)
        for (sqlite3_value* v : R) sqlite3_value_free(v);
      for (auto& R : T.Deletes)
        for (sqlite3_value* v : R) sqlite3_value_free(v);
    }
  }
};

std::vector<std::string> Strings(sqlite3* p, const std::string& sSql, int nCol = 0) {
  std::vector<std::string> v;
  sqlite3_stmt* q = Prepare(p, sSql);
  while (sqlite3_step(q) == SQLITE_ROW) v.push_back(reinterpret_cast<const char*>(sqlite3_column_text(q, nCol)));
  sqlite3_finalize(q);
  return v;
}

// The names A and B become "A, B"; an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& v, const std::string& sPrefix = {}) {
  std::string s;
  for (const std::string& c : v) s += (s.empty() ? "" : ", ") + sPrefix + c;
  return s;
}

// Compares the database after an import (sAfter) with a copy taken before it (sBefore).
void ReadEffect(const std::string& sAfter, const std::string& sBefore, TImportEffect& E) {
  // The connection has the later state as main and attaches the earlier one as pre, so SQL itself
  // can compare the two.
  sqlite3* p = OpenRaw(sAfter);
  {
    sqlite3_stmt* q = Prepare(p, "ATTACH DATABASE ?1 AS pre KEY ?2");
    const std::string& sKey = DefaultDbSecrets().sPageKey;
    sqlite3_bind_text(q, 1, sBefore.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(q, 2, sKey.data(), static_cast<int>(sKey.size()), SQLITE_TRANSIENT);
    // The result is kept because the statement is finalized before the check; a successful ATTACH
    // returns no rows and ends in SQLITE_DONE.
    const int rc = sqlite3_step(q);
    sqlite3_finalize(q);
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("ATTACH: ") + sqlite3_errmsg(p));
  }
  std::vector<std::string> Names =
      Strings(p, "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
  // Parents before children, so every commit of the replay passes the foreign keys.
  std::map<std::string, std::set<std::string>> Parents;
  // A reference of a table to itself is left out, as such a table would wait for itself forever in
  // the ordering below.
  for (const std::string& n : Names)
    for (const std::string& sParent : Strings(p, "PRAGMA foreign_key_list(" + n + ")", 2))
      if (sParent != n) Parents[n].insert(sParent);
  std::vector<std::string> Order;
  std::set<std::string> Placed;
  // Each pass places the tables whose parents are already placed or not in the list. If A refers
  // to B and B to C, the first pass places C, the second B and the third A. A pass that places
  // nothing means a cycle, and without that check the loop would not end.
  while (Order.size() < Names.size()) {
    const size_t nBefore = Order.size();
    for (const std::string& n : Names) {
      if (Placed.count(n)) continue;
      bool bReady = true;
      for (const std::string& sParent : Parents[n]) bReady = bReady && (Placed.count(sParent) || !std::count(Names.begin(), Names.end(), sParent));
      if (bReady) Order.push_back(n), Placed.insert(n);
    }
    if (Order.size() == nBefore) throw std::runtime_error("foreign keys form a cycle");
  }
  for (const std::string& n : Order) {
    TImportEffect::TTable T;
    T.sName = n;
    std::vector<std::string> Cols, Pk;
    std::vector<std::pair<int, std::string>> PkOrdered;
    std::string sIpk;
    {
      sqlite3_stmt* q = Prepare(p, "PRAGMA table_info(" + n + ")");
      while (sqlite3_step(q) == SQLITE_ROW) {
        const std::string sCol = reinterpret_cast<const char*>(sqlite3_column_text(q, 1));
        const std::string sType = reinterpret_cast<const char*>(sqlite3_column_text(q, 2));
        Cols.push_back(sCol);
        // Column 5 of table_info is the place of the column within the primary key, counted from
        // 1, and 0 for a column outside it. The rows come in column order, so the key columns are
        // sorted by that place afterwards.
        if (const int nPk = sqlite3_column_int(q, 5); nPk > 0) PkOrdered.emplace_back(nPk, sCol);
        if (sqlite3_column_int(q, 5) == 1 && (sType == "INTEGER" || sType == "integer")) sIpk = sCol;
      }
      sqlite3_finalize(q);
    }
    std::sort(PkOrdered.begin(), PkOrdered.end());
    for (auto& [i, c] : PkOrdered) Pk.push_back(c);
    const std::string sDdl = Strings(p, "SELECT sql FROM main.sqlite_master WHERE name = '" + n + "'")[0];
    const bool bWithoutRowid = sDdl.find("WITHOUT ROWID") != std::string::npos;
    // A single INTEGER primary key is the rowid itself and a table declared WITHOUT ROWID has
    // none; both are identified by their key columns. Any other table, such as one with a key of
    // two columns, has a hidden rowid that must be compared and written as well.
    if (!bWithoutRowid && !(PkOrdered.size() == 1 && !sIpk.empty())) {
      // A rowid of its own: write it too, so the replay keeps the same rows.
      T.bRowidKey = true;
      T.sKeyCols = "rowid";
      T.Cols.push_back("rowid");
    } else {
      T.sKeyCols = Joined(Pk);
    }
    for (const std::string& c : Cols) T.Cols.push_back(c);
    const std::string sSel = Joined(T.Cols);
    // EXCEPT drops the rows that are equal in every column, nulls included, and keeps those that
    // are new or changed.
    sqlite3_stmt* q = Prepare(p, "SELECT " + sSel + " FROM main." + n + " EXCEPT SELECT " + sSel + " FROM pre." + n);
    const int nKey = T.bRowidKey ? 1 : static_cast<int>(Pk.size());
    std::string sWhere;
    for (int k = 0; k < nKey; ++k)
      sWhere += (k ? " AND " : "") + (T.bRowidKey ? std::string("rowid") : Pk[static_cast<size_t>(k)]) + " IS ?" +
                std::to_string(k + 1);
    sqlite3_stmt* qPre = Prepare(p, "SELECT 1 FROM pre." + n + " WHERE " + sWhere);
    while (sqlite3_step(q) == SQLITE_ROW) {
      std::vector<sqlite3_value*> Row;
      // A column value is valid only until the next step, so each one is duplicated to outlive the
      // query.
      for (int c = 0; c < sqlite3_column_count(q); ++c) Row.push_back(sqlite3_value_dup(sqlite3_column_value(q, c)));
      // The key columns of a table without its own rowid are somewhere in the row.
      for (int k = 0; k < nKey; ++k) {
        // The rowid was added to Cols first and is therefore at place 0; other key columns are
        // looked up by name.
        const size_t nAt = T.bRowidKey ? 0
                                        : static_cast<size_t>(std::find(T.Cols.begin(), T.Cols.end(),
                                                                        Pk[static_cast<size_t>(k)]) -
                                                              T.Cols.begin());
        sqlite3_bind_value(qPre, k + 1, Row[nAt]);
      }
      // If the key existed before the import, the row is an update, otherwise an insert. The reset
      // that follows is required before the next row can be bound.
      T.IsUpdate.push_back(sqlite3_step(qPre) == SQLITE_ROW);
      sqlite3_reset(qPre);
      T.Upserts.push_back(std::move(Row));
    }
    sqlite3_finalize(q);
    sqlite3_finalize(qPre);
    // The other direction gives the keys that have disappeared. A row whose key changed from 7 to
    // 9 counts twice: an insert of 9 and a delete of 7.
    q = Prepare(p, "SELECT " + T.sKeyCols + " FROM pre." + n + " EXCEPT SELECT " + T.sKeyCols + " FROM main." + n);
    while (sqlite3_step(q) == SQLITE_ROW) {
      std::vector<sqlite3_value*> Key;
      for (int c = 0; c < sqlite3_column_count(q); ++c) Key.push_back(sqlite3_value_dup(sqlite3_column_value(q, c)));
      T.Deletes.push_back(std::move(Key));
    }
    sqlite3_finalize(q);
    // Counted before the table is moved into the effect, which empties T. Untouched tables are
    // dropped, and the order of parents before children is kept.
    E.nRows += T.Upserts.size() + T.Deletes.size();
    if (!T.Upserts.empty() || !T.Deletes.empty()) E.Tables.push_back(std::move(T));
  }
  sqlite3_close_v2(p);
}

// A file written under a temporary name, flushed, renamed and its folder flushed: what a
// careful writer does for each message file.
void WriteFlushed(const fs::path& Dir, size_t nIndex, const std::string& sContent) {
  const std::string sFinal = (Dir / ("reply-" + std::to_string(nIndex) + ".xml")).string();
  const std::string sTemp = sFinal + ".tmp";
  const int fd = ::open(sTemp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // The order of the chain matters: the content is synced before the rename, so the final name
  // never stands for a half-written file. A short write counts as a failure too.
  if (fd < 0 || ::write(fd, sContent.data(), sContent.size()) != static_cast<ssize_t>(sContent.size()) ||
      ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(sTemp.c_str(), sFinal.c_str()) != 0)
    throw std::runtime_error("the baseline could not write " + sFinal);
  // Syncing the folder makes the rename itself durable; a folder that cannot be opened is passed
  // over.
  const int nDir = ::open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (nDir >= 0) {
    ::fsync(nDir);
    ::close(nDir);
  }
}

// The files' contents under Dir that are not in Before.
std::vector<std::string> NewFiles(const fs::path& Dir, const std::set<std::string>& Before) {
  std::vector<std::string> v;
  for (const auto& e : fs::recursive_directory_iterator(Dir)) {
    // Paths are compared as text, so Before must come from FilesUnder with the same Dir.
    if (!e.is_regular_file() || Before.count(e.path().string())) continue;
    std::ifstream In(e.path(), std::ios::binary);
    v.emplace_back(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  }
  return v;
}

std::set<std::string> FilesUnder(const fs::path& Dir) {
  std::set<std::string> s;
  for (const auto& e : fs::recursive_directory_iterator(Dir))
    if (e.is_regular_file()) s.insert(e.path().string());
  return s;
}

// The effect written into sFile (the state before the import) by prepared statements, one
// per table and kind, bound per row, spread over as many commits as the import made; the
// files the import wrote are written into FilesDir between the commits.
void ReplayEffect(const std::string& sFile, const TImportEffect& E, const fs::path& FilesDir) {
  sqlite3* p = OpenRaw(sFile);
  // One row to write: its statement and a pointer to its values. The values stay in E, which must
  // outlive the replay.
  struct TWrite {
    sqlite3_stmt* q;
    const std::vector<sqlite3_value*>* pValues;
  };
  std::vector<sqlite3_stmt*> Stmts;
  std::vector<TWrite> Writes;
  // Children's rows go first when removing.
  for (auto it = E.Tables.rbegin(); it != E.Tables.rend(); ++it) {
    if (it->Deletes.empty()) continue;
    std::string sWhere;
    int k = 0;
    // The added comma lets the loop find the last column as well: "A, B" is cut into A and B and
    // gives "A = ?1 AND B = ?2".
    std::string sKeys = it->sKeyCols + ",";
    for (size_t a = 0, b; (b = sKeys.find(',', a)) != std::string::npos; a = b + 1) {
      std::string c = sKeys.substr(a, b - a);
      c.erase(0, c.find_first_not_of(' '));
      sWhere += (k ? " AND " : "") + c + " = ?" + std::to_string(k + 1);
      ++k;
    }
    Stmts.push_back(Prepare(p, "DELETE FROM " + it->sName + " WHERE " + sWhere));
    for (const auto& R : it->Deletes) Writes.push_back({Stmts.back(), &R});
  }
  // Inserts and updates go from parents to children, the reverse of the deletes, because the
  // connection enforces foreign keys.
  for (const auto& T : E.Tables) {
    if (T.Upserts.empty()) continue;
    std::string sMarks, sSet;
    for (size_t c = 0; c < T.Cols.size(); ++c) {
      sMarks += (c ? ", ?" : "?") + std::to_string(c + 1);
      sSet += (c ? ", " : "") + T.Cols[c] + " = ?" + std::to_string(c + 1);
    }
    sqlite3_stmt* qIns = Prepare(p, "INSERT INTO " + T.sName + " (" + Joined(T.Cols) + ") VALUES (" + sMarks + ")");
    std::string sWhere;
    int k = 0;
    std::string sKeys = T.sKeyCols + ",";
    for (size_t a = 0, b; (b = sKeys.find(',', a)) != std::string::npos; a = b + 1) {
      std::string c = sKeys.substr(a, b - a);
      c.erase(0, c.find_first_not_of(' '));
      // The condition reuses the parameter number that the key column has among the values. With
      // the columns rowid, A and B, the update ends in "rowid = ?1", so the same binding fits both
      // the insert and the update.
      const size_t nAt = static_cast<size_t>(std::find(T.Cols.begin(), T.Cols.end(), c) - T.Cols.begin());
      sWhere += (k++ ? " AND " : "") + c + " = ?" + std::to_string(nAt + 1);
    }
    sqlite3_stmt* qUpd = Prepare(p, "UPDATE " + T.sName + " SET " + sSet + " WHERE " + sWhere);
    Stmts.push_back(qIns);
    Stmts.push_back(qUpd);
    for (size_t r = 0; r < T.Upserts.size(); ++r) Writes.push_back({T.IsUpdate[r] ? qUpd : qIns, &T.Upserts[r]});
  }
  // At least one commit, so the rows are also written when none was counted, and the divisions
  // below never divide by zero.
  const size_t nCommits = static_cast<size_t>(std::max(1, E.nCommits));
  size_t nDone = 0, nFilesDone = 0;
  for (size_t c = 0; c < nCommits; ++c) {
    // Multiplying before dividing spreads the files evenly and loses none: 10 files over 4 commits
    // end at 2, 5, 7 and 10. The rows are shared out in the same way. Files are written before
    // BEGIN, so no transaction stays open during their syncs.
    for (const size_t nEnd = E.Files.size() * (c + 1) / nCommits; nFilesDone < nEnd; ++nFilesDone)
      WriteFlushed(FilesDir, nFilesDone, E.Files[nFilesDone]);
    Exec(p, "BEGIN");
    const size_t nEnd = Writes.size() * (c + 1) / nCommits;
    for (; nDone < nEnd; ++nDone) {
      const TWrite& W = Writes[nDone];
      for (size_t v = 0; v < W.pValues->size(); ++v) sqlite3_bind_value(W.q, static_cast<int>(v) + 1, (*W.pValues)[v]);
      if (sqlite3_step(W.q) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(p));
      // The statement is used again for the next row of its table, and SQLite refuses new bindings
      // until it is reset.
      sqlite3_reset(W.q);
    }
    Exec(p, "COMMIT");
  }
  for (sqlite3_stmt* q : Stmts) sqlite3_finalize(q);
  sqlite3_close_v2(p);
}

// Commit hook of SQLite. It must return 0, as any other value turns the commit into a rollback.
int CountCommit(void* pCount) {
  ++*static_cast<int*>(pCount);
  return 0;
}

// One import of all files; throws when the import warned.
void Import(TBenchSet& Set) {
  Set.Dm.ImportAllFiles();
  if (Set.Host.nWarnings > 0) throw std::runtime_error(Set.Host.sLastWarning);
}

// First records what one import writes, then times new imports against a replay of that record.
// This works because every set is filled from the same fixed data, so the recorded rows fit the
// database of each later set.
TVL_BENCH_TARGET(ImportAgainstRawRows) {
  SetTestDate(EncodeDate(2024, 3, 15));
  // One import, untimed, shows what the import writes and how often it commits.
  TImportEffect Effect;
  {
    TBenchSet Set;
    const std::string sBefore = (Set.Dir / "before.sdb").string();
    // Copied after the seeding and before the import, so the seeded rows do not count as written
    // by it.
    fs::copy_file(Set.DbFile(), sBefore);
    const std::set<std::string> Before = FilesUnder(Set.Host.sOutbox);
    // Installed after the set is built, so that the commits of its preparation are not counted,
    // and removed before the database is closed.
    sqlite3_commit_hook(Set.Dm.dbLocal.Handle(), CountCommit, &Effect.nCommits);
    Import(Set);
    sqlite3_commit_hook(Set.Dm.dbLocal.Handle(), nullptr, nullptr);
    Effect.Files = NewFiles(Set.Host.sOutbox, Before);
    // The import's connection is closed before ReadEffect opens the same file. The replies were
    // read earlier, since the folder disappears with the set at the end of this block.
    Set.Close();
    ReadEffect(Set.DbFile(), sBefore, Effect);
  }
  // Both sides wait mostly for the same syncs of their commits: five rounds keep one
  // slow sync from deciding the median.
  constexpr int kRounds = 5;
  std::vector<double> Ratios;
  double rImport = 0, rRaw = 0;
  for (int i = 0; i < kRounds; ++i) {
    double m = 0, b = 0;
    for (int nSide = 0; nSide < 2; ++nSide) {
      TBenchSet Set;
      // The sides take turns at going first: the import in rounds 0, 2 and 4, the replay in rounds
      // 1 and 3. An advantage of running first or second thus does not always fall to the same
      // side.
      if ((nSide == 0) == (i % 2 == 0)) {
        m = bench::Seconds([&] { Import(Set); });
      } else {
        Set.Close();
        const std::string sBefore = (Set.Dir / "before.sdb").string();
        if (i == 0) fs::copy_file(Set.DbFile(), sBefore);
        // The time of the replay includes opening the database and preparing the statements, while
        // the import runs on a database that is already open.
        b = bench::Seconds([&] { ReplayEffect(Set.DbFile(), Effect, Set.Host.sOutbox); });
        if (i == 0) {
          // The baseline must leave what the import leaves.
          TImportEffect Check;
          ReadEffect(Set.DbFile(), sBefore, Check);
          if (Check.nRows != Effect.nRows) throw std::runtime_error("the replay wrote other rows than the import");
        }
      }
    }
    // The sums serve the means in the note; the verdict rests on the median of the ratios per
    // round.
    rImport += m;
    rRaw += b;
    Ratios.push_back(m / b);
  }
  bench::RecordRatios("import of 1,000 files / the same rows and files by raw statements and writes", 2.0, Ratios,
                      bench::TRule::Median,
                      Format("mean %.0f ms against %.0f ms; %d rows, %d commits, %d files", rImport * 1000 / kRounds,
                             rRaw * 1000 / kRounds, static_cast<int>(Effect.nRows), Effect.nCommits,
                             static_cast<int>(Effect.Files.size())));
}

TVL_BENCH_TARGET(ImportIntoLargeAgainstFresh) {
  SetTestDate(EncodeDate(2024, 3, 15));
  const fs::path Dir = bench::UniqueTempDir("inbox-large");
  const std::string sLarge = (Dir / "large.sdb").string();
  {
    // Built once and closed at the end of this block, so that each large round can start from a
    // plain copy of the file.
    TDM Dm;
    Dm.CreateNewDatabaseFile(sLarge, DefaultDbSecrets());
    Dm.OpenDatabase(sLarge, DefaultDbSecrets());
    GenerateLargeAdmin(Dm);
    Dm.CloseDatabase();
  }
  constexpr int kRounds = 3;
  std::vector<double> Ratios;
  double rLarge = 0, rFresh = 0;
  for (int i = 0; i < kRounds; ++i) {
    double m = 0, b = 0;
    for (int nSide = 0; nSide < 2; ++nSide) {
      // The order alternates per round here as well. Copying the large file is part of building
      // the set and stays outside the timing.
      const bool bLarge = (nSide == 0) == (i % 2 == 0);
      TBenchSet Set(true, bLarge ? sLarge : std::string());
      (bLarge ? m : b) = bench::Seconds([&] { Import(Set); });
    }
    rLarge += m;
    rFresh += b;
    Ratios.push_back(m / b);
  }
  std::error_code ec;
  // The error code keeps a failed clean-up from throwing, so the ratios are still recorded.
  fs::remove_all(Dir, ec);
  bench::RecordRatios("import of 1,000 files into x1 / into a fresh administration", 1.5, Ratios,
                      bench::TRule::Median,
                      Format("mean %.0f ms against %.0f ms", rLarge * 1000 / kRounds, rFresh * 1000 / kRounds));
}

}  // namespace

TVL_BENCH_MAIN()
