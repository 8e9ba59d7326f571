#include "picture/yjk_search.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace kvq::picture {

namespace {

// Ranges of the two arguments the error terms depend on: Y + J (or Y + K) for
// red (green), and the blue sum 5Y - 2J - K.
constexpr int kSumMin = 0 + kChromaMin;                               // -32
constexpr int kSumMax = kLevelMax + kChromaMax;                       // 62
constexpr int kBlueMin = BlueSum(0, kChromaMax, kChromaMax);          // -93
constexpr int kBlueMax = BlueSum(kLevelMax, kChromaMin, kChromaMin);  // 251
constexpr int kFar = 1 << 12;  // stands for "no bound" on an argmin range

struct LevelRange {
  int lo = 0;
  int hi = 0;
};

// The 5-bit levels whose 8-bit value lies nearest to each target value.
constexpr std::array<LevelRange, 256> kNearestLevels = [] {
  std::array<LevelRange, 256> table{};
  for (int c = 0; c < 256; ++c) {
    int best = INT_MAX;
    for (int v = 0; v <= kLevelMax; ++v) {
      const int e = Square(ExpandLevel(v) - c);
      if (e < best)
        table[c] = {v, v}, best = e;
      else if (e == best)
        table[c].hi = v;
    }
  }
  return table;
}();

constexpr int FloorDiv(int a, int b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
constexpr int CeilDiv(int a, int b) { return -FloorDiv(-a, b); }
constexpr int ClampY(int y) { return std::clamp(y, 0, kLevelMax); }

// Squared 8-bit error of each 5-bit level against each target value.
constexpr auto kLevelError = [] {
  std::array<std::array<std::uint16_t, kLevelMax + 1>, 256> table{};
  for (int c = 0; c < 256; ++c) {
    for (int v = 0; v <= kLevelMax; ++v) {
      table[c][v] = static_cast<std::uint16_t>(Square(ExpandLevel(v) - c));
    }
  }
  return table;
}();

// The level shown for each red or green argument Y + J (Y + K), and for each blue sum.
constexpr auto kSumLevel = [] {
  std::array<std::uint8_t, kSumMax - kSumMin + 1> table{};
  for (int s = kSumMin; s <= kSumMax; ++s)
    table[s - kSumMin] = static_cast<std::uint8_t>(ClampLevel(s));
  return table;
}();
constexpr auto kBlueSumLevel = [] {
  std::array<std::uint8_t, kBlueMax - kBlueMin + 1> table{};
  for (int t = kBlueMin; t <= kBlueMax; ++t)
    table[t - kBlueMin] = static_cast<std::uint8_t>(BlueLevel(t));
  return table;
}();

// One pixel's three error terms and where each is least. Every term is a
// squared distance to a level that never falls as its argument rises, so each
// is falling-then-rising in its argument and in Y.
struct PixelTerms {
  const std::uint16_t* red;  // error by level
  const std::uint16_t* green;
  const std::uint16_t* blue;
  // Arguments where a term is least: [lo, hi], and one point inside.
  int red_lo, red_hi, red_at;
  int green_lo, green_hi, green_at;
  int blue_lo, blue_hi, blue_at;

  int Red(int s) const { return red[kSumLevel[s - kSumMin]]; }
  int Green(int s) const { return green[kSumLevel[s - kSumMin]]; }
  int Blue(int t) const { return blue[kBlueSumLevel[t - kBlueMin]]; }
};

// Red and green: level v takes the argument v alone, level 0 all below, 31 all above.
void SetSumRange(int target, int& lo, int& hi, int& at) {
  const LevelRange best = kNearestLevels[target];
  lo = best.lo == 0 ? -kFar : best.lo;
  hi = best.hi == kLevelMax ? kFar : best.hi;
  at = best.lo;
}

PixelTerms MakePixelTerms(const Rgb& target) {
  PixelTerms p;
  p.red = kLevelError[target.r].data();
  p.green = kLevelError[target.g].data();
  p.blue = kLevelError[target.b].data();
  SetSumRange(target.r, p.red_lo, p.red_hi, p.red_at);
  SetSumRange(target.g, p.green_lo, p.green_hi, p.green_at);
  // Blue: level v takes the sums 4v-2 .. 4v+1, level 0 all below, 31 all above.
  const LevelRange best = kNearestLevels[target.b];
  p.blue_lo = best.lo == 0 ? -kFar : 4 * best.lo - 2;
  p.blue_hi = best.hi == kLevelMax ? kFar : 4 * best.hi + 1;
  p.blue_at = best.lo == 0 ? 1 : 4 * best.lo - 2;
  return p;
}

// A square block of (J, K) pairs: J in j0..j0+size-1, K in k0..k0+size-1.
struct Block {
  int j0;
  int k0;
  int size;
  int bound = 0;

  int j1() const { return j0 + size - 1; }
  int k1() const { return k0 + size - 1; }
};

// The least of one pixel's error over all Y and all (J, K) of the block, each
// term minimised on its own (exact for a block of one pair), when that is
// below `budget`; otherwise some value no smaller than `budget`. `best_y` gets
// the Y where it is reached.
template <bool kSinglePair>
int PixelBound(const PixelTerms& p, const Block& b, int budget, int& best_y) {
  const int j1 = kSinglePair ? b.j0 : b.j1(), k1 = kSinglePair ? b.k0 : b.k1();
  const int u0 = 2 * b.j0 + b.k0, u1 = 2 * j1 + k1;  // blue sum is 5Y - u, u in u0..u1
  auto red = [&](int y) { return p.Red(std::clamp(p.red_at, y + b.j0, y + j1)); };
  auto green = [&](int y) { return p.Green(std::clamp(p.green_at, y + b.k0, y + k1)); };
  auto blue = [&](int y) { return p.Blue(std::clamp(p.blue_at, 5 * y - u1, 5 * y - u0)); };

  // For each term, the Y where it is least: those whose argument range meets
  // the term's least range.
  const int red_lo = ClampY(p.red_lo - j1), red_hi = ClampY(p.red_hi - b.j0);
  const int green_lo = ClampY(p.green_lo - k1), green_hi = ClampY(p.green_hi - b.k0);
  int blue_lo = CeilDiv(p.blue_lo + u0, 5), blue_hi = FloorDiv(p.blue_hi + u1, 5);
  if (blue_lo <= blue_hi) {
    blue_lo = ClampY(blue_lo), blue_hi = ClampY(blue_hi);
  } else {  // steps of 5 jump over the least range: the best is on one side of it
    const int below = ClampY(blue_hi), above = ClampY(blue_lo);
    blue_lo = blue_hi = blue(below) <= blue(above) ? below : above;
  }
  // One least point per term, as close together as the ranges allow. Above a
  // term's least point the term never falls as Y rises; below it, it never
  // falls as Y sinks. So the sum is least between the lowest and highest of
  // the three points, and a walk away from the middle one can stop as soon as
  // the terms already past their least points add up to the best so far.
  const int top = std::max({red_lo, green_lo, blue_lo});
  const int red_at = std::min(top, red_hi), green_at = std::min(top, green_hi),
            blue_at = std::min(top, blue_hi);
  const int bottom = std::min({red_at, green_at, blue_at});
  const int start = red_at + green_at + blue_at - top - bottom;  // the middle one

  int best = budget;
  auto visit = [&](int y, bool upward) {
    const int r = red(y), g = green(y), bl = blue(y);
    const int e = r + g + bl;
    if (e < best) best = e, best_y = y;
    // The terms that can only grow further along this direction.
    const int growing = (upward ? red_at <= y : red_at >= y) * r +
                        (upward ? green_at <= y : green_at >= y) * g +
                        (upward ? blue_at <= y : blue_at >= y) * bl;
    return growing < best;
  };
  best_y = start;
  visit(start, true);
  for (int y = start + 1; y <= top && visit(y, true); ++y) {
  }
  for (int y = start - 1; y >= bottom && visit(y, false); --y) {
  }
  return best;
}

using PixelTermSet = std::array<PixelTerms, kGroupPixels>;

// Sum of the pixel bounds, given up as soon as it reaches `limit`.
int BlockBound(const PixelTermSet& pixels, const Block& b, int limit) {
  int sum = 0, y = 0;
  for (const PixelTerms& p : pixels) {
    sum += b.size == 1 ? PixelBound<true>(p, b, limit - sum, y)
                       : PixelBound<false>(p, b, limit - sum, y);
    if (sum >= limit) break;
  }
  return sum;
}

struct Pair {
  int j;
  int k;
};

Pair BaselinePair(const GroupTarget& target) {
  double j_sum = 0, k_sum = 0;
  for (const Rgb& c : target) {
    const double r = std::lround(c.r * 31.0 / 255.0);
    const double g = std::lround(c.g * 31.0 / 255.0);
    const double b = std::lround(c.b * 31.0 / 255.0);
    const double y = b / 2 + r / 4 + g / 8;
    j_sum += r - y;
    k_sum += g - y;
  }
  auto chroma = [](double sum) {
    return std::clamp(static_cast<int>(std::lround(sum / kGroupPixels)), kChromaMin, kChromaMax);
  };
  return {chroma(j_sum), chroma(k_sum)};
}

GroupChoice WithBestLumas(const GroupTarget& target, Pair pair) {
  GroupChoice choice;
  choice.group.j = pair.j;
  choice.group.k = pair.k;
  for (int i = 0; i < kGroupPixels; ++i) choice.group.y[i] = BestLuma(target[i], pair.j, pair.k);
  choice.error = GroupError(target, choice.group);
  return choice;
}

}  // namespace

int GroupError(const GroupTarget& target, const YjkGroup& group) {
  int sum = 0;
  for (int i = 0; i < kGroupPixels; ++i) {
    sum += SquaredError(YjkToRgb(group.y[i], group.j, group.k), target[i]);
  }
  return sum;
}

int BestLuma(const Rgb& target, int j, int k) {
  int best = INT_MAX, best_y = 0;
  for (int y = 0; y <= kLevelMax; ++y) {
    const int e = SquaredError(YjkToRgb(y, j, k), target);
    if (e < best) best = e, best_y = y;
  }
  return best_y;
}

GroupChoice BestGroupBaseline(const GroupTarget& target) {
  return WithBestLumas(target, BaselinePair(target));
}

GroupChoice BestGroupExact(const GroupTarget& target) {
  PixelTermSet pixels;
  for (int i = 0; i < kGroupPixels; ++i) pixels[i] = MakePixelTerms(target[i]);

  // The baseline pair is a good first answer; then every block that might
  // still hold something better, best-looking first.
  Pair best = BaselinePair(target);
  int best_error = BlockBound(pixels, {best.j, best.k, 1}, INT_MAX);
  constexpr int kRootSize = kChromaMax - kChromaMin + 1;
  std::array<Block, 64> stack;  // at most three blocks wait per level of six
  int depth = 0;
  stack[depth++] = {kChromaMin, kChromaMin, kRootSize, 0};
  while (depth > 0) {
    const Block b = stack[--depth];
    if (b.bound >= best_error) continue;
    const int half = b.size / 2;
    std::array<Block, 4> children{{{b.j0, b.k0, half},
                                   {b.j0 + half, b.k0, half},
                                   {b.j0, b.k0 + half, half},
                                   {b.j0 + half, b.k0 + half, half}}};
    int open = 0;
    for (Block& c : children) {
      c.bound = BlockBound(pixels, c, best_error);
      if (c.bound >= best_error) continue;
      if (half == 1) {  // a single pair: its bound is its error
        best = {c.j0, c.k0}, best_error = c.bound;
        continue;
      }
      children[open++] = c;
    }
    // Largest bound first onto the stack, so the smallest is taken next.
    for (int i = 1; i < open; ++i) {
      for (int m = i; m > 0 && children[m - 1].bound < children[m].bound; --m) {
        std::swap(children[m - 1], children[m]);
      }
    }
    for (int i = 0; i < open; ++i) stack[depth++] = children[i];
  }

  GroupChoice choice;
  choice.group.j = best.j;
  choice.group.k = best.k;
  for (int i = 0; i < kGroupPixels; ++i)
    PixelBound<true>(pixels[i], {best.j, best.k, 1}, INT_MAX, choice.group.y[i]);
  choice.error = best_error;
  return choice;
}

}  // namespace kvq::picture
