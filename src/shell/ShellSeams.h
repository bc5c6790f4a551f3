#pragma once
// What the main window needs of the data module, the sync thread and the screens of the
// other areas. The program plugs in the real ones (ShellDataAdapter); tests plug in fakes.
// No Qt here.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "exchange/sync/ZQSyncModule.h"
#include "components/ZqShellCore.h"

class TFrmMain;

struct TZqCertDetails {
  std::string sIssuer;
  std::string sName;
  std::string sSerialNum;
  bool bIsTest = false;
  bool bDefined = false;
};

// The sync thread as the shell drives it. With sync off (or no sync built in) every
// query answers as the sync thread does when it is off.
class IZqShellSync : public IZqSyncGate {
 public:
  virtual void InitBackground(bool bHaveReceivedEnabledOnWebServerSignal, int32_t nLocStamp) = 0;
  virtual bool Enabled() = 0;
  // Hands over the window's 1000 ms sync timer; the sync thread sets its handler and starts it.
  virtual void InitGUI(ISyncGuiTimer& Timer) = 0;
  virtual void SetSyncDelay_s(int32_t n) = 0;
  // 0 writeNever, 1 writeWhenNeeded, 2 writeAlways.
  virtual void SetWritePref(int32_t n) = 0;
  virtual int32_t WritePref() = 0;
  // Queues stCheckoutForReadingOrWriting (once).
  virtual void AddCheckoutTask() = 0;
  // Checks in with log-out and blocks until the queue is empty.
  virtual void WaitLogOut() = 0;
  virtual bool IsReadOnly() = 0;
};

using TZqTextTagList = std::vector<std::pair<std::string, int32_t>>;

// The data module as the main window uses it.
class IZqShellData {
 public:
  virtual ~IZqShellData() = default;
  virtual bool InitFailed() = 0;
  virtual std::string InitError() = 0;
  virtual int32_t AanbiederID() = 0;
  virtual int32_t DbGetIntDef(const std::string& sSql, int32_t nDefault) = 0;
  virtual std::string DbGetStrDef(const std::string& sSql, const std::string& sDefault) = 0;
  // Rows of a two-column query (text, tag) for the combo and list fills.
  virtual TZqTextTagList DbGetTextTagList(const std::string& sSql) = 0;
  virtual bool AllowWrite() = 0;
  virtual void SetAllowWrite(bool b) = 0;
  virtual void SetAndStoreUsername(const std::string& sUsername) = 0;
  virtual void ProductReInit() = 0;
  virtual void AutoUpdateExeIfNeeded() = 0;
  // The check of the start's backup copy, once the window is up: begun on a thread of its own
  // (OnChecked is called on that thread when it is done), its result applied by
  // CheckStartBackup on the main thread.
  virtual bool BeginStartBackupCheck(std::function<void()> OnChecked) = 0;
  virtual void CheckStartBackup() = 0;
  virtual TZqCertDetails GetCertificateDetailsFromDB() = 0;
  virtual void InitID() = 0;
  virtual bool SoapIsAlive() = 0;
  // Whether this administration is set up to be shared through the sync endpoint.
  virtual bool IsSharedThroughSyncEndpoint() = 0;
  virtual IZqShellSync& Sync() = 0;
  virtual std::string LocalSettingsFile() = 0;
  // The database file, named where it cannot be written.
  virtual std::string DbFile() { return {}; }
  // Where the database key is and that the backups need it (one sentence).
  virtual std::string KeyWhereaboutsText() { return {}; }
  // Once per run; the data module guards itself too.
  virtual void DataModuleDestroy() = 0;
};

// The screens of the other areas: each hook has a default that keeps an empty screen
// usable, and their screens override what they build. Save routines answer the save
// status (0 nothing to save, 1 changes, 2 invalid input or failed write); SaveSettings
// answers True when the settings screen may not be left.
class TZqScreenHooks {
 public:
  virtual ~TZqScreenHooks() = default;
  // Adds the grids' columns before the window prepares them.
  virtual void PrepareGrids(TFrmMain&) {}
  virtual void LoadSettings(TFrmMain&, bool /*bShowing*/) {}
  virtual bool SaveSettings(TFrmMain&, bool /*bAskFirst*/) { return false; }
  virtual bool AskLogin(TFrmMain&, const std::string& /*sPrompt*/, bool /*bMayChangeUser*/) { return false; }
  virtual void InitClientDetails(TFrmMain&, int32_t /*nClientID*/) {}
  virtual void InitGemeenteDetails(TFrmMain&, int32_t /*nGemeenteID*/) {}
  virtual int SaveClientDetails(TFrmMain&, bool /*bAskFirst*/) { return 0; }
  virtual int SaveGemeenteDetails(TFrmMain&, bool /*bAskFirst*/) { return 0; }
  virtual void LoadClientList(TFrmMain&) {}
  virtual void LoadProductenGridFromDB(TFrmMain&) {}
  // Fn runs once no more rows of the trajectory list are coming; at once when none are.
  virtual void WhenTrajectoryListComplete(TFrmMain&, std::function<void()> Fn) { Fn(); }
  virtual void UpdateProductenGridRow(TFrmMain&, int /*nRow*/) {}
  virtual void FillProductDetails(TFrmMain&) {}
  virtual void LoadMsgGridFromDB(TFrmMain&) {}
  virtual void LoadPdContractsGridFromDB(TFrmMain&) {}
  virtual bool ImportAllFiles(TFrmMain&) { return false; }
  virtual void BtMsBackClick(TFrmMain&) {}
  virtual void BtPrDtCloseClick(TFrmMain&) {}
  // Time registration and claims.
  virtual void SetUrenWeek(TFrmMain&, int32_t /*nDate*/, bool /*bForce*/) {}
  virtual void LoadUrenGridFromDB(TFrmMain&) {}
  virtual void UpdateUrGridHeaders(TFrmMain&, bool /*bForce*/) {}
  virtual void LoadDcGrid(TFrmMain&) {}
  virtual void GrdUrMainEditingDone(TFrmMain&, int /*nCol*/, int /*nRow*/) {}
  virtual void BtDdBackClick(TFrmMain&) {}
};
