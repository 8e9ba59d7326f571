/*
 * Turns one run of samples into quantizer codes and header fields, and replaces the samples with
 * what those codes rebuild to. CodeRunWith tests for a flat run, then the memo, then climbs
 * through the quantizers; Trial leaves a candidate's codes and values in the coder's two trial
 * buffers, TrialWithinBudget judges them, and Keep and TakeTrial copy out the winner. The next
 * Trial may overwrite those buffers, so a result has to be taken first. LeastCost applies the same
 * budgets without searching, which gives a lower bound.
 */
#include "compress/run_coder.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

namespace kvq {

// At tolerance 8, an absolute run of 7 has a budget of 8 * 7 * 256 = 14336, giving 1792 for two
// codes, 3584 for four and a sample limit of 6 * 256 = 1536. Differential mode lowers the two sums
// to 1344 and 2688 but leaves the sample limit alone. At tolerance 1 the limit rounds down to 0,
// which rules out both smaller quantizers.
RunBudget BudgetFor(int tolerance, int n, RunMode mode) {
  std::int32_t budget = tolerance * n * 256;
  // Above tolerance 8 a chroma run's sums stop growing, while its sample limit still rises.
  if (n == kChromaRunLength && budget > kChromaBudgetCap) budget = kChromaBudgetCap;
  if (mode == RunMode::kDifferential) budget = (3 * budget) / 4;
  return RunBudget{(budget / 4) / 2, budget / 4, ((3 * tolerance) / 4) * 256};
}

// Tables are compared by address, and the window is not part of the key, so a table must always be
// searched with the same window, as kTrials does.
TrialCache::Entry* TrialCache::Find(const StepTable& table, std::int32_t start,
                                    std::span<const std::int32_t> samples) {
  for (Entry& e : entries) {
    if (e.table == &table && e.start == start && e.n == static_cast<int>(samples.size()) &&
        std::equal(samples.begin(), samples.end(), e.samples.begin())) {
      return &e;
    }
  }
  return nullptr;
}

int RunCoder::Trial(const StepTable& table, int window, std::int32_t start,
                    std::span<const std::int32_t> samples, const ErrorTest* test) {
  const std::size_t n = samples.size();
  TrialCache::Entry* kept = trials_ ? trials_->Find(table, start, samples) : nullptr;
  // A finished search serves any tolerance, since the caller still checks the errors against its
  // own budget.
  if (kept != nullptr && kept->state != CodeSearch::kFailsTest) {
    std::copy_n(kept->codes.begin(), n, trial_codes_.begin());
    std::copy_n(kept->values.begin(), n, trial_values_.begin());
    return kept->state;
  }
  // The entry here is a stopped search. It answers only for a test no looser in both limits; a
  // looser one, or none, searches again and overwrites the same entry.
  if (kept != nullptr && test != nullptr && test->budget <= kept->failed.budget &&
      test->sample_limit <= kept->failed.sample_limit) {
    return CodeSearch::kFailsTest;
  }
  const std::span<std::uint8_t> codes(trial_codes_.data(), n);
  const int state = test != nullptr
                        ? search_.EncodeRunWithin(table, samples, codes, start, window, *test)
                        : search_.EncodeRun(table, samples, codes, start, window);
  if (state != CodeSearch::kFailsTest) {
    ReconstructRun(table, codes, start, state, std::span<std::int32_t>(trial_values_.data(), n));
  }
  if (trials_) {
    TrialCache::Entry& e = kept != nullptr ? *kept : trials_->Next();
    e.table = &table;
    e.n = static_cast<int>(n);
    e.start = start;
    std::copy(samples.begin(), samples.end(), e.samples.begin());
    e.state = state;
    // Read back only while the state is kFailsTest, as are the codes and values only when it is
    // not.
    if (test != nullptr) e.failed = *test;
    std::copy_n(trial_codes_.begin(), n, e.codes.begin());
    std::copy_n(trial_values_.begin(), n, e.values.begin());
  }
  return state;
}

// Both limits are strict: seven errors of 256 sum to 1792, which fails a budget of 1792.
bool RunCoder::TrialWithinBudget(std::span<const std::int32_t> samples, std::int32_t budget,
                                 std::int32_t sample_limit) const {
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::int32_t error = std::abs(trial_values_[i] - samples[i]);
    if (error >= sample_limit) return false;
    sum += error;
  }
  return sum < budget;
}

template <int kMemoRun>
void RunCoder::Keep(BasicRunMemo<kMemoRun>& memo, RunMode mode, std::int32_t start,
                    std::span<const std::int32_t> samples, int quantizer, int state) const {
  assert(static_cast<int>(samples.size()) <= kMemoRun);
  memo.valid = true;
  memo.tolerance_ = tolerance_;
  memo.mode_ = mode;
  memo.n_ = static_cast<int>(samples.size());
  memo.start_ = start;
  std::copy(samples.begin(), samples.end(), memo.samples_.begin());
  memo.quantizer = quantizer;
  memo.state = state;
  std::copy_n(trial_codes_.begin(), samples.size(), memo.codes.begin());
  std::copy_n(trial_values_.begin(), samples.size(), memo.rebuilt.begin());
}

void RunCoder::TakeTrial(std::span<std::int32_t> samples, std::span<std::uint8_t> codes) const {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = trial_values_[i];
    codes[i] = trial_codes_[i];
  }
}

namespace {

// The quantizers in the order they are tried, which is also their order of
// cost; the 16-code one takes any run.
struct QuantizerTrial {
  const QuantizerFormat* format;
  const StepTable* table;
  int window;
};
// The order is shared: budgets are indexed by it and a memo stores its quantizer as a position in
// it.
constexpr QuantizerTrial kTrials[] = {
    {&k2CodeQuantizer, &kStepTable2, kSearchWindow},
    {&k4CodeQuantizer, &kStepTable4, kSearchWindow},
    {&k16CodeQuantizer, &kStepTable16, kSearchWindow16},
};

bool IsFlat(std::int32_t start, std::span<const std::int32_t> samples) {
  for (const std::int32_t sample : samples) {
    if (sample != start) return false;
  }
  return true;
}

// Bits of a run coded with the quantizer, after its flat flag.
int QuantizedBits(const QuantizerTrial& trial, int n) { return trial.format->RunBits(n); }

}  // namespace

int RunCoder::LeastCost(std::int32_t start, std::span<const std::int32_t> samples,
                        RunMode mode) const {
  // A flat run costs just its flag bit.
  if (IsFlat(start, samples)) return 1;
  const int n = static_cast<int>(samples.size());
  const RunBudget budget = BudgetFor(tolerance_, n, mode);
  const std::int32_t budgets[] = {budget.two_code, budget.four_code};
  // Stops short of the 16-code quantizer, which has no budget; the conditions must match those
  // under which CodeRunWith skips a trial.
  for (std::size_t q = 0; q + 1 < std::size(kTrials); ++q) {
    if (budgets[q] > 0 && budget.sample_limit > 0) return 1 + QuantizedBits(kTrials[q], n);
  }
  return 1 + QuantizedBits(kTrials[std::size(kTrials) - 1], n);
}

template <int kMemoRun>
int RunCoder::CodeRunWith(std::int32_t start, std::span<std::int32_t> samples,
                          std::span<std::uint8_t> codes, int& start_state, FieldList& list,
                          RunMode mode, int give_up_at, BasicRunMemo<kMemoRun>* memo) {
  assert(samples.size() >= kChromaRunLength && samples.size() <= kMaxRun);
  assert(codes.size() >= samples.size());
  // A flat run leaves start_state, codes and the memo untouched, and is not tested against
  // give_up_at.
  if (IsFlat(start, samples)) {
    list.Append(1, 1);
    return 0;
  }
  // Appended before the cost tests so that list.cost() includes it; an abandoned run therefore
  // leaves this bit in the list.
  list.Append(0, 1);

  const int n = static_cast<int>(samples.size());
  if (n > kMemoRun) memo = nullptr;  // a run longer than the memo holds is not kept
  if (memo != nullptr && memo->Holds(tolerance_, mode, start, samples)) {
    // What the trials below would take, with the same test against give_up_at
    // (the quantizers tried before it cost fewer bits, so they pass it too).
    const QuantizerTrial& trial = kTrials[static_cast<std::size_t>(memo->quantizer)];
    if (list.cost() + QuantizedBits(trial, n) >= give_up_at) return kAbandoned;
    start_state = memo->state;
    list.Append(trial.format->selector, trial.format->selector_bits);
    list.Append(memo->state, trial.format->state_bits);
    std::copy_n(memo->rebuilt.begin(), n, samples.begin());
    std::copy_n(memo->codes.begin(), n, codes.begin());
    return trial.format->code_bits;
  }
  const RunBudget budget = BudgetFor(tolerance_, n, mode);
  // The last entry only fills the slot, as the 16-code trial is never tested.
  const std::int32_t budgets[] = {budget.two_code, budget.four_code, 0};
  for (std::size_t q = 0; q < std::size(kTrials); ++q) {
    const QuantizerTrial& trial = kTrials[q];
    const bool last_resort = q + 1 == std::size(kTrials);
    // Errors are never negative: with no room left, the trial cannot pass.
    if (!last_resort && (budgets[q] <= 0 || budget.sample_limit <= 0)) continue;
    // The quantizers left cost at least this one's bits.
    if (list.cost() + QuantizedBits(trial, n) >= give_up_at) return kAbandoned;
    // A trial that is sure to fail may stop early; the 16-code one must finish.
    const ErrorTest test{budgets[q], budget.sample_limit};
    const int state =
        Trial(*trial.table, trial.window, start, samples, last_resort ? nullptr : &test);
    if (state == CodeSearch::kFailsTest) continue;
    // A search that ran to its end may still exceed the budget, so the rebuilt values are measured
    // here.
    if (last_resort || TrialWithinBudget(samples, budgets[q], budget.sample_limit)) {
      // Must come before TakeTrial, which overwrites the samples that the memo needs as its key.
      if (memo != nullptr) Keep(*memo, mode, start, samples, static_cast<int>(q), state);
      start_state = state;
      list.Append(trial.format->selector, trial.format->selector_bits);
      list.Append(state, trial.format->state_bits);
      TakeTrial(samples, codes);
      return trial.format->code_bits;
    }
  }
  return 0;  // not reached: the last trial always takes the run
}

// The template's body is visible only here, so both memo sizes that the header's CodeRun overloads
// pass are instantiated explicitly.
template int RunCoder::CodeRunWith(std::int32_t, std::span<std::int32_t>, std::span<std::uint8_t>,
                                   int&, FieldList&, RunMode, int, RunMemo*);
template int RunCoder::CodeRunWith(std::int32_t, std::span<std::int32_t>, std::span<std::uint8_t>,
                                   int&, FieldList&, RunMode, int, ChromaRunMemo*);

}  // namespace kvq
