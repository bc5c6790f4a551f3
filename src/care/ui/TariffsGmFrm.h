#pragma once
// The tariffs of the debtor shown on the debtor screen: the grid GrdGmContracten with
// "Nieuw", "Bewerken", "Verwijderen", "Kopiëren" and the filter "Toon alleen actieve
// tarieven". The debtor screen puts this panel in its lower half and loads it with
// LoadContractenGridFromDB whenever it shows a debtor.
#include <QCheckBox>
#include <QPushButton>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "shell/ZqStringGrid.h"

class TDM;

class TGmContractsFrm : public QWidget {
  Q_OBJECT
 public:
  using TTargets = std::vector<std::pair<std::string, int32_t>>;
  struct THooks {
    // The action gate for the writing right; True refuses.
    std::function<bool(const std::string&)> ShowWarningWhenNotAllowed;
    std::function<void(const std::exception&)> OnError;
    // The debtor shown (the code in the debtor screen's header, 0 for a new debtor). Unset: the
    // debtor last loaded through LoadContractenGridFromDB.
    std::function<int32_t()> ShownDebtor;
    // The tariff dialog (nID 0: a new tariff of nGemeente). Unset: FrmContract.
    std::function<bool(int32_t& nID, int32_t nGemeente)> EditContract;
    // The debtors checked in the list dialog for the copy (the list's query given); False when none.
    // Unset: FrmListSelect.
    std::function<bool(const std::string& sSql, TTargets& Targets)> SelectCopyTargets;
    // The information notice with OK.
    std::function<void(const std::string&)> Inform;
    // After a delete: the lists of other screens that showed the tariff (its links went along).
    std::function<void(int32_t nContractID)> ContractDeleted;
  };

  // pGrid: the window's grid, which moves into this panel (nullptr: a grid of its own).
  TGmContractsFrm(TDM& Dm, THooks Hooks, TZqStringGrid* pGrid = nullptr, QWidget* pParent = nullptr);
  THooks& Hooks() { return m_Hooks; }

  TZqStringGrid* GrdGmContracten;
  QPushButton *BtGmContractNew, *BtGmContractEdit, *BtGmContractDelete, *BtGmContractCopy;
  QCheckBox* ChkGmToonAlleenActieveContracten;

  void LoadContractenGridFromDB(int32_t nSelectID, int32_t nGemeente, bool bActiveOnly);
  // Reloads the tariffs of nGemeente with the filter as set, nothing selected.
  void ShowDebtor(int32_t nGemeente) { LoadContractenGridFromDB(0, nGemeente, ActiveOnly()); }
  bool ActiveOnly() const { return ChkGmToonAlleenActieveContracten->isChecked(); }
  void GetGmContractSelection(int32_t& nContractID, int32_t& nGemeente, bool bNew);

  void BtGmContractNewClick();
  void BtGmContractEditClick();
  void GrdGmContractenCellDblClick();
  void BtGmContractDeleteClick();
  void BtGmContractCopyClick();
  void ChkGmToonAlleenActieveContractenChange();

 private:
  void NewOrEdit(bool bNew, const char* sAction);
  void Guarded(const std::function<void()>& Fn);
  int32_t ShownDebtor() const;
  TDM& m_Dm;
  THooks m_Hooks;
  int32_t m_nLoadedDebtor = 0;
};

// The panel of the run (made with the main window's screens); nullptr before.
extern TGmContractsFrm* GmContractsFrm;
// The debtor screen's call when it shows a debtor: the tariffs of nGemeente in the panel of
// the run (nothing without one).
void LoadContractenGridFromDB(int32_t nSelectID, int32_t nGemeente, bool bActiveOnly);
// Whether "Toon alleen actieve tarieven" is checked in the panel of the run.
bool GmContractsActiveOnly();
