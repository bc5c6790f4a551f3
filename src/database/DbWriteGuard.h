#pragma once
// The seam between the executor of the data module and the shared-database sync:
// before every statement DbExecSQL asks the guard whether this workstation may
// write. The sync thread implements it; until it is there and enabled, every
// write passes.
#include <string>

class IDbWriteGuard {
 public:
  virtual ~IDbWriteGuard() = default;
  // Raises EZqError with the given text and help context 102 when this
  // workstation does not hold the write right; otherwise stamps the write.
  virtual void CheckAndStampBeforeWrite_Exp(const std::string& sExceptionMsgWhenWritingWhileReadOnly) = 0;
};

// Lets every write pass.
class TDbAllowAllWriteGuard final : public IDbWriteGuard {
 public:
  void CheckAndStampBeforeWrite_Exp(const std::string&) override {}
};
