// The backups of the start and the end on a damaged or busy administration: only a checked
// copy becomes a backup, damage is told with the backup to put back, and a copy of the live
// database never disturbs another workstation's writes.
#include <fcntl.h>
#include <stdlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "support/FakeDmShell.h"
#include "support/ForkedProgram.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

class TBackupsTest : public TTvlTest {
 protected:
  void SetUp() override {
    TTvlTest::SetUp();
    m_sHome = m_TempDir.Str();
    m_sRoot = (m_TempDir.Path() / "Tovenlark").string();
    m_sData = m_sRoot;
    m_sExtra = m_sHome + "/extra";
    // A raw page key: no key derivation at each of the many opens.
    ::setenv(DB_KEY_ENV, "x'00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff'", 1);
  }
  void TearDown() override {
    ::unsetenv(DB_KEY_ENV);
    TTvlTest::TearDown();
  }
  bool Start(TDM& Dm) {
    Dm.SetShellServices(&m_Shell);
    try {
      Dm.DataModuleCreate({}, m_sHome);
      return true;
    } catch (const std::exception& E) {
      m_sError = E.what();
      return false;
    }
  }
  // A start, one change as the program makes them, and the end.
  void Session(const std::string& sCompany = {}) {
    TDM Dm;
    ASSERT_TRUE(Start(Dm)) << m_sError;
    if (!sCompany.empty()) Dm.DbExecSQL("UPDATE SETTINGS SET FCOMPANY = :P1", {sCompany});
    Dm.DataModuleDestroy();
  }
  std::string Db() const { return m_sData + "/DB/Tovenlark.sdb"; }
  static std::string Bak(const std::string& sDir, int n) {
    char s[64];
    std::snprintf(s, sizeof s, "/Tovenlark backup %.2d.bak", n);
    return sDir + s;
  }
  std::string StartBak(int n) const { return Bak(m_sData + "/DB", n); }
  std::string Key() const { return ReadDbSecrets(m_sRoot).sPageKey; }
  // The check of the issue: opens with the key and the engine finds nothing wrong.
  bool Usable(const std::string& sFile, const char* pCheck = "PRAGMA quick_check") const {
    if (!fs::exists(sFile)) return false;
    try {
      TSqlConnection C;
      TSqlOpenParams P;
      P.sDatabase = sFile;
      P.sPageKey = Key();
      P.LockingMode = TSqlLockingMode::slmNormal;
      C.Open(P);
      TSqlStatement Q(C, pCheck);
      return Q.Step() && Q.ColumnText(0) == "ok";
    } catch (const std::exception&) {
      return false;
    }
  }
  std::vector<int> UsableOf(const std::string& sDir, int nCount) const {
    std::vector<int> v;
    for (int i = 1; i <= nCount; ++i)
      if (Usable(Bak(sDir, i))) v.push_back(i);
    return v;
  }
  std::string m_sHome, m_sRoot, m_sData, m_sExtra, m_sError;
  TFakeDmShell m_Shell;
};

// A table of its own that no start reads, so that damage there shows only where it is read;
// answers the number of a page in its middle (its pages lie at the end of the file).
void MakeFiller(TDM& Dm, int& nMiddle, int& nPageSize) {
  const int nBefore = Dm.DbGetInt("PRAGMA page_count");
  Dm.DbExecSQL("CREATE TABLE FILLER (A INTEGER, B TEXT)");
  Dm.DbExecSQL("INSERT INTO FILLER WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 300) "
               "SELECT I, printf('%.900c', 'x') FROM N");
  nMiddle = (nBefore + Dm.DbGetInt("PRAGMA page_count")) / 2;
  nPageSize = Dm.DbGetInt("PRAGMA page_size");
}

void Overwrite(const std::string& sFile, long nOffset, const std::string& sBytes) {
  std::fstream f(sFile, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(nOffset);
  f.write(sBytes.data(), static_cast<std::streamsize>(sBytes.size()));
}

}  // namespace

// Eight bytes damaged in a middle page: every start and end copies the file, and every copy
// fails its check. None pushes a good backup out, each is kept aside under a damaged name,
// and the user is told which backup is the newest usable one.
TEST_F(TBackupsTest, ADamagedMiddlePageNeverPushesAGoodBackupOut) {
  Session();
  int nMiddle = 0, nPageSize = 0;
  {
    TDM Dm;
    ASSERT_TRUE(Start(Dm)) << m_sError;
    Dm.DbExecSQL("UPDATE SETTINGS SET FAUTOBAK_DIR = :P1", {m_sExtra});
    MakeFiller(Dm, nMiddle, nPageSize);
    Dm.DataModuleDestroy();
  }
  for (int i = 0; i < 3; ++i) Session("Zorg " + std::to_string(i));
  const std::vector<int> StartGood = UsableOf(m_sData + "/DB", TDM::START_BACKUP_COUNT);
  const std::vector<int> ExtraGood = UsableOf(m_sExtra, TDM::AUTOBAK_COUNT);
  ASSERT_EQ(StartGood, (std::vector<int>{1, 2, 3, 4}));
  ASSERT_EQ(ExtraGood, (std::vector<int>{1, 2, 3, 4}));

  Overwrite(Db(), static_cast<long>(nMiddle - 1) * nPageSize + 100, "XXXXXXXX");
  ASSERT_FALSE(Usable(Db()));
  m_Shell.Warnings.clear();
  // More ends than the extra folder keeps, more starts than the start folder keeps, each
  // with work in between, so that every start and every end makes a copy.
  for (int i = 0; i < TDM::AUTOBAK_COUNT + 1; ++i) {
    SCOPED_TRACE(i);
    TDM Dm;
    ASSERT_TRUE(Start(Dm)) << m_sError;
    Dm.CheckStartBackup();
    Dm.DbExecSQL("UPDATE SETTINGS SET FCOMPANY = :P1", {"Na de schade " + std::to_string(i)});
    Dm.DataModuleDestroy();
  }
  EXPECT_EQ(UsableOf(m_sData + "/DB", TDM::START_BACKUP_COUNT), StartGood);
  EXPECT_EQ(UsableOf(m_sExtra, TDM::AUTOBAK_COUNT), ExtraGood);
  EXPECT_FALSE(fs::exists(StartBak(5)));
  EXPECT_FALSE(fs::exists(Bak(m_sExtra, 5)));
  EXPECT_TRUE(fs::exists(m_sData + "/DB/Tovenlark backup beschadigd.bak"));
  EXPECT_TRUE(fs::exists(m_sExtra + "/Tovenlark backup beschadigd.bak"));
  // Each start and each end told it, naming the newest usable backup: the last end's.
  ASSERT_EQ(m_Shell.Warnings.size(), 2u * (TDM::AUTOBAK_COUNT + 1));
  for (const std::string& s : m_Shell.Warnings) {
    EXPECT_NE(s.find("is beschadigd"), std::string::npos) << s;
    EXPECT_NE(s.find("De nieuwste bruikbare reservekopie is \"Tovenlark backup 01.bak\" van "), std::string::npos)
        << s;
    EXPECT_NE(s.find("in de map:\r\r" + m_sExtra + "\r\r"), std::string::npos) << s;
  }
}

// Only a changed file is copied at the end: closes without a change keep backup 01 as it is.
TEST_F(TBackupsTest, AnUnchangedFileIsNotCopiedAgainAtTheEnd) {
  Session();
  {
    TDM Dm;
    ASSERT_TRUE(Start(Dm)) << m_sError;
    Dm.DbExecSQL("UPDATE SETTINGS SET FAUTOBAK_DIR = :P1", {m_sExtra});
    Dm.DataModuleDestroy();
  }
  ASSERT_TRUE(Usable(Bak(m_sExtra, 1)));
  for (int i = 0; i < 3; ++i) Session();
  EXPECT_FALSE(fs::exists(Bak(m_sExtra, 2)));
  Session("Zorg aan huis");
  EXPECT_TRUE(Usable(Bak(m_sExtra, 1)));
  EXPECT_TRUE(Usable(Bak(m_sExtra, 2)));
  EXPECT_FALSE(fs::exists(Bak(m_sExtra, 3)));
}

// A first page that does not decode is damage when a backup beside it opens with this key;
// only without one it may be a key of another administration.
TEST_F(TBackupsTest, AZeroedFirstPageWithAUsableBackupReadsAsDamage) {
  Session();
  Session();
  ASSERT_TRUE(Usable(StartBak(1)));
  Overwrite(Db(), 0, std::string(1024, '\0'));
  TDM Dm;
  EXPECT_FALSE(Start(Dm));
  Dm.DataModuleDestroy();
  EXPECT_EQ(m_sError.find("de sleutel past niet"), std::string::npos) << m_sError;
  EXPECT_NE(m_sError.find("is beschadigd"), std::string::npos) << m_sError;
  EXPECT_NE(m_sError.find("\"Tovenlark backup 01.bak\" van "), std::string::npos) << m_sError;
  EXPECT_NE(m_sError.find("Sluit Tovenlark af en zet deze reservekopie terug als \"Tovenlark.sdb\" in de map:\r\r" +
                          m_sData + "/DB\r\r"),
            std::string::npos)
      << m_sError;
  EXPECT_FALSE(fs::exists(StartBak(2)));
}

// A damaged page met after the start (whatever code the engine gives it) is the one damage
// text with the newest usable backup, not the engine's words.
TEST_F(TBackupsTest, ADamagedPageMetLaterNamesTheBackupToPutBack) {
  Session();
  int nMiddle = 0, nPageSize = 0;
  {
    TDM Dm;
    ASSERT_TRUE(Start(Dm)) << m_sError;
    MakeFiller(Dm, nMiddle, nPageSize);
    Dm.DataModuleDestroy();
  }
  Session();
  // A leaf and then its parent: the engine answers each with a code of its own.
  for (int nPage : {nMiddle, nMiddle + 1}) {
    SCOPED_TRACE(nPage);
    Overwrite(Db(), static_cast<long>(nPage - 1) * nPageSize + 100, "XXXXXXXX");
    TDM Dm;
    ASSERT_TRUE(Start(Dm)) << m_sError;
    try {
      Dm.DbGetInt("SELECT SUM(length(B)) FROM FILLER");
      ADD_FAILURE() << "the damaged page was read";
    } catch (const ESqliteError& E) {
      EXPECT_EQ(E.StoreFault(), TSqlStoreFault::sfkCorrupt) << E.Detail();
      EXPECT_NE(std::string(E.what()).find("is beschadigd"), std::string::npos) << E.what();
      EXPECT_NE(std::string(E.what()).find("\"Tovenlark backup 01.bak\" van "), std::string::npos) << E.what();
    }
    Dm.DataModuleDestroy();
  }
}

// The copy the start makes goes through the engine's own connection, so the engine keeps its
// locks: in the exclusive mode no other process can read the file after a start that copied it.
TEST_F(TBackupsTest, TheStartsCopyLeavesTheEnginesLockInPlace) {
  Session();
  Session("Zorg aan huis");
  TDM Dm;
  ASSERT_TRUE(Start(Dm)) << m_sError;
  Dm.CheckStartBackup();
  ASSERT_TRUE(Usable(StartBak(1)));
  const std::string sDb = Db(), sKey = Key();
  TForkedProgram Other([&](TForkedProgram&) {
    TSqlConnection C;
    TSqlOpenParams P;
    P.sDatabase = sDb;
    P.sPageKey = sKey;
    P.LockingMode = TSqlLockingMode::slmNormal;
    P.nBusyTimeoutMs = 0;
    try {
      C.Open(P);
    } catch (const ESqliteError& E) {
      ::_exit(E.StoreFault() == TSqlStoreFault::sfkBusy ? 0 : 4);
    }
    ::_exit(3);  // read the file while the first program holds it
  });
  EXPECT_EQ(Other.Wait(), 0);
  Dm.DataModuleDestroy();
}

// Two workstations on one shared administration: one writes every 100 ms, the other starts
// and ends again and again. The writer meets no fault, no start is refused, and every
// backup passes the full integrity check.
TEST_F(TBackupsTest, StartsInTheSharedModeNeverDisturbAWriterNorAreRefused) {
  m_sData = m_sHome + "/gedeeld";
  fs::create_directories(m_sData);
  fs::create_directories(m_sRoot);
  WriteTextFile(m_sRoot + "/Tovenlark.ini", "[General]\nDataDir=" + m_sData + "\n");
  {
    TDM Dm;
    ASSERT_TRUE(Start(Dm)) << m_sError;
    Dm.DbExecSQL("UPDATE SETTINGS SET FAUTOBAK_DIR = :P1", {m_sExtra});
    Dm.DataModuleDestroy();
  }
  int Stop[2];
  ASSERT_EQ(::pipe2(Stop, O_CLOEXEC), 0);
  const std::string sDb = Db(), sRoot = m_sRoot;
  TForkedProgram Writer([&](TForkedProgram& Self) {
    ::close(Stop[1]);
    TDM Dm;
    Dm.OpenDatabase(sDb, ReadDbSecrets(sRoot), TSqlLockingMode::slmNormal);
    int nFaults = 0;
    Self.Hold();  // opened: the starts may begin
    for (int i = 0;; ++i) {
      try {
        TSqlTransaction Tx = Dm.StartWriteTransaction();
        Dm.DbExecSQL("UPDATE SETTINGS SET FCOMPANY = :P1", {"Schrijver " + std::to_string(i)});
        Tx.Commit();
      } catch (const std::exception& E) {
        std::fprintf(stderr, "writer fault: %s\n", E.what());
        ++nFaults;
      }
      pollfd P{Stop[0], POLLIN, 0};
      if (::poll(&P, 1, 100) > 0) break;
    }
    Dm.CloseDatabase();
    ::_exit(nFaults == 0 ? 0 : 3);
  });
  ::close(Stop[0]);
  ASSERT_TRUE(Writer.WaitUntilHeld());
  Writer.Release();
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    TDM Dm;
    ASSERT_TRUE(Start(Dm)) << m_sError;
    Dm.CheckStartBackup();
    EXPECT_TRUE(Usable(StartBak(1), "PRAGMA integrity_check"));
    Dm.DataModuleDestroy();
    EXPECT_TRUE(Usable(Bak(m_sExtra, 1), "PRAGMA integrity_check"));
  }
  ASSERT_EQ(::write(Stop[1], "x", 1), 1);
  ::close(Stop[1]);
  EXPECT_EQ(Writer.Wait(), 0);
  for (const std::string& s : m_Shell.Warnings) ADD_FAILURE() << s;
}

// The check of the start's copy runs on a thread of its own while the window is up. A close
// right after the start waits for it and applies its result on the closing thread: an intact
// copy is backup 01 with the older one moved up, a damaged one is set aside and told there.
TEST_F(TBackupsTest, AClosingRightAfterTheStartStillEndsWithACheckedRotatedBackup) {
  struct TThreadShell : TFakeDmShell {
    std::vector<std::thread::id> WarnedOn;
    void ShowWarning(const std::string& sText) override {
      WarnedOn.push_back(std::this_thread::get_id());
      TFakeDmShell::ShowWarning(sText);
    }
  };
  int nMiddle = 0, nPageSize = 0;
  {
    TDM Dm;
    ASSERT_TRUE(Start(Dm)) << m_sError;
    MakeFiller(Dm, nMiddle, nPageSize);
    Dm.DataModuleDestroy();
  }
  for (const bool bDamaged : {false, true}) {
    SCOPED_TRACE(bDamaged ? "damaged" : "intact");
    Session(bDamaged ? "Voor de schade" : "Zorg aan huis");
    if (bDamaged) Overwrite(Db(), static_cast<long>(nMiddle - 1) * nPageSize + 100, "XXXXXXXX");
    const std::vector<int> Before = UsableOf(m_sData + "/DB", TDM::START_BACKUP_COUNT);
    TThreadShell Shell;
    TDM Dm;
    ASSERT_TRUE(Start(Dm)) << m_sError;
    Dm.SetShellServices(&Shell);
    std::thread::id CheckedOn;
    ASSERT_TRUE(Dm.BeginStartBackupCheck([&CheckedOn] { CheckedOn = std::this_thread::get_id(); }));
    EXPECT_FALSE(Dm.BeginStartBackupCheck({})) << "one check at a time";
    Dm.DataModuleDestroy();
    EXPECT_NE(CheckedOn, std::thread::id());
    EXPECT_NE(CheckedOn, std::this_thread::get_id());
    EXPECT_FALSE(fs::exists(StartBak(1) + ".new"));
    if (!bDamaged) {
      EXPECT_EQ(UsableOf(m_sData + "/DB", TDM::START_BACKUP_COUNT), (std::vector<int>{1, 2}));
      EXPECT_TRUE(Shell.Warnings.empty());
    } else {
      EXPECT_EQ(UsableOf(m_sData + "/DB", TDM::START_BACKUP_COUNT), Before);
      EXPECT_TRUE(fs::exists(m_sData + "/DB/Tovenlark backup beschadigd.bak"));
      ASSERT_EQ(Shell.WarnedOn.size(), 1u);
      EXPECT_EQ(Shell.WarnedOn[0], std::this_thread::get_id());
      EXPECT_NE(Shell.Warnings[0].find("is beschadigd"), std::string::npos) << Shell.Warnings[0];
    }
  }
}
