// The Inbox loop: dispatch, archive and Trash names, error-message linking, and the
// per-file savepoint that sets a bad file aside without stopping the others.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "care/MsgHistoryXml.h"
#include "components/ZQUtils.h"
#include "components/ZqGridCore.h"
#include "database/DataModule.h"
#include "exchange/InboxServices.h"
#include "components/ZqVecozoXmlParser.h"
#include "support/InboxFixture.h"
#include "support/ZqOsFakes.h"

namespace fs = std::filesystem;

namespace {

// Searching backwards from position 0 can only match at index 0, so this tests for a prefix
// without scanning the rest of the string.
bool StartsWith(const std::string& s, const std::string& sPrefix) { return s.rfind(sPrefix, 0) == 0; }

// Adds one helper to the fixture, which supplies the data module m_Dm and the fake host m_Host.
// The tests drive ImportAllFiles on the first and read warnings, feedback and counters from the
// second.
class InboxTest : public TInboxFixture {
 protected:
  // A sent 323 message and, in the Inbox, a VECOZO error message for it holding sMeldingen;
  // answers the message's id as text.
  std::string PutErrorMessageForASentClaim(const std::string& sConv, const std::string& sMeldingen) {
    // The id is kept as text because the SQL helpers take their parameters as strings; a test that
    // needs the number converts it back with std::stoi.
    const std::string sM = std::to_string(AddSentMsg(323, AddClientAndTrajectory()));
    // The same id goes into FUUID here and into the CID-{...} part of the file name below. That
    // equality links the error message to the sent one; with differing ids the file would be
    // archived without touching the claim.
    m_Dm->DbExecSQL("UPDATE MSG_HDR SET FUUID = :P1 WHERE FID = :P2", {sConv, sM});
    WriteTextFile(fs::path(m_Host.m_sInbox) / ("fout CID-{" + sConv + "}.xml"),
                  "<MeldingCollection>" + sMeldingen + "</MeldingCollection>");
    return sM;
  }
};

TEST(InboxNames, ArchiveAndTrashNames) {
  // The time is a fraction of a day added to the date: 14:05:09 is 50709 seconds, and 50709 /
  // 86400 is about 0.587. It must come back as 14_05_09, so the conversion may not lose a second
  // to rounding.
  const double dt = EncodeDate(2024, 3, 15) + (14 * 3600 + 5 * 60 + 9) / 86400.0;
  // The three cases fix where the type goes: after the leading 23-character timestamp when there
  // is one, in front of the name when there is none, and nowhere when the type is empty, without
  // leaving a double space. The archive moment follows the extension in all three.
  struct {
    const char* sName;
    const char* sType;
    const char* sExpected;
  } Cases[] = {
      {"2024-03-01 09.15.02.417 CID-{a1} TID-{b2}.xml", "WMO301",
       "2024-03-01 09.15.02.417 WMO301 CID-{a1} TID-{b2}.xml.2024-03-15 14_05_09"},
      {"losse naam.xml", "FOUTBERICHT", "FOUTBERICHT losse naam.xml.2024-03-15 14_05_09"},
      {"2024-03-01 09.15.02.417 CID-{a1}.xml", "", "2024-03-01 09.15.02.417 CID-{a1}.xml.2024-03-15 14_05_09"},
  };
  for (const auto& c : Cases) EXPECT_EQ(InboxArchiveName(c.sName, c.sType, dt), c.sExpected) << c.sName;
  // No type is inserted here. The suffix is 20 characters, a dot plus date and time, so cutting it
  // off gives back the name the file had in the Inbox.
  EXPECT_EQ(InboxTrashName("x.xml.bak", dt), "x.xml.bak.2024-03-15 14_05_09");
}

TEST(InboxNames, OutsideTextsCannotLeaveTheirDirectory) {
  // A slash becomes an underscore, and a dot followed by another dot does too: "/../../" turns
  // into "__.__._". The second dot of each pair may stay, because no ".." is left to climb with.
  EXPECT_EQ(SanitizeFileNamePart("GEM-301/../../etc"), "GEM-301__.__._etc");
  EXPECT_EQ(SanitizeFileNamePart("a\\b:c*d"), "a_b_c_d");
  // Hyphens and hexadecimal digits pass unchanged, so an ordinary id reads the same in the file
  // name as in the message.
  EXPECT_EQ(SanitizeFileNamePart("c0ffee00-0000-4000"), "c0ffee00-0000-4000");
  // The first two dots each have a dot after them and are replaced; the last one has none and
  // stays.
  EXPECT_EQ(SanitizeFileNamePart("..."), "__.");
}

TEST_F(InboxTest, EmptyInboxWithoutCollectionReportsNothingNew) {
  EXPECT_FALSE(m_Dm->ImportAllFiles());
  EXPECT_EQ(m_Host.m_nPulls, 0);
  EXPECT_TRUE(m_Host.m_Warnings.empty());
  EXPECT_EQ(m_Host.m_nReloads, 0);
  ASSERT_FALSE(m_Host.m_Feedback.empty());
  // The feedback holds the step and its outcome joined by a bar. The outcome also says why nothing
  // was fetched, so an empty Inbox is not mistaken for an answer from VECOZO.
  EXPECT_EQ(m_Host.m_Feedback.back(), "Controleren op nieuwe berichten...|Geen nieuwe berichten beschikbaar in de "
                                      "Inbox. VECOZO is niet ingesteld: er zijn geen berichten opgehaald");
  // Collected from VECOZO, or with collecting switched off there.
  m_Host.m_bUseSoap = true;
  // The same data module is used again after only the host's flag changed, so settings must be
  // read on each run and not remembered from the first.
  EXPECT_FALSE(m_Dm->ImportAllFiles());
  EXPECT_EQ(m_Host.m_nPulls, 1);
  EXPECT_EQ(m_Host.m_Feedback.back(), "Controleren op nieuwe berichten...|Geen nieuwe berichten beschikbaar");
  // Both flags have to be off to skip fetching; a later test switches off m_bPullWMO alone and
  // still sees a pull. The counter runs on over the calls, so 1 below means that this run added
  // none.
  m_Host.m_bPullWMO = m_Host.m_bPullJW = false;
  EXPECT_FALSE(m_Dm->ImportAllFiles());
  EXPECT_EQ(m_Host.m_nPulls, 1);
  EXPECT_EQ(m_Host.m_Feedback.back(), "Controleren op nieuwe berichten...|Geen nieuwe berichten beschikbaar in de "
                                      "Inbox. Berichten ophalen bij VECOZO staat uit in de instellingen");
}

// The hour imports of the run: a Central Station workbook that changes hours, a Mextra
// export that changes hours when bMextraChanges, then a Zorroo workbook whose reading
// raises (cut short) when bZorrooFails.
class TFailingWorkbookImports : public IInboxWorkbookImports {
 public:
  // Both answers are assigned from the one flag, so a false overwrites whatever the caller passed
  // in.
  void ImportCentralStationFiles(bool& bWorkbookImported, bool& bHoursChanged) override {
    bWorkbookImported = bCsChanges;
    bHoursChanged = bCsChanges;
  }
  // Unlike the Central Station import, this only raises the flag. When it has nothing to report,
  // the caller's value stands, including a true set by an earlier import.
  void MextraImport(bool& bHoursChanged) override {
    if (bMextraChanges) bHoursChanged = true;
  }
  void ZorroImport(bool&) override {
    if (bZorrooFails) throw EZqError("Ongeldig zip-bestand: het bestand is afgebroken");
  }
  // The defaults describe the first scenario below: hours are changed, and then a later import
  // raises.
  bool bCsChanges = true, bMextraChanges = false, bZorrooFails = true;
};

TEST_F(InboxTest, AFailingWorkbookImportStillReloadsWhatEarlierImportsChanged) {
  TFailingWorkbookImports Workbooks;
  m_Dm->SetInboxHost(&m_Host, &Workbooks);
  // The exception passes through ImportAllFiles to the caller, yet both reload counters must be 1
  // afterwards: the reloads have to happen on the way out as well, or the screens would keep
  // showing the old hours.
  EXPECT_THROW(m_Dm->ImportAllFiles(), EZqError);
  EXPECT_EQ(m_Host.m_nReloads, 1);
  EXPECT_EQ(m_Host.m_nUrReloads, 1);

  // Nothing changed before the failure: nothing to reload.
  m_Host.m_nReloads = m_Host.m_nUrReloads = 0;
  // Mextra already changes nothing by default, so with this flag off too the run reaches the
  // raising import with no change to show.
  Workbooks.bCsChanges = false;
  EXPECT_THROW(m_Dm->ImportAllFiles(), EZqError);
  EXPECT_EQ(m_Host.m_nReloads, 0);
  EXPECT_EQ(m_Host.m_nUrReloads, 0);

  // Without a failure the reloads come once, as before.
  Workbooks.bCsChanges = true;
  Workbooks.bZorrooFails = false;
  // An imported Central Station workbook counts as something new, so the run answers true although
  // no message was waiting. A Mextra change alone does not: the next test expects false for it.
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  EXPECT_EQ(m_Host.m_nReloads, 1);
  EXPECT_EQ(m_Host.m_nUrReloads, 1);
  // The data module was given the address of the local Workbooks, which ends with this test body,
  // so the host is set again without it.
  m_Dm->SetInboxHost(&m_Host);
}

// Hours a Mextra import changed reload the week grid as the Central Station's do, and a
// run that an import ends still ends its progress: the status line keeps no step.
TEST_F(InboxTest, EveryHourImportThatChangedHoursReloadsTheWeekAndTheProgressEnds) {
  TFailingWorkbookImports Workbooks;
  Workbooks.bCsChanges = false;
  Workbooks.bMextraChanges = true;
  m_Dm->SetInboxHost(&m_Host, &Workbooks);
  // Both rounds change hours through Mextra; only the second raises afterwards. Reloading and
  // closing the progress must not depend on how the run ends.
  for (const bool bFails : {false, true}) {
    SCOPED_TRACE(bFails);
    Workbooks.bZorrooFails = bFails;
    // The fake host adds up over runs, so the counter and both feedback lists are emptied;
    // otherwise the second round could pass on what the first left behind.
    m_Host.m_nUrReloads = 0;
    m_Host.m_Feedback.clear();
    m_Host.m_FeedbackPct.clear();
    if (bFails) EXPECT_THROW(m_Dm->ImportAllFiles(), EZqError);
    else EXPECT_FALSE(m_Dm->ImportAllFiles());
    EXPECT_EQ(m_Host.m_nUrReloads, 1);
    ASSERT_FALSE(m_Host.m_FeedbackPct.empty());
    // The last reported percentage is checked, not just that 100 was reported at some point: a
    // step reported after it would leave the status line standing.
    EXPECT_EQ(m_Host.m_FeedbackPct.back(), 100);
  }
  m_Dm->SetInboxHost(&m_Host);
}

TEST_F(InboxTest, EndTextSaysWhatWaitsUndeliveredInTheOutbox) {
  WriteTextFile(fs::path(m_Host.m_sOutbox) / "reply302.xml", "<x/>");
  // This text file must not be counted: the expected sentences speak of 1 message, which is the
  // XML file above.
  WriteTextFile(fs::path(m_Host.m_sOutbox) / "notes.txt", "not a message");
  struct TCase {
    bool bUseSoap;
    const char* sExpected;
  } const Cases[] = {
      {false, "er zijn geen berichten opgehaald. Let op: 1 bericht wacht in de Outbox, VECOZO is niet ingesteld"},
      {true, "staat uit in de instellingen. Let op: 1 bericht wacht in de Outbox, VECOZO heeft het niet "
             "aangenomen"},
  };
  // Each expected text starts inside the sentence about fetching, so the check also covers how the
  // Outbox notice is joined to it.
  for (const TCase& C : Cases) {
    m_Host.m_bUseSoap = C.bUseSoap;
    m_Host.m_bPullWMO = m_Host.m_bPullJW = false;
    EXPECT_FALSE(m_Dm->ImportAllFiles());
    ASSERT_FALSE(m_Host.m_Feedback.empty());
    EXPECT_NE(m_Host.m_Feedback.back().find(C.sExpected), std::string::npos) << m_Host.m_Feedback.back();
  }
  // A second waiting file changes noun and verb as well as the number: "1 bericht wacht" becomes
  // "2 berichten wachten".
  WriteTextFile(fs::path(m_Host.m_sOutbox) / "reply320.xml", "<x/>");
  EXPECT_FALSE(m_Dm->ImportAllFiles());
  EXPECT_NE(m_Host.m_Feedback.back().find("2 berichten wachten in de Outbox"), std::string::npos);

  // Files that went out without VECOZO's answer may have arrived: a marked message and a
  // claim being sent are told apart from the files that wait.
  const std::string sMarked = "2024-03-15 WMO317 CID-{m-317}.xml";
  // This name carries g-323, the FUUID given to message 8 below. No MSG_MAYBE_SENT row names the
  // file, so the claim has to be recognised through its message and its CLAIM_FILE row.
  const std::string sClaim = "2024-03-15 WMO323 DC1 CID-{g-323}.xml";
  WriteTextFile(fs::path(m_Host.m_sOutbox) / sMarked, "<x/>");
  WriteTextFile(fs::path(m_Host.m_sOutbox) / sClaim, "<x/>");
  // For the other file a row with its exact name is enough; no MSG_HDR row is made for it.
  m_Dm->DbExecSQL("INSERT INTO MSG_MAYBE_SENT (FFILE, FMSG, FMSG_TYPE) VALUES (:P1, 7, 317)", {sMarked});
  m_Dm->DbExecSQL("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FUUID) VALUES (8, 323, '8', 'g-323')");
  m_Dm->DbExecSQL("INSERT INTO CLAIM_FILE (FMSG, FKIND, FSTATE) VALUES (8, 0, 3)");
  EXPECT_FALSE(m_Dm->ImportAllFiles());
  // Of the five files in the Outbox, the two replies wait, the marked message and the claim may
  // have arrived, and notes.txt is in neither count. Adding the groups up to 4 would invite the
  // user to send something twice.
  EXPECT_NE(m_Host.m_Feedback.back().find("Let op: 2 berichten wachten in de Outbox, VECOZO heeft het niet "
                                          "aangenomen (controleer certificaat en verbinding in de instellingen). Let "
                                          "op: 2 berichten in de Outbox zijn verstuurd, maar het antwoord van VECOZO "
                                          "ontbreekt: mogelijk al ontvangen."),
            std::string::npos)
      << m_Host.m_Feedback.back();
  // Without these two files the next notice is again only about files that wait.
  for (const std::string& s : {sMarked, sClaim}) fs::remove(fs::path(m_Host.m_sOutbox) / s);

  // After processed messages the notice follows the sentence's own full stop.
  PutInInbox("wmo301_two_products.xml");
  m_Host.m_bUseSoap = false;
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  // The text after the processed messages already ends in a full stop, so the notice must follow
  // after a single space and not bring a stop of its own.
  EXPECT_NE(m_Host.m_Feedback.back().find("in het zorgtrajecten-scherm. Let op: "), std::string::npos)
      << m_Host.m_Feedback.back();
}

TEST_F(InboxTest, ANoticeGoesWithTheFileThatIsRefusedAfterIt) {
  // Both notices come from the import itself; storing the received file then fails.
  const struct {
    const char* sFile;
    const char* sAgb;
  } Cases[] = {
      {"wmo301_two_products.xml", "12345678"},  // an unknown product code
      {"jw301_one_product.xml", "87654321"},    // meant for another AGB code
  };
  // RAISE(ABORT) makes the insert into MSG_XML fail with a constraint error, after the import has
  // already made its notice. Being temporary, the trigger exists only on this connection and goes
  // when it closes.
  m_Dm->DbExecSQL("CREATE TEMP TRIGGER T_FAIL BEFORE INSERT ON MSG_XML BEGIN SELECT RAISE(ABORT, 'geweigerd'); END");
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.sFile);
    // The provider code decides which notice arises. The JW file is addressed to 12345678, so
    // 87654321 gives a mismatch there.
    m_Dm->DbExecSQL("UPDATE SETTINGS SET FAANBIEDER = :P1", {C.sAgb});
    m_Host.m_Warnings.clear();
    PutInInbox(C.sFile);
    EXPECT_FALSE(m_Dm->ImportAllFiles());
    // The header row written before the failing insert must be gone too: the savepoint undoes the
    // file as a whole.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR"), 0);
    // One warning, about the refusal. The notice already made would tell the user about an
    // allocation that is no longer in the database, so it may not appear as a second one.
    ASSERT_EQ(m_Host.m_Warnings.size(), 1u);
    EXPECT_NE(m_Host.m_Warnings[0].find("is ongeldig en is naar de 'Trash' directory verplaatst"), std::string::npos)
        << m_Host.m_Warnings[0];
  }
}

TEST_F(InboxTest, AllocationForAnotherProviderIsImportedWithANotice) {
  // A differing provider code is no reason to refuse the file: the message is stored, and the user
  // is told both codes.
  m_Dm->DbExecSQL("UPDATE SETTINGS SET FAANBIEDER = 87654321");
  PutInInbox("jw301_one_product.xml");
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR WHERE FMSG_TYPE = 301"), 1);
  ASSERT_EQ(m_Host.m_Warnings.size(), 1u);
  EXPECT_NE(m_Host.m_Warnings[0].find("is gericht aan AGB code 12345678, niet aan uw AGB code 87654321"),
            std::string::npos)
      << m_Host.m_Warnings[0];
  // The notice is made once, for the fetch that imported it.
  m_Host.m_Warnings.clear();
  EXPECT_FALSE(m_Dm->ImportAllFiles());
  EXPECT_TRUE(m_Host.m_Warnings.empty());
}

TEST_F(InboxTest, CollectsFirstWhenSoapAndPullAreOn) {
  m_Host.m_bUseSoap = true;
  m_Host.m_bPullWMO = false;
  // The file arrives only while the fetch runs. It is imported in the same run, so the Inbox has
  // to be listed after fetching; listed earlier, the file would wait for the next run.
  m_Host.m_OnPull = [&] {
    PutInInbox("foutbericht_two.xml");
    return 1;
  };
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  EXPECT_EQ(m_Host.m_nPulls, 1);
  EXPECT_EQ(m_Host.m_nReloads, 1);
  EXPECT_TRUE(FilesIn(m_Host.m_sInbox).empty());
  // "Archive" is appended to the Inbox path without a slash, so it names a folder beside the
  // Inbox, not one inside it. Archived files are therefore not found again by the next listing.
  ASSERT_EQ(FilesIn(m_Host.m_sInbox + "Archive").size(), 1u);
  EXPECT_NE(FilesIn(m_Host.m_sInbox + "Archive")[0].find(" FOUTBERICHT CID-{"), std::string::npos);
}

TEST_F(InboxTest, CodesOutsideTheTableAndOtherFilesGoToTheTrash) {
  // Our own 302 code, a backup copy that is no message, and a document of no known kind.
  WriteTextFile(fs::path(m_Host.m_sInbox) / "eigen.xml",
                "<Bericht><Header><BerichtCode>415</BerichtCode><BerichtVersie>3</BerichtVersie>"
                "<BerichtSubversie>2</BerichtSubversie></Header></Bericht>");
  WriteTextFile(fs::path(m_Host.m_sInbox) / "oud.xml.bak", "<Iets/>");
  WriteTextFile(fs::path(m_Host.m_sInbox) / "notitie.txt", "niet voor ons");
  EXPECT_FALSE(m_Dm->ImportAllFiles());
  ASSERT_EQ(m_Host.m_Warnings.size(), 2u);
  // The two warnings are searched as one text, so the test does not depend on the order in which
  // the files were handled.
  std::string sAll = m_Host.m_Warnings[0] + m_Host.m_Warnings[1];
  EXPECT_NE(sAll.find("Onbekende berichtcode (415)"), std::string::npos);
  EXPECT_NE(sAll.find("Onbekend bericht-TYPE"), std::string::npos);
  EXPECT_NE(sAll.find("Bericht bestand 'oud.xml.bak' in de Inbox is ongeldig"), std::string::npos);
  // The .xml.bak file was taken up and refused, but the .txt file is no candidate at all: it stays
  // where it is and causes no warning.
  EXPECT_EQ(FilesIn(m_Host.m_sInbox), std::vector<std::string>{"notitie.txt"});
  const auto Trash = FilesIn(m_Host.m_sTrash);
  ASSERT_EQ(Trash.size(), 2u);
  // The names are compared up to the year only; the rest of the suffix depends on the moment of
  // the move.
  EXPECT_TRUE(StartsWith(Trash[0], "eigen.xml.2024-"));
  EXPECT_TRUE(StartsWith(Trash[1], "oud.xml.bak.2024-"));
}

TEST_F(InboxTest, ErrorMessageIsLinkedToTheUnansweredClaimItRejects) {
  const int32_t nProd = AddClientAndTrajectory();
  const int32_t nMsg = AddSentMsg(323, nProd);
  const std::string sM = std::to_string(nMsg);
  m_Dm->DbExecSQL("UPDATE MSG_HDR SET FUUID = 'c0ffee00-0000-4000-8000-00000000000f' WHERE FID = :P1", {sM});
  m_Dm->DbExecSQL("INSERT INTO DC (FID) VALUES (1)");
  // State 2 and the submitted 10000 are the starting point: the rejection must turn them into
  // state 3 with 0 granted.
  m_Dm->DbExecSQL("INSERT INTO MSG_HDR_303 (FMSG, FDC, FIS_INVOICE, FDC_INV_NBR, FDC_INGEDIEND, FDC_STATE) "
                  "VALUES (:P1, 1, 0, '2024030017', 10000, 2)",
                  {sM});
  m_Dm->DbExecSQL("INSERT INTO ACTIVE_PROD_PERIODS (FID, FPROD, FSTART) VALUES (1, :P1, 45000)", {std::to_string(nProd)});
  m_Dm->DbExecSQL("INSERT INTO MSG_PROD_303_LINE (FMSG, FPROD, FACT_PROD_PERIOD, FLINE_REF, FSTART, FSTOP, "
                  "FUREN_RVOL, FDC_VOL, FDC_EENHEID, FDC_TARIEF, FDC_TOTAL) VALUES (:P1, :P2, 1, 77, 1, 2, 1, 1, 4, 1, 10000)",
                  {sM, std::to_string(nProd)});
  const std::string sConv = "c0ffee00-0000-4000-8000-00000000000f";
  PutInInbox("foutbericht_two.xml", {}, sConv);
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  // The rejection reaches each level of the claim: the header and its line get 0001, the client
  // row gets the texts, and the product row gets its own state.
  EXPECT_EQ(Str("SELECT FRET FROM MSG_HDR WHERE FID = :P1", {sM}), "0001");
  EXPECT_EQ(Count("SELECT FDATUM_REPLY FROM MSG_HDR WHERE FID = :P1", {sM}), TEST_DATE);
  EXPECT_EQ(Count("SELECT FDC_STATE FROM MSG_HDR_303 WHERE FMSG = :P1", {sM}), 3);
  EXPECT_EQ(Count("SELECT FDC_TOEGEKEND FROM MSG_HDR_303 WHERE FMSG = :P1", {sM}), 0);
  // Each Melding is written as its description followed by the code in brackets, joined by a comma
  // and a space, in the order of the file.
  EXPECT_EQ(Str("SELECT FREMARKS_REPLY FROM MSG_CLIENT WHERE FMSG = :P1", {sM}),
            "Bestand niet verwerkt [V001], Onbekende ontvanger [V002]");
  EXPECT_EQ(Str("SELECT FRET FROM MSG_PROD_303_LINE WHERE FMSG = :P1", {sM}), "0001");
  EXPECT_EQ(Count("SELECT FVW_STATE FROM MSG_PROD WHERE FMSG = :P1", {sM}), 2);
  // The count is kept as a baseline, because the second copy below must not add stored XML.
  const int nXml = Count("SELECT COUNT(*) FROM MSG_XML WHERE FMSG = :P1", {sM});
  EXPECT_GT(nXml, 0);

  // A second copy finds the message answered and changes nothing.
  m_Dm->DbExecSQL("UPDATE MSG_HDR SET FRET = NULL WHERE FID = :P1", {sM});
  // Return code and state are put back so that a second processing would show, as 0001 and state
  // 3. Other traces of the first answer, such as FDATUM_REPLY and the stored XML, remain, and they
  // must suffice to see that the message was answered.
  m_Dm->DbExecSQL("UPDATE MSG_HDR_303 SET FDC_STATE = 2 WHERE FMSG = :P1", {sM});
  PutInInbox("foutbericht_two.xml", {}, sConv);
  // A duplicate still counts as handled: the run answers true and the copy goes to the Archive,
  // not to the Trash.
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  EXPECT_EQ(Count("SELECT FDC_STATE FROM MSG_HDR_303 WHERE FMSG = :P1", {sM}), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_XML WHERE FMSG = :P1", {sM}), nXml);
  EXPECT_EQ(FilesIn(m_Host.m_sInbox + "Archive").size(), 2u);
}

TEST_F(InboxTest, ErrorMessageWithoutMatchIsArchivedUnchanged) {
  const int32_t nMsg = AddSentMsg(315, AddClientAndTrajectory());
  // This id belongs to no sent message. The file is still handled normally, because an unknown id
  // says nothing against the file itself.
  PutInInbox("foutbericht_two.xml", {}, "ffffffff-0000-4000-8000-000000000000");
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  // COALESCE turns a database NULL into the text 'NULL', which tells an unanswered message apart
  // from one with an empty return code.
  EXPECT_EQ(Str("SELECT COALESCE(FRET, 'NULL') FROM MSG_HDR WHERE FID = :P1", {std::to_string(nMsg)}), "NULL");
  EXPECT_EQ(FilesIn(m_Host.m_sInbox + "Archive").size(), 1u);
  EXPECT_TRUE(m_Host.m_Warnings.empty());
}

TEST_F(InboxTest, HostileAndBrokenFilesAreSetAsideWhileTheOthersImport) {
  PutInInbox("hostile_entities.xml");
  PutInInbox("wmo301_two_products.xml");
  PutInInbox("broken_truncated.xml");
  // A file of zero length is refused like the malformed ones, so it ends in the Trash with a
  // warning instead of being skipped.
  WriteTextFile(fs::path(m_Host.m_sInbox) / "leeg.xml", "");
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  EXPECT_EQ(m_Host.m_Warnings.size(), 4u);  // three set aside, one unknown product code
  EXPECT_EQ(FilesIn(m_Host.m_sTrash).size(), 3u);
  EXPECT_TRUE(FilesIn(m_Host.m_sInbox).empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR WHERE FMSG_TYPE = 301"), 1);
  // Both products of the valid file are there, so undoing its neighbours took nothing of it along.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM PRODUCTEN WHERE FBSN = 999990019"), 2);
}

// The warning names the file and gives the parser's reason in Dutch, with where it stopped.
TEST_F(InboxTest, AFileThatIsNoXmlIsSetAsideWithADutchReason) {
  const fs::path File = fs::path(m_Host.m_sInbox) / "kapot.xml";
  // Counting from 0, <Bericht> fills positions 0 to 8 and "<Header " 9 to 16, so the second "<"
  // inside the begin tag stands at 17, the position that the warning must give.
  const std::string sText = "<Bericht><Header <BerichtCode>414</BerichtCode>";
  WriteTextFile(File, sText);
  m_Dm->KeepReceivedFile(File.string(), sText);  // as the fetch keeps what it receives
  EXPECT_FALSE(m_Dm->ImportAllFiles());
  ASSERT_EQ(m_Host.m_Warnings.size(), 1u);
  const std::vector<std::string> Trash = FilesIn(m_Host.m_sTrash);
  ASSERT_EQ(Trash.size(), 1u);
  // The warning is compared in full with the name actually found in the Trash, since the user is
  // told to look for the file under that name. Its line breaks are single carriage returns.
  EXPECT_EQ(m_Host.m_Warnings[0],
            "Bericht bestand 'kapot.xml' in de Inbox is ongeldig en is naar de 'Trash' directory verplaatst!\r\r"
            "U vindt het bestand in de map Trash als '" + Trash[0] + "'. Verhelp de reden hieronder (werk zo nodig "
            "Tovenlark bij) en zet het bestand daarna terug in de Inbox om het opnieuw te laten verwerken, of meld dit "
            "bij de helpdesk.\r\rDetail reden:\rHet bestand bevat geen geldige XML (fout in een begintag bij positie 17).");
  // In the Trash it is no longer kept: the next run neither puts it back nor warns again.
  m_Host.m_Warnings.clear();
  EXPECT_FALSE(m_Dm->ImportAllFiles());
  EXPECT_TRUE(m_Host.m_Warnings.empty());
  EXPECT_TRUE(FilesIn(m_Host.m_sInbox).empty());
  EXPECT_EQ(FilesIn(m_Host.m_sTrash).size(), 1u);
}

TEST_F(InboxTest, AFileThatCannotBeOpenedFailsAloneAndTheRunGoesOn) {
  const std::string sDir = (fs::path(m_Host.m_sInbox) / "map.xml").string();
  fs::create_directories(sDir);  // listed as no file: the run ignores it
  const std::string sLocked = PutInInbox("foutbericht_two.xml");
  // Without any permission bits, opening the file fails for an ordinary user. That is a failure of
  // this file alone, and the allocation beside it must still be stored.
  fs::permissions(sLocked, fs::perms::none);
  PutInInbox("wmo301_two_products.xml");
  const bool bRoot = ::geteuid() == 0;  // root reads any file
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR WHERE FMSG_TYPE = 301"), 1);
  // Root opens the file regardless, and the run then takes another course, so the warnings are
  // only counted for other users.
  if (!bRoot) {
    EXPECT_EQ(m_Host.m_Warnings.size(), 1u);
  }
}

TEST_F(InboxTest, OneRunUndoesOnlyTheFailingFileAndRepliesWithEachFilesOwnTrajectory) {
  // This existing trajectory lets the first product of the WMO file be stored and the second fail,
  // so there is something to undo halfway through the file.
  const int32_t nOld = AddTrajectoryThatFailsTheSecondProduct();
  PutInInbox("wmo301_two_products.xml");
  PutInInbox("jw301_one_product.xml", {}, "c0ffee00-0000-4000-8000-000000000002");
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  EXPECT_EQ(m_Host.m_Warnings.size(), 1u);
  EXPECT_EQ(FilesIn(m_Host.m_sTrash).size(), 1u);
  EXPECT_TRUE(FilesIn(m_Host.m_sInbox).empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR"), 1);
  // A first product left behind by the undone file would make this 3.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM PRODUCTEN"), 2);  // the old one and the JW allocation
  // With two rows left, leaving out the old id gives the trajectory made by the JW file.
  const int32_t nNew = Count("SELECT FID FROM PRODUCTEN WHERE FID <> :P1", {std::to_string(nOld)});
  const auto Outbox = FilesIn(m_Host.m_sOutbox);
  ASSERT_EQ(Outbox.size(), 1u);
  // The spaces on both sides make the match exact: with id 12, a name holding P123 would not pass.
  EXPECT_NE(Outbox[0].find(" P" + std::to_string(nNew) + " "), std::string::npos) << Outbox[0];
}

// SQLite turns a COMMIT into a rollback when the commit hook returns a value other than zero.
int RefuseEveryCommit(void*) { return 1; }

TEST_F(InboxTest, AFailedCommitLeavesTheRunsFilesInTheInboxUnanswered) {
  PutInInbox("wmo301_two_products.xml");
  PutInInbox("jw301_one_product.xml", {}, "c0ffee00-0000-4000-8000-000000000002");
  // The hook is set on the connection the import uses, so the files are processed without trouble
  // and only the final commit fails.
  sqlite3_commit_hook(m_Dm->dbLocal.Handle(), RefuseEveryCommit, nullptr);
  EXPECT_FALSE(m_Dm->ImportAllFiles());
  // The hook must be off before the second run, which has to be able to commit.
  sqlite3_commit_hook(m_Dm->dbLocal.Handle(), nullptr, nullptr);
  // The commit covers both files, so its failure gives one warning for the run and not one per
  // file.
  ASSERT_EQ(m_Host.m_Warnings.size(), 1u);
  EXPECT_NE(m_Host.m_Warnings[0].find("blijven in de Inbox staan"), std::string::npos);
  EXPECT_EQ(FilesIn(m_Host.m_sInbox).size(), 2u);
  // Replies may only be made after the commit. Made earlier, they would now confirm allocations
  // that the database does not hold.
  EXPECT_TRUE(FilesIn(m_Host.m_sOutbox).empty());
  EXPECT_TRUE(FilesIn(m_Host.m_sTrash).empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM REPLY_OWED"), 0);  // a rolled-back import owes nothing
  // The next run imports them as if nothing had happened.
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR"), 2);
  EXPECT_EQ(FilesIn(m_Host.m_sOutbox).size(), 2u);
  EXPECT_TRUE(FilesIn(m_Host.m_sInbox).empty());
}

// A type of its own, unrelated to EZqError, lets EXPECT_THROW tell the simulated crash from a
// failure that the import reports itself.
struct TCrash : std::runtime_error {
  TCrash() : std::runtime_error("crash") {}
};

TEST_F(InboxTest, RepliesOwedByACommittedBatchSurviveACrashAndGoOutOnceOnTheNextRun) {
  const int32_t nOld = AddTrajectoryThatFailsTheSecondProduct();
  PutInInbox("wmo301_two_products.xml");  // rolled back: owes nothing
  PutInInbox("jw301_one_product.xml", {}, "c0ffee00-0000-4000-8000-000000000002");
  PutInInbox("wmo301_v24_beschikking.xml", {}, "c0ffee00-0000-4000-8000-000000000003");
  m_Dm->OnInboxBatchCommitted = [] { throw TCrash(); };  // dies between the commit and the replies
  EXPECT_THROW(m_Dm->ImportAllFiles(), TCrash);
  // The callback would otherwise stop the next run at the same point.
  m_Dm->OnInboxBatchCommitted = nullptr;
  EXPECT_TRUE(FilesIn(m_Host.m_sOutbox).empty());
  // Three files went in. The undone one has left for the Trash, while the two committed ones are
  // still here, because archiving comes after the point of the crash.
  EXPECT_EQ(FilesIn(m_Host.m_sInbox).size(), 2u);
  const int nOwed = Count("SELECT COUNT(*) FROM REPLY_OWED");
  // A reply owed is recorded in the same transaction as its message, so the two counts must agree
  // after a crash.
  EXPECT_EQ(nOwed, Count("SELECT COUNT(*) FROM MSG_HDR WHERE FMSG_TYPE = 301"));
  // Without this, zero owed replies would satisfy the comparisons below and the test would prove
  // nothing.
  EXPECT_GE(nOwed, 1);

  EXPECT_TRUE(m_Dm->ImportAllFiles());
  const auto Outbox = FilesIn(m_Host.m_sOutbox);
  EXPECT_EQ(static_cast<int>(Outbox.size()), nOwed);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM REPLY_OWED"), 0);
  // The return code 0200 is set when the reply has gone out, so its count must equal the replies
  // owed, no more and no fewer.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR WHERE FRET = '0200'"), nOwed);
  EXPECT_TRUE(FilesIn(m_Host.m_sInbox).empty());
  EXPECT_EQ(static_cast<int>(FilesIn(m_Host.m_sInbox + "Archive").size()), 2);
  for (const std::string& sName : Outbox) {  // each names its own new trajectory
    const size_t nP = sName.find(" P");
    ASSERT_NE(nP, std::string::npos) << sName;
    // Cuts the digits between " P" and the next space. In "x P12 y", nP is 1, the digits start at
    // 3 and the space is at 5, so the length is 5 - 1 - 2 = 2 and the result "12".
    const std::string sProd = sName.substr(nP + 2, sName.find(' ', nP + 2) - nP - 2);
    EXPECT_NE(sProd, std::to_string(nOld)) << sName;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PRODUCTEN WHERE FID = :P1", {sProd}), 1) << sName;
  }
  // A third run has nothing left to answer.
  PutInInbox("jw301_one_product.xml", {}, "c0ffee00-0000-4000-8000-000000000002");
  // The same allocation comes in again under the same conversation id. The list of Outbox files
  // must not change, so a duplicate gets no second reply.
  m_Dm->ImportAllFiles();
  EXPECT_EQ(FilesIn(m_Host.m_sOutbox), Outbox);
}

TEST_F(InboxTest, AReplyRefusedByTheServiceStaysOwedAndIsNeverDeliveredTwice) {
  m_Host.m_bUseSoap = true;
  // With fetching off, the service is used for sending only, so the pushes recorded below are
  // replies.
  m_Host.m_bPullWMO = m_Host.m_bPullJW = false;
  m_Host.m_Sender.m_bAnswer = false;
  PutInInbox("jw301_one_product.xml");
  // The allocation is stored whether or not its reply is accepted, so the run answers true.
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  ASSERT_EQ(m_Host.m_Sender.m_Pushes.size(), 1u);
  // The debt stays on record in state 1, and the return code stays empty until the service accepts
  // the reply.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM REPLY_OWED WHERE FSTATE = 1"), 1);
  EXPECT_EQ(Str("SELECT COALESCE(FRET, 'NULL') FROM MSG_HDR"), "NULL");

  m_Host.m_Sender.m_bAnswer = true;
  m_Dm->ImportAllFiles();
  ASSERT_EQ(m_Host.m_Sender.m_Pushes.size(), 2u);
  EXPECT_EQ(m_Host.m_Sender.m_Pushes[1].sFile, m_Host.m_Sender.m_Pushes[0].sFile);
  // The second attempt carries the same file name and the same id of ours, so the reply is offered
  // again and not made anew as a different message.
  EXPECT_EQ(m_Host.m_Sender.m_Pushes[1].sMsgRefGlobalUUID_VanOns, m_Host.m_Sender.m_Pushes[0].sMsgRefGlobalUUID_VanOns);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM REPLY_OWED"), 0);
  EXPECT_EQ(Str("SELECT FRET FROM MSG_HDR"), "0200");
  m_Dm->ImportAllFiles();
  // Once the debt is settled, a further run pushes nothing and the count stays at 2.
  EXPECT_EQ(m_Host.m_Sender.m_Pushes.size(), 2u);
}

TEST_F(InboxTest, AReplyHandedOverBeforeACrashIsMarkedWithoutASecondDelivery) {
  PutInInbox("jw301_one_product.xml");
  m_Dm->OnInboxBatchCommitted = [] { throw TCrash(); };
  EXPECT_THROW(m_Dm->ImportAllFiles(), TCrash);
  m_Dm->OnInboxBatchCommitted = nullptr;
  // As the sender leaves it after accepting the file: archived out of the Outbox.
  m_Dm->DbExecSQL("UPDATE REPLY_OWED SET FSTATE = 1");
  m_Host.m_bUseSoap = true;
  m_Host.m_bPullWMO = m_Host.m_bPullJW = false;
  m_Dm->ImportAllFiles();
  EXPECT_TRUE(m_Host.m_Sender.m_Pushes.empty());
  EXPECT_TRUE(FilesIn(m_Host.m_sOutbox).empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM REPLY_OWED"), 0);
  EXPECT_EQ(Str("SELECT FRET FROM MSG_HDR"), "0200");
}

// A fault of the database or the disk is no fault of the files: they all stay in the
// Inbox, untouched, and the next run imports them.
TEST_F(InboxTest, AFullDiskOrAReadOnlyDatabaseStopsTheRunAndLeavesEveryFileInTheInbox) {
  // Fault and Heal hold the statements that break and restore the database, pCause the words the
  // warning must contain, and pFile a file not used in the other case, so that each round imports
  // something new.
  struct TCase {
    const char* pName;
    std::vector<std::string> Fault, Heal;
    const char* pCause;
    const char* pFile;
  };
  const std::vector<TCase> Cases = {
      {"full", {"PRAGMA max_page_count = 1"}, {"PRAGMA max_page_count = 1073741823"}, "de schijf is vol. Er is niets gewijzigd.", "jw301_one_product.xml"},
      {"read-only", {"PRAGMA query_only = ON"}, {"PRAGMA query_only = OFF"}, "alleen-lezen", "wmo301_v24_beschikking.xml"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.pName);
    m_Host.m_Warnings.clear();
    m_Dm->DbExecSQL("DELETE FROM REPLY_OWED");
    {
      // A long remark: the import must grow the file.
      const std::string sFile = PutInInbox(C.pFile);
      std::string sXml = ReadTextFile(sFile);
      // 18 is the length of the phrase being replaced. The 20000 characters do not fit in the free
      // space of existing pages, so storing them needs new ones.
      if (const size_t n = sXml.find("Graag snel starten"); n != std::string::npos)
        sXml.replace(n, 18, std::string(20000, 'x'));
      WriteTextFile(sFile, sXml);
    }
    // This error message matches nothing sent and adds no row to MSG_HDR, which is why the healed
    // run below adds just 1 for two files.
    PutInInbox("foutbericht_two.xml", {}, "ffffffff-0000-4000-8000-000000000000");
    const auto Before = FilesIn(m_Host.m_sInbox);
    const int nMsgBefore = Count("SELECT COUNT(*) FROM MSG_HDR");
    // The page limit holds what is there now: only growth fails.
    for (const std::string& sSql : C.Fault) {
      // The current size is read right before the limit is set to it. The listed value 1 only
      // marks the case; what is executed is this page count.
      const std::string sPages = std::to_string(Count("PRAGMA page_count"));
      TSqlStatement(m_Dm->dbLocal, sSql.find("max_page_count") != std::string::npos
                                       ? "PRAGMA max_page_count = " + sPages
                                       : sSql)
          .Execute();
    }
    EXPECT_FALSE(m_Dm->ImportAllFiles());
    ASSERT_EQ(m_Host.m_Warnings.size(), 1u);
    EXPECT_NE(m_Host.m_Warnings[0].find("blijven in de Inbox staan"), std::string::npos) << m_Host.m_Warnings[0];
    EXPECT_NE(m_Host.m_Warnings[0].find(C.pCause), std::string::npos) << m_Host.m_Warnings[0];
    // "ongeldig" belongs to the warning about a bad file. Using it here would send the user
    // looking for a fault in a sound message.
    EXPECT_EQ(m_Host.m_Warnings[0].find("ongeldig"), std::string::npos);
    EXPECT_EQ(FilesIn(m_Host.m_sInbox), Before);
    EXPECT_TRUE(FilesIn(m_Host.m_sTrash).empty());
    // The database is restored before the next run, which must then succeed with the same files
    // and no help from the user.
    for (const std::string& sSql : C.Heal) TSqlStatement(m_Dm->dbLocal, sSql).Execute();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR"), nMsgBefore);

    m_Host.m_Warnings.clear();
    EXPECT_TRUE(m_Dm->ImportAllFiles());
    // Only the import's own notice of the file's unknown product code, no fault.
    for (const std::string& s : m_Host.m_Warnings) EXPECT_EQ(s.rfind("Let op: toewijzing", 0), 0u) << s;
    EXPECT_TRUE(FilesIn(m_Host.m_sInbox).empty());
    EXPECT_TRUE(FilesIn(m_Host.m_sTrash).empty());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR"), nMsgBefore + 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM REPLY_OWED"), 0);
  }
}

// The database refuses writing after one or two batches of files were stored: the notice says
// how many were, never that nothing changed, and the rest stay in the Inbox for the next run.
TEST_F(InboxTest, AFaultOfTheDatabasePartWayTellsWhatWasStored) {
  const int32_t nProd = AddClientAndTrajectory();
  int nConv = 0;
  for (const int nBatches : {1, 2}) {
    SCOPED_TRACE(nBatches);
    // Files are committed in batches of 100. The rounds use 101 and 201 files, so one file is left
    // over for a batch of its own, and that is the one that fails.
    const int nStored = nBatches * 100;
    const int nFiles = nStored + 1;  // one more than the batches stored
    // Rows of the first round stay in the database: the second starts with 101 answered messages,
    // so the checks compare with this baseline.
    const int nBefore = Count("SELECT COUNT(*) FROM MSG_HDR WHERE FRET = '0001'");
    TSqlTransaction Tx = m_Dm->StartWriteTransaction();  // one commit for all the sent messages
    for (int i = 0; i < nFiles; ++i) {
      const int32_t nMsg = AddSentMsg(315, nProd);
      const std::string sNr = std::to_string(nConv++);
      // The number is padded to the 12 digits of the last group: 100 becomes 000000000100. The
      // counter runs on over the rounds, from 0 to 100 and then 101 to 301, so no conversation id
      // comes back.
      const std::string sConv = "c0ffee00-0000-4000-8000-" + std::string(12 - sNr.size(), '0') + sNr;
      m_Dm->DbExecSQL("UPDATE MSG_HDR SET FUUID = :P1 WHERE FID = :P2", {sConv, std::to_string(nMsg)});
      PutInInbox("foutbericht_two.xml", {}, sConv);
    }
    // The sent messages must be committed before the import begins, because it works with
    // transactions of its own.
    Tx.Commit();
    int nCommitted = 0;
    m_Dm->OnInboxBatchCommitted = [&] {  // from then on, the database refuses writing
      // In the round with two batches, the first commit passes and only the second switches
      // writing off. query_only acts on this connection, so later writes fail while reading goes
      // on.
      if (++nCommitted == nBatches) TSqlStatement(m_Dm->dbLocal, "PRAGMA query_only = ON").Execute();
    };
    // Part of the files was stored, so the run answers true although it also ends with a warning.
    EXPECT_TRUE(m_Dm->ImportAllFiles());
    m_Dm->OnInboxBatchCommitted = nullptr;
    TSqlStatement(m_Dm->dbLocal, "PRAGMA query_only = OFF").Execute();
    ASSERT_EQ(m_Host.m_Warnings.size(), 1u);
    const std::string& sWarning = m_Host.m_Warnings[0];
    // The warning must open with the stored count; a match further on in the text would not give
    // 0.
    EXPECT_EQ(sWarning.rfind(std::to_string(nStored) +
                                 " ontvangen berichten zijn verwerkt en opgeslagen. De overige berichten konden niet "
                                 "in de database worden opgeslagen en blijven in de Inbox staan.\r\r",
                             0),
              0u)
        << sWarning;
    EXPECT_NE(sWarning.find("alleen-lezen"), std::string::npos) << sWarning;
    EXPECT_EQ(sWarning.find("niets gewijzigd"), std::string::npos) << sWarning;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR WHERE FRET = '0001'"), nBefore + nStored);
    // Of 101 or 201 files only the unstored one remains. The stored ones leave the Inbox even
    // though the database already refuses writing at that moment.
    EXPECT_EQ(FilesIn(m_Host.m_sInbox).size(), 1u);

    m_Host.m_Warnings.clear();
    EXPECT_TRUE(m_Dm->ImportAllFiles());
    EXPECT_TRUE(m_Host.m_Warnings.empty());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR WHERE FRET = '0001'"), nBefore + nFiles);
    EXPECT_TRUE(FilesIn(m_Host.m_sInbox).empty());
  }
}

TEST_F(InboxTest, ABadFileThatCannotBeMovedToTheTrashStaysAndTheWarningSaysSo) {
  const std::string sBad = PutInInbox("broken_truncated.xml");
  // An ordinary file at the path of the folder makes both creating the folder and moving into it
  // fail.
  WriteTextFile(m_Host.m_sTrash, "");  // the Trash cannot be made: a file holds its name
  EXPECT_FALSE(m_Dm->ImportAllFiles());
  ASSERT_EQ(m_Host.m_Warnings.size(), 1u);
  EXPECT_NE(m_Host.m_Warnings[0].find("blijft in de Inbox staan"), std::string::npos) << m_Host.m_Warnings[0];
  EXPECT_EQ(m_Host.m_Warnings[0].find("is naar de"), std::string::npos);
  // A refused file that cannot be moved must not be lost, and the warning may not claim a move
  // that did not happen.
  EXPECT_TRUE(fs::exists(sBad));
}

TEST_F(InboxTest, ArchivedFilesAndRepliesAreOwnerOnlyWhateverTheUmask) {
  ::umask(022);
  const std::string sFile = PutInInbox("jw301_one_product.xml");
  // The file starts out readable for all. A rename keeps the mode, so the 0600 expected in the
  // archive has to be set explicitly.
  fs::permissions(sFile, fs::perms(0644));
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  const auto Archive = FilesIn(m_Host.m_sInbox + "Archive");
  const auto Outbox = FilesIn(m_Host.m_sOutbox);
  ASSERT_EQ(Archive.size(), 1u);
  ASSERT_EQ(Outbox.size(), 1u);
  EXPECT_EQ(fs::status(m_Host.m_sInbox + "Archive/" + Archive[0]).permissions(), fs::perms(0600));
  // With umask 022 an ordinarily created file would get 0644, so the reply needs its mode set
  // explicitly too.
  EXPECT_EQ(fs::status(m_Host.m_sOutbox + "/" + Outbox[0]).permissions(), fs::perms(0600));
}

TEST_F(InboxTest, ImportedAndDeliveredFilesReachTheirArchivesDurably) {
  PutInInbox("jw301_one_product.xml");
  PutInInbox("foutbericht_two.xml", {}, "ffffffff-0000-4000-8000-000000000000");
  // Recording starts after the files were put in place, so the steps found below belong to the
  // import.
  TDiskStepLog Log;
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  // A move is on disk once the folders of both names are synced after it.
  const auto ExpectMovedDurably = [&](const std::string& sFrom, const std::string& sTo) {
    SCOPED_TRACE(sTo);
    // The position of the rename in the log is the reference: a folder synced before it would not
    // cover the new name.
    const size_t nRename = Log.RenameTo(sTo);
    ASSERT_NE(nRename, TDiskStepLog::npos);
    // The receiving folder holds the new name; unsynced, the archived file could be missing after
    // a power cut.
    EXPECT_NE(Log.After(nRename, TZqDiskStep::dsFolderSynced, fs::path(sTo).parent_path().string()),
              TDiskStepLog::npos);
    // The folder it left matters as well: otherwise the old name could come back, and the file
    // would be imported again.
    EXPECT_NE(Log.After(nRename, TZqDiskStep::dsFolderSynced, sFrom), TDiskStepLog::npos);
  };
  const std::string sArchive = m_Host.m_sInbox + "Archive";
  const auto Archived = FilesIn(sArchive);
  ASSERT_EQ(Archived.size(), 2u);
  for (const auto& sName : Archived) ExpectMovedDurably(m_Host.m_sInbox, sArchive + "/" + sName);

  // The reply is on disk before it is handed over, and moves to the Outbox's archive alike.
  const auto Outbox = FilesIn(m_Host.m_sOutbox);
  ASSERT_EQ(Outbox.size(), 1u);
  const std::string sReply = m_Host.m_sOutbox + "/" + Outbox[0];
  // The content must be flushed before the file takes its final name, or a power cut could leave a
  // reply with the right name and no content.
  EXPECT_TRUE(Log.FlushedBeforeRename(sReply));
  EXPECT_NE(Log.FolderSyncedAfterRename(sReply), TDiskStepLog::npos);
  // The reply still waits in the Outbox after this run, so the archiving that follows a delivery
  // is called directly.
  m_Dm->DeleteOrArchiveFile(sReply, "", false);
  const auto Sent = FilesIn(m_Host.m_sOutbox + "Archive");
  ASSERT_EQ(Sent.size(), 1u);
  ExpectMovedDurably(m_Host.m_sOutbox, m_Host.m_sOutbox + "Archive/" + Sent[0]);
}

TEST_F(InboxTest, AFetchsLeftoverTemporaryFileIsRemovedUnread) {
  // The temporary suffix decides, not the .xml before it: a name ending in .xml.bak is refused
  // with a warning, while this one is deleted in silence.
  const std::string sLeft = m_Host.m_sInbox + "/2024-03-01 09.15.02.417 CID-{c} TID-{t}.xml.tmp-Ab12Cd";
  // The content is cut off halfway, so reading it would have led to a warning and a file in the
  // Trash; the checks below find neither.
  WriteTextFile(sLeft, "<Bericht");
  EXPECT_FALSE(m_Dm->ImportAllFiles());
  EXPECT_FALSE(fs::exists(sLeft));
  EXPECT_TRUE(m_Host.m_Warnings.empty());
  EXPECT_TRUE(FilesIn(m_Host.m_sTrash).empty());
}

TEST_F(InboxTest, OnlyRegularFilesAreReadALinkOrAFifoIsLeftAlone) {
  // A readable file outside the Inbox that a link would hand over.
  const std::string sTarget = PutInInbox("jw301_one_product.xml");
  const fs::path Outside = fs::path(m_Host.m_sOutbox).parent_path() / "elders.xml";
  // The valid message is moved to the folder above the Outbox, so it can only be reached through
  // the link. Followed, that link would import a real allocation.
  fs::rename(sTarget, Outside);
  const fs::path Link = fs::path(m_Host.m_sInbox) / "link.xml";
  fs::create_symlink(Outside, Link);
  const fs::path Fifo = fs::path(m_Host.m_sInbox) / "fifo.xml";
  // Opening a FIFO to read waits until something writes to it, so the run must look at the file
  // type before opening; otherwise it would hang here.
  ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
  EXPECT_FALSE(m_Dm->ImportAllFiles());
  EXPECT_TRUE(fs::is_symlink(Link));
  // symlink_status looks at the entry itself, without following links or opening it, so this check
  // cannot block either.
  EXPECT_EQ(fs::symlink_status(Fifo).type(), fs::file_type::fifo);
  EXPECT_TRUE(fs::exists(Outside));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR"), 0);
  EXPECT_TRUE(FilesIn(m_Host.m_sTrash).empty());
  EXPECT_TRUE(m_Host.m_Warnings.empty());
}

TEST_F(InboxTest, AnErrorMessageKeepsEveryDescriptionOfACodeThatComesAgain) {
  const std::string sM = PutErrorMessageForASentClaim(
      "c0ffee00-0000-4000-8000-00000000001e",
      "<Melding><Code>V001</Code><Omschrijving>Bestand A ongeldig</Omschrijving></Melding>"
      "<Melding><Code>V001</Code><Omschrijving>Bestand B ongeldig</Omschrijving></Melding>");
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  // Both descriptions share code V001 and must both appear; collecting them by code would keep
  // only one.
  EXPECT_EQ(Str("SELECT FREMARKS_REPLY FROM MSG_CLIENT WHERE FMSG = :P1", {sM}),
            "Bestand A ongeldig [V001], Bestand B ongeldig [V001]");
}

TEST_F(InboxTest, AnEmptyMeldingKeepsItsPlaceInTheMessageHistory) {
  const std::string sM = PutErrorMessageForASentClaim(
      "c0ffee00-0000-4000-8000-00000000000f",
      "<Melding><Code>V001</Code><Omschrijving>Eerste</Omschrijving></Melding><Melding></Melding>"
      "<Melding><Code>V003</Code><Omschrijving>Derde</Omschrijving></Melding>");
  const int32_t nMsg = std::stoi(sM);
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  EXPECT_TRUE(m_Host.m_Warnings.empty());
  EXPECT_EQ(Str("SELECT FRET FROM MSG_HDR WHERE FID = :P1", {sM}), "0001");
  // The error text names the Meldingen in their order, the empty one too.
  EXPECT_EQ(Str("SELECT FREMARKS_REPLY FROM MSG_CLIENT WHERE FMSG = :P1", {sM}), "Eerste [V001],  [], Derde [V003]");
  TZqGridData Grid;
  Grid.AddColumn("Naam");
  Grid.AddColumn("Waarde");
  ASSERT_NO_THROW(LoadMsgXmlGridFromDB(*m_Dm, nMsg, Grid));
  std::vector<std::string> Rows;
  // Each row becomes "name=value", with the name trimmed first, so the searches below do not
  // depend on padding in the name column.
  for (int r = 0; r < Grid.RowCount(); ++r) Rows.push_back(TrimLowChars(Grid.Cell(0, r)) + "=" + Grid.Cell(1, r));
  // Answers the index of the row, or Rows.size() when there is none.
  const auto Find = [&](const std::string& s) { return std::find(Rows.begin(), Rows.end(), s) - Rows.begin(); };
  // The empty Melding must give a row as well, so three are expected where only two have content.
  ASSERT_EQ(std::count_if(Rows.begin(), Rows.end(), [](const std::string& s) { return s.rfind("Melding=", 0) == 0; }),
            3);
  EXPECT_LT(Find("Code=V001"), Find("Code=V003"));
  // Find gives a signed difference and size() an unsigned number; the cast lets them be compared
  // without mixing signs.
  EXPECT_NE(Find("Omschrijving=Derde"), static_cast<long>(Rows.size()));
}

}  // namespace
