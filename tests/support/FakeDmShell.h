#pragma once
// Scripted stand-ins for the shell's dialogs, the main window and the sync thread, as
// the data module sees them.
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "database/DataModule_Texts.h"
#include "database/DmShellServices.h"
#include "support/ScriptedAnswers.h"
#include "support/TestRoles.h"

class TFakeDmShell : public IDmShellServices {
 public:
  // Answers to the confirmation, in order; when empty, bConfirmDefault.
  TScriptedAnswers<bool> ConfirmAnswers;
  bool bConfirmDefault = true;
  // Index chosen in the list dialog; -1 cancels.
  int nListChoice = -1;

  std::vector<std::string> Confirms, Warnings, Infos, ListItems;
  std::string sListCaption, sListPrompt;
  int nListShown = 0;
  int nTerminateRequests = 0;

  void ListSelectInit(const std::string& sCaption, const std::string& sPrompt, bool, bool bClear) override {
    sListCaption = sCaption;
    sListPrompt = sPrompt;
    if (bClear) ListItems.clear();
  }
  void ListSelectAddItem(const std::string& sText, int) override { ListItems.push_back(sText); }
  bool ListSelectExecute(int& nIdx) override {
    ++nListShown;
    nIdx = nListChoice;
    return nListChoice >= 0;
  }
  bool ConfirmOkCancel(const std::string& sText) override {
    Confirms.push_back(sText);
    return ConfirmAnswers.Next(sText, bConfirmDefault);
  }
  void ShowWarning(const std::string& sText) override { Warnings.push_back(sText); }
  void ShowInformation(const std::string& sText) override { Infos.push_back(sText); }
  void RequestTerminate() override { ++nTerminateRequests; }

  // Answers of the password questions and the folder chooser, in order; when empty, Cancel.
  TScriptedAnswers<std::pair<std::string, std::string>> NewPasswords;
  TScriptedAnswers<std::string> Passwords, Folders;
  int nNewPasswordAsks = 0, nPasswordAsks = 0, nFolderAsks = 0;
  bool AskNewPassword(const std::string&, const std::string&, std::string& sPassword, std::string& sRepeat) override {
    ++nNewPasswordAsks;
    if (NewPasswords.empty()) return false;
    std::tie(sPassword, sRepeat) = NewPasswords.Next("new password");
    return true;
  }
  bool AskPassword(const std::string&, const std::string& sPrompt, std::string& sPassword) override {
    ++nPasswordAsks;
    if (Passwords.empty()) return false;
    sPassword = Passwords.Next(sPrompt);
    return true;
  }
  bool ChooseFolder(const std::string& sTitle, const std::string&, std::string& sChosen) override {
    ++nFolderAsks;
    if (Folders.empty()) return false;
    sChosen = Folders.Next(sTitle);
    return true;
  }
};

// The main window: the bar's values and the notices recorded.
class TFakeDmWindow : public IDmShell, public TTestRoles {
 public:
  void SetStatusProgress(int32_t nValue) override { Values.push_back(nValue); }
  IZqDialogs& Notices() override { return *this; }
  std::vector<int32_t> Values;
};

// Records what the data module does with its thread.
class TFakeSyncThread : public IDmSyncThread {
 public:
  struct TLog {
    int nStarts = 0, nTerminates = 0, nWaits = 0;
    bool bDestroyed = false;
    TDmSyncThreadParams Params;
  };
  TFakeSyncThread(TLog& Log, bool bEnabled, bool bFailTerminate)
      : m_Log(Log), m_bEnabled(bEnabled), m_bFailTerminate(bFailTerminate) {}
  ~TFakeSyncThread() override { m_Log.bDestroyed = true; }
  bool Enabled() const override { return m_bEnabled; }
  void Start() override { ++m_Log.nStarts; }
  void Terminate() override;
  void WaitFor() override { ++m_Log.nWaits; }
  IDbWriteGuard* WriteGuard() override { return nullptr; }

 private:
  TLog& m_Log;
  bool m_bEnabled;
  bool m_bFailTerminate;
};
