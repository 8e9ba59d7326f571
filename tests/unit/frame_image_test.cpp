/*
 * Pins down the byte layout of a frame image: tile addresses, the chroma value split over two
 * pixel bytes, the luma above it and the order of the luma samples. The tests set raw bytes and
 * read them through the getters, or call the putters and inspect the raw bytes, so both sides are
 * held to the layout itself. Those that need an image build their own on the heap and share no
 * state.
 */
#include "format/frame_image.h"

#include <gtest/gtest.h>

#include <memory>

namespace kvq {
namespace {

// Column 3, row 5: the origin is 7 + 5 * 8 * 256 + 3 * 8 = 10271. Unequal coordinates make a swap
// of the two show up.
constexpr Tile kTile{3, 5};

struct ChromaBytes {
  std::uint8_t b0, b1;
  int chroma;
};

TEST(FrameImage, SizesAndTileAddresses) {
  EXPECT_EQ(kFrameImageSize, 54279u);
  EXPECT_EQ(kS12FileSize, 49159u);
  EXPECT_EQ(TileOrigin(Tile{0, 0}), 7u);
  EXPECT_EQ(TileOrigin(Tile{31, 23}), 47359u);
  // Last byte the system uses: row 7, column 7 of the last tile.
  EXPECT_EQ(TileOrigin(Tile{31, 23}) + 7 * kRowBytes + 7, 49158u);
  EXPECT_EQ(TileOrigin(Tile::FromIndex(33)), TileOrigin(Tile{1, 1}));
}

TEST(FrameImage, GetChromaReadsOnlyTheLowBitsOfBothBytes) {
  // The low three bits of b1 are the upper half of a signed six-bit number, those of b0 the lower:
  // 0x05, 0x07 is 7 * 8 + 5 = 61, and 61 - 64 = -3. 0xFD, 0xFF is the same value under set luma
  // bits.
  const ChromaBytes cases[] = {
      {0x05, 0x07, -3}, {0x00, 0x04, -32}, {0x07, 0x03, 31}, {0xFD, 0xFF, -3}, {0xF8, 0xF8, 0},
  };
  for (const auto& c : cases) {
    auto image = std::make_unique<FrameImage>();
    for (int m = 0; m < kChromaColumns; ++m) {
      image->TileRow(kTile, 6)[2 * m] = c.b0;
      image->TileRow(kTile, 6)[2 * m + 1] = c.b1;
      EXPECT_EQ(GetChroma(*image, kTile, m, 6), c.chroma) << int(c.b0) << "," << int(c.b1);
    }
  }
}

TEST(FrameImage, PutChromaClampsAndClearsLuma) {
  struct Case {
    int v;
    std::uint8_t b0, b1;
    int chroma;
  };
  // The value is (v - 128) / 2, rounded down and held to -32..31: 65 gives -31.5 and so -32, 192
  // gives 32 and so 31.
  const Case cases[] = {
      {0, 0x00, 0x04, -32},  {63, 0x00, 0x04, -32}, {64, 0x00, 0x04, -32}, {65, 0x00, 0x04, -32},
      {122, 0x05, 0x07, -3}, {128, 0x00, 0x00, 0},  {129, 0x00, 0x00, 0},  {190, 0x07, 0x03, 31},
      {191, 0x07, 0x03, 31}, {192, 0x07, 0x03, 31}, {255, 0x07, 0x03, 31}, {-500, 0x00, 0x04, -32},
  };
  for (const auto& c : cases) {
    auto image = std::make_unique<FrameImage>();
    image->TileRow(kTile, 2)[4] = 0xFF;  // Y = 31 on both bytes of column 2
    image->TileRow(kTile, 2)[5] = 0xF8;
    PutChroma(*image, kTile, 2, 2, c.v);
    EXPECT_EQ(image->TileRow(kTile, 2)[4], c.b0) << c.v;
    EXPECT_EQ(image->TileRow(kTile, 2)[5], c.b1) << c.v;
    EXPECT_EQ(GetChroma(*image, kTile, 2, 2), c.chroma) << c.v;
  }
}

TEST(FrameImage, PutLumaClampsAndKeepsChromaBits) {
  struct Case {
    int v;
    int y;
  };
  // Luma is (v - 128) / 2 rounded down and held to 0..31: 129 gives 0, 189 gives 30.
  const Case cases[] = {{-100, 0}, {0, 0},    {128, 0},  {129, 0},  {130, 1},
                        {160, 16}, {189, 30}, {190, 31}, {191, 31}, {400, 31}};
  for (const auto& c : cases) {
    for (std::uint8_t low : {std::uint8_t{0}, std::uint8_t{5}, std::uint8_t{7}}) {
      auto image = std::make_unique<FrameImage>();
      std::uint8_t& pixel = image->bytes[TileOrigin(kTile) + kSerpentineOffset[20]];
      // Starts at Y = 21, which no case expects, so a PutLuma that wrote nothing would fail.
      pixel = static_cast<std::uint8_t>(0xA8 | low);
      PutLuma(*image, kTile, 20, c.v);
      EXPECT_EQ(pixel >> 3, c.y) << c.v;
      EXPECT_EQ(pixel & 7, low) << c.v;
      EXPECT_EQ(GetLuma(*image, kTile, 20), c.y);
    }
  }
}

TEST(FrameImage, SerpentineOrder) {
  struct Case {
    int k, row, column;
  };
  const Case cases[] = {{0, 0, 0}, {7, 0, 7}, {8, 1, 7}, {15, 1, 0}, {16, 2, 0}, {63, 7, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(kSerpentineOffset[c.k], c.row * 256 + c.column) << c.k;
  }
  // Consecutive samples are neighbouring pixels.
  for (int k = 1; k < kLumaSamples; ++k) {
    const int a = kSerpentineOffset[k - 1], b = kSerpentineOffset[k];
    const int distance = std::abs(a / 256 - b / 256) + std::abs(a % 256 - b % 256);
    EXPECT_EQ(distance, 1) << k;
  }
}

TEST(FrameImage, CopyTileTouchesOnlyThatTile) {
  auto source = std::make_unique<FrameImage>();
  auto destination = std::make_unique<FrameImage>();
  // Source bytes run from 1 to 255 and are never zero, so a nonzero byte in the destination must
  // have been copied.
  for (std::size_t i = 0; i < kFrameImageSize; ++i)
    source->bytes[i] = static_cast<std::uint8_t>(i % 255 + 1);
  CopyTile(*destination, *source, kTile);
  std::size_t copied = 0;
  for (std::size_t i = 0; i < kFrameImageSize; ++i) {
    if (destination->bytes[i] != 0) {
      ++copied;
      // For a byte before the tile this unsigned difference wraps to a huge number, and the row
      // check below fails as it should.
      const std::size_t offset = i - TileOrigin(kTile);
      EXPECT_LT(offset % kRowBytes, 8u);
      EXPECT_LT(offset / kRowBytes, 8u);
      EXPECT_EQ(destination->bytes[i], source->bytes[i]);
    }
  }
  EXPECT_EQ(copied, 64u);
}

TEST(FrameImage, FreshImageReadsZeroEverywhere) {
  auto image = std::make_unique<FrameImage>();
  for (int t = 0; t < kTileCount; t += 97) {
    for (int m = 0; m < kChromaColumns; ++m)
      EXPECT_EQ(GetChroma(*image, Tile::FromIndex(t), m, 3), 0);
    EXPECT_EQ(GetLuma(*image, Tile::FromIndex(t), 63), 0);
  }
  image->bytes.fill(9);
  image->Clear();
  // ASSERT stops at the first bad byte instead of reporting thousands.
  for (auto b : image->bytes) ASSERT_EQ(b, 0);
}

}  // namespace
}  // namespace kvq
