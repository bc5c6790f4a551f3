#pragma once
// The main window as the claims action sees it, scripted: the write right, the
// answers to questions and inputs in the order they come, and a record of what
// was shown.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "claims/ClaimsDeclare.h"

class TScriptedDeclareHost : public IDeclareHost {
 public:
  bool ShowWarningWhenNotAllowed(const std::string& sPhrase, TRights) override {
    sAskedPhrase = sPhrase;
    return bRefuse;
  }
  bool AskOkCancel(TZqDlgKind Kind, const std::string& sText, bool bOkIsDefault) override {
    Asked.emplace_back(Kind, sText);
    OkIsDefault.push_back(bOkIsDefault);
    if (Answers.empty()) {
      ADD_FAILURE() << "unexpected question: " << sText;
      return false;
    }
    const bool b = Answers.front();
    Answers.pop_front();
    return b;
  }
  void ShowMessage(TZqDlgKind Kind, const std::string& sText) override { Shown.emplace_back(Kind, sText); }
  bool InputQueryValue(const std::string&, const std::string&, std::string& sValue) override {
    sInputDefault = sValue;
    if (Inputs.empty()) return false;  // Cancel
    sValue = Inputs.front();
    Inputs.pop_front();
    return true;
  }
  bool UseVAT() override { return bUseVAT; }
  void ClearStatus() override { ++nStatusCleared; }
  void ShowFeedback(const std::string&, const std::string& sEnd, int) override { Feedback.push_back(sEnd); }
  // Never the desktop's opener in a test.
  void OpenFile(const std::string& sFile) override { Opened.push_back(sFile); }
  // Where a test stops the declaration (by raising, or by killing the process).
  void StepReached(TDeclareStep Step) override {
    if (OnStep) OnStep(Step);
  }

  bool bRefuse = false;
  bool bUseVAT = false;
  std::deque<bool> Answers;
  std::deque<std::string> Inputs;
  std::string sInputDefault, sAskedPhrase;
  std::vector<std::pair<TZqDlgKind, std::string>> Asked, Shown;
  std::vector<bool> OkIsDefault;  // of each question asked
  std::vector<std::string> Feedback, Opened;
  int nStatusCleared = 0;
  std::function<void(TDeclareStep)> OnStep;
};
