#pragma once
// Moving the administration to another data folder (or adopting one that is
// already there) and choosing the extra backup folder, without any widget.
#include <cstdint>
#include <functional>
#include <string>

#include "components/ZqRoles.h"

class TSqlConnection;

// The dialogs the steps need; the settings screen answers with real dialogs,
// tests with a script.
class IDataFolderDialogs {
 public:
  virtual ~IDataFolderDialogs() = default;
  virtual IZqQuestions& Questions() = 0;
  // OK and Cancel with Cancel the default; true for OK. bWarning: a warning
  // dialog, else a confirmation.
  bool AskOkCancel(const std::string& sMsg, bool bWarning) {
    return Questions().AskOkCancel(bWarning ? dkWarning : dkConfirmation, sMsg, false);
  }
  // False when the user chose nothing.
  virtual bool ChooseFolder(const std::string& sTitle, const std::string& sStartDir, std::string& sChosen) = 0;
  void Inform(const std::string& sMsg) { Questions().ShowMessage(dkInformation, sMsg); }
};

// The file operations of the rights test, replaceable where the process may
// write everywhere (tests run as a super-user).
struct TFolderProbe {
  std::function<bool(const std::string&)> DeleteFile;
  std::function<void(const std::string& sFile, int32_t nValue)> WriteValue;  // [Test] Test
  std::function<int32_t(const std::string& sFile)> ReadValue;               // default 0
  std::function<bool(const std::string&)> FileExists;
  static TFolderProbe Real();
};

inline constexpr const char* DATA_DIR_TEST_FILE = "TovenlarkRW_TestFile.dat";

// Steps 3 and 4: refuses a "DB" folder, appends "Tovenlark" where the path lacks it.
std::string DataDirTargetOf(const std::string& sChosen);
// The extra backup folder for a chosen path ("TovenlarkBackup" appended where it lacks "Tovenlark").
std::string BackupDirOf(const std::string& sChosen);
// Step 6: creates the folder and tests the rights in it; raises EZqError with the reason.
void CheckDataDirRights(const std::string& sDir, const TFolderProbe& Probe = TFolderProbe::Real());
// True when the folder holds an administration (DB/Tovenlark.sdb).
bool DataDirHoldsAdministration(const std::string& sDir);

// Copies the open database to sDestFile with SQLite's online backup, as one
// consistent snapshot, with the same page key.
void BackupOpenDatabase(TSqlConnection& Src, const std::string& sDestFile, const std::string& sPageKey);

struct TDataDirChange {
  std::string sCurrentDataDir;
  std::string sIniFile;  // Tovenlark.ini: [General] DataDir
  // Copies the open database file to the given path; the rest of the folder is
  // copied file by file. Not set: the database is copied as a file (closed database).
  std::function<void(const std::string& sDestDbFile)> CopyDatabase;
  // Ends what the program still writes into the folder (the check of the start's backup)
  // before the folder is listed; not set: nothing is pending.
  std::function<void()> BeforeCopy;
  TFolderProbe Probe = TFolderProbe::Real();
};

// A file a writer has not finished: the durable writer's "X.tmp-abc123", the start's
// unchecked copy "X.bak.new", a claim's "~X.part". A move copies none of them.
bool IsUnfinishedFileName(const std::string& sName);

// BtStChangeDataDirClick without the screen: true when the new folder was
// written to the ini file and the program must now end (the caller shows
// nothing more and closes as after a cancelled login). sNewDataDir receives it.
bool ChangeDataDir(IDataFolderDialogs& Dlg, const TDataDirChange& Change, std::string& sNewDataDir);
// BtStOpenBakDirClick: true with the new text for the backup edit.
bool ChooseBackupDir(IDataFolderDialogs& Dlg, const std::string& sCurrent, std::string& sNewBakDir);
