// The fast form of the code search. It commits exactly the codes of the
// straightforward walk, but:
//  - works on integer parts (bytes): every 8.8 error is 65536 times the
//    integer one, so all comparisons come out the same;
//  - knows the window depth at compile time, so the walk is unrolled;
//  - scores the last window position of a 4-code or 16-code path with one
//    lookup of the least error any code reaches from there: all leaves under
//    one parent share the path's first code, so only their least error counts;
//  - starts each step's bound from the previous step's best path carried on,
//    which is usually close to the least error (any complete path's error is
//    a safe bound: the least path is never cut);
//  - in the StartState trials, tries the states whose greedy path looks best
//    first, stops a trial as soon as it can no longer win against the best
//    total so far (the lower state still wins a tie), and takes the total of a
//    window that covers the whole trial from its first step.
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "quantizer/quantizer.h"

namespace kvq {

namespace {

constexpr int kValues = 256;

// A step table in integer-part form.
struct ByteSteps {
  std::array<std::uint8_t, StepTable::kMaxEntries> delta{};
  std::array<std::uint8_t, StepTable::kMaxEntries> next{};
};

constexpr ByteSteps ToByteSteps(const StepTable& table) {
  ByteSteps steps;
  for (int i = 0; i < table.codes * table.states; ++i) {
    steps.delta[i] = static_cast<std::uint8_t>((table.delta[i] >> 8) & 0xFF);
    steps.next[i] = table.next[i];
  }
  return steps;
}

constexpr ByteSteps kBytes2 = ToByteSteps(kStepTable2);
constexpr ByteSteps kBytes4 = ToByteSteps(kStepTable4);
constexpr ByteSteps kBytes16 = ToByteSteps(kStepTable16);

constexpr const ByteSteps& BytesOf(QuantizerKind kind) {
  return kind == QuantizerKind::k2Code   ? kBytes2
         : kind == QuantizerKind::k4Code ? kBytes4
                                         : kBytes16;
}

constexpr std::uint32_t Squared(int d) { return static_cast<std::uint32_t>(d * d); }

// Least squared error that any step from (value, state) reaches against a
// sample x, at [(state * 256 + x) * 256 + value]; for the 4-code and 16-code
// quantizers, where it saves the most.
template <int N>
const std::vector<std::uint16_t>& LeastStepError() {
  static const std::vector<std::uint16_t> table = [] {
    const StepTable& steps = N == 4 ? kStepTable4 : kStepTable16;
    const ByteSteps& bytes = BytesOf(steps.kind);
    std::vector<std::uint16_t> least(static_cast<std::size_t>(steps.states) * kValues * kValues);
    for (int s = 0; s < steps.states; ++s) {
      for (int x = 0; x < kValues; ++x) {
        for (int v = 0; v < kValues; ++v) {
          std::uint32_t best = UINT32_MAX;
          for (int c = 0; c < N; ++c) {
            best = std::min(best, Squared(((v + bytes.delta[s * N + c]) & 0xFF) - x));
          }
          least[(static_cast<std::size_t>(s) * kValues + x) * kValues + v] =
              static_cast<std::uint16_t>(best);
        }
      }
    }
    return least;
  }();
  return table;
}

constexpr bool UsesLeastStepTable(int n) { return n >= 4; }

template <int N>
class Walker {
 public:
  Walker(const ByteSteps& steps, const std::uint16_t* least, std::uint32_t bound)
      : delta_(steps.delta.data()), next_(steps.next.data()), least_(least), bound_(bound) {}

  template <int kDepth>
  void Root(const std::uint8_t* x, int value, int state) {
    const int row = state * N;
    for (int c = 0; c < N; ++c) {
      path_[0] = static_cast<std::uint8_t>(c);
      const int v = (value + delta_[row + c]) & 0xFF;
      const std::uint32_t e = Squared(v - x[0]);
      if constexpr (kDepth == 1) {
        Accept(e);
      } else {
        if (e <= bound_) Expand<kDepth - 2>(x + 1, v, next_[row + c], e, 1);
      }
    }
  }

  std::uint32_t bound() const { return bound_; }
  int best_first() const { return best_path_[0]; }
  bool found() const { return found_; }
  // Codes of the best path found, as far as they were walked one by one.
  const std::array<std::uint8_t, CodeSearch::kMaxFastWindow>& best_path() const {
    return best_path_;
  }

 private:
  void Accept(std::uint32_t e) {
    if (e <= bound_) {
      bound_ = e;
      best_path_ = path_;
      found_ = true;
    }
  }

  // Tries every code at position x[0]; kLeft positions follow it.
  template <int kLeft>
  void Expand(const std::uint8_t* x, int value, int state, std::uint32_t error, int depth) {
    const int row = state * N;
    for (int c = 0; c < N; ++c) {
      path_[depth] = static_cast<std::uint8_t>(c);
      const int v = (value + delta_[row + c]) & 0xFF;
      const std::uint32_t e = error + Squared(v - x[0]);
      if constexpr (kLeft == 0) {
        Accept(e);
      } else if constexpr (UsesLeastStepTable(N) && kLeft == 1) {
        if (e <= bound_) {
          const std::size_t at =
              (static_cast<std::size_t>(next_[row + c]) * kValues + x[1]) * kValues + v;
          Accept(e + least_[at]);
        }
      } else {
        if (e <= bound_) Expand<kLeft - 1>(x + 1, v, next_[row + c], e, depth + 1);
      }
    }
  }

  const std::uint8_t* delta_;
  const std::uint8_t* next_;
  const std::uint16_t* least_;
  std::uint32_t bound_;
  bool found_ = false;
  std::array<std::uint8_t, CodeSearch::kMaxFastWindow> path_{};
  std::array<std::uint8_t, CodeSearch::kMaxFastWindow> best_path_{};
};

// Error of a complete path over the window: `prefix` codes first, then the
// greedy choice (later code wins on equal error). Any complete path's error
// bounds the least one from above, which is all the walk needs.
template <int N>
std::uint32_t PathError(const ByteSteps& steps, const std::uint8_t* x, int depth, int value,
                        int state, const std::uint8_t* prefix, int prefix_length) {
  std::uint32_t total = 0;
  for (int j = 0; j < depth; ++j) {
    int code = 0;
    if (j < prefix_length) {
      code = prefix[j];
    } else {
      std::uint32_t best = UINT32_MAX;
      for (int c = 0; c < N; ++c) {
        const std::uint32_t e = Squared(((value + steps.delta[state * N + c]) & 0xFF) - x[j]);
        if (e <= best) {
          best = e;
          code = c;
        }
      }
    }
    value = (value + steps.delta[state * N + code]) & 0xFF;
    state = steps.next[state * N + code];
    total += Squared(value - x[j]);
  }
  return total;
}

// The previous step's best path, without the code just committed.
struct CarriedPath {
  std::array<std::uint8_t, CodeSearch::kMaxFastWindow> codes{};
  int length = 0;
};

// The walk unrolled for each window depth 1..kMaxFastWindow.
template <int N, std::size_t... kDepthLess1>
constexpr auto MakeRoots(std::index_sequence<kDepthLess1...>) {
  using Root = void (Walker<N>::*)(const std::uint8_t*, int, int);
  return std::array<Root, sizeof...(kDepthLess1)>{&Walker<N>::template Root<kDepthLess1 + 1>...};
}

template <int N>
auto RootForDepth(int depth) {
  static constexpr auto kRoots =
      MakeRoots<N>(std::make_index_sequence<CodeSearch::kMaxFastWindow>{});
  return kRoots[static_cast<std::size_t>(depth - 1)];
}

struct WindowResult {
  int first_code;       // -1 when no path stays within the ceiling
  std::uint32_t error;  // the least path's error
};

// The first code of the least path over the window.
template <int N>
WindowResult BestFirstCode(const ByteSteps& steps, const std::uint8_t* x, int depth, int value,
                           int state, CarriedPath& carried, std::uint32_t ceiling) {
  const std::uint16_t* least = nullptr;
  if constexpr (UsesLeastStepTable(N)) least = LeastStepError<N>().data();
  // The previous step's best path, carried on greedily, is usually close to
  // the least error, so the walk prunes hard from the start.
  const std::uint32_t bound =
      std::min(ceiling, PathError<N>(steps, x, depth, value, state, carried.codes.data(),
                                     std::min(carried.length, depth)));
  Walker<N> walker(steps, least, bound);
  (walker.*RootForDepth<N>(depth))(x, value, state);
  // The walk records a path down to where it scored the rest by lookup.
  const int walked = (UsesLeastStepTable(N) && depth >= 3) ? depth - 1 : depth;
  carried.length = walked - 1;
  for (int j = 0; j + 1 < walked; ++j) carried.codes[j] = walker.best_path()[j + 1];
  return {walker.found() ? walker.best_first() : -1, walker.bound()};
}

}  // namespace

// Trials in ascending state order, or, on the fast path, the states whose
// one-step greedy path looks best first, so later trials meet a tight bound.
void CodeSearch::TrialOrder(const StepTable& table, const std::int32_t* samples,
                            std::array<std::uint8_t, kMaxStates>& order) const {
  for (int s = 0; s < table.states; ++s) order[s] = static_cast<std::uint8_t>(s);
  // The 2-code trials are cheap enough that ordering them costs more than it saves.
  if (method_ != Method::kFast || table.codes == 2 || !WholeSamples(samples, kTrialLength)) {
    return;
  }
  std::array<std::uint32_t, kMaxStates> estimate{};
  std::uint8_t x[kTrialLength];
  for (int i = 0; i < kTrialLength; ++i) x[i] = static_cast<std::uint8_t>(samples[i] >> 8);
  const ByteSteps& steps = BytesOf(table.kind);
  for (int s = 0; s < table.states; ++s) {
    switch (table.codes) {
      case 4:
        estimate[s] = PathError<4>(steps, x, kTrialLength, (start_ >> 8) & 0xFF, s, nullptr, 0);
        break;
      default:
        estimate[s] = PathError<16>(steps, x, kTrialLength, (start_ >> 8) & 0xFF, s, nullptr, 0);
        break;
    }
  }
  std::stable_sort(order.begin(), order.begin() + table.states,
                   [&](std::uint8_t a, std::uint8_t b) { return estimate[a] < estimate[b]; });
}

void CodeSearch::Abandon() { committed_total_ = kNeverGiveUp; }

bool CodeSearch::WholeSamples(const std::int32_t* samples, int count) {
  for (int i = 0; i < count; ++i) {
    if ((samples[i] & ~kValueMask) != 0) return false;
  }
  return true;
}

bool CodeSearch::FastPathApplies(const std::int32_t* samples, int count) const {
  return window_ <= kMaxFastWindow && WholeSamples(samples, count);
}

void CodeSearch::SearchFast(const StepTable& table, const std::int32_t* samples, int state,
                            int count) {
  for (int i = 0; i < count; ++i) whole_samples_[i] = static_cast<std::uint8_t>(samples[i] >> 8);
  const ByteSteps& steps = BytesOf(table.kind);
  int value = (start_ >> 8) & 0xFF;
  std::uint64_t committed = 0;
  CarriedPath carried;
  // A trial pass that cannot end below give_up_above_ is abandoned: what is
  // still to come costs at least the least error over the window.
  const double limit = give_up_above_ / 65536.0;
  for (int i = 0; i < count; ++i) {
    if (window_ > count - i) window_ = count - i;
    const std::uint8_t* x = whole_samples_.data() + i;
    std::uint32_t ceiling = UINT32_MAX;
    if (limit < static_cast<double>(UINT32_MAX)) {
      const double room = limit - static_cast<double>(committed) - (tie_wins_ ? 0.0 : 1.0);
      if (room < 0) return Abandon();
      ceiling = static_cast<std::uint32_t>(room);
    }
    WindowResult best{};
    switch (table.codes) {
      case 2:
        best = BestFirstCode<2>(steps, x, window_, value, state, carried, ceiling);
        break;
      case 4:
        best = BestFirstCode<4>(steps, x, window_, value, state, carried, ceiling);
        break;
      default:
        best = BestFirstCode<16>(steps, x, window_, value, state, carried, ceiling);
        break;
    }
    if (best.first_code < 0) return Abandon();
    // A window over the whole pass finds its least path at once, and every
    // later step only follows it on (each keeps the least error of what is
    // left), so the pass's total is that path's error.
    if (totals_only_ && i == 0 && window_ == count) {
      committed_total_ = 65536.0 * static_cast<double>(best.error);
      return;
    }
    const int f = best.first_code;
    const int row = state * table.codes;
    value = (value + steps.delta[row + f]) & 0xFF;
    state = steps.next[row + f];
    committed += Squared(value - x[0]);
    codes_[i] = f;
  }
  value_ = value << 8;
  state_ = state;
  committed_total_ = 65536.0 * static_cast<double>(committed);
}

}  // namespace kvq
