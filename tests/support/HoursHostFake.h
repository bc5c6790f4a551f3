#pragma once
// The main window as storing hours sees it, scripted: a refusal text for the
// write right and the answers to the questions in the order they come.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "claims/Hours.h"

class TScriptedHoursHost : public IHoursHost {
 public:
  bool IsActionAllowed(const std::string& sPhrase, TRights NeededRights, std::string& sMsg) override {
    sAskedPhrase = sPhrase;
    EXPECT_EQ(NeededRights, RIGHTS_WRITE);
    if (sRefusal.empty()) return true;
    sMsg = sRefusal;
    return false;
  }
  bool AskOkCancel(TZqDlgKind Kind, const std::string& sText) override {
    Asked.emplace_back(Kind, sText);
    if (Answers.empty()) {
      ADD_FAILURE() << "unexpected question: " << sText;
      return false;
    }
    const bool bOK = Answers.front();
    Answers.pop_front();
    return bOK;
  }

  std::string sRefusal;          // empty: the user may write
  std::deque<bool> Answers;      // True: OK
  std::vector<std::pair<TZqDlgKind, std::string>> Asked;
  std::string sAskedPhrase;
};
