/*
 * Carries the database key between its sealed recovery copy and the key file, and tries a key on a
 * database file. On the way out, KeyRecoveryCopyFor puts the owner into the sealed text and
 * WriteKeyRecoveryCopy stores that in a folder. On the way back, OpenKeyRecoveryCopy turns a file
 * and a password into the page key and its owner, and WriteRecoveredDbKeyFile puts that key in
 * place. Nothing is kept between calls: each result goes through arguments, and each look into a
 * database opens a connection of its own.
 */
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
  // A missing file sets ec and ends here too. The limit itself still passes: 65536 bytes are read,
  // 65537 are refused.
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

std::optional<TKeyOwner> KeyOwnerOf(const std::string& sSealed) {
  const std::optional<std::string> sOwner = ZqSealedSecretOwner(sSealed);
  // An owner text that is present but empty counts as no owner, so a caller gets no TKeyOwner with
  // a blank id from it.
  if (!sOwner || sOwner->empty()) return std::nullopt;
  // "<id>\n<name>": the id is a GUID text, the name may hold anything after it.
  const size_t nAt = sOwner->find('\n');
  if (nAt == std::string::npos) return TKeyOwner{*sOwner, ""};
  // Only the first line break divides: "A\nB\nC" gives id "A" and name "B\nC".
  return TKeyOwner{sOwner->substr(0, nAt), sOwner->substr(nAt + 1)};
}

std::string KeyRecoveryCopyFor(const std::string& sSealed, const TKeyOwner& Owner) {
  std::string sOwner = Owner.sId + "\n" + Owner.sName;
  // The cut takes bytes from the end, so the name is shortened before the id in front of it is
  // touched.
  if (sOwner.size() > ZQ_SEALED_OWNER_MAX) sOwner.resize(ZQ_SEALED_OWNER_MAX);
  return ZqSealedSecretWithOwner(sSealed, sOwner);
}

TZqSealOpen OpenKeyRecoveryCopy(const std::string& sFile, const std::string& sPassword, std::string& sPageKey,
                                std::optional<TKeyOwner>* pOwner) {
  std::string s;
  if (!ReadSmallFile(sFile, s)) return TZqSealOpen::soDamaged;
  const TZqSealOpen Res = ZqOpenSealedSecret(s, sPassword, sPageKey);
  // The owner is read from the same text that was just opened; a copy that names none sets *pOwner
  // to nullopt.
  if (Res == TZqSealOpen::soOpened && pOwner) *pOwner = KeyOwnerOf(s);
  return Res;
}

std::string RecoveryPasswordProblem(const std::string& sPassword, const std::string& sRepeat) {
  size_t nChars = 0;
  // Counts UTF-8 characters, not bytes, by passing over continuation bytes (10xxxxxx). "é" is C3
  // A9: C3 counts, A9 does not, so eight of them are 16 bytes but 8 characters.
  for (char c : sPassword) nChars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (nChars < RECOVERY_PASSWORD_MIN_CHARS)
    return "Het herstelwachtwoord moet minstens " + std::to_string(RECOVERY_PASSWORD_MIN_CHARS) + " tekens lang zijn.";
  if (sPassword != sRepeat) return "De twee herstelwachtwoorden zijn niet gelijk. Typ hetzelfde wachtwoord twee keer.";
  return {};
}

namespace {

void OpenForReading(TSqlConnection& C, const std::string& sDbFile, const std::string& sPageKey) {
  TSqlOpenParams P;
  P.sDatabase = sDbFile;
  P.sPageKey = sPageKey;
  P.LockingMode = TSqlLockingMode::slmNormal;
  P.nBusyTimeoutMs = 0;
  C.Open(P);  // reads the schema: a wrong key fails here
}

}  // namespace

// False stands for every failure to open, not for a wrong key alone.
bool DbKeyOpensFile(const std::string& sDbFile, const std::string& sPageKey) {
  try {
    TSqlConnection C;
    OpenForReading(C, sDbFile, sPageKey);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string DbAdministrationIdOf(const std::string& sDbFile, const std::string& sPageKey) {
  std::error_code ec;
  if (!fs::is_regular_file(sDbFile, ec)) return {};
  try {
    TSqlConnection C;
    OpenForReading(C, sDbFile, sPageKey);
    TSqlStatement Q(C, "SELECT FUUID FROM SETTINGS");
    // A SETTINGS table without a row gives the same empty answer as a file that does not open.
    return Q.Step() ? Q.ColumnText(0) : std::string();
  } catch (const std::exception&) {
    return {};  // an older file without the column names none either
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
    // This has to come before the write below, which uses the same file name.
    ZqCopyFile(sKeyFile, sAside, false);
  }
  ZqWriteFileOwnerOnly(sKeyFile, sPageKey + "\n");
}
