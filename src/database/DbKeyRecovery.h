#pragma once
// The recovery copy of the database key: the key sealed with the office's recovery
// password. It lies beside the extra backups, so that a new computer opens a backup with
// that folder and the password alone, and beside the key file, so that every new backup
// folder gets it without asking. The password itself is never kept anywhere.
#include <string>
#include <vector>

#include "platform/crypto/ZqSealedSecret.h"

inline constexpr const char* KEY_RECOVERY_FILE_NAME = "Tovenlark sleutel.herstel";
inline constexpr size_t RECOVERY_PASSWORD_MIN_CHARS = 8;

std::string KeyRecoveryFileIn(const std::string& sDir);
// Where a restore looks for the copy in a folder the user names: the folder itself and its
// "TovenlarkBackup" folder, where the extra backups of a folder so chosen are.
std::vector<std::string> KeyRecoveryPlacesIn(const std::string& sDir);
// The recovery copy in sDir when it is an intact copy of sPageKey; empty otherwise.
std::string ReadKeyRecoveryCopyOf(const std::string& sDir, const std::string& sPageKey);
// Writes sSealed as sDir's recovery copy (durable, owner only).
void WriteKeyRecoveryCopy(const std::string& sDir, const std::string& sSealed);
// Opens the recovery copy sFile; sPageKey is set only when it opened. A file that cannot be
// read is damaged.
TZqSealOpen OpenKeyRecoveryCopy(const std::string& sFile, const std::string& sPassword, std::string& sPageKey);
// The Dutch reason a new recovery password and its repetition are refused; empty when fine.
std::string RecoveryPasswordProblem(const std::string& sPassword, const std::string& sRepeat);
// True when sPageKey decodes the database file (reads only).
bool DbKeyOpensFile(const std::string& sDbFile, const std::string& sPageKey);
// Writes the key file of sIniDir with a recovered key (durable, 0600). A key file that is
// there already is first kept beside it ("Tovenlark.dbkey.vervangen", then "-2", ...).
void WriteRecoveredDbKeyFile(const std::string& sIniDir, const std::string& sPageKey);
