// When the ROM's loader shows each frame: the first as soon as it is ready,
// which starts the clock, then frame k in field round(k x fields per second
// / F) after it (z80/kvqload.asm keeps the same sums in 16 bits). The time a
// frame has is the fields between its blank and the one before.
#pragma once

#include <cstdint>

#include "playercost/player_cost.h"

namespace kvq::rate {

// Frames per second as a fraction, 0 < F <= 60.
struct FrameRate {
  std::uint64_t numerator = 25;
  std::uint64_t denominator = 1;
};

// floor((k fields d + n / 2) / n), as round() with halves up.
constexpr std::uint64_t DueField(std::uint64_t k, FrameRate rate, int hz) {
  return (2 * k * static_cast<std::uint64_t>(hz) * rate.denominator + rate.numerator) /
         (2 * rate.numerator);
}

// The T-states between frame k - 1's blank and frame k's (k >= 1).
constexpr std::uint64_t FrameTime(std::uint64_t k, FrameRate rate, int hz) {
  return (DueField(k, rate, hz) - DueField(k - 1, rate, hz)) * playercost::FieldT(hz);
}

}  // namespace kvq::rate
