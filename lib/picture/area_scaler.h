// Brings a picture of any size to 256x192 by area averaging: every output
// pixel is the mean of the source area it covers, weighted by overlap, in
// exact integer arithmetic. Rows arrive one at a time, so a large picture
// never has to be held whole.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "picture/rgb_image.h"

namespace kvq::picture {

struct CropRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The largest rectangle of the frame's 4:3 shape at the centre of a picture.
CropRect CentreCrop(int width, int height);

class AreaScaler {
 public:
  explicit AreaScaler(CropRect crop);

  // Source row y: width * 3 values 0..65535 (R, G, B per pixel).
  void AddRow(int y, std::span<const std::uint16_t> rgb16) { AddPixels(y, 0, 1, rgb16); }
  // Some pixels of source row y, at columns first, first + step, ... (an
  // interlaced pass), in any order of rows and passes: every pixel adds its
  // share to the outputs it covers, so the sums are the same.
  void AddPixels(int y, int first, int step, std::span<const std::uint16_t> rgb16);
  RgbImage Finish() const;

 private:
  struct Tap {
    int source;  // source column
    int target;  // output column
    int weight;  // overlap in 1/256 (columns) or 1/192 (rows) of a source pixel
  };
  static std::vector<Tap> Taps(int offset, int length, int outputs);

  CropRect crop_;
  std::vector<Tap> column_taps_;         // sorted by source column
  std::vector<int> first_column_tap_;    // per crop column and one more: its taps begin
  std::vector<Tap> row_taps_;            // sorted by source row
  std::vector<std::uint64_t> row_sums_;  // one source row, per output column and channel
  std::vector<std::uint64_t> sums_;      // per output pixel and channel
};

}  // namespace kvq::picture
