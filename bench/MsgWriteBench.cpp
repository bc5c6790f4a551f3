// Writing a 323 claim with 5,000 lines through the bindings and saving it, against
// pugixml building and saving the same element tree.
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "components/ZQUtils.h"
#include "messages/WMO323_v32.h"

namespace {

// Times two routes to the same claim document: one sets typed values through WMO323_v32, the other
// appends pugixml nodes by hand. Both take their lines from Lines(), treat credits and euro lines
// alike, and sum the signed amounts on the way. The total comes before the lines in the document,
// so each route first writes a dummy total and replaces it after the last line. Content changed on
// one side has to change on the other too, or the times no longer compare.
constexpr int LINES = 5000;

std::string OutFile(const char* sName) {
  return (std::filesystem::temp_directory_path() / sName).string();
}

// Each line an allocation of its own: one debit per allocation, product and month.
struct TLine {
  std::string sRef, sPrev;
  // nAmount carries the sign, negative for a credit, while nVol stays positive: a count of 1 to
  // 40, or the amount itself on a euro line.
  int32_t nVol, nTarief, nAmount;
  const char* sUnit;
  int32_t nTwsNr;
};

// Built on the first call and then kept, so later iterations and the other benchmark read the same
// rows.
const std::vector<TLine>& Lines() {
  static const std::vector<TLine> v = [] {
    std::vector<TLine> r;
    for (int i = 0; i < LINES; ++i) {
      bool bCredit = i % 10 == 9;
      // A line in euros gives its amount as its volume.
      const bool bEuro = i % 7 == 6;
      // For i = 9 this gives a credit with volume 10 and amount -68500, pointing back to
      // PR-2023-90009. For i = 6 it gives a euro line with 47950 as both volume and amount. i = 69
      // is both: volume 205500, amount -205500.
      const int32_t nAmount = (1 + i % 40) * 6850;
      r.push_back({"PR-2024-" + std::to_string(100000 + i), bCredit ? "PR-2023-" + std::to_string(90000 + i) : "",
                   bEuro ? nAmount : 1 + i % 40, 6850, (bCredit ? -1 : 1) * nAmount, bEuro ? "83" : "04",
                   40000000 + i});
    }
    return r;
  }();
  return v;
}

void BM_Bindings323(benchmark::State& State) {
  const std::string sFile = OutFile("tvl_bench_323.xml");
  // Day numbers, encoded once outside the timed loop; the pugixml side starts from ready text
  // instead.
  const int32_t nDay = EncodeDate(2024, 3, 15), nBegin = EncodeDate(2024, 2, 1), nEnd = EncodeDate(2024, 2, 29);
  for (auto _ : State) {
    auto Root = WMO323_v32::NewXMLRoot({dboAutoCreateNodes});
    Root.GetHeader().SetBerichtCode("484");
    Root.GetHeader().SetBerichtVersie(3);
    Root.GetHeader().SetBerichtSubversie(2);
    Root.GetHeader().SetAfzender("12345678");
    Root.GetHeader().SetOntvanger("0363");
    Root.GetHeader().GetBerichtIdentificatie().SetIdentificatie("1048");
    Root.GetHeader().GetBerichtIdentificatie().SetDagtekening(nDay);
    Root.GetHeader().GetXsdVersie().SetBasisschemaXsdVersie("1.0.0");
    Root.GetHeader().GetXsdVersie().SetBerichtXsdVersie("1.0.0");
    Root.GetDeclaratie().SetDeclaratieNummer("2024030017");
    Root.GetDeclaratie().GetDeclaratiePeriode().SetBegindatum(nBegin);
    Root.GetDeclaratie().GetDeclaratiePeriode().SetEinddatum(nEnd);
    Root.GetDeclaratie().SetDeclaratieDagtekening(nDay);
    Root.GetDeclaratie().GetTotaalIngediendBedrag().SetTotaalBedrag(12345);
    Root.GetDeclaratie().GetTotaalIngediendBedrag().SetDebetCredit("D");
    auto C = Root.GetDeclaratie().GetClienten().Add();
    C.SetBsn("999993653");
    int64_t nSum = 0;
    for (const TLine& L : Lines()) {
      auto P = C.GetPrestaties().Add();
      P.GetProductReferentie().SetReferentieNummer(L.sRef);
      // The smallest amount is 6850, never zero, so the sign alone tells a credit, and sPrev is
      // filled just for credits.
      if (L.nAmount < 0) P.GetProductReferentie().SetVorigReferentieNummer(L.sPrev);
      P.SetToewijzingNummer(L.nTwsNr);
      P.SetProductCategorie("45");
      P.SetProductCode("45A14");
      P.GetProductPeriode().SetBegindatum(nBegin);
      P.GetProductPeriode().SetEinddatum(nEnd);
      P.SetGeleverdVolume(L.nVol);
      P.SetEenheid(L.sUnit);
      // The units are 04 and 83, so the second character is enough to spot a euro line, which
      // carries no tariff.
      if (L.sUnit[1] != '3') P.SetProductTarief(L.nTarief);
      P.GetIngediendBedrag().SetBedrag(std::abs(L.nAmount));
      P.GetIngediendBedrag().SetDebetCredit(L.nAmount < 0 ? "C" : "D");
      nSum += L.nAmount;
    }
    // Every 40 lines net 620 times 6850, so 5,000 lines make 530875000 with D, which fits int32_t.
    // Many more lines or a higher rate could outgrow the cast, though not the 64-bit sum.
    Root.GetDeclaratie().GetTotaalIngediendBedrag().SetTotaalBedrag(static_cast<int32_t>(std::llabs(nSum)));
    Root.GetDeclaratie().GetTotaalIngediendBedrag().SetDebetCredit(nSum < 0 ? "C" : "D");
    Root.GetXMLDoc()->SaveToFile(sFile);
  }
  State.counters["bytes"] = static_cast<double>(std::filesystem::file_size(sFile));
  std::filesystem::remove(sFile);
}
BENCHMARK(BM_Bindings323)->Unit(benchmark::kMillisecond);

void BM_Pugixml323(benchmark::State& State) {
  const std::string sFile = OutFile("tvl_bench_323_pugi.xml");
  const std::string sDay = "2024-03-15", sBegin = "2024-02-01", sEnd = "2024-02-29";
  // set_value copies the text into the document, so the temporaries from std::to_string may go
  // once the call returns.
  auto Text = [](pugi::xml_node Parent, const char* sName, const std::string& sValue) {
    Parent.append_child(sName).append_child(pugi::node_pcdata).set_value(sValue.c_str());
  };
  for (auto _ : State) {
    pugi::xml_document Doc;
    auto Decl = Doc.append_child(pugi::node_declaration);
    Decl.append_attribute("version") = "1.0";
    Decl.append_attribute("encoding") = "UTF-8";
    auto R = Doc.append_child("wmo323:Bericht");
    // pugixml treats a prefix as part of the name, so each element spells its prefix out and these
    // two attributes bind them.
    R.append_attribute("xmlns:wmo323") = "http://www.istandaarden.nl/iwmo/3_2/wmo323/schema";
    R.append_attribute("xmlns:iwmo") = "http://www.istandaarden.nl/iwmo/3_2/basisschema/schema";
    auto H = R.append_child("wmo323:Header");
    Text(H, "wmo323:BerichtCode", "484");
    Text(H, "wmo323:BerichtVersie", std::to_string(3));
    Text(H, "wmo323:BerichtSubversie", std::to_string(2));
    Text(H, "wmo323:Afzender", "12345678");
    Text(H, "wmo323:Ontvanger", "0363");
    auto BI = H.append_child("wmo323:BerichtIdentificatie");
    Text(BI, "iwmo:Identificatie", "1048");
    Text(BI, "iwmo:Dagtekening", sDay);
    auto XV = H.append_child("wmo323:XsdVersie");
    Text(XV, "iwmo:BasisschemaXsdVersie", "1.0.0");
    Text(XV, "iwmo:BerichtXsdVersie", "1.0.0");
    auto D = R.append_child("wmo323:Declaratie");
    Text(D, "wmo323:DeclaratieNummer", "2024030017");
    auto DP = D.append_child("wmo323:DeclaratiePeriode");
    Text(DP, "iwmo:Begindatum", sBegin);
    Text(DP, "iwmo:Einddatum", sEnd);
    Text(D, "wmo323:DeclaratieDagtekening", sDay);
    auto T = D.append_child("wmo323:TotaalIngediendBedrag");
    // Appended now to keep its place before Clienten; the handle is kept to change the text after
    // the loop.
    auto TB = T.append_child("iwmo:TotaalBedrag");
    TB.append_child(pugi::node_pcdata).set_value("12345");
    auto TDC = T.append_child("iwmo:DebetCredit");
    TDC.append_child(pugi::node_pcdata).set_value("D");
    auto C = D.append_child("wmo323:Clienten").append_child("wmo323:Client");
    Text(C, "wmo323:Bsn", "999993653");
    auto Ps = C.append_child("wmo323:Prestaties");
    int64_t nSum = 0;
    for (const TLine& L : Lines()) {
      auto P = Ps.append_child("wmo323:Prestatie");
      auto Ref = P.append_child("wmo323:ProductReferentie");
      Text(Ref, "iwmo:ReferentieNummer", L.sRef);
      if (L.nAmount < 0) Text(Ref, "iwmo:VorigReferentieNummer", L.sPrev);
      Text(P, "wmo323:ToewijzingNummer", std::to_string(L.nTwsNr));
      Text(P, "wmo323:ProductCategorie", "45");
      Text(P, "wmo323:ProductCode", "45A14");
      auto PP = P.append_child("wmo323:ProductPeriode");
      Text(PP, "iwmo:Begindatum", sBegin);
      Text(PP, "iwmo:Einddatum", sEnd);
      Text(P, "wmo323:GeleverdVolume", std::to_string(L.nVol));
      Text(P, "wmo323:Eenheid", L.sUnit);
      if (L.sUnit[1] != '3') Text(P, "wmo323:ProductTarief", std::to_string(L.nTarief));
      auto B = P.append_child("wmo323:IngediendBedrag");
      Text(B, "iwmo:Bedrag", std::to_string(std::abs(L.nAmount)));
      Text(B, "iwmo:DebetCredit", L.nAmount < 0 ? "C" : "D");
      nSum += L.nAmount;
    }
    // first_child is the text node holding the dummy value, so this replaces it rather than adding
    // a second text.
    TB.first_child().set_value(std::to_string(std::llabs(nSum)).c_str());
    TDC.first_child().set_value(nSum < 0 ? "C" : "D");
    Doc.save_file(sFile.c_str(), "\t", pugi::format_indent, pugi::encoding_utf8);
  }
  // Read before the file is removed; comparing it with the other benchmark's count shows whether
  // both write the same amount.
  State.counters["bytes"] = static_cast<double>(std::filesystem::file_size(sFile));
  std::filesystem::remove(sFile);
}
BENCHMARK(BM_Pugixml323)->Unit(benchmark::kMillisecond);

}  // namespace
