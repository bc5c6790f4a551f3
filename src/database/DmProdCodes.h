#pragma once
// The product-code list of the settings screen without any widget: the grid's
// rows with their loaded copies, the filter, the bulk actions, the checks and
// the save, and the checks and storage of the new-or-change dialog.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TDM;

enum TEditResult : uint8_t { erCancel = 0, erChange = 1, erNew = 2 };

// Column indexes of the grid (only the first five are shown).
enum TProdCodesCol : int {
  ColStCodesAan_TXT = 0,
  ColStCodesFin_TXT = 1,
  ColStCodesCat_TXT = 2,
  ColStCodesCode_TXT = 3,
  ColStCodesName_TXT = 4,
  ColStCodesOrgAan = 5,
  ColStCodesOrgCat = 6,
  ColStCodesOrgCode = 7,
  ColStCodesOrgName = 8,
};

struct TProdCodeGridRow {
  std::string sAan;   // "True" or "False"
  std::string sFin;   // "WMO", "JW", "WLZ"
  std::string sCat;   // two-digit category code
  std::string sCode;
  std::string sName;
  std::string sOrgAan, sOrgCat, sOrgCode, sOrgName;  // as last loaded or stored
};

struct TProdCodesFilter {
  std::string sIncl;
  std::string sExcl;
  bool bOnStart = false;
};

// The texts of the action combo, in item order.
extern const char* const ProdCodeActionText[7];

class TProdCodesGrid {
 public:
  std::vector<TProdCodeGridRow> Rows;
  std::vector<std::string> m_slDeletedCodes;
  int nSelected = -1;

  // LoadCodesGridFromDB: the rows under the filter, the first one selected.
  void LoadFromDB(TDM& Dm, const TProdCodesFilter& Filter);

  // ValidateProdCodes; on a failed check nSelected is the row at fault and
  // nErrorCol the column to focus.
  bool Validate(std::string& sError, bool& bChanged, int& nErrorCol);
  // SaveProdCodes in one transaction, then LoadFromDB with the filter.
  void Save(TDM& Dm, const TProdCodesFilter& Filter);

  // The actions of "Uitvoeren" (items 2 to 6); refusals raise EZqError with
  // help context 102. ConfirmDelete gets the question and answers OK.
  void DeleteSelected(const std::function<bool(const std::string&)>& ConfirmDelete);
  void SetAllActive(bool bActive);
  void SetSelectedCategoryActive(bool bActive);
  // After EditProdCode answered erNew or erChange (the dialog has stored it).
  void ApplyEditResult(TEditResult Result, int32_t nFin, int32_t nCat, const std::string& sCode,
                       const std::string& sName);
  // The values the dialog starts with for the selected row (all empty without one).
  void SelectedForEdit(int32_t& nFin, int32_t& nCat, std::string& sCode, std::string& sName) const;

 private:
  bool m_bDeleteAsked = false;
};

// What the new-or-change dialog holds.
struct TProdCodeEdit {
  int32_t nFin = 0;
  int32_t nCat = 0;
  std::string sCode;
  std::string sName;
};

// TFrmNewProdCode.BtOKClick: checks New against the values handed in (Org).
// A failed check raises EZqError with help context 100 (the dialog shows it and
// stays open). Answers false when the user did not confirm the unusual code
// (stay open); true when the dialog may close with Result.
bool NewProdCodeCheckAndStore(TDM& Dm, const TProdCodeEdit& Org, TProdCodeEdit& New,
                              const std::function<bool(const std::string&)>& Confirm, TEditResult& Result);

// The categories of one financing (0 WMO, 1 JW, 2 WLZ) as name and two-digit code.
struct TProdCatItem {
  std::string sName;
  std::string sCode;
};
std::vector<TProdCatItem> ProdCategoriesOfFin(int32_t nFin);
