#pragma once
// A report host that records every dialog and status text and answers the
// questions from a script (OK when the script has run out).
#include <deque>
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
    if (Answers.empty()) return true;
    const bool b = Answers.front();
    Answers.pop_front();
    return b;
  }
  void ShowMessage(TZqDlgKind Kind, const std::string& sText) override { Shown.push_back({Kind, sText}); }
  void ShowFeedback(const std::string& sProgress, const std::string& sEnd, int nUpto) override {
    Feedback.push_back(sProgress + "|" + sEnd + "|" + std::to_string(nUpto));
  }
  void ShellOpen(const std::string& sPath) override { Opened.push_back(sPath); }

  void Clear() {
    Answers.clear();
    Asked.clear();
    Shown.clear();
    Feedback.clear();
    Opened.clear();
  }

  std::deque<bool> Answers;
  std::vector<TDialog> Asked, Shown;
  std::vector<std::string> Feedback, Opened;
};
