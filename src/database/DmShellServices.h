#pragma once
// What the data module needs of the application shell and of the shared-database
// sync, as small interfaces: the shell implements the dialogs, the sync unit the
// thread. Both stay outside the core library; tests script them.
#include <functional>
#include <memory>
#include <string>

#include "database/DbWriteGuard.h"

// The dialogs and the terminate request of the shell.
class IDmShellServices {
 public:
  virtual ~IDmShellServices() = default;
  // The list dialog: caption and prompt; empties the list when bClear.
  virtual void ListSelectInit(const std::string& sCaption, const std::string& sPrompt, bool bMultiSelect,
                              bool bClear) = 0;
  virtual void ListSelectAddItem(const std::string& sText, int nTag) = 0;
  // True when closed with OK and an entry is selected (its index in nFirstSelectedIdx, else -1).
  virtual bool ListSelectExecute(int& nFirstSelectedIdx) = 0;
  // A modal confirmation with OK and Cancel, Cancel the default; True for OK.
  virtual bool ConfirmOkCancel(const std::string& sText) = 0;
  // Modal notices with one OK button.
  virtual void ShowWarning(const std::string& sText) = 0;
  virtual void ShowInformation(const std::string& sText) = 0;
  // Asks the application to end its event loop.
  virtual void RequestTerminate() = 0;
  // A new password typed twice in masked fields, and one password; false on Cancel. A
  // shell without them answers Cancel.
  virtual bool AskNewPassword(const std::string& /*sCaption*/, const std::string& /*sPrompt*/,
                              std::string& /*sPassword*/, std::string& /*sRepeat*/) {
    return false;
  }
  virtual bool AskPassword(const std::string& /*sCaption*/, const std::string& /*sPrompt*/,
                           std::string& /*sPassword*/) {
    return false;
  }
  // The folder chooser; false when nothing was chosen.
  virtual bool ChooseFolder(const std::string& /*sTitle*/, const std::string& /*sStartDir*/,
                            std::string& /*sChosen*/) {
    return false;
  }
  // A step of a long part of the start, before the main window is there: sText and the bar
  // at nDone of nTotal, shown and painted at once. A shell without it shows nothing.
  virtual void ShowStartStep(const std::string& /*sText*/, int /*nDone*/, int /*nTotal*/) {}
};

// Answers every question with its safe default (Cancel), shows nothing: used when
// no shell is attached.
class TDmNoShellServices final : public IDmShellServices {
 public:
  void ListSelectInit(const std::string&, const std::string&, bool, bool) override {}
  void ListSelectAddItem(const std::string&, int) override {}
  bool ListSelectExecute(int& nIdx) override {
    nIdx = -1;
    return false;
  }
  bool ConfirmOkCancel(const std::string&) override { return false; }
  void ShowWarning(const std::string&) override {}
  void ShowInformation(const std::string&) override {}
  void RequestTerminate() override {}
};

// The shared-database sync thread as the data module sees it.
class IDmSyncThread {
 public:
  virtual ~IDmSyncThread() = default;
  virtual bool Enabled() const = 0;
  virtual void Start() = 0;
  // Asks the thread to end its loop; WaitFor blocks until it has. Either may raise.
  virtual void Terminate() = 0;
  virtual void WaitFor() = 0;
  // The write guard the executor asks before every statement (nullptr: none).
  virtual IDbWriteGuard* WriteGuard() = 0;
};

class TSqlConnection;
class TDM;

// What the thread is created with.
struct TDmSyncThreadParams {
  TDM* pDm = nullptr;
  TSqlConnection* pConnection = nullptr;  // for use on the main thread only
  // The endpoint's address (the ini setting "SyncEndpoint"); empty: no sync.
  std::string sPhpSvr;
  std::string sDBLocationCode;
  std::string sLogRelativeDir;
  std::string sLogFilenameBasePart;
};

// Creates the thread, not started and not enabled. The sync unit registers the
// real one; without a factory the data module runs without a thread.
using TDmSyncThreadFactory = std::function<std::unique_ptr<IDmSyncThread>(const TDmSyncThreadParams&)>;
void SetDmSyncThreadFactory(TDmSyncThreadFactory Factory);
const TDmSyncThreadFactory& DmSyncThreadFactory();
