// The sample clip of examples/testsrc2 (100 PNG frames), for tests and benchmarks.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/rgb_image.h"

namespace kvq::testing {

// Frames 0, step, 2 * step, ... of the clip (at most `count` of them), brought
// to 256x192 as import does; empty when the clip is missing.
std::vector<picture::RgbImage> LoadSampleClip(int step, int count = 100);

// The first `count` frames of the clip as `s12tool import` makes them (no
// dithering): S12 files with their header.
std::vector<std::vector<std::uint8_t>> ImportSampleClip(int count);

}  // namespace kvq::testing
