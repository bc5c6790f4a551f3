#include "database/DbKeyRecovery.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "database/DbSecrets.h"
#include "platform/os/ZqOsFiles.h"
#include "platform/sqlite/ZqSqlite.h"

namespace fs = std::filesystem;

namespace {

// A recovery copy is a few hundred bytes; a larger file is not one.
constexpr uintmax_t kMaxCopyBytes = 64 * 1024;

bool ReadSmallFile(const std::string& sFile, std::string& s) {
  std::error_code ec;
  const uintmax_t n = fs::file_size(sFile, ec);
  if (ec || n > kMaxCopyBytes) return false;
  std::ifstream f(sFile, std::ios::binary);
  if (!f) return false;
  s.assign(std::istreambuf_iterator<char>(f), {});
  return !f.bad();
}

}  // namespace

std::string KeyRecoveryFileIn(const std::string& sDir) { return (fs::path(sDir) / KEY_RECOVERY_FILE_NAME).string(); }

std::vector<std::string> KeyRecoveryPlacesIn(const std::string& sDir) {
  std::vector<std::string> v{sDir};
  if (fs::path(sDir).filename() != "TovenlarkBackup") v.push_back((fs::path(sDir) / "TovenlarkBackup").string());
  return v;
}

std::string ReadKeyRecoveryCopyOf(const std::string& sDir, const std::string& sPageKey) {
  std::string s;
  if (!ReadSmallFile(KeyRecoveryFileIn(sDir), s) || !ZqSealedSecretIsOf(s, sPageKey)) return {};
  return s;
}

void WriteKeyRecoveryCopy(const std::string& sDir, const std::string& sSealed) {
  ZqWriteFileOwnerOnly(KeyRecoveryFileIn(sDir), sSealed);
}

TZqSealOpen OpenKeyRecoveryCopy(const std::string& sFile, const std::string& sPassword, std::string& sPageKey) {
  std::string s;
  if (!ReadSmallFile(sFile, s)) return TZqSealOpen::soDamaged;
  return ZqOpenSealedSecret(s, sPassword, sPageKey);
}

std::string RecoveryPasswordProblem(const std::string& sPassword, const std::string& sRepeat) {
  size_t nChars = 0;
  for (char c : sPassword) nChars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (nChars < RECOVERY_PASSWORD_MIN_CHARS)
    return "Het herstelwachtwoord moet minstens " + std::to_string(RECOVERY_PASSWORD_MIN_CHARS) + " tekens lang zijn.";
  if (sPassword != sRepeat) return "De twee herstelwachtwoorden zijn niet gelijk. Typ hetzelfde wachtwoord twee keer.";
  return {};
}

bool DbKeyOpensFile(const std::string& sDbFile, const std::string& sPageKey) {
  try {
    TSqlConnection C;
    TSqlOpenParams P;
    P.sDatabase = sDbFile;
    P.sPageKey = sPageKey;
    P.LockingMode = TSqlLockingMode::slmNormal;
    P.nBusyTimeoutMs = 0;
    C.Open(P);  // reads the schema: a wrong key fails here
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void WriteRecoveredDbKeyFile(const std::string& sIniDir, const std::string& sPageKey) {
  const std::string sKeyFile = (fs::path(sIniDir) / DB_KEY_FILE_NAME).string();
  std::error_code ec;
  if (fs::exists(sKeyFile, ec)) {
    // The key it holds may still open another administration: never lost.
    const std::string sBase = sKeyFile + ".vervangen";
    std::string sAside = sBase;
    for (int n = 2; fs::exists(sAside, ec); ++n) sAside = sBase + "-" + std::to_string(n);
    ZqCopyFile(sKeyFile, sAside, false);
  }
  ZqWriteFileOwnerOnly(sKeyFile, sPageKey + "\n");
}
