/*
 * Loads numbered PNG files of the sample clip through the import decoder, and can pass them on to
 * the S12 import. Loading ends early, keeping what it has, at the first file that is absent or
 * fails to decode.
 */
#include "tests/support/sample_clip.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "picture/frame_convert.h"
#include "picture/png_io.h"
#include "tests/support/frame_gen.h"

namespace kvq::testing {

std::vector<picture::RgbImage> LoadSampleClip(int step, int count) {
  std::vector<picture::RgbImage> frames;
  // Counts the frames kept while n names the file: step 5 with count 3 reads 0000, 0005 and 0010.
  for (int n = 0; static_cast<int>(frames.size()) < count; n += step) {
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

std::vector<std::vector<std::uint8_t>> ImportSampleClip(int count) {
  const std::vector<picture::RgbImage> frames = LoadSampleClip(1, count);
  return picture::ImportFrames(frames, picture::Dither::kNone, 0);
}

}  // namespace kvq::testing
