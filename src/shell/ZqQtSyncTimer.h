#pragma once
// The main window's sync timer as the sync thread drives it.
#include <QTimer>
#include <functional>

#include "exchange/sync/ZQSyncModule.h"

class TQtSyncGuiTimer : public ISyncGuiTimer {
 public:
  // The timer is not owned; its timeout runs the handler inside the application's handler.
  explicit TQtSyncGuiTimer(QTimer* pTimer);
  int Interval() const override { return m_pTimer->interval(); }
  bool HasHandler() const override { return static_cast<bool>(m_OnTick); }
  void SetHandler(std::function<void()> OnTick) override { m_OnTick = std::move(OnTick); }
  bool Enabled() const override { return m_pTimer->isActive(); }
  void SetEnabled(bool bEnabled) override;

 private:
  QTimer* m_pTimer;
  std::function<void()> m_OnTick;
};
