// PNG pictures in and out, with libspng.
//
// DecodePngFrame is the way in for every PNG the tools read: it takes the
// file's bytes and returns the 256x192 picture or the reason it cannot (never
// throws, prints or exits), so it can be run on any bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "picture/rgb_image.h"

namespace kvq::picture {

// Pictures wider or higher than this are refused before any pixel is decoded.
inline constexpr std::uint32_t kMaxPngSide = 16384;
// A picture one pixel wide or high (a 1x1 placeholder, say) is no frame to
// scale from: it is refused from its header too.
inline constexpr std::uint32_t kMinPngSide = 2;

enum class Fit {
  kScale,  // the whole picture, stretched to 256x192
  kCrop,   // the largest 4:3 rectangle at the centre, scaled to 256x192
};

// Any PNG (grey, grey+alpha, RGB, RGBA or palette; 1 to 16 bits; interlaced
// or not; 2 to 16384 pixels on a side) brought to 256x192 by area averaging of
// the stored (sRGB-coded) values, the way the usual video scalers do it;
// transparent parts are shown over black. The picture is decoded a row at a
// time (an interlaced one a pass row at a time, each pixel added to the frame
// where it falls), so besides the file's bytes it takes a few rows of memory,
// under 3 MB at 16384 pixels wide, whatever its height or kind.
Result<RgbImage> DecodePngFrame(std::span<const std::uint8_t> png, Fit fit);

// Fills the span with the next bytes of a PNG file; false when they cannot be had.
using PngReader = std::function<bool(std::span<std::uint8_t>)>;

// The same from a file of `size` bytes read as decoding goes, so that not even
// the file is held whole.
Result<RgbImage> DecodePngFrame(const PngReader& read, std::uint64_t size, Fit fit);

// The picture at its own size, 8 bits per channel, with the same rules.
Result<RgbImage> DecodePng(std::span<const std::uint8_t> png);

// Takes the next bytes of a PNG being written; false when they could not be stored.
using PngWriter = std::function<bool(std::span<const std::uint8_t>)>;
// Fills `rgb` (width * 3 bytes) with row y of the picture.
using RowSource = std::function<Error(int y, std::span<std::uint8_t> rgb)>;

// An 8-bit RGB PNG of a picture too large to hold, encoded a row at a time
// as `row` gives the rows, top to bottom, and handed to `write` as it goes.
Error EncodePngRows(int width, int height, const RowSource& row, const PngWriter& write);

// An 8-bit RGB PNG of the picture.
Result<std::vector<std::uint8_t>> EncodePng(const RgbImage& image);

}  // namespace kvq::picture
