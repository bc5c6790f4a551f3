// Reading a large claim answer (325, 5,000 claim lines) into the name/value tree, against
// pugixml parsing the same file alone: the tree is built from that parse (the reader's checks,
// the prefixes stripped, a node with its name and value per element), so the parse is its floor.
// The save of its path lines is timed beside it for the log.
#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchVerdict.h"
#include "components/ZqXmlUtils.h"
#include "components/ZqVecozoXmlParser.h"

namespace {

std::string MakeClaimAnswer(int nLines) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<jw325:Bericht xmlns:jw325=\"http://www.istandaarden.nl/ijw/3_2/jw325/schema\">\n"
                  "\t<jw325:Header>\n\t\t<jw325:BerichtCode>491</jw325:BerichtCode>\n"
                  "\t\t<jw325:BerichtVersie>3</jw325:BerichtVersie>\n\t\t<jw325:BerichtSubversie>2</jw325:BerichtSubversie>\n"
                  "\t\t<jw325:Afzender>0363</jw325:Afzender>\n\t\t<jw325:Ontvanger>12345678</jw325:Ontvanger>\n"
                  "\t\t<jw325:IdentificatieRetour>R-1</jw325:IdentificatieRetour>\n\t</jw325:Header>\n"
                  "\t<jw325:Clienten>\n";
  const int nPerClient = 50;
  for (int c = 0; c < nLines / nPerClient; ++c) {
    s += "\t\t<jw325:Client>\n\t\t\t<jw325:Bsn>" + std::to_string(999900000 + c) + "</jw325:Bsn>\n\t\t\t<jw325:Prestaties>\n";
    for (int p = 0; p < nPerClient; ++p) {
      std::string sRef = std::to_string(c * nPerClient + p);
      s += "\t\t\t\t<jw325:Prestatie>\n"
           "\t\t\t\t\t<jw325:ToewijzingNummer>" + sRef + "</jw325:ToewijzingNummer>\n"
           "\t\t\t\t\t<jw325:Product><jw325:Categorie>45</jw325:Categorie><jw325:Code>45A01</jw325:Code></jw325:Product>\n"
           "\t\t\t\t\t<jw325:ProductPeriode><jw325:Begindatum>2024-01-01</jw325:Begindatum>"
           "<jw325:Einddatum>2024-01-31</jw325:Einddatum></jw325:ProductPeriode>\n"
           "\t\t\t\t\t<jw325:GeleverdVolume>12</jw325:GeleverdVolume>\n\t\t\t\t\t<jw325:Eenheid>04</jw325:Eenheid>\n"
           "\t\t\t\t\t<jw325:ProductTarief>6543</jw325:ProductTarief>\n"
           "\t\t\t\t\t<jw325:IngediendBedrag>78516</jw325:IngediendBedrag>\n"
           "\t\t\t\t\t<jw325:ToegekendBedrag>78516</jw325:ToegekendBedrag>\n"
           "\t\t\t\t\t<jw325:ReferentieNummer>REF-" + sRef + "</jw325:ReferentieNummer>\n"
           "\t\t\t\t\t<jw325:RetourCodes><jw325:RetourCode>8001</jw325:RetourCode></jw325:RetourCodes>\n"
           "\t\t\t\t</jw325:Prestatie>\n";
    }
    s += "\t\t\t</jw325:Prestaties>\n\t\t</jw325:Client>\n";
  }
  s += "\t</jw325:Clienten>\n</jw325:Bericht>\n";
  return s;
}

const std::string& ClaimAnswerFile() {
  static const std::string sFile = [] {
    const auto Dir = bench::UniqueTempDir("xml");
    bench::AtEnd().push_back([Dir] { std::filesystem::remove_all(Dir); });
    auto Path = Dir / "jw325_5000.xml";
    std::ofstream(Path, std::ios::binary) << MakeClaimAnswer(5000);
    return Path.string();
  }();
  return sFile;
}

void BM_PugixmlParseOnly(benchmark::State& State) {
  const std::string& sFile = ClaimAnswerFile();
  for (auto _ : State) {
    pugi::xml_document Doc;
    benchmark::DoNotOptimize(Doc.load_file(sFile.c_str()));
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(sFile)));
}
BENCHMARK(BM_PugixmlParseOnly)->Unit(benchmark::kMillisecond);

// The share of the total spent reading the file with its checks and stripping prefixes.
void BM_VecozoReaderLoad(benchmark::State& State) {
  const std::string& sFile = ClaimAnswerFile();
  TZqVecozoReader rd;
  for (auto _ : State) benchmark::DoNotOptimize(rd.LoadFromFile(sFile));
}
BENCHMARK(BM_VecozoReaderLoad)->Unit(benchmark::kMillisecond);

void BM_TreeLoadAndSavePathLines(benchmark::State& State) {
  const std::string& sFile = ClaimAnswerFile();
  // The known paths of an administration that has seen such answers before.
  TZqTree First;
  First.LoadFromVecozoXmlFile(sFile);
  TStringList slPaths;
  TZqNode::ListNodes(First.Root(), slPaths, xpoParents | xpoName | xpoArrayIdx, tloSkipEmptyValues, true);
  size_t nLines = 0;
  TZqTree Tree;
  Tree.InitKnownPaths(slPaths);
  // The machine is shared: each round also times the baseline parse, so the ratio compares
  // the two under the same load.
  using TClock = std::chrono::steady_clock;
  TClock::duration dOurs{}, dParse{};
  for (auto _ : State) {
    TClock::time_point t0 = TClock::now();
    Tree.LoadFromVecozoXmlFile(sFile);
    TStringList sl;
    Tree.SaveToKnownPathIdxValueList(sl, false, true);
    nLines = sl.size();
    benchmark::DoNotOptimize(sl.data());
    TClock::time_point t1 = TClock::now();
    State.PauseTiming();
    {
      TClock::time_point t2 = TClock::now();
      pugi::xml_document Doc;
      benchmark::DoNotOptimize(Doc.load_file(sFile.c_str()));
      dParse += TClock::now() - t2;
    }
    State.ResumeTiming();
    dOurs += t1 - t0;
  }
  State.counters["lines"] = static_cast<double>(nLines);
  State.counters["x_parse"] = std::chrono::duration<double>(dOurs).count() /
                              std::chrono::duration<double>(dParse).count();
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(sFile)));
}
BENCHMARK(BM_TreeLoadAndSavePathLines)->Unit(benchmark::kMillisecond);

TVL_BENCH_TARGET(TreeBuiltAgainstParse) {
  const std::string& sFile = ClaimAnswerFile();
  TZqTree Tree;
  // A round is a few runs of each side, so one preempted run does not decide a round;
  // a first, untimed round lets both sides settle their memory.
  constexpr int kRunsPerRound = 4;
  const auto Load = [&] {
    for (int i = 0; i < kRunsPerRound; ++i) benchmark::DoNotOptimize(Tree.LoadFromVecozoXmlFile(sFile));
  };
  const auto Parse = [&] {
    for (int i = 0; i < kRunsPerRound; ++i) {
      pugi::xml_document Doc;
      benchmark::DoNotOptimize(Doc.load_file(sFile.c_str()));
    }
  };
  Load();
  Parse();
  bench::CpuRatioTarget("name/value tree built from the file / pugixml parse of it", 4.0, 9, Load, Parse);
}

}  // namespace

TVL_BENCH_MAIN()
