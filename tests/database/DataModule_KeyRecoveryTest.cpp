#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DbKeyRecovery.h"
#include "platform/crypto/ZqPasswordHash.h"
#include "support/FakeDmShell.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

const char* kPassword = "Herstel-2026!";

// An office's laptop with an extra backup folder on a stick, and new computers that have
// nothing but that folder.
class TKeyRecoveryTest : public TTvlTest {
 protected:
  void SetUp() override {
    TTvlTest::SetUp();
    SetPasswordHashCost(TPwHashCost::phcMinimal);
    m_sStick = (m_TempDir.Path() / "usb" / "TovenlarkBackup").string();
  }
  void TearDown() override {
    SetPasswordHashCost(TPwHashCost::phcInteractive);
    TTvlTest::TearDown();
  }
  std::string Home(const std::string& sName) const { return (m_TempDir.Path() / sName).string(); }
  static std::string Root(const std::string& sHome) { return sHome + "/Tovenlark"; }
  static std::string KeyFile(const std::string& sHome) { return Root(sHome) + "/" + DB_KEY_FILE_NAME; }
  static std::string DbOf(const std::string& sHome) { return Root(sHome) + "/DB/Tovenlark.sdb"; }
  bool Start(TDM& Dm, const std::string& sHome, TFakeDmShell& Shell) {
    Dm.SetShellServices(&Shell);
    try {
      Dm.DataModuleCreate({}, sHome);
      return true;
    } catch (const std::exception& E) {
      m_sError = E.what();
      return false;
    }
  }
  // Rows per table: what "all its rows" means here.
  static std::map<std::string, int32_t> RowCounts(TDM& Dm) {
    std::map<std::string, int32_t> Counts;
    TSqlStatement Q(Dm.dbLocal, "SELECT name FROM sqlite_master WHERE type = 'table'");
    while (Q.Step()) Counts[Q.ColumnText(0)] = 0;
    for (auto& [sTable, n] : Counts) n = Dm.DbGetInt("SELECT COUNT(*) FROM \"" + sTable + "\"");
    return Counts;
  }
  // The laptop: works, chooses the folder and the recovery password, closes.
  void MakeOldLaptop() {
    TFakeDmShell Shell;
    TDM Dm;
    ASSERT_TRUE(Start(Dm, Home("oud"), Shell)) << m_sError;
    for (int i = 1; i <= 3; ++i)
      Dm.DbExecSQL("INSERT INTO GEMEENTEN (FCODE, FNAAM) VALUES (:P1, :P2)", {std::to_string(i), Format("Gemeente %d", i)});
    Dm.DbExecSQL("UPDATE SETTINGS SET FAUTOBAK_DIR = :P1", {m_sStick});
    Shell.NewPasswords = {{"kort", "kort"}, {"lang genoeg 1", "lang genoeg 2"}, {kPassword, kPassword}};
    ASSERT_TRUE(Dm.ChooseKeyRecoveryPassword(Dm.KeyWhereaboutsText()));
    // The office first reads where the key is; a short and an unequal pair are refused.
    ASSERT_EQ(Shell.Confirms.size(), 2u);
    EXPECT_NE(Shell.Confirms[1].find("staat op deze computer in het bestand " + KeyFile(Home("oud"))),
              std::string::npos);
    ASSERT_EQ(Shell.Warnings.size(), 2u);
    EXPECT_NE(Shell.Warnings[0].find("minstens 8 tekens"), std::string::npos);
    EXPECT_NE(Shell.Warnings[1].find("niet gelijk"), std::string::npos);
    ASSERT_EQ(Shell.Infos.size(), 1u);
    EXPECT_NE(Shell.Infos[0].find("Het herstelwachtwoord is gekozen"), std::string::npos);
    m_OldRows = RowCounts(Dm);
    m_sOldKey = ReadDbSecrets(Root(Home("oud"))).sPageKey;
    Dm.DataModuleDestroy();
    ASSERT_TRUE(fs::exists(m_sStick + "/Tovenlark backup 01.bak"));
    ASSERT_TRUE(fs::exists(KeyRecoveryFileIn(m_sStick)));
    EXPECT_EQ(ReadTextFile(KeyRecoveryFileIn(m_sStick)).find(m_sOldKey), std::string::npos);
  }
  std::string m_sStick, m_sError, m_sOldKey;
  std::map<std::string, int32_t> m_OldRows;
};

unsigned ModeOf(const std::string& s) {
  struct stat St {};
  return ::stat(s.c_str(), &St) == 0 ? (St.st_mode & 0777) : 0;
}

}  // namespace

// The laptop is gone: backup 01 from the stick goes into a new computer's DB folder.
TEST_F(TKeyRecoveryTest, ANewComputerOpensTheBackupWithTheRecoveryPasswordAndAWrongOneWritesNothing) {
  MakeOldLaptop();
  const std::string sNew = Home("nieuw");
  fs::create_directories(Root(sNew) + "/DB");
  fs::copy_file(m_sStick + "/Tovenlark backup 01.bak", DbOf(sNew));
  const std::string sBefore = ReadTextFile(DbOf(sNew));
  {
    TFakeDmShell Shell;
    Shell.Folders = {Home("leeg"), m_sStick};  // first a folder without the copy
    fs::create_directories(Home("leeg"));
    Shell.Passwords = {"geen idee", "Herstel-2025!"};
    TDM Dm;
    EXPECT_FALSE(Start(Dm, sNew, Shell));
    EXPECT_EQ(Shell.nPasswordAsks, 3);  // two wrong ones, then Cancel
    ASSERT_EQ(Shell.Warnings.size(), 3u);
    // Told with every place it looked in.
    EXPECT_NE(Shell.Warnings[0].find("staat geen herstelkopie"), std::string::npos);
    EXPECT_NE(Shell.Warnings[0].find(Home("leeg") + "\r" + Home("leeg") + "/TovenlarkBackup"), std::string::npos)
        << Shell.Warnings[0];
    EXPECT_EQ(Shell.Warnings[1], "Het herstelwachtwoord is onjuist. Er is niets gewijzigd.");
    EXPECT_NE(m_sError.find("de sleutel past niet bij dit bestand"), std::string::npos) << m_sError;
    Dm.DataModuleDestroy();
    EXPECT_FALSE(fs::exists(KeyFile(sNew)));
    EXPECT_FALSE(fs::exists(KeyRecoveryFileIn(Root(sNew))));
    EXPECT_FALSE(fs::exists(Root(sNew) + "/DB/Tovenlark backup 01.bak"));
    EXPECT_EQ(ReadTextFile(DbOf(sNew)), sBefore);
  }
  {
    // The folder the office chose for the backups; they are in its "TovenlarkBackup".
    TFakeDmShell Shell;
    Shell.Folders = {Home("usb")};
    Shell.Passwords = {kPassword};
    TDM Dm;
    ASSERT_TRUE(Start(Dm, sNew, Shell)) << m_sError;
    EXPECT_FALSE(Dm.InitFailed());
    EXPECT_EQ(RowCounts(Dm), m_OldRows);
    EXPECT_EQ(Dm.DbGetStr("SELECT FNAAM FROM GEMEENTEN WHERE FCODE = 3"), "Gemeente 3");
    EXPECT_EQ(ReadDbSecrets(Root(sNew)).sPageKey, m_sOldKey);
    EXPECT_EQ(ModeOf(KeyFile(sNew)), 0600u);
    EXPECT_TRUE(Shell.Warnings.empty());
    Dm.DataModuleDestroy();
  }
  // From now on the key file opens it; the new computer's own backups get the same copy.
  TFakeDmShell Shell;
  TDM Dm;
  ASSERT_TRUE(Start(Dm, sNew, Shell)) << m_sError;
  EXPECT_EQ(Shell.nPasswordAsks + Shell.nFolderAsks + Shell.nNewPasswordAsks, 0);
  EXPECT_EQ(ReadTextFile(KeyRecoveryFileIn(Root(sNew))), ReadTextFile(KeyRecoveryFileIn(m_sStick)));
  Dm.DataModuleDestroy();
}

// The other road: the program made a new administration, the backup and its copy were put in its place.
TEST_F(TKeyRecoveryTest, ABackupPutInPlaceOfANewAdministrationFindsTheCopyBesideIt) {
  MakeOldLaptop();
  const std::string sNew = Home("nieuw");
  {
    TFakeDmShell Shell;
    TDM Dm;
    ASSERT_TRUE(Start(Dm, sNew, Shell)) << m_sError;
    Dm.DataModuleDestroy();
  }
  const std::string sNewKey = ReadDbSecrets(Root(sNew)).sPageKey;
  fs::copy_file(m_sStick + "/Tovenlark backup 01.bak", DbOf(sNew), fs::copy_options::overwrite_existing);
  fs::copy_file(KeyRecoveryFileIn(m_sStick), KeyRecoveryFileIn(Root(sNew) + "/DB"));
  TFakeDmShell Shell;
  Shell.Passwords = {kPassword};
  TDM Dm;
  ASSERT_TRUE(Start(Dm, sNew, Shell)) << m_sError;
  EXPECT_EQ(Shell.nFolderAsks, 0);
  EXPECT_EQ(RowCounts(Dm), m_OldRows);
  EXPECT_EQ(ReadDbSecrets(Root(sNew)).sPageKey, m_sOldKey);
  // The key it replaced is kept.
  EXPECT_EQ(ReadTextFile(KeyFile(sNew) + ".vervangen"), sNewKey + "\n");
  EXPECT_EQ(ModeOf(KeyFile(sNew) + ".vervangen"), 0600u);
  Dm.DataModuleDestroy();
}

// An installation from before the copy is asked at the end; the copy then follows the backups.
TEST_F(TKeyRecoveryTest, TheEndAsksUntilAPasswordIsChosenAndThenEveryBackupFolderGetsTheCopy) {
  const std::string sHome = Home("kantoor");
  auto End = [&](TFakeDmShell& Shell, const std::string& sBakDir) {
    TDM Dm;
    ASSERT_TRUE(Start(Dm, sHome, Shell)) << m_sError;
    Dm.DbExecSQL("UPDATE SETTINGS SET FAUTOBAK_DIR = :P1", {sBakDir});
    Dm.DataModuleDestroy();
  };
  {
    TFakeDmShell Shell;  // cancels the password
    End(Shell, m_sStick);
    EXPECT_EQ(Shell.nNewPasswordAsks, 1);
    EXPECT_NE(Shell.Confirms.back().find("ligt nog geen herstelkopie van de sleutel"), std::string::npos);
    EXPECT_TRUE(fs::exists(m_sStick + "/Tovenlark backup 01.bak"));
    EXPECT_FALSE(fs::exists(KeyRecoveryFileIn(m_sStick)));
  }
  {
    TFakeDmShell Shell;
    Shell.NewPasswords = {{kPassword, kPassword}};
    End(Shell, m_sStick);
    EXPECT_EQ(Shell.nNewPasswordAsks, 1);
  }
  const std::string sKey = ReadDbSecrets(Root(sHome)).sPageKey;
  const std::string sCopy = ReadKeyRecoveryCopyOf(m_sStick, sKey);
  ASSERT_FALSE(sCopy.empty());
  std::string sOpened;
  EXPECT_EQ(ZqOpenSealedSecret(sCopy, kPassword, sOpened), TZqSealOpen::soOpened);
  EXPECT_EQ(sOpened, sKey);
  EXPECT_EQ(ModeOf(KeyRecoveryFileIn(m_sStick)), 0600u);
  // A new stick, and a workstation that lost its own copy (or never had one): no question.
  const std::string sOtherStick = Home("usb2") + "/TovenlarkBackup";
  for (const std::string& sDir : {sOtherStick, m_sStick}) {
    SCOPED_TRACE(sDir);
    if (sDir == m_sStick) fs::remove(KeyRecoveryFileIn(Root(sHome)));
    TFakeDmShell Shell;
    End(Shell, sDir);
    EXPECT_EQ(Shell.nNewPasswordAsks, 0);
    EXPECT_EQ(ReadTextFile(KeyRecoveryFileIn(sDir)), sCopy);
    EXPECT_EQ(ReadTextFile(KeyRecoveryFileIn(Root(sHome))), sCopy);
  }
}

// A first page that no longer decodes while a backup opens with this key is damage: nothing
// asks for a recovery copy.
TEST_F(TKeyRecoveryTest, ADamagedFirstPageWithAUsableBackupAsksForNoRecoveryCopy) {
  const std::string sHome = Home("kantoor");
  for (int i = 0; i < 2; ++i) {  // the second start takes backup 01
    TFakeDmShell Shell;
    TDM Dm;
    ASSERT_TRUE(Start(Dm, sHome, Shell)) << m_sError;
    Dm.DataModuleDestroy();
  }
  ASSERT_TRUE(fs::exists(Root(sHome) + "/DB/Tovenlark backup 01.bak"));
  std::string sDb = ReadTextFile(DbOf(sHome));
  std::fill(sDb.begin(), sDb.begin() + 4096, '\0');
  WriteTextFile(DbOf(sHome), sDb);
  TFakeDmShell Shell;
  TDM Dm;
  EXPECT_FALSE(Start(Dm, sHome, Shell));
  EXPECT_TRUE(Shell.Confirms.empty());
  EXPECT_EQ(Shell.nFolderAsks + Shell.nPasswordAsks, 0);
  Dm.DataModuleDestroy();
}

// Chosen with a folder on the settings screen, the copy waits for the settings' saving: a
// folder that is never saved gets none.
TEST_F(TKeyRecoveryTest, APasswordChosenOnTheSettingsScreenIsWrittenOnlyWithTheSavedSettings) {
  TFakeDmShell Shell;
  TDM Dm;
  ASSERT_TRUE(Start(Dm, Home("kantoor"), Shell)) << m_sError;
  const std::string sCopy = KeyRecoveryFileIn(Root(Home("kantoor")));
  for (bool bSave : {false, true}) {
    SCOPED_TRACE(bSave);
    Shell.NewPasswords = {{kPassword, kPassword}};
    Shell.Infos.clear();
    ASSERT_TRUE(Dm.ChooseKeyRecoveryPassword(Dm.KeyWhereaboutsText(), true));
    ASSERT_EQ(Shell.Infos.size(), 1u);
    EXPECT_NE(Shell.Infos[0].find("zodra u de instellingen opslaat"), std::string::npos);
    EXPECT_FALSE(fs::exists(sCopy));
    if (bSave)
      Dm.WritePendingRecoveryCopy();
    else
      Dm.DropPendingRecoveryCopy();
    Dm.WritePendingRecoveryCopy();  // nothing left after a cancel
    EXPECT_EQ(fs::exists(sCopy), bSave);
  }
  std::string sKey;
  EXPECT_EQ(OpenKeyRecoveryCopy(sCopy, kPassword, sKey), TZqSealOpen::soOpened);
  Dm.DataModuleDestroy();
}

// A MultiSetup of two administrations: one from before each had a key of its own (it opens
// with the installation's key), one restored from another computer. Both keep opening.
TEST_F(TKeyRecoveryTest, RestoringOneAdministrationOfAMultiSetupLeavesTheOthersKeyAlone) {
  MakeOldLaptop();
  const std::string sHome = Home("kantoor");
  {
    TFakeDmShell Shell;
    TDM Dm;
    ASSERT_TRUE(Start(Dm, sHome, Shell)) << m_sError;
    Dm.DbExecSQL("INSERT INTO GEMEENTEN (FCODE, FNAAM) VALUES (77, 'Eigen')");
    Dm.DataModuleDestroy();
  }
  const std::string sShared = ReadTextFile(KeyFile(sHome));
  const std::string sMulti = Root(sHome) + "/MultiSetup";
  fs::create_directories(sMulti + "/A/DB");
  fs::rename(DbOf(sHome), sMulti + "/A/DB/Tovenlark.sdb");
  fs::create_directories(sMulti + "/B/DB");
  fs::copy_file(m_sStick + "/Tovenlark backup 01.bak", sMulti + "/B/DB/Tovenlark.sdb");
  {
    TFakeDmShell Shell;
    Shell.nListChoice = 1;
    Shell.Folders = {m_sStick};
    Shell.Passwords = {kPassword};
    TDM Dm;
    ASSERT_TRUE(Start(Dm, sHome, Shell)) << m_sError;
    EXPECT_EQ(RowCounts(Dm), m_OldRows);
    Dm.DataModuleDestroy();
  }
  EXPECT_EQ(ReadTextFile(KeyFile(sHome)), sShared);
  EXPECT_FALSE(fs::exists(KeyFile(sHome) + ".vervangen"));
  EXPECT_EQ(ReadDbSecrets(Root(sHome) + "/Sleutels/B").sPageKey, m_sOldKey);
  for (int nChoice : {0, 1, 0}) {
    SCOPED_TRACE(nChoice);
    TFakeDmShell Shell;
    Shell.nListChoice = nChoice;
    TDM Dm;
    ASSERT_TRUE(Start(Dm, sHome, Shell)) << m_sError;
    EXPECT_EQ(Shell.nPasswordAsks + Shell.nFolderAsks, 0);
    EXPECT_EQ(Dm.DbGetIntDef("SELECT COUNT(*) FROM GEMEENTEN WHERE FNAAM = 'Eigen'", 0), nChoice == 0 ? 1 : 0);
    Dm.DataModuleDestroy();
  }
  // A swap of A was cut off with only its kept copy left: that copy is taken back and opens
  // with the installation's key, no new key or empty administration takes its place.
  fs::rename(sMulti + "/A/DB/Tovenlark.sdb", sMulti + "/A/DB/Tovenlark.old");
  {
    TFakeDmShell Shell;
    Shell.nListChoice = 0;
    TDM Dm;
    ASSERT_TRUE(Start(Dm, sHome, Shell)) << m_sError;
    EXPECT_EQ(Dm.DbGetIntDef("SELECT COUNT(*) FROM GEMEENTEN WHERE FNAAM = 'Eigen'", 0), 1);
    Dm.DataModuleDestroy();
  }
  EXPECT_FALSE(fs::exists(Root(sHome) + "/Sleutels/A"));
  // A new administration there gets a key of its own.
  fs::create_directories(sMulti + "/C");
  TFakeDmShell Shell;
  Shell.nListChoice = 2;
  TDM Dm;
  ASSERT_TRUE(Start(Dm, sHome, Shell)) << m_sError;
  Dm.DataModuleDestroy();
  const std::string sOwn = ReadDbSecrets(Root(sHome) + "/Sleutels/C").sPageKey;
  EXPECT_NE(sOwn, ReadDbSecrets(Root(sHome)).sPageKey);
  EXPECT_NE(sOwn, m_sOldKey);
}

namespace {

// MultiSetups on the computers of one office: each administration with its own key, data of
// its own, its own extra backup folder and the office's one recovery password, started twice
// (so its DB folder holds a backup of its own).
class TMultiSetupRestoreTest : public TKeyRecoveryTest {
 protected:
  static std::string Multi(const std::string& sHome) { return Root(sHome) + "/MultiSetup"; }
  std::string Stick(const std::string& sHome, const std::string& sName) const {
    return (m_TempDir.Path() / ("usb-" + fs::path(sHome).filename().string() + "-" + sName)).string();
  }
  static std::string OwnKeyFile(const std::string& sHome, const std::string& sName) {
    return Root(sHome) + "/Sleutels/" + sName + "/" + DB_KEY_FILE_NAME;
  }
  void MakeMultiSetup(const std::string& sHome, const std::vector<std::string>& Names) {
    for (const std::string& sName : Names) fs::create_directories(Multi(sHome) + "/" + sName);
    for (int i = 0; i < static_cast<int>(Names.size()); ++i)
      for (int nStart = 0; nStart < 2; ++nStart) {
        TFakeDmShell Shell;
        Shell.nListChoice = i;
        TDM Dm;
        ASSERT_TRUE(Start(Dm, sHome, Shell)) << m_sError;
        if (nStart == 0) {
          Dm.DbExecSQL("INSERT INTO GEMEENTEN (FCODE, FNAAM) VALUES (5, :P1)", {"Gemeente van " + Names[i]});
          Dm.DbExecSQL("UPDATE SETTINGS SET FAUTOBAK_DIR = :P1", {Stick(sHome, Names[i])});
          Shell.NewPasswords = {{kPassword, kPassword}};
          ASSERT_TRUE(Dm.ChooseKeyRecoveryPassword(Dm.KeyWhereaboutsText()));
        }
        Dm.DataModuleDestroy();
      }
  }
  // What a restore must leave alone of administration sName.
  std::string KeysOf(const std::string& sHome, const std::string& sName) const {
    const std::string sKeyDir = Root(sHome) + "/Sleutels/" + sName;
    return ReadTextFile(OwnKeyFile(sHome, sName)) + "|" + ReadTextFile(KeyRecoveryFileIn(sKeyDir)) + "|" +
           ReadTextFile(KeyRecoveryFileIn(Stick(sHome, sName))) + "|" +
           std::to_string(fs::exists(OwnKeyFile(sHome, sName) + ".vervangen"));
  }
  // The README's restore step: a backup from sFromStick, its copy beside it or not.
  void PutBackup(const std::string& sFromStick, const std::string& sDbDir, const std::string& sCopy) {
    fs::copy_file(sFromStick + "/Tovenlark backup 01.bak", sDbDir + "/Tovenlark.sdb",
                  fs::copy_options::overwrite_existing);
    fs::remove(KeyRecoveryFileIn(sDbDir));
    if (!sCopy.empty()) WriteTextFile(KeyRecoveryFileIn(sDbDir), sCopy);
  }
  std::string OwnMunicipality(const std::string& sHome, int nChoice) {
    TFakeDmShell Shell;
    Shell.nListChoice = nChoice;
    Shell.Passwords = {kPassword};
    TDM Dm;
    if (!Start(Dm, sHome, Shell)) return "start failed: " + m_sError;
    const std::string s = Dm.DbGetStrDef("SELECT FNAAM FROM GEMEENTEN WHERE FCODE = 5", "");
    Dm.DataModuleDestroy();
    return s;
  }
};

}  // namespace

// X's backup, with or without X's copy, copied over Y's database: Y keeps its key and copies,
// and the start names both instead of calling the file damaged.
TEST_F(TMultiSetupRestoreTest, ABackupOfAnotherAdministrationOfThisComputerIsNamedAndWritesNoKey) {
  const std::string sHome = Home("kantoor");
  MakeMultiSetup(sHome, {"X", "Y"});
  const std::string sDbY = Multi(sHome) + "/Y/DB";
  const std::string sKeysY = KeysOf(sHome, "Y");
  const std::string sOwnBackup = ReadTextFile(sDbY + "/Tovenlark backup 01.bak");
  for (bool bCopy : {true, false}) {
    SCOPED_TRACE(bCopy);
    PutBackup(Stick(sHome, "X"), sDbY, bCopy ? ReadTextFile(KeyRecoveryFileIn(Stick(sHome, "X"))) : "");
    TFakeDmShell Shell;
    Shell.nListChoice = 1;
    Shell.Passwords = {kPassword};
    Shell.Folders = {Stick(sHome, "X")};
    TDM Dm;
    EXPECT_FALSE(Start(Dm, sHome, Shell));
    EXPECT_NE(m_sError.find("De database van de administratie \"Y\" is een backup van de administratie \"X\" van "
                            "deze computer"),
              std::string::npos)
        << m_sError;
    EXPECT_NE(m_sError.find("er is geen sleutel en geen herstelkopie geschreven"), std::string::npos);
    EXPECT_NE(m_sError.find(Multi(sHome) + "/X/DB"), std::string::npos);
    EXPECT_EQ(m_sError.find("beschadigd"), std::string::npos);
    EXPECT_TRUE(Shell.Infos.empty());
    Dm.DataModuleDestroy();
    EXPECT_EQ(KeysOf(sHome, "Y"), sKeysY);
    EXPECT_EQ(ReadTextFile(sDbY + "/Tovenlark backup 01.bak"), sOwnBackup);
  }
  // What the text says to do: Y's own backup opens as before.
  fs::copy_file(sDbY + "/Tovenlark backup 01.bak", sDbY + "/Tovenlark.sdb", fs::copy_options::overwrite_existing);
  EXPECT_EQ(OwnMunicipality(sHome, 1), "Gemeente van Y");
  EXPECT_EQ(KeysOf(sHome, "Y"), sKeysY);
}

// X of another computer's MultiSetup over this computer's Y, with its copy as written now and
// as an older version wrote it (no administration in it); Y of that computer is Y's own.
TEST_F(TMultiSetupRestoreTest, ABackupOfAnAdministrationOfAnotherComputerIsRefusedAndTheSameOneIsTaken) {
  const std::string sA = Home("a"), sB = Home("b");
  MakeMultiSetup(sA, {"X", "Y"});
  MakeMultiSetup(sB, {"Y"});
  const std::string sDbY = Multi(sB) + "/Y/DB";
  const std::string sKeysY = KeysOf(sB, "Y");
  const std::string sCopyX = ReadTextFile(KeyRecoveryFileIn(Stick(sA, "X")));
  struct TCase {
    const char* szWhat;
    std::string sCopy, sNamed;
  };
  const TCase Cases[] = {
      {"copy naming X", sCopyX, "de administratie \"X\" van een andere computer"},
      {"copy of an older version", SealedSecretAsVersion1(sCopyX), "een andere administratie, van een andere computer"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.szWhat);
    PutBackup(Stick(sA, "X"), sDbY, C.sCopy);
    TFakeDmShell Shell;
    Shell.nListChoice = 0;
    Shell.Passwords = {kPassword};
    TDM Dm;
    EXPECT_FALSE(Start(Dm, sB, Shell));
    EXPECT_NE(m_sError.find("De database van de administratie \"Y\" is een backup van " + C.sNamed), std::string::npos)
        << m_sError;
    EXPECT_NE(m_sError.find("er is geen sleutel en geen herstelkopie geschreven"), std::string::npos);
    Dm.DataModuleDestroy();
    EXPECT_EQ(KeysOf(sB, "Y"), sKeysY);
  }
  // The other computer's Y is this one: its key and its copy (naming it) come along.
  PutBackup(Stick(sA, "Y"), sDbY, ReadTextFile(KeyRecoveryFileIn(Stick(sA, "Y"))));
  EXPECT_EQ(OwnMunicipality(sB, 0), "Gemeente van Y");
  EXPECT_EQ(ReadTextFile(OwnKeyFile(sB, "Y")), ReadTextFile(OwnKeyFile(sA, "Y")));
  EXPECT_EQ(ReadTextFile(KeyRecoveryFileIn(Root(sB) + "/Sleutels/Y")),
            ReadTextFile(KeyRecoveryFileIn(Stick(sA, "Y"))));
  // An older copy still restores where nothing says otherwise: a folder without backups of its own.
  fs::create_directories(Multi(sB) + "/Nieuw/DB");
  PutBackup(Stick(sA, "X"), Multi(sB) + "/Nieuw/DB", SealedSecretAsVersion1(sCopyX));
  EXPECT_EQ(OwnMunicipality(sB, 0), "Gemeente van X");
  EXPECT_EQ(ReadTextFile(OwnKeyFile(sB, "Nieuw")), ReadTextFile(OwnKeyFile(sA, "X")));
}
