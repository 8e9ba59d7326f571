// Step tables of the three adaptive delta quantizers (2, 4 and 16 codes).
//
// A quantizer is a state machine: state s and code c select a signed step,
// added to the running value, and the next state. The tables are built from a
// geometric step sequence; BuildStepTable is constexpr so the tables exist as
// compile-time data, and a test checks every entry against the printed tables.
//
// An entry (state s, code c) at s * N + c:
//   delta  8.8 fixed point: integer part in bits 15..8, fraction in 7..0; added
//          to the running value, the integer part wrapping modulo 256, so a
//          step down by d is stored as 0x10000 - d * 256 (0x10000 adds 0)
//   next   the state after the code
//
// Worked example, the 16-code J left run of kvq_format.h's example, codes
// 8 8 8 5 8 8 8 from StartState 0 and start 116 * 256 (a test walks it):
//   state 0  code 8  delta 0x10000 (+0)  next 0    value 116
//   state 0  code 5  delta 0x0400  (+4)  next 1    value 120
//   state 1  code 8  delta 0x10000 (+0)  next 0    value 120
// The first row of the 16-code table, for checking by eye (delta / 256):
//   state 0  codes 0..7   +5 +1 +2 +3 +4 +4 +5 +8   next 0 0 0 0 0 1 2 3
//            codes 8..15   0 -1 -2 -3 -4 -4 -5 -8   next 0 0 0 0 0 1 2 3
#pragma once

#include <array>
#include <cstdint>

#include "format/quantizers.h"

namespace kvq {

// Entry (s, c) lies at s * codes + c. Codes and states are those of the
// quantizer's row in the format table.
struct StepTable {
  static constexpr int kMaxEntries = 256;

  QuantizerKind kind = QuantizerKind::k2Code;
  int codes = 0;                                  // N
  int states = 0;                                 // S
  std::array<std::int32_t, kMaxEntries> delta{};  // 8.8; acts modulo 256 on the integer part
  std::array<std::uint8_t, kMaxEntries> next{};

  constexpr std::int32_t Delta(int state, int code) const { return delta[state * codes + code]; }
  constexpr int Next(int state, int code) const { return next[state * codes + code]; }
  constexpr int HighestState() const { return states - 1; }
};

namespace step_table_detail {

struct Params {
  const QuantizerFormat* format;
  int computed_codes;  // codes derived from coefficients; any further codes mirror them
  double first_step;
  int first_integer_step;
  double growth;
  bool limit_on_truncated_step;
  double step_limit;
  bool by_parity;  // coefficient and adjustment lists indexed by code + 2 * (state & 1)
  std::array<int, 8> coefficients;
  std::array<int, 8> adjustments;
  int divisor;
  bool zero_delta_rule;
  bool negative_as_plain;  // store -d * 256 rather than 0x10000 - d * 256
};

inline constexpr Params k2CodeParams{
    &k2CodeQuantizer, 2,    1.0,   1,   1.11, true, 125.0, true, {-1000, 500, -500, 1000},
    {2, -1, -1, 2},   1000, false, true};
inline constexpr Params k4CodeParams{
    &k4CodeQuantizer, 2,       1.0,  1,     1.27, true, 125.0, false,
    {333, 1000},      {-1, 1}, 1000, false, false};
inline constexpr Params k16CodeParams{&k16CodeQuantizer,
                                      8,
                                      3.0,
                                      3,
                                      1.19,
                                      false,
                                      50.7,
                                      false,
                                      {1000, 3000, 5000, 7500, 10000, 12599, 15874, 25198},
                                      {-1, -1, -1, -1, 0, 1, 2, 3},
                                      10000,
                                      true,
                                      false};

constexpr const Params& ParamsOf(QuantizerKind kind) {
  return kind == QuantizerKind::k2Code   ? k2CodeParams
         : kind == QuantizerKind::k4Code ? k4CodeParams
                                         : k16CodeParams;
}

constexpr int ListIndex(const Params& p, int state, int code) {
  return p.by_parity ? code + 2 * (state & 1) : code;
}

constexpr bool StepLimitReached(const Params& p, double step) {
  return p.limit_on_truncated_step ? static_cast<int>(step) > static_cast<int>(p.step_limit)
                                   : step > p.step_limit;
}

}  // namespace step_table_detail

constexpr StepTable BuildStepTable(QuantizerKind kind) {
  namespace d = step_table_detail;
  const d::Params& p = d::ParamsOf(kind);
  constexpr int kMaxStates = 32;
  std::array<std::array<int, 8>, kMaxStates> raw{};
  std::array<std::array<int, 8>, kMaxStates> next{};

  // Step sequence and raw deltas; each state's integer step exceeds the last.
  double step = p.first_step;
  int previous = p.first_integer_step;
  int states = 0;
  const int codes = p.format->codes;
  while (!d::StepLimitReached(p, step) && states != p.format->States()) {
    for (int c = 0; c < p.computed_codes; ++c) {
      const double coefficient = static_cast<double>(p.coefficients[d::ListIndex(p, states, c)]) /
                                 static_cast<double>(p.divisor);
      raw[states][c] = static_cast<int>(coefficient * step + 0.5);  // truncates toward zero
    }
    while (static_cast<int>(step) == previous) step *= p.growth;
    previous = static_cast<int>(step);
    ++states;
  }

  for (int s = 0; s < states; ++s) {
    for (int c = 0; c < p.computed_codes; ++c) {
      int target = s + p.adjustments[d::ListIndex(p, s, c)];
      next[s][c] = target < 0 ? 0 : (target > states - 1 ? states - 1 : target);
    }
  }

  StepTable table;
  table.kind = kind;
  table.codes = codes;
  table.states = states;
  const bool mirrored = codes > p.computed_codes;
  for (int s = 0; s < states; ++s) {
    // Codes that share a target state get distinct, ascending deltas.
    for (int target = 0; target < states; ++target) {
      std::array<int, 8> group{};
      std::array<int, 8> value{};
      int n = 0;
      for (int c = 0; c < p.computed_codes; ++c) {
        if (next[s][c] == target) {
          group[n] = c;
          value[n] = raw[s][c];
          ++n;
        }
      }
      if (n == 0) continue;
      for (int i = 1; i < n; ++i) {
        if (value[i] <= value[i - 1]) value[i] = value[i - 1] + 1;
      }
      for (int i = 0; i < n; ++i) {
        const int c = group[i];
        const int index = s * codes + c;
        table.delta[index] = value[i] * 256;
        table.next[index] = static_cast<std::uint8_t>(target);
        if (mirrored) {
          const int mirror = index + p.computed_codes;
          table.delta[mirror] = 0x10000 - value[i] * 256;
          table.next[mirror] = static_cast<std::uint8_t>(target);
        }
      }
      // A zero step is left to the mirrored code alone.
      if (p.zero_delta_rule && value[0] == 0) {
        table.delta[s * codes + group[0]] = (value[n - 1] + 1) * 256;
      }
    }
  }
  return table;
}

inline constexpr StepTable kStepTable2 = BuildStepTable(QuantizerKind::k2Code);
inline constexpr StepTable kStepTable4 = BuildStepTable(QuantizerKind::k4Code);
inline constexpr StepTable kStepTable16 = BuildStepTable(QuantizerKind::k16Code);

// Every StartState field value names a state.
static_assert(kStepTable2.states == k2CodeQuantizer.States() &&
              kStepTable4.states == k4CodeQuantizer.States() &&
              kStepTable16.states == k16CodeQuantizer.States());

constexpr const StepTable& StepTableOf(QuantizerKind kind) {
  return kind == QuantizerKind::k2Code   ? kStepTable2
         : kind == QuantizerKind::k4Code ? kStepTable4
                                         : kStepTable16;
}

}  // namespace kvq
