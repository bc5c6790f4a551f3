/*
 * Checks the shell's decisions apart from its windows: which dialog fits a help context, where a
 * window may stand, whether an action is allowed and how the progress bar moves. The fakes stand
 * in for dialogs, the write-access gate and the progress display, and record what they are told.
 * Most checks are tables, with one row for each combination of input and expected outcome.
 */
#include "components/ZqShellCore.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct TRecDialogs : IZqDialogs {
  std::vector<std::pair<TZqDlgKind, std::string>> Shown;
  void ShowMessage(TZqDlgKind Kind, const std::string& sMsg) override { Shown.emplace_back(Kind, sMsg); }
};

struct TFakeSync : IZqSyncGate {
  bool bAccess = true;
  bool bNever = false;
  bool bQueued = false;
  int nTasksAdded = 0;
  int nRequests = 0;
  bool WeHaveWriteAccess() override { return bAccess; }
  bool WritePrefIsNever() override { return bNever; }
  // Counts every call in nRequests but adds a task only the first time, so the tests can tell
  // repeated asking from repeated queueing. Asking also clears the "never" preference.
  void RequestWriteAccessNow() override {
    ++nRequests;
    bNever = false;
    if (!bQueued) {
      bQueued = true;
      ++nTasksAdded;
    }
  }
};

// SetProgress feeds dValue back through Progress, so the code under test sees its own steps.
// SleepMs just adds up the time, and no test really waits.
struct TRecSink : IZqProgressSink {
  double dValue = 0;
  std::string sText;
  std::vector<int> Values;
  std::vector<std::string> Texts;
  int nSleptMs = 0;
  void SetStatusText(const std::string& s) override {
    sText = s;
    Texts.push_back(s);
  }
  double Progress() const override { return dValue; }
  void SetProgress(int n) override {
    dValue = n;
    Values.push_back(n);
  }
  void ProcessEvents() override {}
  void SleepMs(int nMs) override { nSleptMs += nMs; }
};

}  // namespace

TEST(ZqShellCore, HelpContextChoosesDialog) {
  const std::pair<int, TZqDlgKind> Cases[] = {{100, dkWarning},      {102, dkInformation}, {103, dkConfirmation},
                                              {101, dkError},        {0, dkError},         {-1, dkError}};
  for (const auto& [nHc, Kind] : Cases) EXPECT_EQ(Kind, DialogKindForHelpContext(nHc)) << nHc;
}

TEST(ZqShellCore, GeometryTagsAndClampTable) {
  // Rectangles are left, top, width, height. Size is capped first: a height of 1000 becomes 900,
  // which leaves top 0. A window of 800 by 600 at 1000, 500 runs over both edges and goes to 400,
  // half of the spare 800, and to 75, a quarter of the spare 300.
  const TZqRect Work{0, 0, 1600, 900};
  struct {
    const char* sCmd;
    TZqRect Start;
    TZqRect Expected;
    bool bMax;
  } Cases[] = {
      {"<Width=5000> <Height=4000>", {10, 10, 800, 600}, {0, 0, 1600, 900}, false},
      {"<Top=-50>", {10, 10, 800, 600}, {10, 0, 800, 600}, false},
      {"<Maximize=1>", {10, 10, 800, 600}, {10, 10, 800, 600}, true},
      {"<Maximize=2>", {10, 10, 800, 600}, {10, 10, 800, 600}, false},
      {"<Height=1000> <Top=100>", {10, 10, 800, 600}, {10, 0, 800, 900}, false},
      {"<Top=500> <Left=1000>", {0, 0, 800, 600}, {400, 75, 800, 600}, false},
      {"<Top=abc> <Left=>", {20, 30, 800, 600}, {20, 30, 800, 600}, false},
      {"no tags", {-5, -5, 800, 600}, {0, 0, 800, 600}, false},
  };
  for (const auto& c : Cases) {
    TZqRect r = c.Start;
    // Starts as true, so the rows without <Maximize=1> prove that the call sets it to false.
    bool bMax = true;
    ApplyGeometryTags(c.sCmd, r, bMax);
    EXPECT_EQ(c.bMax, bMax) << c.sCmd;
    const TZqRect Got = ClampToWorkArea(r, Work);
    EXPECT_EQ(c.Expected, Got) << c.sCmd << " -> " << Got.nLeft << "," << Got.nTop << "," << Got.nWidth << ","
                               << Got.nHeight;
  }
  // The rule compares with the work area's height, not its bottom edge.
  EXPECT_EQ((TZqRect{100, 25, 800, 700}), ClampToWorkArea({100, 150, 800, 700}, {0, 50, 1600, 800}));
}

TEST(ZqShellCore, ActionGateTable) {
  // Rights are checked before the gate, so a user who may not write is refused without a request.
  // With write rights, an action is held up only if sync is on, access is missing and the
  // preference is not "never"; that one row makes a request.
  struct {
    TRights Needed;
    bool bAllowWrite;
    bool bSyncOn;
    bool bAccess;
    bool bNever;
    bool bRefused;
    const char* sMsgStart;
    int nRequests;
  } Cases[] = {
      {RIGHTS_WRITE, false, false, true, false, true, "Voor het bewerken van cliënten heeft u rechten", 0},
      {RIGHTS_WRITE, false, true, false, false, true, "Voor het bewerken van cliënten heeft u rechten", 0},
      {RIGHTS_WRITE, true, false, true, false, false, "", 0},
      {RIGHTS_WRITE, true, true, true, false, false, "", 0},
      {RIGHTS_WRITE, true, true, false, false, true, "Voor het bewerken van cliënten moeten wijzigingen", 1},
      {RIGHTS_WRITE, true, true, false, true, false, "", 0},
      {RIGHTS_NONE, false, true, false, false, false, "", 0},
  };
  for (const auto& c : Cases) {
    TRecDialogs Dlg;
    TFakeSync Sync;
    Sync.bAccess = c.bAccess;
    Sync.bNever = c.bNever;
    const bool bRefused =
        ShowWarningWhenNotAllowed("het bewerken van cliënten", c.Needed, c.bAllowWrite, c.bSyncOn ? &Sync : nullptr, Dlg);
    EXPECT_EQ(c.bRefused, bRefused);
    EXPECT_EQ(c.nRequests, Sync.nRequests);
    if (c.bRefused) {
      ASSERT_EQ(1u, Dlg.Shown.size());
      EXPECT_EQ(dkInformation, Dlg.Shown[0].first);
      // rfind with position 0 can match only at the start, so this tests for a prefix.
      EXPECT_EQ(0u, Dlg.Shown[0].second.rfind(c.sMsgStart, 0)) << Dlg.Shown[0].second;
    } else {
      EXPECT_TRUE(Dlg.Shown.empty());
    }
  }
}

TEST(ZqShellCore, GateQueuesOneCheckoutForRepeatedAttempts) {
  TRecDialogs Dlg;
  TFakeSync Sync;
  Sync.bAccess = false;
  EXPECT_TRUE(ShowWarningWhenNotAllowed("x", RIGHTS_WRITE, true, &Sync, Dlg));
  EXPECT_TRUE(ShowWarningWhenNotAllowed("x", RIGHTS_WRITE, true, &Sync, Dlg));
  EXPECT_EQ(1, Sync.nTasksAdded);
  ASSERT_EQ(2u, Dlg.Shown.size());
  EXPECT_EQ(Dlg.Shown[0].second, Dlg.Shown[1].second);
}

TEST(ZqShellCore, FeedbackClampsAndResets) {
  {
    TRecSink s;
    // The target of 150 is capped at 100. The 101 steps from 0 to 100 each sleep 5 ms; the final
    // reset to 0 does not sleep.
    ShowFeedback(s, "Bezig", "Klaar", 150, 0);
    ASSERT_EQ(102u, s.Values.size());  // 0..100, then the reset
    EXPECT_EQ(100, s.Values[100]);
    EXPECT_EQ(0, s.Values.back());
    EXPECT_EQ("Klaar", s.sText);
    EXPECT_EQ(101 * 5, s.nSleptMs);
  }
  {
    TRecSink s;
    s.dValue = 60;
    ShowFeedback(s, "Stap", "Eind", 40, 110);
    EXPECT_TRUE(s.Values.empty());  // never backwards
    EXPECT_EQ("Stap", s.sText);
    EXPECT_EQ(60, s.dValue);
  }
  {
    TRecSink s;
    s.dValue = 30;
    ShowFeedback(s, "Stap", "Eind", 0, 110);
    // A target of 0 does not count down from 30: it resets the bar in one step and shows the end
    // text.
    EXPECT_EQ((std::vector<int>{0}), s.Values);
    EXPECT_EQ((std::vector<std::string>{"Stap", "Eind"}), s.Texts);
  }
  {
    TRecSink s;
    s.dValue = 10;
    ShowFeedback(s, "Controleren", "", 90, 110);
    // Both ends count: from 10 up to and including 90 is 81 steps.
    EXPECT_EQ(81u, s.Values.size());
    EXPECT_EQ(90, s.dValue);
    EXPECT_EQ(81 * 1, s.nSleptMs);
  }
}
