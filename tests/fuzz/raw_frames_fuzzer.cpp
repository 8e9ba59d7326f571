// Any bytes as a raw rgb24 stream for the import: the whole frames are the
// stream's bytes in order, and what is left over is told as the bytes a last
// frame lacks.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "picture/raw_stream.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kvq::fuzz::Check;
  using kvq::picture::kRawFrameBytes;
  const kvq::picture::RawFrames raw = kvq::picture::SplitRawFrames({data, size});
  Check(raw.frames.size() == size / kRawFrameBytes);
  const std::size_t rest = size % kRawFrameBytes;
  Check(raw.missing_bytes == (rest == 0 ? 0 : kRawFrameBytes - rest));
  const std::uint8_t* next = data;
  for (const kvq::picture::RgbImage& frame : raw.frames) {
    Check(frame.width == kvq::kFrameWidth && frame.height == kvq::kFrameHeight);
    Check(frame.pixels.size() == kRawFrameBytes);
    Check(std::equal(frame.pixels.begin(), frame.pixels.end(), next));
    next += kRawFrameBytes;
  }
  return 0;
}
