#include <gtest/gtest.h>

#include "components/ZQUtils.h"
#include "platform/sqlite/ZqSqlite.h"
#include "support/DbFixture.h"
#include "support/LockWait.h"

namespace {

using TKeyGenTest = TDbFixture;

// A new administration: the test administrations start their generators apart.
TEST_F(TKeyGenTest, GeneratorsStartAt1000Independently) {
  m_Dm->CloseDatabase();
  const std::string sNew = (m_TempDir.Path() / "nieuw.sdb").string();
  m_Dm->CreateNewDatabaseFile(sNew, m_Secrets);
  m_Dm->OpenDatabase(sNew, m_Secrets);
  EXPECT_EQ(1000, GetNewMsgID());
  EXPECT_EQ(1001, GetNewMsgID());
  EXPECT_EQ(1000, GetNewContractID());
  EXPECT_EQ(1000, GetNewDcID());
  EXPECT_EQ(1000, GetNewActProdPeriodID());
  EXPECT_EQ(1000, GetNewLineRef());
  EXPECT_EQ(1000, m_Dm->KeyGen(1));
  EXPECT_EQ(1000, m_Dm->KeyGen(3));
  EXPECT_EQ(1002, GetNewMsgID());
  EXPECT_EQ(0, m_Dm->DbGetInt("SELECT COUNT(*) FROM KEYGEN WHERE FBUSYCODE <> 0"));
  // Inside a caller's transaction the key is rolled back with it.
  {
    TSqlTransaction Tx = m_Dm->StartTransaction();
    EXPECT_EQ(1003, GetNewMsgID());
  }
  EXPECT_EQ(1003, GetNewMsgID());
}

TEST_F(TKeyGenTest, LockConflictsKeepTheirText) {
  try {
    m_Dm->KeyGen(8);
    FAIL();
  } catch (const EZqError& E) {
    EXPECT_STREQ("KeyGen(8) failed! Generator locked by other process!", E.what());
  }
  // A generator held by another writer stays refused, and nothing is taken from it.
  const int32_t nLast = m_Dm->DbGetInt("SELECT FNEW_KEY FROM KEYGEN WHERE FGEN = 4");
  m_Dm->DbExecSQL("UPDATE KEYGEN SET FBUSYCODE = 12345 WHERE FGEN = 4");
  EXPECT_THROW(m_Dm->KeyGen(4), EZqError);
  EXPECT_EQ(nLast, m_Dm->DbGetInt("SELECT FNEW_KEY FROM KEYGEN WHERE FGEN = 4"));
}

// Another program keeps the write lock: the key ends on the busy text after one busy wait of
// a statement, not after one for each try, and the generator is free again once it is done.
TEST_F(TKeyGenTest, AWriteLockHeldByAnotherProgramThroughEveryTryEndsOnTheBusyText) {
  m_Dm->CloseDatabase();
  m_Dm->OpenDatabase(m_sDbFile, m_Secrets, TSqlLockingMode::slmNormal);
  const int32_t nLast = m_Dm->DbGetInt("SELECT FNEW_KEY FROM KEYGEN WHERE FGEN = 2");
  {
    TOtherWriter Other(m_sDbFile, m_Secrets.sPageKey);
    {
      TGiveUpWhenLocked GiveUp(m_Dm->dbLocal);
      try {
        GetNewMsgID();
        ADD_FAILURE() << "a key while another program holds the write lock";
      } catch (const EZqError& E) {
        EXPECT_EQ(E.what(), SqlStoreFaultText(TSqlStoreFault::sfkBusy, ""));
      }
      EXPECT_EQ(GiveUp.TimesLocked(), 1);  // one busy wait, then the text
    }
    EXPECT_FALSE(m_Dm->dbLocal.InTransaction());
  }
  EXPECT_EQ(nLast + 1, GetNewMsgID());
  EXPECT_EQ(0, m_Dm->DbGetInt("SELECT COUNT(*) FROM KEYGEN WHERE FBUSYCODE <> 0"));
}

TEST(TInvoiceFormatTest, FormatTable) {
  SetTestDate(EncodeDate(2025, 6, 1));
  struct TCase {
    const char* pFmt;
    int32_t nNr;
    const char* pExpect;
  } Cases[] = {
      {"<JAAR>.<NR=4>", 12, "2025.0012"},
      {"<JAAR><NR=4>", 12, "20250012"},
      {"<NR=2>", 123, "123"},
      {"F<NR=10>", 5, "F<NR=10>"},
      {"F<NR=0>", 5, "F<NR=0>"},
      {"INV", 5, "INV"},
      {"<jaar>-<NR=1>", 7, "<jaar>-7"},
      {"<NR=9>", 1, "000000001"},
      {"A<NR=3>B<JAAR>", 45, "A045B2025"},
      {"<NR=4><NR=4>", 1, "Ongeldig formaat!"},
      {"<NR=2>-<NR=3>", 1, "Ongeldig formaat!"},
      {"%s<NR=4>", 1, "Ongeldig formaat!"},
      {"100%", 1, "Ongeldig formaat!"},
      {"%d", 1, "Ongeldig formaat!"},
      {"<NR=<JAAR>>", 1, "<NR=2025>"},
  };
  for (const TCase& C : Cases) EXPECT_EQ(C.pExpect, FormatInvoiceNumber(C.nNr, C.pFmt)) << C.pFmt;
  SetTestDate(0);
}

TEST_F(TKeyGenTest, InvoiceAndDeclarationNumbers) {
  SetTestDate(EncodeDate(2025, 6, 1));
  EXPECT_TRUE(m_Dm->IsNextInvoiceNumberFree(0));
  EXPECT_EQ("20250001", m_Dm->GetNextInvoiceNumberStr());
  EXPECT_EQ(2, m_Dm->DbGetInt("SELECT FINV_NEXT_NR FROM SETTINGS"));
  m_Dm->DbExecSQL("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT) VALUES (1000, 303, 'x')");
  m_Dm->DbExecSQL("INSERT INTO DC (FID) VALUES (1000)");
  m_Dm->DbExecSQL("INSERT INTO MSG_HDR_303 (FMSG, FDC, FIS_INVOICE, FDC_INV_NBR, FDC_INGEDIEND) "
                  "VALUES (1000, 1000, 1, '20250002', 0)");
  EXPECT_FALSE(m_Dm->IsNextInvoiceNumberFree(0));
  EXPECT_TRUE(m_Dm->IsNextInvoiceNumberFree(3));
  // A declaration with the same text does not count for invoices, and the other way round.
  m_Dm->DbExecSQL("UPDATE MSG_HDR_303 SET FIS_INVOICE = 0, FDC_INV_NBR = 'DC202500001'");
  EXPECT_TRUE(m_Dm->IsNextInvoiceNumberFree(0));
  EXPECT_FALSE(m_Dm->IsNextDeclarationNumberFree(0));

  // A stored number of an earlier year restarts at 00001 of this year.
  EXPECT_EQ("DC202500001", m_Dm->GetNextDeclarationNumberStr());
  EXPECT_EQ(202500002, m_Dm->DbGetInt("SELECT FDC_NEXT_YNR FROM SETTINGS"));
  m_Dm->DbExecSQL("UPDATE SETTINGS SET FDC_NEXT_YNR = 202500057");
  EXPECT_TRUE(m_Dm->IsNextDeclarationNumberFree(0));
  EXPECT_EQ("DC202500057", m_Dm->GetNextDeclarationNumberStr());
  EXPECT_EQ(202500058, m_Dm->DbGetInt("SELECT FDC_NEXT_YNR FROM SETTINGS"));
}

TEST_F(TKeyGenTest, NextDebtorNumber) {
  EXPECT_EQ(1000, m_Dm->GetNextDebiteurNr());
  m_Dm->DbExecSQL("INSERT INTO CLIENTEN (FBSN, FDEBITEURNR) VALUES (1, 12)");
  EXPECT_EQ(1000, m_Dm->GetNextDebiteurNr());
  m_Dm->DbExecSQL("INSERT INTO CLIENTEN (FBSN, FDEBITEURNR) VALUES (2, 1500)");
  EXPECT_EQ(1501, m_Dm->GetNextDebiteurNr());
  m_Dm->DbExecSQL("DELETE FROM SETTINGS");
  EXPECT_THROW(m_Dm->GetNextInvoiceNumberStr(), EZqError);
}

}  // namespace

namespace {

TEST_F(TKeyGenTest, FailureBetweenTakeAndReleaseLeavesNoBusyCode) {
  // Fails the generator between taking and releasing, as a crash there would.
  class TGuard : public IDbWriteGuard {
   public:
    void CheckAndStampBeforeWrite_Exp(const std::string&) override {
      // The release is the third statement of a key: BEGIN, take, release.
      if (++m_n == 3) throw EZqError("stop");
    }
    int m_n = 0;
  } Guard;
  const int32_t nLast = m_Dm->DbGetInt("SELECT FNEW_KEY FROM KEYGEN WHERE FGEN = 2");
  m_Dm->SetWriteGuard(&Guard);
  EXPECT_THROW(m_Dm->KeyGen(2), EZqError);
  m_Dm->SetWriteGuard(nullptr);
  EXPECT_EQ(0, m_Dm->DbGetInt("SELECT FBUSYCODE FROM KEYGEN WHERE FGEN = 2"));
  EXPECT_EQ(nLast + 1, GetNewMsgID());
}

}  // namespace
