/*
 * Loads a frame from either kind of file into one form that always has an RGB picture, so that any
 * two can be compared. Only PNG decoding can fail here.
 */
#include "picture/frame_source.h"

#include <utility>

#include "picture/frame_convert.h"

namespace kvq::picture {

Result<LoadedFrame> LoadFrame(std::vector<std::uint8_t> bytes, FrameFile kind, Fit fit) {
  LoadedFrame frame;
  if (kind == FrameFile::kPng) {
    Result<RgbImage> picture = DecodePngFrame(bytes, fit);
    if (!picture.ok()) return picture.error();
    frame.picture = std::move(picture).value();
    return frame;
  }
  frame.is_s12 = true;
  // Moved first, because the picture is rendered from the kept bytes.
  frame.s12 = std::move(bytes);
  frame.picture = RenderS12(frame.s12);
  return frame;
}

FrameDifference CompareFrames(const LoadedFrame& a, const LoadedFrame& b) {
  return a.is_s12 && b.is_s12 ? CompareS12(a.s12, b.s12) : CompareRgb(a.picture, b.picture);
}

}  // namespace kvq::picture
