#include "support/FakeDmShell.h"

#include "components/ZqError.h"

void TFakeSyncThread::Terminate() {
  ++m_Log.nTerminates;
  if (m_bFailTerminate) throw EZqError("sync endpoint unreachable");
}
