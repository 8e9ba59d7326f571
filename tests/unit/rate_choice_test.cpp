// The Lagrangian choice of a way per tile: within the budgets whenever the
// cheapest ways fit, no choice that costs no more in time and bits has less
// distortion, and below the cheapest coding the cheapest ways are taken.
#include "compress/rate_choice.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace kvq {
namespace {

struct Instance {
  std::vector<TileOption> options;
  std::vector<int> counts;
};

// Tiles of three ways: unchanged (cheap, the source's whole error), and two
// codings that cost more and leave less.
Instance RandomInstance(std::mt19937& random, int tiles) {
  Instance in;
  for (int t = 0; t < tiles; ++t) {
    const double stale = 100.0 + static_cast<double>(random() % 5000);
    in.options.push_back({stale, 63, 1});
    for (int k = 0; k < 2; ++k) {
      const auto tstates = static_cast<std::uint64_t>(2000 + random() % 9000);
      const auto bits = static_cast<std::uint64_t>(40 + random() % 400);
      in.options.push_back({stale * static_cast<double>(random() % 100) / 200.0, tstates, bits});
    }
    in.counts.push_back(3);
  }
  return in;
}

// Every choice of the instance, by counting in base 3.
template <typename Visit>
void EveryChoice(const Instance& in, Visit visit) {
  const std::size_t tiles = in.counts.size();
  std::vector<int> choice(tiles, 0);
  for (;;) {
    TileOption sum;
    for (std::size_t t = 0; t < tiles; ++t) {
      const TileOption& o = in.options[3 * t + static_cast<std::size_t>(choice[t])];
      sum.distortion += o.distortion;
      sum.tstates += o.tstates;
      sum.bits += o.bits;
    }
    visit(sum);
    std::size_t t = 0;
    while (t < tiles && ++choice[t] == 3) choice[t++] = 0;
    if (t == tiles) return;
  }
}

TEST(RateChoice, NoChoiceWithinTheSameCostsHasLessDistortion) {
  std::mt19937 random(5);
  for (int round = 0; round < 40; ++round) {
    const Instance in = RandomInstance(random, 7);
    FrameBudgets budgets;
    if (round % 3 != 1) budgets.tstates = 63 * 7 + random() % 40000;
    if (round % 3 != 0) budgets.bits = 7 + random() % 2000;
    const RateChoice c = ChooseTileOptions(in.options, in.counts, budgets);
    ASSERT_TRUE(c.fits);
    EXPECT_LE(c.tstates, budgets.tstates);
    EXPECT_LE(c.bits, budgets.bits);
    EveryChoice(in, [&](const TileOption& sum) {
      if (sum.tstates <= c.tstates && sum.bits <= c.bits) {
        EXPECT_GE(sum.distortion, c.distortion - 1e-6);
      }
    });
  }
}

TEST(RateChoice, WithoutABudgetEveryTileTakesItsLeastDistortion) {
  std::mt19937 random(6);
  const Instance in = RandomInstance(random, 7);
  const RateChoice c = ChooseTileOptions(in.options, in.counts, FrameBudgets{});
  double least = 1e300;
  EveryChoice(in, [&](const TileOption& sum) { least = std::min(least, sum.distortion); });
  EXPECT_DOUBLE_EQ(c.distortion, least);
  EXPECT_TRUE(c.fits);
}

TEST(RateChoice, BelowTheCheapestCodingTheCheapestWaysAreTakenAndSaidSo) {
  std::mt19937 random(7);
  const Instance in = RandomInstance(random, 7);
  FrameBudgets budgets;
  budgets.tstates = 63 * 7 - 1;
  const RateChoice c = ChooseTileOptions(in.options, in.counts, budgets);
  EXPECT_FALSE(c.fits);
  EXPECT_EQ(c.chosen, std::vector<int>(7, 0));
  EXPECT_EQ(c.tstates, 63u * 7);
}

// A budget met exactly by the cheapest ways fits; one that leaves room for
// one coded tile gets it.
TEST(RateChoice, ExactlyAtTheBudgetTheCheapestWaysFit) {
  const std::vector<TileOption> options{{10, 1, 1}, {0, 5, 1}, {10, 1, 1}, {0, 5, 1}};
  const std::vector<int> counts{2, 2};
  FrameBudgets budgets;
  budgets.tstates = 2;
  const RateChoice c = ChooseTileOptions(options, counts, budgets);
  EXPECT_TRUE(c.fits);
  EXPECT_EQ(c.tstates, 2u);
  budgets.tstates = 6;
  EXPECT_EQ(ChooseTileOptions(options, counts, budgets).distortion, 10.0);
}

// What a frame would take at a worth of a bit: within its time, fewer bits
// the more a bit is worth, and at no worth and no time limit every tile's
// least distortion.
TEST(RateChoice, TheBitsWithinTimeFallAsABitIsWorthMore) {
  std::mt19937 random(9);
  const Instance in = RandomInstance(random, 60);
  EXPECT_EQ(BitsWithinTime(in.options, in.counts, FrameBudgets::kNone, 0),
            ChooseAt(in.options, in.counts, 0, 0).bits);
  const std::uint64_t time = ChooseAt(in.options, in.counts, 0, 0).tstates / 3;
  std::uint64_t before = FrameBudgets::kNone;
  for (const double worth : {0.0, 1.0, 4.0, 16.0, 64.0, 1e6}) {
    const std::uint64_t bits = BitsWithinTime(in.options, in.counts, time, worth);
    EXPECT_LE(bits, before) << worth;
    before = bits;
  }
  EXPECT_EQ(before, 60u);  // worth more than any gain: every tile unchanged
}

}  // namespace
}  // namespace kvq
