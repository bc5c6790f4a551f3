/*
 * Forwards the shell's sync calls to the sync thread, and does nothing while no thread is set.
 */
#include "shell/ShellSyncAdapter.h"

void TShellSyncAdapter::RequestWriteAccessNow() {
  if (m_pThread == nullptr) return;
  // Set before the task is queued, so the checkout finds the new preference.
  m_pThread->m_WritePref = writeAlways;
  AddCheckoutTask();
}

void TShellSyncAdapter::InitBackground(bool bShared, int32_t nLocStamp) {
  if (m_pThread) m_pThread->InitBackground(bShared, nLocStamp);
}

void TShellSyncAdapter::InitGUI(ISyncGuiTimer& Timer) {
  if (m_pThread) m_pThread->InitGUI(&Timer, OnDBSyncTaskStarted, OnDBSyncTaskFinished, OnDBSyncFirstWrite);
}

void TShellSyncAdapter::SetSyncDelay_s(int32_t n) {
  if (m_pThread) m_pThread->m_nSyncDelay_s = n;
}

void TShellSyncAdapter::SetWritePref(int32_t n) {
  // A number outside the range leaves the preference as it was: 2 gives writeAlways, 3 is dropped.
  if (m_pThread && n >= writeNever && n <= writeAlways) m_pThread->m_WritePref = static_cast<TWritePref>(n);
}

void TShellSyncAdapter::AddCheckoutTask() {
  if (m_pThread && !m_pThread->IsTaskPresent(stCheckoutForReadingOrWriting))
    m_pThread->AddTask(stCheckoutForReadingOrWriting);
}

void TShellSyncAdapter::WaitLogOut() {
  if (m_pThread) m_pThread->WaitLogOut();
}
