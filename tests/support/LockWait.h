#pragma once
// Two programs meet at a lock without waiting on time: the first time this program's
// connection finds the database locked, the other program (held at its seam) is let go and
// runs to its end, and the connection then tries again.
#include <string>

#include "platform/sqlite/ZqSqlite.h"

class TForkedProgram;

class TLetGoWhenLocked {
 public:
  TLetGoWhenLocked(TSqlConnection& Conn, TForkedProgram& Other);
  ~TLetGoWhenLocked();  // the connection's usual busy timeout again
  TLetGoWhenLocked(const TLetGoWhenLocked&) = delete;
  TLetGoWhenLocked& operator=(const TLetGoWhenLocked&) = delete;

  bool Waited() const { return m_bWaited; }
  // The other's exit code; when the connection never waited, the other is let go here.
  int OtherCode();

 private:
  static int OnBusy(void* pSelf, int nTimes);
  TSqlConnection& m_Conn;
  TForkedProgram& m_Other;
  bool m_bWaited = false, m_bEnded = false;
  int m_nCode = -1;
};

// The connection gives up at once when it finds the database locked, as it does once its
// busy wait has passed, so that a test needs no wait: the holder simply holds on until the
// action returned. Counts how often the lock was met.
class TGiveUpWhenLocked {
 public:
  explicit TGiveUpWhenLocked(TSqlConnection& Conn);
  ~TGiveUpWhenLocked();  // the connection's usual busy timeout again
  TGiveUpWhenLocked(const TGiveUpWhenLocked&) = delete;
  TGiveUpWhenLocked& operator=(const TGiveUpWhenLocked&) = delete;

  int TimesLocked() const { return m_nLocked; }

 private:
  static int OnBusy(void* pSelf, int nTimes);
  TSqlConnection& m_Conn;
  int m_nLocked = 0;
};

// Another program's write transaction on the database file, open until this goes. An
// exclusive one keeps readers out too, as a writer does while it commits.
class TOtherWriter {
 public:
  TOtherWriter(const std::string& sDbFile, const std::string& sPageKey, bool bExclusive = false);
  ~TOtherWriter();

 private:
  TSqlConnection m_Conn;
};
