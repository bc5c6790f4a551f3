/*
 * Counts a terminate request before throwing, so failed ones count too.
 */
#include "support/FakeDmShell.h"

#include "platform/base/ZqError.h"

void TFakeSyncThread::Terminate() {
  ++m_Log.nTerminates;
  if (m_bFailTerminate) throw EZqError("sync endpoint unreachable");
}
