// What every decoded frame must be, whatever the stream held.
#pragma once

#include <algorithm>

#include "decode/decoder.h"
#include "format/frame_image.h"
#include "format/zrt_format.h"
#include "tests/fuzz/fuzz_input.h"

namespace kvq::fuzz {

inline void CheckDecoded(const Decoder& decoder, std::span<const std::uint8_t> s12) {
  Check(decoder.read_position() <= zrt::kMaxFrameBytes);
  Check(s12.size() == kS12FileSize);
  Check(std::equal(kS12Header.begin(), kS12Header.end(), s12.begin()));
  // Nothing is written below the picture.
  const auto& bytes = decoder.output().bytes;
  Check(std::all_of(bytes.begin() + kS12FileSize, bytes.end(),
                    [](std::uint8_t v) { return v == 0; }));
}

}  // namespace kvq::fuzz
