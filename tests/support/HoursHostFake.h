#pragma once
// The main window as storing hours sees it, scripted: a refusal text for the
// write right and the answers to the questions in the order they come.
#include <gtest/gtest.h>

#include <string>

#include "claims/Hours.h"
#include "support/TestRoles.h"

class TScriptedHoursHost : public IHoursHost, public TTestRoles {
 public:
  TScriptedHoursHost() { bOnlyScripted = true; }
  bool IsActionAllowed(const std::string& sPhrase, TRights NeededRights, std::string& sMsg) override {
    sAskedPhrase = sPhrase;
    EXPECT_EQ(NeededRights, RIGHTS_WRITE);
    if (sRefusal.empty()) return true;
    sMsg = sRefusal;
    return false;
  }
  IZqQuestions& Questions() override { return *this; }
  using TTestRoles::AskOkCancel;

  std::string sRefusal;  // empty: the user may write
  std::string sAskedPhrase;
};
