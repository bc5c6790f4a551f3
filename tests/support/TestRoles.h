#pragma once
// The window's roles in the tests (components/ZqRoles.h): the questions answered from a
// script, and a record of every notice, step, closing feedback and opened file. Nothing
// shows, nothing is opened.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "components/ZqRoles.h"
#include "support/ScriptedAnswers.h"

class TTestRoles : public IZqJobHost {
 public:
  bool AskOkCancel(TZqDlgKind Kind, const std::string& sText, bool bOkIsDefault) override {
    Asked.emplace_back(Kind, sText);
    OkIsDefault.push_back(bOkIsDefault);
    if (OnAsked) OnAsked();
    return Answers.Next(sText, bOnlyScripted ? std::nullopt : std::optional<bool>(bAnswerOk));
  }
  void ShowMessage(TZqDlgKind Kind, const std::string& sText) override { Shown.emplace_back(Kind, sText); }
  // Recorded as the window shows them: a step that shows nothing new is skipped.
  void ShowStep(const std::string& sText, int nDone, int nTotal) override {
    TZqStepShown Step{sText, StepPercent(nDone, nTotal)};
    if (Step == m_LastStep) return;
    m_LastStep = std::move(Step);
    Steps.push_back(sText + " " + std::to_string(nDone) + "/" + std::to_string(nTotal));
  }
  void ShowFeedback(const std::string& sProgress, const std::string& sEnd, int nUpto) override {
    StepsEnded();
    Feedback.push_back(sProgress + "|" + sEnd + "|" + std::to_string(nUpto));
  }
  void ClearStatus() override {
    StepsEnded();
    ++nStatusCleared;
  }
  void KeepPainting() override {}
  void OpenFile(const std::string& sPath) override { Opened.push_back(sPath); }

  void Clear() {
    Answers.clear();
    Asked.clear();
    OkIsDefault.clear();
    Shown.clear();
    Feedback.clear();
    Steps.clear();
    Opened.clear();
    nStatusCleared = 0;
    StepsEnded();
  }

  TScriptedAnswers<bool> Answers;
  // Once the script has run out: bAnswerOk, or with bOnlyScripted a failure of the test.
  bool bAnswerOk = true;
  bool bOnlyScripted = false;
  // Runs at each question before it is answered (a test's seam).
  std::function<void()> OnAsked;
  std::vector<std::pair<TZqDlgKind, std::string>> Asked, Shown;
  std::vector<bool> OkIsDefault;  // of each question asked
  std::vector<std::string> Feedback, Steps, Opened;
  int nStatusCleared = 0;

 protected:
  // The next step shows whatever it says.
  void StepsEnded() { m_LastStep = {}; }

 private:
  TZqStepShown m_LastStep;
};
