/*
 * Paints synthetic S12 frames from shading functions and moves them to and from files.
 * MakeS12Frame chooses a function of column, row and, for moving scenes, the frame number; Paint
 * calls it for each pixel and packs four neighbours at a time into bytes. Noise bypasses Paint and
 * fills the file from a seeded generator. No state is kept between calls, so any frame can be made
 * alone and in any order.
 */
#include "tests/support/frame_gen.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "format/frame_image.h"
#include "run/frame_names.h"

namespace kvq::framegen {

namespace {

struct Colour {
  int y;  // 0..31
  int k;  // -32..31
  int j;  // -32..31
};

// Packs four pixels into four bytes. The upper five bits of each byte are that pixel's own luma;
// the low three are a quarter of the shared chroma, in the order K low, K high, J low, J high.
// Negative chroma is kept as six-bit two's complement: k = -10 becomes 54 and is split into 6 and
// 6.
void PutGroup(std::vector<std::uint8_t>& file, int x, int row, const int (&y)[4], int k, int j) {
  const std::size_t at =
      kS12HeaderSize + kRowBytes * static_cast<std::size_t>(row) + static_cast<std::size_t>(x);
  const int k6 = k & 63, j6 = j & 63;
  const int low[4] = {k6 & 7, k6 >> 3, j6 & 7, j6 >> 3};
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>((y[i] & 31) << 3 | low[i]);
}

template <typename Shade>
std::vector<std::uint8_t> Paint(Shade shade) {
  std::vector<std::uint8_t> file(kS12FileSize, 0);
  for (std::size_t i = 0; i < kS12HeaderSize; ++i) file[i] = kS12Header[i];
  for (int row = 0; row < kFrameHeight; ++row) {
    for (int x = 0; x < kFrameWidth; x += 4) {
      int y[4];
      Colour group{};
      for (int i = 0; i < 4; ++i) {
        const Colour c = shade(x + i, row);
        y[i] = c.y;
        // A group stores one K and one J, so the first pixel's chroma serves all four and that of
        // the other three is dropped.
        if (i == 0) group = c;
      }
      PutGroup(file, x, row, y, group.k, group.j);
    }
  }
  return file;
}

Colour StillPixel(int x, int y) {
  const double fx = x / 255.0, fy = y / 191.0;
  // The sine is first brought to 0..1, which keeps luma within 4..26 without a clamp.
  const int luma =
      static_cast<int>(std::lround(4 + 22 * (0.5 + 0.5 * std::sin(6.0 * fx + 3.0 * fy))));
  const int k = static_cast<int>(std::lround(20 * std::cos(4.0 * fy + 1.0)));
  const int j = static_cast<int>(std::lround(18 * std::sin(5.0 * fx - 2.0 * fy)));
  return {luma, k, j};
}

Colour MovingPixel(int x, int y, int number) {
  Colour c{(x / 8 + y / 12) % 32, (y / 6) % 32 - 16, 0};
  // The wraps at 220 and 150 keep the 36 x 28 box whole inside the frame: its last column is at
  // most 219 + 35 = 254.
  const int box_x = (20 + 9 * number) % 220, box_y = (30 + 5 * number) % 150;
  if (x >= box_x && x < box_x + 36 && y >= box_y && y < box_y + 28) c = {28, -20, 12};
  const int disc_x = 200 - (7 * number) % 180,
            disc_y = 100 + static_cast<int>(40 * std::sin(number * 0.4));
  const int dx = x - disc_x, dy = y - disc_y;
  // Tested after the box, so the disc covers it where they meet. Inside, dx runs from -21 to 21,
  // which gives luma 12..19.
  if (dx * dx + dy * dy < 22 * 22) c = {12 + (dx + 22) / 6, 25, -25};
  return c;
}

// A 640 x 400 picture that stands in for a photograph: soft shading, hard
// edges of a few objects, and fine texture fixed to the picture, so a pan
// moves every detail with it. Outside the picture it repeats.
Colour PanoramaPixel(int x, int y) {
  const double fx = x / 640.0, fy = y / 400.0;
  double luma = 14 + 8 * std::sin(7.0 * fx + 2.0 * std::cos(5.0 * fy)) + 5 * std::cos(11.0 * fy);
  int k = static_cast<int>(std::lround(14 * std::sin(3.0 * fx + 1.5) + 6 * std::cos(9.0 * fy)));
  int j = static_cast<int>(std::lround(12 * std::cos(4.0 * fx - 3.0 * fy)));
  if ((x / 90 + y / 70) % 3 == 0 && (x % 90) > 20 && (y % 70) > 12) {  // buildings
    luma = 24 - (y % 70) / 12.0;
    k = -10;
    j = 8;
  }
  const int dx = x - 420, dy = y - 150;
  if (dx * dx + dy * dy < 60 * 60) {  // a sun
    luma = 29;
    k = 18;
    j = 22;
  }
  // Texture: a hash of the picture position, a few levels either way.
  std::uint32_t h =
      static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  // The remainder becomes an int before 2 is taken off, as an unsigned difference would wrap. The
  // background can fall to 14 - 8 - 5 - 2 = -1, hence the clamp below.
  luma += static_cast<int>(h % 5) - 2;
  return {std::clamp(static_cast<int>(std::lround(luma)), 0, 31), std::clamp(k, -32, 31),
          std::clamp(j, -32, 31)};
}

Colour PanPixel(int x, int y, int number) {
  // Three pixels right and one down per frame, wrapping around the picture.
  return PanoramaPixel((x + 3 * number) % 640, (y + number) % 400);
}

}  // namespace

std::string_view SceneName(Scene scene) {
  switch (scene) {
    case Scene::kBlack:
      return "black";
    case Scene::kStill:
      return "still";
    case Scene::kMovingShapes:
      return "moving";
    case Scene::kNoise:
      return "noise";
    case Scene::kFlashes:
      return "flashes";
    case Scene::kPan:
      return "pan";
  }
  return "unknown";
}

std::vector<std::uint8_t> MakeS12Frame(Scene scene, int number, std::uint32_t seed) {
  switch (scene) {
    case Scene::kBlack:
      return Paint([](int, int) { return Colour{0, 0, 0}; });
    case Scene::kStill:
      return Paint(StillPixel);
    case Scene::kMovingShapes:
      return Paint([number](int x, int y) { return MovingPixel(x, y, number); });
    case Scene::kNoise: {
      std::vector<std::uint8_t> file(kS12FileSize);
      // Multiplying the seed keeps neighbouring seeds' sequences apart for 7919 frames; frame 7919
      // of seed 1 would equal frame 0 of seed 2.
      std::mt19937 random(seed * 7919u + static_cast<std::uint32_t>(number));
      for (auto& b : file) b = static_cast<std::uint8_t>(random());
      // Written after the random fill, which covers the header's bytes too.
      for (std::size_t i = 0; i < kS12HeaderSize; ++i) file[i] = kS12Header[i];
      return file;
    }
    case Scene::kFlashes:
      if (number % 2 == 1) return Paint([](int, int) { return Colour{31, 31, -32}; });
      return Paint(StillPixel);
    case Scene::kPan:
      return Paint([number](int x, int y) { return PanPixel(x, y, number); });
  }
  return {};
}

// Each frame goes to its own numbered file, and existing ones are overwritten. With a count of 0
// nothing is written, yet the name of frame 0 is still returned.
std::string WriteS12Sequence(const std::string& base, Scene scene, int count, std::uint32_t seed) {
  for (int i = 0; i < count; ++i) {
    WriteFileBytes(FrameStem(base, i) + ".s12", MakeS12Frame(scene, i, seed));
  }
  return FrameStem(base, 0) + ".s12";
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state, so this one test catches it as well as a
  // failed write call.
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace kvq::framegen
