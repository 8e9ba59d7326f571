// PNGs of any size, kind and interlacing made in a few milliseconds, for the
// memory tests of the PNG reader: every row of the picture is the same, so
// each pass's scanlines repeat and their compressed form is made once and
// repeated (each piece a deflate stream started afresh and flushed whole, so
// that the pieces join into one valid stream).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvq::testing {

struct PngKind {
  std::string label;
  int colour_type;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
  int bit_depth;
  bool interlaced;
};

// Every colour type at its smallest and largest depth, each also interlaced.
std::vector<PngKind> EveryPngKind();

// The picture: sample value of column x in channel c, before it is cut to
// the kind's depth (a palette picture indexes a palette of grey levels).
std::uint16_t BigPngSample(int x, int channel);

std::vector<std::uint8_t> MakeBigPng(const PngKind& kind, int width, int height);

}  // namespace kvq::testing
