#pragma once
// Runs an action once, as the connection starts the first statement whose SQL holds a given
// part: before that statement takes its lock or reads a page. There a test makes the
// database fail for that one statement (another program's lock, a read error of the disk).
#include <functional>
#include <string>

#include "platform/sqlite/ZqSqlite.h"

class TBeforeStatement {
 public:
  TBeforeStatement(TSqlConnection& Conn, std::string sSqlPart, std::function<void()> Action);
  ~TBeforeStatement();
  TBeforeStatement(const TBeforeStatement&) = delete;
  TBeforeStatement& operator=(const TBeforeStatement&) = delete;

  bool Ran() const { return m_bRan; }

 private:
  static int OnTrace(unsigned nType, void* pSelf, void* pStmt, void*);
  TSqlConnection& m_Conn;
  std::string m_sSqlPart;
  std::function<void()> m_Action;
  bool m_bRan = false;
};
