/*
 * Turns the list and receipt requests into SOAP text, and the list answer back into structs. Each
 * builder supplies only its body to PullEnvelope, which declares the prefixes and sends no SOAP
 * header. The parser lets VzLoadAnswer reject unusable XML and then matches elements by local
 * name, so the prefixes chosen by the service do not matter. Nothing is sent or remembered here.
 */
#include "exchange/VecozoPull_V2.h"

#include <cstdlib>

#include "platform/base/ZqError.h"
#include "exchange/VecozoSoap.h"

namespace {

// The builders write these prefixes literally in their bodies, so renaming one here alone would
// leave it undeclared there.
std::string PullEnvelope(const std::string& sBody) {
  return VzEnvelope({{"pl", VzNsPull()},
                     {"m", VzNsPullMessages()},
                     {"t", VzNsPullTypes()},
                     {"xsi", std::string(VZ_NS_XSI)}},
                    "", sBody);
}

// Text without a leading number gives 0 and anything after the digits is ignored: "3" gives 3, an
// absent version gives 0.
int ToInt(const std::string& s) { return static_cast<int>(std::strtol(s.c_str(), nullptr, 10)); }

VecozoPull::Relatie ReadRelatie(const pugi::xml_node& N) { return {VzText(N, {"Rol"}), VzText(N, {"Code"})}; }

}  // namespace

std::string PullSoapAction(const std::string& sOperation) { return VzNsPull() + "/" + sOperation; }

std::string BuildOphalenLijstBerichtenEnvelope(const OphalenLijstBerichtenRequest& Req) {
  // The xsi:type value is itself a prefixed name, so it depends on the t declaration just as the
  // elements do.
  return PullEnvelope("<pl:OphalenLijstBerichten><m:Request><m:Zoekpad xsi:type=\"t:ZoekpadOpBerichttype\">" +
                      VzElem("t:Berichttype", Req.Berichttype) +
                      "</m:Zoekpad></m:Request></pl:OphalenLijstBerichten>");
}

std::string BuildBevestigOntvangstBerichtEnvelope(const BevestigOntvangstBerichtRequest& Req) {
  return PullEnvelope("<pl:BevestigOntvangstBericht><m:Request>" + VzElem("m:TraceerId", Req.TraceerId) +
                      "</m:Request></pl:BevestigOntvangstBericht>");
}

OphalenLijstBerichtenResponse ParseOphalenLijstBerichtenResponse(const std::string& sXml) {
  pugi::xml_document Doc;
  VzLoadAnswer(Doc, sXml);
  // The search covers everything below Body, so the wrapper around the result may have any name; a
  // SOAP fault has no such element and ends in the error below.
  pugi::xml_node R = VzFind(VzChild(Doc.document_element(), "Body"), "OphalenLijstBerichtenResult");
  if (!R) RaiseZq("Ongeldig antwoord van de Vecozo Bericht-Ophaal-Service (geen lijst)");
  OphalenLijstBerichtenResponse List;
  for (pugi::xml_node M = R.first_child(); M; M = M.next_sibling()) {
    if (M.type() != pugi::node_element || std::string_view(VzLocalName(M)) != "BerichtMetadata") continue;
    BerichtMetadata B;
    // Absent parts give null nodes, which the helpers accept, so an incomplete entry stays in the
    // list with empty texts and zeros.
    pugi::xml_node Bg = VzChild(M, "Basisgegevens");
    B.Basisgegevens.OntvangenOp = VzText(Bg, {"OntvangenOp"});
    pugi::xml_node Pl = VzChild(Bg, "Payload");
    B.Basisgegevens.Payload.URL = VzText(Pl, {"URL"});
    B.Basisgegevens.Payload.Grootte = std::strtoll(VzText(Pl, {"Grootte"}).c_str(), nullptr, 10);
    B.Basisgegevens.Payload.Checksum_ = {VzText(Pl, {"Checksum", "Algoritme"}), VzText(Pl, {"Checksum", "Waarde"})};
    pugi::xml_node Rg = VzChild(M, "Routeringgegevens");
    B.Routeringgegevens.Afzender = ReadRelatie(VzChild(Rg, "Afzender"));
    for (pugi::xml_node G = VzChild(Rg, "Geadresseerden").first_child(); G; G = G.next_sibling())
      if (G.type() == pugi::node_element) B.Routeringgegevens.Geadresseerden.push_back(ReadRelatie(G));
    B.Routeringgegevens.Berichttype = VzText(Rg, {"Berichttype"});
    B.Routeringgegevens.Berichtsubtype = VzText(Rg, {"Berichtsubtype"});
    B.Routeringgegevens.Berichtversie = ToInt(VzText(Rg, {"Berichtversie"}));
    B.Routeringgegevens.Berichtsubversie = ToInt(VzText(Rg, {"Berichtsubversie"}));
    B.Routeringgegevens.Actie = VzText(Rg, {"Actie"});
    pugi::xml_node Rf = VzChild(M, "Referentiegegevens");
    B.Referentiegegevens = {VzText(Rf, {"ConversatieId"}), VzText(Rf, {"TraceerId"}), VzText(Rf, {"AlsAntwoordOp"}),
                            VzText(Rf, {"ReferentieId"})};
    List.push_back(std::move(B));
  }
  return List;
}
