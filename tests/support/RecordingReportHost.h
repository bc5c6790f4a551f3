#pragma once
// The report host of the tests: the roles of the tests, answering the questions from a script,
// then with bAnswerOk once the script has run out.
#include <string>
#include <vector>

#include "reports/ReportCommon.h"
#include "support/TestRoles.h"

class TRecordingReportHost : public TTestRoles {
 public:
  std::vector<std::string> ShownTexts() const {
    std::vector<std::string> v;
    for (const auto& [Kind, sText] : Shown) v.push_back(sText);
    return v;
  }
  std::vector<TZqDlgKind> ShownKinds() const {
    std::vector<TZqDlgKind> v;
    for (const auto& [Kind, sText] : Shown) v.push_back(Kind);
    return v;
  }
};
