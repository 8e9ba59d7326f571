// The compressor harnesses' input: a 2-byte little-endian signed tolerance,
// then records (fuzz_input.h) of S12 files, one per frame.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "compress/compressor.h"
#include "tests/fuzz/fuzz_input.h"

namespace kvq::fuzz {

// Two frames already carry a reference; more only slow the harness down.
inline constexpr int kMaxCompressedFrames = 3;

inline int ToleranceOf(std::span<const std::uint8_t> input) {
  if (input.size() < 2) return kDefaultTolerance;
  const auto raw = static_cast<std::int16_t>(input[0] | input[1] << 8);
  // The extremes of the accepted range, too.
  if (raw == INT16_MIN) return -kMaxToleranceMagnitude;
  if (raw == INT16_MAX) return kMaxToleranceMagnitude;
  return raw;
}

inline std::span<const std::uint8_t> FramesOf(std::span<const std::uint8_t> input) {
  return input.size() < 2 ? input.subspan(input.size()) : input.subspan(2);
}

}  // namespace kvq::fuzz
