#include "claims/ImportSteps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// However long the loop, no run of items goes without a step: a part of it, and never more than a
// few hundred items; the bar rises within its range.
TEST(ImportSteps, NoLongRunOfItemsWithoutAStep) {
  for (const size_t nCount : {size_t{7}, size_t{2000}, size_t{300000}}) {
    SCOPED_TRACE(nCount);
    std::vector<int> Pcts;
    std::vector<size_t> At;
    const TImportSteps Steps([&](const std::string&, int nPct) { Pcts.push_back(nPct); }, "Bezig", nCount, 45, 85);
    for (size_t i = 0; i < nCount; ++i) {
      const size_t nBefore = Pcts.size();
      Steps.At(i);
      if (Pcts.size() > nBefore) At.push_back(i);
    }
    ASSERT_FALSE(At.empty());
    EXPECT_EQ(At.front(), 0u);
    size_t nLongest = nCount - At.back();
    for (size_t k = 1; k < At.size(); ++k) nLongest = std::max(nLongest, At[k] - At[k - 1]);
    EXPECT_LE(nLongest, std::min<size_t>(std::max<size_t>(nCount / 20, 1), TImportSteps::kMaxItemsPerStep));
    EXPECT_TRUE(std::is_sorted(Pcts.begin(), Pcts.end()));
    EXPECT_GE(Pcts.front(), 45);
    EXPECT_LT(Pcts.back(), 85);
  }
}

// A counted loop names its place in the text at every step.
TEST(ImportSteps, ACountedLoopNamesHowFarItIs) {
  std::vector<std::string> Texts;
  const TImportSteps Steps([&](const std::string& s, int) { Texts.push_back(s); }, "Bezig", 2000, 74, 95, 20, true);
  for (size_t i = 0; i < 2000; ++i) Steps.At(i);
  Steps.Show(2000);
  ASSERT_GE(Texts.size(), 3u);
  EXPECT_EQ(Texts.front(), "Bezig (0 van 2000)");
  EXPECT_EQ(Texts[1], "Bezig (100 van 2000)");
  EXPECT_EQ(Texts.back(), "Bezig (2000 van 2000)");
}

}  // namespace
