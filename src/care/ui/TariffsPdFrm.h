#pragma once
// "Declareer volgens tarief" on the trajectory detail screen: the grid GrdPdContracts of the
// trajectory's tariff links and the debtor's fitting tariffs, with editable use dates, the
// tip, and "Nieuw tarief". The detail screen supplies its values through the hooks; its save
// calls CheckPdContractPeriods before and SavePdContractsToDB after writing the trajectory.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "care/TariffsLinks.h"
#include "shell/ZqStringGrid.h"

class TDM;

class TPdContractsFrm : public QWidget {
  Q_OBJECT
 public:
  struct THooks {
    // The action gate for the writing right; True refuses.
    std::function<bool(const std::string&)> ShowWarningWhenNotAllowed;
    std::function<void(const std::exception&)> OnError;
    // The detail screen's values. Unset: those of DM.Product as stored.
    std::function<TPdContractsQuery()> Query;
    // While True the grid is not reloaded (the screen is being filled).
    std::function<bool()> SkipUpdate;
    // Hides the detail screen's hints "LET OP: Hiervoor is nog geen contract!".
    std::function<void()> HideNoContractHints;
    // The tariff dialog. Unset: FrmContract.
    std::function<bool(int32_t& nID, int32_t nGemeente, const TContractValues& Defaults)> EditContract;
    // A warning with Yes and No, Yes the default; True for Yes.
    std::function<bool(const std::string&)> AskYesNo;
  };

  // pGrid: the window's grid, which moves into this panel (nullptr: a grid of its own).
  TPdContractsFrm(TDM& Dm, THooks Hooks, TZqStringGrid* pGrid = nullptr, QWidget* pParent = nullptr);
  THooks& Hooks() { return m_Hooks; }

  TZqStringGrid* GrdPdContracts;
  QLabel* LbPrDtContractTip;
  QPushButton* BtPdNewContract;

  // Refills the grid from the stored links of DM.Product and the fitting tariffs; nothing while
  // SkipUpdate answers True.
  void LoadPdContractsGridFromDB();
  void AddPdContractRow(int32_t nContractID, int32_t nPrijs_ct, int32_t nEenheid, int32_t nBegin, int32_t nEinde,
                        int32_t nUseFrom, int32_t nUseTo);
  void GrdPdContractsEditingDone(int nCol, int nRow);
  bool FindPdContractRow(int32_t nContractID, int& nRow) const;
  void GetPdContractRowPeriod(int nRow, int32_t& nUseFrom, int32_t& nUseTo) const;
  // The save's checks of the use periods (focuses the grid first); raises the first failure.
  void CheckPdContractPeriods();
  // Answers how many claimed periods the links reopen (::SavePdContractsToDB).
  int32_t SavePdContractsToDB(int32_t nProdID);
  void BtPdNewContractClick();

  // The in-place editor of the two use-date columns (double click, F2 or Enter on a cell).
  void BeginEditCell(int nCol, int nRow);
  // Takes the editor's text into the cell; false when no editor is open.
  bool CommitCellEdit();
  void CancelCellEdit();
  QLineEdit* CellEditor() const { return m_pEditor; }

 protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

 private:
  void Guarded(const std::function<void()>& Fn);
  TPdContractsQuery Query() const;
  TDM& m_Dm;
  THooks m_Hooks;
  QLineEdit* m_pEditor = nullptr;
  int m_nEdCol = -1, m_nEdRow = -1;
};

// The panel of the run (made with the main window's screens); nullptr before.
extern TPdContractsFrm* PdContractsFrm;
