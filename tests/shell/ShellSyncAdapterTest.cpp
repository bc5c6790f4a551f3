#include "shell/ShellSyncAdapter.h"

#include <gtest/gtest.h>

#include "components/ZqShellCore.h"
#include "shell/ShellTestSupport.h"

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
