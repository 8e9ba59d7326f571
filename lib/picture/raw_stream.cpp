/*
 * Copies each whole frame out of the stream and reports how incomplete the tail is.
 */
#include "picture/raw_stream.h"

#include <algorithm>

namespace kvq::picture {

RawFrames SplitRawFrames(std::span<const std::uint8_t> stream) {
  RawFrames result;
  const std::size_t whole = stream.size() / kRawFrameBytes;
  result.frames.reserve(whole);
  for (std::size_t i = 0; i < whole; ++i) {
    RgbImage frame = RgbImage::Frame();
    const auto bytes = stream.subspan(i * kRawFrameBytes, kRawFrameBytes);
    std::copy(bytes.begin(), bytes.end(), frame.pixels.begin());
    result.frames.push_back(std::move(frame));
  }
  const std::size_t rest = stream.size() % kRawFrameBytes;
  // A stream of 150000 bytes holds one frame of 147456 and 2544 bytes more, so 144912 are missing.
  result.missing_bytes = rest == 0 ? 0 : kRawFrameBytes - rest;
  return result;
}

}  // namespace kvq::picture
