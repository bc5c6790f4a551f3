#pragma once
// The screens of the other areas as the program wires them into the main window: the
// login at start and the settings screen in the settings tab.
#include <functional>
#include <memory>

#include "care/ui/MsgHistoryFrm.h"
#include "database/DataModule.h"
#include "shell/LoginFrm.h"
#include "shell/MainFrm.h"
#include "shell/SettingsFrm.h"

class TClientsFrm;
class TDebtorsFrm;
class TProdCodesFrm;
class TChangeRequestFrm;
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
  void WireTrajectorySeams(TFrmMain& Main);
  TDM& m_Dm;
  std::unique_ptr<TFrmLoginDialogs> m_pLoginDialogs;
  TFrmSettings* m_pSettings = nullptr;  // owned by the tab
  IMextraLinkEditor* m_pMextraLinks = nullptr;
  TProdCodesFrm* m_pProdCodes = nullptr;  // owned by the tab
  TDataFolderFrm* m_pDataFolder = nullptr;  // owned by the tab
  std::unique_ptr<TQtDataFolderDialogs> m_pDataFolderDialogs;

  // ---- Tariffs (src/care/ui/Tariffs*) ----
 public:
  // Refills the trajectory detail screen's tariff links unless the window is filling that screen.
  void LoadPdContractsGridFromDB(TFrmMain& Main) override;
  // The debtor screen's tariff panel (load it with LoadContractenGridFromDB when a debtor shows),
  // the detail screen's link panel (its Hooks() take the screen's values) and the tariff dialog.
  class TGmContractsFrm* GmContracts() const { return m_pGmContracts; }
  class TPdContractsFrm* PdContracts() const { return m_pPdContracts; }
  class TFrmContract* ContractDialog() const { return m_pFrmContract; }

 private:
  void PrepareTariffs(TFrmMain& Main);
  TGmContractsFrm* m_pGmContracts = nullptr;  // owned by the debtor tab
  TPdContractsFrm* m_pPdContracts = nullptr;  // owned by the detail tab
  TFrmContract* m_pFrmContract = nullptr;     // owned by the main window
  // ---- end of tariffs ----
  // ---- MsgHistory (src/care/ui/MsgHistoryFrm.*) ----
 public:
  void LoadMsgGridFromDB(TFrmMain& Main) override;
  void BtMsBackClick(TFrmMain& Main) override;
  // The trajectory list's "Berichtenoverzicht" button and double click.
  void BtPrMsgListClick(TFrmMain& Main);
  // The start/stop notice writer used for a resend (plugged in by the start/stop screens).
  void SetWriteToXML3057_AndSoap(std::function<std::string(int32_t nMsgID, bool bResend)> fWriter);
  // How a failed resend shows its reason (the VECOZO client's notice).
  void SetDisplaySoapException(std::function<void(const std::string& sMsg, bool bIsSend)> fDisplay);
  TMsgHistoryFrm* MsgHistory() const { return m_pMsgHistory; }

 private:
  void PrepareMsgHistory(TFrmMain& Main);
  TMsgHistoryFrm* m_pMsgHistory = nullptr;  // owned by the tab
  TMsgResendHooks m_MsgResend;
  // ---- end of MsgHistory ----
  // ---- Clients / Debtors (src/care/ui/ClientsDebtors*) ----
 public:
  void LoadClientList(TFrmMain& Main) override;
  void InitClientDetails(TFrmMain& Main, int32_t nBSN) override;
  // bSave False only checks (leaving the tab, shutdown); the answer is the save status.
  int SaveClientDetails(TFrmMain& Main, bool bSave) override;
  void InitGemeenteDetails(TFrmMain& Main, int32_t nCode) override;
  int SaveGemeenteDetails(TFrmMain& Main, bool bSave) override;
  TClientsFrm* Clients() const { return m_pClients; }
  TDebtorsFrm* Debtors() const { return m_pDebtors; }
  // Fills GrdGmContracten with a debtor's tariffs (0: empty); the tariffs screen sets it.
  std::function<void(int32_t nCode)> LoadDebtorContractsGrid;

 private:
  void PrepareClientsDebtors(TFrmMain& Main);
  TClientsFrm* m_pClients = nullptr;  // owned by the tab
  TDebtorsFrm* m_pDebtors = nullptr;  // owned by the tab
  // ---- ChangeRequest (src/care/ui/ChangeRequestFrm) ----
 public:
  TChangeRequestFrm* ChangeRequest() const { return m_pChangeRequest; }

 private:
  // Puts the change request screen into its tab, over the window's grid and combos.
  void PrepareChangeRequest(TFrmMain& Main);
  TChangeRequestFrm* m_pChangeRequest = nullptr;  // owned by the tab
  // ---- end of ChangeRequest ----
  // ---- Trajectories (src/care/ui/TrajectoriesFrm) ----
 public:
  void LoadProductenGridFromDB(TFrmMain& Main) override;
  void WhenTrajectoryListComplete(TFrmMain& Main, std::function<void()> Fn) override;
  void UpdateProductenGridRow(TFrmMain& Main, int nRow) override;
  void FillProductDetails(TFrmMain& Main) override;
  void BtPrDtCloseClick(TFrmMain& Main) override;
  // The list and detail screens (nullptr before PrepareGrids); the other areas set its Seams.
  TTrajectoriesFrm* Trajectories() const { return m_pTrajectories; }

 private:
  void PrepareTrajectories(TFrmMain& Main);
  TTrajectoriesFrm* m_pTrajectories = nullptr;  // owned by the main window
  // ---- end of Trajectories ----
  // ---- Time registration (src/claims/ui/TimeRegFrm) ----
 public:
  void SetUrenWeek(TFrmMain& Main, int32_t nDate, bool bSelectDay) override;
  void LoadUrenGridFromDB(TFrmMain& Main) override;
  void UpdateUrGridHeaders(TFrmMain& Main, bool bSelectedRowOnly) override;
  void GrdUrMainEditingDone(TFrmMain& Main, int nCol, int nRow) override;
  class TTimeRegFrm* TimeReg() const { return m_pTimeReg; }

 private:
  TTimeRegFrm* m_pTimeReg = nullptr;  // owned by the main window
  // ---- end of time registration ----
  // ---- Scores (src/care/ui/ScoresFrm) ----
 private:
  // The list's "Doelrealisatie" button opens the score dialog.
  void WireScoresSeams(TFrmMain& Main);
  // ---- end of Scores ----
  // ---- Claims (src/claims/ui/ClaimsFrm) ----
 public:
  void LoadDcGrid(TFrmMain& Main) override;
  // Escape on the claim details goes back to the claims screen.
  void BtDdBackClick(TFrmMain& Main) override;
  class TClaimsFrm* Claims() const { return m_pClaims; }

 private:
  void PrepareClaims(TFrmMain& Main);
  std::unique_ptr<class TQtDeclareHost> m_pDeclareHost;
  TClaimsFrm* m_pClaims = nullptr;  // owned by the tab
  // ---- end of Claims ----
  // ---- Reports (src/reports/ui/ReportTabFrm) ----
 public:
  class TReportTabFrm* Reports() const { return m_pReports; }

 private:
  void PrepareReports(TFrmMain& Main);
  TReportTabFrm* m_pReports = nullptr;  // owned by the tab
  // ---- end of Reports ----
};
