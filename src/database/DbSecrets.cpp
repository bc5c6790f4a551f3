#include "database/DbSecrets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "components/ZQUtils_Classes.h"
#include "platform/base/ZqError.h"
#include "platform/crypto/ZqRandom.h"
#include "platform/os/ZqOsFiles.h"

namespace {

// The values every installation used so far, kept so existing files still open. They are
// no literals of the program: each character is (value + extra) mod 256 with the extra
// from its slot and position, put together in a masked store at run time.
constexpr uint8_t kUserSlot = 0, kKeySlot = 1;
constexpr uint8_t kDefaultUser[] = {63, 39, 27, 247, 237, 216, 186, 184, 158};
constexpr uint8_t kDefaultKey[] = {24,  39,  10, 174, 185, 201, 191, 96,  124, 128, 51, 62, 19,
                                   70,  244, 217, 196, 178, 163, 138, 137, 122, 117, 65, 49, 31};

template <size_t N>
void FillSlot(TTH& Store, uint8_t nSlot, const uint8_t (&aVals)[N]) {
  for (size_t i = 0; i < N; ++i)
    Store.Setc(nSlot, static_cast<uint8_t>(i), aVals[i], 53 + 19 * static_cast<int>(i) + 7 * nSlot);
}

const TTH& DefaultStore() {
  static TTH Store;
  static const bool bFilled = [] {
    FillSlot(Store, kUserSlot, kDefaultUser);
    FillSlot(Store, kKeySlot, kDefaultKey);
    return true;
  }();
  (void)bFilled;
  return Store;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string EnvValue(const char* pName) {
  const char* p = std::getenv(pName);
  return p ? std::string(p) : std::string();
}

void ReadKeyFile(const std::filesystem::path& Path, TDbSecrets& Secrets) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0) return;
  if ((st.st_mode & 077) != 0)
    RaiseZq("Het sleutelbestand van de database is ook voor anderen leesbaar:\r\r" + Path.string() +
            "\r\rZet de rechten van dit bestand op 0600 (alleen de eigenaar mag het lezen).");
  std::ifstream f(Path, std::ios::binary);
  if (!f) RaiseZq("Het sleutelbestand van de database kan niet gelezen worden:\r\r" + Path.string());
  std::string sLine, sKey, sUser;
  bool bFirst = true;
  while (std::getline(f, sLine)) {
    std::string s = Trim(sLine);
    if (s.rfind("key=", 0) == 0) {
      sKey = s.substr(4);
    } else if (s.rfind("user=", 0) == 0) {
      sUser = s.substr(5);
    } else if (bFirst && !s.empty()) {
      sKey = s;
    }
    bFirst = false;
  }
  if (sKey.empty()) RaiseZq("Het sleutelbestand van de database bevat geen sleutel:\r\r" + Path.string());
  Secrets.sPageKey = sKey;
  if (!sUser.empty()) Secrets.sUserName = sUser;
}

}  // namespace

TDbSecrets DefaultDbSecrets() { return {DefaultStore().Getit(kUserSlot), DefaultStore().Getit(kKeySlot)}; }

TDbSecrets ReadDbSecrets(const std::string& sIniDir) {
  TDbSecrets Secrets = DefaultDbSecrets();
  if (!sIniDir.empty()) ReadKeyFile(std::filesystem::path(sIniDir) / DB_KEY_FILE_NAME, Secrets);
  std::string sEnvKey = EnvValue(DB_KEY_ENV);
  if (!sEnvKey.empty()) Secrets.sPageKey = sEnvKey;
  std::string sEnvUser = EnvValue(DB_USER_ENV);
  if (!sEnvUser.empty()) Secrets.sUserName = sEnvUser;
  return Secrets;
}

bool DbKeyIsConfigured(const std::string& sIniDir) {
  if (!EnvValue(DB_KEY_ENV).empty()) return true;
  std::error_code ec;
  return !sIniDir.empty() && std::filesystem::exists(std::filesystem::path(sIniDir) / DB_KEY_FILE_NAME, ec);
}

TDbSecrets CreateDbKeyFile(const std::string& sIniDir) {
  const std::filesystem::path Path = std::filesystem::path(sIniDir) / DB_KEY_FILE_NAME;
  // 32 random bytes as hex: plain text, safe in the key pragma and the file.
  const std::string sLine = ZqRandomHex(32) + '\n';
  // Flushed before it has its name and its folder synced after: the key of a new
  // administration must outlive a power cut as surely as the administration does. An
  // existing key file is never replaced.
  bool bMade = false;
  try {
    bMade = ZqWriteFileNew(Path.string(), sLine, 0600);
  } catch (const EZqWriteError&) {
    RaiseZq("Het sleutelbestand van de database kan niet aangemaakt worden:\r\r" + Path.string());
  }
  if (!bMade) RaiseZq("Het sleutelbestand van de database kan niet aangemaakt worden:\r\r" + Path.string());
  return ReadDbSecrets(sIniDir);
}

bool UsesDefaultDbKey(const TDbSecrets& Secrets) { return Secrets.sPageKey == DefaultStore().Getit(kKeySlot); }
