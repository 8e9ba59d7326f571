// Streams of raw 256x192 rgb24 frames, as `ffmpeg -f rawvideo -pix_fmt rgb24` writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "picture/rgb_image.h"

namespace kvq::picture {

inline constexpr std::size_t kRawFrameBytes = std::size_t{kFrameWidth} * kFrameHeight * 3;

struct RawFrames {
  std::vector<RgbImage> frames;  // every whole frame of the stream
  // Bytes that a last, unfinished frame still lacks (0 when the stream ends
  // between frames).
  std::size_t missing_bytes = 0;
};

// Cuts a stream into frames; any bytes are accepted.
RawFrames SplitRawFrames(std::span<const std::uint8_t> stream);

}  // namespace kvq::picture
