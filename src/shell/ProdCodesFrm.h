#pragma once
// The product-code list of the settings screen (grid, filter, actions) and the
// dialog that creates or changes one code. The rules live in TProdCodesGrid and
// NewProdCodeCheckAndStore.
#include <QDialog>
#include <QWidget>
#include <exception>
#include <functional>

#include "database/DmProdCodes.h"
#include "database/DmSettings.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TDM;

// Questions and warnings of the dialog and the list; real message boxes by
// default, a script in tests.
struct TProdCodeQuestions {
  std::function<bool(const std::string&)> ConfirmOkCancel;  // Cancel is the default
  std::function<void(const std::string&)> Warn;
  static TProdCodeQuestions MessageBoxes(QWidget* pParent);
};

class TFrmNewProdCode final : public QDialog {
  Q_OBJECT
 public:
  TFrmNewProdCode(TDM& Dm, TProdCodeQuestions Questions, QWidget* pParent = nullptr);
  void CbFinChange();
  void BtOKClick();

  QComboBox* CbFin = nullptr;
  QComboBox* CbCat = nullptr;
  QLineEdit* EdCode = nullptr;
  QLineEdit* EdName = nullptr;
  QPushButton* BtOK = nullptr;
  QPushButton* BtCancel = nullptr;

  TProdCodeEdit m_Org;
  TProdCodeEdit m_New;
  TEditResult m_NewResult = erCancel;

 protected:
  void showEvent(QShowEvent* pEvent) override;

 private:
  TDM& m_Dm;
  TProdCodeQuestions m_Questions;
};

// Runs the dialog: Exec shows it modally (tests script it instead).
using TDialogExec = std::function<int(QDialog&)>;
TEditResult EditProdCode(TDM& Dm, int32_t& nFin, int32_t& nCat, std::string& sCode, std::string& sName,
                         const TProdCodeQuestions& Questions, const TDialogExec& Exec = {}, QWidget* pParent = nullptr);

class TProdCodesFrm final : public QWidget, public ISettingsProdCodes {
  Q_OBJECT
 public:
  struct THooks {
    // ShowWarningWhenNotAllowed: true when the action must stop.
    std::function<bool(const std::string& sAction)> ShowWarningWhenNotAllowed;
    // InputQueryValuesAndCheck of the filter: true on OK with the new values.
    std::function<bool(TProdCodesFilter& Filter)> QueryFilter;
    // EditProdCode (the dialog above by default).
    std::function<TEditResult(int32_t&, int32_t&, std::string&, std::string&)> EditProdCode;
    std::function<void(const std::exception&)> OnError;
    TProdCodeQuestions Questions;
  };
  TProdCodesFrm(TDM& Dm, THooks Hooks, QWidget* pParent = nullptr);

  // LoadSettings and cancel: reload from the database.
  void LoadCodesGridFromDB();
  // For SaveSettings: raises the error after selecting the row at fault and focusing the grid.
  bool ValidateProdCodes(std::string& sError, bool& bChanged);
  void SaveProdCodes() override;
  // The settings screen's view: the error text ('' when valid).
  std::string ValidateProdCodes(bool& bChanged) override;

  void BtStFilterClick();
  void BtStProdCodeActionClick();
  void GrdStCodesSelChanged();

  const TProdCodesGrid& Grid() const { return m_Grid; }
  const TProdCodesFilter& Filter() const { return m_Filter; }

  QTableWidget* GrdStCodes = nullptr;
  QLabel* LbStProdCodesCategorie = nullptr;
  QComboBox* CbStProdCodesAction = nullptr;
  QPushButton* BtStProdCodeAction = nullptr;
  QPushButton* BtStFilter = nullptr;

 private:
  void FillGrid();
  void ReadChecks();
  void Guarded(const std::function<void()>& Fn);

  TDM& m_Dm;
  THooks m_Hooks;
  TProdCodesGrid m_Grid;
  TProdCodesFilter m_Filter;
  int m_nShownCat = -1;
  bool m_bFilling = false;
};
