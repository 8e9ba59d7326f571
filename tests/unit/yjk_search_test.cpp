// The display formula, the group byte layout, and the exact group search
// against the plain scan of every (K, J) pair.
#include "picture/yjk_search.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "tests/support/group_scan.h"

namespace kvq::picture {
namespace {

TEST(YjkColor, FormulaTruncatesClampsAndExpands) {
  struct Case {
    int y, j, k;
    Rgb levels;  // worked by hand
  };
  const Case cases[] = {
      {31, 0, 0, {31, 31, 31}},    // blue (155 + 2) / 4 = 39, clamped to 31
      {0, -32, -32, {0, 0, 24}},   // red and green clamped up; blue (64 + 32 + 2) / 4 = 24
      {10, 5, -3, {15, 7, 11}},    // blue 45 / 4 = 11
      {3, 0, 2, {3, 5, 3}},        // blue 15 / 4 = 3
      {1, 3, 3, {4, 4, 0}},        // blue -2 / 4 truncates to 0
      {0, 1, 4, {1, 4, 0}},        // blue -4 / 4 = -1, clamped to 0
      {31, 31, 31, {31, 31, 16}},  // red 62 clamped; blue 64 / 4 = 16
      {20, -32, 31, {0, 31, 31}},  // red -12, green 51, blue 135 / 4 = 33: all clamped
  };
  for (const Case& c : cases) {
    EXPECT_EQ(YjkLevels(c.y, c.j, c.k), c.levels) << c.y << " " << c.j << " " << c.k;
  }
  EXPECT_EQ(ExpandLevel(0), 0);
  EXPECT_EQ(ExpandLevel(1), 8);     // 255 / 31 = 8.2
  EXPECT_EQ(ExpandLevel(16), 131);  // 4080 / 31 = 131.6
  EXPECT_EQ(ExpandLevel(31), 255);
  EXPECT_EQ(YjkToRgb(10, 5, -3), (Rgb{ExpandLevel(15), ExpandLevel(7), ExpandLevel(11)}));
}

TEST(YjkColor, GroupBytesFollowTheScreenLayout) {
  // K = -3 is the 6-bit pattern 61: low bits 5 in byte 0, high bits 7 in byte 1.
  const YjkGroup group{-3, 31, {31, 0, 17, 2}};
  std::uint8_t bytes[4];
  PackGroup(group, bytes);
  EXPECT_EQ(bytes[0], 31 << 3 | 5);
  EXPECT_EQ(bytes[1], 0 << 3 | 7);
  EXPECT_EQ(bytes[2], 17 << 3 | 7);
  EXPECT_EQ(bytes[3], 2 << 3 | 3);
  EXPECT_EQ(UnpackGroup(bytes), group);
  const std::uint8_t lowest[4] = {0x00, 0x04, 0x00, 0x04};
  EXPECT_EQ(UnpackGroup(lowest).k, -32);
  EXPECT_EQ(UnpackGroup(lowest).j, -32);
}

// Kinds of random group, the clamp corners among them.
using ValueSource = std::function<int(std::mt19937&)>;

struct GroupKind {
  const char* name;
  ValueSource value;
  int count;
};

int Uniform(std::mt19937& rng) { return static_cast<int>(rng() % 256); }
int Extreme(std::mt19937& rng) { return rng() % 2 ? 255 : 0; }
int NearEnds(std::mt19937& rng) {
  const int v = static_cast<int>(rng() % 12);
  return rng() % 2 ? v : 255 - v;
}
int Levels(std::mt19937& rng) { return ExpandLevel(static_cast<int>(rng() % 32)); }

GroupTarget RandomGroup(const GroupKind& kind, std::mt19937& rng) {
  GroupTarget target;
  for (Rgb& c : target) c = {kind.value(rng), kind.value(rng), kind.value(rng)};
  return target;
}

// One colour with small changes from pixel to pixel, as in real pictures.
GroupTarget SmoothGroup(std::mt19937& rng) {
  const Rgb base{Uniform(rng), Uniform(rng), Uniform(rng)};
  GroupTarget target;
  auto near = [&](int v) { return std::clamp(v + static_cast<int>(rng() % 25) - 12, 0, 255); };
  for (Rgb& c : target) c = {near(base.r), near(base.g), near(base.b)};
  return target;
}

void ExpectExactEqualsScan(const GroupTarget& target, const std::string& label) {
  const GroupChoice exact = BestGroupExact(target);
  const GroupChoice scan = testing::BestGroupBruteForce(target);
  ASSERT_EQ(exact.error, scan.error) << label;
  // The reported error is that of the group it returns, by the display formula.
  ASSERT_EQ(GroupError(target, exact.group), exact.error) << label;
  ASSERT_GE(exact.group.j, kChromaMin);
  ASSERT_LE(exact.group.j, kChromaMax);
  ASSERT_GE(exact.group.k, kChromaMin);
  ASSERT_LE(exact.group.k, kChromaMax);
  for (int y : exact.group.y) ASSERT_TRUE(y >= 0 && y <= kLevelMax) << label;
  ASSERT_LE(exact.error, BestGroupBaseline(target).error) << label;
}

TEST(BestGroupExact, EqualsTheScanOfEveryPairOnRandomGroups) {
  const GroupKind kinds[] = {
      {"uniform", Uniform, 60},
      {"black/white corners", Extreme, 40},
      {"near the ends", NearEnds, 40},
      {"5-bit levels", Levels, 30},
  };
  std::mt19937 rng(20261231);
  for (const GroupKind& kind : kinds) {
    for (int i = 0; i < kind.count; ++i) {
      ExpectExactEqualsScan(RandomGroup(kind, rng),
                            std::string(kind.name) + " #" + std::to_string(i));
    }
  }
  for (int i = 0; i < 50; ++i)
    ExpectExactEqualsScan(SmoothGroup(rng), "smooth #" + std::to_string(i));
}

TEST(BestGroupExact, EqualsTheScanOnEveryCornerColourGroup) {
  // The eight corners of the RGB cube, four at a time (every kind of mix once).
  const Rgb corners[8] = {{0, 0, 0},     {255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                          {255, 255, 0}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
  for (int a = 0; a < 8; ++a) {
    for (int b = a; b < 8; ++b) {
      const GroupTarget target{corners[a], corners[b], corners[b], corners[a]};
      ExpectExactEqualsScan(target, "corners " + std::to_string(a) + "," + std::to_string(b));
    }
  }
}

TEST(BestGroupExact, ReproducesEveryColourTheScreenCanShow) {
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    YjkGroup group;
    group.j = static_cast<int>(rng() % 64) - 32;
    group.k = static_cast<int>(rng() % 64) - 32;
    GroupTarget target;
    for (int p = 0; p < kGroupPixels; ++p) {
      group.y[p] = static_cast<int>(rng() % 32);
      target[p] = YjkToRgb(group.y[p], group.j, group.k);
    }
    const GroupChoice exact = BestGroupExact(target);
    ASSERT_EQ(exact.error, 0) << "J " << group.j << " K " << group.k;
    for (int p = 0; p < kGroupPixels; ++p) {
      ASSERT_EQ(YjkToRgb(exact.group.y[p], exact.group.j, exact.group.k), target[p]);
    }
  }
}

TEST(BestGroupBaseline, TakesChromaFromTheLumaFormula) {
  // Grey at level 16: Y = 16/2 + 16/4 + 16/8 = 14, so J = K = 16 - 14 = 2, and
  // Y = 14, J = K = 2 shows (16, 16, (70 - 4 - 2 + 2) / 4 = 16) exactly.
  const Rgb grey{ExpandLevel(16), ExpandLevel(16), ExpandLevel(16)};
  const GroupChoice baseline = BestGroupBaseline({grey, grey, grey, grey});
  EXPECT_EQ(baseline.group, (YjkGroup{2, 2, {14, 14, 14, 14}}));
  EXPECT_EQ(baseline.error, 0);
}

}  // namespace
}  // namespace kvq::picture
