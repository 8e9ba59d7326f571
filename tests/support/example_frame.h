// The worked example of the format headers: one S12 frame, black but for
// tile 0, and its KVQ and ZRT streams as kvqpack (tolerance 0) and kvq2zrt
// write them. The bytes are those printed in kvq_format.h and zrt_format.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "format/frame_image.h"

namespace kvq::testing {

// Tile 0: Y = 20 everywhere, K = 3 in both groups, J = -6 in the right group
// and in the left one -6 in rows 0..3, -4 in rows 4..7.
inline constexpr int kExampleY = 20;
inline constexpr int kExampleK = 3;
inline constexpr int ExampleJ(int column, int row) { return column == 1 && row >= 4 ? -4 : -6; }

// The frame through the format's own writers, from the values above.
inline FrameImage ExampleFrame() {
  FrameImage image;
  std::ranges::copy(kS12Header, image.bytes.begin());
  const Tile tile{0, 0};
  for (int row = 0; row < kTileSize; ++row) {
    for (int m = 0; m < kChromaColumns; ++m) {
      const int c = m % 2 == 0 ? kExampleK : ExampleJ(m, row);
      PutChroma(image, tile, m, row, 2 * c + 128);
    }
  }
  for (int k = 0; k < kLumaSamples; ++k) PutLuma(image, tile, k, 2 * kExampleY + kLumaOffset);
  return image;
}

inline std::vector<std::uint8_t> WithTail(std::vector<std::uint8_t> tile_bytes) {
  tile_bytes.insert(tile_bytes.end(), 95, 0xFF);  // tiles 2..761
  tile_bytes.push_back(0xFC);                     // tiles 762..767, two fill bits
  return tile_bytes;
}

// Bytes 0..8 carry tile 0 and, in bit 0 of byte 8, tile 1's unchanged bit.
inline std::vector<std::uint8_t> ExampleKvq() {
  return WithTail({0x03, 0xF4, 0xC2, 0x22, 0x16, 0x22, 0x03, 0xF5, 0x53});
}
inline std::vector<std::uint8_t> ExampleZrt() {
  return WithTail({0x03, 0xF4, 0xC3, 0x88, 0x85, 0x88, 0x80, 0xF5, 0x53});
}

}  // namespace kvq::testing
