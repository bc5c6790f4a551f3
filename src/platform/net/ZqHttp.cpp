/*
 * Performs HTTP requests with libcurl, one at a time through ZqHttpRequest or on a handle that
 * TZqHttpSession keeps. Both end in Perform, which resets the handle, sets its options, runs the
 * transfer and turns a failed one into an EZqHttpError that tells how far the request got. The
 * callbacks share one TTransfer on Perform's stack: they note there why they stopped a transfer,
 * and Perform reads those notes after libcurl returns. The Get and Post wrappers add
 * RaiseForStatus, so a status of 400 or more raises as well; ZqHttpRequest itself returns it.
 */
#include "platform/net/ZqHttp.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <mutex>

#include <fmt/printf.h>

namespace {

void GlobalInit() {
  // curl_global_init must be done before handles are made; the once flag lets first requests start
  // on several threads.
  static std::once_flag Once;
  std::call_once(Once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TTransfer {
  std::string* pBody = nullptr;
  size_t nMax = 0;
  size_t nReceived = 0;
  bool bTooLarge = false;
  const TZqHttpOptions* pOptions = nullptr;
  std::exception_ptr CallbackError;
  // The limits the progress callback keeps.
  std::chrono::steady_clock::time_point Start, LastMove;
  curl_off_t nLastDown = 0, nLastUp = 0;
  bool bStalled = false, bOverTime = false, bStopped = false;
  int64_t nAllowed_ms = 0;
};

// The chunks arrive decompressed, so nMax limits the size after decoding. With nMax 1000 and 900
// received, a chunk of 200 is refused whole. Returning a count other than n makes libcurl fail the
// transfer.
size_t WriteCb(char* pData, size_t nSize, size_t nCount, void* pUser) {
  auto* t = static_cast<TTransfer*>(pUser);
  size_t n = nSize * nCount;
  if (t->nReceived + n > t->nMax) {
    t->bTooLarge = true;
    return 0;  // aborts the transfer
  }
  t->nReceived += n;
  // With OnBody the response's sBody stays empty. The status is checked after the transfer, so
  // OnBody receives the body of an error answer too.
  if (t->pOptions->OnBody) {
    try {
      t->pOptions->OnBody(std::string_view(pData, n));
    } catch (...) {
      t->CallbackError = std::current_exception();
      return 0;
    }
    return n;
  }
  t->pBody->append(pData, n);
  return n;
}

// libcurl calls this at least once a second, also while nothing moves.
int ProgressCb(void* pUser, curl_off_t nDownTotal, curl_off_t nDown, curl_off_t nUpTotal, curl_off_t nUp) {
  auto* t = static_cast<TTransfer*>(pUser);
  const TZqHttpOptions& O = *t->pOptions;
  if (O.ShouldStop) {
    bool bStop = false;
    try {
      bStop = O.ShouldStop();
    } catch (...) {
      // A ShouldStop that throws counts as a request to stop; its exception is not passed on.
      bStop = true;
    }
    if (bStop) {
      t->bStopped = true;
      return 1;
    }
  }
  const auto Now = std::chrono::steady_clock::now();
  const auto Ms = [&](std::chrono::steady_clock::time_point tp) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Now - tp).count();
  };
  // The limit grows with the largest byte count known: nTimeout_ms 30000 at 100000 bytes per
  // second allows 30000 + 10000000 * 1000 / 100000 = 130000 ms for ten million bytes. While the
  // total is unknown, the bytes moved so far extend it.
  if (O.nMinRate_BytesPerS > 0) {
    const int64_t nAllowed =
        O.nTimeout_ms + std::max<int64_t>({nDownTotal, nDown, nUpTotal, nUp}) * 1000 / O.nMinRate_BytesPerS;
    if (Ms(t->Start) > nAllowed) {
      t->nAllowed_ms = nAllowed;
      t->bOverTime = true;
      return 1;
    }
  }
  // Movement in either direction restarts the stall clock. LastMove begins at the start of the
  // request, so a slow connect counts as standing still.
  if (nDown != t->nLastDown || nUp != t->nLastUp) {
    t->nLastDown = nDown;
    t->nLastUp = nUp;
    t->LastMove = Now;
    return 0;
  }
  if (O.nStallTimeout_ms > 0 && Ms(t->LastMove) > O.nStallTimeout_ms) {
    t->bStalled = true;
    return 1;
  }
  return 0;
}

// Rounds up: 1500 ms is shown as 2 seconds, and 1 ms as 1 rather than 0.
int64_t Seconds(int64_t nMs) { return (nMs + 999) / 1000; }

int CtxIndex() {
  // Registered once per process, since each registration takes another index; storing and reading
  // must use the same one.
  static int nIdx = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return nIdx;
}

// Runs inside the TLS handshake when the server asks for a client certificate.
int ClientCertCb(SSL* pSsl, X509** ppCert, EVP_PKEY** ppKey) {
  auto* t = static_cast<TTransfer*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(pSsl), CtxIndex()));
  // Returning 0 lets the handshake go on without a client certificate; the server then decides
  // whether to accept that.
  if (!t || !t->pOptions->OnNeedClientCertificate) return 0;
  try {
    TZqClientCertificate C;
    if (!t->pOptions->OnNeedClientCertificate(C) || !C.Cert || !C.Key) return 0;
    for (const auto& Ca : C.Chain) {
      if (Ca) SSL_add1_chain_cert(pSsl, Ca.get());
    }
    // OpenSSL releases the certificate and key it gets here, so each needs a reference beside the
    // one C holds. SSL_add1_chain_cert takes its own for the chain.
    X509_up_ref(C.Cert.get());
    EVP_PKEY_up_ref(C.Key.get());
    *ppCert = C.Cert.get();
    *ppKey = C.Key.get();
    return 1;
  } catch (...) {
    // Never let an exception cross the TLS library; it is raised again after the transfer.
    t->CallbackError = std::current_exception();
    return 0;
  }
}

CURLcode SslCtxCb(CURL*, void* pCtx, void* pUser) {
  auto* pSslCtx = static_cast<SSL_CTX*>(pCtx);
  // The SSL_CTX carries the transfer to ClientCertCb, which receives no user pointer.
  SSL_CTX_set_ex_data(pSslCtx, CtxIndex(), pUser);
  SSL_CTX_set_client_cert_cb(pSslCtx, ClientCertCb);
  return CURLE_OK;
}

struct TCurlFree {
  void operator()(CURL* p) const { curl_easy_cleanup(p); }
};
struct TSlistFree {
  void operator()(curl_slist* p) const { curl_slist_free_all(p); }
};
struct TMimeFree {
  void operator()(curl_mime* p) const { curl_mime_free(p); }
};

void Append(std::unique_ptr<curl_slist, TSlistFree>& List, const std::string& s) {
  // libcurl returns a new head only for an empty list. On failure it returns null, and List still
  // owns the old entries.
  curl_slist* p = curl_slist_append(List.get(), s.c_str());
  if (!p) throw EZqHttpError("curl_slist_append failed", 0, TZqRequestFate::rfNotSent);
  if (p != List.get()) {
    (void)List.release();
    List.reset(p);
  }
}

// The request's head went out and so did its whole body (or it had none).
bool RequestWritten(CURL* c) {
  // A body of 500 bytes with 300 sent gives false, with 500 sent true. A size of -1, meaning
  // unknown, is treated as no body, so the head alone decides.
  long nHead = 0;
  curl_off_t nSent = 0, nBody = -1;
  curl_easy_getinfo(c, CURLINFO_REQUEST_SIZE, &nHead);
  curl_easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &nSent);
  curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &nBody);
  return nHead > 0 && (nBody <= 0 || nSent >= nBody);
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

// True only when the address has a scheme and a non-empty host; otherwise Parts may be partly
// filled. nPort keeps its default when the address names no port, because libcurl is not asked to
// fill in the scheme's own. Scheme and host are lowered so that callers can compare them directly.
bool ZqParseUrl(const std::string& sUrl, TZqUrlParts& Parts) {
  Parts = {};
  CURLU* pUrl = curl_url();
  if (!pUrl) return false;
  bool bOK = false;
  if (curl_url_set(pUrl, CURLUPART_URL, sUrl.c_str(), 0) == CURLUE_OK) {
    char* p = nullptr;
    if (curl_url_get(pUrl, CURLUPART_SCHEME, &p, 0) == CURLUE_OK) {
      Parts.sScheme = Lower(p);
      curl_free(p);
      p = nullptr;
      if (curl_url_get(pUrl, CURLUPART_HOST, &p, 0) == CURLUE_OK) {
        Parts.sHost = Lower(p);
        curl_free(p);
        p = nullptr;
        bOK = !Parts.sHost.empty();
      }
      if (curl_url_get(pUrl, CURLUPART_PORT, &p, 0) == CURLUE_OK) {
        Parts.nPort = std::atoi(p);
        curl_free(p);
        p = nullptr;
      }
      if (curl_url_get(pUrl, CURLUPART_PATH, &p, 0) == CURLUE_OK) {
        Parts.sPath = p;
        curl_free(p);
      }
    }
  }
  curl_url_cleanup(pUrl);
  return bOK;
}

namespace {

// A fault names the address without its query: that carries a request's parameters and proof,
// which the status line and the log have no use for.
std::string ShownUrl(const std::string& sUrl) { return sUrl.substr(0, sUrl.find('?')); }

// One request on c, which is reset first; a session's handle keeps its connection and
// its cookies through the reset.
TZqHttpResponse Perform(CURL* c, bool bKeepCookies, const std::string& sMethod, const std::string& sUrl,
                        const std::string* pBody, const std::vector<TZqHttpHeader>& Headers,
                        const std::vector<TZqMultipartField>* pFields, const TZqHttpOptions& Options) {
  TZqUrlParts Parts;
  constexpr TZqRequestFate NotSent = TZqRequestFate::rfNotSent;
  // The address is checked before the handle is touched, so a refused one leaves a session as it
  // was.
  if (!ZqParseUrl(sUrl, Parts)) throw EZqHttpError(fmt::sprintf("Ongeldig internetadres: %s", sUrl), 0, NotSent);
  if (Parts.sScheme != "https" && !(Options.bAllowPlainHttp && Parts.sScheme == "http"))
    throw EZqHttpError(fmt::sprintf("Alleen beveiligde verbindingen (https) zijn toegestaan: %s", sUrl), 0, NotSent);

  // Without the reset, options of a session's previous request, such as its CA or body, would
  // carry over.
  curl_easy_reset(c);
  if (bKeepCookies) curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");  // in memory only
  TZqHttpResponse Resp;
  TTransfer T;
  T.pBody = &Resp.sBody;
  T.nMax = Options.nMaxResponseSize;
  T.pOptions = &Options;
  T.Start = T.LastMove = std::chrono::steady_clock::now();
  char ErrBuf[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(c, CURLOPT_URL, sUrl.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, Options.bAllowPlainHttp ? "http,https" : "https");
  // A redirect comes back to the caller as its 3xx status, which RaiseForStatus lets through.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Otherwise libcurl may use signals for timeouts, which does not go with threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, ErrBuf);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, Options.nConnectTimeout_ms);
  // With a rate the progress callback keeps the whole limit, which grows with the size.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, Options.nMinRate_BytesPerS > 0 ? 0L : Options.nTimeout_ms);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, ProgressCb);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &T);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // This is the lowest version accepted; TLS 1.3 stays possible.
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteCb);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &T);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, SslCtxCb);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &T);
  // An empty string offers the encodings this libcurl can decode, and libcurl then decodes the
  // answer itself.
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_blob CaBlob{};
  if (!Options.sCaPem.empty()) {
    CaBlob.data = const_cast<char*>(Options.sCaPem.data());
    CaBlob.len = Options.sCaPem.size();
    CaBlob.flags = CURL_BLOB_COPY;
    curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &CaBlob);
  }
  if (!Options.sCaFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, Options.sCaFile.c_str());

  std::unique_ptr<curl_slist, TSlistFree> ConnectTo;
  // libcurl keeps the pointer to a list, not a copy, so ConnectTo, HeaderList and Mime must live
  // until curl_easy_perform has returned.
  for (const auto& s : Options.ConnectTo) Append(ConnectTo, s);
  if (ConnectTo) curl_easy_setopt(c, CURLOPT_CONNECT_TO, ConnectTo.get());

  std::unique_ptr<curl_slist, TSlistFree> HeaderList;
  for (const auto& H : Headers) Append(HeaderList, H.sName + ": " + H.sValue);
  Append(HeaderList, "Expect:");  // no 100-continue round trip
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, HeaderList.get());

  std::unique_ptr<curl_mime, TMimeFree> Mime;
  if (pFields) {
    Mime.reset(curl_mime_init(c));
    for (const auto& F : *pFields) {
      curl_mimepart* pPart = curl_mime_addpart(Mime.get());
      curl_mime_name(pPart, F.sName.c_str());
      if (!F.sFilePath.empty()) {
        // The contents are read during the transfer, not here. This call also sets the file's base
        // name as the name sent, so F.sFileName has to be applied after it.
        if (curl_mime_filedata(pPart, F.sFilePath.c_str()) != CURLE_OK)
          throw EZqHttpError(fmt::sprintf("Kan bestand niet openen: %s", F.sFilePath), 0, NotSent);
      } else {
        curl_mime_data(pPart, F.sValue.data(), F.sValue.size());
      }
      if (!F.sFileName.empty()) curl_mime_filename(pPart, F.sFileName.c_str());
      if (!F.sContentType.empty()) curl_mime_type(pPart, F.sContentType.c_str());
    }
    curl_easy_setopt(c, CURLOPT_MIMEPOST, Mime.get());
  } else if (sMethod == "POST") {
    // libcurl does not copy POSTFIELDS, so the body must outlive the transfer; the static covers a
    // null pBody. The explicit size lets a body contain NUL bytes.
    static const std::string sEmpty;
    const std::string& sB = pBody ? *pBody : sEmpty;
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, sB.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(sB.size()));
  } else {
    // Without multipart fields, a method other than "POST" is sent as GET.
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }

  CURLcode Rc = curl_easy_perform(c);
  // Nothing on the handle may point at this call's lists and buffers afterwards.
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  curl_easy_setopt(c, CURLOPT_CONNECT_TO, static_cast<curl_slist*>(nullptr));
  curl_easy_setopt(c, CURLOPT_MIMEPOST, static_cast<curl_mime*>(nullptr));
  // Comes before the other outcomes, so the caller gets its own exception back whatever libcurl
  // reports.
  if (T.CallbackError) std::rethrow_exception(T.CallbackError);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &Resp.nStatus);
  if (Rc != CURLE_OK) {
    const std::string sShownUrl = ShownUrl(sUrl);
    std::string sDetail = ErrBuf[0] ? ErrBuf : curl_easy_strerror(Rc);
    // Whatever failed after the last byte of the request was handed over may have been
    // received and carried out.
    const TZqRequestFate Fate = RequestWritten(c) ? TZqRequestFate::rfAnswerLost : NotSent;
    // The flags are tested before Rc, because a stop by a callback comes back from libcurl as a
    // general write or abort error.
    if (T.bTooLarge) throw EZqHttpError(fmt::sprintf("Antwoord van %s is te groot", sShownUrl), Resp.nStatus, Fate);
    if (T.bStopped)
      throw EZqHttpError(fmt::sprintf("Verzoek aan %s afgebroken", sShownUrl), 0, Fate, false, true);
    if (T.bOverTime)
      throw EZqHttpError(fmt::sprintf("Time-out: geen (volledig) antwoord van %s binnen %d seconden", sShownUrl,
                                      Seconds(T.nAllowed_ms)),
                         0, Fate, true);
    if (T.bStalled)
      throw EZqHttpError(fmt::sprintf("Time-out: geen (volledig) antwoord van %s binnen %d seconden", sShownUrl,
                                      Seconds(Options.nStallTimeout_ms)),
                         0, Fate, true);
    if (Rc == CURLE_OPERATION_TIMEDOUT)
      throw EZqHttpError(fmt::sprintf("Time-out: geen (volledig) antwoord van %s binnen %d seconden (%s)", sShownUrl,
                                Seconds(Options.nTimeout_ms), sDetail),
                         0, Fate, true);
    // The certificate is judged in the handshake, before the request is written, so the fate is
    // NotSent whatever Fate holds.
    if (Rc == CURLE_PEER_FAILED_VERIFICATION)
      throw EZqHttpError(fmt::sprintf("Het certificaat van de server is niet vertrouwd (%s): %s", sShownUrl, sDetail), 0,
                         NotSent);
    throw EZqHttpError(fmt::sprintf("Verbinding met %s mislukt: %s", sShownUrl, sDetail), 0, Fate);
  }
  char* pType = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &pType) == CURLE_OK && pType) Resp.sContentType = pType;
  return Resp;
}

}  // namespace

TZqHttpResponse ZqHttpRequest(const std::string& sMethod, const std::string& sUrl, const std::string* pBody,
                              const std::vector<TZqHttpHeader>& Headers, const std::vector<TZqMultipartField>* pFields,
                              const TZqHttpOptions& Options) {
  GlobalInit();
  std::unique_ptr<CURL, TCurlFree> Curl(curl_easy_init());
  if (!Curl) throw EZqHttpError("curl_easy_init failed", 0, TZqRequestFate::rfNotSent);
  return Perform(Curl.get(), false, sMethod, sUrl, pBody, Headers, pFields, Options);
}

namespace {
TZqHttpResponse RaiseForStatus(TZqHttpResponse Resp, const std::string& sUrl) {
  if (Resp.nStatus >= 400)
    throw EZqHttpError(fmt::sprintf("HTTP-fout (%d) van %s", static_cast<int64_t>(Resp.nStatus), ShownUrl(sUrl)),
                       Resp.nStatus, ZqFateOfStatus(Resp.nStatus));
  return Resp;
}
}  // namespace

TZqRequestFate ZqFateOfStatus(long nStatus) {
  // A gateway reports 502 or 504 when the server behind it gave no usable answer, so the request
  // may have been carried out. Other statuses, such as 404 or 503, count as refused.
  return nStatus == 502 || nStatus == 504 ? TZqRequestFate::rfAnswerLost : TZqRequestFate::rfRefused;
}

bool ZqAnswerLost(const std::exception& E) {
  const auto* p = dynamic_cast<const EZqHttpError*>(&E);
  return p && p->Fate() == TZqRequestFate::rfAnswerLost;
}

TZqHttpResponse ZqHttpGet(const std::string& sUrl, const TZqHttpOptions& Options) {
  return RaiseForStatus(ZqHttpRequest("GET", sUrl, nullptr, {}, nullptr, Options), sUrl);
}

TZqHttpResponse ZqHttpPost(const std::string& sUrl, const std::string& sBody, const std::string& sContentType,
                           const TZqHttpOptions& Options, const std::vector<TZqHttpHeader>& Headers) {
  std::vector<TZqHttpHeader> All = Headers;
  All.push_back({"Content-Type", sContentType});
  return RaiseForStatus(ZqHttpRequest("POST", sUrl, &sBody, All, nullptr, Options), sUrl);
}

TZqHttpResponse ZqHttpPostMultipart(const std::string& sUrl, const std::vector<TZqMultipartField>& Fields,
                                    const TZqHttpOptions& Options) {
  return RaiseForStatus(ZqHttpRequest("POST", sUrl, nullptr, {}, &Fields, Options), sUrl);
}

// Keeps one libcurl handle for the object's life, so connections and cookies pass from one request
// to the next. A libcurl handle may not be used by two threads at the same time.
TZqHttpSession::TZqHttpSession() {
  GlobalInit();
  m_pCurl = curl_easy_init();
  if (!m_pCurl) throw EZqHttpError("curl_easy_init failed", 0, TZqRequestFate::rfNotSent);
}

TZqHttpSession::~TZqHttpSession() { curl_easy_cleanup(static_cast<CURL*>(m_pCurl)); }

TZqHttpResponse TZqHttpSession::Get(const std::string& sUrl, const TZqHttpOptions& Options) {
  return RaiseForStatus(Perform(static_cast<CURL*>(m_pCurl), true, "GET", sUrl, nullptr, {}, nullptr, Options), sUrl);
}

std::string TZqHttpSession::Cookie(const std::string& sName) const {
  curl_slist* pList = nullptr;
  if (curl_easy_getinfo(static_cast<CURL*>(m_pCurl), CURLINFO_COOKIELIST, &pList) != CURLE_OK) return "";
  std::string sValue;
  for (curl_slist* p = pList; p; p = p->next) {
    // Netscape format: domain, subdomains, path, secure, expiry, name, value.
    std::vector<std::string> Fields;
    std::string_view sLine(p->data);
    for (size_t n = 0;;) {
      const size_t e = sLine.find('\t', n);
      Fields.emplace_back(sLine.substr(n, e == std::string_view::npos ? std::string_view::npos : e - n));
      if (e == std::string_view::npos) break;
      n = e + 1;
    }
    // A line with the fields host, FALSE, /, TRUE, 0, sid, abc gives "abc" for "sid". The host is
    // not compared, and with the same name twice the last line wins. An unknown cookie and one
    // without a value both give an empty string.
    if (Fields.size() == 7 && Fields[5] == sName) sValue = Fields[6];
  }
  curl_slist_free_all(pList);
  return sValue;
}

void TZqHttpSession::SetCookie(const std::string& sUrl, const std::string& sName, const std::string& sValue) {
  TZqUrlParts Url;
  // Tabs and line breaks would shift the fields of the line built below. Such input is dropped
  // without a report.
  if (!ZqParseUrl(sUrl, Url) || sName.find_first_of("\t\r\n;=") != std::string::npos ||
      sValue.find_first_of("\t\r\n;") != std::string::npos)
    return;
  CURL* c = static_cast<CURL*>(m_pCurl);
  curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");  // the cookie engine, in memory only
  // A cookie for this host only, for all paths, with expiry 0 for the session. For sid=abc on an
  // https address with host h the fields are h, FALSE, /, TRUE, 0, sid, abc.
  const std::string sLine = Url.sHost + "\tFALSE\t/\t" + (Url.sScheme == "https" ? "TRUE" : "FALSE") + "\t0\t" +
                            sName + "\t" + sValue;
  curl_easy_setopt(c, CURLOPT_COOKIELIST, sLine.c_str());
}

TZqHttpResponse TZqHttpSession::PostMultipart(const std::string& sUrl, const std::vector<TZqMultipartField>& Fields,
                                              const TZqHttpOptions& Options) {
  return RaiseForStatus(Perform(static_cast<CURL*>(m_pCurl), true, "POST", sUrl, nullptr, {}, &Fields, Options),
                        sUrl);
}
