// The files of the billing road, one writer of each kind: the Dutch text per cause of a failed
// write, naming the file asked for (the system's words stay in the log), and the owner-only
// modes of what they write whatever the umask.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "care/TrajectoryPrint.h"
#include "claims/ImportReport.h"
#include "components/ZqFormat.h"
#include "components/ZqWriteFailure.h"
#include "platform/os/ZqOsFiles.h"
#include "platform/sqlite/ZqSqlite.h"
#include "platform/xml/ZqXmlWriter.h"
#include "reports/AccountingExport.h"
#include "support/RecordingReportHost.h"
#include "reports/ReportSheet.h"
#include "support/CareFixture.h"
#include "support/RecordingSheetRenderer.h"
#include "templates/XOTemplates.h"

namespace fs = std::filesystem;

namespace {

// One kind of file with the call that writes it. A failure has to leave Write as an EZqError, so
// that a single catch can read the text for every kind.
struct TWriter {
  const char* pKind;
  const char* pFile;  // in the folder the writer is given
  // Writes sFile in sDir; raises what the user would read.
  std::function<void(const std::string& sDir, const std::string& sFile)> Write;
};

// One way for a write to fail, with the start of the text that must follow the file name. An
// nAfter of 10 lets the write begin and then breaks it off, so there is a partial file to clear
// away; 0 refuses from the first byte.
struct TCause {
  const char* pName;
  int nErrno;        // through the write seam; 0: the folder is really missing
  size_t nAfter;     // bytes the disk takes before it refuses
  std::string sExpected;  // %s: the folder
};

class WriteFailureTextsTest : public TCareFixture {
 protected:
  void SetUp() override {
    TCareFixture::SetUp();
    m_Dm->Login.m_bAllowWrite = true;
    m_Dm->DbExecSQL("UPDATE SETTINGS SET FBH_DAGBOEK = 'VRK', FBH_OMZET_GBREK = '8000', FBH_DEBITEUR_GBREK = '1300'");
    // Gives the accounting export something to book: an invoice dated 5 March 2024, inside the
    // March period that Writers passes, next to the journal and ledger codes set above.
    const int32_t nMsg = AddClaimMsg(AddClaimRow(2024, 1), true);
    m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR SET FDATUM = %d, FRET = '0001' WHERE FID = %d", EncodeDate(2024, 3, 5), nMsg));
    m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR_303 SET FDC_INV_NBR = 'F1', FDC_TOEGEKEND = 12100 WHERE FMSG = %d", nMsg));
  }

  std::vector<TWriter> Writers() {
    TReportInputs In;
    In.Period = {EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 31)};
    In.nToday = TEST_DATE;
    // The export makes its own file name from this moment: 10:20:00 becomes the 10_20_00 in the
    // csv entry below, so the two must change together.
    In.dtNow = TEST_DATE + (10 * 3600 + 20 * 60) / 86400.0;
    return {
        {"xlsx", "Rapport.xlsx",
         [](const std::string& sDir, const std::string& sFile) {
           TReportSheet Xls({{"Kolom", 2560, TReportColFmt::None}}, false);
           Xls.Text(2, 1, "waarde");
           Xls.Save(sDir + "/" + sFile);
         }},
        {"pdf", "Zorgtraject.pdf",
         [](const std::string& sDir, const std::string& sFile) {
           PrintProductDetails(TProductDetailsPrintData{}, sDir + "/" + sFile);
         }},
        {"csv", "Export naar SnelStart - 2024-03-15 10_20_00.csv",
         [this, In](const std::string& sDir, const std::string&) mutable {
           // Changes the lambda's own copy of In, which is why it is mutable. The file name
           // argument is unused here because the export takes a folder and names the file itself.
           In.sReportsDir = sDir;
           RunAccountingExport(*m_Dm, m_Host, In, {2, false, false});
         }},
        {"xml", "bericht.xml",
         [](const std::string& sDir, const std::string& sFile) {
           TZqXmlOutDocument Doc;
           Doc.DocumentNode()->AppendElement("Bericht")->AppendText("inhoud");
           ZqWriteAs(sDir + "/" + sFile, [&] { Doc.SaveToFile(sDir + "/" + sFile); });
         }},
        {"foutenrapport", "Export CS Foutenrapportage.txt",
         [](const std::string& sDir, const std::string& sFile) {
           const std::string sFailed = SaveImportReport(sDir + "/" + sFile, {"0002\tFOUT\tregel"}, "\r\n");
           // SaveImportReport returns its failure text instead of raising it, and an empty text
           // means success; raising it here brings it in line with the other writers.
           if (!sFailed.empty()) throw EZqError(sFailed);
         }},
    };
  }

  TRecordingReportHost m_Host;
  TRecordingSheetRenderer m_Renderer;
};

// Crosses the five writers with the seven causes, each pair in a folder of its own, so what one
// pair leaves cannot disturb the next.
TEST_F(WriteFailureTextsTest, EachCauseHasItsDutchTextForEveryKindOfFile) {
  const std::vector<TCause> Causes = {
      {"disk full", ENOSPC, 10, "kan niet opgeslagen worden: de schijf is vol."},
      {"no write rights", EACCES, 0, "kan niet opgeslagen worden: u heeft geen schrijfrechten in de map '%s'"},
      {"read-only folder", EROFS, 0, "kan niet opgeslagen worden: u heeft geen schrijfrechten in de map '%s'"},
      {"folder missing", 0, 0, "kan niet opgeslagen worden: de map '%s' bestaat niet."},
      // The folder is there: the file itself went while it was written.
      {"file missing", ENOENT, 10, "kan niet opgeslagen worden: het bestand is tijdens het opslaan verdwenen"},
      {"file in use", EBUSY, 10, "kan niet opgeslagen worden: het bestand is in gebruik door een ander programma."},
      {"other", EIO, 10, "kan niet opgeslagen worden door een onverwachte fout.\r\rDe oorzaak staat in het logbestand."},
  };
  for (const TWriter& W : Writers()) {
    for (const TCause& C : Causes) {
      SCOPED_TRACE(std::string(W.pKind) + ", " + C.pName);
      const fs::path Dir = m_TempDir.Path() / (std::string(W.pKind) + " " + C.pName);
      // For the cause without an errno the folder stays missing, and the write meets a real
      // failure instead of a simulated one.
      if (C.nErrno != 0) fs::create_directories(Dir);
      const std::string sFile = (Dir / W.pFile).string();
      std::string sText;
      try {
        // Lives inside the try block, so the fault has ended, also after a raise, before the
        // checks below look at the folder.
        TZqWriteFaultScope Fault({Dir.string() + "/", C.nErrno, C.nAfter});
        W.Write(Dir.string(), W.pFile);
      } catch (const EZqError& E) {
        sText = E.what();
      }
      // Searching backwards from position 0 only matches at the start, so the text may go on after
      // the expected part. If nothing was raised sText is empty and the check fails.
      EXPECT_EQ(sText.rfind("'" + sFile + "' " + Format(C.sExpected, Dir.string()), 0), 0u) << sText;
      // Names of temporary files and English system words have no place in a text for the user.
      for (const char* pForeign : {".tmp", ".part", ".stamps", "No ", "Permission", "Read-only", "Zip", "error"})
        EXPECT_EQ(sText.find(pForeign), std::string::npos) << pForeign << " in " << sText;
      // Neither a partial nor a temporary file may stay behind. A missing folder is skipped, since
      // asking whether it is empty would itself raise.
      if (C.nErrno != 0) {
        EXPECT_TRUE(fs::is_empty(Dir)) << "something was left in " << Dir;
      }
    }
  }
  // Checked once after all pairs: a booking code kept by any failed csv export would raise the
  // maximum above 0.
  EXPECT_EQ(m_Dm->DbGetInt("SELECT MAX(FBH_BOEKING_CODE) FROM MSG_HDR_303"), 0);  // no number without its file
}

TEST_F(WriteFailureTextsTest, AFullOrReadOnlyDatabaseSaysSoInDutch) {
  // The engine's own words ("database or disk is full") never reach the dialog.
  m_Dm->DbExecSQL("CREATE TABLE FILLER (F TEXT)");
  const int32_t nPages = m_Dm->DbGetInt("PRAGMA page_count");
  m_Dm->DbGetInt(FormatUS("PRAGMA max_page_count = %d", nPages + 2));
  std::string sText;
  try {
    // Each row holds 4000 random bytes as 8000 hex characters. A hundred rows are about 800,000
    // bytes, far more than two pages even at SQLite's largest page size of 65536.
    for (int i = 0; i < 100; ++i) m_Dm->DbExecSQL("INSERT INTO FILLER VALUES (hex(randomblob(4000)))");
    ADD_FAILURE() << "the database never filled up";
  } catch (const std::exception& E) {
    // An error not recognised as a write failure falls back to its own words, which then show up
    // in the failed check.
    sText = ZqWriteFailureTextOf(E, DbFile()).value_or(E.what());
  }
  EXPECT_EQ(sText.rfind("De database '" + DbFile() + "' kan niet bijgewerkt worden: de schijf is vol.", 0), 0u)
      << sText;

  // Built by hand, so the translation is tested without a database that is really read-only.
  const ESqliteError ReadOnly("attempt to write a readonly database", SQLITE_READONLY);
  EXPECT_EQ(ZqWriteFailureTextOf(ReadOnly, DbFile()).value_or(""),
            "De database '" + DbFile() + "' kan niet bijgewerkt worden: het bestand of de map '" +
                fs::path(DbFile()).parent_path().string() +
                "' is alleen-lezen, niet bereikbaar of u heeft er geen schrijfrechten. Er is niets gewijzigd.\r\rVraag "
                "uw beheerder om schrijfrechten en probeer het opnieuw.");
  // Any other fault of a statement is not a write failure.
  EXPECT_FALSE(ZqWriteFailureTextOf(ESqliteError("no such table: X", SQLITE_ERROR), DbFile()).has_value());
}

// Uses lstat, so a link would be judged by itself and not by its target. The mask drops the file
// type and keeps the permission bits with setuid, setgid and sticky.
unsigned ModeOf(const fs::path& Path) {
  struct stat St {};
  EXPECT_EQ(::lstat(Path.c_str(), &St), 0) << Path;
  return St.st_mode & 07777;
}

TEST_F(WriteFailureTextsTest, EveryFileIsTheOwnersOnlyWhateverTheUmask) {
  // With a umask of 0 the system takes no bits away, so the modes below must come from the writers
  // themselves. The umask holds for the whole process; the destructor puts it back even when an
  // ASSERT leaves the test early.
  struct TUmask {
    mode_t Old = ::umask(0);
    ~TUmask() { ::umask(Old); }
  } Permissive;
  for (const TWriter& W : Writers()) {
    const fs::path Dir = m_TempDir.Path() / W.pKind;
    fs::create_directories(Dir);
    WriteTextFile(Dir / W.pFile, "een ouder bestand dat iedereen kon lezen");
    // The older file is open to everyone, so a writer that reused it or copied its mode would fail
    // the check for 0600.
    fs::permissions(Dir / W.pFile, fs::perms::all);
    W.Write(Dir.string(), W.pFile);
    // The export takes the next name rather than replace a file.
    const std::string sNew = std::string(W.pKind) == "csv" ? "Export naar SnelStart - 2024-03-15 10_20_00 (2).csv"
                                                           : W.pFile;
    EXPECT_EQ(ModeOf(Dir / sNew), 0600u) << W.pKind;
  }
  // The invoice template and the folders made for it.
  const fs::path Template = m_TempDir.Path() / "Reports" / "Templates" / "Standaard_Factuur.xlsx";
  // The path lies two folders deep, and both are checked below: 0700, as a folder needs the
  // execute bit for its owner to enter it.
  ASSERT_TRUE(CreateFactuurTemplate(Template.string(), false, BuildStandaardFactuur));
  EXPECT_EQ(ModeOf(Template), 0600u);
  EXPECT_EQ(ModeOf(Template.parent_path()), 0700u);
  EXPECT_EQ(ModeOf(Template.parent_path().parent_path()), 0700u);
}

}  // namespace
