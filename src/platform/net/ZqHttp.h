#pragma once
// HTTPS requests over libcurl with OpenSSL. The server's certificate and host name are
// always verified; a client certificate is handed over in memory only, through a
// callback that runs when the server asks for one during the handshake.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/ZqError.h"

// A certificate with its private key, as presented to a server.
struct TZqClientCertificate {
  std::shared_ptr<X509> Cert;
  std::shared_ptr<EVP_PKEY> Key;
  std::vector<std::shared_ptr<X509>> Chain;  // intermediates sent along
};

// Answers false when no certificate is to be presented (the server decides).
using TZqNeedClientCertificate = std::function<bool(TZqClientCertificate& Out)>;

struct TZqHttpOptions {
  long nConnectTimeout_ms = 30000;
  long nTimeout_ms = 120000;
  // Extra trusted roots besides the system's (PEM text or file).
  std::string sCaPem;
  std::string sCaFile;
  // curl "connect to" entries ("HOST:PORT:TARGET:TPORT"); the name checked in the
  // server's certificate stays HOST.
  std::vector<std::string> ConnectTo;
  bool bAllowPlainHttp = false;
  size_t nMaxResponseSize = 256u * 1024 * 1024;
  TZqNeedClientCertificate OnNeedClientCertificate;
};

struct TZqHttpResponse {
  long nStatus = 0;
  std::string sContentType;
  std::string sBody;
};

// How far a failed request got. rfNotSent: the request was not (wholly) written, so the
// peer cannot have it (no connection, a name or TLS failure, a refusal before the end of
// the request). rfRefused: the peer answered that it refuses it. rfAnswerLost: the whole
// request went out and no usable answer came back (a time-out, a dropped connection, an
// empty, unreadable or incomplete answer): the peer may have it.
enum class TZqRequestFate { rfNotSent, rfRefused, rfAnswerLost };

// A failed request. Status() is the HTTP status, 0 when no answer came.
// An HTTP status appears in the message as "(403)" and so on.
class EZqHttpError : public EZqError {
 public:
  EZqHttpError(const std::string& sMsg, long nStatus, TZqRequestFate Fate, bool bTimedOut = false)
      : EZqError(sMsg), m_nStatus(nStatus), m_Fate(Fate), m_bTimedOut(bTimedOut) {}
  long Status() const { return m_nStatus; }
  TZqRequestFate Fate() const { return m_Fate; }
  bool TimedOut() const { return m_bTimedOut; }

 private:
  long m_nStatus;
  TZqRequestFate m_Fate;
  bool m_bTimedOut;
};

// True when E says that a request went out whole and its answer was lost: what it asked
// may have been done. Any other failure, of any type, is known not to have arrived.
bool ZqAnswerLost(const std::exception& E);

struct TZqHttpHeader {
  std::string sName;
  std::string sValue;
};

struct TZqMultipartField {
  std::string sName;
  std::string sValue;
  std::string sFileName;     // non-empty: sent as a file part
  std::string sContentType;  // optional
};

// Raise EZqHttpError for transport failures and for an HTTP status of 400 or above
// (ZqHttpRequest answers every status that came back). A gateway's 502 or 504 says only
// that the service behind it did not answer in time: the answer is lost, not refused.
TZqHttpResponse ZqHttpGet(const std::string& sUrl, const TZqHttpOptions& Options);
TZqHttpResponse ZqHttpPost(const std::string& sUrl, const std::string& sBody, const std::string& sContentType,
                           const TZqHttpOptions& Options, const std::vector<TZqHttpHeader>& Headers = {});
TZqHttpResponse ZqHttpPostMultipart(const std::string& sUrl, const std::vector<TZqMultipartField>& Fields,
                                    const TZqHttpOptions& Options);

// What an HTTP error status of 400 or above says of the request.
TZqRequestFate ZqFateOfStatus(long nStatus);

// The request itself; answers whatever status came back, raises only when no answer came.
TZqHttpResponse ZqHttpRequest(const std::string& sMethod, const std::string& sUrl, const std::string* pBody,
                              const std::vector<TZqHttpHeader>& Headers, const std::vector<TZqMultipartField>* pFields,
                              const TZqHttpOptions& Options);

// Parts of an absolute URL (lower-case scheme and host; port 0 when not given).
struct TZqUrlParts {
  std::string sScheme;
  std::string sHost;
  int nPort = 0;
  std::string sPath;
};
bool ZqParseUrl(const std::string& sUrl, TZqUrlParts& Parts);
