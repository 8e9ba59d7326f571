// One SCREEN 12 frame exactly as the screen memory holds it, and the rules for
// reading YJK samples out of it and writing them back.
//
// Byte layout (a BSAVE image of the page):
//
//   offset 0..6        header FE 00 00 FF BF 00 00 (type, start, end, exec)
//   offset 7 + 256*y   pixel row y (y = 0..211; rows 0..191 are coded)
//
// Pixel byte: bits 7..3 Y (0..31), bits 2..0 three bits of the group's chroma.
// A 4-pixel group (x = 4g..4g+3) holds K in bytes 0/1 (low/high 3 bits) and J
// in bytes 2/3, both 6-bit two's complement.
//
// A tile is 8x8 pixels: two groups wide, so each tile row holds four chroma
// values, the four chroma columns m = 0..3 (K left, J left, K right, J right).
// Luma samples run in serpentine order: even rows left to right, odd rows right
// to left, so neighbouring samples are always neighbouring pixels.
//
// Bit diagram of one tile row (8 pixel bytes, two groups):
//
//   byte     0         1         2         3         4 .. 7
//   bits  YYYYY kkk YYYYY KKK YYYYY jjj YYYYY JJJ    the same for the right group
//         K = KKKkkk (K left), J = JJJjjj (J left); then K right, J right
//
// Worked example (the frame of kvq_format.h's example; a test builds it with
// PutChroma and PutLuma and reads it back): tile 0 has Y = 20 = 10100, K = 3 =
// 000 011 in both groups, J = -6 = 111 010 in the right group and in the left
// one in rows 0..3, J = -4 = 111 100 in the left one in rows 4..7.
//   offset 7     row 0:  A3 A0 A2 A7 A3 A0 A2 A7
//                        10100 011 | 10100 000 | 10100 010 | 10100 111 | ...
//                        Y 20 K lo | Y 20 K hi | Y 20 J lo | Y 20 J hi
//   offset 1031  row 4:  A3 A0 A4 A7 A3 A0 A2 A7   (J left low bits 100)
// Every other pixel byte of the frame is 00: Y 0, K 0, J 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace kvq {

inline constexpr int kFrameWidth = 256;
inline constexpr int kFrameHeight = 192;
inline constexpr int kPageRows = 212;
inline constexpr std::size_t kS12HeaderSize = 7;
inline constexpr std::size_t kRowBytes = 256;
inline constexpr std::size_t kFrameImageSize = kS12HeaderSize + kRowBytes * kPageRows;  // 54279
inline constexpr std::size_t kS12FileSize = kS12HeaderSize + kRowBytes * kFrameHeight;  // 49159
inline constexpr std::array<std::uint8_t, kS12HeaderSize> kS12Header{0xFE, 0x00, 0x00, 0xFF,
                                                                     0xBF, 0x00, 0x00};

inline constexpr int kTileSize = 8;
inline constexpr int kTilesX = kFrameWidth / kTileSize;   // 32
inline constexpr int kTilesY = kFrameHeight / kTileSize;  // 24
inline constexpr int kTileCount = kTilesX * kTilesY;      // 768
inline constexpr int kChromaColumns = 4;
inline constexpr int kChromaSamples = 8;  // per column: one per tile row
inline constexpr int kLumaSamples = 64;

// Write-back clamps on the integer part of a sample value.
inline constexpr int kChromaClampLow = 64;
inline constexpr int kChromaClampHigh = 191;
inline constexpr int kLumaOffset = 128;
inline constexpr int kLumaClampHigh = 63;

struct Tile {
  int tx = 0;  // 0..31
  int ty = 0;  // 0..23

  static constexpr Tile FromIndex(int index) { return Tile{index % kTilesX, index / kTilesX}; }
  static constexpr Tile FromPixel(int x, int y) { return Tile{x / kTileSize, y / kTileSize}; }
};

// Byte offset of pixel (x, y) inside a FrameImage or an S12 file.
constexpr std::size_t PixelOffset(int x, int y) {
  return kS12HeaderSize + kRowBytes * static_cast<std::size_t>(y) + static_cast<std::size_t>(x);
}

// Pixel (x, y) of an S12 file, zero past the file's end.
inline std::uint8_t PixelByte(std::span<const std::uint8_t> file, int x, int y) {
  const std::size_t at = PixelOffset(x, y);
  return at < file.size() ? file[at] : 0;
}

// Byte offset of a tile's top-left pixel inside a FrameImage.
constexpr std::size_t TileOrigin(Tile t) { return PixelOffset(kTileSize * t.tx, kTileSize * t.ty); }

// The two fields of a pixel byte.
constexpr int PixelLuma(std::uint8_t pixel) { return pixel >> 3; }
constexpr int PixelChromaBits(std::uint8_t pixel) { return pixel & 7; }
constexpr std::uint8_t MakePixel(int luma, int chroma_bits) {
  return static_cast<std::uint8_t>(luma << 3 | chroma_bits);
}

// A chroma value's 6-bit two's complement pattern as a number -32..31.
constexpr int SignExtend6(int pattern) { return pattern >= 32 ? pattern - 64 : pattern; }

inline constexpr int kGroupPixels = 4;

// One 4-pixel group as the screen stores it: K and J -32..31, each Y 0..31.
struct YjkGroup {
  int k = 0;
  int j = 0;
  std::array<int, kGroupPixels> y{};
  friend constexpr bool operator==(const YjkGroup&, const YjkGroup&) = default;
};

constexpr void PackGroup(const YjkGroup& group, std::uint8_t* bytes) {
  const int k6 = group.k & 63;
  const int j6 = group.j & 63;
  const std::array<int, kGroupPixels> low{k6 & 7, k6 >> 3, j6 & 7, j6 >> 3};
  for (int i = 0; i < kGroupPixels; ++i) bytes[i] = MakePixel(group.y[i], low[i]);
}

constexpr YjkGroup UnpackGroup(const std::uint8_t* bytes) {
  YjkGroup group;
  group.k = SignExtend6(PixelChromaBits(bytes[1]) << 3 | PixelChromaBits(bytes[0]));
  group.j = SignExtend6(PixelChromaBits(bytes[3]) << 3 | PixelChromaBits(bytes[2]));
  for (int i = 0; i < kGroupPixels; ++i) group.y[i] = PixelLuma(bytes[i]);
  return group;
}

// Tile column of serpentine luma position k.
constexpr int SerpentineColumn(int k) {
  const int row = k / kTileSize;
  const int i = k % kTileSize;
  return (row % 2 == 0) ? i : kTileSize - 1 - i;
}

// Offset, relative to the tile origin, of each serpentine luma position.
inline constexpr std::array<std::uint16_t, kLumaSamples> kSerpentineOffset = [] {
  std::array<std::uint16_t, kLumaSamples> table{};
  for (int k = 0; k < kLumaSamples; ++k) {
    table[k] = static_cast<std::uint16_t>(kRowBytes * (k / kTileSize) + SerpentineColumn(k));
  }
  return table;
}();

struct FrameImage {
  std::array<std::uint8_t, kFrameImageSize> bytes{};

  std::uint8_t* TileRow(Tile t, int r) { return bytes.data() + TileOrigin(t) + kRowBytes * r; }
  const std::uint8_t* TileRow(Tile t, int r) const {
    return bytes.data() + TileOrigin(t) + kRowBytes * r;
  }
  void Clear() { bytes.fill(0); }
  void CopyFrom(const FrameImage& other) { bytes = other.bytes; }
};

// Chroma value of column m in tile row r, as a signed number -32..31.
inline int GetChroma(const FrameImage& image, Tile t, int m, int r) {
  const std::uint8_t* row = image.TileRow(t, r);
  return SignExtend6(PixelChromaBits(row[2 * m + 1]) << 3 | PixelChromaBits(row[2 * m]));
}

// Luma Y (0..31) at serpentine position k.
inline int GetLuma(const FrameImage& image, Tile t, int k) {
  return PixelLuma(image.bytes[TileOrigin(t) + kSerpentineOffset[k]]);
}

// Writes chroma from the integer part v of a sample value; both bytes are
// replaced whole, so their Y bits become 0 (luma must be written afterwards).
inline void PutChroma(FrameImage& image, Tile t, int m, int r, int v) {
  if (v < kChromaClampLow) v = kChromaClampLow;
  if (v > kChromaClampHigh) v = kChromaClampHigh;
  const int c6 = (v / 2 - 64) & 63;
  std::uint8_t* row = image.TileRow(t, r);
  row[2 * m] = MakePixel(0, c6 & 7);
  row[2 * m + 1] = MakePixel(0, c6 >> 3);
}

// Writes Y from the integer part v of a sample value; chroma bits are kept.
inline void PutLuma(FrameImage& image, Tile t, int k, int v) {
  int level = v - kLumaOffset;
  if (level < 0) level = 0;
  if (level > kLumaClampHigh) level = kLumaClampHigh;
  std::uint8_t& pixel = image.bytes[TileOrigin(t) + kSerpentineOffset[k]];
  pixel = MakePixel(level / 2, PixelChromaBits(pixel));
}

inline void CopyTile(FrameImage& destination, const FrameImage& source, Tile t) {
  std::uint8_t* to = destination.TileRow(t, 0);
  const std::uint8_t* from = source.TileRow(t, 0);
  for (int r = 0; r < kTileSize; ++r, to += kRowBytes, from += kRowBytes) {
    std::memcpy(to, from, kTileSize);
  }
}

}  // namespace kvq
