#pragma once
// The debtor screen in the towns tab: the main window's debtor list, municipality combo and
// tariff grid, with the record's type-specific data, contact data and claim settings.
// The rules live in care/ClientsDebtors.h.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>
#include <exception>
#include <functional>
#include <string>

#include "care/ClientsDebtors.h"

class TDM;
class TZqStringGrid;

// The status line after "Opslaan" on the debtor screen.
inline constexpr const char* DEBTOR_SAVED_TEXT = "Debiteurgegevens zijn opgeslagen.";

class TDebtorsFrm : public QWidget {
  Q_OBJECT
 public:
  struct THooks {
    std::function<bool(const std::string&)> ShowWarningWhenNotAllowed;
    std::function<void(const std::string&)> ShowFeedback;
    std::function<void(const std::exception&)> OnError;
    // Confirmation with OK and Cancel, OK the default; True = OK.
    std::function<bool(const std::string&)> Confirm;
    // Fills the tariff grid with the debtor's tariffs (0: a new debtor, an empty grid). The
    // tariffs screen plugs in here; unset leaves the grid as it is.
    std::function<void(int32_t nCode)> LoadContractenGrid;
    std::function<void(QObject*)> FormatZipcodeAfterInput;
    // After a delete: the lists of other screens that showed the debtor or its trajectories.
    std::function<void(int32_t nCode)> DebtorDeleted;
  };
  // The list, the municipality combo and the grid belong to the main window; they move
  // into this screen's layout.
  TDebtorsFrm(TDM& Dm, THooks Hooks, QListWidget* pList, QComboBox* pGemeenten, TZqStringGrid* pGrid,
              QWidget* pParent = nullptr);

  // nCode <= 0: an empty new debtor. bClientsWhenShown: the list of clients to copy from is
  // read when it comes into view (the start does not wait on thousands of clients).
  void InitGemeenteDetails(int32_t nCode, bool bFocus, bool bClientsWhenShown = false);
  int SaveGemeenteDetails(bool bSave);

  void ListGemeentenChange();
  void CbGmDebTypeChange();
  void BtGmNewClick();
  void BtGmSaveClick();
  void BtGmCancelClick();
  void BtGmDeleteClick();
  void BtGmCopyFromClientClick();

  QListWidget* ListGemeenten;
  QPushButton *BtGmNew, *BtGmDelete;
  QWidget *PnTownsDetails, *RectGmHdr;
  QComboBox* CbGmDebType;
  QTabWidget* TcGmDebtypes;
  QWidget *TabGmGemeente, *TabGmBedrijf, *TabGmClient;
  QComboBox *CbGmVecozoGemeentes, *CbGmDeclareType, *CbGmAanhef;
  QLineEdit *EdGmGemeenteNaam, *EdGmBedrijfsNaam;
  QListWidget* ListGmClienten;
  QPushButton* BtGmCopyFromClient;
  QLineEdit *EdGmDebCode, *EdGmKplCode, *EdGmInitials, *EdGmPrefix, *EdGmContact, *EdGmPostcode, *EdGmPlaats,
      *EdGmStraat, *EdGmHuisNr, *EdGmHuisLetter, *EdGmHuisNrExt, *EdGmEmail;
  QCheckBox* ChkGmForceDeclareMinutes;
  QLabel* LbGmError;
  QPushButton *BtGmSave, *BtGmCancel;
  TZqStringGrid* GrdGmContracten;

  const TDebtorForm& Form() const { return m_Form; }

 private:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
  void BuildUi();
  void FillClientList();
  void ShowForm();
  void ReadForm();
  QWidget* ControlOf(TDebtorField f) const;
  int ListTag() const;
  void SetListTag(int n);
  void Guarded(const std::function<void()>& Fn);

  TDM& m_Dm;
  THooks m_Hooks;
  TDebtorForm m_Form;
  bool m_bClientsStale = false;
};
