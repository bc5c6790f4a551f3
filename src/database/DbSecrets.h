#pragma once
// The connection's user name and page key. They are settings, not constants of
// the code: a key file in the ini directory or an environment variable replaces
// the default. Neither value is ever logged or shown.
#include <string>

struct TDbSecrets {
  std::string sUserName;
  std::string sPageKey;
};

// Name of the key file in the ini directory: one line "key" or the two lines
// "user=..." and "key=...". It must be readable by its owner only (mode 0600).
inline constexpr const char* DB_KEY_FILE_NAME = "Tovenlark.dbkey";
// Environment variables; they win over the key file.
inline constexpr const char* DB_KEY_ENV = "TVL_DB_KEY";
inline constexpr const char* DB_USER_ENV = "TVL_DB_USER";

// Environment first, then the key file, then the defaults every installation
// shares (a shared database must open on every workstation). Raises EZqError
// with a Dutch text for a key file that others may read or that holds no key.
TDbSecrets ReadDbSecrets(const std::string& sIniDir);
// The defaults alone.
TDbSecrets DefaultDbSecrets();
// True when the environment or the key file names a key.
bool DbKeyIsConfigured(const std::string& sIniDir);
// A new administration gets its own key: a random one, written to the key file
// (mode 0600, never over an existing file). Answers the secrets it now gives.
TDbSecrets CreateDbKeyFile(const std::string& sIniDir);
// The folder of the key file of an administration: the ini directory, or for one chosen
// from a MultiSetup (sAdministration, its folder name) "Sleutels/<name>" in it.
std::string OwnKeyDirOf(const std::string& sIniDir, const std::string& sAdministration);
// True when the secrets hold the key every installation shares.
bool UsesDefaultDbKey(const TDbSecrets& Secrets);
