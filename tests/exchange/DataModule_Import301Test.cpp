// Allocation import (301) and its 302 reply through the Inbox.
#include <gtest/gtest.h>

#include <filesystem>

#include "components/ZQUtils.h"
#include "database/DataModule.h"
#include "support/InboxFixture.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

class Import301Test : public TInboxFixture {
 protected:
  // sTable becomes part of the SQL text, because a table name cannot be bound as a parameter; the
  // tests pass literals.
  int Rows(const char* sTable) { return Count(std::string("SELECT COUNT(*) FROM ") + sTable); }
};

TEST_F(Import301Test, TwoProductsCreateClientTrajectoriesMessageRowsAndAReply) {
  m_Host.m_bUseSoap = true;
  // Without this row the import has to create the municipality itself, which the check on
  // GEMEENTEN below depends on.
  m_Dm->DbExecSQL("DELETE FROM GEMEENTEN WHERE FCODE = 363");
  PutInInbox("wmo301_two_products.xml");
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  // The second product's code is not in the list: imported without it, and the user is told.
  ASSERT_EQ(m_Host.m_Warnings.size(), 1u);
  EXPECT_NE(m_Host.m_Warnings[0].find("onbekende productcode 'ZZ999'"), std::string::npos) << m_Host.m_Warnings[0];

  EXPECT_EQ(Str("SELECT FNAAM || '|' || FINSTANTIE FROM GEMEENTEN WHERE FCODE = 363"),
            "Gemeente Amsterdam|Gemeente Amsterdam");
  EXPECT_EQ(Str("SELECT FDISPLAYNAAM || '|' || FSORTNAAM || '|' || FPOSTCODE || '|' || FHUISNR || FHUISLETTER || '|' "
                "|| FGESLACHT || '|' || FAAN || '|' || FEXT_REMARKS FROM CLIENTEN WHERE FBSN = 999990019"),
            "J. de Vries|Vries, de (J)|1011AB|12a|2|1|Graag snel starten");
  // Dates are stored as the integers that EncodeDate gives, so they can be read with Count and
  // compared as numbers.
  EXPECT_EQ(Count("SELECT FGEBOORTEDATUM FROM CLIENTEN WHERE FBSN = 999990019"), EncodeDate(1950, 6, 1));

  // One trajectory per product; the unlisted code is kept aside.
  EXPECT_EQ(Str("SELECT FCODE || '|' || FCATEGORIE || '|' || FVOLUME || '|' || FEENHEID || '|' || FFREQUENTIE || '|' "
                "|| FVERWIJZERTYPE || '|' || (FORG_ID = FID) FROM PRODUCTEN WHERE FTWS_NR = 5001"),
            "02A01|2|4|4|2|1|1");
  EXPECT_EQ(Count("SELECT FTWS_EINDDATUM FROM PRODUCTEN WHERE FTWS_NR = 5001"), EncodeDate(2024, 12, 31));
  // The time of day is kept in seconds since midnight: 10:15 is 36000 + 900 = 36900.
  EXPECT_EQ(Count("SELECT FTWS_TIJD FROM PRODUCTEN WHERE FTWS_NR = 5001"), 10 * 3600 + 15 * 60);
  EXPECT_EQ(Str("SELECT FCODE || '|' || FCODE_UNK_IMPORT FROM PRODUCTEN WHERE FTWS_NR = 5002"), "|ZZ999");
  // This is the largest signed 32-bit integer, so a real date in the same column compares as
  // earlier than this end.
  EXPECT_EQ(Count("SELECT FTWS_EINDDATUM FROM PRODUCTEN WHERE FTWS_NR = 5002"), 2147483647);

  // One header and client row, product rows for both, all answered by the reply.
  ASSERT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR WHERE FMSG_TYPE = 301"), 1);
  const std::string sM = Str("SELECT FID FROM MSG_HDR WHERE FMSG_TYPE = 301");
  // Two identifications live side by side: FIDENT repeats our own row key, and FSTAD_REF_NBR holds
  // the one the municipality gave. The reply below uses both, the first in its XML and the second
  // in the push.
  EXPECT_EQ(Str("SELECT FIDENT || '|' || FSTAD_REF_NBR || '|' || FRET || '|' || FDATUM_REPLY FROM MSG_HDR WHERE FID = :P1",
                {sM}),
            sM + "|GEM-301-0001|0200|" + std::to_string(TEST_DATE));
  EXPECT_EQ(Str("SELECT FREMARKS || '|' || FRET FROM MSG_CLIENT WHERE FMSG = :P1", {sM}), "Graag snel starten|0200");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_PROD WHERE FMSG = :P1 AND FVW_STATE = 5", {sM}), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_PROD_301 WHERE FMSG = :P1 AND FRET = '0200' AND FCHG_REASON = 1", {sM}), 2);
  EXPECT_GT(Count("SELECT COUNT(*) FROM MSG_XML WHERE FMSG = :P1", {sM}), 30);

  // The reply: in the Outbox under the allocation's ids, delivered with a new conversation id.
  const auto Out = FilesIn(m_Host.m_sOutbox);
  ASSERT_EQ(Out.size(), 1u);
  // An allocation of two products gives one reply, and its file name carries the key of the second
  // trajectory.
  const std::string sProd = Str("SELECT FID FROM PRODUCTEN WHERE FTWS_NR = 5002");
  EXPECT_EQ(Out[0], "2024-03-15 WMO302 P" + sProd +
                        " CID-{c0ffee00-0000-4000-8000-000000000001} TID-{7ace0000-0000-4000-8000-000000000001}.xml");
  ASSERT_EQ(m_Host.m_Sender.m_Pushes.size(), 1u);
  const auto& Push = m_Host.m_Sender.m_Pushes[0];
  EXPECT_EQ(Push.nMsgType, 302);
  EXPECT_EQ(Push.nStad, 363);
  EXPECT_EQ(Push.sMsgRefOwnIdent, "GEM-301-0001");
  EXPECT_EQ(Push.sMsgRefGlobalUUID_VanHeenBericht, "c0ffee00-0000-4000-8000-000000000001");
  // The id sent as ours is also kept on the 301 header, so a delivery can be traced back to its
  // row.
  EXPECT_EQ(Push.sMsgRefGlobalUUID_VanOns, Str("SELECT FUUID FROM MSG_HDR WHERE FID = :P1", {sM}));
  EXPECT_NE(Push.sContent.find("<wmo302:BerichtCode>415</wmo302:BerichtCode>"), std::string::npos);
  // The XML wants the code padded to four digits, whereas the push and the database hold the
  // number 363.
  EXPECT_NE(Push.sContent.find("<wmo302:Afzender>0363</wmo302:Afzender>"), std::string::npos);
  EXPECT_NE(Push.sContent.find("<wmo302:IdentificatieRetour>" + sM + "</wmo302:IdentificatieRetour>"),
            std::string::npos);
  // An allocation accepted as a whole is answered without a client part. The search is for the
  // bare word, so it catches any tag that contains it.
  EXPECT_EQ(Push.sContent.find("Client"), std::string::npos);
  ASSERT_EQ(FilesIn(m_Host.m_sInbox + "Archive").size(), 1u);
  EXPECT_NE(FilesIn(m_Host.m_sInbox + "Archive")[0].find(".001 WMO301 CID-{c0ffee00"), std::string::npos);
}

TEST_F(Import301Test, ARepeatedAllocationWritesNothingAndIsArchived) {
  PutInInbox("wmo301_two_products.xml");
  ASSERT_TRUE(m_Dm->ImportAllFiles());
  // The counts are taken after the first import, so that import's own rows are in the baseline and
  // only rows added by the repeat would show.
  const int nXml = Rows("MSG_XML");
  const int nProd = Rows("PRODUCTEN");
  PutInInbox("wmo301_two_products.xml");
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  EXPECT_EQ(Rows("PRODUCTEN"), nProd);
  EXPECT_EQ(Rows("MSG_XML"), nXml);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR WHERE FMSG_TYPE = 301"), 1);
  // One reply against two archived files: the repeat counts as handled, but the municipality does
  // not get a second answer.
  EXPECT_EQ(FilesIn(m_Host.m_sOutbox).size(), 1u);
  EXPECT_EQ(FilesIn(m_Host.m_sInbox + "Archive").size(), 2u);
}

TEST_F(Import301Test, InvalidBsnOrMunicipalityIsRefusedBeforeAnythingIsWritten) {
  for (const char* sFile : {"wmo301_bad_bsn.xml", "wmo301_no_municipality.xml"}) {
    // The sum over KEYGEN rises as soon as a key is handed out for whatever table, so an equal sum
    // afterwards shows that the refused file used up no key.
    const int nClients = Rows("CLIENTEN"), nStad = Rows("GEMEENTEN"), nKeys = Count("SELECT SUM(FNEW_KEY) FROM KEYGEN");
    // Both files run in one test, so the warnings of the first must go before those of the second
    // are counted.
    m_Host.m_Warnings.clear();
    PutInInbox(sFile);
    m_Dm->ImportAllFiles();
    ASSERT_EQ(m_Host.m_Warnings.size(), 1u) << sFile;
    EXPECT_EQ(Rows("CLIENTEN"), nClients) << sFile;
    EXPECT_EQ(Rows("GEMEENTEN"), nStad) << sFile;
    EXPECT_EQ(Rows("MSG_HDR"), 0) << sFile;
    EXPECT_EQ(Count("SELECT SUM(FNEW_KEY) FROM KEYGEN"), nKeys) << sFile;
    EXPECT_TRUE(FilesIn(m_Host.m_sOutbox).empty());
  }
  // The list was cleared for each file, so this warning belongs to the last one, the file without
  // a municipality. The Trash is not cleared in between and therefore holds both.
  EXPECT_NE(m_Host.m_Warnings[0].find("gemeentecode"), std::string::npos);
  EXPECT_EQ(FilesIn(m_Host.m_sTrash).size(), 2u);
}

// An allocation from a municipality code the code list does not know is set aside in the Trash
// named with its sender, its type and its identification, with where it is now and what to do;
// put back into the Inbox under its Trash name, it is read again like any received file.
TEST_F(Import301Test, AnAllocationFromAnUnknownMunicipalityCodeIsSetAsideNamedWithItsSender) {
  const std::string sPath = PutInInbox("wmo301_two_products.xml");
  const std::string sName = fs::path(sPath).filename().string();
  // Kept unchanged through the whole test, because this text with the known code is what mends the
  // file further down.
  std::string sText = ReadTextFile(sPath);
  const std::string sKnown = "<wmo301:Afzender>0363</wmo301:Afzender>";
  const std::string sUnknown = "<wmo301:Afzender>9990</wmo301:Afzender>";
  ASSERT_NE(sText.find(sKnown), std::string::npos);
  // The replacement is done on a temporary copy; replacing in sText itself would leave no good
  // text to put back later.
  WriteTextFile(sPath, std::string(sText).replace(sText.find(sKnown), sKnown.size(), sUnknown));
  EXPECT_FALSE(m_Dm->ImportAllFiles());
  const std::vector<std::string> Trash = FilesIn(m_Host.m_sTrash);
  ASSERT_EQ(Trash.size(), 1u);
  // The Trash name is the Inbox name followed by a dot and an addition that the test does not know
  // beforehand, so it checks the start and takes the full name from the directory for the message
  // below.
  EXPECT_EQ(Trash[0].rfind(sName + ".", 0), 0u) << Trash[0];
  ASSERT_EQ(m_Host.m_Warnings.size(), 1u);
  EXPECT_EQ(m_Host.m_Warnings[0],
            "Bericht bestand '" + sName + "' in de Inbox is ongeldig en is naar de 'Trash' directory verplaatst!\r\r"
            "Het is een WMO 301-bericht van gemeente 9990, identificatie GEM-301-0001 van 01-03-2024. Dit bericht is "
            "NIET verwerkt.\r\rU vindt het bestand in de map Trash als '" + Trash[0] + "'. Verhelp de reden hieronder "
            "(werk zo nodig Tovenlark bij) en zet het bestand daarna terug in de Inbox om het opnieuw te laten "
            "verwerken, of meld dit bij de helpdesk.\r\rDetail reden:\rCode '9990' niet gevonden in lijst: "
            "'Code gemeentelijke indeling'. Controleer of u de laatste versie van Tovenlark gebruikt en/of meld dit bij de helpdesk.");
  // Nothing may be left of the refused allocation. A header that stayed behind could make the
  // mended file look like a repeat, and it would then not be imported.
  EXPECT_EQ(Rows("MSG_HDR"), 0);
  EXPECT_TRUE(FilesIn(m_Host.m_sInbox).empty());

  // Mended (here by hand: a known code) and put back, it is imported and archived.
  const fs::path Back = fs::path(m_Host.m_sInbox) / Trash[0];
  // The file goes back with the addition to its name still there, which is how a user following
  // the warning would do it.
  fs::rename(fs::path(m_Host.m_sTrash) / Trash[0], Back);
  WriteTextFile(Back, sText);
  m_Host.m_Warnings.clear();
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR WHERE FMSG_TYPE = 301"), 1);
  EXPECT_TRUE(FilesIn(m_Host.m_sTrash).empty());
  EXPECT_EQ(FilesIn(m_Host.m_sInbox + "Archive").size(), 1u);
}

TEST_F(Import301Test, AFailureAtTheSecondProductLeavesTheDatabaseAsItWas) {
  // The failure has to come at 5002, after 5001 has been handled. Only then do the unchanged
  // counts below show that work already done was undone.
  AddTrajectoryThatFailsTheSecondProduct();
  const int nProds = Rows("PRODUCTEN");
  PutInInbox("wmo301_two_products.xml");
  // A successful import writes both of these fields on the client, so the same text afterwards
  // shows that the client was restored too and not just the trajectories.
  const std::string sClientBefore = Str("SELECT FDISPLAYNAAM || FGESLACHT FROM CLIENTEN WHERE FBSN = 999990019");
  EXPECT_FALSE(m_Dm->ImportAllFiles());
  ASSERT_EQ(m_Host.m_Warnings.size(), 1u);
  EXPECT_NE(m_Host.m_Warnings[0].find("Er is een ONGELDIG 301 bericht ontvangen met ToewijzingNummer 5002"),
            std::string::npos);
  EXPECT_EQ(Rows("PRODUCTEN"), nProds);
  EXPECT_EQ(Rows("MSG_HDR"), 0);
  EXPECT_EQ(Rows("MSG_PROD"), 0);
  EXPECT_EQ(Str("SELECT FDISPLAYNAAM || FGESLACHT FROM CLIENTEN WHERE FBSN = 999990019"), sClientBefore);
  EXPECT_TRUE(FilesIn(m_Host.m_sOutbox).empty());
  EXPECT_EQ(FilesIn(m_Host.m_sTrash).size(), 1u);
}

TEST_F(Import301Test, AStartMovedLaterMayKeepHoursOnTheNewStartDay) {
  // Allocation 5002 started on 1 February; the file moves it to 1 March.
  const int32_t nProd = AddClientAndTrajectory(999990019, 0, 5002);
  const std::string sProd = std::to_string(nProd);
  m_Dm->DbExecSQL("UPDATE PRODUCTEN SET FTWS_INGANGSDATUM = :P1 WHERE FID = :P2",
                  {std::to_string(EncodeDate(2024, 2, 1)), sProd});
  // The hours below are booked on DC 1, so its row is made first.
  m_Dm->DbExecSQL("INSERT INTO DC (FID) VALUES (1)");
  // Leaves exactly one row of hours, on nDate, so that each import is judged on a single day.
  const auto HoursOn = [&](int32_t nDate) {
    m_Dm->DbExecSQL("DELETE FROM UREN");
    m_Dm->DbExecSQL("INSERT INTO UREN (FPROD, FDATUM, FDC, FRVOL) VALUES (:P1, :P2, 1, 2)",
                    {sProd, std::to_string(nDate)});
  };
  // 2024 is a leap year, so 29 February comes directly before the new start of 1 March. Together
  // with the second case this pins the limit to one day: hours before the start refuse the file,
  // hours on the start do not.
  HoursOn(EncodeDate(2024, 2, 29));  // the day before: refused
  PutInInbox("wmo301_two_products.xml");
  EXPECT_FALSE(m_Dm->ImportAllFiles());
  ASSERT_EQ(m_Host.m_Warnings.size(), 1u);
  EXPECT_NE(m_Host.m_Warnings[0].find("ToewijzingNummer 5002"), std::string::npos);

  HoursOn(EncodeDate(2024, 3, 1));
  m_Host.m_Warnings.clear();
  PutInInbox("wmo301_two_products.xml");
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  // The unknown code ZZ999 may still give its own warning here, so the test looks for the text of
  // a refusal and does not ask for an empty list.
  for (const std::string& s : m_Host.m_Warnings) EXPECT_EQ(s.find("ONGELDIG"), std::string::npos) << s;
  EXPECT_EQ(Count("SELECT FTWS_INGANGSDATUM FROM PRODUCTEN WHERE FID = :P1", {sProd}), EncodeDate(2024, 3, 1));
}

TEST_F(Import301Test, TheSharedTrajectoryHoldsTheLastAllocatedProduct) {
  // The setting is on, while the trajectory loaded below has the mode off. The two must differ, or
  // the last check could not tell which of them the new rows took.
  m_ProductShell.bEuroAsPct = true;
  // The trajectory the screens held before: another client's, in the other input mode.
  const int32_t nOther = AddClientAndTrajectory(123456782, 0, 9001);
  m_Dm->DbExecSQL("UPDATE PRODUCTEN SET FEDIT_EURO_AS_PCT = 0 WHERE FID = :P1", {std::to_string(nOther)});
  // Reads the other trajectory into the shared record, after the update, so that the record really
  // holds the mode 0.
  m_Dm->Product.ReadFromDB(nOther);
  PutInInbox("wmo301_two_products.xml");
  ASSERT_TRUE(m_Dm->ImportAllFiles());
  const TProduct& P = m_Dm->Product;
  // The file allocates 5001 and then 5002; the shared record ends on the second one, complete with
  // that product's client and unknown code.
  EXPECT_EQ(P.ID(), Count("SELECT FID FROM PRODUCTEN WHERE FTWS_NR = 5002"));
  EXPECT_EQ(P.nTwsNr, 5002);
  EXPECT_EQ(P.nClientBSN, 999990019);
  EXPECT_EQ(P.sProduct_CodeUnknownImport, "ZZ999");
  EXPECT_TRUE(P.sRemarks.empty());
  // New trajectories take the input mode the settings give, not the one the shared record held.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM PRODUCTEN WHERE FTWS_NR IN (5001, 5002) AND FEDIT_EURO_AS_PCT = 1"), 2);
}

TEST_F(Import301Test, AFailingFileLeavesTheSharedTrajectoryAsItWas) {
  const int32_t nOther = AddClientAndTrajectory(123456782, 0, 9001);
  // Both fail after the second trajectory was written: once inside the import,
  // once after it, while the received XML is stored.
  const char* Triggers[] = {
      "CREATE TEMP TRIGGER T_FAIL BEFORE INSERT ON MSG_PROD WHEN NEW.FPROD = "
      "(SELECT FID FROM PRODUCTEN WHERE FTWS_NR = 5002) BEGIN SELECT RAISE(ABORT, 'schijf vol'); END",
      "CREATE TEMP TRIGGER T_FAIL BEFORE INSERT ON MSG_XML BEGIN SELECT RAISE(ABORT, 'schijf vol'); END",
  };
  for (const char* sTrigger : Triggers) {
    SCOPED_TRACE(sTrigger);
    // Loaded again in each round, so that the second round does not depend on what the first left
    // in the record.
    m_Dm->Product.ReadFromDB(nOther);
    const int nProds = Rows("PRODUCTEN"), nKeys = Count("SELECT SUM(FNEW_KEY) FROM KEYGEN");
    m_Dm->DbExecSQL(sTrigger);
    PutInInbox("wmo301_two_products.xml");
    EXPECT_FALSE(m_Dm->ImportAllFiles());
    // Dropped before the next round, which creates a trigger of the same name, and before the
    // final import, which must succeed.
    m_Dm->DbExecSQL("DROP TRIGGER T_FAIL");
    EXPECT_EQ(Rows("PRODUCTEN"), nProds);
    // The keys handed out during the failed import are given back with the rest, so the same
    // numbers will be used again. That is why the shared record must not keep one of them.
    EXPECT_EQ(Count("SELECT SUM(FNEW_KEY) FROM KEYGEN"), nKeys);
    EXPECT_EQ(Rows("MSG_HDR"), 0);
    EXPECT_TRUE(FilesIn(m_Host.m_sOutbox).empty());
    // Not the rolled-back key, which the next import hands out again.
    EXPECT_EQ(m_Dm->Product.ID(), nOther);
    EXPECT_EQ(m_Dm->Product.nTwsNr, 9001);
  }
  // The same file now goes through, which shows that the two failures left nothing behind that
  // makes it count as already received.
  PutInInbox("wmo301_two_products.xml");
  ASSERT_TRUE(m_Dm->ImportAllFiles());
  EXPECT_EQ(m_Dm->Product.ID(), Count("SELECT FID FROM PRODUCTEN WHERE FTWS_NR = 5002"));
  EXPECT_EQ(m_Dm->Product.nTwsNr, 5002);
}

TEST_F(Import301Test, AnAllocationFindsTheRequestedTrajectory) {
  // Requested with a 315: allocation number 0, same financing, category and code.
  const int32_t nReq = AddClientAndTrajectory(999990019, 1, 0, 45, "45A01");
  PutInInbox("jw301_one_product.xml");
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  // Still a single row: the allocation put its number 7001 on the requested trajectory, which had
  // 0, and added no second one.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM PRODUCTEN"), 1);
  EXPECT_EQ(Count("SELECT FTWS_NR FROM PRODUCTEN WHERE FID = :P1", {std::to_string(nReq)}), 7001);
  // Geslacht absent: stored as 0.
  EXPECT_EQ(Count("SELECT FGESLACHT FROM CLIENTEN WHERE FBSN = 999990019"), 0);
  ASSERT_EQ(FilesIn(m_Host.m_sOutbox).size(), 1u);
  // The reply is named after the existing key, a second sign that the requested trajectory was
  // used.
  EXPECT_NE(FilesIn(m_Host.m_sOutbox)[0].find("JW302 P" + std::to_string(nReq)), std::string::npos);
}

TEST_F(Import301Test, ABudgetAllocationIsLinkedToATotalPeriodTariff) {
  PutInInbox("jw301_budget.xml");
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  EXPECT_EQ(Str("SELECT FEENHEID || '|' || FVOLUME || '|' || FFREQUENTIE || '|' || FORG_BUDGET FROM PRODUCTEN"),
            "83|0|6|150000");
  // The tariff is reached through PROD_CONTRACT, so the check also fails when a contract was made
  // but not linked to the trajectory.
  EXPECT_EQ(Str("SELECT C.FEENHEID || '|' || C.FPRIJS || '|' || C.FCODE || '|' || C.FFIN || '|' || C.FSTAD "
                "FROM CONTRACTEN C, PROD_CONTRACT PC WHERE PC.FCONTRACT = C.FID"),
            "81|0|45A02|1|363");
}

TEST_F(Import301Test, AnAllocationAnswersTheOpenChangeRequestLine) {
  const int32_t nProd = AddClientAndTrajectory(999990019, 0, 5001);
  const int32_t n317 = AddSentMsg(317, nProd);
  const std::string s317 = std::to_string(n317);
  m_Dm->DbExecSQL("INSERT INTO MSG_HDR_317 (FMSG, FBSN, FFIN, FREDEN_VZK, FSTATUS) VALUES (:P1, 999990019, 0, 1, 1)",
                  {s317});
  m_Dm->DbExecSQL("INSERT INTO MSG_PROD_317_LINE (FMSG, FTWS_NR) VALUES (:P1, 5001)", {s317});
  // Number 0 with a category is how a line asks for a product that has no allocation yet, so the
  // answer cannot be matched by number as it is for 5001.
  m_Dm->DbExecSQL("INSERT INTO MSG_PROD_317_LINE (FMSG, FTWS_NR, FNEW_PRODCAT) VALUES (:P1, 0, 9)", {s317});
  PutInInbox("wmo301_two_products.xml");
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  // 5001 exists: its line is allowed; 5002 is new and answers the line for a new product.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_PROD_317_LINE WHERE FMSG = :P1 AND FANTWOORD = 2 AND FDATUM_ANTW = :P2",
                  {s317, std::to_string(EncodeDate(2024, 3, 1))}),
            2);
  // Once both lines have their answer the request itself moves on, from state 1 to 4.
  EXPECT_EQ(Count("SELECT FSTATUS FROM MSG_HDR_317 WHERE FMSG = :P1", {s317}), 4);
}

TEST_F(Import301Test, AFailedOrRefusedDeliveryLeavesTheAllocationUnanswered) {
  // Round 0 makes the sender throw, round 1 makes it report a refusal. Each round takes another
  // file, because the first one offered again would be skipped as a repeat and nothing would be
  // sent.
  for (int nCase = 0; nCase < 2; ++nCase) {
    m_Host.m_bUseSoap = true;
    m_Host.m_Sender.m_bThrow = nCase == 0;
    m_Host.m_Sender.m_bAnswer = false;
    PutInInbox(nCase == 0 ? "wmo301_two_products.xml" : "jw301_one_product.xml");
    // The import succeeds in both rounds: a reply that cannot be delivered does not undo an
    // allocation that was read well.
    EXPECT_TRUE(m_Dm->ImportAllFiles());
  }
  // FRET stays NULL until a reply has been delivered, which is what keeps these allocations
  // recognisable as unanswered.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR WHERE FMSG_TYPE = 301 AND FRET IS NULL"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_PROD WHERE FVW_STATE <> 0"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_PROD_301 WHERE FRET IS NOT NULL"), 0);
  // The replies stay in the Outbox; the imports themselves stand.
  EXPECT_EQ(FilesIn(m_Host.m_sOutbox).size(), 2u);
  // Two trajectories from the first file and one from the second.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM PRODUCTEN"), 3);
}

TEST_F(Import301Test, WithoutSoapTheReplyIsOnlyWrittenAndTheRowsMarked) {
  PutInInbox("jw301_one_product.xml", {}, "", "");
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  EXPECT_TRUE(m_Host.m_Sender.m_Pushes.empty());
  // State 5 is reached without a push: with SOAP off, writing the reply file is enough to count
  // the allocation as answered.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_PROD WHERE FVW_STATE = 5"), 1);
  ASSERT_EQ(FilesIn(m_Host.m_sOutbox).size(), 1u);
  // No conversation id in the name: the identification takes its place.
  EXPECT_NE(FilesIn(m_Host.m_sOutbox)[0].find(" CID-{GEM-JW-301-7} TID-{}.xml"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(Import301Test, ReleaseTwoReadsTheDecisionAndIgnoresABudget) {
  PutInInbox("wmo301_v24_beschikking.xml");
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  EXPECT_EQ(m_Host.m_Warnings.size(), 1u);  // its second product's code is unknown
  // The number and the start of the decision get their own columns on the trajectory. The third
  // value stays 0 because the budget is not taken over, and FEENHEID keeps the unit of the volume.
  EXPECT_EQ(Str("SELECT FBES_NR || '|' || FBES_INGANGSDATUM || '|' || FORG_BUDGET || '|' || FEENHEID FROM PRODUCTEN "
                "WHERE FTWS_NR = 5001"),
            "880011|" + std::to_string(EncodeDate(2024, 2, 15)) + "|0|4");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR WHERE FMSG_TYPE = 301 AND FSTAD_REF_NBR = 'GEM-301-V24'"), 1);
}

}  // namespace
