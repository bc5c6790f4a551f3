#pragma once
// The trajectory list (TabProducten with GrdPrMain and its summary panel) and the
// trajectory detail screen (TabProductDetails) of the main window, with opening,
// saving, leaving and archiving. The screens of the neighbouring areas hook in through
// TTrajectorySeams.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "care/Trajectories.h"
#include "care/TrajectoryListLoad.h"
#include "database/DataModule.h"

class TFrmMain;

// Where the other areas' parts plug in; an empty one does nothing.
struct TTrajectorySeams {
  // List buttons: start/stop of care, change request, message history (also a double
  // click on a row), goal-realisation scores.
  std::function<void()> BtPrStartStopClick;
  std::function<void()> BtPrVerzoekWijzigingClick;
  std::function<void()> BtPrMsgListClick;
  std::function<void()> BtPrTargetResultsClick;
  // Detail screen: the print of the trajectory.
  std::function<void()> BtPrDtPrintClick;
  // Stores the rows of GrdPdContracts as the tariff links of the saved trajectory; answers how
  // many claimed periods they reopen.
  std::function<int32_t(int32_t nProdID)> SavePdContractsToDB;
};

// The questions of these screens (tests answer them).
struct TTrajectoryDialogs {
  std::function<bool(const std::string&)> ConfirmCancelDefault;  // OK / Cancel, Cancel the default
  std::function<bool(const std::string&)> ConfirmOkDefault;      // OK / Cancel, OK the default
  std::function<int(const std::string&)> YesNoCancel;            // 1 Yes (default), 0 No, -1 Cancel
  std::function<void(const std::string&)> OpenUrl;
};

class TTrajectoriesFrm : public QObject {
 public:
  // Builds the panel into TabProducten and the detail screen into TabProductDetails and
  // adds the list's columns; call before the window prepares its grids.
  TTrajectoriesFrm(TDM& Dm, TFrmMain& Main);

  TTrajectorySeams Seams;
  TTrajectoryDialogs Dialogs;
  // Web host of the outside planning app.
  std::string m_sSamen1PlanHost = "https://app.samen1plan.nl";

  // ---- List ----
  // bInSlices (the window's start): the first screenful now, the rest in slices between
  // events; a failure then leaves the list empty after its notice.
  void LoadProductenGridFromDB(int32_t nSelectID, bool bInSlices = false);
  // Rows of the list are still to come.
  bool ListLoading() const { return m_List.Loading(); }
  // Reads the rest of the list now, with the busy cursor; nothing when it is complete.
  void CompleteProductenGrid();
  // How long a turn between events reads slices; 0: one slice a turn, of fixed size.
  int m_nListTurnMs = 15;
  // How often the rows read join the grid (each time it is redrawn); 0: every turn.
  int m_nListShowMs = 250;
  // Fn runs once no more rows are coming (the list complete, replaced or failed); at once
  // when none are. Each Fn given runs once, in the order given.
  void WhenListComplete(std::function<void()> Fn);
  // bReadClaims: the claims may have changed since the list was read (a return to the list, another
  // screen's change): which of them did not reach VECOZO is read again; a selection does not.
  // Whether the row's trajectory was deleted meanwhile; then the list is read again and says so.
  bool RowGone(int nRow);
  void UpdateProductenGridRow(int nRow, bool bReadClaims = true);
  void CbPrFilterGrid();
  void BtPrOpenSamen1PlanClick();
  void BtPrNewOrEditProjectClick(bool bNew);
  void BtPrToggleArchiveClick();

  // ---- Detail ----
  void FillProductDetails();
  std::string GetPrDtHash() const;
  TPrDtValues ReadPrDtValues() const;
  // Reference date of the trajectory on the screen.
  int32_t PrDtReferenceDate() const;
  void BtPrDtSaveClick();
  // bAsk: the button (checks for unsaved changes first); false after a save.
  void BtPrDtCloseClick(bool bAsk);
  bool BevestigVersturenBericht();
  // The tariff grid reload of the detail screen (skipped during the fill).
  void ReloadPdContracts();
  // What the tariff-link grid takes from the detail screen.
  struct TPdContractKeys {
    int32_t nStad = -1;  // -1: no debtor chosen
    int32_t nFin = -1;
    int32_t nRefDate = 0;  // allocation start while its group shows, else the decision start
    int32_t nEndDate = PRODUCT_OPEN_END;
    int32_t nCat = 0, nEenheid = 0;
    std::string sCode;
    // The allocation dates as typed: 0 and the open end when empty or unreadable.
    int32_t nTwsStart = 0, nTwsEnd = PRODUCT_OPEN_END;
  };
  TPdContractKeys PdContractKeys() const;
  // The three "no contract yet" hints, hidden once a fitting tariff was made.
  void HideNoContractHints();

  std::string m_sPrDtHash;
  QString m_sTimeRefusalShown;  // the time's refusal as the red label last showed it
  // The unknown-code label answers a click.
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
  void LbPrDtCodeUnknownClick();

  // ---- Controls of the list ----
  QCheckBox* ChkPrArchiveFilter;
  QWidget* PnPrControls;
  QLabel *LbPrBeschikOrTwsNrCaption, *LbPrVolumeBudgetCaption, *LbPrPrijs, *LbPrUnitForPrice;
  QLineEdit *EdPrBeschikOrTwsNr, *EdPrTwsIngangsdatum, *EdPrTwsEinddatum, *EdPrCode, *EdnPrVolume, *EdPrStatus,
      *EdPrProgress, *EdPrPrijs;
  QComboBox *CbPrFin, *CbPrIsPgb;
  QProgressBar* PrProgress;
  QPushButton *BtPrNewProject, *BtPrEditProject, *BtPrToggleArchive, *BtPrMsgList, *BtPrStartStop,
      *BtPrVerzoekWijziging, *BtPrOpenSamen1Plan;
  // ARGB of the end date's glow, 0 when off.
  uint32_t m_nTwsEindGlow = 0;

  // ---- Controls of the detail screen ----
  QComboBox *CbPrDtAction, *CbPrDtClient, *CbPrDtGemeente, *CbPrDtFin, *CbPrDtIsPgb, *CbPrDtProductType,
      *CbPrDtPeriodIsMonth;
  QLineEdit *EdPrDtWoonplaatsnaam, *EdnPrDtBudget, *EdPrDtVolume_TagIsDigits, *EdPrDtVerwijzernaam, *EdPrDtBeschikNr,
      *EdPrDtBeschikIngangsdatum, *EdPrDtTwsNr, *EdPrDtTwsDatum, *EdPrDtTwsTijd, *EdPrDtTwsIngangsdatum,
      *EdPrDtTwsEinddatum, *EdPrDtLastStart, *EdPrDtSamen1PlanCode;
  QPlainTextEdit* EdPrDtRemarks;
  QLabel *LbPrDtPeriodIsMonthErr, *LbPrDtCategorieErr, *LbPrDtCodeErr, *LbPrDtEenheidErr,
      *LbPrDtHasSomeDeclarationsAlreadyErr, *LbPrDtError, *LbPrDtVerwijzerType, *LbPrDtVerwijzernaam, *LbPrDtSamen1PlanCode;
  QGroupBox *GrpPrDtBeschikking, *GrpPrDtTws, *GrpPrDtStartStop;
  QPushButton *BtPrDtSave, *BtPrDtClose, *BtPrDtPrint;

 private:
  void BuildList();
  void BuildDetail();
  bool Writable();
  int32_t Today() const;

  // Detail handlers
  void CbPrDtClientChange();
  void CbPrDtFinChange();
  void CbPrDtIsPgbChange();
  void CbPrDtCategorieChange();
  void CbPrDtCodeChange();
  void CbPrDtEenheidChange();
  void CbPrDtActionChange();
  void CbPrDtProductTypeChange();
  void CbPrDtVerwijzerTypeChange();
  void SetToewijzingControls(bool bIsToewijzing);
  bool SetCategorieCombo(QComboBox* Cb, int32_t nDate, int32_t nFin, int32_t nGemeente, int32_t nCategorie);
  bool SetCodeCombo(QComboBox* Cb, int32_t nDate, int32_t nFin, int32_t nGemeente, int32_t nCategorie,
                    const std::string& sCode);
  bool SetEenheidCombo(QComboBox* Cb, int32_t nDate, int32_t nFin, int32_t nGemeente, int32_t nCategorie,
                       const std::string& sCode, int32_t nEenheid);
  void SetVolumeDigits(int32_t nEenheid);
  void SetPgbOrWlzControls();
  void UpdatePeriodIsMonthWarning();
  void UpdateVerwijzerHint();
  void ApplyRights(const TPrDtRights& R);
  bool ClearRequestFields(bool bGeneric);
  void FocusFailedMember(TProductMember M);
  void CloseDetails();

  // The list's rows still to come (nullptr: complete) and their turn between events.
  // bNow: the user waits for the list (else the slice waits for an open transaction's end).
  void ReadListSlice(bool bNow);
  void EndListLoad();
  // The buttons that act on the selected trajectory, usable only when the list has one.
  void EnableRowButtons(bool bRows);
  // The list read again from its start, the selected trajectory kept.
  void RestartListLoad();
  bool m_bRestarting = false;
  TPrListLoad m_List;
  // The claims not delivered, as the list's load read them (the Outbox is not looked at per row).
  TPrUnsentClaims m_Unsent;
  std::vector<std::function<void()>> m_OnListComplete;
  QTimer* m_pListTimer = nullptr;
  // The slices wait for the window's first paint.
  bool m_bSlicesAfterPaint = false;
  QLabel* m_pLbListLoading = nullptr;

  TDM& m_Dm;
  TFrmMain& m_Main;
  bool m_bFilling = false;
  // Number, date and time of the allocation are entered (allocation mode); kept apart from
  // the widgets' enabled state, which a disabled group box also clears.
  bool m_bTwsNrEnabled = false;
  QLabel* m_pLbCodeUnknown = nullptr;
};
