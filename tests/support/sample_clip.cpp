#include "tests/support/sample_clip.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "picture/png_io.h"
#include "framegen/frame_gen.h"

namespace kvq::testing {

std::vector<picture::RgbImage> LoadSampleClip(int step) {
  std::vector<picture::RgbImage> frames;
  for (int n = 0;; n += step) {
    char name[32];
    std::snprintf(name, sizeof name, "/testsrc2/%04d.png", n);
    const std::string path = std::string(KVQ_EXAMPLES) + name;
    if (!std::filesystem::exists(path)) break;
    auto frame = picture::DecodePngFrame(framegen::ReadFileBytes(path), picture::Fit::kScale);
    if (!frame.ok()) break;
    frames.push_back(std::move(frame).value());
  }
  return frames;
}

}  // namespace kvq::testing
