/*
 * Decides how a user gets into an administration and whether he may write, and enforces that
 * answer on database writes. AskLogin picks the login loop from the content of USERS; a good login
 * stores the right in the shared TLoginState, and TWriteRightGuard reads that same flag before a
 * write. The login's own hash upgrade runs while the flag may still be false, so it holds a
 * TLoginWritePermit. EditUsers needs the write right, asks for the login again and then applies
 * one accepted change.
 */
#include "database/DmUsers.h"

#include "components/ZQLogUtils.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "platform/crypto/ZqPasswordHash.h"

namespace {

// A count, so that permits may nest, and per thread, so that a permit held by the login does not
// let writes of another thread through.
thread_local int t_nLoginWritePermits = 0;

// Both texts end in a line break because the prompt is appended directly behind them.
constexpr const char* MSG_BAD_PASSWORD = "Wachtwoord is ongeldig!\r";
constexpr const char* MSG_UNKNOWN_USER = "Onbekende gebruiker!\r";

}  // namespace

// ---- Write right in the data layer ---------------------------------------------

TLoginWritePermit::TLoginWritePermit() { ++t_nLoginWritePermits; }
TLoginWritePermit::~TLoginWritePermit() { --t_nLoginWritePermits; }

// A permit skips only the first check; the inner guard can still refuse. The passed message is
// meant for that inner guard, while a missing write right is reported with READ_ONLY_NOTICE.
void TWriteRightGuard::CheckAndStampBeforeWrite_Exp(const std::string& sExceptionMsgWhenWritingWhileReadOnly) {
  if (!m_bAllowWrite.load(std::memory_order_acquire) && t_nLoginWritePermits == 0)
    throw EZqError(READ_ONLY_NOTICE, HC_INFORMATION);
  if (m_pInner) m_pInner->CheckAndStampBeforeWrite_Exp(sExceptionMsgWhenWritingWhileReadOnly);
}

// ---- Login ---------------------------------------------------------------------------

TDmUsers::TDmUsers(TDM& Dm, TLoginState& State, ILoginDialogs& Dialogs,
                   std::function<void(const std::string&)> StoreUsername)
    : m_Dm(Dm), m_State(State), m_Dialogs(Dialogs), m_StoreUsername(std::move(StoreUsername)) {}

bool LoginPasswordIsSet(TDM& Dm) {
  return Dm.DbGetInt("SELECT COUNT(*) FROM USERS") > 0 || !Dm.DbGetStr("SELECT FLOGIN_PWD FROM SETTINGS").empty();
}

// Counted anew at each call, so adding the first user switches the mode at once, and the password
// in SETTINGS then no longer gives access.
TLoginMode TDmUsers::Mode() {
  return m_Dm.DbGetInt("SELECT COUNT(*) FROM USERS") > 0 ? TLoginMode::lmUsers : TLoginMode::lmSinglePassword;
}

bool TDmUsers::AskLogin(const std::string& sPrompt, bool bMayChangeUser) {
  Log(llDebug, "Login");
  return Mode() == TLoginMode::lmUsers ? LoginUser(sPrompt, bMayChangeUser) : LoginSinglePassword(sPrompt);
}

// A stored MD5 digest is replaced by a salted hash at its first good login. A
// failure to store it (another workstation holds the shared database) does not
// refuse the login; the next login tries again.
void TDmUsers::StoreUpgradedHash(const std::string& sSql, const std::string& sPassword, const std::string& sKey) {
  try {
    // At the first login the write right is still false, and for a viewer it stays so; without the
    // permit the guard would refuse this update.
    TLoginWritePermit Permit;
    // sKey is the stored value that was just verified, and the WHERE of both callers compares with
    // it. A password changed meanwhile by another workstation matches no row and is not
    // overwritten.
    m_Dm.DbExecSQL(sSql, {ZqHashPassword(sPassword), sKey});
    Log(llInfo, "Login: stored password hash replaced by a salted hash");
  } catch (const std::exception& e) {
    LogFmt(llWarning, "Login: old password hash not replaced: %s", e.what());
  }
}

bool TDmUsers::LoginSinglePassword(const std::string& sPrompt) {
  const std::string sStored = m_Dm.DbGetStr("SELECT FLOGIN_PWD FROM SETTINGS");
  // Without a stored password there is nothing to ask: the login succeeds without a dialog and
  // gives the write right.
  if (sStored.empty()) {
    m_State.m_bAllowWrite.store(true, std::memory_order_release);
    return true;
  }
  std::string sPassword;
  for (;;) {
    if (!m_Dialogs.AskPassword(sPrompt, sPassword)) return false;
    // EditUsers trims in the same way before it hashes, so both sides work on the same text.
    sPassword = TrimLowChars(sPassword);
    bool bLegacy = false;
    if (ZqVerifyPassword(sPassword, sStored, bLegacy)) {
      if (bLegacy) StoreUpgradedHash("UPDATE SETTINGS SET FLOGIN_PWD = :P1 WHERE FLOGIN_PWD = :P2", sPassword, sStored);
      m_State.m_bAllowWrite.store(true, std::memory_order_release);
      return true;
    }
    if (!m_Dialogs.Warning(MSG_BAD_PASSWORD + sPrompt)) return false;
  }
}

// Success means a known user with the right password, not the right to write: a viewer also gets
// True, with m_bAllowWrite false. Callers that need to write must check the flag afterwards.
bool TDmUsers::LoginUser(const std::string& sPrompt, bool bMayChangeUser) {
  std::string sUser = m_State.m_sUsername;
  std::string sPassword;
  for (;;) {
    if (!m_Dialogs.AskUserAndPassword(sPrompt, bMayChangeUser, sUser, sPassword)) return false;
    if (!bMayChangeUser) sUser = m_State.m_sUsername;  // the field is locked on the logged-in user
    sUser = TrimLowChars(sUser);
    sPassword = TrimLowChars(sPassword);
    int32_t nRowID = 0, nAllowWrite = 0;
    // Both sides are upper-cased, so "jan" finds "Jan". Without a record both numbers stay 0, and
    // a NULL FALLOW_WRITE makes the user a viewer.
    m_Dm.DbGet2IntFmtDef("SELECT ROWID, FALLOW_WRITE FROM USERS WHERE UPPER(FUSERNAME) = :P1", {UpperAscii(sUser)},
                         nRowID, nAllowWrite, assAllowNullFieldsAndNoRecords, 0, 0);
    const std::string sStored =
        nRowID > 0 ? m_Dm.DbGetStrFmtDef(FormatUS("SELECT FPASSWORD FROM USERS WHERE ROWID = %d", nRowID), {}, "") : "";
    // Covers a name that was not found as well as a user without a stored password, so an empty
    // password never gets anyone in.
    if (sStored.empty()) {
      if (!m_Dialogs.Warning(MSG_UNKNOWN_USER + sPrompt)) return false;
      continue;
    }
    bool bLegacy = false;
    if (!ZqVerifyPassword(sPassword, sStored, bLegacy)) {
      if (!m_Dialogs.Warning(MSG_BAD_PASSWORD + sPrompt)) return false;
      continue;
    }
    if (bLegacy)
      StoreUpgradedHash(FormatUS("UPDATE USERS SET FPASSWORD = :P1 WHERE ROWID = %d AND FPASSWORD = :P2", nRowID),
                        sPassword, sStored);
    if (m_StoreUsername) m_StoreUsername(sUser);
    m_State.m_sUsername = sUser;
    m_State.m_bAllowWrite.store(nAllowWrite != 0, std::memory_order_release);
    return true;
  }
}

// ---- User editor -------------------------------------------------------------------

void TDmUsers::EditUsers() {
  if (!m_State.m_bAllowWrite.load(std::memory_order_acquire)) {
    m_Dialogs.Information(READ_ONLY_NOTICE);
    return;
  }
  // False locks the name field: the logged-in user has to prove his own password, not that of
  // another user.
  if (!AskLogin(LOGIN_PROMPT_EDITOR, false)) return;
  // The login above may have found a viewer (rights changed by another workstation).
  if (!m_State.m_bAllowWrite.load(std::memory_order_acquire)) {
    m_Dialogs.Information(READ_ONLY_NOTICE);
    return;
  }
  // In single-password mode the logged-in user has no name.
  const std::string sMe = Mode() == TLoginMode::lmUsers ? m_State.m_sUsername : std::string();
  std::string sUser = sMe;
  std::string sPassword;
  bool bWrite = true;
  // A refused or cancelled entry returns to the dialog with the fields as typed; one stored change
  // ends the editor.
  for (;;) {
    if (!m_Dialogs.AskUserEdit(sUser, sPassword, bWrite)) return;
    sUser = TrimLowChars(sUser);
    sPassword = TrimLowChars(sPassword);
    const std::string sUpper = UpperAscii(sUser);
    const int32_t nWriters = m_Dm.DbGetInt("SELECT COUNT(*) FROM USERS WHERE FALLOW_WRITE <> 0");
    // In single-password mode sMe is empty, so an empty name means the single password itself, and
    // any typed name goes on to the user rules below. In user mode an empty name does not match
    // here and is refused further down.
    if (sUpper == UpperAscii(sMe)) {
      // An empty password is the request to delete. Refusing it here, and the loss of the write
      // right below, keeps the writer who runs the editor.
      if (sPassword.empty()) {
        m_Dialogs.Information("De momenteel ingelogde gebruiker mag niet verwijderd worden.");
        continue;
      }
      if (!bWrite) {
        m_Dialogs.Information(
            "De momenteel ingelogde gebruiker mag zichzelf niet de rechten ontnemen om de administratie te bewerken.");
        continue;
      }
      if (sUser.empty())
        m_Dm.DbExecSQL("UPDATE SETTINGS SET FLOGIN_PWD = :P1", {ZqHashPassword(sPassword)});
      else
        m_Dm.DbExecSQL("UPDATE USERS SET FPASSWORD = :P1 WHERE UPPER(FUSERNAME) = :P2",
                       {ZqHashPassword(sPassword), sUpper});
      m_Dialogs.Information("Het nieuwe wachtwoord is opgeslagen.");
      return;
    }
    if (sUser.empty()) {
      m_Dialogs.Information("Voer een geldige gebruikersnaam in.");
      continue;
    }
    const int32_t nRowID =
        m_Dm.DbGetIntFmtDef("SELECT ROWID FROM USERS WHERE UPPER(FUSERNAME) = :P1", {sUpper}, 0);
    if (nRowID > 0 && sPassword.empty()) {
      if (!m_Dialogs.Confirm(SafeFormat("U staat op het punt om gebruiker '%s' te verwijderen.\r\r"
                                        "Weet u zeker dat u hiermee door wilt gaan?",
                                        sUser)))
        continue;
      m_Dm.DbExecSQL(FormatUS("DELETE FROM USERS WHERE ROWID = %d", nRowID));
      return;
    }
    if (nRowID <= 0 && sPassword.empty()) {
      m_Dialogs.Information(SafeFormat("Gebruiker '%s' bestaat nog niet.\r"
                                       "Voer een geldig wachtwoord in om een nieuwe gebruiker aan te maken.",
                                       sUser));
      continue;
    }
    // The typed password always replaces the stored one, so changing only the write right needs a
    // password too. The name takes its new spelling, as "JAN" over "Jan".
    if (nRowID > 0) {
      m_Dm.DbExecSQL(FormatUS("UPDATE USERS SET FUSERNAME = :P1, FPASSWORD = :P2, FALLOW_WRITE = :P3 WHERE ROWID = %d",
                              nRowID),
                     {sUser, ZqHashPassword(sPassword), bWrite ? "1" : "0"});
      m_Dialogs.Information(SafeFormat("De gegevens van gebruiker '%s' zijn gewijzigd.", sUser));
      return;
    }
    // A viewer as the first user would switch to user mode with nobody able to open this editor.
    // With nWriters at 1 a viewer may be added.
    if (!bWrite && nWriters == 0) {
      m_Dialogs.Information(
          "De eerste gebruiker die u definëert moet rechten hebben om de administratie te bewerken, omdat hiermee "
          "uw oude inlogwachtwoord zonder gebruikersnaam vervalt.");
      continue;
    }
    if (!m_Dialogs.Confirm(SafeFormat("U staat op het punt om gebruiker '%s' toe te voegen.\r\r"
                                      "Weet u zeker dat u hiermee door wilt gaan?",
                                      sUser)))
      continue;
    m_Dm.DbExecSQL("INSERT INTO USERS (FUSERNAME, FPASSWORD, FALLOW_WRITE) VALUES (:P1, :P2, :P3)",
                   {sUser, ZqHashPassword(sPassword), bWrite ? "1" : "0"});
    return;
  }
}
