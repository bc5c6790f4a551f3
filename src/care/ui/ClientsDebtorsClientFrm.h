#pragma once
// The client screen in the clients tab: the list on the left, the record on the right.
// The rules live in care/ClientsDebtors.h; this class moves values between the controls
// and a TClientForm and keeps the user on a record with unsaved or invalid changes.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>
#include <exception>
#include <functional>
#include <string>

#include "care/ClientsDebtors.h"

class TDM;

// The status line after "Opslaan" on the client screen.
inline constexpr const char* CLIENT_SAVED_TEXT = "Cliëntgegevens zijn opgeslagen.";

class TClientsFrm : public QWidget {
  Q_OBJECT
 public:
  struct THooks {
    // The action gate; True = refused (the notice has been shown).
    std::function<bool(const std::string&)> ShowWarningWhenNotAllowed;
    // The status-line animation ("Opslaan cliëntgegevens...").
    std::function<void(const std::string&)> ShowFeedback;
    // The application-wide handler.
    std::function<void(const std::exception&)> OnError;
    // The date and postcode formatters of the main window (optional).
    std::function<void(QObject*)> FormatDateAfterInput, FormatZipcodeAfterInput;
    // After a delete: the lists of other screens that showed the client or its trajectories.
    std::function<void(int32_t nBSN)> ClientDeleted;
  };
  TClientsFrm(TDM& Dm, THooks Hooks, QWidget* pParent = nullptr);

  void LoadClientList();
  // nBSN <= 0: an empty new client.
  void InitClientDetails(int32_t nBSN, bool bFocus);
  // Save status (0, 1, 2); without bSave only checks and reports.
  int SaveClientDetails(bool bSave);

  // Event handlers (public so the main window and tests can call them).
  void ListClientsChange();
  void BtClNewClick();
  void BtClSaveClick();
  void BtClCancelClick();
  void BtClDeleteClick();
  void ChkClShowActiveOnlyChange();

  QListWidget* ListClients;
  QCheckBox* ChkClShowActiveOnly;
  QPushButton *BtClNew, *BtClDelete;
  QWidget* PnClientsDetail;
  QLineEdit *EdClBSN, *EdClDebNbr, *EdClBirth;
  QComboBox *CbClGender, *CbClFullName, *CbClCountry;
  QCheckBox *ChkClDead, *ChkClActive;
  QLineEdit *EdClLastname, *EdClPrefix, *EdClLastname2, *EdClPrefix2, *EdClFirstName, *EdClInitials;
  QLineEdit *EdClTown, *EdClZipcode, *EdClStreet, *EdClHuisNr, *EdClHuisLetter, *EdClHuisNrExt;
  QTabWidget* TCClient;
  QWidget *TabClRemarks, *TabClExtRemarks;
  QPlainTextEdit *MemoClRemarks, *MemoClExtRemarks;
  QLabel* LbClError;
  QPushButton *BtClSave, *BtClCancel;

  // The shown record with its snapshot (read by tests).
  const TClientForm& Form() const { return m_Form; }

 private:
  void BuildUi();
  void ShowForm();
  void ReadForm();
  QWidget* ControlOf(TClientField f) const;
  int ListTag() const;
  void SetListTag(int n);
  void Guarded(const std::function<void()>& Fn);

  TDM& m_Dm;
  THooks m_Hooks;
  TClientForm m_Form;
};
