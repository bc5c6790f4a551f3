#pragma once
// The main window's rules that need no display: which dialog a notice gets, where the
// window may stand, the action gate and the stepped progress. The Qt shell plugs its
// widgets in through the small interfaces below; tests plug in fakes.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/base/ZqNotice.h"

// ---- Window geometry -----------------------------------------------------------
struct TZqRect {
  int nLeft = 0;
  int nTop = 0;
  int nWidth = 0;
  int nHeight = 0;
  bool operator==(const TZqRect&) const = default;
};
// Applies the "<Top=..>", "<Left=..>", "<Width=..>", "<Height=..>" tags of the joined
// command line to Win; bMaximize from "<Maximize=1>". Missing or non-numeric tags are ignored.
void ApplyGeometryTags(const std::string& sCmdLine, TZqRect& Win, bool& bMaximize);
// Keeps the window on the work area, in the fixed order of the rules.
TZqRect ClampToWorkArea(TZqRect Win, const TZqRect& Work);

// ---- Action gate --------------------------------------------------------------------
enum TRight : int { rReading = 0, rWriting = 1 };
using TRights = uint32_t;
constexpr TRights RightsOf(TRight r) { return 1u << static_cast<unsigned>(r); }
constexpr TRights RIGHTS_NONE = 0;
constexpr TRights RIGHTS_WRITE = 1u << rWriting;

// What the gate needs of the shared-database sync; with sync off WeHaveWriteAccess is True.
class IZqSyncGate {
 public:
  virtual ~IZqSyncGate() = default;
  virtual bool WeHaveWriteAccess() = 0;
  virtual bool WritePrefIsNever() = 0;
  // Sets the write preference to writeAlways (not stored) and queues the check-out for
  // reading or writing unless one is queued already.
  virtual void RequestWriteAccessNow() = 0;
};

// The write-right test without a dialog and without a lock request: False with the
// refusal text in sMsg.
bool IsActionAllowed(const std::string& sBlockedFunctionalitySubstring, TRights NeededRights, bool bAllowWrite,
                     std::string& sMsg);
// True: refused (the dialog has been shown), the caller stops.
bool ShowWarningWhenNotAllowed(const std::string& sBlockedFunctionalitySubstring, TRights NeededRights,
                               bool bAllowWrite, IZqSyncGate* pSync, IZqDialogs& Dialogs);

// ---- Stepped progress ----------------------------------------------------------------
class IZqProgressSink {
 public:
  virtual ~IZqProgressSink() = default;
  virtual void SetStatusText(const std::string& s) = 0;
  virtual double Progress() const = 0;
  virtual void SetProgress(int n) = 0;
  // Lets pending events run, user input excluded.
  virtual void ProcessEvents() = 0;
  virtual void SleepMs(int nMs) = 0;
};
void ShowFeedback(IZqProgressSink& Sink, const std::string& sProgressMsg, const std::string& sEndMsg, int nUpto,
                  int nShowTime_ms);

// Rounds half away from zero.
int RoundHalfAway(double d);
