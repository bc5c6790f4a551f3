#pragma once
// The report host of the tests: records every dialog, status text and opened file, and
// answers the questions from a script, then with bAnswerOk once the script has run out.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "reports/ReportCommon.h"

class TRecordingReportHost : public IReportHost {
 public:
  struct TDialog {
    TZqDlgKind Kind;
    std::string sText;
    bool bOkIsDefault = false;
  };
  bool AskOkCancel(TZqDlgKind Kind, const std::string& sText, bool bOkIsDefault) override {
    Asked.push_back({Kind, sText, bOkIsDefault});
    if (OnAsked) OnAsked();
    if (Answers.empty()) return bAnswerOk;
    const bool b = Answers.front();
    Answers.pop_front();
    return b;
  }
  void ShowMessage(TZqDlgKind Kind, const std::string& sText) override { Shown.push_back({Kind, sText}); }
  void ShowFeedback(const std::string& sProgress, const std::string& sEnd, int nUpto) override {
    Feedback.push_back(sProgress + "|" + sEnd + "|" + std::to_string(nUpto));
  }
  void ShowStep(const std::string& sText, int nDone, int nTotal) override {
    Steps.push_back(sText + " " + std::to_string(nDone) + "/" + std::to_string(nTotal));
  }
  void ShellOpen(const std::string& sPath) override { Opened.push_back(sPath); }

  void Clear() {
    Answers.clear();
    Asked.clear();
    Shown.clear();
    Feedback.clear();
    Steps.clear();
    Opened.clear();
  }
  std::vector<std::string> ShownTexts() const {
    std::vector<std::string> v;
    for (const TDialog& d : Shown) v.push_back(d.sText);
    return v;
  }
  std::vector<TZqDlgKind> ShownKinds() const {
    std::vector<TZqDlgKind> v;
    for (const TDialog& d : Shown) v.push_back(d.Kind);
    return v;
  }

  std::deque<bool> Answers;
  bool bAnswerOk = true;
  // Runs at each question before it is answered (a test's seam).
  std::function<void()> OnAsked;
  std::vector<TDialog> Asked, Shown;
  std::vector<std::string> Feedback, Steps, Opened;
};
