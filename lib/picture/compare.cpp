/*
 * Measures how far two frames lie apart, as squared RGB error and as the number of tiles holding
 * any difference. CompareS12 renders both frames for the error, then works on the packed bytes for
 * the rest. SequenceDifference pools the frame results, and Psnr turns an error total into
 * decibels.
 */
#include "picture/compare.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "picture/frame_convert.h"

namespace kvq::picture {

namespace {

// Leaves a tile at its first difference, so differs is not called for every pixel.
template <typename Differs>
int CountDifferingTiles(Differs&& differs) {
  int count = 0;
  for (int t = 0; t < kTileCount; ++t) {
    const Tile tile = Tile::FromIndex(t);
    bool differ = false;
    for (int r = 0; r < kTileSize && !differ; ++r) {
      for (int i = 0; i < kTileSize && !differ; ++i) {
        differ = differs(tile.tx * kTileSize + i, tile.ty * kTileSize + r);
      }
    }
    count += differ;
  }
  return count;
}

}  // namespace

FrameDifference CompareRgb(const RgbImage& a, const RgbImage& b) {
  FrameDifference d;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    d.squared_error += Square(a.pixels[i] - b.pixels[i]);
  }
  d.tiles_differing = CountDifferingTiles(
      [&](int x, int y) { return !std::equal(a.At(x, y), a.At(x, y) + 3, b.At(x, y)); });
  return d;
}

FrameDifference CompareS12(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  FrameDifference d = CompareRgb(RenderS12(a), RenderS12(b));
  d.has_yjk = true;
  // Replaces the count from the rendered pictures: bytes that differ count even where they render
  // to the same colour.
  d.tiles_differing =
      CountDifferingTiles([&](int x, int y) { return PixelByte(a, x, y) != PixelByte(b, x, y); });
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; x += kGroupPixels) {
      std::uint8_t bytes_a[kGroupPixels], bytes_b[kGroupPixels];
      for (int i = 0; i < kGroupPixels; ++i) {
        bytes_a[i] = PixelByte(a, x + i, y);
        bytes_b[i] = PixelByte(b, x + i, y);
      }
      // J and K are shared by the whole group and compared once, Y once per pixel.
      const YjkGroup ga = UnpackGroup(bytes_a), gb = UnpackGroup(bytes_b);
      d.max_j = std::max(d.max_j, std::abs(ga.j - gb.j));
      d.max_k = std::max(d.max_k, std::abs(ga.k - gb.k));
      for (int i = 0; i < kGroupPixels; ++i)
        d.max_y = std::max(d.max_y, std::abs(ga.y[i] - gb.y[i]));
    }
  }
  return d;
}

// An error equal to samples, a mean of 1, gives about 48.13 dB.
double Psnr(double squared_error, double samples) {
  if (squared_error <= 0) return std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(255.0 * 255.0 * samples / squared_error);
}

void SequenceDifference::Add(const FrameDifference& frame) {
  // Errors are summed rather than PSNRs averaged, as one identical frame would make the average
  // infinite.
  squared_error += frame.squared_error;
  samples += kFrameSamples;
  has_yjk = has_yjk && frame.has_yjk;
  max_y = std::max(max_y, frame.max_y);
  max_j = std::max(max_j, frame.max_j);
  max_k = std::max(max_k, frame.max_k);
  tiles += kTileCount;
  tiles_differing += frame.tiles_differing;
  ++frames;
}

}  // namespace kvq::picture
