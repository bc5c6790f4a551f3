/*
 * Turns a help context into a dialog kind; unlisted values, 0 included, give dkError.
 */
#include "platform/base/ZqNotice.h"

TZqDlgKind DialogKindForHelpContext(int nHelpContext) {
  switch (nHelpContext) {
    case 100: return dkWarning;
    case 102: return dkInformation;
    case 103: return dkConfirmation;
    default: return dkError;
  }
}
