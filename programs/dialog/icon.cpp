// The programs' icon: a 4 x 4 grid of coloured tiles, as a frame is cut into
// tiles, with two grey tiles for the ones left unchanged.
#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/image.h>

#include <array>
#include <cstdint>

#include "dialog/converter_dialog.h"

namespace kvq {

namespace {

// Draws the icon pixel by pixel from a table of tile colours, once for each listed size, so that
// no size is scaled from another. TileGridIcon makes one size and TileGridIcons collects them in a
// bundle.
struct Rgb {
  std::uint8_t r, g, b;
};

constexpr int kTilesPerSide = 4;
// Sizes must be multiples of kTilesPerSide, because the cell width is a whole-number division. For
// 16 the cell is 4 and x = 14 falls in column 3; a size of 19 would reach column 4 and index past
// the colour table.
constexpr std::array<int, 5> kIconSizes = {16, 24, 32, 48, 64};
constexpr Rgb kGridLine{24, 24, 40};
constexpr Rgb kUnchanged{128, 128, 128};
constexpr std::array<Rgb, kTilesPerSide* kTilesPerSide> kTileColours = {{
    {214, 64, 52},
    {236, 146, 40},
    {242, 208, 62},
    kUnchanged,
    {236, 146, 40},
    {242, 208, 62},
    {120, 190, 72},
    {64, 168, 150},
    {242, 208, 62},
    {120, 190, 72},
    {64, 168, 150},
    {60, 112, 196},
    kUnchanged,
    {64, 168, 150},
    {60, 112, 196},
    {130, 82, 178},
}};

wxIcon TileGridIcon(int size) {
  wxImage image(size, size);
  const int cell = size / kTilesPerSide;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const bool line = x % cell == 0 || y % cell == 0 || x == size - 1 || y == size - 1;
      const int tile = (y / cell) * kTilesPerSide + x / cell;
      const Rgb c = line ? kGridLine : kTileColours[static_cast<std::size_t>(tile)];
      image.SetRGB(x, y, c.r, c.g, c.b);
    }
  }
  wxIcon icon;
  icon.CopyFromBitmap(wxBitmap(image));
  return icon;
}

}  // namespace

wxIconBundle TileGridIcons() {
  wxIconBundle icons;
  for (const int size : kIconSizes) icons.AddIcon(TileGridIcon(size));
  return icons;
}

}  // namespace kvq
