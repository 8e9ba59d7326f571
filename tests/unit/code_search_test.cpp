/*
 * Tests the search that turns a run of samples into a start state and one code per sample. Encode
 * runs it, and SquaredErrorSum rebuilds the samples to check the total the search reports. Its
 * codes are compared with simple models written here: a greedy choice for window 1 and
 * ExhaustiveCodes for wider ones. The fast and the straightforward method must also agree on
 * state, codes and total. Samples are bytes shifted left by 8, so an error of one unit adds 65536.
 */
#include "compress/code_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace kvq {
namespace {

struct Encoded {
  int state;
  std::vector<std::uint8_t> codes;
  double total;
};

// The code buffer must already have one slot per sample, as EncodeRun fills it in place. The total
// is read after the run, from the same search object.
Encoded Encode(const StepTable& table, const std::vector<std::int32_t>& samples, std::int32_t start,
               int window) {
  CodeSearch search;
  Encoded result{0, std::vector<std::uint8_t>(samples.size()), 0};
  result.state = search.EncodeRun(table, samples, result.codes, start, window);
  result.total = search.committed_total();
  return result;
}

// An independent check: the error is measured on the values rebuilt from the state and codes, not
// on what the search kept.
double SquaredErrorSum(const StepTable& table, const Encoded& e,
                       const std::vector<std::int32_t>& samples, std::int32_t start) {
  std::vector<std::int32_t> values(samples.size());
  ReconstructRun(table, e.codes, start, e.state, values);
  double sum = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double d = values[i] - samples[i];
    sum += d * d;
  }
  return sum;
}

TEST(CodeSearch, FlatRunsPickTheLaterOfEqualCodes) {
  const std::vector<std::int32_t> flat(7, 0x8000);
  struct Case {
    const StepTable* table;
    int window;
    int state;
    std::vector<std::uint8_t> codes;
    double total;
  };
  // With a start equal to the samples, the 4-code and 16-code tables can stay put at no cost. The
  // 2-code result costs 589824, which is 9 * 65536; seven samples each one unit off would give 7 *
  // 65536, so at least one is off by more.
  const Case cases[] = {
      {&kStepTable4, 7, 0, {2, 2, 2, 2, 2, 2, 2}, 0},
      {&kStepTable16, 4, 0, {8, 8, 8, 8, 8, 8, 8}, 0},
      {&kStepTable2, 7, 1, {0, 1, 0, 0, 1, 0, 0}, 589824},
  };
  for (const auto& c : cases) {
    const Encoded e = Encode(*c.table, flat, 0x8000, c.window);
    EXPECT_EQ(e.state, c.state) << c.table->codes;
    EXPECT_EQ(e.codes, c.codes) << c.table->codes;
    // Exact comparison of doubles works here: the terms are whole numbers and the sums stay far
    // below 2^53.
    EXPECT_EQ(e.total, c.total) << c.table->codes;
    EXPECT_EQ(SquaredErrorSum(*c.table, e, flat, 0x8000), c.total);
  }
}

TEST(CodeSearch, RampPrefersTheLowestOfEqualStartStates) {
  // Each sample rises 3 units (0x300), starting from 0x8000, so code 3 repeated seven times from
  // state 0 hits them all.
  const std::vector<std::int32_t> ramp{0x8300, 0x8600, 0x8900, 0x8C00, 0x8F00, 0x9200, 0x9500};
  CodeSearch search;
  for (int s = 0; s <= 3; ++s) {
    search.SearchCodes(kStepTable16, ramp.data(), s, 7, 0x8000, 4);
    EXPECT_EQ(search.committed_total(), 0) << "state " << s << " codes the ramp exactly";
  }
  const Encoded e = Encode(kStepTable16, ramp, 0x8000, 4);
  // States 0 to 3 all reach zero error, so the result depends on the tie rule alone.
  EXPECT_EQ(e.state, 0);
  EXPECT_EQ(e.codes, std::vector<std::uint8_t>(7, 3));
}

TEST(CodeSearch, WindowOneIsGreedyWithTheHigherCodeOnTies) {
  std::mt19937 random(5);
  for (const StepTable* table : {&kStepTable2, &kStepTable4, &kStepTable16}) {
    for (int trial = 0; trial < 50; ++trial) {
      std::vector<std::int32_t> samples(20);
      for (auto& s : samples) s = static_cast<std::int32_t>(random() % 256) << 8;
      const std::int32_t start = static_cast<std::int32_t>(random() % 256) << 8;
      const Encoded e = Encode(*table, samples, start, 1);
      // The start state is taken from the search; the codes are what is checked against the greedy
      // choice.
      std::int32_t value = start;
      int state = e.state;
      for (std::size_t i = 0; i < samples.size(); ++i) {
        std::uint64_t best = UINT64_MAX;
        int best_code = 0;
        for (int c = 0; c < table->codes; ++c) {
          // The mask drops the fraction and wraps modulo 256 units: 0xFF00 + 0x0200 becomes
          // 0x0100.
          const std::int64_t d = ((value + table->Delta(state, c)) & 0xFF00) - samples[i];
          // Accepting an equal error lets the higher code win a tie.
          if (static_cast<std::uint64_t>(d * d) <= best) {
            best = static_cast<std::uint64_t>(d * d);
            best_code = c;
          }
        }
        ASSERT_EQ(e.codes[i], best_code) << "sample " << i;
        value = (value + table->Delta(state, best_code)) & 0xFF00;
        state = table->Next(state, best_code);
      }
    }
  }
}

TEST(CodeSearch, ScoresTheWrappedValue) {
  // From 0x0100 the 2-code state 0 step down of 0 and up of 1 cannot reach
  // 0xFF00 except by wrapping; a wrapped 0xFF00 against 0x0100 is 254 units off.
  CodeSearch search;
  const std::vector<std::int32_t> one{0x0100};
  search.SearchCodes(kStepTable2, one.data(), 1, 1, 0xFF00, 1);  // state 1: +0 or +2
  EXPECT_EQ(search.code(0), 1) << "+2 wraps 0xFF00 to 0x0100, an exact hit";
  EXPECT_EQ(search.committed_total(), 0);
  search.SearchCodes(kStepTable2, one.data(), 0, 1, 0xFF00, 1);  // state 0: +0 or +1
  EXPECT_EQ(search.code(0), 1) << "+1 wraps to 0x0000, 1 unit off instead of 254";
  EXPECT_EQ(search.committed_total(), 256.0 * 256.0);
}

// Exhaustive form of one pass: at each sample every code sequence over the
// window (shrunk to the samples left) is scored in ascending order, and the
// last one of least error gives the committed code. No pruning, no bound.
std::vector<std::uint8_t> ExhaustiveCodes(const StepTable& table,
                                          const std::vector<std::int32_t>& samples,
                                          std::int32_t start, int state, int window) {
  const int count = static_cast<int>(samples.size());
  std::vector<std::uint8_t> codes;
  std::int32_t value = start;
  for (int i = 0; i < count; ++i) {
    // Near the end the window is cut to the samples left: with 7 samples and window 4, the depth
    // is 4 for samples 0 to 3, then 3, 2 and 1.
    const int depth = std::min(window, count - i);
    long leaves = 1;
    for (int j = 0; j < depth; ++j) leaves *= table.codes;
    std::uint64_t best = UINT64_MAX;
    int best_first = 0;
    for (long path = 0; path < leaves; ++path) {
      std::int32_t v = value;
      int s = state;
      std::uint64_t error = 0;
      long rest = path;
      // The path number is read as digits in base `codes`, first code highest, which gives
      // ascending order by code sequence. With 4 codes and depth 3, place starts at 16, and path
      // 27 = 1 * 16 + 2 * 4 + 3 means codes 1, 2, 3.
      long place = leaves / table.codes;
      int first = 0;
      for (int j = 0; j < depth; ++j, place /= std::max(1, table.codes)) {
        const int c = static_cast<int>(rest / place);
        rest %= place;
        if (j == 0) first = c;
        v = (v + table.Delta(s, c)) & 0xFF00;
        s = table.Next(s, c);
        const std::int64_t d = v - samples[static_cast<std::size_t>(i + j)];
        error += static_cast<std::uint64_t>(d * d);
      }
      if (error <= best) {
        best = error;
        best_first = first;
      }
    }
    // Just the first code is kept; the rest of the path is searched again from the next sample.
    codes.push_back(static_cast<std::uint8_t>(best_first));
    value = (value + table.Delta(state, best_first)) & 0xFF00;
    state = table.Next(state, best_first);
  }
  return codes;
}

TEST(CodeSearch, MatchesTheExhaustiveSearchIncludingTheShrinkingWindow) {
  std::mt19937 random(3);
  struct Case {
    const StepTable* table;
    int window;
    int runs;
  };
  // The exhaustive work grows as codes to the power of window for each sample, 16^4 = 65536 paths
  // in the heaviest case, so the costly pairs get few runs.
  const Case cases[] = {{&kStepTable2, 7, 30},
                        {&kStepTable4, 7, 4},
                        {&kStepTable4, 3, 20},
                        {&kStepTable16, 4, 2},
                        {&kStepTable16, 2, 20}};
  for (const auto& c : cases) {
    for (int run = 0; run < c.runs; ++run) {
      const int len = run % 2 == 0 ? 63 : 7;
      std::vector<std::int32_t> samples(static_cast<std::size_t>(len));
      for (auto& s : samples) s = static_cast<std::int32_t>(0x40 + random() % 0x80) << 8;
      const std::int32_t start = static_cast<std::int32_t>(0x40 + random() % 0x80) << 8;
      const int state = static_cast<int>(random() % static_cast<unsigned>(c.table->states));
      const std::vector<std::uint8_t> expected =
          ExhaustiveCodes(*c.table, samples, start, state, c.window);
      for (auto method : {CodeSearch::Method::kFast, CodeSearch::Method::kStraightforward}) {
        CodeSearch search(method);
        search.SearchCodes(*c.table, samples.data(), state, len, start, c.window);
        for (int i = 0; i < len; ++i) {
          ASSERT_EQ(search.code(i), expected[static_cast<std::size_t>(i)])
              << c.table->codes << "-code, window " << c.window << ", run " << run << ", sample "
              << i << (method == CodeSearch::Method::kFast ? " (fast)" : " (straightforward)");
        }
      }
    }
  }
}

// The fast search must choose exactly what the straightforward walk chooses,
// on runs like the coder's and on wild ones (wrap-around, every window).
TEST(CodeSearch, FastSearchEqualsTheStraightforwardSearch) {
  std::mt19937 random(29);
  int runs = 0;
  for (const StepTable* table : {&kStepTable2, &kStepTable4, &kStepTable16}) {
    for (int window = 1; window <= CodeSearch::kMaxFastWindow; ++window) {
      if (table->codes == 16 && window > 5) continue;  // slow for the reference walk
      for (int trial = 0; trial < 12; ++trial, ++runs) {
        const int len = trial % 3 == 0 ? 63 : 7;
        std::vector<std::int32_t> samples(static_cast<std::size_t>(len));
        // Wild runs wrap around; near-flat ones hover by the start value, where
        // many StartStates tie and the lowest must win.
        const bool wild = trial % 4 == 1;
        const bool near_flat = trial % 4 == 2;
        // Kept to 1..254 so that a near-flat level of base - 1 or base + 1 still fits a byte.
        const std::int32_t base = static_cast<std::int32_t>(1 + random() % 254);
        std::int32_t level = base;
        for (auto& s : samples) {
          if (wild) {
            level = static_cast<std::int32_t>(random() % 256);
          } else if (near_flat) {
            level = base + static_cast<std::int32_t>(random() % 3) - 1;
          } else {
            // The remaining trials walk at random, moving at most 4 units a sample within 0 to
            // 255.
            level = std::clamp<std::int32_t>(level + static_cast<std::int32_t>(random() % 9) - 4, 0,
                                             255);
          }
          s = level << 8;
        }
        const std::int32_t start =
            near_flat ? base << 8 : static_cast<std::int32_t>(random() % 256) << 8;
        std::vector<std::uint8_t> fast_codes(samples.size()), plain_codes(samples.size());
        CodeSearch fast(CodeSearch::Method::kFast), plain(CodeSearch::Method::kStraightforward);
        // Both also pick the start state, so the tie rule among states is compared too.
        const int fast_state = fast.EncodeRun(*table, samples, fast_codes, start, window);
        const int plain_state = plain.EncodeRun(*table, samples, plain_codes, start, window);
        ASSERT_EQ(fast_state, plain_state)
            << table->codes << "-code window " << window << " trial " << trial;
        ASSERT_EQ(fast_codes, plain_codes)
            << table->codes << "-code window " << window << " trial " << trial;
        ASSERT_EQ(fast.committed_total(), plain.committed_total());
      }
    }
  }
  // Fails if the loops come to cover too little. The 16-code table adds at most 5 * 12 = 60 runs,
  // so the count depends mainly on kMaxFastWindow.
  EXPECT_GT(runs, 200);
}

TEST(CodeSearch, ReconstructionReproducesTheCommittedTotal) {
  std::mt19937 random(11);
  for (const StepTable* table : {&kStepTable2, &kStepTable4, &kStepTable16}) {
    const int window = table->codes == 16 ? 4 : 7;
    for (int trial = 0; trial < 20; ++trial) {
      for (int len : {7, 63}) {
        std::vector<std::int32_t> samples(static_cast<std::size_t>(len));
        std::int32_t level = 0x8000;
        for (auto& s : samples) {
          // A random walk of -8 to +8 units a sample, held between 0x40 and 0xBE units.
          level = std::clamp<std::int32_t>(
              level + static_cast<std::int32_t>(random() % 17) * 256 - 8 * 256, 0x4000, 0xBE00);
          s = level;
        }
        const Encoded e = Encode(*table, samples, 0x8000, window);
        // The total summed during the search must equal the error of the rebuilt run, which holds
        // only if the search and ReconstructRun step through the table alike.
        EXPECT_EQ(SquaredErrorSum(*table, e, samples, 0x8000), e.total);
        for (auto c : e.codes) ASSERT_LT(c, table->codes);
        ASSERT_LT(e.state, table->states);
      }
    }
  }
}

}  // namespace
}  // namespace kvq
