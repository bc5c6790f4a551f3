/*
 * Hangs a callback on SQLite's statement trace for the object's lifetime and lets it fire the
 * stored action from inside the engine, once at most.
 */
#include "support/BeforeStatement.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <exception>
#include <utility>

TBeforeStatement::TBeforeStatement(TSqlConnection& Conn, std::string sSqlPart, std::function<void()> Action)
    : m_Conn(Conn), m_sSqlPart(std::move(sSqlPart)), m_Action(std::move(Action)) {
  sqlite3_trace_v2(m_Conn.Handle(), SQLITE_TRACE_STMT, &TBeforeStatement::OnTrace, this);
}

TBeforeStatement::~TBeforeStatement() {
  // A connection that was closed first has no handle left to unhook.
  if (m_Conn.IsOpen()) sqlite3_trace_v2(m_Conn.Handle(), 0, nullptr, nullptr);
}

int TBeforeStatement::OnTrace(unsigned, void* pSelf, void* pStmt, void*) {
  auto& Self = *static_cast<TBeforeStatement*>(pSelf);
  if (Self.m_bRan) return 0;
  const char* pSql = sqlite3_sql(static_cast<sqlite3_stmt*>(pStmt));
  if (!pSql || std::string(pSql).find(Self.m_sSqlPart) == std::string::npos) return 0;
  // Set ahead of the action, so statements the action itself runs on this connection return early
  // above.
  Self.m_bRan = true;
  // Nothing may leave through the engine's frames.
  try {
    Self.m_Action();
  } catch (const std::exception& E) {
    ADD_FAILURE() << "before the statement: " << E.what();
  }
  return 0;
}
