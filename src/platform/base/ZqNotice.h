#pragma once
// The kinds of notice the program shows and the dialog that shows one; the Qt shell
// implements it in platform/ui, tests plug in fakes.
#include <string>

enum TZqDlgKind : int { dkWarning = 0, dkInformation = 1, dkConfirmation = 2, dkError = 3 };
// 100 warning, 102 information, 103 confirmation, anything else error.
TZqDlgKind DialogKindForHelpContext(int nHelpContext);

// The modal message dialog with the single button OK.
class IZqDialogs {
 public:
  virtual ~IZqDialogs() = default;
  virtual void ShowMessage(TZqDlgKind Kind, const std::string& sMsg) = 0;
};
