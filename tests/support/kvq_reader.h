// A KVQ reader written from the format alone, independent of the compressor's
// own reconstruction, so tests can check that both agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "format/frame_image.h"

namespace kvq::testing {

struct KvqTileInfo {
  bool unchanged = false;
  bool chroma_differential = false;
  bool luma_differential = false;
  int luma_width = 0;  // 0 flat, 1, 2 or 4
  std::size_t bits = 0;
};

struct KvqFrameInfo {
  std::size_t bits = 0;
  std::vector<KvqTileInfo> tiles;
};

// Decodes one frame against `reference` into `out` (rows 0..191; the rest zero).
KvqFrameInfo DecodeKvqFrame(std::span<const std::uint8_t> stream, const FrameImage& reference,
                            FrameImage& out);

}  // namespace kvq::testing
