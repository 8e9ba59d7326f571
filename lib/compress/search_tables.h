// The fast code search's tables: the step tables in integer-part form, and
// two lookup tables per 4-code and 16-code quantizer that bound what the
// walk can still reach.
//
// The two-step bounds are 2 MB each, the least-step tables 1 MB. They are built when the library is
// built (make_search_tables writes them) and carried in the program as data, so a run neither
// spends time on them nor touches the parts it does not use.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "format/step_table.h"

// The four tables in the order make_search_tables writes them (the file is
// carried in the program by search_tables.cpp); read in the search's inner
// loops, so the accessors below are inline.
extern "C" const std::uint16_t kvq_search_tables[];

namespace kvq {

inline constexpr int kValues = 256;

constexpr std::uint32_t Squared(int d) { return static_cast<std::uint32_t>(d * d); }

// A step table in integer-part form. A node's codes are read 16 bytes at a
// time from its row, which stays within the arrays for every table.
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

inline constexpr ByteSteps kBytes2 = ToByteSteps(kStepTable2);
inline constexpr ByteSteps kBytes4 = ToByteSteps(kStepTable4);
inline constexpr ByteSteps kBytes16 = ToByteSteps(kStepTable16);

constexpr const ByteSteps& BytesOf(QuantizerKind kind) {
  return kind == QuantizerKind::k2Code   ? kBytes2
         : kind == QuantizerKind::k4Code ? kBytes4
                                         : kBytes16;
}

// Entries of one lookup table: 16 states (both quantizers have 16) x 256 x 256.
inline constexpr int kTableStates = 16;
inline constexpr std::size_t kLookupEntries =
    static_cast<std::size_t>(kTableStates) * kValues * kValues;
static_assert(kStepTable4.states == kTableStates && kStepTable16.states == kTableStates);

// Least distance that any step from (value, state) reaches to a sample x,
// for the 4-code or 16-code quantizer: the square root of the least squared
// error, which fits a byte, so the table is half as large as the errors'
// would be (their square is the error itself). Laid out by sample first
// (LeastStepAt): the walk reads it for one sample at a time, with every state
// and value, so those reads stay within that sample's 4 KB.
inline const std::uint8_t* LeastStepTable(QuantizerKind kind) {
  return reinterpret_cast<const std::uint8_t*>(kvq_search_tables + 2 * kLookupEntries) +
         (kind == QuantizerKind::k4Code ? 0 : 1) * kLookupEntries;
}

// The part of a least-step table for sample x, indexed by LeastStepAt.
inline const std::uint8_t* LeastStepFor(const std::uint8_t* table, int x) {
  return table + static_cast<std::size_t>(x) * kTableStates * kValues;
}
inline std::size_t LeastStepAt(int state, int value) {
  return static_cast<std::size_t>(state) * kValues + static_cast<std::size_t>(value);
}
inline std::size_t LeastStepIndex(int state, int x, int value) {
  return static_cast<std::size_t>(x) * kTableStates * kValues + LeastStepAt(state, value);
}

// The least distance around the circle of 256 values that any step from
// state s reaches to a sample o above the value, by (s, o): 4 KB, where the
// least-step table's plain distances take 1 MB, so its reads stay in the
// first-level cache. A step reaches (value + delta) modulo 256, so around
// the circle only the difference o = x - value counts.
using AroundLeast = std::array<std::uint8_t, static_cast<std::size_t>(kTableStates) * kValues>;

template <int N>
constexpr AroundLeast MakeAroundLeast() {
  const ByteSteps& steps = BytesOf(N == 4 ? QuantizerKind::k4Code : QuantizerKind::k16Code);
  AroundLeast least{};
  for (int s = 0; s < kTableStates; ++s) {
    std::array<bool, kValues> reached{};
    for (int c = 0; c < N; ++c) reached[steps.delta[s * N + c]] = true;
    // Two laps each way round the circle: the distance to the nearest
    // reached offset below and above each offset, the lesser kept (a sweep
    // where every code is tried at every offset takes more steps than a
    // compiler allows a constant).
    std::array<int, kValues> nearest{};
    nearest.fill(kValues);
    for (int direction : {1, -1}) {
      int run = kValues;
      for (int k = 0; k < 2 * kValues; ++k) {
        const int o = direction > 0 ? k % kValues : kValues - 1 - k % kValues;
        run = reached[o] ? 0 : std::min(run + 1, kValues);
        nearest[o] = std::min(nearest[o], run);
      }
    }
    for (int o = 0; o < kValues; ++o) {
      least[static_cast<std::size_t>(s * kValues + o)] = static_cast<std::uint8_t>(nearest[o]);
    }
  }
  return least;
}

inline constexpr AroundLeast kAroundLeast4 = MakeAroundLeast<4>();
inline constexpr AroundLeast kAroundLeast16 = MakeAroundLeast<16>();

constexpr const std::uint8_t* AroundLeastTable(QuantizerKind kind) {
  return kind == QuantizerKind::k4Code ? kAroundLeast4.data() : kAroundLeast16.data();
}

// The least distance around the circle from (value, state) to x: never more
// than the plain one, so a lower bound of it.
inline int AroundLeastDistance(const std::uint8_t* table, int state, int value, int x) {
  return table[static_cast<std::size_t>(state * kValues + ((x - value) & 0xFF))];
}

// A lower bound of the least squared error that two steps from (value,
// state) reach against samples x1 and x2, as a function of the differences
// o1 = x1 - value and o2 = x2 - value modulo 256. Each error is taken as the
// distance around the circle of 256 values, never more than the plain
// distance, so the bound depends on the differences alone. Laid out by
// x2 - x1 (= o2 - o1), then o1, then state: the walk reads it for one pair of
// samples at a time from many values and states, which stays within 8 KB,
// and the StartState trials read all 16 states of one value in one line.
inline const std::uint16_t* TwoStepBoundTable(QuantizerKind kind) {
  return kvq_search_tables + (kind == QuantizerKind::k4Code ? 0 : 1) * kLookupEntries;
}
inline std::size_t TwoStepBoundIndex(int state, int o1, int o2) {
  return (static_cast<std::size_t>((o2 - o1) & 0xFF) * kValues +
          static_cast<std::size_t>(o1 & 0xFF)) *
             kTableStates +
         static_cast<std::size_t>(state);
}

// How make_search_tables builds them.
namespace search_tables_detail {

// For each state and value the reachable values are sorted, and each is the
// nearest from the midpoint below it to the midpoint above it.
template <int N>
void BuildLeastStep(std::span<std::uint8_t> least) {
  const ByteSteps& bytes = BytesOf(N == 4 ? QuantizerKind::k4Code : QuantizerKind::k16Code);
  for (int s = 0; s < kTableStates; ++s) {
    for (int v = 0; v < kValues; ++v) {
      std::array<int, N> reached{};
      for (int c = 0; c < N; ++c) reached[c] = (v + bytes.delta[s * N + c]) & 0xFF;
      std::sort(reached.begin(), reached.end());
      int x = 0;
      for (int k = 0; k < N; ++k) {
        // From here on the next reached value is at least as near.
        const int end = k + 1 < N ? (reached[k] + reached[k + 1] + 1) / 2 : kValues;
        for (; x < end; ++x) {
          least[LeastStepIndex(s, x, v)] = static_cast<std::uint8_t>(std::abs(reached[k] - x));
        }
      }
    }
  }
}

// Squares of distances around the circle are at most 128 * 128, so a sum of
// two fits 16 bits.
template <int N>
void BuildTwoStepBound(std::span<std::uint16_t> two) {
  const ByteSteps& bytes = BytesOf(N == 4 ? QuantizerKind::k4Code : QuantizerKind::k16Code);
  const auto around = [](int d) {
    d &= 0xFF;
    return Squared(d < kValues / 2 ? d : kValues - d);
  };
  const auto entry = [](int s, int c) { return static_cast<std::size_t>(s * N + c); };
  // One step against an offset o = x - value.
  std::array<std::uint16_t, static_cast<std::size_t>(kTableStates) * kValues> one{};
  one.fill(UINT16_MAX);
  for (int s = 0; s < kTableStates; ++s) {
    for (int o = 0; o < kValues; ++o) {
      std::uint16_t& least = one[static_cast<std::size_t>(s) * kValues + o];
      for (int c = 0; c < N; ++c) {
        least = std::min(least, static_cast<std::uint16_t>(around(bytes.delta[entry(s, c)] - o)));
      }
    }
  }
  std::fill(two.begin(), two.end(), UINT16_MAX);
  for (int s = 0; s < kTableStates; ++s) {
    for (int o1 = 0; o1 < kValues; ++o1) {
      for (int c = 0; c < N; ++c) {
        const int d = bytes.delta[entry(s, c)];
        const auto first = static_cast<std::uint16_t>(around(d - o1));
        const std::uint16_t* after =
            one.data() + static_cast<std::size_t>(bytes.next[entry(s, c)]) * kValues;
        for (int o2 = 0; o2 < kValues; ++o2) {
          std::uint16_t& least = two[TwoStepBoundIndex(s, o1, o2)];
          least = std::min(least, static_cast<std::uint16_t>(first + after[(o2 - d) & 0xFF]));
        }
      }
    }
  }
}

}  // namespace search_tables_detail
}  // namespace kvq
