#pragma once
// The modal tariff dialog "Tariefdetails": creates or edits one tariff of a debtor. One
// instance lives for the whole run; every EditContract starts afresh.
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "care/Tariffs.h"

class TDM;

class TFrmContract : public QDialog {
  Q_OBJECT
 public:
  explicit TFrmContract(TDM& Dm, QWidget* pParent = nullptr);

  // nID > 0 edits that tariff, 0 creates one for nGemeente with the defaults (nFinDef -1: no
  // financing). True when the user saved; nID is then the tariff's id.
  bool EditContract(int32_t& nID, int32_t nGemeente, int32_t nFinDef, int32_t nCatDef, const std::string& sCodeDef,
                    int32_t nEenheidDef, int32_t nPrijs_ctDef, int32_t nBeginDef, int32_t nEindDef);

  QComboBox *CbFin, *CbCategorie, *CbCode, *CbEenheid;
  QDoubleSpinBox* EdnTarief;
  QLineEdit *EdBegindatum, *EdEinddatum;
  QPushButton *BtBeginBack, *BtBeginSelect, *BtBeginForward;
  QPushButton *BtEindBack, *BtEindSelect, *BtEindForward, *BtEindOpenEnd;
  QCalendarWidget* Calendar;
  QLabel* LbError;
  QPushButton *BtSave, *BtClose;

  // The save's questions; the constructor sets the message boxes, tests replace them.
  TContractQuestions Questions;
  const TContractEditor& Editor() const { return m_Ed; }

  // Handlers.
  void FormCreate();
  void CbFinChange();
  void CbCategorieChange();
  void BtSaveClick();
  void BtCloseClick();
  void FormatDateAfterInput(QLineEdit* pEdit);
  void DateStepClick(QPushButton* pButton);
  void ShowCalendarClick(QPushButton* pButton);
  void CalendarDayClick();
  void CalendarExit();
  void BtEindOpenEndClick();
  void EdnTariefExit();

 protected:
  void showEvent(QShowEvent* pEvent) override;

 private:
  QWidget* FieldControl(TContractField Field) const;
  TDM& m_Dm;
  TContractEditor m_Ed;
};

// The instance of the run (created with the main window's screens); nullptr before.
extern TFrmContract* FrmContract;
