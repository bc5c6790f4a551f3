#pragma once
// HTTPS requests over libcurl with OpenSSL. The server's certificate and host name are
// always verified; a client certificate is handed over in memory only, through a
// callback that runs when the server asks for one during the handshake.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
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
  // A transfer that may carry a large file: nTimeout_ms plus the time its size needs at
  // this rate (bytes a second), so a trickling peer cannot hold it open for ever. 0: nTimeout_ms
  // is the whole limit.
  int64_t nMinRate_BytesPerS = 0;
  // Above 0: the transfer also fails once nothing moved for this long.
  long nStallTimeout_ms = 0;
  // Asked about once a second while the transfer runs; true ends it (EZqHttpError::Stopped).
  std::function<bool()> ShouldStop;
  // When set, the answer's body goes here piece by piece instead of into sBody; what it
  // raises ends the transfer and is raised again.
  std::function<void(std::string_view)> OnBody;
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
  EZqHttpError(const std::string& sMsg, long nStatus, TZqRequestFate Fate, bool bTimedOut = false,
               bool bStopped = false)
      : EZqError(sMsg), m_nStatus(nStatus), m_Fate(Fate), m_bTimedOut(bTimedOut), m_bStopped(bStopped) {}
  long Status() const { return m_nStatus; }
  TZqRequestFate Fate() const { return m_Fate; }
  bool TimedOut() const { return m_bTimedOut; }
  // Ended by the caller's ShouldStop.
  bool Stopped() const { return m_bStopped; }

 private:
  long m_nStatus;
  TZqRequestFate m_Fate;
  bool m_bTimedOut;
  bool m_bStopped;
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
  std::string sFilePath;     // non-empty: the part's content is read from this file, not sValue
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

// Requests that share one connection and the cookies the server set (a server that knows
// its client by a session cookie). The rules of ZqHttpRequest and the functions above hold
// for each request. One thread at a time.
class TZqHttpSession {
 public:
  TZqHttpSession();
  ~TZqHttpSession();
  TZqHttpSession(const TZqHttpSession&) = delete;
  TZqHttpSession& operator=(const TZqHttpSession&) = delete;
  // Raise as ZqHttpGet and ZqHttpPostMultipart do (a status of 400 or above too).
  TZqHttpResponse Get(const std::string& sUrl, const TZqHttpOptions& Options);
  TZqHttpResponse PostMultipart(const std::string& sUrl, const std::vector<TZqMultipartField>& Fields,
                                const TZqHttpOptions& Options);
  // The value of the cookie sName a server set, '' when none.
  std::string Cookie(const std::string& sName) const;
  // Takes a cookie of an earlier session back, for the host of sUrl (a client that keeps
  // its session across a restart).
  void SetCookie(const std::string& sUrl, const std::string& sName, const std::string& sValue);

 private:
  void* m_pCurl = nullptr;
};

// Parts of an absolute URL (lower-case scheme and host; port 0 when not given).
struct TZqUrlParts {
  std::string sScheme;
  std::string sHost;
  int nPort = 0;
  std::string sPath;
};
bool ZqParseUrl(const std::string& sUrl, TZqUrlParts& Parts);
