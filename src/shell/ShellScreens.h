#pragma once
// The screens of the other areas as the program wires them into the main window: the
// login at start and the settings screen in the settings tab.
#include <memory>

#include "database/DataModule.h"
#include "shell/LoginFrm.h"
#include "shell/MainFrm.h"
#include "shell/SettingsFrm.h"

class TProdCodesFrm;
class TDataFolderFrm;
class TQtDataFolderDialogs;
class TTrajectoriesFrm;

class TShellScreens : public TZqScreenHooks {
 public:
  explicit TShellScreens(TDM& Dm);
  ~TShellScreens() override;

  // Puts the settings screen into the settings tab.
  void PrepareGrids(TFrmMain& Main) override;
  void LoadSettings(TFrmMain& Main, bool bShowing) override;
  // Check mode: True keeps the user on the settings (changes pending or a check failed).
  bool SaveSettings(TFrmMain& Main, bool bAskFirst) override;
  bool AskLogin(TFrmMain& Main, const std::string& sPrompt, bool bMayChangeUser) override;
  // "Berichten ophalen": collect, import and answer through the data module.
  bool ImportAllFiles(TFrmMain&) override { return m_Dm.ImportAllFiles(); }

  // The link editor of the hour imports, once they exist (nullptr: none).
  void SetMextraLinkEditor(IMextraLinkEditor* pEditor);
  TFrmSettings* Settings() const { return m_pSettings; }
  TProdCodesFrm* ProdCodes() const { return m_pProdCodes; }
  TDataFolderFrm* DataFolder() const { return m_pDataFolder; }

 private:
  TDM& m_Dm;
  std::unique_ptr<TFrmLoginDialogs> m_pLoginDialogs;
  TFrmSettings* m_pSettings = nullptr;  // owned by the tab
  IMextraLinkEditor* m_pMextraLinks = nullptr;
  TProdCodesFrm* m_pProdCodes = nullptr;  // owned by the tab
  TDataFolderFrm* m_pDataFolder = nullptr;  // owned by the tab
  std::unique_ptr<TQtDataFolderDialogs> m_pDataFolderDialogs;

  // ---- Trajectories (src/care/ui/TrajectoriesFrm) ----
 public:
  void LoadProductenGridFromDB(TFrmMain& Main) override;
  void UpdateProductenGridRow(TFrmMain& Main, int nRow) override;
  void FillProductDetails(TFrmMain& Main) override;
  void BtPrDtCloseClick(TFrmMain& Main) override;
  // The list and detail screens (nullptr before PrepareGrids); the other areas set its Seams.
  TTrajectoriesFrm* Trajectories() const { return m_pTrajectories; }

 private:
  void PrepareTrajectories(TFrmMain& Main);
  TTrajectoriesFrm* m_pTrajectories = nullptr;  // owned by the main window
  // ---- end of Trajectories ----
};
