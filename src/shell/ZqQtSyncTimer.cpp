/*
 * Starts and stops a borrowed QTimer and passes its timeouts, through ZqGuarded, to the handler
 * set then.
 */
#include "shell/ZqQtSyncTimer.h"

#include "platform/ui/ZqQtServices.h"

TQtSyncGuiTimer::TQtSyncGuiTimer(QTimer* pTimer) : m_pTimer(pTimer) {
  QObject::connect(m_pTimer, &QTimer::timeout, m_pTimer, [this] {
    if (m_OnTick) ZqGuarded(m_OnTick);
  });
}

void TQtSyncGuiTimer::SetEnabled(bool bEnabled) {
  if (bEnabled) m_pTimer->start();
  else m_pTimer->stop();
}
