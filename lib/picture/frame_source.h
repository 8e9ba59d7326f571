// One frame as the tools take it in, from a file's bytes: an S12 image, whose
// bytes are kept so that two of them compare in Y, J and K, or a PNG picture
// brought to the frame's size.
#pragma once

#include <cstdint>
#include <vector>

#include "common/error.h"
#include "picture/compare.h"
#include "picture/png_io.h"
#include "picture/rgb_image.h"

namespace kvq::picture {

enum class FrameFile { kS12, kPng };

struct LoadedFrame {
  bool is_s12 = false;
  std::vector<std::uint8_t> s12;  // as read: a short image reads on as zero bytes
  RgbImage picture;               // 256x192, as the machine shows it
};

// An S12 image is shown as the machine shows it; a PNG is decoded with `fit`.
Result<LoadedFrame> LoadFrame(std::vector<std::uint8_t> bytes, FrameFile kind, Fit fit);

// Two S12 images compare in Y, J and K too; any other pair in RGB alone.
FrameDifference CompareFrames(const LoadedFrame& a, const LoadedFrame& b);

}  // namespace kvq::picture
