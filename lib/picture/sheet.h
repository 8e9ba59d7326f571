// A contact sheet: frames in a grid, each labelled with its number.
#pragma once

#include <span>

#include "picture/rgb_image.h"

namespace kvq::picture {

struct SheetFrame {
  int number = 0;
  RgbImage picture;  // 256x192
};

RgbImage DrawSheet(std::span<const SheetFrame> frames, int columns);

}  // namespace kvq::picture
