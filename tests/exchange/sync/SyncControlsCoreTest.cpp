/*
 * Tests TSyncControls, the logic behind the synchronisation menu, status texts and buttons,
 * without a real sync thread or screen. Each fixture test builds it with Make, which connects it
 * to TFakeSyncThread and to hooks that count or record calls. A test sets the thread's fields,
 * calls a menu handler or a task event, and then reads State(), the queued tasks and the recorded
 * messages. Thread is shared by reference, so changes made to it after Make still take effect.
 */
#include "exchange/sync/SyncControlsCore.h"

#include <gtest/gtest.h>

#include <vector>

#include "components/ZQUtils_Files.h"
#include "platform/base/ZqError.h"
#include "support/TestSupport.h"

namespace {

// Counts the writes that get through to the thread's own guard, which shows whether TSyncControls
// stopped a write before it.
class TFakeGuard final : public IDbWriteGuard {
 public:
  void CheckAndStampBeforeWrite_Exp(const std::string&) override { ++nWrites; }
  int nWrites = 0;
};

class TFakeSyncThread final : public ISyncControlsThread {
 public:
  // Ignores the age passed in and returns the field, so a test decides what the started task sees.
  TTriStateAge LocalAge(TTriStateAge) const override { return Age; }
  bool WeHaveWriteAccess() const override { return bHave; }
  bool WeRequestWriteAccess() const override { return bRequest; }
  bool IsCheckInNeeded() const override { return bCheckInNeeded; }
  void AddTask(TSyncTask Task) override { Tasks.push_back(Task); }
  void AddDefaultSyncTask() override { ++nDefaultTasks; }
  // Empties the same list that AddTask fills, so an empty Tasks can mean either nothing queued or
  // everything withdrawn.
  void ClearUnstartedTasks() override { Tasks.clear(); }
  TWritePref WritePref() const override { return Pref; }
  void SetWritePref(TWritePref P) override { Pref = P; }
  void SetSyncDelay(int32_t n) override { nDelay = n; }
  int32_t LocStamp() const override { return 7; }
  IDbWriteGuard& Guard() override { return GuardImpl; }

  // The starting position is a reader: no write right, no request for it, and nothing waiting to
  // be checked in.
  TTriStateAge Age = ageSame;
  bool bHave = false, bRequest = false, bCheckInNeeded = false;
  TWritePref Pref = writeWhenNeeded;
  int32_t nDelay = 60;
  int nDefaultTasks = 0;
  std::vector<TSyncTask> Tasks;
  TFakeGuard GuardImpl;
};

class SyncControlsTest : public TTvlTest {
 protected:
  // The hooks capture this, so the returned object must not outlive the fixture. They read the
  // fixture's fields when called, which lets a test change bUserMayWrite or bUpgradeFails after
  // Make.
  TSyncControls Make() {
    TSyncControls::THooks H;
    H.UserMayWrite = [this] { return bUserMayWrite; };
    H.UpgradeDatabase = [this] {
      ++nUpgrades;
      if (bUpgradeFails) throw EZqError("Versie 70 ontbreekt");
    };
    H.ReloadAllScreens = [this] { ++nReloads; };
    H.ShowError = [this](const std::string& s) { Errors.push_back(s); };
    H.ShowStatusLine = [this](const std::string& s) { StatusLines.push_back(s); };
    H.sLocalSettingsFile = (m_TempDir.Path() / "Tovenlark_Local.Settings").string();
    return TSyncControls(Thread, H);
  }
  // Returns the message of the EZqError that Fn throws, or an empty string when Fn is not refused.
  // It also checks that each refusal carries HC_INFORMATION; other exception types pass through
  // and fail the test.
  static std::string Refusal(const std::function<void()>& Fn) {
    try {
      Fn();
    } catch (const EZqError& e) {
      EXPECT_EQ(HC_INFORMATION, e.HelpContext());
      return e.what();
    }
    return "";
  }

  TFakeSyncThread Thread;
  bool bUserMayWrite = true;
  bool bUpgradeFails = false;
  int nUpgrades = 0, nReloads = 0;
  std::vector<std::string> Errors;
  std::vector<std::string> StatusLines;
};

}  // namespace

TEST(SyncControlsTexts, StatusAndRoleTextsAndColours) {
  EXPECT_EQ("Verouderd", SyncStatusText(ageOld));
  EXPECT_EQ("Gewijzigd", SyncStatusText(ageNew));
  EXPECT_EQ("Synchroon", SyncStatusText(ageSame));
  EXPECT_EQ(0xFFFFA500u, SyncStatusColor(ageOld));
  EXPECT_EQ(0xFF87CEEBu, SyncStatusColor(ageNew));
  EXPECT_EQ(0xFF98FB98u, SyncStatusColor(ageSame));
  struct TCase {
    bool bHave, bRequest;
    const char* sText;
    uint32_t Color;
  };
  // The two flags give four roles. When they differ a change is under way: holding the right
  // without requesting it means it is being released, and the reverse means it is being asked for.
  for (const TCase& c : {TCase{true, true, "Mag wijzigen", 0xFF98FB98u}, TCase{true, false, "Vrijgeven...", 0xFF87CEEBu},
                         TCase{false, true, "Aanvragen...", 0xFF87CEEBu}, TCase{false, false, "Alleen lezen", 0xFFFFA500u}}) {
    EXPECT_EQ(c.sText, SyncRoleText(c.bHave, c.bRequest));
    EXPECT_EQ(c.Color, SyncRoleColor(c.bHave, c.bRequest));
  }
  EXPECT_EQ(0, SyncDelayItemIndex(30));
  EXPECT_EQ(2, SyncDelayItemIndex(300));
  EXPECT_EQ(3, SyncDelayItemIndex(0));
  // A delay that isn't in the list falls back to the same item as 0, which is index 3.
  EXPECT_EQ(3, SyncDelayItemIndex(45));
}

TEST_F(SyncControlsTest, RequestWritingRefusesInOrderAndQueuesNothing) {
  TSyncControls C = Make();
  Thread.bHave = true;
  bUserMayWrite = false;
  Thread.Pref = writeNever;
  // All three reasons to refuse hold at this point. Each following step removes the one just
  // reported, so the messages prove the order: right already held, user not allowed, location
  // read-only.
  EXPECT_EQ(SYNC_MSG_HAVE_WRITE, Refusal([&] { C.MnSyncRequestWritingClick(); }));
  Thread.bHave = false;
  EXPECT_EQ(SYNC_MSG_USER_NO_WRITE, Refusal([&] { C.MnSyncRequestWritingClick(); }));
  bUserMayWrite = true;
  EXPECT_EQ(SYNC_MSG_LOCATION_READ_ONLY, Refusal([&] { C.MnSyncRequestWritingClick(); }));
  // A refusal must come before any change, so both the queue and the preference are as they were.
  EXPECT_TRUE(Thread.Tasks.empty());
  EXPECT_EQ(writeNever, Thread.Pref);

  Thread.Pref = writeWhenNeeded;
  // An accepted request raises the preference to writeAlways and queues one check-out, which is
  // what obtains the right.
  C.MnSyncRequestWritingClick();
  EXPECT_EQ(writeAlways, Thread.Pref);
  ASSERT_EQ(1u, Thread.Tasks.size());
  EXPECT_EQ(stCheckoutForReadingOrWriting, Thread.Tasks[0]);
}

TEST_F(SyncControlsTest, ReleaseWritingChecksInOnlyWhenChangesWait) {
  TSyncControls C = Make();
  EXPECT_EQ(SYNC_MSG_HAVE_NO_WRITE, Refusal([&] { C.MnSyncReleaseWritingClick(); }));
  EXPECT_TRUE(Thread.Tasks.empty());
  Thread.bHave = true;
  Thread.Pref = writeAlways;
  // No changes wait yet, so this release queues only a poll. The fake keeps bHave true, so the
  // second click is accepted too and queues the check-in.
  C.MnSyncReleaseWritingClick();
  Thread.bCheckInNeeded = true;
  C.MnSyncReleaseWritingClick();
  EXPECT_EQ(writeWhenNeeded, Thread.Pref);
  EXPECT_EQ((std::vector<TSyncTask>{stPollSvr, stCheckInAndContinue}), Thread.Tasks);
}

TEST_F(SyncControlsTest, AutoSyncWritesTheDelayAndSyncNowQueuesTheDefault) {
  TSyncControls C = Make();
  C.MnSyncAutoSyncClick(0);
  EXPECT_EQ(0, Thread.nDelay);
  // The default of 99 would come back if the key were missing, so reading 0 proves that 0 was
  // really written to the file.
  EXPECT_EQ(0, IniReadInt((m_TempDir.Path() / "Tovenlark_Local.Settings").string(), "Local", "SyncDelay_s", 99));
  C.MnSyncAutoSyncClick(300);
  EXPECT_EQ(300, IniReadInt((m_TempDir.Path() / "Tovenlark_Local.Settings").string(), "Local", "SyncDelay_s", 99));
  C.MnSyncSyncNowClick();
  EXPECT_EQ(1, Thread.nDefaultTasks);
}

TEST_F(SyncControlsTest, ButtonsFollowStartedAndFinishedTasks) {
  TSyncControls C = Make();
  // A reader asks for the right: the check-out starts with the request set.
  Thread.bRequest = true;
  Thread.Age = ageOld;
  // The status text follows from the task, while the colour follows from the local age, here
  // ageOld and therefore orange.
  C.OnDBSyncTaskStarted(stCheckoutForReadingOrWriting, tstTriggered);
  EXPECT_EQ("Controleren...", C.State().sStatusText);
  EXPECT_EQ(SYNC_CLR_ORANGE, C.State().StatusColor);
  EXPECT_EQ("Aanvragen...", C.State().sRoleText);
  // Thread still reports no write access and ageOld, so the new role and status come from the
  // arguments of this call and not from the thread.
  C.OnDBSyncTaskFinished(stCheckoutForReadingOrWriting, false, true, ageSame, 0, "");
  EXPECT_EQ("Synchroon", C.State().sStatusText);
  EXPECT_EQ("Mag wijzigen", C.State().sRoleText);
  EXPECT_EQ(SYNC_CLR_PALEGREEN, C.State().RoleColor);
  EXPECT_FALSE(C.State().bRequestEnabled);
  EXPECT_TRUE(C.State().bReleaseEnabled);

  // The upload text already appears when the check-in is only added as a pending task.
  C.OnDBSyncTaskStarted(stCheckInAndContinue, tstAddAsPendingTask);
  EXPECT_EQ("Uploaden..", C.State().sStatusText);
  C.OnDBSyncTaskStarted(stPollSvr, tstTriggered);
  EXPECT_EQ("Uploaden..", C.State().sStatusText);  // a poll leaves the text
  // A task value outside the known ones must fail loudly and not leave an old text standing.
  EXPECT_THROW(C.OnDBSyncTaskStarted(static_cast<TSyncTask>(9), tstTriggered), EZqAssertionFailed);

  // The first write turns the status to changed at once, without waiting for a task to finish. The
  // buttons keep the state set by the last finished task.
  C.OnDBSyncFirstWrite();
  EXPECT_EQ("Gewijzigd", C.State().sStatusText);
  EXPECT_EQ(SYNC_CLR_SKYBLUE, C.State().StatusColor);
  EXPECT_FALSE(C.State().bRequestEnabled);
  EXPECT_TRUE(C.State().bReleaseEnabled);
}

TEST_F(SyncControlsTest, NewCopyIsUpgradedAndReloadsSameStampOnlyButtons) {
  TSyncControls C = Make();
  // The second argument tells whether a new copy of the database came in. Without one there is
  // nothing to upgrade or reload, and only the role and buttons are updated.
  C.OnDBSyncTaskFinished(stCheckOutForReading, false, false, ageSame, 0, "");
  EXPECT_EQ(0, nUpgrades);
  EXPECT_EQ(0, nReloads);
  EXPECT_EQ("Alleen lezen", C.State().sRoleText);
  EXPECT_TRUE(C.State().bRequestEnabled);
  EXPECT_FALSE(C.State().bReleaseEnabled);

  C.OnDBSyncTaskFinished(stCheckOutForReading, true, false, ageSame, 0, "");
  EXPECT_EQ(1, nUpgrades);
  EXPECT_EQ(1, nReloads);
  EXPECT_TRUE(Errors.empty());
  EXPECT_FALSE(C.IsBlockedAfterFailedUpgrade());
}

TEST_F(SyncControlsTest, NewCopyFailingItsUpgradeLeavesTheWorkstationReadOnly) {
  TSyncControls C = Make();
  // Puts a task in the queue beforehand, so the empty queue checked below shows that the failure
  // withdrew it.
  Thread.Tasks = {stPollSvr};
  bUpgradeFails = true;
  C.OnDBSyncTaskFinished(stCheckoutForReadingOrWriting, true, true, ageSame, 0, "");
  // The upgrade runs before the reload, so when it fails the screens never load from a database
  // that isn't upgraded.
  EXPECT_EQ(0, nReloads);
  ASSERT_EQ(1u, Errors.size());
  EXPECT_NE(std::string::npos, Errors[0].find("Versie 70 ontbreekt"));
  EXPECT_NE(std::string::npos, Errors[0].find("alleen lezen"));
  EXPECT_TRUE(C.IsBlockedAfterFailedUpgrade());
  EXPECT_EQ(writeNever, Thread.Pref);
  EXPECT_TRUE(Thread.Tasks.empty());
  EXPECT_FALSE(C.State().bRequestEnabled);

  // Writes are refused even though the thread still holds the right.
  EXPECT_THROW(C.CheckAndStampBeforeWrite_Exp("alleen lezen"), EZqError);
  // The block is checked before the call is passed on, so the thread's guard never saw this write.
  EXPECT_EQ(0, Thread.GuardImpl.nWrites);
  // Takes away the other reasons for refusal: no right is held, the preference allows writing and
  // the user may write. The refusal that follows can then only come from the block, and it repeats
  // the error shown earlier.
  Thread.bHave = false;
  Thread.Pref = writeWhenNeeded;
  EXPECT_EQ(Errors[0], Refusal([&] { C.MnSyncRequestWritingClick(); }));
  // A later new copy is not taken as a success either.
  C.OnDBSyncTaskFinished(stCheckOutForReading, true, false, ageSame, 0, "");
  // The count stays at 1: while blocked, a new copy does not start another upgrade, and nothing is
  // reloaded.
  EXPECT_EQ(1, nUpgrades);
  EXPECT_EQ(0, nReloads);
}

TEST_F(SyncControlsTest, WriteGuardPassesToTheThreadWhileNotBlocked) {
  TSyncControls C = Make();
  C.CheckAndStampBeforeWrite_Exp("x");
  EXPECT_EQ(1, Thread.GuardImpl.nWrites);
}

// An endpoint set but unreachable or refusing shows why, without a dialog, and once per reason.
TEST_F(SyncControlsTest, FailedTaskShowsItsReasonOnTheStatusLine) {
  TSyncControls C = Make();
  const std::string sRefused = "Verbinding met https://sync.kantoor.lan:8443/ mislukt: Connection refused";
  C.OnDBSyncTaskFinished(stCheckoutForReadingOrWriting, false, false, ageSame, 9, sRefused);
  EXPECT_EQ(SYNC_STATUS_FAILED, C.State().sStatusText);
  EXPECT_EQ("Synchroniseren mislukt: " + sRefused, C.State().sStatusHint);
  // The same reason from another task is not shown again, but a different reason is. Three
  // failures therefore give two status lines.
  C.OnDBSyncTaskFinished(stPollSvr, false, false, ageSame, 9, sRefused);
  C.OnDBSyncTaskFinished(stPollSvr, false, false, ageSame, 9, "Het certificaat van de server is niet vertrouwd");
  EXPECT_EQ((std::vector<std::string>{"Synchroniseren mislukt: " + sRefused,
                                      "Synchroniseren mislukt: Het certificaat van de server is niet vertrouwd"}),
            StatusLines);
  EXPECT_TRUE(Errors.empty());

  // Waiting changes keep their own text; the reason stays on the tooltip.
  Thread.bCheckInNeeded = true;
  // A failure with an empty message still gets a readable reason, "onbekende fout".
  C.OnDBSyncTaskFinished(stCheckInAndContinue, false, true, ageNew, 9, "");
  EXPECT_NE(SYNC_STATUS_FAILED, C.State().sStatusText);
  EXPECT_EQ("Synchroniseren mislukt: onbekende fout", C.State().sStatusHint);

  Thread.bCheckInNeeded = false;
  // Error code 0 decides that the task succeeded, although a message is passed as well. Success
  // clears the hint and adds no status line, so the total stays at the three different reasons.
  C.OnDBSyncTaskFinished(stCheckInAndContinue, false, true, ageSame, 0, "ok");
  EXPECT_EQ("Synchroon", C.State().sStatusText);
  EXPECT_EQ("", C.State().sStatusHint);
  EXPECT_EQ(3u, StatusLines.size());
}
