#pragma once
// The main window's view of the real data module and of the sync thread while sync is
// off. Until the data module's own start is in place, Start opens the administration
// in the data directory, or creates it there on the first run.
#include <functional>
#include <string>

#include "database/DataModule.h"
#include "shell/ShellSeams.h"
#include "shell/ShellSyncAdapter.h"

class TShellDataAdapter : public IZqShellData {
 public:
  explicit TShellDataAdapter(TDM& Dm) : m_Dm(Dm) {}
  // sHome empty: the user's home directory. A failure is kept as the start's error text.
  void Start(const std::string& sHome);
  std::string DataDir() const { return m_sDataDir; }

  bool InitFailed() override { return !m_sInitError.empty(); }
  std::string InitError() override { return m_sInitError; }
  int32_t AanbiederID() override;
  int32_t DbGetIntDef(const std::string& sSql, int32_t nDefault) override;
  std::string DbGetStrDef(const std::string& sSql, const std::string& sDefault) override;
  TZqTextTagList DbGetTextTagList(const std::string& sSql) override;
  bool AllowWrite() override { return m_bAllowWrite; }
  void SetAllowWrite(bool b) override { m_bAllowWrite = b; }
  void SetAndStoreUsername(const std::string& sUsername) override;
  void ProductReInit() override {}
  void AutoUpdateExeIfNeeded() override;
  TZqCertDetails GetCertificateDetailsFromDB() override;
  void InitID() override;
  bool SoapIsAlive() override { return m_SoapIsAlive ? m_SoapIsAlive() : false; }
  bool IsSharedThroughSyncEndpoint() override { return false; }
  IZqShellSync& Sync() override { return m_Sync; }
  TShellSyncAdapter& SyncAdapter() { return m_Sync; }
  std::string LocalSettingsFile() override;
  void DataModuleDestroy() override;

  // The availability check (none: VECOZO counts as not reachable).
  std::function<bool()> m_SoapIsAlive;
  // The certificate details (none: not defined).
  std::function<TZqCertDetails()> m_CertDetails;

 private:
  bool Open() const { return m_bOpen && !m_bDestroyed; }
  TDM& m_Dm;
  TShellSyncAdapter m_Sync;
  std::string m_sInitError;
  std::string m_sIniDir;
  std::string m_sDataDir;
  std::string m_sUsername;
  int32_t m_nDbID = 0;
  bool m_bAllowWrite = false;
  bool m_bOpen = false;
  bool m_bDestroyed = false;
};
