#pragma once
// The delivery service (BerichtuitwisselingServiceV3): what travels for IndienenBericht.
#include <optional>
#include <string>
#include <vector>

struct Relatie {
  std::string Rol;
  std::optional<std::string> Code;
};

struct SleutelWaardePaar {
  std::string Sleutel;
  std::vector<std::string> Waarde;
};

struct RouteringHeader {
  Relatie Afzender;
  std::vector<Relatie> Geadresseerden;
  std::string Berichttype;
  std::optional<std::string> Berichtsubtype;
  int Berichtversie = 0;
  int Berichtsubversie = 0;
  std::string Actie;
};

struct ConversatieHeader {
  std::optional<std::string> ConversatieId;
  std::optional<std::string> TraceerId;
  std::optional<std::string> AlsAntwoordOp;
};

struct ReferentieHeader {
  std::string ReferentieId;
};

struct VerwerkingscontextHeader {
  std::vector<SleutelWaardePaar> Aspect;
};

// Bericht is always filled with a DataBinary here (BerichtInfo is never sent).
struct IndienenBerichtRequest {
  std::string Data;  // raw bytes, sent as base64
};

struct IndienenBerichtResponse {
  std::string ConversatieId;
  std::string TraceerId;
};

inline constexpr const char* PUSH_SERVICE_NAME = "BerichtuitwisselingServiceV3";
inline constexpr const char* PUSH_PORT_NAME = "BerichtuitwisselingServiceV3Soap12";

// The SOAP action of an operation of the delivery interface.
std::string PushSoapAction(const std::string& sOperation);

// The envelope of IndienenBericht with its headers in the order given by the caller's
// sending order: Verwerkingscontext, Conversatie, Referentie, Routering.
std::string BuildIndienenBerichtEnvelope(const VerwerkingscontextHeader& Vc, const ConversatieHeader& Conv,
                                         const ReferentieHeader& Ref, const RouteringHeader& Rout,
                                         const IndienenBerichtRequest& Req);

// The fix-up on every serialised delivery request: each literal "<Relatie>" gets the
// push-types namespace as its default namespace.
void RioPushBeforeExecute(const std::string& sMethodName, std::string& sSOAPRequest);

// Reads the answer; false when it holds no result object.
bool ParseIndienenBerichtResponse(const std::string& sXml, IndienenBerichtResponse& Resp);
