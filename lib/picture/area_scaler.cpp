/*
 * Averages in two passes, using overlap tables that the constructor builds once for columns and
 * once for rows. AddPixels spreads a source row over the output columns in row_sums_, then adds
 * it, scaled by each row overlap, into sums_. Finish divides those totals down to 8 bits, so its
 * result is complete only after each pixel of the crop has been added exactly once.
 */
#include "picture/area_scaler.h"

#include <algorithm>

namespace kvq::picture {

// Both sizes must be at least 1, since std::clamp needs a lower bound no higher than its upper
// one. A 1920x1080 picture gives w = 1440 and a crop starting at x = 240.
CropRect CentreCrop(int width, int height) {
  // The frame is 4:3; keep the full height of a wider picture, the full width of a taller one.
  if (static_cast<std::int64_t>(width) * kFrameHeight >
      static_cast<std::int64_t>(height) * kFrameWidth) {
    const int w = static_cast<int>(
        (static_cast<std::int64_t>(height) * kFrameWidth + kFrameHeight / 2) / kFrameHeight);
    const int crop_w = std::clamp(w, 1, width);
    return {(width - crop_w) / 2, 0, crop_w, height};
  }
  const int h = static_cast<int>(
      (static_cast<std::int64_t>(width) * kFrameHeight + kFrameWidth / 2) / kFrameWidth);
  const int crop_h = std::clamp(h, 1, height);
  return {0, (height - crop_h) / 2, width, crop_h};
}

// Output o covers source [offset + o * length / outputs, offset + (o + 1) * length / outputs);
// measured in 1/outputs of a source pixel, every overlap is a whole number.
std::vector<AreaScaler::Tap> AreaScaler::Taps(int offset, int length, int outputs) {
  std::vector<Tap> taps;
  for (int o = 0; o < outputs; ++o) {
    const std::int64_t begin = static_cast<std::int64_t>(o) * length;
    const std::int64_t end = begin + length;
    for (std::int64_t s = begin / outputs; s * outputs < end; ++s) {
      // With length 320 and 256 outputs, output 0 spans 0..320: source 0 gives 256, source 1 gives
      // 64. Output 1 takes the other 192 of source 1. An output's weights add up to length.
      const std::int64_t overlap = std::min(end, (s + 1) * outputs) - std::max(begin, s * outputs);
      if (overlap > 0) taps.push_back({offset + static_cast<int>(s), o, static_cast<int>(overlap)});
    }
  }
  std::stable_sort(taps.begin(), taps.end(),
                   [](const Tap& a, const Tap& b) { return a.source < b.source; });
  return taps;
}

AreaScaler::AreaScaler(CropRect crop)
    : crop_(crop),
      column_taps_(Taps(crop.x, crop.width, kFrameWidth)),
      first_column_tap_(static_cast<std::size_t>(crop.width) + 1),
      row_taps_(Taps(crop.y, crop.height, kFrameHeight)),
      row_sums_(static_cast<std::size_t>(kFrameWidth) * 3),
      sums_(static_cast<std::size_t>(kFrameWidth) * kFrameHeight * 3) {
  // Column c owns the taps from entry c up to entry c + 1; the extra last entry closes the final
  // column's range.
  std::size_t tap = 0;
  for (int column = 0; column <= crop.width; ++column) {
    while (tap < column_taps_.size() && column_taps_[tap].source < crop.x + column) ++tap;
    first_column_tap_[static_cast<std::size_t>(column)] = static_cast<int>(tap);
  }
}

void AreaScaler::AddPixels(int y, int first, int step, std::span<const std::uint16_t> rgb16) {
  const auto rows =
      std::equal_range(row_taps_.begin(), row_taps_.end(), Tap{y, 0, 0},
                       [](const Tap& a, const Tap& b) { return a.source < b.source; });
  if (rows.first == rows.second) return;
  std::fill(row_sums_.begin(), row_sums_.end(), 0);
  const int pixels = static_cast<int>(rgb16.size() / 3);
  for (int i = 0; i < pixels; ++i) {
    const int column = first + i * step - crop_.x;
    if (column < 0) continue;
    // Stopping here relies on a positive step, with which later columns lie further right still.
    if (column >= crop_.width) break;
    const std::uint16_t* in = rgb16.data() + static_cast<std::size_t>(i) * 3;
    const int end = first_column_tap_[static_cast<std::size_t>(column) + 1];
    for (int t = first_column_tap_[static_cast<std::size_t>(column)]; t < end; ++t) {
      const Tap& tap = column_taps_[static_cast<std::size_t>(t)];
      std::uint64_t* out = row_sums_.data() + static_cast<std::size_t>(tap.target) * 3;
      for (int c = 0; c < 3; ++c) out[c] += static_cast<std::uint64_t>(in[c]) * tap.weight;
    }
  }
  // A source row that straddles an output boundary feeds several output rows, all from the one
  // horizontal sum.
  for (auto r = rows.first; r != rows.second; ++r) {
    std::uint64_t* out = sums_.data() + static_cast<std::size_t>(r->target) * kFrameWidth * 3;
    for (std::size_t i = 0; i < row_sums_.size(); ++i) out[i] += row_sums_[i] * r->weight;
  }
}

// Full-scale input totals 65535 * width * height, and the factor 257 brings that to 255. Adding
// half the divisor rounds to nearest.
RgbImage AreaScaler::Finish() const {
  // Each output pixel gathered width * height units of weight, in 16-bit values.
  const std::uint64_t divisor = static_cast<std::uint64_t>(crop_.width) * crop_.height * 257;
  RgbImage image = RgbImage::Frame();
  for (std::size_t i = 0; i < sums_.size(); ++i) {
    image.pixels[i] = static_cast<std::uint8_t>((sums_[i] + divisor / 2) / divisor);
  }
  return image;
}

}  // namespace kvq::picture
