#pragma once
// Client certificates kept as files in one folder (PKCS#12 ".p12"/".pfx", PEM ".pem"/
// ".crt"), in place of an operating-system store. Keys stay in memory; a passphrase is
// asked only when a file or key needs one and is wiped after use.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/ZqHttp.h"

class IZqPassphraseProvider {
 public:
  virtual ~IZqPassphraseProvider() = default;
  // Asks for the passphrase of the named file; false when the user gives none.
  virtual bool AskPassphrase(const std::string& sFileName, int nAttempt, std::string& sPassphrase) = 0;
};

struct TZqStoredCertificate {
  std::string sFile;     // file name without folder
  std::string sIssuer;   // the issuer's name values, separated by ";"
  std::string sSubject;  // the subject's name values, separated by ";"
  std::string sSerialHex;  // upper-case hex, no separators
  std::time_t NotBefore = 0;
  std::time_t NotAfter = 0;
  bool bHasPrivateKey = false;
  std::shared_ptr<X509> Cert;
  std::vector<std::shared_ptr<X509>> Chain;

  bool IsValidAt(std::time_t t) const { return t >= NotBefore && t <= NotAfter; }
};

class TZqCertStore {
 public:
  explicit TZqCertStore(std::string sDir);
  ~TZqCertStore();
  TZqCertStore(const TZqCertStore&) = delete;
  TZqCertStore& operator=(const TZqCertStore&) = delete;

  const std::string& Dir() const { return m_sDir; }
  // (Re)reads the folder in name order. A file that cannot be read is logged and skipped.
  void Load(IZqPassphraseProvider* pAsk);
  const std::vector<TZqStoredCertificate>& Certificates() const { return m_Certs; }
  // Why files were skipped at the last load (for the log).
  const std::vector<std::string>& Notes() const { return m_Notes; }

  // The certificate with its key, ready to present; asks the passphrase of an encrypted
  // key once per run. Raises EZqError when the key cannot be had.
  TZqClientCertificate ClientCertificate(size_t nIdx, IZqPassphraseProvider* pAsk);

 private:
  struct TKeySource;
  void LoadPkcs12(const std::string& sPath, const std::string& sName, IZqPassphraseProvider* pAsk);
  void LoadPem(const std::string& sPath, const std::string& sName);

  std::string m_sDir;
  std::vector<TZqStoredCertificate> m_Certs;
  std::vector<std::shared_ptr<TKeySource>> m_Keys;  // per certificate, may be empty
  std::vector<std::string> m_Notes;
};

// Helpers shared with tests.
std::string ZqX509NameValues(const X509_NAME* pName);
std::string ZqX509SerialHex(const X509* pCert);
