/*
 * Builds the program's screens over the main window's tabs and grids and passes the window's
 * screen calls on to them. PrepareGrids creates the screens once and joins them to the window and
 * to each other with lambdas, so a screen reaches its neighbours through hooks and seams. The data
 * module is shared by reference, and a single login dialogs object serves the prompts of several
 * screens. The order inside PrepareGrids matters: dialogs come before the screens that keep a
 * pointer to them, tariffs after debtors, and the trajectory seams after both. Until a screen
 * exists, a call meant for it does nothing or takes a plain fallback.
 */
#include "shell/ShellScreens.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "care/StartStopMsg.h"
#include "care/ui/ChangeRequestFrm.h"
#include "care/ui/MsgHistoryFrm.h"
#include "care/ui/StartStopFrm.h"
#include "care/ui/TariffsPdFrm.h"
#include "care/ui/TariffsGmFrm.h"
#include "care/ui/TrajectoriesFrm.h"
#include "claims/ui/ClaimsFrm.h"
#include "care/ui/TrajectoryPrintFrm.h"
#include "components/ZQUtils_Files.h"
#include "database/DbSecrets.h"
#include "database/DmDataFolder.h"
#include "shell/ZQFmxUtils.h"
#include "platform/ui/ZqQtServices.h"
#include "shell/DataFolderFrm.h"
#include "shell/InputQueryFrm.h"
#include "shell/ProdCodesFrm.h"
#include "care/ui/ClientsDebtorsClientFrm.h"
#include "care/ui/ClientsDebtorsDebtorFrm.h"
#include "claims/ui/TimeRegFrm.h"
#include "reports/ui/ReportTabFrm.h"

// Stores the reference and builds nothing: the screens need the main window, which arrives with
// PrepareGrids. The data module must outlive this object and the screens, because their hooks keep
// pointers to it.
TShellScreens::TShellScreens(TDM& Dm) : m_Dm(Dm) {}
// Defined here because the header only forward-declares the types behind some unique_ptr members,
// and deleting those needs the full type. The screens are not deleted here: their Qt parents own
// them. The dialogs and the claims host do go with this object, so no hook that uses them may run
// afterwards.
TShellScreens::~TShellScreens() = default;

// The trajectory and time registration screens have null checks of their own, so they come before
// the guard on m_pSettings. What follows the guard is built once: a second call finds the settings
// screen and returns. The lambdas hold Main by reference, so the window must outlive the screens
// that keep them.
void TShellScreens::PrepareGrids(TFrmMain& Main) {
  PrepareTrajectories(Main);
  if (m_pTimeReg == nullptr) m_pTimeReg = new TTimeRegFrm(m_Dm, Main);
  if (m_pSettings != nullptr) return;
  // Needed before PrepareMsgHistory, which takes the raw pointer out of m_pLoginDialogs and keeps
  // it in a hook. If AskLogin has already run, its object is reused.
  if (!m_pLoginDialogs) m_pLoginDialogs = std::make_unique<TFrmLoginDialogs>(&Main);
  PrepareMsgHistory(Main);
  PrepareClaims(Main);
  PrepareReports(Main);
  // A resent start or stop notice goes through the notice writer; a delivery that was due
  // but not confirmed fails the resend.
  SetWriteToXML3057_AndSoap([this](int32_t nMsgID, bool bResend) {
    bool bSent = false;
    std::string sPath = WriteToXML3057_AndSoap(nMsgID, bResend, bSent);
    // bSent false fails the resend only while SOAP is switched on. With SOAP off, bSent stays out
    // of it and the path of the written file is the answer.
    if (!bSent && m_Dm.ChkStUseSoap())
      RaiseZq("Het bericht is niet door Vecozo bevestigd en is niet opnieuw verstuurd.");
    return sPath;
  });
  TSettingsFrmHost Host;
  Host.ShowWarningWhenNotAllowed = [&Main](const std::string& s) {
    return Main.ShowWarningWhenNotAllowed(s, RIGHTS_WRITE);
  };
  Host.SyncEnabled = [&Main] { return Main.Data().Sync().Enabled(); };
  Host.HandleException = [&Main](const std::exception& E) { Main.AppExceptionHandler(E); };
  Host.ShowFeedback = [&Main](const std::string& s, const std::string& sEnd) { Main.ShowFeedback(s, sEnd, 100, 0); };
  Host.pLoginDialogs = m_pLoginDialogs.get();
  Host.StoreUsername = [this](const std::string& s) { m_Dm.SetAndStoreUsername(s); };
  TFrmLoginDialogs* pDlg = m_pLoginDialogs.get();
  Host.ConfirmCancelDefault = [pDlg](const std::string& s) { return pDlg->ConfirmCancelDefault(s); };
  Host.sDataDir = m_Dm.m_sDataDir;

  // The product codes list: saved and checked with the settings, reloaded with them.
  TProdCodesFrm::THooks PcHooks;
  PcHooks.ShowWarningWhenNotAllowed = [&Main](const std::string& s) {
    return Main.ShowWarningWhenNotAllowed(s, RIGHTS_WRITE);
  };
  PcHooks.OnError = [&Main](const std::exception& E) { Main.AppExceptionHandler(E); };
  PcHooks.QueryFilter = [](TProdCodesFilter& F) {
    return InputQueryValuesAndCheck("Filter productcodes",
                                    "Filter op onderstaande tekst of laat beide leeg om alle codes te tonen",
                                    "Bevat dit WEL", "Bevat dit NIET", "Alleen als 'Bevat dit WEL' aan begin staat",
                                    F.sIncl, F.sExcl, F.bOnStart, 0, 0, 3, 560);
  };
  // Made before the settings screen because Host carries both its pointer and its loader, and Host
  // is moved into the settings screen further down. Anything added to Host after that move would
  // not arrive.
  m_pProdCodes = new TProdCodesFrm(m_Dm, std::move(PcHooks), Main.TabSettings);
  Host.pProdCodes = m_pProdCodes;
  TProdCodesFrm* pPc = m_pProdCodes;
  Host.LoadProdCodes = [pPc] { pPc->LoadCodesGridFromDB(); };

  m_pSettings = new TFrmSettings(m_Dm, m_Dm.Login, std::move(Host), Main.TabSettings);
  // Hands over an editor that was set before this screen existed, or nullptr if there was none.
  // One that is set later reaches the screen through SetMextraLinkEditor.
  m_pSettings->SetMextraLinkEditor(m_pMextraLinks);
  // The order of the addWidget calls decides the order in the tab, not the order of creation:
  // settings first, then the product codes, then the data folder row. The tab must already have
  // its layout here, as none is made.
  Main.TabSettings->layout()->addWidget(m_pSettings);
  Main.TabSettings->layout()->addWidget(m_pProdCodes);
  Main.GrdStCodes->hide();

  // The data folder row: it takes over the screen's own data and backup folder edits, whose values
  // it mirrors so that the settings still load and save the backup folder.
  m_pDataFolderDialogs = std::make_unique<TQtDataFolderDialogs>(&Main);
  TDataFolderFrm::THooks DfHooks;
  TDM* pDm = &m_Dm;
  // Builds a new change at each call, so the current folder and ini file are those of that moment
  // and not those of the program's start.
  DfHooks.MakeChange = [pDm] {
    TDataDirChange Change;
    Change.sCurrentDataDir = pDm->m_sDataDir;
    Change.sIniFile = pDm->IniFilename();
    Change.CopyDatabase = [pDm](const std::string& sDest) {
      // The page key is read when the copy is made and not stored in the hook. The source is the
      // open local database, so the copy runs while the program is using it.
      BackupOpenDatabase(pDm->dbLocal, sDest, ReadDbSecrets(pDm->KeyDir()).sPageKey);
    };
    // The start's copy may still be checked beside the window: it is backup 01 first.
    Change.BeforeCopy = [pDm] { pDm->CheckStartBackup(); };
    return Change;
  };
  DfHooks.OpenFolder = [](const std::string& sDir) { ShellOpen(sDir); };
  // The folder is read from the data module at the click, so a value changed after this wiring is
  // the one that opens.
  Main.m_OpenDataFolder = [pDm = &m_Dm] { ShellOpen(pDm->m_sDataDir); };
  DfHooks.EndProgram = [&Main] { Main.m_Terminate(); };
  DfHooks.OnError = [&Main](const std::exception& E) { Main.AppExceptionHandler(E); };
  // Kept until the settings are saved: a folder that is never saved gets no copy.
  DfHooks.ChooseRecoveryPassword = [pDm] { pDm->ChooseKeyRecoveryPassword(pDm->KeyWhereaboutsText(), true); };
  m_pDataFolder = new TDataFolderFrm(*m_pDataFolderDialogs, std::move(DfHooks), Main.TabSettings);
  m_pDataFolder->SetDataDir(m_Dm.m_sDataDir);
  Main.TabSettings->layout()->addWidget(m_pDataFolder);
  // setRowVisible hides a label together with its field, which hiding the edit alone would not do.
  // It exists only on a form layout; with another kind of layout the cast gives null and both rows
  // stay visible. The hidden edits keep working as the settings screen's own values.
  if (auto* pForm = qobject_cast<QFormLayout*>(m_pSettings->EdStBakDir->parentWidget()->layout())) {
    pForm->setRowVisible(m_pSettings->EdStBakDir, false);
    pForm->setRowVisible(m_pSettings->EdStDataDir, false);
  }
  TFrmSettings* pSt = m_pSettings;
  TDataFolderFrm* pDf = m_pDataFolder;
  // The two backup folder edits follow each other, and the comparison in both handlers ends the
  // circle. Say the data folder edit changes from A to B: the second handler sees A in the
  // settings edit and sets B, that change fires this handler, and it finds B already there and
  // stops. The context objects end a connection when the screen it would change is deleted.
  QObject::connect(pSt->EdStBakDir, &QLineEdit::textChanged, pDf, [pDf](const QString& s) {
    if (pDf->BakDir() != s.toStdString()) pDf->SetBakDir(s.toStdString());
  });
  QObject::connect(pDf->EdStBakDir, &QLineEdit::textChanged, pSt, [pSt, pDf](const QString&) {
    const QString s = QString::fromStdString(pDf->BakDir());
    if (pSt->EdStBakDir->text() != s) pSt->EdStBakDir->setText(s);
  });
  // The window's own copies of these settings only serve its readers; the screen shows them.
  for (QWidget* p : std::initializer_list<QWidget*>{Main.EdStAanbieder, Main.LbStError, Main.EdStCertIssuer,
                                                    Main.EdStCertName, Main.EdStCertSerialNum, Main.EdStInfCareKey,
                                                    Main.ChkStSoapIsTest, Main.ChkStUseVAT, Main.ChkStUseSoap,
                                                    Main.ChkStNoPasswordWarn, Main.CbStEditEuroAsPct})
    p->hide();
  // These links run one way, from the settings screen to the window's hidden copies. A change made
  // directly in a copy does not come back to the screen and would not be saved from there.
  QObject::connect(m_pSettings->CbStEditEuroAsPct, &QComboBox::currentIndexChanged, Main.CbStEditEuroAsPct,
                   [&Main](int n) { Main.CbStEditEuroAsPct->setCurrentIndex(n); });
  QObject::connect(m_pSettings->ChkStUseVAT, &QCheckBox::toggled, Main.ChkStUseVAT, &QCheckBox::setChecked);
  QObject::connect(m_pSettings->ChkStUseSoap, &QCheckBox::toggled, Main.ChkStUseSoap, &QCheckBox::setChecked);
  QObject::connect(m_pSettings->ChkStNoPasswordWarn, &QCheckBox::toggled, Main.ChkStNoPasswordWarn,
                   &QCheckBox::setChecked);
  QObject::connect(m_pSettings->ChkStSoapIsTest, &QCheckBox::toggled, Main.ChkStSoapIsTest, &QCheckBox::setChecked);
  PrepareClientsDebtors(Main);
  // After the debtor screen: the tariff panel takes the grid's place in that screen.
  PrepareTariffs(Main);
  // The debtor screen already exists at this point, but its hook looks this function up at each
  // call, so setting it later is enough. The active-only choice is likewise asked again at each
  // load.
  LoadDebtorContractsGrid = [](int32_t nCode) { LoadContractenGridFromDB(0, nCode, GmContractsActiveOnly()); };
  PrepareChangeRequest(Main);
  // Must follow PrepareTariffs: without the link panel the wiring stops halfway, and saving the
  // links and querying with the screen's values would stay unconnected.
  WireTrajectorySeams(Main);
  WireScoresSeams(Main);
}

// The trajectory screens call the other care screens through their seams.
void TShellScreens::WireTrajectorySeams(TFrmMain& Main) {
  if (m_pTrajectories == nullptr) return;
  // A reference into the trajectory screen's own Seams, so the assignments below take effect there
  // at once. A copy would leave its buttons unconnected.
  TTrajectorySeams& S = m_pTrajectories->Seams;
  TDM* pDm = &m_Dm;
  S.BtPrStartStopClick = [&Main, pDm] { BtPrStartStopClick(Main, *pDm); };
  S.BtPrVerzoekWijzigingClick = [&Main] { BtPrVerzoekWijzigingClick(Main); };
  S.BtPrMsgListClick = [&Main] { MsgHistoryOpen(Main); };
  TTrajectoriesFrm* pFrm = m_pTrajectories;
  S.BtPrDtPrintClick = [&Main, pFrm, pDm] {
    BtPrDtPrintClick(Main, *pFrm, *pDm, [](const std::string& sFile) { ShellOpen(sFile); });
  };
  // The button seams above work without the tariff panel; the rest connects the trajectory screen
  // and the panel in both directions and needs both.
  if (m_pPdContracts == nullptr) return;
  TPdContractsFrm* pPd = m_pPdContracts;
  TTrajectoriesFrm* pTr = m_pTrajectories;
  S.SavePdContractsToDB = [pPd](int32_t nProdID) { return pPd->SavePdContractsToDB(nProdID); };
  pPd->Hooks().Query = [pTr, pDm] {
    // Everything as the screen shows it, typed allocation dates included.
    TPdContractsQuery Q = PdContractsQueryOfProduct(pDm->Product);
    // The fields assigned below replace what came from the stored product, and the remaining ones
    // keep the product's value. If the product starts on 1 January and the screen shows 1 March,
    // the query uses 1 March.
    const TTrajectoriesFrm::TPdContractKeys K = pTr->PdContractKeys();
    Q.nTwsIngangsdatum = K.nTwsStart;
    Q.nTwsEinddatum = K.nTwsEnd;
    Q.nGemeente = K.nStad;
    Q.nFin = K.nFin;
    Q.nRefDate = K.nRefDate;
    Q.nEndDate = K.nEndDate;
    Q.nCategorie = K.nCat;
    Q.nEenheid = K.nEenheid;
    Q.sCode = K.sCode;
    return Q;
  };
  pPd->Hooks().HideNoContractHints = [pTr] { pTr->HideNoContractHints(); };
}

// Works before and after PrepareGrids: the pointer is kept for a settings screen still to be made
// and passed on to one that exists. The editor stays the caller's, so it must outlive its use or
// be replaced with nullptr first.
void TShellScreens::SetMextraLinkEditor(IMextraLinkEditor* pEditor) {
  m_pMextraLinks = pEditor;
  if (m_pSettings != nullptr) m_pSettings->SetMextraLinkEditor(pEditor);
}

void TShellScreens::LoadSettings(TFrmMain& Main, bool bShowing) {
  if (m_pSettings == nullptr) return;
  // Opened from the side menu only the numbers can have moved on (claims and invoices made meanwhile).
  m_pSettings->LoadSettings(bShowing);
  // Copied directly because the change signals fire only when a value changes. If a box on the
  // settings screen was off and loads as off, no signal comes, and a window copy that is on would
  // stay on.
  Main.CbStEditEuroAsPct->setCurrentIndex(m_pSettings->CbStEditEuroAsPct->currentIndex());
  Main.ChkStUseVAT->setChecked(m_pSettings->ChkStUseVAT->isChecked());
  Main.ChkStUseSoap->setChecked(m_pSettings->ChkStUseSoap->isChecked());
  Main.ChkStNoPasswordWarn->setChecked(m_pSettings->ChkStNoPasswordWarn->isChecked());
}

// Without a settings screen there is nothing to keep the user for, so the answer is false. An
// exception is shown and answered with true: the user stays on the settings instead of leaving
// with a check that did not finish.
bool TShellScreens::SaveSettings(TFrmMain& Main, bool bAskFirst) {
  (void)bAskFirst;
  if (m_pSettings == nullptr) return false;
  try {
    return m_pSettings->SaveSettings(false);
  } catch (const std::exception& E) {
    Main.AppExceptionHandler(E);
    return true;
  }
}

bool TShellScreens::AskLogin(TFrmMain& Main, const std::string& sPrompt, bool bMayChangeUser) {
  // A login can be asked before PrepareGrids has run, so the dialogs are made here if needed.
  // PrepareGrids then finds them and keeps the same object, which matters because hooks hold its
  // raw pointer.
  if (!m_pLoginDialogs) m_pLoginDialogs = std::make_unique<TFrmLoginDialogs>(&Main);
  TDmUsers Users(m_Dm, m_Dm.Login, *m_pLoginDialogs, [this](const std::string& s) { m_Dm.SetAndStoreUsername(s); });
  return Users.AskLogin(sPrompt, bMayChangeUser);
}

// ---- Tariffs (src/care/ui/Tariffs*) ----
#include "care/ui/TariffsContractFrm.h"
#include "care/ui/TariffsGmFrm.h"
#include "care/ui/TariffsPdFrm.h"

namespace {

// A deleted client, debtor or tariff takes trajectories or their tariffs along: the trajectory
// list and the hours screen read theirs again before they are used.
void ForgetListedTrajectories(TFrmMain& Main) {
  Main.DoGrdPrMainFullReload();
  // -1 stands for no row, since rows count from 0. A kept selection could point at a trajectory
  // that went with the deleted record.
  Main.GrdUrMain->SetSelectedSilent(-1);
}

}  // namespace

// The contract dialog's pointer guards the whole method, so the dialog and both panels are made
// together, once. Each is also published in a global pointer for code that has no access to this
// object.
void TShellScreens::PrepareTariffs(TFrmMain& Main) {
  if (m_pFrmContract != nullptr) return;
  m_pFrmContract = new TFrmContract(m_Dm, &Main);
  FrmContract = m_pFrmContract;
  // The window deletes the dialog, not this class, so the global is cleared at that moment and
  // later readers find nullptr instead of a deleted object. The two panels below do the same.
  QObject::connect(m_pFrmContract, &QObject::destroyed, [] { FrmContract = nullptr; });
  const auto Gate = [&Main](const std::string& s) { return Main.ShowWarningWhenNotAllowed(s, RIGHTS_WRITE); };
  const auto OnError = [&Main](const std::exception& E) { Main.AppExceptionHandler(E); };

  TGmContractsFrm::THooks Gm;
  Gm.ShowWarningWhenNotAllowed = Gate;
  Gm.OnError = OnError;
  // Trajectories may have lost their tariff, so the list is reloaded. The id of the deleted tariff
  // is not needed, because the whole list is read again.
  Gm.ContractDeleted = [&Main](int32_t) { ForgetListedTrajectories(Main); };
  m_pGmContracts = new TGmContractsFrm(m_Dm, std::move(Gm), Main.GrdGmContracten);
  GmContractsFrm = m_pGmContracts;
  QObject::connect(m_pGmContracts, &QObject::destroyed, [] { GmContractsFrm = nullptr; });

  TPdContractsFrm::THooks Pd;
  Pd.ShowWarningWhenNotAllowed = Gate;
  Pd.OnError = OnError;
  // Reads the window's flag at each call. LoadPdContractsGridFromDB tests the same flag for loads
  // that come from the window, so both routes pause while the window fills the detail screen.
  Pd.SkipUpdate = [&Main] { return Main.m_bSkipUpdatePrDtContractForActiveContracts; };
  m_pPdContracts = new TPdContractsFrm(m_Dm, std::move(Pd), Main.GrdPdContracts);
  PdContractsFrm = m_pPdContracts;
  QObject::connect(m_pPdContracts, &QObject::destroyed, [] { PdContractsFrm = nullptr; });
}

void TShellScreens::LoadPdContractsGridFromDB(TFrmMain& Main) {
  if (m_pPdContracts == nullptr || Main.m_bSkipUpdatePrDtContractForActiveContracts) return;
  m_pPdContracts->LoadPdContractsGridFromDB();
}
// ---- end of tariffs ----

// ---- MsgHistory (src/care/ui/MsgHistoryFrm.*) ----

void TShellScreens::PrepareMsgHistory(TFrmMain& Main) {
  if (m_pMsgHistory != nullptr) return;
  TFrmLoginDialogs* pDlg = m_pLoginDialogs.get();
  // A copy, so the default display added below goes only to the screen and m_MsgResend keeps just
  // what was set from outside. The default shows the text as an error and ignores whether it was a
  // send.
  TMsgResendHooks Resend = m_MsgResend;
  if (!Resend.DisplaySoapException)
    Resend.DisplaySoapException = [&Main](const std::string& s, bool) { Main.Dialogs().ShowMessage(dkError, s); };
  m_pMsgHistory = CreateMsgHistoryFrm(
      m_Dm, Main, [pDlg](const std::string& s) { return pDlg->ConfirmCancelDefault(s); }, std::move(Resend));
}

void TShellScreens::LoadMsgGridFromDB(TFrmMain&) {
  if (m_pMsgHistory != nullptr) m_pMsgHistory->LoadMsgGridFromDB();
}

void TShellScreens::BtMsBackClick(TFrmMain& Main) {
  // Without the history screen its tab is still closed directly, so the user can get back.
  if (m_pMsgHistory != nullptr) m_pMsgHistory->BtMsBackClick(nullptr);
  else MsgHistoryClose(Main);
}

void TShellScreens::BtPrMsgListClick(TFrmMain& Main) { MsgHistoryOpen(Main); }

// The writer is stored for a screen made later and also put into one that exists. The copy comes
// first and the move last; the other way round, the stored writer would be left moved-from.
// PrepareGrids sets a writer itself, so one set earlier is replaced there and one set later stays.
void TShellScreens::SetWriteToXML3057_AndSoap(std::function<std::string(int32_t, bool)> fWriter) {
  m_MsgResend.WriteToXML3057_AndSoap = fWriter;
  if (m_pMsgHistory != nullptr) m_pMsgHistory->Hooks().Resend.WriteToXML3057_AndSoap = std::move(fWriter);
}

void TShellScreens::SetDisplaySoapException(std::function<void(const std::string&, bool)> fDisplay) {
  m_MsgResend.DisplaySoapException = fDisplay;
  // An empty function does not reach an existing screen, which keeps the display it has, so a
  // failed resend can still show its reason. Set before the screen is made, an empty function
  // leads to the default of PrepareMsgHistory.
  if (m_pMsgHistory != nullptr && fDisplay) m_pMsgHistory->Hooks().Resend.DisplaySoapException = std::move(fDisplay);
}

// ---- Clients / Debtors (src/care/ui/ClientsDebtors*) ----

void TShellScreens::PrepareClientsDebtors(TFrmMain& Main) {
  auto Gate = [&Main](const std::string& s) { return Main.ShowWarningWhenNotAllowed(s, RIGHTS_WRITE); };
  auto OnError = [&Main](const std::exception& E) { Main.AppExceptionHandler(E); };

  TClientsFrm::THooks ClHooks;
  ClHooks.ShowWarningWhenNotAllowed = Gate;
  // As the debtors: the status line says afterwards that the client was stored.
  ClHooks.ShowFeedback = [&Main](const std::string& s) { Main.ShowFeedback(s, CLIENT_SAVED_TEXT, 100, 0); };
  ClHooks.OnError = OnError;
  ClHooks.FormatDateAfterInput = [&Main](QObject* p) { Main.FormatDateAfterInput(p); };
  ClHooks.FormatZipcodeAfterInput = [&Main](QObject* p) { Main.FormatZipcodeAfterInput(p); };
  ClHooks.ClientDeleted = [&Main](int32_t) { ForgetListedTrajectories(Main); };
  m_pClients = new TClientsFrm(m_Dm, std::move(ClHooks), Main.TabClients);
  // A layout constructed with a widget installs itself on it and is owned by it, so the pointer
  // need not be kept. A layout the tab already has is reused, since Qt accepts only one per
  // widget.
  if (Main.TabClients->layout() == nullptr) new QVBoxLayout(Main.TabClients);
  Main.TabClients->layout()->addWidget(m_pClients);

  TDebtorsFrm::THooks GmHooks;
  GmHooks.ShowWarningWhenNotAllowed = Gate;
  // As the settings: the status line says afterwards that the debtor was stored.
  GmHooks.ShowFeedback = [&Main](const std::string& s) { Main.ShowFeedback(s, DEBTOR_SAVED_TEXT, 100, 0); };
  GmHooks.OnError = OnError;
  TFrmLoginDialogs* pDlg = m_pLoginDialogs.get();
  GmHooks.Confirm = [pDlg](const std::string& s) { return pDlg->Confirm(s); };
  GmHooks.LoadContractenGrid = [this](int32_t nCode) {
    // Tested at each call because the function is set only after this screen is built. Until then
    // a debtor can be shown without filling the tariff grid.
    if (LoadDebtorContractsGrid) LoadDebtorContractsGrid(nCode);
  };
  GmHooks.FormatZipcodeAfterInput = [&Main](QObject* p) { Main.FormatZipcodeAfterInput(p); };
  GmHooks.DebtorDeleted = [&Main](int32_t) { ForgetListedTrajectories(Main); };
  m_pDebtors = new TDebtorsFrm(m_Dm, std::move(GmHooks), Main.ListGemeenten, Main.CbGmVecozoGemeentes,
                               Main.GrdGmContracten, Main.TabTowns);
  if (Main.TabTowns->layout() == nullptr) new QVBoxLayout(Main.TabTowns);
  Main.TabTowns->layout()->addWidget(m_pDebtors);
}

void TShellScreens::LoadClientList(TFrmMain&) {
  if (m_pClients != nullptr) m_pClients->LoadClientList();
}

void TShellScreens::InitClientDetails(TFrmMain&, int32_t nBSN) {
  if (m_pClients != nullptr) m_pClients->InitClientDetails(nBSN, false);
}

int TShellScreens::SaveClientDetails(TFrmMain&, bool bSave) {
  return m_pClients != nullptr ? m_pClients->SaveClientDetails(bSave) : 0;
}

void TShellScreens::InitGemeenteDetails(TFrmMain&, int32_t nCode) {
  if (m_pDebtors != nullptr) m_pDebtors->InitGemeenteDetails(nCode, false, true);
}

int TShellScreens::SaveGemeenteDetails(TFrmMain&, bool bSave) {
  return m_pDebtors != nullptr ? m_pDebtors->SaveGemeenteDetails(bSave) : 0;
}

// ---- ChangeRequest (src/care/ui/ChangeRequestFrm) ----

void TShellScreens::PrepareChangeRequest(TFrmMain& Main) {
  TChangeRequestHost Host;
  Host.ShowWarningWhenNotAllowed = [&Main](const std::string& s) {
    return Main.ShowWarningWhenNotAllowed(s, RIGHTS_WRITE);
  };
  Host.HandleException = [&Main](const std::exception& E) { Main.AppExceptionHandler(E); };
  Host.ShowFeedback = [&Main](const std::string& sProgress, const std::string& sEnd) {
    Main.ShowFeedback(sProgress, sEnd, 100, 0);
  };
  Host.ShowInformation = [&Main](const std::string& s) { Main.Dialogs().ShowMessage(dkInformation, s); };
  // Row 0 is a valid selection, so the test is 0 or higher: a first row gives true and -1 gives
  // false.
  Host.TrajectorySelected = [&Main] { return Main.GrdPrMain->Selected() >= 0; };
  Host.ClearHoursSelection = [&Main] { Main.GrdUrMain->SetSelectedSilent(-1); };
  // EnterScreen and LeaveScreen are a pair: each sets the sub-screen menu and switches the tab,
  // and leaving goes back to the trajectories tab. A change to one needs its counterpart in the
  // other, or the menu and the visible tab no longer match.
  Host.EnterScreen = [&Main] {
    Main.SetSubScreenMenu(true);
    Main.TC->setCurrentWidget(Main.TabVerzoekWijziging);
  };
  Host.LeaveScreen = [&Main] {
    Main.SetSubScreenMenu(false);
    Main.TC->setCurrentWidget(Main.TabProducten);
  };
  if (!m_pLoginDialogs) m_pLoginDialogs = std::make_unique<TFrmLoginDialogs>(&Main);
  Host.ConfirmDiscard = [pDlg = m_pLoginDialogs.get()](const std::string& s) { return pDlg->ConfirmCancelDefault(s); };
  m_pChangeRequest = new TChangeRequestFrm(m_Dm, std::move(Host), Main.GrdVwProds, Main.CbVwRedenVerzoek,
                                           Main.CbVwEenheid, Main.CbVwFrequentie, Main.TabVerzoekWijziging);
  Main.TabVerzoekWijziging->layout()->addWidget(m_pChangeRequest);
}
// ---- end of ChangeRequest ----

// ---- Trajectories (src/care/ui/TrajectoriesFrm) ----

void TShellScreens::PrepareTrajectories(TFrmMain& Main) {
  if (m_pTrajectories == nullptr) m_pTrajectories = new TTrajectoriesFrm(m_Dm, Main);
}

// While the window starts, the list may still be filling after LoadProductenGridFromDB returns, so
// work that needs all rows has to wait here. Without the screen no list will ever complete, so Fn
// runs at once and is not lost.
void TShellScreens::WhenTrajectoryListComplete(TFrmMain&, std::function<void()> Fn) {
  if (m_pTrajectories) m_pTrajectories->WhenListComplete(std::move(Fn));
  else Fn();
}

void TShellScreens::LoadProductenGridFromDB(TFrmMain& Main) {
  // While the window starts, the first screenful shows with it and the rest follows.
  if (m_pTrajectories) m_pTrajectories->LoadProductenGridFromDB(m_Dm.Product.ID(), !Main.Initialized());
}

void TShellScreens::UpdateProductenGridRow(TFrmMain&, int nRow) {
  if (m_pTrajectories) m_pTrajectories->UpdateProductenGridRow(nRow);
}

void TShellScreens::FillProductDetails(TFrmMain&) {
  if (m_pTrajectories) m_pTrajectories->FillProductDetails();
}

void TShellScreens::BtPrDtCloseClick(TFrmMain&) {
  if (m_pTrajectories) m_pTrajectories->BtPrDtCloseClick(true);
}
// ---- end of Trajectories ----

// ---- Scores (src/care/ui/ScoresFrm) ----
#include "care/ui/ScoresFrm.h"

// Separate from WireTrajectorySeams, which may return early when the tariff panel is absent; this
// button does not depend on that panel.
void TShellScreens::WireScoresSeams(TFrmMain& Main) {
  if (m_pTrajectories == nullptr) return;
  TDM* pDm = &m_Dm;
  m_pTrajectories->Seams.BtPrTargetResultsClick = [&Main, pDm] { BtPrTargetResultsClick(Main, *pDm); };
}
// ---- end of Scores ----

// ---- Time registration ----------------------------------------------------------

void TShellScreens::SetUrenWeek(TFrmMain&, int32_t nDate, bool bSelectDay) {
  if (m_pTimeReg) m_pTimeReg->SetUrenWeek(nDate, bSelectDay);
}

void TShellScreens::LoadUrenGridFromDB(TFrmMain&) {
  if (m_pTimeReg) m_pTimeReg->LoadUrenGridFromDB();
}

void TShellScreens::UpdateUrGridHeaders(TFrmMain&, bool bSelectedRowOnly) {
  if (m_pTimeReg) m_pTimeReg->UpdateUrGridHeaders(bSelectedRowOnly);
}

void TShellScreens::GrdUrMainEditingDone(TFrmMain&, int nCol, int nRow) {
  if (m_pTimeReg) m_pTimeReg->GrdUrMainEditingDone(nCol, nRow);
}
// ---- end of Time registration ----

// ---- Claims (src/claims/ui/ClaimsFrm) ----

void TShellScreens::PrepareClaims(TFrmMain& Main) {
  if (m_pClaims != nullptr) return;
  // The host is made first because the claims screen receives it by reference. It belongs to this
  // object and the screen to the tab, so the screen must not call the host once this object is
  // gone.
  m_pDeclareHost = std::make_unique<TQtDeclareHost>(Main);
  m_pClaims = new TClaimsFrm(m_Dm, Main, *m_pDeclareHost, Main.TabDeclare);
  Main.TabDeclare->layout()->addWidget(m_pClaims);
}

void TShellScreens::LoadDcGrid(TFrmMain&) {
  if (m_pClaims != nullptr) m_pClaims->EnterScreen();
}

void TShellScreens::BtDdBackClick(TFrmMain&) {
  if (m_pClaims != nullptr) m_pClaims->BtDdBackClick();
}
// ---- end of Claims ----

// ---- Reports (src/reports/ui/ReportTabFrm) ----

void TShellScreens::PrepareReports(TFrmMain& Main) {
  if (m_pReports != nullptr) return;
  TReportTabFrm::THooks Hooks;
  // PrepareReports runs before the settings screen is made, so both hooks look at m_pSettings when
  // called, not now. Until it exists the company name is empty and the Agb comes from the window's
  // own edit.
  Hooks.CompanyName = [this] { return m_pSettings ? FromQ(m_pSettings->EdStCompany->text()) : std::string(); };
  Hooks.Agb = [this, &Main] { return FromQ((m_pSettings ? m_pSettings->EdStAanbieder : Main.EdStAanbieder)->text()); };
  m_pReports = new TReportTabFrm(m_Dm, Main, std::move(Hooks), Main.TabReport);
  if (Main.TabReport->layout() == nullptr) new QVBoxLayout(Main.TabReport);
  // The layout receives the scroll area with the report screen inside it, so a report screen
  // taller than the tab can be scrolled.
  Main.TabReport->layout()->addWidget(WrapInScrollArea(m_pReports, Main.TabReport));
}
// ---- end of Reports ----
