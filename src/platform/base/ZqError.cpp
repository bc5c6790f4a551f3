#include "platform/base/ZqError.h"

void RaiseZq(const std::string& sMsg, int nHelpContext) { throw EZqError(sMsg, nHelpContext); }

void ZqAssert(bool bCondition, const std::string& sMsg) {
  if (!bCondition) throw EZqAssertionFailed(sMsg);
}
