#include "exchange/sync/ZqDmSyncThread.h"

#include <gtest/gtest.h>

#include "components/ZQUtils_Files.h"
#include "support/FakeDmShell.h"
#include "support/TestSupport.h"

namespace {

class ZqDmSyncThreadTest : public TTvlTest {
 protected:
  void TearDown() override {
    SetDmSyncThreadFactory(nullptr);
    TTvlTest::TearDown();
  }
  TFakeDmShell m_Shell;
};

// The start makes the real thread only when the endpoint's address is set; the thread
// starts idle with sync off, guards the writes and knows the file it will swap.
TEST_F(ZqDmSyncThreadTest, TheEndpointSettingDecidesWhetherTheStartMakesAThread) {
  RegisterDmSyncThreadFactory();
  for (const std::string sEndpoint : {"", "https://127.0.0.1:9/sync.php"}) {
    SCOPED_TRACE(sEndpoint);
    const std::string sHome = (m_TempDir.Path() / (sEndpoint.empty() ? "a" : "b")).string();
    const std::string sIni = sHome + "/Tovenlark/Tovenlark.ini";
    IniWriteStr(sIni, "General", "SyncEndpoint", sEndpoint);
    IniWriteStr(sIni, "DBSync", "CodecTweakPos", "7");
    IniWriteStr(sIni, "DBSync", "CodecTweakChar", "##");  // not one character: the default stays
    TDM Dm;
    Dm.SetShellServices(&m_Shell);
    ASSERT_NO_THROW(Dm.DataModuleCreate({}, sHome));
    TSyncThread* pThread = DmSyncThreadOf(Dm);
    if (sEndpoint.empty()) {
      EXPECT_EQ(nullptr, Dm.m_DBSync);
      EXPECT_EQ(nullptr, pThread);
    } else {
      ASSERT_NE(nullptr, pThread);
      EXPECT_FALSE(Dm.m_DBSync->Enabled());
      EXPECT_EQ(static_cast<IDbWriteGuard*>(pThread), &Dm.WriteGuard());
      auto* pAdapter = dynamic_cast<TDmSyncThreadAdapter*>(Dm.m_DBSync.get());
      ASSERT_NE(nullptr, pAdapter);
      // Made before the file was open, it still knows which file to close and reopen.
      EXPECT_EQ(Dm.DbFile(), pAdapter->OpenParams().sDatabase);
      EXPECT_NO_THROW(Dm.DbExecSQL("UPDATE SETTINGS SET FCOMPANY = 'Zorg BV'"));
      EXPECT_EQ(7u, pAdapter->CodecSettings().nPasswordTweakPos);
      EXPECT_EQ('#', pAdapter->CodecSettings().cPasswordTweakChar);
    }
    Dm.DataModuleDestroy();
    EXPECT_EQ(nullptr, Dm.m_DBSync);
  }
}

}  // namespace
