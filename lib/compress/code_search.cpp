#include "compress/code_search.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace kvq {

void ReconstructRun(const StepTable& table, std::span<const std::uint8_t> codes, std::int32_t start,
                    int start_state, std::span<std::int32_t> out) {
  assert(out.size() >= codes.size());
  assert(start_state >= 0 && start_state < table.states);
  std::int32_t value = start;
  int state = start_state;
  for (std::size_t i = 0; i < codes.size(); ++i) {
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
  assert(samples.size() >= kTrialLength && samples.size() <= kMaxSamples);
  assert(codes_out.size() >= samples.size());
  assert(window >= 1 && window <= (table.codes == 16 ? kMaxWindow16 : kMaxWindow));
  const int len = static_cast<int>(samples.size());
  if (FastPathApplies(table, samples.data(), len, window)) {
    for (int i = 0; i < len; ++i) whole_samples_[i] = static_cast<std::uint8_t>(samples[i] >> 8);
    return EncodeFast(table, len, codes_out, start, window, test);
  }
  return EncodeStraightforward(table, samples, codes_out, start, window);
}

int CodeSearch::EncodeStraightforward(const StepTable& table, std::span<const std::int32_t> samples,
                                      std::span<std::uint8_t> codes_out, std::int32_t start,
                                      int window) {
  double best_total = kNoTotalYet;
  int chosen = 0;
  for (int s = 0; s < table.states; ++s) {
    SearchStraightforward(table, samples.data(), s, kTrialLength, start, window);
    if (committed_total_ < best_total) {
      best_total = committed_total_;
      chosen = s;
    }
  }
  const int len = static_cast<int>(samples.size());
  SearchStraightforward(table, samples.data(), chosen, len, start, window);
  for (int i = 0; i < len; ++i) codes_out[i] = static_cast<std::uint8_t>(codes_[i] & 0xFF);
  return chosen;
}

namespace {

// Where the walk's bound starts. Any value at or above the least error over
// the window gives the same codes: the walk keeps every node whose error is at
// most the bound and so never cuts a least path, and once it has met one, only
// paths of that same error are accepted after it. The greedy path's error
// (later code wins on equal error), plus one, is such a value and already
// prunes much; the 2-code walk, cheap anyway, starts above every reachable sum.
std::uint64_t InitialBound(const StepTable& table, const std::int32_t* samples, int depth,
                           std::int32_t value, int state) {
  if (table.kind == QuantizerKind::k2Code) return kFixedBound;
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

}  // namespace

bool CodeSearch::FastPathApplies(const StepTable& table, const std::int32_t* samples, int count,
                                 int window) const {
  return method_ == Method::kFast && window <= kMaxFastWindow && WholeSamples(samples, count) &&
         &table == &StepTableOf(table.kind);
}

void CodeSearch::SearchCodes(const StepTable& table, const std::int32_t* samples, int state,
                             int count, std::int32_t start, int window) {
  assert(count >= 1 && count <= kMaxSamples);
  assert(window >= 1 && window <= kMaxWindow);
  assert(state >= 0 && state < table.states);
  if (FastPathApplies(table, samples, count, window)) {
    for (int i = 0; i < count; ++i) whole_samples_[i] = static_cast<std::uint8_t>(samples[i] >> 8);
    SearchFast(table, state, count, start, window, PassLimits{});
  } else {
    SearchStraightforward(table, samples, state, count, start, window);
  }
}

// Walks every code sequence over the window depth first, in ascending code
// order at each depth, and commits the first code of the last visited one of
// least squared error. It always completes the pass.
void CodeSearch::SearchStraightforward(const StepTable& table, const std::int32_t* samples,
                                       int state, int count, std::int32_t start, int window) {
  std::int32_t value = start;
  committed_total_ = 0.0;
  const int n = table.codes;
  for (int i = 0; i < count; ++i) {
    const int depth = std::min(window, count - i);
    const int last = depth - 1;
    const std::int32_t* ahead = samples + i;
    std::uint64_t bound = InitialBound(table, ahead, depth, value, state);
    int best_first = 0;

    nodes_[0] = SearchNode{0, value, state, 0};
    int j = 0;
    while (true) {
      SearchNode& node = nodes_[j];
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
        ++node.code;
      }
    }

    value = (value + table.Delta(state, best_first)) & kValueMask;
    state = table.Next(state, best_first);
    committed_total_ += static_cast<double>(SquaredError(value, samples[i]));
    codes_[i] = best_first;
  }
}

}  // namespace kvq
