/*
 * Data carried by the pull service: a list request by message type, the metadata returned for each
 * waiting message, and the receipt request that names one message. An entry joins three groups:
 * when it arrived and where its payload can be downloaded, who sent it to whom and as what type,
 * and the identifiers that tie it to other messages.
 */
#pragma once
// The collection service (BerichtuitwisselingPullService): list and receipt.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace VecozoPull {

// The namespace keeps this type apart from the global Relatie of the delivery service, whose Code
// is optional; here a missing Code reads as empty.
struct Relatie {
  std::string Rol;
  std::string Code;
};
struct Checksum {
  std::string Algoritme;
  std::string Waarde;
};
struct HTTPSDownload {
  std::string URL;
  // Stays 0 when the answer gives no readable size, so 0 does not prove an empty payload.
  int64_t Grootte = 0;
  // The underscore keeps the member from taking the name of the type that declares it, which
  // compilers may reject.
  Checksum Checksum_;
};
struct Basisgegevens {
  std::string OntvangenOp;  // xs:dateTime text
  HTTPSDownload Payload;
};
struct Routeringgegevens {
  Relatie Afzender;
  std::vector<Relatie> Geadresseerden;
  std::string Berichttype;
  std::string Berichtsubtype;
  int Berichtversie = 0;
  int Berichtsubversie = 0;
  std::string Actie;
};
struct Referentiegegevens {
  std::string ConversatieId;
  std::string TraceerId;
  std::string AlsAntwoordOp;
  std::string ReferentieId;
};

}  // namespace VecozoPull

struct BerichtMetadata {
  VecozoPull::Basisgegevens Basisgegevens;
  VecozoPull::Routeringgegevens Routeringgegevens;
  VecozoPull::Referentiegegevens Referentiegegevens;
};

// Zoekpad as ZoekpadOpBerichttype with only Berichttype filled.
struct OphalenLijstBerichtenRequest {
  std::string Berichttype;
};
using OphalenLijstBerichtenResponse = std::vector<BerichtMetadata>;

struct BevestigOntvangstBerichtRequest {
  std::string TraceerId;
};

inline constexpr const char* PULL_SERVICE_NAME = "BerichtuitwisselingPullService";
inline constexpr const char* PULL_PORT_NAME = "BerichtuitwisselingPullServiceV2Soap12";

std::string PullSoapAction(const std::string& sOperation);
std::string BuildOphalenLijstBerichtenEnvelope(const OphalenLijstBerichtenRequest& Req);
std::string BuildBevestigOntvangstBerichtEnvelope(const BevestigOntvangstBerichtRequest& Req);
// Raises EZqError when the answer holds no result element (an empty list is fine).
OphalenLijstBerichtenResponse ParseOphalenLijstBerichtenResponse(const std::string& sXml);
