/*
 * Holds window placement, the check before an action that writes, and the closing run of the
 * progress bar, all without touching a widget. Geometry is worked out on plain rectangles, while
 * the write check and the bar reach the screen through the interfaces passed in. The write check
 * looks at the user's rights first and asks the sync gate only when those suffice.
 */
#include "components/ZqShellCore.h"

#include <algorithm>
#include <cmath>

#include "components/ZQUtils.h"
#include "components/ZqFormat.h"

int RoundHalfAway(double d) { return static_cast<int>(std::round(d)); }

void ApplyGeometryTags(const std::string& sCmdLine, TZqRect& Win, bool& bMaximize) {
  bMaximize = false;
  if (sCmdLine.find('<') == std::string::npos) return;
  int32_t n = 0;
  if (TryGetNamedIntVal(sCmdLine, "Top", n)) Win.nTop = n;
  if (TryGetNamedIntVal(sCmdLine, "Left", n)) Win.nLeft = n;
  if (TryGetNamedIntVal(sCmdLine, "Width", n)) Win.nWidth = n;
  if (TryGetNamedIntVal(sCmdLine, "Height", n)) Win.nHeight = n;
  bMaximize = GetNamedIntValDef(sCmdLine, "Maximize", 0) == 1;
}

TZqRect ClampToWorkArea(TZqRect Win, const TZqRect& Work) {
  // Sizes are cut down first because the placing below uses them. On a 1000 by 800 area at 0,0, a
  // 400 by 400 window at left 900, top 700 moves to left (1000-400)/2 = 300 and top (800-400)/4 =
  // 100.
  if (Win.nHeight > Work.nHeight) Win.nHeight = Work.nHeight;
  if (Win.nWidth > Work.nWidth) Win.nWidth = Work.nWidth;
  if (Win.nLeft < Work.nLeft) Win.nLeft = Work.nLeft;
  if (Win.nTop < Work.nTop) Win.nTop = Work.nTop;
  // Compared with the work area's size, not its far edge, as the window always was.
  if (Win.nTop + Win.nHeight > Work.nHeight) Win.nTop = (Work.nHeight - Win.nHeight) / 4;
  if (Win.nLeft + Win.nWidth > Work.nWidth) Win.nLeft = (Work.nWidth - Win.nWidth) / 2;
  return Win;
}

bool IsActionAllowed(const std::string& sBlockedFunctionalitySubstring, TRights NeededRights, bool bAllowWrite,
                     std::string& sMsg) {
  sMsg.clear();
  if ((NeededRights & RIGHTS_WRITE) == 0 || bAllowWrite) return true;
  sMsg = Format(
      "Voor %s heeft u rechten nodig om de administratie te bewerken.\r\rHiervoor moet u inloggen als een "
      "gebruiker die deze rechten heeft.",
      sBlockedFunctionalitySubstring);
  return false;
}

bool ShowWarningWhenNotAllowed(const std::string& sBlockedFunctionalitySubstring, TRights NeededRights,
                               bool bAllowWrite, IZqSyncGate* pSync, IZqDialogs& Dialogs) {
  std::string sMsg;
  bool bRefused = false;
  const bool bNeedsWrite = (NeededRights & RIGHTS_WRITE) != 0;
  if (bNeedsWrite && !IsActionAllowed(sBlockedFunctionalitySubstring, NeededRights, bAllowWrite, sMsg))
    bRefused = true;
  // Without a sync gate, or with the write preference at never, no write access is requested and
  // the action goes on.
  if (!bRefused && bNeedsWrite && pSync != nullptr && !pSync->WritePrefIsNever() && !pSync->WeHaveWriteAccess()) {
    bRefused = true;
    // Requested before the dialog is shown, as its text tells the user that the request has been
    // made.
    pSync->RequestWriteAccessNow();
    sMsg = Format(
        "Voor %s moeten wijzigingen in de administratie gemaakt worden.\r\rMomenteel heeft een andere gebruiker "
        "schrijfrechten, maar we hebben deze nu meteen voor u aangevraagd. Deze worden meestal binnen een minuut "
        "verleend als de huidige schrijfgerechtigde even geen wijzigingen meer maakt en automatische "
        "synchronisatie aan heeft staan.\r\rZodra verleend zal rechts onderin het scherm de status veranderen van "
        "'alleen lezen' naar 'mag wijzigen'.",
        sBlockedFunctionalitySubstring);
  }
  if (bRefused) Dialogs.ShowMessage(dkInformation, sMsg);
  return bRefused;
}

void ShowFeedback(IZqProgressSink& Sink, const std::string& sProgressMsg, const std::string& sEndMsg, int nUpto,
                  int nShowTime_ms) {
  if (nShowTime_ms == 0) nShowTime_ms = 500;
  Sink.SetStatusText(sProgressMsg);
  Sink.ProcessEvents();
  const int nStart = RoundHalfAway(Sink.Progress());
  nUpto = std::min(nUpto, 100);
  // The time is meant for a full run of the bar: 500 ms gives 5 ms a step, so a bar starting at 60
  // finishes sooner. Below 50 ms the step rounds to 0 and there is no pause.
  const int nStep = RoundHalfAway(nShowTime_ms / 100.0);
  // A bar already past nUpto is not moved back here; the loop then does nothing.
  for (int i = nStart; i <= nUpto; ++i) {
    Sink.SetProgress(i);
    Sink.ProcessEvents();
    Sink.SleepMs(nStep);
  }
  // With another end value the bar and sProgressMsg stay, so that a job can go on from there.
  if (nUpto == 0 || nUpto == 100) {
    Sink.SetProgress(0);
    Sink.SetStatusText(sEndMsg);
    Sink.ProcessEvents();
  }
}
