// The SQL helper family: every call takes a prepared statement (kept ones first),
// uses it once and gives it back. Values from outside the code travel as bound
// text parameters.
#include <strings.h>

#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"

namespace {

// Values are matched to placeholders by position, so Params must follow the order in which the
// statement numbers its parameters. Too many values throw; too few pass this function without an
// error.
void BindParams(TSqlStatement& Q, const TSqlParams& Params) {
  const int nCount = Q.ParameterCount();
  for (size_t i = 0; i < Params.size(); ++i) {
    // The index in the error counts from zero: with two placeholders, a third value is reported as
    // index 2.
    if (static_cast<int>(i) >= nCount)
      throw EZqError(SafeFormatUS("List index out of bounds (%d)", static_cast<int64_t>(i)));
    Q.BindText(static_cast<int>(i) + 1, Params[i]);
  }
}

// ---- Literal keys as bound values ----
// Most callers format a key into the text ("... WHERE FID = 1234"), so every key
// is a new text and prepares anew, which costs more than the lookup itself. A read
// helper lifts the integer and string literals right after a comparison into bound
// values: all texts that differ only in them share one kept statement. The value
// compared is the same (a bound value has no affinity, as a literal has none), and
// only plain SELECTs without parameters or comments of their own are rewritten.

struct TLiteral {
  // Decides which of the two values below is bound: sValue when true, nValue when false.
  bool bText = false;
  int64_t nValue = 0;
  std::string sValue;
};

// Plain ASCII classes: the locale's own tables would cost more than the scan.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Bytes from 0x80 up count as part of a name, so a UTF-8 name stays one token. The cast matters
// where char is signed, as such bytes would otherwise compare as negative.
bool IsIdentChar(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// False when sSql is left as it is.
bool LiftLiterals(std::string_view sSql, std::string& sOut, std::vector<TLiteral>& Lits) {
  // Sixty-four lifted values are still accepted; the sixty-fifth makes the function give up and
  // the text is prepared as written.
  constexpr size_t kMaxLiterals = 64;
  size_t i = 0;
  const size_t n = sSql.size();
  while (i < n && IsSpace(sSql[i])) ++i;
  if (n - i < 6 || strncasecmp(sSql.data() + i, "SELECT", 6) != 0) return false;
  sOut.clear();
  // The result can be longer than the input, since a one-digit key such as 5 turns into ?1; the
  // spare room usually avoids a second allocation.
  sOut.reserve(n + 16);
  Lits.clear();
  // True just for the token directly after a comparison operator. In "FID = 5" the 5 is lifted; in
  // "FID = -5" the minus sign comes in between and the number stays in the text, as do the numbers
  // in "IN (1, 2)" and "LIMIT 10".
  bool bAfterComparison = false;
  size_t nCopied = 0;  // sSql[0, nCopied) is in sOut
  // Copies the text between the previous literal and this one, then writes a numbered placeholder
  // in place of the literal. "A = 12 AND B = 'x'" becomes "A = ?1 AND B = ?2", with 12 and x in
  // Lits in that order. The number equals the position in Lits plus one, which the binding loop in
  // TReadStatement relies on.
  auto Lift = [&](size_t nStart, size_t nEnd, TLiteral&& L) {
    sOut.append(sSql.data() + nCopied, nStart - nCopied);
    Lits.push_back(std::move(L));
    sOut += '?';
    sOut += std::to_string(Lits.size());
    nCopied = nEnd;
  };
  while (i < n) {
    const char c = sSql[i];
    // The continue skips the update at the end of the loop, so spaces between an operator and its
    // value do not break the link between them.
    if (IsSpace(c)) {
      ++i;
      continue;
    }
    bool bComparison = false;
    if (c == '\'') {
      TLiteral L;
      L.bText = true;
      size_t j = i + 1;
      for (;; ++j) {
        if (j >= n) return false;  // unterminated: the engine reports it on the text as written
        if (sSql[j] == '\'') {
          // A doubled quote inside a string stands for one quote: 'it''s' is bound as it's.
          // Without this step the string would seem to end halfway.
          if (j + 1 < n && sSql[j + 1] == '\'') {
            L.sValue += '\'';
            ++j;
            continue;
          }
          break;
        }
        L.sValue += sSql[j];
      }
      // A string elsewhere in the text is still scanned to its end, so that a digit, question mark
      // or operator inside it is not taken for SQL.
      if (bAfterComparison) Lift(i, j + 1, std::move(L));
      i = j + 1;
    } else if (IsDigit(c)) {
      size_t j = i;
      while (j < n && IsDigit(sSql[j])) ++j;
      // Reals, hex and blob forms and anything glued to the digits stay literal text.
      if (j < n && (sSql[j] == '.' || IsIdentChar(sSql[j]))) return false;
      // Eighteen digits stay below the int64 limit of about 9.2e18, so the sum below cannot
      // overflow. A longer number stays in the text for the engine to interpret.
      if (bAfterComparison && j - i <= 18) {
        TLiteral L;
        for (size_t k = i; k < j; ++k) L.nValue = L.nValue * 10 + (sSql[k] - '0');
        Lift(i, j, std::move(L));
      }
      i = j;
    } else if (IsIdentChar(c)) {
      while (i < n && IsIdentChar(sSql[i])) ++i;
    } else if (c == '"' || c == '`' || c == '[') {
      // Quoted names are skipped whole, because they may hold digits, spaces or operators. A
      // doubled closing quote inside a name simply reads as two quoted names in a row, which
      // leaves the copied text the same.
      const char cClose = c == '[' ? ']' : c;
      const size_t j = sSql.find(cClose, i + 1);
      if (j == std::string_view::npos) return false;
      i = j + 1;
    } else if (c == '.') {
      // A dot before anything but a digit is the separator in a name such as T.FID and needs no
      // more than skipping.
      if (i + 1 < n && IsDigit(sSql[i + 1])) return false;  // a real like .5
      ++i;
    } else if (c == '?' || c == ':' || c == '@' || c == '$' || c == ';') {
      // Placeholders already in the text would clash with the ?1, ?2 numbering made here.
      return false;  // parameters of its own, or more than one statement
    } else if (c == '-' && i + 1 < n && sSql[i + 1] == '-') {
      return false;
    } else if (c == '/' && i + 1 < n && sSql[i + 1] == '*') {
      return false;
    } else if (c == '=' || c == '<' || c == '>' || c == '!') {
      const char c2 = i + 1 < n ? sSql[i + 1] : '\0';
      // Two-character operators are consumed together. If "<=" were taken as "<" alone, the next
      // round would start at the "=" rather than at the value.
      size_t nLen = 1;
      if (c == '<' && (c2 == '=' || c2 == '>' || c2 == '<')) nLen = 2;
      if (c == '>' && (c2 == '=' || c2 == '>')) nLen = 2;
      if ((c == '=' || c == '!') && c2 == '=') nLen = 2;
      const std::string_view sOp = sSql.substr(i, nLen);
      // Shifts and a lone "!" are not comparisons: "A << 2" keeps its 2 in the text, while "A <>
      // 2" has it lifted.
      bComparison = sOp != "<<" && sOp != ">>" && sOp != "!";
      i += nLen;
    } else {
      ++i;
    }
    if (Lits.size() > kMaxLiterals) return false;
    // The flag lasts for one token: whatever was just scanned, other than white space, replaces
    // it.
    bAfterComparison = bComparison;
  }
  // With nothing lifted, the original text serves as well and the caller prepares that.
  if (Lits.empty()) return false;
  // The tail after the last literal has not been copied yet, as Lift copies just what comes before
  // a literal.
  sOut.append(sSql.data() + nCopied, n - nCopied);
  return true;
}

// The statement of a read helper without parameters, literal keys lifted when it can.
class TReadStatement {
 public:
  // Tries the lifted text first and falls back to sSql as written, either when nothing can be
  // lifted or when the engine refuses the lifted form. A successful construction therefore leaves
  // a statement that is ready to step, with its values bound.
  TReadStatement(TSqlConnection& Conn, const std::string& sSql) {
    // These buffers live as long as the thread, so their memory is reused from one read to the
    // next. Their content counts only when LiftLiterals returns true; after false they may still
    // hold a partial result or that of an earlier call.
    thread_local std::string sLifted;
    thread_local std::vector<TLiteral> Lits;
    if (LiftLiterals(sSql, sLifted, Lits)) {
      // Preparing and binding are both covered, so an ESqliteError in either leads to the
      // fallback; other exceptions pass through.
      try {
        m_Q.emplace(Conn, sLifted);
        for (size_t i = 0; i < Lits.size(); ++i) {
          const int nIndex = static_cast<int>(i) + 1;
          if (Lits[i].bText)
            m_Q->BindText(nIndex, Lits[i].sValue);
          else
            m_Q->BindInt(nIndex, Lits[i].nValue);
        }
        return;
      } catch (const ESqliteError&) {
        // A text the engine refuses is prepared as written, so its error is its own.
        m_Q.reset();
      }
    }
    // There is no handler here: an error on the text as written goes to the caller.
    m_Q.emplace(Conn, sSql);
  }
  // Dereferencing needs no check, because the constructor either fills m_Q or throws.
  TSqlStatement& operator*() { return *m_Q; }
  TSqlStatement* operator->() { return &*m_Q; }

 private:
  // Optional because the statement is made inside the constructor body, and may be dropped there
  // and made again from the other text.
  std::optional<TSqlStatement> m_Q;
};

// Steps to the first row; True when it holds exactly one non-NULL column.
bool FirstSingleValue(TSqlStatement& Q) { return Q.Step() && Q.ColumnCount() == 1 && !Q.IsNull(0); }

// One out parameter of a multi-column getter.
struct TCol {
  std::string* pStr = nullptr;
  int32_t* pInt = nullptr;
};
// Stores the default in the caller's variable at once, before the query runs. GetRow then needs to
// write only the columns that have a value, and the variable is defined whatever the query yields.
TCol S(std::string& s, const std::string& sDef) {
  s = sDef;
  return {&s, nullptr};
}
// The integer counterpart of S, with the same early default.
TCol I(int32_t& n, int32_t nDef) {
  n = nDef;
  return {nullptr, &n};
}

// Shared body of the multi-column getters. The entries of Cols take the result columns from left
// to right, and pParams chooses between bound parameters and a text whose literal keys may be
// lifted. Just the first row is read, and further rows or columns are ignored.
bool GetRow(TSqlConnection& Conn, const std::string& sSql, const TSqlParams* pParams, TAllowedSqlRet Allowed,
            std::initializer_list<TCol> Cols) {
  // Two optionals, of which one is filled. Both are declared outside the branches because Q refers
  // to the filled one until the function returns.
  std::optional<TSqlStatement> QParams;
  std::optional<TReadStatement> QRead;
  if (pParams) {
    QParams.emplace(Conn, sSql);
    BindParams(*QParams, *pParams);
  } else {
    QRead.emplace(Conn, sSql);
  }
  // The double star first opens the optional and then calls TReadStatement's own operator to reach
  // the statement.
  TSqlStatement& Q = pParams ? *QParams : **QRead;
  const int n = static_cast<int>(Cols.size());
  // No row and too few columns are treated alike: the defaults stay, and the result is true just
  // for assAllowNullFieldsAndNoRecords.
  if (!Q.Step() || Q.ColumnCount() < n) return Allowed == assAllowNullFieldsAndNoRecords;
  bool bResult = true;
  int i = 0;
  for (const TCol& C : Cols) {
    if (Q.IsNull(i)) {
      // A NULL leaves the default in place, and the loop goes on to the other columns. For the row
      // (5, NULL, 7) with defaults of 0 the caller gets 5, 0 and 7; the result is false under
      // assCompleteOnly and true otherwise.
      if (Allowed == assCompleteOnly) bResult = false;
    } else if (C.pStr) {
      *C.pStr = Q.ColumnText(i);
    } else {
      *C.pInt = Q.ColumnInt(i);
    }
    ++i;
  }
  return bResult;
}

// BEGIN and COMMIT pass the write guard; undoing writes nothing, so a rollback never
// waits for it (a guard that started refusing would leave the transaction open). The
// engine may have undone the whole transaction itself (a full disk can): then there is
// nothing left to undo, and the failure that did it is the one the caller reports.
TSqlTransaction::TExecutor UndoOn(TSqlConnection& Conn) {
  // The connection is held by reference, so a transaction made with this must not outlive it.
  return [&Conn](const std::string& sSql) {
    if (Conn.InTransaction()) TSqlStatement(Conn, sSql).Execute();
  };
}

}  // namespace

// The guard comes before the prepare, so a write it refuses by throwing does not reach the
// database. The result is the count that Execute reports.
int32_t TDM::DbExecSQL(const std::string& sSql) {
  m_pWriteGuard->CheckAndStampBeforeWrite_Exp(DB_READ_ONLY_MSG);
  TSqlStatement Q(dbLocal, sSql);
  return Q.Execute();
}

// Parameters are bound as text, so SQL that needs a number has to convert it itself, as the
// CAST(:P1 AS INTEGER) in the message code does.
int32_t TDM::DbExecSQL(const std::string& sSql, const TSqlParams& Params) {
  m_pWriteGuard->CheckAndStampBeforeWrite_Exp(DB_READ_ONLY_MSG);
  TSqlStatement Q(dbLocal, sSql);
  BindParams(Q, Params);
  return Q.Execute();
}

// The statements that open and close the transaction run through DbExecSQL and so pass the write
// guard, while undoing takes the separate path of UndoOn. The lambda holds this, so the returned
// object must not outlive the data module.
TSqlTransaction TDM::StartTransaction() {
  return TSqlTransaction([this](const std::string& sSql) { DbExecSQL(sSql); }, UndoOn(dbLocal));
}

// The same wiring as StartTransaction; the two differ solely in the final argument given to
// TSqlTransaction.
TSqlTransaction TDM::StartWriteTransaction() {
  return TSqlTransaction([this](const std::string& sSql) { DbExecSQL(sSql); }, UndoOn(dbLocal), true);
}

// Lets a routine be called with or without a transaction already open. With none open it starts an
// ordinary one and the savepoint name goes unused; otherwise the work is tied to the named
// savepoint inside the running transaction.
TSqlTransaction TDM::StartNestedTransaction(const std::string& sSavepoint) {
  if (!dbLocal.InTransaction()) return StartTransaction();
  return TSqlTransaction([this](const std::string& sSql) { DbExecSQL(sSql); }, sSavepoint, UndoOn(dbLocal));
}

// For a value that must exist: no row, a NULL or more than one column throws. Further rows are not
// looked at, so this does not prove that the match is unique.
int32_t TDM::DbGetInt(const std::string& sSql) {
  TReadStatement R(dbLocal, sSql);
  TSqlStatement& Q = *R;
  if (!FirstSingleValue(Q)) throw EZqError("DbGetInt bad find");
  return Q.ColumnInt(0);
}

// Takes the default where DbGetInt throws. "SELECT MAX(X)" on an empty table, for instance, does
// return a row, but it holds NULL and so gives nDefault. An error in the SQL itself still throws.
int32_t TDM::DbGetIntDef(const std::string& sSql, int32_t nDefault) {
  TReadStatement R(dbLocal, sSql);
  TSqlStatement& Q = *R;
  return FirstSingleValue(Q) ? Q.ColumnInt(0) : nDefault;
}

// Follows the rules of DbGetInt, with the value read as a double.
double TDM::DbGetFloat(const std::string& sSql) {
  TReadStatement R(dbLocal, sSql);
  TSqlStatement& Q = *R;
  if (!FirstSingleValue(Q)) throw EZqError("DbGetFloat bad find (Maybe use DbGetFloatDef)");
  return Q.ColumnDouble(0);
}

// A stored 0 is a value and comes back as 0; a missing row or a NULL gives rDefault.
double TDM::DbGetFloatDef(const std::string& sSql, double rDefault) {
  TReadStatement R(dbLocal, sSql);
  TSqlStatement& Q = *R;
  return FirstSingleValue(Q) ? Q.ColumnDouble(0) : rDefault;
}

// An empty text is not NULL, so it is returned as a valid result; a missing row throws.
std::string TDM::DbGetStr(const std::string& sSql) {
  TReadStatement R(dbLocal, sSql);
  TSqlStatement& Q = *R;
  if (!FirstSingleValue(Q)) throw EZqError("DbGetStr bad find");
  return Q.ColumnText(0);
}

// The default replaces a missing row or a NULL, but not a stored empty text.
std::string TDM::DbGetStrDef(const std::string& sSql, const std::string& sDef) {
  TReadStatement R(dbLocal, sSql);
  TSqlStatement& Q = *R;
  return FirstSingleValue(Q) ? Q.ColumnText(0) : sDef;
}

// The Fmt getters prepare the text directly instead of through TReadStatement: their values
// already travel as parameters, so the text does not vary with the key.
int32_t TDM::DbGetIntFmt(const std::string& sSql, const TSqlParams& Params) {
  TSqlStatement Q(dbLocal, sSql);
  BindParams(Q, Params);
  if (!FirstSingleValue(Q)) throw EZqError("DbGetIntFmt bad find");
  return Q.ColumnInt(0);
}

// Passing more values than the SQL has placeholders still throws from BindParams; the default
// covers the result, not a faulty call.
int32_t TDM::DbGetIntFmtDef(const std::string& sSql, const TSqlParams& Params, int32_t nDefault) {
  TSqlStatement Q(dbLocal, sSql);
  BindParams(Q, Params);
  return FirstSingleValue(Q) ? Q.ColumnInt(0) : nDefault;
}

// Throws on a missing row or a NULL, like DbGetStr, but with bound parameters.
std::string TDM::DbGetStrFmt(const std::string& sSql, const TSqlParams& Params) {
  TSqlStatement Q(dbLocal, sSql);
  BindParams(Q, Params);
  if (!FirstSingleValue(Q)) throw EZqError("DbGetStrFmt bad find");
  return Q.ColumnText(0);
}

// Falls back to sDefault on the same conditions as DbGetStrDef, with the key bound as text.
std::string TDM::DbGetStrFmtDef(const std::string& sSql, const TSqlParams& Params, const std::string& sDefault) {
  TSqlStatement Q(dbLocal, sSql);
  BindParams(Q, Params);
  return FirstSingleValue(Q) ? Q.ColumnText(0) : sDefault;
}

// ---- Multi-column getters ----

bool TDM::DbGet2IntDef(const std::string& sSql, int32_t& nOut1, int32_t& nOut2, TAllowedSqlRet A, int32_t nDef1,
                       int32_t nDef2) {
  // The braced list is built before GetRow starts, so the out variables hold their defaults even
  // when preparing the statement throws. This holds for all the getters below that pass such a
  // list.
  return GetRow(dbLocal, sSql, nullptr, A, {I(nOut1, nDef1), I(nOut2, nDef2)});
}
bool TDM::DbGet2IntFmtDef(const std::string& sSql, const TSqlParams& Params, int32_t& nOut1, int32_t& nOut2,
                          TAllowedSqlRet A, int32_t nDef1, int32_t nDef2) {
  // Passing the address of Params is what selects the bound path in GetRow; the variants without
  // parameters pass nullptr.
  return GetRow(dbLocal, sSql, &Params, A, {I(nOut1, nDef1), I(nOut2, nDef2)});
}
bool TDM::DbGet3IntDef(const std::string& sSql, int32_t& nOut1, int32_t& nOut2, int32_t& nOut3, TAllowedSqlRet A,
                       int32_t nDef1, int32_t nDef2, int32_t nDef3) {
  return GetRow(dbLocal, sSql, nullptr, A, {I(nOut1, nDef1), I(nOut2, nDef2), I(nOut3, nDef3)});
}
bool TDM::DbGet3IntFmtDef(const std::string& sSql, const TSqlParams& Params, int32_t& nOut1, int32_t& nOut2,
                          int32_t& nOut3, TAllowedSqlRet A, int32_t nDef1, int32_t nDef2, int32_t nDef3) {
  // Even an empty Params takes the bound path, because GetRow tests the pointer and not the number
  // of values.
  return GetRow(dbLocal, sSql, &Params, A, {I(nOut1, nDef1), I(nOut2, nDef2), I(nOut3, nDef3)});
}
bool TDM::DbGet4IntDef(const std::string& sSql, int32_t& nOut1, int32_t& nOut2, int32_t& nOut3, int32_t& nOut4,
                       TAllowedSqlRet A, int32_t nDef1, int32_t nDef2, int32_t nDef3, int32_t nDef4) {
  return GetRow(dbLocal, sSql, nullptr, A, {I(nOut1, nDef1), I(nOut2, nDef2), I(nOut3, nDef3), I(nOut4, nDef4)});
}
bool TDM::DbGet4IntFmtDef(const std::string& sSql, const TSqlParams& Params, int32_t& nOut1, int32_t& nOut2,
                          int32_t& nOut3, int32_t& nOut4, TAllowedSqlRet A, int32_t nDef1, int32_t nDef2,
                          int32_t nDef3, int32_t nDef4) {
  return GetRow(dbLocal, sSql, &Params, A, {I(nOut1, nDef1), I(nOut2, nDef2), I(nOut3, nDef3), I(nOut4, nDef4)});
}
bool TDM::DbGet5IntDef(const std::string& sSql, int32_t& nOut1, int32_t& nOut2, int32_t& nOut3, int32_t& nOut4,
                       int32_t& nOut5, TAllowedSqlRet A, int32_t nDef1, int32_t nDef2, int32_t nDef3, int32_t nDef4,
                       int32_t nDef5) {
  // The SELECT must deliver at least as many columns as there are out variables; with four
  // columns, all five variables keep their defaults.
  return GetRow(dbLocal, sSql, nullptr, A,
                {I(nOut1, nDef1), I(nOut2, nDef2), I(nOut3, nDef3), I(nOut4, nDef4), I(nOut5, nDef5)});
}
bool TDM::DbGet6IntDef(const std::string& sSql, int32_t& nOut1, int32_t& nOut2, int32_t& nOut3, int32_t& nOut4,
                       int32_t& nOut5, int32_t& nOut6, TAllowedSqlRet A, int32_t nDef1, int32_t nDef2, int32_t nDef3,
                       int32_t nDef4, int32_t nDef5, int32_t nDef6) {
  return GetRow(dbLocal, sSql, nullptr, A,
                {I(nOut1, nDef1), I(nOut2, nDef2), I(nOut3, nDef3), I(nOut4, nDef4), I(nOut5, nDef5),
                 I(nOut6, nDef6)});
}
bool TDM::DbGet7IntDef(const std::string& sSql, int32_t& nOut1, int32_t& nOut2, int32_t& nOut3, int32_t& nOut4,
                       int32_t& nOut5, int32_t& nOut6, int32_t& nOut7, TAllowedSqlRet A, int32_t nDef1,
                       int32_t nDef2, int32_t nDef3, int32_t nDef4, int32_t nDef5, int32_t nDef6, int32_t nDef7) {
  return GetRow(dbLocal, sSql, nullptr, A,
                {I(nOut1, nDef1), I(nOut2, nDef2), I(nOut3, nDef3), I(nOut4, nDef4), I(nOut5, nDef5),
                 I(nOut6, nDef6), I(nOut7, nDef7)});
}
bool TDM::DbGet8IntDef(const std::string& sSql, int32_t& nOut1, int32_t& nOut2, int32_t& nOut3, int32_t& nOut4,
                       int32_t& nOut5, int32_t& nOut6, int32_t& nOut7, int32_t& nOut8, TAllowedSqlRet A,
                       int32_t nDef1, int32_t nDef2, int32_t nDef3, int32_t nDef4, int32_t nDef5, int32_t nDef6,
                       int32_t nDef7, int32_t nDef8) {
  // Out variables and defaults are paired by position here, so a new or moved column has to change
  // in the SQL, the parameters and this list alike.
  return GetRow(dbLocal, sSql, nullptr, A,
                {I(nOut1, nDef1), I(nOut2, nDef2), I(nOut3, nDef3), I(nOut4, nDef4), I(nOut5, nDef5),
                 I(nOut6, nDef6), I(nOut7, nDef7), I(nOut8, nDef8)});
}

using CStr = const std::string&;

bool TDM::DbGet2StrDef(CStr sSql, std::string& sOut1, std::string& sOut2, TAllowedSqlRet A, CStr sDef1, CStr sDef2) {
  // The text getters share GetRow with the integer ones, so NULL fields and missing rows follow
  // the same rules set by A.
  return GetRow(dbLocal, sSql, nullptr, A, {S(sOut1, sDef1), S(sOut2, sDef2)});
}
bool TDM::DbGet3StrDef(CStr sSql, std::string& sOut1, std::string& sOut2, std::string& sOut3, TAllowedSqlRet A,
                       CStr sDef1, CStr sDef2, CStr sDef3) {
  return GetRow(dbLocal, sSql, nullptr, A, {S(sOut1, sDef1), S(sOut2, sDef2), S(sOut3, sDef3)});
}
bool TDM::DbGet4StrDef(CStr sSql, std::string& sOut1, std::string& sOut2, std::string& sOut3, std::string& sOut4,
                       TAllowedSqlRet A, CStr sDef1, CStr sDef2, CStr sDef3, CStr sDef4) {
  return GetRow(dbLocal, sSql, nullptr, A, {S(sOut1, sDef1), S(sOut2, sDef2), S(sOut3, sDef3), S(sOut4, sDef4)});
}
bool TDM::DbGet5StrDef(CStr sSql, std::string& sOut1, std::string& sOut2, std::string& sOut3, std::string& sOut4,
                       std::string& sOut5, TAllowedSqlRet A, CStr sDef1, CStr sDef2, CStr sDef3, CStr sDef4,
                       CStr sDef5) {
  return GetRow(dbLocal, sSql, nullptr, A,
                {S(sOut1, sDef1), S(sOut2, sDef2), S(sOut3, sDef3), S(sOut4, sDef4), S(sOut5, sDef5)});
}
bool TDM::DbGet6StrDef(CStr sSql, std::string& sOut1, std::string& sOut2, std::string& sOut3, std::string& sOut4,
                       std::string& sOut5, std::string& sOut6, TAllowedSqlRet A, CStr sDef1, CStr sDef2, CStr sDef3,
                       CStr sDef4, CStr sDef5, CStr sDef6) {
  return GetRow(dbLocal, sSql, nullptr, A,
                {S(sOut1, sDef1), S(sOut2, sDef2), S(sOut3, sDef3), S(sOut4, sDef4), S(sOut5, sDef5),
                 S(sOut6, sDef6)});
}
bool TDM::DbGet7StrDef(CStr sSql, std::string& sOut1, std::string& sOut2, std::string& sOut3, std::string& sOut4,
                       std::string& sOut5, std::string& sOut6, std::string& sOut7, TAllowedSqlRet A, CStr sDef1,
                       CStr sDef2, CStr sDef3, CStr sDef4, CStr sDef5, CStr sDef6, CStr sDef7) {
  return GetRow(dbLocal, sSql, nullptr, A,
                {S(sOut1, sDef1), S(sOut2, sDef2), S(sOut3, sDef3), S(sOut4, sDef4), S(sOut5, sDef5),
                 S(sOut6, sDef6), S(sOut7, sDef7)});
}
bool TDM::DbGet8StrDef(CStr sSql, std::string& sOut1, std::string& sOut2, std::string& sOut3, std::string& sOut4,
                       std::string& sOut5, std::string& sOut6, std::string& sOut7, std::string& sOut8,
                       TAllowedSqlRet A, CStr sDef1, CStr sDef2, CStr sDef3, CStr sDef4, CStr sDef5, CStr sDef6,
                       CStr sDef7, CStr sDef8) {
  return GetRow(dbLocal, sSql, nullptr, A,
                {S(sOut1, sDef1), S(sOut2, sDef2), S(sOut3, sDef3), S(sOut4, sDef4), S(sOut5, sDef5),
                 S(sOut6, sDef6), S(sOut7, sDef7), S(sOut8, sDef8)});
}

// In the mixed getters the texts come first and the integers after them, and the SELECT must list
// its columns in that order whatever their order in the table.
bool TDM::DbGet1Str1IntDef(CStr sSql, std::string& s1, int32_t& n1, TAllowedSqlRet A, CStr sDef1, int32_t nD1) {
  return GetRow(dbLocal, sSql, nullptr, A, {S(s1, sDef1), I(n1, nD1)});
}
bool TDM::DbGet1Str2IntDef(CStr sSql, std::string& s1, int32_t& n1, int32_t& n2, TAllowedSqlRet A, CStr sDef1,
                           int32_t nD1, int32_t nD2) {
  return GetRow(dbLocal, sSql, nullptr, A, {S(s1, sDef1), I(n1, nD1), I(n2, nD2)});
}
bool TDM::DbGet1Str3IntDef(CStr sSql, std::string& s1, int32_t& n1, int32_t& n2, int32_t& n3, TAllowedSqlRet A,
                           CStr sDef1, int32_t nD1, int32_t nD2, int32_t nD3) {
  return GetRow(dbLocal, sSql, nullptr, A, {S(s1, sDef1), I(n1, nD1), I(n2, nD2), I(n3, nD3)});
}
bool TDM::DbGet1Str4IntDef(CStr sSql, std::string& s1, int32_t& n1, int32_t& n2, int32_t& n3, int32_t& n4,
                           TAllowedSqlRet A, CStr sDef1, int32_t nD1, int32_t nD2, int32_t nD3, int32_t nD4) {
  return GetRow(dbLocal, sSql, nullptr, A, {S(s1, sDef1), I(n1, nD1), I(n2, nD2), I(n3, nD3), I(n4, nD4)});
}
bool TDM::DbGet1Str5IntDef(CStr sSql, std::string& s1, int32_t& n1, int32_t& n2, int32_t& n3, int32_t& n4,
                           int32_t& n5, TAllowedSqlRet A, CStr sDef1, int32_t nD1, int32_t nD2, int32_t nD3,
                           int32_t nD4, int32_t nD5) {
  return GetRow(dbLocal, sSql, nullptr, A,
                {S(s1, sDef1), I(n1, nD1), I(n2, nD2), I(n3, nD3), I(n4, nD4), I(n5, nD5)});
}
bool TDM::DbGet1Str6IntDef(CStr sSql, std::string& s1, int32_t& n1, int32_t& n2, int32_t& n3, int32_t& n4,
                           int32_t& n5, int32_t& n6, TAllowedSqlRet A, CStr sDef1, int32_t nD1, int32_t nD2,
                           int32_t nD3, int32_t nD4, int32_t nD5, int32_t nD6) {
  return GetRow(dbLocal, sSql, nullptr, A,
                {S(s1, sDef1), I(n1, nD1), I(n2, nD2), I(n3, nD3), I(n4, nD4), I(n5, nD5), I(n6, nD6)});
}
bool TDM::DbGet2Str2IntDef(CStr sSql, std::string& s1, std::string& s2, int32_t& n1, int32_t& n2, TAllowedSqlRet A,
                           CStr sDef1, CStr sDef2, int32_t nD1, int32_t nD2) {
  // Expects the columns as text, text, integer, integer.
  return GetRow(dbLocal, sSql, nullptr, A, {S(s1, sDef1), S(s2, sDef2), I(n1, nD1), I(n2, nD2)});
}
bool TDM::DbGet3Str2IntDef(CStr sSql, std::string& s1, std::string& s2, std::string& s3, int32_t& n1, int32_t& n2,
                           TAllowedSqlRet A, CStr sDef1, CStr sDef2, CStr sDef3, int32_t nD1, int32_t nD2) {
  return GetRow(dbLocal, sSql, nullptr, A, {S(s1, sDef1), S(s2, sDef2), S(s3, sDef3), I(n1, nD1), I(n2, nD2)});
}
bool TDM::DbGet3Str3IntDef(CStr sSql, std::string& s1, std::string& s2, std::string& s3, int32_t& n1, int32_t& n2,
                           int32_t& n3, TAllowedSqlRet A, CStr sDef1, CStr sDef2, CStr sDef3, int32_t nD1,
                           int32_t nD2, int32_t nD3) {
  return GetRow(dbLocal, sSql, nullptr, A,
                {S(s1, sDef1), S(s2, sDef2), S(s3, sDef3), I(n1, nD1), I(n2, nD2), I(n3, nD3)});
}
bool TDM::DbGet6Str1IntDef(CStr sSql, std::string& s1, std::string& s2, std::string& s3, std::string& s4,
                           std::string& s5, std::string& s6, int32_t& n1, TAllowedSqlRet A, CStr sDef1, CStr sDef2,
                           CStr sDef3, CStr sDef4, CStr sDef5, CStr sDef6, int32_t nD1) {
  return GetRow(dbLocal, sSql, nullptr, A,
                {S(s1, sDef1), S(s2, sDef2), S(s3, sDef3), S(s4, sDef4), S(s5, sDef5), S(s6, sDef6), I(n1, nD1)});
}
bool TDM::DbGet6Str2IntDef(CStr sSql, std::string& s1, std::string& s2, std::string& s3, std::string& s4,
                           std::string& s5, std::string& s6, int32_t& n1, int32_t& n2, TAllowedSqlRet A, CStr sDef1,
                           CStr sDef2, CStr sDef3, CStr sDef4, CStr sDef5, CStr sDef6, int32_t nD1, int32_t nD2) {
  // Eight columns are read, with the integers at positions seven and eight.
  return GetRow(dbLocal, sSql, nullptr, A,
                {S(s1, sDef1), S(s2, sDef2), S(s3, sDef3), S(s4, sDef4), S(s5, sDef5), S(s6, sDef6), I(n1, nD1),
                 I(n2, nD2)});
}

// ---- Row helpers ----

int32_t TDM::DbGetSeparatedStrings(CStr sSql, std::string& sSepareatedValues, CStr sSepChar, TSepType SepType) {
  // Cleared before the query, so no rows gives an empty string and a result of 0.
  sSepareatedValues.clear();
  TSqlStatement Q(dbLocal, sSql);
  int32_t nRows = 0;
  while (Q.Step()) {
    // The test is on the row count and not on the string, so an empty first value keeps its place:
    // the values "" and "a" joined with "," give ",a".
    if (nRows > 0) sSepareatedValues += sSepChar;
    sSepareatedValues += Q.ColumnText(0);
    ++nRows;
  }
  // The rows 3 and 7 with "," give "3,7", and ",3,7," with stIncludeStartEndSep. That outer pair
  // lets a search for ",7," hit a whole value and not part of 17. Without rows nothing is added.
  if (nRows > 0 && SepType == stIncludeStartEndSep) sSepareatedValues = sSepChar + sSepareatedValues + sSepChar;
  return nRows;
}

// The query has to return its values in ascending order, as each row is compared with the one
// number that may come next. A gap, a duplicate or a wrong start throws. An empty result passes,
// and so does a range that stops before nLastAllowed.
void TDM::DbAssertConsecutiveRangeFromFirst(CStr sSql, int32_t nMustBeFirst, int32_t nLastAllowed) {
  TSqlStatement Q(dbLocal, sSql);
  // Wider than the column value, so that counting on after the largest 32-bit number does not
  // overflow.
  int64_t nExpected = nMustBeFirst;
  while (Q.Step()) {
    const int32_t v = Q.ColumnInt(0);
    // With first 1 and last 3, the rows 1, 2, 4 fail here with "expected 3, found 4", while 1, 2,
    // 3, 4 fail on the next check with "found 4 > 3".
    if (v != nExpected) throw EZqError(SafeFormatUS("Invalid range: expected %d, found %d", nExpected, v));
    if (v > nLastAllowed) throw EZqError(SafeFormatUS("Invalid range: found %d > %d", v, nLastAllowed));
    ++nExpected;
  }
}

// Adds one item per row, with the first column as text and the second as an optional integer
// object. The result counts the rows of this call, which is less than the size of slDest when
// earlier items were kept.
int32_t TDM::DbGetList(CStr sSql, TDbList& slDest, bool bClearListFirst) {
  if (bClearListFirst) slDest.clear();
  TSqlStatement Q(dbLocal, sSql);
  int32_t nRows = 0;
  // Once false it stays false for the rest of the call: second columns of 10, 'x' and 30 give an
  // object to the first item alone. Items added earlier keep theirs.
  bool bWithObjects = true;
  while (Q.Step()) {
    TDbListItem Item;
    Item.sText = Q.ColumnText(0);
    // The first row whose second column does not read as an integer ends the objects for the call.
    if (bWithObjects) bWithObjects = Q.TryColumnInt(1, Item.nObject);
    Item.bHasObject = bWithObjects;
    // Clears whatever a failed read may have left, so an item without an object holds 0.
    if (!bWithObjects) Item.nObject = 0;
    slDest.push_back(std::move(Item));
    ++nRows;
  }
  return nRows;
}

// Builds one text per row from the first column, the separator and the second column. The
// separator is not escaped, so a name that contains it cannot be split off reliably afterwards.
int32_t TDM::DbGetNameValueList(CStr sSql, std::vector<std::string>& slDest, bool bClearListFirst,
                                CStr sNameValueSep) {
  // Without clearing, the new pairs go after the existing ones, and a name that is already present
  // is added again.
  if (bClearListFirst) slDest.clear();
  TSqlStatement Q(dbLocal, sSql);
  int32_t nRows = 0;
  while (Q.Step()) {
    slDest.push_back(Q.ColumnText(0) + sNameValueSep + Q.ColumnText(1));
    ++nRows;
  }
  return nRows;
}
