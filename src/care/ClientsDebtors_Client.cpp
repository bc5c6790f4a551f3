// The client record: load, checks, field-by-field save and delete.
#include <exception>
#include <optional>

#include "care/ClientsDebtors.h"
#include "care/ClientsDebtors_Refusal.h"
#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "components/ZqGridCore.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DataModule_Texts.h"
#include "database/DataModule_Units.h"

using namespace clientsdebtors;

namespace {

// Day number of 30 December 1899 + 30: birth dates up to it are refused, and an empty or
// unreadable text reads as it.
constexpr int32_t kBirthDefault = 30;
constexpr uint16_t kBirthPivot = 70;


// Empty and unreadable texts both become day 30, so swapping one for the other is no change, and
// SaveClient refuses both because it wants a day above 30. Two spellings of the same date compare
// as equal.
int32_t BirthOf(const std::string& sText) { return ZqStrToDateDef(sText, dfDMY, kBirthPivot, kBirthDefault); }

// Copies the form as it stands into its own Snap, except for the debtor number, which callers must
// set themselves. Tidy the form first if the snapshot is to be compared with a tidied form.
void TakeSnapshot(TClientForm& F) {
  TClientSnapshot& S = F.Snap;
  S.nBSN = StrToIntDef(F.sBSN, 0);
  S.nGender = F.nGender;
  S.nNaamgebruik = F.nNaamgebruik;
  S.nBirth = BirthOf(F.sBirth);
  S.nDead = F.bDead ? 1 : 0;
  S.nActive = F.bActive ? 1 : 0;
  S.sFirstName = F.sFirstName;
  S.sInitials = F.sInitials;
  S.sPrefix = F.sPrefix;
  S.sLastname = F.sLastname;
  S.sPrefix2 = F.sPrefix2;
  S.sLastname2 = F.sLastname2;
  S.sTown = F.sTown;
  S.sZipcode = F.sZipcode;
  S.sStreet = F.sStreet;
  S.sHuisNr = F.sHuisNr;
  S.sHuisLetter = F.sHuisLetter;
  S.sHuisNrExt = F.sHuisNrExt;
  S.sRemarks = F.sRemarks;
}

// Whether the tidied form differs from what was loaded or last saved.
bool DiffersFromSnapshot(const TClientForm& F) {
  const TClientSnapshot& S = F.Snap;
  // Debtor number and birth date are compared by value, so "007" equals a stored 7. The BSN is
  // left out because a stored client is saved under the BSN in its snapshot, whatever the text
  // field holds.
  return StrToIntDef(F.sDebNr, 0) != S.nDebNr || F.nGender != S.nGender || F.nNaamgebruik != S.nNaamgebruik ||
         BirthOf(F.sBirth) != S.nBirth || (F.bDead ? 1 : 0) != S.nDead || (F.bActive ? 1 : 0) != S.nActive ||
         F.sFirstName != S.sFirstName || F.sInitials != S.sInitials || F.sPrefix != S.sPrefix ||
         F.sLastname != S.sLastname || F.sPrefix2 != S.sPrefix2 || F.sLastname2 != S.sLastname2 ||
         F.sTown != S.sTown || F.sZipcode != S.sZipcode || F.sStreet != S.sStreet || F.sHuisNr != S.sHuisNr ||
         F.sHuisLetter != S.sHuisLetter || F.sHuisNrExt != S.sHuisNrExt || F.sRemarks != S.sRemarks;
}

}  // namespace

std::string UnsavedChangesText(const std::string& sPrevLabel) {
  return std::string(UNSAVED_CHANGES_NOTICE) + "\r" + sPrevLabel;
}

// Rows with a BSN of zero or below stay out of the list. Both name columns are written by
// SaveClient, so the order is only as fresh as its last save of each client.
std::string ClientListSql(bool bActiveOnly) {
  return std::string("SELECT FDISPLAYNAAM, FBSN FROM CLIENTEN WHERE FBSN > 0 ") + (bActiveOnly ? "AND FAAN > 0" : "") +
         " ORDER BY FSORTNAAM";
}

TClientForm NewClientForm(TDM& Dm) {
  TClientForm F;
  // A proposal only: SaveClient looks for duplicates again, since the user may change the number
  // or another client may have taken it by then.
  F.sDebNr = std::to_string(Dm.GetNextDebiteurNr());
  TakeSnapshot(F);
  // No number is stored yet, so the proposed one must not pass as a stored value.
  F.Snap.nDebNr = 0;
  return F;
}

// Fills the form with the texts as stored but builds its snapshot from a tidied copy, because
// SaveClient tidies the form before comparing the two. The BSN must belong to an existing row.
TClientForm LoadClientForm(TDM& Dm, int32_t nBSN) {
  TSqlStatement Q(Dm.dbLocal, FormatUS("SELECT * FROM CLIENTEN WHERE FBSN = %d", nBSN));
  LogAssert(Q.Step(), "InitClientDetails called for invalid BSN");
  // Columns are looked up by name, so the column order behind SELECT * does not matter here.
  auto Int = [&Q](const char* s) { return Q.ColumnInt(Q.ColumnIndex(s)); };
  auto Str = [&Q](const char* s) { return Q.ColumnText(Q.ColumnIndex(s)); };
  LogAssert(Int("FBSN") == nBSN, "InitClientDetails read record with bad BSN");
  TClientForm F;
  F.sBSN = BsnToStr(nBSN);
  F.sDebNr = std::to_string(Int("FDEBITEURNR"));
  F.nGender = Int("FGESLACHT");
  F.sFirstName = Str("FVOORNAAM");
  F.sInitials = Str("FVOORLETTERS");
  F.sPrefix = Str("FVOORVOEGSEL");
  F.sLastname = Str("FACHTERNAAM");
  F.sPrefix2 = Str("FVOORVOEGSEL2");
  F.sLastname2 = Str("FACHTERNAAM2");
  F.nNaamgebruik = Int("FNAAMGEBRUIK");
  F.sBirth = ZqDateToStr(Int("FGEBOORTEDATUM"), dfDMY);
  F.sTown = Str("FSTADNAAM");
  F.sZipcode = Str("FPOSTCODE");
  F.sStreet = Str("FSTRAAT");
  F.sHuisNr = IntToStrNoZero(Int("FHUISNR"));
  F.sHuisLetter = Str("FHUISLETTER");
  F.sHuisNrExt = Str("FHUISNR_EXT");
  F.bDead = Int("FOVERLEDEN") > 0;
  F.bActive = Int("FAAN") > 0;
  F.sRemarks = Str("FREMARKS");
  // Loaded for the form only: it is not part of the snapshot, and SaveClient does not write it.
  F.sExtRemarks = Str("FEXT_REMARKS");
  // The stored values as the save tidies them, so a stored "a" that the form shows as "A"
  // is no change.
  TClientForm Tidy = F;
  TidyClientForm(Tidy);
  TakeSnapshot(Tidy);
  F.Snap = Tidy.Snap;
  // TakeSnapshot skips the debtor number, while DiffersFromSnapshot does compare it.
  F.Snap.nDebNr = StrToIntDef(F.sDebNr, 0);
  return F;
}

// Brings the form into the shape in which it is stored and compared. Load and save must both go
// through here, or an untouched client would look changed.
void TidyClientForm(TClientForm& F) {
  for (std::string* p : {&F.sBSN, &F.sDebNr, &F.sFirstName, &F.sPrefix, &F.sLastname, &F.sPrefix2, &F.sLastname2,
                         &F.sStreet, &F.sHuisNr, &F.sHuisNrExt})
    *p = TrimLowChars(*p);
  // Typed as " j. p. " the initials become "JP": trimmed, put in capitals, then stripped of spaces
  // and full stops.
  F.sInitials = RemoveChars(UpperAscii(TrimLowChars(F.sInitials)), " .");
  F.sZipcode = TidyPostcode(F.sZipcode);
  F.sHuisLetter = UpperAscii(TrimLowChars(F.sHuisLetter));
  // A house number is stored as a number: written the way it reads back.
  int32_t nHuisNr = 0;
  // "012" becomes "12". A text that is no number, or a negative one, stays as typed so that
  // SaveClient can refuse it.
  if (TryStrToInt(F.sHuisNr, nHuisNr) && nHuisNr >= 0) F.sHuisNr = IntToStrNoZero(nHuisNr);
}

// Tidies the form, checks it, then passes each field with its old and new value to the update
// helpers. With bSave false the same path runs without a transaction or insert, and status 1 then
// means there is something to save. Status 0 means nothing to do, 2 a refusal or failure.
TClientSaveResult SaveClient(TDM& Dm, TClientForm& F, bool bSave) {
  TClientSaveResult R;
  TidyClientForm(F);
  // A form with neither BSN nor last name counts as not filled in and ends with status 0, without
  // a message.
  if (F.sBSN.empty() && F.sLastname.empty()) return R;
  // A stored client shows as it was stored, whatever an older version or a changed list left
  // in it: untouched, it is nothing to save and nothing to refuse.
  if (F.IsStored() && !DiffersFromSnapshot(F)) return R;
  try {
    const int32_t nDebNr = StrToIntDef(F.sDebNr, 0);
    int32_t nBSN = 0, nOwn = 0;
    const bool bNew = !F.IsStored();
    // The key of a stored client comes from the snapshot. nOwn is the number of rows that may
    // already hold the debtor number: its own row for a stored client, none for a new one.
    if (!bNew) {
      nBSN = F.Snap.nBSN;
      nOwn = 1;
      if (Dm.DbGetInt(FormatUS("SELECT COUNT(*) FROM CLIENTEN WHERE FDEBITEURNR = %d AND FBSN <> %d", nDebNr, nBSN)) >
          0)
        Refuse(TClientField::cfDebNr, "Dit debiteurnummer wordt al door een andere cliënt gebruikt!");
    } else {
      nBSN = StrToIntDef(F.sBSN, 0);
      if (!IsValidBSN(nBSN)) Refuse(TClientField::cfBSN, "Voer eerst een geldig BSN in!");
      if (Dm.DbGetInt(FormatUS("SELECT COUNT(*) FROM CLIENTEN WHERE FBSN = %d AND FBSN > 0", nBSN)) > 0)
        Refuse(TClientField::cfBSN, "Een cliënt met deze BSN bestaat al!");
    }
    // Set once the BSN is accepted, so a later refusal still reports which client it concerns.
    R.nBSN = nBSN;
    if (nDebNr < 1) Refuse(TClientField::cfDebNr, "Voer een geldig debiteurnummer in!");
    // A stored client that keeps number 12 finds one row, and 1 > 1 lets it pass. A new client
    // that asks for 12 finds the same row, and 1 > 0 refuses it.
    if (Dm.DbGetInt(FormatUS("SELECT COUNT(*) FROM CLIENTEN WHERE FDEBITEURNR = %d", nDebNr)) > nOwn)
      Refuse(TClientField::cfDebNr, "Een cliënt met dit debiteurnummer bestaat al!");
    if (F.nGender < 0) Refuse(TClientField::cfGender, "Specificeer het geslacht!");
    if (F.sLastname.empty()) Refuse(TClientField::cfLastname, "Voer de eigen achternaaam in!");
    const int32_t nBirth = BirthOf(F.sBirth);
    // Today is still accepted. At the low end day 31 is the first to pass, as day 30 also stands
    // for an empty or unreadable text.
    if (nBirth > ZqToday() || nBirth <= kBirthDefault)
      Refuse(TClientField::cfBirth, "Voer geldige Geboortedatum in!");
    int32_t nHuisNr = 0;
    // An empty house number is allowed and leaves nHuisNr at 0, which is what gets stored.
    if (!F.sHuisNr.empty() && (!TryStrToInt(F.sHuisNr, nHuisNr) || nHuisNr < 0))
      Refuse(TClientField::cfHuisNr, "Voer een geldig huisnummer in!");
    // Only a save applies the rule: a check must not change what the screen shows.
    if (bSave && F.sLastname2.empty()) F.nNaamgebruik = 1;

    // Written as a whole, so a failing statement leaves neither a half client nor a
    // snapshot that no longer matches the database.
    TClientSnapshot S = F.Snap;
    // Stays empty for a check. It lives inside the try block, so after an exception it is
    // destroyed, uncommitted, before the handler runs.
    std::optional<TSqlTransaction> Tr;
    if (bSave) Tr.emplace(Dm.StartNestedTransaction("client_save"));
    bool bChanged = false;
    if (bNew) {
      R.nStatus = 1;
      R.bWasNew = true;
      if (bSave) {
        Dm.DbExecSQL(FormatUS("INSERT INTO CLIENTEN (FBSN, FDEBITEURNR) VALUES (%d, %d)", nBSN, nDebNr));
        // From here on the snapshot is the row as inserted.
        S = TClientSnapshot{};
        // These values must match what the insert leaves in the row, because the updates below
        // receive them as the old values. If the table's defaults change, change them here too.
        S.nBSN = nBSN;
        S.nDebNr = nDebNr;
        S.nGender = 1;
        S.nNaamgebruik = 0;
      }
    }
    // The value the helper returns becomes the new old value in S, the working copy that replaces
    // the form's snapshot only after the commit.
    auto UpdInt = [&](const char* sFld, int32_t& nOld, int32_t nNew) {
      nOld = Dm.UpdateClientFieldInt(nBSN, sFld, nOld, nNew, bSave, bChanged);
    };
    auto UpdStr = [&](const char* sFld, std::string& sOld, const std::string& sNew) {
      sOld = Dm.UpdateClientFieldStr(nBSN, sFld, sOld, sNew, bSave, bChanged);
    };
    UpdInt("FDEBITEURNR", S.nDebNr, nDebNr);
    UpdInt("FGESLACHT", S.nGender, F.nGender);
    UpdInt("FNAAMGEBRUIK", S.nNaamgebruik, F.nNaamgebruik);
    UpdInt("FGEBOORTEDATUM", S.nBirth, nBirth);
    UpdInt("FOVERLEDEN", S.nDead, F.bDead ? 1 : 0);
    UpdInt("FAAN", S.nActive, F.bActive ? 1 : 0);
    UpdStr("FVOORNAAM", S.sFirstName, F.sFirstName);
    UpdStr("FVOORLETTERS", S.sInitials, F.sInitials);
    UpdStr("FVOORVOEGSEL", S.sPrefix, F.sPrefix);
    UpdStr("FACHTERNAAM", S.sLastname, F.sLastname);
    UpdStr("FVOORVOEGSEL2", S.sPrefix2, F.sPrefix2);
    UpdStr("FACHTERNAAM2", S.sLastname2, F.sLastname2);
    UpdStr("FSTADNAAM", S.sTown, F.sTown);
    UpdStr("FPOSTCODE", S.sZipcode, F.sZipcode);
    UpdStr("FSTRAAT", S.sStreet, F.sStreet);
    // The snapshot holds the house number as text and the column holds a number, so the old value
    // goes through a local and the text is copied by hand. Going from an empty text to "12" passes
    // 0 and 12.
    if (S.sHuisNr != F.sHuisNr) {
      int32_t nOldNr = StrToIntDef(S.sHuisNr, 0);
      UpdInt("FHUISNR", nOldNr, nHuisNr);
      bChanged = true;
      if (bSave) S.sHuisNr = F.sHuisNr;
    }
    UpdStr("FHUISLETTER", S.sHuisLetter, F.sHuisLetter);
    UpdStr("FHUISNR_EXT", S.sHuisNrExt, F.sHuisNrExt);
    UpdStr("FREMARKS", S.sRemarks, F.sRemarks);
    if (bChanged && R.nStatus == 0) R.nStatus = 1;
    // Both names are derived from several fields, so any change rebuilds them, after the name
    // usage has its final value. The last argument selects the sort form.
    if (bSave && R.nStatus == 1) {
      R.sDisplay = FormatClientnaam(F.sFirstName, F.sInitials, F.sPrefix, F.sLastname, F.sPrefix2, F.sLastname2,
                                    F.nNaamgebruik, false);
      const std::string sSort = FormatClientnaam(F.sFirstName, F.sInitials, F.sPrefix, F.sLastname, F.sPrefix2,
                                                 F.sLastname2, F.nNaamgebruik, true);
      Dm.DbExecSQL(FormatUS("UPDATE CLIENTEN SET FDISPLAYNAAM = :P, FSORTNAAM = :P2 WHERE FBSN = %d", nBSN),
                   {R.sDisplay, sSort});
    }
    // The commit comes before the snapshot is replaced: if it throws, the form still compares with
    // the old row.
    if (Tr) Tr->Commit();
    if (bSave) F.Snap = S;
  } catch (const std::exception& E) {
    // Turns refusals and database errors alike into status 2. sDisplay may already be filled by
    // then, so callers must look at the status first.
    SetSaveFailure(R, E);
  }
  return R;
}

// Looks for rows that hold the key directly, then for rows that hang on one of its products.
// sOwnWhere must name the key column both in the direct tables and in PRODUCTEN. A product without
// such rows does not count as a reference.
bool HasReferences(TDM& Dm, const char* sOwnWhere, int32_t nKey, std::initializer_list<const char*> DirectTables) {
  for (const char* sTable : DirectTables)
    if (Dm.DbGetInt(FormatUS("SELECT COUNT(*) FROM %s WHERE %s = %d", sTable, sOwnWhere, nKey)) > 0) return true;
  for (const char* sTable : {"UREN", "MSG_PROD", "MSG_PROD_303_LINE", "PROD_PERIOD_REMARKS", "PROD_SCORES",
                             "MEXTRA_LINKS"})
    if (Dm.DbGetInt(FormatUS("SELECT COUNT(*) FROM %s WHERE FPROD IN (SELECT FID FROM PRODUCTEN WHERE %s = %d)", sTable,
                             sOwnWhere, nKey)) > 0)
      return true;
  return false;
}

// A key of zero or below skips the reference check, and the condition in the DELETE then matches
// no row.
void DeleteClient(TDM& Dm, int32_t nBSN) {
  // The stored foreign keys cascade from a client to its claim rows and message rows; those
  // must stop the delete instead of going along unasked.
  if (nBSN > 0 && HasReferences(Dm, "FBSN", nBSN, {"DC", "MSG_CLIENT", "MEXTRA_LINKS"}))
    RaiseZq(CLIENT_IN_USE_MSG, HC_WARNING);  // a rule refusal, as the others
  Dm.DbExecSQL(FormatUS("DELETE FROM CLIENTEN WHERE FBSN = %d AND FBSN > 0", nBSN));
}
