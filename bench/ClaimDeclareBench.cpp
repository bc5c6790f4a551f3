// Declaring one claim row of 500 clients with a month of daily hours (a 323 with
// 500 clients and lines, stored and written to the Outbox) against an honest
// baseline in the same run: raw prepared SQLCipher statements reading the same
// hours and writing the same rows, plus pugixml building and saving the same
// document. Target: the median of the rounds at most 2x the baseline. Run:
// ./bench.sh (or tvl_bench_ClaimDeclareBench).
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchVerdict.h"
#include "QuietRoles.h"
#include "claims/ClaimsDeclare.h"
#include "claims/ClaimsGrid.h"
#include "components/VecozoLists.h"
#include "components/ZQUtils.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DataModule_Units.h"

namespace {

namespace fs = std::filesystem;

// The target throws unless a declaration writes exactly this many claim lines, and Baseline writes
// one line per client too, so both sides grow together when this changes.
constexpr int kClients = 500;
// Baseline spells this code out as "0363" in its document, so the two change together.
constexpr int kStad = 363;
// An odd number makes the median one measured round: with 15 it is the eighth of the sorted
// ratios. The declaration goes first in the eight even rounds, the baseline in the seven odd ones.
constexpr int kRounds = 15;
constexpr double kTarget = 2.0;

// Stands in for the user during a declaration. It is its own Roles() object through TQuietRoles,
// so one instance on the stack is all DeclareClaimRow needs.
class TQuietHost : public IDeclareHost, public TQuietRoles {
 public:
  IZqJobHost& Roles() override { return *this; }
  bool ShowWarningWhenNotAllowed(const std::string&, TRights) override { return false; }
  // Answers true and leaves the string untouched, so the caller goes on with the value it passed
  // in.
  bool InputQueryValue(const std::string&, const std::string&, std::string&) override { return true; }
  // Keeps the work equal: Baseline stores 0 in FDC_VAT and puts no VAT in its document.
  bool UseVAT() override { return false; }
};

// One temporary administration with two connections to the same database file: Dm for the
// program's declaration and pRaw for the baseline. The constructor fills it once. After that each
// timed call of Declare or Baseline needs a Reset before it, because both write a claim for the
// same DC row.
struct TBench {
  fs::path Dir;
  std::string sFile;
  TDbSecrets Secrets = DefaultDbSecrets();
  TDM Dm;
  sqlite3* pRaw = nullptr;
  // Keys of the claim row and its month, and the month's first and last day, both inclusive.
  // Declare and Baseline work from these same values.
  int32_t nDc = 0, nPer = 0, nFirst = 0, nLast = 0;

  TBench() {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char sTemplate[] = "/tmp/tvl-bench-XXXXXX";
    Dir = mkdtemp(sTemplate);
    sFile = (Dir / "DB" / DB_FILE_NAME).string();
    fs::create_directories(Dir / "DB");
    // Baseline saves its document here and Reset iterates over the directory, which would throw if
    // it did not exist.
    fs::create_directories(Dir / "Outbox");
    Dm.m_sDataDir = Dir.string();
    Dm.CreateNewDatabaseFile(sFile, Secrets);
    // pRaw later opens the same file beside this connection, so the lock must not be held between
    // transactions.
    Dm.OpenDatabase(sFile, Secrets, TSqlLockingMode::slmNormal);
    DM = &Dm;
    nPer = Dm.PeriodID_ofDate(true, EncodeDate(2024, 1, 1));
    Dm.PeriodFirstLastDate_ofID(true, nPer, nFirst, nLast);
    TSqlConnection& C = Dm.dbLocal;
    // One transaction around all the inserts. January 2024 alone gives 500 x 31 = 15,500 hour
    // rows, and a commit for each would make the set-up very slow.
    TSqlTransaction Tx = Dm.StartTransaction();
    Dm.DbExecSQL("UPDATE SETTINGS SET FAANBIEDER = 12345678");
    Dm.DbExecSQL(FormatUS("INSERT INTO GEMEENTEN (FCODE, FNAAM, FDECLARE_TYPE) VALUES (%d, 'Gemeente', 1)", kStad));
    Dm.DbExecSQL(FormatUS("INSERT INTO CONTRACTEN (FID, FSTAD, FFIN, FCATEGORIE, FCODE, FBEGINDATUM, FEINDDATUM, "
                          "FEENHEID, FPRIJS) VALUES (1, %d, 0, 2, '02A01', %d, 2147483647, 4, 6000)",
                          kStad, nFirst));
    nDc = Dm.KeyGen(5);
    Dm.DbExecSQL(FormatUS("INSERT INTO DC (FID, FSTAD, FBSN, FFIN, FPER_ISMONTH, FPER_ID) VALUES (%d, %d, 0, 0, 1, %d)",
                          nDc, kStad, nPer));
    TSqlStatement Cl(C, "INSERT INTO CLIENTEN (FBSN, FDEBITEURNR, FDISPLAYNAAM, FSORTNAAM) VALUES (?1, ?2, ?3, ?3)");
    // ?1 fills both FID and FORG_ID, so five bindings serve the whole row.
    TSqlStatement Pr(C, "INSERT INTO PRODUCTEN (FID, FBSN, FSTAD, FFIN, FCATEGORIE, FCODE, FEENHEID, FVOLUME, "
                        "FFREQUENTIE, FTWS_NR, FTWS_INGANGSDATUM, FTWS_EINDDATUM, FORG_ID, FDC_PERIODE) VALUES (?1, "
                        "?2, ?3, 0, 2, '02A01', 4, 10, 2, ?4, ?5, 2147483647, ?1, 1)");
    // Each trajectory gets exactly one contract here and one active period below. Baseline's query
    // joins both tables, and a second row in either would double the summed hours.
    TSqlStatement Pc(C, "INSERT INTO PROD_CONTRACT (FPROD, FCONTRACT, FSTART, FSTOP) VALUES (?1, 1, ?2, 2147483647)");
    TSqlStatement Ap(C, "INSERT INTO ACTIVE_PROD_PERIODS (FID, FPROD, FSTART, FSTOP) VALUES (?1, ?2, ?3, 2147483647)");
    TSqlStatement Ur(C, "INSERT INTO UREN (FPROD, FDATUM, FDC, FRVOL) VALUES (?1, ?2, ?3, ?4)");
    for (int i = 1; i <= kClients; ++i) {
      const int32_t nBsn = 100000000 + i, nProd = 10000 + i;
      Cl.BindInt(1, nBsn);
      Cl.BindInt(2, 1000 + i);
      Cl.BindText(3, "Client " + std::to_string(i));
      Cl.Execute();
      // SQLite refuses new bindings on a statement that has been stepped and not reset, hence the
      // Reset after each Execute in this loop.
      Cl.Reset();
      Pr.BindInt(1, nProd);
      Pr.BindInt(2, nBsn);
      Pr.BindInt(3, kStad);
      Pr.BindInt(4, 40000000 + i);
      Pr.BindInt(5, nFirst);
      Pr.Execute();
      Pr.Reset();
      Pc.BindInt(1, nProd);
      Pc.BindInt(2, nFirst);
      Pc.Execute();
      Pc.Reset();
      Ap.BindInt(1, 20000 + i);
      Ap.BindInt(2, nProd);
      Ap.BindInt(3, nFirst);
      Ap.Execute();
      Ap.Reset();
      // Both ends count: 31 days of 1.5 hours make 46.5 hours per client.
      for (int32_t d = nFirst; d <= nLast; ++d) {
        Ur.BindInt(1, nProd);
        Ur.BindInt(2, d);
        Ur.BindInt(3, nDc);
        Ur.BindDouble(4, 1.5);
        Ur.Execute();
        Ur.Reset();
      }
    }
    // The rows must be committed before the raw connection can see them.
    Tx.Commit();
    sqlite3_open_v2(sFile.c_str(), &pRaw, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_key(pRaw, Secrets.sPageKey.data(), static_cast<int>(Secrets.sPageKey.size()));
    // The same rules as the program's connection.
    sqlite3_exec(pRaw, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  }
  // Both connections are closed before the directory is removed. The error_code form of remove_all
  // keeps a failed removal from throwing out of the destructor.
  ~TBench() {
    sqlite3_close_v2(pRaw);
    DM = nullptr;
    Dm.CloseDatabase();
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }

  // Takes the claim back so that the next run declares the same row again.
  void Reset() {
    // The claim row lets go of its message first, and MSG_HDR is emptied last, after the tables
    // whose rows carry its key in FMSG. The hours in UREN stay as the constructor stored them.
    Dm.DbExecSQL("UPDATE DC SET FLAST_MSG = NULL");
    for (const char* s : {"DELETE FROM MSG_PROD", "DELETE FROM MSG_PROD_303_LINE", "DELETE FROM MSG_CLIENT",
                          "DELETE FROM MSG_HDR_303", "DELETE FROM MSG_HDR"})
      Dm.DbExecSQL(s);
    for (const auto& e : fs::directory_iterator(Dir / "Outbox")) fs::remove_all(e.path());
  }

  // Builds the grid row by hand, so the time covers the declaration and not the loading of a grid.
  // Listed is read anew on each call, since Reset and the previous run change the DC row.
  void Declare() {
    TDcGridRow Row;
    Row.nStad = kStad;
    Row.nFin = 0;
    Row.bIsMonth = true;
    Row.nPeriodID = nPer;
    Row.nDcID = nDc;
    Row.State = dsToDeclare;
    Row.Listed = LastClaimOf(Dm, nDc);
    TQuietHost Host;
    DeclareClaimRow(Dm, Host, Row);
  }

  // The same reads and rows by hand, the same document by pugixml.
  void Baseline(int nRun) {
    auto Exec = [&](const char* s) { sqlite3_exec(pRaw, s, nullptr, nullptr, nullptr); };
    auto Prep = [&](const char* s) {
      sqlite3_stmt* p = nullptr;
      sqlite3_prepare_v2(pRaw, s, -1, &p, nullptr);
      return p;
    };
    // One step completes an INSERT or UPDATE. The reset makes the statement ready for the next row
    // and keeps its bindings.
    auto Run = [](sqlite3_stmt* p) {
      sqlite3_step(p);
      sqlite3_reset(p);
    };
    // A key of its own for each round, also used in the file name: round 3 writes message 900003
    // to baseline900003.xml.
    const int32_t nMsg = 900000 + nRun;
    // All reads and writes up to the COMMIT form one transaction, so the baseline pays for a
    // single commit.
    Exec("BEGIN");
    sqlite3_stmt* Hdr = Prep("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FDATUM, FSTAD, FIDENT, FUUID) VALUES (?1, 323, ?2, "
                             "?3, ?4, 'x')");
    sqlite3_bind_int(Hdr, 1, nMsg);
    sqlite3_bind_int(Hdr, 2, nLast + 5);
    sqlite3_bind_int(Hdr, 3, kStad);
    const std::string sMsg = std::to_string(nMsg);
    sqlite3_bind_text(Hdr, 4, sMsg.c_str(), -1, SQLITE_TRANSIENT);
    Run(Hdr);
    // The submitted amount starts at 0 because the lines are not summed yet; the Ing statement
    // fills it in after the loop.
    sqlite3_stmt* H303 = Prep("INSERT INTO MSG_HDR_303 (FMSG, FDC, FIS_INVOICE, FDC_INGEDIEND, FDC_STATE, FDC_INV_NBR) "
                              "VALUES (?1, ?2, 0, 0, 2, 'DC1')");
    sqlite3_bind_int(H303, 1, nMsg);
    sqlite3_bind_int(H303, 2, nDc);
    Run(H303);
    sqlite3_stmt* UpdDc = Prep("UPDATE DC SET FLAST_MSG = ?1 WHERE FID = ?2");
    sqlite3_bind_int(UpdDc, 1, nMsg);
    sqlite3_bind_int(UpdDc, 2, nDc);
    Run(UpdDc);

    pugi::xml_document X;
    auto Root = X.append_child("wmo323:Bericht");
    Root.append_attribute("xmlns:wmo323") = "http://www.istandaarden.nl/iwmo/3_2/wmo323/schema";
    Root.append_attribute("xmlns:iwmo") = "http://www.istandaarden.nl/iwmo/3_2/basisschema/schema";
    auto H = Root.append_child("wmo323:Header");
    for (const auto& [k, v] : std::vector<std::pair<const char*, std::string>>{
             {"wmo323:BerichtCode", "484"}, {"wmo323:BerichtVersie", "3"}, {"wmo323:BerichtSubversie", "2"},
             {"wmo323:Afzender", "12345678"}, {"wmo323:Ontvanger", "0363"}})
      H.append_child(k).text() = v.c_str();
    auto Bi = H.append_child("wmo323:BerichtIdentificatie");
    Bi.append_child("iwmo:Identificatie").text() = sMsg.c_str();
    Bi.append_child("iwmo:Dagtekening").text() = ZqDateToStr(nLast + 5, dfYMD).c_str();
    auto Xv = H.append_child("wmo323:XsdVersie");
    Xv.append_child("iwmo:BasisschemaXsdVersie").text() = "1.0.0";
    Xv.append_child("iwmo:BerichtXsdVersie").text() = "1.0.0";
    auto D = Root.append_child("wmo323:Declaratie");
    D.append_child("wmo323:DeclaratieNummer").text() = "DC1";
    auto Dp = D.append_child("wmo323:DeclaratiePeriode");
    Dp.append_child("iwmo:Begindatum").text() = ZqDateToStr(nFirst, dfYMD).c_str();
    Dp.append_child("iwmo:Einddatum").text() = ZqDateToStr(nLast, dfYMD).c_str();
    D.append_child("wmo323:DeclaratieDagtekening").text() = ZqDateToStr(nLast + 5, dfYMD).c_str();
    // Appended before the clients to fix its place in the document, and filled after the loop when
    // the sum is known.
    auto Tot = D.append_child("wmo323:TotaalIngediendBedrag");
    auto Clienten = D.append_child("wmo323:Clienten");

    // Yields one row per trajectory with its hours summed. The other columns have one value within
    // a group, because each trajectory has one contract and one active period.
    sqlite3_stmt* Q = Prep("SELECT U.FPROD, P.FBSN, P.FTWS_NR, P.FCATEGORIE, P.FCODE, C.FEENHEID, C.FPRIJS, "
                           "SUM(U.FRVOL), A.FID FROM UREN U, PRODUCTEN P, PROD_CONTRACT PC, CONTRACTEN C, "
                           "ACTIVE_PROD_PERIODS A WHERE U.FDC = ?1 AND P.FID = U.FPROD AND PC.FPROD = P.FID AND C.FID = "
                           "PC.FCONTRACT AND A.FPROD = P.FID GROUP BY U.FPROD ORDER BY U.FPROD");
    sqlite3_bind_int(Q, 1, nDc);
    sqlite3_stmt* Cl = Prep("INSERT INTO MSG_CLIENT (FMSG, FBSN) VALUES (?1, ?2)");
    sqlite3_stmt* Li = Prep("INSERT INTO MSG_PROD_303_LINE (FMSG, FPROD, FACT_PROD_PERIOD, FIS_CREDIT, FLINE_REF, "
                            "FSTART, FSTOP, FUREN_RVOL, FDC_VOL, FDC_EENHEID, FDC_TARIEF, FDC_TOTAL, FDC_VAT, FREMARKS) "
                            "VALUES (?1, ?2, ?3, 0, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 0, '')");
    sqlite3_stmt* Mp = Prep("INSERT INTO MSG_PROD (FMSG, FPROD, FVW_STATE) VALUES (?1, ?2, 1)");
    int64_t nSum = 0;
    // Line references start at a new thousand each round: round 2 uses 5002001 up to 5002500.
    int32_t nRef = 5000000 + nRun * 1000;
    while (sqlite3_step(Q) == SQLITE_ROW) {
      const int32_t nProd = sqlite3_column_int(Q, 0), nBsn = sqlite3_column_int(Q, 1);
      const int32_t nTar = sqlite3_column_int(Q, 6);
      const double rVol = sqlite3_column_double(Q, 7);
      // The stored line keeps the exact hours in FUREN_RVOL, while the claim uses the whole
      // number: 46.5 becomes 47, and 47 x 6000 gives 282000 for the line.
      const int32_t nVol = static_cast<int32_t>(RoundHalfAwayFromZero(rVol));
      const int32_t nTotal = nVol * nTar;
      nSum += nTotal;
      ++nRef;
      sqlite3_bind_int(Cl, 1, nMsg);
      sqlite3_bind_int(Cl, 2, nBsn);
      Run(Cl);
      sqlite3_bind_int(Li, 1, nMsg);
      sqlite3_bind_int(Li, 2, nProd);
      sqlite3_bind_int(Li, 3, sqlite3_column_int(Q, 8));
      sqlite3_bind_int(Li, 4, nRef);
      sqlite3_bind_int(Li, 5, nFirst);
      sqlite3_bind_int(Li, 6, nLast);
      sqlite3_bind_double(Li, 7, rVol);
      sqlite3_bind_int(Li, 8, nVol);
      sqlite3_bind_int(Li, 9, sqlite3_column_int(Q, 5));
      sqlite3_bind_int(Li, 10, nTar);
      sqlite3_bind_int(Li, 11, nTotal);
      Run(Li);
      sqlite3_bind_int(Mp, 1, nMsg);
      sqlite3_bind_int(Mp, 2, nProd);
      Run(Mp);
      auto C = Clienten.append_child("wmo323:Client");
      C.append_child("wmo323:Bsn").text() = BsnToStr(nBsn).c_str();
      auto P = C.append_child("wmo323:Prestaties").append_child("wmo323:Prestatie");
      P.append_child("wmo323:ProductReferentie").append_child("iwmo:ReferentieNummer").text() = nRef;
      P.append_child("wmo323:ToewijzingNummer").text() = sqlite3_column_int(Q, 2);
      P.append_child("wmo323:ProductCategorie").text() = FormatUS("%.2d", sqlite3_column_int(Q, 3)).c_str();
      // SQLite's text pointer is valid only until the next step of Q; pugixml copies the text at
      // once.
      P.append_child("wmo323:ProductCode").text() = reinterpret_cast<const char*>(sqlite3_column_text(Q, 4));
      auto Pp = P.append_child("wmo323:ProductPeriode");
      Pp.append_child("iwmo:Begindatum").text() = ZqDateToStr(nFirst, dfYMD).c_str();
      Pp.append_child("iwmo:Einddatum").text() = ZqDateToStr(nLast, dfYMD).c_str();
      P.append_child("wmo323:GeleverdVolume").text() = nVol;
      P.append_child("wmo323:Eenheid").text() = "04";
      P.append_child("wmo323:ProductTarief").text() = nTar;
      auto Ib = P.append_child("wmo323:IngediendBedrag");
      Ib.append_child("iwmo:Bedrag").text() = nTotal;
      Ib.append_child("iwmo:DebetCredit").text() = "D";
    }
    Tot.append_child("iwmo:TotaalBedrag").text() = static_cast<long long>(nSum);
    Tot.append_child("iwmo:DebetCredit").text() = "D";
    sqlite3_stmt* Ing = Prep("UPDATE MSG_HDR_303 SET FDC_INGEDIEND = ?1 WHERE FMSG = ?2");
    sqlite3_bind_int64(Ing, 1, nSum);
    sqlite3_bind_int(Ing, 2, nMsg);
    Run(Ing);
    for (sqlite3_stmt* p : {Hdr, H303, UpdDc, Q, Cl, Li, Mp, Ing}) sqlite3_finalize(p);
    // Saved before the COMMIT and inside the timed call, so writing the document counts for the
    // baseline as it does for the declaration.
    X.save_file((Dir / "Outbox" / ("baseline" + sMsg + ".xml")).c_str(), "\t", pugi::format_default,
                pugi::encoding_utf8);
    Exec("COMMIT");
  }
};

}  // namespace

// Runs its own rounds instead of using RatioTarget, because Reset has to run between the two sides
// without being timed. Building TBench also falls outside the clocks. An exception ends the target
// and is recorded by bench::Main as falling short.
TVL_BENCH_TARGET(ClaimDeclareAgainstRawWork) {
  TBench B;
  std::vector<double> Ratios;
  double rOurs = 0, rBase = 0;
  for (int i = 0; i < kRounds; ++i) {
    // The order alternates, so neither side always meets the other's leftovers.
    double o = 0, b = 0;
    B.Reset();
    // Round 0 runs Reset, Declare, Reset, Baseline; round 1 runs Reset, Baseline, Reset, Declare.
    if (i % 2 == 1) {
      b = bench::Seconds([&] { B.Baseline(i); });
      B.Reset();
    }
    o = bench::Seconds([&] { B.Declare(); });
    // Checked outside the timing and before an even round's baseline, which writes the same number
    // of lines and would hide a declaration that wrote none.
    if (B.Dm.DbGetInt("SELECT COUNT(*) FROM MSG_PROD_303_LINE") != kClients)
      throw std::runtime_error("the declaration did not write " + std::to_string(kClients) + " lines");
    if (i % 2 == 0) {
      B.Reset();
      b = bench::Seconds([&] { B.Baseline(i); });
    }
    // The sums only feed the means in the note; the verdict rests on the ratio of each round.
    rOurs += o;
    rBase += b;
    Ratios.push_back(b > 0 ? o / b : 0);
  }
  char sNote[120];
  std::snprintf(sNote, sizeof sNote, "mean %.1f ms against %.1f ms", rOurs * 1000 / kRounds, rBase * 1000 / kRounds);
  bench::RecordRatios("declare a claim row of " + std::to_string(kClients) +
                          " clients with a month of daily hours / raw statements + pugixml",
                      kTarget, std::move(Ratios), bench::TRule::Median, sNote);
}

TVL_BENCH_MAIN()
