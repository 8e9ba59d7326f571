// How far one frame is from another: PSNR in 8-bit RGB as the machine shows
// the frames, the largest Y, J and K differences, and the 8x8 tiles that differ.
#pragma once

#include <cstdint>
#include <span>

#include "picture/rgb_image.h"

namespace kvq::picture {

struct FrameDifference {
  double squared_error = 0;  // summed over the 256 x 192 x 3 RGB values
  bool has_yjk = false;      // both sides were S12 images: the Y, J and K fields are set
  int max_y = 0;
  int max_j = 0;
  int max_k = 0;
  int tiles_differing = 0;  // of 768
};

inline constexpr double kFrameSamples = double{kFrameWidth} * kFrameHeight * 3;

// Two S12 files (header ignored, bytes past the end read as zero).
FrameDifference CompareS12(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// Two 256x192 pictures; only the RGB fields are set.
FrameDifference CompareRgb(const RgbImage& a, const RgbImage& b);

// 10 log10(255^2 / mean squared error); infinite for equal pictures.
double Psnr(double squared_error, double samples);

// The differences of a sequence's frames taken together: the squared errors
// summed, the largest differences, the differing tiles counted.
struct SequenceDifference {
  double squared_error = 0;
  double samples = 0;
  bool has_yjk = true;  // every frame pair was a pair of S12 images
  int max_y = 0;
  int max_j = 0;
  int max_k = 0;
  int tiles = 0;
  int tiles_differing = 0;
  int frames = 0;

  void Add(const FrameDifference& frame);
  double Psnr() const { return picture::Psnr(squared_error, samples); }
};

}  // namespace kvq::picture
