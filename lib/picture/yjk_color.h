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

namespace kvq::picture {

inline constexpr int kLevelMax = 31;
inline constexpr int kChromaMin = -32;
inline constexpr int kChromaMax = 31;
inline constexpr int kGroupPixels = 4;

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

// One group as the screen stores it.
struct YjkGroup {
  int k = 0;
  int j = 0;
  std::array<int, kGroupPixels> y{};
  friend constexpr bool operator==(const YjkGroup&, const YjkGroup&) = default;
};

// Byte i holds Y in bits 7..3; bytes 0/1 carry K's low/high 3 bits, bytes 2/3 J's.
constexpr void PackGroup(const YjkGroup& group, std::uint8_t* bytes) {
  const int k6 = group.k & 63;
  const int j6 = group.j & 63;
  const std::array<int, kGroupPixels> low{k6 & 7, k6 >> 3, j6 & 7, j6 >> 3};
  for (int i = 0; i < kGroupPixels; ++i) {
    bytes[i] = static_cast<std::uint8_t>(group.y[i] << 3 | low[i]);
  }
}

constexpr int SignExtend6(int pattern) { return pattern >= 32 ? pattern - 64 : pattern; }

constexpr YjkGroup UnpackGroup(const std::uint8_t* bytes) {
  YjkGroup group;
  group.k = SignExtend6((bytes[1] & 7) << 3 | (bytes[0] & 7));
  group.j = SignExtend6((bytes[3] & 7) << 3 | (bytes[2] & 7));
  for (int i = 0; i < kGroupPixels; ++i) group.y[i] = bytes[i] >> 3;
  return group;
}

}  // namespace kvq::picture
