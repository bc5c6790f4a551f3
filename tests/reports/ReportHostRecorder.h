/*
 * Keeps what a report asks or tells its user in lists, in order of call, for a test to read after
 * the run; nothing empties them between runs.
 */
#pragma once
// A report host that answers the OK/Cancel question as told and records everything else.
#include <string>
#include <vector>

#include "reports/ReportCommon.h"

class TReportHostRecorder : public IReportHost {
 public:
  bool bAnswerOk = true;
  std::vector<std::string> Asked, Messages, Feedback, Opened;
  // Filled together with Messages, so the same index gives the kind of a text.
  std::vector<TZqDlgKind> MessageKinds;
  bool AskOkCancel(TZqDlgKind, const std::string& s, bool) override {
    Asked.push_back(s);
    return bAnswerOk;
  }
  void ShowMessage(TZqDlgKind Kind, const std::string& s) override {
    Messages.push_back(s);
    MessageKinds.push_back(Kind);
  }
  void ShowFeedback(const std::string& sProgress, const std::string& sEnd, int nUpto) override {
    Feedback.push_back(sProgress + "|" + sEnd + "|" + std::to_string(nUpto));
  }
  void ShellOpen(const std::string& sPath) override { Opened.push_back(sPath); }
};
