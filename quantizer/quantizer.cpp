/*
 * Rebuilds sample runs from their codes and searches for the codes that follow given samples most
 * closely. Both directions step through the same table: a code taken in a state gives a delta and
 * the next state. The straightforward encoder runs a short trial from each start state, keeps the
 * state with the lowest total and then makes the full pass from it. A pass commits one code per
 * sample after looking a window ahead. Passes share start_, window_ and codes_, so start_ and
 * window_ must be set before one begins.
 */
#include "quantizer/quantizer.h"

#include <limits>

namespace kvq {

void ReconstructRun(const StepTable& table, std::span<const std::uint8_t> codes, std::int32_t start,
                    int start_state, std::span<std::int32_t> out) {
  std::int32_t value = start;
  int state = start_state;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    // The mask wraps the sum and drops the fraction: 0xF000 plus a delta of 0x2000 is 0x11000,
    // kept as 0x1000.
    value = (value + table.Delta(state, codes[i])) & kValueMask;
    state = table.Next(state, codes[i]);
    out[i] = value;
  }
}

namespace {

constexpr double kNoTotalYet = 1e20;
// Above every reachable error sum; the 2-code search starts from it.
constexpr std::uint64_t kFixedBound = std::uint64_t{0x1FFFFFFF} << 32;

inline std::uint64_t SquaredError(std::int32_t value, std::int32_t sample) {
  // Widened before squaring: 0xFF00 squared is about 4.26e9, too much for a signed 32-bit integer.
  const std::int64_t e = static_cast<std::int64_t>(value) - sample;
  return static_cast<std::uint64_t>(e * e);
}

}  // namespace

int CodeSearch::EncodeRun(const StepTable& table, std::span<const std::int32_t> samples,
                          std::span<std::uint8_t> codes_out, std::int32_t start, int window) {
  return Encode(table, samples, codes_out, start, window, nullptr);
}

int CodeSearch::EncodeRunWithin(const StepTable& table, std::span<const std::int32_t> samples,
                                std::span<std::uint8_t> codes_out, std::int32_t start, int window,
                                const ErrorTest& test) {
  return Encode(table, samples, codes_out, start, window, &test);
}

int CodeSearch::Encode(const StepTable& table, std::span<const std::int32_t> samples,
                       std::span<std::uint8_t> codes_out, std::int32_t start, int window,
                       const ErrorTest* test) {
  start_ = start;
  const int len = static_cast<int>(samples.size());
  // The fast search finds its byte tables by table.kind, so a table that is not the shared one of
  // its kind has to go the straightforward way, as do samples with bits outside 0xFF00.
  if (method_ == Method::kFast && window <= kMaxFastWindow && WholeSamples(samples.data(), len) &&
      &table == &StepTableOf(table.kind)) {
    for (int i = 0; i < len; ++i) whole_samples_[i] = static_cast<std::uint8_t>(samples[i] >> 8);
    return EncodeFast(table, len, codes_out, window, test);
  }
  return EncodeStraightforward(table, samples, codes_out, window);
}

int CodeSearch::EncodeStraightforward(const StepTable& table, std::span<const std::int32_t> samples,
                                      std::span<std::uint8_t> codes_out, int window) {
  double best_total = kNoTotalYet;
  int chosen = 0;
  for (int s = 0; s < table.states; ++s) {
    // A pass shrinks window_ towards its end, so each trial sets it again; otherwise later trials
    // would look at one sample only.
    window_ = window;
    SearchStraightforward(table, samples.data(), s, kTrialLength);
    if (committed_total_ < best_total) {
      best_total = committed_total_;
      chosen = s;
    }
  }
  window_ = window;
  const int len = static_cast<int>(samples.size());
  SearchStraightforward(table, samples.data(), chosen, len);
  for (int i = 0; i < len; ++i) codes_out[i] = static_cast<std::uint8_t>(codes_[i] & 0xFF);
  return chosen;
}

// Greedy path over the window (later code wins on equal error), plus one, so
// the enumeration cuts every subtree that is worse than it from the start.
std::uint64_t CodeSearch::InitialBound(const StepTable& table, const std::int32_t* samples,
                                       int depth) const {
  if (table.kind == QuantizerKind::k2Code) return kFixedBound;
  std::int32_t value = value_;
  int state = state_;
  std::uint64_t total = 0;
  for (int j = 0; j < depth; ++j) {
    std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
    int best_code = 0;
    std::int32_t best_value = 0;
    for (int c = 0; c < table.codes; ++c) {
      const std::int32_t v = (value + table.Delta(state, c)) & kValueMask;
      const std::uint64_t e = SquaredError(v, samples[j]);
      if (e <= best) {
        best = e;
        best_code = c;
        best_value = v;
      }
    }
    state = table.Next(state, best_code);
    value = best_value;
    total += best;
  }
  return total + 1;
}

void CodeSearch::SearchCodes(const StepTable& table, const std::int32_t* samples, int state,
                             int count) {
  if (method_ == Method::kFast && window_ <= kMaxFastWindow && WholeSamples(samples, count) &&
      &table == &StepTableOf(table.kind)) {
    for (int i = 0; i < count; ++i) whole_samples_[i] = static_cast<std::uint8_t>(samples[i] >> 8);
    SearchFast(table, state, count, PassLimits{}, false);
  } else {
    SearchStraightforward(table, samples, state, count);
  }
}

void CodeSearch::SearchStraightforward(const StepTable& table, const std::int32_t* samples,
                                       int state, int count) {
  value_ = start_;
  state_ = state;
  committed_total_ = 0.0;
  const int n = table.codes;
  for (int i = 0; i < count; ++i) {
    // Keeps the lookahead inside the run: with 7 samples and a window of 4, the step at index 4
    // looks at 3 samples, then 2, then 1.
    if (window_ > count - i) window_ = count - i;
    const int depth = window_;
    const int last = depth - 1;
    const std::int32_t* ahead = samples + i;
    std::uint64_t bound = InitialBound(table, ahead, depth);
    int best_first = 0;

    // nodes_ is an explicit stack for a depth-first walk. Entry j holds the value, state and error
    // before position j, and the code to try there next.
    nodes_[0] = SearchNode{0, value_, state_, 0};
    int j = 0;
    while (true) {
      SearchNode& node = nodes_[j];
      // All codes are tried here, so the walk goes back to the parent and advances its code. At
      // the root this ends the search.
      if (node.code == n) {
        if (j == 0) break;
        --j;
        ++nodes_[j].code;
        continue;
      }
      const std::int32_t v = (node.value + table.Delta(node.state, node.code)) & kValueMask;
      const std::uint64_t e = node.error + SquaredError(v, ahead[j]);
      if (j == last) {
        if (e <= bound) {
          bound = e;
          best_first = nodes_[0].code;
        }
        ++node.code;
      } else if (e <= bound) {
        nodes_[j + 1] = SearchNode{0, v, table.Next(node.state, node.code), e};
        ++j;
      } else {
        // Errors only add up, so no path with this beginning can get back under the bound; the
        // subtree is skipped.
        ++node.code;
      }
    }

    // One code is committed and the rest of the path dropped. The value is updated first because
    // its delta belongs to the old state.
    value_ = (value_ + table.Delta(state_, best_first)) & kValueMask;
    state_ = table.Next(state_, best_first);
    committed_total_ += static_cast<double>(SquaredError(value_, samples[i]));
    codes_[i] = best_first;
  }
}

}  // namespace kvq
