#pragma once
// The recovery copy of the database key: the key sealed with the office's recovery
// password. It lies beside the extra backups, so that a new computer opens a backup with
// that folder and the password alone, and beside the key file, so that every new backup
// folder gets it without asking. The password itself is never kept anywhere.
#include <optional>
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
// The administration a copy belongs to: the database's id (SETTINGS.FUUID, the same in every
// backup and on every workstation) and its MultiSetup folder name ("" outside one).
struct TKeyOwner {
  std::string sId, sName;
};
// The owner a copy names; nullopt for a copy from before copies named one (or no copy).
std::optional<TKeyOwner> KeyOwnerOf(const std::string& sSealed);
// sSealed naming Owner; empty when sSealed is no intact copy.
std::string KeyRecoveryCopyFor(const std::string& sSealed, const TKeyOwner& Owner);
// Opens the recovery copy sFile; sPageKey (and pOwner, when given) is set only when it
// opened. A file that cannot be read is damaged.
TZqSealOpen OpenKeyRecoveryCopy(const std::string& sFile, const std::string& sPassword, std::string& sPageKey,
                                std::optional<TKeyOwner>* pOwner = nullptr);
// The Dutch reason a new recovery password and its repetition are refused; empty when fine.
std::string RecoveryPasswordProblem(const std::string& sPassword, const std::string& sRepeat);
// True when sPageKey decodes the database file (reads only).
bool DbKeyOpensFile(const std::string& sDbFile, const std::string& sPageKey);
// The administration id of the database file opened with sPageKey; empty when it does not
// open or holds none.
std::string DbAdministrationIdOf(const std::string& sDbFile, const std::string& sPageKey);
// Writes the key file of sIniDir with a recovered key (durable, 0600). A key file that is
// there already is first kept beside it ("Tovenlark.dbkey.vervangen", then "-2", ...).
void WriteRecoveredDbKeyFile(const std::string& sIniDir, const std::string& sPageKey);
