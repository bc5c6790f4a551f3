#pragma once
// The few roles through which a job asks the user, tells him, shows its steps, keeps its
// screen busy and opens a file. The main window implements them once, the tests once
// (tests/support/TestRoles.h); a host of a job hands out these roles rather than members
// of its own.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/base/ZqNotice.h"

// Questions and notices; the notice is IZqDialogs::ShowMessage.
class IZqQuestions : public IZqDialogs {
 public:
  // A modal question with OK and Cancel; True for OK.
  virtual bool AskOkCancel(TZqDlgKind Kind, const std::string& sText, bool bOkIsDefault) = 0;
};

// The steps of a long job in the status line.
class IZqJobSteps {
 public:
  virtual ~IZqJobSteps() = default;
  // sText with the bar at nDone of nTotal (full without a total). A job may step every unit it
  // does: a step that shows nothing new is skipped and the repaints are paced (TZqRepaintPacer).
  virtual void ShowStep(const std::string& sText, int nDone, int nTotal) = 0;
  // The closing feedback: sProgress while the bar runs up to nUpto; at 0 or 100 the bar then
  // empties and sEnd stays.
  virtual void ShowFeedback(const std::string& sProgress, const std::string& sEnd, int nUpto) = 0;
  // Neither text nor bar: what a job that failed leaves.
  virtual void ClearStatus() = 0;
  // While one long call runs (the packing of a large file): the window paints, the status line
  // stays as the last step left it.
  virtual void KeepPainting() = 0;
};

// Opens a written file with the desktop's default application.
class IZqFileOpener {
 public:
  virtual ~IZqFileOpener() = default;
  virtual void OpenFile(const std::string& sPath) = 0;
};

// The roles a job reaches of the window, in one.
class IZqJobHost : public IZqQuestions, public IZqJobSteps, public IZqFileOpener {};

// The bar's percent of a step: nDone of nTotal, full without a total, within 0..100.
int StepPercent(int64_t nDone, int64_t nTotal);

// What a step shows; a step equal to the one shown is skipped.
struct TZqStepShown {
  std::string sText;
  int nPct = -1;
  bool operator==(const TZqStepShown&) const = default;
};

// Paces the repaints of a long job's steps: the first step after Restart repaints, later ones
// only once nIntervalMs have passed since the last repaint, so that a job may step every row
// while the window paints a few times a second. Clock: monotonic milliseconds.
class TZqRepaintPacer {
 public:
  using TClock = std::function<int64_t()>;
  static constexpr int kIntervalMs = 40;
  explicit TZqRepaintPacer(TClock Clock = {}, int nIntervalMs = kIntervalMs);
  // True: repaint now (the time is noted).
  bool Due();
  // The next step repaints whatever the time.
  void Restart() { m_bFirst = true; }

 private:
  TClock m_Clock;
  int m_nIntervalMs;
  bool m_bFirst = true;
  int64_t m_nLastMs = 0;
};

// ---- Busy screen ------------------------------------------------------------------
// What a TZqBusyScope leaves in the status line when it ends.
enum class TZqStatusAfter {
  saAsLeft,           // as the job left it
  saRestore,          // as it was before the job
  saRestoreUnlessDone // as before, when the job left a step standing (no closing feedback)
};

// The screen of a job: it takes no input while the job runs.
class IZqBusy {
 public:
  virtual ~IZqBusy() = default;
  // The screen takes no input; the status line as it is now is noted.
  virtual void BeginBusy() = 0;
  // The input given meanwhile is dropped (it was aimed at the screen as it was), the screen takes
  // input again and its focus returns; the status line as After says.
  virtual void EndBusy(TZqStatusAfter After) = 0;
};

// The one way to make a screen busy: from construction to destruction, also when the job raises.
class TZqBusyScope {
 public:
  TZqBusyScope(IZqBusy& Busy, TZqStatusAfter After) : m_Busy(Busy), m_After(After) { m_Busy.BeginBusy(); }
  ~TZqBusyScope() { m_Busy.EndBusy(m_After); }
  TZqBusyScope(const TZqBusyScope&) = delete;
  TZqBusyScope& operator=(const TZqBusyScope&) = delete;

 private:
  IZqBusy& m_Busy;
  TZqStatusAfter m_After;
};
