/*
 * Moves the administration's folder to a new place, or switches to an administration that already
 * stands there. ChangeDataDir runs the steps in order: ask, turn the chosen path into a target,
 * test the rights in it, copy, and only then write the target to the ini file. An exception or a
 * Cancel before that write leaves the ini file on the old folder. The open database can travel
 * apart from the other files through the CopyDatabase callback; BackupOpenDatabase makes such a
 * copy under a temporary name and renames it.
 */
#include "database/DmDataFolder.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>

#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "components/ZQUtils_Files.h"
#include "platform/base/ZqError.h"
#include "database/DataModule.h"
#include "platform/os/ZqOsFiles.h"
#include "platform/sqlite/ZqSqlite.h"

namespace fs = std::filesystem;

namespace {

// The root "/" stays as it is because the loop stops at one character; "/data/x//" becomes
// "/data/x".
std::string WithoutTrailingSep(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// The trailing slash goes first, otherwise "/data/DB/" would give an empty name instead of "DB".
std::string LastComponent(const std::string& sPath) {
  const std::string s = WithoutTrailingSep(sPath);
  const size_t n = s.find_last_of('/');
  return n == std::string::npos ? s : s.substr(n + 1);
}

constexpr const char* RIGHTS_PREFIX = "De geselecteerde map voldoet niet!\r";

// The -journal, -wal and -shm files belong to one exact state of the database file. Beside a
// snapshot made by the backup they would not match it, so they are left out together with it.
bool IsDatabaseFileEntry(const std::string& sRel) {
  const std::string sDb = std::string("DB/") + DB_FILE_NAME;
  return sRel == sDb || sRel == sDb + "-journal" || sRel == sDb + "-wal" || sRel == sDb + "-shm";
}

}  // namespace

bool IsUnfinishedFileName(const std::string& sName) {
  const size_t n = sName.size();
  auto EndsWith = [&](const char* p) {
    const size_t m = std::char_traits<char>::length(p);
    return n >= m && sName.compare(n - m, m, p) == 0;
  };
  // The length test comes first because n - 11 would wrap around for a short name. Eleven
  // characters are ".tmp-" plus six letters or digits, and the twelfth demands a name before them:
  // "X.tmp-abc123" matches, ".tmp-abc123" does not.
  if (n >= 12 && sName.compare(n - 11, 5, ".tmp-") == 0 &&
      std::all_of(sName.end() - 6, sName.end(), [](unsigned char c) { return std::isalnum(c) != 0; }))
    return true;
  return EndsWith(".bak.new") || (n > 6 && sName.front() == '~' && EndsWith(".part"));
}

TFolderProbe TFolderProbe::Real() {
  TFolderProbe P;
  P.DeleteFile = [](const std::string& s) { return ForceDeleteFile(s); };
  P.WriteValue = [](const std::string& s, int32_t n) { IniWriteInt(s, "Test", "Test", n); };
  // A value that is missing reads as 0, which the rights test never writes.
  P.ReadValue = [](const std::string& s) { return IniReadInt(s, "Test", "Test", 0); };
  P.FileExists = [](const std::string& s) {
    std::error_code ec;
    return fs::is_regular_file(s, ec);
  };
  return P;
}

// The "DB" test comes before the append: "/x/Tovenlark/DB" already contains the name and would
// pass unchanged, so that the database would be looked for in DB/DB. The name may stand anywhere
// in the path: "/data" becomes "/data/Tovenlark", "/" becomes "/Tovenlark", and "/srv/Tovenlark/2"
// stays.
std::string DataDirTargetOf(const std::string& sChosen) {
  std::string s = WithoutTrailingSep(sChosen);
  if (IsSameText(LastComponent(s), "DB"))
    throw EZqError(
        "LET OP: Kies NIET de 'DB' map als doel, maar de bovenliggende map die 'DB', 'Inbox', 'Outbox', etc. bevat!");
  if (!StrContains("Tovenlark", s, false)) s += (s == "/" ? "" : "/") + std::string("Tovenlark");
  return s;
}

std::string BackupDirOf(const std::string& sChosen) {
  std::string s = WithoutTrailingSep(sChosen);
  if (!StrContains("Tovenlark", s, false)) s += (s == "/" ? "" : "/") + std::string("TovenlarkBackup");
  return s;
}

// Each step leans on the one before it. The first delete clears a leftover test file, so that its
// existence after the write proves the right to create; DeleteFile must therefore answer true when
// there is no file. Reading 1 proves the right to read, and reading 2 after it proves that an
// existing file can be changed.
void CheckDataDirRights(const std::string& sDir, const TFolderProbe& Probe) {
  std::error_code ec;
  if (ZqCreateOwnerDirs(sDir) != 0 || !fs::is_directory(sDir, ec))
    throw EZqError(std::string(RIGHTS_PREFIX) + "De map kan hier niet worden aangemaakt.");
  const std::string sFile = sDir + "/" + DATA_DIR_TEST_FILE;
  // A failing write surfaces as the step's own message, never as a raw error.
  auto Write = [&](int32_t n) {
    try {
      Probe.WriteValue(sFile, n);
    } catch (const std::exception&) {
    }
  };
  auto Read = [&]() {
    try {
      return Probe.ReadValue(sFile);
    } catch (const std::exception&) {
      // 0 equals neither 1 nor 2, so a read that raises fails the comparison like a wrong value.
      return int32_t{0};
    }
  };
  if (!Probe.DeleteFile(sFile))
    throw EZqError(std::string(RIGHTS_PREFIX) + "U heeft hier geen rechten om bestanden te VERWIJDEREN.)");
  Write(1);
  if (!Probe.FileExists(sFile))
    throw EZqError(std::string(RIGHTS_PREFIX) + "U heeft hier geen rechten om bestanden aan te maken.)");
  if (Read() != 1) throw EZqError(std::string(RIGHTS_PREFIX) + "U heeft hier geen rechten om bestanden te lezen.)");
  Write(2);
  if (Read() != 2) throw EZqError(std::string(RIGHTS_PREFIX) + "U heeft hier geen rechten om bestanden te wijzigen.)");
  if (!Probe.DeleteFile(sFile))
    throw EZqError(std::string(RIGHTS_PREFIX) + "U heeft hier geen rechten om bestanden te verwijderen.)");
}

bool DataDirHoldsAdministration(const std::string& sDir) {
  std::error_code ec;
  return fs::is_regular_file(fs::path(sDir) / "DB" / DB_FILE_NAME, ec);
}

void BackupOpenDatabase(TSqlConnection& Src, const std::string& sDestFile, const std::string& sPageKey) {
  // Built beside the target and renamed when complete: never a half database.
  const std::string sTmp = sDestFile + ".tmp";
  std::error_code ec;
  // A leftover of an interrupted copy would be opened as an existing database, possibly under
  // another key, instead of a new one being created.
  fs::remove(sTmp, ec);
  {
    // The inner block ends the life of Dest before the file is renamed.
    TSqlConnection Dest;
    TSqlOpenParams P;
    P.sDatabase = sTmp;
    P.sPageKey = sPageKey;
    P.LockingMode = TSqlLockingMode::slmNormal;
    P.bCreate = true;
    Dest.Open(P);
    sqlite3_backup* pBak = sqlite3_backup_init(Dest.Handle(), "main", Src.Handle(), "main");
    // A fault of the store (full, read-only, busy ...) in its Dutch words, the engine's in the log.
    const auto Fail = [&](int rc, const std::string& sErr) {
      // sErr is a string of its own, made before this call, so the engine's text outlives the
      // handle it came from. Closing comes before removing because the connection still holds the
      // file.
      Dest.Close();
      fs::remove(sTmp, ec);
      const ESqliteError E(sErr, rc, sDestFile);
      LogFmt(llWarning, "Copy of the database to %s failed: %s", sDestFile, sErr);
      throw EZqError("De database kon niet worden gekopieerd: " + std::string(E.IsStoreFaultText() ? E.what() : sErr),
                     E.HelpContext());
    };
    if (!pBak) Fail(sqlite3_errcode(Dest.Handle()), sqlite3_errmsg(Dest.Handle()));
    // -1 copies all remaining pages in one step, and success is SQLITE_DONE, not SQLITE_OK. The
    // finish must follow a failed step too, as it frees the backup object. It does not report a
    // busy or locked step, so both codes are checked and the step's code goes first.
    const int rcStep = sqlite3_backup_step(pBak, -1);
    const int rcFinish = sqlite3_backup_finish(pBak);
    if (rcStep != SQLITE_DONE || rcFinish != SQLITE_OK) {
      const int rc = rcStep != SQLITE_DONE ? rcStep : rcFinish;
      Fail(rc, sqlite3_errstr(rc));
    }
  }
  // The engine flushed the copy at its commit; its name is on disk before anyone is told of it.
  if (const int nErr = ZqMoveDurable(sTmp, sDestFile))
    throw EZqError("De database kon niet worden gekopieerd: " + std::generic_category().message(nErr));
}

bool ChangeDataDir(IDataFolderDialogs& Dlg, const TDataDirChange& Change, std::string& sNewDataDir) {
  if (!Dlg.AskOkCancel("U staat op het punt om de hele administratie te verplaatsen naar een andere locatie!\r\r"
                       "Weet u zeker dat u hiermee door wilt gaan?",
                       true))
    return false;
  std::string sChosen;
  if (!Dlg.ChooseFolder("Selecteer de map waar u de hele administratie naar toe wilt verplaatsen",
                        Change.sCurrentDataDir, sChosen) ||
      sChosen.empty())
    return false;
  const std::string sTarget = DataDirTargetOf(sChosen);
  if (IsSameText(sTarget, WithoutTrailingSep(Change.sCurrentDataDir))) {
    Dlg.Inform("De geselecteerde locatie is HETZELFDE als de bestaande locatie:\r\r" + sTarget +
               "\r\rEr worden geen wijzigingen doorgevoerd.");
    return false;
  }
  CheckDataDirRights(sTarget, Change.Probe);
  // An administration found here is adopted as it stands: nothing is copied and only the ini file
  // changes.
  if (DataDirHoldsAdministration(sTarget)) {
    if (!Dlg.AskOkCancel("De onderstaande nieuwe locatie bevat al een administratie.\rDeze zal gebruikt worden en "
                         "de huidige administratie zal verder genegeerd worden.\r\r" +
                             sTarget + "\r\rWeet u zeker dat u hiermee door wilt gaan?",
                         false))
      return false;
  } else {
    if (!Dlg.AskOkCancel("Uw huidige administratie zal naar onderstaande nieuwe locatie worden verplaatst:\r\r" +
                             sTarget + "\r\rWeet u zeker dat u hiermee door wilt gaan?",
                         false))
      return false;
    if (Change.BeforeCopy) Change.BeforeCopy();
    TFileList List(WithoutTrailingSep(Change.sCurrentDataDir), sTarget);
    List.ReadFromDisk({loBrowseSubDirs, loInclDirNames, loInclFiles}, "*", '\0');
    // A file being written is no file yet: under its temporary name it would be nobody's.
    for (int i = List.Count() - 1; i >= 0; --i)
      if (List.EntryType(i) == etFile && IsUnfinishedFileName(LastComponent(List.Entry(i, ptRelative))))
        List.RemoveEntry(i);
    if (Change.CopyDatabase) {
      // The open database goes through SQLite's backup, not as a file that may be mid-write.
      for (int i = List.Count() - 1; i >= 0; --i)
        if (List.EntryType(i) == etFile && IsDatabaseFileEntry(List.Entry(i, ptRelative))) List.RemoveEntry(i);
    }
    List.CopyToDisk(true);
    // The database goes last. If copying the other files raises, the target has no database file
    // yet, and a next attempt copies again instead of adopting a half-filled folder.
    if (Change.CopyDatabase) {
      ZqCreateOwnerDirs((fs::path(sTarget) / "DB").string());  // a failure shows in the copy
      Change.CopyDatabase((fs::path(sTarget) / "DB" / DB_FILE_NAME).string());
    }
  }
  // Every file and folder of the new tree was synced as it was made: only now may the ini,
  // which survives a power cut, name it.
  IniWriteStr(Change.sIniFile, "General", "DataDir", sTarget);
  Log(llInfo, "Data folder changed to " + sTarget + "; the program ends for the restart");
  sNewDataDir = sTarget;
  Dlg.Inform("Tovenlark zal nu worden afgesloten.\rNa opnieuw opstarten wordt de nieuwe data locatie gebruikt.");
  return true;
}

// Only works out the path: the folder is neither created nor tested here, and sNewBakDir keeps its
// value when the user chooses nothing.
bool ChooseBackupDir(IDataFolderDialogs& Dlg, const std::string& sCurrent, std::string& sNewBakDir) {
  std::string sChosen;
  if (!Dlg.ChooseFolder("Selecteer de map waar de extra backups moeten worden opgeslagen", sCurrent, sChosen) ||
      sChosen.empty())
    return false;
  sNewBakDir = BackupDirOf(sChosen);
  return true;
}
