// 8-bit RGB pictures. The picture functions return kvq::Result values: none
// of them throws or prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/error.h"
#include "format/frame_image.h"
#include "picture/yjk_color.h"

namespace kvq::picture {

// Rows top to bottom, pixels left to right, 3 bytes (R, G, B) per pixel.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  RgbImage() = default;
  RgbImage(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 3, 0) {}

  static RgbImage Frame() { return RgbImage(kFrameWidth, kFrameHeight); }

  std::uint8_t* At(int x, int y) {
    return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
  }
  const std::uint8_t* At(int x, int y) const {
    return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
  }
  Rgb Get(int x, int y) const {
    const std::uint8_t* p = At(x, y);
    return {p[0], p[1], p[2]};
  }
  void Set(int x, int y, const Rgb& c) {
    std::uint8_t* p = At(x, y);
    p[0] = static_cast<std::uint8_t>(c.r);
    p[1] = static_cast<std::uint8_t>(c.g);
    p[2] = static_cast<std::uint8_t>(c.b);
  }
  friend bool operator==(const RgbImage&, const RgbImage&) = default;
};

}  // namespace kvq::picture
