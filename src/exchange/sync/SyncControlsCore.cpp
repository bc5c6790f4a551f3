/*
 * Turns the state and events of a sync thread into the texts, colours and enabled flags of two
 * buttons, and turns menu clicks into tasks for that thread. The events fill m_State and then call
 * the StateChanged hook, so a redraw reads the new values through State(). A finished task that
 * brought a new database also runs the upgrade hook and then the reload hook. When the upgrade
 * throws, m_bBlocked goes up and stays up, which closes the request menu and the write guard.
 */
#include "exchange/sync/SyncControlsCore.h"

#include "syncendpoint/SyncProtocol.h"

#include "components/ZQLogUtils.h"
#include "components/ZQUtils_Files.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"

TSyncArgb SyncStatusColor(TTriStateAge Age) {
  switch (Age) {
    case ageOld: return SYNC_CLR_ORANGE;
    case ageNew: return SYNC_CLR_SKYBLUE;
    default: return SYNC_CLR_PALEGREEN;
  }
}

std::string SyncStatusText(TTriStateAge Age) {
  switch (Age) {
    case ageOld: return "Verouderd";
    case ageNew: return "Gewijzigd";
    default: return "Synchroon";
  }
}

// Sky blue marks a right in transit, when having and requesting differ: false/true goes with
// "Aanvragen...", true/false with "Vrijgeven...". When they agree the state is settled: green for
// both, orange for neither.
TSyncArgb SyncRoleColor(bool bWeHaveWriteAccess, bool bWeRequestWriteAccess) {
  if (bWeHaveWriteAccess) return bWeRequestWriteAccess ? SYNC_CLR_PALEGREEN : SYNC_CLR_SKYBLUE;
  return bWeRequestWriteAccess ? SYNC_CLR_SKYBLUE : SYNC_CLR_ORANGE;
}

std::string SyncRoleText(bool bWeHaveWriteAccess, bool bWeRequestWriteAccess) {
  if (bWeHaveWriteAccess) return bWeRequestWriteAccess ? "Mag wijzigen" : "Vrijgeven...";
  return bWeRequestWriteAccess ? "Aanvragen..." : "Alleen lezen";
}

// 300 gives index 2; 45 matches no tag and gives 3, the same item as the tag 0.
int SyncDelayItemIndex(int32_t nDelay_s) {
  for (int i = 0; i < 4; ++i)
    if (SYNC_DELAY_TAGS[i] == nDelay_s) return i;
  return 3;
}

TSyncControls::TSyncControls(ISyncControlsThread& Thread, THooks Hooks) : m_Thread(Thread), m_Hooks(std::move(Hooks)) {}

// Calling an empty std::function throws, so a hook that was not supplied is skipped; the other
// hooks are tested in the same way.
void TSyncControls::Changed() {
  if (m_Hooks.StateChanged) m_Hooks.StateChanged();
}

// The right is passed in, because a finished task reports its own value; whether it is requested
// is read from the thread at this moment.
void TSyncControls::SetRole(bool bWeHaveWriteAccess) {
  const bool bRequested = m_Thread.WeRequestWriteAccess();
  m_State.RoleColor = SyncRoleColor(bWeHaveWriteAccess, bRequested);
  m_State.sRoleText = SyncRoleText(bWeHaveWriteAccess, bRequested);
}

// The tag is the delay in seconds. The running thread gets it at once, where 0 stops the automatic
// tasks.
void TSyncControls::MnSyncAutoSyncClick(int32_t nTag) {
  m_Thread.SetSyncDelay(nTag);
  IniWriteInt(m_Hooks.sLocalSettingsFile, "Local", "SyncDelay_s", nTag);
}

void TSyncControls::MnSyncSyncNowClick() { m_Thread.AddDefaultSyncTask(); }

// All refusals come before the first change. A missing UserMayWrite hook counts as no permission.
// The block is tested before the preference, because a failed upgrade also sets writeNever and the
// user would otherwise read the location message instead of the real reason.
void TSyncControls::MnSyncRequestWritingClick() {
  if (m_Thread.WeHaveWriteAccess()) throw EZqError(SYNC_MSG_HAVE_WRITE, HC_INFORMATION);
  if (!m_Hooks.UserMayWrite || !m_Hooks.UserMayWrite()) throw EZqError(SYNC_MSG_USER_NO_WRITE, HC_INFORMATION);
  if (m_bBlocked) throw EZqError(m_sBlockedMsg, HC_INFORMATION);
  if (m_Thread.WritePref() == writeNever) throw EZqError(SYNC_MSG_LOCATION_READ_ONLY, HC_INFORMATION);
  m_Thread.SetWritePref(writeAlways);  // for this run only, not stored
  // The check-out asks for the right only if the preference is writeAlways when the timer triggers
  // it.
  m_Thread.AddTask(stCheckoutForReadingOrWriting);
}

// With changes pending the check-in goes first and still keeps the right, as writeWhenNeeded is
// not writeNever; a later poll without changes no longer asks for it and so lets it go. A location
// set to writeNever keeps that setting.
void TSyncControls::MnSyncReleaseWritingClick() {
  if (!m_Thread.WeHaveWriteAccess()) throw EZqError(SYNC_MSG_HAVE_NO_WRITE, HC_INFORMATION);
  if (m_Thread.WritePref() != writeNever) m_Thread.SetWritePref(writeWhenNeeded);
  m_Thread.AddTask(m_Thread.IsCheckInNeeded() ? stCheckInAndContinue : stPollSvr);
}

void TSyncControls::OnDBSyncTaskStarted(TSyncTask Task, TTasksStartEventType /*StartType*/) {
  m_State.StatusColor = SyncStatusColor(m_Thread.LocalAge(ageSame));
  SetRole(m_Thread.WeHaveWriteAccess());
  switch (Task) {
    case stCheckOutForReading:
    case stCheckoutForReadingOrWriting: m_State.sStatusText = "Controleren..."; break;
    case stCheckInAndContinue:
    case stCheckInAndLogOut: m_State.sStatusText = "Uploaden.."; break;
    // A poll leaves the text of the last outcome standing; colour and role are refreshed all the
    // same.
    case stPollSvr: break;
    default: throw EZqAssertionFailed("OnDBSyncTaskStarted bad Task");
  }
  Changed();
}

void TSyncControls::OnDBSyncTaskFinished(TSyncTask /*Task*/, bool bDBIsNew, bool bWeHaveWriteAccess,
                                         TTriStateAge LocalAge, int32_t nResultCode,
                                         const std::string& sResultMsg) {
  // Changes that wait for upload come first: they are there whatever the last task did.
  // Then a failure: the stamps after it say nothing about the endpoint's copy.
  if (m_Thread.IsCheckInNeeded()) {
    m_State.StatusColor = SyncStatusColor(ageNew);
    m_State.sStatusText = SyncStatusText(ageNew);
  } else if (nResultCode != 0) {
    m_State.StatusColor = SYNC_CLR_ORANGE;
    m_State.sStatusText = SYNC_STATUS_FAILED;
  } else {
    m_State.StatusColor = SyncStatusColor(LocalAge);
    m_State.sStatusText = SyncStatusText(LocalAge);
  }
  // An endpoint that cannot be reached or refuses must not leave the office believing it shares:
  // the reason goes on the tooltip, and on the status line each time it changes.
  if (nResultCode != 0) {
    std::string sHint = Format(SYNC_HINT_FAILED, sResultMsg.empty() ? std::string("onbekende fout") : sResultMsg);
    // The same failure on each retry reaches the status line once. A success clears the hint, so
    // the same failure after it is shown again.
    if (sHint != m_State.sStatusHint && m_Hooks.ShowStatusLine) m_Hooks.ShowStatusLine(sHint);
    m_State.sStatusHint = std::move(sHint);
  } else {
    m_State.sStatusHint.clear();
  }
  SetRole(bWeHaveWriteAccess);
  // Said once: every later task would only say it again.
  if (nResultCode == SYNC_RET_NOT_SHAREABLE && !m_bToldNotShareable) {
    m_bToldNotShareable = true;
    if (m_Hooks.ShowError) m_Hooks.ShowError(sResultMsg);
  }
  m_State.bRequestEnabled = !bWeHaveWriteAccess;
  m_State.bReleaseEnabled = bWeHaveWriteAccess;
  if (bDBIsNew && !m_bBlocked) {
    Log(llInfo, Format("DBSync NEW-DB signal. Stamp=%d => Chk/Update DbVersion", m_Thread.LocStamp()));
    try {
      // The upgrade runs before the redraw and the reload, so that the screens read a database
      // this program version can use.
      if (m_Hooks.UpgradeDatabase) m_Hooks.UpgradeDatabase();
    } catch (const std::exception& e) {
      // Going on would let this workstation write to, and check in, a copy this
      // version cannot use: it stays a reader until the program is restarted.
      Log(llError, std::string("DBSync: upgrade of the new copy failed: ") + e.what());
      m_bBlocked = true;
      m_sBlockedMsg = Format(SYNC_MSG_UPGRADE_FAILED, std::string(e.what()));
      // writeNever keeps later check-outs from asking for the right, and emptying the queue drops
      // a check-in or request that has not started yet.
      m_Thread.SetWritePref(writeNever);
      m_Thread.ClearUnstartedTasks();
      m_State.bRequestEnabled = false;
      m_State.bReleaseEnabled = false;
      Changed();
      if (m_Hooks.ShowError) m_Hooks.ShowError(m_sBlockedMsg);
      return;
    }
    Changed();
    if (m_Hooks.ReloadAllScreens) m_Hooks.ReloadAllScreens();
    return;
  }
  // Overrules the two flags set from the write right above, for each task that finishes after the
  // block.
  if (m_bBlocked) {
    m_State.bRequestEnabled = false;
    m_State.bReleaseEnabled = false;
  }
  Changed();
}

// Comes from the write guard at the start of a new write block, so the right is already held:
// there is nothing to request, only something to release.
void TSyncControls::OnDBSyncFirstWrite() {
  m_State.StatusColor = SYNC_CLR_SKYBLUE;
  m_State.sStatusText = "Gewijzigd";
  m_State.bRequestEnabled = false;
  m_State.bReleaseEnabled = !m_bBlocked;
  Changed();
}

// The returned functions hold a plain pointer to this object, which must therefore live until the
// thread has dropped them, as TSyncThread::WaitLogOut does.
TGuiNotifyTaskStartedEvent TSyncControls::TaskStartedEvent() {
  return [this](TSyncTask Task, TTasksStartEventType StartType) { OnDBSyncTaskStarted(Task, StartType); };
}

TGuiNotifyTaskFinishedEvent TSyncControls::TaskFinishedEvent() {
  return [this](TSyncTask Task, bool bDBIsNew, bool bWeHaveWriteAccess, TTriStateAge LocalAge, int32_t nResultCode,
                const std::string& sResultMsg) {
    OnDBSyncTaskFinished(Task, bDBIsNew, bWeHaveWriteAccess, LocalAge, nResultCode, sResultMsg);
  };
}

TGuiNotifyFirstWriteEvent TSyncControls::FirstWriteEvent() {
  return [this]() { OnDBSyncFirstWrite(); };
}

// The block is tested first because the thread may still hold the right; its guard would then let
// the write through and raise the stamp.
void TSyncControls::CheckAndStampBeforeWrite_Exp(const std::string& sExceptionMsgWhenWritingWhileReadOnly) {
  if (m_bBlocked) throw EZqError(sExceptionMsgWhenWritingWhileReadOnly, HC_INFORMATION);
  m_Thread.Guard().CheckAndStampBeforeWrite_Exp(sExceptionMsgWhenWritingWhileReadOnly);
}
