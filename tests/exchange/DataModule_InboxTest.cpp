// The Inbox loop: dispatch, archive and Trash names, error-message linking, and the
// per-file savepoint that sets a bad file aside without stopping the others.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

#include "components/ZQUtils.h"
#include "database/DataModule.h"
#include "exchange/InboxServices.h"
#include "components/ZqVecozoXmlParser.h"
#include "support/InboxFixture.h"

namespace fs = std::filesystem;

namespace {

bool StartsWith(const std::string& s, const std::string& sPrefix) { return s.rfind(sPrefix, 0) == 0; }

class InboxTest : public TInboxFixture {};

TEST(InboxNames, ArchiveAndTrashNames) {
  const double dt = EncodeDate(2024, 3, 15) + (14 * 3600 + 5 * 60 + 9) / 86400.0;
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
  EXPECT_EQ(InboxTrashName("x.xml.bak", dt), "x.xml.bak.2024-03-15 14_05_09");
}

TEST(InboxNames, OutsideTextsCannotLeaveTheirDirectory) {
  EXPECT_EQ(SanitizeFileNamePart("GEM-301/../../etc"), "GEM-301__.__._etc");
  EXPECT_EQ(SanitizeFileNamePart("a\\b:c*d"), "a_b_c_d");
  EXPECT_EQ(SanitizeFileNamePart("c0ffee00-0000-4000"), "c0ffee00-0000-4000");
  EXPECT_EQ(SanitizeFileNamePart("..."), "__.");
}

TEST_F(InboxTest, EmptyInboxWithoutCollectionReportsNothingNew) {
  EXPECT_FALSE(m_Dm->ImportAllFiles());
  EXPECT_EQ(m_Host.m_nPulls, 0);
  EXPECT_TRUE(m_Host.m_Warnings.empty());
  EXPECT_EQ(m_Host.m_nReloads, 0);
  ASSERT_FALSE(m_Host.m_Feedback.empty());
  EXPECT_EQ(m_Host.m_Feedback.back(), "Controleren op nieuwe berichten...|Geen nieuwe berichten beschikbaar");
}

TEST_F(InboxTest, CollectsFirstWhenSoapAndPullAreOn) {
  m_Host.m_bUseSoap = true;
  m_Host.m_bPullWMO = false;
  m_Host.m_OnPull = [&] {
    PutInInbox("foutbericht_two.xml");
    return 1;
  };
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  EXPECT_EQ(m_Host.m_nPulls, 1);
  EXPECT_EQ(m_Host.m_nReloads, 1);
  EXPECT_TRUE(FilesIn(m_Host.m_sInbox).empty());
  ASSERT_EQ(FilesIn(m_Host.m_sInbox + "/Archive").size(), 1u);
  EXPECT_NE(FilesIn(m_Host.m_sInbox + "/Archive")[0].find(" FOUTBERICHT CID-{"), std::string::npos);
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
  std::string sAll = m_Host.m_Warnings[0] + m_Host.m_Warnings[1];
  EXPECT_NE(sAll.find("Onbekende berichtcode (415)"), std::string::npos);
  EXPECT_NE(sAll.find("Onbekend bericht-TYPE"), std::string::npos);
  EXPECT_NE(sAll.find("Bericht bestand 'oud.xml.bak' in de Inbox is ongeldig"), std::string::npos);
  EXPECT_EQ(FilesIn(m_Host.m_sInbox), std::vector<std::string>{"notitie.txt"});
  const auto Trash = FilesIn(m_Host.m_sTrash);
  ASSERT_EQ(Trash.size(), 2u);
  EXPECT_TRUE(StartsWith(Trash[0], "eigen.xml.2024-"));
  EXPECT_TRUE(StartsWith(Trash[1], "oud.xml.bak.2024-"));
}

TEST_F(InboxTest, ErrorMessageIsLinkedToTheUnansweredClaimItRejects) {
  const int32_t nProd = AddClientAndTrajectory();
  const int32_t nMsg = AddSentMsg(323, nProd);
  const std::string sM = std::to_string(nMsg);
  m_Dm->DbExecSQL("UPDATE MSG_HDR SET FUUID = 'c0ffee00-0000-4000-8000-00000000000f' WHERE FID = :P1", {sM});
  m_Dm->DbExecSQL("INSERT INTO DC (FID) VALUES (1)");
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
  EXPECT_EQ(Str("SELECT FRET FROM MSG_HDR WHERE FID = :P1", {sM}), "0001");
  EXPECT_EQ(Count("SELECT FDATUM_REPLY FROM MSG_HDR WHERE FID = :P1", {sM}), TEST_DATE);
  EXPECT_EQ(Count("SELECT FDC_STATE FROM MSG_HDR_303 WHERE FMSG = :P1", {sM}), 3);
  EXPECT_EQ(Count("SELECT FDC_TOEGEKEND FROM MSG_HDR_303 WHERE FMSG = :P1", {sM}), 0);
  EXPECT_EQ(Str("SELECT FREMARKS_REPLY FROM MSG_CLIENT WHERE FMSG = :P1", {sM}),
            "Bestand niet verwerkt [V001], Onbekende ontvanger [V002]");
  EXPECT_EQ(Str("SELECT FRET FROM MSG_PROD_303_LINE WHERE FMSG = :P1", {sM}), "0001");
  EXPECT_EQ(Count("SELECT FVW_STATE FROM MSG_PROD WHERE FMSG = :P1", {sM}), 2);
  const int nXml = Count("SELECT COUNT(*) FROM MSG_XML WHERE FMSG = :P1", {sM});
  EXPECT_GT(nXml, 0);

  // A second copy finds the message answered and changes nothing.
  m_Dm->DbExecSQL("UPDATE MSG_HDR SET FRET = NULL WHERE FID = :P1", {sM});
  m_Dm->DbExecSQL("UPDATE MSG_HDR_303 SET FDC_STATE = 2 WHERE FMSG = :P1", {sM});
  PutInInbox("foutbericht_two.xml", {}, sConv);
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  EXPECT_EQ(Count("SELECT FDC_STATE FROM MSG_HDR_303 WHERE FMSG = :P1", {sM}), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_XML WHERE FMSG = :P1", {sM}), nXml);
  EXPECT_EQ(FilesIn(m_Host.m_sInbox + "/Archive").size(), 2u);
}

TEST_F(InboxTest, ErrorMessageWithoutMatchIsArchivedUnchanged) {
  const int32_t nMsg = AddSentMsg(315, AddClientAndTrajectory());
  PutInInbox("foutbericht_two.xml", {}, "ffffffff-0000-4000-8000-000000000000");
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  EXPECT_EQ(Str("SELECT COALESCE(FRET, 'NULL') FROM MSG_HDR WHERE FID = :P1", {std::to_string(nMsg)}), "NULL");
  EXPECT_EQ(FilesIn(m_Host.m_sInbox + "/Archive").size(), 1u);
  EXPECT_TRUE(m_Host.m_Warnings.empty());
}

TEST_F(InboxTest, HostileAndBrokenFilesAreSetAsideWhileTheOthersImport) {
  PutInInbox("hostile_entities.xml");
  PutInInbox("wmo301_two_products.xml");
  PutInInbox("broken_truncated.xml");
  WriteTextFile(fs::path(m_Host.m_sInbox) / "leeg.xml", "");
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  EXPECT_EQ(m_Host.m_Warnings.size(), 3u);
  EXPECT_EQ(FilesIn(m_Host.m_sTrash).size(), 3u);
  EXPECT_TRUE(FilesIn(m_Host.m_sInbox).empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR WHERE FMSG_TYPE = 301"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM PRODUCTEN WHERE FBSN = 999990019"), 2);
}

TEST_F(InboxTest, AFileThatCannotBeOpenedFailsAloneAndTheRunGoesOn) {
  const std::string sDir = (fs::path(m_Host.m_sInbox) / "map.xml").string();
  fs::create_directories(sDir);  // listed as no file: the run ignores it
  const std::string sLocked = PutInInbox("foutbericht_two.xml");
  fs::permissions(sLocked, fs::perms::none);
  PutInInbox("wmo301_two_products.xml");
  const bool bRoot = ::geteuid() == 0;  // root reads any file
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR WHERE FMSG_TYPE = 301"), 1);
  if (!bRoot) {
    EXPECT_EQ(m_Host.m_Warnings.size(), 1u);
  }
}

TEST_F(InboxTest, OneRunUndoesOnlyTheFailingFileAndRepliesWithEachFilesOwnTrajectory) {
  const int32_t nOld = AddTrajectoryThatFailsTheSecondProduct();
  PutInInbox("wmo301_two_products.xml");
  PutInInbox("jw301_one_product.xml", {}, "c0ffee00-0000-4000-8000-000000000002");
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  EXPECT_EQ(m_Host.m_Warnings.size(), 1u);
  EXPECT_EQ(FilesIn(m_Host.m_sTrash).size(), 1u);
  EXPECT_TRUE(FilesIn(m_Host.m_sInbox).empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM PRODUCTEN"), 2);  // the old one and the JW allocation
  const int32_t nNew = Count("SELECT FID FROM PRODUCTEN WHERE FID <> :P1", {std::to_string(nOld)});
  const auto Outbox = FilesIn(m_Host.m_sOutbox);
  ASSERT_EQ(Outbox.size(), 1u);
  EXPECT_NE(Outbox[0].find(" P" + std::to_string(nNew) + " "), std::string::npos) << Outbox[0];
}

int RefuseEveryCommit(void*) { return 1; }

TEST_F(InboxTest, AFailedCommitLeavesTheRunsFilesInTheInboxUnanswered) {
  PutInInbox("wmo301_two_products.xml");
  PutInInbox("jw301_one_product.xml", {}, "c0ffee00-0000-4000-8000-000000000002");
  sqlite3_commit_hook(m_Dm->dbLocal.Handle(), RefuseEveryCommit, nullptr);
  EXPECT_FALSE(m_Dm->ImportAllFiles());
  sqlite3_commit_hook(m_Dm->dbLocal.Handle(), nullptr, nullptr);
  ASSERT_EQ(m_Host.m_Warnings.size(), 1u);
  EXPECT_NE(m_Host.m_Warnings[0].find("blijven in de Inbox staan"), std::string::npos);
  EXPECT_EQ(FilesIn(m_Host.m_sInbox).size(), 2u);
  EXPECT_TRUE(FilesIn(m_Host.m_sOutbox).empty());
  EXPECT_TRUE(FilesIn(m_Host.m_sTrash).empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR"), 0);
  // The next run imports them as if nothing had happened.
  EXPECT_TRUE(m_Dm->ImportAllFiles());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR"), 2);
  EXPECT_EQ(FilesIn(m_Host.m_sOutbox).size(), 2u);
  EXPECT_TRUE(FilesIn(m_Host.m_sInbox).empty());
}

}  // namespace
