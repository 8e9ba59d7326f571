// The sample clip of examples/testsrc2 (100 PNG frames), for tests and benchmarks.
#pragma once

#include <vector>

#include "picture/rgb_image.h"

namespace kvq::testing {

// Frames 0, step, 2 * step, ... of the clip, brought to 256x192 as import does;
// empty when the clip is missing.
std::vector<picture::RgbImage> LoadSampleClip(int step);

}  // namespace kvq::testing
