#pragma once
// The shell's view of the real sync thread; with no thread every answer is the one of
// sync off.
#include <functional>

#include "exchange/sync/ZQSyncModule.h"
#include "shell/ShellSeams.h"

class TShellSyncAdapter : public IZqShellSync {
 public:
  explicit TShellSyncAdapter(TSyncThread* pThread = nullptr) : m_pThread(pThread) {}
  void SetThread(TSyncThread* pThread) { m_pThread = pThread; }
  bool HasThread() const { return m_pThread != nullptr; }

  bool WeHaveWriteAccess() override { return m_pThread == nullptr || m_pThread->WeHaveWriteAccess(); }
  bool WritePrefIsNever() override { return m_pThread != nullptr && m_pThread->m_WritePref == writeNever; }
  void RequestWriteAccessNow() override;
  void InitBackground(bool bShared, int32_t nLocStamp) override;
  bool Enabled() override { return m_pThread != nullptr && m_pThread->Enabled(); }
  void InitGUI(ISyncGuiTimer& Timer) override;
  void SetSyncDelay_s(int32_t n) override;
  void SetWritePref(int32_t n) override;
  int32_t WritePref() override { return m_pThread ? m_pThread->m_WritePref : writeAlways; }
  void AddCheckoutTask() override;
  void WaitLogOut() override;
  bool IsReadOnly() override { return m_pThread != nullptr && m_pThread->IsReadOnly(); }

  // The window's sync events (the sync controls plug in here).
  TGuiNotifyTaskStartedEvent OnDBSyncTaskStarted;
  TGuiNotifyTaskFinishedEvent OnDBSyncTaskFinished;
  TGuiNotifyFirstWriteEvent OnDBSyncFirstWrite;

 private:
  TSyncThread* m_pThread;
};
