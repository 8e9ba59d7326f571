// The fast form of the code search. It commits exactly the codes of the
// straightforward walk, because it keeps that walk's choices:
//  - among paths of equal least error the straightforward walk keeps the
//    last it visits in ascending code order; the fast walk visits them in
//    descending order and keeps the first, which is the same path: it
//    accepts a path erring at most the bound until it has one, and after
//    that only a strictly lower error;
//  - a subtree is pruned only when its error (with 4 and 16 codes, plus the
//    least error of its next position) exceeds what may still be accepted,
//    and every bound it starts from is the error of some complete path, so
//    the path it must find is never cut (a trial's ceiling cuts only trials
//    that cannot win);
//  - a StartState trial of a state above the chosen one must come out
//    strictly lower to win; errors are whole numbers, so "strictly below
//    best" is exactly "at most best - 1", the ceiling it is given;
//  - the sums fit 32 bits: a squared byte error is at most 255 * 255 = 65025,
//    so a window of up to 8 sums to at most 520200 (a pass's committed total
//    is 64-bit), and a least-step entry, a distance of two bytes, fits 8 bits
//    (its square, taken where it is read, is the least error itself).
// Where it differs is in how little it walks:
//  - once it has a path, it cuts every subtree that can only tie with it,
//    which the ascending walk must visit;
//  - works on integer parts (bytes): every 8.8 error is 65536 times the
//    integer one, so all comparisons come out the same;
//  - knows the window depth at compile time, so the walk is unrolled;
//  - scores the last window position of a 4-code or 16-code path with one
//    lookup of the least error any code reaches from there: all leaves under
//    one parent share the path's first code, so only their least error counts;
//    that lookup reads the 4 KB table of least distances around the circle of
//    values, which are the plain ones wherever they are within the sample's
//    distance from the nearer end of 0..255 (else the 1 MB table of plain
//    ones), and as a lower bound of the last position it needs no more;
//  - enters a 4-code or 16-code subtree only if its error plus a lower bound
//    of the next two positions' least error (or of the last one's) stays
//    within what may still be accepted;
//  - starts each step's bound from the previous step's best path carried on
//    and completed at least error, which is usually close to the least error
//    (any complete path's error is a safe bound: the least path is never cut);
//  - in the StartState trials, tries the states whose greedy path looks best
//    first, stops a trial as soon as it can no longer win against the best
//    total so far (the lower state still wins a tie);
//  - once a step's window reaches the end of the pass, commits the rest of
//    that step's least path without searching again;
//  - with 2 codes and a window of 7, scores all 128 paths at once instead of
//    walking them, and takes the one the walk would keep (LeastOfAllPaths2);
//    the window right after one scored so takes its sums on by a sample
//    (LeastOfAllPaths2After);
//  - the run's own pass goes on from the chosen StartState trial's last step.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "compress/code_search.h"
#include "compress/run_coder.h"
#include "compress/search_tables.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kvq {

namespace {

#ifdef __SSE2__
// 16 copies of a byte, made in registers. GCC makes _mm_set1_epi8 of a
// variable by storing the byte on the stack and reading 4 bytes back, and a
// read wider than the store before it waits for that store to reach the
// cache: on the 4-code walk's pairs that wait took a sixth of the pan's
// search time. Elsewhere (the 16-code screen) the multiply on the node's
// path cost more than the wait, so those keep _mm_set1_epi8.
inline __m128i EveryByte(int byte) {
  const std::uint32_t four = static_cast<std::uint32_t>(byte & 0xFF) * 0x01010101u;
  return _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int>(four)), 0);
}

// 8 copies of a 16-bit word, the same way.
inline __m128i EveryWord(std::uint32_t word) {
  const std::uint32_t two = (word & 0xFFFF) * 0x00010001u;
  return _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int>(two)), 0);
}
#endif

// The codes (bit c for code c, of the first n <= 16) whose step from `value`
// lands within `room` squared units of x: (((value + deltas[c]) & 0xFF) - x)^2
// <= room, 16 codes at once. The squares are taken on 16 bits: a byte's
// square is at most 255 * 255, so a room saturated at 65535 lets every code
// through, as any larger room does.
inline std::uint32_t CodesWithin(const std::uint8_t* deltas, int n, int value, int x,
                                 std::uint32_t room) {
  const std::uint32_t all = (1u << n) - 1;
#ifdef __SSE2__
  const __m128i steps = _mm_loadu_si128(reinterpret_cast<const __m128i*>(deltas));
  const __m128i landed = _mm_add_epi8(steps, _mm_set1_epi8(static_cast<char>(value)));
  const __m128i target = _mm_set1_epi8(static_cast<char>(x));
  const __m128i distance =
      _mm_or_si128(_mm_subs_epu8(landed, target), _mm_subs_epu8(target, landed));
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_unpacklo_epi8(distance, zero);
  const __m128i high = _mm_unpackhi_epi8(distance, zero);
  const __m128i limit =
      _mm_set1_epi16(static_cast<short>(std::min<std::uint32_t>(room, UINT16_MAX)));
  const __m128i within_low =
      _mm_cmpeq_epi16(_mm_subs_epu16(_mm_mullo_epi16(low, low), limit), zero);
  const __m128i within_high =
      _mm_cmpeq_epi16(_mm_subs_epu16(_mm_mullo_epi16(high, high), limit), zero);
  const auto within =
      static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(within_low, within_high)));
  return within & all;
#else
  std::uint32_t within = 0;
  for (int c = 0; c < n; ++c) {
    if (Squared(((value + deltas[c]) & 0xFF) - x) <= room) within |= 1u << c;
  }
  return within;
#endif
}

inline int LowestCode(std::uint32_t codes) { return __builtin_ctz(codes); }
inline int HighestCode(std::uint32_t codes) { return 31 - __builtin_clz(codes); }

// The 16-code steps with each state's row in descending code order, so that
// a mask of codes taken from it (bit k for code 15 - k) gives the highest
// code as its lowest bit, the cheapest to find and clear.
constexpr std::array<std::uint8_t, StepTable::kMaxEntries> DescendingDeltas(
    const ByteSteps& steps) {
  std::array<std::uint8_t, StepTable::kMaxEntries> descending{};
  for (int s = 0; s < kStepTable16.states; ++s) {
    for (int c = 0; c < 16; ++c) descending[s * 16 + 15 - c] = steps.delta[s * 16 + c];
  }
  return descending;
}
constexpr std::array<std::uint8_t, StepTable::kMaxEntries> kDescendingDeltas16 =
    DescendingDeltas(kBytes16);

// The codes (bit c for code c) whose step from `value` lands nearest x, of 16.
inline std::uint32_t NearestCodes16(const std::uint8_t* deltas, int value, int x) {
#ifdef __SSE2__
  const __m128i landed = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(deltas)),
                                      _mm_set1_epi8(static_cast<char>(value)));
  const __m128i target = _mm_set1_epi8(static_cast<char>(x));
  const __m128i distance =
      _mm_or_si128(_mm_subs_epu8(landed, target), _mm_subs_epu8(target, landed));
  __m128i least = _mm_min_epu8(distance, _mm_srli_si128(distance, 8));
  least = _mm_min_epu8(least, _mm_srli_si128(least, 4));
  least = _mm_min_epu8(least, _mm_srli_si128(least, 2));
  least = _mm_min_epu8(least, _mm_srli_si128(least, 1));
  least = _mm_set1_epi8(static_cast<char>(_mm_cvtsi128_si32(least) & 0xFF));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(distance, least)));
#else
  std::uint32_t codes = 0;
  int least = kValues;
  for (int c = 0; c < 16; ++c) {
    const int d = std::abs(((value + deltas[c]) & 0xFF) - x);
    if (d < least) {
      least = d;
      codes = 0;
    }
    if (d == least) codes |= 1u << c;
  }
  return codes;
#endif
}

// Two steps of the 4-code quantizer taken together: pair k = 4 * c0 + c1 is
// code c0 followed by c1, so ascending pairs are the walk's own order. They
// lie in descending order, pair k in lane 15 - k, so that in a mask of them
// the walk's next pair (the highest) is the lowest bit: lane j holds c0 =
// 3 - j / 4 and c1 = 3 - j % 4.
inline constexpr int kPairs = 16;

struct CodePairs {
  std::array<std::uint8_t, kPairs * 16> first{};  // [state * 16 + lane]: delta of c0
  std::array<std::uint8_t, kPairs * 16> both{};   // deltas of c0 and c1, modulo 256
};

constexpr CodePairs MakeCodePairs(const ByteSteps& steps) {
  CodePairs pairs;
  for (int s = 0; s < kStepTable4.states; ++s) {
    for (int k = 0; k < kPairs; ++k) {
      const int c0 = k / 4;
      const int c1 = k % 4;
      const int middle = steps.next[s * 4 + c0];
      const int lane = s * kPairs + kPairs - 1 - k;
      pairs.first[lane] = steps.delta[s * 4 + c0];
      pairs.both[lane] = static_cast<std::uint8_t>(
          (steps.delta[s * 4 + c0] + steps.delta[middle * 4 + c1]) & 0xFF);
    }
  }
  return pairs;
}

constexpr CodePairs kPairs4 = MakeCodePairs(kBytes4);

// The pairs (bit j for the pair in lane j) whose two steps from `value` err at most
// `room` squared units in all against x0 and x1. Sums of two squares are
// taken on 16 bits, saturating: one that does not fit exceeds any room
// below 65535, and a larger room lets every pair through.
inline std::uint32_t PairsWithin(const std::uint8_t* first, const std::uint8_t* both, int value,
                                 int x0, int x1, std::uint32_t room) {
  if (room >= UINT16_MAX) return (1u << kPairs) - 1;
#ifdef __SSE2__
  const __m128i base = EveryByte(value);
  const __m128i zero = _mm_setzero_si128();
  const auto distance = [&](const std::uint8_t* steps, int x) {
    const __m128i landed =
        _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(steps)), base);
    const __m128i target = EveryByte(x);
    return _mm_or_si128(_mm_subs_epu8(landed, target), _mm_subs_epu8(target, landed));
  };
  const auto squared = [](__m128i d) { return _mm_mullo_epi16(d, d); };
  const __m128i d0 = distance(first, x0);
  const __m128i d1 = distance(both, x1);
  const __m128i low =
      _mm_adds_epu16(squared(_mm_unpacklo_epi8(d0, zero)), squared(_mm_unpacklo_epi8(d1, zero)));
  const __m128i high =
      _mm_adds_epu16(squared(_mm_unpackhi_epi8(d0, zero)), squared(_mm_unpackhi_epi8(d1, zero)));
  const __m128i limit = EveryWord(room);
  const __m128i within_low = _mm_cmpeq_epi16(_mm_subs_epu16(low, limit), zero);
  const __m128i within_high = _mm_cmpeq_epi16(_mm_subs_epu16(high, limit), zero);
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(within_low, within_high)));
#else
  std::uint32_t within = 0;
  for (int k = 0; k < kPairs; ++k) {
    const std::uint32_t e =
        Squared(((value + first[k]) & 0xFF) - x0) + Squared(((value + both[k]) & 0xFF) - x1);
    if (e <= room) within |= 1u << k;
  }
  return within;
#endif
}

// Least distance that any step from (value, state) reaches to a sample x
// (search_tables.h), squared where it is read; for the 4-code and 16-code quantizers, where it
// saves the most.
template <int N>
const std::uint8_t* LeastStepError() {
  return LeastStepTable(N == 4 ? QuantizerKind::k4Code : QuantizerKind::k16Code);
}

constexpr bool UsesLeastStepTable(int n) { return n >= 4; }

template <int N>
constexpr const std::uint8_t* AroundLeastTable() {
  return AroundLeastTable(N == 4 ? QuantizerKind::k4Code : QuantizerKind::k16Code);
}

// How far a sample lies from the nearer end of 0..255.
constexpr int MarginOf(int x) { return std::min(x, kValues - 1 - x); }

// The least plain distance that any step from (value, state) reaches to x,
// which the least-step table holds: the distance around the circle where it
// is at most x's margin, as then the value that near x lies within 0..255 on
// the same side (no step's value wraps past an end to come nearer), else the
// table's entry. The margin is that of x, taken once per sample.
template <int N>
inline int LeastDistance(const std::uint8_t* least, int state, int value, int x, int margin) {
  const int around = AroundLeastDistance(AroundLeastTable<N>(), state, value, x);
  if (around <= margin) [[likely]] {
    return around;
  }
  return least[LeastStepIndex(state, x, value)];
}

// A lower bound of the least squared error that two steps from (value,
// state) reach against samples x1 and x2 (search_tables.h); for the 4-code
// and 16-code quantizers, whose deep walks it cuts the most.
template <int N>
const std::uint16_t* LeastTwoStepBound() {
  return TwoStepBoundTable(N == 4 ? QuantizerKind::k4Code : QuantizerKind::k16Code);
}

constexpr bool UsesTwoStepBound(int n) { return n == 4 || n == 16; }

// The walk over one window. It visits code sequences in descending order
// (highest code first at every depth) and keeps the first of least error it
// meets, which is the last of least error in ascending order, the one the
// straightforward walk keeps. So once a path is accepted only a strictly
// lower error can replace it: the walk accepts, and keeps entering subtrees,
// only at most `limit_`, which starts at the bound (a path erring exactly the
// bound may still win then) and is one below the accepted error afterwards.
// Ties with the accepted path are cut, where the ascending walk must visit
// them all.
template <int N>
class Walker {
 public:
  Walker(const ByteSteps& steps, const std::uint8_t* least, const std::uint16_t* two_step,
         std::uint32_t bound)
      : delta_(steps.delta.data()),
        next_(steps.next.data()),
        least_(least),
        two_step_(two_step),
        limit_(bound) {}

  template <int kDepth>
  void Root(const std::uint8_t* x, int value, int state) {
    if constexpr (kPaired && kDepth >= 3) {
      ExpandPairs<kDepth - 1>(x, value, state, 0, 0, 0);
    } else {
      const int row = state * N;
      ForEachCandidate(row, value, x[0], 0, [&](int c) {
        const std::uint64_t path = Coded(0, c);
        const int v = (value + delta_[row + c]) & 0xFF;
        const std::uint32_t e = Squared(v - x[0]);
        if constexpr (kDepth == 1) {
          Accept(e, path);
        } else {
          if (Promising<kDepth - 1>(e, x, v, next_[row + c]))
            Expand<kDepth - 2>(x + 1, v, next_[row + c], e, 1, path);
        }
      });
    }
  }

  // Root with every call below it inlined, so that the walker's state can
  // live in registers for the whole walk.
  template <int kDepth>
  [[gnu::flatten]] void WholeRoot(const std::uint8_t* x, int value, int state) {
    Root<kDepth>(x, value, state);
  }

  std::uint32_t best_error() const { return best_error_; }
  int best_first() const { return static_cast<int>(best_path_ & 0xFF); }
  bool found() const { return found_; }
  // Codes of the best path found, as far as they were walked one by one.
  std::array<std::uint8_t, CodeSearch::kMaxFastWindow> best_path() const {
    std::array<std::uint8_t, CodeSearch::kMaxFastWindow> codes{};
    for (int j = 0; j < CodeSearch::kMaxFastWindow; ++j) {
      codes[j] = static_cast<std::uint8_t>(best_path_ >> (8 * j));
    }
    return codes;
  }

 private:
  bool Within(std::uint32_t error) const { return static_cast<std::int64_t>(error) <= limit_; }

  // Calls visit(c) for the codes of the node at `row` in descending order,
  // with 16 codes only for those whose own error keeps the path within the
  // limit. The limit only falls as the walk goes on, so a code left out would
  // fail every test that visit makes against it (each adds errors that are
  // never negative to this one), and visit still tests every code it gets
  // against the limit as it is then.
  template <typename Visit>
  void ForEachCandidate(int row, int value, int x, std::uint32_t error, Visit visit) const {
    if constexpr (kMasked) {
      if (!Within(error)) return;
      for (std::uint32_t codes = CodesWithin(kDescendingDeltas16.data() + row, N, value, x,
                                             static_cast<std::uint32_t>(limit_ - error));
           codes != 0; codes &= codes - 1) {
        visit(N - 1 - LowestCode(codes));
      }
    } else {
      for (int c = N - 1; c >= 0; --c) visit(c);
    }
  }

  // The error of the best path through code c of the node at `row` (entered
  // at `value` with `error`) when c takes the second last position x0: its
  // own error there and the least any code reaches after it at x1, whose
  // margin is given.
  std::uint32_t ThroughLastTwo(int row, int value, int c, int x0, int x1, int margin1,
                               std::uint32_t error) const {
    const int v = (value + delta_[row + c]) & 0xFF;
    return error + Squared(v - x0) +
           Squared(LeastDistance<N>(least_, next_[row + c], v, x1, margin1));
  }

  // Code c at position `depth` of a path held as a word (see best_path_).
  static std::uint64_t Coded(int depth, int c) {
    return static_cast<std::uint64_t>(c) << (8 * depth);
  }

  void Accept(std::uint32_t e, std::uint64_t path) {
    if (Within(e)) {
      limit_ = static_cast<std::int64_t>(e) - 1;
      best_error_ = e;
      best_path_ = path;
      found_ = true;
    }
  }

  // Tries every code at position x[0]; kLeft positions follow it.
  template <int kLeft>
  void Expand(const std::uint8_t* x, int value, int state, std::uint32_t error, int depth,
              std::uint64_t path) {
    const int row = state * N;
    if constexpr (UsesLeastStepTable(N) && kLeft == 1) {
      // The last two positions: each child's best leaf by lookup, and of the
      // children the least (the higher code on equal error, met first here).
      // A child left out errs more than the limit, so it is neither the least
      // of those within it nor would it be accepted.
      std::uint32_t least_total = UINT32_MAX;
      int least_code = 0;
      const int margin = MarginOf(x[1]);
      ForEachCandidate(row, value, x[0], error, [&](int c) {
        const std::uint32_t total = ThroughLastTwo(row, value, c, x[0], x[1], margin, error);
        if (total < least_total) {
          least_total = total;
          least_code = c;
        }
      });
      if (!Within(least_total)) return;  // as Accept would, also when no child was left
      Accept(least_total, path | Coded(depth, least_code));
    } else {
      ForEachCandidate(row, value, x[0], error, [&](int c) {
        const std::uint64_t through = path | Coded(depth, c);
        const int v = (value + delta_[row + c]) & 0xFF;
        const std::uint32_t e = error + Squared(v - x[0]);
        if constexpr (kLeft == 0) {
          Accept(e, through);
        } else {
          if (Promising<kLeft>(e, x, v, next_[row + c])) {
            Expand<kLeft - 1>(x + 1, v, next_[row + c], e, depth + 1, through);
          }
        }
      });
    }
  }

  // The codes at x[0] and x[1] together, as 16 pairs screened at once against
  // the limit (kLeft >= 2 positions follow x[0]). A pair left out errs more
  // than the limit, and so does every path through it. The rest are walked
  // as the walk one code at a time walks them: in the same order, each first
  // code tested as a child once (before its first pair left), each pair as a
  // grandchild.
  template <int kLeft>
  void ExpandPairs(const std::uint8_t* x, int value, int state, std::uint32_t error, int depth,
                   std::uint64_t path) {
    if (!Within(error)) return;
    const int row = state * N;
    std::uint32_t pairs =
        PairsWithin(kPairs4.first.data() + state * kPairs, kPairs4.both.data() + state * kPairs,
                    value, x[0], x[1], static_cast<std::uint32_t>(limit_ - error));
    while (pairs != 0) {
      const int lane = LowestCode(pairs);  // of the highest pair left
      const int c0 = N - 1 - lane / N;
      const std::uint32_t of_c0 = 0xFu << (lane & ~(N - 1));  // the lanes of c0's pairs
      std::uint32_t group = pairs & of_c0;
      pairs &= ~of_c0;
      const int v1 = (value + delta_[row + c0]) & 0xFF;
      const int s1 = next_[row + c0];
      const std::uint32_t e1 = error + Squared(v1 - x[0]);
      if (!Promising<kLeft>(e1, x, v1, s1)) continue;
      const std::uint64_t through_c0 = path | Coded(depth, c0);
      const int row1 = s1 * N;
      if constexpr (kLeft == 2) {
        // The last two positions after c0, as Expand<1> scores them.
        std::uint32_t least_total = UINT32_MAX;
        int least_code = 0;
        const int margin = MarginOf(x[2]);
        for (; group != 0; group &= group - 1) {
          const int c1 = N - 1 - LowestCode(group) % N;
          const std::uint32_t total = ThroughLastTwo(row1, v1, c1, x[1], x[2], margin, e1);
          if (total < least_total) {
            least_total = total;
            least_code = c1;
          }
        }
        if (!Within(least_total)) continue;
        Accept(least_total, through_c0 | Coded(depth + 1, least_code));
      } else {
        for (; group != 0; group &= group - 1) {
          const int c1 = N - 1 - LowestCode(group) % N;
          const std::uint64_t through_c1 = through_c0 | Coded(depth + 1, c1);
          const int v2 = (v1 + delta_[row1 + c1]) & 0xFF;
          const int s2 = next_[row1 + c1];
          const std::uint32_t e2 = e1 + Squared(v2 - x[1]);
          if (!Promising<kLeft - 1>(e2, x + 1, v2, s2)) continue;
          if constexpr (kLeft - 2 >= 2) {
            ExpandPairs<kLeft - 2>(x + 2, v2, s2, e2, depth + 2, through_c1);
          } else {
            Expand<kLeft - 2>(x + 2, v2, s2, e2, depth + 2, through_c1);
          }
        }
      }
    }
  }

  // Whether a subtree can still reach the limit: its error so far plus a
  // lower bound of what the positions after x[0] (kLeft of them) add must not
  // exceed it. The bound is the least error of two positions where that table
  // exists, else of the next one where that table exists, else nothing. A
  // path that can still be accepted is never cut.
  template <int kLeft>
  bool Promising(std::uint32_t error, const std::uint8_t* x, int value, int state) const {
    if constexpr (UsesTwoStepBound(N) && kLeft >= 2) {
      return Within(error + two_step_[TwoStepBoundIndex(state, x[1] - value, x[2] - value)]);
    } else if constexpr (UsesLeastStepTable(N)) {
      // The distance around the circle: never above the least error, so a bound as well.
      return Within(error +
                    Squared(AroundLeastDistance(AroundLeastTable<N>(), state, value, x[1])));
    } else {
      return Within(error);
    }
  }

  // With 16 codes a node's codes are screened 16 at once.
  static constexpr bool kMasked = N == 16;
  // With 4 codes two positions are screened at once, as 16 pairs.
  static constexpr bool kPaired = N == 4;

  const std::uint8_t* delta_;
  const std::uint8_t* next_;
  const std::uint8_t* least_;
  const std::uint16_t* two_step_;
  std::int64_t limit_;  // below 0 once a path of no error is accepted
  std::uint32_t best_error_ = 0;
  bool found_ = false;
  // The best path, a code a byte (position j in bits 8j..8j+7), as the paths
  // walked are handed down the walk: kept as bytes in memory, the copy on
  // every accepted path waited for the last byte's store to reach it.
  std::uint64_t best_path_ = 0;
};

// The code whose step from (value, state) lands nearest the sample x; the
// later code on equal error.
int NearestCode(const ByteSteps& steps, int n, int value, int state, int x) {
  if (n == 16) return HighestCode(NearestCodes16(steps.delta.data() + state * n, value, x));
  std::uint32_t least = UINT32_MAX;
  int code = 0;
  for (int c = 0; c < n; ++c) {
    const std::uint32_t e = Squared(((value + steps.delta[state * n + c]) & 0xFF) - x);
    if (e <= least) {
      least = e;
      code = c;
    }
  }
  return code;
}

// Error of a complete path over the window: `prefix` codes first, then the
// greedy choice (later code wins on equal error) up to the last two
// positions, which take the least error any two codes reach (by lookup where
// the table exists). Any complete path's error bounds the least one from
// above, which is all the walk needs; the closer, the more the walk cuts.
template <int N>
std::uint32_t PathError(const ByteSteps& steps, const std::uint8_t* least, const std::uint8_t* x,
                        int depth, int value, int state, const std::uint8_t* prefix,
                        int prefix_length) {
  const auto least_step = [&](int next, int j, int v) {
    return Squared(LeastDistance<N>(least, next, v, x[j], MarginOf(x[j])));
  };
  std::uint32_t total = 0;
  for (int j = 0; j < depth; ++j) {
    if constexpr (UsesLeastStepTable(N)) {
      if (j >= prefix_length && j + 1 == depth) return total + least_step(state, j, value);
      if (j >= prefix_length && j + 2 == depth) {
        // The two-step bound, where it is the least error itself: it is taken
        // on distances around the circle of values, and a path that meets it
        // errs at most its square root at each of the two samples; so close to
        // a sample that lies at least that far from both ends of 0..255, the
        // plain distance is the one around the circle, and the path errs
        // exactly the bound, no path less.
        const std::uint32_t circular =
            LeastTwoStepBound<N>()[TwoStepBoundIndex(state, x[j] - value, x[j + 1] - value)];
        if (circular <= Squared(std::min(MarginOf(x[j]), MarginOf(x[j + 1])))) {
          return total + circular;
        }
        const auto two_steps = [&](int c) {
          const int v = (value + steps.delta[state * N + c]) & 0xFF;
          return Squared(v - x[j]) + least_step(steps.next[state * N + c], j + 1, v);
        };
        if constexpr (N == 16) {
          // As the StartState trials' bound: the nearest code first, then the
          // codes whose first error alone can still come out lower.
          const std::uint8_t* deltas = steps.delta.data() + state * N;
          const int nearest = LowestCode(NearestCodes16(deltas, value, x[j]));
          std::uint32_t best = two_steps(nearest);
          for (std::uint32_t codes = CodesWithin(deltas, N, value, x[j], best) & ~(1u << nearest);
               codes != 0; codes &= codes - 1) {
            best = std::min(best, two_steps(LowestCode(codes)));
          }
          return total + best;
        } else {
          std::uint32_t best = UINT32_MAX;
          for (int c = 0; c < N; ++c) best = std::min(best, two_steps(c));
          return total + best;
        }
      }
    }
    const int code = j < prefix_length ? prefix[j] : NearestCode(steps, N, value, state, x[j]);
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
  // Whether that path erred nothing and was the highest such path in
  // ascending order; then `codes` holds all its codes after the first (its
  // last included), and the path ends in `end_state`.
  bool of_no_error = false;
  int end_state = 0;
  // With 2 codes over a window of 7, when the last window scored all its
  // paths: their errors (saturated at 65535) and the first code committed.
  bool scored = false;
  int scored_first = 0;
  std::array<std::uint16_t, 128> sums;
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

// The window depth that the coder searches with each quantizer.
template <int N>
inline constexpr int kUsualDepth = N == 16 ? kSearchWindow16 : kSearchWindow;

struct WindowResult {
  int first_code;       // -1 when no path stays within the ceiling
  std::uint32_t error;  // the least path's error
};

// The codes (bit c for code c, of the first n <= 16) whose step from `value`
// lands exactly on x.
inline std::uint32_t CodesLandingOn(const std::uint8_t* deltas, int n, int value, int x) {
  const std::uint32_t all = (1u << n) - 1;
#ifdef __SSE2__
  const __m128i landed = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(deltas)),
                                      _mm_set1_epi8(static_cast<char>(value)));
  const __m128i hit = _mm_cmpeq_epi8(landed, _mm_set1_epi8(static_cast<char>(x)));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(hit)) & all;
#else
  std::uint32_t hits = 0;
  for (int c = 0; c < n; ++c) {
    if (((value + deltas[c]) & 0xFF) == x) hits |= 1u << c;
  }
  return hits;
#endif
}

// The highest path in ascending code order (compared code by code from the
// first) that errs nothing over the `depth` positions from x, into `path`;
// false when there is none. It follows only codes that land exactly on their
// sample, the highest first, so the first path it completes is that one.
template <int N, int kDepth>
bool HighestPathOfNoError(const ByteSteps& steps, const std::uint8_t* x, int value, int state,
                          std::uint8_t* path) {
  const int row = state * N;
  for (std::uint32_t codes = CodesLandingOn(steps.delta.data() + row, N, value, x[0]);
       codes != 0;) {
    const int c = HighestCode(codes);
    codes &= ~(1u << c);
    path[0] = static_cast<std::uint8_t>(c);
    if constexpr (kDepth == 1) {
      return true;
    } else {
      if (HighestPathOfNoError<N, kDepth - 1>(steps, x + 1, x[0], steps.next[row + c], path + 1)) {
        return true;
      }
    }
  }
  return false;
}

template <int N, std::size_t... kDepthLess1>
constexpr auto MakeExactSearches(std::index_sequence<kDepthLess1...>) {
  using Search = bool (*)(const ByteSteps&, const std::uint8_t*, int, int, std::uint8_t*);
  return std::array<Search, sizeof...(kDepthLess1)>{
      &HighestPathOfNoError<N, static_cast<int>(kDepthLess1) + 1>...};
}

template <int N>
bool HighestPathOfNoError(const ByteSteps& steps, const std::uint8_t* x, int depth, int value,
                          int state, std::uint8_t* path) {
  static constexpr auto kSearches =
      MakeExactSearches<N>(std::make_index_sequence<CodeSearch::kMaxFastWindow>{});
  return kSearches[static_cast<std::size_t>(depth - 1)](steps, x, value, state, path);
}

// Every path of the 2-code quantizer over a window of kAllPathsDepth
// positions: path p takes code (p >> (kAllPathsDepth - 1 - j)) & 1 at
// position j, so ascending p is the walk's ascending order. Entry
// [(state * kAllPathsDepth + j) * kAllPaths + p] is where the path has
// moved the value after position j, modulo 256.
inline constexpr int kAllPathsDepth = 7;
inline constexpr int kAllPaths = 1 << kAllPathsDepth;
static_assert(kAllPathsDepth <= CodeSearch::kMaxFastWindow);

using AllPaths2 = std::array<std::uint8_t, static_cast<std::size_t>(kStepTable2.states) *
                                               kAllPathsDepth * kAllPaths>;

constexpr AllPaths2 MakeAllPaths2(const ByteSteps& steps) {
  AllPaths2 moved{};
  for (int s = 0; s < kStepTable2.states; ++s) {
    for (int p = 0; p < kAllPaths; ++p) {
      int offset = 0;
      int state = s;
      for (int j = 0; j < kAllPathsDepth; ++j) {
        const int c = (p >> (kAllPathsDepth - 1 - j)) & 1;
        offset = (offset + steps.delta[state * 2 + c]) & 0xFF;
        state = steps.next[state * 2 + c];
        moved[static_cast<std::size_t>((s * kAllPathsDepth + j) * kAllPaths + p)] =
            static_cast<std::uint8_t>(offset);
      }
    }
  }
  return moved;
}

inline constexpr AllPaths2 kAllPaths2 = MakeAllPaths2(kBytes2);

// The least path over a 2-code window of kAllPathsDepth positions, found by
// scoring all its paths at once, where the walk would branch on every node.
// Its errors are summed on 16 bits, saturating, so every sum below 65535 is
// exact and a saturated one is at least 65535. The walk, bounded by `bound`,
// finds a path exactly when the least error is within the bound, and then
// the last least path in ascending order (the first it meets descending);
// this takes the same: the highest p of least error. When the least sum is
// saturated (65535, the true one may be more) and the bound is not below
// it, it answers nothing (-2) and the walk runs.
struct AllPathsResult {
  int path;             // -1 when none is within the bound, -2 when undecided
  std::uint32_t error;  // the least path's error
};

#ifdef __SSE2__
// Unsigned 16-bit order through the signed minimum: the top bit flipped.
inline __m128i Flipped(__m128i sums) {
  return _mm_xor_si128(sums, _mm_set1_epi16(static_cast<short>(0x8000)));
}

// The highest path of least error of the sums, given the flipped least of
// each lane (see AllPathsResult).
AllPathsResult HighestOfLeast2(const std::array<std::uint16_t, kAllPaths>& sums, __m128i least,
                               std::uint32_t bound) {
  constexpr int kLanes = 8;  // 16-bit sums per register
  least = _mm_min_epi16(least, _mm_srli_si128(least, 8));
  least = _mm_min_epi16(least, _mm_srli_si128(least, 4));
  least = _mm_min_epi16(least, _mm_srli_si128(least, 2));
  const auto error = static_cast<std::uint32_t>((_mm_cvtsi128_si32(least) ^ 0x8000) & 0xFFFF);
  // A saturated least is at least 65535: beyond a lower bound, else undecided.
  if (error == UINT16_MAX) return {bound < UINT16_MAX ? -1 : -2, 0};
  if (error > bound) return {-1, 0};
  const __m128i wanted = _mm_set1_epi16(static_cast<short>(error));
  for (int k = kAllPaths - kLanes; k >= 0; k -= kLanes) {
    const auto equal = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums.data() + k)), wanted)));
    if (equal != 0) return {k + HighestCode(equal) / 2, error};
  }
  return {-2, 0};  // not reached: some sum is the least
}

// The squared distances of 16 bytes from x, as two registers of 8 lanes.
inline void SquaredDistances(__m128i landed, int x, __m128i& low, __m128i& high) {
  const __m128i target = _mm_set1_epi8(static_cast<char>(x));
  const __m128i d = _mm_or_si128(_mm_subs_epu8(landed, target), _mm_subs_epu8(target, landed));
  const __m128i zero = _mm_setzero_si128();
  const __m128i d_low = _mm_unpacklo_epi8(d, zero), d_high = _mm_unpackhi_epi8(d, zero);
  low = _mm_mullo_epi16(d_low, d_low);
  high = _mm_mullo_epi16(d_high, d_high);
}

AllPathsResult LeastOfAllPaths2(const std::uint8_t* x, int value, int state, std::uint32_t bound,
                                std::array<std::uint16_t, kAllPaths>& sums) {
  constexpr int kLanes = 8;                         // 16-bit sums per register
  constexpr int kSharedDepth = kAllPathsDepth - 4;  // 16 paths differ in their last 4 codes
  const __m128i base = _mm_set1_epi8(static_cast<char>(value));
  const std::uint8_t* moved =
      kAllPaths2.data() + static_cast<std::size_t>(state) * kAllPathsDepth * kAllPaths;
  __m128i least = _mm_set1_epi16(0x7FFF);
  for (int k = 0; k < kAllPaths; k += 16) {
    // The 16 paths from k on share their first kSharedDepth codes, so their
    // errors there are one sum (saturated as the lanes' would be).
    std::uint32_t shared = 0;
    for (int j = 0; j < kSharedDepth; ++j) {
      shared += Squared(((value + moved[j * kAllPaths + k]) & 0xFF) - x[j]);
    }
    __m128i low = _mm_set1_epi16(static_cast<short>(std::min<std::uint32_t>(shared, UINT16_MAX)));
    __m128i high = low;
    for (int j = kSharedDepth; j < kAllPathsDepth; ++j) {
      __m128i add_low, add_high;
      SquaredDistances(
          _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(moved + j * kAllPaths + k)),
                       base),
          x[j], add_low, add_high);
      low = _mm_adds_epu16(low, add_low);
      high = _mm_adds_epu16(high, add_high);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums.data() + k), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums.data() + k + kLanes), high);
    least = _mm_min_epi16(least, _mm_min_epi16(Flipped(low), Flipped(high)));
  }
  return HighestOfLeast2(sums, least, bound);
}

// The same for the window one sample on, from where the last window's first
// code `first` led (`value`, `state`), from that window's sums: path q of
// this window is, but for the committed sample, the last window's path
// first * 64 + q / 2 followed by code q % 2, so its error is that path's less
// the committed sample's, `committed`, plus its own at the last sample. Exact
// while none of those sums saturated (each is then the plain sum, of which
// `committed` is a part); false otherwise, and the caller scores every path.
bool LeastOfAllPaths2After(const std::array<std::uint16_t, kAllPaths>& last_sums, int first,
                           std::uint32_t committed, const std::uint8_t* x, int value, int state,
                           std::uint32_t bound, std::array<std::uint16_t, kAllPaths>& sums,
                           AllPathsResult& result) {
  constexpr int kLanes = 8;
  constexpr int kHalf = kAllPaths / 2;
  const std::uint16_t* going_on = last_sums.data() + first * kHalf;
  const __m128i saturated = _mm_set1_epi16(-1);
  __m128i any = _mm_setzero_si128();
  for (int k = 0; k < kHalf; k += kLanes) {
    any = _mm_or_si128(
        any, _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(going_on + k)),
                             saturated));
  }
  if (_mm_movemask_epi8(any) != 0) return false;
  const __m128i base = _mm_set1_epi8(static_cast<char>(value));
  const __m128i less = _mm_set1_epi16(static_cast<short>(committed));
  const std::uint8_t* last_moves = kAllPaths2.data() +
                                   static_cast<std::size_t>(state) * kAllPathsDepth * kAllPaths +
                                   (kAllPathsDepth - 1) * kAllPaths;
  __m128i least = _mm_set1_epi16(0x7FFF);
  for (int k = 0; k < kAllPaths; k += 16) {
    const __m128i before =
        _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(going_on + k / 2)), less);
    __m128i add_low, add_high;
    SquaredDistances(
        _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(last_moves + k)), base),
        x[kAllPathsDepth - 1], add_low, add_high);
    const __m128i low = _mm_adds_epu16(_mm_unpacklo_epi16(before, before), add_low);
    const __m128i high = _mm_adds_epu16(_mm_unpackhi_epi16(before, before), add_high);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums.data() + k), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums.data() + k + kLanes), high);
    least = _mm_min_epi16(least, _mm_min_epi16(Flipped(low), Flipped(high)));
  }
  result = HighestOfLeast2(sums, least, bound);
  return true;
}
#endif

// The first code of the least path over the window.
template <int N>
WindowResult BestFirstCode(const ByteSteps& steps, const std::uint8_t* x, int depth, int value,
                           int state, CarriedPath& carried, std::uint32_t ceiling) {
  // The walk records a path down to where it scored the rest by lookup.
  const int walked = (UsesLeastStepTable(N) && depth >= 3) ? depth - 1 : depth;
  // The last window's scores serve only the window right after it.
  [[maybe_unused]] const bool had_scores = carried.scored;
  carried.scored = false;
  // A path of no error is least, and every bound lets the walk accept it,
  // which it does for the first it meets in descending order, cutting all
  // after it: the highest of them in ascending order. Where there is one, it
  // is found directly, with the codes the walk would record: where the
  // previous window's least path carried on by one code errs nothing, or
  // where the bound says there is one.
  std::array<std::uint8_t, CodeSearch::kMaxFastWindow> exact{};
  // The codes the walk would record and, as the walk's later positions
  // (found by lookup) are the highest codes of least error there too, the
  // rest of the path as well.
  const auto take_exact = [&]() -> WindowResult {
    carried.length = depth - 1;
    carried.of_no_error = true;
    carried.end_state = state;
    for (int j = 0; j < depth; ++j) {
      if (j > 0) carried.codes[j - 1] = exact[j];
      carried.end_state = steps.next[carried.end_state * N + exact[j]];
    }
    return {exact[0], 0};
  };
  // The previous window's path of no error without its first code (just
  // committed) is the highest path of no error over all but this window's
  // last position: a higher one would have made, after that code, a higher
  // path of no error over the previous window. So a path of no error over
  // this window begins with it, if any does that is no lower, and it does
  // where a code from its end lands on the last sample: the highest of them.
  if (carried.of_no_error && carried.length == depth - 1) {
    const int end_value = depth >= 2 ? x[depth - 2] : value;
    const std::uint32_t last =
        CodesLandingOn(steps.delta.data() + carried.end_state * N, N, end_value, x[depth - 1]);
    if (last != 0) {
      const int code = HighestCode(last);
      const int first = depth >= 2 ? carried.codes[0] : code;
      for (int j = 0; j + 2 < depth; ++j) carried.codes[j] = carried.codes[j + 1];
      if (depth >= 2) carried.codes[depth - 2] = static_cast<std::uint8_t>(code);
      carried.end_state = steps.next[carried.end_state * N + code];
      return {first, 0};
    }
  }
  carried.of_no_error = false;
#ifdef __SSE2__
  if constexpr (N == 2) {
    // Scoring every path needs no starting bound: within the ceiling it takes
    // the highest path of least error, as the walk does from any bound at or
    // above that error. One of no error is then the highest such path, the
    // one found directly below, and is carried on as that.
    if (depth == kAllPathsDepth && ceiling > 0) {
      AllPathsResult all{};
      std::array<std::uint16_t, kAllPaths> sums;
      if (!had_scores ||
          !LeastOfAllPaths2After(carried.sums, carried.scored_first, Squared(value - x[-1]), x,
                                 value, state, ceiling, sums, all)) {
        all = LeastOfAllPaths2(x, value, state, ceiling, sums);
      }
      if (all.path == -1) return {-1, 0};
      if (all.path >= 0) {
        carried.scored = true;
        carried.scored_first = all.path >> (depth - 1);
        carried.sums = sums;
        for (int j = 0; j < depth; ++j) {
          exact[j] = static_cast<std::uint8_t>((all.path >> (depth - 1 - j)) & 1);
        }
        if (all.error == 0) return take_exact();
        // The codes the walk would record: all of the path's.
        carried.length = depth - 1;
        for (int j = 1; j < depth; ++j) carried.codes[j - 1] = exact[j];
        return {exact[0], all.error};
      }
    }
  }
#endif
  const std::uint8_t* least = nullptr;
  const std::uint16_t* two_step = nullptr;
  if constexpr (UsesLeastStepTable(N)) least = LeastStepError<N>();
  if constexpr (UsesTwoStepBound(N)) two_step = LeastTwoStepBound<N>();
  // The previous step's best path, carried on greedily, is usually close to
  // the least error, so the walk prunes hard from the start.
  const std::uint32_t bound =
      std::min(ceiling, PathError<N>(steps, least, x, depth, value, state, carried.codes.data(),
                                     std::min(carried.length, depth)));
  // Only a path of no error can be accepted: the carried one or, where the
  // ceiling set the bound, perhaps none.
  if (bound == 0) {
    if (!HighestPathOfNoError<N>(steps, x, depth, value, state, exact.data())) return {-1, 0};
    return take_exact();
  }
  Walker<N> walker(steps, least, two_step, bound);
  // The coder's own window depth walks inline, so that the walker's state
  // can stay in registers; the others go through the table of depths.
  if (depth == kUsualDepth<N>) {
    walker.template WholeRoot<kUsualDepth<N>>(x, value, state);
  } else {
    (walker.*RootForDepth<N>(depth))(x, value, state);
  }
  carried.length = walked - 1;
  // All of them, of which the first `length` count: a copy of fixed size.
  for (int j = 0; j + 1 < CodeSearch::kMaxFastWindow; ++j) {
    carried.codes[j] = walker.best_path()[j + 1];
  }
  return {walker.found() ? walker.best_first() : -1, walker.best_error()};
}

}  // namespace

namespace {

// The most that a run passing `test` can err in squared total over the first
// kTrialLength samples: with every error at most l and their sum at most b
// (whole units), the sum of squares is largest with as many errors at l as
// the sum allows and the rest in one.
std::uint64_t LargestPassingTrialTotal(std::uint32_t l, std::uint32_t b) {
  if (l == 0) return 0;
  const std::uint64_t full = std::min<std::uint64_t>(CodeSearch::kTrialLength, b / l);
  const std::uint64_t rest = full < CodeSearch::kTrialLength ? b - full * l : 0;
  return full * l * l + rest * rest;
}

// Whole units that an 8.8 limit on an error or a sum of errors stands for:
// an error e (whole units) reaches the limit when e * 256 >= limit.
std::uint32_t WholeUnitsLimit(std::int32_t limit) {
  return limit <= 0 ? 0 : static_cast<std::uint32_t>((limit + 255) / 256);
}

// The least error of any code over the first two trial samples from `state`:
// a trial from there cannot end lower. For 2 and 4 codes; with 16 the
// two-step bound's table is one lookup.
template <int N>
std::uint32_t TwoStepLowerBound(const ByteSteps& steps, const std::uint8_t* least_step,
                                const std::uint8_t* x, int value, int state) {
  const int row = state * N;
  const auto total = [&](int c) {
    const int v = (value + steps.delta[row + c]) & 0xFF;
    const int next = steps.next[row + c];
    std::uint32_t after = UINT32_MAX;
    if constexpr (UsesLeastStepTable(N)) {
      after = Squared(least_step[LeastStepIndex(next, x[1], v)]);
    } else {
      for (int d = 0; d < N; ++d) {
        after = std::min(after, Squared(((v + steps.delta[next * N + d]) & 0xFF) - x[1]));
      }
    }
    return Squared(v - x[0]) + after;
  };
  std::uint32_t least = UINT32_MAX;
  for (int c = 0; c < N; ++c) least = std::min(least, total(c));
  return least;
}

// Two steps of the 2-code quantizer from every state: pair 4 * s + 2 * c0 + c1
// is code c0 from state s followed by c1.
struct StatePairs2 {
  static constexpr int kCount = 4 * kStepTable2.states;
  std::array<std::uint8_t, kCount> first{};  // delta of c0
  std::array<std::uint8_t, kCount> both{};   // deltas of c0 and c1, modulo 256
};

constexpr StatePairs2 MakeStatePairs2(const ByteSteps& steps) {
  StatePairs2 pairs;
  for (int k = 0; k < StatePairs2::kCount; ++k) {
    const int s = k / 4, c0 = (k / 2) % 2, c1 = k % 2;
    const int middle = steps.next[s * 2 + c0];
    pairs.first[k] = steps.delta[s * 2 + c0];
    pairs.both[k] =
        static_cast<std::uint8_t>((steps.delta[s * 2 + c0] + steps.delta[middle * 2 + c1]) & 0xFF);
  }
  return pairs;
}

constexpr StatePairs2 kStatePairs2 = MakeStatePairs2(kBytes2);

// TwoStepLowerBound<2> of every state at once: the least two-step error of
// its four pairs, each sum saturated at 65535 (never above the true sum, so
// still a lower bound of a trial's total; the trials' order and skips need
// no more).
void TwoStepLowerBounds2(const std::uint8_t* x, int value,
                         std::array<std::uint32_t, CodeSearch::kMaxStates>& lower) {
#ifdef __SSE2__
  const __m128i base = _mm_set1_epi8(static_cast<char>(value));
  const __m128i zero = _mm_setzero_si128();
  const __m128i target0 = _mm_set1_epi8(static_cast<char>(x[0]));
  const __m128i target1 = _mm_set1_epi8(static_cast<char>(x[1]));
  const auto distance = [&](const std::uint8_t* steps, __m128i target) {
    const __m128i landed =
        _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(steps)), base);
    return _mm_or_si128(_mm_subs_epu8(landed, target), _mm_subs_epu8(target, landed));
  };
  const auto squared = [](__m128i d) { return _mm_mullo_epi16(d, d); };
  const auto least = [](__m128i a, __m128i b) { return _mm_sub_epi16(a, _mm_subs_epu16(a, b)); };
  // Each 64-bit lane holds one state's four sums: its least ends in the lane's first word.
  const auto least_of_four = [&](__m128i sums) {
    const __m128i two = least(sums, _mm_srli_epi64(sums, 32));
    return least(two, _mm_srli_epi64(two, 16));
  };
  for (int k = 0; k < StatePairs2::kCount; k += 16) {
    const __m128i d0 = distance(kStatePairs2.first.data() + k, target0);
    const __m128i d1 = distance(kStatePairs2.both.data() + k, target1);
    const __m128i low = least_of_four(
        _mm_adds_epu16(squared(_mm_unpacklo_epi8(d0, zero)), squared(_mm_unpacklo_epi8(d1, zero))));
    const __m128i high = least_of_four(
        _mm_adds_epu16(squared(_mm_unpackhi_epi8(d0, zero)), squared(_mm_unpackhi_epi8(d1, zero))));
    const auto s = static_cast<std::size_t>(k / 4);
    lower[s] = static_cast<std::uint32_t>(_mm_extract_epi16(low, 0));
    lower[s + 1] = static_cast<std::uint32_t>(_mm_extract_epi16(low, 4));
    lower[s + 2] = static_cast<std::uint32_t>(_mm_extract_epi16(high, 0));
    lower[s + 3] = static_cast<std::uint32_t>(_mm_extract_epi16(high, 4));
  }
#else
  for (int s = 0; s < kStepTable2.states; ++s) {
    lower[static_cast<std::size_t>(s)] = TwoStepLowerBound<2>(kBytes2, nullptr, x, value, s);
  }
#endif
}

// The codes of the least path over the whole pass: its first code, the codes
// the walk carried, and, where the walk scored the last position by lookup,
// the code of least error there (the later one on equal error).
void FollowPath(const ByteSteps& steps, int n, const std::uint8_t* x, int count, int value,
                int state, int first, const CarriedPath& carried, std::int32_t* codes) {
  for (int i = 0; i < count; ++i) {
    int code = 0;
    if (i == 0) {
      code = first;
    } else if (i - 1 < carried.length) {
      code = carried.codes[static_cast<std::size_t>(i - 1)];
    } else {
      code = NearestCode(steps, n, value, state, x[i]);
    }
    codes[i] = code;
    value = (value + steps.delta[state * n + code]) & 0xFF;
    state = steps.next[state * n + code];
  }
}

}  // namespace

void CodeSearch::TrialLowerBounds(const StepTable& table, std::int32_t start,
                                  std::array<std::uint32_t, kMaxStates>& lower) const {
  const int value = (start >> 8) & 0xFF;
  const std::uint8_t* x = whole_samples_.data();
  if (table.codes == 2) {
    TwoStepLowerBounds2(x, value, lower);
    return;
  }
  // With 4 and 16 codes, one lookup per state of the bound that distances
  // around the circle of values give (never above the plain ones, so at most
  // the least two-step error); all 16 states of one pair of differences lie
  // side by side.
  const std::uint16_t* states =
      TwoStepBoundTable(table.kind) + TwoStepBoundIndex(0, x[0] - value, x[1] - value);
  for (int s = 0; s < table.states; ++s) lower[s] = states[s];
}

// The StartState trials run in order of a lower bound of their totals, so a
// tight best total comes early; a trial whose bound already exceeds what it
// may reach is skipped. The lowest state still wins a tie: a trial of a state
// above the chosen one must come out strictly lower.
int CodeSearch::EncodeFast(const StepTable& table, int len, std::span<std::uint8_t> codes_out,
                           std::int32_t start, int window, const ErrorTest* test) {
  PassLimits final_limits;
  std::uint64_t cap = PassLimits::kNone;
  if (test != nullptr) {
    final_limits.error_limit = WholeUnitsLimit(test->sample_limit);
    final_limits.sum_limit = WholeUnitsLimit(test->budget);
    if (final_limits.error_limit == 0 || final_limits.sum_limit == 0) return kFailsTest;
    // With a window over the whole trial, a trial's total is the least error
    // of any path from its state, so the run's first samples err at least the
    // chosen trial's total: above what a passing run can reach, it fails.
    if (window >= kTrialLength) {
      cap = LargestPassingTrialTotal(final_limits.error_limit - 1, final_limits.sum_limit - 1);
    }
  }

  // The run's own pass from the chosen state searches, up to the chosen
  // trial's last step, the same windows as that trial (each of the trial's
  // windows is a whole window while the window is no longer than the trial)
  // from the same places with the same carried path, so it goes on from that
  // step. The trial's ceilings decide only whether a window's least path is
  // found, never which path it is, and the chosen trial found all of them.
  const bool resumes = len > kTrialLength && window <= kTrialLength;
  std::array<std::uint32_t, kMaxStates> lower{};
  TrialLowerBounds(table, start, lower);
  std::uint64_t best = PassLimits::kNone;
  int chosen = table.states;
  std::array<std::int32_t, kTrialLength> chosen_codes{};
  // Runs the trial of state s if it can still win.
  const auto try_state = [&](int s) {
    PassLimits limits;
    limits.most_total = cap;
    if (best != PassLimits::kNone) {
      if (best == 0 && s > chosen) return;  // nothing is strictly below 0
      limits.most_total = std::min(limits.most_total, s < chosen ? best : best - 1);
    }
    if (lower[s] > limits.most_total) return;
    if (!SearchFast(table, s, kTrialLength, start, window, limits,
                    resumes ? &trial_points_[s] : nullptr)) {
      return;
    }
    best = committed_units_;
    chosen = s;
    std::copy_n(codes_.begin(), kTrialLength, chosen_codes.begin());
  };
  // The states in ascending order of bound, the lower state first among
  // equal bounds: each state sorts as its bound and its number in one word
  // (a bound is two squared byte errors at most, below 2^17). The least goes
  // first; of the others only those whose bound is within what any trial may
  // then total are sorted and tried, since the rest would all be skipped.
  std::array<std::uint32_t, kMaxStates> keys{};
  int first = 0;
  for (int s = 0; s < table.states; ++s) {
    keys[s] = lower[s] << 5 | static_cast<std::uint32_t>(s);
    if (keys[s] < keys[first]) first = s;
  }
  try_state(first);
  const std::uint64_t most_for_any = std::min(cap, best);
  int count = 0;
  for (int s = 0; s < table.states; ++s) {
    if (s == first || lower[s] > most_for_any) continue;
    const std::uint32_t key = keys[s];
    int j = count++;
    for (; j > 0 && keys[j - 1] > key; --j) keys[j] = keys[j - 1];
    keys[j] = key;
  }
  for (int k = 0; k < count; ++k) try_state(static_cast<int>(keys[k] & 31));
  if (chosen == table.states) return kFailsTest;  // only a cap leaves no trial standing

  // A run as long as the trial is the chosen trial's pass over again.
  if (len == kTrialLength) {
    std::copy(chosen_codes.begin(), chosen_codes.end(), codes_.begin());
    committed_units_ = best;
    committed_total_ = 65536.0 * static_cast<double>(best);
  } else if (resumes) {
    const PassPoint& point = trial_points_[chosen];
    std::copy_n(chosen_codes.begin(), point.i, codes_.begin());
    if (!SearchFast(table, chosen, len, start, window, final_limits, nullptr, &point)) {
      return kFailsTest;
    }
  } else {
    if (!SearchFast(table, chosen, len, start, window, final_limits)) return kFailsTest;
  }
  for (int i = 0; i < len; ++i) codes_out[i] = static_cast<std::uint8_t>(codes_[i]);
  return chosen;
}

bool CodeSearch::WholeSamples(const std::int32_t* samples, int count) {
  for (int i = 0; i < count; ++i) {
    if ((samples[i] & ~kValueMask) != 0) return false;
  }
  return true;
}

bool CodeSearch::SearchFast(const StepTable& table, int state, int count, std::int32_t start,
                            int window, const PassLimits& limits, PassPoint* keep,
                            const PassPoint* from) {
  assert(window >= 1 && window <= kMaxFastWindow);
  const ByteSteps& steps = BytesOf(table.kind);
  int value = (start >> 8) & 0xFF;
  std::uint64_t committed = 0;
  std::uint32_t error_sum = 0;
  CarriedPath carried;
  int i = 0;
  if (from != nullptr) {
    // The codes before the step taken over, under this pass's limits.
    for (; i < from->i; ++i) {
      const int row = state * table.codes;
      value = (value + steps.delta[row + codes_[i]]) & 0xFF;
      state = steps.next[row + codes_[i]];
      const auto error = static_cast<std::uint32_t>(std::abs(value - whole_samples_[i]));
      committed += error * error;
      error_sum += error;
      if (error >= limits.error_limit || error_sum >= limits.sum_limit) return false;
    }
    assert(value == from->value && state == from->state && committed == from->committed);
    carried.codes = from->carried;
    carried.length = from->carried_length;
    carried.of_no_error = from->carried_of_no_error;
    carried.end_state = from->carried_end_state;
  }
  for (; i < count; ++i) {
    const int depth = std::min(window, count - i);
    const std::uint8_t* x = whole_samples_.data() + i;
    // What is still to come costs at least the least error over the window,
    // so the window may err at most what is left below the most total.
    if (committed > limits.most_total) return false;
    const std::uint32_t ceiling = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(UINT32_MAX, limits.most_total - committed));
    WindowResult best{};
    if (from != nullptr && i == from->i) {
      best.first_code = from->first_code;  // and the carried path is the one after it
    } else {
      switch (table.codes) {
        case 2:
          best = BestFirstCode<2>(steps, x, depth, value, state, carried, ceiling);
          break;
        case 4:
          best = BestFirstCode<4>(steps, x, depth, value, state, carried, ceiling);
          break;
        default:
          best = BestFirstCode<16>(steps, x, depth, value, state, carried, ceiling);
          break;
      }
    }
    if (best.first_code < 0) return false;
    // A window that reaches the end of the pass finds the least path of what
    // is left at once, and every later step only follows it on (each keeps the
    // least error of what is left, and the last-visited least path keeps
    // coming last), so the pass commits that path. Its error keeps every later
    // step within the most total, so only the limits on single errors and on
    // their sum are left to test, sample by sample as the steps would.
    if (depth == count - i) {
      if (keep != nullptr) {
        *keep = PassPoint{i,
                          value,
                          state,
                          committed,
                          best.first_code,
                          carried.codes,
                          carried.length,
                          carried.of_no_error,
                          carried.end_state};
      }
      std::int32_t* rest = codes_.data() + i;
      FollowPath(steps, table.codes, x, depth, value, state, best.first_code, carried, rest);
      for (int j = 0; j < depth; ++j) {
        const int row = state * table.codes;
        value = (value + steps.delta[row + rest[j]]) & 0xFF;
        state = steps.next[row + rest[j]];
        const std::uint32_t error = static_cast<std::uint32_t>(std::abs(value - x[j]));
        committed += error * error;
        error_sum += error;
        if (error >= limits.error_limit || error_sum >= limits.sum_limit) return false;
      }
      committed_units_ = committed;
      committed_total_ = 65536.0 * static_cast<double>(committed);
      return true;
    }
    const int f = best.first_code;
    const int row = state * table.codes;
    value = (value + steps.delta[row + f]) & 0xFF;
    state = steps.next[row + f];
    const std::uint32_t error = static_cast<std::uint32_t>(std::abs(value - x[0]));
    committed += error * error;
    error_sum += error;
    if (error >= limits.error_limit || error_sum >= limits.sum_limit) return false;
    codes_[i] = f;
  }
  committed_units_ = committed;
  committed_total_ = 65536.0 * static_cast<double>(committed);
  return true;
}

}  // namespace kvq
