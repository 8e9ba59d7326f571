// One run of a tile: flat, or the cheapest of the three quantizers whose
// reconstruction stays within the error budget that the tolerance gives.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>

#include "common/tolerance.h"
#include "compress/code_search.h"
#include "format/kvq_format.h"

namespace kvq {

inline constexpr std::int32_t kChromaBudgetCap = 14336;  // a chroma run's budget at tolerance 8
inline constexpr int kSearchWindow = 7;                  // 2-code and 4-code quantizers
inline constexpr int kSearchWindow16 = 4;

// Error budgets of one run, derived from the tolerance.
struct RunBudget {
  std::int32_t two_code;  // the sum of errors must stay strictly below these
  std::int32_t four_code;
  std::int32_t sample_limit;  // every single error must stay strictly below this
};
RunBudget BudgetFor(int tolerance, int n, RunMode mode);

// The last result of one run of a tile, so that a run met again unchanged (a
// still picture being refined, a frame held for several frames) is not
// searched again: the same samples at the same tolerance code the same way.
// Sized for runs of up to kMaxRun samples (a chroma run's memo is a ninth of
// a luma run's).
template <int kMaxRunLength>
struct BasicRunMemo {
  static constexpr int kMaxRun = kMaxRunLength;

  bool Holds(int tolerance, RunMode mode, std::int32_t start,
             std::span<const std::int32_t> samples) const {
    return valid && tolerance == tolerance_ && mode == mode_ && start == start_ &&
           static_cast<int>(samples.size()) == n_ &&
           std::equal(samples.begin(), samples.end(), samples_.begin());
  }

  bool valid = false;
  int tolerance_ = 0;
  RunMode mode_ = RunMode::kAbsolute;
  int n_ = 0;
  std::int32_t start_ = 0;
  std::array<std::int32_t, kMaxRun> samples_{};  // as handed in
  int quantizer = 0;                             // in the order they are tried
  int state = 0;
  std::array<std::uint8_t, kMaxRun> codes{};
  std::array<std::int32_t, kMaxRun> rebuilt{};
};
using RunMemo = BasicRunMemo<kLumaRunLength>;
using ChromaRunMemo = BasicRunMemo<kChromaRunLength>;

// The searches of the last runs met, whatever the tolerance: a quantizer's
// codes for a run do not depend on it, only whether they pass its test. A
// search that stopped early, sure to fail a test, fails every test with no
// more room. For a coder that codes the same runs at several tolerances,
// from the largest down (rate control's trials).
struct TrialCache {
  static constexpr int kEntries = 32;
  struct Entry {
    const StepTable* table = nullptr;  // none yet
    int n = 0;
    std::int32_t start = 0;
    std::array<std::int32_t, kLumaRunLength> samples{};
    int state = 0;       // CodeSearch::kFailsTest: stopped early at `failed`
    ErrorTest failed{};  // the test it was sure to fail
    std::array<std::uint8_t, kLumaRunLength> codes{};
    std::array<std::int32_t, kLumaRunLength> values{};
  };
  Entry* Find(const StepTable& table, std::int32_t start, std::span<const std::int32_t> samples);
  Entry& Next() { return entries[static_cast<std::size_t>(next++ % kEntries)]; }

  std::array<Entry, kEntries> entries{};
  int next = 0;
};

// Codes one run: flat, or the first of the 2-code, 4-code and 16-code
// quantizers whose reconstruction meets the budget (the 16-code one always).
class RunCoder {
 public:
  static constexpr int kMaxRun = kLumaRunLength;

  explicit RunCoder(int tolerance = kDefaultTolerance,
                    CodeSearch::Method method = CodeSearch::Method::kFast)
      : tolerance_(tolerance), search_(method) {}
  void set_tolerance(int tolerance) { tolerance_ = tolerance; }
  // Keeps the last searches for the same runs at other tolerances.
  void KeepTrials() {
    owned_trials_ = std::make_unique<TrialCache>();
    trials_ = owned_trials_.get();
  }
  // The same in a cache the caller keeps beside the coder (no allocation).
  void KeepTrials(TrialCache& cache) { trials_ = &cache; }
  int tolerance() const { return tolerance_; }
  CodeSearch::Method method() const { return search_.method(); }

  static constexpr int kAbandoned = -1;

  // Returns the code width (0 flat, 1, 2 or 4). Appends the flat flag,
  // selector and StartState to `list`; the caller appends the codes. Unless
  // flat, `samples` is replaced by its reconstruction. Runs hold 7..63 samples.
  // Returns kAbandoned, with `samples` and `codes` untouched, as soon as every
  // way left would make the list cost `give_up_at` bits or more. With a memo,
  // a run that it holds is taken from it, and one coded anew is kept in it.
  int CodeRun(std::int32_t start, std::span<std::int32_t> samples, std::span<std::uint8_t> codes,
              int& start_state, FieldList& list, RunMode mode,
              int give_up_at = std::numeric_limits<int>::max(), RunMemo* memo = nullptr) {
    return CodeRunWith(start, samples, codes, start_state, list, mode, give_up_at, memo);
  }
  // The same with the smaller memo of a chroma run (7 samples).
  int CodeRun(std::int32_t start, std::span<std::int32_t> samples, std::span<std::uint8_t> codes,
              int& start_state, FieldList& list, RunMode mode, int give_up_at,
              ChromaRunMemo* memo) {
    return CodeRunWith(start, samples, codes, start_state, list, mode, give_up_at, memo);
  }

  // The fewest bits CodeRun can append for the run: 1 when flat, else those
  // of the cheapest quantizer the budget lets it try, codes included.
  int LeastCost(std::int32_t start, std::span<const std::int32_t> samples, RunMode mode) const;

 private:
  // Runs one quantizer into the trial buffers; returns its StartState.
  // kFailsTest when the search stopped early, sure that `test` fails.
  int Trial(const StepTable& table, int window, std::int32_t start,
            std::span<const std::int32_t> samples, const ErrorTest* test);
  bool TrialWithinBudget(std::span<const std::int32_t> samples, std::int32_t budget,
                         std::int32_t sample_limit) const;
  void TakeTrial(std::span<std::int32_t> samples, std::span<std::uint8_t> codes) const;
  template <int kMemoRun>
  int CodeRunWith(std::int32_t start, std::span<std::int32_t> samples,
                  std::span<std::uint8_t> codes, int& start_state, FieldList& list, RunMode mode,
                  int give_up_at, BasicRunMemo<kMemoRun>* memo);
  template <int kMemoRun>
  void Keep(BasicRunMemo<kMemoRun>& memo, RunMode mode, std::int32_t start,
            std::span<const std::int32_t> samples, int quantizer, int state) const;

  int tolerance_;
  CodeSearch search_;
  TrialCache* trials_ = nullptr;  // none: no searches kept
  std::unique_ptr<TrialCache> owned_trials_;
  std::array<std::uint8_t, kMaxRun> trial_codes_{};
  std::array<std::int32_t, kMaxRun> trial_values_{};
};

}  // namespace kvq
