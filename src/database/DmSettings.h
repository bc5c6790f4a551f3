#pragma once
// The settings screen without a display: the values its controls hold, loading
// them from the one SETTINGS row, the checks in their fixed order, the
// comparison with the stored row and the save in one transaction. Check mode
// (bSave False) only reports whether anything differs: it writes and creates
// nothing.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/ZqError.h"

class TDM;

// The control a failed check puts the focus on.
enum class TSettingsField {
  sfNone,
  sfAanbieder,
  sfMijnBTW,
  sfInvoiceNextNbr,
  sfDeclNextNbr,
  sfUseXML,
  sfPullWMO,
  sfCertSerialNum,
  sfUseSoap,
  sfProdCodes,
  sfBhOmzetGBRekening,
  sfBhDebiteurenGBRekening,
  sfBakDir,
  sfEditEuroAsPct,
};

// A failed check: an error notice (no help context) with the control to focus.
class ESettingsCheck : public EZqError {
 public:
  ESettingsCheck(TSettingsField Field, const std::string& sMsg) : EZqError(sMsg), m_Field(Field) {}
  TSettingsField Field() const noexcept { return m_Field; }

 private:
  TSettingsField m_Field;
};

// TCommType and TSoapPullType as stored.
enum TCommType : int32_t { ctNone = 0, ctXMLOnly = 1, ctSoapOnly = 2, ctBoth = 3 };
enum TSoapPullType : int32_t { sptNone = 0, sptWmoOnly = 1, sptJwOnly = 2, sptBoth = 3 };

inline constexpr const char* SETTINGS_USE_VAT_TEXT = "21% BTW factureren";
inline constexpr const char* SETTINGS_UNSAVED_MSG = "Bevestig of annuleer eerst uw wijzigingen...\r";
// Shown in the disabled login field: never a password.
inline constexpr const char* SETTINGS_LOGIN_FILLER = "elgd mdfws miv abyjm as";
inline constexpr const char* SETTINGS_DEFAULT_CERT_ISSUER = "VECOZO - G4";
// The product's site, shown and opened by the settings screen.
inline constexpr const char* PRODUCT_WEBSITE = "https://www.tovenlark.nl";
inline constexpr const char* SETTINGS_SAMEN1PLAN_INFO =
    "Samen1Plan is een online platform waarop iedereen die bij een zorgtraject betrokken is informatie met elkaar "
    "uitwisselt.\r\r"
    "Vul bij een traject in het trajectscherm de Samen1Plan code van de casus in. Daarna opent een knop bij het "
    "traject deze casus in Samen1Plan.\r\r"
    "De Samen1Plan code is het nummer dat in de adresbalk van uw browser achter \"/case/\" staat wanneer de casus "
    "geopend is.";
inline constexpr const char* SETTINGS_MEXTRA_NOT_AVAILABLE =
    "Het bewerken van de Mextra koppelingen is in deze versie van Tovenlark nog niet beschikbaar.";

// What the settings controls hold.
struct TSettingsScreen {
  std::string sAanbieder;  // the AGB field as typed
  int32_t nSenderRole = 0;
  std::string sCompany, sVatNbr, sKvk, sIban, sEmail, sStraat, sHuisNr, sPostcode, sWoonplaats;
  bool bUseVat = false;
  std::string sInvFmt;
  int32_t nInvNextNr = 0;
  int32_t nDeclNextNr = 0;  // the last five digits of the stored claim number
  bool bUseXml = true, bUseSoap = false, bPullWmo = true, bPullJw = true;
  bool bConfirmRcv = true, bNoPwdWarn = false;
  std::string sCertIssuer, sCertName, sCertSerial;
  // The certificate fields start locked; a locked field is neither compared nor written.
  bool bCertIssuerUnlocked = false, bCertNameUnlocked = false, bCertSerialUnlocked = false;
  int32_t nEditEuroAsPct = 1;  // item index of the combo
  bool bS1Plan = false, bUseGenericProd = false;
  std::string sInfCareKey, sBhDagboek, sBhOmzet, sBhDebiteur, sBakDir;

  void LockCertificateFields() { bCertIssuerUnlocked = bCertNameUnlocked = bCertSerialUnlocked = false; }
  bool operator==(const TSettingsScreen&) const = default;
};

// The product-code list of the same screen, when present.
class ISettingsProdCodes {
 public:
  virtual ~ISettingsProdCodes() = default;
  // An error text ('' = fine) and whether the grid differs from the database.
  virtual std::string ValidateProdCodes(bool& bChanged) = 0;
  virtual void SaveProdCodes() = 0;
};

struct TSettingsContext {
  bool bSyncEnabled = false;
  // The logged-in user's write right: without it nothing is saved.
  bool bAllowWrite = false;
  ISettingsProdCodes* pProdCodes = nullptr;
  // Creates a folder with its parents; False when that fails. Default: the file system.
  std::function<bool(const std::string&)> ForceDirectories;
};

struct TSettingsSaveResult {
  bool bChanged = false;
  // For the screen's message line (the unsaved-changes text in check mode).
  std::string sErrorLine;
  // The columns that differ, in the order of the comparison.
  std::vector<std::string> ChangedColumns;
};

std::string SenderRoleName(int32_t nRole);
// The issuer marks the VECOZO test environment.
bool SoapIsTestIssuer(const std::string& sIssuer);
// Trimmed, upper-cased, every space removed.
std::string CleanCertSerial(const std::string& s);
// The AGB field's text: empty while no code is set, so the field shows its hint.
std::string AgbFieldText(int32_t nAgb);

TSettingsScreen LoadSettings(TDM& Dm);
// Only the two number fields, as when the side menu opens the settings.
void LoadSettingsNumbers(TDM& Dm, TSettingsScreen& Scr);

// Normalises Scr, checks it (raising ESettingsCheck at the first failure, before
// anything is written) and compares it with the row. With bSave every
// differing column is written in one transaction.
TSettingsSaveResult SaveSettings(TDM& Dm, TSettingsScreen& Scr, bool bSave, const TSettingsContext& Ctx);

// The role sTyped asks for: one of the exact role words (case-sensitive) that
// differs from the stored role; -1 for any other text.
int32_t SenderRoleChangeTo(TDM& Dm, const std::string& sTyped);
// The sender role changes only when sTyped is exactly one of the role words and
// differs from the current role; Confirm gets the question. Refused without the
// write right. True when the role was changed.
bool ChangeSenderRole(TDM& Dm, const std::string& sTyped, bool bAllowWrite,
                      const std::function<bool(const std::string&)>& Confirm);
