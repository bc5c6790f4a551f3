// The debtor record (municipality, company or private person): load, checks,
// field-by-field save, delete and the copy of a client's contact data.
#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "care/ClientsDebtors.h"
#include "care/ClientsDebtors_Refusal.h"
#include "components/VecozoLists.h"
#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "components/ZqGridCore.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DataModule_Texts.h"

using namespace clientsdebtors;

namespace {

// Companies and persons get codes from here up; below are the municipality codes.
constexpr int32_t kFirstOwnDebtorCode = 10000;


// The code and the stored name come in as arguments because the form has no single field for them.
// The person name is built from the contact parts instead, just as SaveDebtor builds the new one.
void TakeSnapshot(TDebtorForm& F, int32_t nCode, const std::string& sName) {
  TDebtorSnapshot& S = F.Snap;
  S.nCode = nCode;
  S.nType = F.nType;
  S.nAanhef = F.nAanhef;
  S.nDeclare = F.nDeclare;
  S.nForce = F.bForceMinutes ? 1 : 0;
  S.sNameGemeente = sName;
  S.sNameBedrijf = sName;
  S.sNamePersoon = DebtorPersonName(F.sInitials, F.sPrefix, F.sContact);
  S.sDebCode = F.sDebCode;
  S.sKplCode = F.sKplCode;
  S.sInitials = F.sInitials;
  S.sPrefix = F.sPrefix;
  S.sPlaats = F.sPlaats;
  S.sContact = F.sContact;
  S.sPostcode = F.sPostcode;
  S.sStraat = F.sStraat;
  S.sHuisNr = F.sHuisNr;
  S.sHuisLetter = F.sHuisLetter;
  S.sHuisNrExt = F.sHuisNrExt;
  S.sEmail = F.sEmail;
}

// Picks the name that belongs to the given type; a type other than company or person gets the
// municipality name.
const std::string& SnapshotName(const TDebtorSnapshot& S, int32_t nType) {
  if (nType == debBedrijf) return S.sNameBedrijf;
  if (nType == debPersoon) return S.sNamePersoon;
  return S.sNameGemeente;
}

// Whether the tidied form differs from what was loaded or last saved. A municipality's
// "Instantie" text is no change: its name comes from the code list.
bool DiffersFromSnapshot(const TDebtorForm& F) {
  const TDebtorSnapshot& S = F.Snap;
  if (F.nType != S.nType || F.nAanhef != S.nAanhef || F.nDeclare != S.nDeclare ||
      (F.bForceMinutes ? 1 : 0) != S.nForce)
    return true;
  // An empty key is no change: a municipality whose code has left the list is loaded without one
  // and must stay saveable.
  if (F.nType == debGemeente && !F.sGemeenteKey.empty() && StrToIntDef(F.sGemeenteKey, 0) != S.nCode) return true;
  // A person's name needs no test of its own, as it follows from the initials, prefix and contact
  // compared below.
  if (F.nType == debBedrijf && F.sBedrijfsNaam != S.sNameBedrijf) return true;
  for (const auto& [pNew, pOld] :
       {std::pair{&F.sDebCode, &S.sDebCode}, {&F.sKplCode, &S.sKplCode}, {&F.sInitials, &S.sInitials},
        {&F.sPrefix, &S.sPrefix}, {&F.sPlaats, &S.sPlaats}, {&F.sContact, &S.sContact},
        {&F.sPostcode, &S.sPostcode}, {&F.sStraat, &S.sStraat}, {&F.sHuisNr, &S.sHuisNr},
        {&F.sHuisLetter, &S.sHuisLetter}, {&F.sHuisNrExt, &S.sHuisNrExt}, {&F.sEmail, &S.sEmail}})
    if (*pNew != *pOld) return true;
  return false;
}

}  // namespace

// The contact goes in as the last name, without first name or second last name. SaveDebtor, the
// snapshot and the client copy share this function, so that their names compare equal.
std::string DebtorPersonName(const std::string& sInitials, const std::string& sPrefix, const std::string& sContact) {
  return FormatClientnaam("", sInitials, sPrefix, sContact, "", "", 1, false);
}

std::string GemeenteCodeNotListedText(const std::string& sCode) {
  return "Gemeentecode " + sCode + " staat niet meer in de lijst van gemeentecodes";
}

TDebtorForm NewDebtorForm() {
  TDebtorForm F;
  TakeSnapshot(F, 0, "");
  return F;
}

// Works as LoadClientForm does: the form shows the stored texts, while the snapshot comes from a
// tidied copy. The code must belong to an existing row.
TDebtorForm LoadDebtorForm(TDM& Dm, int32_t nCode) {
  TSqlStatement Q(Dm.dbLocal, FormatUS("SELECT * FROM GEMEENTEN WHERE FCODE = %d", nCode));
  LogAssert(Q.Step(), "InitGemeenteDetails called for invalid Code");
  auto Int = [&Q](const char* s) { return Q.ColumnInt(Q.ColumnIndex(s)); };
  auto Str = [&Q](const char* s) {
    const int n = Q.ColumnIndex(s);
    // SaveDebtor stores an empty debtor code or FKPL_CODE as NULL; here it becomes an empty text
    // again, so the two compare as equal.
    return Q.IsNull(n) ? std::string() : Q.ColumnText(n);
  };
  LogAssert(Int("FCODE") == nCode, "InitGemeenteDetails read record with bad FCODE");
  TDebtorForm F;
  F.nType = Int("FDEB_TYPE");
  // Only a municipality has a key in the code list; for the other types it stays empty.
  if (F.nType == debGemeente) F.sGemeenteKey = VecozoIntToCode(nCode, vlGemeenten);
  const std::string sName = Str("FNAAM");
  // There is one name column, so both name fields receive it whatever the type.
  F.sGemeenteNaam = sName;
  F.sBedrijfsNaam = sName;
  F.sDebCode = Str("FDEB_CODE");
  F.sKplCode = Str("FKPL_CODE");
  F.nAanhef = Int("FAANHEF");
  F.sInitials = Str("FINITIALS");
  F.sPrefix = Str("FPREFIX");
  F.sContact = Str("FCONTACT");
  F.sPlaats = Str("FPLAATS");
  F.sPostcode = Str("FPOSTCODE");
  F.sStraat = Str("FSTRAAT");
  F.sHuisNr = IntToStrNoZero(Int("FHUISNR"));
  F.sHuisLetter = Str("FHUISLETTER");
  F.sHuisNrExt = Str("FHUISNR_EXT");
  F.sEmail = Str("FEMAIL");
  F.nDeclare = Int("FDECLARE_TYPE");
  F.bForceMinutes = Int("FFORCE_MN_DECL") != 0;
  // Compared as the save tidies them (a stored "a" is the "A" the form shows).
  TDebtorForm Tidy = F;
  TidyDebtorForm(Tidy);
  TakeSnapshot(Tidy, nCode, sName);
  F.Snap = Tidy.Snap;
  return F;
}

// Must run before a form is compared or saved, and on the copy from which the snapshot is made.
void TidyDebtorForm(TDebtorForm& F) {
  for (std::string* p : {&F.sGemeenteNaam, &F.sBedrijfsNaam, &F.sDebCode, &F.sKplCode, &F.sPrefix, &F.sContact,
                         &F.sPlaats, &F.sStraat, &F.sHuisNr, &F.sHuisNrExt, &F.sEmail})
    *p = TrimLowChars(*p);
  // As a client's: the name formatter adds the full stops.
  F.sInitials = RemoveChars(UpperAscii(TrimLowChars(F.sInitials)), " .");
  F.sPostcode = TidyPostcode(F.sPostcode);
  F.sHuisLetter = UpperAscii(TrimLowChars(F.sHuisLetter));
  int32_t nHuisNr = 0;
  // As for a client, "012" becomes "12", and a text that is no valid number is left for SaveDebtor
  // to refuse.
  if (TryStrToInt(F.sHuisNr, nHuisNr) && nHuisNr >= 0) F.sHuisNr = IntToStrNoZero(nHuisNr);
}

// Works out the code first, then runs the checks, then writes the fields that differ from the
// snapshot. With bSave false it stops short of each write but still sets status 1 where one would
// happen. The form itself is tidied, and may be completed, in both modes.
TDebtorSaveResult SaveDebtor(TDM& Dm, TDebtorForm& F, bool bSave) {
  TDebtorSaveResult R;
  const int32_t nOldType = F.Snap.nType;
  const int32_t nType = F.nType;
  const bool bNew = F.IsNew();
  int32_t nCode = F.Snap.nCode;
  TidyDebtorForm(F);
  // As for clients: an untouched stored debtor is nothing to save, even when its municipality
  // code has left the code list or its stored values no longer pass the checks.
  if (!bNew && !DiffersFromSnapshot(F)) {
    R.nCode = nCode;
    return R;
  }
  try {
    if (nType == debBedrijf || nType == debPersoon) {
      if (bNew)
        nCode = std::max(Dm.DbGetIntDef("SELECT MAX(FCODE) FROM GEMEENTEN", 0) + 1, kFirstOwnDebtorCode);
    } else if (!F.sGemeenteKey.empty() || bNew || nOldType != debGemeente) {
      // An unreadable key gives 0. For a stored debtor any code other than its own is refused
      // below, so this cannot move a row to another code.
      nCode = StrToIntDef(F.sGemeenteKey, 0);
    }
    // else: a stored municipality whose code the list no longer holds keeps its code.
  } catch (const std::exception& E) {
    // This lookup has its own handler because it runs before the main try block; such an error has
    // no field to focus.
    R.nStatus = 2;
    R.sError = E.what();
    return R;
  }
  // A new municipality without a choice from the list is treated as not filled in yet: status 0
  // and no message.
  if (bNew && nCode < 1) return R;
  R.nCode = nCode;
  try {
    // A company and a person may change into each other, since both use codes of the same range. A
    // municipality's code comes from the list, so it cannot cross over.
    if (!bNew && (nOldType == debGemeente) != (nType == debGemeente))
      Refuse(TDebtorField::dfDebType, "Een gemeente kan niet omgezet worden in een ander type debiteur of andersom!");
    // Reached only by a stored debtor, because a new one without a code has already returned.
    if (nCode < 1) Refuse(TDebtorField::dfGemeente, "Kies een gemeente!");
    if (!bNew && nCode != F.Snap.nCode)
      Refuse(TDebtorField::dfGemeente, "De gemeentenaam kan niet gewijzigd worden!");
    if (bNew && Dm.DbGetInt(FormatUS("SELECT COUNT(*) FROM GEMEENTEN WHERE FCODE = %d", nCode)) > 0)
      Refuse(TDebtorField::dfGemeente, "Deze gemeente bestaat al!");
    // Debtor codes must be unique regardless of case, so "ab1" clashes with "AB1". The debtor's
    // own row is left out, and several debtors may have no code.
    if (!F.sDebCode.empty() &&
        Dm.DbGetIntFmt(FormatUS("SELECT COUNT(*) FROM GEMEENTEN WHERE UPPER(FDEB_CODE) = :P1 AND FCODE <> %d", nCode),
                       {UpperAscii(F.sDebCode)}) > 0)
      Refuse(TDebtorField::dfDebCode, "Een debiteur met hetzelfde debiteurnummer bestaat al!");

    // Read with the type the debtor was stored as, since a company that becomes a person has its
    // old name under the company.
    const std::string sOldName = SnapshotName(F.Snap, nOldType);
    std::string sNewName;
    TDebtorField NameField = TDebtorField::dfNone;
    // Besides the new name, each case sets the field that gets the focus if that name turns out to
    // be taken.
    switch (nType) {
      case debGemeente:
        // When the list has no text for the code, the code itself takes its place after
        // "Gemeente".
        sNewName = "Gemeente " + VecozoIntToTextDef(vlGemeenten, nCode, true, VecozoIntToCode(nCode, vlGemeenten));
        // A code that left the list keeps the name it was stored with.
        if (!bNew && VecozoIntToTextDef(vlGemeenten, nCode, true, "").empty()) sNewName = sOldName;
        // Fills in an empty name on the form only; the stored name is sNewName, whatever this
        // field says.
        if (F.sGemeenteNaam.empty()) F.sGemeenteNaam = sNewName;
        NameField = TDebtorField::dfGemeente;
        break;
      case debBedrijf:
        sNewName = F.sBedrijfsNaam;
        NameField = TDebtorField::dfBedrijfsNaam;
        break;
      case debPersoon:
        sNewName = DebtorPersonName(F.sInitials, F.sPrefix, F.sContact);
        NameField = TDebtorField::dfContact;
        break;
      default:
        LogAssert(false, "Bad DebType");
    }
    // Overrides the form's choice for companies and persons, also in a check, so it must come
    // before the declaration tests below.
    if (nType != debGemeente) F.nDeclare = dctPdfInvoice;
    if (Dm.DbGetIntFmt(FormatUS("SELECT COUNT(*) FROM GEMEENTEN WHERE UPPER(FNAAM) = :P1 AND FCODE <> %d", nCode),
                       {UpperAscii(sNewName)}) > 0)
      Refuse(NameField, "Een debiteur met dezelfde naam bestaat al!");
    // A negative value means that nothing has been chosen.
    if (F.nDeclare < 0) Refuse(TDebtorField::dfDeclareType, "Specificeer hoe we voor de WMO/JW moeten declareren!");
    if (nType == debGemeente && F.nDeclare == dctPdfInvoice)
      Refuse(TDebtorField::dfDeclareType,
             "Declareren via handmatig versturen van een pdf factuur naar een gemeente wordt momenteel nog niet "
             "ondersteund!");
    int32_t nHuisNr = 0;
    if (!F.sHuisNr.empty() && (!TryStrToInt(F.sHuisNr, nHuisNr) || nHuisNr < 0))
      Refuse(TDebtorField::dfHuisNr, "Voer een geldig huisnummer in!");

    // Written as a whole (see SaveClient).
    TDebtorSnapshot S = F.Snap;
    std::optional<TSqlTransaction> Tr;
    if (bSave) Tr.emplace(Dm.StartNestedTransaction("debtor_save"));
    // For a new debtor the row must exist before the field updates, as these are UPDATE statements
    // that find it by code.
    if (bNew) {
      R.nStatus = 1;
      R.bWasNew = true;
      if (bSave) {
        Dm.DbExecSQL(FormatUS("INSERT INTO GEMEENTEN (FCODE, FDEB_TYPE, FNAAM) VALUES (%d, %d, :P)", nCode, nType),
                     {sNewName});
        // The row as inserted, with the table's defaults.
        S = TDebtorSnapshot{};
        // The old values for the updates below. A municipality that declares by message thus needs
        // no further write of FDECLARE_TYPE, so this must stay in step with the table's default.
        S.nCode = nCode;
        S.nType = nType;
        S.nDeclare = dctDeclareMsg;
        S.sNameGemeente = S.sNameBedrijf = S.sNamePersoon = sNewName;
      }
    }
    // Status 1 is set before the bSave test, which is how a check learns that there is something
    // to save. The old value moves on only after its statement has succeeded.
    auto UpdInt = [&](const char* sFld, int32_t& nOld, int32_t nNew) {
      if (nOld == nNew) return;
      R.nStatus = 1;
      if (!bSave) return;
      Dm.DbExecSQL(FormatUS("UPDATE GEMEENTEN SET %s = %d WHERE FCODE = %d", sFld, nNew, nCode));
      nOld = nNew;
    };
    // bNullIfEmpty selects how an empty text is stored: NULL for the two code columns, an empty
    // string for the rest.
    auto UpdStr = [&](const char* sFld, std::string& sOld, const std::string& sNew, bool bNullIfEmpty) {
      if (sOld == sNew) return;
      R.nStatus = 1;
      if (!bSave) return;
      if (bNullIfEmpty && sNew.empty())
        Dm.DbExecSQL(FormatUS("UPDATE GEMEENTEN SET %s = NULL WHERE FCODE = %d", sFld, nCode));
      else
        Dm.DbExecSQL(FormatUS("UPDATE GEMEENTEN SET %s = :P WHERE FCODE = %d", sFld, nCode), {sNew});
      sOld = sNew;
    };
    UpdInt("FDEB_TYPE", S.nType, nType);
    UpdStr("FDEB_CODE", S.sDebCode, F.sDebCode, true);
    UpdStr("FKPL_CODE", S.sKplCode, F.sKplCode, true);
    UpdInt("FAANHEF", S.nAanhef, F.nAanhef);
    UpdStr("FINITIALS", S.sInitials, F.sInitials, false);
    UpdStr("FPREFIX", S.sPrefix, F.sPrefix, false);
    UpdStr("FPLAATS", S.sPlaats, F.sPlaats, false);
    // The name has its own step because the old one depends on the old type and the new one on the
    // new type.
    if (sOldName != sNewName) {
      R.nStatus = 1;
      if (bSave) {
        Dm.DbExecSQL(FormatUS("UPDATE GEMEENTEN SET FNAAM = :P WHERE FCODE = %d", nCode), {sNewName});
        // Every holder, so that a company turned into a person compares with its new name.
        S.sNameGemeente = S.sNameBedrijf = S.sNamePersoon = sNewName;
      }
    }
    UpdInt("FDECLARE_TYPE", S.nDeclare, F.nDeclare);
    UpdStr("FCONTACT", S.sContact, F.sContact, false);
    UpdStr("FPOSTCODE", S.sPostcode, F.sPostcode, false);
    UpdStr("FSTRAAT", S.sStraat, F.sStraat, false);
    // Compared as text but stored as a number: clearing "12" writes 0.
    if (S.sHuisNr != F.sHuisNr) {
      R.nStatus = 1;
      if (bSave) {
        Dm.DbExecSQL(FormatUS("UPDATE GEMEENTEN SET FHUISNR = %d WHERE FCODE = %d", nHuisNr, nCode));
        S.sHuisNr = F.sHuisNr;
      }
    }
    UpdStr("FHUISLETTER", S.sHuisLetter, F.sHuisLetter, false);
    UpdStr("FHUISNR_EXT", S.sHuisNrExt, F.sHuisNrExt, false);
    UpdStr("FEMAIL", S.sEmail, F.sEmail, false);
    UpdInt("FFORCE_MN_DECL", S.nForce, BoolToInt(F.bForceMinutes));
    // As in SaveClient, the form's snapshot follows only after a successful commit, so a failed
    // save can simply be tried again.
    if (Tr) Tr->Commit();
    if (bSave) F.Snap = S;
    R.sName = sNewName;
  } catch (const std::exception& E) {
    // nCode stays filled after a failure, even for a new debtor whose row was not kept, so read
    // the status before using it.
    SetSaveFailure(R, E);
  }
  return R;
}

// Here the key column is FSTAD, both in the listed tables and in PRODUCTEN. A code of zero or
// below skips the check and deletes nothing.
void DeleteDebtor(TDM& Dm, int32_t nCode) {
  // As for clients: tariffs, messages and claim rows would go along through the cascades.
  if (nCode > 0 && HasReferences(Dm, "FSTAD", nCode, {"CONTRACTEN", "MSG_HDR", "DC"}))
    RaiseZq(DEBTOR_IN_USE_MSG, HC_WARNING);
  Dm.DbExecSQL(FormatUS("DELETE FROM GEMEENTEN WHERE FCODE = %d AND FCODE > 0", nCode));
}

std::string TClientContact::Name() const { return DebtorPersonName(sInitials, sPrefix, sLastname); }

// The column numbers below follow the order of this SELECT, so change both together. An unknown
// BSN gives back a contact with its default values instead of an error.
TClientContact ReadClientContact(TDM& Dm, int32_t nBSN) {
  TClientContact C;
  TSqlStatement Q(Dm.dbLocal, FormatUS("SELECT FVOORLETTERS, FVOORVOEGSEL, FGESLACHT, FHUISNR, FACHTERNAAM, "
                                       "FSTADNAAM, FPOSTCODE, FSTRAAT, FHUISLETTER, FHUISNR_EXT FROM CLIENTEN "
                                       "WHERE FBSN = %d",
                                       nBSN));
  if (!Q.Step()) return C;
  C.sInitials = Q.ColumnText(0);
  C.sPrefix = Q.ColumnText(1);
  C.nGender = Q.ColumnInt(2);
  C.nHuisNr = Q.ColumnInt(3);
  C.sLastname = Q.ColumnText(4);
  C.sTown = Q.ColumnText(5);
  C.sZipcode = Q.ColumnText(6);
  C.sStreet = Q.ColumnText(7);
  C.sHuisLetter = Q.ColumnText(8);
  C.sHuisNrExt = Q.ColumnText(9);
  return C;
}

std::string CopyFromClientQuestion(const TClientContact& C) {
  return "Alle relevante gegevens van '" + C.Name() +
         "' worden overgenomen voor de huidige debiteur.\r\rWilt u hier mee doorgaan?";
}

// Overwrites the salutation, contact and address fields and leaves type, codes, e-mail and
// declaration settings alone. The snapshot is not touched, so the next save sees the copied values
// as changes. A person's name follows from them at that save; a company keeps its own.
void ApplyClientContact(TDebtorForm& F, const TClientContact& C) {
  // Values 0 to 2 are taken over as they are; anything else, such as -1 or 3, becomes 0.
  F.nAanhef = C.nGender >= 0 && C.nGender <= 2 ? C.nGender : 0;
  F.sInitials = C.sInitials;
  F.sPrefix = C.sPrefix;
  F.sContact = C.sLastname;
  F.sPlaats = C.sTown;
  F.sPostcode = C.sZipcode;
  F.sStraat = C.sStreet;
  // Uses the same conversion as LoadDebtorForm and the tidying, so a copied number reads the same
  // as a stored one.
  F.sHuisNr = IntToStrNoZero(C.nHuisNr);
  F.sHuisLetter = C.sHuisLetter;
  F.sHuisNrExt = C.sHuisNrExt;
}
