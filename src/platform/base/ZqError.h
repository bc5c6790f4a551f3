#pragma once
// The program's one error type. The help context picks the kind of dialog the
// application-wide handler shows: 100 warning, 102 information, 103 confirmation,
// anything else (0 included) error.
#include <stdexcept>
#include <string>

constexpr int HC_WARNING = 100;
constexpr int HC_INFORMATION = 102;
constexpr int HC_CONFIRMATION = 103;

class EZqError : public std::runtime_error {
 public:
  explicit EZqError(const std::string& sMsg, int nHelpContext = 0)
      : std::runtime_error(sMsg), m_nHelpContext(nHelpContext) {}
  int HelpContext() const noexcept { return m_nHelpContext; }

 private:
  int m_nHelpContext;
};

// A broken internal assumption (a programming fault, not bad input).
class EZqAssertionFailed : public EZqError {
 public:
  explicit EZqAssertionFailed(const std::string& sMsg) : EZqError(sMsg) {}
};

// A file that could not be written. Path is the file the caller asked for (never a
// temporary name), Errno the system's cause (0 unknown), Detail the library's or system's
// own text, which belongs in the log and not in a dialog.
class EZqWriteError : public EZqError {
 public:
  EZqWriteError(const std::string& sPath, int nErrno, const std::string& sDetail);
  const std::string& Path() const noexcept { return m_sPath; }
  int Errno() const noexcept { return m_nErrno; }
  const std::string& Detail() const noexcept { return m_sDetail; }

 private:
  std::string m_sPath;
  int m_nErrno;
  std::string m_sDetail;
};

[[noreturn]] void RaiseZq(const std::string& sMsg, int nHelpContext = 0);
void ZqAssert(bool bCondition, const std::string& sMsg);
