#pragma once
// The change request screen in the tab TabVerzoekWijziging: the running
// allocations of one client in GrdVwProds, a row of editors below it, and the
// request's checks, storage and delivery (care/ChangeRequest).
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <string>

#include "shell/ZqStringGrid.h"

class TDM;
class TFrmMain;

// What the screen needs of the main window.
struct TChangeRequestHost {
  // True: refused (the gate has said why).
  std::function<bool(const std::string&)> ShowWarningWhenNotAllowed;
  std::function<void(const std::exception&)> HandleException;
  std::function<void(const std::string& sProgressMsg, const std::string& sEndMsg)> ShowFeedback;
  std::function<void(const std::string&)> ShowInformation;
  // A row of the trajectory list is selected.
  std::function<bool()> TrajectorySelected;
  // The weekly hours grid loses its selected row.
  std::function<void()> ClearHoursSelection;
  // Shows the tab with the side menu disabled and blurred; Leave undoes that and
  // returns to the trajectory list.
  std::function<void()> EnterScreen;
  std::function<void()> LeaveScreen;
  // OK / Cancel, Cancel the default: true lets the changes go.
  std::function<bool(const std::string&)> ConfirmDiscard;
};

class TChangeRequestFrm : public QWidget {
  Q_OBJECT
 public:
  // The grid and the three combos are the main window's; nullptr makes own ones.
  TChangeRequestFrm(TDM& Dm, TChangeRequestHost Host, TZqStringGrid* pGrid = nullptr,
                    QComboBox* pCbRedenVerzoek = nullptr, QComboBox* pCbEenheid = nullptr,
                    QComboBox* pCbFrequentie = nullptr, QWidget* pParent = nullptr);

  // The trajectory list's button "Verzoek wijziging", for DM.Product. Refusals raise.
  void BtPrVerzoekWijzigingClick();
  void InitVerzoekWijziging(int32_t nStad, int32_t nFin, int32_t nBSN, const std::string& sClientName);

  void GrdVwProdsSelChanged();
  void CbVwCategorieChange();
  void CbVwCodeChange();
  void CbVwEenheidChange();
  void BtVwUpdateRowClick();
  void BtVwAddClick();
  void BtVwRemoveClick();
  void BtVwSendClick();
  void BtVwCancelClick();

  // Answers whether the editors differ from the row; with bStore they are written into it.
  bool StoreVwEditorsInRow(int nRow, bool bStore);
  void CheckVerzoekWijziging();
  // The row whose values are in the editors (EdVwChgState's Tag), -1 for none.
  int EditRow() const { return m_nEditRow; }

  QLabel *LbVwMainCaption, *Label146, *LbVwVolumeBudgetLabel;
  QLineEdit *EdVwClient, *EdVwStad, *EdVwFin, *EdVwChgState;
  QLineEdit *EdnVwVolumeBudget, *EdVwBegin, *EdVwEinde;
  QComboBox *CbVwRedenVerzoek, *CbVwCategorie, *CbVwCode, *CbVwEenheid, *CbVwFrequentie;
  TZqStringGrid* GrdVwProds;
  QPushButton *BtVwUpdateRow, *BtVwAdd, *BtVwRemove, *BtVwSend, *BtVwCancel;

 private:
  void Guarded(const std::function<void()>& Fn);
  int32_t Fin() const;
  int32_t SelectedEenheid() const;
  void FillCodes(int32_t nCat, const std::string& sSelect);
  // A budget (euro over the whole period, unit and frequency locked) or a volume
  // (unit and frequency cleared, free).
  void ApplyCodeMode(bool bBudget);
  void SetEditRow(int nRow);

  TDM& m_Dm;
  TChangeRequestHost m_Host;
  int m_nEditRow = -1;
  // Unit and frequency of the edited row: whether the combos could show the stored value,
  // and the item they showed when the row was loaded (-1 none).
  bool m_bEenheidShown = false, m_bFreqShown = false;
  int m_nEenheidIdxLoaded = -1, m_nFreqIdxLoaded = -1;
};

// The entry of the trajectory list's button "Verzoek wijziging": opens the change
// request for DM.Product in the main window's tab; a refusal is shown through the
// window's exception handler. True when the screen opened.
bool BtPrVerzoekWijzigingClick(TFrmMain& Main);
