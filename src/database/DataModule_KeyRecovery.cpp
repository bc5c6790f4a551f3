// The recovery copy of the database key: chosen with the extra backup folder, put beside
// every extra backup, and used by a start whose key does not open the administration.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>
#include <sqlite3.h>

#include "components/ZQLogUtils.h"
#include "components/ZQUtils_Files.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DbKeyRecovery.h"
#include "platform/os/ZqOsFiles.h"

namespace fs = std::filesystem;

namespace {

const char* kCaption = "Tovenlark herstelwachtwoord";
// Both callers in ChooseKeyRecoveryPassword add a sentence telling when the sealed copy reaches
// the extra backups, so this text must stay complete on its own.
const char* kPasswordChosen = "Het herstelwachtwoord is gekozen. Bewaar het buiten deze computer.";
const char* kWrongPassword = "Het herstelwachtwoord is onjuist. Er is niets gewijzigd.";

// A variable that exists but is empty counts as not set, so a start then goes on to recovery as if
// it were absent.
bool EnvKeySet() {
  const char* p = std::getenv(DB_KEY_ENV);
  return p != nullptr && *p != '\0';
}

// The error_code form makes an unreachable or malformed path answer false instead of throwing in
// the middle of a recovery.
bool IsFile(const std::string& s) {
  std::error_code ec;
  return fs::is_regular_file(s, ec);
}

// The id its files give: the start backups first, they are never held open.
std::string AdministrationIdIn(const std::string& sDbDir, const std::string& sKey) {
  // The first file that gives a non-empty id ends the search. A numbered backup that is absent or
  // gives no id under this key just passes the turn to the next one.
  for (int i = 1; i <= TDM::START_BACKUP_COUNT; ++i)
    if (std::string sId = DbAdministrationIdOf(TDM::StartBackupName(sDbDir, i), sKey); !sId.empty()) return sId;
  // The result may still be empty, and callers must read that as "unknown", never as an id to
  // compare with.
  return DbAdministrationIdOf((fs::path(sDbDir) / DB_FILE_NAME).string(), sKey);
}

// Another administration of this computer's MultiSetup, with the key it opens with.
struct TOtherAdministration {
  // sDir is the administration's own folder, with its database one level down in DB. sId stays
  // empty when none of its files gives an id under sKey.
  std::string sName, sDir, sKey, sId;
  bool bOwnKey = false;  // else the installation's key, which several may share
};

// Scans the folders under the MultiSetup directory, skipping sSelf, and pairs each with its key
// and id. Without a MultiSetup directory the list is empty, so the loops over it in
// RefuseOtherAdministration refuse nothing.
std::vector<TOtherAdministration> OtherAdministrations(const std::string& sMultiDir, const std::string& sIniDir,
                                                       const std::string& sSelf) {
  std::vector<TOtherAdministration> v;
  if (sMultiDir.empty()) return v;
  std::error_code ec;
  // Errors go into ec rather than being thrown: a directory that can't be read ends the loop, and
  // the administrations found up to there are still used.
  for (fs::directory_iterator it(sMultiDir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ec2;
    TOtherAdministration A;
    A.sName = it->path().filename().string();
    if (!it->is_directory(ec2) || A.sName == sSelf) continue;
    A.sDir = it->path().string();
    const std::string sOwn = OwnKeyDirOf(sIniDir, A.sName);
    // Having an own key takes both a key folder apart from the installation's and a key configured
    // in it. Otherwise the administration is read with the installation's key, which by itself
    // proves no ownership.
    A.bOwnKey = sOwn != sIniDir && DbKeyIsConfigured(sOwn);
    try {
      A.sKey = ReadDbSecrets(A.bOwnKey ? sOwn : sIniDir).sPageKey;
    } catch (const std::exception&) {
      continue;  // a key file others may read opens nothing
    }
    // An entry without an id is kept as well, because an own key can identify the administration
    // without one.
    A.sId = AdministrationIdIn((it->path() / "DB").string(), A.sKey);
    v.push_back(std::move(A));
  }
  // Directory order is unspecified; sorting by name makes the matching, and so the name in a
  // refusal, the same on every run.
  std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.sName < b.sName; });
  return v;
}

// Ends the recovery by raising. The text promises that no key and no recovery copy was written, so
// it may only be called before the first write in RecoverKeyForStart.
[[noreturn]] void RaiseNotThisAdministration(const std::string& sDbFile, const std::string& sThis,
                                             const std::string& sOther, const std::string& sWhatToDo) {
  LogFmt(llWarning, "The database of administration %s holds %s: no key recovered", sThis, sOther);
  RaiseZq("De database van de administratie \"" + sThis + "\" is een backup van " + sOther + ":\r\r" + sDbFile +
          "\r\rTovenlark opent die niet als \"" + sThis +
          "\": er is geen sleutel en geen herstelkopie geschreven.\r\r" + sWhatToDo);
}

}  // namespace

// Names only the place of the key, never the key itself. It serves as the explanation above the
// password question in PlaceKeyRecoveryCopy.
std::string TDM::KeyWhereaboutsText() const {
  const std::string sWhere =
      EnvKeySet() ? std::string("in de omgevingsvariabele ") + DB_KEY_ENV + " van deze computer"
                  : "op deze computer in het bestand " + (fs::path(KeyDir()) / DB_KEY_FILE_NAME).string();
  return "De sleutel van deze administratie staat " + sWhere +
         ", en zonder die sleutel kan geen backup geopend worden: op een andere computer alleen met de herstelkopie "
         "naast de extra backups en het herstelwachtwoord.";
}

// Returns true only once a password is accepted and the page key is sealed with it. With
// bUntilSaved the sealed copy waits in m_sPendingRecoveryCopy for WritePendingRecoveryCopy;
// otherwise it goes to the key folder at once.
bool TDM::ChooseKeyRecoveryPassword(const std::string& sExplanation, bool bUntilSaved) {
  // Only decides whether the question adds that cancelling keeps the present password; a new
  // choice replaces the old copy either way.
  const bool bHasOne = !ReadKeyRecoveryCopyOf(KeyDir(), m_Secrets.sPageKey).empty();
  if (!ShellServices().ConfirmOkCancel(
          sExplanation + Format("\r\rKies nu een herstelwachtwoord van minstens %d tekens. Naast de extra backups "
                                "komt een kopie van de sleutel die alleen met dit wachtwoord te openen is. Bewaar het "
                                "wachtwoord buiten deze computer: Tovenlark bewaart het nergens.",
                                static_cast<int>(RECOVERY_PASSWORD_MIN_CHARS)) +
          (bHasOne ? "\r\rMet Annuleren blijft het huidige herstelwachtwoord gelden." : "")))
    return false;
  // A refused password or a repeat that differs leads to a warning and a new question, so
  // cancelling is the only way out without a password.
  for (;;) {
    std::string sPassword, sRepeat;
    if (!ShellServices().AskNewPassword(kCaption, "Kies een herstelwachtwoord voor de sleutel:", sPassword, sRepeat))
      return false;
    const std::string sProblem = RecoveryPasswordProblem(sPassword, sRepeat);
    if (!sProblem.empty()) {
      ShellServices().ShowWarning(sProblem);
      continue;
    }
    // The password lives only in this loop's local variables. What is kept is the page key sealed
    // with it, labelled with this administration's id and name.
    const std::string sSealed = KeyRecoveryCopyFor(ZqSealSecret(m_Secrets.sPageKey, sPassword), ThisKeyOwner());
    if (bUntilSaved) {
      m_sPendingRecoveryCopy = sSealed;
      Log("Recovery password chosen: its copy of the key is written when the settings are saved");
      ShellServices().ShowInformation(kPasswordChosen + std::string(" De herstelkopie van de sleutel komt naast de "
                                                                    "extra backups zodra u de instellingen opslaat."));
      return true;
    }
    // A copy still waiting from an earlier choice would otherwise overwrite this one at the next
    // save and bring the earlier password back.
    m_sPendingRecoveryCopy.clear();
    WriteKeyRecoveryCopy(KeyDir(), sSealed);
    Log("Recovery password chosen: the sealed copy of the key is kept beside the key file");
    ShellServices().ShowInformation(kPasswordChosen + std::string(" De herstelkopie van de sleutel komt naast de "
                                                                  "extra backups."));
    return true;
  }
}

// Does nothing unless a choice is waiting. The pending text is cleared after the write, so a write
// that throws leaves it in place for another attempt.
void TDM::WritePendingRecoveryCopy() {
  if (m_sPendingRecoveryCopy.empty()) return;
  WriteKeyRecoveryCopy(KeyDir(), m_sPendingRecoveryCopy);
  m_sPendingRecoveryCopy.clear();
  Log("Recovery copy of the key kept beside the key file, with the settings");
}

// Brings the copy in the key folder and the one beside the extra backups in line: only there, it
// is fetched; only here, it is placed; in neither, the user is asked for a password. A folder that
// doesn't exist is passed over without a message.
void TDM::PlaceKeyRecoveryCopy(const std::string& sBakDir) {
  std::error_code ec;
  if (!fs::is_directory(sBakDir, ec)) return;
  try {
    const std::string& sKey = m_Secrets.sPageKey;
    std::string sHere = ReadKeyRecoveryCopyOf(KeyDir(), sKey);
    const std::string sThere = ReadKeyRecoveryCopyOf(sBakDir, sKey);
    if (sHere.empty() && !sThere.empty()) {
      // Another workstation of this administration chose the password: this one keeps its copy too.
      WriteKeyRecoveryCopy(KeyDir(), sThere);
      return;
    }
    if (sHere.empty()) {
      // An installation from before the recovery copy: the question comes at every end until answered.
      if (!ChooseKeyRecoveryPassword("Naast de extra backups in " + sBakDir +
                                     " ligt nog geen herstelkopie van de sleutel.\r\r" + KeyWhereaboutsText())) {
        LogFmt(llWarning, "No recovery copy of the database key beside the extra backups in %s: no password chosen",
               sBakDir);
        return;
      }
      // The chooser reports only yes or no, so the sealed text has to be read back from the key
      // folder.
      sHere = ReadKeyRecoveryCopyOf(KeyDir(), sKey);
    }
    // Beside the extra backups it names this administration, whatever the copy here names
    // (one key may be shared by several administrations).
    const std::string sWanted = KeyRecoveryCopyFor(sHere, ThisKeyOwner());
    // If both places hold a copy, the one here wins, which is how a newly chosen password reaches
    // the backup folder. An identical copy is not written again.
    if (sThere != sWanted) {
      WriteKeyRecoveryCopy(sBakDir, sWanted);
      LogFmt("Recovery copy of the database key written to %s", KeyRecoveryFileIn(sBakDir));
    }
  } catch (const std::exception& E) {
    // A failure is logged and goes no further, so it can't break off the work of the caller.
    LogFmt(llError, "Recovery copy of the database key not written to %s (E=%s)", sBakDir, std::string(E.what()));
  }
}

// Returns the full path of an existing recovery copy, or an empty string when the user cancels
// either dialog. A folder without a copy gives a warning listing the places searched, then the
// question returns.
std::string TDM::AskForKeyRecoveryCopy(const std::string& sDbFile) {
  std::string sStartDir = DbDir();
  for (;;) {
    if (!ShellServices().ConfirmOkCancel(
            "De sleutel van deze computer past niet bij de Tovenlark administratie:\r\r" + sDbFile +
            "\r\rKomt de administratie of de backup van een andere computer, wijs dan de map aan met de herstelkopie "
            "van de sleutel (\"" +
            KEY_RECOVERY_FILE_NAME +
            "\", naast de extra backups). Met het herstelwachtwoord opent Tovenlark de administratie dan.\r\r"
            "Wilt u die map nu aanwijzen?"))
      return {};
    std::string sDir;
    if (!ShellServices().ChooseFolder(
            Format("Selecteer de map met de herstelkopie van de sleutel (\"%s\")", KEY_RECOVERY_FILE_NAME), sStartDir,
            sDir) ||
        sDir.empty())
      return {};
    // The extra backups go to a "TovenlarkBackup" folder inside the one the office chose.
    const std::vector<std::string> Places = KeyRecoveryPlacesIn(sDir);
    for (const std::string& sPlace : Places)
      if (const std::string sFile = KeyRecoveryFileIn(sPlace); IsFile(sFile)) return sFile;
    std::string sLooked;
    for (const std::string& sPlace : Places) sLooked += "\r" + sPlace;
    ShellServices().ShowWarning("In de onderstaande mappen staat geen herstelkopie van de sleutel (\"" +
                                std::string(KEY_RECOVERY_FILE_NAME) + "\"):\r" + sLooked);
    // The next folder dialog opens where the user last looked instead of at the database folder.
    sStartDir = sDir;
  }
}

// True means the key file is written and m_Secrets reloaded; false means no key was recovered, and
// a refusal raises. The mask keeps SQLite's primary code: an extended 266 (a read error) becomes
// 10, which is not SQLITE_NOTADB, so no recovery starts.
bool TDM::RecoverKeyForStart(int nResultCode, const std::string& sDbFile) {
  // Only a first page this key does not decode, and once per start.
  if (m_bKeyRecoveryTried || (nResultCode & 0xff) != SQLITE_NOTADB) return false;
  // Set before any question is asked, so cancelling also uses up the one attempt of this start.
  m_bKeyRecoveryTried = true;
  if (EnvKeySet()) {
    Log(llWarning, "The key from the environment does not open the database; no key file is recovered");
    return false;
  }
  // Another administration of this computer whose key opens it: told by its name, whatever
  // lies beside it.
  RefuseOtherAdministration(sDbFile, "", std::nullopt);
  // A copy lying beside the database is taken directly, without the check of the start backups or
  // the question for a folder.
  std::string sCopy = KeyRecoveryFileIn(DbDir());
  if (!IsFile(sCopy)) {
    // A backup that opens with this key: the file is damaged, not of another computer.
    for (int i = 1; i <= START_BACKUP_COUNT; ++i)
      if (DbKeyOpensFile(StartBackupName(DbDir(), i), m_Secrets.sPageKey))
        return false;
    sCopy = AskForKeyRecoveryCopy(sDbFile);
    if (sCopy.empty()) return false;
  }
  // Only a wrong password comes round again; cancelling, an unusable copy or a key that doesn't
  // fit leaves the loop with false.
  for (;;) {
    std::string sPassword, sKey;
    std::optional<TKeyOwner> Owner;
    if (!ShellServices().AskPassword(kCaption, "Herstelwachtwoord van de sleutel:", sPassword)) return false;
    const TZqSealOpen Res = OpenKeyRecoveryCopy(sCopy, sPassword, sKey, &Owner);
    if (Res == TZqSealOpen::soWrongPassword) {
      Log(llWarning, "Recovery copy of the key: wrong password");
      ShellServices().ShowWarning(kWrongPassword);
      continue;
    }
    if (Res == TZqSealOpen::soDamaged || Res == TZqSealOpen::soUnknownVersion) {
      LogFmt(llWarning, "Recovery copy of the key %s not usable (%s)", sCopy,
             std::string(Res == TZqSealOpen::soDamaged ? "damaged" : "unknown version"));
      ShellServices().ShowWarning(
          (Res == TZqSealOpen::soDamaged
               ? "De herstelkopie van de sleutel is beschadigd en kan niet gebruikt worden:\r\r" + sCopy
               : "De herstelkopie van de sleutel is gemaakt door een nieuwere versie van Tovenlark:\r\r" + sCopy +
                     "\r\rInstalleer de nieuwste versie van Tovenlark op deze computer.") +
          "\r\rEr is niets gewijzigd.");
      return false;
    }
    // The key this computer has already: the file itself is at fault.
    if (sKey == m_Secrets.sPageKey) return false;
    // The key must prove itself on the database before anything is written, so a copy from
    // elsewhere can't replace a working key file.
    if (!DbKeyOpensFile(sDbFile, sKey)) {
      Log(llWarning, "The recovered key does not open the database either");
      ShellServices().ShowWarning("De herstelkopie hoort bij een andere administratie: ook die sleutel past niet bij "
                                  "dit bestand.\r\r" + sDbFile + "\r\rEr is niets gewijzigd.");
      return false;
    }
    // Raises when the database belongs to another administration. It has to stay ahead of the
    // folder creation and the writes below.
    RefuseOtherAdministration(sDbFile, sKey, Owner);
    std::string sSealed = ReadKeyRecoveryCopyOf(fs::path(sCopy).parent_path().string(), sKey);
    // The sealed key stays as it is, so the password still fits; only the label changes to this
    // database's id and this administration's name. Without an id the label of the source copy is
    // kept.
    if (const std::string sId = DbAdministrationIdOf(sDbFile, sKey); !sSealed.empty() && !sId.empty())
      sSealed = KeyRecoveryCopyFor(sSealed, {sId, m_sAdministration});
    // Into this administration's own key file: another administration of this computer that
    // shares the installation's key keeps it.
    if (const int nErr = ZqCreateOwnerDirs(OwnKeyDir()))
      RaiseZq(Format("Kan map niet aanmaken: %s (%s)", OwnKeyDir(), std::generic_category().message(nErr)));
    WriteRecoveredDbKeyFile(OwnKeyDir(), sKey);
    // Switched only after the key file exists, since the copy, the reload and the message below
    // all go through KeyDir().
    m_sKeyDir = OwnKeyDir();
    // This computer's extra backups get the same copy, with the same password.
    if (!sSealed.empty()) WriteKeyRecoveryCopy(KeyDir(), sSealed);
    // Must come before RestartSyncThread, which would otherwise start again on the old key.
    m_Secrets = ReadDbSecrets(KeyDir());
    LogFmt(llWarning, "Database key recovered from %s and written to the key file", sCopy);
    ShellServices().ShowInformation("De sleutel van de administratie is hersteld en bewaard in het bestand:\r\r" +
                                    (fs::path(KeyDir()) / DB_KEY_FILE_NAME).string());
    // The sync thread was made with the old key.
    RestartSyncThread();
    return true;
  }
}

// Returns normally when the database may be used here and raises when it may not. With an empty
// sKey it tries the keys of the other administrations on the file; with a recovered key it
// compares ids and the owner named in the copy.
void TDM::RefuseOtherAdministration(const std::string& sDbFile, const std::string& sKey,
                                    const std::optional<TKeyOwner>& CopyOwner) {
  const std::vector<TOtherAdministration> Others = OtherAdministrations(m_sMultiSetupDir, m_sIniDir, m_sAdministration);
  auto RaiseOurs = [&](const TOtherAdministration& A) {
    RaiseNotThisAdministration(
        sDbFile, m_sAdministration, "de administratie \"" + A.sName + "\" van deze computer",
        "Zet in de map DB van \"" + m_sAdministration + "\" een backup van \"" + m_sAdministration +
            "\" zelf terug (uit die map DB of uit de extra backup map van \"" + m_sAdministration +
            "\"). Een backup van \"" + A.sName + "\" hoort in de map DB van \"" + A.sName + "\":\r" +
            (fs::path(A.sDir) / "DB").string());
  };
  if (sKey.empty()) {
    for (const TOtherAdministration& A : Others) {
      // A key equal to ours is skipped, as it has already failed on this file.
      if (A.sKey == m_Secrets.sPageKey || !DbKeyOpensFile(sDbFile, A.sKey)) continue;
      // The installation's key may be several administrations': the id tells which.
      const std::string sId = DbAdministrationIdOf(sDbFile, A.sKey);
      // An own key settles the owner unless an id match below names another. With the
      // installation's key pOwner starts null, so if no id matches, nothing is refused and the
      // next key is tried.
      const TOtherAdministration* pOwner = A.bOwnKey ? &A : nullptr;
      for (const TOtherAdministration& B : Others)
        if (!sId.empty() && B.sId == sId) pOwner = &B;
      if (pOwner) RaiseOurs(*pOwner);
    }
    return;
  }
  const std::string sId = DbAdministrationIdOf(sDbFile, sKey);
  // An equal key counts only when it is the other's own; under a shared key the ids must match,
  // and an empty id matches nothing.
  for (const TOtherAdministration& A : Others)
    if ((A.bOwnKey && A.sKey == sKey) || (!sId.empty() && A.sId == sId)) RaiseOurs(A);
  // Both ids must be known before they can contradict each other, so a copy without an id passes
  // on to the checks below.
  if (CopyOwner && !CopyOwner->sId.empty() && !sId.empty() && CopyOwner->sId != sId) {
    Log(llWarning, "The recovery copy names another administration than the database: no key recovered");
    RaiseZq("De herstelkopie van de sleutel hoort bij een andere administratie" +
            (CopyOwner->sName.empty() ? std::string() : " (\"" + CopyOwner->sName + "\")") +
            " dan de database:\r\r" + sDbFile +
            "\r\rGebruik de herstelkopie die naast de backups van deze administratie ligt. Er is geen sleutel en "
            "geen herstelkopie geschreven.");
  }
  // Only a MultiSetup has other administrations to take this one's place.
  if (m_sAdministration.empty() || sId.empty()) return;
  // Read with the key from before the recovery. The database itself doesn't open with that key, so
  // in practice the start backups are what can still tell whose folder this is.
  const std::string sOwnId = AdministrationIdIn(DbDir(), m_Secrets.sPageKey);
  // A backup of this administration, or the first data of one that has none of its own here.
  if (sOwnId.empty() || sOwnId == sId) return;
  // The same administration from another computer, put in place of the one made here first.
  if (CopyOwner && CopyOwner->sName == m_sAdministration) return;
  // Reached when this folder's own backups carry a different id and the copy doesn't bear this
  // administration's name.
  RaiseNotThisAdministration(
      sDbFile, m_sAdministration,
      CopyOwner && !CopyOwner->sName.empty() ? "de administratie \"" + CopyOwner->sName + "\" van een andere computer"
                                              : std::string("een andere administratie, van een andere computer"),
      "Zet in de map DB van \"" + m_sAdministration + "\" een backup van \"" + m_sAdministration +
          "\" zelf terug, met de herstelkopie uit de extra backup map van \"" + m_sAdministration + "\".");
}

// Queries SETTINGS, so it needs an opened database. RecoverKeyForStart runs without one and builds
// the owner from the id in the file instead.
TKeyOwner TDM::ThisKeyOwner() {
  return {DbGetStrDef("SELECT FUUID FROM SETTINGS", ""), m_sAdministration};
}

// Without a running sync thread there is nothing to replace. The write guard is taken away first,
// and the wait comes before the reset so the object isn't destroyed under a thread still at work.
void TDM::RestartSyncThread() {
  if (!m_DBSync) return;
  SetWriteGuard(nullptr);
  m_DBSync->Terminate();
  m_DBSync->WaitFor();
  m_DBSync.reset();
  StartSyncThread(IniReadStr(LocalSettingsFile(), "Local", "LocationCode", ""));
}
