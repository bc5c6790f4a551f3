#include "shell/ShellSyncAdapter.h"

#include <gtest/gtest.h>

#include <thread>

#include "components/ZqShellCore.h"
#include "support/ShellTestSupport.h"

// Without a sync thread the shell sees sync off: the gate's write-lock branch never refuses.
TEST(ShellSyncAdapter, NoThreadAnswersAsSyncOff) {
  TShellSyncAdapter Sync;
  Sync.InitBackground(true, 5);
  EXPECT_FALSE(Sync.Enabled());
  EXPECT_TRUE(Sync.WeHaveWriteAccess());
  EXPECT_FALSE(Sync.IsReadOnly());
  EXPECT_FALSE(Sync.WritePrefIsNever());
  Sync.AddCheckoutTask();
  Sync.WaitLogOut();
  TScriptedDialogs Dlg;
  EXPECT_FALSE(ShowWarningWhenNotAllowed("het bewerken van cliënten", RIGHTS_WRITE, true, &Sync, Dlg));
  EXPECT_TRUE(Dlg.Shown.empty());
}

#include <QThread>

#include "platform/ui/ZqQtServices.h"

// A call posted from another thread runs on the main thread, inside the event loop.
TEST(QtMainThreadQueue, PostedCallRunsOnMainThread) {
  TestApp();
  TQtMainThreadQueue Queue;
  QThread* pMain = QThread::currentThread();
  QThread* pRanOn = nullptr;
  std::thread t([&] { Queue.Post([&] { pRanOn = QThread::currentThread(); }); });
  t.join();
  EXPECT_EQ(nullptr, pRanOn);
  QCoreApplication::processEvents();
  EXPECT_EQ(pMain, pRanOn);
}
