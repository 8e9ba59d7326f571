// Short video clips made by the tests themselves with libavcodec's encoders,
// so that no video file has to be committed.
#pragma once

#include <span>
#include <string>

#include "picture/rgb_image.h"

namespace kvq::testing {

enum class ClipCodec {
  kLossless,  // FFV1 in RGB: every pixel comes back as it went in
  kLossy,     // MPEG-4 part 2 in 4:2:0 YUV (limited range, BT.601), as most clips are
};

// Writes the pictures (all of one size) as a clip of `rate_num / rate_den`
// frames per second, each stored pixel shown `aspect_num / aspect_den` as
// wide as high; the container follows the name (.mkv, .avi, .mp4).
// Returns an empty text on success, or what failed.
std::string WriteVideoClip(const std::string& path, std::span<const picture::RgbImage> pictures,
                           int rate_num, int rate_den, ClipCodec codec, int aspect_num = 1,
                           int aspect_den = 1);

}  // namespace kvq::testing
