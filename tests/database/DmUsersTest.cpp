/*
 * Tests logging in and the user editor with scripted dialogs in place of a user. With an empty
 * USERS table the single password in SETTINGS applies; once a user exists, name and password are
 * needed. AskLogin puts its result in the shared login state, whose write right the data layer and
 * the editor then obey. EditUsers first asks for a login of its own, so a script for it begins
 * with that password and continues with the entries for the editor. A script that runs out cancels
 * the dialog, which is how the loops of repeated dialogs end.
 */
#include "database/DmUsers.h"

#include <gtest/gtest.h>

#include "platform/base/ZqError.h"
#include "platform/crypto/ZqHash.h"
#include "platform/crypto/ZqPasswordHash.h"
#include "support/DbFixture.h"
#include "support/ScriptedAnswers.h"

namespace {

// Dialogs answered from a script; every shown text is recorded.
class TScriptedLoginDialogs final : public ILoginDialogs {
 public:
  // One filled-in input dialog. bOk false means the user cancelled; the name is left empty where
  // the dialog has no use for it.
  struct TEntry {
    bool bOk = true;
    std::string sUser, sPassword;
    bool bWrite = false;
  };
  TScriptedAnswers<TEntry> Inputs;  // answers of the input dialogs
  TScriptedAnswers<bool> Answers;   // answers of warnings and confirmations
  std::vector<std::string> Shown; // "W:", "C:", "I:" + text
  // Gets one entry per name-and-password dialog, so a test can check that the name could not be
  // edited.
  std::vector<bool> UserFieldLocked;

  bool AskPassword(const std::string& sPrompt, std::string& sPassword) override {
    TEntry e = Next(sPrompt);
    sPassword = e.sPassword;
    return e.bOk;
  }
  bool AskUserAndPassword(const std::string& sPrompt, bool bMayChangeUser, std::string& sUser,
                          std::string& sPassword) override {
    UserFieldLocked.push_back(!bMayChangeUser);
    TEntry e = Next(sPrompt);
    // With a locked field the caller's name stays, whatever name the script holds, just as a real
    // disabled field would do.
    if (bMayChangeUser) sUser = e.sUser;
    sPassword = e.sPassword;
    return e.bOk;
  }
  bool AskUserEdit(std::string& sUser, std::string& sPassword, bool& bWrite) override {
    TEntry e = Next("user editor");
    sUser = e.sUser;
    sPassword = e.sPassword;
    bWrite = e.bWrite;
    return e.bOk;
  }
  // True means try again. Without a scripted answer it is false, so a wrong password ends the
  // login.
  bool Warning(const std::string& s) override { Shown.push_back("W:" + s); return Answers.Next(s, false); }
  bool Confirm(const std::string& s) override { Shown.push_back("C:" + s); return Answers.Next(s, false); }
  // Has no answer, so it takes nothing from the Answers script.
  void Information(const std::string& s) override { Shown.push_back("I:" + s); }

 private:
  // Once the script has run out the user gives up.
  TEntry Next(const std::string& sAsked) { return Inputs.Next(sAsked, TEntry{false, "", "", false}); }
};

class DmUsersTest : public TDbFixture {
 protected:
  void SetUp() override {
    TDbFixture::SetUp();
    // Hashing at the normal cost would make each added user and each login slow.
    SetPasswordHashCost(TPwHashCost::phcMinimal);
  }
  void TearDown() override {
    // The cost is not part of the fixture but a setting shared by all tests in the process, so it
    // must be put back.
    SetPasswordHashCost(TPwHashCost::phcInteractive);
    TDbFixture::TearDown();
  }
  TDmUsers Users() {
    // A new object per call: what must last between calls lives in m_State and the database. The
    // callback catches the name that would be remembered as the default user.
    return TDmUsers(*m_Dm, m_State, m_Dlg, [this](const std::string& s) { m_sStoredDefaultUser = s; });
  }
  void AddUser(const std::string& sName, const std::string& sPassword, bool bWrite, bool bLegacy = false) {
    // bLegacy stores the old MD5 digest, as in a database whose user has not logged in since the
    // new hash came into use.
    m_Dm->DbExecSQL("INSERT INTO USERS (FUSERNAME, FPASSWORD, FALLOW_WRITE) VALUES (:P1, :P2, :P3)",
                    {sName, bLegacy ? ZqMd5Hex(sPassword) : ZqHashPassword(sPassword), bWrite ? "1" : "0"});
  }
  std::string StoredPassword(const std::string& sName) {
    return m_Dm->DbGetStrFmtDef("SELECT FPASSWORD FROM USERS WHERE FUSERNAME = :P1", {sName}, "");
  }
  bool LoginStart() { return Users().AskLogin(LOGIN_PROMPT_START, true); }

  TLoginState m_State;
  TScriptedLoginDialogs m_Dlg;
  // A marker that no login stores, so that "never called" differs from "called with an empty
  // name".
  std::string m_sStoredDefaultUser = "<untouched>";
};

const std::string BAD_PWD = std::string("W:Wachtwoord is ongeldig!\r") + LOGIN_PROMPT_START;
const std::string BAD_USER = std::string("W:Onbekende gebruiker!\r") + LOGIN_PROMPT_START;

TEST_F(DmUsersTest, ModeFollowsTheUsersTable) {
  EXPECT_EQ(Users().Mode(), TLoginMode::lmSinglePassword);
  AddUser("Anna", "a", true);
  // A single user is enough to leave single-password mode.
  EXPECT_EQ(Users().Mode(), TLoginMode::lmUsers);
}

TEST_F(DmUsersTest, NoUsersAndNoPasswordGetsInWithoutDialog) {
  // The input script is empty, so a password dialog would have been cancelled and the login would
  // fail. Success proves that none was opened.
  EXPECT_TRUE(LoginStart());
  EXPECT_TRUE(m_State.m_bAllowWrite);
  EXPECT_TRUE(m_Dlg.Shown.empty());
  EXPECT_EQ(m_sStoredDefaultUser, "<untouched>");
}

TEST_F(DmUsersTest, SinglePasswordWrongThenRightAndCancelKeepsStateUnchanged) {
  m_Dm->DbExecSQL("UPDATE SETTINGS SET FLOGIN_PWD = :P1", {ZqHashPassword("geheim")});
  // The spaces around the second password are trimmed before it is checked.
  m_Dlg.Inputs = {{true, "", "fout"}, {true, "", " geheim "}};
  // Asks for another try after the wrong password; with false the second input would not be used.
  m_Dlg.Answers = {true};
  EXPECT_TRUE(LoginStart());
  EXPECT_EQ(m_Dlg.Shown, std::vector<std::string>{BAD_PWD});
  EXPECT_TRUE(m_State.m_bAllowWrite);

  // A failed login leaves the write right as it was (here: none).
  TLoginState Fresh;
  TDmUsers U(*m_Dm, Fresh, m_Dlg, nullptr);
  m_Dlg.Inputs = {{true, "", "fout"}};
  m_Dlg.Answers = {false};
  EXPECT_FALSE(U.AskLogin(LOGIN_PROMPT_START, true));
  EXPECT_FALSE(Fresh.m_bAllowWrite);
}

TEST_F(DmUsersTest, NoBuiltInCodeLetsAnyoneIn) {
  m_Dm->DbExecSQL("UPDATE SETTINGS SET FLOGIN_PWD = :P1", {ZqHashPassword("geheim")});
  // No answer is scripted, so the warning ends the login after this one attempt.
  m_Dlg.Inputs = {{true, "", "9731"}};
  EXPECT_FALSE(LoginStart());
  // Switches to user mode, so that the second way of logging in is tested too.
  AddUser("Anna", "a", false);
  m_Dlg.Inputs = {{true, "Anna", "9731"}};
  EXPECT_FALSE(LoginStart());
  EXPECT_FALSE(m_State.m_bAllowWrite);
}

TEST_F(DmUsersTest, UserNameMatchesWithoutCaseAndIsStoredAsTyped) {
  AddUser("Anna", "pw", true);
  m_Dlg.Inputs = {{true, " aNNA ", "pw"}};
  EXPECT_TRUE(LoginStart());
  // Trimmed but not corrected: the typed "aNNA" is kept, not the "Anna" of the table.
  EXPECT_EQ(m_sStoredDefaultUser, "aNNA");
  EXPECT_EQ(m_State.m_sUsername, "aNNA");
  EXPECT_TRUE(m_State.m_bAllowWrite);
}

TEST_F(DmUsersTest, UnknownUserAndWrongPasswordHaveTheirOwnTexts) {
  AddUser("Anna", "pw", true);
  // Stands for an earlier login. A failed attempt must not overwrite this name.
  m_State.m_sUsername = "Vorige";
  // The first attempt fails on the name, the second on the password. Answering true and then false
  // allows exactly these two.
  m_Dlg.Inputs = {{true, "Bert", "pw"}, {true, "Anna", "xx"}};
  m_Dlg.Answers = {true, false};
  EXPECT_FALSE(LoginStart());
  EXPECT_EQ(m_Dlg.Shown, (std::vector<std::string>{BAD_USER, BAD_PWD}));
  EXPECT_EQ(m_State.m_sUsername, "Vorige");
  EXPECT_FALSE(m_State.m_bAllowWrite);
  EXPECT_EQ(m_sStoredDefaultUser, "<untouched>");
}

TEST_F(DmUsersTest, ViewerRunsReadOnlyInTheDataLayerAndTheEditorRefuses) {
  AddUser("Anna", "pw", true);
  AddUser("Kees", "kijk", false);
  // Installed after the users are added, since it refuses writes while the login state has no
  // write right.
  TWriteRightGuard Guard(m_State.m_bAllowWrite);
  m_Dm->SetWriteGuard(&Guard);
  m_Dlg.Inputs = {{true, "kees", "kijk"}};
  EXPECT_TRUE(LoginStart());
  EXPECT_FALSE(m_State.m_bAllowWrite);
  try {
    m_Dm->DbExecSQL("UPDATE SETTINGS SET FSOAP_SND_ROL = 1");
    FAIL() << "a viewer wrote";
  } catch (const EZqError& e) {
    // Being read-only is reported as information, not as an error of the user.
    EXPECT_EQ(e.HelpContext(), HC_INFORMATION);
    EXPECT_EQ(std::string(e.what()), READ_ONLY_NOTICE);
  }
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FSOAP_SND_ROL FROM SETTINGS"), 0);
  m_Dlg.Shown.clear();
  Users().EditUsers();
  // The notice is the one thing shown: the editor refuses before asking for its own login.
  EXPECT_EQ(m_Dlg.Shown, std::vector<std::string>{std::string("I:") + READ_ONLY_NOTICE});
  // Guard is a local variable, so the database must drop its pointer before the test returns.
  m_Dm->SetWriteGuard(nullptr);
}

TEST_F(DmUsersTest, LegacyDigestIsAcceptedOnceAndReplaced) {
  AddUser("Kees", "kijk", false, true);
  // The viewer's own login may replace his hash even under the write-right guard.
  TWriteRightGuard Guard(m_State.m_bAllowWrite);
  m_Dm->SetWriteGuard(&Guard);
  m_Dlg.Inputs = {{true, "Kees", "kijk"}};
  EXPECT_TRUE(LoginStart());
  const std::string sNew = StoredPassword("Kees");
  EXPECT_FALSE(IsLegacyPasswordHash(sNew));
  // Starts as true so that the check must clear it for the new hash.
  bool bLegacy = true;
  EXPECT_TRUE(ZqVerifyPassword("kijk", sNew, bLegacy));
  EXPECT_FALSE(bLegacy);
  m_Dlg.Inputs = {{true, "Kees", "kijk"}};
  EXPECT_TRUE(LoginStart());
  // The same text as before: a hash in the new format is left alone at the next login.
  EXPECT_EQ(StoredPassword("Kees"), sNew);  // not rehashed again
  // Needed before the statements below, which the viewer's guard would refuse.
  m_Dm->SetWriteGuard(nullptr);

  // The single password's old digest too.
  m_Dm->DbExecSQL("DELETE FROM USERS");
  m_Dm->DbExecSQL("UPDATE SETTINGS SET FLOGIN_PWD = :P1", {ZqMd5Hex("oud")});
  m_Dlg.Inputs = {{true, "", "oud"}};
  EXPECT_TRUE(LoginStart());
  EXPECT_FALSE(IsLegacyPasswordHash(m_Dm->DbGetStr("SELECT FLOGIN_PWD FROM SETTINGS")));
}

TEST_F(DmUsersTest, LockedUserFieldStaysOnTheLoggedInUser) {
  AddUser("Anna", "pw", true);
  AddUser("Bert", "bp", true);
  m_State.m_sUsername = "Anna";
  // Bert's name and password are correct together, but the field is locked on Anna. His password
  // is therefore checked against her hash and fails.
  m_Dlg.Inputs = {{true, "Bert", "bp"}};
  m_Dlg.Answers = {false};
  EXPECT_FALSE(Users().AskLogin(LOGIN_PROMPT_EDITOR, false));
  EXPECT_EQ(m_Dlg.UserFieldLocked, std::vector<bool>{true});
}

// ---- User editor ---------------------------------------------------------------------

class DmUserEditorTest : public DmUsersTest {
 protected:
  // Logged in as Anna (writer); the editor's own login is the first input.
  void LoginAnna() {
    AddUser("Anna", "pw", true);
    m_State.m_sUsername = "Anna";
    m_State.m_bAllowWrite = true;
    // Replaces the whole script, so add the editor's entries after calling this. The name is empty
    // because the field is locked on the logged-in user.
    m_Dlg.Inputs = {{true, "", "pw"}};
  }
  // sWhere goes into the statement as it is, so pass fixed text; "1" counts all users.
  int Count(const std::string& sWhere) { return m_Dm->DbGetInt("SELECT COUNT(*) FROM USERS WHERE " + sWhere); }
};

TEST_F(DmUserEditorTest, RefusalsThatKeepTheDialogOpen) {
  LoginAnna();
  // For an existing user an empty password means delete. The own name is recognised without regard
  // to case.
  m_Dlg.Inputs.push_back({true, "ANNA", "", true});    // delete self
  m_Dlg.Inputs.push_back({true, "anna", "nw", false}); // drop own right
  m_Dlg.Inputs.push_back({true, "", "nw", true});      // no name in user mode
  m_Dlg.Inputs.push_back({true, "Nieuw", "", true});   // unknown, no password
  // Each refusal opens the editor again with the next entry; after the fourth the script has run
  // out and the dialog is cancelled.
  Users().EditUsers();
  ASSERT_EQ(m_Dlg.Shown.size(), 4u);
  EXPECT_EQ(m_Dlg.Shown[0], "I:De momenteel ingelogde gebruiker mag niet verwijderd worden.");
  EXPECT_EQ(m_Dlg.Shown[1],
            "I:De momenteel ingelogde gebruiker mag zichzelf niet de rechten ontnemen om de administratie te bewerken.");
  EXPECT_EQ(m_Dlg.Shown[2], "I:Voer een geldige gebruikersnaam in.");
  EXPECT_EQ(m_Dlg.Shown[3], "I:Gebruiker 'Nieuw' bestaat nog niet.\rVoer een geldig wachtwoord in om een nieuwe "
                            "gebruiker aan te maken.");
  EXPECT_EQ(Count("1"), 1);
  // Anna is still there and still a writer, so none of the refused entries left a trace.
  EXPECT_EQ(Count("FALLOW_WRITE <> 0"), 1);
}

TEST_F(DmUserEditorTest, OwnPasswordChangeIsHashedAndNeverShown) {
  LoginAnna();
  m_Dlg.Inputs.push_back({true, "anna", "nieuwgeheim", true});
  // Answers is empty, so a question would be answered with no: changing the own password goes
  // through without one.
  Users().EditUsers();
  bool bLegacy = false;
  // Found under "Anna", so typing "anna" did not rename the own record.
  EXPECT_TRUE(ZqVerifyPassword("nieuwgeheim", StoredPassword("Anna"), bLegacy));
  ASSERT_EQ(m_Dlg.Shown.size(), 1u);
  EXPECT_EQ(m_Dlg.Shown[0].find("nieuwgeheim"), std::string::npos);
}

TEST_F(DmUserEditorTest, AddRenameAndDeleteAnotherUser) {
  LoginAnna();
  m_Dlg.Inputs.push_back({true, "Bert", "b1", false});
  // Declining the confirmation reopens the editor, which is why the same entry is scripted twice.
  // Both confirmations are shown, so Shown holds 2 texts.
  m_Dlg.Answers = {false, true};  // first confirmation cancelled: again, then OK
  m_Dlg.Inputs.push_back({true, "Bert", "b1", false});
  Users().EditUsers();
  EXPECT_EQ(Count("FUSERNAME = 'Bert' AND FALLOW_WRITE = 0"), 1);
  EXPECT_EQ(m_Dlg.Shown.size(), 2u);

  m_Dlg.Shown.clear();
  // "BERT" finds Bert, and the record takes the new spelling, password and right. No confirmation
  // is scripted for this change.
  m_Dlg.Inputs = {{true, "", "pw"}, {true, "BERT", "b2", true}};
  Users().EditUsers();
  EXPECT_EQ(Count("FUSERNAME = 'BERT' AND FALLOW_WRITE = 1"), 1);
  EXPECT_EQ(Count("FUSERNAME = 'Bert'"), 0);
  ASSERT_EQ(m_Dlg.Shown.size(), 1u);
  EXPECT_EQ(m_Dlg.Shown[0].find("b2"), std::string::npos);

  // An empty password deletes BERT after one confirmation; the write flag plays no part then.
  m_Dlg.Inputs = {{true, "", "pw"}, {true, "bert", "", true}};
  m_Dlg.Answers = {true};
  Users().EditUsers();
  EXPECT_EQ(Count("1"), 1);
  EXPECT_EQ(m_State.m_sUsername, "Anna");
}

TEST_F(DmUserEditorTest, SinglePasswordModeChangesPasswordOrCreatesAWriterFirst) {
  m_Dm->DbExecSQL("UPDATE SETTINGS SET FLOGIN_PWD = :P1", {ZqHashPassword("oud")});
  m_State.m_bAllowWrite = true;
  // The first entry is the editor's own login. With no name in the second one, the single password
  // itself is replaced.
  m_Dlg.Inputs = {{true, "", "oud"}, {true, "", "nieuw", true}};
  Users().EditUsers();
  bool bLegacy = false;
  EXPECT_TRUE(ZqVerifyPassword("nieuw", m_Dm->DbGetStr("SELECT FLOGIN_PWD FROM SETTINGS"), bLegacy));

  m_Dlg.Shown.clear();
  // The first user must be a writer, or nobody could edit the database once user mode starts. The
  // entry without the right is refused, and the same entry with it is accepted.
  m_Dlg.Inputs = {{true, "", "nieuw"}, {true, "Eerste", "e1", false}, {true, "Eerste", "e1", true}};
  m_Dlg.Answers = {true};
  Users().EditUsers();
  // One refusal and one confirmation; the refusal takes nothing from Answers, so the single true
  // is left for creating the user.
  ASSERT_EQ(m_Dlg.Shown.size(), 2u);
  EXPECT_EQ(m_Dlg.Shown[0].rfind("I:De eerste gebruiker die u definëert moet rechten hebben", 0), 0u);
  EXPECT_EQ(Count("FUSERNAME = 'Eerste' AND FALLOW_WRITE = 1"), 1);
  EXPECT_EQ(Users().Mode(), TLoginMode::lmUsers);
}

}  // namespace
