/*
 * Drives the real main window on fakes of its data, sync and screens, and checks above all the
 * order in which it calls them. The three fakes write to one list of calls, so a call to one can
 * be placed before or after a call to another. Make builds the window and runs its start, show()
 * runs the second phase and close() the end. A fake's field must be set before the phase that
 * reads it, and tests often clear the list between phases to look at one alone.
 */
#include "shell/MainFrm.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <functional>
#include <thread>

#include <sqlite3.h>

#include "components/ZQUtils_Files.h"
#include "platform/sqlite/ZqSqlite.h"
#include "support/ShellTestSupport.h"
#include "support/TestSupport.h"

namespace {

using VS = std::vector<std::string>;

// Stands in for the sync layer without a server or threads: it keeps what the window sets and
// writes the calls that matter for the order to the list of its owner.
struct TFakeSync : IZqShellSync {
  VS& Calls;
  explicit TFakeSync(VS& c) : Calls(c) {}
  bool bEnabled = false, bAccess = true, bQueued = false, bReadOnly = false;
  // The delay starts at a value the window is not expected to set, so a test can tell that it was
  // really set.
  int32_t nPref = 2, nDelay = -99;
  bool WeHaveWriteAccess() override { return bAccess; }
  bool WritePrefIsNever() override { return nPref == 0; }
  void RequestWriteAccessNow() override {
    nPref = 2;
    AddCheckoutTask();
  }
  void InitBackground(bool bShared, int32_t nStamp) override {
    Calls.push_back(Format("InitBackground %d %d", bShared ? 1 : 0, nStamp));
    // Sync counts as on for a shared database or a stamp above 0: a stamp of 7 turns it on, while
    // 0 without sharing leaves it off.
    bEnabled = bShared || nStamp > 0;
  }
  bool Enabled() override { return bEnabled; }
  void InitGUI(ISyncGuiTimer& Timer) override {
    Calls.push_back("InitGUI");
    // The window must hand over its timer set to 1000 ms and without a handler. Installing the
    // handler and starting the timer is left to the sync layer, so the fake does both.
    EXPECT_EQ(1000, Timer.Interval());
    EXPECT_FALSE(Timer.HasHandler());
    Timer.SetHandler([this] { Calls.push_back("Tick"); });
    Timer.SetEnabled(true);
  }
  void SetSyncDelay_s(int32_t n) override { nDelay = n; }
  void SetWritePref(int32_t n) override { nPref = n; }
  int32_t WritePref() override { return nPref; }
  void AddCheckoutTask() override {
    // The flag is not reset, so further requests on the same fake add nothing to the list.
    if (!bQueued) Calls.push_back("AddCheckoutTask");
    bQueued = true;
  }
  void WaitLogOut() override { Calls.push_back("WaitLogOut"); }
  bool IsReadOnly() override { return bReadOnly; }
};

struct TFakeData : IZqShellData {
  VS Calls;
  // Bound by reference to the list above, so sync calls fall in sequence with the data calls. A
  // copy of this struct would still write to the original's list.
  TFakeSync FakeSync{Calls};
  std::string sInitError;
  int32_t nAgb = 12345678, nUsers = 0, nMsgs = 0, nStamp = 0;
  std::string sLoginPwd;
  bool bAllowWrite = false, bAlive = true, bShared = false;
  TZqCertDetails Cert;
  std::string sLocalFile;
  bool InitFailed() override { return !sInitError.empty(); }
  std::string InitError() override { return sInitError; }
  int32_t AanbiederID() override {
    Calls.push_back("AanbiederID");
    return nAgb;
  }
  int32_t DbGetIntDef(const std::string& sSql, int32_t) override {
    Calls.push_back(sSql);
    // The answer is chosen by a table or field name found in the query, and the first match wins.
    // A query that matches none of the three gets 0, not the caller's default.
    if (sSql.find("USERS") != std::string::npos) return nUsers;
    if (sSql.find("MSG_HDR") != std::string::npos) return nMsgs;
    if (sSql.find("FSTAMP") != std::string::npos) return nStamp;
    return 0;
  }
  std::string DbGetStrDef(const std::string& sSql, const std::string&) override {
    Calls.push_back(sSql);
    return sLoginPwd;
  }
  TZqTextTagList DbGetTextTagList(const std::string& sSql) override {
    // Two towns, so a filter that adds one item of its own ends up with three.
    if (sSql.find("GEMEENTEN") != std::string::npos) return {{"Utrecht", 344}, {"Zeist", 355}};
    return {};
  }
  bool AllowWrite() override { return bAllowWrite; }
  void SetAllowWrite(bool b) override { bAllowWrite = b; }
  void SetAndStoreUsername(const std::string& s) override { Calls.push_back("SetAndStoreUsername '" + s + "'"); }
  void ProductReInit() override { Calls.push_back("ProductReInit"); }
  void AutoUpdateExeIfNeeded() override { Calls.push_back("AutoUpdateExeIfNeeded"); }
  std::function<void()> OnBackupChecked;
  bool BeginStartBackupCheck(std::function<void()> OnChecked) override {
    Calls.push_back("BeginStartBackupCheck");
    // The callback is only kept here. The test decides when the check ends and on which thread, by
    // calling it itself.
    OnBackupChecked = std::move(OnChecked);
    return true;
  }
  void CheckStartBackup() override {
    Calls.push_back("CheckStartBackup");
    // Applying the result of the check belongs to the main thread; this holds for every test that
    // gets here.
    EXPECT_TRUE(QThread::currentThread() == QCoreApplication::instance()->thread());
  }
  TZqCertDetails GetCertificateDetailsFromDB() override {
    Calls.push_back("GetCertificateDetailsFromDB");
    return Cert;
  }
  void InitID() override { Calls.push_back("InitID"); }
  bool SoapIsAlive() override {
    Calls.push_back("SoapIsAlive");
    return bAlive;
  }
  bool IsSharedThroughSyncEndpoint() override { return bShared; }
  IZqShellSync& Sync() override { return FakeSync; }
  std::string LocalSettingsFile() override { return sLocalFile; }
  std::string DbFile() override { return "/data/DB/Tovenlark.db"; }
  std::string KeyWhereaboutsText() override { return "De sleutel staat in /home/k/Tovenlark/Tovenlark.dbkey."; }
  void DataModuleDestroy() override { Calls.push_back("DataModuleDestroy"); }
};

// Fake screens: record what the window asks of them and answer as scripted.
struct TFakeScreens : TZqScreenHooks {
  VS& Calls;
  explicit TFakeScreens(VS& c) : Calls(c) {}
  // True makes SaveSettings answer that the settings screen may not be left.
  bool bSettingsStay = false;
  // 0 lets the user leave the client or town screen; the tests use 1 for changes that are still
  // unsaved.
  int nClientStatus = 0, nTownStatus = 0;
  bool bLogin = true, bImported = false;
  void LoadSettings(TFrmMain&, bool b) override { Calls.push_back(b ? "LoadSettings 1" : "LoadSettings 0"); }
  bool SaveSettings(TFrmMain&, bool) override {
    Calls.push_back("SaveSettings");
    return bSettingsStay;
  }
  bool AskLogin(TFrmMain&, const std::string& sPrompt, bool) override {
    Calls.push_back("AskLogin " + sPrompt);
    return bLogin;
  }
  int SaveClientDetails(TFrmMain&, bool) override {
    Calls.push_back("SaveClientDetails");
    return nClientStatus;
  }
  int SaveGemeenteDetails(TFrmMain&, bool) override {
    Calls.push_back("SaveGemeenteDetails");
    return nTownStatus;
  }
  void LoadClientList(TFrmMain&) override { Calls.push_back("LoadClientList"); }
  void LoadProductenGridFromDB(TFrmMain&) override { Calls.push_back("LoadProductenGridFromDB"); }
  void UpdateProductenGridRow(TFrmMain&, int) override { Calls.push_back("UpdateProductenGridRow"); }
  void SetUrenWeek(TFrmMain&, int32_t, bool) override { Calls.push_back("SetUrenWeek"); }
  void LoadPdContractsGridFromDB(TFrmMain&) override { Calls.push_back("LoadPdContractsGridFromDB"); }
  std::function<void()> DuringImport;
  bool ImportAllFiles(TFrmMain&) override {
    Calls.push_back("ImportAllFiles");
    // Runs in the middle of the fetch, so a test can look at the window or send it input while the
    // job is under way.
    if (DuringImport) DuringImport();
    return bImported;
  }
  void LoadDcGrid(TFrmMain&) override { Calls.push_back("LoadDcGrid"); }
  void BtPrDtCloseClick(TFrmMain&) override { Calls.push_back("BtPrDtCloseClick"); }
};

class MainFrmTest : public TTvlTest {
 protected:
  void SetUp() override {
    TTvlTest::SetUp();
    TestApp();
    // The file lies in the test's own folder and serves each window made in that test, so what one
    // window stores at its close the next one reads.
    m_Data.sLocalFile = m_TempDir.Str() + "/Tovenlark_Local.Settings";
  }
  // Builds a window and runs its start. The hooks are replaced before FormCreate because the start
  // may already use them: a cancelled login calls m_Terminate there. The fixed work area of 1600 x
  // 900 makes the sizes independent of the real screen.
  std::unique_ptr<TFrmMain> Make() {
    auto p = std::make_unique<TFrmMain>(m_Data, m_Dlg, &m_Screens, false);
    p->m_Terminate = [this] { ++m_nTerminate; };
    p->m_Sleep = [](int) {};
    p->m_WorkArea = [] { return TZqRect{0, 0, 1600, 900}; };
    p->m_CtrlAndAltDown = [] { return false; };
    TFrmMain* pFrm = p.get();
    ZqGuarded([pFrm] { pFrm->FormCreate(); });
    return p;
  }
  // Index of the first call that starts with s, or -1.
  int At(const std::string& s) const {
    // Compares the beginning only, so "InitBackground" also finds "InitBackground 0 7".
    for (size_t i = 0; i < m_Data.Calls.size(); ++i)
      if (m_Data.Calls[i].rfind(s, 0) == 0) return static_cast<int>(i);
    return -1;
  }
  int Count(const std::string& s) const {
    // Unlike At, this compares the whole text, so the arguments written with a call must be given
    // too.
    return static_cast<int>(std::count(m_Data.Calls.begin(), m_Data.Calls.end(), s));
  }
  // Declared before m_Screens, which binds to its list of calls. A window local to a test body is
  // destroyed before these members, so it can still reach the fakes while it closes.
  TFakeData m_Data;
  TScriptedDialogs m_Dlg;
  TFakeScreens m_Screens{m_Data.Calls};
  int m_nTerminate = 0;
};

}  // namespace

TEST_F(MainFrmTest, StartOrderWithoutUsersShowsWelcomeAndAllowsWriting) {
  // One below the ten messages from which the welcome is left out.
  m_Data.nMsgs = 9;
  auto Frm = Make();
  EXPECT_TRUE(Frm->Initialized());
  EXPECT_TRUE(m_Data.bAllowWrite);
  ASSERT_EQ(1u, m_Dlg.Shown.size());
  EXPECT_EQ(0u, m_Dlg.Shown[0].second.rfind("Welkom bij Tovenlark.", 0));
  // A new administration's notice says where its key is.
  EXPECT_NE(std::string::npos, m_Dlg.Shown[0].second.find("\r\rDe sleutel staat in /home/k/Tovenlark/Tovenlark.dbkey."));
  // Settings before the AGB check, the trajectory reset, the week, the tariff grid, the list, the login.
  const VS Order = {"LoadSettings 0", "AanbiederID", "ProductReInit", "SetUrenWeek", "LoadPdContractsGridFromDB",
                    "LoadProductenGridFromDB", "SELECT COUNT(*) FROM USERS", "SetAndStoreUsername ''",
                    "SELECT FLOGIN_PWD FROM SETTINGS",
                    "SELECT COUNT(*) FROM (SELECT 1 FROM MSG_HDR LIMIT 10)"};
  // Compares neighbours by the position of their first call. A call that was not made has position
  // -1 and so fails against the one before it.
  for (size_t i = 1; i < Order.size(); ++i) EXPECT_LT(At(Order[i - 1]), At(Order[i])) << Order[i];
  // The debtor filter of the claims screen: its own first item, the prefix, item 0 selected.
  EXPECT_EQ(3, Frm->CbDcFilter->count());
  EXPECT_EQ(QStringLiteral("Declaratie-archief van Utrecht"), Frm->CbDcFilter->itemText(1));
  EXPECT_EQ(0, Frm->CbDcFilter->currentIndex());
  EXPECT_EQ(QStringLiteral("<Alle debiteuren>"), Frm->CbPrGemeenteFilter->itemText(0));
  EXPECT_GT(Frm->CbPrFrequentie->count(), 0);
  EXPECT_EQ(Frm->TabProducten, Frm->TC->currentWidget());
  EXPECT_FALSE(Frm->LbMnProjects->isVisibleTo(Frm.get()));

  // Show: sync off, no certificate so no VECOZO check.
  m_Data.Calls.clear();
  Frm->show();
  EXPECT_EQ(0, m_nTerminate);
  const VS ShowOrder = {"AutoUpdateExeIfNeeded", "GetCertificateDetailsFromDB", "InitID", "InitBackground 0 0"};
  for (size_t i = 1; i < ShowOrder.size(); ++i) EXPECT_LT(At(ShowOrder[i - 1]), At(ShowOrder[i])) << ShowOrder[i];
  EXPECT_EQ(-1, At("SoapIsAlive"));
  // Without a stamp or sharing the sync stays off, so its timer is not handed over.
  EXPECT_EQ(-1, At("InitGUI"));
  EXPECT_EQ(0, Frm->StatusProgress->value());
  EXPECT_TRUE(Frm->windowTitle().startsWith(QStringLiteral("Tovenlark v")));
  // The start's backup check begins once the window is up, not before it shows; its result
  // is applied on the main thread once the check's own thread says it is done.
  EXPECT_EQ(-1, At("BeginStartBackupCheck"));
  // The check is started from the event loop: show() alone does not start it, the first round of
  // events does.
  QCoreApplication::processEvents();
  EXPECT_NE(-1, At("BeginStartBackupCheck"));
  ASSERT_TRUE(m_Data.OnBackupChecked);
  QCoreApplication::processEvents();
  EXPECT_EQ(-1, At("CheckStartBackup"));
  // Joining makes sure that the callback has fully run on the other thread. The result is still
  // not applied, because the callback only leaves work for the main thread, which the next round
  // of events picks up.
  std::thread(m_Data.OnBackupChecked).join();
  EXPECT_EQ(-1, At("CheckStartBackup"));
  QCoreApplication::processEvents();
  EXPECT_EQ(1, Count("CheckStartBackup"));
}

TEST_F(MainFrmTest, WelcomeTipOnlyBelowTenMessages) {
  // The query counts at most ten rows, so 10 stands for ten or more.
  m_Data.nMsgs = 10;
  auto Frm = Make();
  EXPECT_TRUE(m_Dlg.Shown.empty());
  EXPECT_TRUE(Frm->Initialized());
}

TEST_F(MainFrmTest, FailedStartOrCancelledLoginEndsAtShow) {
  {
    // A filled error text is what makes InitFailed true. The start then stops before it asks for
    // the AGB code, and show() ends the program instead of going on to InitID.
    m_Data.sInitError = "Database niet gevonden";
    auto Frm = Make();
    EXPECT_FALSE(Frm->Initialized());
    EXPECT_EQ(-1, At("AanbiederID"));
    Frm->show();
    EXPECT_EQ(1, m_nTerminate);
    EXPECT_EQ(-1, At("InitID"));
  }
  m_Data.sInitError.clear();
  // The fakes and the counter outlive the first window, so its calls must not count for the
  // second.
  m_Data.Calls.clear();
  m_nTerminate = 0;
  m_Data.nUsers = 2;
  m_Screens.bLogin = false;
  auto Frm = Make();
  EXPECT_EQ(1, Count("AskLogin Voer uw Tovenlark wachtwoord in"));
  EXPECT_FALSE(Frm->Initialized());
  // Reached after Make alone: a refused login asks for the end during the start, without waiting
  // for show().
  EXPECT_EQ(1, m_nTerminate);
  EXPECT_FALSE(m_Data.bAllowWrite);
}

TEST_F(MainFrmTest, NoAgbCodeLandsOnSettings) {
  // 0 means that no code has been filled in. The start then skips loading the trajectory list, and
  // the notice waits until the window is up.
  m_Data.nAgb = 0;
  m_Data.nMsgs = 50;
  m_Screens.bSettingsStay = true;  // without the code the settings may not be left
  auto Frm = Make();
  EXPECT_TRUE(m_Dlg.Shown.empty());  // not before the window shows
  Frm->show();
  ASSERT_FALSE(m_Dlg.Shown.empty());
  EXPECT_EQ(dkInformation, m_Dlg.Shown[0].first);
  EXPECT_EQ("Definieer eerst onze 'AGB Zorgaanbieder' code in de instellingen!", m_Dlg.Shown[0].second);
  EXPECT_EQ(Frm->TabSettings, Frm->TC->currentWidget());
  EXPECT_EQ(-1, At("LoadProductenGridFromDB"));
}

TEST_F(MainFrmTest, SyncOnWritesLocalDefaultsAndQueuesFirstCheckout) {
  m_Data.nStamp = 7;
  m_Data.nMsgs = 50;
  auto Frm = Make();
  // Set after Make, because a start without users grants the write right itself and would
  // overwrite this.
  m_Data.bAllowWrite = false;  // a user without the write right
  WriteTextFile(m_Data.sLocalFile, "[Local]\nWritePref=2\n");
  Frm->show();
  EXPECT_LT(At("InitBackground 0 7"), At("InitGUI"));
  EXPECT_LT(At("InitGUI"), At("AddCheckoutTask"));
  // The file has no SyncDelay_s, so the default of 60 seconds is used, ticked in the menu and
  // written to the file.
  EXPECT_EQ(60, m_Data.FakeSync.nDelay);
  // The file asks for 2, but without the write right the preference handed to the sync layer is 0.
  // The file keeps the user's own choice for a later start with the right.
  EXPECT_EQ(0, m_Data.FakeSync.nPref);
  EXPECT_TRUE(Frm->MnSyncAutoSync_60s->isChecked());
  EXPECT_FALSE(Frm->MnSyncAutoSyncOff->isChecked());
  EXPECT_EQ(60, IniReadInt(m_Data.sLocalFile, "Local", "SyncDelay_s", -1));
  EXPECT_EQ(2, IniReadInt(m_Data.sLocalFile, "Local", "WritePref", -1));  // the file is not changed
  EXPECT_TRUE(Frm->BtSyncStatus->isVisibleTo(Frm.get()));
  EXPECT_TRUE(Frm->TmrDBSyncGUI->isActive());
}

TEST_F(MainFrmTest, VecozoCheckAtShow) {
  m_Data.nMsgs = 50;
  m_Data.Cert.bDefined = true;
  m_Data.bAlive = false;
  auto Frm = Make();
  // The fake's LoadSettings leaves the box alone, so the test ticks it itself, between the start
  // and the show that reads it.
  Frm->ChkStUseSoap->setChecked(true);
  Frm->show();
  EXPECT_LT(At("InitBackground"), At("SoapIsAlive"));
  EXPECT_EQ(QStringLiteral("Geen verbinding met VECOZO"), Frm->LbStatus->text());
  ASSERT_EQ(1u, m_Dlg.Shown.size());
  EXPECT_NE(std::string::npos, m_Dlg.Shown[0].second.find("Mogelijke oorzaken:\r - WAARSCHIJNLIJK GEEN"));
  EXPECT_EQ(0, Frm->StatusProgress->value());
  // Ctrl and Alt held: no check.
  m_Data.Calls.clear();
  auto Frm2 = Make();
  Frm2->ChkStUseSoap->setChecked(true);
  // Replaces the hook set by Make, so that keys held at the start can be imitated without a
  // keyboard.
  Frm2->m_CtrlAndAltDown = [] { return true; };
  Frm2->show();
  EXPECT_EQ(-1, At("SoapIsAlive"));
}

TEST_F(MainFrmTest, GeometryTagsClampAtShow) {
  m_Data.nMsgs = 50;
  auto Frm = Make();
  // Read at show(), so it can still be set after Make. Both sizes exceed the work area and are cut
  // to it: 5000 becomes 1600 and 4000 becomes 900.
  Frm->m_sCommandLine = "<Width=5000> <Height=4000> <Top=-50>";
  Frm->show();
  EXPECT_EQ(1600, Frm->width());
  EXPECT_EQ(900, Frm->height());
}

TEST_F(MainFrmTest, CloseWaitsForCheckInThenEndsDataModuleOnce) {
  m_Data.nMsgs = 50;
  {
    auto Frm = Make();
    Frm->show();
    m_Data.Calls.clear();
    Frm->close();
    // Compares the whole list, so nothing else may be called at the close. The sync layer must
    // have logged out before the data module that it works on ends.
    EXPECT_EQ((VS{"WaitLogOut", "DataModuleDestroy"}), m_Data.Calls);
    // Neither a second close nor the destruction at the end of this scope may end the data module
    // again, which the counts below check.
    Frm->close();
  }  // the window's own destruction does nothing more
  EXPECT_EQ(1, Count("DataModuleDestroy"));
  EXPECT_EQ(1, Count("WaitLogOut"));
}

// A backup check that ends after the window closed is the data module's end's to apply (it
// waits for it there): the window, closed or gone, touches nothing.
TEST_F(MainFrmTest, ABackupCheckEndingAfterTheCloseIsLeftToTheDataModulesEnd) {
  m_Data.nMsgs = 50;
  auto Frm = Make();
  Frm->show();
  // Lets the check begin, so that the fake holds a callback before the window closes.
  QCoreApplication::processEvents();
  ASSERT_TRUE(m_Data.OnBackupChecked);
  Frm->close();
  EXPECT_NE(-1, At("DataModuleDestroy"));
  std::thread(m_Data.OnBackupChecked).join();
  QCoreApplication::processEvents();
  EXPECT_EQ(-1, At("CheckStartBackup"));
  // The fake still holds the callback after the window is gone. Calling it then must do nothing,
  // so the callback may not count on the window being alive.
  Frm.reset();
  std::thread(m_Data.OnBackupChecked).join();
  QCoreApplication::processEvents();
  EXPECT_EQ(-1, At("CheckStartBackup"));
}

TEST_F(MainFrmTest, LeaveChecksKeepTheUserOnTheScreen) {
  m_Data.nMsgs = 50;
  auto Frm = Make();
  Frm->MenuButtonClick(Frm->SbClients);
  EXPECT_EQ(Frm->TabClients, Frm->TC->currentWidget());
  EXPECT_NE(-1, At("LoadClientList"));
  // Unsaved client changes: the client tab stays and its button is pressed again.
  m_Screens.nClientStatus = 1;
  Frm->MenuButtonClick(Frm->LbMnProjects);  // the label acts as its button
  EXPECT_EQ(Frm->TabClients, Frm->TC->currentWidget());
  // The click has moved the pressed state to another button, so a refusal must also put it back on
  // the screen that stays.
  EXPECT_TRUE(Frm->SbClients->isChecked());
  // "Afsluiten" with unsaved changes does not close.
  m_Data.Calls.clear();
  // Leaving through the menu asks the current screen first: with client changes unsaved, neither
  // the logout nor the end of the data module may happen.
  Frm->MenuButtonClick(Frm->SbShutdown);
  EXPECT_EQ(-1, At("WaitLogOut"));
  EXPECT_EQ(-1, At("DataModuleDestroy"));
  // Saved: the list opens through the label.
  m_Screens.nClientStatus = 0;
  Frm->MenuButtonClick(Frm->LbMnProjects);
  EXPECT_EQ(Frm->TabProducten, Frm->TC->currentWidget());
  EXPECT_TRUE(Frm->SbProjects->isChecked());
  EXPECT_FALSE(Frm->MenuExpanded());
  // Settings that may not be left keep the settings tab.
  Frm->MenuButtonClick(Frm->SbSettings);
  EXPECT_EQ(Frm->TabSettings, Frm->TC->currentWidget());
  m_Screens.bSettingsStay = true;
  Frm->MenuButtonClick(Frm->SbHours);
  EXPECT_EQ(Frm->TabSettings, Frm->TC->currentWidget());
  // ... and fetching messages does not start.
  m_Data.bAllowWrite = true;
  m_Data.Calls.clear();
  // The write right was granted just above, so only the refusal of the settings screen can stop
  // the fetch here.
  Frm->MenuButtonClick(Frm->SbReceiveMsgs);
  EXPECT_EQ(-1, At("ImportAllFiles"));
  m_Screens.bSettingsStay = false;
  Frm->MenuButtonClick(Frm->SbShutdown);
  EXPECT_NE(-1, At("DataModuleDestroy"));
}

// A click given while the messages are fetched is held by the job and dropped at its end.
TEST_F(MainFrmTest, AClickGivenWhileMessagesAreFetchedIsDropped) {
  auto Frm = Make();
  Frm->show();
  m_Data.bAllowWrite = true;
  ASSERT_EQ(Frm->TabProducten, Frm->TC->currentWidget());
  // Posts a press and a release on the middle of another menu button while the fetch runs. They
  // are queued, as a user's click would be, and the event queue takes ownership of both events.
  m_Screens.DuringImport = [&] {
    QWidget* pButton = Frm->SbClients;
    const QPointF At = QRectF(pButton->rect()).center();
    for (const QEvent::Type T : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
      QCoreApplication::postEvent(pButton, new QMouseEvent(T, At, pButton->mapToGlobal(At), Qt::LeftButton,
                                                           T == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                           Qt::NoModifier));
  };
  Frm->MenuButtonClick(Frm->SbReceiveMsgs);
  // Gives a click that was left in the queue its chance to arrive. The tab checked below shows
  // that none did.
  QCoreApplication::processEvents();
  EXPECT_NE(-1, At("ImportAllFiles"));
  EXPECT_EQ(Frm->TabProducten, Frm->TC->currentWidget());
  // The function refers to the local Frm, so it is removed before that goes.
  m_Screens.DuringImport = nullptr;
}

// The screen shown takes no input while the messages are fetched; a reload of it inside the
// fetch (its own busy scope) does not give the input back before the fetch ends.
TEST_F(MainFrmTest, FetchingMessagesKeepsTheScreenBusyUntilItEnds) {
  auto Frm = Make();
  Frm->show();
  m_Data.bAllowWrite = true;
  ASSERT_EQ(Frm->TabProducten, Frm->TC->currentWidget());
  Frm->GrdPrMain->setFocus();
  // May be null where the platform gives the test window no focus, in which case the check at the
  // end is skipped.
  QWidget* pFocus = QApplication::focusWidget();
  bool bBusyDuring = false, bBusyAfterInner = false;
  m_Screens.DuringImport = [&] {
    bBusyDuring = !Frm->TabProducten->isEnabled();
    {
      // Stands for a reload inside the fetch. Its scope ends before the state is read again, so a
      // busy state that does not nest would already have enabled the tab at that point.
      TQtScreenBusy Reload(*Frm, *Frm->TabProducten);
      const TZqBusyScope Busy(Reload, TZqStatusAfter::saRestore);
    }
    bBusyAfterInner = !Frm->TabProducten->isEnabled();
  };
  Frm->MenuButtonClick(Frm->SbReceiveMsgs);
  EXPECT_NE(-1, At("ImportAllFiles"));
  EXPECT_TRUE(bBusyDuring);
  EXPECT_TRUE(bBusyAfterInner);
  EXPECT_TRUE(Frm->TabProducten->isEnabled());
  // Disabling a widget takes the focus away from it, so the end of the busy state has to give it
  // back.
  if (pFocus != nullptr) EXPECT_EQ(pFocus, QApplication::focusWidget());
  m_Screens.DuringImport = nullptr;
}

TEST_F(MainFrmTest, FetchMessagesPassesTheGate) {
  // With a user present the start asks for a login. The fake accepts it but grants no right, so
  // bAllowWrite stays false.
  m_Data.nUsers = 1;  // logged in without the write right
  auto Frm = Make();
  Frm->MenuButtonClick(Frm->SbReceiveMsgs);
  EXPECT_EQ(-1, At("ImportAllFiles"));
  ASSERT_EQ(1u, m_Dlg.Shown.size());
  EXPECT_EQ(0u, m_Dlg.Shown[0].second.rfind("Voor het ophalen van nieuwe berichten heeft u rechten nodig", 0));
  m_Data.bAllowWrite = true;
  m_Screens.bImported = true;
  Frm->GrdPrMain->AddColumn("ColNaam_TXT", "Naam");
  // Two rows with none selected, so the selection of row 0 below must come from the fetch that
  // brought something in.
  Frm->GrdPrMain->SetRowCount(2, -1);
  Frm->MenuButtonClick(Frm->SbReceiveMsgs);
  EXPECT_NE(-1, At("ImportAllFiles"));
  EXPECT_EQ(0, Frm->GrdPrMain->Selected());
}

TEST_F(MainFrmTest, FullRefreshAndKeys) {
  m_Data.nMsgs = 50;
  auto Frm = Make();
  Frm->GrdPrMain->AddColumn("ColNaam_TXT", "Naam");
  // Row 1 is selected, so that the refresh has a selection to drop.
  Frm->GrdPrMain->SetRowCount(3, 1);
  m_Data.FakeSync.bReadOnly = true;
  m_Data.Calls.clear();
  Frm->TCChange(nullptr);
  EXPECT_EQ(-1, Frm->GrdPrMain->Selected());
  EXPECT_NE(-1, At("LoadSettings 0"));
  Frm->MenuButtonClick(Frm->SbHours);
  Frm->MenuButtonClick(Frm->SbProjects);
  EXPECT_NE(-1, At("LoadProductenGridFromDB"));  // a full reload on entering the list

  // The key is passed by reference and a handled key comes back as 0: it stays 27 while nothing
  // acts on it and becomes 0 when the detail screen is closed.
  int Key = 27;
  Frm->FormKeyUp(Key, false);  // no detail screen, no Shift: nothing
  EXPECT_EQ(27, Key);
  EXPECT_EQ(-1, At("DataModuleDestroy"));
  // The fake screens open no detail page, so the test sets the flag and the page by hand.
  Frm->m_bBlurEffectMenu = true;
  Frm->TC->setCurrentWidget(Frm->TabProductDetails);
  Frm->FormKeyUp(Key, false);
  EXPECT_EQ(0, Key);
  EXPECT_NE(-1, At("BtPrDtCloseClick"));
  Frm->m_bBlurEffectMenu = false;
  Frm->TC->setCurrentWidget(Frm->TabProducten);
  // Set again because the handler cleared it in the step before.
  Key = 27;
  Frm->FormKeyUp(Key, true);
  EXPECT_NE(-1, At("DataModuleDestroy"));
}

TEST_F(MainFrmTest, FeedbackOnTheStatusLine) {
  m_Data.nMsgs = 50;
  auto Frm = Make();
  Frm->ShowFeedback("Bezig", "Klaar", 40, 110);
  EXPECT_EQ(40, Frm->StatusProgress->value());
  EXPECT_EQ(QStringLiteral("Bezig"), Frm->LbStatus->text());
  // A lower percentage does not move the bar back: it stays at 40.
  Frm->ShowFeedback("Terug", "Klaar", 20, 110);
  EXPECT_EQ(40, Frm->StatusProgress->value());
  // A step past the end empties the bar but leaves its text standing.
  Frm->ShowFeedbackStep("Afgerond", 150);
  EXPECT_EQ(0, Frm->StatusProgress->value());
  EXPECT_EQ(QStringLiteral("Afgerond"), Frm->LbStatus->text());
  EXPECT_TRUE(Frm->DefaultEditHoursInEuroAsPct() == (Frm->CbStEditEuroAsPct->currentIndex() != 0));
  // With nothing chosen the index is -1. That differs from 0 and so counts as euros, the same as
  // any later item.
  Frm->CbStEditEuroAsPct->setCurrentIndex(-1);
  EXPECT_TRUE(Frm->DefaultEditHoursInEuroAsPct());
}

// A job may step every row: a step that shows nothing new changes nothing, and the window paints
// at the first step and then once per interval of the step clock, whatever the step shows.
TEST_F(MainFrmTest, StepsSkipWhatShowsNothingNewAndPaceTheRepaints) {
  m_Data.nMsgs = 50;
  auto Frm = Make();
  int64_t nNow = 0;
  // Time stands still until the test moves nNow, so the pace of the repaints does not depend on
  // the speed of the machine.
  Frm->SetStepClock([&nNow] { return nNow; });
  int nPainted = 0;
  // Queues a probe that runs only when the event loop gets a turn, which here happens when the
  // window paints. Each probe counts once, so a new one is needed before each paint that is to be
  // counted.
  auto PaintCounted = [&] {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&nPainted] { ++nPainted; }, Qt::QueuedConnection);
  };
  PaintCounted();
  // The first step paints at once, although no time has passed on the clock.
  Frm->ShowStep("Laden", 0, 200);
  EXPECT_EQ(nPainted, 1);
  EXPECT_EQ(Frm->LbStatus->text(), QStringLiteral("Laden"));
  PaintCounted();
  Frm->ShowStep("Laden", 1, 200);  // still 0%
  // The percentage is rounded down: 1 of 200 is still 0%, while 2 of 200 is 1%. The bar takes the
  // new value at once; only the painting waits for the interval.
  Frm->ShowStep("Laden", 2, 200);  // 1%, within the interval
  EXPECT_EQ(nPainted, 1);
  EXPECT_EQ(Frm->StatusProgress->value(), 1);
  nNow += TZqRepaintPacer::kIntervalMs;
  Frm->ShowStep("Laden", 3, 200);  // still 1%: nothing new, but the window paints on its pace
  EXPECT_EQ(nPainted, 2);
  EXPECT_EQ(Frm->StatusProgress->value(), 1);
  PaintCounted();
  // 100 of 200 is 50%, yet the probe stays queued until the clock has moved one interval further.
  // Step 101, also 50%, then lets it run.
  Frm->ShowStep("Laden", 100, 200);  // within the interval
  EXPECT_EQ(nPainted, 2);
  nNow += TZqRepaintPacer::kIntervalMs;
  Frm->ShowStep("Laden", 101, 200);
  EXPECT_EQ(nPainted, 3);
  EXPECT_EQ(Frm->StatusProgress->value(), 50);
  // A step counts as standing until ClearStatus, which also empties the text and the bar.
  EXPECT_TRUE(Frm->StepStanding());
  Frm->ClearStatus();
  EXPECT_FALSE(Frm->StepStanding());
  EXPECT_EQ(Frm->LbStatus->text(), QString());
  EXPECT_EQ(Frm->StatusProgress->value(), 0);
}

TEST_F(MainFrmTest, AFullOrRefusingDiskIsShownInDutchWhereverTheWriteFailed) {
  auto Frm = Make();
  // A start with no users and few messages shows the welcome, which must not be counted among the
  // three errors.
  m_Dlg.Shown.clear();
  // The SQLite code decides the text, not the English message. The path in the Dutch text is the
  // one that DbFile gives.
  Frm->AppExceptionHandler(ESqliteError("database or disk is full", SQLITE_FULL));
  // The system's error code picks the reason, here a missing write right, and the folder named in
  // the text is cut from the file's path.
  Frm->AppExceptionHandler(EZqWriteError("/data/Reports/Rapport.xlsx", EROFS, "Read-only file system"));
  // The help context makes this an information box instead of an error, with its text left as it
  // is.
  Frm->AppExceptionHandler(EZqError("Kies eerst een pakket.", HC_INFORMATION));
  ASSERT_EQ(m_Dlg.Shown.size(), 3u);
  EXPECT_EQ(m_Dlg.Shown[0].first, dkError);
  EXPECT_EQ(m_Dlg.Shown[0].second.rfind(
                "De database '/data/DB/Tovenlark.db' kan niet bijgewerkt worden: de schijf is vol.", 0),
            0u)
      << m_Dlg.Shown[0].second;
  EXPECT_EQ(m_Dlg.Shown[1].second.rfind("'/data/Reports/Rapport.xlsx' kan niet opgeslagen worden: u heeft geen "
                                        "schrijfrechten in de map '/data/Reports'",
                                        0),
            0u)
      << m_Dlg.Shown[1].second;
  EXPECT_EQ(m_Dlg.Shown[2], std::make_pair(dkInformation, std::string("Kies eerst een pakket.")));
}

TEST_F(MainFrmTest, ABusyDatabaseIsAWarningInDutch) {
  auto Frm = Make();
  m_Dlg.Shown.clear();
  Frm->AppExceptionHandler(ESqliteError("database is locked", SQLITE_BUSY));
  ASSERT_EQ(m_Dlg.Shown.size(), 1u);
  // The expected text comes from the program's own function, so this checks the choice of fault
  // and the kind of box, not the wording.
  EXPECT_EQ(m_Dlg.Shown[0], std::make_pair(dkWarning, SqlStoreFaultText(TSqlStoreFault::sfkBusy, "")));
}

TEST_F(MainFrmTest, GridHelpers) {
  m_Data.nMsgs = 50;
  auto Frm = Make();
  TZqStringGrid* g = Frm->GrdStCodes;
  g->AddColumn("ColCode_TXT", "Code");
  g->AddColumn("ColId", "Id");
  // Three rows with row 2, the later "a", selected. The Id column holds each row's old position,
  // which shows after the sort where a row came from.
  g->SetRowCount(3, 2);
  const char* Codes[] = {"b", "c", "a"};
  for (int r = 0; r < 3; ++r) {
    g->SetCell(0, r, Codes[r]);
    g->SetCell(1, r, std::to_string(r));
  }
  // Neither a row nor the -1 for no selection, so any call of the handler would show.
  int nSelSeen = -2;
  g->OnSelChanged = [&](int n) { nSelSeen = n; };
  // Sorts b, c, a into a, b, c. The Id of the first row then reads 2, and the selection moves from
  // row 2 to row 0.
  Frm->GrdHeaderClickAutoSort(g, 0);
  EXPECT_EQ("a", g->Cell(0, 0));
  EXPECT_EQ("2", g->Cell(1, 0));
  EXPECT_EQ(0, g->Selected());  // the selection followed its row
  EXPECT_EQ(-2, nSelSeen);     // silently
  g->SetSelectedSilent(-1);
  EXPECT_EQ(-1, g->Selected());
  EXPECT_FALSE(g->selectionModel()->hasSelection());
  int n = 0;
  EXPECT_TRUE(Frm->FindRowByCode(g, 0, "c", n, 1));
  // After the sort "c" is in the last of the three rows.
  EXPECT_EQ(2, n);
  g->DeleteGridRow(0);
  EXPECT_EQ(2, g->RowCount());
  EXPECT_EQ("b", g->Cell(0, 0));
  QLineEdit Ed;
  Ed.setText(QStringLiteral("1-2-25"));
  // Pads both one-digit parts and completes the year: "1-2-25" becomes "01-02-2025".
  Frm->FormatDateAfterInput(&Ed);
  EXPECT_EQ(QStringLiteral("01-02-2025"), Ed.text());
  Ed.setText(QStringLiteral("Utrecht"));
  // A text that is not a postcode is left as typed.
  Frm->FormatZipcodeAfterInput(&Ed);
  EXPECT_EQ(QStringLiteral("Utrecht"), Ed.text());
}

namespace {

TEST_F(MainFrmTest, SideMenuShowsLabelsExpandedAndToolTipsCollapsed) {
  m_Data.nMsgs = 50;
  auto Frm = Make();
  Frm->show();
  // Pairs of a menu button and its label; the loops below check that the two carry the same name.
  const auto Entries = Frm->MenuEntries();
  ASSERT_EQ(9u, Entries.size());
  EXPECT_FALSE(Frm->MenuExpanded());
  for (const auto& [pBt, pLb] : Entries) {
    EXPECT_FALSE(pLb->isVisible());
    EXPECT_EQ(pLb->text(), pBt->toolTip());  // collapsed: the tool tip names it
    EXPECT_FALSE(pBt->toolTip().isEmpty());
    // Tab reaches it, Space presses it.
    EXPECT_TRUE(pBt->focusPolicy() & Qt::TabFocus);
    EXPECT_TRUE(pBt->isEnabled());
    // The accessible name has to be there while the label is hidden, so that the button keeps a
    // name of its own.
    EXPECT_EQ(pLb->text(), pBt->accessibleName());
  }
  Frm->SbMenu->click();
  EXPECT_TRUE(Frm->MenuExpanded());
  for (const auto& [pBt, pLb] : Entries) {
    EXPECT_TRUE(pLb->isVisible());
    // With the label in view the tool tip would only repeat it, so it is cleared.
    EXPECT_TRUE(pBt->toolTip().isEmpty());
    // The label lies inside its button, beside the icon.
    EXPECT_LE(pLb->geometry().right(), pBt->width()) << pLb->text().toStdString();
    // The label must be wide enough for its whole text in the current font, otherwise a longer
    // name would be cut off.
    EXPECT_GE(pLb->width(), pLb->fontMetrics().horizontalAdvance(pLb->text()));
  }
  Frm->SbMenu->click();
  EXPECT_FALSE(Frm->MenuExpanded());
  EXPECT_FALSE(Entries[0].second->isVisible());
  // Every entry is reached from the keyboard: Space on the focused button opens its screen.
  Frm->SbClients->setFocus();
  // A Qt button clicks when Space is released, so both events are needed.
  QKeyEvent Press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  QKeyEvent Release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  QApplication::sendEvent(Frm->SbClients, &Press);
  QApplication::sendEvent(Frm->SbClients, &Release);
  EXPECT_EQ(Frm->TabClients, Frm->TC->currentWidget());
  Frm->close();
}

TEST_F(MainFrmTest, TheWindowsOwnCloseIsNeverRefused) {
  // "Afsluiten" keeps the checks of leaving a screen; the window's close button and
  // Shift+Escape always close, so no screen can keep the program open.
  m_Data.nMsgs = 50;
  auto Frm = Make();
  Frm->MenuButtonClick(Frm->SbClients);
  ASSERT_EQ(Frm->TabClients, Frm->TC->currentWidget());
  // The same state that keeps "Afsluiten" from ending the program; close() goes through all the
  // same and still makes both closing calls.
  m_Screens.nClientStatus = 1;  // unsaved client changes
  EXPECT_TRUE(Frm->close());
  EXPECT_NE(-1, At("WaitLogOut"));
  EXPECT_NE(-1, At("DataModuleDestroy"));
}

TEST_F(MainFrmTest, WindowPlaceIsRememberedInTheLocalSettings) {
  m_Data.nMsgs = 50;
  {
    auto Frm = Make();
    Frm->show();
    // Set after show(), which places the window itself and would otherwise replace these numbers.
    Frm->setGeometry(40, 30, 1100, 640);
    EXPECT_TRUE(Frm->close());
  }
  EXPECT_EQ(1100, IniReadInt(m_Data.sLocalFile, "Window", "Width", 0));
  EXPECT_EQ(640, IniReadInt(m_Data.sLocalFile, "Window", "Height", 0));
  auto Frm = Make();
  Frm->show();
  EXPECT_EQ(QRect(40, 30, 1100, 640), Frm->geometry());
  Frm->close();
  // The command line's tags still win, and the work area still holds the window.
  IniWriteInt(m_Data.sLocalFile, "Window", "Width", 3000);
  auto Big = Make();
  Big->show();
  // The stored 3000 is wider than the work area, so the width is cut to 1600.
  EXPECT_EQ(1600, Big->width());
  Big->close();
}

TEST_F(MainFrmTest, TheFirstStartFillsTheScreenAndMaximisesOnALaptop) {
  m_Data.nMsgs = 50;
  {
    auto Frm = Make();  // a work area of 1600 x 900: filled, not maximised
    Frm->show();
    EXPECT_EQ(QSize(1600, 900), Frm->size());
    EXPECT_FALSE(Frm->isMaximized());
  }
  // Built by hand instead of through Make, whose work area is fixed at 1600 x 900. The smaller
  // area has to be in place before the start and the show read it.
  auto Frm = std::make_unique<TFrmMain>(m_Data, m_Dlg, &m_Screens, false);
  Frm->m_Terminate = [] {};
  Frm->m_Sleep = [](int) {};
  Frm->m_WorkArea = [] { return TZqRect{0, 0, 1366, 728}; };
  Frm->FormCreate();
  Frm->show();
  EXPECT_TRUE(Frm->windowState().testFlag(Qt::WindowMaximized));
}

TEST_F(MainFrmTest, TheSideMenuLabelsStayUntilTheMenuButtonAndAreRemembered) {
  m_Data.nMsgs = 50;
  {
    auto Frm = Make();
    Frm->show();
    Frm->SbMenu->click();
    ASSERT_TRUE(Frm->MenuExpanded());
    // Going to another screen, by button or by label, must not fold the menu; only the menu button
    // does that.
    Frm->MenuButtonClick(Frm->SbHours);
    Frm->MenuButtonClick(Frm->LbMnClients);
    EXPECT_TRUE(Frm->MenuExpanded());
    EXPECT_TRUE(Frm->LbMnProjects->isVisible());
    EXPECT_TRUE(Frm->close());
  }
  // Stored at the close, as the window's place is, so the next window made on the same file opens
  // with its labels shown.
  EXPECT_EQ(1, IniReadInt(m_Data.sLocalFile, "Window", "MenuExpanded", 0));
  auto Frm = Make();
  Frm->show();
  EXPECT_TRUE(Frm->MenuExpanded());
  Frm->SbMenu->click();
  EXPECT_FALSE(Frm->MenuExpanded());
}

TEST_F(MainFrmTest, AButtonPressedClearsTheOutcomeOfTheLastAction) {
  m_Data.nMsgs = 50;
  auto Frm = Make();
  Frm->show();
  Frm->SetStatusText("Zorgtraject is aangemaakt");
  // Only the press is sent, without a release. The old outcome must go at that point, before the
  // click's own action can report a new one.
  QMouseEvent Press(QEvent::MouseButtonPress, QPointF(4, 4), Frm->SbMenu->mapToGlobal(QPointF(4, 4)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Frm->SbMenu, &Press);
  EXPECT_EQ(Frm->LbStatus->text(), "");
  Frm->SetStatusText("Instellingen zijn opgeslagen.");
  QKeyEvent Key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QApplication::sendEvent(Frm->SbMenu, &Key);  // not a press of the button
  EXPECT_EQ(Frm->LbStatus->text(), "Instellingen zijn opgeslagen.");
}

TEST_F(MainFrmTest, DoubleClickOnTheStatusLineOpensTheDataFolder) {
  m_Data.nMsgs = 50;
  auto Frm = Make();
  int nOpened = 0;
  // Replaces the hook that would open the folder, so the test counts the calls and starts no file
  // manager.
  Frm->m_OpenDataFolder = [&nOpened] { ++nOpened; };
  const QPointF At(2, 2);
  QMouseEvent Click(QEvent::MouseButtonPress, At, Frm->LbStatus->mapToGlobal(At), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(Frm->LbStatus, &Click);
  EXPECT_EQ(0, nOpened);
  // sendEvent delivers just the event it is given and makes no double click out of two presses, so
  // the double click is sent as an event of its own type.
  QMouseEvent Dbl(QEvent::MouseButtonDblClick, At, Frm->LbStatus->mapToGlobal(At), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
  QApplication::sendEvent(Frm->LbStatus, &Dbl);
  EXPECT_EQ(1, nOpened);
}

}  // namespace
