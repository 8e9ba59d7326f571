// Whole frames between 8-bit RGB and S12 files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "picture/rgb_image.h"
#include "picture/yjk_search.h"

namespace kvq::picture {

enum class Dither {
  kNone,
  // Each group's remaining error goes to the groups not yet converted with the
  // Floyd-Steinberg weights: 7/16 to the same pixel of the next group to the
  // right (the pixel beside it is in the group just chosen), 3/16, 5/16 and
  // 1/16 to the pixels below left, below and below right.
  kFloydSteinberg,
};

enum class GroupMethod {
  kExact,     // BestGroupExact
  kBaseline,  // BestGroupBaseline, kept for comparison
};

using S12File = std::vector<std::uint8_t>;  // 49159 bytes with the S12 header

// Converts a 256x192 picture, group by group, row by row.
S12File ImportFrame(const RgbImage& frame, Dither dither, GroupMethod method = GroupMethod::kExact);

// Converts frames independently on up to `threads` threads (0: one per core);
// the result is the same for every thread count.
std::vector<S12File> ImportFrames(std::span<const RgbImage> frames, Dither dither, int threads,
                                  GroupMethod method = GroupMethod::kExact);

// The picture the machine shows for an S12 file: pixel row y from offset
// 7 + 256 * y, header ignored, bytes past the end read as zero.
RgbImage RenderS12(std::span<const std::uint8_t> file);

// Runs task(0) .. task(count - 1) on up to `threads` threads (0: one per core).
void ParallelFor(int count, int threads, const std::function<void(int)>& task);

}  // namespace kvq::picture
