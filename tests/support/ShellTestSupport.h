#pragma once
// One Qt application for the whole test program, and dialogs that never block: the
// scripted runner answers each modal dialog by the next step of its script.
#include <QApplication>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "components/ZqShellCore.h"
#include "platform/ui/ZqQtServices.h"
#include "support/QtAppFixture.h"

// Each step gets the dialog and answers its result; a dialog with no step left fails the
// test by answering Rejected and counting it.
class TScriptedModal {
 public:
  using TStep = std::function<int(QDialog&)>;
  TScriptedModal() {
    TestApp();
    m_Old = SetModalRunner([this](QDialog& Dlg) {
      ++m_nShown;
      if (m_Steps.empty()) {
        ++m_nUnexpected;
        return static_cast<int>(QDialog::Rejected);
      }
      TStep Step = std::move(m_Steps.front());
      m_Steps.pop_front();
      return Step(Dlg);
    });
  }
  ~TScriptedModal() { SetModalRunner(std::move(m_Old)); }
  void Then(TStep Step) { m_Steps.push_back(std::move(Step)); }
  int m_nShown = 0;
  int m_nUnexpected = 0;
  size_t Pending() const { return m_Steps.size(); }

 private:
  std::deque<TStep> m_Steps;
  TZqModalRunner m_Old;
};

// The dialog service of the tests: records every notice, shows nothing.
struct TScriptedDialogs : IZqDialogs {
  std::vector<std::pair<TZqDlgKind, std::string>> Shown;
  void ShowMessage(TZqDlgKind Kind, const std::string& sMsg) override { Shown.emplace_back(Kind, sMsg); }
};
