#pragma once
// A failing disk under the database engine: a pass-through VFS, made the default for the
// connections opened after Install, whose writes fail while a TSqliteWriteFault is armed and
// whose next read fails once a TSqliteReadFault is made.
// A write fault (SQLITE_IOERR) makes the engine end the whole open transaction itself,
// unlike a page limit, which undoes only the statement.
#include <sqlite3.h>

class TSqliteWriteFault {
 public:
  // Once per program; the connections opened afterwards write through it.
  static void Install();
  // Every write of a database, journal or other file of the engine fails with nCode.
  explicit TSqliteWriteFault(int nCode = SQLITE_IOERR_WRITE);
  ~TSqliteWriteFault();
  TSqliteWriteFault(const TSqliteWriteFault&) = delete;
  TSqliteWriteFault& operator=(const TSqliteWriteFault&) = delete;
  // The writes refused so far.
  static int Refused();
};

// The next read of a database, journal or other file of the engine fails with nCode; the
// reads after it succeed again.
class TSqliteReadFault {
 public:
  explicit TSqliteReadFault(int nCode = SQLITE_IOERR_READ);
  ~TSqliteReadFault();
  TSqliteReadFault(const TSqliteReadFault&) = delete;
  TSqliteReadFault& operator=(const TSqliteReadFault&) = delete;
  // Whether the read failed.
  static bool Refused();
};
