#pragma once
// Login and users without a display: which mode an administration runs in, the
// login loop, the user editor's rules and the write right. The screens supply
// the dialogs through ILoginDialogs; the login state lives with the data module
// and is handed in by reference.
#include <atomic>
#include <functional>
#include <string>

#include "database/DbWriteGuard.h"

class TDM;

inline constexpr const char* LOGIN_PROMPT_START = "Voer uw Tovenlark wachtwoord in";
inline constexpr const char* LOGIN_PROMPT_EDITOR = "Voer eerst uw OUDE Tovenlark wachtwoord in";
inline constexpr const char* LOGIN_PROMPT_DELETE_CLAIM =
    "Voer uw wachtwoord in om het declaratie-bericht definitief te verwijderen";
inline constexpr const char* READ_ONLY_NOTICE =
    "U heeft alleen leesrechten.\rHet maken van wijzigingen, verzenden van berichten, etc. is niet toegestaan.";

// The dialogs the login and the user editor need. Fields come back trimmed.
class ILoginDialogs {
 public:
  virtual ~ILoginDialogs() = default;
  // Single password; False = cancelled. sPassword holds the last typed text.
  virtual bool AskPassword(const std::string& sPrompt, std::string& sPassword) = 0;
  // User and password; the user field is locked unless bMayChangeUser.
  virtual bool AskUserAndPassword(const std::string& sPrompt, bool bMayChangeUser, std::string& sUser,
                                  std::string& sPassword) = 0;
  // The user editor's dialog with the write check box.
  virtual bool AskUserEdit(std::string& sUser, std::string& sPassword, bool& bAllowWrite) = 0;
  // Warning with OK and Cancel; True = OK.
  virtual bool Warning(const std::string& sMsg) = 0;
  // Confirmation with OK and Cancel; True = OK.
  virtual bool Confirm(const std::string& sMsg) = 0;
  virtual void Information(const std::string& sMsg) = 0;
};

// Who is logged in and whether he may change the administration. The write
// right is atomic because the sync thread's guard reads it too.
struct TLoginState {
  std::string m_sUsername;
  std::atomic<bool> m_bAllowWrite{false};
};

enum class TLoginMode { lmSinglePassword, lmUsers };

// Whether the start asks for a password: users, or a single password.
bool LoginPasswordIsSet(TDM& Dm);


class TDmUsers {
 public:
  // StoreUsername keeps the name for the next start (the ini key "DefaultUser").
  TDmUsers(TDM& Dm, TLoginState& State, ILoginDialogs& Dialogs, std::function<void(const std::string&)> StoreUsername);

  // User mode as soon as USERS holds a row.
  TLoginMode Mode();
  // Asks until the user gets in (True) or gives up (False). The login state
  // changes only on success.
  bool AskLogin(const std::string& sPrompt, bool bMayChangeUser);
  // The user editor: add, change and delete users, change passwords.
  void EditUsers();

 private:
  bool LoginSinglePassword(const std::string& sPrompt);
  bool LoginUser(const std::string& sPrompt, bool bMayChangeUser);
  void StoreUpgradedHash(const std::string& sSql, const std::string& sPassword, const std::string& sKey);

  TDM& m_Dm;
  TLoginState& m_State;
  ILoginDialogs& m_Dialogs;
  std::function<void(const std::string&)> m_StoreUsername;
};

// The data layer's half of the write right: installed as the data module's
// write guard, it refuses every statement while the logged-in user may only
// view, then asks the inner guard (the shared-database sync) if there is one.
// Only the login itself may write before the right is known (to replace an old
// password hash), through TLoginWritePermit.
class TWriteRightGuard final : public IDbWriteGuard {
 public:
  TWriteRightGuard(const std::atomic<bool>& bAllowWrite, IDbWriteGuard* pInner = nullptr)
      : m_bAllowWrite(bAllowWrite), m_pInner(pInner) {}
  void SetInner(IDbWriteGuard* pInner) noexcept { m_pInner = pInner; }
  void CheckAndStampBeforeWrite_Exp(const std::string& sExceptionMsgWhenWritingWhileReadOnly) override;

 private:
  const std::atomic<bool>& m_bAllowWrite;
  IDbWriteGuard* m_pInner;
};

// While one lives on this thread, TWriteRightGuard lets writes pass to its inner guard.
class TLoginWritePermit {
 public:
  TLoginWritePermit();
  ~TLoginWritePermit();
  TLoginWritePermit(const TLoginWritePermit&) = delete;
  TLoginWritePermit& operator=(const TLoginWritePermit&) = delete;
};
