#pragma once
// A SOAP 1.2 call over HTTPS: the envelope goes out as given, the answer comes back as
// text; faults and failed transports raise.
#include <string>

#include "platform/net/ZqHttp.h"

inline constexpr const char* SOAP12_ENVELOPE_NS = "http://www.w3.org/2003/05/soap-envelope";

// A SOAP fault sent by the service: the message is its reason, followed by the text of
// its detail node when there is one.
class EZqSoapFault : public EZqHttpError {
 public:
  EZqSoapFault(const std::string& sMsg, long nStatus, std::string sCode)
      : EZqHttpError(sMsg, nStatus, TZqRequestFate::rfRefused), m_sCode(std::move(sCode)) {}
  const std::string& Code() const { return m_sCode; }

 private:
  std::string m_sCode;
};

// Posts the envelope with content type application/soap+xml and the action. Answers the
// body of a successful answer. Raises EZqSoapFault when the answer is a fault,
// EZqHttpError for any other HTTP status of 300 or above ("(500)" in its message; refused
// but for a gateway's 502 and 504) and for an empty answer (its answer lost).
std::string ZqSoap12Call(const std::string& sUrl, const std::string& sAction, const std::string& sEnvelope,
                         const TZqHttpOptions& Options);

// True when the text is a SOAP 1.2 (or 1.1) fault envelope; fills reason, detail and code.
bool ZqSoapParseFault(const std::string& sBody, std::string& sReason, std::string& sDetail, std::string& sCode);
