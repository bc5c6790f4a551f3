#include "shell/ShellDataAdapter.h"

#include <filesystem>

#include "components/ZQLogUtils.h"
#include "components/ZQUtils_Files.h"
#include "database/DbSecrets.h"
#include "platform/os/ZqOsProcess.h"

void TShellDataAdapter::Start(const std::string& sHome) {
  try {
    const std::filesystem::path Home = sHome.empty() ? ZqHomeDir() : sHome;
    m_sIniDir = (Home / "Tovenlark").string();
    const std::string sIni = (std::filesystem::path(m_sIniDir) / "Tovenlark.ini").string();
    std::filesystem::create_directories(m_sIniDir);
    const std::string sDataDir = IniReadStr(sIni, "General", "DataDir", "");
    m_sDataDir = sDataDir.empty() ? m_sIniDir : sDataDir;
    m_sUsername = IniReadStr(sIni, "General", "DefaultUser", "");
    const std::filesystem::path DbDir = std::filesystem::path(m_sDataDir) / "DB";
    std::filesystem::create_directories(DbDir);
    const std::string sDbFile = (DbDir / DB_FILE_NAME).string();
    const TDbSecrets Secrets = ReadDbSecrets(m_sIniDir);
    if (!std::filesystem::exists(sDbFile)) {
      Log(llInfo, "Creating a new administration in " + DbDir.string());
      m_Dm.CreateNewDatabaseFile(sDbFile, Secrets);
    }
    m_Dm.OpenDatabase(sDbFile, Secrets);
    m_bOpen = true;
  } catch (const std::exception& E) {
    m_sInitError = E.what();
    if (m_sInitError.empty()) m_sInitError = "De administratie kon niet worden geopend";
    Log(llError, "Start failed: " + m_sInitError);
  }
}

int32_t TShellDataAdapter::AanbiederID() { return DbGetIntDef("SELECT FAANBIEDER FROM SETTINGS", 0); }

int32_t TShellDataAdapter::DbGetIntDef(const std::string& sSql, int32_t nDefault) {
  return Open() ? m_Dm.DbGetIntDef(sSql, nDefault) : nDefault;
}

std::string TShellDataAdapter::DbGetStrDef(const std::string& sSql, const std::string& sDefault) {
  return Open() ? m_Dm.DbGetStrDef(sSql, sDefault) : sDefault;
}

TZqTextTagList TShellDataAdapter::DbGetTextTagList(const std::string& sSql) {
  TZqTextTagList Rows;
  if (!Open()) return Rows;
  TDbList List;
  m_Dm.DbGetList(sSql, List, true);
  for (const auto& Item : List) Rows.emplace_back(Item.sText, Item.bHasObject ? Item.nObject : 0);
  return Rows;
}

void TShellDataAdapter::SetAndStoreUsername(const std::string& sUsername) {
  m_sUsername = sUsername;
  if (!m_sIniDir.empty())
    IniWriteStr((std::filesystem::path(m_sIniDir) / "Tovenlark.ini").string(), "General", "DefaultUser", sUsername);
}

void TShellDataAdapter::AutoUpdateExeIfNeeded() { Log(llInfo, "AutoUpdateExe is not used on this platform"); }

TZqCertDetails TShellDataAdapter::GetCertificateDetailsFromDB() {
  return m_CertDetails ? m_CertDetails() : TZqCertDetails{};
}

void TShellDataAdapter::InitID() { m_nDbID = DbGetIntDef("SELECT FDB_ID FROM SETTINGS", 0); }

std::string TShellDataAdapter::LocalSettingsFile() {
  return (std::filesystem::path(m_sDataDir) / "DB" / "Tovenlark_Local.Settings").string();
}

void TShellDataAdapter::DataModuleDestroy() {
  if (m_bDestroyed) return;
  m_bDestroyed = true;
  if (m_bOpen) m_Dm.CloseDatabase();
}
