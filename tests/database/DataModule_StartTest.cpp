#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sqlite3.h>

#include "components/ZQUtils_Files.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "support/FakeDmShell.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

class TStartTest : public TTvlTest {
 protected:
  void SetUp() override {
    TTvlTest::SetUp();
    m_sHome = m_TempDir.Str();
    m_sRoot = (m_TempDir.Path() / "Tovenlark").string();
  }
  void TearDown() override {
    SetDmSyncThreadFactory(nullptr);
    ::unsetenv(DB_KEY_ENV);
    TTvlTest::TearDown();
  }
  // A start; answers True when it got through.
  bool Start(TDM& Dm, const std::vector<std::string>& Args = {}) {
    Dm.SetShellServices(&m_Shell);
    try {
      Dm.DataModuleCreate(Args, m_sHome);
      return true;
    } catch (const std::exception& E) {
      m_sError = E.what();
      return false;
    }
  }
  // A first start and its end, leaving a database behind.
  void MakeHome() {
    TDM Dm;
    ASSERT_TRUE(Start(Dm)) << m_sError;
    Dm.DataModuleDestroy();
  }
  std::string Db() const { return m_sRoot + "/DB/Tovenlark.sdb"; }
  std::string Bak(int n) const {
    char s[64];
    std::snprintf(s, sizeof s, "/DB/Tovenlark backup %.2d.bak", n);
    return m_sRoot + s;
  }
  // Everything the main log files hold.
  std::string LogText() const {
    std::string s;
    for (const auto& E : fs::directory_iterator(m_sRoot + "/Logs")) {
      std::ifstream f(E.path(), std::ios::binary);
      s += std::string(std::istreambuf_iterator<char>(f), {});
    }
    return s;
  }
  std::string m_sHome, m_sRoot, m_sError;
  TFakeDmShell m_Shell;
};

std::string ReadAll(const std::string& sFile) {
  std::ifstream f(sFile, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

TEST_F(TStartTest, FreshHomeBuildsTheTreeAfterTheConfirmation) {
  TFakeSyncThread::TLog SyncLog;
  SetDmSyncThreadFactory([&](const TDmSyncThreadParams& P) {
    SyncLog.Params = P;
    return std::make_unique<TFakeSyncThread>(SyncLog, false, false);
  });
  TDM Dm;
  ASSERT_TRUE(Start(Dm)) << m_sError;
  EXPECT_FALSE(Dm.InitFailed());
  for (const char* d : {"DB", "Logs", "Inbox", "InboxArchive", "Outbox", "OutboxArchive", "Trash", "Reports"})
    EXPECT_TRUE(fs::is_directory(m_sRoot + "/" + d)) << d;
  EXPECT_FALSE(fs::exists(m_sRoot + "/Reports/Templates"));
  EXPECT_EQ(Dm.InboxArchiveDir(), m_sRoot + "/InboxArchive");
  ASSERT_EQ(m_Shell.Confirms.size(), 1u);
  EXPECT_NE(m_Shell.Confirms[0].find("De Tovenlark database bestaat nog niet."), std::string::npos);
  EXPECT_EQ(Dm.DbGetInt("SELECT FDB_VERSIE FROM SETTINGS"), DB_VERSION_NEW);
  EXPECT_GT(Dm.DbGetInt("SELECT COUNT(*) FROM PRODCODES"), 1000);
  EXPECT_FALSE(fs::exists(Bak(1)));
  const std::string sCode = IniReadStr(Dm.LocalSettingsFile(), "Local", "LocationCode", "");
  ASSERT_EQ(sCode.size(), 9u);
  EXPECT_EQ(sCode.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_NE(sCode[0], '0');
  // The thread is made and started with the workstation's code, not enabled.
  EXPECT_EQ(SyncLog.nStarts, 1);
  EXPECT_EQ(SyncLog.Params.sDBLocationCode, sCode);
  EXPECT_EQ(SyncLog.Params.sLogFilenameBasePart, "DBSync");
  bool bBanner = false;
  for (const auto& E : fs::directory_iterator(m_sRoot + "/Logs"))
    bBanner |= ReadAll(E.path().string()).find("======================== Tovenlark Startup") != std::string::npos;
  EXPECT_TRUE(bBanner);
  Dm.DataModuleDestroy();
  EXPECT_EQ(SyncLog.nTerminates, 1);
  EXPECT_EQ(SyncLog.nWaits, 1);
  EXPECT_TRUE(SyncLog.bDestroyed);
  EXPECT_FALSE(Dm.dbLocal.IsOpen());
  // A second start keeps the code and takes backup 01.
  TDM Dm2;
  ASSERT_TRUE(Start(Dm2)) << m_sError;
  Dm2.CheckStartBackup();
  EXPECT_EQ(IniReadStr(Dm2.LocalSettingsFile(), "Local", "LocationCode", ""), sCode);
  EXPECT_TRUE(fs::exists(Bak(1)));
  EXPECT_EQ(m_Shell.Confirms.size(), 1u);
}

TEST_F(TStartTest, CancelAtTheConfirmationMakesNoFile) {
  m_Shell.bConfirmDefault = false;
  TDM Dm;
  EXPECT_FALSE(Start(Dm));
  EXPECT_EQ(m_sError, "Tovenlark wordt op uw verzoek afgesloten");
  EXPECT_FALSE(fs::exists(Db()));
  EXPECT_FALSE(fs::exists(Db() + ".lock"));
  EXPECT_TRUE(Dm.InitFailed());
  EXPECT_TRUE(Dm.m_bForcedAbortFromCreate);
  EXPECT_GE(m_Shell.nTerminateRequests, 1);
  Dm.DataModuleDestroy();
  Dm.DataModuleDestroy();
  EXPECT_TRUE(m_Shell.Warnings.empty());
  const std::string sLog = LogText();
  EXPECT_NE(sLog.find("DB File does NOT exist"), std::string::npos);
  EXPECT_EQ(sLog.find("ForcedAbortFromCreate (DMDestroy skipped)"),
            sLog.rfind("ForcedAbortFromCreate (DMDestroy skipped)"));  // once
  EXPECT_NE(sLog.find("ForcedAbortFromCreate (DMDestroy skipped)"), std::string::npos);
}

TEST_F(TStartTest, BackupRotationKeepsTwenty) {
  for (int nExisting : {0, 5, 20}) {
    SCOPED_TRACE(nExisting);
    fs::remove_all(m_sRoot);
    MakeHome();
    for (int i = 1; i <= nExisting; ++i) WriteTextFile(Bak(i), "b" + std::to_string(i));
    TDM Dm;
    ASSERT_TRUE(Start(Dm)) << m_sError;
    Dm.DataModuleDestroy();
    EXPECT_EQ(ReadAll(Bak(1)).substr(0, 6), ReadAll(Db()).substr(0, 6));
    EXPECT_GT(fs::file_size(Bak(1)), 1000u);
    for (int i = 1; i <= nExisting && i < 20; ++i) EXPECT_EQ(ReadAll(Bak(i + 1)), "b" + std::to_string(i));
    EXPECT_EQ(fs::exists(Bak(nExisting + 2)), false);
    EXPECT_FALSE(fs::exists(Bak(21)));
  }
}

struct stat StatOf(const std::string& sFile) {
  struct stat St {};
  EXPECT_EQ(::stat(sFile.c_str(), &St), 0) << sFile;
  return St;
}
bool SameModTime(const std::string& a, const std::string& b) {
  const struct stat A = StatOf(a), B = StatOf(b);
  return A.st_mtim.tv_sec == B.st_mtim.tv_sec && A.st_mtim.tv_nsec == B.st_mtim.tv_nsec;
}

// Backup 01 is the database as it was before the start. A start that finds it still holding
// exactly the file (the copy keeps the file's time) neither rotates nor copies; a changed file,
// or a time that cannot prove the file unchanged since the copy, gets the rotation and a copy.
TEST_F(TStartTest, TheBackupIsSkippedOnlyWhileBackup01StillIsTheDatabase) {
  MakeHome();
  auto StartAndEnd = [&] {
    TDM Dm;
    ASSERT_TRUE(Start(Dm)) << m_sError;
    Dm.DataModuleDestroy();
  };
  const std::string sFirst = ReadAll(Db());
  {
    TDM Dm;
    ASSERT_TRUE(Start(Dm)) << m_sError;
    // The write test is undone, yet the file stays locked against every other connection.
    sqlite3* pOther = nullptr;
    sqlite3_open(Db().c_str(), &pOther);
    EXPECT_EQ(sqlite3_exec(pOther, "SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr, nullptr), SQLITE_BUSY);
    sqlite3_close(pOther);
    Dm.DataModuleDestroy();
  }
  ASSERT_TRUE(fs::exists(Bak(1)));
  EXPECT_TRUE(ReadAll(Bak(1)) == sFirst);
  EXPECT_TRUE(ReadAll(Db()) == sFirst);  // a start that changes nothing leaves the file as it was
  EXPECT_TRUE(SameModTime(Bak(1), Db()));
  EXPECT_FALSE(fs::exists(Bak(2)));

  // Nothing changed: the same backup stays, nothing is pushed out.
  const ino_t nInode = StatOf(Bak(1)).st_ino;
  StartAndEnd();
  EXPECT_EQ(StatOf(Bak(1)).st_ino, nInode);
  EXPECT_FALSE(fs::exists(Bak(2)));
  EXPECT_NE(LogText().find("Backup 01 still holds the database"), std::string::npos);

  // Changed since the copy: rotated, and 01 is the changed file.
  {
    TDM Dm;
    Dm.OpenDatabase(Db(), ReadDbSecrets(m_sRoot));
    Dm.DbExecSQL("UPDATE SETTINGS SET FCOMPANY = 'Zorg aan huis'");
    Dm.CloseDatabase();
  }
  const std::string sChanged = ReadAll(Db());
  StartAndEnd();
  EXPECT_TRUE(ReadAll(Bak(1)) == sChanged);
  EXPECT_TRUE(SameModTime(Bak(1), Db()));
  EXPECT_TRUE(ReadAll(Bak(2)) == sFirst);
  EXPECT_FALSE(fs::exists(Bak(3)));

  // A change of the same size with its old time put back (a tool that keeps times, a file
  // system with 2-second times): the first page, which every commit rewrites, tells.
  {
    const struct stat Before = StatOf(Db());
    TDM Dm;
    Dm.OpenDatabase(Db(), ReadDbSecrets(m_sRoot));
    Dm.DbExecSQL("UPDATE SETTINGS SET FCOMPANY = 'Zorg aan huiz'");
    Dm.CloseDatabase();
    ASSERT_EQ(StatOf(Db()).st_size, Before.st_size);
    const timespec Old[2] = {Before.st_atim, Before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, Db().c_str(), Old, 0), 0);
    ASSERT_TRUE(SameModTime(Bak(1), Db()));
  }
  const std::string sSameSize = ReadAll(Db());
  StartAndEnd();
  EXPECT_TRUE(ReadAll(Bak(1)) == sSameSize);
  EXPECT_TRUE(ReadAll(Bak(2)) == sChanged);

  // A file time that is not older than the copy's own change time proves nothing: a write
  // in the same clock tick as the copy would leave the time as it was.
  const timespec Later[2] = {{::time(nullptr) + 3600, 0}, {::time(nullptr) + 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Db().c_str(), Later, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, Bak(1).c_str(), Later, 0), 0);
  StartAndEnd();
  EXPECT_TRUE(fs::exists(Bak(4)));
  EXPECT_TRUE(ReadAll(Bak(2)) == sSameSize);
  // No temporary copy is left beside the backups.
  for (const auto& E : fs::directory_iterator(m_sRoot + "/DB"))
    EXPECT_EQ(E.path().filename().string().find(".tmp"), std::string::npos) << E.path();
}

TEST_F(TStartTest, IniDirWinsOverDataSubDir) {
  const std::string sIni = (m_TempDir.Path() / "elders").string();
  {
    TDM Dm;
    ASSERT_TRUE(Start(Dm, {"<IniDir= " + sIni + " >", "<DataSubDir=Sub>"})) << m_sError;
    EXPECT_EQ(Dm.m_sIniDir, sIni);
    EXPECT_EQ(Dm.m_sDataDir, sIni);
    EXPECT_TRUE(fs::exists(sIni + "/DB/Tovenlark.sdb"));
    Dm.DataModuleDestroy();
  }
  {
    TDM Dm;
    ASSERT_TRUE(Start(Dm, {"<DataSubDir= Sub >", "<DB.LockingMode=normal>"})) << m_sError;
    EXPECT_EQ(Dm.m_sIniDir, m_sRoot + "/Sub");
    EXPECT_TRUE(fs::exists(m_sRoot + "/Sub/DB/Tovenlark.sdb"));
    Dm.DataModuleDestroy();
  }
}

TEST_F(TStartTest, ConfiguredDataDirMustBeReachable) {
  fs::create_directories(m_sRoot);
  WriteTextFile(m_sRoot + "/Tovenlark.ini", "[General]\nDataDir=" + m_sHome + "/weg\n");
  TDM Dm;
  EXPECT_FALSE(Start(Dm));
  EXPECT_NE(m_sError.find("is niet bereikbaar.\r\r" + m_sHome + "/weg\r\r"), std::string::npos);
  EXPECT_TRUE(Dm.m_bForcedAbortFromCreate);
  Dm.DataModuleDestroy();
}

TEST_F(TStartTest, MultiSetupChoosesAnAdministration) {
  fs::create_directories(m_sRoot + "/MultiSetup/B");
  fs::create_directories(m_sRoot + "/MultiSetup/A");
  {
    m_Shell.nListChoice = 1;
    TDM Dm;
    ASSERT_TRUE(Start(Dm)) << m_sError;
    EXPECT_EQ(m_Shell.sListCaption, "Administraties");
    EXPECT_EQ(m_Shell.sListPrompt, "Selecteer een Tovenlark administratie");
    EXPECT_EQ(m_Shell.ListItems, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(Dm.m_sDataDir, m_sRoot + "/MultiSetup/B");
    EXPECT_TRUE(fs::exists(m_sRoot + "/MultiSetup/B/DB/Tovenlark.sdb"));
    Dm.DataModuleDestroy();
  }
  {
    m_Shell.nListChoice = -1;
    TDM Dm;
    ASSERT_TRUE(Start(Dm)) << m_sError;
    EXPECT_EQ(Dm.m_sDataDir, m_sRoot);
    EXPECT_EQ(m_Shell.nListShown, 2);
    Dm.DataModuleDestroy();
  }
}

TEST_F(TStartTest, SecondProcessIsRefusedWhileTheFirstRuns) {
  MakeHome();
  TDM Dm;
  ASSERT_TRUE(Start(Dm)) << m_sError;
  Dm.CheckStartBackup();
  const std::string sBak1 = ReadAll(Bak(1));
  ASSERT_FALSE(fs::exists(Bak(2)));
  const pid_t nPid = ::fork();
  ASSERT_GE(nPid, 0);
  if (nPid == 0) {
    TFakeDmShell Shell;
    TDM Second;
    Second.SetShellServices(&Shell);
    int nRc = 1;
    try {
      Second.DataModuleCreate({}, m_sHome);
    } catch (const std::exception& E) {
      if (std::string(E.what()).rfind("Tovenlark is al eerder geopend.\r\rDeze nieuwe instantie", 0) == 0 &&
          Second.m_bForcedAbortFromCreate)
        nRc = 0;
    }
    Second.DataModuleDestroy();
    ::_exit(nRc);
  }
  int nStatus = 0;
  ASSERT_EQ(::waitpid(nPid, &nStatus, 0), nPid);
  ASSERT_TRUE(WIFEXITED(nStatus));
  EXPECT_EQ(WEXITSTATUS(nStatus), 0);
  EXPECT_NE(LogText().find("DB already LOCKED!"), std::string::npos);
  // The refused start pushed no backup out.
  EXPECT_FALSE(fs::exists(Bak(2)));
  EXPECT_EQ(ReadAll(Bak(1)), sBak1);
  EXPECT_EQ(Dm.DbGetInt("SELECT FDB_VERSIE FROM SETTINGS"), DB_VERSION_NEW);
  Dm.DataModuleDestroy();
}

TEST_F(TStartTest, WrongKeyAndCorruptFileHaveTheirOwnWords) {
  MakeHome();
  {
    ::setenv(DB_KEY_ENV, "een andere sleutel", 1);
    TDM Dm;
    EXPECT_FALSE(Start(Dm));
    EXPECT_NE(m_sError.find("de sleutel past niet bij dit bestand"), std::string::npos) << m_sError;
    EXPECT_NE(m_sError.find("hetzelfde sleutelbestand (Tovenlark.dbkey)"), std::string::npos) << m_sError;
    EXPECT_NE(m_sError.find("Er is geen reservekopie"), std::string::npos) << m_sError;
    EXPECT_FALSE(fs::exists(Bak(1)));
    Dm.DataModuleDestroy();
    ::unsetenv(DB_KEY_ENV);
  }
  {
    WriteTextFile(Db(), "dit is geen database");
    TDM Dm;
    EXPECT_FALSE(Start(Dm));
    EXPECT_NE(m_sError.find("is beschadigd"), std::string::npos) << m_sError;
    EXPECT_NE(m_sError.find(m_sRoot + "/DB"), std::string::npos);
    // Without a backup there is nothing to put back: the office is sent to support.
    EXPECT_NE(m_sError.find("Er is geen reservekopie"), std::string::npos) << m_sError;
    EXPECT_NE(m_sError.find("Neem contact op met de ondersteuning."), std::string::npos) << m_sError;
    EXPECT_EQ(m_sError.find("reservekopie terug"), std::string::npos) << m_sError;
    EXPECT_FALSE(fs::exists(Bak(1)));
    Dm.DataModuleDestroy();
  }
}

// A refused file is neither written nor copied, and the advice names the newest
// backup that really is an administration.
TEST_F(TStartTest, AnEmptyOrForeignFileRotatesNoBackupAndTheMessageNamesTheNewestGoodOne) {
  MakeHome();
  MakeHome();  // backup 01 is a good copy now
  ASSERT_TRUE(fs::exists(Bak(1)));
  fs::copy_file(Bak(1), Bak(2));
  WriteTextFile(Bak(1), "");  // an empty copy an older start left behind
  const std::string sGood = ReadAll(Bak(2));
  struct TCase {
    const char* pName;
    std::function<void()> Make;
    const char* pWords;
  };
  const std::vector<TCase> Cases = {
      {"empty", [&] { WriteTextFile(Db(), ""); }, "is leeg (0 bytes)"},
      {"no administration",
       [&] {
         fs::remove(Db());
         TSqlConnection C;
         TSqlOpenParams P;
         P.sDatabase = Db();
         P.sPageKey = ReadDbSecrets(m_sRoot).sPageKey;
         P.bCreate = true;
         C.Open(P);
         C.ExecRaw("CREATE TABLE T (A INTEGER)");
       },
       "is geen Tovenlark administratie"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.pName);
    C.Make();
    const std::string sBefore = ReadAll(Db());
    for (int nStart = 0; nStart < 3; ++nStart) {
      TDM Dm;
      EXPECT_FALSE(Start(Dm));
      Dm.DataModuleDestroy();
    }
    EXPECT_NE(m_sError.find(C.pWords), std::string::npos) << m_sError;
    EXPECT_NE(m_sError.find("\"Tovenlark backup 02.bak\""), std::string::npos) << m_sError;
    EXPECT_EQ(ReadAll(Db()), sBefore);
    EXPECT_EQ(fs::file_size(Bak(1)), 0u);
    EXPECT_EQ(ReadAll(Bak(2)), sGood);
    EXPECT_FALSE(fs::exists(Bak(3)));
  }
}

// A database a newer program wrote is refused with its own words before any write or copy;
// one this version made opens.
TEST_F(TStartTest, ADatabaseOfANewerVersionIsRefusedUnchangedAndOneOfThisVersionOpens) {
  MakeHome();
  MakeHome();  // this version's own file opens, and backup 01 is taken
  {
    TSqlConnection C;
    TSqlOpenParams P;
    P.sDatabase = Db();
    P.sPageKey = ReadDbSecrets(m_sRoot).sPageKey;
    C.Open(P);
    C.ExecRaw(FormatUS("UPDATE SETTINGS SET FDB_VERSIE = %d", DB_VERSION_NEW + 1));
  }
  const std::string sBefore = ReadAll(Db());
  const std::string sBak1 = ReadAll(Bak(1));
  TDM Dm;
  EXPECT_FALSE(Start(Dm));
  EXPECT_TRUE(Dm.InitFailed());
  Dm.DataModuleDestroy();
  EXPECT_EQ(m_sError, FormatUS("De Tovenlark database is bijgewerkt door een nieuwere versie van Tovenlark "
                               "(databaseversie %d; deze versie kent databaseversies tot en met %d) en kan met deze "
                               "versie niet geopend worden.\r\r%s\r\rInstalleer de nieuwste versie van Tovenlark op "
                               "deze computer. Er is niets gewijzigd.",
                               DB_VERSION_NEW + 1, DB_VERSION_NEW, Db()));
  EXPECT_EQ(ReadAll(Db()), sBefore);
  EXPECT_EQ(ReadAll(Bak(1)), sBak1);
  EXPECT_FALSE(fs::exists(Bak(2)));
  for (const auto& E : fs::directory_iterator(m_sRoot + "/DB"))
    EXPECT_EQ(E.path().filename().string().find(" LAST v"), std::string::npos) << E.path();
}

// Answers True when the database opens and reads with this key.
bool OpensWithKey(const std::string& sDbFile, const std::string& sKey) {
  try {
    TSqlConnection C;
    TSqlOpenParams P;
    P.sDatabase = sDbFile;
    P.sPageKey = sKey;
    C.Open(P);
    TSqlStatement Q(C, "SELECT FDB_VERSIE FROM SETTINGS");
    return Q.Step() && Q.ColumnInt(0) > 0;
  } catch (const std::exception&) {
    return false;
  }
}

size_t CountOf(const std::string& s, const std::string& sWhat) {
  size_t n = 0;
  for (size_t i = s.find(sWhat); i != std::string::npos; i = s.find(sWhat, i + 1)) ++n;
  return n;
}

// A new administration gets its own random key in an owner-only key file.
TEST_F(TStartTest, AFreshHomeWritesItsOwnRandomKeyFile) {
  const std::string sKeyFile = m_sRoot + "/" + DB_KEY_FILE_NAME;
  std::vector<std::string> Keys;
  for (int nHome = 0; nHome < 2; ++nHome) {
    SCOPED_TRACE(nHome);
    fs::remove_all(m_sRoot);
    MakeHome();
    ASSERT_TRUE(fs::exists(sKeyFile));
    struct stat St {};
    ASSERT_EQ(::stat(sKeyFile.c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 0777, 0600u);
    const TDbSecrets S = ReadDbSecrets(m_sRoot);
    EXPECT_FALSE(UsesDefaultDbKey(S));
    EXPECT_GE(S.sPageKey.size(), 32u);
    EXPECT_TRUE(OpensWithKey(Db(), S.sPageKey));
    EXPECT_FALSE(OpensWithKey(Db(), DefaultDbSecrets().sPageKey));
    MakeHome();  // the second start opens it with the file's key
    EXPECT_EQ(ReadDbSecrets(m_sRoot).sPageKey, S.sPageKey);
    EXPECT_EQ(LogText().find(S.sPageKey), std::string::npos);
    EXPECT_EQ(LogText().find("installation default key"), std::string::npos);
    Keys.push_back(S.sPageKey);
  }
  EXPECT_NE(Keys[0], Keys[1]);
}

// A key from the environment writes no key file; a database made with the
// shared default still opens without it, with one warning per start.
TEST_F(TStartTest, TheEnvironmentKeyWritesNoFileAndTheDefaultKeyStillOpensWithAWarning) {
  const std::string sDefault = DefaultDbSecrets().sPageKey;
  ::setenv(DB_KEY_ENV, sDefault.c_str(), 1);
  MakeHome();
  EXPECT_FALSE(fs::exists(m_sRoot + "/" + DB_KEY_FILE_NAME));
  ::unsetenv(DB_KEY_ENV);
  const size_t nBefore = CountOf(LogText(), "installation default key");
  MakeHome();
  EXPECT_FALSE(fs::exists(m_sRoot + "/" + DB_KEY_FILE_NAME));
  EXPECT_TRUE(OpensWithKey(Db(), sDefault));
  const std::string sLog = LogText();
  EXPECT_EQ(CountOf(sLog, "installation default key"), nBefore + 1);
  EXPECT_EQ(sLog.find(sDefault), std::string::npos);
}

unsigned ModeOf(const std::string& sPath) {
  struct stat St {};
  return ::lstat(sPath.c_str(), &St) == 0 ? St.st_mode & 07777 : 01;
}

// The data tree holds client data: owner only, whatever the umask the program got.
TEST_F(TStartTest, TheDataTreeIsOwnerOnlyAndAnOlderWideTreeIsTightenedOnce) {
  ::umask(022);
  MakeHome();
  ::umask(022);
  MakeHome();  // takes backup 01
  const std::vector<std::string> Dirs = {"DB", "Inbox", "InboxArchive", "Outbox", "OutboxArchive", "Trash", "Reports"};
  for (const std::string& d : Dirs) EXPECT_EQ(ModeOf(m_sRoot + "/" + d), 0700u) << d;
  for (const std::string& f : {Db(), Bak(1), m_sRoot + "/DB/Tovenlark_Local.Settings"})
    EXPECT_EQ(ModeOf(f), 0600u) << f;
  // As an older version left it.
  ::umask(022);
  for (const std::string& d : Dirs) fs::permissions(m_sRoot + "/" + d, fs::perms(0755));
  for (const std::string& f : {Db(), Bak(1)}) fs::permissions(f, fs::perms(0644));
  WriteTextFile(m_sRoot + "/Inbox/oud bericht.xml", "<a/>");
  fs::permissions(m_sRoot + "/Inbox/oud bericht.xml", fs::perms(0644));
  fs::create_symlink("/etc/hostname", m_sRoot + "/Reports/link");
  MakeHome();
  MakeHome();
  for (const std::string& d : Dirs) EXPECT_EQ(ModeOf(m_sRoot + "/" + d), 0700u) << d;
  // The unchanged file keeps its backup 01, which is tightened where it lies.
  EXPECT_FALSE(fs::exists(Bak(2)));
  for (const std::string& f : {Db(), Bak(1), m_sRoot + "/Inbox/oud bericht.xml"}) EXPECT_EQ(ModeOf(f), 0600u) << f;
  const std::string sLog = LogText();
  const std::string sLine = "files and folders set to owner only";
  ASSERT_NE(sLog.find(sLine), std::string::npos);
  EXPECT_EQ(sLog.find(sLine, sLog.find(sLine) + 1), std::string::npos);  // the next start had nothing to do
}

TEST_F(TStartTest, OlderLayoutMovesOnlyTheProgramsFiles) {
  MakeHome();
  fs::rename(Db(), m_sRoot + "/Tovenlark.sdb");
  fs::rename(m_sRoot + "/DB/Tovenlark_Local.Settings", m_sRoot + "/Tovenlark_Local.Settings");
  fs::remove_all(m_sRoot + "/DB");
  WriteTextFile(m_sRoot + "/Tovenlark backup 01.bak", "oud");
  WriteTextFile(m_sRoot + "/notities.txt", "van de gebruiker");
  WriteTextFile(m_sRoot + "/Tovenlark.ini", "[General]\nDefaultUser=Anna\n");
  TDM Dm;
  ASSERT_TRUE(Start(Dm)) << m_sError;
  Dm.CheckStartBackup();
  EXPECT_EQ(m_Shell.Confirms.size(), 1u);  // only the first start asked
  EXPECT_TRUE(fs::exists(Db()));
  EXPECT_EQ(ReadAll(Bak(2)), "oud");
  EXPECT_TRUE(fs::exists(m_sRoot + "/notities.txt"));
  EXPECT_TRUE(fs::exists(m_sRoot + "/Tovenlark.ini"));
  EXPECT_FALSE(fs::exists(m_sRoot + "/DB/notities.txt"));
  EXPECT_EQ(Dm.Login.m_sUsername, "Anna");
  Dm.DataModuleDestroy();
}

TEST_F(TStartTest, ShutdownAfterAFailedStartReadsNothing) {
  MakeHome();
  // A key file others may read fails the start before the database opens,
  // without the forced-abort flag.
  WriteTextFile(m_sRoot + "/" + DB_KEY_FILE_NAME, "key");
  fs::permissions(m_sRoot + "/" + DB_KEY_FILE_NAME, fs::perms::owner_read | fs::perms::group_read);
  TDM Dm;
  EXPECT_FALSE(Start(Dm));
  EXPECT_FALSE(Dm.m_bForcedAbortFromCreate);
  EXPECT_TRUE(Dm.InitFailed());
  Dm.DataModuleDestroy();
  EXPECT_FALSE(Dm.dbLocal.IsOpen());
  EXPECT_TRUE(m_Shell.Warnings.empty());
}

TEST_F(TStartTest, ExtraBackupsRotateOverFortyInTheAutoBakDir) {
  MakeHome();
  const std::string sBak = m_sHome + "/extra";
  auto ExtraName = [&](int n) {
    char s[64];
    std::snprintf(s, sizeof s, "/Tovenlark backup %.2d.bak", n);
    return sBak + s;
  };
  fs::create_directories(sBak);
  for (int i = 1; i <= 40; ++i) WriteTextFile(ExtraName(i), "x" + std::to_string(i));
  TDM Dm;
  ASSERT_TRUE(Start(Dm)) << m_sError;
  Dm.DbExecSQL("UPDATE SETTINGS SET FAUTOBAK_DIR = :P1", {sBak});
  Dm.DataModuleDestroy();
  EXPECT_EQ(ReadAll(ExtraName(1)), ReadAll(Db()));
  EXPECT_EQ(ReadAll(ExtraName(2)), "x1");
  EXPECT_EQ(ReadAll(ExtraName(40)), "x39");
  EXPECT_FALSE(fs::exists(sBak + "/Tovenlark backup 41.bak"));
  EXPECT_TRUE(m_Shell.Warnings.empty());
}

TEST_F(TStartTest, UnreachableAutoBakDirWarnsOnlyWithoutSync) {
  MakeHome();
  WriteTextFile(m_sHome + "/bestand", "x");
  const std::string sBak = m_sHome + "/bestand/extra";
  for (bool bEnabled : {false, true}) {
    SCOPED_TRACE(bEnabled);
    TFakeSyncThread::TLog SyncLog;
    SetDmSyncThreadFactory(
        [&](const TDmSyncThreadParams&) { return std::make_unique<TFakeSyncThread>(SyncLog, bEnabled, bEnabled); });
    m_Shell.Warnings.clear();
    TDM Dm;
    ASSERT_TRUE(Start(Dm)) << m_sError;
    Dm.DbExecSQL("UPDATE SETTINGS SET FAUTOBAK_DIR = :P1", {sBak});
    Dm.DataModuleDestroy();
    if (!bEnabled) {
      ASSERT_EQ(m_Shell.Warnings.size(), 1u);
      EXPECT_NE(m_Shell.Warnings[0].find("De Extra backup locatie " + sBak + " is niet toegankelijk!"),
                std::string::npos);
    } else {
      // The failing terminate is reported; the unreachable directory is not.
      ASSERT_EQ(m_Shell.Warnings.size(), 1u);
      EXPECT_NE(m_Shell.Warnings[0].find("Cloud-Synchronisatie"), std::string::npos);
    }
  }
}

TEST_F(TStartTest, ConfiguredDataDirIsSharedInTheNormalMode) {
  const std::string sShared = m_sHome + "/gedeeld";
  fs::create_directories(sShared);
  fs::create_directories(m_sRoot);
  WriteTextFile(m_sRoot + "/Tovenlark.ini", "[General]\nDataDir=" + sShared + "\n");
  TDM First, Second;
  ASSERT_TRUE(Start(First)) << m_sError;
  EXPECT_EQ(First.m_sDataDir, sShared);
  ASSERT_TRUE(Start(Second)) << m_sError;
  EXPECT_FALSE(Second.InitFailed());
  // The lock file stays while one of them still holds its lock.
  const std::string sLock = sShared + "/DB/Tovenlark.sdb.lock";
  Second.DataModuleDestroy();
  EXPECT_TRUE(fs::exists(sLock));
  First.DataModuleDestroy();
  EXPECT_FALSE(fs::exists(sLock));
}

// The lock file is there while an instance runs and goes at its close; one a crash left
// behind holds no lock and keeps no start out.
TEST_F(TStartTest, TheLockFileIsThereOnlyWhileAnInstanceRuns) {
  const std::string sLock = Db() + ".lock";
  MakeHome();
  EXPECT_FALSE(fs::exists(sLock));
  WriteTextFile(sLock, "");
  {
    TDM Dm;
    ASSERT_TRUE(Start(Dm)) << m_sError;
    EXPECT_TRUE(fs::exists(sLock));
    // A second instance is refused and leaves the running one's file.
    TDM Second;
    EXPECT_FALSE(Start(Second));
    EXPECT_EQ(m_sError.rfind("Tovenlark is al eerder geopend.", 0), 0u) << m_sError;
    Second.DataModuleDestroy();
    EXPECT_TRUE(fs::exists(sLock));
    Dm.DataModuleDestroy();
  }
  EXPECT_FALSE(fs::exists(sLock));
  // After a refused database (a newer version) the close removes it as well.
  {
    TDM Dm;
    ASSERT_TRUE(Start(Dm)) << m_sError;
    Dm.DbExecSQL(FormatUS("UPDATE SETTINGS SET FDB_VERSIE = %d", DB_VERSION_NEW + 1));
    Dm.DataModuleDestroy();
  }
  TDM Newer;
  EXPECT_FALSE(Start(Newer));
  EXPECT_EQ(m_sError.rfind("De Tovenlark database is bijgewerkt door een nieuwere versie", 0), 0u) << m_sError;
  Newer.DataModuleDestroy();
  EXPECT_FALSE(fs::exists(sLock));
}

// A start between the lock file's open and its lock while the last instance closes: that one
// removes the file while it still holds the lock, and the start takes its lock on a new file.
TEST_F(TStartTest, AStartWhileTheLastInstanceRemovesTheLockFileTakesANewOne) {
  const std::string sLock = Db() + ".lock";
  MakeHome();
  TDM Last;
  ASSERT_TRUE(Start(Last)) << m_sError;
  TDM Next;
  int nOpened = 0;
  Next.OnDbLockFileOpened = [&] {
    if (++nOpened > 1) return;
    // As the last close does: the database closed, the file removed, its lock still held.
    Last.dbLocal.Close();
    EXPECT_TRUE(fs::remove(sLock));
  };
  ASSERT_TRUE(Start(Next)) << m_sError;
  EXPECT_EQ(nOpened, 2);
  Last.DataModuleDestroy();
  // The new file is Next's: it keeps a further start out and goes at Next's close.
  EXPECT_TRUE(fs::exists(sLock));
  TDM Third;
  EXPECT_FALSE(Start(Third));
  EXPECT_EQ(m_sError.rfind("Tovenlark is al eerder geopend.", 0), 0u) << m_sError;
  Third.DataModuleDestroy();
  Next.DataModuleDestroy();
  EXPECT_FALSE(fs::exists(sLock));
}
