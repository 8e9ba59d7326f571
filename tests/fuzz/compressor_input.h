// The compressor harnesses' input: a 2-byte little-endian signed tolerance,
// then records (fuzz_input.h), one per frame, each a list of tile edits made
// to the frame before it, which starts all black as the reference does.
// Coding a whole frame of new content takes tens of milliseconds; a few
// changed tiles over the previous frame take microseconds and still reach
// every path: an edited tile is coded absolutely first, differentially when
// it is edited again in a later frame, and an edit can be new bytes, a flat
// tile, a small change or a moved tile.
//
//   edit: tile low byte, high byte (bits 0-1: tile number bits 8-9, taken
//         modulo 768; bits 6-7: the kind), then its bytes:
//     kind 0  replace  64 bytes, the tile's 8 rows of 8 pixel bytes
//     kind 1  flat     4 bytes, one 4-pixel group repeated over the tile
//     kind 2  change   64 bytes added to the tile's bytes (modulo 256)
//     kind 3  move     2 bytes, the tile (as above) whose bytes it takes
//   A record that ends inside an edit's bytes applies what there is.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "compress/compressor.h"
#include "tests/fuzz/fuzz_input.h"

namespace kvq::fuzz {

// The second frame is coded against the first's reconstruction, which
// reaches every path of the coder; a third reached no more edges in 40 s of
// fuzzing and took a third of the executions.
inline constexpr int kMaxCompressedFrames = 2;
// Edits per frame: a few changed tiles, as in most frames of a clip.
inline constexpr int kMaxEdits = 2;
// The longest input whose every byte is read (tools/fuzz.sh's -max_len):
// the tolerance, then per frame a record length and edits of new bytes.
inline constexpr std::size_t kLongestReadInput =
    2 + kMaxCompressedFrames * (2 + kMaxEdits * (2 + kTileSize * kTileSize));
static_assert(kLongestReadInput == 270, "tools/fuzz.sh gives -max_len=270");

// At -8 and below every tile counts as changed, even one equal to its
// reference, so each frame is a whole frame of work (0.4 s in the fuzzing
// build) and the harness would crawl; the golden tests run the chain there.
// Negative tolerances down to -7 keep the unchanged test and still give the
// run coder negative budgets.
inline constexpr int kLowestFuzzedTolerance = -7;

inline int ToleranceOf(std::span<const std::uint8_t> input) {
  if (input.size() < 2) return kDefaultTolerance;
  const auto raw = static_cast<std::int16_t>(input[0] | input[1] << 8);
  // The top of the accepted range, too.
  if (raw == INT16_MAX) return kMaxToleranceMagnitude;
  if (raw < kLowestFuzzedTolerance)
    return kLowestFuzzedTolerance + (-raw) % -kLowestFuzzedTolerance;
  return raw;
}

inline std::span<const std::uint8_t> FramesOf(std::span<const std::uint8_t> input) {
  return input.size() < 2 ? input.subspan(input.size()) : input.subspan(2);
}

// One S12 image, header and every row, as the compressor reads it.
using Frame = std::array<std::uint8_t, kFrameImageSize>;

inline std::size_t TileByte(int tile, int row, int column) {
  return PixelOffset((tile % kTilesX) * kTileSize + column, (tile / kTilesX) * kTileSize + row);
}

inline int TileOf(std::uint8_t low, std::uint8_t high) {
  return (low | (high & 3) << 8) % kTileCount;
}

// Applies one record's edits to the frame.
inline void ApplyEdits(std::span<const std::uint8_t> edits, Frame& frame) {
  constexpr int kTileBytes = kTileSize * kTileSize;
  for (int n = 0; n < kMaxEdits && edits.size() >= 2; ++n) {
    const int tile = TileOf(edits[0], edits[1]);
    const int kind = edits[1] >> 6;
    edits = edits.subspan(2);
    const std::size_t wanted = kind == 1 ? 4 : kind == 3 ? 2 : kTileBytes;
    const std::span<const std::uint8_t> bytes = edits.first(std::min(wanted, edits.size()));
    edits = edits.subspan(bytes.size());
    if (kind == 3 && bytes.size() < 2) break;
    const int from = kind == 3 ? TileOf(bytes[0], bytes[1]) : 0;
    for (int i = 0; i < kTileBytes; ++i) {
      std::uint8_t& pixel = frame[TileByte(tile, i / kTileSize, i % kTileSize)];
      const auto at = static_cast<std::size_t>(i);
      switch (kind) {
        case 0:
          if (at < bytes.size()) pixel = bytes[at];
          break;
        case 1:
          if (at % 4 < bytes.size()) pixel = bytes[at % 4];
          break;
        case 2:
          if (at < bytes.size()) pixel = static_cast<std::uint8_t>(pixel + bytes[at]);
          break;
        default:
          pixel = frame[TileByte(from, i / kTileSize, i % kTileSize)];
      }
    }
  }
}

}  // namespace kvq::fuzz
