/*
 * Exercises moving an administration's data folder, and choosing a backup folder, from the dialogs
 * through to the copied tree and the ini entry. A scripted dialog object plays the user: it hands
 * out a preset folder and preset answers, and keeps what was asked and shown. The fixture lays out
 * a current folder beside an open database and ties both into the request given to ChangeDataDir.
 * The folder and the answers must be set before that call; afterwards the result, the recorded
 * dialogs, the ini and the disk are compared. The last test starts a data module of its own
 * instead of using the fixture's.
 */
#include "database/DmDataFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "components/ZQUtils_Files.h"
#include "platform/base/ZqError.h"
#include "support/DbFixture.h"
#include "support/FakeDmShell.h"
#include "support/TestRoles.h"
#include "support/TestSupport.h"
#include "support/ZqOsFakes.h"

namespace fs = std::filesystem;

namespace {

// Answers the dialogs from a script and records what was asked.
class TScriptedFolderDialogs final : public IDataFolderDialogs {
 public:
  TScriptedFolderDialogs() { Roles.bAnswerOk = false; }  // once the script has run out: Cancel
  IZqQuestions& Questions() override { return Roles; }
  // An empty sFolder plays a user who cancels the folder dialog. The title and start folder are
  // recorded in that case too, and sChosen is overwritten with the empty string.
  bool ChooseFolder(const std::string& sTitle, const std::string& sStartDir, std::string& sChosen) override {
    Titles.push_back(sTitle);
    StartDirs.push_back(sStartDir);
    sChosen = sFolder;
    return !sFolder.empty();
  }

  TTestRoles Roles;
  std::string sFolder;
  std::vector<std::string> Titles, StartDirs;
};

class DataFolderTest : public TDbFixture {
 protected:
  void SetUp() override {
    TDbFixture::SetUp();
    // The fixture's database stands for the administration in <tmp>/Tovenlark.
    m_sCur = (m_TempDir.Path() / "Tovenlark").string();
    fs::create_directories(m_sCur + "/DB");
    fs::create_directories(m_sCur + "/Outbox/Archive");
    WriteTextFile(m_sCur + "/Outbox/Archive/a.xml", "<a/>");
    // Plain text on purpose: a move that copied this file instead of the open database would leave
    // a target that cannot be opened with the key.
    WriteTextFile(m_sCur + "/DB/" + DB_FILE_NAME, "not the live database");
    m_sIni = (m_TempDir.Path() / "Tovenlark.ini").string();
    // Marker row that exists only in the open database; finding it in the target shows where the
    // copy came from.
    m_Dm->DbExecSQL("INSERT INTO PRODCODES (FCODE, FCAT, FNAME) VALUES ('02A01', 2, '02A01 x')");
  }
  // Probe and BeforeCopy keep their defaults here; a test that needs others sets them on the
  // returned object. CopyDatabase captures the fixture, so the request must not outlive it.
  TDataDirChange Change() {
    TDataDirChange C;
    C.sCurrentDataDir = m_sCur;
    C.sIniFile = m_sIni;
    C.CopyDatabase = [this](const std::string& sDest) {
      BackupOpenDatabase(m_Dm->dbLocal, sDest, m_Secrets.sPageKey);
    };
    return C;
  }
  std::string IniDataDir() { return IniReadStr(m_sIni, "General", "DataDir", "<none>"); }
  // Gives "" when nothing is thrown, so comparing with an expected message also fails if the
  // refusal does not come. Exceptions of other types pass through to the test framework.
  std::string Error(const std::function<void()>& Fn) {
    try {
      Fn();
    } catch (const EZqError& e) {
      return e.what();
    }
    return "";
  }
  std::string m_sCur, m_sIni;
  TScriptedFolderDialogs Dlg;
  std::string sNew;
};

}  // namespace

// The name counts in any letter case, as part of a longer folder name, and higher up in the path:
// /data/Tovenlark/sub stays as it is. A last folder called DB is refused in any case, with or
// without a closing slash.
TEST(DataFolderTargets, TovenlarkIsAppendedWhereMissingAndDbIsRefused) {
  EXPECT_EQ("/data/Tovenlark", DataDirTargetOf("/data"));
  EXPECT_EQ("/data/Tovenlark", DataDirTargetOf("/data/"));
  EXPECT_EQ("/data/mijnTOVENLARK", DataDirTargetOf("/data/mijnTOVENLARK"));
  EXPECT_EQ("/data/Tovenlark/sub", DataDirTargetOf("/data/Tovenlark/sub"));
  for (const char* s : {"/data/Tovenlark/DB", "/data/db/", "/x/Db"})
    EXPECT_THROW(DataDirTargetOf(s), EZqError) << s;
  EXPECT_EQ("/bak/TovenlarkBackup", BackupDirOf("/bak"));
  EXPECT_EQ("/bak/tovenlark-b", BackupDirOf("/bak/tovenlark-b"));
}

TEST_F(DataFolderTest, MovesTheAdministrationWithALiveDatabaseSnapshot) {
  const std::string sChosen = (m_TempDir.Path() / "nieuw").string();
  Dlg.sFolder = sChosen;
  // The first answer accepts the opening warning, the second the move question that follows the
  // folder choice.
  Dlg.Roles.Answers = {true, true};
  ASSERT_TRUE(ChangeDataDir(Dlg, Change(), sNew));
  const std::string sTarget = sChosen + "/Tovenlark";
  EXPECT_EQ(sTarget, sNew);
  EXPECT_EQ(sTarget, IniDataDir());
  EXPECT_EQ(m_sCur, Dlg.StartDirs.at(0));
  EXPECT_EQ("<a/>", ReadTextFile(sTarget + "/Outbox/Archive/a.xml"));
  EXPECT_FALSE(fs::exists(sTarget + "/" + DATA_DIR_TEST_FILE));
  ASSERT_EQ(2u, Dlg.Roles.Asked.size());
  EXPECT_NE(std::string::npos, Dlg.Roles.Asked[1].second.find("Uw huidige administratie zal naar onderstaande"));
  EXPECT_EQ("Tovenlark zal nu worden afgesloten.\rNa opnieuw opstarten wordt de nieuwe data locatie gebruikt.",
            Dlg.Roles.Shown.back().second);
  // The copy is the open database itself, readable with the same key.
  TSqlConnection Copy;
  TSqlOpenParams P;
  P.sDatabase = sTarget + "/DB/" + DB_FILE_NAME;
  P.sPageKey = m_Secrets.sPageKey;
  Copy.Open(P);
  TSqlStatement Q(Copy, "SELECT COUNT(*) FROM PRODCODES WHERE FCODE = '02A01'");
  ASSERT_TRUE(Q.Step());
  EXPECT_EQ(1, Q.ColumnInt(0));
  // The old folder stays.
  EXPECT_TRUE(fs::exists(m_sCur + "/Outbox/Archive/a.xml"));
}

TEST_F(DataFolderTest, TheNewTreeIsOnDiskBeforeTheIniNamesIt) {
  const std::string sChosen = (m_TempDir.Path() / "nieuw").string();
  Dlg.sFolder = sChosen;
  Dlg.Roles.Answers = {true, true};
  // Must exist before the change starts, as the checks below compare positions among the steps it
  // recorded.
  TDiskStepLog Log;
  ASSERT_TRUE(ChangeDataDir(Dlg, Change(), sNew));
  const size_t nIni = Log.RenameTo(m_sIni);
  ASSERT_NE(nIni, TDiskStepLog::npos);
  // The iterator yields only what lies below sNew, so sNew itself and the chosen parent, which the
  // move also had to make, are added by hand.
  std::vector<fs::path> Tree{sChosen, sNew};
  for (const auto& E : fs::recursive_directory_iterator(sNew)) Tree.push_back(E.path());
  // Seven is the chosen folder, Tovenlark, DB, the database, Outbox, Archive and a.xml. The
  // minimum keeps the loop from passing on a tree that was hardly copied.
  ASSERT_GE(Tree.size(), 7u);  // the folders, the archived file and the database
  for (const fs::path& P : Tree) {
    const std::string s = P.string();
    SCOPED_TRACE(s);
    if (fs::is_directory(P)) {
      // Made and synced into its parent.
      const size_t nMade = Log.After(TDiskStepLog::npos, TZqDiskStep::dsFolderMade, s);
      // The search for the sync starts at this position, so a sync of the parent from before the
      // folder was made does not count.
      ASSERT_NE(nMade, TDiskStepLog::npos);
      EXPECT_LT(Log.After(nMade, TZqDiskStep::dsFolderSynced, P.parent_path().string()), nIni);
    } else {
      // Named, and its folder synced after; the engine flushes the database itself.
      EXPECT_LT(Log.FolderSyncedAfterRename(s), nIni);
      if (P.filename() != DB_FILE_NAME) {
        EXPECT_TRUE(Log.FlushedBeforeRename(s));
      }
    }
  }
}

TEST_F(DataFolderTest, DbFolderIsRefusedBeforeAnythingIsCreated) {
  const std::string sChosen = (m_TempDir.Path() / "elders" / "DB").string();
  Dlg.sFolder = sChosen;
  Dlg.Roles.Answers = {true, true};
  EXPECT_EQ("LET OP: Kies NIET de 'DB' map als doel, maar de bovenliggende map die 'DB', 'Inbox', 'Outbox', etc. bevat!",
            Error([&] { ChangeDataDir(Dlg, Change(), sNew); }));
  // Even the parent of the refused folder must be absent, so the name is judged before any
  // directory is made.
  EXPECT_FALSE(fs::exists(m_TempDir.Path() / "elders"));
  EXPECT_EQ("<none>", IniDataDir());
}

TEST_F(DataFolderTest, SameFolderOrItsParentChangesNothing) {
  // Three spellings of one place: the folder itself, its parent, which gets /Tovenlark appended
  // and so ends at the same folder, and the folder with a closing slash.
  for (const std::string& s : {m_sCur, m_TempDir.Path().string(), m_sCur + "/"}) {
    Dlg.sFolder = s;
    Dlg.Roles.Answers = {true, true};
    // The dialog object is shared by all rounds; without clearing, the second round would count
    // two messages.
    Dlg.Roles.Shown.clear();
    EXPECT_FALSE(ChangeDataDir(Dlg, Change(), sNew));
    ASSERT_EQ(1u, Dlg.Roles.Shown.size()) << s;
    EXPECT_EQ(0u, Dlg.Roles.Shown[0].second.find("De geselecteerde locatie is HETZELFDE als de bestaande locatie:\r\r"));
  }
  EXPECT_EQ("<none>", IniDataDir());
}

TEST_F(DataFolderTest, ExistingAdministrationIsAdoptedWithoutCopying) {
  // The name already contains Tovenlark, so nothing is appended and the existing database is found
  // right there.
  const std::string sTarget = (m_TempDir.Path() / "Tovenlark2").string();
  fs::create_directories(sTarget + "/DB");
  WriteTextFile(sTarget + "/DB/" + DB_FILE_NAME, "their database");
  Dlg.sFolder = sTarget;
  Dlg.Roles.Answers = {true, true};
  ASSERT_TRUE(ChangeDataDir(Dlg, Change(), sNew));
  EXPECT_NE(std::string::npos, Dlg.Roles.Asked[1].second.find("bevat al een administratie"));
  EXPECT_EQ("their database", ReadTextFile(sTarget + "/DB/" + DB_FILE_NAME));
  EXPECT_FALSE(fs::exists(sTarget + "/Outbox"));
  EXPECT_EQ(sTarget, IniDataDir());
}

TEST_F(DataFolderTest, CancelAtAnyQuestionLeavesEverythingAsItWas) {
  const std::string sChosen = (m_TempDir.Path() / "nieuw").string();
  Dlg.sFolder = sChosen;
  // Stops at the opening warning in the first round and at the move question in the second; the
  // empty folder below covers a cancelled folder dialog.
  for (TScriptedAnswers<bool> Answers : {TScriptedAnswers<bool>{false}, TScriptedAnswers<bool>{true, false}}) {
    Dlg.Roles.Answers = Answers;
    EXPECT_FALSE(ChangeDataDir(Dlg, Change(), sNew));
  }
  Dlg.sFolder.clear();
  Dlg.Roles.Answers = {true};
  EXPECT_FALSE(ChangeDataDir(Dlg, Change(), sNew));
  EXPECT_EQ("<none>", IniDataDir());
  EXPECT_FALSE(fs::exists(sChosen + "/Tovenlark/Outbox"));
}

TEST_F(DataFolderTest, ReadOnlyTargetIsRefusedAtTheFirstSteps) {
  // A folder that accepts no new file: the write leaves nothing behind.
  TDataDirChange C = Change();
  C.Probe.WriteValue = [](const std::string&, int32_t) { throw EZqError("Permission denied"); };
  Dlg.sFolder = (m_TempDir.Path() / "alleenlezen").string();
  // Each try fails before the move question and so uses one answer; these two serve both tries.
  Dlg.Roles.Answers = {true, true};
  EXPECT_EQ("De geselecteerde map voldoet niet!\rU heeft hier geen rechten om bestanden aan te maken.)",
            Error([&] { ChangeDataDir(Dlg, C, sNew); }));
  // A leftover test file that cannot be deleted fails the first step.
  C.Probe.DeleteFile = [](const std::string&) { return false; };
  EXPECT_EQ("De geselecteerde map voldoet niet!\rU heeft hier geen rechten om bestanden te VERWIJDEREN.)",
            Error([&] { ChangeDataDir(Dlg, C, sNew); }));
  EXPECT_EQ(2u, Dlg.Roles.Asked.size());  // only the opening warning of each try, never the move question
  EXPECT_EQ("<none>", IniDataDir());
  EXPECT_FALSE(fs::exists(m_TempDir.Path() / "alleenlezen" / "Tovenlark" / "Outbox"));
}

TEST_F(DataFolderTest, ReadOnlyFolderOnDisk) {
  if (geteuid() == 0) GTEST_SKIP() << "the super-user may write in read-only folders";
  const fs::path Ro = m_TempDir.Path() / "ro" / "Tovenlark";
  fs::create_directories(Ro);
  // Without write permission no file can be made in the folder. It holds no leftover test file,
  // and the expected message shows that a missing one does not fail the delete step.
  fs::permissions(Ro, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ("De geselecteerde map voldoet niet!\rU heeft hier geen rechten om bestanden aan te maken.)",
            Error([&] { CheckDataDirRights(Ro.string()); }));
  fs::permissions(Ro, fs::perms::owner_all);
}

TEST_F(DataFolderTest, BackupFolderChoice) {
  Dlg.sFolder = "/mnt/usb";
  std::string sBak;
  ASSERT_TRUE(ChooseBackupDir(Dlg, "/oud", sBak));
  EXPECT_EQ("/mnt/usb/TovenlarkBackup", sBak);
  EXPECT_EQ("/oud", Dlg.StartDirs.at(0));
  EXPECT_EQ("Selecteer de map waar de extra backups moeten worden opgeslagen", Dlg.Titles.at(0));
  Dlg.sFolder.clear();
  EXPECT_FALSE(ChooseBackupDir(Dlg, "/oud", sBak));
}

TEST(DataFolderUnfinished, WritersTemporaryFilesAreKnownByName) {
  // After .tmp- exactly six characters must follow: a1B2c3 matches, while 12345 and 1234567 below
  // do not. The .part form needs the leading ~ as well, so neither ~a.xml nor b.part matches.
  for (const char* s : {"Tovenlark backup 01.bak.tmp-a1B2c3", "Tovenlark backup 01.bak.new",
                        "~2024-03-15 WMO323 DC1 CID-{x}.xml.part"})
    EXPECT_TRUE(IsUnfinishedFileName(s)) << s;
  for (const char* s : {"Tovenlark backup 01.bak", "a.xml", "x.tmp-12345", "x.tmp-1234567", "~a.xml", "b.part",
                        "Tovenlark.sdb"})
    EXPECT_FALSE(IsUnfinishedFileName(s)) << s;
}

class DataFolderAfterStartTest : public TTvlTest {};

// Right after a start its copy of the database may still be checked beside the window: the
// move waits for it, takes it as backup 01, and copies no file under a writer's temporary name.
TEST_F(DataFolderAfterStartTest, TheMoveWaitsForTheStartsBackupAndCopiesNoTemporaryFile) {
  const std::string sHome = (m_TempDir.Path() / "thuis").string();
  TFakeDmShell Shell;
  {
    // A first start and stop in the empty home leaves an administration behind, so the second
    // start finds an existing database. The scope ends this module before the next one opens the
    // same folder.
    TDM Dm;
    Dm.SetShellServices(&Shell);
    Dm.DataModuleCreate({}, sHome);
    Dm.DataModuleDestroy();
  }
  TDM Dm;
  Dm.SetShellServices(&Shell);
  Dm.DataModuleCreate({}, sHome);
  ASSERT_FALSE(Dm.InitFailed()) << Dm.InitError();
  Dm.BeginStartBackupCheck(nullptr);
  TDataDirChange C;
  C.sCurrentDataDir = Dm.m_sDataDir;
  C.sIniFile = Dm.IniFilename();
  C.CopyDatabase = [&](const std::string& sDest) {
    BackupOpenDatabase(Dm.dbLocal, sDest, ReadDbSecrets(Dm.KeyDir()).sPageKey);
  };
  // Completes the check begun above before the files are copied, so the backup has its final name
  // by then and is not passed over as unfinished.
  C.BeforeCopy = [&] { Dm.CheckStartBackup(); };
  TScriptedFolderDialogs Dlg;
  Dlg.sFolder = (m_TempDir.Path() / "stick").string();
  Dlg.Roles.Answers = {true, true};
  std::string sNew;
  ASSERT_TRUE(ChangeDataDir(Dlg, C, sNew));
  EXPECT_TRUE(fs::is_regular_file(sNew + "/DB/Tovenlark backup 01.bak"));
  for (const auto& E : fs::recursive_directory_iterator(sNew))
    EXPECT_FALSE(IsUnfinishedFileName(E.path().filename().string())) << E.path();
  Dm.DataModuleDestroy();
}
