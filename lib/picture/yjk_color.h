// How the machine shows YJK as RGB, written once for import, export and compare.
//
// A 4-pixel group shares K and J (-32..31); each pixel has its own Y (0..31):
//
//   R = Y + J      G = Y + K      B = (5Y - 2J - K + 2) / 4   (division truncates)
//
// each clamped to the 5-bit range 0..31, and a 5-bit level v is shown as
// v * 255 / 31 (integer division) in 8 bits: the picture at gamma 1.0.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "format/frame_image.h"

namespace kvq::picture {

inline constexpr int kLevelMax = 31;
inline constexpr int kChromaMin = -32;
inline constexpr int kChromaMax = 31;

constexpr int ClampLevel(int v) { return std::clamp(v, 0, kLevelMax); }

// 5-bit level to 8-bit value.
constexpr int ExpandLevel(int level) { return level * 255 / kLevelMax; }

// The blue term before division: B = BlueLevel(BlueSum(Y, J, K)).
constexpr int BlueSum(int y, int j, int k) { return 5 * y - 2 * j - k; }
constexpr int BlueLevel(int blue_sum) { return ClampLevel((blue_sum + 2) / 4); }

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
  friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

// 5-bit levels of one pixel.
constexpr Rgb YjkLevels(int y, int j, int k) {
  return {ClampLevel(y + j), ClampLevel(y + k), BlueLevel(BlueSum(y, j, k))};
}

// The 8-bit colour the machine shows for one pixel.
constexpr Rgb YjkToRgb(int y, int j, int k) {
  const Rgb v = YjkLevels(y, j, k);
  return {ExpandLevel(v.r), ExpandLevel(v.g), ExpandLevel(v.b)};
}

constexpr int Square(int v) { return v * v; }

constexpr int SquaredError(const Rgb& shown, const Rgb& target) {
  return Square(shown.r - target.r) + Square(shown.g - target.g) + Square(shown.b - target.b);
}

}  // namespace kvq::picture
