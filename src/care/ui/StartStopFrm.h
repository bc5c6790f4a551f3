#pragma once
// The dialog "Zorg starten of stoppen" of a linked trajectory group, and the
// trajectory list's button that opens it. One instance lives for the whole run;
// every EditStartStop reloads the group and rebuilds the choices.
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <cstdint>
#include <memory>
#include <string>

#include "care/StartStop.h"

class TDM;
class TFrmMain;

// The program's message dialogs as the start and stop need them.
class TQtStartStopDialogs : public IStartStopDialogs {
 public:
  explicit TQtStartStopDialogs(QWidget* pOwner = nullptr) : m_pOwner(pOwner) {}
  bool ConfirmCancelDefault(const std::string& sMsg) override;
  void DisplaySoapException(const std::string& sDetail) override;
  void ShowWarning(const std::string& sMsg) override;
  void ShowInformation(const std::string& sMsg) override;

 private:
  QWidget* m_pOwner;
};

class TFrmStartStop : public QDialog {
  Q_OBJECT
 public:
  // Dialogs is not owned and must outlive the form.
  TFrmStartStop(TDM& Dm, IStartStopDialogs& Dialogs, QWidget* pParent = nullptr);
  // With the program's own message dialogs.
  explicit TFrmStartStop(TDM& Dm, QWidget* pParent = nullptr);
  ~TFrmStartStop() override;

  // Loads the group of nOrgProdID and shows the dialog modally; True when it closed with OK.
  bool EditStartStop(int32_t nOrgProdID);

  // Handlers.
  void FormShow();
  void CbActionChange();
  void FormatDateAfterInput();
  void BtIncDecClick(QToolButton* pSender);
  // A refusal raises (help context 100) and leaves the dialog open.
  void BtOKClick();
  void BtCancelClick();

  // The day number an edit holds (its Tag).
  static int32_t EditTag(const QLineEdit* pEd);
  const TStartStopData& Data() const { return m_D; }

  QLabel* Label29;
  QLineEdit *EdOrgStart, *EdOrgStop;
  QComboBox* CbAction;
  QLabel* LbReason;
  QComboBox* CbReason;
  QLineEdit* EdStartStop;
  QToolButton *BtDec, *BtInc;
  QLineEdit* EdDaysAgo;
  QLabel* Lb5DayNote;
  QLabel* LbHasHoursNote;
  QPushButton *BtOK, *BtCancel;

 private:
  void BuildUi();
  void SetEditDate(QLineEdit* pEd, const std::string& sZeroText, int32_t nDate);
  TStartStopAction SelectedAction() const;

  TDM& m_Dm;
  std::unique_ptr<TQtStartStopDialogs> m_pOwnDialogs;
  IStartStopDialogs* m_pDialogs;
  TStartStopData m_D;
  bool m_bInDateFormat = false;
};

// The one instance (created by the first BtPrStartStopClick when not set).
extern TFrmStartStop* FrmStartStop;

// The trajectory list's "Start/Stop zorg" on Dm.Product: the action gate, the
// allocation and tariff preconditions, the dialog; after OK the list's selected
// row is refreshed and the hours grid loses its selection so that it is read
// again. True when the dialog closed with OK.
bool BtPrStartStopClick(TFrmMain& Main, TDM& Dm);
