#pragma once
// The dialog that enters, changes and deletes one goal-realisation score of a
// trajectory, and the trajectory list's "Doelrealisatie" button that opens it. One
// instance lives for the whole run; every EditTargetResult refills it.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <cstdint>
#include <functional>
#include <string>

class TDM;
class TFrmMain;

class TFrmTargetResults : public QDialog {
  Q_OBJECT
 public:
  // A question with OK and Cancel, Cancel the default; True for OK.
  using TConfirm = std::function<bool(const std::string&)>;
  // Without Confirm the program's own message dialog asks.
  explicit TFrmTargetResults(TDM& Dm, QWidget* pParent = nullptr, TConfirm Confirm = {});
  ~TFrmTargetResults() override;

  // Fills the dialog for the trajectory and shows it modally; True when a score was
  // stored or deleted.
  bool EditTargetResult(int32_t nProdID);

  // Handlers.
  void FormShow();
  void CbScoreTypeChange();
  void FormatDateAfterInput();
  void BtIncDecClick(QToolButton* pSender);
  // A refusal raises (help context 100) and leaves the dialog open.
  void BtOKClick();
  void BtCancelClick();

  void SetPersonTypesCombo();
  // nDate 2147483647 keeps the edit's day number.
  void SetEditDate(QLineEdit* pEd, const std::string& sZeroText, int32_t nDate);
  // The day number an edit holds (its Tag).
  static int32_t EditTag(const QLineEdit* pEd);
  int32_t ProdID() const { return m_nProdID; }

  QLineEdit *EdClient, *EdProduct;
  QComboBox *CbPersonType, *CbScoreType, *CbScore;
  QLineEdit* EdDate;
  QToolButton *BtDec, *BtInc;
  QLineEdit* EdDaysAgo;
  QCheckBox* ChkIsComplete;
  QPushButton *BtOK, *BtCancel;

 private:
  void BuildUi();

  TDM& m_Dm;
  TConfirm m_Confirm;
  int32_t m_nProdID = 0;
  bool m_bInDateFormat = false;
};

// The one instance (created by the first BtPrTargetResultsClick when not set).
extern TFrmTargetResults* FrmTargetResults;

// The list's "Doelrealisatie" on Dm.Product: the action gate, the selection check, the
// dialog, and after OK the refresh of the list's selected row. True when a score was
// stored or deleted.
bool BtPrTargetResultsClick(TFrmMain& Main, TDM& Dm);
