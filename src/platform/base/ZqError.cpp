/*
 * Holds the two helpers that throw the program's errors and the constructor of the write error.
 */
#include "platform/base/ZqError.h"

void RaiseZq(const std::string& sMsg, int nHelpContext) { throw EZqError(sMsg, nHelpContext); }

void ZqAssert(bool bCondition, const std::string& sMsg) {
  if (!bCondition) throw EZqAssertionFailed(sMsg);
}

// The message carries only the path; errno and detail stay in their own fields.
EZqWriteError::EZqWriteError(const std::string& sPath, int nErrno, const std::string& sDetail)
    : EZqError("Bestand '" + sPath + "' kon niet geschreven worden."),
      m_sPath(sPath),
      m_nErrno(nErrno),
      m_sDetail(sDetail) {}
