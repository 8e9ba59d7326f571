/*
 * Tests the coding of one run of samples: how tolerance, run length and mode give the error
 * budgets, which quantizer wins, what it writes and costs, and that remembered work changes no
 * answer. The helper Code puts a run through a fresh RunCoder and gathers what came out in an
 * Outcome. Expected choices are worked out apart from the coder with BudgetFor, CodeSearch and
 * ReconstructRun, and the last tests hold a coder with kept trials or a memo against a fresh one.
 * The random runs use fixed seeds, so the cases are the same each time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

#include "compress/compressor.h"

namespace kvq {
namespace {

// In absolute mode four_code is tolerance * samples * 64, in differential mode three quarters of
// that, and two_code is half of four_code. Tolerance 2 with 63 samples gives 8064 and 4032, then
// 6048 and 3024. The sample limit is tolerance * 3 / 4 rounded down, times 256, so tolerance 2
// gives 256 but tolerance 1 gives 0.
TEST(RunBudget, MatchesTheBudgetTable) {
  struct Row {
    int tolerance, limit;
    RunBudget chroma_absolute, chroma_differential, luma_absolute, luma_differential;
  };
  const Row rows[] = {
      {0, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      {1, 0, {224, 448, 0}, {168, 336, 0}, {2016, 4032, 0}, {1512, 3024, 0}},
      {2, 256, {448, 896, 256}, {336, 672, 256}, {4032, 8064, 256}, {3024, 6048, 256}},
      {4, 768, {896, 1792, 768}, {672, 1344, 768}, {8064, 16128, 768}, {6048, 12096, 768}},
      {8, 1536, {1792, 3584, 1536}, {1344, 2688, 1536}, {16128, 32256, 1536}, {12096, 24192, 1536}},
      {16,
       3072,
       {1792, 3584, 3072},
       {1344, 2688, 3072},
       {32256, 64512, 3072},
       {24192, 48384, 3072}},
      {32,
       6144,
       {1792, 3584, 6144},
       {1344, 2688, 6144},
       {64512, 129024, 6144},
       {48384, 96768, 6144}},
  };
  const auto same = [](RunBudget a, RunBudget b) {
    return a.two_code == b.two_code && a.four_code == b.four_code &&
           a.sample_limit == b.sample_limit;
  };
  for (const Row& r : rows) {
    const int t = r.tolerance;
    // Runs of 7 samples meet a cap: from tolerance 8 on, four_code stays at 8 * 7 * 64 = 3584
    // while the sample limit keeps growing.
    EXPECT_TRUE(same(BudgetFor(t, 7, RunMode::kAbsolute), r.chroma_absolute)) << t;
    EXPECT_TRUE(same(BudgetFor(t, 7, RunMode::kDifferential), r.chroma_differential)) << t;
    EXPECT_TRUE(same(BudgetFor(t, 63, RunMode::kAbsolute), r.luma_absolute)) << t;
    EXPECT_TRUE(same(BudgetFor(t, 63, RunMode::kDifferential), r.luma_differential)) << t;
  }
  // Chroma stops growing at the cap; luma does not.
  EXPECT_TRUE(same(BudgetFor(100, 7, RunMode::kAbsolute), RunBudget{1792, 3584, 75 * 256}));
  EXPECT_EQ(BudgetFor(100, 63, RunMode::kAbsolute).four_code, 100 * 63 * 64);
  // The largest accepted tolerance keeps every figure inside 32 bits.
  const RunBudget top = BudgetFor(kMaxToleranceMagnitude, 63, RunMode::kDifferential);
  // The product is grouped as 3 * (tolerance * 63 * 256) because that is the largest intermediate
  // value. At 44384, the clamp the ParseTolerance cases show, it is 2147475456, just under the
  // 32-bit maximum of 2147483647; at 44385 it would overflow.
  EXPECT_EQ(top.four_code, (3 * (kMaxToleranceMagnitude * 63 * 256)) / 4 / 4);
  EXPECT_GT(top.two_code, 0);
  // A negative tolerance must keep its sign through the arithmetic: no error sum is below a
  // negative budget, so both cheap trials fail.
  const RunBudget bottom = BudgetFor(-kMaxToleranceMagnitude, 63, RunMode::kDifferential);
  EXPECT_LT(bottom.four_code, 0);
}

// The correction is subtracted from the luma. Rounding must go down, not toward zero: -0.5 becomes
// -1 and 20 becomes 21, where truncation would leave 20. Results stay within 0 to 63.
TEST(CompensatedLuma, MovesAgainstTheChromaError) {
  EXPECT_EQ(CompensatedLuma(20, 2, 0), 19);   // K one step too high
  EXPECT_EQ(CompensatedLuma(20, 0, -2), 21);  // J one step too low: -0.5 rounds down
  EXPECT_EQ(CompensatedLuma(20, 0, 0), 20);
  EXPECT_EQ(CompensatedLuma(0, 8, 8), 0);  // clamped at both ends
  EXPECT_EQ(CompensatedLuma(62, -8, -8), 63);
}

struct Outcome {
  // Bits per code: 0 for a flat run, 1, 2 or 4 for the 2-code, 4-code and 16-code quantizers.
  int width;
  // Stays at -1 when the coder writes no StartState.
  int state;
  std::vector<std::int32_t> samples;
  std::vector<std::uint8_t> codes;
  FieldList list;
};

// Samples come in by value because CodeRun overwrites them with their reconstruction; the caller's
// copy stays usable for comparison.
Outcome Code(int tolerance, std::int32_t start, std::vector<std::int32_t> samples, RunMode mode) {
  RunCoder coder(tolerance);
  // The code buffer holds the longest run used here, 63 samples, and is filled with 0xEE so that
  // an unwritten entry can be told from a code.
  Outcome o{0, -1, std::move(samples), std::vector<std::uint8_t>(63, 0xEE), {}};
  o.width = coder.CodeRun(start, o.samples, o.codes, o.state, o.list, mode);
  return o;
}

TEST(RunCoder, FlatRunCostsOneBitAtAnyTolerance) {
  // Flatness is decided before any budget counts, so even a negative tolerance, which refuses both
  // cheap trials, must give width 0.
  for (int tolerance : {-5, 0, 8, 1000}) {
    const Outcome o =
        Code(tolerance, 0x9000, std::vector<std::int32_t>(63, 0x9000), RunMode::kAbsolute);
    EXPECT_EQ(o.width, 0);
    EXPECT_EQ(o.list.cost(), 1);
    EXPECT_EQ(o.state, -1) << "a flat run writes no StartState";
    EXPECT_EQ(o.codes[0], 0xEE) << "a flat run writes no codes";
  }
  // Flat means equal to the start value exactly: a single sample 0x100 away already needs codes,
  // although tolerance 8 has a sample limit of 1536.
  std::vector<std::int32_t> one_off(7, 0x9000);
  one_off[3] = 0x9100;
  EXPECT_NE(Code(8, 0x9000, one_off, RunMode::kAbsolute).width, 0);
}

// At tolerances 0 and 1 the sample limit is 0, and since an error must be strictly below it, even
// a trial without error is refused.
TEST(RunCoder, LowOrNegativeToleranceAlwaysUsesTheSixteenCodeQuantizer) {
  std::vector<std::int32_t> gentle{0x8200, 0x8200, 0x8400, 0x8400, 0x8200, 0x8000, 0x8000};
  for (int tolerance : {-40, -1, 0, 1}) {
    const Outcome o = Code(tolerance, 0x8000, gentle, RunMode::kAbsolute);
    EXPECT_EQ(o.width, 4) << tolerance;
    // One flag bit, 2 selector bits and 4 StartState bits. The 28 bits of the seven 4-bit codes
    // are not part of cost().
    EXPECT_EQ(o.list.cost(), 1 + 2 + 4);
  }
  EXPECT_LT(Code(8, 0x8000, gentle, RunMode::kAbsolute).width, 4) << "cheaper at the default";
}

// The 2-code and 4-code trials are accepted exactly when the error sum is
// strictly below the budget and every error strictly below the sample limit.
TEST(RunCoder, AcceptsTrialsOnlyStrictlyWithinBudgetAndLimit) {
  std::mt19937 random(17);
  int sum_on_budget = 0, error_on_limit = 0;
  // One run in ten has 63 samples, the others 7, so both the uncapped and the capped budgets are
  // met.
  for (int run = 0; run < 150; ++run) {
    const int n = run % 10 == 0 ? 63 : 7;
    const std::int32_t start = static_cast<std::int32_t>(0x70 + random() % 0x20) << 8;
    std::vector<std::int32_t> samples(static_cast<std::size_t>(n));
    std::int32_t level = start;
    // A random walk in steps of -3 to +3 times 256. The expected widths below have no flat case,
    // so a seed that drew only zero steps for a run would fail the test.
    for (auto& s : samples) s = level += static_cast<std::int32_t>(random() % 7) * 256 - 3 * 256;

    struct Trial {
      std::int64_t sum;
      std::int32_t max;
    };
    Trial trials[2];
    const StepTable* tables[2] = {&kStepTable2, &kStepTable4};
    // Both trials are made here with the search the coder should use, a window of 7. They depend
    // on neither tolerance nor mode, so one pair serves all 50 combinations below.
    for (int q = 0; q < 2; ++q) {
      CodeSearch search;
      std::vector<std::uint8_t> codes(static_cast<std::size_t>(n));
      const int state = search.EncodeRun(*tables[q], samples, codes, start, 7);
      std::vector<std::int32_t> values(static_cast<std::size_t>(n));
      ReconstructRun(*tables[q], codes, start, state, values);
      trials[q] = {0, 0};
      for (int i = 0; i < n; ++i) {
        const std::int32_t e =
            std::abs(values[static_cast<std::size_t>(i)] - samples[static_cast<std::size_t>(i)]);
        trials[q].sum += e;
        trials[q].max = std::max(trials[q].max, e);
      }
    }
    for (RunMode mode : {RunMode::kAbsolute, RunMode::kDifferential}) {
      for (int tolerance = 0; tolerance <= 24; ++tolerance) {
        const RunBudget b = BudgetFor(tolerance, n, mode);
        const bool two = trials[0].sum < b.two_code && trials[0].max < b.sample_limit;
        const bool four = trials[1].sum < b.four_code && trials[1].max < b.sample_limit;
        // Counts the cases where a figure equals its bound. Only these tell a strict comparison
        // from one that also accepts equality.
        sum_on_budget += (trials[0].sum == b.two_code) + (trials[1].sum == b.four_code);
        error_on_limit += (trials[0].max == b.sample_limit) + (trials[1].max == b.sample_limit);
        // The 2-code quantizer comes first whenever it passes, even if the 4-code one passes too;
        // the 16-code one takes what both refuse.
        const int expected = two ? 1 : (four ? 2 : 4);
        const Outcome o = Code(tolerance, start, samples, mode);
        ASSERT_EQ(o.width, expected) << "run " << run << ", tolerance " << tolerance;
        // The 2-code quantizer has a 5-bit StartState and the 4-code one a 1-bit selector, so the
        // costs are 1+2+5 = 8, 1+1+4 = 6 and 1+2+4 = 7 bits.
        const int state_bits = expected == 1 ? 5 : 4;
        const int selector_bits = expected == 2 ? 1 : 2;
        EXPECT_EQ(o.list.cost(), 1 + selector_bits + state_bits);
      }
    }
  }
  EXPECT_GT(sum_on_budget, 0) << "no case landed on a budget: the boundary went untested";
  EXPECT_GT(error_on_limit, 0) << "no case landed on the sample limit";
}

// Each quantizer's codes come from a search that looks 7 samples ahead for
// the 2-code and 4-code quantizers and 4 for the 16-code one. Random runs at
// tolerances that let each quantizer win are compared with the search at that
// window; for every quantizer some runs code differently one window shorter
// or longer, so a changed window cannot pass.
TEST(RunCoder, SearchesEachQuantizerWithItsOwnWindow) {
  struct Window {
    int width;
    const StepTable* table;
    int window;
  };
  const Window windows[] = {{1, &kStepTable2, 7}, {2, &kStepTable4, 7}, {4, &kStepTable16, 4}};
  const auto search = [](const StepTable& table, const std::vector<std::int32_t>& samples,
                         std::int32_t start, int window) {
    CodeSearch code_search;
    std::vector<std::uint8_t> codes(samples.size());
    const int state = code_search.EncodeRun(table, samples, codes, start, window);
    return std::make_pair(state, codes);
  };
  std::mt19937 random(29);
  int compared[3] = {}, told_apart[3] = {};
  for (int run = 0; run < 120; ++run) {
    const int n = run % 4 == 0 ? 63 : 7;
    const std::int32_t start = static_cast<std::int32_t>(0x60 + random() % 0x40) << 8;
    std::vector<std::int32_t> samples(static_cast<std::size_t>(n));
    std::int32_t level = start;
    const int spread = 3 + run % 6;
    for (auto& s : samples) {
      level += static_cast<std::int32_t>(random() % (2 * spread + 1)) * 256 - spread * 256;
      // Only the stored sample is clamped. The walk itself may go on outside the range, which
      // leaves stretches of samples at a border.
      s = std::clamp(level, 0x0000, 0xFF00);
    }
    // Tolerance 0 forces the 16-code quantizer; the larger ones give the two cheaper quantizers
    // their chance.
    for (int tolerance : {0, 6, 12, 40, 400}) {
      const Outcome o = Code(tolerance, start, samples, RunMode::kAbsolute);
      for (int q = 0; q < 3; ++q) {
        const Window& w = windows[q];
        if (o.width != w.width) continue;
        // Only the first n codes belong to the run, as the buffer has room for 63.
        const auto chosen = std::make_pair(
            o.state, std::vector<std::uint8_t>(o.codes.begin(), o.codes.begin() + n));
        ASSERT_EQ(chosen, search(*w.table, samples, start, w.window))
            << "run " << run << ", tolerance " << tolerance << ", " << w.width << "-bit codes";
        ++compared[q];
        // Counts a run only if both neighbouring windows, for instance 3 and 5 around 4, give
        // another result. Without such runs the comparison above would pass with a wrong window
        // too.
        told_apart[q] += search(*w.table, samples, start, w.window - 1) != chosen &&
                         search(*w.table, samples, start, w.window + 1) != chosen;
      }
    }
  }
  for (int q = 0; q < 3; ++q) {
    EXPECT_GT(told_apart[q], 0) << windows[q].width << "-bit codes: " << compared[q]
                                << " runs compared, none depends on the window";
  }
}

// The samples CodeRun leaves behind must be what decoding its codes and StartState gives,
// whichever quantizer won.
TEST(RunCoder, ReplacesSamplesByTheirReconstruction) {
  const std::vector<std::int32_t> samples{0x8300, 0x8900, 0x9000, 0x8800, 0x8000, 0x7A00, 0x7000};
  for (int tolerance : {0, 8, 40}) {
    const Outcome o = Code(tolerance, 0x8000, samples, RunMode::kAbsolute);
    const StepTable& table =
        o.width == 1 ? kStepTable2 : (o.width == 2 ? kStepTable4 : kStepTable16);
    std::vector<std::int32_t> values(7);
    ReconstructRun(table, std::span(o.codes).first(7), 0x8000, o.state, values);
    EXPECT_EQ(o.samples, values) << tolerance;
  }
}

// A coder keeping its trials, as the compressor's are, meeting the same
// samples again (the other mode, another tolerance, so a test looser or
// stricter than its last search's) codes them as a coder that never saw them.
TEST(RunCoder, SameSamplesAgainCodeAsAFreshCoderDoes) {
  std::mt19937 random(41);
  RunCoder coder;
  coder.KeepTrials();
  for (int run = 0; run < 80; ++run) {
    const int n = run % 3 == 0 ? 63 : 7;
    const std::int32_t start = static_cast<std::int32_t>(0x60 + random() % 0x40) << 8;
    std::vector<std::int32_t> samples(static_cast<std::size_t>(n));
    std::int32_t level = start;
    const int spread = 3 + static_cast<int>(random() % 12);
    for (auto& s : samples) {
      // The cast to int comes before the subtraction; without it a negative step would wrap around
      // as unsigned. Here the walk itself is clamped, so it can turn back from a border at once.
      level = std::clamp(level + (static_cast<int>(random() % (2 * spread + 1)) - spread) * 256, 0,
                         0xFF00);
      s = level;
    }
    const int tolerances[] = {0, 3, 8, 40};
    for (int k = 0; k < 4; ++k) {
      // The mode changes with each k, the tolerance with every second one. Run 0 goes through 0
      // absolute, 0 differential, 3 absolute, 3 differential; run 3 goes from 40 down to 0, so a
      // stricter test follows a looser one.
      const int tolerance = tolerances[(run + k / 2) % 4];
      const RunMode mode = (run + k) % 2 == 0 ? RunMode::kAbsolute : RunMode::kDifferential;
      coder.set_tolerance(tolerance);
      // Each pass starts from the original samples again, since the previous one replaced its own
      // copy by the reconstruction.
      Outcome o{0, -1, samples, std::vector<std::uint8_t>(63, 0xEE), {}};
      o.width = coder.CodeRun(start, o.samples, o.codes, o.state, o.list, mode);
      const Outcome fresh = Code(tolerance, start, samples, mode);
      EXPECT_EQ(o.width, fresh.width) << run << " " << k;
      EXPECT_EQ(o.state, fresh.state) << run << " " << k;
      EXPECT_EQ(o.samples, fresh.samples) << run << " " << k;
      EXPECT_EQ(o.codes, fresh.codes) << run << " " << k;
    }
  }
}

// A run met again unchanged is taken from the memo: the same fields, codes,
// reconstruction and StartState, and the same answer to a limit on its cost;
// a run that differs in one sample, or at another tolerance, is coded anew.
TEST(RunCoder, MemoGivesWhatCodingAgainGives) {
  std::mt19937 random(23);
  for (int run = 0; run < 60; ++run) {
    const int n = run % 3 == 0 ? 63 : 7;
    const RunMode mode = run % 2 == 0 ? RunMode::kAbsolute : RunMode::kDifferential;
    const int tolerance = run % 4 == 0 ? 0 : 8;
    const std::int32_t start = static_cast<std::int32_t>(0x70 + random() % 0x20) << 8;
    std::vector<std::int32_t> samples(static_cast<std::size_t>(n));
    std::int32_t level = start;
    for (auto& s : samples) s = level += static_cast<std::int32_t>(random() % 9) * 256 - 4 * 256;

    RunMemo memo;
    RunCoder with_memo(tolerance);
    // The memo is passed by pointer, and nullptr codes without one. The values are a copy, so that
    // the memo meets the original samples and not their reconstruction.
    const auto code = [&](RunCoder& coder, std::vector<std::int32_t> values, int give_up_at,
                          RunMemo* kept) {
      Outcome o{0, -1, std::move(values), std::vector<std::uint8_t>(63, 0xEE), {}};
      o.width = coder.CodeRun(start, o.samples, o.codes, o.state, o.list, mode, give_up_at, kept);
      return o;
    };
    const Outcome first = code(with_memo, samples, std::numeric_limits<int>::max(), &memo);
    ASSERT_TRUE(memo.valid) << run;
    const Outcome again = code(with_memo, samples, std::numeric_limits<int>::max(), &memo);
    const Outcome plain = Code(tolerance, start, samples, mode);
    for (const Outcome* o : {&first, &again}) {
      EXPECT_EQ(o->width, plain.width) << run;
      EXPECT_EQ(o->state, plain.state) << run;
      EXPECT_EQ(o->samples, plain.samples) << run;
      EXPECT_EQ(o->codes, plain.codes) << run;
      EXPECT_EQ(o->list.cost(), plain.list.cost()) << run;
    }
    // Just below and at its cost, as coding it anew would answer.
    for (const int give_up_at : {plain.list.cost(), plain.list.cost() + 1}) {
      RunCoder fresh(tolerance);
      // The expected answer is taken from a fresh coder without a memo, so the test fixes no rule
      // of its own for a run that reaches the limit.
      const Outcome held = code(with_memo, samples, give_up_at, &memo);
      const Outcome anew = code(fresh, samples, give_up_at, nullptr);
      EXPECT_EQ(held.width, anew.width) << run << " giving up at " << give_up_at;
      EXPECT_EQ(held.samples, anew.samples) << run;
    }
    // Another sample or another tolerance is not what the memo holds.
    std::vector<std::int32_t> changed = samples;
    // Changes one sample in the middle, index 3 of 7 or 31 of 63, so comparing only the ends or
    // the length of the run would not notice.
    changed[static_cast<std::size_t>(n) / 2] += 256;
    EXPECT_EQ(code(with_memo, changed, std::numeric_limits<int>::max(), &memo).samples,
              Code(tolerance, start, changed, mode).samples)
        << run;
    // The samples are those just coded, so the tolerance is all that differs from the call before.
    with_memo.set_tolerance(tolerance + 16);
    EXPECT_EQ(code(with_memo, changed, std::numeric_limits<int>::max(), &memo).codes,
              Code(tolerance + 16, start, changed, mode).codes)
        << run;
  }
}

}  // namespace
}  // namespace kvq
