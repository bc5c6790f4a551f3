#pragma once
// Clients and debtors: what their screens show, the checks and texts of a save, and the
// statements that create, change and delete them. No Qt: the screens copy their controls
// into a form, call these and copy the form back.
//
// A form carries the snapshot of the record as it was last loaded or saved; a save writes
// only the columns whose value differs from the snapshot and then takes the new values.
// Save status: 0 nothing to save, 1 changes (a new record always), 2 invalid input or a
// failed write.
#include <cstdint>
#include <initializer_list>
#include <string>

class TDM;

inline constexpr const char* UNSAVED_CHANGES_NOTICE = "Bevestig of annuleer eerst uw wijzigingen...";
// The red label's text when a record may not be left: the notice, a carriage return and
// what the label held before (empty, or the "Fout: " line of the refused check).
std::string UnsavedChangesText(const std::string& sPrevLabel);

// ---- Clients ----------------------------------------------------------------

struct TClientSnapshot {
  int32_t nBSN = 0;    // 0: a new client
  int32_t nDebNr = 0;  // 0: a new client
  int32_t nGender = -1, nNaamgebruik = -1;
  int32_t nBirth = 0;
  int32_t nDead = 0, nActive = 1;
  std::string sFirstName, sInitials, sPrefix, sLastname, sPrefix2, sLastname2;
  std::string sTown, sZipcode, sStreet, sHuisNr, sHuisLetter, sHuisNrExt, sRemarks;
};

// The client panel's controls; indexes -1 mean no item selected.
struct TClientForm {
  std::string sBSN, sDebNr;
  int32_t nGender = -1;
  std::string sBirth;
  bool bDead = false, bActive = true;
  std::string sFirstName, sInitials, sPrefix, sLastname, sPrefix2, sLastname2;
  int32_t nNaamgebruik = -1;
  std::string sTown, sZipcode, sStreet, sHuisNr, sHuisLetter, sHuisNrExt;
  std::string sRemarks, sExtRemarks;  // the municipality's comment is only shown
  TClientSnapshot Snap;
  // The BSN of a stored client cannot be changed.
  bool IsStored() const { return Snap.nBSN > 0; }
};

enum class TClientField { cfNone, cfBSN, cfDebNr, cfGender, cfLastname, cfBirth, cfHuisNr };

struct TClientSaveResult {
  int nStatus = 0;
  std::string sError;  // the refusal or failure, without "Fout: "
  TClientField Field = TClientField::cfNone;
  bool bWasNew = false;   // a new client was stored
  int32_t nBSN = 0;
  std::string sDisplay;   // the display name written (with bSave and status 1)
};

// "SELECT FDISPLAYNAAM, FBSN ..." of the list, optionally only the clients in care.
std::string ClientListSql(bool bActiveOnly);
// An empty new client with the next free client number.
TClientForm NewClientForm(TDM& Dm);
// The stored client; an unknown BSN raises (logged).
TClientForm LoadClientForm(TDM& Dm, int32_t nBSN);
// Trims and normalises the typed values in place, as a save does first.
void TidyClientForm(TClientForm& F);
// bSave False only checks and reports; bSave True writes, in one transaction, and takes the
// written values as the new snapshot (left unchanged when the write fails).
TClientSaveResult SaveClient(TDM& Dm, TClientForm& F, bool bSave);
// The client's trajectories (with their periods and tariff links) go along; claim rows,
// message rows, import links, or hours, message and claim lines, remarks and scores of
// its trajectories refuse the delete (raised; nothing deleted).
void DeleteClient(TDM& Dm, int32_t nBSN);
inline constexpr const char* CLIENT_IN_USE_MSG =
    "Deze cliënt kan niet verwijderd worden: er zijn nog declaraties, berichten, uren of andere gegevens aan "
    "gekoppeld.";
// Whether rows of the direct tables (sOwnWhere = nKey) or of the owner's trajectories refer to it.
bool HasReferences(TDM& Dm, const char* sOwnWhere, int32_t nKey, std::initializer_list<const char*> DirectTables);

// ---- Debtors ----------------------------------------------------------------

enum TDebtorType : int { debGemeente = 0, debBedrijf = 1, debPersoon = 2 };

struct TDebtorSnapshot {
  int32_t nCode = 0;  // 0: a new debtor
  int32_t nType = 0, nAanhef = 0, nDeclare = -1, nForce = 0;
  // The loaded name as each type's name holder keeps it.
  std::string sNameGemeente, sNameBedrijf, sNamePersoon;
  std::string sDebCode, sKplCode, sInitials, sPrefix, sPlaats, sContact, sPostcode, sStraat, sHuisNr, sHuisLetter,
      sHuisNrExt, sEmail;
};

struct TDebtorForm {
  int32_t nType = 0;
  std::string sGemeenteKey;  // four-digit code of the chosen municipality, empty for none
  std::string sGemeenteNaam, sBedrijfsNaam, sDebCode, sKplCode;
  int32_t nAanhef = 0;
  std::string sInitials, sPrefix, sContact, sPlaats, sPostcode, sStraat, sHuisNr, sHuisLetter, sHuisNrExt, sEmail;
  int32_t nDeclare = -1;
  bool bForceMinutes = false;
  TDebtorSnapshot Snap;
  bool IsNew() const { return Snap.nCode < 1; }
};

enum class TDebtorField { dfNone, dfDebType, dfGemeente, dfDebCode, dfBedrijfsNaam, dfContact, dfDeclareType, dfHuisNr };

struct TDebtorSaveResult {
  int nStatus = 0;
  std::string sError;
  TDebtorField Field = TDebtorField::dfNone;
  bool bWasNew = false;
  int32_t nCode = 0;
  std::string sName;  // the debtor's name (with bSave and status 1)
};

inline constexpr const char* DEBTOR_LIST_SQL = "SELECT FNAAM, FCODE FROM GEMEENTEN WHERE FCODE > 0 ORDER BY FNAAM";
inline constexpr const char* DEBTOR_CLIENTS_SQL =
    "SELECT FDISPLAYNAAM, FBSN FROM CLIENTEN WHERE FBSN > 0 ORDER BY FSORTNAAM";

// The name of a private person from the contact fields.
std::string DebtorPersonName(const std::string& sInitials, const std::string& sPrefix, const std::string& sContact);
TDebtorForm NewDebtorForm();
// What the municipality box shows for a stored code that the code list no longer holds.
std::string GemeenteCodeNotListedText(const std::string& sCode);
// The stored debtor; an unknown code raises (logged).
TDebtorForm LoadDebtorForm(TDM& Dm, int32_t nCode);
void TidyDebtorForm(TDebtorForm& F);
// As SaveClient. Companies and persons are always invoiced: their declare method becomes 0
// in the form; a municipality without a name gets its name from the code list.
TDebtorSaveResult SaveDebtor(TDM& Dm, TDebtorForm& F, bool bSave);
// As DeleteClient: tariffs, messages and claim rows of the debtor refuse it, as do the rows
// referring to its trajectories.
void DeleteDebtor(TDM& Dm, int32_t nCode);
inline constexpr const char* DEBTOR_IN_USE_MSG =
    "Deze debiteur kan niet verwijderd worden: er zijn nog tarieven, berichten, declaraties of andere gegevens aan "
    "gekoppeld.";

// A client's contact data for a private debtor ("Gegevens overnemen").
struct TClientContact {
  int32_t nGender = 0, nHuisNr = 0;
  std::string sInitials, sPrefix, sLastname, sTown, sZipcode, sStreet, sHuisLetter, sHuisNrExt;
  std::string Name() const;
};
TClientContact ReadClientContact(TDM& Dm, int32_t nBSN);
std::string CopyFromClientQuestion(const TClientContact& C);
// Salutation, contact and address; type, code, debtor number and e-mail stay.
void ApplyClientContact(TDebtorForm& F, const TClientContact& C);
