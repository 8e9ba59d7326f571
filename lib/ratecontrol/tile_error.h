// Distortion as `s12tool compare` measures it: the squared error of the
// 8-bit RGB the machine shows, summed over R, G and B of every pixel.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>

#include "format/frame_image.h"
#include "picture/yjk_color.h"

namespace kvq::rate {

// An S12 file as a frame image; a shorter file reads on as zero bytes.
inline void LoadS12(FrameImage& image, std::span<const std::uint8_t> s12) {
  image.Clear();
  std::memcpy(image.bytes.data(), s12.data(), std::min(s12.size(), kFrameImageSize));
}

// A tile's 64 pixel bytes, row by row.
using TilePixels = std::array<std::uint8_t, kTileSize * kTileSize>;

inline TilePixels PixelsOf(const FrameImage& image, Tile tile) {
  TilePixels pixels;
  for (int r = 0; r < kTileSize; ++r) {
    std::memcpy(pixels.data() + kTileSize * r, image.TileRow(tile, r), kTileSize);
  }
  return pixels;
}

inline void PutPixels(FrameImage& image, Tile tile, const TilePixels& pixels) {
  for (int r = 0; r < kTileSize; ++r) {
    std::memcpy(image.TileRow(tile, r), pixels.data() + kTileSize * r, kTileSize);
  }
}

// The tile as RGB, 3 values a pixel, for comparisons against it.
using TileRgb = std::array<std::uint8_t, kTileSize * kTileSize * 3>;

inline TileRgb RgbOf(const TilePixels& pixels) {
  TileRgb rgb;
  for (std::size_t g = 0; g < pixels.size(); g += kGroupPixels) {
    const YjkGroup group = UnpackGroup(pixels.data() + g);
    for (std::size_t i = 0; i < kGroupPixels; ++i) {
      const picture::Rgb shown = picture::YjkToRgb(group.y[i], group.j, group.k);
      rgb[3 * (g + i)] = static_cast<std::uint8_t>(shown.r);
      rgb[3 * (g + i) + 1] = static_cast<std::uint8_t>(shown.g);
      rgb[3 * (g + i) + 2] = static_cast<std::uint8_t>(shown.b);
    }
  }
  return rgb;
}

inline std::uint32_t SquaredError(const TileRgb& a, const TileRgb& b) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int d = a[i] - b[i];
    sum += static_cast<std::uint32_t>(d * d);
  }
  return sum;
}

// 10 log10(255^2 / mean squared error) over a whole frame's RGB values;
// infinite for a frame shown exactly.
inline double FramePsnr(double squared_error) {
  constexpr double kSamples = double{kFrameWidth} * kFrameHeight * 3;
  if (squared_error <= 0) return std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(255.0 * 255.0 * kSamples / squared_error);
}

}  // namespace kvq::rate
