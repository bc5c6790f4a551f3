/*
 * Builds sample messages as XML text for the golden tests. One template per message type serves
 * both families, because the JW and WMO roots offer the same accessors: it fills the header first,
 * then the body, and returns the saved document as a string. Dates, numbers and names are fixed,
 * so a run today and a run next year put in the same values. The setters run in the element order
 * that MsgGoldenTest.cpp lists, and a new one belongs at its place in that order. After a changed
 * value the stored files no longer match until they are regenerated.
 */
#include "support/MsgGoldenBuild.h"

#include <cstdlib>

#include "messages/JW302_v32.h"
#include "messages/JW305_v32.h"
#include "messages/JW307_v32.h"
#include "messages/JW315_v32.h"
#include "messages/JW317_v32.h"
#include "messages/JW320_v32.h"
#include "messages/JW323_v32.h"
#include "messages/WMO302_v32.h"
#include "messages/WMO305_v32.h"
#include "messages/WMO307_v32.h"
#include "messages/WMO315_v32.h"
#include "messages/WMO317_v32.h"
#include "messages/WMO320_v32.h"
#include "messages/WMO323_v32.h"

namespace {

// A literal date instead of today's: it ends up in the header and the declaration, and a moving
// date would break the byte comparison.
const int32_t DAY = EncodeDate(2024, 3, 15);

// Writes the header part that all messages share. The root needs no common base class, only these
// accessor names, so a missing accessor shows up when the template is compiled.
template <class TRoot>
void FillHeader(const TRoot& Root, const std::string& sCode, const std::string& sFrom, const std::string& sTo,
                const std::string& sIdent) {
  Root.GetHeader().SetBerichtCode(sCode);
  // Version 3 and subversion 2 belong with the "/3_2/" that the tests expect in the namespace
  // addresses; a new release changes both.
  Root.GetHeader().SetBerichtVersie(3);
  Root.GetHeader().SetBerichtSubversie(2);
  Root.GetHeader().SetAfzender(sFrom);
  Root.GetHeader().SetOntvanger(sTo);
  Root.GetHeader().GetBerichtIdentificatie().SetIdentificatie(sIdent);
  Root.GetHeader().GetBerichtIdentificatie().SetDagtekening(DAY);
  Root.GetHeader().GetXsdVersie().SetBasisschemaXsdVersie("1.0.0");
  Root.GetHeader().GetXsdVersie().SetBerichtXsdVersie("1.0.0");
}

// Adds the header fields of a return message, which name the message being answered. Call it after
// FillHeader: in the header's element order these fields follow XsdVersie. Build302 and Build320
// use it.
template <class TRoot>
void FillRetour(const TRoot& Root, const std::string& sIdentRetour) {
  Root.GetHeader().SetIdentificatieRetour(sIdentRetour);
  Root.GetHeader().SetDagtekeningRetour(DAY);
  Root.GetHeader().GetXsdVersieRetour().SetBasisschemaXsdVersie("1.0.0");
  Root.GetHeader().GetXsdVersieRetour().SetBerichtXsdVersie("1.0.0");
}

// Fills the personal data for the 305, 307 and 315 messages; the 317 and 323 clients carry only a
// Bsn and set it themselves.
template <class TClient>
void FillClient(const TClient& C, const TGoldenClient& G) {
  C.SetBsn(G.sBsn);
  C.GetGeboortedatum().SetDatum(G.nGeboortedatum);
  C.SetGeslacht(G.sGeslacht);
  C.GetNaam().GetGeslachtsnaam().SetAchternaam(G.sAchternaam);
  // An empty prefix or empty initials skip the setter, so the optional element is not asked for at
  // all. Build307 clears the prefix to get such a document.
  if (!G.sVoorvoegsel.empty()) C.GetNaam().GetGeslachtsnaam().SetVoorvoegsel(G.sVoorvoegsel);
  if (!G.sVoorletters.empty()) C.GetNaam().SetVoorletters(G.sVoorletters);
}

// A header-only message: the retour fields refer to message 1042 and no body is filled.
template <class TRoot>
std::string Build302(const TRoot& Root, const std::string& sCode) {
  FillHeader(Root, sCode, "0363", "12345678", "TW-2024-000871");
  FillRetour(Root, "1042");
  return Root.GetXMLDoc()->SaveToString();
}

// A moved start: the replaced date withdrawn ("3"), then the new one ("1").
template <class TRoot>
std::string Build305(const TRoot& Root, const std::string& sCode, const TGoldenClient& G) {
  FillHeader(Root, sCode, "12345678", "0363", "1043");
  auto C = Root.GetClient();
  FillClient(C, G);
  // Both passes write the same allocation, product and allocation start. Pass 0 gives 5 February
  // with status "3", pass 1 gives 12 February with status "1". Swapping them changes the document.
  // The two siblings also exercise the repeated-element case in CheckNode.
  for (int i = 0; i < 2; ++i) {
    auto P = C.GetStartProducten().Add();
    P.SetToewijzingNummer(40012345);
    P.GetProduct().SetCategorie("45");
    P.GetProduct().SetCode("45A14");
    P.SetToewijzingIngangsdatum(EncodeDate(2024, 2, 1));
    P.SetBegindatum(i == 0 ? EncodeDate(2024, 2, 5) : EncodeDate(2024, 2, 12));
    P.SetStatusAanlevering(i == 0 ? "3" : "1");
  }
  return Root.GetXMLDoc()->SaveToString();
}

// A stop without allocation start date and without product code.
template <class TRoot>
std::string Build307(const TRoot& Root, const std::string& sCode) {
  FillHeader(Root, sCode, "12345678", "0363", "1044");
  auto C = Root.GetClient();
  TGoldenClient G;
  // The default client is used here without its prefix, so this document covers a name that has
  // only a surname and perhaps initials.
  G.sVoorvoegsel.clear();
  FillClient(C, G);
  auto P = C.GetStopProducten().Add();
  P.SetToewijzingNummer(40012345);
  P.GetProduct().SetCategorie("45");
  P.SetBegindatum(EncodeDate(2024, 2, 12));
  P.SetRedenBeeindiging("02");
  P.SetEinddatum(EncodeDate(2024, 3, 8));
  P.SetStatusAanlevering("1");
  return Root.GetXMLDoc()->SaveToString();
}

// iWmo: a volume, a referrer by care provider code. iJw: a budget, an open end,
// a referrer by name, to a three-digit municipality.
template <class TRoot>
std::string Build315(const TRoot& Root, const std::string& sCode, bool bJw) {
  FillHeader(Root, sCode, "12345678", bJw ? "0363" : "0599", "1045");
  auto C = Root.GetClient();
  FillClient(C, TGoldenClient());
  auto P = C.GetAangevraagdeProducten().Add();
  P.SetReferentieAanbieder("TVL-315-1045");
  // The decision number, and below it the decision date, are written for iWmo only, so the iJw
  // document shows the request without either element.
  if (!bJw) P.SetBeschikkingNummer(2024117);
  P.GetProduct().SetCategorie(bJw ? "45" : "02");
  P.GetProduct().SetCode(bJw ? "45A14" : "02A05");
  if (!bJw) P.SetBeschikkingIngangsdatum(EncodeDate(2024, 3, 1));
  P.SetToewijzingIngangsdatum(EncodeDate(2024, 4, 1));
  // Either a volume with unit and frequency, or a budget, never both in one product. The end date
  // goes with the volume branch, which leaves the iJw request open-ended.
  if (!bJw) {
    P.SetToewijzingEinddatum(EncodeDate(2024, 12, 31));
    P.GetOmvang().SetVolume(4);
    P.GetOmvang().SetEenheid("04");
    P.GetOmvang().SetFrequentie("2");
  } else {
    P.SetBudget(250000);
  }
  P.GetVerwijzer().SetType(bJw ? "03" : "02");
  // The apostrophe and ampersand here, and the angle brackets in the remark below, make the golden
  // files cover the escaping of special characters in text.
  if (bJw) P.GetVerwijzer().SetNaam("Dr. A. van 't Hof & Partners");
  else P.GetVerwijzer().SetZorgverlenerCode("01012345");
  P.SetRaamcontract(bJw ? "2" : "1");
  P.SetCommentaar("Aanvraag na keukentafelgesprek <maart>");
  return Root.GetXMLDoc()->SaveToString();
}

// One request that fills all three product lists: an unchanged allocation by number alone, a
// changed one with a volume, and a new one with a budget. Between them they cover both ways to
// state a size.
template <class TRoot>
std::string Build317(const TRoot& Root, const std::string& sCode) {
  FillHeader(Root, sCode, "12345678", "0363", "1046");
  Root.GetClient().SetBsn("999993653");
  Root.GetClient().GetVerzoek().SetReferentieAanbieder("TVL-317-1046");
  Root.GetClient().GetVerzoek().SetRedenVerzoek("01");
  Root.GetClient().GetVerzoek().GetOngewijzigdeProducten().Add().SetToewijzingNummer(40012345);
  auto W = Root.GetClient().GetVerzoek().GetTeWijzigenProducten().Add();
  W.SetToewijzingNummer(40012346);
  W.SetGewensteIngangsdatum(EncodeDate(2024, 4, 1));
  W.SetEinddatum(EncodeDate(2024, 9, 30));
  W.GetOmvang().SetVolume(6);
  W.GetOmvang().SetEenheid("04");
  W.GetOmvang().SetFrequentie("2");
  auto N = Root.GetClient().GetVerzoek().GetNieuweProducten().Add();
  // Only the category is set, so the new product has no code, unlike the products in Build305.
  N.GetProduct().SetCategorie("10");
  N.SetGewensteIngangsdatum(EncodeDate(2024, 4, 1));
  N.SetBudget(120000);
  return Root.GetXMLDoc()->SaveToString();
}

// An answer to a request: the reference is the one that Build315 writes, and the return code goes
// into the body's own RetourCodes list, not into the header's.
template <class TRoot>
std::string Build320(const TRoot& Root, const std::string& sCode) {
  FillHeader(Root, sCode, "0363", "12345678", "GEM-319-55012");
  FillRetour(Root, "1047");
  Root.GetAntwoord().SetReferentieAanbieder("TVL-315-1045");
  Root.GetAntwoord().SetVerzoekAntwoord("1");
  Root.GetAntwoord().GetRetourCodes().Add().SetValue("0200");
  return Root.GetXMLDoc()->SaveToString();
}

// Two debit lines (one in unit 83, without tariff) and a credit of an earlier line.
template <class TRoot>
std::string Build323(const TRoot& Root, const std::string& sCode) {
  FillHeader(Root, sCode, "12345678", "0363", "1048");
  Root.GetDeclaratie().SetDeclaratieNummer("2024030017");
  Root.GetDeclaratie().GetDeclaratiePeriode().SetBegindatum(EncodeDate(2024, 2, 1));
  Root.GetDeclaratie().GetDeclaratiePeriode().SetEinddatum(EncodeDate(2024, 2, 29));
  Root.GetDeclaratie().SetDeclaratieDagtekening(DAY);
  // These two values do not last: the setters after the loop replace them with the sum of the
  // lines. Setting them here puts the total ahead of the client list, as in the element order.
  Root.GetDeclaratie().GetTotaalIngediendBedrag().SetTotaalBedrag(12345);
  Root.GetDeclaratie().GetTotaalIngediendBedrag().SetDebetCredit("D");
  auto C = Root.GetDeclaratie().GetClienten().Add();
  C.SetBsn("999993653");
  struct TLine { const char* sRef; const char* sPrev; int nVol; const char* sUnit; int nTarief; int nAmount; };
  // Amounts are signed here, and a negative one marks a credit. For the tariff lines the amount is
  // volume times tariff: 12 * 6850 = 82200 and 3 * 6850 = 20550. Keep these in step when changing
  // a line.
  const TLine Lines[] = {{"PR-2024-0211", nullptr, 12, "04", 6850, 82200},
                         {"PR-2024-0212", nullptr, 35000, "83", 0, 35000},
                         {"PR-2024-0213", "PR-2024-0107", 3, "04", 6850, -20550}};
  int64_t nSum = 0;
  for (const TLine& L : Lines) {
    auto P = C.GetPrestaties().Add();
    P.GetProductReferentie().SetReferentieNummer(L.sRef);
    // The previous reference is null in the debit rows, so it may be read only for a credit. A new
    // row with a negative amount must therefore name the line it reverses.
    if (L.nAmount < 0) P.GetProductReferentie().SetVorigReferentieNummer(L.sPrev);
    // The euro line is of an allocation of its own: one debit per allocation, product and period.
    P.SetToewijzingNummer(std::string(L.sUnit) == "83" ? 40012346 : 40012345);
    P.SetProductCategorie("45");
    P.SetProductCode("45A14");
    P.GetProductPeriode().SetBegindatum(EncodeDate(2024, 2, 1));
    P.GetProductPeriode().SetEinddatum(EncodeDate(2024, 2, 29));
    P.SetGeleverdVolume(L.nVol);
    P.SetEenheid(L.sUnit);
    // The unit 83 row holds tariff 0 merely to fill the table; it is not written. The comparison
    // goes through std::string because comparing the char pointers would compare addresses, not
    // text.
    if (std::string(L.sUnit) != "83") P.SetProductTarief(L.nTarief);
    // The document splits the sign off: -20550 becomes amount 20550 with "C", while 82200 stays
    // 82200 with "D".
    P.GetIngediendBedrag().SetBedrag(std::abs(L.nAmount));
    P.GetIngediendBedrag().SetDebetCredit(L.nAmount < 0 ? "C" : "D");
    nSum += L.nAmount;
  }
  // The total follows from the signed sum, 82200 + 35000 - 20550 = 96650, written as "D". Were the
  // credits larger, the same two lines would give the positive difference with "C".
  Root.GetDeclaratie().GetTotaalIngediendBedrag().SetTotaalBedrag(static_cast<int32_t>(std::llabs(nSum)));
  Root.GetDeclaratie().GetTotaalIngediendBedrag().SetDebetCredit(nSum < 0 ? "C" : "D");
  return Root.GetXMLDoc()->SaveToString();
}

}  // namespace

// Gives a single 305 for a client the caller chooses, through the same template and codes as the
// golden 305 documents. With a default TGoldenClient the input is the same as for those.
std::string BuildStart305(bool bJw, const TGoldenClient& Client) {
  return bJw ? Build305(JW305_v32::NewXMLRoot({dboAutoCreateNodes}), "438", Client) : Build305(WMO305_v32::NewXMLRoot({dboAutoCreateNodes}), "418", Client);
}

// The order and the names are relied on by the tests. Each WMO document is directly followed by
// its JW twin, and a name is the family prefix, three digits and ".xml", from which the tests cut
// the element prefix and the message code.
std::vector<TGoldenDoc> BuildGoldenDocs() {
  return {
      {"wmo302.xml", Build302(WMO302_v32::NewXMLRoot({dboAutoCreateNodes}), "415")},
      {"jw302.xml", Build302(JW302_v32::NewXMLRoot({dboAutoCreateNodes}), "437")},
      {"wmo305.xml", Build305(WMO305_v32::NewXMLRoot({dboAutoCreateNodes}), "418", TGoldenClient())},
      {"jw305.xml", Build305(JW305_v32::NewXMLRoot({dboAutoCreateNodes}), "438", TGoldenClient())},
      {"wmo307.xml", Build307(WMO307_v32::NewXMLRoot({dboAutoCreateNodes}), "420")},
      {"jw307.xml", Build307(JW307_v32::NewXMLRoot({dboAutoCreateNodes}), "440")},
      {"wmo315.xml", Build315(WMO315_v32::NewXMLRoot({dboAutoCreateNodes}), "444", false)},
      {"jw315.xml", Build315(JW315_v32::NewXMLRoot({dboAutoCreateNodes}), "446", true)},
      {"wmo317.xml", Build317(WMO317_v32::NewXMLRoot({dboAutoCreateNodes}), "480")},
      {"jw317.xml", Build317(JW317_v32::NewXMLRoot({dboAutoCreateNodes}), "486")},
      {"wmo320.xml", Build320(WMO320_v32::NewXMLRoot({dboAutoCreateNodes}), "483")},
      {"jw320.xml", Build320(JW320_v32::NewXMLRoot({dboAutoCreateNodes}), "489")},
      {"wmo323.xml", Build323(WMO323_v32::NewXMLRoot({dboAutoCreateNodes}), "484")},
      {"jw323.xml", Build323(JW323_v32::NewXMLRoot({dboAutoCreateNodes}), "490")},
  };
}
