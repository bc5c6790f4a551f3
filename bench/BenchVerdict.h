#pragma once
// Speed targets with a verdict. A target times the job users wait for against an
// honest baseline in the same run, in interleaved rounds (the order alternates, so
// neither side profits from warm caches or a quiet machine), and holds when the
// ratio stays within its limit: the median of the rounds, or every round. Each
// program that has targets ends with TVL_BENCH_MAIN(): Google Benchmark's own
// benchmarks run first, then the targets; one line per target starting with
// "VERDICT" is printed and the exit code is 1 when one falls short.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace bench {

enum class TRule { Median, EveryRound };

struct TVerdict {
  std::string sName;
  double rLimit = 0;
  TRule Rule = TRule::Median;
  std::vector<double> Ratios;
  std::string sError;
  std::string sNote;  // figures shown beside the ratio (for example the baseline's time)

  double Min() const { return Ratios.empty() ? 0 : *std::min_element(Ratios.begin(), Ratios.end()); }
  double Max() const { return Ratios.empty() ? 0 : *std::max_element(Ratios.begin(), Ratios.end()); }
  double Median() const {
    if (Ratios.empty()) return 0;
    std::vector<double> v = Ratios;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  bool Holds() const {
    if (!sError.empty() || Ratios.empty()) return false;
    return (Rule == TRule::Median ? Median() : Max()) <= rLimit;
  }
};

inline std::vector<TVerdict>& Verdicts() {
  static std::vector<TVerdict> v;
  return v;
}
inline std::vector<std::pair<std::string, std::function<void()>>>& TargetJobs() {
  static std::vector<std::pair<std::string, std::function<void()>>> v;
  return v;
}
// Clean-ups run at the end of the program, before it returns (temporary administrations).
inline std::vector<std::function<void()>>& AtEnd();
// One T for the whole program, made at its first use and destroyed at the end (a large
// administration the targets share).
template <class T>
T& Shared() {
  static T* p = [] {
    auto* pNew = new T();
    AtEnd().push_back([pNew] { delete pNew; });
    return pNew;
  }();
  return *p;
}
inline std::vector<std::function<void()>>& AtEnd() {
  static std::vector<std::function<void()>> v;
  return v;
}

template <class F>
double Seconds(F&& Fn) {
  const auto t0 = std::chrono::steady_clock::now();
  Fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Records ratios measured elsewhere.
inline TVerdict& RecordRatios(const std::string& sName, double rLimit, std::vector<double> Ratios,
                              TRule Rule = TRule::Median, const std::string& sNote = {}) {
  TVerdict V;
  V.sName = sName;
  V.rLimit = rLimit;
  V.Rule = Rule;
  V.Ratios = std::move(Ratios);
  V.sNote = sNote;
  Verdicts().push_back(std::move(V));
  return Verdicts().back();
}

// The processor time this thread spends in Fn: on a shared machine neither side of a ratio is
// charged for the time other programs had the processor.
template <class F>
double CpuSeconds(F&& Fn) {
  auto Now = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  const double t0 = Now();
  Fn();
  return Now() - t0;
}

// nRounds rounds of Measured and Baseline, alternating which runs first, each timed by Clock;
// records Measured / Baseline per round.
inline TVerdict& RatioTargetBy(const std::string& sName, double rLimit, int nRounds,
                               const std::function<void()>& Measured, const std::function<void()>& Baseline,
                               TRule Rule, double (*Clock)(const std::function<void()>&), const char* pUnit) {
  std::vector<double> Ratios;
  double rBase = 0, rMeasured = 0;
  for (int i = 0; i < nRounds; ++i) {
    double m, b;
    if (i % 2 == 0) {
      m = Clock(Measured);
      b = Clock(Baseline);
    } else {
      b = Clock(Baseline);
      m = Clock(Measured);
    }
    rBase += b;
    rMeasured += m;
    Ratios.push_back(b > 0 ? m / b : 0);
  }
  char sNote[120];
  std::snprintf(sNote, sizeof sNote, "mean %.2f ms against %.2f ms%s", rMeasured * 1000 / nRounds,
                rBase * 1000 / nRounds, pUnit);
  return RecordRatios(sName, rLimit, std::move(Ratios), Rule, sNote);
}

// Timed by the wall clock.
inline TVerdict& RatioTarget(const std::string& sName, double rLimit, int nRounds,
                             const std::function<void()>& Measured, const std::function<void()>& Baseline,
                             TRule Rule = TRule::Median) {
  return RatioTargetBy(sName, rLimit, nRounds, Measured, Baseline, Rule,
                       [](const std::function<void()>& Fn) { return Seconds(Fn); }, "");
}

// Timed by the processor time of this thread.
inline TVerdict& CpuRatioTarget(const std::string& sName, double rLimit, int nRounds,
                                const std::function<void()>& Measured, const std::function<void()>& Baseline,
                                TRule Rule = TRule::Median) {
  return RatioTargetBy(sName, rLimit, nRounds, Measured, Baseline, Rule,
                       [](const std::function<void()>& Fn) { return CpuSeconds(Fn); }, " of processor time");
}

// A target as a function; an exception inside it makes the target fall short.
struct TRegisterTarget {
  TRegisterTarget(const char* sName, std::function<void()> Fn) { TargetJobs().emplace_back(sName, std::move(Fn)); }
};

// A fresh directory of its own under the temporary folder (pid and a random part in the name).
inline std::filesystem::path UniqueTempDir(const std::string& sWhat) {
  std::string s = (std::filesystem::temp_directory_path() / ("tvl-bench-" + sWhat + "-XXXXXX")).string();
  if (mkdtemp(s.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + s);
  return s;
}

inline int Main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  for (auto& [sName, Fn] : TargetJobs()) {
    try {
      Fn();
    } catch (const std::exception& E) {
      TVerdict V;
      V.sName = sName;
      V.sError = E.what();
      Verdicts().push_back(V);
    }
  }
  benchmark::Shutdown();
  int nShort = 0;
  const std::string sProgram = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "bench";
  for (const TVerdict& V : Verdicts()) {
    if (!V.Holds()) ++nShort;
    if (!V.sError.empty()) {
      std::printf("VERDICT %s: %s: error: %s: falls short\n", sProgram.c_str(), V.sName.c_str(), V.sError.c_str());
      continue;
    }
    std::printf("VERDICT %s: %s: ratio %.2f / %.2f / %.2f (min/median/max of %zu rounds), limit %.2f (%s)%s%s: %s\n",
                sProgram.c_str(), V.sName.c_str(), V.Min(), V.Median(), V.Max(), V.Ratios.size(), V.rLimit,
                V.Rule == TRule::Median ? "median" : "every round", V.sNote.empty() ? "" : "; ", V.sNote.c_str(),
                V.Holds() ? "holds" : "falls short");
  }
  std::fflush(stdout);
  for (auto& Fn : AtEnd()) Fn();
  return nShort > 0 ? 1 : 0;
}

}  // namespace bench

#define TVL_BENCH_TARGET_CAT2(a, b) a##b
#define TVL_BENCH_TARGET_CAT(a, b) TVL_BENCH_TARGET_CAT2(a, b)
// TVL_BENCH_TARGET(Name) { ... bench::RatioTarget(...); }
#define TVL_BENCH_TARGET(Name)                                                                          \
  static void Name();                                                                                   \
  static const bench::TRegisterTarget TVL_BENCH_TARGET_CAT(g_Target, Name){#Name, Name}; \
  static void Name()
#define TVL_BENCH_MAIN() \
  int main(int argc, char** argv) { return bench::Main(argc, argv); }
