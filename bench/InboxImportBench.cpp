// "Berichten ophalen" without collection: 1,000 received files of mixed types (new
// allocations answered with a 302, retours 306 and 308, request answers 319 answered
// with a 320, error messages) imported into a fresh database, against pugixml parsing
// the same files alone. Files per second in items_per_second.
#include <benchmark/benchmark.h>
#include <pugixml.hpp>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchVerdict.h"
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
constexpr int FILE_COUNT = 1000;

class TNoSender : public IZqMessageSender {
 public:
  bool SoapPush(const std::string&, int, int, int, const std::string&, const std::string&, const std::string&,
                const std::string&) override {
    return true;
  }
};

class TBenchHost : public IInboxHost {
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
  void ShowFeedback(const std::string&, const std::string&, int, int) override {}
  void ShowWarning(const std::string& s) override { ++nWarnings, sLastWarning = s; }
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

std::string Doc(const char* p, const std::string& sBody) {
  return Format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<%s:Bericht xmlns:%s=\"http://www.istandaarden.nl/"
                "iwmo/3_2/%s/schema\">%s</%s:Bericht>",
                p, p, p, sBody, p);
}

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

struct TBenchSet {
  fs::path Dir;
  TDM Dm;
  TBenchHost Host;
  TBenchProductShell ProductShell;
  std::vector<std::string> Files;

  explicit TBenchSet(bool bDurable = true) {
    Dir = bench::UniqueTempDir("inbox");
    // The import logs every file: into the log file, as in the program, not to the terminal.
    InitLog((Dir / "Logs").string(), "Tovenlark", llInfo);
    Host.sInbox = (Dir / "Inbox").string();
    Host.sOutbox = (Dir / "Outbox").string();
    Host.sTrash = (Dir / "Trash").string();
    fs::create_directories(Host.sInbox);
    fs::create_directories(Host.sOutbox);
    const std::string sDb = (Dir / DB_FILE_NAME).string();
    Dm.CreateNewDatabaseFile(sDb, DefaultDbSecrets());
    Dm.OpenDatabase(sDb, DefaultDbSecrets(), TSqlLockingMode::slmNormal);
    DM = &Dm;
    Dm.SetInboxHost(&Host);
    Dm.SetProductShell(&ProductShell);
    // Without durable commits the run shows the cost of the import itself.
    if (!bDurable) Dm.DbExecSQL("PRAGMA synchronous = OFF");
    Dm.DbExecSQL("INSERT INTO PRODCODES (FCODE, FCAT, FNAME) VALUES ('02A01', 2, 'Begeleiding')");
    Dm.DbExecSQL("INSERT INTO GEMEENTEN (FCODE, FNAAM) VALUES (363, 'Gemeente Amsterdam')");
    Dm.DbExecSQL("INSERT INTO CLIENTEN (FBSN, FDEBITEURNR) VALUES (999990019, 1)");
    Dm.DbExecSQL("INSERT INTO PRODUCTEN (FID, FBSN, FSTAD, FORG_ID) VALUES (1, 999990019, 363, 1)");
    TSqlTransaction Tx = Dm.StartTransaction();
    int32_t nBsn = 100000000;
    for (int n = 0; n < FILE_COUNT; ++n) {
      std::string sXml;
      std::string sConv = Format("c0ffee00-0000-4000-8000-%.12d", n);
      const int nKind = n % 10;
      if (nKind < 4) {
        while (!IsValidBSN(++nBsn)) {
        }
        sXml = Alloc301(n, nBsn);
      } else if (nKind < 8) {
        // A retour 306 (or 308) of a sent 305 (307), or a 319 answer to a sent 315.
        const int nType = nKind < 6 ? 305 : nKind < 7 ? 307 : 315;
        const int32_t nID = Dm.KeyGen(2);
        const std::string sID = std::to_string(nID);
        Dm.DbExecSQL("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FSTAD) VALUES (:P1, :P2, :P1, 363)",
                     {sID, std::to_string(nType)});
        Dm.DbExecSQL("INSERT INTO MSG_CLIENT (FMSG, FBSN) VALUES (:P1, 999990019)", {sID});
        Dm.DbExecSQL("INSERT INTO MSG_PROD (FMSG, FPROD, FVW_STATE) VALUES (:P1, 1, 1)", {sID});
        if (nType == 315) {
          const char* p = "wmo319";
          sXml = Doc(p, Header(p, 482, "0363", "12345678", Format("GEM-319-%d", n), "") +
                            Format("<%s:Antwoord><%s:ReferentieAanbieder>%d</%s:ReferentieAanbieder>"
                                   "<%s:VerzoekAntwoord>2</%s:VerzoekAntwoord></%s:Antwoord>",
                                   p, p, nID, p, p, p, p));
        } else {
          const char* p = nType == 305 ? "wmo306" : "wmo308";
          sXml = Doc(p, Header(p, nType == 305 ? 419 : 421, "12345678", "0363", sID, Format("R-%d", n)) +
                            Format("<%s:Client><%s:Bsn>999990019</%s:Bsn></%s:Client>", p, p, p, p));
        }
      } else {
        const int32_t nID = Dm.KeyGen(2);
        const std::string sID = std::to_string(nID);
        Dm.DbExecSQL("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FSTAD, FUUID) VALUES (:P1, 315, :P1, 363, :P2)",
                     {sID, sConv});
        sXml = "<?xml version=\"1.0\"?><MeldingCollection><Melding><Code>V001</Code><Omschrijving>Niet verwerkt"
               "</Omschrijving></Melding></MeldingCollection>";
      }
      const double dt = EncodeDate(2024, 3, 1) + (9 * 3600 + n * 0.001) / 86400.0;
      const fs::path P = fs::path(Host.sInbox) / VecozoInboxFileName(dt, sConv, "7ace0000-0000-4000-8000-000000000001");
      std::ofstream(P, std::ios::binary) << sXml;
      Files.push_back(P.string());
    }
    Tx.Commit();
  }
  ~TBenchSet() {
    Dm.SetInboxHost(nullptr);
    Dm.SetProductShell(nullptr);
    DM = nullptr;
    Dm.CloseDatabase();
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
};

void BM_ImportAllFiles(benchmark::State& State) {
  SetTestDate(EncodeDate(2024, 3, 15));
  for (auto _ : State) {
    State.PauseTiming();
    auto Set = std::make_unique<TBenchSet>(State.range(0) != 0);
    State.ResumeTiming();
    Set->Dm.ImportAllFiles();
    State.PauseTiming();
    if (Set->Host.nWarnings > 0) State.SkipWithError(Set->Host.sLastWarning.c_str());
    Set.reset();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * FILE_COUNT);
}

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

}  // namespace
