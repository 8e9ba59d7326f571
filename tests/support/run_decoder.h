// The byte tables walked slot by slot, in their plain form. The decoder does
// the same in one loop that also takes the slots out of their code bytes; the
// tests check the tables with this one.
#pragma once

#include <cstdint>
#include <span>

namespace kvq::testing {

// Samples 1..count of a run from its start byte (sample 0, not written) and
// code slots 0..count-1; index_base is StartState * N. Sums wrap modulo 256
// and nothing is clamped.
inline void RunDecoder(std::span<std::uint8_t> output, std::span<const std::uint8_t> slots,
                       std::span<const std::uint8_t> delta, std::span<const std::uint8_t> next,
                       std::uint8_t start_byte, int index_base, int count) {
  std::uint8_t value = start_byte;
  int index = index_base;
  for (int i = 0; i < count; ++i) {
    index += slots[i];
    value = static_cast<std::uint8_t>(value + delta[index]);
    index = next[index];
    output[i] = value;
  }
}

}  // namespace kvq::testing
