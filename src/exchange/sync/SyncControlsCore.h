#pragma once
// What the main window's two sync buttons and their menu show and do, without
// any widget: the window draws TSyncControlsState and forwards its clicks and
// the sync thread's three events here.
#include <cstdint>
#include <functional>
#include <string>

#include "exchange/sync/ZQSyncModule.h"
#include "components/ZQUtils.h"
#include "database/DbWriteGuard.h"

using TSyncArgb = uint32_t;
inline constexpr TSyncArgb SYNC_CLR_ORANGE = 0xFFFFA500;
inline constexpr TSyncArgb SYNC_CLR_SKYBLUE = 0xFF87CEEB;
inline constexpr TSyncArgb SYNC_CLR_PALEGREEN = 0xFF98FB98;
inline constexpr TSyncArgb SYNC_CLR_WHITE = 0xFFFFFFFF;

TSyncArgb SyncStatusColor(TTriStateAge Age);
// Status text after a task that failed (in orange).
inline constexpr const char* SYNC_STATUS_FAILED = "Niet synchroon";
// Why, on the status button's tooltip and once on the status line (the sync log has it too).
inline constexpr const char* SYNC_HINT_FAILED = "Synchroniseren mislukt: %s";
std::string SyncStatusText(TTriStateAge Age);
TSyncArgb SyncRoleColor(bool bWeHaveWriteAccess, bool bWeRequestWriteAccess);
std::string SyncRoleText(bool bWeHaveWriteAccess, bool bWeRequestWriteAccess);

// The delays of the four "Auto-Sync" menu items (the item tags).
inline constexpr int32_t SYNC_DELAY_TAGS[4] = {30, 60, 300, 0};
// Index into SYNC_DELAY_TAGS of the item that fits a stored delay; any other
// value checks "Auto-Sync uitgeschakeld".
int SyncDelayItemIndex(int32_t nDelay_s);

// The refusals of the menu (information notices).
inline constexpr const char* SYNC_MSG_HAVE_WRITE = "U heeft al schrijfrechten";
inline constexpr const char* SYNC_MSG_USER_NO_WRITE =
    "De gebruikersnaam waarmee u bent ingelogt heeft geen rechten om wijzigingen te maken";
inline constexpr const char* SYNC_MSG_LOCATION_READ_ONLY = "Voor deze locatie is geconfigureerd dat er alleen gelezen mag worden";
inline constexpr const char* SYNC_MSG_HAVE_NO_WRITE = "U heeft al geen schrijfrechten";
// After a new copy that could not be brought to this program's version.
inline constexpr const char* SYNC_MSG_UPGRADE_FAILED =
    "De nieuw ontvangen gedeelde administratie kon niet worden bijgewerkt naar deze programmaversie:\r%s\r\r"
    "Deze werkplek kan nu alleen lezen. Start Tovenlark opnieuw of neem contact op met de beheerder.";

// What the controls need of the sync thread (TSyncThread in the program, a fake in tests).
class ISyncControlsThread {
 public:
  virtual ~ISyncControlsThread() = default;
  virtual TTriStateAge LocalAge(TTriStateAge DefaultWhenUninitialized) const = 0;
  virtual bool WeHaveWriteAccess() const = 0;
  virtual bool WeRequestWriteAccess() const = 0;
  virtual bool IsCheckInNeeded() const = 0;
  virtual void AddTask(TSyncTask Task) = 0;
  virtual void AddDefaultSyncTask() = 0;
  virtual void ClearUnstartedTasks() = 0;
  virtual TWritePref WritePref() const = 0;
  virtual void SetWritePref(TWritePref Pref) = 0;
  virtual void SetSyncDelay(int32_t nDelay_s) = 0;
  virtual int32_t LocStamp() const = 0;
  virtual IDbWriteGuard& Guard() = 0;
};

class TSyncThreadControls final : public ISyncControlsThread {
 public:
  explicit TSyncThreadControls(TSyncThread& Thread) : m_Thread(Thread) {}
  TTriStateAge LocalAge(TTriStateAge Def) const override { return m_Thread.LocalAge(Def); }
  bool WeHaveWriteAccess() const override { return m_Thread.WeHaveWriteAccess(); }
  bool WeRequestWriteAccess() const override { return m_Thread.WeRequestWriteAccess(); }
  bool IsCheckInNeeded() const override { return m_Thread.IsCheckInNeeded(); }
  void AddTask(TSyncTask Task) override { m_Thread.AddTask(Task); }
  void AddDefaultSyncTask() override { m_Thread.AddDefaultSyncTask(); }
  void ClearUnstartedTasks() override { m_Thread.ClearUnstartedTasks(); }
  TWritePref WritePref() const override { return m_Thread.m_WritePref; }
  void SetWritePref(TWritePref Pref) override { m_Thread.m_WritePref = Pref; }
  void SetSyncDelay(int32_t nDelay_s) override { m_Thread.m_nSyncDelay_s = nDelay_s; }
  int32_t LocStamp() const override { return m_Thread.LocStamp(); }
  IDbWriteGuard& Guard() override { return m_Thread; }

 private:
  TSyncThread& m_Thread;
};

// What the window shows.
struct TSyncControlsState {
  std::string sStatusText = "Synchroon";
  std::string sStatusHint;  // the status button's tooltip: why the last task failed, else empty
  TSyncArgb StatusColor = SYNC_CLR_WHITE;
  std::string sRoleText = "Alleen lezen";
  TSyncArgb RoleColor = SYNC_CLR_WHITE;
  bool bRequestEnabled = true;
  bool bReleaseEnabled = true;
};

class TSyncControls final : public IDbWriteGuard {
 public:
  struct THooks {
    std::function<bool()> UserMayWrite;     // DM.m_bAllowWrite
    std::function<void()> UpgradeDatabase;  // TDM.UpdateDbToLatestVersion
    std::function<void()> ReloadAllScreens; // TCChange with no sender
    std::function<void(const std::string&)> ShowError;  // an error dialog, not raised
    std::function<void()> StateChanged;     // redraw the buttons
    std::function<void(const std::string&)> ShowStatusLine;  // the status line, no dialog
    std::string sLocalSettingsFile;         // Tovenlark_Local.Settings
  };
  TSyncControls(ISyncControlsThread& Thread, THooks Hooks);

  const TSyncControlsState& State() const { return m_State; }

  // Menu items; refusals raise EZqError with help context 102 and change nothing.
  void MnSyncAutoSyncClick(int32_t nTag);
  void MnSyncSyncNowClick();
  void MnSyncRequestWritingClick();
  void MnSyncReleaseWritingClick();

  // The sync thread's GUI events.
  void OnDBSyncTaskStarted(TSyncTask Task, TTasksStartEventType StartType);
  void OnDBSyncTaskFinished(TSyncTask Task, bool bDBIsNew, bool bWeHaveWriteAccess, TTriStateAge LocalAge,
                            int32_t nResultCode, const std::string& sResultMsg);
  void OnDBSyncFirstWrite();
  // The three events bound to this object, for TSyncThread::InitGUI.
  TGuiNotifyTaskStartedEvent TaskStartedEvent();
  TGuiNotifyTaskFinishedEvent TaskFinishedEvent();
  TGuiNotifyFirstWriteEvent FirstWriteEvent();

  // True once a new copy failed its upgrade: every write is refused from then on.
  bool IsBlockedAfterFailedUpgrade() const { return m_bBlocked; }
  // The write guard the data module should use while sync is on: the thread's,
  // unless the workstation was blocked.
  void CheckAndStampBeforeWrite_Exp(const std::string& sExceptionMsgWhenWritingWhileReadOnly) override;

 private:
  void SetRole(bool bWeHaveWriteAccess);
  void Changed();

  ISyncControlsThread& m_Thread;
  THooks m_Hooks;
  TSyncControlsState m_State;
  bool m_bBlocked = false;
  std::string m_sBlockedMsg;
  bool m_bToldNotShareable = false;
};
