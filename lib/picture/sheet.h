// A contact sheet: frames in a grid, each labelled with its number.
#pragma once

#include <functional>
#include <span>

#include "picture/png_io.h"
#include "picture/rgb_image.h"

namespace kvq::picture {

struct SheetFrame {
  int number = 0;
  RgbImage picture;  // 256x192
};

// How a sheet of `frames` frames lies, `columns` to a row (fewer when there
// are fewer frames).
struct SheetLayout {
  int frames = 0;
  int columns = 1;
  int rows = 1;
  int width = 0;
  int height = 0;
};
SheetLayout LayoutSheet(int frames, int columns);

// Gives the picture of frame `index` (0 .. frames-1) of the sheet.
using SheetFrameSource = std::function<Result<SheetFrame>(int index)>;

// Writes the sheet as an 8-bit RGB PNG a row at a time, taking the frames of
// each row of cells only when it is drawn: memory stays one row of cells,
// however many frames there are.
Error WriteSheetPng(const SheetLayout& layout, const SheetFrameSource& frame,
                    const PngWriter& write);

// The whole sheet in memory, for small ones.
RgbImage DrawSheet(std::span<const SheetFrame> frames, int columns);

}  // namespace kvq::picture
