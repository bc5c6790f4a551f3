#pragma once
// The settings screen: the page the main window hosts as its settings tab.
// All rules live in database/DmSettings.h and database/DmUsers.h; this class
// only moves values between the controls and TSettingsScreen.
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "database/DmSettings.h"
#include "database/DmUsers.h"

class IMextraLinkEditor;
class IZqCommandRunner;

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// What the screen needs of the main window.
// The status line after a save, so the user sees it went through.
inline constexpr const char* SETTINGS_SAVED_TEXT = "Instellingen zijn opgeslagen.";
inline constexpr const char* SETTINGS_UNCHANGED_TEXT = "Er waren geen gewijzigde instellingen om op te slaan.";

struct TSettingsFrmHost {
  // The action gate; True = refused (the notice has been shown).
  std::function<bool(const std::string&)> ShowWarningWhenNotAllowed;
  // The shared-database sync is enabled.
  std::function<bool()> SyncEnabled;
  // The application-wide handler: shows an exception as its dialog.
  std::function<void(const std::exception&)> HandleException;
  // The status line ("Instellingen opslaan..." and the like) and what it says when done.
  std::function<void(const std::string& sProgress, const std::string& sEnd)> ShowFeedback;
  // The user editor's dialogs and where a login stores the user name.
  ILoginDialogs* pLoginDialogs = nullptr;
  std::function<void(const std::string&)> StoreUsername;
  ISettingsProdCodes* pProdCodes = nullptr;
  // Reloads the product codes from the database (with every full load, so also on cancel).
  std::function<void()> LoadProdCodes;
  // The sender-role question (OK and Cancel, Cancel the default); True = OK.
  std::function<bool(const std::string&)> ConfirmCancelDefault;
  // Starts the desktop's opener for the web site (nullptr: the system's).
  IZqCommandRunner* pCommandRunner = nullptr;
  std::string sDataDir;
};

class TFrmSettings : public QWidget {
  Q_OBJECT
 public:
  TFrmSettings(TDM& Dm, TLoginState& Login, TSettingsFrmHost Host, QWidget* pParent = nullptr);

  void LoadSettings(bool bOnlyNumbers);
  // Check mode (bSave False) writes nothing; raises ESettingsCheck after moving
  // the focus to the offending control. True when anything differs.
  bool SaveSettings(bool bSave);
  // The hour imports register their link editor once it exists (nullptr: none).
  void SetMextraLinkEditor(IMextraLinkEditor* pEditor) { m_pMextraLinks = pEditor; }

  // Event handlers (public so the main window and tests can call them).
  void BtStSaveClick();
  void BtStCancelClick();
  void BtStEditPasswordClick();
  void BtStCertificateEnableClick(QObject* pSender);
  void EdStCertIssuerExit();
  void LbStAanbiederDblClick();
  void LbWebsiteClick();
  void BtStSamen1PlanInfoClick();
  void BtStTargetResultsLicenceCodeHelpClick();
  void BtStEditMextraLinksClick();
  void EdStInvoiceFmtOrNrChange();
  void EdStDeclNextNbrChange();

 protected:
  bool eventFilter(QObject* pObj, QEvent* pEvent) override;

 private:
  // Runs a handler inside the application's exception handler.
  void Guarded(const std::function<void()>& f);
  TSettingsScreen ScreenFromControls() const;
  void ControlsFromScreen(const TSettingsScreen& Scr);
  void LockCertificateFields();
  void ShowLoginField();
  void RefreshSoapIsTest();
  QWidget* ControlOf(TSettingsField Field) const;

  TDM& m_Dm;
  TLoginState& m_Login;
  TSettingsFrmHost m_Host;
  TSettingsScreen m_Loaded;
  bool m_bIssuerUnlocked = false, m_bNameUnlocked = false, m_bSerialUnlocked = false;
  IMextraLinkEditor* m_pMextraLinks = nullptr;
  // The labels whose double click changes the sender role.
  std::vector<QObject*> m_RoleChangeLabels;

 public:
  QLabel *LbStAanbieder, *LbStError, *LbStCompany, *LbStCompanyHint, *LbStInfCareKey;
  QLabel *LbStBhDagboek, *LbStBhOmzetGBRekening, *LbStBhDebiteurenGBRekening, *LbWebsite;
  QLineEdit *EdStAanbieder, *EdStCompany, *EdStMijnBTW, *EdStMijnKvK, *EdStMijnIBAN, *EdStMijnEmail;
  QLineEdit *EdStMijnStraat, *EdStMijnHuisNr, *EdStMijnPostcode, *EdStMijnWoonplaats;
  QCheckBox* ChkStUseVAT;
  QLineEdit *EdStInvoiceFmt, *EdStInvoiceExample, *EdStDeclFmt, *EdStDeclExample;
  QSpinBox *EdStInvoiceNextNbr, *EdStDeclNextNbr;
  QCheckBox *ChkStUseXML, *ChkStUseSoap, *ChkStPullWMO, *ChkStPullJW, *ChkStPullAutoConfirmReceive;
  QCheckBox *ChkStNoPasswordWarn, *ChkStSoapIsTest, *ChkStSamen1Plan, *ChkUseGenericProducts;
  QLineEdit *EdStCertIssuer, *EdStCertName, *EdStCertSerialNum;
  QPushButton *BtStCertIssuer, *BtStCertName, *BtStCertSerialNum;
  QComboBox* CbStEditEuroAsPct;
  QLineEdit *EdStInfCareKey, *EdStBhDagboek, *EdStBhOmzetGBRekening, *EdStBhDebiteurenGBRekening;
  QLineEdit *EdStBakDir, *EdStDataDir, *EdStLogin;
  QPushButton *BtStSave, *BtStCancel, *BtStEditPassword, *BtStSamen1PlanInfo, *BtStEditMextraLinks;
  QPushButton* BtStTargetResultsLicenceCodeHelp;
  QComboBox* CbStClientlistDisplay;
};
