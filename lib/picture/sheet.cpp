/*
 * Lays numbered frames out in a grid and paints it, either into one image in memory or as PNG rows
 * handed to an encoder. Both ways take their sizes from LayoutSheet and have DrawBand paint one
 * row of cells at a time; the gap above the first row of cells is no part of a band, so each way
 * fills it itself. The streaming way keeps a single band and repaints it when the row asked for
 * falls into another row of cells, which asks for each frame once as long as rows are asked from
 * top to bottom.
 */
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
// 7 * 2 + 6 = 20 rows: the digits start 2 rows down, which leaves 4 rows between them and the
// picture.
constexpr int kLabelHeight = kGlyphHeight * kGlyphScale + 6;
constexpr int kCellWidth = kFrameWidth + kGap;
constexpr int kCellHeight = kLabelHeight + kFrameHeight + kGap;
constexpr Rgb kBackground{40, 40, 40};
constexpr Rgb kInk{235, 235, 235};

void DrawDigit(RgbImage& sheet, int digit, int left, int top) {
  for (int row = 0; row < kGlyphHeight; ++row) {
    for (int col = 0; col < kGlyphWidth; ++col) {
      // Column 0 is bit 4, so the shift runs from 4 down to 0: 0x0E (01110) inks columns 1 to 3.
      if (!(kDigits[digit][row] >> (kGlyphWidth - 1 - col) & 1)) continue;
      for (int dy = 0; dy < kGlyphScale; ++dy) {
        for (int dx = 0; dx < kGlyphScale; ++dx) {
          sheet.Set(left + col * kGlyphScale + dx, top + row * kGlyphScale + dy, kInk);
        }
      }
    }
  }
}

// Needs a number of 0 or more, as each character becomes an index into kDigits. 7 is drawn as
// 0007, each digit 12 pixels right of the last.
void DrawNumber(RgbImage& sheet, int number, int left, int top) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d", number);
  for (int i = 0; text[i] != '\0'; ++i) {
    DrawDigit(sheet, text[i] - '0', left + i * (kGlyphWidth + 1) * kGlyphScale, top);
  }
}

// One row of cells: background, then each frame under its number. The band
// is the sheet's rows top .. top + kCellHeight - 1 of the cells' row.
void DrawBand(RgbImage& band, std::span<const SheetFrame> frames) {
  for (int y = 0; y < band.height; ++y) {
    for (int x = 0; x < band.width; ++x) band.Set(x, y, kBackground);
  }
  // Cells start at x = 8, 272, 536 and so on; places without a frame keep the background.
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const int left = kGap + static_cast<int>(i) * kCellWidth;
    DrawNumber(band, frames[i].number, left, 2);
    const RgbImage& picture = frames[i].picture;
    for (int y = 0; y < kFrameHeight; ++y) {
      std::copy(picture.At(0, y), picture.At(0, y) + kFrameWidth * 3,
                band.At(left, kLabelHeight + y));
    }
  }
}

}  // namespace

// For 7 frames in 3 columns: 3 rows, 8 + 3 * 264 = 800 wide, 8 + 3 * 220 = 668 high. No frames
// still give one empty cell, so the sheet has a size.
SheetLayout LayoutSheet(int frames, int columns) {
  SheetLayout layout;
  layout.frames = frames;
  layout.columns = std::clamp(columns, 1, std::max(frames, 1));
  layout.rows = std::max((frames + layout.columns - 1) / layout.columns, 1);
  layout.width = kGap + layout.columns * kCellWidth;
  layout.height = kGap + layout.rows * kCellHeight;
  return layout;
}

Error WriteSheetPng(const SheetLayout& layout, const SheetFrameSource& frame,
                    const PngWriter& write) {
  RgbImage band(layout.width, kCellHeight);
  std::vector<SheetFrame> cells;
  int band_drawn = -1;
  auto row = [&](int y, std::span<std::uint8_t> rgb) -> Error {
    if (y < kGap) {
      for (std::size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = static_cast<std::uint8_t>(kBackground.r);
        rgb[i + 1] = static_cast<std::uint8_t>(kBackground.g);
        rgb[i + 2] = static_cast<std::uint8_t>(kBackground.b);
      }
      return Error();
    }
    // Rows 8 to 227 belong to band 0, and row 228 starts band 1.
    const int band_index = (y - kGap) / kCellHeight;
    if (band_index != band_drawn) {
      cells.clear();
      const int first = band_index * layout.columns;
      for (int i = first; i < std::min(first + layout.columns, layout.frames); ++i) {
        Result<SheetFrame> taken = frame(i);
        // The source's error goes back through the row callback, and band_drawn stays as it was,
        // so a half-filled band does not count as drawn.
        if (!taken.ok()) return taken.error();
        cells.push_back(std::move(taken).value());
      }
      DrawBand(band, cells);
      band_drawn = band_index;
    }
    const std::uint8_t* from = band.At(0, (y - kGap) % kCellHeight);
    std::copy(from, from + rgb.size(), rgb.begin());
    return Error();
  };
  return EncodePngRows(layout.width, layout.height, row, write);
}

RgbImage DrawSheet(std::span<const SheetFrame> frames, int columns) {
  const SheetLayout layout = LayoutSheet(static_cast<int>(frames.size()), columns);
  RgbImage sheet(layout.width, layout.height);
  for (int y = 0; y < kGap; ++y) {
    for (int x = 0; x < sheet.width; ++x) sheet.Set(x, y, kBackground);
  }
  RgbImage band(layout.width, kCellHeight);
  for (int r = 0; r < layout.rows; ++r) {
    const std::size_t first = std::min(static_cast<std::size_t>(r * layout.columns), frames.size());
    DrawBand(band,
             frames.subspan(first, std::min<std::size_t>(layout.columns, frames.size() - first)));
    // The band is as wide as the sheet, so all its rows can be copied as one run.
    std::copy(band.pixels.begin(), band.pixels.end(), sheet.At(0, kGap + r * kCellHeight));
  }
  return sheet;
}

}  // namespace kvq::picture
