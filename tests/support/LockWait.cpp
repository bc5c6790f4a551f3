/*
 * Settles database locks by events instead of sleeps. Each busy handler gets its object as
 * context, and its result decides the blocked call: 1 makes SQLite try again, 0 ends the wait. The
 * destructors put a timeout in its place, since SQLite keeps one handler per connection and this
 * one would point at a dead object.
 */
#include "support/LockWait.h"

#include <sqlite3.h>

#include "platform/sqlite/ZqSqlite.h"
#include "support/ForkedProgram.h"

TLetGoWhenLocked::TLetGoWhenLocked(TSqlConnection& Conn, TForkedProgram& Other) : m_Conn(Conn), m_Other(Other) {
  sqlite3_busy_handler(m_Conn.Handle(), &TLetGoWhenLocked::OnBusy, this);
}

TLetGoWhenLocked::~TLetGoWhenLocked() {
  if (m_Conn.IsOpen()) sqlite3_busy_timeout(m_Conn.Handle(), TSqlOpenParams{}.nBusyTimeoutMs);
}

int TLetGoWhenLocked::OtherCode() {
  // Release and Wait run once, whether the busy callback or the test gets here first; later calls
  // return the kept code.
  if (!m_bEnded) {
    m_Other.Release();
    m_nCode = m_Other.Wait();
    m_bEnded = true;
  }
  return m_nCode;
}

int TLetGoWhenLocked::OnBusy(void* pSelf, int) {
  auto& Self = *static_cast<TLetGoWhenLocked*>(pSelf);
  // Once only: a lock still held after the other ended is a fault to report, not to wait out.
  if (Self.m_bWaited) return 0;
  Self.m_bWaited = true;
  Self.OtherCode();
  return 1;
}

TGiveUpWhenLocked::TGiveUpWhenLocked(TSqlConnection& Conn) : m_Conn(Conn) {
  sqlite3_busy_handler(m_Conn.Handle(), &TGiveUpWhenLocked::OnBusy, this);
}

TGiveUpWhenLocked::~TGiveUpWhenLocked() {
  if (m_Conn.IsOpen()) sqlite3_busy_timeout(m_Conn.Handle(), TSqlOpenParams{}.nBusyTimeoutMs);
}

int TGiveUpWhenLocked::OnBusy(void* pSelf, int) {
  ++static_cast<TGiveUpWhenLocked*>(pSelf)->m_nLocked;
  return 0;
}

TOtherWriter::TOtherWriter(const std::string& sDbFile, const std::string& sPageKey, bool bExclusive) {
  TSqlOpenParams P;
  P.sDatabase = sDbFile;
  P.sPageKey = sPageKey;
  P.LockingMode = TSqlLockingMode::slmNormal;
  m_Conn.Open(P);
  // Both forms take the write lock at once, where a plain BEGIN would leave the file unlocked
  // until the first statement.
  m_Conn.ExecRaw(bExclusive ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE");
}

TOtherWriter::~TOtherWriter() { m_Conn.Close(); }
