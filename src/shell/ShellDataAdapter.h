#pragma once
// The main window's view of the started data module and of its sync thread.
#include <functional>
#include <string>

#include "database/DataModule.h"
#include "shell/ShellSeams.h"
#include "shell/ShellSyncAdapter.h"

class TShellDataAdapter : public IZqShellData {
 public:
  explicit TShellDataAdapter(TDM& Dm, TSyncThread* pThread = nullptr) : m_Dm(Dm), m_Sync(pThread) {}
  std::string DataDir() const { return m_Dm.m_sDataDir; }

  bool InitFailed() override { return m_Dm.InitFailed(); }
  std::string InitError() override { return m_Dm.InitError(); }
  int32_t AanbiederID() override;
  int32_t DbGetIntDef(const std::string& sSql, int32_t nDefault) override;
  std::string DbGetStrDef(const std::string& sSql, const std::string& sDefault) override;
  TZqTextTagList DbGetTextTagList(const std::string& sSql) override;
  bool AllowWrite() override { return m_Dm.Login.m_bAllowWrite.load(); }
  void SetAllowWrite(bool b) override { m_Dm.Login.m_bAllowWrite.store(b); }
  void SetAndStoreUsername(const std::string& sUsername) override { m_Dm.SetAndStoreUsername(sUsername); }
  void ProductReInit() override { m_Dm.Product.ReInit(); }
  void AutoUpdateExeIfNeeded() override { m_Dm.AutoUpdateExeIfNeeded(); }
  bool BeginStartBackupCheck(std::function<void()> OnChecked) override {
    return m_Dm.BeginStartBackupCheck(std::move(OnChecked));
  }
  void CheckStartBackup() override { m_Dm.CheckStartBackup(); }
  TZqCertDetails GetCertificateDetailsFromDB() override;
  void InitID() override { m_nDbID = DbGetIntDef("SELECT FDB_ID FROM SETTINGS", 0); }
  bool SoapIsAlive() override { return m_SoapIsAlive ? m_SoapIsAlive() : false; }
  // Shared once a sync endpoint is configured for this workstation.
  bool IsSharedThroughSyncEndpoint() override { return m_Sync.HasThread(); }
  IZqShellSync& Sync() override { return m_Sync; }
  TShellSyncAdapter& SyncAdapter() { return m_Sync; }
  std::string LocalSettingsFile() override { return m_Dm.LocalSettingsFile(); }
  std::string DbFile() override { return m_Dm.DbFile(); }
  std::string KeyWhereaboutsText() override { return m_Dm.KeyWhereaboutsText(); }
  void DataModuleDestroy() override { m_Dm.DataModuleDestroy(); }

  // The availability check (none: VECOZO counts as not reachable).
  std::function<bool()> m_SoapIsAlive;
  // The certificate details (none: not defined).
  std::function<TZqCertDetails()> m_CertDetails;

 private:
  // Nothing is read from a database that failed to open or has been closed.
  bool Open() const { return !m_Dm.InitFailed() && !m_Dm.m_nOnDestroyCalled && m_Dm.dbLocal.IsOpen(); }
  TDM& m_Dm;
  TShellSyncAdapter m_Sync;
  int32_t m_nDbID = 0;
};
