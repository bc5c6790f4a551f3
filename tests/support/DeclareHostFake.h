#pragma once
// The main window as the claims action sees it, scripted: the write right, the
// answers to questions and inputs in the order they come, and a record of what
// was shown.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "claims/ClaimsDeclare.h"
#include "support/TestRoles.h"

class TScriptedDeclareHost : public IDeclareHost, public TTestRoles {
 public:
  TScriptedDeclareHost() { bOnlyScripted = true; }
  IZqJobHost& Roles() override { return *this; }
  bool ShowWarningWhenNotAllowed(const std::string& sPhrase, TRights) override {
    sAskedPhrase = sPhrase;
    return bRefuse;
  }
  bool InputQueryValue(const std::string&, const std::string&, std::string& sValue) override {
    sInputDefault = sValue;
    if (Inputs.empty()) return false;  // Cancel
    sValue = Inputs.Next("");
    return true;
  }
  bool UseVAT() override { return bUseVAT; }
  // The claims tests read the closing text alone.
  void ShowFeedback(const std::string&, const std::string& sEnd, int) override {
    StepsEnded();
    Feedback.push_back(sEnd);
  }
  // Where a test stops the declaration (by raising, or by killing the process).
  void StepReached(TDeclareStep Step) override {
    if (OnStep) OnStep(Step);
  }

  bool bRefuse = false;
  bool bUseVAT = false;
  TScriptedAnswers<std::string> Inputs;
  std::string sInputDefault, sAskedPhrase;
  std::function<void(TDeclareStep)> OnStep;
};
