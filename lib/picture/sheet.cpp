#include "picture/sheet.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

namespace kvq::picture {

namespace {

// 5x7 digits, one row per byte, bit 4 leftmost.
constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr std::array<std::array<std::uint8_t, kGlyphHeight>, 10> kDigits{{
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
}};

constexpr int kGlyphScale = 2;
constexpr int kGap = 8;  // around and between frames
constexpr int kLabelHeight = kGlyphHeight * kGlyphScale + 6;
constexpr int kCellWidth = kFrameWidth + kGap;
constexpr int kCellHeight = kLabelHeight + kFrameHeight + kGap;
constexpr Rgb kBackground{40, 40, 40};
constexpr Rgb kInk{235, 235, 235};

void DrawDigit(RgbImage& sheet, int digit, int left, int top) {
  for (int row = 0; row < kGlyphHeight; ++row) {
    for (int col = 0; col < kGlyphWidth; ++col) {
      if (!(kDigits[digit][row] >> (kGlyphWidth - 1 - col) & 1)) continue;
      for (int dy = 0; dy < kGlyphScale; ++dy) {
        for (int dx = 0; dx < kGlyphScale; ++dx) {
          sheet.Set(left + col * kGlyphScale + dx, top + row * kGlyphScale + dy, kInk);
        }
      }
    }
  }
}

void DrawNumber(RgbImage& sheet, int number, int left, int top) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d", number);
  for (int i = 0; text[i] != '\0'; ++i) {
    DrawDigit(sheet, text[i] - '0', left + i * (kGlyphWidth + 1) * kGlyphScale, top);
  }
}

}  // namespace

RgbImage DrawSheet(std::span<const SheetFrame> frames, int columns) {
  const int count = static_cast<int>(frames.size());
  columns = std::clamp(columns, 1, std::max(count, 1));
  const int rows = (count + columns - 1) / columns;
  RgbImage sheet(kGap + columns * kCellWidth, kGap + std::max(rows, 1) * kCellHeight);
  for (int y = 0; y < sheet.height; ++y) {
    for (int x = 0; x < sheet.width; ++x) sheet.Set(x, y, kBackground);
  }
  for (int i = 0; i < count; ++i) {
    const int left = kGap + (i % columns) * kCellWidth;
    const int top = kGap + (i / columns) * kCellHeight;
    DrawNumber(sheet, frames[i].number, left, top + 2);
    const RgbImage& picture = frames[i].picture;
    for (int y = 0; y < kFrameHeight; ++y) {
      std::copy(picture.At(0, y), picture.At(0, y) + kFrameWidth * 3,
                sheet.At(left, top + kLabelHeight + y));
    }
  }
  return sheet;
}

}  // namespace kvq::picture
