/*
 * Drives the sync buttons and their menu against a fake sync thread. Calls on TSyncControls change
 * the state, its StateChanged hook makes the form redraw, and the test reads texts, colours and
 * check marks. Menu clicks go the other way, to the thread or, when refused, to the error handler.
 */
#include "shell/SyncControlsFrm.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QGraphicsDropShadowEffect>
#include <QToolButton>

#include "platform/base/ZqError.h"
#include "support/QtAppFixture.h"
#include "support/TestSupport.h"

namespace {

class TNoGuard final : public IDbWriteGuard {
 public:
  void CheckAndStampBeforeWrite_Exp(const std::string&) override {}
};

// Gives fixed answers, except for the two flags a test sets, and records the delay and tasks it
// receives.
class TFakeThread final : public ISyncControlsThread {
 public:
  TTriStateAge LocalAge(TTriStateAge) const override { return ageSame; }
  bool WeHaveWriteAccess() const override { return bHave; }
  bool WeRequestWriteAccess() const override { return bRequest; }
  bool IsCheckInNeeded() const override { return false; }
  void AddTask(TSyncTask T) override { Tasks.push_back(T); }
  void AddDefaultSyncTask() override {}
  void ClearUnstartedTasks() override {}
  TWritePref WritePref() const override { return writeWhenNeeded; }
  void SetWritePref(TWritePref) override {}
  void SetSyncDelay(int32_t n) override { nDelay = n; }
  int32_t LocStamp() const override { return 1; }
  IDbWriteGuard& Guard() override { return G; }
  bool bHave = false, bRequest = false;
  // -1 shows that no delay was set yet.
  int32_t nDelay = -1;
  std::vector<TSyncTask> Tasks;
  TNoGuard G;
};

}  // namespace

class SyncControlsFrmTest : public TTvlTest {};

TEST_F(SyncControlsFrmTest, ButtonsShowTheStateAndMenuRefusalsReachTheHandler) {
  EnsureQtApp();
  TFakeThread Thread;
  TSyncControls::THooks H;
  H.UserMayWrite = [] { return false; };
  H.sLocalSettingsFile = (m_TempDir.Path() / "Tovenlark_Local.Settings").string();
  TSyncControls* pC = nullptr;
  // The hook is made before the form, so it captures this pointer by reference and does nothing
  // while it is null.
  TSyncControlsFrm* pFrm = nullptr;
  H.StateChanged = [&] {
    if (pFrm) pFrm->UpdateFromState();
  };
  TSyncControls C(Thread, H);
  pC = &C;
  std::vector<std::string> Errors;
  TSyncControlsFrm Frm(*pC, [&](const std::exception& e) { Errors.push_back(e.what()); });
  pFrm = &Frm;

  EXPECT_TRUE(Frm.BtSyncStatus->isHidden());
  EXPECT_EQ(QColor::fromRgba(SYNC_CLR_WHITE), Frm.GlowSyncStatus->color());
  EXPECT_TRUE(Frm.MnSyncAutoSync[3]->isChecked());
  Frm.ShowForSync(300);
  EXPECT_FALSE(Frm.BtSyncStatus->isHidden());
  EXPECT_TRUE(Frm.MnSyncAutoSync[2]->isChecked());

  Thread.bRequest = true;
  C.OnDBSyncTaskStarted(stCheckOutForReading, tstTriggered);
  EXPECT_EQ("Controleren...", Frm.BtSyncStatus->text());
  EXPECT_EQ("Aanvragen...", Frm.BtSyncAllowWrite->text());
  EXPECT_EQ(QColor::fromRgba(SYNC_CLR_SKYBLUE), Frm.GlowSyncAllowWrite->color());
  // bHave is still false, so "Mag wijzigen" follows from the finished task, not from
  // WeHaveWriteAccess().
  C.OnDBSyncTaskFinished(stCheckOutForReading, false, true, ageOld, 0, "");
  EXPECT_EQ("Verouderd", Frm.BtSyncStatus->text());
  EXPECT_EQ(QColor::fromRgba(SYNC_CLR_ORANGE), Frm.GlowSyncStatus->color());
  EXPECT_EQ("Mag wijzigen", Frm.BtSyncAllowWrite->text());
  EXPECT_FALSE(Frm.MnSyncRequestWriting->isEnabled());
  EXPECT_TRUE(Frm.MnSyncReleaseWriting->isEnabled());

  Thread.bHave = false;
  // Qt ignores trigger() on a disabled action, so it is switched on by hand to reach the refusal.
  Frm.MnSyncRequestWriting->setEnabled(true);
  Frm.MnSyncRequestWriting->trigger();
  ASSERT_EQ(1u, Errors.size());
  EXPECT_EQ(SYNC_MSG_USER_NO_WRITE, Errors[0]);
  // The refusal comes before a task is queued.
  EXPECT_TRUE(Thread.Tasks.empty());

  // Entry 0 stands for 30, as entry 2 did for 300.
  Frm.MnSyncAutoSync[0]->trigger();
  EXPECT_EQ(30, Thread.nDelay);
  EXPECT_TRUE(Frm.MnSyncAutoSync[0]->isChecked());
  EXPECT_FALSE(Frm.MnSyncAutoSync[2]->isChecked());
}
