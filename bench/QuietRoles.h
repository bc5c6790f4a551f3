#pragma once
// The window's roles in a benchmark: every question answered OK, nothing shown, the last
// opened file noted and left unopened.
#include <string>

#include "components/ZqRoles.h"

class TQuietRoles : public IZqJobHost {
 public:
  bool AskOkCancel(TZqDlgKind, const std::string&, bool) override { return true; }
  void ShowMessage(TZqDlgKind, const std::string&) override {}
  void ShowStep(const std::string&, int, int) override {}
  void ShowFeedback(const std::string&, const std::string&, int) override {}
  void ClearStatus() override {}
  void KeepPainting() override {}
  void OpenFile(const std::string& s) override { sOpened = s; }
  std::string sOpened;
};
